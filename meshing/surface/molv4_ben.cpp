// Boundary nodes that coincide in uv, and the approximate surface.
//
// A definition whose boundary touches itself in uv (a seam, a degenerate
// edge, two loops sharing a run of nodes) cannot be triangulated in uv as it
// stands. Before meshing, the first node of every coincident pair is pushed
// a small fraction of its local edge length off its partner, to the inside
// of the domain; afterwards the shift is undone (molv4_reset_ben puts the
// node on its partner, molv4_adj_ben2 back where it was).
#include "dgeom.h"
#include "dgeom_eval.h"
#include "molv4_gg.h"
#include "qtb.h"
#include "ru3_surf.h"
#include "ug2_srch.h"

#include <algorithm>
#include <cmath>
#include <new>

int molv4_adj_ben(INT_ *Number_of_Shifted, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes,
                  const INT_ *Bnd_Edge_Connectivity, INT_ **Node_Map, double *Node_UV, double **Saved_UV)
{
  *Number_of_Shifted = 0;
  INT_ node_limit = 0, node_limit_min = 0;
  double size_factor = 1.0;
  dgeom_get_otb_params(&node_limit, &node_limit_min, &size_factor);
  const double t = dgeom_get_glue_tol();
  const double factor = std::max(0.001, 10.0 * t);
  const INT_ n = Number_of_Nodes;
  const std::size_t n1 = static_cast<std::size_t>(n) + 1;

  INT_ err = 0;
  *Node_Map = ug_alloc_array<INT_>(&err, n1);
  *Saved_UV = ug_alloc_array<double>(&err, 2 * n1);
  ug_unique_ptr<INT_> prev(ug_alloc_array<INT_>(&err, n1)), next(ug_alloc_array<INT_>(&err, n1));
  ug_unique_ptr<double> length(ug_alloc_array<double>(&err, n1)), dir(ug_alloc_array<double>(&err, 2 * n1));
  if (err)
    return ug_error(102007, "unable to allocate required memory");
  INT_ *map = *Node_Map;
  double *saved = *Saved_UV, *len = length.get(), *d = dir.get();
  const double *uv = Node_UV;
  for (INT_ i = 0; i <= n; ++i)
    map[i] = i, prev.get()[i] = next.get()[i] = 0, len[i] = 0.0, d[2 * i] = d[2 * i + 1] = 0.0;
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e) {
    const INT_ a = Bnd_Edge_Connectivity[2 * e], b = Bnd_Edge_Connectivity[2 * e + 1];
    const double el = std::hypot(uv[2 * b] - uv[2 * a], uv[2 * b + 1] - uv[2 * a + 1]);
    len[a] += 0.5 * el, len[b] += 0.5 * el;
    prev.get()[b] = a, next.get()[a] = b;
  }

  QTB_Struct *bins = nullptr;
  if (INT_ status = qtb_create(0, n, node_limit, len, uv, &bins, size_factor)) {
    qtb_free(bins);
    return status;
  }
  for (INT_ i = 1; i <= n; ++i) {
    const INT_ j = qtb_find(i, 0, uv, bins, uv[2 * i], uv[2 * i + 1]);
    if (j < 1 || map[j] != j)
      continue;
    const double du = uv[2 * i] - uv[2 * j], dv = uv[2 * i + 1] - uv[2 * j + 1];
    const double r = 0.5 * t * (len[i] + len[j]);
    if (du * du + dv * dv <= r * r) {
      map[i] = j;
      ++*Number_of_Shifted;
    }
  }
  qtb_free(bins);
  if (*Number_of_Shifted == 0)
    return 0;

  // Direction: the unit left normals of the edges with two shifted ends.
  auto add_left_normal = [&](INT_ a, INT_ b, INT_ to) {
    const double du = uv[2 * b] - uv[2 * a], dv = uv[2 * b + 1] - uv[2 * a + 1], el = std::hypot(du, dv);
    if (el > 0)
      d[2 * to] += -dv / el, d[2 * to + 1] += du / el;
  };
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e) {
    const INT_ a = Bnd_Edge_Connectivity[2 * e], b = Bnd_Edge_Connectivity[2 * e + 1];
    if (map[a] != a && map[b] != b)
      add_left_normal(a, b, a), add_left_normal(a, b, b);
  }
  for (INT_ i = 1; i <= n; ++i) {
    if (map[i] == i)
      continue;
    double dn = std::hypot(d[2 * i], d[2 * i + 1]);
    if (dn == 0.0) {
      // An isolated shifted node: its own two edges decide, the outgoing one
      // alone where they cancel.
      const INT_ p = prev.get()[i], q = next.get()[i];
      if (p > 0)
        add_left_normal(p, i, i);
      if (q > 0)
        add_left_normal(i, q, i);
      dn = std::hypot(d[2 * i], d[2 * i + 1]);
      if (dn == 0.0 && q > 0) {
        d[2 * i] = d[2 * i + 1] = 0.0;
        add_left_normal(i, q, i);
        dn = std::hypot(d[2 * i], d[2 * i + 1]);
      }
    }
    if (dn > 0)
      d[2 * i] /= dn, d[2 * i + 1] /= dn;
  }

  // Side: inward unless an unshifted neighbour along the boundary lies
  // behind the direction.
  double s = 1.0;
  for (INT_ i = 1; i <= n && s > 0; ++i) {
    if (map[i] == i)
      continue;
    for (INT_ nb : {prev.get()[i], next.get()[i]})
      if (nb > 0 && map[nb] == nb &&
          (uv[2 * nb] - uv[2 * i]) * d[2 * i] + (uv[2 * nb + 1] - uv[2 * i + 1]) * d[2 * i + 1] < 0) {
        s = -1.0;
        break;
      }
  }
  for (INT_ i = 1; i <= n; ++i) {
    if (map[i] == i)
      continue;
    saved[2 * i] = Node_UV[2 * i], saved[2 * i + 1] = Node_UV[2 * i + 1];
    Node_UV[2 * i] += s * factor * len[i] * d[2 * i];
    Node_UV[2 * i + 1] += s * factor * len[i] * d[2 * i + 1];
  }
  return 0;
}

