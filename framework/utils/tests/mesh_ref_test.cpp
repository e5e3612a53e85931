// Mesh data from real tessellations, mesh references stored and loaded back,
// and references moved onto other bodies.
#include "aim_test_host.h"
#include "mesh_utils.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Copies the kernel's list into a vector and frees the list here, so callers own nothing. Kernel
// numbers start at 1, so face 3 is element 2 of the result.
std::vector<ego> ref_topos(ego body, int oclass)
{
  int n = 0;
  ego *list = nullptr;
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, oclass, &n, &list), 0);
  std::vector<ego> out(list, list + n);
  GX_free(list);
  return out;
}

// The ASSERT leaves only this helper: a failed add is recorded and the calling test goes on.
void text(ego object, const char *name, const char *value)
{
  ASSERT_EQ(GX_attributeAdd(object, name, GX_ATTRSTRING, 1, nullptr, nullptr, value), 0);
}

// Two boxes in the host problem, every face "wing", tessellated, and a mesh
// reference over both with a consecutive numbering.
struct TwoBoxes {
  // Declared first and so destroyed last: the host and its kernel context outlive the other
  // members.
  TestHost h;
  ego bodies[2] = {nullptr, nullptr};
  ego tess[2] = {nullptr, nullptr};
  aimMeshRef ref;
  mapAttrToIndexStruct groups;

  explicit TwoBoxes(double length = 0.6)
  {
    for (int b = 0; b < 2; ++b) {
      // Box b starts at x = 3b with sides 1, 2 and 3, so the bodies span x 0 to 1 and 3 to 4 and
      // do not touch.
      const double data[6] = {3.0 * b, 0, 0, 1, 2, 3};
      EXPECT_EQ(GX_makeSolidBody(h.p->kernelContext, GX_BOX, data, &bodies[b]), 0);
      for (ego f : ref_topos(bodies[b], GX_FACE))
        text(f, "vornGroup", "wing");
    }
    EXPECT_EQ(vorn_setBodies(h.p, 2, bodies), 0);
    EXPECT_EQ(aim_initMeshRef(&ref, 1), 0);
    ref.maps = static_cast<aimMeshTessMap *>(GX_calloc(2, sizeof(aimMeshTessMap)));
    ref.mapCount = 2;
    int offset = 0;
    for (int b = 0; b < 2; ++b) {
      const double params[3] = {length, 0.05, 20};
      EXPECT_EQ(GX_makeTessBody(bodies[b], params, &tess[b]), 0);
      ref.maps[b].tess = tess[b];
      // Reads tess[b], so the tessellation must already be made.
      const int n = points(b);
      ref.maps[b].map = static_cast<int32_t *>(GX_alloc(n * sizeof(int32_t)));
      // Mesh numbers start at 1 and run on across bodies. If the first body had 8 points, it would
      // get 1 to 8 and the second would start at 9.
      for (int i = 0; i < n; ++i)
        ref.maps[b].map[i] = offset + i + 1;
      offset += n;
    }
    ref.bnds = static_cast<aimMeshBnd *>(GX_calloc(2, sizeof(aimMeshBnd)));
    ref.bndCount = 2;
    // Both names need four letters, because the round-trip test finds a byte position in the
    // stored file by counting 5 bytes per name.
    ref.bnds[0] = {GX_strdup("wing"), 1};
    ref.bnds[1] = {GX_strdup("tail"), 7};
    ref.fileName = GX_strdup((h.root() + "/mesh").c_str());
    EXPECT_EQ(initiate_mapAttrToIndexStruct(&groups), 0);
    // Keeps the map builder's output out of the test log. Captures cannot be nested, so this one
    // must end before a test starts its own.
    testing::internal::CaptureStdout();
    EXPECT_EQ(create_VORNGroupAttrToIndexMap(2, bodies, -1, &groups), 0);
    testing::internal::GetCapturedStdout();
  }
  ~TwoBoxes()
  {
    // Cleared whatever a test left in it, so that freeing the reference does not take the
    // tessellations along.
    ref.deleteTess = 0;
    EXPECT_EQ(aim_freeMeshRef(&ref), 0);
    EXPECT_EQ(destroy_mapAttrToIndexStruct(&groups), 0);
  }
  // Counts the points of tess[b], not of ref.maps[b].tess; the two differ once a morph has
  // replaced the reference's tessellation.
  int points(int b) const
  {
    ego body = nullptr;
    int state = 0, n = 0;
    EXPECT_EQ(GX_statusTessBody(tess[b], &body, &state, &n), GX_SUCCESS);
    return n;
  }
  // Kernel triangles of body b as global numbers plus offset.
  std::vector<std::array<int, 3>> triangles(int b, int offset, int face = 0) const
  {
    // Filled in face order, then in the kernel's triangle order. Tests compare whole vectors, so
    // this order matters. A face of 0 takes all faces, otherwise only that one, counted from 1.
    std::vector<std::array<int, 3>> out;
    const int nface = static_cast<int>(ref_topos(bodies[b], GX_FACE).size());
    for (int f = 1; f <= nface; ++f) {
      if (face && f != face)
        continue;
      int npts = 0, ntri = 0;
      const double *xyz = nullptr, *uv = nullptr;
      const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
      EXPECT_EQ(GX_getTessFace(tess[b], f, &npts, &xyz, &uv, &pt, &pi, &ntri, &tris, &tric), 0);
      for (int t = 0; t < ntri; ++t) {
        std::array<int, 3> g;
        for (int k = 0; k < 3; ++k) {
          // A face numbers its points locally, so a corner shared by three faces can have three
          // local numbers. The global number is unique in the body; with an offset of 8, global
          // point 3 becomes 11.
          EXPECT_EQ(GX_localToGlobal(tess[b], f, tris[3 * t + k], &g[k]), GX_SUCCESS);
          g[k] += offset;
        }
        out.push_back(g);
      }
    }
    return out;
  }
};

