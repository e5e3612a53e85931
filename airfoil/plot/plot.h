// Vismark: a 2-D plotting library with a logged list of drawing primitives.
//
// A program calls plinitialize once, then per page plopen ... drawing ...
// plend, and plclose at the end. Positions are given in user units (any
// unit: absolute = user * factor + origin, per axis) or, for the calls whose
// names end in abs, in absolute units: inches of the page, 11 x 8.5 for a
// landscape page and 8.5 x 11 for a portrait one, origin at the lower left.
// Every drawing call is recorded in the page's primitive log, so the page can
// be replayed on another device (replot) after a zoom or for a hardcopy.
//
// Device codes (plopen, replot):
//   0 or below: nothing drawn (the log still records)  1: screen
//   2: PostScript  3: screen + PostScript  4: colour PostScript
//   5: screen + colour PostScript; plopen takes codes above 5 as 1.
// The screen device is optional (plot_device.h); PostScript is built in.
//
// Messages go to standard output as lines beginning with a blank. Questions
// (the zoom corners, a new PostScript file name) read from the stream set by
// pl_set_input (standard input by default) and give up their step with a
// message at end of input. Nothing here ends the program.
//
// Single-threaded; all state is process-wide and lives from plinitialize to
// the end of the run.
#ifndef PLOT_H
#define PLOT_H

#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Pages and devices
// ---------------------------------------------------------------------------

// Once at program start: window size placeholder, reverse-video flag from
// the environment, default colour table.
void plinitialize();
// Starts a new page: relsize = relative screen window size (negative: portrait
// page, 0: default), nunit = PostScript unit (0: plot.ps, 1..999 except 81:
// plotunitNNN.ps, negative: numbered series plotNNN.ps), idev = device code.
// Returns 0, or 1 when PostScript was selected but no file could be opened
// (the page then goes to the other devices only).
[[nodiscard]] int plopen(double relsize, int nunit, int idev);
void plend();   // ends the page (logged)
void plclose(); // ends all plotting: finishes the PostScript file, removes the log file
void plflush();
// Replays the current page's log on device code idev (1..5; other values keep
// the current devices), then restores the page's own device selection.
void replot(int idev);
void winerase();
void drawtoscreen();
void drawtobuffer();
void showbuffer();

// Returns the library to its program-start state (no page, empty log and
// colour table, device files closed without trailers). For test fixtures and
// programs that restart plotting from scratch.
void pl_reset_state();
// Stream the library's questions read from; null restores standard input.
void pl_set_input(std::istream *in);

// ---------------------------------------------------------------------------
// Pen motion, attributes, transforms
// ---------------------------------------------------------------------------

// ipen 3: move, 2: draw from the last position, -3/-2: the same and the point
// becomes the user origin, -999: end of page, 999: close the plot. Other codes
// print a message and do nothing.
void plot(double x, double y, int ipen);
void plotabs(double x, double y, int ipen);
void newpen(int ipen); // width 0..5 (above 5: 5, negative: 1)
void getpen(int &ipen);
void newpat(int ipat); // 16-bit dash mask, -1 solid
void getpat(int &ipat);
void neworigin(double xorg, double yorg);
void getorigin(double &xorg, double &yorg);
// Scale factors (absolute units per user unit) must be positive: a factor of
// zero or below is refused with a message, status 1, nothing changed.
[[nodiscard]] int newfactor(double f);
[[nodiscard]] int newfactors(double fx, double fy);
void getfactors(double &fx, double &fy);
[[nodiscard]] int newusertrans(double xorg, double yorg, double fx, double fy);
void getusertrans(double &xorg, double &yorg, double &fx, double &fy);
double xusr2abs(double x);
double yusr2abs(double y);
double xabs2usr(double x);
double yabs2usr(double y);
void getlastxy(double &x, double &y);
void getlastxyabs(double &x, double &y);
void getpagesize(double &w, double &h);
void getwinsize(double &w, double &h);
void getrevvideo(bool &lrev);

// Cursor input from the screen: returns 0 with the position (user or absolute
// units, unzoomed) and the key character, or 1 when no screen window can give
// one (outputs unchanged).
[[nodiscard]] int getcursorxy(double &x, double &y, char &key);
[[nodiscard]] int getcursorxyabs(double &x, double &y, char &key);
[[nodiscard]] int getcursorxyc(double &x, double &y, int &istat);
[[nodiscard]] int getcursorxyabsc(double &x, double &y, int &istat);

