// Checks of a planar triangulation of a domain that use no mesher code: the
// boundary is reproduced exactly and the triangles tile the domain. Needs no
// GoogleTest; every check returns an empty text when it passes, else what
// failed first.
#ifndef PLANAR_ORACLE_H
#define PLANAR_ORACLE_H

#include "ug.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

namespace planar_oracle
{

struct Triangulation {
  INT_ ntria = 0, nnode = 0;
  const INT_ *tria = nullptr; // 3 per triangle, 1-based
  const double *xy = nullptr; // 2 per node, 1-based
};

struct Boundary {
  INT_ nnode = 0, nbedge = 0;
  const INT_ *edge = nullptr; // 2 per edge, domain on the left
  const double *xy = nullptr;
};

inline double area2(const double *xy, INT_ a, INT_ b, INT_ c)
{
  return (xy[2 * b] - xy[2 * a]) * (xy[2 * c + 1] - xy[2 * a + 1]) -
         (xy[2 * b + 1] - xy[2 * a + 1]) * (xy[2 * c] - xy[2 * a]);
}

inline unsigned long long key(INT_ a, INT_ b)
{
  return (static_cast<unsigned long long>(static_cast<unsigned>(a)) << 32) | static_cast<unsigned>(b);
}

// Every input edge (a, b) is the edge of exactly one triangle, running a -> b
// in it (domain on its left), and no triangle runs b -> a; every other edge
// is used once in each direction; every triangle has positive area; the
// areas add up to the shoelace area of the boundary loops (holes included
// by their direction); the boundary nodes keep their input coordinates bit
// for bit (they must be nodes 1..nnode of the triangulation).
inline std::string check(const Triangulation &t, const Boundary &b)
{
  if (t.nnode < b.nnode)
    return "fewer nodes than the boundary has";
  for (INT_ v = 1; v <= b.nnode; ++v)
    if (t.xy[2 * v] != b.xy[2 * v] || t.xy[2 * v + 1] != b.xy[2 * v + 1])
      return "boundary node " + std::to_string(v) + " moved";
  std::unordered_map<unsigned long long, int> uses;
  uses.reserve(3 * static_cast<std::size_t>(t.ntria) + 1);
  double area = 0.0, scale = 0.0;
  for (INT_ i = 1; i <= t.ntria; ++i) {
    const INT_ *c = t.tria + 3 * i;
    for (int k = 0; k < 3; ++k)
      if (c[k] < 1 || c[k] > t.nnode)
        return "triangle " + std::to_string(i) + " names a node out of range";
    const double a = area2(t.xy, c[0], c[1], c[2]);
    if (!(a > 0.0))
      return "triangle " + std::to_string(i) + " has no positive area";
    area += a;
    for (int k = 0; k < 3; ++k)
      if (++uses[key(c[k], c[(k + 1) % 3])] > 1)
        return "directed edge used twice";
  }
  double shoelace = 0.0;
  for (INT_ e = 1; e <= b.nbedge; ++e) {
    const INT_ p = b.edge[2 * e], q = b.edge[2 * e + 1];
    if (uses.count(key(p, q)) != 1)
      return "boundary edge " + std::to_string(e) + " is not a triangle edge with the domain on its left";
    if (uses.count(key(q, p)) != 0)
      return "boundary edge " + std::to_string(e) + " has a triangle on its outer side";
    shoelace += b.xy[2 * p] * b.xy[2 * q + 1] - b.xy[2 * q] * b.xy[2 * p + 1];
    scale = std::max({scale, std::fabs(b.xy[2 * p]), std::fabs(b.xy[2 * p + 1])});
  }
  std::unordered_map<unsigned long long, char> boundary;
  for (INT_ e = 1; e <= b.nbedge; ++e)
    boundary[key(b.edge[2 * e], b.edge[2 * e + 1])] = 1;
  for (const auto &[k, n] : uses) {
    (void)n;
    if (boundary.count(k))
      continue;
    const INT_ p = static_cast<INT_>(k >> 32), q = static_cast<INT_>(k & 0xffffffffu);
    if (uses.count(key(q, p)) != 1)
      return "interior edge " + std::to_string(p) + "-" + std::to_string(q) +
             " is not shared by two triangles";
  }
  if (std::fabs(area - shoelace) > 1e-9 * std::max(std::fabs(shoelace), scale * scale))
    return "triangle areas add up to " + std::to_string(area / 2) + ", the domain has " +
           std::to_string(shoelace / 2);
  return "";
}

// Smallest and largest angle of the triangulation, in degrees.
inline void angles(const Triangulation &t, double *smallest, double *largest)
{
  double lo = 180.0, hi = 0.0;
  for (INT_ i = 1; i <= t.ntria; ++i) {
    const INT_ *c = t.tria + 3 * i;
    for (int k = 0; k < 3; ++k) {
      const INT_ a = c[k], p = c[(k + 1) % 3], q = c[(k + 2) % 3];
      const double ux = t.xy[2 * p] - t.xy[2 * a], uy = t.xy[2 * p + 1] - t.xy[2 * a + 1];
      const double vx = t.xy[2 * q] - t.xy[2 * a], vy = t.xy[2 * q + 1] - t.xy[2 * a + 1];
      const double angle = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy) * 180.0 / M_PI;
      lo = std::min(lo, angle), hi = std::max(hi, angle);
    }
  }
  *smallest = lo, *largest = hi;
}

