// Anisotropic spacing of the volume mesher (module DFTR3, volume side): how
// node metrics and transformation vectors are combined at points that are
// not nodes, the conversions between the two descriptions, the start values
// of a grid's nodes, angle and volume measures in the stretched space, the
// built-in analytic test field and the boundary aspect-ratio transformation.
//
// Descriptions. A metric (DFTR3_Met, dftr3_met.h) is six doubles m11 m12 m13
// m22 m23 m33. A transformation vector is four doubles: a unit direction
// (x, y, z) and a stretch s >= 1; the neutral vector is (1, 0, 0, 1). A node
// in transformation form has an isotropic spacing ds, a first vector
// (d1, s1) and optionally a second (d2, s2) orthogonal to it: the wanted
// spacing is ds/s1 along d1, ds/s2 along d2 and ds across both. Node arrays
// are 1-based (entry 0 unused): six doubles a metric, four a vector, three
// the coordinates, one the spacing. Map matrices are nine doubles row-major
// (dftr3_met.h).
//
// Flags taken by most calls: mmet (a metric is in use), use1, use2 (the
// first, second transformation vector is in use). With use1 or use2 the
// transformation rules apply to the selected vectors, otherwise the metric
// rules (when mmet is set).
//
// Accumulators. A value at a point is combined from several nodes: a run of
// adds, then one get that returns the result and empties the accumulator.
//   interpolation   weighted mean of log-metrics (log-Euclidean mean);
//   max metric      the metric of largest stretch ratio (the first of equal
//                   ones), or interpolation while the max-metric flag is off;
//   transformation  weighted mean of vectors (directions oriented against a
//   sum             reference, stretches averaged);
//   transformation  the vectors of largest stretch;
//   max
//   gradation       node data grown with the distance to the point at a
//                   growth rate, and the nearest node seen.
// The *_data calls save or restore one accumulator so that a caller can
// interrupt a combination: *n > 0 loads the given content with count *n,
// *n = 0 copies it out (count into *n), *n < 0 empties it.
//
// State: the accumulators, the metric evaluation form flag (1 transformation
// form, 2 determinant form), the max-metric flag, the test field's settings
// and the cached small-length factor and growth-rate logarithm are
// process-wide, for the life of the process; one combination at a time.
//
// Status: 0, or an error number already reported through ug_error_message
// (the metric kernel's, 2303, 2304, 102300 to 102302), passed up unchanged.
#ifndef DFTR3_EXT_H
#define DFTR3_EXT_H

#include "dftr3_met.h"
#include "ug.h"

// ---------------------------------------------------------------------------
// Flags
// ---------------------------------------------------------------------------

// Metric evaluation form flag (initially 1): set stores 2 for a value above
// 1, else 1.
[[nodiscard]] int dftr3_get_met_eval_flag(INT_ *flag);
[[nodiscard]] int dftr3_set_met_eval_flag(INT_ value);
// Max-metric flag (initially 1): set stores 1 for a value above 0, else 0.
[[nodiscard]] int dftr3_get_met_eval_mm_flag(INT_ *flag);
[[nodiscard]] int dftr3_set_met_eval_mm_flag(INT_ value);

// ---------------------------------------------------------------------------
// Metric accumulators
// ---------------------------------------------------------------------------

// Adds metric met (its log-metric logmet when given) with weight w to the
// interpolation accumulator; a failed logarithm adds nothing.
[[nodiscard]] int dftr3_met_eval_interpol(const double *logmet, const double *met, double w);
// The interpolated metric (and its mean log-metric, map and inverse map when
// given); empties the accumulator on success, keeps it filled on a kernel
// error. 2303 when empty (then emptied).
[[nodiscard]] int dftr3_met_get_eval_interpol(double *met, double *logmet, double *map, double *mapinv);
// Adds nodes i1..i6 (0 skips one) with weights w1..w6 to the interpolation
// accumulator (metrics from met_array, log-metrics from logmet_array when
// given, 6 per node) and gets the result as dftr3_met_get_eval_interpol.
[[nodiscard]] int dftr3_met_get_eval_mean(INT_ i1, INT_ i2, INT_ i3, INT_ i4, INT_ i5, INT_ i6,
                                          const double *met_array, const double *logmet_array, double w1,
                                          double w2, double w3, double w4, double w5, double w6, double *met,
                                          double *logmet, double *map);
