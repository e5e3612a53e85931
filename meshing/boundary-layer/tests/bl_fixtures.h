// Surfaces for the boundary-layer tests and benchmarks that the volume
// fixtures lack (no GoogleTest here).
#ifndef BL_FIXTURES_H
#define BL_FIXTURES_H

#include "molv2.h"
#include "volume_fixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace bl_fixtures
{

// The box [-5, 5]^3 of n x n cells a side (ID 2, normals into the box).
// Layers stop where a surface node is closer than 0.7 of its own spacing:
// a body nearer than 7 / n to the box wants a finer box.
inline volume_fixtures::Surface bl_box(int n = 2)
{
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        cells.insert({i, j, k});
  return volume_fixtures::voxel_surface(cells, 10.0 / n, {-5, -5, -5}, 2);
}

// The cube [-1, 1]^3 (ID 1, 8 x 8 tria pairs a side, normals out of the
// cube) in the box.
inline volume_fixtures::Surface bl_cube_in_box()
{
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 8; ++k)
        cells.insert({i, j, k});
  volume_fixtures::Surface s = volume_fixtures::voxel_surface(cells, 0.25, {-1, -1, -1}, 1);
  s.flip();
  s.append(bl_box());
  return s;
}

// The cube [0, 1]^3 of 2 x 2 quads a side (ID 1, normals into the domain)
// in the box of ID 2 (trias): trias first, then quads.
inline volume_fixtures::Surface bl_cube_of_quads_in_box()
{
  volume_fixtures::Surface s = volume_fixtures::voxel_surface({{0, 0, 0}}, 10.0, {-5, -5, -5}, 2);
  volume_fixtures::Surface c = volume_fixtures::cube(2, 0.5, 1, true);
  c.flip();
  const INT_ off = s.nnode;
  for (INT_ i = 1; i <= c.nnode; ++i)
    s.add_node(c.x[3 * i], c.x[3 * i + 1], c.x[3 * i + 2]);
  for (INT_ q = 1; q <= c.nquad; ++q)
    s.add_quad(c.iniq[4 * q] + off, c.iniq[4 * q + 1] + off, c.iniq[4 * q + 2] + off, c.iniq[4 * q + 3] + off,
               1);
  return s;
}

// Two unit icospheres `gap` apart along x (ID 1 at x < 0, ID 3 at x > 0,
// normals out of the spheres) in the box. The caller's BC_IDs give each its
// grid BC flag.
inline volume_fixtures::Surface bl_two_spheres(int level = 3, double gap = 0.1)
{
  const double c = 1.0 + gap / 2.0;
  volume_fixtures::Surface s = volume_fixtures::icosphere(level, 1.0, {-c, 0, 0}, 1);
  s.append(volume_fixtures::icosphere(level, 1.0, {c, 0, 0}, 3));
  s.append(bl_box(4));
  return s;
}

// A body of voxels (normals out of it) in the box: the L-shaped body of
// three voxels of side 1 at the origin.
inline volume_fixtures::Surface bl_l_body_in_box()
{
  volume_fixtures::Surface s = volume_fixtures::l_shaped_body();
  s.flip();
  s.append(bl_box());
  return s;
}

// The boundary of a union of cells of a rectilinear lattice (cell (i, j, k)
// spans xs[i]..xs[i+1], ys[j].., zs[k]..), normals into the cells: the
// lattice's voxel surface with its integer points moved to the lattice.
inline volume_fixtures::Surface bl_lattice_surface(const std::set<std::array<int, 3>> &cells,
                                                   const std::vector<double> &xs,
                                                   const std::vector<double> &ys,
                                                   const std::vector<double> &zs, INT_ id)
{
  volume_fixtures::Surface s = volume_fixtures::voxel_surface(cells, 1.0, {0, 0, 0}, id);
  for (INT_ n = 1; n <= s.nnode; ++n) {
    double *p = s.x.data() + 3 * n;
    p[0] = xs[static_cast<std::size_t>(std::lround(p[0]))];
    p[1] = ys[static_cast<std::size_t>(std::lround(p[1]))];
    p[2] = zs[static_cast<std::size_t>(std::lround(p[2]))];
  }
  return s;
}

// Lines of the floor lattice: 0.25 apart over [-1, 1], coarser out to 5.
inline std::vector<double> bl_floor_lines()
{
  return {-5, -3, -1.75, -1, -0.75, -0.5, -0.25, 0, 0.25, 0.5, 0.75, 1, 1.75, 3, 5};
}

