// Mesh data for the writers from a mesh reference's body tessellations.
//
// Vertices: the global points of every tessellation in map order, so the
// points of map m are offset by the vertex counts of maps 0..m-1. Groups: one
// per "vornGroup" value and element kind, shared by all bodies, remembered in
// two tables indexed by the value's map index (lines; triangles and quads).
// A face's quads are the last 2q triangles of its list (q from the
// tessellation's ".mixed"), paired: a, b, c of the first and c of the second.
#include "aim_internal.h"
#include "mesh_utils.h"

#include <vector>

using namespace aimutil;

namespace
{

// These are macros so that the line and function recorded are those of the place that reports the
// error.
#define MU_STATUS(ctx, status, ...) aim_status(ctx, status, "meshUtils", __LINE__, __func__, __VA_ARGS__)
#define MU_MSG(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "meshUtils", __LINE__, __func__, __VA_ARGS__)

// Owns the list returned by GX_getBodyTopos, so the many early returns in the passes below release
// it. A copy would free the list twice; keep it a local.
struct TopoList {
  int count = 0;
  ego *list = nullptr;
  ~TopoList() { GX_free(list); }
};

// Counts the points of each map first, then fills the vertices, then the line elements, then the
// triangles and quads. It stops at the first failure and leaves data partly filled, for the caller
// to free.
int build(void *ctx, const mapAttrToIndexStruct *groupMap, const aimMeshRef *ref, aimMeshData *data)
{
  data->dimension = 3;
  std::vector<int> counts(static_cast<size_t>(ref->mapCount));
  // Summed in 64 bits so that the limit can be tested before the total is narrowed to int: two
  // maps of 1.5e9 points give 3e9, which is refused.
  long long total = 0;
  for (int m = 0; m < ref->mapCount; ++m) {
    ego body = nullptr;
    int state = 0, npts = 0;
    const int status = GX_statusTessBody(ref->maps[m].tess, &body, &state, &npts);
    if (status < 0) {
      MU_STATUS(ctx, status, 0);
      return status;
    }
    // Kept per map because both passes below step their vertex offset by these counts.
    counts[m] = npts;
    total += npts;
  }
  if (total > INT32_MAX) {
    MU_STATUS(ctx, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "meshData->verts",
              static_cast<size_t>(total), "aimMeshCoords");
    return AIM_NOMEMORY;
  }
  data->vertexCount = static_cast<int>(total);
  data->verts = static_cast<aimMeshCoords *>(GX_alloc(static_cast<size_t>(total) * sizeof(aimMeshCoords)));
  if (!data->verts) {
    MU_STATUS(ctx, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "meshData->verts",
              static_cast<size_t>(total), "aimMeshCoords");
    return AIM_NOMEMORY;
  }
  // at runs on across the maps while g restarts at 1. With counts 100 and 50, point 1 of the
  // second map lands in verts[100], and elements refer to it as 1 + 100 = 101, since element
  // indices count from 1.
  for (int m = 0, at = 0; m < ref->mapCount; ++m)
    for (int g = 1; g <= counts[m]; ++g, ++at) {
      int ptype = 0, pindex = 0;
      const int status = GX_getGlobal(ref->maps[m].tess, g, &ptype, &pindex, data->verts[at]);
      if (status != 0) {
        MU_STATUS(ctx, status, 0);
        return status;
      }
    }

  // The largest index sizes the group tables, so that a value's index can serve directly as a
  // subscript. Without a map it stays 0 and the tables have one entry. An entry of -1 means that
  // no group has been made yet.
  int maxIndex = 0;
  for (int i = 0; groupMap && i < groupMap->numAttribute; ++i)
    maxIndex = std::max(maxIndex, groupMap->attributeIndex[i]);
  std::vector<int> edgeGroup(static_cast<size_t>(maxIndex) + 1, -1);
  std::vector<int> triGroup(static_cast<size_t>(maxIndex) + 1, -1), quadGroup(triGroup);
  // Looks up a vornGroup value and rejects an index outside the tables, which group_for reads
  // without a check of its own.
  auto group_index = [&](const char *value, int *index) {
    const int status = get_mapAttrToIndexIndex(groupMap, value, index);
    if (status != 0)
      MU_STATUS(ctx, status, 1, "Unable to retrieve index from vornGroup: %s", value);
    else if (*index < 0 || *index > maxIndex)
      return AIM_RANGEERR;
    return status;
  };
  // Returns through g the position of the group for this value, creating it on first use. A new
  // group is the last in the array, hence nElemGroup - 1, and the position is stored only once the
  // creation has succeeded. Each table must always be used with the same topology, as a hit is
  // returned without looking at topo or points.
  auto group_for = [&](std::vector<int> &table, int index, const char *value, int topo, int points, int *g) {
    if (table[index] < 0) {
      const int status = aim_addMeshElemGroup(ctx, value, index, topo, 1, points, data);
      if (status != 0)
        return status;
      table[index] = data->nElemGroup - 1;
    }
    *g = table[index];
    return 0;
  };

  // Edge pass.
  for (int m = 0, offset = 0; m < ref->mapCount; offset += counts[m], ++m) {
    // The loop header adds counts[m] before it advances m; the other order would add the next
    // map's count and read past the end after the last map.
    ego tess = ref->maps[m].tess;
    ego body = GXS_tessBody(tess);
    TopoList edges;
    int status = GX_getBodyTopos(body, nullptr, GX_EDGE, &edges.count, &edges.list);
    if (status != 0) {
      MU_STATUS(ctx, status, 0);
      return status;
    }
    for (int k = 1; k <= edges.count; ++k) {
      ego geom = nullptr, *kids = nullptr;
      int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
      double limits[4];
      status = GX_getTopology(edges.list[k - 1], &geom, &oclass, &mtype, limits, &nchild, &kids, &senses);
      if (status != 0) {
        MU_STATUS(ctx, status, 0);
        return status;
      }
      const char *value = nullptr;
      // Edges without a vornGroup are passed over, unlike faces, where a missing one ends the
      // build with an error.
      if (mtype == GX_DEGENERATE || retrieve_VORNGroupAttr(edges.list[k - 1], &value) != 0)
        continue;
      int index = 0, g = 0;
      if ((status = group_index(value, &index)) != 0)
        return status;
      int npts = 0;
      const double *xyz = nullptr, *t = nullptr;
      if ((status = GX_getTessEdge(tess, k, &npts, &xyz, &t)) != 0) {
        MU_STATUS(ctx, status, 0);
        return status;
      }
      // Only segments whose two ends are found become elements.
      std::vector<int32_t> segs;
      // npts points make npts - 1 segments, from s to s + 1. The negative index -k asks for a
      // point of edge k, where the face pass uses a positive f.
      for (int s = 1; s < npts; ++s) {
        int a = 0, b = 0;
        status = GX_localToGlobal(tess, -k, s, &a);
        if (status == 0)
          status = GX_localToGlobal(tess, -k, s + 1, &b);
        // A segment is dropped when either end reports GX_DEGEN; any other failure ends the build.
        if (status == GX_DEGEN)
          continue;
        if (status != 0) {
          MU_STATUS(ctx, status, 0);
          return status;
        }
        segs.push_back(a + offset);
        segs.push_back(b + offset);
      }
      // The group is requested even if no segment was kept, so such an edge still has its group,
      // with 0 elements added.
      if ((status = group_for(edgeGroup, index, value, AIM_LINE, 2, &g)) != 0)
        return status;
      // The reference is taken only after group_for, because that call may add to the elemGroups
      // array.
      aimMeshElemGroup &eg = data->elemGroups[g];
      // Edges and bodies with the same value share a group, so the count before growing marks
      // where the new elements start. With 10 lines already present, the copy begins at entry 20.
      const int first = eg.elementCount;
      if ((status = aim_addMeshElem(ctx, static_cast<int>(segs.size() / 2), &eg)) != 0)
        return status;
      std::copy(segs.begin(), segs.end(), eg.elements + 2 * static_cast<size_t>(first));
    }
  }

  // Face pass.
  for (int m = 0, offset = 0; m < ref->mapCount; offset += counts[m], ++m) {
    ego tess = ref->maps[m].tess;
    ego body = GXS_tessBody(tess);
    int atype = 0, nmixed = 0;
    const int *mixed = nullptr;
    const double *reals = nullptr;
    const char *str = nullptr;
    int status = GX_attributeRet(tess, ".mixed", &atype, &nmixed, &mixed, &reals, &str);
    // A tessellation without the attribute is all triangles: mixed stays null and each face gets q
    // = 0 below.
    if (status == GX_NOTFOUND || status == AIM_NOTFOUND)
      mixed = nullptr;
    else if (status < -1) {
      MU_STATUS(ctx, status, 0);
      return status;
    } else if (status == 0 && atype != GX_ATTRINT) {
      MU_MSG(ctx, "Tessellation attribute .mixed is not a list of integers!");
      return AIM_BADTESS;
    }
    TopoList faces;
    if ((status = GX_getBodyTopos(body, nullptr, GX_FACE, &faces.count, &faces.list)) != 0) {
      MU_STATUS(ctx, status, 0);
      return status;
    }
    // There must be one count per face, or mixed[f - 1] could read beyond the list.
    if (mixed && nmixed != faces.count) {
      MU_MSG(ctx, "Tessellation attribute .mixed holds %d counts for %d faces!", nmixed, faces.count);
      return AIM_BADTESS;
    }
    for (int f = 1; f <= faces.count; ++f) {
      const char *value = nullptr;
      status = retrieve_VORNGroupAttr(faces.list[f - 1], &value);
      if (status != 0) {
        MU_MSG(ctx, "No vornGroup attribute found on Face %d, unable to assign a index value", f);
        (void)print_AllAttr(ctx, faces.list[f - 1]);
        return status;
      }
      int index = 0, g = 0;
      if ((status = group_index(value, &index)) != 0)
        return status;
      int npts = 0, ntri = 0;
      const double *xyz = nullptr, *uv = nullptr;
      const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
      status = GX_getTessFace(tess, f, &npts, &xyz, &uv, &ptype, &pindex, &ntri, &tris, &tric);
      if (status != 0) {
        MU_STATUS(ctx, status, 0);
        return status;
      }
      const int q = mixed ? mixed[f - 1] : 0;
      // The doubling is done in 64 bits so that a huge count cannot overflow. With 5 triangles, 3
      // quads are refused because they would need 6.
      if (q < 0 || 2LL * q > ntri) {
        MU_MSG(ctx, "Face %d: %d quads cannot be made of %d triangles!", f, q, ntri);
        return AIM_BADTESS;
      }
      // Each face-local point is mapped once (a point is a corner of about
      // six triangles).
      std::vector<int32_t> local(static_cast<size_t>(npts) + 1, 0);
      for (int k = 1; k <= npts; ++k) {
        int gl = 0;
        if ((status = GX_localToGlobal(tess, f, k, &gl)) != 0) {
          MU_STATUS(ctx, status, 0);
          return status;
        }
        local[k] = gl + offset;
      }
      // Checks a corner index from the triangle list before it is used as a subscript into local.
      auto global = [&](int index, int32_t *out) {
        if (index < 1 || index > npts)
          return static_cast<int>(AIM_BADTESS);
        *out = local[index];
        return 0;
      };
      // With 10 triangles and 3 quads, 4 are plain and the pairs are (4,5), (6,7) and (8,9),
      // counted from 0.
      const int nplain = ntri - 2 * q;
      if (nplain > 0) {
        if ((status = group_for(triGroup, index, value, AIM_TRI, 3, &g)) != 0)
          return status;
        aimMeshElemGroup &eg = data->elemGroups[g];
        // The group may already hold triangles of other faces; the new ones are written after
        // them, triangle t at entry 3 * (first + t).
        const int first = eg.elementCount;
        if ((status = aim_addMeshElem(ctx, nplain, &eg)) != 0)
          return status;
        for (int t = 0; t < nplain; ++t)
          for (int k = 0; k < 3; ++k)
            if ((status = global(tris[3 * t + k], &eg.elements[3 * (static_cast<size_t>(first) + t) + k])) !=
                0)
              return status;
      }
      if (q > 0) {
        if ((status = group_for(quadGroup, index, value, AIM_QUAD, 4, &g)) != 0)
          return status;
        aimMeshElemGroup &eg = data->elemGroups[g];
        const int first = eg.elementCount;
        if ((status = aim_addMeshElem(ctx, q, &eg)) != 0)
          return status;
        for (int j = 0; j < q; ++j) {
          // For nplain = 4 and j = 1 the offset is 3 * (4 + 2) = 18, the start of triangle 6, and
          // t2 is triangle 7.
          const int *t1 = tris + 3 * (nplain + 2 * j), *t2 = t1 + 3;
          // Triangles (1,2,3) and (1,3,4) give the quad 1, 2, 3, 4: the corners around the
          // outline, with the shared diagonal from 1 to 3 left out.
          const int corners[4] = {t1[0], t1[1], t1[2], t2[2]};
          for (int k = 0; k < 4; ++k)
            if ((status = global(corners[k], &eg.elements[4 * (static_cast<size_t>(first) + j) + k])) != 0)
              return status;
        }
      }
    }
  }
  return 0;
}

} // namespace

