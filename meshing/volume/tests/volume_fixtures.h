// Closed boundary surfaces by formula for the volume mesher's tests and
// benchmarks (no GoogleTest here).
//
// Every surface follows the grid library's conventions: 1-based arrays with
// entry 0 allocated and unused, three nodes per tria whose right-hand normal
// points into the domain (into a body meshed inside, away from a body
// meshed around), one surface ID per body. The grid BC flag of every face is
// 1 (solid), the reconnection flag 0.
#ifndef VOLUME_FIXTURES_H
#define VOLUME_FIXTURES_H

#include "ug.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace volume_fixtures
{

// A boundary surface grid as the volume mesher takes it.
struct Surface {
  INT_ nnode = 0, nbface = 0, nquad = 0;
  std::vector<double> x{0, 0, 0};   // 3 per node
  std::vector<INT_> inibf{0, 0, 0}; // 3 per tria
  std::vector<INT_> iniq{0, 0, 0, 0};
  std::vector<INT_> idibf{0}; // per face: trias, then quads
  std::vector<INT_> ibcibf{0};
  std::vector<INT_> irfibf{0};

  INT_ add_node(double a, double b, double c)
  {
    x.insert(x.end(), {a, b, c});
    return ++nnode;
  }
  void add_tria(INT_ n1, INT_ n2, INT_ n3, INT_ id)
  {
    inibf.insert(inibf.end(), {n1, n2, n3});
    idibf.push_back(id);
    ibcibf.push_back(1);
    irfibf.push_back(0);
    ++nbface;
  }
  void add_quad(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ id)
  {
    iniq.insert(iniq.end(), {n1, n2, n3, n4});
    idibf.push_back(id);
    ibcibf.push_back(1);
    irfibf.push_back(0);
    ++nquad;
  }
  // Appends another surface (its nodes renumbered after these); quads must
  // come last, so only surfaces without quads are appended.
  void append(const Surface &o)
  {
    const INT_ off = nnode;
    for (INT_ i = 1; i <= o.nnode; ++i)
      add_node(o.x[3 * i], o.x[3 * i + 1], o.x[3 * i + 2]);
    for (INT_ f = 1; f <= o.nbface; ++f)
      add_tria(o.inibf[3 * f] + off, o.inibf[3 * f + 1] + off, o.inibf[3 * f + 2] + off, o.idibf[f]);
  }
  // Reverses every face: normals of a body meshed inside become those of a
  // body meshed around, and back.
  void flip()
  {
    for (INT_ f = 1; f <= nbface; ++f)
      std::swap(inibf[3 * f + 1], inibf[3 * f + 2]);
    for (INT_ q = 1; q <= nquad; ++q)
      std::swap(iniq[4 * q + 1], iniq[4 * q + 3]);
  }
  void set_id(INT_ id)
  {
    for (std::size_t f = 1; f < idibf.size(); ++f)
      idibf[f] = id;
  }
};

// Signed volume enclosed by the trias and quads: positive when the normals
// point into the enclosed region (a body meshed inside), the domain's volume
// for a closed surface oriented into the domain.
inline double enclosed_volume(const Surface &s)
{
  auto p = [&](INT_ n) { return std::array<double, 3>{s.x[3 * n], s.x[3 * n + 1], s.x[3 * n + 2]}; };
  auto tri = [&](INT_ a, INT_ b, INT_ c) {
    const auto A = p(a), B = p(b), C = p(c);
    return -(A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
             A[2] * (B[0] * C[1] - B[1] * C[0])) /
           6.0;
  };
  double v = 0.0;
  for (INT_ f = 1; f <= s.nbface; ++f)
    v += tri(s.inibf[3 * f], s.inibf[3 * f + 1], s.inibf[3 * f + 2]);
  for (INT_ q = 1; q <= s.nquad; ++q) {
    const INT_ *c = &s.iniq[4 * q];
    v += tri(c[0], c[1], c[2]) + tri(c[0], c[2], c[3]);
  }
  return v;
}

// Directed edges used by more than one face or whose reverse no face uses:
// 0 for a closed, consistently oriented (watertight) surface.
inline INT_ open_or_misoriented_edges(const Surface &s)
{
  std::map<std::pair<INT_, INT_>, int> uses;
  auto face = [&](const INT_ *c, int n) {
    for (int k = 0; k < n; ++k)
      ++uses[{c[k], c[(k + 1) % n]}];
  };
  for (INT_ f = 1; f <= s.nbface; ++f)
    face(&s.inibf[3 * f], 3);
  for (INT_ q = 1; q <= s.nquad; ++q)
    face(&s.iniq[4 * q], 4);
  INT_ bad = 0;
  for (const auto &[e, n] : uses) {
    const auto back = uses.find({e.second, e.first});
    if (n != 1 || back == uses.end() || back->second != 1)
      ++bad;
  }
  return bad;
}

// The surface of a union of unit voxels (cells of a lattice of spacing h from
// `origin`), each exposed cell side split into trias along the diagonal from
// its first corner (or kept as a quad), normals into the voxels. `skip`
// leaves out the exposed sides of one axis and end (axis 0-2, end 0/1; -1
// none) to open the surface.
inline Surface voxel_surface(const std::set<std::array<int, 3>> &cells, double h,
                             std::array<double, 3> origin, INT_ id, bool quads = false, int skip_axis = -1,
                             int skip_end = 0)
{
  Surface s;
  std::map<std::array<int, 3>, INT_> nodes;
  auto node = [&](std::array<int, 3> ijk) {
    auto it = nodes.find(ijk);
    if (it != nodes.end())
      return it->second;
    const INT_ n = s.add_node(origin[0] + h * ijk[0], origin[1] + h * ijk[1], origin[2] + h * ijk[2]);
    nodes.emplace(ijk, n);
    return n;
  };
  for (const auto &cell : cells)
    for (int axis = 0; axis < 3; ++axis)
      for (int end = 0; end < 2; ++end) {
        std::array<int, 3> nb = cell;
        nb[axis] += end == 0 ? -1 : 1;
        if (cells.count(nb) || (axis == skip_axis && end == skip_end))
          continue;
        const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
        INT_ c[4];
        const int uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k) {
          std::array<int, 3> at = cell;
          at[axis] += end;
          at[a1] += uv[k][0];
          at[a2] += uv[k][1];
          c[k] = node(at);
        }
        // (a1, a2) is right-handed about +axis: into the cell on the low side.
        if (end == 1)
          std::swap(c[1], c[3]);
        if (quads)
          s.add_quad(c[0], c[1], c[2], c[3], id);
        else {
          s.add_tria(c[0], c[1], c[2], id);
          s.add_tria(c[0], c[2], c[3], id);
        }
      }
  return s;
}

