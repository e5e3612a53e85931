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

} // namespace
