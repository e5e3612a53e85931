// The relaxed Newton update with its convergence measures and change
// report, and the freestream state.

#include "kadu_update.h"
#include "af_grid.h"
#include "af_io.h"
#include "kadu.h"
#include "kadu_bl.h"
#include "kadu_geom.h"
#include "kadu_newton.h"
#include "kadu_report.h"
#include "kadu_state.h"

#include <algorithm>
#include <cmath>
#include <string>

// ---------------------------------------------------------------------------
// Freestream.
// ---------------------------------------------------------------------------
void ffcalc()
{
  const double gm1 = GAMMA - 1.0, m = MINF;
  const double d = 1.0 + 0.5 * gm1 * m * m;
  RHO0 = 1.0;
  P0 = 1.0 / GAMMA;
  HTINF = 1.0 / gm1;
  RHOINF = std::pow(d, -1.0 / gm1);
  PINF = P0 * std::pow(d, -GAMMA / gm1);
  QINF = std::sqrt(gm1 * HTINF * m * m / d);
  const double h = HTINF - 0.5 * QINF * QINF;
  MUINF = std::pow(h / HTINF, 1.5) * (HSUTH + HTINF) / (HSUTH + h) * std::sqrt(gm1 * HTINF);
  auto &f = c07.FFLIN;
  f(1) = -0.5 * RHOINF / d;
  f(2) = QINF > 0.0 ? 0.5 * gm1 * HTINF / (QINF * d * d) : 0.0;
  f(3) = -0.5 * GAMMA * PINF / d;
  f(4) = PSISPN * (QINF * f(1) + RHOINF * f(2));
  f(5) = (1.5 * MUINF / h - MUINF / (HSUTH + h)) * (-QINF * f(2));
  f(6) = QINF * (0.5 * QINF * f(1) + RHOINF * f(2));
  f(7) = 0.5 * RHOINF * QINF * QINF;
}

