// Per-iteration grid quantities: mass shares, node directions, rotation
// and stagnation-point derivatives, cell total enthalpy.

#include "kadu_geom.h"

#include "af_io.h"
#include "af_spline.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_newton.h"
#include "kadu_state.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

// Persistent tables of mfcalc and ncalc, overwritten before every use.
struct GeomState {
  double ETA[JX + 1];
  double MFSUM[JX + 1];
  double NXGT[IX + 1][3], NYGT[IX + 1][3]; // column 1 upper, 2 lower wall streamline
  double RSCAL[NBX + 1];
};
GeomState gs;

// Integral over a tube [a, b] of the normalised mass coordinate of
// (1 - exp(-eta/c))/c: small next to the wall, uniform far from it.
double tube_weight(double a, double b, double c)
{
  auto e = [c](double eta) { return std::exp(std::max(-eta / c, -30.0)); };
  return (b - a) / c + e(b) - e(a);
}

int empty_region(int k)
{
  af_message("MFCALC:  Empty mass region for element " + std::to_string(k));
  return AF_STOP;
}

} // namespace

int mfcalc()
{
  const int jj = JJ();
  for (int j = 1; j <= jj - 1; ++j) {
    c11.MFLOW(j) = MF(j) * MFREF;
    c11.MFB(j) = MF(j);
    for (int k = 1; k <= NBX; ++k)
      c11.WTG(j, k) = 0.0;
  }
  const int k = 1;
  const int jw1 = c14.JW1(k), jw2 = c14.JW2(k);

  // Above the element: streamlines JW1..JJ.
  if (jw1 < jj) {
    gs.ETA[jw1] = 0.0;
    for (int j = jw1; j <= jj - 1; ++j)
      gs.ETA[j + 1] = gs.ETA[j] + MF(j);
    double total = gs.ETA[jj] - gs.ETA[jw1];
    if (!(total > 0.0))
      return empty_region(k);
    for (int j = jw1; j <= jj; ++j)
      gs.ETA[j] /= total;
    double c = 3.0 * (gs.ETA[jw1 + 1] - gs.ETA[jw1]);
    if (!(c > 0.0))
      return empty_region(k);
    double sum = 0.0;
    for (int j = jw1; j <= jj - 1; ++j)
      sum += c11.WTG(j, k) = tube_weight(gs.ETA[j], gs.ETA[j + 1], c);
    if (!(sum > 0.0))
      return empty_region(k);
    for (int j = jw1; j <= jj - 1; ++j)
      c11.WTG(j, k) /= sum;
  }
  // Below the element: streamlines 1..JW2, shares summing to -1.
  if (jw2 > 1) {
    gs.ETA[jw2] = 0.0;
    for (int j = jw2 - 1; j >= 1; --j)
      gs.ETA[j] = gs.ETA[j + 1] + MF(j);
    double total = gs.ETA[1];
    if (!(total > 0.0))
      return empty_region(k);
    for (int j = 1; j <= jw2; ++j)
      gs.ETA[j] /= total;
    double c = 3.0 * (gs.ETA[jw2 - 1] - gs.ETA[jw2]);
    if (!(c > 0.0))
      return empty_region(k);
    double sum = 0.0;
    for (int j = jw2 - 1; j >= 1; --j)
      sum += c11.WTG(j, k) = tube_weight(gs.ETA[j + 1], gs.ETA[j], c);
    if (!(sum > 0.0))
      return empty_region(k);
    for (int j = 1; j <= jw2 - 1; ++j)
      c11.WTG(j, k) /= -sum;
  }
  return AF_OK;
}

int ncalc()
{
  const int ii = II(), jj = JJ();
  for (int j = 1; j <= jj; ++j)
    for (int i = 1; i <= ii; ++i) {
      c01.DXROT(i, j) = YROT - statr.Y(i, j);
      c01.DYROT(i, j) = statr.X(i, j) - XROT;
    }

  // Movement directions: the tangent between two neighbours turned by +90
  // degrees; one-sided at the ends and, on a wall streamline, at the
  // leading and trailing edges.
  for (int j = 1; j <= jj; ++j) {
    int l = 0, t = 0;
    if (c14.JWFLAG(j) != 0) {
      int k = (std::abs(c14.JWFLAG(j)) + 1) / 2;
      l = c14.ILE(k);
      t = c14.ITE(k);
    }
    for (int i = 1; i <= ii; ++i) {
      int a = std::max(i - 1, 1), b = std::min(i + 1, ii);
      if (l >= 1 && l <= ii) {
        if (i == l) {
          a = l;
          b = l == t ? l : std::min(l + 1, ii);
        } else if (i == t && i > l) {
          b = t;
        }
      }
      double dx = statr.X(b, j) - statr.X(a, j), dy = statr.Y(b, j) - statr.Y(a, j);
      double len = std::hypot(dx, dy);
      if (!(len > 0.0)) {
        af_message("NCALC:  Coincident nodes at i j =" + std::string(" ") + std::to_string(i) + " " +
                   std::to_string(j));
        return AF_STOP;
      }
      c01.NX(i, j) = -dy / len;
      c01.NY(i, j) = dx / len;
    }
  }
  // The rotation of the directions by angles from surface intersections is
  // not built: its angle table stays zero, so the rotation is the identity.
  af_message(" skipping INTERS");

  for (int k = 1; k <= NBL(); ++k)
    gs.RSCAL[k] = 0.5 * (SB(stati.NPT(k), k) - SB(1, k));

  for (int k = 1; k <= NBL(); ++k) {
    if (IELFLG(k) != 0)
      continue;
    const int ile = c14.ILE(k), ite = c14.ITE(k), npt = stati.NPT(k);
    const double rscal = gs.RSCAL[k];
    // Surface shift vectors: the stations near the stagnation point slide
    // with it, tapering to zero at station NSTAG.
    for (int col = 1; col <= 2; ++col) {
      int s = col == 1 ? c14.IS1(k) : c14.IS2(k);
      double end = col == 1 ? SB(1, k) : SB(npt, k);
      int nstag = NSTAG(s);
      for (int m = 1; m <= NWALL(k); ++m) {
        int i = ile + m - 1;
        if (i > IX)
          break;
        gs.NXGT[i][col] = gs.NYGT[i][col] = 0.0;
        if (m >= nstag)
          continue;
        double sig = SST(k) + (end - SST(k)) * FRAC(m, s);
        double tx = deval(sig, &XB(1, k), &XBP(1, k), &SB(1, k), npt);
        double ty = deval(sig, &YB(1, k), &YBP(1, k), &SB(1, k), npt);
        double tl = std::hypot(tx, ty);
        double f = 1.0 - FRAC(m, s) / FRAC(nstag, s);
        if (tl > 0.0) {
          gs.NXGT[i][col] = tx / tl * f;
          gs.NYGT[i][col] = ty / tl * f;
        }
      }
    }
    int itemax = 0;
    for (int m = 1; m <= NBL(); ++m)
      itemax = std::max(itemax, c14.ITE(m));
    const int jw2last = c14.JW2(NBL());
    for (int j = 1; j <= jj; ++j)
      for (int i = 1; i <= ii; ++i) {
        double x = statr.X(i, j), y = statr.Y(i, j);
        double w = 1.0;
        for (int m = 1; m <= NBL(); ++m) {
          int ic = std::min(c14.ITE(m), std::max(c14.ILE(m), i));
          int jw = j >= c14.JW1(m) ? c14.JW1(m) : c14.JW2(m);
          double d = std::hypot(x - statr.X(ic, jw), y - statr.Y(ic, jw));
          double e = std::exp(-std::min(10.0 * d / gs.RSCAL[m], 15.0));
          w *= m == k ? e : 1.0 - e;
        }
        int ic = std::min(ite, std::max(ile, i));
        int col = j >= c14.JW1(k) ? 1 : 2;
        c01.DXE(i, j, k) = gs.NXGT[ic][col] * w;
        c01.DYE(i, j, k) = gs.NYGT[ic][col] * w;
        int ip = std::min(std::max(i, ile), itemax);
        int jp = std::min(std::max(j, jw2last), c14.JW1(k));
        double d = std::hypot(x - statr.X(ip, jp), y - statr.Y(ip, jp));
        double damp = 1.0 - std::exp(-std::min(2.0 * d / rscal, 15.0));
        c01.DXROT(i, j) *= damp;
        c01.DYROT(i, j) *= damp;
      }
  }
  return AF_OK;
}

