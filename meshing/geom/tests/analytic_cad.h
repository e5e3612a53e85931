// A small analytic CAD module for the geometry-database tests: four faces
// with u, v normalised to [0, 1] and a few edges, filling the database's CAD
// evaluator slots.
//
//   face 1  plane      x = 2u, y = v, z = 0
//   face 2  cylinder   radius 1 about z: angle u pi/2, z = 2v
//   face 3  sphere     radius 1: longitude u pi/2, latitude v pi/4
//   face 4  cone       tip at the origin: radius v, angle u pi/2, z = v
//   edge 1  x = 2t on the plane's side v = 0 (t in [0, 1])
//   edge 2  the cylinder's bottom circle, angle t (t in [0, pi/2]), also
//           the sphere's equator: it bounds faces 2 and 3
//
// The CAD data handed over is an Analytic_CAD record that counts the calls,
// so that tests can see which slot was used and that the pointer arrived.
#ifndef ANALYTIC_CAD_H
#define ANALYTIC_CAD_H

#include <algorithm>
#include <cmath>

#include "dgeom_eval.h"

struct Analytic_CAD {
  int xyz_at_uv_calls = 0;
  int uv_at_xyz_calls = 0;
  int curv_calls = 0;
};

namespace analytic_cad
{

constexpr double half_pi = 1.5707963267948966;

inline bool xyz(INT_ face, double u, double v, double *p)
{
  switch (face) {
  case 1:
    p[0] = 2 * u, p[1] = v, p[2] = 0;
    return true;
  case 2:
    p[0] = std::cos(u * half_pi), p[1] = std::sin(u * half_pi), p[2] = 2 * v;
    return true;
  case 3: {
    const double lon = u * half_pi, lat = v * half_pi / 2;
    p[0] = std::cos(lat) * std::cos(lon), p[1] = std::cos(lat) * std::sin(lon), p[2] = std::sin(lat);
    return true;
  }
  case 4:
    p[0] = v * std::cos(u * half_pi), p[1] = v * std::sin(u * half_pi), p[2] = v;
    return true;
  default:
    return false;
  }
}

inline bool uv(INT_ face, const double *p, double *u, double *v)
{
  auto angle = [](double y, double x) { return std::clamp(std::atan2(y, x) / half_pi, 0.0, 1.0); };
  switch (face) {
  case 1:
    *u = p[0] / 2, *v = p[1];
    return true;
  case 2:
    *u = angle(p[1], p[0]), *v = p[2] / 2;
    return true;
  case 3:
    *u = angle(p[1], p[0]), *v = std::asin(std::clamp(p[2], -1.0, 1.0)) / (half_pi / 2);
    return true;
  case 4:
    *u = angle(p[1], p[0]), *v = p[2];
    return true;
  default:
    return false;
  }
}

inline int xyz_at_uv(INT_ face, void *cad, double u, double v, double *x, double *y, double *z)
{
  static_cast<Analytic_CAD *>(cad)->xyz_at_uv_calls++;
  double p[3];
  if (!xyz(face, u, v, p))
    return 1;
  *x = p[0], *y = p[1], *z = p[2];
  return 0;
}

inline int uv_at_xyz(INT_ face, INT_, void *cad, double x, double y, double z, double *u, double *v)
{
  static_cast<Analytic_CAD *>(cad)->uv_at_xyz_calls++;
  const double p[3] = {x, y, z};
  return uv(face, p, u, v) ? 0 : 1;
}

inline int curv_at_uv(INT_ face, void *cad, double u, double v, double margin, double *d1x, double *d1y,
                      double *d1z, double *d2x, double *d2y, double *d2z, double *k1, double *k2)
{
  static_cast<Analytic_CAD *>(cad)->curv_calls++;
  u = std::clamp(u, margin, 1 - margin);
  v = std::clamp(v, margin, 1 - margin);
  const double a = u * half_pi;
  *d1x = -std::sin(a), *d1y = std::cos(a), *d1z = 0;
  *d2x = 0, *d2y = 0, *d2z = 1;
  switch (face) {
  case 1:
    *d1x = 1, *d1y = 0, *k1 = 0, *k2 = 0;
    return 0;
  case 2:
    *k1 = 1, *k2 = 0;
    return 0;
  case 3:
    *k1 = 1, *k2 = 1;
    return 0;
  case 4:
    if (v <= 0)
      return -1; // the tip has no curvature
    *k1 = 1 / (v * std::sqrt(2.0)), *k2 = 0;
    return 0;
  default:
    return 1;
  }
}

inline int uv_bounds(INT_ face, void *, double *umax, double *umin, double *vmax, double *vmin,
                     double *umax_f, double *umin_f, double *vmax_f, double *vmin_f)
{
  if (face < 1 || face > 4)
    return 1;
  *umax = 1, *umin = 0, *vmax = 1, *vmin = 0;
  *umin_f = 0, *vmin_f = 0;
  *umax_f = face == 1 ? 2 : half_pi;
  *vmax_f = face == 2 ? 2 : face == 3 ? half_pi / 2 : 1;
  return 0;
}

inline int xyz_at_t(INT_ edge, void *, double t, double *x, double *y, double *z)
{
  if (edge == 1) {
    *x = 2 * t, *y = 0, *z = 0;
    return 0;
  }
  if (edge == 2) {
    *x = std::cos(t), *y = std::sin(t), *z = 0;
    return 0;
  }
  return 1;
}

inline int uv_at_t(INT_ face, INT_ edge, INT_, void *, double t, double *uvp)
{
  if (face == 1 && edge == 1) {
    uvp[0] = t, uvp[1] = 0;
    return 0;
  }
  if (face == 2 && edge == 2) {
    uvp[0] = t / half_pi, uvp[1] = 0;
    return 0;
  }
  if (face == 3 && edge == 2) {
    uvp[0] = t / half_pi, uvp[1] = 0;
    return 0;
  }
  return 1;
}

inline int edge_arclen(INT_ edge, void *, double t1, double t2, double *s)
{
  if (edge == 1) {
    *s = 2 * std::fabs(t2 - t1);
    return 0;
  }
  if (edge == 2) {
    *s = std::fabs(t2 - t1);
    return 0;
  }
  return 1;
}

// A detected edge line: the diagonal x = y = z = t.
inline int line_xyz_at_t(INT_ line, double t, double *x, double *y, double *z)
{
  if (line != 1)
    return 1;
  *x = *y = *z = t;
  return 0;
}

inline void register_all()
{
  dgeom_register_cad_eval_curv_at_uv(curv_at_uv);
  dgeom_register_cad_eval_edge_arclen(edge_arclen);
  dgeom_register_cad_eval_uv_at_t(uv_at_t);
  dgeom_register_cad_eval_uv_at_xyz(uv_at_xyz);
  dgeom_register_cad_eval_uv_bounds(uv_bounds);
  dgeom_register_cad_eval_xyz_at_t(xyz_at_t);
  dgeom_register_cad_eval_xyz_at_uv(xyz_at_uv);
  dgeom_register_discrete_eval_xyz_at_t(line_xyz_at_t);
}

inline void unregister_all()
{
  dgeom_register_cad_eval_curv_at_uv(nullptr);
  dgeom_register_cad_eval_edge_arclen(nullptr);
  dgeom_register_cad_eval_uv_at_t(nullptr);
  dgeom_register_cad_eval_uv_at_xyz(nullptr);
  dgeom_register_cad_eval_uv_bounds(nullptr);
  dgeom_register_cad_eval_xyz_at_t(nullptr);
  dgeom_register_cad_eval_xyz_at_uv(nullptr);
  dgeom_register_discrete_eval_xyz_at_t(nullptr);
}

} // namespace analytic_cad

#endif
