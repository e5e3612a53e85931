// Planar triangle evaluations, boundary metrics and the quality output.
#include "dftr2_qual.h"
#include "dftr_test_grid.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

using dftr_test::CapturedLines;

namespace
{

// Empties the shared log-metric accumulator and the nearest-node record.
void reset_planar_state()
{
  // Storing -2 alone does not empty the sums; the contribution that follows triggers the reset and
  // is itself dropped. This also ends a switched-off state left by an earlier test.
  INT_ count = -2;
  double w = 0.0, sum[3] = {0, 0, 0};
  dftr2_met_eval_interpol_data(&count, &w, sum);
  const DFTR2_Met zero = {0, 0, 0};
  (void)dftr2_met_eval_interpol(zero, nullptr, 1.0); // a count below -1 empties
  // Here -1 empties the nearest-node record, whereas 0 would read it.
  INT_ none = -1;
  double d = 0.0;
  dftr2_tr_eval_gr_data(&none, &d);
}

// What the writer was given.
struct Written {
  int calls = 0;
  std::string name;
  INT_ dim = 0, n = 0, nfields = 0;
  std::vector<INT_> kinds;
  std::vector<double> data;
  // The spy returns this value, so a test can play a writer that succeeds or fails.
  int result = 0;
} written;

int spy_writer(const char *name, INT_ dim, INT_ n, INT_ nfields, INT_ r1, INT_ r2, double r3, INT_ r4,
               const INT_ *kinds, INT_ r5, INT_ r6, INT_ r7, const double *data, INT_ r8, INT_ r9, INT_ r10)
{
  ++written.calls;
  written.name = name;
  written.dim = dim;
  written.n = n;
  written.nfields = nfields;
  // The OR of these arguments is 0 only if each of them is 0.
  EXPECT_EQ(r1 | r2 | r4 | r5 | r6 | r7 | r8 | r9 | r10, 0);
  EXPECT_EQ(r3, 0.0);
  written.kinds.assign(kinds, kinds + nfields);
  // Values start at index 1 and fill nfields * n places. They are copied so that the test can look
  // at them after the call has returned, whatever becomes of the caller's buffer.
  written.data.assign(data + 1, data + 1 + static_cast<std::size_t>(nfields) * n);
  return written.result;
}

// The accumulator, the record, the registered writer and the captured data outlive a single test,
// so they are reset on both sides of each one.
class Dftr2Qual : public ::testing::Test
{
protected:
  void SetUp() override
  {
    reset_planar_state();
    written = Written{};
    dftr2_mesh_register_write_func(nullptr);
    // The case name becomes the stem of the output name, as in wing.qua.solb.
    ug_set_case_name("wing");
  }
  void TearDown() override
  {
    reset_planar_state();
    dftr2_mesh_register_write_func(nullptr);
    // Runs even when an assertion has ended the test early, so an armed allocation failure does
    // not reach the next test.
    ug_fail_allocation_after(0);
  }
};

// Spacings along the eigenvectors of a planar metric, ascending.
void spacings(const DFTR2_Met m, double h[2])
{
  double eig[2], P[4];
  ASSERT_EQ(dftr2_met_eigen(m, eig, P), 0);
  // An eigenvalue is 1 / h^2, so the largest one gives the smallest spacing. Taking max and min
  // makes the result independent of the solver's order by magnitude.
  h[0] = 1.0 / std::sqrt(std::max(eig[0], eig[1]));
  h[1] = 1.0 / std::sqrt(std::min(eig[0], eig[1]));
}

// ---------------------------------------------------------------------------
// Gradation
// ---------------------------------------------------------------------------

// One node at the origin with spacings 1 (along x) and 2 (along y); reach
// factor 1, so points beyond distance 2 see both spacings grow by d ln(rate).
struct GradationNode {
  // The first pair of coordinates and the first three metric values are padding, since nodes count
  // from 1.
  std::vector<double> xy = {0, 0, 0, 0};
  std::vector<double> met = {0, 0, 0, 1.0, 0.0, 0.25};
  // Views the flat list as triples, so node i starts at value 3 * i.
  const DFTR2_Met *m() const { return reinterpret_cast<const DFTR2_Met *>(met.data()); }

