// kadi's streamline plot and Cp plot on the plotting library.
#include "plots.h"
#include "kadi.h"
#include "stream.h"

#include "af_prompt.h"
#include "af_spline.h"
#include "annot.h"
#include "plot.h"

#include <algorithm>
#include <cmath>

// Starts a fresh page and resets the factor to the plot size, so a caller that wants its own scale
// must set it afterwards.
void pltini()
{
  if (coml.LPLOT)
    plend();
  // A PostScript file that cannot be opened has been reported and the page
  // goes to the other devices; a refused factor keeps the previous one.
  (void)plopen(pltr.PLWFR, plti.IPLUNIT, plti.IDEVS);
  coml.LPLOT = true;
  (void)newfactor(pltr.PLSIZE);
}

void strplt()
{
  // Each element has two skeleton lines, and two more bound the passages at the outside.
  const int nsl = 2 * pani.NEL + 2;
  pltr.XPMIN = pltr.XPMAX = skel.X(1, 1);
  pltr.YPMIN = pltr.YPMAX = skel.Y(1, 1);
  for (int l = 1; l <= nsl; ++l)
    for (int i = 1; i <= skel.N(l); ++i) {
      pltr.XPMIN = std::min(pltr.XPMIN, skel.X(i, l));
      pltr.XPMAX = std::max(pltr.XPMAX, skel.X(i, l));
      pltr.YPMIN = std::min(pltr.YPMIN, skel.Y(i, l));
      pltr.YPMAX = std::max(pltr.YPMAX, skel.Y(i, l));
    }
  pltini();
  int icol = 1;
  // The current colour is saved here and restored before the page ends.
  getcolor(icol);
  // A refused factor (a degenerate extent) has been reported; the page keeps
  // the previous one.
  (void)newfactor(0.8 * std::min(pltr.PLSIZE / (pltr.XPMAX - pltr.XPMIN),
                                 0.75 * pltr.PLSIZE / (pltr.YPMAX - pltr.YPMIN)));
  // Pen code -3 moves the origin, so the calls below can pass physical coordinates directly.
  plot(0.1 - pltr.XPMIN, 0.1 - pltr.YPMIN, -3);

  // Every line node by node: each node shows as a dot.
  for (int l = 1; l <= nsl; ++l)
    for (int i = 1; i <= skel.N(l); ++i) {
      if (i == 1) {
        // The pen only moves here; the zero-length stroke after the branch makes the dot.
        plot(skel.X(1, l), skel.Y(1, l), 3);
      } else {
        plot(skel.X(i - 1, l), skel.Y(i - 1, l), 3);
        plot(skel.X(i, l), skel.Y(i, l), 2);
      }
      plot(skel.X(i, l), skel.Y(i, l), 2);
    }

  // Potential-line crossings across each flow passage.
  auto at = [](int l, double c, double &x, double &y) {
    x = seval(c, skel.X.col(l), skel.XS.col(l), skel.S.col(l), skel.N(l));
    y = seval(c, skel.Y.col(l), skel.YS.col(l), skel.S.col(l), skel.N(l));
  };
  // Pairs the lines facing each other across a passage, with passage 0 joining the last line to
  // the first. For two elements the pairs are 6 and 1, 2 and 3, 4 and 5.
  for (int p = 0; p <= pani.NEL; ++p) {
    const int l1 = p == 0 ? nsl : 2 * p, l2 = p == 0 ? 1 : 2 * p + 1;
    // The two lines may carry different numbers of potential points, so only those present on both
    // are joined.
    for (int k = 1; k <= std::min(skel.NPOT(l2), skel.NPOT(l1)); ++k) {
      double x1, y1, x2, y2;
      at(l2, skel.SPOT(k, l2), x2, y2);
      at(l1, skel.SPOT(k, l1), x1, y1);
      plot(x2, y2, 3);
      plot(x1, y1, 2);
    }
  }

  // Normal lines and their knots.
  newcolorname("cyan");
  for (int s = 1; s <= 2 * pani.NEL; ++s) {
    const int nn = stati.LSIDE(s);
    if (nn < 2)
      continue;
    const double *sn = stats.STB1.col(s);
    // This gives 200 steps per knot interval on average: 3 knots yield 401 points. They are evenly
    // spaced in the spline parameter, from the first knot to the last.
    const int np = 200 * nn - 199;
    for (int k = 0; k < np; ++k) {
      const double p = sn[0] + (sn[nn - 1] - sn[0]) * k / (np - 1);
      plot(seval(p, stats.STB2.col(s), stats.STB3.col(s), sn, nn),
           seval(p, stats.STB4.col(s), stats.STB5.col(s), sn, nn), k == 0 ? 3 : 2);
    }
  }
  newcolorname("red");
  for (int s = 1; s <= 2 * pani.NEL; ++s)
    for (int k = 1; k <= stati.LSIDE(s); ++k)
      plsymb(stats.STB2(k, s), stats.STB4(k, s), 0.01, 1, 0.0, 0);
  const double xc = stats.RSTATE(38), yc = stats.RSTATE(39);
  plot(xc - 0.01, yc, 3);
  plot(xc + 0.01, yc, 2);
  plot(xc, yc - 0.01, 3);
  plot(xc, yc + 0.01, 2);
  newcolor(icol);
  plflush();
  plend();
}

