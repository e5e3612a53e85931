// kadi's plots that no menu path calls (node spacing along the lines, a
// turned contour, the two-curve plot, compressible Cp, panel outlines),
// recorded by the plotting tests' stand-in screen device, and the
// streamline page replayed onto PostScript against the page drawn there
// directly.
#include "gridgen_test_util.h"
#include "plot_test_util.h"

#include "af_spline.h"
#include "grid.h"
#include "plots.h"
#include "stream.h"

#include <filesystem>

using namespace kadi_test;

namespace
{

using plot_test::DeviceCall;

class ExtraPlot : public plot_test::PlotTest
{
protected:
  void SetUp() override
  {
    PlotTest::SetUp();
    use_recorder();
    plinitialize();
    kadi_reset();
  }

  // Opens a page at one absolute unit per user unit and measures the
  // position and scale of the device's coordinates on a unit stroke.
  void open_page()
  {
    pltr.PLSIZE = 1.0;
    pltini();
    plot_test::recorded().clear();
    plot(1.0, 1.0, 3);
    plot(2.0, 1.0, 2);
    const std::vector<DeviceCall> l = plot_test::recorded_ops("line");
    ASSERT_EQ(l.size(), 1u);
    k_ = l[0].x[1] - l[0].x[0];
    ox_ = l[0].x[0] - k_;
    oy_ = l[0].y[0] - k_;
    ASSERT_GT(k_, 0.0);
    plot_test::recorded().clear();
  }
  // Checks a recorded segment against user-unit ends.
  void expect_segment(const DeviceCall &c, double x1, double y1, double x2, double y2) const
  {
    EXPECT_NEAR(c.x[0], ox_ + k_ * x1, 1e-9);
    EXPECT_NEAR(c.y[0], oy_ + k_ * y1, 1e-9);
    EXPECT_NEAR(c.x[1], ox_ + k_ * x2, 1e-9);
    EXPECT_NEAR(c.y[1], oy_ + k_ * y2, 1e-9);
  }
  // A one-element panel state of n nodes.
  static void panels(const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> &q)
  {
    pani.NEL = 1;
    pani.NPAN(1) = static_cast<int>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      panr.XP(n, 1) = x[i];
      panr.YP(n, 1) = y[i];
      panr.QG(n, 1) = q[i];
    }
  }

  double ox_ = 0, oy_ = 0, k_ = 1;
};

// A contour turned by 90 degrees about (1, 0): the straight contour y = 0,
// x = 0..2 stands upright at x' = 0, y' = -1..1, and the window and factor
// put it at ((x' + 1.5) 2, (y' + 1) 2): x = 3, y = 0..4 in steps of 0.2.
TEST_F(ExtraPlot, TurnedContour)
{
  open_page();
  const double x[3] = {0, 1, 2}, y[3] = {0, 0, 0}, s[3] = {0, 1, 2};
  double xs[3], ys[3];
  ASSERT_EQ(segspl(x, xs, s, 3), AF_OK);
  ASSERT_EQ(segspl(y, ys, s, 3), AF_OK);
  airfpl(3, x, y, xs, ys, s, -1.5, -1.0, 2.0, 1.0, 0.0, 0.5 * kPi);
  const std::vector<DeviceCall> l = plot_test::recorded_ops("line");
  ASSERT_EQ(l.size(), 20u);
  for (std::size_t k = 0; k < l.size(); ++k)
    expect_segment(l[k], 3.0, 0.2 * k, 3.0, 0.2 * (k + 1));
}

// Curve a at ((1 - s/2) w, 0.005 a), curve b at 0.7 b / |b1 - bn|, a plus
// at s = 1 on each; then "Hit <cr>" reads one line and the page stays open.
TEST_F(ExtraPlot, TwoCurvePlotWaitsForOneLine)
{
  open_page();
  const double s[3] = {0, 1, 2}, a[3] = {0, 100, 200}, b[3] = {1, 2, 5};
  std::string rest;
  const std::string out = capture_output([&] {
                            TerminalInput term("\nnext\n");
                            pltcrv(1.0, s, a, b, 3, 1.0, 0.75);
                            EXPECT_EQ(kadi_read_line(rest), AF_OK);
                          }).out;
  EXPECT_EQ(out, "Hit <cr>\n");
  EXPECT_EQ(rest, "next");
  EXPECT_TRUE(coml.LPLOT);
  EXPECT_EQ(plot_test::recorded().back().op == "end", false);
  EXPECT_EQ(plot_test::recorded_ops("init").size(), 1u);
  std::vector<DeviceCall> l = plot_test::recorded_ops("line");
  ASSERT_GE(l.size(), 5u);
  const double x0 = 0.05, y0 = 0.0375; // the new origin
  expect_segment(l[0], x0, y0, x0 + 1.0, y0);
  expect_segment(l[1], x0 + 1.0, y0, x0 + 0.5, y0 + 0.5);
  expect_segment(l[2], x0 + 0.5, y0 + 0.5, x0, y0 + 1.0);
  expect_segment(l[3], x0 + 1.0, y0 + 0.175, x0 + 0.5, y0 + 0.35);
  expect_segment(l[4], x0 + 0.5, y0 + 0.35, x0, y0 + 0.875);
  // The plus symbols: every stroke passes through or ends near their
  // centres (0.5, 0.5) and (0.5, 0.35).
  l.erase(l.begin(), l.begin() + 5);
  ASSERT_FALSE(l.empty());
  for (const DeviceCall &c : l) {
    const double mx = 0.5 * (c.x[0] + c.x[1]), my = 0.5 * (c.y[0] + c.y[1]);
    const double dx = (mx - ox_) / k_ - (x0 + 0.5);
    const double d1 = std::hypot(dx, (my - oy_) / k_ - (y0 + 0.5));
    const double d2 = std::hypot(dx, (my - oy_) / k_ - (y0 + 0.35));
    EXPECT_LT(std::min(d1, d2), 0.018) << mx << " " << my;
  }
  // At the end of the input the plot goes on.
  plot_test::recorded().clear();
  capture_output([&] {
    TerminalInput term("");
    pltcrv(1.0, s, a, b, 3, 1.0, 0.75);
  });
  EXPECT_GE(plot_test::recorded_ops("line").size(), 5u);
}

