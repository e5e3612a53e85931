// The boundary-layer rows of the Newton system near the stagnation point and
// at the start of the wake of a converged viscous state (the grid
// generator's NACA 0012, tripped, and with free transition): the blocks and global-variable columns
// that the boundary-layer set-up writes for the first stations behind the
// stagnation node (the similarity station among them), for the intervals
// that hold the forced or free transition (the free one with its
// neighbours) and for the first two wake intervals,
// against central differences of the interval equations, evaluated for the
// boundary-layer variables of the state and the edge fields that the
// inviscid set-up computes from the grid and the cell densities.  The
// similarity exponent of the first station is the one the step derived from
// the state's edge velocity: the Newton system holds it fixed.

#include "af_io.h"
#include "af_param.h"
#include "af_solve.h"
#include "af_test_util.h"
#include "kadu.h"
#include "kadu_bl.h"
#include "kadu_blocks.h"
#include "kadu_geom.h"
#include "kadu_kadi_naca.h"
#include "kadu_march.h"
#include "kadu_march_internal.h"
#include "kadu_newton.h"
#include "kadu_run.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

#ifdef KADI_EXE

// The set-up steps of a Newton iteration up to the inviscid set-up, with
// the set-up weight of the base state: they recompute the edge fields and
// their sensitivity tables from the grid and the cell densities.
int jac_inviscid_setup(double wsetup)
{
  const KaduSteps &st = kadu_steps();
  int s = AF_OK;
  if ((s = st.mfcalc()) || (s = st.ncalc()) || (s = st.blnorm()) || (s = st.geosen()) || (s = st.setht()))
    return s;
  WSETUP = 0.0;
  if ((s = st.setup0()))
    return s;
  WSETUP = wsetup;
  return st.setup();
}

