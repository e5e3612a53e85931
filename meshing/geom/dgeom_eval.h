// Evaluation on the geometry database: the data derived from a definition's
// surface (work data, node spacing, bins, uv maps by four corners or by a
// best-fit plane), the CAD evaluator slots with their wrappers, x,y,z at
// u,v and u,v at a point on every kind of definition, the gluing of
// composites, the replacement of a face by the matching face of another
// zone, and the uv modification of CAD faces.
//
// Lookup and array conventions are those of dgeom.h. Status: 0 or an error
// number already reported once (18xx input and evaluation, 1018xx
// allocation, 2018xx projection faults found in marking mode); -1 where a
// routine says so (no message).
//
// CAD slots. Eight process-wide function pointers, empty at start, filled by
// the dgeom_register_ calls (null empties a slot). A CAD face is named by the
// id of its CAD definition, an edge by its edge number. Face parameters are
// normalised to [0, 1] over the face's own range; edge parameters are the
// kernel's own. Every CAD slot gets the record's ext_cad_data unchanged.
#ifndef DGEOM_EVAL_H
#define DGEOM_EVAL_H

#include "dgeom.h"

// ---------------------------------------------------------------------------
// CAD evaluator slots
// ---------------------------------------------------------------------------

// Principal curvatures at (u, v), clamped by the evaluator into
// [margin, 1 - margin]: directions (x, y, z) of the first and second, then
// the first and second curvature. Negative status: no curvature there.
typedef int (*DGEOM_CAD_Eval_Curv_At_UV)(INT_ iface, void *cad_data, double u, double v, double margin,
                                         double *d1x, double *d1y, double *d1z, double *d2x, double *d2y,
                                         double *d2z, double *k1, double *k2);
// Arc length of an edge between parameters t1 and t2.
typedef int (*DGEOM_CAD_Eval_Edge_Arclen)(INT_ iedge, void *cad_data, double t1, double t2, double *arclen);
// u, v on a face (uv[0], uv[1]) of an edge point at t; sense 1, 0 or -1.
typedef int (*DGEOM_CAD_Eval_UV_At_T)(INT_ iface, INT_ iedge, INT_ sense, void *cad_data, double t,
                                      double *uv);
// u, v of the face point nearest (x, y, z); guess 1: *u, *v are a start.
typedef int (*DGEOM_CAD_Eval_UV_At_XYZ)(INT_ iface, INT_ guess, void *cad_data, double x, double y, double z,
                                        double *u, double *v);
// Bounds: the normalised range (1, 0, 1, 0), then the face's own range, each
// as umax, umin, vmax, vmin.
typedef int (*DGEOM_CAD_Eval_UV_Bounds)(INT_ iface, void *cad_data, double *umax, double *umin, double *vmax,
                                        double *vmin, double *umax_f, double *umin_f, double *vmax_f,
                                        double *vmin_f);
// Point of an edge at t.
typedef int (*DGEOM_CAD_Eval_XYZ_At_T)(INT_ iedge, void *cad_data, double t, double *x, double *y, double *z);
// Point of a face at (u, v).
typedef int (*DGEOM_CAD_Eval_XYZ_At_UV)(INT_ iface, void *cad_data, double u, double v, double *x, double *y,
                                        double *z);
// Point of a detected edge line at t (no CAD data).
typedef int (*DGEOM_Discrete_Eval_XYZ_At_T)(INT_ iline, double t, double *x, double *y, double *z);

void dgeom_register_cad_eval_curv_at_uv(DGEOM_CAD_Eval_Curv_At_UV f);
void dgeom_register_cad_eval_edge_arclen(DGEOM_CAD_Eval_Edge_Arclen f);
void dgeom_register_cad_eval_uv_at_t(DGEOM_CAD_Eval_UV_At_T f);
void dgeom_register_cad_eval_uv_at_xyz(DGEOM_CAD_Eval_UV_At_XYZ f);
void dgeom_register_cad_eval_uv_bounds(DGEOM_CAD_Eval_UV_Bounds f);
void dgeom_register_cad_eval_xyz_at_t(DGEOM_CAD_Eval_XYZ_At_T f);
void dgeom_register_cad_eval_xyz_at_uv(DGEOM_CAD_Eval_XYZ_At_UV f);
void dgeom_register_discrete_eval_xyz_at_t(DGEOM_Discrete_Eval_XYZ_At_T f);

