/*
 * body_contacts.h: where a point lies against a body's surface
 * tessellation, for the plug-ins that check how the bodies of a model meet
 * before they mesh them.
 *
 * A body's triangles are kept in a skew frame, an orthonormal basis no
 * lattice of the model lines up with, so that the lattice-aligned
 * tessellations of boxes are not met edge-on by the rays cast along its x
 * axis. A point is inside, on the surface (within a tolerance) or outside:
 * on, when a triangle lies within the tolerance; else inside by the parity
 * of the crossings of a ray along +x, cast again from a nearby start when
 * it passes within the tolerance of a triangle's edge. The triangles are
 * kept in buckets of a grid over the frame's y-z plane, each bucket holding
 * every triangle within a reach of it, so that distance queries up to that
 * reach and rays see all candidates.
 *
 * What the findings mean (an overlap, a contact, a far field) stays with
 * each plug-in; the words of the findings both plug-ins make are here
 * (meeting_text), so that a model refused by one reads the same in the
 * other. No state; no allocation beyond the vectors of a surface.
 */
#ifndef BODY_CONTACTS_H
#define BODY_CONTACTS_H

#include <array>
#include <string>
#include <vector>

namespace body_contacts
{

using Vec = std::array<double, 3>;

/* a - b. */
inline Vec sub(const Vec &a, const Vec &b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
/* a + s b. */
inline Vec add_scaled(const Vec &a, const Vec &b, double s)
{
  return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
/* The dot product of a and b. */
inline double dot(const Vec &a, const Vec &b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
/* The cross product a x b. */
inline Vec cross(const Vec &a, const Vec &b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

/* The skew frame: e[0..2] orthonormal, the same for every call. */
struct SkewFrame {
  Vec e[3];
  SkewFrame();
  /* A model point in the frame's coordinates. */
  Vec to(const Vec &p) const { return {dot(p, e[0]), dot(p, e[1]), dot(p, e[2])}; }
  /* A frame point back in model coordinates, each coordinate of size tol or
   * less rounded to 0 (for messages). */
  Vec from(const Vec &p, double tol) const;
};

/* A triangle in the skew frame; unit is its outward unit normal where the
 * caller needs one (left zero otherwise). */
struct Tri {
  Vec p[3];
  Vec unit{};
};

/* The closest distance from p to triangle t (both in one frame). */
double distance_to(const Vec &p, const Tri &t);
/* The point of triangle t closest to p, and its barycentric weights w of
 * t.p[0..2] (summing to 1). */
Vec closest_point(const Vec &p, const Tri &t, double w[3]);

/* One body's triangles in the skew frame with their bucket grid. Fill tris,
 * then build; the queries read only. */
struct Surface {
  std::vector<Tri> tris;
  Vec lo{}, hi{}; /* bounds in the skew frame */
  int n = 1;      /* buckets per side */
  double y0 = 0, z0 = 0, cell = 1;
  double reach = 0;                      /* of build */
  std::vector<std::vector<int>> buckets; /* indices into tris */

  /* Bounds and buckets of tris; a bucket holds every triangle within reach
   * of it in y and z. Again after tris change. */
  void build(double reach);
  /* The bucket row or column (0..n-1, clamped) of coordinate v. */
  [[nodiscard]] int index(double v, double origin) const;
  /* The triangles that may lie near p (within the reach of build). */
  const std::vector<int> &bucket(const Vec &p) const;
  /* Every triangle whose bounds in y and z come within limit of p's (any
   * limit, also beyond the reach of build), once each, in *out. */
  void near(const Vec &p, double limit, std::vector<int> *out) const;
  /* Whether p lies within margin of the bounds. */
  bool within_bounds(const Vec &p, double margin) const;
  /* The distance from p to the nearest triangle when below limit (else
   * limit), and that triangle in *which (-1 for none); limit up to the
   * reach of build. */
  double nearest(const Vec &p, double limit, int *which) const;
  /* -1 inside, 0 on the surface (within tol, up to the reach of build), 1
   * outside; a ray that stays too near edges after 8 starts counts as
   * outside. */
  [[nodiscard]] int classify(Vec p, double tol) const;
};

/* Where a point or a face of body i (0-based) meets body j in a way no
 * mesh can take: inside it, on it with both bodies on the same side, or,
 * with j the far-field body, on or beyond its boundary. */
enum class Meeting { Inside, SameSide, FarFieldBoundary, FarFieldOutside };

/* The finding's message (bodies and the face, 1-based, as the user counts
 * them): x the point (model coordinates), face the face of body i. */
std::string meeting_text(Meeting kind, int i, int j, const Vec &x, int face);

} // namespace body_contacts

#endif
