// 3-D local reconnection on nearly cospherical nodes: a swap and its reverse
// are never both accepted, so that a pass cannot turn a pair of elements
// into three and back again sweep after sweep.
#include "rec3.h"
#include "ru3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

double rec3ties_vtol()
{
  double eps = 0;
  ug_round_off_error(&eps);
  return std::pow(eps, 0.94);
}

} // namespace

TEST(LocalReconnectionTies, ASwapAndItsReverseAreNeverBothAccepted)
{
  // Nodes a, b, c, d, e (1..5) on the unit sphere, moved off it by a few
  // units in the last place: the face (b, c, d) near the equator, a near the
  // north pole and e near the south pole. The 2-3 swap of (a, b, c, d) and
  // (b, c, d, e) makes the three elements around (a, e); its reverse is the
  // 3-2 swap of those three with the five nodes named (d, a, e, b, c).
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int both = 0, swapped = 0, cases = 0;
  for (int i = 0; i < 4000; ++i) {
    std::vector<double> x(18, 0.0);
    auto put = [&](int n, double theta, double z) {
      const double r = std::sqrt(1.0 - z * z);
      x[3 * n] = r * std::cos(theta);
      x[3 * n + 1] = r * std::sin(theta);
      x[3 * n + 2] = z;
      for (int c = 0; c < 3; ++c)
        x[3 * n + c] *= 1.0 + 4e-16 * u(gen);
    };
    put(1, 0.3 * u(gen), 0.9 + 0.05 * u(gen));
    put(2, 0.0 + 0.2 * u(gen), 0.1 * u(gen));
    put(3, 2.1 + 0.2 * u(gen), 0.1 * u(gen));
    put(4, 4.2 + 0.2 * u(gen), 0.1 * u(gen));
    put(5, 0.3 * u(gen), -0.9 + 0.05 * u(gen));
    // The element order the tests expect: (a, b, c, d) and (b, c, d, e)
    // positive, and so the three elements around (a, e).
    if (ru3_tet_vol(1, 2, 3, 4, x.data()) < 0) {
      std::swap_ranges(&x[3 * 3], &x[3 * 3 + 3], &x[3 * 4]);
      ASSERT_GT(ru3_tet_vol(1, 2, 3, 4, x.data()), 0);
    }
    ASSERT_GT(ru3_tet_vol(2, 3, 4, 5, x.data()), 0);
    ASSERT_GT(ru3_tet_vol(1, 5, 2, 3, x.data()), 0);
    ASSERT_GT(ru3_tet_vol(1, 5, 3, 4, x.data()), 0);
    ASSERT_GT(ru3_tet_vol(1, 5, 4, 2, x.data()), 0);
    INT_ forward = 1, reverse = 2;
    ASSERT_EQ(rec3_vol_mt12_mr1(1, 2, 3, 4, 5, 0, 0, 0, rec3ties_vtol(), &forward, nullptr, nullptr, nullptr,
                                nullptr, x.data()),
              0);
    ASSERT_EQ(rec3_vol_mt12_mr1(4, 1, 5, 2, 3, 0, 0, 0, rec3ties_vtol(), &reverse, nullptr, nullptr, nullptr,
                                nullptr, x.data()),
              0);
    ++cases;
    swapped += forward == 1 || reverse == 2;
    both += forward == 1 && reverse == 2;
  }
  EXPECT_EQ(both, 0) << "of " << cases;
  // The configurations are ties within rounding: either way happens.
  EXPECT_GT(swapped, 0);
}
