// Grid smoothing, the implicit filter and the wake gap.

#include "af_grid.h"
#include "af_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using Vec = std::vector<double>;

TEST(Filter, KeepsLinearSequencesAndEnds)
{
  Vec v(12);
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = 0.5 + 0.25 * static_cast<double>(i);
  const Vec before = v;
  filter(v.data(), 3.0, 12);
  for (std::size_t i = 0; i < v.size(); ++i)
    EXPECT_NEAR(v[i], before[i], 1e-13);

  Vec q(9);
  for (std::size_t i = 0; i < q.size(); ++i)
    q[i] = static_cast<double>(i * i);
  filter(q.data(), 1.0, 9);
  EXPECT_EQ(q[0], 0.0);
  EXPECT_EQ(q[8], 64.0);
  EXPECT_GT(q[4], 16.0) << "a convex sequence is lifted in the middle";
  // (1 + 2c) u(i) - c (u(i-1) + u(i+1)) = v(i) holds for the result.
  EXPECT_NEAR(3.0 * q[4] - q[3] - q[5], 16.0, 1e-12);

  for (int n : {1, 2}) {
    Vec w = {3.0, -1.0};
    filter(w.data(), 3.0, n);
    EXPECT_EQ(w[0], 3.0);
    EXPECT_EQ(w[1], -1.0);
  }
  Terminal term;
  Vec big(FILTER_MAX + 1);
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<double>(i % 7);
  const Vec big0 = big;
  filter(big.data(), 3.0, FILTER_MAX + 1);
  EXPECT_EQ(big, big0);
  EXPECT_EQ(term.output(), "FILTER:  Array overflow.  No action taken\n");
}

// A plane grid of ni x nj nodes in (ld, nj) storage.
struct Grid {
  int ld, ni, nj;
  Vec x, y, xps, yps, dens;
  std::vector<int32_t> jfix;
  Grid(int ni_, int nj_, int ld_ = 0) : ld(ld_ ? ld_ : ni_), ni(ni_), nj(nj_)
  {
    const std::size_t size = static_cast<std::size_t>(ld) * static_cast<std::size_t>(nj);
    x.assign(size, 0.0);
    y.assign(size, 0.0);
    xps.assign(size, 0.0);
    dens.assign(size, 1.0);
    yps.assign(static_cast<std::size_t>(nj), 0.0);
    jfix.assign(static_cast<std::size_t>(nj), 0);
    for (int j = 1; j <= nj; ++j) {
      yps[static_cast<std::size_t>(j - 1)] = 0.3 * (j - 1);
      for (int i = 1; i <= ni; ++i) {
        X(i, j) = 0.5 * (i - 1) + 0.1 * (j - 1); // a sheared, affine grid
        Y(i, j) = 0.3 * (j - 1);
        XPS(i, j) = 0.5 * (i - 1);
      }
    }
  }
  std::size_t at(int i, int j) const { return static_cast<std::size_t>((i - 1) + ld * (j - 1)); }
  double &X(int i, int j) { return x[at(i, j)]; }
  double &Y(int i, int j) { return y[at(i, j)]; }
  double &XPS(int i, int j) { return xps[at(i, j)]; }
  int run(int kiter, double denmin = 0.0)
  {
    return ellip(ld, nj, ni, nj, jfix.data(), x.data(), y.data(), xps.data(), yps.data(), dens.data(), denmin,
                 kiter);
  }
};

int count_lines(const std::string &text, const std::string &prefix)
{
  int n = 0;
  for (std::size_t p = text.find(prefix); p != std::string::npos; p = text.find(prefix, p + 1))
    ++n;
  return n;
}

TEST(Ellip, GridAtTheSolutionStopsAfterOneSweepUnchanged)
{
  Grid g(9, 6);
  g.jfix[2] = 1;
  const Grid before = g;
  Terminal term;
  ASSERT_EQ(g.run(50), AF_OK);
  EXPECT_EQ(count_lines(term.output(), "Dmax = "), 1);
  for (std::size_t k = 0; k < g.x.size(); ++k) {
    EXPECT_NEAR(g.x[k], before.x[k], 1e-14);
    EXPECT_NEAR(g.y[k], before.y[k], 1e-14);
  }
  for (int i = 1; i <= g.ni; ++i)
    for (int j : {1, 3, g.nj}) {
      ASSERT_EQ(g.X(i, j), before.x[before.at(i, j)]);
      ASSERT_EQ(g.Y(i, j), before.y[before.at(i, j)]);
    }
}

