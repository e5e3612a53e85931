// The closest approach of two bodies on their own surfaces (see
// molv4_contacts_internal.h for where it serves).
//
// The clearance of a point x of body a is its signed distance from body b's
// surface: the distance to b's nearest point, above 0 outside b (for b the
// far field around a, above 0 inside it). The nearest point is looked for on
// the faces of b whose triangles come nearest x (within twice the
// triangles' deviation of the nearest): the kernel's closest point on the
// face's surface, started from the parameters of the triangle's closest
// point, counts when it lies on the trimmed face (on one of the face's
// triangles in the parameter plane) and x lies off the surface along its
// normal; otherwise the closest points of the face's edges count. At a
// face's point the clearance grows along the face's outward normal, at an
// edge's along the line from the edge, with its side of b told by the
// triangles.
//
// From each seed (a sample of a's face, or a point of a's edge, that the
// triangles put within reach of b) the clearance is brought down over the
// face's parameters (or the edge's) by Newton steps, the second derivatives
// taken by differences of the first over a step of a millionth of the
// face's spacing; where they do not describe a minimum the step goes down
// the slope instead, and every step is halved until it lowers the
// clearance. A seed within its face's spacing of a point already reached is
// passed over: it lies in the same hollow. The seeds nearest b go first, at
// most max_searches of them for the two bodies and max_pair_searches for a
// face (or edge) of a and the face of b nearest it, so that one pair of
// faces that come near along much of their extent leaves searches for the
// others. Faces of either body that are unfit (molv4_contacts_internal.h)
// take no part.
#include "molv4_contacts_internal.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

namespace molv4_contacts
{

namespace
{

using body_contacts::closest_point;

Vec scaled(const Vec &v, double s)
{
  return {v[0] * s, v[1] * s, v[2] * s};
}

// The point of an edge nearest x, its ends included: false where the edge
// is degenerate or the kernel cannot tell.
bool edge_point(const EdgeCurve &edge, const Vec &x, Vec *at)
{
  double t = 0, q[9];
  if (edge.degenerate || GX_invEvaluate(edge.edge, x.data(), &t, q) != GX_SUCCESS)
    return false;
  const double tc = std::clamp(t, edge.range[0], edge.range[1]);
  if (tc != t && GX_evaluate(edge.edge, &tc, q) != GX_SUCCESS)
    return false;
  *at = {q[0], q[1], q[2]};
  return true;
}

// Searches per pair of bodies and per pair of faces at the most, and Newton
// steps per search.
constexpr int max_searches = 256;
constexpr int max_pair_searches = 64;
constexpr int max_steps = 40;

// The nearest point of b to a point x, as far as the search needs it.
struct Foot {
  bool found = false;
  double distance = HUGE_VAL;
  double side = 1;   // -1: x inside b
  Vec rise{};        // the unit direction in which the signed distance grows
  bool edge = false; // the nearest point lies on an edge
  int face = 0;      // else on this face (from 1), at these parameters
  double uv[2]{};
};

class NearestPoint
{
public:
  // exact: whether a closest point lies on the trimmed face is asked of the
  // kernel, not of the face's triangles in the parameter plane (which cover
  // it only up to their chords of curved edges, and leave gaps at poles).
  NearestPoint(const Body &b, const SkewFrame &frame, double tol, bool exact = false)
      : b_(b), frame_(frame), tol_(tol), exact_(exact)
  {
  }

  // The nearest point of b to x (model coordinates) if b's triangles come
  // within limit of x.
  Foot at(const Vec &x, double limit)
  {
    Foot foot;
    const Vec xs = frame_.to(x);
    b_.surface.near(xs, limit, &cand_);
    // The triangle of each face nearest x.
    best_.assign(b_.faces.size(), {HUGE_VAL, -1, {}});
    double dmin = HUGE_VAL;
    for (int t : cand_) {
      Near n{0, t, {}};
      const Vec c = closest_point(xs, b_.surface.tris[static_cast<size_t>(t)], n.w);
      n.d = length(sub(xs, c));
      Near &slot = best_[static_cast<size_t>(b_.tri_face[static_cast<size_t>(t)] - 1)];
      if (n.d < slot.d)
        slot = n;
      dmin = std::min(dmin, n.d);
    }
    if (!(dmin <= limit))
      return foot;
    for (size_t f = 0; f < best_.size(); ++f) {
      if (best_[f].tri < 0 || best_[f].d > dmin + 2 * b_.deviation + tol_ || b_.faces[f].unfit)
        continue;
      if (!face_foot(static_cast<int>(f) + 1, best_[f], x, &foot))
        edge_feet(b_.faces[f], x, &foot);
    }
    if (!foot.found)
      return foot;
    if (foot.edge) {
      // The nearest point lies on an edge: the triangles tell the side.
      foot.side = b_.surface.classify(xs, tol_) == -1 ? -1.0 : 1.0;
      foot.rise = scaled(foot.rise, foot.side);
    }
    return foot;
  }

