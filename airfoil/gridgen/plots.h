#pragma once
// kadi's plots on the plotting library (plot.h): the streamline plot drawn
// after every streamline generation and the Cp plot of menu option 6.  Each
// opens a page on the screen device IDEVS (PostScript unit IPLUNIT for a
// later hardcopy), ends a page left open before, and leaves LPLOT set.

// Opens a page: ends an open one, plopen(PLWFR, IPLUNIT, IDEVS), PLSIZE.
void pltini();
// The skeleton lines node by node, the potential-line crossings across
// each passage, the normal lines (cyan) with their knots and the vortex
// centre (red).
void strplt();
// Smallest and largest Cp = 1 - QG^2 over element iel (0: all elements).
void cplims(int iel, double &cpmin, double &cpmax);
// Polyline of element iel's Cp at ((XP - xo) xs, (Cp - co) ys).
void cpelpl(int iel, double xo, double co, double xs, double ys);
// The Cp axis for the smallest Cp: step delta (-1 below -5.99, else -0.5),
// top value cmin (a multiple of delta, at or beyond -1), bottom cmax = 1.
void cp_axis(double cpmin, double &cmin, double &cmax, double &delta);
// Cp against x with the contours, the element lines, the vortex centre and
// the legend (case name, alpha, CL).
void pltcpx();

// Fits the data box XPMIN..YPMAX into the 1 x PLASP plot area (95 %):
// PSCALE, XPOFF, YPOFF.
void offini();
// Element contours, 10 spline points per contour interval.
void aplot();
// All grid lines shifted up by dy (no cross-stream segment across a slit
// tube); sgrid the streamwise ones only.
void ggrid(double dy);
void sgrid(double dy);
// Outline of every block of grid streamlines.
void outlin();
// A new plot window from two corners (cursor or typed); both scales one
// when same.  Without a screen the cursor path prints "* Cursor input needs
// the screen" and keeps the window.
void offget(double &xoff, double &yoff, double &xsf, double &ysf, double xw, double yw, bool same,
            bool cursor);
// Asks for a new plot size (refused when not above 0; end of input keeps it).
void ask_plot_size();
// The grid plot sub-menu of menu option 5.
void pltgrd();

// The spacing editor's node display of one element: contour (n points x,
// xs, y, ys against arc length s, leading edge at s0), the nodes of both
// sides (g1, g2: ns fractions from s0 toward point 1 and toward point n),
// each with an orange tick and a cyan tenths scale, the highlighted ranges
// (a1, b1) of side 1 and (a2, b2) of side 2 in magenta, and a green chord
// scale; fitted into the width w and height hh.
void plnode(int n, const double *x, const double *xs, const double *y, const double *ys, const double *s,
            double s0, const double *g1, const double *g2, int ns, double w, double hh, double a1, double b1,
            double a2, double b2);

// Plots no menu path calls.
//
// Surface node spacing along the skeleton lines: a page of its own scaled
// to the lines' x extent; the grid nodes of every crossing interval
// (adjusted node tables NGL2, SGL2) joined along each line, each with a
// tick of 0.004 across it (left of the line's direction on even lines,
// right on odd lines).
void spcplt();
// Corner marks on the current grid plot: symbol 2 (size 0.005 PSCALE;
// turned 180 degrees on even sides) on each side's grid streamline (JWALL,
// JWALL - 1) at i = 1 and at the grid index of each later crossing of that
// side, shifted up by dy.
void crnplt(double dy);
// The contour (n points x, y with derivatives xs, ys against s) turned by a
// radians about (x0, y0), then at ((x' - xo) f, (y' - yo) f); 10 spline
// points per interval.
void airfpl(int n, const double *x, const double *y, const double *xs, const double *ys, const double *s,
            double xo, double yo, double f, double x0, double y0, double a);
// A page with curve a at ((1 - s/|s1 - sn|) w, 0.005 a) and curve b at the
// same x and 0.7 b/|b1 - bn| (a zero span counts as 1) over an axis of
// length w, a plus at arc length sp on each, then "Hit <cr>" and one line
// read (end of input goes on); the page stays open.
void pltcrv(double sp, const double *s, const double *a, const double *b, int n, double w, double hh);
// Cp of every element with the Karman-Tsien correction for Mach mach, at
// ((xo + XP) xs, -ys Cp); the curve breaks where the correction has no
// finite value, and nothing is drawn unless 0 <= mach < 1.
void cpplot(double xo, double xs, double ys, double mach);
// Makes (0.05, 0.05) the origin, then every panel at ((XP - xo) sf,
// (YP - yo) sf) with a normal tick 0.0075 (NX, NY) at its end.
void panplt(double sf, double xo, double yo);
