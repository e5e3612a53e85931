// Node-fraction utilities of the grid spacing (see spacing.h).
#include "spacing.h"

#include "stream.h"

#include "af_spline.h"

#include <cmath>
#include <vector>

// The second distribution is built from the far end with dsn as its first step and then mirrored
// as smax - sn, so both geometric sets run the same way before they are blended.
int setex2(double *s, double ds1, double dsn, double smax, int n)
{
  if (n > SETEX2_MAX) {
    af_message("SETEX2:  Array overflow.");
    return AF_STOP;
  }
  std::vector<double> s1(static_cast<std::size_t>(n)), sn(static_cast<std::size_t>(n));
  if (setexp(s1.data(), ds1, smax, n) != AF_OK || setexp(sn.data(), dsn, smax, n) != AF_OK)
    return AF_STOP;
  constexpr double fend = 2.0;
  for (int i = 1; i <= n; ++i) {
    // With n = 5 and i = 2 the weights are 9 and 1, so the node takes 0.9 of the ds1 set and 0.1
    // of the mirrored one. At the ends one weight is zero and a single set counts.
    const double w1 = std::pow(n - i, fend), w2 = std::pow(i - 1, fend);
    s[i - 1] =
        (s1[static_cast<std::size_t>(i - 1)] * w1 + (smax - sn[static_cast<std::size_t>(n - i)]) * w2) /
        (w1 + w2);
  }
  // The sign lets a negative smax pass the same test. Equal neighbours also count as not
  // monotonic, but the array is still returned with AF_OK.
  const double sign = s[n - 1] >= s[0] ? 1.0 : -1.0;
  for (int i = 1; i < n; ++i)
    if (sign * s[i] <= sign * s[i - 1]) {
      af_message("SETEX2: Warning. Returned array not monotonic.");
      break;
    }
  return AF_OK;
}

void sgcopy(double *a, const double *b, int n)
{
  for (int i = 0; i < n; ++i)
    a[i] = b[i];
}

// w must not be zero, since at the last node wb is zero and the weights would sum to zero.
void sgavg(double *a, double *b, int n, double w)
{
  for (int i = 1; i <= n; ++i) {
    const double wa = (i - 1) * w, wb = n - i;
    const double v = (a[i - 1] * wa + b[i - 1] * wb) / (wa + wb);
    a[i - 1] = b[i - 1] = v;
  }
}

// At node i the weight of a is (i - 1)/(n - 1), so n must be at least 2; n = 5, i = 2 gives a
// quarter of a.
void sgavg1(const double *a, double *b, int n)
{
  for (int i = 1; i <= n; ++i)
    b[i - 1] = (a[i - 1] * (i - 1) + b[i - 1] * (n - i)) / (n - 1);
}

void sgavg2(double *a, const double *b, int n)
{
  for (int i = 1; i <= n; ++i)
    a[i - 1] = (a[i - 1] * (i - 1) + b[i - 1] * (n - i)) / (n - 1);
}

int newnum(double *x, int nold, int nnew)
{
  if (nold > NEWNUM_MAX) {
    af_message("NEWNUM:  Array overflow");
    return AF_STOP;
  }
  // With fewer than two points on either side there is no interval to map, and x stays as it is.
  if (nold < 2 || nnew < 2)
    return AF_OK;
  // The old values are copied because x is overwritten while they are still needed.
  const std::vector<double> w(x, x + nold);
  std::vector<double> c(static_cast<std::size_t>(nold)), d(static_cast<std::size_t>(nold));
  // Natural cubic spline slopes at unit spacing.
  c[0] = 0.5;
  d[0] = 1.5 * (w[1] - w[0]);
  for (int i = 1; i < nold - 1; ++i) {
    // Forward elimination of the tridiagonal system d[i-1] + 4 d[i] + d[i+1] = 3 (w[i+1] -
    // w[i-1]), which makes the second derivative continuous at each inner point.
    c[i] = 1.0 / (4.0 - c[i - 1]);
    d[i] = (3.0 * (w[i + 1] - w[i - 1]) - d[i - 1]) * c[i];
  }
  d[nold - 1] = (3.0 * (w[nold - 1] - w[nold - 2]) - d[nold - 2]) / (2.0 - c[nold - 2]);
  for (int i = nold - 2; i >= 0; --i)
    d[i] -= c[i] * d[i + 1];
  for (int j = 1; j <= nnew; ++j) {
    // t is the 1-based position on the old index: going from 5 to 9 points, j = 4 gives t = 2.5,
    // hence m = 2 and u = 0.5. The limit on m keeps the last node in the last interval with u = 1.
    const double t = static_cast<double>(j - 1) / (nnew - 1) * (nold - 1) + 1.0;
    const int m = std::min(static_cast<int>(t), nold - 1);
    const double u = t - m;
    const double a = w[m - 1], b = w[m], delta = b - a;
    x[j - 1] = a * (1.0 - u) + b * u + (u - u * u) * ((d[m - 1] - delta) * (1.0 - u) - (d[m] - delta) * u);
  }
  x[0] = w[0];
  x[nnew - 1] = w[nold - 1];
  return AF_OK;
}

