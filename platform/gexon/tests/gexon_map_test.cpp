// Body mapping by face and edge attributes and tessellations moved onto
// mapped or rebuilt bodies.
#include "gexon_test_util.h"

#include <algorithm>
#include <vector>

namespace
{

// Bodies are matched through an integer face attribute with GX_mapBody, and GX_mapTessBody then
// carries a tessellation over to the matched body. One test reverses the face ids on a copied box
// and checks the resulting maps and where the moved points lie; the other moves a tessellation
// onto a larger box. ints gives an empty list for an attribute that is not found, so a lost map
// fails its comparison, and it expects the name to belong to an integer attribute.
std::vector<int> ints(ego object, const char *name)
{
  int atype = 0, len = 0;
  const int *v = nullptr;
  const double *r = nullptr;
  const char *s = nullptr;
  if (GX_attributeRet(object, name, &atype, &len, &v, &r, &s) != GX_SUCCESS)
    return {};
  return std::vector<int>(v, v + len);
}

// Sorted coordinates of a tessellation face.
std::vector<std::array<double, 3>> face_points(ego tess, int f)
{
  int npts = 0, ntri = 0;
  const double *xyz = nullptr, *uv = nullptr;
  const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
  EXPECT_EQ(GX_getTessFace(tess, f, &npts, &xyz, &uv, &pt, &pi, &ntri, &tris, &tric), GX_SUCCESS);
  std::vector<std::array<double, 3>> out;
  // Rounding to nine decimals keeps tiny numeric noise from changing the sorted order.
  for (int k = 0; k < npts; ++k)
    out.push_back({std::round(xyz[3 * k] * 1e9) / 1e9, std::round(xyz[3 * k + 1] * 1e9) / 1e9,
                   std::round(xyz[3 * k + 2] * 1e9) / 1e9});
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(KernelTest, MapBodyRenumbersByFaceAttributeAndTheTessellationFollows)
{
  ego body = box(), other = nullptr;
  ASSERT_EQ(GX_copyObject(body, nullptr, &other), GX_SUCCESS);
  const std::vector<ego> f1 = topos(body, GX_FACE), f2 = topos(other, GX_FACE);
  const int n = static_cast<int>(f1.size());
  // Face i of the first body carries id i; face i of the second the id n + 1 - i.
  for (int i = 0; i < n; ++i) {
    // With the 6 faces of a box, the first face gets id 1 on the original and id 6 on the copy.
    const int a = i + 1, b = n - i;
    ASSERT_EQ(GX_attributeAdd(f1[i], "_faceID", GX_ATTRINT, 1, &a, nullptr, nullptr), GX_SUCCESS);
    ASSERT_EQ(GX_attributeAdd(f2[i], "_faceID", GX_ATTRINT, 1, &b, nullptr, nullptr), GX_SUCCESS);
  }
  ego same = nullptr, mapped = nullptr;
  ASSERT_EQ(GX_mapBody(body, body, "_faceID", &same), GX_SUCCESS);
  EXPECT_EQ(same, body); // nothing renumbered: the body itself
  ASSERT_EQ(GX_mapBody(body, other, "_faceID", &mapped), GX_SUCCESS);
  ASSERT_NE(mapped, other);
  // For 6 faces this is 6, 5, 4, 3, 2, 1. Reversal is its own inverse, so the list reads the same
  // from either body to the other.
  std::vector<int> expect(n);
  for (int i = 0; i < n; ++i)
    expect[i] = n - i;
  EXPECT_EQ(ints(mapped, ".fMap"), expect);
  // Edges and nodes carry no ids of their own, so their order has to follow from the faces; the
  // test asks only for valid renumberings.
  const std::vector<int> emap = ints(mapped, ".eMap"), nmap = ints(mapped, ".nMap");
  ASSERT_EQ(emap.size(), topos(body, GX_EDGE).size());
  ASSERT_EQ(nmap.size(), topos(body, GX_NODE).size());
  // Both are permutations.
  for (std::vector<int> m : {emap, nmap}) {
    std::sort(m.begin(), m.end());
    // Once sorted, entry i equals i + 1 only if each number from 1 to the size occurs exactly
    // once.
    for (size_t i = 0; i < m.size(); ++i)
      EXPECT_EQ(m[i], static_cast<int>(i) + 1);
  }

  const double params[3] = {0.4, 0, 0};
  ego tess = nullptr, moved = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS);
  const int mixed[6] = {0, 0, 0, 0, 0, 1};
  ASSERT_EQ(GX_attributeAdd(tess, ".mixed", GX_ATTRINT, 6, mixed, nullptr, nullptr), GX_SUCCESS);
  ASSERT_EQ(GX_mapTessBody(tess, mapped, &moved), GX_SUCCESS);
  EXPECT_EQ(GXS_tessBody(moved), mapped);
  // Face f's triangles now lie on face n + 1 - f of the mapped body.
  const std::vector<ego> mf = topos(mapped, GX_FACE);
  for (int f = 1; f <= n; ++f) {
    EXPECT_EQ(face_points(moved, expect[f - 1]).size(), face_points(tess, f).size()) << f;
    double box[6];
    // Map entries count from 1 and mf from 0, hence the extra - 1. A box face is flat, so its
    // bounding box has no thickness and a point inside it lies on the face.
    ASSERT_EQ(GX_getBoundingBox(mf[expect[f - 1] - 1], box), GX_SUCCESS);
    for (const auto &x : face_points(moved, expect[f - 1]))
      for (int k = 0; k < 3; ++k) {
        EXPECT_GE(x[k], box[k] - 1e-6) << f;
        EXPECT_LE(x[k], box[k + 3] + 1e-6) << f;
      }
  }
  EXPECT_EQ(ints(moved, ".mixed"), std::vector<int>(mixed, mixed + 6));

  ego sphere_body = sphere(), none = nullptr;
  // A sphere and a box differ in their faces, so no matching exists.
  EXPECT_EQ(GX_mapBody(body, sphere_body, "_faceID", &none), GX_TOPOERR);
  // An id that no face of the destination carries.
  const int lost = 99;
  // Replaces id 6 on the copy's first face, which leaves the original's face with id 6 without a
  // partner.
  EXPECT_EQ(GX_attributeAdd(f2[0], "_faceID", GX_ATTRINT, 1, &lost, nullptr, nullptr), GX_SUCCESS);
  EXPECT_EQ(GX_mapBody(body, other, "_faceID", &none), GX_TOPOERR);
  EXPECT_EQ(none, nullptr);
}

TEST_F(KernelTest, MappedTessellationLiesOnARebuiltBody)
{
  ego body = box();
  ego bigger = make(GX_BOX, {0, 0, 0, 2, 2, 3});
  const double params[3] = {0.5, 0, 0};
  ego tess = nullptr, moved = nullptr, mapped = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS);
  // This test puts no _faceID on either body, yet the mapping must succeed and hand back the
  // destination itself, as nothing needs renumbering.
  ASSERT_EQ(GX_mapBody(body, bigger, "_faceID", &mapped), GX_SUCCESS);
  EXPECT_EQ(mapped, bigger);
  ASSERT_EQ(GX_mapTessBody(tess, bigger, &moved), GX_SUCCESS);
  ego b = nullptr;
  int state = 0, n = 0, n0 = 0;
  EXPECT_EQ(GX_statusTessBody(moved, &b, &state, &n), 0);
  EXPECT_EQ(GX_statusTessBody(tess, &b, &state, &n0), GX_SUCCESS);
  EXPECT_EQ(n, n0);
  // Every point on the surface of the 2 x 2 x 3 box.
  for (int g = 1; g <= n; ++g) {
    int pt = 0, pi = 0;
    double x[3];
    ASSERT_EQ(GX_getGlobal(moved, g, &pt, &pi, x), GX_SUCCESS);
    const double lo[3] = {0, 0, 0}, hi[3] = {2, 2, 3};
    bool on = false;
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(x[k], lo[k] - 1e-9);
      EXPECT_LE(x[k], hi[k] + 1e-9);
      // Being within the limits on all axes and touching one of them puts a point on the surface:
      // (2, 0.7, 1.5) passes through x, while (1, 1, 1) would fail.
      on = on || std::abs(x[k] - lo[k]) < 1e-9 || std::abs(x[k] - hi[k]) < 1e-9;
    }
    EXPECT_TRUE(on) << g;
  }
}

} // namespace
