// Flat-plate boundary-layer relations: skin friction and thickness from the
// classical flat-plate correlations (Schlichting's turbulent fits, the
// Blasius laminar ones), the laminar sine profile, Spalding's single formula
// for the turbulent law of the wall, and the layer-spacing distribution the
// boundary-layer mesher grows its layers by.

#include "bl1.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace
{

constexpr INT_ bl1_laminar = 1;
constexpr INT_ bl1_turbulent = 2;

constexpr double bl1_kappa = 0.41;
// exp(-kappa B) with the log-law constant B = 5.
constexpr double bl1_cw = 0.12873490358780423;
constexpr double bl1_kappa_cw = 0.05278131047099973;
constexpr double bl1_one_over_kappa = 2.4390243902439024;
constexpr double bl1_ln15 = 2.70805020110221;
constexpr double bl1_half_pi = 1.5707963267948966;
constexpr double bl1_quarter_pi = 0.7853981633974483;
constexpr double bl1_seventh = -0.14285714285714285;

// The distribution record: written by bl1_set_ds_param only, read by the
// queries; lives for the process, unset until the first store.
struct Bl1_Distribution {
  bool set = false;
  INT_ n1 = 1;
  INT_ n2 = 1;
  INT_ n3 = 0;
  double f1 = 1.0;
  double f2 = 1.0;
  double r1 = 1.0;
  double r2 = 1.0;
  double r3 = 1.0;
};
Bl1_Distribution bl1_state;

// Nearest integer, halves away from zero; saturates instead of overflowing,
// NaN gives 0.
INT_ bl1_nint(double z)
{
  if (std::isnan(z))
    return 0;
  const double r = std::round(z);
  if (r >= static_cast<double>(INT_MAX))
    return INT_MAX;
  if (r <= static_cast<double>(INT_MIN))
    return INT_MIN;
  return static_cast<INT_>(r);
}

// a + b, saturated at the ends of the INT_ range.
INT_ bl1_add(INT_ a, INT_ b)
{
  const std::int64_t s = static_cast<std::int64_t>(a) + b;
  return static_cast<INT_>(std::clamp<std::int64_t>(s, INT_MIN, INT_MAX));
}

double bl1_rex(double Re, double x)
{
  return Re * std::max(x, 0.0);
}

// Friction-velocity ratio u_tau / U.
double bl1_s(INT_ type, double Re, double x)
{
  return std::sqrt(std::fabs(bl1_cf(type, Re, x, 0.0)) / 2.0);
}

// Spalding's law of the wall y+(u+) and its derivative.
double bl1_spalding(double up)
{
  const double k = bl1_kappa * up;
  return up + bl1_cw * (std::exp(k) - 1.0 - k - k * k / 2.0 - k * k * k / 6.0);
}
double bl1_spalding_d(double up)
{
  const double k = bl1_kappa * up;
  return 1.0 + bl1_kappa_cw * (std::exp(k) - 1.0 - k - k * k / 2.0);
}

// Laminar y/delta at which the sine profile reaches u.
double bl1_laminar_yp(double u)
{
  return std::asin(std::clamp(u, 0.0, 1.0)) * 0.5 / bl1_quarter_pi;
}

// Growth-rate change of a transition stage: towards target by factor f.
double bl1_next_rate(double rate, double f, double from, double target)
{
  return target > from ? std::min(rate * f, target) : std::max(rate / f, target);
}

int bl1_status(double ds, double s, double dsmax, double d, bool below)
{
  if (below || ds < dsmax)
    return (d > 0.0 && s >= d) ? -1 : 0;
  return (d > 0.0 && s < d) ? -2 : -3;
}

// Spacing of the last explicit layer. A single explicit height (the surface
// node only) has no spacing of its own: the initial spacing stands for it.
double bl1_last_explicit(INT_ n, const double *sx, double ds1, double dsmax)
{
  return n >= 2 ? sx[n - 1] - sx[n - 2] : std::min(ds1, dsmax);
}

} // namespace

double bl1_cf(INT_ type, double Re, double x, double)
{
  const double rex = bl1_rex(Re, x);
  if (type == bl1_turbulent) {
    const double l = std::log(0.06 * rex);
    return 0.455 / (l * l);
  }
  if (type == bl1_laminar)
    return 0.664 / std::sqrt(rex);
  return 0.0;
}

double bl1_del(INT_ type, double Re, double x, double)
{
  const double xc = std::max(x, 0.0);
  const double rex = bl1_rex(Re, x);
  if (type == bl1_turbulent)
    return 0.16 * xc * std::pow(rex, bl1_seventh);
  if (type == bl1_laminar)
    return 5.0 * xc / std::sqrt(rex);
  return 0.0;
}

