// Splines and curve utilities against exact and analytic results.

#include "af_solve.h"
#include "af_spline.h"
#include "af_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using Vec = std::vector<double>;

// A spline is piecewise cubic, so with the right end slopes it must give this curve back exactly,
// apart from rounding. The two functions below are its first and second derivative and have to be
// changed along with it.
double cubic(double s)
{
  return 2.0 * s * s * s - 3.0 * s * s + 0.5 * s + 1.0;
}
double cubic_d(double s)
{
  return 6.0 * s * s - 6.0 * s + 0.5;
}
double cubic_dd(double s)
{
  return 12.0 * s - 6.0;
}

TEST(Spline, ExactEndSlopesReproduceACubic)
{
  // The knots are unevenly spaced on purpose, with intervals from 0.1 to 0.9, so that an error in
  // the interval weights can't cancel out.
  const Vec s = {0.0, 0.3, 0.7, 1.2, 2.0, 2.1, 3.0};
  const int n = static_cast<int>(s.size());
  Vec x(s.size()), xs(s.size());
  for (std::size_t k = 0; k < s.size(); ++k)
    x[k] = cubic(s[k]);
  ASSERT_EQ(splind(x.data(), xs.data(), s.data(), n, cubic_d(0.0), cubic_d(3.0)), AF_OK);
  for (std::size_t k = 0; k < s.size(); ++k)
    EXPECT_NEAR(xs[k], cubic_d(s[k]), 1e-12) << k;
  // The range runs half a unit past both ends of the knots, where the cubic of the end interval is
  // continued. The step is a power of two, so the knots at 0, 2 and 3 are hit exactly.
  for (double sp = -0.5; sp <= 3.5; sp += 0.0625) {
    // The tolerance grows tenfold with each derivative, because differences divided by a short
    // interval magnify rounding.
    EXPECT_NEAR(seval(sp, x.data(), xs.data(), s.data(), n), cubic(sp), 1e-11) << sp;
    EXPECT_NEAR(deval(sp, x.data(), xs.data(), s.data(), n), cubic_d(sp), 1e-10) << sp;
    EXPECT_NEAR(d2val(sp, x.data(), xs.data(), s.data(), n), cubic_dd(sp), 1e-9) << sp;
    double v, vs, vss;
    // One call must deliver the same three results as the separate evaluators.
    sevall(sp, x.data(), xs.data(), s.data(), n, v, vs, vss);
    EXPECT_NEAR(v, cubic(sp), 1e-11);
    EXPECT_NEAR(vs, cubic_d(sp), 1e-10);
    EXPECT_NEAR(vss, cubic_dd(sp), 1e-9);
  }
}

TEST(Spline, ZeroThirdDerivativeEndsReproduceAQuadratic)
{
  const Vec s = {0.0, 0.5, 1.5, 2.0, 3.5};
  Vec x(s.size()), xs(s.size());
  for (std::size_t k = 0; k < s.size(); ++k)
    x[k] = 1.0 - 2.0 * s[k] + 0.75 * s[k] * s[k];
  // The value -999.0 is not a slope: it asks for a zero third derivative at that end. A quadratic
  // meets this condition, so its slopes -2 + 1.5 s come out exact.
  ASSERT_EQ(splind(x.data(), xs.data(), s.data(), 5, -999.0, -999.0), AF_OK);
  for (std::size_t k = 0; k < s.size(); ++k)
    EXPECT_NEAR(xs[k], -2.0 + 1.5 * s[k], 1e-12);
}

TEST(Spline, NaturalEndsReproduceAStraightLine)
{
  // The data rise by 2 per unit of s, for example (1.8 - 1.0) / 0.4. Natural ends have no second
  // derivative, which suits a straight line but would spoil the quadratic above.
  const Vec s = {0.0, 0.4, 1.0, 2.5};
  Vec x = {1.0, 1.8, 3.0, 6.0}, xs(4);
  ASSERT_EQ(spline(x.data(), xs.data(), s.data(), 4), AF_OK);
  for (double v : xs)
    EXPECT_NEAR(v, 2.0, 1e-14);
}

