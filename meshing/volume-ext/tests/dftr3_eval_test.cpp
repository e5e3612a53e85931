// The spacing field's accumulators: interpolation, max metric,
// transformation sum and max, gradation, their flags and save/restore.
#include "dftr3_ext.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using fixtures::CapturedLines;

namespace
{

// Every accumulator empty and both flags at their start values.
void dfe_reset()
{
  INT_ n = -1;
  double w = 0, v6[6] = {}, t1[4] = {}, t2[4] = {};
  (void)dftr3_met_eval_interpol_data(&n, &w, v6); // emptying always succeeds
  n = -1;
  (void)dftr3_met_eval_mm_data(&n, v6);
  n = -1;
  (void)dftr3_tr_eval_mm_data(&n, 1, 1, t1, t2);
  n = -1;
  (void)dftr3_tr_eval_sum_data(1, 1, &n, &w, t1, t2);
  n = -1;
  (void)dftr3_tr_eval_gr_data(&n, &w);
  (void)dftr3_set_met_eval_flag(1);
  (void)dftr3_set_met_eval_mm_flag(1);
}

void dfe_iso(double *m, double h)
{
  m[0] = m[3] = m[5] = 1.0 / (h * h);
  m[1] = m[2] = m[4] = 0.0;
}

void dfe_diag(double *m, double a, double b, double c)
{
  m[0] = a, m[3] = b, m[5] = c;
  m[1] = m[2] = m[4] = 0.0;
}

} // namespace

class Dftr3EvalTest : public ::testing::Test
{
protected:
  void SetUp() override { dfe_reset(); }
  void TearDown() override { dfe_reset(); }
};

TEST_F(Dftr3EvalTest, FlagsStoreTheirTwoValues)
{
  const struct {
    INT_ given, form, mm;
  } cases[] = {{5, 2, 1}, {2, 2, 1}, {1, 1, 1}, {0, 1, 0}, {-3, 1, 0}};
  for (const auto &c : cases) {
    INT_ form = 0, mm = -1;
    ASSERT_EQ(dftr3_set_met_eval_flag(c.given), 0);
    ASSERT_EQ(dftr3_set_met_eval_mm_flag(c.given), 0);
    ASSERT_EQ(dftr3_get_met_eval_flag(&form), 0);
    ASSERT_EQ(dftr3_get_met_eval_mm_flag(&mm), 0);
    EXPECT_EQ(form, c.form) << c.given;
    EXPECT_EQ(mm, c.mm) << c.given;
  }
}

// Two isotropic metrics 1/h1^2, 1/h2^2 with equal weights give 1/(h1 h2).
TEST_F(Dftr3EvalTest, InterpolationIsTheLogEuclideanMean)
{
  double m1[6], m2[6], met[6], log[6], map[9], inv[9];
  dfe_iso(m1, 0.5);
  dfe_iso(m2, 2.0);
  ASSERT_EQ(dftr3_met_eval_interpol(nullptr, m1, 1.0), 0);
  ASSERT_EQ(dftr3_met_eval_interpol(nullptr, m2, 1.0), 0);
  ASSERT_EQ(dftr3_met_get_eval_interpol(met, log, map, inv), 0);
  for (int k : {0, 3, 5}) {
    EXPECT_NEAR(met[k], 1.0 / (0.5 * 2.0), 1e-12);
    EXPECT_NEAR(log[k], 0.0, 1e-12);
  }
  EXPECT_NEAR(map[0], 1.0, 1e-12);
  EXPECT_NEAR(inv[8], 1.0, 1e-12);
  // The mean of three node metrics with weights 1/3 and a zero index skipped.
  double nodes[6 * 4];
  dfe_iso(nodes + 6, 1.0);
  dfe_iso(nodes + 12, 2.0);
  dfe_iso(nodes + 18, 4.0);
  ASSERT_EQ(dftr3_met_get_eval_mean(1, 2, 0, 3, 0, 0, nodes, nullptr, 1. / 3, 1. / 3, 9, 1. / 3, 9, 9, met,
                                    nullptr, nullptr),
            0);
  EXPECT_NEAR(met[0], 1.0 / 4.0, 1e-12); // geometric mean spacing 2
  // Empty: 2303 with its line, and it stays empty.
  CapturedLines lines;
  EXPECT_EQ(dftr3_met_get_eval_interpol(met, nullptr, nullptr, nullptr), 2303);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0], "*** ERROR 2303 : no data set for metric interpolation ***");
}

