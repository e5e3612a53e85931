// Three-dimensional spacing field: for a point x, y, z, the isotropic spacing
// wanted there and, on request, the metric, its map matrix and two node data
// fields of four doubles (a direction and a scalar).
//
// One evaluator is active per process, chosen by the evaluation mode given
// to dftr3_eval_inl:
//   -1  a background tetrahedral grid carried here (nodes with a spacing,
//       optionally metrics and data fields; values at a point are
//       interpolated with the barycentric weights of the tetrahedron that
//       holds it, metrics through their logarithms);
//   -2  a source evaluator installed with dftr3_register_src_eval*;
//   >0  an external evaluator of that type, installed with
//       dftr3_register_eval*.
// The front end (dftr3_eval_inl, dftr3_eval, dftr3_eval_n, dftr3_eval_reset,
// dftr3_eval_free) hides which one is active.
//
// Life cycle: no field -> dftr3_eval_inl records a mode -> evaluations ->
// optional dftr3_eval_reset(0) (suspended: evaluations do nothing, the mode
// is held) and dftr3_eval_reset(1) (active again) -> dftr3_eval_free (no
// field, nothing held). While a mode is active dftr3_eval_inl does nothing,
// so a new field needs dftr3_eval_free first.
//
// Arrays are 1-based (entry 0 allocated and ignored): coordinates 3 doubles
// per node or point, connectivity and neighbours 4 INT_ per tetrahedron,
// metrics one DFTR3_Met per node, data fields 4 doubles per node, maps 9
// doubles per point. The background grid keeps pointers to the caller's
// connectivity, spacing, coordinates, data and metric arrays: they must
// outlive the field.
//
// Ownership of the background neighbour array: when the caller gives none,
// the background record allocates and fills one and hands it back through
// the neighbour argument of dftr3_eval_inl. From then on it is the caller's:
// dftr3_eval_free and dftr3_bg_eval_free do NOT free it (ug_free it after
// the field is freed). This differs from the planar field, which frees the
// neighbour array it made. An array that was never handed over (null
// address, or a record made by dftr3_bg_eval_malloc alone) is freed with the
// record.
//
// Status: 0, or an error number already reported through ug_error_message,
// passed up unchanged. DFTR3_OUTSIDE (-1) is no error and prints nothing: the
// point lies outside the background grid, or the active slot is empty; the
// outputs are then left unwritten and the caller decides what it means.
//
// State: the mode, metric flag, held mode, the background record and the
// callback slots are process-wide (one field per process), for the life of
// the process or until dftr3_eval_free.
#ifndef DFTR3_H
#define DFTR3_H

#include "dftr3_met.h"
#include "ug.h"

// Evaluation modes and results.
enum : INT_ {
  DFTR3_MODE_NONE = 0,
  DFTR3_MODE_BG = -1,     // background tetrahedral grid
  DFTR3_MODE_SOURCE = -2, // source evaluator slot
  DFTR3_NONE_HELD = -9,   // dftr3_eval_reset: nothing suspended
  DFTR3_OUTSIDE = -1,     // evaluation: outside the grid, or slot empty
};

// ---------------------------------------------------------------------------
// Callback slots (every callback returns 0 on success, anything else fails)
// ---------------------------------------------------------------------------

// External evaluation: fill *spacing and, as its flags said at
// initialisation, metric (6 doubles) and data 1, data 2 (4 doubles each).
// The hint is the caller's search hint (in/out). The map is made by the
// front end.
using DFTR3_Ext_Eval_Function = int (*)(INT_ *Hint, double *Spacing, double *Metric, double *Data1,
                                        double *Data2, double x, double y, double z);