// Element 0 means all elements. The limits start from the first node of the first element
// examined, so at least one panelled element must exist.
void cplims(int iel, double &cpmin, double &cpmax)
{
  const int e0 = iel == 0 ? 1 : iel, e1 = iel == 0 ? pani.NEL : iel;
  cpmin = cpmax = 1.0 - panr.QG(1, e0) * panr.QG(1, e0);
  for (int e = e0; e <= e1; ++e)
    for (int i = 1; i <= pani.NPAN(e); ++i) {
      const double cp = 1.0 - panr.QG(i, e) * panr.QG(i, e);
      cpmin = std::min(cpmin, cp);
      cpmax = std::max(cpmax, cp);
    }
}

// Uses the incompressible Cp. A negative ys, as pltcpx passes, puts suction at the top.
void cpelpl(int iel, double xo, double co, double xs, double ys)
{
  for (int i = 1; i <= pani.NPAN(iel); ++i) {
    const double cp = 1.0 - panr.QG(i, iel) * panr.QG(i, iel);
    plot((panr.XP(i, iel) - xo) * xs, (cp - co) * ys, i == 1 ? 3 : 2);
  }
}

// Rounds the lower limit outward to a whole step, with steps of 0.5, or 1 for strong suction. A
// cpmin of -2.3 gives 4.6 + 1, truncated to 5, so cmin is -2.5; -7.2 gives -8. A weak -0.3 would
// give -0.5 and is held at -1.
void cp_axis(double cpmin, double &cmin, double &cmax, double &delta)
{
  delta = cpmin < -5.99 ? -1.0 : -0.5;
  cmin = std::min(delta * std::trunc(cpmin / delta + 1.0), -1.0);
  cmax = 1.0;
}