namespace
{

// Persistent work of the update (kept between calls, no allocation).
struct UpdateWork {
  NodeR DX, DY, QNEW;
  SideR DUEDG, DENTR, DHTOT;
  char SVAR = ' ', VVAR = ' ';
  int iamax = 0, jamax = 0, irmax = 0, jrmax = 0, iqmax = 0, jqmax = 0, ivmax = 0, svmax = 0;
  double dcdv = 0.0, dminf = 0.0;
  bool drift_only = false; // the grid is smoothed only for the stagnation-point drift
};
UpdateWork uw;

double &dn(int i, int j)
{
  return rhs.RHS(j, 0, i);
}
double &dr(int i, int j)
{
  return rhs.RHS(JJ() + j, 0, i);
}
// Change of boundary-layer variable v (0 first, 1 THETA, 2 DSTAR) of side s.
double &dv(int i, int s, int v)
{
  return rhs.RHS(2 * JJ() + 3 * (s - 1) + v, 0, i);
}

double dist(int i1, int j1, int i2, int j2)
{
  return std::hypot(statr.X(i1, j1) - statr.X(i2, j2), statr.Y(i1, j1) - statr.Y(i2, j2));
}

// Trial total enthalpy of cell (i, j) at factor f.
double htc_trial(int i, int j, double f)
{
  return HTC(i, j) + f * c01.DHT(i, j) * c04.DDELH;
}

// Side s, element k and the wall tube used by the shape-parameter limit.
int limit_tube(int s)
{
  const int k = (s + 1) / 2;
  return s == c14.IS1(k) ? c14.JW1(k) : c14.JW2(k) - 1;
}

// Stagnation-point drift since the last grid smoothing above which the
// grid is smoothed: half the gap between the two wall streamlines at the
// leading edge, but at least half the first wall spacing there.  (In an
// inviscid case the two wall streamlines meet at the leading edge; a zero
// gap would smooth the grid after every step and the run would never
// converge.)
double drift_limit(int k)
{
  const int l = c14.ILE(k), j1 = c14.JW1(k), j2 = c14.JW2(k);
  const double gap = dist(l, j1, l, j2);
  const double first = 0.5 * (dist(l + 1, j1, l, j1) + dist(l + 1, j2, l, j2));
  return 0.5 * std::max(gap, first);
}

// Cell-speed limit (one sweep at trial factor ft); returns the factor f.
double speed_sweep(double ft)
{
  const int ii = II(), jj = JJ();
  double f = 1.0;
  for (int j = 1; j <= jj - 1; ++j) {
    if (c14.JWFLAG(j) >= 1)
      continue;
    double m = c11.MFLOW(j) + ft * c11.MFB(j) * c04.DMASS;
    for (int k = 1; k <= NBL(); ++k)
      m += ft * c11.WTG(j, k) * c04.DMAS1(k);
    for (int i = 1; i <= ii - 1; ++i) {
      auto px = [&](int a, int b) { return statr.X(a, b) + ft * uw.DX(a, b); };
      auto py = [&](int a, int b) { return statr.Y(a, b) + ft * uw.DY(a, b); };
      const double sx = 0.5 * ((px(i + 1, j) - px(i, j)) + (px(i + 1, j + 1) - px(i, j + 1)));
      const double sy = 0.5 * ((py(i + 1, j) - py(i, j)) + (py(i + 1, j + 1) - py(i, j + 1)));
      const double tx = 0.5 * ((px(i, j + 1) - px(i, j)) + (px(i + 1, j + 1) - px(i + 1, j)));
      const double ty = 0.5 * ((py(i, j + 1) - py(i, j)) + (py(i + 1, j + 1) - py(i + 1, j)));
      const double w = (sx * ty - sy * tx) / std::hypot(sx, sy);
      const double rho = RHOC(i, j) + ft * dr(i, j);
      const double qn = m / (w * rho);
      uw.QNEW(i, j) = qn;
      const double q = c01.Q(i, j);
      const double hi = std::min(2.0 * q, 0.5 * (std::sqrt(2.0 * htc_trial(i, j, ft)) + q));
      const double lo = 0.5 * q;
      double c = 1.0;
      if (qn > hi && qn != q)
        c = ft * (hi - q) / (qn - q);
      if (qn < lo && qn != q)
        c = ft * (lo - q) / (qn - q);
      if (c < f) {
        f = c;
        uw.iqmax = i;
        uw.jqmax = j;
      }
    }
  }
  return f;
}

// Boundary-layer limit (step 9); returns the factor F (1e12 when nothing
// limits) and leaves RMSDV.
double bl_limit()
{
  const int ii = II();
  double f = 1e12, sum = 0.0, cnt = 0.0;
  for (int k = 1; k <= NBL(); ++k)
    cnt += 6.0 * (ii - c14.ILE(k) - 1);
  for (int s = 1; s <= 2 * NBL(); ++s) {
    const int k = (s + 1) / 2;
    for (int i = c14.ILE(k) + 1; i <= ii - 1; ++i) {
      const bool lam = i < ITRANS(s);
      const double r1 = lam ? dv(i, s, 0) / (5.0 * ACRIT()) : dv(i, s, 0) / (8.0 * CTAU(i, s));
      const double r2 = dv(i, s, 1) / THETA(i, s), r3 = dv(i, s, 2) / DSTAR(i, s);
      sum += r1 * r1 + r2 * r2 + r3 * r3;
      const double rs[3] = {r1, r2, r3};
      const char lt[3] = {lam ? 'N' : 'C', 'T', 'D'};
      for (int v = 0; v < 3; ++v) {
        const double x = rs[v];
        if (f * x > 3.0 || f * x < -0.9) {
          uw.VVAR = lt[v];
          uw.ivmax = i;
          uw.svmax = s;
          DVMAX = x;
          if (f * x > 3.0)
            f = 3.0 / x;
          if (f * x < -0.9)
            f = -0.9 / x;
        }
      }
      if (i <= c14.ITE(k)) {
        const int jt = limit_tube(s);
        const double h = DSTAR(i, s) / THETA(i, s);
        const double gm1 = c09.GM1;
        const double qn = uw.QNEW(i, jt), ht = htc_trial(i, jt, std::min(f, 1.0));
        const double m2 = qn * qn / (gm1 * (ht - 0.5 * qn * qn));
        // The shape factor may grow by the factor hmax in one step and
        // fall by as much.  A laminar station of a separation bubble near
        // the leading edge (H 8 and more) would otherwise take steps to a
        // fraction of its value that the linearisation no longer covers;
        // the transition point beside it then swings from interval to
        // interval without end, and the march behind it can fail.
        const double hmax = 1.0 + 1.2 * (1.0 - 1.0 / h);
        const double hmin = std::max(((0.2825 * gm1 * m2 + 1.0) * 1.01 + 0.725 * gm1 * m2) / h, 1.0 / hmax);
        // A station whose shape factor is already below the floor (a
        // transonic edge Mach number raises it) cannot be held above it by
        // a shorter step: the factor would turn negative and the step run
        // backwards.  The floor is restored after the update (dslim).
        const double ratio = (1.0 + f * r3) / (1.0 + f * r2);
        if ((ratio > hmax && hmax >= 1.0) || (ratio < hmin && hmin <= 1.0)) {
          uw.VVAR = 'H';
          uw.ivmax = i;
          uw.svmax = s;
          DVMAX = (r3 + 1.0) * h / (r2 + 1.0) - h;
          if (ratio > hmax)
            f = (hmax - 1.0) / (r3 - hmax * r2);
          if (ratio < hmin)
            f = (hmin - 1.0) / (r3 - hmin * r2);
        }
      }
    }
  }
  RMSDV = cnt > 0 ? std::sqrt(sum / cnt) : 0.0;
  return f;
}

// Mach number of the new mass flow (step A10); false when the iteration
// leaves (0, 1] or the target lies above the choking flux.
bool new_mach(double &mnew)
{
  const double gm1 = c09.GM1, gp1 = c09.GP1;
  const double g = (MFREF / PSISPN) * (MFREF / PSISPN);
  double x = std::pow(1.0 + 0.5 * gm1 * MINF * MINF, -1.0 / gm1);
  double delta = 0.0;
  bool conv = false;
  for (int it = 0; it < 20; ++it) {
    const double f = (2.0 / gm1) * x * (x - std::pow(x, GAMMA)) - g;
    const double fp = (2.0 / gm1) * (2.0 * x - gp1 * std::pow(x, GAMMA));
    delta = -f / fp;
    x += delta;
    if (!std::isfinite(x) || x <= 0.0 || x > 1.0)
      break;
    if (std::fabs(delta) < 1e-5) {
      conv = true;
      break;
    }
  }
  // The flux (2/GM1) x (x - x^GAMMA) is largest at the sonic density
  // ratio; a target above it (a choked freestream) has no root even when
  // the steps happen to stay inside (0, 1].
  const double xs = std::pow(2.0 / gp1, 1.0 / gm1);
  const bool choked = g > (2.0 / gm1) * xs * (xs - std::pow(xs, GAMMA));
  const bool ok = std::isfinite(x) && x > 0.0 && x <= 1.0 && !choked;
  if (!conv)
    kadu_say("UPDATE: New freestream Mach iteration failed.  dR =", delta);
  if (!ok)
    return false;
  mnew = std::sqrt((2.0 / gm1) * (std::pow(x, -gm1) - 1.0));
  return std::isfinite(mnew);
}

std::string e93(double v)
{
  return af_fmt_e(v, 9, 3);
}

void report()
{
  const int ii = II();
  (void)ii;
  if (c09.RLX < 1.0)
    af_message("");
  if (c09.RLXR < 1.0)
    af_message(" RLXR:" + af_fmt_f(c09.RLXR, 9, 6));
  if (c09.RLXS < 1.0)
    af_message(" RLXS:" + af_fmt_f(c09.RLXS, 9, 6));
  if (c09.RLXQ < 1.0)
    af_message(" RLXQ:" + af_fmt_f(c09.RLXQ, 9, 6) + "    Q clamped at " + af_fmt_i(uw.iqmax, 4) +
               af_fmt_i(uw.jqmax, 4));
  if (c09.RLXV < 1.0)
    af_message(" RLXV:" + af_fmt_f(c09.RLXV, 9, 6) + "    " + std::string(1, uw.VVAR) +
               " clamped at I = " + af_fmt_i(uw.ivmax, 3) + ", side " + af_fmt_i(uw.svmax, 3));
  af_message("");
  af_message(" " + af_fmt_i(ITOT, 4) + " " + std::string(1, uw.SVAR) + " rms(dR): " + e93(RMSDR) +
             "  Max(dR): " + e93(DRMAX) + "  at " + af_fmt_i(uw.irmax, 4) + af_fmt_i(uw.jrmax, 4));
  af_message("        rms(dA): " + e93(RMSDA) + "  Max(dA): " + e93(DAMAX) + "  at " + af_fmt_i(uw.iamax, 4) +
             af_fmt_i(uw.jamax, 4));
  if (c10.LVISC)
    af_message("        rms(dV): " + e93(RMSDV) + "  Max(d" + std::string(1, uw.VVAR) + "): " + e93(DVMAX) +
               "  at " + af_fmt_i(uw.ivmax, 4) + af_fmt_i(uw.svmax, 4));
  for (int k = 1; k <= NBL(); ++k)
    af_message("        dsLE" + af_fmt_i(k, 2) + " : " + e93(c04.DSBLE(k)) + "  df/f" +
               af_fmt_i(c14.IS1(k), 2) + " : " + e93(c04.DFREQ(c14.IS1(k))) + "  df/f" +
               af_fmt_i(c14.IS2(k), 2) + " : " + e93(c04.DFREQ(c14.IS2(k))));
  if (NBL() >= 1 && c05.KMAS1(NBL()) == 0) {
    std::string l = "        dGamma : " + e93(c04.DCIRC) + "  dAlpha : " + e93(c04.DALFA * 180.0 / c09.PI);
    if (c10.LVISC)
      l += "    dCDv :" + af_fmt_f(uw.dcdv, 10, 6);
    af_message(l);
  }
  if (c03.IFFBC == 2)
    af_message("        dDoubx : " + e93(c04.DDOUX) + "  dDouby : " + e93(c04.DDOUY) +
               "   dSrce : " + e93(c04.DSRCE));
  if (c05.KMAS1(1) != 0) {
    std::string l = "        dmfr/m : ";
    for (int k = 1; k <= NBL() - 1 && k <= 16; ++k)
      l += af_fmt_e(c04.DMAS1(k) / MFREF, 11, 3);
    af_message(l);
  }
  if (c05.KMASS > 0 || c05.KREYN > 0)
    af_message("        dmass/m: " + e93(c04.DMASS / MFREF) + "  dMinf  : " + e93(uw.dminf) +
               " dReyn/R :" + e93(REYN > 0.0 ? c04.DREYN / REYN : 0.0));
  if (c05.KDELH > 0)
    af_message("        dDelH/H: " + e93(c04.DDELH / HTINF));
  if (c10.LMIXIN) {
    af_message("        dDOF0  : " + e93(c04.DPDX0) + "  dDOF1  : " + e93(c04.DPDX1));
    af_message("        dDOFD0 : " + e93(c04.DPDD0) + "  dDOFD1 : " + e93(c04.DPDD1));
  }
  auto list = [](const std::string &label, int n, auto value) {
    std::string l = "        " + label;
    for (int m = 1; m <= n; ++m) {
      l += af_fmt_e(value(m), 11, 3);
      if (m % 5 == 0) {
        af_message(l);
        l = std::string(17, ' ');
      }
    }
    if (n == 0 || n % 5 != 0)
      af_message(l);
    else
      af_message("");
  };
  if (c10.LGEXP || c10.LGINV)
    list("dDMOD  : ", NMOD(), [](int m) { return c04.DMOD(c03.IGMOD(m)); });
  if (c10.LPEXP || c10.LPINV)
    list("dDPOS  : ", NPOS(), [](int m) { return c04.DPOS(c03.IGPOS(m)); });
}

// ---------------------------------------------------------------------------
// The update's two phases, step by step.
// ---------------------------------------------------------------------------

// The combined change of every unknown into column 0 of the block
// right-hand sides: the Newton change less the global-variable changes.
void form_change_column()
{
  const int ii = II(), jj = JJ(), nbl = NBL();
  const int nrow = 2 * jj - 1 + (c10.LVISC ? 6 * nbl : 0);
  for (int i = 1; i <= ii; ++i)
    for (int k = 1; k <= nrow; ++k) {
      double v = rhs.RHS(k, 1, i);
      for (int g = 1; g <= c03.NRHS - 1; ++g)
        v -= c06.DGLOB(g) * rhs.RHS(k, g + 1, i);
      rhs.RHS(k, 0, i) = v;
    }
}

// RLXS: the stagnation point moves at most 2.5 wall spacings.
void limit_stagnation_move()
{
  const int nbl = NBL();
  auto &c9 = c09;
  for (int k = 1; k <= nbl; ++k) {
    const int l = c14.ILE(k);
    const double ds = dist(l + 1, c14.JW1(k), l, c14.JW1(k)) + dist(l + 1, c14.JW2(k), l, c14.JW2(k));
    const double d = std::fabs(c04.DSBLE(k));
    if (c9.RLXS * d > 2.5 * ds)
      c9.RLXS = 2.5 * ds / d;
  }
}

// The relaxation that keeps a first trial of the Reynolds number and the
// mass flow between half and three times their values.
double global_variable_bound()
{
  double rlxg = 1.0;
  auto bound = [&](double v, double dv_) {
    if (dv_ > 2.0 * v)
      rlxg = 2.0 * v / dv_;
    if (rlxg * dv_ < -0.5 * v)
      rlxg = -0.5 * v / dv_;
  };
  if (c05.KREYN > 0)
    bound(REYN, c04.DREYN);
  if (c05.KMASS > 0)
    bound(MFREF, c04.DMASS);
  return rlxg;
}

// RMSDA and DAMAX, the rms and largest relative stream-tube area change,
// and where it is largest.
void measure_area_changes()
{
  const int ii = II(), jj = JJ(), nbl = NBL();
  double sum = 0.0, best = 0.0;
  uw.iamax = uw.jamax = 0;
  for (int i = 1; i <= ii; ++i)
    for (int j = 1; j <= jj - 1; ++j) {
      if (c14.JWFLAG(j) >= 1)
        continue;
      const double da = (dn(i, j + 1) - dn(i, j)) / dist(i, j + 1, i, j);
      sum += da * da;
      if (std::fabs(da) > std::fabs(best) || uw.iamax == 0) {
        best = da;
        uw.iamax = i;
        uw.jamax = j;
      }
    }
  DAMAX = best;
  const double cnt = double(ii) * (jj - nbl - 1);
  RMSDA = cnt > 0 ? std::sqrt(sum / cnt) : 0.0;
}

// RMSDR and DRMAX, the rms and largest relative density change, and RLXR,
// which keeps every relaxed density change within a quarter.
void measure_density_changes()
{
  const int ii = II(), jj = JJ(), nbl = NBL();
  auto &c9 = c09;
  double sum = 0.0, best = 0.0;
  uw.irmax = uw.jrmax = 0;
  for (int i = 1; i <= ii - 1; ++i)
    for (int j = 1; j <= jj - 1; ++j) {
      if (c14.JWFLAG(j) >= 1)
        continue;
      const double d = dr(i, j) / RHOC(i, j);
      if (c9.RLXR * d > 0.25)
        c9.RLXR = 0.25 / d;
      if (c9.RLXR * d < -0.25)
        c9.RLXR = -0.25 / d;
      sum += d * d;
      if (std::fabs(d) > std::fabs(best) || uw.irmax == 0) {
        best = d;
        uw.irmax = i;
        uw.jrmax = j;
      }
    }
  DRMAX = best;
  const double cnt = double(ii - 1) * (jj - nbl - 1);
  RMSDR = cnt > 0 ? std::sqrt(sum / cnt) : 0.0;
}

// The node displacements DX, DY of the full change: along the movement
// directions, by rotation, stagnation-point and position-mode changes.
void node_displacements()
{
  const int ii = II(), jj = JJ(), nbl = NBL();
  for (int j = 1; j <= jj; ++j)
    for (int i = 1; i <= ii; ++i) {
      double x = c01.NX(i, j) * dn(i, j) + c01.DXROT(i, j) * c04.DALFA;
      double y = c01.NY(i, j) * dn(i, j) + c01.DYROT(i, j) * c04.DALFA;
      for (int k = 1; k <= nbl; ++k) {
        x += c01.DXE(i, j, k) * c04.DSBLE(k);
        y += c01.DYE(i, j, k) * c04.DSBLE(k);
      }
      for (int m = 1; m <= NPOS(); ++m) {
        const int p = c03.IGPOS(m);
        x += c01.DXPOS(i, j, p) * c04.DPOS(p);
        y += c01.DYPOS(i, j, p) * c04.DPOS(p);
      }
      uw.DX(i, j) = x;
      uw.DY(i, j) = y;
    }
}

// RLXQ: the relaxation that keeps the cell speeds subsonic enough, found
// by repeated sweeps from the smallest of the other factors.
void limit_cell_speeds(double rlxg)
{
  auto &c9 = c09;
  double ft = std::min({1.0, c9.RLXS, c9.RLXR, rlxg});
  for (int pass = 0; pass < 32; ++pass) {
    const double f = speed_sweep(ft);
    if (f >= ft)
      break;
    c9.RLXQ = std::max(f, 0.5 * ft);
    ft = std::min({1.0, c9.RLXS, c9.RLXR, c9.RLXQ});
  }
}

// RLXV and the boundary-layer measures (viscous case), the change of the
// wake-end drag sum; both measures 0 in an inviscid case.
void limit_boundary_layer()
{
  const int ii = II(), nbl = NBL();
  auto &c9 = c09;
  uw.dcdv = 0.0;
  if (c10.LVISC) {
    DVMAX = 0.0;
    c9.RLXV = std::min(1.0, bl_limit());
    // The change of the wake-end momentum thickness sum.
    for (int s = 1; s <= 2 * nbl; ++s)
      uw.dcdv += dv(ii - 1, s, 1);
    uw.dcdv *= 2.0;
  } else {
    RMSDV = DVMAX = 0.0;
  }
}

// RLX, the smallest factor; AF_STOP when a factor or measure is not finite.
int combine_relaxation()
{
  auto &c9 = c09;
  c9.RLX = std::min({1.0, c9.RLXS, c9.RLXR, c9.RLXQ, c9.RLXV});
  for (double v : {c9.RLX, RMSDA, RMSDR, RMSDV, DAMAX, DRMAX, DVMAX})
    if (!std::isfinite(v)) {
      kadu_say("UPDATE: Newton changes are not finite; the state is not changed.");
      return AF_STOP;
    }
  return AF_OK;
}

// Relaxed density and node changes.
void apply_densities_and_nodes(double rlx)
{
  const int ii = II(), jj = JJ();
  for (int j = 1; j <= jj - 1; ++j)
    for (int i = 1; i <= ii - 1; ++i)
      RHOC(i, j) += rlx * dr(i, j);
  for (int j = 1; j <= jj; ++j)
    for (int i = 1; i <= ii; ++i) {
      statr.X(i, j) += rlx * uw.DX(i, j);
      statr.Y(i, j) += rlx * uw.DY(i, j);
    }
}

// Component along the boundary-layer normal of side s of the movement
// direction of node (i, j).
double along_normal(int i, int j, int s)
{
  return c01.NX(i, j) * c17.BNX(i, s) + c01.NY(i, j) * c17.BNY(i, s);
}

// The wall gaps DSOFF of element k's sides: the displacement thickness
// on the inverse segment, else the relaxed wall-node movement along the
// normal less the geometry-mode movement.
void apply_wall_gaps(int k, double rlx)
{
  const int l = c14.ILE(k), t = c14.ITE(k), s1 = c14.IS1(k), s2 = c14.IS2(k);
  const int jw1 = c14.JW1(k), jw2 = c14.JW2(k);
  for (int side = 0; side < 2; ++side) {
    const int s = side == 0 ? s1 : s2, j = side == 0 ? jw1 : jw2;
    const bool moves = side == 0 ? (c03.ISMOVE == -1 || c03.ISMOVE == 0 || c03.ISMOVE == 1)
                                 : (c03.ISMOVE == -1 || c03.ISMOVE == 0 || c03.ISMOVE == 2);
    for (int i = l; i <= t; ++i) {
      double gap;
      if (c10.LMIXIN && k == IELINV && i >= IINV1 && i <= IINV2 && moves) {
        gap = (DSTAR(i, s) + (c10.LVISC ? dv(i, s, 2) : 0.0)) - DSOFF(i, s);
      } else {
        gap = along_normal(i, j, s) * dn(i, j);
        if (c10.LGEXP || c10.LGINV)
          for (int m = 1; m <= NMOD(); ++m) {
            const int g = c03.IGMOD(m);
            gap -= c04.DMOD(g) * c16.DNMODE(g, i - l + 1, s);
          }
      }
      DSOFF(i, s) = std::max(DSOFF(i, s) + rlx * gap, 0.0);
    }
  }
}

// The wake gaps of element k and its wake line, moved so that the two
// gaps share the wake streamlines' movement in proportion to their
// displacement thicknesses.
void apply_wake_gaps(int k, double rlx)
{
  const int ii = II();
  const int t = c14.ITE(k), s1 = c14.IS1(k), s2 = c14.IS2(k);
  const int jw1 = c14.JW1(k), jw2 = c14.JW2(k);
  for (int i = t + 1; i <= ii; ++i) {
    const double d1 = c10.LVISC ? rlx * dv(i, s1, 2) : 0.0, d2 = c10.LVISC ? rlx * dv(i, s2, 2) : 0.0;
    const double sum = d1 + d2 + DSTAR(i, s1) + DSTAR(i, s2);
    double f1 = 0.5, f2 = 0.5;
    if (sum != 0.0) {
      f1 = (d1 + DSTAR(i, s1)) / sum;
      f2 = (d2 + DSTAR(i, s2)) / sum;
    }
    double vx = f1 * c01.NX(i, jw2) + f2 * c01.NX(i, jw1), vy = f1 * c01.NY(i, jw2) + f2 * c01.NY(i, jw1);
    const double vl = std::hypot(vx, vy);
    if (vl > 0.0) {
      vx /= vl;
      vy /= vl;
    }
    const double a1 = c17.BNX(i, s1) * vx + c17.BNY(i, s1) * vy,
                 a2 = c17.BNX(i, s2) * vx + c17.BNY(i, s2) * vy;
    const double m1 = rlx * dn(i, jw1) * along_normal(i, jw1, s1),
                 m2 = rlx * dn(i, jw2) * along_normal(i, jw2, s2);
    const double den = f1 * a2 - f2 * a1;
    const double tau = den != 0.0 ? ((DSOFF(i, s2) + m2) * f1 - (DSOFF(i, s1) + m1) * f2) / den : 0.0;
    DSOFF(i, s1) += m1 - a1 * tau;
    DSOFF(i, s2) += m2 - a2 * tau;
    const int m = i - t + 1;
    double wx = vx * tau + rlx * c04.DALFA * (f1 * c01.DXROT(i, jw2) + f2 * c01.DXROT(i, jw1));
    double wy = vy * tau + rlx * c04.DALFA * (f1 * c01.DYROT(i, jw2) + f2 * c01.DYROT(i, jw1));
    for (int q = 1; q <= NPOS(); ++q) {
      const int p = c03.IGPOS(q);
      wx += rlx * c04.DPOS(p) * (f1 * c01.DXPOS(i, jw2, p) + f2 * c01.DXPOS(i, jw1, p));
      wy += rlx * c04.DPOS(p) * (f1 * c01.DYPOS(i, jw2, p) + f2 * c01.DYPOS(i, jw1, p));
    }
    statr.XW(m, k) += wx;
    statr.YW(m, k) += wy;
  }
}

// Edge speed, inviscid edge speed and gradient, density factor and
// total enthalpy of element k's boundary-layer stations.
void apply_edge_state(int k, double rlx)
{
  const int ii = II(), jj = JJ();
  const int l = c14.ILE(k), s1 = c14.IS1(k), s2 = c14.IS2(k);
  const int jw1 = c14.JW1(k), jw2 = c14.JW2(k);
  if (l < ii - 1)
    for (int side = 0; side < 2; ++side) {
      const int s = side == 0 ? s1 : s2;
      const int j0 = side == 0 ? jw1 : jw2, j1 = side == 0 ? jw1 + 1 : jw2 - 1;
      const int tlo = side == 0 ? j0 : j1, thi = side == 0 ? j1 : j0; // the pair t = 1, 2
      const int tube = side == 0 ? jj + jw1 : jj + jw2 - 1;
      for (int i = l + 1; i <= ii - 1; ++i) {
        double c[20] = {};
        c[1] = rhs.RHS(tube, 0, i - 1);
        c[2] = rhs.RHS(tube, 0, i);
        c[3] = c04.DMASS;
        for (int off = 0; off < 3; ++off) {
          const int in = std::min(i - 1 + off, ii);
          c[4 + 2 * off] = dn(in, tlo);
          c[5 + 2 * off] = dn(in, thi);
        }
        c[10] = c04.DALFA;
        c[11] = c04.DDELH;
        c[12] = c04.DMAS1(k);
        c[13] = c04.DSBLE(k);
        for (int p = 1; p <= NPOSX; ++p)
          c[13 + p] = c04.DPOS(p);
        double dui = 0.0, dug = 0.0, drf = 0.0;
        for (int q = 1; q <= 19; ++q) {
          dui += ues.UEINV_D(i, s, q) * c[q];
          dug += ues.UEGRAD_D(i, s, q) * c[q];
          drf += ues.RHO0F_D(i, s, q) * c[q];
        }
        const double dh0 = ues.H0_DELH(i, s) * c04.DDELH;
        const double th = THETA(i, s) + (c10.LVISC ? dv(i, s, 1) : 0.0);
        const double ds = DSTAR(i, s) + (c10.LVISC ? dv(i, s, 2) : 0.0);
        double ue, a, b, cc, d;
        uef(c11.UEINV(i, s) + dui, c11.UEGRAD(i, s) + dug, th, ds, WTH, WDS, ue, a, b, cc, d);
        const double due = ue - UEDGE(i, s);
        double r = rlx;
        if (r * due < -0.8 * UEDGE(i, s) && due != 0.0)
          r = -0.8 * UEDGE(i, s) / due;
        UEDGE(i, s) += std::min(r * due, 4.0 * UEDGE(i, s));
        c11.UEINV(i, s) += rlx * dui;
        c11.UEGRAD(i, s) += rlx * dug;
        c11.RHO0F(i, s) += rlx * drf;
        c11.H0(i, s) += rlx * dh0;
        uw.DUEDG(i, s) = due;
        uw.DENTR(i, s) = drf;
        uw.DHTOT(i, s) = dh0;
      }
    }
}

// The boundary-layer variables of element k, limited, with the emergency
// smoothing of a side whose change forced a tiny relaxation.
void apply_boundary_layer(int k, double rlx)
{
  const int ii = II();
  const int l = c14.ILE(k), t = c14.ITE(k), s1 = c14.IS1(k), s2 = c14.IS2(k);
  if (c10.LVISC) {
    for (int s : {s1, s2})
      for (int i = l + 1; i <= ii - 1; ++i) {
        THETA(i, s) += rlx * dv(i, s, 1);
        DSTAR(i, s) += rlx * dv(i, s, 2);
        const bool turb = i >= ITRANS(s);
        if (KTRTYP() == 1 || turb)
          CTAU(i, s) += rlx * dv(i, s, 0);
        else
          AMPF(i, 0, s) += rlx * dv(i, s, 0);
        if (turb)
          CTAU(i, s) = std::clamp(CTAU(i, s), 0.0001, 0.3);
        const double ue = UEDGE(i, s);
        const double m2 = ue * ue / (c09.GM1 * (c11.H0(i, s) - 0.5 * ue * ue));
        dslim(DSTAR(i, s), THETA(i, s), ue, m2, GAMMA, i <= t ? 1.05 : 1.00001);
      }
    DSTAR(ii, s1) = DSTAR(ii - 1, s1);
    DSTAR(ii, s2) = DSTAR(ii - 1, s2);
    // e. emergency smoothing.
    if (rlx <= 0.02 && (uw.VVAR == 'D' || uw.VVAR == 'T') && (uw.svmax == s1 || uw.svmax == s2)) {
      const int s = uw.svmax;
      const bool wake = uw.ivmax > t;
      const int i0 = wake ? t : l, n = wake ? ii - t - 1 : t - l;
      filter(&DSTAR(i0, s), 1.0, n);
      filter(&THETA(i0, s), 1.0, n);
      const int ia = wake ? t + 1 : l + 1, ib = wake ? ii - 1 : t;
      for (int i = ia; i <= ib; ++i) {
        THETA(i, s) = std::max(THETA(i, s), 1e-7 * SST(k));
        const double ue = UEDGE(i, s);
        const double m2 = ue * ue / (c09.GM1 * (c11.H0(i, s) - 0.5 * ue * ue));
        dslim(DSTAR(i, s), THETA(i, s), ue, m2, GAMMA, wake ? 1.0005 : 1.15);
      }
    }
  }
}

// Contour, element positions, wake lines, kinks and stagnation line.
int move_contour_and_wake()
{
  const int nbl = NBL();
  int st = AF_OK;
  if ((c10.LMIXIN || c10.LGEXP || c10.LGINV) && (st = newbld()))
    return st;
  if ((c10.LPEXP || c10.LPINV) && (st = newpos()))
    return st;
  // Wake lines, their kinks, the streamline kinks and the stagnation line.
  for (int k = 1; k <= nbl; ++k)
    if ((st = spwake(k)))
      return st;
  if ((st = wakfix()))
    return st;
  strfix();
  if ((st = stgset()))
    return st;
  return AF_OK;
}

// Relaxed changes of the global variables.
void apply_global_variables(double rlx)
{
  DOUX += rlx * c04.DDOUX;
  DOUY += rlx * c04.DDOUY;
  CIRC += rlx * c04.DCIRC;
  SRCE += rlx * c04.DSRCE;
  ALFA += rlx * c04.DALFA;
  PREX += rlx * c04.DPREX;
  PDX0 += rlx * c04.DPDX0;
  PDX1 += rlx * c04.DPDX1;
  PDD0 += rlx * c04.DPDD0;
  PDD1 += rlx * c04.DPDD1;
  DELH += rlx * c04.DDELH;
  // A decrease keeps at least half the former Reynolds number.
  REYN = std::max(REYN + rlx * c04.DREYN, 0.5 * REYN);
}

// Amplification rates and exponents up to transition, and the tracked
// frequencies with their rates and exponents.
void apply_transition(double rlx)
{
  const int ii = II(), nbl = NBL();
  for (int s = 1; s <= 2 * nbl; ++s) {
    const int k = (s + 1) / 2, l = c14.ILE(k);
    const int itr = std::min(ITRANS(s), ii);
    for (int i = l + 1; i <= itr - 1; ++i) {
      const double d[6] = {uw.DUEDG(i, s),
                           c10.LVISC ? dv(i, s, 1) : 0.0,
                           c10.LVISC ? dv(i, s, 2) : 0.0,
                           uw.DHTOT(i, s),
                           uw.DENTR(i, s),
                           c04.DREYN};
      double a = 0.0;
      for (int q = 1; q <= 6; ++q)
        a += c13.AXES_D(i, s, q) * d[q - 1];
      c13.AXES(i, s) += rlx * a;
      c13.NEXPL(i, s) = c13.NEXPL(i - 1, s) +
                        0.5 * (c13.AXES(i - 1, s) + c13.AXES(i, s)) * (c11.XI(i, s) - c11.XI(i - 1, s));
      if (KTRTYP() == 2)
        CTAU(i, s) = c13.NEXPL(i, s);
    }
    const int nf = std::max(0, static_cast<int>(stati.KFREQ(s)));
    if (stati.KFREQ(s) != 0) {
      stats.FREQ(0, s) += rlx * c04.DFREQ(s);
      for (int f = 0; f <= std::min(nf, NFRQX); ++f) {
        if (f > 0 && !(stats.FREQ(f, s) > 0.0))
          continue;
        if (f == 0 && !(stati.KFREQ(s) >= 0 && stats.FREQ(0, s) > 0.0))
          continue;
        for (int i = l + 1; i <= std::min(ITRANS(s), ii - 1); ++i) {
          const double th = c10.LVISC ? dv(i, s, 1) : 0.0, ds = c10.LVISC ? dv(i, s, 2) : 0.0;
          const double dfr = f == 0 ? c04.DFREQ(s) : 0.0;
          c13.AXFK(i, f, s) +=
              rlx * (c13.AXFK_UE(i, f, s) * uw.DUEDG(i, s) + c13.AXFK_RF(i, f, s) * uw.DENTR(i, s) +
                     c13.AXFK_HT(i, f, s) * uw.DHTOT(i, s) + c13.AXFK_RE(i, f, s) * c04.DREYN +
                     c13.AXFK_TH(i, f, s) * th + c13.AXFK_DS(i, f, s) * ds + c13.AXFK_FR(i, f, s) * dfr);
          c13.DAXFK(i, f, s) +=
              rlx * (c13.DAXFK_UE(i, f, s) * uw.DUEDG(i, s) + c13.DAXFK_RF(i, f, s) * uw.DENTR(i, s) +
                     c13.DAXFK_HT(i, f, s) * uw.DHTOT(i, s) + c13.DAXFK_RE(i, f, s) * c04.DREYN +
                     c13.DAXFK_TH(i, f, s) * th + c13.DAXFK_DS(i, f, s) * ds + c13.DAXFK_FR(i, f, s) * dfr);
          const double dxi = c11.XI(i, s) - c11.XI(i - 1, s);
          AMPF(i, f, s) = AMPF(i - 1, f, s) + 0.5 * (c13.AXFK(i - 1, f, s) + c13.AXFK(i, f, s)) * dxi;
          c13.DAMPF(i, f, s) =
              c13.DAMPF(i - 1, f, s) + 0.5 * (c13.DAXFK(i - 1, f, s) + c13.DAXFK(i, f, s)) * dxi;
        }
      }
    }
  }
}

// Geometry- and position-mode amplitudes and their residuals.
void apply_mode_amplitudes(double rlx)
{
  for (int m = 1; m <= NMOD(); ++m) {
    const int g = c03.IGMOD(m);
    AMOD(g) += rlx * c04.DMOD(g);
    RMOD(g) -= rlx * c04.DMOD(g);
  }
  for (int m = 1; m <= NPOS(); ++m) {
    const int g = c03.IGPOS(m);
    APOS(g) += rlx * c04.DPOS(g);
    RPOS(g) -= rlx * c04.DPOS(g);
  }
}

// Tube mass flows and, from them, the freestream Mach number.
void apply_mass_flow(double rlx)
{
  const int jj = JJ(), nbl = NBL();
  uw.dminf = 0.0;
  if (c05.KMASS > 0 || c05.KMAS1(1) > 0) {
    double sum = 0.0;
    for (int j = 1; j <= jj - 1; ++j) {
      if (c14.JWFLAG(j) > 0)
        continue;
      double d = c11.MFB(j) * c04.DMASS;
      for (int k = 1; k <= nbl; ++k)
        d += c11.WTG(j, k) * c04.DMAS1(k);
      c11.MFLOW(j) += rlx * d;
      sum += c11.MFLOW(j);
    }
    MFREF = sum;
    for (int j = 1; j <= jj - 1; ++j)
      MF(j) = c11.MFLOW(j) / MFREF;
    double mnew = MINF;
    if (new_mach(mnew)) {
      uw.dminf = mnew - MINF;
      MINF = mnew;
      ffcalc();
    }
  }
}

// Wall-streamline nodes back on the displacement surface; densities
// filtered after a tiny density relaxation.
int reposition_displacement_surface()
{
  const int ii = II(), jj = JJ();
  auto &c9 = c09;
  int st = AF_OK;
  if ((st = newdis()))
    return st;
  if (c9.RLXR < 0.01)
    for (int j = 1; j <= jj - 1; ++j)
      if (c14.JWFLAG(j) <= 0)
        filter(&RHOC(1, j), 3.0, ii - 1);
  return AF_OK;
}

// LREGRID when a grid cell folds (a node's neighbours turn by more than
// 90 degrees) or a stagnation point drifted too far since the last
// smoothing; drift_only when the drift is the only reason.
void check_folds_and_drift()
{
  const int ii = II(), jj = JJ(), nbl = NBL();
  const bool asked = c10.LREGRID;
  // Only the sign of the cosine counts: a fold is a positive scalar product
  // of the two arms (or none at all), or an arm of zero length.  No lengths
  // are needed.
  bool folded = false;
  for (int j = 2; j <= jj - 1; ++j) {
    if (c14.JWFLAG(j) != 0)
      continue;
    for (int i = 2; i <= ii - 1; ++i) {
      auto folds = [&](int ia, int ja, int ib, int jb) {
        const double ax = statr.X(i, j) - statr.X(ia, ja), ay = statr.Y(i, j) - statr.Y(ia, ja);
        const double bx = statr.X(i, j) - statr.X(ib, jb), by = statr.Y(i, j) - statr.Y(ib, jb);
        const bool arms = (ax != 0.0 || ay != 0.0) && (bx != 0.0 || by != 0.0);
        return !arms || !(ax * bx + ay * by <= 0.0);
      };
      folded = folded || folds(i - 1, j, i + 1, j) || folds(i, j - 1, i, j + 1);
    }
  }
  if (nbl >= 1) {
    if (folded) {
      c10.LREGRID = true;
      uw.SVAR = 'G';
    } else {
      for (int k = 1; k <= nbl; ++k)
        if (std::fabs(SST(k) - SSTOLD(k)) > drift_limit(k)) {
          c10.LREGRID = true;
          uw.SVAR = 'S';
          uw.drift_only = !asked;
        }
    }
  }
  if (c10.LREGRID) {
    for (int k = 1; k <= nbl; ++k)
      SSTOLD(k) = SST(k);
    if (uw.SVAR == ' ')
      uw.SVAR = 'D';
  }
}

// The measure phase: the global solve, the change column, the convergence
// measures and the relaxation factors.  AF_OK, or the status of a failure.
int measure_changes()
{
  if (int st = globit())
    return st;
  form_change_column();
  limit_stagnation_move();
  const double rlxg = global_variable_bound();
  measure_area_changes();
  measure_density_changes();
  node_displacements();
  limit_cell_speeds(rlxg);
  limit_boundary_layer();
  return combine_relaxation();
}

// The apply phase: every change relaxed by RLX, the grid, boundary layer,
// stagnation point and wake moved after it, and the change report.
int apply_changes()
{
  const double rlx = c09.RLX;
  apply_densities_and_nodes(rlx);
  for (int k = 1; k <= NBL(); ++k) {
    apply_wall_gaps(k, rlx);
    apply_wake_gaps(k, rlx);
    apply_edge_state(k, rlx);
    apply_boundary_layer(k, rlx);
  }
  int st = AF_OK;
  if ((st = move_contour_and_wake()))
    return st;
  apply_global_variables(rlx);
  if ((st = xicalc()))
    return st;
  apply_transition(rlx);
  apply_mode_amplitudes(rlx);
  apply_mass_flow(rlx);
  if (c05.KREYN == 0)
    REYN = c07.REYNIN / (RHOINF * QINF / MUINF);
  if ((st = reposition_displacement_surface()))
    return st;
  check_folds_and_drift();
  report();
  return AF_OK;
}

} // namespace

bool update_drift_only()
{
  return uw.drift_only;
}

int update(bool apply)
{
  auto &c9 = c09;
  c9.RLXS = c9.RLXR = c9.RLXQ = c9.RLXV = 1.0;
  if (apply) {
    c10.LREGRID = false;
    uw.drift_only = false;
    uw.SVAR = ' ';
  }
  if (int st = measure_changes())
    return st;
  return apply ? apply_changes() : AF_OK;
}