int setht()
{
  const int ii = II(), jj = JJ();
  for (int j = 1; j <= jj - 1; ++j)
    for (int i = 1; i <= ii - 1; ++i) {
      HTC(i, j) = HTINF;
      c01.DHT(i, j) = 0.0;
    }
  if (IDELH >= 1 && IDELH <= ii - 1 && JDELH1 >= 1 && JDELH1 <= JDELH2 && JDELH2 <= jj - 1)
    for (int j = JDELH1; j <= JDELH2; ++j)
      for (int i = IDELH; i <= ii - 1; ++i) {
        HTC(i, j) = HTINF + DELH;
        c01.DHT(i, j) = 1.0;
      }
  return AF_OK;
}

// ---------------------------------------------------------------------------
// Boundary-layer normals.
// ---------------------------------------------------------------------------
namespace
{

// Persistent local of blncte and blnorm: the signed contour length of each
// side from the stagnation point to its trailing edge.
struct NormState {
  double SBSIDE[2 * NBX + 1];
};
NormState ns;

// Stores the normalised (x, y) as the normal of node i of side s; a zero
// vector leaves the normal as it was.
void set_normal(int i, int s, double x, double y)
{
  double len = std::hypot(x, y);
  if (!(len > 0.0))
    return;
  c17.BNX(i, s) = x / len;
  c17.BNY(i, s) = y / len;
}

// Larger of the spacings to the neighbouring fractions (0 beyond the ends).
double spacing(const double *f, int m, int n)
{
  double a = m > 1 ? f[m - 1] - f[m - 2] : 0.0;
  double b = m < n ? f[m] - f[m - 1] : 0.0;
  return std::max(a, b);
}

} // namespace

void blncte(int k)
{
  const int npt = stati.NPT(k), ile = c14.ILE(k), ite = c14.ITE(k);
  const int is1 = c14.IS1(k), is2 = c14.IS2(k);
  ns.SBSIDE[is1] = SB(1, k) - SST(k);
  ns.SBSIDE[is2] = SB(npt, k) - SST(k);
  const double *xb = &XB(1, k), *xbp = &XBP(1, k), *yb = &YB(1, k), *ybp = &YBP(1, k), *sb = &SB(1, k);
  for (int s = is1; s <= is2; ++s) {
    if (KCORN(s) != 0) {
      int i = ile + KCORN(s) - 1;
      double f = FRAC(KCORN(s), s);
      double sm = SST(k) + ns.SBSIDE[s] * (f - 0.001), sp = SST(k) + ns.SBSIDE[s] * (f + 0.001);
      double sx = deval(sm, xb, xbp, sb, npt) + deval(sp, xb, xbp, sb, npt);
      double sy = deval(sm, yb, ybp, sb, npt) + deval(sp, yb, ybp, sb, npt);
      set_normal(i, s, sy, -sx);
    }
    for (int n = 2; n <= c14.NBNFIX(s) - 1; ++n) {
      int i = c14.KBNFIX(n, s);
      if (i < ite)
        continue;
      int m = 0;
      for (int e = k; e <= NBL() && !m; ++e)
        if (c14.ITE(e) == i)
          m = e;
      for (int e = k - 1; e >= 1 && !m; --e)
        if (c14.ITE(e) == i)
          m = e;
      if (!m) {
        af_message(" BLNCTE: TE not located. i = " + std::to_string(i));
        m = 1;
      }
      // With one element the closure curve is always the side's own.
      int side = m == k ? s : (m > k ? 2 * m - 1 : 2 * m);
      double sc = (side % 2) == (s % 2) ? 1.0 : -1.0;
      int ntep = NTEP(side);
      if (ntep < 2)
        continue; // no closure curve: the contour normal stays
      const double *ts = &TEPS(1, side), *tx = &TEPX(1, side), *txp = &TEPXP(1, side), *ty = &TEPY(1, side),
                   *typ = &TEPYP(1, side);
      double sig = SST(k) + ns.SBSIDE[s];
      double pcx = seval(sig, xb, xbp, sb, npt), pcy = seval(sig, yb, ybp, sb, npt);
      double t0 = ts[0], off = DSOFF(i, s);
      if (off < 0.001 * std::fabs(ns.SBSIDE[s])) {
        set_normal(i, s, sc * deval(t0, tx, txp, ts, ntep), sc * deval(t0, ty, typ, ts, ntep));
      } else {
        double t = t0 + sc * off;
        for (int step = 0; step < 3; ++step) {
          double px = seval(t, tx, txp, ts, ntep) - pcx, py = seval(t, ty, typ, ts, ntep) - pcy;
          t -= px * deval(t, tx, txp, ts, ntep) + py * deval(t, ty, typ, ts, ntep) - sc * off;
        }
        set_normal(i, s, seval(t, tx, txp, ts, ntep) - pcx, seval(t, ty, typ, ts, ntep) - pcy);
      }
    }
  }
}

int blnorm()
{
  for (int k = 1; k <= NBL(); ++k) {
    const int npt = stati.NPT(k), ile = c14.ILE(k), ite = c14.ITE(k), nw = NWALL(k), nwake = stati.NWAKE(k);
    const double *xb = &XB(1, k), *xbp = &XBP(1, k), *yb = &YB(1, k), *ybp = &YBP(1, k), *sb = &SB(1, k);
    const double *xw = &statr.XW(1, k), *yw = &statr.YW(1, k), *xwp = &c17.XWP(1, k), *ywp = &c17.YWP(1, k),
                 *sw = &c17.SW(1, k);
    for (int s : {c14.IS1(k), c14.IS2(k)}) {
      const double sign = s % 2 ? -1.0 : 1.0;
      const int jw = s % 2 ? c14.JW1(k) : c14.JW2(k);
      const double ls = s % 2 ? SB(1, k) - SST(k) : SB(npt, k) - SST(k);
      for (int i = 1; i <= ile - 1; ++i) {
        c17.BNX(i, s) = -sign * c01.NX(i, jw);
        c17.BNY(i, s) = -sign * c01.NY(i, jw);
      }
      for (int m = 1; m <= nw; ++m) {
        int i = ile + m - 1;
        double sig = SST(k) + ls * FRAC(m, s);
        double df = spacing(&FRAC(1, s), m, nw);
        double off = DSOFF(i, s);
        if (m == 1 || std::fabs(off) <= 0.01 * std::fabs(ls) * df) {
          set_normal(i, s, deval(sig, yb, ybp, sb, npt), -deval(sig, xb, xbp, sb, npt));
        } else {
          double dir = off >= 0.0 ? 1.0 : -1.0;
          set_normal(i, s, dir * (statr.X(i, jw) - seval(sig, xb, xbp, sb, npt)),
                     dir * (statr.Y(i, jw) - seval(sig, yb, ybp, sb, npt)));
        }
      }
      for (int m = 2; m <= nwake; ++m) {
        int i = ite + m - 1;
        if (i > II())
          break;
        double sig = SWTOT(k) * WFRAC(m, k);
        double df = spacing(&WFRAC(1, k), m, nwake);
        double off = DSOFF(i, s);
        if (IBLINI == 0 || std::fabs(off) <= 0.01 * SWTOT(k) * df) {
          set_normal(i, s, sign * deval(sig, yw, ywp, sw, nwake), -sign * deval(sig, xw, xwp, sw, nwake));
        } else {
          double dir = off >= 0.0 ? 1.0 : -1.0;
          set_normal(i, s, dir * (statr.X(i, jw) - seval(sig, xw, xwp, sw, nwake)),
                     dir * (statr.Y(i, jw) - seval(sig, yw, ywp, sw, nwake)));
        }
      }
    }
    blncte(k);
  }
  return AF_OK;
}

