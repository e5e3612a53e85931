// Steps of the quality stage and the metric report on small hand-made
// grids: smoothing that gives up and restores the grid, quads in rows,
// isolated edges, and the report's lines and files.
#include "molv2_internal.h"
#include "planar_caller.h"
#include "planar_fixtures.h"
#include "ru3_file.h"
#include "run_python.h"
#include "tet_grid_fixtures.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using fixtures::CapturedLines;
using planar_caller::Caller;
using planar_caller::counted;
using planar_fixtures::Domain;

namespace
{

int count_lines(const std::vector<std::string> &lines, const std::string &text)
{
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

bool has_line(const std::vector<std::string> &lines, const std::string &text)
{
  return count_lines(lines, text) > 0;
}

} // namespace

// A dart whose interior node would be pulled past the reflex corner: both
// attempts invert a triangle, the coordinates come back bit for bit.
TEST(PlanarSmoothing, EveryMoveInvertsSoTheGridComesBack)
{
  std::vector<double> xy{0, 0, 0, 0, 2.5, 1, 0, 2, 1, 1, 1.5, 1};
  const std::vector<INT_> tria{0, 0, 0, 5, 1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 1};
  const std::vector<double> before = xy;
  std::vector<double> weight(6, 1.0), factor(6), saved(12), sum(6);
  std::vector<INT_> partner(5, 0);
  INT_ retry = -1;
  CapturedLines lines;
  molv2_smth(1, 5, 4, 1, 2, 4, 1.0, std::pow(1e-16, 0.94), 5, 0, 3, &retry, partner.data(), tria.data(),
             nullptr, weight.data(), xy.data(), factor.data(), saved.data(), sum.data());
  EXPECT_EQ(retry, 2);
  EXPECT_EQ(xy, before);
  const auto &m = lines.messages();
  EXPECT_EQ(count_lines(m, "Smoothing          : Retry"), 2);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back(), "Smoothing          : Turned OFF");

  // A weight that keeps the node inside moves it and reports no retry.
  std::fill(weight.begin(), weight.end(), 0.25);
  molv2_smth(1, 5, 4, 1, 0, 4, 1.0, std::pow(1e-16, 0.94), 5, 0, 3, &retry, partner.data(), tria.data(),
             nullptr, weight.data(), xy.data(), factor.data(), saved.data(), sum.data());
  EXPECT_EQ(retry, 0);
  EXPECT_NE(xy[10], before[10]);
  EXPECT_EQ(xy[8], before[8]);
}

// The smoothing map: weight 1 inside, vsmthb for the nodes of triangles
// touching the boundary, boundary nodes untouched.
TEST(PlanarSmoothing, WeightsNextToTheBoundary)
{
  // Boundary nodes 1-4, interior nodes 5 (touching), 6 and 7.
  const std::vector<INT_> tria{0, 0, 0, 1, 2, 5, 5, 6, 7};
  std::vector<double> w(8, -1.0);
  molv2_vsmth(1, 5, 4, 0, 2, 7, 0.5, 0.5, 4, 3, tria.data(), w.data());
  EXPECT_EQ(w[4], -1.0);
  EXPECT_EQ(w[5], 0.5);
  EXPECT_EQ(w[6], 1.0);
  EXPECT_EQ(w[7], 1.0);
  std::fill(w.begin(), w.end(), -1.0);
  molv2_vsmth(1, 5, 4, 0, 2, 7, 0.5, 0.5, 4, 0, tria.data(), w.data());
  EXPECT_EQ(w[6], -1.0);
}

namespace
{

// A strip of rows x columns unit squares, each split into two right
// triangles, boundary nodes first (counter-clockwise), given as triangles.
struct Strip {
  Domain d;
  std::vector<INT_> tria{0, 0, 0};
  INT_ ntria = 0;
};

Strip strip(int rows, int cols)
{
  Strip s;
  std::vector<std::pair<double, double>> ring;
  for (int i = 0; i < cols; ++i)
    ring.emplace_back(i, 0);
  for (int j = 0; j < rows; ++j)
    ring.emplace_back(cols, j);
  for (int i = cols; i > 0; --i)
    ring.emplace_back(i, rows);
  for (int j = rows; j > 0; --j)
    ring.emplace_back(0, j);
  s.d.loop(ring);
  auto node = [&](int i, int j) -> INT_ {
    for (INT_ v = 1; v <= s.d.nnode; ++v)
      if (s.d.xy[2 * v] == i && s.d.xy[2 * v + 1] == j)
        return v;
    return s.d.add_node(i, j);
  };
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      const INT_ a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1), e = node(i, j + 1);
      s.tria.insert(s.tria.end(), {a, b, c, a, c, e});
      s.ntria += 2;
    }
  return s;
}

