// Point-in-body classification against surface tessellations, shared by the
// plug-ins that check how bodies meet before meshing (see body_contacts.h).
#include "body_contacts.h"

#include "ug.h"

#include <algorithm>
#include <cmath>

namespace body_contacts
{

// Normalises one fixed direction, then takes its cross product with a second fixed vector that is
// not parallel to it, which gives a perpendicular axis once normalised too.
SkewFrame::SkewFrame()
{
  const Vec x = {0.8773, 0.3512, 0.3271};
  const double lx = std::sqrt(dot(x, x));
  e[0] = {x[0] / lx, x[1] / lx, x[2] / lx};
  Vec y = cross(e[0], Vec{0.2113, -0.4487, 0.8684});
  const double ly = std::sqrt(dot(y, y));
  e[1] = {y[0] / ly, y[1] / ly, y[2] / ly};
  // The product of two perpendicular unit vectors already has length 1, so it needs no
  // normalising; this order makes the frame right-handed.
  e[2] = cross(e[0], e[1]);
}

// Sums the axes weighted by the frame coordinates, which is the transpose of to() and undoes it
// only because the axes are orthonormal.
Vec SkewFrame::from(const Vec &p, double tol) const
{
  Vec x{};
  for (int d = 0; d < 3; ++d) {
    x[d] = p[0] * e[0][d] + p[1] * e[1][d] + p[2] * e[2][d];
    if (std::abs(x[d]) <= tol)
      x[d] = 0.0;
  }
  return x;
}

// Ericson, Real-Time Collision Detection, 5.1.5: the Voronoi regions of the
// corners, then of the edges, else the inside of the triangle.
Vec closest_point(const Vec &p, const Tri &t, double w[3])
{
  const Vec &a = t.p[0], &b = t.p[1], &c = t.p[2];
  const Vec ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  auto at = [&](double wa, double wb, double wc, const Vec &q) {
    w[0] = wa, w[1] = wb, w[2] = wc;
    return q;
  };
  // d1 to d6 are the projections on ab and ac of p as seen from a, b and c. Each region test
  // returns, so the later ones rely on the earlier ones having failed; their order matters.
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0)
    return at(1, 0, 0, a);
  const Vec bp = sub(p, b);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3)
    return at(0, 1, 0, b);
  // vc has the sign of c's weight: zero or less means p projects onto ab or beyond it. For a =
  // (0,0,0), b = (2,0,0), c = (0,2,0), p = (0.5,-1,0): d1 = 1, d2 = -2, d3 = -3, d4 = -2, so vc =
  // -8, s = 1/4 and the closest point is (0.5,0,0).
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    const double s = d1 / (d1 - d3);
    return at(1 - s, s, 0, add_scaled(a, ab, s));
  }
  const Vec cp = sub(p, c);
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6)
    return at(0, 0, 1, c);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    const double s = d2 / (d2 - d6);
    return at(1 - s, 0, s, add_scaled(a, ac, s));
  }
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    // The two terms are the projections of p on bc measured from b and from c; their sum is the
    // squared length of bc, so s runs from 0 at b to 1 at c.
    const double s = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return at(0, 1 - s, s, add_scaled(b, sub(c, b), s));
  }
  // Dividing by the sum turns va, vb and vc into the weights of a, b and c, which then add up to
  // 1.
  const double denom = 1.0 / (va + vb + vc);
  const double v = vb * denom, u = vc * denom;
  return at(1 - v - u, v, u, add_scaled(add_scaled(a, ab, v), ac, u));
}

double distance_to(const Vec &p, const Tri &t)
{
  double w[3];
  const Vec d = sub(p, closest_point(p, t, w));
  return std::sqrt(dot(d, d));
}

