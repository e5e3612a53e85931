// Source nodes of the volume mesher: points inside the domain that carry a
// spacing (and, in metric space, a metric) without being boundary nodes.
//
// The source set is held in the grid record (molv3_gg.h: nnodesrc,
// nnodesrc2, dfsrc, metsrc, xsrc; 1-based, spacing 1, metric 6 (upper
// triangle by rows), coordinates 3 per source). The input check makes it
// (transparent faces of code 3, caller's sources, boundary transformation
// sources) and checks it; the initial grid adds the length-scale-ratio
// nodes to the work record's extra-node set.
//
// The source evaluator blends every spacing and metric the spacing field
// evaluates (field mode -2) with a value grown from the nearby sources. It
// keeps references to the source arrays, not copies: whoever moves, grows or
// compacts them must free the evaluator first and set it up again afterwards
// (molv3_trsrcb does so itself).
#ifndef MOLV3_SRC_H
#define MOLV3_SRC_H

#include "dftr3_met.h"
#include "otb.h"
#include "ug.h"
#include "ug_param.h"

struct MOLV3_Work_Struct;

// ---------------------------------------------------------------------------
// Source evaluator (one per process; the spacing field's source slots)
// ---------------------------------------------------------------------------

// Sets the evaluator up over Number_of_Sources sources (1-based spacing,
// metric, coordinates; the arrays must stay alive and unmoved until
// molv3_src_eval_free): bins of about Bin_Node_Limit sources (size factor
// d1), growth rate R = d2, exclusion factor X = d3, weight W = d4; d5, d6,
// the data flags and the two integers are not read. Metric_Flag non-zero
// blends metrics too. A set-up before frees the one before. Returns 0 or the
// error of the bins. Its argument list is DFTR3_Ext_Src_Eval_Inl_Function.
[[nodiscard]] int molv3_src_eval_inl(INT_ Message_Flag, INT_ Metric_Flag, INT_ Data1_Flag, INT_ Data2_Flag,
                                     INT_ Bin_Node_Limit, INT_ Number_of_Sources, double *Source_Spacing,
                                     DFTR3_Met *Source_Metric, double d1, double d2, double d3, double d4,
                                     double d5, double d6, INT_ Source_Int1, INT_ Source_Int2,
                                     double *Source_Coordinates);

// The source blend at (x, y, z): *Spacing (in: the local spacing s; out:
// min((1 - W) s + W s_src, R s) when a source was found) and, in metric
// mode, Metric (6, in/out: the metric intersection of the local metric and
// the sources' grown metric) with its logarithm in Map (6 of its 9 entries;
// may be null). Data1 and Data2 are not written. Without a set-up nothing
// changes. Returns 0 or the error of a metric operation. Its argument list is
// DFTR3_Ext_Src_Eval_Function.
[[nodiscard]] int molv3_src_eval(double *Spacing, double *Metric, double *Map, double *Data1, double *Data2,
                                 double x, double y, double z);

// Frees the evaluator's bins and forgets the source arrays. Returns 0.
[[nodiscard]] int molv3_src_eval_free();

// The evaluator's data (all null and otb null when it is not set up): the
// source coordinates, metrics (null without metric mode) and spacings, and
// its bins (the evaluator keeps them). The two further outputs are always
// null.
void molv3_src_eval_get_data(double **Source_Coordinates, DFTR3_Met **Source_Metric, double **Unused1,
                             double **Unused2, double **Source_Spacing, OTB_Struct **otb);

// The sources' grown spacing and metric at (x, y, z): each source j of the
// bins around the point gives tj = sj + (R - 1) max(dj - X sj, 0) with weight
// 1 / max(dj, sj eps^0.8)^2; *Spacing gets their weighted mean (0 when no
// bin holds a source) and, in metric mode, Metric (6) the grown metric
// (unchanged when none). Returns 0 or the error of the metric growth.
[[nodiscard]] int molv3_otb_eval(INT_ Metric_Flag, INT_ Number_of_Sources, double *Spacing, double *Metric,
                                 double R, double X, double x, double y, double z,
                                 const double *Source_Coordinates, const DFTR3_Met *Source_Metric,
                                 const double *Source_Spacing, OTB_Struct *otb);

// ---------------------------------------------------------------------------
// Source check
// ---------------------------------------------------------------------------

// Deletes the sources that lie too close to a reference node: with the
// sources themselves as reference (xref == xsrc) the lower-numbered of two
// sources closer than f max(si, sj) (metric: Riemannian length below f), else
// every source outside the box of the nref reference nodes or closer than
// f max(su, si) to a reference node u. Bins of about nnpbchk nodes (size
// factor bdfmchk). Survivors keep their order, spacing (sign too), metric
// (given the isotropic 1/s^2 when its first entry is 0, metric space only)
// and coordinates; those with a negative spacing move behind the others.
// *nsrc (in/out) the count, *nsrc_pos (out) the number with a positive
// spacing. Arrays 1-based; metsrc null without metric space. Returns 0,
// 100123 (reported; nothing changed) or the error of the bins.
[[nodiscard]] int molv3_srcchk(INT_ mmsg, INT_ mmet, INT_ nref, INT_ nnpbchk, INT_ *nsrc, INT_ *nsrc_pos,
                               double *dfref, double *xref, double bdfmchk, double f, double *dfsrc,
                               double *metsrc, double *xsrc);

// ---------------------------------------------------------------------------
// Transparent faces into sources
// ---------------------------------------------------------------------------

