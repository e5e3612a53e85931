// Closure relations and the secondary tables of one boundary-layer station.
//
// The correlations are those of a two-equation lag-dissipation integral
// method: laminar H*, Cf and CD fitted to Falkner-Skan profiles, turbulent
// ones to Swafford's profile family, and an equilibrium shear-stress level
// from the Green-Hodson-Rotta lag relation.  blkin and blvar evaluate them
// on forward-mode derivative numbers (kadu_bl_dual.h) whose 19 slots are the
// station variables VAR(1..10) followed by the parameters PAR(1..9).

#include "kadu_bl.h"
#include "kadu_bl_dual.h"

#include <algorithm>
#include <cmath>

namespace
{

using SD = Dual<BL_NVAR + BL_NPAR>;

// Half the inverse of 6.7^2 * 0.75, the two factors that also shape qr and uq in blvar, so a
// change to either one has to be made in all three places.
constexpr double KCT = 0.014851117546595379; // 0.5/(6.7^2 * 0.75)
// Equals 2*sqrt(KCT) and must follow any change of KCT.
constexpr double TWO_SQRT_KCT = 0.24373032266499284;

// Slots 0..9 come from vj and 10..18 from pj. The row must already hold full chain-rule
// derivatives, so blvar can only run on tables that blkin has filled.
SD load(const double *vj, const double *pj, int r)
{
  SD x(vj_val(vj, r));
  for (int j = 1; j <= BL_NVAR; ++j)
    x.d[j - 1] = vj_d(vj, r, j);
  for (int p = 1; p <= BL_NPAR; ++p)
    x.d[BL_NVAR + p - 1] = pj_d(pj, r, p);
  return x;
}

void store(double *vj, double *pj, int r, const SD &x)
{
  vj_val(vj, r) = x.v;
  for (int j = 1; j <= BL_NVAR; ++j)
    vj_d(vj, r, j) = x.d[j - 1];
  for (int p = 1; p <= BL_NPAR; ++p)
    pj_d(pj, r, p) = x.d[BL_NVAR + p - 1];
}

// Seeds an independent variable: j counts from 1 and gets a unit derivative in slot j-1. spar does
// the same for parameter p in slot 10+p-1.
SD svar(const double *var, int j)
{
  return SD::var(var[j - 1], j - 1);
}
SD spar(const double *par, int p)
{
  return SD::var(par[p - 1], BL_NVAR + p - 1);
}

// Value and derivatives of a closure f(HK, RT, MS) on derivative numbers.
SD closure(double f, double f_hk, const SD &hk, double f_rt, const SD &rt, double f_ms, const SD &ms)
{
  return chain3(f, f_hk, hk, f_rt, rt, f_ms, ms);
}

} // namespace

// At ms = 0 the result is h itself. With h = 2.5, ms = 0.25 and gm = 1.4, d is 1.02825 and hk is
// 2.4275/1.02825, about 2.361. hk_ms is the quotient rule written with the finished hk, so hk must
// be set first.
void hkin(double h, double ms, double gm, double &hk, double &hk_h, double &hk_ms)
{
  double g = gm - 1.0;
  double d = 1.0 + 0.2825 * g * ms;
  hk = (h - 0.725 * g * ms) / d;
  hk_h = 1.0 / d;
  hk_ms = (-0.725 - 0.2825 * hk) * g / d;
}

void hct(double hk, double ms, double gm, double &hc, double &hc_hk, double &hc_ms)
{
  double g = gm - 1.0;
  double c = 0.6275 + 0.16 / (hk - 0.8);
  hc = c * g * ms;
  hc_hk = -0.16 * g * ms / ((hk - 0.8) * (hk - 0.8));
  hc_ms = g * c;
}

