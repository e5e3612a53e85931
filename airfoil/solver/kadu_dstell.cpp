// Displacement-vector smoothing of one wall segment (dstell).

#include "kadu_geom.h"
#include "kadu_geom_internal.h"

#include "af_io.h"
#include "af_spline.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_newton.h"
#include "kadu_state.h"

#include <algorithm>
#include <cmath>
#include <string>

using kadu_geom_detail::cross;

namespace
{

struct Segment {
  const double *ds, *bx, *by, *xn, *yn, *xc, *yc, *sc;
};

// Residual of interior point k with the directions of k-1, k, k+1 turned
// counter-clockwise by the angles a[0..2].
double dstell_residual(const Segment &g, int k, const double *a)
{
  constexpr double CON = 10.0;
  double bx[3], by[3], qx[3], qy[3];
  for (int d = 0; d < 3; ++d) {
    int p = k - 1 + d;
    double c = std::cos(a[d]), s = std::sin(a[d]);
    bx[d] = c * g.bx[p] - s * g.by[p];
    by[d] = s * g.bx[p] + c * g.by[p];
    qx[d] = g.xc[p] + g.ds[p] * bx[d];
    qy[d] = g.yc[p] + g.ds[p] * by[d];
  }
  double dpx = qx[2] - qx[1], dpy = qy[2] - qy[1], dmx = qx[1] - qx[0], dmy = qy[1] - qy[0];
  double dsp = g.sc[k + 1] - g.sc[k], dsm = g.sc[k] - g.sc[k - 1];
  double w = g.ds[k] * CON / 2.0 / (dsm + dsp);
  double sn = std::clamp(cross(g.xn[k], g.yn[k], bx[1], by[1]), -1.0, 1.0);
  return std::asin(sn) + w * (dsp / cross(bx[1], by[1], dpx, dpy) - dsm / cross(bx[1], by[1], dmx, dmy));
}

// The rows of the interior points 1..n-2 of the tridiagonal linearisation
// of the residuals in the angles, by central differences: lo[k], di[k] and
// up[k] by the angles of k-1, k and k+1 (lo[1] and up[n-2] are 0). Returns
// the derivative of the residual of n-2 by the angle of n-1 (0 when n < 3).
double dstell_rows(const Segment &g, int n, double *lo, double *di, double *up)
{
  const double h = 1e-7;
  double end = 0.0;
  for (int k = 1; k < n - 1; ++k) {
    double deriv[3];
    for (int d = 0; d < 3; ++d) {
      double ap[3] = {0.0, 0.0, 0.0}, am[3] = {0.0, 0.0, 0.0};
      ap[d] = h;
      am[d] = -h;
      deriv[d] = (dstell_residual(g, k, ap) - dstell_residual(g, k, am)) / (2.0 * h);
    }
    lo[k] = k > 1 ? deriv[0] : 0.0;
    di[k] = deriv[1];
    up[k] = k < n - 2 ? deriv[2] : 0.0;
    if (k == n - 2)
      end = deriv[2];
  }
  return end;
}

} // namespace