double bl1_y_yp(INT_ type, double Re, double x, double yp)
{
  if (type == bl1_turbulent)
    return yp / (bl1_s(type, Re, x) * Re);
  if (type == bl1_laminar)
    return bl1_del(type, Re, x, 0.0) * yp;
  return 0.0;
}

double bl1_yp_y(INT_ type, double Re, double x, double y)
{
  if (type == bl1_turbulent)
    return Re * y * bl1_s(type, Re, x);
  if (type == bl1_laminar)
    return y / bl1_del(type, Re, x, 0.0);
  return 0.0;
}

double bl1_u_up(INT_ type, double Re, double x, double up)
{
  if (type == bl1_turbulent)
    return std::min(bl1_s(type, Re, x) * up, 1.0);
  if (type == bl1_laminar)
    return up;
  return 0.0;
}

double bl1_up_u(INT_ type, double Re, double x, double u)
{
  if (type == bl1_turbulent)
    return u / bl1_s(type, Re, x);
  if (type == bl1_laminar)
    return u;
  return 0.0;
}

double bl1_u_y(INT_ type, double Re, double x, double y)
{
  if (type == bl1_laminar) {
    const double del = bl1_del(type, Re, x, 0.0);
    return y > 0.0 ? std::sin(bl1_half_pi * std::min(y, del) / del) : std::sin(0.0);
  }
  if (type != bl1_turbulent)
    return 0.0;
  const double yp = bl1_yp_y(type, Re, x, std::max(y, 0.0));
  const double upmax = bl1_up_u(type, Re, x, 1.0);
  double up = yp;
  if (yp >= 3.0) {
    const double g0 = yp < 10.0 ? yp : 5.0 + std::log(yp) * bl1_one_over_kappa;
    double g = g0;
    bool converged = false;
    for (int step = 0; step < 100; ++step) {
      const double dg = -(bl1_spalding(g) - yp) / bl1_spalding_d(g);
      g += dg;
      if (std::fabs(dg) <= 1.0e-6) {
        converged = true;
        break;
      }
    }
    up = converged ? g : g0;
  }
  return bl1_u_up(type, Re, x, std::min(up, upmax));
}

double bl1_y_u(INT_ type, double Re, double x, double u)
{
  if (type == bl1_laminar)
    return bl1_laminar_yp(u) * bl1_del(type, Re, x, 0.0);
  if (type != bl1_turbulent)
    return 0.0;
  u = std::max(u, 0.0);
  double step = bl1_y_yp(type, Re, x, 1.0);
  const double tol = 0.001 * step;
  const double y0 = bl1_y_yp(type, Re, x, u / bl1_s(type, Re, x));
  double r0 = bl1_u_y(type, Re, x, y0) - u;
  double y1 = y0 + step;
  for (int it = 0; it < 100; ++it) {
    const double r1 = bl1_u_y(type, Re, x, y1) - u;
    // Equal residuals leave no secant: the profile is flat here, and y1 is
    // as good an answer as any point of it.
    if (r1 == r0)
      return y1;
    step = step * r1 / (r0 - r1);
    y1 += step;
    r0 = r1;
    if (std::fabs(step) <= tol)
      return y1;
  }
  return y0;
}

double bl1_up_y(INT_ type, double Re, double x, double y)
{
  return bl1_up_u(type, Re, x, bl1_u_y(type, Re, x, y));
}

double bl1_up_yp(INT_ type, double Re, double x, double yp)
{
  return bl1_up_y(type, Re, x, bl1_y_yp(type, Re, x, yp));
}

double bl1_yp_up(INT_ type, double up)
{
  if (type == bl1_laminar)
    return bl1_laminar_yp(up);
  if (type != bl1_turbulent)
    return 0.0;
  up = std::max(up, 0.0);
  return up < 3.0 ? up : bl1_spalding(up);
}

double bl1_xm(double a, double b, double c, double d)
{
  double t = (d - c) / (b - c);
  if (t < a)
    t = (t * t / a + a) / 2.0;
  return c + t * (b - c);
}

