// The locality order of elements between phases: the grid stays the same
// grid (nodes, neighbours, node hints) and neighbours come near in the arrays.
#include "molv3_kernel_fixtures.h"
#include "molv3_renum.h"
#include "tet_grid_fixtures.h"
#include "ug_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace
{

// A Kuhn cube whose elements are dealt out in random order, with its
// neighbours and, per node, the last element that has it.
struct RenumGrid {
  fixtures::TetGrid g;
  std::vector<INT_> ieliel, hint;
  explicit RenumGrid(int n)
  {
    const fixtures::TetGrid c = fixtures::kuhn_cube(n);
    g.xyz = c.xyz;
    g.nnode = c.nnode;
    std::vector<INT_> order(static_cast<std::size_t>(c.ntet));
    for (INT_ e = 0; e < c.ntet; ++e)
      order[static_cast<std::size_t>(e)] = e + 1;
    kernel_fixtures::KernelRandom rnd(11);
    for (std::size_t i = order.size(); i > 1; --i)
      std::swap(order[i - 1], order[static_cast<std::size_t>(rnd.next() * static_cast<double>(i)) % i]);
    for (const INT_ e : order)
      g.add_tet(c.tet[4 * e], c.tet[4 * e + 1], c.tet[4 * e + 2], c.tet[4 * e + 3]);
    ieliel.assign(4 * static_cast<std::size_t>(g.ntet + 1), 0);
    EXPECT_TRUE(kernel_fixtures::build_neighbours(g.ntet, g.tet.data(), ieliel.data()));
    hint.assign(static_cast<std::size_t>(g.nnode + 1), 0);
    for (INT_ e = 1; e <= g.ntet; ++e)
      for (int k = 0; k < 4; ++k)
        hint[static_cast<std::size_t>(g.tet[4 * e + k])] = e;
  }
  int run(INT_ first)
  {
    return molv3_renumber_elements(first, g.ntet, g.nnode, g.tet.data(), ieliel.data(), hint.data(),
                                   g.xyz.data());
  }
  // Mean distance in the arrays between an element and its neighbours, both
  // numbered from `first` on.
  double spread(INT_ first) const
  {
    double sum = 0;
    long count = 0;
    for (INT_ e = first; e <= g.ntet; ++e)
      for (int k = 0; k < 4; ++k)
        if (const INT_ f = ieliel[4 * static_cast<std::size_t>(e) + k]; f >= first)
          sum += std::abs(f - e), ++count;
    return sum / static_cast<double>(count);
  }
  std::vector<std::array<INT_, 4>> sorted_elements() const
  {
    std::vector<std::array<INT_, 4>> all;
    for (INT_ e = 1; e <= g.ntet; ++e) {
      std::array<INT_, 4> t{g.tet[4 * e], g.tet[4 * e + 1], g.tet[4 * e + 2], g.tet[4 * e + 3]};
      all.push_back(t);
    }
    std::sort(all.begin(), all.end());
    return all;
  }
};

TEST(ElementLocality, RenumberingKeepsTheGridAndBringsNeighboursNear)
{
  for (const INT_ first : {1, 2, 301}) {
    SCOPED_TRACE(first);
    RenumGrid r(6);
    const std::vector<INT_> kept(r.g.tet.begin(), r.g.tet.begin() + 4 * first);
    const auto elements = r.sorted_elements();
    const double before = r.spread(first);
    ASSERT_EQ(r.run(first), 0);
    // Elements below the first keep number and nodes (nodes in order: each
    // element keeps its orientation), every element is still there once.
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), r.g.tet.begin()));
    EXPECT_EQ(r.sorted_elements(), elements);
    const volume_oracle::Grid view{r.g.nnode, r.g.xyz.data(), r.g.ntet, r.g.tet.data()};
    EXPECT_EQ(volume_oracle::nonpositive_elements(view), 0);
    EXPECT_EQ(volume_oracle::neighbour_faults(r.g.ntet, r.g.tet.data(), r.ieliel.data()), 0);
    for (INT_ p = 1; p <= r.g.nnode; ++p) {
      const INT_ *t = &r.g.tet[4 * static_cast<std::size_t>(r.hint[static_cast<std::size_t>(p)])];
      EXPECT_TRUE(std::find(t, t + 4, p) != t + 4) << "node " << p;
    }
    // Dealt at random, neighbours lie a third of the grid apart on average;
    // along the curve a small fraction of that.
    EXPECT_LT(r.spread(first), 0.2 * before);
  }
}

TEST(ElementLocality, RenumberingOfFewElementsOrWithoutMemoryChangesNothing)
{
  RenumGrid r(2);
  const std::vector<INT_> tet = r.g.tet, ieliel = r.ieliel, hint = r.hint;
  EXPECT_EQ(r.run(r.g.ntet), 0); // a single element
  EXPECT_EQ(r.g.tet, tet);
  for (long n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    ug_fail_allocation_after(n);
    int status = 0;
    const CapturedOutput out = capture_output([&] { status = r.run(1); });
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, 100105);
    EXPECT_EQ(out.err, "*** ERROR 100105 : unable to allocate required memory ***\n");
    EXPECT_EQ(r.g.tet, tet);
    EXPECT_EQ(r.ieliel, ieliel);
    EXPECT_EQ(r.hint, hint);
  }
}

} // namespace
