// Ideal spacing along lines from the curvature of their faces, and the
// final point distributions made from it.
//
// CAD lines are sampled adaptively: every interval is split at the point
// farthest from its chord (found by golden-section search on the sum of the
// distances to the interval's ends) until its chord is short against the
// ideal spacing, or the line is straight enough there. The spacings are then
// limited by growth from the line's ends, and the boundary-edge
// regeneration places the final points along the samples.
#include "egen_auto.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "dcurv.h"
#include "dgeom_eval.h"
#include "egen.h"
#include "surfgen.h"
#include "ug_param.h"

namespace
{

// Ideal records of all lines, record i - 1 of line id i; from
// egen_auto_allocate_ideal_data_cpp to process exit.
struct Ideal_State {
  // Each record's arrays are raw pointers released through egen_auto_deallocate, so entries have
  // to be deallocated explicitly before the vector drops them.
  std::vector<_egen_auto_ideal_struct> data;
  ~Ideal_State()
  {
    for (auto &r : data)
      r.egen_auto_deallocate();
  }
};
Ideal_State ideal;

// Inverse golden ratio: each golden-section step keeps this fraction of the interval, about 0.618.
constexpr double gr_inv = 0.6180339887498948;

int alloc_error(int number)
{
  return ug_error(number, "unable to allocate required memory");
}

// Turns a 1-based line id into its record, or null when the id is out of range, which callers test
// before use. The pointer refers into the vector, so do not keep it across
// egen_auto_allocate_ideal_data_cpp, which may move the storage.
_egen_auto_ideal_struct *record(int line_id)
{
  if (line_id < 1 || static_cast<std::size_t>(line_id) > ideal.data.size())
    return nullptr;
  return &ideal.data[static_cast<std::size_t>(line_id - 1)];
}

double distance(const double *a, const double *b)
{
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Angle (radians) between b - a and c - b; 0 when either is of zero length.
double turn(const double *a, const double *b, const double *c)
{
  const double la = distance(a, b), lb = distance(b, c);
  if (la <= 0.0 || lb <= 0.0)
    return 0.0;
  double d = 0.0;
  for (int k = 0; k < 3; ++k)
    d += (b[k] - a[k]) * (c[k] - b[k]);
  // Rounding can push the cosine slightly outside -1 to 1, where acos would give NaN. Straight on
  // gives 0, a right angle about 1.571, and a full reversal pi.
  return std::acos(std::clamp(d / (la * lb), -1.0, 1.0));
}

// Spacing settings of one line.
struct Spacing {
  // min_len and max_len already include the reference length but not the line's factor sf. Users
  // multiply by sf themselves, and a second multiplication would scale the spacing twice.
  double curv_factor, uv_curv_lim, min_len, max_len, length_ratio, sf;
  Spacing(UG_Param_Struct *param, int line_id)
  {
    const double ref = ug_get_double_param_or("ref_len_", 1.0, param);
    curv_factor = ug_get_double_param_or("curv_factor", 0.1, param);
    uv_curv_lim = ug_get_double_param_or("uv_curv_lim", 0.01, param);
    min_len = ug_get_double_param_or("min_scale", 0.005, param) * ref;
    max_len = ug_get_double_param_or("max_scale", 0.1, param) * ref;
    length_ratio = ug_get_double_param_or("length_ratio", 1.0001, param);
    sf = surfgen_get_line_sf_cpp(line_id);
  }
};

// Point and largest face curvature of a CAD line at t: *negative marks a
// curvature the faces could not give.
int eval_point(int line_id, double t, double uv_curv_lim, double *p, double *kmax)
{
  if (int status = dgeom_eval_xyz_at_t(1, line_id, t, &p[0], &p[1], &p[2]))
    return status;
  return surfgen_cad_eval_face_curv_at_t_cpp(line_id, kmax, t, uv_curv_lim);
}

} // namespace

// Arrays are 1-based: sample i uses entry i of ideal_t, ideal_s and ideal_df, and entries 3*i to
// 3*i+2 of ideal_x. Slot 0 is allocated and zeroed but holds no sample. The previous arrays are
// released first, so a record can be refilled without a separate deallocation.
int _egen_auto_ideal_struct::egen_auto_allocate(int n)
{
  egen_auto_deallocate();
  ideal_n = n;
  INT_ err = 0;
  // A negative n still gets one entry per array, which keeps the zeroing of slot 0 below in
  // bounds.
  const std::size_t n1 = static_cast<std::size_t>(std::max(n, 0)) + 1;
  ideal_t = ug_alloc_array<double>(&err, n1);
  ideal_s = ug_alloc_array<double>(&err, n1);
  ideal_df = ug_alloc_array<double>(&err, n1);
  ideal_x = ug_alloc_array<double>(&err, 3 * n1);
  if (err) {
    egen_auto_deallocate();
    return alloc_error(103115);
  }
  ideal_t[0] = ideal_s[0] = ideal_df[0] = ideal_x[0] = ideal_x[1] = ideal_x[2] = 0.0;
  return 0;
}

// Nulling the pointers marks the record as empty. ideal_n is not reset, so a test for existing
// samples has to look at a pointer and not at the count.
void _egen_auto_ideal_struct::egen_auto_deallocate()
{
  ug_free(ideal_t);
  ug_free(ideal_x);
  ug_free(ideal_s);
  ug_free(ideal_df);
  ideal_t = ideal_x = ideal_s = ideal_df = nullptr;
}

// Spacing is factor / curvature, clamped to lower..upper and then scaled, so lower and upper are
// unscaled limits. With factor 0.1, limits 0.005 to 0.1 and scale 1, curvature 5 gives 0.02. Zero
// or negative curvature is raised to 1e-17 and so ends at upper, while the marker 1e300 gives
// lower.
double egen_auto_curvature2df(double curvature, double factor, double scale, double lower, double upper)
{
  if (curvature == 1e300)
    return scale * lower;
  return scale * std::max(std::min(upper, factor / std::max(curvature, 1e-17)), lower);
}

// Linear growth in distance: one spacing further on, the allowed size is ds times ratio. With ds
// 0.01, ratio 1.1 and distance 0.5 the result is 0.01 + 0.1 * 0.5 = 0.06.
double egen_auto_df(double ds, double distance_, double ratio)
{
  return ds + (ratio - 1.0) * distance_;
}

// Makes the two end spacings of a line compatible with its length; a must be the smaller one and m
// positive. If m segments of size a do not fit, both become length / m: a 0.5, m 3, length 1 gives
// 1/3. Otherwise the larger is limited by growth over the length: a 0.1, b 0.5, ratio 1.1, length
// 2 gives 0.3. The floor is applied last and can lift both.
int egen_auto_df_allow(double *df_small, double *df_large, double a, double b, double ratio, double length,
                       double floor, double m)
{
  if (a * m > length) {
    *df_small = *df_large = length / m;
  } else {
    *df_small = a;
    *df_large = std::min(a + length * (std::min(b / a, ratio) - 1.0), b);
  }
  *df_small = std::max(*df_small, floor);
  *df_large = std::max(*df_large, floor);
  return 0;
}

// Sizes the records for line ids 1 to count. Records that remain keep their samples; pointers from
// egen_auto_get_ideal_data_cpp may become stale.
int egen_auto_allocate_ideal_data_cpp(int count)
{
  if (count <= 0)
    return 3114;
  try {
    // Records beyond the new count give back their arrays before resize discards them, otherwise
    // their pointers would be lost.
    for (std::size_t i = static_cast<std::size_t>(count); i < ideal.data.size(); ++i)
      ideal.data[i].egen_auto_deallocate();
    ideal.data.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc &) {
    return alloc_error(103115);
  }
  for (int i = 0; i < count; ++i)
    ideal.data[static_cast<std::size_t>(i)].ideal_id = i + 1;
  return 0;
}

const _egen_auto_ideal_struct *egen_auto_get_ideal_data_cpp(int line_id)
{
  return record(line_id);
}

// r0 and r1 are curve parameters for geometry type 1 and arc-length values for type 2. Other types
// are accepted and leave the record unchanged.
int egen_auto_redistribute_ideal_cpp(int geom_type, int line_id, UG_Param_Struct *param, double r0, double r1)
{
  if (geom_type == 1)
    return egen_auto_cad_redistribute_ideal_cpp(line_id, param, r0, r1);
  if (geom_type == 2)
    return egen_auto_discrete_redistribute_ideal_cpp(line_id, param, r0, r1);
  return 0;
}

// Finds the parameter in the segment where the distances to its two ends add up to the most, and
// writes t, x, y, z and the ideal spacing there to result[0..4]. On an evaluator error *status is
// positive and result holds the segment's start, so check the status before using the point.
void goldenRatioMethodMax(int, int line_id, int *status, const Segment_Struct &seg, double tolerance,
                          double scale, double curv_factor, double uv_curv_lim, double lower, double upper,
                          double *result)
{
  const double ps[3] = {seg.x0, seg.y0, seg.z0}, pe[3] = {seg.x1, seg.y1, seg.z1};
  auto start = [&] {
    result[0] = seg.t0, result[1] = seg.x0, result[2] = seg.y0, result[3] = seg.z0, result[4] = seg.df0;
  };
  // Ordering the bounds lets the search also handle a segment whose parameter decreases from start
  // to end.
  double a = std::min(seg.t0, seg.t1), b = std::max(seg.t0, seg.t1);
  const double chord = distance(ps, pe);
  double pm[3];
  const double tm = 0.5 * (a + b);
  *status = dgeom_eval_xyz_at_t(1, line_id, tm, &pm[0], &pm[1], &pm[2]);
  if (*status > 0)
    return start();
  // When the midpoint adds nothing to the chord beyond rounding, the segment counts as straight
  // and the search is skipped, since the sum would be almost the same at every point between the
  // ends. A closed segment has chord 0, fails this strict test and is searched normally.
  if (DBL_EPSILON * chord > std::fabs(distance(ps, pm) + distance(pm, pe) - chord)) {
    // The spacing 0 is the smallest of the three that egen_auto_cad_redistribute_ideal_cpp
    // compares, so its chord test holds there and such a segment is halved while its chord is at
    // least twice the smallest spacing.
    result[0] = tm, result[1] = pm[0], result[2] = pm[1], result[3] = pm[2], result[4] = 0.0;
    return;
  }
  const double tol = tolerance > 0.0 ? tolerance : 1e-5 * (b - a);
  double t;
  for (;;) {
    // The probes lie 0.236 of the interval apart. With tolerance 1e-5 and parameters of size up to
    // 1, the loop therefore ends once the interval is shorter than about 4.2e-5; for larger
    // parameters the tolerance grows with their size.
    const double d = (b - a) * gr_inv, c1 = b - d, c2 = a + d;
    if (std::max(1.0, std::fabs(c1 + c2) / 2.0) * tol > std::fabs(c2 - c1)) {
      t = 0.5 * (a + b);
      break;
    }
    double p1[3], p2[3];
    *status = dgeom_eval_xyz_at_t(1, line_id, c1, &p1[0], &p1[1], &p1[2]);
    if (*status > 0)
      return start();
    *status = dgeom_eval_xyz_at_t(1, line_id, c2, &p2[0], &p2[1], &p2[2]);
    if (*status > 0)
      return start();
    // The part holding the larger sum is kept. This finds the maximum when the sum has a single
    // peak in the segment; with several peaks it settles on one of them.
    if (distance(ps, p1) + distance(pe, p1) > distance(ps, p2) + distance(pe, p2))
      b = c2;
    else
      a = c1;
  }
  double p[3], kmax = 0.0;
  *status = eval_point(line_id, t, uv_curv_lim, p, &kmax);
  if (*status > 0)
    return start();
  result[0] = t, result[1] = p[0], result[2] = p[1], result[3] = p[2];
  result[4] = kmax == 1e300 ? upper : egen_auto_curvature2df(kmax, curv_factor, scale, lower, upper);
}

// Recomputes ideal_df from the faces' curvature at the stored ideal_t, so those must be filled
// first. Note the argument order: max_len comes before min_len here, the reverse of
// egen_auto_curvature2df.
int egen_auto_set_curvature_df_cpp(int line_id, double curv_factor, double uv_curv_lim, double max_len,
                                   double min_len)
{
  if (surfgen_get_line_type_cpp(line_id) == 2)
    return 3115;
  _egen_auto_ideal_struct *r = record(line_id);
  if (!r || !r->ideal_df)
    return 3115;
  const double sf = surfgen_get_line_sf_cpp(line_id);
  const int n = r->ideal_n;
  // A zero factor switches curvature off: all samples get the largest spacing and the faces are
  // not evaluated.
  if (curv_factor == 0.0) {
    for (int i = 1; i <= n; ++i)
      r->ideal_df[i] = sf * max_len;
    return 0;
  }
  INT_ err = 0;
  ug_unique_ptr<double> k(ug_alloc_array<double>(&err, static_cast<std::size_t>(n) + 1));
  if (err)
    return alloc_error(103116);
  for (int i = 1; i <= n; ++i) {
    if (int status = surfgen_cad_eval_face_curv_at_t_cpp(line_id, &k.get()[i], r->ideal_t[i], uv_curv_lim))
      return status;
    r->ideal_df[i] = egen_auto_curvature2df(k.get()[i], curv_factor, sf, min_len, max_len);
  }
  return 0;
}

// Builds the record of a CAD line in stages that depend on one another: choose parameters by
// splitting, store them, evaluate the points, measure ideal_s, set ideal_df from curvature, then
// lower it at turns. The record's old samples are replaced once splitting has succeeded; a later
// failure can leave the new ones partly filled.
int egen_auto_cad_redistribute_ideal_cpp(int line_id, UG_Param_Struct *param, double t0, double t1)
{
  const SurfGen_Line *line = surfgen_find_line_cpp(line_id);
  if (!line)
    return 3117;
  if (line->eType == 2)
    return 3116;
  _egen_auto_ideal_struct *r = record(line_id);
  if (!r)
    return 3117;
  const Spacing sp(param, line_id);
  double length = 0.0;
  if (int status = dgeom_cad_eval_edge_arclen(line_id, t0, t1, &length))
    return status;
  // The ideal points come at least as close as the largest spacing (on a
  // straight edge): refuse a spacing that alone would need too many.
  if (int status = egen_check_point_count(length, sp.sf * sp.max_len))
    return status;
  // Starting intervals are slightly fewer than the number of largest spacings along the line:
  // length 2 with max_len 0.5 gives k 4, m 3 and, over a parameter range of 3, delta 1 and q 3.
  // Lines with k below 3 start as one interval. So does a decreasing range, because min then picks
  // the whole negative range.
  const int k = sp.max_len > 0.0 ? static_cast<int>(length / sp.max_len) : 0;
  const int m = k >= 3 ? k - 1 : 1;
  const double delta = std::min((t1 - t0) / m, t1 - t0);
  const int q = delta != 0.0 ? std::max(1, static_cast<int>((t1 - t0) / delta)) : 1;
  // tiny ends the splitting when parameter steps become negligible against the range, even if the
  // chord still looks long.
  const double smin = sp.sf * sp.min_len, tiny = 1e-12 * std::fabs(t1 - t0);

  std::vector<double> recorded;
  std::vector<Segment_Struct> stack;
  try {
    auto end_of = [&](double t, double *out) -> int {
      double p[3], kmax = 0.0;
      if (int status = eval_point(line_id, t, sp.uv_curv_lim, p, &kmax))
        return status;
      out[0] = t, out[1] = p[0], out[2] = p[1], out[3] = p[2];
      out[4] = egen_auto_curvature2df(kmax, sp.curv_factor, sp.sf, sp.min_len, sp.max_len);
      return 0;
    };
    // Passes on positive status values only, matching the test goldenRatioMethodMax itself uses
    // for failure.
    auto farthest = [&](const Segment_Struct &s, double *mid) {
      int status = 0;
      goldenRatioMethodMax(1, line_id, &status, s, 1e-5, sp.sf, sp.curv_factor, sp.uv_curv_lim, sp.min_len,
                           sp.max_len, mid);
      return status > 0 ? status : 0;
    };
    auto make = [](const double *a, const double *b) {
      return Segment_Struct{a[0], a[1], a[2], a[3], a[4], b[0], b[1], b[2], b[3], b[4]};
    };
    for (int j = 0; j < q; ++j) {
      // The last interval takes t1 itself, so no rounding from the division shifts the line's end.
      const double ta = t0 + j * (t1 - t0) / q, tb = j + 1 < q ? t0 + (j + 1) * (t1 - t0) / q : t1;
      double a[5], b[5], mid[5];
      if (int status = end_of(ta, a))
        return status;
      if (int status = end_of(tb, b))
        return status;
      const Segment_Struct whole = make(a, b);
      if (int status = farthest(whole, mid))
        return status;
      // Ends that nearly coincide, as on a closed line, would look like a finished short segment
      // below. Cutting at the farthest point first gives two halves with real chords.
      if (distance(a + 1, b + 1) < 1e-5) {
        stack.push_back(make(mid, b));
        stack.push_back(make(a, mid));
      } else {
        stack.push_back(whole);
      }
      recorded.push_back(stack.back().t0);
      // Depth-first splitting with the first half always on top of the stack: segments finish in
      // order along the line, so recording each one's end gives ordered parameters without
      // sorting.
      while (!stack.empty()) {
        const Segment_Struct s = stack.back();
        stack.pop_back();
        if (int status = farthest(s, mid))
          return status;
        const double pa[3] = {s.x0, s.y0, s.z0}, pb[3] = {s.x1, s.y1, s.z1};
        const double c = distance(pa, pb), am = distance(pa, mid + 1), mb = distance(mid + 1, pb);
        // The tests run from hard stop to refinement. With smin 0.005 and all three spacings 0.02,
        // a chord of 0.05 exceeds 0.04 and is split. A chord of 0.03 is split only if both parts
        // are at least smin long and their sum reaches length_ratio times the chord, that is, if
        // the line bends enough there.
        bool split;
        // Below twice the smallest spacing the segment is final regardless of curvature, which is
        // what bounds the recursion near very tight features.
        if (c < 2.0 * smin || std::fabs(s.t1 - s.t0) <= tiny)
          split = false;
        else if (c > 2.0 * std::min({s.df0, mid[4], s.df1}))
          split = true;
        else
          split = !(am < smin || mb < smin || c * sp.length_ratio > am + mb);
        if (split) {
          const double sa[5] = {s.t0, s.x0, s.y0, s.z0, s.df0}, sb[5] = {s.t1, s.x1, s.y1, s.z1, s.df1};
          stack.push_back(make(mid, sb));
          stack.push_back(make(sa, mid));
        } else {
          recorded.push_back(s.t1);
        }
      }
      // The next interval records this same point as its start, so it is removed here to avoid a
      // duplicate sample of zero length.
      if (j + 1 < q)
        recorded.pop_back();
    }
  } catch (const std::bad_alloc &) {
    return alloc_error(103115);
  }
  const int n = static_cast<int>(recorded.size());
  r->ideal_id = line_id;
  if (int status = r->egen_auto_allocate(n))
    return status;
  for (int i = 1; i <= n; ++i)
    r->ideal_t[i] = recorded[static_cast<std::size_t>(i - 1)];
  // The ends are set to the caller's values after the copy, so the record spans exactly t0 to t1.
  r->ideal_t[1] = t0;
  r->ideal_t[n] = t1;
  for (int i = 1; i <= n; ++i) {
    double *p = r->ideal_x + 3 * i;
    if (int status = dgeom_eval_xyz_at_t(1, line_id, r->ideal_t[i], &p[0], &p[1], &p[2]))
      return status;
  }
  // ideal_s has to be complete before egen_auto_limit_turn_df_cpp, which measures growth distances
  // with it.
  egen_sd(1, n, 3, r->ideal_s, r->ideal_x);
  if (int status =
          egen_auto_set_curvature_df_cpp(line_id, sp.curv_factor, sp.uv_curv_lim, sp.max_len, sp.min_len))
    return status;
  return egen_auto_limit_turn_df_cpp(line_id, egen_auto_turn_floor * smin,
                                     ug_get_double_param_or("cdfr", 1.1, param));
}

// Lowers ideal_df where the sampled line itself turns sharply, which face curvature need not show.
// At an interior sample the turn angle over the mean of the two adjacent chords acts as a
// curvature, and the spacing is chosen so that one step turns by at most egen_auto_max_turn.
// Chords of 0.1 and an angle of 0.5 give curvature 5 and a size of egen_auto_max_turn / 5.
int egen_auto_limit_turn_df_cpp(int line_id, double floor, double ratio)
{
  _egen_auto_ideal_struct *r = record(line_id);
  if (!r || !r->ideal_df || r->ideal_n < 3)
    return 0;
  const int n = r->ideal_n;
  const double *x = r->ideal_x, *s = r->ideal_s;
  std::vector<double> turn_df;
  try {
    // 1e300 stands for no limit: growth from it stays huge, so samples away from turns lose
    // nothing until a real limit spreads to them.
    turn_df.assign(static_cast<std::size_t>(n) + 1, 1e300);
  } catch (const std::bad_alloc &) {
    return alloc_error(103116);
  }
  bool any = false;
  for (int i = 2; i < n; ++i) {
    const double *p0 = x + 3 * (i - 1), *p1 = x + 3 * i, *p2 = x + 3 * (i + 1);
    const double la = distance(p0, p1), lb = distance(p1, p2), angle = turn(p0, p1, p2);
    // Curvature of the turn at the sample over the half chords beside it.
    const double size = angle > 0.0 ? egen_auto_max_turn * 0.5 * (la + lb) / angle : 1e300;
    // Turns already resolved by the existing spacing are ignored. The floor may raise the stored
    // limit above size, or even above ideal_df, and the final minimum then leaves ideal_df as it
    // was.
    if (size < r->ideal_df[i]) {
      turn_df[static_cast<std::size_t>(i)] = std::max(size, floor);
      any = true;
    }
  }
  if (!any)
    return 0;
  // Back to the line's own spacing by growth, both ways from each turn.
  for (int i = 2; i <= n; ++i)
    turn_df[static_cast<std::size_t>(i)] =
        std::min(turn_df[static_cast<std::size_t>(i)],
                 egen_auto_df(turn_df[static_cast<std::size_t>(i - 1)], s[i] - s[i - 1], ratio));
  // This pass works on the results of the forward one, so afterwards every sample respects the
  // growth from turns on both sides. With ratio 1.1, a limit of 0.01 has grown to 0.06 at a
  // distance of 0.5.
  for (int i = n - 1; i >= 1; --i)
    turn_df[static_cast<std::size_t>(i)] =
        std::min(turn_df[static_cast<std::size_t>(i)],
                 egen_auto_df(turn_df[static_cast<std::size_t>(i + 1)], s[i + 1] - s[i], ratio));
  for (int i = 1; i <= n; ++i)
    r->ideal_df[i] = std::min(r->ideal_df[i], turn_df[static_cast<std::size_t>(i)]);
  return 0;
}

// A discrete line needs no adaptive splitting: its own definition points become the samples and
// arc length serves as the parameter. The spacing comes from curvature stored per node, and no
// turn limit is applied in this path.
int egen_auto_discrete_redistribute_ideal_cpp(int line_id, UG_Param_Struct *param, double s0, double s1)
{
  SurfGen_Line *line = surfgen_find_line_cpp(line_id);
  if (!line)
    return 3117;
  if (line->eType == 2)
    return 3116;
  _egen_auto_ideal_struct *r = record(line_id);
  if (!r)
    return 3117;
  // The definition arrays are built on first use; n_def must be read after this step.
  if (!line->s_def)
    if (int status = line->surfgen_set_data(2))
      return status;
  const Spacing sp(param, line_id);
  const int n = line->n_def;
  r->ideal_id = line_id;
  if (int status = r->egen_auto_allocate(n))
    return status;
  for (int i = 1; i <= n; ++i) {
    r->ideal_t[i] = r->ideal_s[i] = line->s_def[i];
    std::copy(line->x_def + 3 * i, line->x_def + 3 * i + 3, r->ideal_x + 3 * i);
  }
  // Only the parameter ends take the caller's values. ideal_s keeps the line's own arc lengths,
  // which the later spacing and length calculations use.
  r->ideal_t[1] = s0;
  r->ideal_t[n] = s1;
  double *c0 = nullptr;
  if (int status = dcurv_get_discrete_data_curv(&c0, nullptr, nullptr, nullptr))
    return status;
  // Curvature is indexed by node number and not by position on the line, hence the lookup through
  // line->nodes.
  for (int i = 1; i <= n; ++i)
    r->ideal_df[i] =
        egen_auto_curvature2df(c0[line->nodes[i]], sp.curv_factor, sp.sf, sp.min_len, sp.max_len);
  return 0;
}

// Reports the spacings at both ends and the length of a line, adjusted so that they suit its
// minimum number of segments and the allowed growth. Type 2 lines and lines without samples report
// zeros with status 0, so a zero length means no usable data.
int egen_auto_get_ideal_df_cpp(int line_id, UG_Param_Struct *param, double *ds, double *de, double *length)
{
  const int type = surfgen_get_line_type_cpp(line_id);
  const _egen_auto_ideal_struct *r = record(line_id);
  if (type == 2 || !r || !r->ideal_s || r->ideal_n < 1) {
    *ds = *de = *length = 0.0;
    return 0;
  }
  const int n = r->ideal_n;
  *length = r->ideal_s[n];
  const int m =
      type == 1 ? ug_get_int_param_or("min_nseg_loop", 3, param) : ug_get_int_param_or("min_nseg", 1, param);
  if (m <= 0)
    return 0;
  // Capping the floor at length / m keeps it from preventing the minimum segment count. With the
  // default scales, sf 1, length 0.003 and m 3, the floor is 0.001 and not 0.0025.
  const double floor =
      std::min(surfgen_get_line_sf_cpp(line_id) * ug_get_double_param_or("abs_min_scale", 0.0025, param) *
                   ug_get_double_param_or("ref_len_", 1.0, param),
               *length / m);
  const double ratio = ug_get_double_param_or("cdfr", 1.1, param);
  // egen_auto_df_allow expects the smaller spacing first, so the ends are swapped for the call and
  // swapped back when the results are stored.
  const bool start_small = r->ideal_df[n] > r->ideal_df[1];
  const double a = start_small ? r->ideal_df[1] : r->ideal_df[n],
               b = start_small ? r->ideal_df[n] : r->ideal_df[1];
  double small, large;
  if (int status = egen_auto_df_allow(&small, &large, a, b, ratio, *length, floor, m))
    return status;
  *ds = start_small ? small : large;
  *de = start_small ? large : small;
  return 0;
}

// Imposes spacings ds and de at the ends and lets them grow inward. Values are only ever lowered,
// so repeated calls combine to the strictest limit. With ds 0.01 and ratio 1.1, a sample at arc
// length 0.2 may have at most 0.03.
int egen_auto_set_ideal_df_cpp(int line_id, double ds, double de, double ratio)
{
  _egen_auto_ideal_struct *r = record(line_id);
  if (surfgen_get_line_type_cpp(line_id) == 2 || !r || !r->ideal_df || r->ideal_n < 1)
    return 0;
  const int n = r->ideal_n;
  double *df = r->ideal_df;
  const double *s = r->ideal_s;
  df[1] = std::min(df[1], ds);
  df[n] = std::min(df[n], de);
  if (n >= 2) {
    // s[i] is used directly as the distance from the start, which supposes that ideal_s begins at
    // 0. The loop reaches n and the next one reaches 1, so a small spacing at one end can also
    // limit the opposite end of a short line.
    for (int i = 2; i <= n; ++i)
      df[i] = std::min(df[i], egen_auto_df(ds, s[i], ratio));
    for (int i = n - 1; i >= 1; --i)
      df[i] = std::min(df[i], egen_auto_df(de, s[n] - s[i], ratio));
  }
  return 0;
}

// Both unit vectors point in the direction of increasing sample number, so the one at the start
// points into the line and the one at the end out of it. They stay zero without at least two
// samples or when the end segment has no length.
int egen_auto_get_ideal_direction_cpp(int line_id, double *start, double *end)
{
  for (int c = 0; c < 3; ++c)
    start[c] = end[c] = 0.0;
  const _egen_auto_ideal_struct *r = record(line_id);
  if (!r || !r->ideal_x || r->ideal_n < 2)
    return 0;
  const int n = r->ideal_n;
  auto unit = [](const double *a, const double *b, double *out) {
    const double len = distance(a, b);
    for (int c = 0; c < 3; ++c)
      out[c] = len > 0.0 ? (b[c] - a[c]) / len : 0.0;
  };
  unit(r->ideal_x + 3, r->ideal_x + 6, start);
  unit(r->ideal_x + 3 * (n - 1), r->ideal_x + 3 * n, end);
  return 0;
}

// Provides the starting values that egen_auto_count_short_line_cpp compares against: the line's
// length and its direction at the end where the walk leaves it. For a backward walk that is the
// start direction, which is not reversed.
int egen_auto_set_previous_cpp(int line_id, UG_Param_Struct *param, double *previous_direction,
                               double *previous_length, int forward)
{
  double ds, de, start[3], end[3];
  if (int status = egen_auto_get_ideal_df_cpp(line_id, param, &ds, &de, previous_length))
    return status;
  if (int status = egen_auto_get_ideal_direction_cpp(line_id, start, end))
    return status;
  std::copy(forward ? end : start, (forward ? end : start) + 3, previous_direction);
  return 0;
}

// Compares a line with its predecessor in a walk and then takes its place in previous_direction
// and previous_length. The calls must therefore follow the walk's order, with the first
// predecessor set by egen_auto_set_previous_cpp.
int egen_auto_count_short_line_cpp(int line_id, UG_Param_Struct *param, double *previous_direction,
                                   double *previous_length, int forward, int *count)
{
  double ds, de, length, start[3], end[3];
  if (int status = egen_auto_get_ideal_df_cpp(line_id, param, &ds, &de, &length))
    return status;
  if (int status = egen_auto_get_ideal_direction_cpp(line_id, start, end))
    return status;
  const double *pd = previous_direction;
  if (forward) {
    // The predecessor counts as short when the spacing wanted here exceeds its whole length and
    // this line is more than five times longer: lengths 0.01 and 0.1 with ds 0.02 qualify. A dot
    // product of -0.8 or less, a change of direction of about 143 degrees or more, rules it out.
    if (ds > *previous_length && length > 5.0 * *previous_length &&
        pd[0] * start[0] + pd[1] * start[1] + pd[2] * start[2] > -0.8)
      ++*count;
    std::copy(end, end + 3, previous_direction);
  } else {
    if (de > *previous_length && length > 5.0 * *previous_length &&
        pd[0] * end[0] + pd[1] * end[1] + pd[2] * end[2] < 0.8)
      ++*count;
    std::copy(start, start + 3, previous_direction);
  }
  *previous_length = length;
  return 0;
}

// ---------------------------------------------------------------------------
// Final distributions
// ---------------------------------------------------------------------------

namespace
{

// Replaces *slot by a new array of n doubles. 0 or number.
int renew(double **slot, std::size_t n, int number)
{
  // The old contents are lost even if the new allocation fails, so anything still needed from the
  // slot must be copied beforehand.
  ug_free(*slot);
  *slot = nullptr;
  INT_ err = 0;
  *slot = ug_alloc_array<double>(&err, n);
  return err ? alloc_error(number) : 0;
}

// Points of a CAD line at u[1..n].
int cad_points(int line_id, int n, const double *u, double *x)
{
  for (int i = 1; i <= n; ++i)
    if (int status = dgeom_eval_xyz_at_t(1, line_id, u[i], &x[3 * i], &x[3 * i + 1], &x[3 * i + 2]))
      return status;
  return 0;
}

// Pins the ends of x_gen to the line's end points.
int pin_ends(SurfGen_Line *line, int geom_type, int n, double *x)
{
  // The current ends are the starting values, so a coordinate that surfgen_get_end_point_x leaves
  // untouched keeps its generated value.
  double a[3] = {x[3], x[4], x[5]}, b[3] = {x[3 * n], x[3 * n + 1], x[3 * n + 2]};
  if (int status = line->surfgen_get_end_point_x(geom_type, a, b))
    return status;
  std::copy(a, a + 3, x + 3);
  std::copy(b, b + 3, x + 3 * n);
  return 0;
}

// Arc length along a CAD line from u0 to u1: 1000 points evenly in the
// parameter, and where the line turns within one of those steps (the ideal
// samples inside it run longer than its chord) 64 more in that step, so
// that a tight turn far below the step keeps its points in order.
int arc_table(int line_id, double u0, double u1, const _egen_auto_ideal_struct *r, std::vector<double> *tu,
              std::vector<double> *ts, std::vector<double> *tx)
{
  constexpr int ns = 1000, fine = 64;
  try {
    std::vector<double> &u = *tu, &x = *tx;
    u.assign(ns + 1, 0.0);
    for (int i = 1; i < ns; ++i)
      u[static_cast<std::size_t>(i)] = u0 + (i - 1) * (u1 - u0) / (ns - 1);
    u[ns] = u1;
    x.assign(3 * (ns + 1), 0.0);
    if (int e = cad_points(line_id, ns, u.data(), x.data()))
      return e;
    // Steps that hold a turn, from the ideal samples.
    std::vector<int> turned;
    const bool rising = u1 >= u0;
    // Samples and steps both advance along the line, so j never moves back and the search is one
    // pass over each. This relies on the record running in the same direction as u0 to u1.
    int j = 1;
    for (int i = 1; i < ns && r && r->ideal_n >= 2; ++i) {
      const double a = u[static_cast<std::size_t>(i)], b = u[static_cast<std::size_t>(i) + 1];
      auto inside = [&](double t) { return rising ? (t > a && t < b) : (t < a && t > b); };
      // Samples at or before the step's start belong to earlier steps or coincide with its first
      // point, and contribute nothing to the path inside it.
      while (j <= r->ideal_n && (rising ? r->ideal_t[j] <= a : r->ideal_t[j] >= a))
        ++j;
      double path = 0.0;
      const double *prev = &x[3 * static_cast<std::size_t>(i)];
      bool any = false;
      for (int k = j; k <= r->ideal_n && inside(r->ideal_t[k]); ++k) {
        path += distance(prev, r->ideal_x + 3 * k);
        prev = r->ideal_x + 3 * k;
        any = true;
      }
      if (!any)
        continue;
      path += distance(prev, &x[3 * (static_cast<std::size_t>(i) + 1)]);
      // Longer by more than 0.1 percent counts as a turn: for a chord of 0.01, a path of 0.0102
      // through the samples exceeds 0.01001 and the step is refined.
      if (path >
          1.001 * distance(&x[3 * static_cast<std::size_t>(i)], &x[3 * (static_cast<std::size_t>(i) + 1)]))
        turned.push_back(i);
    }
    if (!turned.empty()) {
      std::vector<double> nu(1, 0.0), nx(3, 0.0);
      std::size_t next = 0;
      for (int i = 1; i <= ns; ++i) {
        const std::size_t iz = static_cast<std::size_t>(i);
        nu.push_back(u[iz]);
        nx.insert(nx.end(), x.begin() + 3 * static_cast<long>(iz), x.begin() + 3 * static_cast<long>(iz) + 3);
        if (next < turned.size() && turned[next] == i) {
          ++next;
          // The 63 added points divide the step into 64 equal parts. The step's own end is added
          // by the next pass of the outer loop, so no point appears twice.
          for (int k = 1; k < fine; ++k) {
            const double t = u[iz] + k * (u[iz + 1] - u[iz]) / fine;
            double p[3];
            if (int e = dgeom_eval_xyz_at_t(1, line_id, t, &p[0], &p[1], &p[2]))
              return e;
            nu.push_back(t);
            nx.insert(nx.end(), p, p + 3);
          }
        }
      }
      u.swap(nu);
      x.swap(nx);
    }
    // The table grows by 63 points for each refined step. Callers must take its size from the
    // vectors and not assume 1000.
    const int m = static_cast<int>(u.size()) - 1;
    ts->assign(static_cast<std::size_t>(m) + 1, 0.0);
    egen_sd(1, m, 3, ts->data(), x.data());
  } catch (const std::bad_alloc &) {
    return alloc_error(103127);
  }
  return 0;
}

// Splits every segment of the generated points whose chord is under half
// its arc (it folds over a turn that the spacing did not resolve) at its
// middle in arc length, until none is left; the arc table is that of
// arc_table. 0, 103124 to 103126 or an evaluator error.
int split_folded_segments(int line_id, const std::vector<double> &ts, const std::vector<double> &tu,
                          int *n_gen, double **s_gen, double **u_gen, double **x_gen)
{
  const int ng = *n_gen, ns = static_cast<int>(ts.size()) - 1;
  // These point into the caller's arrays, which renew frees further down; all results must be in
  // out before that.
  const double *s = *s_gen, *u = *u_gen, *x = *x_gen;
  // A half circle has a chord of about 0.64 of its arc and passes. The test catches segments that
  // nearly return to where they began.
  auto folded = [](double chord, double arc) { return chord < 0.5 * arc; };
  bool any = false;
  for (int i = 1; i < ng && !any; ++i)
    any = folded(distance(x + 3 * i, x + 3 * i + 3), s[i + 1] - s[i]);
  if (!any)
    return 0;
  struct Point_ {
    double s, u, x[3];
  };
  std::vector<Point_> out;
  try {
    out.push_back({s[1], u[1], {x[3], x[4], x[5]}});
    std::vector<Point_> pending;
    for (int i = 1; i < ng; ++i) {
      const Point_ end{s[i + 1], u[i + 1], {x[3 * i + 3], x[3 * i + 4], x[3 * i + 5]}};
      // Depth-first halving of the segment from out.back() to end.
      pending.assign(1, end);
      while (!pending.empty()) {
        // b is copied because pushing mid may move the storage of pending. a may stay a reference,
        // since out does not change until a has been used for the last time.
        const Point_ b = pending.back();
        const Point_ &a = out.back();
        // With 40 ends waiting, the segment is accepted even if it is still folded, which limits
        // how deep the halving toward its start can go.
        if (folded(distance(a.x, b.x), b.s - a.s) && pending.size() < 40) {
          Point_ mid{0.5 * (a.s + b.s), 0.0, {0.0, 0.0, 0.0}};
          // egen_intp is used here with 1-based arrays, so a single value needs two entries. It
          // reads the parameter at the middle arc length from the table, which is not generally
          // the middle of the two parameters.
          const double query[2] = {0.0, mid.s};
          double at[2] = {0.0, 0.0};
          if (int e = egen_intp(1, ns, 1, 1, 0, 1, ts.data(), tu.data(), query, at))
            return e;
          mid.u = at[1];
          if (int e = dgeom_eval_xyz_at_t(1, line_id, mid.u, &mid.x[0], &mid.x[1], &mid.x[2]))
            return e;
          pending.push_back(mid);
        } else {
          out.push_back(b);
          pending.pop_back();
        }
      }
    }
  } catch (const std::bad_alloc &) {
    return alloc_error(103124);
  }
  // From here the caller's arrays are replaced one by one, and *n_gen changes last. If an
  // allocation fails in between, the count no longer describes the arrays.
  const int m = static_cast<int>(out.size());
  if (int e = renew(s_gen, static_cast<std::size_t>(m) + 1, 103124))
    return e;
  if (int e = renew(u_gen, static_cast<std::size_t>(m) + 1, 103125))
    return e;
  if (int e = renew(x_gen, 3 * (static_cast<std::size_t>(m) + 1), 103126))
    return e;
  double *ns_ = *s_gen, *nu = *u_gen, *nx = *x_gen;
  ns_[0] = nu[0] = nx[0] = nx[1] = nx[2] = 0.0;
  for (int i = 1; i <= m; ++i) {
    const Point_ &p = out[static_cast<std::size_t>(i - 1)];
    ns_[i] = p.s, nu[i] = p.u;
    std::copy(p.x, p.x + 3, nx + 3 * i);
  }
  *n_gen = m;
  return 0;
}

// A point that the spacing put inside a turn far tighter than itself, next
// to an end of the line: a closed section interpolated through a sharp
// trailing edge overshoots it in a spike just before the seam, and one
// point on that spike turns the line back on itself. A face meshed against
// the line gets an ear with a sliver corner there, and the face across the
// seam a side far shorter than the seam's first one. Such a point is
// dropped, so that one segment spans the spike as a coarser spacing would,
// with up to three of its neighbours: of the segments that do not fold over
// the spike (chord at least half the arc), the one nearest in length to the
// line's spacing at that end (the first segment at the other end of a
// closed line, else the segment beyond the spike). A spike resolved by
// several points, or one inside the line, is left as it is; the line's ends
// stay. 0 or 103124.
int jump_end_spikes(int *n_gen, double **s_gen, double **u_gen, double **x_gen)
{
  constexpr double spike = 2.0943951023931957; // a turn of 120 degrees
  constexpr int most = 3;
  const int ng = *n_gen;
  if (ng < 8)
    return 0;
  double *s = *s_gen, *u = *u_gen, *x = *x_gen;
  auto length = [&](int a, int b) { return distance(x + 3 * a, x + 3 * b); };
  const bool closed = length(1, ng) <= 1e-6 * std::fabs(s[ng] - s[1]);
  std::vector<char> keep;
  try {
    keep.assign(static_cast<std::size_t>(ng) + 1, 1);
  } catch (const std::bad_alloc &) {
    return alloc_error(103124);
  }
  bool any = false;
  // The start is treated first, and the pass for the end respects what it removed through keep.
  // Coordinates are not moved until both passes are over, so indices still mean the original
  // points.
  for (const bool at_start : {true, false}) {
    // The spike's point, the end beside it and the way inward.
    const int end = at_start ? 1 : ng, step = at_start ? 1 : -1, i = end + step;
    if (!keep[static_cast<std::size_t>(i)] || turn(x + 3 * (i - 1), x + 3 * i, x + 3 * (i + 1)) <= spike)
      continue;
    // Removing points at the start lengthens the first segment; the end of a closed line has to be
    // matched to that new length.
    int first = 2; // the first point kept after the start
    while (first < ng && !keep[static_cast<std::size_t>(first)])
      ++first;
    const double target =
        closed ? (at_start ? length(ng - 1, ng) : length(1, first)) : length(i + step, i + 2 * step);
    int best = -1, last = -1;
    double best_miss = 0.0;
    // k is the number of neighbours dropped along with the spike's point. The search stops before
    // the line's other end or a point already dropped, so both ends survive.
    for (int k = 0; k <= most; ++k) {
      const int lo = i + (k + 1) * step; // the point kept next to the end
      if (lo == 1 || lo == ng || !keep[static_cast<std::size_t>(lo)])
        break;
      last = k;
      const double chord = length(end, lo), arc = std::fabs(s[lo] - s[end]);
      if (chord < 0.5 * arc || !(target > 0.0))
        continue;
      // The logarithm compares ratios: a segment twice the target and one half of it are equally
      // bad, both with a miss of 0.69. On a tie the smaller k wins, so fewer points are removed.
      const double miss = std::fabs(std::log(chord / target));
      if (best < 0 || miss < best_miss)
        best = k, best_miss = miss;
    }
    if (last < 0)
      continue;
    // If no candidate was acceptable, the widest span reached is used, which takes away as many of
    // the points around the spike as allowed.
    if (best < 0)
      best = last;
    // At the start, best 1 drops points 2 and 3 and leaves one segment from point 1 to point 4.
    for (int k = 0; k <= best; ++k)
      keep[static_cast<std::size_t>(i + k * step)] = 0;
    any = true;
  }
  if (!any)
    return 0;
  // Compacts the arrays in place. m never exceeds i, so no point is overwritten before it has been
  // read; the allocations keep their old size.
  int m = 0;
  for (int i = 1; i <= ng; ++i)
    if (keep[static_cast<std::size_t>(i)]) {
      ++m;
      s[m] = s[i], u[m] = u[i];
      std::copy(x + 3 * i, x + 3 * i + 3, x + 3 * m);
    }
  *n_gen = m;
  return 0;
}

} // namespace

// Turns the ideal samples into the final points: regenerate the chain with the ideal spacings,
// take its arc positions, map them to the geometry and pin the ends. On success the record's
// samples are freed, so the ideal data must be rebuilt before another call for the same line.
int egen_auto_redistribute_evolve_cpp(int geom_type, int line_id, UG_Param_Struct *param, int *n_gen,
                                      double **s_gen, double **x_gen, double **u_gen)
{
  SurfGen_Line *line = surfgen_find_line_cpp(line_id);
  _egen_auto_ideal_struct *r = record(line_id);
  if (!line || !r || !r->ideal_s)
    return ug_error(3102, "unable to find line");
  const int n = r->ideal_n;
  INT_ err = 0;
  // Edge i joins samples i and i + 1 and is stored at entries 2*i and 2*i + 1. The first two
  // entries are unused, and the last edge ends exactly at 2*n - 1.
  ug_unique_ptr<INT_> edges(ug_alloc_array<INT_>(&err, 2 * static_cast<std::size_t>(std::max(n, 1))));
  if (err)
    return alloc_error(103123);
  for (int i = 1; i < n; ++i) {
    edges.get()[2 * i] = i;
    edges.get()[2 * i + 1] = i + 1;
  }
  INT_ new_nbe = 0, new_nn = 0, *new_tag = nullptr, *new_id = nullptr, *new_edges = nullptr;
  double *nv1 = nullptr, *nv2 = nullptr, *new_vec = nullptr, *new_x = nullptr;
  const int status = egen_new_bnd_edge_grid(
      ug_get_int_param_or("mmsg", -1, param), n - 1, n, 3, 1, &new_nbe,
      ug_get_double_param_or("angdbe", 35.0, param), ug_get_double_param_or("cdfn", 0.7, param), &new_nn,
      nullptr, nullptr, edges.get(), &new_tag, &new_id, &new_edges, nullptr, r->ideal_df, nullptr, nullptr,
      r->ideal_s, r->ideal_x, &nv1, &nv2, &new_vec, &new_x);
  // The returned arrays are taken over before the status is examined, so they are also freed on
  // the error path.
  ug_unique_ptr<INT_> o1(new_tag), o2(new_id), o3(new_edges);
  ug_unique_ptr<double> o4(nv1), o5(nv2), o6(new_vec), o7(new_x);
  if (status)
    return status;
  // Interior positions of the regenerated chain, in order along it.
  const double s_first = r->ideal_s[1], s_last = r->ideal_s[n];
  // Values at or beyond the ends are left out, as both ends are added below exactly once and with
  // their exact positions.
  std::vector<double> inner;
  try {
    for (INT_ i = 1; i <= new_nn; ++i)
      if (new_vec[i] > s_first && new_vec[i] < s_last)
        inner.push_back(new_vec[i]);
  } catch (const std::bad_alloc &) {
    return alloc_error(103124);
  }
  std::sort(inner.begin(), inner.end());
  int ng = static_cast<int>(inner.size()) + 2;
  if (int e = renew(s_gen, static_cast<std::size_t>(ng) + 1, 103124))
    return e;
  double *s = *s_gen;
  s[0] = 0.0;
  s[1] = s_first;
  std::copy(inner.begin(), inner.end(), s + 2);
  s[ng] = s_last;
  *n_gen = ng;
  if (int e = renew(u_gen, static_cast<std::size_t>(ng) + 1, 103125))
    return e;
  if (int e = renew(x_gen, 3 * (static_cast<std::size_t>(ng) + 1), 103126))
    return e;
  double *u = *u_gen, *x = *x_gen;
  u[0] = x[0] = x[1] = x[2] = 0.0;
  if (geom_type == 1) {
    double u0, u1;
    if (int e = line->surfgen_get_end_point_u(1, &u0, &u1))
      return e;
    std::vector<double> tu, ts, tx;
    if (int e = arc_table(line_id, u0, u1, r, &tu, &ts, &tx))
      return e;
    const int ns = static_cast<int>(tu.size()) - 1;
    // The chain's length was measured along the ideal samples and differs slightly from that of
    // the finer table. Scaling makes the last position match the table's end: lengths 9.9 and 10
    // give a factor of about 1.0101. A line of zero length keeps factor 1 to avoid dividing by
    // zero.
    const double f = s[ng] != 0.0 ? ts[static_cast<std::size_t>(ns)] / s[ng] : 1.0;
    for (int i = 1; i <= ng; ++i)
      s[i] *= f;
    if (int e = egen_intp(1, ns, 1, ng, 0, 1, ts.data(), tu.data(), s, u))
      return e;
    if (int e = cad_points(line_id, ng, u, x))
      return e;
    // Interpolation may miss the end parameters by rounding, so they are restored exactly.
    u[1] = u0;
    u[ng] = u1;
    if (int e = split_folded_segments(line_id, ts, tu, n_gen, s_gen, u_gen, x_gen))
      return e;
    // The automatic spacing resolves the spike on purpose (the line's turn
    // limit) and the face's background spacing follows it there; only a
    // spacing set by the user drops a lone point on it.
    if (ug_get_int_param_or("auto_mode", 2, param) == 0)
      if (int e = jump_end_spikes(n_gen, s_gen, u_gen, x_gen))
        return e;
    // Both calls above can change the number of points, and splitting also replaces the arrays, so
    // the local copies must be reloaded before pin_ends uses them.
    ng = *n_gen;
    s = *s_gen, u = *u_gen, x = *x_gen;
  } else {
    // For a discrete line the parameter is arc length itself, so u is a copy of s, and the
    // positions are interpolated from the definition points.
    s[1] = line->s_def[1];
    s[ng] = line->s_def[line->n_def];
    std::copy(s, s + ng + 1, u);
    if (int e = egen_intp(1, line->n_def, 1, ng, 1, 3, line->s_def, line->x_def, s, x))
      return e;
  }
  if (int e = pin_ends(line, geom_type, ng, x))
    return e;
  r->egen_auto_deallocate();
  return 0;
}

// Distributes points evenly along a line without using the ideal records or curvature. A source
// table of arc length, position and parameter is set up first, computed for CAD lines and taken
// from the line itself for discrete ones; the even positions are then looked up in it.
int egen_auto_redistribute_farfield_cpp(int geom_type, int line_id, UG_Param_Struct *param, int *n_gen,
                                        double **s_gen, double **x_gen, double r0, double r1, double **u_gen)
{
  SurfGen_Line *line = surfgen_find_line_cpp(line_id);
  if (!line)
    return 3117;
  const double h = ug_get_double_param_or("ff_spacing", 0.0, param);
  ug_unique_ptr<double> su, ss, sx;
  const double *S = nullptr, *P = nullptr, *T = nullptr;
  int m = 0;
  if (geom_type == 1) {
    double length = 0.0;
    if (int status = dgeom_cad_eval_edge_arclen(line_id, r0, r1, &length))
      return status;
    // The table holds about four points per requested spacing and at least 4 in total: length 10
    // with spacing 1 gives 40. A spacing above the length is cut to the length and gives 4.
    m = 4;
    if (h > 0.0 && length > 0.0)
      m = 4 * static_cast<int>(std::lround(length / std::min(h, length)));
    INT_ err = 0;
    su.reset(ug_alloc_array<double>(&err, static_cast<std::size_t>(m) + 1));
    ss.reset(ug_alloc_array<double>(&err, static_cast<std::size_t>(m) + 1));
    sx.reset(ug_alloc_array<double>(&err, 3 * (static_cast<std::size_t>(m) + 1)));
    if (err)
      return alloc_error(103117);
    for (int i = 1; i < m; ++i)
      su.get()[i] = r0 + (i - 1) * (r1 - r0) / (m - 1);
    su.get()[m] = r1;
    if (int status = cad_points(line_id, m, su.get(), sx.get()))
      return status;
    egen_sd(1, m, 3, ss.get(), sx.get());
    S = ss.get(), P = sx.get(), T = su.get();
  } else {
    if (!line->s_def)
      if (int status = line->surfgen_set_data(2))
        return status;
    m = line->n_def;
    S = line->s_def, P = line->x_def, T = line->s_def;
  }
  const double ls = S[m] - S[1];
  // A spacing of 0 means one segment for the whole line. Closed lines are limited to a quarter of
  // their length, giving at least four segments so that the loop does not collapse. The count is
  // rounded down, so segments can be longer than asked: length 10 with spacing 3 gives three of
  // about 3.33.
  double hp = h == 0.0 ? ls : h;
  hp = std::min(hp, ls);
  const double *pa = P + 3, *pb = P + 3 * m;
  const bool closed = std::fabs(pa[0] - pb[0]) <= 1e-12 * ls && std::fabs(pa[1] - pb[1]) <= 1e-12 * ls &&
                      std::fabs(pa[2] - pb[2]) <= 1e-12 * ls;
  if (closed)
    hp = std::min(hp, ls / 4.0);
  // A line of zero length keeps its two ends.
  const int k = hp > 0.0 ? std::max(1, static_cast<int>(ls / hp)) : 1;
  const int ng = k + 1;
  if (int e = renew(s_gen, static_cast<std::size_t>(ng) + 1, 103118))
    return e;
  double *s = *s_gen;
  s[0] = 0.0;
  for (int j = 1; j <= k; ++j)
    s[j] = S[1] + (j - 1) * ls / k;
  // The last position is copied from the table, which keeps the lookup from running past the end
  // through rounding.
  s[k + 1] = S[m];
  *n_gen = ng;
  if (int e = renew(u_gen, static_cast<std::size_t>(ng) + 1, 103119))
    return e;
  double *u = *u_gen;
  u[0] = 0.0;
  if (geom_type == 1) {
    if (int e = egen_intp(1, m, 1, ng, 0, 1, S, T, s, u))
      return e;
  } else {
    std::copy(s, s + ng + 1, u);
  }
  if (int e = renew(x_gen, 3 * (static_cast<std::size_t>(ng) + 1), 103120))
    return e;
  double *x = *x_gen;
  x[0] = x[1] = x[2] = 0.0;
  if (geom_type == 1) {
    if (int e = cad_points(line_id, ng, u, x))
      return e;
  } else {
    // Discrete lines are evaluated through the spline data kept with the line, one point per call,
    // while the CAD branch evaluates the curve at u.
    for (int j = 1; j <= ng; ++j)
      if (int e = egen_intpi(1, line->n_def, 1, 3, &line->x_def_spline, line->s_def, s[j], line->x_def,
                             x + 3 * j))
        return e;
  }
  // For a CAD line S, P and T point into these buffers and must not be read after this point.
  su.reset();
  ss.reset();
  sx.reset();
  double u0 = r0, u1 = r1;
  if (int e = line->surfgen_get_end_point_u(geom_type, &u0, &u1))
    return e;
  // s and u hold the same values on a discrete line, so the exact end values have to go into both.
  if (geom_type != 1) {
    s[1] = u0;
    s[ng] = u1;
  }
  u[1] = u0;
  u[ng] = u1;
  return pin_ends(line, geom_type, ng, x);
}
