// Faces too small for their spacing.
//
// A face that closes all round a point (a sphere about its poles, a cone
// about its apex) goes round the point in turns that shrink to nothing
// there. Generation parts every turn shorter than the spacing in at least
// three (molv4_fadd.cpp), which keeps the grid valid however sharp the
// point; but where even the face's widest turn is only a few spacings
// long, its grid is a polyhedron whose chords cut off much of the face. n
// chords round a circle leave out (2 pi / n)^2 / 6 of it: 1 % with 25, and
// a face bent both ways (a sphere) loses as much again across. A face whose
// widest turn is shorter than 25 of the smallest spacing the sizing may
// give it (its scale factor times "min_scale" times the reference length:
// the curvature sizing gives no less) is refused before any grid is made,
// with the face, where it closes, the length of its widest turn and the
// smallest spacing that would mesh it: a thirtieth of that turn, for a
// margin (a sphere at 25 chords a turn fell 2.0 % short, at 30 about 1.5 %).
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

// Chords of the smallest spacing a face's widest turn must take at least,
// and the chords of the spacing a refusal names.
constexpr double min_chords = 25.0, named_chords = 30.0;

// The length of the face's widest turn about the point where it closes
// (17 turns from end to end of the collapsing lines, each by 64 chords).
int widest_turn(const MOLV4_Apx_Struct &apx, double *length)
{
  constexpr int nturn = 16, nchord = 64;
  *length = 0.0;
  for (int i = 0; i <= nturn; ++i) {
    const double along = apx.Collapse_Min + i * (apx.Collapse_Max - apx.Collapse_Min) / nturn;
    double turn = 0.0;
    if (int status = molv4_apx_turn_length(&apx, along, nchord, HUGE_VAL, &turn))
      return status;
    *length = std::max(*length, turn);
  }
  return 0;
}

// x to three figures, rounded down: a spacing named must do.
double three_figures_down(double x)
{
  if (!(x > 0.0))
    return x;
  const double unit = std::pow(10.0, std::floor(std::log10(x)) - 2.0);
  return std::floor(x / unit) * unit;
}

} // namespace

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
    double turn = 0.0;
    if (int status = widest_turn(apx, &turn))
      return status;
    if (!(turn < min_chords * spacing))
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
    const double wanted = turn / named_chords;
    // Figures of the point below the rounding of its largest read as 0.
    const double size = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2]), turn});
    for (double &c : p)
      if (std::fabs(c) < 1e-12 * size)
        c = 0.0;
    return ug_error(2041,
                    ug_sprintf("%s round a point at (%g, %g, %g) and goes round it in at most %g, less "
                               "than %g times its smallest spacing %g; a smallest spacing of %g or less "
                               "(min_scale %g) would mesh it",
                               what.c_str(), p[0], p[1], p[2], turn, min_chords, spacing,
                               three_figures_down(wanted), three_figures_down(wanted / (sf * ref_len)))
                        .c_str());
  }
  return 0;
}
