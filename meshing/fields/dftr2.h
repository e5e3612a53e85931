// Planar spacing field: for a point u, v of the plane being meshed, the
// isotropic spacing wanted there and, on request, the planar metric and its
// log-metric.
//
// One evaluator is active per process, chosen by the mode given to
// dftr2_eval_inl:
//   -1  a background triangulation carried here (nodes with a spacing and
//       optionally metrics; values at a point are blended with the weights
//       of the triangle that holds it, metrics through their logarithms);
//   -2  a source evaluator installed with dftr2_register_src_eval*;
//   >0  an external evaluator of that type, installed with
//       dftr2_register_eval*.
// The three-dimensional-surface mode (dftr2_set_3d_surf) overrides all of
// them: u, v is then a parameter point of one surface definition of the
// geometry database, and the answer is the three-dimensional field
// (dftr3.h) at the surface point, its metric restricted to the definition's
// projection plane. Once switched on it stays on for the life of the
// process; initialisations then only record the mode and the metric flag.
//
// Life cycle: no field -> dftr2_eval_inl (mode recorded) -> evaluations ->
// optional dftr2_eval_reset(0) / dftr2_eval_reset(1) (suspend / restore) ->
// dftr2_eval_free. A second dftr2_eval_inl before dftr2_eval_free does
// nothing and returns 0; after a failed initialisation it returns 2213
// until the field is freed, so that no caller mistakes the missing field
// for a working one.
//
// Arrays are 1-based (entry 0 allocated and ignored): coordinates 2 doubles
// per node or point, connectivity and neighbours 3 INT_ per triangle, one
// DFTR2_Met per node. The background record keeps pointers to the caller's
// connectivity, spacing, metric and coordinate arrays: they must outlive the
// field. The connectivity may be reoriented, a caller's neighbour array
// follows it, and isotropic node metrics are separated in place.
//
// Ownership of the background neighbour array: when the caller gives none,
// the record allocates and fills one and hands it back through the
// neighbour argument of dftr2_eval_inl, for reading only: dftr2_eval_free
// frees it with the record (unlike the three-dimensional field).
//
// Status: 0, or an error number already reported through ug_error_message,
// passed up unchanged. DFTR2_OUTSIDE (-1) is no error and prints nothing:
// the point lies outside the background triangulation (no fallback asked
// for) or the active slot is empty; the outputs are then left unwritten.
//
// State: the mode, metric flag, held mode, the surface mode, the background
// record and the callback slots are process-wide (one field per process).
#ifndef DFTR2_H
#define DFTR2_H

#include "dftr2_met.h"
#include "ug.h"

enum : INT_ {
  DFTR2_MODE_NONE = 0,
  DFTR2_MODE_BG = -1,     // background triangulation
  DFTR2_MODE_SOURCE = -2, // source evaluator slot
  DFTR2_NONE_HELD = -9,   // dftr2_eval_reset: nothing suspended
  DFTR2_OUTSIDE = -1,     // evaluation: outside, or slot empty
};

// ---------------------------------------------------------------------------
// Callback slots (every callback returns 0 on success, anything else fails)
// ---------------------------------------------------------------------------

// External evaluation: fill *Spacing and, with metrics, Metric and
// Log_Metric (three doubles each). Hint: the caller's search hint (in/out).
using DFTR2_Ext_Eval_Function = int (*)(INT_ *Hint, double *Spacing, double *Metric, double *Log_Metric,
                                        double u, double v);
// External initialisation: message flag, type, metric flag (in/out: may be
// turned off, never on), triangle, node and source counts, then arguments
// 8 to 15 of dftr2_eval_inl in order and its doubles d2..d4.
using DFTR2_Ext_Eval_Inl_Function = int (*)(INT_ Message_Flag, INT_ Type, INT_ *Metric_Flag,
                                            INT_ Number_of_Trias, INT_ Number_of_Nodes,
                                            INT_ Number_of_Sources, INT_ **Neighbors, INT_ *Connectivity,
                                            double *Spacing, DFTR2_Met *Metric, double *Coordinates,
                                            double *Source_Spacing, DFTR2_Met *Source_Metric,
                                            double *Source_Coordinates, double d2, double d3, double d4);
// Only says whether an external evaluator gives metrics.
using DFTR2_Ext_Eval_Inl_Flag_Data_Function = int (*)(INT_ Type, INT_ *Metric_Flag);
// Releases an evaluator.
using DFTR2_Ext_Eval_Free_Function = int (*)();
// Source evaluation: fill the spacing and, with metrics, metric and log-metric.
using DFTR2_Ext_Src_Eval_Function = int (*)(double *Spacing, double *Metric, double *Log_Metric, double u,
                                            double v);