// ---------------------------------------------------------------------------
// Kink smoothing.
// ---------------------------------------------------------------------------
namespace
{

struct Kink {
  double cmax = -2.0, smax = -1.0;
  int icos = 0, isin = 0;
  bool kinked() const { return cmax >= 0.0 || smax >= 1.0; }
  int node() const { return cmax >= 0.0 ? icos : isin; }
};

// Cosine and absolute sine of the turn at p between its neighbours a, b
// (a straight line gives cosine -1); false for a zero-length segment.
bool turn(double ax, double ay, double px, double py, double bx, double by, double &c, double &s)
{
  double ux = px - ax, uy = py - ay, vx = px - bx, vy = py - by;
  double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  if (!(lu > 0.0 && lv > 0.0))
    return false;
  c = (ux * vx + uy * vy) / (lu * lv);
  s = std::fabs(ux * vy - uy * vx) / (lu * lv);
  return true;
}

// Kink measure of streamline j over nodes lo..hi, leaving out node skip.
Kink measure(int j, int lo, int hi, int skip)
{
  Kink k;
  for (int i = lo; i <= hi; ++i) {
    if (i == skip)
      continue;
    double c, s;
    if (!turn(statr.X(i - 1, j), statr.Y(i - 1, j), statr.X(i, j), statr.Y(i, j), statr.X(i + 1, j),
              statr.Y(i + 1, j), c, s))
      continue;
    if (c > k.cmax) {
      k.cmax = c;
      k.icos = i;
    }
    if (s > k.smax) {
      k.smax = s;
      k.isin = i;
    }
  }
  return k;
}

// filtxy on nodes lo..hi of streamline j along the normals of side s; the
// shifts go to dsn at the node indices.
void filter_nodes(int j, int s, int lo, int hi, double *dsn)
{
  int n = hi - lo + 1;
  if (n < 1 || n > IX)
    return;
  double x[IX] = {}, y[IX] = {}, nx[IX] = {}, ny[IX] = {}, dn[IX] = {};
  for (int i = lo; i <= hi; ++i) {
    x[i - lo] = statr.X(i, j);
    y[i - lo] = statr.Y(i, j);
    nx[i - lo] = c17.BNX(i, s);
    ny[i - lo] = c17.BNY(i, s);
  }
  filtxy(x, y, 1.0, n, nx, ny, dn);
  for (int i = lo; i <= hi; ++i) {
    statr.X(i, j) = x[i - lo];
    statr.Y(i, j) = y[i - lo];
    dsn[i] = dn[i - lo];
  }
}

std::string num(int v)
{
  return " " + std::to_string(v);
}

} // namespace

void filtxy(double *x, double *y, double fac, int n, const double *nx, const double *ny, double *dn)
{
  constexpr int NMAXF = 500;
  if (n > NMAXF) {
    af_message("FILTXY:  Array overflow.  No action taken");
    return;
  }
  double dx[NMAXF], dy[NMAXF];
  for (int i = 1; i < n - 1; ++i) {
    double d1 = std::hypot(x[i] - x[i - 1], y[i] - y[i - 1]);
    double d2 = std::hypot(x[i + 1] - x[i], y[i + 1] - y[i]);
    dx[i] = dy[i] = 0.0;
    if (!(d1 + d2 > 0.0))
      continue;
    dx[i] = 0.5 * ((x[i] + x[i + 1]) * d1 + (x[i - 1] + x[i]) * d2) / (d1 + d2) - x[i];
    dy[i] = 0.5 * ((y[i] + y[i + 1]) * d1 + (y[i - 1] + y[i]) * d2) / (d1 + d2) - y[i];
  }
  if (n >= 1)
    dn[0] = dn[n - 1] = 0.0;
  for (int i = 1; i < n - 1; ++i) {
    double len = std::hypot(nx[i], ny[i]);
    dn[i] = 0.0;
    if (!(len > 0.0))
      continue;
    dn[i] = (nx[i] * dx[i] + ny[i] * dy[i]) / len;
    x[i] += nx[i] * fac * dn[i] / len;
    y[i] += ny[i] * fac * dn[i] / len;
  }
}

void strfix()
{
  const int ii = II(), jj = JJ();
  bool lokf[2] = {false, false}, lokb[2 * NBX + 1] = {}, lokw[2 * NBX + 1] = {};
  double dsn[IX + 1];
  for (int pass = 0; pass < 3; ++pass) {
    for (int f = 0; f < 2; ++f) {
      if (lokf[f])
        continue;
      int j = f == 0 ? 1 : jj;
      if (!measure(j, 2, ii - 1, 0).kinked()) {
        lokf[f] = true;
        continue;
      }
      double px[IX + 1], py[IX + 1];
      for (int i = 1; i <= ii; ++i) {
        px[i] = statr.X(i, j);
        py[i] = statr.Y(i, j);
      }
      for (int i = 2; i <= ii - 1; ++i) {
        statr.X(i, j) = 0.25 * px[i - 1] + 0.5 * px[i] + 0.25 * px[i + 1];
        statr.Y(i, j) = 0.25 * py[i - 1] + 0.5 * py[i] + 0.25 * py[i + 1];
      }
      c10.LREGRID = true;
      af_message("Outer grid streamline smoothed, j =" + num(j));
    }
    for (int s = 1; s <= 2 * NBL(); ++s) {
      const int k = (s + 1) / 2, ile = c14.ILE(k), ite = c14.ITE(k);
      const int jw = s % 2 ? JWALL(k) : JWALL(k) - 1;
      if (!lokb[s]) {
        int icorn = KCORN(s) != 0 ? ile + KCORN(s) - 1 : 0;
        Kink kk = measure(jw, ile + 1, ite - 1, icorn);
        if (!kk.kinked()) {
          lokb[s] = true;
        } else {
          for (int i = ile; i <= ite; ++i)
            dsn[i] = 0.0;
          if (KCORN(s) > 1) {
            filter_nodes(jw, s, ile, icorn, dsn);
            filter_nodes(jw, s, icorn, ite, dsn);
          } else {
            filter_nodes(jw, s, ile, ite, dsn);
          }
          for (int i = ile + 1; i <= ite - 1; ++i)
            DSOFF(i, s) += dsn[i];
          c10.LREGRID = true;
          af_message("Grid streamline smoothed on surface side" + num(s));
          af_message("Kink at i =" + num(kk.node()));
          af_message("Crs =" + af_free(kk.smax) + af_free(1.0));
          af_message("Dot =" + af_free(kk.cmax) + af_free(0.0));
        }
      }
      if (!lokw[s]) {
        Kink kk = measure(jw, ite + 1, ii - 1, 0);
        if (!kk.kinked()) {
          lokw[s] = true;
        } else {
          for (int i = ite; i <= ii; ++i)
            dsn[i] = 0.0;
          filter_nodes(jw, s, ite, ii, dsn);
          for (int i = ite + 1; i <= ii - 1; ++i)
            DSOFF(i, s) += dsn[i];
          c10.LREGRID = true;
          af_message("Grid streamline smoothed on wake side" + num(s));
          af_message("Kink at i =" + num(kk.node()));
        }
      }
    }
    bool all = lokf[0] && lokf[1];
    for (int s = 1; s <= 2 * NBL(); ++s)
      all = all && lokb[s] && lokw[s];
    if (all)
      return;
  }
}

