#include "dftr3_met.h"
#include "geom_test_util.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{

const double identity9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// P orthonormal and P' diag(eig) P equal to met, relative to its largest entry.
void expect_decomposes(const double met[6], const double eig[3], const double P[9], double tol)
{
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l)
      EXPECT_NEAR(dftr3_loc_dot(P + 3 * k, P + 3 * l), k == l ? 1.0 : 0.0, tol) << "rows " << k << "," << l;
  double back[6];
  dftr3_met_getmet(eig, P, back);
  const double s = max_abs(met, 6);
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(back[i], met[i], tol * s) << "entry " << i;
}

std::vector<double> sorted(const double e[3])
{
  std::vector<double> v(e, e + 3);
  std::sort(v.begin(), v.end());
  return v;
}

// Eigenvalue patterns (largest 1) over the condition numbers the spacing
// fields meet: isolated small eigenvalue, two small ones close together, two
// large ones, spread out.
struct Pattern {
  const char *name;
  double l[3];
};

TEST(Dftr3Eigen, RandomMetricsUpToConditionTenToTheTen)
{
  std::mt19937_64 rng(20261214);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (double cond : {1.0e1, 1.0e3, 1.0e5, 1.0e7, 1.0e8, 1.0e9, 1.0e10}) {
    const double c = 1.0 / cond;
    const Pattern patterns[] = {
        {"one small", {1.0, 0.5, c}},
        {"two small apart", {1.0, 3.0 * c, c}},
        {"two small close", {1.0, 1.0001 * c, c}},
        {"two small equal", {1.0, c, c}},
        {"two large", {1.0, 1.0, c}},
        {"spread", {1.0, std::sqrt(c), c}},
    };
    for (const Pattern &p : patterns)
      for (int trial = 0; trial < 200; ++trial) {
        const double scale = std::pow(10.0, 10.0 * u(rng) - 5.0);
        double R[9], met[6], eig[3], P[9];
        const double l[3] = {p.l[0] * scale, p.l[1] * scale, p.l[2] * scale};
        random_rotation(rng, R);
        metric_from(l, R, met);
        SCOPED_TRACE(testing::Message() << p.name << " cond " << cond << " trial " << trial);
        ASSERT_EQ(dftr3_met_eigen(met, eig, P), 0);
        expect_decomposes(met, eig, P, 1.0e-12);
        const auto got = sorted(eig);
        const auto want = sorted(l);
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(got[k], want[k], 1.0e-12 * scale);
        if (::testing::Test::HasFailure())
          return;
      }
  }
}

// A boundary-layer metric: spacing 1e-5 across the layer, 1 and 1/sqrt(3)
// along it. Its two small eigenvalues lie within the rounding of the
// characteristic cubic; the tangential spacings must survive all the same.
TEST(Dftr3Eigen, ThinLayerMetricKeepsItsTangentialSpacings)
{
  std::mt19937_64 rng(17);
  for (int trial = 0; trial < 100; ++trial) {
    const double l[3] = {1.0e10, 1.0, 3.0};
    double R[9], met[6], eig[3], P[9], logm[6], back[6];
    random_rotation(rng, R);
    metric_from(l, R, met);
    ASSERT_EQ(dftr3_met_eigen(met, eig, P), 0);
    const auto got = sorted(eig);
    EXPECT_NEAR(1.0 / std::sqrt(got[0]), 1.0, 1e-4) << "trial " << trial;
    EXPECT_NEAR(1.0 / std::sqrt(got[1]), 1.0 / std::sqrt(3.0), 1e-4) << "trial " << trial;
    EXPECT_NEAR(1.0 / std::sqrt(got[2]), 1.0e-5, 1e-15) << "trial " << trial;
    ASSERT_EQ(dftr3_met_met2log(met, logm), 0);
    ASSERT_EQ(dftr3_met_log2met(logm, back, nullptr, nullptr), 0);
    // Lengths of tangential vectors under the rebuilt metric.
    for (int k = 1; k < 3; ++k) {
      double q;
      dftr3_met_vec_lensqr_euc(back, R + 3 * k, &q);
      EXPECT_NEAR(q, l[k], 1e-4 * l[k]) << "trial " << trial << " direction " << k;
    }
  }
}

