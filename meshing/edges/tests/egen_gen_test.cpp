// Point distribution along one chain: the march of egen_gen, the point-count
// search of egen_genn, interpolation, splines and edge spacing.
#include "egen.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using fixtures::CapturedLines;

namespace
{

struct Gen {
  int status = -1;
  INT_ count = 0;
  std::vector<double> s; // positions 1..count
};

Gen run_gen(INT_ mode, INT_ spline, const std::vector<double> &ds, const std::vector<double> &pos,
            double cdfn, double ratio, double scale, double ds0, double ds1, double s0, double s1)
{
  Gen g;
  double *out = nullptr;
  const INT_ last = pos.empty() ? 0 : static_cast<INT_>(pos.size()) - 1;
  g.status = egen_gen(mode, spline, 1, last, &g.count, ds.empty() ? nullptr : ds.data(), cdfn, ratio, scale,
                      ds0, ds1, s0, s1, pos.empty() ? nullptr : pos.data(), &out);
  if (out)
    g.s.assign(out, out + g.count + 1);
  ug_free(out);
  return g;
}

// Uniform spacing h on a chain 0..L given by two points.
Gen uniform(double h, double length, double cdfn)
{
  return run_gen(1, 0, {0, h, h}, {0, 0, length}, cdfn, 1.0, 1.0, 0, 0, 0, length);
}

void expect_increasing_from_to(const Gen &g, double s0, double s1)
{
  ASSERT_GE(g.count, 2);
  EXPECT_EQ(g.s[1], s0);
  EXPECT_EQ(g.s[static_cast<std::size_t>(g.count)], s1);
  for (INT_ k = 2; k <= g.count; ++k)
    EXPECT_GT(g.s[static_cast<std::size_t>(k)], g.s[static_cast<std::size_t>(k) - 1]);
}

TEST(EgenGen, EdgeCasesOfTheMarch)
{
  // Equal ends: just the two positions.
  Gen g = uniform(0.5, 0.0, 0.7);
  ASSERT_EQ(g.status, 0);
  EXPECT_EQ(g.count, 2);
  // A length of four spacings: equally spaced with cdfn 0.7 ...
  g = uniform(1.0, 4.0, 0.7);
  ASSERT_EQ(g.status, 0);
  ASSERT_EQ(g.count, 5);
  for (INT_ k = 1; k <= 5; ++k)
    EXPECT_NEAR(g.s[static_cast<std::size_t>(k)], k - 1.0, 1e-12);
  // ... and six points with cdfn 0.3 (a closing point between the fronts
  // that stopped at two and three spacings).
  g = uniform(1.0, 4.0, 0.3);
  ASSERT_EQ(g.status, 0);
  EXPECT_EQ(g.count, 6);
  expect_increasing_from_to(g, 0.0, 4.0);
}

TEST(EgenGen, FollowsAGradedSpacingFromBothEnds)
{
  // Spacing growing linearly from 0.01 to 0.1 over a chain of length 1.
  std::vector<double> pos{0}, ds{0};
  for (int k = 0; k <= 100; ++k) {
    pos.push_back(k / 100.0);
    ds.push_back(0.01 + 0.09 * k / 100.0);
  }
  for (INT_ spline : {0, 1}) {
    Gen g = run_gen(1, spline, ds, pos, 0.7, 1.0, 1.0, 0, 0, 0.0, 1.0);
    ASSERT_EQ(g.status, 0);
    expect_increasing_from_to(g, 0.0, 1.0);
    // Every gap lies within 40 % of the spacing at its midpoint.
    for (INT_ k = 2; k <= g.count; ++k) {
      const double a = g.s[k - 1], b = g.s[k], h = 0.01 + 0.09 * 0.5 * (a + b);
      EXPECT_NEAR((b - a) / h, 1.0, 0.4) << k;
    }
    // Integral of 1/h gives the number of intervals.
    EXPECT_NEAR(g.count - 1, std::log(10.0) / 0.09, 3.0);
  }
  // Linear mode: equal end spacings give equal steps.
  Gen g = run_gen(0, 0, {}, {}, 0.7, 1.2, 1.0, 0.1, 0.1, 0.0, 1.0);
  ASSERT_EQ(g.status, 0);
  ASSERT_EQ(g.count, 11);
  for (INT_ k = 1; k <= 11; ++k)
    EXPECT_NEAR(g.s[static_cast<std::size_t>(k)], 0.1 * (k - 1), 1e-12);
  g = run_gen(0, 0, {}, {}, 0.7, 1.2, 1.0, 0.05, 0.2, 0.0, 1.0);
  ASSERT_EQ(g.status, 0);
  expect_increasing_from_to(g, 0.0, 1.0);
  EXPECT_LT(g.s[2] - g.s[1],
            g.s[static_cast<std::size_t>(g.count)] - g.s[static_cast<std::size_t>(g.count) - 1]);
}

TEST(EgenGen, NonPositiveSpacingIsRefusedWithoutHanging)
{
  struct Case {
    INT_ mode;
    std::vector<double> ds;
    double scale, ds0, ds1;
  } cases[] = {
      {1, {0, 0.0, 0.0}, 1.0, 0, 0},  // zero everywhere
      {1, {0, 0.5, 0.0}, 1.0, 0, 0},  // zero at the end
      {1, {0, 1.0, -1.0}, 1.0, 0, 0}, // interpolated through zero
      {1, {0, 0.5, 0.5}, 0.0, 0, 0},  // zero scale
      {0, {}, 1.0, 0.0, 0.1},         // zero start spacing
      {0, {}, 1.0, 0.1, -0.1},        // negative end spacing
      {1, {0, NAN, 0.5}, 1.0, 0, 0},  // not a number
  };
  for (const Case &c : cases) {
    CapturedLines lines;
    double *out = reinterpret_cast<double *>(1);
    INT_ count = 0;
    const std::vector<double> pos{0, 0, 1};
    EXPECT_EQ(egen_gen(c.mode, 0, 1, 2, &count, c.ds.empty() ? nullptr : c.ds.data(), 0.7, 1.2, c.scale,
                       c.ds0, c.ds1, 0.0, 1.0, pos.data(), &out),
              802);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(lines.errors(),
              std::vector<std::string>{"*** ERROR 802 : edge grid spacing is not positive ***"});
  }
}

// A spacing far too small for its edge (a scale near zero) would march for
// hours: the point count is estimated first and refused above the limit,
// while a fine spacing within it is still followed.
TEST(EgenGen, SpacingNeedingTooManyPointsIsRefusedAtOnce)
{
  struct Case {
    INT_ mode;
    std::vector<double> ds;
    double scale, ds0, ds1;
  } cases[] = {
      {1, {0, 1e-300, 1e-300}, 1.0, 0, 0}, // interpolated spacing
      {1, {0, 0.5, 0.5}, 1e-300, 0, 0},    // scale
      {0, {}, 1.0, 1e-9, 1e-9},            // end spacings
      {0, {}, 1.0, 9.9e-7, 9.9e-7},        // just past the limit
  };
  for (const Case &c : cases) {
    CapturedLines lines;
    double *out = reinterpret_cast<double *>(1);
    INT_ count = 0;
    const std::vector<double> pos{0, 0, 1};
    EXPECT_EQ(egen_gen(c.mode, 0, 1, 2, &count, c.ds.empty() ? nullptr : c.ds.data(), 0.7, 1.2, c.scale,
                       c.ds0, c.ds1, 0.0, 1.0, pos.data(), &out),
              803);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(lines.errors(), std::vector<std::string>{"*** ERROR 803 : edge spacing too small: edge grid "
                                                       "would need more than 1000000 points ***"});
  }
  CapturedLines lines;
  double *out = nullptr;
  INT_ count = 0;
  const std::vector<double> pos{0, 0, 1};
  ASSERT_EQ(egen_gen(0, 0, 1, 2, &count, nullptr, 0.7, 1.2, 1.0, 1e-5, 1e-5, 0.0, 1.0, pos.data(), &out), 0);
  EXPECT_NEAR(count, 100001, 2);
  ug_free(out);
  EXPECT_EQ(egen_check_point_count(1.0, 1e-6), 0);
  EXPECT_EQ(egen_check_point_count(0.0, 1e-300), 0);
  EXPECT_TRUE(lines.errors().empty());
}

TEST(EgenGen, AllocationFailuresLeaveNoOutput)
{
  const std::vector<double> pos{0, 0, 100}, ds{0, 1, 1};
  for (long n : {1L, 2L, 3L}) {
    CapturedLines lines;
    double *out = nullptr;
    INT_ count = 0;
    ug_fail_allocation_after(n);
    const int status = egen_gen(1, 0, 1, 2, &count, ds.data(), 0.7, 1.0, 1.0, 0, 0, 0, 100, pos.data(), &out);
    ug_fail_allocation_after(0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(status, n <= 2 ? 100801 : 100802) << n;
    EXPECT_EQ(lines.errors().size(), 1u);
  }
}

TEST(EgenGenn, MeetsTheRequestedCount)
{
  const std::vector<double> pos{0, 0, 10}, ds{0, 0.05, 0.15};
  for (INT_ n : {5, 17, 1001}) {
    double *out = nullptr;
    ASSERT_EQ(egen_genn(1, 0, 1, 2, n, ds.data(), 0.7, 1.0, 0, 0, 0.0, 10.0, pos.data(), &out), 0) << n;
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[n], 10.0);
    for (INT_ k = 2; k <= n; ++k)
      EXPECT_GT(out[k], out[k - 1]);
    ug_free(out);
  }
  // A request equal to the first count, and requests below two.
  Gen first = run_gen(1, 0, ds, pos, 0.7, 1.0, 1.0, 0, 0, 0, 10);
  double *out = nullptr;
  EXPECT_EQ(egen_genn(1, 0, 1, 2, first.count, ds.data(), 0.7, 1.0, 0, 0, 0, 10, pos.data(), &out), 0);
  for (INT_ k = 1; k <= first.count; ++k)
    EXPECT_EQ(out[k], first.s[static_cast<std::size_t>(k)]);
  for (INT_ n : {1, 0}) {
    CapturedLines lines;
    EXPECT_EQ(egen_genn(1, 0, 1, 2, n, ds.data(), 0.7, 1.0, 0, 0, 0, 10, pos.data(), &out), 800);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(lines.errors(),
              std::vector<std::string>{
                  "*** ERROR 800 : unable to generate edge grid with specified number of nodes ***"});
  }
}

TEST(EgenInterpolation, LinearCubicAndEnds)
{
  // Three points: the cubic spline has no interior coefficients and equals
  // linear interpolation.
  const std::vector<double> s3{0, 0.0, 1.0, 3.0}, y3{0, 0, 1.0, 2.0, 2.0, 5.0, 7.0, -1.0};
  double *slot = nullptr;
  for (double x : {-1.0, 0.0, 0.25, 1.0, 2.0, 3.0, 4.0}) {
    double lin[2], cub[2];
    ASSERT_EQ(egen_intpi(1, 3, 0, 2, nullptr, s3.data(), x, y3.data(), lin), 0);
    ASSERT_EQ(egen_intpi(1, 3, 1, 2, &slot, s3.data(), x, y3.data(), cub), 0);
    EXPECT_DOUBLE_EQ(lin[0], cub[0]) << x;
    EXPECT_DOUBLE_EQ(lin[1], cub[1]) << x;
  }
  ug_free(slot);
  double r2[2] = {0, 0}, r = 0;
  ASSERT_EQ(egen_intpi(1, 3, 0, 2, nullptr, s3.data(), -5.0, y3.data(), r2), 0);
  EXPECT_EQ(r2[0], 1.0); // first point's data
  EXPECT_EQ(r2[1], 2.0);
  // A cubic through equally spaced samples is reproduced in the middle
  // (natural ends only disturb the end intervals slightly).
  std::vector<double> s{0}, y{0};
  for (int k = 0; k <= 40; ++k) {
    s.push_back(k * 0.05);
    y.push_back(std::sin(k * 0.05));
  }
  slot = nullptr;
  for (double x : {0.51, 1.03, 1.47}) {
    ASSERT_EQ(egen_intpi(1, 41, 1, 1, &slot, s.data(), x, y.data(), &r), 0);
    EXPECT_NEAR(r, std::sin(x), 1e-6);
  }
  ug_free(slot);
  // egen_intp writes query j at j*n.
  const std::vector<double> q{0, 0.5, 2.0};
  std::vector<double> res(6, -1);
  ASSERT_EQ(egen_intp(1, 3, 1, 2, 0, 2, s3.data(), y3.data(), q.data(), res.data()), 0);
  EXPECT_DOUBLE_EQ(res[2], 1.5);
  EXPECT_DOUBLE_EQ(res[3], 3.5);
  EXPECT_DOUBLE_EQ(res[4], 4.5);
  EXPECT_DOUBLE_EQ(res[5], 2.0);
}

TEST(EgenSmoothing, EndsFixedAndUniformKept)
{
  std::vector<double> p{0, 0, 1, 2, 3, 4, 5}, w(7);
  egen_smth(1, 6, 10, p.data(), w.data(), 0.5);
  for (int k = 1; k <= 6; ++k)
    EXPECT_NEAR(p[k], k - 1.0, 1e-14);
  std::vector<double> q{0, 0, 0.1, 2, 3};
  egen_smth(1, 4, 3, q.data(), w.data(), 0.5);
  EXPECT_EQ(q[1], 0.0);
  EXPECT_EQ(q[4], 3.0);
  EXPECT_GT(q[2], 0.1);
}

TEST(EgenDf, KeepsOrReplacesNodalSpacing)
{
  // Square of side 2 in the plane.
  const std::vector<double> xy{0, 0, 0, 0, 2, 0, 2, 2, 0, 2};
  const std::vector<INT_> e{0, 0, 1, 2, 2, 3, 3, 4, 4, 1};
  std::vector<double> df{0, 1, 2, 3, 4};
  double *edge = nullptr;
  ASSERT_EQ(egen_df(4, 2, 4, e.data(), df.data(), &edge, nullptr, xy.data()), 0);
  EXPECT_EQ(df, (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_EQ(std::vector<double>(edge + 1, edge + 5), (std::vector<double>{1.5, 2.5, 3.5, 2.5}));
  ug_free(edge);
  // One zero value: all replaced by mean edge lengths; a fifth node on no
  // edge gets 0.
  std::vector<double> df5{0, 1, 0, 3, 4, 9};
  std::vector<double> xy5 = xy;
  xy5.insert(xy5.end(), {5, 5});
  ASSERT_EQ(egen_df(4, 2, 5, e.data(), df5.data(), &edge, nullptr, xy5.data()), 0);
  EXPECT_EQ(df5, (std::vector<double>{0, 2, 2, 2, 2, 0}));
  EXPECT_EQ(edge[1], 2.0);
  ug_free(edge);
  // A metric of spacing 0.5 everywhere gives the edge spacing 0.5.
  std::vector<double> met(15, 0.0);
  for (int n = 1; n <= 4; ++n)
    met[3 * n] = met[3 * n + 2] = 4.0;
  ASSERT_EQ(egen_df(4, 2, 4, e.data(), df.data(), &edge, met.data(), xy.data()), 0);
  for (int j = 1; j <= 4; ++j)
    EXPECT_DOUBLE_EQ(edge[j], 0.5);
  ug_free(edge);
  // Allocation failure: no array left.
  CapturedLines lines;
  ug_fail_allocation_after(1);
  EXPECT_EQ(egen_df(4, 2, 4, e.data(), df.data(), &edge, nullptr, xy.data()), 100800);
  ug_fail_allocation_after(0);
  EXPECT_EQ(edge, nullptr);
}

} // namespace
