// Tracing of the skeleton streamlines through the panel flow and their
// assembly (see stream.h).
//
// Every traced point is predicted one potential step along the flow and then
// corrected by Newton steps on the linearised relations dphi = u dx + v dy,
// dpsi = -v dx + u dy until it lies on the line's stream function and the
// step's potential.  The branch angles of each point, seen from node 1 of
// every element, are continued from the previous point of the same line,
// so the logarithms of the panel evaluation stay on one branch.
#include "stream.h"

#include "af_spline.h"

#include <algorithm>
#include <cmath>

// The finished lines: strgen fills the points, potentials and index limits, then skeleton_splines
// adds arc length and derivatives.
Skeleton skel;
// Raw traces per element or far-field side, written by wakset, inlset and ffsset and read by
// strgen. ffsset also starts from the inlet trace of element 1.
Traced trace;

namespace
{

// Branch angles of the point under evaluation, continued from `ref`.
struct Branch {
  // Angles of the last accepted point, one for each element; they change only in from_node and
  // keep.
  double ref[NBX];
  double cur[NBX];
  // References of a line's first point: the stored angle of node `node`
  // of element e (one element: the same table for every k).
  void from_node(int node, int e)
  {
    for (int k = 1; k <= pani.NEL; ++k)
      ref[k - 1] = panr.ANGREF(node, e);
  }
  // Leaves ref alone, so a rejected trial point does not disturb the angles the next trial starts
  // from.
  void at(double x, double y)
  {
    for (int k = 1; k <= pani.NEL; ++k)
      cur[k - 1] = atanc(x - panr.XP(1, k), y - panr.YP(1, k), ref[k - 1]);
  }
  // To be called once a point is accepted, so that the next point of the line continues from its
  // angles.
  void keep()
  {
    for (int k = 0; k < pani.NEL; ++k)
      ref[k] = cur[k];
  }
};

struct Eval {
  double psi = 0, phi = 0, u = 0, v = 0;
};

Eval evaluate(Branch &b, double x, double y)
{
  Eval e;
  b.at(x, y);
  psiphi(0, 0, x, y, b.cur, e.psi, e.phi, e.u, e.v);
  return e;
}

// inside means that the velocity came out exactly zero, which the callers treat as a point within
// an element; done also covers five corrections used up without meeting tol.
enum class Newton { done, inside };

// At most 5 Newton corrections of (x, y) toward (psit, phit); e holds the
// last evaluation.  Stops early after a correction shorter than sqrt(tol).
Newton correct(Branch &b, double &x, double &y, double psit, double phit, double tol, Eval &e)
{
  for (int it = 0; it < 5; ++it) {
    e = evaluate(b, x, y);
    const double q2 = e.u * e.u + e.v * e.v;
    if (q2 == 0.0)
      return Newton::inside;
    // The two linear relations solved for the shift. For u = 2, v = 0, dphi = 0.1 and dpsi = 0.04
    // the point moves by (0.05, 0.02).
    const double dpsi = psit - e.psi, dphi = phit - e.phi;
    const double dx = (e.u * dphi - e.v * dpsi) / q2, dy = (e.v * dphi + e.u * dpsi) / q2;
    x += dx;
    y += dy;
    if (dx * dx + dy * dy < tol)
      break;
  }
  return Newton::done;
}

void progress(const char *text, int n)
{
  af_message(std::string(text) + af_fmt_i(n, 3));
}

int stop(const char *text)
{
  af_message(text);
  return AF_STOP;
}

// First node i in 2..NPAN with QG(i) < 0 <= QG(i-1), or 0.
int stagnation_node(int e)
{
  // The search starts at 2 so that callers can interpolate between the node found and the one
  // before it.
  for (int i = 2; i <= pani.NPAN(e); ++i)
    if (panr.QG(i, e) < 0.0 && panr.QG(i - 1, e) >= 0.0)
      return i;
  return 0;
}

void node_extent(double &xmin, double &xmax)
{
  xmin = panr.XP(1, 1);
  xmax = xmin;
  for (int e = 1; e <= pani.NEL; ++e)
    for (int i = 1; i <= pani.NPAN(e); ++i) {
      xmin = std::min(xmin, panr.XP(i, e));
      xmax = std::max(xmax, panr.XP(i, e));
    }
}

} // namespace