// With a single free node the grid equation is linear in that node, so one
// sweep without over-relaxation lands on the solution and one with the
// coarse factor 1.3 overshoots it by 0.3 of the step.
TEST(Ellip, OneFreeNodeShowsTheRelaxationFactor)
{
  for (int kiter : {-1, 1}) {
    SCOPED_TRACE(kiter);
    Grid g(3, 3);
    const double x0 = g.X(2, 2), y0 = g.Y(2, 2);
    g.X(2, 2) += 0.08;
    g.Y(2, 2) -= 0.04;
    Terminal term;
    ASSERT_EQ(g.run(kiter), AF_OK);
    const double over = kiter < 0 ? 0.0 : 0.3;
    EXPECT_NEAR(g.X(2, 2), x0 - over * 0.08, 1e-14);
    EXPECT_NEAR(g.Y(2, 2), y0 + over * 0.04, 1e-14);
    EXPECT_EQ(count_lines(term.output(), "Dmax = "), kiter < 0 ? 0 : 1);
  }
}

TEST(Ellip, FreeNodesRelaxAndFixedNodesStayBitIdentical)
{
  Grid g(11, 7);
  g.jfix[2] = 1;
  g.jfix[3] = -1;
  const Grid exact = g;
  g.X(5, 3) += 0.07; // on a marked streamline
  g.X(6, 5) += 0.1;  // free
  g.Y(4, 6) -= 0.05; // free
  g.X(1, 4) += 0.02; // first station
  const Grid before = g;
  Terminal term;
  ASSERT_EQ(g.run(-50), AF_OK);
  EXPECT_EQ(term.output(), "") << "a negative count prints nothing";
  for (int j = 1; j <= g.nj; ++j)
    for (int i = 1; i <= g.ni; ++i) {
      const bool fixed =
          j == 1 || j == g.nj || i == 1 || i == g.ni || g.jfix[static_cast<std::size_t>(j - 1)];
      if (fixed) {
        ASSERT_EQ(g.X(i, j), before.x[before.at(i, j)]) << i << "," << j;
        ASSERT_EQ(g.Y(i, j), before.y[before.at(i, j)]) << i << "," << j;
      }
    }
  // The free nodes far from the displaced fixed nodes go back to the grid.
  EXPECT_NEAR(g.X(8, 6), exact.x[exact.at(8, 6)], 2e-3);
  EXPECT_NEAR(g.Y(4, 6), exact.y[exact.at(4, 6)], 2e-3);
  EXPECT_NE(g.X(6, 5), before.x[before.at(6, 5)]);
}

TEST(Ellip, SweepControl)
{
  {
    Grid g(9, 6);
    g.X(4, 3) += 0.2;
    Terminal term;
    ASSERT_EQ(g.run(3), AF_OK);
    const std::string out = term.output();
    EXPECT_EQ(count_lines(out, "Dmax = "), 3);
    // The first sweep relaxes with the coarse factor.
    EXPECT_NE(out.find("Dmax = "), std::string::npos);
    EXPECT_NE(out.substr(0, out.find('\n')).find(" 1.3"), std::string::npos) << out;
  }
  {
    Grid g(9, 6);
    g.X(4, 3) += 0.2;
    const Grid before = g;
    Terminal term;
    ASSERT_EQ(g.run(0), AF_OK);
    EXPECT_EQ(g.x, before.x);
    EXPECT_EQ(term.output(), "");
  }
  {
    Grid g(IDIM + 1, 3);
    Terminal term;
    EXPECT_EQ(g.run(-4), AF_STOP);
    EXPECT_EQ(term.output(), "ELLIP: Array overflow.  Increase IDIM.\n");
  }
}

