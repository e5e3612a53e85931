/*
 * Checks the planar metric routines, where a symmetric 2x2 matrix is kept as three numbers in the
 * order xx, xy, yy. Expected values come from metrics built with known eigenvalues and angles,
 * from round trips (metric to eigenpairs, to a map or to logarithms and back) and from small
 * tables worked by hand. The interpolation accumulator and the largest-determinant record keep
 * their state between calls, so in the tests of those two each step depends on the steps before
 * it.
 */
#include "dftr2_met.h"
#include "geom_test_util.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

namespace
{

// M = R' diag(l) R for the rotation by angle t.
void planar_metric(double l1, double l2, double t, double m[3])
{
  // The rows of P are the eigenvectors, so l1 acts along (cos t, sin t) and l2 at right angles to
  // it; with t = 0 the result is {l1, 0, l2}.
  const double c = std::cos(t), s = std::sin(t);
  const double P[4] = {c, s, -s, c};
  const double l[2] = {l1, l2};
  dftr2_met_getmet(l, P, m);
}

TEST(Dftr2Eigen, RandomMetricsUpToConditionTenToTheTen)
{
  // The constant seed gives the same metrics on each run, so a failing trial can be repeated.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (double cond : {1.0, 1.0e1, 1.0e4, 1.0e7, 1.0e10})
    for (int trial = 0; trial < 500; ++trial) {
      // The exponent runs from -5 to 5, so the larger eigenvalue lies between 1e-5 and 1e5.
      const double scale = std::pow(10.0, 10.0 * u(rng) - 5.0);
      const double t = 2.0 * M_PI * u(rng);
      double m[3], eig[2], P[4], back[3];
      // The larger eigenvalue is passed first on purpose, because the solver has to return the
      // smaller one in eig[0].
      planar_metric(scale, scale / cond, t, m);
      SCOPED_TRACE(testing::Message() << "cond " << cond << " trial " << trial);
      ASSERT_EQ(dftr2_met_eigen(m, eig, P), 0);
      EXPECT_NEAR(P[0] * P[0] + P[1] * P[1], 1.0, 1e-14);
      EXPECT_NEAR(P[2] * P[2] + P[3] * P[3], 1.0, 1e-14);
      EXPECT_NEAR(P[0] * P[2] + P[1] * P[3], 0.0, 1e-14);
      EXPECT_LE(std::fabs(eig[0]), std::fabs(eig[1]));
      // The tolerance follows the larger eigenvalue. At condition 1e10 the smaller one is 1e-10 *
      // scale, so an error of 1e-13 * scale still leaves it about three correct digits.
      EXPECT_NEAR(eig[0], scale / cond, 1e-13 * scale);
      EXPECT_NEAR(eig[1], scale, 1e-13 * scale);
      dftr2_met_getmet(eig, P, back);
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], m[i], 1e-13 * scale);
      // Stops at the first bad metric; otherwise one defect could be printed for up to 2500
      // trials.
      if (::testing::Test::HasFailure())
        return;
    }
}

TEST(Dftr2Eigen, ScalingByTenToTheTenKeepsTheEigenvectors)
{
  for (double t : {0.0, 0.4, 1.3, 2.9}) {
    DFTR2_Met m, big;
    planar_metric(9.0, 4.0, t, m);
    for (int i = 0; i < 3; ++i)
      big[i] = 1.0e10 * m[i];
    double eig[2], P[4], eigb[2], Pb[4];
    ASSERT_EQ(dftr2_met_eigen(m, eig, P), 0);
    ASSERT_EQ(dftr2_met_eigen(big, eigb, Pb), 0);
    // The allowance of 9e-4 is absolute, and amounts to 1e-14 of the largest scaled eigenvalue,
    // 9e10.
    for (int k = 0; k < 2; ++k)
      EXPECT_NEAR(eigb[k], 1.0e10 * eig[k], 1e-14 * 9e10);
    // Entries are compared with their signs, so the choice between a vector and its opposite must
    // not depend on the scale either.
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(Pb[i], P[i], 1e-14);
  }
}