  // Whether a curved face or edge of b lies near x (within limit), the
  // distance to b's triangles and the face (from 1) of the nearest; the
  // triangles of unfit faces are passed over.
  bool curved_near(const Vec &xs, double limit, double *distance, int *face)
  {
    b_.surface.near(xs, limit, &cand_);
    bool curved = false;
    *distance = HUGE_VAL;
    *face = 0;
    for (int t : cand_) {
      const int g = b_.tri_face[static_cast<size_t>(t)];
      const FacePatch &f = b_.faces[static_cast<size_t>(g - 1)];
      if (f.unfit)
        continue;
      if (const double d = body_contacts::distance_to(xs, b_.surface.tris[static_cast<size_t>(t)]);
          d < *distance)
        *distance = d, *face = g;
      curved = curved || f.deviation > tol_;
      for (int e : f.edges)
        curved = curved || b_.edges[static_cast<size_t>(e - 1)].deviation > tol_;
    }
    return curved;
  }

private:
  struct Near {
    double d;
    int tri;
    double w[3];
  };
  const Body &b_;
  const SkewFrame &frame_;
  double tol_;
  bool exact_;
  std::vector<int> cand_;
  std::vector<Near> best_;

  // The face's closest point to x, counted when it lies on the trimmed face
  // and x lies off it along its normal (else false: the edges' count).
  bool face_foot(int f, const Near &n, const Vec &x, Foot *foot) const
  {
    const FacePatch &face = b_.faces[static_cast<size_t>(f - 1)];
    const size_t t = static_cast<size_t>(n.tri);
    double uv[2] = {0, 0};
    for (int v = 0; v < 3; ++v) {
      uv[0] += n.w[v] * b_.tri_uv[6 * t + 2 * static_cast<size_t>(v)];
      uv[1] += n.w[v] * b_.tri_uv[6 * t + 2 * static_cast<size_t>(v) + 1];
    }
    double q[3], r[18];
    if (GX_invEvaluateGuess(face.face, x.data(), uv, q) != GX_SUCCESS ||
        !(exact_ ? GX_inFace(face.face, uv) == GX_SUCCESS : face.contains(uv)) ||
        GX_evaluate(face.face, uv, r) != GX_SUCCESS)
      return false;
    Vec normal = cross({r[3], r[4], r[5]}, {r[6], r[7], r[8]});
    const double ln = length(normal);
    if (!(ln > 0))
      return false;
    normal = scaled(normal, 1.0 / ln);
    if (dot(normal, frame_.from(b_.surface.tris[t].unit, 0.0)) < 0)
      normal = scaled(normal, -1.0);
    const Vec away = sub(x, {r[0], r[1], r[2]});
    const double d = length(away), s = dot(away, normal);
    if (d > tol_ && std::abs(s) < (1 - 1e-6) * d)
      return false; // not along the normal: a point of the face's rim is nearer
    if (d < foot->distance) {
      foot->found = true;
      foot->distance = d;
      foot->side = s < 0 ? -1.0 : 1.0;
      foot->rise = normal;
      foot->edge = false;
      foot->face = f;
      foot->uv[0] = uv[0], foot->uv[1] = uv[1];
    }
    return true;
  }

