/*
 * Tests the counting allocator, its failure injection, its usage monitor and the helpers that size
 * and own arrays. Failed allocations are added to the caller's err, so a test can make several
 * calls and read the sum. The monitor and the injection are process-wide, and the Memory fixture
 * switches both off after each test. Monitor text goes to standard output, which is why those
 * calls run under capture_output.
 */
#include "ug.h"
#include "ug_test_util.h"

#include <cstring>

namespace
{

class Memory : public testing::Test
{
protected:
  void TearDown() override
  {
    // Zero disarms the injection, in case a test stopped before its armed failure was used up.
    ug_fail_allocation_after(0);
    capture_output([] { ug_memory_monitor("off"); });
  }
};

TEST_F(Memory, SizeZeroGivesNullAndCountsNothing)
{
  INT_ err = 0;
  EXPECT_EQ(ug_malloc(&err, 0), nullptr);
  EXPECT_EQ(ug_calloc(&err, 0, 8), nullptr);
  EXPECT_EQ(ug_calloc(&err, 8, 0), nullptr);
  EXPECT_EQ(err, 0);
}

// The standard realloc may release the block for a size of zero. Here the caller still owns it and
// must free it.
TEST_F(Memory, ReallocToZeroLeavesTheOldBlockValid)
{
  INT_ err = 0;
  char *p = static_cast<char *>(ug_malloc(&err, 16));
  ASSERT_NE(p, nullptr);
  std::strcpy(p, "kept");
  EXPECT_EQ(ug_realloc(&err, p, 0), nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_STREQ(p, "kept");
  ug_free(p);
}

// The old pointer comes back instead of null, so p = ug_realloc(&err, p, n) cannot lose the block.
// The caller has to look at err to learn that the size did not change.
TEST_F(Memory, FailedReallocKeepsTheOldBlockAndCountsOne)
{
  INT_ err = 0;
  int *p = static_cast<int *>(ug_malloc(&err, 4 * sizeof(int)));
  ASSERT_NE(p, nullptr);
  p[3] = 7;
  ug_fail_allocation_after(1);
  int *q = static_cast<int *>(ug_realloc(&err, p, 1000 * sizeof(int)));
  EXPECT_EQ(q, p);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(q[3], 7);
  ug_free(q);
}

// The injection counts down and fires once: with 3 the first two calls succeed, the third fails,
// and the fourth succeeds again.
TEST_F(Memory, InjectedFailureHitsTheNthAllocationOnly)
{
  INT_ err = 0;
  ug_fail_allocation_after(3);
  void *a = ug_malloc(&err, 8);
  void *b = ug_malloc(&err, 8);
  void *c = ug_malloc(&err, 8);
  void *d = ug_malloc(&err, 8);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(err, 1);
  ug_free(a);
  ug_free(b);
  ug_free(d);
}

// Both blocks are alive together, so the maximum is 20000 + 5000 = 25000 bytes, printed as 25
// KBytes with 1000 bytes to the KByte. The final figure is 0 after both frees.
TEST_F(Memory, SummaryReportsMaximumAndFinal)
{
  ug_memory_monitor("on");
  INT_ err = 0;
  void *a = ug_malloc(&err, 20000);
  void *b = ug_malloc(&err, 5000);
  ug_free(a);
  ug_free(b);
  auto c = capture_output([] { ug_memory_monitor("off"); });
  EXPECT_EQ(c.out, "\n"
                   "UG       : Memory Monitor Summary\n"
                   "UG       : Maximum Memory    =        25 KBytes\n"
                   "UG       : Final Memory      =         0  Bytes\n"
                   "\n");
}

TEST_F(Memory, OffWhileOffWritesNothing)
{
  auto c = capture_output([] { ug_memory_monitor("off"); });
  EXPECT_EQ(c.out, "");
}

// Rounding of the unit choice: bytes below 9500, then KBytes, then MBytes.
TEST_F(Memory, FullModeTotalLinesRoundHalfAwayFromZero)
{
  struct Case {
    std::size_t bytes;
    const char *line;
  };
  const std::string blanks(60, ' ');
  // Each pair straddles a switch of unit: 9500 / 1000 = 9.5 prints as 10 KBytes, 9499999 / 1000
  // rounds up to 9500 KBytes, and 9500000 bytes give 9.5, printed as 10 MBytes.
  const Case cases[] = {
      {9499, "        9499  Bytes"},
      {9500, "          10 KBytes"},
      {9499999, "        9500 KBytes"},
      {9500000, "          10 MBytes"},
  };
  for (const Case &k : cases) {
    ug_memory_monitor("full_on");
    INT_ err = 0;
    void *p = nullptr;
    auto c = capture_output([&] { p = ug_malloc(&err, k.bytes); });
    EXPECT_EQ(c.out, blanks + k.line + "\n") << k.bytes;
    capture_output([&] {
      ug_free(p);
      ug_memory_monitor("off");
    });
  }
}

TEST_F(Memory, FreedEntryIsReusedAndUnknownBlocksShowInFullMode)
{
  INT_ err = 0;
  void *outside = ug_malloc(&err, 100); // taken before the monitor started
  ug_memory_monitor("full_on");
  void *a = nullptr;
  auto c = capture_output([&] {
    a = ug_malloc(&err, 100);
    ug_free(a);
    a = ug_malloc(&err, 200);
    ug_free(outside);
  });
  const std::string blanks(60, ' ');
  // The number on the "unknown" line is the running total, not the size of the freed block:
  // outside had 100 bytes, but 200 are still tracked for a, and an untracked block does not lower
  // that.
  EXPECT_EQ(c.out, blanks + "         100  Bytes\n" + blanks + "           0  Bytes\n" + blanks +
                       "         200  Bytes\n" + std::string(40, ' ') +
                       "unknown memory free          200  Bytes\n");
  capture_output([&] {
    ug_free(a);
    ug_memory_monitor("off");
  });
}

TEST_F(Memory, OnWhileOnKeepsTablesButSwitchingModeResets)
{
  INT_ err = 0;
  ug_memory_monitor("on");
  void *a = ug_malloc(&err, 20000);
  // A second "on" must not clear the tables, or the 20000 bytes would be missing from the final
  // figure.
  ug_memory_monitor("on");
  auto c = capture_output([] { ug_memory_monitor("off"); });
  EXPECT_NE(c.out.find("Final Memory      =        20 KBytes"), std::string::npos);
  ug_memory_monitor("on");
  ug_memory_monitor("full_on"); // restarts: the block is unknown now
  c = capture_output([&] { ug_free(a); });
  EXPECT_NE(c.out.find("unknown memory free"), std::string::npos);
}

TEST_F(Memory, RaiiDeleterFreesWorkArrays)
{
  INT_ err = 0;
  ug_unique_ptr<double> work(ug_alloc_array<double>(&err, 11));
  ASSERT_NE(work, nullptr);
  work.get()[10] = 1.0;
  EXPECT_EQ(err, 0);
}

// Sizes are products of a count and a row width; past the reach of an INT_
// index (or negative) they must fail as allocations, never wrap to a short array.
TEST(ArrayEntries, ProductsAreExactOrRefused)
{
  struct Case {
    std::int64_t count, width;
    std::size_t entries;
  };
  // The limit is 2^31 entries, whose last index 2^31 - 1 is the largest a 32-bit INT_ holds; one
  // more is refused with SIZE_MAX. The INT64_MAX row shows that a product too large for 64 bits is
  // refused as well instead of wrapping.
  const Case cases[] = {
      {0, 3, 0},
      {11, 1, 11},
      {536870911, 4, 2147483644u},  // the last tetrahedron count that fits
      {536870912 + 1, 4, SIZE_MAX}, // 2^29 tetrahedra, 1-based: 2^31 + 4 entries
      {715827882 + 1, 3, SIZE_MAX}, // 3 * (faces + 1) = 2^31 + 1
      {std::int64_t{1} << 31, 1, std::size_t{1} << 31},
      {(std::int64_t{1} << 31) + 1, 1, SIZE_MAX},
      {-1, 3, SIZE_MAX},
      {5, -2, SIZE_MAX},
      {INT64_MAX, 2, SIZE_MAX},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ug_entries(c.count, c.width), c.entries) << c.count << " x " << c.width;
}

TEST_F(Memory, ArraysPastTheIndexReachFailAsAllocations)
{
  INT_ err = 0;
  EXPECT_EQ(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{536870912} + 1, 4)), nullptr);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(ug_alloc_array<double>(&err, ug_entries(-1)), nullptr);
  EXPECT_EQ(err, 2);

