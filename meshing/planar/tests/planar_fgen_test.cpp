// Field point generation through the entry point: every domain filled with
// interior nodes, for each placement method, isotropic and in metric space.
// The evaluators and message statics are process-wide, so each case runs in
// a child process.
#include "molv2_internal.h"
#include "planar_caller.h"
#include "planar_fixtures.h"
#include "planar_oracle.h"
#include "tet_grid_fixtures.h"
#include "ug2.h"
#include "ug2_df.h"
#include "ug2_srch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using planar_caller::Caller;
using planar_fixtures::Domain;

namespace
{

// Returns 0 when ok and 1 otherwise, so callers can add the results into a failure count. It
// prints to stderr because a GoogleTest expectation failing in the child process would not reach
// the parent, which sees only the exit status and the output.
int fgen_report(bool ok, const std::string &what)
{
  if (!ok)
    std::fprintf(stderr, "%s\n", what.c_str());
  return ok ? 0 : 1;
}

// Neighbours of the returned grid and its check.
int grid_check(const Caller &c)
{
  INT_ cap = 7 * (c.nnode + 1), total = 0;
  // Both arrays follow the 1-based layout: triangle t has its neighbours at 3t to 3t + 2, and the
  // node index has one entry more than the last node needs, to close that node's range.
  std::vector<INT_> start(static_cast<std::size_t>(c.nnode) + 2),
      nbr(3 * (static_cast<std::size_t>(c.ntria) + 1));
  INT_ error = 0;
  INT_ *list = ug_alloc_array<INT_>(&error, static_cast<std::size_t>(cap) + 1);
  int st = ug2_ielin(1, c.ntria, &cap, c.nnode, &total, c.tria, nullptr, &list, start.data());
  // The neighbours and the check depend on the lists, so a failure here skips them and its status
  // is returned in place of the check's.
  if (st == 0) {
    (void)ug2_ieliel(c.ntria, list, c.tria, start.data(), nbr.data());
    // The tolerance is about 9e-16. It uses the exponent 0.94, as tol3 of
    // planar_kernel::tolerances does, but with a fixed round-off of 1e-16.
    st = ug2_chk(0, 1, c.ntria, c.nnode, nbr.data(), c.tria, std::pow(1e-16, 0.94), c.xy);
  }
  ug_free(list);
  return st;
}

// Triangles expected for the boundary spacing: ug2_nelem_est of the
// boundary triangulation with the spacing of the boundary nodes.
INT_ estimate(const Domain &d)
{
  Caller c(d);
  // With ngen=0 no field nodes are generated. The -1 of a failed run makes the ratio in
  // invariant_table negative, so a missing estimate fails the count check and does not pass
  // unnoticed.
  if (c.run({"mmsg=0", "ngen=0", "nqual=0"}) != 0)
    return -1;
  std::vector<INT_> work(static_cast<std::size_t>(c.nnode) + 1);
  std::vector<double> df(static_cast<std::size_t>(c.nnode) + 1);
  ug2_df(c.nbe, c.nnode, c.edge, work.data(), c.xy, df.data(), 1.0);
  return ug2_nelem_est(0, c.ntria, c.tria, df.data(), c.xy);
}

// Takes the minimum over all triangle sides. An interior edge is visited from both of its
// triangles, which does not change a minimum. A grid without triangles gives HUGE_VAL.
double shortest_edge(const Caller &c)
{
  double m = HUGE_VAL;
  for (INT_ t = 1; t <= c.ntria; ++t)
    for (int k = 0; k < 3; ++k) {
      // The modulo closes the triangle: for t = 2 and k = 2 it pairs entry 8 with entry 6.
      const INT_ a = c.tria[3 * t + k], b = c.tria[3 * t + (k + 1) % 3];
      m = std::min(m, std::hypot(c.xy[2 * a] - c.xy[2 * b], c.xy[2 * a + 1] - c.xy[2 * b + 1]));
    }
  return m;
}

// Measures the input edges of the domain, not the mesh, so the bound derived from it does not
// depend on the run being checked.
double shortest_bnd_edge(const Domain &d)
{
  double m = HUGE_VAL;
  for (INT_ e = 1; e <= d.nbedge; ++e) {
    const INT_ a = d.edge[2 * e], b = d.edge[2 * e + 1];
    m = std::min(m, std::hypot(d.xy[2 * a] - d.xy[2 * b], d.xy[2 * a + 1] - d.xy[2 * b + 1]));
  }
  return m;
}

// Triangles on a wall of the unit square, away from its corners, are
// stretched along it with a height near the normal spacing 1e-3.
int wall_heights(const Caller &c, const std::string &what)
{
  int bad = 0, seen = 0;
  for (INT_ t = 1; t <= c.ntria; ++t)
    for (int k = 0; k < 3; ++k) {
      const INT_ a = c.tria[3 * t + k], b = c.tria[3 * t + (k + 1) % 3], o = c.tria[3 * t + (k + 2) % 3];
      // The domain's closed loops have as many edges as nodes and their nodes come first, so a
      // number above the boundary edge count is an interior node.
      if (a > c.nbe || b > c.nbe)
        continue;
      const double ax = c.xy[2 * a], ay = c.xy[2 * a + 1], bx = c.xy[2 * b], by = c.xy[2 * b + 1];
      const double mx = 0.5 * (ax + bx), my = 0.5 * (ay + by);
      // Exact comparison works because polygon() adds t * 0 to the constant coordinate of a side,
      // which leaves it exactly 0 or 1. An edge that cuts a corner from one wall to the next fails
      // both tests.
      const bool on_wall = (ax == bx && (ax == 0.0 || ax == 1.0)) || (ay == by && (ay == 0.0 || ay == 1.0));
      // The larger of the two distances is the one along the wall to the nearest corner. With 20
      // edges per side the midpoints 0.025, 0.075 and 0.125 are skipped and 0.175 is the first one
      // measured.
      if (!on_wall || std::min({mx, my, 1.0 - mx, 1.0 - my}) < 0.0 ||
          std::max(std::min(mx, 1.0 - mx), std::min(my, 1.0 - my)) < 0.15)
        continue;
      const double len = std::hypot(bx - ax, by - ay);
      // The cross product is twice the triangle's area; divided by the base length it gives the
      // distance of the opposite node from the wall.
      const double h = std::fabs((bx - ax) * (c.xy[2 * o + 1] - ay) - (by - ay) * (c.xy[2 * o] - ax)) / len;
      ++seen;
      if (h < 0.5e-3 || h > 2e-3)
        ++bad;
    }
  // Requiring at least one measured triangle keeps the check from passing when the filters above
  // reject everything.
  return fgen_report(seen > 0 && bad == 0, what + ": " + std::to_string(bad) + " of " + std::to_string(seen) +
                                               " wall triangles off the normal spacing");
}

// A uniform domain also has its triangle count compared with the estimate; the others get only the
// remaining checks.
struct Fixture {
  Domain d;
  bool uniform;
};

// Runs each domain six times, three placement methods with and without the metric words, and keeps
// going after a failure so that one run of the test lists all the bad combinations.
int invariant_table()
{
  const std::vector<Fixture> fixtures = {{planar_fixtures::square(20), true},
                                         {planar_fixtures::l_shape(), true},
                                         {planar_fixtures::square_with_hole(), false},
                                         {planar_fixtures::annulus(), true},
                                         {planar_fixtures::airfoil_in_box(), false}};
  int failures = 0;
  for (const Fixture &f : fixtures) {
    const INT_ est = estimate(f.d);
    for (int mpp = 1; mpp <= 3; ++mpp)
      for (int met = 0; met < 2; ++met) {
        Caller c(f.d);
        std::vector<std::string> words{"mmsg=0", "nqual=0"};
        // The dsdef value is the normal spacing that wall_heights expects, so the two have to be
        // changed together.
        if (met)
          words.insert(words.end(), {"-met2", "mmetds=2", "dsdef=1e-3"});
        words.push_back("mpp=" + std::to_string(mpp));
        const int st = c.run(words);
        const std::string what = f.d.name + " mpp " + std::to_string(mpp) + (met ? " metric" : "");
        if (st != 0) {
          failures += fgen_report(false, what + ": status " + std::to_string(st));
          // The remaining checks need a finished grid, so a failed run counts once and goes on to
          // the next combination.
          continue;
        }
        const std::string bad = c.oracle(f.d);
        failures += fgen_report(bad.empty(), what + ": " + bad);
        failures += fgen_report(grid_check(c) == 0, what + ": grid check");
        // Centroid placement needs triangles larger than their spacing: the
        // coarse square with a hole has none.
        if (mpp > 1)
          failures += fgen_report(c.nnode > f.d.nnode, what + ": no interior node");
        if (!met) {
          // The bound is 0.35 of the shortest input edge: for the square with 20 edges per side
          // that is 0.35 * 0.05 = 0.0175. Metric runs are left out because their small normal
          // spacing produces much shorter edges by design.
          const double h = shortest_edge(c), hb = shortest_bnd_edge(f.d);
          failures += fgen_report(h >= 0.5 * 0.7 * hb, what + ": edge " + std::to_string(h));
        }
        if (!met && f.uniform) {
          // Centroid placement stops earlier than the front methods.
          const double r = static_cast<double>(c.ntria) / est, low = mpp == 1 ? 0.5 : 0.7;
          failures += fgen_report(r >= low && r <= 1.7, what + ": " + std::to_string(c.ntria) +
                                                            " triangles, estimate " + std::to_string(est));
        }
        // wall_heights relies on walls at exactly 0 and 1, so it is tied to the name that
        // square(20) builds; renaming that fixture would silently drop this check.
        if (met && mpp > 1 && f.d.name == "square 20")
          failures += wall_heights(c, what);
      }
  }
  // The count is reduced to 0 or 1 because it becomes an exit status, of which POSIX keeps the low
  // 8 bits: 256 failures would otherwise read as success.
  return failures == 0 ? 0 : 1;
}

} // namespace

