// How the bodies meet, judged before the surface mesher sees them. The
// mesher glues bodies only where they share whole faces (the kernel's
// matching faces, meshed once for both); bodies that touch anywhere else
// (at a point, along an edge, over part of a face), or come so close that
// the gap cannot be meshed, end deep inside it with a message about nodes
// or boundary faces it cannot find, or with a run that resolves a tiny gap
// for minutes. Such a model is refused here, naming the bodies and a point.
//
// Method: each wall body (one with no transparent face) gets a coarse
// kernel tessellation (molv4_contacts_internal.h); every vertex and every
// triangle centroid of one body is classified against the other body's
// triangles as inside, on the surface (within 1e-9 of the model's size) or
// outside; the points of the faces two bodies share whole are left out
// (each body's tessellation of a curved shared face has chords of its
// own). Inside is the parity of the crossings of a ray along the x axis of
// a skew frame, so that the lattice-aligned tessellations of boxes are not
// met edge-on; a ray that passes within the tolerance of a triangle's edge
// is cast again from a nearby start. The triangles are kept in buckets of a
// grid over the skew frame's y-z plane (the framework's body_contacts.h,
// which the volume plug-in's check shares). Where a curved face or edge
// comes near another body, the chords cannot tell a contact or a gap below
// their sag: there the closest approach of the two bodies is searched on
// their own surfaces (molv4_contacts_approach.cpp), and it counts as a
// point like the samples. A point that the triangles put inside another
// body, on it or nearer it than the mesher can take, where a curved face of
// either is near, is measured again on the kernel's surfaces before it
// counts (a hollow face's chords reach out into the gap in front of it).
//
// The findings, in the order they are reported:
//  - a face whose edges do not lie on its surface (molv4_contacts_internal.h)
//    within the check's reach of another body: the check cannot judge the
//    two;
//  - a body wholly inside a body that is not the far field (the body whose
//    bounding box holds all others): a second far field;
//  - a body that reaches outside or touches the boundary of the far field,
//    a point of one body inside another, a face on another body with both
//    bodies on the same side of it: overlaps;
//  - a point of one body on another that is not on a face the two share
//    whole: a contact at a point, along an edge or over part of a face;
//  - an edge, or a gap between bodies, below a hundredth of the smallest surface
//    spacing, which the mesher cannot tell from a contact; a gap in front of
//    a face that bends round it, no wider than the chords of the mesher's
//    triangles on that face reach into it; and, when the proximity sizing is
//    on, a gap whose resolution would take more faces than any run here can
//    mesh.
#include "molv4_contacts_internal.h"

