// Wall, stagnation-line, wake and far-field rows of the Newton system.

#include "kadu_bc.h"

#include "af_cpu.h"
#include "af_prompt.h"
#include "af_spline.h"
#include "kadu.h"
#include "kadu_report.h"
#include "kadu_state.h"

#include <cmath>
#include <cstdio>
#include <string>

C22 c22;

namespace
{

AbcGroup *const groups[4] = {&abc.V, &abc.Z, &abc.B, &abc.A};

double proj(int i, int j, int s)
{
  return c01.NX(i, j) * c17.BNX(i, s) + c01.NY(i, j) * c17.BNY(i, s);
}

// Row of boundary-layer equation k of side s.
int bl_row(int s, int k)
{
  const int n = (s + 1) / 2;
  return 2 * JJ() - 1 + 6 * (n - 1) + 3 * (s - (2 * n - 1)) + k;
}

int along_wall(const char *who, int i)
{
  kadu_say(std::string(who) + ":  Wall node moves along the wall at i =", i);
  return AF_STOP;
}

// Row ju of station i takes over the lower half of row jl.
void take_lower_half(int ju, int jl, int s1, int i)
{
  for (AbcGroup *g : groups) {
    g->NN1(ju, i) = g->NN1(jl, i);
    g->NW(s1, i) = g->NN2(jl, i);
    g->NC1(ju, i) = g->NC1(jl, i);
  }
  abc.E.NN1(ju, i) = abc.E.NN1(jl, i);
  abc.E.NW(s1, i) = abc.E.NN2(jl, i);
}

// Adds the node-motion terms of a residual that depends on node (i, j)
// through dR/dX, dR/dY to the global-variable columns of row (r, station).
void node_motion(int r, int station, int i, int j, double rx, double ry)
{
  rhs.RHS(r, c05.KALFA, station) += rx * c01.DXROT(i, j) + ry * c01.DYROT(i, j);
  for (int n = 1; n <= NBL(); ++n)
    rhs.RHS(r, c05.KSBLE(n), station) += rx * c01.DXE(i, j, n) + ry * c01.DYE(i, j, n);
  for (int p = 1; p <= NPOS(); ++p)
    rhs.RHS(r, c05.KPOS(p), station) += rx * c01.DXPOS(i, j, p) + ry * c01.DYPOS(i, j, p);
}

// A wall shape of the solid-wall far field: y(x) in the wind frame.
struct WallShape {
  double x[501], y[501], yx[501];
  int n = 0;
};
WallShape walls[2]; // 0 top, 1 bottom

// Reads "xywall." + case: the top wall, then the bottom one.  A missing
// file leaves both walls straight (one warning per run).
int read_walls()
{
  walls[0].n = walls[1].n = 0;
  std::string cas;
  getarg0(1, cas);
  const std::string name = "xywall." + cas;
  FILE *f = std::fopen(name.c_str(), "r");
  if (f == nullptr) {
    static bool warned = false;
    if (!warned)
      kadu_say("FFBC1: no file " + name + ": straight walls");
    warned = true;
    return AF_OK;
  }
  std::string line;
  int block = 0;
  int ch = 0;
  int lineno = 0;
  while (block < 2 && ch != EOF) {
    line.clear();
    while ((ch = std::fgetc(f)) != EOF && ch != '\n')
      line.push_back(static_cast<char>(ch));
    if (ch == EOF && line.empty())
      break;
    ++lineno;
    if (!line.empty() && (line[0] == '!' || line[0] == '#'))
      continue;
    WallShape &w = walls[block];
    // A line of fewer than two numbers ends the block; one whose items do
    // not read whole (a decimal comma, a word) would end it, or give a
    // number's first part, without a word: the run stops.
    double v[2];
    int got = 0;
    const bool read = af_list_read_upto(line, v, 2, got) == AF_OK;
    if (const std::string why = af_number_refusal(line);
        !why.empty() && (!read || !af_decimal_comma_item(line).empty())) {
      std::fclose(f);
      kadu_say("FFBC1: Unreadable line in " + name + " line " + std::to_string(lineno) + ": " + why);
      return AF_STOP;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos || !read || got < 2 ||
        (v[0] == 999.0 && v[1] == 999.0)) {
      ++block;
      continue;
    }
    w.x[w.n] = v[0];
    w.y[w.n] = v[1];
    if (++w.n == 501)
      ++block;
  }
  std::fclose(f);
  for (WallShape &w : walls)
    if (w.n >= 2 && segspl(w.y, w.yx, w.x, w.n) != AF_OK)
      return AF_STOP;
  return AF_OK;
}

// Wall height (and slope) at wind-frame x; straight at `h` without a shape.
double wall_height(const WallShape &w, double x, double h, double &slope)
{
  slope = 0.0;
  if (w.n < 2)
    return h;
  slope = deval(x, w.y, w.yx, w.x, w.n);
  return seval(x, w.y, w.yx, w.x, w.n);
}

// Flow-direction row of station `st` for streamline j along the segment
// from node (a, j) to node (b, j): R = dX sin(phi) - dY cos(phi).  The
// coefficients of node a go to group ga, of node b to group gb (4 = E).
void direction_row(int st, int j, int a, int b, int ga, int gb, double phi, double dphi_dalfa)
{
  const double dx = statr.X(b, j) - statr.X(a, j), dy = statr.Y(b, j) - statr.Y(a, j);
  const double sn = std::sin(phi), cs = std::cos(phi);
  auto coef = [&](int g, int node, double rx, double ry) {
    const double v = rx * c01.NX(node, j) + ry * c01.NY(node, j);
    if (g == 4)
      abc.E.NN2(j, st) += v;
    else
      groups[g]->NN2(j, st) += v;
    node_motion(j, st, node, j, rx, ry);
  };
  coef(ga, a, -sn, cs);
  coef(gb, b, sn, -cs);
  rhs.RHS(j, 1, st) = -(dx * sn - dy * cs);
  rhs.RHS(j, c05.KALFA, st) += (dx * cs + dy * sn) * dphi_dalfa;
}

// Values with their derivatives along the far-field directions, and the
// derivatives of the x- and y-derivatives along every direction.
struct Fd {
  double v = 0.0;
  double d[FF_NDIR] = {};
  double dx[FF_NDIR] = {}, dy[FF_NDIR] = {};
  Fd() = default;
  Fd(double x) : v(x) {} // NOLINT: constants mix freely
};
Fd var(double v, int dir)
{
  Fd r(v);
  r.d[dir] = 1.0;
  return r;
}
Fd operator+(const Fd &a, const Fd &b)
{
  Fd r(a.v + b.v);
  for (int k = 0; k < FF_NDIR; ++k) {
    r.d[k] = a.d[k] + b.d[k];
    r.dx[k] = a.dx[k] + b.dx[k];
    r.dy[k] = a.dy[k] + b.dy[k];
  }
  return r;
}
Fd operator-(const Fd &a, const Fd &b)
{
  Fd r(a.v - b.v);
  for (int k = 0; k < FF_NDIR; ++k) {
    r.d[k] = a.d[k] - b.d[k];
    r.dx[k] = a.dx[k] - b.dx[k];
    r.dy[k] = a.dy[k] - b.dy[k];
  }
  return r;
}
Fd operator*(const Fd &a, const Fd &b)
{
  Fd r(a.v * b.v);
  for (int k = 0; k < FF_NDIR; ++k) {
    r.d[k] = a.d[k] * b.v + a.v * b.d[k];
    r.dx[k] = a.dx[k] * b.v + a.d[FF_X] * b.d[k] + a.d[k] * b.d[FF_X] + a.v * b.dx[k];
    r.dy[k] = a.dy[k] * b.v + a.d[FF_Y] * b.d[k] + a.d[k] * b.d[FF_Y] + a.v * b.dy[k];
  }
  return r;
}
// f(a) from f, f' and f'' at a.v.
Fd apply(const Fd &a, double f, double df, double d2f)
{
  Fd r(f);
  for (int k = 0; k < FF_NDIR; ++k) {
    r.d[k] = df * a.d[k];
    r.dx[k] = df * a.dx[k] + d2f * a.d[FF_X] * a.d[k];
    r.dy[k] = df * a.dy[k] + d2f * a.d[FF_Y] * a.d[k];
  }
  return r;
}
Fd operator/(const Fd &a, const Fd &b)
{
  const double q = 1.0 / b.v;
  return a * apply(b, q, -q * q, 2.0 * q * q * q);
}
Fd sqrt(const Fd &a)
{
  const double s = std::sqrt(a.v);
  return apply(a, s, 0.5 / s, -0.25 / (s * a.v));
}
Fd log(const Fd &a)
{
  return apply(a, std::log(a.v), 1.0 / a.v, -1.0 / (a.v * a.v));
}
Fd sin(const Fd &a)
{
  return apply(a, std::sin(a.v), std::cos(a.v), -std::sin(a.v));
}
Fd cos(const Fd &a)
{
  return apply(a, std::cos(a.v), -std::sin(a.v), -std::cos(a.v));
}
Fd pow(const Fd &a, double n)
{
  const double p = std::pow(a.v, n);
  return apply(a, p, n * p / a.v, n * (n - 1.0) * p / (a.v * a.v));
}

constexpr double HPI = 0.15915494309189535; // 1/(2 pi)

// Values with their first derivatives along the three strengths only
// (source, x- and y-doublet): the same formulas as Fd for those
// directions, so the same numbers bit for bit.
struct Fs {
  static constexpr int N = 3;
  double v = 0.0;
  double d[N] = {};
  Fs() = default;
  Fs(double x) : v(x) {} // NOLINT: constants mix freely
};
int fs_slot(int dir)
{
  return dir == FF_SRCE ? 0 : dir == FF_DOUX ? 1 : dir == FF_DOUY ? 2 : -1;
}
Fs var_s(double v, int dir)
{
  Fs r(v);
  if (const int k = fs_slot(dir); k >= 0)
    r.d[k] = 1.0;
  return r;
}
Fs operator+(const Fs &a, const Fs &b)
{
  Fs r(a.v + b.v);
  for (int k = 0; k < Fs::N; ++k)
    r.d[k] = a.d[k] + b.d[k];
  return r;
}
Fs operator-(const Fs &a, const Fs &b)
{
  Fs r(a.v - b.v);
  for (int k = 0; k < Fs::N; ++k)
    r.d[k] = a.d[k] - b.d[k];
  return r;
}
Fs operator*(const Fs &a, const Fs &b)
{
  Fs r(a.v * b.v);
  for (int k = 0; k < Fs::N; ++k)
    r.d[k] = a.d[k] * b.v + a.v * b.d[k];
  return r;
}
Fs apply(const Fs &a, double f, double df, double)
{
  Fs r(f);
  for (int k = 0; k < Fs::N; ++k)
    r.d[k] = df * a.d[k];
  return r;
}
Fs operator/(const Fs &a, const Fs &b)
{
  const double q = 1.0 / b.v;
  return a * apply(b, q, -q * q, 2.0 * q * q * q);
}
Fs sqrt(const Fs &a)
{
  const double s = std::sqrt(a.v);
  return apply(a, s, 0.5 / s, -0.25 / (s * a.v));
}
Fs log(const Fs &a)
{
  return apply(a, std::log(a.v), 1.0 / a.v, -1.0 / (a.v * a.v));
}
Fs sin(const Fs &a)
{
  return apply(a, std::sin(a.v), std::cos(a.v), -std::sin(a.v));
}
Fs cos(const Fs &a)
{
  return apply(a, std::cos(a.v), -std::sin(a.v), -std::cos(a.v));
}

template <class F>
void velocity(const F &x, const F &y, double gam, const F &alfa, const F &m2, const F &circ, const F &srce,
              const F &doux, const F &douy, F &u, F &v)
{
  const F ca = cos(alfa), sa = sin(alfa);
  const F beta = sqrt(1.0 - m2);
  const F xb = (x * ca + y * sa) / beta;
  const F yb = y * ca - x * sa;
  const F r2 = xb * xb + yb * yb;
  const F a = xb / r2, b = yb / r2;
  const F l = 0.5 * log(r2);
  const F c2 = (xb * xb - yb * yb) / r2, s2 = 2.0 * xb * yb / r2;
  const double h2 = HPI * HPI;
  const F e = ((gam + 1.0) / (beta * beta) - (gam - 1.0)) * m2 / beta * h2;
  const F f = 2.0 * m2 / beta * h2;
  const F k1 = (e + f) / 4.0, k2 = (f - e) / 16.0;
  const F t1 = a * c2 - b * s2, t2 = b * c2 + a * s2;
  const F cc1 = (0.0 - a) * k1 * (l - 1.0) - k2 * t1;
  const F cc2 = (0.0 - b) * k1 * l - 3.0 * k2 * t2;
  const F g2 = circ * circ;
  const F aa = HPI * (srce - a * doux - b * douy) + g2 * cc1;
  const F bb = HPI * (a * douy - circ - b * doux) + g2 * cc2;
  const F ub = a * aa - b * bb, vb = b * aa + a * bb;
  u = ca * ub / beta - sa * vb;
  v = sa * ub / beta + ca * vb;
}

void far_field_pressure(double x, double y, double gam, double p0, double h0, double alfa, double minf,
                        double qinf, double circ, double srce, double doux, double douy, Fd &p, double &value)
{
  const Fd al = var(alfa, FF_ALFA);
  Fd u, v;
  velocity(var(x, FF_X), var(y, FF_Y), gam, al, var(minf * minf, FF_M2), var(circ, FF_CIRC),
           var(srce, FF_SRCE), var(doux, FF_DOUX), var(douy, FF_DOUY), u, v);
  const Fd cu = cos(al) + u, sv = sin(al) + v;
  const Fd q2 = cu * cu + sv * sv;
  const Fd qi = var(qinf, FF_QINF);
  const double m = qinf * qinf / ((gam - 1.0) * h0);
  if (m < 0.05) {
    // At low speed the first two terms of the binomial series; the
    // derivatives are those of the series too, so that the Newton system
    // and the sensitivities linearise the pressure the condition imposes
    // (the power form's differ by a relative m^2, a uniform offset of the
    // wall pressures per Mach number).
    const Fd w = qi * qi / ((gam - 1.0) * h0) * q2;
    p = p0 * gam * w * (w / 8.0 - 0.5);
    value = p0 * gam * m * q2.v * (m * q2.v / 8.0 - 0.5);
    return;
  }
  p = p0 * (pow(1.0 - qi * qi * q2 / (2.0 * h0), gam / (gam - 1.0)) - 1.0);
  value = p.v;
}

} // namespace

