// Global variables and constraints: the dense system of the global-variable
// changes that remains after the block elimination, its rows, and its
// solve.

#include "af_io.h"
#include "kadu.h"
#include "kadu_bc.h"
#include "kadu_newton.h"
#include "kadu_report.h"
#include "kadu_state.h"
#include "kadu_update.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

// Room for column indices 0 to NGLX. Column 1 holds the constant part and columns 2 to NRHS the
// response to each global unknown, so unknown g sits in column g + 1.
constexpr int NCOL = NGLX + 1;

// Work of the constraint rows (no allocation per iteration).
struct GlobWork {
  // pwlin fills one row per station, with the columns numbered as in the constraint matrix.
  double P1[3][NCOL], P2[3][NCOL]; // wall pressures at stations i-1, i, i+1
  double A[NGLX * NGLX];           // dense matrix, leading dimension NGLX
  double B[NGLX];
};
GlobWork gw;

double &X(int r, int c)
{
  // A row reads: the sum over c >= 2 of X(r, c) times the change of unknown c - 1 equals X(r, 1).
  // Each constraint below is brought to this form.
  return c06.GCJAC(r, c);
}

// Solved column c of unknown r at station i (zero outside the grid).
double sol(int r, int c, int i)
{
  // Constraints that reach for a neighbour of an end station thus get no contribution instead of
  // an index outside the array.
  if (i < 1 || i > II())
    return 0.0;
  return rhs.RHS(r, c, i);
}

// Gaussian elimination with partial pivoting on A (n x n, leading dimension
// NGLX) for B in place.  False on a zero or non-finite pivot.
bool dense_solve(int n, double *a, double *b)
{
  // Column-major storage with 1-based indices. The stride is NGLX and not n, so it must match how
  // globit fills the matrix.
  auto at = [&](int r, int c) -> double & { return a[(r - 1) + NGLX * (c - 1)]; };
  for (int k = 1; k <= n; ++k) {
    // The largest remaining entry of the column becomes the pivot, which keeps the factors f at or
    // below 1 in size.
    int p = k;
    for (int r = k + 1; r <= n; ++r)
      if (std::fabs(at(r, k)) > std::fabs(at(p, k)))
        p = r;
    const double piv = at(p, k);
    if (piv == 0.0 || !std::isfinite(piv))
      return false;
    if (p != k) {
      // Columns left of k are already eliminated and not read again, so they need not be swapped.
      for (int c = k; c <= n; ++c)
        std::swap(at(p, c), at(k, c));
      std::swap(b[p - 1], b[k - 1]);
    }
    for (int r = k + 1; r <= n; ++r) {
      const double f = at(r, k) / piv;
      if (f == 0.0)
        continue;
      for (int c = k + 1; c <= n; ++c)
        at(r, c) -= f * at(k, c);
      b[r - 1] -= f * b[k - 1];
    }
  }
  // Back substitution from the last unknown up. A non-finite result returns false with b partly
  // overwritten, and the caller then ignores b.
  for (int k = n; k >= 1; --k) {
    double s = b[k - 1];
    for (int c = k + 1; c <= n; ++c)
      s -= at(k, c) * b[c - 1];
    b[k - 1] = s / at(k, k);
    if (!std::isfinite(b[k - 1]))
      return false;
  }
  return true;
}

// Freestream Reynolds number from the stagnation one, and its derivative
// in M^2.
double reynolds()
{
  return REYN * RHOINF * QINF / MUINF;
}
double reynolds_m2()
{
  // Product rule over RHOINF, QINF and MUINF, with FFLIN(1), FFLIN(2) and FFLIN(5) as their
  // respective derivatives.
  return REYN * (c07.FFLIN(2) * RHOINF + c07.FFLIN(1) * QINF) / MUINF - (reynolds() / MUINF) * c07.FFLIN(5);
}

