// Flat-plate relations against reference values computed independently
// from the correlations (kept here as data), and the layer distribution's
// two queries against each other.

#include "bl1.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace
{

constexpr INT_ kLam = 1;
constexpr INT_ kTurb = 2;

// The child's side of bl1_in_child: runs body keeping its failed
// expectations, writes each with its file and line to the error output
// (which the parent's failure then shows) and ends with status 1 when there
// was any, else 0.
[[noreturn]] void bl1_child(const std::function<void()> &body)
{
  // Collects the results in memory instead of passing them to the running test's reporter.
  testing::TestPartResultArray results;
  {
    // The inner scope ends the interception before the results are read. A fatal assertion only
    // returns from the function it stands in, so its failure is still collected and counted.
    testing::ScopedFakeTestPartResultReporter keep(&results);
    body();
  }
  int failed = 0;
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult &r = results.GetTestPartResult(i);
    if (!r.failed())
      continue;
    ++failed;
    std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
  }
  // Ends the process without running exit handlers or static destructors, so nothing of the
  // parent's test run is finished a second time in the child.
  std::_Exit(failed == 0 ? 0 : 1);
}

// Runs body in a child process: the distribution record is process-wide
// and cannot be put back.
void bl1_in_child(const std::function<void()> &body)
{
  // The child's changes to process-wide state vanish with it, and the parent sees only the exit
  // status and the error output.
  EXPECT_EXIT(bl1_child(body), ::testing::ExitedWithCode(0), "");
}

// Expected friction coefficient and thickness at x = 1, where re is both the Reynolds number per
// unit length and the one at x.
struct Bl1ThicknessRow {
  INT_ type;
  double re;
  double cf;
  double del;
};

// The tolerances are relative. The table can be checked by hand in places: laminar at Re = 1e6
// gives 0.664 / 1000 = 0.000664 and 5 / 1000 = 0.005, and turbulent thickness at 1e7 is 0.16 / 10
// = 0.016, since the seventh root of 1e7 is 10.
TEST(Bl1Relations, SkinFrictionAndThicknessMatchTheReferenceTable)
{
  const Bl1ThicknessRow rows[] = {
      {kLam, 1e5, 0.002099752366351804, 0.015811388300841896},
      {kLam, 1e6, 0.000664, 0.005},
      {kLam, 1e7, 0.00020997523663518039, 0.0015811388300841895},
      {kTurb, 1e5, 0.006012032771416068, 0.030891163662132005},
      {kTurb, 1e6, 0.003758895335479385, 0.022231927909970205},
      {kTurb, 1e7, 0.002570408848216867, 0.016000000000000004},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << "type " << r.type << " Re " << r.re);
    EXPECT_NEAR(bl1_cf(r.type, r.re, 1.0, 0.0), r.cf, 1e-12 * r.cf);
    EXPECT_NEAR(bl1_del(r.type, r.re, 1.0, 0.0), r.del, 1e-12 * r.del);
    // Reynolds number per unit length scales with x: Re x fixed, delta ~ x.
    EXPECT_NEAR(bl1_cf(r.type, r.re / 2.0, 2.0, 0.0), r.cf, 1e-12 * r.cf);
  }
}

TEST(Bl1Relations, NegativeDistanceIsTheLeadingEdge)
{
  for (INT_ type : {kLam, kTurb}) {
    for (double x : {-1.0, -1e-3}) {
      // Two NaN results count as equal, because a relation may have no finite value at x = 0 and
      // NaN never compares equal to itself.
      const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
      EXPECT_TRUE(same(bl1_cf(type, 1e6, x, 0.0), bl1_cf(type, 1e6, 0.0, 0.0)));
      EXPECT_TRUE(same(bl1_del(type, 1e6, x, 0.0), bl1_del(type, 1e6, 0.0, 0.0)));
      EXPECT_TRUE(same(bl1_y_yp(type, 1e6, x, 1.0), bl1_y_yp(type, 1e6, 0.0, 1.0)));
      EXPECT_TRUE(same(bl1_u_y(type, 1e6, x, 1e-4), bl1_u_y(type, 1e6, 0.0, 1e-4)));
    }
  }
}

