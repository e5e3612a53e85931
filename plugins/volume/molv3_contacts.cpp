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