void bl1_param(INT_ *nconst, INT_ type, double *du, double *yp, double *accel, double *r1, double *rmax,
               double Re, double x)
{
  if ((type != bl1_laminar && type != bl1_turbulent) || (*du == 0.0 && *yp == 0.0))
    return;
  if (*du == 0.0)
    *du = bl1_up_yp(type, Re, x, *yp);
  else if (*yp == 0.0)
    *yp = bl1_yp_up(type, *du);
  if (type == bl1_turbulent) {
    *r1 = 1.0;
    const double m = std::min(std::exp(bl1_kappa * *du), *rmax);
    *rmax = m;
    *accel = 1.0 + bl1_kappa * *du * (m - 1.0) / (m * bl1_ln15);
    *nconst = bl1_add(bl1_nint(4.0 / *yp), 1);
    return;
  }
  const double d = *du;
  const auto y = [&](double u) { return bl1_y_u(type, Re, x, u); };
  const double y1 = bl1_y_yp(type, Re, x, *yp);
  const double y50 = y(0.5);
  *nconst = bl1_add(bl1_nint(y50 / y1), 2);
  *accel = 1.0;
  if (d <= 0.5 && d <= 0.5 - d)
    *accel = (y50 - y(0.5 - d)) / (y(0.5 - d) - y(0.5 - 2.0 * d));
  double candidate = 1.0;
  if (d <= 0.9 && d <= 0.9 - d)
    candidate = (y(0.9) - y(0.9 - d)) / (y(0.9 - d) - y(0.9 - 2.0 * d));
  *r1 = 1.0;
  *rmax = std::min(candidate, *rmax);
}

void bl1_set_ds_param(INT_ n1, double f2, double f1, double r3, double r1, double r2)
{
  Bl1_Distribution &p = bl1_state;
  p.n1 = std::max(n1, 1);
  p.n2 = f1 > 1.0 ? bl1_add(p.n1, bl1_nint(std::fabs(std::log(r2 / r1) / std::log(f1)))) : p.n1;
  p.n3 = f2 > 1.0 ? bl1_nint(std::fabs(std::log(r3 / r2) / std::log(f2))) : 0;
  p.f1 = f1;
  p.f2 = f2;
  p.r1 = r1;
  p.r2 = r2;
  p.r3 = r3;
  p.set = true;
}

int bl1_get_ds_param(INT_ *n1, INT_ *n2, INT_ *n3, double *f1, double *f2, double *r1, double *r2, double *r3)
{
  const Bl1_Distribution &p = bl1_state;
  if (!p.set)
    return 1;
  *n1 = p.n1;
  *n2 = p.n2;
  *n3 = p.n3;
  *f1 = p.f1;
  *f2 = p.f2;
  *r1 = p.r1;
  *r2 = p.r2;
  *r3 = p.r3;
  return 0;
}

namespace
{

// The walk along one normal shared by bl1_ds (stop at a node index) and
// bl1_i_s (stop at a height): both take the same steps with the same
// arithmetic, so that a height bl1_ds gives maps back to its index.
struct Bl1_Walk {
  const Bl1_Distribution &p;
  double a;
  double dsmax;
  INT_ node = 1;
  double s = 0.0;  // height of node
  double ds = 0.0; // spacing from node to node + 1
  double rate = 1.0;

  void grow(double r)
  {
    s += ds;
    ds = std::min(ds * r, dsmax);
    ++node;
  }
  void transition(double f, double from, double target)
  {
    s += ds;
    rate = bl1_next_rate(rate, f, from, target);
    ds = std::min(ds * rate, dsmax);
    ++node;
  }
  // The layer that would cross a: its growth is blended between the rate
  // after the main stage and R2 by how much of it lies below a.
  void blend()
  {
    const double r0 = p.r2 < p.r3 ? std::min(p.r2 * p.f2, p.r3) : std::max(p.r2 / p.f2, p.r3);
    rate = r0 + (a - s) * (p.r2 - r0) / ds;
    ds = std::min(ds * rate / p.r2, dsmax);
  }
};

} // namespace

