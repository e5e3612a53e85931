// 3-D local reconnection on nearly cospherical nodes: a swap and its reverse
// are never both accepted, so that a pass cannot turn a pair of elements
// into three and back again sweep after sweep; nor does the 4-4 pass turn
// an octahedron of tied diagonals around and around.
#include "molv3_kernel_fixtures.h"
#include "rec3.h"
#include "ru3.h"
#include "tet_grid_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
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

namespace
{

// The swap counts of the sweeps of one rec3_vol4 pass (every element
// marked) over grid g, read from its report lines; the grid is checked.
std::vector<int> rec3ties_sweeps44(const fixtures::TetGrid &g, INT_ method)
{
  kernel_fixtures::KernelGrid k(g, "");
  EXPECT_EQ(k.status, 0);
  for (INT_ e = 1; e <= k.gg->nelem; ++e) {
    k.w->el[0][e] = 0;
    k.w->el[1][e] = 1;
  }
  const double volume = volume_oracle::grid_volume(k.view());
  std::vector<int> sweeps;
  {
    fixtures::CapturedLines lines;
    INT_ start = 1, nelem = k.gg->nelem, melem = k.gg->melem;
    EXPECT_EQ(rec3_vol4(&start, 1, 0, 2, method, 0, 0, 0, 1.25, rec3ties_vtol(), &nelem, &melem, 100,
                        k.gg->nnode, &k.gg->ieliel, &k.gg->iniel, &k.w->el[0], &k.w->el[1], &k.w->el[2],
                        &k.w->el[3], nullptr, nullptr, nullptr, nullptr, k.gg->x, nullptr),
              0);
    k.gg->nelem = nelem;
    k.gg->melem = melem;
    const std::string tag = "Local Recon. 4-4   : Method, Reconnects=";
    for (const std::string &l : lines.messages())
      if (l.rfind(tag, 0) == 0)
        sweeps.push_back(std::stoi(l.substr(tag.size() + 10)));
  }
  EXPECT_EQ(volume_oracle::nonpositive_elements(k.view()), 0);
  EXPECT_EQ(volume_oracle::neighbour_faults(k.gg->nelem, k.gg->iniel, k.gg->ieliel), 0);
  EXPECT_NEAR(volume_oracle::grid_volume(k.view()), volume, 1e-12 * volume);
  return sweeps;
}

} // namespace

TEST(LocalReconnectionTies, FourFourPassesEndWithASweepWithoutSwaps)
{
  // The regular octahedron (its three diagonals tie) and the lattice of the
  // Kuhn-split cube (rings of four that tie): a tied variant is taken only
  // toward a lower diagonal, else the same test on the new ring would swap
  // it back, and the pass would end only when the rising volume tolerance
  // refuses every variant.
  fixtures::TetGrid octahedron;
  {
    const INT_ r0 = octahedron.add_node(1, 0, 0), p = octahedron.add_node(0, 0, 1);
    const INT_ q = octahedron.add_node(0, 0, -1), r1 = octahedron.add_node(0, 1, 0);
    const INT_ r2 = octahedron.add_node(-1, 0, 0), r3 = octahedron.add_node(0, -1, 0);
    const INT_ ring[4] = {r0, r1, r2, r3};
    for (int i = 0; i < 4; ++i) {
      INT_ t[4] = {p, q, ring[i], ring[(i + 1) % 4]};
      if (ru3_tet_vol(t[0], t[1], t[2], t[3], octahedron.xyz.data()) < 0)
        std::swap(t[0], t[1]);
      octahedron.add_tet(t[0], t[1], t[2], t[3]);
    }
  }
  const struct {
    const char *name;
    fixtures::TetGrid grid;
  } cases[] = {{"regular octahedron", octahedron}, {"Kuhn cube", fixtures::kuhn_cube(4)}};
  for (const auto &c : cases)
    for (INT_ method : {2, 3}) {
      SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(method));
      const std::vector<int> sweeps = rec3ties_sweeps44(c.grid, method);
      ASSERT_FALSE(sweeps.empty());
      EXPECT_EQ(sweeps.back(), 0) << "after " << sweeps.size() << " sweeps";
      EXPECT_LE(sweeps.size(), 3u);
    }
}
