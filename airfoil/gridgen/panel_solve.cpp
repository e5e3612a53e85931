// The influence system of the panel method, the combination of its two unit
// solutions for an angle of attack, the force integration and the vortex
// centre.
//
// Unknowns, element by element: one per node (the vorticity at an ordinary
// node, the source value at a source node), then one surface stream
// function per element.  Each node row states that the total stream
// function at the node equals the surface value (plus the source value at a
// source node); the Kutta row makes the two trailing-edge vorticities
// cancel.  At a sharp trailing edge the last node row is replaced by a
// finite-difference condition that the vorticity differences of the node
// pairs at the edge vary smoothly (a cusp carries no loading jump).
#include "panel.h"

#include "af_io.h"

#include <cmath>

// Searches outward from node i for the nearest ordinary node on each side and weights the two
// linearly in arc length. With arc lengths 0.2, 0.3 and 0.6 at im, i and ip, fm is 0.75 and fp is
// 0.25.
void gmilin(int i, int iel, int &im, int &ip, double &fm, double &fp)
{
  const int n = pani.NPAN(iel);
  im = 0;
  for (int j = i - 1; j >= 1; --j)
    if (!pani.LSRC(j, iel)) {
      im = j;
      break;
    }
  ip = n + 1;
  for (int j = i + 1; j <= n; ++j)
    if (!pani.LSRC(j, iel)) {
      ip = j;
      break;
    }
  // Both weights stay zero when one side has no ordinary node, so a source node needs one on each
  // side to receive an interpolated value.
  fm = fp = 0.0;
  if (im >= 1 && ip <= n) {
    const double span = panr.SP(ip, iel) - panr.SP(im, iel);
    fm = (panr.SP(ip, iel) - panr.SP(i, iel)) / span;
    fp = (panr.SP(i, iel) - panr.SP(im, iel)) / span;
  }
}