// Re-codes the transparent faces (BC 3, 5, 6) by mtransp (1: 3 to 5; 2: 3 to
// 6; 3: 3, 6 to 5; 4: 3, 5 to 6; 5: 5, 6 to 3; -1: 5 to 3; -2: 6 to 3; -3:
// 5, 6 to 3). With mtransp 0, 5 or negative the faces of code 3 then move
// behind the other faces (face arrays in step: ibcibf, idibf, ierribf,
// inibf, iqibf, irfibf; each but ibcibf and inibf may be null) and the
// boundary nodes only they use behind the other boundary nodes (node arrays
// in step, each may be null: del, ds, df, met 6, x 3). With msource set and
// mtransp not 5 those nodes are appended to the sources (*dfsrc, *metsrc in
// metric space, *xsrc grown; *nsrc raised) and stay in the grid until
// molv3_tbf2src2; otherwise *nbface and *nbnode are cut so that they leave
// it. Returns 0, 100107 or 100108 (reported; then nothing changed).
[[nodiscard]] int molv3_tbf2src1(INT_ mmsg, INT_ mmet, INT_ msource, INT_ mtransp, INT_ *nbface, INT_ *nbnode,
                                 INT_ *nsrc, INT_ *ibcibf, INT_ *idibf, INT_ *ierribf, INT_ *inibf,
                                 INT_ *iqibf, INT_ *irfibf, double *del, double *ds, double *df, double *met,
                                 double *x, double **dfsrc, double **metsrc, double **xsrc);

// Second step of the conversion (msource set, mtransp <= 0): drops the faces
// from the first face of code 3 on, cuts *nbnode to the largest node the
// other faces use, and copies the spacing (and metric, mmet set) of each
// dropped node into its source, the last sources in the same order.
void molv3_tbf2src2(INT_ mmsg, INT_ mmet, INT_ msource, INT_ mtransp, INT_ *nbface, INT_ *nbnode, INT_ nsrc,
                    const INT_ *ibcibf, const INT_ *inibf, const double *df, const double *met, double *dfsrc,
                    double *metsrc);

// ---------------------------------------------------------------------------
// Length-scale-ratio sources
// ---------------------------------------------------------------------------

// Adds nested boxes of nodes between the inner bodies and the outer boundary
// (at most nlsrgen passes) when the spacing near the inner bodies is small
// against the outer boundary's extent. Faces are grouped through ibfibf
// (codes -2, 2, 4 left out); ibfgrp (nbface + 1) and ingrp (nbnode + 1) are
// work. New nodes (coordinates candd3, spacing candd[0], metric entries
// cleared) are appended to the work record's extra-node set from entry
// work->ncarried + 1 on, which grows; *nnew (out) their number. Returns 0,
// -1 (a single group: nothing to improve, *nnew 0) or the growth error of
// the work record. lsrlimit 0 does nothing.
[[nodiscard]] int molv3_lsrgen(INT_ mmsg, INT_ nbface, INT_ *nnew, INT_ nlsrgen, INT_ nbnode,
                               const INT_ *ibcibf, INT_ *ibfgrp, INT_ *ingrp, double cdfr, double lsrcdf,
                               double lsrlimit, double lsrszmin, const INT_ *ibfibf, const INT_ *inibf,
                               const double *x, const double *df, MOLV3_Work_Struct *work);

// ---------------------------------------------------------------------------
// Transfers to the grid's nodes
// ---------------------------------------------------------------------------

// For each listed item i (1 to n) with inode[i] > 0: df[inode[i]] =
// dflist[i].
void molv3_dfsrc(INT_ n, const INT_ *inode, double *df, const double *dflist);

// Metric space only (mmet set, n > 0): mode 1 copies each listed item's
// metric (metlist, 6 per item) to its node; mode 0 gives the node the metric
// 1/s^2 on the diagonal (s its spacing; zeros when s <= 0).
void molv3_trsrc(INT_ mode, INT_ mmet, INT_ n, const INT_ *inode, const double *df, double *met,
                 const double *metlist);

// With mmetsrcb set: appends sources at the boundary-layer faces from their
// anisotropic transformations (ds the layer's spacing per node, may be
// null), sets msource 2 and mmet 2 in param, and sets the evaluator up again
// over the grown arrays when one was set up. *dfsrc, *xsrc, *metsrc may be
// reallocated. Returns 0, 100114 (reported) or the error of a step.
[[nodiscard]] int molv3_trsrcb(INT_ mmsg, INT_ nbface, INT_ nnode, INT_ *nsrc, INT_ *ibcibf, INT_ *iqibf,
                               INT_ *irfibf, INT_ *inibf, double *ds, double *x, double **dfsrc,
                               double **xsrc, double **metsrc, UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Spacing field at the grid's nodes
// ---------------------------------------------------------------------------

// Evaluates the active spacing field at nodes 1..nnode (mode 0 does
// nothing), walking breadth first through the node-to-element lists
// (ru3_ielin: node i's elements ielin[ielin_index[i]] ..
// ielin[ielin_index[i + 1] - 1]) up to level_limit levels from each start,
// each search starting from a neighbour's element. Each node is evaluated
// once. ielem_srch (out, nnode + 1) the element each search ended in;
// ifront (work, nnode + 1). df (in/out), met (6, may be null) and log-metric
// lmet (9 per node, may be null) receive the field's values. Returns 0, 126
// (a node outside the field; nothing printed) or the field's error.
[[nodiscard]] int molv3_dftr3_eval_n(INT_ mode, INT_ level_limit, INT_ nnode, INT_ *ielem_srch,
                                     const INT_ *ielin, const INT_ *ielin_index, INT_ *ifront,
                                     const INT_ *iniel, const double *x, double *df, double *met,
                                     double *lmet);

#endif