// Both branches give 0.207/rt with zero slope at hk = 4, so the switch is smooth. The split also
// keeps the base of the fractional powers positive. Every term scales with 1/rt, hence di_rt =
// -di/rt.
void dilfun(double hk, double rt, double &di, double &di_hk, double &di_rt)
{
  if (hk < 4.0) {
    di = (0.207 + 0.00205 * std::pow(4.0 - hk, 5.5)) / rt;
    di_hk = -0.011275 * std::pow(4.0 - hk, 4.5) / rt;
  } else {
    double b = hk - 4.0;
    double f = 1.0 + 0.02 * b * b;
    di = (0.207 - 0.0016 * b * b / f) / rt;
    di_hk = -0.0032 * b * (1.0 / f - 0.02 * b * b / (f * f)) / rt;
  }
  di_rt = -di / rt;
}

// The branches meet at 1.528 with zero slope at hk = 4.35. The two unnamed arguments keep the call
// the same as that of hstfun, so blvar can choose between them by flow type.
void hslfun(double hk, double, double, double &hs, double &hs_hk, double &hs_rt, double &hs_ms)
{
  double b = hk - 4.35;
  if (hk < 4.35) {
    double q = 1.0 + hk;
    hs = 1.528 + 0.0111 * b * b / q - 0.0278 * b * b * b / q - 0.0002 * (b * hk) * (b * hk);
    hs_hk = 0.0111 * (2.0 * b - b * b / q) / q - 0.0278 * (3.0 * b * b - b * b * b / q) / q -
            0.0004 * b * hk * (b + hk);
  } else {
    hs = 1.528 + 0.015 * b * b / hk;
    hs_hk = 0.03 * b / hk - 0.015 * b * b / (hk * hk);
  }
  hs_rt = 0.0;
  hs_ms = 0.0;
}

// Value (-0.07/rt) and slope (zero) agree at hk = 5.5. The result turns negative above hk of about
// 3.83, so callers must accept a negative cf.
void cflfun(double hk, double rt, double, double &cf, double &cf_hk, double &cf_rt, double &cf_ms)
{
  if (hk < 5.5) {
    double a = 0.0727 * std::pow(5.5 - hk, 3) / (1.0 + hk);
    cf = (a - 0.07) / rt;
    cf_hk = (3.0 * a / (hk - 5.5) - a / (1.0 + hk)) / rt;
  } else {
    double t = 1.0 - 1.0 / (hk - 4.5);
    cf = (0.015 * t * t - 0.07) / rt;
    cf_hk = 0.03 * t / ((hk - 4.5) * (hk - 4.5)) / rt;
  }
  cf_rt = -cf / rt;
  cf_ms = 0.0;
}

void hstfun(double hk, double rt, double ms, double &hs, double &hs_hk, double &hs_rt, double &hs_ms)
{
  // hp is the hk at which hs has its minimum and the two branches meet at 1.5 + 4/rf. It is
  // continuous at rt = 400, where 3 + 400/rt is 4; for rt = 1000 it is 3.4.
  double hp = 4.0, hp_rt = 0.0;
  if (rt > 400.0) {
    hp = 3.0 + 400.0 / rt;
    hp_rt = -400.0 / (rt * rt);
  }
  // Below rt = 200 the value is frozen, and rf_rt = 0 keeps the derivatives consistent with that.
  double rf = 200.0, rf_rt = 0.0;
  if (rt > 200.0) {
    rf = rt;
    rf_rt = 1.0;
  }
  if (hk < hp) {
    // qr runs from 1 at hk = 1 to 0 at hk = hp. At hk = 1 the 4/rf terms cancel and hs is 2 for
    // any rt.
    double qr = (hp - hk) / (hp - 1.0);
    double qr_hk = -1.0 / (hp - 1.0);
    double qr_rt = (1.0 - qr) * hp_rt / (hp - 1.0);
    double c = 0.5 - 4.0 / rf;
    double g = 1.5 / (hk + 0.5);
    hs = c * qr * qr * g + 1.5 + 4.0 / rf;
    hs_hk = c * (2.0 * qr * qr_hk * g - qr * qr * 1.5 / ((hk + 0.5) * (hk + 0.5)));
    hs_rt = c * 2.0 * qr * qr_rt * g + (1.5 * qr * qr / (hk + 0.5) - 1.0) * 4.0 * rf_rt / (rf * rf);
  } else {
    double lr = std::log(rf);
    double dh = hk - hp;
    double dl = dh + 4.0 / lr;
    double fs = 0.007 * lr / (dl * dl) + 0.015 / hk;
    hs = dh * dh * fs + 1.5 + 4.0 / rf;
    double fs_hk = -0.014 * lr / (dl * dl * dl) - 0.015 / (hk * hk);
    double fs_rt = -0.014 * lr / (dl * dl * dl) * (-hp_rt - 4.0 * rf_rt / (lr * lr * rf)) +
                   0.007 * rf_rt / (dl * dl * rf);
    hs_hk = 2.0 * dh * fs + dh * dh * fs_hk;
    hs_rt = dh * dh * fs_rt - 4.0 * rf_rt / (rf * rf) - 2.0 * dh * fs * hp_rt;
  }
  double fmc = 1.0 + 0.014 * ms;
  // hs must be corrected before hs_ms is formed, because the quotient rule below uses the
  // corrected value.
  hs = (hs + 0.028 * ms) / fmc;
  hs_hk /= fmc;
  hs_rt /= fmc;
  hs_ms = 0.028 / fmc - 0.014 * hs / fmc;
}