void chkink(double &dotmax)
{
  dotmax = -1.0;
  const int ii = II(), jj = JJ();
  if (jj < 3)
    return;
  for (int j = 2; j <= jj - 1; ++j) {
    if (c14.JWFLAG(j) != 0)
      continue;
    for (int i = 2; i <= ii - 1; ++i) {
      double c, s;
      if (turn(statr.X(i - 1, j), statr.Y(i - 1, j), statr.X(i, j), statr.Y(i, j), statr.X(i + 1, j),
               statr.Y(i + 1, j), c, s))
        dotmax = std::max(dotmax, c);
      if (turn(statr.X(i, j - 1), statr.Y(i, j - 1), statr.X(i, j), statr.Y(i, j), statr.X(i, j + 1),
               statr.Y(i, j + 1), c, s))
        dotmax = std::max(dotmax, c);
    }
  }
}

// ---------------------------------------------------------------------------
// Displacement-vector smoothing of one segment.
// ---------------------------------------------------------------------------
namespace
{

struct Segment {
  double *ds, *bx, *by;
  const double *xn, *yn, *xc, *yc, *sc;
};

inline double cross(double ax, double ay, double bx, double by)
{
  return ax * by - ay * bx;
}

// Residual of interior point k with the directions of k-1, k, k+1 turned
// counter-clockwise by the angles a[0..2].
double dstell_residual(const Segment &g, int k, const double *a)
{
  constexpr double CON = 10.0;
  double bx[3], by[3], qx[3], qy[3];
  for (int d = 0; d < 3; ++d) {
    int p = k - 1 + d;
    double c = std::cos(a[d]), s = std::sin(a[d]);
    bx[d] = c * g.bx[p] - s * g.by[p];
    by[d] = s * g.bx[p] + c * g.by[p];
    qx[d] = g.xc[p] + g.ds[p] * bx[d];
    qy[d] = g.yc[p] + g.ds[p] * by[d];
  }
  double dpx = qx[2] - qx[1], dpy = qy[2] - qy[1], dmx = qx[1] - qx[0], dmy = qy[1] - qy[0];
  double dsp = g.sc[k + 1] - g.sc[k], dsm = g.sc[k] - g.sc[k - 1];
  double w = g.ds[k] * CON / 2.0 / (dsm + dsp);
  double sn = std::clamp(cross(g.xn[k], g.yn[k], bx[1], by[1]), -1.0, 1.0);
  return std::asin(sn) + w * (dsp / cross(bx[1], by[1], dpx, dpy) - dsm / cross(bx[1], by[1], dmx, dmy));
}

} // namespace

int dstell(double *ds, double *bnx, double *bny, const double *xn, const double *yn, const double *xc,
           const double *yc, const double *sc, int n, bool &lcross, int &ierr)
{
  if (n > IX) {
    af_message("DSTELL: Array overflow.");
    return AF_STOP;
  }
  lcross = false;
  ierr = 0;
  Segment g{ds, bnx, bny, xn, yn, xc, yc, sc};
  double lo[IX], di[IX], up[IX], rhs[IX];
  double m = 0.0;
  for (int pass = 1; pass <= 10; ++pass) {
    ierr = 0;
    for (int k = 1; k < n - 1; ++k) {
      double c = xn[k] * bnx[k] + yn[k] * bny[k];
      if (c < 0.0) {
        af_message("DSTELL: Reversed normal vector.  k, cos = " + std::to_string(k + 1) + af_free(c));
        double sig = bny[k] * xn[k] - bnx[k] * yn[k] >= 0.0 ? 0.714142842854285 : -0.714142842854285;
        bnx[k] = 0.7 * xn[k] - sig * yn[k];
        bny[k] = 0.7 * yn[k] + sig * xn[k];
      }
    }
    for (int k = 1; k < n - 1; ++k) {
      double qmx = xc[k - 1] + ds[k - 1] * bnx[k - 1], qmy = yc[k - 1] + ds[k - 1] * bny[k - 1];
      double qx = xc[k] + ds[k] * bnx[k], qy = yc[k] + ds[k] * bny[k];
      double qpx = xc[k + 1] + ds[k + 1] * bnx[k + 1], qpy = yc[k + 1] + ds[k + 1] * bny[k + 1];
      if (cross(bnx[k], bny[k], qx - qmx, qy - qmy) * cross(bnx[k], bny[k], qpx - qx, qpy - qy) <= 0.0) {
        af_message("DSTELL: Crossed displacement vectors at ig = " + std::to_string(k + 1));
        ierr = k + 1;
        lcross = true;
        double sx = ds[k - 1] * bnx[k - 1] + ds[k + 1] * bnx[k + 1];
        double sy = ds[k - 1] * bny[k - 1] + ds[k + 1] * bny[k + 1];
        if (sx == 0.0 && sy == 0.0) {
          sx = bnx[k - 1] + bnx[k + 1];
          sy = bny[k - 1] + bny[k + 1];
        }
        double l = std::hypot(sx, sy);
        if (l > 0.0) {
          bnx[k] = sx / l;
          bny[k] = sy / l;
        }
        ds[k] = 0.5 * (ds[k - 1] + ds[k + 1]);
      }
    }
    // Newton step on the interior angles: the tridiagonal linearisation by
    // central differences of the residuals, forward elimination, back
    // substitution.
    const double h = 1e-7;
    for (int k = 1; k < n - 1; ++k) {
      double a0[3] = {0.0, 0.0, 0.0};
      rhs[k] = dstell_residual(g, k, a0);
      double deriv[3];
      for (int d = 0; d < 3; ++d) {
        double ap[3] = {0.0, 0.0, 0.0}, am[3] = {0.0, 0.0, 0.0};
        ap[d] = h;
        am[d] = -h;
        deriv[d] = (dstell_residual(g, k, ap) - dstell_residual(g, k, am)) / (2.0 * h);
      }
      lo[k] = k > 1 ? deriv[0] : 0.0;
      di[k] = deriv[1];
      up[k] = k < n - 2 ? deriv[2] : 0.0;
    }
    for (int k = 2; k < n - 1; ++k) {
      double f = lo[k] / di[k - 1];
      di[k] -= f * up[k - 1];
      rhs[k] -= f * rhs[k - 1];
    }
    double dth[IX];
    m = 0.0;
    for (int k = n - 2; k >= 1; --k) {
      dth[k] = (rhs[k] - (k < n - 2 ? up[k] * dth[k + 1] : 0.0)) / di[k];
      if (!std::isfinite(dth[k]))
        dth[k] = 0.0;
      m = std::max(m, std::fabs(dth[k]));
    }
    double e = m > 0.15 ? 0.15 / m : 1.0;
    for (int k = 1; k < n - 1; ++k) {
      double phi = e * dth[k];
      double c = std::cos(phi), s = std::sin(phi);
      double x = bnx[k], y = bny[k];
      bnx[k] = c * x + s * y;
      bny[k] = -s * x + c * y;
    }
    if (m < 0.001)
      return AF_OK;
  }
  af_message("DSTELL: Convergence failed.  max Dtheta = " + af_free(m * 180.0 / 3.14159));
  return AF_OK;
}