TEST(Dftr3Eigen, IdentityIsATripleRootWithAxes)
{
  const double met[6] = {1, 0, 0, 1, 0, 1};
  double eig[3], P[9];
  INT_ type = 0;
  ASSERT_EQ(dftr3_met_eigval(met, eig, &type), 0);
  EXPECT_EQ(type, DFTR3_ROOTS_TRIPLE);
  EXPECT_EQ(eig[0], 1.0);
  ASSERT_EQ(dftr3_met_eigen(met, eig, P), 0);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(P[i], identity9[i]);
  double map[9], mapinv[9], h;
  ASSERT_EQ(dftr3_met_map_mapinv(met, map, mapinv), 0);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(map[i], identity9[i]);
    EXPECT_EQ(mapinv[i], identity9[i]);
  }
  EXPECT_EQ(dftr3_met_met2df(met, &h), 1.0);
}

TEST(Dftr3Eigen, DoubleRootPutsTheSimpleEigenvalueLast)
{
  const double met[6] = {4, 0, 0, 1, 0, 1};
  double eig[3], P[9];
  INT_ type = 0;
  ASSERT_EQ(dftr3_met_eigval(met, eig, &type), 0);
  EXPECT_EQ(type, DFTR3_ROOTS_DOUBLE);
  EXPECT_DOUBLE_EQ(eig[0], 1.0);
  EXPECT_DOUBLE_EQ(eig[1], 1.0);
  EXPECT_DOUBLE_EQ(eig[2], 4.0);
  ASSERT_EQ(dftr3_met_eigen(met, eig, P), 0);
  EXPECT_DOUBLE_EQ(eig[2], 4.0);
  EXPECT_DOUBLE_EQ(std::fabs(P[6]), 1.0);
  EXPECT_EQ(P[7], 0.0);
  EXPECT_EQ(P[8], 0.0);
  expect_decomposes(met, eig, P, 1.0e-14);
}

TEST(Dftr3Eigen, RotatedDegenerateAndDistinctSpectra)
{
  std::mt19937_64 rng(7);
  const Pattern cases[] = {
      {"double 4,4,1", {4, 4, 1}},
      {"double 4,1,1", {4, 1, 1}},
      {"distinct 9,4,1", {9, 4, 1}},
      {"triple 5", {5, 5, 5}},
  };
  for (const Pattern &p : cases)
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(testing::Message() << p.name << " trial " << trial);
      double R[9], met[6], eig[3], P[9];
      random_rotation(rng, R);
      metric_from(p.l, R, met);
      ASSERT_EQ(dftr3_met_eigen(met, eig, P), 0);
      expect_decomposes(met, eig, P, 1.0e-12);
      const auto got = sorted(eig);
      const auto want = sorted(p.l);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k], 1.0e-12 * want[2]);
    }
  // The distinct spectrum is recognised as such by the cubic.
  double R[9], met[6], eig[3];
  INT_ type = 0;
  random_rotation(rng, R);
  metric_from(cases[2].l, R, met);
  ASSERT_EQ(dftr3_met_eigval(met, eig, &type), 0);
  EXPECT_EQ(type, DFTR3_ROOTS_DISTINCT);
}

TEST(Dftr3Eigen, ScalingByTenToTheTenKeepsTheEigenvectors)
{
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 50; ++trial) {
    const double l[3] = {9, 4, 1};
    double R[9], met[6], big[6], eig[3], P[9], eigb[3], Pb[9];
    random_rotation(rng, R);
    metric_from(l, R, met);
    for (int i = 0; i < 6; ++i)
      big[i] = met[i] * 1.0e10;
    ASSERT_EQ(dftr3_met_eigen(met, eig, P), 0);
    ASSERT_EQ(dftr3_met_eigen(big, eigb, Pb), 0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(eigb[k], 1.0e10 * eig[k], 1.0e-12 * 1.0e10 * 9);
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(Pb[3 * k + j], P[3 * k + j], 1.0e-12);
    }
  }
}