// The far-field evaluations are loops over the directions: each is one
// function (everything it calls inlined) in a version for wide registers
// where the processor has them, with the same results bit for bit.
AF_WIDE_CLONES __attribute__((flatten)) void phixy(double x, double y, double gam, double alfa, double minf,
                                                   double circ, double srce, double doux, double douy,
                                                   FarFieldVelocity &out)
{
  Fd u, v;
  velocity(var(x, FF_X), var(y, FF_Y), gam, var(alfa, FF_ALFA), var(minf * minf, FF_M2), var(circ, FF_CIRC),
           var(srce, FF_SRCE), var(doux, FF_DOUX), var(douy, FF_DOUY), u, v);
  out.U = u.v;
  out.V = v.v;
  for (int k = 0; k < FF_NDIR; ++k) {
    out.dU[k] = u.d[k];
    out.dV[k] = v.d[k];
    out.dUx[k] = u.dx[k];
    out.dUy[k] = u.dy[k];
    out.dVx[k] = v.dx[k];
    out.dVy[k] = v.dy[k];
  }
}

AF_WIDE_CLONES __attribute__((flatten)) void phixy_strengths(double x, double y, double gam, double alfa,
                                                             double minf, double circ, double srce,
                                                             double doux, double douy, double du[3],
                                                             double dv[3])
{
  Fs u, v;
  velocity(var_s(x, FF_X), var_s(y, FF_Y), gam, var_s(alfa, FF_ALFA), var_s(minf * minf, FF_M2),
           var_s(circ, FF_CIRC), var_s(srce, FF_SRCE), var_s(doux, FF_DOUX), var_s(douy, FF_DOUY), u, v);
  const int dirs[3] = {FF_DOUX, FF_DOUY, FF_SRCE};
  for (int m = 0; m < 3; ++m) {
    du[m] = u.d[fs_slot(dirs[m])];
    dv[m] = v.d[fs_slot(dirs[m])];
  }
}

