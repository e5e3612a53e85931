// The mesher's entry point called as an embedding program calls it: option
// words, the caller's counted arrays handed in by address and taken back.
// The case name, the spacing evaluator and the source evaluator are
// process-wide, so every case runs in a child process (which also lets
// LeakSanitizer check that the caller owns everything that came back).
#include "dftr2.h"
#include "file_test_util.h"
#include "fyx2_oracle.h"
#include "molv2_internal.h"
#include "planar_caller.h"
#include "planar_fixtures.h"
#include "planar_oracle.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using fixtures::CapturedLines;
using planar_caller::Caller;
using planar_caller::counted;
using planar_fixtures::Domain;

namespace
{

int mesher_report(bool ok, const std::string &what)
{
  if (!ok)
    std::fprintf(stderr, "%s\n", what.c_str());
  return ok ? 0 : 1;
}

const std::vector<std::string> initial_only{"mmsg=0", "ngen=0", "nqual=0"};

// Every valid fixture: the initial triangulation comes back through the
// addresses, exactly on the input boundary; "-fyx" gives a grid of the same
// domain (with a quad core where the domain has room for one).
int valid_fixtures()
{
  for (const Domain &d : planar_fixtures::all_domains()) {
    if (d.expected != 0)
      continue;
    CapturedLines lines;
    Caller plain(d);
    int status = plain.run(initial_only);
    if (status != 0)
      return mesher_report(false, d.name + ": status " + std::to_string(status));
    const std::string bad = plain.oracle(d);
    if (!bad.empty() || plain.nnode != d.nnode || plain.nquad != 0 || plain.nbe != d.nbedge)
      return mesher_report(false, d.name + ": " + bad);
    Caller core(d);
    std::vector<std::string> words = initial_only;
    words.push_back("-fyx");
    status = core.run(words);
    const std::string core_bad = status == 0
                                     ? fyx2_oracle::check({core.nnode, core.ntria, core.nquad, core.nbe,
                                                           core.xy, core.tria, core.quad, core.edge, core.id},
                                                          d)
                                     : "status " + std::to_string(status);
    if (!core_bad.empty())
      return mesher_report(false, d.name + ": -fyx: " + core_bad);
  }
  return 0;
}

TEST(PlanarMesher, EveryValidFixtureMeshesOnItsBoundary)
{
  EXPECT_EXIT(std::exit(valid_fixtures()), testing::ExitedWithCode(0), "");
}

// Triangles given: taken over as they are (turned counter-clockwise).
int given_triangles()
{
  Domain d;
  for (auto [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}})
    d.add_node(x, y);
  for (INT_ k = 1; k <= 4; ++k)
    d.add_edge(k, k % 4 + 1, 1);
  Caller c(d);
  c.ntria = 2;
  c.tria = counted(std::vector<INT_>{0, 0, 0, 1, 3, 2, 1, 4, 3});
  std::vector<std::string> words = initial_only;
  words.push_back("mbackgen=1");
  words.push_back("-fyx");
  const int status = c.run(words);
  return mesher_report(status == 0 && c.ntria == 2 && c.nnode == 4 && c.oracle(d).empty() && c.nbg_tria == 0,
                       "given triangles: " + std::to_string(status) + " " + c.oracle(d));
}

TEST(PlanarMesher, GivenTrianglesAreTakenOver)
{
  EXPECT_EXIT(std::exit(given_triangles()), testing::ExitedWithCode(0), "");
}

// One-line messages: the banner once and one summary line.
int mesher_one_line_messages()
{
  CapturedLines lines;
  Caller c(planar_fixtures::convex_ngon(12));
  if (c.run({"mmsg=-1", "ngen=0", "nqual=0"}) != 0)
    return mesher_report(false, "status");
  int banners = 0, summaries = 0;
  for (const std::string &l : lines.messages()) {
    banners += l == "MOLV2    : MOLV2 LIBRARY";
    summaries += l.rfind("MOLV2    : Nodes, Trias,Quads=", 0) == 0;
  }
  const std::string want = "MOLV2    : Nodes, Trias,Quads=        12        10         0";
  bool found = false;
  for (const std::string &l : lines.messages())
    found = found || l == want;
  return mesher_report(banners == 1 && summaries == 1 && found, "one-line output");
}

