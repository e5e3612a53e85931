// Small vector helpers of the boundary checks and element measures: points
// of the 1-based coordinate array, differences, cross and dot products, and
// the signed square c|c| through which angles are compared without roots.
#ifndef RU3_GEOM_INTERNAL_H
#define RU3_GEOM_INTERNAL_H

#include "ug.h"

#include <cmath>
#include <numbers>

namespace ru3_geom
{

struct V3 {
  double x = 0, y = 0, z = 0;
};

inline V3 pt(const double *c, INT_ n)
{
  const double *p = c + 3 * static_cast<std::ptrdiff_t>(n);
  return {p[0], p[1], p[2]};
}
inline V3 operator-(V3 a, V3 b)
{
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator+(V3 a, V3 b)
{
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator*(double s, V3 a)
{
  return {s * a.x, s * a.y, s * a.z};
}
inline double dot(V3 a, V3 b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 cross(V3 a, V3 b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm2(V3 a)
{
  return dot(a, a);
}
// Signed square c|c|.
inline double ssq(double c)
{
  return c * std::fabs(c);
}
// cos(deg)|cos(deg)| of an angle in degrees.
inline double cos_ssq(double degrees)
{
  return ssq(std::cos(degrees * std::numbers::pi / 180.0));
}
// Unnormalised normal (P2 - P1) x (P3 - P1) of tria (a, b, c).
inline V3 tri_normal(const double *x, INT_ a, INT_ b, INT_ c)
{
  const V3 p = pt(x, a);
  return cross(pt(x, b) - p, pt(x, c) - p);
}

} // namespace ru3_geom

#endif
