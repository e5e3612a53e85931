// meshTestAIM: a small surface-meshing analysis on the framework utilities.
// Pre-analysis tessellates every body, keeps the tessellations in the
// analysis, numbers the "vornGroup" values of the faces, fills its mesh
// reference (file name "box" in the analysis directory) and stores it there.
// Post-analysis writes the formats of "Mesh_Format"; the output
// "Surface_Mesh" hands the mesh reference to linked analyses, whose requested
// writers (and units) are served when it is computed.
//
// Inputs: 1 "Mesh_Format" (texts, null), 2 "Surface_Mesh" (mesh link, null).
// Outputs: 1 "Surface_Mesh" (the mesh reference).
#include "aim_util.h"
#include "mesh_utils.h"
#include "misc_utils.h"

#include <cstdio>
#include <cstring>

#define AIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

struct Instance {
  aimMeshRef meshRef;
  mapAttrToIndexStruct groupMap;
};

// Writes every missing mesh file requested through input or output `index`.
int write_meshes(void *aimInfo, Instance *s, int index, int subtype)
{
  int status = aim_queryMeshes(aimInfo, index, subtype, &s->meshRef);
  if (status <= 0)
    return status == AIM_NOTFOUND ? 0 : status;
  aimMeshPair pair{nullptr, &s->meshRef};
  status = mesh_surfaceMeshData(aimInfo, &s->groupMap, &pair);
  if (status == 0)
    status = aim_writeMeshes(aimInfo, index, subtype, &pair);
  (void)aim_freeMeshData(pair.meshData); // null or complete: cannot fail
  GX_free(pair.meshData);
  return status;
}

} // namespace

AIM_EXPORT int aimInitialize(int instance, const char *, void *, void **store, int *, int *, int *nIn,
                             int *nOut, int *nField, char ***fieldNames, int **ranks, int **inOut)
{
  *nIn = 2;
  *nOut = 1;
  if (instance == -1)
    return 0;
  *nField = 0;
  *fieldNames = nullptr;
  *ranks = nullptr;
  *inOut = nullptr;
  auto *s = static_cast<Instance *>(GX_alloc(sizeof(Instance)));
  if (!s)
    return AIM_NOMEMORY;
  (void)aim_initMeshRef(&s->meshRef, 2); // not null: cannot fail
  (void)initiate_mapAttrToIndexStruct(&s->groupMap);
  *store = s;
  return 0;
}

AIM_EXPORT int aimInputs(void *, void *, int index, char **name, hostValue *value)
{
  if (index == 1) {
    *name = GX_strdup("Mesh_Format");
    value->type = HOST_STRING;
    value->nullState = HOST_ISNULL;
    value->vals.string = nullptr;
  } else if (index == 2) {
    *name = GX_strdup("Surface_Mesh");
    value->type = HOST_POINTER;
    value->nullState = HOST_ISNULL;
    value->rows = 0;
  } else {
    return AIM_RANGEERR;
  }
  return *name ? 0 : AIM_NOMEMORY;
}

AIM_EXPORT int aimOutputs(void *, void *, int index, char **name, hostValue *value)
{
  if (index != 1)
    return AIM_RANGEERR;
  *name = GX_strdup("Surface_Mesh");
  value->type = HOST_POINTER;
  value->nullState = HOST_ISNULL;
  value->rows = 0;
  return *name ? 0 : AIM_NOMEMORY;
}

AIM_EXPORT int aimUpdateState(void *, void *, hostValue *)
{
  return 0;
}

