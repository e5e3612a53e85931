// Node spacing from grid edges, filling of unset values, boundary shortest
// and longest edges, spacing growth, boundary smoothing and node vectors.
#include "glue_blocks.h"
#include "ru3.h"
#include "ru3_df.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using fixtures::CapturedLines;

namespace
{

double dft_len(const double *xyz, INT_ a, INT_ b)
{
  return std::hypot(xyz[3 * a] - xyz[3 * b], xyz[3 * a + 1] - xyz[3 * b + 1],
                    xyz[3 * a + 2] - xyz[3 * b + 2]);
}

// Factor x mean tet-edge length at every node, an edge counted once per tet:
// the interior route, computed on its own.
std::vector<double> dft_tet_route(INT_ nnode, INT_ ntet, const INT_ *tet, const double *xyz, double factor)
{
  std::vector<double> sum(nnode + 1, 0.0), n(nnode + 1, 0.0);
  for (INT_ t = 1; t <= ntet; ++t)
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (i != j) {
          sum[tet[4 * t + i]] += dft_len(xyz, tet[4 * t + i], tet[4 * t + j]);
          n[tet[4 * t + i]] += 1.0;
        }
  for (INT_ i = 1; i <= nnode; ++i)
    sum[i] = n[i] > 0 ? factor * sum[i] / n[i] : 0.0;
  return sum;
}

} // namespace

// A grid whose tets all touch the boundary takes the boundary route; one
// tet of four interior nodes switches every node to the tet-edge route.
TEST(Ru3DfTest, DffSwitchesRouteWithOneInteriorTet)
{
  glue_fixture::GlueGrid g;
  glue_fixture::glue_fill(g, fixtures::kuhn_grid(2), 0.0, false);
  ASSERT_EQ(g.nnode, 27);
  ASSERT_EQ(g.nbnode, 26);
  std::vector<INT_> work(64);
  std::vector<double> df(64, -1.0);
  ru3_dff(g.ntria, g.ntet, g.nnode, g.nbnode, g.tria, g.tet, work.data(), g.xyz, 2.0, df.data());
  // Boundary nodes: mean length of their face edges, no factor.
  for (INT_ node : {1, 5, 26}) {
    double sum = 0.0;
    int n = 0;
    for (INT_ f = 1; f <= g.ntria; ++f)
      for (int k = 0; k < 3; ++k)
        if (g.tria[3 * f + k] == node) {
          sum += dft_len(g.xyz, node, g.tria[3 * f + (k + 1) % 3]) +
                 dft_len(g.xyz, node, g.tria[3 * f + (k + 2) % 3]);
          n += 2;
        }
    EXPECT_NEAR(df[node], sum / n, 1e-14) << node;
  }
  // The centre: the factor times the mean of its tets' boundary nodes.
  double sum = 0.0;
  int n = 0;
  for (INT_ t = 1; t <= g.ntet; ++t) {
    bool has = false;
    for (int k = 0; k < 4; ++k)
      has = has || g.tet[4 * t + k] == 27;
    if (has)
      for (int k = 0; k < 4; ++k)
        if (g.tet[4 * t + k] != 27) {
          sum += df[g.tet[4 * t + k]];
          ++n;
        }
  }
  EXPECT_NEAR(df[27], 2.0 * sum / n, 1e-14);

  // Three more interior nodes near the centre and one tet of interior nodes.
  std::vector<double> xyz(g.xyz, g.xyz + 3 * 28);
  for (double d : {0.1, 0.2, 0.3})
    xyz.insert(xyz.end(), {0.5 + d, 0.5 + (d == 0.2 ? d : 0.0), 0.5 + (d == 0.3 ? d : 0.0)});
  std::vector<INT_> tet(g.tet, g.tet + 4 * (g.ntet + 1));
  tet.insert(tet.end(), {27, 28, 29, 30});
  ru3_dff(g.ntria, g.ntet + 1, 30, g.nbnode, g.tria, tet.data(), work.data(), xyz.data(), 2.0, df.data());
  const std::vector<double> want = dft_tet_route(30, g.ntet + 1, tet.data(), xyz.data(), 2.0);
  for (INT_ i = 1; i <= 30; ++i)
    EXPECT_NEAR(df[i], want[i], 1e-14) << i;
}

// A node without contributions stays 0 (unset) instead of dividing by a zero
// count: node 5 lies on a boundary tria but in no tet of the tet-edge route.
TEST(Ru3DfTest, DffLeavesANodeWithoutContributionsUnset)
{
  const double xyz[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 5, 5};
  const INT_ tria[] = {0, 0, 0, 1, 2, 5};
  const INT_ tet[] = {0, 0, 0, 0, 1, 2, 3, 4};
  INT_ work[6];
  double df[6];
  ru3_dff(1, 1, 5, 0, tria, tet, work, xyz, 1.0, df);
  EXPECT_EQ(df[5], 0.0);
  EXPECT_NEAR(df[4], (1.0 + 2.0 * std::sqrt(2.0)) / 3.0, 1e-15);
}