// Source initialisation: message flag, metric flag (value), bin node limit,
// number of sources, source spacing and metrics, d1..d6, source coordinates.
using DFTR2_Ext_Src_Eval_Inl_Function = int (*)(INT_ Message_Flag, INT_ Metric_Flag, INT_ Bin_Node_Limit,
                                                INT_ Number_of_Sources, double *Source_Spacing,
                                                DFTR2_Met *Source_Metric, double d1, double d2, double d3,
                                                double d4, double d5, double d6, double *Source_Coordinates);

// Each fills the slot of the same name (a null function empties it).
void dftr2_register_eval(DFTR2_Ext_Eval_Function function);
void dftr2_register_eval_free(DFTR2_Ext_Eval_Free_Function function);
void dftr2_register_eval_inl(DFTR2_Ext_Eval_Inl_Function function);
void dftr2_register_eval_inl_flag_data(DFTR2_Ext_Eval_Inl_Flag_Data_Function function);
void dftr2_register_src_eval(DFTR2_Ext_Src_Eval_Function function);
void dftr2_register_src_eval_free(DFTR2_Ext_Eval_Free_Function function);
void dftr2_register_src_eval_inl(DFTR2_Ext_Src_Eval_Inl_Function function);

// ---------------------------------------------------------------------------
// Front end
// ---------------------------------------------------------------------------

// Initialises the field of the given mode once (see the life cycle above).
// Arguments: message flag (2 prints the background progress lines), mode,
// metric flag (in/out), triangle and node counts of the background, bin
// node limit, number of source points (0 skips the source initialisation),
// address of the background neighbour array (in: caller's or null; out: the
// one in use), connectivity, node spacing (null: made from the edge lengths,
// or det(M)^(-1/4) with metrics), node metrics, coordinates, source spacing,
// metrics and coordinates; d1 bin factor, d2..d4 source coefficients, d5
// search tolerance, d6 check tolerance and separation factor of isotropic
// node metrics. Errors: 2202, 2209, 2210, 2212, 2213, the background's.
[[nodiscard]] int dftr2_eval_inl(INT_ Message_Flag, INT_ Mode, INT_ *Metric_Flag, INT_ Number_of_Trias,
                                 INT_ Number_of_Nodes, INT_ Bin_Node_Limit, INT_ Number_of_Sources,
                                 INT_ **Neighbors, INT_ *Connectivity, double *Spacing, DFTR2_Met *Metric,
                                 double *Coordinates, double *Source_Spacing, DFTR2_Met *Source_Metric,
                                 double *Source_Coordinates, double d1, double d2, double d3, double d4,
                                 double d5, double d6);

// Evaluates the field at (u, v): *Spacing, and with metrics Metric and
// Log_Metric (either may be null). *Hint: start triangle (in), triangle
// found (out). With metrics the spacing is det(M)^(-1/4) of the metric
// returned (while suspended: of the metric passed in). Returns 0,
// DFTR2_OUTSIDE or an error.
[[nodiscard]] int dftr2_eval(INT_ *Hint, double *Spacing, double *Metric, double *Log_Metric, double u,
                             double v);
// As dftr2_eval; Fallback 1 lets the background answer a point outside with
// its nearest node (see dftr2_bg_eval2).
[[nodiscard]] int dftr2_eval2(INT_ *Hint, INT_ Fallback, double *Spacing, double *Metric, double *Log_Metric,
                              double u, double v);

// dftr2_eval at points 1..n of Points (2 per point), one hint carried from
// point to point starting at 1. Spacing[i] is the start value and receives
// the result; Element[i], Log_Metric[i], Metric[i] (each may be null) the
// hint and fields. Returns the first non-zero status (later points are not
// evaluated), 0 with no active mode.
[[nodiscard]] int dftr2_eval_n(INT_ n, INT_ *Element, const double *Points, double *Spacing,
                               DFTR2_Met *Log_Metric, DFTR2_Met *Metric);
[[nodiscard]] int dftr2_eval_n2(INT_ Fallback, INT_ n, INT_ *Element, const double *Points, double *Spacing,
                                DFTR2_Met *Log_Metric, DFTR2_Met *Metric);

// Flag 0 suspends the active mode (returns 0); non-zero restores the held
// mode and returns it, or DFTR2_NONE_HELD when nothing was suspended.
[[nodiscard]] int dftr2_eval_reset(INT_ Flag);

// Frees the active (or suspended) evaluator, with the neighbour array the
// record made, and clears the state. The surface mode stays on.
void dftr2_eval_free();

// 1 in the three-dimensional-surface mode, else -1 with a mode active,
// else 0.
INT_ dftr2_eval_check_3d_surf();

// Switches the three-dimensional-surface mode on for definition Id. A
// positive status of the projection-plane lookup is returned and nothing
// changes; a definition without a projection plane is accepted (its
// evaluations then return -1 with the three-dimensional spacing).
[[nodiscard]] int dftr2_set_3d_surf(INT_ Id);