AF_WIDE_CLONES __attribute__((flatten)) void pifar(double x, double y, double gam, double p0, double h0,
                                                   double alfa, double minf, double qinf, double circ,
                                                   double srce, double doux, double douy,
                                                   FarFieldPressure &out)
{
  Fd p;
  far_field_pressure(x, y, gam, p0, h0, alfa, minf, qinf, circ, srce, doux, douy, p, out.P);
  for (int k = 0; k < FF_NDIR; ++k)
    out.dP[k] = p.d[k];
}

void dpdn(int i, int is, double &g, double gk[12], double *dg_m1, double *dg_ng, double *dg_np)
{
  const int n = (is + 1) / 2;
  const bool odd = is % 2 == 1;
  const int j = odd ? c14.JW1(n) : c14.JW2(n);
  const double sigma = odd ? -1.0 : 1.0;
  // Curvature of the wall streamline through nodes i-1, i, i+1, with its
  // derivatives along their coordinates (directions 0..5: x, y of each).
  Fd p[3][2];
  for (int k = 0; k < 3; ++k) {
    p[k][0] = var(statr.X(i - 1 + k, j), 2 * k);
    p[k][1] = var(statr.Y(i - 1 + k, j), 2 * k + 1);
  }
  const Fd d1x = p[1][0] - p[0][0], d1y = p[1][1] - p[0][1];
  const Fd d2x = p[2][0] - p[1][0], d2y = p[2][1] - p[1][1];
  const Fd l1 = sqrt(d1x * d1x + d1y * d1y), l2 = sqrt(d2x * d2x + d2y * d2y);
  const Fd kappa = 2.0 * sigma * (d1x * d2y - d1y * d2x) / (l1 * l2 * (l1 + l2));

  const double q = c11.UEINV(i, is), r = c11.RHO0F(i, is), h = c11.H0(i, is), gm1 = c09.GM1;
  const double rho = r * RHO0 * std::pow(1.0 - q * q / (2.0 * h), 1.0 / gm1);
  const double k = kappa.v;
  g = k * q * q * rho;
  const double dq = k * rho * (2.0 * q - q * q * q / (gm1 * (h - 0.5 * q * q)));
  const double dr = k * q * q * rho / r;
  const double dh = k * q * q * rho * (0.5 * q * q) / (h * gm1 * (h - 0.5 * q * q));
  const double qr = q * q * rho;
  auto slot = [&](int s) { return dr * ues.RHO0F_D(i, is, s) + dq * ues.UEINV_D(i, is, s); };
  // Curvature term of a shift (sx, sy) of node i-1+k.
  auto curv = [&](int kk, double sx, double sy) {
    return qr * (kappa.d[2 * kk] * sx + kappa.d[2 * kk + 1] * sy);
  };
  auto curv_field = [&](auto &&fx, auto &&fy) {
    double s = 0.0;
    for (int kk = 0; kk < 3; ++kk)
      s += curv(kk, fx(i - 1 + kk), fy(i - 1 + kk));
    return s;
  };
  gk[1] = slot(1);
  gk[2] = slot(2);
  for (int kk = 0; kk < 3; ++kk) {
    const double c = curv(kk, c01.NX(i - 1 + kk, j), c01.NY(i - 1 + kk, j));
    gk[3 + kk] = slot(4 + 2 * kk) + (odd ? c : 0.0);
    gk[6 + kk] = slot(5 + 2 * kk) + (odd ? 0.0 : c);
  }
  gk[9] = slot(3);
  gk[10] = dh * ues.H0_DELH(i, is);
  gk[11] =
      slot(10) + curv_field([&](int m) { return c01.DXROT(m, j); }, [&](int m) { return c01.DYROT(m, j); });
  for (int e = 1; e <= NBX; ++e) {
    dg_m1[e - 1] = slot(12);
    dg_ng[e - 1] = slot(13) + curv_field([&](int m) { return c01.DXE(m, j, e); },
                                         [&](int m) { return c01.DYE(m, j, e); });
  }
  for (int pp = 1; pp <= NPOS(); ++pp)
    dg_np[pp - 1] = slot(13 + pp) + curv_field([&](int m) { return c01.DXPOS(m, j, pp); },
                                               [&](int m) { return c01.DYPOS(m, j, pp); });
}

