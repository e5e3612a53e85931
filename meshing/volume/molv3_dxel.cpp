// Removal of the elements outside the domain once the boundary is recovered:
// the hull's elements and nodes, the exterior between hull and boundary, and
// enclosed pockets that no recovered face reaches.
//
// Flags change at most once and one way (0 to -1 outside, 0 to 1 inside), so
// both floods run with a work queue and reach the fixed point of repeated
// sweeps in time linear in the number of elements.
#include "molv3_internal.h"

#include "ru3.h"
#include "ru3_vgrid.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

bool dx_touches_above(const INT_ *c, INT_ limit)
{
  return c[0] > limit || c[1] > limit || c[2] > limit || c[3] > limit;
}

// Does the segment p-q cross the triangle a, b, c? The crossing must lie
// within the segment and the triangle up to the relative tolerance t1;
// nearly parallel pairs (|n.e| below |n| |e| t2: the sine of the angle
// between the segment and the triangle's plane below t2) never cross. The
// angle is the segment's and the triangle's own: a test against the cube of
// the five points' extent passed over every crossing of a needle, whose far
// node makes that extent many orders above its short edges (a boundary face
// of a finely graded corner lying across the needles of the initial grid).
bool dx_pierces(const double *p, const double *q, const double *a, const double *b, const double *c,
                double t1, double t2)
{
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double e[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  const double denom = n[0] * e[0] + n[1] * e[1] + n[2] * e[2];
  const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2], ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
  if (!(std::fabs(denom) > std::sqrt(nn * ee) * t2))
    return false;
  const double t = (n[0] * (a[0] - p[0]) + n[1] * (a[1] - p[1]) + n[2] * (a[2] - p[2])) / denom;
  if (t < -t1 || t > 1.0 + t1)
    return false;
  const double X[3] = {p[0] + t * e[0], p[1] + t * e[1], p[2] + t * e[2]};
  // Barycentric weights of X from the sub-triangle areas.
  const auto weight = [&](const double *r, const double *s) {
    const double g[3] = {r[0] - X[0], r[1] - X[1], r[2] - X[2]},
                 h[3] = {s[0] - X[0], s[1] - X[1], s[2] - X[2]};
    const double m[3] = {g[1] * h[2] - g[2] * h[1], g[2] * h[0] - g[0] * h[2], g[0] * h[1] - g[1] * h[0]};
    return (m[0] * n[0] + m[1] * n[1] + m[2] * n[2]) / nn;
  };
  return weight(b, c) >= -t1 && weight(c, a) >= -t1 && weight(a, b) >= -t1;
}

// A triangle for dx_box_misses: its box, its extent per direction, its
// largest coordinate and its normal's length. Nearly flat (its normal under
// 1e-6 of its extent squared: the weights dx_pierces takes in it lose their
// digits), it is not used.
struct DxTriangle {
  double lo[3], hi[3], far = 0.0, area2 = 0.0;
  bool usable = false;
};

DxTriangle dx_triangle(const double *a, const double *b, const double *c)
{
  DxTriangle t;
  double extent = 0.0;
  for (int k = 0; k < 3; ++k) {
    t.lo[k] = std::min({a[k], b[k], c[k]});
    t.hi[k] = std::max({a[k], b[k], c[k]});
    extent = std::max(extent, t.hi[k] - t.lo[k]);
    t.far = std::max({t.far, std::fabs(t.lo[k]), std::fabs(t.hi[k])});
  }
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  t.area2 = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  t.usable = t.area2 >= 1e-6 * extent * extent && std::isfinite(t.area2) && std::isfinite(t.far);
  return t;
}