// Solves one matrix for two right-hand sides, a free stream along x and one along y. alset, clset
// and vcent only combine the stored unit solutions, so this must succeed before any of them is
// used.
int pansol(double alfar, int iparm)
{
  panr.ALFA0 = panr.ALFA = alfar;
  panr.FSPEED = 1.0;
  pani.IPARM = iparm;
  af_message("");
  af_message("Calculating unit vorticity distributions ...");

  for (int e = 1; e <= pani.NEL; ++e) {
    const int n = pani.NPAN(e);
    for (int i = 1; i <= n; ++i) {
      panr.QG(i, e) = panr.D(i, e) = 0.0;
      for (int k = 1; k <= 2; ++k)
        panr.QGU(i, k, e) = panr.DU(i, k, e) = 0.0;
    }
    panr.PSISURF(e) = 0.0;
    panr.QGU(n + 1, 1, e) = panr.QGU(n + 1, 2, e) = 0.0;
  }
  const int neq = pani.NEL + pani.NTOT;
  // The Kutta rows below set just two entries and no right-hand side, so they rely on this
  // clearing.
  for (int r = 1; r <= IAX; ++r) {
    for (int c = 1; c <= IAX; ++c)
      panr.AMAT(r, c) = 0.0;
    panr.BMAT(r, 1) = panr.BMAT(r, 2) = 0.0;
  }

  double angl1[NBX];
  for (int e = 1; e <= pani.NEL; ++e) {
    const int n = pani.NPAN(e), off = pani.NOFF(e);
    for (int i = 1; i <= n; ++i) {
      const int r = off + i;
      for (int k = 1; k <= pani.NEL; ++k)
        angl1[k - 1] = panr.ANGREF(i, e);
      double psi, phi, u, v;
      // The call leaves the influence of each node on this point in PSIU and PHIU; both are copied
      // out before the next point is evaluated.
      psiphi(i, e, panr.XP(i, e), panr.YP(i, e), angl1, psi, phi, u, v);
      for (int k = 1; k <= pani.NEL; ++k) {
        for (int j = 1; j <= pani.NPAN(k); ++j)
          panr.AMAT(r, pani.NOFF(k) + j) = panr.PSIU(j, k);
        panr.AMAT(r, pani.NTOT + k) = 0.0;
      }
      panr.AMAT(r, pani.NTOT + e) = -1.0;
      // The unknown of a source node is its source value, which the row also subtracts on the
      // diagonal.
      if (pani.LSRC(i, e))
        panr.AMAT(r, r) -= 1.0;
      // The free stream moves to the right-hand side with its sign changed: its stream function is
      // y for flow along x and -x for flow along y.
      panr.BMAT(r, 1) = -panr.FSPEED * panr.YP(i, e);
      panr.BMAT(r, 2) = panr.FSPEED * panr.XP(i, e);
      // Potentials are kept for the node's own element only; alset needs them to build PHIS
      // without calling psiphi again.
      for (int j = 1; j <= n; ++j)
        panr.PHIUS(i, j, e) = panr.PHIU(j, e);
    }
    // Kutta condition.
    const int rk = pani.NTOT + e;
    panr.AMAT(rk, off + 1) = 1.0;
    panr.AMAT(rk, off + n) = 1.0;

    if (pani.LSHARP(e)) {
      // Nodes 1 and n nearly coincide here, so their stream function rows would be almost
      // identical and the matrix close to singular. The whole row is wiped first, including the
      // surface stream function column.
      const int r = off + n;
      for (int c = 1; c <= IAX; ++c)
        panr.AMAT(r, c) = 0.0;
      panr.BMAT(r, 1) = panr.BMAT(r, 2) = 0.0;
      const double xi1 = panr.XP(1, e) + panr.XP(n, e);
      const double xi2 = panr.XP(2, e) + panr.XP(n - 1, e);
      const double xi3 = panr.XP(3, e) + panr.XP(n - 2, e);
      const double h1 = xi1 - xi2, h2 = xi2 - xi3;
      panr.AMAT(r, off + 1) = 1.0 / h2;
      panr.AMAT(r, off + 2) = -(1.0 / h1 + 1.0 / h2);
      panr.AMAT(r, off + 3) = 1.0 / h1;
      panr.AMAT(r, off + n) = -1.0 / h2;
      panr.AMAT(r, off + n - 1) = 1.0 / h1 + 1.0 / h2;
      panr.AMAT(r, off + n - 2) = -1.0 / h1;
      const int nodes[6] = {1, 2, 3, n - 2, n - 1, n};
      // The condition is on vorticity, but a source node's column holds a source value. Its
      // coefficient is therefore shared between the neighbouring ordinary nodes with the gmilin
      // weights, and its own entry is cleared.
      for (int node : nodes) {
        if (!pani.LSRC(node, e))
          continue;
        int im, ip;
        double fm, fp;
        gmilin(node, e, im, ip, fm, fp);
        const double a = panr.AMAT(r, off + node);
        panr.AMAT(r, off + im) += fm * a;
        panr.AMAT(r, off + ip) += fp * a;
        panr.AMAT(r, off + node) = 0.0;
      }
    }
  }

  // The two solutions come back in BMAT, in the order of the unknowns.
  if (gaussn(IAX, neq, panr.AMAT.data(), panr.BMAT.data(), 2) != AF_OK)
    return AF_STOP;

  for (int e = 1; e <= pani.NEL; ++e) {
    const int n = pani.NPAN(e), off = pani.NOFF(e);
    for (int k = 1; k <= 2; ++k) {
      for (int i = 1; i <= n; ++i) {
        panr.DU(i, k, e) = 0.0;
        panr.QGU(i, k, e) = panr.BMAT(off + i, k);
      }
      // A second pass is needed because gmilin may point to a node further along, whose QGU must
      // already be filled. The solved value moves to DU and the vorticity is interpolated.
      for (int i = 1; i <= n; ++i) {
        if (!pani.LSRC(i, e))
          continue;
        int im, ip;
        double fm, fp;
        gmilin(i, e, im, ip, fm, fp);
        panr.DU(i, k, e) = panr.QGU(i, k, e);
        panr.QGU(i, k, e) = fm * panr.QGU(im, k, e) + fp * panr.QGU(ip, k, e);
      }
      // Slot n + 1 holds the element's surface stream function, which alset reads from there.
      panr.QGU(n + 1, k, e) = panr.BMAT(pani.NTOT + e, k);
      // Circulation is the trapezoidal integral of vorticity over arc length; a blunt trailing
      // edge adds the vortex part of its gap panel.
      double circ = 0.0;
      for (int i = 1; i <= n - 1; ++i)
        circ += 0.5 * (panr.SP(i + 1, e) - panr.SP(i, e)) * (panr.QGU(i, k, e) + panr.QGU(i + 1, k, e));
      if (!pani.LSHARP(e))
        circ -= 0.5 * (panr.QGU(1, k, e) - panr.QGU(n, k, e)) * panr.GAPTAN(e);
      panr.CIRCU(k, e) = circ;
    }
  }
  return AF_OK;
}

