// Grid streamlines and nodes, and the initial state of the solver's case
// file.
#include "grid.h"
#include "kadi.h"
#include "panel.h"
#include "spacing.h"

#include "af_grid.h"
#include "af_spline.h"
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Only prints. The callers, sgibo and generate_grid, leave their ok flag false themselves.
void refuse_nodes()
{
  af_message("");
  af_message("***  Number of normal lines exceeds array size");
  af_message("***  Grid not generated");
}

// The streamlines above and below the element start from the wall spacing
// that the cell aspect ratio A gives: when no spacing of theirs can start
// from it, A is named with where it came from.
int aspect_unmet()
{
  const std::string from = grdr.ASPSRC.empty() ? "(the default)" : "from " + grdr.ASPSRC;
  af_message(" ***  Aspect ratio of each cell at stagnation point A =" + af_free(grdr.ASPLE) + " " + from +
             " cannot be met: no streamline spacing starts from the wall spacing it gives");
  return AF_STOP;
}

// Node count of intervals k0..k1-1 of line l (shared end nodes once).
int region_count(int l, int k0, int k1)
{
  // Neighbouring intervals share a crossing, so each adds one node less than it has: intervals of
  // 5 and 4 nodes give 1 + 4 + 3 = 8. An empty range gives 1.
  int c = 1;
  for (int k = k0; k < k1; ++k)
    c += gw.NGL2(k, l) - 1;
  return c;
}

// Appends the arc lengths of the nodes of intervals k0..k1-1 of line l to
// v (0-based) and returns the count with the end crossing.
int collect(int l, int k0, int k1, double *v)
{
  // The last node of each interval is left out because the next one starts there; the final
  // crossing is added after the loop. A fraction of 0.25 between crossings at 2.0 and 3.0 gives
  // 2.25. The array v needs room for region_count entries, which sgibo checks against IX
  // beforehand.
  int c = 0;
  for (int k = k0; k < k1; ++k) {
    const double a = skel.SPOT(k, l), len = skel.SPOT(k + 1, l) - a;
    for (int j = 1; j <= gw.NGL2(k, l) - 1; ++j)
      v[c++] = a + gw.SGL2[l - 1][k - 1][j - 1] * len;
  }
  v[c] = skel.SPOT(k1, l);
  return c + 1;
}

void normalise(double *v, int n)
{
  // The first value is copied because the loop overwrites v[0] at once. The two end values must
  // differ, as their distance is the divisor.
  const double v0 = v[0], d = v[n - 1] - v[0];
  for (int i = 0; i < n; ++i)
    v[i] = (v[i] - v0) / d;
}

// Side length from the stagnation point (negative on the first side).
double side_length(int s)
{
  // Sides 2e - 1 and 2e belong to element e, so sides 3 and 4 give 2. With the contour running
  // from 0 to 2.0 and stagnation at 1.1, the odd side has length -1.1 and the even side 0.9;
  // adding a fraction of it to TEL1 walks the right way on both.
  const int e = (s + 1) / 2;
  return s % 2 == 1 ? statr.SPT(1, e) - stats.TEL1(e) : statr.SPT(stati.NPT(e), e) - stats.TEL1(e);
}

double psilev(int j)
{
  // Streamline j keeps its level in word 103 + j, so the first one is word 104.
  return stats.RSTATE(103 + j);
}

} // namespace

