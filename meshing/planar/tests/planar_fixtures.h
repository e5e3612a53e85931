// Planar domains by formula for the mesher's tests and benchmarks: closed
// boundary loops with the domain on the left of every edge (outer loops
// counter-clockwise, holes clockwise). Arrays are 1-based like the
// library's (entry 0 present and unused). Needs no GoogleTest.
#ifndef PLANAR_FIXTURES_H
#define PLANAR_FIXTURES_H

#include "ug.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace planar_fixtures
{

struct Domain {
  std::string name;
  INT_ nnode = 0, nbedge = 0;
  std::vector<double> xy{0, 0};
  std::vector<INT_> edge{0, 0}, id{0};
  // Expected result of the boundary triangulation: 0, or the error number.
  int expected = 0;

  INT_ add_node(double x, double y)
  {
    xy.push_back(x), xy.push_back(y);
    return ++nnode;
  }
  void add_edge(INT_ a, INT_ b, INT_ edge_id)
  {
    edge.push_back(a), edge.push_back(b), id.push_back(edge_id);
    ++nbedge;
  }
  // A closed loop through the points in the given order.
  void loop(const std::vector<std::pair<double, double>> &p, INT_ edge_id = 1)
  {
    const INT_ first = nnode + 1, n = static_cast<INT_>(p.size());
    for (const auto &q : p)
      add_node(q.first, q.second);
    for (INT_ k = 0; k < n; ++k)
      add_edge(first + k, k + 1 < n ? first + k + 1 : first, edge_id);
  }
  // The polyline through corners c0, c1, ... with n_per_side points per side
  // (corners included once), closed.
  void polygon(const std::vector<std::pair<double, double>> &corner, int n_per_side, INT_ edge_id = 1)
  {
    std::vector<std::pair<double, double>> p;
    const std::size_t m = corner.size();
    for (std::size_t i = 0; i < m; ++i) {
      const auto a = corner[i], b = corner[(i + 1) % m];
      for (int k = 0; k < n_per_side; ++k) {
        const double t = static_cast<double>(k) / n_per_side;
        p.emplace_back(a.first + t * (b.first - a.first), a.second + t * (b.second - a.second));
      }
    }
    loop(p, edge_id);
  }
};

using Points = std::vector<std::pair<double, double>>;

// n points on an ellipse with semi-axes (a, b) about (cx, cy), counter-
// clockwise, or clockwise for a hole.
inline Points ellipse_points(int n, double a, double b, double cx = 0, double cy = 0, bool clockwise = false)
{
  Points p;
  for (int k = 0; k < n; ++k) {
    const double t = 2.0 * M_PI * k / n * (clockwise ? -1.0 : 1.0);
    p.emplace_back(cx + a * std::cos(t), cy + b * std::sin(t));
  }
  return p;
}

inline Domain convex_ngon(int n)
{
  Domain d;
  d.name = "convex " + std::to_string(n) + "-gon";
  d.loop(ellipse_points(n, 1.0, 1.0));
  return d;
}

// The unit square with n boundary edges per side.
inline Domain square(int n)
{
  Domain d;
  d.name = "square " + std::to_string(n);
  d.polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, n, 1);
  return d;
}

inline Domain square_with_hole()
{
  Domain d;
  d.name = "square with square hole";
  d.polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 4, 1);
  d.polygon({{0.35, 0.35}, {0.35, 0.65}, {0.65, 0.65}, {0.65, 0.35}}, 2, 2);
  return d;
}

