// The sharpest fold of a triangulated surface: over every triangle side
// run once each way, the dihedral angle between its two triangles (180
// degrees where they lie flat, 0 where one is folded back onto the other).
// A folded pair of triangles keeps a surface closed, outward and of nearly
// its area, so only this angle shows it; the volume mesher refuses it. And
// the triangles a side of another passes through.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace surface_folds
{

using Point = std::array<double, 3>;
using Triangle = std::array<Point, 3>;

struct Fold {
  double angle = 180.0; // degrees
  Point at = {0.0, 0.0, 0.0};
};

// Sides are matched by their end points' coordinates (edge points are
// shared bit for bit by the faces on both sides). Sides without a partner
// run the other way are left out. Sorted arrays rather than maps: a
// surface of a few hundred thousand trias is measured in a second or two
// of the sanitizer build.
inline Fold sharpest(const std::vector<Triangle> &tris)
{
  // Number the corners' points, equal points alike.
  const size_t nc = 3 * tris.size();
  std::vector<size_t> order(nc);
  for (size_t i = 0; i < nc; ++i)
    order[i] = i;
  auto corner = [&](size_t i) -> const Point & { return tris[i / 3][i % 3]; };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return corner(a) < corner(b); });
  std::vector<size_t> id(nc);
  size_t next = 0;
  for (size_t k = 0; k < nc; ++k) {
    if (k > 0 && corner(order[k]) != corner(order[k - 1]))
      ++next;
    id[order[k]] = next;
  }
  // Every side run from its first point to its second, with its tria.
  struct Side {
    size_t from, to, tria;
    bool operator<(const Side &o) const { return from != o.from ? from < o.from : to < o.to; }
  };
  std::vector<Side> sides;
  sides.reserve(nc);
  for (size_t t = 0; t < tris.size(); ++t)
    for (size_t k = 0; k < 3; ++k)
      sides.push_back({id[3 * t + k], id[3 * t + (k + 1) % 3], t});
  std::sort(sides.begin(), sides.end());
  auto normal = [](const Triangle &t) {
    const Point a = {t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
    const Point b = {t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
    return Point{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  Fold fold;
  for (const Side &s : sides) {
    if (s.from > s.to)
      continue;
    const auto back = std::lower_bound(sides.begin(), sides.end(), Side{s.to, s.from, 0});
    if (back == sides.end() || back->from != s.to || back->to != s.from || back->tria == s.tria)
      continue;
    const Point n1 = normal(tris[s.tria]), n2 = normal(tris[back->tria]);
    const double l1 = std::sqrt(n1[0] * n1[0] + n1[1] * n1[1] + n1[2] * n1[2]);
    const double l2 = std::sqrt(n2[0] * n2[0] + n2[1] * n2[1] + n2[2] * n2[2]);
    if (!(l1 > 0.0) || !(l2 > 0.0))
      continue;
    const double c = std::clamp((n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2]) / (l1 * l2), -1.0, 1.0);
    const double angle = 180.0 - std::acos(c) * 180.0 / M_PI;
    if (angle < fold.angle) {
      fold.angle = angle;
      const size_t t = s.tria;
      size_t k = 0;
      while (k < 3 && id[3 * t + k] != s.from)
        ++k;
      const Point &p = tris[t][k % 3], &q = tris[t][(k + 1) % 3];
      for (int j = 0; j < 3; ++j)
        fold.at[j] = 0.5 * (p[j] + q[j]);
    }
  }
  return fold;
}

// The pairs of triangles of which one has a side passing through the other:
// the side's ends strictly on both sides of the other's plane and the point
// where it meets the plane strictly inside the other's three sides. A side
// with an end at a corner of the other (by coordinates) does not count.
// Triangles are binned by their boxes on a grid of twice their median size.
struct Crossings {
  int count = 0;
  Point at = {0.0, 0.0, 0.0}; // the middle of a triangle of the first pair found
};

inline Crossings crossings(const std::vector<Triangle> &tris)
{
  auto sub = [](const Point &a, const Point &b) { return Point{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
  auto cross = [](const Point &a, const Point &b) {
    return Point{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  auto dot = [](const Point &a, const Point &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  // Whether side pq passes through triangle t.
  auto pierces = [&](const Point &p, const Point &q, const Triangle &t) {
    for (const Point &c : t)
      if (c == p || c == q)
        return false;
    const Point n = cross(sub(t[1], t[0]), sub(t[2], t[0]));
    const double dp = dot(n, sub(p, t[0])), dq = dot(n, sub(q, t[0]));
    if (!((dp > 0.0 && dq < 0.0) || (dp < 0.0 && dq > 0.0)))
      return false;
    const double s = dp / (dp - dq);
    const Point m = {p[0] + s * (q[0] - p[0]), p[1] + s * (q[1] - p[1]), p[2] + s * (q[2] - p[2])};
    for (int k = 0; k < 3; ++k)
      if (!(dot(n, cross(sub(t[(k + 1) % 3], t[k]), sub(m, t[k]))) > 0.0))
        return false;
    return true;
  };
  Crossings found;
  if (tris.empty())
    return found;
  std::vector<double> sizes;
  for (const Triangle &t : tris) {
    double e = 0.0;
    for (int j = 0; j < 3; ++j)
      e = std::max(e, std::max({t[0][j], t[1][j], t[2][j]}) - std::min({t[0][j], t[1][j], t[2][j]}));
    sizes.push_back(e);
  }
  std::vector<double> sorted = sizes;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double cell = 2.0 * std::max(sorted[sorted.size() / 2], 1e-12);
  using Key = std::tuple<long, long, long>;
  std::map<Key, std::vector<size_t>> bins;
  for (size_t i = 0; i < tris.size(); ++i) {
    long lo[3], hi[3];
    for (int j = 0; j < 3; ++j) {
      lo[j] = long(std::floor(std::min({tris[i][0][j], tris[i][1][j], tris[i][2][j]}) / cell));
      hi[j] = long(std::floor(std::max({tris[i][0][j], tris[i][1][j], tris[i][2][j]}) / cell));
    }
    for (long a = lo[0]; a <= hi[0]; ++a)
      for (long b = lo[1]; b <= hi[1]; ++b)
        for (long c = lo[2]; c <= hi[2]; ++c)
          bins[{a, b, c}].push_back(i);
  }
  std::set<std::pair<size_t, size_t>> pairs;
  for (const auto &[key, members] : bins)
    for (size_t x = 0; x < members.size(); ++x)
      for (size_t y = x + 1; y < members.size(); ++y) {
        const Triangle &A = tris[members[x]], &B = tris[members[y]];
        bool hit = false;
        for (int k = 0; k < 3 && !hit; ++k)
          hit = pierces(A[k], A[(k + 1) % 3], B) || pierces(B[k], B[(k + 1) % 3], A);
        if (hit && pairs.insert({members[x], members[y]}).second && pairs.size() == 1)
          for (int j = 0; j < 3; ++j)
            found.at[j] = (A[0][j] + A[1][j] + A[2][j]) / 3.0;
      }
  found.count = int(pairs.size());
  return found;
}

} // namespace surface_folds