// Unset nodes take the mean of the set nodes of their tets; a node reached
// only through unset nodes waits for a later sweep; none set or all set
// changes nothing.
TEST(Ru3DfTest, Df0fFillsThroughSweeps)
{
  // A chain of tets: 1 2 3 4 | 2 3 4 5 | 3 4 5 6 | 4 5 6 7; only node 7 set.
  std::vector<double> xyz(3 * 8, 0.0);
  for (INT_ i = 1; i <= 7; ++i)
    xyz[3 * i] = i, xyz[3 * i + 1] = (i % 2), xyz[3 * i + 2] = (i % 3);
  const std::vector<INT_> tet = {0, 0, 0, 0, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6, 4, 5, 6, 7};
  INT_ max_len = 0, len = 0, *list = nullptr;
  std::vector<INT_> index(9);
  ASSERT_EQ(ru3_ielin(1, 4, &max_len, 7, &len, tet.data(), nullptr, &list, index.data()), 0);
  std::vector<INT_> set(8, -1);
  std::vector<double> df = {0, 0, 0, 0, 0, 0, 1.0, 4.0};
  ru3_df0f(7, list, tet.data(), index.data(), set.data(), df.data());
  // Sweep 1: nodes 1 and 2 wait; 3 sees node 6 only; 4 sees 3 (just set),
  // 6 and 7. Sweep 2: node 1 from 3 and 4.
  for (INT_ i = 1; i <= 7; ++i)
    EXPECT_EQ(set[i], 1) << i;
  EXPECT_DOUBLE_EQ(df[3], 1.0);
  EXPECT_DOUBLE_EQ(df[4], 9.0 / 6.0);
  EXPECT_DOUBLE_EQ(df[1], (1.0 + 1.5) / 2.0);
  for (double start : {0.0, 2.5}) {
    std::vector<double> same(8, start);
    ru3_df0f(7, list, tet.data(), index.data(), set.data(), same.data());
    for (INT_ i = 1; i <= 7; ++i)
      EXPECT_EQ(same[i], start);
  }
  ug_free(list);
}

TEST(Ru3DfTest, ShortestAndLongestBoundaryEdges)
{
  const double xyz[] = {0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 4, 0, -1, 2, 0};
  const INT_ tria[] = {0, 0, 0, 1, 2, 3};
  double lo[5], hi[5];
  ru3_dfmin(1, 4, tria, xyz, lo, 2.0);
  ru3_dfmax(1, 4, tria, xyz, hi, 2.0);
  for (INT_ i = 1; i <= 3; ++i) {
    EXPECT_DOUBLE_EQ(lo[i], 6.0);
    EXPECT_DOUBLE_EQ(hi[i], 10.0);
  }
  EXPECT_DOUBLE_EQ(lo[4], 2.0 * 5.0); // on no face: the coordinate range, 4 - (-1)
  EXPECT_DOUBLE_EQ(hi[4], 0.0);
}

// The growth accumulator: nearest node, the grown mean, what is skipped, an
// empty get and save/restore.
TEST(Ru3DfTest, GrowthAccumulator)
{
  INT_ node = -1;
  double ds = -1, dist = -1;
  ru3_df_gr_get(&node, &ds, &dist); // start empty
  const double xyz[] = {0, 0, 0, 0, 0, 0, 10, 0, 0};
  const double df[] = {0, 1.0, 2.0};
  const double extra[] = {0, 0.0, 0.5};
  for (INT_ skip : {0, 3})
    ru3_df_gr(skip, 2, df, nullptr, xyz, 1.5, 1.0, 1.0, 4, 0, 0);
  ru3_df_gr(1, 2, df, nullptr, xyz, 1.5, 1.0, 0.0, 4, 0, 0);
  ru3_df_gr_get(&node, &ds, &dist);
  EXPECT_EQ(node, 0);
  EXPECT_EQ(ds, 0.0);
  EXPECT_EQ(dist, 0.0);

  // Node 1 at distance 4: h = 4 - 1 = 3, grown g = 1 + 1.5 * 3, mean g - h.
  ru3_df_gr(1, 2, df, nullptr, xyz, 1.5, 1.0, 1.0, 4, 0, 0);
  ru3_df_gr_get(&node, &ds, &dist);
  EXPECT_EQ(node, 1);
  EXPECT_DOUBLE_EQ(ds, 1.0 + 1.5 * 3.0 - 3.0);
  EXPECT_DOUBLE_EQ(dist, 4.0);
  ru3_df_gr_get(&node, &ds, &dist);
  EXPECT_EQ(node, 0);

  // Two nodes: node 1 stays nearest (node 2 is at 6 + 0.5); weights 1/rho^2.
  ru3_df_gr(1, 2, df, extra, xyz, 1.5, 1.0, 1.0, 4, 0, 0);
  ru3_df_gr(2, 2, df, extra, xyz, 1.5, 1.0, 1.0, 4, 0, 0);
  INT_ mode = 0;
  double saved[3];
  ru3_df_gr_data(&mode, &saved[0], &saved[1], &saved[2]);
  EXPECT_EQ(mode, 1);
  EXPECT_DOUBLE_EQ(saved[0], 4.0);
  const double w1 = 1.0 / 16.0, w2 = 1.0 / (6.5 * 6.5);
  const double g1 = 1.0 + 1.5 * 3.0 - 3.0, g2 = 2.0 + 1.5 * 4.0 - 4.0;
  EXPECT_DOUBLE_EQ(saved[1], w1 * g1 + w2 * g2);
  EXPECT_DOUBLE_EQ(saved[2], w1 + w2);
  INT_ clear = -1;
  ru3_df_gr_data(&clear, &saved[0], &saved[1], &saved[2]);
  ru3_df_gr_get(&node, &ds, &dist);
  EXPECT_EQ(node, 0);
  ru3_df_gr_data(&mode, &saved[0], &saved[1], &saved[2]); // mode is 1: load
  ru3_df_gr_get(&node, &ds, &dist);
  EXPECT_EQ(node, 1);
  EXPECT_DOUBLE_EQ(ds, (w1 * g1 + w2 * g2) / (w1 + w2));
}