  // Evaluates the growth from node 1 at the point (u, 0), whose distance is |u|, and returns the
  // two spacings found there. Reading the result also empties the record and the accumulator, so
  // the helper can be called repeatedly in one test.
  void spacings_at(double u, double rate, double h[2]) const
  {
    ASSERT_EQ(dftr2_tr_eval_gr(1, 1, nullptr, m(), xy.data(), rate, 1.0, 1.0, u, 0.0), 0);
    INT_ node;
    double dist;
    DFTR2_Met out;
    ASSERT_EQ(dftr2_tr_get_eval_gr(&node, 1, &dist, out, nullptr, nullptr), 0);
    EXPECT_EQ(node, 1);
    EXPECT_EQ(dist, std::fabs(u));
    spacings(out, h);
  }
};

TEST_F(Dftr2Qual, GradationWithinReachKeepsTheNodeMetric)
{
  GradationNode node;
  double h[2];
  // Distance 1.5 is inside the reach of 2. Growth at rate 2 would have given a first spacing of 1
  // + 1.5 * ln 2, about 2.04.
  node.spacings_at(1.5, 2.0, h);
  EXPECT_NEAR(h[0], 1.0, 1e-13);
  EXPECT_NEAR(h[1], 2.0, 1e-13);
}

TEST_F(Dftr2Qual, GradationBeyondReachGrowsBothSpacings)
{
  GradationNode node;
  double h[2];
  // 5 * ln 1.2 is about 0.912, so the spacings become 1.912 and 2.912. The growth is added to each
  // and does not multiply them.
  node.spacings_at(5.0, 1.2, h);
  EXPECT_NEAR(h[0], 1.0 + 5.0 * std::log(1.2), 1e-12);
  EXPECT_NEAR(h[1], 2.0 + 5.0 * std::log(1.2), 1e-12);
}

// A second meshing run in the same process with another growth rate must
// grade with its own rate, not the first run's.
TEST_F(Dftr2Qual, GrowthRateChangeIsTakenAtOnce)
{
  GradationNode node;
  // The rate falls, rises and returns to its first value, so a logarithm kept from an earlier call
  // would show: the expected first spacings are about 3.77, 1.38, 5.39 and 3.77.
  const double rates[] = {2.0, 1.1, 3.0, 2.0};
  for (double rate : rates) {
    double h[2];
    node.spacings_at(4.0, rate, h);
    EXPECT_NEAR(h[0], 1.0 + 4.0 * std::log(rate), 1e-12) << rate;
  }
}

// Rates that would shrink a spacing to nothing, or that have no logarithm,
// leave finite metrics.
TEST_F(Dftr2Qual, GrowthRatesBelowOneStayFinite)
{
  GradationNode node;
  // Rate 0.5 would give 1 + 10 * ln 0.5, about -5.9, as a spacing; the logarithm of 0 is minus
  // infinity, and the last two have none.
  for (double rate : {0.5, 0.0, -2.0, std::nan("")}) {
    double h[2];
    node.spacings_at(10.0, rate, h);
    EXPECT_TRUE(std::isfinite(h[0]) && h[0] > 0.0) << rate;
    EXPECT_TRUE(std::isfinite(h[1]) && h[1] > 0.0) << rate;
  }
  double h[2];
  node.spacings_at(10.0, -2.0, h); // no logarithm: no growth
  EXPECT_NEAR(h[0], 1.0, 1e-13);
}

TEST_F(Dftr2Qual, NearestNodeRecord)
{
  // Seen from the point (2, 0), nodes 1, 2 and 3 lie at distances 2, 1 and 1. The starting offsets
  // in dist turn these into 2, 1.5 and 1.
  const std::vector<double> xy = {0, 0, 0, 0, 3, 0, 1, 0};
  const std::vector<double> dist = {0, 0.0, 0.5, 0.0};
  // Metric flag 0: only the record moves, nothing reaches the accumulator.
  ASSERT_EQ(dftr2_tr_eval_gr(1, 0, dist.data(), nullptr, xy.data(), 2.0, 1.0, 1.0, 2.0, 0.0), 0);
  ASSERT_EQ(dftr2_tr_eval_gr(2, 0, dist.data(), nullptr, xy.data(), 2.0, 1.0, 1.0, 2.0, 0.0), 0);
  // Node index 0 stands for no node and must leave the record alone.
  ASSERT_EQ(dftr2_tr_eval_gr(0, 0, dist.data(), nullptr, xy.data(), 2.0, 1.0, 1.0, 2.0, 0.0), 0);
  INT_ node = 0;
  double d = 0.0;
  dftr2_tr_eval_gr_data(&node, &d);
  EXPECT_EQ(node, 2); // 1 + 0.5 beats 2 + 0
  EXPECT_EQ(d, 1.5);
  // Node 3 replaces node 2 because its total of 1 is below the recorded 1.5.
  ASSERT_EQ(dftr2_tr_eval_gr(3, 0, dist.data(), nullptr, xy.data(), 2.0, 1.0, 1.0, 2.0, 0.0), 0);
  DFTR2_Met out = {-1, -1, -1};
  ASSERT_EQ(dftr2_tr_get_eval_gr(&node, 0, &d, out, nullptr, nullptr), 0);
  EXPECT_EQ(node, 3);
  EXPECT_EQ(d, 1.0);
  // With metric flag 0 the output metric is not written.
  EXPECT_EQ(out[0], -1.0);
  // Read empties it; a negative index empties it too.
  ASSERT_EQ(dftr2_tr_get_eval_gr(&node, 0, &d, out, nullptr, nullptr), 0);
  EXPECT_EQ(node, 0);
  EXPECT_EQ(d, 0.0);
  ASSERT_EQ(dftr2_tr_eval_gr(1, 0, nullptr, nullptr, xy.data(), 2.0, 1.0, 1.0, 2.0, 0.0), 0);
  // The null offset array in this call and the one above means that plain distances are used.
  ASSERT_EQ(dftr2_tr_eval_gr(-1, 0, nullptr, nullptr, xy.data(), 2.0, 1.0, 1.0, 2.0, 0.0), 0);
  node = 0;
  dftr2_tr_eval_gr_data(&node, &d);
  EXPECT_EQ(node, 0);
  // The accumulator got nothing.
  CapturedLines lines;
  // With flag 1 the metric is asked for as well, and error 2203 shows that the calls with flag 0
  // contributed none.
  EXPECT_EQ(dftr2_tr_get_eval_gr(&node, 1, &d, out, nullptr, nullptr), 2203);
}

// ---------------------------------------------------------------------------
// Means
// ---------------------------------------------------------------------------

TEST_F(Dftr2Qual, MeanOfNodesIsGeometric)
{
  const std::vector<double> met = {0, 0, 0, 1, 0, 1, 4, 0, 4, 100, 0, 100};
  const auto *m = reinterpret_cast<const DFTR2_Met *>(met.data());
  DFTR2_Met out = {-1, -1, -1}, log = {-1, -1, -1};
  // Flag 0: nothing written.
  EXPECT_EQ(dftr2_tr_get_eval_mean(1, 2, 0, 0, 0, m, 0.5, 0.5, 0, 0, nullptr, out, log, nullptr), 0);
  EXPECT_EQ(out[0], -1.0);
  EXPECT_EQ(log[0], -1.0);
  // Slots holding node 0 are skipped together with their weights, so 9 and 7 do not count. Nodes 1
  // and 2 remain with 0.5 each, and the geometric mean of 1 and 4 is 2.
  ASSERT_EQ(dftr2_tr_get_eval_mean(0, 1, 0, 2, 1, m, 9.0, 0.5, 7.0, 0.5, nullptr, out, log, nullptr), 0);
  EXPECT_NEAR(out[0], 2.0, 1e-13);
  EXPECT_NEAR(out[1], 0.0, 1e-13);
  EXPECT_NEAR(out[2], 2.0, 1e-13);
  EXPECT_NEAR(log[0], std::log(2.0), 1e-14);
  // Plain weighted contributions give the same.
  ASSERT_EQ(dftr2_tr_eval_i(1, nullptr, m[1], 1.0), 0);
  // Weights 1 and 1 need not sum to 1, because the mean divides by their total.
  ASSERT_EQ(dftr2_tr_eval_i(1, nullptr, m[2], 1.0), 0);
  ASSERT_EQ(dftr2_tr_get_eval_i(1, out, nullptr, nullptr), 0);
  EXPECT_NEAR(out[0], 2.0, 1e-13);
}

// ---------------------------------------------------------------------------
// Boundary metrics
// ---------------------------------------------------------------------------

TEST_F(Dftr2Qual, BoundaryMetricsFromEdgeNormals)
{
  // Nodes 1-2 a straight edge along x; node 3 on a slit walked both ways
  // (its normals cancel); node 4 on no edge.
  const std::vector<double> xy = {0, 0, 0, 0, 1, 0, 5, 5, 9, 9};
  // After the padding pair the edges are 1-2, 3-2 and 2-3. The last two run along the same line in
  // opposite directions, which makes the normals at node 3 cancel.
  const std::vector<INT_> edges = {0, 0, 1, 2, 3, 2, 2, 3};
  const std::vector<double> sp = {0, 1.0, 1.0, 0.5, 0.25};
  std::vector<double> met(3 * 5, -1.0);
  auto *m = reinterpret_cast<DFTR2_Met *>(met.data());
  ASSERT_EQ(dftr2_trb(1, 1, 4, edges.data(), sp.data(), nullptr, 0.01, m, xy.data()), 0);
  // Spacing 1 along the edge, 0.01 across it.
  for (INT_ i : {1, 2}) {
    EXPECT_NEAR(m[i][0], 1.0, 1e-12);
    EXPECT_NEAR(m[i][1], 0.0, 1e-12);
    // Across the edge the entry is 1 / 0.01^2 = 1e4.
    EXPECT_NEAR(m[i][2], 1.0e4, 1e-8);
  }
  double detmax, eigmax;
  // Building the boundary metrics also fills the largest-determinant record: 1 * 1e4 at nodes 1
  // and 2, against 16 * 16 = 256 at node 4, which has no edge.
  dftr2_met_get_detmax(&detmax, &eigmax);
  EXPECT_NEAR(detmax, 1.0e4, 1e-8);

  // All three edges: node 2 and 3 meet along a slit; isotropic, no NaN.
  ASSERT_EQ(dftr2_trb(1, 3, 4, edges.data(), sp.data(), nullptr, 0.0, m, xy.data()), 0);
  // Without a usable normal the metric falls back to the node's own spacing in both directions: 1
  // / 0.5^2 = 4 here and 1 / 0.25^2 = 16 at node 4.
  EXPECT_NEAR(m[3][0], 4.0, 1e-12);
  EXPECT_NEAR(m[3][1], 0.0, 1e-12);
  EXPECT_NEAR(m[3][2], 4.0, 1e-12);
  EXPECT_NEAR(m[4][0], 16.0, 1e-12);
  EXPECT_NEAR(m[4][2], 16.0, 1e-12);
  for (double v : met)
    EXPECT_FALSE(std::isnan(v));

  // Flag 0 does nothing.
  std::fill(met.begin(), met.end(), -1.0);
  ASSERT_EQ(dftr2_trb(0, 1, 4, edges.data(), sp.data(), nullptr, 0.01, m, xy.data()), 0);
  EXPECT_EQ(met[3], -1.0);
}

TEST_F(Dftr2Qual, BoundaryMetricsTakeTheSecondSpacingWithoutANormalOne)
{
  const std::vector<double> xy = {0, 0, 0, 0, 0, 2};
  const std::vector<INT_> edges = {0, 0, 1, 2};
  // The single normal spacing passed below is 0, so the per-node values in sp2 are used: 1 / 0.1^2
  // = 100 across the edge at node 1.
  const std::vector<double> sp = {0, 1.0, 1.0}, sp2 = {0, 0.1, 0.0};
  std::vector<double> met(3 * 3);
  auto *m = reinterpret_cast<DFTR2_Met *>(met.data());
  ASSERT_EQ(dftr2_trb(1, 1, 2, edges.data(), sp.data(), sp2.data(), 0.0, m, xy.data()), 0);
  // Edge along y: across it is x.
  EXPECT_NEAR(m[1][0], 100.0, 1e-10);
  EXPECT_NEAR(m[1][2], 1.0, 1e-12);
  EXPECT_NEAR(m[2][0], 1.0, 1e-12); // second spacing 0: ratio 1
  EXPECT_NEAR(m[2][2], 1.0, 1e-12);
}

TEST_F(Dftr2Qual, BoundaryMetricsAllocationFailure)
{
  const std::vector<double> xy = {0, 0, 0, 0, 1, 0};
  const std::vector<INT_> edges = {0, 0, 1, 2};
  const std::vector<double> sp = {0, 1.0, 1.0};
  std::vector<double> met(3 * 3);
  CapturedLines lines;
  ug_fail_allocation_after(1);
  EXPECT_EQ(dftr2_trb(1, 1, 2, edges.data(), sp.data(), nullptr, 0.1,
                      reinterpret_cast<DFTR2_Met *>(met.data()), xy.data()),
            102202);
  // Exactly one line is expected, so a failure must not be reported again on its way out.
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0], "*** ERROR 102202 : unable to allocate required memory ***");
}

