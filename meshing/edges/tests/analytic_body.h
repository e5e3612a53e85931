// The analytic CAD module of the geometry tests with two more bodies, for
// boundary loops of several lines:
//
//   face 1  the plate x = 2u, y = v, z = 0, bounded by edge 1 (x = 2t,
//           y = 0), edge 6 (x = 2, y = t), edge 7 (x = 2 - 2t, y = 1), edge
//           8 (x = 0, y = 1 - t), t in [0, 1], and a hole, edge 9 (circle of
//           radius 0.25 about (1, 0.5), t in [0, 2 pi])
//   face 5  the full cylinder of radius 1 about z: angle 2 pi u, z = v,
//           bounded by edge 3 (bottom circle, t in [0, 2 pi]), edge 4 (top
//           circle) and the seam edge 5 (x = 1, y = 0, z = t), which its
//           loop runs up (sense +1, u = 1) and down (sense -1, u = 0)
//
// Faces 2 to 4 and edge 2 are those of the original module.
#ifndef ANALYTIC_BODY_H
#define ANALYTIC_BODY_H

#include <cmath>

#include "analytic_cad.h"

namespace analytic_body
{

constexpr double two_pi = 6.283185307179586;

inline int xyz_at_t(INT_ edge, void *cad, double t, double *x, double *y, double *z)
{
  switch (edge) {
  case 3:
  case 4:
    *x = std::cos(t), *y = std::sin(t), *z = edge == 3 ? 0.0 : 1.0;
    return 0;
  case 5:
    *x = 1.0, *y = 0.0, *z = t;
    return 0;
  case 6:
    *x = 2.0, *y = t, *z = 0.0;
    return 0;
  case 7:
    *x = 2.0 - 2.0 * t, *y = 1.0, *z = 0.0;
    return 0;
  case 8:
    *x = 0.0, *y = 1.0 - t, *z = 0.0;
    return 0;
  case 9:
    *x = 1.0 + 0.25 * std::cos(t), *y = 0.5 + 0.25 * std::sin(t), *z = 0.0;
    return 0;
  default:
    return analytic_cad::xyz_at_t(edge, cad, t, x, y, z);
  }
}

inline int edge_arclen(INT_ edge, void *cad, double t1, double t2, double *s)
{
  const double dt = std::fabs(t2 - t1);
  switch (edge) {
  case 3:
  case 4:
  case 5:
  case 6:
    *s = dt;
    return 0;
  case 7:
    *s = 2.0 * dt;
    return 0;
  case 8:
    *s = dt;
    return 0;
  case 9:
    *s = 0.25 * dt;
    return 0;
  default:
    return analytic_cad::edge_arclen(edge, cad, t1, t2, s);
  }
}

inline int uv_at_t(INT_ face, INT_ edge, INT_ sense, void *cad, double t, double *uv)
{
  if (face == 1 && edge >= 6 && edge <= 9) {
    double x, y, z;
    xyz_at_t(edge, cad, t, &x, &y, &z);
    uv[0] = x / 2.0, uv[1] = y;
    return 0;
  }
  if (face == 5 && (edge == 3 || edge == 4)) {
    uv[0] = t / two_pi, uv[1] = edge == 3 ? 0.0 : 1.0;
    return 0;
  }
  if (face == 5 && edge == 5) {
    uv[0] = sense > 0 ? 1.0 : 0.0, uv[1] = t;
    return 0;
  }
  return analytic_cad::uv_at_t(face, edge, sense, cad, t, uv);
}

inline int curv_at_uv(INT_ face, void *cad, double u, double v, double margin, double *d1x, double *d1y,
                      double *d1z, double *d2x, double *d2y, double *d2z, double *k1, double *k2)
{
  if (face == 5) {
    *d1x = -std::sin(two_pi * u), *d1y = std::cos(two_pi * u), *d1z = 0.0;
    *d2x = 0.0, *d2y = 0.0, *d2z = 1.0;
    *k1 = 1.0, *k2 = 0.0;
    return 0;
  }
  return analytic_cad::curv_at_uv(face, cad, u, v, margin, d1x, d1y, d1z, d2x, d2y, d2z, k1, k2);
}

inline void register_all()
{
  analytic_cad::register_all();
  dgeom_register_cad_eval_xyz_at_t(xyz_at_t);
  dgeom_register_cad_eval_edge_arclen(edge_arclen);
  dgeom_register_cad_eval_uv_at_t(uv_at_t);
  dgeom_register_cad_eval_curv_at_uv(curv_at_uv);
}

} // namespace analytic_body

#endif
