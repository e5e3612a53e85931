// Geometry shared by the sub-grid front and the hole cutting around
// unrecovered boundary faces.
#ifndef MOLV3_INLS_INTERNAL_H
#define MOLV3_INLS_INTERNAL_H

#include <algorithm>
#include <cmath>

// Does the segment a-b pierce the tria p1, p2, p3? Nearly parallel pairs
// (|normal . edge| not above s^3 t2, s the largest coordinate extent of the
// two) are passed over; the crossing must lie within the segment and the
// tria up to the relative margin t1.
inline bool molv3_inls_pierces(const double *a, const double *b, const double *p1, const double *p2,
                               const double *p3, double t1, double t2)
{
  auto sub = [](const double *u, const double *v, double *d) {
    d[0] = u[0] - v[0];
    d[1] = u[1] - v[1];
    d[2] = u[2] - v[2];
  };
  auto cross = [](const double *u, const double *v, double *w) {
    w[0] = u[1] * v[2] - u[2] * v[1];
    w[1] = u[2] * v[0] - u[0] * v[2];
    w[2] = u[0] * v[1] - u[1] * v[0];
  };
  auto dot = [](const double *u, const double *v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
  double u[3], v[3], n[3], e[3];
  sub(p2, p1, u);
  sub(p3, p1, v);
  cross(u, v, n);
  sub(b, a, e);
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::min({a[k], b[k], p1[k], p2[k], p3[k]});
    hi[k] = std::max({a[k], b[k], p1[k], p2[k], p3[k]});
  }
  const double s = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  const double ne = dot(n, e);
  if (std::fabs(ne) <= s * s * s * t2)
    return false;
  double w[3];
  sub(p1, a, w);
  const double t = dot(n, w) / ne;
  if (t < -t1 || t > 1.0 + t1)
    return false;
  const double X[3] = {a[0] + t * e[0], a[1] + t * e[1], a[2] + t * e[2]};
  const double nn = dot(n, n);
  const double *P[3] = {p1, p2, p3};
  for (int k = 0; k < 3; ++k) {
    double q[3], r[3], m[3];
    sub(P[(k + 1) % 3], X, q);
    sub(P[(k + 2) % 3], X, r);
    cross(q, r, m);
    if (dot(m, n) < -t1 * nn)
      return false;
  }
  return true;
}

#endif