TEST(PlanarMesher, OneLineMessages)
{
  EXPECT_EXIT(std::exit(mesher_one_line_messages()), testing::ExitedWithCode(0), "");
}

// Bad input: the registry's error before any check; the boundary-edge check
// numbers with the offending edges marked -1 in the returned error flags.
struct BadCase {
  const char *what;
  int status;
  std::vector<INT_> marked; // edges expected at -1
};

int bad_input()
{
  bool ok = true;
  {
    CapturedLines lines;
    const Domain d = planar_fixtures::convex_ngon(6);
    Caller c(d);
    INT_ *edge = c.edge;
    const int status = c.run({"mmsg=0", "no_such_option=3"});
    ok =
        ok && mesher_report(status == 434 && !c.err && c.edge == edge && c.ntria == 0, "unknown option") == 0;
  }
  // An open chain without an open-end flag.
  Domain open;
  for (int k = 0; k < 4; ++k)
    open.add_node(k, k * k * 0.1);
  for (INT_ k = 1; k <= 3; ++k)
    open.add_edge(k, k + 1, 1);
  // A node on no edge.
  Domain lonely = planar_fixtures::convex_ngon(6);
  lonely.add_node(0.1, 0.1);
  // Two crossing edges: a bow tie.
  Domain bowtie;
  for (auto [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {1, 1}, {1, 0}, {0, 1}})
    bowtie.add_node(x, y);
  for (INT_ k = 1; k <= 4; ++k)
    bowtie.add_edge(k, k % 4 + 1, 1);
  const std::pair<const Domain *, BadCase> cases[] = {
      {&open, {"open chain", 200213, {1, 3}}},
      {&lonely, {"node on no edge", 200211, {}}},
      // Crossing edges pass the edge check; the shape check finds them.
      {&bowtie, {"crossing edges", 2104, {1, 3}}},
  };
  for (const auto &[d, bc] : cases) {
    CapturedLines lines;
    Caller c(*d);
    const int status = c.run(initial_only);
    bool case_ok = status == bc.status && !lines.errors().empty() &&
                   lines.errors().front().rfind("*** ERROR " + std::to_string(bc.status) + " :", 0) == 0;
    for (INT_ e : bc.marked)
      case_ok = case_ok && c.err && c.err[e] == -1;
    ok = ok && mesher_report(case_ok, bc.what) == 0;
  }
  return ok ? 0 : 1;
}

TEST(PlanarMesher, BadInputIsRefusedWithItsNumber)
{
  EXPECT_EXIT(std::exit(bad_input()), testing::ExitedWithCode(0), "");
}

// Allocation failures anywhere in a run give an error number, leave the
// caller owning every array and leak nothing.
int mesher_allocation_failures()
{
  const Domain d = planar_fixtures::square_with_hole();
  int failures = 0;
  for (long k = 1; k < 400; ++k) {
    CapturedLines lines;
    Caller c(d);
    ug_fail_allocation_after(k);
    const int status = c.run({"mmsg=0", "ngen=0", "nqual=0", "mbackgen=2"});
    ug_fail_allocation_after(0);
    dftr2_eval_free();
    if (status == 0)
      return mesher_report(failures > 5 && c.oracle(d).empty(), "run after the last failure");
    ++failures;
    if (lines.errors().empty())
      return mesher_report(false,
                           "failure " + std::to_string(k) + " not reported: " + std::to_string(status));
  }
  return mesher_report(false, "never succeeded");
}

TEST(PlanarMesher, AllocationFailuresAreReportedWithoutLeaks)
{
  EXPECT_EXIT(std::exit(mesher_allocation_failures()), testing::ExitedWithCode(0), "");
}

