// The boundary-layer entry's prologue: task clamping, the debug case name,
// the output-format suffixes, the slot type of the entry.
#include "bl_run.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

TEST(Kibo3Driver, EntryHasTheSlotType)
{
  const MOLV3_KIBO3_Grid_Generator g = kibo3_grid_generator;
  EXPECT_TRUE(g);
}

TEST(Kibo3Driver, OutputFormatSuffixes)
{
  const struct {
    INT_ code;
    const char *suffix;
    INT_ used;
  } rows[] = {{0, ".tmp.b8.ugrid", 0},  {1, ".ugrid", 1},         {4, ".b8.ugrid", 4},
              {-4, ".lb8.ugrid", -4},   {2, ".r8.ugrid", 2},      {-2, ".lr8.ugrid", -2},
              {11, ".mesh", 11},        {14, ".meshb", 14},       {6, ".tmp.b8.ugrid", 0},
              {-6, ".tmp.b8.ugrid", 0}, {16, ".tmp.b8.ugrid", 0}, {3, ".tmp.b8.ugrid", 0},
              {99, ".tmp.b8.ugrid", 0}};
  for (const auto &r : rows) {
    EXPECT_EQ(kibo3_mpfrmt_suffix(kibo3_mpfrmt_code(r.code)), r.suffix) << r.code;
    EXPECT_EQ(kibo3_mpfrmt_code(r.code), r.used) << r.code;
  }
}

TEST(Kibo3Driver, TasksOutOfRangeAndTheDebugCaseName)
{
  run_in_child([] {
    int status = 0;
    std::unique_ptr<UG_Param_Struct, void (*)(UG_Param_Struct *)> p(
        bl_run_param({"BC_IDs=1,2", "Grid_BC_Flag=-1,0"}, &status), ug_free_param);
    ASSERT_EQ(status, 0);
    ug_set_case_name("DEBUG");
    for (INT_ task : {0, -3}) {
      BlRunGrid g(bl_run_surface());
      BlRunLines lines;
      EXPECT_EQ(bl_run_task(g, 0, task, p.get()), 711) << task;
    }
    std::string name;
    ug_case_name(name);
    EXPECT_EQ(name, ".KIBO3");
    // Task 2 on a surface without BL faces grows nothing; a merge without
    // the saved layers of a task 2 stops at once.
    {
      BlRunGrid g(bl_run_surface());
      BlRunLines lines;
      EXPECT_EQ(bl_run_task(g, 0, 2, p.get()), 0);
      EXPECT_TRUE(lines.err.empty());
    }
    for (INT_ task : {3, 7}) {
      BlRunGrid g(bl_run_surface());
      BlRunLines lines;
      ug_free_tmp_files();
      EXPECT_EQ(bl_run_task(g, 0, task, p.get()), 700) << task;
      EXPECT_TRUE(lines.has_err("*** ERROR 700 : unable to read BL/SL/SNS data from temporary file ***"));
    }
  });
}

} // namespace