// An unknown type must give zero from the relations and leave the arguments of bl1_param alone, so
// each checked argument starts from a value that would show a change.
TEST(Bl1Relations, OtherTypesGiveZero)
{
  for (INT_ type : {0, 3, -1}) {
    EXPECT_EQ(bl1_cf(type, 1e6, 1.0, 0.0), 0.0);
    EXPECT_EQ(bl1_del(type, 1e6, 1.0, 0.0), 0.0);
    EXPECT_EQ(bl1_y_yp(type, 1e6, 1.0, 1.0), 0.0);
    EXPECT_EQ(bl1_u_y(type, 1e6, 1.0, 1e-3), 0.0);
    EXPECT_EQ(bl1_y_u(type, 1e6, 1.0, 0.5), 0.0);
    EXPECT_EQ(bl1_yp_up(type, 5.0), 0.0);
    INT_ n = 7;
    double du = 0.0, yp = 1.0, accel = -1.0, r1 = -1.0, rmax = 1.5;
    bl1_param(&n, type, &du, &yp, &accel, &r1, &rmax, 1e6, 1.0);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(du, 0.0);
    EXPECT_EQ(accel, -1.0);
    EXPECT_EQ(rmax, 1.5);
  }
}

TEST(Bl1Relations, TurbulentWallDistanceAndLawOfTheWall)
{
  // y at y+ = 1, Re x = 1e6: the first-layer height the check reports.
  EXPECT_NEAR(bl1_y_yp(kTurb, 1e6, 1.0, 1.0), 2.3066668871270056e-05, 1e-15);
  // The inverse of the line above: the height found for y+ = 1 must lead back to 1.
  EXPECT_NEAR(bl1_yp_y(kTurb, 1e6, 1.0, 2.3066668871270056e-05), 1.0, 1e-12);
  // Spalding's y+(u+): linear below 3.
  EXPECT_EQ(bl1_yp_up(kTurb, 2.9), 2.9);
  // At 3.0 the result is already 3.016, so the linear branch ends just before 3 and does not
  // include it.
  EXPECT_NEAR(bl1_yp_up(kTurb, 3.0), 3.0160448793804138, 1e-13);
  EXPECT_NEAR(bl1_yp_up(kTurb, 10.0), 14.55057985165763, 1e-12);
  EXPECT_EQ(bl1_yp_up(kTurb, -2.0), 0.0);
  // u+(y+) by Newton's method against a bisection of the same law.
  const double s = std::sqrt(bl1_cf(kTurb, 1e6, 1.0, 0.0) / 2.0);
  const struct {
    double yp, up;
  } law[] = {{5.0, 4.865648048071155},
             {30.0, 12.633800897050866},
             {100.0, 16.077101074138586},
             {1000.0, 21.848234369251724}};
  for (const auto &r : law) {
    // The height goes in and u+ comes out, so the check covers the conversion from y to y+ as well
    // as the solution of the law.
    const double y = bl1_y_yp(kTurb, 1e6, 1.0, r.yp);
    EXPECT_NEAR(bl1_up_y(kTurb, 1e6, 1.0, y), r.up, 1e-6) << "y+ " << r.yp;
  }
  // Linear sublayer and the ceiling of the edge velocity.
  const double y2 = bl1_y_yp(kTurb, 1e6, 1.0, 2.0);
  // At y+ = 2 the law is linear, so u+ = 2 and the velocity is 2 s, about 0.087 here.
  EXPECT_NEAR(bl1_u_y(kTurb, 1e6, 1.0, y2), 2.0 * s, 1e-15);
  // A height of 10 is far outside the layer and is held at the edge velocity; a height below the
  // wall gives 0.
  EXPECT_EQ(bl1_u_y(kTurb, 1e6, 1.0, 10.0), 1.0);
  EXPECT_EQ(bl1_u_y(kTurb, 1e6, 1.0, -1.0), 0.0);
}

