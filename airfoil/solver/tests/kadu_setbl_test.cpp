// The boundary-layer step of a Newton iteration on the flat-plate element:
// first-call initialisation, the transition report, the residual column,
// the Reynolds-number and mass-flow columns of the boundary-layer rows, and
// every coupling entry against central differences of the station
// residuals.

#include "af_test_util.h"
#include "kadu.h"
#include "kadu_bl_stations.h"
#include "kadu_march.h"
#include "kadu_march_internal.h"
#include "kadu_newton.h"
#include "kadu_osmap.h"
#include "kadu_plate_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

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

// Deterministic numbers in [-1, 1].
double noise(unsigned &seed)
{
  seed = seed * 1664525u + 1013904223u;
  return (seed >> 8) * (2.0 / 16777216.0) - 1.0;
}

// The six residuals (upper side first) of the plate element's interval
// ending at station i, for the boundary-layer thicknesses and shear of the
// state and the edge state that the inviscid fields imply:
// UE = UEINV + UEGRAD*(WTH*TH + WDS*DS), UN = UEGRAD, EN = RHO0F, HT = H0,
// XI and XIFORC as in c11.  Built from the station tables and interval
// equations alone, the way the march builds them, for a station inside a
// laminar run, a turbulent run or the wake behind its first station.
std::array<double, 6> element_residuals(int i)
{
  const int ite = c14.ITE(1);
  double par[2][BL_NPAR], v[2][2][BL_NVAR], vj[2][2][BL_VJN], pj[2][2][BL_PJN];
  double vn1[6 * 20] = {}, vn2[6 * 20] = {}, vnp[6 * 9] = {}, vnres[6] = {}, xite[2];
  double vs1[30], vs2[30], vsp[27], vsxit[3], vsres[3];
  const bool wake = i > ite;
  for (int s = 1; s <= 2; ++s) {
    double *pr = par[s - 1];
    const double pv[BL_NPAR] = {
        stats.RSTATE(23), stats.RSTATE(7), REYN, GAMMA, HSUTH, ACRIT(), 0.0, c11.XIFORC(s), QINF};
    std::copy(pv, pv + BL_NPAR, pr);
    const bool turb = wake || i > ITRANS(s);
    const int ivtyp = wake ? 3 : (turb ? 2 : 1);
    xite[s - 1] = c11.XI(ite, s);
    for (int sg = 0; sg < 2; ++sg) {
      const int n = i - 1 + sg;
      double *x = v[s - 1][sg], *j = vj[s - 1][sg], *q = pj[s - 1][sg];
      const double t = WTH * THETA(n, s) + WDS * DSTAR(n, s);
      const double x0[BL_NVAR] = {
          CTAU(n, s),       THETA(n, s),  DSTAR(n, s),  c11.UEINV(n, s) + c11.UEGRAD(n, s) * t,
          c11.UEGRAD(n, s), c11.XI(n, s), c11.H0(n, s), c11.RHO0F(n, s),
          CTAU(n, s),       AMPF(n, 0, s)};
      std::copy(x0, x0 + BL_NVAR, x);
      std::fill(j, j + BL_VJN, 0.0);
      std::fill(q, q + BL_PJN, 0.0);
      const double dw = wake ? 0.5 * GAP(n, 1) : 0.0;
      blkin(dw, pr, x, j, q);
      if (ivtyp == 1)
        setex(x, j, q);
      blvar(ivtyp, dw, 0.0, pr, x, j, q);
    }
    blsys(false, false, turb, wake, KTRTYP(), c11.UEXPO(s), XIT(s), pr, v[s - 1][0], v[s - 1][1],
          vj[s - 1][0], vj[s - 1][1], pj[s - 1][0], pj[s - 1][1], vs1, vs2, vsp, vsxit, vsres);
    for (int e = 1; e <= 3; ++e) {
      const int r = 3 * (s - 1) + e, c0 = 10 * (s - 1);
      for (int jv = 1; jv <= BL_NVAR; ++jv) {
        vn1[(r - 1) + 6 * (c0 + jv - 1)] = blk(vs1, e, jv);
        vn2[(r - 1) + 6 * (c0 + jv - 1)] = blk(vs2, e, jv);
      }
      for (int pp = 1; pp <= BL_NPAR; ++pp)
        vnp[(r - 1) + 6 * (pp - 1)] = blk(vsp, e, pp);
      vnres[r - 1] = vsres[e - 1];
    }
  }
  if (wake) {
    // Station vectors and tables of the two sides one after the other.
    double a1[2 * BL_NVAR], a2[2 * BL_NVAR], j1[2 * BL_VJN], j2[2 * BL_VJN], q1[2 * BL_PJN], q2[2 * BL_PJN];
    for (int s = 0; s < 2; ++s) {
      std::copy(v[s][0], v[s][0] + BL_NVAR, a1 + s * BL_NVAR);
      std::copy(v[s][1], v[s][1] + BL_NVAR, a2 + s * BL_NVAR);
      std::copy(vj[s][0], vj[s][0] + BL_VJN, j1 + s * BL_VJN);
      std::copy(vj[s][1], vj[s][1] + BL_VJN, j2 + s * BL_VJN);
      std::copy(pj[s][0], pj[s][0] + BL_PJN, q1 + s * BL_PJN);
      std::copy(pj[s][1], pj[s][1] + BL_PJN, q2 + s * BL_PJN);
    }
    blcent1(2.0, 1, 2, xite, par[0], a1, a2, j1, j2, q1, q2, 0.0, 0.0, vn1, vn2, vnp, vnres);
  }
  std::array<double, 6> r;
  for (int n = 0; n < 6; ++n)
    r[n] = -vnres[n];
  return r;
}

