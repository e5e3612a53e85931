// Grid quantities of an iteration on the NACA 0012 fixture (node
// directions, rotation and stagnation-point derivatives, boundary-layer
// normals, cell enthalpy with an actuator disk), the kink measure and the
// kink smoothing beside a corner, and the displacement-surface
// repositioning at a contour corner.

#include "af_test_util.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_fixture.h"
#include "kadu_geom.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

class NacaGrid : public ::testing::Test
{
protected:
  void SetUp() override
  {
    kadu_clear_blocks();
    ASSERT_TRUE(fill_naca_state(141, 32, 0.0, 0.5, 0.0));
    ASSERT_EQ(indini(), AF_OK);
    ASSERT_EQ(spwake(1), AF_OK);
    c09.RLX = 1.0;
    c10.LREGRID = false;
  }
  int ile() const { return c14.ILE(1); }
  int ite() const { return c14.ITE(1); }
  double rscal() const { return 0.5 * (SB(stati.NPT(1), 1) - SB(1, 1)); }
  // Outward unit contour normal at station m of side s.
  void contour_normal(int m, int s, double &nx, double &ny) const
  {
    const int npt = stati.NPT(1);
    const double end = s == 1 ? SB(1, 1) : SB(npt, 1);
    const double sg = SST(1) + (end - SST(1)) * FRAC(m, s);
    const double dx = deval(sg, &XB(1, 1), &XBP(1, 1), &SB(1, 1), npt);
    const double dy = deval(sg, &YB(1, 1), &YBP(1, 1), &SB(1, 1), npt);
    nx = dy / std::hypot(dx, dy);
    ny = -dx / std::hypot(dx, dy);
  }
  static double dist(int i1, int j1, int i2, int j2)
  {
    return std::hypot(statr.X(i1, j1) - statr.X(i2, j2), statr.Y(i1, j1) - statr.Y(i2, j2));
  }
};

TEST_F(NacaGrid, NodeDirectionsRotationAndStagnationDerivatives)
{
  NSTAG(1) = NSTAG(2) = 10;
  {
    Terminal quiet;
    ASSERT_EQ(ncalc(), AF_OK);
  }
  const int jw1 = c14.JW1(1), jw2 = c14.JW2(1);
  // One-sided differences at the leading and trailing edges of the wall
  // streamlines: the direction is the segment turned by +90 degrees.
  for (int j : {jw1, jw2}) {
    for (auto [i, a, b] : {std::tuple{ile(), ile(), ile() + 1}, std::tuple{ite(), ite() - 1, ite()}}) {
      const double dx = statr.X(b, j) - statr.X(a, j), dy = statr.Y(b, j) - statr.Y(a, j),
                   l = std::hypot(dx, dy);
      EXPECT_NEAR(c01.NX(i, j), -dy / l, 1e-14) << i << " " << j;
      EXPECT_NEAR(c01.NY(i, j), dx / l, 1e-14) << i << " " << j;
    }
  }
  const double rs = rscal();
  int far_e = 0;
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i) {
      ASSERT_NEAR(std::hypot(c01.NX(i, j), c01.NY(i, j)), 1.0, 1e-13);
      // The rotation derivative approaches the rigid rotation within
      // exp(-2 d / RSCAL) of it, d the distance to the element's nearest
      // wall node; beyond 7.5 RSCAL to exp(-15).
      const double d = dist(i, j, std::clamp(i, ile(), ite()), std::clamp(j, jw2, jw1));
      const double rx = YROT - statr.Y(i, j), ry = statr.X(i, j) - XROT;
      const double tol = std::exp(-std::min(2.0 * d / rs, 15.0)) * std::hypot(rx, ry) + 1e-15;
      EXPECT_NEAR(c01.DXROT(i, j), rx, tol) << i << " " << j;
      EXPECT_NEAR(c01.DYROT(i, j), ry, tol) << i << " " << j;
      // The stagnation-point derivatives die out within 1.5 RSCAL.
      const int jc = j >= jw1 ? jw1 : jw2;
      if (dist(i, j, std::clamp(i, ile(), ite()), jc) > 1.5 * rs) {
        EXPECT_LE(std::hypot(c01.DXE(i, j, 1), c01.DYE(i, j, 1)), std::exp(-15.0)) << i << " " << j;
        ++far_e;
      }
    }
  EXPECT_GT(far_e, 100);
  for (int j : {jw1, jw2})
    for (int i = ile(); i <= ite(); ++i) {
      EXPECT_EQ(c01.DXROT(i, j), 0.0);
      EXPECT_EQ(c01.DYROT(i, j), 0.0);
      // From station NSTAG on the wall nodes do not slide; before it they
      // slide along the contour tangent, fully at the stagnation point.
      const int m = i - ile() + 1;
      const double e = std::hypot(c01.DXE(i, j, 1), c01.DYE(i, j, 1));
      if (m >= 10)
        EXPECT_EQ(e, 0.0) << m;
      else
        EXPECT_NEAR(e, 1.0 - FRAC(m, j == jw1 ? 1 : 2) / FRAC(10, j == jw1 ? 1 : 2), 1e-12) << m;
    }
}