TEST(Spline, OneAndTwoPoints)
{
  const Vec s2 = {1.0, 3.0};
  const Vec x2 = {2.0, 7.0};
  Vec xs(2, -1.0);
  // Two points leave just the chord: (7 - 2) / (3 - 1) = 2.5 at both ends.
  ASSERT_EQ(spline(x2.data(), xs.data(), s2.data(), 2), AF_OK);
  EXPECT_EQ(xs[0], 2.5);
  EXPECT_EQ(xs[1], 2.5);
  xs = {-1.0, -1.0};
  // With two points there is no room for a zero third derivative condition at both ends, and the
  // result is again the chord slope.
  ASSERT_EQ(splind(x2.data(), xs.data(), s2.data(), 2, -999.0, -999.0), AF_OK);
  EXPECT_DOUBLE_EQ(xs[0], 2.5);
  EXPECT_DOUBLE_EQ(xs[1], 2.5);
  const double x1 = 4.0, s1 = 0.0;
  // The 9.0 shows that the slope of a lone point is really set to zero. The curve is then
  // constant, so its value at 5.0 is 4.0 and its curvature is zero.
  double xs1 = 9.0;
  ASSERT_EQ(spline(&x1, &xs1, &s1, 1), AF_OK);
  EXPECT_EQ(xs1, 0.0);
  EXPECT_EQ(seval(5.0, &x1, &xs1, &s1, 1), 4.0);
  EXPECT_EQ(curv(5.0, &x1, &xs1, &x1, &xs1, &s1, 1), 0.0);
  ASSERT_EQ(segspl(&x1, &xs1, &s1, 1), AF_OK);
  EXPECT_EQ(xs1, 0.0);
}

TEST(Spline, KnotsUseTheIntervalToTheirRight)
{
  // Hermite data whose second derivative jumps at the knot s = 1: -6 from
  // the left interval, -10 from the right one.
  const Vec s = {0.0, 1.0, 2.0};
  const Vec x = {0.0, 1.0, 1.0};
  // The slopes are given by hand and not by a spline, which would make the second derivative
  // continuous. On the right interval x does not change and the slopes are 0 and 5, so the second
  // derivative starts at -2 * 5 = -10 and grows by 30 per unit: two units on, at s = 3, it is 50.
  const Vec xs = {0.0, 0.0, 5.0};
  EXPECT_EQ(seval(1.0, x.data(), xs.data(), s.data(), 3), 1.0);
  EXPECT_DOUBLE_EQ(d2val(1.0, x.data(), xs.data(), s.data(), 3), -10.0);
  // A point just left of the knot belongs to the left interval, where a rise of 1 with flat ends
  // gives -6 at its right end.
  EXPECT_NEAR(d2val(1.0 - 1e-12, x.data(), xs.data(), s.data(), 3), -6.0, 1e-9);
  // Beyond the last point the last interval's cubic goes on.
  EXPECT_DOUBLE_EQ(d2val(3.0, x.data(), xs.data(), s.data(), 3), 50.0);
}

TEST(Spline, AveragedChordSlopes)
{
  // The chords have slopes 1, 2, 1 and 0. An inner point takes the mean of its two neighbours, so
  // 1.5 at s = 1. The repeated s = 2 is a break: its first copy takes the chord on the left, 2,
  // and its second the one on the right, 1.
  const Vec s = {0.0, 1.0, 2.0, 2.0, 3.0, 4.0};
  const Vec x = {0.0, 1.0, 3.0, 3.0, 4.0, 4.0};
  Vec xs(6);
  splina(x.data(), xs.data(), s.data(), 6);
  const Vec want = {1.0, 1.5, 2.0, 1.0, 0.5, 0.0};
  for (std::size_t k = 0; k < 6; ++k)
    EXPECT_DOUBLE_EQ(xs[k], want[k]) << k;
}

