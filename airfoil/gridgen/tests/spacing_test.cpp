// The distribution and node-fraction utilities of the grid spacing.
#include "gridgen_test_util.h"

#include "spacing.h"

#include "af_spline.h"

using namespace kadi_test;

TEST(Setex2, SymmetricForEqualEndSteps)
{
  std::vector<double> s(21);
  ASSERT_EQ(setex2(s.data(), 0.01, 0.01, 2.0, 21), AF_OK);
  EXPECT_EQ(s[0], 0.0);
  EXPECT_NEAR(s[20], 2.0, 1e-12);
  for (int i = 0; i < 21; ++i)
    EXPECT_NEAR(s[static_cast<std::size_t>(i)] + s[static_cast<std::size_t>(20 - i)], 2.0, 1e-9) << i;
  EXPECT_NEAR(s[1], 0.01, 1e-3);
  std::vector<double> big(501);
  const std::string out =
      capture_output([&] { EXPECT_EQ(setex2(big.data(), 0.01, 0.01, 1.0, 501), AF_STOP); }).out;
  EXPECT_EQ(out, "SETEX2:  Array overflow.\n");
}

TEST(Newnum, ResamplesOnTheIndexSpline)
{
  // The same count: unchanged; a quadratic sequence is followed closely.
  std::vector<double> x(41);
  for (int i = 0; i < 21; ++i)
    x[static_cast<std::size_t>(i)] = (i / 20.0) * (i / 20.0);
  const std::vector<double> orig(x.begin(), x.begin() + 21);
  ASSERT_EQ(newnum(x.data(), 21, 21), AF_OK);
  for (int i = 0; i < 21; ++i)
    EXPECT_NEAR(x[static_cast<std::size_t>(i)], orig[static_cast<std::size_t>(i)], 1e-15);
  ASSERT_EQ(newnum(x.data(), 21, 41), AF_OK);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[40], 1.0);
  // The natural end conditions (zero curvature) cost a little next to the
  // ends of a parabola.
  for (int j = 0; j < 41; ++j)
    EXPECT_NEAR(x[static_cast<std::size_t>(j)], (j / 40.0) * (j / 40.0), j < 3 || j > 37 ? 5e-4 : 1e-4) << j;
  std::vector<double> big(2001, 0.0);
  const std::string out = capture_output([&] { EXPECT_EQ(newnum(big.data(), 2001, 10), AF_STOP); }).out;
  EXPECT_EQ(out, "NEWNUM:  Array overflow\n");
}

TEST(Blends, EndsComeFromTheRightArray)
{
  for (double w : {1.0, 4.0}) {
    std::vector<double> a = {0.0, 0.2, 0.5, 1.0}, b = {0.0, 0.4, 0.7, 1.0};
    a[0] = 0.1; // first node: b's value wins
    b[3] = 0.9; // last node: a's value wins
    sgavg(a.data(), b.data(), 4, w);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(a[3], 1.0);
    EXPECT_EQ(a, b);
  }
  std::vector<double> a = {0.0, 0.3, 0.6, 1.0}, b = {0.0, 0.6, 0.9, 1.0};
  std::vector<double> b1 = b;
  sgavg1(a.data(), b1.data(), 4);
  EXPECT_NEAR(b1[1], (0.3 * 1 + 0.6 * 2) / 3, 1e-15);
  std::vector<double> a2 = a;
  sgavg2(a2.data(), b.data(), 4);
  EXPECT_NEAR(a2[2], (0.6 * 2 + 0.9 * 1) / 3, 1e-15);
  std::vector<double> c(4);
  sgcopy(c.data(), b.data(), 4);
  EXPECT_EQ(c, b);
}

TEST(Sgcopf, MatchesPotentialsAcrossLines)
{
  // Line 1: phi = s; line 2: phi = 2 s.  Fractions on line 2 over [0, 1]
  // map to potentials 2 f; on line 1 over [0, 2] they must become f.
  const int n1 = 11;
  std::vector<double> s(n1), p1(n1), ps1(n1), p2(n1), ps2(n1);
  for (int i = 0; i < n1; ++i) {
    s[static_cast<std::size_t>(i)] = 0.2 * i;
    p1[static_cast<std::size_t>(i)] = s[static_cast<std::size_t>(i)];
    p2[static_cast<std::size_t>(i)] = 2.0 * s[static_cast<std::size_t>(i)];
  }
  ASSERT_EQ(spline(p1.data(), ps1.data(), s.data(), n1), AF_OK);
  ASSERT_EQ(spline(p2.data(), ps2.data(), s.data(), n1), AF_OK);
  const std::vector<double> f2 = {0.0, 0.1, 0.35, 0.7, 1.0};
  std::vector<double> f1 = {0.0, 0.25, 0.5, 0.75, 1.0};
  sgcopf(f1.data(), f2.data(), 5, 0.0, 2.0, 0.0, 1.0, 0.0, p1.data(), ps1.data(), s.data(), n1, p2.data(),
         ps2.data(), s.data(), n1);
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(f1[static_cast<std::size_t>(i)],
                i == 0 || i == 4 ? f1[static_cast<std::size_t>(i)] : f2[static_cast<std::size_t>(i)], 1e-6)
        << i;
  // Both intervals on one line, the same fractions, no offset: unchanged.
  std::vector<double> g = f2;
  sgcopf(g.data(), f2.data(), 5, 0.2, 1.0, 0.2, 1.0, 0.0, p1.data(), ps1.data(), s.data(), n1, p1.data(),
         ps1.data(), s.data(), n1);
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(g[static_cast<std::size_t>(i)], f2[static_cast<std::size_t>(i)], 1e-12);
}

TEST(Setcrv, FirstStepAndItsFlag)
{
  // A side of length 1 whose curvature integral crowds toward its start,
  // its points crowded at both ends as on a contour.
  const int nk = 81;
  std::vector<double> d(nk), q(nk);
  for (int i = 0; i < nk; ++i) {
    d[static_cast<std::size_t>(i)] = 0.5 * (1.0 - std::cos(kPi * i / 80.0));
    q[static_cast<std::size_t>(i)] = std::sqrt(d[static_cast<std::size_t>(i)] + 0.01) - 0.1;
  }
  struct Case {
    double ds1;
    bool flag;
  } cases[] = {{0.02, false}, {0.003, true}};
  for (const Case &c : cases) {
    std::vector<double> sn(31);
    bool flag = !c.flag;
    ASSERT_EQ(setcrv(sn.data(), 31, d.data(), q.data(), nk, c.ds1, flag), AF_OK);
    EXPECT_EQ(flag, c.flag) << c.ds1;
    EXPECT_EQ(sn[0], 0.0);
    // Exact up to the spline of the working coordinate between the points.
    EXPECT_NEAR(sn[1], c.ds1, 1e-4 * c.ds1) << c.ds1;
    EXPECT_EQ(sn[30], 1.0);
    for (int i = 1; i < 31; ++i)
      EXPECT_GT(sn[static_cast<std::size_t>(i)], sn[static_cast<std::size_t>(i - 1)]) << c.ds1 << " " << i;
  }
  std::vector<double> big(1002);
  bool flag = false;
  const std::string out = capture_output([&] {
                            EXPECT_EQ(setcrv(big.data(), 1002, d.data(), q.data(), nk, 0.01, flag), AF_STOP);
                          }).out;
  EXPECT_EQ(out, "SETCRV: array overflow\n");
}