TEST(Dftr2Eigen, EdgeCases)
{
  double eig[2], P[4], h;
  const DFTR2_Met iso = {4, 0, 4};
  ASSERT_EQ(dftr2_met_eigen(iso, eig, P), 0);
  EXPECT_EQ(eig[0], 4.0);
  EXPECT_EQ(eig[1], 4.0);
  EXPECT_EQ(P[0], 1.0);
  EXPECT_EQ(P[1], 0.0);
  EXPECT_EQ(P[2], 0.0);
  EXPECT_EQ(P[3], 1.0);
  EXPECT_EQ(dftr2_met_met2df(iso, &h), 0.5);

  const DFTR2_Met aniso = {1, 0, 4};
  ASSERT_EQ(dftr2_met_eigen(aniso, eig, P), 0);
  EXPECT_DOUBLE_EQ(eig[0], 1.0);
  EXPECT_DOUBLE_EQ(eig[1], 4.0);
  // An eigenvector may point either way, hence the absolute value here and for P[3].
  EXPECT_DOUBLE_EQ(std::fabs(P[0]), 1.0);
  EXPECT_EQ(P[1], 0.0);
  EXPECT_EQ(P[2], 0.0);
  EXPECT_DOUBLE_EQ(std::fabs(P[3]), 1.0);

  // A negative eigenvalue larger in magnitude comes second.
  DFTR2_Met neg;
  // Eigenvalues are ordered by magnitude and not by value: 1 comes before -4 because |1| < |-4|.
  planar_metric(-4.0, 1.0, 0.3, neg);
  ASSERT_EQ(dftr2_met_eigen(neg, eig, P), 0);
  EXPECT_NEAR(eig[0], 1.0, 1e-14);
  EXPECT_NEAR(eig[1], -4.0, 1e-14);
  double back[3];
  dftr2_met_getmet(eig, P, back);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(back[i], neg[i], 1e-14);

  // The zero metric: eigenvalues 0 on the axes, finite derived values.
  const DFTR2_Met zero = {0, 0, 0};
  DFTR2_Met logm;
  ASSERT_EQ(dftr2_met_eigen(zero, eig, P), 0);
  EXPECT_EQ(eig[0], 0.0);
  EXPECT_EQ(P[0], 1.0);
  ASSERT_EQ(dftr2_met_met2log(zero, logm), 0);
  // The logarithm of 0 is avoided by raising the eigenvalue to 1e-100, which gives about -230.26.
  // The spacing below uses the same floor: 1 / sqrt(1e-100) = 1e50.
  EXPECT_DOUBLE_EQ(logm[0], std::log(1e-100));
  dftr2_met_met2df(zero, &h);
  EXPECT_DOUBLE_EQ(h, 1e50);
}

TEST(Dftr2Eigen, FailuresAreReportedWithTheirLines)
{
  double eig[2] = {1, 1}, P[4];
  INT_ status = 0;
  const DFTR2_Met id = {1, 0, 1};
  // 5 is not a known root type, so the call must refuse it whatever the eigenvalues are.
  std::string err = capture_errors([&] { status = dftr2_met_eigvec(id, eig, 5, P); });
  EXPECT_EQ(status, 2207);
  EXPECT_EQ(err, "*** ERROR 2207 : error in eigen value type ***\n");
  // Both entries of eig are 1, which contradicts the claim of distinct roots: the identity minus 1
  // times the identity is zero and holds no direction to take a vector from.
  err = capture_errors([&] { status = dftr2_met_eigvec(id, eig, DFTR2_ROOTS_DISTINCT, P); });
  EXPECT_EQ(status, 2206);
  EXPECT_EQ(err, "*** ERROR 2206 : identical eigen values not filtered ***\n");
  const DFTR2_Met bad = {1, NAN, 1};
  DFTR2_Met logm = {7, 7, 7};
  err = capture_errors([&] { status = dftr2_met_met2log(bad, logm); });
  EXPECT_EQ(status, 2205);
  EXPECT_EQ(err, "*** ERROR 2205 : unable to get eigen values as metric is not diag in IR ***\n");
  // A failed conversion leaves the caller's output as it was.
  EXPECT_EQ(logm[0], 7.0);
  INT_ type = 9;
  err = capture_errors([&] { status = dftr2_met_eigval(bad, eig, &type); });
  EXPECT_EQ(status, 2205);
  // The type is cleared from 9 to 0 on failure, so a stale value cannot pass for a result.
  EXPECT_EQ(type, 0);
}

