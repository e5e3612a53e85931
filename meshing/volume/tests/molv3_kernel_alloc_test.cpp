// Allocation failures at every point of an insertion call and of a
// reconnection pass: the error is reported once with its number, the
// records keep counts their arrays hold, and the grid stays valid.
#include "molv3_gg.h"
#include "molv3_internal.h"
#include "molv3_kernel_fixtures.h"
#include "rec3.h"
#include "ru3.h"
#include "ru3_surf.h"
#include "tet_grid_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{

// The cube grid with 300 random nodes listed for insertion, in records that
// must grow (100 elements to start with).
std::unique_ptr<kernel_fixtures::KernelGrid> kalloc_grid()
{
  auto k = std::make_unique<kernel_fixtures::KernelGrid>(fixtures::kuhn_cube(1), "nmnrealloc=100 nelemdm=100",
                                                         300);
  kernel_fixtures::KernelRandom rnd(99);
  for (INT_ i = 1; i <= 300; ++i)
    k->w->node[0][i] =
        k->add_node(0.01 + 0.98 * rnd.next(), 0.01 + 0.98 * rnd.next(), 0.01 + 0.98 * rnd.next());
  return k;
}

double kalloc_eps()
{
  double eps = 0;
  ug_round_off_error(&eps);
  return eps;
}

int kalloc_insert(kernel_fixtures::KernelGrid &k, INT_ type)
{
  const double eps = kalloc_eps();
  INT_ nelem = k.gg->nelem, nnode = k.gg->nnode, rejected = 0;
  return molv3_nins(1, 0, 1, type, 0, 1, 0, 0, 0.01, 0.0, 1e-3, 10.0, eps, 1e-4, std::pow(eps, 0.8),
                    std::pow(eps, 0.25), 0, 300, 3, &nelem, 100, &nnode, &rejected, std::pow(eps, 0.94), k.gg,
                    k.w);
}

// Every record count within its arrays' capacity and the grid valid.
void kalloc_expect_consistent(const kernel_fixtures::KernelGrid &k)
{
  const MOLV3_GG_Struct &g = *k.gg;
  EXPECT_LE(g.nelem, g.melem);
  EXPECT_LE(g.nnode, g.mnode);
  EXPECT_LE(k.w->melem, g.melem);
  EXPECT_GE(k.w->melem, g.nelem);
  EXPECT_EQ(volume_oracle::nonpositive_elements(k.view()), 0);
  EXPECT_EQ(volume_oracle::neighbour_faults(g.nelem, g.iniel, g.ieliel), 0);
  EXPECT_EQ(ru3_chk(0, 1, 0, g.nelem, g.nnode, g.ieliel, std::pow(kalloc_eps(), 0.94), g.iniel, g.x), 0);
}

TEST(KernelAllocation, FailureAtEveryPointOfAnInsertionCall)
{
  for (INT_ type : {1, 2}) {
    bool finished = false;
    long failed = 0;
    for (long n = 1; n < 400 && !finished; ++n) {
      SCOPED_TRACE(n);
      auto k = kalloc_grid();
      const long before = ug_injected_failure_count();
      int status = 0;
      {
        fixtures::CapturedLines lines;
        ug_fail_allocation_after(n);
        status = kalloc_insert(*k, type);
        ug_fail_allocation_after(0);
        if (ug_injected_failure_count() == before) {
          EXPECT_EQ(status, 0);
          finished = true;
        } else {
          ++failed;
          ASSERT_TRUE(status == 100105 || status == 100106) << status;
          ASSERT_EQ(lines.errors().size(), 1u);
          EXPECT_EQ(lines.errors()[0],
                    ug_sprintf("*** ERROR %d : unable to allocate required memory ***", status));
        }
      }
      kalloc_expect_consistent(*k);
    }
    EXPECT_TRUE(finished) << "the allocations never ran out";
    EXPECT_GT(failed, 4); // both records grew several times
  }
}

TEST(KernelAllocation, FailureAtEveryPointOfAReconnectionPass)
{
  bool finished = false;
  for (long n = 1; n < 100 && !finished; ++n) {
    SCOPED_TRACE(n);
    auto k = kalloc_grid();
    ASSERT_EQ(kalloc_insert(*k, 2), 0);
    // Direct splits leave many faces to swap; no spare element, so that the
    // pass must grow its arrays.
    INT_ nelem = k->gg->nelem, melem = nelem, start = 1;
    for (INT_ e = 1; e <= nelem; ++e)
      k->w->el[1][e] = 1;
    const long before = ug_injected_failure_count();
    int status = 0;
    fixtures::CapturedLines lines;
    ug_fail_allocation_after(n);
    status = rec3_vol(&start, 1, 0, 0, 1, 0, 0, 0, 1.25, std::pow(kalloc_eps(), 0.94), &nelem, &melem, 100,
                      k->gg->nnode, &k->gg->ieliel, &k->gg->iniel, &k->w->el[0], &k->w->el[1], &k->w->el[2],
                      &k->w->el[3], nullptr, nullptr, nullptr, nullptr, k->gg->x, nullptr);
    ug_fail_allocation_after(0);
    k->gg->nelem = nelem;
    if (ug_injected_failure_count() == before) {
      EXPECT_EQ(status, 0);
      EXPECT_GE(melem, nelem);
      EXPECT_GT(n, 4); // the pass grew its arrays several times
      finished = true;
      EXPECT_EQ(volume_oracle::neighbour_faults(nelem, k->gg->iniel, k->gg->ieliel), 0);
      EXPECT_EQ(volume_oracle::nonpositive_elements(k->view()), 0);
    } else {
      EXPECT_EQ(status, 101400);
      ASSERT_EQ(lines.errors().size(), 1u);
      EXPECT_EQ(lines.errors()[0],
                "*** ERROR 101400 : unable to reallocate required memory for local reconnection ***");
      EXPECT_LE(nelem, melem);
    }
    if (melem > k->gg->melem) {
      // The pass's arrays grew: the records take their capacity so that
      // they are freed right.
      k->gg->melem = melem;
    }
  }
  EXPECT_TRUE(finished) << "the allocations never ran out";
}

} // namespace