// Turns the adjusted interval tables into node fractions from 0 to 1. A refused size returns AF_OK
// with ok false, so callers must test both. Inlet and wake are taken from the odd line of each
// element alone.
int sgibo(bool &ok)
{
  ok = false;
  const int nel = NBL();
  // Every region is counted before anything is stored.
  for (int e = 1; e <= nel; ++e) {
    const int l = 2 * e - 1;
    if (region_count(l, 1, gw.ilLE(l)) > IX || region_count(l, gw.ilTE(l), skel.NPOT(l)) > IX ||
        region_count(l, gw.ilLE(l), gw.ilTE(l)) > IX ||
        region_count(l + 1, gw.ilLE(l + 1), gw.ilTE(l + 1)) > IX) {
      refuse_nodes();
      return AF_OK;
    }
  }
  for (int e = 1; e <= nel; ++e) {
    const int l = 2 * e - 1;
    double *sinl = statr.EW1.col(e);
    stati.ILE(e) = collect(l, 1, gw.ilLE(l), sinl);
    normalise(sinl, stati.ILE(e));
    filter(sinl, 3.0, stati.ILE(e));
    double *soutl = statr.EW2.col(e);
    stati.NWAKE(e) = collect(l, gw.ilTE(l), skel.NPOT(l), soutl);
    normalise(soutl, stati.NWAKE(e));
    filter(soutl, 2.0, stati.NWAKE(e));
  }
  for (int s = 1; s <= 2 * nel; ++s) {
    const int e = (s + 1) / 2;
    double *sg = statr.SVA.col(s);
    // Both sides write the same NSURF(e), and nodes uses it for either one, so the two sides must
    // have equal node counts here.
    stati.NSURF(e) = collect(s, gw.ilLE(s), gw.ilTE(s), sg);
    filter(sg, 1.0, stati.NSURF(e));
    // Normalising after the filter makes the end fractions exactly 0 and 1, which the corner
    // stretching and the placing of nodes behind a corner rely on.
    normalise(sg, stati.NSURF(e));
  }
  ok = true;
  return AF_OK;
}

// Finds a corner as a contour point stored twice with equal arc length, moves the nearest surface
// node onto it and stretches the others to suit. IFIXS stays 0 for a side without a corner.
void setcrn()
{
  for (int s = 1; s <= 2 * NBL(); ++s) {
    const int e = (s + 1) / 2, n = stati.NSURF(e);
    stati.IFIXS(s) = 0;
    // The whole column is cleared, since an earlier grid may have flagged nodes beyond the present
    // count.
    for (int i = 1; i <= IX; ++i)
      gw.LCORN(i, s) = false;
    const double sst = stats.TEL1(e);
    bool found = false;
    double sc = 0.0;
    for (int i = 1; i < stati.NPT(e); ++i) {
      const double si = statr.SPT(i, e);
      const bool on_side = s % 2 == 1 ? si < sst : si > sst;
      if (on_side && si == statr.SPT(i + 1, e)) {
        // The scan does not stop at the first hit, so with several corners on a side the last in
        // contour order is the one used.
        found = true;
        sc = si;
      }
    }
    if (!found)
      continue;
    // Numerator and side length have the same sign, so the fraction is positive on either side:
    // stagnation at 1.0, corner at 0.2 and contour start at 0 give -0.8 / -1.0 = 0.8.
    const double f = (sc - sst) / side_length(s);
    int jc = 0;
    // These limits keep jc between 2 and n - 1, so the stagnation and trailing-edge nodes are not
    // moved.
    for (int j = 2; j <= n - 2; ++j) {
      const double a = statr.SVA(j, s), b = statr.SVA(j + 1, s);
      if (a < f && f < b) {
        jc = std::fabs(a - f) < std::fabs(b - f) ? j : j + 1;
        break;
      }
    }
    if (jc == 0) {
      // No node pair brackets the corner: the side is left as cornerless.
      af_message(" *** SBCORN: Internal error ***");
      af_message(" Known corner not located in spacing array SG.");
      continue;
    }
    // The old values are saved first because both stretches need the corner node's former place.
    // With gc = 0.75 and f = 0.8, a node at 0.375 moves to 0.4 and one at 0.875 to 0.9, while the
    // ends stay at 0 and 1.
    const double g1 = statr.SVA(1, s), gn = statr.SVA(n, s), gc = statr.SVA(jc, s);
    for (int i = 2; i < jc; ++i)
      statr.SVA(i, s) = g1 + (statr.SVA(i, s) - g1) * (f - g1) / (gc - g1);
    for (int i = jc + 1; i < n; ++i)
      statr.SVA(i, s) = gn + (statr.SVA(i, s) - gn) * (f - gn) / (gc - gn);
    statr.SVA(jc, s) = f;
    stati.IFIXS(s) = jc;
    for (int i = jc + 1; i < n; ++i)
      gw.LCORN(i, s) = true;
  }
}