namespace
{
// A prescribed far-field pressure: cp(x) and y(x) along one side.
struct CpSide {
  double x[500], y[500], cp[500], yx[500], cpx[500];
  int n = 0;
};
CpSide cp_sides[2]; // 0 top, 1 bottom
double cp_lift = 0.0;

// Reads "ffbc." + case: the lift coefficient, then the top and the bottom
// blocks of "x y cp".
int read_cp_file(bool &present)
{
  cp_sides[0].n = cp_sides[1].n = 0;
  present = false;
  std::string cas;
  getarg0(1, cas);
  const std::string name = "ffbc." + cas;
  FILE *f = std::fopen(name.c_str(), "r");
  if (f == nullptr) {
    static bool warned = false;
    if (!warned)
      kadu_say("FFBC2: no file " + name + ": no prescribed pressure");
    warned = true;
    return AF_OK;
  }
  int lineno = 0;
  std::string line;
  int ch = 0;
  auto next = [&] {
    line.clear();
    while ((ch = std::fgetc(f)) != EOF && ch != '\n')
      line.push_back(static_cast<char>(ch));
    ++lineno;
    return !(ch == EOF && line.empty());
  };
  auto blank = [&] { return line.find_first_not_of(" \t\r") == std::string::npos; };
  auto comment = [&] { return !line.empty() && (line[0] == '!' || line[0] == '#'); };
  auto fail = [&](const std::string &what, const std::string &why = "") {
    std::fclose(f);
    if (why.empty())
      kadu_say("FFBC2: " + what + " in " + name + " line", lineno);
    else
      kadu_say("FFBC2: " + what + " in " + name + " line " + std::to_string(lineno) + ": " + why);
    return AF_STOP;
  };
  bool have_cl = false;
  while (next()) {
    if (comment() || blank())
      continue;
    if (!af_decimal_comma_item(line).empty())
      return fail("Unreadable lift coefficient", af_number_refusal(line));
    if (af_list_read(line, &cp_lift, 1) != AF_OK)
      return fail("Unreadable lift coefficient", af_number_refusal(line));
    have_cl = true;
    break;
  }
  if (!have_cl)
    return fail("No lift coefficient");
  for (int side = 0; side < 2; ++side) {
    CpSide &c = cp_sides[side];
    while (next()) {
      if (comment())
        continue;
      if (blank())
        break;
      double v[3];
      int nv = 3;
      bool bad = false;
      getflt(line, v, nv, bad);
      if (bad || !af_decimal_comma_item(line).empty())
        return fail("Unreadable line", af_number_refusal(line));
      if (nv < 3 || v[0] == 999.0)
        break;
      c.x[c.n] = v[0];
      c.y[c.n] = v[1];
      c.cp[c.n] = v[2];
      if (++c.n == 500) {
        kadu_say("FFBC2: Farfield Cp array overflow.");
        break;
      }
    }
  }
  std::fclose(f);
  for (CpSide &c : cp_sides)
    if (c.n >= 2) {
      present = true;
      if (spline(c.y, c.yx, c.x, c.n) != AF_OK || spline(c.cp, c.cpx, c.x, c.n) != AF_OK)
        return AF_STOP;
    }
  return AF_OK;
}
} // namespace

int ffbc2(bool prescribed)
{
  bool have_file = false;
  if (prescribed)
    if (int st = read_cp_file(have_file); st != AF_OK)
      return st;
  if (!prescribed || !have_file)
    cp_sides[0].n = cp_sides[1].n = 0;
  const int ii = II(), jj = JJ();
  const double sa = std::sin(ALFA), ca = std::cos(ALFA);
  // Derivatives with respect to the total mass flow act through M^2 (and
  // through the freestream speed in the pressure).
  const double dm2 = c07.FFLIN(4) != 0.0 ? 1.0 / c07.FFLIN(4) : 0.0;
  const double dqinf = c07.FFLIN(4) != 0.0 ? c07.FFLIN(2) / c07.FFLIN(4) : 0.0;
  auto globals = [&](int r, int st, const double *d, double w) {
    rhs.RHS(r, c05.KCIRC, st) += w * d[FF_CIRC];
    rhs.RHS(r, c05.KDOUX, st) += w * d[FF_DOUX];
    rhs.RHS(r, c05.KDOUY, st) += w * d[FF_DOUY];
    rhs.RHS(r, c05.KSRCE, st) += w * d[FF_SRCE];
    rhs.RHS(r, c05.KALFA, st) += w * d[FF_ALFA];
    rhs.RHS(r, c05.KMASS, st) += w * (d[FF_M2] * dm2 + d[FF_QINF] * dqinf);
  };
  // Inlet and outlet: the flow direction of freestream plus singularities
  // at the segment's midpoint.
  for (int end = 0; end < 2; ++end) {
    const int st = end == 0 ? 1 : ii;
    const int a = end == 0 ? 1 : ii, b = end == 0 ? 2 : ii - 1;
    for (int j = 1; j <= jj; ++j) {
      clrow(st, j);
      const double dx = statr.X(b, j) - statr.X(a, j), dy = statr.Y(b, j) - statr.Y(a, j);
      FarFieldVelocity f;
      phixy(0.5 * (statr.X(a, j) + statr.X(b, j)) - XROT, 0.5 * (statr.Y(a, j) + statr.Y(b, j)) - YROT, GAMMA,
            ALFA, MINF, CIRC, SRCE, DOUX, DOUY, f);
      const double sv = sa + f.V, cu = ca + f.U;
      rhs.RHS(j, 1, st) = -(dx * sv - dy * cu);
      double d[FF_NDIR];
      for (int k = 0; k < FF_NDIR; ++k)
        d[k] = dx * f.dV[k] - dy * f.dU[k];
      d[FF_ALFA] += dx * ca + dy * sa;
      globals(j, st, d, 1.0);
      // Node terms: the segment ends, and the midpoint (half of each).
      const double hx = 0.5 * (dx * f.dV[FF_X] - dy * f.dU[FF_X]);
      const double hy = 0.5 * (dx * f.dV[FF_Y] - dy * f.dU[FF_Y]);
      auto coef = [&](int node, int g, double rx, double ry) {
        const double c = rx * c01.NX(node, j) + ry * c01.NY(node, j);
        if (g == 4)
          abc.E.NN2(j, st) += c;
        else
          groups[g]->NN2(j, st) += c;
        node_motion(j, st, node, j, rx, ry);
      };
      coef(a, 3, -sv + hx, cu + hy);
      coef(b, end == 0 ? 4 : 2, sv + hx, -cu + hy);
    }
  }
  // Top and bottom: the pressure of the singularity model.
  for (int side = 0; side < 2; ++side) {
    const int j = side == 0 ? jj : 1;
    const double w = side == 0 ? -2.0 : 2.0;
    for (int i = 2; i <= ii - 1; ++i) {
      FarFieldPressure f;
      pifar(statr.X(i, j) - XROT, statr.Y(i, j) - YROT, GAMMA, P0, HTINF, ALFA, MINF, QINF, CIRC, SRCE, DOUX,
            DOUY, f);
      abc.A.NN2(j, i) += w * (f.dP[FF_X] * c01.NX(i, j) + f.dP[FF_Y] * c01.NY(i, j));
      globals(j, i, f.dP, w);
      node_motion(j, i, i, j, w * f.dP[FF_X], w * f.dP[FF_Y]);
      rhs.RHS(j, 1, i) -= w * f.P;
      const CpSide &c = cp_sides[side];
      if (c.n < 2)
        continue;
      // The prescribed pressure corrects the model by the difference of
      // the data and the model of the data's own lift.
      const double x = statr.X(i, j), y = statr.Y(i, j);
      const double cpf = seval(x, c.cp, c.cpx, c.x, c.n), cpfx = deval(x, c.cp, c.cpx, c.x, c.n);
      const double yf = seval(x, c.y, c.yx, c.x, c.n), yfx = deval(x, c.y, c.yx, c.x, c.n);
      FarFieldPressure g;
      pifar(x - XROT, y - YROT, GAMMA, P0, HTINF, ALFA, MINF, QINF, 0.5 * cp_lift, SRCE, DOUX, DOUY, g);
      const double qd = c07.FFLIN(7);
      const double rx = cpfx * qd - yfx * f.dP[FF_Y] - g.dP[FF_X], ry = f.dP[FF_Y] - g.dP[FF_Y];
      abc.A.NN2(j, i) += w * (c01.NX(i, j) * rx + c01.NY(i, j) * ry);
      node_motion(j, i, i, j, w * rx, w * ry);
      rhs.RHS(j, 1, i) -= w * (qd * cpf + (PINF - P0) + f.dP[FF_Y] * (y - yf) - g.P);
      rhs.RHS(j, c05.KALFA, i) -= w * g.dP[FF_ALFA];
      rhs.RHS(j, c05.KMASS, i) +=
          w * ((c07.FFLIN(6) * cpf + c07.FFLIN(3) - g.dP[FF_M2]) * dm2 - g.dP[FF_QINF] * dqinf);
      rhs.RHS(j, c05.KDOUX, i) -= w * g.dP[FF_DOUX];
      rhs.RHS(j, c05.KDOUY, i) -= w * g.dP[FF_DOUY];
      rhs.RHS(j, c05.KSRCE, i) -= w * g.dP[FF_SRCE];
    }
  }
  return AF_OK;
}