// True when no edge of the element of nodes c can cross the triangle by
// dx_pierces with tolerance t1. A crossing it accepts lies on an edge
// stretched by t1 of its length (in the element's box so stretched), a
// rounding off the triangle's plane, with weights of at least -t1 in the
// triangle; the weights' rounding stays under s = 0.05 while the crossing's
// distance from the triangle's nodes squared is under 2e11 times the
// triangle's doubled area, so the crossing lies in the triangle's box
// stretched by 2 (t1 + s) of its extent each way. Farther, or for a flat
// triangle, nothing is concluded.
bool dx_box_misses(const DxTriangle &t, const INT_ *c, const double *x, double t1)
{
  if (!t.usable || !(t1 >= 0.0) || t1 > 1.0)
    return false;
  constexpr double s = 0.05;
  double lo[3], hi[3], far = t.far, reach2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    lo[k] = hi[k] = x[3 * c[0] + k];
    for (int i = 1; i < 4; ++i) {
      lo[k] = std::min(lo[k], x[3 * c[i] + k]);
      hi[k] = std::max(hi[k], x[3 * c[i] + k]);
    }
    far = std::max({far, std::fabs(lo[k]), std::fabs(hi[k])});
    const double d = std::max(hi[k], t.hi[k]) - std::min(lo[k], t.lo[k]);
    reach2 += d * d;
  }
  if (!(reach2 < 2e11 * t.area2))
    return false;
  const double reach = std::sqrt(reach2);
  for (int k = 0; k < 3; ++k) {
    const double pe = (t1 + 1e-9) * (hi[k] - lo[k]) + 1e-12 * far;
    const double pt = 2.0 * (t1 + s) * (t.hi[k] - t.lo[k]) + 1e-6 * reach + 1e-12 * far;
    if (hi[k] + pe < t.lo[k] - pt || lo[k] - pe > t.hi[k] + pt)
      return true;
  }
  return false;
}

bool dx_shares(const INT_ *c, int m, INT_ a, INT_ b)
{
  for (int k = 0; k < m; ++k)
    if (c[k] == a || c[k] == b)
      return true;
  return false;
}

} // namespace

void molv3_dxel_flag_outside(INT_ nbface, INT_ nelem, INT_ last_node, INT_ nnodeb, const INT_ *ibfel,
                             const INT_ *ieliel, const INT_ *iniel, INT_ *flag)
{
  std::fill(flag, flag + nelem + 1, 0);
  for (INT_ f = 1; f <= nbface; ++f)
    if (ibfel[f] > 0 && ibfel[f] <= nelem)
      flag[ibfel[f]] = 1;
  for (INT_ e = 1; e <= nelem; ++e) {
    const INT_ *n = ieliel + 4 * e;
    if (n[0] == 0 || n[1] == 0 || n[2] == 0 || n[3] == 0)
      flag[e] = -1;
    else if (n[0] < 0 || n[1] < 0 || n[2] < 0 || n[3] < 0)
      flag[e] = 1;
    if (dx_touches_above(iniel + 4 * e, last_node))
      flag[e] = -1;
  }
  // An undecided element of boundary nodes only goes outside when an outside
  // neighbour reaches it and no inside one holds it.
  const auto switches = [&](INT_ e) {
    if (flag[e] != 0 || dx_touches_above(iniel + 4 * e, nnodeb))
      return false;
    bool out = false;
    for (int k = 0; k < 4; ++k) {
      const INT_ n = ieliel[4 * e + k];
      if (n > 0 && flag[n] == 1)
        return false;
      out = out || (n > 0 && flag[n] == -1);
    }
    return out;
  };
  std::vector<INT_> queue;
  for (INT_ e = 1; e <= nelem; ++e)
    if (switches(e))
      queue.push_back(e);
  while (!queue.empty()) {
    const INT_ e = queue.back();
    queue.pop_back();
    if (!switches(e))
      continue;
    flag[e] = -1;
    for (int k = 0; k < 4; ++k) {
      const INT_ n = ieliel[4 * e + k];
      if (n > 0 && switches(n))
        queue.push_back(n);
    }
  }
  for (INT_ e = 1; e <= nelem; ++e)
    flag[e] = flag[e] >= 0 ? 1 : 0;
}

void molv3_dxel_flag_inside(INT_ nbface, INT_ nelem, const INT_ *ibfel, const INT_ *ieliel, INT_ *flag)
{
  std::vector<INT_> queue;
  const auto mark = [&](INT_ e) {
    if (flag[e] == 0) {
      flag[e] = 1;
      queue.push_back(e);
    }
  };
  for (INT_ f = 1; f <= nbface; ++f)
    if (ibfel[f] > 0 && ibfel[f] <= nelem)
      mark(ibfel[f]);
  for (INT_ e = 1; e <= nelem; ++e) {
    const INT_ *n = ieliel + 4 * e;
    if (n[0] < 0 || n[1] < 0 || n[2] < 0 || n[3] < 0)
      mark(e);
  }
  while (!queue.empty()) {
    const INT_ e = queue.back();
    queue.pop_back();
    // Marks the neighbours whose own entry across the face points back.
    for (int k = 0; k < 4; ++k) {
      const INT_ n = ieliel[4 * e + k];
      if (n <= 0 || flag[n] != 0)
        continue;
      const INT_ *m = ieliel + 4 * n;
      if (m[0] == e || m[1] == e || m[2] == e || m[3] == e)
        mark(n);
    }
  }
}

