// Per-iteration grid quantities on the flat-plate case: mass shares, node
// directions, rotation and stagnation-point derivatives, cell enthalpy.

#include "af_test_util.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_fixture.h"
#include "kadu_geom.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

class FlatGeom : public ::testing::Test
{
protected:
  void SetUp() override
  {
    kadu_clear_blocks();
    fill_flat_state();
    ASSERT_EQ(indini(), AF_OK);
  }
};

TEST_F(FlatGeom, MassSharesAboveAndBelow)
{
  ASSERT_EQ(mfcalc(), AF_OK);
  double above = 0.0, below = 0.0;
  for (int j = c14.JW1(1); j <= JJ() - 1; ++j)
    above += c11.WTG(j, 1);
  for (int j = 1; j < c14.JW2(1); ++j)
    below += c11.WTG(j, 1);
  EXPECT_NEAR(above, 1.0, 1e-14);
  EXPECT_NEAR(below, -1.0, 1e-14);
  EXPECT_EQ(c11.WTG(c14.JW2(1), 1), 0.0);
  // The tube next to the wall takes the smaller share.
  EXPECT_LT(c11.WTG(3, 1), c11.WTG(4, 1));
  for (int j = 1; j <= JJ() - 1; ++j) {
    EXPECT_EQ(c11.MFLOW(j), MF(j) * MFREF);
    EXPECT_EQ(c11.MFB(j), MF(j));
  }

  MF(3) = MF(4) = 0.0;
  Terminal term;
  EXPECT_EQ(mfcalc(), AF_STOP);
  EXPECT_EQ(term.output(), "MFCALC:  Empty mass region for element 1\n");
}

TEST_F(FlatGeom, DirectionsAndRotation)
{
  Terminal term;
  ASSERT_EQ(ncalc(), AF_OK);
  ASSERT_EQ(ncalc(), AF_OK);
  EXPECT_EQ(term.output(), " skipping INTERS\n skipping INTERS\n");
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i) {
      EXPECT_NEAR(std::hypot(c01.NX(i, j), c01.NY(i, j)), 1.0, 1e-14);
      EXPECT_NEAR(c01.NX(i, j), 0.0, 1e-14); // straight streamlines along +x
      EXPECT_NEAR(c01.NY(i, j), 1.0, 1e-14);
    }
  // Rotation derivatives vanish on the contour and approach the rigid
  // rotation away from it.
  for (int j : {c14.JW1(1), c14.JW2(1)})
    for (int i = c14.ILE(1); i <= c14.ITE(1); ++i) {
      EXPECT_EQ(c01.DXROT(i, j), 0.0);
      EXPECT_EQ(c01.DYROT(i, j), 0.0);
    }
  double d = std::hypot(0.0 - 3.0, 2.0 - 0.0); // node (1, 5) to node (4, 3)
  double damp = 1.0 - std::exp(-2.0 * d / 2.0);
  EXPECT_NEAR(c01.DXROT(1, 5), (YROT - 2.0) * damp, 1e-14);
  EXPECT_NEAR(c01.DYROT(1, 5), (0.0 - XROT) * damp, 1e-14);

  // Reversing the node order along a streamline reverses its directions.
  for (int i = 1; i <= II(); ++i)
    statr.X(i, 1) = II() - i;
  ASSERT_EQ(ncalc(), AF_OK);
  EXPECT_NEAR(c01.NY(3, 1), -1.0, 1e-14);

  statr.X(2, 1) = statr.X(1, 1);
  statr.Y(2, 1) = statr.Y(1, 1);
  Terminal term2;
  EXPECT_EQ(ncalc(), AF_STOP);
  EXPECT_EQ(term2.output(), "NCALC:  Coincident nodes at i j = 1 1\n");
}

