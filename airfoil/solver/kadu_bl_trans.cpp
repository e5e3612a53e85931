// Envelope e^n transition: the amplification-rate correlation, its station
// row, and the search for the transition point inside one interval.  Also
// the small edge services (edge velocity, displacement-thickness floor) and
// the interval printer.
//
// The envelope rate follows the published fit to the envelope of
// Falkner-Skan spatial amplification curves: a critical Re_theta that
// depends on HK, a smooth cubic ramp over +-0.08 decades above it, and a
// slope dN/dRe_theta times dRe_theta/dxi written per unit theta.

#include "af_io.h"
#include "kadu_bl.h"

#include <cmath>
#include <cstring>

void dampl(double hk, double th, double rt, double &ax, double &ax_hk, double &ax_th, double &ax_rt)
{
  ax = ax_hk = ax_th = ax_rt = 0.0;
  if (!(hk > 1.0) || !(rt > 0.0))
    return;
  constexpr double DGR = 0.08;
  double hmi = 1.0 / (hk - 1.0);
  double hmi_hk = -hmi * hmi;

  double aa = 2.492 * std::pow(hmi, 0.43);
  double aa_hk = (aa / hmi) * 0.43 * hmi_hk;
  double bb = std::tanh(14.0 * hmi - 9.24);
  double bb_hk = (1.0 - bb * bb) * 14.0 * hmi_hk;
  double grcrit = aa + 0.7 * (bb + 1.0);
  double grc_hk = aa_hk + 0.7 * bb_hk;

  double gr = std::log10(rt);
  double gr_rt = 1.0 / (2.3025851 * rt);
  if (gr < grcrit - DGR)
    return;

  double rnorm = (gr - (grcrit - DGR)) / (2.0 * DGR);
  double rn_hk = -grc_hk / (2.0 * DGR);
  double rn_rt = gr_rt / (2.0 * DGR);
  double rfac = 1.0, rfac_hk = 0.0, rfac_rt = 0.0;
  if (rnorm < 1.0) {
    rfac = 3.0 * rnorm * rnorm - 2.0 * rnorm * rnorm * rnorm;
    double rfac_rn = 6.0 * rnorm - 6.0 * rnorm * rnorm;
    rfac_hk = rfac_rn * rn_hk;
    rfac_rt = rfac_rn * rn_rt;
  }

  double arg = 3.87 * hmi - 2.52;
  double arg_hk = 3.87 * hmi_hk;
  double ex = std::exp(-arg * arg);
  double ex_hk = ex * (-2.0 * arg * arg_hk);
  double dadr = 0.028 * (hk - 1.0) - 0.0345 * ex;
  double dadr_hk = 0.028 - 0.0345 * ex_hk;

  double af = -0.05 + 2.7 * hmi - 5.5 * hmi * hmi + 3.0 * hmi * hmi * hmi + 0.1 * std::exp(-20.0 * hmi);
  double af_hmi = 2.7 - 11.0 * hmi + 9.0 * hmi * hmi - 2.0 * std::exp(-20.0 * hmi);
  double af_hk = af_hmi * hmi_hk;

  ax = rfac * af * dadr / th;
  ax_hk = rfac * (af_hk * dadr + af * dadr_hk) / th + rfac_hk * af * dadr / th;
  ax_th = -ax / th;
  ax_rt = rfac_rt * af * dadr / th;
}

void setex(const double *var, double *vj, double *pj)
{
  double ax, ax_hk, ax_th, ax_rt;
  dampl(vj_val(vj, R_HK), var[V_TH - 1], vj_val(vj, R_RT), ax, ax_hk, ax_th, ax_rt);
  vj_val(vj, R_EX) = ax;
  for (int k = 1; k <= BL_NVAR; ++k)
    vj_d(vj, R_EX, k) = ax_hk * vj_d(vj, R_HK, k) + ax_rt * vj_d(vj, R_RT, k);
  vj_d(vj, R_EX, V_TH) += ax_th;
  for (int p = 1; p <= BL_NPAR; ++p)
    pj_d(pj, R_EX, p) = ax_hk * pj_d(pj, R_HK, p) + ax_rt * pj_d(pj, R_RT, p);
}

namespace
{

void trchek_lines(const char *label, double a, double b, double c, double n1, double nc, double n2)
{
  af_message(std::string(" ") + label + af_fmt_f(a, 12, 6) + af_fmt_f(b, 12, 6) + af_fmt_f(c, 12, 6));
  af_message(std::string(" ") + "          N1,NC,N2:" + af_fmt_f(n1, 12, 6) + af_fmt_f(nc, 12, 6) +
             af_fmt_f(n2, 12, 6));
}

} // namespace

