// Full e^n transition method: onset and frequency set-up, growth rates of
// single waves from the Orr-Sommerfeld table, the per-interval integration
// of each wave's exponent, the most amplified frequency by a cubic fit of
// N(F) between two tracked frequencies, and the re-integration of the
// critical frequency with its interval equations.

#include "af_io.h"
#include "af_state.h"
#include "kadu_bl.h"
#include "kadu_bl_dual.h"
#include "kadu_blocks.h"
#include "kadu_march.h"
#include "kadu_march_internal.h"
#include "kadu_osmap.h"
#include "kadu_state.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{

// Frequency count of side s (the state keeps -1 for none).
int nfreq_of(int s)
{
  // Folding the negative marker into 0 lets fcrset test for an empty table with a plain comparison
  // to 0.
  return std::max(0, stati.KFREQ(s));
}

// The twelve per-station derivative arrays that frstep fills, paired with
// the station-table entry (variable j > 0, or parameter -p) they take.
struct DerivSlot {
  // Takes the derivative of the growth rate, row R_FX; ff takes the one of its frequency
  // derivative, row R_FF.
  FreqR C13::*fx;
  FreqR C13::*ff;
  int slot;
};
constexpr DerivSlot DSLOTS[6] = {
    {&C13::AXFK_TH, &C13::DAXFK_TH, V_TH},  {&C13::AXFK_DS, &C13::DAXFK_DS, V_DS},
    {&C13::AXFK_UE, &C13::DAXFK_UE, V_UE},  {&C13::AXFK_RF, &C13::DAXFK_RF, V_EN},
    {&C13::AXFK_RE, &C13::DAXFK_RE, -P_RE}, {&C13::AXFK_FR, &C13::DAXFK_FR, -P_FR},
};

double &table_entry(double *vj, double *pj, int row, int slot)
{
  // The sign of slot selects the table: V_TH reads vj at V_TH, while -P_RE reads pj at P_RE.
  return slot > 0 ? vj_d(vj, row, slot) : pj_d(pj, row, -slot);
}

// Steps 1-4 of one interval of frequency k at station i of side s; the new
// exponent (or 0 after clamping) is returned and left in var2(10).
double step_frequency(double *var2, double *vj2, double *pj2, int i, int s, int k)
{
  // The rows R_LX, R_FX and R_FF must already hold this station's rates, so setfx has to run
  // before this function.
  BXFK(i, k, s) = vj_val(vj2, R_LX);
  c13.AXFK(i, k, s) = vj_val(vj2, R_FX);
  c13.DAXFK(i, k, s) = vj_val(vj2, R_FF);
  double dxi = c11.XI(i, s) - c11.XI(i - 1, s);
  // Trapezoidal rule on the growth rate. With dxi = 0.02 and rates 10 and 14 at the two ends, the
  // exponent rises by 0.5 * 0.02 * 24 = 0.24. Station i-1 must have been stepped first, because
  // its exponent and rate are read back from the stored arrays.
  double n = AMPF(i - 1, k, s) + 0.5 * dxi * (c13.AXFK(i - 1, k, s) + vj_val(vj2, R_FX));
  double d = c13.DAMPF(i - 1, k, s) + 0.5 * dxi * (c13.DAXFK(i - 1, k, s) + vj_val(vj2, R_FF));
  // A wave damped below its starting amplitude restarts from 0. The stored rate is cleared too,
  // otherwise the next interval would average in the negative rate of this station. The same
  // entries of vj2 and pj2 are zeroed so that equations built from them afterwards agree with the
  // clamped exponent.
  if (n < 0.0) {
    AMPF(i, k, s) = 0.0;
    c13.DAMPF(i, k, s) = c13.AXFK(i, k, s) = c13.DAXFK(i, k, s) = 0.0;
    var2[V_AF - 1] = 0.0;
    for (const DerivSlot &ds : DSLOTS) {
      (c13.*ds.fx)(i, k, s) = (c13.*ds.ff)(i, k, s) = 0.0;
      table_entry(vj2, pj2, R_FX, ds.slot) = table_entry(vj2, pj2, R_FF, ds.slot) = 0.0;
    }
    vj_val(vj2, R_FX) = vj_val(vj2, R_FF) = 0.0;
    return 0.0;
  }
  AMPF(i, k, s) = n;
  c13.DAMPF(i, k, s) = d;
  var2[V_AF - 1] = n;
  for (const DerivSlot &ds : DSLOTS) {
    (c13.*ds.fx)(i, k, s) = table_entry(vj2, pj2, R_FX, ds.slot);
    (c13.*ds.ff)(i, k, s) = table_entry(vj2, pj2, R_FF, ds.slot);
  }
  return n;
}

} // namespace

