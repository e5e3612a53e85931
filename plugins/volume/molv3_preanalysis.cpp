// Pre-analysis, post-analysis and the count outputs of molv3AIM, with the
// checks that settle a run before it meshes: the boundary-layer switch, the
// reference length, the Multiple_Mesh layout, the far-field body, and the
// boundary-condition words of the sizing entries.
#include "molv3_Interface_internal.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <strings.h>
#include <vector>

#define AIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

#define MOLV3_STATUS(ctx, st) aim_status(ctx, st, "molv3AIM", __LINE__, __func__, 0)
#define MOLV3_STATUS_MSG(ctx, st, ...) aim_status(ctx, st, "molv3AIM", __LINE__, __func__, 1, __VA_ARGS__)
#define MOLV3_ERROR(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "molv3AIM", __LINE__, __func__, __VA_ARGS__)

const hostValue &input(const hostValue *inputs, int index)
{
  return inputs[index - 1];
}

// The bcType words in the order they are tried: the prefix compared (its
// whole length, any case) and the grid boundary condition it gives.
struct BcRow {
  const char *word;
  const char *gbc;
};

const BcRow bc_rows_before_bl[] = {
    {"Farfield", "FARFIELD_RU3_GBC"},         {"Freestream", "FARFIELD_RU3_GBC"},
    {"FARFIELD_RU3_GBC", "FARFIELD_RU3_GBC"}, {"Viscous", "-STD_RU3_GBC"},
    {"-STD_RU3_GBC", "-STD_RU3_GBC"},
};

const BcRow bc_rows_after_bl[] = {
    {"Inviscid", "STD_RU3_GBC"},
    {"STD_RU3_GBC", "STD_RU3_GBC"},
    {"Symmetry", "BL_INT_RU3_GBC"},
    {"BoundaryLayerIntersect", "BL_INT_RU3_GBC"},
    {"BL_INT_RU3_GBC", "BL_INT_RU3_GBC"},
    {"TRANSP_SRC_RU3_GBC", "TRANSP_SRC_RU3_GBC"},
    {"TRANSP_BL_INT_RU3_GBC", "TRANSP_BL_INT_RU3_GBC"},
    {"TRANSP_RU3_GBC", "TRANSP_RU3_GBC"},
    {"-TRANSP_RU3_GBC", "-TRANSP_RU3_GBC"},
    {"TRANSP_INTRNL_RU3_GBC", "TRANSP_INTRNL_RU3_GBC"},
    {"FIXED_BL_INT_RU3_GBC", "FIXED_BL_INT_RU3_GBC"},
};

const char *match(const char *bcType, const BcRow *rows, size_t n)
{
  for (size_t i = 0; i < n; ++i)
    if (strncasecmp(bcType, rows[i].word, std::strlen(rows[i].word)) == 0)
      return rows[i].gbc;
  return nullptr;
}

} // namespace

const char *molv3_bc_word(const char *bcType, double blSpacing, double blThickness, const char *fallback)
{
  if (!bcType)
    return fallback;
  if (const char *gbc = match(bcType, bc_rows_before_bl, std::size(bc_rows_before_bl)))
    return gbc;
  if (blSpacing > 0 && blThickness > 0)
    return "-STD_RU3_GBC";
  if (const char *gbc = match(bcType, bc_rows_after_bl, std::size(bc_rows_after_bl)))
    return gbc;
  return fallback;
}

int molv3_bl_switch(void *aimInfo, double spacing, double thickness, int numProp,
                    const meshSizingStruct *props, int *blFlag)
{
  *blFlag = 0;
  if ((spacing == 0.0) != (thickness == 0.0)) {
    MOLV3_ERROR(aimInfo, "Both BL_Thickness = %le and BL_Initial_Spacing = %le", thickness, spacing);
    aim_addLine(aimInfo, "must be zero or non-zero.");
    return AIM_STRINGERR;
  }
  if (spacing != 0.0) {
    *blFlag = 1;
    return 0;
  }
  for (int i = 0; i < numProp; ++i)
    if (props[i].boundaryLayerThickness != 0.0 && props[i].boundaryLayerSpacing != 0.0)
      *blFlag = 1;
  return 0;
}

int molv3_reference_length(void *aimInfo, int numBody, ego *bodies, double *length)
{
  *length = 0.0;
  const int status = check_VORNMeshLength(numBody, bodies, length);
  if (status == 0 && *length > 0.0)
    return 0;
  if (status != 0)
    MOLV3_ERROR(aimInfo, "vornMeshLength is not set on any body.\n");
  else
    MOLV3_ERROR(aimInfo, "vornMeshLength: %f\n", *length);
  aim_addLine(aimInfo, "\nThe vornMeshLength attribute must present on at least\n"
                       "one body for boundary layer generation.\n\n"
                       "vornMeshLength should be a a positive value representative\n"
                       "of a characteristic length of the geometry,\n"
                       "e.g. the MAC of a wing or diameter of a fuselage.\n");
  return AIM_STRINGERR;
}