int bl1_ds(INT_ i, INT_ n, double *ds, double *s, const double *sx, double a, double ds1, double dsmax,
           double d)
{
  const Bl1_Distribution &p = bl1_state;
  if (!p.set)
    return 1;
  i = std::max<INT_>(i, 1);
  if (n >= 1) {
    if (i < n) {
      *s = sx[i - 1];
      *ds = sx[i] - sx[i - 1];
      return bl1_status(*ds, *s, dsmax, d, true);
    }
    double h = sx[n - 1];
    double sp = bl1_last_explicit(n, sx, ds1, dsmax);
    if (i > n) {
      if (p.r3 <= 1.0) {
        h += static_cast<double>(i - n) * dsmax;
        sp = dsmax;
      } else {
        for (INT_ k = n; k < i; ++k) {
          h += sp;
          sp = std::min(sp * p.r3, dsmax);
        }
      }
    }
    *s = h;
    *ds = sp;
    return bl1_status(sp, h, dsmax, d, false);
  }

  Bl1_Walk w{p, a, dsmax};
  w.ds = std::min(ds1, dsmax);
  // Initial stage.
  const INT_ m = std::min(i, p.n1);
  if (p.r1 <= 1.0) {
    w.s = w.ds * static_cast<double>(m - 1);
    w.node = m;
  } else {
    while (w.node < m)
      w.grow(p.r1);
  }
  // First transition.
  w.rate = p.r1;
  while (w.node < std::min(i, p.n2))
    w.transition(p.f1, p.r1, p.r2);
  bool more = w.node < i;
  // Main stage.
  if (more) {
    if (p.r2 <= 1.0) {
      INT_ take = i - w.node;
      if (a > 0.0)
        take = std::min(take, std::max<INT_>(0, bl1_nint((a - w.s) / w.ds)));
      w.s += w.ds * static_cast<double>(take);
      w.node += take;
      w.rate = 1.0;
    } else if (a <= 0.0) {
      while (w.node < i)
        w.grow(p.r2);
      more = false;
    } else {
      // The layer of node i itself is blended too when it crosses a, so that
      // its spacing is the distance to the next node's height.
      bool crossed = false;
      for (;;) {
        if (w.s + w.ds >= a) {
          w.blend();
          crossed = true;
          break;
        }
        if (w.node >= i)
          break;
        w.grow(p.r2);
      }
      more = crossed;
    }
  }
  if (more) {
    // Second transition, then the final stage.
    const INT_ end = bl1_add(w.node, p.n3);
    while (w.node < std::min(i, end))
      w.transition(p.f2, p.r2, p.r3);
    if (p.r3 <= 1.0) {
      w.ds = std::min(w.ds, dsmax);
      w.s += w.ds * static_cast<double>(i - w.node);
      w.node = i;
    } else {
      while (w.node < i)
        w.grow(p.r3);
    }
  }
  *s = w.s;
  *ds = w.ds;
  return bl1_status(w.ds, w.s, dsmax, d, false);
}

int bl1_i_s(INT_ *i, INT_ limit, INT_ n, const double *sx, double a, double ds1, double dsmax, double h)
{
  const Bl1_Distribution &p = bl1_state;
  if (!p.set)
    return 1;
  if (n >= 1) {
    for (INT_ k = 1; k <= n; ++k) {
      if (sx[k - 1] >= h) {
        *i = k;
        return 0;
      }
    }
    INT_ node = n;
    if (p.r3 > 1.0) {
      double s = sx[n - 1];
      double sp = bl1_last_explicit(n, sx, ds1, dsmax);
      while (node < limit && s < h) {
        s += sp;
        sp = std::min(sp * p.r3, dsmax);
        ++node;
      }
    }
    *i = node;
    return 0;
  }

  Bl1_Walk w{p, a, dsmax};
  w.ds = std::min(ds1, dsmax);
  // Initial stage.
  if (p.r1 <= 1.0) {
    const INT_ k = std::max<INT_>(1, bl1_add(bl1_nint(h / w.ds), 1));
    if (k <= p.n1) {
      *i = k;
      return 0;
    }
    w.s = w.ds * static_cast<double>(p.n1 - 1);
    w.node = p.n1;
  } else {
    while (w.node < p.n1 && w.s < h)
      w.grow(p.r1);
  }
  // First transition.
  w.rate = p.r1;
  while (w.node < p.n2 && w.s < h)
    w.transition(p.f1, p.r1, p.r2);
  if (w.s >= h) {
    *i = w.node;
    return 0;
  }
  // Main stage.
  if (p.r2 <= 1.0) {
    const INT_ k = bl1_add(bl1_nint((h - w.s) / w.ds), w.node);
    const INT_ take = a > 0.0 ? std::max<INT_>(0, bl1_nint((a - w.s) / w.ds)) : INT_MAX;
    if (a <= 0.0 || k < bl1_add(w.node, take)) {
      *i = k;
      return 0;
    }
    w.s += w.ds * static_cast<double>(take);
    w.node = bl1_add(w.node, take);
    w.rate = 1.0;
  } else {
    bool crossed = false;
    while (w.node < limit && w.s < h) {
      if (a > 0.0 && w.s + w.ds >= a) {
        w.blend();
        crossed = true;
        break;
      }
      w.grow(p.r2);
    }
    if (!crossed) {
      *i = w.node;
      return 0;
    }
  }
  // Second transition, then the final stage.
  const INT_ end = bl1_add(w.node, p.n3);
  while (w.node < end && w.s < h)
    w.transition(p.f2, p.r2, p.r3);
  if (w.s < h) {
    if (p.r3 <= 1.0) {
      w.ds = std::min(w.ds, dsmax);
      w.node = bl1_add(w.node, bl1_nint((h - w.s) / w.ds));
    } else {
      while (w.node < limit && w.s < h)
        w.grow(p.r3);
    }
  }
  *i = w.node;
  return 0;
}