#include "ug_param.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace
{

#define CONTACT_STATUS(ctx, st) aim_status(ctx, st, "molv4_Interface", __LINE__, __func__, 0)
#define CONTACT_ERROR(ctx, ...)                                                                              \
  aim_message(ctx, AIM_ERROR, 0, "molv4_Interface", __LINE__, __func__, __VA_ARGS__)

// The points, triangles and surfaces of the shared classification; the
// check's bodies and their closest approach.
using namespace body_contacts;
using molv4_contacts::Approach;
using molv4_contacts::ApproachLimits;
using molv4_contacts::Body;
using molv4_contacts::Sample;

// Whether the body is a solid whose faces are all walls (no "MOLV_GBC" of a
// transparent kind): the bodies whose surfaces the mesher must keep apart.
bool wall_body(ego body)
{
  ego top = nullptr, prev = nullptr, next = nullptr;
  int oclass = 0, mtype = 0;
  if (GX_getInfo(body, &oclass, &mtype, &top, &prev, &next) != GX_SUCCESS || oclass != GX_BODY ||
      mtype != GX_SOLIDBODY)
    return false;
  int nface = 0;
  ego *faces = nullptr;
  if (GX_getBodyTopos(body, nullptr, GX_FACE, &nface, &faces) != GX_SUCCESS)
    return false;
  bool wall = nface > 0;
  for (int f = 0; f < nface && wall; ++f) {
    int atype = 0, len = 0;
    const int *ints = nullptr;
    const double *reals = nullptr;
    const char *text = nullptr;
    if (GX_attributeRet(faces[f], "MOLV_GBC", &atype, &len, &ints, &reals, &text) == GX_SUCCESS &&
        atype == GX_ATTRSTRING && text)
      wall = strncasecmp(text[0] == '-' ? text + 1 : text, "TRANSP", 6) != 0;
  }
  GX_free(faces);
  return wall;
}

// Sizes of the run that decide which gaps it can mesh.
struct Sizing {
  double smallest = 0; // the smallest surface spacing
  double largest = 0;  // the largest
  double floor = 0;    // the proximity spacing's floor
  double cells = 3;    // cells across a gap
  bool proximity = false;
  double curv_factor = 0; // the curvature spacing: this times the radius of curvature,
  double curv_floor = 0;  // down to this
};

// Gaps (and edges) below a hundredth of the smallest spacing, which the
// mesher cannot tell from a contact: its boundary nodes of the two sides
// fall together.
double near_gap(const Sizing &sizing)
{
  return 0.01 * sizing.smallest;
}

// Faces beyond which a gap's resolution is refused. Gaps of one to two
// million faces mesh into valid grids, surface and volume, in minutes to
// half an hour of one processor (release build): two cubes 1e-3 apart,
// 739,000 faces estimated and 802,000 made, 24 s for the surface and 6.5
// min with the volume (1.8 million tetrahedra, 0.7 GB); two 1.5 x 1.5
// slabs 1e-3 apart, 1.66 million estimated and 1.76 million made, 57 s and
// 23 min (3.5 million tetrahedra, 1.3 GB); a sphere 0.01 inside a
// spherical shell, 1.31 million estimated and 1.29 million made, 12 min and
// 21 min (4.7 million tetrahedra, 1.0 GB). On curved faces the surface
// mesher's time grows faster than its faces (the sphere 0.02 inside the
// shell, 332,000 faces: 29 s), so that beyond this the surface alone runs
// long.
constexpr double gap_face_limit = 2.0e6;

// The widest gap measured: one whose proximity spacing is a tenth of the
// largest spacing or less (wider gaps add few faces), or, without the
// proximity sizing, the near contacts alone.
double gap_reach(double tol, const Sizing &sizing)
{
  return std::max(tol, sizing.proximity ? 0.1 * sizing.cells * sizing.largest : near_gap(sizing));
}

class ContactCheck
{
public:
  ContactCheck(void *aimInfo, std::vector<Body> &bodies, double tol, const Sizing &sizing)
      : aimInfo_(aimInfo), bodies_(bodies), tol_(tol), sizing_(sizing), where_(bodies.size() * bodies.size())
  {
  }

  int run()
  {
    find_farfield();
    int status = 0;
    if ((status = unchecked()) != 0 || (status = classify_all()) != 0)
      return status;
    settle();
    if ((status = second_farfield()) != 0)
      return status;
    approach_all();
    if ((status = overlaps()) != 0 || (status = contacts()) != 0 || (status = gaps()) != 0)
      return status;
    return 0;
  }

private:
  void *aimInfo_;
  std::vector<Body> &bodies_;
  double tol_;
  Sizing sizing_;
  int farfield_ = -1;
  SkewFrame frame_;
  // where_[i * n + j]: each sample of body i against body j (empty when
  // the boxes are apart), as classify_all gives it.
  std::vector<std::vector<signed char>> where_;
  // shared_[i * n + j]: the faces of body i (from 1) that body j shares
  // whole, as classify_all finds them.
  std::vector<std::vector<char>> shared_;
  // approach_[i * n + j]: the closest approach of body i to body j on
  // their faces and edges, where curved ones come near, as approach_all
  // finds it.
  std::vector<Approach> approach_;
  bool any_shared_ = false; // two bodies share a face: the run has zones

  int count() const { return static_cast<int>(bodies_.size()); }
  const std::vector<signed char> &where(int i, int j) const
  {
    return where_[static_cast<size_t>(i) * bodies_.size() + static_cast<size_t>(j)];
  }
  const Approach &approach(int i, int j) const
  {
    return approach_[static_cast<size_t>(i) * bodies_.size() + static_cast<size_t>(j)];
  }
  Vec point(const Sample &s) const { return frame_.from(s.p, tol_); }
  // A model point for messages, each coordinate of size tol or less
  // rounded to 0 (as the samples' points).
  Vec rounded(Vec x) const
  {
    for (double &c : x)
      if (std::abs(c) <= tol_)
        c = 0.0;
    return x;
  }
  double reach() const { return gap_reach(tol_, sizing_); }
  bool boxes_near(int i, int j, double margin) const
  {
    const double *a = bodies_[static_cast<size_t>(i)].box, *b = bodies_[static_cast<size_t>(j)].box;
    for (int d = 0; d < 3; ++d)
      if (a[d] > b[d + 3] + margin || b[d] > a[d + 3] + margin)
        return false;
    return true;
  }

  // The body whose bounding box holds every other's.
  void find_farfield()
  {
    for (int i = 0; i < count() && farfield_ < 0; ++i) {
      if (!bodies_[static_cast<size_t>(i)].wall)
        continue;
      bool holds = true;
      for (int j = 0; j < count() && holds; ++j) {
        if (j == i || !bodies_[static_cast<size_t>(j)].wall)
          continue;
        const double *a = bodies_[static_cast<size_t>(i)].box, *b = bodies_[static_cast<size_t>(j)].box;
        for (int d = 0; d < 3; ++d)
          holds = holds && b[d] >= a[d] - tol_ && b[d + 3] <= a[d + 3] + tol_;
      }
      if (holds)
        farfield_ = i;
    }
  }

  // Each sample of body i against body j: 2 for the points of a face the
  // two share whole (their rims included), which the mesher meshes once;
  // else -1, 0 or 1.
  int classify_all()
  {
    shared_.assign(bodies_.size() * bodies_.size(), {});
    for (int i = 0; i < count(); ++i)
      for (int j = 0; j < count(); ++j) {
        const Body &a = bodies_[static_cast<size_t>(i)], &b = bodies_[static_cast<size_t>(j)];
        if (i == j || !a.wall || !b.wall || !boxes_near(i, j, tol_))
          continue;
        std::vector<char> &shared = shared_[static_cast<size_t>(i) * bodies_.size() + static_cast<size_t>(j)],
                          allowed;
        if (const int status = shared_faces(i, j, &shared))
          return status;
        for (size_t f = 1; f < shared.size(); ++f)
          for (int g : a.face_points[f])
            if (shared[f]) {
              if (static_cast<size_t>(g) >= allowed.size())
                allowed.resize(static_cast<size_t>(g) + 1, 0);
              allowed[static_cast<size_t>(g)] = 1;
              any_shared_ = true;
            }
        auto &w = where_[static_cast<size_t>(i) * bodies_.size() + static_cast<size_t>(j)];
        w.reserve(a.samples.size());
        for (const Sample &s : a.samples) {
          const bool on_shared = shared[static_cast<size_t>(s.face)] ||
                                 (s.global > 0 && static_cast<size_t>(s.global) < allowed.size() &&
                                  allowed[static_cast<size_t>(s.global)]);
          w.push_back(static_cast<signed char>(on_shared ? 2 : b.surface.classify(s.p, tol_)));
        }
      }
    return 0;
  }

  // Where a face of one body whose edges miss its surface (an unfit face,
  // molv4_contacts_internal.h) comes within the check's reach of another
  // body, neither its triangles nor its surface show how the two meet: the
  // run is refused naming the faces.
  int unchecked() const
  {
    const double limit = reach();
    auto unfit = [](const molv4_contacts::FacePatch &f) { return f.unfit; };
    for (int i = 0; i < count(); ++i)
      for (int j = 0; j < count(); ++j) {
        const Body &a = bodies_[static_cast<size_t>(i)], &b = bodies_[static_cast<size_t>(j)];
        if (i == j || !a.wall || !b.wall || !boxes_near(i, j, limit) ||
            (std::none_of(a.faces.begin(), a.faces.end(), unfit) &&
             std::none_of(b.faces.begin(), b.faces.end(), unfit)))
          continue;
        for (const Sample &s : a.samples) {
          int tri = -1;
          const double gap = b.surface.nearest(s.p, limit, &tri);
          if (tri < 0)
            continue;
          const int face = b.tri_face[static_cast<size_t>(tri)];
          const molv4_contacts::FacePatch &fa = a.faces[static_cast<size_t>(s.face - 1)],
                                          &fb = b.faces[static_cast<size_t>(face - 1)];
          if (!fa.unfit && !fb.unfit)
            continue;
          const Vec x = point(s);
          CONTACT_ERROR(
              aimInfo_,
              "Cannot check bodies %d and %d where face %d of body %d comes within %g of face %d of "
              "body %d, at (%g, %g, %g): face %d of body %d does not pass through its edges (they "
              "lie up to %g off its surface)",
              std::min(i, j) + 1, std::max(i, j) + 1, s.face, i + 1, gap <= tol_ ? 0.0 : gap, face, j + 1,
              x[0], x[1], x[2], fa.unfit ? s.face : face, fa.unfit ? i + 1 : j + 1,
              fa.unfit ? fa.stray : fb.stray);
          aim_addLine(aimInfo_, "The model is damaged there; repair the face");
          return AIM_BADTESS;
        }
      }
    return 0;
  }

  // How far the triangles of sample s's face of a (and of its edges) and
  // those of b may lie off their surfaces together (0: planar faces with
  // straight edges, where the triangles are exact).
  static double chords(const Body &a, const Sample &s, const Body &b)
  {
    const molv4_contacts::FacePatch &f = a.faces[static_cast<size_t>(s.face - 1)];
    double own = f.deviation;
    for (int e : f.edges)
      own = std::max(own, a.edges[static_cast<size_t>(e - 1)].deviation);
    return own + b.deviation;
  }

  // The clearance of sample s of body a from body b on the kernel's
  // surfaces, where the triangles of a curved face may misjudge it (within
  // the chords' reach of b's triangles): false where the triangles are
  // exact, or the point lies too deep to be misjudged, or the kernel cannot
  // tell.
  bool measured(const Body &a, const Sample &s, const Body &b, double *clearance) const
  {
    const double reach = chords(a, s, b);
    return reach > tol_ &&
           molv4_contacts::surface_clearance(a, s, b, frame_, tol_, 2 * reach + tol_, clearance);
  }

  // The triangles' findings that would refuse the run (for a body the far
  // field holds: on or outside it; else inside or on the other body),
  // measured again on the surfaces where curved faces may have misjudged
  // them: outside, on or inside as the clearance says.
  void settle()
  {
    for (int i = 0; i < count(); ++i)
      for (int j = 0; j < count(); ++j) {
        auto &w = where_[static_cast<size_t>(i) * bodies_.size() + static_cast<size_t>(j)];
        if (w.empty() || held(j, i))
          continue;
        const signed char clear = held(i, j) ? -1 : 1;
        const Body &a = bodies_[static_cast<size_t>(i)], &b = bodies_[static_cast<size_t>(j)];
        for (size_t k = 0; k < w.size(); ++k) {
          double c = 0;
          if (w[k] == 2 || w[k] == clear || !measured(a, a.samples[k], b, &c))
            continue;
          w[k] = static_cast<signed char>(c > tol_ ? 1 : c < -tol_ ? -1 : 0);
        }
      }
  }

  // Whether body j is the far field around body i: some point of i lies
  // inside it (a body that fills a hole of the far-field body's shape, say,
  // meets it as any other body).
  bool held(int i, int j) const
  {
    const auto &w = where(i, j);
    return j == farfield_ && std::find(w.begin(), w.end(), -1) != w.end();
  }

  // Whether every sample of body i lies inside body j.
  bool wholly_inside(int i, int j) const
  {
    const auto &w = where(i, j);
    return !w.empty() && std::all_of(w.begin(), w.end(), [](signed char c) { return c == -1; });
  }

  // A body that holds another wholly inside it is a far field: there is
  // one, the body whose box holds all others, or the first such body.
  int second_farfield()
  {
    int first = farfield_;
    for (int j = 0; j < count(); ++j)
      for (int i = 0; i < count(); ++i) {
        if (j == first || !wholly_inside(i, j))
          continue;
        if (first < 0) {
          first = j;
          break;
        }
        const Sample &s = bodies_[static_cast<size_t>(i)].samples[0];
        const Vec x = point(s);
        CONTACT_ERROR(
            aimInfo_,
            "Bodies %d and %d overlap: body %d lies wholly inside body %d, a second far field beside "
            "body %d: (%g, %g, %g) on face %d of body %d lies inside body %d",
            std::min(i, j) + 1, std::max(i, j) + 1, i + 1, j + 1, first + 1, x[0], x[1], x[2], s.face, i + 1,
            j + 1);
        aim_addLine(aimInfo_, "A model has one far-field body, which holds all the others");
        return AIM_BADTESS;
      }
    return 0;
  }

  // The closest approach of each body to each other near it (see
  // molv4_contacts_internal.h): the far field's own approach to the bodies
  // it holds is theirs to it.
  void approach_all()
  {
    approach_.assign(bodies_.size() * bodies_.size(), {});
    const double near = near_gap(sizing_);
    for (int i = 0; i < count(); ++i)
      for (int j = 0; j < count(); ++j) {
        const Body &a = bodies_[static_cast<size_t>(i)], &b = bodies_[static_cast<size_t>(j)];
        if (i == j || !a.wall || !b.wall || !boxes_near(i, j, near + tol_) || held(j, i))
          continue;
        const size_t k = static_cast<size_t>(i) * bodies_.size() + static_cast<size_t>(j);
        const ApproachLimits limits{std::max(near, tol_), tol_, held(i, j) ? -1.0 : 1.0, &shared_[k]};
        approach_[k] = molv4_contacts::closest_approach(a, b, frame_, limits);
      }
  }

  // Refuses the run: body i meets body j as kind says, at x on face f of i.
  int refuse(Meeting kind, int i, int j, const Vec &x, int face) const
  {
    CONTACT_ERROR(aimInfo_, "%s", meeting_text(kind, i, j, x, face).c_str());
    return AIM_BADTESS;
  }

  // The triangle of body j on which the centroid lies (-1 for none).
  int touching_triangle(int j, const Sample &s) const
  {
    const Surface &surface = bodies_[static_cast<size_t>(j)].surface;
    int best = -1;
    double best_dot = -1;
    for (int t : surface.bucket(s.p))
      if (distance_to(s.p, surface.tris[static_cast<size_t>(t)]) <= tol_) {
        const double d = std::abs(dot(s.normal, surface.tris[static_cast<size_t>(t)].unit));
        if (d > best_dot)
          best_dot = d, best = t;
      }
    return best;
  }

  // Whether the centroid lies on a triangle of body j whose outward normal
  // points the same way as its own: both bodies on one side of the face.
  bool same_side(int j, const Sample &s) const
  {
    const int t = touching_triangle(j, s);
    return t >= 0 &&
           dot(s.normal, bodies_[static_cast<size_t>(j)].surface.tris[static_cast<size_t>(t)].unit) > 0;
  }

  int overlaps()
  {
    for (int i = 0; i < count(); ++i)
      for (int j = 0; j < count(); ++j) {
        const auto &w = where(i, j);
        if (held(j, i) || w.empty())
          continue;
        const bool inside_farfield = held(i, j);
        const Body &a = bodies_[static_cast<size_t>(i)];
        for (size_t k = 0; k < a.samples.size(); ++k) {
          const Sample &s = a.samples[k];
          const Vec x = point(s);
          // A centroid on the other body's triangles, a face the two
          // share whole or not: it may not have both bodies on one side.
          if ((w[k] == 2 || (w[k] == 0 && !inside_farfield)) && s.global == 0 && same_side(j, s))
            return refuse(Meeting::SameSide, i, j, x, s.face);
          if (w[k] == 2)
            continue;
          if (inside_farfield) {
            if (w[k] == -1)
              continue;
            return refuse(w[k] == 0 ? Meeting::FarFieldBoundary : Meeting::FarFieldOutside, i, j, x, s.face);
          }
          if (w[k] == -1)
            return refuse(Meeting::Inside, i, j, x, s.face);
        }
        // What the triangles cannot see: a curved face on or beyond the
        // other body's surface.
        const Approach &ap = approach(i, j);
        if (ap.found && inside_farfield && ap.clearance <= tol_)
          return refuse(ap.clearance >= -tol_ ? Meeting::FarFieldBoundary : Meeting::FarFieldOutside, i, j,
                        rounded(ap.point), ap.face);
        if (ap.found && !inside_farfield && ap.clearance < -tol_)
          return refuse(Meeting::Inside, i, j, rounded(ap.point), ap.face);
      }
    return 0;
  }

  // The faces of body i that the kernel matches with a face of body j: the
  // faces the mesher meshes once for both.
  int shared_faces(int i, int j, std::vector<char> *shared)
  {
    const Body &a = bodies_[static_cast<size_t>(i)];
    shared->assign(a.face_points.size(), 0);
    int n = 0, *pairs = nullptr;
    const int status = GX_matchBodyFaces(a.body, bodies_[static_cast<size_t>(j)].body, 0.0, &n, &pairs);
    if (status != GX_SUCCESS) {
      GX_free(pairs);
      CONTACT_STATUS(aimInfo_, status);
      return status;
    }
    for (int k = 0; pairs && k < n; ++k)
      if (pairs[2 * k] >= 1 && static_cast<size_t>(pairs[2 * k]) < shared->size())
        (*shared)[static_cast<size_t>(pairs[2 * k])] = 1;
    GX_free(pairs);
    return 0;
  }

  int contacts()
  {
    for (int i = 0; i < count(); ++i)
      for (int j = 0; j < count(); ++j) {
        const auto &w = where(i, j);
        if (held(i, j) || held(j, i))
          continue;
        const Body &a = bodies_[static_cast<size_t>(i)];
        int first = -1, points = 0;
        bool face = false;
        for (size_t k = 0; k < a.samples.size() && !w.empty(); ++k) {
          const Sample &s = a.samples[k];
          if (w[k] != 0)
            continue;
          if (first < 0 || (s.global == 0 && !face))
            first = static_cast<int>(k);
          face = face || s.global == 0;
          points += s.global > 0 ? 1 : 0;
        }
        // A curved face on the other body, where the samples see a point
        // at the most.
        const Approach &ap = approach(i, j);
        const bool touching = ap.found && std::abs(ap.clearance) <= tol_;
        if (first < 0 && !touching)
          continue;
        const Sample *s = first >= 0 ? &a.samples[static_cast<size_t>(first)] : nullptr;
        const Vec x = s ? point(*s) : rounded(ap.point);
        const int on_face = s ? s->face : ap.face;
        const char *how = face                                  ? "over part of a face"
                          : points > 1 || (touching && ap.line) ? "along an edge"
                                                                : "at a point";
        CONTACT_ERROR(aimInfo_,
                      "Bodies %d and %d touch %s: (%g, %g, %g) on face %d of body %d lies on body %d",
                      std::min(i, j) + 1, std::max(i, j) + 1, how, x[0], x[1], x[2], on_face, i + 1, j + 1);
        aim_addLine(aimInfo_,
                    "Bodies may meet only where they share whole faces; move them apart or join them");
        return AIM_BADTESS;
      }
    return 0;
  }

  // The proximity spacing across a gap.
  double gap_spacing(double gap) const
  {
    return std::clamp(gap / sizing_.cells, sizing_.floor, sizing_.largest);
  }

  // The longest side of the mesher's triangles on a face of largest
  // principal curvature k beside a gap: its spacing there (the curvature's,
  // and the proximity sizing's where it is on) and a quarter more, as far as
  // its sides run beyond the spacing (the chords of a tube's bore of radius
  // 0.3, at a spacing of 0.03, reach a cylinder 4e-4 inside it).
  double mesh_side(double k, double gap) const
  {
    double h = sizing_.largest;
    if (sizing_.curv_factor > 0 && k > 0)
      h = std::clamp(sizing_.curv_factor / k, std::min(sizing_.curv_floor, h), h);
    return 1.25 * (sizing_.proximity && !any_shared_ ? std::min(h, gap_spacing(gap)) : h);
  }

  // Bodies i and j where a face bends round the gap between them (the bore
  // of a tube, a torus or a spherical shell round another body): the
  // mesher's triangles there lie off the face into the gap by the height of
  // their chords, and a gap no wider is closed by them.
  int hollow(int i, int j) const
  {
    for (const auto &[p, q] : {std::pair{i, j}, std::pair{j, i}}) {
      const Approach &ap = approach(p, q);
      if (!ap.found || !(ap.clearance > tol_) || held(q, p))
        continue;
      const molv4_contacts::MeshChords chords = molv4_contacts::mesh_chords(
          bodies_[static_cast<size_t>(p)], ap, bodies_[static_cast<size_t>(q)], frame_, tol_,
          held(p, q) ? -1.0 : 1.0, [&](double k) { return mesh_side(k, ap.clearance); });
      if (!(ap.clearance <= chords.height))
        continue;
      const Vec x = rounded(ap.point);
      CONTACT_ERROR(aimInfo_,
                    "Bodies %d and %d are %g apart at (%g, %g, %g) on face %d of body %d, where face %d of "
                    "body %d bends round the gap: the surface mesher's triangles on it, with sides up to "
                    "about %g there, would reach %g into the gap",
                    i + 1, j + 1, ap.clearance, x[0], x[1], x[2], ap.face, p + 1, chords.face,
                    (chords.on_b ? q : p) + 1, chords.spacing, chords.height);
      aim_addLine(aimInfo_,
                  "Move the bodies apart, or refine the surface spacing there (a smaller curv_factor%s)",
                  sizing_.proximity ? "" : ", or the proximity sizing: no_prox false");
      return AIM_BADTESS;
    }
    return 0;
  }

  int gaps()
  {
    const double near = near_gap(sizing_);
    const double limit = reach();
    for (int i = 0; i < count(); ++i)
      for (int j = i + 1; j < count(); ++j) {
        if (!bodies_[static_cast<size_t>(i)].wall || !bodies_[static_cast<size_t>(j)].wall ||
            !boxes_near(i, j, limit))
          continue;
        double faces = 0, smallest = limit;
        int at_body = -1, at_face = 0;
        Vec x{};
        for (const auto &[p, q] : {std::pair{i, j}, std::pair{j, i}}) {
          const Body &a = bodies_[static_cast<size_t>(p)], &b = bodies_[static_cast<size_t>(q)];
          const auto &w = where(p, q);
          // Points already inside or on the other body were reported.
          const signed char across = held(p, q) ? -1 : 1;
          if (held(q, p))
            continue;
          for (size_t k = 0; k < a.samples.size(); ++k) {
            if (!w.empty() && w[k] != across)
              continue;
            int tri = -1;
            double gap = b.surface.nearest(a.samples[k].p, limit, &tri), c = 0;
            if (tri < 0)
              continue;
            // A gap of the triangles within their chords: the least is
            // taken on the surfaces.
            if (gap < smallest && gap < chords(a, a.samples[k], b) + tol_ && measured(a, a.samples[k], b, &c))
              gap = std::max(across * c, 0.0);
            if (gap < smallest)
              smallest = gap, at_body = p, x = point(a.samples[k]), at_face = a.samples[k].face;
            // The proximity sizing spaces the gaps between faces that face
            // each other (outward normals opposite; the far field's point
            // out of the domain); the mesher leaves it off for zones.
            const double facing = dot(a.samples[k].normal, b.surface.tris[static_cast<size_t>(tri)].unit);
            if (a.samples[k].global == 0 && sizing_.proximity && !any_shared_ &&
                (across == -1 ? facing > 0.5 : facing < -0.5)) {
              const double h = gap_spacing(gap);
              if (h < sizing_.largest)
                faces += a.samples[k].area / (0.433 * h * h);
            }
          }
          // Where a curved face comes nearer than the samples show.
          const Approach &ap = approach(p, q);
          if (ap.found && ap.clearance > tol_ && ap.clearance < smallest)
            smallest = ap.clearance, at_body = p, x = rounded(ap.point), at_face = ap.face;
        }
        if (at_body >= 0 && smallest < near) {
          CONTACT_ERROR(aimInfo_,
                        "Bodies %d and %d nearly touch: they come within %g of each other at (%g, %g, %g) on "
                        "face %d of body %d",
                        i + 1, j + 1, smallest, x[0], x[1], x[2], at_face, at_body + 1);
          aim_addLine(
              aimInfo_,
              "The surface mesher cannot tell a gap below %g (a hundredth of its smallest spacing %g) "
              "from a contact; move the bodies apart or join them",
              near, sizing_.smallest);
          return AIM_BADTESS;
        }
        if (const int status = hollow(i, j))
          return status;
        if (at_body >= 0 && faces > gap_face_limit) {
          CONTACT_ERROR(aimInfo_,
                        "Bodies %d and %d are %g apart at (%g, %g, %g) on face %d of body %d: the proximity "
                        "sizing would mesh the gap with spacings down to %g, about %.0f surface faces",
                        i + 1, j + 1, smallest, x[0], x[1], x[2], at_face, at_body + 1, gap_spacing(smallest),
                        faces);
          aim_addLine(aimInfo_,
                      "Refused above %.0f faces: move the bodies apart or join them, raise abs_min_scale, or "
                      "set no_prox",
                      gap_face_limit);
          return AIM_BADTESS;
        }
      }
    return 0;
  }
};

// An edge (not a pole) shorter than the near gap: a body that thin, or a
// sliver of a face, is where the mesher's boundary nodes fall together.
int check_edges(void *aimInfo, int numBody, ego *bodies, double near)
{
  for (int i = 0; i < numBody; ++i) {
    int nedge = 0;
    ego *edges = nullptr;
    int status = GX_getBodyTopos(bodies[i], nullptr, GX_EDGE, &nedge, &edges);
    if (status != GX_SUCCESS) {
      CONTACT_STATUS(aimInfo, status);
      return status;
    }
    for (int e = 0; e < nedge && status == GX_SUCCESS; ++e) {
      ego geom = nullptr, *children = nullptr;
      int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
      double range[4] = {}, length = 0;
      if ((status = GX_getTopology(edges[e], &geom, &oclass, &mtype, range, &nchild, &children, &senses)) !=
              GX_SUCCESS ||
          mtype == GX_DEGENERATE ||
          (status = GX_arcLength(edges[e], range[0], range[1], &length)) != GX_SUCCESS)
        continue;
      if (length < near) {
        double a[18] = {}, b[18] = {};
        if (GX_evaluate(edges[e], &range[0], a) != GX_SUCCESS ||
            GX_evaluate(edges[e], &range[1], b) != GX_SUCCESS)
          a[0] = a[1] = a[2] = b[0] = b[1] = b[2] = 0;
        CONTACT_ERROR(
            aimInfo,
            "Body %d is too thin to mesh: its edge %d, from (%g, %g, %g) to (%g, %g, %g), is %g long", i + 1,
            e + 1, a[0], a[1], a[2], b[0], b[1], b[2], length);
        aim_addLine(aimInfo,
                    "The surface mesher cannot mesh an edge below %g (a hundredth of its smallest spacing); "
                    "thicken the body or remove the sliver",
                    near);
        GX_free(edges);
        return AIM_BADTESS;
      }
    }
    GX_free(edges);
    if (status != GX_SUCCESS) {
      CONTACT_STATUS(aimInfo, status);
      return status;
    }
  }
  return 0;
}

} // namespace

