// The built-in analytic spacing field: its ten cases on the box of a grid,
// directly and through the 3-D field's external evaluator slots.
#include "dftr3.h"
#include "dftr3_ext.h"
#include "mixed_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using fixtures::CapturedLines;

namespace
{

// The unit box's eight corners with spacing 0.2 (D = 0.2), box centre 0.5.
struct DtfBox {
  std::vector<double> xyz{0, 0, 0};
  std::vector<double> df{0};
  DtfBox()
  {
    for (int k = 0; k < 8; ++k) {
      xyz.insert(xyz.end(), {double(k & 1), double((k >> 1) & 1), double((k >> 2) & 1)});
      df.push_back(0.2);
    }
  }
};

int dtf_init(INT_ type, INT_ *mmet, INT_ *mtr, INT_ n, std::vector<double> &xyz, std::vector<double> &df)
{
  INT_ mextra = 7;
  const int status =
      dftr3_test_eval_inl(0, type, mmet, mtr, &mextra, 0, n, 0, nullptr, nullptr, df.data(), nullptr, nullptr,
                          nullptr, xyz.data(), nullptr, nullptr, 0, 0, nullptr, 0, 0, 0);
  EXPECT_EQ(mextra, 0);
  return status;
}

struct DtfResult {
  double df = -1;
  double met[6] = {-1, -1, -1, -1, -1, -1};
  double trv[4] = {-1, -1, -1, -1};
  double other[4] = {7, 7, 7, 7};
};

DtfResult dtf_eval(double x, double y, double z)
{
  DtfResult r;
  INT_ hint = 0;
  EXPECT_EQ(dftr3_test_eval(&hint, &r.df, r.met, r.trv, r.other, x, y, z), 0);
  EXPECT_EQ(r.other[0], 7.0); // the second data field is never written
  return r;
}

} // namespace

// Types 1 to 4: the centre gets phi D, far points D; the flags choose phi
// and what is written.
TEST(Dftr3TestFieldTest, SourceCases)
{
  DtfBox box;
  const double D = 0.2;
  struct Case {
    INT_ type, mmet, mtr;
    double phi;
  };
  const Case cases[] = {{1, 0, 0, 0.1}, {0, 0, 0, 0.1}, {-3, 0, 0, 0.1}, {1, 1, 1, 0.5},
                        {1, 0, 1, 1.0}, {2, 0, 0, 0.1}, {3, 1, 0, 0.5},  {4, 0, 0, 0.1}};
  for (const Case &c : cases) {
    INT_ mmet = c.mmet, mtr = c.mtr;
    ASSERT_EQ(dtf_init(c.type, &mmet, &mtr, 8, box.xyz, box.df), 0);
    EXPECT_EQ(mtr, c.mmet ? 0 : c.mtr); // a metric request turns the vectors off
    const DtfResult centre = dtf_eval(0.5, 0.5, 0.5);
    EXPECT_NEAR(centre.df, c.phi * D, 1e-15) << c.type;
    EXPECT_NEAR(dtf_eval(1.0, 1.0, 1.0).df, D, 1e-15) << c.type; // rho = R
    EXPECT_NEAR(dtf_eval(3.0, -2.0, 4.0).df, D, 1e-15) << c.type;
    if (mtr) {
      // rho = 0: the direction (1, 0, 0), stretch t0 = 3.
      EXPECT_EQ(centre.trv[0], 1.0);
      EXPECT_EQ(centre.trv[3], 3.0);
      EXPECT_EQ(centre.met[0], -1.0);
    } else if (mmet) {
      EXPECT_TRUE(std::isfinite(centre.met[0]));
      EXPECT_EQ(centre.trv[0], -1.0);
    }
  }
  // Type 2 has no x-variation.
  INT_ mmet = 0, mtr = 1;
  ASSERT_EQ(dtf_init(2, &mmet, &mtr, 8, box.xyz, box.df), 0);
  const DtfResult a = dtf_eval(0.1, 0.7, 0.6), b = dtf_eval(0.9, 0.7, 0.6);
  EXPECT_EQ(a.df, b.df);
  EXPECT_EQ(a.trv[0], 0.0);
  EXPECT_EQ(a.trv[3], b.trv[3]);
}

