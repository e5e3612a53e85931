// Grid fix-ups after a Newton update on the flat-plate case: rigid element
// moves, wake-kink repair, stagnation-line and wake re-spacing, contour
// rebuild from the wall stations.

#include "af_spline.h"
#include "af_test_util.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_fixture.h"
#include "kadu_geom.h"
#include "kadu_newton.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

class Fixup : public ::testing::Test
{
protected:
  void SetUp() override
  {
    kadu_clear_blocks();
    fill_flat_state();
    ASSERT_EQ(indini(), AF_OK);
    ASSERT_EQ(spwake(1), AF_OK);
    c09.RLX = 1.0;
    c10.LREGRID = false;
  }
  std::vector<double> grid() const
  {
    std::vector<double> v;
    for (int j = 1; j <= JJ(); ++j)
      for (int i = 1; i <= II(); ++i) {
        v.push_back(statr.X(i, j));
        v.push_back(statr.Y(i, j));
      }
    return v;
  }
};

// Expected unit clockwise rotation of (x, y) about (cx, cy) by t.
void rotated(double t, double cx, double cy, double x, double y, double &rx, double &ry)
{
  rx = cx + std::cos(t) * (x - cx) + std::sin(t) * (y - cy);
  ry = cy - std::sin(t) * (x - cx) + std::cos(t) * (y - cy);
}

TEST_F(Fixup, ConsistentGridIsLeftAlone)
{
  // Fractions that match the node positions, a straight wake: stgset and
  // wakfix move nothing and print nothing.
  const std::vector<double> before = grid();
  std::vector<double> wfrac;
  for (int m = 1; m <= stati.NWAKE(1); ++m)
    wfrac.push_back(WFRAC(m, 1));
  Terminal term;
  ASSERT_EQ(wakfix(), AF_OK);
  ASSERT_EQ(stgset(), AF_OK);
  EXPECT_EQ(term.output(), "");
  EXPECT_FALSE(c10.LREGRID);
  const std::vector<double> after = grid();
  for (size_t n = 0; n < before.size(); ++n)
    EXPECT_NEAR(after[n], before[n], 1e-13) << n;
  for (int m = 1; m <= stati.NWAKE(1); ++m)
    EXPECT_NEAR(WFRAC(m, 1), wfrac[m - 1], 1e-13);
}

TEST_F(Fixup, StagnationLineNodesMoveHalfWay)
{
  UFRAC(2, 1) = 0.5; // target x = 1.5 on the line x = 0 .. 3
  ASSERT_EQ(stgset(), AF_OK);
  for (int j : {c14.JW1(1), c14.JW2(1)}) {
    EXPECT_NEAR(statr.X(2, j), 1.25, 1e-13);
    EXPECT_NEAR(statr.Y(2, j), 0.0, 1e-13);
    EXPECT_EQ(statr.X(4, j), 3.0); // the stagnation node stays
  }
  EXPECT_EQ(statr.X(2, 1), 1.0); // other streamlines untouched
}

TEST_F(Fixup, WakeRespacedAlongItsLineWithTheGridColumns)
{
  // The wake line turned by 10 degrees about the trailing edge with uneven
  // points; WFRAC still asks for thirds.  The new points are at thirds of
  // the (straight) line, WFRAC is kept, the wall streamlines follow their
  // wake point, streamline 4 half of it (half the mass flow above), the
  // outer streamlines stay.
  const double t = 10.0 * std::acos(-1.0) / 180.0;
  const double dist[4] = {0.0, 0.4, 2.6, 3.0};
  for (int m = 1; m <= 4; ++m) {
    statr.XW(m, 1) = 5.0 + dist[m - 1] * std::cos(t);
    statr.YW(m, 1) = dist[m - 1] * std::sin(t);
  }
  ASSERT_EQ(spwake(1), AF_OK);
  std::vector<double> before = grid();
  ASSERT_EQ(stgset(), AF_OK);
  for (int m = 1; m <= 4; ++m) {
    const int i = c14.ITE(1) + m - 1;
    const double d = (m - 1.0), ex = 5.0 + d * std::cos(t), ey = d * std::sin(t);
    EXPECT_NEAR(statr.XW(m, 1), ex, 1e-12) << m;
    EXPECT_NEAR(statr.YW(m, 1), ey, 1e-12) << m;
    EXPECT_NEAR(WFRAC(m, 1), d / 3.0, 1e-12) << m;
    const double dx = ex - (5.0 + dist[m - 1] * std::cos(t));
    const double dy = ey - dist[m - 1] * std::sin(t);
    for (int j = 1; j <= JJ(); ++j) {
      const double w = j == 2 || j == 3 ? 1.0 : j == 4 ? 0.5 : 0.0;
      const size_t n = 2 * ((j - 1) * II() + (i - 1));
      EXPECT_NEAR(statr.X(i, j), before[n] + w * dx, 1e-12) << i << " " << j;
      EXPECT_NEAR(statr.Y(i, j), before[n + 1] + w * dy, 1e-12) << i << " " << j;
    }
  }
}