// Karman-Tsien: Cp = Cp0 / (a Cp0 + beta).  At Mach 0 the curve is the
// incompressible one of cpelpl; at Mach 0.5 the stagnation Cp 1 becomes
// 1.0718 and Cp0 = -0.5 becomes -0.6006; at Mach 0.9 a node with Cp0 = -3
// has no finite value and the curve breaks there; at Mach 1 nothing.
TEST_F(ExtraPlot, CompressibleCp)
{
  open_page();
  plot(0.0, 3.0, -3);
  panels({0.0, 0.5, 1.0}, {0, 0, 0}, {0.0, 1.0, std::sqrt(1.5)});
  cpplot(0.2, 2.0, 1.0, 0.0);
  const std::vector<DeviceCall> m0 = plot_test::recorded_ops("line");
  plot_test::recorded().clear();
  cpelpl(1, -0.2, 0.0, 2.0, -1.0);
  const std::vector<DeviceCall> ref = plot_test::recorded_ops("line");
  ASSERT_EQ(m0.size(), 2u);
  ASSERT_EQ(ref.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k)
    for (int e = 0; e < 2; ++e) {
      EXPECT_NEAR(m0[k].x[e], ref[k].x[e], 1e-12);
      EXPECT_NEAR(m0[k].y[e], ref[k].y[e], 1e-12);
    }

  plot_test::recorded().clear();
  cpplot(0.2, 2.0, 1.0, 0.5);
  const std::vector<DeviceCall> m5 = plot_test::recorded_ops("line");
  ASSERT_EQ(m5.size(), 2u);
  EXPECT_NEAR((m5[0].y[0] - oy_) / k_ - 3.0, -1.0718, 1e-4);
  EXPECT_NEAR((m5[1].y[1] - oy_) / k_ - 3.0, 0.6006, 1e-4);

  panels({0.0, 0.25, 0.5, 0.75, 1.0}, {0, 0, 0, 0, 0}, {0.0, 1.0, 2.0, std::sqrt(0.5), 1.0});
  plot_test::recorded().clear();
  cpplot(0.0, 2.0, 0.5, 0.9);
  const std::vector<DeviceCall> m9 = plot_test::recorded_ops("line");
  ASSERT_EQ(m9.size(), 2u); // nodes 1-2 and 4-5, nothing across node 3
  EXPECT_NEAR((m9[0].x[1] - ox_) / k_, 0.5, 1e-12);
  EXPECT_NEAR((m9[1].x[0] - ox_) / k_, 1.5, 1e-12);

  plot_test::recorded().clear();
  cpplot(0.0, 2.0, 0.5, 1.0);
  EXPECT_TRUE(plot_test::recorded_ops("line").empty());
}

// Each panel from node i-1 to i, then a normal tick of 0.0075 at node i;
// the origin moves to (0.05, 0.05) first.
TEST_F(ExtraPlot, PanelOutlinesWithNormalTicks)
{
  open_page();
  panels({1.0, 2.0, 2.0}, {1.0, 1.0, 2.0}, {0, 0, 0});
  panr.NX(2, 1) = 1.0;
  panr.NY(2, 1) = 0.0;
  panr.NX(3, 1) = 0.0;
  panr.NY(3, 1) = 1.0;
  panplt(0.5, 1.0, 1.0);
  const std::vector<DeviceCall> l = plot_test::recorded_ops("line");
  ASSERT_EQ(l.size(), 4u);
  const double o = 0.05;
  expect_segment(l[0], o, o, o + 0.5, o);
  expect_segment(l[1], o + 0.5, o, o + 0.5075, o);
  expect_segment(l[2], o + 0.5, o, o + 0.5, o + 0.5);
  expect_segment(l[3], o + 0.5, o + 0.5, o + 0.5, o + 0.5075);
}

