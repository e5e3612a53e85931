// Steps and records of a planar meshing run (module MOLV2), private to the
// planar mesher: the grid and work records, the run behind the entry point,
// field points, quality improvement, quads, isolated edges, source nodes and
// the display driver calls. Array conventions as in molv2.h.
//
// Status: 0, or an error number reported once through ug_error_message.
#ifndef MOLV2_INTERNAL_H
#define MOLV2_INTERNAL_H

#include "dftr2_met.h"
#include "molv2.h"
#include "molv2_kernel.h"
#include "ug.h"

struct QTB_Struct;
struct UG_Param_Struct;

// ---------------------------------------------------------------------------
// Grid display
// ---------------------------------------------------------------------------

// The display hook (of the type rec2_plane takes): nothing while *Display_Flag
// is 0; otherwise calls the driver and sets the flag from its answer (0 -> 1,
// 2 -> 2, anything else or no driver -> 0).
void molv2_gvis(INT_ Mode, INT_ *Display_Flag, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                INT_ Number_of_Quads, INT_ *Tria_Connectivity, INT_ *Quad_Connectivity, double *Coordinates);
// Calls the registered driver; -1 without one.
INT_ molv2_gvis2_driver(const char *Case_Name, const char *Program_Name, INT_ i1, INT_ Mode, INT_ i3, INT_ i4,
                        INT_ Number_of_Nodes, INT_ Number_of_Quads, INT_ Number_of_Trias, INT_ i8, INT_ *a1,
                        INT_ *a2, INT_ *Quad_Connectivity, INT_ *Tria_Connectivity, double *Coordinates,
                        double *a6);
// 1 when a driver is registered, else 0.
INT_ molv2_gvis2_driver_check();

// ---------------------------------------------------------------------------
// Grid and work records of one meshing run
// ---------------------------------------------------------------------------
// The grid record adopts the caller's arrays (it may move them when it grows
// them; the run hands the current pointers back at its end) and owns
// Tria_Neighbors, Node_Spacing, Node_Bnd_Distance, Node_Log_Metric,
// Node_Metric and Node_Eval_Hint. Absent optional arrays are null.

struct MOLV2_Grid_Struct {
  INT_ nmnrealloc = 0;   // smallest growth step
  double crealloc = 0.0; // growth factor
  INT_ Tria_Start = 1;   // first triangle the later steps may change
  INT_ Node_Start = 1;   // first node that may move (lower: boundary nodes)
  INT_ Quad_Start = 1;   // first quad counted by smoothing
  INT_ Number_of_Bnd_Edges = 0;
  INT_ Max_Number_of_Bnd_Edges = 0;
  INT_ Number_of_Trias = 0;
  INT_ Max_Number_of_Trias = 0;
  INT_ Number_of_Nodes = 0;
  INT_ Number_of_Bnd_Nodes = 0;
  INT_ Max_Number_of_Nodes = 0;
  INT_ Number_of_Quads = 0;
  INT_ Max_Number_of_Quads = 0;
  INT_ *Bnd_Edge_Grid_BC_Flag = nullptr;    // caller's, per edge
  INT_ *Bnd_Edge_ID_Flag = nullptr;         // caller's, per edge
  INT_ *Tria_Neighbors = nullptr;           // own, 3 per triangle
  INT_ *Bnd_Edge_Error_Flag = nullptr;      // caller's, per edge
  INT_ *Bnd_Edge_Connectivity = nullptr;    // caller's, 2 per edge
  INT_ *Tria_Connectivity = nullptr;        // caller's, 3 per triangle
  INT_ *Quad_Connectivity = nullptr;        // caller's, 4 per quad
  double *Node_Spacing = nullptr;           // own
  double *Initial_Normal_Spacing = nullptr; // caller's, kept only with mmetds > 0; never grown
  double *Node_Bnd_Distance = nullptr;      // own, with mdf = 2 or mmet = 2
  double *Node_Log_Metric = nullptr;        // own, 3 per node, with mmet > 0
  double *Node_Metric = nullptr;            // own, 3 per node, with mmet > 0
  double *Coordinates = nullptr;            // caller's, 2 per node
  INT_ Number_of_BG_Trias = 0;
  INT_ Number_of_BG_Nodes = 0;
  INT_ *Node_Eval_Hint = nullptr;    // own, with meval != 0 or mbackgen 2 or 4
  INT_ *BG_Tria_Neighbors = nullptr; // the evaluator's when it made them
  INT_ *BG_Tria_Connectivity = nullptr;
  double *BG_Node_Spacing = nullptr;
  double *BG_Node_Metric = nullptr;
  double *BG_Coordinates = nullptr;
  INT_ Number_of_Source_Nodes = 0;
  double *Source_Spacing = nullptr;
  double *Source_Metric = nullptr;
  double *Source_Coordinates = nullptr;
};

