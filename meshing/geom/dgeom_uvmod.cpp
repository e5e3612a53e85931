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
//
// A face that closes to a point at one end only (a cone's apex, the pole of
// a sphere's cap) is unrolled instead as a sector about that point: the
// distance from the point runs along the collapsing lines' direction at
// their length, the angle across them, the sector's angle being the open
// end's length over that distance. The quadratic factor would turn such a
// face into a triangle whose sides (the seam) meet the open end at a few
// degrees where they are square to it on the face: the plane then shears
// hard there, and a planar grid well shaped in it is folded on the face. In
// the sector the seam runs out from the point square to every circle about
// it, and a cone is mapped without distortion.
#include <algorithm>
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
  def->uvmod_sector = 0.0;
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

int dgeom_cad_setup_uvmod_sector(INT_ idef, INT_ *index)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->itype != DGEOM_CAD)
    return 0;
  def->uvmod_sector = 0.0;
  const INT_ dir = def->uvmod_dir;
  const double *c = def->uvmod_c;
  if ((dir != 1 && dir != 2) || (c[0] == 0.0) == (c[2] == 0.0))
    return 0;
  // Lengths in units of the longest u line: the collapsing lines run along
  // v (direction 1, length `scale`) or along u (direction 2, length 1).
  const double open = c[0] == 0.0 ? c[2] : c[0];
  const double along = dir == 1 ? def->uvmod_scale : 1.0;
  const double across = dir == 1 ? open : open * def->uvmod_scale;
  if (!(along > 0.0) || !(across > 0.0))
    return 0;
  // A sector that would close on itself (a face wider about the point than
  // a plane) is kept short of the full turn.
  def->uvmod_sector = std::fmin(across / along, 1.9 * M_PI);
  return 0;
}

int dgeom_def_get_uvmod_sector(INT_ idef, INT_ *index, double *angle)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *angle = def->uvmod_sector;
  return 0;
}

namespace
{

// The parameter box and the modification of a CAD definition; *cad stays
// false (status 0) for a definition of any other kind.
struct UvMod {
  double umax, umin, vmax, vmin, c[3], scale, sector;
  INT_ dir;
};

// The sector of a face closing at one end. The point sits at the origin;
// `along` is the parameter of the collapsing lines (v for direction 1, u
// for 2), `across` the other. The map keeps the orientation of u,v.
struct Sector {
  double angle = 0.0;  // of the sector
  double length = 0.0; // of the collapsing lines, the sector's radius
  double pole = 0.0;   // the along parameter of the point
  double pmin = 0.0, pmax = 0.0, qmin = 0.0, qmax = 0.0;
  bool high = false; // the point at the end of the along range
  bool swap = false; // direction 2: along is u

  explicit Sector(const UvMod &m)
      : angle(m.sector), length(m.dir == 1 ? m.scale : 1.0), high(m.c[2] == 0.0), swap(m.dir == 2)
  {
    pmin = swap ? m.umin : m.vmin, pmax = swap ? m.umax : m.vmax;
    qmin = swap ? m.vmin : m.umin, qmax = swap ? m.vmax : m.umax;
    pole = high ? pmax : pmin;
  }
  void forward(double *uv) const
  {
    const double p = uv[swap ? 0 : 1], q = uv[swap ? 1 : 0];
    const double r = length * std::fabs(p - pole) / (pmax - pmin);
    const double t = (q - 0.5 * (qmin + qmax)) / (qmax - qmin) * angle;
    const double x = r * std::sin(t), y = high ? -r * std::cos(t) : r * std::cos(t);
    uv[0] = swap ? y : x;
    uv[1] = swap ? x : y;
  }
  void inverse(double *uv, double tol) const
  {
    const double x = uv[swap ? 1 : 0], y = uv[swap ? 0 : 1];
    const double r = std::hypot(x, y);
    const double t = r > tol ? std::atan2(x, high ? -y : y) : 0.0;
    const double d = r / length * (pmax - pmin);
    const double p = high ? pole - d : pole + d;
    const double q = 0.5 * (qmin + qmax) + t / angle * (qmax - qmin);
    uv[swap ? 0 : 1] = p;
    uv[swap ? 1 : 0] = q;
  }
};

int load_uvmod(INT_ idef, INT_ *index, bool *cad, UvMod *m)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->itype != DGEOM_CAD)
    return 0;
  m->umax = def->uvmm[0];
  m->umin = def->uvmm[1];
  m->vmax = def->uvmm[2];
  m->vmin = def->uvmm[3];
  m->dir = def->uvmod_dir;
  std::copy(def->uvmod_c, def->uvmod_c + 3, m->c);
  m->scale = def->uvmod_scale;
  m->sector = def->uvmod_sector;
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
  if (m.sector > 0.0) {
    const Sector sector(m);
    for (INT_ i = 1; i <= n; ++i)
      sector.forward(uv + 2 * i);
    return 0;
  }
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
  if (m.sector > 0.0) {
    const Sector sector(m);
    for (INT_ i = 1; i <= n; ++i)
      sector.inverse(uv + 2 * i, tol);
    return 0;
  }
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
