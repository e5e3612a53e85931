// Pages, pen codes, attributes, transforms and grids.
#include "plot_test_util.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace plot_test;

namespace
{

// Counts the entries in the page log by passing istat back to getprim until it turns negative.
// Tests compare the count before and after a call to see whether it logged anything.
int log_size()
{
  int istat = -1, code, arg, n = 0;
  double x, y;
  for (;;) {
    getprim(istat, code, arg, x, y);
    if (istat < 0)
      return n;
    ++n;
  }
}

struct PenCase {
  int asked, stored;
};
class NewPen : public PlotTest, public ::testing::WithParamInterface<PenCase>
{
};

// Widths above 5 are stored as 5 and negative ones as 1, but 0 is kept as 0.
TEST_P(NewPen, Clamped)
{
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  newpen(GetParam().asked);
  // The value -9 is never stored, so it would show up if getpen failed to write its argument.
  int p = -9;
  getpen(p);
  EXPECT_EQ(p, GetParam().stored);
  const int n = log_size();
  newpen(GetParam().stored); // the current width again: nothing logged
  EXPECT_EQ(log_size(), n);
}

INSTANTIATE_TEST_SUITE_P(Widths, NewPen,
                         ::testing::Values(PenCase{7, 5}, PenCase{-2, 1}, PenCase{0, 0}, PenCase{3, 3}));

// A negative pen code moves the pen and then makes that point the origin. User (1.5, 0.5) is 1.5 *
// 2 + 1 = 4 and 0.5 * 2 + 1 = 2 in absolute units, and the pen is then at user (0, 0).
TEST_F(PlotTest, MoveThatSetsTheOrigin)
{
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  EXPECT_EQ(newusertrans(1.0, 1.0, 2.0, 2.0), 0);
  plot(1.5, 0.5, -3);
  double xo, yo, x, y;
  getorigin(xo, yo);
  EXPECT_EQ(xo, 4.0);
  EXPECT_EQ(yo, 2.0);
  getlastxy(x, y);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
}

TEST_F(PlotTest, UnknownPenCodeIsReportedAndIgnored)
{
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  // A known position is set first, so the checks below can show that the refused call neither
  // moved the pen nor logged an entry.
  plotabs(2, 3, 3);
  const int n = log_size();
  testing::internal::CaptureStdout();
  plot(7, 8, 5);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " PLOTABS: Unknown function code: 5\n       at point X,Y = 7 8\n");
  double x, y;
  getlastxyabs(x, y);
  EXPECT_EQ(x, 2.0);
  EXPECT_EQ(y, 3.0);
  EXPECT_EQ(log_size(), n);
}

struct FactorCase {
  double fx, fy;
  int status;
};
class Factors : public PlotTest, public ::testing::WithParamInterface<FactorCase>
{
};

// Both ways of setting factors refuse the same values. One bad factor rejects the pair, so the
// good one is not stored either and both stay at 1.
TEST_P(Factors, ZeroOrNegativeRefused)
{
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(newfactors(GetParam().fx, GetParam().fy), GetParam().status);
  EXPECT_EQ(newusertrans(0, 0, GetParam().fx, GetParam().fy), GetParam().status);
  const std::string out = testing::internal::GetCapturedStdout();
  double fx, fy;
  getfactors(fx, fy);
  if (GetParam().status == 0) {
    EXPECT_EQ(fx, GetParam().fx);
    EXPECT_TRUE(out.empty());
  } else {
    EXPECT_EQ(fx, 1.0);
    EXPECT_EQ(fy, 1.0);
    EXPECT_NE(out.find("NEWFACTOR: scale factor must be positive"), std::string::npos);
  }
  EXPECT_EQ(newfactor(0.0), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Factors,
                         ::testing::Values(FactorCase{2.0, 0.5, 0}, FactorCase{0.0, 1.0, 1},
                                           FactorCase{1.0, -1.0, 1}, FactorCase{-3.0, -3.0, 1}));

TEST_F(PlotTest, DeviceCodeAboveFiveIsTheScreen)
{
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 9), 0);
  plotabs(1, 1, 3);
  plotabs(2, 2, 2);
  EXPECT_EQ(recorded_ops("init").size(), 1u);
  EXPECT_EQ(recorded_ops("line").size(), 1u);
  // Code 9 must not fall through to the PostScript device, which would have created this file.
  EXPECT_FALSE(std::filesystem::exists("plot.ps"));
}

