// Coordinate reset of boundary nodes and the metric edge-length histogram.
#include "molv3_gg.h"
#include "molv3_internal.h"
#include "molv3_kernel_fixtures.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Every boundary node is a node of the grid: the whole grid counts as
// boundary, and the current coordinates are saved.
void xreset_all_boundary(kernel_fixtures::KernelGrid &k)
{
  // The count goes up before the save, so that the saved copy also holds an inner node such as 14,
  // whose entry a test below overwrites.
  k.gg->nnodeb = k.gg->nnode;
  // ASSERT_EQ returns from the enclosing function without a value, so this helper has to be void;
  // a failure ends the helper, not the test that called it.
  ASSERT_EQ(molv3_xbsave(k.gg), 0);
}

bool xreset_has(const fixtures::CapturedLines &lines, const std::string &text)
{
  // A line counts only if it equals the text in full, so the column padding and trailing blanks of
  // the expected text matter.
  for (const auto &l : lines.messages())
    if (l == text)
      return true;
  return false;
}

std::vector<std::string> xreset_read_lines(const fs::path &p)
{
  std::ifstream in(p);
  std::vector<std::string> v;
  // A file that cannot be opened gives an empty vector, which the callers' size checks catch. A
  // newline at the end of the file adds no extra entry.
  for (std::string s; std::getline(in, s);)
    v.push_back(s);
  return v;
}

