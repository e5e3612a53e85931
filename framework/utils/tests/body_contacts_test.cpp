// Where points lie against a closed tessellation: the unit cube's twelve
// triangles (lattice-aligned, the case the skew frame is for) and a thin
// slab, with points inside, on faces, edges and corners, and outside.
#include "body_contacts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

namespace bc = body_contacts;

// The box [lo, hi] as twelve triangles in the skew frame, wound outward.
bc::Surface contact_box(const bc::SkewFrame &frame, const bc::Vec &lo, const bc::Vec &hi, double reach)
{
  auto corner = [&](int k) {
    return frame.to({k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]});
  };
  // Each face's corners in order around its outward normal.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  bc::Surface s;
  for (const auto &q : quads)
    for (const auto &t : {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}}) {
      bc::Tri tri;
      for (int v = 0; v < 3; ++v)
        tri.p[v] = corner(t[v]);
      s.tris.push_back(tri);
    }
  s.build(reach);
  return s;
}

TEST(BodyContactsGeometry, ClassifiesAgainstABox)
{
  const bc::SkewFrame frame;
  const double tol = 1e-9;
  const bc::Surface cube = contact_box(frame, {0, 0, 0}, {1, 1, 1}, tol);
  struct Case {
    bc::Vec p;
    int where;
  };
  const Case cases[] = {
      {{0.5, 0.5, 0.5}, -1},        {{0.999, 0.001, 0.5}, -1},   {{0.5, 0.5, 0.5 + 1e-6}, -1},
      {{0.5, 0.5, 1.0}, 0},         {{1.0, 1.0, 0.3}, 0},        {{0, 0, 0}, 0},
      {{0.5, 0.5, 1.0 + 1e-10}, 0}, {{0.5, 0.5, 1.0 + 1e-6}, 1}, {{1.5, 0.5, 0.5}, 1},
      {{-0.5, 0.5, 0.5}, 1},        {{0.5, 0.5, -3}, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cube.classify(frame.to(c.p), tol), c.where) << c.p[0] << " " << c.p[1] << " " << c.p[2];
  // Rays through the cube's edges and corners in model coordinates: the
  // skew frame keeps them off the tessellation's edges.
  for (double y = 0.0; y <= 1.0; y += 0.125)
    for (double z = 0.0; z <= 1.0; z += 0.125)
      EXPECT_EQ(cube.classify(frame.to({0.5 - 1e-3, y * 0.998 + 1e-3, z * 0.998 + 1e-3}), tol), -1) << y << z;
}

TEST(BodyContactsGeometry, NearestAndFrame)
{
  const bc::SkewFrame frame;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(bc::dot(frame.e[i], frame.e[j]), i == j ? 1.0 : 0.0, 1e-15);
  // Back in model coordinates, the tiny coordinates rounded to zero.
  const bc::Vec back = frame.from(frame.to({2.0, 1e-13, -3.0}), 1e-9);
  EXPECT_NEAR(back[0], 2.0, 1e-12);
  EXPECT_EQ(back[1], 0.0);
  EXPECT_NEAR(back[2], -3.0, 1e-12);

  // A thin slab: a point over its top face, past its edge, and out of reach.
  const bc::Surface slab = contact_box(frame, {0, 0, 0}, {1, 1, 0.01}, 0.5);
  int which = -2;
  EXPECT_NEAR(slab.nearest(frame.to({0.5, 0.5, 0.31}), 0.5, &which), 0.3, 1e-12);
  ASSERT_GE(which, 0);
  EXPECT_NEAR(bc::distance_to(frame.to({0.5, 0.5, 0.31}), slab.tris[static_cast<size_t>(which)]), 0.3, 1e-12);
  EXPECT_NEAR(slab.nearest(frame.to({1.3, 0.5, 0.31}), 0.5, &which), std::sqrt(0.18), 1e-12);
  EXPECT_EQ(slab.nearest(frame.to({0.5, 0.5, 2.0}), 0.5, &which), 0.5);
  EXPECT_EQ(which, -1);
  EXPECT_EQ(slab.classify(frame.to({0.5, 0.5, 0.005}), 1e-9), -1);
  EXPECT_EQ(slab.classify(frame.to({0.5, 0.5, 0.02}), 1e-9), 1);
}

} // namespace
