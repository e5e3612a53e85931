// Tessellation control on real bodies, checked on the attributes written and
// on the tessellation the kernel makes afterwards.
#include "mesh_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// Owns a kernel context, a box body, the attribute map and the sizing entries that
// mesh_modifyBodyTess works on. A test adds entries, calls modify, then reads the result back with
// rpos or edge_points.
struct Box {
  ego context = nullptr, body = nullptr;
  mapAttrToIndexStruct map;
  std::vector<meshSizingStruct> props;
  Box(double dx = 1, double dy = 2, double dz = 3)
  {
    EXPECT_EQ(GX_open(&context), 0);
    const double data[6] = {0, 0, 0, dx, dy, dz};
    EXPECT_EQ(GX_makeSolidBody(context, GX_BOX, data, &body), 0);
    EXPECT_EQ(initiate_mapAttrToIndexStruct(&map), 0);
  }
  ~Box()
  {
    for (auto &p : props)
      EXPECT_EQ(destroy_meshSizingStruct(&p), 0);
    EXPECT_EQ(destroy_mapAttrToIndexStruct(&map), 0);
    (void)GX_close(context);
  }
  std::vector<ego> edges() const
  {
    int n = 0;
    ego *list = nullptr;
    EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_EDGE, &n, &list), GX_SUCCESS);
    // Copies the handles so that the kernel's list can be freed here. Edge number e, counted from
    // 1, sits at index e - 1.
    std::vector<ego> out(list, list + n);
    GX_free(list);
    return out;
  }
  // Entry for the "vornMesh" value `name` on the given edges.
  meshSizingStruct &entry(const char *name, const std::vector<int> &edgeNumbers)
  {
    // The name is registered first because the index looked up next links the attribute value on
    // the edges to its sizing entry in props.
    EXPECT_EQ(increment_mapAttrToIndexStruct(&map, name), 0);
    int index = 0;
    EXPECT_EQ(get_mapAttrToIndexIndex(&map, name, &index), 0);
    const std::vector<ego> all = edges();
    for (int e : edgeNumbers)
      EXPECT_EQ(GX_attributeAdd(all[e - 1], "vornMesh", GX_ATTRSTRING, 1, nullptr, nullptr, name),
                GX_SUCCESS);
    // Growing props can move its elements, so a reference returned by an earlier call may be
    // invalid after this one. Finish setting one entry before asking for the next.
    props.emplace_back();
    EXPECT_EQ(initiate_meshSizingStruct(&props.back()), 0);
    props.back().attrIndex = index;
    props.back().edgeDistribution = 1;
    return props.back();
  }
  int modify(int minPts, int maxPts, int quad, double *length)
  {
    const double params[3] = {0.5, 0.1, 30};
    testing::internal::CaptureStdout();
    const int status = mesh_modifyBodyTess(static_cast<int>(props.size()), props.data(), minPts, maxPts, quad,
                                           length, params, &map, 1, &body);
    output = testing::internal::GetCapturedStdout();
    return status;
  }
  // Point counts of every edge in the tessellation the kernel makes now.
  std::vector<int> edge_points() const
  {
    // Tessellates the body anew with the same three numbers as modify, so the counts reflect the
    // attributes modify left on it. They include both end points of an edge.
    const double params[3] = {0.5, 0.1, 30};
    ego tess = nullptr;
    EXPECT_EQ(GX_makeTessBody(body, params, &tess), 0);
    std::vector<int> out;
    for (size_t e = 1; e <= edges().size(); ++e) {
      int np = 0;
      const double *x = nullptr, *t = nullptr;
      EXPECT_EQ(GX_getTessEdge(tess, static_cast<int>(e), &np, &x, &t), GX_SUCCESS);
      out.push_back(np);
    }
    (void)GX_deleteObject(tess);
    return out;
  }
  std::vector<double> rpos(int e) const
  {
    int atype = 0, len = 0;
    const int *ints = nullptr;
    const double *reals = nullptr;
    const char *str = nullptr;
    // An edge without the attribute gives an empty vector, which the size assertions in the test
    // then catch.
    if (GX_attributeRet(edges()[e - 1], ".rPos", &atype, &len, &ints, &reals, &str) != 0)
      return {};
    return std::vector<double>(reals, reals + len);
  }
  // The direction (0 x, 1 y, 2 z) of an edge of the box.
  int axis(int e) const
  {
    // A straight box edge has extent in one direction, so the first side of its bounding box above
    // 1e-9 names the axis.
    double box[6];
    EXPECT_EQ(GX_getBoundingBox(edges()[e - 1], box), GX_SUCCESS);
    for (int k = 0; k < 3; ++k)
      if (box[k + 3] - box[k] > 1e-9)
        return k;
    return -1;
  }
  std::string output;
};