TEST_F(PlotTest, ScreenCodesWithoutAScreenDeviceDrawOnPostScriptOnly)
{
  plinitialize();
  testing::internal::CaptureStdout();
  EXPECT_EQ(plopen(0.0, 0, 3), 0);
  plotabs(1, 1, 3);
  plotabs(2, 2, 2);
  plclose();
  testing::internal::GetCapturedStdout();
  bool found = false;
  // The expected line fits 720 units per inch and an offset of 100: 1 inch gives 820 and 2 inches
  // give 1540. The text must match including its blanks.
  for (const std::string &l : read_lines("plot.ps"))
    found = found || l == "  820   820 M  1540  1540 L";
  EXPECT_TRUE(found);
}

struct ResizeCase {
  double first, second;
  bool resize;
};
class Resize : public PlotTest, public ::testing::WithParamInterface<ResizeCase>
{
};

// The first page never asks for a resize. The second does when its size differs enough: 0.005 is
// ignored, 0.02 is not, and a change of sign counts although the magnitude is the same.
TEST_P(Resize, OnlyBeyondAHundredth)
{
  plinitialize();
  EXPECT_EQ(plopen(GetParam().first, 0, 0), 0);
  EXPECT_FALSE(pl_screen_state().lresize);
  EXPECT_EQ(plopen(GetParam().second, 0, 0), 0);
  EXPECT_EQ(pl_screen_state().lresize, GetParam().resize);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Resize,
                         ::testing::Values(ResizeCase{0.70, 0.705, false}, ResizeCase{0.70, 0.72, true},
                                           ResizeCase{0.5, -0.5, true}));

// A negative size selects portrait, which swaps the page to 8.5 by 11. The clip window has to
// follow, or the top of the page would be cut off at the landscape height.
TEST_F(PlotTest, PortraitPageSize)
{
  plinitialize();
  EXPECT_EQ(plopen(-0.6, 0, 0), 0);
  double w, h;
  getpagesize(w, h);
  EXPECT_EQ(w, 8.5);
  EXPECT_EQ(h, 11.0);
  double a, b, c, d;
  getclipabs(a, b, c, d);
  EXPECT_EQ(b, 8.5);
  EXPECT_EQ(d, 11.0);
}

// Grids: x positions of the vertical lines and y positions of the
// horizontal ones, from what reaches the device.
struct GridCase {
  const char *name;
  // A count n up to 999 repeats the first spacing n times, and 1000 + n takes n spacings from the
  // list. Either way n + 1 lines are drawn, and a negative count draws none.
  int nx;
  std::vector<double> dx;
  int ny;
  std::vector<double> dy;
  std::set<double> xs, ys;
};

class Grid : public PlotTest, public ::testing::WithParamInterface<GridCase>
{
};

TEST_P(Grid, LinePositions)
{
  const GridCase &c = GetParam();
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  ASSERT_EQ(newusertrans(0.5, 0.5, 0.5, 0.5), 0);
  plgrid(1.0, 1.0, c.nx, c.dx.data(), c.ny, c.dy.data(), 0xAAAA);
  std::set<double> xs, ys;
  for (const DeviceCall &l : recorded_ops("line")) {
    // A grid line with equal x at both ends is vertical and is recorded by its x, any other by its
    // y. The sets drop repeats and ignore the drawing order.
    if (l.x[0] == l.x[1])
      xs.insert(xabs2usr(l.x[0]));
    else
      ys.insert(yabs2usr(l.y[0]));
  }
  // The sets are compared exactly, so the expected positions must carry the same rounding as the
  // drawn ones; grid_positions exists for that reason.
  EXPECT_EQ(xs, c.xs);
  EXPECT_EQ(ys, c.ys);
  int pat = 0;
  getpat(pat);
  EXPECT_EQ(pat, -1); // the grid's pattern is undone
  const std::vector<DeviceCall> pats = recorded_ops("pat");
  EXPECT_TRUE(std::any_of(pats.begin(), pats.end(), [](const DeviceCall &p) { return p.arg == 0xAAAA; }));
}