  // The closest points of the face's edges.
  void edge_feet(const FacePatch &face, const Vec &x, Foot *foot) const
  {
    for (int e : face.edges) {
      Vec q{};
      if (!edge_point(b_.edges[static_cast<size_t>(e - 1)], x, &q))
        continue;
      const Vec away = sub(x, q);
      const double d = length(away);
      if (d < foot->distance) {
        foot->found = true;
        foot->distance = d;
        foot->side = 1;
        foot->rise = d > 0 ? scaled(away, 1.0 / d) : Vec{};
        foot->edge = true;
        foot->face = 0;
      }
    }
  }
};

// A point of a's face (parameters u, v) or edge (parameter t in u) with its
// clearance and the clearance's derivatives along the parameters.
struct Probe {
  bool ok = false;
  double clearance = 0;
  Vec x{};
  Vec d[2]{}; // dx/du, dx/dv (an edge: dx/dt, 0)
  double g[2]{};
};

class Search
{
public:
  Search(const Body &a, const Body &b, const SkewFrame &frame, const ApproachLimits &limits)
      : a_(a), b_(b), frame_(frame), lim_(limits), nearest_(b, frame, limits.tol),
        exact_(b, frame, limits.tol, true)
  {
  }

  Approach run()
  {
    mark_rims();
    std::vector<Seed> seeds;
    face_seeds(&seeds);
    edge_seeds(&seeds);
    std::stable_sort(seeds.begin(), seeds.end(), [](const Seed &x, const Seed &y) { return x.gap < y.gap; });
    int searches = 0;
    std::map<std::pair<int, int>, int> pair_searches; // by a's face (an edge: minus it) and b's face
    for (const Seed &s : seeds) {
      if (searches >= max_searches)
        break;
      if (std::any_of(reached_.begin(), reached_.end(),
                      [&](const Vec &p) { return length(sub(p, s.x)) < s.spacing; }))
        continue;
      int &pair = pair_searches[{s.face > 0 ? s.face : -s.edge, s.near_face}];
      if (pair >= max_pair_searches)
        continue;
      ++pair;
      ++searches;
      descend(s);
    }
    find_line();
    return best_;
  }

private:
  struct Seed {
    double gap;
    int face; // from 1, or 0 for an edge
    int edge; // from 1 for an edge
    double param[2];
    Vec x;
    double spacing;
    double deviation; // of the face or edge
    int near_face;    // the face of b whose triangles come nearest (from 1)
  };

  const Body &a_, &b_;
  const SkewFrame &frame_;
  ApproachLimits lim_;
  NearestPoint nearest_, exact_;
  std::vector<char> rim_;                     // global points of a on shared faces
  std::vector<char> rim_edge_;                // edges of a on shared faces
  std::vector<Vec> reached_;                  // where searches ended
  std::vector<std::pair<Vec, int>> touching_; // points on b and their faces
  Approach best_;

  bool shared(int face) const
  {
    return lim_.shared && static_cast<size_t>(face) < lim_.shared->size() && (*lim_.shared)[face];
  }

  void mark_rims()
  {
    rim_edge_.assign(a_.edges.size() + 1, 0);
    for (size_t f = 1; f < a_.face_points.size(); ++f) {
      if (!shared(static_cast<int>(f)))
        continue;
      for (int g : a_.face_points[f]) {
        if (static_cast<size_t>(g) >= rim_.size())
          rim_.resize(static_cast<size_t>(g) + 1, 0);
        rim_[static_cast<size_t>(g)] = 1;
      }
      for (int e : a_.faces[f - 1].edges)
        rim_edge_[static_cast<size_t>(e)] = 1;
    }
  }

  // The widest triangle gap from which a search may still reach the
  // clearance of interest: the clearance changes by at most the distance
  // moved along the surface, and the triangles lie off the surfaces by up
  // to their deviations.
  double seed_reach(double deviation, double spacing) const
  {
    return lim_.reach + lim_.tol + deviation + b_.deviation + spacing;
  }

  void add_seed(std::vector<Seed> *seeds, Seed s, double deviation)
  {
    if (deviation <= lim_.tol && b_.deviation <= lim_.tol)
      return; // planar against planar: the triangles are exact
    const double reach = seed_reach(deviation, s.spacing);
    double gap = HUGE_VAL;
    int face = 0;
    const bool curved = nearest_.curved_near(frame_.to(s.x), reach, &gap, &face);
    if (!(gap <= reach) || (deviation <= lim_.tol && !curved))
      return; // too far, or planar against planar: the triangles are exact
    s.gap = gap;
    s.deviation = deviation;
    s.near_face = face;
    seeds->push_back(s);
  }