extern "C" {

// Replaces the mesh data of pair with data built from its mesh reference. The reference must have
// a file name, although the name is only tested here and not used.
int mesh_surfaceMeshData(void *aimContext, const mapAttrToIndexStruct *groupMap, aimMeshPair *pair)
{
  if (!pair || !pair->meshRef || !pair->meshRef->fileName)
    return AIM_NULLCONTEXT;
  // The old data goes before the new is built, so if the build then fails the pair is left with
  // null and not with its former mesh.
  if (pair->meshData) {
    const int status = aim_freeMeshData(pair->meshData);
    if (status < 0) {
      MU_STATUS(aimContext, status, 0);
      return status;
    }
    GX_free(pair->meshData);
    pair->meshData = nullptr;
  }
  aimMeshData *data = static_cast<aimMeshData *>(GX_alloc(sizeof(aimMeshData)));
  if (!data) {
    MU_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "meshData", size_t{1},
              "aimMeshData");
    return AIM_NOMEMORY;
  }
  (void)aim_initMeshData(data); // just allocated: cannot fail
  // The build works on a record the pair does not know yet, so a partly filled one never becomes
  // visible to the caller.
  const int status = build(aimContext, groupMap, pair->meshRef, data);
  if (status != 0) {
    (void)aim_freeMeshData(data); // not null: cannot fail
    GX_free(data);
    return status;
  }
  // From here the pair owns the record; another call on the same pair frees it.
  pair->meshData = data;
  return 0;
}

} // extern "C"
