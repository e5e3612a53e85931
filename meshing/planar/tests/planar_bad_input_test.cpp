// Boundary files found by a bad-input campaign, run through the mesher's
// entry point as an embedding program calls it: a valid boundary must mesh
// into a grid on that boundary; a bad one gets its error line and number and
// no grid. Each case runs in a child process (the case name and evaluators
// are process-wide), where the sanitizers also see every overflow and leak.
#include "fyx2_oracle.h"
#include "molv2_internal.h"
#include "planar_boundary_file.h"
#include "planar_caller.h"
#include "planar_fixtures.h"
#include "tet_grid_fixtures.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using fixtures::CapturedLines;
using planar_caller::Caller;
using planar_fixtures::Domain;

namespace
{

// What a run must give: 0 and a grid on the boundary, or the error number
// and its line with no grid.
struct Expect {
  int status;
  const char *error;
};

const char *const kHoleOutside = "*** ERROR 2103 : inner boundary loop found outside the outer boundary ***";

// Triangles, then quads (the two runs an embedding program makes); an empty
// text when both give what is expected.
std::string run_case(const Domain &d, const Expect &want)
{
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"mmsg=0"}, std::vector<std::string>{"mmsg=0", "-quad"}}) {
    CapturedLines lines;
    Caller c(d);
    const int status = c.run(words);
    std::string why;
    if (status != want.status) {
      why = "status " + std::to_string(status);
    } else if (want.status == 0) {
      // A quad grid is checked as a mixed grid of the domain.
      why =
          words.size() > 1
              ? fyx2_oracle::check({c.nnode, c.ntria, c.nquad, c.nbe, c.xy, c.tria, c.quad, c.edge, c.id}, d)
              : c.oracle(d);
      if (why.empty() && c.nnode <= d.nnode)
        why = "no field nodes";
    } else {
      const std::vector<std::string> errors = lines.errors();
      if (errors.empty() || errors.front() != want.error)
        why = "error line \"" + (errors.empty() ? std::string() : errors.front()) + "\"";
      else if (c.ntria != 0 || c.nquad != 0 || c.nnode != d.nnode || c.nbe != d.nbedge)
        why = "a grid came back with the error";
    }
    if (!why.empty())
      return why + (words.size() > 1 ? " (quads)" : "");
  }
  return "";
}

int bad_input_report(const std::string &what, const std::string &why)
{
  if (!why.empty())
    std::fprintf(stderr, "%s: %s\n", what.c_str(), why.c_str());
  return why.empty() ? 0 : 1;
}

struct FileCase {
  const char *file;
  Expect want;
};

int run_file(const FileCase &fc)
{
  Domain d;
  const std::string bad =
      planar_boundary_file::read(std::string(AT_TEST_DATA_DIR) + "/bad-input/" + fc.file, d);
  return bad_input_report(fc.file, bad.empty() ? run_case(d, fc.want) : bad);
}

class PlanarBadInput : public testing::TestWithParam<FileCase>
{
};

TEST_P(PlanarBadInput, ValidFilesMeshAndBadOnesAreRefused)
{
  EXPECT_EXIT(std::exit(run_file(GetParam())), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Files, PlanarBadInput,
                         testing::Values(
                             // A fine square hole (500 points a side) in a coarse unit square: many
                             // more candidates than the first estimate from the boundary allows.
                             FileCase{"fine_hole.txt", {0, ""}},
                             // A hole given clockwise that lies beside the outer loop, not in it.
                             FileCase{"hole_outside.txt", {2103, kHoleOutside}}),
                         [](const testing::TestParamInfo<FileCase> &info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// Where a loop lies against the others, beyond the files above.
int loop_placement()
{
  // A hole in the notch of an L-shape: inside the outer loop's box, outside
  // the loop.
  Domain notch = planar_fixtures::l_shape();
  notch.polygon({{1.4, 1.4}, {1.4, 1.6}, {1.6, 1.6}, {1.6, 1.4}}, 2, 2);
  // A hole given counter-clockwise is still a hole.
  Domain turned;
  turned.polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 4, 1);
  turned.polygon({{0.35, 0.35}, {0.65, 0.35}, {0.65, 0.65}, {0.35, 0.65}}, 2, 2);
  // Two separate squares both given counter-clockwise are two domains; the
  // second given clockwise is a hole outside the first.
  Domain apart_hole;
  apart_hole.polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 3, 1);
  apart_hole.polygon({{2, 0}, {2, 1}, {3, 1}, {3, 0}}, 3, 2);
  const std::pair<const char *, std::pair<Domain, Expect>> cases[] = {
      {"hole in the notch", {notch, {2103, kHoleOutside}}},
      {"hole given counter-clockwise", {turned, {0, ""}}},
      {"two squares", {planar_fixtures::two_squares(), {0, ""}}},
      {"clockwise square beside a square", {apart_hole, {2103, kHoleOutside}}},
  };
  int failed = 0;
  for (const auto &[what, c] : cases)
    failed += bad_input_report(what, run_case(c.first, c.second));
  return failed == 0 ? 0 : 1;
}

TEST(PlanarBadInput, InnerLoopsMustLieInsideTheOuterLoop)
{
  EXPECT_EXIT(std::exit(loop_placement()), testing::ExitedWithCode(0), "");
}

// A boundary the mesher cannot resolve is named before meshing: the error
// line, then the line with the nodes or edges at fault; no grid. Boundaries
// near the limits still mesh.
struct ShapeCase {
  const char *what;
  Domain domain;
  int status;
  std::vector<std::string> lines; // the error lines, in order
};

// The unit square with a square hole [0.35, 0.65]^2, every coordinate
// mapped by f.
template <class F> Domain square_hole_mapped(F f)
{
  Domain d;
  const auto polygon = [&](std::vector<std::pair<double, double>> points, INT_ id) {
    for (auto &p : points)
      p = f(p.first, p.second);
    d.polygon(points, 4, id);
  };
  polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1);
  polygon({{0.35, 0.35}, {0.35, 0.65}, {0.65, 0.65}, {0.65, 0.35}}, 2);
  return d;
}

