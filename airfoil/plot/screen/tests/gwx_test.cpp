// The X11 window layer against a real X server: what the window shows (via
// xwd screenshots), what its events give back (via xdotool), and the pure
// helpers without a server.
#include "gwx.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Drives the gwx window layer in two settings. The DashRuns, Background and NoWindow tests call it
// with no window open, while the WindowTest fixture opens a display and a 300 x 200 window before
// each test body and closes them after it. Drawing tests send calls, flush, and count pixels in
// the picture from shot(). Event tests keep an xtest::Repeater alive around a cursor call and
// compare the returned position and code. The calls take no window handle, so the open window, its
// dash, colour and drawing target are shared state, and a test that needs other opening conditions
// must call gwxclose first.
constexpr std::uint32_t gwx_black = 0x000000;
constexpr std::uint32_t gwx_white = 0xFFFFFF;

// Sets or removes VISMARK_BACKGROUND for one scope.
class Background : public xtest::EnvVar
{
public:
  explicit Background(const char *value) : xtest::EnvVar("VISMARK_BACKGROUND", value) {}
};

// Opens the display and a w x h window at the top-left corner of the screen.
class WindowTest : public xtest::ScreenTest
{
protected:
  // A skip in the base SetUp returns only from that function, so it has to be tested here before
  // the display is opened.
  void SetUp() override
  {
    xtest::ScreenTest::SetUp();
    if (IsSkipped())
      return;
    open();
  }
  // Also runs when SetUp skipped and nothing was opened, so gwxclose has to accept being called
  // without a window.
  void TearDown() override { gwxclose(); }
  // Returns void because the ASSERT macros need it. A failure in SetUp keeps the test body from
  // running, but when a test calls open() itself, a failure leaves only open() and the test goes
  // on.
  void open(int w = 300, int h = 200)
  {
    int sw = 0, sh = 0, depth = 0;
    ASSERT_EQ(gwxopen(sw, sh, depth), 0);
    ASSERT_EQ(gwxwinopen(0, 0, w, h), 0);
  }
  // Uses EXPECT rather than ASSERT because it returns a value, so after a failed screenshot the
  // caller still gets an image.
  xtest::Image shot()
  {
    int x = 0, y = 0, w = 0, h = 0;
    gwxstatus(x, y, w, h); // a round trip: the server has drawn everything sent
    xtest::Image image;
    EXPECT_TRUE(xtest::screenshot(image));
    return image;
  }
};

} // namespace

TEST(DashRuns, MasksGiveTheirRuns)
{
  struct Case {
    int mask;
    std::vector<int> runs;
  };
  // Runs are counted from the lowest set bit upwards and wrap round, alternating on and off.
  // 0xE4E4 starts at bit 2: one on, two off, three on, two off, then the same again, the last two
  // being bits 0 and 1. The last place of the period counts as off even if its bit is set, so
  // 0xFFFF gives 15 and 1, and 0x8001 gives 1 and 15.
  const Case cases[] = {
      {0xFF00, {8, 8}},
      {0xF0F0, {4, 4, 4, 4}},
      {0x8888, {1, 3, 1, 3, 1, 3, 1, 3}},
      {0xE4E4, {1, 2, 3, 2, 1, 2, 3, 2}},
      {0x0001, {1, 15}},
      {0x8001, {1, 15}},
      {0x7FFF, {15, 1}},
      {0xFFFF, {15, 1}},
      {0x1FFFF, {15, 1}}, // only the low 16 bits count
      {0x10000, {}},
  };
  for (const Case &c : cases) {
    int runs[16] = {};
    int n = -1;
    mskbits(c.mask, runs, n);
    EXPECT_EQ(std::vector<int>(runs, runs + n), c.runs) << std::hex << "mask 0x" << c.mask;
    int sum = 0;
    for (int i = 0; i < n; ++i)
      sum += runs[i];
    // A mask with no bit among the low 16 gives no runs at all; otherwise the on and off runs
    // together must fill the 16-bit period.
    if (n > 0) {
      EXPECT_EQ(sum, 16);
    }
  }
}

