// The boundary-layer march.
//
// Stations are processed in order of the node index i, all sides together,
// from the first station behind the stagnation point to the last wake node.
// At each station one local Newton iteration per element solves the six
// interval equations of the element's two sides (kadu_bl.h) together with
// one edge-velocity constraint per side:
//
//   direct    UE = UEREF (the edge velocity the state or the inviscid flow
//             gives), used at the first station and while a MODE 1 march
//             meets no separation;
//   inverse   HK = HTARG, or DS held at the wall-streamline offset, once a
//             MODE 1 iterate separates (the Goldstein singularity of a
//             direct march is avoided by letting UE follow);
//   mixed     HKREF*dHK + SENS/UEREF*dUE balances shape factor and edge
//             velocity; SENS comes from the local sensitivity dUE/dHK, so
//             that the constraint stays well conditioned on attached and
//             separated stations alike (MODE 2, every later Newton step).
//
// In the wake the two halves share one edge velocity and their centreline
// is coupled (blcent1).  Transition is searched in every laminar interval
// by the envelope method (trchek) or, with KTRTYP 2, by the critical
// frequency of the full e^n method.  What every station leaves behind is
// listed in kadu_march.h and kadu_march_internal.h.

#include "kadu_march.h"
#include "af_grid.h"
#include "af_io.h"
#include "af_solve.h"
#include "af_state.h"
#include "kadu_bl.h"
#include "kadu_blocks.h"
#include "kadu_march_internal.h"
#include "kadu_state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

C12 c12;

