// Planar triangle evaluations and quality output for the planar mesher,
// built on the planar metric kernel (dftr2_met.h):
//   - metric at a candidate point from the metrics of nearby nodes: a
//     gradation-limited contribution of one node (dftr2_tr_eval_gr), plain
//     weighted contributions (dftr2_tr_eval_i) and the mean of up to four
//     nodes (dftr2_tr_get_eval_mean); all feed the one log-metric
//     accumulator of dftr2_met.h, and the gradation keeps a record of the
//     nearest node it has seen;
//   - boundary metrics from boundary-edge normals and a normal spacing
//     (dftr2_trb);
//   - the per-triangle metric quality written as a solution file named
//     "<case name>.qua.solb" through a registered writer
//     (dftr2_met_write_qua, dftr2_write_mesh_func,
//     dftr2_mesh_register_write_func).
// None of these uses the evaluation mode of the planar spacing field.
//
// Arrays are 1-based (entry 0 allocated and ignored): coordinates 2 doubles
// per node, metrics one DFTR2_Met per node, triangles and their neighbours 3
// INT_ each, boundary edges 2 INT_ each.
//
// State (process-wide, for the life of the process): the nearest-node
// record, the growth rate last used with its logarithm, and the writer slot.
#ifndef DFTR2_QUAL_H
#define DFTR2_QUAL_H

#include "dftr2_met.h"
#include "ug.h"

// Solution-file writer: file name, dimension (2), number of items n, number
// of fields (3), 0, 0, 0.0, 0, field kinds (one per field, 1 = scalar), 0,
// 0, 0, data (entry 0 unused, then the fields block by block, n values
// each), 0, 0, 0. Returns 0 on success; a positive result is a failure; a
// negative result is handed back unchanged.
using DFTR2_Write_Mesh_Func = int (*)(const char *File_Name, INT_ Dimension, INT_ Number_of_Items,
                                      INT_ Number_of_Fields, INT_ Reserved1, INT_ Reserved2, double Reserved3,
                                      INT_ Reserved4, const INT_ *Field_Kinds, INT_ Reserved5, INT_ Reserved6,
                                      INT_ Reserved7, const double *Data, INT_ Reserved8, INT_ Reserved9,
                                      INT_ Reserved10);

// ---------------------------------------------------------------------------
// Metric at a point from node metrics
// ---------------------------------------------------------------------------

// Contribution of node Node_Index at (u, v). d = |(u, v) - x_node|;
// s = d + Distance[node] (Distance may be null). The nearest-node record
// takes (node, s) when it is empty or s is smaller; an index below 1 has no
// node: 0 does nothing, a negative index empties the record. With the
// metric flag set the node metric is added to the accumulator with Weight,
// its spacings first grown by d ln(Growth_Rate) when d exceeds
// Reach_Factor times the node's largest spacing. The logarithm follows the
// rate given (a new rate is taken at once); a rate that is not positive
// means no growth, and a spacing that a rate below 1 would shrink to zero
// or less becomes the smallest spacing the kernel represents. Returns 0 or
// the decomposition's error (the accumulator then unchanged).
[[nodiscard]] int dftr2_tr_eval_gr(INT_ Node_Index, INT_ Metric_Flag, const double *Distance,
                                   const DFTR2_Met *Metric, const double *Coordinates, double Growth_Rate,
                                   double Reach_Factor, double Weight, double u, double v);

// Nearest-node record: *Node_Index > 0 stores (index, distance); < 0 empties
// the record; 0 copies the record out (0 and 0 when empty).
void dftr2_tr_eval_gr_data(INT_ *Node_Index, double *Distance);

// The recorded node and its distance (0 and 0 when empty), then the record
// is emptied; with the metric flag set also the averaged metric of the
// accumulator (Log_Metric, Map may be null; 2203 when it is empty).
[[nodiscard]] int dftr2_tr_get_eval_gr(INT_ *Node_Index, INT_ Metric_Flag, double *Distance, DFTR2_Met Metric,
                                       DFTR2_Met Log_Metric, double Map[4]);