TEST_F(Fixup, WakeKinks)
{
  // The last wake segment turned by the angle of the table about the third
  // wake point; the wake-streamline nodes sit on the line (offsets zero,
  // normals up and down).  Turns with |sin| >= 0.5 are smoothed, the nodes
  // stay and take the move into their offsets.
  struct Case {
    double deg;
    bool smoothed;
  };
  const Case cases[] = {{0.0, false}, {29.0, false}, {31.0, true}, {160.0, false}, {60.0, true}};
  for (const Case &c : cases) {
    SetUp();
    const double t = c.deg * std::acos(-1.0) / 180.0;
    statr.XW(4, 1) = 7.0 + std::cos(t);
    statr.YW(4, 1) = std::sin(t);
    ASSERT_EQ(spwake(1), AF_OK);
    const int ite = c14.ITE(1);
    for (int m = 1; m <= 4; ++m) {
      int i = ite + m - 1;
      for (int s = 1; s <= 2; ++s) {
        c17.BNX(i, s) = 0.0;
        c17.BNY(i, s) = s == 1 ? 1.0 : -1.0;
        DSOFF(i, s) = 0.0;
      }
      for (int j : {c14.JW1(1), c14.JW2(1)}) {
        statr.X(i, j) = statr.XW(m, 1);
        statr.Y(i, j) = statr.YW(m, 1);
      }
    }
    const std::vector<double> before = grid();
    Terminal term;
    ASSERT_EQ(wakfix(), AF_OK);
    const std::string out = term.output();
    EXPECT_EQ(c10.LREGRID, c.smoothed) << c.deg;
    EXPECT_EQ(out.rfind("Wake smoothed for element  1\n", 0) == 0, c.smoothed) << c.deg << out;
    EXPECT_EQ(grid(), before) << c.deg;
    for (int m = 1; m <= 4; ++m) {
      int i = ite + m - 1;
      EXPECT_NEAR(statr.XW(m, 1), statr.X(i, c14.JW1(1)), 1e-12);
      for (int s = 1; s <= 2; ++s) {
        int jw = s == 1 ? c14.JW1(1) : c14.JW2(1);
        EXPECT_NEAR(statr.YW(m, 1) + DSOFF(i, s) * c17.BNY(i, s), statr.Y(i, jw), 1e-12) << c.deg << " " << m;
      }
    }
    if (c.smoothed) {
      EXPECT_NE(statr.YW(3, 1), 0.0);
    }
  }
}

class PositionMode : public Fixup
{
protected:
  void SetUp() override
  {
    Fixup::SetUp();
    NPOS() = 1;
    c03.IGPOS(1) = 2;
    c03.NELPOS(2) = 1;
    c03.IELPOS(1, 2) = 1;
    c04.DPOS(2) = 0.1;
    c09.RLX = 0.5;
    NTEP(1) = NTEP(2) = 2;
    for (int s = 1; s <= 2; ++s)
      for (int l = 1; l <= 2; ++l) {
        TEPX(l, s) = 5.0 + l;
        TEPY(l, s) = 0.1 * s;
      }
  }
};