// A private directory holding the case, so that "length.dat" lands there.
struct HistoCase {
  fs::path dir;
  HistoCase()
  {
    // Process ID and test name keep tests that run at once apart. The test info is null outside a
    // running test, so an object must be made inside a test body, and two alive at once in one
    // test would share the directory.
    dir = fs::temp_directory_path() / ("molv3_histo_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    ug_set_case_name((dir / "case").string().c_str());
  }
  ~HistoCase()
  {
    // The process-wide case name is dropped before the directory it points into is removed. The
    // error_code overload reports a failed removal there instead of throwing from the destructor.
    ug_set_case_name(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::vector<std::string> file() const { return xreset_read_lines(dir / "length.dat"); }
};

// Node metrics s * I.
std::vector<double> xreset_metric(INT_ nnode, double s)
{
  std::vector<double> met(6 * static_cast<std::size_t>(nnode + 1), 0.0);
  for (INT_ i = 1; i <= nnode; ++i)
    met[6 * i] = met[6 * i + 3] = met[6 * i + 5] = s;
  return met;
}

// Index of the histogram bin that length L belongs to, 0 to 7 for the bins ending at up[b] and 8
// for 5 and above. Bounds 0.2, 0.5 and 0.9 belong to the bin below them, the others to the bin
// above: 0.7071 gives 3, not 2.
int xreset_bin(double L)
{
  const double up[8] = {0.2, 0.5, 0.7071, 0.9, 1.111, 1.4142, 2.0, 5.0};
  if (L <= 0.2)
    return 0;
  if (L <= 0.5)
    return 1;
  if (L < 0.7071)
    return 2;
  if (L <= 0.9)
    return 3;
  // For example 4/3 is not below 1.111 but is below 1.4142, so it gives bin 5.
  for (int b = 4; b < 8; ++b)
    if (L < up[b])
      return b;
  return 8;
}

fixtures::TetGrid xreset_corner_tet(double a)
{
  fixtures::TetGrid g;
  g.add_node(0, 0, 0);
  g.add_node(a, 0, 0);
  g.add_node(0, a, 0);
  g.add_node(0, 0, a);
  // Relies on add_node numbering the nodes from 1 in the order of the calls.
  g.add_tet(1, 2, 3, 4);
  return g;
}

} // namespace

TEST(CoordinateReset, UnmovedNodesAreFullyResetAndTheCopyReleased)
{
  kernel_fixtures::KernelGrid k(fixtures::kuhn_cube(2), "");
  ASSERT_EQ(k.status, 0);
  xreset_all_boundary(k);
  fixtures::CapturedLines lines;
  // Starts at a value no distance can have, so the 0.0 expected below must have been written by
  // the call.
  double dev = -1;
  ASSERT_EQ(molv3_xreset(2, &dev, k.gg, 0.94), 0);
  EXPECT_EQ(dev, 0.0);
  EXPECT_EQ(k.gg->xbsave, nullptr);
  EXPECT_TRUE(xreset_has(lines, "Reset Coordinates  : No Reset          =         0"));
  EXPECT_TRUE(xreset_has(lines, "Reset Coordinates  : Full,Partial Reset=        27         0"));
  EXPECT_TRUE(xreset_has(lines, "Reset Coordinates  : Max-Deviation     =         0"));
  // The copy is gone: a second call does nothing and says nothing.
  const std::size_t before = lines.messages().size();
  ASSERT_EQ(molv3_xreset(2, &dev, k.gg, 0.94), 0);
  EXPECT_EQ(lines.messages().size(), before);
}

TEST(CoordinateReset, MovedNodesGoBackAsFarAsTheGridAllows)
{
  // The centre node (14) of the 2x2x2 cube, current position (0.5,0.5,0.5).
  struct Case {
    const char *what;
    double saved[3];  // saved position of node 14
    double current_z; // current z of node 14
    // Expected node counts, which add up to the 27 nodes of the grid; a negative full means they
    // are not checked and the saved copy must still be there.
    int full, partial, none;
    double expect[3];
  };
  const Case cases[] = {
      // Saved position valid: full reset to it.
      {"saved valid", {0.45, 0.5, 0.52}, 0.5, 27, 0, 0, {0.45, 0.5, 0.52}},
      // Saved position far outside: only the current one passes.
      {"valid only where it stands", {0.5, 0.5, 10.5}, 0.5, 26, 1, 0, {0.5, 0.5, 0.5}},
      // Neither the saved nor the current position is valid: node 14 and
      // the nodes of its elements find no valid position (counts unchecked).
      {"nowhere valid", {0.5, 0.5, 10.5}, 3.0, -1, -1, -1, {0.5, 0.5, 3.0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kernel_fixtures::KernelGrid k(fixtures::kuhn_cube(2), "");
    ASSERT_EQ(k.status, 0);
    xreset_all_boundary(k);
    // Editing the saved copy stands in for a node that has moved since the save, so it can only
    // follow the save.
    for (int d = 0; d < 3; ++d)
      k.gg->xbsave[3 * 14 + d] = c.saved[d];
    k.gg->x[3 * 14 + 2] = c.current_z;
    fixtures::CapturedLines lines;
    double dev = -1;
    ASSERT_EQ(molv3_xreset(2, &dev, k.gg, 0.94), 0);
    for (int d = 0; d < 3; ++d)
      EXPECT_DOUBLE_EQ(k.gg->x[3 * 14 + d], c.expect[d]);
    // The y term is left out because saved and expected y are 0.5 in every case. The second case
    // gives 0.5 - 10.5, a deviation of 10, and the third 3.0 - 10.5, one of 7.5.
    const double dz = c.expect[2] - c.saved[2], dx = c.expect[0] - c.saved[0];
    EXPECT_NEAR(dev, std::sqrt(dx * dx + dz * dz), 1e-12);
    if (c.full < 0) {
      EXPECT_NE(k.gg->xbsave, nullptr);
      continue;
    }
    EXPECT_TRUE(xreset_has(lines, ug_sprintf("Reset Coordinates  : No Reset          =%10i", c.none)));
    EXPECT_TRUE(
        xreset_has(lines, ug_sprintf("Reset Coordinates  : Full,Partial Reset=%10i%10i", c.full, c.partial)));
    // The copy is released only once every node is back at its saved position; with 26 full and 1
    // partial it is kept.
    EXPECT_EQ(k.gg->xbsave == nullptr, c.full == 27);
  }
}

TEST(EdgeHistogram, CountsOfTheCubeGridMatchItsEdges)
{
  HistoCase hc;
  const fixtures::TetGrid g = fixtures::kuhn_cube(3);
  const double h = 0.25; // metric I/h^2: lengths 4/3, 4/3 sqrt 2, 4/3 sqrt 3
  const std::vector<double> met = xreset_metric(g.nnode, 1.0 / (h * h));
  // Ordered pairs in a set, so an edge shared by several tetrahedra counts once.
  std::set<std::pair<INT_, INT_>> edges;
  for (INT_ e = 1; e <= g.ntet; ++e)
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) {
        const INT_ i = g.tet[4 * e + a], j = g.tet[4 * e + b];
        edges.insert({std::min(i, j), std::max(i, j)});
      }
  int bin[9] = {};
  for (const auto &[i, j] : edges) {
    const double *p = g.node(i), *q = g.node(j);
    // Dividing by h is the metric length, as sqrt(1/h^2) = 1/h. The three lengths, about 1.33,
    // 1.89 and 2.31, fall in bins 5, 6 and 7, well away from the bounds, so rounding cannot move
    // an edge.
    ++bin[xreset_bin(std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]) / h)];
  }
  fixtures::CapturedLines lines;
  ASSERT_EQ(molv3_met_histo(1, g.nnode, g.ntet, g.tet.data(), met.data(), g.xyz.data()), 0);
  EXPECT_TRUE(xreset_has(
      lines, ug_sprintf("MOLV2 :  -- RESULTING EDGE LENGTHS (nedg=%d)  ", static_cast<int>(edges.size()))));
  const auto f = hc.file();
  // A title and eight bounded bins. The line for lengths of 5 and above appears only when there
  // are such edges, as the cases of the next test show.
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[0], "# Length\tNbr\tPercent");
  const double up[8] = {0.2, 0.5, 0.7071, 0.9, 1.111, 1.4142, 2.0, 5.0};
  for (int b = 0; b < 8; ++b)
    EXPECT_EQ(f[b + 1], ug_sprintf("%le\t%d\t%le", up[b], bin[b], 100.0 * bin[b] / edges.size()));
  EXPECT_EQ(bin[8], 0);
}