TEST_F(NacaGrid, CellEnthalpyWithAndWithoutActuatorDisk)
{
  HTINF = 3.5;
  DELH = 0.25;
  struct Case {
    int idelh, j1, j2;
    bool disk;
  };
  const Case cases[] = {
      {II(), 3, 8, false}, {60, 9, 8, false}, {60, 3, 8, true}, {II() - 1, 1, JJ() - 1, true}};
  for (const Case &c : cases) {
    IDELH = c.idelh;
    JDELH1 = c.j1;
    JDELH2 = c.j2;
    ASSERT_EQ(setht(), AF_OK);
    for (int j = 1; j < JJ(); ++j)
      for (int i = 1; i < II(); ++i) {
        const bool in = c.disk && i >= c.idelh && j >= c.j1 && j <= c.j2;
        ASSERT_EQ(HTC(i, j), in ? 3.75 : 3.5) << c.idelh << " " << i << " " << j;
        ASSERT_EQ(c01.DHT(i, j), in ? 1.0 : 0.0) << c.idelh << " " << i << " " << j;
      }
  }
}

TEST_F(NacaGrid, BoundaryLayerNormals)
{
  {
    Terminal quiet;
    ASSERT_EQ(ncalc(), AF_OK);
  }
  const int nwall = NWALL(1);
  // The stagnation station ignores its offset; offsets before the boundary
  // layer exists are ignored on the wake.
  IBLINI = 0;
  DSOFF(ile(), 1) = DSOFF(ile(), 2) = 0.05;
  DSOFF(ite() + 5, 1) = 0.3;
  ASSERT_EQ(blnorm(), AF_OK);
  for (int s = 1; s <= 2; ++s) {
    for (int m = 1; m < nwall; ++m) {
      double nx, ny;
      contour_normal(m, s, nx, ny);
      EXPECT_NEAR(c17.BNX(ile() + m - 1, s), nx, 1e-12) << s << " " << m;
      EXPECT_NEAR(c17.BNY(ile() + m - 1, s), ny, 1e-12) << s << " " << m;
    }
    // Trailing edge: the start direction of the side's closure curve (the
    // station line through the trailing edge, up and down).
    EXPECT_NEAR(c17.BNX(ite(), s), 0.0, 1e-12);
    EXPECT_NEAR(c17.BNY(ite(), s), s == 1 ? 1.0 : -1.0, 1e-12);
  }
  for (int i = ite() + 1; i <= II(); ++i) {
    EXPECT_NEAR(c17.BNY(i, 1), 1.0, 1e-12) << i;
    EXPECT_NEAR(c17.BNX(i, 1), -c17.BNX(i, 2), 1e-15) << i;
    EXPECT_NEAR(c17.BNY(i, 1), -c17.BNY(i, 2), 1e-15) << i;
  }
  for (int i = 1; i < ile(); ++i) {
    EXPECT_NEAR(c17.BNY(i, 1), 1.0, 1e-12);
    EXPECT_NEAR(c17.BNY(i, 2), -1.0, 1e-12);
  }

  // A wall node inside the contour (negative offset) still gets the outward
  // normal; a trailing-edge offset above 0.001 |SBSIDE| takes the closure
  // curve point at that distance (three correction steps); a corner the
  // outward bisector of the tangents just before and after it.
  const int m = 20, i = ile() + m - 1, jw = c14.JW1(1);
  double nx, ny;
  contour_normal(m, 1, nx, ny);
  statr.X(i, jw) -= 0.02 * nx;
  statr.Y(i, jw) -= 0.02 * ny;
  DSOFF(i, 1) = -0.02;
  DSOFF(ite(), 2) = 0.004;
  KCORN(2) = 30;
  ASSERT_EQ(blnorm(), AF_OK);
  EXPECT_NEAR(c17.BNX(i, 1), nx, 1e-9);
  EXPECT_NEAR(c17.BNY(i, 1), ny, 1e-9);
  EXPECT_NEAR(c17.BNX(ite(), 2), 0.0, 1e-12);
  EXPECT_NEAR(c17.BNY(ite(), 2), -1.0, 1e-12);
  {
    const int npt = stati.NPT(1);
    const double f = FRAC(30, 2), len = SB(npt, 1) - SST(1);
    double sx = 0.0, sy = 0.0;
    for (double e : {-0.001, 0.001}) {
      sx += deval(SST(1) + len * (f + e), &XB(1, 1), &XBP(1, 1), &SB(1, 1), npt);
      sy += deval(SST(1) + len * (f + e), &YB(1, 1), &YBP(1, 1), &SB(1, 1), npt);
    }
    const int ic = ile() + 29;
    EXPECT_NEAR(c17.BNX(ic, 2), sy / std::hypot(sx, sy), 1e-14);
    EXPECT_NEAR(c17.BNY(ic, 2), -sx / std::hypot(sx, sy), 1e-14);
    EXPECT_LT(c17.BNY(ic, 2), 0.0); // outward on the lower side
  }
}