void alset(double alfain)
{
  // ALFA is measured from ALFA0, and clset adds ALFA0 back when it reports an angle.
  panr.ALFA = alfain - panr.ALFA0;
  const double c = std::cos(panr.ALFA), s = std::sin(panr.ALFA);
  panr.CIRCTOT = 0.0;
  if (pani.NEL < 1)
    return;
  for (int e = 1; e <= pani.NEL; ++e) {
    const int n = pani.NPAN(e);
    panr.CIRC(e) = c * panr.CIRCU(1, e) + s * panr.CIRCU(2, e);
    panr.CIRCTOT += panr.CIRC(e);
    panr.PSISURF(e) = c * panr.QGU(n + 1, 1, e) + s * panr.QGU(n + 1, 2, e);
    for (int i = 1; i <= n; ++i) {
      panr.QG(i, e) = c * panr.QGU(i, 1, e) + s * panr.QGU(i, 2, e);
      panr.D(i, e) = c * panr.DU(i, 1, e) + s * panr.DU(i, 2, e);
    }
    // A sharp edge keeps these fixed values, which avoids dividing by a gap that may be zero.
    double fsrc = 1.0, fvtx = 0.0;
    if (!pani.LSHARP(e)) {
      fsrc = panr.GAPNRM(e) / panr.TEGAP(e);
      fvtx = panr.GAPTAN(e) / panr.TEGAP(e);
    }
    panr.TESRC(e) = 0.5 * fsrc * (panr.QG(1, e) - panr.QG(n, e));
    panr.TEVTX(e) = -0.5 * fvtx * (panr.QG(1, e) - panr.QG(n, e));
  }
  for (int e = 1; e <= pani.NEL; ++e)
    for (int i = 1; i <= pani.NPAN(e); ++i)
      panr.PHIS(i, e) = panr.FSPEED * (c * panr.XP(i, e) + s * panr.YP(i, e));
  for (int ej = 1; ej <= pani.NEL; ++ej)
    for (int j = 1; j <= pani.NPAN(ej); ++j) {
      // PHIUS was computed per unit of the solved unknown, so a source node contributes D and not
      // its interpolated QG.
      const double uval = pani.LSRC(j, ej) ? panr.D(j, ej) : panr.QG(j, ej);
      for (int i = 1; i <= pani.NPAN(ej); ++i)
        panr.PHIS(i, ej) += uval * panr.PHIUS(i, j, ej);
    }
}