// Save/restore of the interpolation accumulator: copying out an empty one
// leaves *n and the outputs unchanged.
[[nodiscard]] int dftr3_met_eval_interpol_data(INT_ *n, double *wsum, double logsum[6]);

// Adds a metric to the max-metric accumulator (kept when its largest stretch
// ratio exceeds the kept one's); with the max-metric flag off an
// interpolation add whose status is ignored.
[[nodiscard]] int dftr3_met_eval_mm(const double *logmet, const double *met, double w);
// The kept metric and its map and inverse map (each may be null); empties the
// max-metric and transformation max accumulators. 2304 when empty. With the
// flag off, the interpolation get.
[[nodiscard]] int dftr3_met_get_eval_mm(double *met, double *map, double *mapinv);
// Save/restore of the max-metric accumulator (an empty one copies out count 0
// and zeros).
[[nodiscard]] int dftr3_met_eval_mm_data(INT_ *n, double met[6]);

// ---------------------------------------------------------------------------
// Transformation accumulators
// ---------------------------------------------------------------------------

// Adds one node's vectors with weight w to the transformation sum: stretch
// sum += w max(s, 1); for s > 1 the direction sum += w d, oriented so that
// d . r >= 0 with r = (r1x, r1y, r1z) for the first vector and r2 for the
// second. Without use1/use2 an interpolation add of the metric (mmet set).
// w <= 0 adds nothing.
[[nodiscard]] int dftr3_tr_eval_i(INT_ mmet, INT_ use1, INT_ use2, const double *logmet, const double *met,
                                  const double *trv1, const double *trv2, double r1x, double r1y, double r1z,
                                  double r2x, double r2y, double r2z, double w);
// Mean vectors of the transformation sum (neutral where no stretched
// direction remains); empties it. Without use1/use2 the interpolation get.
[[nodiscard]] int dftr3_tr_get_eval_i(INT_ mmet, INT_ use1, INT_ use2, double *met, double *logmet,
                                      double *map, double *mapinv, double *trv1, double *trv2);
// Keeps, per selected vector, the one of largest stretch (at least 1); then
// with mmet a max-metric add of the metric.
[[nodiscard]] int dftr3_tr_eval_mm(INT_ mmet, INT_ use1, INT_ use2, const double *logmet, const double *met,
                                   const double *trv1, const double *trv2, double w);
// The kept vectors (neutral when none) and with mmet the max-metric get;
// empties the accumulators.
[[nodiscard]] int dftr3_tr_get_eval_mm(INT_ mmet, INT_ use1, INT_ use2, double *met, double *map,
                                       double *mapinv, double *trv1, double *trv2);
// Save/restore of the transformation max accumulator (selected vectors only).
[[nodiscard]] int dftr3_tr_eval_mm_data(INT_ *n, INT_ use1, INT_ use2, double trv1[4], double trv2[4]);
// Save/restore of the transformation sum: count, weight sum and, per selected
// vector, the direction sum and stretch sum as (x, y, z, s).
[[nodiscard]] int dftr3_tr_eval_sum_data(INT_ use1, INT_ use2, INT_ *n, double *wsum, double trv1[4],
                                         double trv2[4]);

