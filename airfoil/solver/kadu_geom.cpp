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