// ---------------------------------------------------------------------------
// Displacement-surface repositioning.
// ---------------------------------------------------------------------------
namespace
{

// Work arrays of newdis, filled before they are read at every call.
struct NewdisState {
  double SBNEW[IX + 1][3];
  double SBI[IX + 1][3], XBI[IX + 1][3], YBI[IX + 1][3], XNI[IX + 1][3], YNI[IX + 1][3];
  double BNXOLD[IX + 1][3], BNYOLD[IX + 1][3];
};
NewdisState nd;

} // namespace

int newdis()
{
  const int ii = II();
  for (int k = 1; k <= NBL(); ++k) {
    const int npt = stati.NPT(k), ile = c14.ILE(k), ite = c14.ITE(k), nw = NWALL(k), nwake = stati.NWAKE(k);
    const int is1 = c14.IS1(k), is2 = c14.IS2(k), jw1 = c14.JW1(k), jw2 = c14.JW2(k);
    const double *xb = &XB(1, k), *xbp = &XBP(1, k), *yb = &YB(1, k), *ybp = &YBP(1, k), *sb = &SB(1, k);
    const double ls1 = SB(1, k) - SST(k), ls2 = SB(npt, k) - SST(k);
    const double ds = c04.DSBLE(k) * c09.RLX;

    // 1. New station positions after the stagnation-point shift.
    for (int m = 1; m <= nw; ++m) {
      int i = ile + m - 1;
      double s1 = SST(k) + FRAC(m, is1) * ls1, s2 = SST(k) + FRAC(m, is2) * ls2;
      nd.SBNEW[m][1] = s1 + std::hypot(c01.DXE(i, jw1, k), c01.DYE(i, jw1, k)) * ds;
      nd.SBNEW[m][2] = s2 + std::hypot(c01.DXE(i, jw2, k), c01.DYE(i, jw2, k)) * ds;
      if (m == NSTAG(is1))
        for (int p = 2; p <= npt - 2; ++p)
          if (SB(p, k) == SB(p + 1, k) && SB(p - 1, k) < s1 && s1 < SB(p + 2, k)) {
            nd.SBNEW[m][1] = SB(p, k);
            break;
          }
      if (m == NSTAG(is2))
        for (int p = npt - 2; p >= 2; --p)
          if (SB(p, k) == SB(p + 1, k) && SB(p - 1, k) < s2 && s2 < SB(p + 2, k)) {
            nd.SBNEW[m][2] = SB(p, k);
            break;
          }
    }
    // 2. Stagnation point, fractions and contour points of the nodes.
    SST(k) = 0.5 * (nd.SBNEW[1][1] + nd.SBNEW[1][2]);
    for (int m = nw; m >= 1; --m) {
      int i = ile + m - 1;
      for (int l = 1; l <= 2; ++l) {
        int s = l == 1 ? is1 : is2;
        double span = nd.SBNEW[nw][l] - nd.SBNEW[1][l];
        if (span != 0.0)
          FRAC(m, s) = (nd.SBNEW[m][l] - nd.SBNEW[1][l]) / span;
        double end = l == 1 ? SB(1, k) : SB(npt, k);
        nd.SBI[i][l] = SST(k) + FRAC(m, s) * (end - SST(k));
        nd.XBI[i][l] = seval(nd.SBI[i][l], xb, xbp, sb, npt);
        nd.YBI[i][l] = seval(nd.SBI[i][l], yb, ybp, sb, npt);
      }
    }
    // 3. Wake nodes on the wake line.
    for (int m = 2; m <= nwake && ite + m - 1 <= ii; ++m) {
      int i = ite + m - 1;
      nd.SBI[i][1] = nd.SBI[ite][1] - WFRAC(m, k) * SWTOT(k);
      nd.SBI[i][2] = nd.SBI[ite][2] + WFRAC(m, k) * SWTOT(k);
      nd.XBI[i][1] = nd.XBI[i][2] = statr.XW(m, k);
      nd.YBI[i][1] = nd.YBI[i][2] = statr.YW(m, k);
    }
    // 4. Outward normals of the contour and of the wake line.
    for (int i = ile; i <= ite; ++i)
      for (int l = 1; l <= 2; ++l) {
        double xs = deval(nd.SBI[i][l], xb, xbp, sb, npt), ys = deval(nd.SBI[i][l], yb, ybp, sb, npt);
        double len = std::hypot(xs, ys);
        nd.XNI[i][l] = len > 0.0 ? ys / len : 0.0;
        nd.YNI[i][l] = len > 0.0 ? -xs / len : 0.0;
      }
    for (int i = ite + 1; i <= ii; ++i) {
      int m = i - ite + 1;
      int ma = i < ii ? m - 1 : nwake - 1, mb = i < ii ? m + 1 : nwake;
      if (ma < 1 || mb > nwake)
        continue;
      double dx = statr.XW(mb, k) - statr.XW(ma, k), dy = statr.YW(mb, k) - statr.YW(ma, k);
      double len = std::hypot(dx, dy);
      if (!(len > 0.0))
        continue;
      nd.XNI[i][1] = -dy / len;
      nd.YNI[i][1] = dx / len;
      nd.XNI[i][2] = dy / len;
      nd.YNI[i][2] = -dx / len;
    }
    // 5. Old normals, then the trailing-edge and corner normals.
    for (int i = ile; i <= ii; ++i)
      for (int l = 1; l <= 2; ++l) {
        int s = l == 1 ? is1 : is2;
        nd.BNXOLD[i][l] = c17.BNX(i, s);
        nd.BNYOLD[i][l] = c17.BNY(i, s);
      }
    blncte(k);
    // 6. Smoothing of the displacement vectors between fixed nodes.
    for (int l = 1; l <= 2; ++l) {
      int s = l == 1 ? is1 : is2;
      for (int n = 1; n <= c14.NBNFIX(s) - 1; ++n) {
        int i1 = c14.KBNFIX(n, s), i2 = c14.KBNFIX(n + 1, s);
        int np = i2 - i1 + 1;
        if (i1 < 1 || np < 1)
          continue;
        double dsv[IX + 2], bx[IX + 2], by[IX + 2], xn[IX + 2], yn[IX + 2], xc[IX + 2], yc[IX + 2],
            sc[IX + 2];
        if (np > IX + 1)
          np = IX + 1; // dstell refuses it with its message
        for (int q = 0; q < np && i1 + q <= IX; ++q) {
          int i = i1 + q;
          dsv[q] = DSOFF(i, s);
          bx[q] = c17.BNX(i, s);
          by[q] = c17.BNY(i, s);
          xn[q] = nd.XNI[i][l];
          yn[q] = nd.YNI[i][l];
          xc[q] = nd.XBI[i][l];
          yc[q] = nd.YBI[i][l];
          sc[q] = nd.SBI[i][l];
        }
        bool lcross = false;
        int ierr = 0;
        if (dstell(dsv, bx, by, xn, yn, xc, yc, sc, np, lcross, ierr) != AF_OK)
          return AF_STOP;
        for (int q = 0; q < np; ++q) {
          int i = i1 + q;
          DSOFF(i, s) = dsv[q];
          c17.BNX(i, s) = bx[q];
          c17.BNY(i, s) = by[q];
        }
        if (lcross)
          c10.LREGRID = true;
        if (ierr != 0)
          af_message("Side, i =" + num(s) + num(i1 - 1 + ierr));
      }
    }
    // 7. Offsets kept at the same normal distance from the streamline.
    for (int l = 1; l <= 2; ++l) {
      int s = l == 1 ? is1 : is2, jw = l == 1 ? jw1 : jw2;
      for (int i = ile + 1; i <= ii - 1; ++i) {
        double tx = statr.X(i + 1, jw) - statr.X(i - 1, jw), ty = statr.Y(i + 1, jw) - statr.Y(i - 1, jw);
        double den = cross(tx, ty, c17.BNX(i, s), c17.BNY(i, s));
        if (den != 0.0)
          DSOFF(i, s) *= cross(tx, ty, nd.BNXOLD[i][l], nd.BNYOLD[i][l]) / den;
      }
    }
    // 8. Stagnation node.
    double d0 = 0.5 * (DSOFF(ile + 1, is1) + DSOFF(ile + 1, is2));
    DSOFF(ile, is1) = DSOFF(ile, is2) = d0;
    DSTAR(ile, is1) = DSTAR(ile, is2) = d0;
    // 9. Wall-streamline nodes: straight to the target near the stagnation
    // point, only along the streamline chord elsewhere.
    for (int l = 1; l <= 2; ++l) {
      int s = l == 1 ? is1 : is2, jw = l == 1 ? jw1 : jw2;
      double span = nd.SBI[ite][l] - nd.SBI[ile][l];
      for (int i = ile + 1; i <= ii - 1; ++i) {
        double f = span != 0.0 ? 15.0 * (nd.SBI[i][l] - nd.SBI[ile][l]) / span : 0.0;
        double g = std::exp(-std::pow(std::min(std::fabs(f), 4.0), 2));
        double bx = c17.BNX(i, s), by = c17.BNY(i, s), off = DSOFF(i, s);
        double dx = off * bx + nd.XBI[i][l] - statr.X(i, jw), dy = off * by + nd.YBI[i][l] - statr.Y(i, jw);
        double tx = statr.X(i + 1, jw) - statr.X(i - 1, jw), ty = statr.Y(i + 1, jw) - statr.Y(i - 1, jw);
        double tl = std::hypot(tx, ty);
        double nx = tl > 0.0 ? -ty / tl : 0.0, ny = tl > 0.0 ? tx / tl : 0.0;
        double c = (1.0 - g) * (dx * nx + dy * ny);
        double mag = std::hypot(off * bx - c * nx, off * by - c * ny);
        DSOFF(i, s) = off >= 0.0 ? mag : -mag;
        statr.X(i, jw) = nd.XBI[i][l] + DSOFF(i, s) * bx;
        statr.Y(i, jw) = nd.YBI[i][l] + DSOFF(i, s) * by;
      }
    }
    // 10. Stagnation node.
    statr.X(ile, jw1) = nd.XBI[ile][1] + DSOFF(ile, is1) * c17.BNX(ile, is1);
    statr.Y(ile, jw1) = nd.YBI[ile][1] + DSOFF(ile, is1) * c17.BNY(ile, is1);
    statr.X(ile, jw2) = nd.XBI[ile][2] + DSOFF(ile, is2) * c17.BNX(ile, is2);
    statr.Y(ile, jw2) = nd.YBI[ile][2] + DSOFF(ile, is2) * c17.BNY(ile, is2);
  }
  return AF_OK;
}

