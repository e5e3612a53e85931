// Transformation vectors and metrics (conversions, mapping, node start
// values) and the angle and volume measures in the stretched space.
#include "dftr3_ext.h"
#include "ru3.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{

double dfm_dot(const double *a, const double *b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// v' M v.
double dfm_len2(const double *m, const double *v)
{
  const double Mv[3] = {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[1] * v[0] + m[3] * v[1] + m[4] * v[2],
                        m[2] * v[0] + m[4] * v[1] + m[5] * v[2]};
  return dfm_dot(v, Mv);
}

constexpr double Dfm_Right_Corner[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};

} // namespace

// The reference spacing is the largest eigen-spacing; the direction of the
// smallest spacing comes first with the larger stretch, whatever order the
// decomposition gives the eigenvalues in; ties give stretch 1.
TEST(Dftr3MeasureTest, MetricToTransformationVectors)
{
  struct Case {
    std::array<double, 3> h; // spacings along x, y, z
    double ds, s1, s2;
    int axis1; // -1: any direction
  };
  const Case cases[] = {
      {{1, 2, 4}, 4, 4, 2, 0},  {{1, 4, 2}, 4, 4, 2, 0}, {{2, 1, 4}, 4, 4, 2, 1},
      {{4, 2, 1}, 4, 4, 2, 2},  {{2, 4, 1}, 4, 4, 2, 2}, {{4, 1, 2}, 4, 4, 2, 1},
      {{3, 3, 3}, 3, 1, 1, -1}, {{2, 2, 1}, 2, 2, 1, 2}, {{1, 3, 3}, 3, 3, 1, 0},
  };
  for (const Case &c : cases) {
    const double met[6] = {1 / (c.h[0] * c.h[0]), 0, 0, 1 / (c.h[1] * c.h[1]), 0, 1 / (c.h[2] * c.h[2])};
    double ds = 0, t1[4], t2[4];
    ASSERT_EQ(dftr3_met_met2trv(met, &ds, t1, t2), 0);
    EXPECT_NEAR(ds, c.ds, 1e-12);
    EXPECT_NEAR(t1[3], c.s1, 1e-12);
    EXPECT_NEAR(t2[3], c.s2, 1e-12);
    if (c.axis1 >= 0) {
      EXPECT_NEAR(std::fabs(t1[c.axis1]), 1.0, 1e-12) << c.h[0] << c.h[1] << c.h[2];
    }
    // The vectors rebuild the metric.
    double back[6];
    dftr3_met_trv2met(1, 1, t1, t2, back, ds);
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(back[k], met[k], 1e-12);
  }
}

TEST(Dftr3MeasureTest, VectorsToMetric)
{
  // use1 0: isotropic (identity at ds 0), trv2 still rewritten orthogonal.
  for (double ds : {0.5, 0.0}) {
    double t1[4] = {0.6, 0.0, 0.8, 3.0}, t2[4] = {9, 9, 9, 9}, met[6];
    dftr3_met_trv2met(0, 0, t1, t2, met, ds);
    const double d = ds > 0 ? 1 / (ds * ds) : 1.0;
    EXPECT_EQ(met[0], d);
    EXPECT_EQ(met[3], d);
    EXPECT_EQ(met[5], d);
    EXPECT_EQ(met[1], 0.0);
    EXPECT_NEAR(dfm_dot(t1, t2), 0.0, 1e-15);
    EXPECT_NEAR(dfm_dot(t2, t2), 1.0, 1e-15);
    EXPECT_EQ(t2[3], 1.0);
  }
  // use1: spacing ds/s1 along d1, ds/s2 along d2, ds across both.
  double t1[4] = {0.6, 0.8, 0.0, 4.0}, t2[4] = {0, 0, 0, 2.0}, met[6];
  dftr3_met_trv2met(1, 0, t1, t2, met, 2.0);
  t2[3] = 2.0;
  dftr3_met_trv2met(1, 1, t1, t2, met, 2.0);
  double e3[3] = {t1[1] * t2[2] - t1[2] * t2[1], t1[2] * t2[0] - t1[0] * t2[2],
                  t1[0] * t2[1] - t1[1] * t2[0]};
  EXPECT_NEAR(dfm_len2(met, t1), 4.0, 1e-12);  // (s1/ds)^2
  EXPECT_NEAR(dfm_len2(met, t2), 1.0, 1e-12);  // (2/2)^2
  EXPECT_NEAR(dfm_len2(met, e3), 0.25, 1e-12); // 1/ds^2
}