TEST(EdgeHistogram, EdgeCases)
{
  // The corner tetrahedron of size a under metric s * I: three edges of
  // length a sqrt s and three of a sqrt 2s.
  struct Case {
    const char *what;
    double a, s;
    std::vector<std::string> after_title; // lines after "     HISTOGRAMM"
    std::size_t file_lines;
  };
  // Empty bins are left out of the messages but not of the file. In the first case sqrt 2 =
  // 1.41421 lies just above the bound 1.4142, so those three edges land in the bin up to 2.00.
  const Case cases[] = {
      {"unit edges",
       1.0,
       1.0,
       {"     0.90 < L < 1.11         3   50.00 %  ", "     1.41 < L < 2.00         3   50.00 %  ", ""},
       9},
      {"no edge above 0.2", 0.1, 1.0, {"     0.00 < L < 0.20         6   100.00 %  ", ""}, 9},
      {"length exactly 0.7071",
       1.0,
       0.7071 * 0.7071,
       {"     0.71 < L < 0.90         3   50.00 %  ", "     0.90 < L < 1.11         3   50.00 %  ", ""},
       9},
      {"long edges", 10.0, 1.0, {"     5.   < L                6   100.00 %  ", ""}, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HistoCase hc;
    const fixtures::TetGrid g = xreset_corner_tet(c.a);
    const std::vector<double> met = xreset_metric(g.nnode, c.s);
    fixtures::CapturedLines lines;
    ASSERT_EQ(molv3_met_histo(1, g.nnode, g.ntet, g.tet.data(), met.data(), g.xyz.data()), 0);
    const auto &m = lines.messages();
    std::size_t t = 0;
    while (t < m.size() && m[t] != "     HISTOGRAMM")
      ++t;
    // Without the title t would equal m.size(), and the range built from t + 1 would start past
    // the end.
    ASSERT_LT(t, m.size());
    EXPECT_EQ(std::vector<std::string>(m.begin() + static_cast<long>(t) + 1, m.end()), c.after_title);
    const auto f = hc.file();
    EXPECT_EQ(f.size(), c.file_lines);
    if (c.file_lines == 10) {
      EXPECT_EQ(f[9], ug_sprintf("10\t%d\t%le", 6, 100.0));
    }
  }
  {
    // Edges of length exactly 1 add nothing to the efficiency.
    HistoCase hc;
    const fixtures::TetGrid g = xreset_corner_tet(1.0);
    const std::vector<double> met = xreset_metric(g.nnode, 1.0);
    fixtures::CapturedLines lines;
    ASSERT_EQ(molv3_met_histo(1, g.nnode, g.ntet, g.tet.data(), met.data(), g.xyz.data()), 0);
    // Only the three edges of length sqrt 2 count, each with 1/L - 1 = -0.2929, averaged over all
    // six edges: exp(-0.1464) = 0.8638.
    const double eff = std::exp(3 * (1 / std::sqrt(2.0) - 1) / 6);
    EXPECT_TRUE(xreset_has(lines, ug_sprintf("MOLV2 :     Efficiency index       %12.4f", eff)));
  }
}

TEST(EdgeHistogram, MetricOffWritesNothingAndAnUnopenableFileFails)
{
  HistoCase hc;
  const fixtures::TetGrid g = xreset_corner_tet(1.0);
  const std::vector<double> met = xreset_metric(g.nnode, 1.0);
  // Runs while the case directory exists, so a missing length.dat shows that nothing was written,
  // not that it could not be.
  EXPECT_EQ(molv3_met_histo(0, g.nnode, g.ntet, g.tet.data(), met.data(), g.xyz.data()), 0);
  EXPECT_FALSE(fs::exists(hc.dir / "length.dat"));
  // The directory "missing" is never created, so opening length.dat in it has to fail.
  const std::string missing = (hc.dir / "missing" / "case").string();
  ug_set_case_name(missing.c_str());
  fixtures::CapturedLines lines;
  EXPECT_EQ(molv3_met_histo(1, g.nnode, g.ntet, g.tet.data(), met.data(), g.xyz.data()), -1);
  // Fatal, because the next check reads errors()[0].
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_NE(lines.errors()[0].find("Cannot open file (" + (hc.dir / "missing" / "length.dat").string() + ")"),
            std::string::npos);
}