// A get whose log-metric has a non-finite entry returns the kernel's error
// and leaves the accumulator filled.
TEST_F(Dftr3EvalTest, FailedGetKeepsTheAccumulator)
{
  const double bad[6] = {std::numeric_limits<double>::infinity(), 0, 0, 1, 0, 1};
  ASSERT_EQ(dftr3_met_eval_interpol(bad, nullptr, 1.0), 0);
  double met[6];
  int status = 0;
  {
    CapturedLines lines;
    status = dftr3_met_get_eval_interpol(met, nullptr, nullptr, nullptr);
  }
  EXPECT_GT(status, 0);
  EXPECT_NE(status, 2303);
  INT_ n = 0;
  double w = 0, sum[6];
  ASSERT_EQ(dftr3_met_eval_interpol_data(&n, &w, sum), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(w, 1.0);
}

// The max metric keeps the metric of largest stretch ratio, the first of
// equal ones; with the flag off it is the interpolation.
TEST_F(Dftr3EvalTest, MaxMetric)
{
  double a[6], b[6], c[6], met[6];
  dfe_diag(a, 4, 1, 1);  // ratio 2
  dfe_diag(b, 1, 1, 16); // ratio 4
  dfe_diag(c, 1, 16, 1); // ratio 4, later
  for (const double *m : {a, b, c})
    ASSERT_EQ(dftr3_met_eval_mm(nullptr, m, 1.0), 0);
  ASSERT_EQ(dftr3_met_get_eval_mm(met, nullptr, nullptr), 0);
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(met[k], b[k]);
  CapturedLines lines;
  EXPECT_EQ(dftr3_met_get_eval_mm(met, nullptr, nullptr), 2304);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0], "*** ERROR 2304 : no data set for max metric evaluation ***");

  ASSERT_EQ(dftr3_set_met_eval_mm_flag(0), 0);
  double want[6], log[6];
  for (const double *m : {a, b})
    ASSERT_EQ(dftr3_met_eval_interpol(nullptr, m, 0.5), 0);
  ASSERT_EQ(dftr3_met_get_eval_interpol(want, log, nullptr, nullptr), 0);
  for (const double *m : {a, b})
    ASSERT_EQ(dftr3_met_eval_mm(nullptr, m, 0.5), 0);
  ASSERT_EQ(dftr3_met_get_eval_mm(met, nullptr, nullptr), 0);
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(met[k], want[k]);
}

// Transformation sum and max, with the neutral vector where nothing is
// stretched.
TEST_F(Dftr3EvalTest, TransformationSumAndMax)
{
  const double x3[4] = {1, 0, 0, 3}, mx2[4] = {-1, 0, 0, 2}, y5[4] = {0, 1, 0, 5}, one[4] = {0, 0, 1, 1};
  double t1[4], t2[4];
  // Opposite signs of one axis do not cancel: oriented against r = +x.
  ASSERT_EQ(dftr3_tr_eval_i(0, 1, 0, nullptr, nullptr, x3, nullptr, 1, 0, 0, 0, 0, 0, 1.0), 0);
  ASSERT_EQ(dftr3_tr_eval_i(0, 1, 0, nullptr, nullptr, mx2, nullptr, 1, 0, 0, 0, 0, 0, 1.0), 0);
  ASSERT_EQ(dftr3_tr_eval_i(0, 1, 0, nullptr, nullptr, mx2, nullptr, 1, 0, 0, 0, 0, 0, 0.0),
            0); // w 0: nothing
  ASSERT_EQ(dftr3_tr_get_eval_i(0, 1, 0, nullptr, nullptr, nullptr, nullptr, t1, nullptr), 0);
  EXPECT_DOUBLE_EQ(t1[0], 1.0);
  EXPECT_DOUBLE_EQ(t1[3], 2.5);
  // Stretches all 1: the neutral vector.
  ASSERT_EQ(dftr3_tr_eval_i(0, 1, 1, nullptr, nullptr, one, one, 0, 0, 1, 0, 0, 1, 1.0), 0);
  ASSERT_EQ(dftr3_tr_get_eval_i(0, 1, 1, nullptr, nullptr, nullptr, nullptr, t1, t2), 0);
  for (const double *t : {t1, t2}) {
    EXPECT_EQ(t[0], 1.0);
    EXPECT_EQ(t[1], 0.0);
    EXPECT_EQ(t[2], 0.0);
    EXPECT_EQ(t[3], 1.0);
  }
  // Max: the largest stretch per vector; a tie keeps the first.
  const double x5[4] = {1, 0, 0, 5};
  ASSERT_EQ(dftr3_tr_eval_mm(0, 1, 1, nullptr, nullptr, x3, y5, 1.0), 0);
  ASSERT_EQ(dftr3_tr_eval_mm(0, 1, 1, nullptr, nullptr, y5, x3, 1.0), 0);
  ASSERT_EQ(dftr3_tr_eval_mm(0, 1, 1, nullptr, nullptr, x5, one, 1.0), 0);
  ASSERT_EQ(dftr3_tr_get_eval_mm(0, 1, 1, nullptr, nullptr, nullptr, t1, t2), 0);
  EXPECT_EQ(t1[1], 1.0); // y5 came before x5
  EXPECT_EQ(t1[3], 5.0);
  EXPECT_EQ(t2[1], 1.0);
  ASSERT_EQ(dftr3_tr_get_eval_mm(0, 1, 0, nullptr, nullptr, nullptr, t1, nullptr), 0);
  EXPECT_EQ(t1[3], 1.0); // empty: neutral
}