void pltcpx()
{
  pltr.CHGT = 0.018;
  const double ch = pltr.CHGT;
  double cpmin, cpmax;
  cplims(0, cpmin, cpmax);
  double cmin, cmax, delta;
  cp_axis(cpmin, cmin, cmax, delta);
  // Makes the Cp axis 0.5 long whatever its range; limits of -2.5 and 1 give a scale of about
  // 0.143.
  const double cs = 0.5 / (cmax - cmin);

  double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
  for (int n = 1; n <= NBL(); ++n)
    for (const auto &[x, y] :
         {std::pair{stats.UEL1(n), stats.UEL2(n)}, std::pair{stats.UEL3(n), stats.UEL4(n)}}) {
      xmin = std::min(xmin, x);
      xmax = std::max(xmax, x);
      ymin = std::min(ymin, y);
      ymax = std::max(ymax, y);
    }
  // The elements fill 0.7 of the width. The same scale serves x and y, so the section keeps its
  // shape.
  const double xs = 0.7 / (xmax - xmin), ymid = 0.5 * (ymin + ymax);
  auto px = [&](double x) { return (x - xmin) * xs + 0.1; };
  // Centres the section below the bottom of the Cp axis, which lies at -cs because cmax is 1.
  auto py = [&](double y) { return (y - ymid) * xs - 1.0 / 15.0 - cs; };

  if (coml.LPLOT)
    plend();
  // A PostScript file that cannot be opened has been reported and the page
  // goes to the other devices; a refused factor keeps the previous one.
  (void)plopen(pltr.PLWFR, plti.IPLUNIT, plti.IDEVS);
  coml.LPLOT = true;
  (void)newfactor(pltr.PLSIZE);
  plot(6.0 * ch, cs * cmax + 0.2, -3);

  // The axis starts at Cp = 1 and climbs toward cmin; delta is negative, so both its length and
  // its step come out positive.
  yaxis(0.0, -cs * cmax, (cmax - cmin) * cs, -delta * cs, cmax, delta, 0.9 * ch, 1);
  newpen(3);
  // Number of steps between zero and cmin; the 0.01 keeps a quotient such as 4.9999 from being
  // truncated to 4. With 5 steps the title sits 2.5 steps up, between two axis labels.
  const int n = static_cast<int>(std::trunc(cmin / delta + 0.01));
  const double ytitle = -delta * cs * (std::trunc(n / 2.0) + 0.5) - 0.6 * ch;
  plchar(-4.0 * ch, ytitle, 1.2 * ch, "C", 0.0, 1);
  plchar(999.0, ytitle - 0.4 * ch, 0.9 * ch, "p", 0.0, 1);

  newpen(1);
  plot(0.0, 0.0, 3);
  plot(1.0, 0.0, 2);
  for (int k = 0; k <= 10; ++k) {
    // Ticks at the ends and the middle are twice as long as the others.
    const double x = px(xmin + 0.1 * k * (xmax - xmin)), h = k % 5 == 0 ? 0.005 : 0.0025;
    plot(x, -h, 3);
    plot(x, h, 2);
  }

  newpen(2);
  for (int e = 1; e <= NBL(); ++e)
    for (int i = 1; i <= stati.NPT(e); ++i)
      plot(px(statr.XPT(i, e)), py(statr.YPT(i, e)), i == 1 ? 3 : 2);
  newpen(1);
  for (int l = 1; l <= 2 * NBL(); ++l)
    for (int i = 1; i <= skel.N(l); ++i)
      plot(px(skel.X(i, l)), py(skel.Y(i, l)), i == 1 ? 3 : 2);
  const double xc = stats.RSTATE(38), yc = stats.RSTATE(39);
  plot(px(xc - 0.01), py(yc), 3);
  plot(px(xc + 0.01), py(yc), 2);
  plot(px(xc), py(yc - 0.01), 3);
  plot(px(xc), py(yc + 0.01), 2);

  newpen(2);
  // This offset reduces to the same mapping as px, so each Cp curve stands directly above its
  // element.
  for (int e = 1; e <= pani.NEL; ++e)
    cpelpl(e, -(0.1 / xs - xmin), 0.0, xs, -cs);

  newpen(3);
  // Takes exactly 31 characters, so the name need not be terminated within them.
  plchar(0.65, -cs * cmin, 1.1 * ch, std::string(stati.CASENM, 31), 0.0, 31);
  newpen(2);
  const double y1 = -cs * cmin - 2.0 * 0.9 * ch, y2 = -cs * cmin - 4.0 * 0.9 * ch;
  plchar(0.65, y1, 0.9 * ch, "Alfa =  ", 0.0, 8);
  // The stored angle is in radians and is printed in degrees.
  plnumb(999.0, y1, 0.9 * ch, 180.0 * stats.RSTATE(31) / grdr.GPI, 0.0, 3);
  plchar(0.65, y2, 0.9 * ch, "CL   =  ", 0.0, 8);
  plnumb(999.0, y2, 0.9 * ch, 2.0 * stats.RSTATE(30), 0.0, 3);
  plflush();
  plend();
}