namespace
{

constexpr int NS = 2 * NBX;
constexpr int ITBLMAX = 25;
constexpr double HUGE_CHANGE = 1.0e30;

// Working arrays of the march.  They persist between calls (the failure
// path and the next station read what the last iteration left), and every
// call re-initialises what it reads at entry.  Side s is at index s-1.
struct March {
  double PAR[NS][BL_NPAR];
  double VAR1[NS][BL_NVAR], VAR2[NS][BL_NVAR];
  double VJ1[NS][BL_VJN], VJ2[NS][BL_VJN];
  double PJ1[NS][BL_PJN], PJ2[NS][BL_PJN];
  double VS1[30], VS2[30], VSP[27], VSXIT[3], VSRES[3];
  double VN1[NBX][6 * 20], VN2[NBX][6 * 20], VNP[NBX][6 * 9], VNRES[NBX][6];
  double XIT_VAR1[NS][BL_NVAR], XIT_VAR2[NS][BL_NVAR], XIT_PAR[NS][BL_NPAR];
  double VMAT[64], VRHS[8], SMAT[64], SRHS[8];
  double DVAR[NS][BL_NVAR], DMAXS[NS];
  bool CONVB[NBX];
  bool UPLE[NS], SIMI[NS], WAKE[NS], TRAN[NS], TURB[NS], DIRECT[NS], LSEP[NS];
  int ITROLD[NS];
  bool HELD[NS]; // a free transition point held back in this march
  int FIRST[NS]; // first variable of the station's last local system (0: none yet)
  double UEREF[NS], HKREF[NS], HTARG[NS], SENS[NS], XILEN[NS];
  double DSWAK1[NS], DSWAK2[NS], DWTE1[NS], DWTE2[NS], XITE[NS];
  int IVTYP1[NS], IVTYP2[NS];
  double T;         // work real of the critical-frequency search
  int NITER, NSTAT; // local iterations and stations of the last call
  double SECONDS;   // wall time of the calls since the last reset
};
March m;

int mode_;
int nv_;
double g1_;

inline double &vn(double *a, int r, int c)
{
  return a[(r - 1) + 6 * (c - 1)];
}
inline double &mat8(double *a, int r, int c)
{
  return a[(r - 1) + 8 * (c - 1)];
}

int elem_of(int s)
{
  return (s + 1) / 2;
}
// Position of side s within its element: 1 upper, 2 lower.
int sl_of(int s)
{
  return s - 2 * (elem_of(s) - 1);
}

// Laminar station outside a transition interval: the first variable is an
// amplification exponent.
bool laminar(int s)
{
  return !m.TURB[s - 1] && !m.TRAN[s - 1] && !m.WAKE[s - 1];
}
// Index in the station vector of the first solution variable at station 2.
int first_var(int s)
{
  return laminar(s) ? nv_ : V_CT;
}

double *var1(int s)
{
  return m.VAR1[s - 1];
}
double *var2(int s)
{
  return m.VAR2[s - 1];
}
double *vj1(int s)
{
  return m.VJ1[s - 1];
}
double *vj2(int s)
{
  return m.VJ2[s - 1];
}
double *pj1(int s)
{
  return m.PJ1[s - 1];
}
double *pj2(int s)
{
  return m.PJ2[s - 1];
}
double *par(int s)
{
  return m.PAR[s - 1];
}

// Envelope rate of station 2 and the explicit trapezoidal exponent.
void envelope(int i, int s, bool simi)
{
  double *v2 = var2(s), *j2 = vj2(s), *p2 = pj2(s);
  setex(v2, j2, p2);
  c13.AXES(i, s) = vj_val(j2, R_EX);
  const int vars[5] = {V_UE, V_TH, V_DS, V_HT, V_EN};
  for (int n = 0; n < 5; ++n)
    c13.AXES_D(i, s, n + 1) = vj_d(j2, R_EX, vars[n]);
  c13.AXES_D(i, s, 6) = pj_d(p2, R_EX, P_RE);
  if (simi) {
    c13.NEXPL(i, s) = 0.0;
    return;
  }
  double ae =
      var1(s)[V_AE - 1] + 0.5 * (vj_val(vj1(s), R_EX) + vj_val(j2, R_EX)) * (c11.XI(i, s) - c11.XI(i - 1, s));
  v2[V_AE - 1] = ae;
  c13.NEXPL(i, s) = ae;
}

// Frequency bookkeeping of the full e^n method at a laminar station.
void full_en(int i, int s)
{
  const int k = elem_of(s), ile = c14.ILE(k);
  double *v1 = var1(s), *v2 = var2(s), *p = par(s);
  if (std::max(0, stati.KFREQ(s)) == 0) {
    int nf = 0;
    frset(v2, vj2(s), NFRQX, nf, &stats.FREQ(0, s));
    if (nf > 0) {
      stati.KFREQ(s) = nf;
      for (int f = 0; f <= nf; ++f)
        for (int n = ile; n <= II(); ++n)
          AMPF(n, f, s) = c13.DAMPF(n, f, s) = 0.0;
    }
  }
  for (int f = std::max(0, stati.KFREQ(s)); f >= 0; --f) {
    if (!(stats.FREQ(f, s) > 0.0))
      continue;
    p[P_FR - 1] = stats.FREQ(f, s);
    setfx(p, v2, vj2(s), pj2(s));
    frstep(p, v2, vj2(s), pj2(s), i, s, f, mode_);
  }
  int ik2 = 0;
  double fmax = 0.0, amax = 0.0;
  fcrset(i, s, ik2, m.T, fmax, amax);
  double fcr = stats.FREQ(0, s);
  int nf = std::max(0, stati.KFREQ(s));
  if (!(p[P_NC - 1] < amax) || nf == 0 || ik2 < 1)
    return;
  bool outside = fcr == 0.0 || fcr < stats.FREQ(ik2 - 1, s) || fcr > stats.FREQ(ik2, s);
  if (!outside || !(std::fabs(fcr / fmax - 1.0) > 0.2))
    return;
  af_message(" IO IS  Fcr Fcr_new k" + af_fmt_i(i, 4) + af_fmt_i(s, 4) + af_fmt_f(fcr, 12, 6) +
             af_fmt_f(fmax, 12, 6) + af_fmt_i(ik2, 4));
  stats.FREQ(0, s) = fmax;
  frint(ile + 1, i, s, 0);
  p[P_FR - 1] = stats.FREQ(0, s);
  v1[V_AF - 1] = AMPF(i - 1, 0, s);
  v2[V_AF - 1] = AMPF(i, 0, s);
  // The rate rows of both stations still hold the last frequency stepped
  // (another one, or the old critical frequency); the amplification
  // equation and the transition search of this interval need those of the
  // new critical frequency, whose exponents were just re-integrated.
  setfx(p, v1, vj1(s), pj1(s));
  setfx(p, v2, vj2(s), pj2(s));
}

// Intervals a free transition point may move upstream in one Newton
// iteration where the laminar layer at its new place is close to
// separation (kinematic shape factor above TRANSITION_HOLD_HK).
constexpr int TRANSITION_HOLD = 2;
constexpr double TRANSITION_HOLD_HK = 3.8;

// Transition search in the interval ending at station i.
void transition(int i, int s)
{
  int iamp = KTRTYP() == 1 ? V_AE : V_AF;
  int krow = KTRTYP() == 1 ? R_EX : R_FX;
  double n2t = 0.0;
  trchek(var1(s), var2(s), vj1(s), vj2(s), pj1(s), pj2(s), par(s), iamp, krow, c03.ITRTYP(s), XIT(s),
         m.XIT_VAR1[s - 1], m.XIT_VAR2[s - 1], m.XIT_PAR[s - 1], n2t);
  // In a Newton iteration a free transition point moves upstream into a
  // laminar layer close to separation by at most TRANSITION_HOLD intervals.
  // There (the pressure side near the trailing edge at high angles) the
  // amplification rates are so large that one step of the coupled solution
  // can carry the point many intervals forward; the short
  // turbulent run behind it then separates, the trailing-edge displacement
  // thickness grows several-fold, and the wake and grid fold before the
  // iteration can bring the point back.  Held intervals stay laminar; the
  // transition is set at the start of the interval the hold allows.  A
  // converged state has the point where the previous march had it, so the
  // hold leaves it alone.
  if (mode_ == 2 && c03.ITRTYP(s) == 2 && i < m.ITROLD[s - 1] - TRANSITION_HOLD &&
      vj_val(vj2(s), R_HK) > TRANSITION_HOLD_HK) {
    c03.ITRTYP(s) = 0;
    m.HELD[s - 1] = true;
  } else if (m.HELD[s - 1] && c03.ITRTYP(s) == 0 && i == m.ITROLD[s - 1] - TRANSITION_HOLD) {
    const double x1 = var1(s)[V_XI - 1], x2 = var2(s)[V_XI - 1];
    c03.ITRTYP(s) = 1;
    XIT(s) = x1 + 0.01 * (x2 - x1);
    std::fill(m.XIT_VAR1[s - 1], m.XIT_VAR1[s - 1] + BL_NVAR, 0.0);
    std::fill(m.XIT_VAR2[s - 1], m.XIT_VAR2[s - 1] + BL_NVAR, 0.0);
    std::fill(m.XIT_PAR[s - 1], m.XIT_PAR[s - 1] + BL_NPAR, 0.0);
    m.XIT_VAR1[s - 1][V_XI - 1] = 0.99;
    m.XIT_VAR2[s - 1][V_XI - 1] = 0.01;
  }
  m.TRAN[s - 1] = c03.ITRTYP(s) != 0;
  ITRANS(s) = m.TRAN[s - 1] ? i : i + 2;
}

void station_type(int s)
{
  m.IVTYP2[s - 1] = m.WAKE[s - 1] ? 3 : ((m.TURB[s - 1] || m.TRAN[s - 1]) ? 2 : 1);
  blvar(m.IVTYP2[s - 1], m.DSWAK2[s - 1], m.DWTE2[s - 1], par(s), var2(s), vj2(s), pj2(s));
}

double edge_mach2(const double *v)
{
  double u2 = v[V_UE - 1] * v[V_UE - 1];
  return u2 / ((v[V_HT - 1] - 0.5 * u2) * g1_);
}

// Phase 1 of a local iteration for side s.
void phase1(int i, int s, int itbl)
{
  const int k = elem_of(s), si = s - 1;
  double *v1 = var1(s), *v2 = var2(s);
  if (itbl == 1) {
    if (mode_ == 2) {
      v2[V_CT - 1] = v2[V_AE - 1] = CTAU(i, s);
      v2[V_TH - 1] = THETA(i, s);
      v2[V_DS - 1] = DSTAR(i, s);
      v2[V_AF - 1] = AMPF(i, 0, s);
    } else {
      m.DIRECT[si] = true;
    }
    v2[V_UE - 1] = UEDGE(i, s);
    v2[V_UN - 1] = c11.UEGRAD(i, s);
    v2[V_HT - 1] = c11.H0(i, s);
    v2[V_EN - 1] = RHO0FS(i, s);
  }
  v2[V_DS - 1] = std::max(v2[V_DS - 1], 1.005 * v2[V_TH - 1] + m.DSWAK2[si]);
  blkin(m.DSWAK2[si], par(s), v2, vj2(s), pj2(s));
  if (itbl == 1) {
    m.HKREF[si] = vj_val(vj2(s), R_HK);
    m.UEREF[si] = v2[V_UE - 1];
    if (mode_ == 1 && !m.SIMI[si])
      m.UEREF[si] = std::clamp(m.UEREF[si], 0.85 * v1[V_UE - 1], 1.3 * v1[V_UE - 1]);
  }
  bool was_tran = m.TRAN[si];
  if (m.SIMI[si]) {
    envelope(i, s, true);
  } else if (!m.TURB[si]) {
    envelope(i, s, false);
    full_en(i, s);
    transition(i, s);
  }
  // A transition interval needs a shear to start from: where transition
  // moved upstream (or appears for the first time at this station) the
  // shear variable starts at 0.03.
  if (m.TRAN[si] && (!was_tran || itbl == 1) && (i < m.ITROLD[si] || !(v2[V_CT - 1] > 0.0)))
    v2[V_CT - 1] = 0.03;
  if (mode_ == 2 && itbl == 1) {
    if (i < m.ITROLD[si]) {
      if (m.TRAN[si])
        v2[V_CT - 1] = 0.03;
      else if (m.TURB[si])
        v2[V_CT - 1] = v1[V_CT - 1];
    } else if (i < ITRANS(s) && i > m.ITROLD[si]) {
      // A station that was turbulent becomes laminar: its shape factor is
      // a turbulent profile's, and the constraint refers to the laminar
      // station ahead instead.  The former transition station keeps its
      // own: it already holds the laminar part of its interval, and when
      // the Newton step carries the transition point just past it, the
      // upstream value would pull its shape factor up until transition
      // falls back into its interval, in every iteration (the iteration
      // then stalls with the point a few per cent of an interval short of
      // the station).
      m.HKREF[si] = vj_val(vj1(s), R_HK);
    }
  }
  station_type(s);
  (void)k;
}

// Phase 2 (MODE 1): switch a separating direct side to inverse mode.
void phase2(int i, int s)
{
  const int si = s - 1;
  double hk2 = vj_val(vj2(s), R_HK);
  double hkmax = laminar(s) ? 3.8 : 2.5;
  m.LSEP[si] = hk2 > hkmax || (DSTAR(i, s) < DSOFF(i, s) && !m.WAKE[si]);
  m.DIRECT[si] = !m.LSEP[si];
  if (!m.LSEP[si])
    return;
  double hk1 = vj_val(vj1(s), R_HK);
  double th1 = var1(s)[V_TH - 1];
  double d = (c11.XI(i, s) - c11.XI(i - 1, s)) / th1;
  double ht;
  if (!m.TURB[si]) {
    ht = hk1 + 0.03 * d;
  } else if (m.WAKE[si]) {
    double c = 0.03 * d, h = hk1;
    for (int n = 0; n < 3; ++n)
      h -= (h - hk1 + c * std::pow(h - 1.0, 3)) / (1.0 + 3.0 * c * (h - 1.0) * (h - 1.0));
    ht = h;
  } else {
    ht = hk1 - 0.3 * d;
  }
  m.HTARG[si] = m.WAKE[si] ? std::max(ht, 1.01) : std::max(ht, hkmax);
  int k = elem_of(s);
  (void)k;
  double x = m.WAKE[si] ? 0.0 : DSOFF(i, s);
  if (std::fabs(x) < 1.0e-8 * m.XILEN[si])
    x = 0.0;
  std::string head = " MRCHBL: Inverse mode at i =" + af_fmt_i(i, 3) + " side" + af_fmt_i(s, 2);
  if (3.0 * x > DSTAR(i, s)) {
    DSTAR(i, s) = x;
    if (x > 0.0) {
      af_message(head + "   d* =" + af_fmt_g(x, 12, 5));
      return;
    }
  }
  af_message(head + "   Hk =" + af_fmt_f(m.HTARG[si], 7, 3));
}

// Constraint row of side s in column block off (0 or 4) of an 8-column row.
struct Row8 {
  double c[8] = {};
  double rhs = 0.0;
};

Row8 ue_row(int s, int off)
{
  Row8 r;
  r.c[off + 3] = 1.0;
  r.rhs = m.UEREF[s - 1] - var2(s)[V_UE - 1];
  return r;
}

Row8 hk_deriv_row(int s, int off)
{
  Row8 r;
  const double *j2 = vj2(s);
  r.c[off + 0] = vj_d(j2, R_HK, first_var(s));
  r.c[off + 1] = vj_d(j2, R_HK, V_TH);
  r.c[off + 2] = vj_d(j2, R_HK, V_DS);
  r.c[off + 3] = vj_d(j2, R_HK, V_UE);
  return r;
}

Row8 side_constraint(int i, int s, int off)
{
  const int si = s - 1;
  const double *v2 = var2(s);
  if (m.SIMI[si] || (mode_ == 1 && m.DIRECT[si]))
    return ue_row(s, off);
  if (mode_ == 1) {
    double x = m.WAKE[si] ? 0.0 : DSOFF(i, s);
    if (3.0 * x <= DSTAR(i, s) || !m.LSEP[si]) {
      Row8 r = hk_deriv_row(s, off);
      r.rhs = m.HTARG[si] - vj_val(vj2(s), R_HK);
      return r;
    }
    Row8 r;
    double th = v2[V_TH - 1], ds = v2[V_DS - 1];
    r.c[off + 2] = 1.0 / th;
    r.c[off + 1] = (x - ds) / (th * th);
    r.rhs = (x - ds) / th;
    return r;
  }
  Row8 r = hk_deriv_row(s, off);
  for (double &c : r.c)
    c *= m.HKREF[si];
  r.c[off + 3] += m.SENS[si] / m.UEREF[si];
  double hk2 = vj_val(vj2(s), R_HK);
  r.rhs = -(m.HKREF[si] * m.HKREF[si] * (hk2 / m.HKREF[si] - 1.0) +
            m.SENS[si] * (v2[V_UE - 1] / m.UEREF[si] - 1.0));
  return r;
}

Row8 equal_velocity(int s1, int s2, bool zero_rhs)
{
  Row8 r;
  r.c[3] = 1.0;
  r.c[7] = -1.0;
  r.rhs = zero_rhs ? 0.0 : var2(s2)[V_UE - 1] - var2(s1)[V_UE - 1];
  return r;
}

Row8 add(const Row8 &a, const Row8 &b)
{
  Row8 r;
  for (int n = 0; n < 8; ++n)
    r.c[n] = a.c[n] + b.c[n];
  r.rhs = a.rhs + b.rhs;
  return r;
}

void put_row(double *mat, double *rhs, int row, const Row8 &r)
{
  for (int c = 1; c <= 8; ++c)
    mat8(mat, row, c) = r.c[c - 1];
  rhs[row - 1] = r.rhs;
}

// Equation tables of element k at station i (phase 3, step 1).
void element_tables(int k)
{
  const int s1 = c14.IS1(k), s2 = c14.IS2(k);
  double *n1 = m.VN1[k - 1], *n2 = m.VN2[k - 1], *np = m.VNP[k - 1], *nr = m.VNRES[k - 1];
  std::memset(n1, 0, sizeof m.VN1[0]);
  std::memset(n2, 0, sizeof m.VN2[0]);
  std::memset(np, 0, sizeof m.VNP[0]);
  std::memset(nr, 0, sizeof m.VNRES[0]);
  for (int s : {s1, s2}) {
    const int si = s - 1, r0 = 3 * (sl_of(s) - 1), c0 = 10 * (sl_of(s) - 1);
    if (m.UPLE[si]) {
      vn(n2, r0 + 1, c0 + V_CT) = vn(n2, r0 + 1, c0 + V_AE) = vn(n2, r0 + 1, c0 + V_AF) = 1.0;
      vn(n2, r0 + 2, c0 + V_TH) = 1.0;
      vn(n2, r0 + 3, c0 + V_DS) = 1.0;
      continue;
    }
    blsys(m.SIMI[si], m.TRAN[si], m.TURB[si], m.WAKE[si], KTRTYP(), c11.UEXPO(s), XIT(s), par(s), var1(s),
          var2(s), vj1(s), vj2(s), pj1(s), pj2(s), m.VS1, m.VS2, m.VSP, m.VSXIT, m.VSRES);
    if (m.TRAN[si]) {
      for (int e = 1; e <= 3; ++e) {
        for (int j = 1; j <= BL_NVAR; ++j) {
          blk(m.VS1, e, j) += m.VSXIT[e - 1] * m.XIT_VAR1[si][j - 1];
          blk(m.VS2, e, j) += m.VSXIT[e - 1] * m.XIT_VAR2[si][j - 1];
        }
        for (int p = 1; p <= BL_NPAR; ++p)
          blk(m.VSP, e, p) += m.VSXIT[e - 1] * m.XIT_PAR[si][p - 1];
      }
    }
    for (int e = 1; e <= 3; ++e) {
      for (int j = 1; j <= BL_NVAR; ++j) {
        vn(n1, r0 + e, c0 + j) = blk(m.VS1, e, j);
        vn(n2, r0 + e, c0 + j) = blk(m.VS2, e, j);
      }
      for (int p = 1; p <= BL_NPAR; ++p)
        vn(np, r0 + e, p) = blk(m.VSP, e, p);
      nr[r0 + e - 1] = m.VSRES[e - 1];
    }
  }
  if (m.WAKE[s2 - 1])
    blcent1(2.0, s1, s2, m.XITE, m.PAR[0], m.VAR1[0], m.VAR2[0], m.VJ1[0], m.VJ2[0], m.PJ1[0], m.PJ2[0], 0.0,
            0.0, n1, n2, np, nr);
}

// Rows 1-3 and 5-7 of the local system of element k.
void equation_rows(int k, double *mat, double *rhs)
{
  const int s1 = c14.IS1(k), s2 = c14.IS2(k);
  double *n2 = m.VN2[k - 1], *nr = m.VNRES[k - 1];
  const int sides[2] = {s1, s2};
  for (int a = 0; a < 2; ++a)
    for (int e = 1; e <= 3; ++e) {
      int row = 4 * a + e, vr = 3 * a + e;
      for (int b = 0; b < 2; ++b) {
        int s = sides[b], c0 = 10 * b;
        m.FIRST[s - 1] = first_var(s);
        mat8(mat, row, 4 * b + 1) = vn(n2, vr, c0 + m.FIRST[s - 1]);
        mat8(mat, row, 4 * b + 2) = vn(n2, vr, c0 + V_TH);
        mat8(mat, row, 4 * b + 3) = vn(n2, vr, c0 + V_DS);
        mat8(mat, row, 4 * b + 4) = vn(n2, vr, c0 + V_UE);
      }
      rhs[row - 1] = nr[vr - 1];
    }
}

// MODE 2 weight SENS of the edge-velocity term from the sensitivity system.
void mixed_weights(int k, int itbl)
{
  const int s1 = c14.IS1(k), s2 = c14.IS2(k);
  equation_rows(k, m.SMAT, m.SRHS);
  Row8 r4 = hk_deriv_row(s1, 0);
  r4.rhs = 1.0;
  Row8 r8;
  if (m.WAKE[s2 - 1]) {
    r8 = equal_velocity(s1, s2, true);
  } else {
    r8 = hk_deriv_row(s2, 4);
    r8.rhs = 1.0;
  }
  put_row(m.SMAT, m.SRHS, 4, r4);
  put_row(m.SMAT, m.SRHS, 8, r8);
  solvit(8, 8, m.SMAT, m.SRHS);
  const int sides[2] = {s1, s2};
  for (int a = 0; a < 2; ++a) {
    int si = sides[a] - 1;
    double sens = 40.0 * m.SRHS[4 * a + 3] * m.HKREF[si] / m.UEREF[si];
    if (itbl <= 3)
      m.SENS[si] = sens;
    else if (itbl <= 5)
      m.SENS[si] = 0.5 * (m.SENS[si] + sens);
  }
}

// Local Newton system of element k; fills DVAR and DMAXS of both sides.
void solve_element(int i, int k, int itbl, double tol)
{
  const int s1 = c14.IS1(k), s2 = c14.IS2(k);
  equation_rows(k, m.VMAT, m.VRHS);
  Row8 r4, r8;
  bool simi = m.SIMI[s1 - 1] || m.SIMI[s2 - 1];
  if (mode_ == 2 && !simi)
    mixed_weights(k, itbl);
  if (!m.WAKE[s2 - 1]) {
    r4 = side_constraint(i, s1, 0);
    r8 = side_constraint(i, s2, 4);
  } else if (mode_ == 1) {
    bool d1 = m.DIRECT[s1 - 1], d2 = m.DIRECT[s2 - 1];
    Row8 c1 = side_constraint(i, s1, 0), c2 = side_constraint(i, s2, 4);
    Row8 eq = equal_velocity(s1, s2, false);
    if (!d1 && !d2) {
      r4 = add(c1, c2);
      r8 = eq;
    } else if (d1 && !d2) {
      r4 = eq;
      r8 = c2;
    } else if (!d1 && d2) {
      r4 = c1;
      r8 = eq;
    } else {
      r4 = c1;
      r8 = c2;
    }
  } else {
    r4 = add(side_constraint(i, s1, 0), side_constraint(i, s2, 4));
    r8 = equal_velocity(s1, s2, true);
  }
  put_row(m.VMAT, m.VRHS, 4, r4);
  put_row(m.VMAT, m.VRHS, 8, r8);
  solvit(8, 8, m.VMAT, m.VRHS);

  const int sides[2] = {s1, s2};
  bool conv = true;
  for (int a = 0; a < 2; ++a) {
    int s = sides[a], si = s - 1;
    double *dv = m.DVAR[si];
    std::memset(dv, 0, sizeof m.DVAR[0]);
    dv[first_var(s) - 1] = m.VRHS[4 * a];
    dv[V_TH - 1] = m.VRHS[4 * a + 1];
    dv[V_DS - 1] = m.VRHS[4 * a + 2];
    dv[V_UE - 1] = m.VRHS[4 * a + 3];
    if (m.UPLE[si]) {
      m.DMAXS[si] = 0.0;
      continue;
    }
    const double *v2 = var2(s);
    double r = laminar(s) ? par(s)[P_NC - 1] : v2[V_CT - 1];
    double dm = std::max({std::fabs(dv[first_var(s) - 1] / r), std::fabs(dv[V_TH - 1] / v2[V_TH - 1]),
                          std::fabs(dv[V_DS - 1] / (v2[V_DS - 1] - m.DSWAK2[si])),
                          std::fabs(dv[V_UE - 1] / v2[V_UE - 1])});
    // A change that is not a number counts as a large one: the failure rule
    // then restarts the side from upstream values.
    m.DMAXS[si] = std::isfinite(dm) ? dm : HUGE_CHANGE;
    conv = conv && m.DMAXS[si] <= tol;
  }
  m.CONVB[k - 1] = conv;
}

// Relaxed Newton step of the active sides.
void relax(int k)
{
  const int s1 = c14.IS1(k), s2 = c14.IS2(k);
  double wmax = std::max(m.DMAXS[s1 - 1], m.DMAXS[s2 - 1]);
  for (int s : {s1, s2}) {
    int si = s - 1;
    if (m.UPLE[si])
      continue;
    double dm = m.WAKE[si] ? wmax : m.DMAXS[si];
    double rlx = dm <= 0.3 ? 1.0 : 0.3 / dm;
    c09.RLX = rlx;
    double *v2 = var2(s);
    for (int n : {1, 2, 3, 4, 9, 10})
      v2[n - 1] += rlx * m.DVAR[si][n - 1];
    if (!m.WAKE[si])
      dslim(v2[V_DS - 1], v2[V_TH - 1], v2[V_UE - 1], edge_mach2(v2), par(s)[P_GM - 1], 1.06);
  }
}

// Restart of the failed sides from upstream values and their tables.
void failure(int i, const bool *active)
{
  std::string line = " Conv. failed at" + af_fmt_i(i, 4) + "  Res:";
  for (int s = 1; s <= 2 * NBL(); ++s) {
    if (s > 1 && (s - 1) % 10 == 0) {
      af_message(line);
      line.clear();
    }
    line += af_fmt_e(m.DMAXS[s - 1], 10, 3);
  }
  af_message(line);
  for (int s = 1; s <= 2 * NBL(); ++s) {
    int si = s - 1, k = elem_of(s);
    if (!active[si])
      continue;
    double *v1 = var1(s), *v2 = var2(s);
    const int ite = c14.ITE(k);
    if (m.DMAXS[si] > 0.05 && i > c14.ILE(k) + 2) {
      if (m.TRAN[si])
        v2[V_CT - 1] = 0.05;
      else if (m.TURB[si])
        v2[V_CT - 1] = (i - 1 == ite && i - 1 < ITRANS(s)) ? 0.02 : v1[V_CT - 1];
      v2[V_TH - 1] = v1[V_TH - 1];
      if (!m.WAKE[si])
        v2[V_DS - 1] = v1[V_DS - 1];
      else if (i - 1 == ite)
        v2[V_DS - 1] = v1[V_DS - 1] + m.DSWAK2[si];
      else
        v2[V_DS - 1] = v1[V_DS - 1] - m.DSWAK1[si] + m.DSWAK2[si];
      if (!m.WAKE[si] && v2[V_DS - 1] < DSOFF(i, s)) {
        double before = v2[V_DS - 1];
        v2[V_DS - 1] = DSOFF(i, s);
        v2[V_TH - 1] = DSOFF(i, s) * v1[V_TH - 1] / before;
      }
      v2[V_UE - 1] = std::clamp(v1[V_UE - 1], 0.5 * v1[V_UE - 1], 2.0 * v1[V_UE - 1]);
    }
    if (!m.WAKE[si])
      dslim(v2[V_DS - 1], v2[V_TH - 1], v2[V_UE - 1], edge_mach2(v2), par(s)[P_GM - 1], 1.05);
    blkin(m.DSWAK2[si], par(s), v2, vj2(s), pj2(s));
    if (i <= ITRANS(s))
      envelope(i, s, m.SIMI[si]);
    if (!m.SIMI[si] && !m.TURB[si]) {
      bool was_tran = m.TRAN[si];
      transition(i, s);
      if (m.TRAN[si] && (!was_tran || !(v2[V_CT - 1] > 0.0)))
        v2[V_CT - 1] = 0.03;
    }
    station_type(s);
  }
}

// Station equation store of element k at station i.
void store_equations(int i, int k)
{
  const int sides[2] = {c14.IS1(k), c14.IS2(k)};
  double *n1 = m.VN1[k - 1], *n2 = m.VN2[k - 1], *np = m.VNP[k - 1];
  const double ut_scale = c07.FFLIN(4) != 0.0 ? c07.FFLIN(2) / c07.FFLIN(4) : 0.0;
  for (int r = 1; r <= 6; ++r) {
    c12.BLRES(r, k, i) = m.VNRES[k - 1][r - 1];
    c12.BLJP[JP_XF](r, k, i) = vn(np, r, P_XF);
    c12.BLJP[JP_FR](r, k, i) = vn(np, r, P_FR);
    c12.BLJP[JP_RE](r, k, i) = vn(np, r, P_RE);
    c12.BLJP[JP_UT](r, k, i) = vn(np, r, P_UT) * ut_scale;
  }
  for (int sl = 1; sl <= 2; ++sl)
    for (int e = 1; e <= 3; ++e) {
      int r = 3 * (sl - 1) + e;
      for (int js = 1; js <= 2; ++js) {
        int s = sides[js - 1], c0 = 10 * (js - 1);
        // The first variable of station i-1 is an exponent while the side
        // was laminar there; that of station i as the last local system
        // chose, which its equations are written in (a failed station's
        // transition check may have changed the side's type since).
        int f1 = m.TURB[s - 1] ? V_CT : nv_;
        int f2 = m.FIRST[s - 1] != 0 ? m.FIRST[s - 1] : first_var(s);
        const int vcol1[4] = {f1, V_TH, V_DS, V_UE}, vcol2[4] = {f2, V_TH, V_DS, V_UE};
        for (int v = 1; v <= 4; ++v) {
          c12.BLJ1(e, sl, v, js, k, i) = vn(n1, r, c0 + vcol1[v - 1]);
          c12.BLJ2(e, sl, v, js, k, i) = vn(n2, r, c0 + vcol2[v - 1]);
        }
        c12.BLJQ[Q_XI1](e, sl, js, k, i) = vn(n1, r, c0 + V_XI);
        c12.BLJQ[Q_XI2](e, sl, js, k, i) = vn(n2, r, c0 + V_XI);
        c12.BLJQ[Q_UN1](e, sl, js, k, i) = vn(n1, r, c0 + V_UN);
        c12.BLJQ[Q_UN2](e, sl, js, k, i) = vn(n2, r, c0 + V_UN);
        c12.BLJQ[Q_HT1](e, sl, js, k, i) = vn(n1, r, c0 + V_HT);
        c12.BLJQ[Q_HT2](e, sl, js, k, i) = vn(n2, r, c0 + V_HT);
        c12.BLJQ[Q_EN1](e, sl, js, k, i) = vn(n1, r, c0 + V_EN);
        c12.BLJQ[Q_EN2](e, sl, js, k, i) = vn(n2, r, c0 + V_EN);
      }
    }
}

// Node values of side s at station i and the hand-over to the next one.
void store_side(int i, int s)
{
  const int si = s - 1, k = elem_of(s), ite = c14.ITE(k);
  double *v2 = var2(s), *j2 = vj2(s), *p2 = pj2(s);
  bool lam = laminar(s);
  THETA(i, s) = v2[V_TH - 1];
  DSTAR(i, s) = v2[V_DS - 1];
  UEDGE(i, s) = v2[V_UE - 1];
  CTAU(i, s) = lam ? v2[V_AE - 1] : v2[V_CT - 1];
  double rh = vj_val(j2, R_RH), cf = vj_val(j2, R_CF), hs = vj_val(j2, R_HS), di = vj_val(j2, R_DI);
  double ue = v2[V_UE - 1];
  TAUW(i, s) = 0.5 * rh * ue * ue * cf;
  DISS(i, s) = 0.5 * rh * ue * ue * ue * hs * di;
  THSTAR(i, s) = v2[V_TH - 1] * hs;
  const int vars[5] = {V_HT, V_EN, V_UE, V_TH, V_DS};
  for (int n = 0; n < 5; ++n) {
    int j = vars[n];
    double tw = 0.5 * ue * ue * (vj_d(j2, R_RH, j) * cf + rh * vj_d(j2, R_CF, j));
    double ds = 0.5 * ue * ue * ue *
                (vj_d(j2, R_RH, j) * hs * di + rh * vj_d(j2, R_HS, j) * di + rh * hs * vj_d(j2, R_DI, j));
    if (j == V_UE) {
      tw += rh * ue * cf;
      ds += 1.5 * rh * ue * ue * hs * di;
    }
    c11.TAUW_D(i, s, n + 1) = tw;
    c11.DISS_D(i, s, n + 1) = ds;
  }
  c11.TAUW_D(i, s, 6) = 0.5 * ue * ue * (pj_d(p2, R_RH, P_RE) * cf + rh * pj_d(p2, R_CF, P_RE));
  c11.DISS_D(i, s, 6) =
      0.5 * ue * ue * ue *
      (pj_d(p2, R_RH, P_RE) * hs * di + rh * pj_d(p2, R_HS, P_RE) * di + rh * hs * pj_d(p2, R_DI, P_RE));
  int ite1 = c14.ITE(1);
  if (i >= ite1 - 1 && i <= ite1 + 1)
    af_message(" " + std::to_string(s) + " " + std::to_string(i) + af_free(TAUW(i, s)) +
               (m.WAKE[0] ? " T" : " F"));
  if (i == ite) {
    // The trailing edge becomes the first wake station: the wake carries
    // the displacement thickness plus half the base gap, and it is
    // turbulent.  A side still laminar here has no shear yet.
    double half = 0.5 * GAP(ite, k);
    v2[V_DS - 1] += half;
    m.DSWAK2[si] = m.DWTE2[si] = half;
    m.XITE[si] = c11.XI(ite, s);
    if (lam || !(v2[V_CT - 1] > 0.0))
      v2[V_CT - 1] = 0.03;
    m.TURB[si] = m.WAKE[si] = true;
    blkin(m.DSWAK2[si], par(s), v2, j2, p2);
    m.IVTYP2[si] = 3;
    blvar(3, m.DSWAK2[si], m.DWTE2[si], par(s), v2, j2, p2);
  }
  std::memcpy(var1(s), v2, sizeof m.VAR1[0]);
  std::memcpy(vj1(s), j2, sizeof m.VJ1[0]);
  std::memcpy(pj1(s), p2, sizeof m.PJ1[0]);
  m.DSWAK1[si] = m.DSWAK2[si];
  m.DWTE1[si] = m.DWTE2[si];
  m.IVTYP1[si] = m.IVTYP2[si];
  if (mode_ == 1 && i + 1 <= II()) {
    THETA(i + 1, s) = THETA(i, s);
    DSTAR(i + 1, s) = DSTAR(i, s);
    CTAU(i + 1, s) = CTAU(i, s);
    if (i == ite) {
      DSTAR(i + 1, s) = DSTAR(i, s) + 0.5 * GAP(i + 1, k);
      if (lam)
        CTAU(i + 1, s) = 0.03;
    }
  }
  if (m.TRAN[si]) {
    m.TURB[si] = true;
    m.TRAN[si] = false;
  }
}

// Entry: parameters, flags and the start of every side.
void entry()
{
  const int nside = 2 * NBL();
  for (int s = 1; s <= nside; ++s) {
    bl_side_params(s, par(s));
    int si = s - 1;
    m.TRAN[si] = m.TURB[si] = m.WAKE[si] = false;
    m.ITROLD[si] = ITRANS(s);
    m.HELD[si] = false;
    for (int r : {R_EX, R_FX})
      for (int j = 0; j < BL_VJW; ++j)
        m.VJ1[si][(r - 1) * BL_VJW + j] = m.VJ2[si][(r - 1) * BL_VJW + j] = 0.0;
    for (int r : {R_EX, R_FX})
      for (int q = 1; q <= BL_NPAR; ++q)
        pj_d(pj1(s), r, q) = pj_d(pj2(s), r, q) = 0.0;
    m.DSWAK1[si] = m.DSWAK2[si] = m.DWTE1[si] = m.DWTE2[si] = m.XITE[si] = 0.0;
    m.SENS[si] = 0.0;
    m.DIRECT[si] = true;
    m.LSEP[si] = false;
  }
  for (int k = 1; k <= NBL(); ++k) {
    const int ile = c14.ILE(k), ite = c14.ITE(k);
    for (int s : {c14.IS1(k), c14.IS2(k)}) {
      int si = s - 1;
      m.XILEN[si] = c11.XI(ite, s) - c11.XI(ile, s);
      double *v1 = var1(s);
      std::memset(v1, 0, sizeof m.VAR1[0]);
      const int j = ile + 1;
      double u = UEDGE(j, s), h = c11.H0(j, s);
      double m2 = u * u / ((h - 0.5 * u * u) * g1_);
      double a0 = std::sqrt(g1_ * h);
      v1[V_UE - 1] = UEDGE(ile, s);
      v1[V_UN - 1] = c11.UEGRAD(ile, s);
      v1[V_XI - 1] = c11.XI(ile, s);
      v1[V_HT - 1] = c11.H0(ile, s);
      v1[V_EN - 1] = RHO0FS(ile, s);
      v1[V_TH - 1] = std::sqrt(0.45 / (5.0 * c11.UEXPO(s) + 1.0) * c11.XI(j, s) * a0 / (REYN * u));
      v1[V_DS - 1] = v1[V_TH - 1] * (2.3 * (1.0 + 0.2825 * g1_ * m2) + 0.725 * g1_ * m2);
      m.VAR2[si][V_AE - 1] = m.VAR2[si][V_AF - 1] = 0.0;
      for (int f = 1; f <= NFRQX; ++f)
        for (int n : {ile, ile + 1})
          AMPF(n, f, s) = c13.DAMPF(n, f, s) = 0.0;
    }
  }
}

int march(int mode)
{
  for (int k = 1; k <= NBL(); ++k)
    if (gapset(k) != AF_OK)
      return AF_STOP;
  mode_ = mode;
  double eps = 0.0;
  epsset(eps);
  const double tol = 1.0e6 * eps;
  g1_ = GAMMA - 1.0;
  nv_ = KTRTYP() == 1 ? V_AE : V_AF;
  m.T = 0.5;
  m.NITER = m.NSTAT = 0;
  entry();

  int imin = II();
  for (int k = 1; k <= NBL(); ++k)
    imin = std::min(imin, static_cast<int>(c14.ILE(k)));
  if (imin >= II() - 1)
    return AF_OK;

  const int nside = 2 * NBL();
  for (int i = imin + 1; i <= II() - 1; ++i) {
    for (int s = 1; s <= nside; ++s) {
      const int si = s - 1, k = elem_of(s), ile = c14.ILE(k), ite = c14.ITE(k);
      m.UPLE[si] = ile >= i;
      m.SIMI[si] = i == ile + 1;
      m.WAKE[si] = i > ite;
      m.CONVB[k - 1] = false;
      double *v1 = var1(s), *v2 = var2(s);
      v2[V_CT - 1] = v2[V_AE - 1] = CTAU(i, s);
      v2[V_TH - 1] = THETA(i, s);
      v2[V_DS - 1] = DSTAR(i, s);
      v2[V_UE - 1] = UEDGE(i, s);
      v2[V_UN - 1] = c11.UEGRAD(i, s);
      v2[V_XI - 1] = c11.XI(i, s);
      v2[V_HT - 1] = c11.H0(i, s);
      v2[V_EN - 1] = RHO0FS(i, s);
      if (m.WAKE[si]) {
        m.DSWAK1[si] = 0.5 * GAP(i - 1, k);
        m.DSWAK2[si] = 0.5 * GAP(i, k);
        m.DWTE1[si] = m.DWTE2[si] = 0.5 * GAP(ite, k);
        m.XITE[si] = c11.XI(ite, s);
      } else {
        m.DSWAK1[si] = m.DSWAK2[si] = m.DWTE1[si] = m.DWTE2[si] = m.XITE[si] = 0.0;
      }
      if (mode == 1) {
        v2[V_CT - 1] = v1[V_CT - 1];
        v2[V_TH - 1] = v1[V_TH - 1];
        v2[V_DS - 1] = v1[V_DS - 1];
        v2[V_AE - 1] = v1[V_AE - 1];
      } else {
        m.TRAN[si] = i == m.ITROLD[si] && !m.TURB[si];
        if (i < ITRANS(s) && m.ITROLD[si] <= i)
          v2[V_AE - 1] = v1[V_AE - 1];
        if (i >= ITRANS(s) && i < m.ITROLD[si])
          v2[V_CT - 1] = v1[V_CT - 1];
      }
    }

    bool active[NS] = {};
    std::fill(std::begin(m.FIRST), std::end(m.FIRST), 0);
    ++m.NSTAT;
    for (int itbl = 1; itbl <= ITBLMAX; ++itbl) {
      ++m.NITER;
      for (int s = 1; s <= nside; ++s)
        active[s - 1] = !m.UPLE[s - 1] && !m.CONVB[elem_of(s) - 1];
      for (int s = 1; s <= nside; ++s)
        if (active[s - 1])
          phase1(i, s, itbl);
      if (mode == 1)
        for (int s = 1; s <= nside; ++s)
          if (active[s - 1] && m.DIRECT[s - 1])
            phase2(i, s);
      for (int k = 1; k <= NBL(); ++k) {
        if (m.CONVB[k - 1])
          continue;
        element_tables(k);
        solve_element(i, k, itbl, tol);
      }
      double worst = 0.0;
      for (int s = 1; s <= nside; ++s)
        worst = std::max(worst, m.DMAXS[s - 1]);
      if (worst <= tol)
        break;
      if (itbl == ITBLMAX) {
        failure(i, active);
        break;
      }
      for (int k = 1; k <= NBL(); ++k)
        if (!m.CONVB[k - 1])
          relax(k);
    }

    for (int k = 1; k <= NBL(); ++k)
      store_equations(i, k);
    for (int s = 1; s <= nside; ++s)
      if (!m.UPLE[s - 1])
        store_side(i, s);
  }
  return AF_OK;
}

} // namespace

