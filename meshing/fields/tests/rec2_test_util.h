// Planar triangulations for the reconnection tests and benchmark: random
// points triangulated by a sweep (each new point, in order of x, joined to
// the hull edges it sees), tria neighbours, and the checks of a result.
#ifndef REC2_TEST_UTIL_H
#define REC2_TEST_UTIL_H

#include "ug2.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

struct Triangulation {
  INT_ nnode = 0, ntria = 0;
  std::vector<double> xy{0, 0};
  std::vector<INT_> tria{0, 0, 0};
  std::vector<INT_> nbr;

  double orient(INT_ a, INT_ b, INT_ c) const
  {
    return (xy[2 * b] - xy[2 * a]) * (xy[2 * c + 1] - xy[2 * a + 1]) -
           (xy[2 * b + 1] - xy[2 * a + 1]) * (xy[2 * c] - xy[2 * a]);
  }
  void add_tria(INT_ a, INT_ b, INT_ c)
  {
    tria.insert(tria.end(), {a, b, c});
    ++ntria;
  }
  // Neighbours through the grid library's node-to-tria lists.
  void build_neighbors()
  {
    INT_ capacity = 0, length = 0;
    INT_ *list = nullptr;
    std::vector<INT_> index(static_cast<std::size_t>(nnode) + 2);
    nbr.assign(3 * (static_cast<std::size_t>(ntria) + 1), 0);
    int status = ug2_ielin(1, ntria, &capacity, nnode, &length, tria.data(), nullptr, &list, index.data());
    if (status == 0)
      status = ug2_ieliel(ntria, list, tria.data(), index.data(), nbr.data());
    ug_free(list);
    if (status != 0)
      nbr.clear(); // no neighbours: whatever needs them fails on the empty array
  }
};

// n random points in the unit square, numbered in order of x, triangulated
// by the sweep: a valid triangulation of their convex hull, full of slivers.
inline Triangulation sweep_triangulation(INT_ n, unsigned seed)
{
  Triangulation t;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::pair<double, double>> p(static_cast<std::size_t>(n));
  for (auto &q : p)
    q = {u(rng), u(rng)};
  std::sort(p.begin(), p.end());
  for (const auto &q : p)
    t.xy.insert(t.xy.end(), {q.first, q.second});
  t.nnode = n;
  std::vector<INT_> hull = t.orient(1, 2, 3) > 0 ? std::vector<INT_>{1, 2, 3} : std::vector<INT_>{1, 3, 2};
  t.add_tria(hull[0], hull[1], hull[2]);
  std::vector<char> visible;
  for (INT_ q = 4; q <= n; ++q) {
    const std::size_t h = hull.size();
    visible.assign(h, 0);
    for (std::size_t i = 0; i < h; ++i) {
      const INT_ a = hull[i], b = hull[(i + 1) % h];
      if (t.orient(a, b, q) < 0) {
        visible[i] = 1;
        t.add_tria(b, a, q);
      }
    }
    // The visible edges form one chain s .. e; its inner vertices leave the
    // hull and q takes their place.
    std::size_t s = 0;
    while (!(visible[s] && !visible[(s + h - 1) % h]))
      ++s;
    std::size_t e = s;
    while (visible[(e + 1) % h])
      e = (e + 1) % h;
    std::vector<INT_> next;
    for (std::size_t i = (e + 1) % h;; i = (i + 1) % h) {
      next.push_back(hull[i]);
      if (i == s)
        break;
    }
    next.push_back(q);
    hull.swap(next);
  }
  t.build_neighbors();
  return t;
}

// "" when every tria is counter-clockwise and neighbours are reciprocal
// across the same edge run oppositely; else the first problem.
inline std::string check_triangulation(const Triangulation &t)
{
  std::ostringstream why;
  for (INT_ i = 1; i <= t.ntria; ++i) {
    const INT_ *c = &t.tria[3 * i];
    if (!(t.orient(c[0], c[1], c[2]) > 0))
      return (why << "tria " << i << " not counter-clockwise", why.str());
    for (int k = 0; k < 3; ++k) {
      const INT_ j = t.nbr[3 * i + k];
      if (j == 0)
        continue;
      if (j < 0 || j > t.ntria)
        return (why << "tria " << i << " neighbour " << j << " out of range", why.str());
      int m = 0;
      while (m < 3 && t.nbr[3 * j + m] != i)
        ++m;
      if (m == 3)
        return (why << "trias " << i << " and " << j << " not reciprocal", why.str());
      if (c[(k + 1) % 3] != t.tria[3 * j + (m + 2) % 3] || c[(k + 2) % 3] != t.tria[3 * j + (m + 1) % 3])
        return (why << "trias " << i << " and " << j << " do not share their edge", why.str());
    }
  }
  return "";
}

// In-circle determinant: positive when d lies inside the circumcircle of the
// counter-clockwise (a, b, c), scaled by the sizes involved so that the
// result is relative.
inline double incircle(const Triangulation &t, INT_ a, INT_ b, INT_ c, INT_ d)
{
  const double dx = t.xy[2 * d], dy = t.xy[2 * d + 1];
  const double ax = t.xy[2 * a] - dx, ay = t.xy[2 * a + 1] - dy;
  const double bx = t.xy[2 * b] - dx, by = t.xy[2 * b + 1] - dy;
  const double cx = t.xy[2 * c] - dx, cy = t.xy[2 * c + 1] - dy;
  const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  const double det = a2 * (bx * cy - by * cx) - b2 * (ax * cy - ay * cx) + c2 * (ax * by - ay * bx);
  const double scale = std::max(a2, std::max(b2, c2));
  return det / (scale * scale);
}

// Angle at node v of the triangle (v, a, b), from v-a to v-b.
inline double angle_at(const Triangulation &t, INT_ v, INT_ a, INT_ b)
{
  const double ux = t.xy[2 * a] - t.xy[2 * v], uy = t.xy[2 * a + 1] - t.xy[2 * v + 1];
  const double wx = t.xy[2 * b] - t.xy[2 * v], wy = t.xy[2 * b + 1] - t.xy[2 * v + 1];
  return std::atan2(ux * wy - uy * wx, ux * wx + uy * wy);
}

// Over the interior edges: how many fail the in-circle test by more than
// the relative tolerance, and by how much the two angles facing an edge
// exceed pi at most (an edge passes the empty-circumcircle test exactly
// when they sum to at most pi).
struct DelaunayReport {
  INT_ failing = 0;
  double max_excess = -M_PI;
};

inline DelaunayReport delaunay_report(const Triangulation &t, double tolerance)
{
  DelaunayReport r;
  for (INT_ i = 1; i <= t.ntria; ++i)
    for (int k = 0; k < 3; ++k) {
      const INT_ j = t.nbr[3 * i + k];
      if (j <= i)
        continue;
      int m = 0;
      while (t.nbr[3 * j + m] != i)
        ++m;
      const INT_ *c = &t.tria[3 * i], *d = &t.tria[3 * j];
      if (incircle(t, c[0], c[1], c[2], d[m]) > tolerance)
        ++r.failing;
      const double sum = angle_at(t, c[k], c[(k + 1) % 3], c[(k + 2) % 3]) +
                         angle_at(t, d[m], d[(m + 1) % 3], d[(m + 2) % 3]);
      r.max_excess = std::max(r.max_excess, sum - M_PI);
    }
  return r;
}

#endif