TEST(Bl1Relations, RoundTripsOfVelocityAndSpacing)
{
  // The values lie on both sides of 3, where the law changes branch, and include 3 itself.
  for (double up : {0.5, 2.0, 3.0, 8.0, 15.0, 20.0}) {
    const double yp = bl1_yp_up(kTurb, up);
    EXPECT_NEAR(bl1_up_yp(kTurb, 1e6, 1.0, yp), up, 1e-6) << "u+ " << up;
  }
  for (double u : {0.05, 0.3, 0.5, 0.7, 0.9}) {
    const double y = bl1_y_u(kTurb, 1e6, 1.0, u);
    // Secant tolerance: a thousandth of the height at y+ = 1.
    EXPECT_NEAR(bl1_u_y(kTurb, 1e6, 1.0, y), u, 1e-4) << "u " << u;
    const double yl = bl1_y_u(kLam, 1e6, 1.0, u);
    // The laminar pair is held to a much tighter tolerance than the turbulent one, whose height
    // comes from an iteration.
    EXPECT_NEAR(bl1_u_y(kLam, 1e6, 1.0, yl), u, 1e-12) << "u " << u;
  }
  // The laminar thickness at Re = 1e6 is 0.005: from there outwards the velocity is exactly 1, and
  // a velocity of 1 or more gives back that thickness.
  EXPECT_EQ(bl1_u_y(kLam, 1e6, 1.0, 0.005), 1.0);
  EXPECT_EQ(bl1_u_y(kLam, 1e6, 1.0, 1.0), 1.0);
  EXPECT_EQ(bl1_y_u(kLam, 1e6, 1.0, 1.0), 0.005);
  EXPECT_EQ(bl1_y_u(kLam, 1e6, 1.0, 2.0), 0.005);
}