void frset(const double *var, const double *vj, int nf, int &nfreq, double *freq)
{
  double hk = vj_val(vj, R_HK), rt = vj_val(vj, R_RT);
  double th = var[V_TH - 1], ue = var[V_UE - 1];
  // Written as negated comparisons so that a NaN also leaves here. nf of 1 would divide by zero in
  // the spacing below.
  if (!(hk > 1.0) || !(rt > 0.0) || !(th > 0.0) || nf < 2)
    return;
  double hmi = 1.0 / (hk - 1.0);
  // Correlation for the base-10 logarithm of hk * rt at which waves start to grow. For hk = 2.5,
  // hmi is 0.667 and grc about 2.91, so onset comes near hk * rt = 821, or rt = 329. Before onset
  // nfreq and freq keep their values.
  double grc = 2.13 + 0.85 * std::tanh(10.4 * hmi - 7.07) + 1.35 * hmi;
  if (std::log10(hk * rt) < grc)
    return;
  nfreq = nf;
  // Logarithmic spacing of the reduced frequency f * th / ue from 10^-2.5 to 10^-1. With nf = 4
  // the exponents are -2.5, -2, -1.5 and -1. freq is filled from index 1.
  for (int k = 1; k <= nf; ++k)
    freq[k] = std::pow(10.0, -2.5 + 1.5 * (k - 1) / (nf - 1)) * ue / th;
}

void damplw(double hk, double rt, double th, double ue, double f, double *out)
{
  // Cleared first so that a failed table lookup returns zero rates and zero derivatives.
  std::memset(out, 0, sizeof(double) * 18);
  double w = f * th / ue;
  OsLookup o;
  if (osmap(rt, w, hk, o) != AF_OK)
    return;
  // Three groups of six: growth rate, its derivative with respect to f, and the a1 rate, each as
  // value, then derivatives in hk, rt, th, ue and f. setfx relies on this order.
  double *ax = out, *dax = out + 6, *bx = out + 12;
  ax[0] = -o.a2 / th;
  ax[1] = -o.a2_h / th;
  ax[2] = -o.a2_rt / th;
  // th acts twice, through the divisor and through w = f * th / ue, hence the two terms. ue acts
  // only through w, whose derivative in ue is -w / ue.
  ax[3] = (o.a2_w * f / ue - o.a2 / th) / (-th);
  ax[4] = (w / ue) * o.a2_w / th;
  ax[5] = -o.a2_w / ue;
  // Since dw/df = th / ue, the th of the divisor cancels and the frequency derivative of the
  // growth rate is -a2_w / ue.
  dax[0] = -o.a2_w / ue;
  dax[1] = -o.a2w_h / ue;
  dax[2] = -o.a2w_rt / ue;
  dax[3] = -f * o.a2w_w / (ue * ue);
  dax[4] = (w * o.a2w_w + o.a2_w) / (ue * ue);
  dax[5] = -th * o.a2w_w / (ue * ue);
  bx[0] = o.a1 / th;
  bx[1] = o.a1_h / th;
  bx[2] = o.a1_rt / th;
  bx[3] = (o.a1_w * f / ue - o.a1 / th) / th;
  bx[4] = -(w / ue) * o.a1_w / th;
  bx[5] = o.a1_w / ue;
}