void clrow(int i, int j)
{
  for (AbcGroup *g : groups) {
    g->NN1(j, i) = g->NN2(j, i) = g->NN3(j, i) = 0.0;
    g->NC1(j, i) = g->NC2(j, i) = 0.0;
  }
  abc.E.NN1(j, i) = abc.E.NN2(j, i) = abc.E.NN3(j, i) = 0.0;
  for (int c = 1; c <= NGLX; ++c)
    rhs.RHS(j, c, i) = 0.0;
  const int s = std::abs(c14.JWFLAG(j));
  if (s != 0) {
    for (AbcGroup *g : groups)
      g->NW(s, i) = 0.0;
    abc.E.NW(s, i) = 0.0;
    for (int c = 1; c <= 6; ++c)
      vis.WLBV(s, c, i) = vis.WLAV(s, c, i) = 0.0;
  }
}

int dirwal(int n, int i1, int i2)
{
  const int ju = c14.JW1(n), jl = c14.JW2(n), s1 = c14.IS1(n), s2 = c14.IS2(n);
  for (int i = i1; i <= i2; ++i) {
    clrow(i, ju);
    clrow(i, jl);
    abc.A.NN2(ju, i) = proj(i, ju, s1);
    vis.WLAV(s1, 3, i) = -1.0;
    rhs.RHS(ju, 1, i) = DSTAR(i, s1) - DSOFF(i, s1);
    abc.A.NN2(jl, i) = proj(i, jl, s2);
    vis.WLAV(s2, 6, i) = -1.0;
    rhs.RHS(jl, 1, i) = DSTAR(i, s2) - DSOFF(i, s2);
  }
  if (c10.LGEXP || c10.LGINV) {
    const int npt = stati.NPT(n);
    auto normal = [&](double s, double &nx, double &ny) {
      const double dx = deval(s, XB.col(n), XBP.col(n), SB.col(n), npt);
      const double dy = deval(s, YB.col(n), YBP.col(n), SB.col(n), npt);
      const double len = std::hypot(dx, dy);
      nx = dy / len;
      ny = -dx / len;
    };
    for (int i = i1; i <= i2; ++i) {
      const int m = i - c14.ILE(n) + 1;
      double nux, nuy, nlx, nly;
      normal(SST(n) + (SB(1, n) - SST(n)) * FRAC(m, s1), nux, nuy);
      normal(SST(n) + (SB(npt, n) - SST(n)) * FRAC(m, s2), nlx, nly);
      for (int k = 1; k <= NMOD(); ++k) {
        const int g = c03.IGMOD(k);
        const int c = c05.KMOD(g);
        rhs.RHS(ju, c, i) = -(nux * c17.BNX(i, s1) + nuy * c17.BNY(i, s1)) * c16.DNMODE(g, m, s1);
        rhs.RHS(jl, c, i) = -(nlx * c17.BNX(i, s2) + nly * c17.BNY(i, s2)) * c16.DNMODE(g, m, s2);
      }
    }
  }
  if (c10.LVISC) {
    for (int i = i1; i <= i2; ++i) {
      for (int side = 0; side < 2; ++side) {
        const int s = side == 0 ? s1 : s2, j = side == 0 ? ju : jl;
        const int node = side == 0 ? 1 : 4, var = side == 0 ? 3 : 6;
        if (std::fabs(abc.A.NN2(j, i)) < 1e-10)
          return along_wall("DIRWAL", i);
        const double f = vis.BLAN(3, s, node, i) / abc.A.NN2(j, i);
        vis.BLAV(3, s, var, i) -= vis.WLAV(s, var, i) * f;
        vis.BLAN(3, s, node, i) = 0.0;
        const int r = bl_row(s, 3);
        for (int c = 1; c <= c03.NRHS; ++c)
          rhs.RHS(r, c, i) -= rhs.RHS(j, c, i) * f;
      }
    }
  }
  return AF_OK;
}

int perstr(int n, int i1, int i2, bool wake)
{
  const int ju = c14.JW1(n), jl = c14.JW2(n), s1 = c14.IS1(n), s2 = c14.IS2(n);
  for (int i = i1; i <= i2; ++i) {
    take_lower_half(ju, jl, s1, i);
    for (int c = 1; c <= c03.NRHS; ++c)
      rhs.RHS(ju, c, i) += rhs.RHS(jl, c, i);
    clrow(i, jl);
    if (!wake) {
      abc.A.NN2(jl, i) = -1.0;
      abc.A.NW(s2, i) = 1.0;
    } else {
      abc.A.NN2(jl, i) = proj(i, jl, s2);
      abc.A.NW(s2, i) = proj(i, ju, s1);
      vis.WLAV(s2, 3, i) = -1.0;
      vis.WLAV(s2, 6, i) = -1.0;
      rhs.RHS(jl, 1, i) = (DSTAR(i, s1) + DSTAR(i, s2)) - (DSOFF(i, s1) + DSOFF(i, s2));
    }
    if (c10.LVISC) {
      if (std::fabs(abc.A.NW(s2, i)) < 1e-10)
        return along_wall("PERSTR", i);
      const double f = vis.BLAN(3, s1, 1, i) / abc.A.NW(s2, i);
      vis.BLAN(3, s1, 1, i) = 0.0;
      vis.BLAN(3, s1, 4, i) -= abc.A.NN2(jl, i) * f;
      for (int c = 1; c <= 6; ++c)
        vis.BLAV(3, s1, c, i) -= vis.WLAV(s2, c, i) * f;
      const int r = bl_row(s1, 3);
      for (int c = 1; c <= c03.NRHS; ++c)
        rhs.RHS(r, c, i) -= rhs.RHS(jl, c, i) * f;
    }
  }
  return AF_OK;
}

