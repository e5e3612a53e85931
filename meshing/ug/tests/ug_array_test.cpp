/*
 * Checks the array helpers on small arrays whose element 0 is filler, with ranges given by
 * inclusive first and last indices. Grouping by ug_iaib is tested on worked cases and against a
 * brute-force search, the other helpers against literal results. Each test builds its own arrays,
 * so they can run in any order.
 */
#include "ug.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(ArrayHelpers, IaibGroupsItemsByValue)
{
  const INT_ map[] = {0, 2, 0, 2, 3, -1};
  INT_ list[6] = {};
  INT_ start[5] = {};
  ug_iaib(5, 3, map, list, start);
  // Group j occupies list[start[j]] up to list[start[j + 1] - 1]: value 1 has no items, value 2
  // has items 1 and 3, value 3 has item 4. Items 2 and 5 map below 1 and are left out.
  EXPECT_EQ(std::vector<INT_>(list + 1, list + 4), (std::vector<INT_>{1, 3, 4}));
  EXPECT_EQ(std::vector<INT_>(start + 1, start + 5), (std::vector<INT_>{1, 1, 3, 4}));
}

TEST(ArrayHelpers, IaibWithNoItemsGivesAllOnes)
{
  INT_ list[1] = {};
  INT_ start[6] = {};
  ug_iaib(0, 4, nullptr, list, start);
  for (int j = 1; j <= 5; ++j)
    EXPECT_EQ(start[j], 1) << j;
}

TEST(ArrayHelpers, IaibMatchesBruteForceOnRandomMaps)
{
  const INT_ n = 200, m = 17;
  // start needs m + 2 entries because start[m + 1] closes the last group.
  std::vector<INT_> map(n + 1), list(n + 1), start(m + 2);
  unsigned seed = 12345;
  for (INT_ i = 1; i <= n; ++i) {
    seed = seed * 1103515245u + 12345u;
    map[i] = static_cast<INT_>((seed >> 16) % (m + 3)) - 2; // -2 .. m
  }
  ug_iaib(n, m, map.data(), list.data(), start.data());
  for (INT_ j = 1; j <= m; ++j) {
    std::vector<INT_> expected;
    for (INT_ i = 1; i <= n; ++i)
      if (map[i] == j)
        expected.push_back(i);
    EXPECT_EQ(std::vector<INT_>(list.begin() + start[j], list.begin() + start[j + 1]), expected) << j;
  }
}

TEST(ArrayHelpers, ExtremesAndLimits)
{
  const INT_ a[] = {0, 3, -7, 5};
  EXPECT_EQ(ug_max_int(1, 3, a), 5);
  EXPECT_EQ(ug_min_int(1, 3, a), -7);
  EXPECT_EQ(ug_max_int(2, 2, a), -7);
  double d[] = {0.0, 0.5, 2.0, 1.0};
  ug_lim_max_double(1, 3, d, 1.0);
  EXPECT_EQ(std::vector<double>(d + 1, d + 4), (std::vector<double>{0.5, 1.0, 1.0}));
  // Works on the array already capped at 1.0, so the extremes below reflect both limits.
  ug_lim_min_double(1, 3, d, 0.75);
  EXPECT_EQ(std::vector<double>(d + 1, d + 4), (std::vector<double>{0.75, 1.0, 1.0}));
  EXPECT_EQ(ug_max_double(1, 3, d), 1.0);
  EXPECT_EQ(ug_min_double(1, 3, d), 0.75);
}

TEST(ArrayHelpers, EmptyRangesWriteNothing)
{
  INT_ a[] = {9, 9, 9};
  ug_set_int(2, 1, 0, a);
  EXPECT_EQ(a[1], 9);
  double d[] = {4.0, 4.0};
  ug_set_double(1, 0, d, 0.0);
  EXPECT_EQ(d[1], 4.0);
  EXPECT_EQ(ug_abs(-3), 3);
}

TEST(ArrayHelpers, OverlappingCopyBehavesLikeTheForwardLoop)
{
  INT_ a[] = {0, 1, 2, 3, 4, 5, 6};
  // destination one ahead of the source: the forward loop smears a[1]
  ug_copy_int(1, 5, a, a + 1);
  // Each copied 1 is the source of the next step; memmove would give 0, 1, 1, 2, 3, 4, 5.
  EXPECT_EQ(std::vector<INT_>(a, a + 7), (std::vector<INT_>{0, 1, 1, 1, 1, 1, 1}));
  double s[] = {0, 1, 2, 3}, t[4] = {};
  ug_copy_double(1, 3, s, t);
  EXPECT_EQ(std::vector<double>(t, t + 4), (std::vector<double>{0, 1, 2, 3}));
}

} // namespace
