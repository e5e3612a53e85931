// kadi's further plots: the surface node spacing along the skeleton lines,
// the corner marks of the grid blocks, a turned contour, a two-curve
// distribution plot, the compressible Cp curve and the panel outlines.  No
// menu path calls them; they draw on whatever page the caller has set up,
// except spcplt and pltcrv, which open their own.
#include "grid.h"
#include "kadi.h"
#include "plots.h"
#include "stream.h"

#include "af_spline.h"
#include "plot.h"

#include <algorithm>
#include <cmath>

namespace
{

// A point of skeleton line l at arc length sp, with its unit tangent.
void line_point(int l, double sp, double &x, double &y, double &tx, double &ty)
{
  const double *s = skel.S.col(l);
  const int n = skel.N(l);
  x = seval(sp, skel.X.col(l), skel.XS.col(l), s, n);
  y = seval(sp, skel.Y.col(l), skel.YS.col(l), s, n);
  tx = deval(sp, skel.X.col(l), skel.XS.col(l), s, n);
  ty = deval(sp, skel.Y.col(l), skel.YS.col(l), s, n);
  const double t = std::hypot(tx, ty);
  if (t > 0.0) {
    tx /= t;
    ty /= t;
  }
}

// Value of the table v against the monotonic abscissa s (n entries) at sp,
// linear between neighbours and held at the ends.
double interpolate(double sp, const double *s, const double *v, int n)
{
  if (n < 2)
    return n == 1 ? v[0] : 0.0;
  const bool rising = s[n - 1] >= s[0];
  for (int i = 1; i < n; ++i) {
    const bool past = rising ? sp <= s[i] : sp >= s[i];
    if (past || i == n - 1) {
      const double ds = s[i] - s[i - 1];
      double f = ds != 0.0 ? (sp - s[i - 1]) / ds : 0.0;
      f = std::clamp(f, 0.0, 1.0);
      return v[i - 1] + f * (v[i] - v[i - 1]);
    }
  }
  return v[n - 1];
}

// |a - b|, or 1 where it is zero, so that a flat table scales as it stands.
double span(double a, double b)
{
  const double d = std::fabs(a - b);
  return d > 0.0 ? d : 1.0;
}

} // namespace

void spcplt()
{
  const int nsl = 2 * pani.NEL + 2;
  pltr.XPMIN = pltr.XPMAX = skel.X(1, 1);
  for (int l = 1; l <= nsl; ++l)
    for (int i = 1; i <= skel.N(l); ++i) {
      pltr.XPMIN = std::min(pltr.XPMIN, skel.X(i, l));
      pltr.XPMAX = std::max(pltr.XPMAX, skel.X(i, l));
    }
  const double dx = span(pltr.XPMAX, pltr.XPMIN);
  pltini();
  // A refused factor (a degenerate extent) has been reported; the page keeps
  // the previous one.
  (void)newfactor(0.75 * pltr.PLSIZE / dx);
  plot(0.5 - pltr.XPMIN, 0.45 * dx, -3);

  constexpr double tick = 0.004;
  for (int l = 1; l <= nsl; ++l) {
    // The tick stands to the left of the line's direction on even lines,
    // to the right on odd ones.
    const double side = l % 2 == 0 ? 1.0 : -1.0;
    bool first = true;
    for (int k = 1; k < skel.NPOT(l); ++k) {
      const double sa = skel.SPOT(k, l), sb = skel.SPOT(k + 1, l);
      const int n = std::min(gw.NGL2(k, l), IGLX);
      for (int j = 1; j <= n; ++j) {
        const double sp = sa + gw.SGL2[l - 1][k - 1][j - 1] * (sb - sa);
        double x, y, tx, ty;
        line_point(l, sp, x, y, tx, ty);
        plot(x, y, first ? 3 : 2);
        first = false;
        plot(x - side * tick * ty, y + side * tick * tx, 2);
        plot(x, y, 3);
      }
    }
  }
  plflush();
  plend();
}

