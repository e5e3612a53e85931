// How the bodies of a single domain meet, judged on their surface
// tessellations before anything is meshed. Bodies that overlap, lie on
// each other with both on the same side of a common face, or reach the
// far-field body's boundary give the volume mesher a surface it cannot
// close into regions (it searches for them for minutes, or fills a region
// twice); such a run is refused naming the bodies.
//
// Method: every vertex and every triangle centroid of one body is
// classified against the other body's surface as inside, on it (within a
// tolerance of 1e-9 of the model's size) or outside. Inside is the parity
// of the crossings of a ray; rays run along the x axis of a fixed skew
// frame, so that the lattice-aligned tessellations of boxes are not met
// edge-on, and a ray that passes within the tolerance of a triangle's edge
// is cast again from a nearby start. The triangles are kept in buckets of
// a grid over the skew frame's y-z plane.
//  - Two bodies, neither the far field: a point of one inside the other is
//    an overlap. A centroid on the other's surface is a common face: both
//    bodies on one side of it (each probed a short step off the face, on
//    both sides) is an overlap; one on each side is a shared face, which
//    the zones of a domain may have.
//  - The far-field body (the one whose bounding box holds all others'):
//    every point of another body must lie strictly inside it.
#include "molv3_Interface_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

#define MOLV3_STATUS(ctx, st) aim_status(ctx, st, "molv3AIM", __LINE__, __func__, 0)
#define MOLV3_ERROR(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "molv3AIM", __LINE__, __func__, __VA_ARGS__)

using Vec = std::array<double, 3>;