TEST_F(FlatGeom, StagnationPointDerivatives)
{
  // A curved contour so that the sliding stations have a tangent.
  for (int m = 1; m <= 5; ++m)
    YB(m, 1) = 0.05 * (m - 3);
  ASSERT_EQ(segspl(&YB(1, 1), &YBP(1, 1), &SB(1, 1), 5), AF_OK);
  NSTAG(1) = NSTAG(2) = 3;
  ASSERT_EQ(ncalc(), AF_OK);
  int ile = c14.ILE(1);
  // From station NSTAG on the wall nodes do not slide.
  EXPECT_EQ(c01.DXE(ile + 2, c14.JW1(1), 1), 0.0);
  EXPECT_EQ(c01.DYE(ile + 2, c14.JW2(1), 1), 0.0);
  // At the stagnation node the shift is the full contour tangent.
  EXPECT_NEAR(std::hypot(c01.DXE(ile, c14.JW1(1), 1), c01.DYE(ile, c14.JW1(1), 1)), 1.0, 1e-12);
  // Far from the element the derivatives carry at most exp(-15).
  EXPECT_LE(std::hypot(c01.DXE(9, 5, 1), c01.DYE(9, 5, 1)), std::exp(-15.0) + 1e-300);

  IELFLG(1) = 1;
  c01.DXE(ile, c14.JW1(1), 1) = 7.0;
  ASSERT_EQ(ncalc(), AF_OK);
  EXPECT_EQ(c01.DXE(ile, c14.JW1(1), 1), 7.0); // left as it was
}

TEST_F(FlatGeom, CellEnthalpy)
{
  HTINF = 2.5;
  DELH = 0.3;
  IDELH = II(); // beyond the last cell: no disk
  JDELH1 = 1;
  JDELH2 = 2;
  ASSERT_EQ(setht(), AF_OK);
  for (int j = 1; j < JJ(); ++j)
    for (int i = 1; i < II(); ++i) {
      EXPECT_EQ(HTC(i, j), 2.5);
      EXPECT_EQ(c01.DHT(i, j), 0.0);
    }
  IDELH = 6;
  ASSERT_EQ(setht(), AF_OK);
  EXPECT_EQ(HTC(6, 2), 2.8);
  EXPECT_EQ(c01.DHT(8, 1), 1.0);
  EXPECT_EQ(HTC(5, 1), 2.5);
  EXPECT_EQ(HTC(6, 3), 2.5);
}

// Boundary-layer normals on the flat case made a thin wedge (contour
// y = 0.05 (3 - m) at contour point m), with its wake line.
class WedgeNormals : public FlatGeom
{
protected:
  void SetUp() override
  {
    FlatGeom::SetUp();
    for (int m = 1; m <= 5; ++m)
      YB(m, 1) = 0.05 * (3 - m);
    ASSERT_EQ(segspl(&YB(1, 1), &YBP(1, 1), &SB(1, 1), 5), AF_OK);
    ASSERT_EQ(spwake(1), AF_OK);
    ASSERT_EQ(ncalc(), AF_OK);
  }
  // Unit length of every normal of both sides.
  void expect_unit()
  {
    for (int s = 1; s <= 2; ++s)
      for (int i = 1; i <= II(); ++i)
        EXPECT_NEAR(std::hypot(c17.BNX(i, s), c17.BNY(i, s)), 1.0, 1e-12) << "node " << i << " side " << s;
  }
};

TEST_F(WedgeNormals, ZeroOffsetsAndStagnationStation)
{
  Terminal term;
  IBLINI = 0;
  DSOFF(4, 1) = DSOFF(4, 2) = 0.5; // the stagnation station ignores its offset
  DSOFF(8, 1) = 0.4;               // ignored before the boundary layer exists
  ASSERT_EQ(blnorm(), AF_OK);
  expect_unit();
  int ile = c14.ILE(1), ite = c14.ITE(1);
  for (int i = 1; i < ile; ++i) {
    EXPECT_NEAR(c17.BNY(i, 1), 1.0, 1e-12); // away from the element
    EXPECT_NEAR(c17.BNY(i, 2), -1.0, 1e-12);
  }
  EXPECT_NEAR(c17.BNX(ile, 1), -1.0, 1e-12); // contour normal at the nose
  EXPECT_NEAR(c17.BNY(ile + 1, 1), 2.0 / std::hypot(0.1, 2.0), 1e-3);
  EXPECT_NEAR(c17.BNY(ile + 1, 2), -2.0 / std::hypot(0.1, 2.0), 1e-3);
  for (int i = ite + 1; i <= II(); ++i) {
    EXPECT_NEAR(c17.BNY(i, 1), 1.0, 1e-12);
    EXPECT_NEAR(c17.BNX(i, 1), -c17.BNX(i, 2), 1e-12);
    EXPECT_NEAR(c17.BNY(i, 1), -c17.BNY(i, 2), 1e-12);
  }
}