// The cube [-0.5, 0.5]^2 x [0, 1] (ID 1: its four walls and its top)
// standing on the floor z = 0 (ID 2, the cube's footprint left out) of the
// half box [-5, 5]^2 x [0, 5] (ID 3: its walls and top), with the floor's
// lattice lines xy (which must hold -0.5 and 0.5) and the heights z (which
// must hold 0, 1 and 5). The surface bounds the box outside the cube,
// normals into it; every face is a lattice cell split in two.
inline volume_fixtures::Surface bl_cube_on_floor(const std::vector<double> &xy = bl_floor_lines(),
                                                 const std::vector<double> &z = {0, 0.25, 0.5, 0.75, 1, 1.5,
                                                                                 2.5, 3.5, 5})
{
  const int lo = static_cast<int>(std::find(xy.begin(), xy.end(), -0.5) - xy.begin());
  const int hi = static_cast<int>(std::find(xy.begin(), xy.end(), 0.5) - xy.begin());
  const int top = static_cast<int>(std::find(z.begin(), z.end(), 1.0) - z.begin());
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i + 1 < static_cast<int>(xy.size()); ++i)
    for (int j = 0; j + 1 < static_cast<int>(xy.size()); ++j)
      for (int k = 0; k + 1 < static_cast<int>(z.size()); ++k)
        if (!(i >= lo && i < hi && j >= lo && j < hi && k < top))
          cells.insert({i, j, k});
  volume_fixtures::Surface s = bl_lattice_surface(cells, xy, xy, z, 3);
  for (INT_ f = 1; f <= s.nbface; ++f) {
    const double *p = s.x.data() + 3 * s.inibf[3 * f];
    const double *q = s.x.data() + 3 * s.inibf[3 * f + 1];
    const double *r = s.x.data() + 3 * s.inibf[3 * f + 2];
    bool box = false;
    for (int a = 0; a < 3; ++a)
      box = box || (std::abs(p[a]) == 5.0 && p[a] == q[a] && q[a] == r[a]);
    const bool floor = p[2] == 0.0 && q[2] == 0.0 && r[2] == 0.0;
    s.idibf[f] = floor ? 2 : box ? 3 : 1;
  }
  return s;
}

// The floor lines of bl_floor_lines with n cells across the cube instead of
// 4, and the heights with n cells up its walls (for larger runs).
inline std::vector<double> bl_fine_floor_lines(int n, std::vector<double> outer = bl_floor_lines())
{
  std::vector<double> xy;
  for (const double v : outer)
    if (std::abs(v) > 0.5)
      xy.push_back(v);
  for (int k = 0; k <= n; ++k)
    xy.push_back(-0.5 + static_cast<double>(k) / n);
  std::sort(xy.begin(), xy.end());
  return xy;
}
inline std::vector<double> bl_fine_heights(int n)
{
  std::vector<double> z;
  for (int k = 0; k <= n; ++k)
    z.push_back(static_cast<double>(k) / n);
  for (const double v : {1.5, 2.5, 3.5, 5.0})
    z.push_back(v);
  return z;
}

// Lines of a floor whose rows next to the cube rise like layers of first
// spacing ds and ratio r (nrow of them on each side of the cube).
inline std::vector<double> bl_graded_floor_lines(double ds, double r, int nrow)
{
  std::vector<double> h;
  double d = ds, t = 0.0;
  for (int k = 0; k < nrow; ++k, d *= r)
    h.push_back(t += d);
  std::vector<double> xy = {-5, -3, -1.75, -1, -0.75};
  for (int k = nrow - 1; k >= 0; --k)
    xy.push_back(-0.5 - h[static_cast<std::size_t>(k)]);
  for (const double v : {-0.5, -0.25, 0.0, 0.25, 0.5})
    xy.push_back(v);
  for (int k = 0; k < nrow; ++k)
    xy.push_back(0.5 + h[static_cast<std::size_t>(k)]);
  for (const double v : {0.75, 1.0, 1.75, 3.0, 5.0})
    xy.push_back(v);
  return xy;
}