TEST(Spline, SegmentsSplitAtRepeatedParameters)
{
  // At s = 1 the value jumps from 1 to 5. Each side is a segment of two points with its own chord
  // slope, 1 and 2, and the jump enters neither.
  const Vec s = {0.0, 1.0, 1.0, 2.0};
  const Vec x = {0.0, 1.0, 5.0, 7.0};
  Vec xs(4);
  ASSERT_EQ(segspl(x.data(), xs.data(), s.data(), 4), AF_OK);
  EXPECT_DOUBLE_EQ(xs[0], 1.0);
  EXPECT_DOUBLE_EQ(xs[1], 1.0);
  EXPECT_DOUBLE_EQ(xs[2], 2.0);
  EXPECT_DOUBLE_EQ(xs[3], 2.0);
  // A quadratic in each of two longer segments comes out exact.
  const Vec s2 = {0.0, 0.5, 1.0, 1.0, 2.0, 2.5, 4.0};
  Vec x2(7), xs2(7);
  // The first three points lie on s*s, the other four on 3 - s*s, with a jump from 1 to 2 at the
  // break. Natural ends would not reproduce these pieces, since their second derivatives are 2 and
  // -2.
  for (int k = 0; k < 7; ++k)
    x2[static_cast<std::size_t>(k)] = k < 3 ? s2[k] * s2[k] : 3.0 - s2[k] * s2[k];
  ASSERT_EQ(segspl(x2.data(), xs2.data(), s2.data(), 7), AF_OK);
  for (int k = 0; k < 7; ++k)
    EXPECT_NEAR(xs2[static_cast<std::size_t>(k)], k < 3 ? 2.0 * s2[k] : -2.0 * s2[k], 1e-12) << k;
}

TEST(Spline, LimitsStopWithTheirMessages)
{
  // One point more than the limit is enough for the refusal; the arrays really have that many
  // elements.
  Vec s(NMAX + 1), x(NMAX + 1), xs(NMAX + 1, 0.0);
  for (int k = 0; k <= NMAX; ++k)
    s[static_cast<std::size_t>(k)] = k;
  {
    Terminal term;
    EXPECT_EQ(spline(x.data(), xs.data(), s.data(), NMAX + 1), AF_STOP);
    EXPECT_EQ(term.output(), "SPLINE: array overflow, increase NMAX\n");
  }
  {
    Terminal term;
    EXPECT_EQ(splind(x.data(), xs.data(), s.data(), NMAX + 1, 0.0, 0.0), AF_STOP);
    EXPECT_EQ(term.output(), "SPLIND: array overflow, increase NMAX\n");
  }
  {
    Terminal term;
    // Exactly NMAX points are still accepted, without any message.
    EXPECT_EQ(spline(x.data(), xs.data(), s.data(), NMAX), AF_OK);
    EXPECT_EQ(term.output(), "");
  }
  {
    Terminal term;
    EXPECT_EQ(nsfind(s[0], x.data(), xs.data(), x.data(), xs.data(), s.data(), NSFIND_MAX + 1), AF_STOP);
    EXPECT_EQ(term.output(), "NSFIND: Array overflow.\n");
  }
  // A repeated parameter ends a segment, so a pair at the very start or end would leave a segment
  // of a single point. Each of the two cases has its own message.
  const Vec sf = {0.0, 0.0, 1.0}, sl = {0.0, 1.0, 1.0}, x3 = {0.0, 1.0, 2.0};
  Vec xs3(3);
  {
    Terminal term;
    EXPECT_EQ(segspl(x3.data(), xs3.data(), sf.data(), 3), AF_STOP);
    EXPECT_EQ(term.output(), "SEGSPL:  First input point duplicated\n");
  }
  {
    Terminal term;
    EXPECT_EQ(segspl(x3.data(), xs3.data(), sl.data(), 3), AF_STOP);
    EXPECT_EQ(term.output(), "SEGSPL:  Last  input point duplicated\n");
  }
}