// Gradation add: the data of node inode (1..nnode) as seen from (x, y, z),
// grown at rate c beyond f x the node's spacing (transformation form: the
// small spacing df/s grows, df stays; metric form: every eigen-spacing grows
// by ln(c) x distance once the distance exceeds f x the largest spacing).
// Also keeps the nearest node (distance plus doff[inode] when doff is
// given). inode outside 1..nnode or w <= 0 changes nothing. The logarithm of
// c is cached with the rate it came from.
[[nodiscard]] int dftr3_tr_eval_gr(INT_ inode, INT_ mmet, INT_ use1, INT_ use2, INT_ nnode, const double *df,
                                   const double *doff, const double *met, double c, double f, double w,
                                   double x, double y, double z, const double *trv1, const double *trv2,
                                   const double *xyz);
// The nearest node and distance (0 and 0.0 when none; the record is cleared)
// and the combined data as dftr3_tr_get_eval_i (no log-metric).
[[nodiscard]] int dftr3_tr_get_eval_gr(INT_ *inode, INT_ mmet, INT_ use1, INT_ use2, double *dist,
                                       double *met, double *map, double *mapinv, double *trv1, double *trv2);
// Save/restore of the nearest-node record (the node in *n).
[[nodiscard]] int dftr3_tr_eval_gr_data(INT_ *n, double *dist);

// ---------------------------------------------------------------------------
// Conversions, mapping and node start values
// ---------------------------------------------------------------------------

// Reference spacing (the largest eigen-spacing) and two vectors of a metric,
// the one of larger stretch first.
[[nodiscard]] int dftr3_met_met2trv(const double met[6], double *ds, double trv1[4], double trv2[4]);
// Metric of spacing ds with the vectors. use2 0 overwrites trv2 with a unit
// vector orthogonal to d1 (stretch 1); use1 0 (or d1 zero) gives the
// isotropic metric 1/ds^2, the identity for ds <= 0.
void dftr3_met_trv2met(INT_ use1, INT_ use2, double trv1[4], double trv2[4], double met[6], double ds);
// Maps the difference vector (dx, dy, dz) in place: stretched along the
// selected vectors, or by the map matrix (map, else computed from met) in
// metric form; unchanged with no flag.
[[nodiscard]] int dftr3_tr_dx(INT_ mmet, INT_ use1, INT_ use2, const double met[6], const double *map,
                              const double trv1[4], const double trv2[4], double *dx, double *dy, double *dz);
// Neutral start values of nodes 1..nnode: met 1/df^2 (identity for df 0),
// trv1 (0, 0, 1, 1), trv2 (1, 0, 0, 1).
void dftr3_tr_inl(INT_ mmet, INT_ use1, INT_ use2, INT_ nnode, const double *df, double *met, double *trv1,
                  double *trv2);
// Start values from the boundary trias' unit normals summed at their nodes
// (trv1 with use1, and then trv2 orthogonal to it with use2; else trv2 with
// use2; else isotropic metrics). A node on no tria, or whose normals cancel,
// gets (1, 0, 0, 1); trias of zero area add no normal.
void dftr3_trb2(INT_ mmet, INT_ use1, INT_ use2, INT_ nnode, INT_ nbface, const INT_ *inibf, const double *df,
                double *met, double *trv1, double *trv2, const double *xyz);
// Fills the nodes without values (trv1 stretch 0 or met m11 0) from the
// valued nodes of their tets, sweeping at most nnode times; a node filled
// is used at once. Node i's tets: ielin[ielin_start[i]] ..
// ielin[ielin_start[i + 1] - 1]. have (out): 1 for a valued node.
[[nodiscard]] int dftr3_tr0f(INT_ mmet, INT_ use1, INT_ use2, INT_ nnode, const INT_ *ielin,
                             const INT_ *iniel, const INT_ *ielin_start, INT_ *have, double *met,
                             double *trv1, double *trv2);

// ---------------------------------------------------------------------------
// Measures (terms: dihedral q = (ni.nj)|ni.nj| / (|ni|^2 |nj|^2), -1 at 0
// degrees, 0 at 90, 1 at 180; corner d|d| / |n|^2 = sign(cos a) cot^2 a).
// A zero face normal gives the 180-degree term (1; the corner term
// -DBL_MAX).
// ---------------------------------------------------------------------------

