// Index tables of elements and sides, and the wake-line splines.

#include "af_test_util.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_fixture.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Copies the first NBNFIX(s) entries of side s in table order, so a single vector comparison
// checks the count, the node numbers and their sorting together.
std::vector<int> fixed_nodes(int s)
{
  std::vector<int> v;
  for (int n = 1; n <= c14.NBNFIX(s); ++n)
    v.push_back(c14.KBNFIX(n, s));
  return v;
}

TEST(KaduIndex, TablesOfTheFlatPlate)
{
  kadu_clear_blocks();
  fill_flat_state();
  ASSERT_EQ(indini(), AF_OK);
  EXPECT_EQ(c14.ILE(1), 4);
  EXPECT_EQ(c14.ITE(1), 6);
  EXPECT_EQ(c14.IS1(1), 1);
  EXPECT_EQ(c14.IS2(1), 2);
  EXPECT_EQ(c14.JW1(1), 3);
  EXPECT_EQ(c14.JW2(1), 2);
  // The JW1 streamline carries -1 and the JW2 streamline 2; the rest stay 0.
  const std::vector<int> flags = {0, 2, -1, 0, 0};
  for (int j = 1; j <= 5; ++j)
    EXPECT_EQ(c14.JWFLAG(j), flags[j - 1]) << j;
  EXPECT_EQ(fixed_nodes(1), (std::vector<int>{4, 6, 9}));
  EXPECT_EQ(fixed_nodes(2), (std::vector<int>{4, 6, 9}));
}

TEST(KaduIndex, WallOnTheFirstStreamlineWrapsToTheLast)
{
  kadu_clear_blocks();
  fill_flat_state();
  // JW2 is normally JW1 - 1, which would give 0 here, so it must wrap to the last streamline, 5.
  JWALL(1) = 1;
  c14.JWFLAG(3) = 7; // a stale flag is cleared
  ASSERT_EQ(indini(), AF_OK);
  EXPECT_EQ(c14.JW2(1), 5);
  EXPECT_EQ(c14.JWFLAG(1), -1);
  EXPECT_EQ(c14.JWFLAG(5), 2);
  EXPECT_EQ(c14.JWFLAG(3), 0);
}

TEST(KaduIndex, CornersJoinTheSortedFixedNodes)
{
  kadu_clear_blocks();
  fill_flat_state();
  // Corners count from the leading-edge node as 1: with ILE = 4, corner 2 is node 4 + 2 - 1 = 5.
  KCORN(1) = 2; // node 5, between the edges
  KCORN(2) = 5; // node 8, behind the trailing edge: sorted into place
  ASSERT_EQ(indini(), AF_OK);
  EXPECT_EQ(fixed_nodes(1), (std::vector<int>{4, 5, 6, 9}));
  EXPECT_EQ(fixed_nodes(2), (std::vector<int>{4, 6, 8, 9}));
}

TEST(KaduIndex, WakeSplines)
{
  kadu_clear_blocks();
  fill_flat_state();
  ASSERT_EQ(indini(), AF_OK);
  // Lifting the third of four unit-spaced wake points leaves the first interval at 1 and stretches
  // the next two to sqrt(2).
  statr.YW(3, 1) = 1.0;
  ASSERT_EQ(spwake(1), AF_OK);
  EXPECT_DOUBLE_EQ(c17.SW(2, 1), 1.0);
  EXPECT_DOUBLE_EQ(c17.SW(3, 1), 1.0 + std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(SWTOT(1), 1.0 + 2.0 * std::sqrt(2.0));

  stati.NWAKE(1) = 1;
  // Nonzero values beforehand show that spwake() writes the zeros itself for a one-point wake.
  c17.XWP(1, 1) = c17.YWP(1, 1) = 5.0;
  ASSERT_EQ(spwake(1), AF_OK);
  EXPECT_EQ(c17.SW(1, 1), 0.0);
  EXPECT_EQ(c17.XWP(1, 1), 0.0);
  EXPECT_EQ(c17.YWP(1, 1), 0.0);
  EXPECT_EQ(SWTOT(1), 0.0);
}

TEST(KaduIndex, IllegalPressureSideOfAnInverseSegment)
{
  kadu_clear_blocks();
  fill_flat_state();
  ASSERT_EQ(indini(), AF_OK);
  c10.LMIXIN = true;
  IELINV = 1;
  IINV1 = 4;
  IINV2 = 6;
  c03.ISPRES = 3;
  // Constructed before the call so that it captures the message printed on the stop.
  Terminal t;
  EXPECT_EQ(xysini(), AF_STOP);
  EXPECT_EQ(t.output(), "Illegal ISPRES trigger\n");
}

} // namespace