Vec sub(const Vec &a, const Vec &b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec add_scaled(const Vec &a, const Vec &b, double s)
{
  return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
double dot(const Vec &a, const Vec &b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec cross(const Vec &a, const Vec &b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The skew frame: an orthonormal basis no lattice of the model lines up
// with.
struct SkewFrame {
  Vec e[3];
  SkewFrame()
  {
    const Vec x = {0.8773, 0.3512, 0.3271};
    const double lx = std::sqrt(dot(x, x));
    e[0] = {x[0] / lx, x[1] / lx, x[2] / lx};
    Vec y = cross(e[0], Vec{0.2113, -0.4487, 0.8684});
    const double ly = std::sqrt(dot(y, y));
    e[1] = {y[0] / ly, y[1] / ly, y[2] / ly};
    e[2] = cross(e[0], e[1]);
  }
  Vec to(const Vec &p) const { return {dot(p, e[0]), dot(p, e[1]), dot(p, e[2])}; }
};

struct Tri {
  Vec p[3]; // in the skew frame
  int face;
};

// Closest distance from p to triangle t (Ericson, Real-Time Collision
// Detection, 5.1.5).
double distance_to(const Vec &p, const Tri &t)
{
  const Vec &a = t.p[0], &b = t.p[1], &c = t.p[2];
  const Vec ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  auto dist = [&](const Vec &q) {
    const Vec d = sub(p, q);
    return std::sqrt(dot(d, d));
  };
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0)
    return dist(a);
  const Vec bp = sub(p, b);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3)
    return dist(b);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0)
    return dist(add_scaled(a, ab, d1 / (d1 - d3)));
  const Vec cp = sub(p, c);
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6)
    return dist(c);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0)
    return dist(add_scaled(a, ac, d2 / (d2 - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return dist(add_scaled(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const double denom = 1.0 / (va + vb + vc);
  const Vec q = add_scaled(add_scaled(a, ab, vb * denom), ac, vc * denom);
  return dist(q);
}

// One body's surface in the skew frame with its bucket grid.
struct Surface {
  std::vector<Tri> tris;
  Vec lo{}, hi{}; // bounds in the skew frame
  int n = 1;      // buckets per side
  double y0 = 0, z0 = 0, cell = 1;
  std::vector<std::vector<int>> buckets;

  void build(double tol)
  {
    lo = hi = tris.empty() ? Vec{} : tris[0].p[0];
    for (const Tri &t : tris)
      for (const Vec &v : t.p)
        for (int d = 0; d < 3; ++d) {
          lo[d] = std::min(lo[d], v[d]);
          hi[d] = std::max(hi[d], v[d]);
        }
    n = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(tris.size()))), 1, 256);
    y0 = lo[1] - tol;
    z0 = lo[2] - tol;
    cell = std::max(hi[1] - lo[1], hi[2] - lo[2]) / n + 2 * tol / n + 1e-300;
    buckets.assign(static_cast<size_t>(n) * n, {});
    for (int i = 0; i < static_cast<int>(tris.size()); ++i) {
      double ylo = tris[i].p[0][1], yhi = ylo, zlo = tris[i].p[0][2], zhi = zlo;
      for (const Vec &v : tris[i].p) {
        ylo = std::min(ylo, v[1]), yhi = std::max(yhi, v[1]);
        zlo = std::min(zlo, v[2]), zhi = std::max(zhi, v[2]);
      }
      for (int by = index(ylo - tol, y0); by <= index(yhi + tol, y0); ++by)
        for (int bz = index(zlo - tol, z0); bz <= index(zhi + tol, z0); ++bz)
          buckets[static_cast<size_t>(by) * n + bz].push_back(i);
    }
  }
  int index(double v, double origin) const
  {
    return std::clamp(static_cast<int>(std::floor((v - origin) / cell)), 0, n - 1);
  }
  const std::vector<int> &bucket(const Vec &p) const
  {
    return buckets[static_cast<size_t>(index(p[1], y0)) * n + index(p[2], z0)];
  }
  bool within_bounds(const Vec &p, double tol) const
  {
    for (int d = 0; d < 3; ++d)
      if (p[d] < lo[d] - tol || p[d] > hi[d] + tol)
        return false;
    return true;
  }

  // -1 inside, 0 on the surface (within tol), 1 outside.
  int classify(Vec p, double tol) const
  {
    if (!within_bounds(p, tol))
      return 1;
    for (int i : bucket(p))
      if (distance_to(p, tris[static_cast<size_t>(i)]) <= tol)
        return 0;
    // The ray along +x from p; a start that passes too near an edge is
    // moved a little in y and z.
    for (int attempt = 0; attempt < 8; ++attempt) {
      int crossings = 0;
      bool clean = true;
      for (int i : bucket(p)) {
        const Tri &t = tris[static_cast<size_t>(i)];
        // Barycentric coordinates of (y, z) in the triangle's projection.
        const double y1 = t.p[0][1], z1 = t.p[0][2], y2 = t.p[1][1], z2 = t.p[1][2], y3 = t.p[2][1],
                     z3 = t.p[2][2];
        const double det = (y2 - y1) * (z3 - z1) - (y3 - y1) * (z2 - z1);
        const double scale =
            std::max({std::abs(y2 - y1), std::abs(y3 - y1), std::abs(z2 - z1), std::abs(z3 - z1), 1e-300});
        if (std::abs(det) <= 1e-12 * scale * scale)
          continue; // seen edge-on: its neighbours count
        const double b2 = ((p[1] - y1) * (z3 - z1) - (y3 - y1) * (p[2] - z1)) / det;
        const double b3 = ((y2 - y1) * (p[2] - z1) - (p[1] - y1) * (z2 - z1)) / det;
        const double b1 = 1.0 - b2 - b3;
        const double eps = 1e-9;
        if (b1 < -eps || b2 < -eps || b3 < -eps)
          continue;
        if (b1 < eps || b2 < eps || b3 < eps) {
          clean = false;
          break;
        }
        const double x = b1 * t.p[0][0] + b2 * t.p[1][0] + b3 * t.p[2][0];
        if (x > p[0])
          ++crossings;
      }
      if (clean)
        return crossings % 2 == 1 ? -1 : 1;
      p[1] += 0.37 * tol * (attempt + 1);
      p[2] += 0.23 * tol * (attempt + 1);
    }
    return 1;
  }
};

// A sample point of a body and its face: a vertex, or a triangle's
// centroid with the triangle's unit normal and a step for probes off it.
struct Sample {
  Vec p;
  Vec normal;
  double step = 0; // 0 for a vertex
  int face = 0;
};

struct BodySurface {
  Surface surface;
  std::vector<Sample> samples;
  double box[6]{};
};

int load_body(void *aimInfo, ego tess, const SkewFrame &frame, BodySurface *b)
{
  ego body = nullptr;
  int state = 0, npts = 0;
  int status = GX_statusTessBody(tess, &body, &state, &npts);
  if (status < 0) {
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  if ((status = GX_getBoundingBox(body, b->box)) != 0) {
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  int nface = 0;
  if ((status = GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr)) != 0) {
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  for (int f = 1; f <= nface; ++f) {
    int n = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    if ((status = GX_getTessFace(tess, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric)) != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    for (int k = 0; k < n; ++k)
      b->samples.push_back({frame.to({xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]}), {}, 0.0, f});
    for (int t = 0; t < nt; ++t) {
      Tri tri;
      tri.face = f;
      for (int v = 0; v < 3; ++v) {
        const int k = tris[3 * t + v] - 1;
        tri.p[v] = frame.to({xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]});
      }
      const Vec nrm = cross(sub(tri.p[1], tri.p[0]), sub(tri.p[2], tri.p[0]));
      const double area2 = std::sqrt(dot(nrm, nrm));
      if (area2 <= 0)
        continue;
      double perimeter = 0.0;
      for (int v = 0; v < 3; ++v) {
        const Vec e = sub(tri.p[(v + 1) % 3], tri.p[v]);
        perimeter += std::sqrt(dot(e, e));
      }
      Vec c{};
      for (int d = 0; d < 3; ++d)
        c[d] = (tri.p[0][d] + tri.p[1][d] + tri.p[2][d]) / 3.0;
      // The probe step off the face: a tenth of the triangle's inscribed
      // radius (area over half the perimeter).
      const Vec unit = {nrm[0] / area2, nrm[1] / area2, nrm[2] / area2};
      b->samples.push_back({c, unit, 0.1 * area2 / perimeter, f});
      b->surface.tris.push_back(tri);
    }
  }
  return 0;
}

// The point back in model coordinates, rounding off below tol.
Vec model_point(const SkewFrame &frame, const Vec &p, double tol)
{
  Vec x{};
  for (int d = 0; d < 3; ++d) {
    x[d] = p[0] * frame.e[0][d] + p[1] * frame.e[1][d] + p[2] * frame.e[2][d];
    if (std::abs(x[d]) <= tol)
      x[d] = 0.0;
  }
  return x;
}

} // namespace

int molv3_body_contacts(void *aimInfo, int numBody, const ego *tess, const std::vector<int> &marks)
{
  if (numBody < 2)
    return 0;
  const SkewFrame frame;
  std::vector<BodySurface> bodies(static_cast<size_t>(numBody));
  double size = 0.0;
  for (int i = 0; i < numBody; ++i) {
    if (marks[static_cast<size_t>(i)] == 1)
      continue; // a transparent source: no wall
    if (int status = load_body(aimInfo, tess[i], frame, &bodies[static_cast<size_t>(i)]); status != 0)
      return status;
    const double *box = bodies[static_cast<size_t>(i)].box;
    for (int d = 0; d < 3; ++d)
      size = std::max(size, box[d + 3] - box[d]);
  }
  const double tol = 1e-9 * size;
  for (BodySurface &b : bodies)
    b.surface.build(tol);
  // The far field: the body whose bounding box holds every other's.
  int farfield = -1;
  for (int i = 0; i < numBody && farfield < 0; ++i) {
    if (marks[static_cast<size_t>(i)] == 1)
      continue;
    bool holds = true;
    for (int j = 0; j < numBody && holds; ++j) {
      if (j == i || marks[static_cast<size_t>(j)] == 1)
        continue;
      for (int d = 0; d < 3; ++d)
        holds = holds &&
                bodies[static_cast<size_t>(j)].box[d] >= bodies[static_cast<size_t>(i)].box[d] - tol &&
                bodies[static_cast<size_t>(j)].box[d + 3] <= bodies[static_cast<size_t>(i)].box[d + 3] + tol;
    }
    if (holds)
      farfield = i;
  }
  for (int i = 0; i < numBody; ++i)
    for (int j = 0; j < numBody; ++j) {
      if (i == j || marks[static_cast<size_t>(i)] == 1 || marks[static_cast<size_t>(j)] == 1 || i == farfield)
        continue;
      const BodySurface &a = bodies[static_cast<size_t>(i)], &b = bodies[static_cast<size_t>(j)];
      for (const Sample &s : a.samples) {
        const int where = b.surface.classify(s.p, tol);
        const Vec x = model_point(frame, s.p, tol);
        if (j == farfield) {
          if (where == -1)
            continue;
          MOLV3_ERROR(aimInfo, "Body %d %s the far-field body %d at (%g, %g, %g) on its face %d", i + 1,
                      where == 0 ? "touches the boundary of" : "reaches outside", j + 1, x[0], x[1], x[2],
                      s.face);
          return AIM_BADTESS;
        }
        if (where == -1) {
          MOLV3_ERROR(aimInfo,
                      "Bodies %d and %d overlap: (%g, %g, %g) on face %d of body %d lies inside body %d",
                      std::min(i, j) + 1, std::max(i, j) + 1, x[0], x[1], x[2], s.face, i + 1, j + 1);
          return AIM_BADTESS;
        }
        if (where == 0 && s.step > 0) {
          // A common face: which body lies on each side of it.
          for (double side : {1.0, -1.0}) {
            const Vec q = add_scaled(s.p, s.normal, side * s.step);
            if (a.surface.classify(q, tol) == -1 && b.surface.classify(q, tol) == -1) {
              MOLV3_ERROR(
                  aimInfo,
                  "Bodies %d and %d overlap: face %d of body %d lies on body %d with both bodies on the "
                  "same side, at (%g, %g, %g)",
                  std::min(i, j) + 1, std::max(i, j) + 1, s.face, i + 1, j + 1, x[0], x[1], x[2]);
              return AIM_BADTESS;
            }
          }
        }
      }
    }
  return 0;
}