// With limit 0.1 and factor 2, an input of 0 is raised to 0.1, and inputs of 0.2 and 1.0 come back
// unchanged. In between, at 0.1, only an upper bound of 0.2 is checked.
TEST(Bl1Relations, SmoothLowerLimit)
{
  EXPECT_EQ(bl1_xm(0.1, 2.0, 0.0, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(bl1_xm(0.1, 2.0, 0.0, 0.0), 0.1);
  EXPECT_DOUBLE_EQ(bl1_xm(0.1, 2.0, 0.0, 0.2), 0.2);
  EXPECT_LT(bl1_xm(0.1, 2.0, 0.0, 0.1), 0.2 + 1e-15);
}

// The first three fields go into bl1_param; up, m, accel and n are the expected velocity
// increment, growth limit, acceleration and layer count.
struct Bl1ParamRow {
  double re, yp, rmax;
  double up, m, accel;
  INT_ n;
};

TEST(Bl1Relations, TurbulentParametersOverAGridOfReynoldsNumberAndYPlus)
{
  const Bl1ParamRow rows[] = {
      {1e5, 0.5, 1.5, 0.5, 1.2275250649631777, 1.0140312391994042, 9},
      {1e5, 1.0, 1.5, 1.0, 1.5, 1.0504668143194102, 5},
      {1e5, 5.0, 1.5, 4.865648048071155, 1.5, 1.2455537565856076, 2},
      {1e6, 0.5, 1.5, 0.5, 1.2275250649631777, 1.0140312391994042, 9},
      {1e6, 1.0, 1.5, 1.0, 1.5, 1.0504668143194102, 5},
      {1e6, 5.0, 1.5, 4.865648048071155, 1.5, 1.2455537565856076, 2},
      {1e7, 0.5, 1.5, 0.5, 1.2275250649631777, 1.0140312391994042, 9},
      {1e7, 1.0, 1.5, 1.0, 1.5, 1.0504668143194102, 5},
      {1e7, 5.0, 1.5, 4.865648048071155, 1.5, 1.2455537565856076, 2},
      {1e6, 1.0, 3.0, 1.0, 1.5068177851128535, 1.0509235011182514, 5},
      {1e6, 5.0, 10.0, 4.865648048071155, 7.351583261160954, 1.6364568316667767, 2},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << "Re " << r.re << " y+ " << r.yp << " rmax " << r.rmax);
    // du = 0 asks for the increment to be computed from yp, which itself must come back unchanged.
    INT_ n = 0;
    double du = 0.0, yp = r.yp, accel = 0.0, r1 = 0.0, rmax = r.rmax;
    bl1_param(&n, kTurb, &du, &yp, &accel, &r1, &rmax, r.re, 1.0);
    EXPECT_NEAR(du, r.up, 1e-6);
    EXPECT_EQ(yp, r.yp);
    EXPECT_NEAR(rmax, r.m, 1e-6);
    EXPECT_NEAR(accel, r.accel, 1e-6);
    EXPECT_EQ(r1, 1.0);
    EXPECT_EQ(n, r.n);
    // Given the velocity increment instead, the spacing is derived.
    INT_ n2 = 0;
    // A zero yp2 marks the spacing as the unknown. The expected increment of the row goes in, so
    // the result must return to the row's y+.
    double du2 = r.up, yp2 = 0.0, accel2 = 0.0, r12 = 0.0, rmax2 = r.rmax;
    bl1_param(&n2, kTurb, &du2, &yp2, &accel2, &r12, &rmax2, r.re, 1.0);
    EXPECT_NEAR(yp2, r.yp, 1e-6);
  }
}

// Here the spacing is a fraction of the thickness: (2/pi) asin(0.3) = 0.19397. The growth limit is
// the ratio of the next two steps, at velocities 0.3, 0.6 and 0.9: heights 0.19397, 0.40967 and
// 0.71287 give 0.30320 / 0.21569 = 1.4057, below the cap of 1.5.
TEST(Bl1Relations, LaminarParametersWithVelocityIncrementPointThree)
{
  INT_ n = 0;
  double du = 0.3, yp = 0.0, accel = 0.0, r1 = 0.0, rmax = 1.5;
  bl1_param(&n, kLam, &du, &yp, &accel, &r1, &rmax, 1e6, 1.0);
  EXPECT_NEAR(yp, 0.1939733680413566, 1e-14);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(accel, 1.0);                        // 0.3 > 0.5 - 0.3
  EXPECT_NEAR(rmax, 1.4057158240563317, 1e-12); // 0.3 <= 0.9 - 0.3
  EXPECT_EQ(r1, 1.0);
}

// So small a spacing asks for more layers than INT_ can hold, and the count must stop at the
// largest value instead of overflowing in the conversion.
TEST(Bl1Relations, ExtremeSpacingsSaturateTheLayerCount)
{
  INT_ n = 0;
  double du = 0.0, yp = 1e-300, accel = 0.0, r1 = 0.0, rmax = 1.5;
  bl1_param(&n, 2, &du, &yp, &accel, &r1, &rmax, 1e6, 1.0);
  EXPECT_EQ(n, std::numeric_limits<INT_>::max());
}

// With neither quantity given there is nothing to derive the other from, so the outputs keep their
// starting values.
TEST(Bl1Relations, BothIncrementAndSpacingZeroChangeNothing)
{
  for (INT_ type : {kLam, kTurb}) {
    INT_ n = 3;
    double du = 0.0, yp = 0.0, accel = 2.0, r1 = 2.0, rmax = 1.5;
    bl1_param(&n, type, &du, &yp, &accel, &r1, &rmax, 1e6, 1.0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(accel, 2.0);
    EXPECT_EQ(r1, 2.0);
    EXPECT_EQ(rmax, 1.5);
  }
}

// Needs a process in which no distribution has been set, which is why the tests that call
// bl1_set_ds_param do so in a child. The -7 values show that nothing was written.
TEST(Bl1Distribution, UnsetRecordAnswersOneAndWritesNothing)
{
  INT_ a = -7, b = -7, c = -7;
  double f1 = -7, f2 = -7, r1 = -7, r2 = -7, r3 = -7, ds = -7, s = -7;
  EXPECT_EQ(bl1_get_ds_param(&a, &b, &c, &f1, &f2, &r1, &r2, &r3), 1);
  EXPECT_EQ(bl1_ds(3, 0, &ds, &s, nullptr, 0.0, 1e-3, 1.0, 0.0), 1);
  EXPECT_EQ(bl1_i_s(&a, 100, 0, nullptr, 0.0, 1e-3, 1.0, 0.5), 1);
  EXPECT_EQ(a, -7);
  EXPECT_EQ(ds, -7);
  EXPECT_EQ(s, -7);
}

TEST(Bl1Distribution, StoredLengthsOfTheTransitions)
{
  bl1_in_child([] {
    INT_ n1 = 0, n2 = 0, n3 = 0;
    double f1 = 0, f2 = 0, r1 = 0, r2 = 0, r3 = 0;
    // A first length of 0 is stored as 1, and with equal rates both transitions have zero length,
    // which leaves n2 = 1 and n3 = 0.
    bl1_set_ds_param(0, 1.0, 1.0, 1.2, 1.2, 1.2);
    EXPECT_EQ(bl1_get_ds_param(&n1, &n2, &n3, &f1, &f2, &r1, &r2, &r3), 0);
    EXPECT_EQ(n1, 1);
    EXPECT_EQ(n2, 1);
    EXPECT_EQ(n3, 0);
    bl1_set_ds_param(3, 1.02, 1.05, 1.05, 1.0, 1.2);
    EXPECT_EQ(bl1_get_ds_param(&n1, &n2, &n3, &f1, &f2, &r1, &r2, &r3), 0);
    // 3 + [ln 1.2 / ln 1.05] = 3 + [3.74]; [|ln(1.05/1.2)| / ln 1.02] = [6.74].
    EXPECT_EQ(n1, 3);
    // The quotient 3.74 counts as 4, so n2 = 3 + 4 = 7, and 6.74 counts as 7 for n3.
    EXPECT_EQ(n2, 7);
    EXPECT_EQ(n3, 7);
    EXPECT_EQ(f1, 1.05);
    // The values are read back in another order than they are passed: 1.02, passed second, returns
    // as f2, and 1.0, passed fifth, returns as r1.
    EXPECT_EQ(f2, 1.02);
    EXPECT_EQ(r1, 1.0);
    EXPECT_EQ(r2, 1.2);
    EXPECT_EQ(r3, 1.05);
  });
}

// Heights of layers 1..60 must map back to their index, and the spacing be
// the height difference to the next layer.
void bl1_expect_consistent(INT_ n, const double *sx, double a, double ds1, double dsmax)
{
  double prev_s = -1.0, prev_ds = 0.0;
  for (INT_ i = 1; i <= 60; ++i) {
    SCOPED_TRACE(testing::Message() << "layer " << i);
    double ds = 0.0, s = 0.0;
    // Negative statuses still deliver a height and a spacing, for example when the spacing is
    // capped; a positive one does not, so the remaining checks would be meaningless.
    ASSERT_LE(bl1_ds(i, n, &ds, &s, sx, a, ds1, dsmax, 0.0), 0);
    INT_ k = 0;
    EXPECT_EQ(bl1_i_s(&k, 1000, n, sx, a, ds1, dsmax, s), 0);
    EXPECT_EQ(k, i) << "height " << s;
    if (i > 1) {
      // The allowance of 1e-12 (1 + s) is absolute near the wall and grows with the height, as
      // rounding in the summed heights does.
      EXPECT_LE(std::fabs(s - prev_s - prev_ds), 1e-12 * (1.0 + s))
          << "height " << s << ", previous " << prev_s << " + " << prev_ds;
    }
    EXPECT_LE(ds, dsmax);
    EXPECT_GT(ds, 0.0);
    prev_s = s;
    prev_ds = ds;
  }
}

TEST(Bl1Distribution, LayerOfHeightInvertsHeightOfLayer)
{
  bl1_in_child([] {
    // The fields n1 to r3 follow the argument order of bl1_set_ds_param; n and sx describe
    // explicit heights, with n = 0 and a null pointer where there are none.
    struct Stage {
      const char *what;
      INT_ n1;
      double f1, f2, r1, r2, r3;
      INT_ n;
      const double *sx;
      double a, ds1, dsmax;
    };
    const double sx[] = {0.0, 1e-3, 3e-3, 6e-3};
    const Stage stages[] = {
        // Boundary layer: constant layers, accelerated first transition,
        // blended crossing of a into a second transition to a lower rate.
        {"blended crossing of a", 3, 1.02, 1.05, 1.05, 1.0, 1.2, 0, nullptr, 0.05, 1e-3, 0.05},
        {"no crossing", 3, 1.02, 1.05, 1.05, 1.0, 1.2, 0, nullptr, 0.0, 1e-3, 0.05},
        {"rising to a higher final rate across a", 2, 1.05, 1.1, 1.3, 1.1, 1.15, 0, nullptr, 0.02, 1e-3,
         0.05},
        {"constant main stage up to a, then growth", 4, 1.0, 1.0, 1.1, 1.0, 1.0, 0, nullptr, 0.02, 1e-3,
         0.02},
        {"one geometric progression", 0, 1.0, 1.0, 1.2, 1.2, 1.2, 0, nullptr, 0.0, 1e-3, 1.0},
        {"explicit heights, then growth beyond them", 0, 1.0, 1.0, 1.2, 1.2, 1.2, 4, sx, 0.0, 1e-3, 0.01},
    };
    for (const Stage &c : stages) {
      SCOPED_TRACE(c.what);
      // Each stage replaces the record of the one before, so all of them can run in the same
      // child.
      bl1_set_ds_param(c.n1, c.f1, c.f2, c.r1, c.r2, c.r3);
      bl1_expect_consistent(c.n, c.sx, c.a, c.ds1, c.dsmax);
    }
  });
}

// One query of bl1_ds: its status, height and spacing; a NaN expectation
// is not checked, a tolerance of 0 asks for the exact value.
struct Bl1DsCase {
  const char *what;
  INT_ layer, n;
  const double *sx;
  double ds1, dsmax, smax;
  int status;
  double s, s_tol, ds, ds_tol;
};

// Runs with a = 0. Tolerances are relative to the expected value, so an expected 0 can only be
// asked for exactly.
void bl1_expect_ds(const Bl1DsCase &c)
{
  SCOPED_TRACE(c.what);
  double ds = 0.0, s = 0.0;
  EXPECT_EQ(bl1_ds(c.layer, c.n, &ds, &s, c.sx, 0.0, c.ds1, c.dsmax, c.smax), c.status);
  if (!std::isnan(c.s)) {
    if (c.s_tol == 0.0) {
      EXPECT_EQ(s, c.s);
    } else {
      EXPECT_NEAR(s, c.s, c.s_tol * std::fabs(c.s));
    }
  }
  if (!std::isnan(c.ds)) {
    if (c.ds_tol == 0.0) {
      EXPECT_EQ(ds, c.ds);
    } else {
      EXPECT_NEAR(ds, c.ds, c.ds_tol * std::fabs(c.ds));
    }
  }
}

TEST(Bl1Distribution, StatusesAndEdgeValues)
{
  bl1_in_child([] {
    // NaN marks a value as not checked, since no real expectation can be mistaken for it.
    constexpr double kAny = std::numeric_limits<double>::quiet_NaN();
    const double sx[] = {0.0, 0.1, 0.3};
    const double one[] = {0.0};
    bl1_set_ds_param(0, 1.0, 1.0, 2.0, 2.0, 2.0);
    // The statuses the rows expect: 0 for a plain result, -1 above the height limit, -2 with the
    // spacing capped below the limit, -3 with it capped and either no limit (smax = 0) or the
    // limit passed. Capped at 0.5, the heights run 0, 0.1, 0.3, 0.7, 1.2, 1.7, so layer 6 passes a
    // limit of 1 but not one of 5.
    const Bl1DsCase doubling[] = {
        // Layer 1: height 0, spacing min(ds1, dsmax).
        {"layer 1 capped", 1, 0, nullptr, 0.5, 0.25, 0.0, -3, 0.0, 0, 0.25, 0},
        {"layer 0", 0, 0, nullptr, 0.1, 1.0, 0.0, 0, 0.0, 0, 0.1, 0},
        // 0.1, 0.2, 0.4 -> node 4 at 0.7, spacing 0.8.
        {"layer 4", 4, 0, nullptr, 0.1, 1.0, 0.0, 0, 0.7, 1e-15, 0.8, 1e-15},
        {"layer 4 above the height limit", 4, 0, nullptr, 0.1, 1.0, 0.5, -1, kAny, 0, kAny, 0},
        {"layer 4 below the height limit", 4, 0, nullptr, 0.1, 1.0, 2.0, 0, kAny, 0, kAny, 0},
        // Spacing capped: 0.1, 0.2, 0.4, 0.5, 0.5.
        {"layer 6 at the spacing cap", 6, 0, nullptr, 0.1, 0.5, 5.0, -2, 1.7, 1e-15, 0.5, 0},
        {"layer 6 capped, no height limit", 6, 0, nullptr, 0.1, 0.5, 0.0, -3, kAny, 0, kAny, 0},
        {"layer 6 capped, height limit 1", 6, 0, nullptr, 0.1, 0.5, 1.0, -3, kAny, 0, kAny, 0},
        // Explicit heights: inside and at the last.
        {"inside the explicit heights", 2, 3, sx, 0.1, 1.0, 0.0, 0, 0.1, 0, 0.2, 1e-15},
        {"at the last explicit height", 3, 3, sx, 0.1, 1.0, 0.0, 0, 0.3, 0, 0.2, 1e-15},
    };
    for (const Bl1DsCase &c : doubling)
      bl1_expect_ds(c);
    // Beyond the explicit heights at constant dsmax.
    bl1_set_ds_param(0, 1.0, 1.0, 1.0, 1.0, 1.0);
    // Two steps of 0.25 from the last explicit height: 0.3 + 0.25 + 0.25 = 0.8.
    bl1_expect_ds({"beyond the explicit heights", 5, 3, sx, 0.1, 0.25, 0.0, -3, 0.8, 1e-15, 0.25, 0});
    INT_ k = 0;
    // Height 5.0 is far above the last explicit height, and with all rates equal to 1 the expected
    // answer is the last explicit layer.
    EXPECT_EQ(bl1_i_s(&k, 100, 3, sx, 0.0, 0.1, 0.25, 5.0), 0);
    EXPECT_EQ(k, 3);
    // A single explicit height (the surface) extends from the initial spacing
    // and never reads before the array.
    bl1_set_ds_param(0, 1.0, 1.0, 2.0, 2.0, 2.0);
    bl1_expect_ds({"one explicit height, layer 1", 1, 1, one, 0.1, 1.0, 0.0, 0, 0.0, 0, 0.1, 0});
    // Doubling from 0.1 gives heights 0, 0.1 and 0.3, and the query by height must lead from 0.3
    // back to layer 3.
    bl1_expect_ds({"one explicit height, layer 3", 3, 1, one, 0.1, 1.0, 0.0, 0, 0.3, 1e-15, kAny, 0});
    EXPECT_EQ(bl1_i_s(&k, 100, 1, one, 0.0, 0.1, 1.0, 0.3), 0);
    EXPECT_EQ(k, 3);
  });
}

} // namespace
