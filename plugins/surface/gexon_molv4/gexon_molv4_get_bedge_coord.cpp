// The node chain of one CAD edge cut out of the merged surface grid.
//
// The merged grid holds every face's boundary edges, each signed by the CAD
// edge it lies on and the sense of its face's loop, so an edge shared by two
// faces (or the seam of one face) stands there once per use. Loops run round
// each face in its own (u, v), so two faces of opposite orientation may both
// use an edge forwards: the sign names no single copy, and the boundary
// edges run as their face's triangles do, not as the edge does. The chain is
// therefore made of the segments of all copies, each segment once, and
// walked from the node at the edge's first end; copies that do not lie on
// each other branch and are refused. A closed edge comes back to its start
// and repeats it at the end. Edge parameters follow from the arc
// length along the chain through a cubic spline of the edge's discretisation
// stored in the geometry database.

#include "dgeom.h"
#include "egen.h"
#include "gexon_molv4_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace
{
double dist2(const double *p, const double *q)
{
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return dx * dx + dy * dy + dz * dz;
}

int build_chain(const gexon_data_struct *rec, INT_ iedge, INT_ nbedge, INT_ nnode, const INT_ *idibe,
                const INT_ *inibe, const double *x, std::vector<INT_> &chain)
{
  // Segments of every copy, each once; up to two neighbours per node.
  std::vector<INT_> nb1(static_cast<std::size_t>(nnode) + 1, 0), nb2(nb1.size(), 0);
  std::vector<INT_> nodes;
  double min_len2 = std::numeric_limits<double>::max();
  bool branching = false;
  INT_ nseg = 0;
  for (INT_ b = 1; b <= nbedge; ++b) {
    if (idibe[b] != iedge && idibe[b] != -iedge)
      continue;
    const INT_ p = inibe[2 * b], q = inibe[2 * b + 1];
    if (p < 1 || p > nnode || q < 1 || q > nnode || p == q || nb1[p] == q || nb2[p] == q)
      continue;
    for (auto [n, m] : {std::pair{p, q}, std::pair{q, p}}) {
      if (nb1[n] == 0) {
        nb1[n] = m;
        nodes.push_back(n);
      } else if (nb2[n] == 0) {
        nb2[n] = m;
      } else {
        branching = true;
      }
    }
    ++nseg;
    min_len2 = std::min(min_len2, dist2(x + 3 * p, x + 3 * q));
  }
  if (branching)
    return ug_error(3262, "unable to find correct edge in surface grid");
  const double tol = 1.0e-12 * min_len2;
  const double *end1 = rec->node_xyz + 3 * rec->edge_node[2 * iedge];
  const double *end2 = rec->node_xyz + 3 * rec->edge_node[2 * iedge + 1];
  auto nearest = [&](const double *point, double *d2) {
    INT_ best = 0;
    *d2 = std::numeric_limits<double>::max();
    for (INT_ n : nodes)
      if (const double d = dist2(x + 3 * n, point); d < *d2) {
        *d2 = d;
        best = n;
      }
    return best;
  };
  double d1 = 0.0, d2 = 0.0;
  const INT_ n1 = nearest(end1, &d1), n2 = nearest(end2, &d2);
  if (nodes.empty() || d1 > tol || d2 > tol)
    return ug_error(3263, "unable to find edge end nodes");
  INT_ npt = 0;
  double *arclen = nullptr, *t = nullptr, *dx = nullptr;
  dgeom_get_edge_data(iedge, &npt, &arclen, &t, &dx);
  if (n1 != n2 && npt >= 1) {
    double d0 = 0.0;
    nearest(dx + 3, &d0);
    if (d0 > tol)
      return ug_error(3270, "unable to find edge start node");
  }

  // Walk from the first end. A closed edge leaves its start both ways: the
  // way along the edge's direction (the stored discretisation, else the
  // kernel's tangent at the start) is taken.
  const bool closed = dist2(end1, end2) == 0.0;
  INT_ first = nb1[n1];
  if (closed && nb2[n1] != 0) {
    double dir[3] = {0.0, 0.0, 0.0};
    if (npt >= 2) {
      for (int k = 0; k < 3; ++k)
        dir[k] = dx[6 + k] - dx[3 + k];
    } else {
      double r[9];
      const double t0 = rec->edge_range[2 * iedge];
      if (GX_evaluate(rec->edge_list[iedge - 1], &t0, r) == GX_SUCCESS)
        for (int k = 0; k < 3; ++k)
          dir[k] = r[3 + k];
    }
    auto along = [&](INT_ m) {
      const double *p = x + 3 * n1, *q = x + 3 * m;
      return (q[0] - p[0]) * dir[0] + (q[1] - p[1]) * dir[1] + (q[2] - p[2]) * dir[2];
    };
    if (along(nb2[n1]) > along(nb1[n1]))
      first = nb2[n1];
  }
  chain.assign({0, n1});
  for (INT_ prev = n1, n = first; n != 0 && n != n1 && static_cast<INT_>(chain.size()) <= nseg + 1;) {
    chain.push_back(n);
    const INT_ next = nb1[n] == prev ? nb2[n] : nb1[n];
    prev = n;
    n = next;
  }
  const INT_ count = static_cast<INT_>(chain.size()) - 1;
  if (count != (closed ? nseg : nseg + 1) || (!closed && chain.back() != n2))
    return ug_error(3262, "unable to find correct edge in surface grid");
  if (closed)
    chain.push_back(n1);
  return 0;
}
} // namespace

