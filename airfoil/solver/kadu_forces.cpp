// Wall pressures, forces, moment and drag of the current state with their
// linearisations over the right-hand-side columns of the Newton system.

#include "af_spline.h"
#include "kadu.h"
#include "kadu_bc.h"
#include "kadu_bl.h"
#include "kadu_bl_dual.h"
#include "kadu_march.h"
#include "kadu_newton.h"
#include "kadu_sens.h"
#include "kadu_state.h"
#include "kadu_update.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr int NCOL = NGLX + 1; // columns 0..NGLX

void clear(double *v)
{
  std::fill_n(v, NCOL, 0.0);
}

// Persistent work of the routines below (no allocation per call).
struct ForceWork {
  double PO1[NCOL], PO2[NCOL], PM1[NCOL], PM2[NCOL], PITE[NCOL];
  double TAUOS[NCOL], TAUOP[NCOL], TAUMS[NCOL], TAUMP[NCOL];
  double TRANS1[NCOL], TRANS2[NCOL]; // transition panels' shares (transition_share)
  double BLIFT[NBX][NCOL], BMOMN[NBX][NCOL], BDRAGF[NBX][NCOL];
  double DP1_M1[NBX], DP1_NG[NBX], DP1_NP[NPOSX];
  double DP2_M1[NBX], DP2_NG[NBX], DP2_NP[NPOSX];
  double PW1[NCOL], PW2[NCOL];
  double U_GL[2][NCOL];
};
ForceWork fw;

// Solved column c of unknown r at station i, zero outside the grid.
double sol(int r, int c, int i)
{
  if (i < 1 || i > II())
    return 0.0;
  return rhs.RHS(r, c, i);
}

} // namespace

// ---------------------------------------------------------------------------
// Wall pressures.
// ---------------------------------------------------------------------------
void pwlin(int i, int n, double &p1, double &p2, double *p1_gl, double *p2_gl, bool ldpdn)
{
  const int jj = JJ(), nrhs = c03.NRHS;
  const int j1 = c14.JW1(n), j2 = c14.JW2(n), s1 = c14.IS1(n), s2 = c14.IS2(n);
  p1 = c01.PGRID(i, j1);
  p2 = c01.PGRID(i, j2);
  for (int k = 1; k <= nrhs; ++k) {
    double a = 0.0, b = 0.0;
    for (int d = 0; d <= 3; ++d) {
      const int id = i - d;
      if (id < 1)
        break;
      a += c22.WROWC(s1, i, 5 * d + 1) * sol(j1, k, id) + c22.WROWC(s1, i, 5 * d + 2) * sol(j1 + 1, k, id) +
           c22.WROWC(s1, i, 5 * d + 4) * sol(jj + j1, k, id);
      b += c22.WROWC(s2, i, 5 * d + 0) * sol(j2 - 1, k, id) + c22.WROWC(s2, i, 5 * d + 1) * sol(j2, k, id) +
           c22.WROWC(s2, i, 5 * d + 3) * sol(jj + j2 - 1, k, id);
    }
    a += c22.WROWC(s1, i, 21) * sol(j1, k, i + 1) + c22.WROWC(s1, i, 22) * sol(j1 + 1, k, i + 1);
    b += c22.WROWC(s2, i, 20) * sol(j2 - 1, k, i + 1) + c22.WROWC(s2, i, 21) * sol(j2, k, i + 1);
    p1_gl[k] = 0.5 * (a - c22.WROWR(s1, k, i));
    p2_gl[k] = -0.5 * (b - c22.WROWR(s2, k, i));
  }
  for (int k = nrhs + 1; k < NCOL; ++k)
    p1_gl[k] = p2_gl[k] = 0.0;
  p1_gl[0] = p2_gl[0] = 0.0;
  // The offset of the wall from the wall streamline (weights WOFFT, WOFFD,
  // zero in every case set up so far) carries the normal pressure gradient.
  if (!ldpdn || (WOFFT == 0.0 && WOFFD == 0.0))
    return;
  for (int side = 0; side < 2; ++side) {
    const int s = side == 0 ? s1 : s2;
    double g = 0.0, gk[12] = {};
    double *dm1 = side == 0 ? fw.DP1_M1 : fw.DP2_M1;
    double *dng = side == 0 ? fw.DP1_NG : fw.DP2_NG;
    double *dnp = side == 0 ? fw.DP1_NP : fw.DP2_NP;
    dpdn(i, s, g, gk, dm1, dng, dnp);
    const double d = WOFFT * THETA(i, s) + WOFFD * DSTAR(i, s);
    double &p = side == 0 ? p1 : p2;
    double *pg = side == 0 ? p1_gl : p2_gl;
    p += g * d;
    // Tube and streamlines in the order of dpdn's derivatives: the tube's
    // lower streamline (3..5) and its upper one (6..8).
    const int tube = side == 0 ? jj + j1 : jj + j2 - 1;
    const int jlo = side == 0 ? j1 : j2 - 1, jhi = jlo + 1;
    const int r2 = 2 * jj + 3 * s - 2, r3 = 2 * jj + 3 * s - 1;
    for (int k = 1; k <= nrhs; ++k) {
      const double lin = gk[1] * sol(tube, k, i - 1) + gk[2] * sol(tube, k, i) + gk[3] * sol(jlo, k, i - 1) +
                         gk[4] * sol(jlo, k, i) + gk[5] * sol(jlo, k, i + 1) + gk[6] * sol(jhi, k, i - 1) +
                         gk[7] * sol(jhi, k, i) + gk[8] * sol(jhi, k, i + 1);
      pg[k] += -d * lin;
      if (c10.LVISC)
        pg[k] += -g * WOFFT * sol(r2, k, i) - g * WOFFD * sol(r3, k, i);
    }
    pg[c05.KMASS] += gk[9] * d;
    pg[c05.KDELH] += gk[10] * d;
    pg[c05.KALFA] += gk[11] * d;
    for (int e = 1; e <= NBL(); ++e) {
      pg[c05.KMAS1(e)] += dm1[e - 1] * d;
      pg[c05.KSBLE(e)] += dng[e - 1] * d;
    }
    for (int q = 1; q <= NPOS(); ++q) {
      const int m = c03.IGPOS(q);
      pg[c05.KPOS(m)] += dnp[m - 1] * d;
    }
  }
}