void molv4_adj_ben2(INT_ Number_of_Nodes, const INT_ *Node_Map, double *Node_UV, const double *Saved_UV)
{
  for (INT_ i = 1; i <= Number_of_Nodes; ++i)
    if (Node_Map[i] != i)
      Node_UV[2 * i] = Saved_UV[2 * i], Node_UV[2 * i + 1] = Saved_UV[2 * i + 1];
}

void molv4_reset_ben(INT_ Number_of_Nodes, const INT_ *Node_Map, double *Node_UV)
{
  for (INT_ i = 1; i <= Number_of_Nodes; ++i)
    if (Node_Map[i] != i)
      Node_UV[2 * i] = Node_UV[2 * Node_Map[i]], Node_UV[2 * i + 1] = Node_UV[2 * Node_Map[i] + 1];
}

int molv4_malloc_apx(INT_ Number_of_Faces, INT_ Number_of_Nodes, INT_ *Face_Connectivity,
                     const double *Face_UV, const double *Face_XYZ, MOLV4_Apx_Struct **Apx, double Tol_Inside,
                     double Tol_Boundary, const MOLV4_Grid_Struct *Grid, MOLV4_Work_Struct *Work)
{
  MOLV4_Apx_Struct *a = nullptr;
  try {
    a = new MOLV4_Apx_Struct;
  } catch (const std::bad_alloc &) {
    *Apx = nullptr;
    return ug_error(102030, "unable to allocate required memory");
  }
  *Apx = a;
  a->Number_of_Faces = Number_of_Faces;
  a->Number_of_Nodes = Number_of_Nodes;
  a->Face_Connectivity = Face_Connectivity;
  a->Node_UV = Face_UV;
  a->Node_XYZ = Face_XYZ;
  if (int status = ug2_sign(Number_of_Faces, Face_Connectivity, Face_UV))
    return status;
  if (int status = ru3_ibfibf2(0, 0, 0, 0, Number_of_Faces, nullptr, Face_Connectivity, nullptr, nullptr,
                               &a->Face_Neighbors, nullptr, Face_XYZ))
    return status;
  INT_ face = 1;
  double weights[3];
  for (INT_ i = 1; i <= Grid->Number_of_Nodes; ++i) {
    const INT_ found =
        ug2_srch(&face, i, 1, Number_of_Faces, a->Face_Neighbors, Face_Connectivity, Tol_Inside, Tol_Boundary,
                 Grid->Node_UV[2 * i], Grid->Node_UV[2 * i + 1], Work->W19, weights, Face_UV);
    if (found > 0 || face < 1)
      face = 1;
    Work->W21[i] = face;
  }
  return 0;
}