// ---------------------------------------------------------------------------
// Grid plots
// ---------------------------------------------------------------------------

namespace
{

// Maps grid coordinates to the page with the window that offini or offget has set; offget applies
// the inverse when it reads corners.
double wx(double x)
{
  return (x - pltr.XPOFF) * pltr.PSCALE;
}
double wy(double y)
{
  return (y - pltr.YPOFF) * pltr.PSCALE;
}

void grid_lines(double dy, bool cross)
{
  const int ii = II(), jj = JJ();
  for (int j = 1; j <= jj; ++j)
    for (int i = 1; i <= ii; ++i)
      plot(wx(statr.X(i, j)), wy(statr.Y(i, j) + dy), i == 1 ? 3 : 2);
  if (!cross)
    return;
  // The pen is lifted where KSTRM is 1, so no cross line is drawn from the row before it. This
  // keeps the lines from running across the break between blocks.
  for (int i = 1; i <= ii; ++i)
    for (int j = 1; j <= jj; ++j)
      plot(wx(statr.X(i, j)), wy(statr.Y(i, j) + dy), j == 1 || grdi.KSTRM(j) == 1 ? 3 : 2);
}

} // namespace

// Fits the grid extents into a page of width 1 and height PLASP and centres them. A 2 by 1 box
// with PLASP 0.75 gets the scale 0.95 * 0.5 = 0.475: it is 0.95 wide with side margins of 0.025.
// Both extents must be nonzero.
void offini()
{
  pltr.PSCALE = 0.95 * std::min(1.0 / (pltr.XPMAX - pltr.XPMIN), pltr.PLASP / (pltr.YPMAX - pltr.YPMIN));
  pltr.XPOFF = pltr.XPMIN - (1.0 - (pltr.XPMAX - pltr.XPMIN) * pltr.PSCALE) / (2.0 * pltr.PSCALE);
  pltr.YPOFF = pltr.YPMIN - (pltr.PLASP - (pltr.YPMAX - pltr.YPMIN) * pltr.PSCALE) / (2.0 * pltr.PSCALE);
}

void aplot()
{
  newpen(1);
  for (int n = 1; n <= NBL(); ++n) {
    const int np = stati.NPT(n);
    const double *x = statr.XPT.col(n), *xs = statr.XPTS.col(n), *y = statr.YPT.col(n),
                 *ys = statr.YPTS.col(n), *s = statr.SPT.col(n);
    plot(wx(x[0]), wy(y[0]), 3);
    // Ten spline points per interval keep the contour smooth between widely spaced points.
    for (int i = 1; i < np; ++i)
      for (int k = 1; k <= 10; ++k) {
        const double sp = s[i - 1] + (s[i] - s[i - 1]) * k / 10.0;
        plot(wx(seval(sp, x, xs, s, np)), wy(seval(sp, y, ys, s, np)), 2);
      }
  }
}

void ggrid(double dy)
{
  grid_lines(dy, true);
}

void sgrid(double dy)
{
  grid_lines(dy, false);
}

void outlin()
{
  newpen(1);
  const int ii = II();
  // Upper row of the current block. With 30 rows and elements starting at rows 20 and 10, the
  // blocks are 30 to 20, 19 to 10 and 9 to 1.
  int top = JJ();
  for (int n = 1; n <= NBL() + 1; ++n) {
    // Blocks from the top down: above element 1, between elements, below
    // the last.
    const int j2 = top, j1 = n <= NBL() ? stati.JELS(n) : 1;
    for (int j : {j1, j2})
      for (int i = 1; i <= ii; ++i)
        plot(wx(statr.X(i, j)), wy(statr.Y(i, j)), i == 1 ? 3 : 2);
    for (int i : {1, ii})
      for (int j = j1; j <= j2; ++j)
        plot(wx(statr.X(i, j)), wy(statr.Y(i, j)), j == j1 ? 3 : 2);
    if (n <= NBL())
      top = stati.JELS(n) - 1;
  }
}