void setfx(const double *par, const double *var, double *vj, double *pj)
{
  // Without a positive frequency the three rows stay as the caller left them, which is why frint
  // hands over zeroed tables.
  double f = par[P_FR - 1];
  if (!(f > 0.0))
    return;
  double q[18];
  damplw(vj_val(vj, R_HK), vj_val(vj, R_RT), var[V_TH - 1], var[V_UE - 1], f, q);
  const int rows[3] = {R_FX, R_FF, R_LX};
  for (int n = 0; n < 3; ++n) {
    const double *a = q + 6 * n; // value, _HK, _RT, _TH, _UE, _F
    int r = rows[n];
    auto hk = [&](int j) { return vj_d(vj, R_HK, j); };
    auto rt = [&](int j) { return vj_d(vj, R_RT, j); };
    vj_val(vj, r) = a[0];
    // Chain rule: the lookup depends on the station variables through hk and rt, whose rows blkin
    // must have filled, and directly on th and ue.
    vj_d(vj, r, V_TH) = a[1] * hk(V_TH) + a[3] + a[2] * rt(V_TH);
    vj_d(vj, r, V_DS) = a[1] * hk(V_DS);
    vj_d(vj, r, V_UE) = a[1] * hk(V_UE) + a[4] + a[2] * rt(V_UE);
    vj_d(vj, r, V_HT) = a[1] * hk(V_HT) + a[2] * rt(V_HT);
    vj_d(vj, r, V_EN) = a[2] * rt(V_EN);
    // These parameters reach the rates through rt alone; the frequency enters directly and is set
    // separately below.
    for (int p = P_SH; p <= P_RE; ++p)
      pj_d(pj, r, p) = a[2] * pj_d(pj, R_RT, p);
    pj_d(pj, r, P_FR) = a[5];
  }
}

void frstep(const double *, double *var2, double *vj2, double *pj2, int i, int s, int k, int)
{
  // The unnamed upstream station array is not needed, since the upstream exponent and rates come
  // from the stored arrays of station i-1.
  step_frequency(var2, vj2, pj2, i, s, k);
}

void fcrset(int i, int s, int &ik2, double &t, double &fmax, double &amax)
{
  int nf = nfreq_of(s);
  if (nf == 0) {
    fmax = amax = 0.0;
    return;
  }
  int ik = 0;
  double best = 0.0;
  // Only interior frequencies that strictly exceed both neighbours and 0 can win, so a bracket
  // exists on either side. For exponents 1, 3, 5, 4 the peak is k = 3; two equal top values give
  // no peak.
  for (int k = 2; k <= nf - 1; ++k) {
    double n = AMPF(i, k, s);
    if (n > AMPF(i, k - 1, s) && n > AMPF(i, k + 1, s) && n > best) {
      best = n;
      ik = k;
    }
  }
  if (ik == 0) {
    ik2 = 0;
    amax = 0.0;
    // With no interior peak and a non-negative ACRIT the side's frequency count is reset to 0, so
    // a later call takes the empty-table exit above.
    if (ACRIT() >= 0.0)
      stati.KFREQ(s) = 0;
    return;
  }
  // The sign of dN/dF at the peak entry tells on which side the true maximum lies. A slope >= 0
  // brackets it between ik and ik + 1, a negative one between ik - 1 and ik.
  ik2 = c13.DAMPF(i, ik, s) >= 0.0 ? ik + 1 : ik;
  int iflag;
  cubemax(stats.FREQ(ik2 - 1, s), AMPF(i, ik2 - 1, s), c13.DAMPF(i, ik2 - 1, s), stats.FREQ(ik2, s),
          AMPF(i, ik2, s), c13.DAMPF(i, ik2, s), iflag, t, fmax, amax);
}

