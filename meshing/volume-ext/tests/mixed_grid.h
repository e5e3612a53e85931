// Mixed-element test grids that need no GoogleTest, shared by the tests and
// benchmarks of the volume side (include it through EXTRA_TEST_INCLUDES):
//
//   mixed_cube(n)  the unit cube in n^3 cells whose z-layers are in turn
//                  hexahedra, prisms (two per cell, split along the x-y
//                  diagonal), pyramids (six per cell around a centre node)
//                  and tetrahedra (six per cell, Kuhn's split); every element
//                  positive. Between two layers a quad face meets two trias
//                  (a split face); everything else is conforming. n = 30
//                  gives about 1e5 elements, n = 64 about 1e6.
//   kuhn_grid(n)   the Kuhn-split cube of tet_grid_fixtures.h with its
//                  boundary trias.
//   cube_surface(n) the unit cube's boundary alone: 12 n^2 trias (or 6 n^2
//                  quads with quads = true), nodes numbered 1.. over the
//                  surface only.
//
// Boundary faces carry surface IDs 1 to 6 by side (x = 0, x = 1, y = 0,
// y = 1, z = 0, z = 1) and are oriented with their normals into the domain.
// Volume IDs (tets, pyramids, prisms, hexes) are the element's layer + 1.
// Arrays are 1-based like the library's (entry 0 present and unused).
#ifndef MIXED_GRID_H
#define MIXED_GRID_H