void skutta()
{
  const int ii = II();
  for (int n = 1; n <= NBL(); ++n) {
    const int ite = c14.ITE(n), jl = c14.JW2(n), s1 = c14.IS1(n), s2 = c14.IS2(n);
    if (ite + 2 > ii)
      continue;
    for (int i = ii; i >= ite + 2; --i) {
      rhs.RHS(jl, 1, i) += rhs.RHS(jl, 1, i - 1);
      for (int k = 1; k <= NBL(); ++k)
        if (c05.KSBLE(k) != 0)
          rhs.RHS(jl, c05.KSBLE(k), i) += rhs.RHS(jl, c05.KSBLE(k), i - 1);
    }
    for (int i = ii; i >= ite + 2; --i) {
      abc.B.NW(s2, i) = abc.A.NW(s2, i - 1);
      abc.B.NN2(jl, i) = abc.A.NN2(jl, i - 1);
      vis.WLBV(s2, 3, i) = vis.WLAV(s2, 3, i - 1);
      vis.WLBV(s2, 6, i) = vis.WLAV(s2, 6, i - 1);
    }
    vis.WLBV(s2, 6, ite + 1) = vis.WLAV(s2, 6, ite);
    abc.B.NW(s2, ite + 1) = -abc.A.NW(s2, ite);
    abc.B.NN2(jl, ite + 1) = abc.A.NN2(jl, ite);
    rhs.RHS(jl, 1, ite + 1) += DSTAR(ite, s2) + DSOFF(ite, s1) - DSOFF(ite, s2);
  }
}

int invwal(int n)
{
  if (IINV2 < IINV1)
    return AF_OK;
  if (c03.ISPRES < 0 || c03.ISPRES > 2) {
    af_message("INVWAL:  Illegal ISPRES trigger");
    return AF_STOP;
  }
  if (c03.ISMOVE < -1 || c03.ISMOVE > 2) {
    af_message("INVWAL:  Illegal ISMOVE trigger");
    return AF_STOP;
  }
  const int ju = c14.JW1(n), jl = c14.JW2(n), s1 = c14.IS1(n), s2 = c14.IS2(n);
  const int cols[4] = {c05.KPDX0, c05.KPDX1, c05.KPDD0, c05.KPDD1};
  for (int i = IINV1; i <= IINV2; ++i) {
    const int m = i - c14.ILE(n) + 1;
    const double fw[4] = {c16.WINV1(i), c16.WINV2(i), c16.WINV3(i), c16.WINV4(i)};
    const double f = fw[0] * PDX0 + fw[1] * PDX1 + fw[2] * PDD0 + fw[3] * PDD1;
    switch (c03.ISPRES) {
    case 0:
      rhs.RHS(ju, 1, i) += rhs.RHS(jl, 1, i) - 2.0 * (statr.SVC(m, s1) - statr.SVC(m, s2) + f);
      for (int k = 0; k < 4; ++k)
        rhs.RHS(ju, cols[k], i) = 2.0 * fw[k];
      for (int c = 2; c <= c03.NRHS; ++c)
        rhs.RHS(ju, c, i) += rhs.RHS(jl, c, i);
      take_lower_half(ju, jl, s1, i);
      break;
    case 1:
      rhs.RHS(ju, 1, i) -= 2.0 * (statr.SVC(m, s1) + f);
      for (int k = 0; k < 4; ++k)
        rhs.RHS(ju, cols[k], i) = 2.0 * fw[k];
      break;
    default:
      rhs.RHS(jl, 1, i) += 2.0 * (statr.SVC(m, s2) + f);
      for (int k = 0; k < 4; ++k)
        rhs.RHS(jl, cols[k], i) = -2.0 * fw[k];
      break;
    }
    const bool bl = c10.LVISC;
    switch (c03.ISMOVE) {
    case -1:
      clrow(i, jl);
      if (!bl) {
        abc.A.NN2(jl, i) = 1.0;
        abc.A.NW(s2, i) = 1.0;
      } else {
        abc.A.NN2(jl, i) = -proj(i, jl, s2);
        abc.A.NW(s2, i) = proj(i, ju, s1);
        vis.WLAV(s2, 3, i) = -1.0;
        vis.WLAV(s2, 6, i) = 1.0;
        rhs.RHS(jl, 1, i) = (DSTAR(i, s1) - DSTAR(i, s2)) - (DSOFF(i, s1) - DSOFF(i, s2));
      }
      break;
    case 0:
      clrow(i, jl);
      if (!bl) {
        abc.A.NN2(jl, i) = -1.0;
        abc.A.NW(s2, i) = 1.0;
      } else {
        abc.A.NN2(jl, i) = proj(i, jl, s2);
        abc.A.NW(s2, i) = proj(i, ju, s1);
        vis.WLAV(s2, 3, i) = -1.0;
        vis.WLAV(s2, 6, i) = -1.0;
        rhs.RHS(jl, 1, i) = (DSTAR(i, s1) + DSTAR(i, s2)) - (DSOFF(i, s1) + DSOFF(i, s2));
      }
      break;
    case 1:
      clrow(i, jl);
      abc.A.NN2(jl, i) = proj(i, jl, s2);
      vis.WLAV(s2, 6, i) = -1.0;
      rhs.RHS(jl, 1, i) = DSTAR(i, s2) - DSOFF(i, s2);
      break;
    default:
      if (c03.ISPRES == 0) {
        // Row ju holds the joined pressure difference: the upper wall
        // node is held through the partner column of row jl instead.
        clrow(i, jl);
        abc.A.NW(s2, i) = proj(i, ju, s1);
        vis.WLAV(s2, 3, i) = -1.0;
        rhs.RHS(jl, 1, i) = DSTAR(i, s1) - DSOFF(i, s1);
        break;
      }
      clrow(i, ju);
      abc.A.NN2(ju, i) = proj(i, ju, s1);
      vis.WLAV(s1, 3, i) = -1.0;
      rhs.RHS(ju, 1, i) = DSTAR(i, s1) - DSOFF(i, s1);
      break;
    }
  }
  return AF_OK;
}