std::vector<ShapeCase> shape_cases()
{
  Domain bowtie;
  for (auto [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {1, 1}, {1, 0}, {0, 1}})
    bowtie.add_node(x, y);
  for (INT_ k = 1; k <= 4; ++k)
    bowtie.add_edge(k, k % 4 + 1, 1);
  Domain collinear;
  for (double x : {0.0, 1.0, 2.0})
    collinear.add_node(x, 0.0);
  for (INT_ k = 1; k <= 3; ++k)
    collinear.add_edge(k, k % 3 + 1, 1);
  // A hole reaching out through the outer loop's right side.
  Domain crossing;
  crossing.polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, 1);
  crossing.polygon({{0.5, 0.4}, {0.5, 0.6}, {1.2, 0.6}, {1.2, 0.4}}, 1, 2);
  // A hole whose corner lies on the outer loop's right side.
  Domain touching;
  touching.polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, 1);
  touching.polygon({{0.5, 0.5}, {0.75, 0.75}, {1.0, 0.5}, {0.75, 0.25}}, 1, 2);
  // A corner of the outer loop given twice, as two nodes.
  Domain duplicate;
  for (auto [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}})
    duplicate.add_node(x, y);
  for (INT_ k = 1; k <= 5; ++k)
    duplicate.add_edge(k, k % 5 + 1, 1);
  // The square hole with one node of its lower side moved down onto the
  // outer loop's lower side: 1e-320 above it and one step of the last digit
  // short of the outer node at x = 0.45 (20 points a side), the hole's own
  // edges still clear of the outer loop's.
  Domain reaching;
  reaching.polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 20, 1);
  reaching.polygon({{0.35, 0.35}, {0.35, 0.65}, {0.65, 0.65}, {0.65, 0.35}}, 6, 2);
  const INT_ moved = 80 + 23; // x = 0.45 on the hole's lower side
  reaching.xy[2 * moved] = std::nextafter(0.45, 0.0);
  reaching.xy[2 * moved + 1] = 1e-320;
  Domain huge = square_hole_mapped([](double x, double y) { return std::pair(x, y); });
  huge.xy[2 * 2] = 1e308;
  return {
      {"bow tie",
       bowtie,
       2104,
       {"*** ERROR 2104 : boundary edges cross ***",
        "*** edge 1 (nodes 1, 2) and edge 3 (nodes 3, 4) cross, touch or overlap ***"}},
      {"collinear triangle",
       collinear,
       2104,
       {"*** ERROR 2104 : boundary edges cross ***",
        "*** edge 1 (nodes 1, 2) and edge 3 (nodes 3, 1) cross, touch or overlap ***"}},
      {"hole crossing the outer loop",
       crossing,
       2104,
       {"*** ERROR 2104 : boundary edges cross ***",
        "*** edge 2 (nodes 2, 3) and edge 6 (nodes 6, 7) cross, touch or overlap ***"}},
      {"hole touching the outer loop",
       touching,
       2104,
       {"*** ERROR 2104 : boundary edges cross ***",
        "*** edge 2 (nodes 2, 3) and edge 7 (nodes 7, 8) cross, touch or overlap ***"}},
      {"hole node 1e-320 from the outer loop",
       reaching,
       202106,
       {"*** ERROR 202106 : unable to insert all boundary nodes ***",
        "*** there may be duplicate or very close nodes ***",
        "*** node 10 at (0.45000000000000001, 0) is not inserted: it lies 5.55e-17 from node 103 of another "
        "loop ***"}},
      {"duplicated point",
       duplicate,
       2105,
       {"*** ERROR 2105 : boundary nodes coincide ***", "*** nodes 3 and 4 are both at (1, 1) ***"}},
      {"coordinate 1e308",
       huge,
       2106,
       {"*** ERROR 2106 : boundary coordinates out of range ***",
        "*** node 2 at (1e+308, 0) lies beyond 1e+100 ***"}},
      {"scaled by 1e-300",
       square_hole_mapped([](double x, double y) { return std::pair(x * 1e-300, y * 1e-300); }),
       2106,
       {"*** ERROR 2106 : boundary coordinates out of range ***",
        "*** the boundary's extent 1e-300 is below 1e-100 ***"}},
      {"offset by 1e16",
       square_hole_mapped([](double x, double y) { return std::pair(x + 1e16, y); }),
       2106,
       {"*** ERROR 2106 : boundary coordinates out of range ***",
        "*** node 1 at (10000000000000000, 0) lies more than 1e+08 times the boundary's extent 1 from the "
        "origin ***"}},
      // Within the limits: far from the origin, small, large.
      {"offset by 1e6",
       square_hole_mapped([](double x, double y) { return std::pair(x + 1e6, y - 1e6); }),
       0,
       {}},
      {"scaled by 1e-90",
       square_hole_mapped([](double x, double y) { return std::pair(x * 1e-90, y * 1e-90); }),
       0,
       {}},
      {"scaled by 1e90",
       square_hole_mapped([](double x, double y) { return std::pair(x * 1e90, y * 1e90); }),
       0,
       {}},
  };
}