TEST(Tridiagonal, AgreesWithADenseSolve)
{
  const int n = 9;
  Vec a(n), b(n), e(n), d(n), dense(static_cast<std::size_t>(n * n), 0.0), rhs(n);
  // The fixed seed makes each run use the same matrix; unsigned arithmetic wraps around by
  // definition.
  unsigned seed = 12345;
  auto rnd = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) % 10000) / 10000.0 - 0.5;
  };
  for (int r = 0; r < n; ++r) {
    b[r] = r > 0 ? rnd() : 0.0;
    e[r] = r < n - 1 ? rnd() : 0.0;
    // The diagonal is at least 1.5, while the two neighbours together stay within 1 in size. The
    // matrix is thus diagonally dominant, and elimination without row exchange is well behaved.
    a[r] = 2.0 + rnd();
    d[r] = rnd() * 10.0;
    // The dense matrix is stored column by column, row r and column c at r + n * c. So b holds the
    // element left of the diagonal in row r, and e the one right of it.
    dense[r + n * r] = a[r];
    if (r > 0)
      dense[r + n * (r - 1)] = b[r];
    if (r < n - 1)
      dense[r + n * (r + 1)] = e[r];
    // Both solvers overwrite the right-hand side with the solution, so each needs its own copy.
    rhs[r] = d[r];
  }
  trisol(a.data(), b.data(), e.data(), d.data(), n);
  solvit(n, n, dense.data(), rhs.data());
  for (int r = 0; r < n; ++r)
    EXPECT_NEAR(d[r], rhs[r], 1e-12);
}

TEST(Curves, ArcLengthAndLinearInterpolation)
{
  // The first leg is a 3-4-5 triangle and the second has length 1, so the arc lengths are the
  // whole numbers 0, 5 and 6.
  const Vec x = {0.0, 3.0, 3.0}, y = {0.0, 4.0, 5.0};
  Vec s(3);
  scalc(x.data(), y.data(), s.data(), 3);
  EXPECT_EQ(s[0], 0.0);
  EXPECT_EQ(s[1], 5.0);
  EXPECT_EQ(s[2], 6.0);
  double v, vs;
  // Half way along the first leg x is 1.5, and its slope is 3/5.
  sevlin(2.5, x.data(), s.data(), 3, v, vs);
  EXPECT_DOUBLE_EQ(v, 1.5);
  EXPECT_DOUBLE_EQ(vs, 0.6);
  EXPECT_DOUBLE_EQ(ssevlin(7.0, y.data(), s.data(), 3), 6.0) << "extrapolates the end interval";
  // The leg before the knot would give 4/5 instead.
  EXPECT_DOUBLE_EQ(dsevlin(5.0, y.data(), s.data(), 3), 1.0) << "a knot takes the interval to its right";
}

// A circle of radius r, counter-clockwise, parameterised by chord length.
struct Circle {
  Vec x, y, xs, ys, s;
  Circle(double r, double a0, double a1, int n)
  {
    for (int k = 0; k < n; ++k) {
      // Both end angles are included, so n points make n - 1 steps and n must be at least 2.
      const double a = a0 + (a1 - a0) * k / (n - 1);
      x.push_back(r * std::cos(a));
      y.push_back(r * std::sin(a));
    }
    s.resize(x.size());
    xs.resize(x.size());
    ys.resize(x.size());
    // The arc length has to be known before the splines, which use it as their parameter.
    scalc(x.data(), y.data(), s.data(), n);
    // A constructor can't use ASSERT_EQ, which returns from the function, so a failure is recorded
    // and the test goes on.
    EXPECT_EQ(spline(x.data(), xs.data(), s.data(), n), AF_OK);
    EXPECT_EQ(spline(y.data(), ys.data(), s.data(), n), AF_OK);
  }
  int n() const { return static_cast<int>(x.size()); }
};