TEST(Dftr3Eigen, ZeroMetricHasZeroEigenvaluesAndFiniteDerivedValues)
{
  const double zero[6] = {0, 0, 0, 0, 0, 0};
  double eig[3], P[9], logm[6], map[9], mapinv[9], h;
  ASSERT_EQ(dftr3_met_eigen(zero, eig, P), 0);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(eig[k], 0.0);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(P[i], identity9[i]);
  ASSERT_EQ(dftr3_met_met2log(zero, logm), 0);
  EXPECT_DOUBLE_EQ(logm[0], std::log(1.0e-100));
  EXPECT_EQ(logm[1], 0.0);
  ASSERT_EQ(dftr3_met_map_mapinv(zero, map, mapinv), 0);
  EXPECT_DOUBLE_EQ(map[0], 1.0e-50);
  EXPECT_DOUBLE_EQ(mapinv[8], 1.0e50);
  dftr3_met_met2df(zero, &h);
  EXPECT_TRUE(std::isfinite(h));
  EXPECT_NEAR(h, 1.0e50, 1.0e38);
}

TEST(Dftr3Eigen, NonFiniteMetricIsAReportedError)
{
  const double bad[6] = {1, 0, 0, NAN, 0, 1};
  double eig[3], P[9], logm[6] = {7, 7, 7, 7, 7, 7};
  INT_ status = 0;
  const std::string err = capture_errors([&] { status = dftr3_met_met2log(bad, logm); });
  EXPECT_NE(status, 0);
  EXPECT_NE(err.find("*** ERROR 23"), std::string::npos) << err;
  EXPECT_EQ(logm[0], 7.0); // outputs untouched
  const double inf[6] = {INFINITY, 0, 0, 1, 0, 1};
  capture_errors([&] { status = dftr3_met_eigen(inf, eig, P); });
  EXPECT_NE(status, 0);
}

TEST(Dftr3Eigen, SortIsNonIncreasingAndMovesRows)
{
  const double cases[][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1},
                             {1, 1, 2}, {2, 2, 1}, {1, 2, 2}, {2, 1, 2}, {5, 5, 5}};
  for (const auto &c : cases) {
    double eig[3] = {c[0], c[1], c[2]};
    double P[9];
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j)
        P[3 * k + j] = c[k] * 10 + j; // row carries its eigenvalue
    dftr3_met_eigen_sort(eig, P);
    EXPECT_GE(eig[0], eig[1]);
    EXPECT_GE(eig[1], eig[2]);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(P[3 * k], eig[k] * 10) << c[0] << c[1] << c[2];
  }
}

// ---------------------------------------------------------------------------
// Cubic solver
// ---------------------------------------------------------------------------

TEST(Dftr3Newton, RootsAndTypes)
{
  struct Case {
    double a, b, c;
    INT_ type;
    double r[3];
  } cases[] = {
      {-6, 11, -6, DFTR3_ROOTS_DISTINCT, {1, 2, 3}}, // (x-1)(x-2)(x-3)
      {-5, 8, -4, DFTR3_ROOTS_DOUBLE, {2, 2, 1}},    // (x-1)(x-2)^2, larger critical point
      {-4, 5, -2, DFTR3_ROOTS_DOUBLE, {1, 1, 2}},    // (x-1)^2(x-2), smaller critical point
      {-3, 3, -1, DFTR3_ROOTS_TRIPLE, {1, 1, 1}},    // (x-1)^3
  };
  for (const Case &c : cases) {
    double r[3];
    INT_ type = 0;
    ASSERT_EQ(dftr3_met_newton(r, &type, c.a, c.b, c.c), 0);
    EXPECT_EQ(type, c.type);
    std::vector<double> got(r, r + 3), want(c.r, c.r + 3);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(got[k], want[k], 1e-9);
    if (c.type == DFTR3_ROOTS_DOUBLE) {
      EXPECT_EQ(r[0], r[1]);
      EXPECT_NEAR(r[2], c.r[2], 1e-9);
    }
  }
}

