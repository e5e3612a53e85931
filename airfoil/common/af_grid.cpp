/*
 * Smooths the flow grid and sizes the gap behind blunt trailing edges. Control runs from smove,
 * which validates the counts, fills zps and smooths each streamwise coordinate with filter, to
 * ellip, which moves the nodes of the state in place. The zps arrays must therefore be complete
 * before ellip is called. filter and ellip share the scratch block gw but use separate arrays in
 * it. gapset stands apart and touches only the wake gap of one element.
 */
#include "af_grid.h"

#include "af_io.h"
#include "af_spline.h"

#include <algorithm>
#include <cmath>

Zps zps;

namespace
{

// Tridiagonal rows and right-hand sides of ellip and filter, rebuilt by
// every call.
struct GridWork {
  double c[IDIM], rx[IDIM], ry[IDIM];
  double fa[FILTER_MAX], fb[FILTER_MAX], fc[FILTER_MAX];
};
// One instance serves the whole process, so neither filter nor ellip may run twice at the same
// time. Nothing in it carries over from one call to the next.
GridWork gw;

} // namespace

// Solves -sc*v[i-1] + (1+2*sc)*v[i] - sc*v[i+1] = old v[i] in place. With sc = 3 an interior row
// is -3, 7, -3, whose sum of 1 is what leaves a constant or linear sequence unchanged.
void filter(double *v, double sc, int n)
{
  if (n > FILTER_MAX) {
    af_message("FILTER:  Array overflow.  No action taken");
    return;
  }
  if (n < 1)
    return;
  for (int i = 0; i < n; ++i) {
    gw.fa[i] = 1.0 + 2.0 * sc;
    gw.fb[i] = -sc;
    gw.fc[i] = -sc;
  }
  // The two end rows become identities, which pins the end values. For n = 1 both pairs of
  // assignments hit the same row and the single value stays.
  gw.fa[0] = 1.0;
  gw.fc[0] = 0.0;
  gw.fa[n - 1] = 1.0;
  gw.fb[n - 1] = 0.0;
  trisol(gw.fa, gw.fb, gw.fc, v, n);
}