// Marches each wake downstream from node 1 of its element, holding the stream function found
// there, until the potential passes the outlet value for that element.
int wakset()
{
  double xmin, xmax;
  node_extent(xmin, xmax);
  // tol is a squared length because correct compares it with dx * dx + dy * dy.
  const double dsmax = 0.04 * (xmax - xmin), tol = std::pow(5.0e-5 * (xmax - xmin), 2);
  double phiend = panr.PHIOUT;
  for (int e = 1; e <= pani.NEL; ++e) {
    progress(" Setting wake for element", e);
    const int n = pani.NPAN(e);
    trace.XWK(1, e) = panr.XP(1, e);
    trace.YWK(1, e) = panr.YP(1, e);
    trace.GXWK(1, e) = panr.XP(n, e) - panr.XP(1, e);
    trace.GYWK(1, e) = panr.YP(n, e) - panr.YP(1, e);
    Branch b;
    b.from_node(1, e);
    double angl[NBX];
    for (int k = 1; k <= pani.NEL; ++k)
      angl[k - 1] = panr.ANGREF(1, k);
    double psiw, phi, uu, vv;
    psiphi(1, e, trace.XWK(1, e), trace.YWK(1, e), angl, psiw, phi, uu, vv);
    trace.PHIWK(1, e) = phi;
    // Arc length grows away from node 1, so the flow leaving the trailing edge there runs against
    // the surface tangent.
    double u = -panr.XPS(1, e) * panr.QG(1, e), v = -panr.YPS(1, e) * panr.QG(1, e), q = panr.QG(1, e);
    // The flux out of the trailing-edge gap. It stays constant along the wake and sets the wake's
    // thickness further down.
    panr.PSIE(e) = panr.TESRC(e) * panr.TEGAP(e);
    double ds =
        std::min(0.5 * ((panr.SP(2, e) - panr.SP(1, e)) + (panr.SP(n, e) - panr.SP(n - 1, e))), dsmax);
    for (int i = 2;; ++i) {
      double f = 1.0;
      Eval ev;
      for (;;) {
        // Predicts one step along the previous velocity; q * ds is the matching rise in potential.
        const double phit = trace.PHIWK(i - 1, e) + q * ds * f;
        double x = trace.XWK(i - 1, e) + u * ds * f / q, y = trace.YWK(i - 1, e) + v * ds * f / q;
        if (correct(b, x, y, psiw, phit, tol, ev) == Newton::done) {
          trace.XWK(i, e) = x;
          trace.YWK(i, e) = y;
          break;
        }
        // Zero speed halves the step. The tries run from f = 1 down to 1/512, and the next halving
        // falls below 0.001 and gives up.
        f *= 0.5;
        if (f < 0.001)
          return stop("WAKSET: Wake ran inside element");
        // Later tries start from the previous point itself and leave the whole move to the Newton
        // correction.
        u = v = 0.0;
      }
      b.keep();
      trace.PHIWK(i, e) = ev.phi;
      u = ev.u;
      v = ev.v;
      const double q2 = u * u + v * v;
      // The gap vector is normal to the flow with length PSIE / q, so a flux of 0.01 at speed 2
      // gives a gap of 0.005.
      trace.GXWK(i, e) = v * panr.PSIE(e) / q2;
      trace.GYWK(i, e) = -u * panr.PSIE(e) / q2;
      q = std::sqrt(q2);
      if (trace.PHIWK(i, e) > phiend) {
        trace.NWK(e) = i;
        // The next element's wake ends lower by this circulation. The chain of outlet potentials
        // in strgen follows the same element order, so the two must be changed together.
        phiend -= panr.CIRC(e);
        break;
      }
      ds *= 1.2;
      // Steps grow by 20 percent but stay limited beside the elements; past xmax they grow freely,
      // which saves points far downstream.
      if (trace.XWK(i, e) < xmax)
        ds = std::min(ds, dsmax);
      if (i + 1 > IQX)
        return stop("WAKSET: Wake array overflow.  Increase IQX in PANEL");
    }
  }
  return AF_OK;
}

