// X11 window layer of the plotting library: the only code that talks to
// libX11. It holds one display connection, one top-level window "Vismark",
// one graphics context, an optional off-screen pixmap of the window's size and
// the current drawing target (window or pixmap). The screen device (gw.h) is
// its only caller; every routine works in window pixels, x to the right and y
// downwards from the window's top-left corner.
//
// Every drawing, colour and cursor routine does nothing when no window is
// open. Messages go to standard output (and, where said, standard error) as
// whole lines. No routine ends the process: failures come back as a status
// (0 success, 1 failure after the routine's message).
#ifndef PLOT_GWX_H
#define PLOT_GWX_H

// rev = 1 (black background, white drawing) unless VISMARK_BACKGROUND is
// "white" in any case, then 0.
void gwxrevflag(int &rev);

// Opens the display named by DISPLAY and returns the default screen's size and
// depth. 1 after " Cannot open display...aborting" when no display opens.
[[nodiscard]] int gwxopen(int &sw, int &sh, int &depth);

// Creates, titles ("Vismark") and maps the window at (x, y) with size w x h,
// sets up cursor, graphics context and font "6x12", and waits (bounded) until
// it is exposed. 1 after " Cannot open display...aborting in gwxwinopen"
// when gwxopen has not opened a display.
[[nodiscard]] int gwxwinopen(int x, int y, int w, int h);

// Frees cursor, context, font and pixmap and closes the display, which also
// destroys the window. The next window needs a new gwxopen.
void gwxclose();

// Destroys the window alone (the display stays open).
void gwxdestroy();

// Window position (that of the window manager's frame when there is one) and
// size. All four are left untouched when no window is open.
void gwxstatus(int &x, int &y, int &w, int &h);

// Resizes the window to w x h and waits, at most about 1.5 s, for the server
// to report that size. 0 when reached: the layer's size becomes w x h and an
// existing pixmap is made anew (blank, still the target if it was). 1 when the
// size was not reached in time: the layer keeps its old size and pixmap.
[[nodiscard]] int gwxresize(int w, int h);

// Clears the drawing target: the window to its background attribute, the
// pixmap to the current background pixel.
void gwxclear();

// Copies the pixmap to the window when the pixmap is the target, then flushes
// the request queue. The two names are one routine.
void gwxflush();
void gwxdisplaybuffer();

// Makes the pixmap the target (created and cleared on first use) or the window.
void gwxdrawtobuffer();
void gwxdrawtowindow();

// One segment on the target.
void gwxline(int x1, int y1, int x2, int y2);

// Connected line through n points (0-based arrays); n > 1000 is refused with
// "Vismark.gwxlinez: Too many points in polyline" on stderr and stdout.
void gwxlinez(const int *ix, const int *iy, int n);

// Filled polygon through n points, closed by appending the first point when
// the last differs; n >= 1000 is refused with "Vismark.gwxpoly: Too many
// points in polyline" on stderr and stdout.
void gwxpoly(const int *ix, const int *iy, int n);

// n characters of text at (x, y) in the loaded font.
void gwxstring(int x, int y, const char *text, int n);

// Drawing pixel; background pixel (which also becomes the drawing pixel until
// the next gwxsetcolor).
void gwxsetcolor(int pixel);
void gwxsetbgcolor(int pixel);

// Allocates r, g, b (0..255) in the default colormap; pixel = -1 on failure.
void gwxallocrgbcolor(int r, int g, int b, int &pixel);

// Frees one pixel allocated by gwxallocrgbcolor.
void gwxfreecolor(int pixel);

// Resolves the first len characters of name (at most 31 are used) through the
// server's colour database: r, g, b in 0..255, or r = -1 when unknown or when
// no window is open.
void gwxcolorname2rgb(int &r, int &g, int &b, int len, const char *name);

// Line width w with butt caps and miter joins; the line style is kept.
void gwxpen(int w);

// Dash pattern from a 16-bit mask: 0 and -1 are solid. A mask whose low 16 bits
// are all zero has no "on" run: the line is made solid and 1 is returned after
// a message; otherwise 0.
[[nodiscard]] int gwxdash(int mask);

// Dash runs of the low 16 bits of mask, read from the least significant bit
// after its trailing zeros: runs[0..n-1] alternate on and off, start with on,
// n is even (at most 16) and they sum to 16. runs must hold 16 entries. n = 0
// for a mask with no bit set.
void mskbits(int mask, int *runs, int &n);

// Restores the graphics context to its values at window creation.
void gwxreset();

// Warps the pointer to (ix, iy) and waits for a key press that has a keysym or
// a button press in the window: (ix, iy) become the event position and key
// the keysym or the button number. 1 (outputs untouched, key = 0) when no
// window is open.
[[nodiscard]] int gwxcurs(int &ix, int &iy, int &key);

// Waits for a button release (state 0) or a motion with a button held
// (state 1) and returns its position. 1 (outputs untouched, state = -1) when
// no window is open.
[[nodiscard]] int gwxcursc(int &ix, int &iy, int &state);

#endif