// ---------------------------------------------------------------------------
// Quality output
// ---------------------------------------------------------------------------

// Triangles with identity node metrics, neighbours as given.
struct PlanarGrid {
  // Each array begins with an unused entry, so nodes and triangles count from 1 and a neighbour of
  // 0 means there is none.
  std::vector<double> xy{0, 0};
  std::vector<INT_> tria{0, 0, 0};
  std::vector<INT_> nbr{0, 0, 0};
  std::vector<double> met{0, 0, 0};
  INT_ ntria = 0;

  // Coordinates and metric must grow together, because the returned index is used for both. The
  // first call brings xy to four values and returns 4 / 2 - 1 = 1.
  INT_ node(double x, double y)
  {
    xy.insert(xy.end(), {x, y});
    met.insert(met.end(), {1.0, 0.0, 1.0});
    return static_cast<INT_>(xy.size() / 2 - 1);
  }
  // In the two-triangle grid below, n1, n2 and n3 are the neighbours across the edges opposite a,
  // b and c.
  void add(INT_ a, INT_ b, INT_ c, INT_ n1 = 0, INT_ n2 = 0, INT_ n3 = 0)
  {
    tria.insert(tria.end(), {a, b, c});
    nbr.insert(nbr.end(), {n1, n2, n3});
    ++ntria;
  }
  int write(INT_ mmet = 1) const
  {
    return dftr2_met_write_qua(mmet, ntria, tria.data(), nbr.data(), xy.data(),
                               reinterpret_cast<const DFTR2_Met *>(met.data()), nullptr);
  }
};