TEST_F(PositionMode, TranslationMovesEverythingByOneVector)
{
  c06.XTPOS(1, 2) = 1.0;
  c06.YTPOS(1, 2) = 2.0;
  c06.GWTPOS(1, 2) = 0.0;
  const double dx = 0.05, dy = 0.1;
  std::vector<double> xbp(&XBP(1, 1), &XBP(1, 1) + 5), ybp(&YBP(1, 1), &YBP(1, 1) + 5);
  const double xb[5] = {5, 4, 3, 4, 5};
  Terminal term;
  ASSERT_EQ(newpos(), AF_OK);
  EXPECT_EQ(term.output(), "");
  for (int m = 1; m <= 5; ++m) {
    EXPECT_NEAR(XB(m, 1), xb[m - 1] + dx, 1e-15);
    EXPECT_NEAR(YB(m, 1), dy, 1e-15);
    EXPECT_EQ(XBP(m, 1), xbp[m - 1]);
    EXPECT_EQ(YBP(m, 1), ybp[m - 1]);
  }
  EXPECT_NEAR(XLE(1), 3.0 + dx, 1e-15);
  EXPECT_NEAR(YLE(1), dy, 1e-15);
  EXPECT_NEAR(XTE(1), 5.0 + dx, 1e-15);
  EXPECT_NEAR(YTE(1), dy, 1e-15);
  EXPECT_NEAR(statr.XW(1, 1), 5.0 + dx, 1e-15);
  EXPECT_NEAR(statr.YW(1, 1), dy, 1e-15);
  for (int s = 1; s <= 2; ++s)
    for (int l = 1; l <= 2; ++l) {
      EXPECT_NEAR(TEPX(l, s), 5.0 + l + dx, 1e-15);
      EXPECT_NEAR(TEPY(l, s), 0.1 * s + dy, 1e-15);
    }
}

TEST_F(PositionMode, RotationKeepsArcLengths)
{
  // A thin wedge so that the two sides differ; rotation by 2 * 0.05 about
  // (4, 1).
  for (int m = 1; m <= 5; ++m)
    YB(m, 1) = 0.05 * (3 - m);
  ASSERT_EQ(segspl(&YB(1, 1), &YBP(1, 1), &SB(1, 1), 5), AF_OK);
  c06.XTPOS(1, 2) = 4.0;
  c06.YTPOS(1, 2) = 1.0;
  c06.GWTPOS(1, 2) = 2.0;
  const double t = 2.0 * 0.05;
  std::vector<double> x0, y0, xp0, yp0, sb0;
  for (int m = 1; m <= 5; ++m) {
    x0.push_back(XB(m, 1));
    y0.push_back(YB(m, 1));
    xp0.push_back(XBP(m, 1));
    yp0.push_back(YBP(m, 1));
    sb0.push_back(SB(m, 1));
  }
  ASSERT_EQ(newpos(), AF_OK);
  for (int m = 1; m <= 5; ++m) {
    double rx, ry;
    rotated(t, 4.0, 1.0, x0[m - 1], y0[m - 1], rx, ry);
    EXPECT_NEAR(XB(m, 1), rx, 1e-14);
    EXPECT_NEAR(YB(m, 1), ry, 1e-14);
    EXPECT_EQ(SB(m, 1), sb0[m - 1]);
    // The splines are redone: the tangents turn with the contour.
    EXPECT_NEAR(XBP(m, 1), std::cos(t) * xp0[m - 1] + std::sin(t) * yp0[m - 1], 1e-12);
    EXPECT_NEAR(YBP(m, 1), -std::sin(t) * xp0[m - 1] + std::cos(t) * yp0[m - 1], 1e-12);
  }
  double rx, ry;
  rotated(t, 4.0, 1.0, 3.0, 0.0, rx, ry);
  EXPECT_NEAR(XLE(1), rx, 1e-14);
  EXPECT_NEAR(YLE(1), ry, 1e-14);
  // Each side's closure curve moves with its own trailing-edge point.
  EXPECT_NEAR(TEPX(1, 1), 6.0 + XB(1, 1) - x0[0], 1e-14);
  EXPECT_NEAR(TEPY(2, 2), 0.2 + YB(5, 1) - y0[4], 1e-14);
  EXPECT_NEAR(statr.YW(1, 1), 0.5 * (YB(1, 1) + YB(5, 1)), 1e-15);
}

