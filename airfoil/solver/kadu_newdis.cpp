// Displacement-surface repositioning: the wall-streamline nodes put back at
// the contour plus their offsets along the boundary-layer normals (newdis).

#include "kadu_geom.h"
#include "kadu_geom_internal.h"

#include "af_io.h"
#include "af_spline.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_newton.h"
#include "kadu_state.h"

#include <algorithm>
#include <cmath>
#include <string>

using kadu_geom_detail::cross;
using kadu_geom_detail::num;

namespace
{

// Work arrays of newdis, filled before they are read at every call.
struct NewdisState {
  // Indexed by wall node m, counted from 1 at station ile, and by side (1 or 2); row 0 and column
  // 0 stay unused.
  double SBNEW[IX + 1][3];
  // Indexed by station i, unlike SBNEW: wall node m sits at i = ile + m - 1.
  double SBI[IX + 1][3], XBI[IX + 1][3], YBI[IX + 1][3], XNI[IX + 1][3], YNI[IX + 1][3];
  double BNXOLD[IX + 1][3], BNYOLD[IX + 1][3];
};
// Static, so values from one element or call persist until they are overwritten.
NewdisState nd;

} // namespace

// Steps 1 to 10 run in this order for each element, because later steps read the offsets and
// normals left by earlier ones. A failing dstell ends the routine with AF_STOP when SST, FRAC and
// the normals are already updated but this element's grid nodes have not yet moved.
int newdis()
{
  const int ii = II();
  for (int k = 1; k <= NBL(); ++k) {
    const int npt = stati.NPT(k), ile = c14.ILE(k), ite = c14.ITE(k), nw = NWALL(k), nwake = stati.NWAKE(k);
    const int is1 = c14.IS1(k), is2 = c14.IS2(k), jw1 = c14.JW1(k), jw2 = c14.JW2(k);
    const double *xb = &XB(1, k), *xbp = &XBP(1, k), *yb = &YB(1, k), *ybp = &YBP(1, k), *sb = &SB(1, k);
    // Side 1 runs from the stagnation point down to SB(1), so ls1 is normally negative; side 2
    // runs up to SB(npt).
    const double ls1 = SB(1, k) - SST(k), ls2 = SB(npt, k) - SST(k);
    const double ds = c04.DSBLE(k) * c09.RLX;

    // 1. New station positions after the stagnation-point shift.
    for (int m = 1; m <= nw; ++m) {
      int i = ile + m - 1;
      double s1 = SST(k) + FRAC(m, is1) * ls1, s2 = SST(k) + FRAC(m, is2) * ls2;
      // The hypot is unsigned, so the sign of ds sets the direction and both sides shift the same
      // way in arc length.
      nd.SBNEW[m][1] = s1 + std::hypot(c01.DXE(i, jw1, k), c01.DYE(i, jw1, k)) * ds;
      nd.SBNEW[m][2] = s2 + std::hypot(c01.DXE(i, jw2, k), c01.DYE(i, jw2, k)) * ds;
      // A repeated SB value marks a corner. Node NSTAG is put exactly on it if its position before
      // the shift lies between the points on either side of the pair.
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
        // With a zero span the old fraction is kept.
        if (span != 0.0)
          FRAC(m, s) = (nd.SBNEW[m][l] - nd.SBNEW[1][l]) / span;
        double end = l == 1 ? SB(1, k) : SB(npt, k);
        // Fractions are applied to the span from the new SST to the contour end, which keeps the
        // last node on that end. With SBNEW running from 1.02 to 2.01, a node at 1.515 has
        // fraction 0.5; with SST 1.01 and end 2.0 it lands at 1.505.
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
      // Central difference inside the wake, backward difference at the last station.
      int ma = i < ii ? m - 1 : nwake - 1, mb = i < ii ? m + 1 : nwake;
      if (ma < 1 || mb > nwake)
        continue;
      double dx = statr.XW(mb, k) - statr.XW(ma, k), dy = statr.YW(mb, k) - statr.YW(ma, k);
      double len = std::hypot(dx, dy);
      if (!(len > 0.0))
        continue;
      // The two sides get opposite normals: for a wake along +x, side 1 points to +y and side 2 to
      // -y.
      nd.XNI[i][1] = -dy / len;
      nd.YNI[i][1] = dx / len;
      nd.XNI[i][2] = dy / len;
      nd.YNI[i][2] = -dx / len;
    }
    // 5. Old normals, then the trailing-edge and corner normals.
    for (int i = ile; i <= ii; ++i)
      for (int l = 1; l <= 2; ++l) {
        int s = l == 1 ? is1 : is2;
        // Saved here because step 6 overwrites BNX and BNY, while step 7 still needs the old
        // directions.
        nd.BNXOLD[i][l] = c17.BNX(i, s);
        nd.BNYOLD[i][l] = c17.BNY(i, s);
      }
    blncte(k);
    // 6. Smoothing of the displacement vectors between fixed nodes.
    for (int l = 1; l <= 2; ++l) {
      int s = l == 1 ? is1 : is2;
      for (int n = 1; n <= c14.NBNFIX(s) - 1; ++n) {
        // Neighbouring intervals share their end node, so the second one starts from the values
        // the first wrote back.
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
        // This only reports and the run goes on; ierr counts from 1, so ierr = 1 names station i1.
        if (ierr != 0)
          af_message("Side, i =" + num(s) + num(i1 - 1 + ierr));
      }
    }
    // 7. Offsets kept at the same normal distance from the streamline.
    for (int l = 1; l <= 2; ++l) {
      int s = l == 1 ? is1 : is2, jw = l == 1 ? jw1 : jw2;
      for (int i = ile + 1; i <= ii - 1; ++i) {
        double tx = statr.X(i + 1, jw) - statr.X(i - 1, jw), ty = statr.Y(i + 1, jw) - statr.Y(i - 1, jw);
        // The distance normal to the chord is the offset times this cross product over the chord
        // length, so the ratio of old to new keeps it. For chord (1, 0), old normal (0, 1) and new
        // normal (0.6, 0.8), an offset of 0.01 becomes 0.0125.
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
        // The weight is 1 at the stagnation point, about 0.37 at 1/15 of the side and about 1e-7
        // from 4/15 onward, wake included.
        double g = std::exp(-std::pow(std::min(std::fabs(f), 4.0), 2));
        double bx = c17.BNX(i, s), by = c17.BNY(i, s), off = DSOFF(i, s);
        double dx = off * bx + nd.XBI[i][l] - statr.X(i, jw), dy = off * by + nd.YBI[i][l] - statr.Y(i, jw);
        // Nodes move in place, so node i - 1 is already at its new position and node i + 1 still
        // at its old one.
        double tx = statr.X(i + 1, jw) - statr.X(i - 1, jw), ty = statr.Y(i + 1, jw) - statr.Y(i - 1, jw);
        double tl = std::hypot(tx, ty);
        double nx = tl > 0.0 ? -ty / tl : 0.0, ny = tl > 0.0 ? tx / tl : 0.0;
        // The part of the move normal to the chord that is to be cancelled; a zero chord gives 0
        // and the full move.
        double c = (1.0 - g) * (dx * nx + dy * ny);
        // Length of the offset vector once that part is removed. With both normals (0, 1), offset
        // 0.02 and the node now 0.018 off the contour, c is about 0.002 away from the stagnation
        // point, so the offset returns to 0.018.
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