void Surface::build(double reach)
{
  // Without triangles the bounds collapse to the origin and the single bucket stays empty, so
  // classify returns 1 for any point.
  lo = hi = tris.empty() ? Vec{} : tris[0].p[0];
  for (const Tri &t : tris)
    for (const Vec &v : t.p)
      for (int d = 0; d < 3; ++d) {
        lo[d] = std::min(lo[d], v[d]);
        hi[d] = std::max(hi[d], v[d]);
      }
  this->reach = reach;
  // The square root gives about one bucket per triangle: 10000 triangles make a 100 by 100 grid.
  // The cap of 256 limits the grid to 65536 buckets.
  n = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(tris.size()))), 1, 256);
  y0 = lo[1] - reach;
  z0 = lo[2] - reach;
  // Square cells sized so that n of them span the larger extent plus the reach on both sides:
  // extent 10, reach 1 and n = 4 give 2.5 + 0.5 = 3, and 4 * 3 = 12. The tiny term keeps index
  // from dividing by zero when extent and reach are both 0.
  cell = std::max(hi[1] - lo[1], hi[2] - lo[2]) / n + 2 * reach / n + 1e-300;
  buckets.assign(static_cast<size_t>(n) * n, {});
  for (int i = 0; i < static_cast<int>(tris.size()); ++i) {
    double ylo = tris[i].p[0][1], yhi = ylo, zlo = tris[i].p[0][2], zhi = zlo;
    for (const Vec &v : tris[i].p) {
      ylo = std::min(ylo, v[1]), yhi = std::max(yhi, v[1]);
      zlo = std::min(zlo, v[2]), zhi = std::max(zhi, v[2]);
    }
    // The triangle is entered in each bucket that its y-z box, widened by the reach, touches, so a
    // query within the reach needs one bucket only. With y0 = -1, cell 3 and reach 1, a triangle
    // from y = 2 to 4 goes into rows 0 to 2.
    for (int by = index(ylo - reach, y0); by <= index(yhi + reach, y0); ++by)
      for (int bz = index(zlo - reach, z0); bz <= index(zhi + reach, z0); ++bz)
        buckets[static_cast<size_t>(by) * n + bz].push_back(i);
  }
}

int Surface::index(double v, double origin) const
{
  // Clamping sends coordinates off the grid to the border buckets, so the result is a valid
  // subscript on either side.
  return std::clamp(static_cast<int>(std::floor((v - origin) / cell)), 0, n - 1);
}

const std::vector<int> &Surface::bucket(const Vec &p) const
{
  return buckets[static_cast<size_t>(index(p[1], y0)) * n + index(p[2], z0)];
}

void Surface::near(const Vec &p, double limit, std::vector<int> *out) const
{
  out->clear();
  if (!within_bounds(p, limit))
    return;
  // A bucket holds every triangle within the reach of build: the buckets
  // within the rest of the limit hold all that may come within it.
  const double rest = std::max(0.0, limit - reach);
  // With limit 5 and a build reach of 2, the rest is 3: the buckets from p - 3 to p + 3 already
  // list what lies up to 2 beyond them.
  const int y1 = index(p[1] - rest, y0), y2 = index(p[1] + rest, y0);
  const int z1 = index(p[2] - rest, z0), z2 = index(p[2] + rest, z0);
  for (int by = y1; by <= y2; ++by)
    for (int bz = z1; bz <= z2; ++bz)
      for (int i : buckets[static_cast<size_t>(by) * n + bz]) {
        const Tri &t = tris[static_cast<size_t>(i)];
        double box[3][2];
        for (int d = 0; d < 3; ++d) {
          box[d][0] = std::min({t.p[0][d], t.p[1][d], t.p[2][d]});
          box[d][1] = std::max({t.p[0][d], t.p[1][d], t.p[2][d]});
        }
        // Each triangle once: from the first bucket of the range that
        // holds it.
        if (by != std::max(y1, index(box[1][0] - reach, y0)) ||
            bz != std::max(z1, index(box[2][0] - reach, z0)))
          continue;
        // The test covers x as well as y and z, and compares boxes only, so the triangle itself
        // may still be farther away than limit.
        bool close = true;
        for (int d = 0; d < 3 && close; ++d)
          close = p[d] >= box[d][0] - limit && p[d] <= box[d][1] + limit;
        if (close)
          out->push_back(i);
      }
}

