// Where points lie against a closed tessellation: the unit cube's twelve
// triangles (lattice-aligned, the case the skew frame is for) and a thin
// slab, with points inside, on faces, edges and corners, and outside.
#include "body_contacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

// A body of two shells: the cube [0, 1]^3 with the void [0.25, 0.75]^3 in
// its solid. A point in the void is outside the body (its rays cross both
// shells), one in the wall inside, one on the void's wall on it.
TEST(BodyContactsGeometry, APointInABodysVoidIsOutsideIt)
{
  const bc::SkewFrame frame;
  const double tol = 1e-9;
  bc::Surface hollow = contact_box(frame, {0, 0, 0}, {1, 1, 1}, tol);
  const bc::Surface wall = contact_box(frame, {0.25, 0.25, 0.25}, {0.75, 0.75, 0.75}, tol);
  hollow.tris.insert(hollow.tris.end(), wall.tris.begin(), wall.tris.end());
  hollow.build(tol);
  for (double y = 0.3; y <= 0.7; y += 0.1)
    for (double z = 0.3; z <= 0.7; z += 0.1) {
      EXPECT_EQ(hollow.classify(frame.to({0.5, y, z}), tol), 1) << y << " " << z;
      EXPECT_EQ(hollow.classify(frame.to({0.1, y, z}), tol), -1) << y << " " << z;
      EXPECT_EQ(hollow.classify(frame.to({0.25, y, z}), tol), 0) << y << " " << z;
      EXPECT_EQ(hollow.classify(frame.to({1.5, y, z}), tol), 1) << y << " " << z;
    }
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

TEST(BodyContactsGeometry, NearQueriesReachBeyondTheBuckets)
{
  const bc::SkewFrame frame;
  // Buckets built for a reach of 1e-9: a query further out must still find
  // every triangle whose box comes within its limit, each once.
  const bc::Surface cube = contact_box(frame, {0, 0, 0}, {1, 1, 1}, 1e-9);
  for (const bc::Vec &at : {bc::Vec{0.5, 0.5, 1.2}, bc::Vec{-0.4, 0.5, 0.5}, bc::Vec{1.1, 1.1, 1.1}})
    for (double limit : {0.05, 0.3, 0.7, 3.0}) {
      const bc::Vec p = frame.to(at);
      std::vector<int> found, expected;
      cube.near(p, limit, &found);
      for (int i = 0; i < static_cast<int>(cube.tris.size()); ++i) {
        bool close = true;
        for (int d = 0; d < 3; ++d) {
          const bc::Tri &t = cube.tris[static_cast<size_t>(i)];
          close = close && p[d] >= std::min({t.p[0][d], t.p[1][d], t.p[2][d]}) - limit &&
                  p[d] <= std::max({t.p[0][d], t.p[1][d], t.p[2][d]}) + limit;
        }
        if (close)
          expected.push_back(i);
      }
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, expected) << at[0] << " " << at[1] << " " << at[2] << " limit " << limit;
    }
  // The closest point and its weights: the point they give, at the
  // distance distance_to measures.
  const bc::Tri &t = cube.tris[0];
  for (const bc::Vec &at : {bc::Vec{0.3, 0.2, -0.5}, bc::Vec{2, 2, 0}, bc::Vec{-1, 0.5, 0.1}}) {
    const bc::Vec p = frame.to(at);
    double w[3];
    const bc::Vec c = bc::closest_point(p, t, w);
    EXPECT_NEAR(w[0] + w[1] + w[2], 1.0, 1e-15);
    for (int d = 0; d < 3; ++d)
      EXPECT_NEAR(w[0] * t.p[0][d] + w[1] * t.p[1][d] + w[2] * t.p[2][d], c[d], 1e-14);
    const bc::Vec e = bc::sub(p, c);
    EXPECT_EQ(std::sqrt(bc::dot(e, e)), bc::distance_to(p, t));
  }
}

// Both plug-ins word their findings alike.
TEST(BodyContactsGeometry, MeetingsReadAsTheUserCountsBodiesAndFaces)
{
  const bc::Vec x = {1, 0.5, -2};
  EXPECT_EQ(bc::meeting_text(bc::Meeting::Inside, 2, 0, x, 4),
            "Bodies 1 and 3 overlap: (1, 0.5, -2) on face 4 of body 3 lies inside body 1");
  EXPECT_EQ(
      bc::meeting_text(bc::Meeting::SameSide, 0, 2, x, 6),
      "Bodies 1 and 3 overlap: face 6 of body 1 lies on body 3 with both bodies on the same side, at (1, "
      "0.5, -2)");
  EXPECT_EQ(bc::meeting_text(bc::Meeting::FarFieldBoundary, 0, 1, x, 2),
            "Body 1 touches the boundary of the far-field body 2 at (1, 0.5, -2) on its face 2");
  EXPECT_EQ(bc::meeting_text(bc::Meeting::FarFieldOutside, 1, 0, x, 5),
            "Body 2 reaches outside the far-field body 1 at (1, 0.5, -2) on its face 5");
}

} // namespace