// Rectangular grid from (x0, y0): |nx| mod 1000 spacings in x, |nx| div 1000 =
// 1 takes dx[0..n-1] one by one, 0 repeats dx[0]; nx <= 0 draws no vertical
// lines (likewise y). ipat is the grid's dash pattern.
void plgrid(double x0, double y0, int nx, const double *dx, int ny, const double *dy, int ipat);
void plgridabs(double x0, double y0, int nx, const double *dx, int ny, const double *dy, int ipat);

// ---------------------------------------------------------------------------
// Primitive log (absolute units)
// ---------------------------------------------------------------------------

// Codes: 1 page end, 2 pen motion, 3 pen, 4 factors, 5 pattern, 6 colour,
// 7 polyline vertex, 8 last polyline vertex, 9 clip lower-left, 10 upper-right.
void putprim(int code, int iarg, double x, double y);
// istat < 0 restarts; on return istat = primitives handed out so far, or -1
// when there are none left (outputs then unset).
void getprim(int &istat, int &code, int &iarg, double &x, double &y);
void set_pen(int ipen);
void set_pat(int ipat);
void set_color(int icol);
void set_scl(double fx, double fy);
void plot_1(double x, double y, int ipen); // one pen motion, absolute, not logged

// ---------------------------------------------------------------------------
// Clipping, zoom, polylines
// ---------------------------------------------------------------------------

// A window that is not finite, or with a minimum above its maximum, is
// refused with a message ("NEWCLIP: invalid clip window: ...") and the
// window stays as it was.
void newclip(double xmin, double xmax, double ymin, double ymax);
void newclipabs(double xmin, double xmax, double ymin, double ymax);
void clrclip();
void getclip(double &xmin, double &xmax, double &ymin, double &ymax);
void getclipabs(double &xmin, double &xmax, double &ymin, double &ymax);
bool set_clip(double xmin, double ymin, double xmax, double ymax); // not logged; false when refused

void clrzoom();
void getzoomabs(double &xoff, double &yoff, double &xfac, double &yfac);
// Offsets must be finite and factors finite and positive; anything else is
// refused ("NEWZOOM: invalid zoom: ...") and the zoom stays as it was.
void newzoomabs(double xoff, double yoff, double xfac, double yfac);
// Interactive zoom window from two cursor clicks (lcursor) or two typed
// corners. Returns 0 when the zoom was set or deliberately left unchanged, 1
// when the question was given up (end of input, no cursor) or the corners
// give a zoom of zero or infinity ("SET_ZOOM: zoom out of range, ...").
[[nodiscard]] int usetzoom(bool lsame, bool lcursor);
[[nodiscard]] int set_zoom(double &xoff, double &yoff, double &xfac, double &yfac, bool lsame, bool lcursor);
double x_abs2zm(double x);
double y_abs2zm(double y);
double x_zm2abs(double x);
double y_zm2abs(double y);

// n points; ifill < 1 open line, ifill >= 1 filled polygon (at most 501
// vertices). n < 2 does nothing. Logged.
void polyline(const double *x, const double *y, int n, int ifill);
void polylineabs(const double *x, const double *y, int n, int ifill);
void polyline_1(const double *x, const double *y, int n, int ifill); // not logged

// Zooms and clips one segment in place; ivis = 1 when some part is visible.
void clip_ls(double &x1, double &y1, double &x2, double &y2, int &ivis);
// Clips polygon x, y (n vertices) against the convex polygon xc, yc (nc
// corners with the first repeated as the last, clockwise: inside lies to the
// right of each edge). xout, yout are replaced by the clipped polygon; they
// grow to whatever the result needs.
void clip_poly0(const double *x, const double *y, int n, const double *xc, const double *yc, int nc,
                std::vector<double> &xout, std::vector<double> &yout);

// ---------------------------------------------------------------------------
// Stroke text and symbols (size = character height unit; angle in degrees).
// x or y = 999 continues at the last pen position. n < 0: whole string.
// ---------------------------------------------------------------------------

void plcharabs(double x, double y, double size, const std::string &text, double angle, int n);
void plslanabs(double x, double y, double size, const std::string &text, double angle, int n);
void plmathabs(double x, double y, double size, const std::string &text, double angle, int n);
void plchar(double x, double y, double size, const std::string &text, double angle, int n);
void plslan(double x, double y, double size, const std::string &text, double angle, int n);
void plmath(double x, double y, double size, const std::string &text, double angle, int n);
// ndig > 0 decimals; 0 integer with point; -1 integer; < -1 value / 10^(|ndig|-1).
void plnumbabs(double x, double y, double size, double value, double angle, int ndig);
void plnumb(double x, double y, double size, double value, double angle, int ndig);
// Symbol isym (0..13, taken modulo 14) centred on (x, y); ldraw draws a line to it first.
void plsymbabs(double x, double y, double size, int isym, double angle, int ldraw);
void plsymb(double x, double y, double size, int isym, double angle, int ldraw);