TEST(Dftr2Map, MapTakesTheMetricToTheIdentity)
{
  DFTR2_Met m;
  planar_metric(100.0, 0.25, 0.7, m);
  double map[4], mapinv[4], w[2], q, x, y;
  ASSERT_EQ(dftr2_met_map_mapinv(m, map, mapinv), 0);
  const double v[2] = {0.4, -1.3};
  // The mapped vector's plain squared length must equal v' M v, the squared length of v measured
  // in the metric.
  dftr2_met_matvec(map, v, w);
  dftr2_met_vec_lensqr_euc(m, v, &q);
  EXPECT_NEAR(dftr2_loc_nrmsqr(w), q, 1e-13 * q);
  ASSERT_EQ(dftr2_met_crd_mapinv(m, &x, &y, w[0], w[1]), 0);
  EXPECT_NEAR(x, v[0], 1e-14);
  EXPECT_NEAR(y, v[1], 1e-14);
  double B[4], det;
  dftr2_met_matinv(map, B, &det);
  // The map is a square root of the metric, so its determinant has size sqrt(25) = 5. The sign
  // depends on the direction chosen for the eigenvectors and is left open.
  EXPECT_NEAR(std::fabs(det), 5.0, 1e-13); // sqrt(100 * 0.25)
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(B[i], mapinv[i], 1e-14);
}

TEST(Dftr2Log, RoundTripAndClamp)
{
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    const double scale = std::pow(10.0, 8.0 * u(rng) - 4.0);
    DFTR2_Met m, logm, back;
    // The second factor lies between 1e-10 and 1, so conditions up to 1e10 go through the
    // logarithm and back.
    planar_metric(scale, scale * std::pow(10.0, -10.0 * u(rng)), 6.3 * u(rng), m);
    ASSERT_EQ(dftr2_met_met2log(m, logm), 0);
    ASSERT_EQ(dftr2_met_log2met(logm, back, nullptr), 0);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(back[i], m[i], 1e-12 * scale);
  }
  // exp(400) is about 1e173, beyond the limit of 1e100 whose logarithm is about 230.26. Both
  // entries are therefore clamped, to 1e100 and 1e-100, and the map holds the root, 1e50.
  const DFTR2_Met wild = {400, 0, -400};
  DFTR2_Met m;
  double map[4];
  ASSERT_EQ(dftr2_met_log2met(wild, m, map), 0);
  EXPECT_NEAR(m[0] / 1e100, 1.0, 1e-9);
  EXPECT_NEAR(m[2] / 1e-100, 1.0, 1e-9);
  EXPECT_NEAR(map[0] / 1e50, 1.0, 1e-9);
}

TEST(Dftr2Log, ArrayConversionAndAllocationFailure)
{
  INT_ err = 0;
  // Nodes count from 1, so two nodes need three entries and entry 0 stays unused.
  DFTR2_Met *met = ug_alloc_array<DFTR2_Met>(&err, 3);
  ASSERT_EQ(err, 0);
  for (int i = 1; i <= 2; ++i) {
    met[i][0] = met[i][2] = std::exp(double(i));
    met[i][1] = 0.0;
  }
  DFTR2_Met *logm = nullptr;
  ASSERT_EQ(dftr2_logmet(2, 2, met, &logm), 0);
  EXPECT_NEAR(logm[2][0], 2.0, 1e-14);
  DFTR2_Met *kept = logm;
  // The argument 1 makes the next allocation fail, and 0 switches the failure off again.
  ug_fail_allocation_after(1);
  INT_ status = 0;
  // The count of 5000 goes far beyond the two nodes in met, so the call has to give up on the
  // allocation before it reads the nodes.
  const std::string line = capture_errors([&] { status = dftr2_logmet(2, 5000, met, &logm); });
  ug_fail_allocation_after(0);
  EXPECT_EQ(status, 102206);
  EXPECT_EQ(line, "*** ERROR 102206 : unable to allocate required memory ***\n");
  // The old array must survive a failed call, since the caller still owns it and frees it below.
  EXPECT_EQ(logm, kept);
  ug_free(logm);
  ug_free(met);
}