void bl_side_params(int s, double *p)
{
  p[P_SH - 1] = stats.RSTATE(23);
  p[P_SR - 1] = stats.RSTATE(7);
  p[P_RE - 1] = REYN;
  p[P_GM - 1] = GAMMA;
  p[P_HV - 1] = HSUTH;
  p[P_NC - 1] = ACRIT();
  p[P_FR - 1] = 0.0;
  p[P_XF - 1] = c11.XIFORC(s);
  p[P_UT - 1] = QINF;
}

void bl_stored_station(int i, int s, double *var)
{
  for (int v = 0; v < BL_NVAR; ++v)
    var[v] = 0.0;
  var[V_CT - 1] = CTAU(i, s);
  var[V_TH - 1] = THETA(i, s);
  var[V_DS - 1] = DSTAR(i, s);
  var[V_UE - 1] = UEDGE(i, s);
  var[V_UN - 1] = c11.UEGRAD(i, s);
  var[V_XI - 1] = c11.XI(i, s);
  var[V_HT - 1] = c11.H0(i, s);
  var[V_EN - 1] = RHO0FS(i, s);
}

void transition_point_derivatives(int s, const double *&xit_var1, const double *&xit_var2,
                                  const double *&xit_par)
{
  xit_var1 = m.XIT_VAR1[s - 1];
  xit_var2 = m.XIT_VAR2[s - 1];
  xit_par = m.XIT_PAR[s - 1];
}

int mrchbl(int mode)
{
  const auto start = std::chrono::steady_clock::now();
  const int st = march(mode);
  m.SECONDS += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return st;
}

double mrchbl_seconds(bool reset)
{
  const double t = m.SECONDS;
  if (reset)
    m.SECONDS = 0.0;
  return t;
}

void mrchbl_counts(int &iterations, int &stations)
{
  iterations = m.NITER;
  stations = m.NSTAT;
}
