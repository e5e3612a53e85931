// Curvature and feature-edge geometry of the discrete (triangulated) input
// surface of the geometry database, all surface definitions at once.
//
// Node data: per node a surface code (the id of its faces, -2 where two ids
// meet, -3 where three or more do, -4 where transparent and other faces
// meet; 0 for a node on no face), a class from the weighted analysis of its
// face normals (1 smooth, 2 feature edge, 3 corner), a primary direction
// (the normal estimate) and two further directions e1, e2 (for a crease
// node e2 runs along the crease), and the larger and smaller principal
// curvatures c0, c4.
//
// Edge data: every mesh edge with the two inner control points of a cubic
// Bezier curve between its nodes; creases follow the crease direction,
// smooth edges the node normals. From these, per-segment curves of node
// polylines and per-face cubic Bezier triangles.
//
// Module state: every array is built on the first request that needs it and
// kept, even when the discrete input changes, until the clean-ups
// (dcurv_discrete_curv_cleanup for the node data, and
// dcurv_discrete_edge_geom_cleanup for the edge data); whoever replaces the
// discrete input calls both. Arrays handed out are borrowed unless a call
// says otherwise. All arrays are 1-based (entry 0 unused); a per-face or
// per-node triple of entry i is at 3i, 3i + 1, 3i + 2.
//
// Status: 0 or an error number reported once through ug_error_message (the
// arrays built so far stay); errors of the services are passed on.
#ifndef DCURV_H
#define DCURV_H

#include "ug.h"

// Per-node curvature record of one definition: a view of 8 doubles, the
// layout the geometry database takes (dgeom_def_set_curv).
struct DCURV_Curv_Struct {
  double c0;    // larger principal curvature
  double e1[3]; // second direction of the normal analysis
  double c4;    // smaller principal curvature
  double e2[3]; // third direction
};
static_assert(sizeof(DCURV_Curv_Struct) == 8 * sizeof(double));

// Per-face cubic Bezier triangle over the local nodes P1, P2, P3: a view of
// 30 doubles, the layout the geometry database takes (dgeom_def_set_geom).
struct DCURV_Geom_Struct {
  double b300[3], b030[3], b003[3]; // the corners P1, P2, P3
  double b210[3], b120[3];          // edge P1-P2: next to P1, next to P2
  double b021[3], b012[3];          // edge P2-P3: next to P2, next to P3
  double b102[3], b201[3];          // edge P3-P1: next to P3, next to P1
  double b111[3];                   // centre
};
static_assert(sizeof(DCURV_Geom_Struct) == 30 * sizeof(double));

// ---------------------------------------------------------------------------
// Node data
// ---------------------------------------------------------------------------

// Node-to-face lists: the faces of node i are ibfin[libfin[i] .. libfin[i+1]-1].
[[nodiscard]] int dcurv_get_ibfin(INT_ **ibfin, INT_ **libfin);
// Node surface codes.
[[nodiscard]] int dcurv_get_mbn(INT_ **mbn);
// Unit face normals.
[[nodiscard]] int dcurv_get_bfv(double **bfv);
// Interior angle (radians) at face positions 0, 1, 2 and the squared length
// of the edge opposite each position.
[[nodiscard]] int dcurv_get_angle_lsedge(double **angle, double **lsedge);
// Fills those two per-face arrays (lsedge may be null). Returns 0.
[[nodiscard]] int dcurv_eval_tri_angle_lsedge(INT_ nbface, const INT_ *inibf, const double *x, double *angle,
                                              double *lsedge);

// Weighted analysis of m unit normals (normals[3i..3i+2], weights[i],
// i = 0..m-1, 0-based): singular value decomposition of the rows
// sqrt(w_i) n_i. r receives three unit vectors (r1, r2, r3, 9 doubles) and
// s the singular values s1 >= s2 >= s3; r1 is turned towards sum w_i n_i.
// 0, 103010, 103011, 103012.
[[nodiscard]] int dcurv_eigen_analysis(const double *normals, const double *weights, INT_ m, double *r,
                                       double *s);
