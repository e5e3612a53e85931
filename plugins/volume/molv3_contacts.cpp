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
// a grid over the skew frame's y-z plane (the framework's body_contacts.h,
// which the surface plug-in's check shares).
//  - Two bodies, neither the far field: a point of one inside the other is
//    an overlap. A centroid on the other's surface is a common face: both
//    bodies on one side of it (each probed a short step off the face, on
//    both sides) is an overlap; one on each side is a shared face, which
//    the zones of a domain may have.
//  - The far-field body (the one whose bounding box holds all others'):
//    every point of another body must lie strictly inside it.
#include "molv3_Interface_internal.h"

#include "body_contacts.h"
#include "ru3_surf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

// The points, triangles and surfaces of the shared classification.
using namespace body_contacts;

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

// Reports how body i meets body j (0-based) and refuses the run.
int refuse(void *aimInfo, Meeting kind, int i, int j, const Vec &x, int face)
{
  MOLV3_ERROR(aimInfo, "%s", meeting_text(kind, i, j, x, face).c_str());
  return AIM_BADTESS;
}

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
        const Vec x = frame.from(s.p, tol);
        if (j == farfield) {
          if (where == -1)
            continue;
          return refuse(aimInfo, where == 0 ? Meeting::FarFieldBoundary : Meeting::FarFieldOutside, i, j, x,
                        s.face);
        }
        if (where == -1)
          return refuse(aimInfo, Meeting::Inside, i, j, x, s.face);
        if (where == 0 && s.step > 0) {
          // A common face: which body lies on each side of it.
          for (double side : {1.0, -1.0}) {
            const Vec q = add_scaled(s.p, s.normal, side * s.step);
            if (a.surface.classify(q, tol) == -1 && b.surface.classify(q, tol) == -1)
              return refuse(aimInfo, Meeting::SameSide, i, j, x, s.face);
          }
        }
      }
    }
  return 0;
}

// The volume mesher's first test of its input surface refuses a triangle
// with a corner angle above angqbf ("face angle is too large", 200302).
// Such a corner comes from a face narrower than the surface spacing along
// it (a slab's side, a blunt trailing edge): its triangles reach across it
// between points of its rim (or of a row along its middle), each one long
// and low, and a triangle of base L and height h has at most the apex
// angle 2 atan(L / 2h). The triangles are tested by the mesher's own
// routine, one at a time; of the one with the largest angle the face's
// width there is measured (the spread of the face's rim points within a
// base length of it, across the base), and the spacing that its height
// takes, 2 h tan(angqbf / 2), or the width that its base takes, the width
// scaled by L / (2 h tan(angqbf / 2)), is given.
namespace
{

struct ThinTriangle {
  double angle = 0; // the largest, degrees
  double length = 0, height = 0;
  Vec at{}, across{}, along{}; // the corner; unit vectors across and along the base
  int body = 0, face = 0;      // from 1
};

// The width of the face across the triangle: the spread of the face's rim
// points within a base length of the corner along the base.
double face_width(ego tess, const ThinTriangle &t)
{
  int n = 0, nt = 0;
  const double *xyz = nullptr, *uv = nullptr;
  const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
  if (GX_getTessFace(tess, t.face, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric) != 0)
    return 0;
  double lo = 0, hi = 0;
  for (int k = 0; k < n; ++k) {
    const Vec d = sub({xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]}, t.at);
    if (ptype[k] < 0 || std::abs(dot(d, t.along)) > t.length)
      continue;
    lo = std::min(lo, dot(d, t.across));
    hi = std::max(hi, dot(d, t.across));
  }
  return hi - lo;
}

} // namespace

int molv3_visit_tria_faces(
    void *aimInfo, ego tess, int nface,
    const std::function<void(int face, int n, const double *xyz, int nt, const int *tris)> &visit)
{
  int atype = 0, len = 0;
  const int *quads = nullptr;
  const double *reals = nullptr;
  const char *text = nullptr;
  if (GX_attributeRet(tess, ".mixed", &atype, &len, &quads, &reals, &text) != GX_SUCCESS ||
      atype != GX_ATTRINT)
    quads = nullptr, len = 0;
  for (int f = 1; f <= nface; ++f) {
    if (quads && f <= len && quads[f - 1] > 0)
      continue;
    int n = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    if (const int status = GX_getTessFace(tess, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric)) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    visit(f, n, xyz, nt, tris);
  }
  return 0;
}