// The six interval residuals (upper side first) of element 1 for the
// interval ending at surface station i, from the state's boundary-layer
// variables and the edge velocity UE = UEINV + UEGRAD*(WTH*TH + WDS*DS)
// that the edge fields imply; the similarity form at the first station
// behind the stagnation node, with the state's exponent UEXPO.
std::array<double, 6> jac_residuals(int i)
{
  const int ile = c14.ILE(1), ite = c14.ITE(1);
  const bool wake = i > ite;
  double v[2][2][BL_NVAR], vj[2][2][BL_VJN], pj[2][2][BL_PJN], xite[2];
  double vn1[6 * 20] = {}, vn2[6 * 20] = {}, vnp[6 * 9] = {}, vnres[6] = {};
  double par[BL_NPAR] = {};
  for (int s = 1; s <= 2; ++s) {
    const double pv[BL_NPAR] = {
        stats.RSTATE(23), stats.RSTATE(7), REYN, GAMMA, HSUTH, ACRIT(), 0.0, c11.XIFORC(s), QINF};
    std::copy(pv, pv + BL_NPAR, par);
    // A node at or behind the transition node is turbulent; the interval
    // ending at the transition node holds the transition point.
    const bool simi = i == ile + 1, tran = !wake && i == ITRANS(s), turb = wake || i > ITRANS(s);
    xite[s - 1] = c11.XI(ite, s);
    for (int sg = 0; sg < 2; ++sg) {
      const int n = simi ? i : i - 1 + sg;
      const bool turb_n = wake || n >= ITRANS(s);
      // Wake stations carry half the base gap in their displacement
      // thickness; the trailing edge as the first station of the wake
      // gets it added.
      const double dw = wake ? 0.5 * GAP(n, 1) : 0.0;
      const double ds = DSTAR(n, s) + (wake && n == ite ? dw : 0.0);
      const double t = WTH * THETA(n, s) + WDS * DSTAR(n, s);
      const double x0[BL_NVAR] = {
          CTAU(n, s),       THETA(n, s),  ds,           c11.UEINV(n, s) + c11.UEGRAD(n, s) * t,
          c11.UEGRAD(n, s), c11.XI(n, s), c11.H0(n, s), c11.RHO0F(n, s),
          CTAU(n, s),       AMPF(n, 0, s)};
      double *x = v[s - 1][sg], *j = vj[s - 1][sg], *q = pj[s - 1][sg];
      std::copy(x0, x0 + BL_NVAR, x);
      std::fill(j, j + BL_VJN, 0.0);
      std::fill(q, q + BL_PJN, 0.0);
      blkin(dw, par, x, j, q);
      if (!turb)
        setex(x, j, q);
      blvar(wake ? 3 : (turb_n ? 2 : 1), dw, 0.0, par, x, j, q);
    }
    // The transition point of the interval that holds it, found from the
    // amplification exponents as the march finds it (a forced transition
    // ahead of the free one is taken there): its dependence on the
    // variables of both stations is part of the difference.
    double xit = c11.XIFORC(s);
    if (tran) {
      int ityp = 0;
      double xv1[BL_NVAR], xv2[BL_NVAR], xp[BL_NPAR], n2t = 0.0;
      trchek(v[s - 1][0], v[s - 1][1], vj[s - 1][0], vj[s - 1][1], pj[s - 1][0], pj[s - 1][1], par,
             KTRTYP() == 1 ? V_AE : V_AF, KTRTYP() == 1 ? R_EX : R_FX, ityp, xit, xv1, xv2, xp, n2t);
      EXPECT_NE(ityp, 0) << "no transition found in the interval ending at station " << i;
    }
    double vs1[30], vs2[30], vsp[27], vsxit[3], vsres[3];
    blsys(simi, tran, turb, wake, KTRTYP(), c11.UEXPO(s), xit, par, v[s - 1][0], v[s - 1][1], vj[s - 1][0],
          vj[s - 1][1], pj[s - 1][0], pj[s - 1][1], vs1, vs2, vsp, vsxit, vsres);
    for (int e = 1; e <= 3; ++e) {
      const int r = 3 * (s - 1) + e, c0 = 10 * (s - 1);
      for (int jv = 1; jv <= BL_NVAR; ++jv) {
        vn1[(r - 1) + 6 * (c0 + jv - 1)] = vs1[(e - 1) + 3 * (jv - 1)];
        vn2[(r - 1) + 6 * (c0 + jv - 1)] = vs2[(e - 1) + 3 * (jv - 1)];
      }
      vnres[r - 1] = vsres[e - 1];
    }
  }
  if (wake) {
    // Station vectors and tables of the two halves one after the other.
    double a1[2 * BL_NVAR], a2[2 * BL_NVAR], j1[2 * BL_VJN], j2[2 * BL_VJN], q1[2 * BL_PJN], q2[2 * BL_PJN];
    for (int s = 0; s < 2; ++s) {
      std::copy(v[s][0], v[s][0] + BL_NVAR, a1 + s * BL_NVAR);
      std::copy(v[s][1], v[s][1] + BL_NVAR, a2 + s * BL_NVAR);
      std::copy(vj[s][0], vj[s][0] + BL_VJN, j1 + s * BL_VJN);
      std::copy(vj[s][1], vj[s][1] + BL_VJN, j2 + s * BL_VJN);
      std::copy(pj[s][0], pj[s][0] + BL_PJN, q1 + s * BL_PJN);
      std::copy(pj[s][1], pj[s][1] + BL_PJN, q2 + s * BL_PJN);
    }
    blcent1(2.0, 1, 2, xite, par, a1, a2, j1, j2, q1, q2, 0.0, 0.0, vn1, vn2, vnp, vnres);
  }
  std::array<double, 6> r;
  for (int n = 0; n < 6; ++n)
    r[n] = -vnres[n];
  return r;
}

// One coupling entry of the Newton matrix and its central difference.
struct JacEntry {
  std::string what;
  int station, row; // row 1..6: equation of the upper side, then the lower
  double analytic, difference;
};

// The converged case at 2 degrees, Mach 0.15, Reynolds number 6e6 (envelope
// method, Ncrit 9), tripped at 5 % of the chord on both sides or with free
// transition, continued from the shared inviscid state in a folder of its
// own.
std::filesystem::path jac_viscous_case(bool tripped, bool rotation = false)
{
  const std::filesystem::path dir =
      kadi_naca::copy_case(rotation ? "jacobian-rotation" : (tripped ? "jacobian-tripped" : "jacobian-free"));
  if (::testing::Test::HasFatalFailure())
    return dir;
  kadi_naca::InDir in(dir);
  MsParams p;
  bool error = false;
  EXPECT_EQ(msread(2, "kadu.naca", error, NGLX, 1, p), AF_OK);
  EXPECT_FALSE(error);
  p.ALFAin = 2.0 * std::acos(-1.0) / 180.0;
  p.MACHin = 0.15;
  p.REYNin = 6.0e6;
  p.KTRTYP = 1;
  p.XTR[0] = p.XTR[1] = tripped ? 0.05 : 1.0;
  if (rotation) {
    // A nose-up rotation about the quarter chord, 1 rad per unit.
    // Its amplitude is a variable held by its own constraint.
    p.NMODN = 0;
    p.NPOSN = 1;
    p.IGVAR[p.NVAR++] = 30;
    p.IGCON[p.NCON++] = 30;
    write_file("moves.naca", "1 1.0 0.25 0.0 1\n");
  }
  EXPECT_EQ(mswrit(2, "kadu.naca", 1, p), AF_OK);
  const RunResult r = run_kadu({"naca", "100"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" Converged on tolerance"), std::string::npos) << r.out;
  return dir;
}

