// The test surfaces themselves: closed and consistently oriented into their
// domain, with the volume the formula promises.
#include "volume_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace
{

// Volume enclosed by an icosphere of radius 1 at a level: the inscribed
// polyhedron is a little smaller than the ball.
double vf_icosphere_volume(int level)
{
  return volume_fixtures::enclosed_volume([&] {
    auto s = volume_fixtures::icosphere(level);
    s.flip();
    return s;
  }());
}

TEST(VolumeFixtures, ClosedOrientedWithTheirVolumes)
{
  using namespace volume_fixtures;
  const double ball = 4.0 / 3.0 * std::acos(-1.0);
  struct Case {
    const char *what;
    std::function<Surface()> make;
    INT_ nbface, nquad, bad_edges;
    double volume, tol;
  } cases[] = {
      {"cube", [] { return cube(); }, 12, 0, 0, 1.0, 1e-12},
      {"cube 2n^2 a side", [] { return cube(3); }, 6 * 18, 0, 0, 27.0, 1e-12},
      {"cube of 6 quads", [] { return cube_of_quads(); }, 0, 6, 0, 1.0, 1e-12},
      {"L-shaped body", [] { return l_shaped_body(); }, 28, 0, 0, 3.0, 1e-12},
      {"thin slab", [] { return thin_slab(); }, 2 * (16 + 16 + 16), 0, 0, 1.6, 1e-12},
      {"twisted prism", [] { return twisted_prism(); }, 8, 0, 0, 0.0, -1},
      {"sphere in the box", [] { return sphere_in_box(2, 2); }, 320 + 48, 0, 0,
       1000.0 - vf_icosphere_volume(2), 1e-9},
      {"two spheres in a box", [] { return two_spheres_in_a_box(2); }, 640 + 12, 0, 0,
       1000.0 - 2 * vf_icosphere_volume(2), 1e-9},
      {"cube without a side", [] { return cube_without_a_side(); }, 10, 0, 4, 0.0, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Surface s = c.make();
    EXPECT_EQ(s.nbface, c.nbface);
    EXPECT_EQ(s.nquad, c.nquad);
    EXPECT_EQ(open_or_misoriented_edges(s), c.bad_edges);
    EXPECT_EQ(s.idibf.size(), static_cast<std::size_t>(s.nbface + s.nquad + 1));
    if (c.tol > 0) {
      EXPECT_NEAR(enclosed_volume(s), c.volume, c.tol);
    }
  }
  // The twisted prism encloses a positive volume; the icospheres approach
  // the ball from inside as they are refined.
  EXPECT_GT(enclosed_volume(twisted_prism()), 0.0);
  EXPECT_LT(vf_icosphere_volume(2), vf_icosphere_volume(3));
  EXPECT_LT(vf_icosphere_volume(4), ball);
  EXPECT_NEAR(vf_icosphere_volume(4), ball, 0.01 * ball);
  EXPECT_EQ(icosphere(3).nbface, 20 * 64);
}

TEST(VolumeFixtures, TwistedPrismHasThreeReflexDiagonals)
{
  // Each side's second corner off the diagonal lies outside the plane of the
  // first tria (whose normal points into the body): the diagonal is reflex.
  const volume_fixtures::Surface s = volume_fixtures::twisted_prism();
  auto p = [&](INT_ n) { return std::array<double, 3>{s.x[3 * n], s.x[3 * n + 1], s.x[3 * n + 2]}; };
  for (INT_ f = 3; f <= 7; f += 2) {
    const auto a = p(s.inibf[3 * f]), b = p(s.inibf[3 * f + 1]), c = p(s.inibf[3 * f + 2]);
    const auto d = p(s.inibf[3 * (f + 1) + 1]); // the other tria's corner off the diagonal
    const std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]},
        v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const std::array<double, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                  u[0] * v[1] - u[1] * v[0]};
    EXPECT_LT(n[0] * (d[0] - a[0]) + n[1] * (d[1] - a[1]) + n[2] * (d[2] - a[2]), 0.0) << f;
  }
}

TEST(VolumeFixtures, PushedNodeBreaksTheCube)
{
  // Still closed, but the pushed corner's faces cross the opposite side: the
  // enclosed volume is no longer the cube's.
  const volume_fixtures::Surface s = volume_fixtures::cube_with_a_node_pushed_through();
  EXPECT_EQ(volume_fixtures::open_or_misoriented_edges(s), 0);
  EXPECT_GT(std::abs(volume_fixtures::enclosed_volume(s) - 1.0), 0.1);
}

} // namespace
