// Diagonal swaps of boundary tria pairs on a single pair of trias: which
// pairs are swapped, which are refused, and the bookkeeping of a swap.
#include "rec3.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

// The surface check takes it as its face-reconnection callback.
static_assert(std::is_same_v<decltype(&rec3_surf), RU3_Rec_Surf_Function>);

namespace
{

// Trias T = (t, v1, v2) and U = (v2, v1, u) sharing v1-v2; nodes t 1, v1 2,
// v2 3, u 4; the outer edges fixed as the surface check fixes free edges.
struct Rec3Pair {
  std::vector<double> x;
  std::vector<INT_> inibf{0, 0, 0, 1, 2, 3, 3, 2, 4};
  std::vector<INT_> ibfibf{0, 0, 0, 2, 0, 0, 0, 0, 1};
  std::vector<INT_> idibf{0, 1, 1};
  std::vector<INT_> irfibf{0, 6, 3};
  std::vector<INT_> work = std::vector<INT_>(3, 0);

  explicit Rec3Pair(std::vector<double> xy) : x{0, 0, 0}
  {
    for (std::size_t i = 0; i < xy.size(); i += 2)
      x.insert(x.end(), {xy[i], xy[i + 1], 0.0});
  }
  int run(INT_ method, double arrecbf = 0.0, INT_ msg = 0)
  {
    return rec3_surf(msg, 1, 0, method, 0, 0, 0, 2, 4, ibfibf.data(), idibf.data(), inibf.data(),
                     irfibf.data(), nullptr, work.data(), nullptr, nullptr, nullptr, nullptr, x.data(), 150.0,
                     110.0, arrecbf, 0.25);
  }
};

// A convex rhombus whose current diagonal v1-v2 is the long one.
const std::vector<double> k_rec3_poor = {0, 0.3, -1, 0, 1, 0, 0, -0.3};
// The same rhombus turned so that the current diagonal is the short one.
const std::vector<double> k_rec3_good = {-1, 0, 0, -0.3, 0, 0.3, 1, 0};
// Not convex at v2: the swapped pair would fold over.
const std::vector<double> k_rec3_reflex = {0, 0.3, -1, 0, 1, 0, 1.5, -0.05};

const std::vector<INT_> k_rec3_swapped = {0, 0, 0, 1, 2, 4, 4, 3, 1};
const std::vector<INT_> k_rec3_kept = {0, 0, 0, 1, 2, 3, 3, 2, 4};

TEST(VolumeRec3Surf, WhichPairsAreSwapped)
{
  struct Case {
    const char *what;
    std::vector<double> xy;
    INT_ method;
    double arrecbf;
    void (*edit)(Rec3Pair &);
    std::vector<INT_> inibf;
  } cases[] = {
      {"poor diagonal, MAX-MIN angle", k_rec3_poor, 1, 0.0, nullptr, k_rec3_swapped},
      {"poor diagonal, MIN-MAX angle", k_rec3_poor, 2, 0.0, nullptr, k_rec3_swapped},
      {"method 0", k_rec3_poor, 0, 0.0, nullptr, k_rec3_kept},
      {"good diagonal", k_rec3_good, 1, 0.0, nullptr, k_rec3_kept},
      {"not convex", k_rec3_reflex, 1, 0.0, nullptr, k_rec3_kept},
      {"other surface ID", k_rec3_poor, 1, 0.0, [](Rec3Pair &p) { p.idibf[2] = 2; }, k_rec3_kept},
      {"shared edge fixed", k_rec3_poor, 1, 0.0,
       [](Rec3Pair &p) {
         p.irfibf[1] = 7;
         p.irfibf[2] = 7;
       },
       k_rec3_kept},
      {"aspect ratio past the limit", k_rec3_poor, 1, 1.5, nullptr, k_rec3_kept},
      {"aspect ratio within the limit", k_rec3_poor, 1, 2.5, nullptr, k_rec3_swapped},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Rec3Pair p(c.xy);
    if (c.edit)
      c.edit(p);
    const std::vector<INT_> irfibf = p.irfibf;
    ASSERT_EQ(p.run(c.method, c.arrecbf), 0);
    EXPECT_EQ(p.inibf, c.inibf);
    if (c.inibf == k_rec3_kept) {
      EXPECT_EQ(p.ibfibf, (std::vector<INT_>{0, 0, 0, 2, 0, 0, 0, 0, 1}));
      EXPECT_EQ(p.irfibf, irfibf);
    }
  }
}

TEST(VolumeRec3Surf, SwapKeepsNeighboursAndFixedEdges)
{
  Rec3Pair p(k_rec3_poor);
  const CapturedOutput out = capture_output([&] { ASSERT_EQ(p.run(1, 0.0, 2), 0); });
  EXPECT_EQ(out.out, "BF-Reconnection    : Nodes, Faces      =         4         2\n"
                     "BF-Reconnection    : Faces Reconnected =         1\n"
                     "BF-Reconnection    : Curvature ON      =         0\n"
                     "BF-Reconnection    : Curvature OFF     =         0\n");
  ASSERT_EQ(p.inibf, k_rec3_swapped);
  // T' = (t, v1, u) meets U' across (u, t), opposite its node 2; U' = (u, v2,
  // t) meets T' across (t, u), opposite its node 2.
  EXPECT_EQ(p.ibfibf, (std::vector<INT_>{0, 0, 0, 0, 2, 0, 0, 1, 0}));
  // The outer edges stay fixed, the new diagonal is free.
  EXPECT_EQ(p.irfibf, (std::vector<INT_>{0, 5, 5}));
}

// The pair T = (t, v1, v2), U = (v2, v1, u) with its four outer trias a, b,
// c, d across (t, v1), (v2, t), (v1, u), (u, v2) on outer nodes A, B, C, D;
// nodes t 1, v1 2, v2 3, u 4, A 5, B 6, C 7, D 8. Only the diagonal v1-v2
// is free.
struct Rec3Patch {
  std::vector<double> x{0, 0, 0};
  std::vector<INT_> inibf{0, 0, 0, 1, 2, 3, 3, 2, 4, 2, 1, 5, 1, 3, 6, 4, 2, 7, 3, 4, 8};
  std::vector<INT_> ibfibf{0, 0, 0, 2, 4, 3, 5, 6, 1, 0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0, 2};
  std::vector<INT_> idibf = std::vector<INT_>(7, 1);
  std::vector<INT_> irfibf{0, 6, 3, 7, 7, 7, 7};
  std::vector<INT_> work = std::vector<INT_>(7, 0);