// The check of one converged case; with free transition the intervals on
// either side of each transition interval are checked too.
void jac_check(bool tripped)
{
  const std::filesystem::path dir = jac_viscous_case(tripped);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  kadi_naca::InDir in(dir);
  int unit = 1;
  ASSERT_EQ(input(unit, "kdat.naca"), AF_OK);
  const char *argv[] = {"kadu", "naca", "1", nullptr};
  af_set_args(3, argv);
  epsset(com_eps.EPS);
  Terminal term;
  ASSERT_EQ(kadu_steps().init(), AF_OK);
  ASSERT_EQ(jac_inviscid_setup(0.0), AF_OK);
  const double wsetup = c21.C21B;
  ASSERT_EQ(jac_inviscid_setup(wsetup), AF_OK);
  c10.LVISC = 1;
  ASSERT_EQ(kadu_steps().setbl(), AF_OK);
  const int ile = c14.ILE(1), k_alfa = c05.KALFA, k_sble = c05.KSBLE(1);
  ASSERT_GT(k_alfa, 0);
  ASSERT_GT(k_sble, 0);
  ASSERT_GT(std::min(ITRANS(1), ITRANS(2)), ile + 3);
  ASSERT_LT(std::max(ITRANS(1), ITRANS(2)), c14.ITE(1));
  // The set-up steps below clear the blocks: the ones under test are kept.
  static std::remove_reference_t<decltype(vis)> vis0;
  static std::remove_reference_t<decltype(rhs)> rhs0;
  vis0 = vis;
  rhs0 = rhs;
  const int jw[2][2] = {{c14.JW1(1), c14.JW1(1) + 1}, {c14.JW2(1) - 1, c14.JW2(1)}};
  const int wall[2] = {c14.JW1(1), c14.JW2(1)};
  const std::vector<double> x(&statr.X(1, 1), &statr.X(1, 1) + sizeof(statr.X) / sizeof(double));
  const std::vector<double> y(&statr.Y(1, 1), &statr.Y(1, 1) + sizeof(statr.Y) / sizeof(double));
  // The edge fields and the boundary-layer coordinate of the base state.
  static C11 c11_0;
  c11_0 = c11;
  const double alfa = ALFA;
  auto restore = [&] {
    std::copy(x.begin(), x.end(), &statr.X(1, 1));
    std::copy(y.begin(), y.end(), &statr.Y(1, 1));
    c11 = c11_0;
    ALFA = alfa;
  };
  // Central difference of the six residuals along a change made by
  // move(h), with the edge fields recomputed when the grid moves.
  auto difference = [&](int i, double h, bool grid, const std::function<void(double)> &move) {
    std::array<double, 6> r[2];
    for (int k = 0; k < 2; ++k) {
      move(k == 0 ? h : -h);
      if (grid) {
        EXPECT_EQ(jac_inviscid_setup(wsetup), AF_OK);
      }
      r[k] = jac_residuals(i);
      restore();
    }
    std::array<double, 6> d;
    for (int n = 0; n < 6; ++n)
      d[n] = (r[0][n] - r[1][n]) / (2.0 * h);
    return d;
  };
  std::vector<JacEntry> entries;
  auto add = [&](const std::string &what, int i, const std::function<double(int, int)> &analytic,
                 const std::array<double, 6> &d) {
    for (int s = 1; s <= 2; ++s)
      for (int e = 1; e <= 3; ++e)
        entries.push_back({what, i, 3 * (s - 1) + e, analytic(s, e), d[3 * (s - 1) + e - 1]});
  };
  auto row = [&](int s, int e) { return 2 * JJ() + 3 * s - 4 + e; };
  // The similarity station and the first interval behind it, the
  // transition interval of each side, the first two intervals of the wake.
  // The edge-velocity coupling (node displacements and densities) is
  // checked at the similarity station.
  const int ite = c14.ITE(1);
  std::vector<int> stations = {ile + 1, ile + 2, ITRANS(1), ITRANS(2), ite + 1, ite + 2};
  for (int s = 1; s <= 2; ++s) {
    ASSERT_EQ(c03.ITRTYP(s), tripped ? 1 : 2) << "side " << s;
    if (!tripped)
      for (int i : {ITRANS(s) - 1, ITRANS(s) + 1})
        stations.push_back(i);
  }
  // The global-variable columns, at every station from one pair of
  // differences each.
  auto columns = [&](const std::string &what, int col, const std::function<void(double)> &move) {
    const double h = 1e-7;
    std::vector<std::array<double, 6>> r[2];
    for (int k = 0; k < 2; ++k) {
      move(k == 0 ? h : -h);
      EXPECT_EQ(jac_inviscid_setup(wsetup), AF_OK);
      for (int i : stations)
        r[k].push_back(jac_residuals(i));
      restore();
    }
    for (std::size_t n = 0; n < stations.size(); ++n) {
      std::array<double, 6> d;
      for (int q = 0; q < 6; ++q)
        d[q] = (r[0][n][q] - r[1][n][q]) / (2.0 * h);
      const int i = stations[n];
      add(
          what, i, [&](int s, int e) { return rhs0.RHS(row(s, e), col, i); }, d);
    }
  };
  // Angle of attack: the grid turns with it.
  const std::vector<double> dxrot(&c01.DXROT(1, 1), &c01.DXROT(1, 1) + x.size());
  const std::vector<double> dyrot(&c01.DYROT(1, 1), &c01.DYROT(1, 1) + y.size());
  columns("KALFA", k_alfa, [&](double hh) {
    ALFA = alfa + hh;
    for (std::size_t n = 0; n < x.size(); ++n) {
      (&statr.X(1, 1))[n] += hh * dxrot[n];
      (&statr.Y(1, 1))[n] += hh * dyrot[n];
    }
  });
  // Stagnation point: the nodes near it slide with it, and XI is measured
  // from it.
  const std::vector<double> dxe(&c01.DXE(1, 1, 1), &c01.DXE(1, 1, 1) + x.size());
  const std::vector<double> dye(&c01.DYE(1, 1, 1), &c01.DYE(1, 1, 1) + y.size());
  std::vector<double> slide[3];
  for (int s = 1; s <= 2; ++s)
    for (int n = 0; n <= II(); ++n)
      slide[s].push_back(n < ile ? 0.0 : std::hypot(c01.DXE(n, wall[s - 1], 1), c01.DYE(n, wall[s - 1], 1)));
  columns("KSBLE", k_sble, [&](double hh) {
    for (int s = 1; s <= 2; ++s) {
      const double sign = s == 1 ? 1.0 : -1.0;
      for (int n = ile; n <= II(); ++n)
        c11.XI(n, s) += hh * sign * (slide[s][ile] - slide[s][n]);
      // The forced transition keeps its chord position.
      c11.XIFORC(s) += hh * sign * slide[s][ile];
    }
    for (std::size_t n = 0; n < x.size(); ++n) {
      (&statr.X(1, 1))[n] += hh * dxe[n];
      (&statr.Y(1, 1))[n] += hh * dye[n];
    }
  });
  for (int i : stations) {
    const bool edge = i == ile + 1;
    // The residual column holds the negated residuals of the state.
    const std::array<double, 6> r0 = jac_residuals(i);
    for (int s = 1; s <= 2; ++s)
      for (int e = 1; e <= 3; ++e)
        EXPECT_NEAR(rhs0.RHS(row(s, e), 1, i), -r0[3 * (s - 1) + e - 1], 1e-12) << "station " << i;
    for (int js = 1; js <= 2; ++js) {
      for (int sg = 1; sg <= 2; ++sg) {
        const int n = i - 2 + sg;
        double *field[3] = {&CTAU(n, js), &THETA(n, js), &DSTAR(n, js)};
        for (int u = 1; u <= 3; ++u) {
          const double keep = *field[u - 1], h = 1e-6 * std::fabs(keep) + 1e-14;
          add(
              "VBL side " + std::to_string(js) + " variable " + std::to_string(u) + " station " +
                  std::to_string(n),
              i, [&](int s, int e) { return vis0.VBL(e, s, u, js, i, sg); },
              difference(i, h, false, [&](double hh) { *field[u - 1] = keep + hh; }));
          *field[u - 1] = keep;
        }
      }
      for (int t = 1; t <= 2 && edge; ++t)
        for (int d = 1; d <= 4; ++d) {
          const int m = i - 3 + d, j = jw[js - 1][t - 1];
          add(
              "VDN side " + std::to_string(js) + " node " + std::to_string(m) + " streamline " +
                  std::to_string(j),
              i, [&](int s, int e) { return vis0.VDN(e, s, t, js, i, d); },
              difference(i, 1e-7, true, [&](double hh) {
                statr.X(m, j) += hh * c01.NX(m, j);
                statr.Y(m, j) += hh * c01.NY(m, j);
              }));
        }
      for (int c = 1; c <= 3 && edge; ++c) {
        const int m = i - 3 + c, tube = jw[js - 1][0];
        const double keep = RHOC(m, tube);
        add(
            "VDR side " + std::to_string(js) + " cell " + std::to_string(m), i,
            [&](int s, int e) { return vis0.VDR(e, s, js, i, c); },
            difference(i, 1e-7, true, [&](double hh) { RHOC(m, tube) = keep + hh; }));
        RHOC(m, tube) = keep;
      }
    }
  }
  ASSERT_EQ(jac_inviscid_setup(wsetup), AF_OK);
  // Each entry against its difference, relative to the largest entry of
  // its equation at its station.
  for (const JacEntry &a : entries) {
    double scale = 0.0;
    for (const JacEntry &b : entries)
      if (b.station == a.station && b.row == a.row)
        scale = std::max(scale, std::fabs(b.analytic));
    EXPECT_NEAR(a.analytic, a.difference, 1e-4 * std::fabs(a.analytic) + 1e-6 * scale)
        << "station " << a.station << " equation " << a.row << " " << a.what;
  }
}