  void face_seeds(std::vector<Seed> *seeds)
  {
    for (const Sample &s : a_.samples) {
      if (shared(s.face) || (s.global > 0 && static_cast<size_t>(s.global) < rim_.size() &&
                             rim_[static_cast<size_t>(s.global)]))
        continue;
      const FacePatch &f = a_.faces[static_cast<size_t>(s.face - 1)];
      if (!f.unfit)
        add_seed(seeds, {0, s.face, 0, {s.uv[0], s.uv[1]}, frame_.from(s.p, 0.0), f.spacing, 0, 0},
                 f.deviation);
    }
  }

  void edge_seeds(std::vector<Seed> *seeds)
  {
    for (size_t e = 0; e < a_.edges.size(); ++e) {
      const EdgeCurve &c = a_.edges[e];
      if (c.degenerate || rim_edge_[e + 1])
        continue;
      for (double t : c.t) {
        double r[9];
        if (GX_evaluate(c.edge, &t, r) != GX_SUCCESS)
          break;
        add_seed(seeds, {0, 0, static_cast<int>(e) + 1, {t, 0}, {r[0], r[1], r[2]}, c.spacing, 0, 0},
                 c.deviation);
      }
    }
  }

  // The clearance at a face's (u, v) or an edge's t, with its derivatives.
  Probe probe(const Seed &s, const double param[2], double limit)
  {
    Probe p;
    double r[18];
    if (s.face > 0) {
      const FacePatch &f = a_.faces[static_cast<size_t>(s.face - 1)];
      if (!f.contains(param) || GX_evaluate(f.face, param, r) != GX_SUCCESS)
        return p;
      p.d[0] = {r[3], r[4], r[5]};
      p.d[1] = {r[6], r[7], r[8]};
    } else {
      const EdgeCurve &c = a_.edges[static_cast<size_t>(s.edge - 1)];
      if (param[0] < c.range[0] || param[0] > c.range[1] || GX_evaluate(c.edge, param, r) != GX_SUCCESS)
        return p;
      p.d[0] = {r[3], r[4], r[5]};
    }
    p.x = {r[0], r[1], r[2]};
    const Foot foot = nearest_.at(p.x, limit);
    if (!foot.found)
      return p;
    p.ok = true;
    p.clearance = lim_.sense * foot.side * foot.distance;
    for (int k = 0; k < 2; ++k)
      p.g[k] = lim_.sense * dot(foot.rise, p.d[k]);
    return p;
  }

  // Newton steps from the seed down to the least clearance near it.
  void descend(const Seed &s)
  {
    const int dims = s.face > 0 ? 2 : 1;
    // The clearance only falls from the seed's: b's nearest point stays
    // within the seed's gap and the triangles' deviations.
    const double limit = s.gap + s.deviation + 2 * b_.deviation + lim_.tol + 1e-3 * s.spacing;
    const double eps = 1e-6 * s.spacing;
    double at[2] = {s.param[0], s.param[1]};
    Probe p = probe(s, at, limit);
    for (int step = 0; p.ok && step < max_steps && p.clearance >= -lim_.tol; ++step) {
      double dir[2] = {0, 0};
      if (!newton_step(s, at, p, dims, eps, limit, dir))
        break;
      // Halve the step until it lowers the clearance.
      bool moved = false;
      for (int half = 0; half < 30 && !moved; ++half) {
        const double trial[2] = {at[0] + dir[0], at[1] + dir[1]};
        const Probe q = probe(s, trial, limit);
        if (q.ok && q.clearance < p.clearance) {
          const double travel = length(sub(q.x, p.x));
          at[0] = trial[0], at[1] = trial[1];
          p = q;
          moved = travel > 1e-3 * lim_.tol;
          if (!moved)
            step = max_steps; // settled
          break;
        }
        dir[0] *= 0.5, dir[1] *= 0.5;
      }
      if (!moved)
        break;
    }
    if (p.ok)
      record(s, p, at, limit);
  }

