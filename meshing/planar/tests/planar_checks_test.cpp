// The checks of a field pass on hand-placed candidates: pair checks in and
// around a triangle, node checks against boundary edges, and short-edge
// deletion on small metric grids.
#include "dftr2.h"
#include "molv2_internal.h"
#include "tet_grid_fixtures.h"
#include "ug2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using fixtures::CapturedLines;

namespace
{

// Four triangles in a row: T1 (1,2,3), T2 (2,4,3), T3 (2,5,4), T4 (5,6,4);
// T1 and T4 share no corner.
struct Row {
  std::vector<double> xy{0, 0, 0, 0, 4, 0, 0, 4, 4, 4, 8, 0, 8, 4};
  std::vector<INT_> tria{0, 0, 0, 1, 2, 3, 2, 4, 3, 2, 5, 4, 5, 6, 4};
  INT_ nnode = 6, ntria = 4;
};

// Candidates of a pass: position, spacing, triangle, group.
struct Cands {
  std::vector<double> xy{0, 0}, df{0}, met{0, 0, 0}, logm{0, 0, 0};
  std::vector<INT_> tria{0}, group{0};
  INT_ n = 0;
  void add(double x, double y, double s, INT_ t, INT_ g = 0)
  {
    xy.insert(xy.end(), {x, y});
    df.push_back(s);
    met.insert(met.end(), {1.0 / (s * s), 0.0, 1.0 / (s * s)});
    logm.insert(logm.end(), {-2.0 * std::log(s), 0.0, -2.0 * std::log(s)});
    tria.push_back(t);
    group.push_back(g);
    ++n;
  }
};

// Runs the pair checks over the row; returns the status.
int pair_check(Cands &c, INT_ mode, INT_ mmet = 0)
{
  Row r;
  std::vector<INT_> start(static_cast<std::size_t>(r.nnode) + 2), by_tria(static_cast<std::size_t>(c.n) + 1),
      offset(static_cast<std::size_t>(r.ntria) + 2), mark(static_cast<std::size_t>(c.n) + 1);
  INT_ cap = 64, total = 0, error = 0;
  INT_ *list = ug_alloc_array<INT_>(&error, 65);
  int st = ug2_ielin(1, r.ntria, &cap, r.nnode, &total, r.tria.data(), nullptr, &list, start.data());
  ug_iaib(c.n, r.ntria, c.tria.data(), by_tria.data(), offset.data());
  if (st == 0)
    st = molv2_fchk(0, mode, mmet, c.n, by_tria.data(), nullptr, 0.7, c.tria.data(), list, c.group.data(),
                    r.tria.data(), offset.data(), start.data(), mark.data(), c.df.data(), c.logm.data(),
                    c.met.data(), c.xy.data());
  ug_free(list);
  return st;
}

} // namespace

TEST(PlanarPairChecks, LargerSpacingWinsTiesKeepTheLowerNumber)
{
  Cands a;
  a.add(1.0, 1.0, 1.0, 1);
  a.add(1.2, 1.0, 2.0, 1);
  ASSERT_EQ(pair_check(a, 2), 0);
  EXPECT_EQ(a.tria[1], 0);
  EXPECT_EQ(a.tria[2], 1);

  Cands b;
  b.add(1.0, 1.0, 1.0, 1);
  b.add(1.2, 1.0, 1.0, 1);
  ASSERT_EQ(pair_check(b, 2), 0);
  EXPECT_EQ(b.tria[1], 1);
  EXPECT_EQ(b.tria[2], 0);

  // Far enough apart (0.8 >= 0.7 x 1): both stay.
  Cands c;
  c.add(1.0, 1.0, 1.0, 1);
  c.add(1.8, 1.0, 1.0, 1);
  ASSERT_EQ(pair_check(c, 2), 0);
  EXPECT_EQ(c.tria[1], 1);
  EXPECT_EQ(c.tria[2], 1);
}