  explicit Rec3Patch(const std::vector<std::array<double, 3>> &p)
  {
    for (const auto &q : p)
      x.insert(x.end(), q.begin(), q.end());
  }
  int run(INT_ mrecbdw, double bfdwrec, INT_ msg = 0)
  {
    return rec3_surf(msg, 1, mrecbdw, 1, 0, 0, 0, 6, 8, ibfibf.data(), idibf.data(), inibf.data(),
                     irfibf.data(), nullptr, work.data(), nullptr, nullptr, nullptr, nullptr, x.data(), 150.0,
                     110.0, 0.0, bfdwrec);
  }
  bool swapped() const
  {
    return std::vector<INT_>(inibf.begin() + 3, inibf.begin() + 9) == std::vector<INT_>{1, 2, 4, 4, 3, 1};
  }
};

// A gentle roof (each side 10 degrees off the horizontal) whose ridge runs
// along t-u: the swap puts the diagonal on the ridge and both trias on the
// roof's sides, of the same quality as before.
std::vector<std::array<double, 3>> rec3_ridge_on_new_diagonal()
{
  const double h = std::tan(10.0 * std::acos(-1.0) / 180.0);
  return {{0, 1, 0}, {-1, 0, -h}, {1, 0, -h}, {0, -1, 0}, {-1, 2, -h}, {1, 2, -h}, {-1, -2, -h}, {1, -2, -h}};
}

// The ridge along the current diagonal v1-v2, which is long: the swap would
// raise the smallest angle but bend both trias across the ridge.
std::vector<std::array<double, 3>> rec3_ridge_on_old_diagonal()
{
  const double h = std::tan(10.0 * std::acos(-1.0) / 180.0);
  return {{0, 1, -h},    {-1.5, 0, 0}, {1.5, 0, 0},    {0, -1, -h},
          {-2.5, 1, -h}, {2.5, 1, -h}, {-2.5, -1, -h}, {2.5, -1, -h}};
}

TEST(VolumeRec3Surf, CurvatureRoad)
{
  struct Case {
    const char *what;
    std::vector<std::array<double, 3>> (*points)();
    INT_ mrecbdw;
    double bfdwrec;
    bool swapped;
    INT_ on, off;
  } cases[] = {
      {"no better angle, the swap follows the ridge", rec3_ridge_on_new_diagonal, 1, 0.1, true, 1, 0},
      {"following the ridge, but not by the threshold", rec3_ridge_on_new_diagonal, 1, 0.5, false, 0, 0},
      {"no better angle without the curvature flag", rec3_ridge_on_new_diagonal, 0, 0.1, false, 0, 0},
      {"a better angle across the ridge is refused", rec3_ridge_on_old_diagonal, 1, 0.1, false, 0, 1},
      {"a better angle, bending less than the threshold", rec3_ridge_on_old_diagonal, 1, 0.5, true, 0, 0},
      {"a better angle without the curvature flag", rec3_ridge_on_old_diagonal, 0, 0.1, true, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Rec3Patch p(c.points());
    CapturedOutput out = capture_output([&] { ASSERT_EQ(p.run(c.mrecbdw, c.bfdwrec, 2), 0); });
    EXPECT_EQ(p.swapped(), c.swapped);
    EXPECT_NE(out.out.find(ug_sprintf("BF-Reconnection    : Faces Reconnected =%10i", c.swapped ? 1 : 0)),
              std::string::npos)
        << out.out;
    EXPECT_NE(out.out.find(ug_sprintf("BF-Reconnection    : Curvature ON      =%10i", c.on)),
              std::string::npos)
        << out.out;
    EXPECT_NE(out.out.find(ug_sprintf("BF-Reconnection    : Curvature OFF     =%10i", c.off)),
              std::string::npos)
        << out.out;
  }
}

TEST(VolumeRec3Surf, SharpFoldRefusedByTheDihedralLimit)
{
  // The roof of the first ridge case made steep (45 degrees a side): the
  // current pair meets at 90 degrees, below the 150-degree limit, and the
  // swap is refused even though it follows the ridge.
  std::vector<std::array<double, 3>> pts = rec3_ridge_on_new_diagonal();
  for (auto &q : pts)
    q[2] = q[2] == 0.0 ? 0.0 : -1.0;
  Rec3Patch p(pts);
  const std::vector<INT_> inibf = p.inibf;
  ASSERT_EQ(p.run(1, 0.0), 0);
  EXPECT_EQ(p.inibf, inibf);
}

} // namespace
