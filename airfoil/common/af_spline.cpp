/*
 * Builds cubic splines in Hermite form, evaluates them, and finds points on the curves they
 * describe. A set-up call fills the knot derivatives xs, by a tridiagonal solve or, in splina, by
 * averaging chord slopes; evaluators then need that xs with the same x and s. An evaluator bisects
 * for one interval and works on the cubic over it, and the Newton searches call the evaluators at
 * each step. The solving set-up routines and nsfind share one file-wide work area, so two of those
 * calls must not overlap in time.
 */
#include "af_spline.h"

#include <algorithm>
#include <cmath>

namespace
{

// /splcom/: the three diagonals of the spline systems, rebuilt by every
// set-up call.  nsfind keeps its own curvature arrays.
struct SplineWork {
  double a[NMAX], b[NMAX], c[NMAX];
  double cv[NSFIND_MAX], ca[NSFIND_MAX], cb[NSFIND_MAX], cc[NSFIND_MAX];
};
SplineWork work;

// Upper end (0-based index hi, 1 <= hi <= n-1) of the interval that holds sp.
inline int interval(double sp, const double *s, int n)
{
  // The bracket narrows until s[lo] <= sp < s[hi]; an sp beyond either end leaves that end's
  // interval. A knot equal to sp moves lo, so a repeated interior knot is stepped over: with s =
  // 0, 1, 1, 2 and sp = 1, lo goes 0, 1, 2 and the result is 3, the interval [1, 2] and not the
  // empty one.
  int lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (s[mid] <= sp)
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

// The Hermite cubic of interval [i-1, i] (0-based i) in normalised form.
struct Cubic {
  // t runs from 0 to 1 across the interval. c1 and c2 measure how far the scaled end slopes depart
  // from the chord, so both are zero on a straight line.
  double ds, t, x0, x1, c1, c2;
  Cubic(double sp, const double *x, const double *xs, const double *s, int i)
  {
    ds = s[i] - s[i - 1];
    t = (sp - s[i - 1]) / ds;
    x0 = x[i - 1];
    x1 = x[i];
    c1 = ds * xs[i - 1] - x1 + x0;
    c2 = ds * xs[i] - x1 + x0;
  }
  // The last term vanishes at t = 0 and t = 1, so the knot values are reproduced exactly. For x =
  // s*s on [0, 1], c1 = -1 and c2 = 1, and t = 0.5 gives 0.5 + 0.25 * (-0.5 - 0.5) = 0.25.
  double value() const { return t * x1 + (1.0 - t) * x0 + (t - t * t) * ((1.0 - t) * c1 - t * c2); }
  double first() const
  {
    return (x1 - x0 + (1.0 - 4.0 * t + 3.0 * t * t) * c1 + t * (3.0 * t - 2.0) * c2) / ds;
  }
  double second() const { return ((6.0 * t - 4.0) * c1 + (6.0 * t - 2.0) * c2) / (ds * ds); }
  double third() const { return 6.0 * (c1 + c2) / (ds * ds * ds); }
};

// Interior rows 2..n-1 of the spline system (continuous second derivative);
// the right-hand side goes straight into xs, which trisol solves in place.
void interior_rows(const double *x, const double *s, int n, double *xs)
{
  // Both spacings are divisors, so repeated knots must be split off before this point. With
  // increasing s the diagonal 2(h1 + h2) outweighs the neighbours' sum h1 + h2, which is what lets
  // trisol do without pivoting. For n = 2 the loop is empty and the end rows form the whole
  // system.
  for (int i = 1; i < n - 1; ++i) {
    const double h1 = s[i] - s[i - 1], h2 = s[i + 1] - s[i];
    work.b[i] = h2;
    work.a[i] = 2.0 * (h1 + h2);
    work.c[i] = h1;
    xs[i] = 3.0 * ((x[i + 1] - x[i]) * h1 / h2 + (x[i] - x[i - 1]) * h2 / h1);
  }
}

} // namespace

// Forward elimination scales each row to a unit diagonal, then back substitution runs from the
// last row up. b[0] and e[k-1] are never read, so callers may leave them unset. No pivot is tested
// for zero.
void trisol(double *a, const double *b, double *e, double *d, int k)
{
  if (k < 1)
    return;
  for (int r = 0; r < k - 1; ++r) {
    // The row must be scaled before the next one uses it. For a = 2, 2, b[1] = e[0] = 1 and d = 3,
    // 3, row 0 becomes e = 0.5, d = 1.5, row 1 becomes 1.5 and 1.5, and both unknowns come out as
    // 1.
    e[r] /= a[r];
    d[r] /= a[r];
    a[r + 1] -= b[r + 1] * e[r];
    d[r + 1] -= b[r + 1] * d[r];
  }
  d[k - 1] /= a[k - 1];
  for (int r = k - 2; r >= 0; --r)
    d[r] -= e[r] * d[r + 1];
}

namespace
{
int splind_named(const double *x, double *xs, const double *s, int n, double xsl, double xsr, const char *who)
{
  if (n > NMAX) {
    af_message(std::string(who) + ": array overflow, increase NMAX");
    return AF_STOP;
  }
  if (n < 1)
    return AF_OK;
  if (n == 1) {
    xs[0] = 0.0;
    return AF_OK;
  }
  interior_rows(x, s, n, xs);
  const double d1 = (x[1] - x[0]) / (s[1] - s[0]);
  const double dn = (x[n - 1] - x[n - 2]) / (s[n - 1] - s[n - 2]);
  // With two points the pair of zero-third-derivative rows is singular.
  if (n == 2 && xsl == -999.0 && xsr == -999.0)
    xsl = 999.0;
  // The markers are compared exactly, so an end slope of precisely 999 or -999 cannot be
  // prescribed. Zero second derivative at the start means 2 xs[0] + xs[1] = 3 d1.
  if (xsl == 999.0) {
    work.a[0] = 2.0;
    work.c[0] = 1.0;
    xs[0] = 3.0 * d1;
  } else if (xsl == -999.0) {
    // A zero third derivative needs c1 + c2 = 0 in the end interval, which is xs[0] + xs[1] = 2
    // d1.
    work.a[0] = 1.0;
    work.c[0] = 1.0;
    xs[0] = 2.0 * d1;
  } else {
    work.a[0] = 1.0;
    work.c[0] = 0.0;
    xs[0] = xsl;
  }
  if (xsr == 999.0) {
    work.b[n - 1] = 1.0;
    work.a[n - 1] = 2.0;
    xs[n - 1] = 3.0 * dn;
  } else if (xsr == -999.0) {
    work.b[n - 1] = 1.0;
    work.a[n - 1] = 1.0;
    xs[n - 1] = 2.0 * dn;
  } else {
    work.b[n - 1] = 0.0;
    work.a[n - 1] = 1.0;
    xs[n - 1] = xsr;
  }
  trisol(work.a, work.b, work.c, xs, n);
  return AF_OK;
}
} // namespace

int splind(const double *x, double *xs, const double *s, int n, double xsl, double xsr)
{
  return splind_named(x, xs, s, n, xsl, xsr, "SPLIND");
}

// spline is splind with both ends free of curvature; only its message differs.
int spline(const double *x, double *xs, const double *s, int n)
{
  return splind_named(x, xs, s, n, 999.0, 999.0, "SPLINE");
}

void splina(const double *x, double *xs, const double *s, int n)
{
  if (n < 1)
    return;
  bool restart = true;
  double prev = 0.0;
  for (int i = 0; i < n - 1; ++i) {
    const double ds = s[i + 1] - s[i];
    // A zero-length interval ends a smooth piece: its first point takes the slope of the chord
    // before it, and the next piece starts afresh. With s = 0, 1, 1, 2 and x = 0, 2, 5, 6 the
    // derivatives are 2, 2, 1, 1.
    if (ds == 0.0) {
      xs[i] = prev;
      restart = true;
    } else {
      const double slope = (x[i + 1] - x[i]) / ds;
      xs[i] = restart ? slope : 0.5 * (prev + slope);
      restart = false;
      prev = slope;
    }
  }
  xs[n - 1] = prev;
}

int segspl(const double *x, double *xs, const double *s, int n)
{
  if (n < 1)
    return AF_OK;
  if (n == 1) {
    xs[0] = 0.0;
    return AF_OK;
  }
  // The splitting loop looks only at interior pairs, so a repeated knot at either end must be
  // refused here; it would otherwise reach the spline system as a zero spacing.
  if (s[0] == s[1]) {
    af_message("SEGSPL:  First input point duplicated");
    return AF_STOP;
  }
  if (s[n - 1] == s[n - 2]) {
    af_message("SEGSPL:  Last  input point duplicated");
    return AF_STOP;
  }
  int first = 0; // 0-based start of the current segment
  for (int i = 1; i <= n - 3; ++i)
    if (s[i] == s[i + 1]) {
      // A corner belongs to both sides: point i closes one segment and i + 1 opens the next. With
      // s = 0, 1, 1, 2 this solves points 0-1 and then 2-3. The NMAX limit applies to each
      // segment, not to the whole curve.
      if (splind_named(x + first, xs + first, s + first, i - first + 1, -999.0, -999.0, "SPLIND") != AF_OK)
        return AF_STOP;
      first = i + 1;
    }
  return splind_named(x + first, xs + first, s + first, n - first, -999.0, -999.0, "SPLIND");
}

double seval(double sp, const double *x, const double *xs, const double *s, int n)
{
  // One point has no interval; the bisection would return index 0 and the cubic would read entry
  // -1.
  if (n <= 1)
    return x[0];
  return Cubic(sp, x, xs, s, interval(sp, s, n)).value();
}

double deval(double sp, const double *x, const double *xs, const double *s, int n)
{
  if (n <= 1)
    return xs[0];
  return Cubic(sp, x, xs, s, interval(sp, s, n)).first();
}

double d2val(double sp, const double *x, const double *xs, const double *s, int n)
{
  if (n <= 1)
    return 0.0;
  return Cubic(sp, x, xs, s, interval(sp, s, n)).second();
}

void sevall(double sp, const double *x, const double *xs, const double *s, int n, double &v, double &vs,
            double &vss)
{
  if (n <= 1) {
    v = x[0];
    vs = xs[0];
    vss = 0.0;
    return;
  }
  const Cubic c(sp, x, xs, s, interval(sp, s, n));
  v = c.value();
  vs = c.first();
  vss = c.second();
}

double curv(double sp, const double *x, const double *xs, const double *y, const double *ys, const double *s,
            int n)
{
  if (n <= 1)
    return 0.0;
  const int i = interval(sp, s, n);
  const Cubic cx(sp, x, xs, s, i), cy(sp, y, ys, s, i);
  const double xd = cx.first(), yd = cy.first(), xdd = cx.second(), ydd = cy.second();
  // The formula divides by the speed cubed, so s need not be arc length. The sign is positive
  // where the curve turns anticlockwise as s grows.
  const double sq = xd * xd + yd * yd;
  return (xd * ydd - yd * xdd) / (sq * std::sqrt(sq));
}

double curvs(double sp, const double *x, const double *xs, const double *y, const double *ys, const double *s,
             int n)
{
  if (n <= 1)
    return 0.0;
  const int i = interval(sp, s, n);
  const Cubic cx(sp, x, xs, s, i), cy(sp, y, ys, s, i);
  const double xd = cx.first(), yd = cy.first(), xdd = cx.second(), ydd = cy.second();
  const double xddd = cx.third(), yddd = cy.third();
  const double num = xd * ydd - yd * xdd, dnum = xd * yddd - yd * xddd;
  const double sq = xd * xd + yd * yd, dsq = 2.0 * (xd * xdd + yd * ydd);
  // Quotient rule on num / sq^1.5, brought over the common denominator sq^2.5. The third
  // derivatives are constant within an interval, so this result can jump at a knot.
  return (dnum * sq - 1.5 * num * dsq) / (sq * sq * std::sqrt(sq));
}

void sinvrt(double &ti, double xv, const double *x, const double *xs, const double *s, int n)
{
  const double span = s[n - 1] - s[0];
  for (int iter = 0; iter < 10; ++iter) {
    // The iterate is not confined to the knots' range; outside it the end cubic is extrapolated.
    // The slope is a divisor, so the guess should lie where X changes with s.
    const double dti = -(seval(ti, x, xs, s, n) - xv) / deval(ti, x, xs, s, n);
    ti += dti;
    if (std::fabs(dti) < 1.0e-5 * span)
      return;
  }
  af_message("SINVRT: spline inversion failed.  Continuing...");
}

void scalc(const double *x, const double *y, double *s, int n)
{
  if (n < 1)
    return;
  s[0] = 0.0;
  // Coincident neighbours get equal s, which is the corner mark that segspl and splina look for.
  for (int i = 1; i < n; ++i)
    s[i] =
        s[i - 1] + std::sqrt((x[i] - x[i - 1]) * (x[i] - x[i - 1]) + (y[i] - y[i - 1]) * (y[i] - y[i - 1]));
}

void sevlin(double sp, const double *x, const double *s, int n, double &v, double &vs)
{
  if (n <= 1) {
    v = x[0];
    vs = 0.0;
    return;
  }
  const int i = interval(sp, s, n);
  vs = (x[i] - x[i - 1]) / (s[i] - s[i - 1]);
  v = x[i - 1] + vs * (sp - s[i - 1]);
}

double ssevlin(double sp, const double *x, const double *s, int n)
{
  double v, vs;
  sevlin(sp, x, s, n, v, vs);
  return v;
}

double dsevlin(double sp, const double *x, const double *s, int n)
{
  double v, vs;
  sevlin(sp, x, s, n, v, vs);
  return vs;
}

void nearpt(double px, double py, double &tn, const double *x, const double *xs, const double *y,
            const double *ys, const double *s, int n)
{
  const double tol = 1.0e-4 * (s[n - 1] - s[0]);
  for (int iter = 0; iter < 10; ++iter) {
    double xv, xd, xdd, yv, yd, ydd;
    sevall(tn, x, xs, s, n, xv, xd, xdd);
    sevall(tn, y, ys, s, n, yv, yd, ydd);
    const double dx = xv - px, dy = yv - py;
    // Newton step on half the squared distance: its first derivative over its second. It seeks a
    // stationary point, so the guess decides which one is reached.
    const double delta = (xd * dx + yd * dy) / (xd * xd + dx * xdd + yd * yd + dy * ydd);
    tn -= delta;
    if (std::fabs(delta) < tol)
      return;
  }
  af_message("NEARPT: Convergence failed.  Continuing...");
}

void inters(bool &ok, double &t1, double &t2, const double *x1, const double *xs1, const double *y1,
            const double *ys1, const double *s1, int n1, const double *x2, const double *xs2,
            const double *y2, const double *ys2, const double *s2, int n2)
{
  const double tol1 = 1.0e-5 * std::fabs(s1[n1 - 1] - s1[0]);
  const double tol2 = 1.0e-5 * std::fabs(s2[n2 - 1] - s2[0]);
  const double lo1 = s1[0], hi1 = s1[n1 - 1], lo2 = s2[0], hi2 = s2[n2 - 1];
  ok = true;
  // The large old residuals, with zero first steps, make pass 0 accept the starting guesses and
  // only measure the residuals there.
  double rxold = 1.0e12, ryold = 1.0e12;
  double dt1 = 0.0, dt2 = 0.0, rx = 0.0, ry = 0.0;
  bool clip1 = false, clip2 = false;
  for (int pass = 0; pass < 12; ++pass) {
    // Relaxed step: halve it until neither residual grows by more than the
    // tolerance.
    double rlx = 1.0, t1n = t1, t2n = t2;
    bool accepted = false;
    for (int trial = 0; trial <= 16; ++trial) {
      t1n = t1 + rlx * dt1;
      t2n = t2 + rlx * dt2;
      // The clip flags are taken before clamping, so the failure message can tell which parameter
      // was pushed against its end. Using min and max of the ends also allows a parameter that
      // decreases.
      clip1 = t1n < std::min(lo1, hi1) || t1n > std::max(lo1, hi1);
      clip2 = t2n < std::min(lo2, hi2) || t2n > std::max(lo2, hi2);
      t1n = std::clamp(t1n, std::min(lo1, hi1), std::max(lo1, hi1));
      t2n = std::clamp(t2n, std::min(lo2, hi2), std::max(lo2, hi2));
      rx = seval(t1n, x1, xs1, s1, n1) - seval(t2n, x2, xs2, s2, n2);
      ry = seval(t1n, y1, ys1, s1, n1) - seval(t2n, y2, ys2, s2, n2);
      if (std::fabs(rx) <= tol1 + std::fabs(rxold) && std::fabs(ry) <= tol2 + std::fabs(ryold)) {
        accepted = true;
        break;
      }
      rlx *= 0.5;
    }
    // The last trial, at 2^-16 of the full step, is used even when it was not accepted, and the
    // iteration goes on from there.
    if (!accepted)
      af_message("INTERS: Under-relaxation loop failed.");
    t1 = t1n;
    t2 = t2n;
    rxold = rx;
    ryold = ry;
    // Newton step on (X1 - X2, Y1 - Y2) = 0.
    const double a11 = deval(t1, x1, xs1, s1, n1), a12 = -deval(t2, x2, xs2, s2, n2);
    const double a21 = deval(t1, y1, ys1, s1, n1), a22 = -deval(t2, y2, ys2, s2, n2);
    const double det = a11 * a22 - a12 * a21;
    if (det == 0.0 || !std::isfinite(det))
      break; // parallel at the iterate: no step to take
    // Cramer's rule on the 2 by 2 system. The convergence test below returns before this step is
    // applied, so t1 and t2 stay at the point where the residuals were measured.
    dt1 = -(rx * a22 - a12 * ry) / det;
    dt2 = -(a11 * ry - a21 * rx) / det;
    if (std::fabs(dt1) < tol1 && std::fabs(dt2) < tol2)
      return;
  }
  af_message("INTERS: Convergence failed. Res =" + af_free(rx) + af_free(ry));
  if (clip1)
    af_message("        S1 clip:" + af_free(s1[0]) + af_free(s1[n1 - 1]) + af_free(t1) + af_free(dt1));
  if (clip2)
    af_message("        S2 clip:" + af_free(s2[0]) + af_free(s2[n2 - 1]) + af_free(t2) + af_free(dt2));
  ok = false;
}

bool lefind(double &tle, const double *x, const double *xs, const double *y, const double *ys,
            const double *s, int n)
{
  if (n < 4) {
    tle = s[0];
    af_message("LEFIND:  LE point not found.  Continuing...");
    return false;
  }
  const double xte = 0.5 * (x[0] + x[n - 1]), yte = 0.5 * (y[0] + y[n - 1]);
  // First guess: the first point (from the third on) after which the
  // distance from the trailing edge starts to fall.
  int i = 2;
  for (; i < n - 1; ++i) {
    const double dxte = x[i] - xte, dyte = y[i] - yte;
    const double dx = x[i + 1] - x[i], dy = y[i + 1] - y[i];
    if (dxte * dx + dyte * dy < 0.0)
      break;
  }
  const double guess = s[std::min(i, n - 1)];
  tle = guess;
  const double span = s[n - 1] - s[0];
  for (int iter = 0; iter < 50; ++iter) {
    double xv, xd, xdd, yv, yd, ydd;
    sevall(tle, x, xs, s, n, xv, xd, xdd);
    sevall(tle, y, ys, s, n, yv, yd, ydd);
    const double dxte = xv - xte, dyte = yv - yte;
    // res is half the derivative of the squared distance from the trailing edge, zero where the
    // tangent is normal to that line; ress is its derivative.
    const double res = dxte * xd + dyte * yd;
    const double ress = xd * xd + yd * yd + dxte * xdd + dyte * ydd;
    double step = -res / ress;
    // Keep each step within a fraction of the distance and of the radius
    // of curvature.
    double lim = 0.01 * std::sqrt(dxte * dxte + dyte * dyte);
    const double cv = curv(tle, x, xs, y, ys, s, n);
    if (cv != 0.0)
      lim = std::min(lim, 0.1 / std::fabs(cv));
    // At distance 1 and curvature 50 the limits are 0.01 and 0.1 / 50 = 0.002, so the step stays
    // within 0.002.
    step = std::clamp(step, -lim, lim);
    tle += step;
    if (std::fabs(step) / span < 5.0e-5)
      return true;
  }
  af_message("LEFIND:  LE point not found.  Continuing...");
  tle = guess;
  return false;
}

int nsfind(double &tk, const double *x, const double *xs, const double *y, const double *ys, const double *s,
           int n)
{
  if (n > NSFIND_MAX) {
    af_message("NSFIND: Array overflow.");
    return AF_STOP;
  }
  if (n < 3)
    return AF_OK;
  double *cv = work.cv, *a = work.ca, *b = work.cb, *c = work.cc;
  // Borrows the spline diagonal as storage; this fits because NSFIND_MAX is smaller than NMAX.
  double *cvs = work.a; // smoothed curvature: the right-hand side of the solve
  for (int i = 0; i < n; ++i) {
    cv[i] = curv(s[i], x, xs, y, ys, s, n);
    cvs[i] = cv[i];
  }
  // Implicit smoothing over a length of 0.6 % of the curve.
  const double len = 0.006 * (s[n - 1] - s[0]);
  const double l2 = len * len;
  a[0] = 1.0;
  c[0] = 0.0;
  b[0] = 0.0;
  a[n - 1] = 1.0;
  b[n - 1] = 0.0;
  c[n - 1] = 0.0;
  for (int i = 1; i < n - 1; ++i) {
    const double dsm = s[i] - s[i - 1], dsp = s[i + 1] - s[i];
    if (dsm == 0.0 || dsp == 0.0) {
      a[i] = 1.0;
      b[i] = 0.0;
      c[i] = 0.0;
    } else {
      // Discretises smoothed - l2 * smoothed'' = raw curvature. Each row sums to 1, so constant
      // curvature passes unchanged. With both spacings equal to len the row is -1, 3, -1.
      b[i] = -l2 * 2.0 / ((dsm + dsp) * dsm);
      c[i] = -l2 * 2.0 / ((dsm + dsp) * dsp);
      a[i] = 1.0 - b[i] - c[i];
    }
  }
  trisol(a, b, c, cvs, n);
  double lo = s[0], hi = s[n - 1];
  if (tk != 0.0) {
    // On a curve from 0 to 1 a guess of 0.2 searches 0.16 to 0.36. If no interior knot lies in the
    // window, tk keeps its value.
    lo = tk - 0.2 * (tk - s[0]);
    hi = tk + 0.2 * (s[n - 1] - tk);
  }
  int best = -1;
  double cmax = 0.0;
  for (int i = 1; i < n - 1; ++i) {
    if (s[i] < lo || s[i] > hi)
      continue;
    if (best < 0 || std::fabs(cvs[i]) > cmax) {
      best = i;
      cmax = std::fabs(cvs[i]);
    }
  }
  if (best < 0)
    return AF_OK;
  const double dsm = s[best] - s[best - 1], dsp = s[best + 1] - s[best];
  if (dsm == 0.0 || dsp == 0.0) {
    tk = s[best];
    return AF_OK;
  }
  // Vertex of the parabola through the three smoothed curvatures.
  const double f0 = cvs[best - 1], f1 = cvs[best], f2 = cvs[best + 1];
  // slope and bend are the linear and quadratic coefficients about s[best]. Unit spacings and
  // values 1, 3, 2 give 0.5 and -1.5, so the vertex lies 1/6 beyond the knot.
  const double slope = ((f2 - f1) * dsm / dsp + (f1 - f0) * dsp / dsm) / (dsm + dsp);
  const double bend = ((f2 - f1) / dsp - (f1 - f0) / dsm) / (dsm + dsp);
  tk = bend == 0.0 ? s[best] : s[best] - slope / (2.0 * bend);
  return AF_OK;
}
