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
//
// The same chords misjudge points the other way where a face is hollow
// (the bore of a torus, a tube or a spherical shell): its chords reach out
// of the body into the gap, so that a point of another body clear of it by
// less than the sag lies inside its triangles, or on them, or nearer them
// than it is to the surface. Such a finding of the triangles is confirmed
// on the surfaces before the check refuses anything: the point of the
// sample's face is taken onto the kernel's surface, and its clearance from
// the other body is measured to that body's nearest point as the search
// measures it.
//
// A face whose tessellation points lie off its own surface by more than the
// tessellation's sag limit (its edges do not lie on its surface, as in a
// damaged model) has triangles that stand for no surface: they are no start
// for a search, and its surface is no place to end one. Its deviation is
// left out of the body's, and where such a face comes within the check's
// reach of another body, the check cannot judge them.
#ifndef MOLV4_CONTACTS_INTERNAL_H
#define MOLV4_CONTACTS_INTERNAL_H

#include "molv4_Interface_internal.h"

#include "body_contacts.h"

#include <cmath>
#include <functional>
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
  // How far the tessellation's points lie from the surface at their own
  // parameters (rounding on a sound face), and whether that exceeds the
  // tessellation's sag limit: a face whose edges miss its surface.
  double stray = 0;
  bool unfit = false;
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
  double deviation = 0;                      // the largest of its fit faces' and its edges'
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

// The clearance from b (the signed distance from its surface, above 0
// outside b) of the point of a's surface that sample s of a stands for (a
// vertex itself, a centroid the face's point at its parameters), with b's
// nearest point searched among b's faces whose triangles come within limit
// of it. False when the kernel cannot tell (s on an unfit face, no face or
// edge of b found within limit, an evaluation failed): the triangles'
// judgement stands.
[[nodiscard]] bool surface_clearance(const Body &a, const Sample &s, const Body &b, const SkewFrame &frame,
                                     double tol, double limit, double *clearance);

// How far the surface mesher's triangles may reach into the gap at the
// closest approach ap of a to b (found, with a clearance above 0): where a
// face bends round the gap (a hollow face's chords lie off it toward the
// other body), chords of its triangles' sides there reach in by the square
// of the side over 8 times that curvature. side(k): the longest side of the
// mesher's triangles on a face of largest principal curvature k; sense -1
// for b the far field around a (the gap inside b).
struct MeshChords {
  double height = 0;  // both faces' reach together
  double top = 0;     // the larger of the two
  double spacing = 0; // the side on that face
  bool on_b = false;  // that face is b's, else a's
  int face = 0;       // that face (from 1); 0 where neither reaches in
};
MeshChords mesh_chords(const Body &a, const Approach &ap, const Body &b, const SkewFrame &frame, double tol,
                       double sense, const std::function<double(double)> &side);

} // namespace molv4_contacts

#endif
