// The boundary-layer step of a Newton iteration on the flat-plate element:
// first-call initialisation, the transition report, the residual column
// and the Reynolds-number and mass-flow columns of the boundary-layer rows.

#include "af_test_util.h"
#include "kadu.h"
#include "kadu_march.h"
#include "kadu_march_internal.h"
#include "kadu_newton.h"
#include "kadu_osmap.h"
#include "kadu_plate_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

namespace
{

// The plate as a contour element: arc length 0 at the upper trailing edge,
// 1 at the nose (the stagnation point), 2 at the lower trailing edge; chord
// from (0, 0) to (1, 0); wall streamlines 2 and 3.
void fill_plate_element(const Plate &p, double xtr)
{
  unsetenv("KADU_OSMAP");
  osmap_reset("no-such-directory/osmap.bin");
  fill_plate(p);
  std::memset(&rhs, 0, sizeof rhs);
  std::memset(&vis, 0, sizeof vis);
  // 41 contour points, so that x/c equals the arc length from the nose
  // except next to it.
  const int npt = 41;
  stati.NPT(1) = npt;
  for (int j = 1; j <= npt; ++j) {
    double sj = 0.05 * (j - 1);
    SB(j, 1) = sj;
    XB(j, 1) = std::fabs(sj - 1.0);
    YB(j, 1) = 0.5 * p.gap * (1.0 - sj);
    XBP(j, 1) = sj < 1.0 - 1e-9 ? -1.0 : (sj > 1.0 + 1e-9 ? 1.0 : 0.0);
    YBP(j, 1) = -0.5 * p.gap;
  }
  SST(1) = 1.0;
  XLE(1) = 0.0;
  XTE(1) = 1.0;
  c14.JW1(1) = 3;
  c14.JW2(1) = 2;
  for (int s = 1; s <= 2; ++s) {
    c08.XTR(s) = xtr;
    for (int i = 1; i <= p.n; ++i)
      FRAC(i, s) = c11.XI(i, s) / p.length;
  }
  WTH = 0.0;
  WDS = 1.0;
}

// Boundary-layer row of equation e of side s.
int bl_row(int s, int e)
{
  return 2 * JJ() + 3 * s - 4 + e;
}

TEST(Setbl, FirstCallInitialisesThenMarchesFromTheState)
{
  Plate p;
  fill_plate_element(p, 0.3);
  for (int s = 1; s <= 2; ++s)
    for (int i = 1; i <= II(); ++i)
      UEDGE(i, s) = 0.5; // replaced by the inviscid speed on the first call
  std::string out;
  {
    Terminal term;
    ASSERT_EQ(setbl(), AF_OK);
    out = term.output();
  }
  EXPECT_EQ(IBLINI, 1);
  EXPECT_NE(out.find("\n Initializing BL ...\n"), std::string::npos) << out;
  const std::regex forced(R"( Side [12] forced transition at  X \(x/c\) i = +0\.\d{4} \(0\.\d{4}\) +\d+)");
  int lines = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), forced); it != std::sregex_iterator(); ++it)
    ++lines;
  EXPECT_EQ(lines, 2) << out;
  for (int s = 1; s <= 2; ++s) {
    EXPECT_EQ(c03.ITRTYP(s), 1);
    EXPECT_GT(XTRX(s), 0.25);
    EXPECT_LT(XTRX(s), 0.35);
  }

  // Later calls march from the state (MODE 2) without the message; the
  // transition of a free side is reported as free.
  for (int s = 1; s <= 2; ++s)
    c08.XTR(s) = 1.0;
  Terminal term;
  ASSERT_EQ(setbl(), AF_OK);
  out = term.output();
  EXPECT_EQ(out.find("Initializing"), std::string::npos);
  EXPECT_NE(out.find(" \n Side 1  free  transition at  X (x/c) i = "), std::string::npos) << out;
  EXPECT_NE(out.find(" Side 2  free  transition at  X (x/c) i = "), std::string::npos) << out;
}

TEST(Setbl, ResidualAndParameterColumns)
{
  Plate p;
  fill_plate_element(p, 1.0);
  {
    Terminal term;
    ASSERT_EQ(setbl(), AF_OK);
  }
  // The inviscid speed equal to the converged edge speed: the residual
  // column holds the march's residuals.
  for (int s = 1; s <= 2; ++s)
    for (int i = 1; i <= II(); ++i)
      c11.UEINV(i, s) = UEDGE(i, s);
  c07.FFLIN(1) = 0.3;
  c07.FFLIN(2) = 0.7;
  c07.FFLIN(4) = 1.9;
  c07.FFLIN(5) = 1.1;
  MUINF = 2.0e-9;
  RHOINF = 0.98;
  c05.KMASS = 2;
  const double f = REYN * (1.1 / MUINF - 0.3 / RHOINF - 0.7 / QINF) / 1.9;
  for (int kreyn : {0, 3}) {
    c05.KREYN = kreyn;
    std::memset(&rhs, 0, sizeof rhs);
    Terminal term;
    ASSERT_EQ(setbl(), AF_OK);
    for (int i = 2; i <= II() - 1; ++i)
      for (int s = 1; s <= 2; ++s)
        for (int e = 1; e <= 3; ++e) {
          const int r = bl_row(s, e), er = 3 * (s - 1) + e;
          ASSERT_EQ(rhs.RHS(r, 1, i), c12.BLRES(er, 1, i)) << "i " << i << " row " << r;
          const double pre = c12.BLJP[JP_RE](er, 1, i), put = c12.BLJP[JP_UT](er, 1, i);
          if (kreyn == 0) {
            ASSERT_DOUBLE_EQ(rhs.RHS(r, 2, i), pre * f + put) << "i " << i;
          } else {
            ASSERT_EQ(rhs.RHS(r, 3, i), pre) << "i " << i;
            ASSERT_EQ(rhs.RHS(r, 2, i), put) << "i " << i;
          }
        }
  }
}

} // namespace