void molv4_free_apx(MOLV4_Apx_Struct *Apx)
{
  if (!Apx)
    return;
  ug_free(Apx->Face_Neighbors);
  delete Apx;
}

int molv4_apx_set_face(INT_ idef, MOLV4_Apx_Struct *Apx)
{
  Apx->Surface_Def = 0;
  Apx->Surface_Index = -1;
  Apx->Eval_Def = 0;
  Apx->Eval_Index = -1;
  if (idef < 1)
    return 0;
  INT_ index = -1, itype = 0, dir = 0;
  double c[3] = {1.0, 1.0, 1.0}, scale = 1.0;
  if (int status = dgeom_def_find(idef, &index))
    return status;
  (void)dgeom_def_get_itype(idef, &index, &itype);
  if (itype != DGEOM_CAD)
    return 0;
  Apx->Eval_Def = idef;
  Apx->Eval_Index = index;
  if (int status = dgeom_def_get_uvmod(idef, &index, &dir, &c[0], &c[1], &c[2], &scale))
    return status;
  // The uv modification zeroes the end factor where the lines of one
  // direction collapse into a point.
  if (dir != 0 && (c[0] == 0.0 || c[2] == 0.0)) {
    double umax, umin, vmax, vmin;
    if (int status = dgeom_def_get_uvmm(idef, &index, &umax, &umin, &vmax, &vmin))
      return status;
    Apx->Surface_Def = idef;
    Apx->Surface_Index = index;
    Apx->Surface_Dir = dir;
    // The range of the parameter along the collapsing lines.
    Apx->Collapse_Min = dir == 1 ? vmin : umin;
    Apx->Collapse_Max = dir == 1 ? vmax : umax;
    Apx->Across_Min = dir == 1 ? umin : vmin;
    Apx->Across_Range = dir == 1 ? umax - umin : vmax - vmin;
    Apx->Collapsed_Low = c[0] == 0.0;
    Apx->Collapsed_High = c[2] == 0.0;
    for (int end = 0; end < 2; ++end) {
      if (!(end == 0 ? Apx->Collapsed_Low : Apx->Collapsed_High))
        continue;
      // A ring of the face a hundredth of the range off the end: its length
      // over its distance from the point is the face's angle about it; the
      // plane's wedge is the angle at the tip between the ring's two ends.
      const double lo = dir == 1 ? vmin : umin, hi = dir == 1 ? vmax : umax;
      const double a0 = dir == 1 ? umin : vmin, a1 = dir == 1 ? umax : vmax;
      const double tip = end == 0 ? lo : hi, ring = end == 0 ? lo + 0.01 * (hi - lo) : hi - 0.01 * (hi - lo);
      auto at = [&](double along, double across, double *p) {
        return dir == 1 ? dgeom_eval_xyz_at_uv(idef, along, across, &p[0], &p[1], &p[2])
                        : dgeom_eval_xyz_at_uv(idef, across, along, &p[0], &p[1], &p[2]);
      };
      double P[3], prev[3] = {0.0, 0.0, 0.0}, first[3] = {0.0, 0.0, 0.0}, length = 0.0, radius = 0.0;
      if (int status = at(0.5 * (a0 + a1), tip, P))
        return status;
      constexpr int nring = 32;
      for (int k = 0; k <= nring; ++k) {
        double q[3];
        if (int status = at(a0 + k * (a1 - a0) / nring, ring, q))
          return status;
        if (k > 0)
          length += std::hypot(q[0] - prev[0], q[1] - prev[1], q[2] - prev[2]);
        else
          std::copy(q, q + 3, first);
        radius += std::hypot(q[0] - P[0], q[1] - P[1], q[2] - P[2]) / (nring + 1);
        std::copy(q, q + 3, prev);
      }
      Apx->Closed_Around = radius > 0.0 && std::hypot(prev[0] - first[0], prev[1] - first[1],
                                                      prev[2] - first[2]) <= 1e-6 * radius;
      // Through the ring's middle too, so that a wedge wider than a half
      // turn (a sector about the point) is measured whole.
      double w[10] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
      const double pts[4][2] = {{0.5 * (a0 + a1), tip}, {a0, ring}, {0.5 * (a0 + a1), ring}, {a1, ring}};
      for (int k = 0; k < 4; ++k) {
        w[2 * (k + 1)] = dir == 1 ? pts[k][0] : pts[k][1];
        w[2 * (k + 1) + 1] = dir == 1 ? pts[k][1] : pts[k][0];
      }
      if (int status = dgeom_cad_uv_to_uvm(idef, &index, 4, w))
        return status;
      auto angle = [&](int i, int j) {
        const double e1[2] = {w[2 * i] - w[2], w[2 * i + 1] - w[3]},
                     e2[2] = {w[2 * j] - w[2], w[2 * j + 1] - w[3]};
        return std::atan2(std::fabs(e1[0] * e2[1] - e1[1] * e2[0]), e1[0] * e2[0] + e1[1] * e2[1]);
      };
      const double wedge = angle(2, 3) + angle(3, 4);
      const bool pole = radius > 0.0 && length / radius > 1.5 * wedge;
      (end == 0 ? Apx->Pole_Low : Apx->Pole_High) = pole;
    }
  }
  return 0;
}