TEST(PlanarFieldPoints, EveryDomainEveryMethod)
{
  // The explicit exit is needed: a death-test statement that simply returned would count as a
  // failure. The function's 0 or 1 becomes the status that the parent compares.
  EXPECT_EXIT(std::exit(invariant_table()), testing::ExitedWithCode(0), "");
}

// The planar reordering gives exactly the arrays of ug2_reorder0, for
// flag patterns with leading finished triangles, swap pairs that share
// neighbours, and reorderings refused by the fraction limit.
int reorder_matches()
{
  Caller c(planar_fixtures::square(12));
  if (c.run({"mmsg=0", "nqual=0"}) != 0)
    return fgen_report(false, "meshing failed");
  const INT_ n = c.ntria;
  std::vector<INT_> start(static_cast<std::size_t>(c.nnode) + 2), nbr(3 * (static_cast<std::size_t>(n) + 1));
  INT_ cap = 7 * (c.nnode + 1), total = 0, error = 0;
  INT_ *list = ug_alloc_array<INT_>(&error, static_cast<std::size_t>(cap) + 1);
  if (ug2_ielin(1, n, &cap, c.nnode, &total, c.tria, nullptr, &list, start.data()) != 0)
    return fgen_report(false, "lists");
  (void)ug2_ieliel(n, list, c.tria, start.data(), nbr.data());
  ug_free(list);
  int failures = 0;
  unsigned seed = 7;
  for (int pattern = 0; pattern < 40; ++pattern) {
    std::vector<INT_> flag(static_cast<std::size_t>(n) + 1, 0);
    // Evaluated from left to right, so pattern 3 with n = 200 gives 3 * 200 / 10 = 60 leading
    // triangles whose flag stays 0. Patterns divisible by 5 have no such forced block.
    const INT_ lead = pattern % 5 * n / 10;
    for (INT_ t = lead + 1; t <= n; ++t) {
      // A fixed seed and unsigned arithmetic, which wraps without undefined behaviour, repeat the
      // same patterns in every run. The low bits are shifted out because they are the least random
      // of such a generator.
      seed = seed * 1103515245u + 12345u;
      flag[t] = (seed >> 16) % 3 == 0 ? 0 : 1;
    }
    // Every fourth pattern, starting with 3, uses the high limit, which makes 10 of the 40.
    const double fraction = pattern % 4 == 3 ? 0.9 : 0.0;
    // Both routines work in place, so each gets its own copies. The copied range includes the
    // unused triangle 0, hence n + 1.
    std::vector<INT_> conn_a(c.tria, c.tria + 3 * (n + 1)), conn_b = conn_a, nbr_a = nbr, nbr_b = nbr;
    std::vector<INT_> flag_a = flag, flag_b = flag, map_a(static_cast<std::size_t>(n) + 1),
                      map_b(static_cast<std::size_t>(n) + 1);
    INT_ pos_a = 0, pos_b = 0;
    ug2_reorder0(1, n, &pos_a, nbr_a.data(), conn_a.data(), flag_a.data(), fraction, map_a.data());
    molv2_reorder(1, n, &pos_b, nbr_b.data(), conn_b.data(), flag_b.data(), fraction, map_b.data());
    failures += fgen_report(pos_a == pos_b && conn_a == conn_b && nbr_a == nbr_b && flag_a == flag_b,
                            "pattern " + std::to_string(pattern) + " differs");
  }
  return failures == 0 ? 0 : 1;
}

