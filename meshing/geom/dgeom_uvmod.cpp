// uv modification of CAD faces: a map of a face's u,v into a plane where
// distances follow the lengths on the surface more closely.
//
// Six parameter lines are measured on the face (u lines at the start, middle
// and end of v, v lines likewise). When the lines of one direction shrink
// much along the other coordinate (a singular edge, as at a cone's tip), the
// coordinate is scaled by a factor that runs quadratically through the
// relative lengths of those three lines; v is scaled as a whole by the ratio
// of the longest v line to the longest u line. Both maps are centred on the
// middle of the range and keep no state.
#include <cmath>

#include "dgeom.h"
#include "dgeom_eval.h"
#include "dgeom_internal.h"

namespace
{

using dgeom_detail::lookup;

// The quadratic factor of w over [wmin, wmax] through c0, c1, c2 at the
// start, middle and end of the range; each half is its own parabola.
double factor(double w, double wmin, double wmax, const double *c)
{
  const double wmid = 0.5 * (wmax + wmin);
  const double ce = w > wmid ? c[2] : c[0];
  double k = ((c[1] - ce) * -4.0) / (wmax - wmin);
  k = k / (wmax - wmin);
  return ce + k * (w - wmax) * (w - wmin);
}

// Length of one parameter line by 21 points.
int line_length(INT_ idef, bool u_line, double fixed, double lo, double hi, double *length)
{
  double prev[3] = {0.0, 0.0, 0.0};
  *length = 0.0;
  for (int k = 0; k <= 20; ++k) {
    const double s = lo + k * (hi - lo) / 20.0;
    double p[3];
    const double u = u_line ? s : fixed, v = u_line ? fixed : s;
    if (int status = dgeom_cad_eval_xyz_at_uv(idef, u, v, &p[0], &p[1], &p[2]))
      return status;
    if (k > 0)
      *length += std::sqrt((p[0] - prev[0]) * (p[0] - prev[0]) + (p[1] - prev[1]) * (p[1] - prev[1]) +
                           (p[2] - prev[2]) * (p[2] - prev[2]));
    for (int c = 0; c < 3; ++c)
      prev[c] = p[c];
  }
  return 0;
}

} // namespace

int dgeom_def_set_uvmm(INT_ idef, INT_ *index, double umax, double umin, double vmax, double vmin)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->itype != DGEOM_CAD)
    return 0;
  def->uvmm[0] = umax;
  def->uvmm[1] = umin;
  def->uvmm[2] = vmax;
  def->uvmm[3] = vmin;
  return 0;
}

int dgeom_def_get_uvmm(INT_ idef, INT_ *index, double *umax, double *umin, double *vmax, double *vmin)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *umax = def->uvmm[0];
  *umin = def->uvmm[1];
  *vmax = def->uvmm[2];
  *vmin = def->uvmm[3];
  return 0;
}

int dgeom_def_set_uvmod(INT_ idef, INT_ *index, INT_ dir, double c0, double c1, double c2, double scale)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->itype != DGEOM_CAD)
    return 0;
  def->uvmod_dir = dir;
  def->uvmod_c[0] = c0;
  def->uvmod_c[1] = c1;
  def->uvmod_c[2] = c2;
  def->uvmod_scale = scale;
  return 0;
}

int dgeom_def_get_uvmod(INT_ idef, INT_ *index, INT_ *dir, double *c0, double *c1, double *c2, double *scale)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *dir = def->uvmod_dir;
  *c0 = def->uvmod_c[0];
  *c1 = def->uvmod_c[1];
  *c2 = def->uvmod_c[2];
  *scale = def->uvmod_scale;
  return 0;
}