TEST_F(PositionMode, CrossedFractionsRepaired)
{
  // a = RLX * DPOS = 0.05 times the derivatives of the table.
  struct Case {
    const char *name;
    double fracpos2, wfracpos1;
    std::string out;
  };
  const Case cases[] = {
      {"in order", 1.0, 0.0, ""},
      {"station 2 on station 3", 10.0, 0.0, "Spacing arrays crossed over.\nFixed up on pass 1\n"},
      {"wake start past its end", 0.0, 40.0, "Spacing arrays crossed over.  Unable to fix up.\n"},
  };
  c06.GWTPOS(1, 2) = 0.0;
  for (const Case &c : cases) {
    SetUp();
    c18.FRAC_POS(2, 1, 2) = c.fracpos2;
    c18.WFRAC_POS(1, 1, 2) = c.wfracpos1;
    Terminal term;
    ASSERT_EQ(newpos(), AF_OK);
    EXPECT_EQ(term.output(), c.out) << c.name;
    if (c.wfracpos1 == 0.0) {
      for (int s = 1; s <= 2; ++s)
        for (int m = 1; m < NWALL(1); ++m)
          EXPECT_LT(FRAC(m, s), FRAC(m + 1, s)) << c.name;
    }
  }
  EXPECT_NEAR(FRAC(2, 1), 0.5 * (FRAC(1, 1) + FRAC(3, 1)), 0.0);
}

class Rebuild : public Fixup
{
protected:
  void SetUp() override
  {
    Fixup::SetUp();
    for (int s = 1; s <= 2; ++s)
      for (int i = 1; i <= II(); ++i) {
        c17.BNX(i, s) = 0.0;
        c17.BNY(i, s) = s == 1 ? 1.0 : -1.0;
      }
    c03.ISMOVE = 0;
    IINV1 = IINV2 = 5; // the middle wall station of both sides
    IELINV = 1;
    // No Newton changes: the wall's displacement is only what a case sets
    // (the right-hand sides of an earlier solve in this process are kept).
    std::memset(static_cast<void *>(&rhs), 0, sizeof rhs);
  }
};

TEST_F(Rebuild, ZeroChangeResamplesTheSameContour)
{
  // The wedge contour with its stations at the contour points.
  for (int m = 1; m <= 5; ++m)
    YB(m, 1) = 0.05 * (3 - m);
  ASSERT_EQ(segspl(&YB(1, 1), &YBP(1, 1), &SB(1, 1), 5), AF_OK);
  scalc(&XB(1, 1), &YB(1, 1), &SB(1, 1), 5);
  ASSERT_EQ(segspl(&XB(1, 1), &XBP(1, 1), &SB(1, 1), 5), AF_OK);
  ASSERT_EQ(segspl(&YB(1, 1), &YBP(1, 1), &SB(1, 1), 5), AF_OK);
  SST(1) = SLE(1) = SNOSE(1) = SB(3, 1);
  std::vector<double> x0(&XB(1, 1), &XB(1, 1) + 5), y0(&YB(1, 1), &YB(1, 1) + 5);
  Terminal term;
  ASSERT_EQ(newbld(), AF_OK);
  EXPECT_EQ(term.output(), "");
  ASSERT_EQ(stati.NPT(1), 5);
  for (int m = 1; m <= 5; ++m) {
    EXPECT_NEAR(XB(m, 1), x0[m - 1], 1e-13);
    EXPECT_NEAR(YB(m, 1), y0[m - 1], 1e-13);
  }
  for (double s : {SST(1), SLE(1), SNOSE(1)}) {
    EXPECT_NEAR(seval(s, &XB(1, 1), &XBP(1, 1), &SB(1, 1), 5), 3.0, 1e-10);
    EXPECT_NEAR(seval(s, &YB(1, 1), &YBP(1, 1), &SB(1, 1), 5), 0.0, 1e-10);
  }
  for (int s = 1; s <= 2; ++s)
    for (int m = 1; m <= 3; ++m)
      EXPECT_NEAR(FRAC(m, s), 0.5 * (m - 1), 1e-13);
}