int shape_checks()
{
  int failed = 0;
  for (const ShapeCase &c : shape_cases()) {
    CapturedLines lines;
    Caller run(c.domain);
    const int status = run.run({"mmsg=0"});
    std::string why;
    if (status != c.status)
      why = "status " + std::to_string(status);
    else if (c.status == 0)
      why = run.oracle(c.domain);
    else if (lines.errors() != c.lines)
      why = "error lines \"" + (lines.errors().empty() ? std::string() : lines.errors().back()) + "\"";
    else if (run.ntria != 0 || run.nnode != c.domain.nnode)
      why = "a grid came back with the error";
    failed += bad_input_report(c.what, why);
  }
  return failed == 0 ? 0 : 1;
}

TEST(PlanarBadInput, BoundaryShapesTheMesherCannotResolveAreNamed)
{
  EXPECT_EXIT(std::exit(shape_checks()), testing::ExitedWithCode(0), "");
}

// The boundary file reader refuses every line that is not exactly what it
// announces, naming the file and line; a good file with comments, blank
// lines and any int loop ID is read.
TEST(PlanarBadInput, BoundaryFileLinesAreReadWhole)
{
  const std::string square = "nodes 4\n0 0\n1 0\n1 1\n0 1\n";
  struct Case {
    const char *what;
    std::string text;
    std::string error; // after "FILE:"; empty: read
  };
  const Case cases[] = {
      {"good", "# a square\n\n" + square + "loop -2147483648 4 1 2 3 4\n", ""},
      {"word after a node", "nodes 4\n0 0\n0.5 0 junk\n1 1\n0 1\nloop 1 4 1 2 3 4\n",
       "3: \"junk\" after the node's \"x y\""},
      {"third number on a node line", "nodes 4\n0 0\n1 0 0\n1 1\n0 1\nloop 1 4 1 2 3 4\n",
       "3: \"0\" after the node's \"x y\""},
      {"loop ID past int", square + "loop 1099511627776 4 1 2 3 4\n",
       "6: loop ID 1099511627776 is out of the int range"},
      {"loop ID below int", square + "loop -2147483649 4 1 2 3 4\n",
       "6: loop ID -2147483649 is out of the int range"},
      {"coordinate past double", "nodes 4\n0 0\n1e999 0\n1 1\n0 1\nloop 1 4 1 2 3 4\n",
       "3: expected \"x y\" with finite numbers"},
      {"word after the node count", "nodes 4 5\n0 0\n1 0\n1 1\n0 1\nloop 1 4 1 2 3 4\n",
       "1: expected \"nodes N\" with 3 <= N <= 10000000"},
      {"extra node number", square + "loop 1 3 1 2 3 4\n", "6: more node numbers than the loop's count 3"},
      {"missing node number", square + "loop 1 4 1 2 3\n", "6: fewer node numbers than the loop's count 4"},
      {"node out of range", square + "loop 1 4 1 2 3 5\n", "6: node number 5 out of range 1..4"},
      {"no loop", square, "5: no loop"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string file = dir.file("boundary.txt");
    write_file(file, c.text);
    Domain d;
    const std::string error = planar_boundary_file::read(file, d);
    EXPECT_EQ(error, c.error.empty() ? std::string() : file + ":" + c.error);
    if (c.error.empty()) {
      EXPECT_EQ(d.nnode, 4);
      EXPECT_EQ(d.nbedge, 4);
      EXPECT_EQ(d.id[4], INT32_MIN);
    }
  }
}

} // namespace
