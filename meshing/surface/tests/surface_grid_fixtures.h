// Small surface triangulations for the mesher's tests and benchmarks: nodes
// with uv and xyz, trias and their neighbours, 1-based like the library's.
// Needs no GoogleTest.
#ifndef SURFACE_GRID_FIXTURES_H
#define SURFACE_GRID_FIXTURES_H

#include "ug.h"

#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace surface_fixtures
{

struct SurfGrid {
  std::vector<double> uv{0, 0}, xyz{0, 0, 0};
  std::vector<INT_> tria{0, 0, 0}, nbr{0, 0, 0};
  INT_ nnode = 0, ntria = 0;

  INT_ node(double u, double v, double x, double y, double z)
  {
    uv.insert(uv.end(), {u, v});
    xyz.insert(xyz.end(), {x, y, z});
    return ++nnode;
  }
  INT_ flat(double u, double v) { return node(u, v, u, v, 0.0); }
  INT_ add(INT_ a, INT_ b, INT_ c)
  {
    tria.insert(tria.end(), {a, b, c});
    return ++ntria;
  }
  // Neighbour k across the side opposite corner k; 0 on the boundary.
  void link()
  {
    nbr.assign(tria.size(), 0);
    std::map<std::pair<INT_, INT_>, std::pair<INT_, int>> side;
    for (INT_ t = 1; t <= ntria; ++t)
      for (int k = 0; k < 3; ++k) {
        const INT_ p = tria[3 * t + (k + 1) % 3], q = tria[3 * t + (k + 2) % 3];
        auto it = side.find({q, p});
        if (it != side.end()) {
          nbr[3 * t + k] = it->second.first;
          nbr[3 * it->second.first + it->second.second] = t;
          side.erase(it);
        } else {
          side[{p, q}] = {t, k};
        }
      }
  }
  // True when p-q is a side of some tria.
  bool has_edge(INT_ p, INT_ q) const
  {
    for (INT_ t = 1; t <= ntria; ++t)
      for (int k = 0; k < 3; ++k) {
        const INT_ u = tria[3 * t + k], v = tria[3 * t + (k + 1) % 3];
        if ((u == p && v == q) || (u == q && v == p))
          return true;
      }
    return false;
  }
};

// A strip of a cylinder of radius 1 (u = angle, v = axis), nu x nv cells
// over an angle of `arc` radians and a height of nv * h, each cell split
// along a random diagonal (seeded) or along the same one. Row j is shifted
// by shear x j cells, so that with a shear the cells are parallelograms
// with a short and a long diagonal.
inline SurfGrid cylinder_strip(int nu, int nv, double arc, double h, bool random_diagonals, unsigned seed = 1,
                               double shear = 0.0)
{
  SurfGrid g;
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) {
      const double u = arc * (i + shear * j) / nu, v = h * j;
      g.node(u, v, std::cos(u), std::sin(u), v);
    }
  std::mt19937 rng(seed);
  auto id = [nu](int i, int j) { return static_cast<INT_>(j * (nu + 1) + i + 1); };
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const INT_ a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
      if (random_diagonals && (rng() & 1)) {
        g.add(a, b, d), g.add(b, c, d);
      } else {
        g.add(a, b, c), g.add(a, c, d);
      }
    }
  g.link();
  return g;
}

} // namespace surface_fixtures

#endif