TEST(TessControl, PointCountsFromNumEdgePoints)
{
  Box b;
  b.entry("all", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).numEdgePoints = 11;
  double length = 0;
  ASSERT_EQ(b.modify(-1, -1, 0, &length), 0);
  // A length passed as 0 comes back as the box diagonal, sqrt(1 + 4 + 9).
  EXPECT_NEAR(length, std::sqrt(14.0), 1e-12);
  for (int np : b.edge_points())
    EXPECT_EQ(np, 11);
  // With the quad switch the interior count is halved (9 -> 5).
  Box q;
  q.entry("all", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).numEdgePoints = 11;
  // A length already set is not replaced by the diagonal; with the quad switch the 2 comes back as
  // 4.
  length = 2;
  ASSERT_EQ(q.modify(-1, -1, 1, &length), 0);
  EXPECT_EQ(length, 4);
  for (int np : q.edge_points())
    EXPECT_EQ(np, 7);
}

TEST(TessControl, OppositeSidesOfFourSidedFacesMatch)
{
  Box b;
  // Mark one x-edge only: through the opposite-side passes every x-edge gets its count.
  int xEdge = 0;
  // 0 stands for not found, which works because edge numbers start at 1; the first x-edge ends the
  // loop.
  for (size_t e = 1; e <= b.edges().size() && !xEdge; ++e)
    if (b.axis(static_cast<int>(e)) == 0)
      xEdge = static_cast<int>(e);
  ASSERT_GT(xEdge, 0);
  b.entry("one", {xEdge}).numEdgePoints = 21; // 19 interior, 10 with the quad switch
  double length = 0;
  ASSERT_EQ(b.modify(-1, -1, 1, &length), 0);
  const std::vector<int> np = b.edge_points();
  std::vector<int> perAxis[3];
  for (size_t e = 1; e <= np.size(); ++e)
    perAxis[b.axis(static_cast<int>(e))].push_back(np[e - 1]);
  // 10 interior points plus the 2 ends. The x-edge diagonally across the box shares no face with
  // the marked one, so its count has to arrive through a neighbouring x-edge.
  for (int n : perAxis[0])
    EXPECT_EQ(n, 12);
  // Every side of an axis agrees with its opposite.
  for (int k = 1; k < 3; ++k)
    for (int n : perAxis[k])
      EXPECT_EQ(n, perAxis[k][0]) << k;
}

