// Rigid element moves (newpos), wake repair (wakfix), stagnation line and
// wake re-spacing (stgset) and the contour rebuild (newbld).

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

// Work arrays of newpos, wakfix, stgset and newbld (1-based), filled before
// they are read at every call.
struct FixupState {
  double XU[IX + 1], YU[IX + 1], SU[IX + 1], XPU[IX + 1], YPU[IX + 1];
  double XNI[IX + 1], YNI[IX + 1], DSN[IX + 1];
  double XN[IX + 1], YN[IX + 1]; // new stagnation-line points
  double XTE1[NBX + 1], YTE1[NBX + 1], XTE2[NBX + 1], YTE2[NBX + 1];
  double XNEW[IBX + 1], YNEW[IBX + 1];
  // Wall station m from which each new contour point was made; newbld uses it to find the point's
  // displacement and to write its fraction back.
  int IGNEW[IBX + 1];
  // Signed arc length from the stagnation point to the trailing edge of each side, taken on the
  // old contour.
  double SBSIDE[2 * NBX + 1];
};
// Shared by the four public routines below, so none of them may run while another still needs its
// values.
FixupState fx;

// Move of the stagnation-line nodes, over the line's local spacing, from
// which on they go only halfway in one update; a smaller move s goes the
// fraction 1 - s / (2 STAGNATION_HALF_MOVE) of its way.
constexpr double STAGNATION_HALF_MOVE = 0.25;

// One averaging pass over the interior entries of v(1..n), in place;
// true when an entry was out of order.
bool uncross(double *v, int n)
{
  bool changed = false;
  // The first and last entries are never changed, and fewer than three entries are left alone.
  // Equal neighbours count as out of order. Since the pass works in place, {0, 0.6, 0.4, 1}
  // becomes {0, 0.2, 0.4, 1}: after 0.6 is replaced by 0.2, the 0.4 is in order.
  for (int m = 1; m < n - 1; ++m)
    if (v[m - 1] >= v[m] || v[m] >= v[m + 1]) {
      v[m] = 0.5 * (v[m - 1] + v[m + 1]);
      changed = true;
    }
  return changed;
}

// Repeats uncross on the four fraction arrays of element k until a whole pass changes nothing.
// Arrays in order from the start cause no message. If the last pass still changes something, this
// is only reported and the caller goes on.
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
  // The second vector points backwards from m + 1 to m, which leaves |sin| unchanged: a straight
  // line gives 0, a turn of 30 degrees 0.5. Segments of zero length are skipped.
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

