// Three-dimensional spacing field: life cycle of the evaluation mode, the
// background grid (exact node values, linear and log-linear fields
// reproduced, points outside), the external and source slots, and errors.
#include "dftr3.h"
#include "dftr_test_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using dftr_test::CapturedLines;
using dftr_test::kuhn_cube;
using dftr_test::TetGrid;

namespace
{

constexpr double D3_Search_Tol = 1.0e-10;
constexpr double D3_Check_Tol = 1.0e-12;

// One background grid with its node fields, as a caller would hold them.
struct Background {
  TetGrid g;
  std::vector<double> spacing;
  std::vector<double> data1, data2;
  std::vector<double> metric; // 6 per node
  INT_ *nbr = nullptr;        // handed over by the field; ours to free

  explicit Background(TetGrid grid) : g(std::move(grid))
  {
    const std::size_t n = static_cast<std::size_t>(g.nnode) + 1;
    spacing.assign(n, 0.0);
    data1.assign(4 * n, 0.0);
    data2.assign(4 * n, 0.0);
    metric.assign(6 * n, 0.0);
  }
  ~Background() { ug_free(nbr); }
  Background(const Background &) = delete;
  Background &operator=(const Background &) = delete;

  DFTR3_Met *met() { return reinterpret_cast<DFTR3_Met *>(metric.data()); }

  int init(INT_ mode, INT_ *mmet, INT_ *d1, INT_ *d2, INT_ msg = 0)
  {
    return dftr3_eval_inl(msg, mode, mmet, d1, d2, g.ntet, g.nnode, 0, 0, &nbr, g.tet.data(), spacing.data(),
                          met(), data1.data(), data2.data(), g.xyz.data(), nullptr, nullptr, 0, 0, nullptr,
                          0.0, 0.0, 0.0, 0.0, D3_Search_Tol, D3_Check_Tol);
  }
  int init_plain(INT_ mode = DFTR3_MODE_BG)
  {
    INT_ m = 0, a = 0, b = 0;
    return init(mode, &m, &a, &b);
  }
};

double max_abs_entry(const double m[6])
{
  double a = 0.0;
  for (int k = 0; k < 6; ++k)
    a = std::fmax(a, std::fabs(m[k]));
  return a;
}

double d3_linear(const double *p)
{
  return 1.0 + p[0] + 2.0 * p[1] + 3.0 * p[2];
}

// Every test starts and ends with no field and empty slots.
class Dftr3Field : public ::testing::Test
{
protected:
  static void clear_slots()
  {
    dftr3_register_eval(nullptr);
    dftr3_register_eval_free(nullptr);
    dftr3_register_eval_inl(nullptr);
    dftr3_register_eval_inl_flag_data(nullptr);
    dftr3_register_src_eval(nullptr);
    dftr3_register_src_eval_free(nullptr);
    dftr3_register_src_eval_inl(nullptr);
  }
  void SetUp() override
  {
    dftr3_eval_free();
    dftr3_bg_eval_free();
    clear_slots();
  }
  void TearDown() override
  {
    dftr3_eval_free();
    dftr3_bg_eval_free();
    clear_slots();
    ug_fail_allocation_after(0);
  }
};

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

TEST_F(Dftr3Field, LifeCycleInitTwiceSuspendRestoreFree)
{
  Background bg(kuhn_cube(2));
  for (INT_ i = 1; i <= bg.g.nnode; ++i)
    bg.spacing[i] = d3_linear(bg.g.node(i));

  EXPECT_EQ(dftr3_eval_reset(1), DFTR3_NONE_HELD);
  ASSERT_EQ(bg.init_plain(), 0);
  ASSERT_NE(bg.nbr, nullptr);
  EXPECT_EQ(dftr3_eval_check(), DFTR3_MODE_BG);

  // A second initialisation changes nothing, not even the neighbour address.
  INT_ *other = nullptr;
  INT_ m = 1, a = 1, b = 1;
  EXPECT_EQ(dftr3_eval_inl(0, 3, &m, &a, &b, 0, 0, 0, 0, &other, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 0),
            0);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(dftr3_eval_check(), DFTR3_MODE_BG);

  INT_ hint = 0;
  double s = 0.0;
  ASSERT_EQ(dftr3_eval(&hint, &s, nullptr, nullptr, nullptr, nullptr, 0.3, 0.2, 0.1), 0);
  EXPECT_NEAR(s, 1.0 + 0.3 + 0.4 + 0.3, 1e-13);

  // Suspended: nothing is evaluated.
  EXPECT_EQ(dftr3_eval_reset(0), 0);
  EXPECT_EQ(dftr3_eval_check(), DFTR3_MODE_NONE);
  s = -7.0;
  EXPECT_EQ(dftr3_eval(&hint, &s, nullptr, nullptr, nullptr, nullptr, 0.3, 0.2, 0.1), 0);
  EXPECT_EQ(s, -7.0);
  std::vector<double> pts = {0, 0, 0, 0.5, 0.5, 0.5}, sp = {0, -7.0};
  EXPECT_EQ(dftr3_eval_n(1, nullptr, pts.data(), sp.data(), nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(sp[1], -7.0);

  // Restored, and still held.
  EXPECT_EQ(dftr3_eval_reset(1), DFTR3_MODE_BG);
  EXPECT_EQ(dftr3_eval_reset(1), DFTR3_MODE_BG);
  ASSERT_EQ(dftr3_eval(&hint, &s, nullptr, nullptr, nullptr, nullptr, 0.9, 0.9, 0.9), 0);
  EXPECT_NEAR(s, 1.0 + 0.9 + 1.8 + 2.7, 1e-13);

  dftr3_eval_free();
  EXPECT_EQ(dftr3_eval_check(), DFTR3_MODE_NONE);
  EXPECT_EQ(dftr3_eval_reset(1), DFTR3_NONE_HELD);
  // The neighbour array stays ours: still readable (ASan), freed by us (LSan).
  for (INT_ k = 4; k < 4 * (bg.g.ntet + 1); ++k)
    EXPECT_TRUE(bg.nbr[k] >= 0 && bg.nbr[k] <= bg.g.ntet);

  // A new field can be made after the free.
  ug_free(bg.nbr);
  bg.nbr = nullptr;
  ASSERT_EQ(bg.init_plain(), 0);
  EXPECT_EQ(dftr3_eval_check(), DFTR3_MODE_BG);
}

TEST_F(Dftr3Field, FreeAfterSuspensionFreesTheSuspendedRecord)
{
  Background bg(kuhn_cube(1));
  ASSERT_EQ(bg.init_plain(), 0);
  EXPECT_EQ(dftr3_eval_reset(0), 0);
  dftr3_eval_free();
  EXPECT_EQ(dftr3_eval_reset(1), DFTR3_NONE_HELD);
  CapturedLines lines;
  INT_ ne, nn;
  EXPECT_EQ(dftr3_bg_eval_get_data(0, 0, 0, 0, 0, 0, 0, 0, &ne, &nn, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr),
            2315);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0], "*** ERROR 2315 : background grid structure is not allocated ***");
}

TEST_F(Dftr3Field, ProgressLinesAtMessageFlagTwo)
{
  Background bg(kuhn_cube(1));
  CapturedLines lines;
  INT_ m = 0, a = 0, b = 0;
  ASSERT_EQ(bg.init(DFTR3_MODE_BG, &m, &a, &b, 2), 0);
  ASSERT_GE(lines.messages().size(), 2u);
  EXPECT_EQ(lines.messages()[0], "Initializing BG    : Nodes, Elements   =         8         6");
  EXPECT_EQ(lines.messages()[1], "Memory Allocation  : Nodes, Elements   =         8         6");
}

// ---------------------------------------------------------------------------
// Background values
// ---------------------------------------------------------------------------

TEST_F(Dftr3Field, PointOnNodeGivesThatNodeSpacingExactly)
{
  Background bg(kuhn_cube(3));
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0.01, 3.0);
  for (INT_ i = 1; i <= bg.g.nnode; ++i)
    bg.spacing[i] = u(rng);
  ASSERT_EQ(bg.init_plain(), 0);