// A rectangle 1 x 3 with nodes at its corners: node 2 lies between edges of
// lengths 1 and 3.
Domain mesher_rectangle()
{
  Domain d;
  for (auto [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {1, 0}, {1, 3}, {0, 3}})
    d.add_node(x, y);
  for (INT_ k = 1; k <= 4; ++k)
    d.add_edge(k, k % 4 + 1, 1);
  return d;
}

// The background grid a run makes from the box triangulation of the
// boundary nodes: written (mode 1), handed out with the evaluator on it
// (mode 3), or used for the run (mode 2).
int background_modes()
{
  ScratchDir dir;
  ug_set_case_name(dir.file("case").c_str());
  bool ok = true;
  {
    Caller c(planar_fixtures::convex_ngon(12));
    ok = ok && mesher_report(c.run({"mmsg=0", "mbackgen=1"}) == 0, "mode 1") == 0;
    FILE *f = ug_fopen(dir.file("case.back.b8.ugrid"), "r");
    INT_ head[7] = {};
    if (f) {
      ug_file_info(dir.file("case.back.b8.ugrid"), nullptr, nullptr, nullptr);
      ok = ok && ug_fread(head, sizeof(INT_), 7, f) == 7;
      EXPECT_EQ(ug_fclose(f), 0);
    }
    // 12 boundary nodes and 4 box corners, 2 x 16 - 2 - 4 triangles.
    ok = ok && mesher_report(head[0] == 16 && head[1] == 26 && head[2] == 0, "mode 1 grid file") == 0;
    std::ifstream func(dir.file("case.back.b8.sfunc"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(func)), std::istreambuf_iterator<char>());
    ok = ok && mesher_report(bytes.find("dfbg") != std::string::npos && bytes.size() >= 17 * 8,
                             "mode 1 function") == 0;
    dftr2_eval_free();
  }
  {
    const Domain d = mesher_rectangle();
    Caller c(d);
    ok = ok && mesher_report(c.run({"mmsg=0", "mbackgen=3", "cdf=1"}) == 0, "mode 3") == 0;
    ok = ok && mesher_report(c.ntria == 0 && c.nnode == 4 && !c.tria && c.nbg_tria == 10 && c.nbg_node == 8 &&
                                 c.bg_tria && c.bg_xy && c.bg_df && c.bg_df[2] == 2.0,
                             "mode 3 counts") == 0;
    INT_ hint = 1;
    double df = 0.0;
    const int status = dftr2_eval(&hint, &df, nullptr, nullptr, 1.0, 0.0);
    ok = ok && mesher_report(status == 0 && std::fabs(df - 2.0) < 1e-12,
                             "mode 3 evaluator " + std::to_string(df)) == 0;
    dftr2_eval_free();
  }
  {
    const Domain d = planar_fixtures::annulus();
    Caller c(d);
    ok = ok && mesher_report(c.run({"mmsg=0", "mbackgen=2", "ngen=0", "mw_func=1"}) == 0, "mode 2") == 0;
    ok = ok && mesher_report(c.oracle(d).empty() && c.nbg_tria == 2 * 96 + 2, "mode 2 grid") == 0;
    ok = ok && mesher_report(exists(dir.file("case.out.b8.sfunc")), "spacing function file") == 0;
  }
  return ok ? 0 : 1;
}

// Metric space from the boundary with no initial normal spacing array (the
// argument is null): the run and its metric function file succeed.
int metric_without_normal_spacing()
{
  ScratchDir dir;
  ug_set_case_name(dir.file("metric").c_str());
  const Domain d = planar_fixtures::square_with_hole();
  Caller c(d);
  const int status = c.run({"mmsg=0", "ngen=0", "mmetds=1", "mw_func=1"});
  return mesher_report(status == 0 && c.oracle(d).empty() && exists(dir.file("metric.out.b8.sfunc")),
                       "metric run " + std::to_string(status));
}

TEST(PlanarMesher, MetricSpaceWithoutNormalSpacingArray)
{
  EXPECT_EXIT(std::exit(metric_without_normal_spacing()), testing::ExitedWithCode(0), "");
}