namespace
{

// Whether uv lies within `band` of a collapsed end; with `apex_only`, of
// one that is no pole.
bool near_end(const MOLV4_Apx_Struct *Apx, const double *uv, double band, bool apex_only)
{
  if (!Apx || Apx->Surface_Def < 1)
    return false;
  // The parameter along the collapsing lines, back from the plane.
  double q[2];
  if (!molv4_apx_face_uv(Apx, uv, q))
    return false;
  const double w = Apx->Surface_Dir == 1 ? q[1] : q[0];
  const double d = band * (Apx->Collapse_Max - Apx->Collapse_Min);
  const bool low = Apx->Collapsed_Low && !(apex_only && Apx->Pole_Low),
             high = Apx->Collapsed_High && !(apex_only && Apx->Pole_High);
  return (low && w < Apx->Collapse_Min + d) || (high && w > Apx->Collapse_Max - d);
}

} // namespace

bool molv4_apx_near_collapse(const MOLV4_Apx_Struct *Apx, const double *uv, double band)
{
  return near_end(Apx, uv, band, false);
}

bool molv4_apx_near_apex(const MOLV4_Apx_Struct *Apx, const double *uv, double band)
{
  return near_end(Apx, uv, band, true);
}

namespace
{
bool def_xyz(INT_ idef, INT_ index, const double *uv, double *xyz)
{
  double q[4] = {0.0, 0.0, uv[0], uv[1]};
  // A point beyond the face's parameter range (across a seam) is refused.
  constexpr double margin = 1e-9;
  return dgeom_cad_uvm_to_uv(idef, &index, 1, q) == 0 && q[2] >= -margin && q[2] <= 1.0 + margin &&
         q[3] >= -margin && q[3] <= 1.0 + margin &&
         dgeom_eval_xyz_at_uv(idef, q[2], q[3], &xyz[0], &xyz[1], &xyz[2]) == 0;
}
} // namespace

bool molv4_apx_face_xyz(const MOLV4_Apx_Struct *Apx, const double *uv, double *xyz)
{
  return Apx && Apx->Surface_Def >= 1 && def_xyz(Apx->Surface_Def, Apx->Surface_Index, uv, xyz);
}

bool molv4_apx_eval_xyz(const MOLV4_Apx_Struct *Apx, const double *uv, double *xyz)
{
  return Apx && Apx->Eval_Def >= 1 && def_xyz(Apx->Eval_Def, Apx->Eval_Index, uv, xyz);
}

bool molv4_apx_face_uv(const MOLV4_Apx_Struct *Apx, const double *uv, double *face_uv)
{
  if (!Apx || Apx->Surface_Def < 1)
    return false;
  double q[4] = {0.0, 0.0, uv[0], uv[1]};
  INT_ index = Apx->Surface_Index;
  if (dgeom_cad_uvm_to_uv(Apx->Surface_Def, &index, 1, q) != 0)
    return false;
  face_uv[0] = q[2], face_uv[1] = q[3];
  return true;
}

int molv4_apx_turn_length(const MOLV4_Apx_Struct *Apx, double along, int nchord, double limit, double *length)
{
  *length = 0.0;
  double prev[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k <= nchord; ++k) {
    const double across = Apx->Across_Min + k * Apx->Across_Range / nchord;
    double x[3];
    const int status = Apx->Surface_Dir == 1
                           ? dgeom_eval_xyz_at_uv(Apx->Surface_Def, across, along, &x[0], &x[1], &x[2])
                           : dgeom_eval_xyz_at_uv(Apx->Surface_Def, along, across, &x[0], &x[1], &x[2]);
    if (status != 0)
      return status;
    if (k > 0)
      *length += std::hypot(x[0] - prev[0], x[1] - prev[1], x[2] - prev[2]);
    if (!(*length < limit))
      return 0;
    std::copy(x, x + 3, prev);
  }
  return 0;
}

