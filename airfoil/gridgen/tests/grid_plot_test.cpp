// The grid plot sub-menu on a synthetic 20 x 10 grid whose element lies
// between streamlines 4 and 5 (JWALL 5, the slit tube from 4 to 5), recorded
// by the plotting tests' stand-in screen device.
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

class GridPlot : public plot_test::PlotTest
{
protected:
  void SetUp() override
  {
    PlotTest::SetUp();
    use_recorder();
    plinitialize();
    kadi_reset();
    II() = 20;
    JJ() = 10;
    NBL() = 1;
    stati.JELS(1) = 5;
    grdi.KSTRM(5) = 1;
    for (int j = 1; j <= 10; ++j)
      for (int i = 1; i <= 20; ++i) {
        statr.X(i, j) = i;
        statr.Y(i, j) = j;
      }
    // A diamond element in the slit (3 contour intervals drawn).
    const double x[4] = {12, 10, 8, 10}, y[4] = {4.5, 4.6, 4.5, 4.4};
    stati.NPT(1) = 4;
    for (int k = 0; k < 4; ++k) {
      statr.XPT(k + 1, 1) = x[k];
      statr.YPT(k + 1, 1) = y[k];
    }
    scalc(statr.XPT.col(1), statr.YPT.col(1), statr.SPT.col(1), 4);
    ASSERT_EQ(segspl(statr.XPT.col(1), statr.XPTS.col(1), statr.SPT.col(1), 4), AF_OK);
    ASSERT_EQ(segspl(statr.YPT.col(1), statr.YPTS.col(1), statr.SPT.col(1), 4), AF_OK);
  }

  // Runs the sub-menu on `input`; returns what it printed.
  std::string run(const std::string &input)
  {
    plot_test::recorded().clear();
    TerminalInput term(input);
    return capture_output([] { pltgrd(); }).out;
  }

  // Segments drawn since the last page start, split into those along a
  // streamline (constant plot y) and across (constant plot x).
  struct Counts {
    int along = 0, across = 0, other = 0, across_slit = 0;
  };
  Counts last_page() const
  {
    std::vector<plot_test::DeviceCall> lines;
    for (const plot_test::DeviceCall &c : plot_test::recorded()) {
      if (c.op == "init")
        lines.clear();
      if (c.op == "line")
        lines.push_back(c);
    }
    Counts n;
    const double y4 = user_y(4.0), y5 = user_y(5.0);
    for (const plot_test::DeviceCall &c : lines) {
      if (std::fabs(c.y[0] - c.y[1]) < 1e-9)
        ++n.along;
      else if (std::fabs(c.x[0] - c.x[1]) < 1e-9) {
        ++n.across;
        if (std::min(c.y[0], c.y[1]) < y4 + 1e-9 && std::max(c.y[0], c.y[1]) > y5 - 1e-9)
          ++n.across_slit;
      } else
        ++n.other;
    }
    return n;
  }
  // Absolute page position of a world y.
  static double user_y(double y) { return (y - pltr.YPOFF) * pltr.PSCALE * pltr.PLSIZE; }
};

} // namespace

TEST_F(GridPlot, EntryDrawsTheSkeletonAndEndOfInputLeaves)
{
  const std::string out = run("");
  EXPECT_NE(out.find(" Select plot option (or <return>):  "), std::string::npos);
  EXPECT_EQ(plot_test::recorded_ops("init").size(), 1u);
  EXPECT_EQ(plot_test::recorded_ops("end").size(), 1u);
  const Counts n = last_page();
  // Two blocks: streamlines 5 and 10, 1 and 4 along; their ends across.
  EXPECT_EQ(n.along, 4 * 19);
  EXPECT_EQ(n.across, 2 * 5 + 2 * 3);
  EXPECT_EQ(n.other, 30); // the contour
}

TEST_F(GridPlot, FullGridAndStreamwiseLines)
{
  run("1\n");
  Counts n = last_page();
  EXPECT_EQ(n.along, 10 * 19);
  EXPECT_EQ(n.across, 20 * 8);
  EXPECT_EQ(n.across_slit, 0);
  run("8\n");
  n = last_page();
  EXPECT_EQ(n.along, 10 * 19);
  EXPECT_EQ(n.across, 0);
}

TEST_F(GridPlot, BlowupPutsTheBoxCornerAtTheOrigin)
{
  run("");
  const double xoff = pltr.XPOFF, yoff = pltr.YPOFF, scale = pltr.PSCALE;
  // Two corners in page units: (0.2, 0.1) and (0.6, 0.3) in plot units.
  plot_test::cursor_answers() = {{2.0, 1.0, 'a'}, {6.0, 3.0, 'a'}};
  run("3\n");
  EXPECT_NEAR(pltr.XPOFF, xoff + 0.2 / scale, 1e-12);
  EXPECT_NEAR(pltr.YPOFF, yoff + 0.1 / scale, 1e-12);
  EXPECT_NEAR(pltr.PSCALE, 2.5 * scale, 1e-12); // the width limits
  // Without a screen the window stays as fitted on entry.
  const std::string out = run("3\n");
  EXPECT_NE(out.find("* Cursor input needs the screen\n"), std::string::npos);
  EXPECT_EQ(pltr.PSCALE, scale);
  EXPECT_EQ(pltr.XPOFF, xoff);
}

TEST_F(GridPlot, HardcopyAnnotationAndPlotSize)
{
  std::string out = run("5\n7\n");
  EXPECT_NE(out.find("* No plot to annotate\n"), std::string::npos);
  plclose();
  EXPECT_EQ(count_pages(read_file("plot.ps")), 1);
  out = run("6\n0\n2.5\n");
  EXPECT_NE(out.find(" Current plot size =  10.000\n Enter new plot size: "), std::string::npos);
  EXPECT_NE(out.find(" ** Plot size must be above 0\n"), std::string::npos);
  EXPECT_EQ(pltr.PLSIZE, 2.5);
}

// Corner marks: symbol 2 on each side's grid streamline (5 for the upper
// side, turned 180 degrees on 4 for the lower) at i = 1 and at the grid
// index of every later crossing, 1 + the nodes of the intervals before it
// less one each.
TEST_F(GridPlot, CornerMarks)
{
  run("");
  skel.NPOT(1) = skel.NPOT(2) = 4;
  const int upper[3] = {6, 8, 5}, lower[3] = {4, 10, 6}; // 1 6 13 17 and 1 4 13 18
  for (int k = 1; k <= 3; ++k) {
    gw.NGL2(k, 1) = upper[k - 1];
    gw.NGL2(k, 2) = lower[k - 1];
  }
  pltini();
  plot_test::recorded().clear();
  crnplt(0.25);
  const std::vector<plot_test::DeviceCall> got = plot_test::recorded_ops("line");
  plot_test::recorded().clear();
  const double size = 0.005 * pltr.PSCALE;
  auto px = [](double x) { return (x - pltr.XPOFF) * pltr.PSCALE; };
  auto py = [](double y) { return (y - pltr.YPOFF) * pltr.PSCALE; };
  for (int i : {1, 6, 13, 17})
    plsymb(px(i), py(5.25), size, 2, 0.0, 0);
  for (int i : {1, 4, 13, 18})
    plsymb(px(i), py(4.25), size, 2, 180.0, 0);
  const std::vector<plot_test::DeviceCall> want = plot_test::recorded_ops("line");
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k)
    for (int e = 0; e < 2; ++e) {
      EXPECT_NEAR(got[k].x[e], want[k].x[e], 1e-12) << k;
      EXPECT_NEAR(got[k].y[e], want[k].y[e], 1e-12) << k;
    }
}