// Number of rows of constraint code `code`.
int rows_of(int code)
{
  // These counts must agree with the rows globit writes for each code, since the message about a
  // singular system uses them to find empty rows.
  switch (code) {
  case 1:
    return 2 * NBL();
  case 3:
  case 4:
    return NBL();
  case 7:
  case 8:
    return 3;
  case 20:
  case 40:
    return NMOD();
  case 30:
  case 50:
    return NPOS();
  default:
    return 1;
  }
}

// Critical-frequency row of side s: frozen unless its frequency table is in
// use.  The integral of the critical-frequency rate over the laminar part
// of the side, with its linearisation through the boundary-layer unknowns
// of the side and the explicit Reynolds-number and frequency terms.
void frequency_row(int r, int s)
{
  const int k = c05.KFREQ(s);
  const int n = (s + 1) / 2;
  // The count -1 (none) reads as 0.
  if (stats.FREQ(0, s) == 0.0 || stati.KFREQ(s) <= 0) {
    // With a coefficient of 1 and a right-hand side still at 0, the solve returns a zero change
    // for this frequency.
    X(r, k) = 1.0;
    return;
  }
  const int jj = JJ(), nrhs = c03.NRHS;
  // The sum stops at the transition station and at the last but one grid station at the latest.
  const int l = c14.ILE(n), it = std::min(ITRANS(s), II() - 1);
  for (int i = l + 1; i <= it; ++i) {
    // Index 0 of the frequency dimension holds the critical wave, apart from the tracked ones that
    // start at 1.
    const double dxi = c11.XI(i, s) - c11.XI(i - 1, s);
    const double a = c13.AXFK(i, 0, s), am = c13.AXFK(i - 1, 0, s);
    // The constant part takes the negated trapezoidal integral, because the row drives the
    // integral to zero.
    X(r, 1) -= 0.5 * (a + am) * dxi;
    for (int ii : {i - 1, i}) {
      const double th_d = c13.AXFK_TH(ii, 0, s), ds_d = c13.AXFK_DS(ii, 0, s);
      // Rows of the side's two boundary-layer unknowns, placed after the 2 * jj flow unknowns in
      // steps of 3 per side. With jj = 40 they are 81 and 82 for side 1, 84 and 85 for side 2.
      const int r2 = 2 * jj + 3 * s - 2, r3 = 2 * jj + 3 * s - 1;
      // A local change is column 1 minus the sum of the other columns times the global changes.
      // Moving it across the equation gives the same minus sign for every column, the constant one
      // included, while direct terms in a global unknown enter with a plus.
      for (int c = 1; c <= nrhs; ++c)
        X(r, c) -= 0.5 * dxi * (th_d * sol(r2, c, ii) + ds_d * sol(r3, c, ii));
      X(r, c05.KREYN) += 0.5 * dxi * c13.AXFK_RE(ii, 0, s);
      X(r, k) += 0.5 * dxi * c13.AXFK_FR(ii, 0, s);
    }
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Far-field match of the doublets and the source.
// ---------------------------------------------------------------------------
void dbcon(int r1, int r2, int r3)
{
  const int ii = II(), jj = JJ(), nrhs = c03.NRHS;
  const int rows[3] = {r1, r2, r3};
  const int sdir[3] = {FF_DOUX, FF_DOUY, FF_SRCE};
  const int scol[3] = {c05.KDOUX, c05.KDOUY, c05.KSRCE};
  const double ca = std::cos(ALFA), sa = std::sin(ALFA);
  const double m2 = MINF * MINF;
  FarFieldVelocity f;
  // Each row asks that, summed over the two outer streamlines, the normal velocity times its
  // derivative in one strength vanishes. This is the condition for the least squared flow through
  // those lines.
  for (int j : {1, jj}) {
    for (int i = 2; i <= ii; ++i) {
      const double xa = statr.X(i - 1, j), ya = statr.Y(i - 1, j);
      const double xb = statr.X(i, j), yb = statr.Y(i, j);
      const double dx = xb - xa, dy = yb - ya, ds = std::hypot(dx, dy);
      // A segment of zero length has no normal, and ds is a divisor below.
      if (ds == 0.0)
        continue;
      const double xm = 0.5 * (xa + xb) - XROT, ym = 0.5 * (ya + yb) - YROT;
      phixy(xm, ym, GAMMA, ALFA, MINF, CIRC, SRCE, DOUX, DOUY, f);
      const double w1 = f.U + ca, w2 = f.V + sa;
      // Perturbation velocity plus the unit freestream, projected on the segment normal; the
      // factor ds is still included.
      const double bn = dy * w1 - dx * w2; // vn * ds
      // Mixed derivatives of the strength velocities in alpha and M^2 by
      // central differences (the velocities are linear in the strengths).
      const double ha = 1e-6, hm = 1e-6 * std::max(m2, 1e-2);
      double ua[3], va[3], um[3], vm[3];
      double pu[3], pv[3], mu[3], mv[3]; // strength velocities of the two sides of a difference
      phixy_strengths(xm, ym, GAMMA, ALFA + ha, MINF, CIRC, SRCE, DOUX, DOUY, pu, pv);
      phixy_strengths(xm, ym, GAMMA, ALFA - ha, MINF, CIRC, SRCE, DOUX, DOUY, mu, mv);
      for (int m = 0; m < 3; ++m) {
        ua[m] = (pu[m] - mu[m]) / (2 * ha);
        va[m] = (pv[m] - mv[m]) / (2 * ha);
      }
      phixy_strengths(xm, ym, GAMMA, ALFA, std::sqrt(m2 + hm), CIRC, SRCE, DOUX, DOUY, pu, pv);
      phixy_strengths(xm, ym, GAMMA, ALFA, std::sqrt(std::max(m2 - hm, 0.0)), CIRC, SRCE, DOUX, DOUY, mu, mv);
      const double hm2 = (m2 + hm) - std::max(m2 - hm, 0.0);
      for (int m = 0; m < 3; ++m) {
        um[m] = (pu[m] - mu[m]) / hm2;
        vm[m] = (pv[m] - mv[m]) / hm2;
      }
      for (int m = 0; m < 3; ++m) {
        const int r = rows[m], d = sdir[m];
        const double um_ = f.dU[d], vm_ = f.dV[d];
        const double am = dy * um_ - dx * vm_; // a_m * ds
        // am and bn each carry a factor ds, so one division leaves the integrand times ds.
        const double fm = am * bn / ds;        // a_m vn ds
        X(r, 1) -= fm;
        // Segment vector and midpoint derivatives.
        const double f_dx = (-vm_ * bn - am * w2) / ds - fm * dx / (ds * ds);
        const double f_dy = (um_ * bn + am * w1) / ds - fm * dy / (ds * ds);
        const double f_xm =
            ((dy * f.dUx[d] - dx * f.dVx[d]) * bn + am * (dy * f.dU[FF_X] - dx * f.dV[FF_X])) / ds;
        const double f_ym =
            ((dy * f.dUy[d] - dx * f.dVy[d]) * bn + am * (dy * f.dU[FF_Y] - dx * f.dV[FF_Y])) / ds;
        // Moving the first node by 1 shortens dx by 1 and moves the midpoint by 0.5; moving the
        // second lengthens dx by 1 with the same midpoint shift.
        const double gx[2] = {-f_dx + 0.5 * f_xm, f_dx + 0.5 * f_xm};
        const double gy[2] = {-f_dy + 0.5 * f_ym, f_dy + 0.5 * f_ym};
        for (int e = 0; e < 2; ++e) {
          const int in = i - 1 + e;
          // A node's own unknown is its movement along the direction (NX, NY), so the gradient is
          // projected on it.
          const double dn = gx[e] * c01.NX(in, j) + gy[e] * c01.NY(in, j);
          for (int c = 1; c <= nrhs; ++c)
            X(r, c) -= dn * rhs.RHS(j, c, in);
          // Nodes also move directly with the stagnation points, the position modes and the
          // rotation; these shifts are not part of the solved node movement and are added to their
          // own columns.
          for (int el = 1; el <= NBL(); ++el)
            X(r, c05.KSBLE(el)) += gx[e] * c01.DXE(in, j, el) + gy[e] * c01.DYE(in, j, el);
          for (int q = 1; q <= NPOS(); ++q) {
            const int p = c03.IGPOS(q);
            X(r, c05.KPOS(p)) += gx[e] * c01.DXPOS(in, j, p) + gy[e] * c01.DYPOS(in, j, p);
          }
          X(r, c05.KALFA) += gx[e] * c01.DXROT(in, j) + gy[e] * c01.DYROT(in, j);
        }
        // Strengths and circulation.
        for (int n = 0; n < 3; ++n)
          X(r, scol[n]) += am * (dy * f.dU[sdir[n]] - dx * f.dV[sdir[n]]) / ds;
        X(r, c05.KCIRC) += am * (dy * f.dU[FF_CIRC] - dx * f.dV[FF_CIRC]) / ds;
        // Angle of attack and Mach number.
        const double bn_a = dy * (f.dU[FF_ALFA] - sa) - dx * (f.dV[FF_ALFA] + ca);
        const double am_a = dy * ua[m] - dx * va[m];
        X(r, c05.KALFA) += (am_a * bn + am * bn_a) / ds;
        const double bn_m = dy * f.dU[FF_M2] - dx * f.dV[FF_M2];
        const double am_m = dy * um[m] - dx * vm[m];
        // The derivative is taken in M^2, while the unknown is the mass variable; dividing by
        // FFLIN(4) converts one to the other.
        X(r, c05.KMASS) += (am_m * bn + am * bn_m) / ds / c07.FFLIN(4);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Inverse least-squares rows.
// ---------------------------------------------------------------------------
namespace
{

// Adds the station's contribution of the pressure quantity of ISPRES to
// row r with the DOF's own column ig.
void fit_station(int r, int ig, int i, int n)
{
  const int nrhs = c03.NRHS;
  double p1, p2;
  pwlin(i, n, p1, p2, gw.P1[0], gw.P2[0], false);
  // Wall stations count from 1 at the leading edge, which is how the target pressures in SVC are
  // stored.
  const int m = i - c14.ILE(n) + 1;
  const double ps1 = statr.SVC(m, c14.IS1(n)), ps2 = statr.SVC(m, c14.IS2(n));
  double q, qs;
  const double *d1 = gw.P1[0], *d2 = gw.P2[0];
  double dq[NCOL] = {};
  switch (c03.ISPRES) {
  case 0:
    // Fits the pressure difference of the two sides; cases 1 and 2 fit one side alone. Any other
    // value leaves the row without a contribution.
    q = p1 - p2;
    qs = ps1 - ps2;
    for (int c = 0; c <= nrhs; ++c)
      dq[c] = d1[c] - d2[c];
    break;
  case 1:
    q = p1;
    qs = ps1;
    for (int c = 0; c <= nrhs; ++c)
      dq[c] = d1[c];
    break;
  case 2:
    q = p2;
    qs = ps2;
    for (int c = 0; c <= nrhs; ++c)
      dq[c] = d2[c];
    break;
  default:
    return;
  }
  // Sensitivity of the fitted quantity to the unknown that owns this row; it weights the station's
  // linearised misfit, as in the normal equations of a least-squares fit.
  const double d = dq[ig];
  for (int c = 2; c <= nrhs; ++c)
    X(r, c) += dq[c] * d;
  // With q = -0.30, a target of -0.25, dq[1] = 0 and d = 2, the station adds 0.05 * 2 = 0.10,
  // pushing q up toward the target.
  X(r, 1) += (dq[1] - (q - qs)) * d;
}

} // namespace

void modmin(int r, int k)
{
  const int ig = c05.KMOD(k);
  for (int n = 1; n <= NBL(); ++n)
    for (int i = c14.ILE(n); i <= c14.ITE(n); ++i) {
      const int m = i - c14.ILE(n) + 1;
      // Stations where the mode moves neither side are left out of its fit, so the mode is matched
      // only where it shapes the wall.
      if (std::fabs(c16.DNMODE(k, m, c14.IS1(n))) < 1e-6 && std::fabs(c16.DNMODE(k, m, c14.IS2(n))) < 1e-6)
        continue;
      fit_station(r, ig, i, n);
    }
}

void posmin(int r, int k)
{
  const int ig = c05.KPOS(k);
  for (int e = 1; e <= c03.NELPOS(k); ++e) {
    const int n = c03.IELPOS(e, k);
    // Entries that name no existing element are skipped. Unlike modmin, the rest contribute all
    // their stations from leading to trailing edge.
    if (n < 1 || n > NBL())
      continue;
    for (int i = c14.ILE(n); i <= c14.ITE(n); ++i)
      fit_station(r, ig, i, n);
  }
}

void scatter_global_changes()
{
  // Column k belongs to unknown k - 1. A variable whose column is 0 or 1 reads slots -1 or 0,
  // which globit holds at zero, so it gets no change.
  auto dg = [](int k) { return c06.DGLOB(k - 1); };
  c04.DDOUX = dg(c05.KDOUX);
  c04.DDOUY = dg(c05.KDOUY);
  c04.DCIRC = dg(c05.KCIRC);
  c04.DSRCE = dg(c05.KSRCE);
  c04.DALFA = dg(c05.KALFA);
  c04.DMASS = dg(c05.KMASS);
  c04.DPREX = dg(c05.KPREX);
  c04.DREYN = dg(c05.KREYN);
  c04.DPDX0 = dg(c05.KPDX0);
  c04.DPDX1 = dg(c05.KPDX1);
  c04.DPDD0 = dg(c05.KPDD0);
  c04.DPDD1 = dg(c05.KPDD1);
  c04.DDELH = dg(c05.KDELH);
  // Running to NBX and not NBL also refreshes the entries of elements not in use.
  for (int n = 1; n <= NBX; ++n) {
    c04.DSBLE(n) = dg(c05.KSBLE(n));
    c04.DMAS1(n) = dg(c05.KMAS1(n));
  }
  for (int m = 1; m <= NMOD(); ++m)
    c04.DMOD(c03.IGMOD(m)) = dg(c05.KMOD(c03.IGMOD(m)));
  for (int m = 1; m <= NPOS(); ++m)
    c04.DPOS(c03.IGPOS(m)) = dg(c05.KPOS(c03.IGPOS(m)));
  for (int s = 1; s <= 2 * NBX; ++s)
    c04.DFREQ(s) = dg(c05.KFREQ(s));
}

// ---------------------------------------------------------------------------
// The global solve.
// ---------------------------------------------------------------------------
int globit()
{
  const int nrhs = c03.NRHS, ngl = c03.NGVAR, jj = JJ();
  const double m2 = MINF * MINF;
  const double dmdm2 = c07.FFLIN(4), qref = c07.FFLIN(7), dq = c07.FFLIN(6);
  // Many rows below accumulate with += or -=, so values of the previous iteration must go. Column
  // 0 is never copied into the dense matrix, so coefficients written there have no effect.
  for (int c = 0; c <= NGLX; ++c)
    for (int r = 1; r <= NGLX; ++r)
      X(r, c) = 0.0;
  bool forces = false;
  // Lift and its sensitivities are computed at most once per call, and only if a constraint asks
  // for them.
  auto lift = [&]() {
    if (!forces) {
      (void)ldcalc();
      forces = true;
    }
  };
  for (int kc = 1; kc <= c03.NCCODE; ++kc) {
    const int code = c03.IGCON(kc);
    const int r = c03.KGCON(kc);
    switch (code) {
    case 1:
      for (int s = 1; s <= 2 * NBL(); ++s)
        frequency_row(r + s - 1, s);
      break;
    case 2:
      // The coefficient is -1, so the solved change is DELHIN - DELH. The angle constraint, code
      // 5, works the same way.
      X(r, 1) = DELH - c07.DELHIN;
      X(r, c05.KDELH) = -1.0;
      break;
    case 3:
    case 4:
      // One row per element sets the pressures of the two sides equal, at the leading edge for
      // code 3 and at the trailing edge for code 4.
      for (int n = 1; n <= NBL(); ++n) {
        const int row = r + n - 1;
        double p1, p2;
        const int i = code == 3 ? c14.ILE(n) : c14.ITE(n);
        pwlin(i, n, p1, p2, gw.P1[1], gw.P2[1], code == 4);
        for (int c = 1; c <= nrhs; ++c)
          X(row, c) = gw.P1[1][c] - gw.P2[1][c];
        // Pressure sensitivities have the opposite sign convention to the solved columns: the
        // change is the sum over c >= 2 minus column 1. Hence the current difference enters as p2
        // - p1.
        X(row, 1) += p2 - p1;
      }
      break;
    case 5:
      X(r, 1) = ALFA - c07.ALFAIN;
      X(r, c05.KALFA) = -1.0;
      break;
    case 6: {
      lift();
      const double cl = LIFT / qref;
      X(r, 1) = c19.LIFT_GL(1) / qref + c07.CLIFIN - cl;
      for (int c = 2; c <= nrhs; ++c)
        X(r, c) = c19.LIFT_GL(c) / qref;
      // qref varies with Mach number, so the coefficient falls as qref grows even at fixed lift.
      // Added with += because the column already holds the lift's own response.
      X(r, c05.KMASS) += -(dq / dmdm2) * cl / qref;
      break;
    }
    case 7:
      if (c03.IFFBC == 2) {
        dbcon(r, r + 1, r + 2);
      } else {
        // Without the far-field match each strength is frozen: coefficient 1, right-hand side 0.
        X(r, c05.KDOUX) = 1.0;
        X(r + 1, c05.KDOUY) = 1.0;
        X(r + 2, c05.KSRCE) = 1.0;
      }
      break;
    case 8:
      X(r, 1) = c07.DOUXIN - DOUX;
      X(r + 1, 1) = c07.DOUYIN - DOUY;
      X(r + 2, 1) = c07.SRCEIN - SRCE;
      X(r, c05.KDOUX) = 1.0;
      X(r + 1, c05.KDOUY) = 1.0;
      X(r + 2, c05.KSRCE) = 1.0;
      break;
    case 10: {
      const int ie = IELINV >= 1 && IELINV <= NBL() ? IELINV : 1;
      const int it = c14.ITE(ie);
      // Columns are taken over unchanged, constant included, which makes the movements of the two
      // wall nodes at the trailing edge add up to zero.
      for (int c = 1; c <= nrhs; ++c)
        X(r, c) = sol(c14.JW1(ie), c, it) + sol(c14.JW2(ie), c, it);
      break;
    }
    case 11:
    case 12: {
      const int ie = IELINV >= 1 && IELINV <= NBL() ? IELINV : 1;
      const int i = code == 11 ? IINV1 : IINV2;
      // Node movement projected on the boundary-layer normal, less the change of the side's third
      // solved unknown, so what remains is the movement of the wall itself.
      auto term = [&](int s, int j, int c) {
        const double cs = c17.BNX(i, s) * c01.NX(i, j) + c17.BNY(i, s) * c01.NY(i, j);
        return sol(j, c, i) * cs - sol(2 * jj + 3 * s - 1, c, i);
      };
      const int su = c14.IS1(ie), sl = c14.IS2(ie), ju = c14.JW1(ie), jl = c14.JW2(ie);
      for (int c = 1; c <= nrhs; ++c) {
        // 1 and 2 hold one wall, 0 the difference of the two and -1 their sum. Another value
        // leaves the row empty, and the solve then reports a singular system.
        switch (c03.ISMOVE) {
        case 1:
          X(r, c) = term(su, ju, c);
          break;
        case 2:
          X(r, c) = term(sl, jl, c);
          break;
        case 0:
          X(r, c) = term(su, ju, c) - term(sl, jl, c);
          break;
        case -1:
          X(r, c) = term(su, ju, c) + term(sl, jl, c);
          break;
        default:
          break;
        }
      }
      break;
    }
    case 13:
    case 14: {
      const int ie = IELINV >= 1 && IELINV <= NBL() ? IELINV : 1;
      const int i = code == 13 ? IINV1 : IINV2;
      double p1[3], p2[3];
      for (int d = 0; d < 3; ++d)
        pwlin(i - 1 + d, ie, p1[d], p2[d], gw.P1[d], gw.P2[d], false);
      // Second difference of pressure over stations i-1, i and i+1: pressures 1.0, 1.1 and 1.4
      // give 0.2.
      const double q1 = p1[0] - 2 * p1[1] + p1[2], q2 = p2[0] - 2 * p2[1] + p2[2];
      // The curvature targets of the free-wall endpoints are zero (no case
      // file sets another value).
      const double t1 = 0.0, t2 = 0.0;
      auto dq1 = [&](int c) { return gw.P1[0][c] - 2 * gw.P1[1][c] + gw.P1[2][c]; };
      auto dq2 = [&](int c) { return gw.P2[0][c] - 2 * gw.P2[1][c] + gw.P2[2][c]; };
      switch (c03.ISPRES) {
      case 1:
        for (int c = 2; c <= nrhs; ++c)
          X(r, c) = -dq1(c);
        X(r, 1) = -dq1(1) + q1 - t1;
        break;
      case 2:
        for (int c = 2; c <= nrhs; ++c)
          X(r, c) = dq2(c);
        X(r, 1) = dq2(1) - q2 + t2;
        break;
      case 0:
        for (int c = 2; c <= nrhs; ++c)
          X(r, c) = -dq1(c) + dq2(c);
        X(r, 1) = -dq1(1) + dq2(1) + (q1 - t1) - (q2 - t2);
        break;
      default:
        break;
      }
      break;
    }
    case 15:
      // Newton step on M^2 and not on M, so the change asked for is MACHIN^2 - m2 divided through
      // by the conversion factor.
      X(r, 1) = m2 - c07.MACHIN * c07.MACHIN;
      X(r, c05.KMASS) = -1.0 / dmdm2;
      break;
    case 16: {
      lift();
      const double cl = LIFT / qref;
      // Holds M^2 times the lift coefficient at MACHIN^2. For MACHIN = 0.4 and cl = 0.64 this
      // gives M = 0.5.
      X(r, 1) = c07.MACHIN * c07.MACHIN - m2 * cl + c19.LIFT_GL(1) * m2 / qref;
      for (int c = 2; c <= nrhs; ++c)
        X(r, c) = c19.LIFT_GL(c) * m2 / qref;
      X(r, c05.KMASS) += cl / dmdm2 - (dq / dmdm2) * m2 * cl / qref;
      break;
    }
    case 17:
      if (!(c07.REYNIN > 0.0)) {
        X(r, c05.KREYN) = 1.0;
      } else {
        // Scaled by the target, which keeps the row of order one whatever the Reynolds number.
        X(r, 1) = 1.0 - reynolds() / c07.REYNIN;
        X(r, c05.KMASS) = reynolds_m2() / dmdm2 / c07.REYNIN;
        X(r, c05.KREYN) = (RHOINF * QINF / MUINF) / c07.REYNIN;
      }
      break;
    case 18:
      // On the first iteration the Reynolds number is held, as it is when no positive target is
      // given.
      if (!(c07.REYNIN > 0.0) || ITOT == 1) {
        X(r, c05.KREYN) = 1.0;
      } else {
        lift();
        const double cl = LIFT / qref;
        // Used in place of the square root while the lift coefficient is not positive; it also
        // keeps the division by s below finite.
        double s = 0.1;
        if (cl > 0.0)
          s = std::sqrt(cl);
        else
          kadu_say("GLOBIT: Transient CL < 0");
        // g is the derivative of re * sqrt(cl) / REYNIN with respect to cl, the quantity this row
        // drives to 1.
        const double re = reynolds(), g = 0.5 * re / (c07.REYNIN * s);
        X(r, 1) = c19.LIFT_GL(1) * g / qref + 1.0 - re * s / c07.REYNIN;
        for (int c = 2; c <= nrhs; ++c)
          X(r, c) = c19.LIFT_GL(c) * g / qref;
        X(r, c05.KMASS) += -(dq / dmdm2) * (cl / qref) * g + reynolds_m2() / dmdm2 * s / c07.REYNIN;
        X(r, c05.KREYN) += (RHOINF * QINF / MUINF) * s / c07.REYNIN;
      }
      break;
    case 19:
      // Sums the linearised inlet relations of the tubes over stations 1 and 2, leaving out tubes
      // flagged as a wall streamline with a positive JWFLAG.
      for (int j = 1; j <= jj - 1; ++j) {
        if (c14.JWFLAG(j) >= 1)
          continue;
        for (int c = 1; c <= nrhs; ++c)
          X(r, c) += zinl.ZINR(j, c) - (zinl.ZINC(j, 1) * sol(j, c, 1) + zinl.ZINC(j, 2) * sol(j + 1, c, 1) +
                                        zinl.ZINC(j, 3) * sol(jj + j, c, 1) + zinl.ZINC(j, 4) * sol(j, c, 2) +
                                        zinl.ZINC(j, 5) * sol(j + 1, c, 2));
      }
      break;
    case 20:
      for (int m = 1; m <= NMOD(); ++m) {
        const int k = c03.IGMOD(m);
        // Sets the change of the mode to the prescribed RMOD; the position modes of code 30 follow
        // the same pattern.
        X(r + m - 1, 1) = RMOD(k);
        X(r + m - 1, c05.KMOD(k)) = 1.0;
      }
      break;
    case 30:
      for (int m = 1; m <= NPOS(); ++m) {
        const int k = c03.IGPOS(m);
        X(r + m - 1, 1) = RPOS(k);
        X(r + m - 1, c05.KPOS(k)) = 1.0;
      }
      break;
    case 40:
      for (int m = 1; m <= NMOD(); ++m)
        modmin(r + m - 1, c03.IGMOD(m));
      break;
    case 50:
      for (int m = 1; m <= NPOS(); ++m)
        posmin(r + m - 1, c03.IGPOS(m));
      break;
    default:
      kadu_say("? Illegal global contraint", code);
      // Leaves before the solve, so the global changes of the previous call stay as they are.
      return AF_STOP;
    }
  }

  // The dense system and its solve.
  for (int i = 1; i <= ngl; ++i) {
    // The system is copied because the elimination destroys its input, while the rows in X are
    // still needed to name empty constraints.
    gw.B[i - 1] = X(i, 1);
    for (int j = 1; j <= ngl; ++j)
      gw.A[(i - 1) + NGLX * (j - 1)] = X(i, j + 1);
  }
  // Cleared before the solve so that a singular system leaves all global changes at zero; the
  // function still returns AF_OK then.
  for (int g = -1; g <= NGLX; ++g)
    c06.DGLOB(g) = 0.0;
  if (ngl > 0) {
    if (dense_solve(ngl, gw.A, gw.B)) {
      for (int g = 1; g <= ngl; ++g)
        c06.DGLOB(g) = gw.B[g - 1];
    } else {
      // Name the constraints whose rows are empty.
      std::string codes;
      for (int kc = 1; kc <= c03.NCCODE; ++kc) {
        const int r0 = c03.KGCON(kc);
        for (int r = r0; r < r0 + rows_of(c03.IGCON(kc)) && r <= ngl; ++r) {
          bool empty = true;
          for (int c = 2; c <= nrhs && empty; ++c)
            empty = X(r, c) == 0.0;
          if (empty) {
            codes += " " + std::to_string(c03.IGCON(kc));
            // One empty row is enough to list the code, so a constraint with several rows appears
            // once.
            break;
          }
        }
      }
      af_message(" GLOBIT: Singular global system" + codes);
    }
  }
  c06.DGLOB(-1) = c06.DGLOB(0) = 0.0;

  scatter_global_changes();
  return AF_OK;
}