TEST(Ellip, DensityWeightsFollowTheMassFlux)
{
  // Streamline spacing proportional to the outlet-weight step over the cell
  // density is already the weighted solution.
  const double rho[5] = {1.0, 2.0, 0.5, 1.0, 4.0};
  Grid g(9, 6, 12);
  double yy = 0.0;
  for (int j = 1; j <= 6; ++j) {
    for (int i = 1; i <= 12; ++i)
      g.dens[g.at(i, j)] = j <= 5 ? rho[j - 1] : 1.0;
    for (int i = 1; i <= 9; ++i) {
      g.X(i, j) = 0.5 * (i - 1);
      g.Y(i, j) = yy;
    }
    if (j <= 5)
      yy += 0.3 / rho[j - 1];
  }
  const Grid weighted = g;
  Terminal term;
  ASSERT_EQ(g.run(50, 0.01), AF_OK);
  EXPECT_EQ(count_lines(term.output(), "Dmax = "), 1);
  for (std::size_t k = 0; k < g.y.size(); ++k)
    EXPECT_NEAR(g.y[k], weighted.y[k], 1e-12);

  // Without weights, or with every density under the floor, the spacing
  // evens out, and both runs agree.
  Grid plain = weighted, floored = weighted;
  ASSERT_EQ(plain.run(-200, 0.0), AF_OK);
  ASSERT_EQ(floored.run(-200, 5.0), AF_OK);
  EXPECT_GT(std::fabs(plain.Y(5, 3) - weighted.y[weighted.at(5, 3)]), 0.05);
  for (std::size_t k = 0; k < plain.y.size(); ++k)
    EXPECT_NEAR(plain.y[k], floored.y[k], 1e-9);
}

// smove on a grid in the state blocks: one element whose sides are
// streamlines 2 (lower) and 3 (upper).
void uniform_state()
{
  clear_state();
  II() = 9;
  JJ() = 5;
  NBL() = 1;
  stati.JELS(1) = 3;
  for (int j = 1; j <= 5; ++j) {
    if (j < 5)
      statr.SLV(j) = 0.25;
    for (int i = 1; i <= 9; ++i) {
      statr.X(i, j) = 0.5 * (i - 1);
      statr.Y(i, j) = 0.3 * (j - 1);
      statr.QC1(i, j) = 1.0;
    }
  }
  stats.RSTATE(74) = 0.85;
}

TEST(Smove, UniformGridStaysAndCoordinatesFollowTheExponents)
{
  uniform_state();
  auto before = std::make_unique<Statr>(statr);
  Terminal term;
  ASSERT_EQ(smove(50, 1.0, 0.0), AF_OK);
  EXPECT_EQ(count_lines(term.output(), "Dmax = "), 1);
  for (int j = 1; j <= 5; ++j)
    for (int i = 1; i <= 9; ++i) {
      EXPECT_NEAR(statr.X(i, j), before->X(i, j), 1e-13);
      EXPECT_NEAR(statr.Y(i, j), before->Y(i, j), 1e-13);
    }
  const int32_t jfix[5] = {0, -1, 1, 0, 0};
  for (int j = 1; j <= 5; ++j) {
    EXPECT_EQ(zps.JFIX(j), jfix[j - 1]);
    EXPECT_DOUBLE_EQ(zps.YPS(j), 0.25 * (j - 1));
    // Circulation 0: both exponents equal w.
    EXPECT_NEAR(zps.XPS(9, j), 8.0 * std::pow(0.5, 0.85), 1e-12);
  }

  // A strong positive circulation: the bottom exponent tends to 1, the top
  // one to 0.
  stats.RSTATE(30) = 50.0;
  ASSERT_EQ(smove(0, 1.0, 0.0), AF_OK);
  EXPECT_NEAR(zps.XPS(9, 1), 4.0, 1e-9);
  EXPECT_NEAR(zps.XPS(9, 2), 4.0, 1e-9);
  EXPECT_NEAR(zps.XPS(9, 3), 8.0, 1e-9);
  EXPECT_NEAR(zps.XPS(9, 5), 8.0, 1e-9);
  stats.RSTATE(30) = -50.0;
  ASSERT_EQ(smove(0, 1.0, 0.0), AF_OK);
  EXPECT_NEAR(zps.XPS(9, 1), 8.0, 1e-9);
  EXPECT_NEAR(zps.XPS(9, 4), 4.0, 1e-9);
}

TEST(Smove, ElementStreamlinesAndBoundariesKeepTheirNodes)
{
  uniform_state();
  statr.X(4, 4) += 0.15;
  statr.Y(6, 2) += 0.05; // on the element's lower side: must stay
  auto before = std::make_unique<Statr>(statr);
  Terminal term;
  ASSERT_EQ(smove(-4, 1.0, 0.4), AF_OK);
  EXPECT_EQ(term.output(), "");
  for (int i = 1; i <= 9; ++i)
    for (int j : {1, 2, 3, 5}) {
      ASSERT_EQ(statr.X(i, j), before->X(i, j));
      ASSERT_EQ(statr.Y(i, j), before->Y(i, j));
    }
  EXPECT_LT(std::fabs(statr.X(4, 4) - 1.5), 0.15) << "the displaced free node moves back";
}