// Target spacing at (x, y): the spacing of the nodes of a coarse
// triangulation (for example the boundary triangulation with its boundary
// spacing) interpolated linearly in the triangle that holds the point, or
// the nearest node's spacing outside every triangle.
inline double target_spacing(const Triangulation &coarse, const std::vector<double> &spacing, double x,
                             double y)
{
  double best = HUGE_VAL, nearest = 0.0;
  for (INT_ i = 1; i <= coarse.ntria; ++i) {
    const INT_ *c = coarse.tria + 3 * i;
    double w[3];
    const double a = area2(coarse.xy, c[0], c[1], c[2]);
    bool inside = a > 0.0;
    for (int k = 0; k < 3 && inside; ++k) {
      const INT_ p = c[(k + 1) % 3], q = c[(k + 2) % 3];
      w[k] = ((coarse.xy[2 * p] - x) * (coarse.xy[2 * q + 1] - y) -
              (coarse.xy[2 * p + 1] - y) * (coarse.xy[2 * q] - x)) /
             a;
      inside = w[k] >= -1e-12;
    }
    if (inside)
      return w[0] * spacing[c[0]] + w[1] * spacing[c[1]] + w[2] * spacing[c[2]];
    for (int k = 0; k < 3; ++k) {
      const double d = std::hypot(coarse.xy[2 * c[k]] - x, coarse.xy[2 * c[k] + 1] - y);
      if (d < best)
        best = d, nearest = spacing[c[k]];
    }
  }
  return nearest;
}

// Quality of a triangle or mixed grid against a target spacing.
struct Summary {
  double share_30 = 0.0;                                  // triangles with every angle >= 30 degrees
  double edge_mean = 0.0, edge_min = 0.0, edge_max = 0.0; // edge length / mean target spacing of its ends,
                                                          // over the element sides
  double quad_min = 0.0, quad_max = 0.0;                  // interior angles of the quads, degrees
  double quad_area = 0.0;                                 // share of the area the quads cover
};

// quads: 4 nodes per quad, 1-based (may be null with nquad 0); h: target
// spacing per node of the grid, 1-based.
inline Summary summarize(const Triangulation &t, INT_ nquad, const INT_ *quad, const std::vector<double> &h)
{
  Summary s;
  INT_ good = 0;
  double sum = 0.0, lo = HUGE_VAL, hi = 0.0, area_t = 0.0, area_q = 0.0;
  long edges = 0;
  auto edge = [&](INT_ a, INT_ b) {
    const double r =
        std::hypot(t.xy[2 * a] - t.xy[2 * b], t.xy[2 * a + 1] - t.xy[2 * b + 1]) / (0.5 * (h[a] + h[b]));
    sum += r, lo = std::min(lo, r), hi = std::max(hi, r), ++edges;
  };
  for (INT_ i = 1; i <= t.ntria; ++i) {
    const INT_ *c = t.tria + 3 * i;
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
      const INT_ a = c[k], p = c[(k + 1) % 3], q = c[(k + 2) % 3];
      const double ux = t.xy[2 * p] - t.xy[2 * a], uy = t.xy[2 * p + 1] - t.xy[2 * a + 1];
      const double vx = t.xy[2 * q] - t.xy[2 * a], vy = t.xy[2 * q + 1] - t.xy[2 * a + 1];
      ok = ok && std::atan2(ux * vy - uy * vx, ux * vx + uy * vy) * 180.0 / M_PI >= 30.0;
      edge(a, p); // interior edges are met from both of their elements
    }
    good += ok ? 1 : 0;
    area_t += area2(t.xy, c[0], c[1], c[2]);
  }
  double qlo = 180.0, qhi = 0.0;
  for (INT_ q = 1; q <= nquad; ++q) {
    const INT_ *n = quad + 4 * q;
    for (int k = 0; k < 4; ++k) {
      const INT_ a = n[k], p = n[(k + 1) % 4], b = n[(k + 3) % 4];
      const double ux = t.xy[2 * p] - t.xy[2 * a], uy = t.xy[2 * p + 1] - t.xy[2 * a + 1];
      const double vx = t.xy[2 * b] - t.xy[2 * a], vy = t.xy[2 * b + 1] - t.xy[2 * a + 1];
      const double ang = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy) * 180.0 / M_PI;
      qlo = std::min(qlo, ang), qhi = std::max(qhi, ang);
      edge(a, p);
    }
    area_q += area2(t.xy, n[0], n[1], n[2]) + area2(t.xy, n[0], n[2], n[3]);
  }
  s.share_30 = t.ntria > 0 ? static_cast<double>(good) / t.ntria : 0.0;
  s.edge_mean = edges > 0 ? sum / edges : 0.0;
  s.edge_min = edges > 0 ? lo : 0.0;
  s.edge_max = hi;
  s.quad_min = nquad > 0 ? qlo : 0.0;
  s.quad_max = nquad > 0 ? qhi : 0.0;
  s.quad_area = area_t + area_q > 0.0 ? area_q / (area_t + area_q) : 0.0;
  return s;
}

} // namespace planar_oracle

#endif