// The square bar [-0.5, 0.5] x [-5, 5] x [-0.5, 0.5] (ID 1, 4 x 10 cells a
// side) through the box [-5, 5]^3, whose faces y = -5 (ID 3) and y = 5 (ID
// 4), the bar's ends left out, are images of each other under the
// translation (0, 10, 0); the rest of the box is ID 2. Normals into the box
// outside the bar.
inline volume_fixtures::Surface bl_bar_in_box()
{
  const std::vector<double> xz = {-5, -3, -1.75, -1, -0.75, -0.5, -0.25, 0, 0.25, 0.5, 0.75, 1, 1.75, 3, 5};
  std::vector<double> y;
  for (int k = -5; k <= 5; ++k)
    y.push_back(k);
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i + 1 < static_cast<int>(xz.size()); ++i)
    for (int j = 0; j + 1 < static_cast<int>(y.size()); ++j)
      for (int k = 0; k + 1 < static_cast<int>(xz.size()); ++k)
        if (!(i >= 5 && i < 9 && k >= 5 && k < 9))
          cells.insert({i, j, k});
  volume_fixtures::Surface s = bl_lattice_surface(cells, xz, y, xz, 2);
  for (INT_ f = 1; f <= s.nbface; ++f) {
    double ymin = 5, ymax = -5, amax = 0;
    for (int c = 0; c < 3; ++c) {
      const double *p = s.x.data() + 3 * s.inibf[3 * f + c];
      ymin = std::min(ymin, p[1]);
      ymax = std::max(ymax, p[1]);
      amax = std::max({amax, std::abs(p[0]), std::abs(p[2])});
    }
    if (amax <= 0.5)
      s.idibf[f] = 1;
    else if (ymax == -5.0)
      s.idibf[f] = 3;
    else if (ymin == 5.0)
      s.idibf[f] = 4;
  }
  return s;
}

// The cube [-0.5, 0.5]^3 (ID 1, normals out of it) in the box [-5, 5]^3 (ID
// 2) with a sheet (ID 3, normals up) in the plane z = 0 over [-w, w]^2, the
// cube's cross-section left out: the sheet's inner edge is the ring of cube
// nodes at z = 0, its outer edge free in the box. Every face is a lattice
// cell split in two; the floor lines xy must hold -w, -0.5, 0.5 and w.
inline volume_fixtures::Surface bl_cube_through_sheet(double w = 1.5)
{
  const std::vector<double> xy{-5, -3, -1.5, -1, -0.75, -0.5, -0.25, 0, 0.25, 0.5, 0.75, 1, 1.5, 3, 5};
  const std::vector<double> z{-5, -3, -1.5, -0.5, -0.25, 0, 0.25, 0.5, 1.5, 3, 5};
  const auto at = [](const std::vector<double> &v, double a) {
    return static_cast<int>(std::find(v.begin(), v.end(), a) - v.begin());
  };
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i + 1 < static_cast<int>(xy.size()); ++i)
    for (int j = 0; j + 1 < static_cast<int>(xy.size()); ++j)
      for (int k = 0; k + 1 < static_cast<int>(z.size()); ++k)
        if (!(i >= at(xy, -0.5) && i < at(xy, 0.5) && j >= at(xy, -0.5) && j < at(xy, 0.5) &&
              k >= at(z, -0.5) && k < at(z, 0.5)))
          cells.insert({i, j, k});
  volume_fixtures::Surface s = bl_lattice_surface(cells, xy, xy, z, 1);
  for (INT_ f = 1; f <= s.nbface; ++f) {
    const double *p = s.x.data() + 3 * s.inibf[3 * f];
    s.idibf[f] = std::max({std::abs(p[0]), std::abs(p[1]), std::abs(p[2])}) == 5.0 ? 2 : 1;
  }
  std::vector<INT_> ring(xy.size() * xy.size(), 0);
  for (INT_ n = 1; n <= s.nnode; ++n) {
    const double *p = s.x.data() + 3 * n;
    if (p[2] == 0.0 && std::max(std::abs(p[0]), std::abs(p[1])) == 0.5)
      ring[static_cast<std::size_t>(at(xy, p[0])) * xy.size() + static_cast<std::size_t>(at(xy, p[1]))] = n;
  }
  const int lo = at(xy, -w), hi = at(xy, w), clo = at(xy, -0.5), chi = at(xy, 0.5);
  const auto node = [&](int i, int j) {
    INT_ &n = ring[static_cast<std::size_t>(i) * xy.size() + static_cast<std::size_t>(j)];
    if (n == 0)
      n = s.add_node(xy[static_cast<std::size_t>(i)], xy[static_cast<std::size_t>(j)], 0.0);
    return n;
  };
  for (int i = lo; i < hi; ++i)
    for (int j = lo; j < hi; ++j) {
      if (i >= clo && i < chi && j >= clo && j < chi)
        continue;
      s.add_tria(node(i, j), node(i + 1, j), node(i + 1, j + 1), 3);
      s.add_tria(node(i, j), node(i + 1, j + 1), node(i, j + 1), 3);
    }
  return s;
}

