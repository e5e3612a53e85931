// Draws one demonstration page with the plotting library to a PostScript
// file (plot.ps, or plotunitNNN.ps for a unit 1 to 999 other than 81 given
// as the argument), then replays it from the primitive log as an identical
// second page.  The status is 1 for a refused argument and when the file
// could not be written whole.
//
//   plot_demo [--screen] [unit]
//
// With --screen and a display, the page is also drawn in a window, and one
// cursor read follows: click (or press a key) in the window and the demo
// prints the plot coordinates and the key.
//
// The page shows annotated axes, a solid and a dashed curve with symbols at
// the data points, text in the three stroke fonts, the symbol set, a filled
// polygon cut by a clip window, and a colour spectrum.
#include "gw.h"
#include "plot.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr double kPi = 3.141592653589793;

void title_block()
{
  newcolorname("black");
  newpen(3);
  plcharabs(0.8, 7.7, 0.28, "Vismark demonstration page", 0.0, -1);
  newpen(1);
  plslanabs(0.8, 7.3, 0.16, "Stroke fonts: upright, slanted and math", 0.0, -1);
  plmathabs(0.8, 7.0, 0.18, "a b g d e l m p r s  D F G L P Q S  R2", 0.0, -1);
  plcharabs(0.8, 6.55, 0.1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789", 0.0, -1);
  plcharabs(0.8, 6.3, 0.1, ",.;:`\"!?@#$%&|()[]{}<>_+-*=/^~", 0.0, -1);
}

void curves()
{
  // User frame: x in radians over 6 inches, y in [-1.2, 1.2] over 4 inches.
  double xmin = 0.0, xmax = 2.0 * kPi, xspan = 0, dx = 0;
  int ntx = 0;
  axisadj(xmin, xmax, xspan, dx, ntx);
  double ymin = -1.2, ymax = 1.2, yspan = 0, dy = 0;
  int nty = 0;
  axisadj(ymin, ymax, yspan, dy, nty);

  const double x0 = 1.3, y0 = 1.6, width = 5.9, height = 4.0;
  if (newusertrans(x0 - xmin * width / xspan, y0 - ymin * height / yspan, width / xspan, height / yspan) != 0)
    return;

  // Light dotted grid behind the curves, then the axes over it.
  newpen(0);
  newcolorname("cyan");
  const double gdx[1] = {dx}, gdy[1] = {dy};
  plgrid(xmin, ymin, ntx - 1, gdx, nty - 1, gdy, 0x8888);

  newcolorname("black");
  newpen(2);
  xaxis(xmin, ymin, xspan, dx, xmin, dx, 0.14, -2);
  yaxis(xmin, ymin, yspan, dy, ymin, dy, 0.14, -2);
  plchar(xmin + 0.40 * xspan, ymin - 0.15 * yspan, 0.16, "Angle (rad)", 0.0, -1);
  plchar(xmin - 0.125 * xspan, ymin + 0.32 * yspan, 0.16, "Amplitude", 90.0, -1);

  std::vector<double> xs, s, c;
  for (int i = 0; i <= 60; ++i) {
    const double t = 2.0 * kPi * i / 60.0;
    xs.push_back(t);
    s.push_back(std::sin(t));
    c.push_back(std::cos(t) * std::exp(-0.15 * t));
  }
  newpen(3);
  newcolorname("blue");
  xyline(static_cast<int>(xs.size()), xs.data(), s.data(), 0.0, 1.0, 0.0, 1.0, 1);
  newcolorname("red");
  xyline(static_cast<int>(xs.size()), xs.data(), c.data(), 0.0, 1.0, 0.0, 1.0, 2);

  std::vector<double> xm, ym;
  for (int i = 0; i <= 60; i += 6) {
    xm.push_back(xs[i]);
    ym.push_back(s[i]);
  }
  newpen(1);
  newcolorname("blue");
  xysymb(static_cast<int>(xm.size()), xm.data(), ym.data(), 0.0, 1.0, 0.0, 1.0, 0.12, 1);

  // Legend with the exact values at the right of the plot.
  newcolorname("blue");
  plsymb(xmin + 0.70 * xspan, ymax - 0.08 * yspan, 0.12, 1, 0.0, 0);
  plchar(xmin + 0.73 * xspan, ymax - 0.095 * yspan, 0.13, "sin(x)", 0.0, -1);
  newcolorname("red");
  plchar(xmin + 0.73 * xspan, ymax - 0.165 * yspan, 0.13, "cos(x) exp(-0.15x)", 0.0, -1);
  newpen(3);
  const double lx[2] = {xmin + 0.655 * xspan, xmin + 0.715 * xspan},
               ly[2] = {ymax - 0.15 * yspan, ymax - 0.15 * yspan};
  xyline(2, lx, ly, 0.0, 1.0, 0.0, 1.0, 2);
  newpen(1);

  (void)newusertrans(0.0, 0.0, 1.0, 1.0); // unit factors are never refused
}

void symbols_and_numbers()
{
  newcolorname("black");
  plcharabs(7.8, 6.45, 0.14, "Symbols 0-13", 0.0, -1);
  for (int k = 0; k < 14; ++k) {
    const double x = 7.95 + (k % 7) * 0.42, y = 6.05 - (k / 7) * 0.45;
    newcolor(k % 2 == 0 ? 8 : 3);
    plsymbabs(x, y, 0.22, k, 0.0, 0);
  }
  newcolorname("black");
  plcharabs(7.8, 4.95, 0.13, "Numbers:", 0.0, -1);
  plnumbabs(7.8, 4.65, 0.13, -2.5, 0.0, 1);
  plnumbabs(8.6, 4.65, 0.13, 1234.4, 0.0, -2);
  plnumbabs(9.3, 4.65, 0.13, 3.14159, 0.0, 4);
}

void clipped_polygon()
{
  // A star that sticks out of its clip box: only the part inside is filled.
  const double cx = 8.9, cy = 3.1;
  std::vector<double> x, y;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? 1.05 : 0.45;
    const double a = kPi / 2.0 + i * kPi / 5.0;
    x.push_back(cx + r * std::cos(a));
    y.push_back(cy + r * std::sin(a));
  }
  newcolorname("black");
  newpat(0xF0F0);
  const double bx[5] = {8.1, 9.9, 9.9, 8.1, 8.1}, by[5] = {2.4, 2.4, 3.8, 3.8, 2.4};
  polylineabs(bx, by, 5, 0);
  newpat(-1);
  newclipabs(8.1, 9.9, 2.4, 3.8);
  newcolorname("orange");
  polylineabs(x.data(), y.data(), static_cast<int>(x.size()), 1);
  newcolorname("black");
  x.push_back(x[0]);
  y.push_back(y[0]);
  polylineabs(x.data(), y.data(), static_cast<int>(x.size()), 0);
  clrclip();
  plcharabs(8.1, 2.1, 0.12, "Clipped fill", 0.0, -1);
}