// Movement of node n of the wall streamline of side s per unit
// stagnation-point movement of the plate element, signed along the side.
double wall_move(int n, int s)
{
  const int j = s == 1 ? c14.JW1(1) : c14.JW2(1);
  return (s == 1 ? 1.0 : -1.0) * std::hypot(c01.DXE(n, j, 1), c01.DYE(n, j, 1));
}

// The fields a coupling entry differentiates through.
struct Fields {
  SideR ueinv, rho0f, uegrad, h0, xi, theta, dstar, ctau;
  double xiforc[2];
  void save()
  {
    ueinv = c11.UEINV, rho0f = c11.RHO0F, uegrad = c11.UEGRAD, h0 = c11.H0, xi = c11.XI;
    std::copy(&THETA(1, 1), &THETA(1, 1) + SideR::size(), theta.v);
    std::copy(&DSTAR(1, 1), &DSTAR(1, 1) + SideR::size(), dstar.v);
    std::copy(&CTAU(1, 1), &CTAU(1, 1) + SideR::size(), ctau.v);
    xiforc[0] = c11.XIFORC(1), xiforc[1] = c11.XIFORC(2);
  }
  void restore() const
  {
    c11.UEINV = ueinv, c11.RHO0F = rho0f, c11.UEGRAD = uegrad, c11.H0 = h0, c11.XI = xi;
    std::copy(theta.v, theta.v + SideR::size(), &THETA(1, 1));
    std::copy(dstar.v, dstar.v + SideR::size(), &DSTAR(1, 1));
    std::copy(ctau.v, ctau.v + SideR::size(), &CTAU(1, 1));
    c11.XIFORC(1) = xiforc[0], c11.XIFORC(2) = xiforc[1];
  }
};

// Moves the inviscid edge fields of node n of side s as quantity q of the
// sensitivity tables moving by h would.
void move_edge(int n, int s, int q, double h)
{
  c11.UEINV(n, s) += h * ues.UEINV_D(n, s, q);
  c11.RHO0F(n, s) += h * ues.RHO0F_D(n, s, q);
  c11.UEGRAD(n, s) += h * ues.UEGRAD_D(n, s, q);
}