// The first and last fractions stay fixed. The values already in s1 serve as starting guesses, and
// a node that does not converge keeps its last iterate after a message.
void sgcopf(double *s1, const double *s2, int n, double sa1, double ds1, double sa2, double ds2, double off,
            const double *p1, const double *ps1, const double *s1l, int n1, const double *p2,
            const double *ps2, const double *s2l, int n2)
{
  const double smax = s1[n - 1] - s1[0];
  for (int i = 1; i < n - 1; ++i) {
    const double target = off + seval(sa2 + ds2 * s2[i], p2, ps2, s2l, n2);
    double ratio = 0.0;
    bool converged = false;
    for (int it = 0; it < 10; ++it) {
      const double sig = sa1 + ds1 * s1[i];
      const double f = seval(sig, p1, ps1, s1l, n1), fs = deval(sig, p1, ps1, s1l, n1);
      // Newton step in the fraction: fs is the slope against arc length, and ds1 converts it to a
      // slope against the fraction, so neither may be zero.
      const double delta = -(f - target) / (fs * ds1);
      s1[i] += delta;
      ratio = delta / smax;
      if (std::fabs(ratio) < 1.0e-5) {
        converged = true;
        break;
      }
    }
    if (!converged)
      af_message(" SGCOPF: Convergence failed.  dS/Smax =" + af_free(ratio));
  }
}

int setcrv(double *sn, int n, const double *d, const double *q, int nk, double ds1, bool &flag)
{
  if (n > SETCRV_MAX) {
    af_message("SETCRV: array overflow");
    return AF_STOP;
  }
  const std::size_t m = static_cast<std::size_t>(nk);
  std::vector<double> qs(m), ds(m), h(m), hs(m), inv(m);
  const double r = n - 1;
  if (spline(q, qs.data(), d, nk) != AF_OK || spline(d, ds.data(), q, nk) != AF_OK)
    return AF_STOP;
  // q1 is the curvature integral reached at ds1, and s1 the first step that n - 1 equal steps of q
  // would give; comparing ds1 with s1 picks the form of H.
  const double q1 = seval(ds1, q, qs.data(), d, nk);
  const double s1 = seval(q[nk - 1] / r, d, ds.data(), q, nk);
  // The working coordinate H as a function of the arc distance, built on
  // the spline of Q, so that H(ds1) = H(end)/r holds exactly and the first
  // node lands on ds1.
  double ca = 0, cb = 0, bt = 0;
  flag = !(ds1 > s1);
  if (!flag) {
    // These factors give H(ds1) = D q1 - Q ds1 and H(end) = r times that, with D and Q the end
    // values of d and q.
    ca = d[nk - 1] - r * ds1; // H = ca Q - cb D
    cb = q[nk - 1] - r * q1;
  } else {
    // The constant below is tanh(0.5), the value of the added term at x = ds1. With Q = 1, r = 10,
    // q1 = 0.05 and t near 1, bt is about 0.138, and both H(ds1) and H(end)/r come to about 0.114.
    const double t = std::tanh(d[nk - 1] / (2.0 * ds1));
    bt = 2.0 * ds1 * (q[nk - 1] - r * q1) / (2.0 * ds1 * (r * 0.46211715726000974 - t));
  }
  auto hval = [&](double x) {
    const double qx = seval(x, q, qs.data(), d, nk);
    return flag ? qx + bt * std::tanh(x / (2.0 * ds1)) : ca * qx - cb * x;
  };
  auto hder = [&](double x) {
    const double qd = deval(x, q, qs.data(), d, nk);
    if (!flag)
      return ca * qd - cb;
    const double th = std::tanh(x / (2.0 * ds1));
    return qd + bt * (1.0 - th * th) / (2.0 * ds1);
  };
  for (std::size_t i = 0; i < m; ++i)
    h[i] = flag ? q[i] + bt * std::tanh(d[i] / (2.0 * ds1)) : ca * q[i] - cb * d[i];
  h[0] = 0.0;
  if (spline(h.data(), hs.data(), d, nk) != AF_OK)
    return AF_STOP;
  // The slope of D against H is the reciprocal of that of H against D, so H must have no flat
  // point at the given points.
  for (std::size_t i = 0; i < m; ++i)
    inv[i] = 1.0 / hs[i];
  sn[0] = 0.0;
  for (int i = 2; i <= n - 1; ++i) {
    const double target = (i - 1) * h[m - 1] / r;
    // D at H on the inverse Hermite spline, then polished by Newton steps
    // on H(D), so that the nodes sit on the working coordinate's levels.
    const double x0 = seval(target, d, inv.data(), h.data(), nk);
    double x = x0;
    for (int it = 0; it < 20; ++it) {
      const double step = (hval(x) - target) / hder(x);
      x -= step;
      if (!std::isfinite(x) || x < 0.0 || x > d[nk - 1]) {
        x = x0; // a wandering iterate keeps the spline's value
        break;
      }
      if (std::fabs(step) < 1e-14 * d[nk - 1])
        break;
    }
    sn[i - 1] = x;
  }
  sn[n - 1] = d[nk - 1];
  return AF_OK;
}