TEST(PlanarMesher, BackgroundGridModes)
{
  EXPECT_EXIT(std::exit(background_modes()), testing::ExitedWithCode(0), "");
}

// A caller's background grid: the square [-1, 2]^2 in two triangles with
// spacing 0.25 and its four boundary edges.
void give_background(Caller &c, double x0)
{
  c.nbg_node = 4, c.nbg_tria = 2, c.nbg_be = 4;
  c.bg_xy = counted(std::vector<double>{0, 0, x0, -1, 2, -1, 2, 2, x0, 2});
  c.bg_df = counted(std::vector<double>{0, 0.25, 0.25, 0.25, 0.25});
  c.bg_tria = counted(std::vector<INT_>{0, 0, 0, 1, 2, 3, 1, 3, 4});
  c.bg_edge = counted(std::vector<INT_>{0, 0, 1, 2, 2, 3, 3, 4, 4, 1});
  c.bg_id = counted(std::vector<INT_>{0, 1, 1, 1, 1});
}

int caller_background()
{
  bool ok = true;
  {
    // Regenerated along the background boundary to its spacing: 12 edges a
    // side.
    Domain d = planar_fixtures::convex_ngon(6);
    Caller c(d);
    give_background(c, -1.0);
    ok = ok && mesher_report(c.run({"mmsg=0", "ngen=0"}) == 0, "regeneration") == 0;
    bool on_box = c.nbe == 48 && c.nnode == 48 && c.ntria > 0;
    for (INT_ v = 1; on_box && v <= c.nnode; ++v) {
      const double x = c.xy[2 * v], y = c.xy[2 * v + 1];
      on_box = std::fabs(x + 1) < 1e-12 || std::fabs(x - 2) < 1e-12 || std::fabs(y + 1) < 1e-12 ||
               std::fabs(y - 2) < 1e-12;
    }
    ok = ok && mesher_report(on_box, "regenerated edges " + std::to_string(c.nbe)) == 0;
  }
  {
    // Without regeneration a background that misses a boundary node fails.
    CapturedLines lines;
    Caller c(planar_fixtures::convex_ngon(6));
    give_background(c, 0.0);
    const int status = c.run({"mmsg=0", "ngen=0", "mbgen=0"});
    ok = ok &&
         mesher_report(status == 2102 && !lines.errors().empty() &&
                           lines.errors().front() ==
                               "*** ERROR 2102 : unable to find all initial nodes in background grid ***",
                       "missing node " + std::to_string(status)) == 0;
  }
  return ok ? 0 : 1;
}

TEST(PlanarMesher, CallerBackgroundGrid)
{
  EXPECT_EXIT(std::exit(caller_background()), testing::ExitedWithCode(0), "");
}

// Sources inserted as nodes: those too close to the boundary go.
int source_check_run()
{
  bool ok = true;
  const Domain d = planar_fixtures::convex_ngon(12);
  {
    Caller c(d);
    c.nsrc = 2;
    c.src_df = counted(std::vector<double>{0, 0.1, 0.1});
    c.src_xy = counted(std::vector<double>{0, 0, 0.0, 0.0, 0.99, 0.0});
    ok = ok && mesher_report(c.run({"mmsg=0", "ngen=0", "msource=1"}) == 0 && c.nsrc == 1 &&
                                 c.src_xy[2] == 0.0 && c.oracle(d).empty(),
                             "one source kept") == 0;
  }
  {
    Caller c(d);
    c.nsrc = 1;
    c.src_df = counted(std::vector<double>{0, 0.1});
    c.src_xy = counted(std::vector<double>{0, 0, 0.99, 0.0});
    ok = ok &&
         mesher_report(c.run({"mmsg=0", "ngen=0", "msource=1"}) == 0 && c.nsrc == 0 && !c.src_df && !c.src_xy,
                       "all sources deleted") == 0;
  }
  return ok ? 0 : 1;
}

TEST(PlanarMesher, SourcesTooCloseToTheBoundaryAreDeleted)
{
  EXPECT_EXIT(std::exit(source_check_run()), testing::ExitedWithCode(0), "");
}

} // namespace
