// Closed and open tria surfaces for the boundary-surface tests, and the
// checks run on every face-neighbour result.
//
// Arrays are 1-based like the library's (fixtures::TriaSurface).
#ifndef RU3_SURF_FIXTURES_H
#define RU3_SURF_FIXTURES_H

#include "ru3_surf.h"
#include "ug23_fixtures.h"

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace surf
{

using fixtures::TriaSurface;

// Appends the surface of the box [lo, hi]^3 with every side cut into 2 n^2
// trias, normals pointing out of the box (or into it with inward).
inline void add_box(TriaSurface &s, double lo, double hi, int n, bool inward = false)
{
  const double h = (hi - lo) / n;
  std::map<std::array<int, 3>, INT_> node;
  auto id = [&](int i, int j, int k) {
    const std::array<int, 3> key = {i, j, k};
    auto it = node.find(key);
    if (it != node.end())
      return it->second;
    return node[key] = s.add_node(lo + i * h, lo + j * h, lo + k * h);
  };
  // Each side: a fixed axis at 0 or n and two running axes.
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
          INT_ q[4];
          const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
          for (int c = 0; c < 4; ++c) {
            int ijk[3];
            ijk[axis] = side * n;
            ijk[u] = a + du[c];
            ijk[v] = b + dv[c];
            q[c] = id(ijk[0], ijk[1], ijk[2]);
          }
          // (u, v) order gives a normal along +axis.
          const bool out_positive = (side == 1) != inward;
          if (out_positive) {
            s.add_tria(q[0], q[1], q[2]);
            s.add_tria(q[0], q[2], q[3]);
          } else {
            s.add_tria(q[0], q[2], q[1]);
            s.add_tria(q[0], q[3], q[2]);
          }
        }
    }
}

// Appends an icosphere of the given radius and centre: the icosahedron with
// every tria split into four `levels` times, normals outward.
inline void add_icosphere(TriaSurface &s, int levels, double radius = 1.0, double cx = 0, double cy = 0,
                          double cz = 0)
{
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<std::array<double, 3>> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                          {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                          {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                       {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                       {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                       {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  for (int l = 0; l < levels; ++l) {
    std::map<std::pair<int, int>, int> mid;
    auto middle = [&](int a, int b) {
      const std::pair<int, int> key = {std::min(a, b), std::max(a, b)};
      auto it = mid.find(key);
      if (it != mid.end())
        return it->second;
      p.push_back({(p[a][0] + p[b][0]) / 2, (p[a][1] + p[b][1]) / 2, (p[a][2] + p[b][2]) / 2});
      return mid[key] = static_cast<int>(p.size()) - 1;
    };
    std::vector<std::array<int, 3>> g;
    for (const auto &tr : f) {
      const int a = middle(tr[0], tr[1]), b = middle(tr[1], tr[2]), c = middle(tr[2], tr[0]);
      g.push_back({tr[0], a, c});
      g.push_back({tr[1], b, a});
      g.push_back({tr[2], c, b});
      g.push_back({a, b, c});
    }
    f.swap(g);
  }
  const INT_ base = s.nnode;
  for (const auto &q : p) {
    const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    s.add_node(cx + radius * q[0] / l, cy + radius * q[1] / l, cz + radius * q[2] / l);
  }
  for (const auto &tr : f)
    s.add_tria(base + tr[0] + 1, base + tr[1] + 1, base + tr[2] + 1);
}

// Reverses tria i (nodes 2 and 3 exchanged).
inline void flip(TriaSurface &s, INT_ i)
{
  std::swap(s.tria[3 * i + 1], s.tria[3 * i + 2]);
}

// Flips about `fraction` of the trias first..last at random; returns which.
inline std::vector<bool> flip_random(TriaSurface &s, INT_ first, INT_ last, double fraction, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<bool> flipped(static_cast<std::size_t>(s.ntria) + 1, false);
  for (INT_ i = first; i <= last; ++i)
    if (u(rng) < fraction) {
      flip(s, i);
      flipped[i] = true;
    }
  return flipped;
}

// Unnormalised normal of tria i and the vector from `c` to its centroid.
inline double outward_dot(const TriaSurface &s, INT_ i, double cx, double cy, double cz)
{
  double nx, ny, nz, l2;
  const INT_ *t = &s.tria[3 * i];
  ru3_face_area(t[0], t[1], t[2], &nx, &ny, &nz, &l2, s.xyz.data());
  double g[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k)
    for (int d = 0; d < 3; ++d)
      g[d] += s.xyz[3 * t[k] + d] / 3;
  return nx * (g[0] - cx) + ny * (g[1] - cy) + nz * (g[2] - cz);
}

// Face neighbours: every positive entry in range, reciprocal, across an edge
// that both trias hold and run in opposite directions; entries of edges
// shared by exactly two trias present when `complete`.
inline std::string check_links(INT_ ntria, const std::vector<INT_> &tria, const INT_ *nbr,
                               bool complete = true)
{
  std::ostringstream why;
  for (INT_ i = 1; i <= ntria; ++i)
    for (int k = 0; k < 3; ++k) {
      const INT_ f = nbr[3 * i + k];
      if (f < 0 || f > ntria)
        return (why << "tria " << i << " entry " << k + 1 << " = " << f << " out of range", why.str());
      if (f == 0)
        continue;
      const INT_ a = tria[3 * i + (k + 1) % 3], b = tria[3 * i + (k + 2) % 3];
      int s = -1;
      for (int q = 0; q < 3; ++q)
        if (nbr[3 * f + q] == i)
          s = q;
      if (s < 0)
        return (why << "tria " << f << " does not link back to " << i, why.str());
      if (tria[3 * f + (s + 1) % 3] != b || tria[3 * f + (s + 2) % 3] != a)
        return (why << "trias " << i << " and " << f << " do not run edge " << a << "-" << b << " oppositely",
                why.str());
    }
  if (complete) {
    const std::vector<INT_> ref = fixtures::reference_tria_neighbors(ntria, tria);
    for (INT_ i = 1; i <= ntria; ++i)
      for (int k = 0; k < 3; ++k)
        if (ref[3 * i + k] != 0 && nbr[3 * i + k] != ref[3 * i + k])
          return (why << "tria " << i << " edge " << k + 1 << " should link " << ref[3 * i + k], why.str());
  }
  return "";
}

// Runs ru3_ibfibf2 and keeps the neighbours.
struct Neighbours {
  int status = 0;
  std::vector<INT_> nbr;
};
inline Neighbours run_ibfibf2(TriaSurface &s, INT_ marking, INT_ message, INT_ multiple, INT_ reorder,
                              const INT_ *bc = nullptr, INT_ *recon = nullptr, INT_ *mark = nullptr)
{
  Neighbours r;
  INT_ *nbr = nullptr;
  r.status = ru3_ibfibf2(marking, message, multiple, reorder, s.ntria, bc, s.tria.data(), recon, nullptr,
                         &nbr, mark, s.xyz.data());
  if (nbr != nullptr)
    r.nbr.assign(nbr, nbr + 3 * (s.ntria + 1));
  ug_free(nbr);
  return r;
}

} // namespace surf

#endif