int quads_in_rows()
{
  for (int rows : {1, 2}) {
    Strip s = strip(rows, 6);
    Caller c(s.d);
    c.nnode = s.d.nnode;
    c.ntria = s.ntria;
    ug_free(c.xy);
    c.xy = counted(s.d.xy);
    c.tria = counted(s.tria);
    const int st = c.run({"mmsg=0", "ngen=0", "nsmth=0", "-quad"});
    if (st != 0 || c.nquad != 6 * rows || c.ntria != 0)
      return 1 + rows;
    // Every quad is a unit square with all angles 90 degrees.
    for (INT_ q = 1; q <= c.nquad; ++q) {
      const INT_ *n = c.quad + 4 * q;
      double xs = 0, ys = 0;
      for (int k = 0; k < 4; ++k) {
        const INT_ a = n[k], b = n[(k + 1) % 4], e = n[(k + 3) % 4];
        const double dot = (c.xy[2 * b] - c.xy[2 * a]) * (c.xy[2 * e] - c.xy[2 * a]) +
                           (c.xy[2 * b + 1] - c.xy[2 * a + 1]) * (c.xy[2 * e + 1] - c.xy[2 * a + 1]);
        if (dot != 0.0)
          return 10;
        xs += c.xy[2 * a], ys += c.xy[2 * a + 1];
      }
      // The first row comes first: quads of row 0 before those of row 1.
      if (rows == 2 && q <= 6 && ys / 4 > 1.0)
        return 11;
    }
  }
  return 0;
}

} // namespace

TEST(PlanarQuads, StructuredStripPairsCompletelyRowByRow)
{
  EXPECT_EXIT(std::exit(quads_in_rows()), testing::ExitedWithCode(0), "");
}

namespace
{

// A square of four boundary nodes around one interior node: four triangles
// that cannot pair, so the node goes and the square is one quad; in metric
// space the node stays.
int four_valent_node()
{
  Domain d;
  d.loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  for (int met = 0; met < 2; ++met) {
    Caller c(d);
    c.nnode = 5;
    ug_free(c.xy);
    c.xy = counted(std::vector<double>{0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5});
    c.tria = counted(std::vector<INT_>{0, 0, 0, 5, 1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 1});
    c.ntria = 4;
    std::vector<std::string> words{"mmsg=0", "ngen=0", "nsmth=0", "-quad"};
    if (met)
      words.insert(words.end(), {"mmetds=1", "dsdef=0.5"});
    const int st = c.run(words);
    if (st != 0)
      return 1;
    if (!met && (c.nnode != 4 || c.nquad != 1 || c.ntria != 0))
      return 2;
    if (met && (c.nnode != 5 || c.nquad != 0 || c.ntria != 4))
      return 3;
  }
  return 0;
}

} // namespace

TEST(PlanarQuads, FourValentNodeIsRemovedOnlyWithoutMetric)
{
  EXPECT_EXIT(std::exit(four_valent_node()), testing::ExitedWithCode(0), "");
}

namespace
{

// A square of four boundary nodes: with mier 1 its diagonal is split in
// the third insertion pass (four triangles); with mier 0 it stays.
int isolated_edge()
{
  Domain d;
  d.loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  for (int mier = 0; mier < 2; ++mier) {
    Caller c(d);
    const int st = c.run({"mmsg=0", "ngen=1", "mpp=1", "nqual=0", "mier=" + std::to_string(mier)});
    if (st != 0)
      return 1;
    if (c.ntria != (mier ? 4 : 2) || c.nnode != (mier ? 5 : 4))
      return 2 + mier;
    if (mier && (c.xy[10] != 0.5 || c.xy[11] != 0.5))
      return 4;
    if (!c.oracle(d).empty())
      return 5;
  }
  return 0;
}

} // namespace