void molv3_dxel_flag_unrecovered(INT_ nbface, INT_ nelem, const INT_ *ibfel, INT_ *ieliel, const INT_ *inibf,
                                 const INT_ *iniel, const INT_ *ielin, const INT_ *ielin_index, double tol1,
                                 double tol2, INT_ *flag, const double *x)
{
  std::fill(flag, flag + nelem + 1, 1);
  const auto P = [&](INT_ n) { return x + 3 * n; };
  std::vector<INT_> cut;
  const auto cut_off = [&]() {
    for (INT_ e : cut)
      for (int k = 0; k < 4; ++k) {
        const INT_ n = ieliel[4 * e + k];
        ieliel[4 * e + k] = 0;
        if (n > 0)
          for (int m = 0; m < 4; ++m)
            if (ieliel[4 * n + m] == e)
              ieliel[4 * n + m] = 0;
      }
    cut.clear();
  };
  const auto drop = [&](INT_ e) {
    if (flag[e] > 0) {
      flag[e] = 0;
      cut.push_back(e);
    }
  };
  static constexpr int kFace[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
  static constexpr int kEdge[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  // The edges of face f pierce a face of element e.
  const auto face_edges_pierce = [&](INT_ f, INT_ e) {
    const INT_ *t = inibf + 3 * f, *c = iniel + 4 * e;
    for (const auto &fk : kFace) {
      const INT_ q[3] = {c[fk[0]], c[fk[1]], c[fk[2]]};
      for (int j = 0; j < 3; ++j) {
        const INT_ a = t[j], b = t[(j + 1) % 3];
        if (dx_shares(q, 3, a, b))
          continue;
        if (dx_pierces(P(a), P(b), P(q[0]), P(q[1]), P(q[2]), tol1, tol2))
          return true;
      }
    }
    return false;
  };
  // An edge of element e pierces face f.
  const auto element_edges_pierce = [&](INT_ f, INT_ e) {
    const INT_ *t = inibf + 3 * f, *c = iniel + 4 * e;
    for (const auto &ek : kEdge) {
      const INT_ a = c[ek[0]], b = c[ek[1]];
      if (dx_shares(t, 3, a, b))
        continue;
      if (dx_pierces(P(a), P(b), P(t[0]), P(t[1]), P(t[2]), tol1, tol2))
        return true;
    }
    return false;
  };

  for (INT_ f = 1; f <= nbface; ++f) {
    if (ibfel[f] != 0)
      continue;
    for (int j = 0; j < 3; ++j) {
      const INT_ n = inibf[3 * f + j];
      for (INT_ l = ielin_index[n]; l < ielin_index[n + 1]; ++l)
        if (flag[ielin[l]] > 0 && face_edges_pierce(f, ielin[l]))
          drop(ielin[l]);
    }
  }
  cut_off();

  std::vector<INT_> mark(static_cast<std::size_t>(nelem) + 1, 0), reached, layer;
  INT_ highest_node = 0;
  for (std::int64_t i = 4; i < 4 * (static_cast<std::int64_t>(nelem) + 1); ++i)
    highest_node = std::max(highest_node, iniel[i]);
  for (std::int64_t i = 3; i < 3 * (static_cast<std::int64_t>(nbface) + 1); ++i)
    highest_node = std::max(highest_node, inibf[i]);
  std::vector<INT_> node_seen(static_cast<std::size_t>(highest_node) + 1, 0);
  // A flood that meets a recovered face tells the same of every element it
  // can reach: the links do not change until the cut after the floods.
  std::vector<INT_> bounded_in(static_cast<std::size_t>(nelem) + 1, 0);
  INT_ stamp = 0;
  // The unrecovered faces and, for each, the layers walked so far: the
  // elements and nodes met, and the nodes of the next depth.
  struct Rings {
    std::vector<INT_> elems, nodes, frontier;
    bool kept = false;
  };
  constexpr std::size_t kKeptLimit = std::size_t{1} << 25;
  std::vector<INT_> open_faces, nodes, next_nodes;
  for (INT_ f = 1; f <= nbface; ++f)
    if (ibfel[f] == 0)
      open_faces.push_back(f);
  std::vector<Rings> rings(open_faces.size());
  std::size_t kept_total = 0;
  for (INT_ pass = 1; pass <= nelem; ++pass) {
    // a: elements left without neighbours.
    for (INT_ round = 0; round < nelem; ++round) {
      bool any = false;
      for (INT_ e = 1; e <= nelem; ++e) {
        const INT_ *n = ieliel + 4 * e;
        if (flag[e] > 0 && n[0] == 0 && n[1] == 0 && n[2] == 0 && n[3] == 0) {
          drop(e);
          any = true;
        }
      }
      cut_off();
      if (!any)
        break;
    }
    // b: pieces cut loose in the hole, found by a flood that meets no
    // recovered boundary face.
    bool deleted = false;
    for (INT_ e = 1; e <= nelem; ++e) {
      const INT_ *n = ieliel + 4 * e;
      if (flag[e] <= 0)
        continue;
      const int open = (n[0] == 0) + (n[1] == 0) + (n[2] == 0) + (n[3] == 0);
      if (open == 0)
        continue;
      if (open == 4) {
        drop(e);
        deleted = true;
        continue;
      }
      if (bounded_in[e] == pass)
        continue;
      ++stamp;
      reached.assign(1, e);
      mark[e] = stamp;
      bool bounded = false;
      for (std::size_t i = 0; i < reached.size() && !bounded; ++i) {
        const INT_ *m = ieliel + 4 * reached[i];
        for (int k = 0; k < 4; ++k) {
          if (m[k] < 0) {
            bounded = true;
            break;
          }
          if (m[k] > 0 && flag[m[k]] > 0 && mark[m[k]] != stamp) {
            mark[m[k]] = stamp;
            reached.push_back(m[k]);
          }
        }
      }
      if (bounded)
        for (INT_ r : reached)
          bounded_in[r] = pass;
      else if (reached.size() > 1) {
        for (INT_ r : reached)
          drop(r);
        deleted = true;
      }
    }
    // c: elements within pass + 1 layers of an unrecovered face whose edges
    // pierce it. The layers of a face only grow from pass to pass, and
    // whether an element's edges pierce the face does not change: a pass
    // tests only the ring it adds, the elements first met at its depth.
    for (std::size_t u = 0; u < open_faces.size(); ++u) {
      const INT_ f = open_faces[u];
      Rings &r = rings[u];
      const bool keep = r.kept || (pass == 1 && kept_total < kKeptLimit);
      const std::size_t size_before = r.elems.size() + r.nodes.size();
      ++stamp;
      layer.clear();
      INT_ depth = 0;
      const auto seen = [&](INT_ n) {
        node_seen[static_cast<std::size_t>(n)] = stamp;
        if (keep)
          r.nodes.push_back(n);
      };
      if (r.kept) {
        for (const INT_ e : r.elems)
          mark[e] = stamp;
        for (const INT_ n : r.nodes)
          node_seen[static_cast<std::size_t>(n)] = stamp;
        nodes.swap(r.frontier);
        depth = pass;
      } else {
        nodes.assign(inibf + 3 * f, inibf + 3 * f + 3);
        for (const INT_ n : nodes)
          seen(n);
      }
      const INT_ first_new = pass == 1 ? 0 : pass;
      for (; depth <= pass && !nodes.empty(); ++depth) {
        next_nodes.clear();
        for (const INT_ n : nodes)
          for (INT_ l = ielin_index[n]; l < ielin_index[n + 1]; ++l) {
            const INT_ e = ielin[l];
            if (mark[e] == stamp)
              continue;
            mark[e] = stamp;
            if (depth >= first_new)
              layer.push_back(e);
            if (keep)
              r.elems.push_back(e);
            for (int k = 0; k < 4; ++k) {
              const INT_ v = iniel[4 * e + k];
              if (node_seen[static_cast<std::size_t>(v)] != stamp) {
                seen(v);
                next_nodes.push_back(v);
              }
            }
          }
        nodes.swap(next_nodes);
      }
      // A face's layers are kept for its next pass while all the faces'
      // together stay moderate; past that, a face is walked from its own
      // nodes again each pass.
      if (keep) {
        kept_total += r.elems.size() + r.nodes.size() - size_before + nodes.size();
        r.kept = kept_total <= kKeptLimit;
        if (r.kept)
          r.frontier.assign(nodes.begin(), nodes.end());
        else
          r = Rings{};
      }
      const DxTriangle tri = dx_triangle(P(inibf[3 * f]), P(inibf[3 * f + 1]), P(inibf[3 * f + 2]));
      for (INT_ e : layer)
        if (flag[e] > 0 && !dx_box_misses(tri, iniel + 4 * e, x, tol1) && element_edges_pierce(f, e)) {
          drop(e);
          deleted = true;
        }
    }
    cut_off();
    if (!deleted)
      break;
  }
  for (INT_ e = 1; e <= nelem; ++e)
    flag[e] = flag[e] > 0 ? 1 : 0;
}

void molv3_dxel_renumber(INT_ Message_Code, INT_ mmsg, INT_ nextra, INT_ nbface, INT_ *nelem, INT_ *nnode,
                         INT_ nnodeb, INT_ node_limit, INT_ nemb, INT_ *ibfel, INT_ *ieliel, INT_ *extra_list,
                         INT_ *iniel, INT_ *emb_list, INT_ *flag, INT_ *map, double *x)
{
  // Elements: flag becomes the new number (0 for a deleted element).
  INT_ ne = 0;
  for (INT_ e = 1; e <= *nelem; ++e)
    flag[e] = flag[e] != 0 ? ++ne : 0;
  for (INT_ e = 1; e <= *nelem; ++e) {
    const INT_ to = flag[e];
    if (to == 0)
      continue;
    for (int k = 0; k < 4; ++k) {
      const INT_ n = ieliel[4 * e + k];
      ieliel[4 * to + k] = n > 0 ? flag[n] : n;
      iniel[4 * to + k] = iniel[4 * e + k];
    }
  }
  for (INT_ f = 1; f <= nbface; ++f)
    if (ibfel[f] > 0)
      ibfel[f] = ibfel[f] <= *nelem ? flag[ibfel[f]] : 0;
  *nelem = ne;

  if (node_limit > 0) {
    const INT_ nn = *nnode;
    std::fill(map, map + nn + 1, 0);
    for (INT_ i = 1; i <= std::min(nnodeb, nn); ++i)
      map[i] = 1;
    for (INT_ e = 1; e <= ne; ++e)
      for (int k = 0; k < 4; ++k) {
        const INT_ i = iniel[4 * e + k];
        if (i <= node_limit)
          map[i] = 1;
      }
    INT_ kept = 0;
    for (INT_ i = 1; i <= nn; ++i) {
      if (map[i] == 0 || i > node_limit) {
        map[i] = -1;
        continue;
      }
      map[i] = ++kept;
      for (int d = 0; d < 3; ++d)
        x[3 * kept + d] = x[3 * i + d];
    }
    const auto mapped = [&](INT_ i) { return i >= 1 && i <= nn ? map[i] : -1; };
    for (INT_ j = 1; j <= nextra; ++j)
      if (extra_list && extra_list[j] > 0)
        extra_list[j] = mapped(extra_list[j]);
    for (INT_ j = 1; j <= nemb; ++j)
      if (emb_list && emb_list[j] > 0)
        emb_list[j] = mapped(emb_list[j]);
    for (INT_ e = 1; e <= ne; ++e)
      for (int k = 0; k < 4; ++k)
        iniel[4 * e + k] = map[iniel[4 * e + k]];
    *nnode = kept;
  }

  if (mmsg == 2)
    ug_message(ug_sprintf("Element Removal    : Nodes, Elements   =%10i%10i", static_cast<int>(*nnode),
                          static_cast<int>(*nelem)));
  else if (mmsg == 1)
    molv3_message(Message_Code, *nelem, *nnode);
}

int molv3_dxel(double tol1, double tol2, INT_ Message_Code, INT_ mmsg, INT_ nextra, INT_ nbface, INT_ nunrec,
               INT_ *nelem, INT_ *nnode, INT_ nnodeb, INT_ nemb, INT_ *ibfel, INT_ *ieliel, INT_ *ierribf,
               const INT_ *inibf, INT_ *extra_list, INT_ *iniel, INT_ *emb_list, double *x)
{
  if (mmsg == 1)
    molv3_message(Message_Code, *nelem, *nnode);
  for (INT_ f = 1; f <= nbface; ++f)
    if (ierribf)
      ierribf[f] = ibfel[f] > 0 ? 0 : -1;
  INT_ err = 0;
  ug_unique_ptr<INT_> flag(ug_alloc_array<INT_>(&err, ug_entries(*nelem + 1)));
  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&err, ug_entries(*nnode + 1)));
  if (err != 0)
    return ug_error(100113, "unable to allocate required memory");
  const INT_ last_node = nnodeb + nextra + nemb;
  molv3_dxel_flag_outside(nbface, *nelem, last_node, nnodeb, ibfel, ieliel, iniel, flag.get());
  molv3_dxel_renumber(Message_Code, mmsg, nextra, nbface, nelem, nnode, nnodeb, last_node, nemb, ibfel,
                      ieliel, extra_list, iniel, emb_list, flag.get(), map.get(), x);
  if (nunrec > 0) {
    // A hole around each unrecovered face for sub-grid recovery.
    INT_ max_length = 0, length = 0, *list = nullptr;
    ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&err, ug_entries(*nnode + 2)));
    if (err != 0)
      return ug_error(100113, "unable to allocate required memory");
    const int rc = ru3_ielin(1, *nelem, &max_length, *nnode, &length, iniel, nullptr, &list, index.get());
    ug_unique_ptr<INT_> owned(list);
    if (rc)
      return rc;
    molv3_dxel_flag_unrecovered(nbface, *nelem, ibfel, ieliel, inibf, iniel, list, index.get(), tol1, tol2,
                                flag.get(), x);
    molv3_dxel_renumber(Message_Code, mmsg, nextra, nbface, nelem, nnode, nnodeb, 0, nemb, ibfel, ieliel,
                        extra_list, iniel, emb_list, flag.get(), map.get(), x);
  }
  std::fill(flag.get(), flag.get() + *nelem + 1, 0);
  molv3_dxel_flag_inside(nbface, *nelem, ibfel, ieliel, flag.get());
  molv3_dxel_renumber(Message_Code, mmsg, nextra, nbface, nelem, nnode, nnodeb, nnodeb + nextra + nemb, nemb,
                      ibfel, ieliel, extra_list, iniel, emb_list, flag.get(), map.get(), x);
  return 0;
}