TEST(Dftr2Length, RiemannianLengthTable)
{
  // Isotropic end metrics use the arithmetic mean where the 3-D kernel takes
  // the logarithmic one; anisotropic ones the logarithmic mean.
  struct Case {
    DFTR2_Met m1, m2;
    // Lengths at the two ends are 1 and 2 in the first two rows: the arithmetic mean is 1.5, the
    // logarithmic one (2 - 1) / ln 2, about 1.4427. With ends 1 and 1.05 the plain mean 1.025 is
    // expected, as the ratio is close to 1. A zero vector or a zero end length gives 0.
    double dx, dy, len;
  } cases[] = {
      {{1, 0, 1}, {4, 0, 4}, 1, 0, 1.5},
      {{1, 0, 9}, {4, 0, 9}, 1, 0, 1.0 / std::log(2.0)},
      {{1, 0, 9}, {1.05 * 1.05, 0, 9}, 1, 0, 1.025},
      {{1, 0, 9}, {4, 0, 9}, 0, 0, 0.0},
      {{0, 0, 9}, {4, 0, 9}, 1, 0, 0.0},
  };
  for (const Case &c : cases) {
    double l1, l2, len, q1, q2, q;
    dftr2_met_crd_len_rie(c.m1, c.m2, &l1, &l2, &len, c.dx, c.dy);
    EXPECT_NEAR(len, c.len, 1e-14);
    dftr2_met_crd_lensqr_rie(c.m1, c.m2, &q1, &q2, &q, c.dx, c.dy);
    // The squared form may differ from the square of the length by one part in a thousand.
    EXPECT_NEAR(q, c.len * c.len, 1e-3 * c.len * c.len + 1e-300);
    EXPECT_EQ(q1, l1 * l1);
  }
}

TEST(Dftr2Interpol, AccumulatorTable)
{
  DFTR2_Met m, logm;
  double map[4];
  INT_ status = 0;
  std::string err = capture_errors([&] { status = dftr2_met_get_eval_interpol(m, nullptr, nullptr); });
  EXPECT_EQ(status, 2203);
  EXPECT_EQ(err, "*** ERROR 2203 : no data set for metric interpolation ***\n");

  // Geometric mean of diag(1,1) and diag(4,4).
  const DFTR2_Met a = {1, 0, 1}, b = {4, 0, 4};
  // Contributions add up as weight times logarithm: (0.5 * 0 + 0.5 * ln 4) / 1 = ln 2, which gives
  // 2, and the map holds its root.
  ASSERT_EQ(dftr2_met_eval_interpol(nullptr, a, 0.5), 0);
  ASSERT_EQ(dftr2_met_eval_interpol(nullptr, b, 0.5), 0);
  ASSERT_EQ(dftr2_met_get_eval_interpol(m, logm, map), 0);
  EXPECT_NEAR(m[0], 2.0, 1e-14);
  EXPECT_NEAR(m[1], 0.0, 1e-14);
  EXPECT_NEAR(m[2], 2.0, 1e-14);
  EXPECT_NEAR(logm[0], std::log(2.0), 1e-14);
  EXPECT_NEAR(map[0], std::sqrt(2.0), 1e-14);
  // Emptied after reading.
  capture_errors([&] { status = dftr2_met_get_eval_interpol(m, nullptr, nullptr); });
  EXPECT_EQ(status, 2203);

  // A given log-metric is used in place of the metric.
  const DFTR2_Met l8 = {std::log(8.0), 0, std::log(8.0)};
  ASSERT_EQ(dftr2_met_eval_interpol(l8, a, 1.0), 0);
  ASSERT_EQ(dftr2_met_get_eval_interpol(m, nullptr, nullptr), 0);
  EXPECT_NEAR(m[0], 8.0, 1e-13);

  // Switched off: contributions are ignored.
  INT_ count = -1;
  double wsum = 0, sum[3] = {0, 0, 0};
  dftr2_met_eval_interpol_data(&count, &wsum, sum);
  ASSERT_EQ(dftr2_met_eval_interpol(nullptr, b, 1.0), 0);
  capture_errors([&] { status = dftr2_met_get_eval_interpol(m, nullptr, nullptr); });
  EXPECT_EQ(status, 2203);
  count = 0;
  dftr2_met_eval_interpol_data(&count, &wsum, sum);
  EXPECT_EQ(count, -1);

  // Another negative count: the next contribution resets and adds nothing.
  count = -2;
  dftr2_met_eval_interpol_data(&count, &wsum, sum);
  ASSERT_EQ(dftr2_met_eval_interpol(nullptr, b, 1.0), 0);
  // The contribution of b was used up by the reset, so a alone decides the mean, 1 and not 2.
  ASSERT_EQ(dftr2_met_eval_interpol(nullptr, a, 1.0), 0);
  ASSERT_EQ(dftr2_met_get_eval_interpol(m, nullptr, nullptr), 0);
  EXPECT_NEAR(m[0], 1.0, 1e-14);

  // Save and restore.
  ASSERT_EQ(dftr2_met_eval_interpol(nullptr, b, 2.0), 0);
  count = 0;
  dftr2_met_eval_interpol_data(&count, &wsum, sum);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(wsum, 2.0);
  EXPECT_NEAR(sum[0], 2.0 * std::log(4.0), 1e-14);
  ASSERT_EQ(dftr2_met_get_eval_interpol(m, nullptr, nullptr), 0);
  // The read above emptied the accumulator; count is 1 here, so this call stores the saved sum and
  // the next read yields 4 again.
  dftr2_met_eval_interpol_data(&count, &wsum, sum);
  ASSERT_EQ(dftr2_met_get_eval_interpol(m, nullptr, nullptr), 0);
  EXPECT_NEAR(m[0], 4.0, 1e-13);

  // Weights that cancel have no mean: an error, never NaN.
  ASSERT_EQ(dftr2_met_eval_interpol(nullptr, a, 1.0), 0);
  // The weights sum to 0, so dividing the sum by them would have no meaning even though two
  // contributions were made.
  ASSERT_EQ(dftr2_met_eval_interpol(nullptr, b, -1.0), 0);
  m[0] = 7.0;
  err = capture_errors([&] { status = dftr2_met_get_eval_interpol(m, nullptr, nullptr); });
  EXPECT_EQ(status, 2203);
  EXPECT_EQ(m[0], 7.0);
  capture_errors([&] { status = dftr2_met_get_eval_interpol(m, nullptr, nullptr); });
  EXPECT_EQ(status, 2203); // and the accumulator is empty again
}

