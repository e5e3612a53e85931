// Surface-edge record: set, get, copy and free, and the re-orientation of
// re-discretised edge chains after the merge.
#include "kibo3.h"
#include "molv3_kibo3.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

using BePair = std::pair<INT_, INT_>;

// Exercises the record of surface edges, which holds two sets: the current edges, kept as the
// caller's own arrays, and a definition, kept as a copy with coordinates. The tests write edges as
// plain lists here, and be_ids and be_pairs turn them into 1-based arrays in which edge k has its
// ID at k and its nodes at 2k and 2k + 1. For a re-orientation the definition and the current
// edges are set first, then kibo3_be_reorder turns the current edges to run the way the definition
// does.
struct BeEdges {
  std::vector<INT_> ids;
  std::vector<BePair> nodes;
};

// 1-based arrays from the family's allocator (the record may free them).
INT_ *be_ids(const BeEdges &e)
{
  INT_ error = 0;
  INT_ *a = ug_alloc_array<INT_>(&error, e.ids.size() + 1);
  a[0] = 0;
  for (size_t k = 0; k < e.ids.size(); ++k)
    a[k + 1] = e.ids[k];
  return a;
}
INT_ *be_pairs(const BeEdges &e)
{
  INT_ error = 0;
  INT_ *a = ug_alloc_array<INT_>(&error, 2 * (e.nodes.size() + 1));
  a[0] = a[1] = 0;
  for (size_t k = 0; k < e.nodes.size(); ++k) {
    a[2 * k + 2] = e.nodes[k].first;
    a[2 * k + 3] = e.nodes[k].second;
  }
  return a;
}

// Nodes 1..6: 1 (0,0,0), 2 (1,0,0), 3 (1,1,0), 4 (0.5,0,0), 5 (9,9,9),
// 6 (0.5,0.5,0).
std::vector<double> be_coordinates()
{
  // The leading three zeros fill the unused node 0, so node n starts at 3n. Node 4 is the midpoint
  // of 1-2 and node 6 that of 1-3, which lets the table split those edges.
  return {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0.5, 0, 0, 9, 9, 9, 0.5, 0.5, 0};
}

// The sizes of the ID lists are the edge counts before and after the call; expected is shorter
// than current where an edge is dropped.
struct BeReorderCase {
  const char *what;
  BeEdges def;
  BeEdges current;
  int status;
  BeEdges expected;
};

TEST(Kibo3Edges, NoRecordAnswersEmpty)
{
  INT_ n = 7;
  // Non-null pointers and a count of 7 go in, so the empty answer has to be written by the getter.
  INT_ *ids = &n, *pairs = &n;
  kibo3_be_get_surf_edge_data(&n, &ids, &pairs);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ids, nullptr);
  EXPECT_EQ(pairs, nullptr);
  EXPECT_EQ(kibo3_be_check_struct(), 0);
  kibo3_be_free_data();
  EXPECT_EQ(kibo3_be_check_struct(), 0);
}

TEST(Kibo3Edges, SetGetDefinitionCopyAndFree)
{
  run_in_child([] {
    const BeEdges e{{1, 2}, {{1, 2}, {2, 3}}};
    INT_ *ids = be_ids(e), *pairs = be_pairs(e);
    std::vector<double> x = be_coordinates();
    ASSERT_EQ(kibo3_be_set_surf_edge_data(2, ids, pairs), 0);
    ASSERT_EQ(kibo3_be_set_surf_edge_data_def(2, 6, ids, pairs, x.data()), 0);
    EXPECT_EQ(kibo3_be_check_struct(), 1);
    INT_ n = 0, nn = 0, *gi = nullptr, *gp = nullptr;
    double *gx = nullptr;
    kibo3_be_get_surf_edge_data(&n, &gi, &gp);
    EXPECT_EQ(n, 2);
    // The same pointers come back: the record works on the caller's arrays, so a later change to
    // pairs is a change to the record.
    EXPECT_EQ(gi, ids);
    EXPECT_EQ(gp, pairs);
    kibo3_be_get_surf_edge_data_def(&n, &nn, &gi, &gp, &gx);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(nn, 6);
    EXPECT_NE(gi, ids);
    EXPECT_EQ(gi[2], 2);
    EXPECT_EQ(gp[4], 2);
    EXPECT_EQ(gp[5], 3);
    EXPECT_EQ(gx[3 * 5], 9.0);
    // Growth hands back arrays that keep their entries.
    INT_ *ri = nullptr, *rp = nullptr;
    // The old ids and pairs must not be used after this call, since growing may move them; ri and
    // rp take their place.
    ASSERT_EQ(kibo3_be_realloc_surf_edge_data(100, &ri, &rp), 0);
    EXPECT_EQ(ri[2], 2);
    EXPECT_EQ(rp[5], 3);
    kibo3_be_set_surf_edge_data_size(1);
    kibo3_be_get_surf_edge_data(&n, &gi, &gp);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(gi, ri);
    // Detach and free: the caller owns its arrays again.
    ASSERT_EQ(kibo3_be_set_surf_edge_data(0, nullptr, nullptr), 0);
    // With the arrays detached this frees only what the record itself holds, so the two ug_free
    // calls below do not free ri and rp a second time.
    kibo3_be_free_data();
    EXPECT_EQ(kibo3_be_check_struct(), 0);
    ug_free(ri);
    ug_free(rp);
  });
}