// Scratch arrays of one phase: mode -1 (initial grid from boundary edges),
// -2 (from the caller's triangles) or 1 (field generation and later).
struct MOLV2_Work_Struct {
  INT_ mode = 0;
  INT_ Max_Number_of_Trias = 0;
  INT_ nmnrealloc = 0;
  INT_ Max_Number_of_Cand_Spacing = 0; // max(nodes, candidates)
  INT_ Max_Number_of_Nodes = 0;
  INT_ Max_Number_of_Cand_Coordinates = 0; // max(triangles, nodes)
  INT_ Max_Number_of_Cands = 0;            // triangles / 3
  INT_ Max_Node_Tria_List = 0;             // handed to ug2_ielin, which may grow the list
  INT_ Max_Node_Tria_List_Initial = 0;     // 7 per node at allocation
  INT_ Max_Tria_Work_2 = 0;            // max(triangles, candidates): Tria_Work_2 also serves per candidate
  INT_ *Bnd_Edge_Pair_Work = nullptr;  // 2 per edge (-1)
  INT_ *Bnd_Edge_Work = nullptr;       // (-1, -2)
  INT_ *Bnd_Edge_Work_2 = nullptr;     // (-2)
  INT_ *Bnd_Edge_Work_3 = nullptr;     // (-2)
  INT_ *Node_Work = nullptr;           // (all)
  INT_ *Node_Tria_List = nullptr;      // (all)
  INT_ *Node_Tria_Offset = nullptr;    // nodes + 2 (all)
  INT_ *Tria_Flag = nullptr;           // (-1, 1)
  INT_ *Tria_Work_1 = nullptr;         // (-1, 1)
  INT_ *Tria_Work_2 = nullptr;         // (1)
  INT_ *Tria_Mark = nullptr;           // (-1, 1)
  INT_ *Tria_Cand_Offset = nullptr;    // triangles + 2 (1)
  INT_ *Cand_By_Tria = nullptr;        // (1)
  INT_ *Cand_Tria = nullptr;           // (1)
  INT_ *Cand_Group = nullptr;          // (1)
  INT_ *Cand_Eval_Hint = nullptr;      // (1, with meval != 0)
  double *Cand_Bnd_Distance = nullptr; // (1, with mdf = 2 or mmet = 2)
  double *Cand_Log_Metric = nullptr;   // 3 per candidate (1, with mmet > 0)
  double *Cand_Metric = nullptr;       // 3 per candidate (1, with mmet > 0)
  double *Cand_Spacing = nullptr;      // (1)
  double *Cand_Coordinates = nullptr;  // 2 per entry (1)
  double *Node_Smoothing_Weight = nullptr; // (1)
  double *Node_Double_Work = nullptr;      // (1)
};

// Role names of the shared scratch arrays, read from the record at every
// use so that no copy of a pointer outlives a growth.
inline INT_ *molv2_Tria_Partner(MOLV2_Work_Struct *w)
{
  return w->Tria_Work_1;
}
inline INT_ *molv2_Tria_Changed_Flag(MOLV2_Work_Struct *w)
{
  return w->Tria_Work_2;
}
inline INT_ *molv2_Cand_Mark(MOLV2_Work_Struct *w)
{
  return w->Tria_Work_2;
}
inline INT_ *molv2_Tria_Base_Index(MOLV2_Work_Struct *w)
{
  return w->Tria_Work_2;
}
inline INT_ *molv2_Tria_Insert_Level(MOLV2_Work_Struct *w)
{
  return w->Tria_Flag;
}
inline INT_ *molv2_Tria_Quad_State(MOLV2_Work_Struct *w)
{
  return w->Tria_Flag;
}
inline INT_ *molv2_Tria_Map(MOLV2_Work_Struct *w)
{
  return w->Tria_Mark;
}
inline INT_ *molv2_Quad_Front_List(MOLV2_Work_Struct *w)
{
  return w->Tria_Mark;
}
inline INT_ *molv2_Node_Map(MOLV2_Work_Struct *w)
{
  return w->Node_Work;
}
inline INT_ *molv2_Node_Tria_Count(MOLV2_Work_Struct *w)
{
  return w->Node_Work;
}
inline INT_ *molv2_Bnd_Edge_Tria(MOLV2_Work_Struct *w)
{
  return w->Node_Tria_Offset;
}
inline double *molv2_Tria_Target_Point(MOLV2_Work_Struct *w)
{
  return w->Cand_Coordinates;
}

// Makes the grid record *Grid for a run: capacities exactly the counts when
// triangles are given, else from the parameters (nelpnni, nelemdm, melem,
// nelpnn, cnnpnni, cnbepnbei); the caller's arrays (in the record's order)
// are adopted and grown to the capacities, the record's own arrays made.
// Returns 0, 102102 (no record) or 102103 (the record is still made and
// holds the current, possibly moved, arrays).
[[nodiscard]] int
molv2_malloc_gg(INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                INT_ Number_of_Quads, INT_ Number_of_BG_Nodes, INT_ Number_of_BG_Trias,
                INT_ Number_of_Source_Nodes, INT_ *Bnd_Edge_Grid_BC_Flag, INT_ *Bnd_Edge_ID_Flag,
                INT_ *Bnd_Edge_Error_Flag, INT_ *Bnd_Edge_Connectivity, INT_ *Tria_Connectivity,
                INT_ *Quad_Connectivity, double *Initial_Normal_Spacing, double *Coordinates,
                INT_ *BG_Tria_Neighbors, INT_ *BG_Tria_Connectivity, double *BG_Node_Spacing,
                double *BG_Node_Metric, double *BG_Coordinates, double *Source_Spacing, double *Source_Metric,
                double *Source_Coordinates, UG_Param_Struct *param, MOLV2_Grid_Struct **Grid);

// Releases an existing work record at *Work and makes a new one of the
// mode (-1 becomes -2 when the grid has triangles). Returns 0, 102104,
// 102105, 102106 or 102107 (then *Work is null).
[[nodiscard]] int molv2_malloc_work(INT_ Message_Flag, INT_ Mode, MOLV2_Grid_Struct *Grid,
                                    MOLV2_Work_Struct **Work, UG_Param_Struct *param);

// Grows the grid record to the requested triangle, node and quad capacities
// (0: by the default step, crealloc and at least nmnrealloc). Returns 0 or
// 102108 (capacities and arrays as before the call).
[[nodiscard]] int molv2_realloc_gg(INT_ Message_Flag, INT_ Requested_Trias, INT_ Requested_Nodes,
                                   INT_ Requested_Quads, MOLV2_Grid_Struct *Grid);

// Grows the mode-1 work arrays to the candidate, triangle and node
// capacities. Returns 0 or 102109.
[[nodiscard]] int molv2_realloc_work(INT_ Message_Flag, INT_ Requested_Cands, INT_ Max_Number_of_Trias,
                                     INT_ Max_Number_of_Nodes, MOLV2_Work_Struct *Work);