int molv3_farfield_body(int numBody, ego *bodies, int *farfield)
{
  *farfield = MOLV3_NO_FARFIELD;
  if (numBody < 2)
    return 0;
  double box[6];
  int status = GX_getBoundingBox(bodies[0], box);
  if (status != 0) {
    std::printf(" GX_getBoundingBox = %d\n\n", status);
    return status;
  }
  *farfield = 0;
  for (int i = 1; i < numBody; ++i) {
    double other[6];
    if ((status = GX_getBoundingBox(bodies[i], other)) != 0) {
      std::printf(" GX_getBoundingBox = %d\n\n", status);
      return status;
    }
    if (other[0] <= box[0] && other[1] <= box[1] && other[2] <= box[2] && other[3] >= box[3] &&
        other[4] >= box[4] && other[5] >= box[5]) {
      *farfield = i;
      std::memcpy(box, other, sizeof box);
    }
  }
  return 0;
}

AIM_EXPORT int aimPreAnalysis(void *store, void *aimInfo, hostValue *inputs)
{
  auto *s = static_cast<aimStorage *>(store);
  const char *intents = nullptr;
  int numBody = 0;
  ego *bodies = nullptr;
  int status = aim_getBodies(aimInfo, &intents, &numBody, &bodies);
  if (status != 0) {
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  if (numBody < 1 || !bodies) {
    MOLV3_ERROR(aimInfo, "No Bodies!");
    return AIM_BADTESS;
  }
  if (!inputs) {
    MOLV3_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "aimInputs");
    return AIM_NULLVALUE;
  }
  for (int i = 0; i < s->numMeshRef; ++i) {
    if ((status = aim_deleteMeshes(aimInfo, &s->meshRef[i])) != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    for (const char *suffix : {".eto", ".mapvol", ".mapbc"}) {
      char path[AIM_PATHMAX];
      if (std::snprintf(path, sizeof path, "%s%s", s->meshRef[i].fileName, suffix) < AIM_PATHMAX)
        std::remove(path);
    }
  }
  const double spacing = input(inputs, inBL_Initial_Spacing).vals.real;
  const double thickness = input(inputs, inBL_Thickness).vals.real;
  int blFlag = 0;
  if ((status = molv3_bl_switch(aimInfo, spacing, thickness, s->numMeshProp, s->meshProp, &blFlag)) != 0)
    return status;
  double refLength = 0.0;
  if (blFlag && (status = molv3_reference_length(aimInfo, numBody, bodies, &refLength)) != 0)
    return status;
  const int kind = molv3_multiple_mesh_kind(inputs);
  if (kind < 0) {
    const char *text = input(inputs, inMultiple_Mesh).vals.string;
    MOLV3_ERROR(aimInfo, "Developer error! Unknown Multiple_Mesh %s", text ? text : "");
    return AIM_STRINGERR;
  }
  // The tessellations, one per body, in the order of the linked references.
  std::vector<ego> tess;
  const hostValue &linked = input(inputs, inSurface_Mesh);
  const auto *refs = static_cast<const aimMeshRef *>(linked.vals.pointer);
  for (int r = 0; refs && r < linked.length; ++r)
    for (int m = 0; m < refs[r].mapCount; ++m)
      tess.push_back(refs[r].maps[m].tess);
  if (static_cast<int>(tess.size()) != numBody || s->numMeshRef < 1) {
    MOLV3_ERROR(aimInfo, "Number of linked surface meshes (%d) does not match the number of bodies (%d)",
                static_cast<int>(tess.size()), numBody);
    return AIM_BADTESS;
  }
  if (kind != molv3SingleDomain) {
    // Runs per body are not part of this build yet: refuse rather than
    // hand out grid files that were never written.
    MOLV3_ERROR(aimInfo, "Problem during volume meshing");
    return AIM_SYSTEMERR;
  }
  std::printf("Getting volume mesh\n");
  int farfield = MOLV3_NO_FARFIELD;
  if ((status = molv3_farfield_body(numBody, bodies, &farfield)) != 0)
    return status;
  MOLV_Grid grid;
  if ((status = initialize_MOLV_Grid(&grid)) != 0)
    return status;
  meshStruct mesh;
  (void)initiate_meshStruct(&mesh);
  const char *fileName = s->meshRef[0].fileName;
  status = molv3_Volume_Mesh(aimInfo, inputs, 0, &s->meshInput, fileName, farfield, blFlag, &s->groupMap,
                             &s->meshMap, spacing, thickness, refLength, s->numMeshProp, s->meshProp, numBody,
                             tess.data(), &grid);
  if (status != 0)
    MOLV3_STATUS_MSG(aimInfo, status, "Problem during volume meshing");
  if (status == 0)
    status = write_MOLV_Grid(aimInfo, fileName, &grid);
  if (status == 0)
    status = molv3_to_MeshStruct(&grid, &mesh);
  if (status == 0 && grid.Vol_ID_Flag)
    status = molv3_write_mapvol(aimInfo, fileName, numBody, bodies, &grid);
  if (status == 0) {
    std::printf("Volume mesh:\n");
    molv3_print_counts(&mesh);
  }
  if (status != 0)
    // Nothing half-done stays behind: the grid files of a failed run go.
    for (const char *suffix : {".lb8.ugrid", ".mapbc", ".mapvol"}) {
      char path[AIM_PATHMAX];
      if (std::snprintf(path, sizeof path, "%s%s", fileName, suffix) < AIM_PATHMAX)
        std::remove(path);
    }
  (void)destroy_MOLV_Grid(&grid);
  (void)destroy_meshStruct(&mesh);
  return status;
}

AIM_EXPORT int aimPostAnalysis(void *store, void *aimInfo, int, hostValue *inputs)
{
  auto *s = static_cast<aimStorage *>(store);
  if (!inputs) {
    MOLV3_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "aimInputs");
    return AIM_NULLVALUE;
  }
  if (molv3_multiple_mesh_kind(inputs) < 0) {
    const char *text = input(inputs, inMultiple_Mesh).vals.string;
    MOLV3_ERROR(aimInfo, "Developer error! Unknown Multiple_Mesh %s", text ? text : "");
    return AIM_STRINGERR;
  }
  // The boundary groups of every mesh reference.
  const int nbnd = s->groupMap.numAttribute;
  for (int i = 0; i < s->numMeshRef; ++i) {
    aimMeshRef &ref = s->meshRef[i];
    if (ref.bnds) {
      MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s != NULL", "molv3Instance->meshRef[i].bnds");
      return AIM_NOMEMORY;
    }
    if (nbnd < 1)
      continue;
    ref.bnds = static_cast<aimMeshBnd *>(GX_calloc(static_cast<size_t>(nbnd), sizeof(aimMeshBnd)));
    if (!ref.bnds) {
      MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s size %zu type %s",
                       "molv3Instance->meshRef[i].bnds", static_cast<size_t>(nbnd), "aimMeshBnd");
      return AIM_NOMEMORY;
    }
    ref.bndCount = nbnd;
    for (int d = 0; d < nbnd; ++d) {
      (void)aim_initMeshBnd(&ref.bnds[d]);
      if (!(ref.bnds[d].groupName = GX_strdup(s->groupMap.attributeName[d]))) {
        MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_STRDUP: %s %s",
                         "molv3Instance->meshRef[i].bnds[d].groupName", s->groupMap.attributeName[d]);
        return AIM_NOMEMORY;
      }
      ref.bnds[d].id = s->groupMap.attributeIndex[d];
    }
  }
  // The formats Mesh_Format asks for.
  for (int i = 0; i < s->numMeshRef; ++i) {
    int status = aim_queryMeshes(aimInfo, inMesh_Format, HOST_ANALYSISIN, &s->meshRef[i]);
    if (status < 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    if (status == 0)
      continue;
    aimMeshPair pair{nullptr, &s->meshRef[i]};
    status = aim_readBinaryUgrid(aimInfo, &pair);
    if (status == 0)
      status = aim_writeMeshes(aimInfo, inMesh_Format, HOST_ANALYSISIN, &pair);
    const int freed = aim_freeMeshData(pair.meshData);
    GX_free(pair.meshData);
    if (status == 0)
      status = freed;
    if (status != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
  }
  return 0;
}

AIM_EXPORT int aimCalcOutput(void *store, void *aimInfo, int index, hostValue *value)
{
  auto *s = static_cast<aimStorage *>(store);
  if (index < 1 || index > NUMOUTPUT) {
    MOLV3_STATUS_MSG(aimInfo, AIM_RANGEERR, "Unknown output index %d!", index);
    return AIM_RANGEERR;
  }
  if (index == outVolume_Mesh) {
    for (int i = 0; i < s->numMeshRef; ++i) {
      int status = aim_queryMeshes(aimInfo, outVolume_Mesh, HOST_ANALYSISOUT, &s->meshRef[i]);
      // An output no analysis is linked to asks for no files.
      if (status == AIM_NOTFOUND)
        break;
      if (status < 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
      if (status == 0)
        continue;
      aimMeshPair pair{nullptr, &s->meshRef[i]};
      status = aim_readBinaryUgrid(aimInfo, &pair);
      if (status == 0)
        status = aim_writeMeshes(aimInfo, outVolume_Mesh, HOST_ANALYSISOUT, &pair);
      const int freed = aim_freeMeshData(pair.meshData);
      GX_free(pair.meshData);
      if (status == 0)
        status = freed;
      if (status != 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
    }
    value->rows = value->length = s->numMeshRef;
    value->vals.pointer = s->meshRef;
    value->nullState = s->numMeshRef > 0 ? HOST_NOTNULL : HOST_ISNULL;
    return 0;
  }
  int total = 0;
  for (int i = 0; i < s->numMeshRef; ++i) {
    int n[7] = {};
    const int status =
        aim_readBinaryUgridHeader(aimInfo, &s->meshRef[i], &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6]);
    if (status != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    switch (index) {
    case outNumberOfNode:
      total += n[0];
      break;
    case outNumberOfElement:
      total += n[3] + n[4] + n[5] + n[6];
      break;
    default: // NumberOfTri .. NumberOfHex: triangles, quads, tets, pyramids, prisms, hexes
      total += n[index - outNumberOfTri + 1];
      break;
    }
  }
  value->vals.integer = total;
  return 0;
}