TEST(Background, EnvironmentChoosesReverseVideo)
{
  struct Case {
    const char *value;
    int rev;
  };
  // Only the whole word "white", in upper or lower case, turns reverse video off. Unset, empty,
  // "black" and longer words such as "whitey" leave it at 1.
  const Case cases[] = {{nullptr, 1}, {"black", 1}, {"White", 0}, {"WHITE", 0},
                        {"white", 0}, {"", 1},      {"whitey", 1}};
  for (const Case &c : cases) {
    Background env(c.value);
    int rev = -7;
    gwxrevflag(rev);
    EXPECT_EQ(rev, c.rev) << (c.value ? c.value : "(unset)");
  }
}

// The arguments start at distinctive values to show which ones a call without a window changes.
// The cursor calls return 1 and set key to 0 or state to -1 but leave the position alone,
// gwxstatus leaves the size alone, and the colour calls answer -1. It relies on earlier tests
// having closed their window.
TEST(NoWindow, CallsAreHarmlessAndCursorSaysSo)
{
  int ix = 12, iy = 34, key = 99;
  EXPECT_EQ(gwxcurs(ix, iy, key), 1);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(ix, 12);
  EXPECT_EQ(iy, 34);
  int state = 5;
  EXPECT_EQ(gwxcursc(ix, iy, state), 1);
  EXPECT_EQ(state, -1);
  int x = -5, y = -5, w = -5, h = -5;
  gwxstatus(x, y, w, h);
  EXPECT_EQ(w, -5);
  EXPECT_EQ(gwxresize(100, 100), 1);
  gwxline(0, 0, 10, 10);
  gwxclear();
  gwxflush();
  gwxdrawtobuffer();
  int pixel = 0;
  gwxallocrgbcolor(1, 2, 3, pixel);
  EXPECT_EQ(pixel, -1);
  int r = 0, g = 0, b = 0;
  gwxcolorname2rgb(r, g, b, 3, "red");
  EXPECT_EQ(r, -1);
  gwxclose();
}

