// Dense solver and machine epsilon.

#include "af_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

TEST(DenseSolver, SolvesAKnownSystem)
{
  const int n = 8;
  std::vector<double> a(n * n), x(n), b(n, 0.0);
  for (int j = 0; j < n; ++j) {
    x[j] = 1.0 + 0.5 * j;
    for (int i = 0; i < n; ++i)
      a[i + n * j] = 1.0 / (1.0 + i + 2 * j) + (i == (j + 3) % n ? 1.0 : 0.0);
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      b[i] += a[i + n * j] * x[j];
  solvit(n, n, a.data(), b.data());
  for (int i = 0; i < n; ++i)
    EXPECT_NEAR(b[i], x[i], 1e-12);
}

TEST(DenseSolver, SingleEquation)
{
  double a = 4.0, r = 3.0;
  solvit(1, 1, &a, &r);
  EXPECT_EQ(r, 0.75);
}

TEST(DenseSolver, TiesKeepTheUpperRow)
{
  // Rows 1 and 2 have the same magnitude in column 1: row 1 stays the
  // pivot, so it is normalised in place (a swap would put 3/-1 there).
  double a[4] = {1.0, -1.0, 2.0, 3.0}; // column by column: [1 2; -1 3]
  double r[2] = {4.0, 1.0};
  solvit(2, 2, a, r);
  EXPECT_EQ(a[2], 2.0);
  EXPECT_DOUBLE_EQ(r[0], 2.0);
  EXPECT_DOUBLE_EQ(r[1], 1.0);
  // A strictly larger lower row is taken.
  double b[4] = {1.0, -2.0, 2.0, 3.0};
  double s[2] = {4.0, 1.0};
  solvit(2, 2, b, s);
  EXPECT_EQ(b[2], -1.5);
  EXPECT_DOUBLE_EQ(s[0] + 2.0 * s[1], 4.0);
}

TEST(DenseSolver, LeadingDimensionLargerThanTheSystem)
{
  const int ndim = 65, n = 3;
  std::vector<double> a(static_cast<std::size_t>(ndim * n), 99.0);
  const double m[3][3] = {{0.0, 2.0, 1.0}, {1.0, 1.0, 0.0}, {3.0, 0.0, 1.0}};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      a[static_cast<std::size_t>(i + ndim * j)] = m[i][j];
  std::vector<double> r = {7.0, 3.0, 6.0, 77.0}; // solution (1, 2, 3)
  solvit(ndim, n, a.data(), r.data());
  EXPECT_NEAR(r[0], 1.0, 1e-14);
  EXPECT_NEAR(r[1], 2.0, 1e-14);
  EXPECT_NEAR(r[2], 3.0, 1e-14);
  EXPECT_EQ(r[3], 77.0);
  for (int j = 0; j < n; ++j)
    for (int i = n; i < ndim; ++i)
      ASSERT_EQ(a[static_cast<std::size_t>(i + ndim * j)], 99.0) << i << "," << j;
}

TEST(MachineEpsilon, IsTwoToTheMinus52)
{
  double e1 = 0, e2 = 0;
  epsset(e1);
  epsset(e2);
  EXPECT_EQ(e1, std::ldexp(1.0, -52));
  EXPECT_EQ(e1, e2);
}

} // namespace
