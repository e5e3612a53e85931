// Gaps between facing surfaces that the volume mesher cannot fill at their
// surface spacing, judged on the tessellations before anything is meshed.
//
// What fails: two faces a gap w apart whose surface triangles repeat each
// other, each triangle of the one lying exactly over a triangle of the
// other (the same vertices, moved straight across the gap). The surface
// mesher makes such copies wherever it meshes two congruent facing faces at
// one spacing, as its proximity sizing does across a narrow gap between two
// boxes. A triangle and its copy are the ends of a right prism whose six
// corners lie on one sphere and whose sides are rectangles, ties for the
// initial grid's insertion; where the gap is below 0.09 of the triangles'
// shortest side, the finished grid keeps flat elements between such prisms
// (at 0.5 to 4 % of the copies) and the run ends, after its whole time, with
// "not positive beyond rounding" (200325).
//
// Measured with the release build on two boxes with equal faces a gap
// apart, the proximity sizing making the copies (abs_min_scale 0.005 to
// 0.02, 116 to 14,000 copied triangles): every run with the gap at 0.088 of
// the spacing or less failed, every run at 0.09 or more gave a valid grid;
// boxes turned about a skew axis, whose copies agree only to the rounding of
// their coordinates, failed alike. Gaps without copies mesh into valid grids
// far below that (faces meshed at one spacing without proximity sizing down
// to 0.0016 of it, a sphere 1e-3 above a plane, a slot 1e-3 wide in one
// body), and so do copies moved sideways by 1e-14 (with 1e-15 the run
// fails). Few copies can mesh: runs with 6, 32 and 124 copies below the
// fraction gave valid grids, every other run with 116 or more failed. So a
// run is refused only when 1000 or more copied triangles lie below the
// fraction, where even the lowest rate measured leaves a valid grid about
// one chance in a hundred, and every run that would fail for minutes is
// refused: two unit cubes 1e-4 apart make some 70,000 copies.
//
// Method: the triangles of each domain (all bodies of a single domain but
// the transparent sources; otherwise each body alone), faces with
// quadrilaterals left to the mesher's own split, are put in a grid of cubes
// of several sizes, each triangle by its centroid in the level whose cube
// side is the smallest power of two times the smallest triangle extent that
// holds its extent. A copy has the extent of its triangle and its centroid
// within the gap of it: the cubes of the triangle's own level and the
// neighbouring two about its centroid hold every candidate. A candidate is a
// copy when each of its vertices lies straight across from a vertex of the
// triangle, within 16 units in the last place of their coordinates, all by
// the same distance. Copies of one body (the walls of a slot) count only
// where the gap between them is the domain's and not the body's solid.
#include "molv3_Interface_internal.h"

#include "body_contacts.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

using namespace body_contacts;

// The narrowest gap the mesher fills between copied triangles, as a
// fraction of their shortest side, and the copies below it that refuse a
// run.
constexpr double gap_fraction = 0.09;
constexpr long gap_copies_refused = 1000;

// The kernel's arrays of one face of a tessellation (kernel-owned).
struct GapFace {
  const double *xyz = nullptr;
  const int *tris = nullptr;
  int body = 0, face = 0; // 0-based body, face from 1
};

// A triangle of a domain: its face, its index there, its centroid, its
// extent (largest coordinate span) and its level in the cube grid.
struct GapTri {
  double c[3];
  double extent;
  int face; // into the faces list
  int tri;  // 0-based in the face
  int level;
};

// A pair of copied triangles, the first the one searched from.
struct GapPair {
  int a = -1, b = -1; // into the triangle list
  double width = 0, side = 0;
  Vec at{};
};

// What the copies of one domain come to: their number below the fraction,
// the narrowest relative to its side (named in the report), the largest
// side and the smallest width among them (for the advice).
struct GapFinding {
  long copies = 0;
  GapPair worst;
  double largestSide = 0, smallestWidth = 0;
};

// How far a copy's centroid may lie from its triangle's: the gap, below
// the fraction of the triangle's shortest side, which is at most its
// longest, at most the square root of 3 times its extent.
double gap_reach(double extent)
{
  return 2 * gap_fraction * extent;
}

Vec gap_corner(const GapFace &f, int tri, int v)
{
  const double *p = f.xyz + 3 * (f.tris[3 * tri + v] - 1);
  return {p[0], p[1], p[2]};
}