// ---------------------------------------------------------------------------
// Actuator-disk force.
// ---------------------------------------------------------------------------
namespace
{

// Independent inputs of one cross-section between cells i-1 and i of tube
// j: the six nodes (x, y), the two densities, the two total enthalpies and
// the tube mass flow.
constexpr int NDISK = 17;
using DD = Dual<NDISK>;

struct CellGeo {
  DD ax, ay, cx, cy, h, xc, yc;
};

// Cell between nodes (i, j) .. (i+1, j+1) from the corner coordinates.
CellGeo cell_geo(const DD &xa, const DD &ya, const DD &xb, const DD &yb, const DD &xc, const DD &yc,
                 const DD &xd, const DD &yd)
{
  // a = (i, j), b = (i+1, j), c = (i, j+1), d = (i+1, j+1).
  CellGeo g;
  g.ax = DD(0.5) * ((xb - xa) + (xd - xc));
  g.ay = DD(0.5) * ((yb - ya) + (yd - yc));
  g.cx = DD(0.5) * ((xc - xa) + (xd - xb));
  g.cy = DD(0.5) * ((yc - ya) + (yd - yb));
  g.h = (g.ax * g.cy - g.ay * g.cx) / sqrt(g.ax * g.ax + g.ay * g.ay);
  g.xc = DD(0.25) * (xa + xb + xc + xd);
  g.yc = DD(0.25) * (ya + yb + yc + yd);
  return g;
}

// Sensitivity of input k of the jump at node i of tube j to right-hand-side
// column c (field unknowns, with the minus sign of the solved columns) and
// to the global variables (explicit).
void spread(int i, int j, const double der[NDISK], double *gl)
{
  const int nrhs = c03.NRHS, jj = JJ();
  // Node inputs: k = 2*(3*l + m) + {0: x, 1: y}, l = 0 (streamline j), 1
  // (j+1); m = 0, 1, 2 for nodes i-1, i, i+1.
  for (int l = 0; l < 2; ++l)
    for (int m = 0; m < 3; ++m) {
      const int in = i - 1 + m, jn = j + l, k = 2 * (3 * l + m);
      const double dx = der[k], dy = der[k + 1];
      if (dx == 0.0 && dy == 0.0)
        continue;
      const double dn = dx * c01.NX(in, jn) + dy * c01.NY(in, jn);
      for (int c = 1; c <= nrhs; ++c)
        gl[c] -= dn * rhs.RHS(jn, c, in);
      for (int e = 1; e <= NBL(); ++e)
        gl[c05.KSBLE(e)] += dx * c01.DXE(in, jn, e) + dy * c01.DYE(in, jn, e);
      for (int q = 1; q <= NPOS(); ++q) {
        const int p = c03.IGPOS(q);
        gl[c05.KPOS(p)] += dx * c01.DXPOS(in, jn, p) + dy * c01.DYPOS(in, jn, p);
      }
      gl[c05.KALFA] += dx * c01.DXROT(in, jn) + dy * c01.DYROT(in, jn);
    }
  for (int c = 1; c <= nrhs; ++c)
    gl[c] -= der[12] * rhs.RHS(jj + j, c, i - 1) + der[13] * rhs.RHS(jj + j, c, i);
  gl[c05.KDELH] += der[14] * c01.DHT(i - 1, j) + der[15] * c01.DHT(i, j);
  gl[c05.KMASS] += der[16] * c11.MFB(j);
  for (int e = 1; e <= NBL(); ++e)
    gl[c05.KMAS1(e)] += der[16] * c11.WTG(j, e);
}

} // namespace