int dgeom_cad_setup_uvmod(INT_ idef, double ratio_limit, double rtol, double stol)
{
  INT_ index = -1;
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, &index, &def, false))
    return status;
  if (def->itype != DGEOM_CAD)
    return 0;
  INT_ eff;
  if (int status = dgeom_def_get_eff(idef, &index, &eff))
    return status;
  if (eff != 0)
    return 0;
  double umax, umin, vmax, vmin;
  if (int status = dgeom_def_get_uvmm(idef, &index, &umax, &umin, &vmax, &vmin))
    return status;
  const double umid = 0.5 * (umax + umin), vmid = 0.5 * (vmax + vmin);
  double a[3], b[3];
  const double vs[3] = {vmin, vmid, vmax}, us[3] = {umin, umid, umax};
  for (int k = 0; k < 3; ++k)
    if (int status = line_length(idef, true, vs[k], umin, umax, &a[k]))
      return status;
  for (int k = 0; k < 3; ++k)
    if (int status = line_length(idef, false, us[k], vmin, vmax, &b[k]))
      return status;
  const double A = std::fmax(a[0], std::fmax(a[1], a[2]));
  const double B = std::fmax(b[0], std::fmax(b[1], b[2]));
  // A face whose lines of one direction all collapse has no shape to follow:
  // it keeps its u,v as they are.
  if (!(A > 0.0) || !(B > 0.0))
    return dgeom_def_set_uvmod(idef, &index, 0, 0.0, 0.0, 0.0, 1.0);
  const double T = rtol > 0.0 ? rtol * std::fmax(A, B) : stol;
  for (double *end : {&a[0], &a[2], &b[0], &b[2]})
    if (!(*end > T))
      *end = 0.0;
  const double rA = std::fmin(a[0], std::fmin(a[1], a[2])) / A;
  const double rB = std::fmin(b[0], std::fmin(b[1], b[2])) / B;
  INT_ dir = 0;
  double c[3] = {0.0, 0.0, 0.0};
  if (std::fmin(rA, rB) < ratio_limit) {
    if (!(rB > rA)) {
      dir = 2;
      for (int k = 0; k < 3; ++k)
        c[k] = b[k] / B;
    } else {
      dir = 1;
      for (int k = 0; k < 3; ++k)
        c[k] = a[k] / A;
    }
  }
  const int status = dgeom_def_set_uvmod(idef, &index, dir, c[0], c[1], c[2], B / A);
  return status > 0 ? status : 0;
}

namespace
{

// The parameter box and the modification of a CAD definition; *cad stays
// false (status 0) for a definition of any other kind.
struct UvMod {
  double umax, umin, vmax, vmin, c[3], scale;
  INT_ dir;
};

int load_uvmod(INT_ idef, INT_ *index, bool *cad, UvMod *m)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->itype != DGEOM_CAD)
    return 0;
  if (int status = dgeom_def_get_uvmm(idef, index, &m->umax, &m->umin, &m->vmax, &m->vmin))
    return status;
  if (int status = dgeom_def_get_uvmod(idef, index, &m->dir, &m->c[0], &m->c[1], &m->c[2], &m->scale))
    return status;
  *cad = true;
  return 0;
}

} // namespace

int dgeom_cad_uv_to_uvm(INT_ idef, INT_ *index, INT_ n, double *uv)
{
  UvMod m{};
  bool cad = false;
  if (int status = load_uvmod(idef, index, &cad, &m))
    return status;
  if (!cad)
    return 0;
  const double umax = m.umax, umin = m.umin, vmax = m.vmax, vmin = m.vmin, scale = m.scale;
  const double *c = m.c;
  const INT_ dir = m.dir;
  if (n < 1)
    return 0;
  const double umid = 0.5 * (umax + umin), vmid = 0.5 * (vmax + vmin);
  for (INT_ i = 1; i <= n; ++i) {
    double &u = uv[2 * i], &v = uv[2 * i + 1];
    if (dir == 1)
      u = factor(v, vmin, vmax, c) * (u - umid);
    else if (dir == 2)
      v = factor(u, umin, umax, c) * (v - vmid);
    if (scale != 1.0)
      v *= scale;
  }
  return 0;
}

int dgeom_cad_uvm_to_uv(INT_ idef, INT_ *index, INT_ n, double *uv)
{
  UvMod m{};
  bool cad = false;
  if (int status = load_uvmod(idef, index, &cad, &m))
    return status;
  if (!cad)
    return 0;
  const double umax = m.umax, umin = m.umin, vmax = m.vmax, vmin = m.vmin, scale = m.scale;
  const double *c = m.c;
  const INT_ dir = m.dir;
  double round_off;
  ug_round_off_error(&round_off);
  const double tol = 10.0 * round_off * std::fmax(umax - umin, vmax - vmin);
  const double umid = 0.5 * (umax + umin), vmid = 0.5 * (vmax + vmin);
  for (INT_ i = 1; i <= n; ++i) {
    double &u = uv[2 * i], &v = uv[2 * i + 1];
    if (scale != 1.0)
      v /= scale;
    if (dir == 1) {
      const double f = factor(v, vmin, vmax, c);
      u = f > tol ? u / f + umid : umid;
    } else if (dir == 2) {
      const double f = factor(u, umin, umax, c);
      v = f > tol ? v / f + vmid : vmid;
    }
  }
  return 0;
}
