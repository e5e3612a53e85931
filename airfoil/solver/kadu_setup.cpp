// Streamtube equations of the streamline-grid Euler system and their exact
// Newton linearisation.
//
// Every streamtube carries a fixed mass flux, so mass is conserved by
// construction; each cell row is a streamwise momentum or entropy balance
// between two neighbouring cells (with speed upwinding as artificial
// dissipation near sonic and supersonic cells) and each node row a normal
// momentum balance across the streamline.  The rows of one station depend
// on the nodes of stations i-3..i+1 and on the cells i-3..i of their tube.
//
// The derivatives are formed in forward mode: every quantity of a row is a
// value with its derivatives along a fixed set of directions (`Dual`), one
// per local unknown of the stencil (ten node displacements, four cell
// densities) and one per global variable that reaches the tube (total mass
// flow, element mass fraction, actuator-disk enthalpy jump, angle of attack,
// stagnation point, position modes).  The same code evaluated on plain
// doubles gives the preliminary pass and the stand-alone tube evaluation.

#include "af_cpu.h"
#include "af_storage.h"
#include "kadu.h"
#include "kadu_bl_dual.h"
#include "kadu_newton.h"
#include "kadu_report.h"
#include "kadu_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

Vis vis;
Zinl zinl;

namespace
{

// ---------------------------------------------------------------------------
// Directions of the derivatives.
// ---------------------------------------------------------------------------
constexpr int NDIR = 26;                     // 25 in use; an even count lets the compiler pair them
constexpr int dir_node(int offset, int side) // node of station i-3+offset, streamline t+side
{
  return offset + 5 * side;
}
constexpr int dir_cell(int offset) // density of cell i-3+offset
{
  return 10 + offset;
}
constexpr int DIR_GLOBAL = 14; // the first direction of a global variable
constexpr int DIR_ALFA = 14;   // angle of attack
constexpr int DIR_SBLE = 15;   // stagnation point of element 1
constexpr int DIR_MASS = 16;   // total mass flow (tube flux and freestream speed)
constexpr int DIR_MAS1 = 17;   // mass fraction of element 1
constexpr int DIR_DELH = 18;   // actuator-disk enthalpy jump
constexpr int DIR_POS = 19;    // position modes 1..6
// Without position modes their six directions are zero everywhere: the
// set-up then carries only the directions before them.  When, in addition,
// the mass flow, the mass fraction and the enthalpy jump are not variables
// of the run, their derivatives only reach the sink column of inactive
// variables and edge slots that the update multiplies by their zero
// changes: the set-up then carries only the stencil, the angle of attack
// and the stagnation point.  Each direction is computed on its own, so the
// directions carried are the same bit for bit in every version.
constexpr int NDIR_NO_POS = 20;
constexpr int NDIR_LOCAL = 16;
static_assert(NDIR_NO_POS >= DIR_POS && NDIR_NO_POS % 2 == 0);
static_assert(NDIR_LOCAL == DIR_MASS && DIR_SBLE < NDIR_LOCAL);

// Directions of a value type (0 for plain doubles).
template <class T> struct DirCount {
  static constexpr int n = 0;
};
template <int N> struct DirCount<::Dual<N>> {
  static constexpr int n = N;
};
template <class T> constexpr bool is_dual = DirCount<T>::n > 0;

template <int N> inline ::Dual<N> log1p_exp(const ::Dual<N> &a) // ln(1 + e^a)
{
  const double e = std::exp(a.v);
  return chain1(a, std::log1p(e), e / (1.0 + e));
}

using std::exp;
using std::log;
using std::pow;
using std::sqrt;
inline double log1p_exp(double a)
{
  return std::log1p(std::exp(a));
}
inline double value(double a)
{
  return a;
}
template <int N> inline double value(const ::Dual<N> &a)
{
  return a.v;
}
template <class T> T constant(double v)
{
  return T(v);
}
// A value with the derivative 1 along one direction.
template <class T> T seeded(double v, int dir)
{
  T r(v);
  if constexpr (is_dual<T>)
    r.d[dir] = 1.0;
  (void)dir;
  return r;
}
inline void set_value(double &x, double v)
{
  x = v;
}
template <int N> inline void set_value(::Dual<N> &x, double v)
{
  x.v = v;
}
// Directions the value type does not carry are left out.
template <class T> void add_dir(T &x, int dir, double dv)
{
  if constexpr (is_dual<T>)
    if (dir < DirCount<T>::n)
      x.d[dir] += dv;
  (void)x, (void)dir, (void)dv;
}

// The messages of the passes, kept out of line (the main pass is compiled
// as one function; its messages are rare).
template <class... T> [[gnu::noinline]] void say(const T &...items)
{
  kadu_say(items...);
}
[[gnu::noinline]] void say_line(const char *line)
{
  af_message(line);
}

template <class T> struct Vec {
  T x, y;
};
template <class T> Vec<T> operator-(const Vec<T> &a, const Vec<T> &b)
{
  return {a.x - b.x, a.y - b.y};
}
template <class T> Vec<T> operator+(const Vec<T> &a, const Vec<T> &b)
{
  return {a.x + b.x, a.y + b.y};
}
template <class T> Vec<T> operator*(double s, const Vec<T> &a)
{
  return {s * a.x, s * a.y};
}
template <class T> T cross(const Vec<T> &a, const Vec<T> &b)
{
  return a.x * b.y - a.y * b.x;
}
template <class T> T dot(const Vec<T> &a, const Vec<T> &b)
{
  return a.x * b.x + a.y * b.y;
}

// ---------------------------------------------------------------------------
// Constants of one pass.
// ---------------------------------------------------------------------------
enum class Pass { preliminary, main, tube };

struct Consts {
  Pass pass;
  double gam, gm1, gm1g, gg1; // gamma, gamma-1, (gamma-1)/gamma, gamma/(gamma-1)
  double p0, h0, qinf, rho0;
  double mcrit, dm, mucon, mug; // |MUCON|/gamma
  double ct;                    // turning coefficient
  double ramp;                  // E of the dissipation ramp
  double floor_factor;          // MUFLOOR/(|MUCON| + 0.01)
  double fh;                    // enthalpy-jump position factor of the disk
  double qinf_per_mass;         // d qinf / d total mass flow
};

Consts make_consts(Pass pass)
{
  Consts c{};
  c.pass = pass;
  c.gam = GAMMA;
  c.gm1 = GAMMA - 1.0;
  c.gm1g = c.gm1 / GAMMA;
  c.gg1 = GAMMA / c.gm1;
  c.p0 = P0;
  c.h0 = HTINF;
  c.qinf = QINF;
  c.rho0 = RHO0;
  c.mcrit = MCRIT();
  c.dm = pass == Pass::tube ? 1.0 - MCRIT() : std::max(1.0 - MCRIT(), 0.001);
  c.mucon = MUCON();
  c.mug = std::fabs(MUCON()) / GAMMA;
  c.ct = stats.RSTATE(83);
  const double sr = CSETUP * WSETUP;
  c.ramp = pass == Pass::main ? std::exp(std::max(-30.0, -sr * sr)) : 1.0;
  c.floor_factor = c21.C21A / (std::fabs(MUCON()) + 0.01);
  c.fh = c07.ETAH;
  c.qinf_per_mass = c07.FFLIN(4) != 0.0 ? c07.FFLIN(2) / c07.FFLIN(4) : 0.0;
  return c;
}

// ---------------------------------------------------------------------------
// Cells.
// ---------------------------------------------------------------------------
template <class T> struct Cell {
  bool exists = false;
  Vec<T> dl, du, e, c; // lower and upper edge, unit streamwise vector, cross vector
  T ds, A;             // length and width
  T rho, H, m;
  T q, p, M2;
  T qt;   // upwinded speed
  T diss; // the dissipation part of qt (qt - q before its clamp)
  T st;   // entropy measure of the upwinded state
};

// Moves a value's stencil derivatives one station back: the directions of
// the nodes and cell at offset o+1 become those at offset o.
inline void shift_stencil(double &) {}
// Every load before the first store, the node runs four wide: moved in
// place the compiler makes each run a call of the library's overlapping
// move, and through a stored copy the wide loads wait for the narrow
// stores.
template <int N> inline void shift_stencil(::Dual<N> &x)
{
  using V4 = double __attribute__((vector_size(32)));
  static_assert(dir_node(0, 0) == 0 && dir_node(0, 1) == 5 && dir_cell(0) == 10);
  double *d = x.d;
  V4 lo, up;
  std::memcpy(&lo, d + 1, sizeof lo);
  std::memcpy(&up, d + 6, sizeof up);
  const double c1 = d[11], c2 = d[12], c3 = d[13];
  std::memcpy(d, &lo, sizeof lo);
  d[4] = 0.0;
  std::memcpy(d + 5, &up, sizeof up);
  d[9] = 0.0;
  d[10] = c1;
  d[11] = c2;
  d[12] = c3;
  d[13] = 0.0;
}
static_assert(dir_cell(3) == 13);
template <class T> void shift_stencil(Vec<T> &v)
{
  shift_stencil(v.x);
  shift_stencil(v.y);
}
template <class T> void shift_stencil(Cell<T> &c)
{
  for (Vec<T> *v : {&c.dl, &c.du, &c.e, &c.c})
    shift_stencil(*v);
  for (T *x : {&c.ds, &c.A, &c.rho, &c.H, &c.m, &c.q, &c.p, &c.M2, &c.qt, &c.diss, &c.st})
    shift_stencil(*x);
}

// Node (k, j) with its derivatives: its displacement along (NX, NY) when
// `dir` >= 0, and the node sensitivities to the global variables.
template <class T> Vec<T> node(int k, int j, int dir)
{
  Vec<T> p{constant<T>(statr.X(k, j)), constant<T>(statr.Y(k, j))};
  if (dir >= 0) {
    add_dir(p.x, dir, c01.NX(k, j));
    add_dir(p.y, dir, c01.NY(k, j));
  }
  add_dir(p.x, DIR_ALFA, c01.DXROT(k, j));
  add_dir(p.y, DIR_ALFA, c01.DYROT(k, j));
  add_dir(p.x, DIR_SBLE, c01.DXE(k, j, 1));
  add_dir(p.y, DIR_SBLE, c01.DYE(k, j, 1));
  for (int q = 1; q <= NPOSX && DIR_POS + q - 1 < DirCount<T>::n; ++q) {
    add_dir(p.x, DIR_POS + q - 1, c01.DXPOS(k, j, q));
    add_dir(p.y, DIR_POS + q - 1, c01.DYPOS(k, j, q));
  }
  return p;
}

// Weights of the lower and upper edge in a cell's streamwise vector: the
// cells just before the stagnation point lean towards the element.
void edge_weights(int t, int k, double &al, double &au)
{
  al = au = 0.5;
  if (k < 2)
    return;
  for (int n = 1; n <= NBL(); ++n) {
    if (k != c14.ILE(n) - 1 && k != c14.ILE(n))
      continue;
    if (t == c14.JW1(n)) {
      al = 0.3;
      au = 0.7;
    } else if (t == c14.JW1(n) - 2) {
      al = 0.7;
      au = 0.3;
    }
  }
}

// Geometry and state of cell k of tube t; `off` is its place in the stencil
// (cell i-3+off), -1 for a cell outside it (no derivatives).  AF_STOP on a
// degenerate cell.
template <class T> int make_cell(const Consts &cs, int t, int k, int off, Cell<T> &cl, bool report)
{
  const int dn0 = off >= 0 ? dir_node(off, 0) : -1;
  const int dn1 = off >= 0 ? dir_node(off + 1, 0) : -1;
  const Vec<T> a = node<T>(k, t, dn0);
  const Vec<T> b = node<T>(k + 1, t, dn1);
  const Vec<T> c = node<T>(k, t + 1, off >= 0 ? dir_node(off, 1) : -1);
  const Vec<T> d = node<T>(k + 1, t + 1, off >= 0 ? dir_node(off + 1, 1) : -1);
  double al, au;
  edge_weights(t, k, al, au);
  cl.exists = true;
  cl.dl = b - a;
  cl.du = d - c;
  const Vec<T> s = al * cl.dl + au * cl.du;
  cl.ds = sqrt(dot(s, s));
  cl.c = 0.5 * ((c + d) - (a + b));
  cl.rho = off >= 0 ? seeded<T>(RHOC(k, t), dir_cell(off)) : constant<T>(RHOC(k, t));
  cl.H = constant<T>(HTC(k, t));
  add_dir(cl.H, DIR_DELH, c01.DHT(k, t));
  cl.m = constant<T>(c11.MFLOW(t));
  add_dir(cl.m, DIR_MASS, c11.MFB(t));
  add_dir(cl.m, DIR_MAS1, c11.WTG(t, 1));
  if (!(value(cl.ds) > 0.0) || !(value(cl.rho) > 0.0) || !(value(cl.H) > 0.0)) {
    say("SETUP:  Degenerate cell i j =", k, t);
    return AF_STOP;
  }
  cl.e = {s.x / cl.ds, s.y / cl.ds};
  cl.A = cross(s, cl.c) / cl.ds;
  if (!(value(cl.A) > 0.0)) {
    say("SETUP:  Degenerate cell i j =", k, t);
    return AF_STOP;
  }
  cl.q = cl.m / (cl.rho * cl.A);
  const double lim = 2.0 * value(cl.H);
  const bool first_unclamped = cs.pass == Pass::preliminary && k == 1;
  if (value(cl.q) * value(cl.q) > lim && !first_unclamped) {
    if (cs.pass != Pass::preliminary && report)
      say("Neg. temp., q i j =", value(cl.q), k, t);
    // The clamped speed keeps the derivative form of m/(rho A).
    const double qc = 0.95 * std::sqrt(lim);
    T q = constant<T>(qc);
    if constexpr (is_dual<T>) {
      const double m = cl.m.v, rho = cl.rho.v;
      for (int n = 0; n < DirCount<T>::n; ++n)
        q.d[n] = qc / m * cl.m.d[n] - qc / rho * cl.rho.d[n] - rho * qc * qc / m * cl.A.d[n];
    }
    cl.q = q;
  }
  const T h = cl.H - 0.5 * (cl.q * cl.q);
  cl.p = cs.gm1g * (cl.rho * h);
  cl.M2 = (cl.q * cl.q) / (cs.gm1 * h);
  if constexpr (std::is_same_v<T, double>) {
    // At low Mach number the tube evaluation may take p - P0 from its series
    // in q^2, which avoids the cancellation of the difference form.
    const double x = cl.q * cl.q / (cs.gm1 * cl.H);
    if (cs.pass == Pass::tube && stati.ISTATE(14) == 2 && x < 0.02) {
      const double rs = cl.rho * std::pow(1.0 - cl.q * cl.q / (2.0 * cl.H), -1.0 / cs.gm1);
      cl.p = cs.p0 + 0.5 * rs * cl.q * cl.q * ((0.25 - (2.0 - cs.gam) / 24.0 * x) * x - 1.0);
    }
  }
  return AF_OK;
}

// Freestream speed as seen by the upwinding (it moves with the mass flow).
template <class T> T qinf_value(const Consts &cs)
{
  T q = constant<T>(cs.qinf);
  add_dir(q, DIR_MASS, cs.qinf_per_mass);
  return q;
}

// Upwinded speed of cell k from the cells before it (prev2 may be absent:
// then the freestream speed and a length of 0 stand for it).
template <class T>
void upwind(const Consts &cs, int t, int k, Cell<T> &cur, const Cell<T> *prev, const Cell<T> *prev2,
            bool report)
{
  const T qinf = qinf_value<T>(cs);
  if (prev == nullptr && cs.pass == Pass::tube) {
    cur.diss = constant<T>(0.0); // the stand-alone evaluation does not upwind its first cell
  } else if (prev == nullptr) {
    T mu1 = constant<T>(0.0);
    if (value(cur.M2) > 1.0)
      mu1 = cs.mug * (1.0 - 1.0 / cur.M2);
    cur.diss = mu1 * (qinf - cur.q);
  } else {
    const T q2 = prev2 != nullptr ? prev2->q : qinf;
    const T ds2 = prev2 != nullptr ? prev2->ds : constant<T>(0.0);
    const T mb = 0.5 * (prev->M2 + cur.M2);
    // Far below the sonic speed the coefficient is 0 with no derivative
    // (also for a cell at rest, where 1/Mb has none).
    const double xv = (1.0 - 1.0 / value(mb)) / cs.dm;
    T mu = constant<T>(0.0);
    if (xv > 10.0)
      mu = cs.mug * (1.0 - 1.0 / mb);
    else if (xv >= -10.0)
      mu = (cs.mug * cs.dm) * log1p_exp((1.0 - 1.0 / mb) / cs.dm);
    const T mue = mu * (cs.ramp + (1.0 - cs.ramp) * cs.floor_factor);
    const double s2 =
        (cs.mucon >= 0.0 && (value(prev->q) - value(q2)) * (value(cur.q) - value(prev->q)) >= 0.0) ? 1.0
                                                                                                   : 0.0;
    cur.diss = -(mue * (cur.q - prev->q));
    if (s2 != 0.0)
      cur.diss = cur.diss + (cs.ramp * s2) * (mu * ((prev->ds + cur.ds) / (ds2 + prev->ds)) * (prev->q - q2));
  }
  cur.qt = cur.q + cur.diss;
  // A speed beyond the limit of the stagnation enthalpy is cut back; the
  // derivatives stay those of the unclamped speed.
  const bool first_vs_freestream = cs.pass == Pass::preliminary && prev == nullptr;
  const double lim = 2.0 * (first_vs_freestream ? cs.h0 : value(cur.H));
  if (value(cur.qt) * value(cur.qt) > lim) {
    if (report)
      say("Neg. temp., q qs i j =", value(cur.q), value(cur.qt), k, t);
    set_value(cur.qt, 0.95 * std::sqrt(lim));
  }
  const T ht = cur.H - 0.5 * (cur.qt * cur.qt);
  cur.st = cs.gg1 * log(ht / cs.h0) + log(cs.p0 / cur.p);
}

// ---------------------------------------------------------------------------
// Rows of one tube.
// ---------------------------------------------------------------------------

// Column of the right-hand side that a global direction feeds (0: none).
int global_column(int dir)
{
  switch (dir) {
  case DIR_MASS:
    return c05.KMASS;
  case DIR_MAS1:
    return c05.KMAS1(1);
  case DIR_DELH:
    return c05.KDELH;
  case DIR_ALFA:
    return c05.KALFA;
  case DIR_SBLE:
    return c05.KSBLE(1);
  default:
    if (dir >= DIR_POS && dir < DIR_POS + NPOSX) {
      const int p = dir - DIR_POS + 1;
      return p <= NPOS() ? c05.KPOS(p) : -1;
    }
    return -1;
  }
}

// Writes the global-variable columns of row r at station i: assigned for a
// cell row, added for a node row.
template <int N> void store_globals(int r, int i, const ::Dual<N> &R, bool add)
{
  for (int dir = DIR_GLOBAL; dir < N; ++dir) {
    const int col = global_column(dir);
    if (col < 0)
      continue;
    double &slot = rhs.RHS(r, col, i);
    slot = add ? slot + R.d[dir] : R.d[dir];
  }
}

AbcGroup *group_of(int off)
{
  AbcGroup *g[4] = {&abc.V, &abc.Z, &abc.B, &abc.A};
  return g[off];
}

// Cell row t of station i: coefficients by station offset, -R in column 1.
template <int N> void store_cell_row(int t, int i, const ::Dual<N> &R, int first_off, int last_node_off)
{
  const int jj = JJ();
  for (int off = first_off; off <= last_node_off; ++off) {
    const int st = i - 3 + off;
    if (st < 1)
      continue;
    if (off == 4) {
      abc.E.CN1(t, i) = R.d[dir_node(4, 0)];
      abc.E.CN2(t, i) = R.d[dir_node(4, 1)];
      continue;
    }
    AbcGroup &g = *group_of(off);
    g.CN1(t, i) = R.d[dir_node(off, 0)];
    g.CN2(t, i) = R.d[dir_node(off, 1)];
    g.CC(t, i) = R.d[dir_cell(off)];
  }
  rhs.RHS(jj + t, 1, i) = -R.v;
  store_globals(jj + t, i, R, false);
}

// Adds a tube's contribution G to node row k (k = t, the lower streamline,
// or t+1, the upper one) of station i.
template <int N> void add_node_row(int k, int t, int i, const ::Dual<N> &G)
{
  const bool upper = k == t + 1;
  for (int off = 0; off <= 4; ++off) {
    if (i - 3 + off < 1)
      continue;
    const double dlo = G.d[dir_node(off, 0)];
    const double dup = G.d[dir_node(off, 1)];
    if (off == 4) {
      (upper ? abc.E.NN1 : abc.E.NN2)(k, i) += dlo;
      (upper ? abc.E.NN2 : abc.E.NN3)(k, i) += dup;
      continue;
    }
    AbcGroup &g = *group_of(off);
    (upper ? g.NN1 : g.NN2)(k, i) += dlo;
    (upper ? g.NN2 : g.NN3)(k, i) += dup;
    (upper ? g.NC1 : g.NC2)(k, i) += G.d[dir_cell(off)];
  }
  rhs.RHS(k, 1, i) -= G.v;
  store_globals(k, i, G, true);
}

// Whether the cell row of tube t at station i lies in the leading-edge zone
// (ISMOM 3): close behind the stagnation point of the nearest element below
// or above the tube.
bool leading_edge_zone(int t, int i, int below, int above)
{
  if (below > 0 && i <= c14.ILE(below) + 20 && t < c14.JW1(below) + 5)
    return true;
  return above > 0 && i <= c14.ILE(above) + 20 && t >= c14.JW2(above) - 5;
}

// Slot of the 19 edge-quantity derivatives for each direction (0: none).
int edge_slot(int dir)
{
  switch (dir) {
  case dir_cell(2):
    return 1;
  case dir_cell(3):
    return 2;
  case DIR_MASS:
    return 3;
  case dir_node(2, 0):
    return 4;
  case dir_node(2, 1):
    return 5;
  case dir_node(3, 0):
    return 6;
  case dir_node(3, 1):
    return 7;
  case dir_node(4, 0):
    return 8;
  case dir_node(4, 1):
    return 9;
  case DIR_ALFA:
    return 10;
  case DIR_DELH:
    return 11;
  case DIR_MAS1:
    return 12;
  case DIR_SBLE:
    return 13;
  default:
    return dir >= DIR_POS && dir < DIR_POS + NPOSX ? 14 + dir - DIR_POS : 0;
  }
}

template <class T>
void edge_fields(const Consts &cs, int t, int i, int s, double g, const Cell<T> &c1, const Cell<T> &c2,
                 const T &turn)
{
  const T qs = c1.q + c2.q;
  const T ungrad = g * (cross(c1.e, c2.e) * qs / (c1.ds + c2.ds));
  const T mean = 0.5 * qs;
  const T grad = 0.25 * ((c1.A + c2.A) * ungrad);
  const T turning = (0.25 * cs.ct) * (qs * turn / (c1.ds * c2.ds));
  T uinv = mean - grad - turning;
  const int n = (s + 1) / 2;
  if (value(uinv) < 0.0) {
    if (i > c14.ILE(n))
      say("UINV<0 at I,IS,UINV ", i, s, value(uinv));
    uinv = -turning; // only the turning part keeps its derivatives
    set_value(uinv, 1e-8 * cs.qinf);
  }
  if constexpr (is_dual<T>) {
    if (cs.pass != Pass::main)
      return;
    const double e = -1.0 / cs.gm1;
    const T rs = 0.5 *
                 (c1.rho * pow(1.0 - c1.q * c1.q / (2.0 * c1.H), e) +
                  c2.rho * pow(1.0 - c2.q * c2.q / (2.0 * c2.H), e)) /
                 cs.rho0;
    c11.UEINV(i, s) = uinv.v;
    c11.UEGRAD(i, s) = ungrad.v;
    c11.RHO0F(i, s) = rs.v;
    c11.H0(i, s) = 0.5 * (c1.H.v + c2.H.v);
    ues.H0_DELH(i, s) = 0.5 * (c01.DHT(i - 1, t) + c01.DHT(i, t));
    for (int slot = 1; slot <= 19; ++slot) {
      ues.UEINV_D(i, s, slot) = 0.0;
      ues.RHO0F_D(i, s, slot) = 0.0;
      ues.UEGRAD_D(i, s, slot) = 0.0;
    }
    for (int dir = 0; dir < DirCount<T>::n; ++dir) {
      const int slot = edge_slot(dir);
      if (slot == 0)
        continue;
      ues.UEINV_D(i, s, slot) = uinv.d[dir];
      ues.RHO0F_D(i, s, slot) = rs.d[dir];
      ues.UEGRAD_D(i, s, slot) = ungrad.d[dir];
    }
  }
}

// Pressure of the last cell of each tube (main pass), for the weighted exit
// pressure.
double exit_pressure[JX + 1];

// Outputs of the stand-alone tube evaluation.
struct TubeOut {
  double *q, *qt, *p, *pi1, *pi2;
};

// All rows of flow tube t.  below/above: the nearest elements for the
// leading-edge zone.  The preliminary pass keeps the largest residual
// ratio in rmax.
template <class T> int sweep_tube(const Consts &cs, int t, int below, int above, double &rmax, TubeOut *out)
{
  const int ii = II();
  const bool main_pass = cs.pass == Pass::main;
  const double qstar_h = cs.pass == Pass::preliminary ? cs.h0 : HTC(1, t);
  const double qstar = std::sqrt(2.0 * qstar_h * cs.gm1 / (cs.gam + 1.0));
  if (main_pass)
    QSTAR = qstar;
  int side = 0; // wall side whose edge fields this tube gives
  double gsign = 0.0;
  for (int n = 1; n <= NBL(); ++n) {
    if (t == c14.JW1(n)) {
      side = c14.IS1(n);
      gsign = 1.0;
    } else if (t + 1 == c14.JW2(n)) {
      side = c14.IS2(n);
      gsign = -1.0;
    }
  }

  // Cells i-3..i of the stencil of station i, cell(offset): a ring that
  // turns by one place per station.
  Cell<T> ring[4]{};
  int base = 0;
  auto cell = [&](int off) -> Cell<T> & { return ring[(base + off) & 3]; };
  auto build = [&](int i, int first_off, int last_off) {
    for (int off = 0; off < 4; ++off) {
      cell(off).exists = false;
      const int k = i - 3 + off;
      if (off < first_off || off > last_off || k < 1 || k > ii - 1)
        continue;
      if (int st = make_cell(cs, t, k, off, cell(off), off == last_off); st != AF_OK)
        return st;
    }
    return AF_OK;
  };
  auto cell_at = [&](int off) -> Cell<T> * { return off >= 0 && cell(off).exists ? &cell(off) : nullptr; };
  auto upwind_at = [&](int i, int off, bool report) {
    upwind(cs, t, i - 3 + off, cell(off), cell_at(off - 1), off >= 1 ? cell_at(off - 2) : nullptr, report);
  };

  // Inlet row: the first cell's entropy is the freestream's.
  if (int st = build(1, 3, 3); st != AF_OK)
    return st;
  upwind_at(1, 3, true);
  const T rin = cell(3).p * cell(3).st;
  if (out != nullptr) {
    out->q[1] = value(cell(3).q);
    out->qt[1] = value(cell(3).qt);
    out->p[1] = value(cell(3).p) - cs.p0;
  }
  if constexpr (is_dual<T>) {
    if (main_pass) {
      c01.Q(1, t) = value(cell(3).q);
      store_cell_row(t, 1, rin, 3, 4);
      const int jj = JJ();
      zinl.ZINC(t, 1) = abc.A.CN1(t, 1);
      zinl.ZINC(t, 2) = abc.A.CN2(t, 1);
      zinl.ZINC(t, 3) = abc.A.CC(t, 1);
      zinl.ZINC(t, 4) = abc.E.CN1(t, 1);
      zinl.ZINC(t, 5) = abc.E.CN2(t, 1);
      for (int c = 1; c <= c03.NRHS; ++c)
        zinl.ZINR(t, c) = rhs.RHS(jj + t, c, 1);
    }
  }

  for (int i = 2; i <= ii - 1; ++i) {
    // The stencil moves one cell on: the three newest cells of the last
    // station, upwinded there as they would be here, keep their values and
    // take the derivative directions of their new places; one new cell.
    base = (base + 1) & 3;
    for (int off = 0; off < 3; ++off)
      shift_stencil(cell(off));
    cell(3).exists = false;
    if (int st = make_cell(cs, t, i, 3, cell(3), true); st != AF_OK)
      return st;
    upwind_at(i, 3, true);
    Cell<T> &c1 = cell(2);
    Cell<T> &c2 = cell(3);
    if (main_pass)
      c01.Q(i, t) = value(c2.q);

    // Station measures.
    const int dl = dir_node(2, 0), du = dir_node(2, 1), ul = dir_node(4, 0), uu = dir_node(4, 1);
    const Vec<T> tl = 0.5 * (node<T>(i + 1, t, ul) - node<T>(i - 1, t, dl));
    const Vec<T> tu = 0.5 * (node<T>(i + 1, t + 1, uu) - node<T>(i - 1, t + 1, du));
    const Vec<T> tm = 0.5 * (tl + tu);
    const Vec<T> nb = 0.5 * (c1.c + c2.c);
    const T jac = 1.0 / cross(tm, nb);
    const T turn = cross(c1.dl, c2.dl) - cross(c1.du, c2.du);
    const T qs = c1.q + c2.q;
    const T kt = (cs.ct / 16.0) * ((c1.rho + c2.rho) * (qs * qs) * turn / (c1.ds * c2.ds));

    // Streamwise rows.
    const T lh = log(c2.H / (c1.H + cs.fh * (c2.H - c1.H)));
    const T rs = (c1.p - c2.p) + kt * jac * cross(tl, tu) +
                 c1.m * jac * (c1.qt * dot(c1.e, tm) - c2.qt * dot(c2.e, tm)) +
                 0.5 * ((c1.rho + c2.rho) * (c2.H - c1.H) - (c1.p + c2.p) * cs.gg1 * lh);
    const T re = cs.pass == Pass::preliminary ? 0.5 * ((c1.p + c2.p) * (c2.st - c1.st))
                                              : 0.5 * ((c1.p + c2.p) * ((c2.st - c1.st) - cs.gg1 * lh));
    T w = constant<T>(1.0);
    switch (c03.ISMOM) {
    case 1:
      break;
    case 2:
      w = constant<T>(0.0);
      break;
    case 3: {
      bool zone = leading_edge_zone(t, i, below, above);
      if (zone && cs.pass == Pass::preliminary)
        zone = std::fabs(HTC(i, t) / HTC(i - 1, t) - 1.0) <= 1e-5;
      w = constant<T>(zone ? 0.0 : 1.0);
      break;
    }
    case 4: {
      const T qinf = qinf_value<T>(cs);
      const Cell<T> *c0 = cell_at(1);
      const Cell<T> *cm = cell_at(0);
      const T q0 = c0 != nullptr ? c0->q : qinf;
      const T qm = cm != nullptr ? cm->q : qinf;
      T sum = constant<T>(0.0);
      const T steps[3] = {(q0 - qm) / qstar, (c1.q - q0) / qstar, (c2.q - c1.q) / qstar};
      for (const T &dk : steps)
        if (value(dk) < 0.0)
          sum = sum + (dk / 0.001) * (dk / 0.001);
      const T e1 = value(sum) > 25.0 ? constant<T>(std::exp(-25.0)) : exp(-sum);
      T gq = 0.5 * ((c2.rho * c2.q / c2.p - c1.rho * c1.q / c1.p) * (c1.diss + c2.diss));
      if (value(gq) >= 0.0)
        gq = constant<T>(0.0);
      const T g2 = (gq / 5e-5) * (gq / 5e-5);
      const T e2 = value(g2) > 25.0 ? constant<T>(std::exp(-25.0)) : exp(-g2);
      w = (1.0 - e1) * (1.0 - e2);
      break;
    }
    default:
      say_line("SETUP:  Illegal ISMOM trigger.");
      return AF_STOP;
    }
    for (int n = 1; n <= NBL(); ++n)
      if ((t == c14.JW1(n) || t == c14.JW1(n) - 2) && i >= c14.ILE(n) - 1 && i <= c14.ILE(n) + 1)
        w = constant<T>(0.0);
    const T rcell = w * rs + (1.0 - w) * re;

    // Normal force and pressure across the tube, shared by its two nodes.
    const T f = c1.m * jac * (c1.qt * dot(c1.e, nb) - c2.qt * dot(c2.e, nb)) + kt * jac * cross(c1.c, c2.c);
    const T pp = 2.0 * kt + (c1.p - cs.p0) + (c2.p - cs.p0);

    if (out != nullptr) {
      out->q[i] = value(c2.q);
      out->qt[i] = value(c2.qt);
      out->p[i] = value(c2.p) - cs.p0;
      out->pi1[i] = 0.5 * (value(pp) - value(f));
      out->pi2[i] = 0.5 * (value(pp) + value(f));
    }
    if (cs.pass == Pass::preliminary) {
      const double r = value(rcell) / (value(c1.p) + value(c2.p));
      if (std::fabs(r) > std::fabs(rmax))
        rmax = r;
    }
    if (side != 0)
      edge_fields(cs, t, i, side, gsign, c1, c2, turn);
    if constexpr (is_dual<T>) {
      if (main_pass) {
        if (value(w) < 0.5)
          stati.ISTFLG((t - 1) / 30 + 1, i) |= 1 << ((t - 1) % 30);
        store_cell_row(t, i, rcell, 0, 4);
        add_node_row(t, t, i, f - pp);
        add_node_row(t + 1, t, i, f + pp);
        c01.PGRID(i, t) = 0.5 * (pp.v - f.v);
        c01.PGRID(i, t + 1) = 0.5 * (pp.v + f.v);
      }
    }
  }

  // Outlet row: the exit pressure against the weighted exit pressure of
  // all tubes, which is added afterwards.  A supersonic exit (IFFBC 4 and
  // 5) imposes no pressure: the row extrapolates, the second difference of
  // the last three cell pressures is zero, and neither the weighted exit
  // pressure nor its variable DPREX enters.
  if constexpr (is_dual<T>) {
    if (main_pass && ii >= 2) {
      if (int st = build(ii, 0, 2); st != AF_OK)
        return st;
      const bool extrapolate = c03.IFFBC >= 4;
      T q = cell(2).p;
      if (extrapolate && cell(0).exists)
        q = cell(2).p - 2.0 * cell(1).p + cell(0).p;
      const double wt = MF(t);
      exit_pressure[t] = cell(2).p.v;
      const T r = wt * q;
      store_cell_row(t, ii, r, 0, 3);
      abc.A.CC(t, ii) = -1.0;
      const int kp = c05.KPREX;
      rhs.RHS(JJ() + t, kp, ii) = extrapolate ? 0.0 : -wt;
    }
  }
  return AF_OK;
}

// The tubes in order, with their nearest elements for the leading-edge zone.
template <class T> int sweep(const Consts &cs, double &rmax, int only_tube = 0, TubeOut *out = nullptr)
{
  int below = 0;
  int above = NBL();
  for (int t = 1; t <= JJ() - 1; ++t) {
    if (c14.JWFLAG(t) > 0)
      continue; // body cell
    if (c14.JWFLAG(t) < 0) {
      below = (1 - c14.JWFLAG(t)) / 2;
      above = 0;
      for (int u = t; u <= JJ() - 1; ++u)
        if (c14.JWFLAG(u) > 0) {
          above = c14.JWFLAG(u) / 2;
          break;
        }
    }
    if (only_tube != 0 && t != only_tube)
      continue;
    if (int st = sweep_tube<T>(cs, t, below, above, rmax, out); st != AF_OK)
      return st;
  }
  return AF_OK;
}

// Clears the first ii stations of an array whose last index is the station.
template <class A> void clear_prefix(A &member, int ii)
{
  std::memset(static_cast<void *>(member.data()), 0, sizeof(double) * (member.size() / IX) * ii);
}

// Clears the coefficients of stations 1..ii (the rest is never read).
void clear_stations(Vis &v, int ii)
{
  for (auto *m : {&v.BLZN, &v.BLBN, &v.BLAN, &v.BLEN})
    clear_prefix(*m, ii);
  for (auto *m : {&v.BLZC, &v.BLBC, &v.BLAC})
    clear_prefix(*m, ii);
  for (auto *m : {&v.BLBV, &v.BLAV})
    clear_prefix(*m, ii);
  for (auto *m : {&v.WLBV, &v.WLAV})
    clear_prefix(*m, ii);
}

// The node and cell members only in the rows 1..jj of the grid's
// streamlines, which are all that is written and read.
void clear_stations(Abc &a, int ii, int jj)
{
  auto clear_rows = [ii, jj](NodeI &member) {
    for (int i = 1; i <= ii; ++i)
      std::fill_n(&member(1, i), jj, 0.0);
  };
  for (AbcGroup *g : {&a.V, &a.Z, &a.A, &a.B}) {
    for (NodeI *m : {&g->NN1, &g->NN2, &g->NN3, &g->NC1, &g->NC2, &g->CN1, &g->CN2, &g->CC})
      clear_rows(*m);
    clear_prefix(g->NW, ii);
  }
  for (NodeI *m : {&a.E.NN1, &a.E.NN2, &a.E.NN3, &a.E.CN1, &a.E.CN2})
    clear_rows(*m);
  clear_prefix(a.E.NW, ii);
}

// The main pass over every tube with N directions.  Further versions are
// one function for wide registers (everything it calls inlined), taken
// where the processor has them: the derivative arithmetic is loops over
// the directions, eight of them to an instruction with the widest
// registers.  Each direction is computed by the same operations in every
// version (no fused multiply-adds: the library is built without
// contraction), so the results agree bit for bit.
template <int N> AF_WIDE_TARGET __attribute__((flatten)) int sweep_main_wide(const Consts &cs, double &rmax)
{
  return sweep<::Dual<N>>(cs, rmax);
}
#if defined(__x86_64__) && defined(__GNUC__)
template <int N>
__attribute__((target("avx512f,prefer-vector-width=512"), flatten)) int sweep_main_widest(const Consts &cs,
                                                                                          double &rmax)
{
  return sweep<::Dual<N>>(cs, rmax);
}
#endif
template <int N> int sweep_main(const Consts &cs, double &rmax)
{
#if defined(__x86_64__) && defined(__GNUC__)
  if (kadu_widest())
    return sweep_main_widest<N>(cs, rmax);
#endif
  static const bool wide = AF_WIDE_AVAILABLE();
  return wide ? sweep_main_wide<N>(cs, rmax) : sweep<::Dual<N>>(cs, rmax);
}

// Whether no node moves with a position mode (no position mode is active
// and the node fields of every mode are zero).
bool position_directions_zero(int ii, int jj)
{
  if (NPOS() != 0)
    return false;
  for (int q = 1; q <= NPOSX; ++q)
    for (int j = 1; j <= jj; ++j)
      for (int k = 1; k <= ii; ++k)
        if (c01.DXPOS(k, j, q) != 0.0 || c01.DYPOS(k, j, q) != 0.0)
          return false;
  return true;
}

} // namespace