int ellip(int idim, int jdim, int ii, int jj, const int32_t *jfix, double *x, double *y, const double *xps,
          const double *yps, const double *dens, double denmin, int kiter)
{
  (void)jdim;
  if (ii > IDIM) {
    af_message("ELLIP: Array overflow.  Increase IDIM.");
    return AF_STOP;
  }
  // With fewer than three stations or streamlines there is no interior node to move.
  if (kiter == 0 || ii < 3 || jj < 3)
    return AF_OK;
  const long ld = idim;
  // Maps 1-based (station, streamline) pairs to column-major offsets: at(1, 1) is 0 and at(2, 3)
  // is 1 + 2*ld.
  auto at = [ld](int i, int j) { return (i - 1) + ld * (j - 1); };
  const double dx1 = x[at(ii, jj)] - x[at(1, 1)], dy1 = y[at(ii, jj)] - y[at(1, 1)];
  const double dx2 = x[at(ii, 1)] - x[at(1, jj)], dy2 = y[at(ii, 1)] - y[at(1, jj)];
  // The longer of the two corner-to-corner diagonals gives the length scale, so the tolerances
  // below do not depend on the units of the grid.
  const double dsize = std::max(std::sqrt(dx1 * dx1 + dy1 * dy1), std::sqrt(dx2 * dx2 + dy2 * dy2));
  double wcoarse = 1.3, wmid = 1.5, wfine = 1.6;
  if (kiter < 0)
    wcoarse = wmid = wfine = 1.0;
  double omega = wcoarse;
  double *c = gw.c, *rx = gw.rx, *ry = gw.ry;
  const int sweeps = std::abs(kiter);
  for (int sweep = 1; sweep <= sweeps; ++sweep) {
    double dmax = 0.0;
    for (int j = 2; j <= jj - 1; ++j) {
      if (jfix[j - 1] != 0)
        continue;
      const double ym = yps[j - 1] - yps[j - 2], yp = yps[j] - yps[j - 1];
      // Forward elimination along the streamline; rows 2..ii-1, the
      // corrections at stations 1 and ii are zero.
      double cprev = 0.0, rxprev = 0.0, ryprev = 0.0;
      for (int i = 2; i <= ii - 1; ++i) {
        const double am = xps[at(i, j)] - xps[at(i - 1, j)];
        const double ap = xps[at(i + 1, j)] - xps[at(i, j)];
        const double a = 0.5 * (am + ap);
        // Cells (i-1, j-1) and (i, j-1) lie below streamline j, cells (i-1, j) and (i, j) above
        // it. Each width is divided by the mean density of its two cells, and the floor denmin
        // keeps a tiny density from blowing the width up.
        double dm = 1.0, dp = 1.0;
        if (denmin != 0.0) {
          dm = std::max(0.5 * (dens[at(i - 1, j - 1)] + dens[at(i, j - 1)]), denmin);
          dp = std::max(0.5 * (dens[at(i - 1, j)] + dens[at(i, j)]), denmin);
        }
        const double bm = ym / dm, bp = yp / dp, b = 0.5 * (bm + bp);
        const double X0 = x[at(i, j)], Y0 = y[at(i, j)];
        const double P = x[at(i + 1, j)] - x[at(i - 1, j)], Q = y[at(i + 1, j)] - y[at(i - 1, j)];
        const double R = x[at(i, j + 1)] - x[at(i, j - 1)], S = y[at(i, j + 1)] - y[at(i, j - 1)];
        // P, Q, R and S are differences over two intervals without the factor 1/2, so alpha, beta
        // and gamma all come out four times too large. The factor is common to the residual and
        // the matrix and cancels in the correction.
        const double alpha = (R * R + S * S) / (b * b);
        const double beta = 2.0 * (R * P + S * Q) / (a * b);
        const double gamma = (P * P + Q * Q) / (a * a);
        const double cam = alpha / (am * a), cap = alpha / (ap * a);
        const double cbm = gamma / (bm * b), cbp = gamma / (bp * b);
        const double cross = beta / (4.0 * a * b);
        // Residuals use the current coordinates: streamline j-1 has already moved in this sweep,
        // while j+1 still holds its earlier position.
        const double resx =
            cam * (x[at(i - 1, j)] - X0) + cap * (x[at(i + 1, j)] - X0) -
            cross * (x[at(i + 1, j + 1)] - x[at(i - 1, j + 1)] - x[at(i + 1, j - 1)] + x[at(i - 1, j - 1)]) +
            cbm * (x[at(i, j - 1)] - X0) + cbp * (x[at(i, j + 1)] - X0);
        const double resy =
            cam * (y[at(i - 1, j)] - Y0) + cap * (y[at(i + 1, j)] - Y0) -
            cross * (y[at(i + 1, j + 1)] - y[at(i - 1, j + 1)] - y[at(i + 1, j - 1)] + y[at(i - 1, j - 1)]) +
            cbm * (y[at(i, j - 1)] - Y0) + cbp * (y[at(i, j + 1)] - Y0);
        // The diagonal also holds the cross-stream weights, so with positive spacings it is at
        // least the sum of the off-diagonal sizes and elimination needs no pivoting. x and y share
        // this matrix, hence one c and two right-hand sides.
        const double lower = -cam, diag = cam + cap + cbm + cbp, upper = -cap;
        const double den = diag - lower * cprev;
        c[i] = upper / den;
        rx[i] = (resx - lower * rxprev) / den;
        ry[i] = (resy - lower * ryprev) / den;
        cprev = c[i];
        rxprev = rx[i];
        ryprev = ry[i];
      }
      // Back substitution, moving each node as its correction is known.
      double dxn = 0.0, dyn = 0.0;
      for (int i = ii - 1; i >= 2; --i) {
        // Substitution carries the plain correction on to the next node; omega scales only the
        // move itself. dmax likewise measures the plain correction.
        const double dxi = rx[i] - c[i] * dxn, dyi = ry[i] - c[i] * dyn;
        dmax = std::max({dmax, std::fabs(dxi), std::fabs(dyi)});
        x[at(i, j)] += omega * dxi;
        y[at(i, j)] += omega * dyi;
        dxn = dxi;
        dyn = dyi;
      }
    }
    if (kiter > 0)
      af_message("Dmax = " + af_free(dmax) + af_free(omega));
    if (dmax < 3.0e-5 * dsize)
      break;
    // The factor for the next sweep follows the size of this one's largest correction. With dsize
    // = 2, 0.04 or more selects wcoarse, below 0.002 wfine, and anything between wmid.
    omega = dmax >= 0.02 * dsize ? wcoarse : (dmax < 0.001 * dsize ? wfine : wmid);
  }
  return AF_OK;
}

