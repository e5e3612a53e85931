// A bound's discretisation from body tessellations: the faces tagged with
// the bound's "vornBound" value become nodal triangle and quad elements, the
// distinct vertices they use are numbered as the discretisation's points,
// and storage records the "vornGroup" indices the bound touches.
#include "aim_internal.h"
#include "aim_transfer.h"
#include "mesh_utils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace aimutil;

namespace
{

#define MU_STATUS(ctx, status, ...) aim_status(ctx, status, "meshUtils", __LINE__, __func__, __VA_ARGS__)

// Views one face's triangulation. tris holds three 1-based local vertex numbers per triangle and
// is borrowed from the tessellation, so it is not freed here.
struct FaceTris {
  int npts = 0, ntri = 0;
  const int *tris = nullptr;
};

// Fetches the counts and the triangle list and drops the coordinates and other arrays. The
// library's status is passed back unchanged for the caller to report.
int face_tris(ego tess, int f, FaceTris &out)
{
  const double *xyz = nullptr, *uv = nullptr;
  const int *pt = nullptr, *pi = nullptr, *tric = nullptr;
  return GX_getTessFace(tess, f, &out.npts, &xyz, &uv, &pt, &pi, &out.ntri, &out.tris, &tric);
}

} // namespace

extern "C" {

// Each body is walked twice: the first walk picks the faces and counts their elements, the second
// fills arrays sized from those counts. Both walks must therefore classify a face in the same way,
// or the writes would overrun the pools. An error return leaves whatever was already built
// attached to discr. A bound that matches no face is not an error: the result is 0 with no body
// added and a group count of zero.
int mesh_fillDiscr(const char *boundName, const mapAttrToIndexStruct *groupMap, int numBody, ego *tess,
                   void *discrIn)
{
  if (!boundName)
    return AIM_NOTFOUND;
  if (!discrIn)
    return AIM_NULLCONTEXT;
  boundDiscr *discr = static_cast<boundDiscr *>(discrIn);
  void *ctx = discr->contextRef;
  discr->numTypes = 2;
  // The types array must be empty on entry. Filling the same discr twice is refused here, before
  // the old pointer could be overwritten.
  if (discr->types) {
    MU_STATUS(ctx, AIM_NOMEMORY, 1, "AIM_ALLOC: %s != NULL", "discr->types");
    return AIM_NOMEMORY;
  }
  // Slot 0 is the triangle type and slot 1 the quad type. Elements refer to them by 1-based
  // tIndex, so 1 means triangle and 2 means quad.
  discr->types = static_cast<vornEleType *>(GX_calloc(2, sizeof(vornEleType)));
  if (!discr->types) {
    MU_STATUS(ctx, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "discr->types", size_t{2},
              "vornEleType");
    return AIM_NOMEMORY;
  }
  int status = aim_nodalTriangleType(&discr->types[0]);
  if (status == 0)
    status = aim_nodalQuadType(&discr->types[1]);
  if (status != 0)
    return status;
  // Collected over all bodies in order of first appearance, without duplicates.
  std::vector<int> groups;
  for (int i = 0; i < numBody; ++i) {
    if (!tess || !tess[i])
      continue;
    ego body = nullptr;
    int state = 0, nglobal = 0;
    if ((status = GX_statusTessBody(tess[i], &body, &state, &nglobal)) < 0) {
      MU_STATUS(ctx, status, 0);
      return status;
    }
    int nface = 0;
    ego *faces = nullptr;
    if ((status = GX_getBodyTopos(body, nullptr, GX_FACE, &nface, &faces)) != 0) {
      MU_STATUS(ctx, status, 0);
      return status;
    }
    // Copying the list lets the library's array be freed at once, so none of the later error
    // returns has to release it.
    std::vector<ego> faceList(faces, faces + nface);
    GX_free(faces);
    int atype = 0, nmixed = -1;
    const int *mixed = nullptr;
    const double *reals = nullptr;
    const char *str = nullptr;
    status = GX_attributeRet(tess[i], ".mixed", &atype, &nmixed, &mixed, &reals, &str);
    // A missing attribute means that no face has triangles paired into quads. When it is present,
    // it must hold one integer per face, because it is indexed by face below.
    if (status == GX_NOTFOUND || status == AIM_NOTFOUND) {
      mixed = nullptr;
    } else if (status < -1) {
      MU_STATUS(ctx, status, 0);
      return status;
    } else if (status == 0 && (atype != GX_ATTRINT || nmixed != nface)) {
      aim_message(ctx, AIM_ERROR, 0, "meshUtils", __LINE__, __func__,
                  "Tessellation attribute .mixed holds %d counts for %d faces!", nmixed, nface);
      return AIM_BADTESS;
    }
    // Holds 1-based face numbers, the form the tessellation calls and eIndex use, while faceList
    // and mixed are indexed from 0.
    std::vector<int> bound;
    int ntri = 0, nquad = 0;
    for (int j = 0; j < nface; ++j) {
      const char *value = nullptr;
      if (retrieve_VORNBoundAttr(faceList[j], &value) != 0 || std::strcmp(value, boundName) != 0)
        continue;
      // Only the presence of the attribute matters here, and its value is not looked at. The
      // ignored face adds neither elements nor a group.
      if (retrieve_VORNIgnoreAttr(faceList[j], &value) == 0) {
        std::printf("fea_fillDiscr: WARNING: vornIgnore found on bound %s\n", boundName);
        continue;
      }
      if (retrieve_VORNGroupAttr(faceList[j], &value) != 0) {
        std::printf("vornBound found on face %d, but no vorGroup found!!!\n", j);
        continue;
      }
      int index = 0;
      if (get_mapAttrToIndexIndex(groupMap, value, &index) != 0) {
        std::printf("vornGroup %s NOT found in attrMap\n", value);
        continue;
      }
      if (std::find(groups.begin(), groups.end(), index) == groups.end())
        groups.push_back(index);
      bound.push_back(j + 1);
      int npts = 0, npatch = 0;
      const double *xyz = nullptr, *uv = nullptr;
      const int *pt = nullptr, *pi = nullptr;
      // A face with quad patches is counted from its patches alone, and the continue below keeps
      // its triangles out of ntri. A patch of w by h points has (w-1)*(h-1) quads, so 4 by 3
      // points give 6.
      if (GX_getQuads(tess[i], j + 1, &npts, &xyz, &uv, &pt, &pi, &npatch) == 0 && npatch > 0) {
        for (int k = 1; k <= npatch; ++k) {
          int w = 0, h = 0;
          const int *ipts = nullptr, *bounds = nullptr;
          if ((status = GX_getPatch(tess[i], j + 1, k, &w, &h, &ipts, &bounds)) != 0) {
            MU_STATUS(ctx, status, 0);
            return status;
          }
          nquad += (w - 1) * (h - 1);
        }
        continue;
      }
      FaceTris ft;
      if ((status = face_tris(tess[i], j + 1, ft)) != 0) {
        MU_STATUS(ctx, status, 0);
        return status;
      }
      // The attribute gives the number of quads on the face, each made of two triangles. With 10
      // triangles and q = 3, the face adds 3 quads and 10 - 6 = 4 plain triangles. The long long
      // product keeps a huge q from overflowing before it is rejected.
      const int q = mixed ? mixed[j] : 0;
      if (q < 0 || 2LL * q > ft.ntri) {
        aim_message(ctx, AIM_ERROR, 0, "meshUtils", __LINE__, __func__,
                    "Face %d: %d quads cannot be made of %d triangles!", j + 1, q, ft.ntri);
        return AIM_BADTESS;
      }
      nquad += q;
      ntri += ft.ntri - 2 * q;
    }
    if (bound.empty())
      continue;
    if (ntri == 0 && nquad == 0) {
      aim_message(ctx, AIM_ERROR, 0, "meshUtils", __LINE__, __func__, "No tri or quad elements on bound %s",
                  boundName);
      return AIM_BADTESS;
    }
    // The array grows by one entry per contributing body. It may move when it grows, so the
    // reference db is taken afterwards and is used only within this iteration.
    void *grown = GX_reall(discr->bodys, (static_cast<size_t>(discr->numBodies) + 1) * sizeof(vornBodyDiscr));
    if (!grown) {
      MU_STATUS(ctx, AIM_NOMEMORY, 1, "AIM_REALL: %s size %zu type %s", "discr->bodys",
                static_cast<size_t>(discr->numBodies) + 1, "vornBodyDiscr");
      return AIM_NOMEMORY;
    }
    discr->bodys = static_cast<vornBodyDiscr *>(grown);
    vornBodyDiscr &db = discr->bodys[discr->numBodies];
    aim_initBodyDiscr(&db);
    // Counted as soon as it is initialised, so a body whose later allocations fail is still part
    // of discr with its fields in a known state.
    ++discr->numBodies;
    db.tessellation = tess[i];
    db.numElems = ntri + nquad;
    db.elems = static_cast<vornElement *>(GX_calloc(db.numElems, sizeof(vornElement)));
    // One pool serves all elements of the body, and each element's gIndices points into it, so
    // those pointers must not be freed singly. Every corner takes two ints: 6 for a triangle and 8
    // for a quad. Four triangles and three quads need 24 + 24 = 48.
    db.gIndices = static_cast<int *>(
        GX_calloc(6 * static_cast<size_t>(ntri) + 8 * static_cast<size_t>(nquad), sizeof(int)));
    if (!db.elems || !db.gIndices) {
      MU_STATUS(ctx, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s",
                !db.elems ? "discBody->elems" : "discBody->gIndices", static_cast<size_t>(db.numElems),
                !db.elems ? "vornElement" : "int");
      return AIM_NOMEMORY;
    }
    // Maps a global vertex number to its point number, with 0 meaning not yet numbered. The map is
    // new for each body while numPoints runs on, so vertices of different bodies never share a
    // point.
    std::vector<int> stitched(static_cast<size_t>(nglobal) + 1, 0);
    int made = 0, *pool = db.gIndices;
    for (int f : bound) {
      FaceTris ft;
      if ((status = face_tris(tess[i], f, ft)) != 0) {
        std::printf(" fea_fillDiscr: GX_getTessFace %d = %d for Body %d!\n", f, status, i + 1);
        return status;
      }
      std::vector<int> global(static_cast<size_t>(ft.npts) + 1, 0);
      for (int v = 1; v <= ft.npts; ++v) {
        if ((status = GX_localToGlobal(tess[i], f, v, &global[v])) != 0) {
          MU_STATUS(ctx, status, 0);
          return status;
        }
        // Checked before the value is used as an index into stitched. Two faces that meet at an
        // edge yield the same global number there, so the second one reuses the point made by the
        // first.
        if (global[v] < 1 || global[v] > nglobal)
          return AIM_BADTESS;
        if (stitched[global[v]] == 0)
          stitched[global[v]] = ++discr->numPoints;
      }
      // Appends the pair (point number, local vertex number) and advances pool. An element must
      // therefore take its gIndices from pool before its first corner is written.
      auto corner = [&](int local) {
        *pool++ = stitched[global[local]];
        *pool++ = local;
      };
      int npts = 0, npatch = 0;
      const double *xyz = nullptr, *uv = nullptr;
      const int *pt = nullptr, *pi = nullptr;
      if (GX_getQuads(tess[i], f, &npts, &xyz, &uv, &pt, &pi, &npatch) == 0 && npatch > 0) {
        if (npatch != 1) {
          aim_message(
              ctx, AIM_ERROR, 0, "meshUtils", __LINE__, __func__,
              "fea_fillDiscr: GX_localToGlobal accidentally only works for a single quad patch! FIXME!");
          return AIM_BADTYPE;
        }
        int w = 0, h = 0;
        const int *V = nullptr, *bounds = nullptr;
        if ((status = GX_getPatch(tess[i], f, 1, &w, &h, &V, &bounds)) != 0) {
          MU_STATUS(ctx, status, 0);
          return status;
        }
        // Cells are visited row by row, and cell k covers triangles 2k+1 and 2k+2. For w = 3 and h
        // = 2, the first cell uses V[0], V[1], V[4], V[3] with triangles 1 and 2, and the second
        // V[1], V[2], V[5], V[4] with triangles 3 and 4. The corners go round the cell, not across
        // it.
        for (int j = 1, k = 0; j < h; ++j)
          for (int c = 1; c < w; ++c, ++k) {
            vornElement &e = db.elems[made++];
            e.tIndex = 2;
            e.eIndex = f;
            e.gIndices = pool;
            e.tessTris[0] = 2 * k + 1;
            e.tessTris[1] = 2 * k + 2;
            for (int p : {(j - 1) * w + c - 1, (j - 1) * w + c, j * w + c, j * w + c - 1})
              corner(V[p]);
          }
        continue;
      }
      const int q = mixed ? mixed[f - 1] : 0;
      // The plain triangles come first in the face's list and the paired ones fill its end. The
      // split is the same as in the counting walk.
      const int plain = ft.ntri - 2 * q;
      for (int m = 0; m < plain; ++m) {
        vornElement &e = db.elems[made++];
        e.tIndex = 1;
        e.eIndex = f;
        e.gIndices = pool;
        e.tessTris[0] = m + 1;
        // Zero because this element covers a single triangle.
        e.tessTris[1] = 0;
        for (int k = 0; k < 3; ++k)
          corner(ft.tris[3 * m + k]);
      }
      for (int m = 0; m < q; ++m) {
        // Zero-based index of the pair's first triangle. With 4 plain triangles, m = 1 gives r =
        // 6, so the quad covers triangles 7 and 8.
        const int r = plain + 2 * m;
        vornElement &e = db.elems[made++];
        e.tIndex = 2;
        e.eIndex = f;
        e.gIndices = pool;
        e.tessTris[0] = r + 1;
        e.tessTris[1] = r + 2;
        const int *t1 = ft.tris + 3 * r, *t2 = t1 + 3;
        // Triangles (a,b,c) and (a,c,d) become the quad a, b, c, d. This relies on the second
        // triangle listing the fourth corner last.
        for (int local : {t1[0], t1[1], t1[2], t2[2]})
          corner(local);
      }
    }
  }
  // The first entry is the count and the indices follow, so groups 3 and 1 are stored as 2, 3, 1.
  // The extra entry also keeps the allocation non-empty when there are no groups.
  discr->storage = static_cast<int *>(GX_alloc((groups.size() + 1) * sizeof(int)));
  if (!discr->storage) {
    MU_STATUS(ctx, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "storage", groups.size() + 1, "int");
    return AIM_NOMEMORY;
  }
  discr->storage[0] = static_cast<int>(groups.size());
  std::copy(groups.begin(), groups.end(), discr->storage + 1);
  return 0;
}

} // extern "C"
