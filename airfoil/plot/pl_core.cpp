// Pages, devices, pen motion, attributes, user transform, cursor and grids.
#include "pl_internal.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace
{

// Everything the page front keeps between calls, for the life of the process.
// The page-independent parts (first-call flag, last relative size and unit)
// decide in plopen what must be set up again.
struct PageFront {
  bool first = true;                     // plopen not called yet
  double relsize_save = 0.0;             // relative window size of the previous plopen
  int nunit_save = 0;                    // PostScript unit of the previous plopen
  const PlotDeviceOps *screen = nullptr; // registered screen device
  std::istream *input = nullptr;         // where questions read (null: stdin)
};
PageFront g_front;

PlotCore g_core;
// Same values as page_setup gives for a relative size of zero or more.
PlotPageState g_page = {1, 11.0, 8.5, 11.0, 8.5};
PlotScreenState g_screen = {};

// Page geometry from the sign of the relative size: the part of the screen
// set-up that PostScript needs as well.
void page_setup(double relsize)
{
  // Only the sign counts here: 0.8 gives a page 11 wide and 8.5 high, -0.8 one 8.5 wide and 11
  // high.
  if (relsize >= 0) {
    g_page.xpage = 11.0;
    g_page.ypage = 8.5;
    g_page.iorient = 1;
  } else {
    g_page.xpage = 8.5;
    g_page.ypage = 11.0;
    g_page.iorient = 0;
  }
  g_page.xwind = g_page.xpage;
  g_page.ywind = g_page.ypage;
}

void reset_page_words()
{
  PlotCore &c = g_core;
  // Page defaults go straight to set_pen, set_pat and set_color, not through putprim. The clip
  // limits copy the page size, so page_setup must have run first.
  c.ipen = 1;
  c.ipat = -1;
  c.icolor = 1;
  set_pen(c.ipen);
  set_pat(c.ipat);
  set_color(c.icolor);
  c.xfac = c.yfac = 1.0;
  c.xorg = c.yorg = 0.0;
  c.xlast = c.ylast = 0.0;
  c.xclipmin = 0.0;
  c.xclipmax = g_page.xpage;
  c.yclipmin = 0.0;
  c.yclipmax = g_page.ypage;
}

int refuse_factor(double fx, double fy)
{
  // The negated test also refuses NaN. Zero must be kept out because xabs2usr and yabs2usr divide
  // by the factors.
  if (!(fx > 0.0) || !(fy > 0.0)) {
    pl_say("NEWFACTOR: scale factor must be positive: %g %g", fx, fy);
    return 1;
  }
  return 0;
}

// Unzoom a cursor position and hand it out in absolute units.
int cursor_abs(double &x, double &y, int &code, bool motion)
{
  const PlotDeviceOps *s = g_front.screen;
  if (s == nullptr || (motion ? s->cursc : s->curs) == nullptr)
    return 1;
  // Read into locals, so the caller's values stay untouched when the device reports failure.
  double zx = 0, zy = 0;
  int k = 0;
  if ((motion ? s->cursc : s->curs)(&zx, &zy, &k) != 0)
    return 1;
  // Reading the cursor needs just a registered device, but the flush happens only if the screen is
  // among the devices selected for output.
  if (pl_active_screen() != nullptr && s->flush != nullptr)
    s->flush();
  x = x_zm2abs(zx);
  y = y_zm2abs(zy);
  code = k;
  return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Shared state and helpers
// ---------------------------------------------------------------------------

PlotCore &pl_core()
{
  return g_core;
}
PlotPageState &pl_page_state()
{
  return g_page;
}
PlotScreenState &pl_screen_state()
{
  return g_screen;
}

void pl_register_screen_device(const PlotDeviceOps *ops)
{
  // Only the pointer is kept, so the table of operations must outlive its use here. Null removes
  // the device.
  g_front.screen = ops;
}
const PlotDeviceOps *pl_screen_device()
{
  return g_front.screen;
}

const PlotDeviceOps *pl_active_screen()
{
  // Null when the current device number excludes the screen, even though one is registered.
  // Drawing calls go through this; closing and cursor calls use the registered device.
  return g_screen.lscreen ? g_front.screen : nullptr;
}

void pl_select_devices(int idev)
{
  // 1 is screen only, 2 and 4 PostScript only, 3 and 5 both; 4 and 5 also set the colour flag.
  // Zero or less selects neither.
  g_screen.lscreen = (idev == 1 || idev == 3 || idev == 5);
  pl_ps_flags().lpsdevice = (idev >= 2);
  pl_ps_flags().lpscolor = (idev >= 4);
}

bool pl_env_reverse_video()
{
  const char *v = std::getenv("VISMARK_BACKGROUND");
  // Reverse video is the default: only the value "white", in any case, turns it off.
  if (v == nullptr)
    return true;
  std::string s(v);
  convrt2uc(s);
  return s != "WHITE";
}

void pl_set_input(std::istream *in)
{
  // The stream is borrowed and must stay alive while set; null goes back to standard input.
  g_front.input = in;
}

bool pl_read_line(std::string &line)
{
  std::istream &in = g_front.input != nullptr ? *g_front.input : std::cin;
  // Pushes out any prompt still buffered before the read can block.
  std::fflush(stdout);
  if (!std::getline(in, line))
    return false;
  // Drops the carriage return left by files with CR LF line ends.
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return true;
}

void pl_say(const char *fmt, ...)
{
  std::va_list ap;
  va_start(ap, fmt);
  // Adds the leading blank and the newline itself, so formats come without them. Arguments must
  // match the format as for printf.
  std::fputc(' ', stdout);
  std::vfprintf(stdout, fmt, ap);
  std::fputc('\n', stdout);
  va_end(ap);
}

void pl_reset_state()
{
  pl_ps_reset_state();
  pl_log_reset_state();
  pl_clip_reset_state();
  pl_color_reset_state();
  // The registered screen and the input stream belong to the caller's set-up, so they are carried
  // across the reset; the remembered page settings are not.
  const PlotDeviceOps *screen = g_front.screen;
  std::istream *input = g_front.input;
  g_front = PageFront();
  g_front.screen = screen;
  g_front.input = input;
  g_core = PlotCore();
  g_page = {1, 11.0, 8.5, 11.0, 8.5};
  g_screen = PlotScreenState();
}

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------

void plinitialize()
{
  g_screen.iwidth = 1;
  g_screen.iheight = 1;
  // Reverse video has to be settled before colormapdefault below, because the choice of default
  // palette depends on it. The environment decides only if the device has no revflag of its own.
  if (g_front.screen != nullptr && g_front.screen->revflag != nullptr)
    g_front.screen->revflag();
  else
    g_screen.lreverse = pl_env_reverse_video();
  colormapdefault();
}

int plopen(double relsize, int nunit, int idev)
{
  PlotCore &c = g_core;
  const PlotDeviceOps *screen = g_front.screen;
  // Numbers above 5 fall back to the screen alone.
  c.idevice = idev > 5 ? 1 : idev;
  // Comes early because pl_active_screen and the PostScript flags used further down depend on it.
  pl_select_devices(c.idevice);
  pl_log_new_page();

  // The first call sets up page, screen and PostScript unconditionally; later calls repeat only
  // what changed.
  if (g_front.first) {
    g_front.first = false;
    g_screen.lwindow = false;
    page_setup(relsize);
    if (screen != nullptr && screen->setup != nullptr)
      screen->setup(relsize);
    g_screen.lresize = false;
    ps_setup(nunit);
    clrzoom();
  } else {
    // An unfinished PostScript page must be ended before a new one begins or its file is closed.
    if (pl_ps_flags().lpsopen)
      ps_endpage();
    // Differences up to 0.01 count as the same size: 0.80 to 0.805 keeps the window, while 0.80 to
    // -0.80 also turns the page.
    if (std::fabs(relsize - g_front.relsize_save) > 0.01) {
      page_setup(relsize);
      if (screen != nullptr && screen->setup != nullptr)
        screen->setup(relsize);
      g_screen.lresize = true;
    }
    // A new unit, a numbered series, or a file the library has already
    // finished (plclose) starts a file of its own.
    if (nunit != g_front.nunit_save || nunit < 0 || !pl_ps_flags().lpsopen) {
      ps_close();
      ps_setup(nunit);
    }
  }

  int status = 0;
  const PlotDeviceOps *active = pl_active_screen();
  if (active != nullptr && active->init != nullptr)
    active->init();
  // Only a failed PostScript start sets the status. The rest of the set-up still runs, so the page
  // state is defined either way.
  if (pl_ps_flags().lpsdevice && ps_init() != 0)
    status = 1;

  if (active != nullptr && g_screen.lsizechanged) {
    std::printf("\n X-window size changed to %6.2f\" x%6.2f\"\n", g_page.xwind, g_page.ywind);
  }

  // Runs after the page and devices are set up, since it takes the clip limits from the page and
  // applies the attributes.
  reset_page_words();
  g_front.relsize_save = relsize;
  g_front.nunit_save = nunit;
  return status;
}

void plend()
{
  // The end of the page goes to putprim first, before either device ends its page.
  putprim(1, -999, 0.0, 0.0);
  const PlotDeviceOps *s = pl_active_screen();
  if (s != nullptr && s->endpage != nullptr)
    s->endpage();
  if (pl_ps_flags().lpsdevice)
    ps_endpage();
}

void plclose()
{
  // The page is ended before its file is closed. The registered screen is closed even if the last
  // page went to PostScript only.
  ps_endpage();
  if (g_front.screen != nullptr && g_front.screen->close != nullptr)
    g_front.screen->close();
  ps_close();
  pl_log_close_file();
}

void plflush()
{
  const PlotDeviceOps *s = pl_active_screen();
  if (s != nullptr && s->flush != nullptr)
    s->flush();
  if (pl_ps_flags().lpsdevice)
    ps_flush();
}

void winerase()
{
  const PlotDeviceOps *s = pl_active_screen();
  if (s != nullptr && s->clear != nullptr)
    s->clear();
}

void drawtoscreen()
{
  // Goes to the registered screen, whichever devices the current page selected.
  if (g_front.screen != nullptr && g_front.screen->drawtoscreen != nullptr)
    g_front.screen->drawtoscreen();
}

void drawtobuffer()
{
  if (g_front.screen != nullptr && g_front.screen->drawtobuffer != nullptr)
    g_front.screen->drawtobuffer();
}

void showbuffer()
{
  if (g_front.screen != nullptr && g_front.screen->showbuffer != nullptr)
    g_front.screen->showbuffer();
}

// ---------------------------------------------------------------------------
// Pen motion and attributes
// ---------------------------------------------------------------------------

void plot(double x, double y, int ipen)
{
  // The transform is applied here, so plotabs and putprim work with absolute coordinates only.
  plotabs(xusr2abs(x), yusr2abs(y), ipen);
}

void plotabs(double x, double y, int ipen)
{
  switch (ipen) {
  case 2:
  case 3:
  case -2:
  case -3:
    // The same absolute point and unchanged code go to putprim and then to plot_1. The two closing
    // codes below ignore x and y.
    putprim(2, ipen, x, y);
    plot_1(x, y, ipen);
    return;
  case -999:
    plend();
    return;
  case 999:
    plclose();
    return;
  default:
    // An unknown code only prints messages; the pen does not move.
    pl_say("PLOTABS: Unknown function code: %d", ipen);
    pl_say("      at point X,Y = %g %g", x, y);
  }
}

void newpen(int ipen)
{
  if (ipen == g_core.ipen)
    return;
  // Pens are held to 0 to 5: 9 becomes 5 and -2 becomes 1, while 0 is kept. The limited value is
  // what getpen later returns.
  int p = ipen > 5 ? 5 : (ipen < 0 ? 1 : ipen);
  g_core.ipen = p;
  putprim(3, p, 0.0, 0.0);
}

void getpen(int &ipen)
{
  ipen = g_core.ipen;
}

void newpat(int ipat)
{
  // Repeating the current pattern sends nothing to putprim. Unlike the pen number, the pattern is
  // not limited to a range.
  if (ipat == g_core.ipat)
    return;
  g_core.ipat = ipat;
  putprim(5, ipat, 0.0, 0.0);
}

void getpat(int &ipat)
{
  ipat = g_core.ipat;
}

void neworigin(double xorg, double yorg)
{
  // In absolute units. It affects later conversions only; points already drawn do not move.
  g_core.xorg = xorg;
  g_core.yorg = yorg;
}

void getorigin(double &xorg, double &yorg)
{
  xorg = g_core.xorg;
  yorg = g_core.yorg;
}

int newfactor(double f)
{
  return newfactors(f, f);
}

int newfactors(double fx, double fy)
{
  // Both factors are checked before either is stored, so a refused call changes nothing.
  if (refuse_factor(fx, fy) != 0)
    return 1;
  g_core.xfac = fx;
  g_core.yfac = fy;
  putprim(4, 0, fx, fy);
  return 0;
}

void getfactors(double &fx, double &fy)
{
  fx = g_core.xfac;
  fy = g_core.yfac;
}

int newusertrans(double xorg, double yorg, double fx, double fy)
{
  // Checked before the origin is stored too, so the whole transform changes or none of it.
  if (refuse_factor(fx, fy) != 0)
    return 1;
  g_core.xorg = xorg;
  g_core.yorg = yorg;
  g_core.xfac = fx;
  g_core.yfac = fy;
  return 0;
}

void getusertrans(double &xorg, double &yorg, double &fx, double &fy)
{
  xorg = g_core.xorg;
  yorg = g_core.yorg;
  fx = g_core.xfac;
  fy = g_core.yfac;
}

double xusr2abs(double x)
{
  // With factor 2 and origin 1, user 3 becomes absolute 7, and xabs2usr brings 7 back to 3.
  return x * g_core.xfac + g_core.xorg;
}
double yusr2abs(double y)
{
  return y * g_core.yfac + g_core.yorg;
}
double xabs2usr(double x)
{
  return (x - g_core.xorg) / g_core.xfac;
}
double yabs2usr(double y)
{
  return (y - g_core.yorg) / g_core.yfac;
}

void getlastxy(double &x, double &y)
{
  // The last point is kept in absolute units and converted with the transform in force now, so its
  // user coordinates differ if that changed after the point was drawn.
  x = xabs2usr(g_core.xlast);
  y = yabs2usr(g_core.ylast);
}

void getlastxyabs(double &x, double &y)
{
  x = g_core.xlast;
  y = g_core.ylast;
}

void getpagesize(double &w, double &h)
{
  w = g_page.xpage;
  h = g_page.ypage;
}

void getwinsize(double &w, double &h)
{
  // Also keeps the division off zero. Results are in the same units as the page size.
  if (g_screen.pixperunit > 0.0) {
    w = g_screen.iwidth / g_screen.pixperunit;
    h = g_screen.iheight / g_screen.pixperunit;
  } else {
    // No window has been sized: the view is the page.
    w = g_page.xpage;
    h = g_page.ypage;
  }
}

void getrevvideo(bool &lrev)
{
  lrev = g_screen.lreverse;
}

// ---------------------------------------------------------------------------
// Cursor
// ---------------------------------------------------------------------------

int getcursorxyabs(double &x, double &y, char &key)
{
  int code = 0;
  if (cursor_abs(x, y, code, false) != 0)
    return 1;
  // Only the low byte is handed out as the key; getcursorxyabsc returns the full code.
  key = static_cast<char>(code & 0xFF);
  return 0;
}

int getcursorxy(double &x, double &y, char &key)
{
  // Absolute values are held in locals, so x and y are written only after a successful read.
  double ax = 0, ay = 0;
  if (getcursorxyabs(ax, ay, key) != 0)
    return 1;
  x = xabs2usr(ax);
  y = yabs2usr(ay);
  return 0;
}

int getcursorxyabsc(double &x, double &y, int &istat)
{
  // Uses the device's cursc call in place of curs and passes its integer back uncut.
  return cursor_abs(x, y, istat, true);
}

int getcursorxyc(double &x, double &y, int &istat)
{
  double ax = 0, ay = 0;
  if (getcursorxyabsc(ax, ay, istat) != 0)
    return 1;
  x = xabs2usr(ax);
  y = yabs2usr(ay);
  return 0;
}

// ---------------------------------------------------------------------------
// Grids
// ---------------------------------------------------------------------------

void plgridabs(double x0, double y0, int nx, const double *dx, int ny, const double *dy, int ipat)
{
  // Any spacing count of 1000 and above walks the spacings one by one.
  const long anx = std::labs(nx), any = std::labs(ny);
  // nx = 5 means five equal steps of dx[0]; nx = 1005 means five steps taken from dx[0] to dx[4].
  // A negative count still sets the grid's extent, but its lines are not drawn.
  const int nxl = static_cast<int>(anx % 1000), nyl = static_cast<int>(any % 1000);
  const bool kx = anx >= 1000, ky = any >= 1000;
  auto spx = [&](int i) { return kx ? dx[i - 1] : dx[0]; };
  auto spy = [&](int j) { return ky ? dy[j - 1] : dy[0]; };

  // Remembered so that the caller's pattern can be put back after the last line.
  const int oldpat = g_core.ipat;
  if (ipat != g_core.ipat) {
    g_core.ipat = ipat;
    putprim(5, ipat, 0.0, 0.0);
  }

  // Needed before any line is drawn, since each horizontal line runs to this far edge.
  double xend = x0 + nxl * dx[0];
  if (kx) {
    xend = x0;
    for (int i = 1; i <= nxl; ++i)
      xend += dx[i - 1];
  }

  double y = y0;
  if (ny > 0) {
    plotabs(x0, y0, 3);
    plotabs(xend, y0, 2);
  }
  for (int j = 1; j <= nyl; ++j) {
    // Advances even when the horizontal lines are suppressed, because the vertical lines need the
    // final y as their end.
    y += spy(j);
    if (ny > 0) {
      plotabs(x0, y, 3);
      plotabs(xend, y, 2);
    }
  }
  const double yend = y;

  if (nx > 0) {
    double x = x0;
    // The first vertical line, at x0, is drawn apart from the loop, so n steps give n + 1 lines.
    plotabs(x0, y0, 3);
    plotabs(x0, yend, 2);
    for (int i = 1; i <= nxl; ++i) {
      x += spx(i);
      plotabs(x, y0, 3);
      plotabs(x, yend, 2);
    }
  }

  if (oldpat != g_core.ipat) {
    g_core.ipat = oldpat;
    putprim(5, oldpat, 0.0, 0.0);
  }
}

void plgrid(double x0, double y0, int nx, const double *dx, int ny, const double *dy, int ipat)
{
  // Spacings scaled to absolute units, sized to the counts.
  const long anx = std::labs(nx), any = std::labs(ny);
  // A count of 1005 gets six slots, of which the loop fills the first five; an equal-step count
  // needs one.
  std::vector<double> xd(anx > 1000 ? anx % 1000 + 1 : 1), yd(any > 1000 ? any % 1000 + 1 : 1);
  xd[0] = dx[0] * g_core.xfac;
  yd[0] = dy[0] * g_core.yfac;
  // Slot 0 is already scaled above. For equal steps the loop does not run, so only dx[0] is read.
  for (std::size_t i = 1; anx > 1000 && i < xd.size() - 1; ++i)
    xd[i] = dx[i] * g_core.xfac;
  for (std::size_t j = 1; any > 1000 && j < yd.size() - 1; ++j)
    yd[j] = dy[j] * g_core.yfac;
  // The counts keep their sign and thousands, so plgridabs decodes them as the caller wrote them.
  // Steps are scaled without the origin, which only the corner point needs.
  plgridabs(xusr2abs(x0), yusr2abs(y0), nx, xd.data(), ny, yd.data(), ipat);
}
