// Boundary node maps: numbering, permutation and in-place compaction of the
// nodes that boundary faces use.
#include "file_test_util.h"
#include "ru3_file.h"

#include <vector>

namespace
{

// Pins how ru3_bnd_nodes and its second-order form number the nodes used by boundary faces. Mode 0
// numbers the used nodes from 1 in ascending node order and maps unused ones to 0, while mode -1
// gives the unused ones the numbers after them. Mode 1 returns no map and instead moves node data
// down and renumbers the faces in place. The table drives the modes that return a map, and the
// separate tests cover compaction, mid nodes and failed allocation. Arrays are 1-based, and a
// returned map is released with ug_free.
struct MapCase {
  const char *name;
  INT_ nnode;
  std::vector<INT_> trias; // 1-based: entries 0..2 unused
  std::vector<INT_> quads; // 1-based: entries 0..3 unused
  INT_ mode;
  // The number of used nodes for modes 0 and -1, but the largest used node for the other modes in
  // the table. With nodes 1, 2, 4 and 5 in use that is 4 against 5.
  INT_ expected_count;
  std::vector<INT_> expected_map; // entries 1..nnode
};

// Row 0 is padding and is taken off: 9 entries of width 3 give 9 / 3 - 1 = 2 faces. An empty array
// would give -1, so the caller tests for that first.
INT_ count_of(const std::vector<INT_> &a, int width)
{
  return static_cast<INT_>(a.size() / width) - 1;
}

class BndNodeMap : public testing::TestWithParam<MapCase>
{
};

TEST_P(BndNodeMap, CountAndMap)
{
  // A copy, because GetParam() returns a const reference and the call takes face arrays it may
  // renumber.
  MapCase c = GetParam();
  // Not a possible count, so the cases expecting 0 prove that the value was written.
  INT_ count = -7;
  INT_ *map = nullptr;
  const INT_ ntria = c.trias.empty() ? 0 : count_of(c.trias, 3);
  const INT_ nquad = c.quads.empty() ? 0 : count_of(c.quads, 4);
  ASSERT_EQ(ru3_bnd_nodes(c.mode, &count, c.nnode, ntria, nquad, c.trias.empty() ? nullptr : c.trias.data(),
                          c.quads.empty() ? nullptr : c.quads.data(), &map, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(count, c.expected_count);
  // Holds for the cases without nodes too: a map is still returned, and the range compared below
  // is then empty.
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(std::vector<INT_>(map + 1, map + 1 + c.nnode), c.expected_map);
  ug_free(map);
}

// In the skip3 cases nodes 1, 2, 4 and 5 become 1 to 4, and node 3 gets 0 in mode 0 or 5 in mode
// -1. In volume_nodes_last the faces use 2, 4 and 6, which become 1, 2 and 3, and nodes 1, 3 and 5
// follow as 4, 5 and 6. The case names become test names, so keep them to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, BndNodeMap,
    testing::Values(
        MapCase{"all_used_mode0", 3, {0, 0, 0, 1, 2, 3}, {}, 0, 3, {1, 2, 3}},
        MapCase{"skip3_mode0", 5, {0, 0, 0, 1, 2, 4, 2, 5, 4}, {}, 0, 4, {1, 2, 0, 3, 4}},
        MapCase{"skip3_permutation", 5, {0, 0, 0, 1, 2, 4, 2, 5, 4}, {}, -1, 4, {1, 2, 5, 3, 4}},
        // Volume nodes after the surface: the permutation keeps them last.
        MapCase{"volume_nodes_last", 6, {0, 0, 0, 4, 2, 6}, {}, -1, 3, {4, 1, 5, 2, 6, 3}},
        // Any other mode reports the largest node used and keeps the map.
        MapCase{"other_mode_largest", 5, {0, 0, 0, 1, 2, 4, 2, 5, 4}, {}, 7, 5, {1, 2, 0, 3, 4}},
        MapCase{"quads_only", 6, {}, {0, 0, 0, 0, 2, 3, 6, 5}, 0, 4, {0, 1, 2, 0, 3, 4}},
        MapCase{
            "trias_and_quads", 7, {0, 0, 0, 7, 1, 3}, {0, 0, 0, 0, 3, 4, 5, 1}, 0, 5, {1, 0, 2, 3, 4, 0, 5}},
        MapCase{"no_nodes_mode0", 0, {}, {}, 0, 0, {}}, MapCase{"no_nodes_permutation", 0, {}, {}, -1, 0, {}},
        MapCase{"no_nodes_other", 0, {}, {}, 3, 0, {}}),
    [](const testing::TestParamInfo<MapCase> &info) { return std::string(info.param.name); });

TEST(BndNodeMapCompact, MovesUsedNodesDownAndRenumbersFaces)
{
  // Node 3 of 5 is unused: nodes 4 and 5 move to 3 and 4 with their data.
  std::vector<INT_> trias = {0, 0, 0, 1, 2, 4, 2, 5, 4};
  std::vector<INT_> quads = {0, 0, 0, 0, 1, 2, 5, 4};
  std::vector<double> xyz = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5};
  std::vector<double> a = {0, 10, 20, 30, 40, 50};
  std::vector<double> b = {0, -1, -2, -3, -4, -5};
  INT_ count = 0;
  INT_ *map = reinterpret_cast<INT_ *>(&count); // must be replaced by null
  ASSERT_EQ(
      ru3_bnd_nodes(1, &count, 5, 2, 1, trias.data(), quads.data(), &map, a.data(), b.data(), xyz.data()), 0);
  EXPECT_EQ(map, nullptr);
  EXPECT_EQ(count, 4);
  // With 4 becoming 3 and 5 becoming 4, the second tria 2 5 4 turns into 2 4 3. The order of the
  // nodes within a face is kept.
  EXPECT_EQ(trias, (std::vector<INT_>{0, 0, 0, 1, 2, 3, 2, 4, 3}));
  EXPECT_EQ(quads, (std::vector<INT_>{0, 0, 0, 0, 1, 2, 4, 3}));
  // Compares nodes 1 to 4 only, three values each after the unused row 0. What remains in the
  // place of node 5 is not checked.
  EXPECT_EQ(std::vector<double>(xyz.begin() + 3, xyz.begin() + 15),
            (std::vector<double>{1, 1, 1, 2, 2, 2, 4, 4, 4, 5, 5, 5}));
  EXPECT_EQ(std::vector<double>(a.begin() + 1, a.begin() + 5), (std::vector<double>{10, 20, 40, 50}));
  EXPECT_EQ(std::vector<double>(b.begin() + 1, b.begin() + 5), (std::vector<double>{-1, -2, -4, -5}));
}

TEST(BndNodeMapCompact, GridUsingEveryNodeIsLeftAlone)
{
  // The face starts at node 3 on purpose: numbering by first appearance would rewrite it as 1 2 3,
  // while numbering by node order leaves it as it is.
  std::vector<INT_> trias = {0, 0, 0, 3, 1, 2};
  std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::vector<double> xyz0 = xyz;
  INT_ count = 0;
  INT_ *map = nullptr;
  ASSERT_EQ(ru3_bnd_nodes(1, &count, 3, 1, 0, trias.data(), nullptr, &map, nullptr, nullptr, xyz.data()), 0);
  EXPECT_EQ(map, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(trias, (std::vector<INT_>{0, 0, 0, 3, 1, 2}));
  EXPECT_EQ(xyz, xyz0);
}

TEST(BndNodeMapCompact, VolumeNodesAfterTheSurfaceNeedNoMove)
{
  // Surface on nodes 1..3 of 5: m equals the largest node used, nothing moves.
  std::vector<INT_> trias = {0, 0, 0, 1, 2, 3};
  std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 7, 7, 8, 8, 8};
  const std::vector<double> xyz0 = xyz;
  INT_ count = 0;
  INT_ *map = nullptr;
  ASSERT_EQ(ru3_bnd_nodes(1, &count, 5, 1, 0, trias.data(), nullptr, &map, nullptr, nullptr, xyz.data()), 0);
  // The count falls from 5 to 3 although no data moves; the coordinates of nodes 4 and 5 stay
  // behind the counted range.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(xyz, xyz0);
}

TEST(BndNodeMapSecondOrder, MidNodesCountOnlyWithOrderTwo)
{
  // A tria on corner nodes 1, 3, 5 with mid-edge nodes 2, 4, 6; node 7 unused.
  std::vector<INT_> trias = {0, 0, 0, 1, 3, 5};
  std::vector<INT_> trias_p2 = {0, 0, 0, 4, 6, 2};
  INT_ count = 0;
  INT_ *map = nullptr;
  ASSERT_EQ(ru3_p2_bnd_nodes(0, &count, 7, 1, 0, 2, trias.data(), nullptr, trias_p2.data(), nullptr, &map,
                             nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(std::vector<INT_>(map + 1, map + 8), (std::vector<INT_>{1, 2, 3, 4, 5, 6, 0}));
  // The second call stores a new map in the same pointer, so the first has to be released before
  // it.
  ug_free(map);

  // The same arrays with order 1: the mid nodes are passed but not counted, which leaves corners
  // 1, 3 and 5 numbered 1, 2 and 3.
  ASSERT_EQ(ru3_p2_bnd_nodes(0, &count, 7, 1, 0, 1, trias.data(), nullptr, trias_p2.data(), nullptr, &map,
                             nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::vector<INT_>(map + 1, map + 8), (std::vector<INT_>{1, 0, 2, 0, 3, 0, 0}));
  ug_free(map);
}

TEST(BndNodeMapSecondOrder, CompactionRenumbersQuadMidNodes)
{
  // Quad 2 4 8 6 with mid nodes 3 5 9 7 and face node 10; node 1 is unused.
  std::vector<INT_> quads = {0, 0, 0, 0, 2, 4, 8, 6};
  // Five entries per quad, four mid-edge nodes and then the face node, so the unused row 0 takes
  // five zeros.
  std::vector<INT_> quads_p2 = {0, 0, 0, 0, 0, 3, 5, 9, 7, 10};
  // Eleven rows of three: the unused row 0 and nodes 1 to 10. Each node's x holds its own number,
  // so after the move node i must show i + 1.
  std::vector<double> xyz(33);
  for (int i = 1; i <= 10; ++i)
    xyz[3 * i] = i;
  INT_ count = 0;
  INT_ *map = nullptr;
  ASSERT_EQ(ru3_p2_bnd_nodes(1, &count, 10, 0, 1, 2, nullptr, quads.data(), nullptr, quads_p2.data(), &map,
                             nullptr, nullptr, xyz.data()),
            0);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(quads, (std::vector<INT_>{0, 0, 0, 0, 1, 3, 7, 5}));
  EXPECT_EQ(quads_p2, (std::vector<INT_>{0, 0, 0, 0, 0, 2, 4, 8, 6, 9}));
  for (int i = 1; i <= 9; ++i)
    EXPECT_EQ(xyz[3 * i], i + 1) << "node " << i;
}

TEST(BndNodeMapErrors, AllocationFailureReportsAndKeepsTheLargestNode)
{
  std::vector<INT_> trias = {0, 0, 0, 1, 2, 4};
  // Order 0 selects the plain call and 2 the second-order one. Each has its own error number, so
  // the status tells which of them failed.
  for (INT_ order : {0, 2}) {
    INT_ count = 0;
    INT_ *map = nullptr;
    int status = 0;
    // Makes the first allocation fail; the 0 after the call switches this off again before the
    // checks run.
    ug_fail_allocation_after(1);
    const CapturedOutput out = capture_output([&] {
      status = order == 0
                   ? ru3_bnd_nodes(0, &count, 4, 1, 0, trias.data(), nullptr, &map, nullptr, nullptr, nullptr)
                   : ru3_p2_bnd_nodes(0, &count, 4, 1, 0, 2, trias.data(), nullptr, trias.data(), nullptr,
                                      &map, nullptr, nullptr, nullptr);
    });
    ug_fail_allocation_after(0);
    const int expected = order == 0 ? 100314 : 100355;
    EXPECT_EQ(status, expected);
    EXPECT_EQ(out.err,
              "*** ERROR " + std::to_string(expected) + " : unable to allocate required memory ***\n");
    // The largest node used, not the number of used nodes, which would be 3 for nodes 1, 2 and 4.
    // It is set even though the call fails.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(map, nullptr);
  }
}

} // namespace