TEST(Dftr3MeasureTest, DifferenceVectorMapping)
{
  const double x3[4] = {1, 0, 0, 3}, one[4] = {0, 1, 0, 1};
  double v[3] = {1, 1, 0};
  ASSERT_EQ(dftr3_tr_dx(0, 1, 1, nullptr, nullptr, x3, one, &v[0], &v[1], &v[2]), 0);
  EXPECT_DOUBLE_EQ(v[0], 3.0);
  EXPECT_DOUBLE_EQ(v[1], 1.0);
  // Metric form: |map v|^2 = v' M v; no flag leaves v as it is.
  const double met[6] = {4, 0, 0, 9, 0, 1};
  double w[3] = {1, 1, 1};
  ASSERT_EQ(dftr3_tr_dx(1, 0, 0, met, nullptr, nullptr, nullptr, &w[0], &w[1], &w[2]), 0);
  EXPECT_NEAR(dfm_dot(w, w), 14.0, 1e-12);
  double u[3] = {1, 2, 3};
  ASSERT_EQ(dftr3_tr_dx(0, 0, 0, met, nullptr, nullptr, nullptr, &u[0], &u[1], &u[2]), 0);
  EXPECT_EQ(u[2], 3.0);
}

// Start values: a node on no face, and a node whose face normals cancel,
// get the neutral vector (no NaN); the second vector is orthogonal.
TEST(Dftr3MeasureTest, StartValuesFromFaceNormals)
{
  // Two trias sharing nodes 1, 2, 3 in opposite orders, one more on 3 4 5;
  // node 6 on no face.
  const double xyz[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 5, 5, 5};
  const INT_ tria[] = {0, 0, 0, 1, 2, 3, 1, 3, 2, 3, 4, 5};
  std::vector<double> t1(4 * 7), t2(4 * 7), met(6 * 7);
  const double df[] = {0, 1, 1, 1, 1, 1, 0};
  dftr3_trb2(0, 1, 1, 6, 3, tria, df, nullptr, t1.data(), t2.data(), xyz);
  for (INT_ i : {1, 2, 6}) {
    EXPECT_EQ(t1[4 * i], 1.0) << i;
    EXPECT_EQ(t1[4 * i + 1], 0.0) << i;
    EXPECT_EQ(t1[4 * i + 3], 1.0) << i;
  }
  for (INT_ i = 1; i <= 6; ++i) {
    EXPECT_NEAR(dfm_dot(&t1[4 * i], &t1[4 * i]), 1.0, 1e-15) << i;
    EXPECT_NEAR(dfm_dot(&t1[4 * i], &t2[4 * i]), 0.0, 1e-15) << i;
    EXPECT_NEAR(dfm_dot(&t2[4 * i], &t2[4 * i]), 1.0, 1e-15) << i;
  }
  // Node 4: the unit normal of its one face, (0, -1, 0).
  EXPECT_NEAR(t1[4 * 4 + 1], -1.0, 1e-15);
  dftr3_trb2(1, 0, 0, 6, 3, tria, df, met.data(), nullptr, nullptr, xyz);
  EXPECT_EQ(met[6 * 6], 1.0); // df 0: the identity
  dftr3_tr_inl(1, 1, 1, 6, df, met.data(), t1.data(), t2.data());
  EXPECT_EQ(met[6 * 1], 1.0);
  EXPECT_EQ(met[6 * 6 + 5], 1.0);
  EXPECT_EQ(t1[4 * 3 + 2], 1.0);
  EXPECT_EQ(t2[4 * 3 + 0], 1.0);
}