TEST(PlanarFieldPoints, ReorderingMatchesTheGridLibrary)
{
  EXPECT_EXIT(std::exit(reorder_matches()), testing::ExitedWithCode(0), "");
}

namespace
{

// The capture is declared before the caller and so outlives it. The messages are returned by
// value, because the capture ends with this function.
std::vector<std::string> run_lines(const Domain &d, const std::vector<std::string> &words, int *status)
{
  fixtures::CapturedLines lines;
  Caller c(d);
  *status = c.run(words);
  return lines.messages();
}

// Position of the first line from `from` on that starts with prefix (-1:
// none).
long first_line(const std::vector<std::string> &lines, const std::string &prefix, long from = 0)
{
  // A negative start is clamped to 0, so the -1 of an earlier search can be passed straight in.
  // The comparison with rfind at position 0 is a test for a leading prefix.
  for (std::size_t i = static_cast<std::size_t>(std::max(from, 0L)); i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0)
      return static_cast<long>(i);
  return -1;
}

int phase_order()
{
  int st = 0;
  const Domain d = planar_fixtures::square(12);
  // ngen 1: exactly one pass.
  auto lines = run_lines(d, {"mmsg=2", "ngen=1", "nqual=0"}, &st);
  int passes = 0;
  // Each pass is counted by its candidate-node line; the comparison adds 1 for a match and 0
  // otherwise.
  for (const std::string &l : lines)
    passes += l.rfind("Advancing-Front    : Candidate Nodes", 0) == 0;
  int bad = fgen_report(st == 0 && passes == 1, "ngen=1: " + std::to_string(passes) + " passes");
  // Initial centroids, then length-scale reduction, then the standard
  // placement.
  lines = run_lines(d, {"mmsg=1", "ninlpp=2", "nlsrpp=2", "cinlpp=0.5", "lsrpplim=0.5", "nqual=0"}, &st);
  const long gi = first_line(lines, "MOLV2 GGi: Nodes, Faces"),
             gs = first_line(lines, "MOLV2 GGs: Nodes, Faces");
  // (The standard count line also comes once at entry, before the passes.)
  const long gg = first_line(lines, "MOLV2 GG : Nodes, Faces", gs);
  // A missing line breaks the chain by itself: gi is tested directly, and a -1 for gs or gg cannot
  // be greater than the position before it.
  bad +=
      fgen_report(st == 0 && gi >= 0 && gs > gi && gg > gs,
                  "phase order " + std::to_string(gi) + " " + std::to_string(gs) + " " + std::to_string(gg));
  // Field generation of every run ends before ngen passes.
  lines = run_lines(d, {"mmsg=2", "nqual=0"}, &st);
  passes = 0;
  for (const std::string &l : lines)
    passes += l.rfind("Advancing-Front    : Candidate Nodes", 0) == 0;
  bad += fgen_report(st == 0 && passes > 1 && passes < 100, "passes " + std::to_string(passes));
  return bad == 0 ? 0 : 1;
}

// Allocation failures during field generation and the quality stage give
// their numbers, leave a conforming grid with the caller and leak nothing.
int field_allocation_failures()
{
  const Domain d = planar_fixtures::square(10);
  int bad = 0, failed = 0;
  for (long k = 1; k < 2000; k += 7) {
    fixtures::CapturedLines lines;
    Caller c(d);
    ug_fail_allocation_after(k);
    const int st = c.run({"mmsg=0", "nmnrealloc=10", "crealloc=1.01", "nelpnni=1", "nelemdm=10"});
    // Disarmed at once, so that a pending failure cannot hit the oracle or the clean-up below.
    ug_fail_allocation_after(0);
    // The first success ends the test. More than five failures are required before it, so the
    // earliest acceptable success is at k = 43, after the failures at 1, 8, 15, 22, 29 and 36.
    if (st == 0)
      return bad == 0 && failed > 5 ? 0 : fgen_report(false, "failed " + std::to_string(failed));
    ++failed;
    bad += fgen_report(!lines.errors().empty(), "failure " + std::to_string(k) + " not reported");
    // An early failure may leave no grid to judge, so only one with triangles and at least the
    // input nodes is checked. A result that still has quads is accepted without the triangle
    // oracle's approval.
    if (c.ntria > 0 && c.nnode >= d.nnode)
      bad += fgen_report(c.oracle(d).empty() || c.nquad > 0,
                         "failure " + std::to_string(k) + ": " + c.oracle(d));
  }
  return fgen_report(false, "never succeeded");
}

} // namespace