// Whether triangle q is a copy of triangle p moved straight across by the
// same distance (returned in *width, positive along p's normal), every
// vertex of q across from one of p within tol sideways and in its distance.
bool gap_copy(const Vec p[3], const Vec q[3], double tol, double *width)
{
  const Vec nrm = cross(sub(p[1], p[0]), sub(p[2], p[0]));
  const double len = std::sqrt(dot(nrm, nrm));
  if (!(len > 0))
    return false;
  const Vec n = {nrm[0] / len, nrm[1] / len, nrm[2] / len};
  bool first = true;
  double w = 0;
  for (int k = 0; k < 3; ++k) {
    bool found = false;
    for (int m = 0; m < 3 && !found; ++m) {
      const Vec d = sub(q[k], p[m]);
      const double along = dot(d, n);
      const Vec side = add_scaled(d, n, -along);
      if (dot(side, side) > tol * tol || (!first && std::abs(along - w) > tol))
        continue;
      found = true;
      if (first)
        w = along, first = false;
    }
    if (!found)
      return false;
  }
  *width = w;
  return std::abs(w) > tol;
}

class GapCheck
{
public:
  GapCheck(std::vector<GapFace> faces, std::vector<GapTri> tris, int container,
           const std::vector<ego> &bodyTess)
      : faces_(std::move(faces)), tris_(std::move(tris)), container_(container), bodyTess_(bodyTess)
  {
  }

  // Every pair of copies closer than the fraction of their side, in *out.
  void find(GapFinding *out)
  {
    if (tris_.size() < 2)
      return;
    double smallest = 0, size = 0;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (size_t t = 0; t < tris_.size(); ++t) {
      const GapTri &g = tris_[t];
      if (g.extent > 0 && (smallest == 0 || g.extent < smallest))
        smallest = g.extent;
      for (int d = 0; d < 3; ++d) {
        lo[d] = t ? std::min(lo[d], g.c[d]) : g.c[d];
        hi[d] = t ? std::max(hi[d], g.c[d]) : g.c[d];
      }
    }
    for (int d = 0; d < 3; ++d)
      size = std::max(size, hi[d] - lo[d]);
    smallest = molv3_cube_smallest(smallest, size);
    if (!(smallest > 0))
      return;
    std::copy(lo, lo + 3, lo_);
    smallest_ = smallest;
    std::unordered_map<Molv3Cube, std::vector<int>, Molv3CubeHash> grid;
    grid.reserve(tris_.size());
    for (size_t t = 0; t < tris_.size(); ++t) {
      GapTri &g = tris_[t];
      g.level = molv3_cube_level(smallest, g.extent);
      grid[cube(g.c, g.level)].push_back(static_cast<int>(t));
    }
    for (size_t t = 0; t < tris_.size(); ++t) {
      const GapTri &g = tris_[t];
      const double reach = gap_reach(g.extent);
      for (int l = std::max(0, g.level - 1); l <= g.level + 1; ++l) {
        const double side = std::ldexp(smallest, l);
        long long from[3], to[3];
        for (int d = 0; d < 3; ++d) {
          from[d] = molv3_cube_index(g.c[d] - reach, lo_[d], side);
          to[d] = molv3_cube_index(g.c[d] + reach, lo_[d], side);
        }
        for (long long i = from[0]; i <= to[0]; ++i)
          for (long long j = from[1]; j <= to[1]; ++j)
            for (long long k = from[2]; k <= to[2]; ++k) {
              const auto it = grid.find(Molv3Cube{l, i, j, k});
              if (it == grid.end())
                continue;
              for (int u : it->second)
                if (u > static_cast<int>(t))
                  test(static_cast<int>(t), u, out);
            }
      }
    }
  }

  // The finding's report: the bodies, the faces and the point of the
  // narrowest copy, the spacing there, and what would do.
  void report(void *aimInfo, const GapFinding &f) const
  {
    const GapTri &a = tris_[static_cast<size_t>(f.worst.a)], &b = tris_[static_cast<size_t>(f.worst.b)];
    const GapFace *fa = &faces_[static_cast<size_t>(a.face)], *fb = &faces_[static_cast<size_t>(b.face)];
    if (fb->body < fa->body || (fb->body == fa->body && fb->face < fa->face))
      std::swap(fa, fb);
    const Vec &x = f.worst.at;
    if (fa->body != fb->body)
      MOLV3_ERROR(aimInfo,
                  "Bodies %d and %d are too close for the volume mesher at their surface spacing: face %d of "
                  "body %d is %g from face %d of body %d at (%g, %g, %g), where their surface triangles, %g "
                  "on their shortest side, repeat each other across the gap (%ld such pairs closer than %g "
                  "of their side)",
                  fa->body + 1, fb->body + 1, fa->face, fa->body + 1, f.worst.width, fb->face, fb->body + 1,
                  x[0], x[1], x[2], f.worst.side, f.copies, gap_fraction);
    else
      MOLV3_ERROR(
          aimInfo,
          "Body %d has a gap too thin for the volume mesher at its surface spacing: its face %d is %g "
          "from its face %d at (%g, %g, %g), where its surface triangles, %g on their shortest side, "
          "repeat each other across the gap (%ld such pairs closer than %g of their side)",
          fa->body + 1, fa->face, f.worst.width, fb->face, x[0], x[1], x[2], f.worst.side, f.copies,
          gap_fraction);
    aim_addLine(
        aimInfo,
        "Widen the gap there to about %g or more, or refine the surface spacing on the faces to %g or "
        "less",
        gap_fraction * f.largestSide, f.smallestWidth / gap_fraction);
  }

private:
  std::vector<GapFace> faces_;
  std::vector<GapTri> tris_;
  int container_;
  const std::vector<ego> &bodyTess_;
  double lo_[3] = {0, 0, 0};
  double smallest_ = 0;
  // Per body, its surface for telling its solid from the domain (made when
  // a copy within the body asks), and per pair of its faces the answer.
  std::map<int, std::unique_ptr<Surface>> surfaces_;
  SkewFrame frame_;
  std::map<std::array<int, 3>, bool> open_; // body, the lower face, the higher

