// The screen device under a private Xvfb server (1280 x 1024): window size
// from the screen fraction, plot units to pixels, colours under both
// backgrounds, dashes, pens, resizing and the cursor, judged from xwd
// screenshots and xdotool events as a user would see and make them.
#include "gw.h"
#include "gwx.h"
#include "plot.h"
#include "plot_device.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr std::uint32_t black = 0x000000;
constexpr std::uint32_t white = 0xFFFFFF;
constexpr std::uint32_t red = 0xFF0000;

// Plotting state from scratch with the screen device plugged in; the window
// is closed at the end of every test.
class ScreenDevice : public xtest::ScreenTest
{
protected:
  void SetUp() override
  {
    xtest::ScreenTest::SetUp();
    if (IsSkipped())
      return;
    pl_register_screen_device(gw_device_ops());
    pl_reset_state();
    plinitialize();
  }
  void TearDown() override
  {
    gw_close();
    pl_reset_state();
    pl_register_screen_device(nullptr); // other tests run without a screen
  }
  // A new screen page (device code 1) of the given relative window size.
  void page(double relsize)
  {
    EXPECT_EQ(plopen(relsize, 0, 1), 0);
    ASSERT_TRUE(pl_screen_state().lwindow);
  }
  // A pen motion in absolute units, through the core as a program makes it.
  static void move(double x, double y) { plotabs(x, y, 3); }
  static void draw(double x, double y) { plotabs(x, y, 2); }
  int width() const { return pl_screen_state().iwidth; }
  int height() const { return pl_screen_state().iheight; }
  double ppu() const { return pl_screen_state().pixperunit; }
  xtest::Image shot()
  {
    int x = 0, y = 0, w = 0, h = 0;
    gwxstatus(x, y, w, h); // a round trip: everything sent has been drawn
    xtest::Image image;
    EXPECT_TRUE(xtest::screenshot(image));
    return image;
  }
  std::string window() const { return std::to_string(xtest::vismark_window()); }
};

} // namespace