TEST(TessControl, TanhPositions)
{
  Box b;
  meshSizingStruct &even = b.entry("even", {1});
  even.edgeDistribution = 2;
  even.numEdgePoints = 5; // 3 interior points, both end spacings 0
  meshSizingStruct &sym = b.entry("sym", {2});
  sym.edgeDistribution = 2;
  sym.numEdgePoints = 12;
  sym.initialNodeSpacing[0] = sym.initialNodeSpacing[1] = 0.01;
  meshSizingStruct &wide = b.entry("wide", {3});
  wide.edgeDistribution = 2;
  wide.numEdgePoints = 6;
  wide.initialNodeSpacing[0] = 0.5; // larger than the even spacing 0.2
  // The two spacings add up to 1.1, more than the whole edge, yet the positions checked below must
  // stay in order.
  wide.initialNodeSpacing[1] = 0.6;
  meshSizingStruct &one = b.entry("one", {4});
  one.edgeDistribution = 2;
  one.numEdgePoints = 8;
  one.initialNodeSpacing[0] = 0.02;
  double length = 0;
  ASSERT_EQ(b.modify(-1, -1, 0, &length), 0);
  const std::vector<double> r1 = b.rpos(1);
  ASSERT_EQ(r1.size(), 3u);
  // 5 points make 4 intervals, equal when no end spacing is given: 0.25, 0.5, 0.75.
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(r1[k], 0.25 * (k + 1), 1e-12);
  const std::vector<double> r2 = b.rpos(2);
  ASSERT_EQ(r2.size(), 10u);
  for (size_t k = 0; k < r2.size(); ++k)
    EXPECT_NEAR(r2[k] + r2[r2.size() - 1 - k], 1.0, 1e-9) << k;
  // 12 points make 11 intervals, each 0.091 if equal; the first has to be under half of that,
  // about 0.045.
  EXPECT_LT(r2[0], 0.5 / 11); // clustered towards both ends
  for (int e : {2, 3, 4}) {
    std::vector<double> r = b.rpos(e);
    // The attribute holds interior points, so the ends 0 and 1 are added to bring the first and
    // last interval into the check.
    r.insert(r.begin(), 0.0);
    r.push_back(1.0);
    for (size_t k = 1; k < r.size(); ++k) {
      EXPECT_TRUE(std::isfinite(r[k])) << e;
      EXPECT_GT(r[k], r[k - 1]) << e << " " << k;
    }
  }
  const std::vector<double> r4 = b.rpos(4);
  EXPECT_LT(r4[0], 0.5 / 7); // clustered towards the start only
  ASSERT_EQ(r4.size(), 6u);
  EXPECT_GT(r4[5] - r4[4], r4[1] - r4[0]);
  // The kernel puts the points there.
  EXPECT_EQ(b.edge_points()[0], 5);
}

TEST(TessControl, RefusalsAndBodyTessellation)
{
  Box b;
  double length = 0;
  EXPECT_EQ(b.modify(5, 3, 0, &length), -311);
  const std::string stars(58, '*');
  EXPECT_EQ(b.output, stars +
                          "\nEdge_Point_Max must be greater or equal Edge_Point_Min\nEdge_Point_Max = 3, "
                          "Edge_Point_Min = 5\n\n" +
                          stars + "\n");
  EXPECT_EQ(b.modify(5, -1, 0, &length), 0); // no upper bound
  for (int np : b.edge_points())
    EXPECT_GE(np, 5);
  const double params[3] = {0.5, 0.1, 30};
  testing::internal::CaptureStdout();
  // With a body count of 0 the call returns -330, so the null entries and body list are never
  // needed.
  EXPECT_EQ(mesh_modifyBodyTess(0, nullptr, -1, -1, 0, &length, params, &b.map, 0, nullptr), -330);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: numBody == 0 in mesh_modifyBodyTess\n");
  meshSizingStruct &bad = b.entry("bad", {1});
  bad.edgeDistribution = 7;
  EXPECT_EQ(b.modify(-1, -1, 0, &length), -326);
  EXPECT_NE(b.output.find("Unknown distribution function"), std::string::npos);

  // Kind 1: quadrilaterals, or the reverting line and triangles.
  ego tess = nullptr;
  const double tparams[3] = {0.2, 0.05, 20};
  testing::internal::CaptureStdout();
  ASSERT_EQ(mesh_surfaceMeshGEXONBody(nullptr, b.body, tparams, 1, &tess, 0), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  int atype = 0, len = 0;
  const int *mixed = nullptr;
  const double *reals = nullptr;
  const char *str = nullptr;
  // A readable ".mixed" attribute marks a quadrilateral mesh. Either outcome passes, but a fall
  // back to triangles has to be announced in the output.
  const bool quads = GX_attributeRet(tess, ".mixed", &atype, &len, &mixed, &reals, &str) == 0;
  EXPECT_TRUE(quads || out.find(" -- reverting...") != std::string::npos);
  (void)GX_deleteObject(tess);
  ASSERT_EQ(mesh_surfaceMeshGEXONBody(nullptr, b.body, tparams, 3, &tess, 0), 0);
  EXPECT_NE(GX_attributeRet(tess, ".mixed", &atype, &len, &mixed, &reals, &str), 0);
  (void)GX_deleteObject(tess);
}

} // namespace