  Molv3Cube cube(const double *c, int l) const
  {
    const double side = std::ldexp(smallest_, l);
    return {l, molv3_cube_index(c[0], lo_[0], side), molv3_cube_index(c[1], lo_[1], side),
            molv3_cube_index(c[2], lo_[2], side)};
  }

  // Triangles s and t: counted in *out when one is a copy of the other
  // closer than the fraction of its side, across the domain.
  void test(int s, int t, GapFinding *out)
  {
    const GapTri &a = tris_[static_cast<size_t>(s)], &b = tris_[static_cast<size_t>(t)];
    const double reach = gap_reach(std::max(a.extent, b.extent));
    double dd = 0;
    for (int d = 0; d < 3; ++d)
      dd += (a.c[d] - b.c[d]) * (a.c[d] - b.c[d]);
    if (dd > reach * reach)
      return;
    const GapFace &fa = faces_[static_cast<size_t>(a.face)], &fb = faces_[static_cast<size_t>(b.face)];
    Vec p[3], q[3];
    double magnitude = 0, shortest = -1;
    for (int v = 0; v < 3; ++v) {
      p[v] = gap_corner(fa, a.tri, v);
      q[v] = gap_corner(fb, b.tri, v);
      for (int d = 0; d < 3; ++d)
        magnitude = std::max({magnitude, std::abs(p[v][d]), std::abs(q[v][d])});
    }
    for (int v = 0; v < 3; ++v) {
      const Vec e = sub(p[(v + 1) % 3], p[v]);
      const double l = std::sqrt(dot(e, e));
      shortest = shortest < 0 ? l : std::min(shortest, l);
    }
    // Sixteen units in the last place of the coordinates: copies made from
    // one planar mesh agree to their rounding.
    const double tol = 16.0 * DBL_EPSILON * magnitude;
    double width = 0;
    if (!gap_copy(p, q, tol, &width) || !(std::abs(width) < gap_fraction * shortest))
      return;
    if (fa.body == fb.body && !open_across(fa, fb, p, width))
      return;
    const double w = std::abs(width);
    GapPair pair{s, t, w, shortest, {}};
    for (int d = 0; d < 3; ++d)
      pair.at[d] = (a.c[d] + b.c[d]) / 2;
    if (out->copies++ == 0) {
      out->worst = pair;
      out->largestSide = shortest;
      out->smallestWidth = w;
      return;
    }
    if (w * out->worst.side < out->worst.width * shortest)
      out->worst = pair;
    out->largestSide = std::max(out->largestSide, shortest);
    out->smallestWidth = std::min(out->smallestWidth, w);
  }

  // Whether the gap between two faces of one body is the domain's (a slot)
  // and not the body's solid (a thin wall): its midpoint outside the body,
  // or inside the body that holds the domain.
  bool open_across(const GapFace &fa, const GapFace &fb, const Vec p[3], double width)
  {
    const std::array<int, 3> key = {fa.body, std::min(fa.face, fb.face), std::max(fa.face, fb.face)};
    const auto known = open_.find(key);
    if (known != open_.end())
      return known->second;
    std::unique_ptr<Surface> &surface = surfaces_[fa.body];
    if (!surface) {
      surface = std::make_unique<Surface>();
      load(fa.body, surface.get());
    }
    const Vec nrm = cross(sub(p[1], p[0]), sub(p[2], p[0]));
    const double len = std::sqrt(dot(nrm, nrm));
    Vec m{};
    for (int d = 0; d < 3; ++d)
      m[d] = (p[0][d] + p[1][d] + p[2][d]) / 3 + 0.5 * width * nrm[d] / len;
    const int where = surface->classify(frame_.to(m), 1e-3 * std::abs(width));
    const bool open = fa.body == container_ ? where == -1 : where == 1;
    open_[key] = open;
    return open;
  }