namespace
{

// The cubic of cubemax written once on derivative numbers.
template <class T>
void cubemax_t(const T &x1, const T &y1, const T &s1, const T &x2, const T &y2, const T &s2, int &iflag, T &t,
               T &xm, T &ym)
{
  auto val = [](const auto &v) -> double {
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, double>)
      return v;
    else
      return v.v;
  };
  // A rising lower end and a non-rising upper end guarantee a maximum of the cubic inside the
  // bracket.
  if (val(s1) > 0.0 && val(s2) <= 0.0) {
    T dx = x2 - x1, dy = y2 - y1;
    T a0 = s1 * dx;
    T b0 = a0 - dy;
    T c0 = dx * s2 - dy;
    // Coefficients of the cubic's slope in t, a t^2 + b t + c. For a unit bracket with y = 0 at
    // both ends and slopes 1 and -1: b0 = 1, c0 = -1, so a = 0, b = -2, c = 1, which gives t = 0.5
    // and ym = 0.25.
    T a = 3.0 * (b0 + c0), b = -4.0 * b0 - 2.0 * c0, c = a0;
    T dsc = b * b - 4.0 * a * c;
    if (val(dsc) > 0.0) {
      // The root -(b + sqrt(dsc))/(2a), written so that it stays finite
      // when the cubic term vanishes (a = 0, a symmetric bracket).
      using std::sqrt;
      t = 2.0 * c / (sqrt(dsc) - b);
    } else {
      af_message("? CUBEMAX: A B C DSC:" + af_free(val(a)) + af_free(val(b)) + af_free(val(c)) +
                 af_free(val(dsc)));
    }
    xm = x1 * (1.0 - t) + x2 * t;
    ym = y1 * (1.0 - t) + y2 * t + (t - t * t) * (b0 * (1.0 - t) - c0 * t);
    iflag = 0;
  } else if (val(y1) > val(y2)) {
    t = T(0.0);
    xm = x1;
    ym = y1;
    iflag = 1;
  } else {
    t = T(1.0);
    xm = x2;
    ym = y2;
    iflag = 2;
  }
}

} // namespace

void cubemax(double x1, double y1, double s1, double x2, double y2, double s2, int &iflag, double &t,
             double &xm, double &ym)
{
  cubemax_t(x1, y1, s1, x2, y2, s2, iflag, t, xm, ym);
}

void cubemaxd(double x1, double y1, double s1, double x2, double y2, double s2, int &iflag, double &t,
              double &xm, double &ym, double *t_d, double *xm_d, double *ym_d)
{
  using D = Dual<6>;
  // The seed numbers fix the order of the derivative outputs: x1, y1, s1, x2, y2, s2.
  D dx1 = D::var(x1, 0), dy1 = D::var(y1, 1), ds1 = D::var(s1, 2);
  D dx2 = D::var(x2, 3), dy2 = D::var(y2, 4), ds2 = D::var(s2, 5);
  D dt(t), dxm, dym;
  cubemax_t(dx1, dy1, ds1, dx2, dy2, ds2, iflag, dt, dxm, dym);
  t = dt.v;
  xm = dxm.v;
  ym = dym.v;
  // At an end point the three derivative arrays are left untouched, so the caller must check iflag
  // before using them.
  if (iflag != 0)
    return;
  for (int n = 0; n < 6; ++n) {
    t_d[n] = dt.d[n];
    xm_d[n] = dxm.d[n];
    ym_d[n] = dym.d[n];
  }
}

