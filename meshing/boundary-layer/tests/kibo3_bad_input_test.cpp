// Bad input through the volume mesher with the boundary-layer check, and
// allocation failures at every allocation of task 1.
#include "bl_run.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Feeds the volume mesher input it must refuse or be indifferent to: a box with a side missing, a
// surface with every face reversed, and layers without a spacing. A last test calls task 1 of the
// layer entry directly and makes one allocation after another fail. Each run has its own grid and
// a BlRunLines, which collects the printed lines while it lives; status, lines and arrays are then
// compared. The words "refx=1", "-y+", "1" supply the spacing: without them the run ends in error
// 701.
const std::vector<std::string> kBadWords = {
    "BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "-blcheck", "refx=1", "-y+", "1"};

bool bad_has_kibo3(const BlRunLines &l)
{
  for (const std::string &s : l.out)
    if (s.rfind("KIBO3", 0) == 0)
      return true;
  return false;
}

TEST(Kibo3BadInput, OpenBoxStopsInTheVolumeCheck)
{
  run_in_child([] {
    BlRunDir dir;
    BlRunGrid g(volume_fixtures::cube_without_a_side());
    int status = 0;
    BlRunLines lines;
    status = bl_run_volume(g, {"BC_IDs=1", "Grid_BC_Flag=-1", "-bl", "-blcheck", "refx=1", "-y+", "1"}, dir);
    EXPECT_EQ(status, 200308);
    // The volume check has to stop the run before the layer mesher prints a line of its own.
    EXPECT_FALSE(bad_has_kibo3(lines));
    ASSERT_NE(g.ierribf, nullptr);
    EXPECT_GT(std::count_if(g.ierribf + 1, g.ierribf + g.nbface + 1, [](INT_ v) { return v < 0; }), 0);
  });
}

TEST(Kibo3BadInput, InvertedSphereGivesTheSameHeights)
{
  run_in_child([] {
    std::vector<double> ds_oriented;
    for (bool invert : {false, true}) {
      BlRunDir dir;
      volume_fixtures::Surface s = bl_run_surface();
      // The whole surface turned (a sphere turned alone inside its box
      // would contradict the box and is refused).
      if (invert)
        for (INT_ f = 1; f <= s.nbface; ++f)
          std::swap(s.inibf[3 * f + 1], s.inibf[3 * f + 2]);
      BlRunGrid g(s);
      BlRunLines lines;
      const int status = bl_run_volume(g, kBadWords, dir);
      ASSERT_EQ(status, 0) << invert;
      ASSERT_NE(g.ds, nullptr);
      // Copied because g frees ds when this pass ends; entry 0 is skipped since nodes count from
      // 1.
      std::vector<double> ds(g.ds + 1, g.ds + g.nnode + 1);
      if (!invert)
        ds_oriented = ds;
      else
        EXPECT_EQ(ds, ds_oriented);
    }
  });
}

TEST(Kibo3BadInput, ZeroHeightIsRefused)
{
  run_in_child([] {
    BlRunDir dir;
    BlRunGrid g(bl_run_surface());
    BlRunLines lines;
    const int status = bl_run_volume(g, {"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "-blcheck"}, dir);
    EXPECT_EQ(status, 701);
    EXPECT_TRUE(lines.has_err("*** ERROR 701 : initial normal spacing less than tolerance ***"));
  });
}

TEST(Kibo3BadInput, AllocationFailureAtEveryAllocationOfTaskOne)
{
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(1, 1);
    int failures = 0;
    for (long n = 1; n < 5000; ++n) {
      int status = 0;
      // Built before the failure is armed, so that n counts the allocations of task 1 alone.
      std::unique_ptr<UG_Param_Struct, void (*)(UG_Param_Struct *)> p(bl_run_param(kBadWords, &status),
                                                                      ug_free_param);
      ASSERT_EQ(status, 0);
      BlRunGrid g(s);
      {
        BlRunLines lines;
        ug_fail_allocation_after(n);
        status = bl_run_task(g, 0, 1, p.get());
        ug_fail_allocation_after(0);
        // Success means task 1 finished without reaching allocation n, so every earlier one has
        // been failed in turn and the loop can end.
        if (status == 0)
          break;
        ++failures;
        ASSERT_GE(status, 100000) << n;
        ASSERT_FALSE(lines.err.empty()) << n;
        EXPECT_EQ(lines.err.front().rfind(ug_sprintf("*** ERROR %d : ", status), 0), 0u)
            << n << lines.err.front();
      }
      // The caller's arrays stay whole: every face and node can be read.
      INT_ sum = 0;
      for (INT_ f = 1; f <= g.nbface; ++f)
        sum += g.inibf[3 * f] + g.idibf[f] + g.ibcibf[f] + (g.ierribf ? g.ierribf[f] : 0);
      double xs = 0.0;
      // x holds 3 * (nnode + 1) values, so 3 * nnode + 2 is its last index; i / 3 gives the node
      // index for ds and del.
      for (INT_ i = 1; i <= 3 * g.nnode + 2; ++i)
        xs += g.x[i] + (g.ds ? g.ds[i / 3] : 0.0) + (g.del ? g.del[i / 3] : 0.0);
      EXPECT_GT(sum + static_cast<INT_>(xs * 0.0), 0);
    }
    EXPECT_GT(failures, 10);
  });
}

} // namespace