inline Domain l_shape()
{
  Domain d;
  d.name = "L-shape";
  d.polygon({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 4);
  return d;
}

inline Domain annulus()
{
  Domain d;
  d.name = "annulus 64/32";
  d.loop(ellipse_points(64, 1.0, 1.0), 1);
  d.loop(ellipse_points(32, 0.5, 0.5, 0, 0, true), 2);
  return d;
}

// A symmetric 4-digit section of 12 % thickness in a far-field box; the
// section's points cluster at the leading and trailing edges (cosine
// spacing), the box is coarse.
inline Domain airfoil_in_box(int n_half = 40)
{
  Domain d;
  d.name = "airfoil in a box";
  d.polygon({{-4, -4}, {5, -4}, {5, 4}, {-4, 4}}, 6, 1);
  auto thickness = [](double x) {
    return 0.6 * (0.2969 * std::sqrt(x) - 0.1260 * x - 0.3516 * x * x + 0.2843 * x * x * x -
                  0.1036 * x * x * x * x);
  };
  // Clockwise round the section (a hole of the domain): upper surface from
  // the trailing edge forward, then the lower surface back.
  Points p;
  for (int k = 0; k < n_half; ++k) {
    const double x = 0.5 * (1.0 + std::cos(M_PI * k / n_half));
    p.emplace_back(x, k == 0 ? 0.0 : -thickness(x));
  }
  for (int k = 0; k < n_half; ++k) {
    const double x = 0.5 * (1.0 - std::cos(M_PI * k / n_half));
    p.emplace_back(x, k == 0 ? 0.0 : thickness(x));
  }
  // The list above runs trailing edge -> lower surface -> leading edge ->
  // upper surface, which is counter-clockwise; a hole runs the other way.
  Points cw(p.rbegin(), p.rend());
  d.loop(cw, 2);
  return d;
}

// A comb: a bar with `slots` narrow slots cut from its top.
inline Domain comb(int slots = 10)
{
  Domain d;
  d.name = "comb";
  Points p{{0, 0}, {2.0 * slots + 1, 0}};
  double x = 2.0 * slots + 1;
  p.emplace_back(x, 3);
  for (int s = 0; s < slots; ++s) {
    p.emplace_back(x - 1.0, 3);
    p.emplace_back(x - 1.0, 0.5);
    p.emplace_back(x - 1.9, 0.5);
    p.emplace_back(x - 1.9, 3);
    x -= 2.0;
  }
  p.emplace_back(0, 3);
  d.loop(p);
  return d;
}

// A thin zig-zag strip: long lower edges (length about 5) and an upper side
// sampled every 0.25 only 0.2 above them, so that the long edges are not
// Delaunay edges of the boundary nodes and have to be recovered (the
// thinner the gap, the more passes recovery needs).
inline Domain zigzag(int teeth = 4, double gap = 0.2)
{
  Domain d;
  d.name = "thin zig-zag";
  auto zig = [](double x) {
    const int k = static_cast<int>(std::floor(x / 5.0));
    const double t = x / 5.0 - k;
    const double y0 = -(k % 2), y1 = -((k + 1) % 2);
    return y0 + t * (y1 - y0);
  };
  Points p;
  for (int k = 0; k <= teeth; ++k)
    p.emplace_back(5.0 * k, -(k % 2));
  const int n_upper = 20 * teeth;
  for (int j = n_upper; j >= 0; --j) {
    const double x = 0.25 * j;
    p.emplace_back(x, (j == n_upper ? -(teeth % 2) : zig(x)) + gap);
  }
  d.loop(p);
  return d;
}

inline Domain two_squares()
{
  Domain d;
  d.name = "two disjoint squares";
  d.polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 3, 1);
  d.polygon({{2, 0}, {3, 0}, {3, 1}, {2, 1}}, 3, 2);
  return d;
}

inline Domain island_in_hole()
{
  Domain d = square_with_hole();
  d.name = "island inside a hole";
  d.polygon({{0.45, 0.45}, {0.55, 0.45}, {0.55, 0.55}, {0.45, 0.55}}, 1, 3);
  d.expected = 2101;
  return d;
}

// Two nodes of the loop at the same position (node 3 repeats node 2's).
inline Domain duplicate_node()
{
  Domain d;
  d.name = "duplicate node";
  d.loop({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}});
  d.expected = 202106;
  return d;
}

// Every fixture of the kernel table, valid ones first.
inline std::vector<Domain> all_domains()
{
  return {convex_ngon(12), square_with_hole(), l_shape(),     annulus(),        airfoil_in_box(),
          comb(),          zigzag(),           two_squares(), island_in_hole(), duplicate_node()};
}

// Large inputs of the benchmarks: an ellipse of n points, and a plate with
// nx x ny circular holes of m points each in unit cells.
inline Domain ellipse(int n)
{
  Domain d;
  d.name = "ellipse";
  d.loop(ellipse_points(n, 2.0, 1.0));
  return d;
}

inline Domain plate_with_holes(int nx, int ny, int points_per_hole)
{
  Domain d;
  d.name = "plate with holes";
  d.polygon({{0, 0}, {1.0 * nx, 0}, {1.0 * nx, 1.0 * ny}, {0, 1.0 * ny}}, 4 * std::max(nx, ny), 1);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      d.loop(ellipse_points(points_per_hole, 0.3, 0.3, i + 0.5, j + 0.5, true), 2);
  return d;
}

} // namespace planar_fixtures

#endif