TEST_F(Dftr2Qual, QualityWithoutWriterReportsAndAllocatesNothing)
{
  PlanarGrid g;
  // C++ does not set the order in which these node calls run, so the numbering may vary. Each
  // argument still carries the index of its own point, and the corners keep their order.
  g.add(g.node(0, 0), g.node(1, 0), g.node(0, 1));
  CapturedLines lines;
  ug_fail_allocation_after(1);
  const long failures = ug_injected_failure_count();
  EXPECT_EQ(g.write(), -1);
  // An allocation failure is armed, so an unchanged count shows that the missing writer is noticed
  // before an allocation is tried.
  EXPECT_EQ(ug_injected_failure_count(), failures);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0],
            "*** ERROR : MESH SOL file type is not available for 2D quality function data ***");
}

TEST_F(Dftr2Qual, QualityOfOneEquilateralTriangle)
{
  PlanarGrid g;
  g.add(g.node(0, 0), g.node(1, 0), g.node(0.5, std::sqrt(3.0) / 2));
  dftr2_mesh_register_write_func(spy_writer);
  ASSERT_EQ(g.write(), 0);
  ASSERT_EQ(written.calls, 1);
  EXPECT_EQ(written.name, "wing.qua.solb");
  EXPECT_EQ(written.dim, 2);
  EXPECT_EQ(written.n, 1);
  EXPECT_EQ(written.nfields, 3);
  EXPECT_EQ(written.kinds, (std::vector<INT_>{1, 1, 1}));
  ASSERT_EQ(written.data.size(), 3u);
  // The three fields are shape, twice the area and size ratio to the neighbours; a triangle
  // without neighbours gets ratio 1.
  EXPECT_NEAR(written.data[0], 1.0, 1e-14);
  EXPECT_NEAR(written.data[1], std::sqrt(3.0) / 2, 1e-15);
  EXPECT_EQ(written.data[2], 1.0);
}