// Marches upstream from each stagnation point until the potential falls below PHIIN, so the points
// are stored against the flow and strgen reverses them.
int inlset()
{
  double xmin, xmax;
  node_extent(xmin, xmax);
  const double dsmax = 0.04 * (xmax - xmin), tol = std::pow(5.0e-5 * (xmax - xmin), 2);
  for (int e = 1; e <= pani.NEL; ++e) {
    progress(" Setting inlet streamline for element", e);
    const int k = stagnation_node(e);
    if (k == 0)
      return stop("INLSET: Stagnation point not found");
    const double dx = panr.XP(k, e) - panr.XP(k - 1, e), dy = panr.YP(k, e) - panr.YP(k - 1, e);
    // The zero of QG by linear interpolation: with QG = 3 at k - 1 and -1 at k, r is 0.25, a
    // quarter panel back from node k.
    const double r = panr.QG(k, e) / (panr.QG(k, e) - panr.QG(k - 1, e));
    const double xs = panr.XP(k, e) - r * dx, ys = panr.YP(k, e) - r * dy;
    Branch b;
    b.from_node(k, e);
    Eval ev;
    // The start is set off the panel along its normal by eps panel lengths. The offset doubles
    // while the speed there is exactly zero, and the search ends once eps has reached 1.
    double eps = 1.0e-4;
    for (;;) {
      trace.XIS(1, e) = xs + eps * dy;
      trace.YIS(1, e) = ys - eps * dx;
      ev = evaluate(b, trace.XIS(1, e), trace.YIS(1, e));
      if (ev.u * ev.u + ev.v * ev.v != 0.0)
        break;
      if (eps >= 1.0)
        return stop("INLSET: Zero speed at stagnation point");
      eps *= 2.0;
    }
    b.keep();
    // The line keeps the stream function of its actual start, not the surface value.
    const double psit = ev.psi;
    trace.PHIIS(1, e) = ev.phi;
    const double spk = panr.SP(k, e) - panr.SP(k - 1, e);
    double ds = std::min(spk, dsmax);
    double x = trace.XIS(1, e) + ds * dy / spk, y = trace.YIS(1, e) - ds * dx / spk;
    // So close to stagnation the local speed is a poor predictor, so the second point's target
    // potential is evaluated at the guessed position.
    double phit = evaluate(b, x, y).phi;
    for (int i = 2;; ++i) {
      if (correct(b, x, y, psit, phit, tol, ev) != Newton::done)
        return stop("INLSET: Zero speed at stagnation point");
      trace.XIS(i, e) = x;
      trace.YIS(i, e) = y;
      trace.PHIIS(i, e) = ev.phi;
      b.keep();
      const double q = std::sqrt(ev.u * ev.u + ev.v * ev.v);
      if (trace.PHIIS(i, e) < panr.PHIIN) {
        trace.NIS(e) = i;
        break;
      }
      ds *= 1.2;
      // The step limit holds only until the line has passed upstream of xmin.
      if (trace.XIS(i, e) > xmin)
        ds = std::min(ds, dsmax);
      if (i + 1 > IQX)
        return stop("INLSET: Inlet array overflow.  Increase IQX in PANEL");
      phit = trace.PHIIS(i, e) - ds * q;
      x = trace.XIS(i, e) - ev.u * ds / q;
      y = trace.YIS(i, e) - ev.v * ds / q;
    }
  }
  return AF_OK;
}

