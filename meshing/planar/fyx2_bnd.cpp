// Boundary side of the interior quad core: orientation and loops of the
// domain boundary, the core boundary edges of every level with their loops,
// IDs and labels, and the boundary of the gap with its groups.
//
// Labels. Every core boundary edge learns which domain loop it faces across
// the gap: the cells of a level that the band of a domain edge covers take
// that edge's loop number, band cells without one take it from a labelled
// neighbour (layer by layer, like a breadth-first search), and a core
// boundary side takes the label of the cell across it.
//
// Gap groups. A core loop and the domain loops its edges face belong to one
// group; groups are the connected components of this facing relation
// (union-find), numbered in order of first appearance over the core loops
// in order and, for each, the faced domain loops in ascending order. Every
// group is meshed on its own by the planar mesher, so a loop that no group
// takes would be left out of every gap mesh: then the domain has no usable
// core.
#include "fyx2_internal.h"
#include "qtb.h"
#include "ug2.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace
{

bool not_core(const FYX2_IC_Struct &l, INT_ i, INT_ j)
{
  return i < 1 || i > l.ni || j < 1 || j > l.nj || l.iflag[(j - 1) * l.ni + i] <= 0;
}

// Visits the core boundary sides of a level in the edge order: f(i, j, ai,
// aj, p, q) with the cell across the side and the side's grid nodes p -> q.
template <class F> void for_each_core_side(const FYX2_IC_Struct &l, F &&f)
{
  const INT_ ni = l.ni;
  auto node = [&](INT_ i, INT_ j) { return (j - 1) * (ni + 1) + i; };
  for (INT_ j = 1; j <= l.nj; ++j)
    for (INT_ i = 1; i <= ni; ++i) {
      if (not_core(l, i, j))
        continue;
      if (not_core(l, i - 1, j))
        f(i - 1, j, node(i, j), node(i, j + 1));
      if (not_core(l, i + 1, j))
        f(i + 1, j, node(i + 1, j + 1), node(i + 1, j));
      if (not_core(l, i, j - 1))
        f(i, j - 1, node(i + 1, j), node(i, j));
      if (not_core(l, i, j + 1))
        f(i, j + 1, node(i, j + 1), node(i + 1, j + 1));
    }
}

INT_ find(std::vector<INT_> &parent, INT_ a)
{
  while (parent[a] != a)
    a = parent[a] = parent[parent[a]];
  return a;
}

template <class T> T *dup(INT_ *error, const T *source, std::size_t n)
{
  T *p = ug_alloc_array<T>(error, n);
  if (p)
    std::copy(source, source + n, p);
  return p;
}

} // namespace

int fyx2_reorder_bnd(FYX2_BMesh_Struct *bmesh, FYX2_Srch_Struct *srch)
{
  const INT_ nn = srch->Number_of_Nodes;
  INT_ error = 0;
  ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nn) + 2)));
  if (error != 0)
    return ug_error(102408, "unable to allocate required memory");
  INT_ capacity = 0, length = 0;
  INT_ *list = nullptr;
  const int status = ug2_ielin(1, srch->Number_of_Trias, &capacity, nn, &length, srch->Tria_Connectivity,
                               nullptr, &list, index.get());
  ug_unique_ptr<INT_> list_owner(list);
  if (status != 0)
    return status;
  const INT_ *tria = srch->Tria_Connectivity;
  INT_ *edge = bmesh->Bnd_Edge_Connectivity;
  for (INT_ e = 1; e <= bmesh->Number_of_Init_Bnd_Edges; ++e) {
    const INT_ a = edge[2 * e], b = edge[2 * e + 1];
    if (a < 1 || a > nn)
      continue;
    for (INT_ p = index.get()[a]; p < index.get()[a + 1]; ++p) {
      const INT_ t = list[p];
      const INT_ *c = tria + 3 * t;
      int ka = -1, kb = -1;
      for (int k = 0; k < 3; ++k) {
        ka = c[k] == a ? k : ka;
        kb = c[k] == b ? k : kb;
      }
      if (ka < 0 || kb < 0)
        continue;
      if ((kb + 1) % 3 == ka)
        std::swap(edge[2 * e], edge[2 * e + 1]);
      break;
    }
  }
  return 0;
}