int molv3_thin_faces(void *aimInfo, double angqbf, int numBody, const ego *tess)
{
  if (!(angqbf < 180.0))
    return 0; // the test is off
  ThinTriangle worst;
  for (int i = 0; i < numBody; ++i) {
    ego body = nullptr;
    int state = 0, npts = 0, nface = 0;
    int status = GX_statusTessBody(tess[i], &body, &state, &npts);
    if (status >= 0)
      status = GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr);
    if (status < 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    status = molv3_visit_tria_faces(
        aimInfo, tess[i], nface, [&](int f, int, const double *xyz, int nt, const int *tris) {
          for (int t = 0; t < nt; ++t) {
            double x[12] = {};
            Vec p[3];
            for (int v = 0; v < 3; ++v) {
              const double *c = xyz + 3 * (tris[3 * t + v] - 1);
              p[v] = {c[0], c[1], c[2]};
              std::copy(c, c + 3, x + 3 * (v + 1));
            }
            const INT_ connect[6] = {0, 0, 0, 1, 2, 3};
            if (ru3_chkbq(0, 0, 1, connect, nullptr, x, angqbf, 0.0) == 0)
              continue;
            // The corner of the largest angle, facing the longest side.
            int k = 0;
            double longest = -1;
            for (int v = 0; v < 3; ++v) {
              const Vec side = sub(p[(v + 2) % 3], p[(v + 1) % 3]);
              if (dot(side, side) > longest)
                longest = dot(side, side), k = v;
            }
            const Vec u = sub(p[(k + 1) % 3], p[k]), w = sub(p[(k + 2) % 3], p[k]), normal = cross(u, w);
            const double area2 = std::sqrt(dot(normal, normal)), length = std::sqrt(longest);
            const double angle = std::atan2(area2, dot(u, w)) * 180.0 / M_PI;
            if (angle <= worst.angle || !(area2 > 0))
              continue;
            const Vec base = sub(w, u), along = {base[0] / length, base[1] / length, base[2] / length};
            const Vec out = cross(normal, along);
            const double lo = std::sqrt(dot(out, out));
            worst = {angle, length, area2 / length, p[k], {out[0] / lo, out[1] / lo, out[2] / lo}, along,
                     i + 1, f};
          }
        });
    if (status != 0)
      return status;
  }
  if (worst.body == 0)
    return 0;
  const double width = face_width(tess[worst.body - 1], worst);
  const double spacing = 2 * worst.height * std::tan(0.5 * angqbf * M_PI / 180.0);
  MOLV3_ERROR(
      aimInfo,
      "Body %d is too thin for the volume mesher at its surface spacing: face %d is %g across at (%g, %g, "
      "%g), and its surface triangles there, %g long, have an angle of %.2f degrees (angqbf = %g at the "
      "most)",
      worst.body, worst.face, width, worst.at[0], worst.at[1], worst.at[2], worst.length, worst.angle,
      angqbf);
  aim_addLine(
      aimInfo,
      "Thicken the body there to about %g or more, or refine the surface spacing on the face to %g or "
      "less",
      width * worst.length / spacing, spacing);
  return AIM_BADTESS;
}

