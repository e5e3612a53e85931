// State and helpers shared by the core's own source files (not by devices).
#ifndef PL_INTERNAL_H
#define PL_INTERNAL_H

#include "plot.h"
#include "plot_device.h"

#include <istream>
#include <string>

// The pen, pattern and colour words, the user transform, the last pen
// position, the clip window and the zoom of the current page. One copy for the
// process; plopen and replot reset the per-page parts, the zoom survives pages.
struct PlotCore {
  int idevice = 0;
  int ipen = 1, ipensent = 1;
  int ipat = -1, ipatsent = -1;
  int icolor = 1, icolorsent = 1;
  double xfac = 1, yfac = 1;
  double xorg = 0, yorg = 0;
  double xlast = 0, ylast = 0;
  double xclipmin = 0, xclipmax = 11, yclipmin = 0, yclipmax = 8.5;
  double xzoff = 0, yzoff = 0, xzfac = 1, yzfac = 1;
};
PlotCore &pl_core();

// Selection and colour flags of the PostScript writer that the core sets.
struct PlotPsFlags {
  bool lpsdevice = false; // PostScript selected by the device code
  bool lpscolor = false;  // RGB colour output
  bool lpsopen = false;   // file open, header written
};
PlotPsFlags &pl_ps_flags();

// The PostScript device's operation table.
const PlotDeviceOps *pl_ps_device();

// The screen device when it is selected and registered, else null.
const PlotDeviceOps *pl_active_screen();
// Sets lscreen, lpsdevice, lpscolor from a device code.
void pl_select_devices(int idev);

// Sends pen, pattern and colour to the active devices when they differ from
// what was last sent; called before every visible drawing operation.
void pl_send_attributes();

// Colour-table helpers for the devices and the clipping code.
int pl_num_colors();
int pl_num_spectrum();
void pl_color_reset_state();
void pl_log_reset_state();
// Empties the log for a new page (an open overflow file is rewound).
void pl_log_new_page();
// Closes and removes the overflow file, if any (the log is then empty).
void pl_log_close_file();
// Bytes in the overflow file, -1 while there is none (for the tests: the
// file has no name to look it up by).
long pl_log_file_bytes();
void pl_ps_reset_state();
// Puts the pages of the PostScript writer's own file so far in place under
// its name as a whole document (the open page ended, the trailer written),
// while the file itself goes on; ps_endpage does so at every page end.
void ps_keep_pages();
void pl_clip_reset_state();

// Drawing a string of a text font (0 upright, 1 slanted, 2 math).
void pl_draw_text(int font, double x, double y, double size, const std::string &text, double angle, int n);

// Stroke tables (pl_strokes.cpp): 20 words per row, pen*10000 + 100*ix + iy.
extern const char PL_CHARS[93];
const int *pl_text_strokes(int font, int index); // index 0..91
const int *pl_symbol_strokes(int isym);          // 0..13

#endif