TEST(Dftr3Newton, FailuresAreReportedWithTheirLines)
{
  struct Case {
    double a, b, c;
    INT_ status;
    const char *line;
  } cases[] = {
      {0, 1, 0, 2309, "*** ERROR 2309 : newton method for 3rd order polynomial found no real roots ***\n"},
      {-3, 3, 0, 2308, "*** ERROR 2308 : newton method for 3rd order polynomial did not coverge ***\n"},
  };
  for (const Case &c : cases) {
    double r[3];
    INT_ type = 0, status = 0;
    const std::string err = capture_errors([&] { status = dftr3_met_newton(r, &type, c.a, c.b, c.c); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.line);
  }
  double eig[3] = {1, 2, 3}, P[9];
  const double met[6] = {1, 0, 0, 1, 0, 1};
  INT_ status = 0;
  const std::string err = capture_errors([&] { status = dftr3_met_eigvec(met, eig, 7, P); });
  EXPECT_EQ(status, 2305);
  EXPECT_EQ(err, "*** ERROR 2305 : error in eigval type ***\n");
  // Distinct roots claimed for the identity: no row pair of M - lI has a
  // direction, so no eigenvector can be formed.
  const double ones[3] = {1, 1, 1};
  for (INT_ type : {DFTR3_ROOTS_DISTINCT, DFTR3_ROOTS_DOUBLE}) {
    const std::string e = capture_errors([&] { status = dftr3_met_eigvec(met, ones, type, P); });
    EXPECT_EQ(status, 2313);
    EXPECT_EQ(e, "*** ERROR 2313 : unable to form metric eigenvectors ***\n");
  }
}

// ---------------------------------------------------------------------------
// Maps, logarithm, exponential
// ---------------------------------------------------------------------------

TEST(Dftr3Map, MapTakesTheMetricToTheIdentity)
{
  std::mt19937_64 rng(3);
  for (int trial = 0; trial < 50; ++trial) {
    const double l[3] = {100.0, 2.0, 0.01};
    double R[9], met[6], map[9], mapinv[9];
    random_rotation(rng, R);
    metric_from(l, R, met);
    ASSERT_EQ(dftr3_met_map_mapinv(met, map, mapinv), 0);
    // |A v|^2 = v' M v for any v, and A A^-1 = I.
    const double v[3] = {0.3, -1.2, 0.7};
    double w[3], q, x, y, z;
    dftr3_met_matvec(map, v, w);
    dftr3_met_vec_lensqr_euc(met, v, &q);
    EXPECT_NEAR(dftr3_loc_nrmsqr(w), q, 1e-12 * q);
    ASSERT_EQ(dftr3_met_crd_mapinv(met, &x, &y, &z, w[0], w[1], w[2]), 0);
    EXPECT_NEAR(x, v[0], 1e-12);
    EXPECT_NEAR(y, v[1], 1e-12);
    EXPECT_NEAR(z, v[2], 1e-12);
    DFTR3_Met S, T, S2, TMT;
    const DFTR3_Met I = {1, 0, 0, 1, 0, 1};
    ASSERT_EQ(dftr3_met_map_mapinv_OLD(met, S, T), 0);
    dftr3_met_matprod_SMS(S, I, S2);
    dftr3_met_matprod_SMS(T, met, TMT);
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(S2[i], met[i], 1e-12 * 100);
      EXPECT_NEAR(TMT[i], I[i], 1e-10); // condition 1e4 amplifies rounding
    }
  }
}