// Candidate 1 rejects candidate 2 tentatively, then loses to candidate 3:
// candidate 2 comes back, and 2 and 3 are far enough apart.
TEST(PlanarPairChecks, RejectedScannerGivesBackItsRejections)
{
  Cands c;
  c.add(1.5, 1.0, 1.0, 1);
  c.add(1.1, 1.0, 0.5, 1);
  c.add(2.0, 1.0, 1.2, 1);
  ASSERT_EQ(pair_check(c, 2), 0);
  EXPECT_EQ(c.tria[1], 0);
  EXPECT_EQ(c.tria[2], 1);
  EXPECT_EQ(c.tria[3], 1);
}

// Advancing point: two candidates of one node merge at their midpoint with
// the mean spacing and then beat a close neighbour of larger spacing.
TEST(PlanarPairChecks, SameGroupMergesAtTheMidpointAndWins)
{
  Cands c;
  c.add(1.0, 1.0, 1.0, 1, 7);
  c.add(1.2, 1.0, 0.6, 1, 7);
  c.add(1.1, 1.5, 1.0, 1, 9);
  ASSERT_EQ(pair_check(c, 3), 0);
  EXPECT_EQ(c.tria[1], 1);
  EXPECT_EQ(c.tria[2], 0);
  EXPECT_EQ(c.tria[3], 0);
  EXPECT_DOUBLE_EQ(c.xy[2], 1.1);
  EXPECT_DOUBLE_EQ(c.xy[3], 1.0);
  EXPECT_DOUBLE_EQ(c.df[1], 0.8);
  EXPECT_EQ(c.group[1], 7);
}

// Candidates in triangles that share no corner are never compared, however
// large their spacings.
TEST(PlanarPairChecks, TrianglesWithoutACommonCornerAreNotCompared)
{
  Cands c;
  c.add(0.5, 0.5, 100.0, 1);
  c.add(7.5, 3.5, 100.0, 4);
  ASSERT_EQ(pair_check(c, 2), 0);
  EXPECT_EQ(c.tria[1], 1);
  EXPECT_EQ(c.tria[2], 4);
}

namespace
{

int evaluator_inl(INT_, INT_, INT_ *, INT_, INT_, INT_, INT_ **, INT_ *, double *, DFTR2_Met *, double *,
                  double *, DFTR2_Met *, double *, double, double, double)
{
  return 0;
}

int failing_evaluator(INT_ *, double *, double *, double *, double, double)
{
  return 1;
}

// Metric merge of two candidates of one group: a midpoint the evaluator
// cannot place leaves the pair to the ordinary rule; a failing evaluator
// returns its error.
int metric_merge()
{
  dftr2_register_eval_inl(&evaluator_inl);
  INT_ mmet = 1;
  if (dftr2_eval_inl(0, 1, &mmet, 0, 0, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, 0, 0, 0, 0, 0, 0) != 0)
    return 1;
  Cands c;
  c.add(1.0, 1.0, 1.0, 1, 7);
  c.add(1.3, 1.0, 0.8, 1, 7);
  if (pair_check(c, 3, 1) != 0)
    return 2;
  // No merge: candidate 1 kept where it was, candidate 2 (smaller) gone.
  if (c.tria[1] != 1 || c.tria[2] != 0 || c.xy[2] != 1.0 || c.group[1] != 7)
    return 3;
  dftr2_register_eval(&failing_evaluator);
  Cands d;
  d.add(1.0, 1.0, 1.0, 1, 7);
  d.add(1.3, 1.0, 0.8, 1, 7);
  CapturedLines lines;
  if (pair_check(d, 3, 1) != 2208)
    return 4;
  return 0;
}

} // namespace

TEST(PlanarPairChecks, MetricMergeWithoutEvaluation)
{
  EXPECT_EXIT(std::exit(metric_merge()), testing::ExitedWithCode(0), "");
}

namespace
{

// One triangle A(0,0), B(1,0), C(cx,cy) whose edge AB is a boundary edge;
// the other two edges lead to active triangles.
INT_ node_check(double cx, double cy, double px, double py, double s, INT_ *rejected,
                std::vector<std::string> *lines = nullptr)
{
  const std::vector<double> xy{0, 0, 0, 0, 1, 0, cx, cy}, df{0, 1, 1, 1};
  const std::vector<INT_> tria{0, 0, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3}, nbr{0, 0, 0, 2, 3, -1, 1, 1, 1, 1, 1, 1};
  std::vector<INT_> mark(4);
  std::vector<double> cxy{0, 0, px, py}, cdf{0, s};
  std::vector<INT_> ct{0, -1};
  CapturedLines capture;
  const int st =
      molv2_nnchk(1, 2, 0, 1, 3, 120.0, 0.7, 1e-8, rejected, ct.data(), nbr.data(), tria.data(), mark.data(),
                  df.data(), nullptr, nullptr, xy.data(), cdf.data(), nullptr, cxy.data());
  if (lines)
    *lines = capture.messages();
  return st == 0 ? ct[1] : -99;
}

} // namespace