  // The step of Newton's method on the clearance over the parameters, its
  // second derivatives shifted up where they do not describe a minimum (a
  // line of contact leaves one of them 0, a saddle one below 0) by the
  // least that makes them, plus a millionth of their size; the step is kept
  // within the spacing.
  bool newton_step(const Seed &s, const double at[2], const Probe &p, int dims, double eps, double limit,
                   double dir[2])
  {
    // In parameters scaled to unit speed: h is the clearance's second
    // derivatives over them, g its first.
    double scale[2] = {1, 1}, h[2][2] = {}, g[2] = {};
    for (int j = 0; j < dims; ++j) {
      scale[j] = length(p.d[j]);
      if (!(scale[j] > 0))
        return false;
      g[j] = p.g[j] / scale[j];
      double step = eps / scale[j];
      double shifted[2] = {at[0], at[1]};
      shifted[j] += step;
      Probe q = probe(s, shifted, limit);
      if (!q.ok) {
        step = -step;
        shifted[j] = at[j] + step;
        q = probe(s, shifted, limit);
      }
      if (!q.ok)
        return false;
      for (int k = 0; k < dims; ++k)
        h[k][j] = (q.g[k] - p.g[k]) / step / (scale[k] * scale[j]);
    }
    double step[2] = {0, 0};
    if (dims == 2) {
      const double a = h[0][0], b = 0.5 * (h[0][1] + h[1][0]), c = h[1][1];
      const double least = 0.5 * (a + c) - std::sqrt(0.25 * (a - c) * (a - c) + b * b);
      const double shift = std::max(0.0, -least) + 1e-6 * (std::abs(a) + std::abs(c)) + 1e-300;
      const double ra = a + shift, rc = c + shift, det = ra * rc - b * b;
      if (!(det > 0))
        return false;
      step[0] = -(rc * g[0] - b * g[1]) / det;
      step[1] = -(ra * g[1] - b * g[0]) / det;
    } else {
      step[0] = -g[0] / (std::max(h[0][0], 0.0) + 1e-6 * std::abs(h[0][0]) + 1e-300);
    }
    // The step's length in space (the parameters' metric taken as
    // diagonal), at most the spacing.
    const double len = std::hypot(step[0], step[1]);
    if (!(len > 0) || !std::isfinite(len))
      return false;
    const double cut = std::min(1.0, s.spacing / len);
    for (int j = 0; j < 2; ++j)
      dir[j] = step[j] * cut / scale[j];
    return true;
  }

  // Whether x lies within reach of a face of a that b shares whole, or
  // within the triangles' deviations of one: next to a shared face, the
  // faces of the two bodies that meet at its rim come together (and in the
  // parameter plane a face's triangles cover it only up to their chords).
  bool near_shared(const Vec &x)
  {
    if (rim_.empty())
      return false;
    std::vector<int> cand;
    const Vec xs = frame_.to(x);
    const double limit = lim_.reach + lim_.tol + a_.deviation + b_.deviation;
    a_.surface.near(xs, limit, &cand);
    for (int t : cand)
      if (shared(a_.tri_face[static_cast<size_t>(t)]) &&
          body_contacts::distance_to(xs, a_.surface.tris[static_cast<size_t>(t)]) <= limit)
        return true;
    return false;
  }

  // Where a search ended (at the parameters at), measured against the
  // faces' own boundaries: the steps take a face's triangles in the
  // parameter plane for the face, and they cover it only up to their chords
  // of curved edges (a point of a plane's hole among them), and leave gaps
  // at poles. A point off a's face counts for nothing; the clearance is
  // measured again to b's nearest point on its trimmed faces.
  void record(const Seed &s, Probe p, const double at[2], double limit)
  {
    reached_.push_back(p.x);
    if (near_shared(p.x))
      return;
    const int face = s.face > 0 ? s.face : a_.edges[static_cast<size_t>(s.edge - 1)].face;
    if (s.face > 0 && GX_inFace(a_.faces[static_cast<size_t>(s.face - 1)].face, at) != GX_SUCCESS)
      return;
    if (const Foot foot = exact_.at(p.x, limit); foot.found)
      p.clearance = lim_.sense * foot.side * foot.distance;
    if (std::abs(p.clearance) <= lim_.tol)
      touching_.push_back({p.x, face});
    if (!best_.found || p.clearance < best_.clearance) {
      best_.found = true;
      best_.clearance = p.clearance;
      best_.point = p.x;
      best_.face = face;
    }
  }