// Smoothing stops after n sweeps, or from sweep min(n, 3) + 1 on when the
// change has settled; a constant spacing runs exactly four sweeps.
TEST(Ru3DfTest, BoundarySmoothingSweeps)
{
  glue_fixture::GlueGrid g;
  glue_fixture::glue_fill(g, fixtures::kuhn_grid(2), 0.0, false);
  std::vector<INT_> work(g.nnode + 1);
  std::vector<double> real(g.nnode + 1);
  struct Case {
    INT_ sweeps;
    bool constant;
    double ratio;
    const char *iterations;
  };
  const Case cases[] = {
      {4, true, 0.0, "Smoothing          : Iterations        =         4"},
      {9, true, 0.0, "Smoothing          : Iterations        =         4"},
      {1, false, 0.0, "Smoothing          : Iterations        =         1"},
      {2, false, 0.5, "Smoothing          : Iterations        =         2"},
  };
  for (const Case &c : cases) {
    std::vector<double> df(g.nnode + 1);
    for (INT_ i = 1; i <= g.nnode; ++i)
      df[i] = c.constant ? 0.25 : 0.1 + 0.05 * (i % 5);
    const std::vector<double> before = df;
    CapturedLines lines;
    ru3_bsmth(2, g.ntria, g.nbnode, c.sweeps, g.tria, work.data(), df.data(), real.data(), c.ratio, 1e-3);
    ASSERT_EQ(lines.messages().size(), 2u);
    EXPECT_EQ(lines.messages()[0],
              ug_sprintf("Smoothing          : Nodes, B-Faces    =%10i%10i", g.nbnode, g.ntria));
    EXPECT_EQ(lines.messages()[1], c.iterations);
    if (c.sweeps == 1) {
      // One Jacobi half step towards the face means.
      std::vector<double> sum(g.nnode + 1, 0.0), n(g.nnode + 1, 0.0);
      for (INT_ f = 1; f <= g.ntria; ++f)
        for (int k = 0; k < 3; ++k) {
          sum[g.tria[3 * f + k]] +=
              before[g.tria[3 * f]] + before[g.tria[3 * f + 1]] + before[g.tria[3 * f + 2]];
          n[g.tria[3 * f + k]] += 3;
        }
      for (INT_ i = 1; i <= g.nbnode; ++i)
        EXPECT_NEAR(df[i], before[i] + 0.5 * (sum[i] / n[i] - before[i]), 1e-15);
    }
  }
  // No sweep at all: nothing changes, nothing is said.
  std::vector<double> df(g.nnode + 1, 0.3);
  CapturedLines lines;
  ru3_bsmth(2, g.ntria, g.nbnode, 0, g.tria, work.data(), df.data(), real.data(), 0.0, 1e-3);
  EXPECT_TRUE(lines.messages().empty());
}

TEST(Ru3DfTest, NodeVectorsAreUnitOrZero)
{
  const INT_ tria[] = {0, 0, 0, 1, 2, 3, 1, 3, 2};
  const double faces[] = {0, 0, 0, 0, 0, 2, 0, 0, -2};
  double nodes[3 * 5];
  ru3_bv(1, 4, tria, faces, nodes);
  EXPECT_EQ(nodes[3 * 1 + 2], 1.0);
  EXPECT_EQ(nodes[3 * 4 + 0], 0.0); // on no face
  ru3_bv(2, 4, tria, faces, nodes);
  for (int k = 3; k < 15; ++k)
    EXPECT_EQ(nodes[k], 0.0) << k; // cancelling vectors give zero, not NaN
}