TEST_F(WedgeNormals, OffsetNodes)
{
  IBLINI = 1;
  int jw1 = c14.JW1(1);
  // A negative offset beyond the threshold: the direction to the node is
  // reversed, so the normal still points outward.
  DSOFF(5, 1) = -0.3;
  // An offset wake node: the direction from the wake line to the node.
  statr.X(8, jw1) = 7.1;
  statr.Y(8, jw1) = 0.2;
  DSOFF(8, 1) = 0.2;
  ASSERT_EQ(blnorm(), AF_OK);
  expect_unit();
  EXPECT_NEAR(c17.BNX(5, 1), 0.0, 1e-9);
  EXPECT_NEAR(c17.BNY(5, 1), 1.0, 1e-9);
  EXPECT_NEAR(c17.BNX(8, 1), 0.1 / std::hypot(0.1, 0.2), 1e-9);
  EXPECT_NEAR(c17.BNY(8, 1), 0.2 / std::hypot(0.1, 0.2), 1e-9);
}

TEST_F(WedgeNormals, TrailingEdgeAlongTheClosureCurve)
{
  int ite = c14.ITE(1);
  bool listed = false;
  for (int n = 2; n < c14.NBNFIX(1); ++n)
    listed |= c14.KBNFIX(n, 1) == ite;
  ASSERT_TRUE(listed);
  // Closure curve of the upper side from its trailing-edge point (5, 0.1).
  NTEP(1) = 3;
  const double t[3] = {0.0, 0.5, 1.0}, x[3] = {5.0, 5.45, 5.8}, y[3] = {0.1, 0.3, 0.6};
  for (int p = 1; p <= 3; ++p) {
    TEPS(p, 1) = t[p - 1];
    TEPX(p, 1) = x[p - 1];
    TEPY(p, 1) = y[p - 1];
  }
  ASSERT_EQ(spline(&TEPX(1, 1), &TEPXP(1, 1), &TEPS(1, 1), 3), AF_OK);
  ASSERT_EQ(spline(&TEPY(1, 1), &TEPYP(1, 1), &TEPS(1, 1), 3), AF_OK);

  DSOFF(ite, 1) = 0.001; // below 0.001 |SBSIDE|: the curve's start direction
  ASSERT_EQ(blnorm(), AF_OK);
  double tx = TEPXP(1, 1), ty = TEPYP(1, 1), tl = std::hypot(tx, ty);
  EXPECT_NEAR(c17.BNX(ite, 1), tx / tl, 1e-12);
  EXPECT_NEAR(c17.BNY(ite, 1), ty / tl, 1e-12);

  // A larger offset: the normal points to the closure-curve point at about
  // that distance from the trailing-edge point.
  DSOFF(ite, 1) = 0.3;
  ASSERT_EQ(blnorm(), AF_OK);
  double px = 5.0 + 0.3 * c17.BNX(ite, 1), py = 0.1 + 0.3 * c17.BNY(ite, 1);
  double best = 1e9;
  for (int n = 0; n <= 2000; ++n) {
    double s = n / 2000.0;
    best = std::min(best, std::hypot(px - seval(s, &TEPX(1, 1), &TEPXP(1, 1), &TEPS(1, 1), 3),
                                     py - seval(s, &TEPY(1, 1), &TEPYP(1, 1), &TEPS(1, 1), 3)));
  }
  EXPECT_LT(best, 0.01);
  EXPECT_GT(std::fabs(c17.BNX(ite, 1) - tx / tl), 1e-3); // not the start direction

  // A fixed node behind the trailing edge that is no trailing edge.
  c14.KBNFIX(2, 1) = ite + 1;
  c14.NBNFIX(1) = std::max(c14.NBNFIX(1), 3);
  Terminal term;
  ASSERT_EQ(blnorm(), AF_OK);
  EXPECT_EQ(term.output(), " BLNCTE: TE not located. i = " + std::to_string(ite + 1) + "\n");
}