// External initialisation: message flag, type, metric flag and data flags
// (in/out: may be turned off, never on), element and node counts, number of
// source points, then the arrays of dftr3_eval_inl in its order and its
// doubles d2..d4.
using DFTR3_Ext_Eval_Inl_Function = int (*)(INT_ Message_Flag, INT_ Type, INT_ *Metric_Flag, INT_ *Data1_Flag,
                                            INT_ *Data2_Flag, INT_ Number_of_Elements, INT_ Number_of_Nodes,
                                            INT_ Number_of_Sources, INT_ **Neighbors, INT_ *Connectivity,
                                            double *Spacing, DFTR3_Met *Metric, double *Data1, double *Data2,
                                            double *Coordinates, double *Source_Spacing,
                                            DFTR3_Met *Source_Metric, INT_ Source_Int1, INT_ Source_Int2,
                                            double *Source_Coordinates, double d2, double d3, double d4);
// Only says which fields an external evaluator gives (used when no
// initialisation routine is registered).
using DFTR3_Ext_Eval_Inl_Flag_Data_Function = int (*)(INT_ Type, INT_ *Metric_Flag, INT_ *Data1_Flag,
                                                      INT_ *Data2_Flag);
// Releases an evaluator.
using DFTR3_Ext_Eval_Free_Function = int (*)();
// Source evaluation: fill the spacing and the requested fields, map included.
using DFTR3_Ext_Src_Eval_Function = int (*)(double *Spacing, double *Metric, double *Map, double *Data1,
                                            double *Data2, double x, double y, double z);
// Source initialisation: message flag, flags (values), bin node limit,
// number of source points, source spacing and metrics, d1..d6, the two
// pass-through integers and the source coordinates.
using DFTR3_Ext_Src_Eval_Inl_Function = int (*)(INT_ Message_Flag, INT_ Metric_Flag, INT_ Data1_Flag,
                                                INT_ Data2_Flag, INT_ Bin_Node_Limit, INT_ Number_of_Sources,
                                                double *Source_Spacing, DFTR3_Met *Source_Metric, double d1,
                                                double d2, double d3, double d4, double d5, double d6,
                                                INT_ Source_Int1, INT_ Source_Int2,
                                                double *Source_Coordinates);

// Each fills the slot of the same name (a null function empties it).
void dftr3_register_eval(DFTR3_Ext_Eval_Function function);
void dftr3_register_eval_free(DFTR3_Ext_Eval_Free_Function function);
void dftr3_register_eval_inl(DFTR3_Ext_Eval_Inl_Function function);
void dftr3_register_eval_inl_flag_data(DFTR3_Ext_Eval_Inl_Flag_Data_Function function);
void dftr3_register_src_eval(DFTR3_Ext_Src_Eval_Function function);
void dftr3_register_src_eval_free(DFTR3_Ext_Eval_Free_Function function);
void dftr3_register_src_eval_inl(DFTR3_Ext_Src_Eval_Inl_Function function);

// ---------------------------------------------------------------------------
// Front end
// ---------------------------------------------------------------------------

// Initialises the field of the given mode, unless a mode is already active
// (then 0, nothing changes). Arguments, in order:
//   message flag (2 prints the background progress lines), mode, metric flag
//   and data flags 1, 2 (in/out: an evaluator may turn one off, never on),
//   element and node counts of the background grid, bin node limit and
//   number of source points (0 skips the source initialisation), address of
//   the background neighbour array (in: caller's or null; out: the one in
//   use, then the caller's to free), background connectivity (may be
//   reoriented), node spacing (overwritten with det(M)^(-1/6) with metrics
//   on), node metrics, data fields 1 and 2, coordinates, source spacing and
//   metrics, two pass-through integers, source coordinates; d1..d4 bin
//   factor and three source coefficients (d2..d4 also to the external
//   initialisation), d5 background search tolerance, d6 check tolerance.
// A failure (result > 0) leaves no mode set; a background record made
// before the failure stays until dftr3_bg_eval_free or the next
// initialisation. Errors: 2300, 2314, 2317, the background grid's errors.
[[nodiscard]] int dftr3_eval_inl(INT_ Message_Flag, INT_ Mode, INT_ *Metric_Flag, INT_ *Data1_Flag,
                                 INT_ *Data2_Flag, INT_ Number_of_Elements, INT_ Number_of_Nodes,
                                 INT_ Bin_Node_Limit, INT_ Number_of_Sources, INT_ **Neighbors,
                                 INT_ *Connectivity, double *Spacing, DFTR3_Met *Metric, double *Data1,
                                 double *Data2, double *Coordinates, double *Source_Spacing,
                                 DFTR3_Met *Source_Metric, INT_ Source_Int1, INT_ Source_Int2,
                                 double *Source_Coordinates, double d1, double d2, double d3, double d4,
                                 double d5, double d6);