void fhcalc()
{
  clear(c19.FXD_GL.data());
  clear(c19.FYD_GL.data());
  clear(c19.FMD_GL.data());
  FXDISK = FYDISK = FMDISK = 0.0;
  const int ii = II(), jj = JJ();
  if (jj < 2)
    return;
  const double gm1 = GAMMA - 1.0, gm1g = gm1 / GAMMA;
  for (int j = 1; j <= jj - 1; ++j) {
    if (c14.JWFLAG(j) >= 1)
      continue;
    for (int i = 2; i <= ii - 1; ++i) {
      const double dh = HTC(i, j) - HTC(i - 1, j);
      // Cell i's speed for the jump test.
      {
        const auto &X = statr.X;
        const auto &Y = statr.Y;
        const double ax = 0.5 * ((X(i + 1, j) - X(i, j)) + (X(i + 1, j + 1) - X(i, j + 1)));
        const double ay = 0.5 * ((Y(i + 1, j) - Y(i, j)) + (Y(i + 1, j + 1) - Y(i, j + 1)));
        const double cx = 0.5 * ((X(i, j + 1) - X(i, j)) + (X(i + 1, j + 1) - X(i + 1, j)));
        const double cy = 0.5 * ((Y(i, j + 1) - Y(i, j)) + (Y(i + 1, j + 1) - Y(i + 1, j)));
        const double h = (ax * cy - ay * cx) / std::hypot(ax, ay);
        const double q = c11.MFLOW(j) / (RHOC(i, j) * h);
        if (!(std::fabs(dh) >= 1e-6 * q * q))
          continue;
      }
      DD v[NDISK];
      for (int l = 0; l < 2; ++l)
        for (int m = 0; m < 3; ++m) {
          const int k = 2 * (3 * l + m);
          v[k] = DD::var(statr.X(i - 1 + m, j + l), k);
          v[k + 1] = DD::var(statr.Y(i - 1 + m, j + l), k + 1);
        }
      v[12] = DD::var(RHOC(i - 1, j), 12);
      v[13] = DD::var(RHOC(i, j), 13);
      v[14] = DD::var(HTC(i - 1, j), 14);
      v[15] = DD::var(HTC(i, j), 15);
      v[16] = DD::var(c11.MFLOW(j), 16);
      // Nodes: x(m, l) = v[2*(3l+m)], y = v[2*(3l+m)+1].
      auto X = [&](int m, int l) { return v[2 * (3 * l + m)]; };
      auto Y = [&](int m, int l) { return v[2 * (3 * l + m) + 1]; };
      const CellGeo g0 = cell_geo(X(0, 0), Y(0, 0), X(1, 0), Y(1, 0), X(0, 1), Y(0, 1), X(1, 1), Y(1, 1));
      const CellGeo g1 = cell_geo(X(1, 0), Y(1, 0), X(2, 0), Y(2, 0), X(1, 1), Y(1, 1), X(2, 1), Y(2, 1));
      const DD q0 = v[16] / (v[12] * g0.h), q1 = v[16] / (v[13] * g1.h);
      const DD p0 = (v[14] - DD(0.5) * q0 * q0) * DD(gm1g) * v[12];
      const DD p1 = (v[15] - DD(0.5) * q1 * q1) * DD(gm1g) * v[13];
      const DD ddh = v[15] - v[14];
      const DD kf = DD(0.5) * (ddh * (v[12] + v[13]) -
                               log(v[15] / (v[14] + DD(c07.ETAH) * ddh)) * DD(GAMMA / gm1) * (p0 + p1));
      const DD n = DD(0.5) * (g0.cy + g1.cy), o = DD(0.5) * (g0.cx + g1.cx);
      const DD lx = DD(0.5) * (g0.xc + g1.xc) - DD(XMOM), my = DD(0.5) * (g0.yc + g1.yc) - DD(YMOM);
      const DD fx = kf * n, fy = -(kf * o), fm = kf * (lx * o + my * n);
      FXDISK += fx.v;
      FYDISK += fy.v;
      FMDISK += fm.v;
      spread(i, j, fx.d, c19.FXD_GL.data());
      spread(i, j, fy.d, c19.FYD_GL.data());
      spread(i, j, fm.d, c19.FMD_GL.data());
    }
  }
}

