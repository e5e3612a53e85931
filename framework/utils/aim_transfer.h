/*
 * aim_transfer.h: the discretisation records of data-transfer bounds.
 *
 * An analysis describes its side of a bound (faces tagged with the same
 * "vornBound" value) by a boundDiscr: per body a list of elements, each of
 * an element type (vornEleType) whose reference element fixes where data
 * lives and how it is interpolated. The host keeps one per vertex set
 * (hostVertexSet.discr). Every array is from the kernel allocator.
 */
#ifndef AIM_TRANSFER_H
#define AIM_TRANSFER_H

#include "aim_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An element type: reference points (s, t), data and material points, the
 * triangles and boundary segments it is split into (1-based reference
 * points). */
typedef struct {
  int nref;
  int ndata; /* 0: data at the reference points; 1: one value per element */
  int numMat;
  int numTris;
  double *refCoords;  /* 2 x nref */
  double *dataCoords; /* 2 x ndata or null */
  double *matCoords;  /* 2 x numMat or null */
  int *triIndices;    /* 3 x numTris */
  int numSegs;
  int *segIndices; /* 2 x numSegs or null */
} vornEleType;

/* An element: its 1-based type and tessellation face, per reference point
 * the discretisation point (1-based) and the face-local vertex, the data
 * numbers of a cell-centred type, and the tessellation triangles it is made of. */
typedef struct {
  int tIndex;
  int eIndex;
  int *gIndices; /* 2 x nref, into the body's pool */
  int *dIndices; /* ndata or null */
  int tessTris[2];
} vornElement;

/* The elements of one body. */
typedef struct {
  ego tessellation;
  int numElems;
  vornElement *elems;
  int *gIndices; /* the pool the elements' gIndices point into */
  int *dIndices; /* the pool of the elements' dIndices */
  int globalOffset;
} vornBodyDiscr;

/* One analysis' discretisation of a bound. */
typedef struct {
  void *contextRef; /* the analysis' aimContext */
  int numPoints;
  int numTypes;
  vornEleType *types;
  int numBodies;
  vornBodyDiscr *bodys;
  int *pointMap; /* numPoints pairs: body, global vertex of its tessellation */
  int *storage;  /* the plug-in's own data */
} boundDiscr;

/* ---- element types and data transfer ----
 *
 * Statuses: 0; -4 no memory; -303 no triangle to locate in; -304 bIndex or
 * eIndex out of range; -306 unsupported ndata or wrong element type; -309
 * null record; -311 unsupported nref; kernel statuses of GX_getGlobal.
 * bIndex and eIndex are 1-based. Data arrays hold rank values per point
 * (nodal) or per data value (cell-centred). The element operations trust
 * their indices; the aim_ dispatchers check them. */

/* Clears a body entry (nothing for null). */
void aim_initBodyDiscr(vornBodyDiscr *body);
/* The four standard types; their arrays come from GX_alloc. */
[[nodiscard]] int aim_nodalTriangleType(vornEleType *eletype);
[[nodiscard]] int aim_nodalQuadType(vornEleType *eletype);
[[nodiscard]] int aim_cellTriangleType(vornEleType *eletype);
[[nodiscard]] int aim_cellQuadType(vornEleType *eletype);
/* The element whose parameter-space image holds param (2 reals); uvs holds
 * 2 reals per discretisation point. Outside every element: the best one. */
[[nodiscard]] int aim_locateElement(boundDiscr *discr, const double *uvs, const double *param, int *bIndex,
                                    int *eIndex, double *bary);
[[nodiscard]] int aim_interpolation(boundDiscr *discr, const char *name, int bIndex, int eIndex,
                                    const double *bary, int rank, const double *data, double *result);
[[nodiscard]] int interpolation_LinearTriangle(boundDiscr *discr, int bIndex, int eIndex, const double *bary,
                                               int rank, const double *data, double *result);
[[nodiscard]] int interpolation_LinearQuad(boundDiscr *discr, int bIndex, int eIndex, const double *bary,
                                           int rank, const double *data, double *result);
/* Reverse mode: adds the transposed weights times r_bar to d_bar. */
[[nodiscard]] int aim_interpolateBar(boundDiscr *discr, const char *name, int bIndex, int eIndex,
                                     const double *bary, int rank, const double *r_bar, double *d_bar);
[[nodiscard]] int interpolateBar_LinearTriangle(boundDiscr *discr, int bIndex, int eIndex, const double *bary,
                                                int rank, const double *r_bar, double *d_bar);
[[nodiscard]] int interpolateBar_LinearQuad(boundDiscr *discr, int bIndex, int eIndex, const double *bary,
                                            int rank, const double *r_bar, double *d_bar);
/* Integral over the element (null data: its area, one value). */
[[nodiscard]] int aim_integration(boundDiscr *discr, const char *name, int bIndex, int eIndex, int rank,
                                  const double *data, double *result);
[[nodiscard]] int integration_LinearTriangle(boundDiscr *discr, int bIndex, int eIndex, int rank,
                                             const double *data, double *result);
[[nodiscard]] int integration_LinearQuad(boundDiscr *discr, int bIndex, int eIndex, int rank,
                                         const double *data, double *result);
[[nodiscard]] int aim_integrateBar(boundDiscr *discr, const char *name, int bIndex, int eIndex, int rank,
                                   const double *r_bar, double *d_bar);
[[nodiscard]] int integrateBar_LinearTriangle(boundDiscr *discr, int bIndex, int eIndex, int rank,
                                              const double *r_bar, double *d_bar);
[[nodiscard]] int integrateBar_LinearQuad(boundDiscr *discr, int bIndex, int eIndex, int rank,
                                          const double *r_bar, double *d_bar);

#ifdef __cplusplus
}
#endif

#endif
