#include "ug23_fixtures.h"
#include "ug2_df.h"

#include <cmath>

namespace
{

using fixtures::CapturedLines;

// The unit square: corners 1..4 counter-clockwise, centre 5, four trias
// around the centre and the four outer edges.
struct Diamond {
  std::vector<double> xy = {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5};
  std::vector<INT_> edge = {0, 0, 1, 2, 2, 3, 3, 4, 4, 1};
  std::vector<INT_> tria = {0, 0, 0, 1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 1, 5};
  INT_ nnode = 5, nedge = 4, ntria = 4;
};

TEST(Ug2Df, BoundaryEdgeSpacingTable)
{
  struct Case {
    double factor;
    double corner, centre;
  } cases[] = {{1.0, 1.0, 0.0}, {2.5, 2.5, 0.0}};
  for (const Case &c : cases) {
    Diamond d;
    std::vector<INT_> count(6, -9);
    std::vector<double> df(6, -1.0);
    ug2_df(d.nedge, d.nnode, d.edge.data(), count.data(), d.xy.data(), df.data(), c.factor);
    for (INT_ i = 1; i <= 4; ++i)
      EXPECT_DOUBLE_EQ(df[i], c.corner) << "node " << i;
    EXPECT_EQ(df[5], c.centre);
  }
  // Unequal edges: the mean of the two at each node.
  std::vector<double> xy = {0, 0, 0, 0, 3, 0, 3, 1};
  std::vector<INT_> edge = {0, 0, 1, 2, 2, 3};
  std::vector<INT_> count(4);
  std::vector<double> df(4);
  ug2_df(2, 3, edge.data(), count.data(), xy.data(), df.data(), 1.0);
  EXPECT_EQ(df[1], 3.0);
  EXPECT_EQ(df[2], 2.0);
  EXPECT_EQ(df[3], 1.0);
}

TEST(Ug2Dff, SpacingAfterMeshingTable)
{
  const double diag = std::sqrt(0.5);
  struct Case {
    const char *what;
    INT_ input_nodes;
    double factor;
    double corner, centre;
  } cases[] = {
      // The centre lies in no tria of added nodes only: boundary means.
      {"centre added, boundary means", 4, 3.0, 1.0, 0.0},
      {"nothing added, boundary means", 5, 3.0, 1.0, 0.0},
      // Every tria holds only added nodes: tria-edge means times the factor.
      {"everything added", 0, 1.0, (2.0 + 2.0 * diag) / 4.0, diag},
      {"everything added, factor 2", 0, 2.0, (2.0 + 2.0 * diag) / 2.0, 2.0 * diag},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Diamond d;
    std::vector<INT_> count(6);
    std::vector<double> df(6, -1.0);
    ASSERT_EQ(ug2_dff(d.nedge, d.ntria, d.nnode, c.input_nodes, d.edge.data(), d.tria.data(), c.factor,
                      count.data(), d.xy.data(), df.data()),
              0);
    for (INT_ i = 1; i <= 4; ++i)
      EXPECT_NEAR(df[i], c.corner, 1e-15) << "node " << i;
    EXPECT_NEAR(df[5], c.centre, 1e-15);
  }
}

TEST(Ug2Dff, AddedBoundaryNodesKeepZero)
{
  // An edge 5-6 of added nodes and a free node 7: the boundary-mean branch
  // leaves the added nodes at 0, on a boundary edge or not.
  Diamond d;
  d.xy.insert(d.xy.end(), {2, 0, 5, 5});
  d.edge.insert(d.edge.end(), {5, 6});
  std::vector<INT_> count(8);
  std::vector<double> df(8, -1.0);
  ASSERT_EQ(ug2_dff(5, 4, 7, 4, d.edge.data(), d.tria.data(), 1.0, count.data(), d.xy.data(), df.data()), 0);
  EXPECT_EQ(df[5], 0.0);
  EXPECT_EQ(df[6], 0.0);
  EXPECT_EQ(df[7], 0.0);
  EXPECT_EQ(df[1], 1.0);
}

TEST(Ug2Dff, NodeInNoTriaIsAnErrorAndNoNaNIsWritten)
{
  // All nodes added and an extra boundary edge 6-7 that no tria uses: the
  // tria-edge mean at nodes 6 and 7 would divide by zero.
  Diamond d;
  d.xy.insert(d.xy.end(), {2, 0, 3, 0});
  d.edge.insert(d.edge.end(), {6, 7});
  std::vector<INT_> count(8);
  std::vector<double> df(8, -1.0);
  CapturedLines lines;
  EXPECT_EQ(ug2_dff(5, 4, 7, 0, d.edge.data(), d.tria.data(), 1.0, count.data(), d.xy.data(), df.data()),
            250);
  EXPECT_EQ(lines.errors(), std::vector<std::string>{
                                "*** ERROR 250 : node spacing is not defined at node 6, which lies in no "
                                "element ***"});
  EXPECT_EQ(df, std::vector<double>(8, -1.0));
}

TEST(Ug2Df0f, FillsFromNeighboursInSweepOrder)
{
  // A strip of trias along x: nodes 1..8, bottom row odd, top row even.
  //   2---4---6---8
  //   | / | / | / |
  //   1---3---5---7
  std::vector<double> xy = {0, 0};
  for (int i = 0; i < 4; ++i)
    xy.insert(xy.end(), {double(i), 0.0, double(i), 1.0});
  std::vector<INT_> tria = {0, 0, 0};
  for (INT_ i = 0; i < 3; ++i) {
    const INT_ a = 2 * i + 1, b = a + 1, c = a + 2, e = a + 3;
    tria.insert(tria.end(), {a, c, e, a, e, b});
  }
  INT_ capacity = 0, length = 0;
  INT_ *list = nullptr;
  std::vector<INT_> index(10);
  ASSERT_EQ(ug2_ielin(1, 6, &capacity, 8, &length, tria.data(), nullptr, &list, index.data()), 0);
  ug_unique_ptr<INT_> owned(list);

  struct Case {
    const char *what;
    std::vector<double> in, out;
  } cases[] = {
      // Node 8 alone has a value: the first sweep fills 5, then 6 and 7
      // from 5 and 8 (later nodes already see earlier ones), the second
      // sweep fills 1 to 4.
      {"one value at the end", {0, 0, 0, 0, 0, 0, 0, 0, 4}, {0, 4, 4, 4, 4, 4, 4, 4, 4}},
      {"nothing to fill", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"nothing known", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Node 1 sees 3 through tria (1,3,4) and 2 through (1,4,2): 4. Node 4
      // then sees 1, 3 | 1, 2 | 3: 22 / 5; node 6 sees 3, 5 | 3, 4 | 5 ...
      {"two values", {0, 0, 2, 6, 0, 0, 0, 0, 0}, {0, 4, 2, 6, 4.4, 6, 5.68, 6, 5.92}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> df = c.in;
    std::vector<INT_> flag(9, -1);
    ug2_df0f(8, list, tria.data(), index.data(), flag.data(), df.data());
    for (INT_ i = 1; i <= 8; ++i)
      EXPECT_NEAR(df[i], c.out[i], 1e-14) << "node " << i;
  }
}

// ---------------------------------------------------------------------------
// Blended spacing at a point
// ---------------------------------------------------------------------------

struct Blend {
  double xy[8] = {0, 0, 0, 0, 10, 0, 0, 10}; // nodes 1 (0,0), 2 (10,0), 3 (0,10)
  double df[4] = {0, 1, 2, 0};
  ~Blend()
  {
    INT_ node = -1;
    double a, b, c;
    ug2_df_gr_data(&node, &a, &b, &c);
  }
};

TEST(Ug2DfGr, SingleNodeContributionTable)
{
  struct Case {
    const char *what;
    double growth, offset_factor, x, y;
    double spacing, distance;
  } cases[] = {
      {"no growth", 1.0, 0.0, 10, 0, 1.0, 10.0},
      {"growth 1.2 from the node", 1.2, 0.0, 10, 0, 3.0, 10.0},
      {"growth beyond an offset of 4 spacings", 1.2, 4.0, 10, 0, 1.0 + 0.2 * 6.0, 10.0},
      {"inside the offset", 1.5, 20.0, 3, 4, 1.0, 5.0},
      {"point on the node", 1.3, 0.0, 0, 0, 1.0, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Blend b;
    ug2_df_gr(1, 3, b.df, nullptr, b.xy, c.growth, c.offset_factor, 1.0, c.x, c.y);
    INT_ node = -1;
    double s = -1, d = -1;
    ASSERT_EQ(ug2_df_gr_get(&node, &s, &d), 0);
    EXPECT_EQ(node, 1);
    EXPECT_NEAR(s, c.spacing, 1e-12);
    EXPECT_EQ(d, c.distance);
  }
}

TEST(Ug2DfGr, WeightsFavourTheNearerNode)
{
  Blend b;
  // (2, 0): 2 from node 1 (spacing 1), 8 from node 2 (spacing 2); weights
  // 1/4 and 1/64.
  ug2_df_gr(1, 3, b.df, nullptr, b.xy, 1.0, 0.0, 1.0, 2, 0);
  ug2_df_gr(2, 3, b.df, nullptr, b.xy, 1.0, 0.0, 1.0, 2, 0);
  INT_ node;
  double s, d;
  ASSERT_EQ(ug2_df_gr_get(&node, &s, &d), 0);
  EXPECT_EQ(node, 1);
  EXPECT_DOUBLE_EQ(s, (1.0 / 4 + 2.0 / 64) / (1.0 / 4 + 1.0 / 64));
  EXPECT_EQ(d, 2.0);
  // A distance offset makes node 2 the nearer one; the weight of node 1 is
  // now 1/(2 + 7)^2, its contribution still uses the plain distance.
  const double offset[4] = {0, 7, 0, 0};
  ug2_df_gr(1, 3, b.df, offset, b.xy, 1.0, 0.0, 1.0, 2, 0);
  ug2_df_gr(2, 3, b.df, offset, b.xy, 1.0, 0.0, 1.0, 2, 0);
  ASSERT_EQ(ug2_df_gr_get(&node, &s, &d), 0);
  EXPECT_EQ(node, 2);
  EXPECT_EQ(d, 8.0);
  EXPECT_DOUBLE_EQ(s, (1.0 / 81 + 2.0 / 64) / (1.0 / 81 + 1.0 / 64));
}

TEST(Ug2DfGr, IgnoredCallsAndAnEmptyAccumulator)
{
  Blend b;
  ug2_df_gr(0, 3, b.df, nullptr, b.xy, 1.0, 0.0, 1.0, 1, 1);  // node 0
  ug2_df_gr(4, 3, b.df, nullptr, b.xy, 1.0, 0.0, 1.0, 1, 1);  // beyond the bound
  ug2_df_gr(1, 3, b.df, nullptr, b.xy, 1.0, 0.0, 0.0, 1, 1);  // weight 0
  ug2_df_gr(1, 3, b.df, nullptr, b.xy, 1.0, 0.0, -1.0, 1, 1); // negative weight
  auto expect_empty = [] {
    INT_ node = 7;
    double s = 7, d = 7;
    ASSERT_EQ(ug2_df_gr_get(&node, &s, &d), 0);
    EXPECT_EQ(node, 0);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(d, 0.0);
  };
  expect_empty();
  ug2_df_gr(2, 3, b.df, nullptr, b.xy, 1.0, 0.0, 1.0, 1, 1);
  INT_ node;
  double s, d;
  ASSERT_EQ(ug2_df_gr_get(&node, &s, &d), 0);
  EXPECT_EQ(node, 2);
  expect_empty();
}

TEST(Ug2DfGr, SaveAndRestoreInterleaveTwoEvaluations)
{
  Blend b;
  ug2_df_gr(2, 3, b.df, nullptr, b.xy, 1.0, 0.0, 1.0, 9, 0);
  INT_ node = 0;
  double d, ws, w;
  ug2_df_gr_data(&node, &d, &ws, &w);
  EXPECT_EQ(node, 2);
  EXPECT_EQ(d, 1.0);
  // Another evaluation in between.
  ug2_df_gr_data(&(node = -1), &d, &ws, &w);
  ug2_df_gr(1, 3, b.df, nullptr, b.xy, 1.0, 0.0, 1.0, 0, 1);
  INT_ n2;
  double s2, d2;
  ASSERT_EQ(ug2_df_gr_get(&n2, &s2, &d2), 0);
  EXPECT_EQ(n2, 1);
  // Restore and finish the first.
  node = 2;
  ug2_df_gr_data(&node, &d, &ws, &w);
  ug2_df_gr(1, 3, b.df, nullptr, b.xy, 1.0, 0.0, 1.0, 9, 0);
  ASSERT_EQ(ug2_df_gr_get(&n2, &s2, &d2), 0);
  EXPECT_EQ(n2, 2);
  EXPECT_EQ(d2, 1.0);
  EXPECT_DOUBLE_EQ(s2, (2.0 / 1 + 1.0 / 81) / (1.0 / 1 + 1.0 / 81));
}

TEST(Ug2DfGr, PointOnANodeOfZeroSpacingIsAnErrorNotNaN)
{
  Blend b;
  // Node 3 has spacing 0; the point lies on it.
  ug2_df_gr(1, 3, b.df, nullptr, b.xy, 1.0, 0.0, 1.0, 0, 10);
  ug2_df_gr(3, 3, b.df, nullptr, b.xy, 1.0, 0.0, 1.0, 0, 10);
  INT_ node = 5;
  double s = 5, d = 5;
  CapturedLines lines;
  EXPECT_EQ(ug2_df_gr_get(&node, &s, &d), 251);
  EXPECT_EQ(lines.errors(),
            std::vector<std::string>{"*** ERROR 251 : blended node spacing is not defined near node 3 ***"});
  EXPECT_EQ(node, 0);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(d, 0.0);
  // The accumulator is empty again.
  ug2_df_gr(1, 3, b.df, nullptr, b.xy, 1.0, 0.0, 1.0, 0, 10);
  ASSERT_EQ(ug2_df_gr_get(&node, &s, &d), 0);
  EXPECT_EQ(s, 1.0);
}

} // namespace