namespace
{

// Pressure integration of the current QG at the angle (c, s): fills the
// per-element coefficients and returns the totals.
void integrate(double c, double s, double minf, double &cl, double &cdp, double &cm, double &dclda)
{
  // minf must be below 1. For minf = 0.6, beta is 0.8 and ktfac is 0.1, so an incompressible Cp of
  // -1 becomes -1 / 0.7 = -1.43.
  const double beta = std::sqrt(1.0 - minf * minf);
  const double ktfac = 0.5 * minf * minf / (1.0 + beta);
  cl = cdp = cm = dclda = 0.0;
  for (int e = 1; e <= pani.NEL; ++e) {
    const int n = pani.NPAN(e);
    double cle = 0.0, cdpe = 0.0, cme = 0.0;
    auto pressure = [&](int i, double &cpc, double &cpca) {
      const double q = panr.QG(i, e) / panr.FSPEED;
      const double cpinc = 1.0 - q * q;
      const double den = beta + ktfac * cpinc;
      cpc = cpinc / den;
      // Chain rule: the derivative of QG with angle comes from the unit solutions, and the last
      // factors differentiate the compressibility correction.
      cpca = -2.0 * panr.QG(i, e) / (panr.FSPEED * panr.FSPEED) *
             (c * panr.QGU(i, 2, e) - s * panr.QGU(i, 1, e)) * (1.0 - ktfac * cpc) / den;
    };
    double cpc1, cpc1a;
    pressure(1, cpc1, cpc1a);
    for (int i = 1; i <= n; ++i) {
      // The last pass wraps to node 1, so the trailing-edge gap is integrated too and the contour
      // is closed.
      const int ip = i < n ? i + 1 : 1;
      double cpc2, cpc2a;
      pressure(ip, cpc2, cpc2a);
      const double ddx = panr.XP(ip, e) - panr.XP(i, e), ddy = panr.YP(ip, e) - panr.YP(i, e);
      const double dx = ddx * c + ddy * s, dy = ddy * c - ddx * s;
      const double cpav = 0.5 * (cpc1 + cpc2), cpdif = cpc2 - cpc1;
      const double xm = 0.5 * (panr.XP(i, e) + panr.XP(ip, e)), ym = 0.5 * (panr.YP(i, e) + panr.YP(ip, e));
      // The moment arm of the panel midpoint about (0.25, 0), in wind axes.
      const double ax = (xm - 0.25) * c + ym * s;
      const double ay = ym * c - (xm - 0.25) * s;
      cle += dx * cpav;
      cdpe -= dy * cpav;
      // The twelfths come from pressure varying linearly along the panel, which shifts its centre
      // of pressure off the midpoint.
      cme -= dx * (cpdif * dx / 12.0 + cpav * ax) + dy * (cpdif * dy / 12.0 + cpav * ay);
      // Turning the axes changes dx at the rate dy, hence the second term.
      dclda += 0.5 * (cpc1a + cpc2a) * dx + cpav * dy;
      cpc1 = cpc2;
      cpc1a = cpc2a;
    }
    panr.CLE(e) = cle;
    panr.CDPE(e) = cdpe;
    panr.CME(e) = cme;
    cl += cle;
    cdp += cdpe;
    cm += cme;
  }
}

} // namespace

// Works on the QG and ALFA left by alset; the three output arrays are zero-based and need NEL
// entries.
void clcalc(double &clout, double &claout, double &cmout, double minf, double *clel, double *cdel,
            double *cmel)
{
  double cl = 0, cdp = 0, cm = 0, dclda = 0;
  if (pani.NEL >= 1)
    integrate(std::cos(panr.ALFA), std::sin(panr.ALFA), minf, cl, cdp, cm, dclda);
  panr.CL = cl;
  panr.CDP = cdp;
  panr.CM = cm;
  panr.DCLDA = dclda;
  for (int e = 1; e <= pani.NEL; ++e) {
    clel[e - 1] = panr.CLE(e);
    cdel[e - 1] = panr.CDPE(e);
    cmel[e - 1] = panr.CME(e);
  }
  clout = cl;
  claout = dclda;
  cmout = cm;
}

