// The dense solvers against a reference solve, with the pivoting rules and
// their failures.
#include "gridgen_test_util.h"

#include <random>

using namespace kadi_test;

namespace
{

// A well-conditioned random system of n unknowns (diagonal weight) and its
// exact solutions for two right-hand sides.
struct System {
  int n;
  std::vector<double> a, x, b;
};

System random_system(int n, int ldim, unsigned seed)
{
  System s{n, std::vector<double>(static_cast<std::size_t>(ldim) * n, 0.0),
           std::vector<double>(static_cast<std::size_t>(ldim) * 2, 0.0),
           std::vector<double>(static_cast<std::size_t>(ldim) * 2, 0.0)};
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      s.a[i + static_cast<std::size_t>(ldim) * j] = d(gen) + (i == j ? 0.5 * n : 0.0);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
      s.x[i + static_cast<std::size_t>(ldim) * c] = d(gen);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i) {
      double sum = 0;
      for (int j = 0; j < n; ++j)
        sum += s.a[i + static_cast<std::size_t>(ldim) * j] * s.x[j + static_cast<std::size_t>(ldim) * c];
      s.b[i + static_cast<std::size_t>(ldim) * c] = sum;
    }
  return s;
}

} // namespace

TEST(Gaussn, SolvesThePanelSizedSystemForTwoRightHandSides)
{
  System s = random_system(141, IAX, 7);
  ASSERT_EQ(gaussn(IAX, 141, s.a.data(), s.b.data(), 2), AF_OK);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 141; ++i)
      EXPECT_NEAR(s.b[i + IAX * c], s.x[i + IAX * c], 1e-12) << i;
}

TEST(Gaussn, SmallCases)
{
  // One equation: a division.
  double z1[1] = {4.0}, r1[2] = {2.0, -8.0};
  ASSERT_EQ(gaussn(1, 1, z1, r1, 2), AF_OK);
  EXPECT_EQ(r1[0], 0.5);
  EXPECT_EQ(r1[1], -2.0);
  // Tied pivot candidates keep the upper row: the first column's pivot is
  // row 1, so the scaled row 1 stays in place.
  double z2[4] = {2.0, -2.0, 1.0, 3.0}; // column-major [[2, 1], [-2, 3]]
  double r2[2] = {3.0, 1.0};
  ASSERT_EQ(gaussn(2, 2, z2, r2, 1), AF_OK);
  EXPECT_NEAR(r2[0], 1.0, 1e-15);
  EXPECT_NEAR(r2[1], 1.0, 1e-15);
  EXPECT_EQ(z2[2], 0.5); // row 1 scaled by its pivot 2
  EXPECT_EQ(gaussn(3, 0, z2, r2, 1), AF_OK);
}

TEST(Gaussn, SingularSystemStopsWithItsMessage)
{
  double z[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1}; // second column twice the first
  double r[3] = {1, 2, 3};
  std::string out = capture_output([&] { EXPECT_EQ(gaussn(3, 3, z, r, 1), AF_STOP); }).out;
  EXPECT_EQ(out, "GAUSSN: Singular matrix\n");
}

TEST(Ludcmp, FactorsAndSolves)
{
  System s = random_system(30, 40, 3);
  std::vector<int> perm(30);
  ASSERT_EQ(ludcmp(40, 30, s.a.data(), perm.data()), AF_OK);
  for (int c = 0; c < 2; ++c) {
    baksub(40, 30, s.a.data(), perm.data(), s.b.data() + 40 * c);
    for (int i = 0; i < 30; ++i)
      EXPECT_NEAR(s.b[i + 40 * c], s.x[i + 40 * c], 1e-12);
  }
  // Equal scaled candidates: the lower row is taken.
  double a[4] = {1.0, 1.0, 1.0, 0.5}; // [[1, 1], [1, 0.5]]
  int p[2];
  ASSERT_EQ(ludcmp(2, 2, a, p), AF_OK);
  EXPECT_EQ(p[0], 2);
  double b[2] = {-1.0, 0.0}; // x = (1, -2); the zero leads in pivot order
  baksub(2, 2, a, p, b);
  EXPECT_NEAR(b[0], 1.0, 1e-15);
  EXPECT_NEAR(b[1], -2.0, 1e-15);
}

TEST(Ludcmp, TooManyRowsStop)
{
  double a[1] = {0};
  int p[1];
  std::string out = capture_output([&] { EXPECT_EQ(ludcmp(501, 501, a, p), AF_STOP); }).out;
  EXPECT_EQ(out, "LUDCMP: Array overflow. Increase NVMAX.\n");
}
