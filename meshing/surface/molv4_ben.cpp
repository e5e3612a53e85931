// Boundary nodes that coincide in uv, and the approximate surface.
//
// A definition whose boundary touches itself in uv (a seam, a degenerate
// edge, two loops sharing a run of nodes) cannot be triangulated in uv as it
// stands. Before meshing, the first node of every coincident pair is pushed
// a small fraction of its local edge length off its partner, to the inside
// of the domain; afterwards the shift is undone (molv4_reset_ben puts the
// node on its partner, molv4_adj_ben2 back where it was).
#include "dgeom.h"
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