int molv4_check_contacts(void *aimInfo, int numBody, ego *bodies, const UG_Param_Struct *param)
{
  auto *p = const_cast<UG_Param_Struct *>(param);
  const double ref_len =
      ug_get_double_param_or("ref_len", 0.0, p) * ug_get_double_param_or("sf_global", 1.0, p);
  const double min_scale = ug_get_double_param_or("min_scale", 0.005, p);
  double abs_min_scale = ug_get_double_param_or("abs_min_scale", 0.0025, p);
  if (abs_min_scale >= min_scale)
    abs_min_scale = 0.5 * min_scale;
  Sizing sizing;
  sizing.largest = ug_get_double_param_or("max_scale", 0.1, p) * ref_len;
  sizing.floor = abs_min_scale * ref_len;
  sizing.smallest = std::min(sizing.floor, min_scale * ref_len);
  sizing.cells = static_cast<double>(std::max<INT_>(1, ug_get_int_param_or("min_ncell", 3, p)));
  sizing.proximity = ug_get_int_param_or("auto_mode", 2, p) == 2;
  sizing.curv_factor = ug_get_double_param_or("curv_factor", 0.1, p);
  sizing.curv_floor = min_scale * ref_len;
  if (const int status = check_edges(aimInfo, numBody, bodies, near_gap(sizing)))
    return status;
  if (numBody < 2)
    return 0;
  std::vector<Body> list(static_cast<size_t>(numBody));
  double size = 0.0;
  int walls = 0;
  for (int i = 0; i < numBody; ++i) {
    Body &b = list[static_cast<size_t>(i)];
    b.body = bodies[i];
    if (!(b.wall = wall_body(bodies[i])))
      continue;
    ++walls;
    if (const int status = GX_getBoundingBox(b.body, b.box); status != GX_SUCCESS) {
      CONTACT_STATUS(aimInfo, status);
      return status;
    }
    for (int d = 0; d < 3; ++d)
      size = std::max(size, b.box[d + 3] - b.box[d]);
  }
  if (walls < 2)
    return 0;
  const double tol = 1e-9 * size;
  // Only a body whose box comes within the widest reach of the check of
  // another's has anything to judge: only such bodies are tessellated.
  const double margin = std::max(gap_reach(tol, sizing), near_gap(sizing) + tol);
  const SkewFrame frame;
  for (size_t i = 0; i < list.size(); ++i) {
    Body &b = list[i];
    bool near = false;
    for (size_t j = 0; j < list.size() && !near; ++j) {
      near = j != i && list[j].wall;
      for (int d = 0; d < 3 && near; ++d)
        near = b.box[d] <= list[j].box[d + 3] + margin && list[j].box[d] <= b.box[d + 3] + margin;
    }
    if (!b.wall || !near)
      continue;
    if (const int status = molv4_contacts::load_body(aimInfo, frame, &b))
      return status;
    b.surface.build(gap_reach(tol, sizing));
  }
  ContactCheck check(aimInfo, list, tol, sizing);
  return check.run();
}