TEST(Curves, CurvatureNearestPointAndInversion)
{
  // The half circle has 60 steps of 3 degrees, which puts point 30 exactly at the top. The
  // curvature of a circle of radius 2 is 0.5.
  Circle c(2.0, 0.0, M_PI, 61);
  const double mid = c.s[30];
  EXPECT_NEAR(curv(mid, c.x.data(), c.xs.data(), c.y.data(), c.ys.data(), c.s.data(), c.n()), 0.5, 5e-4);
  // curvs is the derivative of curv.
  const double h = 1e-6, sp = c.s[5] + 0.3 * (c.s[6] - c.s[5]);
  // The sample point lies 0.3 of the way into its interval, so both sides of the difference use
  // the same cubic. Across a knot the derivative of the curvature could jump and the comparison
  // would mean nothing.
  const double fd = (curv(sp + h, c.x.data(), c.xs.data(), c.y.data(), c.ys.data(), c.s.data(), c.n()) -
                     curv(sp - h, c.x.data(), c.xs.data(), c.y.data(), c.ys.data(), c.s.data(), c.n())) /
                    (2 * h);
  EXPECT_NEAR(curvs(sp, c.x.data(), c.xs.data(), c.y.data(), c.ys.data(), c.s.data(), c.n()), fd, 1e-5);

  // Nearest point to (0, 5): the top of the circle, half way along.
  Terminal term;
  // The parameter is a first guess on entry and the result on return.
  double tn = 0.3 * c.s.back();
  nearpt(0.0, 5.0, tn, c.x.data(), c.xs.data(), c.y.data(), c.ys.data(), c.s.data(), c.n());
  EXPECT_NEAR(tn, mid, 1e-4 * c.s.back());
  // Where x(s) = 1 (60 degrees, arc length 2*pi/3).
  double ti = 1.8;
  sinvrt(ti, 1.0, c.x.data(), c.xs.data(), c.s.data(), c.n());
  EXPECT_NEAR(seval(ti, c.x.data(), c.xs.data(), c.s.data(), c.n()), 1.0, 1e-6);
  // The tolerance is wider than for x itself, because the parameter sums chords, which are a
  // little shorter than the arc.
  EXPECT_NEAR(ti, 2.0 * M_PI / 3.0, 1e-3);
  EXPECT_EQ(term.output(), "");
}

TEST(Curves, IntersectionOfTwoLines)
{
  const Vec x1 = {0.0, 1.0, 2.0}, y1 = {0.0, 1.0, 2.0};
  const Vec x2 = {0.0, 1.0, 2.0}, y2 = {1.5, 1.0, 0.5};
  Vec s1(3), s2(3), xs1(3), ys1(3), xs2(3), ys2(3);
  scalc(x1.data(), y1.data(), s1.data(), 3);
  scalc(x2.data(), y2.data(), s2.data(), 3);
  ASSERT_EQ(spline(x1.data(), xs1.data(), s1.data(), 3), AF_OK);
  ASSERT_EQ(spline(y1.data(), ys1.data(), s1.data(), 3), AF_OK);
  ASSERT_EQ(spline(x2.data(), xs2.data(), s2.data(), 3), AF_OK);
  ASSERT_EQ(spline(y2.data(), ys2.data(), s2.data(), 3), AF_OK);
  Terminal term;
  bool ok = false;
  // Both parameters start away from the crossing, near the start of one line and near the end of
  // the other, and are replaced by the result.
  double t1 = 0.1, t2 = 2.0;
  inters(ok, t1, t2, x1.data(), xs1.data(), y1.data(), ys1.data(), s1.data(), 3, x2.data(), xs2.data(),
         y2.data(), ys2.data(), s2.data(), 3);
  EXPECT_TRUE(ok);
  // The lines meet at (1, 1).
  EXPECT_NEAR(t1, std::sqrt(2.0), 1e-12);
  // The second line falls by 0.5 per unit of x, so its first piece, which ends at the crossing,
  // has length hypot(1, 0.5).
  EXPECT_NEAR(t2, std::hypot(1.0, 0.5), 1e-12);
  EXPECT_EQ(term.output(), "");

  // Parallel lines never meet: the routine says so and returns.
  const Vec y3 = {1.0, 2.0, 3.0};
  Vec ys3(3);
  ASSERT_EQ(spline(y3.data(), ys3.data(), s1.data(), 3), AF_OK);
  t1 = 0.5;
  t2 = 0.5;
  inters(ok, t1, t2, x1.data(), xs1.data(), y1.data(), ys1.data(), s1.data(), 3, x1.data(), xs1.data(),
         y3.data(), ys3.data(), s1.data(), 3);
  EXPECT_FALSE(ok);
  EXPECT_NE(term.output().find("INTERS: Convergence failed. Res ="), std::string::npos);
  // A failed search must still leave finite parameters, although parallel directions give no
  // unique step.
  EXPECT_TRUE(std::isfinite(t1) && std::isfinite(t2));
}

