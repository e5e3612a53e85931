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

} // namespace