  // All nodes, with the hint carried from node to node, and each node from
  // a far start element.
  std::vector<double> sp(bg.g.nnode + 1, 0.0);
  std::vector<INT_> elem(bg.g.nnode + 1, 0);
  ASSERT_EQ(
      dftr3_eval_n(bg.g.nnode, elem.data(), bg.g.xyz.data(), sp.data(), nullptr, nullptr, nullptr, nullptr),
      0);
  for (INT_ i = 1; i <= bg.g.nnode; ++i) {
    EXPECT_EQ(sp[i], bg.spacing[i]) << "node " << i;
    const INT_ *t = &bg.g.tet[4 * elem[i]];
    EXPECT_TRUE(t[0] == i || t[1] == i || t[2] == i || t[3] == i) << "node " << i;
    INT_ hint = bg.g.ntet + 1 - elem[i];
    double s = 0.0;
    const double *p = bg.g.node(i);
    ASSERT_EQ(dftr3_eval(&hint, &s, nullptr, nullptr, nullptr, nullptr, p[0], p[1], p[2]), 0);
    EXPECT_EQ(s, bg.spacing[i]) << "node " << i;
  }
}

TEST_F(Dftr3Field, LinearFieldsAreReproduced)
{
  Background bg(kuhn_cube(4, 2.0));
  for (INT_ i = 1; i <= bg.g.nnode; ++i) {
    const double *p = bg.g.node(i);
    bg.spacing[i] = d3_linear(p);
    // data 1: a fixed direction with a linear scalar
    double *d = &bg.data1[4 * i];
    d[0] = 2.0, d[1] = 0.0, d[2] = 0.0, d[3] = 5.0 - p[0] + 0.5 * p[2];
  }
  INT_ m = 0, a = 1, b = 0;
  ASSERT_EQ(bg.init(DFTR3_MODE_BG, &m, &a, &b), 0);

  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0.0, 2.0);
  const INT_ n = 2000;
  std::vector<double> pts(3 * (n + 1)), sp(n + 1), d1(4 * (n + 1));
  for (double &c : pts)
    c = u(rng);
  ASSERT_EQ(dftr3_eval_n(n, nullptr, pts.data(), sp.data(), nullptr, nullptr, d1.data(), nullptr), 0);
  for (INT_ i = 1; i <= n; ++i) {
    const double *p = &pts[3 * i];
    EXPECT_NEAR(sp[i], d3_linear(p), 1e-12 * d3_linear(p));
    EXPECT_NEAR(d1[4 * i], 1.0, 1e-15);
    EXPECT_EQ(d1[4 * i + 1], 0.0);
    EXPECT_NEAR(d1[4 * i + 3], 5.0 - p[0] + 0.5 * p[2], 1e-12);
  }
}