TEST(KinkFilter, PolylineCases)
{
  // Three equally spaced collinear points stay; a right angle moves its
  // corner point along the given direction only; the ends never move.
  double x[3] = {0.0, 1.0, 2.0}, y[3] = {0.0, 0.0, 0.0}, nx[3] = {0.0, 0.0, 0.0}, ny[3] = {1.0, 1.0, 1.0},
         dn[3];
  filtxy(x, y, 1.0, 3, nx, ny, dn);
  EXPECT_EQ(x[1], 1.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(dn[1], 0.0);
  double rx[3] = {0.0, 1.0, 1.0}, ry[3] = {0.0, 0.0, 1.0}, rnx[3] = {0.0, -2.0, 0.0},
         rny[3] = {0.0, 2.0, 0.0};
  filtxy(rx, ry, 1.0, 3, rnx, rny, dn);
  // Target (0.75, 0.25): the shift along (-1, 1)/sqrt 2 is 0.25 sqrt 2.
  EXPECT_NEAR(dn[1], 0.25 * std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(rx[1], 0.75, 1e-15);
  EXPECT_NEAR(ry[1], 0.25, 1e-15);
  EXPECT_EQ(rx[0], 0.0);
  EXPECT_EQ(ry[2], 1.0);
  EXPECT_EQ(dn[0], 0.0);
  EXPECT_EQ(dn[2], 0.0);

  std::vector<double> big(501, 0.0), bdn(501, 9.0);
  for (int i = 0; i < 501; ++i)
    big[i] = i % 2;
  std::vector<double> by = big;
  Terminal term;
  filtxy(big.data(), by.data(), 1.0, 501, big.data(), big.data(), bdn.data());
  EXPECT_EQ(term.output(), "FILTXY:  Array overflow.  No action taken\n");
  EXPECT_EQ(by[1], 1.0);
  EXPECT_EQ(bdn[3], 9.0);
}

TEST_F(FlatGeom, StreamlineKinks)
{
  // Straight streamlines: nothing happens.
  c10.LREGRID = false;
  Terminal quiet;
  strfix();
  EXPECT_FALSE(c10.LREGRID);
  EXPECT_EQ(quiet.output(), "");
  double dot;
  chkink(dot);
  EXPECT_EQ(dot, -1.0);

  // A kinked outer streamline is smoothed with weights 1/4 1/2 1/4.
  statr.Y(5, 5) = 4.0;
  Terminal term;
  strfix();
  EXPECT_TRUE(c10.LREGRID);
  EXPECT_NE(term.output().find("Outer grid streamline smoothed, j = 5\n"), std::string::npos)
      << term.output();
  EXPECT_LT(statr.Y(5, 5), 4.0);

  // A kinked upper wall node over the contour (y = 0, normal (0, 1)) at
  // offset 1.5: moved along the normal, and node = contour + DSOFF * BN
  // still holds.
  c10.LREGRID = false;
  int jw = JWALL(1), ile = c14.ILE(1), ite = c14.ITE(1);
  for (int i = 1; i <= II(); ++i)
    statr.Y(i, 5) = 2.0;
  for (int i = ile; i <= ite; ++i) {
    c17.BNX(i, 1) = 0.0;
    c17.BNY(i, 1) = 1.0;
  }
  statr.Y(ile + 1, jw) = 1.5;
  DSOFF(ile + 1, 1) = 1.5;
  Terminal wall;
  strfix();
  EXPECT_TRUE(c10.LREGRID);
  EXPECT_NEAR(statr.Y(ile + 1, jw), 0.75, 1e-15);
  EXPECT_NEAR(statr.Y(ile + 1, jw), 0.0 + DSOFF(ile + 1, 1) * c17.BNY(ile + 1, 1), 1e-12);
  EXPECT_EQ(statr.X(ile + 1, jw), 4.0);
  EXPECT_EQ(wall.output().substr(0, 62), "Grid streamline smoothed on surface side 1\nKink at i = 5\nCrs =");

  // A corner at that node: it is left out of the test and stays sharp.
  statr.Y(ile + 1, jw) = 1.5;
  DSOFF(ile + 1, 1) = 1.5;
  KCORN(1) = 2;
  Terminal corner;
  strfix();
  EXPECT_EQ(statr.Y(ile + 1, jw), 1.5);
  EXPECT_EQ(corner.output(), "");
}

// A straight contour y = 0 at x = 0, 1, ..., n-1 with outward normals
// (0, 1), displacement vectors along the normals, offsets ds.
struct StraightSegment {
  int n;
  std::vector<double> ds, bx, by, xn, yn, xc, yc, sc;
  explicit StraightSegment(int np, double d = 0.1)
      : n(np), ds(np, d), bx(np, 0.0), by(np, 1.0), xn(np, 0.0), yn(np, 1.0), xc(np), yc(np, 0.0), sc(np)
  {
    for (int k = 0; k < n; ++k)
      xc[k] = sc[k] = k;
  }
  int run(bool &lcross, int &ierr)
  {
    return dstell(ds.data(), bx.data(), by.data(), xn.data(), yn.data(), xc.data(), yc.data(), sc.data(), n,
                  lcross, ierr);
  }
};

TEST(DisplacementVectors, SegmentCases)
{
  bool lcross = true;
  int ierr = 7;
  {
    // Identity: nothing to turn.
    StraightSegment g(5);
    Terminal term;
    ASSERT_EQ(g.run(lcross, ierr), AF_OK);
    EXPECT_FALSE(lcross);
    EXPECT_EQ(ierr, 0);
    for (int k = 0; k < 5; ++k) {
      EXPECT_NEAR(g.bx[k], 0.0, 1e-12);
      EXPECT_NEAR(g.by[k], 1.0, 1e-12);
    }
    EXPECT_EQ(term.output(), "");
  }
  {
    // Two points: no interior point, done at once.
    StraightSegment g(2);
    g.bx = {0.6, -0.6};
    g.by = {0.8, 0.8};
    Terminal term;
    ASSERT_EQ(g.run(lcross, ierr), AF_OK);
    EXPECT_EQ(g.bx[0], 0.6);
    EXPECT_EQ(g.bx[1], -0.6);
    EXPECT_EQ(term.output(), "");
  }
  {
    // A reversed vector is put back on the outward side and smoothed.
    StraightSegment g(3);
    g.by[1] = -1.0;
    Terminal term;
    ASSERT_EQ(g.run(lcross, ierr), AF_OK);
    EXPECT_EQ(term.output().substr(0, 42), "DSTELL: Reversed normal vector.  k, cos = ");
    EXPECT_GT(g.by[1], 0.99);
    EXPECT_NEAR(std::hypot(g.bx[1], g.by[1]), 1.0, 1e-12);
  }
  {
    // A vector tilted so far back that its displaced point passes its
    // upstream neighbour's: repaired and reported.
    StraightSegment g(3, 2.0);
    g.bx[1] = -0.9;
    g.by[1] = std::sqrt(1.0 - 0.81);
    Terminal term;
    ASSERT_EQ(g.run(lcross, ierr), AF_OK);
    EXPECT_TRUE(lcross);
    EXPECT_NE(term.output().find("DSTELL: Crossed displacement vectors at ig = 2\n"), std::string::npos);
    EXPECT_NEAR(g.bx[1], 0.0, 1e-3);
  }
  {
    StraightSegment g(502);
    Terminal term;
    EXPECT_EQ(g.run(lcross, ierr), AF_STOP);
    EXPECT_EQ(term.output(), "DSTELL: Array overflow.\n");
  }
}

// Offsets that grow towards the end of the segment, as a boundary layer
// towards a trailing edge: a small turn of the last direction spreads into
// the interior as far as the smoothing carries it, and the linearised
// response is what dstell does with that turn.
TEST(DisplacementVectors, ResponseToATurnOfTheLastDirection)
{
  const int n = 12;
  StraightSegment g(n);
  for (int k = 0; k < n; ++k)
    g.ds[k] = 0.05 + 0.5 * k * k / double((n - 1) * (n - 1));
  std::vector<double> turn(n);
  dstell_end_turn(g.ds.data(), g.bx.data(), g.by.data(), g.xn.data(), g.yn.data(), g.xc.data(), g.yc.data(),
                  g.sc.data(), n, turn.data());
  EXPECT_EQ(turn[0], 0.0);
  EXPECT_EQ(turn[n - 1], 1.0);
  for (int k = 1; k < n - 1; ++k) {
    EXPECT_GT(turn[k], 0.0) << k;
    EXPECT_LT(turn[k], turn[k + 1]) << k;
  }
  EXPECT_GT(turn[n - 2], 0.1);
  const double eps = 1e-5;
  g.bx[n - 1] = -std::sin(eps);
  g.by[n - 1] = std::cos(eps);
  bool lcross = false;
  int ierr = 0;
  Terminal term;
  ASSERT_EQ(g.run(lcross, ierr), AF_OK);
  EXPECT_EQ(term.output(), "");
  for (int k = 1; k < n - 1; ++k)
    EXPECT_NEAR(std::atan2(-g.bx[k], g.by[k]) / eps, turn[k], 1e-4) << k;
}

TEST_F(FlatGeom, RepositioningWithoutChangeKeepsTheGrid)
{
  // Zero stagnation-point change, offsets zero, normals from the contour:
  // every node stays where it is and no grid smoothing is asked for.
  ASSERT_EQ(spwake(1), AF_OK);
  ASSERT_EQ(ncalc(), AF_OK);
  IBLINI = 0;
  ASSERT_EQ(blnorm(), AF_OK);
  c04.DSBLE(1) = 0.0;
  c09.RLX = 1.0;
  c10.LREGRID = false;
  double sst = SST(1);
  std::vector<double> x, y;
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i) {
      x.push_back(statr.X(i, j));
      y.push_back(statr.Y(i, j));
    }
  Terminal term;
  ASSERT_EQ(newdis(), AF_OK);
  EXPECT_EQ(term.output(), "");
  EXPECT_FALSE(c10.LREGRID);
  EXPECT_NEAR(SST(1), sst, 1e-13);
  size_t n = 0;
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i, ++n) {
      EXPECT_NEAR(statr.X(i, j), x[n], 1e-13) << i << " " << j;
      EXPECT_NEAR(statr.Y(i, j), y[n], 1e-13) << i << " " << j;
    }
}

