// Element measures against closed-form values: the regular tet, the unit
// cube, the equal-edge pyramid, the right equilateral prism, and degenerate
// elements (flat, inverted, coincident nodes) that must stay finite.
#include "ru3.h"
#include "ru3_quality.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace
{

const double kMeasureS = std::sqrt(2.0);

// Node 1..n coordinates from a flat list (entry 0 padded).
std::vector<double> measure_xyz(std::initializer_list<double> p)
{
  std::vector<double> x{0, 0, 0};
  x.insert(x.end(), p);
  return x;
}

// Regular tet of edge sqrt(2) from alternate cube corners, positive.
const std::vector<double> kRegular = measure_xyz({1, 1, 1, -1, 1, -1, 1, -1, -1, -1, -1, 1});
const std::vector<double> kCube =
    measure_xyz({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1});

bool measure_all_finite(const double *v, int n)
{
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i]))
      return false;
  return true;
}

} // namespace

TEST(MeasureTest, RegularTet)
{
  const double *x = kRegular.data();
  ASSERT_GT(ru3_tet_vol(1, 2, 3, 4, x), 0.0);
  double c[6], w[6];
  ru3_tet_dh_ang_w(1, 2, 3, 4, c, x);
  for (double v : c)
    EXPECT_NEAR(v, 1.0 / 3.0, 1e-14);
  ru3_dh_ang_w(w, 1, 1, 1, -1, 1, -1, 1, -1, -1, -1, -1, 1);
  for (double v : w)
    EXPECT_NEAR(v, -1.0 / 9.0, 1e-14);
  for (INT_ flag : {0, 1})
    EXPECT_NEAR(ru3_tet_qvlr(1, 2, 3, 4, flag, x), 1.0, 1e-14);
  const INT_ nodes[4] = {1, 2, 3, 4};
  EXPECT_NEAR(ru3_tet_qvrr(nodes, x), 1.0, 1e-14);
  EXPECT_NEAR(ru3_qvrr(1, 1, 1, -1, 1, -1, 1, -1, -1, -1, -1, 1), 1.0, 1e-14);
  EXPECT_NEAR(ru3_tet_dxmins(1, 2, 3, 4, x), 8.0, 1e-14);
  const std::vector<INT_> conn{0, 0, 0, 0, 1, 2, 3, 4};
  double r2, xc, yc, zc;
  ru3_dv(1, conn.data(), &r2, &xc, &yc, &zc, x);
  EXPECT_NEAR(r2, 3.0, 1e-14);
  EXPECT_NEAR(xc, 0.0, 1e-14);
  EXPECT_NEAR(yc, 0.0, 1e-14);
  EXPECT_NEAR(zc, 0.0, 1e-14);
  double dmin, dtol;
  EXPECT_EQ(ru3_tet_dxchk(1, conn.data(), &dmin, &dtol, x, 1e-12), 0);
  EXPECT_NEAR(dmin, 2 * kMeasureS, 1e-14);
  EXPECT_NEAR(dtol, 2e-12, 1e-26);
  EXPECT_EQ(ru3_tet_dxchk(1, conn.data(), &dmin, &dtol, x, 2.0), 1);
}