// The full set-up of a Newton iteration with the position-mode fields: the
// residuals of every row of the stations from..to (the node rows from the
// set-up, the boundary-layer rows from the interval equations with the
// quantities the Newton system holds fixed) and the global-variable column
// col.
void jac_full_setup(double wsetup, int from, int to, int col, std::vector<double> &res,
                    std::vector<double> *jac)
{
  const KaduSteps &st = kadu_steps();
  EXPECT_FALSE(st.mfcalc() || st.ncalc() || st.blnorm() || st.geosen() || st.pnset() || st.sglin() ||
               st.setht());
  WSETUP = 0.0;
  EXPECT_EQ(st.setup0(), AF_OK);
  WSETUP = wsetup;
  EXPECT_EQ(st.setup(), AF_OK);
  const int nrow = 2 * JJ() + 5, n = to - from + 1;
  std::vector<std::array<double, 6>> bl;
  for (int i = from; i <= to; ++i)
    bl.push_back(jac_residuals(i));
  EXPECT_EQ(st.setbl(), AF_OK);
  std::vector<double> bl_col;
  for (int i = from; i <= to; ++i)
    for (int r = 2 * JJ(); r <= nrow; ++r)
      bl_col.push_back(rhs.RHS(r, col, i));
  EXPECT_EQ(st.setbc(), AF_OK);
  res.clear();
  if (jac != nullptr)
    jac->clear();
  for (int m = 0; m < n; ++m)
    for (int r = 1; r <= nrow; ++r) {
      const bool b = r >= 2 * JJ();
      res.push_back(b ? -bl[m][r - 2 * JJ()] : rhs.RHS(r, 1, from + m));
      if (jac != nullptr)
        jac->push_back(b ? bl_col[6 * m + r - 2 * JJ()] : rhs.RHS(r, col, from + m));
    }
}

