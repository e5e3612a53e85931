// Small hexahedral grids for the glue tests: an axis lattice of cubes with
// its boundary quads (normals into their hexahedra) and boundary nodes
// numbered first, as the core's level meshes are.
#ifndef FYX3_HEXGRID_H
#define FYX3_HEXGRID_H

#include "ug.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace fyx3_fix
{

struct HexGrid {
  INT_ nnode = 0, nhex = 0, nquad = 0, nnodeb = 0;
  std::vector<double> x{0, 0, 0};
  std::vector<INT_> hex{0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<INT_> quad{0, 0, 0, 0};
  std::vector<INT_> qhex{0}, qface{0};
};

// nx x ny x nz cubes of edge h from (x0, y0, z0), less the cells in
// `left_out` (cell (i, j, k) is i + nx (j + ny k)).
inline HexGrid hex_grid(double x0, double y0, double z0, int nx, int ny, int nz, double h,
                        const std::vector<int> &left_out = {})
{
  static const int di[8] = {0, 1, 1, 0, 0, 1, 1, 0}, dj[8] = {0, 0, 1, 1, 0, 0, 1, 1},
                   dk[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  static const int face[6][4] = {{0, 3, 7, 4}, {2, 1, 5, 6}, {1, 0, 4, 5},
                                 {3, 2, 6, 7}, {0, 1, 2, 3}, {5, 4, 7, 6}};
  auto lid = [&](int i, int j, int k) { return i + (nx + 1) * (j + (ny + 1) * k); };
  auto in = [&](int i, int j, int k) {
    return i >= 0 && j >= 0 && k >= 0 && i < nx && j < ny && k < nz &&
           std::find(left_out.begin(), left_out.end(), i + nx * (j + ny * k)) == left_out.end();
  };
  const int nl = (nx + 1) * (ny + 1) * (nz + 1);
  std::vector<int> bnd(nl, 0), num(nl, 0), used(nl, 0);
  std::vector<std::array<int, 8>> cells;
  std::vector<std::array<int, 6>> outer;
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        if (!in(i, j, k))
          continue;
        std::array<int, 8> c;
        for (int m = 0; m < 8; ++m)
          c[m] = lid(i + di[m], j + dj[m], k + dk[m]);
        for (const int v : c)
          used[v] = 1;
        cells.push_back(c);
        const bool out[6] = {!in(i - 1, j, k), !in(i + 1, j, k), !in(i, j - 1, k),
                             !in(i, j + 1, k), !in(i, j, k - 1), !in(i, j, k + 1)};
        std::array<int, 6> o;
        for (int f = 0; f < 6; ++f) {
          o[f] = out[f];
          if (out[f])
            for (int m = 0; m < 4; ++m)
              bnd[c[face[f][m]]] = 1;
        }
        outer.push_back(o);
      }
  HexGrid g;
  int n = 0;
  for (int pass = 1; pass >= 0; --pass)
    for (int p = 0; p < nl; ++p)
      if (used[p] != 0 && bnd[p] == pass)
        num[p] = ++n;
  g.nnode = n;
  g.x.resize(3 * static_cast<std::size_t>(n + 1));
  for (int k = 0; k <= nz; ++k)
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) {
        const int v = num[lid(i, j, k)];
        if (v == 0)
          continue;
        g.x[3 * v] = x0 + i * h;
        g.x[3 * v + 1] = y0 + j * h;
        g.x[3 * v + 2] = z0 + k * h;
        g.nnodeb += bnd[lid(i, j, k)];
      }
  for (std::size_t c = 0; c < cells.size(); ++c) {
    ++g.nhex;
    for (int m = 0; m < 8; ++m)
      g.hex.push_back(num[cells[c][m]]);
    for (int f = 0; f < 6; ++f)
      if (outer[c][f]) {
        ++g.nquad;
        for (int m = 0; m < 4; ++m)
          g.quad.push_back(num[cells[c][face[f][m]]]);
        g.qhex.push_back(g.nhex);
        g.qface.push_back(f + 1);
      }
  }
  return g;
}

} // namespace fyx3_fix

#endif