TEST(KinkMeasure, LargestCosineAlongAndAcrossTheInteriorLines)
{
  // The flat-plate grid: streamline 4 is the only interior line that is no
  // wall streamline.  Node (5, 4) moved to p, streamline 5 raised to y = 3.
  struct Case {
    double px, py, dot;
  };
  const Case cases[] = {
      {4.0, 1.0, -1.0},                           // straight both ways
      {4.0, 1.5, -0.6},                           // a bend along the streamline
      {4.0, 2.0, 0.0},                            // a right angle along it
      {4.5, 1.0, -1.75 / std::sqrt(1.25 * 4.25)}, // a bend across the streamlines
  };
  for (const Case &c : cases) {
    kadu_clear_blocks();
    fill_flat_state();
    ASSERT_EQ(indini(), AF_OK);
    for (int i = 1; i <= II(); ++i)
      statr.Y(i, 5) = 3.0;
    statr.X(5, 4) = c.px;
    statr.Y(5, 4) = c.py;
    double dot = 7.0;
    chkink(dot);
    EXPECT_NEAR(dot, c.dot, 1e-15) << c.px << " " << c.py;
  }
}

TEST_F(NacaGrid, KinkBesideACornerIsSmoothedAndTheCornerStaysSharp)
{
  {
    Terminal quiet;
    ASSERT_EQ(ncalc(), AF_OK);
  }
  IBLINI = 0;
  ASSERT_EQ(blnorm(), AF_OK);
  // Upper side: a corner at station 25, and bumps out along the normals at
  // the corner node and at station 40, both sharper than a right angle.
  const int jw = c14.JW1(1), ic = ile() + 24, ik = ile() + 39;
  KCORN(1) = 25;
  for (int i : {ic, ik}) {
    const double h = 3.0 * std::max(dist(i, jw, i - 1, jw), dist(i, jw, i + 1, jw));
    DSOFF(i, 1) = h;
    statr.X(i, jw) += h * c17.BNX(i, 1);
    statr.Y(i, jw) += h * c17.BNY(i, 1);
  }
  // The contour point of every wall node, and the nodes as they are.
  std::vector<double> px, py, x0, y0;
  for (int i = ile(); i <= ite(); ++i) {
    px.push_back(statr.X(i, jw) - DSOFF(i, 1) * c17.BNX(i, 1));
    py.push_back(statr.Y(i, jw) - DSOFF(i, 1) * c17.BNY(i, 1));
    x0.push_back(statr.X(i, jw));
    y0.push_back(statr.Y(i, jw));
  }
  Terminal term;
  strfix();
  EXPECT_TRUE(c10.LREGRID);
  EXPECT_EQ(
      term.output().rfind("Grid streamline smoothed on surface side 1\nKink at i = " + std::to_string(ik), 0),
      0u)
      << term.output();
  // The corner node is the fixed end of both smoothing calls.
  EXPECT_EQ(statr.X(ic, jw), x0[ic - ile()]);
  EXPECT_EQ(statr.Y(ic, jw), y0[ic - ile()]);
  EXPECT_LT(DSOFF(ik, 1), 0.5 * std::hypot(x0[ik - ile()] - px[ik - ile()], y0[ik - ile()] - py[ik - ile()]));
  // Every wall node still lies at its contour point plus DSOFF along BN.
  for (int i = ile(); i <= ite(); ++i) {
    EXPECT_NEAR(statr.X(i, jw), px[i - ile()] + DSOFF(i, 1) * c17.BNX(i, 1), 1e-12) << i;
    EXPECT_NEAR(statr.Y(i, jw), py[i - ile()] + DSOFF(i, 1) * c17.BNY(i, 1), 1e-12) << i;
  }
}