// The transition point is where the exponent, integrated trapezoidally with
// the rate interpolated linearly between the stations, reaches Ncrit.  The
// unknown is the exponent N2 that the interval would reach at station 2;
// xi_t follows from N2 by linear interpolation of N, and a Newton iteration
// makes N2 consistent with the integral up to xi_t.  The derivatives of
// xi_t then come from implicit differentiation of that consistency residual.
void trchek(const double *var1, const double *var2, const double *vj1, const double *vj2, const double *pj1,
            const double *pj2, const double *par, int iamp, int krow, int &ityp, double &xt, double *xit_var1,
            double *xit_var2, double *xit_par, double &n2t)
{
  double res_var1[BL_NVAR], res_var2[BL_NVAR], res_par[BL_NPAR];
  ityp = 0;
  std::memset(xit_var1, 0, sizeof(double) * BL_NVAR);
  std::memset(xit_var2, 0, sizeof(double) * BL_NVAR);
  std::memset(xit_par, 0, sizeof(double) * BL_NPAR);

  double x1 = var1[V_XI - 1], x2 = var2[V_XI - 1], dx = x2 - x1;
  double n1 = var1[iamp - 1], nc = par[P_NC - 1], xf = par[P_XF - 1];
  double a1 = vj_val(vj1, krow), a2 = vj_val(vj2, krow);

  if (n1 >= nc)
    trchek_lines("? TRCHEK  X1,0 ,X2:", x1, 0.0, x2, n1, nc, var2[iamp - 1]);

  double n2 = n1 + 0.5 * dx * (a1 + a2);
  // A rate that changes sign inside the interval (a fixed-frequency wave of
  // the full method turns damped; at a transition interval the rate at
  // station 2 is that of the turbulent profile) makes the exponent rise to a
  // peak and fall again.  Its value at station 2 can then lie below Ncrit
  // although it crossed Ncrit inside the interval, and the residual below,
  // a quadratic in N2 - N1, has two roots with a flat stretch between them
  // on which Newton's method from the end value stalls.  The search starts
  // from the first crossing, the larger root, where the residual vanishes;
  // otherwise it would settle on the end of the interval and miss the
  // transition, or fail to converge and leave a transition point whose
  // linearisation does not belong to it.  A rate of exactly zero at
  // station 2 (the turbulent profile of a transition interval, below the
  // critical Reynolds number of the envelope) is the same case: behind a
  // laminar separation near the leading edge the rate at station 1 is so
  // large that N2 - N1 at the crossing is many times the end estimate, and
  // a search from there, its steps held to one unit of N, runs out of
  // passes before it gets there.
  if (n1 < nc && a1 > 0.0 && a2 <= 0.0) {
    const double b = dx * a1, c = nc - n1, disc = b * b - 2.0 * c * dx * (a1 - a2);
    if (disc >= 0.0) {
      const double d = 0.5 * (b + std::sqrt(disc));
      if (d >= c)
        n2 = n1 + d;
    }
  }
  double xtt = x2, xt_x1 = 0.0, xt_x2 = 1.0, xt_n1 = 0.0, xt_n2 = 0.0, xt_nc = 0.0, w = 1.0;
  double ddx = 0.0, ddn = 0.0;
  bool converged = false;
  for (int pass = 0; pass < 10; ++pass) {
    if (n2 < nc) {
      xtt = x2;
      xt_x1 = 0.0;
      xt_x2 = 1.0;
      xt_n1 = xt_n2 = xt_nc = 0.0;
    } else {
      double s = (nc - n1) / (n2 - n1);
      xtt = x1 + dx * s;
      xt_x1 = 1.0 - s;
      xt_x2 = s;
      xt_n2 = -dx * (nc - n1) / ((n2 - n1) * (n2 - n1));
      xt_n1 = -dx / (n2 - n1) + dx * (nc - n1) / ((n2 - n1) * (n2 - n1));
      xt_nc = dx / (n2 - n1);
    }
    if (xtt < x1 || xtt > x2) {
      trchek_lines("? TRCHEK  X1,XA,X2:", x1, xtt, x2, n1, nc, n2);
      bool before = xtt < x1;
      xt = x1 + (before ? 0.01 : 0.99) * dx;
      xit_var1[V_XI - 1] = before ? 0.999 : 0.001;
      xit_var2[V_XI - 1] = before ? 0.001 : 0.999;
      return;
    }
    w = (xtt - x1) / dx;
    double r = n2 - n1 - 0.5 * dx * ((2.0 - w) * a1 + w * a2);
    ddn = r / (xt_n2 * 0.5 * (a2 - a1) - 1.0);
    ddx = xt_n2 * ddn;
    if (std::fabs(ddx) < 1.0e-7 * dx && std::fabs(ddn) < 1.0e-7) {
      converged = true;
      break;
    }
    double rlx = 1.0;
    if (std::fabs(ddx) > 0.05 * dx)
      rlx = 0.05 * dx / std::fabs(ddx);
    if (rlx * std::fabs(ddn) > 1.0)
      rlx = 1.0 / std::fabs(ddn);
    n2 += rlx * ddn;
  }
  if (!converged)
    af_message("TRCHEK: Convergence failed.  dX,dN =" + af_free(ddx) + af_free(ddn));
  n2t = n2;

  bool forced_inside = x1 < xf && xf <= x2;
  if (n2 < nc && !forced_inside)
    return;
  if (forced_inside && (n2 < nc || xf <= xtt)) {
    xt = xf;
    xit_par[P_XF - 1] = 1.0;
    ityp = 1;
    return;
  }

  double a = -0.5 * dx * (2.0 - w), b = -0.5 * dx * w;
  for (int k = 1; k <= BL_NVAR; ++k) {
    res_var1[k - 1] = a * vj_d(vj1, krow, k);
    res_var2[k - 1] = b * vj_d(vj2, krow, k);
  }
  for (int p = 1; p <= BL_NPAR; ++p)
    res_par[p - 1] = a * pj_d(pj1, krow, p) + b * pj_d(pj2, krow, p);
  double at = (1.0 - w) * a1 + w * a2;
  double da = 0.5 * (a2 - a1);
  res_var1[V_XI - 1] += 0.5 * (a1 + at) - da * ((w - 1.0) + xt_x1);
  res_var2[V_XI - 1] += -0.5 * (a1 + at) - da * (xt_x2 - w);
  res_var1[iamp - 1] += -1.0 - da * xt_n1;
  res_var2[iamp - 1] += 1.0 - da * xt_n2;
  double rn2 = res_var2[iamp - 1];
  res_par[P_NC - 1] += -da * xt_nc;

  for (int k = 0; k < BL_NVAR; ++k) {
    xit_var1[k] = -xt_n2 * res_var1[k] / rn2;
    xit_var2[k] = -xt_n2 * res_var2[k] / rn2;
  }
  for (int p = 0; p < BL_NPAR; ++p)
    xit_par[p] = -xt_n2 * res_par[p] / rn2;
  xit_var1[iamp - 1] += xt_n1;
  xit_var2[iamp - 1] = 0.0;
  xit_var1[V_XI - 1] += xt_x1;
  xit_var2[V_XI - 1] += xt_x2;
  xit_par[P_NC - 1] += xt_nc;
  xt = xtt;
  ityp = 2;
}

