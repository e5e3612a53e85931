// Test grids and line capture that need no GoogleTest, so that benchmarks
// and the tests of other folders can share them: a tetrahedral grid builder,
// the Kuhn-split cube, and a collector of ug_message / ug_error_message lines.
//
// All arrays are 1-based like the library's (entry 0 present and unused).
#ifndef TET_GRID_FIXTURES_H
#define TET_GRID_FIXTURES_H

#include "ru3.h"
#include "ug.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace fixtures
{

struct TetGrid {
  INT_ nnode = 0, ntet = 0;
  std::vector<double> xyz{0, 0, 0};
  std::vector<INT_> tet{0, 0, 0, 0};

  INT_ add_node(double x, double y, double z)
  {
    xyz.insert(xyz.end(), {x, y, z});
    return ++nnode;
  }
  void add_tet(INT_ a, INT_ b, INT_ c, INT_ d)
  {
    tet.insert(tet.end(), {a, b, c, d});
    ++ntet;
  }
  const double *node(INT_ n) const { return &xyz[3 * static_cast<std::size_t>(n)]; }
};

// The box [0,L]^3 cut into n^3 cells, each split into 6 positive
// tetrahedra around its main diagonal (Kuhn's triangulation, conforming).
inline TetGrid kuhn_cube(int n, double L = 1.0)
{
  TetGrid g;
  const double h = L / n;
  auto id = [n](int i, int j, int k) { return static_cast<INT_>(1 + i + (n + 1) * (j + (n + 1) * k)); };
  g.xyz.reserve(3 * (static_cast<std::size_t>(n + 1) * (n + 1) * (n + 1) + 1));
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i)
        g.add_node(i * h, j * h, k * h);
  g.tet.reserve(4 * (6 * static_cast<std::size_t>(n) * n * n + 1));
  static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        for (const auto &p : perms) {
          int c[3] = {i, j, k};
          INT_ v[4];
          v[0] = id(c[0], c[1], c[2]);
          for (int s = 0; s < 3; ++s) {
            ++c[p[s]];
            v[s + 1] = id(c[0], c[1], c[2]);
          }
          if (ru3_tet_vol(v[0], v[1], v[2], v[3], g.xyz.data()) < 0)
            std::swap(v[1], v[2]);
          g.add_tet(v[0], v[1], v[2], v[3]);
        }
  return g;
}

// Collects ug_message and ug_error_message lines while alive.
class CapturedLines
{
public:
  CapturedLines()
  {
    out().clear();
    err().clear();
    ug_register_message(&on_message);
    ug_register_error_message(&on_error);
  }
  ~CapturedLines()
  {
    ug_register_message(nullptr);
    ug_register_error_message(nullptr);
  }
  CapturedLines(const CapturedLines &) = delete;
  CapturedLines &operator=(const CapturedLines &) = delete;

  const std::vector<std::string> &messages() const { return out(); }
  const std::vector<std::string> &errors() const { return err(); }

private:
  static std::vector<std::string> &out()
  {
    static std::vector<std::string> v;
    return v;
  }
  static std::vector<std::string> &err()
  {
    static std::vector<std::string> v;
    return v;
  }
  static INT_ on_message(FILE *, INT_, const char *text)
  {
    out().emplace_back(text);
    return 0;
  }
  static INT_ on_error(FILE *, const char *text)
  {
    err().emplace_back(text);
    return 0;
  }
};

} // namespace fixtures

#endif