// Replaces the window by the rectangle between two points. Both ways of input leave the corners in
// page units, so the code after them is shared. End of input, a missing cursor or two equal points
// leave the window unchanged.
void offget(double &xoff, double &yoff, double &xsf, double &ysf, double xw, double yw, bool same,
            bool cursor)
{
  int icol = 1;
  getcolor(icol);
  newcolorname("red");
  double px[2] = {0, 0}, py[2] = {0, 0};
  bool have = true;
  if (cursor) {
    af_message("");
    af_message(" Mark off corners of blowup area");
    af_message(" (2 identical points default to current area)");
    for (int k = 0; k < 2 && have; ++k) {
      char key = 0;
      if (getcursorxy(px[k], py[k], key) != 0) {
        af_message("* Cursor input needs the screen");
        have = false;
        break;
      }
      plsymb(px[k], py[k], 2.0, 3, 0.0, 0);
      af_message(" x,y =" + af_free(px[k] / xsf + xoff) + af_free(py[k] / ysf + yoff));
    }
  } else {
    af_message("");
    af_message(" Enter x,y coordinates of blowup area corners");
    af_message(" (2 identical points default to current area)");
    af_message("");
    for (int k = 0; k < 2 && have; ++k) {
      double v[2] = {0, 0};
      // Unreadable input asks for the same point again; end of input gives up the whole request.
      for (;;) {
        kadi_put(k == 0 ? "Point 1: " : "Point 2: ");
        bool fail = false;
        if (kadi_readr(2, v, fail) == AF_END_OF_INPUT) {
          have = false;
          break;
        }
        if (!fail)
          break;
      }
      // Typed coordinates are brought to page units to match what the cursor returns.
      px[k] = (v[0] - xoff) * xsf;
      py[k] = (v[1] - yoff) * ysf;
    }
  }
  plflush();
  newcolor(icol);
  if (!have || (px[0] == px[1] && py[0] == py[1]))
    return;
  // pltgrd passes PSCALE for both scales, so writing one also changes the other. The old values
  // are saved before anything is written.
  const double xsf0 = xsf, ysf0 = ysf;
  double dx = std::fabs(px[1] - px[0]) / xsf0, dy = std::fabs(py[1] - py[0]) / ysf0;
  // Points on one vertical or horizontal line would otherwise divide by zero; the other direction
  // then normally sets the common scale.
  if (dx == 0.0)
    dx = 1e-5;
  if (dy == 0.0)
    dy = 1e-5;
  const double fx = xw / dx, fy = yw / dy;
  if (same) {
    // The smaller scale keeps the whole rectangle in view. With offset 0, scale 0.5 and page x of
    // 0.2 and 0.4, dx is 0.4 and the new offset is 0.6 - 0.2 = 0.4.
    const double f = std::min(fx, fy);
    xoff = xoff + (0.5 * (px[0] + px[1])) / xsf0 - 0.5 * dx;
    yoff = yoff + (0.5 * (py[0] + py[1])) / ysf0 - 0.5 * dy;
    xsf = f;
    ysf = f;
  } else {
    xoff = xoff + std::min(px[0], px[1]) / xsf0;
    yoff = yoff + std::min(py[0], py[1]) / ysf0;
    xsf = fx;
    ysf = fy;
  }
}

// Repeats until a positive size is read. The new size takes effect at the next pltini, and end of
// input keeps the old one.
void ask_plot_size()
{
  for (;;) {
    af_message("");
    af_message(" Current plot size =" + af_fmt_f(pltr.PLSIZE, 8, 3));
    kadi_put(" Enter new plot size: ");
    double v = pltr.PLSIZE;
    bool fail = false;
    if (kadi_readr(1, &v, fail) == AF_END_OF_INPUT)
      return;
    if (fail)
      continue;
    if (v > 0.0) {
      pltr.PLSIZE = v;
      return;
    }
    af_message(" ** Plot size must be above 0");
  }
}

