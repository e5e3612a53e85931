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
#include <cstdio>
#include <vector>

namespace
{

#define MOLV3_STATUS(ctx, st) aim_status(ctx, st, "molv3AIM", __LINE__, __func__, 0)
#define MOLV3_ERROR(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "molv3AIM", __LINE__, __func__, __VA_ARGS__)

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
    // Quadrilaterals per face, where the surface has any.
    int atype = 0, len = 0;
    const int *quads = nullptr;
    const double *reals = nullptr;
    const char *text = nullptr;
    if (GX_attributeRet(tess[i], ".mixed", &atype, &len, &quads, &reals, &text) != GX_SUCCESS ||
        atype != GX_ATTRINT)
      quads = nullptr, len = 0;
    for (int f = 1; f <= nface; ++f) {
      if (quads && f <= len && quads[f - 1] > 0)
        continue;
      int n = 0, nt = 0;
      const double *xyz = nullptr, *uv = nullptr;
      const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
      if ((status = GX_getTessFace(tess[i], f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric)) != 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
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
    }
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