// ---------------------------------------------------------------------------
// Rigid element moves, wake repair, stagnation line and wake re-spacing,
// contour rebuild.
// ---------------------------------------------------------------------------
namespace
{

// Work arrays of newpos, wakfix, stgset and newbld (1-based), filled before
// they are read at every call.
struct FixupState {
  double XU[IX + 1], YU[IX + 1], SU[IX + 1], XPU[IX + 1], YPU[IX + 1];
  double XNI[IX + 1], YNI[IX + 1], DSN[IX + 1];
  double XTE1[NBX + 1], YTE1[NBX + 1], XTE2[NBX + 1], YTE2[NBX + 1];
  double XNEW[IBX + 1], YNEW[IBX + 1];
  int IGNEW[IBX + 1];
  double SBSIDE[2 * NBX + 1];
};
FixupState fx;

// One averaging pass over the interior entries of v(1..n), in place;
// true when an entry was out of order.
bool uncross(double *v, int n)
{
  bool changed = false;
  for (int m = 1; m < n - 1; ++m)
    if (v[m - 1] >= v[m] || v[m] >= v[m + 1]) {
      v[m] = 0.5 * (v[m - 1] + v[m + 1]);
      changed = true;
    }
  return changed;
}

void uncross_fractions(int k)
{
  double *arr[4] = {&UFRAC(1, k), &FRAC(1, c14.IS1(k)), &FRAC(1, c14.IS2(k)), &WFRAC(1, k)};
  const int cnt[4] = {ILEK(k), NWALL(k), NWALL(k), stati.NWAKE(k)};
  for (int pass = 0; pass <= 50; ++pass) {
    bool changed = false;
    for (int a = 0; a < 4; ++a)
      changed = uncross(arr[a], cnt[a]) || changed;
    if (!changed) {
      if (pass > 0) {
        af_message("Spacing arrays crossed over.");
        af_message("Fixed up on pass" + num(pass));
      }
      return;
    }
  }
  af_message("Spacing arrays crossed over.  Unable to fix up.");
}

// Largest |sin| of the turn at the interior points of the wake line of k.
double wake_kink(int k)
{
  double f = 0.0;
  for (int m = 2; m <= stati.NWAKE(k) - 1; ++m) {
    double ax = statr.XW(m, k) - statr.XW(m - 1, k), ay = statr.YW(m, k) - statr.YW(m - 1, k);
    double bx = statr.XW(m, k) - statr.XW(m + 1, k), by = statr.YW(m, k) - statr.YW(m + 1, k);
    double l = std::hypot(ax, ay) * std::hypot(bx, by);
    if (l > 0.0)
      f = std::max(f, std::fabs(cross(ax, ay, bx, by)) / l);
  }
  return f;
}

} // namespace