int fyx2_set_bnd_obj_map(INT_ mmsg, INT_ Number_of_Bnd_Edges, INT_ *Number_of_Bnd_Objects,
                         INT_ Number_of_Nodes, INT_ *Bnd_Edge_Object, INT_ *Bnd_Edge_Connectivity,
                         const double *Coordinates)
{
  *Number_of_Bnd_Objects = 0;
  if (Number_of_Bnd_Edges < 1)
    return 0;
  INT_ error = 0;
  const auto ne = static_cast<std::int64_t>(Number_of_Bnd_Edges) + 1;
  ug_unique_ptr<INT_> index(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(Number_of_Nodes) + 2)));
  ug_unique_ptr<INT_> neighbors(ug_alloc_array<INT_>(&error, ug_entries(ne, 2)));
  ug_unique_ptr<INT_> work(ug_alloc_array<INT_>(&error, ug_entries(ne)));
  if (error != 0)
    return ug_error(102405, "unable to allocate required memory");
  INT_ capacity = 0, length = 0;
  INT_ *list = nullptr;
  int status = ug2_ibein(Number_of_Bnd_Edges, &capacity, Number_of_Nodes, &length, Bnd_Edge_Connectivity,
                         &list, index.get());
  ug_unique_ptr<INT_> list_owner(list);
  if (status == 0)
    status = ug2_ibeibe(0, mmsg, 1, 0, Number_of_Bnd_Edges, 2, list, Bnd_Edge_Connectivity, index.get(),
                        work.get(), neighbors.get(), work.get(), Coordinates);
  if (status == 0)
    ug2_iboibe(mmsg, Number_of_Bnd_Edges, Number_of_Bnd_Objects, neighbors.get(), Bnd_Edge_Object);
  return status;
}

int fyx2_set_ref_bnd_data(INT_ mmsg, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic)
{
  INT_ m = bmesh->Number_of_Init_Bnd_Edges > 0
               ? ug_max_int(1, bmesh->Number_of_Init_Bnd_Edges, bmesh->Bnd_Edge_ID_Flag)
               : 0;
  int status = 0;
  fyx2_walk_levels(ic, [&](INT_ k) {
    FYX2_IC_Struct &l = ic[k];
    if (l.ni < 1 || l.nj < 1)
      return true;
    INT_ e = 0;
    for_each_core_side(l, [&](INT_, INT_, INT_ p, INT_ q) {
      ++e;
      l.Bnd_Edge_Connectivity[2 * e] = l.inode[p];
      l.Bnd_Edge_Connectivity[2 * e + 1] = l.inode[q];
      l.Bnd_Edge_Grid_BC_Flag[e] = 1;
    });
    status = fyx2_set_bnd_obj_map(mmsg, l.Number_of_Bnd_Edges, &l.Number_of_Bnd_Objects, l.Number_of_Nodes,
                                  l.Bnd_Edge_Object, l.Bnd_Edge_Connectivity, l.Coordinates);
    if (status != 0)
      return false;
    for (INT_ i = 1; i <= l.Number_of_Bnd_Edges; ++i)
      l.Bnd_Edge_ID_Flag[i] = m + l.Bnd_Edge_Object[i];
    m += l.Number_of_Bnd_Objects;
    return true;
  });
  return status;
}