namespace
{

void cft_common(bool clip_derivs, double hk, double rt, double ms, double gm, double &cf, double &cf_hk,
                double &cf_rt, double &cf_ms)
{
  double g = gm - 1.0;
  double fq = std::sqrt(1.0 + 0.5 * g * ms);
  double lr = std::log(rt / fq);
  // The floor acts when rt/fq falls below e^3, about 20, and keeps the base of the power positive.
  double lrc = std::max(lr, 3.0);
  double ep = -1.74 - 0.31 * hk;
  double tq = std::tanh(4.0 - hk / 0.875);
  double c0 = 0.3 * std::exp(std::max(-1.33 * hk, -20.0)) * std::pow(lrc / 2.3026, ep);
  cf = (c0 + 0.00011 * (tq - 1.0)) / fq;
  cf_hk = ((-1.33 - 0.31 * std::log(lrc / 2.3026)) * c0 - 0.00011 * (1.0 - tq * tq) / 0.875) / fq;
  double kc = ep * c0 / (fq * lrc);
  // With the floor active, cftfun drops the derivatives that pass through the logarithm, while
  // cftfun1 keeps them, evaluated at lrc = 3. The value of cf is the same in both.
  if (lr >= 3.0 || !clip_derivs) {
    cf_rt = kc / rt;
    cf_ms = -0.25 * g * kc / (fq * fq) - 0.25 * g * cf / (fq * fq);
  } else {
    cf_rt = 0.0;
    cf_ms = -0.25 * g * cf / (fq * fq);
  }
}

} // namespace

void cftfun(double hk, double rt, double ms, double gm, double &cf, double &cf_hk, double &cf_rt,
            double &cf_ms)
{
  cft_common(true, hk, rt, ms, gm, cf, cf_hk, cf_rt, cf_ms);
}

void cftfun1(double hk, double rt, double ms, double gm, double &cf, double &cf_hk, double &cf_rt,
             double &cf_ms)
{
  cft_common(false, hk, rt, ms, gm, cf, cf_hk, cf_rt, cf_ms);
}

void ditfun(double hs, double us, double cf, double ct, double &di, double &di_hs, double &di_us,
            double &di_cf, double &di_ct)
{
  di = 2.0 * (0.5 * cf * us + ct * ct * (1.0 - us)) / hs;
  di_hs = -di / hs;
  di_us = 2.0 * (0.5 * cf - ct * ct) / hs;
  di_cf = us / hs;
  di_ct = 4.0 * ct * (1.0 - us) / hs;
}