  // Two points of one face on b, apart, whose midpoint (taken onto the
  // face) is on b too: the bodies touch along a line.
  void find_line()
  {
    if (!best_.found || std::abs(best_.clearance) > lim_.tol)
      return;
    for (size_t i = 0; i < touching_.size() && !best_.line; ++i)
      for (size_t j = i + 1; j < touching_.size() && !best_.line; ++j) {
        const auto &[p, f] = touching_[i];
        const auto &[q, g] = touching_[j];
        const FacePatch &face = a_.faces[static_cast<size_t>(f - 1)];
        if (f != g || length(sub(p, q)) < 0.1 * face.spacing)
          continue;
        const Vec mid = scaled(add_scaled(p, q, 1.0), 0.5);
        double uv[2] = {0, 0}, r[18];
        if (GX_invEvaluate(face.face, mid.data(), uv, r) != GX_SUCCESS)
          continue;
        const Seed s{0, f, 0, {uv[0], uv[1]}, mid, face.spacing, face.deviation, 0};
        const Probe m = probe(s, uv, seed_reach(face.deviation, face.spacing));
        best_.line = m.ok && std::abs(m.clearance) <= lim_.tol;
      }
  }
};

} // namespace

Approach closest_approach(const Body &a, const Body &b, const SkewFrame &frame, const ApproachLimits &limits)
{
  return Search(a, b, frame, limits).run();
}

bool surface_clearance(const Body &a, const Sample &s, const Body &b, const SkewFrame &frame, double tol,
                       double limit, double *clearance)
{
  const FacePatch &face = a.faces[static_cast<size_t>(s.face - 1)];
  if (face.unfit)
    return false;
  Vec x = frame.from(s.p, 0.0);
  if (s.global == 0) {
    // A centroid: the face's point at its corners' mean parameters or, where
    // that lies beyond the face's boundary (the triangle reaches past a
    // curved edge by its chord), the nearest point of the face's edges.
    double r[18];
    if (GX_evaluate(face.face, s.uv, r) != GX_SUCCESS)
      return false;
    x = {r[0], r[1], r[2]};
    if (GX_inFace(face.face, s.uv) != GX_SUCCESS) {
      double best = HUGE_VAL;
      Vec rim{};
      for (int e : face.edges) {
        Vec q{};
        if (!edge_point(a.edges[static_cast<size_t>(e - 1)], x, &q))
          continue;
        if (const double d = length(sub(x, q)); d < best)
          best = d, rim = q;
      }
      if (!(best < HUGE_VAL))
        return false;
      x = rim;
    }
  }
  NearestPoint nearest(b, frame, tol, true);
  const Foot foot = nearest.at(x, limit);
  if (!foot.found)
    return false;
  *clearance = foot.side * foot.distance;
  return true;
}

namespace
{

// The height of the chords of triangles of sides side_of(k) on face at
// (u, v), k its largest principal curvature, toward its outward side
// (toward its inward side with sense -1): the square of the side over 8
// times the curvature with which the face bends round that side (0 where it
// bends away). False at a point without curvature (a pole).
bool chord_height(ego face, const double uv[2], double sense, const std::function<double(double)> &side_of,
                  double *height, double *side)
{
  double k[8];
  if (GX_curvature(face, uv, k) != GX_SUCCESS)
    return false;
  const double round = sense > 0 ? -std::min(k[0], k[4]) : std::max(k[0], k[4]);
  *side = side_of(std::max(std::abs(k[0]), std::abs(k[4])));
  *height = round > 0 ? *side * *side * round / 8 : 0.0;
  return true;
}

} // namespace

MeshChords mesh_chords(const Body &a, const Approach &ap, const Body &b, const SkewFrame &frame, double tol,
                       double sense, const std::function<double(double)> &side_of)
{
  MeshChords chords;
  auto keep = [&](double height, double side, bool on_b, int face) {
    chords.height += height;
    if (height > 0 && (chords.face == 0 || height > chords.top)) {
      chords.top = height;
      chords.spacing = side;
      chords.on_b = on_b;
      chords.face = face;
    }
  };
  const FacePatch &fa = a.faces[static_cast<size_t>(ap.face - 1)];
  double uv[2] = {0, 0}, q[3], height = 0, side = 0;
  if (GX_invEvaluate(fa.face, ap.point.data(), uv, q) == GX_SUCCESS &&
      chord_height(fa.face, uv, 1.0, side_of, &height, &side))
    keep(height, side, false, ap.face);
  NearestPoint nearest(b, frame, tol, true);
  const Foot foot = nearest.at(ap.point, std::abs(ap.clearance) + 2 * b.deviation + tol);
  if (foot.found && foot.face > 0 &&
      chord_height(b.faces[static_cast<size_t>(foot.face - 1)].face, foot.uv, sense, side_of, &height, &side))
    keep(height, side, true, foot.face);
  return chords;
}

} // namespace molv4_contacts
