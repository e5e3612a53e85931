// Point distribution along edge chains and the regeneration of boundary-edge
// grids (module EGEN).
//
// A chain is a polyline given by increasing positions s[first..last] along
// it (normally cumulative chord length, see egen_sd). Chain data hold n
// components per point, point k's component i at index k*n + i; spacing
// functions are chain data with n = 1. All arrays are 1-based and owned by
// the caller unless a line says otherwise; outputs allocated here come from
// ug_malloc and are given back with ug_free.
//
// Spline coefficients: (last + 1) * n doubles laid out like the chain data,
// the quadratic coefficient (half the second derivative) of a natural cubic
// spline through every component. A caller keeps them in a slot (a pointer,
// null while none exist) so that repeated interpolations on one chain build
// them once.
//
// Boundary edges: two nodes per edge (edge e at 2e, 2e+1), edges chained
// first node -> second node; coordinates ndim doubles per node; a node
// metric is DFTR2_Met (3 doubles) when ndim is 2, else DFTR3_Met (6).
//
// Status: 0, or an error number already reported through ug_error_message.
#ifndef EGEN_H
#define EGEN_H

#include "ug.h"

// Most points an edge grid may get. A spacing so small against its edge that
// more would be needed (a length factor or scale near zero) is refused before
// any point is placed: distributing them would run for hours and then fill
// the memory.
inline constexpr double EGEN_MAX_EDGE_POINTS = 1.0e6;

// 0 when an edge of the given length takes at most EGEN_MAX_EDGE_POINTS
// points at the given spacing; otherwise (also for a spacing at or below zero
// or not finite) "*** ERROR 803 : edge spacing too small: edge grid would need
// more than 1000000 points ***" and 803.
[[nodiscard]] int egen_check_point_count(double length, double spacing);

// Distributes points between positions s0 and s1 by marching two fronts
// towards each other, each new point one local spacing beyond its front.
// Mode 1: the spacing is interpolated (linear, or cubic with a nonzero
// Spline_Flag) from Spacing[first..last] over Positions; other modes: it
// varies linearly between ds0 and ds1, each step limited by the growth
// Ratio, and first, last, Spacing and Positions are not read. Scale
// multiplies every spacing; a spacing at or below zero gives 802. On entry
// *Count is the number of output positions already in use (normally 0); on
// return the new positions stand at Count_in+1..*Count in increasing order,
// from s0 to s1. *Output is allocated here (the caller frees an earlier
// one first); after a failure it is null. Returns 0, 802, 803 (a mean
// spacing that would need too many points), 100801, 100802 or the error of
// egen_spline.
[[nodiscard]] int egen_gen(INT_ Mode, INT_ Spline_Flag, INT_ First, INT_ Last, INT_ *Count,
                           const double *Spacing, double cdfn, double Ratio, double Scale, double ds0,
                           double ds1, double s0, double s1, const double *Positions, double **Output);

// egen_gen with the scale searched (bracketing, then secant steps) so that
// the distribution has exactly Requested points, both ends included. The
// last distribution made stays in *Output (freed first when not null).
// Returns 0 or 800 (also for a request below two points, with *Output
// null), or an error of egen_gen.
[[nodiscard]] int egen_genn(INT_ Mode, INT_ Spline_Flag, INT_ First, INT_ Last, INT_ Requested,
                            const double *Spacing, double cdfn, double Ratio, double ds0, double ds1,
                            double s0, double s1, const double *Positions, double **Output);

// Completes the nodal spacing and gives one spacing per edge. Without a
// metric and with every node spacing positive, the edge spacing is the mean
// of its two nodes'; otherwise every node gets the mean length of its edges
// (0 for a node on no edge) and every edge its length, measured with the
// metric when one is given. *Edge_Spacing (Number_of_Bnd_Edges + 1 doubles)
// is allocated here. Returns 0 or 100800 (then *Edge_Spacing is null).
[[nodiscard]] int egen_df(INT_ Number_of_Bnd_Edges, INT_ Number_of_Dimensions, INT_ Number_of_Nodes,
                          const INT_ *Bnd_Edge_Connectivity, double *Node_Spacing, double **Edge_Spacing,
                          const double *Node_Metric, const double *Coordinates);

// Cumulative chord length of points first..last (ndim doubles each):
// Positions[first] = 0.
void egen_sd(INT_ First, INT_ Last, INT_ Number_of_Dimensions, double *Positions, const double *Points);

// Number_of_Passes Jacobi sweeps of Laplacian smoothing with the given
// weight over the interior positions of first..last (the ends never move).
// Work: at least Last + 1 doubles.
void egen_smth(INT_ First, INT_ Last, INT_ Number_of_Passes, double *Positions, double *Work, double Weight);

// The n components of the chain data at position x: linear, or cubic with a
// nonzero Spline_Flag (coefficients built into an empty *Spline_Slot and
// kept there). No extrapolation: outside the range the end point's data.
// Returns 0 or the error of egen_spline.
[[nodiscard]] int egen_intpi(INT_ First, INT_ Last, INT_ Spline_Flag, INT_ n, double **Spline_Slot,
                             const double *Positions, double x, const double *Data, double *Result);

// egen_intpi at Query[j] for j = First_Query..Last_Query, the n results of
// query j at Results[j*n]; one coefficient slot for all queries, freed at
// the end. Returns 0 or the first error.
[[nodiscard]] int egen_intp(INT_ First, INT_ Last, INT_ First_Query, INT_ Last_Query, INT_ Spline_Flag,
                            INT_ n, const double *Positions, const double *Data, const double *Query,
                            double *Results);