TEST_F(Rebuild, InverseSegmentMovesTheSidesIsmoveSelects)
{
  // The wall lies 0.1 outside its displacement thickness at node 5: the
  // inverse segment's points move 0.1 along their normals.
  struct Case {
    int ismove;
    double dyup, dylow;
  };
  const Case cases[] = {{-1, 0.1, -0.1}, {0, 0.1, -0.1}, {1, 0.1, 0.0}, {2, 0.0, -0.1}, {3, 0.0, 0.0}};
  for (const Case &c : cases) {
    SetUp();
    c03.ISMOVE = c.ismove;
    for (int s = 1; s <= 2; ++s) {
      DSOFF(5, s) = 0.3;
      DSTAR(5, s) = 0.2;
    }
    Terminal term; // the plate's folded leading edge stalls the nearest-point search
    ASSERT_EQ(newbld(), AF_OK);
    ASSERT_EQ(stati.NPT(1), 5);
    EXPECT_NEAR(YB(2, 1), c.dyup, 1e-14) << c.ismove;
    EXPECT_NEAR(YB(4, 1), c.dylow, 1e-14) << c.ismove;
    for (int m : {1, 3, 5})
      EXPECT_EQ(YB(m, 1), 0.0) << c.ismove;
    EXPECT_NEAR(SST(1), SB(3, 1), 0.0);
  }
}

TEST_F(Rebuild, CornerStationIsDoubled)
{
  KCORN(1) = 2;
  Terminal term; // the plate's folded leading edge stalls the nearest-point search
  ASSERT_EQ(newbld(), AF_OK);
  ASSERT_EQ(stati.NPT(1), 6);
  EXPECT_EQ(XB(2, 1), XB(3, 1));
  EXPECT_EQ(SB(2, 1), SB(3, 1));
  EXPECT_EQ(SST(1), SB(4, 1));
  EXPECT_EQ(XB(4, 1), 3.0);
  EXPECT_NEAR(FRAC(2, 1), 0.5, 1e-14);
  // A corner at the trailing-edge station is the end of the list: not
  // doubled.
  SetUp();
  KCORN(2) = NWALL(1);
  ASSERT_EQ(newbld(), AF_OK);
  EXPECT_EQ(stati.NPT(1), 5);
}

TEST_F(Rebuild, GeometryModesMoveAlongTheContourNormal)
{
  c10.LGEXP = true;
  NMOD() = 1;
  c03.IGMOD(1) = 3;
  c04.DMOD(3) = 0.2;
  c09.RLX = 0.5;
  c16.DNMODE(3, 2, 1) = 0.5; // upper middle station
  c16.DNMODE(3, 2, 2) = 1.0; // lower middle station
  c16.DNMODE(3, 3, 1) = 1.0; // upper trailing edge
  NTEP(1) = NTEP(2) = 1;
  TEPY(1, 1) = TEPY(1, 2) = 0.0;
  Terminal term; // the plate's folded leading edge stalls the nearest-point search
  ASSERT_EQ(newbld(), AF_OK);
  EXPECT_NEAR(YB(2, 1), 0.05, 1e-14); // outward is up on the upper side
  EXPECT_NEAR(YB(4, 1), -0.1, 1e-14); // and down on the lower one
  EXPECT_NEAR(YB(1, 1), 0.1, 1e-14);  // upper trailing edge
  EXPECT_EQ(YB(5, 1), 0.0);
  EXPECT_NEAR(TEPY(1, 1), 0.1, 1e-14); // its closure curve follows
  EXPECT_EQ(TEPY(1, 2), 0.0);
  EXPECT_NEAR(statr.YW(1, 1), 0.05, 1e-14);
  EXPECT_NEAR(FRAC(3, 1), 1.0, 1e-15);
}

} // namespace

namespace
{

class Naca : public ::testing::Test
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
};

TEST_F(Naca, GridQuantitiesOfAnIteration)
{
  Terminal term;
  ASSERT_EQ(mfcalc(), AF_OK);
  ASSERT_EQ(ncalc(), AF_OK);
  ASSERT_EQ(blnorm(), AF_OK);
  ASSERT_EQ(setht(), AF_OK);
  EXPECT_EQ(term.output(), " skipping INTERS\n");
  const int jw1 = c14.JW1(1), jw2 = c14.JW2(1);
  EXPECT_EQ(jw1, 17);
  EXPECT_EQ(jw2, 16);
  double above = 0.0, below = 0.0;
  for (int j = jw1; j <= JJ() - 1; ++j)
    above += c11.WTG(j, 1);
  for (int j = 1; j < jw2; ++j)
    below += c11.WTG(j, 1);
  EXPECT_NEAR(above, 1.0, 1e-13);
  EXPECT_NEAR(below, -1.0, 1e-13);
  EXPECT_EQ(c11.WTG(jw2, 1), 0.0);
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i)
      ASSERT_NEAR(std::hypot(c01.NX(i, j), c01.NY(i, j)), 1.0, 1e-13) << i << " " << j;
  // Boundary-layer normals: unit, and outward on the airfoil (away from
  // the chord line).
  for (int i = c14.ILE(1) + 1; i < c14.ITE(1); ++i) {
    EXPECT_NEAR(std::hypot(c17.BNX(i, 1), c17.BNY(i, 1)), 1.0, 1e-13);
    EXPECT_GT(c17.BNY(i, 1), 0.0) << i;
    EXPECT_LT(c17.BNY(i, 2), 0.0) << i;
  }
}