  // Every triangle of the body's tessellation, in the skew frame.
  void load(int body, Surface *surface)
  {
    const ego tess = bodyTess_[static_cast<size_t>(body)];
    ego b = nullptr;
    int state = 0, npts = 0, nface = 0;
    if (GX_statusTessBody(tess, &b, &state, &npts) < 0 ||
        GX_getBodyTopos(b, nullptr, GX_FACE, &nface, nullptr) != 0)
      return;
    for (int f = 1; f <= nface; ++f) {
      int n = 0, nt = 0;
      const double *xyz = nullptr, *uv = nullptr;
      const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
      if (GX_getTessFace(tess, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric) != 0)
        continue;
      for (int t = 0; t < nt; ++t) {
        Tri tri;
        for (int v = 0; v < 3; ++v) {
          const double *c = xyz + 3 * (tris[3 * t + v] - 1);
          tri.p[v] = frame_.to({c[0], c[1], c[2]});
        }
        surface->tris.push_back(tri);
      }
    }
    surface->build(0.0);
  }
};

} // namespace

int molv3_thin_gaps(void *aimInfo, int numBody, const ego *tess, const std::vector<int> &marks, bool together)
{
  // The domains: every wall body together, or each body alone.
  std::vector<std::vector<int>> domains;
  for (int i = 0; i < numBody; ++i) {
    if (together && static_cast<size_t>(i) < marks.size() && marks[static_cast<size_t>(i)] == 1)
      continue; // a transparent source: no wall
    if (!together || domains.empty())
      domains.emplace_back();
    domains.back().push_back(i);
  }
  const std::vector<ego> bodyTess(tess, tess + numBody);
  for (const std::vector<int> &domain : domains) {
    std::vector<GapFace> faces;
    std::vector<GapTri> tris;
    std::vector<std::array<double, 6>> boxes;
    for (int i : domain) {
      ego body = nullptr;
      int state = 0, npts = 0, nface = 0;
      std::array<double, 6> box{};
      int status = GX_statusTessBody(tess[i], &body, &state, &npts);
      if (status >= 0 && (status = GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr)) == 0)
        status = GX_getBoundingBox(body, box.data());
      if (status != 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
      boxes.push_back(box);
      status = molv3_visit_tria_faces(
          aimInfo, tess[i], nface, [&](int f, int, const double *xyz, int nt, const int *ft) {
            const int index = static_cast<int>(faces.size());
            faces.push_back({xyz, ft, i, f});
            for (int t = 0; t < nt; ++t) {
              GapTri g{};
              double lo[3], hi[3];
              bool finite = true;
              for (int d = 0; d < 3; ++d) {
                lo[d] = hi[d] = xyz[3 * (ft[3 * t] - 1) + d];
                for (int v = 1; v < 3; ++v) {
                  lo[d] = std::min(lo[d], xyz[3 * (ft[3 * t + v] - 1) + d]);
                  hi[d] = std::max(hi[d], xyz[3 * (ft[3 * t + v] - 1) + d]);
                }
                g.c[d] = (xyz[3 * (ft[3 * t] - 1) + d] + xyz[3 * (ft[3 * t + 1] - 1) + d] +
                          xyz[3 * (ft[3 * t + 2] - 1) + d]) /
                         3;
                g.extent = std::max(g.extent, hi[d] - lo[d]);
                finite = finite && std::isfinite(lo[d]) && std::isfinite(hi[d]);
              }
              g.face = index;
              g.tri = t;
              // A triangle with a point that is not a finite number has no
              // place in the grid and is left out.
              if (finite && g.extent > 0)
                tris.push_back(g);
            }
          });
      if (status != 0)
        return status;
    }
    // The body whose inside is the domain: a body alone, or the one whose
    // bounding box holds every other's.
    int container = domain.size() == 1 ? domain[0] : -1;
    for (size_t a = 0; a < domain.size() && container < 0 && domain.size() > 1; ++a) {
      bool holds = true;
      for (size_t b = 0; b < domain.size() && holds; ++b)
        for (int d = 0; d < 3 && b != a; ++d)
          holds = holds && boxes[b][d] >= boxes[a][d] && boxes[b][d + 3] <= boxes[a][d + 3];
      if (holds)
        container = domain[a];
    }
    GapCheck check(std::move(faces), std::move(tris), container, bodyTess);
    GapFinding found;
    check.find(&found);
    if (found.copies < gap_copies_refused)
      continue;
    check.report(aimInfo, found);
    return AIM_BADTESS;
  }
  return 0;
}
