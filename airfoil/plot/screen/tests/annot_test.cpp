// The annotation menu: its dialogue from scripted terminal input, and what it
// adds to the page's primitive log when a user clicks in the window.
#include "annot.h"
#include "gw.h"
#include "gwx.h"
#include "plot.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const std::string menu = "\n"
                         "   C haracters           |       \n"
                         "   S lant characters     |       \n"
                         "   M ath characters      |  plot \n"
                         "   P oint symbol         |       \n"
                         "   L ine                 |       \n"
                         "   A rrow                |       \n"
                         " \n"
                         "   W idth of characters  | modify\n"
                         "   T ype of point symbol |       \n";
const std::string prompt = "\n Select option or <return>:  ";

struct Prim {
  int code, iarg;
  double x, y;
};

std::vector<Prim> page_log()
{
  std::vector<Prim> log;
  int istat = -1, code = 0, iarg = 0;
  double x = 0, y = 0;
  for (;;) {
    getprim(istat, code, iarg, x, y);
    if (istat < 0)
      break;
    log.push_back({code, iarg, x, y});
  }
  return log;
}

// Pen motions (code 2) of the log as (pen code, x, y).
std::vector<Prim> motions(const std::vector<Prim> &log)
{
  std::vector<Prim> out;
  for (const Prim &p : log)
    if (p.code == 2)
      out.push_back(p);
  return out;
}

// Runs annot on scripted input and returns what it printed.
std::string run_annot(const std::string &input, double size, int &status)
{
  std::istringstream in(input);
  pl_set_input(&in);
  testing::internal::CaptureStdout();
  status = annot(size);
  pl_set_input(nullptr);
  return testing::internal::GetCapturedStdout();
}

// Plotting from scratch on device 0 (nothing shown, everything logged).
class AnnotDialogue : public ::testing::Test
{
protected:
  void SetUp() override
  {
    pl_reset_state();
    plinitialize();
    EXPECT_EQ(plopen(0.0, 0, 0), 0);
  }
  void TearDown() override { pl_reset_state(); }
};

} // namespace

TEST_F(AnnotDialogue, EmptyAnswerLeavesAtOnce)
{
  int status = -1;
  EXPECT_EQ(run_annot("\n", 0.2, status), menu + prompt);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(page_log().empty());
}

TEST_F(AnnotDialogue, UnknownOptionShowsTheMenuAgain)
{
  int status = -1;
  EXPECT_EQ(run_annot("x\n\n", 0.2, status), menu + prompt + menu + prompt);
  EXPECT_EQ(status, 0);
}

// Where the input ends, the annotation stops with a message, whatever was asked.
TEST_F(AnnotDialogue, EndOfInputStopsEveryPrompt)
{
  const std::string stop = " End of input: annotation stopped\n";
  const std::string width_prompt = " Enter new character width factor (currently =  1.000):  ";
  const std::string type_prompt = " Enter new symbol type (currently = 0):  ";
  const std::string list = "\n"
                           "   0  square         7  Y         \n"
                           "   1  circle         8  flipped Y \n"
                           "   2  triangle       9  *         \n"
                           "   3  +             10  flipped * \n"
                           "   4  x             11  hourglass \n"
                           "   5  diamond       12  bowtie    \n"
                           "   6  yield sign    13  star      \n"
                           "\n";
  struct Case {
    const char *input;
    std::string output;
  };
  const Case cases[] = {
      {"", menu + prompt + stop},
      {"w\n", menu + prompt + width_prompt + stop},
      {"W\nabc\n", menu + prompt + width_prompt + width_prompt + stop}, // unreadable: asked again
      {"t\n\n1.5\n", menu + prompt + list + type_prompt + type_prompt + type_prompt + stop},
  };
  for (const Case &c : cases) {
    int status = -1;
    EXPECT_EQ(run_annot(c.input, 0.2, status), c.output) << c.input;
    EXPECT_EQ(status, 1) << c.input;
  }
  EXPECT_TRUE(page_log().empty());
}

TEST_F(AnnotDialogue, SettingsPersistAcrossCalls)
{
  int status = -1;
  run_annot("w\n2.5\nt\n7\n\n", 0.2, status);
  EXPECT_EQ(status, 0);
  const std::string out = run_annot("w\n1\nt\n0\n\n", 0.2, status); // back to the start values
  EXPECT_NE(out.find("(currently =  2.500):  "), std::string::npos) << out;
  EXPECT_NE(out.find("(currently = 7):  "), std::string::npos) << out;
}

// With the screen off there is no cursor: the step is given up, not run on
// unset positions.
TEST_F(AnnotDialogue, NoWindowNoCursor)
{
  for (const char *option : {"C", "s", "P", "L", "a"}) {
    int status = -1;
    const std::string out = run_annot(std::string(option) + "\nHello\n\n", 0.2, status);
    EXPECT_EQ(status, 1) << option;
    EXPECT_NE(out.find(" Cursor input needs the screen: annotation stopped\n"), std::string::npos) << out;
  }
  for (const Prim &p : page_log())
    EXPECT_NE(p.code, 2) << "nothing drawn";
}

namespace
{

// A screen page of relative size 0.5 (640 x 494 pixels on the test screen).
class AnnotOnScreen : public xtest::ScreenTest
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
    EXPECT_EQ(plopen(0.5, 0, 1), 0);
    ASSERT_TRUE(pl_screen_state().lwindow);
    window_ = std::to_string(xtest::vismark_window());
  }
  void TearDown() override
  {
    plclose();
    pl_reset_state();
    pl_register_screen_device(nullptr); // other tests run without a screen
  }
  // Plot coordinates of a click at a pixel.
  double ux(int px) const { return px / pl_screen_state().pixperunit; }
  double uy(int py) const { return (pl_screen_state().iheight - py) / pl_screen_state().pixperunit; }
  std::string annot_with_clicks(const std::string &input, std::vector<std::pair<int, int>> clicks,
                                double size, int &status)
  {
    xtest::ClickSequence user(window_, std::move(clicks));
    return run_annot(input, size, status);
  }
  std::string window_;
};

} // namespace