// Wrappers: the slot's arguments less the CAD data. Empty slot / failing
// slot: 1817 / the slot's own status (curvature), 1854 / 1855 (arc length),
// 1810 / 1811 (u,v at t), 1833 / 1838 (u,v at a point), 1843 / 1844
// (bounds), 1856 / 1857 (point on edge), 1834 / 1839 (point on face),
// 1852 / 1853 (detected edge line).
[[nodiscard]] int dgeom_cad_eval_curv_at_uv(INT_ iface, double u, double v, double margin, double *d1x,
                                            double *d1y, double *d1z, double *d2x, double *d2y, double *d2z,
                                            double *k1, double *k2);
[[nodiscard]] int dgeom_cad_eval_edge_arclen(INT_ iedge, double t1, double t2, double *arclen);
[[nodiscard]] int dgeom_cad_eval_uv_at_t(INT_ iface, INT_ iedge, INT_ sense, double t, double *uv);
// Starts the slot from the u,v interpolated on the face's own triangulation
// and keeps that start when the slot lands farther than 1 % of the local
// length from the point.
[[nodiscard]] int dgeom_cad_eval_uv_at_xyz(INT_ iface, double x, double y, double z, double *u, double *v);
[[nodiscard]] int dgeom_cad_eval_uv_bounds(INT_ iface, double *umax, double *umin, double *vmax, double *vmin,
                                           double *umax_f, double *umin_f, double *vmax_f, double *vmin_f);
[[nodiscard]] int dgeom_cad_eval_xyz_at_t(INT_ iedge, double t, double *x, double *y, double *z);
[[nodiscard]] int dgeom_cad_eval_xyz_at_uv(INT_ iface, double u, double v, double *x, double *y, double *z);
[[nodiscard]] int dgeom_discrete_eval_xyz_at_t(INT_ iline, double t, double *x, double *y, double *z);

// ---------------------------------------------------------------------------
// Evaluation on definitions
// ---------------------------------------------------------------------------

// x, y, z at (u, v): CAD faces through the slot; discrete and composite
// definitions by the face that holds (u, v) (1803 when none does), a CAD
// member of a composite at its own u,v through the slot, otherwise linear or
// cubic Bezier interpolation. Glue-only: 1824.
[[nodiscard]] int dgeom_eval_xyz_at_uv(INT_ idef, double u, double v, double *x, double *y, double *z);
// The same for nodes 1..n (uv: 2 per node, xyz out: 3 per node, 1-based),
// each search starting at the previous node's face. 1815 for a u,v on no
// face, 1825 on a glue-only composite.
[[nodiscard]] int dgeom_eval_xyz_at_uv_n(INT_ idef, INT_ *index, INT_ n, const double *uv, double *xyz);
// Face holding (u, v), searched from *ibf (out of range: face 1): its
// member's id and member-local face (the definition itself and the face for
// types 1, 2) and the weights of its three nodes. 1803 when not found.
[[nodiscard]] int dgeom_eval_ibf_at_uv(INT_ idef, double u, double v, INT_ *ibf, INT_ *idef_member, INT_ *jbf,
                                       double *w1, double *w2, double *w3);
// Curvature as the curvature slot gives it (CAD faces and CAD members of
// composites), or from the curvature records (others). 1845, 1846.
[[nodiscard]] int dgeom_eval_curv_at_uv(INT_ idef, double u, double v, double margin, double *d1x,
                                        double *d1y, double *d1z, double *d2x, double *d2y, double *d2z,
                                        double *k1, double *k2);
// Curvatures interpolated from the per-node curvature records; both
// directions (1, 0, 0). 1803, 1859 (no curvature records).
[[nodiscard]] int dgeom_discrete_eval_curv_at_uv(INT_ idef, double u, double v, double *d1x, double *d1y,
                                                 double *d1z, double *d2x, double *d2y, double *d2z,
                                                 double *k1, double *k2);
// Bounds (1, 0, 1, 0 twice; CAD faces through the bounds slot).
[[nodiscard]] int dgeom_eval_uv_bounds(INT_ idef, double *umax, double *umin, double *vmax, double *vmin,
                                       double *umax_f, double *umin_f, double *vmax_f, double *vmin_f);
// Point at t: kind 1 a CAD edge, any other kind a detected edge line.
[[nodiscard]] int dgeom_eval_xyz_at_t(INT_ kind, INT_ id, double t, double *x, double *y, double *z);