// gwxwinopen depends on an earlier successful gwxopen; without one it prints its message and
// returns 1.
TEST(NoWindow, WindowWithoutDisplayIsRefused)
{
  testing::internal::CaptureStdout();
  EXPECT_EQ(gwxwinopen(0, 0, 100, 100), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Cannot open display...aborting in gwxwinopen\n");
}

TEST(NoWindow, MissingDisplayIsReportedNotFatal)
{
  int sw = 0, sh = 0, depth = 0;
  int status = 0;
  testing::internal::CaptureStdout();
  {
    // The inner scope limits the changed DISPLAY to this one call, so later tests find the real
    // server again.
    xtest::EnvVar display("DISPLAY", "unix:65000"); // no server listens there
    status = gwxopen(sw, sh, depth);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Cannot open display...aborting\n");
  EXPECT_EQ(status, 1);
}

TEST_F(WindowTest, TitleSizeAndScreen)
{
  // The fixture has already opened its own window, which must go before this test can read the
  // screen data and choose another place and size.
  gwxclose();
  int sw = 0, sh = 0, depth = 0;
  ASSERT_EQ(gwxopen(sw, sh, depth), 0);
  // These three values describe the test server's screen and must change together with its
  // configuration.
  EXPECT_EQ(sw, 1280);
  EXPECT_EQ(sh, 1024);
  EXPECT_EQ(depth, 24);
  ASSERT_EQ(gwxwinopen(40, 30, 321, 123), 0);
  const unsigned long id = xtest::vismark_window();
  ASSERT_NE(id, 0u) << "no window titled Vismark";
  std::string out;
  ASSERT_EQ(xtest::run({"xwininfo", "-id", std::to_string(id)}, &out), 0);
  EXPECT_NE(out.find("Width: 321"), std::string::npos) << out;
  EXPECT_NE(out.find("Height: 123"), std::string::npos) << out;
  EXPECT_NE(out.find("\"Vismark\""), std::string::npos) << out;
  int x = 0, y = 0, w = 0, h = 0;
  gwxstatus(x, y, w, h);
  EXPECT_EQ(w, 321);
  EXPECT_EQ(h, 123);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 30);
}

// Background and drawing colour for each VISMARK_BACKGROUND setting.
TEST_F(WindowTest, BackgroundTable)
{
  struct Case {
    const char *value;
    std::uint32_t background, drawing;
  };
  const Case cases[] = {{nullptr, gwx_black, gwx_white},
                        {"black", gwx_black, gwx_white},
                        {"White", gwx_white, gwx_black},
                        {"WHITE", gwx_white, gwx_black}};
  for (const Case &c : cases) {
    // The old window is closed and the variable set before open(), so that each case gets a window
    // created under its own setting.
    gwxclose();
    Background env(c.value);
    open();
    gwxline(10, 100, 200, 100);
    gwxflush();
    const xtest::Image image = shot();
    ASSERT_EQ(image.width, 300);
    const char *name = c.value ? c.value : "(unset)";
    EXPECT_EQ(image.at(5, 5), c.background) << name;
    EXPECT_EQ(image.at(299, 199), c.background) << name;
    EXPECT_EQ(image.at(100, 100), c.drawing) << name;
    // Both end points are drawn: columns 10 to 200 make 191 pixels, and no other pixel may have
    // the drawing colour.
    EXPECT_EQ(image.count(c.drawing, 0, 0, 300, 200), 191) << name;
  }
}

TEST_F(WindowTest, PixmapShowsOnlyAfterFlush)
{
  gwxdrawtobuffer();
  gwxline(0, 50, 299, 50);
  int x = 0, y = 0, w = 0, h = 0;
  gwxstatus(x, y, w, h);
  xtest::Image before = shot();
  // shot() waits for the server, so a line sent straight to the window would show up here.
  EXPECT_EQ(before.count(gwx_white, 0, 0, 300, 200), 0);
  gwxdisplaybuffer();
  xtest::Image after = shot();
  EXPECT_EQ(after.count(gwx_white, 0, 0, 300, 200), 300);
  // Back to the window: drawing lands there directly.
  gwxdrawtowindow();
  gwxline(0, 150, 299, 150);
  gwxflush();
  // The 300 pixels copied from the pixmap stay, and the direct line adds another 300.
  EXPECT_EQ(shot().count(gwx_white, 0, 0, 300, 200), 600);
}

TEST_F(WindowTest, PolygonsCloseAndLimits)
{
  // Open triangle (last point differs): closed by the layer and filled.
  const int ix[3] = {10, 60, 10};
  const int iy[3] = {10, 10, 60};
  gwxpoly(ix, iy, 3);
  // Square given closed: drawn as given.
  const int sx[5] = {100, 140, 140, 100, 100};
  const int sy[5] = {100, 100, 140, 140, 100};
  gwxpoly(sx, sy, 5);
  gwxflush();
  xtest::Image image = shot();
  // The slanted edge runs along x + y = 70, so (20, 20) lies inside and (55, 55) outside.
  EXPECT_EQ(image.at(20, 20), gwx_white);
  EXPECT_EQ(image.at(55, 55), gwx_black);
  // The counted area leaves out column and row 140, which gives 40 x 40 = 1600 filled pixels.
  EXPECT_EQ(image.count(gwx_white, 100, 100, 140, 140), 1600);

  std::vector<int> many_x(1001), many_y(1001);
  for (int i = 0; i < 1001; ++i) {
    many_x[static_cast<std::size_t>(i)] = 200 + i % 50;
    many_y[static_cast<std::size_t>(i)] = 150 + (i % 2) * 40;
  }
  struct Case {
    int n;
    bool fill;
    const char *refusal;
  };
  // A polyline may have 1000 points. These points form an open polygon, whose closing point takes
  // one more place: 999 become 1000 and are drawn, while 1000 are refused.
  const Case cases[] = {{1000, false, ""},
                        {1001, false, "Vismark.gwxlinez: Too many points in polyline\n"},
                        {999, true, ""},
                        {1000, true, "Vismark.gwxpoly: Too many points in polyline\n"}};
  for (const Case &c : cases) {
    gwxclear();
    // A refusal is written to both streams, so both are captured and compared with the same text.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    if (c.fill)
      gwxpoly(many_x.data(), many_y.data(), c.n);
    else
      gwxlinez(many_x.data(), many_y.data(), c.n);
    gwxflush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.refusal) << c.n;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.refusal) << c.n;
    const int drawn = shot().count(gwx_white, 0, 0, 300, 200);
    // An empty refusal text marks an accepted case. The clear at the top of the loop keeps pixels
    // of the previous case out of the count, so a refused call must leave the window blank.
    if (*c.refusal) {
      EXPECT_EQ(drawn, 0) << c.n;
    } else {
      EXPECT_GT(drawn, 40) << c.n;
    }
  }
}

