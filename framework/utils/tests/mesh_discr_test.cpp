// Bound discretisations from a real box tessellation.
#include "aim_transfer.h"
#include "mesh_utils.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{

void free_discr(boundDiscr &d)
{
  for (int t = 0; d.types && t < d.numTypes; ++t) {
    GX_free(d.types[t].refCoords);
    GX_free(d.types[t].triIndices);
    GX_free(d.types[t].segIndices);
  }
  GX_free(d.types);
  for (int b = 0; b < d.numBodies; ++b) {
    GX_free(d.bodys[b].elems);
    GX_free(d.bodys[b].gIndices);
  }
  GX_free(d.bodys);
  GX_free(d.storage);
  d = {};
}

std::vector<ego> list(ego body, ego ref, int oclass)
{
  int n = 0;
  ego *l = nullptr;
  EXPECT_EQ(GX_getBodyTopos(body, ref, oclass, &n, &l), 0);
  std::vector<ego> out(l, l + n);
  GX_free(l);
  return out;
}

TEST(BoundDiscretisation, FacesOfABoxOnABound)
{
  ego context = nullptr, box = nullptr, tess = nullptr;
  ASSERT_EQ(GX_open(&context), 0);
  const double data[6] = {0, 0, 0, 1, 2, 3};
  ASSERT_EQ(GX_makeSolidBody(context, GX_BOX, data, &box), 0);
  const std::vector<ego> faces = list(box, nullptr, GX_FACE), edges = list(box, nullptr, GX_EDGE);
  const std::vector<ego> shared = list(box, edges[0], GX_FACE); // two faces sharing edge 1
  ASSERT_EQ(shared.size(), 2u);
  ego third = nullptr;
  for (ego f : faces)
    if (f != shared[0] && f != shared[1] && !third)
      third = f;
  auto text = [](ego o, const char *n, const char *v) {
    GX_attributeAdd(o, n, GX_ATTRSTRING, 1, nullptr, nullptr, v);
  };
  mapAttrToIndexStruct map;
  initiate_mapAttrToIndexStruct(&map);
  for (const char *n : {"a", "b", "c"})
    increment_mapAttrToIndexStruct(&map, n);
  const char *groups[3] = {"c", "a", "c"};
  const ego tagged[3] = {shared[0], shared[1], third};
  for (int k = 0; k < 3; ++k) {
    text(tagged[k], "vornBound", "wing");
    text(tagged[k], "vornGroup", groups[k]);
  }
  const double params[3] = {0.7, 0.1, 20};
  ASSERT_EQ(GX_makeTessBody(box, params, &tess), 0);

  boundDiscr d = {};
  testing::internal::CaptureStdout();
  ASSERT_EQ(mesh_fillDiscr("wing", &map, 1, &tess, &d), 0);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(d.numBodies, 1);
  EXPECT_EQ(std::vector<int>(d.storage, d.storage + 3), (std::vector<int>{2, 3, 1}));
  // Distinct vertices of the tagged faces, each numbered once.
  std::set<int> vertices;
  int ntri = 0;
  for (ego f : tagged) {
    const int fi = GX_indexBodyTopo(box, f);
    int npts = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
    GX_getTessFace(tess, fi, &npts, &xyz, &uv, &pt, &pi, &nt, &tris, &tric);
    ntri += nt;
    for (int v = 1; v <= npts; ++v) {
      int g = 0;
      GX_localToGlobal(tess, fi, v, &g);
      vertices.insert(g);
    }
  }
  EXPECT_EQ(d.numPoints, static_cast<int>(vertices.size()));
  EXPECT_EQ(d.bodys[0].numElems, ntri);
  std::set<int> points;
  for (int e = 0; e < d.bodys[0].numElems; ++e) {
    EXPECT_EQ(d.bodys[0].elems[e].tIndex, 1);
    EXPECT_EQ(d.bodys[0].elems[e].tessTris[1], 0);
    for (int k = 0; k < 3; ++k)
      points.insert(d.bodys[0].elems[e].gIndices[2 * k]);
  }
  EXPECT_EQ(static_cast<int>(points.size()), d.numPoints);
  free_discr(d);

  // Quads from ".mixed" follow the triangles: t - 4 triangles, then 2 quads.
  const int first = GX_indexBodyTopo(box, shared[0]);
  std::vector<int> mixed(faces.size(), 0);
  mixed[first - 1] = 2;
  GX_attributeAdd(tess, ".mixed", GX_ATTRINT, static_cast<int>(mixed.size()), mixed.data(), nullptr, nullptr);
  text(shared[1], "vornBound", "other");
  text(third, "vornBound", "other");
  testing::internal::CaptureStdout();
  ASSERT_EQ(mesh_fillDiscr("wing", &map, 1, &tess, &d), 0);
  testing::internal::GetCapturedStdout();
  int nt = 0, npts = 0;
  const double *xyz = nullptr, *uv = nullptr;
  const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
  GX_getTessFace(tess, first, &npts, &xyz, &uv, &pt, &pi, &nt, &tris, &tric);
  ASSERT_EQ(d.bodys[0].numElems, nt - 2);
  EXPECT_EQ(d.bodys[0].elems[nt - 5].tIndex, 1);
  EXPECT_EQ(d.bodys[0].elems[nt - 4].tIndex, 2);
  EXPECT_EQ(d.bodys[0].elems[nt - 3].tIndex, 2);
  free_discr(d);
  GX_attributeDel(tess, ".mixed");

  // A tagged face with "vornIgnore": the warning, no body entry.
  text(shared[0], "vornIgnore", "true");
  testing::internal::CaptureStdout();
  ASSERT_EQ(mesh_fillDiscr("wing", &map, 1, &tess, &d), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "fea_fillDiscr: WARNING: vornIgnore found on bound wing\n");
  EXPECT_EQ(d.numBodies, 0);
  free_discr(d);
  // An unused bound name: no bodies, storage 0.
  ASSERT_EQ(mesh_fillDiscr("nothing", &map, 1, &tess, &d), 0);
  EXPECT_EQ(d.numBodies, 0);
  EXPECT_EQ(d.storage[0], 0);
  free_discr(d);
  destroy_mapAttrToIndexStruct(&map);
  GX_close(context);
}

} // namespace