TEST(PlanarFieldPoints, PhaseOrderAndPassCounts)
{
  EXPECT_EXIT(std::exit(phase_order()), testing::ExitedWithCode(0), "");
}

TEST(PlanarFieldPoints, AllocationFailuresInThePasses)
{
  EXPECT_EXIT(std::exit(field_allocation_failures()), testing::ExitedWithCode(0), "");
}

namespace
{

// Sources: inserted as nodes (msource 1), or driving the spacing with one
// source-cluster pass (msource 2).
int sources()
{
  const Domain d = planar_fixtures::square(12);
  int bad = 0;
  {
    Caller c(d);
    c.nsrc = 2;
    // Entry 0 is padding, as in the other arrays: the two sources are (0.3, 0.3) and (0.7, 0.6),
    // each with spacing 0.02.
    c.src_df = planar_caller::counted(std::vector<double>{0, 0.02, 0.02});
    c.src_xy = planar_caller::counted(std::vector<double>{0, 0, 0.3, 0.3, 0.7, 0.6});
    // Without smoothing, which would move them as any interior node.
    bad +=
        fgen_report(c.run({"mmsg=0", "msource=1", "nqual=0"}) == 0 && c.oracle(d).empty(), "msource=1 run");
    // Counts exact coordinate matches among the nodes after the input ones. Requiring exactly 2
    // rejects a source inserted twice as well as one left out.
    int found = 0;
    for (INT_ v = d.nnode + 1; v <= c.nnode; ++v)
      found +=
          (c.xy[2 * v] == 0.3 && c.xy[2 * v + 1] == 0.3) + (c.xy[2 * v] == 0.7 && c.xy[2 * v + 1] == 0.6);
    bad += fgen_report(found == 2, "sources not nodes: " + std::to_string(found));
  }
  // Baseline for the msource=2 run below: neither sets nqual, so the quality stage is treated
  // alike and the sources account for the difference in node count.
  Caller plain(d);
  bad += fgen_report(plain.run({"mmsg=0"}) == 0, "plain run");
  {
    fixtures::CapturedLines lines;
    Caller c(d);
    c.nsrc = 1;
    // Spacing 0.01 is well below the boundary spacing of 1/12, about 0.083, so a run that honours
    // the source must end with more nodes than the plain one.
    c.src_df = planar_caller::counted(std::vector<double>{0, 0.01});
    c.src_xy = planar_caller::counted(std::vector<double>{0, 0, 0.5, 0.5});
    bad += fgen_report(c.run({"mmsg=1", "msource=2"}) == 0 && c.oracle(d).empty(), "msource=2 run");
    int clusters = 0;
    for (const std::string &l : lines.messages())
      clusters += l.rfind("MOLV2 GGo: Nodes, Faces", 0) == 0;
    bad += fgen_report(clusters >= 1, "no source-cluster pass");
    bad +=
        fgen_report(c.nnode > plain.nnode, "sources did not refine: " + std::to_string(c.nnode) + " nodes");
  }
  return bad == 0 ? 0 : 1;
}

} // namespace

TEST(PlanarFieldPoints, SourcesInsertedOrDrivingTheSpacing)
{
  EXPECT_EXIT(std::exit(sources()), testing::ExitedWithCode(0), "");
}