bool molv4_apx_wide_edge(const MOLV4_Apx_Struct *Apx, const double *Node_UV, const double *Node_Spacing,
                         double Turn_Reach, INT_ a, INT_ b)
{
  return Apx && Node_UV && Node_Spacing && Turn_Reach > 0.0 &&
         molv4_apx_wide_side(Apx, Node_UV + 2 * a, Node_UV + 2 * b,
                             0.5 * Turn_Reach * (Node_Spacing[a] + Node_Spacing[b]));
}

namespace
{
bool closes_around(const MOLV4_Apx_Struct *Apx)
{
  return Apx && Apx->Surface_Def >= 1 && Apx->Closed_Around && Apx->Across_Range > 0.0;
}

// The face's own u,v of the two ends of a side in the grid's plane, by one
// conversion for both.
bool ends_on_face(const MOLV4_Apx_Struct *Apx, const double *uv_a, const double *uv_b, double *p, double *q)
{
  double m[6] = {0.0, 0.0, uv_a[0], uv_a[1], uv_b[0], uv_b[1]};
  INT_ index = Apx->Surface_Index;
  if (dgeom_cad_uvm_to_uv(Apx->Surface_Def, &index, 2, m) != 0)
    return false;
  p[0] = m[2], p[1] = m[3], q[0] = m[4], q[1] = m[5];
  return true;
}

// The part of the turn a side spans, from its ends' own u,v: 0 for a side
// with an end at the point where the face closes (where the parameter
// across names no position).
double face_span(const MOLV4_Apx_Struct *Apx, const double *p, const double *q)
{
  const int along = Apx->Surface_Dir == 1 ? 1 : 0;
  const double tol = 1e-9 * (Apx->Collapse_Max - Apx->Collapse_Min);
  auto at_point = [&](const double *f) {
    return (Apx->Collapsed_Low && std::fabs(f[along] - Apx->Collapse_Min) <= tol) ||
           (Apx->Collapsed_High && std::fabs(f[along] - Apx->Collapse_Max) <= tol);
  };
  if (at_point(p) || at_point(q))
    return 0.0;
  return std::fabs(p[1 - along] - q[1 - along]) / Apx->Across_Range;
}

bool turn_shorter(const MOLV4_Apx_Struct *Apx, double along, double limit)
{
  double turn = 0.0;
  return molv4_apx_turn_length(Apx, along, 16, limit, &turn) == 0 && turn < limit;
}
} // namespace

bool molv4_apx_wide_face_side(const MOLV4_Apx_Struct *Apx, const double *face_a, const double *face_b,
                              double reach)
{
  if (!closes_around(Apx) || !(face_span(Apx, face_a, face_b) > 1.0 / 3.0))
    return false;
  const int along = Apx->Surface_Dir == 1 ? 1 : 0;
  return turn_shorter(Apx, 0.5 * (face_a[along] + face_b[along]), M_PI * reach);
}

bool molv4_apx_wide_side(const MOLV4_Apx_Struct *Apx, const double *uv_a, const double *uv_b, double reach)
{
  double p[2], q[2];
  return closes_around(Apx) && ends_on_face(Apx, uv_a, uv_b, p, q) &&
         molv4_apx_wide_face_side(Apx, p, q, reach);
}

bool molv4_apx_side_middle(const MOLV4_Apx_Struct *Apx, const double *uv_a, const double *uv_b, double *uv,
                           double *xyz)
{
  double p[2], q[2];
  if (!Apx || Apx->Surface_Def < 1 || !ends_on_face(Apx, uv_a, uv_b, p, q))
    return false;
  double m[4] = {0.0, 0.0, 0.5 * (p[0] + q[0]), 0.5 * (p[1] + q[1])};
  INT_ index = Apx->Surface_Index;
  if (dgeom_cad_uv_to_uvm(Apx->Surface_Def, &index, 1, m) != 0 || !molv4_apx_face_xyz(Apx, m + 2, xyz))
    return false;
  uv[0] = m[2], uv[1] = m[3];
  return true;
}