// The cube [0, n h]^3 of n^3 voxels: 2 n^2 trias a side (n = 1: 2), or n^2
// quads.
inline Surface cube(int n = 1, double h = 1.0, INT_ id = 1, bool quads = false)
{
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        cells.insert({i, j, k});
  return voxel_surface(cells, h, {0, 0, 0}, id, quads);
}

// The unit cube as 6 quads.
inline Surface cube_of_quads()
{
  return cube(1, 1.0, 1, true);
}

// The unit cube without its side z = 1 (an open surface: 4 open edges).
inline Surface cube_without_a_side()
{
  return voxel_surface({{0, 0, 0}}, 1.0, {0, 0, 0}, 1, false, 2, 1);
}

// The unit cube with the node at (1, 1, 1) pushed through the opposite side
// to (1, 1, -0.5): the surface intersects itself.
inline Surface cube_with_a_node_pushed_through()
{
  Surface s = cube();
  for (INT_ i = 1; i <= s.nnode; ++i)
    if (s.x[3 * i] == 1.0 && s.x[3 * i + 1] == 1.0 && s.x[3 * i + 2] == 1.0)
      s.x[3 * i + 2] = -0.5;
  return s;
}

// An L-shaped body of three unit voxels (volume 3).
inline Surface l_shaped_body()
{
  return voxel_surface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1.0, {0, 0, 0}, 1);
}

// A thin slab 4 x 4 x 0.1 of 4 x 4 voxels squeezed in z.
inline Surface thin_slab()
{
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      cells.insert({i, j, 0});
  Surface s = voxel_surface(cells, 1.0, {0, 0, 0}, 1);
  for (INT_ i = 1; i <= s.nnode; ++i)
    s.x[3 * i + 2] *= 0.1;
  return s;
}