TEST(Dftr3Map, VolumesAndNormalsInMetricSpace)
{
  const DFTR3_Met met = {4, 0, 0, 9, 0, 16}; // spacings 1/2, 1/3, 1/4
  const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {0, 0, 1};
  double vol = 0, w[3];
  ASSERT_EQ(dftr3_met_volmap(met, a, b, c, &vol), 0);
  EXPECT_DOUBLE_EQ(vol, 24.0);
  EXPECT_DOUBLE_EQ(dftr3_met_vol(met, a, b, c), 24.0);
  ASSERT_EQ(dftr3_met_cros(met, a, b, w), 0);
  EXPECT_NEAR(w[0], 0.0, 1e-15);
  EXPECT_NEAR(w[1], 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(w[2], 6.0);
}

TEST(Dftr3Log, LogExpRoundTrip)
{
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (double cond : {1.1, 1.0e2, 1.0e5, 1.0e10})
    for (int trial = 0; trial < 100; ++trial) {
      const double scale = std::pow(10.0, 8.0 * u(rng) - 4.0);
      const double l[3] = {scale, scale / std::pow(cond, u(rng)), scale / cond};
      double R[9], met[6], logm[6], back[6];
      random_rotation(rng, R);
      metric_from(l, R, met);
      ASSERT_EQ(dftr3_met_met2log(met, logm), 0);
      ASSERT_EQ(dftr3_met_log2met(logm, back, nullptr, nullptr), 0);
      for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(back[i], met[i], 1e-11 * scale) << "cond " << cond << " entry " << i;
    }
}

TEST(Dftr3Log, LogOfADiagonalMetricIsTheLogOfItsEntries)
{
  const DFTR3_Met met = {std::exp(1.0), 0, 0, std::exp(-2.0), 0, 1.0};
  DFTR3_Met logm;
  ASSERT_EQ(dftr3_met_met2log(met, logm), 0);
  EXPECT_NEAR(logm[0], 1.0, 1e-14);
  EXPECT_NEAR(logm[3], -2.0, 1e-14);
  EXPECT_NEAR(logm[5], 0.0, 1e-14);
  EXPECT_NEAR(logm[1], 0.0, 1e-14);
}

TEST(Dftr3Log, FloorAndExponentClamp)
{
  // An eigenvalue below the floor is raised to it in the maps and the log.
  const DFTR3_Met thin = {1, 0, 0, 1, 0, 1e-120};
  double map[9], logm[6];
  ASSERT_EQ(dftr3_met_map(thin, map), 0);
  EXPECT_DOUBLE_EQ(map[8], 1e-50);
  ASSERT_EQ(dftr3_met_met2log(thin, logm), 0);
  EXPECT_NEAR(logm[5], -230.25850929940458, 1e-9);

  // Log-eigenvalues beyond +-|ln 1e-100| are clamped.
  const DFTR3_Met wild = {300, 0, 0, -300, 0, 0};
  DFTR3_Met met;
  ASSERT_EQ(dftr3_met_log2met(wild, met, nullptr, nullptr), 0);
  EXPECT_NEAR(met[0] / 1e100, 1.0, 1e-9);
  EXPECT_NEAR(met[3] / 1e-100, 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(met[5], 1.0);

  // The bound is fixed by the first call: a later floor does not move it.
  double floor = 0;
  EXPECT_EQ(dftr3_get_min_eigval_limit(&floor), 1e-100);
  dftr3_set_min_eigval_limit(1e-10);
  ASSERT_EQ(dftr3_met_log2met(wild, met, nullptr, nullptr), 0);
  EXPECT_NEAR(met[0] / 1e100, 1.0, 1e-9);
  ASSERT_EQ(dftr3_met_map(thin, map), 0);
  EXPECT_DOUBLE_EQ(map[8], 1e-5); // the maps follow the new floor
  dftr3_set_min_eigval_limit(1e-100);
}

TEST(Dftr3Log, NearIsotropicMetricsSnapToTheAxes)
{
  std::mt19937_64 rng(9);
  double R[9];
  random_rotation(rng, R);
  struct Case {
    double l[3];
    bool snapped;
  } cases[] = {{{1.0, 1.01, 0.995}, true}, {{1.0, 1.02, 0.97}, false}};
  for (const Case &c : cases) {
    double logl[3] = {std::log(c.l[0]), std::log(c.l[1]), std::log(c.l[2])};
    double logm[6], met[6], map[9], mapinv[9], want[6];
    metric_from(logl, R, logm);
    ASSERT_EQ(dftr3_met_log2met(logm, met, map, mapinv), 0);
    metric_from(c.l, R, want);
    if (c.snapped) {
      EXPECT_EQ(met[1], 0.0);
      EXPECT_EQ(met[2], 0.0);
      EXPECT_EQ(met[4], 0.0);
      EXPECT_EQ(map[1], 0.0);
      EXPECT_EQ(mapinv[3], 0.0);
    } else {
      for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(met[i], want[i], 1e-12);
    }
  }
}

TEST(Dftr3Log, ArrayConversionGrowsTheArray)
{
  INT_ err = 0;
  DFTR3_Met *met = ug_alloc_array<DFTR3_Met>(&err, 4);
  ASSERT_EQ(err, 0);
  for (int i = 1; i <= 3; ++i) {
    const DFTR3_Met m = {double(i), 0, 0, double(i), 0, double(i)};
    std::copy(m, m + 6, met[i]);
  }
  DFTR3_Met *logm = nullptr;
  ASSERT_EQ(dftr3_logmet(3, 3, met, &logm), 0);
  ASSERT_NE(logm, nullptr);
  for (int i = 1; i <= 3; ++i)
    EXPECT_NEAR(logm[i][0], std::log(double(i)), 1e-14);

  // A failed growth reports 102306 and keeps the array the caller had.
  DFTR3_Met *kept = logm;
  ug_fail_allocation_after(1);
  INT_ status = 0;
  const std::string line = capture_errors([&] { status = dftr3_logmet(3, 1000, met, &logm); });
  ug_fail_allocation_after(0);
  EXPECT_EQ(status, 102306);
  EXPECT_EQ(line, "*** ERROR 102306 : unable to allocate required memory ***\n");
  EXPECT_EQ(logm, kept);
  ug_free(logm);
  ug_free(met);
}

TEST(Dftr3Spacing, IsotropicSpacingOfMetrics)
{
  INT_ err = 0;
  DFTR3_Met *met = ug_alloc_array<DFTR3_Met>(&err, 4);
  double *df = ug_alloc_array<double>(&err, 4);
  ASSERT_EQ(err, 0);
  const DFTR3_Met a = {4, 0, 0, 4, 0, 4}, b = {1, 0, 0, 64, 0, 1}, z = {0, 0, 0, 0, 0, 0};
  std::copy(a, a + 6, met[1]);
  std::copy(b, b + 6, met[2]);
  std::copy(z, z + 6, met[3]);
  df[0] = -1;
  dftr3_met_met2df_n(3, met, df);
  EXPECT_DOUBLE_EQ(df[1], 0.5);
  EXPECT_DOUBLE_EQ(df[2], 0.5);
  EXPECT_TRUE(std::isfinite(df[3]));
  EXPECT_EQ(df[0], -1.0);
  ug_free(met);
  ug_free(df);
}

// ---------------------------------------------------------------------------
// Riemannian lengths
// ---------------------------------------------------------------------------

TEST(Dftr3Length, RiemannianLengthTable)
{
  // Metrics c^2 I give length c to the unit edge, so each row sets L1, L2.
  struct Case {
    double l1, l2, len;
  } cases[] = {
      {1.0, 1.05, 1.025},              // within 10 %: arithmetic mean
      {1.0, 2.0, 1.0 / std::log(2.0)}, // logarithmic mean
      {2.0, 1.0, 1.0 / std::log(2.0)},
      {1.105, 1.0, 0.105 / std::log(1.105)}, // 10 % of L2 = 0.1: logarithmic
      {1.0, 1.105, 1.0525},                  // 10 % of L2 = 0.1105: arithmetic
      {0.0, 0.0, 0.0},
      {0.0, 1.0, 0.0}, // the limit of the logarithmic mean
      {1.0, 0.0, 0.0},
      {1e-13, 3e-13, 2e-13}, // below 1e-12 the mean is kept
  };
  for (const Case &c : cases) {
    const DFTR3_Met m1 = {c.l1 * c.l1, 0, 0, c.l1 * c.l1, 0, c.l1 * c.l1};
    const DFTR3_Met m2 = {c.l2 * c.l2, 0, 0, c.l2 * c.l2, 0, c.l2 * c.l2};
    const double d = 1.0 / std::sqrt(3.0);
    double l1, l2, len, q1, q2, q;
    dftr3_met_crd_len_rie(m1, m2, &l1, &l2, &len, d, d, d);
    EXPECT_NEAR(l1, c.l1, 1e-15);
    EXPECT_NEAR(l2, c.l2, 1e-15);
    EXPECT_NEAR(len, c.len, 1e-14) << c.l1 << " " << c.l2;
    dftr3_met_crd_lensqr_rie(m1, m2, &q1, &q2, &q, d, d, d);
    EXPECT_NEAR(q1, c.l1 * c.l1, 1e-15);
    EXPECT_TRUE(std::isfinite(q));
    if (c.l1 > 0 && c.l2 > 0 && c.len >= 1e-6) {
      EXPECT_NEAR(std::sqrt(q), c.len, 1e-3 * c.len) << c.l1 << " " << c.l2;
    }
  }
}

TEST(Dftr3Length, SquaredFormUsesOnePercentOfQ2)
{
  const DFTR3_Met m1 = {1, 0, 0, 1, 0, 1}, m2 = {4, 0, 0, 4, 0, 4};
  double q1, q2, q;
  dftr3_met_crd_lensqr_rie(m1, m2, &q1, &q2, &q, 1, 0, 0);
  EXPECT_DOUBLE_EQ(q, 1.0 / (std::log(2.0) * std::log(2.0)));
  const DFTR3_Met m3 = {1.05 * 1.05, 0, 0, 1, 0, 1};
  dftr3_met_crd_lensqr_rie(m1, m3, &q1, &q2, &q, 1, 0, 0);
  EXPECT_DOUBLE_EQ(q, 1.025 * 1.025);
}

TEST(Dftr3Vector, ProductsAndMatrixInverse)
{
  const double u[3] = {1, 2, 3}, v[3] = {-2, 0.5, 4};
  double w[3];
  EXPECT_EQ(dftr3_loc_dot(u, v), 11.0);
  EXPECT_EQ(dftr3_loc_nrmsqr(u), 14.0);
  EXPECT_EQ(dftr3_loc_cros_nrm(u, v, w), 6.5 * 6.5 + 10 * 10 + 4.5 * 4.5);
  EXPECT_EQ(w[0], 6.5);
  EXPECT_EQ(w[1], -10.0);
  EXPECT_EQ(w[2], 4.5);
  const double e3[3] = {0, 0, 1}, e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0};
  EXPECT_EQ(dftr3_loc_vol(e1, e2, e3), 1.0);
  const DFTR3_Met m = {2, 1, 0, 3, 1, 4};
  double d, q;
  dftr3_met_dot(m, u, v, &d);
  dftr3_met_crd_dot(m, &q, u[0], u[1], u[2], v[0], v[1], v[2]);
  EXPECT_EQ(d, q);
  double mv[3];
  dftr3_met_metvec(m, v, mv);
  EXPECT_EQ(d, dftr3_loc_dot(u, mv));
  dftr3_met_det(m, &d);
  EXPECT_DOUBLE_EQ(d, 2 * (12 - 1) - 1 * (4 - 0));

  const double A[9] = {2, 1, 0, -1, 3, 2, 0.5, 0, 1};
  double B[9], det;
  dftr3_met_matinv(A, B, &det);
  dftr3_met_matdet(A, &d);
  EXPECT_DOUBLE_EQ(det, d);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double s = A[3 * i] * B[j] + A[3 * i + 1] * B[3 + j] + A[3 * i + 2] * B[6 + j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-15);
    }
  // P diag(l) P' of a rotation equals P' diag(l) P of its transpose.
  std::mt19937_64 rng(1);
  double R[9], Rt[9], m1[6], m2[6];
  const double l[3] = {3, 2, 1};
  random_rotation(rng, R);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      Rt[3 * i + j] = R[3 * j + i];
  dftr3_met_matprod_PLtP(R, l, m1);
  dftr3_met_matprod_tPLP(Rt, l, m2);
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(m1[i], m2[i], 1e-15);
}

} // namespace