// A field that carries only its scalar (no direction at any node) gives a
// zero direction, not NaN.
TEST_F(Dftr3Field, MissingDirectionsStayZero)
{
  Background bg(kuhn_cube(1));
  for (INT_ i = 1; i <= bg.g.nnode; ++i)
    bg.data2[4 * i + 3] = 1.0;
  INT_ m = 0, a = 0, b = 1;
  ASSERT_EQ(bg.init(DFTR3_MODE_BG, &m, &a, &b), 0);
  INT_ hint = 0;
  double s, d2[4] = {9, 9, 9, 9};
  ASSERT_EQ(dftr3_eval(&hint, &s, nullptr, nullptr, nullptr, d2, 0.5, 0.3, 0.6), 0);
  EXPECT_EQ(d2[0], 0.0);
  EXPECT_EQ(d2[1], 0.0);
  EXPECT_EQ(d2[2], 0.0);
  EXPECT_NEAR(d2[3], 1.0, 1e-15);
}

TEST_F(Dftr3Field, PointsOutsideGiveMinusOneSilentlyAndLeaveOutputs)
{
  Background bg(kuhn_cube(2));
  for (INT_ i = 1; i <= bg.g.nnode; ++i)
    bg.spacing[i] = d3_linear(bg.g.node(i));
  for (INT_ i = 1; i <= bg.g.nnode; ++i)
    dftr_test::analytic_metric(bg.g.node(i)[0], bg.g.node(i)[1], bg.g.node(i)[2], bg.met()[i]);
  INT_ m = 1, a = 0, b = 0;
  ASSERT_EQ(bg.init(DFTR3_MODE_BG, &m, &a, &b), 0);

  CapturedLines lines;
  const double outside[][3] = {
      {1.5, 0.5, 0.5}, {-1e-3, 0.5, 0.5}, {0.5, 0.5, 1.0 + 1e-6}, {-5, -5, -5}, {NAN, 0.5, 0.5}};
  for (const auto &p : outside) {
    INT_ hint = 3;
    double s = -2.0, met[6] = {7, 7, 7, 7, 7, 7}, map[9] = {};
    EXPECT_EQ(dftr3_eval(&hint, &s, met, map, nullptr, nullptr, p[0], p[1], p[2]), DFTR3_OUTSIDE);
    EXPECT_EQ(s, -2.0);
    EXPECT_EQ(met[0], 7.0);
    EXPECT_EQ(hint, 3);
  }
  EXPECT_TRUE(lines.errors().empty());
  EXPECT_TRUE(lines.messages().empty());

  // Many points stop at the first one outside.
  std::vector<double> pts = {0, 0, 0, 0.2, 0.2, 0.2, 3.0, 0.0, 0.0, 0.4, 0.4, 0.4};
  std::vector<double> sp = {0, -1, -1, -1};
  std::vector<INT_> elem = {0, 0, 0, 0};
  EXPECT_EQ(dftr3_eval_n(3, elem.data(), pts.data(), sp.data(), nullptr, nullptr, nullptr, nullptr),
            DFTR3_OUTSIDE);
  EXPECT_GT(sp[1], 0.0);
  EXPECT_GT(elem[1], 0);
  EXPECT_EQ(elem[2], elem[1]);
  EXPECT_EQ(sp[2], -1.0);
  EXPECT_EQ(sp[3], -1.0);
}