// Traces the bottom (k = 1) and top (k = 2) boundary lines from inlet to outlet. inlset must have
// run, since the first guess starts from its first point on element 1.
int ffsset()
{
  const double df = 0.02 * (panr.PHIOUT - panr.PHIIN),
               tolf = std::pow(5.0e-5 * (panr.PHIOUT - panr.PHIIN), 2);
  const double s = std::sin(panr.ALFA), c = std::cos(panr.ALFA);
  for (int k = 1; k <= 2; ++k) {
    progress(" Setting farfield streamline", k);
    const double psit = k == 1 ? panr.PSIBOT : panr.PSITOP;
    // The bottom line passes below all the circulation, so its outlet potential is lower by the
    // total.
    const double phiend = k == 1 ? panr.PHIOUT - panr.CIRCTOT : panr.PHIOUT;
    Branch b;
    if (k == 1)
      b.from_node(pani.NPAN(pani.NEL), pani.NEL);
    else
      b.from_node(1, 1);
    // The first guess treats the flow as uniform with unit speed at angle ALFA; at ALFA = 0 the
    // potential difference shifts x and the stream function difference shifts y.
    const double dpsi = psit - panr.PSISURF(1), dphi = panr.PHIIN - trace.PHIIS(1, 1);
    double x = trace.XIS(1, 1) - s * dpsi + c * dphi, y = trace.YIS(1, 1) + c * dpsi + s * dphi;
    double phit = panr.PHIIN;
    for (int i = 1;; ++i) {
      Eval ev;
      if (correct(b, x, y, psit, phit, tolf, ev) != Newton::done)
        return stop("FFSSET: Farfield streamline ran inside element");
      trace.XFS(i, k) = x;
      trace.YFS(i, k) = y;
      trace.PHIFS(i, k) = ev.phi;
      b.keep();
      const double q = std::sqrt(ev.u * ev.u + ev.v * ev.v);
      if (trace.PHIFS(i, k) > phiend) {
        trace.NFS(k) = i;
        break;
      }
      if (i + 1 > IQX)
        return stop("FFSSET: Farfield streamline array overflow.  Increase IQX.");
      // df serves as a distance along the flow here, so the potential rises by df times the local
      // speed. It stays fixed along the line.
      phit = trace.PHIFS(i, k) + df * q;
      x += ev.u * df / q;
      y += ev.v * df / q;
    }
  }
  return AF_OK;
}

// Moves a surface node out along its normal to where the stream function equals the element's
// surface value, then refines the position by Newton steps. If these do not converge, the last
// position is kept after a message.
void offpnt(int i, int e, double &x, double &y)
{
  const double psit = panr.PSISURF(e);
  double phit = panr.PHIS(i, e);
  // Where QG is negative the flow runs toward higher node numbers. If the potential falls there,
  // the target is set 5 percent of the previous interval beyond node i - 1: potentials 1.0, 1.2,
  // 1.19 give 1.21.
  if (panr.QG(i, e) < 0.0 && panr.PHIS(i - 1, e) > panr.PHIS(i, e))
    phit = panr.PHIS(i - 1, e) + 0.05 * (panr.PHIS(i - 1, e) - panr.PHIS(i - 2, e));
  if (panr.QG(i, e) >= 0.0 && panr.PHIS(i + 1, e) > panr.PHIS(i, e))
    phit = panr.PHIS(i + 1, e) + 0.05 * (panr.PHIS(i + 1, e) - panr.PHIS(i + 2, e));
  const double t = -panr.D(i, e) / panr.QG(i, e);
  x = panr.XP(i, e);
  y = panr.YP(i, e);
  // The negated test also stops on a NaN, leaving the point on the node.
  if (!(t > 0.0))
    return;
  x += t * panr.NX(i, e);
  y += t * panr.NY(i, e);
  double dx = 0, dy = 0;
  for (int n = 1; n <= 15; ++n) {
    // The angles restart from the node's stored ones on every pass, so a discarded trial leaves no
    // trace in them.
    Branch b;
    b.from_node(i, e);
    const Eval ev = evaluate(b, x, y);
    if (ev.u == 0.0 && ev.v == 0.0) {
      if (n == 1 || n == 15) {
        x = panr.XP(i, e);
        y = panr.YP(i, e);
        return;
      }
      // Zero speed after a step takes back half of that step; a repeat takes back half of the
      // remainder. On the first or last pass the node itself is returned.
      dx *= 0.5;
      dy *= 0.5;
      x -= dx;
      y -= dy;
      continue;
    }
    const double q2 = ev.u * ev.u + ev.v * ev.v;
    const double dpsi = psit - ev.psi, dphi = phit - ev.phi;
    dx = (ev.u * dphi - ev.v * dpsi) / q2;
    dy = (ev.v * dphi + ev.u * dpsi) / q2;
    x += dx;
    y += dy;
    if (std::sqrt(dx * dx + dy * dy) < 5.0e-5)
      return;
  }
  af_message(" OFFPNT:  Convergence failed.  ds =" + af_free(std::sqrt(dx * dx + dy * dy)));
}