// Input check of a run: resolves meval, mmet and msource from the given
// background grid and source nodes and the options (written back to the
// registry); replaces *Bnd_Edge_Error_Flag (the caller's array is released)
// by a zeroed one; checks the triangles (ug2_sign) or the boundary edges
// (ug2_chkbedge, offending edges marked -1), then the boundary's shape
// (2104 edges that cross, touch or overlap, 2105 nodes at one point, 2106
// coordinates out of range) and the holes' places (2103); sets the spacing evaluator up
// on the background grid (it makes *BG_Tria_Neighbors and keeps it until
// dftr2_eval_free). The case name "DEBUG" becomes ".MOLV2". Returns 0,
// 102111 or the first check's or the evaluator's error.
[[nodiscard]] int molv2_chki(INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes,
                             INT_ Number_of_Trias, INT_ Number_of_BG_Nodes, INT_ Number_of_BG_Trias,
                             INT_ Number_of_Source_Nodes, INT_ *Bnd_Edge_Connectivity,
                             INT_ **Bnd_Edge_Error_Flag, INT_ *Bnd_Edge_Grid_BC_Flag, INT_ *Tria_Connectivity,
                             INT_ **BG_Tria_Neighbors, INT_ *BG_Tria_Connectivity, double *Coordinates,
                             double *BG_Coordinates, double *BG_Node_Spacing, double *BG_Node_Metric,
                             UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// The run behind the entry point
// ---------------------------------------------------------------------------

// One meshing run on the given grid: record, initial grid, field points,
// quality, isolated edges; the counts and arrays are copied back (also after
// an error). *Tria_Neighbors (address may be null) receives the neighbours
// of the final grid when mbackgen was 4. *BG_Tria_Neighbors: the spacing
// evaluator's. Returns 0 or an error number.
[[nodiscard]] int
molv2_grid_generator_i(INT_ Message_Flag, INT_ *Number_of_Bnd_Edges, INT_ *Number_of_Nodes,
                       INT_ *Number_of_Quads, INT_ *Number_of_Trias, INT_ *Number_of_BG_Nodes,
                       INT_ *Number_of_BG_Trias, INT_ *Number_of_Source_Nodes, INT_ **Bnd_Edge_Connectivity,
                       INT_ **Bnd_Edge_Error_Flag, INT_ **Bnd_Edge_Grid_BC_Flag, INT_ **Bnd_Edge_ID_Flag,
                       INT_ **Tria_Neighbors, INT_ **Quad_Connectivity, INT_ **Tria_Connectivity,
                       INT_ **BG_Tria_Neighbors, INT_ **BG_Tria_Connectivity, double **Coordinates,
                       double *Initial_Normal_Spacing, double **BG_Coordinates, double **BG_Node_Spacing,
                       double **BG_Node_Metric, double **Source_Coordinates, double **Source_Spacing,
                       double **Source_Metric, UG_Param_Struct *param);

// The interior-core route: the domain triangulation, the core, then each gap
// group meshed on its own (case name "<case>.<group>") and glued to the
// core. Without a core the domain is meshed in one run from its boundary.
// On error the caller gets its boundary-edge set back with no faces.
[[nodiscard]] int molv2_grid_generator_fyx(
    INT_ Message_Flag, INT_ *Number_of_Bnd_Edges, INT_ *Number_of_Nodes, INT_ *Number_of_Quads,
    INT_ *Number_of_Trias, INT_ *Number_of_BG_Nodes, INT_ *Number_of_BG_Trias, INT_ *Number_of_Source_Nodes,
    INT_ **Bnd_Edge_Connectivity, INT_ **Bnd_Edge_Error_Flag, INT_ **Bnd_Edge_Grid_BC_Flag,
    INT_ **Bnd_Edge_ID_Flag, INT_ **Tria_Neighbors, INT_ **Quad_Connectivity, INT_ **Tria_Connectivity,
    INT_ **BG_Tria_Neighbors, INT_ **BG_Tria_Connectivity, double **Coordinates, double **BG_Coordinates,
    double **BG_Node_Spacing, double **BG_Node_Metric, double **Source_Coordinates, double **Source_Spacing,
    double **Source_Metric, UG_Param_Struct *param);

// Regenerates the boundary edges to the spacing field when mbgen is 1, no
// triangles are given and mbackgen is 0: along the background boundary
// edges with the background spacing (and metric with mmet), or in passes
// with the external evaluator of type 2. The caller's edge arrays, node
// count and coordinates are replaced. BG_Bnd_Edge_Grid_BC_Flag may be null.
// Returns 0, 102113 or the error of the edge distribution or evaluator.
[[nodiscard]] int molv2_new_bnd_edge_grid(INT_ Message_Flag, INT_ *Number_of_Bnd_Edges, INT_ Number_of_Trias,
                                          INT_ *Number_of_Nodes, INT_ Number_of_BG_Bnd_Edges,
                                          INT_ Number_of_BG_Trias, INT_ Number_of_BG_Nodes,
                                          INT_ **Bnd_Edge_Grid_BC_Flag, INT_ **Bnd_Edge_ID_Flag,
                                          INT_ **Bnd_Edge_Connectivity, const INT_ *BG_Bnd_Edge_Grid_BC_Flag,
                                          const INT_ *BG_Bnd_Edge_ID_Flag,
                                          const INT_ *BG_Bnd_Edge_Connectivity, double **Coordinates,
                                          double *BG_Node_Spacing, const double *BG_Node_Metric,
                                          const double *BG_Coordinates, UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Initial grid and background grid
// ---------------------------------------------------------------------------

// Initial grid of a run (work record of mode -1 or -2): the recovered
// triangulation of the boundary nodes, or the caller's triangles; node
// spacings (cdf x mean boundary-edge length, limited by dfmax), boundary
// metrics, the source check (msource 1), the spacing evaluator and the
// spacing of every node from it. *Estimated_Trias: triangles expected in the
// final grid. With mbackgen 1 or 3 it stops after the background grid.
// Returns 0, 2102 (a node outside the background grid) or a step's error.
[[nodiscard]] int molv2_inl(INT_ Message_Flag, INT_ *Estimated_Trias, MOLV2_Grid_Struct *Grid,
                            MOLV2_Work_Struct *Work, UG_Param_Struct *param);

// Background grid from the box triangulation of the boundary nodes: every
// node's spacing is cdf x the mean length of its boundary edges, spread to
// the others (ug2_df0f). mbackgen 1 writes <case>.back.b8.ugrid and
// <case>.back.b8.sfunc ("dfbg"; .meshb / .solb with mw_func_type 2); 3 moves
// the triangles and spacing into the background fields (the grid keeps
// only its boundary nodes) and sets the evaluator up on them; 2 and 4 set
// meval to -1 and the evaluator up. A background grid held before is
// released. Returns 0, 102101 or a writer's or the evaluator's error.
[[nodiscard]] int molv2_backgen(INT_ Message_Flag, INT_ Number_of_Box_Nodes, MOLV2_Grid_Struct *Grid,
                                MOLV2_Work_Struct *Work, UG_Param_Struct *param);

// Later phases of a run on the grid and a work record of mode 1: field
// points, quality improvement, isolated-edge refinement. Return 0 or an
// error number.
[[nodiscard]] int molv2_fgen(INT_ Message_Flag, MOLV2_Grid_Struct *Grid, MOLV2_Work_Struct *Work,
                             UG_Param_Struct *param);
[[nodiscard]] int molv2_qual(INT_ Message_Flag, MOLV2_Grid_Struct *Grid, MOLV2_Work_Struct *Work,
                             UG_Param_Struct *param);
[[nodiscard]] int molv2_ier(INT_ Message_Flag, MOLV2_Grid_Struct *Grid, MOLV2_Work_Struct *Work,
                            UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Field points: candidates, checks, insertion, short edges
// ---------------------------------------------------------------------------
// Candidates of a pass live in the work record (Cand_Coordinates,
// Cand_Spacing, Cand_Metric, Cand_Log_Metric, Cand_Bnd_Distance,
// Cand_Eval_Hint, Cand_Group) with Cand_Tria: -t while only proposed in
// triangle t, +t once it is known to lie in t, 0 when rejected. Tria_Flag:
// 1 a triangle that still needs points, 0 a satisfied one (-1 only inside a
// cluster pass). cdfs_p and cdfssrc_p are the growth exclusion factors
// shrunk with the pass number when growth is on (mdf or mmet 2).

// Spacing (and with mmet the metric) at (x, y) from nodes a, b, c with
// weights wa, wb, wc: interpolated (mdf 1; an incoming *Spacing other than 0
// is kept) or grown from the nodes (mdf 2), limited by the front size
// *Front_Size when it is not 0 (which returns the limited front size), then
// the active spacing evaluator and dfmax. *Nearest_Node and *Distance are
// written only by growth. Returns 0, negative (the point cannot be
// evaluated) or a positive error.
[[nodiscard]] int molv2_fadd_eval(INT_ *Hint, INT_ *Nearest_Node, INT_ a, INT_ b, INT_ c,
                                  INT_ Number_of_Nodes, double cdfr, double cdfrsrc, double cdfssrc_p,
                                  double cdfs_p, double dfmax, double wa, double wb, double wc, INT_ mdf,
                                  INT_ mmet, const INT_ *Node_Eval_Hint, double *Spacing, double *Front_Size,
                                  double *Distance, double x, double y, const double *Node_Spacing,
                                  const double *Node_Bnd_Distance, const double *Node_Log_Metric,
                                  const double *Node_Metric, const double *Coordinates, double *Log_Metric,
                                  double *Metric);
// Appends candidate *Count + 1 (Cand_Tria = -Tria, Cand_Group = 0), growing
// the candidate arrays when needed. Returns 0 or 102109.
[[nodiscard]] int molv2_fadd_set(INT_ *Count, INT_ Hint, INT_ Tria, INT_ mdf, INT_ Message_Flag, INT_ mmet,
                                 double x, double y, double Spacing, double Distance,
                                 const double *Log_Metric, const double *Metric, MOLV2_Work_Struct *Work);
// Centroid placement (one candidate per active triangle that is large
// enough for its spacing) and the initial centroid placement of the
// leading phase (cinlpp > 0). Flags: 1 where a candidate was made, else 0.
[[nodiscard]] int molv2_fadd1(INT_ Active_Start, INT_ pass, INT_ mdf, INT_ Message_Flag, INT_ mmet,
                              INT_ Number_of_Trias, double cdfn, double cdfr, double cdfrsrc, double cdfs,
                              double cdfssrc, double dfmax, INT_ Number_of_Nodes, INT_ *Count,
                              const INT_ *Node_Eval_Hint, const INT_ *Tria_Connectivity, INT_ *Tria_Flag,
                              const double *Node_Spacing, const double *Node_Bnd_Distance,
                              const double *Node_Log_Metric, const double *Node_Metric,
                              const double *Coordinates, MOLV2_Work_Struct *Work);
[[nodiscard]] int molv2_fadd4(INT_ Active_Start, INT_ pass, INT_ mdf, INT_ Message_Flag, INT_ mmet,
                              INT_ Number_of_Trias, double cdfn, double cdfr, double cdfrsrc, double cdfs,
                              double cdfssrc, double cinlpp, double dfmax, INT_ Number_of_Nodes, INT_ *Count,
                              const INT_ *Node_Eval_Hint, const INT_ *Tria_Connectivity, INT_ *Tria_Flag,
                              const double *Node_Spacing, const double *Node_Bnd_Distance,
                              const double *Node_Log_Metric, const double *Node_Metric,
                              const double *Coordinates, MOLV2_Work_Struct *Work);
// Advancing front (apex of an equilateral triangle over every front edge)
// and advancing point (one point normal to the front edge at each end,
// grouped by that node). Front edges: edges across which the neighbour is
// inactive or absent; with Interior_Front_Flag 1 also the satisfied edges
// of triangles whose neighbours are all active. *Active_Start may be
// lowered. Tria_Mark: search stamps (cleared here).
[[nodiscard]] int molv2_fadd2(INT_ *Active_Start, INT_ Tria_Start, INT_ pass, INT_ Interior_Front_Flag,
                              INT_ mdf, INT_ Message_Flag, double cdff, double cdfn, double cdfr,
                              double cdfrsrc, double cdfs, double cdfssrc, double dfmax, double tol1,
                              INT_ mmet, INT_ Number_of_Trias, INT_ Number_of_Nodes, INT_ *Count,
                              const INT_ *Node_Eval_Hint, const INT_ *Tria_Neighbors,
                              const INT_ *Tria_Connectivity, INT_ *Tria_Flag, INT_ *Tria_Mark,
                              const double *Node_Spacing, const double *Node_Bnd_Distance,
                              const double *Node_Log_Metric, const double *Node_Metric,
                              const double *Coordinates, MOLV2_Work_Struct *Work);
[[nodiscard]] int molv2_fadd3(INT_ *Active_Start, INT_ Tria_Start, INT_ pass, INT_ Interior_Front_Flag,
                              INT_ mdf, INT_ Message_Flag, double cdff, double cdfn, double cdfr,
                              double cdfrsrc, double cdfs, double cdfssrc, double dfmax, double tol1,
                              INT_ mmet, INT_ Number_of_Trias, INT_ Number_of_Nodes, INT_ *Count,
                              const INT_ *Node_Eval_Hint, const INT_ *Tria_Neighbors,
                              const INT_ *Tria_Connectivity, INT_ *Tria_Flag, INT_ *Tria_Mark,
                              const double *Node_Spacing, const double *Node_Bnd_Distance,
                              const double *Node_Log_Metric, const double *Node_Metric,
                              const double *Coordinates, MOLV2_Work_Struct *Work);
// Turns the advance (dx, dy) from base b towards the eigen-direction of the
// metric nearest to it (aspect ratio 1.2 or more) and puts the point one
// metric unit along it; with an active evaluator (Eval_State != 0) the
// direction is bent by the metric found there. Returns 0 or a status.
[[nodiscard]] int molv2_fadd_align(INT_ *Hint, INT_ Eval_State, double *Blend, double *Spacing, double *dx,
                                   double *dy, double bx, double by, double *px, double *py,
                                   const double *Metric);
// Moves the point (px, py) along its ray from b to Riemannian length
// Target (at most 11 corrections; nothing without an active evaluator).
[[nodiscard]] int molv2_fadd_optim(INT_ *Hint, INT_ Eval_State, double *Spacing, double *px, double *py,
                                   const double *Metric, double Target, double bx, double by,
                                   double *Metric_Out, double *Log_Metric_Out);
// Offered variants that nothing in the mesher calls. Aspect ratio of a
// metric and whether (dx, dy) lies nearer the eigen-direction of the
// smaller (1) or the larger (2) eigenvalue; an advance from b in four
// quarter steps, each along the eigen-direction nearest the current
// direction of the metric at the current point (the direction itself where
// the aspect ratio is below 1.2), with trace lines when Trace is set; the
// apex over the front edge a-b at unit length from a in Metric1 and from b
// in Metric2 (1: the edge is too long for it, or a final length lies
// outside [0.5, 2]). Return 0, 1 or a status of the metric kernel or the
// evaluation.
[[nodiscard]] int molv2_fadd_minormax(const double *Metric, double dx, double dy, double *Ratio, INT_ *Which);
[[nodiscard]] int molv2_fadd_align_RK(INT_ Trace, INT_ *Hint, double *Spacing, double dx, double dy,
                                      double bx, double by, const double *Metric, double *px, double *py);
[[nodiscard]] int molv2_fadd_optfront(INT_ Trace, const double *Metric1, const double *Metric2, double ax,
                                      double ay, double bx, double by, double *px, double *py);
// Clusters: a centre and six (mpp 2) or eight satellites at distance s,
// one group per cluster (the candidate count when it started). Length-scale
// reduction centres them near the finest corner of long-edged triangles;
// source clusters on the source nearest to the centre of each bin of the
// source evaluator.
[[nodiscard]] int molv2_fadd_create(INT_ *Count, INT_ Hint, INT_ *Search_Tria, INT_ Tria_Start,
                                    INT_ *Search_Stamp, INT_ *Lowest_Tria, double cdfn, double s,
                                    double Distance, double tol1, double x, double y, INT_ mdf,
                                    INT_ Message_Flag, INT_ mmet, INT_ mpp, INT_ Number_of_Trias,
                                    const INT_ *Tria_Neighbors, const INT_ *Tria_Connectivity,
                                    INT_ *Tria_Flag, INT_ *Tria_Mark, const double *Coordinates,
                                    const double *Log_Metric, const double *Metric, MOLV2_Work_Struct *Work);
[[nodiscard]] int molv2_fadd5(INT_ *Active_Start, INT_ Tria_Start, INT_ pass, INT_ mdf, INT_ Message_Flag,
                              INT_ mpp, double cdfn, double cdfr, double cdfrsrc, double cdfs, double cdfssrc,
                              double dfmax, double lsrpplim, double tol1, INT_ mmet, INT_ Number_of_Trias,
                              INT_ Number_of_Nodes, INT_ *Count, const INT_ *Node_Eval_Hint,
                              const INT_ *Tria_Neighbors, const INT_ *Tria_Connectivity, INT_ *Tria_Flag,
                              INT_ *Tria_Mark, const double *Node_Spacing, const double *Node_Bnd_Distance,
                              const double *Node_Log_Metric, const double *Node_Metric,
                              const double *Coordinates, MOLV2_Work_Struct *Work);
[[nodiscard]] int molv2_fadd6(INT_ Active_Start, INT_ Tria_Start, INT_ mdf, INT_ Message_Flag, INT_ mpp,
                              INT_ mmet, double cdfn, double tol1, INT_ Number_of_Trias, INT_ *Count,
                              const INT_ *Tria_Neighbors, const INT_ *Tria_Connectivity, INT_ *Tria_Flag,
                              INT_ *Tria_Mark, const double *Coordinates, MOLV2_Work_Struct *Work);

// Pair checks: of every pair of accepted candidates (Cand_Tria > 0) in one
// triangle or in triangles sharing a corner (Cand_By_Tria with
// Tria_Cand_Offset from ug_iaib; Node_Tria_List with Node_Tria_Offset from
// ug2_ielin) that is too close (cdfn x the larger spacing, or metric
// length cdfn), one goes: the larger spacing wins, a merged candidate beats
// an unmerged one, a tie keeps the lower number. Mode 3 first merges close
// candidates of one group at their midpoint. Cand_Mark: one per candidate.
// Returns 0 or the status of a metric evaluation.
[[nodiscard]] int molv2_fchk(INT_ Message_Flag, INT_ Mode, INT_ mmet, INT_ Number_of_Cands,
                             const INT_ *Cand_By_Tria, INT_ *Cand_Eval_Hint, double cdfn, INT_ *Cand_Tria,
                             const INT_ *Node_Tria_List, INT_ *Cand_Group, const INT_ *Tria_Connectivity,
                             const INT_ *Tria_Cand_Offset, const INT_ *Node_Tria_Offset, INT_ *Cand_Mark,
                             double *Cand_Spacing, double *Cand_Log_Metric, double *Cand_Metric,
                             double *Cand_Coordinates);
// One pair (i, j) of molv2_fchk; i's spacing, position and group are kept
// by the scanner (in/out).
[[nodiscard]] int molv2_fchki(INT_ i, INT_ gi_in, INT_ pass, INT_ j, INT_ tj, INT_ Mode, double cdfn,
                              INT_ mmet, INT_ Number_of_Passes, INT_ *Rejected, INT_ *Highest, double *si,
                              double *xi, double *yi, INT_ *gi, INT_ *Cand_Tria, INT_ *Cand_Group,
                              INT_ *Cand_Eval_Hint, double *Cand_Spacing, double *Cand_Log_Metric,
                              double *Cand_Metric, double *Cand_Coordinates);
// Level-2 report of a cluster pass.
void molv2_fchk_group(INT_ Message_Flag, INT_ Number_of_Cands, const INT_ *Cand_Tria, const INT_ *Cand_Group);

// Clears the flag of every active triangle (flag exactly 1) of
// First_Tria..Last_Tria whose three edges are satisfied (length at most
// cdff x the mean end spacing, or metric length cdff). Returns 0 or a
// metric error.
[[nodiscard]] int molv2_fmadd(INT_ First_Tria, INT_ mmet, INT_ Last_Tria, const INT_ *Tria_Connectivity,
                              INT_ *Tria_Flag, double cdff, const double *Node_Spacing,
                              const double *Node_Log_Metric, const double *Node_Metric,
                              const double *Coordinates);
// Node checks: locates each proposed candidate (Cand_Tria < 0: its triangle;
// 0: searched) and rejects it outside the domain, closer than cdfn x the
// smallest spacing to a boundary edge of its triangle (an edge whose
// neighbour is below Tria_Start), or where such an edge would be seen under
// more than angmax degrees. Accepted: Cand_Tria = its triangle. Returns 0
// or a metric error.
[[nodiscard]] int molv2_nnchk(INT_ Tria_Start, INT_ Message_Flag, INT_ mmet, INT_ Number_of_Cands,
                              INT_ Number_of_Trias, double angmax, double cdfn, double tol1,
                              INT_ *Number_Rejected, INT_ *Cand_Tria, const INT_ *Tria_Neighbors,
                              const INT_ *Tria_Connectivity, INT_ *Tria_Mark, const double *Node_Spacing,
                              const double *Node_Log_Metric, const double *Node_Metric,
                              const double *Coordinates, const double *Cand_Spacing,
                              const double *Cand_Metric, const double *Cand_Coordinates);
// Inserts every accepted candidate (molv2_ins from its triangle; passes 2
// and 3 only after a deferral, the third splitting edges), growing the
// records when needed; new and split triangles get Tria_Flag and
// Tria_Changed_Flag 1. Uninserted candidates keep Cand_Tria > 0. Returns 0,
// 102108 or 102109.
[[nodiscard]] int molv2_fins(INT_ Tria_Start, INT_ Message_Code, INT_ mdf, INT_ Message_Flag, INT_ mmet,
                             INT_ Number_of_Cands, double tol1, double tol2, double tol3,
                             INT_ *Number_of_Trias, INT_ ninsmax, INT_ *Number_of_Nodes,
                             MOLV2_Grid_Struct *Grid, MOLV2_Work_Struct *Work);
// Inserts the source nodes into the initial grid (capacity already there),
// reconnecting after every cycle; sources not inserted keep a positive
// spacing; none inserted: *msource = 0. Returns 0 or a metric error.
[[nodiscard]] int molv2_sins(INT_ Message_Code, INT_ Message_Flag, INT_ mmet, INT_ mrecm, INT_ *msource,
                             INT_ *mgvis, double tol1, double tol2, double tol3, INT_ *Number_of_Trias,
                             INT_ Max_Number_of_Trias, INT_ ninsmax, INT_ *Number_of_Nodes,
                             INT_ Number_of_Source_Nodes, INT_ *Tria_Neighbors, INT_ *Tria_Connectivity,
                             INT_ *Tria_Insert_Level, INT_ *Rec_Work, INT_ *Tria_Mark, double *Node_Spacing,
                             double *Node_Log_Metric, double *Node_Metric, double *Coordinates,
                             double *Source_Spacing, const double *Source_Metric,
                             const double *Source_Coordinates);
// Short-edge deletion (mdse, mmet > 0, cdfn_se > 0): edges of Riemannian
// length below cdfn_se with an interior end are collapsed (the interior end
// goes; never an edge of two boundary nodes), pass after pass, and nodes
// and triangles compacted; every per-node array (Node_Bnd_Distance too, may
// be null) moves with its node. *First_Tria is lowered to the first
// changed triangle. Returns 0 or the error of ug2_ielin or ug2_chk.
[[nodiscard]] int molv2_qdse(INT_ *First_Tria, INT_ Tria_Start, INT_ Message_Code, INT_ mdse,
                             INT_ Message_Flag, INT_ mmet, double cdfn_se, double tol3, INT_ *Number_of_Trias,
                             INT_ *Max_Node_Tria_List, INT_ *Number_of_Nodes, INT_ Number_of_Bnd_Nodes,
                             INT_ *Node_Eval_Hint, INT_ *Tria_Neighbors, INT_ **Node_Tria_List,
                             INT_ *Tria_Connectivity, INT_ *Node_Tria_Offset, INT_ *Tria_Map, INT_ *Node_Map,
                             INT_ *Tria_Flag, INT_ *Tria_Changed_Flag, double *Node_Spacing,
                             double *Node_Log_Metric, double *Node_Metric, double *Coordinates,
                             double *Node_Bnd_Distance);
// Number of triangles with a short edge (with an interior end); report
// lines about the worst one.
INT_ molv2_qchkse(INT_ Number_of_Trias, INT_ Number_of_Bnd_Nodes, const INT_ *Tria_Connectivity,
                  const double *Node_Metric, const double *Coordinates, double cdfn_se);

// ---------------------------------------------------------------------------
// Quality improvement, quads, isolated edges
// ---------------------------------------------------------------------------

// Tria_Flag 0 below Tria_Start, 1 from it to Number_of_Trias.
void molv2_qmadd(INT_ Tria_Start, INT_ Number_of_Trias, INT_ *Tria_Flag);
// nsmth Jacobi sweeps of weighted Laplace smoothing of nodes Node_Start..
// Number_of_Nodes over the unpaired triangles (all without quads) and the
// quads from Quad_Start; a result with a triangle flatter than tol3 is
// undone and tried once more, then given up (coordinates restored bit for
// bit). *Retry: failed attempts (2: turned off). Factor, Sum: one double
// per node; Saved: two.
void molv2_smth(INT_ Tria_Start, INT_ Node_Start, INT_ Message_Code, INT_ Quad_Start, INT_ Message_Flag,
                INT_ Number_of_Trias, double csmth, double tol3, INT_ Number_of_Nodes, INT_ Number_of_Quads,
                INT_ nsmth, INT_ *Retry, const INT_ *Tria_Partner, const INT_ *Tria_Connectivity,
                const INT_ *Quad_Connectivity, const double *Weight, double *Coordinates, double *Factor,
                double *Saved, double *Sum);
// Pairs triangles into quads in rows from the boundary edges (aligned
// maximum angle a1, then a2, degrees) and, with mmet 0, removes interior
// nodes surrounded by four unpaired triangles (turned into one quad):
// removed nodes get -1 in Node_Tria_Count, the survivors are renumbered in
// order and their coordinates moved. Quad_Connectivity must hold
// Number_of_Trias / 2 quads. Returns 0.
[[nodiscard]] int molv2_quad(INT_ Message_Code, INT_ Message_Flag, INT_ mmet, INT_ mquad, double a1,
                             double a2, INT_ Number_of_Bnd_Edges, INT_ *Quad_Start, INT_ *Number_of_Trias,
                             INT_ *Number_of_Nodes, INT_ *Number_of_Quads, INT_ *Bnd_Edge_Tria,
                             INT_ *Tria_Neighbors, INT_ *Bnd_Edge_Connectivity, INT_ *Tria_Connectivity,
                             INT_ *Tria_Base_Index, INT_ *Quad_Front_List, INT_ *Node_Tria_Count,
                             INT_ *Tria_Quad_State, INT_ *Tria_Partner, INT_ *Quad_Connectivity,
                             double *Coordinates, double *Tria_Target_Point);
// Moves the paired triangles behind the unpaired ones (rows, neighbours,
// partners and Bnd_Edge_Tria follow) and counts only the unpaired ones.
void molv2_quadm(INT_ mquad, INT_ Number_of_Bnd_Edges, INT_ *Number_of_Trias, INT_ *Bnd_Edge_Tria,
                 INT_ *Tria_Neighbors, INT_ *Tria_Partner, INT_ *Tria_Connectivity, INT_ *Map);
// Isolated edges (interior edges of two boundary nodes): candidates at
// their midpoints that pass the angle test (angiermax, angiermin degrees)
// and the spacing evaluation, and their insertion. Return 0 or an error.
[[nodiscard]] int molv2_ieradd(INT_ Message_Flag, INT_ mmet, double angiermax, double angiermin,
                               INT_ Number_of_Trias, INT_ Number_of_Bnd_Nodes, INT_ *Number_of_Cands,
                               const INT_ *Node_Eval_Hint, const INT_ *Tria_Neighbors,
                               const INT_ *Tria_Connectivity, INT_ *Tria_Flag, const double *Node_Spacing,
                               const double *Node_Log_Metric, const double *Node_Metric,
                               const double *Coordinates, MOLV2_Work_Struct *Work);
[[nodiscard]] int molv2_ierins(double tol1, double tol2, double tol3, INT_ Tria_Start, INT_ Message_Code,
                               INT_ Message_Flag, INT_ mmet, INT_ Number_of_Cands, INT_ *Number_of_Trias,
                               INT_ *Number_of_Nodes, MOLV2_Grid_Struct *Grid, MOLV2_Work_Struct *Work);

// The reordering of ug2_reorder0 (finished triangles in front of the
// active ones, *Position the first active one) with the same result, in
// time proportional to the active range: only the moved triangles and
// their neighbours are renumbered, which keeps a pass of the field
// generation independent of the size of the finished part of the grid.
void molv2_reorder(INT_ First_Tria, INT_ Number_of_Trias, INT_ *Position, INT_ *Tria_Neighbors,
                   INT_ *Tria_Connectivity, INT_ *Tria_Flag, double Min_Fraction, INT_ *Tria_Map);

// Metric analysis report of a grid (edge lengths, triangle quality,
// alignment, angles, neighbour area ratios), printed and written to
// "length.dat", "quality.dat", "angle.dat" and "areaRatio.dat" in the
// working directory. Returns 0, 102110, or -1 when a file cannot be
// opened (its line is printed; a warning for the caller).
[[nodiscard]] int molv2_met_histo(INT_ mmet, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                                  const INT_ *Tria_Connectivity, const INT_ *Tria_Neighbors,
                                  const double *Node_Metric, const double *Node_Log_Metric,
                                  const double *Coordinates);

// ---------------------------------------------------------------------------
// Source nodes
// ---------------------------------------------------------------------------
// The source evaluator blends the spacing field with the spacing grown from
// nearby sources: s = min((1 - csrcw) s_local + csrcw s_src, cdfrsrc s_local),
// where s_src is the mean of s_n + (cdfrsrc - 1) max(d - cdfssrc s_n, 0)
// over the sources in reach, weighted by 1 / d^2. Its state (one per
// process) borrows the source arrays and owns quad-tree bins over them.

// Set-up (the evaluator's source-initialisation slot); the two tolerances
// are not used. Returns 0 or the error of qtb_create.
int molv2_src_eval_inl(INT_ Message_Flag, INT_ Metric_Flag, INT_ nnpbeval, INT_ Number_of_Source_Nodes,
                       double *Source_Spacing, DFTR2_Met *Source_Metric, double bdfmeval, double cdfrsrc,
                       double cdfssrc, double csrcw, double tol1, double tol2, double *Source_Coordinates);
// Blends the local spacing (and metric with metrics on) at (x, y) in place;
// with no source in reach both stay as they are. Returns 0 or an error.
int molv2_src_eval(double *Spacing, double *Metric, double *Log_Metric, double x, double y);
// Releases the bins and forgets the arrays. Returns 0.
int molv2_src_eval_free();
// The evaluator's arrays and bins (null when not set up).
void molv2_src_eval_get_data(const double **Source_Spacing, const double **Source_Metric,
                             const double **Source_Coordinates, QTB_Struct **Bins);

// Source spacing at (x, y) from the binned sources, searching bins widened
// by 1, 2, 4, 8, 16 times their reach (the widest search that reaches a
// source decides). With Metric_Flag, Metric[0] is cleared first and
// receives the mean of the grown source metrics. *Spacing is unchanged when
// no source is in reach. Returns 0 or an error.
int molv2_qtb_eval(INT_ Message_Flag, INT_ Metric_Flag, double *Spacing, double *Metric, double *Log_Metric,
                   const double *Source_Spacing, double cdfrsrc, double cdfssrc, double x, double y,
                   const double *Source_Metric, const double *Source_Coordinates, QTB_Struct *Bins);

// Proximity of a point of spacing s_p to the binned nodes: 0 clear, -1 too
// close to a node (closer than c1 x the smaller spacing, c2 x K, or the
// growth distance for |g| > 1; in metric space closer than c1), -2 no bin
// reaches it, -3 a metric evaluation failed. Point_Index > 0 skips the
// point itself and makes K the larger spacing; nodes of spacing 0 are
// skipped (deleted).
int molv2_qtb_chk(INT_ Point_Index, INT_ Message_Flag, INT_ Metric_Flag, const double *Point_Log_Metric,
                  const double *Point_Metric, const double *Node_Spacing, double c1, double c2, double g,
                  double s_p, double x, double y, const double *Node_Log_Metric, const double *Node_Metric,
                  const double *Coordinates, QTB_Struct *Bins);
// Checks a binned node set against itself; each node too close to another
// gets spacing 0 and is counted in *Number_Deleted.
void molv2_qtb_chk_n(INT_ Metric_Flag, INT_ *Number_Deleted, INT_ Number_of_Nodes, double *Spacing,
                     const double *Log_Metric, const double *Metric, const double *Coordinates, double c1,
                     double c2, double g, QTB_Struct *Bins);
// Deletes the sources closer to a grid node than cdfn x the smaller spacing
// (metric distance cdfn with metrics) or out of reach of the grid's bins,
// compacting the source arrays; none left: *msource = 0. Returns 0 or the
// error of qtb_create.
[[nodiscard]] int molv2_srcchk(INT_ Message_Flag, INT_ Metric_Flag, INT_ *msource, INT_ Number_of_Nodes,
                               INT_ nnpbchk, INT_ *Number_of_Source_Nodes, double bdfmchk, double cdfn,
                               double *Node_Spacing, double *Node_Metric, double *Coordinates,
                               double *Source_Spacing, double *Source_Metric, double *Source_Coordinates);

// Release a record and the arrays it owns; null is ignored.
void molv2_free_gg(MOLV2_Grid_Struct *Grid);
void molv2_free_work(MOLV2_Work_Struct *Work);

#endif
