// The paneling, the flow evaluator and the unit solutions: node placement
// with and without a corner, the continuous arctangent, psi and phi against
// the surface conditions and against their own derivatives, and the
// combination of the unit solutions.
#include "gridgen_test_util.h"

using namespace kadi_test;

namespace
{

double psi_at(double x, double y, double &phi, double &u, double &v, double angl)
{
  double psi = 0;
  psiphi(0, 1, x, y, &angl, psi, phi, u, v);
  return psi;
}

double angle_from_node1(double x, double y)
{
  return std::atan2(x - panr.XP(1, 1), y - panr.YP(1, 1));
}

// NACA 0012 with the lower-side point nearest x = 0.7 given twice: a corner.
Points naca_with_corner(int &corner)
{
  Points p = naca0012();
  corner = 0;
  for (int i = 61; i < static_cast<int>(p.size()); ++i)
    if (corner == 0 || std::fabs(p[i].first - 0.7) < std::fabs(p[corner].first - 0.7))
      corner = i;
  p.insert(p.begin() + corner, p[corner]);
  return p;
}

} // namespace

TEST(Atanc, ContinuesAnglesTowardTheReference)
{
  struct Case {
    double a, b, t, expect;
  } cases[] = {
      {1, 0, 0, kPi / 2},
      {-1, -1, 3, std::atan2(-1.0, -1.0) + 2 * kPi},
      {1, 1, std::atan2(1.0, 1.0), std::atan2(1.0, 1.0)},
      {0, -1, -3, -kPi},              // the branch next to -3
      {0, 1, 4 * kPi + 0.1, 4 * kPi}, // two turns on
      {1, 0, -2 * kPi, kPi / 2 - 2 * kPi},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(atanc(c.a, c.b, c.t), c.expect, 1e-12) << c.a << " " << c.b << " " << c.t;
}

TEST(Paneling, SmoothContourKeepsItsEnds)
{
  ScratchDir dir;
  ASSERT_EQ(solve_section(dir, points_text(naca0012())), AF_OK);
  const int n = pani.NPAN(1);
  EXPECT_EQ(n, 60);
  EXPECT_EQ(pani.NTOT, 60);
  EXPECT_EQ(panr.SP(1, 1), 0.0);
  EXPECT_NEAR(panr.SP(n, 1), statr.SPT(stati.NPT(1), 1), 1e-12);
  EXPECT_NEAR(panr.XP(1, 1), 1.0, 1e-12);
  EXPECT_NEAR(panr.YP(n, 1), -panr.YP(1, 1), 1e-12);
  EXPECT_FALSE(pani.LSHARP(1));
  for (int i = 1; i <= n; ++i)
    EXPECT_FALSE(pani.LSRC(i, 1));
  // The nodes crowd the leading edge: its intervals are the shortest.
  double ds_le = 1e9, ds_mid = 0;
  for (int i = 1; i < n; ++i) {
    const double ds = panr.SP(i + 1, 1) - panr.SP(i, 1);
    ds_le = std::min(ds_le, ds);
    if (std::fabs(panr.XP(i, 1) - 0.5) < 0.1)
      ds_mid = std::max(ds_mid, ds);
  }
  EXPECT_LT(ds_le, 0.5 * ds_mid);
}

TEST(Paneling, CornerBecomesANodeWithSourceNodesBehindIt)
{
  ScratchDir dir;
  int corner = 0;
  const Points p = naca_with_corner(corner);
  ASSERT_EQ(solve_section(dir, points_text(p)), AF_OK);
  const int n = pani.NPAN(1);
  EXPECT_EQ(n, 60);
  const double scorn = statr.SPT(corner + 1, 1);
  int k = 0;
  for (int i = 1; i <= n; ++i)
    if (panr.SP(i, 1) == scorn)
      k = i;
  ASSERT_GT(k, 2);
  EXPECT_EQ(panr.XP(k, 1), statr.XPT(corner + 1, 1));
  EXPECT_EQ(panr.YP(k, 1), statr.YPT(corner + 1, 1));
  EXPECT_NEAR(panr.SP(k - 1, 1), 0.5 * (scorn + panr.SP(k - 2, 1)), 1e-14);
  EXPECT_NEAR(panr.SP(k + 1, 1), 0.5 * (scorn + panr.SP(k + 2, 1)), 1e-14);
  // Lower side: the sources run from the corner toward the last node, over
  // 80 % of that arc and never on the last two nodes.
  for (int j = 1; j <= n; ++j) {
    const bool expect = j > k && j <= n - 2 && (panr.SP(j, 1) - scorn) / (panr.SP(n, 1) - scorn) < 0.8;
    EXPECT_EQ(pani.LSRC(j, 1), expect) << j;
  }
  // Source nodes hold the solved source; their vorticity is interpolated.
  for (int j = 1; j <= n; ++j) {
    if (!pani.LSRC(j, 1)) {
      EXPECT_EQ(panr.DU(j, 1, 1), 0.0);
      continue;
    }
    int im, ip;
    double fm, fp;
    gmilin(j, 1, im, ip, fm, fp);
    EXPECT_NEAR(panr.QGU(j, 1, 1), fm * panr.QGU(im, 1, 1) + fp * panr.QGU(ip, 1, 1), 1e-14);
  }
}

TEST(PanelSolution, SurfaceConditionsHoldAtEveryNode)
{
  ScratchDir dir;
  int corner = 0;
  for (const Points &p : {naca0012(), naca_with_corner(corner), joukowski()}) {
    ASSERT_EQ(solve_section(dir, points_text(p)), AF_OK);
    const int n = pani.NPAN(1);
    for (int k = 1; k <= 2; ++k)
      EXPECT_NEAR(panr.QGU(1, k, 1), -panr.QGU(n, k, 1), 1e-12);
    for (double deg : {0.0, 4.0}) {
      alset(deg * kPi / 180);
      for (int i = 1; i <= n; ++i) {
        if (pani.LSHARP(1) && i == n)
          continue; // the edge row carries the trailing-edge condition instead
        double psi, phi, u, v;
        psiphi(i, 1, panr.XP(i, 1), panr.YP(i, 1), &panr.ANGREF(i, 1), psi, phi, u, v);
        EXPECT_NEAR(psi, panr.PSISURF(1) + panr.D(i, 1), 1e-5) << "node " << i << " at " << deg;
      }
    }
  }
}

TEST(PanelSolution, AlsetReproducesTheUnitSolutions)
{
  ScratchDir dir;
  ASSERT_EQ(solve_section(dir, points_text(naca0012())), AF_OK);
  const int n = pani.NPAN(1);
  for (int k = 1; k <= 2; ++k) {
    alset(k == 1 ? 0.0 : kPi / 2);
    for (int i = 1; i <= n; ++i)
      EXPECT_NEAR(panr.QG(i, 1), panr.QGU(i, k, 1), 1e-12);
    EXPECT_NEAR(panr.CIRC(1), panr.CIRCU(k, 1), 1e-12);
    EXPECT_NEAR(panr.PSISURF(1), panr.QGU(n + 1, k, 1), 1e-12);
  }
  // Symmetric section: the unit stream along the chord carries no circulation.
  EXPECT_NEAR(panr.CIRCU(1, 1) / panr.CIRCU(2, 1), 0.0, 1e-4);
}

TEST(Psiphi, FreeStreamAloneIsExact)
{
  ScratchDir dir;
  ASSERT_EQ(solve_section(dir, points_text(naca0012())), AF_OK);
  const double a = 0.3;
  panr.ALFA = a;
  for (int i = 1; i <= pani.NPAN(1); ++i)
    panr.QG(i, 1) = panr.D(i, 1) = 0.0;
  for (const auto &[x, y] : Points{{2.0, 1.0}, {-1.5, -0.5}, {0.5, 3.0}}) {
    double phi, u, v;
    const double psi = psi_at(x, y, phi, u, v, angle_from_node1(x, y));
    EXPECT_NEAR(psi, y * std::cos(a) - x * std::sin(a), 1e-6);
    EXPECT_NEAR(phi, x * std::cos(a) + y * std::sin(a), 1e-6);
    EXPECT_NEAR(u, std::cos(a), 1e-7);
    EXPECT_NEAR(v, std::sin(a), 1e-7);
  }
}

TEST(Psiphi, InsideTheSectionNoVelocity)
{
  ScratchDir dir;
  ASSERT_EQ(solve_section(dir, points_text(naca0012())), AF_OK);
  alset(4 * kPi / 180);
  for (const auto &[x, y] : Points{{0.3, 0.0}, {0.8, 0.01}}) {
    double phi, u, v;
    const double psi = psi_at(x, y, phi, u, v, angle_from_node1(x, y));
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(psi, 0.0);
    EXPECT_EQ(phi, 0.0);
  }
}

TEST(Psiphi, VelocityMatchesTheDerivativesOfPsiAndPhi)
{
  ScratchDir dir;
  ASSERT_EQ(solve_section(dir, points_text(naca0012())), AF_OK);
  alset(4 * kPi / 180);
  const double h = 1e-3 * panr.CHORDP(1);
  for (int k = 0; k < 20; ++k) {
    const double t = 2 * kPi * (k + 0.37) / 20, r = 0.6 + 0.05 * k;
    const double x = 0.5 + r * std::cos(t), y = 0.4 * r * std::sin(t);
    double phi, u, v, pxp, pxm, pyp, pym, dummy;
    psi_at(x, y, phi, u, v, angle_from_node1(x, y));
    const double sxp = psi_at(x + h, y, pxp, dummy, dummy, angle_from_node1(x + h, y));
    const double sxm = psi_at(x - h, y, pxm, dummy, dummy, angle_from_node1(x - h, y));
    const double syp = psi_at(x, y + h, pyp, dummy, dummy, angle_from_node1(x, y + h));
    const double sym = psi_at(x, y - h, pym, dummy, dummy, angle_from_node1(x, y - h));
    // Single-precision kernels leave about 3e-6 of noise in psi and phi,
    // which the differences over 2h turn into a few 1e-3 of the speed.
    const double q = std::hypot(u, v), tol = 5e-3 * q;
    EXPECT_NEAR((pxp - pxm) / (2 * h), u, tol) << k;
    EXPECT_NEAR((pyp - pym) / (2 * h), v, tol) << k;
    EXPECT_NEAR((syp - sym) / (2 * h), u, tol) << k;
    EXPECT_NEAR(-(sxp - sxm) / (2 * h), v, tol) << k;
  }
}

// Round a closed loop the stream function comes back to its value plus the
// flux of the trailing-edge source panel (none at a cusped edge), and the
// potential gains the circulation (the trapezoidal sum over the nodes' arc
// positions, within 5e-4 of the panels' own circulation).  A turn adds 2 pi
// to the single-precision angles, which costs a few 1e-5 in psi.
TEST(Psiphi, LoopRoundTheSectionGainsTheCirculation)
{
  ScratchDir dir;
  for (const Points &p : {naca0012(), joukowski()}) {
    ASSERT_EQ(solve_section(dir, points_text(p)), AF_OK);
    alset(4 * kPi / 180);
    const int steps = 400;
    double ang = angle_from_node1(1.5, 0.0), phi0 = 0, phi = 0, u, v;
    const double psi0 = psi_at(1.5, 0.0, phi0, u, v, ang);
    double psi = psi0;
    for (int k = 1; k <= steps; ++k) {
      const double t = 2 * kPi * k / steps;
      const double x = 0.5 + std::cos(t), y = 0.6 * std::sin(t);
      ang = atanc(x - panr.XP(1, 1), y - panr.YP(1, 1), ang);
      psi = psi_at(x, y, phi, u, v, ang);
    }
    const double flux = pani.LSHARP(1) ? 0.0 : panr.TEGAP(1) * panr.TESRC(1);
    EXPECT_NEAR(std::fabs(psi - psi0), std::fabs(flux), 5e-5);
    EXPECT_NEAR(std::fabs(phi - phi0), std::fabs(panr.CIRCTOT), 5e-4 * std::fabs(panr.CIRCTOT));
    EXPECT_GT(std::fabs(panr.CIRCTOT), 0.1);
  }
}