// Valid only for triangle groups: element e is read from entries 3e to 3e + 2 of the flat list.
std::vector<std::array<int, 3>> group_triangles(const aimMeshElemGroup &g)
{
  std::vector<std::array<int, 3>> out;
  for (int e = 0; e < g.elementCount; ++e)
    out.push_back({g.elements[3 * e], g.elements[3 * e + 1], g.elements[3 * e + 2]});
  return out;
}

TEST(MeshData, TwoBodiesShareOneTriangleGroupWithOffsetNumbers)
{
  TwoBoxes t;
  // The mesh data starts out null and is allocated by the call. The test then owns it and frees it
  // in two steps, first the contents and then the struct.
  aimMeshPair pair{nullptr, &t.ref};
  ASSERT_EQ(mesh_surfaceMeshData(t.h.a, &t.groups, &pair), 0);
  const aimMeshData *m = pair.meshData;
  const int n0 = t.points(0), n1 = t.points(1);
  EXPECT_EQ(m->dimension, 3);
  ASSERT_EQ(m->vertexCount, n0 + n1);
  ASSERT_EQ(m->nElemGroup, 1);
  EXPECT_STREQ(m->elemGroups[0].groupName, "wing");
  EXPECT_EQ(m->elemGroups[0].id, 1);
  EXPECT_EQ(m->elemGroups[0].topology, AIM_TRI);
  auto expect = t.triangles(0, 0);
  const auto second = t.triangles(1, n0);
  expect.insert(expect.end(), second.begin(), second.end());
  EXPECT_EQ(group_triangles(m->elemGroups[0]), expect);
  double xyz[3];
  int pt = 0, pi = 0;
  // verts counts from 0 while mesh numbers count from 1, so point 1 of the second body sits at
  // verts[n0]. The comparison is exact because coordinates should be copied, not recomputed.
  EXPECT_EQ(GX_getGlobal(t.tess[1], 1, &pt, &pi, xyz), GX_SUCCESS);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(m->verts[n0][k], xyz[k]);
  EXPECT_EQ(aim_freeMeshData(pair.meshData), 0);
  GX_free(pair.meshData);
}

