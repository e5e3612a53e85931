// Boundary-layer normals of every side at every node (blnorm), with the
// corner and trailing-edge directions (blncte).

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

// Persistent local of blncte and blnorm: the signed contour length of each
// side from the stagnation point to its trailing edge.
struct NormState {
  // Indexed directly by side number from 1, so slot 0 stays unused.
  double SBSIDE[2 * NBX + 1];
};
NormState ns;

// Stores the normalised (x, y) as the normal of node i of side s; a zero
// vector leaves the normal as it was.
void set_normal(int i, int s, double x, double y)
{
  double len = std::hypot(x, y);
  // The negated test also turns away a NaN length.
  if (!(len > 0.0))
    return;
  c17.BNX(i, s) = x / len;
  c17.BNY(i, s) = y / len;
}

// Larger of the spacings to the neighbouring fractions (0 beyond the ends).
double spacing(const double *f, int m, int n)
{
  // Station m counts from 1 but f from 0, so f[m - 1] is the station's own fraction.
  double a = m > 1 ? f[m - 1] - f[m - 2] : 0.0;
  double b = m < n ? f[m] - f[m - 1] : 0.0;
  return std::max(a, b);
}

} // namespace

// Overwrites normals that blnorm has just stored for element k. Where it skips a node, the earlier
// normal remains, so it has to run after the wall and wake loops.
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
      // Adding the tangents 0.1% of the side length before and after the corner gives a direction
      // between the two, where the spline slope at the corner itself would be ambiguous.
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
      // The search starts at k, so the element's own trailing edge wins over another element's at
      // the same node index.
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
      // The sign is -1 when the curve belongs to a side of the other parity. For s = 2 of element
      // 1 at element 2's trailing edge, side is 3 and sc is -1.
      double sc = (side % 2) == (s % 2) ? 1.0 : -1.0;
      int ntep = NTEP(side);
      if (ntep < 2)
        continue; // no closure curve: the contour normal stays
      const double *ts = &TEPS(1, side), *tx = &TEPX(1, side), *txp = &TEPXP(1, side), *ty = &TEPY(1, side),
                   *typ = &TEPYP(1, side);
      double sig = SST(k) + ns.SBSIDE[s];
      double pcx = seval(sig, xb, xbp, sb, npt), pcy = seval(sig, yb, ybp, sb, npt);
      double t0 = ts[0], off = DSOFF(i, s);
      // A tiny or negative offset gives no usable chord, so the curve's starting tangent is used.
      if (off < 0.001 * std::fabs(ns.SBSIDE[s])) {
        set_normal(i, s, sc * deval(t0, tx, txp, ts, ntep), sc * deval(t0, ty, typ, ts, ntep));
      } else {
        // Seeks the curve point whose distance from the contour end, projected on the local
        // tangent, equals sc * off. The step has no division because the tangent is taken as unit
        // length.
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
        // The odd side takes the streamline direction as it stands, the even side its reverse.
        c17.BNX(i, s) = -sign * c01.NX(i, jw);
        c17.BNY(i, s) = -sign * c01.NY(i, jw);
      }
      for (int m = 1; m <= nw; ++m) {
        int i = ile + m - 1;
        double sig = SST(k) + ls * FRAC(m, s);
        double df = spacing(&FRAC(1, s), m, nw);
        double off = DSOFF(i, s);
        // With side length 1.2 and spacing 0.05 the limit is 0.0006; below it the chord to the
        // streamline node is too short to give a direction.
        if (m == 1 || std::fabs(off) <= 0.01 * std::fabs(ls) * df) {
          set_normal(i, s, deval(sig, yb, ybp, sb, npt), -deval(sig, xb, xbp, sb, npt));
        } else {
          // A negative offset puts the node on the other side of the contour, so the chord is
          // flipped.
          double dir = off >= 0.0 ? 1.0 : -1.0;
          set_normal(i, s, dir * (statr.X(i, jw) - seval(sig, xb, xbp, sb, npt)),
                     dir * (statr.Y(i, jw) - seval(sig, yb, ybp, sb, npt)));
        }
      }
      // Starts at 2 because station 1 is the trailing-edge node, which belongs to the wall.
      for (int m = 2; m <= nwake; ++m) {
        int i = ite + m - 1;
        if (i > II())
          break;
        double sig = SWTOT(k) * WFRAC(m, k);
        double df = spacing(&WFRAC(1, k), m, nwake);
        double off = DSOFF(i, s);
        if (IBLINI == 0 || std::fabs(off) <= 0.01 * SWTOT(k) * df) {
          // Both sides share one wake line, so sign separates them: a tangent (1, 0) gives (0, 1)
          // on the upper side and (0, -1) on the lower.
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