void pltgrd()
{
  pltr.XPMIN = pltr.XPMAX = statr.X(1, 1);
  pltr.YPMIN = pltr.YPMAX = statr.Y(1, 1);
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i) {
      pltr.XPMIN = std::min(pltr.XPMIN, statr.X(i, j));
      pltr.XPMAX = std::max(pltr.XPMAX, statr.X(i, j));
      pltr.YPMIN = std::min(pltr.YPMIN, statr.Y(i, j));
      pltr.YPMAX = std::max(pltr.YPMAX, statr.Y(i, j));
    }
  offini();
  // strplt and pltcpx end their page but leave this flag set; clearing it stops the first pltini
  // from ending a page again.
  coml.LPLOT = false;
  // The skeleton is drawn once before the menu first appears.
  char opt = '2';
  for (;;) {
    switch (opt) {
    case ' ':
    case '0':
      if (coml.LPLOT)
        plend();
      return;
    case '3':
      // The blowup changes only the window, then falls through to redraw the grid in it.
      offget(pltr.XPOFF, pltr.YPOFF, pltr.PSCALE, pltr.PSCALE, 1.0, pltr.PLASP, true, true);
      [[fallthrough]];
    case '1':
      pltini();
      aplot();
      newpen(1);
      ggrid(0.0);
      plflush();
      break;
    case '4':
      offini();
      [[fallthrough]];
    case '2':
      pltini();
      aplot();
      outlin();
      plflush();
      break;
    case '5':
      // The page has to be closed before it is replayed on the hardcopy device. With the flag
      // cleared, annotation is refused until something is plotted again.
      if (coml.LPLOT)
        plend();
      coml.LPLOT = false;
      replot(plti.IDEVH);
      break;
    case '6':
      ask_plot_size();
      pltini();
      aplot();
      outlin();
      plflush();
      break;
    case '7':
      if (coml.LPLOT)
        (void)annot(pltr.CHGT); // input ended there ends this menu at its next prompt
      else
        af_message("* No plot to annotate");
      break;
    case '8':
      pltini();
      aplot();
      newpen(1);
      sgrid(0.0);
      plflush();
      break;
    default:
      break;
    }
    af_message("");
    af_message("   1  Plot grid");
    af_message("   2  Plot skeleton");
    af_message("   3  Blowup");
    af_message("   4  Reset plot scaling");
    af_message("   5  Hardcopy current plot");
    af_message("   6  Change absolute plot size");
    af_message("   7  Annotate plot");
    af_message("");
    kadi_put(" Select plot option (or <return>):  ");
    std::string line;
    // An empty line and end of input both become a blank, which leaves the menu. An unknown key
    // only shows the menu again.
    opt = kadi_read_line(line) == AF_OK && !line.empty() ? line[0] : ' ';
  }
}

