// Screen device of the plotting library: turns absolute plot units (inches of
// the page, origin at the lower left) into pixels of the X11 window (gwx.h),
// sizes the window from the screen, the page shape and a screen fraction,
// allocates screen colours for the colour table on first use and reads the
// cursor.
//
// A program plugs it into the core once, before plinitialize:
//     pl_register_screen_device(gw_device_ops());
// The core then calls it through that table while the screen is selected.
// The drawing, attribute, cursor, size and buffer routines do nothing while
// no window is open; the colour routines also do nothing on a screen of 4 bits
// or less. Messages go to standard output, one line each, after a blank.
#ifndef PLOT_GW_H
#define PLOT_GW_H

#include "plot_device.h"

#include <string>

// The operation table to register with pl_register_screen_device.
const PlotDeviceOps *gw_device_ops();

// Screen fraction (|relsize|, at most 1; 0.67 for 0), page size and
// orientation (portrait for relsize < 0) for the next window.
void gw_setup(double relsize);
// Per page: opens the window on first use, else resizes it (when a new size
// is wanted) or re-reads its size (the user may have changed it), and clears
// it; then sets the pixels per unit and the visible extent.
void gw_init();

// Drawing in absolute units. gw_polyline: n <= 501 points, ifill 0 an open
// line, otherwise a filled polygon; fewer than 2 points draw nothing.
void gw_line(double x1, double y1, double x2, double y2);
void gw_polyline(const double *x, const double *y, int n, int ifill);
// Pen 1..5 (clamped) -> X line width 0, 0, 1, 1, 2.
void gw_pen(int ipen);
// 16-bit dash mask; 0 and -1 are solid.
void gw_linepattern(int mask);
// Colour-table entry icol (1..number of colours) as drawing / background
// colour; entries 1 and 2 swap under reverse video.
void gw_color(int icol);
void gw_bgcolor(int icol);
// A screen pixel for r, g, b (0..255): pixel = -1 when it cannot be had;
// untouched while no window is open or the screen has no colour.
void gw_allocrgbcolor(int ir, int ig, int ib, int &pixel);
// Frees the screen colours of all table entries.
void gw_newcmap();
// RGB of a colour name through the X server (len characters of name, leading
// blanks ignored); ir = -1 when unknown or while no window is open.
void gw_cname2rgb(const char *name, int len, int &ir, int &ig, int &ib);
// Moves the text of s[0..len) left over its leading blanks (blanks fill the
// end) and returns in n its length without trailing blanks. A text of length
// 0 or 1 stays as it is with n = len.
void g_strip(char *s, int len, int &n);
// Reverse video (black background) unless VISMARK_BACKGROUND is "white".
void gw_revflag();

// Cursor: waits for a key or button at the last cursor position (gw_curs) or
// for a button release (state 0) or drag motion (state 1, gw_cursc), and
// returns the position in absolute (zoomed) units and the key code (keysym or
// button number). 1, outputs untouched, when no window is open.
[[nodiscard]] int gw_curs(double &x, double &y, int &key);
[[nodiscard]] int gw_cursc(double &x, double &y, int &state);

// Resizes the window to iw x ih pixels (iw > 10) and redraws the page.
void gw_setsize(int iw, int ih);
void gw_getsize(int &iw, int &ih, double &ppu);
// Closes the display; the next page opens a new window at the last position.
void gw_close();
void gw_endplot();
void gw_flush();
void gw_clear();
void gw_drawtobuffer();
void gw_drawtoscreen();
void gw_showbuffer();

#endif