void molv3_set_ext_dom(INT_ Message_Code, INT_ mmsg, INT_ link_mode, INT_ nextra, INT_ nbface, INT_ nelem,
                       INT_ *ndomain, INT_ nnode, INT_ nnodeb, INT_ nemb, INT_ *ieliel, INT_ *inibf,
                       INT_ *iniel, INT_ *face_elem, INT_ *face_work, INT_ *node_work, INT_ *flag, INT_ *map)
{
  if (mmsg > 0)
    molv3_message(Message_Code, nelem, nnode);
  ru3_ielibf0(1, nbface, nelem, nnode, inibf, iniel, face_work, node_work, face_elem);
  // Domain elements: kept by the outside flags and reached from the
  // recovered faces. They get 0 and move to the front.
  molv3_dxel_flag_outside(nbface, nelem, nnodeb + nextra + nemb, nnodeb, face_elem, ieliel, iniel, flag);
  std::fill(map, map + nelem + 1, 0);
  molv3_dxel_flag_inside(nbface, nelem, face_elem, ieliel, map);
  for (INT_ e = 1; e <= nelem; ++e)
    flag[e] = flag[e] == 1 && map[e] == 1 ? 0 : 1;
  INT_ first = 0;
  ru3_reorder0(&first, 1, nelem, ieliel, iniel, map, flag, 0.0);
  *ndomain = first - 1;

  // Across each boundary face: the domain side, then the exterior side.
  const auto local_face = [&](INT_ e, INT_ f) {
    const INT_ *c = iniel + 4 * e, *t = inibf + 3 * f;
    for (int k = 0; k < 4; ++k)
      if (c[k] != t[0] && c[k] != t[1] && c[k] != t[2])
        return k;
    return -1;
  };
  ru3_ielibf0(1, nbface, nelem, nnode, inibf, iniel, face_work, node_work, face_elem);
  ru3_ielibf0(0, nbface, nelem, nnode, inibf, iniel, face_work, node_work, flag);
  for (INT_ f = 1; f <= nbface; ++f) {
    const INT_ in = face_elem[f], out = flag[f];
    const int kin = in > 0 ? local_face(in, f) : -1, kout = out > 0 ? local_face(out, f) : -1;
    if (link_mode == 1) {
      if (kin >= 0)
        ieliel[4 * in + kin] = -f;
      if (kout >= 0)
        ieliel[4 * out + kout] = 0;
    } else {
      if (kin >= 0)
        ieliel[4 * in + kin] = kout >= 0 ? out : 0;
      if (kout >= 0)
        ieliel[4 * out + kout] = kin >= 0 ? in : 0;
    }
  }
}