// With the flag set, adds Weight * log-metric (Log_Metric, or computed from
// Metric when null) to the accumulator; else 0.
[[nodiscard]] int dftr2_tr_eval_i(INT_ Metric_Flag, const DFTR2_Met Log_Metric, const DFTR2_Met Metric,
                                  double Weight);
// With the flag set, the averaged metric (Log_Metric, Map may be null) and
// the accumulator emptied; else 0 and nothing written.
[[nodiscard]] int dftr2_tr_get_eval_i(INT_ Metric_Flag, DFTR2_Met Metric, DFTR2_Met Log_Metric,
                                      double Map[4]);

// Weighted log-Euclidean mean of the metrics of up to four nodes (index 0 =
// absent), log-metrics taken from Log_Metric_Array when given. With the flag
// 0 returns 0 and writes nothing.
[[nodiscard]] int dftr2_tr_get_eval_mean(INT_ Node1, INT_ Node2, INT_ Node3, INT_ Node4, INT_ Metric_Flag,
                                         const DFTR2_Met *Metric_Array, double Weight1, double Weight2,
                                         double Weight3, double Weight4, const DFTR2_Met *Log_Metric_Array,
                                         DFTR2_Met Metric, DFTR2_Met Log_Metric, double Map[4]);

// ---------------------------------------------------------------------------
// Boundary metrics
// ---------------------------------------------------------------------------

// With Flag set, the metric of every node 1..Number_of_Nodes from the
// normals of its boundary edges (each the unit normal on the left of the
// edge, nodes 1 -> 2): Spacing[i] along the boundary and, across it,
// Normal_Spacing, or Spacing2[i] when Normal_Spacing is 0 (Spacing[i] when
// that is 0 too). A node whose edge normals cancel, or that lies on no edge,
// gets the isotropic metric of Spacing[i]. Records the largest determinant
// (dftr2_met_detmax). Returns 0 or 102202.
[[nodiscard]] int dftr2_trb(INT_ Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes,
                            const INT_ *Bnd_Edge_Connectivity, const double *Spacing, const double *Spacing2,
                            double Normal_Spacing, DFTR2_Met *Metric, const double *Coordinates);

// ---------------------------------------------------------------------------
// Quality output
// ---------------------------------------------------------------------------

// Per triangle k = 1..n, under the mean metric M of its three nodes: the
// shape measure q (1 for a triangle equilateral in M, larger is worse, the
// largest double for one without area), twice its area a in M, and the
// largest ratio r of a to the twice-area of a neighbour (under that
// neighbour's own mean metric), larger over smaller (1 without neighbours,
// the largest double next to a triangle without area). Written through the
// writer slot to "<case name>.qua.solb" as three scalar fields. With the
// metric flag 0 the measures are Euclidean (M the identity). Returns -1 with
// the line "*** ERROR : MESH SOL file type is not available for 2D quality
// function data ***" when no writer is registered (nothing allocated, no
// file), 102209, an error of the metric kernel, or the result of
// dftr2_write_mesh_func.
[[nodiscard]] int dftr2_met_write_qua(INT_ Metric_Flag, INT_ Number_of_Trias, const INT_ *Tria_Connectivity,
                                      const INT_ *Tria_Neighbors, const double *Coordinates,
                                      const DFTR2_Met *Metric, const DFTR2_Met *Log_Metric);

// Calls the writer with n items and three fields of the given kinds. -1 with
// "*** ERROR : 2D MESH SOL function file type is not available ***" when no
// writer is registered; the writer's result when 0 or negative; 2212, with
// its line, when the writer failed.
[[nodiscard]] int dftr2_write_mesh_func(const char *File_Name, INT_ Number_of_Items, const INT_ *Field_Kinds,
                                        const double *Data);

// Fills the writer slot (null empties it).
void dftr2_mesh_register_write_func(DFTR2_Write_Mesh_Func function);
// 1 when a writer is registered, else 0.
INT_ dftr2_mesh_write_func_check();

#endif