TEST(Kibo3Edges, ReorderTable)
{
  // In "flipped first edge and a later one" the definition runs 1, 2, 3, so (4,1) becomes (1,4),
  // (4,2) already fits and (3,2) becomes (2,3). Edges are turned in place, not sorted: the single
  // edge 1-2 split at node 4 stays stored with its second half first. Equal counts in definition
  // and current set mean no work, even when the edges run backwards. In "missing start" no current
  // edge touches node 1, where the definition begins, so the call fails and leaves the edges as
  // they were.
  const BeReorderCase cases[] = {
      {"same-direction duplicate dropped",
       {{1, 1}, {{1, 2}, {2, 3}}},
       {{1, 1, 1}, {{1, 2}, {2, 3}, {1, 2}}},
       0,
       {{1, 1}, {{1, 2}, {2, 3}}}},
      {"opposite direction kept",
       {{1, 1}, {{1, 2}, {2, 3}}},
       {{1, 1, 1}, {{1, 2}, {2, 3}, {2, 1}}},
       0,
       {{1, 1, 1}, {{1, 2}, {2, 3}, {2, 1}}}},
      {"unchanged count untouched",
       {{1, 1}, {{1, 2}, {2, 3}}},
       {{1, 1}, {{2, 1}, {3, 2}}},
       0,
       {{1, 1}, {{2, 1}, {3, 2}}}},
      {"flipped first edge and a later one",
       {{1, 1}, {{1, 2}, {2, 3}}},
       {{1, 1, 1}, {{4, 1}, {4, 2}, {3, 2}}},
       0,
       {{1, 1, 1}, {{1, 4}, {4, 2}, {2, 3}}}},
      {"closed loop starts at its first edge",
       {{2, 2, 2}, {{1, 2}, {2, 3}, {3, 1}}},
       {{2, 2, 2, 2}, {{1, 2}, {3, 2}, {3, 6}, {6, 1}}},
       0,
       {{2, 2, 2, 2}, {{1, 2}, {2, 3}, {3, 6}, {6, 1}}}},
      {"single edge re-discretised",
       {{3}, {{1, 2}}},
       {{3, 3}, {{2, 4}, {4, 1}}},
       0,
       {{3, 3}, {{4, 2}, {1, 4}}}},
      {"missing start",
       {{1, 1}, {{1, 2}, {2, 3}}},
       {{1, 1, 1}, {{5, 2}, {2, 3}, {3, 6}}},
       2029,
       {{1, 1, 1}, {{5, 2}, {2, 3}, {3, 6}}}},
      {"non-positive IDs alone",
       {{-1, -1}, {{1, 2}, {2, 3}}},
       {{-1, -1, 0}, {{2, 1}, {2, 1}, {1, 2}}},
       0,
       {{-1, -1, 0}, {{2, 1}, {2, 1}, {1, 2}}}},
      {"negative ID beyond the largest positive one",
       {{1, -5}, {{1, 2}, {2, 3}}},
       {{1, -5, -5}, {{1, 2}, {2, 3}, {2, 3}}},
       0,
       {{1, -5, -5}, {{1, 2}, {2, 3}, {2, 3}}}},
  };
  for (const BeReorderCase &c : cases) {
    SCOPED_TRACE(c.what);
    run_in_child([&c] {
      std::vector<double> x = be_coordinates();
      INT_ *di = be_ids(c.def), *dp = be_pairs(c.def);
      ASSERT_EQ(kibo3_be_set_surf_edge_data_def(static_cast<INT_>(c.def.ids.size()), 6, di, dp, x.data()), 0);
      // The definition is a copy, so its source arrays can go at once; ci and cp must stay, as the
      // record uses them directly.
      ug_free(di);
      ug_free(dp);
      INT_ *ci = be_ids(c.current), *cp = be_pairs(c.current);
      INT_ n = static_cast<INT_>(c.current.ids.size());
      ASSERT_EQ(kibo3_be_set_surf_edge_data(n, ci, cp), 0);
      int status = 0;
      const CapturedOutput out = capture_output([&] { status = kibo3_be_reorder(&n, ci, cp, x.data()); });
      EXPECT_EQ(status, c.status);
      if (c.status == 2029) {
        EXPECT_NE(out.err.find("*** ERROR 2029 : to find starting boundary-edge ***"), std::string::npos)
            << out.err;
      }
      ASSERT_EQ(n, static_cast<INT_>(c.expected.ids.size()));
      INT_ rn = 0, *ri = nullptr, *rp = nullptr;
      kibo3_be_get_surf_edge_data(&rn, &ri, &rp);
      // Dropping an edge must lower the record's own count along with the caller's n.
      EXPECT_EQ(rn, n);
      for (INT_ k = 1; k <= n; ++k) {
        EXPECT_EQ(ci[k], c.expected.ids[k - 1]) << "edge " << k;
        EXPECT_EQ(BePair(cp[2 * k], cp[2 * k + 1]), c.expected.nodes[k - 1]) << "edge " << k;
      }
      kibo3_be_free_data();
    });
  }
}