int ffbc1(bool prescribed)
{
  if (prescribed) {
    if (int st = read_walls(); st != AF_OK)
      return st;
  } else {
    walls[0].n = walls[1].n = 0;
  }
  const int ii = II(), jj = JJ();
  const double ca = std::cos(ALFA), sa = std::sin(ALFA);
  // Top and bottom walls.
  for (int w = 0; w < 2; ++w) {
    const int j = w == 0 ? jj : 1;
    const double h = w == 0 ? PSITOP : PSIBOT;
    for (int i = 2; i <= ii - 1; ++i) {
      clrow(i, j);
      const double x = statr.X(i, j) - 0.25, y = statr.Y(i, j);
      const double xr = x * ca + y * sa, yr = y * ca - x * sa;
      double slope;
      const double yw = wall_height(walls[w], xr, h, slope);
      abc.A.NN2(j, i) = c01.NY(i, j) * ca - c01.NX(i, j) * sa;
      rhs.RHS(j, 1, i) = -(yr - yw);
      rhs.RHS(j, c05.KALFA, i) += -xr;
      node_motion(j, i, i, j, -sa, ca);
    }
  }
  // Inlet and outlet: the flow direction of the walls, shared out over the
  // tubes by their mass fractions.
  auto angle = [&](int w, int a, int b) {
    const int j = w == 0 ? jj : 1;
    const double x = 0.5 * (statr.X(a, j) + statr.X(b, j)) - 0.25, y = 0.5 * (statr.Y(a, j) + statr.Y(b, j));
    double slope;
    (void)wall_height(walls[w], x * ca + y * sa, 0.0, slope);
    return std::atan(slope);
  };
  for (int end = 0; end < 2; ++end) {
    const int st = end == 0 ? 1 : ii;
    const int a = end == 0 ? 1 : ii - 1, b = end == 0 ? 2 : ii;
    const double ttop = angle(0, a, b), tbot = angle(1, a, b);
    double frac = 0.0;
    for (int j = 1; j <= jj; ++j) {
      clrow(st, j);
      const double phi = ALFA + tbot + (ttop - tbot) * frac;
      direction_row(st, j, a, b, end == 0 ? 3 : 2, end == 0 ? 4 : 3, phi, 1.0);
      if (j < jj)
        frac += MF(j);
    }
  }
  return AF_OK;
}

void ffbc3()
{
  const int ii = II(), jj = JJ();
  const double dp = 2.0 * (PINF - P0);
  const double dpm = c07.FFLIN(4) != 0.0 ? 2.0 * c07.FFLIN(3) / c07.FFLIN(4) : 0.0;
  const double ca = std::cos(ALFA), sa = std::sin(ALFA);
  for (int i = 2; i <= ii - 1; ++i) {
    rhs.RHS(jj, 1, i) += dp;
    rhs.RHS(1, 1, i) -= dp;
    rhs.RHS(jj, c05.KMASS, i) -= dpm;
    rhs.RHS(1, c05.KMASS, i) += dpm;
    for (int p = 1; p <= NPOS(); ++p)
      rhs.RHS(jj, c05.KPOS(p), i) -= c01.DYPOS(i, jj, p) * sa + c01.DXPOS(i, jj, p) * ca;
  }
  for (int j = 1; j <= jj; ++j) {
    direction_row(1, j, 1, 2, 3, 4, ALFA, 1.0);
    rhs.RHS(j, c05.KCIRC, 1) = 0.0;
  }
  const double sref = PSISPN;
  for (int j = 1; j <= jj; ++j) {
    // Behind the element the flow leaves turned by the circulation.
    const double dx = statr.X(ii, j) - statr.X(ii - 1, j), dy = statr.Y(ii, j) - statr.Y(ii - 1, j);
    const double k = sref != 0.0 ? CIRC / sref : 0.0;
    auto coef = [&](int g, int node, double rx, double ry) {
      groups[g]->NN2(j, ii) += rx * c01.NX(node, j) + ry * c01.NY(node, j);
      node_motion(j, ii, node, j, rx, ry);
    };
    coef(2, ii - 1, -(sa - k), ca);
    coef(3, ii, sa - k, -ca);
    rhs.RHS(j, 1, ii) = -(dx * (sa - k) - dy * ca);
    rhs.RHS(j, c05.KALFA, ii) += dx * ca + dy * sa;
    rhs.RHS(j, c05.KCIRC, ii) = sref != 0.0 ? -dx / sref : 0.0;
  }
}

namespace
{
// Prandtl-Meyer angle of Mach number sqrt(m2) (0 at and below sonic
// speed), with its derivative along m2.
double prandtl_meyer(double gam, double m2, double &dnu_dm2)
{
  dnu_dm2 = 0.0;
  if (m2 <= 1.0)
    return 0.0;
  const double k = std::sqrt((gam + 1.0) / (gam - 1.0));
  const double s = std::sqrt(m2 - 1.0);
  dnu_dm2 = (1.0 / (1.0 + s * s / (k * k)) - 1.0 / (1.0 + s * s)) / (2.0 * s);
  return k * std::atan(s / k) - std::atan(s);
}

// Adds the derivatives of a residual along nodes (i, j) of the streamline
// j to row r of station st: coefficient member `m` of the node, and its
// node-motion terms.
void add_node(double &m, int r, int st, int i, int j, double rx, double ry)
{
  m += rx * c01.NX(i, j) + ry * c01.NY(i, j);
  node_motion(r, st, i, j, rx, ry);
}

// Residual: the cross product of the segment (a0 -> a1) of streamline ja
// and the segment (b0 -> b1) of streamline jb; derivatives along the four
// nodes into the members given (nullptr: the node is shared and added by
// the caller through the other pointer).
double cross_row(int r, int st, int ja, int a0, int a1, int jb, int b0, int b1, double *ma0, double *ma1,
                 double *mb0, double *mb1)
{
  const double ax = statr.X(a1, ja) - statr.X(a0, ja), ay = statr.Y(a1, ja) - statr.Y(a0, ja);
  const double bx = statr.X(b1, jb) - statr.X(b0, jb), by = statr.Y(b1, jb) - statr.Y(b0, jb);
  add_node(*ma1, r, st, a1, ja, by, -bx);
  add_node(*ma0, r, st, a0, ja, -by, bx);
  add_node(*mb1, r, st, b1, jb, -ay, ax);
  add_node(*mb0, r, st, b0, jb, ay, -ax);
  return ax * by - ay * bx;
}
} // namespace