// Class 1, 2 or 3 of a node from its face normals, face angles (weights),
// r1 and s of the analysis, and the edge and corner angles in degrees.
[[nodiscard]] int dcurv_eigen_classify(const double *normals, const double *weights, INT_ m, const double *r1,
                                       const double *s, double edge_angle, double corner_angle);

// Class, primary direction, e1 and e2 of every node (always rebuilt).
[[nodiscard]] int dcurv_set_node_info();
// Primary directions and e2 (either out-pointer may be null), built if absent.
[[nodiscard]] int dcurv_get_node_info(double **primary_d, double **e2);
// A new copy of the classes (nnode + 1 ints) that the caller frees with
// ug_free. 0, 103017 or an error of the build.
[[nodiscard]] int dcurv_get_primary_k(INT_ **primary_k);

// Principal curvatures from the mixed-area cotangent formulas (c0 -1, c4 0
// marks a node where they are not real). 0 or 103020.
[[nodiscard]] int dcurv_eval_prin_curv(INT_ nnode, INT_ nbface, const INT_ *inibf, const INT_ *ibfin,
                                       const INT_ *libfin, const double *angle, const double *lsedge,
                                       const double *x, double *c0, double *c4);
// Feature-edge and corner nodes take the largest |c0| of their smoother
// neighbours (c4 0); classes (copy, modified) follow the surface codes.
// Returns 0.
[[nodiscard]] int dcurv_reset_singular_curv(INT_ nnode, const INT_ *inibf, const INT_ *ibfin,
                                            const INT_ *libfin, const INT_ *mbn, INT_ *primary_k, double *c0,
                                            double *c4);
// The curvature entry: c0, c4, e1, e2 of every node (any out-pointer may be
// null), built on first request.
[[nodiscard]] int dcurv_get_discrete_data_curv(double **c0, double **c4, double **e1, double **e2);
// One DCURV_Curv_Struct per node of definition idef's own surface (8 doubles
// each, entry 0 unused), allocated with ug_malloc for the caller, who hands
// it to dgeom_def_set_curv. 0, 103019, 103020 or an error of the queries.
[[nodiscard]] int dcurv_extract_surf_curv_def(INT_ idef, double **curv);
// Frees every node array; the next request rebuilds from the current input.
void dcurv_discrete_curv_cleanup();

// ---------------------------------------------------------------------------
// Edge data
// ---------------------------------------------------------------------------

// Edge count, edge nodes (2 per edge), the edge opposite each position of
// every face (3 per face; 0 for an unlisted border side) and the inner
// control points (6 per edge: CP1 next to the first node, CP2 next to the
// second), built on the first call.
[[nodiscard]] int dcurv_get_discrete_edge_geom(INT_ *nedge, INT_ **inibe, INT_ **ibeibf,
                                               double **edge_points);
// Curve of every segment i (node i to node i + 1, i = 1..n-1) of a polyline
// of whole-surface nodes: 6 doubles at geom[6i] (caller's array of 6n): the
// point next to node i, then the point next to node i + 1. Segments on no
// listed edge get the straight thirds, segments with a node outside the
// surface zeros.
[[nodiscard]] int dcurv_extract_boundary_geom(INT_ n, const INT_ *nodes, double *geom);
// One DCURV_Geom_Struct per face of definition idef's own surface (30
// doubles each, entry 0 unused), allocated with ug_malloc for the caller,
// who hands it to dgeom_def_set_geom. 0, 3005, 103023, 103034 or an error
// of the queries; an unmatched edge (3004) is reported and its points stay
// the straight thirds.
[[nodiscard]] int dcurv_extract_face_geom_def(INT_ idef, double **geom);
// 10 p(g1) + p(g2), p(g) the first local position (1..3) whose coordinates
// equal those of whole-surface node g exactly; 12, 13, 21, 23, 31, 32, else
// 3004 (reported).
[[nodiscard]] int find_matching_code(INT_ g1, INT_ g2, INT_ l1, INT_ l2, INT_ l3, const double *x,
                                     const double *x_local);
// Frees the edge arrays.
void dcurv_discrete_edge_geom_cleanup();

#endif