// Types 5 to 10 are metric fields only; above 10 is case 10.
TEST(Dftr3TestFieldTest, MetricCases)
{
  DtfBox box;
  const double D = 0.2;
  for (INT_ type = 5; type <= 11; ++type) {
    INT_ mmet = 0, mtr = 0;
    ASSERT_EQ(dtf_init(type, &mmet, &mtr, 8, box.xyz, box.df), 0);
    EXPECT_EQ(dtf_eval(0.5, 0.5, 0.5).df, 0.0) << type;
  }
  struct Case {
    INT_ type;
    double hy; // spacing along y at the centre
  };
  for (const Case c : {Case{5, 0.05 * D}, Case{8, 0.1 * D}}) {
    INT_ mmet = 1, mtr = 0;
    ASSERT_EQ(dtf_init(c.type, &mmet, &mtr, 8, box.xyz, box.df), 0);
    for (double x : {0.5, 0.3, 0.75}) { // xi at most 0.5
      const DtfResult r = dtf_eval(x, 0.5, 0.5);
      EXPECT_NEAR(r.met[3], 1.0 / (c.hy * c.hy), 1e-9) << c.type;
      EXPECT_NEAR(r.met[0], 1.0 / (D * D), 1e-9);
      EXPECT_NEAR(r.df, std::cbrt(c.hy * D * D), 1e-12);
    }
  }
  // Type 11 runs case 10: the metric of the raw coordinates.
  INT_ mmet = 1, mtr = 0;
  ASSERT_EQ(dtf_init(11, &mmet, &mtr, 8, box.xyz, box.df), 0);
  const DtfResult r11 = dtf_eval(0.25, -0.5, 0.1);
  ASSERT_EQ(dtf_init(10, &mmet, &mtr, 8, box.xyz, box.df), 0);
  const DtfResult r10 = dtf_eval(0.25, -0.5, 0.1);
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(r11.met[k], r10.met[k]);
  EXPECT_EQ(r11.met[2], 0.0);
}

// No nodes, or a box without extent where the case divides by it: refused
// (the slot wrapper reports 2300), never NaN.
TEST(Dftr3TestFieldTest, RefusesWhatItCannotScale)
{
  DtfBox box;
  INT_ mmet = 0, mtr = 0;
  EXPECT_EQ(dtf_init(1, &mmet, &mtr, 0, box.xyz, box.df), 1);
  std::vector<double> flat = box.xyz;
  for (std::size_t i = 5; i < flat.size(); i += 3)
    flat[i] = 0.0; // z = 0 everywhere
  EXPECT_EQ(dtf_init(5, &mmet, &mtr, 8, flat, box.df), 1);
  EXPECT_EQ(dtf_init(8, &mmet, &mtr, 8, flat, box.df), 0); // type 8 scales y only
  EXPECT_EQ(dtf_init(4, &mmet, &mtr, 8, flat, box.df), 0); // no z-variation
  std::vector<double> point(3 * 9, 0.5);
  EXPECT_EQ(dtf_init(1, &mmet, &mtr, 8, point, box.df), 1);
  dftr3_register_eval_inl(&dftr3_test_eval_inl);
  dftr3_register_eval(&dftr3_test_eval);
  INT_ m = 0, d1 = 0, d2 = 0;
  CapturedLines lines;
  EXPECT_EQ(dftr3_ext_eval_inl(0, 1, &m, &d1, &d2, 0, 8, 0, nullptr, nullptr, box.df.data(), nullptr, nullptr,
                               nullptr, point.data(), nullptr, nullptr, 0, 0, nullptr, 0, 0, 0),
            2300);
  dftr3_register_eval_inl(nullptr);
  dftr3_register_eval(nullptr);
}

// Installed in the 3-D field's slots and run over mixed_cube(4)'s nodes with
// metrics off: phi D at the box centre, D at a corner.
TEST(Dftr3TestFieldTest, ThroughTheFieldFrontEnd)
{
  fixtures::MixedGrid g = fixtures::mixed_cube(4);
  std::vector<double> df(g.nnode + 1, 0.25);
  std::vector<INT_> tet = g.tet;
  dftr3_register_eval_inl(&dftr3_test_eval_inl);
  dftr3_register_eval(&dftr3_test_eval);
  INT_ mmet = 0, d1 = 0, d2 = 0, *neighbours = nullptr;
  ASSERT_EQ(dftr3_eval_inl(0, 1, &mmet, &d1, &d2, g.ntet, g.nnode, 10, 0, &neighbours, tet.data(), df.data(),
                           nullptr, nullptr, nullptr, g.xyz.data(), nullptr, nullptr, 0, 0, nullptr, 1, 0, 0,
                           0, 0, 0),
            0);
  INT_ hint = 0;
  double centre = 0, corner = 0;
  EXPECT_EQ(dftr3_eval(&hint, &centre, nullptr, nullptr, nullptr, nullptr, 0.5, 0.5, 0.5), 0);
  EXPECT_EQ(dftr3_eval(&hint, &corner, nullptr, nullptr, nullptr, nullptr, 1.0, 0.0, 1.0), 0);
  dftr3_eval_free();
  ug_free(neighbours);
  dftr3_register_eval_inl(nullptr);
  dftr3_register_eval(nullptr);
  EXPECT_NEAR(centre, 0.1 * 0.25, 1e-15);
  EXPECT_NEAR(corner, 0.25, 1e-15);
}