// A symmetric wedge trailing edge of half thickness h and half angle th, at
// x = 1; the surface runs from the upper trailing edge round to the lower.
void wedge(double h, double th, int nwake, double wake_length)
{
  clear_state();
  II() = 12;
  NBL() = 1;
  stati.NPT(1) = 5;
  stati.NWAKE(1) = nwake;
  statr.XPT(1, 1) = 1.0;
  statr.YPT(1, 1) = h;
  statr.XPT(5, 1) = 1.0;
  statr.YPT(5, 1) = -h;
  statr.XPTS(1, 1) = -std::cos(th);
  statr.YPTS(1, 1) = -std::sin(th);
  statr.XPTS(5, 1) = std::cos(th);
  statr.YPTS(5, 1) = -std::sin(th);
  for (int k = 1; k <= nwake; ++k)
    statr.EW2(k, 1) = (k - 1.0) / (nwake - 1.0);
  stats.TEL3(1) = wake_length;
  for (int i = 1; i <= 12; ++i)
    statr.EW5(i, 1) = -7.0;
}

double wedge_gap(double t, double th, double d)
{
  const double slope = std::clamp(std::tan(2.0 * th), -1.2, 1.2);
  if (t - d / 2.5 <= 0.0)
    return 0.0;
  const double z = 1.0 - d / (2.5 * t);
  return t * z * z * ((3.0 + 2.5 * slope) - (2.0 + 2.5 * slope) * z);
}

TEST(Gapset, WedgeTrailingEdge)
{
  for (double th : {0.01, 0.2, 0.7}) {
    SCOPED_TRACE(th);
    const double h = 0.01;
    wedge(h, th, 6, 0.1);
    Terminal term;
    ASSERT_EQ(gapset(1), AF_OK);
    EXPECT_EQ(term.output(), "");
    for (int i = 1; i <= 6; ++i)
      EXPECT_EQ(statr.EW5(i, 1), -7.0) << "stations before the wake are left alone";
    EXPECT_NEAR(statr.EW5(7, 1), 2.0 * h, 1e-15) << "the full base thickness at the trailing edge";
    for (int k = 1; k <= 6; ++k) {
      const double d = 0.1 * (k - 1) / 5.0;
      EXPECT_NEAR(statr.EW5(6 + k, 1), wedge_gap(2.0 * h, th, d), 1e-15) << k;
    }
    EXPECT_EQ(statr.EW5(10, 1), 0.0) << "2.5 thicknesses downstream the gap is closed";
  }
}

TEST(Gapset, SharpAndInvertedTrailingEdges)
{
  wedge(0.0, 0.1, 4, 0.2);
  ASSERT_EQ(gapset(1), AF_OK);
  for (int i = 9; i <= 12; ++i)
    EXPECT_EQ(statr.EW5(i, 1), 0.0);

  wedge(-0.01, 0.1, 4, 0.2);
  Terminal term;
  ASSERT_EQ(gapset(1), AF_OK);
  EXPECT_EQ(term.output().rfind("GAPSET: Negative TE base thickness: ", 0), 0u) << term.output();
  EXPECT_NE(term.output().find("-0.02"), std::string::npos);
  for (int i = 9; i <= 12; ++i)
    EXPECT_EQ(statr.EW5(i, 1), 0.0);

  // Parallel end tangents give no base direction: no gap, no NaN.
  wedge(0.01, 0.0, 4, 0.2);
  statr.XPTS(5, 1) = -1.0;
  statr.YPTS(5, 1) = 0.0;
  ASSERT_EQ(gapset(1), AF_OK);
  for (int i = 9; i <= 12; ++i)
    EXPECT_EQ(statr.EW5(i, 1), 0.0);
}

TEST(Gapset, CountsOutOfRangeAreRefused)
{
  Terminal term;
  wedge(0.01, 0.1, 4, 0.2);
  EXPECT_EQ(gapset(2), AF_STOP);
  stati.NWAKE(1) = 13;
  EXPECT_EQ(gapset(1), AF_STOP);
  EXPECT_EQ(statr.EW5(12, 1), -7.0);
  EXPECT_NE(term.output().find("GAPSET:"), std::string::npos);
}

} // namespace
