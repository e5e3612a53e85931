// Checks of a mixed quad/triangle grid of a planar domain that use no mesher
// code, and the graded domains of the interior-core tests and benchmarks.
// Needs no GoogleTest; every check returns an empty text when it passes,
// else what failed first.
//
// The grid may carry hanging nodes where a core quad meets two quads of
// half its size: a quad side a -> b is then matched by the two half sides
// b -> m and m -> a through its midpoint node m.
#ifndef FYX2_ORACLE_H
#define FYX2_ORACLE_H

#include "planar_fixtures.h"
#include "ug.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fyx2_oracle
{

// A square [0, side]^2 with n_side edges per side and a circular hole of
// the given radius at its centre whose edges are `ratio` times shorter.
inline planar_fixtures::Domain square_with_circular_hole(double side = 10.0, int n_side = 20,
                                                         double radius = 0.5, double ratio = 16.0)
{
  planar_fixtures::Domain d;
  d.name = "square with circular hole";
  d.polygon({{0, 0}, {side, 0}, {side, side}, {0, side}}, n_side, 1);
  const double h = side / n_side / ratio;
  const int n = std::max(8, static_cast<int>(std::lround(2.0 * M_PI * radius / h)));
  d.loop(planar_fixtures::ellipse_points(n, radius, radius, side / 2, side / 2, true), 2);
  return d;
}

// The domain as the mesher reads it: its loops (runs of consecutive edges
// that close) turned counter-clockwise when they lie inside an even number
// of other loops, clockwise (holes) otherwise.
inline planar_fixtures::Domain oriented(planar_fixtures::Domain d)
{
  std::vector<std::pair<INT_, INT_>> loops;
  for (INT_ first = 1, e = 1; e <= d.nbedge; ++e)
    if (d.edge[2 * e + 1] == d.edge[2 * first]) {
      loops.emplace_back(first, e);
      first = e + 1;
    }
  auto inside = [&](double x, double y, std::pair<INT_, INT_> loop) {
    bool in = false;
    for (INT_ e = loop.first; e <= loop.second; ++e) {
      const double xa = d.xy[2 * d.edge[2 * e]], ya = d.xy[2 * d.edge[2 * e] + 1];
      const double xb = d.xy[2 * d.edge[2 * e + 1]], yb = d.xy[2 * d.edge[2 * e + 1] + 1];
      if ((ya > y) != (yb > y) && x < xa + (y - ya) * (xb - xa) / (yb - ya))
        in = !in;
    }
    return in;
  };
  for (std::size_t k = 0; k < loops.size(); ++k) {
    double a = 0.0;
    for (INT_ e = loops[k].first; e <= loops[k].second; ++e) {
      const INT_ p = d.edge[2 * e], q = d.edge[2 * e + 1];
      a += d.xy[2 * p] * d.xy[2 * q + 1] - d.xy[2 * q] * d.xy[2 * p + 1];
    }
    const INT_ v = d.edge[2 * loops[k].first];
    int depth = 0;
    for (std::size_t m = 0; m < loops.size(); ++m)
      depth += m != k && inside(d.xy[2 * v], d.xy[2 * v + 1], loops[m]);
    if ((depth % 2 == 0) != (a > 0.0))
      for (INT_ e = loops[k].first; e <= loops[k].second; ++e)
        std::swap(d.edge[2 * e], d.edge[2 * e + 1]);
  }
  return d;
}

struct Grid {
  INT_ nnode = 0, ntria = 0, nquad = 0, nbedge = 0;
  const double *xy = nullptr;
  const INT_ *tria = nullptr, *quad = nullptr, *edge = nullptr, *id = nullptr;
};

inline std::pair<double, double> at(const double *xy, INT_ v)
{
  return {xy[2 * v], xy[2 * v + 1]};
}

// The grid against its domain: every element of positive area; every
// domain boundary edge (by the coordinates of its nodes) exactly one element
// edge, with the domain on its left, and a boundary edge of the grid with
// the domain edge's ID; every other element edge shared with an element on
// its other side (directly or through a hanging node); the element areas
// adding up to the domain's area.
inline std::string check(const Grid &g, const planar_fixtures::Domain &given)
{
  const planar_fixtures::Domain d = oriented(given);
  std::map<std::pair<double, double>, INT_> node_of;
  for (INT_ v = 1; v <= g.nnode; ++v)
    if (!node_of.emplace(at(g.xy, v), v).second)
      return "two nodes at one point";
  std::set<std::pair<INT_, INT_>> used;
  double area = 0.0;
  auto element = [&](const INT_ *c, int n) -> std::string {
    double a = 0.0;
    for (int k = 0; k < n; ++k) {
      if (c[k] < 1 || c[k] > g.nnode)
        return "element names a node out of range";
      const auto [x0, y0] = at(g.xy, c[k]);
      const auto [x1, y1] = at(g.xy, c[(k + 1) % n]);
      a += x0 * y1 - x1 * y0;
      if (!used.emplace(c[k], c[(k + 1) % n]).second)
        return "directed edge used twice";
    }
    if (!(a > 0.0))
      return "element without positive area";
    area += a;
    return "";
  };
  for (INT_ i = 1; i <= g.ntria; ++i)
    if (auto bad = element(g.tria + 3 * i, 3); !bad.empty())
      return "triangle " + std::to_string(i) + ": " + bad;
  for (INT_ i = 1; i <= g.nquad; ++i)
    if (auto bad = element(g.quad + 4 * i, 4); !bad.empty())
      return "quad " + std::to_string(i) + ": " + bad;

  std::set<std::pair<INT_, INT_>> domain_edge;
  std::map<std::pair<INT_, INT_>, INT_> grid_id;
  for (INT_ e = 1; e <= g.nbedge; ++e)
    grid_id[{g.edge[2 * e], g.edge[2 * e + 1]}] = g.id ? g.id[e] : 0;
  double shoelace = 0.0;
  for (INT_ e = 1; e <= d.nbedge; ++e) {
    const auto pa = at(d.xy.data(), d.edge[2 * e]), pb = at(d.xy.data(), d.edge[2 * e + 1]);
    shoelace += pa.first * pb.second - pb.first * pa.second;
    if (!node_of.count(pa) || !node_of.count(pb))
      return "boundary node of edge " + std::to_string(e) + " missing";
    const INT_ a = node_of[pa], b = node_of[pb];
    if (!used.count({a, b}) || used.count({b, a}))
      return "boundary edge " + std::to_string(e) + " is not one element edge with the domain on its left";
    domain_edge.insert({a, b});
    const auto it = grid_id.find({a, b});
    if (it == grid_id.end())
      return "boundary edge " + std::to_string(e) + " is not a boundary edge of the grid";
    if (g.id && it->second != d.id[static_cast<std::size_t>(e)])
      return "boundary edge " + std::to_string(e) + " has ID " + std::to_string(it->second) + " instead of " +
             std::to_string(d.id[static_cast<std::size_t>(e)]);
  }
  if (g.nbedge != d.nbedge)
    return "the grid has " + std::to_string(g.nbedge) + " boundary edges, the domain " +
           std::to_string(d.nbedge);

  std::set<std::pair<INT_, INT_>> matched;
  for (const auto &[p, q] : used) {
    if (domain_edge.count({p, q}) || used.count({q, p}))
      continue;
    const auto [xp, yp] = at(g.xy, p);
    const auto [xq, yq] = at(g.xy, q);
    const double mx = 0.5 * (xp + xq), my = 0.5 * (yp + yq), tol = 1e-9 * std::hypot(xq - xp, yq - yp);
    // Nodes of the level grids are computed per level, so a hanging node
    // may sit a rounding error off the exact midpoint.
    for (auto it = node_of.lower_bound({mx - tol, -1e300});
         it != node_of.end() && it->first.first <= mx + tol; ++it) {
      const INT_ m = it->second;
      if (std::fabs(it->first.second - my) <= tol && used.count({q, m}) && used.count({m, p})) {
        matched.insert({q, m});
        matched.insert({m, p});
        matched.insert({p, q});
        break;
      }
    }
  }
  for (const auto &[p, q] : used)
    if (!domain_edge.count({p, q}) && !used.count({q, p}) && !matched.count({p, q}))
      return "edge " + std::to_string(p) + "-" + std::to_string(q) + " has no element on its other side";
  if (std::fabs(area - shoelace) > 1e-9 * std::fabs(shoelace))
    return "element areas add up to " + std::to_string(area / 2) + ", the domain has " +
           std::to_string(shoelace / 2);
  return "";
}

// The core quads: axis-aligned squares of the sizes h1 / 2^(k-1) of some
// levels (h1 the largest), quads that share a node at most one level apart,
// and no two grid nodes closer than tol times the smallest quad side.
// *levels receives the number of distinct sizes.
inline std::string check_core(const Grid &g, double tol, int *levels)
{
  std::vector<double> size(static_cast<std::size_t>(g.nquad) + 1, 0.0);
  double h1 = 0.0, hmin = 1e300;
  for (INT_ i = 1; i <= g.nquad; ++i) {
    const INT_ *c = g.quad + 4 * i;
    const auto [x0, y0] = at(g.xy, c[0]);
    const auto [x1, y1] = at(g.xy, c[1]);
    const auto [x2, y2] = at(g.xy, c[2]);
    const auto [x3, y3] = at(g.xy, c[3]);
    const double h = x1 - x0, t = 1e-9 * std::fabs(h);
    if (!(h > 0.0) || std::fabs(y1 - y0) > t || std::fabs(x2 - x1) > t || std::fabs(y3 - y2) > t ||
        std::fabs(x3 - x0) > t || std::fabs((y2 - y1) - h) > t)
      return "quad " + std::to_string(i) + " is not an axis-aligned square";
    size[static_cast<std::size_t>(i)] = h;
    h1 = std::max(h1, h), hmin = std::min(hmin, h);
  }
  std::set<int> level;
  std::vector<int> level_of(size.size(), 0);
  for (INT_ i = 1; i <= g.nquad; ++i) {
    const double k = std::log2(h1 / size[static_cast<std::size_t>(i)]);
    if (std::fabs(k - std::round(k)) > 1e-6)
      return "quad " + std::to_string(i) + " has a size of no level";
    level_of[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(k)) + 1;
    level.insert(level_of[static_cast<std::size_t>(i)]);
  }
  *levels = static_cast<int>(level.size());
  std::unordered_map<INT_, std::vector<INT_>> quads_at;
  for (INT_ i = 1; i <= g.nquad; ++i)
    for (int k = 0; k < 4; ++k)
      quads_at[g.quad[4 * i + k]].push_back(i);
  for (const auto &[v, list] : quads_at) {
    (void)v;
    for (INT_ a : list)
      for (INT_ b : list)
        if (std::abs(level_of[static_cast<std::size_t>(a)] - level_of[static_cast<std::size_t>(b)]) > 1)
          return "quads " + std::to_string(a) + " and " + std::to_string(b) +
                 " are more than one level apart";
  }
  // Nodes binned by cells of the smallest quad side: a pair closer than
  // tol x hmin lies in one cell or two neighbouring ones.
  if (g.nquad > 0) {
    std::map<std::pair<long long, long long>, std::vector<INT_>> bins;
    for (INT_ v = 1; v <= g.nnode; ++v) {
      const auto [x, y] = at(g.xy, v);
      bins[{std::llround(std::floor(x / hmin)), std::llround(std::floor(y / hmin))}].push_back(v);
    }
    for (const auto &[cell, list] : bins)
      for (long long di = -1; di <= 1; ++di)
        for (long long dj = -1; dj <= 1; ++dj) {
          const auto it = bins.find({cell.first + di, cell.second + dj});
          if (it == bins.end())
            continue;
          for (INT_ a : list)
            for (INT_ b : it->second) {
              if (a == b)
                continue;
              const auto [xa, ya] = at(g.xy, a);
              const auto [xb, yb] = at(g.xy, b);
              if (std::hypot(xa - xb, ya - yb) <= tol * hmin)
                return "nodes " + std::to_string(a) + " and " + std::to_string(b) + " nearly coincide";
            }
        }
  }
  return "";
}

} // namespace fyx2_oracle

#endif