// The node spacing along the lines of a NACA 0012 grid at 4 degrees: a
// page of its own with every node of every crossing interval, each with a
// tick of 0.004 across its line, right of the direction on line 1 and left
// on line 2.
TEST_F(ExtraPlot, NodeSpacingAlongTheLines)
{
  ScratchDir dir;
  ASSERT_EQ(solve_section(dir, points_text(naca0012())), AF_OK);
  grdr.ALFINI = 4.0;
  plti.IDEVS = 0;
  bool ok = false;
  capture_output([&] {
    TerminalInput term("");
    ASSERT_EQ(kadi_streamline_block(), AF_OK);
    ASSERT_EQ(generate_grid(ok), AF_OK);
  });
  ASSERT_TRUE(ok);
  plti.IDEVS = 1;
  plot_test::recorded().clear();
  spcplt();
  EXPECT_EQ(plot_test::recorded_ops("init").size(), 1u);
  EXPECT_EQ(plot_test::recorded_ops("end").size(), 1u);
  const double f = 0.75 * pltr.PLSIZE / (pltr.XPMAX - pltr.XPMIN), tick = 0.004 * f;
  const std::vector<DeviceCall> l = plot_test::recorded_ops("line");
  std::vector<DeviceCall> ticks;
  for (const DeviceCall &c : l)
    if (std::fabs(std::hypot(c.x[1] - c.x[0], c.y[1] - c.y[0]) - tick) < 1e-9)
      ticks.push_back(c);
  int nodes[2] = {0, 0};
  for (int line = 1; line <= 2; ++line)
    for (int k = 1; k < skel.NPOT(line); ++k)
      nodes[line - 1] += gw.NGL2(k, line);
  ASSERT_GT(nodes[0], 20);
  ASSERT_GE(ticks.size(), static_cast<std::size_t>(nodes[0] + nodes[1]));
  // The first tick of lines 1 and 2, against the line's direction at its
  // first node.
  for (int line = 1; line <= 2; ++line) {
    const DeviceCall &t = ticks[line == 1 ? 0 : static_cast<std::size_t>(nodes[0])];
    const double sp = skel.SPOT(1, line);
    const double *s = skel.S.col(line);
    const double tx = deval(sp, skel.X.col(line), skel.XS.col(line), s, skel.N(line));
    const double ty = deval(sp, skel.Y.col(line), skel.YS.col(line), s, skel.N(line));
    const double cross = tx * (t.y[1] - t.y[0]) - ty * (t.x[1] - t.x[0]);
    const double dot = tx * (t.x[1] - t.x[0]) + ty * (t.y[1] - t.y[0]);
    EXPECT_NEAR(dot / tick, 0.0, 1e-6) << line;
    EXPECT_GT(line == 2 ? cross : -cross, 0.0) << line;
  }
}

// The lines of page `page` of a PostScript file between its set-up and its
// end, and its bounding-box line.
std::vector<std::string> page_lines(const std::string &file, int page)
{
  std::vector<std::string> body;
  int seen = 0;
  for (const std::string &l : plot_test::read_lines(file)) {
    if (l.rfind("%%Page:", 0) == 0)
      ++seen;
    else if (seen == page)
      body.push_back(l);
    if (seen == page && l.rfind("%%BoundingBox:", 0) == 0)
      break;
  }
  return body;
}

// kadi's hardcopy of the streamline plot is its primitive log replayed on
// PostScript: the page equals the one drawn there directly, box included,
// and ghostscript finds everything drawn inside that box.
TEST_F(ExtraPlot, ReplayedStreamlinePageEqualsTheDirectOne)
{
  ScratchDir dir;
  ASSERT_EQ(solve_section(dir, points_text(naca0012())), AF_OK);
  grdr.ALFINI = 4.0;
  plti.IDEVS = 0;
  capture_output([] { ASSERT_EQ(kadi_streamline_block(), AF_OK); });
  capture_output([] {
    plti.IDEVS = 2; // drawn directly on PostScript
    strplt();
    plti.IDEVS = 0; // drawn nowhere, then replayed
    strplt();
    replot(2);
    plclose();
  });
  const std::vector<std::string> direct = page_lines("plot.ps", 1), replayed = page_lines("plot.ps", 2);
  ASSERT_GT(direct.size(), 100u);
  EXPECT_EQ(direct, replayed);
  std::vector<std::vector<double>> drawn;
  const int rc = plot_test::ghostscript_drawn_extents("plot.ps", drawn);
  if (rc < 0)
    GTEST_SKIP() << "ghostscript (gs) is not installed: the drawn extent is not checked";
  ASSERT_EQ(rc, 0);
  const std::vector<std::vector<double>> declared = plot_test::declared_page_boxes("plot.ps");
  ASSERT_EQ(drawn.size(), 2u);
  ASSERT_EQ(declared.size(), 2u);
  for (std::size_t p = 0; p < 2; ++p)
    for (int k = 0; k < 2; ++k) {
      EXPECT_LE(declared[p][k], drawn[p][k]) << p;
      EXPECT_GE(declared[p][k + 2], drawn[p][k + 2]) << p;
    }
}

} // namespace
