// Node insertion into a planar triangulation: the location and the
// classification of a point (inside, on an edge, on a node, outside) and the
// two splits, on the unit square cut along its diagonal.
#include "molv2_internal.h"
#include "planar_kernel.h"
#include "planar_oracle.h"
#include "ug2.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Unit square: triangles (1, 2, 3) and (1, 3, 4) sharing the diagonal 1-3;
// room for `capacity` triangles and one more node.
struct Square {
  INT_ ntria = 2;
  // Nodes 1 to 4 start at entry 2. The last pair, entries 10 and 11, is the slot of node 5, which
  // each case overwrites with its point.
  std::vector<double> xy{0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
  std::vector<INT_> tria, nbr, mark, sub;
  explicit Square(INT_ capacity)
      : tria(3 * (capacity + 1), 0), nbr(3 * (capacity + 1), 0), mark(capacity + 1, 0), sub(capacity + 1, 0)
  {
    // Neighbour entry k lies across the edge opposite corner k, and 0 marks the hull. Triangle 1
    // has its 2 at node 2, opposite the diagonal 3-1; triangle 2 has its 1 at node 4, opposite the
    // same diagonal.
    const INT_ t[] = {1, 2, 3, 1, 3, 4}, n[] = {0, 2, 0, 0, 0, 1};
    std::copy(t, t + 6, tria.begin() + 3);
    std::copy(n, n + 6, nbr.begin() + 3);
  }
};

TEST(PlanarInsertion, ClassificationAndSplits)
{
  // Fields a case does not name keep the defaults given here. Either split ends with four
  // triangles, which is why a capacity of 3 is already too small.
  struct Case {
    const char *what;
    double x, y;
    INT_ mode, capacity = 10, first = 1, limit = 100, level = 0; // level: counters preset (0: none)
    INT_ expected, near = 0;
  } cases[] = {
      {.what = "inside", .x = 0.6, .y = 0.3, .mode = 0, .expected = MOLV2_INS_SPLIT3},
      {.what = "diagonal, mode 0", .x = 0.5, .y = 0.5, .mode = 0, .expected = MOLV2_INS_DEFERRED, .near = 1},
      {.what = "diagonal, mode 1", .x = 0.5, .y = 0.5, .mode = 1, .expected = MOLV2_INS_SPLIT4},
      {.what = "diagonal, mode 2", .x = 0.25, .y = 0.25, .mode = 2, .expected = MOLV2_INS_SPLIT4},
      {.what = "node, mode 1", .x = 1.0, .y = 0.0, .mode = 1, .expected = MOLV2_INS_ON_NODE},
      {.what = "node, mode 2", .x = 1.0, .y = 1.0, .mode = 2, .expected = MOLV2_INS_ON_NODE},
      {.what = "node, mode 0", .x = 0.0, .y = 0.0, .mode = 0, .expected = MOLV2_INS_DEFERRED},
      {.what = "no room", .x = 0.6, .y = 0.3, .mode = 0, .capacity = 3, .expected = MOLV2_INS_NO_ROOM},
      {.what = "below the lowest", .x = 0.6, .y = 0.3, .mode = 0, .first = 2, .expected = MOLV2_INS_LOW1},
      {.what = "outside", .x = 2.0, .y = 2.0, .mode = 0, .expected = MOLV2_INS_NOT_FOUND},
      {.what = "hull edge", .x = 0.5, .y = 0.0, .mode = 1, .expected = MOLV2_INS_HULL_EDGE},
      {.what = "subdivision limit",
       .x = 0.6,
       .y = 0.3,
       .mode = 0,
       .limit = 3,
       .level = 3,
       .expected = MOLV2_INS_LIMIT},
      {.what = "edge split beyond the limit",
       .x = 0.5,
       .y = 0.5,
       .mode = 1,
       .limit = 3,
       .level = 2,
       .expected = MOLV2_INS_SPLIT4},
  };
  double tol1, tol2, tol3;
  planar_kernel::tolerances(&tol1, &tol2, &tol3);
  for (const Case &c : cases) {
    Square s(c.capacity);
    INT_ *sub = nullptr;
    // Without a preset level the counter array is passed as null, so the limit plays no part. With
    // limit 3, a triangle at level 3 is refused, while level 2 is still split and its parts reach
    // level 3.
    if (c.level > 0) {
      std::fill(s.sub.begin(), s.sub.end(), c.level);
      sub = s.sub.data();
    }
    s.xy[10] = c.x, s.xy[11] = c.y;
    const std::vector<INT_> before_tria = s.tria, before_nbr = s.nbr;
    // The search starts in triangle 2, while the point (0.6, 0.3) lies below the diagonal in
    // triangle 1, so the location has to cross an edge before it can split.
    INT_ t = 2, counter = 0, second = -1, near = 0;
    const INT_ r =
        molv2_ins(&t, c.first, 5, &counter, &second, c.mode, tol1, tol2, tol3, c.x, c.y, 2, c.capacity,
                  c.limit, &near, s.nbr.data(), s.tria.data(), sub, s.mark.data(), s.xy.data());
    EXPECT_EQ(r, c.expected) << c.what;
    EXPECT_EQ(near, c.near) << c.what;
    // A negative result is a refusal and must leave the connectivity exactly as it was; the checks
    // of the split grid below do not apply to it.
    if (r < 0) {
      EXPECT_EQ(s.tria, before_tria) << c.what;
      EXPECT_EQ(s.nbr, before_nbr) << c.what;
      continue;
    }
    if (r == MOLV2_INS_SPLIT4) {
      // The two triangles are numbered 1 and 2, so 3 - t is the partner of whichever one the
      // search returned.
      EXPECT_EQ(second, 3 - t) << c.what; // the other triangle of the diagonal
    }
    // Both splits give the same counts: an interior point replaces one triangle by three, 2 - 1 +
    // 3 = 4, and a point on the diagonal replaces two by four.
    EXPECT_EQ(ug2_chk(0, 1, 4, 5, s.nbr.data(), s.tria.data(), tol3, s.xy.data()), 0) << c.what;
    for (INT_ i = 1; i <= 4; ++i)
      EXPECT_GT(planar_oracle::area2(s.xy.data(), s.tria[3 * i], s.tria[3 * i + 1], s.tria[3 * i + 2]), 0.0)
          << c.what;
    // The successful case with counters is an edge split, in which all four triangles are new. A
    // split of a single triangle would leave the other one at its old level.
    if (sub) {
      for (INT_ i = 1; i <= 4; ++i)
        EXPECT_EQ(s.sub[static_cast<std::size_t>(i)], c.level + 1) << c.what;
    }
  }
}

TEST(PlanarInsertion, BoxOfThreeNodes)
{
  // A single triangle of boundary nodes: 7 nodes and 8 triangles after
  // insertion, the box corners nodes 4 to 7.
  planar_fixtures::Domain d;
  d.loop({{0, 0}, {1, 0}, {0.3, 0.8}});
  planar_kernel::Options o;
  planar_kernel::Run r;
  double tol1, tol2, tol3;
  planar_kernel::tolerances(&tol1, &tol2, &tol3);
  r.xy = d.xy;
  // Eight pairs hold the unused entry 0, the three input nodes and the four box corners.
  r.xy.resize(2 * 8);
  r.tria.assign(3 * 11, 0);
  r.nbr.assign(3 * 11, 0);
  r.nnode = 3;
  molv2_binl(&r.nnode, &r.ntria, &r.nbox, r.nbr.data(), r.tria.data(), r.xy.data(), 1.0);
  EXPECT_EQ(r.nnode, 7);
  // Nodes 4 and 7 are the lower and upper left corners. The margin is the larger extent, 1 in x,
  // on both axes: the top lies at 0.8 + 1 = 1.8, not at 0.8 + 0.8.
  EXPECT_EQ(r.xy[8], -1.0);
  EXPECT_EQ(r.xy[9], -1.0);
  EXPECT_EQ(r.xy[14], -1.0);
  EXPECT_EQ(r.xy[15], 1.8);
  std::vector<INT_> flag(11), scratch(11), mark(11), node_flag(8);
  INT_ display = 0;
  ASSERT_EQ(molv2_bins(2, 0, 1, &display, &r.ntria, 10, tol1, tol2, tol3, 100, 4, 7, r.nbr.data(),
                       node_flag.data(), r.tria.data(), flag.data(), scratch.data(), mark.data(),
                       r.xy.data()),
            0);
  // The box starts as two triangles and each of the three nodes adds two, which gives 2 + 3 * 2 =
  // 8.
  EXPECT_EQ(r.ntria, 8);
  EXPECT_EQ(ug2_chk(0, 1, r.ntria, 7, r.nbr.data(), r.tria.data(), tol3, r.xy.data()), 0);
  for (INT_ i = 1; i <= 8; ++i)
    EXPECT_GT(planar_oracle::area2(r.xy.data(), r.tria[3 * i], r.tria[3 * i + 1], r.tria[3 * i + 2]), 0.0);
}

} // namespace