int smove(int kiter, double sref, double denmin)
{
  const int ii = II(), jj = JJ(), nbl = NBL();
  if (ii < 1 || ii > IX || jj < 1 || jj > JX || nbl < 0 || nbl > NBX) {
    af_message("SMOVE: Grid counts out of range");
    return AF_STOP;
  }
  for (int n = 1; n <= nbl; ++n)
    if (stati.JELS(n) < 1 || stati.JELS(n) > jj) {
      af_message("SMOVE: Element streamline out of range");
      return AF_STOP;
    }
  // Spacing exponents: the side that carries the circulation's stronger
  // stretching tends to uniform spacing in arc length.
  const double w = stats.RSTATE(74), gam = stats.RSTATE(30);
  // Without circulation e is 1 and both exponents equal w. For w = 0.8 and |gam| = sref, e is
  // 0.368, giving p1 = 0.294 and p2 = 0.926. An exponent of 1 keeps arc length; one near 0 makes
  // all steps nearly equal.
  const double e = std::exp(-std::fabs(gam) / sref);
  const double p1 = w * e, p2 = w + (1.0 - w) * (1.0 - e);
  const double pbot = gam <= 0.0 ? p1 : p2, ptop = gam <= 0.0 ? p2 : p1;
  const double pmid = 1.0 - (1.0 - w) / 2.0;

  zps.YPS(1) = 0.0;
  for (int j = 1; j <= jj - 1; ++j)
    zps.YPS(j + 1) = zps.YPS(j) + statr.SLV(j);
  for (int j = 1; j <= jj; ++j)
    zps.JFIX(j) = 0;
  for (int n = 1; n <= nbl; ++n) {
    // Both marks are non-zero, so ellip holds both streamlines: an element on streamline 5 fixes 5
    // and 4.
    zps.JFIX(stati.JELS(n)) = 1;
    if (stati.JELS(n) > 1)
      zps.JFIX(stati.JELS(n) - 1) = -1;
  }
  auto seg = [](int i, int j) {
    const double dx = statr.X(i + 1, j) - statr.X(i, j), dy = statr.Y(i + 1, j) - statr.Y(i, j);
    return std::sqrt(dx * dx + dy * dy);
  };
  // Bands of streamlines between elements, from the bottom up; each band
  // takes its streamwise coordinate from the element streamline(s) that
  // bound it.
  int j0 = 1;
  for (int k = 1; k <= nbl + 1 && j0 <= jj; ++k) {
    int jend = jj;
    if (k <= nbl) {
      // Elements are taken from the highest index down, so the highest must lie lowest in the
      // grid. With jj = 20 and one element on streamline 9, the bands are 1..8, shaped by
      // streamline 8, and 9..20, shaped by streamline 9.
      const int cand = stati.JELS(nbl + 1 - k) - 1;
      if (cand >= j0 + 1 && cand <= jj)
        jend = cand;
    }
    double w0, w1, p;
    if (j0 == 1) {
      w0 = 0.0;
      w1 = 1.0;
      p = pbot;
    } else if (jend == jj) {
      w0 = 1.0;
      w1 = 0.0;
      p = ptop;
    } else {
      w0 = w1 = 0.5;
      p = pmid;
    }
    zps.XPS(1, j0) = 0.0;
    for (int i = 1; i <= ii - 1; ++i)
      zps.XPS(i + 1, j0) = zps.XPS(i, j0) + std::pow(w0 * seg(i, j0) + w1 * seg(i, jend), p);
    // Filtering comes before the copy, so the whole band shares the smoothed coordinate.
    filter(zps.XPS.col(j0), 3.0, ii);
    for (int j = j0 + 1; j <= jend; ++j)
      for (int i = 1; i <= ii; ++i)
        zps.XPS(i, j) = zps.XPS(i, j0);
    j0 = jend + 1;
  }
  return ellip(IX, JX, ii, jj, zps.JFIX.data(), statr.X.data(), statr.Y.data(), zps.XPS.data(),
               zps.YPS.data(), statr.QC1.data(), denmin, kiter);
}