// NACA 0012 contour from the upper trailing edge round the nose to the
// lower trailing edge, with cosine spacing.
struct Naca0012 {
  Vec x, y, xs, ys, s;
  explicit Naca0012(int nside)
  {
    auto thick = [](double xc) {
      // The polynomial does not reach zero at xc = 1: the sum there is 0.0021, times 0.6 about
      // 0.00126. The trailing edge stays open, and the first and last points differ.
      return 0.6 * (0.2969 * std::sqrt(xc) - 0.1260 * xc - 0.3516 * xc * xc + 0.2843 * xc * xc * xc -
                    0.1015 * xc * xc * xc * xc);
    };
    for (int k = 0; k <= nside; ++k) {
      // k = 0 gives xc = 1 and k = nside gives xc = 0, with the points closest together at both
      // edges.
      const double xc = 0.5 * (1.0 + std::cos(M_PI * k / nside));
      x.push_back(xc);
      y.push_back(thick(xc));
    }
    // The loop starts at nside - 1 so that the nose occurs once. A second copy would repeat its
    // arc length, and segspl would split the curve there. The contour has 2 * nside + 1 points,
    // with the nose at index nside.
    for (int k = nside - 1; k >= 0; --k) {
      x.push_back(x[static_cast<std::size_t>(k)]);
      y.push_back(-y[static_cast<std::size_t>(k)]);
    }
    s.resize(x.size());
    xs.resize(x.size());
    ys.resize(x.size());
    scalc(x.data(), y.data(), s.data(), n());
    EXPECT_EQ(segspl(x.data(), xs.data(), s.data(), n()), AF_OK);
    EXPECT_EQ(segspl(y.data(), ys.data(), s.data(), n()), AF_OK);
  }
  int n() const { return static_cast<int>(x.size()); }
};

TEST(Curves, LeadingEdgeOfNaca0012)
{
  const Naca0012 a(80);
  Terminal term;
  double tle = -1.0;
  lefind(tle, a.x.data(), a.xs.data(), a.y.data(), a.ys.data(), a.s.data(), a.n());
  EXPECT_EQ(term.output(), "");
  // Upper and lower side mirror each other, so the nose is point 80 of the 161.
  EXPECT_NEAR(tle, a.s[80], 1e-6 * a.s.back()) << "the nose lies half way round";
  EXPECT_NEAR(seval(tle, a.x.data(), a.xs.data(), a.s.data(), a.n()), 0.0, 1e-6);
  EXPECT_NEAR(seval(tle, a.y.data(), a.ys.data(), a.s.data(), a.n()), 0.0, 1e-6);
}

TEST(Curves, LargestCurvature)
{
  // An ellipse from its top round once; the sharp ends are at x = -1 and 1.
  Vec x, y;
  const int n = 201;
  for (int k = 0; k < n; ++k) {
    // The start at the top keeps both sharp ends away from the ends of the spline: they fall on
    // points 50 and 150. The curvature there is 1 / 0.09, about 11, against 0.3 at the top.
    const double a = 0.5 * M_PI + 2.0 * M_PI * k / (n - 1);
    x.push_back(std::cos(a));
    y.push_back(0.3 * std::sin(a));
  }
  Vec s(n), xs(n), ys(n);
  scalc(x.data(), y.data(), s.data(), n);
  ASSERT_EQ(spline(x.data(), xs.data(), s.data(), n), AF_OK);
  ASSERT_EQ(spline(y.data(), ys.data(), s.data(), n), AF_OK);
  double tk = 0.0;
  ASSERT_EQ(nsfind(tk, x.data(), xs.data(), y.data(), ys.data(), s.data(), n), AF_OK);
  EXPECT_NEAR(seval(tk, x.data(), xs.data(), s.data(), n), -1.0, 1e-4) << "the first of two equal peaks";
  EXPECT_NEAR(seval(tk, y.data(), ys.data(), s.data(), n), 0.0, 1e-3);
  // A guess near the second peak narrows the search to it.
  tk = 0.7 * s.back();
  // By symmetry the peaks lie at one quarter and three quarters of the length, so a guess of 0.7
  // is close to the second.
  ASSERT_EQ(nsfind(tk, x.data(), xs.data(), y.data(), ys.data(), s.data(), n), AF_OK);
  EXPECT_NEAR(seval(tk, x.data(), xs.data(), s.data(), n), 1.0, 1e-4);
}

} // namespace