AIM_EXPORT int aimPreAnalysis(void *store, void *aimInfo, hostValue *)
{
  auto *s = static_cast<Instance *>(store);
  int status = aim_deleteMeshes(aimInfo, &s->meshRef);
  if (status != 0)
    return status;
  const char *text = nullptr;
  int nbody = 0;
  ego *bodies = nullptr;
  if ((status = aim_getBodies(aimInfo, &text, &nbody, &bodies)) != 0)
    return status;
  if ((status = create_VORNGroupAttrToIndexMap(nbody, bodies, -1, &s->groupMap)) != 0)
    return status;
  if ((status = aim_freeMeshRef(&s->meshRef)) != 0)
    return status;
  (void)aim_initMeshRef(&s->meshRef, 2); // not null: cannot fail
  char path[AIM_PATHMAX];
  if ((status = aim_file(aimInfo, "box", path)) != 0)
    return status;
  s->meshRef.fileName = GX_strdup(path);
  s->meshRef.maps = static_cast<aimMeshTessMap *>(GX_calloc(nbody > 0 ? nbody : 1, sizeof(aimMeshTessMap)));
  if (!s->meshRef.fileName || !s->meshRef.maps)
    return AIM_NOMEMORY;
  int offset = 0;
  for (int b = 0; b < nbody; ++b) {
    double box[6];
    if ((status = GX_getBoundingBox(bodies[b], box)) != 0)
      return status;
    const double dx = box[3] - box[0], dy = box[4] - box[1], dz = box[5] - box[2];
    double size = dx > dy ? dx : dy;
    size = size > dz ? size : dz;
    const double params[3] = {0.25 * size, 0.01 * size, 20};
    ego tess = nullptr;
    if ((status = GX_makeTessBody(bodies[b], params, &tess)) != 0)
      return status;
    if ((status = aim_newTess(aimInfo, tess)) != 0)
      return status;
    ego body = nullptr;
    int state = 0, npts = 0;
    if ((status = GX_statusTessBody(tess, &body, &state, &npts)) < 0)
      return status;
    s->meshRef.maps[b].tess = tess;
    s->meshRef.maps[b].map =
        static_cast<int32_t *>(GX_alloc(static_cast<size_t>(npts) * sizeof(int32_t) + 1));
    if (!s->meshRef.maps[b].map)
      return AIM_NOMEMORY;
    s->meshRef.mapCount = b + 1;
    for (int i = 0; i < npts; ++i)
      s->meshRef.maps[b].map[i] = offset + i + 1;
    offset += npts;
  }
  const int ngroup = s->groupMap.numAttribute;
  s->meshRef.bnds = static_cast<aimMeshBnd *>(GX_calloc(ngroup > 0 ? ngroup : 1, sizeof(aimMeshBnd)));
  if (!s->meshRef.bnds)
    return AIM_NOMEMORY;
  for (int i = 0; i < ngroup; ++i) {
    s->meshRef.bnds[i].groupName = GX_strdup(s->groupMap.attributeName[i]);
    s->meshRef.bnds[i].id = s->groupMap.attributeIndex[i];
    s->meshRef.bndCount = i + 1;
  }
  status = aim_storeMeshRef(aimInfo, &s->meshRef, nullptr);
  if (status == 0)
    std::printf("meshTestAIM: %d bodies, %d vertices, %d groups\n", nbody, offset, ngroup);
  return status;
}

AIM_EXPORT int aimExecute(void *, void *, int *state)
{
  *state = 0;
  return 0;
}

AIM_EXPORT int aimPostAnalysis(void *store, void *aimInfo, int, hostValue *)
{
  return write_meshes(aimInfo, static_cast<Instance *>(store), 1, HOST_ANALYSISIN);
}

AIM_EXPORT int aimCalcOutput(void *store, void *aimInfo, int index, hostValue *value)
{
  auto *s = static_cast<Instance *>(store);
  if (index != 1)
    return AIM_RANGEERR;
  const int status = write_meshes(aimInfo, s, 1, HOST_ANALYSISOUT);
  if (status != 0)
    return status;
  value->nullState = HOST_NOTNULL;
  value->rows = 1;
  value->length = 1;
  value->vals.pointer = &s->meshRef;
  return 0;
}

AIM_EXPORT void aimCleanup(void *store)
{
  auto *s = static_cast<Instance *>(store);
  if (!s)
    return;
  // The kept tessellations belong to the analysis, not to the reference.
  s->meshRef.deleteTess = 0;
  // Clean-up: a tessellation that lost its body has nothing left to free.
  (void)aim_freeMeshRef(&s->meshRef);
  (void)destroy_mapAttrToIndexStruct(&s->groupMap);
  GX_free(s);
}
