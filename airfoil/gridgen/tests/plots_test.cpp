// kadi's streamline and Cp plots, recorded by the plotting tests' stand-in
// screen device, and the hardcopy pages of a scripted run.
#include "gridgen_test_util.h"
#include "plot_test_util.h"

#include "plots.h"
#include "stream.h"

using namespace kadi_test;

namespace
{

class KadiPlot : public plot_test::PlotTest
{
protected:
  void SetUp() override
  {
    PlotTest::SetUp();
    use_recorder();
    plinitialize();
  }
};

// The device's drawing calls split where the colour changes.
std::vector<std::vector<plot_test::DeviceCall>> lines_by_colour()
{
  std::vector<std::vector<plot_test::DeviceCall>> groups(1);
  for (const plot_test::DeviceCall &c : plot_test::recorded()) {
    if (c.op == "color")
      groups.emplace_back();
    else if (c.op == "line")
      groups.back().push_back(c);
  }
  return groups;
}

} // namespace

TEST_F(KadiPlot, StreamlinePlot)
{
  ScratchDir dir;
  ASSERT_EQ(solve_section(dir, points_text(naca0012())), AF_OK);
  grdr.ALFINI = 4.0;
  plot_test::recorded().clear();
  capture_output([] { EXPECT_EQ(kadi_streamline_block(), AF_OK); });
  EXPECT_TRUE(coml.LPLOT);
  std::vector<std::vector<plot_test::DeviceCall>> g = lines_by_colour();
  // The page colour, then cyan, then red (the restored colour draws nothing).
  ASSERT_EQ(g.size(), 4u);
  EXPECT_TRUE(g[0].empty());
  g.erase(g.begin());
  // Node dots: every node of every line gets a zero-length stroke.
  int dots = 0, nodes = 0;
  for (const auto &c : g[0])
    if (c.x[0] == c.x[1] && c.y[0] == c.y[1])
      ++dots;
  for (int l = 1; l <= 4; ++l)
    nodes += skel.N(l);
  EXPECT_GE(dots, nodes);
  // Normal lines: 200 NNOR - 199 points each, so 200 NNOR - 200 segments.
  std::size_t normal = 0;
  for (int s = 1; s <= 2; ++s)
    normal += static_cast<std::size_t>(200 * stati.LSIDE(s) - 200);
  EXPECT_EQ(g[1].size(), normal);
  // Red: the knot symbols and the two arms of the centre cross.
  EXPECT_GE(g[2].size(), 2u);
  const auto &arm = g[2][g[2].size() - 1];
  EXPECT_NEAR(arm.x[0], arm.x[1], 1e-9); // the vertical arm last
}

TEST(CpAxis, StepsAndEnds)
{
  struct Case {
    double cpmin, delta, cmin;
  } cases[] = {
      {-5.99, -0.5, -6.0}, {-6.0, -1.0, -7.0}, {-1.0, -0.5, -1.5}, {-0.4, -0.5, -1.0}, {0.2, -0.5, -1.0}};
  for (const Case &c : cases) {
    double cmin, cmax, delta;
    cp_axis(c.cpmin, cmin, cmax, delta);
    EXPECT_EQ(delta, c.delta) << c.cpmin;
    EXPECT_EQ(cmin, c.cmin) << c.cpmin;
    EXPECT_EQ(cmax, 1.0);
  }
}

TEST_F(KadiPlot, CpPlotOfTheSolution)
{
  ScratchDir dir;
  ASSERT_EQ(solve_section(dir, points_text(naca0012())), AF_OK);
  grdr.ALFINI = 4.0;
  capture_output([] { EXPECT_EQ(kadi_streamline_block(), AF_OK); });
  plot_test::recorded().clear();
  pltcpx();
  EXPECT_EQ(pltr.CHGT, 0.018);
  EXPECT_EQ(plot_test::recorded_ops("init").size(), 1u);
  EXPECT_GE(plot_test::recorded_ops("end").size(), 1u);
  EXPECT_GT(plot_test::recorded_ops("line").size(), 200u);
  double cpmin, cpmax;
  cplims(0, cpmin, cpmax);
  EXPECT_LT(cpmin, -1.0);
  EXPECT_GT(cpmax, 0.9);
  EXPECT_LE(cpmax, 1.0);
}