TEST_F(Dftr2Qual, QualityBlocksOfTwoTrianglesWithAreaRatioTwo)
{
  // Twice-areas 1 and 2 across the shared edge 2-3.
  PlanarGrid g;
  // Separate declarators are evaluated from left to right, so the nodes are numbered 1 to 4 and
  // the shared edge is 2-3.
  const INT_ a = g.node(0, 0), b = g.node(1, 0), c = g.node(0, 1), d = g.node(2, 1);
  // The neighbour sits in the first slot here, opposite a, and in the second slot of the next
  // triangle, opposite d.
  g.add(a, b, c, 2, 0, 0);
  g.add(b, d, c, 0, 1, 0);
  dftr2_mesh_register_write_func(spy_writer);
  ASSERT_EQ(g.write(), 0);
  ASSERT_EQ(written.data.size(), 6u);
  const double q1 = (1.0 + 1.0 + 2.0) * 0.28867513459481287 / 1.0;
  const double q2 = (2.0 + 2.0 + 4.0) * 0.28867513459481287 / 2.0;
  // Data is laid out field by field, not triangle by triangle: both shapes, then both areas, then
  // both ratios. The two triangles are right isosceles, so their shapes agree at about 1.1547.
  EXPECT_NEAR(written.data[0], q1, 1e-14);
  EXPECT_NEAR(written.data[1], q2, 1e-14);
  EXPECT_NEAR(written.data[2], 1.0, 1e-15);
  EXPECT_NEAR(written.data[3], 2.0, 1e-15);
  EXPECT_EQ(written.data[4], 2.0);
  // The ratio is larger over smaller, so both sides of the edge report 2 and neither reports 0.5.
  EXPECT_EQ(written.data[5], 2.0);
}