void crnplt(double dy)
{
  const double size = 0.005 * pltr.PSCALE;
  for (int e = 1; e <= NBL(); ++e)
    for (int l : {2 * e - 1, 2 * e}) {
      const bool odd = l % 2 == 1;
      const int j = odd ? stati.JELS(e) : stati.JELS(e) - 1;
      if (j < 1 || j > JJ())
        continue;
      auto mark = [&](int i) {
        if (i >= 1 && i <= II())
          plsymb((statr.X(i, j) - pltr.XPOFF) * pltr.PSCALE, (statr.Y(i, j) + dy - pltr.YPOFF) * pltr.PSCALE,
                 size, 2, odd ? 0.0 : 180.0, 0);
      };
      mark(1);
      int i = 1;
      for (int k = 2; k <= skel.NPOT(l); ++k) {
        i += gw.NGL2(k - 1, l) - 1;
        mark(i);
      }
    }
}

void airfpl(int n, const double *x, const double *y, const double *xs, const double *ys, const double *s,
            double xo, double yo, double f, double x0, double y0, double a)
{
  const double ca = std::cos(a), sa = std::sin(a);
  auto draw = [&](double px, double py, int ipen) {
    plot(((px - x0) * ca - (py - y0) * sa - xo) * f, ((px - x0) * sa + (py - y0) * ca - yo) * f, ipen);
  };
  if (n < 1)
    return;
  draw(x[0], y[0], 3);
  for (int i = 1; i < n; ++i)
    for (int k = 1; k <= 10; ++k) {
      const double sp = s[i - 1] + (s[i] - s[i - 1]) * k / 10.0;
      draw(seval(sp, x, xs, s, n), seval(sp, y, ys, s, n), 2);
    }
}

void pltcrv(double sp, const double *s, const double *a, const double *b, int n, double w, double hh)
{
  pltini();
  plot(0.05 * w, 0.05 * hh, -3);
  plot(0.0, 0.0, 3);
  plot(w, 0.0, 2);
  if (n >= 1) {
    const double ss = span(s[0], s[n - 1]), bs = span(b[0], b[n - 1]);
    auto px = [&](double sv) { return (1.0 - sv / ss) * w; };
    for (int i = 0; i < n; ++i)
      plot(px(s[i]), 0.005 * a[i], i == 0 ? 3 : 2);
    for (int i = 0; i < n; ++i)
      plot(px(s[i]), 0.7 * b[i] / bs, i == 0 ? 3 : 2);
    plsymb(px(sp), 0.005 * interpolate(sp, s, a, n), 0.018, 3, 0.0, 0);
    plsymb(px(sp), 0.7 * interpolate(sp, s, b, n) / bs, 0.018, 3, 0.0, 0);
  }
  plflush();
  af_message("Hit <cr>");
  std::string line;
  (void)kadi_read_line(line);
}

void cpplot(double xo, double xs, double ys, double mach)
{
  // Beyond the speed of sound the correction has no meaning: nothing drawn.
  if (!(mach >= 0.0 && mach < 1.0))
    return;
  const double beta = std::sqrt(1.0 - mach * mach), a = 0.5 * mach * mach / (1.0 + beta);
  newpen(2);
  for (int e = 1; e <= pani.NEL; ++e) {
    int ipen = 3;
    for (int i = 1; i <= pani.NPAN(e); ++i) {
      const double cp0 = 1.0 - panr.QG(i, e) * panr.QG(i, e), den = a * cp0 + beta;
      // The Karman-Tsien pressure goes to infinity where den reaches 0:
      // the curve breaks there.
      if (!(den > 0.0)) {
        ipen = 3;
        continue;
      }
      plot((xo + panr.XP(i, e)) * xs, -ys * cp0 / den, ipen);
      ipen = 2;
    }
  }
}

void panplt(double sf, double xo, double yo)
{
  plot(0.05, 0.05, -3);
  for (int e = 1; e <= pani.NEL; ++e)
    for (int i = 2; i <= pani.NPAN(e); ++i) {
      const double x = (panr.XP(i, e) - xo) * sf, y = (panr.YP(i, e) - yo) * sf;
      plot((panr.XP(i - 1, e) - xo) * sf, (panr.YP(i - 1, e) - yo) * sf, 3);
      plot(x, y, 2);
      plot(x + 0.0075 * panr.NX(i, e), y + 0.0075 * panr.NY(i, e), 2);
    }
}