// Starts with the full surface count for each side, then shortens it where a neighbour's trailing
// edge lies abreast of the surface or where a corner comes first.
void setsgf()
{
  const int nel = NBL();
  for (int e = 1; e <= nel; ++e)
    stati.ISID1(2 * e - 1) = stati.ISID1(2 * e) = stati.NSURF(e);
  for (int m = 2; m <= 2 * nel - 1; ++m) {
    // Pairs the sides that face each other across a gap: 2 with 3, 4 with 5. With one element the
    // loop does not run.
    const int p = m % 2 == 1 ? m - 1 : m + 1;
    if (gw.ilLE(p) < gw.ilTE(m) && gw.ilTE(m) < gw.ilTE(p))
      stati.ISID1(p) = region_count(p, gw.ilLE(p), gw.ilTE(m));
  }
  for (int s = 1; s <= 2 * nel; ++s)
    if (stati.IFIXS(s) != 0)
      stati.ISID1(s) = std::min(stati.ISID1(s), stati.IFIXS(s));
}

// Samples the stream function just off each stagnation point to get the first step for ypset. It
// reads the surface fractions, so it has to follow setcrn.
void ledpsi()
{
  for (int e = 1; e <= pani.NEL; ++e) {
    const int n = stati.NPT(e);
    const double *xb = statr.XPT.col(e), *xbp = statr.XPTS.col(e), *yb = statr.YPT.col(e),
                 *ybp = statr.YPTS.col(e), *sb = statr.SPT.col(e);
    const double s0 = stats.TEL1(e);
    const double xs = seval(s0, xb, xbp, sb, n), ys = seval(s0, yb, ybp, sb, n);
    const double tx = deval(s0, xb, xbp, sb, n), ty = deval(s0, yb, ybp, sb, n);
    // Mean length of the first surface cell on the two sides; multiplied by the aspect ratio it
    // gives the sampling distance, for example 0.002 * 2.5 = 0.005.
    const double delta = 0.5 * ((statr.SVA(2, 2 * e - 1) - statr.SVA(1, 2 * e - 1)) * s0 +
                                (statr.SVA(2, 2 * e) - statr.SVA(1, 2 * e)) * (sb[n - 1] - s0));
    const double d = delta * grdr.ASPLE, c = 0.707;
    // Both points lie at about distance d from the stagnation point, 45 degrees to either side of
    // the normal (ty, -tx); the factor 0.707 offsets the sqrt(2) length of normal plus or minus
    // tangent.
    const double px[2] = {xs + c * d * (ty - tx), xs + c * d * (tx + ty)};
    const double py[2] = {ys - c * d * (tx + ty), ys + c * d * (ty - tx)};
    double psi[2];
    for (int p = 0; p < 2; ++p) {
      double angl[NBX];
      for (int k = 1; k <= pani.NEL; ++k)
        angl[k - 1] = atanc(px[p] - panr.XP(1, k), py[p] - panr.YP(1, k), panr.ANGREF(1, e));
      double phi, u, v;
      psiphi(0, 0, px[p], py[p], angl, psi[p], phi, u, v);
    }
    const double a = psi[0] - panr.PSISURF(e), b = panr.PSISURF(e) - psi[1];
    // Both sides get the mean of the two steps, so their streamline spacing starts out equal.
    gw.DPSIW(2 * e - 1) = gw.DPSIW(2 * e) = 0.5 * (a + b);
  }
}

