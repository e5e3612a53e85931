// The zones of a volume run joined into one grid (see molv43.h).
//
// Zones are meshed one by one and appended, so a face two zones share is
// there twice, each copy with its own nodes. Its nodes are matched by
// position: every boundary node gets a spacing (the mean length of the
// boundary edges at it) and two nodes whose coordinates differ by at most
// a tolerance factor times the lower-numbered node's spacing in x, y and z
// are one. The first pass takes the geometry database's glue tolerance as
// the factor, the second a quarter. The lower-numbered node represents the
// group; the others go and every reference follows.
//
// Which copy of a shared face stays depends on the definition list (ID,
// matching ID): the definition that matches another of a different ID is
// the copy, the one whose matching ID is its own the original.
#include "molv43.h"

#include "dgeom.h"
#include "gexon_molv4.h"
#include "molv3.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace
{

// Node sets in a hash of cubic cells, for the neighbours of a point.
struct MergeCells {
  double size = 1.0;
  std::unordered_map<std::uint64_t, std::vector<INT_>> cells;
  static std::uint64_t key(std::int64_t i, std::int64_t j, std::int64_t k)
  {
    const auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v) & 0x1fffffu; };
    return (u(i) << 42) | (u(j) << 21) | u(k);
  }
  std::int64_t cell(double v) const { return static_cast<std::int64_t>(std::floor(v / size)); }
};

} // namespace

int molv43_merge_vol_mesh_nodes(INT_ argc, char **argv, INT_ programCode, double glueTol, INT_ *mode,
                                INT_ nbedge, INT_ *edgeNodes, INT_ ntria, INT_ nquad, INT_ ntet, INT_ npyr,
                                INT_ npri, INT_ nhex, INT_ *nnode, INT_ *quads, INT_ *trias, INT_ *tets,
                                INT_ *pyrs, INT_ *pris, INT_ *hexs, double *spacing, double *thickness,
                                double *coordinates)
{
  UG_Param_Struct *param = nullptr;
  int status = molv3_setup_param2(programCode, 0, argc, argv, &param);
  *mode = 3;
  if (status == 0)
    (void)ug_get_int_param("merge_vol_mesh", mode, param); // absent: the default
  ug_free_param(param);
  if (status != 0)
    return status;
  if (*mode == 0 || *nnode < 1)
    return 0;

  const INT_ n = *nnode, nt = ntria, nq = nquad;
  std::vector<INT_> rep, keep;
  std::vector<double> ds;
  std::vector<char> bnd;
  try {
    rep.resize(static_cast<size_t>(n) + 1);
    keep.assign(static_cast<size_t>(n) + 1, 0);
    bnd.assign(static_cast<size_t>(n) + 1, 0);
    ds.assign(static_cast<size_t>(n) + 1, 0.0);
  } catch (const std::bad_alloc &) {
    return ug_error(100362, "unable to allocate required memory");
  }
  // Boundary spacing: the mean length of the boundary edges at each node.
  std::vector<INT_> count;
  try {
    count.assign(static_cast<size_t>(n) + 1, 0);
  } catch (const std::bad_alloc &) {
    return ug_error(100363, "unable to allocate required memory");
  }
  auto edge = [&](INT_ a, INT_ b) {
    const double *xa = coordinates + 3 * a, *xb = coordinates + 3 * b;
    const double len = std::sqrt((xa[0] - xb[0]) * (xa[0] - xb[0]) + (xa[1] - xb[1]) * (xa[1] - xb[1]) +
                                 (xa[2] - xb[2]) * (xa[2] - xb[2]));
    for (INT_ v : {a, b}) {
      ds[v] += len;
      ++count[v];
      bnd[v] = 1;
    }
  };
  for (INT_ j = 1; j <= nt; ++j)
    for (int k = 0; k < 3; ++k)
      edge(trias[3 * j + k], trias[3 * j + (k + 1) % 3]);
  for (INT_ j = 1; j <= nq; ++j)
    for (int k = 0; k < 4; ++k)
      edge(quads[4 * j + k], quads[4 * j + (k + 1) % 4]);
  double largest = 0.0;
  for (INT_ v = 1; v <= n; ++v) {
    rep[v] = v;
    if (count[v] > 0)
      ds[v] /= static_cast<double>(count[v]);
    largest = std::max(largest, ds[v]);
  }

  for (const double factor : {glueTol, 0.25}) {
    MergeCells grid;
    grid.size = std::max(factor * largest, 1.0e-300);
    if (!(grid.size > 0.0) || !std::isfinite(grid.size))
      continue;
    try {
      for (INT_ v = 1; v <= n; ++v)
        if (bnd[v] && rep[v] == v) {
          const double *x = coordinates + 3 * v;
          grid.cells[MergeCells::key(grid.cell(x[0]), grid.cell(x[1]), grid.cell(x[2]))].push_back(v);
        }
    } catch (const std::bad_alloc &) {
      return ug_error(100363, "unable to allocate required memory");
    }
    for (INT_ e = 1; e <= n; ++e) {
      if (!bnd[e] || rep[e] != e)
        continue;
      const double *x = coordinates + 3 * e, tol = factor * ds[e];
      const std::int64_t ci = grid.cell(x[0]), cj = grid.cell(x[1]), ck = grid.cell(x[2]);
      for (std::int64_t di = -1; di <= 1; ++di)
        for (std::int64_t dj = -1; dj <= 1; ++dj)
          for (std::int64_t dk = -1; dk <= 1; ++dk) {
            const auto it = grid.cells.find(MergeCells::key(ci + di, cj + dj, ck + dk));
            if (it == grid.cells.end())
              continue;
            for (INT_ f : it->second) {
              if (f <= e || rep[f] != f)
                continue;
              const double *y = coordinates + 3 * f;
              if (std::fabs(y[0] - x[0]) <= tol && std::fabs(y[1] - x[1]) <= tol &&
                  std::fabs(y[2] - x[2]) <= tol)
                rep[f] = e;
            }
          }
    }
  }

  // Kept nodes: the interior ones and every representative, in order.
  INT_ kept = 0;
  for (INT_ v = 1; v <= n; ++v)
    if (rep[v] == v)
      keep[v] = ++kept;
  std::vector<INT_> to_final(static_cast<size_t>(n) + 1, 0);
  for (INT_ v = 1; v <= n; ++v)
    to_final[v] = keep[rep[v]];
  for (INT_ v = 1; v <= n; ++v) {
    const INT_ to = keep[v];
    if (to == 0 || to == v)
      continue;
    for (int d = 0; d < 3; ++d)
      coordinates[3 * to + d] = coordinates[3 * v + d];
    if (spacing)
      spacing[to] = spacing[v];
    if (thickness)
      thickness[to] = thickness[v];
  }
  auto renumber = [&](INT_ *list, INT_ count_, int per) {
    for (INT_ j = 1; list && j <= count_; ++j)
      for (int k = 0; k < per; ++k)
        list[per * j + k] = to_final[list[per * j + k]];
  };
  renumber(edgeNodes, nbedge, 2);
  renumber(trias, nt, 3);
  renumber(quads, nq, 4);
  renumber(tets, ntet, 4);
  renumber(pyrs, npyr, 5);
  renumber(pris, npri, 6);
  renumber(hexs, nhex, 8);
  *nnode = kept;

  // The kernel tessellations' node maps follow the renumbering.
  const INT_ nface = gexon_face_node_map_get_nface();
  for (INT_ f = 1; f <= nface; ++f) {
    INT_ count_ = 0, *map = nullptr;
    gexon_face_node_map_get_ptr(f, &count_, &map);
    for (INT_ k = 1; map && k <= count_; ++k)
      if (map[k] >= 1 && map[k] <= n)
        map[k] = to_final[map[k]];
  }
  return 0;
}