int ffbc4()
{
  const int ii = II(), jj = JJ();
  const double gam = GAMMA, gm1 = gam - 1.0;
  const bool wall = c03.IFFBC == 5;
  const double sa = std::sin(ALFA), ca = std::cos(ALFA);
  double unused;
  const double nu_inf = prandtl_meyer(gam, c07.MACHIN * c07.MACHIN, unused);

  // Top and bottom: the flow turns by the Prandtl-Meyer angle of the local
  // pressure (simple wave), or follows the freestream (wall).
  for (int side = 0; side < 2; ++side) {
    const int j = side == 0 ? jj : 1;
    const double sign = side == 0 ? 1.0 : -1.0; // residual theta -/+ (nu_inf - nu)
    const char *name = side == 0 ? "top" : "bottom";
    double p_prev = 0.0;
    for (int i = 2; i <= ii - 1; ++i) {
      const double p = c01.PGRID(i, j) + P0;
      const double m2 = (std::pow(p / P0, -gm1 / gam) - 1.0) * 2.0 / gm1;
      double dnu_dm2;
      const double nu = prandtl_meyer(gam, m2, dnu_dm2);
      const double dm2_dp = -(2.0 / gam) * std::pow(p / P0, -gm1 / gam - 1.0) / P0;
      if (m2 <= 1.0) {
        if (i > 2 && p_prev < PSTAR)
          kadu_say(std::string("Subsonic ") + name + " boundary starts at I =", i);
      } else if (i > 2 && p_prev >= PSTAR) {
        kadu_say(std::string("Subsonic ") + name + " boundary ends   at I =", i);
      }
      p_prev = p;
      // The set-up left 2 (p - p0) on the top row and -2 (p - p0) on the
      // bottom one: half of it, times dnu/dp, linearises +-nu.
      const double scale = wall ? 0.0 : 0.5 * dnu_dm2 * dm2_dp;
      for (AbcGroup *g : groups) {
        g->NN1(j, i) *= scale;
        g->NN2(j, i) *= scale;
        g->NN3(j, i) *= scale;
        g->NC1(j, i) *= scale;
        g->NC2(j, i) *= scale;
      }
      abc.E.NN1(j, i) *= scale;
      abc.E.NN2(j, i) *= scale;
      abc.E.NN3(j, i) *= scale;
      for (int c = 2; c <= c03.NRHS; ++c)
        rhs.RHS(j, c, i) *= scale;
      const double dx = statr.X(i, j) - statr.X(i - 1, j), dy = statr.Y(i, j) - statr.Y(i - 1, j);
      const double l2 = dx * dx + dy * dy;
      const double theta = std::atan2(dy, dx) - ALFA;
      const double r = wall ? theta : theta - sign * (nu_inf - nu);
      rhs.RHS(j, 1, i) = -r;
      rhs.RHS(j, c05.KALFA, i) += -1.0;
      add_node(abc.A.NN2(j, i), j, i, i, j, -dy / l2, dx / l2);
      add_node(abc.B.NN2(j, i), j, i, i - 1, j, dy / l2, -dx / l2);
    }
  }

  // Inlet: the top and bottom tubes carry their mass shares at freestream
  // density and speed; the other streamlines enter along the freestream.
  for (int corner = 0; corner < 2; ++corner) {
    const int r = corner == 0 ? jj : 1;
    const int jl = corner == 0 ? jj - 1 : 1, ju = jl + 1;
    const double dx = statr.X(1, ju) - statr.X(1, jl), dy = statr.Y(1, ju) - statr.Y(1, jl);
    clrow(1, r);
    rhs.RHS(r, 1, 1) = -(ca * dy - sa * dx - PSISPN * MF(jl));
    rhs.RHS(r, c05.KALFA, 1) += -sa * dy - ca * dx;
    add_node(corner == 0 ? abc.A.NN2(r, 1) : abc.A.NN3(r, 1), r, 1, 1, ju, -sa, ca);
    add_node(corner == 0 ? abc.A.NN1(r, 1) : abc.A.NN2(r, 1), r, 1, 1, jl, sa, -ca);
  }
  for (int j = 2; j <= jj - 1; ++j) {
    clrow(1, j);
    direction_row(1, j, 1, 2, 3, 4, ALFA, 1.0);
  }

  skutta();

  // Outlet.  Nothing travels upstream through a supersonic exit: every
  // tube that is not a body tube extrapolates its pressure (the set-up's
  // outlet row of the tube, a zero second difference), node row t taking
  // tube t; the top streamline continues straight, and the two wake
  // streamlines of each element leave parallel.  The outlet cell rows keep
  // what the set-up wrote: beside the node row they only fix the outlet
  // cell unknown, which no cell stands behind, at no change.
  for (int t = 1; t <= jj - 1; ++t) {
    if (c14.JWFLAG(t) > 0)
      continue; // lower wall streamline: its row takes the wake condition
    clrow(ii, t);
    for (AbcGroup *g : groups) {
      g->NN2(t, ii) = g->CN1(t, ii);
      g->NN3(t, ii) = g->CN2(t, ii);
      if (g != &abc.A)
        g->NC2(t, ii) = g->CC(t, ii);
    }
    for (int c = 1; c <= c03.NRHS; ++c)
      rhs.RHS(t, c, ii) = rhs.RHS(jj + t, c, ii);
  }
  clrow(ii, jj);
  rhs.RHS(jj, 1, ii) = -cross_row(jj, ii, jj, ii - 2, ii - 1, jj, ii - 1, ii, &abc.Z.NN2(jj, ii),
                                  &abc.B.NN2(jj, ii), &abc.B.NN2(jj, ii), &abc.A.NN2(jj, ii));
  for (int n = 1; n <= NBL(); ++n) {
    const int ju = c14.JW1(n), jl = c14.JW2(n), s2 = c14.IS2(n);
    clrow(ii, jl);
    rhs.RHS(jl, 1, ii) = -cross_row(jl, ii, ju, ii - 1, ii, jl, ii - 1, ii, &abc.B.NW(s2, ii),
                                    &abc.A.NW(s2, ii), &abc.B.NN2(jl, ii), &abc.A.NN2(jl, ii));
  }
  return AF_OK;
}

int setbc()
{
  const int ii = II();
  // Save the wall rows as the set-ups left them.
  for (int s = 1; s <= 2 * NBL(); ++s) {
    const int n = (s + 1) / 2;
    const int j = s % 2 == 1 ? c14.JW1(n) : c14.JW2(n);
    for (int i = 1; i <= ii; ++i) {
      const AbcGroup *order[4] = {&abc.A, &abc.B, &abc.Z, &abc.V};
      for (int d = 0; d < 4; ++d) {
        c22.WROWC(s, i, 5 * d + 0) = order[d]->NN1(j, i);
        c22.WROWC(s, i, 5 * d + 1) = order[d]->NN2(j, i);
        c22.WROWC(s, i, 5 * d + 2) = order[d]->NN3(j, i);
        c22.WROWC(s, i, 5 * d + 3) = order[d]->NC1(j, i);
        c22.WROWC(s, i, 5 * d + 4) = order[d]->NC2(j, i);
      }
      c22.SENN1(s, i) = abc.E.NN1(j, i);
      c22.SENN2(s, i) = abc.E.NN2(j, i);
      c22.SENN3(s, i) = abc.E.NN3(j, i);
      c22.SRHS(s, 1, i) = 0.0;
      for (int c = 2; c <= c03.NRHS; ++c)
        c22.SRHS(s, c, i) = rhs.RHS(j, c, i);
    }
  }
  for (int n = 1; n <= NBL(); ++n) {
    for (int i = 1; i <= ii; ++i)
      abc.A.CC(c14.JW2(n), i) = -1.0;
    if (int st = perstr(n, 2, c14.ILE(n) - 1, false); st != AF_OK)
      return st;
    if (int st = perstr(n, c14.ITE(n) + 1, ii - 1, true); st != AF_OK)
      return st;
    int st = AF_OK;
    if (c10.LMIXIN && n == IELINV) {
      if ((st = dirwal(n, c14.ILE(n), IINV1 - 1)) || (st = dirwal(n, IINV2 + 1, c14.ITE(n))) ||
          (st = invwal(n)))
        return st;
    } else if ((st = dirwal(n, c14.ILE(n), c14.ITE(n)))) {
      return st;
    }
  }
  switch (c03.IFFBC) {
  case 1:
    return ffbc1(false);
  case 2:
    return ffbc2(false);
  case 7:
    return ffbc2(true);
  case 3:
    ffbc3();
    return AF_OK;
  case 4:
  case 5:
    return ffbc4();
  case 6:
    return ffbc1(true);
  default:
    return AF_OK; // the set-up has stopped on any other option
  }
}