TEST(ContourCorner, StationBetweenTheCornerBoundsIsCaptured)
{
  // The flat plate's contour with its upper side doubled at (4, 0): arc
  // lengths 0 0.5 1 1 1.5 2 3 4, the corner between points 3 and 4, its
  // bracket (0.5, 1.5).  Upper station 2 slides with the stagnation point
  // (NSTAG 2) and starts at arc length 2 - 2 FRAC.
  struct Case {
    double frac, after;
  };
  const Case cases[] = {{0.3, 0.5}, {0.6, 0.5}, {0.25, 0.25}, {0.75, 0.75}};
  for (const Case &c : cases) {
    kadu_clear_blocks();
    fill_flat_state();
    const double xb[8] = {5, 4.5, 4, 4, 3.5, 3, 4, 5}, sb[8] = {0, 0.5, 1, 1, 1.5, 2, 3, 4};
    stati.NPT(1) = 8;
    for (int p = 1; p <= 8; ++p) {
      XB(p, 1) = xb[p - 1];
      YB(p, 1) = 0.0;
      SB(p, 1) = sb[p - 1];
    }
    ASSERT_EQ(segspl(&XB(1, 1), &XBP(1, 1), &SB(1, 1), 8), AF_OK);
    ASSERT_EQ(segspl(&YB(1, 1), &YBP(1, 1), &SB(1, 1), 8), AF_OK);
    SST(1) = 2.0;
    FRAC(2, 1) = c.frac;
    ASSERT_EQ(indini(), AF_OK);
    ASSERT_EQ(spwake(1), AF_OK);
    NSTAG(1) = 2;
    NSTAG(2) = 1;
    {
      Terminal quiet;
      ASSERT_EQ(ncalc(), AF_OK);
      IBLINI = 0;
      ASSERT_EQ(blnorm(), AF_OK);
      c04.DSBLE(1) = 0.0;
      c09.RLX = 1.0;
      ASSERT_EQ(newdis(), AF_OK);
    }
    EXPECT_NEAR(FRAC(2, 1), c.after, 1e-15) << c.frac;
    EXPECT_EQ(FRAC(2, 2), 0.5) << c.frac;
    EXPECT_EQ(SST(1), 2.0);
  }
}

} // namespace

namespace
{

TEST(ContourCorner, CrossedWakeDisplacementVectorsAreRepairedAndReported)
{
  // The flat plate's upper wake segment (fixed nodes 6 and 9) two units off
  // the wake line, the trailing-edge closure curve straight up, and the
  // vector of wake node 8 tilted forward past its downstream neighbour's.
  kadu_clear_blocks();
  fill_flat_state();
  ASSERT_EQ(indini(), AF_OK);
  ASSERT_EQ(spwake(1), AF_OK);
  NTEP(1) = 2;
  TEPS(1, 1) = 0.0;
  TEPS(2, 1) = 1.0;
  TEPX(1, 1) = TEPX(2, 1) = 5.0;
  TEPY(1, 1) = 0.0;
  TEPY(2, 1) = 1.0;
  ASSERT_EQ(spline(&TEPX(1, 1), &TEPXP(1, 1), &TEPS(1, 1), 2), AF_OK);
  ASSERT_EQ(spline(&TEPY(1, 1), &TEPYP(1, 1), &TEPS(1, 1), 2), AF_OK);
  Terminal quiet;
  ASSERT_EQ(ncalc(), AF_OK);
  IBLINI = 0;
  ASSERT_EQ(blnorm(), AF_OK);
  IBLINI = 1;
  const int ite = c14.ITE(1), jw = c14.JW1(1);
  for (int i = ite; i <= II(); ++i) {
    DSOFF(i, 1) = 2.0;
    statr.Y(i, jw) = 2.0;
  }
  c17.BNX(ite + 2, 1) = 0.9;
  c17.BNY(ite + 2, 1) = std::sqrt(1.0 - 0.81);
  c04.DSBLE(1) = 0.0;
  c10.LREGRID = false;
  Terminal term;
  ASSERT_EQ(newdis(), AF_OK);
  EXPECT_EQ(term.output(),
            "DSTELL: Crossed displacement vectors at ig = 3\nSide, i = 1 " + std::to_string(ite + 2) + "\n");
  EXPECT_TRUE(c10.LREGRID);
  EXPECT_NEAR(c17.BNX(ite + 2, 1), 0.0, 1e-12);
  EXPECT_NEAR(c17.BNY(ite + 2, 1), 1.0, 1e-12);
  EXPECT_NEAR(statr.Y(ite + 2, jw), 2.0, 1e-6); // (g is exp(-16) on the wake, not zero)
}

} // namespace
