// The seam between the plotting core and its output devices.
//
// The core (pages, pen motion, the primitive log, clipping, fonts, axes and
// the colour table) works in absolute plot units: inches of the page, with
// (0, 0) at the lower-left corner. What it draws leaves through one small
// table of operations per device. Two device slots exist:
//
//   - the PostScript writer, built into the core (ps_* in plot.h);
//   - the screen device, which lives in its own files (gw_*, gwx*) and is
//     plugged in at run time with pl_register_screen_device(). Until a
//     program registers one, the device codes that select the screen
//     (1, 3, 5) simply draw nothing on it and everything else still works,
//     so a PostScript-only program never links a window system.
//
// The core calls an operation only while its device is selected, except
// close, which plclose calls on a registered screen device whatever the
// selection (the device checks its own state), and the cursor, buffer and
// colour-table services, which need no selection. Every pointer in the table
// may be null: the core then skips that operation.
//
// Coordinates handed to the drawing operations are zoomed and clipped
// absolute units; the device never sees the user transform or the zoom.
// A device reads the colour table through getcolorrgb and getnumcolor and
// redraws the current page with replot(1) (plot.h).
#ifndef PLOT_DEVICE_H
#define PLOT_DEVICE_H

#include <string>

// ---------------------------------------------------------------------------
// Operation table
// ---------------------------------------------------------------------------

struct PlotDeviceOps {
  const char *name; // "screen", "postscript": used in messages only

  // --- page life ---------------------------------------------------------
  // Page geometry for a new relative window size (screen: gw_setup).
  // Called by plopen on its first call and whenever relsize changed by more
  // than 0.01, after the core has set the page size and orientation itself
  // (PlotPageState below). relsize < 0 asks for a portrait page, 0 for the
  // default screen fraction.
  void (*setup)(double relsize);
  // Start a page: open the window or file if needed, clear it (gw_init,
  // ps_init). Called by plopen and replot for every page on the device.
  void (*init)();
  // End the page (gw_endplot, ps_endpage). Called by plend and by pen code
  // -999 while the device is selected, whether or not it drew anything.
  void (*endpage)();
  // Push pending output (gw_flush, ps_flush).
  void (*flush)();
  // Close the device for good (gw_close, ps_close): plclose, pen code 999.
  void (*close)();

  // --- drawing (zoomed, clipped absolute units) ---------------------------
  void (*line)(double x1, double y1, double x2, double y2); // gw_line, ps_line
  // n points; ifill 0: a connected open line, ifill >= 1: a filled closed
  // polygon (gw_polyline, ps_polyline). The core never passes more points
  // than it was given by the caller after clipping; a device with a fixed
  // limit refuses longer ones with its own message.
  void (*polyline)(const double *x, const double *y, int n, int ifill);

  // --- attributes (sent lazily by the core, only when changed) -----------
  void (*pen)(int ipen); // gw_pen, ps_pen: width 0..5
  // gw_linepattern, ps_linepattern: a 16-bit dash mask, -1 = solid. The core
  // never sends a mask whose low 16 bits are all zero: it sends -1 instead.
  void (*linepattern)(int mask);
  void (*color)(int icol); // gw_color, ps_color: colour-table index (1-based)

  // --- screen only (null for PostScript) ---------------------------------
  // Wait for a key or mouse button (gw_curs) / a button release or drag
  // motion (gw_cursc). x, y in zoomed absolute units. Return 0 when a
  // position was read, non-zero when none could be (no window open); the
  // outputs are then left unchanged.
  int (*curs)(double *x, double *y, int *key);
  int (*cursc)(double *x, double *y, int *state);
  void (*clear)();        // gw_clear: erase the drawing target
  void (*drawtobuffer)(); // gw_drawtobuffer
  void (*drawtoscreen)(); // gw_drawtoscreen
  void (*showbuffer)();   // gw_showbuffer
  // Free the device colours of all colour-table entries (gw_newcmap).
  void (*newcmap)();
  // Resolve a colour name the table does not hold (gw_cname2rgb): name as the
  // caller gave it (len bytes, not NUL-terminated necessarily). Set *ir = -1
  // when it cannot be resolved (always so while no window is open).
  void (*cname2rgb)(const char *name, int len, int *ir, int *ig, int *ib);
  // Set PlotScreenState::lreverse from the environment (gw_revflag). A
  // device may simply call pl_env_reverse_video().
  void (*revflag)();
};

// Installs the screen device (null removes it). The table must outlive all
// plotting; the core keeps the pointer. A program calls this once, before
// plinitialize, e.g. pl_register_screen_device(gw_device_ops()).
void pl_register_screen_device(const PlotDeviceOps *ops);
// The registered screen device, or null.
const PlotDeviceOps *pl_screen_device();

// ---------------------------------------------------------------------------
// State shared by the core and the screen device
// ---------------------------------------------------------------------------

// Page geometry, owned by the core and valid from the first plopen for the
// rest of the run. The core sets xpage, ypage, iorient, xwind, ywind before it
// calls setup(); the screen device overwrites xwind, ywind in init() with the
// extent its window shows.
struct PlotPageState {
  int iorient;  // 1 landscape (11 x 8.5), 0 portrait (8.5 x 11)
  double xpage; // page width, absolute units
  double ypage; // page height
  double xwind; // extent of the page shown in the window
  double ywind;
};
PlotPageState &pl_page_state();

// Screen-device flags and sizes that the core reads or sets. They live in the
// core so that a program without a screen device still has them (a window
// of 1 x 1 pixels that is never open). Valid for the whole run.
struct PlotScreenState {
  bool lscreen;      // screen selected by the current device code (set by the core)
  bool lwindow;      // a window is open (cleared by the core on the first plopen)
  bool lresize;      // a new window size is wanted (set by plopen on a size change)
  bool lsizechanged; // the window size changed at the last init (read by plopen)
  bool lreverse;     // black background (default colours then differ)
  int iwidth;        // window size in pixels (1, 1 after plinitialize)
  int iheight;
  double pixperunit; // pixels per absolute unit (0 until a window is open)
  int ipixel[257];   // device colour of table entry i (1..256); -1 = none yet
};
PlotScreenState &pl_screen_state();

// True unless the environment variable VISMARK_BACKGROUND equals "white" in
// any case: the rule for the reverse-video flag.
bool pl_env_reverse_video();

// ---------------------------------------------------------------------------
// Dialogue with the user, for the core and the interactive add-ons
// ---------------------------------------------------------------------------

// Reads one line of a question's answer; false at end of input.
bool pl_read_line(std::string &line);

// Free-format output line: a leading blank, then the text.
void pl_say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#endif