#include "ru3.h"
#include "tet_grid_fixtures.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fixtures
{

struct MixedGrid {
  INT_ nnode = 0, ntria = 0, nquad = 0, ntet = 0, npyr = 0, npri = 0, nhex = 0;
  std::vector<double> xyz{0, 0, 0};
  std::vector<INT_> tria{0, 0, 0}, quad{0, 0, 0, 0}, tet{0, 0, 0, 0}, pyr{0, 0, 0, 0, 0},
      pri{0, 0, 0, 0, 0, 0}, hex{0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<INT_> surf_id{0};                     // trias, then quads
  std::vector<INT_> tet_id, pyr_id, pri_id, hex_id; // volume IDs per kind

  INT_ nface() const { return ntria + nquad; }
  INT_ nvol() const { return ntet + npyr + npri + nhex; }
  // Volume IDs in the grid's element numbering (1-based).
  std::vector<INT_> vol_id() const
  {
    std::vector<INT_> v{0};
    for (const auto *ids : {&tet_id, &pyr_id, &pri_id, &hex_id})
      v.insert(v.end(), ids->begin(), ids->end());
    return v;
  }
  // Surface IDs with trias first (quad IDs are appended as the quads come).
  std::vector<INT_> face_ids() const
  {
    std::vector<INT_> v{0};
    v.insert(v.end(), tria_ids.begin(), tria_ids.end());
    v.insert(v.end(), quad_ids.begin(), quad_ids.end());
    return v;
  }
  std::vector<INT_> tria_ids, quad_ids;

  INT_ add_node(double x, double y, double z)
  {
    xyz.insert(xyz.end(), {x, y, z});
    return ++nnode;
  }
};

namespace mixed_detail
{

// Local faces of each kind as position lists (-1: a tria), as the unique
// face map lists them; used to find the faces on the cube's sides.
constexpr int Tet_Faces[4][4] = {{0, 1, 3, -1}, {1, 2, 3, -1}, {3, 2, 0, -1}, {0, 2, 1, -1}};
constexpr int Pyr_Faces[5][4] = {{4, 1, 2, -1}, {4, 2, 3, -1}, {3, 2, 0, -1}, {0, 2, 1, -1}, {0, 1, 4, 3}};
constexpr int Prism_Faces[5][4] = {{3, 4, 5, -1}, {0, 2, 1, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {3, 5, 2, 0}};
constexpr int Hex_Faces[6][4] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6},
                                 {4, 7, 3, 0}, {4, 5, 6, 7}, {3, 2, 1, 0}};

// Side (1..6) that every node of the face lies on, 0 when none.
inline int side_of(const MixedGrid &g, const INT_ *v, int count)
{
  for (int axis = 0; axis < 3; ++axis)
    for (int end = 0; end < 2; ++end) {
      bool all = true;
      for (int k = 0; k < count && all; ++k)
        all = std::fabs(g.xyz[3 * static_cast<std::size_t>(v[k]) + axis] - end) < 1e-12;
      if (all)
        return 2 * axis + end + 1;
    }
  return 0;
}

// Adds the element's faces that lie on a side as boundary faces, turned so
// that their normal points into the element.
template <std::size_t F>
void add_boundary_faces(MixedGrid &g, const INT_ *v, int width, const int (&faces)[F][4])
{
  double c[3] = {0, 0, 0};
  for (int k = 0; k < width; ++k)
    for (int a = 0; a < 3; ++a)
      c[a] += g.xyz[3 * static_cast<std::size_t>(v[k]) + a] / width;
  for (const auto &lf : faces) {
    const int count = lf[3] < 0 ? 3 : 4;
    INT_ f[4];
    for (int k = 0; k < count; ++k)
      f[k] = v[lf[k]];
    const int side = side_of(g, f, count);
    if (!side)
      continue;
    auto p = [&](int k, int a) { return g.xyz[3 * static_cast<std::size_t>(f[k]) + a]; };
    const int d1 = count == 3 ? 1 : 2, d2 = count == 3 ? 2 : 3, o2 = count == 3 ? 0 : 1;
    double e[3], h[3], n[3], to[3];
    for (int a = 0; a < 3; ++a) {
      e[a] = p(d1, a) - p(0, a);
      h[a] = p(d2, a) - p(o2, a);
      to[a] = c[a] - p(0, a);
    }
    n[0] = e[1] * h[2] - e[2] * h[1];
    n[1] = e[2] * h[0] - e[0] * h[2];
    n[2] = e[0] * h[1] - e[1] * h[0];
    if (n[0] * to[0] + n[1] * to[1] + n[2] * to[2] < 0)
      std::swap(f[1], f[count - 1]);
    if (count == 3) {
      g.tria.insert(g.tria.end(), f, f + 3);
      g.tria_ids.push_back(side);
      ++g.ntria;
    } else {
      g.quad.insert(g.quad.end(), f, f + 4);
      g.quad_ids.push_back(side);
      ++g.nquad;
    }
  }
}

} // namespace mixed_detail

inline MixedGrid mixed_cube(int n)
{
  using namespace mixed_detail;
  MixedGrid g;
  const std::size_t cells = static_cast<std::size_t>(n) * n * n;
  g.xyz.reserve(3 * ((static_cast<std::size_t>(n) + 1) * (n + 1) * (n + 1) + cells / 4 + 2));
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i)
        g.add_node(static_cast<double>(i) / n, static_cast<double>(j) / n, static_cast<double>(k) / n);
  auto id = [n](int i, int j, int k) { return static_cast<INT_>(1 + i + (n + 1) * (j + (n + 1) * k)); };
  const double *x = nullptr;
  for (int k = 0; k < n; ++k) {
    const int kind = k % 4; // 0 hex, 1 prism, 2 pyramid, 3 tet
    const INT_ layer_id = k + 1;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const INT_ c[8] = {
            id(i, j, k),     id(i + 1, j, k),     id(i + 1, j + 1, k),     id(i, j + 1, k),
            id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
        if (kind == 0) {
          INT_ v[8];
          std::copy(c, c + 8, v);
          x = g.xyz.data();
          if (ru3_hex_vol(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], x) < 0)
            for (int s = 0; s < 4; ++s)
              std::swap(v[s], v[s + 4]);
          g.hex.insert(g.hex.end(), v, v + 8);
          g.hex_id.push_back(layer_id);
          ++g.nhex;
        } else if (kind == 1) {
          const int halves[2][3] = {{0, 1, 2}, {0, 2, 3}};
          for (const auto &h : halves) {
            INT_ v[6] = {c[h[0]], c[h[1]], c[h[2]], c[h[0] + 4], c[h[1] + 4], c[h[2] + 4]};
            x = g.xyz.data();
            if (ru3_prism_vol(v[0], v[1], v[2], v[3], v[4], v[5], x) < 0) {
              std::swap(v[1], v[2]);
              std::swap(v[4], v[5]);
            }
            g.pri.insert(g.pri.end(), v, v + 6);
            g.pri_id.push_back(layer_id);
            ++g.npri;
          }
        } else if (kind == 2) {
          const INT_ apex = g.add_node((i + 0.5) / n, (j + 0.5) / n, (k + 0.5) / n);
          const int quads[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                   {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
          for (const auto &q : quads) {
            // Base 1-2-5-4 in cyclic order, apex at position 3.
            INT_ v[5] = {c[q[0]], c[q[1]], apex, c[q[3]], c[q[2]]};
            x = g.xyz.data();
            if (ru3_pyramid_vol(v[0], v[1], v[2], v[3], v[4], x) < 0)
              std::swap(v[1], v[3]);
            g.pyr.insert(g.pyr.end(), v, v + 5);
            g.pyr_id.push_back(layer_id);
            ++g.npyr;
          }
        } else {
          static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
          for (const auto &p : perms) {
            int at[3] = {i, j, k};
            INT_ v[4];
            v[0] = id(at[0], at[1], at[2]);
            for (int s = 0; s < 3; ++s) {
              ++at[p[s]];
              v[s + 1] = id(at[0], at[1], at[2]);
            }
            x = g.xyz.data();
            if (ru3_tet_vol(v[0], v[1], v[2], v[3], x) < 0)
              std::swap(v[1], v[2]);
            g.tet.insert(g.tet.end(), v, v + 4);
            g.tet_id.push_back(layer_id);
            ++g.ntet;
          }
        }
      }
  }
  // Boundary faces from the elements' faces on the sides.
  for (INT_ e = 1; e <= g.nhex; ++e)
    add_boundary_faces(g, &g.hex[8 * static_cast<std::size_t>(e)], 8, Hex_Faces);
  for (INT_ e = 1; e <= g.npri; ++e)
    add_boundary_faces(g, &g.pri[6 * static_cast<std::size_t>(e)], 6, Prism_Faces);
  for (INT_ e = 1; e <= g.npyr; ++e)
    add_boundary_faces(g, &g.pyr[5 * static_cast<std::size_t>(e)], 5, Pyr_Faces);
  for (INT_ e = 1; e <= g.ntet; ++e)
    add_boundary_faces(g, &g.tet[4 * static_cast<std::size_t>(e)], 4, Tet_Faces);
  g.surf_id = g.face_ids();
  return g;
}

// The Kuhn-split cube with its boundary trias (IDs by side, into the domain).
inline MixedGrid kuhn_grid(int n)
{
  const TetGrid t = kuhn_cube(n);
  MixedGrid g;
  g.nnode = t.nnode;
  g.xyz = t.xyz;
  g.ntet = t.ntet;
  g.tet = t.tet;
  g.tet_id.assign(static_cast<std::size_t>(t.ntet), 1);
  for (INT_ e = 1; e <= g.ntet; ++e)
    mixed_detail::add_boundary_faces(g, &g.tet[4 * static_cast<std::size_t>(e)], 4, mixed_detail::Tet_Faces);
  g.surf_id = g.face_ids();
  return g;
}

// The unit cube's boundary: every side in n x n cells, each cell two trias
// (split along the diagonal from its first corner) or one quad, normals
// into the cube, surface IDs 1 to 6 by side as above. Only surface nodes.
inline MixedGrid cube_surface(int n, bool quads = false)
{
  MixedGrid g;
  std::unordered_map<std::int64_t, INT_> ids;
  const std::int64_t m = n + 1;
  auto node = [&](int i, int j, int k) {
    const std::int64_t key = i + m * (j + m * static_cast<std::int64_t>(k));
    auto it = ids.find(key);
    if (it != ids.end())
      return it->second;
    const INT_ v =
        g.add_node(static_cast<double>(i) / n, static_cast<double>(j) / n, static_cast<double>(k) / n);
    ids.emplace(key, v);
    return v;
  };
  for (int axis = 0; axis < 3; ++axis)
    for (int end = 0; end < 2; ++end) {
      const INT_ side = 2 * axis + end + 1;
      const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
      for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
          INT_ c[4];
          const int uv[4][2] = {{u, v}, {u + 1, v}, {u + 1, v + 1}, {u, v + 1}};
          for (int p = 0; p < 4; ++p) {
            int at[3];
            at[axis] = end * n;
            at[a1] = uv[p][0];
            at[a2] = uv[p][1];
            c[p] = node(at[0], at[1], at[2]);
          }
          // (a1, a2) is right-handed about +axis: inward on the low side.
          if (end == 1)
            std::swap(c[1], c[3]);
          if (quads) {
            g.quad.insert(g.quad.end(), c, c + 4);
            g.quad_ids.push_back(side);
            ++g.nquad;
          } else {
            g.tria.insert(g.tria.end(), {c[0], c[1], c[2], c[0], c[2], c[3]});
            g.tria_ids.insert(g.tria_ids.end(), {side, side});
            g.ntria += 2;
          }
        }
    }
  g.surf_id = g.face_ids();
  return g;
}

} // namespace fixtures

#endif