// Newton iteration on the angle, with the lift slope from integrate. Only QG is recombined here:
// D, PHIS, circulations and surface values still belong to the last alset call.
void clset(double clreq, double &alfaout, double minf)
{
  double a = panr.ALFA0;
  double cl = 0, cdp = 0, cm = 0, dclda = 0;
  bool converged = false;
  for (int iter = 1; iter <= 20; ++iter) {
    const double c = std::cos(a), s = std::sin(a);
    for (int e = 1; e <= pani.NEL; ++e)
      for (int i = 1; i <= pani.NPAN(e); ++i)
        panr.QG(i, e) = c * panr.QGU(i, 1, e) + s * panr.QGU(i, 2, e);
    integrate(c, s, minf, cl, cdp, cm, dclda);
    const double da = (clreq - cl) / dclda;
    a += da;
    if (std::fabs(da) <= 1.0e-6) {
      converged = true;
      break;
    }
  }
  // These values belong to the angle before the final step, which differs by at most 1e-6 rad on
  // convergence. Without convergence the last iterate is stored all the same.
  panr.CL = cl;
  panr.CDP = cdp;
  panr.CM = cm;
  panr.DCLDA = dclda;
  panr.ALFA = a;
  alfaout = a + panr.ALFA0;
  if (!converged)
    af_message("CLSET:  CL convergence failed");
}

void vcent(double &xcout, double &ycout, double &dxout, double &dyout)
{
  for (int e = 1; e <= pani.NEL; ++e) {
    const int n = pani.NPAN(e);
    double g[2] = {0, 0}, xm[2] = {0, 0}, ym[2] = {0, 0};
    for (int k = 1; k <= 2; ++k) {
      // Collects total strength and first moments for one unit solution, each panel acting at its
      // midpoint.
      auto add = [&](double a, double x, double y) {
        g[k - 1] += a;
        xm[k - 1] += a * x;
        ym[k - 1] += a * y;
      };
      for (int i = 1; i <= n - 1; ++i)
        add(0.5 * (panr.QGU(i, k, e) + panr.QGU(i + 1, k, e)) * (panr.SP(i + 1, e) - panr.SP(i, e)),
            0.5 * (panr.XP(i, e) + panr.XP(i + 1, e)), 0.5 * (panr.YP(i, e) + panr.YP(i + 1, e)));
      add(-0.5 * (panr.QGU(1, k, e) - panr.QGU(n, k, e)) * panr.GAPTAN(e),
          0.5 * (panr.XP(n, e) + panr.XP(1, e)), 0.5 * (panr.YP(n, e) + panr.YP(1, e)));
    }
    const double g1 = g[0], g2 = g[1], x1 = xm[0], x2 = xm[1], y1 = ym[0], y2 = ym[1];
    const double h = g1 * g1 + g2 * g2;
    // Without circulation in either unit solution there is no centre, and the outputs keep the
    // caller's values.
    if (h == 0.0)
      return;
    panr.XCEN = (g1 * (x1 - y2) + g2 * (x2 + y1)) / h;
    panr.YCEN = (g1 * (x2 + y1) - g2 * (x1 - y2)) / h;
    xcout = panr.XCEN;
    ycout = panr.YCEN;
    const double c = std::cos(panr.ALFA), s = std::sin(panr.ALFA);
    // First moments that remain about the centre, for each unit solution; the outputs combine them
    // at the current angle.
    const double a1 = x1 - g1 * panr.XCEN, b1 = x2 - g2 * panr.XCEN;
    const double f1 = y1 - g1 * panr.YCEN, gg1 = y2 - g2 * panr.YCEN;
    dxout = ((gg1 - a1) * s + f1 * c) * c - b1 * s * s;
    dyout = ((-b1 - f1) * c - gg1 * s) * s - a1 * c * c;
  }
}
