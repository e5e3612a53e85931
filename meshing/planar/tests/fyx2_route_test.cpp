// The interior-core route end to end: "-fyx" through the mesher's entry
// point, as an embedding program calls it. The case name, the spacing
// evaluator and the message state are process-wide, so every case runs in a
// child process (which also lets LeakSanitizer check that the caller owns
// everything that came back).
#include "dftr2.h"
#include "file_test_util.h"
#include "fyx2_oracle.h"
#include "molv2_internal.h"
#include "planar_caller.h"
#include "planar_fixtures.h"
#include "planar_oracle.h"
#include "tet_grid_fixtures.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using fixtures::CapturedLines;
using planar_fixtures::Domain;

namespace
{

// The caller's side of one call, with the grid in the quad oracle's form;
// the spacing evaluator the run set up is released after each call.
struct RouteCaller : planar_caller::Caller {
  using planar_caller::Caller::Caller;

  int run(std::vector<std::string> words)
  {
    const int status = planar_caller::Caller::run(std::move(words));
    dftr2_eval_free();
    return status;
  }

  fyx2_oracle::Grid grid() const { return {nnode, ntria, nquad, nbe, xy, tria, quad, edge, id}; }
};

int route_report(bool ok, const std::string &what)
{
  if (!ok)
    std::fprintf(stderr, "%s\n", what.c_str());
  return ok ? 0 : 1;
}

// The graded domains: a core on several levels, triangles in the gap, the
// whole glued on the domain boundary with its edge IDs.
struct GradedCase {
  Domain domain;
  int min_levels;
};

int graded_domains()
{
  const GradedCase cases[] = {
      {fyx2_oracle::square_with_circular_hole(), 4},
      {planar_fixtures::airfoil_in_box(), 2},
  };
  bool ok = true;
  for (const GradedCase &c : cases) {
    CapturedLines lines;
    RouteCaller run(c.domain);
    const int status = run.run({"mmsg=0", "-fyx"});
    const std::string bad = status == 0 ? fyx2_oracle::check(run.grid(), c.domain) : "status";
    int levels = 0;
    const std::string core = status == 0 ? fyx2_oracle::check_core(run.grid(), 1e-6, &levels) : "";
    double smallest = 0.0, largest = 0.0;
    planar_oracle::angles({run.ntria, run.nnode, run.tria, run.xy}, &smallest, &largest);
    // The gap is meshed by the whole planar mesher: triangles of sound
    // shape between the core and the boundary.
    ok = ok && route_report(status == 0 && bad.empty() && core.empty() && run.nquad > 0 && run.ntria > 0 &&
                                levels >= c.min_levels && smallest > 10.0 && largest < 150.0,
                            c.domain.name + ": status " + std::to_string(status) + " " + bad + " " + core +
                                " levels " + std::to_string(levels) + " quads " + std::to_string(run.nquad) +
                                " angles " + std::to_string(smallest) + " " + std::to_string(largest)) == 0;
  }
  return ok ? 0 : 1;
}

TEST(Fyx2Route, GradedDomainsGetAGluedMultiLevelCore)
{
  EXPECT_EXIT(std::exit(graded_domains()), testing::ExitedWithCode(0), "");
}

// A thin domain has no core: the run falls back to the plain grid.
int thin_domain()
{
  // A 4 x 0.5 rectangle with edges of 0.25 all round.
  Domain d;
  d.name = "thin rectangle";
  planar_fixtures::Points p;
  for (int k = 0; k < 16; ++k)
    p.emplace_back(0.25 * k, 0.0);
  p.emplace_back(4.0, 0.0), p.emplace_back(4.0, 0.25);
  for (int k = 16; k > 0; --k)
    p.emplace_back(0.25 * k, 0.5);
  p.emplace_back(0.0, 0.5), p.emplace_back(0.0, 0.25);
  d.loop(p);
  RouteCaller run(d);
  const int status = run.run({"mmsg=0", "-fyx"});
  const std::string bad = status == 0 ? fyx2_oracle::check(run.grid(), d) : "status";
  return route_report(status == 0 && bad.empty() && run.nquad == 0 && run.ntria > 0, "thin domain: " + bad);
}

TEST(Fyx2Route, ThinDomainFallsBackToThePlainGrid)
{
  EXPECT_EXIT(std::exit(thin_domain()), testing::ExitedWithCode(0), "");
}

// One-line messages: the heading block once per process, one summary line
// per run with the planned level count.
int route_one_line_messages()
{
  CapturedLines lines;
  const Domain d = fyx2_oracle::square_with_circular_hole();
  for (int k = 0; k < 2; ++k) {
    RouteCaller run(d);
    if (run.run({"mmsg=-1", "-fyx"}) != 0)
      return route_report(false, "status");
  }
  int headings = 0, summaries = 0;
  bool five = true;
  for (const std::string &l : lines.messages()) {
    headings += l == "FYX2     : FYX2 LIBRARY";
    if (l.rfind("FYX2     : Nodes,Quads,Levels=", 0) == 0) {
      ++summaries;
      five = five && l.size() == 60 && l.substr(50) == "         5";
    }
  }
  return route_report(headings == 1 && summaries == 2 && five,
                      "headings " + std::to_string(headings) + ", summaries " + std::to_string(summaries));
}

TEST(Fyx2Route, OneLineMessages)
{
  EXPECT_EXIT(std::exit(route_one_line_messages()), testing::ExitedWithCode(0), "");
}

// Debug files: none with mw_fyx = 0; the final core grid, the root-level
// grids and one boundary grid per gap group with 1; more stages with 2.
int debug_files()
{
  const Domain d = fyx2_oracle::square_with_circular_hole();
  bool ok = true;
  std::size_t files_1 = 0;
  for (int mw = 0; mw <= 2; ++mw) {
    ScratchDir dir;
    ug_set_case_name(dir.file("case").c_str());
    RouteCaller run(d);
    const int status = run.run({"mmsg=0", "-fyx", "mw_fyx=" + std::to_string(mw)});
    const std::vector<std::string> names = dir.entries();
    std::size_t core = 0, levels = 0, groups = 0;
    for (const std::string &n : names) {
      core += n == "case.FYX2.ugrid";
      levels += n.rfind("case.FYX2__", 0) == 0;
      groups += n.size() > 16 && n.substr(n.size() - 15) == ".FYX2b.b8.ugrid";
    }
    if (mw == 0)
      ok = ok && route_report(status == 0 && names.empty(), "mw_fyx=0 wrote files") == 0;
    if (mw == 1) {
      files_1 = names.size();
      ok = ok && route_report(status == 0 && core == 1 && levels >= 2 && groups >= 1 &&
                                  exists(dir.file("case.1.FYX2b.b8.ugrid")),
                              "mw_fyx=1: " + std::to_string(names.size()) + " files") == 0;
    }
    if (mw == 2)
      ok = ok && route_report(status == 0 && core == 1 && names.size() > files_1, "mw_fyx=2") == 0;
  }
  return ok ? 0 : 1;
}

TEST(Fyx2Route, DebugFiles)
{
  EXPECT_EXIT(std::exit(debug_files()), testing::ExitedWithCode(0), "");
}

// Allocation failures anywhere in the core: the route gives the caller the
// boundary back with no quads and no triangles; nothing leaks.
int route_allocation_failures()
{
  const Domain d = fyx2_oracle::square_with_circular_hole(10.0, 12, 0.8, 4.0);
  int core_failures = 0;
  for (long k = 1; k < 20000; ++k) {
    CapturedLines lines;
    RouteCaller run(d);
    ug_fail_allocation_after(k);
    const int status = run.run({"mmsg=0", "-fyx"});
    ug_fail_allocation_after(0);
    if (status == 0)
      return route_report(core_failures >= 8 && run.nquad > 0 && fyx2_oracle::check(run.grid(), d).empty(),
                          "core failures " + std::to_string(core_failures));
    if (lines.errors().empty())
      return route_report(false, "failure " + std::to_string(k) + " not reported");
    if (status >= 102400 && status <= 102408) {
      ++core_failures;
      if (run.nbe != d.nbedge || run.ntria != 0 || run.nquad != 0 || run.tria || run.quad || !run.edge)
        return route_report(false, "failure " + std::to_string(status) + ": boundary not restored");
    }
  }
  return route_report(false, "never succeeded");
}

TEST(Fyx2Route, AllocationFailuresRestoreTheBoundary)
{
  EXPECT_EXIT(std::exit(route_allocation_failures()), testing::ExitedWithCode(0), "");
}

} // namespace