// Six dihedral terms of the tet P1..P4 (edges 12, 13, 23, 14, 24 and, after
// the coordinates, 34) in the space given by the element data.
[[nodiscard]] int dftr3_q_dh_angle_w(INT_ mmet, INT_ use1, INT_ use2, double *q12, double *q13, double *q23,
                                     double *q14, double *q24, double x1, double y1, double z1, double x2,
                                     double y2, double z2, double x3, double y3, double z3, double x4,
                                     double y4, double z4, double *q34, const double *met, const double *map,
                                     const double *trv1, const double *trv2);
// Determinant form of the dihedral terms.
[[nodiscard]] int dftr3_met_q_dh_angle_w_INRIA(double *q12, double *q13, double *q14, double *q23,
                                               double *q24, double *q34, const double *met, double x1,
                                               double y1, double z1, double x2, double y2, double z2,
                                               double x3, double y3, double z3, double x4, double y4,
                                               double z4);
// The six terms (order of dftr3_q_dh_angle_w) of the tet of nodes na..nd
// with the element data combined over its nodes (max accumulators).
[[nodiscard]] int dftr3_q_dh_angle(INT_ mmet, INT_ use1, INT_ use2, INT_ na, INT_ nb, INT_ nc, INT_ nd,
                                   double *q1, double *q2, double *q3, double *q4, double *q5, double *q6,
                                   const double *logmet, const double *met, const double *trv1,
                                   const double *trv2, const double *xyz);
// Largest (mode 1 or 3) and smallest (mode 2 or 3) dihedral angle in degrees
// over tets first..last; an empty range gives 0 and 180.
[[nodiscard]] int dftr3_minmax_angle(INT_ first, INT_ mode, INT_ mmet, INT_ use1, INT_ use2, INT_ last,
                                     const INT_ *iniel, double *angmax, double *angmin, const double *logmet,
                                     const double *met, const double *trv1, const double *trv2,
                                     const double *xyz);
// Corner term of the tria na, nb, nc: of its largest corner dot product
// (mode 1) or its smallest (other modes).
[[nodiscard]] int dftr3_q_face_angle(INT_ mode, INT_ mmet, INT_ use1, INT_ use2, INT_ na, INT_ nb, INT_ nc,
                                     double *q, const double *logmet, const double *met, const double *trv1,
                                     const double *trv2, const double *xyz);
// Determinant form of the corner term.
[[nodiscard]] int dftr3_met_q_face_angle_INRIA(INT_ mode, double *q, const double *met, double x1, double y1,
                                               double z1, double x2, double y2, double z2, double x3,
                                               double y3, double z3);
// Six times the signed volume of P1..P4 in the space of the element data.
[[nodiscard]] int dftr3_vol_i(INT_ mmet, INT_ use1, INT_ use2, double *vol, const double *met,
                              const double *map, const double *trv1, const double *trv2, double x1, double y1,
                              double z1, double x2, double y2, double z2, double x3, double y3, double z3,
                              double x4, double y4, double z4);

// ---------------------------------------------------------------------------
// Analytic test field (for the external evaluator slots of dftr3.h)
// ---------------------------------------------------------------------------
// Types 1 to 4: a source at the box centre (2, 3, 4 without x-, y-, z-
// variation); 5 to 10 metric fields (sheet, blended cross, circle, and three
// that need boundary-surface adaptation). Types are clamped to 1..10.