void fyx2_set_ref_bnd_obj_map(FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic)
{
  fyx2_walk_levels(ic, [&](INT_ k) {
    FYX2_IC_Struct &l = ic[k];
    if (l.ni < 1 || l.nj < 1)
      return true;
    const INT_ ni = l.ni, nj = l.nj;
    INT_ *label = l.inode;
    const INT_ *f = l.iflag;
    std::fill(label, label + ni * nj + 1, 0);
    std::fill(l.Bnd_Edge_Grid_BC_Flag, l.Bnd_Edge_Grid_BC_Flag + l.Number_of_Bnd_Edges + 1, 0);

    const double h = l.length_scale;
    for (INT_ e = 1; e <= bmesh->Number_of_Init_Bnd_Edges; ++e) {
      double xy[6][2];
      fyx2_six_points(bmesh, e, bmesh->cdfn, xy);
      INT_ lo_i = ni + 2, lo_j = nj + 2, hi_i = -1, hi_j = -1;
      for (const auto &p : xy) {
        const INT_ i = fyx2_cell_index(p[0], l.xmin, h, ni), j = fyx2_cell_index(p[1], l.ymin, h, nj);
        lo_i = std::min(lo_i, i), lo_j = std::min(lo_j, j);
        hi_i = std::max(hi_i, i), hi_j = std::max(hi_j, j);
      }
      lo_i = std::min(lo_i, ni), lo_j = std::min(lo_j, nj);
      hi_i = std::max<INT_>(hi_i, 1), hi_j = std::max<INT_>(hi_j, 1);
      if (lo_i < 1 || lo_j < 1 || hi_i > ni || hi_j > nj)
        continue;
      for (INT_ j = lo_j; j <= hi_j; ++j)
        for (INT_ i = lo_i; i <= hi_i; ++i)
          label[(j - 1) * ni + i] = bmesh->Bnd_Edge_Object[e];
    }

    // Spread through the band, one layer per pass; within a layer the
    // cells give their labels in cell order, and cells of the outer rows
    // and columns receive but never give.
    if (ni >= 3 && nj >= 3) {
      auto interior = [&](INT_ c) {
        const INT_ i = (c - 1) % ni + 1, j = (c - 1) / ni + 1;
        return i >= 2 && i <= ni - 1 && j >= 2 && j <= nj - 1;
      };
      std::vector<INT_> layer, next;
      for (INT_ c = 1; c <= ni * nj; ++c)
        if (interior(c) && f[c] == -1 && label[c] > 0)
          layer.push_back(c);
      while (!layer.empty()) {
        next.clear();
        for (const INT_ c : layer) {
          const INT_ i = (c - 1) % ni + 1, j = (c - 1) / ni + 1;
          const INT_ nb[4] = {c - 1, c + 1, c - ni, c + ni};
          const bool ok[4] = {i > 1, i<ni, j> 1, j < nj};
          for (int d = 0; d < 4; ++d)
            if (ok[d] && f[nb[d]] == -1 && label[nb[d]] == 0) {
              label[nb[d]] = -label[c];
              next.push_back(nb[d]);
            }
        }
        layer.clear();
        for (const INT_ c : next)
          if (interior(c)) {
            label[c] = -label[c];
            layer.push_back(c);
          }
        std::sort(layer.begin(), layer.end());
      }
    }

    INT_ e = 0;
    for_each_core_side(l, [&](INT_ ai, INT_ aj, INT_, INT_) {
      ++e;
      if (ai >= 1 && ai <= ni && aj >= 1 && aj <= nj)
        l.Bnd_Edge_Grid_BC_Flag[e] = label[(aj - 1) * ni + ai];
    });
    return true;
  });
}