TEST_F(Dftr3Field, PointsJustBeyondTheGridWithinTheSearchToleranceAreStillFound)
{
  // With a wide search tolerance, points a little beyond the unit cube
  // still evaluate; points well beyond it do not.
  Background bg(kuhn_cube(2));
  for (INT_ i = 1; i <= bg.g.nnode; ++i)
    bg.spacing[i] = d3_linear(bg.g.node(i));
  INT_ m = 0, a = 0, b = 0;
  ASSERT_EQ(dftr3_eval_inl(0, DFTR3_MODE_BG, &m, &a, &b, bg.g.ntet, bg.g.nnode, 0, 0, &bg.nbr,
                           bg.g.tet.data(), bg.spacing.data(), bg.met(), bg.data1.data(), bg.data2.data(),
                           bg.g.xyz.data(), nullptr, nullptr, 0, 0, nullptr, 0.0, 0.0, 0.0, 0.0, 1e-2,
                           D3_Check_Tol),
            0);
  struct Row {
    double p[3];
    INT_ status;
  };
  const Row rows[] = {{{0.5, 0.5, 1.0 + 1e-4}, 0},
                      {{-1e-4, 0.25, 0.75}, 0},
                      {{0.5, 1.0 + 1e-3, 0.5}, 0},
                      {{0.5, 0.5, 1.2}, DFTR3_OUTSIDE},
                      {{-0.5, 0.5, 0.5}, DFTR3_OUTSIDE}};
  for (const Row &r : rows) {
    INT_ hint = 1;
    double s = -2.0;
    EXPECT_EQ(dftr3_eval(&hint, &s, nullptr, nullptr, nullptr, nullptr, r.p[0], r.p[1], r.p[2]), r.status)
        << r.p[0] << " " << r.p[1] << " " << r.p[2];
    if (r.status == 0) {
      EXPECT_NEAR(s, d3_linear(r.p), 0.1);
    }
  }
}