  INT_ *p = ug_alloc_array<INT_>(&err, 4);
  ASSERT_NE(p, nullptr);
  p[3] = 9;
  // This size does not come from ug_entries, so the reallocation has to apply the index limit
  // itself. As with other failures the old block is returned and err grows by one.
  EXPECT_EQ(ug_realloc_array<INT_>(&err, p, (std::size_t{1} << 31) + 1), p);
  EXPECT_EQ(err, 3);
  EXPECT_EQ(p[3], 9);
  ug_free(p);
}

TEST_F(Memory, OwnedReallocKeepsTheBlockOnFailure)
{
  INT_ err = 0;
  ug_unique_ptr<INT_> owner(ug_alloc_array<INT_>(&err, 4));
  ASSERT_NE(owner, nullptr);
  owner.get()[3] = 5;
  ug_fail_allocation_after(1);
  // Failure is reported as false and owner keeps its block, so the old contents remain usable and
  // are still freed once.
  EXPECT_FALSE(ug_realloc_owned(&err, owner, 100));
  EXPECT_EQ(err, 1);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner.get()[3], 5);
  EXPECT_FALSE(ug_realloc_owned(&err, owner, ug_entries(-4)));
  EXPECT_EQ(err, 2);
  // The injection was used up by the first attempt, so this one succeeds and err stays at 2.
  ASSERT_TRUE(ug_realloc_owned(&err, owner, 100));
  owner.get()[99] = 1;
  EXPECT_EQ(owner.get()[3], 5);
  EXPECT_EQ(err, 2);
}

} // namespace