// Builds the levels region by region, then numbers them from the bottom up and scales them to 0 to
// 1. Each element contributes two wall levels, one to the region above and one to the region
// below.
int ypset(bool &overflow)
{
  const int nel = std::min(NBL(), NBX);
  overflow = false;
  auto psi = [](int l) { return skel.PSI(l); };
  auto dw = [](int s) { return gw.DPSIW(s); };
  // Region r levels from top to bottom: 0 above element 1, e between e and
  // e+1, nel below the last.
  std::vector<std::vector<double>> psik(static_cast<std::size_t>(nel + 1));
  std::vector<double> tmp(81);
  // Between elements.
  for (int e = 1; e <= nel - 1; ++e) {
    const double g = psi(2 * e + 1) - psi(2 * e);
    const double a1 = -1.1 * dw(2 * e), a2 = -1.1 * dw(2 * e + 1), b1 = -2.1 * dw(2 * e),
                 b2 = -2.1 * dw(2 * e + 1);
    // Estimates how many steps growing by 1.5 cover 0.3 of the gap, plus the offset, from each
    // wall. With g = -10 and both wall steps 0.1, each logarithm term is about 5.25, so 11.25 is
    // cut to 11. NBETW is applied after the minimum of 3 and therefore wins.
    int m = static_cast<int>(std::log(1.0 + 0.5 * (a1 + 0.3 * g) / b1) / std::log(1.5) + 0.75 +
                             std::log(1.0 + 0.5 * (0.3 * g + a2) / b2) / std::log(1.5));
    m = std::min(std::max(m, 3), grdi.NBETW);
    if (m > 80) {
      af_message(" Too many streamlines between two elements:" + af_fmt_i(m, 4) + "  ( max:  80 )");
      overflow = true;
      return AF_OK;
    }
    tmp.assign(static_cast<std::size_t>(m + 1), 0.0);
    if (setex2(tmp.data(), b1, b2, g + a1 + a2, m + 1) != AF_OK)
      return AF_STOP;
    auto &r = psik[static_cast<std::size_t>(e)];
    r.assign(static_cast<std::size_t>(m + 1), 0.0);
    // The spacing starts 1.1 wall steps behind the wall level, so a first step of 2.1 lands 1.0
    // wall step off it. The end entries are then set to the exact wall levels.
    for (int j = 1; j < m; ++j)
      r[static_cast<std::size_t>(j)] = tmp[static_cast<std::size_t>(j)] + psi(2 * e) + 1.1 * dw(2 * e);
    r[0] = psi(2 * e);
    r[static_cast<std::size_t>(m)] = psi(2 * e + 1);
  }
  const int ntop = grdi.NTOP, nbot = grdi.NBOT;
  if (ntop > 80 || nbot > 80 || ntop < 2 || nbot < 2) {
    overflow = true;
    return AF_OK;
  }
  tmp.assign(static_cast<std::size_t>(std::max(ntop, nbot)), 0.0);
  {
    // Same device as between elements, here with 0.9 and 1.9. The spacing runs upwards from
    // element 1, so it is reversed below to fit the top-to-bottom order of the regions.
    const double t = psi(2 * nel + 2) - psi(1) + 0.9 * dw(1);
    if (setexp(tmp.data(), 1.9 * dw(1), t, ntop) != AF_OK)
      return aspect_unmet();
    auto &r = psik[0];
    r.assign(static_cast<std::size_t>(ntop), 0.0);
    for (int j = 0; j <= ntop - 2; ++j)
      r[static_cast<std::size_t>(j)] = tmp[static_cast<std::size_t>(ntop - j - 1)] + psi(1) - 0.9 * dw(1);
    r[static_cast<std::size_t>(ntop - 1)] = psi(1);
  }
  {
    const int lb = 2 * nel;
    const double t = psi(2 * nel + 1) - psi(lb) - 0.9 * dw(lb);
    if (setexp(tmp.data(), -1.9 * dw(lb), t, nbot) != AF_OK)
      return aspect_unmet();
    auto &r = psik[static_cast<std::size_t>(nel)];
    r.assign(static_cast<std::size_t>(nbot), 0.0);
    r[0] = psi(lb);
    for (int j = 1; j <= nbot - 1; ++j)
      r[static_cast<std::size_t>(j)] = tmp[static_cast<std::size_t>(j)] + psi(lb) + 0.9 * dw(lb);
  }
  int jj = 0;
  for (const auto &r : psik)
    jj += static_cast<int>(r.size());
  // Stored before the size check so that generate_grid can print the count that was refused.
  JJ() = jj;
  if (jj > JX) {
    overflow = true;
    return AF_OK;
  }
  // Regions run downwards but streamlines are numbered upwards, so the index counts down. With one
  // element, 20 levels above and 15 below, the top region fills 35 to 16, JELS(1) becomes 16 and
  // the lower side is streamline 15.
  int idx = jj;
  for (int r = 0; r <= nel; ++r) {
    for (double v : psik[static_cast<std::size_t>(r)])
      stats.RSTATE(103 + idx--) = v;
    if (r < nel)
      stati.JELS(r + 1) = idx + 1;
  }
  // Both end levels are read first because the loop overwrites them in place.
  const double p1 = psilev(1), pj = psilev(jj);
  for (int j = 1; j <= jj; ++j)
    stats.RSTATE(103 + j) = (psilev(j) - p1) / (pj - p1);
  for (int j = 1; j < jj; ++j)
    statr.SLV(j) = psilev(j + 1) - psilev(j);
  // Clears the steps past the last streamline, which a larger earlier grid may have left.
  for (int j = jj; j <= JX; ++j)
    statr.SLV(j) = 0.0;
  return AF_OK;
}