void molv43_merge_vol_mesh_faces(INT_ mode, INT_ ndef, const INT_ *defList, INT_ *ntria, INT_ *nquad,
                                 INT_ *bcFlag, INT_ *surfId, INT_ *reconnection, INT_ *quads, INT_ *trias)
{
  // The shared faces: marked transparent and kept once (2) or dropped (3).
  if (mode >= 2 && defList) {
    const INT_ nt = *ntria, nq = *nquad;
    auto matched = [&](INT_ id) { // a copy: its definition matches another one
      for (INT_ i = 1; i < ndef; ++i)
        if (defList[2 * i] == id && defList[2 * i + 1] != id)
          return true;
      return false;
    };
    auto original = [&](INT_ id) { // another definition's match
      for (INT_ i = 1; i < ndef; ++i)
        if (defList[2 * i + 1] == id && defList[2 * i] != id)
          return true;
      return false;
    };
    INT_ face = 0, keptTria = 0, keptQuad = 0;
    for (INT_ j = 1; j <= nt + nq; ++j) {
      const INT_ id = surfId[j];
      bool stays = true;
      if (mode == 2) {
        if (original(id))
          bcFlag[j] = 5; // TRANSP_RU3_GBC
        stays = !matched(id);
      } else if (mode == 3) {
        stays = !matched(id) && !original(id);
      }
      if (!stays)
        continue;
      ++face;
      bcFlag[face] = bcFlag[j];
      surfId[face] = surfId[j];
      if (reconnection)
        reconnection[face] = reconnection[j];
      if (j <= nt) {
        ++keptTria;
        for (int k = 0; k < 3; ++k)
          trias[3 * keptTria + k] = trias[3 * j + k];
      } else {
        ++keptQuad;
        for (int k = 0; k < 4; ++k)
          quads[4 * keptQuad + k] = quads[4 * (j - nt) + k];
      }
    }
    *ntria = keptTria;
    *nquad = keptQuad;
  }
}
