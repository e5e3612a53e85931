// The contact check's picture of a body (molv4_Interface_contacts.cpp) and
// the search for the closest approach of two bodies on their own surfaces
// (molv4_contacts_approach.cpp).
//
// A wall body is tessellated coarsely by the kernel, with a length and a
// sag limit relative to its size and no angle limit: an angle limit
// resolves a curvature however tight, and the sharp trailing edge of a
// lofted wing asks it for close to a million triangles, where the sag limit
// is met with some hundreds. The triangles, in the skew frame of the shared
// classification (body_contacts.h), tell inside from outside and find the
// places where two bodies come near; their points (the vertices, and each
// triangle's centroid) are the samples the check judges.
//
// A chord of a curved face lies off the surface by up to its sag, so that
// two bodies that touch at a point, or come within the mesher's reach, on a
// curved face are seen by the triangles as a gap of about the sag. There
// the bodies' own faces and edges are searched: from each sample that the
// triangles put near the other body, the point of the sample's face (or
// edge) nearest the other body is found by Newton steps on the distance to
// the other body's nearest point (the kernel's closest point on its faces,
// kept within their trimmed parameter regions, else on their edges). Planar
// faces and straight edges against planar faces need no search: there the
// triangles are the faces.
#ifndef MOLV4_CONTACTS_INTERNAL_H
#define MOLV4_CONTACTS_INTERNAL_H

#include "molv4_Interface_internal.h"

#include "body_contacts.h"

#include <cmath>
#include <vector>

namespace molv4_contacts
{

using body_contacts::add_scaled;
using body_contacts::cross;
using body_contacts::dot;
using body_contacts::SkewFrame;
using body_contacts::sub;
using body_contacts::Surface;
using body_contacts::Vec;

// The length of v.
inline double length(const Vec &v)
{
  return std::sqrt(dot(v, v));
}

// A sample of a body: a tessellation vertex (its global point) or a
// triangle's centroid (its triangle's outward normal and area), in the skew
// frame, with its place on its face.
struct Sample {
  Vec p;
  int face = 0;
  int global = 0; // 0 for a centroid
  Vec normal{};
  double area = 0;
  double uv[2]{}; // on the face (a centroid: the mean of its corners')
};

// A face of the body as the search needs it: the kernel's face, its
// tessellation in the parameter plane (whether a parameter point lies on
// the trimmed face), its edges, and how far the triangles stray from the
// surface (the distance of a triangle's centroid from the surface point at
// the mean of its corners' parameters; 0 on a plane).
struct FacePatch {
  ego face = nullptr;
  std::vector<double> uv; // 2 per local point
  std::vector<int> tris;  // 3 local points (from 0) per triangle
  std::vector<int> edges; // its edges (the body's numbers, from 1)
  double deviation = 0;
  double spacing = 0; // the longest triangle side
  // The triangles in a grid of cells over the parameter range (each cell
  // lists those whose box meets it, widened by the margin).
  double lo[2]{}, cell[2]{1, 1};
  int cells = 1;
  double margin = 0; // a billionth of the parameter range
  std::vector<std::vector<int>> grid;
  // Fills the grid (after uv and tris).
  void index();
  // Whether (u, v) lies on one of the triangles, within the margin.
  bool contains(const double uv_point[2]) const;
};

// An edge: its parameter range and tessellation points, a face of it (for
// messages), and how far its segments stray from the curve.
struct EdgeCurve {
  ego edge = nullptr;
  bool degenerate = true;
  double range[2]{};
  std::vector<double> t;
  int face = 0; // from 1
  double deviation = 0;
  double spacing = 0; // the longest segment
};

struct Body {
  bool wall = false; // checked: a solid body without transparent faces
  ego body = nullptr;
  ego tess = nullptr;
  double box[6]{};
  Surface surface;
  std::vector<Sample> samples;
  std::vector<std::vector<int>> face_points; // global points of each face (from 1)
  std::vector<FacePatch> faces;              // face f at f - 1
  std::vector<EdgeCurve> edges;              // edge e at e - 1
  std::vector<int> tri_face;                 // the face (from 1) of each triangle of surface
  std::vector<double> tri_uv;                // 6 per triangle of surface: its corners' (u, v)
  double deviation = 0;                      // the largest of its faces' and edges'
  Body() = default;
  Body(const Body &) = delete;
  Body &operator=(const Body &) = delete;
  ~Body()
  {
    if (tess)
      (void)GX_deleteObject(tess); // clean-up: one still in use goes with its context
  }
};

// The body's coarse tessellation as samples, triangles, faces and edges: 0,
// or a kernel status (reported).
[[nodiscard]] int load_body(void *aimInfo, const SkewFrame &frame, Body *b);

// The closest approach of body a to body b found on a's faces and edges
// near b: the least clearance (the signed distance from b's surface, above 0
// outside b; with sense -1, for b the far field around a, above 0 inside
// b), the point of a where it is reached and a face of a there.
struct Approach {
  bool found = false;
  double clearance = 0;
  Vec point{}; // model coordinates
  int face = 0;
  bool line = false; // touching along a line, not at a point alone
};

struct ApproachLimits {
  double reach = 0; // the widest clearance of interest
  double tol = 0;   // points this close are on the surface
  double sense = 1; // -1: b holds a
  // Faces of a that b shares whole (the mesher meshes them once), from 1:
  // they and their rims are left out.
  const std::vector<char> *shared = nullptr;
};

// Searches a's faces and edges near b (see the head of this file). A
// search step the kernel cannot evaluate ends that search and leaves the
// triangles' judgement standing.
Approach closest_approach(const Body &a, const Body &b, const SkewFrame &frame, const ApproachLimits &limits);

} // namespace molv4_contacts

#endif