// Nodes without values are filled from their tets, one reachable only
// through unvalued nodes in a later sweep; an unreachable one stays.
TEST(Dftr3MeasureTest, FillingFromNeighbours)
{
  std::vector<double> xyz(3 * 10, 0.0);
  for (INT_ i = 1; i <= 9; ++i)
    xyz[3 * i] = i, xyz[3 * i + 1] = i % 2, xyz[3 * i + 2] = i % 3;
  // A chain of tets 1 2 3 4 | 2 3 4 5 | 3 4 5 6.
  const std::vector<INT_> tet = {0, 0, 0, 0, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6};
  INT_ max_len = 0, len = 0, *list = nullptr;
  std::vector<INT_> index(8);
  ASSERT_EQ(ru3_ielin(1, 3, &max_len, 6, &len, tet.data(), nullptr, &list, index.data()), 0);
  std::vector<double> t1(4 * 7, 0.0);
  // Only node 6 valued: (0, 1, 0, 3).
  t1[4 * 6 + 1] = 1.0;
  t1[4 * 6 + 3] = 3.0;
  std::vector<INT_> have(7, -1);
  ASSERT_EQ(dftr3_tr0f(0, 1, 0, 6, list, tet.data(), index.data(), have.data(), nullptr, t1.data(), nullptr),
            0);
  for (INT_ i = 1; i <= 6; ++i) {
    EXPECT_EQ(have[i], 1) << i;
    EXPECT_NEAR(t1[4 * i + 3], 3.0, 1e-12) << i;
    EXPECT_NEAR(t1[4 * i + 1], 1.0, 1e-12) << i;
  }
  // Node 7 in no tet: stays without values.
  std::vector<INT_> index7(9);
  ug_free(list);
  list = nullptr;
  max_len = 0;
  ASSERT_EQ(ru3_ielin(1, 3, &max_len, 7, &len, tet.data(), nullptr, &list, index7.data()), 0);
  std::vector<double> t7(4 * 8, 0.0);
  t7[4 * 6 + 1] = 1.0;
  t7[4 * 6 + 3] = 3.0;
  std::vector<INT_> have7(8, -1);
  ASSERT_EQ(
      dftr3_tr0f(0, 1, 0, 7, list, tet.data(), index7.data(), have7.data(), nullptr, t7.data(), nullptr), 0);
  EXPECT_EQ(have7[1], 1);
  EXPECT_EQ(have7[7], 0);
  EXPECT_EQ(t7[4 * 7 + 3], 0.0);
  ug_free(list);
}

TEST(Dftr3MeasureTest, DihedralTermsAndAngles)
{
  const double *p = Dfm_Right_Corner;
  double q[6];
  ASSERT_EQ(dftr3_q_dh_angle_w(0, 0, 0, &q[0], &q[1], &q[2], &q[3], &q[4], p[0], p[1], p[2], p[3], p[4], p[5],
                               p[6], p[7], p[8], p[9], p[10], p[11], &q[5], nullptr, nullptr, nullptr,
                               nullptr),
            0);
  const double want[6] = {0, 0, -1.0 / 3, 0, -1.0 / 3, -1.0 / 3}; // 12 13 23 14 24 34
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(q[k], want[k], 1e-15) << k;
  // The same by node numbers and over a range.
  const double xyz[15] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const INT_ tet[] = {0, 0, 0, 0, 1, 2, 3, 4};
  double amax = -1, amin = -1;
  ASSERT_EQ(dftr3_minmax_angle(1, 3, 0, 0, 0, 1, tet, &amax, &amin, nullptr, nullptr, nullptr, nullptr, xyz),
            0);
  EXPECT_NEAR(amin, 54.7356103172, 1e-9);
  EXPECT_NEAR(amax, 90.0, 1e-12);
  ASSERT_EQ(dftr3_minmax_angle(2, 3, 0, 0, 0, 1, tet, &amax, &amin, nullptr, nullptr, nullptr, nullptr, xyz),
            0);
  EXPECT_EQ(amax, 0.0);
  EXPECT_EQ(amin, 180.0);
  // Flat tets: terms +-1 and finite, also with a face of no area.
  const double flat[][12] = {{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0}};
  for (const auto &f : flat) {
    ASSERT_EQ(dftr3_q_dh_angle_w(0, 0, 0, &q[0], &q[1], &q[2], &q[3], &q[4], f[0], f[1], f[2], f[3], f[4],
                                 f[5], f[6], f[7], f[8], f[9], f[10], f[11], &q[5], nullptr, nullptr, nullptr,
                                 nullptr),
              0);
    for (double e : q) {
      EXPECT_TRUE(std::isfinite(e));
      EXPECT_NEAR(std::fabs(e), 1.0, 1e-15);
    }
  }
}