// ---------------------------------------------------------------------------
// u, v at a point and face replacement
// ---------------------------------------------------------------------------

// u, v at (x, y, z): plane-mapped discrete and composite definitions by the
// plane (*ibf 0, *length 0); others by interpolation on the face found
// through the nearest node (face, local node spacing). 1808, 1809, 1822.
[[nodiscard]] int dgeom_intp_uv_at_xyz(INT_ idef, INT_ *ibf, INT_ *index, double *length, double *u,
                                       double *v, double x, double y, double z);
// u, v by the definition's plane projection (zeros without one).
[[nodiscard]] int dgeom_proj_eval_uv_at_xyz(INT_ idef, double *u, double *v, double x, double y, double z);
// The same for nodes 1..n (xyz 3 per node in, uv 2 per node out).
[[nodiscard]] int dgeom_proj_eval_uv_at_xyz_n(INT_ idef, INT_ n, const double *xyz, double *uv);
// The definition at def_index takes over the surface of the matching face of
// another zone's record (other, with its definition at other_index):
// reversed faces, its own boundary nodes, the other's interior nodes. On any
// failure the definition keeps its previous surface. 1858, 101806, 103205.
[[nodiscard]] int dgeom_replace_face(INT_ message_flag, DGEOM_Def_Struct *def, const DGEOM_Def_Struct *other);

// ---------------------------------------------------------------------------
// Derived data and uv maps
// ---------------------------------------------------------------------------

// Work data: boundary edges found from the faces (nbedge_work, end nodes
// inibe_work, face ibfibe), face neighbours ibfibf, faces around each node
// (ibfin, ibfin_index). Built on first request; owned by the record.
[[nodiscard]] int dgeom_def_get_work(INT_ idef, INT_ *index, INT_ *nbedge_work, INT_ **ibfibe, INT_ **ibfibf,
                                     INT_ **ibfin, INT_ **inibe_work, INT_ **ibfin_index);
// The fields as they are, without building.
[[nodiscard]] int dgeom_def_get_work_i(INT_ idef, INT_ *index, INT_ *nbedge_work, INT_ **ibfibe,
                                       INT_ **ibfibf, INT_ **ibfin, INT_ **inibe_work, INT_ **ibfin_index);
[[nodiscard]] int dgeom_def_get_inibe_work(INT_ idef, INT_ *index, INT_ *nbedge_work, INT_ **inibe_work);
// Stores work data (the record takes the arrays; different old ones freed).
[[nodiscard]] int dgeom_def_set_work_struct(INT_ idef, INT_ *index, INT_ nbedge_work, INT_ *ibfibe,
                                            INT_ *ibfibf, INT_ *ibfin, INT_ *inibe_work, INT_ *ibfin_index);
// Builds and stores the work data. 0, 101804 or the builder's error.
[[nodiscard]] int dgeom_set_work(INT_ idef, INT_ *index);
// Node spacing from adjacent edge lengths, built on first request.
[[nodiscard]] int dgeom_def_get_dx(INT_ idef, INT_ *index, double **dx);
[[nodiscard]] int dgeom_def_set_dx(INT_ idef, INT_ *index);
// Oct-tree bins over the nodes, built on first request.
[[nodiscard]] int dgeom_def_get_otb(INT_ idef, INT_ *index, OTB_Struct **otb);
[[nodiscard]] int dgeom_def_set_otb(INT_ idef, INT_ *index);
[[nodiscard]] int dgeom_def_set_otb_struct(INT_ idef, INT_ *index, OTB_Struct *otb);
// Boundary-generation set from the surface's own boundary. 0, 101815.
[[nodiscard]] int dgeom_def_copy_bnd(INT_ idef, INT_ *index);
// Rectangular corner map of a discrete or composite definition (-1 without
// a message for other types or when four corners are not found).
[[nodiscard]] int dgeom_def_set_rect_uv(INT_ idef, INT_ *index, double angle);
// The four corners (zeros without a corner map); -1 when all are 0.
[[nodiscard]] int dgeom_def_get_uv_corners(INT_ idef, INT_ *index, INT_ *c1, INT_ *c2, INT_ *c3, INT_ *c4);
// Plane projection of a discrete or composite definition: its u,v become the
// projected x,y,z. 1814 for other types, or the builder's error.
[[nodiscard]] int dgeom_def_set_proj_uv(INT_ idef, INT_ *index, double quality_angle);
// The twelve plane values (normal, u axis, v axis, origin; zeros without a
// plane map); -1 when an axis or the normal is all zero.
[[nodiscard]] int dgeom_def_get_proj_uv(INT_ idef, INT_ *index, double *proj_uv);

