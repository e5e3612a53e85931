// Boundary files found by a bad-input campaign, run through the mesher's
// entry point as an embedding program calls it: a valid boundary must mesh
// into a grid on that boundary; a bad one gets its error line and number and
// no grid. Each case runs in a child process (the case name and evaluators
// are process-wide), where the sanitizers also see every overflow and leak.
#include "fyx2_oracle.h"
#include "molv2_internal.h"
#include "planar_caller.h"
#include "planar_fixtures.h"
#include "tet_grid_fixtures.h"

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

// Boundary file: '#' lines are comments; "nodes N", N lines "x y", then one
// line per loop "loop ID k i1 ... ik" (1-based nodes, the closing edge
// implied). Returns an empty text on success, else what is wrong.
std::string read_boundary(const std::string &name, Domain &d)
{
  std::ifstream in(name);
  if (!in)
    return "cannot open " + name;
  std::string text;
  long long expected = -1;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    std::istringstream s(text);
    std::string word;
    if (!(s >> word) || word[0] == '#')
      continue;
    const std::string where = name + ":" + std::to_string(line);
    if (expected < 0) {
      if (word != "nodes" || !(s >> expected) || expected < 3)
        return where + ": expected \"nodes N\"";
      continue;
    }
    if (d.nnode < expected) {
      std::istringstream p(text);
      double x = 0.0, y = 0.0;
      if (!(p >> x >> y) || !std::isfinite(x) || !std::isfinite(y))
        return where + ": expected \"x y\"";
      d.add_node(x, y);
      continue;
    }
    long long id = 0, k = 0;
    if (word != "loop" || !(s >> id >> k) || k < 3)
      return where + ": expected \"loop ID k i1 ... ik\"";
    std::vector<INT_> v;
    for (long long node = 0; static_cast<long long>(v.size()) < k && s >> node;) {
      if (node < 1 || node > expected)
        return where + ": node number out of range";
      v.push_back(static_cast<INT_>(node));
    }
    if (static_cast<long long>(v.size()) != k)
      return where + ": fewer nodes than the loop's count";
    for (std::size_t i = 0; i < v.size(); ++i)
      d.add_edge(v[i], v[(i + 1) % v.size()], static_cast<INT_>(id));
  }
  if (d.nnode < expected || d.nbedge == 0)
    return name + ": incomplete";
  return "";
}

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
  const std::string bad = read_boundary(std::string(AT_TEST_DATA_DIR) + "/bad-input/" + fc.file, d);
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

} // namespace
