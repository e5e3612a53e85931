// Point evaluations on surface definitions of the geometry database (module
// DGEOM, volume side): the face of a definition that holds the projection of
// a point, the projection itself, the surface normal there, and u,v at a
// point. Discrete and composite definitions are searched through their
// oct-tree bins (nearest node) and a walk over their faces; CAD definitions
// go through two CAD slots of their own (normal, projection), empty unless
// registered.
//
// Definitions are named by id (dgeom.h); faces and nodes are 1-based.
// Barycentric weights w1, w2, w3 belong to a face's nodes in its own order.
// quiet != 0 silences the messages of the search failures (1806, 1807,
// 1812, 1813); the number is still returned. Errors of the database
// accessors (1800, 1801, allocation), of the face walk and of the
// least-squares node normal are passed up.
//
// State: the two CAD slots, process-wide, empty at start. The evaluations
// change nothing in the database but a definition's search counter and
// marks and, on first use, its bins and work data.
#ifndef DGEOM_POINT_H
#define DGEOM_POINT_H

#include "ug.h"

// CAD slot: definition id, the database's CAD data, the unit normal or the
// projected point out, the point; 0 on success.
using DGEOM_CAD_Eval_Vec_At_XYZ = int (*)(INT_ idef, void *cad_data, double *o1, double *o2, double *o3,
                                          double x, double y, double z);

// Fill the normal and projection slots (null empties one).
void dgeom_register_cad_eval_bv_at_xyz(DGEOM_CAD_Eval_Vec_At_XYZ function);
void dgeom_register_cad_eval_xyz_at_xyz(DGEOM_CAD_Eval_Vec_At_XYZ function);

// Slot calls: 1832 / 1835 for an empty slot, 1837 / 1840 for a failing one.
[[nodiscard]] int dgeom_cad_eval_bv_at_xyz(INT_ idef, double *nx, double *ny, double *nz, double x, double y,
                                           double z);
[[nodiscard]] int dgeom_cad_eval_xyz_at_xyz(INT_ idef, double *px, double *py, double *pz, double x, double y,
                                            double z);

// Projection of (x, y, z) onto definition idef into (px, py, pz); mode 1
// snaps it to the nearest edge of the face found (not when the two smallest
// weights are equal). CAD definitions through the projection slot; a
// composite's face on a CAD member through that member's slot. 1812, 1813.
[[nodiscard]] int dgeom_eval_xyz_at_xyz(INT_ idef, INT_ mode, INT_ quiet, double *px, double *py, double *pz,
                                        double x, double y, double z);

// Face of idef that holds the projection of (x, y, z): *ibf in a start face
// (below 1: the faces around the nearest node are tried in turn), out the
// face; its owning definition *jdef and face number there *jbf (idef and
// *ibf unless idef is a composite); the weights. 1806, 1807.
[[nodiscard]] int dgeom_eval_ibf_at_xyz(INT_ idef, INT_ quiet, INT_ *jdef, INT_ *ibf, INT_ *jbf, double *w1,
                                        double *w2, double *w3, double x, double y, double z);

// Unit normal at the point of face ibf with weights w1..w3: the weighted
// least-squares normals of its nodes. 1820 on a CAD definition.
[[nodiscard]] int dgeom_eval_bv_at_ibf(INT_ idef, INT_ ibf, double *nx, double *ny, double *nz, double w1,
                                       double w2, double w3);

// Unit normal at the projection of (x, y, z): CAD definitions through the
// normal slot; others by the face search (*ibf a hint in, the face out) and
// dgeom_eval_bv_at_ibf.
[[nodiscard]] int dgeom_eval_bv_at_xyz(INT_ *ibf, INT_ idef, INT_ quiet, double *nx, double *ny, double *nz,
                                       double x, double y, double z);

// u, v at (x, y, z) on idef, and (uj, vj) on the definition *jdef that owns
// the face used (idef itself unless idef is a composite). 1823 on a
// glue-only composite.
[[nodiscard]] int dgeom_eval_uv_at_xyz(INT_ idef, INT_ *jdef, double *u, double *v, double *uj, double *vj,
                                       double x, double y, double z);

#endif
