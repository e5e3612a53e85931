// Annotated axes, axis ranges, data curves with dash styles, point symbols,
// contour lines on structured grids and the cutting of cells into bands.
#include "pl_internal.h"

#include <algorithm>
#include <cmath>

namespace
{

// Dash styles 2..8: element lengths in 1/8 absolute unit, positive drawn.
constexpr int kNmov[9] = {0, 0, 2, 2, 2, 4, 6, 8, 8};
// Row s uses its first kNmov[s] elements, the rest being zero. Signs alternate and every count is
// even, so a dash is followed by a gap also where the pattern wraps round.
constexpr double kSmov[9][8] = {
    {},
    {},
    {1.2, -0.4},
    {0.5, -0.4},
    {0.2, -0.4},
    {1.4, -0.4, 0.2, -0.4},
    {1.4, -0.4, 0.2, -0.4, 0.2, -0.4},
    {1.4, -0.4, 0.2, -0.4, 0.2, -0.4, 0.2, -0.4},
    {1.2, -0.4, 1.2, -0.4, 0.2, -0.4, 0.2, -0.4},
};

// Digits of the axis labels: the given count, or enough decimals to show the
// label step exactly (at most two more than its order of magnitude).
int label_digits(double dann, int ndig)
{
  // Only -2 asks for the automatic count. Values below -2 pass through as well, and the axis
  // routines then draw ticks without labels.
  if (ndig > -2)
    return ndig;
  const double a = std::fabs(dann);
  if (!(a > 0.0) || !std::isfinite(a))
    return 1;
  // A step of 0.25 starts with one decimal; 2.5 is not whole, so a second is added, and 25 ends
  // the search with two.
  int nd = std::max(1, static_cast<int>(std::trunc(-std::log10(a))));
  for (int pass = 0; pass < 2; ++pass) {
    const double v = a * std::pow(10.0, nd);
    if (v - std::trunc(v + 0.01) > 0.01)
      ++nd;
    else
      break;
  }
  return nd;
}

// Width of a label as drawn by plnumb, in character heights.
double label_width(double v, int nd)
{
  // Counts the digits after the first one before the point. Half a unit of the last decimal is
  // added so that rounding up is seen: 9.96 with one decimal is drawn as 10.0 and gives 1 + 1 + 2
  // = 4 characters.
  double lg = 0.0;
  if (v != 0.0)
    lg = std::trunc(std::max(std::log10(std::fabs(v) + 0.5 / std::pow(10.0, std::max(nd, 0))), 0.0));
  double w = lg + nd + 2;
  if (v < 0.0)
    w += 1.0;
  return w;
}

// Band cutting of one triangle: appends the part between lo and hi.
void cut_triangle(const double *xt, const double *yt, const double *ft, double lo, double hi, ContBand &b)
{
  // Values on or very near a level are pushed off it, so with hi above lo no corner has distance
  // zero and a crossing never coincides with a corner.
  const double eps = 0.0001 * (hi - lo);
  double fh[3], fl[3];
  auto push = [eps](double v) { return v >= 0.0 ? std::max(v, eps) : std::min(v, -eps); };
  for (int l = 0; l < 3; ++l) {
    fl[l] = push(ft[l] - lo);
    fh[l] = push(ft[l] - hi);
  }
  const int start = b.npt;
  int count = 0;
  auto vertex = [&](double x, double y) {
    b.xpt[start + count] = x;
    b.ypt[start + count] = y;
    ++count;
  };
  auto crossing = [&](int p, int q, const double *d, double &x, double &y) {
    const double t = d[p] / (d[p] - d[q]);
    x = xt[p] + (xt[q] - xt[p]) * t;
    y = yt[p] + (yt[q] - yt[p]) * t;
  };
  // Corners are taken in order. One inside the band is kept; one outside is replaced by the
  // crossings on its two edges. Values 0, 1, 2 with the band 0.5 to 1.5 give two points at 0.5,
  // the middle corner and two points at 1.5, a polygon of five.
  for (int l = 0; l < 3; ++l) {
    const int prev = (l + 2) % 3, next = (l + 1) % 3;
    double x = 0, y = 0;
    if (fh[l] < 0.0 && fl[l] > 0.0) {
      vertex(xt[l], yt[l]);
    } else if (fh[l] >= 0.0) {
      if (fh[prev] < 0.0) {
        crossing(prev, l, fh, x, y);
        vertex(x, y);
        // Points on a level are also kept apart for drawing the contour line. For finite values a
        // triangle adds none or two per level, so the list can be read as pairs of segment ends.
        b.xhi[b.nhi] = x;
        b.yhi[b.nhi++] = y;
      }
      if (fh[next] < 0.0) {
        crossing(l, next, fh, x, y);
        vertex(x, y);
        b.xhi[b.nhi] = x;
        b.yhi[b.nhi++] = y;
      }
    } else if (fl[l] <= 0.0) {
      if (fl[prev] > 0.0) {
        crossing(prev, l, fl, x, y);
        vertex(x, y);
        b.xlo[b.nlo] = x;
        b.ylo[b.nlo++] = y;
      }
      if (fl[next] > 0.0) {
        crossing(l, next, fl, x, y);
        vertex(x, y);
        b.xlo[b.nlo] = x;
        b.ylo[b.nlo++] = y;
      }
    }
  }
  if (count > 0) {
    b.nvert[b.npoly++] = count;
    b.npt += count;
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Axes
// ---------------------------------------------------------------------------

void xaxis(double x1, double y1, double xaxt, double dxann, double fann, double dann, double chx, int ndig)
{
  double xf = 1, yf = 1;
  getfactors(xf, yf);
  // The height is given in user x units; chy is the same drawn size in user y units, needed when
  // the two factors differ.
  const double len = std::fabs(xaxt), ch = std::fabs(chx), chy = ch * xf / yf;
  const int nd = label_digits(dann, ndig);
  plot(x1, y1, 3);
  plot(x1 + len, y1, 2);
  // With a step of zero the end test below never fires on an axis of positive length, so this
  // count ends the loop.
  for (int k = 0; k <= 12344; ++k) {
    const double xt = x1 + k * dxann;
    // The half step of slack keeps the last tick despite rounding: length 6 and step 2 give ticks
    // at 0, 2, 4 and 6.
    if (xt - x1 > 0.5 * dxann + len)
      break;
    plot(xt, y1 - 0.2 * chy, 3);
    plot(xt, y1 + 0.2 * chy, 2);
    if (ndig < -2)
      continue;
    const double v = fann + k * dann;
    // The sign of xaxt does not turn the axis round; a negative length only leaves out the label
    // at zero, for instance where two axes cross.
    if (std::fabs(v) < 0.00001 && xaxt < 0.0)
      continue;
    const double w = label_width(v, nd) * ch;
    const double yl = chx < 0.0 ? y1 + 0.9 * chy : y1 - 2.1 * chy;
    plnumb(xt + 0.1 * ch - 0.5 * w, yl, ch, v, 0.0, nd);
  }
}

void yaxis(double x1, double y1, double yaxt, double dyann, double fann, double dann, double chx, int ndig)
{
  double xf = 1, yf = 1;
  getfactors(xf, yf);
  const double len = std::fabs(yaxt), ch = std::fabs(chx), chy = ch * xf / yf;
  const int nd = label_digits(dann, ndig);
  plot(x1, y1, 3);
  plot(x1, y1 + len, 2);
  for (int k = 0; k <= 12344; ++k) {
    const double yt = y1 + k * dyann;
    if (yt - y1 > 0.5 * dyann + len)
      break;
    plot(x1 - 0.2 * ch, yt, 3);
    plot(x1 + 0.2 * ch, yt, 2);
    if (ndig < -2)
      continue;
    const double v = fann + k * dann;
    if (std::fabs(v) < 0.00001 && yaxt < 0.0)
      continue;
    const double w = label_width(v, nd) * ch;
    // Labels stay upright. They end 0.6 of a character left of the axis, hence the width w, or
    // start one character to its right when chx is negative.
    const double xl = chx < 0.0 ? x1 + ch : x1 - 0.6 * ch - w;
    plnumb(xl, yt - 0.5 * chy, ch, v, 0.0, nd);
  }
}

namespace
{
// Integer part within the range of int (NaN gives 0).
int to_int(double v)
{
  if (!(v == v))
    return 0;
  // Casting a double outside the range of int is undefined in C++, so the limits are applied
  // before the cast.
  if (v >= 2147483647.0)
    return 2147483647;
  if (v <= -2147483648.0)
    return -2147483647 - 1;
  return static_cast<int>(v);
}
} // namespace

int iceiling(double x)
{
  return to_int(std::ceil(x));
}
int ifloor(double x)
{
  return to_int(std::floor(x));
}

void axisadj(double &xmin, double &xmax, double &xspan, double &deltax, int &ntics)
{
  static const double kIncrements[5] = {0.1, 0.2, 0.25, 0.5, 1.0};
  if (!std::isfinite(xmin) || !std::isfinite(xmax) || !std::isfinite(xmax - xmin)) {
    xspan = xmax - xmin; // no even steps for a range that is not finite
    deltax = 0.0;
    ntics = 0;
    return;
  }
  double s = xmax - xmin;
  // Equal limits would give log10(0), so they are stepped as a range of 1. Limits already on a
  // multiple stay equal and xspan returns 0, which callers must not divide by.
  if (s == 0.0)
    s = 1.0;
  s = std::fabs(s);
  const double p = std::pow(10.0, std::trunc(std::log10(s)));
  const double r = s / p;
  double d = 1.0;
  // Takes the finest increment that gives at most six ticks before the limits are widened. For
  // -1.2 to 1.2, r is 2.4 and 0.5 is chosen; the limits become -1.5 and 1.5 with seven ticks. If
  // none fits, as for 0 to 8, the step stays at 1.0 times p.
  for (double inc : kIncrements) {
    if (std::trunc(r / inc + 0.1) + 1 <= 6) {
      d = inc;
      break;
    }
  }
  deltax = d * p;
  // Multiples are found with a little slack so that a limit that is a
  // multiple up to rounding stays where it is.
  xmin = std::floor(xmin / deltax + 1e-9) * deltax;
  xmax = std::ceil(xmax / deltax - 1e-9) * deltax;
  xspan = xmax - xmin;
  ntics = to_int(std::trunc(0.1 + xspan / deltax)) + 1;
}

// ---------------------------------------------------------------------------
// Curves and symbols
// ---------------------------------------------------------------------------

void xyline(int n, const double *x, const double *y, double xoff, double xwt, double yoff, double ywt,
            int ilin)
{
  if (n < 2)
    return;
  auto px = [&](int i) { return (x[i] - xoff) * xwt; };
  auto py = [&](int i) { return (y[i] - yoff) * ywt; };
  plot(px(0), py(0), 3);
  // Styles repeat after eight: 9 is solid again and 10 is dashed like 2.
  const int style = ilin <= 1 ? 1 : 1 + (ilin - 1) % 8;
  if (style == 1) {
    for (int i = 1; i < n; ++i)
      plot(px(i), py(i), 2);
    return;
  }
  double xf = 1, yf = 1;
  getfactors(xf, yf);
  // One eighth of an absolute unit in user units, using the geometric mean of the factors. With
  // unequal factors the drawn dash length therefore varies with direction.
  const double u = 0.125 / std::sqrt(xf * yf);
  const int nm = kNmov[style];
  int j = 1; // current segment: point j-1 to point j (0-based)
  double s0 = 0.0, s1 = std::hypot(px(1) - px(0), py(1) - py(0));
  double m = 0.0;
  // m is the path length at the end of the current element, s0 and s1 those at the ends of the
  // current segment. Starting at 2 makes the longer patterns begin with their third element; at
  // most 99999 elements are drawn.
  for (int e = 2; e < 2 + 99999; ++e) {
    const double elem = kSmov[style][e % nm];
    const int pen = elem > 0.0 ? 2 : 3;
    m += std::fabs(elem) * u;
    // An element that reaches past a data point goes through that point with the same pen, so
    // dashes bend round corners instead of cutting them.
    while (m >= s1 && j < n - 1) {
      plot(px(j), py(j), pen);
      ++j;
      s0 = s1;
      s1 += std::hypot(px(j) - px(j - 1), py(j) - py(j - 1));
    }
    const double t = std::min(s1, m);
    double xe = px(j - 1), ye = py(j - 1);
    // Repeated points give a segment of no length, which must not be divided by.
    if (s1 > s0) {
      const double f = (t - s0) / (s1 - s0);
      xe += f * (px(j) - px(j - 1));
      ye += f * (py(j) - py(j - 1));
    }
    plot(xe, ye, pen);
    if (j == n - 1 && m >= s1)
      break;
  }
}

void xysymb(int n, const double *x, const double *y, double xoff, double xwt, double yoff, double ywt,
            double ssize, int isym)
{
  if (isym < 0)
    return;
  for (int i = 0; i < n; ++i)
    plsymb((x[i] - xoff) * xwt, (y[i] - yoff) * ywt, ssize, isym, 0.0, 0);
}

// ---------------------------------------------------------------------------
// Contours
// ---------------------------------------------------------------------------

void cont_grid(int ix, int /*jx*/, int ii, int jj, const double *x, const double *y, const double *f,
               double fcon, double xoff, double yoff, double xsf, double ysf)
{
  // Grid indices count from 1 and i runs fastest; ix is the stored row length, which may exceed
  // the part ii that is drawn.
  auto at = [ix](int i, int j) { return (i - 1) + static_cast<long>(j - 1) * ix; };
  for (int j = 1; j < jj; ++j) {
    for (int i = 1; i < ii; ++i) {
      const long q[4] = {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)};
      static const int kEdges[4][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}};
      // Crossings are joined in pairs: move to the first, draw to the second. With four crossings
      // in a cell, the edge order gives two separate lines, cutting off corners 0 and 3.
      int pen = 3;
      for (const auto &e : kEdges) {
        const long p = q[e[0]], r = q[e[1]];
        const double fp = f[p], fr = f[r];
        // A value equal to fcon counts as below it on every edge. The crossings of a cell are
        // therefore even in number, and fr - fp is never zero here.
        if ((fp <= fcon && fcon < fr) || (fp > fcon && fcon >= fr)) {
          const double t = (fcon - fp) / (fr - fp);
          const double xc = x[p] + (x[r] - x[p]) * t, yc = y[p] + (y[r] - y[p]) * t;
          plot((xc - xoff) * xsf, (yc - yoff) * ysf, pen);
          pen = pen == 3 ? 2 : 3;
        }
      }
    }
  }
}

void contgrid(int ix, int jx, int ii, int jj, const double *x, const double *y, const double *f, double fcon,
              double xoff, double yoff, double xsf, double ysf)
{
  cont_grid(ix, jx, ii, jj, x, y, f, fcon, xoff, yoff, xsf, ysf);
}

void conttri(const double *xt, const double *yt, const double *ft, double fa, double fb, ContBand &band)
{
  cut_triangle(xt, yt, ft, std::min(fa, fb), std::max(fa, fb), band);
}

// Appends to band at its current counts, so a caller can collect many cells. One call adds at most
// 20 points, 4 polygons and 8 points on each level, and the arrays must have that room.
void contquad(const double *xq, const double *yq, const double *fq, double fa, double fb, ContBand &band)
{
  const double lo = std::min(fa, fb), hi = std::max(fa, fb);
  const double fmin = *std::min_element(fq, fq + 4), fmax = *std::max_element(fq, fq + 4);
  if (lo >= fmax || fmin >= hi)
    return;
  // A cell wholly within the band goes out uncut, and no level points are recorded for it.
  if (fmax <= hi && fmin >= lo) {
    for (int k = 0; k < 4; ++k) {
      band.xpt[band.npt + k] = xq[k];
      band.ypt[band.npt + k] = yq[k];
    }
    band.nvert[band.npoly++] = 4;
    band.npt += 4;
    return;
  }
  // The sign at each corner tells which way the outline turns, and the sum gives the overall
  // sense. Signs 1, 1, -1, 1 add up to 2, so corner 2 is the reflex one. Two of each sign add up
  // to 0 and none is picked.
  int iang[4], sum = 0;
  for (int k = 0; k < 4; ++k) {
    const int km = (k + 3) % 4, kp = (k + 1) % 4;
    const double cross = (xq[k] - xq[km]) * (yq[kp] - yq[k]) - (yq[k] - yq[km]) * (xq[kp] - xq[k]);
    iang[k] = cross >= 0.0 ? 1 : -1;
    sum += iang[k];
  }
  int reflex = -1;
  for (int k = 0; k < 4 && reflex < 0; ++k)
    if (iang[k] * sum < 0)
      reflex = k;
  auto tri = [&](int a, int b, int c, const double *xs, const double *ys, const double *fs) {
    const double xt[3] = {xs[a], xs[b], xs[c]}, yt[3] = {ys[a], ys[b], ys[c]}, ft[3] = {fs[a], fs[b], fs[c]};
    cut_triangle(xt, yt, ft, lo, hi, band);
  };
  // The diagonal from the reflex corner lies inside the cell, while the mean of the corners may
  // lie outside it.
  if (reflex >= 0) {
    const int j = reflex;
    tri((j + 1) % 4, (j + 2) % 4, j, xq, yq, fq);
    tri((j + 2) % 4, (j + 3) % 4, j, xq, yq, fq);
    return;
  }
  // Slot 4 is the mean of the corners. Four triangles around it spare an arbitrary choice of
  // diagonal, which would change the contours.
  double xs[5], ys[5], fs[5];
  xs[4] = ys[4] = fs[4] = 0.0;
  for (int k = 0; k < 4; ++k) {
    xs[k] = xq[k];
    ys[k] = yq[k];
    fs[k] = fq[k];
    xs[4] += 0.25 * xq[k];
    ys[4] += 0.25 * yq[k];
    fs[4] += 0.25 * fq[k];
  }
  for (int k = 0; k < 4; ++k)
    tri(k, (k + 1) % 4, 4, xs, ys, fs);
}
