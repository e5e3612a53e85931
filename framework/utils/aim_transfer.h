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

#ifdef __cplusplus
}
#endif

#endif
