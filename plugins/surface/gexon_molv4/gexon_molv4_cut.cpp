// Face grids and edge chains cut out of the merged surface grid of
// definition 0, for the kernel's tessellation and the volume side.

#include "dgeom.h"
#include "dgeom_eval.h"
#include "egen.h"
#include "gexon_molv4_internal.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "ru3.h"
#include "ru3_file.h"
#include "surfgen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <numeric>
#include <vector>

// One face's grid cut out of the merged surface grid: the face's triangles
// (unpaired first, then each quad as two consecutive triangles), the
// boundary edges on their sides, nodes renumbered with the boundary nodes
// first, and face parameters for every node.
//
// Seams. A face whose loops use a CAD edge in both directions (the seam of a
// cylinder, a cone or a sphere) meets itself there: in the merged grid the
// two sides share their nodes, while in the face's parameters they lie a
// period apart. Around such a node the face's triangles fall into fans
// separated by boundary edges; fans whose parameters (as the boundary edges
// in them see the node) agree share one node, every other group gets its own
// copy. Copies are numbered right after the original boundary nodes, node by
// node in increasing node order and consecutive per node; the first group
// found around a node keeps it, except that on a seam the side of the edge's
// forward use takes the copy when another side is free.
//
// Parameters of boundary nodes come from the edge parameters along each CAD
// edge's chain (gexon_molv4_get_bedge_coord) evaluated on the face for the
// side the boundary edge lies on; seam uses override plain edges, forward
// seam uses backward ones. Interior nodes are projected onto the face from
// the face's own grid as a start.
namespace
{
struct EdgeChain {
  INT_ n = 0;
  ug_unique_ptr<INT_> pos;
  ug_unique_ptr<double> t, x;
};

// Working state of one face.
struct FaceGrid {
  std::vector<INT_> tri_merged;               // merged triangle of each local triangle (from 0)
  std::vector<INT_> pair;                     // pair number of each local triangle
  std::vector<INT_> be_id;                    // signed CAD edge of each local edge (from 0)
  std::vector<INT_> be_mnodes;                // its two merged nodes, as its triangle runs
  std::vector<INT_> be_tri;                   // local triangle holding each local edge
  std::vector<INT_> node_merged{0};           // merged node of each local node (from 1)
  std::vector<INT_> be_nodes, tri_nodes;      // local connectivity, 2 and 3 per item from 0
  std::vector<std::array<double, 2>> end_uv;  // parameters at both ends of each local edge
  std::vector<int> end_rank;                  // 1 plain edge, 2 backward seam use, 3 forward seam use
  std::vector<std::array<double, 2>> node_uv; // parameters of each local node
  INT_ nbnode = 0;                            // original boundary nodes
};

bool is_seam(const gexon_data_struct *rec, INT_ iface, INT_ edge)
{
  if (edge < 1 || edge > rec->nedge || rec->edge_flag[edge] != 1 || rec->edge_type[edge] == GX_DEGENERATE)
    return false;
  bool plus = false, minus = false;
  for (INT_ k = rec->face_edge_index[iface]; k < rec->face_edge_index[iface + 1]; ++k) {
    plus = plus || rec->face_edge[k] == edge;
    minus = minus || rec->face_edge[k] == -edge;
  }
  return plus && minus;
}

// Steps 1 and 2: the face's triangles in output order and its boundary
// edges. A boundary edge of the face is a side of one of its triangles that
// lies on one of the face's CAD edges. The merged grid is oriented as a
// whole and holds a copy of each edge per use, so the copy on a side is
// found by its nodes, not by its direction: a plain edge takes the face's
// own sign, a seam side the copy running as the side does when there is one
// (else the other copy, each copy once).
void select_face(const gexon_data_struct *rec, INT_ iface, INT_ nbedge, INT_ ntri, const INT_ *idibe,
                 const INT_ *idibf, const INT_ *inibe, const INT_ *inibf, const INT_ *iqibf, FaceGrid &g)
{
  std::map<INT_, INT_> use; // |edge| -> its signed use by the face, 0 for a seam
  for (INT_ k = rec->face_edge_index[iface]; k < rec->face_edge_index[iface + 1]; ++k) {
    const INT_ l = rec->face_edge[k], e = l < 0 ? -l : l;
    auto [it, fresh] = use.emplace(e, l);
    if (!fresh && it->second != l)
      it->second = 0;
  }
  std::vector<INT_> tris;
  for (INT_ t = 1; t <= ntri; ++t)
    if (idibf[t] == iface)
      tris.push_back(t);
  // Pairs: triangles sharing a pair number, two by two in merged order.
  std::vector<std::pair<INT_, INT_>> keyed;
  if (iqibf)
    for (INT_ t : tris)
      if (iqibf[t] != 0)
        keyed.emplace_back(iqibf[t], t);
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::pair<INT_, INT_>> pairs;
  std::vector<char> paired(static_cast<std::size_t>(ntri) + 1, 0);
  for (std::size_t k = 0; k + 1 < keyed.size(); ++k)
    if (keyed[k].first == keyed[k + 1].first) {
      pairs.emplace_back(keyed[k].second, keyed[k + 1].second);
      paired[keyed[k].second] = paired[keyed[k + 1].second] = 1;
      ++k;
    }
  std::sort(pairs.begin(), pairs.end());
  for (INT_ t : tris)
    if (!paired[t]) {
      g.tri_merged.push_back(t);
      g.pair.push_back(0);
    }
  INT_ q = 0;
  for (const auto &p : pairs) {
    ++q;
    for (INT_ t : {p.first, p.second}) {
      g.tri_merged.push_back(t);
      g.pair.push_back(q);
    }
  }
  // Copies of the face's edges by their two nodes.
  std::map<std::pair<INT_, INT_>, std::vector<INT_>> copies;
  for (INT_ b = 1; b <= nbedge; ++b) {
    const INT_ e = idibe[b] < 0 ? -idibe[b] : idibe[b];
    if (use.count(e)) {
      const INT_ p = inibe[2 * b], r = inibe[2 * b + 1];
      copies[{std::min(p, r), std::max(p, r)}].push_back(b);
    }
  }
  struct Side {
    INT_ copy, tri, p, q;
  };
  std::vector<Side> sides;
  std::map<INT_, char> taken;
  for (std::size_t l = 0; l < g.tri_merged.size(); ++l)
    for (int k = 0; k < 3; ++k) {
      const INT_ *c = inibf + 3 * g.tri_merged[l];
      const INT_ p = c[(k + 1) % 3], r = c[(k + 2) % 3];
      auto it = copies.find({std::min(p, r), std::max(p, r)});
      if (it == copies.end())
        continue;
      INT_ chosen = 0;
      for (INT_ b : it->second)
        if (!chosen && !taken.count(b) && inibe[2 * b] == p && inibe[2 * b + 1] == r)
          chosen = b;
      for (INT_ b : it->second)
        if (!chosen && !taken.count(b))
          chosen = b;
      if (!chosen)
        chosen = it->second.front();
      taken[chosen] = 1;
      sides.push_back({chosen, static_cast<INT_>(l), p, r});
    }
  std::stable_sort(sides.begin(), sides.end(), [](const Side &a, const Side &b) { return a.copy < b.copy; });
  for (const Side &side : sides) {
    const INT_ l = idibe[side.copy], e = l < 0 ? -l : l;
    g.be_id.push_back(use[e] != 0 ? use[e] : l);
    g.be_mnodes.push_back(side.p);
    g.be_mnodes.push_back(side.q);
    g.be_tri.push_back(side.tri);
  }
}

// Step 3: boundary nodes first, then the others, each in merged order.
void number_nodes(INT_ nnode, const INT_ *inibf, FaceGrid &g)
{
  std::vector<INT_> local(static_cast<std::size_t>(nnode) + 1, 0);
  std::vector<char> mark(local.size(), 0);
  for (INT_ n : g.be_mnodes)
    mark[n] = 1;
  for (INT_ n = 1; n <= nnode; ++n)
    if (mark[n]) {
      local[n] = static_cast<INT_>(g.node_merged.size());
      g.node_merged.push_back(n);
    }
  g.nbnode = static_cast<INT_>(g.node_merged.size()) - 1;
  for (INT_ t : g.tri_merged)
    for (int k = 0; k < 3; ++k)
      mark[inibf[3 * t + k]] = mark[inibf[3 * t + k]] == 1 ? 1 : 2;
  for (INT_ n = 1; n <= nnode; ++n)
    if (mark[n] == 2) {
      local[n] = static_cast<INT_>(g.node_merged.size());
      g.node_merged.push_back(n);
    }
  for (INT_ n : g.be_mnodes)
    g.be_nodes.push_back(local[n]);
  for (INT_ t : g.tri_merged)
    for (int k = 0; k < 3; ++k)
      g.tri_nodes.push_back(local[inibf[3 * t + k]]);
}

// Parameters at both ends of every boundary edge, from the chains of the CAD
// edges of the face.
int edge_end_uv(const gexon_data_struct *rec, INT_ iface, INT_ nnode, INT_ nbedge, const INT_ *idibe,
                const INT_ *inibe, const double *x, FaceGrid &g)
{
  std::map<INT_, EdgeChain> chains;
  const std::size_t nbe = g.be_id.size();
  g.end_uv.assign(2 * nbe, {0.0, 0.0});
  g.end_rank.assign(2 * nbe, 0);
  for (std::size_t j = 0; j < nbe; ++j) {
    const INT_ l = g.be_id[j], e = l < 0 ? -l : l;
    if (e < 1 || e > rec->nedge || rec->edge_type[e] == GX_DEGENERATE)
      continue;
    auto it = chains.find(e);
    if (it == chains.end()) {
      EdgeChain c;
      INT_ *pos = nullptr;
      double *t = nullptr, *xc = nullptr;
      const int status = gexon_molv4_get_bedge_coord(e, nbedge, nnode, &c.n, idibe, inibe, &pos, x, &t, &xc);
      c.pos.reset(pos);
      c.t.reset(t);
      c.x.reset(xc);
      if (status)
        return status;
      it = chains.emplace(e, std::move(c)).first;
    }
    const EdgeChain &c = it->second;
    INT_ at[2] = {c.pos.get()[g.be_mnodes[2 * j]], c.pos.get()[g.be_mnodes[2 * j + 1]]};
    if (at[0] == 0 || at[1] == 0)
      return ug_error(3262, "unable to find correct edge in surface grid");
    // The closing segment of a closed edge ends at the repeated start.
    const double *x1 = c.x.get() + 3, *xn = c.x.get() + 3 * c.n;
    const bool closed = c.n >= 3 && x1[0] == xn[0] && x1[1] == xn[1] && x1[2] == xn[2];
    if (closed && at[0] == 1 && at[1] == c.n - 1)
      at[0] = c.n;
    else if (closed && at[1] == 1 && at[0] == c.n - 1)
      at[1] = c.n;
    const int rank = is_seam(rec, iface, e) ? (l > 0 ? 3 : 2) : 1;
    for (int k = 0; k < 2; ++k) {
      double uv[2];
      if (int status = dgeom_cad_eval_uv_at_t(iface, e, l > 0 ? 1 : -1, c.t.get()[at[k]], uv); status)
        return status;
      g.end_uv[2 * j + k] = {uv[0], uv[1]};
      g.end_rank[2 * j + k] = rank;
    }
  }
  return 0;
}

// Union-find over the local triangles around one node.
INT_ find_root(std::map<INT_, INT_> &parent, INT_ t)
{
  while (parent[t] != t)
    t = parent[t] = parent[parent[t]];
  return t;
}

// Parameters of every node before any split: boundary nodes as their
// best-ranked boundary-edge end sees them, the others projected onto the face
// from the face's own grid.
int node_parameters(INT_ iface, const double *x, FaceGrid &g)
{
  const std::size_t nloc = g.node_merged.size();
  g.node_uv.assign(nloc, {0.0, 0.0});
  std::vector<int> rank(nloc, 0);
  for (std::size_t j = 0; j < g.end_rank.size(); ++j) {
    const INT_ n = g.be_nodes[j];
    if (g.end_rank[j] > 0 && g.end_rank[j] >= rank[n]) {
      rank[n] = g.end_rank[j];
      g.node_uv[n] = g.end_uv[j];
    }
  }
  for (std::size_t n = 1; n < nloc; ++n)
    if (rank[n] == 0) {
      const double *p = x + 3 * g.node_merged[n];
      if (int status = dgeom_cad_eval_uv_at_xyz(iface, p[0], p[1], p[2], &g.node_uv[n][0], &g.node_uv[n][1]))
        return status;
    }
  return 0;
}

// Steps 5 and 7: around every boundary node that closes on itself, the fans
// of triangles between its boundary edges. Each fan takes, among the
// parameters the boundary edges give the node, the one nearest its other
// nodes (those that need no copy); fans that agree form a group, the first
// group found keeps the node, every other group gets a copy.
void split_seam_nodes(FaceGrid &g)
{
  const INT_ nloc = static_cast<INT_>(g.node_merged.size()) - 1;
  const std::size_t nbe = g.be_id.size(), ntri = g.tri_merged.size();
  std::vector<INT_> count(static_cast<std::size_t>(nloc) + 1, 0);
  for (INT_ n : g.be_nodes)
    ++count[n];
  auto needs_copy = [&](INT_ n) { return n <= g.nbnode && count[n] >= 4 && count[n] % 2 == 0; };
  std::vector<std::vector<INT_>> around(static_cast<std::size_t>(nloc) + 1);
  for (std::size_t t = 0; t < ntri; ++t)
    for (int k = 0; k < 3; ++k)
      if (const INT_ n = g.tri_nodes[3 * t + k]; needs_copy(n))
        around[n].push_back(static_cast<INT_>(t));
  std::map<std::pair<INT_, INT_>, char> bnd_side;
  for (std::size_t j = 0; j < nbe; ++j)
    bnd_side[{g.be_nodes[2 * j], g.be_nodes[2 * j + 1]}] = 1;
  std::vector<INT_> copies_of;                                         // original node of each copy, in order
  std::vector<std::array<double, 2>> copy_uv;                          // and its parameters
  std::vector<std::pair<std::size_t, INT_>> redirect_tri, redirect_be; // (item corner, -copy)
  for (INT_ v = 1; v <= g.nbnode; ++v) {
    if (around[v].empty())
      continue;
    std::map<INT_, INT_> parent;
    for (INT_ t : around[v])
      parent[t] = t;
    // Two triangles at v across a side (v, w) that is no boundary edge lie in one fan.
    for (INT_ t : around[v])
      for (INT_ s : around[v]) {
        if (s <= t)
          continue;
        for (int a = 0; a < 3; ++a) {
          const INT_ w = g.tri_nodes[3 * t + a];
          if (w == v)
            continue;
          bool shares = false;
          for (int b = 0; b < 3; ++b)
            shares = shares || g.tri_nodes[3 * s + b] == w;
          if (shares && !bnd_side.count({v, w}) && !bnd_side.count({w, v}))
            parent[find_root(parent, s)] = find_root(parent, t);
        }
      }
    // Candidate parameters of v: those its boundary-edge ends give.
    std::vector<std::array<double, 2>> cand;
    struct Fan {
      double su = 0.0, sv = 0.0;
      int anchors = 0, rank = 0;
      std::array<double, 2> end_uv{0.0, 0.0}, uv{0.0, 0.0};
      INT_ group = -1;
    };
    std::map<INT_, Fan> fans;
    std::vector<INT_> order;
    for (INT_ t : around[v]) {
      const INT_ r = find_root(parent, t);
      if (!fans.count(r))
        order.push_back(r);
      Fan &f = fans[r];
      for (int k = 0; k < 3; ++k)
        if (const INT_ w = g.tri_nodes[3 * t + k]; w != v && !needs_copy(w)) {
          f.su += g.node_uv[w][0];
          f.sv += g.node_uv[w][1];
          ++f.anchors;
        }
    }
    for (std::size_t j = 0; j < nbe; ++j)
      for (int k = 0; k < 2; ++k)
        if (g.be_nodes[2 * j + k] == v && g.end_rank[2 * j + k] > 0) {
          cand.push_back(g.end_uv[2 * j + k]);
          Fan &f = fans[find_root(parent, g.be_tri[j])];
          if (g.end_rank[2 * j + k] >= f.rank) {
            f.rank = g.end_rank[2 * j + k];
            f.end_uv = g.end_uv[2 * j + k];
          }
        }
    std::vector<std::array<double, 2>> group_uv;
    for (INT_ r : order) {
      Fan &f = fans[r];
      f.uv = f.rank > 0 ? f.end_uv : g.node_uv[v];
      if (f.anchors > 0 && !cand.empty()) {
        const double cu = f.su / f.anchors, cv = f.sv / f.anchors;
        double best = std::numeric_limits<double>::max();
        for (const auto &c : cand)
          if (const double d = (c[0] - cu) * (c[0] - cu) + (c[1] - cv) * (c[1] - cv); d < best) {
            best = d;
            f.uv = c;
          }
      }
      for (std::size_t q = 0; q < group_uv.size() && f.group < 0; ++q) {
        const double du = f.uv[0] - group_uv[q][0], dv = f.uv[1] - group_uv[q][1];
        if (du * du + dv * dv <= 1.0e-6)
          f.group = static_cast<INT_>(q);
      }
      if (f.group < 0) {
        f.group = static_cast<INT_>(group_uv.size());
        group_uv.push_back(f.uv);
      }
    }
    g.node_uv[v] = group_uv[0];
    if (group_uv.size() < 2)
      continue;
    // Node numbers of the groups: the first keeps v, the others new copies
    // (copy k as -k until renumbered).
    std::vector<INT_> number(group_uv.size(), v);
    for (std::size_t q = 1; q < group_uv.size(); ++q) {
      copies_of.push_back(v);
      copy_uv.push_back(group_uv[q]);
      number[q] = -static_cast<INT_>(copies_of.size());
    }
    for (INT_ t : around[v])
      for (int k = 0; k < 3; ++k)
        if (g.tri_nodes[3 * t + k] == v)
          if (const INT_ n = number[fans[find_root(parent, t)].group]; n != v)
            redirect_tri.emplace_back(3 * static_cast<std::size_t>(t) + k, n);
    for (std::size_t j = 0; j < nbe; ++j)
      for (int k = 0; k < 2; ++k)
        if (g.be_nodes[2 * j + k] == v)
          if (const INT_ n = number[fans[find_root(parent, g.be_tri[j])].group]; n != v)
            redirect_be.emplace_back(2 * j + k, n);
  }
  if (copies_of.empty())
    return;
  // Final numbers: original boundary nodes, then the copies, then the rest.
  const INT_ nc = static_cast<INT_>(copies_of.size());
  for (INT_ &n : g.be_nodes)
    if (n > g.nbnode)
      n += nc;
  for (INT_ &n : g.tri_nodes)
    if (n > g.nbnode)
      n += nc;
  for (const auto &[at, n] : redirect_tri)
    g.tri_nodes[at] = g.nbnode - n;
  for (const auto &[at, n] : redirect_be)
    g.be_nodes[at] = g.nbnode - n;
  std::vector<INT_> merged(g.node_merged.begin(), g.node_merged.begin() + g.nbnode + 1);
  std::vector<std::array<double, 2>> uv(g.node_uv.begin(), g.node_uv.begin() + g.nbnode + 1);
  for (INT_ c : copies_of)
    merged.push_back(g.node_merged[c]);
  uv.insert(uv.end(), copy_uv.begin(), copy_uv.end());
  merged.insert(merged.end(), g.node_merged.begin() + g.nbnode + 1, g.node_merged.end());
  uv.insert(uv.end(), g.node_uv.begin() + g.nbnode + 1, g.node_uv.end());
  g.node_merged.swap(merged);
  g.node_uv.swap(uv);
  g.nbnode += nc;
}
} // namespace