// Writes one arc length per element to sstag, with the same interpolation of QG as inlset.
int stfind(double *sstag)
{
  for (int e = 1; e <= pani.NEL; ++e) {
    const int k = stagnation_node(e);
    if (k == 0)
      return stop("STFIND: Stagnation point not found");
    sstag[e - 1] = panr.SP(k, e) -
                   panr.QG(k, e) / (panr.QG(k, e) - panr.QG(k - 1, e)) * (panr.SP(k, e) - panr.SP(k - 1, e));
  }
  return AF_OK;
}

// Orders the 1-based indices and leaves a untouched: 3, 1, 2 gives idx 2, 3, 1. Equal values keep
// their order, and the limit on passes ends the loop if swaps never cease.
void sort(const double *a, int n, int *idx)
{
  for (int i = 0; i < n; ++i)
    idx[i] = i + 1;
  for (int pass = 1; pass <= 2 * n; ++pass) {
    bool swapped = false;
    for (int i = 0; i + 1 < n; ++i)
      if (a[idx[i] - 1] > a[idx[i + 1] - 1]) {
        std::swap(idx[i], idx[i + 1]);
        swapped = true;
      }
    if (!swapped)
      return;
  }
  af_message(" Sort failed.  Continuing ...");
}

int strgen(double phiin, double phiout, double psibot, double psitop)
{
  panr.PHIIN = phiin;
  panr.PHIOUT = phiout;
  panr.PSIBOT = psibot;
  panr.PSITOP = psitop;
  if (pani.NEL < 1)
    return stop("STRGEN: No element");
  if (wakset() != AF_OK || inlset() != AF_OK || ffsset() != AF_OK)
    return AF_STOP;
  const int nel = pani.NEL, nsl = 2 * nel + 2;
  // Outlet potential of each line, lowered by the circulation of each element passed. With phiout
  // = 3 and circulations 0.5 and 0.2 the values are 3, 2.5, 2.5, 2.3, 2.3 and 3.
  skel.PHIOUT(1) = phiout;
  for (int e = 1; e <= nel; ++e) {
    skel.PHIOUT(2 * e) = skel.PHIOUT(2 * e - 1) - panr.CIRC(e);
    skel.PHIOUT(2 * e + 1) = skel.PHIOUT(2 * e);
  }
  skel.PHIOUT(nsl) = phiout;

  for (int e = 1; e <= nel; ++e) {
    const int ni = trace.NIS(e), nw = trace.NWK(e), npan = pani.NPAN(e);
    const int k = stagnation_node(e);
    if (k == 0)
      return stop("STRGEN: Stagnation point not found");
    // The node before the stagnation point opens the first side and node k the second: k = 5 of 12
    // nodes gives 4 and 8.
    const int nsurf[2] = {k - 1, npan - k + 1};
    for (int side = 0; side < 2; ++side) {
      const int l = 2 * e - 1 + side;
      // Index of the last surface point. With 20 inlet, 4 surface and 30 wake points, I1 is 20, I2
      // is 25 and N is 55.
      const int i2 = ni + 1 + nsurf[side];
      if (i2 + nw > IBX)
        return stop("STRGEN: Overflow of passed arrays.");
      for (int j = 1; j <= ni; ++j) {
        skel.X(j, l) = trace.XIS(ni + 1 - j, e);
        skel.Y(j, l) = trace.YIS(ni + 1 - j, e);
        skel.PHI(j, l) = trace.PHIIS(ni + 1 - j, e);
      }
      // The repeated point gives two equal arc lengths, which segspl takes as a joint, so the
      // slope may jump where the inlet line meets the surface.
      skel.X(ni + 1, l) = skel.X(ni, l);
      skel.Y(ni + 1, l) = skel.Y(ni, l);
      skel.PHI(ni + 1, l) = skel.PHI(ni, l);
      for (int m = 1; m <= nsurf[side]; ++m) {
        const int node = side == 0 ? k - m : k - 1 + m;
        double x = panr.XP(node, e), y = panr.YP(node, e);
        if (pani.LSRC(node, e))
          offpnt(node, e, x, y);
        skel.X(ni + 1 + m, l) = x;
        skel.Y(ni + 1 + m, l) = y;
        skel.PHI(ni + 1 + m, l) = panr.PHIS(node, e);
      }
      skel.X(i2 + 1, l) = skel.X(i2, l);
      skel.Y(i2 + 1, l) = skel.Y(i2, l);
      skel.PHI(i2 + 1, l) = skel.PHI(i2, l);
      // The wake's first point is the trailing edge, already stored as a surface point. The second
      // side is shifted by the gap and its potential lowered by the circulation, which is the jump
      // across the wake.
      for (int w = 2; w <= nw; ++w) {
        const int j = i2 + w;
        skel.X(j, l) = trace.XWK(w, e) + (side == 1 ? trace.GXWK(w, e) : 0.0);
        skel.Y(j, l) = trace.YWK(w, e) + (side == 1 ? trace.GYWK(w, e) : 0.0);
        skel.PHI(j, l) = trace.PHIWK(w, e) - (side == 1 ? panr.CIRC(e) : 0.0);
      }
      skel.I1(l) = ni;
      skel.I2(l) = i2;
      skel.N(l) = i2 + nw;
      skel.PSI(l) = panr.PSISURF(e);
    }
  }
  for (int kk = 1; kk <= 2; ++kk) {
    const int l = 2 * nel + kk;
    const int n = trace.NFS(kk);
    for (int i = 1; i <= n; ++i) {
      skel.X(i, l) = trace.XFS(i, kk);
      skel.Y(i, l) = trace.YFS(i, kk);
      skel.PHI(i, l) = trace.PHIFS(i, kk);
    }
    // A far-field line has no surface part, so its single segment runs from 1 to N.
    skel.N(l) = skel.I2(l) = n;
    skel.I1(l) = 1;
    skel.PSI(l) = kk == 1 ? psibot : psitop;
  }
  return AF_OK;
}

// Needs the lines that strgen has stored. Arc length comes first because the three splines use it
// as their parameter.
int skeleton_splines()
{
  for (int l = 1; l <= 2 * pani.NEL + 2; ++l) {
    const int n = skel.N(l);
    scalc(skel.X.col(l), skel.Y.col(l), skel.S.col(l), n);
    if (segspl(skel.X.col(l), skel.XS.col(l), skel.S.col(l), n) != AF_OK ||
        segspl(skel.Y.col(l), skel.YS.col(l), skel.S.col(l), n) != AF_OK ||
        segspl(skel.PHI.col(l), skel.PHS.col(l), skel.S.col(l), n) != AF_OK)
      return AF_STOP;
  }
  return AF_OK;
}
