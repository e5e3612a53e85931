// Screen device: plot units to window pixels, window sizing, screen colours
// and the cursor, over the X11 window layer.
#include "gw.h"

#include "gwx.h"
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// What the screen device keeps besides the flags and sizes it shares with the
// core (PlotScreenState): where the window sits, where the plot origin and the
// last cursor position are in pixels, the screen's size and depth, whether
// colours are allocated, and the screen fraction the window may take. Lives
// for the whole run; gw_setup resets the position and origin.
struct ScreenDevice {
  int iwinx = 0, iwiny = 0;       // window position on the screen
  int ixorigin = 0, iyorigin = 0; // pixel offsets of the plot origin
  int ixcursor = 0, iycursor = 0; // last cursor position from the origin, y up
  int iscreenw = 0, iscreenh = 0, idepth = 0;
  bool lcolor = false; // depth above 4 bits: colours are allocated
  double scrnfrac = 0.67;
};
ScreenDevice D;

constexpr int max_polyline = 501;
constexpr int pen_width[5] = {0, 0, 1, 1, 2};

PlotScreenState &S()
{
  return pl_screen_state();
}
PlotPageState &P()
{
  return pl_page_state();
}

// One free-format message line.
void say(const std::string &text)
{
  std::fputc(' ', stdout);
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Pixel of a plot-unit value, cut toward zero; far-off values are held to a
// range X can still take instead of overflowing.
int trunc_pixels(double v)
{
  const double p = v * S().pixperunit;
  if (!(p > -1.0e8))
    return -100000000;
  if (p > 1.0e8)
    return 100000000;
  return static_cast<int>(p);
}
int px(double x)
{
  return trunc_pixels(x) + D.ixorigin;
}
int py(double y)
{
  return S().iheight - D.iyorigin - trunc_pixels(y) - 1;
}

// Window size for the screen fraction, keeping the page's shape. The shape is
// taken from the page itself: the extent last shown (ywind/xwind) is a pixel
// rounding off it, and sizing from that would shrink a window opened and then
// resized to the same fraction by a pixel each time. Never below 2 x 2, so
// that the pixels per unit stay positive.
void window_size(int &w, int &h)
{
  const double f = std::min(1.0, D.scrnfrac);
  const double a = P().ypage / P().xpage;
  w = static_cast<int>(D.iscreenw * f);
  h = static_cast<int>(D.iscreenh * f);
  if (h > w * a)
    h = static_cast<int>(w * a);
  else
    w = static_cast<int>(h / a);
  w = std::max(2, std::min(w, D.iscreenw));
  h = std::max(2, std::min(h, D.iscreenh));
}

// Pixels per unit and the visible extent for a window of w x h pixels.
void set_scale(int w, int h)
{
  S().pixperunit = std::max((w - 1) / P().xpage, (h - 1) / P().ypage);
  P().xwind = (w - 1) / S().pixperunit;
  P().ywind = (h - 1) / S().pixperunit;
}

void centre_cursor(int w, int h)
{
  D.ixcursor = w / 2 + D.ixorigin;
  D.iycursor = h / 2 + D.iyorigin;
}

// Selects table entry icol as drawing (background = false) or background
// colour, allocating its screen pixel on first use.
void select_colour(int icol, bool background, const char *who)
{
  if (!S().lwindow || !D.lcolor)
    return;
  int ncolors = 0;
  getnumcolor(ncolors);
  if (icol < 1 || icol > ncolors) {
    say(std::string("*** ") + who + " - color index out of bounds " + std::to_string(icol));
    return;
  }
  int entry = icol;
  if (S().lreverse && entry == 1)
    entry = 2;
  else if (S().lreverse && entry == 2)
    entry = 1;
  if (S().ipixel[entry] < 0) {
    int r = 0, g = 0, b = 0;
    std::string name;
    getcolorrgb(entry, r, g, b, name);
    int pixel = -1;
    gwxallocrgbcolor(r, g, b, pixel);
    if (pixel == -1)
      return; // tried again at the next use
    S().ipixel[entry] = pixel;
  }
  if (background)
    gwxsetbgcolor(S().ipixel[entry]);
  else
    gwxsetcolor(S().ipixel[entry]);
}

// Pixel values of one display connection mean nothing to the next: forget
// them, so that a window opened later allocates its colours anew.
void forget_pixels()
{
  for (int i = 0; i <= 256; ++i)
    S().ipixel[i] = -1;
}

int op_curs(double *x, double *y, int *key)
{
  return gw_curs(*x, *y, *key);
}
int op_cursc(double *x, double *y, int *state)
{
  return gw_cursc(*x, *y, *state);
}
void op_cname2rgb(const char *name, int len, int *ir, int *ig, int *ib)
{
  gw_cname2rgb(name, len, *ir, *ig, *ib);
}

const PlotDeviceOps ops = {
    "screen",        gw_setup,        gw_init,        gw_endplot, gw_flush,     gw_close,   gw_line,
    gw_polyline,     gw_pen,          gw_linepattern, gw_color,   op_curs,      op_cursc,   gw_clear,
    gw_drawtobuffer, gw_drawtoscreen, gw_showbuffer,  gw_newcmap, op_cname2rgb, gw_revflag,
};

} // namespace