TEST_F(Dftr3Field, MetricsGiveSpacingFromTheReturnedMetric)
{
  Background bg(kuhn_cube(3));
  for (INT_ i = 1; i <= bg.g.nnode; ++i) {
    const double *p = bg.g.node(i);
    bg.spacing[i] = 123.0;
    dftr_test::analytic_metric(p[0], p[1], p[2], bg.met()[i]);
  }
  INT_ m = 1, a = 0, b = 0;
  ASSERT_EQ(bg.init(DFTR3_MODE_BG, &m, &a, &b), 0);
  // The node spacing now derives from the node metric.
  for (INT_ i = 1; i <= bg.g.nnode; ++i) {
    double det;
    dftr3_met_det(bg.met()[i], &det);
    EXPECT_DOUBLE_EQ(bg.spacing[i], std::pow(det, -1.0 / 6.0));
  }

  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  INT_ hint = 0;
  for (int k = 0; k < 200; ++k) {
    const double x = u(rng), y = u(rng), z = u(rng);
    double s = 0.0, met[6], map[9];
    ASSERT_EQ(dftr3_eval(&hint, &s, met, map, nullptr, nullptr, x, y, z), 0);
    double det;
    dftr3_met_det(met, &det);
    EXPECT_NEAR(s, std::pow(det, -1.0 / 6.0), 1e-12 * s);
    // map' map = M
    const int idx[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (int c = 0; c < 6; ++c) {
      const int i = idx[c][0], j = idx[c][1];
      const double mm = map[i] * map[j] + map[3 + i] * map[3 + j] + map[6 + i] * map[6 + j];
      EXPECT_NEAR(mm, met[c], 1e-9 * std::fabs(met[0] + met[3] + met[5]));
    }
  }

  // Without a metric output the spacing is the same.
  double s1 = 0.0, s2 = 0.0, met[6];
  ASSERT_EQ(dftr3_eval(&hint, &s1, met, nullptr, nullptr, nullptr, 0.41, 0.52, 0.63), 0);
  ASSERT_EQ(dftr3_eval(&hint, &s2, nullptr, nullptr, nullptr, nullptr, 0.41, 0.52, 0.63), 0);
  EXPECT_EQ(s1, s2);
}

// Log-eigenvalues linear in space with fixed eigenvectors: a linear field
// of log-metrics, which the log-Euclidean interpolation reproduces.
TEST_F(Dftr3Field, LogLinearMetricFieldIsReproduced)
{
  Background bg(kuhn_cube(3));
  auto field = [](double x, double y, double z, DFTR3_Met m) {
    const double l[3] = {std::exp(2.0 + 3.0 * x), std::exp(1.0 - y + z), std::exp(0.5 * z)};
    const double c = std::cos(0.3), s = std::sin(0.3);
    const double R[9] = {c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0};
    const int idx[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (int k = 0; k < 6; ++k) {
      const int i = idx[k][0], j = idx[k][1];
      m[k] = l[0] * R[i] * R[j] + l[1] * R[3 + i] * R[3 + j] + l[2] * R[6 + i] * R[6 + j];
    }
  };
  for (INT_ i = 1; i <= bg.g.nnode; ++i)
    field(bg.g.node(i)[0], bg.g.node(i)[1], bg.g.node(i)[2], bg.met()[i]);
  INT_ m = 1, a = 0, b = 0;
  ASSERT_EQ(bg.init(DFTR3_MODE_BG, &m, &a, &b), 0);
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  INT_ hint = 0;
  for (int k = 0; k < 100; ++k) {
    const double x = u(rng), y = u(rng), z = u(rng);
    double s, met[6], ref[6];
    ASSERT_EQ(dftr3_eval(&hint, &s, met, nullptr, nullptr, nullptr, x, y, z), 0);
    field(x, y, z, ref);
    for (int c = 0; c < 6; ++c)
      EXPECT_NEAR(met[c], ref[c], 1e-10 * max_abs_entry(ref));
  }
}

// The user's case: a background grid carrying an analytic anisotropic
// metric, evaluated at 1e5 points. The values follow the analytic field,
// agree with their own metrics, and do not depend on the order of the
// points (the walk's start).
TEST_F(Dftr3Field, AnalyticMetricAtManyPoints)
{
  Background bg(kuhn_cube(10));
  for (INT_ i = 1; i <= bg.g.nnode; ++i) {
    const double *p = bg.g.node(i);
    dftr_test::analytic_metric(p[0], p[1], p[2], bg.met()[i]);
  }
  INT_ m = 1, a = 0, b = 0;
  ASSERT_EQ(bg.init(DFTR3_MODE_BG, &m, &a, &b), 0);

  const INT_ n = 100000;
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> pts(3 * (n + 1), 0.0);
  for (std::size_t k = 3; k < pts.size(); ++k)
    pts[k] = u(rng);
  std::vector<double> sp(n + 1), met(6 * (n + 1));
  std::vector<INT_> elem(n + 1);
  ASSERT_EQ(dftr3_eval_n(n, elem.data(), pts.data(), sp.data(), reinterpret_cast<DFTR3_Met *>(met.data()),
                         nullptr, nullptr, nullptr),
            0);

  double worst = 0.0;
  for (INT_ i = 1; i <= n; ++i) {
    const double *p = &pts[3 * i];
    ASSERT_TRUE(std::isfinite(sp[i]) && sp[i] > 0.0) << i;
    double det;
    dftr3_met_det(&met[6 * i], &det);
    EXPECT_NEAR(sp[i], std::pow(det, -1.0 / 6.0), 1e-12 * sp[i]);
    DFTR3_Met ref;
    dftr_test::analytic_metric(p[0], p[1], p[2], ref);
    double ref_det;
    dftr3_met_det(ref, &ref_det);
    // Geometric interpolation of a field whose finest spacing varies
    // linearly with a kink at x = 0.5: within a factor 1.5 everywhere.
    worst = std::fmax(worst, std::fabs(std::log(sp[i] / std::pow(ref_det, -1.0 / 6.0))));
  }
  EXPECT_LT(worst, std::log(1.5));

  // The same points in reverse order give the same values.
  std::vector<double> rev(3 * (n + 1), 0.0), sp2(n + 1);
  for (INT_ i = 1; i <= n; ++i)
    std::copy_n(&pts[3 * i], 3, &rev[3 * (n + 1 - i)]);
  ASSERT_EQ(dftr3_eval_n(n, nullptr, rev.data(), sp2.data(), nullptr, nullptr, nullptr, nullptr), 0);
  for (INT_ i = 1; i <= n; ++i)
    ASSERT_NEAR(sp2[n + 1 - i], sp[i], 1e-12 * sp[i]) << i;
}

TEST_F(Dftr3Field, GetDataHandsOutTheRecordArrays)
{
  Background bg(kuhn_cube(1));
  for (INT_ i = 1; i <= bg.g.nnode; ++i)
    dftr3_met_getmet(std::array<double, 3>{4.0, 4.0, 4.0}.data(),
                     std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}.data(), bg.met()[i]);
  INT_ m = 1, a = 1, b = 0;
  ASSERT_EQ(bg.init(DFTR3_MODE_BG, &m, &a, &b), 0);
  INT_ ne = 0, nn = 0, *nbr = nullptr, *conn = nullptr;
  double *sp = nullptr, *xyz = nullptr, *d1 = nullptr, *d2 = reinterpret_cast<double *>(&ne);
  DFTR3_Met *l7 = nullptr, *l8 = nullptr;
  ASSERT_EQ(
      dftr3_bg_eval_get_data(1, 1, 1, 1, 1, 0, 1, 1, &ne, &nn, &nbr, &conn, &sp, &xyz, &d1, &d2, &l7, &l8),
      0);
  EXPECT_EQ(ne, 6);
  EXPECT_EQ(nn, 8);
  EXPECT_EQ(nbr, bg.nbr);
  EXPECT_EQ(conn, bg.g.tet.data());
  EXPECT_EQ(sp, bg.spacing.data());
  EXPECT_EQ(xyz, bg.g.xyz.data());
  EXPECT_EQ(d1, bg.data1.data());
  EXPECT_EQ(d2, reinterpret_cast<double *>(&ne)); // not requested: untouched
  ASSERT_NE(l7, nullptr);
  EXPECT_EQ(l7, l8);
  EXPECT_NEAR(l7[1][0], std::log(4.0), 1e-14);
  EXPECT_NEAR(bg.spacing[1], 0.5, 1e-15);
}

// ---------------------------------------------------------------------------
// Background errors and repairs
// ---------------------------------------------------------------------------

TEST_F(Dftr3Field, EvaluationWithoutRecordIs2315)
{
  CapturedLines lines;
  INT_ hint = 0;
  double s;
  EXPECT_EQ(dftr3_bg_eval(&hint, &s, nullptr, nullptr, nullptr, nullptr, 0, 0, 0), 2315);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0], "*** ERROR 2315 : background grid structure is not allocated ***");
}