int dstell(double *ds, double *bnx, double *bny, const double *xn, const double *yn, const double *xc,
           const double *yc, const double *sc, int n, bool &lcross, int &ierr)
{
  if (n > IX) {
    af_message("DSTELL: Array overflow.");
    return AF_STOP;
  }
  lcross = false;
  ierr = 0;
  Segment g{ds, bnx, bny, xn, yn, xc, yc, sc};
  double lo[IX], di[IX], up[IX], rhs[IX];
  double m = 0.0;
  for (int pass = 1; pass <= 10; ++pass) {
    ierr = 0;
    for (int k = 1; k < n - 1; ++k) {
      double c = xn[k] * bnx[k] + yn[k] * bny[k];
      if (c < 0.0) {
        af_message("DSTELL: Reversed normal vector.  k, cos = " + std::to_string(k + 1) + af_free(c));
        double sig = bny[k] * xn[k] - bnx[k] * yn[k] >= 0.0 ? 0.714142842854285 : -0.714142842854285;
        bnx[k] = 0.7 * xn[k] - sig * yn[k];
        bny[k] = 0.7 * yn[k] + sig * xn[k];
      }
    }
    for (int k = 1; k < n - 1; ++k) {
      double qmx = xc[k - 1] + ds[k - 1] * bnx[k - 1], qmy = yc[k - 1] + ds[k - 1] * bny[k - 1];
      double qx = xc[k] + ds[k] * bnx[k], qy = yc[k] + ds[k] * bny[k];
      double qpx = xc[k + 1] + ds[k + 1] * bnx[k + 1], qpy = yc[k + 1] + ds[k + 1] * bny[k + 1];
      if (cross(bnx[k], bny[k], qx - qmx, qy - qmy) * cross(bnx[k], bny[k], qpx - qx, qpy - qy) <= 0.0) {
        af_message("DSTELL: Crossed displacement vectors at ig = " + std::to_string(k + 1));
        ierr = k + 1;
        lcross = true;
        double sx = ds[k - 1] * bnx[k - 1] + ds[k + 1] * bnx[k + 1];
        double sy = ds[k - 1] * bny[k - 1] + ds[k + 1] * bny[k + 1];
        if (sx == 0.0 && sy == 0.0) {
          sx = bnx[k - 1] + bnx[k + 1];
          sy = bny[k - 1] + bny[k + 1];
        }
        double l = std::hypot(sx, sy);
        if (l > 0.0) {
          bnx[k] = sx / l;
          bny[k] = sy / l;
        }
        ds[k] = 0.5 * (ds[k - 1] + ds[k + 1]);
      }
    }
    // Newton step on the interior angles: the tridiagonal linearisation by
    // central differences of the residuals, forward elimination, back
    // substitution.
    dstell_rows(g, n, lo, di, up);
    for (int k = 1; k < n - 1; ++k) {
      double a0[3] = {0.0, 0.0, 0.0};
      rhs[k] = dstell_residual(g, k, a0);
    }
    for (int k = 2; k < n - 1; ++k) {
      double f = lo[k] / di[k - 1];
      di[k] -= f * up[k - 1];
      rhs[k] -= f * rhs[k - 1];
    }
    double dth[IX];
    m = 0.0;
    for (int k = n - 2; k >= 1; --k) {
      dth[k] = (rhs[k] - (k < n - 2 ? up[k] * dth[k + 1] : 0.0)) / di[k];
      if (!std::isfinite(dth[k]))
        dth[k] = 0.0;
      m = std::max(m, std::fabs(dth[k]));
    }
    double e = m > 0.15 ? 0.15 / m : 1.0;
    for (int k = 1; k < n - 1; ++k) {
      double phi = e * dth[k];
      double c = std::cos(phi), s = std::sin(phi);
      double x = bnx[k], y = bny[k];
      bnx[k] = c * x + s * y;
      bny[k] = -s * x + c * y;
    }
    if (m < 0.001)
      return AF_OK;
  }
  af_message("DSTELL: Convergence failed.  max Dtheta = " + af_free(m * 180.0 / 3.14159));
  return AF_OK;
}

void dstell_end_turn(const double *ds, const double *bnx, const double *bny, const double *xn,
                     const double *yn, const double *xc, const double *yc, const double *sc, int n,
                     double *turn)
{
  for (int k = 0; k < n; ++k)
    turn[k] = 0.0;
  if (n < 2)
    return;
  turn[n - 1] = 1.0;
  if (n < 3 || n > IX)
    return;
  // The same linearisation as a pass of dstell, with the last point's
  // turn on the right-hand side.
  const Segment g{ds, bnx, bny, xn, yn, xc, yc, sc};
  double lo[IX], di[IX], up[IX], rhs[IX];
  const double end = dstell_rows(g, n, lo, di, up);
  for (int k = 1; k < n - 1; ++k)
    rhs[k] = k == n - 2 ? -end : 0.0;
  for (int k = 2; k < n - 1; ++k) {
    const double f = lo[k] / di[k - 1];
    di[k] -= f * up[k - 1];
    rhs[k] -= f * rhs[k - 1];
  }
  for (int k = n - 2; k >= 1; --k) {
    const double t = (rhs[k] - (k < n - 2 ? up[k] * turn[k + 1] : 0.0)) / di[k];
    turn[k] = std::isfinite(t) ? t : 0.0;
  }
}
