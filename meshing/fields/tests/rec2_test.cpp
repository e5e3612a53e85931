#include "geom_test_util.h"
#include "rec2.h"
#include "rec2_test_util.h"

#include <string>
#include <vector>

namespace
{

// Runs rec2_plane over a whole triangulation with every element flagged.
struct Reconnect {
  INT_ start = 1, swaps = -1, display = 0;
  std::vector<INT_> changed, flag, pending;
  std::vector<double> metric; // three per node, empty for none

  INT_ operator()(Triangulation &t, INT_ criterion, INT_ first = 1, INT_ message = 0,
                  REC2_Display_Hook hook = nullptr)
  {
    const std::size_t n1 = static_cast<std::size_t>(t.ntria) + 1;
    if (changed.size() != n1)
      changed.assign(n1, 0);
    if (flag.size() != n1)
      flag.assign(n1, 1);
    pending.assign(n1, -77); // garbage: the passes must not need it cleared
    const auto *met = metric.empty() ? nullptr : reinterpret_cast<const DFTR2_Met *>(metric.data());
    return rec2_plane(&display, &start, first, message, criterion, met ? 1 : 0, t.ntria, t.nnode, &swaps,
                      t.nbr.data(), t.tria.data(), changed.data(), flag.data(), pending.data(), met,
                      t.xy.data(), hook);
  }
};

Triangulation quad_pair(std::initializer_list<double> p1, std::initializer_list<double> p2,
                        std::initializer_list<double> p3, std::initializer_list<double> p4)
{
  Triangulation t;
  for (auto p : {p1, p2, p3, p4})
    t.xy.insert(t.xy.end(), p);
  t.nnode = 4;
  t.add_tria(1, 2, 3);
  t.add_tria(3, 2, 4);
  t.build_neighbors();
  return t;
}

TEST(Rec2SwapTest, PairTable)
{
  struct Case {
    const char *what;
    Triangulation t;
    INT_ delaunay, minmax;
  } cases[] = {
      // Long diagonal P2-P3 between two obtuse triangles.
      {"long diagonal", quad_pair({-1, 0}, {0, -3}, {0, 3}, {1, 0}), 1, 1},
      {"short diagonal", quad_pair({-3, 0}, {0, -1}, {0, 1}, {3, 0}), 0, 0},
      {"unit square", quad_pair({0, 0}, {1, 0}, {0, 1}, {1, 1}), 0, 0},
      // P4 beyond the line P1-P2: candidate (P1, P2, P4) is negative.
      {"non-convex", quad_pair({-1, 0}, {0, -3}, {0, 3}, {-0.5, -2}), 0, 0},
      // (P1, P2, P3) is negative; both candidates are positive.
      {"folded", quad_pair({0.5, 0}, {0, -1}, {0, 1}, {1, 0}), 1, 1},
      // Nearly co-circular: gains below the threshold.
      {"almost a square", quad_pair({0, 0}, {1, 0}, {0, 1}, {1, 1.0002}), 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dftr2_minmax_angle_flag(1, 0, 1, 2, 3, 4, nullptr, c.t.xy.data()), c.delaunay);
    EXPECT_EQ(dftr2_minmax_angle_flag(2, 0, 1, 2, 3, 4, nullptr, c.t.xy.data()), c.minmax);
    EXPECT_EQ(dftr2_minmax_angle_flag(7, 0, 1, 2, 3, 4, nullptr, c.t.xy.data()), c.minmax);
  }
}

TEST(Rec2SwapTest, MetricChangesTheDecision)
{
  // A short diagonal in physical space; a metric that stretches y tenfold
  // makes it the long one.
  const Triangulation t = quad_pair({-1, 0}, {0, -0.3}, {0, 0.3}, {1, 0});
  const double met[15] = {0, 0, 0, 1, 0, 100, 1, 0, 100, 1, 0, 100, 1, 0, 100};
  const auto *m = reinterpret_cast<const DFTR2_Met *>(met);
  for (INT_ criterion : {1, 2}) {
    EXPECT_EQ(dftr2_minmax_angle_flag(criterion, 0, 1, 2, 3, 4, m, t.xy.data()), 0);
    EXPECT_EQ(dftr2_minmax_angle_flag(criterion, 1, 1, 2, 3, 4, m, t.xy.data()), 1);
  }
  // An isotropic metric measures angles as the plane does.
  const double iso[15] = {0, 0, 0, 4, 0, 4, 4, 0, 4, 4, 0, 4, 4, 0, 4};
  EXPECT_EQ(dftr2_minmax_angle_flag(1, 1, 1, 2, 3, 4, reinterpret_cast<const DFTR2_Met *>(iso), t.xy.data()),
            0);
}

TEST(Rec2Plane, RandomPointsBecomeTheirDelaunayTriangulation)
{
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Triangulation t = sweep_triangulation(600, seed);
    ASSERT_EQ(check_triangulation(t), "");
    ASSERT_GT(delaunay_report(t, 1e-12).failing, 100);
    Reconnect run;
    ASSERT_EQ(run(t, REC2_DELAUNAY), 0);
    EXPECT_GT(run.swaps, 0);
    ASSERT_EQ(check_triangulation(t), "");
    // The neighbour arrays match the connectivity.
    const std::vector<INT_> nbr = t.nbr;
    t.build_neighbors();
    EXPECT_EQ(t.nbr, nbr);
    // Every interior edge passes the empty-circumcircle test, so this is
    // the Delaunay triangulation of the points; the only exceptions allowed
    // are the nearly co-circular pairs that the swap threshold (a cotangent
    // gain of 0.001) leaves alone, whose facing angles exceed pi by less
    // than that.
    const DelaunayReport r = delaunay_report(t, 1e-12);
    EXPECT_LE(r.failing, 2);
    EXPECT_LT(r.max_excess, 1e-3);
    EXPECT_EQ(run.start, 1);
    // A second call finds nothing to do.
    const std::vector<INT_> tria = t.tria;
    Reconnect again;
    ASSERT_EQ(again(t, REC2_DELAUNAY), 0);
    EXPECT_EQ(again.swaps, 0);
    EXPECT_EQ(t.tria, tria);
  }
}