TEST(PlanarNodeChecks, BoundaryDistanceAndAngle)
{
  INT_ rejected = 0;
  std::vector<std::string> lines;
  // Exactly on the boundary line: rejected as too close.
  EXPECT_EQ(node_check(0.5, 3.0, 0.5, 0.0, 1.0, &rejected, &lines), 0);
  EXPECT_EQ(rejected, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Nodes rejected that are too close to boundary = 1");
  // Well inside: accepted in its triangle.
  EXPECT_EQ(node_check(0.5, 3.0, 0.5, 0.8, 1.0, &rejected), 1);
  EXPECT_EQ(rejected, 0);
  // Close to the edge with a fine spacing: the edge is seen under about
  // 168 degrees, more than angmax.
  EXPECT_EQ(node_check(0.5, 3.0, 0.5, 0.05, 0.01, &rejected, &lines), 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Nodes rejected that could produce poor quality angle = 1");
  // Foot beyond B: only the distance counts, at 0.3 from the line with
  // spacing 0.1 it stays, at spacing 1 it goes.
  EXPECT_EQ(node_check(3.0, 1.0, 1.5, 0.3, 0.1, &rejected), 1);
  EXPECT_EQ(node_check(3.0, 1.0, 1.5, 0.3, 1.0, &rejected), 0);
}

namespace
{

// Short-edge deletion on a square of four boundary nodes with interior
// nodes under the unit metric.
struct Small {
  std::vector<double> xy{0, 0}, met{0, 0, 0}, logm{0, 0, 0}, df{0}, dist{0};
  std::vector<INT_> tria{0, 0, 0}, nbr;
  INT_ nnode = 0, ntria = 0;
  void node(double x, double y)
  {
    xy.insert(xy.end(), {x, y});
    met.insert(met.end(), {1, 0, 1});
    logm.insert(logm.end(), {0, 0, 0});
    df.push_back(1.0);
    dist.push_back(10.0 * (nnode + 1));
    ++nnode;
  }
  int run(INT_ nbn)
  {
    INT_ cap = 7 * (nnode + 1), total = 0, error = 0;
    std::vector<INT_> start(static_cast<std::size_t>(nnode) + 2);
    INT_ *list = ug_alloc_array<INT_>(&error, static_cast<std::size_t>(cap) + 1);
    nbr.assign(3 * (static_cast<std::size_t>(ntria) + 1), 0);
    (void)ug2_ielin(1, ntria, &cap, nnode, &total, tria.data(), nullptr, &list, start.data());
    (void)ug2_ieliel(ntria, list, tria.data(), start.data(), nbr.data());
    for (INT_ &e : nbr)
      if (e == 0)
        e = -1;
    std::vector<INT_> tmap(static_cast<std::size_t>(ntria) + 1), nmap(static_cast<std::size_t>(nnode) + 1),
        flag(tmap.size()), changed(tmap.size());
    INT_ first = ntria + 1;
    const int st =
        molv2_qdse(&first, 1, 30, 1, 0, 2, 0.5, std::pow(1e-16, 0.94), &ntria, &cap, &nnode, nbn, nullptr,
                   nbr.data(), &list, tria.data(), start.data(), tmap.data(), nmap.data(), flag.data(),
                   changed.data(), df.data(), logm.data(), met.data(), xy.data(), dist.data());
    ug_free(list);
    return st;
  }
};

} // namespace

TEST(PlanarShortEdges, InteriorEndGoesBoundaryEdgesStay)
{
  // Two interior nodes 0.05 apart: node 5 goes into node 6, which becomes
  // node 5 with its own coordinates and distance.
  Small a;
  for (auto [x, y] : {std::pair{0.0, 0.0}, {2.0, 0.0}, {2.0, 2.0}, {0.0, 2.0}, {1.0, 1.0}, {1.05, 1.0}})
    a.node(x, y);
  a.tria.insert(a.tria.end(), {1, 2, 6, 2, 3, 6, 3, 4, 5, 4, 1, 5, 1, 6, 5, 3, 5, 6});
  a.ntria = 6;
  ASSERT_EQ(a.run(4), 0);
  EXPECT_EQ(a.nnode, 5);
  EXPECT_EQ(a.ntria, 4);
  EXPECT_EQ(a.xy[10], 1.05);
  EXPECT_EQ(a.dist[5], 60.0);
  for (INT_ k = 3; k < 3 * (a.ntria + 1); ++k)
    EXPECT_TRUE(a.tria[k] >= 1 && a.tria[k] <= 5);
  EXPECT_EQ(ug2_chk(0, 1, a.ntria, a.nnode, a.nbr.data(), a.tria.data(), 1e-15, a.xy.data()), 0);

  // An interior node next to a boundary node goes; the boundary node stays.
  Small b;
  for (auto [x, y] : {std::pair{0.0, 0.0}, {2.0, 0.0}, {2.0, 2.0}, {0.0, 2.0}, {0.03, 0.03}})
    b.node(x, y);
  b.tria.insert(b.tria.end(), {1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 1, 5});
  b.ntria = 4;
  ASSERT_EQ(b.run(4), 0);
  EXPECT_EQ(b.nnode, 4);
  EXPECT_EQ(b.ntria, 2);
  EXPECT_EQ(b.xy[2], 0.0);

  // A short edge between two boundary nodes is never collapsed.
  Small c;
  for (auto [x, y] : {std::pair{0.0, 0.0}, {0.05, 0.0}, {1.0, 1.0}, {0.0, 1.0}})
    c.node(x, y);
  c.tria.insert(c.tria.end(), {1, 2, 3, 1, 3, 4});
  c.ntria = 2;
  ASSERT_EQ(c.run(4), 0);
  EXPECT_EQ(c.nnode, 4);
  EXPECT_EQ(c.ntria, 2);
}

// The offered front variants under constant metrics.
TEST(PlanarFrontVariants, ConstantMetrics)
{
  // Spacing 2 along x, 0.5 along y.
  const double met[3] = {0.25, 0.0, 4.0};
  double ratio = 0.0;
  INT_ which = 0;
  ASSERT_EQ(molv2_fadd_minormax(met, 1.0, 0.1, &ratio, &which), 0);
  EXPECT_NEAR(ratio, 4.0, 1e-12);
  EXPECT_EQ(which, 1);
  ASSERT_EQ(molv2_fadd_minormax(met, 0.1, 1.0, &ratio, &which), 0);
  EXPECT_EQ(which, 2);

  // Four quarter steps along y reach one metric unit (0.5) from the base.
  INT_ hint = 0;
  double s = 1.0, x = 0.0, y = 0.0;
  ASSERT_EQ(molv2_fadd_align_RK(0, &hint, &s, 0.2, 1.0, 1.0, 1.0, met, &x, &y), 0);
  EXPECT_NEAR(x, 1.0, 1e-12);
  EXPECT_NEAR(y, 1.5, 1e-12);

  // Unit metrics: the apex of the equilateral triangle over a unit edge.
  const double unit[3] = {1.0, 0.0, 1.0};
  ASSERT_EQ(molv2_fadd_optfront(0, unit, unit, 0.0, 0.0, 1.0, 0.0, &x, &y), 0);
  EXPECT_NEAR(x, 0.5, 1e-9);
  EXPECT_NEAR(y, std::sqrt(3.0) / 2, 0.01);
  // An edge of length 2 in the first metric is refused.
  EXPECT_EQ(molv2_fadd_optfront(0, unit, unit, 0.0, 0.0, 2.0, 0.0, &x, &y), 1);
  CapturedLines lines;
  ASSERT_EQ(molv2_fadd_optfront(1, unit, unit, 0.0, 0.0, 1.0, 0.0, &x, &y), 0);
  ASSERT_FALSE(lines.messages().empty());
  EXPECT_EQ(lines.messages().back().rfind("  Position is ", 0), 0u);
}