const PlotDeviceOps *gw_device_ops()
{
  return &ops;
}

void gw_setup(double relsize)
{
  D.scrnfrac = relsize != 0.0 ? std::min(1.0, std::fabs(relsize)) : 0.67;
  if (relsize >= 0) {
    P().xpage = 11.0;
    P().ypage = 8.5;
    P().iorient = 1;
  } else {
    P().xpage = 8.5;
    P().ypage = 11.0;
    P().iorient = 0;
  }
  P().xwind = P().xpage;
  P().ywind = P().ypage;
  D.iwinx = D.iwiny = 0;
  D.ixorigin = D.iyorigin = 0;
}

void gw_init()
{
  int w = S().iwidth, h = S().iheight;
  if (!S().lwindow) {
    if (gwxopen(D.iscreenw, D.iscreenh, D.idepth) != 0)
      return; // no screen: draw nothing
    window_size(w, h);
    if (gwxwinopen(D.iwinx, D.iwiny, w, h) != 0)
      return;
    S().lwindow = true;
    D.lcolor = D.idepth > 4;
    if (!D.lcolor)
      say("Warning: color depth < 4 bits, color not used...");
    centre_cursor(w, h);
  } else if (S().lresize) {
    const double f = std::min(1.0, D.scrnfrac);
    if (f > 0.0) {
      window_size(w, h);
    } else {
      say("Warning: scrnfrac=0 specified, ignoring...");
      w = S().iwidth;
      h = S().iheight;
    }
    // The size read back below tells whether the resize took.
    (void)gwxresize(w, h);
    int x = D.iwinx, y = D.iwiny, cw = -1, ch = -1;
    gwxstatus(x, y, cw, ch);
    D.iwinx = x;
    D.iwiny = y;
    if (cw != w || ch != h) {
      say("Window resize fails, using old window size");
      w = S().iwidth;
      h = S().iheight;
    }
    S().lresize = false;
    S().lsizechanged = true;
    gwxclear();
  } else {
    int x = D.iwinx, y = D.iwiny;
    gwxstatus(x, y, w, h);
    D.iwinx = x;
    D.iwiny = y;
    S().lsizechanged = w != S().iwidth || h != S().iheight;
    gwxclear();
  }
  S().iwidth = w;
  S().iheight = h;
  set_scale(w, h);
}

void gw_line(double x1, double y1, double x2, double y2)
{
  if (!S().lwindow)
    return;
  gwxline(px(x1), py(y1), px(x2), py(y2));
}

void gw_polyline(const double *x, const double *y, int n, int ifill)
{
  if (!S().lwindow)
    return;
  if (n > max_polyline) {
    say("gw_polyline: array overflow.  Increase MaxPolyline.");
    return;
  }
  if (n < 2)
    return;
  int ix[max_polyline], iy[max_polyline];
  for (int i = 0; i < n; ++i) {
    ix[i] = px(x[i]);
    iy[i] = py(y[i]);
  }
  if (ifill == 0)
    gwxlinez(ix, iy, n);
  else
    gwxpoly(ix, iy, n);
}

void gw_pen(int ipen)
{
  if (!S().lwindow)
    return;
  const int p = std::clamp(ipen, 1, 5);
  gwxpen(pen_width[p - 1]);
}

void gw_linepattern(int mask)
{
  if (!S().lwindow)
    return;
  (void)gwxdash(mask); // a mask without set bits is reported and drawn solid
}

void gw_color(int icol)
{
  select_colour(icol, false, "gw_color");
}

void gw_bgcolor(int icol)
{
  select_colour(icol, true, "gw_bgcolor");
}