// The twisted triangular prism (Schoenhardt's polyhedron): the top triangle
// turned by 30 degrees against the bottom, each side quad split along its
// reflex diagonal. No tetrahedral grid of it exists without an inner node.
inline Surface twisted_prism()
{
  Surface s;
  const double pi = std::acos(-1.0);
  for (int level = 0; level < 2; ++level)
    for (int k = 0; k < 3; ++k) {
      const double a = 2.0 * pi * k / 3.0 + (level == 1 ? pi / 6.0 : 0.0);
      s.add_node(std::cos(a), std::sin(a), level);
    }
  // Bottom 1 2 3 (counter-clockwise from above: normal +z, into the body),
  // top 4 5 6 (reversed).
  s.add_tria(1, 2, 3, 1);
  s.add_tria(4, 6, 5, 1);
  for (int k = 0; k < 3; ++k) {
    const INT_ b0 = 1 + k, b1 = 1 + (k + 1) % 3, t0 = 4 + k, t1 = 4 + (k + 1) % 3;
    // Side (b0, b1, t1, t0) split along b0-t1, the diagonal the twist
    // makes reflex.
    s.add_tria(b0, t1, b1, 1);
    s.add_tria(b0, t0, t1, 1);
  }
  return s;
}

// The icosphere: an icosahedron refined `level` times (4 trias per tria,
// new nodes pushed onto the sphere), normals out of the sphere (the
// orientation of a body meshed around); flip() for the inside.
inline Surface icosphere(int level, double r = 1.0, std::array<double, 3> c = {0, 0, 0}, INT_ id = 1)
{
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<std::array<double, 3>> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                          {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                          {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                       {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                       {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                       {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  auto unit = [](std::array<double, 3> a) {
    const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return std::array<double, 3>{a[0] / n, a[1] / n, a[2] / n};
  };
  for (auto &q : p)
    q = unit(q);
  for (int l = 0; l < level; ++l) {
    std::map<std::pair<int, int>, int> mid;
    auto middle = [&](int a, int b) {
      const auto key = std::minmax(a, b);
      auto it = mid.find(key);
      if (it != mid.end())
        return it->second;
      p.push_back(unit({p[a][0] + p[b][0], p[a][1] + p[b][1], p[a][2] + p[b][2]}));
      const int m = static_cast<int>(p.size()) - 1;
      mid.emplace(key, m);
      return m;
    };
    std::vector<std::array<int, 3>> g;
    for (const auto &tr : f) {
      const int a = middle(tr[0], tr[1]), b = middle(tr[1], tr[2]), cc = middle(tr[2], tr[0]);
      g.insert(g.end(), {{tr[0], a, cc}, {tr[1], b, a}, {tr[2], cc, b}, {a, b, cc}});
    }
    f = std::move(g);
  }
  Surface s;
  for (const auto &q : p)
    s.add_node(c[0] + r * q[0], c[1] + r * q[1], c[2] + r * q[2]);
  // The icosahedron's faces are counter-clockwise seen from outside: their
  // right-hand normals point out, away from a body meshed around.
  for (const auto &tr : f)
    s.add_tria(tr[0] + 1, tr[1] + 1, tr[2] + 1, id);
  return s;
}

// The geodesic sphere of frequency n: every face of the icosahedron split
// into n^2 trias (20 n^2 in all, 10 n^2 + 2 nodes), the points pushed onto
// the sphere; normals into the sphere (the orientation of a body meshed
// inside). Frequency 99 gives 196,020 trias about 0.0123 long at radius 1.
inline Surface geodesic_sphere(int n, double r = 1.0, INT_ id = 1)
{
  const Surface ico = icosphere(0);
  Surface s;
  std::map<std::array<std::int64_t, 3>, INT_> known;
  auto node = [&](const double *a, const double *b, const double *c, int i, int j) {
    const double u = static_cast<double>(i) / n, v = static_cast<double>(j) / n;
    double q[3];
    for (int k = 0; k < 3; ++k)
      q[k] = a[k] + u * (b[k] - a[k]) + v * (c[k] - a[k]);
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    std::array<std::int64_t, 3> key{};
    for (int k = 0; k < 3; ++k)
      key[k] = std::llround(q[k] / len * 1e9);
    auto [it, fresh] = known.emplace(key, 0);
    if (fresh)
      it->second = s.add_node(r * q[0] / len, r * q[1] / len, r * q[2] / len);
    return it->second;
  };
  for (INT_ f = 1; f <= ico.nbface; ++f) {
    const double *a = &ico.x[3 * ico.inibf[3 * f]], *b = &ico.x[3 * ico.inibf[3 * f + 1]],
                 *c = &ico.x[3 * ico.inibf[3 * f + 2]];
    for (int i = 0; i < n; ++i)
      for (int j = 0; i + j < n; ++j) {
        const INT_ p00 = node(a, b, c, i, j), p10 = node(a, b, c, i + 1, j), p01 = node(a, b, c, i, j + 1);
        s.add_tria(p00, p01, p10, id); // reversed: normals into the sphere
        if (i + j + 2 <= n)
          s.add_tria(p10, p01, node(a, b, c, i + 1, j + 1), id);
      }
  }
  return s;
}

// The box [-5, 5]^3 (n x n cells a side, ID 2, normals into the box) around
// the unit icosphere at the origin (ID 1, normals away from the sphere).
inline Surface sphere_in_box(int level = 2, int n = 2)
{
  Surface s = icosphere(level, 1.0, {0, 0, 0}, 1);
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        cells.insert({i, j, k});
  s.append(voxel_surface(cells, 10.0 / n, {-5, -5, -5}, 2));
  return s;
}

// Two unit icospheres at x = -2 and x = 2 (IDs 1 and 3) in the box (ID 2).
inline Surface two_spheres_in_a_box(int level = 2)
{
  Surface s = icosphere(level, 1.0, {-2, 0, 0}, 1);
  s.append(icosphere(level, 1.0, {2, 0, 0}, 3));
  s.append(voxel_surface({{0, 0, 0}}, 10.0, {-5, -5, -5}, 2));
  return s;
}

// Cavity surfaces given straight to the sub-grid front (normals into the
// cavity, as a body meshed inside).

// The four faces of the tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1).
inline Surface cavity_tetrahedron()
{
  Surface s;
  s.add_node(0, 0, 0);
  s.add_node(1, 0, 0);
  s.add_node(0, 1, 0);
  s.add_node(0, 0, 1);
  s.add_tria(1, 2, 3, 1);
  s.add_tria(1, 4, 2, 1);
  s.add_tria(1, 3, 4, 1);
  s.add_tria(2, 4, 3, 1);
  return s;
}

// A triangular bipyramid: the three faces at the top apex (node 4, faces 1
// to 3) form a cap over the equator 1-2-3, the bottom apex is node 5.
inline Surface cavity_cap()
{
  Surface s;
  const double pi = std::acos(-1.0);
  for (int k = 0; k < 3; ++k)
    s.add_node(std::cos(2.0 * pi * k / 3.0), std::sin(2.0 * pi * k / 3.0), 0.0);
  s.add_node(0.1, 0.05, 0.8);
  s.add_node(-0.05, 0.1, -0.7);
  for (int k = 0; k < 3; ++k)
    s.add_tria(4, 1 + (k + 1) % 3, 1 + k, 1);
  for (int k = 0; k < 3; ++k)
    s.add_tria(5, 1 + k, 1 + (k + 1) % 3, 1);
  return s;
}

// The regular octahedron of the unit points on the axes (8 faces).
inline Surface cavity_octahedron()
{
  Surface s;
  s.add_node(1, 0, 0);  // 1
  s.add_node(-1, 0, 0); // 2
  s.add_node(0, 1, 0);  // 3
  s.add_node(0, -1, 0); // 4
  s.add_node(0, 0, 1);  // 5
  s.add_node(0, 0, -1); // 6
  const INT_ xs[2] = {1, 2}, ys[2] = {3, 4}, zs[2] = {5, 6};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        // Octant (+-x, +-y, +-z): (x, y, z) counter-clockwise seen from
        // outside in the positive octants; odd sign counts turn it.
        const bool odd = (i + j + k) % 2 == 1;
        if (odd)
          s.add_tria(xs[i], ys[j], zs[k], 1);
        else
          s.add_tria(xs[i], zs[k], ys[j], 1);
      }
  return s;
}

// Two unit cubes that cross each other (the second shifted by (0.45, 0.35,
// 0.25): no node of one lies on the other), normals away from them (IDs 1
// and 3), inside the box [-3, 4]^3 (ID 2, normals into the box).
inline Surface two_overlapping_cubes_in_a_box()
{
  Surface s = voxel_surface({{0, 0, 0}}, 1.0, {0, 0, 0}, 1);
  s.flip();
  Surface b = voxel_surface({{0, 0, 0}}, 1.0, {0.45, 0.35, 0.25}, 3);
  b.flip();
  s.append(b);
  s.append(voxel_surface({{0, 0, 0}}, 7.0, {-3, -3, -3}, 2));
  return s;
}

// A body made of quads (normals away from it, ID 1) inside the box
// [lo, lo + size]^3 of 12 trias (ID 2, normals into the box): the trias come
// first, the body's quads last, as the mesher takes them.
inline Surface quad_body_in_a_box(const Surface &body, double lo, double size)
{
  Surface s = voxel_surface({{0, 0, 0}}, size, {lo, lo, lo}, 2);
  Surface b = body;
  b.flip();
  const INT_ off = s.nnode;
  for (INT_ i = 1; i <= b.nnode; ++i)
    s.add_node(b.x[3 * i], b.x[3 * i + 1], b.x[3 * i + 2]);
  for (INT_ q = 1; q <= b.nquad; ++q)
    s.add_quad(b.iniq[4 * q] + off, b.iniq[4 * q + 1] + off, b.iniq[4 * q + 2] + off, b.iniq[4 * q + 3] + off,
               b.idibf[b.nbface + q]);
  return s;
}

// The unit cube with 4 x 4 quads a side.
inline Surface cube_of_4x4_quads()
{
  return cube(4, 0.25, 1, true);
}

// The L-shaped body of three unit voxels, its sides as quads (14 quads);
// the edge x = y = 1 is re-entrant.
inline Surface l_shaped_body_of_quads()
{
  return voxel_surface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1.0, {0, 0, 0}, 1, true);
}

// A cube of n^3 voxels of side h centred at the origin (ID 1, normals away
// from it) inside the box [-L, L]^3 of nb x nb cells a side (ID 2, normals
// into the box): a small body at spacing h in a far field whose faces ask
// for 2 L / nb.
inline Surface cube_in_far_field(int n, double h, double L, int nb)
{
  std::set<std::array<int, 3>> body, box;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        body.insert({i, j, k});
  for (int i = 0; i < nb; ++i)
    for (int j = 0; j < nb; ++j)
      for (int k = 0; k < nb; ++k)
        box.insert({i, j, k});
  const double c = -n * h / 2.0;
  Surface s = voxel_surface(body, h, {c, c, c}, 1);
  s.flip();
  s.append(voxel_surface(box, 2.0 * L / nb, {-L, -L, -L}, 2));
  return s;
}

// A tapered, swept wing of a thick symmetric section with a sharp trailing
// edge (ID 1, normals away from it), flat caps at its root (y = 0) and tip
// (y = span), inside the box [-2, 4] x [-2, 4] x [-3, 3] of 6 x 6 x 6 cells (ID 2,
// normals into the box). Root chord 1, tip chord `taper`; each side of the
// section n points from leading to trailing edge (cosine spacing), m
// stations along the span.
inline Surface wing_in_box(int n = 16, int m = 6, double span = 1.5, double taper = 0.5)
{
  Surface s;
  const int ring = 2 * n; // leading edge, upper side, trailing edge, lower side
  auto half = [](double t) {
    return 0.6 * (0.2969 * std::sqrt(t) - 0.1260 * t - 0.3516 * t * t + 0.2843 * t * t * t -
                  0.1036 * t * t * t * t);
  };
  for (int j = 0; j <= m; ++j) {
    const double y = span * j / m, c = 1.0 - (1.0 - taper) * j / m, xle = 0.3 * y;
    for (int k = 0; k < ring; ++k) {
      const int i = k <= n ? k : ring - k; // chordwise index 0..n
      const double t = 0.5 * (1.0 - std::cos(M_PI * i / n));
      const double z = (k <= n ? 1.0 : -1.0) * c * half(t);
      s.add_node(xle + c * t, y, k == 0 || k == n ? 0.0 : z);
    }
  }
  auto node = [&](int j, int k) { return static_cast<INT_>(j * ring + (k % ring) + 1); };
  for (int j = 0; j < m; ++j)
    for (int k = 0; k < ring; ++k) {
      const INT_ a = node(j, k), b = node(j, k + 1), c = node(j + 1, k + 1), d = node(j + 1, k);
      s.add_tria(a, c, b, 1);
      s.add_tria(a, d, c, 1);
    }
  // The caps: strips between the upper point i and the lower one.
  for (int cap = 0; cap < 2; ++cap) {
    const int j = cap == 0 ? 0 : m;
    auto up = [&](int i) { return node(j, i); };
    auto lo = [&](int i) { return node(j, (ring - i) % ring); };
    auto tri = [&](INT_ a, INT_ b, INT_ c) {
      if (cap == 0)
        s.add_tria(a, c, b, 1);
      else
        s.add_tria(a, b, c, 1);
    };
    tri(up(0), lo(1), up(1));
    for (int i = 1; i < n - 1; ++i) {
      tri(up(i), lo(i), lo(i + 1));
      tri(up(i), lo(i + 1), up(i + 1));
    }
    tri(up(n - 1), lo(n - 1), up(n));
  }
  if (enclosed_volume(s) > 0.0)
    s.flip();
  std::set<std::array<int, 3>> box;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 6; ++k)
        box.insert({i, j, k});
  s.append(voxel_surface(box, 1.0, {-2, -2, -3}, 2));
  return s;
}

} // namespace volume_fixtures

#endif