TEST(Kibo3Edges, AllocationFailuresAreReported)
{
  run_in_child([] {
    const BeEdges e{{1, 1}, {{1, 2}, {2, 3}}};
    std::vector<double> x = be_coordinates();
    INT_ *ids = be_ids(e), *pairs = be_pairs(e);
    // Nothing disarms this failure before the second set below, which must succeed with the
    // counter as the first call left it.
    ug_fail_allocation_after(1);
    int status = 0;
    capture_output([&] { status = kibo3_be_set_surf_edge_data(2, ids, pairs); });
    EXPECT_EQ(status, 100734);
    EXPECT_EQ(kibo3_be_check_struct(), 0);
    ASSERT_EQ(kibo3_be_set_surf_edge_data(2, ids, pairs), 0);
    for (long at = 1; at <= 3; ++at) {
      ug_fail_allocation_after(at);
      const CapturedOutput out =
          capture_output([&] { status = kibo3_be_set_surf_edge_data_def(2, 6, ids, pairs, x.data()); });
      ug_fail_allocation_after(0);
      EXPECT_EQ(status, 100736) << at;
      EXPECT_NE(out.err.find("*** ERROR 100736 : unable to allocate required memory ***"), std::string::npos);
    }
    ASSERT_EQ(kibo3_be_set_surf_edge_data_def(2, 6, ids, pairs, x.data()), 0);
    // A changed chain needs scratch: its failure leaves the edges as they were.
    pairs[2] = 2;
    pairs[3] = 1;
    // One edge against two in the definition: with equal counts the call would return without
    // touching the edges and would need no scratch memory.
    INT_ n = 1;
    for (long at = 1; at <= 7; ++at) {
      ug_fail_allocation_after(at);
      capture_output([&] { status = kibo3_be_reorder(&n, ids, pairs, x.data()); });
      ug_fail_allocation_after(0);
      EXPECT_EQ(status, 102045) << at;
      EXPECT_EQ(pairs[2], 2);
    }
    EXPECT_EQ(kibo3_be_reorder(&n, ids, pairs, x.data()), 0);
    EXPECT_EQ(pairs[2], 1);
    kibo3_be_free_data();
  });
}

} // namespace

namespace
{

// The functions fill the volume mesher's slots, whose types they match.
TEST(Kibo3Edges, FunctionsHaveTheSlotTypes)
{
  // The check is made by the compiler: an initialisation fails to build if a signature differs
  // from its slot type.
  const MOLV3_KIBO3_Initialize_Param a = kibo3_initialize_param;
  const MOLV3_KIBO3_Set_Surf_Edge_Data b = kibo3_be_set_surf_edge_data;
  const MOLV3_KIBO3_Set_Surf_Edge_Data_Def c = kibo3_be_set_surf_edge_data_def;
  const MOLV3_KIBO3_Get_Surf_Edge_Data d = kibo3_be_get_surf_edge_data;
  const MOLV3_KIBO3_Free_Data e = kibo3_be_free_data;
  EXPECT_TRUE(a && b && c && d && e);
}

} // namespace
