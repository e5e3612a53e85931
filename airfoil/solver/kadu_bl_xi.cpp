// Boundary-layer coordinate, forced-transition coordinate, similarity
// exponent and edge-velocity smoothing on the solver's blocks.

#include "af_spline.h"
#include "kadu.h"
#include "kadu_bl.h"
#include "kadu_blocks.h"
#include "kadu_state.h"

#include <algorithm>
#include <cmath>

namespace
{

// Persistent local of xicalc: the signed contour length of each side from
// the stagnation point to its trailing edge (negative on the upper side).
// Rewritten by every call; lives for the run.
struct XiState {
  double SBSIDE[2 * NBX + 1];
};
XiState xis;

// Contour length of side s of element k from the stagnation point, signed
// as the contour runs (upper side first).
double side_length(int k, int s)
{
  int npt = stati.NPT(k);
  return (s % 2 == 1 ? SB(1, k) : SB(npt, k)) - SST(k);
}

} // namespace

int xicalc()
{
  for (int k = 1; k <= NBL(); ++k) {
    int npt = stati.NPT(k);
    if (npt < 2 || npt > IBX) {
      af_message("XICALC: element " + std::to_string(k) + " has " + std::to_string(npt) + " contour points");
      return AF_STOP;
    }
    int ile = c14.ILE(k), ite = c14.ITE(k);
    int is1 = c14.IS1(k), is2 = c14.IS2(k);
    xis.SBSIDE[is1] = side_length(k, is1);
    xis.SBSIDE[is2] = side_length(k, is2);
    for (int i = ile; i <= ite; ++i) {
      c11.XI(i, is1) = -xis.SBSIDE[is1] * FRAC(i - ile + 1, is1);
      c11.XI(i, is2) = xis.SBSIDE[is2] * FRAC(i - ile + 1, is2);
    }
    for (int i = ite + 1; i <= II(); ++i) {
      c11.XI(i, is1) = -xis.SBSIDE[is1] + WFRAC(i - ite + 1, k) * SWTOT(k);
      c11.XI(i, is2) = xis.SBSIDE[is2] + WFRAC(i - ite + 1, k) * SWTOT(k);
    }
    for (int m = 1; m <= NPOS(); ++m) {
      int p = c03.IGPOS(m);
      if (p < 1 || p > NPOSX)
        continue;
      // A wake node lies WFRAC*SWTOT along the wake line behind the
      // trailing edge: its distance changes with the fraction and with the
      // length of the wake line, not with the length of the side.
      for (int s : {is1, is2}) {
        double len = std::fabs(xis.SBSIDE[s]);
        for (int i = ile; i <= ite; ++i)
          ues.XI_POS(i, s, p) = len * c18.FRAC_POS(i - ile + 1, s, p);
        for (int i = ite + 1; i <= II(); ++i) {
          const int m = i - ite + 1;
          ues.XI_POS(i, s, p) = SWTOT(k) * c18.WFRAC_POS(m, k, p) + WFRAC(m, k) * c18.SWTOT_POS(k, p);
        }
      }
    }
  }
  return AF_OK;
}

void xifset()
{
  for (int k = 1; k <= NBL(); ++k) {
    int npt = stati.NPT(k), ile = c14.ILE(k), ite = c14.ITE(k);
    double cx = XTE(k) - XLE(k), cy = YTE(k) - YLE(k), c2 = cx * cx + cy * cy;
    for (int s : {c14.IS1(k), c14.IS2(k)}) {
      double dside = side_length(k, s);
      double xtr = c08.XTR(s);
      double &xf = c11.XIFORC(s);
      if (xtr <= 0.0) {
        xf = std::fabs(xtr) * std::fabs(dside);
      } else {
        // Chord fraction of the surface point of each wall station.
        auto proj = [&](int i) {
          double arc = SST(k) + dside * FRAC(i - ile + 1, s);
          double x = seval(arc, &XB(1, k), &XBP(1, k), &SB(1, k), npt);
          double y = seval(arc, &YB(1, k), &YBP(1, k), &SB(1, k), npt);
          return c2 > 0.0 ? ((x - XLE(k)) * cx + (y - YLE(k)) * cy) / c2 : 0.0;
        };
        double pprev = proj(ile), plast = pprev;
        bool found = false;
        for (int i = ile + 1; i <= ite; ++i) {
          double p = proj(i);
          plast = p;
          if (p >= xtr && pprev < xtr) {
            xf = c11.XI(i - 1, s) + (xtr - pprev) * (c11.XI(i, s) - c11.XI(i - 1, s)) / (p - pprev);
            found = true;
            break;
          }
          pprev = p;
        }
        if (!found && !(xtr < plast))
          xf = c11.XI(ite, s);
        xf = std::min(xf, c11.XI(ite, s));
      }
      if (KCORN(s) != 0)
        xf = std::min(xf, std::fabs(dside) * FRAC(KCORN(s), s));
      xf = std::max(xf, 0.5 * (c11.XI(ile + 1, s) + c11.XI(ile + 2, s)));
    }
  }
}

void buset()
{
  for (int k = 1; k <= NBL(); ++k) {
    int ile = c14.ILE(k);
    for (int s : {c14.IS1(k), c14.IS2(k)}) {
      double ru = UEDGE(ile + 2, s) / UEDGE(ile + 1, s);
      double rx = c11.XI(ile + 2, s) / c11.XI(ile + 1, s);
      double m = -0.05;
      if (ru > 0.0 && rx > 0.0 && rx != 1.0) {
        double v = std::log(ru) / std::log(rx);
        if (std::isfinite(v))
          m = std::max(-0.05, v);
      }
      c11.UEXPO(s) = m;
    }
  }
}

void uemod(int is, double slen)
{
  constexpr int NWORK = 576;
  int k = (is + 1) / 2;
  int ile = c14.ILE(k);
  int n = std::min(II() - 1 - ile, NWORK);
  if (n < 1)
    return;
  double a[NWORK], b[NWORK], e[NWORK], d[NWORK];
  double e2 = slen * slen;
  auto xi = [&](int j) { return c11.XI(ile + j, is); };
  for (int j = 1; j <= n; ++j) {
    a[j - 1] = 1.0;
    b[j - 1] = e[j - 1] = 0.0;
    d[j - 1] = UEDGE(ile + j, is);
    if (j == 1 || j == n)
      continue;
    double d1 = xi(j) - xi(j - 1), d2 = xi(j + 1) - xi(j), da = 0.5 * (xi(j + 1) - xi(j - 1));
    if (!(d1 > 0.0 && d2 > 0.0))
      continue; // coincident points keep their value
    b[j - 1] = -e2 / (d1 * da);
    a[j - 1] = 1.0 + e2 * (1.0 / d1 + 1.0 / d2) / da;
    e[j - 1] = -e2 / (d2 * da);
  }
  trisol(a, b, e, d, n);
  for (int j = 1; j <= n; ++j)
    UEDGE(ile + j, is) = d[j - 1];
}