// ---------------------------------------------------------------------------
// Forces of the elements.
// ---------------------------------------------------------------------------
namespace
{

// Linearisation of a quantity of side s of element n at station i whose
// derivatives with respect to the station's HT, EN, UE, TH, DS and the
// Reynolds number are d[1..6] (HT is held, as the edge tables hold it),
// and with respect to its edge-velocity gradient d_un, through the edge
// velocity (its inviscid part, density factor and thickness correction),
// the thicknesses and the Reynolds number.
void station_lin(int i, int n, int s, const double *d, double d_un, double *t)
{
  clear(t);
  const int jj = JJ(), nrhs = c03.NRHS;
  const bool upper = s % 2 == 1;
  const int jw = upper ? c14.JW1(n) : c14.JW2(n), jn = upper ? jw + 1 : jw - 1;
  const int tube = upper ? jj + jw : jj + jw - 1;
  const int t1 = upper ? jw : jn, t2 = upper ? jn : jw;
  const int r2 = 2 * jj + 3 * s - 2, r3 = 2 * jj + 3 * s - 1;
  double ue, ue_u0, ue_ug, ue_th, ue_ds;
  uef(c11.UEINV(i, s), c11.UEGRAD(i, s), THETA(i, s), DSTAR(i, s), WTH, WDS, ue, ue_u0, ue_ug, ue_th, ue_ds);
  const double t_en = d[2], t_ue = d[3], t_th = d[4], t_ds = d[5], t_re = d[6];
  const double a_u0 = ue_u0 * t_ue, a_ug = ue_ug * t_ue + d_un;
  auto q_coef = [&](int q) {
    return a_u0 * ues.UEINV_D(i, s, q) + t_en * ues.RHO0F_D(i, s, q) + a_ug * ues.UEGRAD_D(i, s, q);
  };
  for (int k = 1; k <= nrhs; ++k) {
    double v = (ue_th * t_ue + t_th) * sol(r2, k, i) + (ue_ds * t_ue + t_ds) * sol(r3, k, i);
    v += q_coef(1) * sol(tube, k, i - 1) + q_coef(2) * sol(tube, k, i);
    for (int off = 0; off < 3; ++off)
      v += q_coef(4 + 2 * off) * sol(t1, k, i - 1 + off) + q_coef(5 + 2 * off) * sol(t2, k, i - 1 + off);
    t[k] = -v;
  }
  t[c05.KMASS] += q_coef(3);
  t[c05.KALFA] += q_coef(10);
  t[c05.KMAS1(n)] += q_coef(12);
  t[c05.KSBLE(n)] += q_coef(13);
  for (int p = 1; p <= NPOSX; ++p)
    t[c05.KPOS(p)] += q_coef(13 + p);
  t[c05.KREYN] += t_re;
  t[1] -= t_ue * (UEDGE(i, s) - ue);
}

// Linearisation of the wall shear of side s of element n at station i.
void tau_lin(int i, int n, int s, double *t)
{
  double d[7] = {0.0};
  for (int q = 1; q <= 6; ++q)
    d[q] = c11.TAUW_D(i, s, q);
  station_lin(i, n, s, d, 0.0, t);
}

// Wall shear of side s at station i of the stored state in the closure of
// type ivtyp (1 laminar, 2 turbulent), with its derivatives with respect
// to the station's HT, EN, UE, TH, DS and the Reynolds number in d[1..6].
double closure_shear(int i, int s, int ivtyp, double *d)
{
  double par[BL_NPAR], var[BL_NVAR] = {}, vj[BL_VJN] = {}, pj[BL_PJN] = {};
  bl_side_params(s, par);
  bl_stored_station(i, s, var);
  // The turbulent wall shear does not depend on the shear variable; a
  // laminar station holds an exponent there.
  var[V_CT - 1] = 0.03;
  blkin(0.0, par, var, vj, pj);
  blvar(ivtyp, 0.0, 0.0, par, var, vj, pj);
  const double rh = vj_val(vj, R_RH), cf = vj_val(vj, R_CF), ue = var[V_UE - 1];
  const int vars[5] = {V_HT, V_EN, V_UE, V_TH, V_DS};
  for (int n = 0; n < 5; ++n) {
    const int j = vars[n];
    d[n + 1] = 0.5 * ue * ue * (vj_d(vj, R_RH, j) * cf + rh * vj_d(vj, R_CF, j));
    if (j == V_UE)
      d[n + 1] += rh * ue * cf;
  }
  d[6] = 0.5 * ue * ue * (pj_d(pj, R_RH, P_RE) * cf + rh * pj_d(pj, R_CF, P_RE));
  return 0.5 * rh * ue * ue * cf;
}

// Change of XI of side s (element n) at station i per unit of the global
// variables that move the stations: the stagnation point, the geometry
// modes and the position modes.  Added to t.
void xi_lin(int i, int n, int s, double scale, double *t)
{
  const auto wall_move = [](int node, int side) {
    const int e = (side + 1) / 2;
    const int j = side % 2 == 1 ? c14.JW1(e) : c14.JW2(e);
    return (side % 2 == 1 ? 1.0 : -1.0) * std::hypot(c01.DXE(node, j, e), c01.DYE(node, j, e));
  };
  t[c05.KSBLE(n)] += scale * (wall_move(c14.ILE(n), s) - wall_move(i, s));
  for (int q = 1; q <= NMOD(); ++q) {
    const int g = c03.IGMOD(q);
    t[c05.KMOD(g)] += scale * ues.XI_MOD(i, s, g);
  }
  for (int q = 1; q <= NPOS(); ++q) {
    const int p = c03.IGPOS(q);
    t[c05.KPOS(p)] += scale * ues.XI_POS(i, s, p);
  }
}

// Linearisation of the transition point of side s (element n), whose
// interval ends at station i, from its derivatives with respect to the
// interval's two station vectors and the parameters.
void xt_lin(int i, int n, int s, double *t)
{
  const double *x1 = nullptr, *x2 = nullptr, *xp = nullptr;
  transition_point_derivatives(s, x1, x2, xp);
  static double w[NCOL];
  clear(t);
  const int jj = JJ(), nrhs = c03.NRHS;
  for (int st = 0; st < 2; ++st) {
    const double *x = st == 0 ? x1 : x2;
    const int node = i - 1 + st;
    const double d[7] = {0.0, 0.0, x[V_EN - 1], x[V_UE - 1], x[V_TH - 1], x[V_DS - 1], 0.0};
    station_lin(node, n, s, d, x[V_UN - 1], w);
    for (int k = 1; k < NCOL; ++k)
      t[k] += w[k];
    xi_lin(node, n, s, x[V_XI - 1], t);
  }
  // The exponent of the laminar station 1 is its first unknown.
  const double x_n = x1[(KTRTYP() == 1 ? V_AE : V_AF) - 1];
  const int r1 = 2 * jj + 3 * s - 3;
  for (int k = 1; k <= nrhs; ++k)
    t[k] -= x_n * sol(r1, k, i - 1);
  // Parameters: the Reynolds number (with the Mach number when the
  // Reynolds number is not a variable of its own), the free-stream speed,
  // the forced-transition point and the frequency.
  const double f_mass =
      c05.KREYN == 0 && c07.FFLIN(4) != 0.0
          ? REYN * (c07.FFLIN(5) / MUINF - c07.FFLIN(1) / RHOINF - c07.FFLIN(2) / QINF) / c07.FFLIN(4)
          : 0.0;
  const double ut_scale = c07.FFLIN(4) != 0.0 ? c07.FFLIN(2) / c07.FFLIN(4) : 0.0;
  t[c05.KREYN] += xp[P_RE - 1];
  t[c05.KMASS] += xp[P_RE - 1] * f_mass + xp[P_UT - 1] * ut_scale;
  t[c05.KFREQ(s)] += xp[P_FR - 1];
  const double xf = xp[P_XF - 1];
  if (xf != 0.0) {
    const int ile = c14.ILE(n);
    const auto wm = [&](int side) {
      const int j = side % 2 == 1 ? c14.JW1(n) : c14.JW2(n);
      return (side % 2 == 1 ? 1.0 : -1.0) * std::hypot(c01.DXE(ile, j, n), c01.DYE(ile, j, n));
    };
    const double l_ile = wm(s);
    t[c05.KSBLE(n)] += xf * (c08.XTR(s) <= 0.0 ? l_ile * std::fabs(c08.XTR(s)) : l_ile);
    for (int q = 1; q <= NMOD(); ++q) {
      const int g = c03.IGMOD(q);
      t[c05.KMOD(g)] += xf * xiforc_mode(s, g);
    }
  }
  t[0] = 0.0;
}

// The wall shear of the transition interval of side s (element n), if it
// ends at station i: beside the mean of the two stations' shears the panel
// carries the share that makes it the mean laminar shear over the part
// ahead of the transition point and the mean turbulent one behind it,
//   f (tau1 + tau2_lam) / 2 + (1 - f) (tau1_turb + tau2) / 2,
// f = (XIT - XI1) / (XI2 - XI1), station 1 laminar and station 2 turbulent.
// The friction drag then moves with the transition point inside the
// interval and goes on continuously as the point passes a station, where
// the passed station changes its closure.  Returns the share and its
// linearisation in lin.
double transition_share(int i, int n, int s, double *lin)
{
  clear(lin);
  if (c03.ITRTYP(s) == 0 || ITRANS(s) != i || i - 1 <= c14.ILE(n))
    return 0.0;
  const double x1 = c11.XI(i - 1, s), x2 = c11.XI(i, s), dx = x2 - x1;
  if (!(dx > 0.0))
    return 0.0;
  const double f = std::clamp((XIT(s) - x1) / dx, 0.0, 1.0);
  double d2l[7] = {0.0}, d1t[7] = {0.0};
  const double a = 0.5 * (closure_shear(i, s, 1, d2l) - TAUW(i, s));
  const double b = 0.5 * (closure_shear(i - 1, s, 2, d1t) - TAUW(i - 1, s));
  static double w[NCOL];
  auto add = [&](double c) {
    for (int k = 1; k < NCOL; ++k)
      lin[k] += c * w[k];
  };
  station_lin(i, n, s, d2l, 0.0, w);
  add(0.5 * f);
  tau_lin(i, n, s, w);
  add(-0.5 * f);
  station_lin(i - 1, n, s, d1t, 0.0, w);
  add(0.5 * (1.0 - f));
  tau_lin(i - 1, n, s, w);
  add(-0.5 * (1.0 - f));
  if (f > 0.0 && f < 1.0) {
    const double c = (a - b) / dx;
    xt_lin(i, n, s, w);
    add(c);
    xi_lin(i - 1, n, s, -(1.0 - f) * c, lin);
    xi_lin(i, n, s, -f * c, lin);
  }
  lin[0] = 0.0;
  return f * a + (1.0 - f) * b;
}

} // namespace