// Restricts the three-dimensional metric M3 (dftr3 layout) to the plane of
// the axes a, b: (a'Ma, a'Mb, b'Mb). Does nothing with Flag 0.
void dftr2_tr_3d_to_2d(INT_ Flag, const double *M3, const double a[3], const double b[3], DFTR2_Met M2);

// ---------------------------------------------------------------------------
// Background triangulation
// ---------------------------------------------------------------------------

// Makes the record (dftr2_bg_eval_malloc), hands the neighbour array in use
// back through *Neighbors, orients the triangles (ug2_sign), fills the
// neighbours when the record made them, checks the triangulation (ug2_chk)
// and fills an own spacing (edge lengths, or det(M)^(-1/4) with metrics).
// With metrics, isotropic node metrics are separated by Check_Tolerance and
// the node log-metrics taken. Errors: 102201, 102207, 102208, 2214 (a node
// without a positive spacing), the grid library's and the kernel's.
[[nodiscard]] int dftr2_bg_eval_inl(INT_ Message_Flag, INT_ Metric_Flag, INT_ Number_of_Trias,
                                    INT_ Number_of_Nodes, INT_ Bin_Node_Limit, INT_ **Neighbors,
                                    double Bin_Factor, double Search_Tolerance, double Check_Tolerance,
                                    INT_ *Connectivity, double *Spacing, DFTR2_Met *Metric,
                                    double *Coordinates);

// Makes the record over the caller's arrays; an earlier record is freed
// first. Neighbors null: an array (and the start array of the node lists) is
// allocated, not filled. Spacing null: an own array. Errors 102207, 102208;
// a failure leaves no record.
[[nodiscard]] int dftr2_bg_eval_malloc(INT_ Message_Flag, INT_ Metric_Flag, INT_ Number_of_Trias,
                                       INT_ Number_of_Nodes, INT_ Bin_Node_Limit, INT_ *Neighbors,
                                       double Bin_Factor, double Search_Tolerance, INT_ *Connectivity,
                                       double *Spacing, DFTR2_Met *Metric, double *Coordinates);

// Background evaluation with the fallback flag 0.
[[nodiscard]] int dftr2_bg_eval(INT_ *Hint, double *Spacing, double *Metric, double *Log_Metric, double u,
                                double v);
// Background evaluation. Outside the triangulation: DFTR2_OUTSIDE, or with
// Fallback 1 the triangles around the nearest node (quad-tree bins, built at
// first need) are searched from; when none holds the point, that node's
// values are returned with status 0. 2200 without a record.
[[nodiscard]] int dftr2_bg_eval2(INT_ *Hint, INT_ Fallback, double *Spacing, double *Metric,
                                 double *Log_Metric, double u, double v);

// Frees the record and everything it owns.
void dftr2_bg_eval_free();

// ---------------------------------------------------------------------------
// Wrappers of the slots
// ---------------------------------------------------------------------------

// 0, DFTR2_OUTSIDE (-1) when the slot is empty, 2208 / 2211 on failure.
[[nodiscard]] int dftr2_ext_eval(INT_ *Hint, double *Spacing, double *Metric, double *Log_Metric, double u,
                                 double v);
[[nodiscard]] int dftr2_ext_src_eval(double *Spacing, double *Metric, double *Log_Metric, double u, double v);

// -1 when the slot is empty; 0 without calling when there is nothing to set
// up (both counts 0 / no source points); 2209 / 2210 / 2212 on failure. A
// metric flag that came in as 0 leaves as 0.
[[nodiscard]] int dftr2_ext_eval_inl(INT_ Message_Flag, INT_ Type, INT_ *Metric_Flag, INT_ Number_of_Trias,
                                     INT_ Number_of_Nodes, INT_ Number_of_Sources, INT_ **Neighbors,
                                     INT_ *Connectivity, double *Spacing, DFTR2_Met *Metric,
                                     double *Coordinates, double *Source_Spacing, DFTR2_Met *Source_Metric,
                                     double *Source_Coordinates, double d2, double d3, double d4);
[[nodiscard]] int dftr2_ext_eval_inl_flag_data(INT_ Type, INT_ *Metric_Flag);
[[nodiscard]] int dftr2_ext_src_eval_inl(INT_ Message_Flag, INT_ Metric_Flag, INT_ Bin_Node_Limit,
                                         INT_ Number_of_Sources, double *Source_Spacing,
                                         DFTR2_Met *Source_Metric, double d1, double d2, double d3, double d4,
                                         double d5, double d6, double *Source_Coordinates);

// Call the clean-up slot when filled; its result (0 when empty).
[[nodiscard]] int dftr2_ext_eval_free();
[[nodiscard]] int dftr2_ext_src_eval_free();

// 1 when the evaluation slot is filled, else 0.
INT_ dftr2_ext_eval_check();
INT_ dftr2_ext_src_eval_check();

// External evaluator type (initially 1).
void dftr2_ext_eval_type(INT_ Type);
INT_ dftr2_get_ext_eval_type();

#endif
