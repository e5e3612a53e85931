// Boundary-layer coordinate, forced-transition coordinate, similarity
// exponent and edge-velocity smoothing on a small thin element.

#include "af_spline.h"
#include "af_test_util.h"
#include "kadu.h"
#include "kadu_bl.h"
#include "kadu_blocks.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// One thin element of five contour points (upper trailing edge first), the
// stagnation point `sst_shift` behind the leading edge on the lower
// surface; wall stations ILE = 4 .. ITE = 8 at the side fractions `frac`,
// wake nodes 9, 10.
class ThinElement : public ::testing::Test
{
protected:
  void build(double sst_shift = 0.0, const double *frac = nullptr)
  {
    clear_state();
    kadu_clear_blocks();
    II() = 10;
    NBL() = 1;
    stati.NPT(1) = 5;
    const double x[5] = {1.0, 0.5, 0.0, 0.5, 1.0}, y[5] = {0.01, 0.01, 0.0, -0.01, -0.01};
    for (int i = 1; i <= 5; ++i) {
      XB(i, 1) = x[i - 1];
      YB(i, 1) = y[i - 1];
    }
    scalc(&XB(1, 1), &YB(1, 1), &SB(1, 1), 5);
    ASSERT_EQ(segspl(&XB(1, 1), &XBP(1, 1), &SB(1, 1), 5), AF_OK);
    ASSERT_EQ(segspl(&YB(1, 1), &YBP(1, 1), &SB(1, 1), 5), AF_OK);
    SST(1) = SB(3, 1) + sst_shift;
    XLE(1) = 0.0;
    YLE(1) = 0.0;
    XTE(1) = 1.0;
    YTE(1) = 0.0;
    SWTOT(1) = 2.0;
    c14.ILE(1) = 4;
    c14.ITE(1) = 8;
    c14.IS1(1) = 1;
    c14.IS2(1) = 2;
    const double def[5] = {0.0, 0.1, 0.2, 0.6, 1.0};
    for (int s = 1; s <= 2; ++s)
      for (int m = 1; m <= 5; ++m)
        FRAC(m, s) = (frac ? frac : def)[m - 1];
    const double wf[3] = {0.0, 0.5, 1.0};
    for (int m = 1; m <= 3; ++m)
      WFRAC(m, 1) = wf[m - 1];
    ASSERT_EQ(xicalc(), AF_OK);
  }
  double upper() const { return SST(1) - SB(1, 1); }
  double lower() const { return SB(5, 1) - SST(1); }
};

TEST_F(ThinElement, CoordinateAlongSidesAndWake)
{
  build();
  NPOS() = 1;
  c03.IGPOS(1) = 2;
  for (int m = 1; m <= 5; ++m)
    c18.FRAC_POS(m, 1, 2) = 0.1 * m;
  c18.WFRAC_POS(2, 1, 2) = 0.2;
  c18.SWTOT_POS(1, 2) = 0.3;
  ASSERT_EQ(xicalc(), AF_OK);
  EXPECT_EQ(c11.XI(4, 1), 0.0);
  EXPECT_DOUBLE_EQ(c11.XI(8, 1), upper());
  EXPECT_DOUBLE_EQ(c11.XI(6, 2), 0.2 * lower());
  EXPECT_DOUBLE_EQ(c11.XI(9, 1), upper() + 1.0);
  EXPECT_DOUBLE_EQ(c11.XI(10, 2), lower() + 2.0);
  EXPECT_DOUBLE_EQ(ues.XI_POS(6, 1, 2), 0.3 * upper());
  // A wake node WFRAC*SWTOT behind the trailing edge (0.5 of 2.0 here)
  // moves with its fraction over the wake line's length and with that
  // length.
  EXPECT_DOUBLE_EQ(ues.XI_POS(9, 1, 2), 0.2 * 2.0 + 0.5 * 0.3);
  EXPECT_DOUBLE_EQ(ues.XI_POS(10, 2, 2), 1.0 * 0.3);
  EXPECT_EQ(ues.XI_POS(6, 1, 1), 0.0);

  stati.NPT(1) = 0;
  Terminal term;
  EXPECT_EQ(xicalc(), AF_STOP);
  EXPECT_EQ(term.output(), "XICALC: element 1 has 0 contour points\n");
}