// Applies the position modes one after another, each to its own elements, and moves the station
// fractions along with them. An element that belongs to several modes is moved several times, so
// the trailing-edge points are saved before the first move and the closure curves get the total
// shift at the end.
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
      // The pair (cx, cy) has two meanings: with g = 0 it is the direction of a translation,
      // otherwise the centre of a rotation by g * a radians.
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
          // A positive angle turns clockwise: a quarter turn takes the offset (1, 0) to (0, -1).
          // The old offsets are held in u and v because x is overwritten before y is computed.
          x = cx + c * u + s * v;
          y = cy - s * u + c * v;
        };
        for (int q = 1; q <= npt; ++q)
          rot(XB(q, k), YB(q, k));
        rot(XLE(k), YLE(k));
        rot(XTE(k), YTE(k));
        // A rotation changes the derivatives XBP and YBP but no arc length, so SB is kept and only
        // the splines are made anew. A translation needs neither.
        if (segspl(&XB(1, k), &XBP(1, k), &SB(1, k), npt) != AF_OK ||
            segspl(&YB(1, k), &YBP(1, k), &SB(1, k), npt) != AF_OK)
          return AF_STOP;
      }
      // The wake has to start midway between the two trailing-edge points, which have just moved.
      statr.XW(1, k) = 0.5 * (XB(1, k) + XB(npt, k));
      statr.YW(1, k) = 0.5 * (YB(1, k) + YB(npt, k));
      for (int i = 1; i <= ILEK(k); ++i)
        UFRAC(i, k) += a * c18.UFRAC_POS(i, k, p);
      for (int q = 1; q <= NWALL(k); ++q)
        for (int s : {c14.IS1(k), c14.IS2(k)})
          FRAC(q, s) += a * c18.FRAC_POS(q, s, p);
      for (int q = 1; q <= stati.NWAKE(k); ++q)
        WFRAC(q, k) += a * c18.WFRAC_POS(q, k, p);
      // Run after every single move, so that the next mode starts from fractions already put in
      // order where that was possible.
      uncross_fractions(k);
    }
  }
  for (int k = 1; k <= NBL(); ++k) {
    const int npt = stati.NPT(k), is1 = c14.IS1(k), is2 = c14.IS2(k);
    for (int l = 1; l <= NTEP(is1); ++l) {
      // The curves are shifted by the displacement of their trailing-edge point and are not
      // turned, even when the element was rotated.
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

// Smooths the wakes whose largest kink has |sin| of 0.5 or more, in at most three passes. A wake
// found below the limit is settled and not looked at again; after the third pass the routine
// returns without measuring once more.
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
        // The smoothing direction is the normalised difference of the two sides' directions. The
        // first and last points keep the zero vector set above, as does a point where the two
        // directions are equal.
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
        // What one side's offset loses the other gains, so the sum of the two stays the same while
        // the wake line shifts between them.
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

// For each element, re-spaces first the stagnation line and then the wake, by the fractions UFRAC
// and WFRAC. The wake part reads the spline in SW, XWP and YWP, which must belong to the present
// wake points; spwake is called once the points have moved.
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
      // A line of zero length or a failed spline leaves the nodes where they are, without an
      // error.
      if (fx.SU[n] > 0.0 && spline(&fx.XU[1], &fx.XPU[1], &fx.SU[1], n) == AF_OK &&
          spline(&fx.YU[1], &fx.YPU[1], &fx.SU[1], n) == AF_OK) {
        // The nodes go halfway to their new places while the line still
        // moves by a good part of its spacing (a damping of the early,
        // large changes), and further the smaller the move, all the way in
        // the end, so that the Newton iterations keep their quadratic tail.
        double shift = 0.0;
        for (int i = 1; i <= n - 1; ++i) {
          const double s = UFRAC(i, k) * fx.SU[n];
          fx.XN[i] = seval(s, &fx.XU[1], &fx.XPU[1], &fx.SU[1], n);
          fx.YN[i] = seval(s, &fx.YU[1], &fx.YPU[1], &fx.SU[1], n);
          const double h = fx.SU[i + 1] - fx.SU[i];
          for (int j : {jw1, jw2}) {
            const double d = std::hypot(fx.XN[i] - statr.X(i, j), fx.YN[i] - statr.Y(i, j));
            // The largest move in units of the local spacing. A zero spacing counts as an infinite
            // move and so gives the strongest damping.
            shift = std::max(shift, h > 0.0 ? d / h : HUGE_VAL);
          }
        }
        // A shift of 0.1 gives w = 1 - 0.5 * 0.4 = 0.8; from 0.25 on w stays at 0.5. One weight
        // serves the whole line, so the largest shift must be known before any node moves.
        const double w = 1.0 - 0.5 * std::min(1.0, shift / STAGNATION_HALF_MOVE);
        // Both wall streamlines are drawn towards the same point. Node n, the end of the line at
        // the element, stays in place.
        for (int i = 1; i <= n - 1; ++i)
          for (int j : {jw1, jw2}) {
            statr.X(i, j) += w * (fx.XN[i] - statr.X(i, j));
            statr.Y(i, j) += w * (fx.YN[i] - statr.Y(i, j));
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
      // A fixed node keeps its old arc length, and the points between are spread around it. Wake
      // index 1 is grid column ite, so node ite + 10 is wake point 11.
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
        // Linear in WFRAC between the fixed ends: with 0.2 at a and 0.6 at b, a point at 0.3 lies
        // a quarter of the way. The start point keeps its own arc length.
        if (m != a && dw != 0.0)
          fx.SU[m] = fx.SU[a] + (WFRAC(m, k) - WFRAC(a, k)) * (fx.SU[b] - fx.SU[a]) / dw;
        // The pointers xw and yw refer to the wake line itself, so all new points are evaluated
        // here before the loop further down overwrites any of them.
        fx.XU[m] = seval(fx.SU[m], xw, &c17.XWP(1, k), sw, nwake);
        fx.YU[m] = seval(fx.SU[m], yw, &c17.YWP(1, k), sw, nwake);
      }
    }
    // 5. Wake points and the grid columns that follow them.
    double mu = 0.0, ml = 0.0;
    // Sum of MF from the wake line up to the next line that JWFLAG marks, the range over which the
    // wake's shift fades out. The sum ml does the same downwards.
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
        // The wake line takes the full shift, and the others less by the share of MF passed so
        // far. With MF of 1, 1, 2 the weights are 1, 0.75 and 0.5, and the bounding line would get
        // 0. Without any MF just the wake line moves.
        double w = mu > 0.0 ? 1.0 - sum / mu : (j == jw1 ? 1.0 : 0.0);
        statr.X(i, j) += w * dx;
        statr.Y(i, j) += w * dy;
        sum += MF(j);
      }
      sum = 0.0;
      for (int j = jw2; j >= 2 && c14.JWFLAG(j) >= 0; --j) {
        // MF(j) belongs to the strip between j and j + 1, so going down it is added before the
        // weight is formed, whereas the upward loop adds it afterwards.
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
    // The arc lengths used so far were those of the old line; the fractions are now taken from the
    // new one.
    const double sl = c17.SW(nwake, k) - c17.SW(1, k);
    if (sl != 0.0)
      for (int m = 1; m <= nwake; ++m)
        WFRAC(m, k) = (c17.SW(m, k) - c17.SW(1, k)) / sl;
  }
  return AF_OK;
}