TEST(Dftr2Detmax, RecordSaveAndRestore)
{
  INT_ err = 0;
  DFTR2_Met *met = ug_alloc_array<DFTR2_Met>(&err, 4);
  ASSERT_EQ(err, 0);
  // The determinants are 4, 1 - 4 = -3 and 9, so node 3 sets the record and the indefinite b must
  // not.
  const DFTR2_Met a = {2, 0, 2}, b = {1, 2, 1}, c = {3, 0, 3};
  std::copy(a, a + 3, met[1]);
  std::copy(b, b + 3, met[2]);
  std::copy(c, c + 3, met[3]);
  double detmax, eigmax;
  INT_ flag = -1;
  // Flag -1 clears the record, 0 reads it and 1 stores it.
  dftr2_met_detmax_data(&flag, &detmax, &eigmax);
  EXPECT_EQ(dftr2_met_get_detmax(&detmax, &eigmax), 0.0);
  dftr2_met_detmax(3, met);
  EXPECT_EQ(dftr2_met_get_detmax(&detmax, &eigmax), 3.0);
  EXPECT_EQ(detmax, 9.0);
  flag = 0;
  dftr2_met_detmax_data(&flag, &detmax, &eigmax);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(detmax, 9.0);
  flag = -1;
  dftr2_met_detmax_data(&flag, &detmax, &eigmax);
  EXPECT_EQ(detmax, 0.0);
  EXPECT_EQ(eigmax, 0.0);
  flag = 1, detmax = 16, eigmax = 4;
  dftr2_met_detmax_data(&flag, &detmax, &eigmax);
  EXPECT_EQ(dftr2_met_get_detmax(&detmax, &eigmax), 4.0);
  // Only indefinite metrics: the record holds 0.
  met[1][1] = 5;
  // Determinants are now 4 - 25 = -21 and -3. The restored 16 must not survive, because each scan
  // starts afresh.
  dftr2_met_detmax(2, met);
  EXPECT_EQ(dftr2_met_get_detmax(&detmax, &eigmax), 0.0);
  ug_free(met);
}

