/*
 * Checks face normals, the largest face angle and averaged node normals on small surfaces whose
 * answers can be worked out by hand. The surface arrays count from 1, with entry 0 as filler, so a
 * table for n items has n + 1 entries. The last two tests share one L-shaped surface and hold
 * ru3_bv3 against the plain average of ru3_bv2, first where an intersected surface must change the
 * edge nodes, then where the average must come back unchanged.
 */
#include "ug23_fixtures.h"

#include <cmath>

using namespace fixtures;

namespace
{

TEST(Normals, OctahedronFacesPointOutward)
{
  const TriaSurface s = octahedron();
  std::vector<double> n(3 * (s.ntria + 1));
  ru3_bfv(s.ntria, s.tria.data(), s.xyz.data(), n.data());
  const double r3 = 1 / std::sqrt(3.0);
  for (INT_ f = 1; f <= s.ntria; ++f) {
    // The sum of the three corners points from the origin into the octant of the face, so its
    // signs are those of the outward normal, whose components all have size 1/sqrt(3).
    double c[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
      for (int d = 0; d < 3; ++d)
        c[d] += s.xyz[3 * s.tria[3 * f + k] + d];
    for (int d = 0; d < 3; ++d)
      EXPECT_NEAR(n[3 * f + d], c[d] > 0 ? r3 : -r3, 1e-15) << "face " << f;
  }
}

TEST(Normals, FaceOfZeroAreaIsNotANumber)
{
  // The nodes lie on the x axis at 0, 1 and 2, so the cross product of two edges is zero and
  // leaves no length to divide by.
  const std::vector<double> p = {0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0};
  const std::vector<INT_> tria = {0, 0, 0, 1, 2, 3};
  double x, y, z;
  ru3_bfv_i(1, tria.data(), &x, &y, &z, p.data());
  EXPECT_TRUE(std::isnan(x) && std::isnan(y) && std::isnan(z));
}

TEST(Normals, LargestAngle)
{
  const double s3 = std::sqrt(3.0) / 2;
  const std::vector<double> p = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0.5, s3, 0, 0, 1, 0, -2, 0.1, 0};
  const std::vector<INT_> equilateral = {0, 0, 0, 1, 2, 3};
  const std::vector<INT_> with_right = {0, 0, 0, 1, 2, 3, 1, 2, 4};
  const std::vector<INT_> with_obtuse = {0, 0, 0, 1, 2, 3, 1, 2, 5};
  // Without any face the largest angle is exactly 0.
  EXPECT_EQ(ru3_angmaxb(0, equilateral.data(), p.data()), 0.0);
  EXPECT_NEAR(ru3_angmaxb(1, equilateral.data(), p.data()), 60, 1e-12);
  EXPECT_NEAR(ru3_angmaxb(2, with_right.data(), p.data()), 90, 1e-12);
  // the corner at node 1 between (1,0,0) and (-2,0.1,0)
  const double expected = std::acos(-2 / std::sqrt(4.01)) * 180 / M_PI;
  // The cosine is about -0.99875, which gives roughly 177.14 degrees.
  EXPECT_NEAR(ru3_angmaxb(2, with_obtuse.data(), p.data()), expected, 1e-9);
  const TriaSurface o = octahedron();
  EXPECT_NEAR(ru3_angmaxb(o.ntria, o.tria.data(), o.xyz.data()), 60, 1e-12);
}

TEST(Normals, OctahedronNodeNormalsAreTheAxes)
{
  const TriaSurface s = octahedron();
  // Filled with 9 so that the zeros expected for node 7 must have been written by the call.
  std::vector<double> n(3 * (s.nnode + 2), 9);
  ru3_bv2(s.ntria, s.nnode + 1, s.tria.data(), n.data(), s.xyz.data()); // node 7 on no face
  for (INT_ v = 1; v <= s.nnode; ++v)
    for (int d = 0; d < 3; ++d)
      EXPECT_NEAR(n[3 * v + d], s.xyz[3 * v + d], 1e-15) << "node " << v;
  EXPECT_EQ(std::vector<double>(n.begin() + 21, n.begin() + 24), std::vector<double>(3, 0.0));
}

// An L of two unit squares: z = 0 (code 1, normal +z) and x = 0 (code 2,
// normal +x), sharing the edge from A (0,0,0) to B (0,1,0).
struct LSurface {
  std::vector<double> xyz = {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1};
  // A=1, B=2, C=3, D=4, E=5, F=6
  std::vector<INT_> tria = {0, 0, 0, 1, 3, 4, 1, 4, 2, 1, 2, 6, 1, 6, 5};
  std::vector<INT_> bc = {0, 1, 1, 2, 2};
};

TEST(Normals, IntersectedSurfaceTurnsTheEdgeNormalIntoItsPlane)
{
  LSurface l;
  std::vector<double> n(3 * 7), plain(3 * 7);
  ru3_bv2(4, 6, l.tria.data(), plain.data(), l.xyz.data());
  ASSERT_EQ(ru3_bv3(4, 6, l.bc.data(), l.tria.data(), n.data(), l.xyz.data()), 0);
  // At A and B the normal is +z, which lies in the plane x = 0 of the code 2 faces; E and F, held
  // by those faces alone, keep +x.
  const std::vector<std::vector<double>> expected = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1},
                                                     {0, 0, 1}, {1, 0, 0}, {1, 0, 0}};
  for (INT_ v = 1; v <= 6; ++v)
    for (int d = 0; d < 3; ++d)
      EXPECT_NEAR(n[3 * v + d], expected[v - 1][d], 1e-15) << "node " << v;
  EXPECT_GT(plain[3 * 1], 0.1); // the plain average leans toward +x at A

  // Without an intersecting code the result is the plain average.
  l.bc = {0, 1, 1, 1, 5};
  ASSERT_EQ(ru3_bv3(4, 6, l.bc.data(), l.tria.data(), n.data(), l.xyz.data()), 0);
  EXPECT_EQ(n, plain);
}

TEST(Normals, FailedAllocationKeepsTheAveragedNormals)
{
  LSurface l;
  std::vector<double> n(3 * 7), plain(3 * 7);
  ru3_bv2(4, 6, l.tria.data(), plain.data(), l.xyz.data());
  CapturedLines lines;
  ug_fail_allocation_after(2);
  EXPECT_EQ(ru3_bv3(4, 6, l.bc.data(), l.tria.data(), n.data(), l.xyz.data()), 100353);
  ug_fail_allocation_after(0);
  // n started as zeros, so this equality shows that the averages had been stored although the call
  // reports an error.
  EXPECT_EQ(n, plain);
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 100353 : unable to allocate required memory ***"}));
}

} // namespace