// The window keeps the page's shape inside the fraction of the screen.
TEST_F(ScreenDevice, WindowSizeFromScreenFraction)
{
  struct Case {
    double relsize;
    int w, h;
    int iorient;
  };
  const Case cases[] = {
      {0.0, 857, 662, 1},                        // default fraction 0.67, landscape
      {0.5, 640, 494, 1},   {-0.5, 395, 512, 0}, // portrait: same fraction
      {2.0, 1280, 989, 1},                       // limited to the whole screen
      {-2.0, 791, 1024, 0},
  };
  for (const Case &c : cases) {
    pl_reset_state();
    plinitialize();
    page(c.relsize);
    EXPECT_EQ(width(), c.w) << c.relsize;
    EXPECT_EQ(height(), c.h) << c.relsize;
    EXPECT_EQ(pl_page_state().iorient, c.iorient) << c.relsize;
    const double xpage = c.iorient ? 11.0 : 8.5, ypage = c.iorient ? 8.5 : 11.0;
    EXPECT_DOUBLE_EQ(ppu(), std::max((c.w - 1) / xpage, (c.h - 1) / ypage)) << c.relsize;
    // One extent is the page's, the other at most the page's.
    EXPECT_LE(pl_page_state().xwind, xpage + 1e-12);
    EXPECT_LE(pl_page_state().ywind, ypage + 1e-12);
    EXPECT_TRUE(std::fabs(pl_page_state().xwind - xpage) < 1e-12 ||
                std::fabs(pl_page_state().ywind - ypage) < 1e-12);
    std::string info;
    ASSERT_EQ(xtest::run({"xwininfo", "-name", "Vismark"}, &info), 0) << "no window titled Vismark";
    EXPECT_NE(info.find("Width: " + std::to_string(c.w) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: " + std::to_string(c.h) + "\n"), std::string::npos) << info;
    gw_close();
  }
}

// A cross drawn at known plot coordinates lands where x = trunc(x * ppu) and
// y = height - 1 - trunc(y * ppu) put it; (0, 0) is the bottom-left pixel.
TEST_F(ScreenDevice, PlotUnitsToPixels)
{
  page(0.0);
  const double xc = 2.0, yc = 3.0;
  move(xc - 0.5, yc);
  draw(xc + 0.5, yc);
  move(xc, yc - 0.5);
  draw(xc, yc + 0.5);
  // Diagonals into the view from its bottom-left and top-right corners (a
  // segment along the page edge itself is clipped away).
  const double xw = pl_page_state().xwind, yw = pl_page_state().ywind;
  move(0.0, 0.0);
  draw(0.25, 0.25);
  move(xw, yw);
  draw(xw - 0.25, yw - 0.25);
  plflush();
  const xtest::Image image = shot();
  ASSERT_EQ(image.width, width());
  ASSERT_EQ(image.height, height());
  const int cx = static_cast<int>(xc * ppu()), cy = height() - 1 - static_cast<int>(yc * ppu());
  EXPECT_EQ(image.at(cx, cy), white);
  const int half = static_cast<int>(0.5 * ppu());
  // The horizontal arm lies on row cy only, the vertical arm on column cx only.
  EXPECT_GE(image.count(white, 0, cy, width(), cy + 1), 2 * half);
  EXPECT_EQ(image.count(white, 0, cy - 5, width(), cy), image.count(white, cx, cy - 5, cx + 1, cy));
  EXPECT_EQ(image.at(cx + half - 1, cy), white);
  EXPECT_EQ(image.at(cx + half + 3, cy), black);
  EXPECT_EQ(image.at(cx, cy - half + 1), white);
  EXPECT_EQ(image.at(cx, cy - half - 3), black);
  EXPECT_EQ(image.at(0, height() - 1), white);
  EXPECT_EQ(image.at(1, height() - 1), black);
  EXPECT_EQ(image.at(1, height() - 2), white);
  EXPECT_EQ(image.at(width() - 1, 0), white);
  EXPECT_EQ(image.at(width() - 2, 0), black);
  EXPECT_EQ(image.at(width() - 2, 1), white);
}

// Background and the BLACK/WHITE swap for each VISMARK_BACKGROUND setting.
TEST_F(ScreenDevice, BackgroundAndBlackWhiteSwap)
{
  struct Case {
    const char *value;
    std::uint32_t background, black_entry, white_entry, yellow;
  };
  const Case cases[] = {
      {nullptr, black, white, black, 0xFFFF00},
      {"black", black, white, black, 0xFFFF00},
      {"White", white, black, white, 0xDCDC00},
      {"WHITE", white, black, white, 0xDCDC00},
  };
  for (const Case &c : cases) {
    xtest::EnvVar env("VISMARK_BACKGROUND", c.value);
    pl_reset_state();
    plinitialize();
    page(0.3);
    newcolorname("black");
    move(1.0, 1.0);
    draw(2.0, 1.0);
    newcolorname("white");
    move(1.0, 2.0);
    draw(2.0, 2.0);
    newcolorname("yellow"); // differs between the two default tables
    move(1.0, 3.0);
    draw(2.0, 3.0);
    plflush();
    const xtest::Image image = shot();
    const char *name = c.value ? c.value : "(unset)";
    const int x = static_cast<int>(1.5 * ppu());
    auto row = [&](double y) { return height() - 1 - static_cast<int>(y * ppu()); };
    EXPECT_EQ(image.at(2, 2), c.background) << name;
    EXPECT_EQ(image.at(x, row(1.0)), c.black_entry) << name;
    EXPECT_EQ(image.at(x, row(2.0)), c.white_entry) << name;
    EXPECT_EQ(image.at(x, row(3.0)), c.yellow) << name;
    plclose();
  }
}

TEST_F(ScreenDevice, ColourIndexOutOfBounds)
{
  page(0.3);
  gw_color(3);
  testing::internal::CaptureStdout();
  gw_color(11);
  gw_bgcolor(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " *** gw_color - color index out of bounds 11\n"
                                                    " *** gw_bgcolor - color index out of bounds 0\n");
  gw_line(1.0, 1.0, 2.0, 1.0); // still red
  gw_flush();
  EXPECT_EQ(shot().at(static_cast<int>(1.5 * ppu()), height() - 1 - static_cast<int>(ppu())), red);
}

// Dashed lines show the mask's runs, in pixels, from the first point on.
TEST_F(ScreenDevice, DashMasksOnScreen)
{
  page(0.5);
  struct Case {
    int mask;
    std::vector<int> runs;
  };
  // PostScript gives the same runs for all but the mask with both end bits
  // set, which it joins across the period (checked below).
  const Case cases[] = {{0xFF00, {8, 8}},
                        {0xF0F0, {4, 4, 4, 4}},
                        {0x8888, {1, 3, 1, 3, 1, 3, 1, 3}},
                        {0xE4E4, {1, 2, 3, 2, 1, 2, 3, 2}},
                        {0x0001, {1, 15}},
                        {0x8001, {1, 15}},
                        {-1, {}}};
  const double x0 = 0.1, length = 64.0 / ppu();
  double y = 1.0;
  for (const Case &c : cases) {
    newpat(c.mask);
    move(x0, y);
    draw(x0 + length, y);
    y += 0.5;
    if (c.mask == -1 || c.mask == 0x8001)
      continue;
    int nseg = 0, iseg[16] = {};
    bitpat(c.mask, nseg, iseg);
    EXPECT_EQ(std::vector<int>(iseg, iseg + nseg), c.runs) << std::hex << "PostScript runs 0x" << c.mask;
  }
  // The screen ends its period with bit 15 off; PostScript keeps it on.
  int nseg = 0, iseg[16] = {};
  bitpat(0x8001, nseg, iseg);
  EXPECT_EQ(std::vector<int>(iseg, iseg + nseg), (std::vector<int>{1, 14, 1}));
  plflush();
  const xtest::Image image = shot();
  const int first = static_cast<int>(x0 * ppu());
  y = 1.0;
  for (const Case &c : cases) {
    std::vector<int> expected = {64};
    if (!c.runs.empty()) {
      expected.clear();
      for (int k = 0; k < 4; ++k)
        expected.insert(expected.end(), c.runs.begin(), c.runs.end());
    }
    const int row = height() - 1 - static_cast<int>(y * ppu());
    EXPECT_EQ(xtest::runs_along_row(image, row, first, first + 64, white), expected)
        << std::hex << "mask 0x" << c.mask;
    y += 0.5;
  }
}

// Pens 0 and 1 give the thin line, 5 and above width 2.
TEST_F(ScreenDevice, PenWidths)
{
  page(0.5);
  struct Case {
    int pen;
    int rows;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {3, 1}, {5, 2}, {9, 2}};
  double y = 1.0;
  for (const Case &c : cases) {
    newpen(c.pen);
    move(1.0, y);
    draw(3.0, y);
    y += 1.0;
  }
  plflush();
  const xtest::Image image = shot();
  const int x = static_cast<int>(2.0 * ppu());
  y = 1.0;
  for (const Case &c : cases) {
    const int row = height() - 1 - static_cast<int>(y * ppu());
    EXPECT_EQ(image.count(white, x, row - 5, x + 1, row + 6), c.rows) << "pen " << c.pen;
    y += 1.0;
  }
}

TEST_F(ScreenDevice, PolylineLimitAndFill)
{
  page(0.5);
  std::vector<double> x(502), y(502);
  for (int i = 0; i < 502; ++i) {
    x[static_cast<std::size_t>(i)] = 1.0 + 0.01 * i;
    y[static_cast<std::size_t>(i)] = 1.0 + 0.5 * (i % 2);
  }
  testing::internal::CaptureStdout();
  gw_polyline(x.data(), y.data(), 502, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " gw_polyline: array overflow.  Increase MaxPolyline.\n");
  gw_flush();
  EXPECT_EQ(shot().count(white, 0, 0, width(), height()), 0);
  gw_polyline(x.data(), y.data(), 501, 0);
  const double sx[4] = {5.0, 6.0, 6.0, 5.0}, sy[4] = {4.0, 4.0, 5.0, 5.0};
  gw_polyline(sx, sy, 4, 1);
  gw_flush();
  const xtest::Image image = shot();
  EXPECT_GT(image.count(white, 0, 0, static_cast<int>(4.0 * ppu()), height()), 500);
  const int cx = static_cast<int>(5.5 * ppu()), cy = height() - 1 - static_cast<int>(4.5 * ppu());
  EXPECT_EQ(image.count(white, cx - 5, cy - 5, cx + 5, cy + 5), 100);
}

// Resizing between pages: an unchanged size stays, a new fraction resizes, a
// size changed from outside is noticed and the scale follows it.
TEST_F(ScreenDevice, ResizeBetweenPages)
{
  page(0.5);
  EXPECT_EQ(width(), 640);
  struct Case {
    double relsize;
    const char *report;
    int w, h;
  };
  const Case cases[] = {
      {0.505, "", 640, 494},                                               // within 0.01: kept
      {0.6, "\n X-window size changed to  11.00\" x  8.49\"\n", 768, 593}, // resized
      {0.6, "", 768, 593},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(plopen(c.relsize, 0, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report) << c.relsize;
    EXPECT_EQ(width(), c.w) << c.relsize;
    EXPECT_EQ(height(), c.h) << c.relsize;
    int x = 0, y = 0, w = 0, h = 0;
    gwxstatus(x, y, w, h);
    EXPECT_EQ(w, c.w) << c.relsize;
    EXPECT_EQ(h, c.h) << c.relsize;
  }

  // A size changed from outside is noticed at the next page.
  ASSERT_EQ(xtest::run({"xdotool", "windowsize", window(), "500", "400"}), 0);
  int x = 0, y = 0, w = 0, h = 0;
  for (int i = 0; i < 200 && w != 500; ++i) { // the server confirms within a few polls
    gwxstatus(x, y, w, h);
    if (w != 500)
      usleep(5000);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(plopen(0.6, 0, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n X-window size changed to  10.63\" x  8.50\"\n");
  EXPECT_EQ(width(), 500);
  EXPECT_EQ(height(), 400);
  EXPECT_DOUBLE_EQ(ppu(), std::max(499 / 11.0, 399 / 8.5));
  EXPECT_DOUBLE_EQ(pl_page_state().ywind, 8.5);
  EXPECT_DOUBLE_EQ(pl_page_state().xwind, 499 / ppu());
  // and the view fills the new window from corner to corner.
  move(0.0, 0.0);
  draw(pl_page_state().xwind, pl_page_state().ywind);
  plflush();
  const xtest::Image image = shot();
  EXPECT_EQ(image.at(0, 399), white);
  EXPECT_EQ(image.at(499, 0), white);
}

// A new relative size given while the screen was off opens the window at that
// size; the pending resize then runs at the next page, to the same size.
TEST_F(ScreenDevice, WindowOpenedWhileResizePending)
{
  EXPECT_EQ(plopen(0.5, 0, 0), 0); // screen not selected
  EXPECT_EQ(plopen(0.6, 0, 0), 0);
  EXPECT_TRUE(pl_screen_state().lresize);
  testing::internal::CaptureStdout();
  EXPECT_EQ(plopen(0.6, 0, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(width(), 768);
  EXPECT_EQ(height(), 593);
  EXPECT_TRUE(pl_screen_state().lresize);
  testing::internal::CaptureStdout();
  EXPECT_EQ(plopen(0.6, 0, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n X-window size changed to  11.00\" x  8.49\"\n");
  EXPECT_FALSE(pl_screen_state().lresize);
  EXPECT_EQ(width(), 768);
  EXPECT_EQ(height(), 593);
  // Closed and opened again: the same window.
  plclose();
  EXPECT_FALSE(pl_screen_state().lwindow);
  EXPECT_EQ(plopen(0.6, 0, 1), 0);
  EXPECT_TRUE(pl_screen_state().lwindow);
  EXPECT_EQ(width(), 768);
  EXPECT_EQ(height(), 593);
}

// No display: the page goes on without a window, and the cursor calls say
// that there is no position to give.
TEST_F(ScreenDevice, NoDisplayMeansNoWindow)
{
  std::string out;
  {
    xtest::EnvVar display("DISPLAY", "unix:65000");
    testing::internal::CaptureStdout();
    EXPECT_EQ(plopen(0.5, 0, 1), 0);
    out = testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(out, " Cannot open display...aborting\n");
  EXPECT_FALSE(pl_screen_state().lwindow);
  move(1.0, 1.0);
  draw(2.0, 2.0);
  plflush();
  double x = 3.0, y = 4.0;
  char key = 'k';
  EXPECT_EQ(getcursorxy(x, y, key), 1);
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(key, 'k');
  plend();
  plclose();
}

TEST_F(ScreenDevice, ExplicitResize)
{
  page(0.5);
  move(0.0, 0.0);
  draw(20.0, 20.0); // a diagonal from the bottom-left corner, clipped to the page
  struct Case {
    int iw, ih;
    const char *message;
    int w, h;
  };
  const Case cases[] = {
      {10, 300, " No Resize: Window size too small: 10 300\n", 640, 494},
      {300, 200, "", 300, 200},
      {400, 0, " Window resize fails, using old window size\n", 300, 200}, // refused by X
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    gw_setsize(c.iw, c.ih);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.iw << "x" << c.ih;
    int iw = 0, ih = 0;
    double p = 0;
    gw_getsize(iw, ih, p);
    EXPECT_EQ(iw, c.w);
    EXPECT_EQ(ih, c.h);
    // The page is drawn again in the window as it now is.
    plflush();
    const xtest::Image image = shot();
    EXPECT_EQ(image.at(0, c.h - 1), white) << c.iw << "x" << c.ih;
    EXPECT_EQ(image.at(50, c.h - 51), white) << c.iw << "x" << c.ih;
  }
}

// A click at a pixel gives x = px / ppu and y = (height - py) / ppu (no -1
// here, unlike drawing), and the button number; a key gives its keysym.
TEST_F(ScreenDevice, CursorRoundTrip)
{
  page(0.5);
  const std::string win = window();
  struct Case {
    std::vector<std::string> action;
    int px, py, key;
  };
  const Case cases[] = {
      {{"mousemove", "--window", win, "100", "300", "click", "1"}, 100, 300, 1},
      {{"mousemove", "--window", win, "639", "0", "click", "3"}, 639, 0, 3},
      {{"mousemove", "--window", win, "20", "480", "key", "z"}, 20, 480, 'z'},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"xdotool"};
    args.insert(args.end(), c.action.begin(), c.action.end());
    double x = -1, y = -1;
    int key = -1;
    {
      xtest::Repeater act(args);
      ASSERT_EQ(gw_curs(x, y, key), 0);
    }
    EXPECT_DOUBLE_EQ(x, c.px / ppu());
    EXPECT_DOUBLE_EQ(y, (height() - c.py) / ppu());
    EXPECT_EQ(key, c.key);
  }
  double x = -1, y = -1;
  int state = -7;
  {
    xtest::Repeater release(
        {"xdotool", "mousemove", "--window", win, "50", "60", "mousedown", "1", "mouseup", "1"});
    ASSERT_EQ(gw_cursc(x, y, state), 0);
  }
  EXPECT_EQ(state, 0);
  EXPECT_DOUBLE_EQ(x, 50 / ppu());
  EXPECT_DOUBLE_EQ(y, (height() - 60) / ppu());
}

TEST_F(ScreenDevice, ColourNamesThroughTheServer)
{
  int r = 0, g = 0, b = 0;
  gw_cname2rgb("orange", 6, r, g, b);
  EXPECT_EQ(r, -1) << "no window: only the table's names";
  page(0.3);
  struct Case {
    std::string name;
    int r, g, b;
  };
  const Case cases[] = {{"  Sky Blue   ", 135, 206, 235}, {"orange", 255, 165, 0}, {"#0a0b0c", 10, 11, 12}};
  for (const Case &c : cases) {
    gw_cname2rgb(c.name.c_str(), static_cast<int>(c.name.size()), r, g, b);
    EXPECT_EQ(r, c.r) << c.name;
    EXPECT_EQ(g, c.g) << c.name;
    EXPECT_EQ(b, c.b) << c.name;
  }
}

TEST(NoScreen, CursorAndDrawingWithoutWindow)
{
  pl_reset_state();
  double x = 1.25, y = 2.5;
  int key = 77, state = 5;
  EXPECT_NE(gw_curs(x, y, key), 0);
  EXPECT_NE(gw_cursc(x, y, state), 0);
  EXPECT_EQ(x, 1.25);
  EXPECT_EQ(y, 2.5);
  EXPECT_EQ(key, 77);
  EXPECT_EQ(state, 5);
  gw_line(0, 0, 1, 1);
  gw_color(3);
  gw_flush();
  gw_close();
  // What a program run with the screen off gets from the cursor calls.
  char ch = 'q';
  EXPECT_EQ(getcursorxy(x, y, ch), 1);
  EXPECT_EQ(ch, 'q');
}

TEST(Strip, LeadingBlanksMoveOut)
{
  struct Case {
    std::string in, out;
    int n;
  };
  const Case cases[] = {
      {"  red  ", "red    ", 3}, {"red", "red", 3}, {"     ", "     ", 0}, {" ", " ", 1}, {"", "", 0},
      {"a b ", "a b ", 3},       {" x", "x ", 1}};
  for (const Case &c : cases) {
    std::string s = c.in;
    int n = -1;
    g_strip(s.data(), static_cast<int>(s.size()), n);
    EXPECT_EQ(s, c.out) << "'" << c.in << "'";
    EXPECT_EQ(n, c.n) << "'" << c.in << "'";
  }
}