// Places nodes on the element lines first, then on the two far-field lines, whose spacing comes
// from them, and last on the streamlines between, which are interpolated from both.
int nodes(bool &overflow)
{
  const int nel = NBL(), nsl = JJ();
  overflow = false;
  for (int j = 1; j <= JX; ++j)
    grdi.KSTRM(j) = 0;
  for (int e = 1; e <= nel; ++e) {
    gw.JS(2 * e - 1) = stati.JELS(e);
    gw.JS(2 * e) = stati.JELS(e) - 1;
    grdi.KSTRM(stati.JELS(e)) = 1;
    grdi.KSTRM(stati.JELS(e) - 1) = -1;
  }
  gw.JS(2 * nel + 1) = 1;
  gw.JS(2 * nel + 2) = nsl;
  // The stagnation and trailing-edge nodes are each shared by two regions: 30 + 80 + 25 - 2 = 133.
  // Only element 1 is counted, yet nn is used for every line, so all elements must add up to the
  // same total.
  const int nn = stati.ILE(1) + stati.NSURF(1) + stati.NWAKE(1) - 2;
  II() = nn;
  if (nn > IX) {
    overflow = true;
    return AF_OK;
  }
  std::vector<double> xpos(static_cast<std::size_t>(IX + 1) * static_cast<std::size_t>(2 * nel + 1));
  auto steps = [&](int l) { return xpos.data() + static_cast<std::size_t>(l) * (IX + 1); };
  for (int l = 1; l <= 2 * nel; ++l) {
    const int e = (l + 1) / 2, j = gw.JS(l), n = skel.N(l);
    const double *x = skel.X.col(l), *xs = skel.XS.col(l), *y = skel.Y.col(l), *ys = skel.YS.col(l),
                 *s = skel.S.col(l);
    for (int i = 1; i <= stati.ILE(e); ++i) {
      const double sig = skel.SPOT(1, l) + gw.SLINL(e) * statr.EW1(i, e);
      statr.X(i, j) = seval(sig, x, xs, s, n);
      statr.Y(i, j) = seval(sig, y, ys, s, n);
    }
    const double ls = side_length(l), sst = stats.TEL1(e);
    const int nb = stati.NPT(e);
    const double *xb = statr.XPT.col(e), *xbp = statr.XPTS.col(e), *yb = statr.YPT.col(e),
                 *ybp = statr.YPTS.col(e), *sb = statr.SPT.col(e);
    double f = 0.0, scl = 0.0;
    if (stati.IFIXS(l) != 0) {
      f = statr.SVA(stati.IFIXS(l), l);
      const double sc = sst + ls * f;
      // First guess for the corner's arc length on the streamline: the distance along the surface
      // added to the streamline's value at stagnation.
      scl = std::fabs(ls) * f + s[skel.I1(l) - 1];
      nearpt(seval(sc, xb, xbp, sb, nb), seval(sc, yb, ybp, sb, nb), scl, x, xs, y, ys, s, n);
    }
    const double ste = s[skel.I2(l) - 1];
    for (int i = 1; i <= stati.NSURF(e); ++i) {
      const int g = stati.ILE(e) + i - 1;
      // Up to the corner the nodes sit on the contour itself. Behind it they follow the dividing
      // streamline, with fractions f to 1 mapped onto scl to ste.
      if (!gw.LCORN(i, l)) {
        const double sc = sst + ls * statr.SVA(i, l);
        statr.X(g, j) = seval(sc, xb, xbp, sb, nb);
        statr.Y(g, j) = seval(sc, yb, ybp, sb, nb);
      } else {
        const double sig = scl + (statr.SVA(i, l) - f) * (ste - scl) / (1.0 - f);
        statr.X(g, j) = seval(sig, x, xs, s, n);
        statr.Y(g, j) = seval(sig, y, ys, s, n);
      }
    }
    for (int i = 1; i <= stati.NWAKE(e); ++i) {
      // Wake node 1 falls on the last surface node and replaces it with the streamline's point at
      // ste.
      const int g = stati.ILE(e) + stati.NSURF(e) + i - 2;
      const double sig = ste + gw.SLOUT(e) * statr.EW2(i, e);
      statr.X(g, j) = seval(sig, x, xs, s, n);
      statr.Y(g, j) = seval(sig, y, ys, s, n);
    }
    double *st = steps(l);
    for (int i = 1; i < nn; ++i)
      st[i + 1] = std::hypot(statr.X(i + 1, j) - statr.X(i, j), statr.Y(i + 1, j) - statr.Y(i, j));
  }
  // Far-field lines: the element lines' steps raised to an exponent that
  // evens them out where the circulation crowds the flow.
  const double gam = stats.RSTATE(30), h = stats.RSTATE(27), xsp = stats.RSTATE(74);
  // Without circulation both exponents equal xsp. As it grows, pa falls towards 0, which makes the
  // steps equal, and pb rises towards 1, which keeps them as they are: xsp = 0.6 and ee = 0.5 give
  // 0.3 and 0.8.
  const double ee = std::exp(-std::fabs(gam) / h);
  const double pa = xsp * ee, pb = xsp + (1.0 - xsp) * (1.0 - ee);
  std::vector<double> p(static_cast<std::size_t>(nn));
  for (int l = 2 * nel + 1; l <= 2 * nel + 2; ++l) {
    const bool upper = l == 2 * nel + 2;
    const double ex = upper ? (gam > 0 ? pa : pb) : (gam > 0 ? pb : pa);
    const double *st = steps(upper ? 1 : 2 * nel);
    p[0] = 0.0;
    for (int i = 1; i < nn; ++i)
      p[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(i - 1)] + std::pow(st[i + 1], ex);
    filter(p.data(), 3.0, nn);
    const int n = skel.N(l), j = gw.JS(l);
    const double a = skel.SPOT(1, l), b = skel.SPOT(skel.NPOT(l), l);
    for (int i = 1; i <= nn; ++i) {
      const double sig = a + (p[static_cast<std::size_t>(i - 1)] - p[0]) /
                                 (p[static_cast<std::size_t>(nn - 1)] - p[0]) * (b - a);
      statr.X(i, j) = seval(sig, skel.X.col(l), skel.XS.col(l), skel.S.col(l), n);
      statr.Y(i, j) = seval(sig, skel.Y.col(l), skel.YS.col(l), skel.S.col(l), n);
    }
  }
  // Interior streamlines: linear in the stream-function level between the
  // bounding pair of each region.
  std::vector<std::pair<int, int>> pairs;
  // Regions are listed from the bottom up. The slit between an element's own two lines is left
  // out, having no streamline inside.
  pairs.emplace_back(1, stati.JELS(nel) - 1);
  for (int e = nel; e >= 2; --e)
    pairs.emplace_back(stati.JELS(e), stati.JELS(e - 1) - 1);
  pairs.emplace_back(stati.JELS(1), nsl);
  for (const auto &[lo, hi] : pairs)
    for (int j = lo + 1; j < hi; ++j) {
      const double w = (psilev(j) - psilev(lo)) / (psilev(hi) - psilev(lo));
      for (int i = 1; i <= nn; ++i) {
        statr.X(i, j) = statr.X(i, lo) + w * (statr.X(i, hi) - statr.X(i, lo));
        statr.Y(i, j) = statr.Y(i, lo) + w * (statr.Y(i, hi) - statr.Y(i, lo));
      }
    }
  return AF_OK;
}