// Dashed horizontal lines on the screen repeat the mask's runs from the
// first point on.
TEST_F(WindowTest, DashesOnScreen)
{
  struct Case {
    int mask;
    std::vector<int> runs;
  };
  // Empty runs stand for a solid line. gwxdash treats -1 as solid although its low 16 bits are all
  // set, which as an ordinary mask would give runs of 15 and 1; 0 is accepted as solid too,
  // without an error status.
  const Case cases[] = {
      {0xFF00, {8, 8}}, {0xE4E4, {1, 2, 3, 2, 1, 2, 3, 2}}, {0x8001, {1, 15}}, {-1, {}}, {0, {}}};
  int row = 10;
  for (const Case &c : cases) {
    EXPECT_EQ(gwxdash(c.mask), 0);
    gwxline(10, row, 73, row); // 64 pixels: four whole patterns
    row += 10;
  }
  gwxflush();
  xtest::Image image = shot();
  row = 10;
  for (const Case &c : cases) {
    std::vector<int> expected = {64};
    if (!c.runs.empty()) {
      expected.clear();
      // Each list begins with a lit run and ends with a dark one, so copies can be joined without
      // merging runs at the seams.
      for (int k = 0; k < 4; ++k)
        expected.insert(expected.end(), c.runs.begin(), c.runs.end());
    }
    EXPECT_EQ(xtest::runs_along_row(image, row, 10, 74, gwx_white), expected)
        << std::hex << "mask 0x" << c.mask;
    row += 10;
  }
}