// The planar mesher's triangulation of the domain inside the loop `outer`
// (counter-clockwise) and outside the loop `hole` (clockwise; may be empty):
// *xy gets 2 coordinates per node (1-based, the loops' points first and bit
// for bit), *tria 3 nodes per triangle, counter-clockwise. The mesher's
// status.
inline int bl_planar_mesh(const std::vector<std::array<double, 2>> &outer,
                          const std::vector<std::array<double, 2>> &hole, std::vector<double> *xy,
                          std::vector<INT_> *tria)
{
  INT_ nbe = 0, nnode = 0, nquad = 0, ntria = 0, nbg_be = 0, nbg_node = 0, nbg_tria = 0, nsrc = 0;
  std::vector<double> p{0, 0};
  std::vector<INT_> e{0, 0}, id{0};
  const auto loop = [&](const std::vector<std::array<double, 2>> &pts, INT_ loop_id) {
    const INT_ first = nnode + 1, n = static_cast<INT_>(pts.size());
    for (const auto &q : pts) {
      p.insert(p.end(), {q[0], q[1]});
      ++nnode;
    }
    for (INT_ k = 0; k < n; ++k) {
      e.insert(e.end(), {first + k, k + 1 < n ? first + k + 1 : first});
      id.push_back(loop_id);
      ++nbe;
    }
  };
  loop(outer, 1);
  loop(hole, 2);
  INT_ error = 0;
  const auto counted = [&error](const auto &v) {
    using T = typename std::decay_t<decltype(v)>::value_type;
    T *a = ug_alloc_array<T>(&error, v.size());
    if (a)
      std::copy(v.begin(), v.end(), a);
    return a;
  };
  INT_ *bc = counted(std::vector<INT_>(id.size(), 0)), *ids = counted(id), *edges = counted(e);
  INT_ *err = nullptr, *quad = nullptr, *tri = nullptr, *bg_id = nullptr, *bg_edge = nullptr,
       *bg_tria = nullptr;
  double *x = counted(p), *bg_df = nullptr, *bg_met = nullptr, *bg_xy = nullptr, *src_df = nullptr,
         *src_met = nullptr, *src_xy = nullptr;
  int status = error != 0 ? 100000 : 0;
  if (status == 0) {
    std::string w0 = "bl_planar", w1 = "mmsg=0";
    char *argv[] = {w0.data(), w1.data(), nullptr};
    status = molv2_grid_generator(2, argv, 0, &nbe, &nnode, &nquad, &ntria, &nbg_be, &nbg_node, &nbg_tria,
                                  &nsrc, &bc, &ids, &err, &edges, &quad, &tri, &bg_id, &bg_edge, &bg_tria,
                                  nullptr, &x, &bg_df, &bg_met, &bg_xy, &src_df, &src_met, &src_xy);
  }
  if (status == 0 && tri != nullptr && x != nullptr) {
    xy->assign(x, x + 2 * (static_cast<std::size_t>(nnode) + 1));
    tria->assign(tri, tri + 3 * (static_cast<std::size_t>(ntria) + 1));
  } else if (status == 0) {
    status = 1;
  }
  for (INT_ *a : {bc, ids, err, edges, quad, tri, bg_id, bg_edge, bg_tria})
    ug_free(a);
  for (double *a : {x, bg_df, bg_met, bg_xy, src_df, src_met, src_xy})
    ug_free(a);
  return status;
}