TEST_F(FlatGeom, RepositioningAwayFromTheStagnationPoint)
{
  // On the wake (g = 0) only the mismatch along the streamline chord is
  // applied: a node above its target keeps its height (the offset grows to
  // it), a node beside its target moves back along the chord.
  ASSERT_EQ(spwake(1), AF_OK);
  ASSERT_EQ(ncalc(), AF_OK);
  IBLINI = 0;
  ASSERT_EQ(blnorm(), AF_OK);
  c04.DSBLE(1) = 0.0;
  c09.RLX = 1.0;
  int jw = c14.JW1(1), i = c14.ITE(1) + 1;
  double x0 = statr.X(i, jw);
  statr.Y(i, jw) = 0.3;
  DSOFF(i, 1) = 0.2;
  ASSERT_EQ(newdis(), AF_OK);
  // (g is exp(-16) there, not zero.)
  EXPECT_NEAR(DSOFF(i, 1), 0.3, 1e-7);
  EXPECT_NEAR(statr.Y(i, jw), 0.3, 1e-7);
  EXPECT_NEAR(statr.X(i, jw), x0, 1e-13);

  statr.X(i, jw) = x0 + 0.1;
  statr.Y(i, jw) = 0.2;
  DSOFF(i, 1) = 0.2;
  ASSERT_EQ(newdis(), AF_OK);
  EXPECT_NEAR(DSOFF(i, 1), 0.2, 1e-13);
  EXPECT_NEAR(statr.X(i, jw), x0, 1e-13);
  EXPECT_NEAR(statr.Y(i, jw), 0.2, 1e-13);
}

} // namespace