int gexon_molv4_get_surf_grid(INT_ face_sense, INT_ iface, INT_ node_map_flag, INT_ nnode, INT_ nbedge,
                              INT_ ntri, INT_ *nnode_f, INT_ *nbedge_f, INT_ *ntri_f, const INT_ *idibe,
                              const INT_ *idibf, const INT_ *inibe, const INT_ *inibf, const INT_ *iqibf,
                              INT_ **idibe_f, INT_ **idibf_f, INT_ **inibe_f, INT_ **inibf_f, INT_ **iqibf_f,
                              INT_ **node_map, const double *x, double **uv_f, double **x_f)
{
  // The side of a seam is the loop's own use of the edge: the kernel's loops
  // keep the face on their left whatever the face's orientation, so the
  // face's sense plays no part in it.
  (void)face_sense;
  *nnode_f = *nbedge_f = *ntri_f = 0;
  for (INT_ **p : {idibe_f, idibf_f, inibe_f, inibf_f, iqibf_f, node_map})
    if (p)
      *p = nullptr;
  *uv_f = *x_f = nullptr;
  const gexon_data_struct *rec = gexon_get_data();
  if (!gexon_face_ok(rec, iface) || !rec->face_edge_index)
    return ug_error(3262, "unable to find correct edge in surface grid");

  FaceGrid g;
  int stage = 103224;
  try {
    select_face(rec, iface, nbedge, ntri, idibe, idibf, inibe, inibf, iqibf, g);
    stage = 103225;
    number_nodes(nnode, inibf, g);
    stage = 103226;
    if (int status = edge_end_uv(rec, iface, nnode, nbedge, idibe, inibe, x, g); status)
      return status;
    bool seams = false;
    for (INT_ k = rec->face_edge_index[iface]; k < rec->face_edge_index[iface + 1]; ++k)
      seams = seams || is_seam(rec, iface, rec->face_edge[k] < 0 ? -rec->face_edge[k] : rec->face_edge[k]);
    if (int status = node_parameters(iface, x, g); status)
      return status;
    if (seams)
      split_seam_nodes(g);
  } catch (const std::bad_alloc &) {
    return gexon_alloc_error(stage);
  }

  const INT_ nn = static_cast<INT_>(g.node_merged.size()) - 1;
  const INT_ nb = static_cast<INT_>(g.be_id.size()), nt = static_cast<INT_>(g.tri_merged.size());
  INT_ error = 0;
  ug_unique_ptr<INT_> o_idibe(ug_alloc_array<INT_>(&error, ug_entries(nb + 1)));
  ug_unique_ptr<INT_> o_inibe(ug_alloc_array<INT_>(&error, ug_entries(nb + 1, 2)));
  ug_unique_ptr<INT_> o_idibf(ug_alloc_array<INT_>(&error, ug_entries(nt + 1)));
  ug_unique_ptr<INT_> o_inibf(ug_alloc_array<INT_>(&error, ug_entries(nt + 1, 3)));
  ug_unique_ptr<INT_> o_iqibf(iqibf ? ug_alloc_array<INT_>(&error, ug_entries(nt + 1)) : nullptr);
  ug_unique_ptr<INT_> o_map(node_map_flag ? ug_alloc_array<INT_>(&error, ug_entries(nn + 1)) : nullptr);
  ug_unique_ptr<double> o_uv(ug_alloc_array<double>(&error, ug_entries(nn + 1, 2)));
  ug_unique_ptr<double> o_x(ug_alloc_array<double>(&error, ug_entries(nn + 1, 3)));
  if (error)
    return gexon_alloc_error(103225);
  for (INT_ j = 0; j < nb; ++j) {
    o_idibe.get()[j + 1] = g.be_id[j];
    o_inibe.get()[2 * (j + 1)] = g.be_nodes[2 * j];
    o_inibe.get()[2 * (j + 1) + 1] = g.be_nodes[2 * j + 1];
  }
  for (INT_ t = 0; t < nt; ++t) {
    o_idibf.get()[t + 1] = iface;
    for (int k = 0; k < 3; ++k)
      o_inibf.get()[3 * (t + 1) + k] = g.tri_nodes[3 * t + k];
    if (iqibf)
      o_iqibf.get()[t + 1] = g.pair[t];
  }
  o_idibe.get()[0] = o_idibf.get()[0] = 0;
  if (iqibf)
    o_iqibf.get()[0] = 0;
  double *uv = o_uv.get();
  for (INT_ n = 0; n <= nn; ++n) {
    uv[2 * n] = n ? g.node_uv[n][0] : 0.0;
    uv[2 * n + 1] = n ? g.node_uv[n][1] : 0.0;
    for (int k = 0; k < 3; ++k)
      o_x.get()[3 * n + k] = n ? x[3 * g.node_merged[n] + k] : 0.0;
    if (node_map_flag)
      o_map.get()[n] = g.node_merged[n];
  }

  *nnode_f = nn;
  *nbedge_f = nb;
  *ntri_f = nt;
  *idibe_f = o_idibe.release();
  *idibf_f = o_idibf.release();
  *inibe_f = o_inibe.release();
  *inibf_f = o_inibf.release();
  if (iqibf_f)
    *iqibf_f = o_iqibf.release();
  if (node_map)
    *node_map = o_map.release();
  *uv_f = o_uv.release();
  *x_f = o_x.release();
  return 0;
}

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