void taulin(int i, int is, double *tau)
{
  tau_lin(i, (is + 1) / 2, is, tau);
  tau[0] = 0.0;
}

int ldcalc()
{
  const int nrhs = c03.NRHS;
  const double sa = std::sin(ALFA), ca = std::cos(ALFA);
  LIFT = CDP = CMOM = CDF = 0.0;
  clear(c19.LIFT_GL.data());
  clear(c19.CMOM_GL.data());
  clear(c19.CDF_GL.data());
  for (int n = 1; n <= NBL(); ++n) {
    const int i0 = c14.ILE(n), i1 = c14.ITE(n), s1 = c14.IS1(n), s2 = c14.IS2(n);
    const int j1 = c14.JW1(n), j2 = c14.JW2(n), npt = stati.NPT(n);
    double *bl = fw.BLIFT[n - 1], *bm = fw.BMOMN[n - 1], *bd = fw.BDRAGF[n - 1];
    clear(bl);
    clear(bm);
    clear(bd);
    double cl = 0.0, cdp = 0.0, cm = 0.0, cdf = 0.0;
    double pa, pb;
    pwlin(i1, n, pa, pb, fw.PO1, fw.PO2, true);
    const double pte = 0.5 * (pa + pb);
    for (int k = 0; k < NCOL; ++k)
      fw.PITE[k] = 0.5 * (fw.PO1[k] + fw.PO2[k]);
    const double *xb = XB.col(n), *yb = YB.col(n), *xbp = XBP.col(n), *ybp = YBP.col(n), *sb = SB.col(n);
    const double sst = SST(n);
    double x1p = seval(sst, xb, xbp, sb, npt), y1p = seval(sst, yb, ybp, sb, npt);
    double x2p = x1p, y2p = y1p;
    double pm1, pm2;
    const bool visc = c10.LVISC;
    clear(fw.TAUMS);
    clear(fw.TAUMP);
    pwlin(i0, n, pm1, pm2, fw.PM1, fw.PM2, true);
    const double len1 = sb[0] - sst, len2 = sb[npt - 1] - sst;
    // Contour slopes at the panel ends (position modes).
    double t1xp = deval(sst, xb, xbp, sb, npt), t1yp = deval(sst, yb, ybp, sb, npt);
    double t2xp = t1xp, t2yp = t1yp;
    for (int i = i0 + 1; i <= i1; ++i) {
      const int m = i - i0 + 1;
      const double a1 = sst + len1 * FRAC(m, s1), a2 = sst + len2 * FRAC(m, s2);
      const double x1 = seval(a1, xb, xbp, sb, npt), y1 = seval(a1, yb, ybp, sb, npt);
      const double x2 = seval(a2, xb, xbp, sb, npt), y2 = seval(a2, yb, ybp, sb, npt);
      const double dx1 = x1 - x1p, dy1 = y1 - y1p, dx2 = x2 - x2p, dy2 = y2 - y2p;
      double po1, po2;
      pwlin(i, n, po1, po2, fw.PO1, fw.PO2, true);
      const double p1 = 0.5 * (po1 + pm1) - pte, p2 = 0.5 * (po2 + pm2) - pte;
      const double fx = p1 * dy1 - p2 * dy2, fy = p2 * dx2 - p1 * dx1;
      cl += ca * fy - sa * fx;
      cdp += ca * fx + sa * fy;
      const double xm1 = 0.5 * (x1p + x1) - XMOM, ym1 = 0.5 * (y1p + y1) - YMOM;
      const double xm2 = 0.5 * (x2p + x2) - XMOM, ym2 = 0.5 * (y2p + y2) - YMOM;
      cm += p1 * (dx1 * xm1 + dy1 * ym1) - p2 * (dx2 * xm2 + dy2 * ym2);
      double t1 = 0.5 * (TAUW(i - 1, s1) + TAUW(i, s1)), t2 = 0.5 * (TAUW(i - 1, s2) + TAUW(i, s2));
      if (visc) {
        t1 += transition_share(i, n, s1, fw.TRANS1);
        t2 += transition_share(i, n, s2, fw.TRANS2);
      }
      cdf += ca * (dx1 * t1 + dx2 * t2) + sa * (dy1 * t1 + dy2 * t2);
      bl[c05.KALFA] -= sa * fy + ca * fx;
      bd[c05.KALFA] += ca * (dy1 * t1 + dy2 * t2) - sa * (dx1 * t1 + dx2 * t2);

      // Geometric variables: displacement of the panel ends per unit.
      auto geo = [&](int col, double ux1a, double uy1a, double ux1b, double uy1b, double ux2a, double uy2a,
                     double ux2b, double uy2b, bool moment) {
        const double ex1 = ux1b - ux1a, ey1 = uy1b - uy1a, ex2 = ux2b - ux2a, ey2 = uy2b - uy2a;
        bl[col] += ca * (p2 * ex2 - p1 * ex1) + sa * (p2 * ey2 - p1 * ey1);
        if (moment) {
          const double mx1 = 0.5 * (ux1a + ux1b), my1 = 0.5 * (uy1a + uy1b);
          const double mx2 = 0.5 * (ux2a + ux2b), my2 = 0.5 * (uy2a + uy2b);
          bm[col] += p1 * (ex1 * xm1 + ey1 * ym1 + mx1 * dx1 + my1 * dy1) -
                     p2 * (ex2 * xm2 + ey2 * ym2 + mx2 * dx2 + my2 * dy2);
        }
        bd[col] += ca * (ex1 * t1 + ex2 * t2) + sa * (ey1 * t1 + ey2 * t2);
      };
      for (int e = 1; e <= NBL(); ++e)
        geo(c05.KSBLE(e), c01.DXE(i - 1, j1, e), c01.DYE(i - 1, j1, e), c01.DXE(i, j1, e), c01.DYE(i, j1, e),
            c01.DXE(i - 1, j2, e), c01.DYE(i - 1, j2, e), c01.DXE(i, j2, e), c01.DYE(i, j2, e), true);
      const double t1x = deval(a1, xb, xbp, sb, npt), t1y = deval(a1, yb, ybp, sb, npt);
      const double t2x = deval(a2, xb, xbp, sb, npt), t2y = deval(a2, yb, ybp, sb, npt);
      // Geometry modes move the wall stations along the outward normal;
      // the boundary-layer stations, and with them the wall shear, stay
      // with the moved stations.
      for (int q = 1; q <= NMOD(); ++q) {
        const int g = c03.IGMOD(q);
        geo(c05.KMOD(g), gsens.XSEN(i - 1, s1, g), gsens.YSEN(i - 1, s1, g), gsens.XSEN(i, s1, g),
            gsens.YSEN(i, s1, g), gsens.XSEN(i - 1, s2, g), gsens.YSEN(i - 1, s2, g), gsens.XSEN(i, s2, g),
            gsens.YSEN(i, s2, g), true);
      }
      for (int q = 1; q <= NPOS(); ++q) {
        const int p = c03.IGPOS(q);
        const double f1a = len1 * c18.FRAC_POS(m - 1, s1, p), f1b = len1 * c18.FRAC_POS(m, s1, p);
        const double f2a = len2 * c18.FRAC_POS(m - 1, s2, p), f2b = len2 * c18.FRAC_POS(m, s2, p);
        geo(c05.KPOS(p), c18.XWPOS(i - 1, s1, p) + t1xp * f1a, c18.YWPOS(i - 1, s1, p) + t1yp * f1a,
            c18.XWPOS(i, s1, p) + t1x * f1b, c18.YWPOS(i, s1, p) + t1y * f1b,
            c18.XWPOS(i - 1, s2, p) + t2xp * f2a, c18.YWPOS(i - 1, s2, p) + t2yp * f2a,
            c18.XWPOS(i, s2, p) + t2x * f2b, c18.YWPOS(i, s2, p) + t2y * f2b, true);
      }
      geo(c05.KALFA, c01.DXROT(i - 1, j1), c01.DYROT(i - 1, j1), c01.DXROT(i, j1), c01.DYROT(i, j1),
          c01.DXROT(i - 1, j2), c01.DYROT(i - 1, j2), c01.DXROT(i, j2), c01.DYROT(i, j2), false);

      if (visc) {
        tau_lin(i, n, s1, fw.TAUOS);
        tau_lin(i, n, s2, fw.TAUOP);
        for (int k = 1; k <= nrhs; ++k) {
          const double t1k = 0.5 * (fw.TAUMS[k] + fw.TAUOS[k]) + fw.TRANS1[k],
                       t2k = 0.5 * (fw.TAUMP[k] + fw.TAUOP[k]) + fw.TRANS2[k];
          bd[k] += ca * (dx1 * t1k + dx2 * t2k) + sa * (dy1 * t1k + dy2 * t2k);
        }
        std::memcpy(fw.TAUMS, fw.TAUOS, sizeof fw.TAUMS);
        std::memcpy(fw.TAUMP, fw.TAUOP, sizeof fw.TAUMP);
      }
      for (int k = 1; k <= nrhs; ++k) {
        const double p1k = 0.5 * (fw.PM1[k] + fw.PO1[k]) - fw.PITE[k];
        const double p2k = 0.5 * (fw.PM2[k] + fw.PO2[k]) - fw.PITE[k];
        bl[k] += ca * (dx2 * p2k - dx1 * p1k) + sa * (dy2 * p2k - dy1 * p1k);
        bm[k] += p1k * (dx1 * xm1 + dy1 * ym1) - p2k * (dx2 * xm2 + dy2 * ym2);
      }
      std::memcpy(fw.PM1, fw.PO1, sizeof fw.PM1);
      std::memcpy(fw.PM2, fw.PO2, sizeof fw.PM2);
      pm1 = po1;
      pm2 = po2;
      x1p = x1;
      y1p = y1;
      x2p = x2;
      y2p = y2;
      t1xp = t1x;
      t1yp = t1y;
      t2xp = t2x;
      t2yp = t2y;
    }
    CLEL(n) = cl;
    CDPEL(n) = cdp;
    CMEL(n) = cm;
    CDFEL(n) = cdf;
    LIFT += cl;
    CDP += cdp;
    CMOM += cm;
    CDF += cdf;
    for (int k = 1; k <= nrhs; ++k) {
      c19.LIFT_GL(k) += bl[k];
      c19.CMOM_GL(k) += bm[k];
      c19.CDF_GL(k) += bd[k];
    }
  }
  fhcalc();
  const double sa2 = sa, ca2 = ca;
  LIFT += sa2 * FXDISK - ca2 * FYDISK;
  CMOM -= FMDISK;
  for (int k = 1; k <= nrhs; ++k) {
    c19.LIFT_GL(k) += sa2 * c19.FXD_GL(k) - ca2 * c19.FYD_GL(k);
    c19.CMOM_GL(k) -= c19.FMD_GL(k);
  }
  c19.LIFT_GL(c05.KALFA) += ca2 * FXDISK + sa2 * FYDISK;
  c19.LIFT_GL(0) = c19.CMOM_GL(0) = c19.CDF_GL(0) = 0.0;
  return AF_OK;
}