TEST(Rec2Plane, MinMaxAngleSettlesToo)
{
  Triangulation t = sweep_triangulation(400, 5);
  Reconnect run;
  ASSERT_EQ(run(t, REC2_MIN_MAX_ANGLE), 0);
  EXPECT_GT(run.swaps, 0);
  ASSERT_EQ(check_triangulation(t), "");
  Reconnect again;
  ASSERT_EQ(again(t, REC2_MIN_MAX_ANGLE), 0);
  EXPECT_EQ(again.swaps, 0);
  // With a uniform isotropic metric nothing changes either.
  Reconnect metric;
  metric.metric.assign(3 * (static_cast<std::size_t>(t.nnode) + 1), 0.0);
  for (INT_ i = 1; i <= t.nnode; ++i)
    metric.metric[3 * i] = metric.metric[3 * i + 2] = 9.0;
  ASSERT_EQ(metric(t, REC2_MIN_MAX_ANGLE), 0);
  EXPECT_EQ(metric.swaps, 0);
}

TEST(Rec2Plane, CriterionZeroTouchesNothing)
{
  Triangulation t = sweep_triangulation(50, 9);
  const Triangulation before = t;
  Reconnect run;
  run.start = -3;
  run.swaps = 1234;
  run(t, REC2_NONE);
  EXPECT_EQ(run.start, -3);
  EXPECT_EQ(run.swaps, 1234);
  EXPECT_EQ(t.tria, before.tria);
  EXPECT_EQ(t.nbr, before.nbr);
  EXPECT_EQ(run.changed, std::vector<INT_>(run.changed.size(), 0));
  EXPECT_EQ(run.pending, std::vector<INT_>(run.pending.size(), -77));
}

