// The far-field circulation along the top and bottom streamlines (dcorr)
// and the area rates of an element's contour (elcirc).

#include "kadu.h"
#include "kadu_bc.h"
#include "kadu_blocks.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace
{

void clear_all()
{
  kadu_clear_blocks();
  std::memset(static_cast<void *>(&stati), 0, sizeof stati);
  std::memset(static_cast<void *>(&statr), 0, sizeof statr);
  std::memset(static_cast<void *>(&stats), 0, sizeof stats);
}

TEST(FarFieldCorrection, CirculationAlongTheTopAndBottomStreamlines)
{
  // Straight streamlines y = +-h from x = -l to l about the reference
  // point.  The vortex gives (2 CIRC / pi) atan(l / (beta h)); the source,
  // the y-doublet and the second-order vortex terms are odd about x = 0 or
  // even about y = 0 and drop out.
  struct Case {
    double mach, circ, srce, douy;
  };
  const Case cases[] = {
      {0.001, 1.0, 0.0, 0.0}, {0.001, 0.7, 0.3, 0.2}, {0.5, -0.4, 0.0, 0.0}, {0.7, 2.0, 0.5, -1.0}};
  const int ii = 401;
  const double l = 25.0, h = 1.0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mach);
    clear_all();
    II() = ii;
    JJ() = 3;
    for (int i = 1; i <= ii; ++i)
      for (int j = 1; j <= 3; ++j) {
        statr.X(i, j) = -l + 2.0 * l * (i - 1) / (ii - 1) + 3.0;
        statr.Y(i, j) = (j - 2) * h + 0.5;
      }
    XROT = 3.0;
    YROT = 0.5;
    GAMMA = 1.4;
    MINF = c.mach;
    CIRC = c.circ;
    SRCE = c.srce;
    DOUY = c.douy;
    double corr = 123.0;
    dcorr(corr);
    const double beta = std::sqrt(1.0 - c.mach * c.mach);
    EXPECT_NEAR(corr, 2.0 * c.circ / std::numbers::pi * std::atan(l / (beta * h)), 1e-6 * std::fabs(c.circ));
  }
}

// Area of the element's contour polygon.
double contour_area(const double (*p)[2], int n)
{
  double a = 0.0;
  for (int k = 0; k < n; ++k) {
    const double *q = p[(k + 1) % n];
    a += 0.5 * (p[k][0] * q[1] - q[0] * p[k][1]);
  }
  return a;
}

TEST(FarFieldCorrection, ElementAreaRatesOfTheNodeMotions)
{
  // A thin four-sided element: leading edge station 2, trailing edge 4,
  // upper wall streamline 3, lower 2; contour (2,0) (1,0.5) (0,0) (1,-0.3).
  clear_all();
  II() = 5;
  JJ() = 4;
  NBL() = 1;
  c14.ILE(1) = 2;
  c14.ITE(1) = 4;
  c14.JW1(1) = 3;
  c14.JW2(1) = 2;
  const double up[3][2] = {{0, 0}, {1, 0.5}, {2, 0}}, lo[3][2] = {{0, 0}, {1, -0.3}, {2, 0}};
  for (int k = 0; k < 3; ++k) {
    statr.X(2 + k, 3) = up[k][0];
    statr.Y(2 + k, 3) = up[k][1];
    statr.X(2 + k, 2) = lo[k][0];
    statr.Y(2 + k, 2) = lo[k][1];
  }
  // Node motions: a uniform expansion about (1, 0), a rigid rotation, and
  // an uneven field; the shared leading and trailing edge nodes move alike.
  for (int i = 2; i <= 4; ++i)
    for (int j : {2, 3}) {
      const double x = statr.X(i, j), y = statr.Y(i, j);
      c01.NX(i, j) = x - 1.0;
      c01.NY(i, j) = y;
      c01.DXROT(i, j) = -y;
      c01.DYROT(i, j) = x;
      c01.DXE(i, j, 1) = 0.3 * x * x + (i == 3 ? 0.2 * j : 0.0);
      c01.DYE(i, j, 1) = 0.1 - x * y + (i == 3 ? -0.4 * j : 0.0);
    }
  double dn[1] = {1.0}, dalf[1] = {0.0}, dsb[1] = {0.0};
  elcirc(dn, dalf, dsb);
  // Counter-clockwise contour: upper side backward, lower side forward.
  const int order[6][2] = {{4, 3}, {3, 3}, {2, 3}, {2, 2}, {3, 2}, {4, 2}};
  auto area_moved = [&](double e, int which) {
    double p[6][2];
    for (int k = 0; k < 6; ++k) {
      const int i = order[k][0], j = order[k][1];
      const double mx = which == 0 ? c01.NX(i, j) : which == 1 ? c01.DXROT(i, j) : c01.DXE(i, j, 1);
      const double my = which == 0 ? c01.NY(i, j) : which == 1 ? c01.DYROT(i, j) : c01.DYE(i, j, 1);
      p[k][0] = statr.X(i, j) + e * mx;
      p[k][1] = statr.Y(i, j) + e * my;
    }
    return contour_area(p, 6);
  };
  const double area = area_moved(0.0, 0);
  EXPECT_NEAR(area, 0.8, 1e-15);
  EXPECT_NEAR(dn[0], 1.0 + 2.0 * area, 1e-14); // added to what was there
  EXPECT_NEAR(dalf[0], 0.0, 1e-15);
  const double e = 1e-5;
  EXPECT_NEAR(dsb[0], (area_moved(e, 2) - area_moved(-e, 2)) / (2 * e), 1e-9);
  EXPECT_NE(dsb[0], 0.0);
}

} // namespace