int fyx2_set_groups(INT_ nd, INT_ nc, const INT_ *core_object, const INT_ *core_label, INT_ ncore_edges,
                    INT_ *domain_group, INT_ *core_group)
{
  // Facing pairs (core loop, domain loop), each once, in core loop order
  // and ascending domain loop.
  std::vector<std::pair<INT_, INT_>> pairs;
  for (INT_ i = 1; i <= ncore_edges; ++i) {
    const INT_ j = core_object[i], k = core_label[i];
    if (j >= 1 && j <= nc && k >= 1 && k <= nd)
      pairs.emplace_back(j, k);
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  // Union-find over domain loops 0..nd-1 and core loops nd..nd+nc-1.
  std::vector<INT_> parent(static_cast<std::size_t>(nd + nc));
  std::iota(parent.begin(), parent.end(), INT_{0});
  for (const auto &[j, k] : pairs)
    parent[find(parent, k - 1)] = find(parent, nd + j - 1);
  std::vector<INT_> number(static_cast<std::size_t>(nd + nc), 0);
  INT_ g = 0;
  for (const auto &[j, k] : pairs) {
    INT_ &n = number[find(parent, nd + j - 1)];
    if (n == 0)
      n = ++g;
  }
  bool complete = true;
  for (INT_ k = 0; k < nd; ++k) {
    domain_group[k] = number[find(parent, k)];
    complete = complete && domain_group[k] > 0;
  }
  for (INT_ j = 0; j < nc; ++j) {
    core_group[j] = number[find(parent, nd + j)];
    complete = complete && core_group[j] > 0;
  }
  return complete ? g : FYX2_NO_CORE;
}

int fyx2_set_bnd_data(INT_ mmsg, INT_ nnpbchk, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic, double bdfmchk,
                      double gtol_ic)
{
  if (mmsg > 0)
    fyx2_message(5, 0, 0, 0);
  FYX2_IC_Struct &e0 = ic[0];
  const INT_ nd = bmesh->Number_of_Bnd_Objects, nc = e0.Number_of_Bnd_Objects;
  const INT_ ne0 = bmesh->Number_of_Init_Bnd_Edges, nec = e0.Number_of_Bnd_Edges;

  // Groups first: they need only the labels, and a domain without usable
  // core must keep its boundary untouched.
  std::vector<INT_> domain_group, core_group;
  try {
    domain_group.resize(static_cast<std::size_t>(nd));
    core_group.resize(static_cast<std::size_t>(nc));
  } catch (const std::bad_alloc &) {
    return ug_error(102404, "unable to allocate required memory");
  }
  const int groups = fyx2_set_groups(nd, nc, e0.Bnd_Edge_Object, e0.Bnd_Edge_Grid_BC_Flag, nec,
                                     domain_group.data(), core_group.data());
  if (groups == FYX2_NO_CORE || groups == 0)
    return FYX2_NO_CORE;

  // The core boundary appended to a copy of the domain boundary.
  INT_ error = 0;
  const INT_ nb = bmesh->Number_of_Bnd_Nodes;
  const std::size_t n1 = static_cast<std::size_t>(ne0) + 1;
  INT_ *bc = dup(&error, bmesh->Bnd_Edge_Grid_BC_Flag, n1);
  INT_ *id = dup(&error, bmesh->Bnd_Edge_ID_Flag, n1);
  INT_ *edge = dup(&error, bmesh->Bnd_Edge_Connectivity, 2 * n1);
  double *xy = dup(&error, bmesh->Coordinates, 2 * (static_cast<std::size_t>(nb) + 1));
  auto free_copies = [&]() {
    for (INT_ *p : {bc, id, edge})
      ug_free(p);
    ug_free(xy);
  };
  if (error != 0) {
    free_copies();
    return ug_error(102404, "unable to allocate required memory");
  }
  INT_ ne = ne0, nn = nb, nq = 0, nt = 0, nq2 = 0, nt2 = 0;
  INT_ *quad = nullptr, *tria = nullptr, *quad2 = nullptr, *tria2 = nullptr;
  INT_ ne2 = nec, nn2 = e0.Number_of_Bnd_Nodes;
  int status = static_cast<int>(qtb_glue(0, 0, 0, nnpbchk, &ne, &nn, bdfmchk, gtol_ic, &nq, &nt, &ne2, &nn2,
                                         &nq2, &nt2, &bc, &id, &edge, &quad, &tria, &e0.Bnd_Edge_Grid_BC_Flag,
                                         &e0.Bnd_Edge_ID_Flag, &e0.Bnd_Edge_Connectivity, &quad2, &tria2, &xy,
                                         &e0.Coordinates));
  if (status != 0) {
    free_copies();
    return status;
  }
  // A join that dropped edges (a core edge on a domain edge) leaves no
  // gap between them to mesh.
  if (ne != ne0 + nec) {
    free_copies();
    return FYX2_NO_CORE;
  }
  INT_ *group = ug_alloc_array<INT_>(&error, static_cast<std::size_t>(ne) + 1);
  INT_ *flag = nullptr;
  if (error == 0) {
    flag = ug_realloc_array<INT_>(&error, bmesh->Bnd_Edge_Error_Flag, static_cast<std::size_t>(ne) + 1);
    if (error == 0)
      bmesh->Bnd_Edge_Error_Flag = flag;
  }
  if (error != 0) {
    ug_free(group);
    free_copies();
    return ug_error(102404, "unable to allocate required memory");
  }

  // Commit: the gap boundary replaces the domain boundary.
  ug_free(bmesh->Bnd_Edge_Grid_BC_Flag);
  ug_free(bmesh->Bnd_Edge_ID_Flag);
  ug_free(bmesh->Bnd_Edge_Connectivity);
  ug_free(bmesh->Coordinates);
  bmesh->Bnd_Edge_Grid_BC_Flag = bc;
  bmesh->Bnd_Edge_ID_Flag = id;
  bmesh->Bnd_Edge_Connectivity = edge;
  bmesh->Coordinates = xy;
  bmesh->Bnd_Edge_Group = group;
  bmesh->Number_of_Bnd_Edges = ne;
  bmesh->Number_of_Bnd_Nodes = nn;
  bmesh->Number_of_Groups = groups;
  group[0] = 0;
  for (INT_ e = 1; e <= ne0; ++e)
    group[e] = domain_group[static_cast<std::size_t>(bmesh->Bnd_Edge_Object[e] - 1)];
  for (INT_ i = 1; i <= nec; ++i) {
    group[ne0 + i] = core_group[static_cast<std::size_t>(e0.Bnd_Edge_Object[i] - 1)];
    bc[ne0 + i] = 1;
    e0.Bnd_Edge_Grid_BC_Flag[i] = 1;
  }
  std::fill(flag, flag + ne + 1, 0);

  if (mmsg > 0) {
    for (INT_ g = 1; g <= groups; ++g) {
      for (INT_ k = 1; k <= nd; ++k)
        if (domain_group[static_cast<std::size_t>(k - 1)] == g)
          fyx2_message(5, g, k, 0);
      for (INT_ j = 1; j <= nc; ++j)
        if (core_group[static_cast<std::size_t>(j - 1)] == g)
          fyx2_message(5, g, -j, 0);
    }
    fyx2_message(900, 0, 0, 0);
  }
  return 0;
}
