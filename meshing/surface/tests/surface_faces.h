// The analytic faces as the surface mesher's routes receive them: boundary
// nodes along the four sides of the uv square at a spacing h in xyz, and
// the uv-plane mesh of a face with its xyz from the face's formula.
// Needs no GoogleTest (the benchmarks use it too).
#ifndef SURFACE_FACES_H
#define SURFACE_FACES_H

#include "analytic_cad.h"
#include "ug.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace surface_faces
{

// The faces of analytic_cad.h with the cone kept away from its tip
// (v in [0.25, 1]), and face 5, the plane x = 8u, y = v (a uv plane
// stretched eight to one).
inline void face_xyz(INT_ face, double u, double v, double *p)
{
  if (face == 5) {
    p[0] = 8.0 * u, p[1] = v, p[2] = 0.0;
    return;
  }
  analytic_cad::xyz(face, u, face == 4 ? 0.25 + 0.75 * v : v, p);
}

inline double dist(const double *p, const double *q)
{
  return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                   (p[2] - q[2]) * (p[2] - q[2]));
}

// Boundary-node uv, counter-clockwise from (0, 0): each side of the uv square
// split in its parameter into segments of about h + grade u in xyz (at
// least two per side).
inline std::vector<double> boundary_uv(INT_ face, double h, double grade = 0.0)
{
  const double corner[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  std::vector<double> buv;
  for (int s = 0; s < 4; ++s) {
    // Cumulative count of segments along the side, N = integral of ds / h.
    std::vector<double> N(1025, 0.0);
    double p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    face_xyz(face, corner[s][0], corner[s][1], p);
    for (int i = 1; i <= 1024; ++i) {
      const double t = i / 1024.0, u = corner[s][0] + t * (corner[s + 1][0] - corner[s][0]),
                   v = corner[s][1] + t * (corner[s + 1][1] - corner[s][1]);
      face_xyz(face, u, v, q);
      N[i] = N[i - 1] + dist(p, q) / (h + grade * (u - 0.5 / 1024.0 * (corner[s + 1][0] - corner[s][0])));
      std::copy(q, q + 3, p);
    }
    const int n = std::max(2, int(std::lround(N[1024])));
    std::size_t j = 0;
    for (int i = 0; i < n; ++i) {
      const double target = N[1024] * i / n;
      while (j + 1 < N.size() && N[j + 1] < target)
        ++j;
      const double t = (j + (target - N[j]) / std::max(N[j + 1] - N[j], 1e-300)) / 1024.0;
      buv.push_back(corner[s][0] + t * (corner[s + 1][0] - corner[s][0]));
      buv.push_back(corner[s][1] + t * (corner[s + 1][1] - corner[s][1]));
    }
  }
  return buv;
}

// Area in xyz of trias 1..ntria.
inline double xyz_area(INT_ ntria, const INT_ *tria, const double *xyz)
{
  double area = 0.0;
  for (INT_ t = 1; t <= ntria; ++t) {
    const double *p = xyz + 3 * tria[3 * t], *q = xyz + 3 * tria[3 * t + 1], *s = xyz + 3 * tria[3 * t + 2];
    const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]},
                 v[3] = {s[0] - p[0], s[1] - p[1], s[2] - p[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  return area;
}

// Point location in a triangulation of (part of) the uv unit square
// through a uniform grid of buckets over the trias' bounding boxes.
class UvLocator
{
public:
  UvLocator(INT_ ntria, const INT_ *tria, const double *uv, int buckets = 64)
      : tria_(tria), uv_(uv), n_(buckets), cells_(std::size_t(buckets) * buckets)
  {
    for (INT_ t = 1; t <= ntria; ++t) {
      double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
      for (int k = 0; k < 3; ++k)
        for (int d = 0; d < 2; ++d) {
          lo[d] = std::min(lo[d], uv[2 * tria[3 * t + k] + d]);
          hi[d] = std::max(hi[d], uv[2 * tria[3 * t + k] + d]);
        }
      for (int j = cell(lo[1]); j <= cell(hi[1]); ++j)
        for (int i = cell(lo[0]); i <= cell(hi[0]); ++i)
          cells_[std::size_t(j) * n_ + i].push_back(t);
    }
  }
  // The tria holding (u, v) (within a small tolerance) and its barycentric
  // weights; 0 when none does.
  INT_ find(const double *p, double *w) const
  {
    INT_ best = 0;
    double best_min = -1e300;
    for (INT_ t : cells_[std::size_t(cell(p[1])) * n_ + cell(p[0])]) {
      const double *a = uv_ + 2 * tria_[3 * t], *b = uv_ + 2 * tria_[3 * t + 1],
                   *c = uv_ + 2 * tria_[3 * t + 2];
      const double d = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
      const double w1 = ((p[0] - a[0]) * (c[1] - a[1]) - (p[1] - a[1]) * (c[0] - a[0])) / d,
                   w2 = ((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])) / d;
      const double m = std::min({1.0 - w1 - w2, w1, w2});
      if (m > best_min) {
        best_min = m, best = t;
        w[0] = 1.0 - w1 - w2, w[1] = w1, w[2] = w2;
      }
    }
    return best_min >= -1e-9 ? best : 0;
  }

private:
  int cell(double x) const { return std::clamp(int(x * n_), 0, n_ - 1); }
  const INT_ *tria_;
  const double *uv_;
  int n_;
  std::vector<std::vector<INT_>> cells_;
};

} // namespace surface_faces

#endif