TEST_F(Dftr3Field, MixedOrientationFailsAndLeavesNoMode)
{
  Background bg(kuhn_cube(1));
  std::swap(bg.g.tet[4 * 2], bg.g.tet[4 * 2 + 2]);
  CapturedLines lines;
  EXPECT_EQ(bg.init_plain(), 316);
  EXPECT_EQ(dftr3_eval_check(), DFTR3_MODE_NONE);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0], "*** ERROR 316 : found element with negative volume ***");
  // The neighbour array was handed over before the failure (Background frees
  // it); the record stays until the next initialisation, which frees it.
  EXPECT_NE(bg.nbr, nullptr);
  std::swap(bg.g.tet[4 * 2], bg.g.tet[4 * 2 + 2]);
  ug_free(bg.nbr);
  bg.nbr = nullptr;
  EXPECT_EQ(bg.init_plain(), 0);
  EXPECT_EQ(dftr3_eval_check(), DFTR3_MODE_BG);
}

// A grid given all negative, with its neighbours: the field turns the
// tetrahedra around and its neighbours with them, so the check passes.
TEST_F(Dftr3Field, AllNegativeGridWithCallerNeighbours)
{
  Background bg(kuhn_cube(2));
  for (INT_ i = 1; i <= bg.g.ntet; ++i)
    std::swap(bg.g.tet[4 * i + 1], bg.g.tet[4 * i + 2]);
  for (INT_ i = 1; i <= bg.g.nnode; ++i)
    bg.spacing[i] = d3_linear(bg.g.node(i));
  // The caller's neighbours of the negative grid.
  INT_ cap = 0, len = 0, *list = nullptr;
  std::vector<INT_> index(bg.g.nnode + 2);
  ASSERT_EQ(ru3_ielin(1, bg.g.ntet, &cap, bg.g.nnode, &len, bg.g.tet.data(), nullptr, &list, index.data()),
            0);
  std::vector<INT_> nbr(4 * (bg.g.ntet + 1));
  ASSERT_EQ(ru3_ieliel(bg.g.ntet, list, bg.g.tet.data(), index.data(), nbr.data()), 0);
  ug_free(list);

  INT_ *given = nbr.data();
  INT_ m = 0, a = 0, b = 0;
  ASSERT_EQ(dftr3_eval_inl(0, DFTR3_MODE_BG, &m, &a, &b, bg.g.ntet, bg.g.nnode, 0, 0, &given, bg.g.tet.data(),
                           bg.spacing.data(), nullptr, nullptr, nullptr, bg.g.xyz.data(), nullptr, nullptr, 0,
                           0, nullptr, 0, 0, 0, 0, D3_Search_Tol, D3_Check_Tol),
            0);
  EXPECT_EQ(given, nbr.data());
  EXPECT_GT(ru3_tet_vol(bg.g.tet[4], bg.g.tet[5], bg.g.tet[6], bg.g.tet[7], bg.g.xyz.data()), 0.0);
  INT_ hint = 0;
  double s;
  ASSERT_EQ(dftr3_eval(&hint, &s, nullptr, nullptr, nullptr, nullptr, 0.7, 0.1, 0.35), 0);
  EXPECT_NEAR(s, 1.0 + 0.7 + 0.2 + 1.05, 1e-13);
}

TEST_F(Dftr3Field, AllocationFailuresLeaveNoRecord)
{
  struct Case {
    long nth;
    int status;
  };
  for (const Case c : {Case{1, 102307}, Case{2, 102308}, Case{3, 102308}, Case{4, 102308}}) {
    Background bg(kuhn_cube(1));
    CapturedLines lines;
    INT_ m = 1, a = 0, b = 0;
    ug_fail_allocation_after(c.nth);
    EXPECT_EQ(bg.init(DFTR3_MODE_BG, &m, &a, &b), c.status) << c.nth;
    ug_fail_allocation_after(0);
    EXPECT_EQ(bg.nbr, nullptr);
    EXPECT_EQ(dftr3_eval_check(), DFTR3_MODE_NONE);
    ASSERT_FALSE(lines.errors().empty());
    EXPECT_EQ(lines.errors()[0],
              ug_sprintf("*** ERROR %d : unable to allocate required memory ***", c.status));
    INT_ ne, nn;
    EXPECT_EQ(dftr3_bg_eval_get_data(0, 0, 0, 0, 0, 0, 0, 0, &ne, &nn, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr),
              2315);
  }
}

// ---------------------------------------------------------------------------
// External and source evaluators
// ---------------------------------------------------------------------------

struct D3_Calls {
  int inl = 0, flag_data = 0, eval = 0, free = 0, src_inl = 0, src_eval = 0, src_free = 0;
  int fail = 0;
  INT_ last_type = 0;
} d3_calls;