// The column of a rigid rotation of the element (a position mode): every
// row of the stations from eight ahead of the trailing edge to two behind
// it (wall and wake nodes, boundary layer) against the central difference
// of the residuals of the full set-up, the contour rotated as a step of the
// program rotates it, the grid nodes and the wake line moved along the
// mode and the boundary-layer coordinate recomputed from the new line
// fractions.
void jac_position_check()
{
  const std::filesystem::path dir = jac_viscous_case(true, true);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  kadi_naca::InDir in(dir);
  int unit = 1;
  ASSERT_EQ(input(unit, "kdat.naca"), AF_OK);
  const char *argv[] = {"kadu", "naca", "1", nullptr};
  af_set_args(3, argv);
  epsset(com_eps.EPS);
  Terminal term;
  ASSERT_EQ(kadu_steps().init(), AF_OK);
  ASSERT_EQ(NPOS(), 1);
  ASSERT_EQ(jac_inviscid_setup(0.0), AF_OK);
  const double wsetup = c21.C21B;
  c10.LVISC = 1;
  const int ite = c14.ITE(1), from = ite - 8, to = ite + 2, nrow = 2 * JJ() + 5;
  const int jw1 = c14.JW1(1), jw2 = c14.JW2(1), s1 = c14.IS1(1), s2 = c14.IS2(1);
  static std::remove_reference_t<decltype(statr)> statr0;
  static std::remove_reference_t<decltype(stats)> stats0;
  static C11 c11_0;
  static std::remove_reference_t<decltype(c04)> c04_0;
  static std::remove_reference_t<decltype(c09)> c09_0;
  auto save = [&] {
    statr0 = statr;
    stats0 = stats;
    c11_0 = c11;
    c04_0 = c04;
    c09_0 = c09;
  };
  auto restore = [&] {
    statr = statr0;
    stats = stats0;
    c11 = c11_0;
    c04 = c04_0;
    c09 = c09_0;
  };
  save();
  std::vector<double> res0, jac;
  jac_full_setup(wsetup, from, to, c05.KPOS(1), res0, &jac);
  restore();
  // The wake line follows the wall streamlines in proportion to the
  // displacement thicknesses.
  auto move_wake = [&](const std::function<double(int, int)> &dx, const std::function<double(int, int)> &dy) {
    for (int i = ite + 1; i <= II(); ++i) {
      const double sum = DSTAR(i, s1) + DSTAR(i, s2);
      const double f1 = sum != 0.0 ? DSTAR(i, s1) / sum : 0.5, f2 = sum != 0.0 ? DSTAR(i, s2) / sum : 0.5;
      statr.XW(i - ite + 1, 1) += f1 * dx(i, jw2) + f2 * dx(i, jw1);
      statr.YW(i - ite + 1, 1) += f1 * dy(i, jw2) + f2 * dy(i, jw1);
    }
  };
  const int p = c03.IGPOS(1);
  auto move = [&](double h) {
    c09.RLX = 1.0;
    c04.DPOS(p) = h;
    EXPECT_EQ(newpos(), AF_OK);
    move_wake([&](int i, int j) { return h * c01.DXPOS(i, j, p); },
              [&](int i, int j) { return h * c01.DYPOS(i, j, p); });
    for (int j = 1; j <= JJ(); ++j)
      for (int i = 1; i <= II(); ++i) {
        statr.X(i, j) += h * c01.DXPOS(i, j, p);
        statr.Y(i, j) += h * c01.DYPOS(i, j, p);
      }
    // The boundary-layer coordinate follows the new line fractions.
    EXPECT_EQ(spwake(1), AF_OK);
    EXPECT_EQ(xicalc(), AF_OK);
  };
  const double h = 1e-7;
  std::vector<double> r[2];
  for (int k = 0; k < 2; ++k) {
    move(k == 0 ? h : -h);
    jac_full_setup(wsetup, from, to, 1, r[k], nullptr);
    restore();
  }
  double scale = 0.0;
  for (double a : jac)
    scale = std::max(scale, std::fabs(a));
  ASSERT_GT(scale, 0.0);
  // The residual column holds the negated residuals.  Each entry against
  // its difference, relative to itself and to the column's largest entry.
  for (std::size_t n = 0; n < r[0].size(); ++n) {
    const double d = -(r[0][n] - r[1][n]) / (2.0 * h), a = jac[n];
    EXPECT_NEAR(a, d, 1e-4 * std::fabs(a) + 1e-5 * scale)
        << "station " << from + int(n) / nrow << " row " << 1 + int(n) % nrow;
  }
}

TEST(KaduJacobianNaca, RotationColumnAtTheTrailingEdge)
{
  jac_position_check();
}

TEST(KaduJacobianNaca, BoundaryLayerRowsBehindTheStagnationPointAndTheTrailingEdge)
{
  jac_check(true);
}

// The transition point moves with the amplification exponents and the
// shape factor of the stations of its interval: those columns of the
// transition interval's rows and of its neighbours.
TEST(KaduJacobianNaca, FreeTransitionIntervalRows)
{
  jac_check(false);
}

#endif

} // namespace