void picalc(int j, double *q, double *qt, double *p, double *pi1, double *pi2)
{
  const Consts cs = make_consts(Pass::tube);
  double rmax = 0.0;
  TubeOut out{q, qt, p, pi1, pi2};
  (void)sweep<double>(cs, rmax, j, &out);
}

namespace
{
bool widest_allowed = true;
}

bool kadu_widest()
{
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return has && widest_allowed;
#else
  return false;
#endif
}

void kadu_allow_widest(bool allowed)
{
  widest_allowed = allowed;
}

int setup0()
{
  const Consts cs = make_consts(Pass::preliminary);
  double rmax = 0.0;
  if (int st = sweep<double>(cs, rmax); st != AF_OK)
    return st;
  c21.C21B = rmax;
  return AF_OK;
}

int setup()
{
  // Clear the system; the boundary-layer rows that nobody fills keep a
  // unit diagonal.
  const int ii = II(), jj = JJ();
  clear_stations(abc, ii, jj);
  clear_stations(vis, ii);
  std::memset(static_cast<void *>(&zinl), 0, sizeof zinl);
  const int nrow = 2 * jj + 6 * NBL() - 1;
  for (int i = 1; i <= ii; ++i)
    for (int c = 0; c <= std::min(c03.NRHS, NGLX); ++c)
      for (int r = 1; r <= nrow; ++r)
        rhs.RHS(r, c, i) = 0.0;
  for (int i = 1; i <= IX; ++i)
    for (int w = 1; w <= 3; ++w)
      stati.ISTFLG(w, i) = 0;
  for (int n = 1; n <= NBL(); ++n)
    for (int i = 1; i <= ii; ++i)
      for (int k = 1; k <= 3; ++k) {
        vis.BLAV(k, 2 * n - 1, k, i) = 1.0;
        vis.BLAV(k, 2 * n, 3 + k, i) = 1.0;
      }
  stats.RSTATE(81) = 5e-5;
  stats.RSTATE(82) = 0.001;

  const Consts cs = make_consts(Pass::main);
  double rmax = 0.0;
  bool flow_globals = c05.KMASS != 0 || c05.KDELH != 0;
  for (int e = 1; e <= NBX; ++e)
    flow_globals = flow_globals || c05.KMAS1(e) != 0;
  const int st = !position_directions_zero(ii, jj) ? sweep_main<NDIR>(cs, rmax)
                 : flow_globals                    ? sweep_main<NDIR_NO_POS>(cs, rmax)
                                                   : sweep_main<NDIR_LOCAL>(cs, rmax);
  if (st != AF_OK)
    return st;

  // The weighted exit pressure, held fixed in the outlet rows of a
  // subsonic exit.
  if (ii >= 2) {
    double pw = 0.0;
    for (int t = 1; t <= jj - 1; ++t)
      if (c14.JWFLAG(t) <= 0)
        pw += MF(t) * exit_pressure[t];
    PREX = pw;
    if (c03.IFFBC <= 3)
      for (int t = 1; t <= jj - 1; ++t)
        if (c14.JWFLAG(t) <= 0)
          rhs.RHS(jj + t, 1, ii) += MF(t) * pw;
  }
  stati.ISTATE(14) = 1;
  return AF_OK;
}