// A capped cylinder of radius 0.5 and height 1 standing on a floor that
// grows layers: the floor z = 0 (ID 1) of the half box [-2, 2]^2 x [0, 2],
// whose side walls x = +-2 (ID 2) and y = +-2 (ID 3) and whose top (ID 4)
// close it; the cylinder's side is two half-cylinders, ID 5 (y >= 0) and ID
// 6 (y <= 0), meeting along the lines x = +-0.5, y = 0, and its cap is ID 7.
// The circle has nc points (a multiple of 4, two of them on y = 0 exactly),
// the box nb cells along each horizontal side and nb / 2 up its walls, the
// cylinder nz rows up its side. The floor and the cap are triangulated by
// the planar mesher around the circle; the walls, the top and the side are
// lattice cells split in two. Normals into the box outside the cylinder. An
// empty surface when the planar mesher fails.
inline volume_fixtures::Surface bl_cylinder_on_floor(int nc = 16, int nb = 8, int nz = 4)
{
  const double r = 0.5, w = 2.0, hc = 1.0, hb = 2.0;
  volume_fixtures::Surface s;
  std::map<std::array<double, 3>, INT_> at;
  const auto node = [&](double a, double b, double c) {
    const auto [it, fresh] = at.try_emplace(std::array<double, 3>{a, b, c}, 0);
    if (fresh)
      it->second = s.add_node(a, b, c);
    return it->second;
  };
  // The tria turned so that its normal leans along n.
  const auto tria = [&](INT_ a, INT_ b, INT_ c, const std::array<double, 3> &n, INT_ id) {
    double u[3], v[3];
    for (int k = 0; k < 3; ++k) {
      u[k] = s.x[3 * b + k] - s.x[3 * a + k];
      v[k] = s.x[3 * c + k] - s.x[3 * a + k];
    }
    const double d = (u[1] * v[2] - u[2] * v[1]) * n[0] + (u[2] * v[0] - u[0] * v[2]) * n[1] +
                     (u[0] * v[1] - u[1] * v[0]) * n[2];
    if (d < 0.0)
      std::swap(b, c);
    s.add_tria(a, b, c, id);
  };
  // A lattice cell of corners p00, p10, p11, p01 split in two.
  const auto cell = [&](INT_ p00, INT_ p10, INT_ p11, INT_ p01, const std::array<double, 3> &n, INT_ id) {
    tria(p00, p10, p11, n, id);
    tria(p00, p11, p01, n, id);
  };
  std::vector<std::array<double, 2>> circle;
  for (int k = 0; k < nc; ++k) {
    const double t = 2.0 * M_PI * k / nc;
    double cx = r * std::cos(t), cy = r * std::sin(t);
    cx = std::abs(cx) < 1e-12 ? 0.0 : cx;
    cy = std::abs(cy) < 1e-12 ? 0.0 : cy;
    circle.push_back({cx, cy});
  }
  const auto line = [&](int i) { return -w + 2.0 * w * i / nb; };
  const int nbz = nb / 2;
  const auto height = [&](int k) { return hb * k / nbz; };

  // The floor around the circle and the cap inside it.
  std::vector<std::array<double, 2>> square, hole(circle.rbegin(), circle.rend());
  for (int i = 0; i < nb; ++i)
    square.push_back({line(i), -w});
  for (int i = 0; i < nb; ++i)
    square.push_back({w, line(i)});
  for (int i = nb; i > 0; --i)
    square.push_back({line(i), w});
  for (int i = nb; i > 0; --i)
    square.push_back({-w, line(i)});
  for (const auto &[outer, inner, z, id] :
       {std::tuple{square, hole, 0.0, INT_(1)},
        std::tuple{circle, std::vector<std::array<double, 2>>{}, hc, INT_(7)}}) {
    std::vector<double> xy;
    std::vector<INT_> tri;
    if (bl_planar_mesh(outer, inner, &xy, &tri) != 0)
      return {};
    std::vector<INT_> map(xy.size() / 2, 0);
    for (std::size_t n = 1; n < map.size(); ++n)
      map[n] = node(xy[2 * n], xy[2 * n + 1], z);
    for (std::size_t t = 1; t < tri.size() / 3; ++t)
      tria(map[static_cast<std::size_t>(tri[3 * t])], map[static_cast<std::size_t>(tri[3 * t + 1])],
           map[static_cast<std::size_t>(tri[3 * t + 2])], {0, 0, 1}, id);
  }

  // The walls and the top.
  for (int i = 0; i < nb; ++i)
    for (int k = 0; k < nbz; ++k)
      for (const double side : {-w, w}) {
        const double a0 = line(i), a1 = line(i + 1), z0 = height(k), z1 = height(k + 1);
        cell(node(side, a0, z0), node(side, a1, z0), node(side, a1, z1), node(side, a0, z1), {-side, 0, 0},
             2);
        cell(node(a0, side, z0), node(a1, side, z0), node(a1, side, z1), node(a0, side, z1), {0, -side, 0},
             3);
      }
  for (int i = 0; i < nb; ++i)
    for (int j = 0; j < nb; ++j)
      cell(node(line(i), line(j), hb), node(line(i + 1), line(j), hb), node(line(i + 1), line(j + 1), hb),
           node(line(i), line(j + 1), hb), {0, 0, -1}, 4);

  // The two half-cylinders.
  for (int k = 0; k < nc; ++k) {
    const auto &p = circle[static_cast<std::size_t>(k)];
    const auto &q = circle[static_cast<std::size_t>((k + 1) % nc)];
    const std::array<double, 3> out{p[0] + q[0], p[1] + q[1], 0.0};
    for (int m = 0; m < nz; ++m) {
      const double z0 = hc * m / nz, z1 = hc * (m + 1) / nz;
      cell(node(p[0], p[1], z0), node(q[0], q[1], z0), node(q[0], q[1], z1), node(p[0], p[1], z1), out,
           2 * k < nc ? 5 : 6);
    }
  }
  return s;
}

} // namespace bl_fixtures

#endif