TEST_F(Dftr2Qual, QualityUsesTheMeanNodeMetric)
{
  // Metric diag(4, 4) everywhere: twice-areas scale by 4, shapes stay.
  PlanarGrid g;
  g.add(g.node(0, 0), g.node(1, 0), g.node(0.5, std::sqrt(3.0) / 2));
  // Starts at 3 to pass over the padding triple.
  for (std::size_t i = 3; i < g.met.size(); i += 3)
    g.met[i] = g.met[i + 2] = 4.0;
  dftr2_mesh_register_write_func(spy_writer);
  ASSERT_EQ(g.write(), 0);
  EXPECT_NEAR(written.data[0], 1.0, 1e-13);
  // The area factor is sqrt(4 * 4) = 4, while the shape is unchanged because squared edges grow by
  // the same factor.
  EXPECT_NEAR(written.data[1], 4.0 * std::sqrt(3.0) / 2, 1e-13);
  // Without the metric flag the measures are Euclidean.
  ASSERT_EQ(g.write(0), 0);
  EXPECT_NEAR(written.data[1], std::sqrt(3.0) / 2, 1e-15);
}

TEST_F(Dftr2Qual, DegenerateTrianglesGiveNoNaN)
{
  PlanarGrid g;
  const INT_ a = g.node(0, 0), b = g.node(1, 0), c = g.node(2, 0), d = g.node(0, 1);
  g.add(a, b, c, 2, 0, 0); // no area
  g.add(a, b, d, 0, 0, 1);
  dftr2_mesh_register_write_func(spy_writer);
  ASSERT_EQ(g.write(), 0);
  for (double v : written.data)
    EXPECT_FALSE(std::isnan(v));
  EXPECT_EQ(written.data[0], DBL_MAX);
  EXPECT_EQ(written.data[2], 0.0);
  // A neighbour with zero area would mean a division by zero, so both triangles get the largest
  // finite ratio instead.
  EXPECT_EQ(written.data[4], DBL_MAX);
  EXPECT_EQ(written.data[5], DBL_MAX);
}