TEST(Dftr3MeasureTest, CornerTermsAndStretchedSpace)
{
  const double s3 = std::sqrt(3.0);
  const double xyz[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0.5, s3 / 2, 0, 1.0 / 3, 0, 0, 0, 1, 0};
  const double trv[] = {0, 0, 0, 0, 1, 0, 0, 3, 1, 0, 0, 3, 1, 0, 0, 3, 1, 0, 0, 3, 1, 0, 0, 3};
  for (INT_ mode : {1, 2}) {
    double q = 0;
    ASSERT_EQ(dftr3_q_face_angle(mode, 0, 0, 0, 1, 2, 3, &q, nullptr, nullptr, nullptr, nullptr, xyz), 0);
    EXPECT_NEAR(q, 1.0 / 3.0, 1e-14);
    // The right triangle of legs 1/3 and 1, stretched by 3 along x, is the
    // isosceles right triangle.
    const double iso[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    double want = 0, got = 0;
    ASSERT_EQ(dftr3_q_face_angle(mode, 0, 0, 0, 1, 2, 3, &want, nullptr, nullptr, nullptr, nullptr, iso), 0);
    ASSERT_EQ(dftr3_q_face_angle(mode, 0, 1, 0, 1, 4, 5, &got, nullptr, nullptr, trv, nullptr, xyz), 0);
    EXPECT_NEAR(got, want, 1e-14) << mode;
  }
  // A tria without area: the finite term of a 180-degree corner.
  const double line[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0};
  double q = 0;
  ASSERT_EQ(dftr3_q_face_angle(2, 0, 0, 0, 1, 2, 3, &q, nullptr, nullptr, nullptr, nullptr, line), 0);
  EXPECT_TRUE(std::isfinite(q));
  EXPECT_LT(q, -1e300);
}

// Volumes: six times the signed volume, stretched with the vectors or
// scaled by the metric in either form; the dihedral terms of both forms.
TEST(Dftr3MeasureTest, VolumesAndTheDeterminantForm)
{
  const double *p = Dfm_Right_Corner;
  const double x3[4] = {1, 0, 0, 3};
  double vol = 0;
  ASSERT_EQ(dftr3_vol_i(0, 1, 0, &vol, nullptr, nullptr, x3, nullptr, p[0], p[1], p[2], p[3], p[4], p[5],
                        p[6], p[7], p[8], p[9], p[10], p[11]),
            0);
  EXPECT_NEAR(vol, 3.0, 1e-15);
  const double met[6] = {9, 0, 0, 1, 0, 1};
  ASSERT_EQ(dftr3_vol_i(1, 0, 0, &vol, met, nullptr, nullptr, nullptr, p[0], p[1], p[2], p[3], p[4], p[5],
                        p[6], p[7], p[8], p[9], p[10], p[11]),
            0);
  EXPECT_NEAR(vol, 3.0, 1e-12);
  // The forms agree where the inverse map is a multiple of the identity.
  const double iso[6] = {4, 0, 0, 4, 0, 4};
  double a[6], b[6];
  ASSERT_EQ(dftr3_q_dh_angle_w(1, 0, 0, &a[0], &a[1], &a[2], &a[3], &a[4], p[0], p[1], p[2], p[3], p[4], p[5],
                               p[6], p[7], p[8], p[9], p[10], p[11], &a[5], iso, nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(dftr3_set_met_eval_flag(2), 0);
  ASSERT_EQ(dftr3_q_dh_angle_w(1, 0, 0, &b[0], &b[1], &b[2], &b[3], &b[4], p[0], p[1], p[2], p[3], p[4], p[5],
                               p[6], p[7], p[8], p[9], p[10], p[11], &b[5], iso, nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(dftr3_vol_i(1, 0, 0, &vol, met, nullptr, nullptr, nullptr, p[0], p[1], p[2], p[3], p[4], p[5],
                        p[6], p[7], p[8], p[9], p[10], p[11]),
            0);
  ASSERT_EQ(dftr3_set_met_eval_flag(1), 0);
  EXPECT_NEAR(vol, 3.0, 1e-12);
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(a[k], b[k], 1e-12) << k;
}
