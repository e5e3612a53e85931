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
#include <vector>

#include "analytic_cad.h"
#include "dgeom.h"
#include "surfgen.h"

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

// Builds the line/surface topology of the two faces in the database (a
// glue-only record 0 and CAD records 1 and 5 with BC 1, evaluators
// registered, the CAD data record given): lines 1, 3 to 9 with their nodes,
// the plate's loops (outer sides 1, 6, 7, 8; hole 9 reversed) and the
// cylinder's loop (bottom 3, seam up, top 4 reversed, seam down). Returns 0
// or the number of the first step that failed.
inline int build(Analytic_CAD *cad)
{
  if (dgeom_data_inl() != 0 || dgeom_set_ext_cad_data(cad) != 0)
    return 1;
  register_all();
  INT_ index = -1;
  if (dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY) != 0)
    return 2;
  for (INT_ id : {1, 5}) {
    index = -1;
    if (dgeom_def_set(id, &index, 0, DGEOM_CAD) != 0 || dgeom_def_set_ibc(id, &index, 1) != 0)
      return 3;
  }
  surfgen_alloc_surfs(3);
  surfgen_set_surf_idef(1, 1);
  surfgen_set_surf_idef(2, 5);
  for (int id : {1, 3, 4, 5, 6, 7, 8, 9})
    surfgen_add_line_id(id);
  const double nodes[8][4] = {{1, 0, 0, 0},      {2, 2, 0, 0}, {6, 2, 1, 0}, {7, 0, 1, 0},
                              {9, 1.25, 0.5, 0}, {3, 1, 0, 0}, {4, 1, 0, 1}, {10, 5, 5, 5}};
  for (const auto &n : nodes)
    surfgen_add_node(static_cast<int>(n[0]), n[1], n[2], n[3]);
  struct Edge {
    int id, kind, start, end;
    double t1;
  };
  const Edge edges[] = {{1, 0, 1, 2, 1.0},    {6, 0, 2, 6, 1.0},    {7, 0, 6, 7, 1.0},    {8, 0, 7, 1, 1.0},
                        {9, 1, 9, 9, two_pi}, {3, 1, 3, 3, two_pi}, {4, 1, 4, 4, two_pi}, {5, 0, 3, 4, 1.0}};
  for (const Edge &e : edges)
    if (surfgen_set_edge_range_type(e.id, e.kind, 0.0, e.t1) != 0 ||
        surfgen_set_ref_edge_node(e.id, e.start, e.end) != 0)
      return 4;
  auto add_loops = [](int idef, const std::vector<std::vector<int>> &loops) {
    if (surfgen_set_nloop(idef, static_cast<int>(loops.size())) != 0)
      return false;
    for (std::size_t k = 0; k < loops.size(); ++k) {
      for (std::size_t m = 0; m < loops[k].size(); m += 2)
        if (surfgen_set_ref_surf_edge(idef, loops[k][m]) != 0)
          return false;
      if (surfgen_add_loop(idef, static_cast<int>(k), static_cast<int>(loops[k].size() / 2),
                           loops[k].data()) != 0)
        return false;
    }
    return true;
  };
  if (!add_loops(1, {{1, 1, 6, 1, 7, 1, 8, 1}, {9, -1}}) || !add_loops(5, {{3, 1, 5, 1, 4, -1, 5, -1}}))
    return 5;
  return surfgen_surf2line_setup() != 0 ? 6 : 0;
}

} // namespace analytic_body

#endif