// The contour is split at arc length s0, and g1 and g2 give node positions as fractions from s0 to
// the first and last contour points. The fractions must rise along each side for the highlight
// limits to be found.
void plnode(int n, const double *x, const double *xs, const double *y, const double *ys, const double *s,
            double s0, const double *g1, const double *g2, int ns, double w, double hh, double a1, double b1,
            double a2, double b2)
{
  pltini();
  // s0 is only the starting guess for the leading edge; the sides still split at s0 itself, while
  // sle serves the chord.
  double sle = s0;
  lefind(sle, x, xs, y, ys, s, n);
  const double xle = seval(sle, x, xs, s, n), yle = seval(sle, y, ys, s, n);
  const double xte = 0.5 * (x[0] + x[n - 1]), yte = 0.5 * (y[0] + y[n - 1]);
  const double chord = std::hypot(xte - xle, yte - yle);
  double xmin = 9999, xmax = -9999, ymin = 9999, ymax = -9999;
  for (int i = 0; i < n; ++i) {
    xmin = std::min(xmin, x[i]);
    xmax = std::max(xmax, x[i]);
    ymin = std::min(ymin, y[i]);
    ymax = std::max(ymax, y[i]);
  }
  // Leaves a margin of 0.05 on each side of the tighter direction; the small floors guard against
  // a flat contour.
  const double sc =
      std::min((w - 0.1) / std::max(xmax - xmin, 1e-12), (hh - 0.1) / std::max(ymax - ymin, 1e-12));
  const double xo = xmin - 0.05 / sc, yo = ymin - 0.05 / sc;
  auto px = [&](double v) { return (v - xo) * sc; };
  auto py = [&](double v) { return (v - yo) * sc; };
  int icol = 1;
  getcolor(icol);

  // Chord scale with ticks at tenths.
  newcolorname("green");
  newpen(1);
  const double len = (xte - xle) * sc;
  plot(px(xle), py(yle), 3);
  plot(px(xle) + len, py(yle), 2);
  for (int k = 1; k <= 9; ++k) {
    const double h = (k == 5 ? 0.005 : 0.003) * w, xk = px(xle) + 0.1 * k * len;
    plot(xk, py(yle) - h, 3);
    plot(xk, py(yle) + h, 2);
  }
  newcolor(icol);

  const double t = sc * 0.01 * chord * w;
  for (int side = 0; side < 2; ++side) {
    const double *g = side == 0 ? g1 : g2;
    // Signed length of the side, negative toward the first point. With s[0] = 0 and s0 = 1, a
    // fraction of 0.25 lies at arc length 0.75.
    const double lk = side == 0 ? s[0] - s0 : s[n - 1] - s0;
    const double ha = side == 0 ? a1 : a2, hb = side == 0 ? b1 : b2;
    auto at = [&](double f, double &xp, double &yp) {
      xp = px(seval(s0 + f * lk, x, xs, s, n));
      yp = py(seval(s0 + f * lk, y, ys, s, n));
    };
    // Node to node, magenta inside the highlighted range.
    double xp, yp;
    at(g[0], xp, yp);
    plot(xp, yp, 3);
    bool inside = ha < g[0] && g[0] < hb;
    if (inside)
      newcolorname("magenta");
    for (int i = 1; i < ns; ++i) {
      // A limit inside the interval splits the segment there, so the colour changes at the limit
      // and not at the next node. Taking ha before hb handles a range that lies within one
      // interval.
      for (double cut : {ha, hb})
        if (g[i - 1] < cut && cut < g[i]) {
          at(cut, xp, yp);
          plot(xp, yp, 2);
          inside = cut == ha;
          if (inside)
            newcolorname("magenta");
          else
            newcolor(icol);
        }
      at(g[i], xp, yp);
      plot(xp, yp, 2);
    }
    newcolor(icol);
    // A tick at every node.
    newcolorname("orange");
    for (int i = 0; i < ns; ++i) {
      const double sp = s0 + g[i] * lk;
      const double dx = deval(sp, x, xs, s, n), dy = deval(sp, y, ys, s, n);
      at(g[i], xp, yp);
      // The contour tangent turned by a right angle gives the tick direction; the scale below uses
      // the opposite sign.
      plot(xp + t * dy, yp - t * dx, 3);
      plot(xp, yp, 2);
    }
    // A scale along the side on the other side of the contour.
    newcolorname("cyan");
    auto tick = [&](double f, double l) {
      const double sp = s0 + f * lk;
      const double dx = deval(sp, x, xs, s, n), dy = deval(sp, y, ys, s, n);
      at(f, xp, yp);
      plot(xp, yp, 3);
      plot(xp - l * dy, yp + l * dx, 2);
    };
    for (int k = 0; k <= 10; ++k)
      tick(0.1 * k, (k == 0 || k == 5 || k == 10) ? t : 0.5 * t);
    // Finer ticks at hundredths cover only the first tenth next to s0.
    for (int k = 1; k <= 9; ++k)
      tick(0.01 * k, k == 5 ? 0.25 * t : 0.15 * t);
    newcolor(icol);
  }
  plflush();
  plend();
}