// Reads rows R_CQ and R_HK, so blkin and blvar must have run. At hk = 4 the factor f is
// 1.8*exp(-1.1), about 0.6. The derivatives follow the product rule on cq*f(hk), and hk must not
// be 1.
void ctini(const double *vj, const double *pj, double &ctt, double *ctt_var, double *ctt_par)
{
  double hk = vj_val(vj, R_HK), cq = vj_val(vj, R_CQ);
  double f = 1.8 * std::exp(-3.3 / (hk - 1.0));
  double f_hk = f * 3.3 / ((hk - 1.0) * (hk - 1.0));
  ctt = cq * f;
  for (int j = 1; j <= BL_NVAR; ++j)
    ctt_var[j - 1] = f * vj_d(vj, R_CQ, j) + cq * f_hk * vj_d(vj, R_HK, j);
  for (int p = 1; p <= BL_NPAR; ++p)
    ctt_par[p - 1] = f * pj_d(pj, R_CQ, p) + cq * f_hk * pj_d(pj, R_HK, p);
}

void dctset(double, double *vj, double *pj)
{
  for (int j = 0; j <= BL_NVAR; ++j)
    vj[(R_DC - 1) * BL_VJW + j] = 0.0;
  for (int p = 1; p <= BL_NPAR; ++p)
    pj_d(pj, R_DC, p) = 0.0;
}

void blkin(double dw, const double *par, const double *var, double *vj, double *pj)
{
  SD th = svar(var, V_TH), ds = svar(var, V_DS), ue = svar(var, V_UE), ht = svar(var, V_HT),
     en = svar(var, V_EN);
  SD sh = spar(par, P_SH), sr = spar(par, P_SR), re = spar(par, P_RE);
  // gm and hv are read as plain numbers, so no row carries a derivative with respect to them.
  double gm = par[P_GM - 1], hv = par[P_HV - 1];
  double g = gm - 1.0;

  SD h = ht - 0.5 * ue * ue;
  SD ms = ue * ue / (g * h);
  SD rh = sr * en * pow(h / ht, 1.0 / g);
  SD hh = (ds - dw) / th;
  double hk, hk_h, hk_ms;
  hkin(hh.v, ms.v, gm, hk, hk_h, hk_ms);
  // hkin has only two inputs; ms fills the third place of chain3 with a zero coefficient.
  SD hkd = chain3(hk, hk_h, hh, hk_ms, ms, 0.0, ms);
  SD mu = sqrt(g * sh) * sr / re * pow(h / sh, 1.5) * (sh + hv) / (h + hv);
  SD rt = rh * ue * th / mu;

  // Every row is cleared, including those of blvar, so a new blkin call must be followed by blvar
  // before the secondary rows are read again.
  for (int r = 1; r <= BL_NROW; ++r) {
    for (int j = 1; j <= BL_NVAR; ++j)
      vj_d(vj, r, j) = 0.0;
    for (int p = 1; p <= BL_NPAR; ++p)
      pj_d(pj, r, p) = 0.0;
  }
  store(vj, pj, R_RH, rh);
  store(vj, pj, R_MS, ms);
  store(vj, pj, R_HK, hkd);
  store(vj, pj, R_RT, rt);
}