TEST_F(Naca, ZeroUpdateKeepsTheGrid)
{
  ASSERT_EQ(mfcalc(), AF_OK);
  Terminal term;
  ASSERT_EQ(ncalc(), AF_OK);
  IBLINI = 0;
  ASSERT_EQ(blnorm(), AF_OK);
  c04.DSBLE(1) = 0.0;
  std::vector<double> before;
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i) {
      before.push_back(statr.X(i, j));
      before.push_back(statr.Y(i, j));
    }
  ASSERT_EQ(newdis(), AF_OK);
  ASSERT_EQ(spwake(1), AF_OK);
  ASSERT_EQ(wakfix(), AF_OK);
  strfix();
  ASSERT_EQ(stgset(), AF_OK);
  EXPECT_EQ(term.output(), " skipping INTERS\n");
  EXPECT_FALSE(c10.LREGRID);
  size_t n = 0;
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i, n += 2) {
      EXPECT_NEAR(statr.X(i, j), before[n], 1e-13) << i << " " << j;
      EXPECT_NEAR(statr.Y(i, j), before[n + 1], 1e-13) << i << " " << j;
    }
}

TEST_F(Naca, ZeroChangeRebuildKeepsTheSurface)
{
  const int npt = stati.NPT(1);
  std::vector<double> x0(&XB(1, 1), &XB(1, 1) + npt), y0(&YB(1, 1), &YB(1, 1) + npt);
  Terminal term;
  ASSERT_EQ(newbld(), AF_OK);
  EXPECT_EQ(term.output(), "");
  ASSERT_EQ(stati.NPT(1), npt);
  for (int p = 1; p <= npt; ++p) {
    EXPECT_NEAR(XB(p, 1), x0[p - 1], 1e-10);
    EXPECT_NEAR(YB(p, 1), y0[p - 1], 1e-10);
  }
  for (double s : {SST(1), SLE(1), SNOSE(1)}) {
    EXPECT_NEAR(seval(s, &XB(1, 1), &XBP(1, 1), &SB(1, 1), npt), 0.0, 1e-10);
    EXPECT_NEAR(seval(s, &YB(1, 1), &YBP(1, 1), &SB(1, 1), npt), 0.0, 1e-10);
  }
}

TEST(NacaCase, FilesReadBack)
{
  const std::filesystem::path dir = "naca_case_files";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  ASSERT_TRUE(write_naca_case(dir, "n12", 141, 32, 2.0, 0.5, 0.0));
  const double y = statr.Y(50, 20), mf = MF(20), sst = SST(1);
  kadu_clear_blocks();
  std::memset(&statr, 0, sizeof statr);
  int unit = 1;
  ASSERT_EQ(input(unit, (dir / "kdat.n12").string()), AF_OK);
  EXPECT_EQ(II(), 141);
  EXPECT_EQ(statr.Y(50, 20), y);
  EXPECT_EQ(MF(20), mf);
  EXPECT_EQ(SST(1), sst);
  MsParams p;
  bool error = false;
  ASSERT_EQ(msread(2, (dir / "kadu.n12").string(), error, NGLX, 1, p), AF_OK);
  EXPECT_FALSE(error);
  EXPECT_NEAR(p.ALFAin, 2.0 * std::acos(-1.0) / 180.0, 1e-6);
  EXPECT_EQ(p.MACHin, 0.5);
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(fill_naca_state(141, 31, 0.0, 0.5, 0.0)); // odd JJ: no mirror grid
}

} // namespace