bool molv4_apx_onto_face(const MOLV4_Apx_Struct *Apx, double h, double reach, double *uv, double *xyz)
{
  if (!Apx || Apx->Surface_Def < 1 || !(h > 0.0))
    return false;
  auto dot = [](const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const double target[3] = {xyz[0], xyz[1], xyz[2]};
  // The derivatives are taken in the modified plane, where the face's
  // parameter lines keep a length about a pole, so that the steps stay
  // well posed where the face's own u lines close to a point.
  constexpr double delta = 1e-7;
  double q[2] = {uv[0], uv[1]}, S[3];
  if (!molv4_apx_face_xyz(Apx, q, S))
    return false;
  double best_q[2] = {q[0], q[1]}, best_S[3] = {S[0], S[1], S[2]};
  double r[3] = {target[0] - S[0], target[1] - S[1], target[2] - S[2]};
  double best = std::sqrt(dot(r, r));
  for (int it = 0; it < 8; ++it) {
    double Su[3], Sv[3];
    const double qu[2] = {q[0] + delta, q[1]}, qv[2] = {q[0], q[1] + delta};
    if (!molv4_apx_face_xyz(Apx, qu, Su) || !molv4_apx_face_xyz(Apx, qv, Sv))
      break;
    for (int k = 0; k < 3; ++k) {
      Su[k] = (Su[k] - S[k]) / delta;
      Sv[k] = (Sv[k] - S[k]) / delta;
    }
    const double a = dot(Su, Su), b = dot(Su, Sv), d = dot(Sv, Sv), g0 = dot(Su, r), g1 = dot(Sv, r);
    const double det = a * d - b * b;
    if (!(det > 1e-12 * a * d))
      break;
    double du = (d * g0 - b * g1) / det, dv = (a * g1 - b * g0) / det;
    // At most half a spacing per step on the surface.
    double step[3];
    for (int k = 0; k < 3; ++k)
      step[k] = du * Su[k] + dv * Sv[k];
    const double len = std::sqrt(dot(step, step));
    if (len > 0.5 * h) {
      du *= 0.5 * h / len;
      dv *= 0.5 * h / len;
    }
    q[0] += du;
    q[1] += dv;
    if (!molv4_apx_face_xyz(Apx, q, S))
      break;
    for (int k = 0; k < 3; ++k)
      r[k] = target[k] - S[k];
    const double e = std::sqrt(dot(r, r));
    if (!(e < best))
      break;
    best = e;
    best_q[0] = q[0], best_q[1] = q[1];
    std::copy(S, S + 3, best_S);
    if (len <= 1e-4 * h)
      break;
  }
  // Near an apex the reach is judged along the face: the point given may
  // lie off the face by the sag of the chords it was placed on (where the
  // spacing shrinks below the approximate surface's, by more than half a
  // spacing), and the foot found is no less the foot for that. Judged by
  // the whole distance, such a point was refused every pass, its front
  // edge never advanced, and the fronts about it left a crack of slivers
  // that folded the face. About a pole the whole distance is kept: there a
  // foot far off a point is one the steps took round the pole.
  double off = best;
  if (molv4_apx_near_apex(Apx, uv, 0.25)) {
    double Su[3], Sv[3];
    const double qu[2] = {best_q[0] + delta, best_q[1]}, qv[2] = {best_q[0], best_q[1] + delta};
    if (molv4_apx_face_xyz(Apx, qu, Su) && molv4_apx_face_xyz(Apx, qv, Sv)) {
      for (int k = 0; k < 3; ++k) {
        Su[k] -= best_S[k];
        Sv[k] -= best_S[k];
      }
      const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                           Su[0] * Sv[1] - Su[1] * Sv[0]};
      const double nn = dot(n, n);
      if (nn > 0.0) {
        const double rb[3] = {target[0] - best_S[0], target[1] - best_S[1], target[2] - best_S[2]};
        const double f = dot(rb, n) / nn;
        const double t[3] = {rb[0] - f * n[0], rb[1] - f * n[1], rb[2] - f * n[2]};
        off = std::sqrt(dot(t, t));
      }
    }
  }
  if (!(off <= reach * h))
    return false;
  uv[0] = best_q[0], uv[1] = best_q[1];
  std::copy(best_S, best_S + 3, xyz);
  return true;
}