// The spacings cycle from 0.001 to 0.007, so a grid that repeated one spacing or lost its place in
// the list would give other positions.
std::vector<double> spacings(int n)
{
  std::vector<double> d(n);
  for (int i = 0; i < n; ++i)
    d[i] = 0.001 * (i % 7 + 1);
  return d;
}

std::set<double> grid_positions(double x0, const std::vector<double> &d, double f)
{
  // Positions as the library forms them: absolute sums converted back.
  std::set<double> s;
  // The 0.5 is the user origin set in LinePositions and must change with it. For x0 = 1 and f =
  // 0.5 the absolute start is 1.0, which converts back to (1.0 - 0.5) / 0.5 = 1.
  double x = x0 * f + 0.5;
  s.insert((x - 0.5) / f);
  for (double v : d) {
    x += v * f;
    s.insert((x - 0.5) / f);
  }
  return s;
}

// In listed_spacings, 1003 takes the spacings 1, 2 and 3 from x = 1, giving lines at 1, 2, 4 and
// 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, Grid,
    ::testing::Values(
        GridCase{"listed_spacings", 1003, {1, 2, 3}, 1, {2}, {1, 2, 4, 7}, {1, 3}},
        GridCase{"repeated_spacing", 3, {1}, 2, {0.5}, {1, 2, 3, 4}, {1, 1.5, 2}},
        GridCase{"no_horizontal_lines", 3, {1}, -3, {1}, {1, 2, 3, 4}, {}},
        GridCase{"no_vertical_lines", -2, {1}, 1, {1}, {}, {1, 2}},
        GridCase{"long_grid", 1700, spacings(700), 1, {3}, grid_positions(1.0, spacings(700), 0.5), {1, 4}}),
    [](const ::testing::TestParamInfo<GridCase> &i) { return std::string(i.param.name); });

TEST_F(PlotTest, LongGridLogsEveryLine)
{
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  const std::vector<double> d = spacings(900);
  plgridabs(1.0, 1.0, 1900, d.data(), 0, d.data(), -1);
  // 1900 means 900 listed spacings and so 901 vertical lines, each logged as a move and a draw.
  // The zero count adds no horizontal lines.
  EXPECT_EQ(log_size(), 2 * 901);
}

} // namespace

namespace
{

TEST_F(PlotTest, ExtremeCountsStayBounded)
{
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  const std::vector<double> d(1000, 0.01);
  // |count| mod 1000 = 648 listed spacings; a negative count draws no lines.
  plgridabs(1.0, 1.0, -2147483647 - 1, d.data(), 0, d.data(), -1);
  EXPECT_EQ(log_size(), 0);
  plcharabs(1.0, 1.0, 0.1, "AB", 0.0, 100000000); // the rest are blanks
  double x, y;
  getlastxyabs(x, y);
  // The pen advances by the requested count, not by the two characters given: 1e8 characters of
  // width 0.1.
  EXPECT_DOUBLE_EQ(x, 1.0 + 1e8 * 0.1);
  // Values beyond the int range are held at its limits, because converting such a double to int is
  // undefined in C++.
  EXPECT_EQ(iceiling(1e300), 2147483647);
  EXPECT_EQ(ifloor(-1e300), -2147483647 - 1);
  // An infinite upper limit gives an infinite span, for which no tick count exists; nt starts at
  // -1 to show that it is set to 0.
  double lo = 0.0, hi = HUGE_VAL, span, delta;
  int nt = -1;
  axisadj(lo, hi, span, delta, nt);
  EXPECT_EQ(nt, 0);
}

} // namespace