TEST(Dftr2Builders, ShapeMeasureTable)
{
  const double r3 = std::sqrt(3.0);
  struct Case {
    DFTR2_Met m;
    double x[6];
    // The measure is the sum of squared edges over twice the area, scaled so that an equilateral
    // triangle gives 1; its sign follows the orientation. The right isosceles row has (1 + 1 + 2)
    // / 1 = 4 before scaling.
    double q;
  } cases[] = {
      {{1, 0, 1}, {0, 0, 1, 0, 0.5, r3 / 2}, 1.0},
      {{1, 0, 1}, {0, 0, 0.5, r3 / 2, 1, 0}, -1.0},          // inverted
      {{4, 0, 1}, {0, 0, 0.5, 0, 0.25, r3 / 2}, 1.0},        // equilateral in the metric
      {{1, 0, 1}, {0, 0, 1, 0, 2, 0}, DBL_MAX},              // no area
      {{1, 0, 1}, {1, 1, 1, 1, 1, 1}, DBL_MAX},              // one point
      {{1, 0, 1}, {0, 0, 1, 0, 0, 1}, 4 * 0.28867513459481}, // right isosceles
  };
  for (const Case &c : cases) {
    double q;
    dftr2_met_q_vlratio(c.m, &q, c.x[0], c.x[1], c.x[2], c.x[3], c.x[4], c.x[5]);
    EXPECT_NEAR(q, c.q, 1e-13 * std::fabs(c.q));
  }
}

TEST(Dftr2Builders, MetricFromDirection)
{
  // The first two numbers are a unit direction and the third is the ratio r. With s = 2 and r = 4
  // the metric is {4, 0, 0.25}, so steps of 0.5 along and 2 across both measure 1.
  const double trv[3] = {1.0, 0.0, 4.0};
  DFTR2_Met m;
  dftr2_met_trv2met(trv, m, 2.0);
  // Spacing s = 2 across the direction, s / r = 0.5 along it.
  double l;
  dftr2_met_crd_len_euc(m, &l, 0.5, 0.0);
  EXPECT_DOUBLE_EQ(l, 1.0);
  dftr2_met_crd_len_euc(m, &l, 0.0, 2.0);
  EXPECT_DOUBLE_EQ(l, 1.0);
  const double c = std::sqrt(0.5);
  // With ratio 1 the direction must drop out and leave the identity.
  const double diag[3] = {c, c, 1.0};
  dftr2_met_trv2met(diag, m, 1.0);
  EXPECT_NEAR(m[0], 1.0, 1e-15);
  EXPECT_NEAR(m[1], 0.0, 1e-15);
  // A zero spacing gives the largest metric the floor allows, not infinity.
  dftr2_met_trv2met(trv, m, 0.0);
  for (double e : m)
    EXPECT_TRUE(std::isfinite(e));
  EXPECT_DOUBLE_EQ(m[0], 1e100);
}

TEST(Dftr2Vector, ProductsAndAreas)
{
  const double u[2] = {1, 2}, v[2] = {3, -1};
  EXPECT_EQ(dftr2_loc_dot(u, v), 1.0);
  EXPECT_EQ(dftr2_loc_nrmsqr(u), 5.0);
  EXPECT_EQ(dftr2_loc_cros(u, v), -7.0);
  EXPECT_EQ(dftr2_loc_area(u, v), -7.0);
  const DFTR2_Met m = {4, 0, 9};
  double a, d, q;
  dftr2_met_area(m, u, v, &a);
  // The plain area -7 is multiplied by sqrt(4 * 9) = 6.
  EXPECT_EQ(a, -42.0);
  dftr2_met_dot(m, u, v, &d);
  dftr2_met_crd_dot(m, &q, 1, 2, 3, -1);
  EXPECT_EQ(d, 12.0 - 18.0);
  EXPECT_EQ(q, d);
  DFTR2_Met S = {2, 0, 3}, out;
  dftr2_met_matprod_SMS(S, m, out);
  // The diagonal entries are 2 * 4 * 2 and 3 * 9 * 3.
  EXPECT_EQ(out[0], 16.0);
  EXPECT_EQ(out[2], 81.0);
  // P diag(l) P' equals P' diag(l) P of the transpose.
  const double c = 0.6, s = 0.8;
  const double P[4] = {c, s, -s, c}, Pt[4] = {c, -s, s, c}, l[2] = {2, 5};
  DFTR2_Met x, y;
  dftr2_met_matprod_tPLP(P, l, x);
  dftr2_met_matprod_PLtP(Pt, l, y);
  EXPECT_NEAR(x[0], 2 * c * c + 5 * s * s, 1e-15);
  EXPECT_NEAR(x[1], 2 * c * s - 5 * s * c, 1e-15);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(y[i], x[i], 1e-15);
}

} // namespace