TEST_F(WindowTest, MaskWithoutBitsDrawsSolidAndSaysSo)
{
  // A dash is set first so that the solid line below shows the refused mask replacing it, not
  // merely leaving a default in place.
  EXPECT_EQ(gwxdash(0xFF00), 0);
  testing::internal::CaptureStdout();
  // 65536 is 0x10000: not zero, but without a bit in the low 16. Unlike 0, it returns 1 and prints
  // a message.
  EXPECT_EQ(gwxdash(65536), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Vismark.gwxdash: dash mask without set bits, solid line used\n");
  gwxline(10, 10, 73, 10);
  gwxflush();
  EXPECT_EQ(shot().count(gwx_white, 0, 10, 300, 11), 64);
}

TEST_F(WindowTest, ResizeKeepsPixmapTargetAndStartsBlank)
{
  gwxdrawtobuffer();
  // This line reaches the screen before the resize, so if it survived it would raise the final
  // count above 400.
  gwxline(0, 20, 299, 20);
  gwxflush();
  ASSERT_EQ(gwxresize(400, 250), 0);
  int x = 0, y = 0, w = 0, h = 0;
  gwxstatus(x, y, w, h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 250);
  // The new pixmap is still the target, blank, and covers the new size.
  gwxline(0, 240, 399, 240);
  gwxflush();
  xtest::Image image = shot();
  ASSERT_EQ(image.width, 400);
  ASSERT_EQ(image.height, 250);
  // Row 240 and columns 300 to 399 lie outside the old size, so exactly 400 pixels means the
  // pixmap grew and the old row 20 is gone.
  EXPECT_EQ(image.count(gwx_white, 0, 0, 400, 250), 400);
}

TEST_F(WindowTest, ResizeThatNeverHappensGivesUpInTime)
{
  // A zero width is refused by the server: the size is never reached.
  const auto start = std::chrono::steady_clock::now();
  // The call must stop waiting by itself and return 1; the bound of five seconds catches a wait
  // without end.
  EXPECT_EQ(gwxresize(0, 120), 1);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(5));
  int x = 0, y = 0, w = 0, h = 0;
  gwxstatus(x, y, w, h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  // The layer keeps its old size: the pixmap copy still covers the window.
  gwxdrawtobuffer();
  // Row 199 is the last one of the old height, so a pixmap shrunk to the refused height of 120
  // would miss it.
  gwxline(0, 199, 299, 199);
  gwxflush();
  EXPECT_EQ(shot().count(gwx_white, 0, 199, 300, 200), 300);
}

TEST_F(WindowTest, ColoursByNameAndRgb)
{
  struct Case {
    const char *name;
    int r, g, b;
    const char *message;
  };
  // An overlong name is cut and then looked up in its cut form, which is why the last case expects
  // two messages.
  const Case cases[] = {
      {"red", 255, 0, 0, ""},
      {"Navy Blue", 0, 0, 128, ""},
      {"#102030", 0x10, 0x20, 0x30, ""},
      {"no such colour", -1, -1, -1, "Vismark.gwxcolorname2rgb: color name 'no such colour' not found\n"},
      {"redredredredredredredredredredredred", -1, -1, -1,
       "Vismark.gwxcolorname2rgb: color name 'redredredredredredredredredredr' truncated\n"
       "Vismark.gwxcolorname2rgb: color name 'redredredredredredredredredredr' not found\n"},
  };
  for (const Case &c : cases) {
    int r = 0, g = 0, b = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    gwxcolorname2rgb(r, g, b, static_cast<int>(std::string(c.name).size()), c.name);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
    EXPECT_EQ(r, c.r) << c.name;
    // A negative red value marks a name that was not found. Green and blue are compared only for
    // names that were found.
    if (c.r >= 0) {
      EXPECT_EQ(g, c.g) << c.name;
      EXPECT_EQ(b, c.b) << c.name;
    }
  }
  // A colour allocated from RGB draws in that colour.
  int pixel = -1;
  gwxallocrgbcolor(255, 165, 0, pixel);
  ASSERT_NE(pixel, -1);
  gwxsetcolor(pixel);
  gwxline(10, 10, 100, 10);
  gwxflush();
  // 0xFFA500 is the requested 255, 165, 0, and columns 10 to 100 make 91 pixels.
  EXPECT_EQ(shot().count(0xFFA500, 0, 0, 300, 200), 91);
  gwxfreecolor(pixel);
}

// A new background colour reaches the pixmap's clear but not the window's,
// and draws until the next drawing colour.
TEST_F(WindowTest, BackgroundColourChange)
{
  int red = -1;
  gwxallocrgbcolor(255, 0, 0, red);
  ASSERT_NE(red, -1);
  gwxsetbgcolor(red);
  gwxline(0, 10, 299, 10);
  gwxclear();
  gwxflush();
  xtest::Image image = shot();
  EXPECT_EQ(image.at(150, 150), gwx_black);
  gwxdrawtobuffer();
  gwxflush();
  image = shot();
  // No clear follows the switch to the pixmap, yet the flush covers the whole window in red, so
  // the pixmap must already have been filled with the new background.
  EXPECT_EQ(image.at(150, 150), 0xFF0000u);
  EXPECT_EQ(image.count(0xFF0000u, 0, 0, 300, 200), 300 * 200);
}

TEST_F(WindowTest, ResetRestoresCreationValues)
{
  gwxpen(5);
  EXPECT_EQ(gwxdash(0xF0F0), 0);
  gwxreset();
  gwxline(10, 50, 73, 50);
  gwxflush();
  xtest::Image image = shot();
  // The 20 rows counted would reveal a thicker line as more than 64 pixels, while the 0xF0F0
  // dashes would light only 32.
  EXPECT_EQ(image.count(gwx_white, 0, 40, 300, 60), 64); // thin and solid
}

TEST_F(WindowTest, ClickGivesPositionAndButton)
{
  const unsigned long id = xtest::vismark_window();
  ASSERT_NE(id, 0u);
  const std::string win = std::to_string(id);
  struct Case {
    int x, y;
    const char *button;
    int key;
  };
  const Case cases[] = {{37, 151, "1", 1}, {250, 20, "3", 3}};
  for (const Case &c : cases) {
    // The start values differ from every expected result, so the checks pass only if gwxcurs
    // writes all three.
    int ix = 150, iy = 100, key = -1;
    {
      // The inner scope keeps the Repeater acting while gwxcurs waits and destroys it before the
      // next case starts its own.
      xtest::Repeater clicks({"xdotool", "mousemove", "--window", win, std::to_string(c.x),
                              std::to_string(c.y), "click", c.button});
      ASSERT_EQ(gwxcurs(ix, iy, key), 0);
    }
    EXPECT_EQ(ix, c.x);
    EXPECT_EQ(iy, c.y);
    EXPECT_EQ(key, c.key);
  }
}

TEST_F(WindowTest, KeyGivesItsKeysym)
{
  const unsigned long id = xtest::vismark_window();
  ASSERT_NE(id, 0u);
  const std::string win = std::to_string(id);
  struct Case {
    const char *key;
    int keysym;
  };
  // For printable characters the keysym equals the character code. Shift_L shows that a modifier
  // pressed alone also ends the wait.
  const Case cases[] = {{"a", 'a'}, {"minus", '-'}, {"Shift_L", 0xFFE1}};
  for (const Case &c : cases) {
    int ix = 120, iy = 80, key = -1;
    {
      // A key press reports where the pointer is, so the pointer is moved into the window first.
      xtest::Repeater keys({"xdotool", "mousemove", "--window", win, "120", "80", "key", c.key});
      ASSERT_EQ(gwxcurs(ix, iy, key), 0);
    }
    EXPECT_EQ(key, c.keysym) << c.key;
    EXPECT_EQ(ix, 120) << c.key;
    EXPECT_EQ(iy, 80) << c.key;
  }
}

TEST_F(WindowTest, DragGivesReleaseAndMotion)
{
  const unsigned long id = xtest::vismark_window();
  ASSERT_NE(id, 0u);
  const std::string win = std::to_string(id);
  int ix = 0, iy = 0, state = -7;
  {
    xtest::Repeater release(
        {"xdotool", "mousemove", "--window", win, "60", "70", "mousedown", "1", "mouseup", "1"});
    ASSERT_EQ(gwxcursc(ix, iy, state), 0);
  }
  // Pressing and releasing without a move gives state 0 at the point of release.
  EXPECT_EQ(state, 0);
  EXPECT_EQ(ix, 60);
  EXPECT_EQ(iy, 70);
  {
    xtest::Repeater drag({"xdotool", "mousemove", "--window", win, "80", "90", "mousedown", "1", "mousemove",
                          "--window", win, "85", "95", "mouseup", "1"});
    ASSERT_EQ(gwxcursc(ix, iy, state), 0);
  }
  // With the button held, the first motion already ends the call: state 1 comes with the new
  // position (85, 95), not the point of the press.
  EXPECT_EQ(state, 1);
  EXPECT_EQ(ix, 85);
  EXPECT_EQ(iy, 95);
}

// Text in the fixed font sits on its base line from the given point.
TEST_F(WindowTest, StringInFixedFont)
{
  gwxstring(20, 100, "Vismark", 7);
  // A length of zero draws nothing even though the text is not empty; the blank check from row 103
  // down covers its place.
  gwxstring(20, 150, "never", 0);
  gwxflush();
  const xtest::Image image = shot();
  // Seven characters of 6 pixels fill columns 20 to 61, and the rows counted end with the base
  // line at 100. The checks below allow nothing above row 88, from row 103 down or from column 62
  // on.
  EXPECT_GT(image.count(gwx_white, 20, 90, 20 + 7 * 6, 101), 30);
  EXPECT_EQ(image.count(gwx_white, 0, 0, 300, 88), 0);
  EXPECT_EQ(image.count(gwx_white, 0, 103, 300, 200), 0);
  EXPECT_EQ(image.count(gwx_white, 20 + 7 * 6, 0, 300, 200), 0);
}
