// Automatic background spacing of the surface mesher: the services that
// build a spacing field on the surface grid of the whole geometry (the
// glue-only composite in definition slot 0) from surface curvature and from
// the proximity of other components, and that refine and smooth it.
//
// The background surface. All routines work on one tria grid: tria nodes (3
// per tria), a grid boundary-condition flag and a surface (definition) id
// per tria, node xyz, and per node a spacing df. Arrays are 1-based with
// entry 0 allocated and unused, taken through the counted memory of ug.h.
//
// Line edges are node pairs: first every tria side that is open or borders a
// tria of another surface id, then the inner lines of the geometry (lines
// with the same surface on both sides), flagged separately. Node marks:
// the surface id of the node's first tria (positive) for a node inside a
// surface, -2 on a line edge, -3 on a line edge where three or more
// surfaces meet. Node components: the proximity component of the node's
// trias when they all agree, 0 otherwise.
//
// Status: 0 or an error number reported once (103xxx for allocation
// failures) and returned up unchanged.
#ifndef MOLV4_AUTO_H
#define MOLV4_AUTO_H

#include "molv4_geom.h" // egen_auto_cerw2df
#include "ug.h"

struct UG_Param_Struct;

// ---------------------------------------------------------------------------
// Background split
// ---------------------------------------------------------------------------

// u,v of the point (x, y, z) by the barycentric weights of its projection on
// the given face (3 nodes per face in inibf; xyz and uv of those nodes),
// extended linearly outside the face; a face of no area gives its first
// node's u,v.
void molv4_eval_bg_uv_at_xyz(double x, double y, double z, INT_ face, const INT_ *inibf, double *u, double *v,
                             const double *xyz, const double *uv);

// ---------------------------------------------------------------------------
// Spacing refinement and smoothing
// ---------------------------------------------------------------------------

// Limits spacing growth to cdfr: up to 10 sweeps over the line edges that
// lower line nodes (mark -2) to the smaller end spacing plus (cdfr - 1)
// times the edge length, then up to 20 sweeps over the tria sides that do
// the same for nodes inside surfaces (mark > 0). Returns the number of tria
// sweeps used, 21 when all 20 lowered something.
INT_ molv4_auto_smooth_df(INT_ ntria, const INT_ *inibf, INT_ nline, const INT_ *inil, const double *x,
                          double *df, double cdfr, const INT_ *mark);
// One tria sweep with a fixed ratio of 2 on the sides that touch a line
// node, whatever the node marks. 2 when a spacing was lowered, else 1.
INT_ molv4_auto_smooth_df_extra(INT_ ntria, const INT_ *inibf, const double *x, double *df, const INT_ *mark);
// The ratio-2 rule for one node pair. 1 when a spacing was lowered, else 0.
INT_ molv4_auto_smooth_df_general(INT_ i, INT_ k, const double *x, double *df);

// Edges of a tria grid, each once in the direction of its first tria, and
// the tria-to-edge map (entry k of a tria: the edge opposite node k). Both
// arrays are allocated here for the caller (null on failure). 0, 3009, the
// neighbour build's error, 103008, 103027.
int molv4_auto_get_edges(INT_ ntria, INT_ nnode, const INT_ *ibcibf, INT_ *inibf, INT_ *nedge, INT_ **iniedge,
                         INT_ **ibfiedge, const double *x);

// Splits once every grid edge whose two ends have a component above 0 and
// that is longer than twice the larger end spacing; the trias are split
// into two, three or four. Every array may be replaced by a grown one and
// the counts change; the line edges are rebuilt from the grid edges that
// lie on lines (inner-line flags may be null). Nothing to split leaves
// everything as it was. On an error the arrays grown so far are handed back
// and the counts stay. 0, 3009, 103028 to 103032, 103008, 103027, 100203 or
// a neighbour-build error.
int molv4_auto_refine_bg_surf(INT_ *ntria, INT_ *nnode, INT_ *nline, INT_ **icmp, INT_ **ibcibf,
                              INT_ **idefibf, INT_ **inibf, double **x, double **df, INT_ **jbfibf,
                              INT_ **inil, INT_ **idil, INT_ **mark, INT_ **inner);

// ---------------------------------------------------------------------------
// Background-surface building blocks
// ---------------------------------------------------------------------------

// Line edges (allocated here, the caller's) with the number of inner lines
// appended last, and the node marks (caller's array, nnode + 1). 0, 3000
// (no message), 3010, 103002, 103003, 103035, 103038, or an error of the
// lists, the neighbour build, the inner-line query or the bins.
int molv4_auto_get_inibe(INT_ nnode, INT_ ntria, const INT_ *ibcibf, const INT_ *idefibf, INT_ *inibf,
                         INT_ *ninner, INT_ *nline, INT_ **inil, INT_ *mark, const double *x,
                         const double *df, INT_ cpu_timer);
// Node marks from the node-to-tria lists (index: nnode + 2 entries) and the
// line edges; ibcibf may be null.
void molv4_auto_mbn(INT_ nnode, INT_ nline, const INT_ *inil, const INT_ *ibfin, const INT_ *ibfin_index,
                    const INT_ *idefibf, const INT_ *ibcibf, INT_ *mark);
// Node components (all 0 with fewer than two components).
void molv4_auto_get_n2p(INT_ ntria, INT_ nnode, const INT_ *idefibf, const INT_ *inibf, INT_ *icmp);
// Facing node of every node (-1 none): the nearest node of another
// component that lies on the outward side of the node's normal and faces
// it. 0, 103001 (no result), or an error of the bins.
int molv4_auto_otb_get_minlen_n2n(INT_ nnode, const double *df, const double *x, INT_ ncmp, INT_ cpu_timer,
                                  const double *normal, const INT_ *icmp, INT_ *facing);
// Nodes where two components meet take the smallest spacing of the
// component nodes of their trias. 0 or 103000 (spacing unchanged).
int molv4_auto_reset_boundary_df(INT_ ntria, INT_ nnode, const INT_ *inibf, const INT_ *idefibf, double *df);

// ---------------------------------------------------------------------------
// Curvature spacing
// ---------------------------------------------------------------------------

// Grid BC flag per node (-9999 none) from the active definitions. 0 or the
// BC query's error.
int molv4_auto_get_bc_nm(INT_ ntria, INT_ nnode, const INT_ *idefibf, const INT_ *inibf, INT_ *ibcin);
// Largest edge refinement weight of the definitions whose trias use a node.
void molv4_auto_get_nodal_erw(INT_ ntria, INT_ nnode, const INT_ *idefibf, const INT_ *inibf, double *erw);
// Sharpness per node: the smallest cosine between the normals of two trias
// of different surfaces that meet at a line edge through it (1 none, -1 at
// an open edge). 0, 103007 or the neighbour build's error.
int molv4_auto_get_cerw(INT_ nnode, INT_ ntria, const INT_ *ibcibf, const INT_ *idefibf, INT_ *inibf,
                        const double *x, double *cerw, const INT_ *mark);
// *flag 1 when some database edge has a scale factor below 1. 0 or the
// scale-factor query's error.
int esf_specified(INT_ *flag);

#endif