// Rebuilds each contour from its wall stations: points are read off the old splines, displaced,
// stored as the new contour and splined again, and the fractions are then measured anew. With
// LMIXIN set, just element IELINV is treated.
int newbld()
{
  for (int k = 1; k <= NBL(); ++k) {
    const int npt = stati.NPT(k);
    fx.XTE1[k] = XB(1, k);
    fx.YTE1[k] = YB(1, k);
    fx.XTE2[k] = XB(npt, k);
    fx.YTE2[k] = YB(npt, k);
    // Negative for the first side and positive for the second, so one formula serves both. With SB
    // from 0 to 2.1 and SST = 1, the lengths are -1 and 1.1, and FRAC = 0.5 lies at 0.5 and 1.55.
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
      // The corner station is stored twice, which gives two equal arc lengths there. At the
      // trailing edge, m = nw, the contour ends and one copy is enough.
      int copies = (m == KCORN(s) && m != nw) ? 2 : 1;
      for (int c = 0; c < copies; ++c) {
        // The count goes on past IBX although nothing more is stored; the test on k2 after both
        // loops relies on this to detect the overflow.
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
    // Starts at 2 because the stagnation point, m = 1, was already added as the last point of the
    // first side. With 50 stations per side and no corner, k1 = 50 and k2 = 99.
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
            // The move goes along (ys, -xs), the outward normal of a contour that runs
            // counter-clockwise from the upper trailing edge. The splines are still those of the
            // old contour, so no point's move affects the direction of another.
            fx.XNEW[p] += dn * ys / l;
            fx.YNEW[p] -= dn * xs / l;
          }
        } else if (moves && i >= IINV1 && i <= IINV2) {
          // The wall's move from column 1, projected on (BNX, BNY), less the side's own row, which
          // is 2 jj + 2 for s = 1 and 2 jj + 5 for s = 2, plus the gap between DSOFF and DSTAR.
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
    // The same array that sb points to: from here on xb, yb and sb give the new contour, and the
    // nearpt calls below depend on that.
    double *sbw = &SB(1, k);
    scalc(&XB(1, k), &YB(1, k), sbw, k2);
    if (segspl(&XB(1, k), &XBP(1, k), sbw, k2) != AF_OK || segspl(&YB(1, k), &YBP(1, k), sbw, k2) != AF_OK)
      return AF_STOP;
    SST(k) = SB(k1, k);
    statr.XW(1, k) = 0.5 * (XB(1, k) + XB(k2, k));
    statr.YW(1, k) = 0.5 * (YB(1, k) + YB(k2, k));
    // 6. Leading-edge and nose points on the new contour.
    nearpt(XLE(k), YLE(k), SLE(k), xb, xbp, yb, ybp, sb, k2);
    // Uses the nose position taken from the old splines before the contour was replaced, since the
    // old SNOSE value no longer fits the new arc length.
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
    // Begins at k1, not k1 + 1, so that the shared stagnation point also sets station 1 of the
    // second side, to 0. A corner's two copies write the same fraction twice.
    for (int p = k1; p <= k2; ++p)
      if (l2 != 0.0)
        FRAC(fx.IGNEW[p], is2) = (SB(p, k) - SST(k)) / l2;
  }
  return AF_OK;
}
