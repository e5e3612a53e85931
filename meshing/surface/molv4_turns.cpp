// Faces too small for their spacing.
//
// A face that closes all round a point (a sphere about its poles, a cone
// about its apex) goes round the point in turns that shrink to nothing
// there. Generation parts every turn shorter than the spacing in at least
// three (molv4_fadd.cpp), which keeps the grid valid however sharp the
// point; but where even the face's widest turn is only a few spacings
// long, its grid is a polyhedron whose flat trias cut off much of the face,
// and the surface check after generation, which holds each face's mesh
// area to molv4_area_tolerance of its own, fails it. So the face is judged
// before any grid is made by what that check will measure: the part of its
// area its trias lose at the smallest spacing its sizing may give it (its
// scale factor times "min_scale" times the reference length: the curvature
// sizing gives no less), where its turn is widest.
//
// With k_a = 2 pi / T the curvature of the turn of length T and k_b that of
// the face's line along the collapsing direction there, trias of side s
// lose s^2 (k_a^2 + k_b^2) / 24 of a face that bends one way only (the
// chords of a polygon round a circle: a cone loses what its turns' chords
// cut off), and s^2 |k_a k_b| / 4 more where it bends both ways and cannot
// be laid flat (a sphere at 25 chords round its equator: 2.1 %, measured
// 2.2 %). A face that would lose more than the check allows
// (molv4_area_tolerance) cannot pass it and is refused with the face, where
// it closes, the length of its widest turn, the loss and the smallest
// spacing that brings it to molv4_chord_loss_limit, the figure the surface
// check's own advice sizes a face to: a face the estimate puts just under
// the tolerance is meshed, and should its grid still fall short, the check
// names the same spacing.
#include "molv4.h"
#include "molv4_geom.h"
#include "molv4_gg.h"

#include "dgeom.h"
#include "dgeom_eval.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

constexpr int nturn = 16;

// The length of the face's widest turn about the point where it closes
// (17 turns from end to end of the collapsing lines, each by 64 chords),
// and which of them it is (0 to nturn).
int widest_turn(const MOLV4_Apx_Struct &apx, double *length, int *which)
{
  constexpr int nchord = 64;
  *length = 0.0;
  *which = 0;
  for (int i = 0; i <= nturn; ++i) {
    const double along = apx.Collapse_Min + i * (apx.Collapse_Max - apx.Collapse_Min) / nturn;
    double turn = 0.0;
    if (int status = molv4_apx_turn_length(&apx, along, nchord, HUGE_VAL, &turn))
      return status;
    if (turn > *length)
      *length = turn, *which = i;
  }
  return 0;
}

// The face's point at `along` on its line along the collapsing direction
// halfway round.
int point_along(INT_ idef, const MOLV4_Apx_Struct &apx, double along, double *p)
{
  const double across = apx.Across_Min + 0.5 * apx.Across_Range;
  return apx.Surface_Dir == 1 ? dgeom_eval_xyz_at_uv(idef, across, along, &p[0], &p[1], &p[2])
                              : dgeom_eval_xyz_at_uv(idef, along, across, &p[0], &p[1], &p[2]);
}

// The curvature of the face's line along the collapsing direction at turn
// `which`: that of the circle through its points at three neighbouring
// turns (0 where they lie on a line).
int curvature_along(INT_ idef, const MOLV4_Apx_Struct &apx, int which, double *k)
{
  const int first = std::clamp(which - 1, 0, nturn - 2);
  double p[3][3];
  for (int i = 0; i < 3; ++i)
    if (int status = point_along(
            idef, apx, apx.Collapse_Min + (first + i) * (apx.Collapse_Max - apx.Collapse_Min) / nturn, p[i]))
      return status;
  double a[3], b[3], c[3];
  for (int j = 0; j < 3; ++j)
    a[j] = p[1][j] - p[0][j], b[j] = p[2][j] - p[1][j], c[j] = p[2][j] - p[0][j];
  const double cross[3] = {a[1] * c[2] - a[2] * c[1], a[2] * c[0] - a[0] * c[2], a[0] * c[1] - a[1] * c[0]};
  const double la = std::hypot(a[0], a[1], a[2]), lb = std::hypot(b[0], b[1], b[2]),
               lc = std::hypot(c[0], c[1], c[2]);
  const double twice_area = std::hypot(cross[0], cross[1], cross[2]);
  *k = la > 0.0 && lb > 0.0 && lc > 0.0 ? 2.0 * twice_area / (la * lb * lc) : 0.0;
  return 0;
}