int newpos()
{
  for (int k = 1; k <= NBL(); ++k) {
    const int npt = stati.NPT(k);
    fx.XTE1[k] = XB(1, k);
    fx.YTE1[k] = YB(1, k);
    fx.XTE2[k] = XB(npt, k);
    fx.YTE2[k] = YB(npt, k);
  }
  for (int m = 1; m <= NPOS(); ++m) {
    const int p = c03.IGPOS(m);
    const double a = c09.RLX * c04.DPOS(p);
    for (int l = 1; l <= c03.NELPOS(p); ++l) {
      const int k = c03.IELPOS(l, p), npt = stati.NPT(k);
      const double cx = c06.XTPOS(l, p), cy = c06.YTPOS(l, p), g = c06.GWTPOS(l, p);
      if (g == 0.0) {
        const double dx = a * cx, dy = a * cy;
        for (int q = 1; q <= npt; ++q) {
          XB(q, k) += dx;
          YB(q, k) += dy;
        }
        XLE(k) += dx;
        YLE(k) += dy;
        XTE(k) += dx;
        YTE(k) += dy;
      } else {
        const double c = std::cos(g * a), s = std::sin(g * a);
        auto rot = [&](double &x, double &y) {
          double u = x - cx, v = y - cy;
          x = cx + c * u + s * v;
          y = cy - s * u + c * v;
        };
        for (int q = 1; q <= npt; ++q)
          rot(XB(q, k), YB(q, k));
        rot(XLE(k), YLE(k));
        rot(XTE(k), YTE(k));
        if (segspl(&XB(1, k), &XBP(1, k), &SB(1, k), npt) != AF_OK ||
            segspl(&YB(1, k), &YBP(1, k), &SB(1, k), npt) != AF_OK)
          return AF_STOP;
      }
      statr.XW(1, k) = 0.5 * (XB(1, k) + XB(npt, k));
      statr.YW(1, k) = 0.5 * (YB(1, k) + YB(npt, k));
      for (int i = 1; i <= ILEK(k); ++i)
        UFRAC(i, k) += a * c18.UFRAC_POS(i, k, p);
      for (int q = 1; q <= NWALL(k); ++q)
        for (int s : {c14.IS1(k), c14.IS2(k)})
          FRAC(q, s) += a * c18.FRAC_POS(q, s, p);
      for (int q = 1; q <= stati.NWAKE(k); ++q)
        WFRAC(q, k) += a * c18.WFRAC_POS(q, k, p);
      uncross_fractions(k);
    }
  }
  for (int k = 1; k <= NBL(); ++k) {
    const int npt = stati.NPT(k), is1 = c14.IS1(k), is2 = c14.IS2(k);
    for (int l = 1; l <= NTEP(is1); ++l) {
      TEPX(l, is1) += XB(1, k) - fx.XTE1[k];
      TEPY(l, is1) += YB(1, k) - fx.YTE1[k];
    }
    for (int l = 1; l <= NTEP(is2); ++l) {
      TEPX(l, is2) += XB(npt, k) - fx.XTE2[k];
      TEPY(l, is2) += YB(npt, k) - fx.YTE2[k];
    }
  }
  return AF_OK;
}

int wakfix()
{
  constexpr double CRSLIM = 0.5;
  bool lok[NBX + 1];
  for (int k = 1; k <= NBL(); ++k)
    lok[k] = false;
  for (int pass = 1; pass <= 3; ++pass) {
    bool all = true;
    for (int k = 1; k <= NBL(); ++k) {
      if (lok[k])
        continue;
      const int nwake = stati.NWAKE(k), ite = c14.ITE(k), is1 = c14.IS1(k), is2 = c14.IS2(k);
      for (int m = 1; m <= nwake; ++m)
        fx.XNI[m] = fx.YNI[m] = 0.0;
      for (int m = 2; m <= nwake - 1; ++m) {
        int i = ite + m - 1;
        double x = c17.BNX(i, is1) - c17.BNX(i, is2), y = c17.BNY(i, is1) - c17.BNY(i, is2);
        double l = std::hypot(x, y);
        fx.XNI[m] = l > 0.0 ? x / l : 0.0;
        fx.YNI[m] = l > 0.0 ? y / l : 0.0;
      }
      if (wake_kink(k) < CRSLIM) {
        lok[k] = true;
        continue;
      }
      all = false;
      filtxy(&statr.XW(1, k), &statr.YW(1, k), 1.0, nwake, &fx.XNI[1], &fx.YNI[1], &fx.DSN[1]);
      for (int m = 2; m <= nwake - 1; ++m) {
        int i = ite + m - 1;
        DSOFF(i, is1) -= fx.DSN[m];
        DSOFF(i, is2) += fx.DSN[m];
      }
      if (int st = spwake(k); st != AF_OK)
        return st;
      af_message("Wake smoothed for element " + num(k));
      c10.LREGRID = true;
    }
    if (all)
      break;
  }
  return AF_OK;
}

int stgset()
{
  const int jj = JJ();
  for (int k = 1; k <= NBL(); ++k) {
    const int jw1 = c14.JW1(k), jw2 = c14.JW2(k), ite = c14.ITE(k), is1 = c14.IS1(k);
    const int nwake = stati.NWAKE(k);
    // 1. Upstream stagnation line: the mean of the two wall streamlines.
    const int n = ILEK(k);
    if (n >= 2) {
      for (int i = 1; i <= n; ++i) {
        fx.XU[i] = 0.5 * (statr.X(i, jw1) + statr.X(i, jw2));
        fx.YU[i] = 0.5 * (statr.Y(i, jw1) + statr.Y(i, jw2));
      }
      scalc(&fx.XU[1], &fx.YU[1], &fx.SU[1], n);
      if (fx.SU[n] > 0.0 && spline(&fx.XU[1], &fx.XPU[1], &fx.SU[1], n) == AF_OK &&
          spline(&fx.YU[1], &fx.YPU[1], &fx.SU[1], n) == AF_OK)
        for (int i = 1; i <= n - 1; ++i) {
          double s = UFRAC(i, k) * fx.SU[n];
          double x = seval(s, &fx.XU[1], &fx.XPU[1], &fx.SU[1], n);
          double y = seval(s, &fx.YU[1], &fx.YPU[1], &fx.SU[1], n);
          for (int j : {jw1, jw2}) {
            statr.X(i, j) = 0.5 * (statr.X(i, j) + x);
            statr.Y(i, j) = 0.5 * (statr.Y(i, j) + y);
          }
        }
    }
    if (nwake < 2)
      continue;
    // 2-3. Arc lengths of the fixed wake nodes and of the two wake ends.
    for (int l = 2; l <= c14.NBNFIX(is1) - 1; ++l) {
      int node = c14.KBNFIX(l, is1);
      if (node <= ite)
        continue;
      bool te = false;
      for (int e = 1; e <= NBL(); ++e)
        te = te || c14.ITE(e) == node;
      if (!te)
        af_message("STGSET: TE not located. i = " + num(node));
      af_message("skipping INTERS");
      fx.SU[node - ite + 1] = c17.SW(node - ite + 1, k);
    }
    fx.SU[1] = c17.SW(1, k);
    fx.SU[nwake] = c17.SW(nwake, k);
    // 4. New wake points by WFRAC between consecutive fixed nodes.
    const double *xw = &statr.XW(1, k), *yw = &statr.YW(1, k), *sw = &c17.SW(1, k);
    for (int l = 2; l <= c14.NBNFIX(is1) - 1; ++l) {
      if (c14.KBNFIX(l, is1) < ite)
        continue;
      int a = c14.KBNFIX(l, is1) - ite + 1, b = c14.KBNFIX(l + 1, is1) - ite + 1;
      b = std::min(b, nwake);
      double dw = WFRAC(b, k) - WFRAC(a, k);
      for (int m = a; m <= b; ++m) {
        if (m != a && dw != 0.0)
          fx.SU[m] = fx.SU[a] + (WFRAC(m, k) - WFRAC(a, k)) * (fx.SU[b] - fx.SU[a]) / dw;
        fx.XU[m] = seval(fx.SU[m], xw, &c17.XWP(1, k), sw, nwake);
        fx.YU[m] = seval(fx.SU[m], yw, &c17.YWP(1, k), sw, nwake);
      }
    }
    // 5. Wake points and the grid columns that follow them.
    double mu = 0.0, ml = 0.0;
    for (int j = jw1; j <= jj - 1 && c14.JWFLAG(j) < 1; ++j)
      mu += MF(j);
    for (int j = jw2 - 1; j >= 1 && c14.JWFLAG(j) >= 0; --j)
      ml += MF(j);
    const double len = fx.SU[nwake] - fx.SU[1];
    for (int m = 1; m <= nwake; ++m) {
      int i = ite + m - 1;
      double dx = fx.XU[m] - statr.XW(m, k), dy = fx.YU[m] - statr.YW(m, k);
      if (len != 0.0)
        WFRAC(m, k) = (fx.SU[m] - fx.SU[1]) / len;
      statr.XW(m, k) = fx.XU[m];
      statr.YW(m, k) = fx.YU[m];
      double sum = 0.0;
      for (int j = jw1; j <= jj - 1 && c14.JWFLAG(j) <= 0; ++j) {
        double w = mu > 0.0 ? 1.0 - sum / mu : (j == jw1 ? 1.0 : 0.0);
        statr.X(i, j) += w * dx;
        statr.Y(i, j) += w * dy;
        sum += MF(j);
      }
      sum = 0.0;
      for (int j = jw2; j >= 2 && c14.JWFLAG(j) >= 0; --j) {
        if (j < jw2)
          sum += MF(j);
        double w = ml > 0.0 ? 1.0 - sum / ml : (j == jw2 ? 1.0 : 0.0);
        statr.X(i, j) += w * dx;
        statr.Y(i, j) += w * dy;
      }
    }
    // 6. Wake-line spline and fractions of the new wake.
    if (int st = spwake(k); st != AF_OK)
      return st;
    const double sl = c17.SW(nwake, k) - c17.SW(1, k);
    if (sl != 0.0)
      for (int m = 1; m <= nwake; ++m)
        WFRAC(m, k) = (c17.SW(m, k) - c17.SW(1, k)) / sl;
  }
  return AF_OK;
}

