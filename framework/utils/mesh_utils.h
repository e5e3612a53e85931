/*
 * mesh_utils.h: meshes from body tessellations for the mesh writers.
 *
 * mesh_surfaceMeshData turns a mesh reference (one kernel tessellation per
 * body) into explicit mesh data: the global vertices of every tessellation
 * one after another, and one element group per "vornGroup" value and element
 * kind (lines from edges, triangles and quads from faces), the group's id
 * being the value's index in the group map. Statuses are 0 or negative
 * (those of aim_util.h and the kernel's).
 */
#ifndef MESH_UTILS_H
#define MESH_UTILS_H

#include "aim_util.h"
#include "misc_utils.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces pair->meshData by the data of pair->meshRef (which must have a
 * fileName). A face quad count (".mixed" on the tessellation) must satisfy
 * 0 <= 2q <= triangles of the face, else AIM_BADTESS. A face without
 * "vornGroup" is an error listing its attributes; edges without one are left
 * out. On failure pair->meshData stays null. */
int mesh_surfaceMeshData(void *aimContext, const mapAttrToIndexStruct *groupMap, aimMeshPair *pair);

#ifdef __cplusplus
}
#endif

#endif