TEST_F(ThinElement, ForcedTransitionCoordinate)
{
  build();
  struct Case {
    const char *name;
    double xtr, before;
    int kcorn;
    double want_frac_of_side; // < 0: the value kept from before
  };
  const Case cases[] = {
      {"fraction of the side", -0.3, 0.0, 0, 0.3},
      {"fraction below the first-station floor", -0.1, 0.0, 0, 0.15},
      {"chord fraction", 0.5, 0.0, 0, 0.5},
      {"chord fraction at the trailing edge", 1.0, 0.0, 0, 1.0},
      {"corner before the point", 0.5, 0.0, 3, 0.2},
  };
  for (const Case &c : cases) {
    for (int s = 1; s <= 2; ++s) {
      c08.XTR(s) = c.xtr;
      KCORN(s) = c.kcorn;
      c11.XIFORC(s) = c.before;
    }
    xifset();
    EXPECT_NEAR(c11.XIFORC(1), c.want_frac_of_side * upper(), 2e-3) << c.name;
    EXPECT_NEAR(c11.XIFORC(2), c.want_frac_of_side * lower(), 2e-3) << c.name;
  }

  // Stagnation point behind the leading edge: a chord fraction ahead of the
  // first station of the upper side keeps the former value there.
  build(0.05);
  c08.XTR(1) = 0.005; // the stagnation point lies further aft
  c11.XIFORC(1) = 0.777;
  xifset();
  EXPECT_EQ(c11.XIFORC(1), 0.777);
}

TEST_F(ThinElement, SimilarityExponent)
{
  build();
  struct Case {
    double u1, u2, want;
  };
  // XI(ILE+2)/XI(ILE+1) = 2 on both sides.
  const Case cases[] = {{0.1, 0.2, 1.0},    {0.1, 0.1 * std::sqrt(2.0), 0.5},
                        {0.2, 0.1, -0.05},  {0.0, 0.1, -0.05},
                        {-0.1, 0.1, -0.05}, {0.1, 0.0, -0.05}};
  for (const Case &c : cases) {
    UEDGE(5, 1) = UEDGE(5, 2) = c.u1;
    UEDGE(6, 1) = UEDGE(6, 2) = c.u2;
    buset();
    EXPECT_NEAR(c11.UEXPO(1), c.want, 1e-12) << c.u1 << " " << c.u2;
    EXPECT_NEAR(c11.UEXPO(2), c.want, 1e-12);
  }
  // Coincident first stations: no exponent can be formed.
  const double same[5] = {0.0, 0.3, 0.3, 0.6, 1.0};
  build(0.0, same);
  UEDGE(5, 1) = 0.1;
  UEDGE(6, 1) = 0.2;
  buset();
  EXPECT_EQ(c11.UEXPO(1), -0.05);
}

TEST_F(ThinElement, EdgeVelocitySmoothing)
{
  build();
  // A velocity linear in XI is kept; the end points never move.
  for (int i = 5; i <= 9; ++i)
    UEDGE(i, 1) = 0.5 + 0.3 * c11.XI(i, 1);
  uemod(1, 0.4);
  for (int i = 5; i <= 9; ++i)
    EXPECT_NEAR(UEDGE(i, 1), 0.5 + 0.3 * c11.XI(i, 1), 1e-12);
  // A zigzag is flattened, the more the longer the filter.
  double zig[10];
  for (int i = 5; i <= 9; ++i)
    zig[i] = UEDGE(i, 1) = 1.0 + ((i % 2) ? 0.1 : -0.1);
  uemod(1, 0.0);
  for (int i = 5; i <= 9; ++i)
    EXPECT_EQ(UEDGE(i, 1), zig[i]);
  uemod(1, 0.3);
  EXPECT_EQ(UEDGE(5, 1), zig[5]);
  EXPECT_EQ(UEDGE(9, 1), zig[9]);
  for (int i = 6; i <= 8; ++i)
    EXPECT_LT(std::fabs(UEDGE(i, 1) - 1.0), 0.1);
}

} // namespace