bool Surface::within_bounds(const Vec &p, double margin) const
{
  for (int d = 0; d < 3; ++d)
    if (p[d] < lo[d] - margin || p[d] > hi[d] + margin)
      return false;
  return true;
}

double Surface::nearest(const Vec &p, double limit, int *which) const
{
  *which = -1;
  if (!within_bounds(p, limit))
    return limit;
  // Starting from limit with a strict comparison means that a triangle exactly at limit is not
  // reported, and that of several equally near ones the first in the bucket wins.
  double best = limit;
  for (int i : bucket(p))
    if (const double d = distance_to(p, tris[static_cast<size_t>(i)]); d < best) {
      best = d;
      *which = i;
    }
  return best;
}

int Surface::classify(Vec p, double tol) const
{
  // Leaving here spares far points the distance tests and the ray.
  if (!within_bounds(p, tol))
    return 1;
  for (int i : bucket(p))
    if (distance_to(p, tris[static_cast<size_t>(i)]) <= tol)
      return 0;
  // The ray along +x from p; a start that passes too near an edge is moved
  // a little in y and z.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int crossings = 0;
    bool clean = true;
    for (int i : bucket(p)) {
      const Tri &t = tris[static_cast<size_t>(i)];
      // Barycentric coordinates of (y, z) in the triangle's projection.
      const double y1 = t.p[0][1], z1 = t.p[0][2], y2 = t.p[1][1], z2 = t.p[1][2], y3 = t.p[2][1],
                   z3 = t.p[2][2];
      const double det = (y2 - y1) * (z3 - z1) - (y3 - y1) * (z2 - z1);
      // The threshold below scales with the square of the projected size, as det does, so the test
      // does not depend on the model's units: a size of 10 gives 1e-10. A triangle that projects
      // to a single point has det 0 and is skipped before the divisions.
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
      // A hit on an edge may be counted by both neighbouring triangles or by neither, which would
      // spoil the parity, so the whole count is dropped and a new start is tried.
      if (b1 < eps || b2 < eps || b3 < eps) {
        clean = false;
        break;
      }
      // The weights give the triangle's x at the ray's y and z; only crossings ahead of p count.
      if (b1 * t.p[0][0] + b2 * t.p[1][0] + b3 * t.p[2][0] > p[0])
        ++crossings;
    }
    if (clean)
      return crossings % 2 == 1 ? -1 : 1;
    // The shifts add up and grow: with tol 0.01, y moves by 0.0037 and then by another 0.0074. The
    // unequal factors for y and z keep the start off a 45 degree line, and the bucket is looked up
    // again for the new position.
    p[1] += 0.37 * tol * (attempt + 1);
    p[2] += 0.23 * tol * (attempt + 1);
  }
  return 1;
}

// The pair is named smaller number first, so it reads the same from whichever body the finding was
// made, while the face stays tied to body i. For i = 3 and j = 1 the text says bodies 2 and 4, and
// a face of body 4.
std::string meeting_text(Meeting kind, int i, int j, const Vec &x, int face)
{
  switch (kind) {
  case Meeting::Inside:
    return ug_sprintf("Bodies %d and %d overlap: (%g, %g, %g) on face %d of body %d lies inside body %d",
                      std::min(i, j) + 1, std::max(i, j) + 1, x[0], x[1], x[2], face, i + 1, j + 1);
  case Meeting::SameSide:
    return ug_sprintf("Bodies %d and %d overlap: face %d of body %d lies on body %d with both bodies on the "
                      "same side, at (%g, %g, %g)",
                      std::min(i, j) + 1, std::max(i, j) + 1, face, i + 1, j + 1, x[0], x[1], x[2]);
  // Both far-field cases leave the switch for the shared sentence below, which differs only in its
  // verb.
  case Meeting::FarFieldBoundary:
  case Meeting::FarFieldOutside:
    break;
  }
  return ug_sprintf("Body %d %s the far-field body %d at (%g, %g, %g) on its face %d", i + 1,
                    kind == Meeting::FarFieldBoundary ? "touches the boundary of" : "reaches outside", j + 1,
                    x[0], x[1], x[2], face);
}

} // namespace body_contacts