// A surface mesh that passes through itself, two triangles of one body
// crossing, bounds no volume grid: the volume mesher cannot recover those
// faces and ends in sub-grid recovery with "boundary faces that intersect
// each other" (200102), or, where its recovery gets round them, fills the
// space between the crossing faces twice. Such a tessellation comes from a
// surface mesh folded over, as one was near a degenerate point (a sphere's
// pole, far from wherever the spacing is finest) before the surface mesher
// mended trias turned over there; it is refused here, naming the body, the
// faces and the point.
//
// Method: the triangles of a body, with the body's global point numbers
// (so that triangles that meet at a point or along a side know it), are
// kept in a grid of cubes of several sizes: each triangle in the level
// whose cube side is the smallest power of two times the body's smallest
// triangle extent that its bounding box fits in, so that it lies in at most
// eight cubes whatever the range of sizes (a far-field box's triangles
// beside a fine gap's). A triangle is tested against those of its own level
// after it and those of every larger level that share a cube with it; a
// pair that shares a side is left alone, and of a pair that shares a corner
// only the sides away from it are tested. A side crosses a triangle when
// its ends lie on the two sides of the triangle's plane and it meets the
// plane inside the triangle, both by more than a millionth of the pair's
// size, so that triangles that merely touch, or lie on each other, never
// count.
namespace
{

struct CrossTri {
  Vec p[3];
  int v[3]; // global points
  int face; // from 1
  double lo[3], hi[3];
};

// Where side a-b passes through triangle t by more than margin (a length
// across the plane, a fraction inside the triangle): the point in *x.
bool side_crosses(const Vec &a, const Vec &b, const CrossTri &t, double margin, double fraction, Vec *x)
{
  const Vec n = cross(sub(t.p[1], t.p[0]), sub(t.p[2], t.p[0]));
  const double nn = dot(n, n);
  if (!(nn > 0))
    return false;
  const double len = std::sqrt(nn);
  const double da = dot(n, sub(a, t.p[0])) / len, db = dot(n, sub(b, t.p[0])) / len;
  if (!((da > margin && db < -margin) || (da < -margin && db > margin)))
    return false;
  const Vec q = add_scaled(a, sub(b, a), da / (da - db));
  for (int k = 0; k < 3; ++k)
    if (!(dot(n, cross(sub(t.p[(k + 1) % 3], t.p[k]), sub(q, t.p[k]))) / nn > fraction))
      return false;
  *x = q;
  return true;
}

// Whether triangles s and t of one body pass through each other (x: where).
bool triangles_cross(const CrossTri &s, const CrossTri &t, Vec *x)
{
  int shared = 0;
  for (int a : s.v)
    for (int b : t.v)
      shared += a == b;
  if (shared >= 2)
    return false;
  double size = 0;
  for (const CrossTri *r : {&s, &t})
    for (int d = 0; d < 3; ++d)
      size = std::max(size, r->hi[d] - r->lo[d]);
  const double margin = 1e-6 * size, fraction = 1e-6;
  for (const auto &[u, w] : {std::pair{&s, &t}, std::pair{&t, &s}})
    for (int k = 0; k < 3; ++k) {
      const int a = u->v[k], b = u->v[(k + 1) % 3];
      if (a == w->v[0] || a == w->v[1] || a == w->v[2] || b == w->v[0] || b == w->v[1] || b == w->v[2])
        continue;
      if (side_crosses(u->p[k], u->p[(k + 1) % 3], *w, margin, fraction, x))
        return true;
    }
  return false;
}

int load_crossing_body(void *aimInfo, ego tess, std::vector<CrossTri> *tris)
{
  ego body = nullptr;
  int state = 0, npts = 0, nface = 0;
  int status = GX_statusTessBody(tess, &body, &state, &npts);
  if (status >= 0)
    status = GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr);
  if (status < 0) {
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  std::vector<int> global;
  for (int f = 1; f <= nface; ++f) {
    int n = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *ft = nullptr, *tric = nullptr;
    if ((status = GX_getTessFace(tess, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &ft, &tric)) != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    global.assign(static_cast<size_t>(n), 0);
    for (int k = 0; k < n; ++k)
      if ((status = GX_localToGlobal(tess, f, k + 1, &global[static_cast<size_t>(k)])) != 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
    for (int t = 0; t < nt; ++t) {
      CrossTri tri;
      tri.face = f;
      for (int v = 0; v < 3; ++v) {
        const int k = ft[3 * t + v] - 1;
        tri.p[v] = {xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]};
        tri.v[v] = global[static_cast<size_t>(k)];
      }
      bool finite = true;
      for (int d = 0; d < 3; ++d) {
        tri.lo[d] = std::min({tri.p[0][d], tri.p[1][d], tri.p[2][d]});
        tri.hi[d] = std::max({tri.p[0][d], tri.p[1][d], tri.p[2][d]});
        finite = finite && std::isfinite(tri.lo[d]) && std::isfinite(tri.hi[d]);
      }
      // A triangle with a point that is not a finite number lies in no
      // cube and is left out.
      if (finite)
        tris->push_back(tri);
    }
  }
  return 0;
}

// The first crossing of a body's triangles (lowest pair in triangle order);
// false when none cross.
struct Crossing {
  size_t first = 0, second = 0;
  Vec at{};
  int count = 0;
};

bool find_crossing(const std::vector<CrossTri> &tris, Crossing *found)
{
  const size_t n = tris.size();
  auto extent = [](const CrossTri &t) {
    return std::max({t.hi[0] - t.lo[0], t.hi[1] - t.lo[1], t.hi[2] - t.lo[2]});
  };
  // The smallest cube: the smallest triangle's extent (molv3_cube_smallest).
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0}, smallest = 0;
  for (size_t t = 0; t < n; ++t)
    for (int d = 0; d < 3; ++d) {
      lo[d] = t ? std::min(lo[d], tris[t].lo[d]) : tris[t].lo[d];
      hi[d] = t ? std::max(hi[d], tris[t].hi[d]) : tris[t].hi[d];
    }
  const double size = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  for (const CrossTri &t : tris)
    if (extent(t) > 0 && (smallest == 0 || extent(t) < smallest))
      smallest = extent(t);
  smallest = molv3_cube_smallest(smallest, size);
  if (n < 2 || !(smallest > 0))
    return false;
  std::vector<int> level(n);
  int top = 0;
  for (size_t t = 0; t < n; ++t) {
    level[t] = molv3_cube_level(smallest, extent(tris[t]));
    top = std::max(top, level[t]);
  }
  std::vector<char> used(static_cast<size_t>(top) + 1, 0);
  for (int l : level)
    used[static_cast<size_t>(l)] = 1;
  // The cubes of level l a box meets (at most two a side at its own level).
  auto cubes = [&](const CrossTri &t, int l, auto &&visit) {
    const double side = std::ldexp(smallest, l);
    long long from[3], to[3];
    for (int d = 0; d < 3; ++d) {
      from[d] = molv3_cube_index(t.lo[d], lo[d], side);
      to[d] = molv3_cube_index(t.hi[d], lo[d], side);
    }
    for (long long i = from[0]; i <= to[0]; ++i)
      for (long long j = from[1]; j <= to[1]; ++j)
        for (long long k = from[2]; k <= to[2]; ++k)
          visit(Molv3Cube{l, i, j, k});
  };
  std::unordered_map<Molv3Cube, std::vector<size_t>, Molv3CubeHash> grid;
  for (size_t t = 0; t < n; ++t)
    cubes(tris[t], level[t], [&](const Molv3Cube &c) { grid[c].push_back(t); });
  auto boxes_meet = [](const CrossTri &s, const CrossTri &t) {
    for (int d = 0; d < 3; ++d)
      if (s.hi[d] < t.lo[d] || t.hi[d] < s.lo[d])
        return false;
    return true;
  };
  std::vector<size_t> seen(n, n); // the last triangle that tested each
  for (size_t s = 0; s < n; ++s)
    for (int l = level[s]; l <= top; ++l) {
      if (!used[static_cast<size_t>(l)])
        continue;
      cubes(tris[s], l, [&](const Molv3Cube &c) {
        const auto it = grid.find(c);
        if (it == grid.end())
          return;
        for (size_t t : it->second) {
          if (seen[t] == s || (level[t] == level[s] && t <= s))
            continue;
          seen[t] = s;
          Vec x{};
          if (!boxes_meet(tris[s], tris[t]) || !triangles_cross(tris[s], tris[t], &x))
            continue;
          const size_t a = std::min(s, t), b = std::max(s, t);
          if (found->count++ == 0 || a < found->first || (a == found->first && b < found->second))
            found->first = a, found->second = b, found->at = x;
        }
      });
    }
  return found->count > 0;
}

} // namespace

int molv3_crossing_faces(void *aimInfo, int numBody, const ego *tess)
{
  for (int i = 0; i < numBody; ++i) {
    std::vector<CrossTri> tris;
    if (int status = load_crossing_body(aimInfo, tess[i], &tris); status != 0)
      return status;
    Crossing c;
    if (!find_crossing(tris, &c))
      continue;
    const CrossTri &a = tris[c.first], &b = tris[c.second];
    MOLV3_ERROR(aimInfo,
                "The surface mesh of body %d passes through itself at (%g, %g, %g): a triangle of face %d "
                "crosses one of face %d there (%d crossing pairs of triangles in all)",
                i + 1, c.at[0], c.at[1], c.at[2], a.face, b.face, c.count);
    aim_addLine(aimInfo,
                "The volume mesher cannot fill around faces that cross; mesh the surface again (another "
                "spacing on face %d) so that its triangles do not cross",
                a.face);
    return AIM_BADTESS;
  }
  return 0;
}