void uef(double u0, double ug, double th, double ds, double wth, double wds, double &ue, double &ue_u0,
         double &ue_ug, double &ue_th, double &ue_ds)
{
  double thick = wth * th + wds * ds;
  ue = u0 + ug * thick;
  ue_u0 = 1.0;
  ue_ug = thick;
  ue_th = ug * wth;
  ue_ds = ug * wds;
}

void dslim(double &ds, double th, double, double ma2, double gamma, double hklim)
{
  double hk, hk_h, hk_ms;
  hkin(ds / th, ma2, gamma, hk, hk_h, hk_ms);
  double dh = hklim - hk;
  if (dh > 0.0)
    ds += th * dh / hk_h;
}

void shovar(const std::string &name, int i, int is, const double *par, const double *var1, const double *var2,
            const double *vj1, const double *vj2)
{
  static const char *const plab[BL_NPAR] = {"SH", "SR", "RE", "GM", "HV", "NC", "FR", "XF", "UT"};
  static const char *const vlab[BL_NVAR] = {"CT", "TH", "DS", "UE", "UN", "XI", "HT", "EN", "AE", "AF"};
  static const char *const rlab[BL_NROW] = {"RH", "MS", "HK", "HB", "HS", "HC", "US", "CF", "CM", "TW",
                                            "DI", "UQ", "CQ", "DE", "RT", "DC", "EX", "FX", "FF", "LX"};
  auto line = [](int k, const char *lab) { return " " + af_fmt_i(k, 3) + "    " + lab + " ="; };
  af_message("");
  af_message(" " + name + " " + std::to_string(i) + " " + std::to_string(is));
  af_message("");
  for (int p = 1; p <= BL_NPAR; ++p)
    af_message(line(p, plab[p - 1]) + af_fmt_f(par[p - 1], 15, 6));
  af_message("");
  for (int j = 1; j <= BL_NVAR; ++j)
    af_message(line(j, vlab[j - 1]) + af_fmt_f(var1[j - 1], 15, 6) + af_fmt_f(var2[j - 1], 15, 6));
  af_message("");
  for (int r = 1; r <= BL_NROW; ++r)
    af_message(line(r, rlab[r - 1]) + af_fmt_f(vj_val(vj1, r), 15, 6) + af_fmt_f(vj_val(vj2, r), 15, 6));
}
