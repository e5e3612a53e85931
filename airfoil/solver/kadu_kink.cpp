// Kink smoothing of the streamlines: the polyline filter (filtxy), the
// kink repair of the outer and wall streamlines (strfix) and the kink
// measure (chkink).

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

using kadu_geom_detail::num;

namespace
{

// Collects the sharpest turn met along one streamline, by cosine and by sine. The starting values
// lie below any real cosine or absolute sine, so the first measurable node replaces them; if none
// is measurable, the result counts as not kinked.
struct Kink {
  double cmax = -2.0, smax = -1.0;
  int icos = 0, isin = 0;
  // A cosine of 0 or more means the line bends by 90 degrees or more. The sine reaches 1 only at
  // the right angle itself.
  bool kinked() const { return cmax >= 0.0 || smax >= 1.0; }
  int node() const { return cmax >= 0.0 ? icos : isin; }
};

// Cosine and absolute sine of the turn at p between its neighbours a, b
// (a straight line gives cosine -1); false for a zero-length segment.
bool turn(double ax, double ay, double px, double py, double bx, double by, double &c, double &s)
{
  // Both vectors point towards p, which is why a straight line gives -1. With a=(0,0), p=(1,0),
  // b=(1,1), u=(1,0) and v=(0,-1), so c=0 and s=1.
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
  // Returning here leaves dsn as it was, so strfix zeroes the range before calling.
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

} // namespace

// Moves interior points along their normals towards a smoothed position and returns the signed
// shifts, before scaling by fac, in dn. End points stay fixed. If n is too large, neither the
// points nor dn are touched.
void filtxy(double *x, double *y, double fac, int n, const double *nx, const double *ny, double *dn)
{
  constexpr int NMAXF = 500;
  if (n > NMAXF) {
    af_message("FILTXY:  Array overflow.  No action taken");
    return;
  }
  double dx[NMAXF], dy[NMAXF];
  // All offsets are found before any point moves, so each one uses the unfiltered neighbours.
  for (int i = 1; i < n - 1; ++i) {
    double d1 = std::hypot(x[i] - x[i - 1], y[i] - y[i - 1]);
    double d2 = std::hypot(x[i + 1] - x[i], y[i + 1] - y[i]);
    dx[i] = dy[i] = 0.0;
    if (!(d1 + d2 > 0.0))
      continue;
    // Each segment midpoint is weighted by the length of the opposite segment, so unevenly spaced
    // points on a straight line stay put: x = 0, 1, 4 gives (2.5*1 + 0.5*3)/4 - 1 = 0.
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
    // Only the part of the offset along the normal is kept, and dividing by len allows normals
    // that are not of unit length.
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
  // A line found free of kinks is flagged and not measured again; a smoothed one is measured again
  // in the next pass. After the third pass the routine ends without another check.
  for (int pass = 0; pass < 3; ++pass) {
    for (int f = 0; f < 2; ++f) {
      if (lokf[f])
        continue;
      int j = f == 0 ? 1 : jj;
      if (!measure(j, 2, ii - 1, 0).kinked()) {
        lokf[f] = true;
        continue;
      }
      // The old coordinates are copied so that the 1/4, 1/2, 1/4 average does not mix in nodes
      // already moved. Heights 0, 1, 0 bring the middle node to 0.5.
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
      // Sides 1 and 2 belong to element 1, sides 3 and 4 to element 2; the odd side lies on JWALL,
      // the even side on the streamline just below it in index.
      const int jw = s % 2 ? JWALL(k) : JWALL(k) - 1;
      if (!lokb[s]) {
        // KCORN counts from 1 at ile, so ile = 20 and KCORN = 5 give node 24. That node is left
        // out of the measure, so its own turn cannot trigger smoothing.
        int icorn = KCORN(s) != 0 ? ile + KCORN(s) - 1 : 0;
        Kink kk = measure(jw, ile + 1, ite - 1, icorn);
        if (!kk.kinked()) {
          lokb[s] = true;
        } else {
          for (int i = ile; i <= ite; ++i)
            dsn[i] = 0.0;
          if (KCORN(s) > 1) {
            // Filtering the two stretches separately keeps the corner in place, since filtxy holds
            // end points.
            filter_nodes(jw, s, ile, icorn, dsn);
            filter_nodes(jw, s, icorn, ite, dsn);
          } else {
            filter_nodes(jw, s, ile, ite, dsn);
          }
          // Shifts add up over the passes, so DSOFF keeps the total movement along the normal.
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
          // Node ite is an end point here and in the surface filter, so surface and wake stay
          // joined.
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

// Returns the largest turn cosine over the interior nodes, taken both along and across the
// streamlines. It stays at -1 when nothing can be measured, and values nearer 1 mean a sharper
// fold.
void chkink(double &dotmax)
{
  dotmax = -1.0;
  const int ii = II(), jj = JJ();
  if (jj < 3)
    return;
  for (int j = 2; j <= jj - 1; ++j) {
    // Flagged streamlines are not measured themselves, but their nodes still serve as neighbours
    // for the lines beside them.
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