// Evaluates the active field at (x, y, z): spacing, and as the flags say the
// metric (6), map (9) and data 1, data 2 (4 each); any output but the
// spacing may be null. *Hint is the element to start the background search
// from (in) and the element found (out). With metrics on the spacing is
// det(M)^(-1/6) of the metric returned (while suspended: of the metric passed
// in). Returns 0, DFTR3_OUTSIDE (outputs unwritten), or an error.
[[nodiscard]] int dftr3_eval(INT_ *Hint, double *Spacing, double *Metric, double *Map, double *Data1,
                             double *Data2, double x, double y, double z);

// dftr3_eval at points 1..n of Coordinates, carrying one search hint from
// point to point in index order (sorting the points along a space-filling
// curve shortens the walks). Spacing[i] is the starting value and receives
// the result; Element[i] (may be null) the hint after point i; Metric[i],
// Map[9i..], Data1[4i..], Data2[4i..] the fields (each may be null). Stops at
// the first non-zero status and returns it; with no active mode returns 0 at
// once.
[[nodiscard]] int dftr3_eval_n(INT_ n, INT_ *Element, const double *Coordinates, double *Spacing,
                               DFTR3_Met *Metric, double *Map, double *Data1, double *Data2);

// Flag 0 suspends the active mode (held; returns 0); non-zero restores the
// held mode and returns it (it stays held), or returns DFTR3_NONE_HELD when
// nothing was suspended.
[[nodiscard]] int dftr3_eval_reset(INT_ Flag);

// Frees the active (or suspended) evaluator and clears the state. The
// background neighbour array is left to the caller (see above).
void dftr3_eval_free();

// The active mode (0 none or suspended).
INT_ dftr3_eval_check();

// ---------------------------------------------------------------------------
// Background grid
// ---------------------------------------------------------------------------

// Makes the background record (dftr3_bg_eval_malloc), hands the neighbour
// array in use back through *Neighbors, orients the tetrahedra (ru3_sign),
// fills the neighbours when the record made them, checks the grid (ru3_chk
// with the check tolerance as volume tolerance) and, with metrics, replaces
// the node spacing with det(M)^(-1/6) and takes the node log-metrics.
[[nodiscard]] int dftr3_bg_eval_inl(INT_ Message_Flag, INT_ Metric_Flag, INT_ Data1_Flag, INT_ Data2_Flag,
                                    INT_ Number_of_Elements, INT_ Number_of_Nodes, double Search_Tolerance,
                                    double Check_Tolerance, INT_ **Neighbors, INT_ *Connectivity,
                                    double *Spacing, double *Coordinates, double *Data1, double *Data2,
                                    DFTR3_Met *Metric);

// Makes the background record over the caller's arrays (Neighbors null: an
// array of Number_of_Elements + 1 entries of four is allocated, not filled).
// An earlier record is freed first. Errors 102307 (record), 102308 (arrays);
// a failure leaves no record.
[[nodiscard]] int dftr3_bg_eval_malloc(INT_ Message_Flag, INT_ Metric_Flag, INT_ Data1_Flag, INT_ Data2_Flag,
                                       INT_ Number_of_Elements, INT_ Number_of_Nodes, double Search_Tolerance,
                                       INT_ *Neighbors, INT_ *Connectivity, double *Spacing,
                                       double *Coordinates, double *Data1, double *Data2, DFTR3_Met *Metric);