// ---------------------------------------------------------------------------
// Axes, curves, contours
// ---------------------------------------------------------------------------

void xaxis(double x1, double y1, double xaxt, double dxann, double fann, double dann, double chx, int ndig);
void yaxis(double x1, double y1, double yaxt, double dyann, double fann, double dann, double chx, int ndig);
void axisadj(double &xmin, double &xmax, double &xspan, double &deltax, int &ntics);
[[nodiscard]] int iceiling(double x);
[[nodiscard]] int ifloor(double x);
// Curve through ((x[i]-xoff)*xwt, (y[i]-yoff)*ywt), dash style ilin (1 solid, 2..8 dashed).
void xyline(int n, const double *x, const double *y, double xoff, double xwt, double yoff, double ywt,
            int ilin);
void xysymb(int n, const double *x, const double *y, double xoff, double xwt, double yoff, double ywt,
            double ssize, int isym);
// Contour fcon of f on grid points (i, j), 1 <= i <= ii, 1 <= j <= jj, arrays
// column-major with leading dimension ix: f[(i-1) + (j-1)*ix].
void cont_grid(int ix, int jx, int ii, int jj, const double *x, const double *y, const double *f, double fcon,
               double xoff, double yoff, double xsf, double ysf);
void contgrid(int ix, int jx, int ii, int jj, const double *x, const double *y, const double *f, double fcon,
              double xoff, double yoff, double xsf, double ysf);
// Band output appended by the cutters; the caller sizes the arrays (0-based
// here: polygon k has nvert[k] vertices, all vertices in xpt, ypt).
struct ContBand {
  int nhi = 0, nlo = 0, npoly = 0, npt = 0;
  double *xhi, *yhi, *xlo, *ylo;
  int *nvert;
  double *xpt, *ypt;
};
void contquad(const double *xq, const double *yq, const double *fq, double fa, double fb, ContBand &band);
void conttri(const double *xt, const double *yt, const double *ft, double fa, double fb, ContBand &band);

// ---------------------------------------------------------------------------
// Colour table (entries 1..256; index <= 0 addresses the spectrum)
// ---------------------------------------------------------------------------

void newcolor(int icol);
void getcolor(int &icol);
void getcolorindex(int &icol);
void newcolorname(const std::string &name);
void newcolorrgb(int ir, int ig, int ib);
// name receives the entry's 22-character name cut or padded to name_len (the
// caller's field length; -1 keeps all 22).
void getcolorrgb(int icol, int &ir, int &ig, int &ib, std::string &name, int name_len = -1);
void getnumcolor(int &n);
void getnumspectrum(int &n);
// Spectrum builders: 0 on success (also for the cases that build nothing by
// definition), 1 when refused with a message.
[[nodiscard]] int colorspectrumhues(int ncols, std::string &hues);
[[nodiscard]] int colorspectrumtrp(int ncols, int nbase, const int *irgbbase, const double *colwidth);
[[nodiscard]] int colorspectrumrgb(int ncols, const int *irgb);
void colormapdefault();
void convrt2uc(std::string &text);
void lwr2upr(std::string &text);

// ---------------------------------------------------------------------------
// PostScript writer
// ---------------------------------------------------------------------------

void ps_setup(int nunit);
[[nodiscard]] int ps_init(); // 0, or 1 when no file could be opened
[[nodiscard]] int ps_open();
void ps_endpage();
void ps_close();
// 0 while every PostScript file of the run has been written whole; 1 once
// one could not be opened or written (its message printed: the file and the
// reason; the name keeps the former file, or the pages of this one that
// were finished before, with a line saying which).  pl_reset_state clears
// it.
[[nodiscard]] int ps_write_status();
void ps_flush();
void ps_line(double x1, double y1, double x2, double y2);
void ps_polyline(const double *x, const double *y, int n, int ifill);
void ps_pen(int ipen);
void ps_linepattern(int mask);
void ps_color(int icol);
void ps_setscale(double scale);
// Dash runs of a 16-bit mask: nseg runs in iseg[0..nseg-1] (room for 17).
void bitpat(int mask, int &nseg, int *iseg);
void a_strip(char ch, std::string &text);
// Hands the writer a stream the program opened itself for unit nunit (null
// withdraws it). Pages then go to that stream and ps_close leaves it open.
void ps_set_external_unit(int nunit, std::FILE *stream);

#endif