// Three distinct points and the third again: two segments; as an arrow, a
// head of 1.5 character sizes at the third point along the last segment.
TEST_F(AnnotOnScreen, LinesAndArrows)
{
  const std::vector<std::pair<int, int>> clicks = {{100, 400}, {300, 400}, {300, 200}, {300, 200}};
  int status = -1;
  const std::string out = annot_with_clicks("l\n\n", clicks, 0.2, status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find(" Click on line points, twice on last point...\n"), std::string::npos) << out;
  const std::vector<Prim> log = page_log();
  int pen = -1;
  getpen(pen);
  EXPECT_EQ(pen, 1);
  const std::vector<Prim> m = motions(log);
  ASSERT_EQ(m.size(), 5u);
  const int pens[5] = {3, 2, 2, 2, 2};
  const int points[5] = {0, 0, 1, 2, 2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m[i].iarg, pens[i]) << i;
    EXPECT_DOUBLE_EQ(m[i].x, ux(clicks[points[i]].first)) << i;
    EXPECT_DOUBLE_EQ(m[i].y, uy(clicks[points[i]].second)) << i;
  }

  EXPECT_EQ(plopen(0.5, 0, 1), 0); // a fresh page for the arrow
  const std::string arrow_out = annot_with_clicks("A\n\n", clicks, 0.2, status);
  EXPECT_EQ(status, 0);
  const std::vector<Prim> a = motions(page_log());
  ASSERT_EQ(a.size(), 8u);
  // Last segment straight up: d = (0, h), the head's two barbs lie 0.3 below
  // the tip and 0.03 to either side.
  const double tx = ux(300), ty = uy(200), s = 1.5 * 0.2;
  EXPECT_NEAR(a[5].x, tx - 0.1 * s, 1e-12);
  EXPECT_NEAR(a[5].y, ty - s, 1e-12);
  EXPECT_NEAR(a[6].x, tx + 0.1 * s, 1e-12);
  EXPECT_NEAR(a[6].y, ty - s, 1e-12);
  EXPECT_DOUBLE_EQ(a[7].x, tx);
  EXPECT_DOUBLE_EQ(a[7].y, ty);
  for (int i = 5; i < 8; ++i)
    EXPECT_EQ(a[i].iarg, 2);

  // The head shows in the window: its barbs' end pixels are lit.
  int x = 0, y = 0, w = 0, h = 0;
  gwxstatus(x, y, w, h);
  xtest::Image image;
  ASSERT_TRUE(xtest::screenshot(image));
  const double ppu = pl_screen_state().pixperunit;
  const int by = pl_screen_state().iheight - 1 - static_cast<int>((ty - s) * ppu);
  EXPECT_GT(image.count(0xFFFFFF, static_cast<int>((tx - 0.1 * s) * ppu) - 2, by - 2,
                        static_cast<int>((tx + 0.1 * s) * ppu) + 3, by + 3),
            3);
}

// A click then a text: stroke text from the clicked point at pen width 3; an
// empty text draws nothing. A width factor of 2 doubles a symbol.
TEST_F(AnnotOnScreen, TextAndSymbols)
{
  int status = -1;
  const std::string out = annot_with_clicks("c\nAB\n\n", {{200, 300}}, 0.25, status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find(" Click on lower left point of character string...\n Enter character string:  "),
            std::string::npos)
      << out;
  std::vector<Prim> log = page_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].code, 3);
  EXPECT_EQ(log[0].iarg, 3);
  std::vector<Prim> m = motions(log);
  ASSERT_GT(m.size(), 10u);
  EXPECT_EQ(m[0].iarg, 3);
  EXPECT_NEAR(m[0].x, ux(200), 1e-9); // 'A' starts at its lower-left corner
  EXPECT_NEAR(m[0].y, uy(300), 1e-9);
  for (const Prim &p : m) { // two character cells from the click on
    EXPECT_GE(p.x, ux(200) - 1e-9);
    EXPECT_LE(p.x, ux(200) + 2 * 0.25 + 1e-9);
    EXPECT_GE(p.y, uy(300) - 1e-9); // capitals stand on the base line
    EXPECT_LE(p.y, uy(300) + 1.125 * 0.25 + 1e-9);
  }

  EXPECT_EQ(plopen(0.5, 0, 1), 0);
  annot_with_clicks("C\n   \n\n", {{200, 300}}, 0.25, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(motions(page_log()).empty());

  for (double factor : {1.0, 2.0}) {
    EXPECT_EQ(plopen(0.5, 0, 1), 0);
    const std::string input = "w\n" + std::to_string(factor) + "\np\n\n";
    annot_with_clicks(input, {{320, 240}}, 0.2, status);
    EXPECT_EQ(status, 0);
    m = motions(page_log());
    ASSERT_FALSE(m.empty());
    double lo = 1e9, hi = -1e9;
    for (const Prim &p : m) {
      lo = std::min(lo, p.x);
      hi = std::max(hi, p.x);
    }
    EXPECT_NEAR(hi - lo, factor * 0.2, 1e-9) << factor; // the square spans one symbol size
    EXPECT_NEAR(0.5 * (hi + lo), ux(320), 1e-9) << factor;
  }
  run_annot("w\n1\n\n", 0.2, status);
}