void gw_allocrgbcolor(int ir, int ig, int ib, int &pixel)
{
  if (!S().lwindow || !D.lcolor)
    return;
  pixel = -1;
  gwxallocrgbcolor(ir, ig, ib, pixel);
}

void gw_newcmap()
{
  if (!S().lwindow || !D.lcolor)
    return;
  int ncolors = 0;
  getnumcolor(ncolors);
  for (int i = 1; i <= std::min(ncolors, 256); ++i)
    if (S().ipixel[i] > 0)
      gwxfreecolor(S().ipixel[i]);
}

void gw_cname2rgb(const char *name, int len, int &ir, int &ig, int &ib)
{
  ir = -1;
  ig = ib = 0;
  char field[80];
  std::memset(field, ' ', sizeof field);
  if (name != nullptr && len > 0)
    std::memcpy(field, name, static_cast<std::size_t>(std::min(len, 80)));
  int n = 0;
  g_strip(field, 80, n);
  if (!S().lwindow)
    return;
  gwxcolorname2rgb(ir, ig, ib, n, field);
}

void g_strip(char *s, int len, int &n)
{
  n = len;
  if (len <= 1)
    return;
  int first = 0;
  while (first < len && s[first] == ' ')
    ++first;
  if (first > 0) {
    std::memmove(s, s + first, static_cast<std::size_t>(len - first));
    std::memset(s + len - first, ' ', static_cast<std::size_t>(first));
  }
  n = len;
  while (n > 0 && s[n - 1] == ' ')
    --n;
}

void gw_revflag()
{
  int rev = 1;
  gwxrevflag(rev);
  S().lreverse = rev == 1;
}

int gw_curs(double &x, double &y, int &key)
{
  if (!S().lwindow)
    return 1;
  int ix = D.ixorigin + D.ixcursor;
  int iy = S().iheight - D.iyorigin - D.iycursor;
  int code = 0;
  if (gwxcurs(ix, iy, code) != 0)
    return 1;
  D.ixcursor = ix - D.ixorigin;
  D.iycursor = S().iheight - iy - D.iyorigin;
  x = D.ixcursor / S().pixperunit;
  y = D.iycursor / S().pixperunit;
  key = code;
  return 0;
}

int gw_cursc(double &x, double &y, int &state)
{
  if (!S().lwindow)
    return 1;
  int ix = 0, iy = 0, st = -1;
  if (gwxcursc(ix, iy, st) != 0)
    return 1;
  D.ixcursor = ix - D.ixorigin;
  D.iycursor = S().iheight - iy - D.iyorigin;
  x = D.ixcursor / S().pixperunit;
  y = D.iycursor / S().pixperunit;
  state = st;
  return 0;
}

void gw_setsize(int iw, int ih)
{
  if (iw <= 10) {
    say("No Resize: Window size too small: " + std::to_string(iw) + " " + std::to_string(ih));
    return;
  }
  if (!S().lwindow)
    return;
  int w = S().iwidth, h = S().iheight;
  gwxstatus(D.iwinx, D.iwiny, w, h);
  // The size read back below tells whether the resize took.
  (void)gwxresize(iw, ih);
  int x = D.iwinx, y = D.iwiny, cw = -1, ch = -1;
  gwxstatus(x, y, cw, ch);
  if (cw == iw && ch == ih) {
    w = iw;
    h = ih;
  } else {
    say("Window resize fails, using old window size");
  }
  S().iwidth = w;
  S().iheight = h;
  S().lresize = false;
  S().lsizechanged = true;
  centre_cursor(w, h);
  set_scale(w, h);
  replot(1);
}

void gw_getsize(int &iw, int &ih, double &ppu)
{
  iw = S().iwidth;
  ih = S().iheight;
  ppu = S().pixperunit;
}

void gw_close()
{
  if (!S().lwindow)
    return;
  gwxclose();
  S().lwindow = false;
  forget_pixels();
}

void gw_endplot()
{
  if (S().lwindow)
    gwxflush();
}

void gw_flush()
{
  if (S().lwindow)
    gwxflush();
}

void gw_clear()
{
  if (S().lwindow)
    gwxclear();
}

void gw_drawtobuffer()
{
  if (S().lwindow)
    gwxdrawtobuffer();
}

void gw_drawtoscreen()
{
  if (S().lwindow)
    gwxdrawtowindow();
}

void gw_showbuffer()
{
  if (S().lwindow)
    gwxdisplaybuffer();
}
