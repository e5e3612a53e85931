#pragma once
// Forward-mode derivative numbers for the boundary-layer equations.
//
// A Dual<N> is a value with its N partial derivatives with respect to a
// fixed list of independent variables (for a station: VAR(1..10) and
// PAR(1..9); for an interval: the variables of both stations and the
// parameters).  The closure and interval formulas are written once on these
// numbers, so every Jacobian entry is the exact chain-rule derivative of the
// formula as written.  Where a formula is clamped and the clamped value has
// no dependence, the code assigns a constant; where a clamp is deliberately
// not differentiated, the code sets the value and keeps the derivatives.

#include <cmath>

template <int N> struct Dual {
  double v;
  double d[N];

  Dual() : v(0.0), d{} {}
  Dual(double value) : v(value), d{} {} // NOLINT: constants mix freely
  // A result whose derivatives the caller sets, every one of them.
  struct Unset {
  };
  Dual(double value, Unset) : v(value) {} // NOLINT(cppcoreguidelines-pro-type-member-init)
  static Dual var(double value, int k)
  {
    Dual r(value);
    r.d[k] = 1.0;
    return r;
  }
};

template <int N> inline Dual<N> operator+(const Dual<N> &a, const Dual<N> &b)
{
  Dual<N> r(a.v + b.v, typename Dual<N>::Unset{});
  for (int k = 0; k < N; ++k)
    r.d[k] = a.d[k] + b.d[k];
  return r;
}
template <int N> inline Dual<N> operator-(const Dual<N> &a, const Dual<N> &b)
{
  Dual<N> r(a.v - b.v, typename Dual<N>::Unset{});
  for (int k = 0; k < N; ++k)
    r.d[k] = a.d[k] - b.d[k];
  return r;
}
template <int N> inline Dual<N> operator-(const Dual<N> &a)
{
  Dual<N> r(-a.v, typename Dual<N>::Unset{});
  for (int k = 0; k < N; ++k)
    r.d[k] = -a.d[k];
  return r;
}
template <int N> inline Dual<N> operator*(const Dual<N> &a, const Dual<N> &b)
{
  Dual<N> r(a.v * b.v, typename Dual<N>::Unset{});
  for (int k = 0; k < N; ++k)
    r.d[k] = a.d[k] * b.v + a.v * b.d[k];
  return r;
}
template <int N> inline Dual<N> operator/(const Dual<N> &a, const Dual<N> &b)
{
  Dual<N> r(a.v / b.v, typename Dual<N>::Unset{});
  const double inv = 1.0 / b.v;
  for (int k = 0; k < N; ++k)
    r.d[k] = (a.d[k] - r.v * b.d[k]) * inv;
  return r;
}
// A constant changes the value only.
template <int N> inline Dual<N> operator+(const Dual<N> &a, double b)
{
  Dual<N> r = a;
  r.v = a.v + b;
  return r;
}
template <int N> inline Dual<N> operator+(double a, const Dual<N> &b)
{
  Dual<N> r = b;
  r.v = a + b.v;
  return r;
}
template <int N> inline Dual<N> operator-(const Dual<N> &a, double b)
{
  Dual<N> r = a;
  r.v = a.v - b;
  return r;
}
template <int N> inline Dual<N> operator-(double a, const Dual<N> &b)
{
  Dual<N> r(a - b.v, typename Dual<N>::Unset{});
  for (int k = 0; k < N; ++k)
    r.d[k] = -b.d[k];
  return r;
}
template <int N> inline Dual<N> operator*(const Dual<N> &a, double b)
{
  Dual<N> r(a.v * b, typename Dual<N>::Unset{});
  for (int k = 0; k < N; ++k)
    r.d[k] = a.d[k] * b;
  return r;
}
template <int N> inline Dual<N> operator*(double a, const Dual<N> &b)
{
  return b * a;
}
template <int N> inline Dual<N> operator/(const Dual<N> &a, double b)
{
  return a * (1.0 / b);
}
template <int N> inline Dual<N> operator/(double a, const Dual<N> &b)
{
  Dual<N> r(a / b.v, typename Dual<N>::Unset{});
  const double inv = 1.0 / b.v;
  for (int k = 0; k < N; ++k)
    r.d[k] = -(r.v * b.d[k]) * inv;
  return r;
}

// f(a) with f(a.v) = fv and f'(a.v) = fp.
template <int N> inline Dual<N> chain1(const Dual<N> &a, double fv, double fp)
{
  Dual<N> r(fv, typename Dual<N>::Unset{});
  for (int k = 0; k < N; ++k)
    r.d[k] = fp * a.d[k];
  return r;
}
// f(a, b, c) from its value and three partial derivatives.
template <int N>
inline Dual<N> chain3(double fv, double fa, const Dual<N> &a, double fb, const Dual<N> &b, double fc,
                      const Dual<N> &c)
{
  Dual<N> r(fv, typename Dual<N>::Unset{});
  for (int k = 0; k < N; ++k)
    r.d[k] = fa * a.d[k] + fb * b.d[k] + fc * c.d[k];
  return r;
}

template <int N> inline Dual<N> log(const Dual<N> &a)
{
  return chain1(a, std::log(a.v), 1.0 / a.v);
}
template <int N> inline Dual<N> exp(const Dual<N> &a)
{
  double e = std::exp(a.v);
  return chain1(a, e, e);
}
template <int N> inline Dual<N> sqrt(const Dual<N> &a)
{
  double s = std::sqrt(a.v);
  return chain1(a, s, 0.5 / s);
}
template <int N> inline Dual<N> tanh(const Dual<N> &a)
{
  double t = std::tanh(a.v);
  return chain1(a, t, 1.0 - t * t);
}
template <int N> inline Dual<N> pow(const Dual<N> &a, double p)
{
  double f = std::pow(a.v, p);
  return chain1(a, f, p * f / a.v);
}