void spectrum_bar()
{
  std::string hues = "bcgyr";
  if (colorspectrumhues(24, hues) != 0)
    return;
  for (int k = 1; k <= 24; ++k) {
    const double x0 = 1.2 + (k - 1) * 0.25;
    const double x[4] = {x0, x0 + 0.25, x0 + 0.25, x0}, y[4] = {0.35, 0.35, 0.65, 0.65};
    newcolor(-k);
    polylineabs(x, y, 4, 1);
  }
  newcolorname("black");
  plcharabs(7.4, 0.42, 0.13, "Spectrum -1 to -24", 0.0, -1);
}

// The unit argument: a whole number naming one of the writer's files, 0
// (plot.ps) or 1 to 999 (plotunitNNN.ps) except 81, the primitive log's
// overflow unit.  False, with a message, for anything else.
bool parse_unit(const char *text, int &unit)
{
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE) {
    std::fprintf(stderr, "plot_demo: the unit \"%s\" is not a whole number (0 to 999, not 81)\n", text);
    return false;
  }
  if (v < 0 || v > 999 || v == 81) {
    std::fprintf(stderr, "plot_demo: the unit %s is out of range (0 to 999, not 81)\n", text);
    return false;
  }
  unit = static_cast<int>(v);
  return true;
}

} // namespace

int main(int argc, char **argv)
{
  // A file-size limit makes a write fail with EFBIG, which the writer
  // reports with the file's name, instead of ending the process unheard.
  std::signal(SIGXFSZ, SIG_IGN);
  bool screen = false;
  int unit = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--screen")
      screen = true;
    else if (!parse_unit(argv[i], unit))
      return 1;
  }
  if (screen && !std::getenv("DISPLAY")) {
    std::fprintf(stderr, "plot_demo: --screen needs a display (DISPLAY is not set); PostScript only\n");
    screen = false;
  }
  if (screen)
    pl_register_screen_device(gw_device_ops());
  plinitialize();
  // Device 4: colour PostScript; 5: the screen as well.
  if (plopen(0.0, unit, screen ? 5 : 4) != 0) {
    std::fprintf(stderr, "plot_demo: no PostScript file could be opened\n");
    plclose();
    return 1;
  }
  title_block();
  curves();
  symbols_and_numbers();
  clipped_polygon();
  spectrum_bar();
  plend();
  if (screen) {
    double x = 0.0, y = 0.0;
    char key = 0;
    std::printf("plot_demo: click or press a key in the window\n");
    if (getcursorxy(x, y, key) == 0)
      std::printf("plot_demo: cursor at x = %.3f, y = %.3f, key code %d\n", x, y, static_cast<int>(key));
    else
      std::printf("plot_demo: no cursor available\n");
  }
  replot(4); // the same page again, from the log, on PostScript
  plclose();
  // A file that could not be written whole has been named with its reason.
  return ps_write_status() != 0 ? 1 : 0;
}