// ---------------------------------------------------------------------------
// Viscous drag.
// ---------------------------------------------------------------------------
int dvcalc()
{
  CDV = 0.0;
  clear(c19.CDV_GL.data());
  if (IBLINI == 0)
    return AF_OK;
  const int ii = II(), jj = JJ(), nrhs = c03.NRHS, i = ii - 1;
  const double gm1 = GAMMA - 1.0;
  const double m2 = MINF * MINF, a1 = 0.4 * m2 + 1.0, gm2 = GAMMA * m2;
  for (int n = 1; n <= NBL(); ++n) {
    CDVEL(n) = 0.0;
    double pw1, pw2;
    pwlin(i, n, pw1, pw2, fw.PW1, fw.PW2, false);
    for (int side = 0; side < 2; ++side) {
      const int s = side == 0 ? c14.IS1(n) : c14.IS2(n);
      const double pw = side == 0 ? pw1 : pw2;
      const double *pgl = side == 0 ? fw.PW1 : fw.PW2;
      const double q = c11.UEINV(i, s), th = THETA(i, s), ds = DSTAR(i, s);
      const double base = 1.0 - 0.5 * q * q / HTINF;
      const double rho = RHO0 * c11.RHO0F(i, s) * std::pow(base, 1.0 / gm1);
      const double p = pw + P0;
      const double e = (ds / th + a1) * 0.5 / gm2;
      const double ratio = PINF / p;
      const double d = th * q * q * std::pow(ratio, e) * rho;
      CDVEL(n) += d;
      CDV += d;
      // Partial derivatives of D.
      const double lnr = std::log(ratio);
      const double d_p = -e * d / p;
      const double d_th = d / th + d * lnr * (-ds / (th * th)) * 0.5 / gm2;
      const double d_ds = d * lnr * (1.0 / th) * 0.5 / gm2;
      const double rho_q = rho * (1.0 / gm1) * (-q / HTINF) / base;
      const double d_q = 2.0 * d / q + d / rho * rho_q;
      const double d_f = d / c11.RHO0F(i, s);
      const int r2 = 2 * jj + 3 * s - 2, r3 = 2 * jj + 3 * s - 1;
      // Edge-speed and density-factor changes through the quantities of
      // the edge tables (field columns with the minus sign, explicit globals).
      const int jw = s % 2 == 1 ? c14.JW1(n) : c14.JW2(n);
      const int jn = s % 2 == 1 ? jw + 1 : jw - 1;
      const int tube = s % 2 == 1 ? jj + jw : jj + jw - 1;
      // The side's wall pair: streamline t = 1 below t = 2.
      const int t1 = s % 2 == 1 ? jw : jn, t2 = s % 2 == 1 ? jn : jw;
      for (int k = 1; k <= nrhs; ++k) {
        double lin = d_p * pgl[k];
        lin += -d_th * sol(r2, k, i) - d_ds * sol(r3, k, i);
        double sq = 0.0;
        auto add = [&](int qi, double u) {
          sq += (d_q * ues.UEINV_D(i, s, qi) + d_f * ues.RHO0F_D(i, s, qi)) * u;
        };
        add(1, sol(tube, k, i - 1));
        add(2, sol(tube, k, i));
        for (int off = 0; off < 3; ++off) {
          add(4 + 2 * off, sol(t1, k, i - 1 + off));
          add(5 + 2 * off, sol(t2, k, i - 1 + off));
        }
        lin -= sq;
        c19.CDV_GL(k) += lin;
      }
      auto direct = [&](int col, int qi) {
        c19.CDV_GL(col) += d_q * ues.UEINV_D(i, s, qi) + d_f * ues.RHO0F_D(i, s, qi);
      };
      direct(c05.KMASS, 3);
      direct(c05.KALFA, 10);
      direct(c05.KMAS1(n), 12);
      direct(c05.KSBLE(n), 13);
      for (int p = 1; p <= NPOSX; ++p)
        direct(c05.KPOS(p), 13 + p);
      c19.CDV_GL(c05.KMASS) +=
          (e * d * c07.FFLIN(3) / PINF + (0.2 / (GAMMA * m2) - e / m2) * lnr * d) / c07.FFLIN(4);
    }
  }
  c19.CDV_GL(0) = 0.0;
  return AF_OK;
}