int newbld()
{
  for (int k = 1; k <= NBL(); ++k) {
    const int npt = stati.NPT(k);
    fx.XTE1[k] = XB(1, k);
    fx.YTE1[k] = YB(1, k);
    fx.XTE2[k] = XB(npt, k);
    fx.YTE2[k] = YB(npt, k);
    fx.SBSIDE[c14.IS1(k)] = SB(1, k) - SST(k);
    fx.SBSIDE[c14.IS2(k)] = SB(npt, k) - SST(k);
  }
  const int jj = JJ();
  for (int k = 1; k <= NBL(); ++k) {
    if (c10.LMIXIN && k != IELINV)
      continue;
    const int npt = stati.NPT(k), nw = NWALL(k), ile = c14.ILE(k);
    const int is1 = c14.IS1(k), is2 = c14.IS2(k);
    const double *xb = &XB(1, k), *xbp = &XBP(1, k), *yb = &YB(1, k), *ybp = &YBP(1, k), *sb = &SB(1, k);
    // 1. The nose point.
    const double x1 = seval(SNOSE(k), xb, xbp, sb, npt), y1 = seval(SNOSE(k), yb, ybp, sb, npt);
    // 2. New point list from the wall stations, upper side first.
    int kk = 0;
    auto add = [&](int m, int s) {
      double sp = SST(k) + FRAC(m, s) * fx.SBSIDE[s];
      int copies = (m == KCORN(s) && m != nw) ? 2 : 1;
      for (int c = 0; c < copies; ++c) {
        if (++kk > IBX)
          return;
        fx.XNEW[kk] = seval(sp, xb, xbp, sb, npt);
        fx.YNEW[kk] = seval(sp, yb, ybp, sb, npt);
        fx.IGNEW[kk] = m;
      }
    };
    for (int m = nw; m >= 1; --m)
      add(m, is1);
    const int k1 = kk;
    for (int m = 2; m <= nw; ++m)
      add(m, is2);
    const int k2 = kk;
    if (k2 > IBX) {
      af_message("NEWBLD: Too many contour points for element" + num(k));
      return AF_STOP;
    }
    // 3. Wall displacement of this iteration.
    for (int side = 1; side <= 2; ++side) {
      const int s = side == 1 ? is1 : is2, jw = side == 1 ? c14.JW1(k) : c14.JW2(k);
      const int plo = side == 1 ? 1 : k1 + 1, phi = side == 1 ? k1 : k2;
      const bool moves = c03.ISMOVE == -1 || c03.ISMOVE == 0 || c03.ISMOVE == side;
      for (int p = plo; p <= phi; ++p) {
        const int m = fx.IGNEW[p], i = ile + m - 1;
        if (c10.LGEXP || c10.LGINV) {
          double dn = 0.0;
          for (int l = 1; l <= NMOD(); ++l) {
            int g = c03.IGMOD(l);
            dn += c04.DMOD(g) * c16.DNMODE(g, m, s);
          }
          dn *= c09.RLX;
          double sp = SST(k) + FRAC(m, s) * fx.SBSIDE[s];
          double xs = deval(sp, xb, xbp, sb, npt), ys = deval(sp, yb, ybp, sb, npt);
          double l = std::hypot(xs, ys);
          if (l > 0.0) {
            fx.XNEW[p] += dn * ys / l;
            fx.YNEW[p] -= dn * xs / l;
          }
        } else if (moves && i >= IINV1 && i <= IINV2) {
          double d = (c01.NX(i, jw) * c17.BNX(i, s) + c01.NY(i, jw) * c17.BNY(i, s)) * rhs.RHS(jw, 1, i) -
                     rhs.RHS(2 * jj + 3 * s - 1, 1, i) + DSOFF(i, s) - DSTAR(i, s);
          fx.XNEW[p] += c09.RLX * d * c17.BNX(i, s);
          fx.YNEW[p] += c09.RLX * d * c17.BNY(i, s);
        }
      }
    }
    // 4-5. The new contour, its splines, the stagnation point and the
    // first wake point.
    stati.NPT(k) = k2;
    for (int p = 1; p <= k2; ++p) {
      XB(p, k) = fx.XNEW[p];
      YB(p, k) = fx.YNEW[p];
    }
    double *sbw = &SB(1, k);
    scalc(&XB(1, k), &YB(1, k), sbw, k2);
    if (segspl(&XB(1, k), &XBP(1, k), sbw, k2) != AF_OK || segspl(&YB(1, k), &YBP(1, k), sbw, k2) != AF_OK)
      return AF_STOP;
    SST(k) = SB(k1, k);
    statr.XW(1, k) = 0.5 * (XB(1, k) + XB(k2, k));
    statr.YW(1, k) = 0.5 * (YB(1, k) + YB(k2, k));
    // 6. Leading-edge and nose points on the new contour.
    nearpt(XLE(k), YLE(k), SLE(k), xb, xbp, yb, ybp, sb, k2);
    nearpt(x1, y1, SNOSE(k), xb, xbp, yb, ybp, sb, k2);
    // 7. Closure curves follow their trailing-edge points.
    for (int l = 1; l <= NTEP(is1); ++l) {
      TEPX(l, is1) += XB(1, k) - fx.XTE1[k];
      TEPY(l, is1) += YB(1, k) - fx.YTE1[k];
    }
    for (int l = 1; l <= NTEP(is2); ++l) {
      TEPX(l, is2) += XB(k2, k) - fx.XTE2[k];
      TEPY(l, is2) += YB(k2, k) - fx.YTE2[k];
    }
    // 8. Station fractions on the new contour.
    const double l1 = SB(1, k) - SST(k), l2 = SB(k2, k) - SST(k);
    for (int p = 1; p <= k1; ++p)
      if (l1 != 0.0)
        FRAC(fx.IGNEW[p], is1) = (SB(p, k) - SST(k)) / l1;
    for (int p = k1; p <= k2; ++p)
      if (l2 != 0.0)
        FRAC(fx.IGNEW[p], is2) = (SB(p, k) - SST(k)) / l2;
  }
  return AF_OK;
}