// Per-node spacing of a tria surface (new array of n + 1 doubles in *dx,
// the caller's). 0 or 101829.
[[nodiscard]] int dgeom_get_face_spacing(INT_ nnode, INT_ nbface, const INT_ *inibf, const double *x,
                                         double **dx);
// Best-fit plane of a tria surface: proj_uv out (normal, e1, e2, origin), u
// (2 per node, may be null) the projected nodes. Checks with a quality
// angle (degrees, 0 off) and an area tolerance (0 off); mark (per face, may
// be null) switches to marking. 0, 1818, 1826, 1827, 201801 - 201803.
[[nodiscard]] int dgeom_set_proj_uv(INT_ nbface, INT_ nnode, const INT_ *inibf, INT_ *mark,
                                    double quality_angle, double area_tol, double *proj_uv, double *u,
                                    const double *x);
// Four convex corners of turning angle at least `angle` degrees along the
// boundary loop from the end of edge 1, in loop order. 0, -1, 101811.
[[nodiscard]] int dgeom_find_uv_corners(INT_ nbedge, INT_ nnode, double angle, const INT_ *ibfibe,
                                        const INT_ *inibe, const INT_ *inibf, const double *x, INT_ *corners);

// ---------------------------------------------------------------------------
// Gluing of composites
// ---------------------------------------------------------------------------

// Fills composite idefc (type 3: members of status 0; type 4: members of
// status 2) from its members of the given zone (negative: every zone) and
// glues their shared nodes. On failure the composite is left empty.
// 1802, 101806, 101827 or an error of the bins or the surface check.
[[nodiscard]] int dgeom_add_and_glue_comp(INT_ glue_transparent, INT_ idefc, INT_ check_mode,
                                          INT_ message_flag, INT_ *nfree, INT_ zone);
// Glues the nodes of a filled composite along its boundary edges; *nfree:
// free boundary edges of non-transparent faces. Types 1, 2: nothing.
[[nodiscard]] int dgeom_glue_comp(INT_ idefc, INT_ glue_transparent, INT_ check_mode, INT_ message_flag,
                                  INT_ *nfree);

// ---------------------------------------------------------------------------
// uv modification of CAD faces
// ---------------------------------------------------------------------------

// u,v range (umax, umin, vmax, vmin) of a CAD face; other types: nothing.
[[nodiscard]] int dgeom_def_set_uvmm(INT_ idef, INT_ *index, double umax, double umin, double vmax,
                                     double vmin);
[[nodiscard]] int dgeom_def_get_uvmm(INT_ idef, INT_ *index, double *umax, double *umin, double *vmax,
                                     double *vmin);
// Direction (0 none, 1 u by v, 2 v by u), coefficients c[3], scale of v.
[[nodiscard]] int dgeom_def_set_uvmod(INT_ idef, INT_ *index, INT_ dir, double c0, double c1, double c2,
                                      double scale);
[[nodiscard]] int dgeom_def_get_uvmod(INT_ idef, INT_ *index, INT_ *dir, double *c0, double *c1, double *c2,
                                      double *scale);
// Measures the face through the point-on-face slot and stores its
// modification (ratio limit, relative and absolute singular-edge tolerance).
[[nodiscard]] int dgeom_cad_setup_uvmod(INT_ idef, double ratio_limit, double rtol, double stol);
// After dgeom_cad_setup_uvmod: a face whose lines of one direction close to
// a point at one end only (a cone's apex, a sphere cap's pole) is mapped as
// a sector about that point instead (sector angle stored with the face; 0
// for every other face). 0 or a lookup error.
[[nodiscard]] int dgeom_cad_setup_uvmod_sector(INT_ idef, INT_ *index);
// The sector angle of a face (0: none).
[[nodiscard]] int dgeom_def_get_uvmod_sector(INT_ idef, INT_ *index, double *angle);
// u,v (2 per node, 1-based, in place) to the modified plane and back.
[[nodiscard]] int dgeom_cad_uv_to_uvm(INT_ idef, INT_ *index, INT_ n, double *uv);
[[nodiscard]] int dgeom_cad_uvm_to_uv(INT_ idef, INT_ *index, INT_ n, double *uv);

#endif