void blvar(int ivtyp, double dw, double, const double *par, const double *var, double *vj, double *pj)
{
  SD ms = load(vj, pj, R_MS), hk = load(vj, pj, R_HK), rt = load(vj, pj, R_RT);
  SD th = svar(var, V_TH), ds = svar(var, V_DS), ue = svar(var, V_UE), un = svar(var, V_UN),
     ct = svar(var, V_CT);
  double gm = par[P_GM - 1];
  double g = gm - 1.0;

  // The floor of HK is not differentiated: HKF keeps the derivatives of HK.
  SD hkf = hk;
  // The wake keeps its hk, which may drop to 1 or below; the de branch further down handles that
  // case.
  if (ivtyp != 3 && hk.v < 1.05)
    hkf.v = 1.05;
  SD h = (ds - dw) / th;

  double f, f_hk, f_rt, f_ms;
  if (ivtyp == 1)
    hslfun(hkf.v, rt.v, ms.v, f, f_hk, f_rt, f_ms);
  else
    hstfun(hkf.v, rt.v, ms.v, f, f_hk, f_rt, f_ms);
  SD hs = closure(f, f_hk, hkf, f_rt, rt, f_ms, ms);

  SD hc = 0.5 * g * ms * hs;

  SD de;
  // Only the wake can get here, and the branch avoids the pole of 1.72/(hkf - 1).
  if (hkf.v <= 1.0) {
    de = 15.0 * th;
  } else {
    de = th * (3.15 + 1.72 / (hkf - 1.0)) + ds;
    // The cap at 15 th leaves attached wall layers alone: at hkf = 1.05 the first term alone is
    // about 37.5 th.
    if (de.v > 15.0 * th.v && (hkf.v > 4.0 || ivtyp == 3))
      de = 15.0 * th;
  }

  SD cf(0.0);
  if (ivtyp == 1) {
    cflfun(hkf.v, rt.v, ms.v, f, f_hk, f_rt, f_ms);
    cf = closure(f, f_hk, hkf, f_rt, rt, f_ms, ms);
  } else if (ivtyp == 2) {
    cftfun(hkf.v, rt.v, ms.v, gm, f, f_hk, f_rt, f_ms);
    cf = closure(f, f_hk, hkf, f_rt, rt, f_ms, ms);
    cflfun(hkf.v, rt.v, ms.v, f, f_hk, f_rt, f_ms);
    // A turbulent cf never falls below the laminar one. The wake keeps the initial zero.
    if (f > cf.v)
      cf = closure(f, f_hk, hkf, f_rt, rt, f_ms, ms);
  }

  SD us = 0.5 * hs * (1.0 - (hkf - 1.0) / (0.75 * h));
  // Keeps 1 - us at 0.03 or more, since it divides arg below. The constant carries no derivatives.
  if (ivtyp != 3 && us.v > 0.97)
    us = SD(0.97);

  SD hkx = hkf - 1.0;
  if (ivtyp == 2) {
    hkx = hkf - 1.0 - 18.0 / rt;
    if (hkx.v < 0.01)
      hkx = SD(0.01);
  }
  double wf = ivtyp == 3 ? 0.9 : 1.0;
  SD qr = hkx / (6.7 * wf * hkf);
  SD uq = (0.5 * cf - qr * qr) / (0.75 * ds);

  SD arg = KCT * hs * (hkf - 1.0) * hkx * hkx / ((1.0 - us) * h * hkf * hkf);
  // The test also excludes arg = 0, which occurs at hkf = 1, because the derivative of sqrt
  // divides by the root.
  SD cq = (arg.v > 0.0 ? sqrt(arg) : SD(0.0)) + TWO_SQRT_KCT * de * un / ue;
  if (cq.v < 0.001)
    cq = SD(0.001);

  SD di(0.0);
  if (ivtyp == 1) {
    dilfun(hkf.v, rt.v, f, f_hk, f_rt);
    di = closure(f, f_hk, hkf, f_rt, rt, 0.0, ms);
  } else {
    if (ivtyp == 2) {
      cftfun(hkf.v, rt.v, ms.v, gm, f, f_hk, f_rt, f_ms);
      // Evaluated again because cf may have been replaced by the laminar value above.
      SD cft = closure(f, f_hk, hkf, f_rt, rt, f_ms, ms);
      SD zw = (hkf - 1.0) / (2.1 / log(rt));
      SD fw = 0.5 + 0.5 * tanh(zw);
      di = fw * us * cft / hs;
    }
    SD dc(0.0);
    store(vj, pj, R_DC, dc);
    di = di + 2.0 * (1.0 - us) * (ct + dc) * (ct + dc) / hs;
    if (ivtyp == 2) {
      dilfun(hkf.v, rt.v, f, f_hk, f_rt);
      // The turbulent dissipation is bounded below by the laminar one; the wake has no such bound.
      if (f > di.v)
        di = closure(f, f_hk, hkf, f_rt, rt, 0.0, ms);
    }
  }

  // R_HK is not written back, so the table keeps the hk without its floor, and bldif reads that
  // one.
  store(vj, pj, R_HS, hs);
  store(vj, pj, R_HC, hc);
  store(vj, pj, R_DE, de);
  store(vj, pj, R_CF, cf);
  store(vj, pj, R_US, us);
  store(vj, pj, R_UQ, uq);
  store(vj, pj, R_CQ, cq);
  store(vj, pj, R_DI, di);
  store(vj, pj, R_CM, SD(0.0));
}