void frint(int i0, int i1, int s, int k)
{
  // Sides are numbered in pairs per element: s = 3 gives el = 2, sl = 1 and row 1, and s = 4 gives
  // el = 2, sl = 2 and row 4.
  const int el = (s + 1) / 2, sl = s - 2 * (el - 1);
  const int row = 3 * (sl - 1) + 1;
  double par[BL_NPAR] = {stats.RSTATE(23), stats.RSTATE(7),  REYN,          GAMMA, HSUTH,
                         ACRIT(),          stats.FREQ(k, s), c11.XIFORC(s), QINF};
  const double ut_scale = c07.FFLIN(4) != 0.0 ? c07.FFLIN(2) / c07.FFLIN(4) : 0.0;
  double var1[BL_NVAR], var2[BL_NVAR], vj1[BL_VJN] = {}, vj2[BL_VJN] = {}, pj1[BL_PJN] = {}, pj2[BL_PJN] = {};
  bl_stored_station(i0, s, var1);
  blkin(0.0, par, var1, vj1, pj1);
  setfx(par, var1, vj1, pj1);
  AMPF(i0, k, s) = 0.0;
  c13.DAMPF(i0, k, s) = 0.0;
  for (int i = i0 + 1; i <= i1; ++i) {
    bl_stored_station(i, s, var2);
    // setfx may return without writing its rows, so values of the previous station must not linger
    // here.
    std::memset(vj2, 0, sizeof vj2);
    std::memset(pj2, 0, sizeof pj2);
    blkin(0.0, par, var2, vj2, pj2);
    setfx(par, var2, vj2, pj2);
    step_frequency(var2, vj2, pj2, i, s, k);
    if (KTRTYP() != 1) {
      // Trapezoidal amplification equation of the interval in place of
      // the march's own first equation of side s.
      double dxi = var2[V_XI - 1] - var1[V_XI - 1];
      double a1 = vj_val(vj1, R_FX), a2 = vj_val(vj2, R_FX), am = 0.5 * (a1 + a2);
      double r = var2[V_AF - 1] - var1[V_AF - 1] - dxi * am;
      auto d1 = [&](int j) { return -0.5 * dxi * vj_d(vj1, R_FX, j); };
      auto d2 = [&](int j) { return -0.5 * dxi * vj_d(vj2, R_FX, j); };
      // The whole first equation is cleared, couplings to the other side included, because only
      // some of its entries are written below.
      for (int js = 1; js <= 2; ++js)
        for (int v = 1; v <= 4; ++v)
          c12.BLJ1(1, sl, v, js, el, i) = c12.BLJ2(1, sl, v, js, el, i) = 0.0;
      for (int q = 0; q < 8; ++q)
        for (int js = 1; js <= 2; ++js)
          c12.BLJQ[q](1, sl, js, el, i) = 0.0;
      c12.BLJ1(1, sl, 1, sl, el, i) = -1.0;
      c12.BLJ2(1, sl, 1, sl, el, i) = 1.0;
      const int vmap[3][2] = {{2, V_TH}, {3, V_DS}, {4, V_UE}};
      for (const auto &m : vmap) {
        c12.BLJ1(1, sl, m[0], sl, el, i) = d1(m[1]);
        c12.BLJ2(1, sl, m[0], sl, el, i) = d2(m[1]);
      }
      c12.BLJQ[Q_XI1](1, sl, sl, el, i) = am;
      c12.BLJQ[Q_XI2](1, sl, sl, el, i) = -am;
      c12.BLJQ[Q_UN1](1, sl, sl, el, i) = d1(V_UN);
      c12.BLJQ[Q_UN2](1, sl, sl, el, i) = d2(V_UN);
      c12.BLJQ[Q_HT1](1, sl, sl, el, i) = d1(V_HT);
      c12.BLJQ[Q_HT2](1, sl, sl, el, i) = d2(V_HT);
      c12.BLJQ[Q_EN1](1, sl, sl, el, i) = d1(V_EN);
      c12.BLJQ[Q_EN2](1, sl, sl, el, i) = d2(V_EN);
      // A parameter changes the growth rate at both stations of the interval, so the two
      // derivatives are summed.
      auto dp = [&](int p) { return -0.5 * dxi * (pj_d(pj1, R_FX, p) + pj_d(pj2, R_FX, p)); };
      c12.BLJP[JP_XF](row, el, i) = dp(P_XF);
      c12.BLJP[JP_FR](row, el, i) = dp(P_FR);
      c12.BLJP[JP_RE](row, el, i) = dp(P_RE);
      c12.BLJP[JP_UT](row, el, i) = dp(P_UT) * ut_scale;
      // The right-hand side carries the negated residual, matching the coefficients above, which
      // are derivatives of r.
      c12.BLRES(row, el, i) = -r;
    }
    // Copied after the clamping in step_frequency, so the next interval starts from the clamped
    // exponent and rate.
    std::memcpy(var1, var2, sizeof var1);
    std::memcpy(vj1, vj2, sizeof vj1);
    std::memcpy(pj1, pj2, sizeof pj1);
  }
}