// Initialisation (DFTR3_Ext_Eval_Inl_Function): records the case type, the
// output flags (a metric request turns the transformation output off;
// *Data2_Flag is set to 0), the box of nodes 1..n and their mean spacing.
// Returns 1 (the slot wrapper reports 2300) for n < 1, no coordinates or
// spacings, or a zero box extent the type divides by, else 0.
[[nodiscard]] int dftr3_test_eval_inl(INT_ Message_Flag, INT_ Type, INT_ *Metric_Flag, INT_ *Data1_Flag,
                                      INT_ *Data2_Flag, INT_ Number_of_Elements, INT_ Number_of_Nodes,
                                      INT_ Number_of_Sources, INT_ **Neighbors, INT_ *Connectivity,
                                      double *Spacing, DFTR3_Met *Metric, double *Data1, double *Data2,
                                      double *Coordinates, double *Source_Spacing, DFTR3_Met *Source_Metric,
                                      INT_ Source_Int1, INT_ Source_Int2, double *Source_Coordinates,
                                      double d2, double d3, double d4);
// Evaluation (DFTR3_Ext_Eval_Function): spacing, and the metric or the
// transformation vector (in Data1) as initialised; Data2 is not touched.
// Always 0.
[[nodiscard]] int dftr3_test_eval(INT_ *Hint, double *Spacing, double *Metric, double *Data1, double *Data2,
                                  double x, double y, double z);

// ---------------------------------------------------------------------------
// Boundary aspect-ratio transformation
// ---------------------------------------------------------------------------

// Analysis of boundary tria iface, or of the quad pair it belongs to
// (iqibf, may be null: the quad each tria was split from, 0 none): partner
// tria (0 single), ordered nodes q1 q2 q3 (q4 of the partner), exclusion of
// nodes on open edges (skip1..skip4), unit normal m (skipped when m_x is
// null), unit fine direction u across the long direction and the aspect
// ratio f = max(|L| cartrm / |u.S|, 1). A face of zero area gives f = 0 and
// zero vectors (it takes no part).
void dftr3_trbf(INT_ iface, INT_ *pair, INT_ *q1, INT_ *q2, INT_ *q3, INT_ *q4, INT_ *skip1, INT_ *skip2,
                double cartrm, INT_ *skip3, INT_ *skip4, const INT_ *ibfibf, const INT_ *inibf,
                const INT_ *iqibf, double *m_x, double *m_y, double *m_z, double *u_x, double *u_y,
                double *u_z, double *f, const double *xyz);
// Per-node anisotropy from the boundary trias: transformation vectors
// (*mtrb) or metrics (*mmetb) of the boundary nodes. A largest aspect ratio
// below artrmin turns the mode off (its flag cleared). dsn (may be null,
// with mmet) sets the normal stretch min(max(dfmax cbltrm / dsn, 1),
// trmmax). Message flag 2 reports the largest aspect ratio or "Turned OFF".
// Errors 102301, 102302.
[[nodiscard]] int dftr3_trb(INT_ *mmetb, INT_ *mtrb, INT_ mmet, INT_ mmsg, INT_ nnode, INT_ nbface,
                            const INT_ *ibfibf, const INT_ *inibf, double artrmin, double cartrm,
                            double cbltrm, double trmmax, const INT_ *iqibf, const double *dsn, double *met,
                            double *trv1, double *trv2, const double *xyz);
// Appends transformation sources at the centroids of the boundary-layer
// faces (BC -1, -5, -6, -100, -105, -106, -205, -206, -305, -306): a normal
// stretch (*mnrm) and a quad-pair stretch (*mpair), as vectors or (*mmetsrc)
// as a metric. The source arrays (1-based, caller's, may be null) grow to
// *nsrc + faces + 1 entries; flags whose part gave no source are cleared.
// Error 102300 (arrays grown so far stay grown).
[[nodiscard]] int dftr3_trsrcb(INT_ *mmetsrc, INT_ *mnrm, INT_ *mpair, INT_ nbface, INT_ *nsrc,
                               const INT_ *ibcibf, const INT_ *ibfibf, const INT_ *iqibf, double cpair,
                               double cnrm, double cds, double smax, const INT_ *inibf, const double *dsn,
                               const double *xyz, double **src_ds, double **src_xyz, double **src_met,
                               double **src_trv1, double **src_trv2);

#endif