TEST(Program, StreamlineAndCpHardcopies)
{
  ScratchDir dir;
  write_file(dir.file("blade.naca"), read_file(std::string(AT_TEST_DATA_DIR) + "/blade.naca"));
  const RunResult r = run_kadi(dir, {"naca", "noplot"}, "NACA 0012\n1\n4\n16\n6\n16\n0\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::size_t a = r.out.find(" alpha =  4.000"), w = r.out.find(" Setting wake for element  1\n"),
                    i = r.out.find(" Setting inlet streamline for element  1\n"),
                    f1 = r.out.find(" Setting farfield streamline  1\n"),
                    f2 = r.out.find(" Setting farfield streamline  2\n");
  EXPECT_TRUE(a < w && w < i && i < f1 && f1 < f2 && f2 != std::string::npos) << r.out;
  const std::string ps = read_file(dir.file("plot.ps"));
  EXPECT_NE(ps.find("%%Pages:    2"), std::string::npos);
  EXPECT_EQ(count_pages(ps), 2);
  // Each page's drawn extent lies inside its declared box, and the
  // landscape pages render upright (wider than tall).
  const std::string ps_file = dir.file("plot.ps");
  std::vector<std::vector<double>> drawn;
  const int rc = plot_test::ghostscript_drawn_extents(ps_file, drawn);
  if (rc < 0)
    GTEST_SKIP() << "ghostscript (gs) is not installed: the pages were not rendered";
  ASSERT_EQ(rc, 0);
  const std::vector<std::vector<double>> declared = plot_test::declared_page_boxes(ps_file);
  ASSERT_EQ(drawn.size(), 2u);
  ASSERT_EQ(declared.size(), 2u);
  for (std::size_t p = 0; p < 2; ++p)
    for (int k = 0; k < 2; ++k) {
      EXPECT_LE(declared[p][k], drawn[p][k]) << p;
      EXPECT_GE(declared[p][k + 2], drawn[p][k + 2]) << p;
    }
  for (int page = 1; page <= 2; ++page) {
    plot_test::Raster r;
    ASSERT_EQ(plot_test::ghostscript_render(ps_file, page, 20, r), 0);
    EXPECT_GT(r.width, r.height) << page;
  }
}

// A session ended from outside (an interrupt, a termination signal, the
// terminal hanging up) keeps every page it finished: after two hardcopies
// plot.ps holds both as a whole document, the very file the session writes
// when it is quit.
TEST(Program, HardcopiesOutliveASessionEndedByASignal)
{
  const std::string answers = "NACA 0012\n1\n4\n16\n6\n16\n";
  const std::string blade = read_file(std::string(AT_TEST_DATA_DIR) + "/blade.naca");
  ScratchDir quit;
  write_file(quit.file("blade.naca"), blade);
  ASSERT_EQ(run_kadi(quit, {"naca", "noplot"}, answers + "0\n").status, 0);
  const std::string whole = read_file(quit.file("plot.ps"));
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    ScratchDir dir;
    write_file(dir.file("blade.naca"), blade);
    KadiSession kadi(dir, {"naca", "noplot"});
    ASSERT_TRUE(kadi.started());
    ASSERT_TRUE(kadi.send(answers));
    // The menu after the second hardcopy.
    ASSERT_TRUE(kadi.wait_for("Select grid generation option (0=Exit):", 5)) << kadi.out();
    kadi.signal(sig);
    EXPECT_EQ(kadi.wait(), 128 + sig);
    EXPECT_EQ(read_file(dir.file("plot.ps")), whole);
    expect_whole_plot_file(dir.file("plot.ps"), 2);
  }
}

// The spacing editor's display: a green chord scale, each side node to
// node (magenta across its highlighted range), an orange tick per node and
// a cyan scale of 20 ticks per side.
TEST_F(KadiPlot, NodeDisplay)
{
  ScratchDir dir;
  ASSERT_EQ(solve_section(dir, points_text(naca0012())), AF_OK);
  const int ns = 21, n = stati.NPT(1);
  std::vector<double> g(ns);
  for (int i = 0; i < ns; ++i)
    g[static_cast<std::size_t>(i)] = static_cast<double>(i) / (ns - 1);
  const double s0 = 0.5 * statr.SPT(n, 1);
  plot_test::recorded().clear();
  plnode(n, statr.XPT.col(1), statr.XPTS.col(1), statr.YPT.col(1), statr.YPTS.col(1), statr.SPT.col(1), s0,
         g.data(), g.data(), ns, 1.0, 0.75, 0.22, 0.58, 1.0, 1.0);
  int lines = 0;
  for (const plot_test::DeviceCall &c : plot_test::recorded())
    lines += c.op == "line";
  // Chord: 1 + 9 ticks; side 1: 20 segments + 2 split pieces, side 2: 20;
  // 21 orange and 20 cyan ticks per side.
  EXPECT_EQ(lines, 10 + (20 + 2) + 20 + 2 * (ns + 20));
  int colour_changes = 0;
  for (const plot_test::DeviceCall &c : plot_test::recorded())
    colour_changes += c.op == "color";
  EXPECT_GE(colour_changes, 8); // green, magenta and back, orange, cyan per side, restores
}