TEST(Setbl, CouplingEntriesAgainstDifferencesOfTheResiduals)
{
  // Transition forced early on the lower side: the two wake halves differ,
  // away from the switches of the centreline shear between them.
  Plate p;
  fill_plate_element(p, 1.0);
  c08.XTR(2) = 0.2;
  {
    Terminal term;
    ASSERT_EQ(setbl(), AF_OK);
  }
  // An edge velocity with a thickness correction, sensitivity tables,
  // stagnation-point node motions and two position modes, all different at
  // every node, side and quantity.
  unsigned seed = 12345u;
  WTH = 0.4;
  WDS = 0.6;
  NPOS() = 2;
  c03.IGPOS(1) = 2;
  c03.IGPOS(2) = 1;
  for (int s = 1; s <= 2; ++s)
    for (int i = 1; i <= II(); ++i) {
      c11.UEGRAD(i, s) = 0.5 * UEDGE(i, s) * (1.0 + 0.2 * noise(seed));
      for (int q = 1; q <= 19; ++q) {
        ues.UEINV_D(i, s, q) = 0.01 * noise(seed);
        ues.RHO0F_D(i, s, q) = 0.1 * noise(seed);
        ues.UEGRAD_D(i, s, q) = noise(seed);
      }
      ues.H0_DELH(i, s) = noise(seed);
      for (int pm = 1; pm <= 2; ++pm) {
        c18.FRAC_POS(i, s, pm) = 0.1 * noise(seed);
        c18.WFRAC_POS(i, 1, pm) = 0.1 * noise(seed);
      }
      for (int j = 1; j <= JJ(); ++j) {
        c01.DXE(i, j, 1) = 0.1 * noise(seed);
        c01.DYE(i, j, 1) = 0.1 * noise(seed);
      }
    }
  c05.KMASS = 2;
  c05.KALFA = 3;
  c05.KDELH = 4;
  c05.KMAS1(1) = 5;
  c05.KSBLE(1) = 6;
  c05.KPOS(1) = 7;
  c05.KPOS(2) = 8;
  // The march converges the state for the new thickness term of UN; the
  // inviscid speed is then set so that it implies the state's UEDGE, and a
  // last step couples the converged state.
  for (int pass = 0; pass < 2; ++pass) {
    std::memset(&rhs, 0, sizeof rhs);
    std::memset(&vis, 0, sizeof vis);
    Terminal term;
    ASSERT_EQ(setbl(), AF_OK);
    for (int s = 1; s <= 2; ++s)
      for (int i = 1; i <= II(); ++i)
        c11.UEINV(i, s) = UEDGE(i, s) - c11.UEGRAD(i, s) * (WTH * THETA(i, s) + WDS * DSTAR(i, s));
  }
  {
    std::memset(&rhs, 0, sizeof rhs);
    std::memset(&vis, 0, sizeof vis);
    Terminal term;
    ASSERT_EQ(setbl(), AF_OK);
    int it = 0, st = 0;
    mrchbl_counts(it, st);
    ASSERT_EQ(it, st) << "the state is not converged\n" << term.output();
  }
  const int ite = c14.ITE(1), itr = std::min(ITRANS(1), ITRANS(2));
  ASSERT_GT(itr, 20);
  ASSERT_LT(std::max(ITRANS(1), ITRANS(2)), ite - 20);

  Fields base;
  base.save();
  // Central difference of the six residuals at station i along a change of
  // the fields made by move(h).
  auto difference = [&](int i, double h, const std::function<void(double)> &move) {
    move(h);
    std::array<double, 6> rp = element_residuals(i);
    base.restore();
    move(-h);
    std::array<double, 6> rm = element_residuals(i);
    base.restore();
    std::array<double, 6> d;
    for (int n = 0; n < 6; ++n)
      d[n] = (rp[n] - rm[n]) / (2.0 * h);
    return d;
  };
  const double h = 1.0e-6;
  for (int i : {itr / 2, (itr + ite) / 2, ite + 4}) {
    // analytic[n][c]: entry of equation n for check c; what[c] names it.
    std::vector<std::array<double, 6>> analytic, numeric;
    std::vector<std::string> what;
    auto check = [&](const std::string &name, const std::function<double(int, int)> &entry,
                     const std::array<double, 6> &d) {
      std::array<double, 6> a;
      for (int s = 1; s <= 2; ++s)
        for (int e = 1; e <= 3; ++e)
          a[3 * (s - 1) + e - 1] = entry(s, e);
      analytic.push_back(a);
      numeric.push_back(d);
      what.push_back(name);
    };
    for (int js = 1; js <= 2; ++js) {
      for (int t = 1; t <= 2; ++t)
        for (int d = 1; d <= 4; ++d) {
          const int node = i - 3 + d;
          check(
              "VDN js " + std::to_string(js) + " t " + std::to_string(t) + " d " + std::to_string(d),
              [&](int s, int e) { return vis.VDN(e, s, t, js, i, d); }, difference(i, h, [&](double hh) {
                for (int n = i - 1; n <= i; ++n)
                  if (std::abs(node - n) <= 1)
                    move_edge(n, js, 4 + 2 * (node - n + 1) + (t - 1), hh);
              }));
        }
      for (int c = 1; c <= 3; ++c) {
        const int cell = i - 3 + c;
        check(
            "VDR js " + std::to_string(js) + " c " + std::to_string(c),
            [&](int s, int e) { return vis.VDR(e, s, js, i, c); }, difference(i, h, [&](double hh) {
              for (int n = i - 1; n <= i; ++n)
                if (cell - n == -1 || cell - n == 0)
                  move_edge(n, js, cell - n == -1 ? 1 : 2, hh);
            }));
      }
      for (int sg = 1; sg <= 2; ++sg) {
        const int n = i - 2 + sg;
        double *field[3] = {&CTAU(n, js), &THETA(n, js), &DSTAR(n, js)};
        for (int u = 1; u <= 3; ++u) {
          const double hu = 1.0e-6 * std::fabs(*field[u - 1]);
          check(
              "VBL js " + std::to_string(js) + " u " + std::to_string(u) + " sigma " + std::to_string(sg),
              [&](int s, int e) { return vis.VBL(e, s, u, js, i, sg); },
              difference(i, hu, [&](double hh) { *field[u - 1] += hh; }));
        }
      }
    }
    // Global-variable columns: every node and side moves together.
    auto column = [&](const std::string &name, int col, const std::function<void(int, int, double)> &move) {
      check(
          name, [&](int s, int e) { return rhs.RHS(bl_row(s, e), col, i); }, difference(i, h, [&](double hh) {
            for (int s = 1; s <= 2; ++s)
              for (int n = i - 1; n <= i; ++n)
                move(n, s, hh);
          }));
    };
    column("KMASS", c05.KMASS, [](int n, int s, double hh) { move_edge(n, s, 3, hh); });
    column("KALFA", c05.KALFA, [](int n, int s, double hh) { move_edge(n, s, 10, hh); });
    column("KDELH", c05.KDELH, [](int n, int s, double hh) {
      move_edge(n, s, 11, hh);
      c11.H0(n, s) += hh * ues.H0_DELH(n, s);
    });
    column("KMAS1", c05.KMAS1(1), [](int n, int s, double hh) { move_edge(n, s, 12, hh); });
    column("KSBLE", c05.KSBLE(1), [&](int n, int s, double hh) {
      move_edge(n, s, 13, hh);
      // XI is measured from the stagnation point, which moves with the
      // stagnation node; the forced-transition coordinate moves with it.
      c11.XI(n, s) += hh * (wall_move(c14.ILE(1), s) - wall_move(n, s));
      if (n == i)
        c11.XIFORC(s) += hh * wall_move(c14.ILE(1), s);
    });
    for (int m = 1; m <= 2; ++m) {
      const int pm = c03.IGPOS(m);
      column("KPOS " + std::to_string(pm), c05.KPOS(pm), [pm](int n, int s, double hh) {
        move_edge(n, s, 13 + pm, hh);
        c11.XI(n, s) += hh * ues.XI_POS(n, s, pm);
      });
    }
    for (int r = 0; r < 6; ++r) {
      double scale = 0.0;
      for (const auto &a : analytic)
        scale = std::max(scale, std::fabs(a[r]));
      ASSERT_GT(scale, 0.0) << "station " << i << " row " << r + 1;
      for (size_t c = 0; c < analytic.size(); ++c)
        EXPECT_NEAR(analytic[c][r], numeric[c][r], 1.0e-5 * (std::fabs(analytic[c][r]) + scale))
            << "station " << i << " equation " << r + 1 << " " << what[c];
    }
    // The state's UEDGE is the one the inviscid fields imply: the residual
    // column holds the march's residuals.
    for (int s = 1; s <= 2; ++s)
      for (int e = 1; e <= 3; ++e)
        EXPECT_NEAR(rhs.RHS(bl_row(s, e), 1, i), c12.BLRES(3 * (s - 1) + e, 1, i), 1.0e-12)
            << "station " << i;
  }
}

} // namespace
