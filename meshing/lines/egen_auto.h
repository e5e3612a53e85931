// Curvature-driven ideal spacing along the lines of the line/surface layer
// (surfgen.h) and the final point distributions made from it.
//
// Every line that is neither degenerate nor farfield gets an ideal record:
// sample points along the line with the spacing that the curvature of its
// faces asks for (curv_factor times the radius of curvature, kept between
// min_len = min_scale ref_len_ and max_len = max_scale ref_len_, times the
// line's scale factor). CAD lines are sampled adaptively (golden-section
// searches for the point farthest from each chord); discrete lines use their
// own definition points. The records live in one process-wide array, the
// record of line id i at index i - 1; a record's arrays exist from its build
// until the line's final distribution.
//
// Registry entries read: curv_factor, min_scale, max_scale, ref_len_,
// uv_curv_lim, length_ratio, cdfr, min_nseg, min_nseg_loop, abs_min_scale;
// cdfn, angdbe, mmsg (the final distribution; 0.7, 35, -1 when absent) and
// ff_spacing (farfield lines).
//
// Status: 0 or an error number (reported once where a message is defined).
#ifndef EGEN_AUTO_H
#define EGEN_AUTO_H

#include "ug.h"

struct UG_Param_Struct;

// Ideal record of one line (arrays 1-based, owned by the record).
struct _egen_auto_ideal_struct {
  int ideal_id = 0;
  int ideal_n = 0;
  double *ideal_t = nullptr;  // curve parameter (arc length on discrete lines)
  double *ideal_x = nullptr;  // 3 per sample
  double *ideal_s = nullptr;  // cumulative chord length, 0 at the first
  double *ideal_df = nullptr; // ideal spacing

  // ideal_n = n and new arrays (old ones freed). 0 or 103115 (all null).
  [[nodiscard]] int egen_auto_allocate(int n);
  void egen_auto_deallocate();
};

// An interval of a CAD line during adaptive sampling: parameter, point and
// spacing at its start, then at its end.
struct Segment_Struct {
  double t0, x0, y0, z0, df0;
  double t1, x1, y1, z1, df1;
};

// scale clamp(factor / curvature, lower, upper); curvature 1e300 means none
// and gives scale lower.
double egen_auto_curvature2df(double curvature, double factor, double scale, double lower, double upper);
// ds + (ratio - 1) distance.
double egen_auto_df(double ds, double distance, double ratio);
// End spacings a <= b of a line of the given length limited by growth from
// the smaller end (both L / m when a m > L), then raised to the floor.
[[nodiscard]] int egen_auto_df_allow(double *df_small, double *df_large, double a, double b, double ratio,
                                     double length, double floor, double m);

// count records, record i - 1 of line id i. 0 or 3114 (count <= 0).
[[nodiscard]] int egen_auto_allocate_ideal_data_cpp(int count);
// The record of a line, or null (read access).
const _egen_auto_ideal_struct *egen_auto_get_ideal_data_cpp(int line_id);
// geom_type 1: the CAD record over [r0, r1]; 2: the discrete one; else 0.
[[nodiscard]] int egen_auto_redistribute_ideal_cpp(int geom_type, int line_id, UG_Param_Struct *param,
                                                   double r0, double r1);
// 0, 3116 (degenerate), 3117 (no such line) or an evaluator error.
[[nodiscard]] int egen_auto_cad_redistribute_ideal_cpp(int line_id, UG_Param_Struct *param, double t0,
                                                       double t1);
[[nodiscard]] int egen_auto_discrete_redistribute_ideal_cpp(int line_id, UG_Param_Struct *param, double s0,
                                                            double s1);
// The point of the interval farthest from its chord: (t, x, y, z, spacing)
// in result; a positive evaluator status (in *status) gives the start.
void goldenRatioMethodMax(int geom_type, int line_id, int *status, const Segment_Struct &segment,
                          double tolerance, double scale, double curv_factor, double uv_curv_lim,
                          double lower, double upper, double *result);
// ideal_df of a CAD line from the face curvature at its samples (curv_factor
// 0: sf max_len everywhere). 0, 3115, 103116 or an evaluator error.
[[nodiscard]] int egen_auto_set_curvature_df_cpp(int line_id, double curv_factor, double uv_curv_lim,
                                                 double max_len, double min_len);
// Largest turn of the line within one segment (radians, 30 degrees).
constexpr double egen_auto_max_turn = 0.5235987755982988;
// A tight turn of the line itself may take its spacing down to this part of
// the smallest curvature spacing (sf min_len): a hook well below that size
// still gets several segments.
constexpr double egen_auto_turn_floor = 0.25;
// Bounds ideal_df by the line's own turning between its samples: a segment
// turns by at most egen_auto_max_turn, the spacing not below floor; the
// bound is limited by growth (ratio) along the line. A line that turns less
// per segment everywhere keeps its spacing. 0 or 103116.
[[nodiscard]] int egen_auto_limit_turn_df_cpp(int line_id, double floor, double ratio);
// Growth-limited end spacings and the length of the line's record.
[[nodiscard]] int egen_auto_get_ideal_df_cpp(int line_id, UG_Param_Struct *param, double *ds, double *de,
                                             double *length);
// ideal_df limited by growth (ratio) from ds at the start and de at the end.
[[nodiscard]] int egen_auto_set_ideal_df_cpp(int line_id, double ds, double de, double ratio);
// Unit tangents at the first and last sample (zero for a zero chord).
[[nodiscard]] int egen_auto_get_ideal_direction_cpp(int line_id, double *start, double *end);
// Loop walk of short lines: start with the line, then count each line whose
// end spacing exceeds the previous line's length, that is five times
// longer and turns by less than the limit.
[[nodiscard]] int egen_auto_set_previous_cpp(int line_id, UG_Param_Struct *param, double *previous_direction,
                                             double *previous_length, int forward);
[[nodiscard]] int egen_auto_count_short_line_cpp(int line_id, UG_Param_Struct *param,
                                                 double *previous_direction, double *previous_length,
                                                 int forward, int *count);

// Final points of a line from its ideal record (regenerated with the
// boundary-edge regeneration as one open chain); the record's arrays are
// released. The line's arrays are replaced. 0, 3102, 103123 to 103127 or
// an error of the services.
[[nodiscard]] int egen_auto_redistribute_evolve_cpp(int geom_type, int line_id, UG_Param_Struct *param,
                                                    int *n_gen, double **s_gen, double **x_gen,
                                                    double **u_gen);
// Uniform points at ff_spacing (0: the whole length; a quarter of it on a
// closed line; two points on a line of zero length). 0, 3117, 103117 to
// 103120 or an error of the services.
[[nodiscard]] int egen_auto_redistribute_farfield_cpp(int geom_type, int line_id, UG_Param_Struct *param,
                                                      int *n_gen, double **s_gen, double **x_gen, double r0,
                                                      double r1, double **u_gen);

#endif