// Background evaluation, as dftr3_eval. 2315 without a record.
[[nodiscard]] int dftr3_bg_eval(INT_ *Hint, double *Spacing, double *Metric, double *Map, double *Data1,
                                double *Data2, double x, double y, double z);

// Frees the record (marks, log-metrics, record), not the neighbour array.
void dftr3_bg_eval_free();

// The element and node counts, and for each non-zero request flag the array
// of the record, in this order: neighbours, connectivity, spacing,
// coordinates, data 1, data 2, log-metrics (flag 7), log-metrics (flag 8).
// The arrays stay the record's or the caller's. 2315 without a record.
[[nodiscard]] int dftr3_bg_eval_get_data(INT_ Get_Neighbors, INT_ Get_Connectivity, INT_ Get_Spacing,
                                         INT_ Get_Coordinates, INT_ Get_Data1, INT_ Get_Data2,
                                         INT_ Get_Log_Metric7, INT_ Get_Log_Metric8, INT_ *Number_of_Elements,
                                         INT_ *Number_of_Nodes, INT_ **Neighbors, INT_ **Connectivity,
                                         double **Spacing, double **Coordinates, double **Data1,
                                         double **Data2, DFTR3_Met **Log_Metric7, DFTR3_Met **Log_Metric8);

// ---------------------------------------------------------------------------
// Wrappers of the slots
// ---------------------------------------------------------------------------

// Slot calls: 0, DFTR3_OUTSIDE (-1) when the slot is empty, or 2301 / 2316
// when the callback failed.
[[nodiscard]] int dftr3_ext_eval(INT_ *Hint, double *Spacing, double *Metric, double *Data1, double *Data2,
                                 double x, double y, double z);
[[nodiscard]] int dftr3_ext_src_eval(double *Spacing, double *Metric, double *Map, double *Data1,
                                     double *Data2, double x, double y, double z);

// Initialisation calls: -1 when the slot is empty; 0 without calling when
// there is nothing to set up (both grid counts 0 / no source points); 2300 /
// 2317 when the callback failed. A flag that came in as 0 leaves as 0.
[[nodiscard]] int dftr3_ext_eval_inl(INT_ Message_Flag, INT_ Type, INT_ *Metric_Flag, INT_ *Data1_Flag,
                                     INT_ *Data2_Flag, INT_ Number_of_Elements, INT_ Number_of_Nodes,
                                     INT_ Number_of_Sources, INT_ **Neighbors, INT_ *Connectivity,
                                     double *Spacing, DFTR3_Met *Metric, double *Data1, double *Data2,
                                     double *Coordinates, double *Source_Spacing, DFTR3_Met *Source_Metric,
                                     INT_ Source_Int1, INT_ Source_Int2, double *Source_Coordinates,
                                     double d2, double d3, double d4);
[[nodiscard]] int dftr3_ext_eval_inl_flag_data(INT_ Type, INT_ *Metric_Flag, INT_ *Data1_Flag,
                                               INT_ *Data2_Flag);
[[nodiscard]] int dftr3_ext_src_eval_inl(INT_ Message_Flag, INT_ *Metric_Flag, INT_ *Data1_Flag,
                                         INT_ *Data2_Flag, INT_ Bin_Node_Limit, INT_ Number_of_Sources,
                                         double *Source_Spacing, DFTR3_Met *Source_Metric, double d1,
                                         double d2, double d3, double d4, double d5, double d6,
                                         INT_ Source_Int1, INT_ Source_Int2, double *Source_Coordinates);

// Call the clean-up slot when filled; return its result (0 when empty).
[[nodiscard]] int dftr3_ext_eval_free();
[[nodiscard]] int dftr3_ext_src_eval_free();

// 1 when the evaluation slot is filled, else 0.
INT_ dftr3_ext_eval_check();
INT_ dftr3_ext_src_eval_check();

#endif