// Runs the steps in an order they depend on: ledpsi supplies the wall steps for ypset, which
// supplies the streamline numbers for nodes. ok turns true only at the very end, so a refused size
// returns AF_OK with ok false.
int generate_grid(bool &ok)
{
  ok = false;
  clrzoom();
  bool fit = false;
  if (sginit(fit) != AF_OK)
    return AF_STOP;
  if (!fit)
    return AF_OK;
  print_interval_counts(false);
  if (sgfudg() != AF_OK)
    return AF_STOP;
  af_message("");
  print_interval_counts(true);
  if (sgibo(fit) != AF_OK)
    return AF_STOP;
  if (!fit)
    return AF_OK;
  setcrn();
  setsgf();
  ledpsi();
  bool over = false;
  if (ypset(over) != AF_OK)
    return AF_STOP;
  af_message("");
  af_message(" Number of streamlines :" + af_fmt_i(JJ(), 4) + "  ( max:" + af_fmt_i(JX, 4) + " )");
  if (over) {
    af_message("");
    af_message("***  Number of streamlines exceeds array size");
    af_message("***  Grid not generated");
    return AF_OK;
  }
  for (int e = 1; e <= NBL(); ++e)
    stats.TEL3(e) = gw.SLOUT(e);
  if (nodes(over) != AF_OK)
    return AF_STOP;
  af_message(" Number of normal lines:" + af_fmt_i(II(), 4) + "  ( max:" + af_fmt_i(IX, 4) + " )");
  if (over) {
    refuse_nodes();
    return AF_OK;
  }
  ok = true;
  return AF_OK;
}