int d3_ext_eval(INT_ *hint, double *s, double *met, double *, double *, double x, double, double)
{
  ++d3_calls.eval;
  ++*hint;
  *s = 0.5;
  if (met) {
    met[0] = 4.0 + x, met[1] = 0.0, met[2] = 0.0, met[3] = 9.0, met[4] = 0.0, met[5] = 16.0;
  }
  return d3_calls.fail;
}

int d3_ext_inl(INT_, INT_ type, INT_ *mmet, INT_ *d1, INT_ *d2, INT_, INT_, INT_, INT_ **, INT_ *, double *,
               DFTR3_Met *, double *, double *, double *, double *, DFTR3_Met *, INT_, INT_, double *, double,
               double, double)
{
  ++d3_calls.inl;
  d3_calls.last_type = type;
  *mmet = 1;
  *d1 = 1;
  *d2 = 0;
  return d3_calls.fail;
}

int d3_ext_flag_data(INT_ type, INT_ *mmet, INT_ *d1, INT_ *d2)
{
  ++d3_calls.flag_data;
  d3_calls.last_type = type;
  *mmet = 1;
  *d1 = 1;
  *d2 = 1;
  return d3_calls.fail;
}

int d3_ext_free()
{
  ++d3_calls.free;
  return 0;
}

int d3_src_eval(double *s, double *, double *map, double *, double *, double, double, double)
{
  ++d3_calls.src_eval;
  *s = 0.25;
  if (map)
    map[0] = 42.0;
  return d3_calls.fail;
}

int d3_src_inl(INT_, INT_, INT_, INT_, INT_, INT_, double *, DFTR3_Met *, double, double, double, double,
               double, double, INT_, INT_, double *)
{
  ++d3_calls.src_inl;
  return d3_calls.fail;
}

int d3_src_free()
{
  ++d3_calls.src_free;
  return 0;
}

int init_ext(INT_ mode, INT_ *mmet, INT_ *d1, INT_ *d2, INT_ nelem, INT_ nnode, INT_ nsrc = 0)
{
  return dftr3_eval_inl(0, mode, mmet, d1, d2, nelem, nnode, 10, nsrc, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 1, 2, 3, 4, 5, 6);
}