TEST(Rec2Plane, SwapMarksTheChangedPairAndKeepsOuterNeighbours)
{
  // The long-diagonal pair, with a neighbour on each outer edge.
  Triangulation t = quad_pair({-1, 0}, {0, -3}, {0, 3}, {1, 0});
  t.xy.insert(t.xy.end(), {-2, -2, -2, 2, 2, 2, 2, -2}); // nodes 5..8
  t.nnode = 8;
  t.add_tria(1, 5, 2); // across P1-P2
  t.add_tria(3, 6, 1); // across P3-P1
  t.add_tria(4, 7, 3); // across P4-P3
  t.add_tria(2, 8, 4); // across P2-P4
  t.build_neighbors();
  Reconnect run;
  run.flag = {0, 1, 0, 0, 0, 0, 0};
  ASSERT_EQ(run(t, REC2_DELAUNAY), 0);
  EXPECT_EQ(run.swaps, 1);
  EXPECT_EQ(run.changed, (std::vector<INT_>{0, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<INT_>(t.tria.begin() + 3, t.tria.begin() + 9), (std::vector<INT_>{1, 2, 4, 4, 3, 1}));
  EXPECT_EQ(check_triangulation(t), "");
  const std::vector<INT_> nbr = t.nbr;
  t.build_neighbors();
  EXPECT_EQ(t.nbr, nbr);
}

TEST(Rec2Plane, ANodeWithThreeElementsKeepsThem)
{
  // Node 4 inside the triangle (1, 2, 3), close to edge 1-2.
  Triangulation t;
  t.xy.insert(t.xy.end(), {0, 0, 4, 0, 2, 3, 2, 0.05});
  t.nnode = 4;
  t.add_tria(1, 2, 4);
  t.add_tria(2, 3, 4);
  t.add_tria(3, 1, 4);
  t.build_neighbors();
  const std::vector<INT_> tria = t.tria;
  for (INT_ criterion : {1, 2}) {
    Reconnect run;
    ASSERT_EQ(run(t, criterion), 0);
    EXPECT_EQ(run.swaps, 0);
    EXPECT_EQ(t.tria, tria);
  }
}

// A strip of bad pairs: elements 2 k - 1 and 2 k form the long-diagonal
// pair around x = 3 k; neighbouring pairs share no edge.
Triangulation bad_pairs(int pairs)
{
  Triangulation t;
  for (int k = 0; k < pairs; ++k) {
    const double x = 3.0 * k;
    t.xy.insert(t.xy.end(), {x - 1, 0, x, -3, x, 3, x + 1, 0});
    const INT_ b = 4 * k;
    t.add_tria(b + 1, b + 2, b + 3);
    t.add_tria(b + 3, b + 2, b + 4);
  }
  t.nnode = 4 * pairs;
  t.build_neighbors();
  return t;
}

TEST(Rec2Plane, StartAndFirstElementBoundTheWork)
{
  struct Case {
    const char *what;
    INT_ start, first;
    std::vector<INT_> flag;
    INT_ swaps, start_after;
    std::vector<INT_> changed;
  } cases[] = {
      {"all", 1, 1, {0, 1, 1, 1, 1, 1, 1}, 3, 1, {0, 1, 1, 1, 1, 1, 1}},
      {"from element 3", 3, 1, {0, 1, 1, 1, 1, 1, 1}, 2, 3, {0, 0, 0, 1, 1, 1, 1}},
      {"first element 4", 1, 4, {0, 1, 1, 1, 1, 1, 1}, 1, 1, {0, 0, 0, 0, 0, 1, 1}},
      // Element 4's partner 3 lies below |start|: a negative start excludes it.
      {"negative start -4", -4, 1, {0, 1, 1, 1, 1, 1, 1}, 1, -4, {0, 0, 0, 0, 0, 1, 1}},
      // Element 3 cannot start, but its pair is swapped from element 4
      // (the lowest element touched is then 3).
      {"flag 0 on the lower element", 1, 1, {0, 1, 1, 0, 1, 0, 0}, 2, 1, {0, 1, 1, 1, 1, 0, 0}},
      {"positive start 4 touching 3", 4, 1, {0, 1, 1, 0, 1, 1, 1}, 2, 3, {0, 0, 0, 1, 1, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Triangulation t = bad_pairs(3);
    Reconnect run;
    run.start = c.start;
    run.flag = c.flag;
    ASSERT_EQ(run(t, REC2_DELAUNAY, c.first), 0);
    EXPECT_EQ(run.swaps, c.swaps);
    EXPECT_EQ(run.start, c.start_after);
    EXPECT_EQ(run.changed, c.changed);
    EXPECT_EQ(check_triangulation(t), "");
  }
}

std::vector<INT_> g_display_calls;
void display_spy(INT_ mode, INT_ *flag, INT_ nelem, INT_ nnode, INT_ nquad, INT_ *, INT_ *quad, double *)
{
  g_display_calls.insert(g_display_calls.end(), {mode, *flag, nelem, nnode, nquad, quad ? 1 : 0});
  *flag = 1; // the display asks to stop after the first picture
}

TEST(Rec2Plane, ReportLinesAndDisplayHook)
{
  Triangulation t = bad_pairs(2);
  Reconnect run;
  run.display = 2;
  g_display_calls.clear();
  testing::internal::CaptureStdout();
  ASSERT_EQ(run(t, REC2_DELAUNAY, 1, 2, &display_spy), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "2D-Reconnection    : Nodes, Elements   =         8         4\n"
            "2D-Reconnection    : Trias Reconnected =         2\n");
  EXPECT_EQ(g_display_calls, (std::vector<INT_>{0, 2, 4, 8, 0, 0}));
  EXPECT_EQ(run.display, 1);
}

} // namespace