// x to three figures, rounded down: a spacing named must do.
double three_figures_down(double x)
{
  if (!(x > 0.0))
    return x;
  const double unit = std::pow(10.0, std::floor(std::log10(x)) - 2.0);
  // A figure exactly at the rounding stays (464 of its unit, not 463.99...).
  return std::floor(x / unit * (1.0 + 1e-12)) * unit;
}

} // namespace

double molv4_chord_loss_spacing(double s, double loss)
{
  if (!(loss > 0.0))
    return s;
  return s * std::sqrt(molv4_chord_loss_limit / loss);
}

std::string molv4_spacing_advice(double spacing, double sf_ref_len)
{
  return ug_sprintf("a smallest spacing of %g or less (min_scale %g) would mesh it",
                    three_figures_down(spacing), three_figures_down(spacing / sf_ref_len));
}

int molv4_check_turns(UG_Param_Struct *param)
{
  const double min_scale = ug_get_double_param_or("min_scale", 0.005, param);
  const double ref_len = ug_get_double_param_or("ref_len_", 0.0, param);
  if (!(min_scale > 0.0) || !(ref_len > 0.0))
    return 0;
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    INT_ idef = 0, idefc = 0, itype = 0, st = 0;
    dgeom_def_get_info(k, &idef, &idefc, &itype, &st);
    if (itype != DGEOM_CAD || st < 0)
      continue;
    MOLV4_Apx_Struct apx;
    if (int status = molv4_apx_set_face(idef, &apx))
      return status;
    if (apx.Surface_Def < 1 || !apx.Closed_Around)
      continue;
    INT_ index = -1;
    double sf = 1.0;
    if (int status = dgeom_def_get_sf(idef, &index, &sf))
      return status;
    const double spacing = sf * min_scale * ref_len;
    double turn = 0.0, k_along = 0.0;
    int which = 0;
    if (int status = widest_turn(apx, &turn, &which))
      return status;
    if (!(turn > 0.0))
      continue;
    if (int status = curvature_along(idef, apx, which, &k_along))
      return status;
    const double k_around = 2.0 * M_PI / turn;
    const double loss =
        spacing * spacing *
        ((k_around * k_around + k_along * k_along) / 24.0 + std::fabs(k_around * k_along) / 4.0);
    if (!(loss > molv4_area_tolerance))
      continue;
    // Where it closes: the middle of the collapsed end's parameter line.
    double umax = 1.0, umin = 0.0, vmax = 1.0, vmin = 0.0, p[3] = {0.0, 0.0, 0.0};
    if (int status = dgeom_def_get_uvmm(idef, &index, &umax, &umin, &vmax, &vmin))
      return status;
    const double tip = apx.Collapsed_Low ? apx.Collapse_Min : apx.Collapse_Max;
    const int evaluated = apx.Surface_Dir == 1
                              ? dgeom_eval_xyz_at_uv(idef, 0.5 * (umin + umax), tip, &p[0], &p[1], &p[2])
                              : dgeom_eval_xyz_at_uv(idef, tip, 0.5 * (vmin + vmax), &p[0], &p[1], &p[2]);
    if (evaluated)
      return evaluated;
    INT_ body = 0, face = 0;
    if (int status = dgeom_def_get_cad_face(idef, &index, &body, &face))
      return status;
    const std::string what =
        body > 0 && face > 0
            ? ug_sprintf("body %i is too small to mesh: its face %i closes", int(body), int(face))
            : ug_sprintf("surface definition %i is too small to mesh: it closes", int(idef));
    // Figures of the point below the rounding of its largest read as 0.
    const double size = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2]), turn});
    for (double &c : p)
      if (std::fabs(c) < 1e-12 * size)
        c = 0.0;
    return ug_error(
        2041, ug_sprintf("%s round a point at (%g, %g, %g) and goes round it in at most %g; at its "
                         "smallest spacing %g its trias would fall %s short of its area, over the %g %% "
                         "allowed; %s",
                         what.c_str(), p[0], p[1], p[2], turn, spacing,
                         loss < 0.5 ? ug_sprintf("%.3g %%", 100.0 * loss).c_str() : "far",
                         100.0 * molv4_area_tolerance,
                         molv4_spacing_advice(molv4_chord_loss_spacing(spacing, loss), sf * ref_len).c_str())
                  .c_str());
  }
  return 0;
}