// Allocates the coefficient array of a natural cubic spline through the n
// components of points first..last into *Spline_Slot and fills it (all
// zero with fewer than four points). Returns 0 or 100805 (slot null).
[[nodiscard]] int egen_spline(INT_ First, INT_ Last, INT_ n, double **Spline_Slot, const double *Positions,
                              const double *Data);

// Regenerates a boundary-edge grid: the edges are split into segments at
// fixed nodes (chain ends, changes of edge ID, corners sharper than angdbe
// degrees, and edges of locally smallest spacing where the spacing varies
// by more than ten), each segment is redistributed with egen_gen from the
// nodal spacing and its node data carried over by cubic splines. Closed
// loops stay closed loops; an open chain keeps its two end points as nodes.
// Edge tags, IDs, values 1 and 2 (one per node), vectors (nf per node) and
// the metric may be null; an output is made only for a given input (edges
// and coordinates always). The seven outputs are freed when not null on
// entry; after a failure they are null and both counts 0. The caller's
// arrays other than Node_Spacing (completed by egen_df) are not changed.
// Message_Flag 2 writes one line per segment.
[[nodiscard]] int egen_new_bnd_edge_grid(
    INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes, INT_ Number_of_Dimensions, INT_ nf,
    INT_ *New_Number_of_Bnd_Edges, double angdbe, double cdfn, INT_ *New_Number_of_Nodes,
    const INT_ *Edge_Tag, const INT_ *Edge_ID, const INT_ *Bnd_Edge_Connectivity, INT_ **New_Edge_Tag,
    INT_ **New_Edge_ID, INT_ **New_Bnd_Edge_Connectivity, const double *Value_1, double *Node_Spacing,
    const double *Value_2, const double *Node_Metric, const double *Node_Vector, const double *Coordinates,
    double **New_Value_1, double **New_Value_2, double **New_Node_Vector, double **New_Coordinates);

// Segments a boundary-edge grid: node-to-edge lists, edge neighbours, chains
// (objects), spacing (egen_df), segment markers (egen_isegibe) and the
// point lists (egen_idataiseg). Outputs as egen_idataiseg; the work arrays
// are freed here. Returns 0 or the first error (100804 for its work arrays).
[[nodiscard]] int egen_seg(INT_ Number_of_Bnd_Edges, INT_ *Number_of_Points, INT_ Number_of_Nodes,
                           INT_ Number_of_Dimensions, INT_ nf, INT_ *Number_of_Segments, double angdbe,
                           const INT_ *Edge_Tag, const INT_ *Edge_ID, const INT_ *Bnd_Edge_Connectivity,
                           INT_ **Segment_Tag, INT_ **Segment_First_Point, INT_ **Segment_ID,
                           INT_ **Segment_Neighbors, const double *Value_1, double *Node_Spacing,
                           const double *Value_2, const double *Node_Metric, const double *Node_Vector,
                           const double *Coordinates, double **Point_Value_1, double **Point_Spacing,
                           double **Point_Value_2, double **Point_Metric, double **Point_Vector,
                           double **Point_Coordinates);

// Segment markers: -k on the first edge of segment k, k on its other edges.
// Breaks are chain starts, ID changes and corners; a closed chain without a
// break gets one; an open chain is numbered from its first edge; a segment
// whose smallest edge spacing (not among its two first or two last edges)
// is below a tenth of its largest is split there (at most ten rounds).
// Edge_Neighbors: next edge at 2e, previous at 2e+1 (0 none). Returns 0 or
// 801.
[[nodiscard]] int egen_isegibe(INT_ Number_of_Bnd_Edges, INT_ Number_of_Objects, INT_ Number_of_Dimensions,
                               INT_ *Number_of_Segments, const INT_ *Edge_Neighbors, const INT_ *Edge_Object,
                               double angdbe, const INT_ *Edge_ID, const INT_ *Bnd_Edge_Connectivity,
                               INT_ *Segment_Marker, const double *Edge_Spacing, const double *Coordinates);

// Point lists of the segments: for segment k its points run from
// Segment_First_Point[k] to Segment_First_Point[k+1] - 1 (a node shared by
// two segments is listed in each), with per-point copies of the node data;
// with a metric a point's spacing is the mean spacing of its segment's edges
// at its node. Segment_Neighbors: next segment at 2k, previous at 2k+1 (0 at
// an open end). Outputs are allocated here only when their source is given
// (first points, neighbours and coordinates always). Marker -k entries
// become k. Returns 0 or 100803 (outputs then freed and null).
[[nodiscard]] int egen_idataiseg(INT_ Number_of_Bnd_Edges, INT_ *Number_of_Points, INT_ Number_of_Nodes,
                                 INT_ Number_of_Dimensions, INT_ nf, INT_ Number_of_Segments,
                                 const INT_ *Edge_Tag, const INT_ *Edge_Neighbors, const INT_ *Node_Edge_List,
                                 const INT_ *Edge_ID, const INT_ *Bnd_Edge_Connectivity, INT_ *Segment_Marker,
                                 const INT_ *Node_Edge_Index, INT_ **Segment_Tag, INT_ **Segment_First_Point,
                                 INT_ **Segment_ID, INT_ **Segment_Neighbors, const double *Value_1,
                                 const double *Node_Spacing, const double *Edge_Spacing,
                                 const double *Value_2, const double *Node_Metric, const double *Node_Vector,
                                 const double *Coordinates, double **Point_Value_1, double **Point_Spacing,
                                 double **Point_Value_2, double **Point_Metric, double **Point_Vector,
                                 double **Point_Coordinates);

#endif
