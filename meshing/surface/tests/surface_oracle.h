// Checks of a surface mesh that use no mesher code: a tria (or mixed) mesh
// with node uv and xyz, 1-based like the library's arrays, against its
// boundary segments and a target spacing. Needs no GoogleTest.
#ifndef SURFACE_ORACLE_H
#define SURFACE_ORACLE_H

#include "ug.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace surface_oracle
{

struct Mesh {
  INT_ nnode = 0;
  std::vector<std::vector<INT_>> faces; // 3 or 4 node numbers, counter-clockwise in uv
  const double *uv = nullptr, *xyz = nullptr;
};

struct Report {
  std::string topology; // empty when every edge is sound
  double uv_area = 0.0, min_uv_area = 0.0;
  double min_angle = 180.0, max_angle = 0.0, share_30 = 0.0;            // trias, degrees, in xyz
  double mean_len = 0.0, min_len = 0.0, max_len = 0.0, share_len = 0.0; // length over spacing
  INT_ euler = 0;                                                       // V - E + F
  bool quads_convex = true;
};

inline double angle_deg(const double *p, const double *a, const double *b)
{
  double u[3], v[3], uu = 0, vv = 0, uv = 0;
  for (int k = 0; k < 3; ++k) {
    u[k] = a[k] - p[k], v[k] = b[k] - p[k];
    uu += u[k] * u[k], vv += v[k] * v[k], uv += u[k] * v[k];
  }
  return std::acos(std::clamp(uv / std::sqrt(uu * vv), -1.0, 1.0)) * 180.0 / M_PI;
}

// Boundary: pairs (a, b) with the domain on the left in uv. Spacing: target
// edge length at a point of xyz (for the length statistics).
template <class Spacing>
Report check(const Mesh &m, const std::vector<std::pair<INT_, INT_>> &boundary, Spacing spacing)
{
  Report r;
  std::map<std::pair<INT_, INT_>, int> directed;
  r.min_uv_area = 1e300;
  INT_ ntria = 0, n30 = 0;
  for (const auto &f : m.faces) {
    const std::size_t n = f.size();
    for (std::size_t k = 0; k < n; ++k)
      ++directed[{f[k], f[(k + 1) % n]}];
    double area = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double *p = m.uv + 2 * f[k], *q = m.uv + 2 * f[(k + 1) % n];
      area += 0.5 * (p[0] * q[1] - q[0] * p[1]);
    }
    r.uv_area += area;
    r.min_uv_area = std::min(r.min_uv_area, area);
    if (n == 4)
      for (std::size_t k = 0; k < 4; ++k) {
        const double *a = m.uv + 2 * f[k], *b = m.uv + 2 * f[(k + 1) % 4], *c = m.uv + 2 * f[(k + 2) % 4];
        if ((b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]) <= 0.0)
          r.quads_convex = false;
      }
    if (n == 3) {
      ++ntria;
      double smallest = 180.0;
      for (std::size_t k = 0; k < 3; ++k) {
        const double a = angle_deg(m.xyz + 3 * f[k], m.xyz + 3 * f[(k + 1) % 3], m.xyz + 3 * f[(k + 2) % 3]);
        smallest = std::min(smallest, a);
        r.max_angle = std::max(r.max_angle, a);
      }
      r.min_angle = std::min(r.min_angle, smallest);
      n30 += smallest >= 30.0;
    }
  }
  r.share_30 = ntria ? double(n30) / ntria : 0.0;
  std::map<std::pair<INT_, INT_>, bool> is_boundary;
  for (const auto &[a, b] : boundary) {
    is_boundary[{a, b}] = true;
    if (directed.count({a, b}) != 1 || directed[{a, b}] != 1 || directed.count({b, a}))
      r.topology +=
          "boundary segment " + std::to_string(a) + "-" + std::to_string(b) + " not one element edge; ";
  }
  INT_ nedge = 0, nlen = 0, nwithin = 0;
  double sum = 0.0;
  r.min_len = 1e300;
  for (const auto &[e, count] : directed) {
    const auto [a, b] = e;
    if (!is_boundary.count(e) && (count != 1 || !directed.count({b, a}) || directed[{b, a}] != 1))
      r.topology += "edge " + std::to_string(a) + "-" + std::to_string(b) + " not shared by two; ";
    if (a > b && directed.count({b, a}))
      continue; // count each undirected edge once
    ++nedge;
    const double *p = m.xyz + 3 * a, *q = m.xyz + 3 * b;
    const double mid[3] = {0.5 * (p[0] + q[0]), 0.5 * (p[1] + q[1]), 0.5 * (p[2] + q[2])};
    const double len = std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                                 (q[2] - p[2]) * (q[2] - p[2])) /
                       spacing(mid);
    sum += len, ++nlen;
    r.min_len = std::min(r.min_len, len), r.max_len = std::max(r.max_len, len);
    nwithin += len >= 0.7 && len <= 1.4;
  }
  r.mean_len = nlen ? sum / nlen : 0.0;
  r.share_len = nlen ? double(nwithin) / nlen : 0.0;
  r.euler = m.nnode - nedge + INT_(m.faces.size());
  return r;
}

// Trias (3 per face, 1-based array) as a mesh.
inline Mesh from_trias(INT_ ntria, INT_ nnode, const INT_ *tria, const double *uv, const double *xyz)
{
  Mesh m;
  m.nnode = nnode, m.uv = uv, m.xyz = xyz;
  for (INT_ t = 1; t <= ntria; ++t)
    m.faces.push_back({tria[3 * t], tria[3 * t + 1], tria[3 * t + 2]});
  return m;
}

} // namespace surface_oracle

#endif