int initial_state()
{
  const int nn = II(), nsl = JJ(), nel = NBL();
  for (int k = 1; k <= NMODX; ++k)
    stats.GMS6(k) = 0.0;
  for (int k = 1; k <= NPOSX; ++k)
    stats.PMS6(k) = 0.0;
  // Initial flow: free-stream density and enthalpy in every cell outside
  // the element slits.
  stats.RSTATE(28) = stats.RSTATE(21) * stats.RSTATE(22) * stats.RSTATE(27);
  for (int j = 1; j < nsl; ++j) {
    // A mark of -1 is the lower line of an element, so the cell row above it is the slit; its
    // values are left untouched.
    if (grdi.KSTRM(j) == -1)
      continue;
    for (int i = 1; i < nn; ++i) {
      statr.QC1(i, j) = stats.RSTATE(7);
      statr.QC2(i, j) = stats.RSTATE(23);
    }
  }
  for (int i = 1; i <= nn; ++i)
    for (int r = 1; r <= 3; ++r)
      stati.ISTFLG(r, i) = 0;
  stati.ISTATE(15) = 0;
  stati.ISTATE(16) = 0;
  stats.RSTATE(83) = 0.1;
  // Initial boundary layer: zero, the stagnation density ratio 1, and the
  // wall offsets behind a corner and in the wake.
  for (int s = 1; s <= 2 * nel; ++s) {
    const int n = (s + 1) / 2;
    // The trailing edge is node nn - NWAKE + 1, so this is two nodes behind it: with nn = 133 and
    // NWAKE = 25, node 111 against 109.
    stati.ISID3(s) = nn + 3 - stati.NWAKE(n);
    stats.SDC(s) = stats.UEL3(n);
    for (int i = 1; i <= nn; ++i) {
      statr.SVB(i, s) = 0.0;
      for (auto *b :
           {&statr.BLV1, &statr.BLV2, &statr.BLV3, &statr.BLV4, &statr.BLV6, &statr.BLV7, &statr.BLV8})
        (*b)(i, s) = 0.0;
      statr.BLV5(i, s) = 1.0;
    }
    stati.KFREQ(s) = 0;
    for (int k = 0; k <= NFRQX; ++k) {
      stats.FREQ(k, s) = 0.0;
      for (int i = 1; i <= IX; ++i)
        statr.AMPA(i, k, s) = statr.AMPB(i, k, s) = 0.0;
    }
  }
  for (int s = 1; s <= 2 * nel; ++s) {
    const int n = (s + 1) / 2, nb = stati.NPT(n);
    const double *xb = statr.XPT.col(n), *xbp = statr.XPTS.col(n), *yb = statr.YPT.col(n),
                 *ybp = statr.YPTS.col(n), *sb = statr.SPT.col(n);
    const double s0 = s % 2 == 1 ? sb[0] : sb[nb - 1];
    const int j0 = s % 2 == 1 ? stati.JELS(n) : stati.JELS(n) - 1;
    const double sst = stats.TEL1(n);
    for (int i = stati.ILE(n); i <= stati.ILE(n) + stati.NSURF(n) - 1; ++i) {
      const int k = i - stati.ILE(n) + 1;
      if (!gw.LCORN(k, s))
        continue;
      const int c = stati.IFIXS(s);
      const double a = sst + (s0 - sst) * statr.SVA(c, s);
      // Finds the contour point with the same fraction as the streamline node, so that their
      // distance can serve as the wall offset.
      const double ss = a + (s0 - a) * (statr.SVA(k, s) - statr.SVA(c, s)) / (1.0 - statr.SVA(c, s));
      const double x = seval(ss, xb, xbp, sb, nb), y = seval(ss, yb, ybp, sb, nb);
      const double xp = deval(ss, xb, xbp, sb, nb), yp = deval(ss, yb, ybp, sb, nb);
      const double dx = statr.X(i, j0) - x, dy = statr.Y(i, j0) - y;
      // Counts the offset only if the node lies on the (yp, -xp) side of the contour; otherwise it
      // stays 0.
      if (yp * dx - xp * dy > 0.0)
        statr.SVB(i, s) = std::hypot(dx, dy);
      statr.BLV2(i, s) = statr.SVB(i, s);
    }
  }
  for (int n = 1; n <= nel; ++n) {
    const int jw = stati.JELS(n);
    for (int i = nn - stati.NWAKE(n) + 2; i <= nn; ++i) {
      // Half the distance between the two wake lines, so each side takes an equal share of the
      // gap.
      const double g =
          0.5 * std::hypot(statr.X(i, jw) - statr.X(i, jw - 1), statr.Y(i, jw) - statr.Y(i, jw - 1));
      for (int s : {2 * n - 1, 2 * n}) {
        statr.SVB(i, s) = g;
        statr.BLV2(i, s) = g;
      }
    }
  }
  // Wake centreline, weighted by the two sides' offsets.
  for (int n = 1; n <= nel; ++n) {
    const int nb = stati.NPT(n), jw = stati.JELS(n);
    statr.XW(1, n) = 0.5 * (statr.XPT(1, n) + statr.XPT(nb, n));
    statr.YW(1, n) = 0.5 * (statr.YPT(1, n) + statr.YPT(nb, n));
    for (int k = 1; k <= stati.NWAKE(n) - 1; ++k) {
      const int i = nn - stati.NWAKE(n) + 1 + k;
      const double d1 = statr.SVB(i, 2 * n - 1), d2 = statr.SVB(i, 2 * n);
      double w1 = 0.5, w2 = 0.5;
      // Avoids 0 / 0 where the wake has no thickness; the plain midpoint is used there.
      if (d1 + d2 != 0.0) {
        w1 = d1 / (d1 + d2);
        w2 = d2 / (d1 + d2);
      }
      // The weights are crossed because each offset is measured from its own line: d1 = 0.03 and
      // d2 = 0.01 put the centre three quarters of the way from the upper line to the lower.
      statr.XW(k + 1, n) = w2 * statr.X(i, jw) + w1 * statr.X(i, jw - 1);
      statr.YW(k + 1, n) = w2 * statr.Y(i, jw) + w1 * statr.Y(i, jw - 1);
    }
  }
  // A stop ends the loop at once; the state filled above remains, but later elements are not
  // visited.
  for (int n = 1; n <= nel; ++n)
    if (gapset(n) != AF_OK)
      return AF_STOP;
  return AF_OK;
}

int write_kdat()
{
  return output(1, "kdat." + comc.SUFFIX);
}