TEST(MeasureTest, UnitCubeEqualEdgePyramidRightPrism)
{
  const double *x = kCube.data();
  double c[12];
  ru3_hex_dh_ang_w(1, 2, 3, 4, 5, 6, 7, 8, c, x);
  for (double v : c)
    EXPECT_NEAR(v, 0.0, 1e-15);
  EXPECT_NEAR(ru3_hex_qvlr(1, 2, 3, 4, 5, 6, 7, 8, 0, x), 1.0, 1e-14);
  EXPECT_NEAR(ru3_hex_qvlr(1, 2, 3, 4, 5, 6, 7, 8, 1, x), 1.0, 1e-14);
  const INT_ hex[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const double q = ru3_hex_qvrr(hex, x);
  EXPECT_GT(q, 0.0);
  EXPECT_LE(q, 1.0);

  // Base 1-2-5-4 a unit square, apex 3 below it so that the pyramid is
  // positive; all eight edges of length 1.
  const double h = 1.0 / kMeasureS;
  const auto pyr = measure_xyz({0, 0, 0, 1, 0, 0, 0.5, 0.5, -h, 0, 1, 0, 1, 1, 0});
  ASSERT_GT(ru3_pyramid_vol(1, 2, 3, 4, 5, pyr.data()), 0.0);
  EXPECT_NEAR(ru3_pyramid_qvlr(1, 2, 3, 4, 5, 0, pyr.data()), 1.0, 1e-14);
  EXPECT_NEAR(ru3_pyramid_qvlr(1, 2, 3, 4, 5, 1, pyr.data()), 1.0, 1e-14);
  double pc[8];
  ru3_pyramid_dh_ang_w(1, 2, 3, 4, 5, pc, pyr.data());
  // Base edges 1-2, 1-4, 2-5, 4-5 at 54.7 degrees, lateral edges at 109.5.
  const double base = 1.0 / std::sqrt(3.0), side = -1.0 / 3.0;
  const double want[8] = {base, side, side, base, side, base, side, base};
  for (int e = 0; e < 8; ++e)
    EXPECT_NEAR(pc[e], want[e], 1e-14) << e;

  // Equilateral trias of edge 1, squares on the sides.
  const double r = std::sqrt(3.0) / 2;
  const auto pri = measure_xyz({0, 0, 0, 1, 0, 0, 0.5, r, 0, 0, 0, 1, 1, 0, 1, 0.5, r, 1});
  ASSERT_GT(ru3_prism_vol(1, 2, 3, 4, 5, 6, pri.data()), 0.0);
  EXPECT_NEAR(ru3_prism_qvlr(1, 2, 3, 4, 5, 6, 0, pri.data()), 1.0, 1e-14);
  double rc[9];
  ru3_prism_dh_ang_w(1, 2, 3, 4, 5, 6, rc, pri.data());
  const double pwant[9] = {0, 0, 0, 0.5, 0.5, 0, 0.5, 0, 0};
  for (int e = 0; e < 9; ++e)
    EXPECT_NEAR(rc[e], pwant[e], 1e-14) << e;
}

TEST(MeasureTest, DegenerateElementsStayFinite)
{
  // Flat: node 4 in the plane of 1-2-3; inverted: 2 and 3 swapped;
  // coincident: node 4 on node 1.
  const auto flat = measure_xyz({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
  const auto coincident = measure_xyz({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0});
  for (const auto *x : {&flat, &coincident}) {
    const INT_ nodes[4] = {1, 2, 3, 4};
    for (INT_ flag : {0, 1})
      EXPECT_EQ(ru3_tet_qvlr(1, 2, 3, 4, flag, x->data()), 0.0);
    EXPECT_EQ(ru3_tet_qvrr(nodes, x->data()), 0.0);
    double c[6], w[6];
    ru3_tet_dh_ang_w(1, 2, 3, 4, c, x->data());
    const double *p = x->data();
    ru3_dh_ang_w(w, p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14]);
    EXPECT_TRUE(measure_all_finite(c, 6));
    EXPECT_TRUE(measure_all_finite(w, 6));
    const std::vector<INT_> conn{0, 0, 0, 0, 1, 2, 3, 4};
    double r2, xc, yc, zc;
    ru3_dv(1, conn.data(), &r2, &xc, &yc, &zc, x->data());
    EXPECT_EQ(r2, DBL_MAX);
    EXPECT_TRUE(std::isfinite(xc) && std::isfinite(yc) && std::isfinite(zc));
  }
  // The coincident tet has faces without area: a 180-degree angle there.
  double c[6], w[6];
  ru3_tet_dh_ang_w(1, 2, 3, 4, c, coincident.data());
  EXPECT_EQ(c[0], -1.0); // edge 1-2 borders face 1-2-4
  ru3_dh_ang_w(w, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0);
  EXPECT_EQ(w[0], 1.0);

  const double *x = kRegular.data();
  const INT_ inv[4] = {1, 3, 2, 4};
  EXPECT_NEAR(ru3_tet_qvlr(1, 3, 2, 4, 0, x), -1.0, 1e-14);
  EXPECT_NEAR(ru3_tet_qvrr(inv, x), -1.0, 1e-14);
  const INT_ hex_inv[8] = {5, 6, 7, 8, 1, 2, 3, 4};
  EXPECT_LT(ru3_hex_qvlr(5, 6, 7, 8, 1, 2, 3, 4, 0, kCube.data()), 0.0);
  // The hex's two-prism candidate is floored at 0, its tet splits negative.
  EXPECT_EQ(ru3_hex_qvrr(hex_inv, kCube.data()), 0.0);
  const INT_ pri_inv[6] = {4, 5, 6, 1, 2, 3}, pyr_inv[5] = {1, 4, 3, 2, 5};
  EXPECT_LT(ru3_prism_qvrr(pri_inv, kCube.data()), 0.0);
  EXPECT_LT(ru3_pyramid_qvrr(pyr_inv, kCube.data()), 0.0);
  // A zero-length edge with the length-ratio flag: finite.
  const auto pyr = measure_xyz({0, 0, 0, 0, 0, 0, 0.5, 0.5, -1, 0, 1, 0, 1, 1, 0});
  EXPECT_TRUE(std::isfinite(ru3_pyramid_qvlr(1, 2, 3, 4, 5, 1, pyr.data())));
  const INT_ pn[5] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(std::isfinite(ru3_pyramid_qvrr(pn, pyr.data())));
}

TEST(MeasureTest, ReferenceLengthAndDistance)
{
  const auto x = measure_xyz({0, 0, 0, 0.5, -2, 0.25});
  const INT_ two[2] = {1, 2}, one[1] = {1};
  EXPECT_EQ(ru3_dxref(2, two, x.data()), 2.0);
  EXPECT_EQ(ru3_dxref(1, one, x.data()), 0.0);
  EXPECT_EQ(ru3_dxs(1, 2, x.data()), 0.25 + 4 + 0.0625);
}
