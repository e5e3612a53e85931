// The normal at one boundary node of a tria surface.
//
// Around a node the trias form a ring (closed) or a fan (open at a free
// edge), walked through the face neighbours. Consecutive faces whose
// normals differ by no more than the smooth angle lie in one plane; a turn
// of the discontinuity angle or more separates two surface pieces (a crease
// or a corner). Mode 1 sums the face normals per plane, replaces the planes
// of every closed-off piece by their least-squares normal, and solves for
// the direction n with n . v = 1 for every remaining unit vector v: the
// bisector of two planes, the corner direction of three, the plane's own
// normal of one. Mode 2 looks for the most visible direction: the one
// whose smallest dot product with the face normals is largest (found among
// the bisectors of pairs and the equal-angle directions of triples, after
// the minimax-normal construction used for boundary-layer growth), checked
// against an iteratively re-weighted least-squares estimate. Mode 3 is the
// plain average.
//
// A face without area has no normal and takes no part: the walks pass over
// it, and a node whose faces leave no direction gets error 380 rather than
// a normal that is not a number.
#include "ru3_surf.h"

#include <algorithm>
#include <cmath>

namespace
{

// Process-wide settings of the node normal, from the start of the process
// to its end; changed only by ru3_bv_ls_def_param. The three angle
// thresholds are cached as signed squared cosines and recomputed when
// `current` is false.
struct BV_LS_Settings {
  INT_ mode = 1;
  double ang_disc = 30.0, ang_sharp = 179.99, ang_smooth = 2.0;
  double det_tol = 1e-6, diff_tol = 1e-6, ev_sharp = 1e-6;
  double cos_disc = 0.0, cos_sharp = 0.0, cos_smooth = 0.0;
  bool current = false;
};
BV_LS_Settings bv_ls;

// Signed square c |c|: monotone in c, so angles compare without a root.
inline double sq(double c)
{
  return c * std::fabs(c);
}

void update_thresholds()
{
  if (bv_ls.current)
    return;
  const double rad = (M_PI / 4.0) / 45.0;
  bv_ls.cos_disc = sq(std::cos(bv_ls.ang_disc * rad));
  bv_ls.cos_sharp = sq(std::cos(bv_ls.ang_sharp * rad));
  bv_ls.cos_smooth = sq(std::cos(bv_ls.ang_smooth * rad));
  bv_ls.current = true;
}

inline double dot(const double *a, const double *b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline void cross(const double *a, const double *b, double *c)
{
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

// Scales v to unit length; false (and v zero) when it has no length or is
// not finite.
bool unit(double *v)
{
  const double l = std::sqrt(dot(v, v));
  if (!(l > 0.0) || !std::isfinite(l)) {
    v[0] = v[1] = v[2] = 0.0;
    return false;
  }
  v[0] /= l;
  v[1] /= l;
  v[2] /= l;
  return true;
}

// A walk stops after this many faces: only neighbour data that is not
// reciprocal can send a walk round a loop that misses its start face.
constexpr INT_ kMaxWalk = 10000;

// The trias around one node.
struct Ring {
  const INT_ *nbr, *conn;
  const double *fn, *xyz;
  INT_ node;

  int pos(INT_ f) const
  {
    for (int k = 0; k < 3; ++k)
      if (conn[3 * f + k] == node)
        return k;
    return -1;
  }
  // Next face forward (across the edge from the node to the node before it)
  // or backward; 0 at an open edge or a face that does not hold the node.
  INT_ step(INT_ f, bool forward) const
  {
    const int q = pos(f);
    if (q < 0)
      return 0;
    const INT_ g = nbr[3 * f + (forward ? (q + 1) % 3 : (q + 2) % 3)];
    return g > 0 && pos(g) >= 0 ? g : 0;
  }
  // Unit normal of face f; false for a face without one.
  bool normal(INT_ f, double *n) const
  {
    if (fn != nullptr) {
      n[0] = fn[3 * f];
      n[1] = fn[3 * f + 1];
      n[2] = fn[3 * f + 2];
      return unit(n);
    }
    const int q = pos(f);
    if (q < 0) {
      n[0] = n[1] = n[2] = 0.0;
      return false;
    }
    const double *p = xyz + 3 * node;
    const double *a = xyz + 3 * conn[3 * f + (q + 1) % 3];
    const double *b = xyz + 3 * conn[3 * f + (q + 2) % 3];
    const double ea[3] = {a[0] - p[0], a[1] - p[1], a[2] - p[2]};
    const double eb[3] = {b[0] - p[0], b[1] - p[1], b[2] - p[2]};
    cross(ea, eb, n);
    return unit(n);
  }
  // The vector from the node to the node after it in face f (the edge that
  // f shares with the face before it in the forward walk).
  void back_edge(INT_ f, double *e) const
  {
    const int q = pos(f);
    const double *p = xyz + 3 * node;
    const double *a = xyz + 3 * conn[3 * f + (q + 1) % 3];
    e[0] = a[0] - p[0];
    e[1] = a[1] - p[1];
    e[2] = a[2] - p[2];
  }
};

// Plain average of the unit normals met walking forward from `start`.
void average(const Ring &r, INT_ start, double *out)
{
  out[0] = out[1] = out[2] = 0.0;
  INT_ f = start;
  for (INT_ steps = 0; f > 0 && steps < kMaxWalk; ++steps) {
    double n[3];
    if (r.normal(f, n))
      for (int d = 0; d < 3; ++d)
        out[d] += n[d];
    f = r.step(f, true);
    if (f == start)
      break;
  }
  unit(out);
}

int find_pass(const Ring &r, INT_ *start)
{
  const INT_ f0 = *start;
  INT_ f = f0;
  for (INT_ steps = 0;; ++steps) {
    const INT_ g = r.step(f, false);
    if (g == 0 || steps >= kMaxWalk) {
      *start = f; // first face of the fan in forward order
      return 0;
    }
    if (g == f0)
      break;
    f = g;
  }
  double prev[3];
  bool have_prev = r.normal(f0, prev);
  INT_ last_disc = 0, last_plane = 0;
  f = r.step(f0, true);
  for (INT_ steps = 0; f > 0 && f != f0 && steps < kMaxWalk; ++steps) {
    double n[3];
    if (r.normal(f, n)) {
      if (have_prev) {
        const double s = sq(dot(prev, n));
        if (s <= bv_ls.cos_disc)
          last_disc = f;
        else if (s < bv_ls.cos_smooth)
          last_plane = f;
      }
      std::copy(n, n + 3, prev);
      have_prev = true;
    }
    f = r.step(f, true);
  }
  if (last_disc != 0)
    *start = last_disc;
  else if (last_plane != 0)
    *start = last_plane;
  return 0;
}

int collect_pass(const Ring &r, INT_ start, double *v)
{
  double prev[3];
  bool have_prev = r.normal(start, prev);
  std::copy(prev, prev + 3, v);
  INT_ c = 0, p = 0;
  INT_ f = start;
  for (INT_ steps = 0; steps < kMaxWalk; ++steps) {
    const INT_ g = r.step(f, true);
    if (g == 0)
      return c + 1;
    const bool closing = g == start;
    double n[3];
    if (!r.normal(g, n)) {
      if (closing)
        return c + 1;
      f = g;
      continue;
    }
    if (!have_prev) {
      // Every face so far had no area: this one starts the first plane.
      if (closing)
        return c + 1;
      for (int d = 0; d < 3; ++d)
        v[3 * c + d] += n[d];
      std::copy(n, n + 3, prev);
      have_prev = true;
      f = g;
      continue;
    }
    const double s = sq(dot(prev, n));
    if (s >= bv_ls.cos_smooth) {
      if (closing)
        return c + 1;
      for (int d = 0; d < 3; ++d)
        v[3 * c + d] += n[d];
    } else {
      INT_ before, opened;
      if (closing) {
        opened = 0;
        before = c;
      } else {
        if (c == 99)
          return -1;
        ++c;
        std::copy(n, n + 3, v + 3 * c);
        before = c - 1;
        opened = c;
      }
      if (s <= bv_ls.cos_sharp) {
        // A fold: push both planes apart, each within itself and across the
        // shared edge, so that the solve still sees two directions.
        double e[3], a[3], b[3];
        r.back_edge(g, e);
        cross(prev, e, a);
        cross(e, n, b);
        if (unit(a))
          for (int d = 0; d < 3; ++d)
            v[3 * before + d] += bv_ls.ev_sharp * a[d];
        if (unit(b))
          for (int d = 0; d < 3; ++d)
            v[3 * opened + d] += bv_ls.ev_sharp * b[d];
      }
      if (s <= bv_ls.cos_disc) {
        if (before > p) {
          double m[3];
          ru3_bv_ls_surf(before - p + 1, v + 3 * p, m);
          std::copy(m, m + 3, v + 3 * p);
          if (closing)
            return p + 1;
          ++p;
          std::copy(v + 3 * opened, v + 3 * opened + 3, v + 3 * p);
          c = p;
        } else {
          p = c;
        }
      }
      if (closing)
        return c + 1;
    }
    std::copy(n, n + 3, prev);
    f = g;
  }
  return c + 1;
}

// Solves the 3 x 3 system a x = b by Cramer's rule after scaling each row by
// its largest entry; false when the scaled determinant is too small.
bool solve3(double a[3][3], double b[3], double *x)
{
  for (int i = 0; i < 3; ++i) {
    const double m = std::max({std::fabs(a[i][0]), std::fabs(a[i][1]), std::fabs(a[i][2])});
    if (!(m > 0.0))
      return false;
    for (int j = 0; j < 3; ++j)
      a[i][j] /= m;
    b[i] /= m;
  }
  auto det = [](const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d = det(a);
  if (!(std::fabs(d) > bv_ls.det_tol))
    return false;
  for (int col = 0; col < 3; ++col) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        m[i][j] = j == col ? b[i] : a[i][j];
    x[col] = det(m) / d;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Most visible normal
// ---------------------------------------------------------------------------

constexpr INT_ kMaxVisibleFaces = 128;

double clamped_acos(double c)
{
  return std::acos(std::clamp(c, -1.0, 1.0));
}

// Largest angle between u and the normals, and their sum.
void angles(const double *u, const double *n, INT_ count, double *theta, double *sum, double *largest)
{
  *sum = 0.0;
  *largest = 0.0;
  for (INT_ i = 0; i < count; ++i) {
    theta[i] = clamped_acos(dot(u, n + 3 * i));
    *sum += theta[i];
    *largest = std::max(*largest, theta[i]);
  }
}

// Most visible normal from the faces met walking forward from `start`.
// 0 and `out` on success, else the number of the error already reported.
int most_visible(const Ring &r, INT_ start, INT_ ntria, double *out)
{
  out[0] = out[1] = out[2] = 0.0;
  INT_ err = 0;
  ug_unique_ptr<double> list(ug_alloc_array<double>(&err, 3 * (kMaxVisibleFaces + 2)));
  if (err != 0)
    return ug_error(100337, "unable to allocate required memory");
  double *n = list.get();
  INT_ count = 0;
  for (INT_ f = start;;) {
    if (f < 1 || f > ntria) {
      (void)ug_error(335, ug_sprintf("face index %d out of bound = [1,%d]", f, ntria).c_str());
      return 335;
    }
    if (count == kMaxVisibleFaces) {
      // Intended: these two lines go to the message channel, not the error one.
      ug_message(
          ug_error_text(UG_Error_Shape::closed, 350, ug_sprintf("too many faces in vertex %d ball", r.node)));
      ug_message(ug_sprintf("*** number of faces is greater than %d ***", kMaxVisibleFaces));
      return 350;
    }
    double *v = n + 3 * count++;
    if (r.fn != nullptr) {
      v[0] = r.fn[3 * f];
      v[1] = r.fn[3 * f + 1];
      v[2] = r.fn[3 * f + 2];
    } else {
      r.normal(f, v);
    }
    const int q = r.pos(f);
    const INT_ g = q < 0 ? 0 : r.nbr[3 * f + (q + 1) % 3];
    if (g <= 0 || g == start)
      break;
    if (g <= ntria && r.pos(g) < 0)
      break;
    f = g;
  }
  for (INT_ i = 0; i < count; ++i) {
    const double q = dot(n + 3 * i, n + 3 * i);
    if (q < 1e-60) {
      (void)ug_error(355, ug_sprintf("an input face normal is nul for node %d", r.node).c_str());
      return 355;
    }
    if (std::fabs(q - 1.0) > 1e-12) {
      (void)ug_error(356, ug_sprintf("an input face normal is not 1 for node %d", r.node).c_str());
      return 356;
    }
    if (std::isnan(q)) {
      (void)ug_error(357, ug_sprintf("an input face normal is nan for node %d", r.node).c_str());
      return 357;
    }
  }
  ug_unique_ptr<double> theta_store(ug_alloc_array<double>(&err, 800));
  ug_unique_ptr<double> weight_store(ug_alloc_array<double>(&err, 800));
  // Never used: allocated so that running out of memory here still ends in
  // 100338 at the same point as ever.
  ug_unique_ptr<double> scratch_store(ug_alloc_array<double>(&err, 800));
  if (err != 0)
    return ug_error(100338, "unable to allocate required memory");
  double *theta = theta_store.get();
  double *w = weight_store.get();

  // Re-weighted least squares: faces far from the estimate pull it harder.
  double ls[3] = {0.0, 0.0, 0.0};
  for (INT_ i = 0; i < count; ++i) {
    w[i] = 1.0 / count;
    for (int d = 0; d < 3; ++d)
      ls[d] += n[3 * i + d];
  }
  if (std::sqrt(dot(ls, ls)) < 1e-30) {
    (void)ug_error(358, "rnl is zero => the vertex faces ball is closed");
    return 358;
  }
  unit(ls);
  double sum, check;
  angles(ls, n, count, theta, &sum, &check);
  bool check_valid = check < 0.1;
  for (int it = 0; !check_valid && it < 500; ++it) {
    double total = 0.0;
    for (INT_ i = 0; i < count; ++i) {
      w[i] *= theta[i] / sum;
      total += w[i];
    }
    double W[3] = {0.0, 0.0, 0.0};
    if (total > 0.0)
      for (INT_ i = 0; i < count; ++i) {
        w[i] /= total;
        for (int d = 0; d < 3; ++d)
          W[d] += w[i] * n[3 * i + d];
      }
    const double lw = std::sqrt(dot(W, W));
    double next[3];
    for (int d = 0; d < 3; ++d)
      next[d] = lw > 0.0 ? 0.4 * W[d] / lw + 0.6 * ls[d] : 0.0;
    if (!(std::sqrt(dot(next, next)) >= 1e-30)) {
      (void)ug_error(359, "rnl is zero");
      return 359;
    }
    unit(next);
    angles(next, n, count, theta, &sum, &check);
    const double moved[3] = {next[0] - ls[0], next[1] - ls[1], next[2] - ls[2]};
    std::copy(next, next + 3, ls);
    if (check < 0.1 || std::sqrt(dot(moved, moved)) < 1e-4)
      check_valid = true;
  }

  double cand[3] = {0.0, 0.0, 0.0};
  if (count == 1) {
    std::copy(n, n + 3, cand);
  } else {
    double a[3] = {0.0, 0.0, 0.0};
    for (INT_ i = 0; i < count; ++i)
      for (int d = 0; d < 3; ++d)
        a[d] += n[3 * i + d];
    unit(a);
    bool close = true;
    for (INT_ i = 0; i < count && close; ++i)
      close = clamped_acos(dot(a, n + 3 * i)) < 0.1;
    if (close) {
      std::copy(a, a + 3, cand);
    } else {
      double best = -1.0;
      auto visible = [&](const double *u, double sigma, INT_ i, INT_ j, INT_ k) {
        for (INT_ m = 0; m < count; ++m)
          if (m != i && m != j && m != k && dot(u, n + 3 * m) < sigma - 1e-6)
            return false;
        return true;
      };
      for (INT_ i = 0; i < count; ++i)
        for (INT_ j = i + 1; j < count; ++j) {
          double u[3] = {n[3 * i] + n[3 * j], n[3 * i + 1] + n[3 * j + 1], n[3 * i + 2] + n[3 * j + 2]};
          if (std::sqrt(dot(u, u)) < 1e-30) {
            (void)ug_error(360, "rnl is zero => two opposite normals in the vertex faces ball");
            return 360;
          }
          unit(u);
          const double sigma = dot(u, n + 3 * i);
          if (sigma >= best && visible(u, sigma, i, j, -1)) {
            std::copy(u, u + 3, cand);
            best = sigma + 1e-6;
          }
        }
      auto apart = [&](INT_ i, INT_ j) {
        return std::fabs(n[3 * i] - n[3 * j]) + std::fabs(n[3 * i + 1] - n[3 * j + 1]) +
                   std::fabs(n[3 * i + 2] - n[3 * j + 2]) >=
               1e-6;
      };
      auto nonzero = [](const double *c) {
        return std::fabs(c[2]) > 1e-12 || std::fabs(c[1]) > 1e-12 || std::fabs(c[0]) > 1e-12;
      };
      for (INT_ i = 0; i < count; ++i)
        for (INT_ j = i + 1; j < count; ++j) {
          if (!apart(i, j))
            continue;
          for (INT_ k = j + 1; k < count; ++k) {
            if (!apart(j, k) || !apart(k, i))
              continue;
            double dij[3], djk[3], dki[3], u[3];
            for (int d = 0; d < 3; ++d) {
              dij[d] = n[3 * i + d] - n[3 * j + d];
              djk[d] = n[3 * j + d] - n[3 * k + d];
              dki[d] = n[3 * k + d] - n[3 * i + d];
            }
            cross(dij, djk, u);
            if (!nonzero(u))
              cross(djk, dki, u);
            if (!nonzero(u))
              cross(dij, dki, u);
            if (!nonzero(u) || !unit(u))
              continue;
            if (dot(u, n + 3 * k) < 0.0)
              for (double &x : u)
                x = -x;
            const double sigma = dot(u, n + 3 * k);
            if (sigma >= best && visible(u, sigma, i, j, k)) {
              std::copy(u, u + 3, cand);
              best = sigma + 1e-6;
            }
          }
        }
    }
  }

  double phi = 0.0;
  for (INT_ i = 0; i < count; ++i) {
    const double c = dot(cand, n + 3 * i);
    if (c < 0.0)
      ug_message(ug_sprintf("  ## WARNING MOST VISIBLE: POINT %d NEG. VISIBILITY %le   PT-NOR %le %le %le   "
                            "FA-NOR %le %le %le",
                            r.node, c, cand[0], cand[1], cand[2], n[3 * i], n[3 * i + 1], n[3 * i + 2]));
    phi = std::max(phi, clamped_acos(c));
  }
  if (check_valid && phi - check > 0.01) {
    (void)ug_error(361, "most visible: comparison");
    ug_error_message(ug_sprintf("*** most visible normal failed, vertex %d ***", r.node));
    ug_error_message(ug_sprintf("*** phi %le %le ***", phi, check));
    return 361;
  }
  if (std::fabs(cand[0]) + std::fabs(cand[1]) + std::fabs(cand[2]) < 1e-30)
    return ug_error(362, "most visible: failed");
  if (std::sqrt(dot(cand, cand)) < 1e-30) {
    (void)ug_error(351, ug_sprintf("an output vertex normal is nul for node %d", r.node).c_str());
    return 351;
  }
  if (std::isnan(cand[0]) || std::isnan(cand[1]) || std::isnan(cand[2])) {
    (void)ug_error(352, ug_sprintf("an output vertex normal is nan (%le %le %le) for node %d", cand[0],
                                   cand[1], cand[2], r.node)
                            .c_str());
    return 352;
  }
  unit(cand);
  std::copy(cand, cand + 3, out);
  return 0;
}

} // namespace

void ru3_bv_ls_def_param(INT_ Mode, double Discontinuity_Angle, double Sharp_Angle, double Smooth_Angle,
                         double Det_Tolerance, double Diff_Tolerance, double Sharp_Perturbation)
{
  if (Discontinuity_Angle != bv_ls.ang_disc || Sharp_Angle != bv_ls.ang_sharp ||
      Smooth_Angle != bv_ls.ang_smooth)
    bv_ls.current = false;
  bv_ls.mode = Mode;
  bv_ls.ang_disc = Discontinuity_Angle;
  bv_ls.ang_sharp = Sharp_Angle;
  bv_ls.ang_smooth = Smooth_Angle;
  bv_ls.det_tol = Det_Tolerance;
  bv_ls.diff_tol = Diff_Tolerance;
  bv_ls.ev_sharp = Sharp_Perturbation;
}

void ru3_bv_ls_get_param(INT_ *Mode, double *Discontinuity_Angle, double *Sharp_Angle, double *Smooth_Angle,
                         double *Det_Tolerance, double *Diff_Tolerance, double *Sharp_Perturbation)
{
  *Mode = bv_ls.mode;
  *Discontinuity_Angle = bv_ls.ang_disc;
  *Sharp_Angle = bv_ls.ang_sharp;
  *Smooth_Angle = bv_ls.ang_smooth;
  *Det_Tolerance = bv_ls.det_tol;
  *Diff_Tolerance = bv_ls.diff_tol;
  *Sharp_Perturbation = bv_ls.ev_sharp;
}

void ru3_bv_avg(INT_ Start_Face, INT_ Node, const INT_ *Surf_Tria_Neighbors,
                const INT_ *Surf_Tria_Connectivity, const double *Face_Normals, double *Normal,
                const double *Coordinates)
{
  const Ring r{Surf_Tria_Neighbors, Surf_Tria_Connectivity, Face_Normals, Coordinates, Node};
  average(r, Start_Face, Normal);
}

int ru3_bv_surf_loop(INT_ *Start_Face, INT_ Node, INT_ Find, const INT_ *Surf_Tria_Neighbors,
                     const INT_ *Surf_Tria_Connectivity, const double *Face_Normals, double *Vectors,
                     const double *Coordinates)
{
  update_thresholds();
  const Ring r{Surf_Tria_Neighbors, Surf_Tria_Connectivity, Face_Normals, Coordinates, Node};
  if (Find == 1)
    return find_pass(r, Start_Face);
  return collect_pass(r, *Start_Face, Vectors);
}

void ru3_bv_ls_surf(INT_ Number_of_Vectors, double *Vectors, double *Normal)
{
  double *v = Vectors;
  const INT_ k = Number_of_Vectors;
  for (INT_ i = 0; i < k; ++i)
    unit(v + 3 * i);
  // Redundant normals would weigh twice in the solve: merge them.
  for (INT_ i = 0; i < k; ++i) {
    double *a = v + 3 * i;
    if (a[0] == 0.0 && a[1] == 0.0 && a[2] == 0.0)
      continue;
    for (INT_ j = i + 1; j < k; ++j) {
      double *b = v + 3 * j;
      if (b[0] == 0.0 && b[1] == 0.0 && b[2] == 0.0)
        continue;
      if (std::fabs(a[0] - b[0]) <= bv_ls.diff_tol && std::fabs(a[1] - b[1]) <= bv_ls.diff_tol &&
          std::fabs(a[2] - b[2]) <= bv_ls.diff_tol) {
        for (int d = 0; d < 3; ++d)
          a[d] += b[d];
        unit(a);
        b[0] = b[1] = b[2] = 0.0;
      }
    }
  }
  INT_ m = 0;
  for (INT_ i = 0; i < k; ++i) {
    const double *a = v + 3 * i;
    if (a[0] == 0.0 && a[1] == 0.0 && a[2] == 0.0)
      continue;
    std::copy(a, a + 3, v + 3 * m);
    ++m;
  }
  double res[3] = {0.0, 0.0, 0.0};
  for (INT_ i = 0; i < m; ++i)
    for (int d = 0; d < 3; ++d)
      res[d] += v[3 * i + d];

  if (m == 1) {
    std::copy(v, v + 3, res);
  } else if (m == 2) {
    const double *n0 = v, *n1 = v + 3;
    double c[3];
    cross(n0, n1, c);
    if (std::sqrt(dot(c, c)) > 0.0) {
      double ux, uy, uz, vx, vy, vz, u0, v0, u1, v1;
      ru3_proj_vector(&ux, &uy, &uz, &vx, &vy, &vz, c[0], c[1], c[2]);
      ru3_proj_uv_from_xyz(&u0, &v0, n0[0], n0[1], n0[2], ux, uy, uz, vx, vy, vz);
      ru3_proj_uv_from_xyz(&u1, &v1, n1[0], n1[1], n1[2], ux, uy, uz, vx, vy, vz);
      double a11 = u0 * u0 + u1 * u1, a12 = u0 * v0 + u1 * v1, b1 = u0 + u1;
      double a21 = a12, a22 = v0 * v0 + v1 * v1, b2 = v0 + v1;
      const double m1 = std::max(std::fabs(a11), std::fabs(a12)),
                   m2 = std::max(std::fabs(a21), std::fabs(a22));
      if (m1 > 0.0 && m2 > 0.0) {
        a11 /= m1, a12 /= m1, b1 /= m1;
        a21 /= m2, a22 /= m2, b2 /= m2;
        const double det = a11 * a22 - a12 * a21;
        if (std::fabs(det) > bv_ls.det_tol) {
          const double u = (b1 * a22 - a12 * b2) / det, w = (a11 * b2 - a21 * b1) / det;
          ru3_proj_xyz_from_uv(&res[0], &res[1], &res[2], u, w, ux, uy, uz, vx, vy, vz);
        }
      }
    }
  } else if (m >= 3) {
    double a[3][3] = {}, b[3] = {}, x[3];
    for (INT_ i = 0; i < m; ++i) {
      const double *n = v + 3 * i;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
          a[r][c] += n[r] * n[c];
        b[r] += n[r];
      }
    }
    if (solve3(a, b, x))
      std::copy(x, x + 3, res);
  }
  unit(res);
  std::copy(res, res + 3, Normal);
}

int ru3_bv_ls(INT_ *Start_Face, INT_ Node, INT_ Number_of_Surf_Trias, const INT_ *Surf_Tria_Neighbors,
              const INT_ *Surf_Tria_Connectivity, double *Normal, const double *Face_Normals,
              const double *Coordinates)
{
  update_thresholds();
  const Ring r{Surf_Tria_Neighbors, Surf_Tria_Connectivity, Face_Normals, Coordinates, Node};
  if (*Start_Face == 0) {
    for (INT_ f = 1; f <= Number_of_Surf_Trias && *Start_Face == 0; ++f)
      if (r.pos(f) >= 0)
        *Start_Face = f;
  }
  if (*Start_Face < 1 || *Start_Face > Number_of_Surf_Trias || r.pos(*Start_Face) < 0)
    return ug_error(334, "no valid starting face found for LS normal");

  double res[3];
  switch (bv_ls.mode) {
  case 1: {
    INT_ err = 0;
    ug_unique_ptr<double> list(ug_alloc_array<double>(&err, 3 * 101));
    if (err != 0)
      return ug_error(100333, "unable to allocate required memory");
    find_pass(r, Start_Face);
    const int k = collect_pass(r, *Start_Face, list.get());
    if (k < 1)
      average(r, *Start_Face, res);
    else
      ru3_bv_ls_surf(k, list.get(), res);
    break;
  }
  case 2:
    if (most_visible(r, *Start_Face, Number_of_Surf_Trias, res) != 0)
      average(r, *Start_Face, res);
    break;
  case 3:
    average(r, *Start_Face, res);
    break;
  default:
    return 0;
  }
  if (!(std::fabs(res[0]) + std::fabs(res[1]) + std::fabs(res[2]) > 0.0) || !std::isfinite(res[0]) ||
      !std::isfinite(res[1]) || !std::isfinite(res[2]))
    return ug_error(380, ug_sprintf("unable to compute the normal at boundary node %d", Node).c_str());
  std::copy(res, res + 3, Normal);
  return 0;
}