int gexon_molv4_get_bedge_coord(INT_ iedge, INT_ nbedge, INT_ nnode, INT_ *nchain, const INT_ *idibe,
                                const INT_ *inibe, INT_ **ibnode, const double *x, double **t_chain,
                                double **x_chain)
{
  *nchain = 0;
  *ibnode = nullptr;
  *t_chain = *x_chain = nullptr;
  const gexon_data_struct *rec = gexon_get_data();
  if (!gexon_edge_ok(rec, iedge) || !rec->face_edge_index || !rec->edge_node)
    return ug_error(3262, "unable to find correct edge in surface grid");
  std::vector<INT_> chain;
  try {
    if (int status = build_chain(rec, iedge, nbedge, nnode, idibe, inibe, x, chain); status)
      return status;
  } catch (const std::bad_alloc &) {
    return gexon_alloc_error(103220);
  }
  const INT_ n = static_cast<INT_>(chain.size()) - 1;
  INT_ error = 0;
  ug_unique_ptr<INT_> pos(ug_alloc_array<INT_>(&error, ug_entries(nnode + 1)));
  if (error)
    return gexon_alloc_error(103220);
  ug_unique_ptr<double> t(ug_alloc_array<double>(&error, ug_entries(n + 1)));
  ug_unique_ptr<double> xc(ug_alloc_array<double>(&error, ug_entries(n + 1, 3)));
  if (error)
    return gexon_alloc_error(103221);
  for (INT_ i = 0; i <= nnode; ++i)
    pos.get()[i] = 0;
  for (INT_ i = n; i >= 1; --i) // a closed chain's start keeps position 1
    pos.get()[chain[i]] = i;
  for (INT_ i = 1; i <= n; ++i)
    for (int k = 0; k < 3; ++k)
      xc.get()[3 * i + k] = x[3 * chain[i] + k];
  t.get()[0] = 0.0;

  // Edge parameters from arc length along the stored discretisation.
  INT_ npt = 0;
  double *arclen = nullptr, *dt = nullptr, *dx = nullptr;
  dgeom_get_edge_data(iedge, &npt, &arclen, &dt, &dx);
  if (npt >= 2) {
    double *slot = nullptr, s = 0.0;
    for (INT_ i = 1; i <= n; ++i) {
      if (i > 1)
        s += std::sqrt(dist2(xc.get() + 3 * i, xc.get() + 3 * (i - 1)));
      if (int status = egen_intpi(1, npt, 1, 1, &slot, arclen, s, dt, t.get() + i); status) {
        ug_free(slot);
        return status;
      }
    }
    ug_free(slot);
  } else {
    // Without a stored discretisation the kernel projects each node.
    ego edge = rec->edge_list[iedge - 1];
    for (INT_ i = 1; i <= n; ++i) {
      double result[9];
      if (const int status = GX_invEvaluate(edge, xc.get() + 3 * i, t.get() + i, result);
          status != GX_SUCCESS)
        return gexon_kernel_status(status);
    }
    if (chain[1] == chain[n]) {
      t.get()[1] = rec->edge_range[2 * iedge];
      t.get()[n] = rec->edge_range[2 * iedge + 1];
    }
  }
  *nchain = n;
  *ibnode = pos.release();
  *t_chain = t.release();
  *x_chain = xc.release();
  return 0;
}