TEST_F(Dftr2Qual, WriterResults)
{
  PlanarGrid g;
  g.add(g.node(0, 0), g.node(1, 0), g.node(0, 1));
  dftr2_mesh_register_write_func(spy_writer);
  struct Case {
    int writer;
    int status;
    // A null line means that no error may be printed.
    const char *line;
  };
  const Case cases[] = {
      {0, 0, nullptr},
      {5, 2212, "*** ERROR 2212 : unable to write 2D MESH SOL function file wing.qua.solb ***"},
      {-3, -3, nullptr},
  };
  for (const Case &c : cases) {
    // A positive result becomes status 2212 with a message, while a negative one is handed back
    // unchanged and silently.
    written.result = c.writer;
    CapturedLines lines;
    EXPECT_EQ(g.write(), c.status) << c.writer;
    if (c.line) {
      ASSERT_EQ(lines.errors().size(), 1u);
      EXPECT_EQ(lines.errors()[0], c.line);
    } else {
      EXPECT_TRUE(lines.errors().empty());
    }
  }
}

TEST_F(Dftr2Qual, WriteMeshFuncWithoutWriter)
{
  CapturedLines lines;
  const INT_ kinds[3] = {1, 1, 1};
  // One item with three fields needs four values, as index 0 is padding.
  const double data[4] = {0, 1, 2, 3};
  EXPECT_EQ(dftr2_write_mesh_func("x.solb", 1, kinds, data), -1);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0], "*** ERROR : 2D MESH SOL function file type is not available ***");
}

TEST_F(Dftr2Qual, QualityAllocationFailure)
{
  PlanarGrid g;
  g.add(g.node(0, 0), g.node(1, 0), g.node(0, 1));
  dftr2_mesh_register_write_func(spy_writer);
  CapturedLines lines;
  ug_fail_allocation_after(1);
  EXPECT_EQ(g.write(), 102209);
  // The writer must not be called with data that could not be built.
  EXPECT_EQ(written.calls, 0);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0], "*** ERROR 102209 : unable to allocate required memory ***");
}

} // namespace