int gapset(int n)
{
  if (n < 1 || n > NBX || n > NBL()) {
    af_message("GAPSET: Element index out of range");
    return AF_STOP;
  }
  const int m = stati.NPT(n), nwake = stati.NWAKE(n), ii = II();
  if (m < 2 || m > IBX || ii > IX || nwake < 0 || nwake > ii) {
    af_message("GAPSET: Element counts out of range");
    return AF_STOP;
  }
  const double x1 = statr.XPT(1, n), y1 = statr.YPT(1, n), xm = statr.XPT(m, n), ym = statr.YPT(m, n);
  const double xs1 = statr.XPTS(1, n), ys1 = statr.YPTS(1, n), xsm = statr.XPTS(m, n), ysm = statr.YPTS(m, n);
  // Base thickness: the gap between the end points across the bisector of
  // the two end tangents.
  const double tdx = xs1 - xsm, tdy = ys1 - ysm;
  const double tlen = std::sqrt(tdx * tdx + tdy * tdy);
  // Projects the end-point gap onto the normal of the tangent difference. End points (1, 0.01) and
  // (1, -0.01) with tangents (-1, 0) and (1, 0) give t = 0.02.
  double t = tlen > 0.0 ? ((x1 - xm) * tdy - (y1 - ym) * tdx) / tlen : 0.0;
  if (t < 0.0) {
    af_message("GAPSET: Negative TE base thickness: " + af_free(t));
    t = 0.0;
  }
  // Closing slope from the angle between the end tangents.
  const double norms = std::sqrt((xs1 * xs1 + ys1 * ys1) * (xsm * xsm + ysm * ysm));
  const double s = norms > 0.0 ? std::clamp((xs1 * ysm - ys1 * xsm) / norms, -1.0, 1.0) : 0.0;
  const double rest = 1.0 - s * s;
  // Turns the sine of the angle into its tangent: s = 0.6 gives 0.6/0.8 = 0.75. At a right angle
  // the root is zero, so the limit of 1.2 is used directly.
  double tslope = rest > 0.0 ? s / std::sqrt(rest) : (s >= 0.0 ? 1.2 : -1.2);
  tslope = std::clamp(tslope, -1.2, 1.2);
  for (int k = 1; k <= nwake; ++k) {
    // Wake points are the last nwake stations: with ii = 100 and nwake = 20, k = 1 is station 81.
    const int i = ii - nwake + k;
    const double r = t - statr.EW2(k, n) * stats.TEL3(n) / 2.5;
    if (r <= 0.0) {
      statr.EW5(i, n) = 0.0;
    } else {
      // z falls from 1 at zero wake distance to 0 at a distance of 2.5*t. The cubic starts at t
      // with slope tslope and ends at zero with zero slope.
      const double z = r / t;
      statr.EW5(i, n) = t * z * z * ((3.0 + 2.5 * tslope) - (2.0 + 2.5 * tslope) * z);
    }
  }
  return AF_OK;
}