// ---------------------------------------------------------------------------
// Wave drag and the exit-speed loss of the actuator-disk tubes.
// ---------------------------------------------------------------------------
namespace
{

// Inputs of one cell: four nodes (x, y), the density and the tube mass
// flow, and the freestream pressure.
constexpr int NCELL = 11;
using DC = Dual<NCELL>;

// Isentropic exit speed of cell (i, j) with its linearisation over the
// columns; u_gl receives the column terms and the explicit global terms.
double exit_speed(int i, int j, double *u_gl)
{
  const int nrhs = c03.NRHS, jj = JJ();
  const double gm1 = GAMMA - 1.0, gm1g = gm1 / GAMMA, htc = HTC(i, j);
  DC v[NCELL];
  const int ni[4] = {i, i + 1, i, i + 1}, nj[4] = {j, j, j + 1, j + 1};
  for (int m = 0; m < 4; ++m) {
    v[2 * m] = DC::var(statr.X(ni[m], nj[m]), 2 * m);
    v[2 * m + 1] = DC::var(statr.Y(ni[m], nj[m]), 2 * m + 1);
  }
  v[8] = DC::var(RHOC(i, j), 8);
  v[9] = DC::var(c11.MFLOW(j), 9);
  v[10] = DC::var(PINF, 10);
  const DC ax = DC(0.5) * ((v[2] - v[0]) + (v[6] - v[4]));
  const DC ay = DC(0.5) * ((v[3] - v[1]) + (v[7] - v[5]));
  const DC cx = DC(0.5) * ((v[4] - v[0]) + (v[6] - v[2]));
  const DC cy = DC(0.5) * ((v[5] - v[1]) + (v[7] - v[3]));
  const DC h = (ax * cy - ay * cx) / sqrt(ax * ax + ay * ay);
  DC q = v[9] / (v[8] * h);
  if (q.v * q.v > 2.0 * htc)
    q = DC(0.95 * std::sqrt(2.0 * htc));
  const DC r = DC(1.0) - q * q / DC(2.0 * htc);
  const DC p0 = pow(r, -GAMMA / gm1) * (DC(htc) - DC(0.5) * q * q) * v[8] * DC(gm1g);
  DC l = pow(v[10] / p0, gm1g);
  if (l.v > 0.9999999)
    l = DC(0.9999999);
  const DC u = sqrt(DC(2.0 * htc) * (DC(1.0) - l));
  for (int m = 0; m < 4; ++m) {
    const double dn = u.d[2 * m] * c01.NX(ni[m], nj[m]) + u.d[2 * m + 1] * c01.NY(ni[m], nj[m]);
    for (int c = 1; c <= nrhs; ++c)
      u_gl[c] -= dn * rhs.RHS(nj[m], c, ni[m]);
    const double dx = u.d[2 * m], dy = u.d[2 * m + 1];
    for (int e = 1; e <= NBL(); ++e)
      u_gl[c05.KSBLE(e)] += dx * c01.DXE(ni[m], nj[m], e) + dy * c01.DYE(ni[m], nj[m], e);
    for (int qq = 1; qq <= NPOS(); ++qq) {
      const int p = c03.IGPOS(qq);
      u_gl[c05.KPOS(p)] += dx * c01.DXPOS(ni[m], nj[m], p) + dy * c01.DYPOS(ni[m], nj[m], p);
    }
    u_gl[c05.KALFA] += dx * c01.DXROT(ni[m], nj[m]) + dy * c01.DYROT(ni[m], nj[m]);
  }
  for (int c = 1; c <= nrhs; ++c)
    u_gl[c] -= u.d[8] * rhs.RHS(jj + j, c, i);
  u_gl[c05.KMASS] += u.d[9] * c11.MFB(j) + u.d[10] * c07.FFLIN(3) / c07.FFLIN(4);
  for (int e = 1; e <= NBL(); ++e)
    u_gl[c05.KMAS1(e)] += u.d[9] * c11.WTG(j, e);
  return u.v;
}

} // namespace