TEST_F(Dftr3Field, ExternalInitialisationRoutes)
{
  struct Case {
    const char *what;
    bool inl, flag_data;
    INT_ nelem;
    int status;
    INT_ mode_after;
    int inl_calls, flag_calls;
  };
  const Case cases[] = {
      {"nothing registered", false, false, 5, 2314, 0, 0, 0},
      {"flag data only", false, true, 5, 0, 3, 0, 1},
      {"initialisation", true, true, 5, 0, 3, 1, 0},
      {"no grid: not called", true, false, 0, 0, 3, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dftr3_eval_free();
    d3_calls = D3_Calls{};
    dftr3_register_eval_inl(c.inl ? d3_ext_inl : nullptr);
    dftr3_register_eval_inl_flag_data(c.flag_data ? d3_ext_flag_data : nullptr);
    CapturedLines lines;
    INT_ mmet = 0, d1 = 1, d2 = 0;
    EXPECT_EQ(init_ext(3, &mmet, &d1, &d2, c.nelem, c.nelem), c.status);
    EXPECT_EQ(dftr3_eval_check(), c.mode_after);
    EXPECT_EQ(d3_calls.inl, c.inl_calls);
    EXPECT_EQ(d3_calls.flag_data, c.flag_calls);
    // Flags asked off stay off.
    EXPECT_EQ(mmet, 0);
    EXPECT_EQ(d2, 0);
    if (c.status == 2314) {
      ASSERT_EQ(lines.errors().size(), 1u);
      EXPECT_EQ(lines.errors()[0],
                "*** ERROR 2314 : no external evaluation initialization routine registered ***");
    }
  }
}

TEST_F(Dftr3Field, ExternalInitialisationFailureIs2300)
{
  for (bool flag_data : {false, true}) {
    dftr3_eval_free();
    d3_calls = D3_Calls{};
    d3_calls.fail = 1;
    dftr3_register_eval_inl(flag_data ? nullptr : d3_ext_inl);
    dftr3_register_eval_inl_flag_data(flag_data ? d3_ext_flag_data : nullptr);
    CapturedLines lines;
    INT_ mmet = 1, d1 = 1, d2 = 1;
    EXPECT_EQ(init_ext(4, &mmet, &d1, &d2, 1, 1), 2300);
    EXPECT_EQ(dftr3_eval_check(), DFTR3_MODE_NONE);
    ASSERT_EQ(lines.errors().size(), 1u);
    EXPECT_EQ(lines.errors()[0], "*** ERROR 2300 : error in external evaluation initialization routine ***");
  }
}

TEST_F(Dftr3Field, ExternalEvaluationMakesTheMapFromTheMetric)
{
  d3_calls = D3_Calls{};
  dftr3_register_eval_inl(d3_ext_inl);
  dftr3_register_eval_free(d3_ext_free);
  INT_ mmet = 1, d1 = 1, d2 = 1;
  ASSERT_EQ(init_ext(7, &mmet, &d1, &d2, 1, 1), 0);
  EXPECT_EQ(d3_calls.last_type, 7);
  EXPECT_EQ(mmet, 1);
  EXPECT_EQ(d2, 0);

  INT_ hint = 0;
  double s = 0, met[6], map[9];
  // Slot empty: silent -1.
  EXPECT_EQ(dftr3_eval(&hint, &s, met, map, nullptr, nullptr, 0, 0, 0), DFTR3_OUTSIDE);
  dftr3_register_eval(d3_ext_eval);
  EXPECT_EQ(dftr3_ext_eval_check(), 1);
  ASSERT_EQ(dftr3_eval(&hint, &s, met, map, nullptr, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(hint, 1);
  // Spacing from the metric diag(4, 9, 16), map diag(2, 3, 4).
  EXPECT_NEAR(s, std::pow(4.0 * 9.0 * 16.0, -1.0 / 6.0), 1e-15);
  EXPECT_NEAR(map[0] * map[0] + map[3] * map[3] + map[6] * map[6], 4.0, 1e-12);

  d3_calls.fail = 3;
  CapturedLines lines;
  EXPECT_EQ(dftr3_eval(&hint, &s, met, map, nullptr, nullptr, 0, 0, 0), 2301);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0], "*** ERROR 2301 : error in external evaluation routine ***");

  dftr3_eval_free();
  EXPECT_EQ(d3_calls.free, 1);
}

TEST_F(Dftr3Field, SourceEvaluator)
{
  d3_calls = D3_Calls{};
  INT_ mmet = 0, d1 = 0, d2 = 0;
  // Empty source slot: the mode is set and evaluations give -1.
  ASSERT_EQ(init_ext(DFTR3_MODE_SOURCE, &mmet, &d1, &d2, 0, 0, 5), 0);
  EXPECT_EQ(dftr3_eval_check(), DFTR3_MODE_SOURCE);
  INT_ hint = 0;
  double s = 0, map[9] = {};
  EXPECT_EQ(dftr3_eval(&hint, &s, nullptr, map, nullptr, nullptr, 0, 0, 0), DFTR3_OUTSIDE);
  dftr3_eval_free();

  dftr3_register_src_eval_inl(d3_src_inl);
  dftr3_register_src_eval(d3_src_eval);
  dftr3_register_src_eval_free(d3_src_free);
  // No source points: not called.
  ASSERT_EQ(init_ext(DFTR3_MODE_SOURCE, &mmet, &d1, &d2, 0, 0, 0), 0);
  EXPECT_EQ(d3_calls.src_inl, 0);
  ASSERT_EQ(dftr3_eval(&hint, &s, nullptr, map, nullptr, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(s, 0.25);
  EXPECT_EQ(map[0], 42.0);
  dftr3_eval_free();
  EXPECT_EQ(d3_calls.src_free, 1);

  ASSERT_EQ(init_ext(DFTR3_MODE_SOURCE, &mmet, &d1, &d2, 0, 0, 5), 0);
  EXPECT_EQ(d3_calls.src_inl, 1);
  d3_calls.fail = 1;
  {
    CapturedLines lines;
    EXPECT_EQ(dftr3_eval(&hint, &s, nullptr, map, nullptr, nullptr, 0, 0, 0), 2316);
    ASSERT_EQ(lines.errors().size(), 1u);
    EXPECT_EQ(lines.errors()[0], "*** ERROR 2316 : error in external evaluation routine ***");
  }
  dftr3_eval_free();
  {
    CapturedLines lines;
    EXPECT_EQ(init_ext(DFTR3_MODE_SOURCE, &mmet, &d1, &d2, 0, 0, 5), 2317);
    EXPECT_EQ(dftr3_eval_check(), DFTR3_MODE_NONE);
    ASSERT_EQ(lines.errors().size(), 1u);
    EXPECT_EQ(lines.errors()[0], "*** ERROR 2317 : error in external evaluation initialization routine ***");
  }
}

// With metrics on and the field suspended, the spacing still follows the
// metric the caller passes in.
TEST_F(Dftr3Field, SuspendedFieldKeepsSpacingFromMetric)
{
  d3_calls = D3_Calls{};
  dftr3_register_eval_inl(d3_ext_inl);
  dftr3_register_eval(d3_ext_eval);
  INT_ mmet = 1, d1 = 0, d2 = 0;
  ASSERT_EQ(init_ext(2, &mmet, &d1, &d2, 1, 1), 0);
  ASSERT_EQ(dftr3_eval_reset(0), 0);
  INT_ hint = 0;
  double s = 0, met[6] = {1.0 / 64, 0, 0, 1.0 / 64, 0, 1.0 / 64};
  ASSERT_EQ(dftr3_eval(&hint, &s, met, nullptr, nullptr, nullptr, 0, 0, 0), 0);
  EXPECT_NEAR(s, 8.0, 1e-14);
  EXPECT_EQ(hint, 0);
}

} // namespace