// Gradation: within f h_max the node's own log-metric; skipped nodes leave
// even the nearest-node record alone; a changed growth rate is honoured.
TEST_F(Dftr3EvalTest, Gradation)
{
  const double xyz[] = {0, 0, 0, 0, 0, 0, 3, 0, 0};
  double met[18];
  dfe_diag(met + 6, 4.0, 1.0, 1.0); // spacings 0.5, 1, 1
  dfe_iso(met + 12, 1.0);
  const double df[] = {0, 1, 1};
  double out[6], log[6];
  // Skipped: inode 0, inode > nnode, w 0.
  for (auto [node, w] : {std::pair<INT_, double>{0, 1.0}, {3, 1.0}, {1, 0.0}})
    ASSERT_EQ(
        dftr3_tr_eval_gr(node, 1, 0, 0, 2, df, nullptr, met, 1.2, 1.0, w, 0.5, 0, 0, nullptr, nullptr, xyz),
        0);
  INT_ near = -1;
  double dist = -1;
  {
    CapturedLines lines;
    EXPECT_EQ(dftr3_tr_get_eval_gr(&near, 1, 0, 0, &dist, out, nullptr, nullptr, nullptr, nullptr), 2303);
  }
  EXPECT_EQ(near, 0);
  EXPECT_EQ(dist, 0.0);
  // Within f h_max = 1 of node 1: its own metric.
  ASSERT_EQ(
      dftr3_tr_eval_gr(1, 1, 0, 0, 2, df, nullptr, met, 1.2, 1.0, 1.0, 0.5, 0, 0, nullptr, nullptr, xyz), 0);
  ASSERT_EQ(dftr3_tr_get_eval_gr(&near, 1, 0, 0, &dist, out, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(near, 1);
  EXPECT_DOUBLE_EQ(dist, 0.5);
  EXPECT_NEAR(out[0], 4.0, 1e-12);
  EXPECT_NEAR(out[3], 1.0, 1e-12);
  // Beyond it: every eigen-spacing grows by ln(c) D; another rate next time.
  for (double c : {1.2, 2.0}) {
    ASSERT_EQ(dftr3_tr_eval_gr(2, 1, 0, 0, 2, df, nullptr, met, c, 1.0, 1.0, 0, 0, 0, nullptr, nullptr, xyz),
              0);
    ASSERT_EQ(dftr3_tr_get_eval_gr(&near, 1, 0, 0, &dist, out, nullptr, nullptr, nullptr, nullptr), 0);
    const double h = 1.0 + std::log(c) * 3.0;
    EXPECT_NEAR(out[0], 1.0 / (h * h), 1e-12) << c;
    EXPECT_EQ(near, 2);
  }
  (void)log;
  // Transformation form: the small spacing df/s grows, the direction stays.
  const double trv[] = {0, 0, 0, 0, 0, 1, 0, 4, 0, 1, 0, 4};
  ASSERT_EQ(
      dftr3_tr_eval_gr(1, 0, 1, 0, 2, df, nullptr, nullptr, 1.5, 1.0, 1.0, 1.5, 0, 0, trv, nullptr, xyz), 0);
  double t1[4];
  ASSERT_EQ(dftr3_tr_get_eval_gr(&near, 0, 1, 0, &dist, nullptr, nullptr, nullptr, t1, nullptr), 0);
  const double g = 0.5 * (1.5 - 1.0); // the small spacing 1/4 grows by g
  EXPECT_NEAR(t1[3], 1.0 / (0.25 + g), 1e-12);
  EXPECT_NEAR(t1[1], 1.0, 1e-12);
}

// Save/restore round trips of every accumulator.
TEST_F(Dftr3EvalTest, SaveAndRestore)
{
  double m[6], met[6], w = 0;
  dfe_iso(m, 2.0);
  ASSERT_EQ(dftr3_met_eval_interpol(nullptr, m, 1.0), 0);
  INT_ n = 0;
  double logsum[6];
  ASSERT_EQ(dftr3_met_eval_interpol_data(&n, &w, logsum), 0);
  EXPECT_EQ(n, 1);
  INT_ clear = -1;
  ASSERT_EQ(dftr3_met_eval_interpol_data(&clear, &w, logsum), 0);
  {
    CapturedLines lines;
    EXPECT_EQ(dftr3_met_get_eval_interpol(met, nullptr, nullptr, nullptr), 2303);
  }
  INT_ none = 0, before = 7;
  double w2 = 5.0, sum2[6] = {9, 9, 9, 9, 9, 9};
  ASSERT_EQ(dftr3_met_eval_interpol_data(&none, &w2, sum2), 0); // empty: outputs untouched
  EXPECT_EQ(none, 0);
  EXPECT_EQ(w2, 5.0);
  (void)before;
  ASSERT_EQ(dftr3_met_eval_interpol_data(&n, &w, logsum), 0);
  ASSERT_EQ(dftr3_met_get_eval_interpol(met, nullptr, nullptr, nullptr), 0);
  EXPECT_NEAR(met[0], 0.25, 1e-12);

  ASSERT_EQ(dftr3_met_eval_mm(nullptr, m, 1.0), 0);
  INT_ nm = 0;
  double kept[6];
  ASSERT_EQ(dftr3_met_eval_mm_data(&nm, kept), 0);
  EXPECT_EQ(nm, 1);
  EXPECT_EQ(kept[0], 0.25);
  INT_ nx = 0;
  double t1[4], t2[4];
  ASSERT_EQ(dftr3_tr_eval_mm_data(&nx, 1, 1, t1, t2), 0);
  EXPECT_EQ(nx, 1);
  EXPECT_NEAR(t1[3], 1.0, 1e-12);
  INT_ gone = -1;
  ASSERT_EQ(dftr3_met_eval_mm_data(&gone, kept), 0);
  INT_ empty = 0;
  ASSERT_EQ(dftr3_met_eval_mm_data(&empty, kept), 0);
  EXPECT_EQ(empty, 0);
  EXPECT_EQ(kept[0], 0.0);

  const double x3[4] = {1, 0, 0, 3};
  ASSERT_EQ(dftr3_tr_eval_i(0, 1, 0, nullptr, nullptr, x3, nullptr, 1, 0, 0, 0, 0, 0, 2.0), 0);
  INT_ ns = 0;
  double ws = 0, s1[4], s2[4];
  ASSERT_EQ(dftr3_tr_eval_sum_data(1, 0, &ns, &ws, s1, s2), 0);
  EXPECT_EQ(ns, 1);
  EXPECT_EQ(ws, 2.0);
  EXPECT_EQ(s1[0], 2.0);
  EXPECT_EQ(s1[3], 6.0);
  INT_ drop = -1;
  ASSERT_EQ(dftr3_tr_eval_sum_data(1, 0, &drop, &ws, s1, s2), 0);
  ASSERT_EQ(dftr3_tr_eval_sum_data(1, 0, &ns, &ws, s1, s2), 0);
  ASSERT_EQ(dftr3_tr_get_eval_i(0, 1, 0, nullptr, nullptr, nullptr, nullptr, t1, nullptr), 0);
  EXPECT_EQ(t1[3], 3.0);

  INT_ node = 4;
  double dist = 2.5;
  ASSERT_EQ(dftr3_tr_eval_gr_data(&node, &dist), 0);
  INT_ back = 0;
  double back_dist = 0;
  ASSERT_EQ(dftr3_tr_eval_gr_data(&back, &back_dist), 0);
  EXPECT_EQ(back, 4);
  EXPECT_EQ(back_dist, 2.5);
}