int dwcalc()
{
  CDW = DMDISK = CDDISK = 0.0;
  clear(c19.CDW_GL.data());
  clear(c19.CDD_GL.data());
  const int ii = II(), jj = JJ(), nrhs = c03.NRHS;
  if (jj < 2)
    return AF_OK;
  const double gm1 = GAMMA - 1.0;
  for (int j = 1; j <= jj - 1; ++j) {
    if (c14.JWFLAG(j) >= 1)
      continue;
    const bool outside = j < JDELH1 || j > JDELH2;
    if (outside) {
      bool super = false;
      for (int i = 1; i <= ii - 1 && !super; ++i) {
        const double q2 = c01.Q(i, j) * c01.Q(i, j);
        super = q2 / ((HTINF - 0.5 * q2) * gm1) >= 1.0;
      }
      if (!super)
        continue;
    }
    clear(fw.U_GL[0]);
    clear(fw.U_GL[1]);
    const double u1 = exit_speed(1, j, fw.U_GL[0]);
    const double u2 = exit_speed(ii - 1, j, fw.U_GL[1]);
    const double du = u1 - u2, mf = c11.MFLOW(j);
    double *gl = outside ? c19.CDW_GL.data() : c19.CDD_GL.data();
    for (int k = 1; k <= nrhs; ++k)
      gl[k] += mf * (fw.U_GL[0][k] - fw.U_GL[1][k]);
    gl[c05.KMASS] += c11.MFB(j) * du;
    for (int e = 1; e <= NBL(); ++e)
      gl[c05.KMAS1(e)] += c11.WTG(j, e) * du;
    if (outside) {
      CDW += mf * du;
    } else {
      CDDISK += mf * du;
      DMDISK += mf;
    }
  }
  c19.CDW_GL(0) = c19.CDD_GL(0) = 0.0;
  return AF_OK;
}