TEST(PlanarIsolatedEdges, DiagonalOfASquareIsSplit)
{
  EXPECT_EXIT(std::exit(isolated_edge()), testing::ExitedWithCode(0), "");
}

namespace
{

// An equilateral lattice of unit edges under the unit metric.
struct Lattice {
  std::vector<double> xy{0, 0}, met{0, 0, 0}, logm{0, 0, 0};
  std::vector<INT_> tria{0, 0, 0}, nbr{0, 0, 0};
  INT_ nnode = 0, ntria = 0;
};

Lattice lattice(int n)
{
  Lattice l;
  auto id = [&](int i, int j) { return static_cast<INT_>(j * (n + 1) + i + 1); };
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      l.xy.insert(l.xy.end(), {i + 0.5 * j, j * std::sqrt(3.0) / 2});
      l.met.insert(l.met.end(), {1, 0, 1});
      l.logm.insert(l.logm.end(), {0, 0, 0});
      ++l.nnode;
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      l.tria.insert(l.tria.end(), {id(i, j), id(i + 1, j), id(i, j + 1)});
      l.tria.insert(l.tria.end(), {id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
      l.ntria += 2;
    }
  // Neighbours by brute force (small grid); boundary entries -1.
  l.nbr.assign(3 * (static_cast<std::size_t>(l.ntria) + 1), -1);
  for (INT_ a = 1; a <= l.ntria; ++a)
    for (int k = 0; k < 3; ++k) {
      const INT_ p = l.tria[3 * a + (k + 1) % 3], q = l.tria[3 * a + (k + 2) % 3];
      for (INT_ b = 1; b <= l.ntria; ++b)
        for (int m = 0; m < 3; ++m)
          if (b != a && l.tria[3 * b + (m + 1) % 3] == q && l.tria[3 * b + (m + 2) % 3] == p)
            l.nbr[3 * a + k] = b;
    }
  return l;
}

std::vector<std::string> file_lines(const std::string &name)
{
  std::ifstream in(name);
  std::vector<std::string> v;
  for (std::string s; std::getline(in, s);)
    v.push_back(s);
  return v;
}

int report_of_unit_lattice()
{
  ScratchDir dir;
  std::filesystem::current_path(dir.path());
  const Lattice l = lattice(4);
  CapturedLines lines;
  const int st = molv2_met_histo(1, l.ntria, l.nnode, l.tria.data(), l.nbr.data(), l.met.data(),
                                 l.logm.data(), l.xy.data());
  const auto &m = lines.messages();
  int bad = st != 0;
  bad += !has_line(m, "MOLV2 :     Average length               1.0000");
  bad += !has_line(m, "MOLV2 :     Efficiency index             1.0000");
  bad += !has_line(m, "     0.90 < L < 1.11        56   100.00 %  ");
  const auto length = file_lines("length.dat");
  bad += length.size() != 9 || length[0] != "# Length\tNbr\tPercent";
  bad += file_lines("angle.dat").size() != 18;
  bad += file_lines("quality.dat").empty() || file_lines("areaRatio.dat").empty();
  // mmet 0: nothing at all.
  std::filesystem::remove("length.dat");
  CapturedLines quiet;
  bad += molv2_met_histo(0, l.ntria, l.nnode, l.tria.data(), l.nbr.data(), l.met.data(), l.logm.data(),
                         l.xy.data()) != 0;
  bad += !quiet.messages().empty() || std::filesystem::exists("length.dat");
  if (bad)
    for (const auto &line : m)
      std::fprintf(stderr, "[%s]\n", line.c_str());
  std::filesystem::current_path("..");
  return bad;
}

// An edge of metric length exactly 0.7071 is in the bin 0.5 < L <= 0.7071.
int edge_of_07071()
{
  ScratchDir dir;
  std::filesystem::current_path(dir.path());
  const std::vector<double> xy{0, 0, 0, 0, 0.7071, 0, 0, 0.7071};
  const std::vector<double> met{0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1}, logm(12, 0.0);
  const std::vector<INT_> tria{0, 0, 0, 1, 2, 3}, nbr{0, 0, 0, -1, -2, -3};
  CapturedLines lines;
  int bad = molv2_met_histo(1, 1, 3, tria.data(), nbr.data(), met.data(), logm.data(), xy.data()) != 0;
  bad += !has_line(lines.messages(), "     0.50 < L < 0.71         2   66.67 %  ");
  if (bad)
    for (const auto &line : lines.messages())
      std::fprintf(stderr, "[%s]\n", line.c_str());
  std::filesystem::current_path("..");
  return bad;
}

// A report file that cannot be opened: its line, -1; the meshing run with
// the report on still succeeds.
int unwritable_report()
{
  ScratchDir dir;
  std::filesystem::current_path(dir.path());
  std::filesystem::create_directory("length.dat");
  const Lattice l = lattice(2);
  int bad = 0;
  {
    CapturedLines lines;
    bad += molv2_met_histo(1, l.ntria, l.nnode, l.tria.data(), l.nbr.data(), l.met.data(), l.logm.data(),
                           l.xy.data()) != -1;
    bad += !has_line(lines.errors(), "Cannot open file (length.dat)\n");
  }
  Caller c(planar_fixtures::square(8));
  bad += c.run({"mmsg=0", "-met2", "mmetds=2", "dsdef=1e-2", "mw_met_hist=1"}) != 0;
  bad += !c.oracle(planar_fixtures::square(8)).empty();
  std::filesystem::current_path("..");
  return bad;
}

// With a case name in a folder (a plug-in's, in its analysis directory) the
// four files go there, and the working folder stays empty.
int report_beside_the_case()
{
  ScratchDir here, dir;
  std::filesystem::current_path(here.path());
  ug_set_case_name(dir.file("case").c_str());
  const Lattice l = lattice(2);
  CapturedLines lines;
  int bad = molv2_met_histo(1, l.ntria, l.nnode, l.tria.data(), l.nbr.data(), l.met.data(), l.logm.data(),
                            l.xy.data()) != 0;
  bad += !here.empty();
  bad += dir.entries() != std::vector<std::string>{"angle.dat", "areaRatio.dat", "length.dat", "quality.dat"};
  std::filesystem::current_path("..");
  return bad;
}

} // namespace

TEST(PlanarReport, UnitLatticeLinesAndFiles)
{
  EXPECT_EXIT(std::exit(report_of_unit_lattice()), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(edge_of_07071()), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(unwritable_report()), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(report_beside_the_case()), testing::ExitedWithCode(0), "");
}

namespace
{

const char *const Ugrid_Script = R"(import sys
try:
    import meshio
except ImportError:
    sys.exit(3)
m = meshio.read(sys.argv[1], file_format="ugrid")
print(len(m.points), " ".join("%s %d" % (b.type, len(b.data)) for b in m.cells))
)";

// The mixed grid of a "-quad" run written as a planar UGRID file is read
// back by an independent reader with its counts.
int ugrid_read_back()
{
  ScratchDir dir;
  Caller c(planar_fixtures::square_with_hole());
  if (c.run({"mmsg=0", "-quad"}) != 0 || c.nquad == 0)
    return 1;
  const std::string name = dir.file("square_hole_quad.b8.ugrid");
  if (ug2_write_grid_file(name, 0, c.nbe, c.nnode, c.nquad, c.ntria, c.edge, nullptr, c.id, c.quad, c.tria,
                          c.xy, nullptr, nullptr) != 0)
    return 2;
  std::string out;
  const int st = run_python({"/usr/bin/python3", "-c", Ugrid_Script, name}, &out);
  if (st == 3 || st < 0) {
    std::fprintf(stderr, "python3-meshio is missing: read-back not checked\n");
    return 0;
  }
  std::string expected = std::to_string(c.nnode);
  if (c.ntria > 0)
    expected += " triangle " + std::to_string(c.ntria);
  expected += " quad " + std::to_string(c.nquad);
  if (st != 0 || out.substr(0, expected.size()) != expected) {
    std::fprintf(stderr, "meshio: %s (expected %s)\n", out.c_str(), expected.c_str());
    return 3;
  }
  return 0;
}

} // namespace

TEST(PlanarQuads, MixedGridReadsBackAsUgrid)
{
  EXPECT_EXIT(std::exit(ugrid_read_back()), testing::ExitedWithCode(0), "");
}