TEST(MeshData, MixedQuadsEdgesAndFaceFailures)
{
  TwoBoxes t;
  // Edge 1 of the first body joins "wing": a line group before the face groups.
  const std::vector<ego> edges = ref_topos(t.bodies[0], GX_EDGE);
  text(edges[0], "vornGroup", "wing");
  // One entry per face of the box, giving the number of quads in that face; entry 1 stands for
  // face 2.
  std::vector<int> mixed(6, 0);
  mixed[1] = 1;
  ASSERT_EQ(GX_attributeAdd(t.tess[0], ".mixed", GX_ATTRINT, 6, mixed.data(), nullptr, nullptr), 0);
  aimMeshPair pair{nullptr, &t.ref};
  ASSERT_EQ(mesh_surfaceMeshData(t.h.a, &t.groups, &pair), 0);
  const aimMeshData *m = pair.meshData;
  ASSERT_EQ(m->nElemGroup, 3);
  EXPECT_EQ(m->elemGroups[0].topology, AIM_LINE);
  EXPECT_STREQ(m->elemGroups[0].groupName, "wing");
  int npts = 0;
  const double *xyz = nullptr, *tp = nullptr;
  EXPECT_EQ(GX_getTessEdge(t.tess[0], 1, &npts, &xyz, &tp), GX_SUCCESS);
  // A chain of points has one segment fewer than points: 5 points give 4 lines.
  EXPECT_EQ(m->elemGroups[0].elementCount, npts - 1);
  EXPECT_EQ(m->elemGroups[2].topology, AIM_QUAD);
  ASSERT_EQ(m->elemGroups[2].elementCount, 1);
  // The quad replaces the last two triangles of face 2. It takes all of the first and the last
  // corner of the second: (1, 2, 3) and (1, 3, 4) become 1, 2, 3, 4.
  const auto face2 = t.triangles(0, 0, 2);
  const size_t tcount = face2.size();
  const auto &a = face2[tcount - 2], &b = face2[tcount - 1];
  const std::array<int, 4> quad = {a[0], a[1], a[2], b[2]};
  EXPECT_EQ(std::vector<int>(m->elemGroups[2].elements, m->elemGroups[2].elements + 4),
            std::vector<int>(quad.begin(), quad.end()));
  const int ntri = m->elemGroups[1].elementCount;
  // One quad uses up two triangles. Only the sizes are used, so the second body needs no offset
  // here.
  EXPECT_EQ(ntri, static_cast<int>(t.triangles(0, 0).size() + t.triangles(1, 0).size()) - 2);
  EXPECT_EQ(aim_freeMeshData(pair.meshData), 0);
  GX_free(pair.meshData);
  // The pointer is stale after the free, and the failing calls below are checked to leave it null.
  pair.meshData = nullptr;

  // A quad count that does not fit its face, or one count short.
  for (int bad : {static_cast<int>(tcount) / 2 + 1, -1}) {
    // Each quad needs two triangles. For a face of 10 the first bad count is 6, which would take
    // 12; the second is negative.
    mixed[1] = bad;
    EXPECT_EQ(GX_attributeAdd(t.tess[0], ".mixed", GX_ATTRINT, 6, mixed.data(), nullptr, nullptr),
              GX_SUCCESS);
    EXPECT_EQ(mesh_surfaceMeshData(t.h.a, &t.groups, &pair), AIM_BADTESS) << bad;
    EXPECT_EQ(pair.meshData, nullptr);
  }
  EXPECT_EQ(GX_attributeAdd(t.tess[0], ".mixed", GX_ATTRINT, 5, mixed.data(), nullptr, nullptr), GX_SUCCESS);
  EXPECT_EQ(mesh_surfaceMeshData(t.h.a, &t.groups, &pair), AIM_BADTESS);
  // Without this the next call could fail on the quad counts instead of the missing group name.
  EXPECT_EQ(GX_attributeDel(t.tess[0], ".mixed"), GX_SUCCESS);
  // The printed text is compared in full below, so earlier errors must be gone.
  vorn_clearErrors(t.h.a);

  // A face without "vornGroup" fails with the attribute listing.
  ego face = ref_topos(t.bodies[1], GX_FACE)[2];
  EXPECT_EQ(GX_attributeDel(face, "vornGroup"), GX_SUCCESS);
  text(face, "other", "x");
  EXPECT_EQ(mesh_surfaceMeshData(t.h.a, &t.groups, &pair), GX_NOTFOUND);
  EXPECT_EQ(pair.meshData, nullptr);
  EXPECT_EQ(TestHost::printed(t.h.a),
            "a: meshUtils:<line> in build():\n  Error: No vornGroup attribute found on "
            "Face 3, unable to assign a index value\n  Available attributes are:\n"
            "     other: x\n");
  // No file name: refused before anything is touched.
  GX_free(t.ref.fileName);
  // Sets up the case and also keeps the destructor from freeing the name a second time.
  t.ref.fileName = nullptr;
  EXPECT_EQ(mesh_surfaceMeshData(t.h.a, &t.groups, &pair), AIM_NULLCONTEXT);
}

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty string.
std::string contents(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A map carries no length, so the point counts come from t, whose tessellations must match the
// first reference. Coordinates are sampled at the last point of each body.
void expect_same(const aimMeshRef &a, const aimMeshRef &b, const TwoBoxes &t)
{
  EXPECT_EQ(a.type, b.type);
  ASSERT_EQ(a.mapCount, b.mapCount);
  for (int i = 0; i < a.mapCount; ++i) {
    const int n = t.points(i);
    EXPECT_EQ(std::vector<int>(a.maps[i].map, a.maps[i].map + n),
              std::vector<int>(b.maps[i].map, b.maps[i].map + n));
    double x[3], y[3];
    int pt = 0, pi = 0;
    EXPECT_EQ(GX_getGlobal(a.maps[i].tess, n, &pt, &pi, x), GX_SUCCESS);
    EXPECT_EQ(GX_getGlobal(b.maps[i].tess, n, &pt, &pi, y), GX_SUCCESS);
    EXPECT_EQ(std::vector<double>(x, x + 3), std::vector<double>(y, y + 3));
  }
  ASSERT_EQ(a.bndCount, b.bndCount);
  for (int i = 0; i < a.bndCount; ++i) {
    EXPECT_STREQ(a.bnds[i].groupName, b.bnds[i].groupName);
    EXPECT_EQ(a.bnds[i].id, b.bnds[i].id);
  }
}

TEST(MeshReference, StoreLoadRoundTripAndDamagedFiles)
{
  TwoBoxes t(3.0); // coarse: the file is cut at every byte
  t.h.a->entryPoint = AIM_PHASE_PRE;
  std::filesystem::create_directories(t.h.root() + "/a");
  // The mesh file must exist beside the reference's base name, since the store is expected to
  // bring it into the analysis directory.
  std::ofstream(t.h.root() + "/mesh.stl") << "solid x\nendsolid x\n";
  ASSERT_EQ(aim_storeMeshRef(t.h.a, &t.ref, ".stl"), 0);
  const std::string dat = t.h.root() + "/a/meshRef.dat";
  const std::string first = contents(dat);
  ASSERT_EQ(aim_storeMeshRef(t.h.a, &t.ref, ".stl"), 0);
  EXPECT_EQ(contents(dat), first); // byte-identical
  EXPECT_TRUE(fs::exists(t.h.root() + "/a/mesh.stl"));

  aimMeshRef loaded;
  EXPECT_EQ(aim_initMeshRef(&loaded, 0), 0);
  ASSERT_EQ(aim_loadMeshRef(t.h.a, &loaded), 0);
  expect_same(t.ref, loaded, t);
  EXPECT_EQ(loaded.deleteTess, 1);
  EXPECT_STREQ(loaded.fileName, (t.h.root() + "/a/mesh").c_str());

  // Without extension: no file name.
  ASSERT_EQ(aim_storeMeshRef(t.h.a, &t.ref, nullptr), 0);
  // The reference still holds the previous load, so this also covers loading into one already
  // filled.
  ASSERT_EQ(aim_loadMeshRef(t.h.a, &loaded), 0);
  EXPECT_EQ(loaded.fileName, nullptr);
  EXPECT_EQ(loaded.deleteTess, 1);
  const std::string good = contents(dat);

  // Cut at every byte: -332, the partial reference freeable (no leak).
  for (size_t cut = 0; cut < good.size(); ++cut) {
    // The temporary stream closes at the end of the statement, so the shortened file is on disk
    // before the load. A cut of 0 gives an empty file.
    std::ofstream(dat, std::ios::binary | std::ios::trunc)
        .write(good.data(), static_cast<std::streamsize>(cut));
    EXPECT_EQ(aim_loadMeshRef(t.h.a, &loaded), AIM_IOERR) << cut;
  }
  // A name length of 2^40.
  std::string huge = good;
  // Counted back 46 bytes from the end, which holds only for a file stored without a file name and
  // with these two boundary names.
  const size_t at = good.size() - 8 - 4 - 5 - 8 - 4 - 5 - 8 - 4; // first boundary's length
  const int64_t big = int64_t{1} << 40;
  // Copied bytewise because the position need not be aligned for an 8-byte integer.
  std::memcpy(huge.data() + at, &big, 8);
  std::ofstream(dat, std::ios::binary | std::ios::trunc) << huge;
  EXPECT_EQ(aim_loadMeshRef(t.h.a, &loaded), AIM_IOERR);
  EXPECT_EQ(aim_freeMeshRef(&loaded), 0);
  vorn_clearErrors(t.h.a);

  // A model whose body count differs from the map count.
  std::ofstream(dat, std::ios::binary | std::ios::trunc) << good;
  // A shallow copy that shares its pointers with t.ref, so it must not be freed.
  aimMeshRef one = t.ref;
  one.mapCount = 1;
  ASSERT_EQ(aim_storeMeshRef(t.h.a, &one, nullptr), 0);
  std::string wrong = good;
  // Must follow the store, which writes meshRef.dat too. Now the data file lists two maps beside a
  // model stored with one body.
  std::ofstream(dat, std::ios::binary | std::ios::trunc) << wrong;
  EXPECT_EQ(aim_loadMeshRef(t.h.a, &loaded), AIM_IOERR);
  EXPECT_NE(TestHost::printed(t.h.a).find("Missmatch between meshRef.gexon and meshRef.dat!"),
            std::string::npos);
  EXPECT_EQ(aim_freeMeshRef(&loaded), 0);
}

TEST(MeshReference, MorphOntoTheSameBodiesProjectsNothing)
{
  TwoBoxes t;
  t.ref.deleteTess = 0;
  ego bodies[2] = {t.bodies[0], t.bodies[1]};
  testing::internal::CaptureStdout();
  EXPECT_EQ(aim_morphMeshUpdate(t.h.a, &t.ref, 2, bodies), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(t.ref.maps[0].tess, t.tess[0]);
  EXPECT_EQ(t.ref.deleteTess, 0);
  // One body for two maps is refused.
  EXPECT_EQ(aim_morphMeshUpdate(t.h.a, &t.ref, 1, bodies), AIM_INCONSIST);
  vorn_clearErrors(t.h.a);

  // A rebuild with other sizes: each tessellation is projected onto its new
  // body, kept by the analysis, and keeps its map.
  ego rebuilt[2];
  for (int b = 0; b < 2; ++b) {
    // Still a box with six faces at the same origin, only larger in x and z, so the faces
    // correspond.
    const double data[6] = {3.0 * b, 0, 0, 2, 2, 4};
    ASSERT_EQ(GX_makeSolidBody(t.h.p->kernelContext, GX_BOX, data, &rebuilt[b]), 0);
  }
  // Copied beforehand, so the later check does not depend on what the morph does to the map.
  const std::vector<int> map0(t.ref.maps[0].map, t.ref.maps[0].map + t.points(0));
  testing::internal::CaptureStdout();
  ASSERT_EQ(aim_morphMeshUpdate(t.h.a, &t.ref, 2, rebuilt), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Projecting tessellation 1 (of 2) on to new body\n"
                                                    "Projecting tessellation 2 (of 2) on to new body\n");
  for (int b = 0; b < 2; ++b) {
    ego tess = t.ref.maps[b].tess;
    EXPECT_EQ(GXS_tessBody(tess), rebuilt[b]);
    // The two new tessellations are the last in the analysis's list, in body order: with a count
    // of 5 they are entries 3 and 4.
    EXPECT_EQ(t.h.a->analysis->tessellations[t.h.a->analysis->tessCount - 2 + b], tess);
    ego body = nullptr;
    int state = 0, n = 0;
    ASSERT_EQ(GX_statusTessBody(tess, &body, &state, &n), 0);
    for (int g = 1; g <= n; ++g) {
      double x[3];
      int pt = 0, pi = 0;
      EXPECT_EQ(GX_getGlobal(tess, g, &pt, &pi, x), GX_SUCCESS);
      // The new boxes end at x = 2 and x = 5, and both at z = 4; the margin allows for rounding in
      // the projection.
      EXPECT_LE(x[0], 3.0 * b + 2 + 1e-9);
      EXPECT_LE(x[2], 4 + 1e-9);
    }
  }
  // points(0) still asks the old tessellation here, as the fixture is updated only below.
  EXPECT_EQ(std::vector<int>(t.ref.maps[0].map, t.ref.maps[0].map + t.points(0)), map0);
  t.tess[0] = t.ref.maps[0].tess;
  t.tess[1] = t.ref.maps[1].tess;
}

} // namespace
