// The driver's failures (no background grid, allocation failure at every
// step), its debug files, and the core's registration in the volume
// mesher's hook slots.
#include "fyx3_fixtures.h"
#include "fyx3_internal.h"
#include "molv3.h"
#include "molv3_fyx3.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

using fyx3_fix::Background;
using fyx3_fix::CoreRun;
using fyx3_fix::Params;
using fyx3_fix::Surface;

// The scene that most runs here share: an outer box from 0 to 10 and an inner one from 4 to 6,
// with a tetrahedral grid built to the same numbers. The surface and the grid describe one
// geometry, so a changed extent must be changed in both.
struct RunCase {
  Surface surface;
  INT_ ndomain = 0;
  fixtures::TetGrid grid;
  RunCase()
  {
    surface.add_box(0, 10, 2, true, 1);
    surface.add_box(4, 6, 1, false, 7);
    grid = fyx3_fix::split_cube_with_hole(5, 10.0, 4.0, 6.0, &ndomain);
  }
};

// What a failed run must leave behind: no search grid and no core output. The input surface is
// left out because its expected state is checked by the callers. EXPECT rather than ASSERT lets
// one failure list each field that is wrong.
void run_expect_consumed_and_empty(const CoreRun &run)
{
  EXPECT_EQ(run.nelem_srch, 0);
  EXPECT_EQ(run.nelem_srch_dom, 0);
  EXPECT_EQ(run.ieliel, nullptr);
  EXPECT_EQ(run.iniel, nullptr);
  EXPECT_EQ(run.x_srch, nullptr);
  for (const INT_ *p : {run.idq, run.idt, run.iqt, run.inibfc, run.inielc8, run.iniqc})
    EXPECT_EQ(p, nullptr);
  EXPECT_EQ(run.xc, nullptr);
  EXPECT_EQ(run.nhex, 0);
  EXPECT_EQ(run.nnode_core, 0);
  EXPECT_EQ(run.nquad_core, 0);
  EXPECT_EQ(run.nbface_core, 0);
}

TEST(Fyx3Run, WithoutBackgroundGridTheSearchGridIsFreed)
{
  // No Background is made in this test, and one from an earlier test in the same process must not
  // be found, so the evaluation data is dropped before the run.
  dftr3_eval_free();
  RunCase c;
  Params p;
  CoreRun run(c.surface, c.grid, c.ndomain);
  fixtures::CapturedLines lines;
  EXPECT_EQ(run.run(0, p.p), 2315);
  run_expect_consumed_and_empty(run);
  EXPECT_EQ(run.nbface, c.surface.ntri);
  EXPECT_TRUE(lines.messages().empty());
}

TEST(Fyx3Run, InvalidSizesStopBeforeAnythingIsBuilt)
{
  RunCase c;
  Background bg(c.grid, [](double, double, double) { return 1.0; });
  Params p;
  // The maximum is set below the minimum on purpose. The message names the minimum first, the
  // reverse of the order here.
  p.set_double("df_ic_max", 0.5);
  p.set_double("df_ic_min", 1.0);
  CoreRun run(c.surface, c.grid, c.ndomain);
  fixtures::CapturedLines lines;
  EXPECT_EQ(run.run(0, p.p), 2500);
  run_expect_consumed_and_empty(run);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0],
            "*** ERROR 2500 : interior core length scales are invalid (df_ic_min=1, df_ic_max=0.5) ***");
}

TEST(Fyx3Run, ALatticeTooLargeToIndexIsAnAllocationFailure)
{
  RunCase c;
  Background bg(c.grid, [](double, double, double) { return 1.0; });
  Params p;
  // On a box of side 10 this gives about 10 / 1e-4 = 1e5 cells a direction, or 1e15 cells in all.
  p.set_double("df_ic_max", 1e-4);
  p.set_double("df_ic_min", 1e-4);
  CoreRun run(c.surface, c.grid, c.ndomain);
  fixtures::CapturedLines lines;
  EXPECT_EQ(run.run(0, p.p), 102503);
  run_expect_consumed_and_empty(run);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0], "*** ERROR 102503 : unable to allocate required memory ***");
}

TEST(Fyx3Run, AllocationFailureAtEveryStepLeavesTheCallerValid)
{
  RunCase c;
  Background bg(c.grid, [](double, double, double) { return 1.0; });
  Params p;
  p.set_double("df_ic_max", 1.0);
  p.set_double("df_ic_min", 1.0);
  // The hex count of an undisturbed run, which the loop's final, successful run must reproduce. It
  // must be positive, or an empty core would match an empty core.
  INT_ hex_ok = 0;
  {
    CoreRun run(c.surface, c.grid, c.ndomain);
    ASSERT_EQ(run.run(0, p.p), 0);
    hex_ok = run.nhex;
    ASSERT_GT(hex_ok, 0);
  }
  // Each turn needs a new CoreRun because a failed run has consumed its search grid. The loop ends
  // at the first n that the run gets through without a failure.
  for (long n = 1;; ++n) {
    CoreRun run(c.surface, c.grid, c.ndomain);
    fixtures::CapturedLines lines;
    // Armed only around the call, so that neither the setup above nor the checks below can hit the
    // failure; 0 switches it off again.
    ug_fail_allocation_after(n);
    const int status = run.run(0, p.p);
    ug_fail_allocation_after(0);
    if (status == 0) {
      EXPECT_EQ(run.nhex, hex_ok);
      // Every counted allocation of the run failed once.
      EXPECT_GT(n, 30);
      break;
    }
    SCOPED_TRACE("failure after " + std::to_string(n) + " allocations, status " + std::to_string(status));
    ASSERT_EQ(lines.errors().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix:
    // the number printed must be the status returned, whatever text follows.
    EXPECT_EQ(lines.errors()[0].rfind(ug_sprintf("*** ERROR %d : ", status), 0), 0u) << lines.errors()[0];
    run_expect_consumed_and_empty(run);
    // The caller's surface is there as it came.
    ASSERT_NE(run.inibf, nullptr);
    ASSERT_NE(run.x, nullptr);
    EXPECT_EQ(run.nbface, c.surface.ntri);
    // Arrays count from 1 with slot 0 kept, so tria t has its nodes at 3t to 3t + 2. With 12 trias
    // that makes 3 * 13 = 39 entries to compare.
    EXPECT_EQ(std::vector<INT_>(run.inibf, run.inibf + 3 * (c.surface.ntri + 1)), c.surface.tri);
    EXPECT_EQ(std::vector<double>(run.x, run.x + 3 * (c.surface.nnode + 1)), c.surface.x);
    EXPECT_EQ(std::vector<INT_>(run.idibf, run.idibf + c.surface.ntri + 1), c.surface.id);
    // Stops the test if the run never succeeds, which would otherwise loop forever.
    ASSERT_LT(n, 2000);
  }
}

TEST(Fyx3Run, DebugFilesCarryTheirCallNumbers)
{
  // The folder belongs to the parent: the child ends by _Exit, which runs no
  // destructor, so a folder of its own would stay behind.
  ScratchDir dir;
  // The child changes its working directory and case name, which would disturb other tests in this
  // process. Its exit code is the only result: 3 for the directory, 2 for the run, 1 for wrong
  // files or counts.
  EXPECT_EXIT(
      {
        die_with_parent();
        if (chdir(dir.path().c_str()) != 0)
          std::_Exit(3);
        ug_set_case_name("core");
        RunCase c;
        Background bg(c.grid, [](double, double, double) { return 1.0; });
        Params p;
        p.set_int("mw_fyx", 1);
        p.set_int("nref_max", 1);
        CoreRun run(c.surface, c.grid, c.ndomain);
        if (run.run(0, p.p) != 0)
          std::_Exit(2);
        std::ifstream in("core.FYX3.ugrid");
        long counts[7] = {0};
        for (long &v : counts)
          in >> v;
        const bool files = std::filesystem::exists("core.FYX3__1_1.ugrid") &&
                           std::filesystem::exists("core.FYX3__1_2.ugrid") &&
                           !std::filesystem::exists("core.FYX3__1_3.ugrid");
        const bool header = counts[2] == run.nquad_core && counts[6] == run.nhex && counts[3] == 0 &&
                            counts[0] > run.nnode_core;
        if (!files || !header) {
          // Goes to stderr, which the death test prints when the exit code is wrong.
          for (const std::string &e : dir.entries())
            std::fprintf(stderr, "%s\n", e.c_str());
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Fyx3Run, TheCoreFillsTheVolumeMeshersSlots)
{
  // Registration changes the whole process, so it happens in a child. Order matters: the parameter
  // must be absent before the four hooks are registered and present after. Finding nref_max still
  // 0 beside the "-fyx1" text shows that defining a switch does not apply it.
  EXPECT_EXIT(
      {
        die_with_parent();
        if (molv3_fyx3_check() != 0)
          std::_Exit(4);
        UG_Param_Struct *without = nullptr;
        const int s0 = molv3_setup_param2(UG_PROG_MOLV3, 0, 0, nullptr, &without);
        double v = 0;
        const bool absent = s0 == 0 && ug_get_double_param("gtol_ic", &v, without) == -1;
        ug_free_param(without);
        molv3_fyx3_register_mesh_generator(fyx3_mesh_generator);
        molv3_fyx3_register_extract_surf(fyx3_extract_surf);
        molv3_fyx3_register_glue(fyx3_glue);
        molv3_fyx3_register_initialize_param(fyx3_initialize_param);
        UG_Param_Struct *param = nullptr;
        const int s1 = molv3_setup_param2(UG_PROG_MOLV3, 0, 0, nullptr, &param);
        INT_ nref = -1;
        std::string text;
        const bool present = s1 == 0 && ug_get_double_param("gtol_ic", &v, param) == 1 && v == 1e-6 &&
                             ug_get_int_param("nref_max", &nref, param) == 1 && nref == 0 &&
                             ug_get_char_param("-fyx1", text, param) == 1 && text == "m_fyx=1 nref_max=1";
        ug_free_param(param);
        std::_Exit(molv3_fyx3_check() == 1 && absent && present ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Fyx3Run, TheParameterTableHasItsSeventeenEntries)
{
  Params p;
  // Neither start value is a default in the table, so a getter that writes nothing cannot pass its
  // first check.
  INT_ i = -1;
  double d = -1;
  std::string text;
  EXPECT_EQ(ug_get_char_param("-fyx", text, p.p), 1);
  EXPECT_EQ(text, "m_fyx=1");
  for (const char *name : {"m_fyx", "mw_fyx", "mw_fyx_surf", "nref_max"}) {
    EXPECT_EQ(ug_get_int_param(name, &i, p.p), 1) << name;
    EXPECT_EQ(i, 0) << name;
  }
  EXPECT_EQ(ug_get_int_param("-split", &i, p.p), 1);
  EXPECT_EQ(i, 1);
  const std::pair<const char *, double> reals[] = {
      {"bdfmchk_ic_srch", 10}, {"cdf_gap_ic", 0.9}, {"cdf_ic_max", 0.9}, {"cdfn_gap_ic", 0.7},
      {"cdfr_gap_ic", 1},      {"cdfqp_ic", 1},     {"cdfnqp_ic", 0.5},  {"df_ic_max", 0},
      {"df_ic_min", 0},        {"gtol_ic", 1e-6}};
  for (const auto &r : reals) {
    EXPECT_EQ(ug_get_double_param(r.first, &d, p.p), 1) << r.first;
    // Exact comparison works because the default is stored and read back without arithmetic.
    EXPECT_EQ(d, r.second) << r.first;
  }
  // No clamping of the length scales.
  p.set_double("df_ic_max", 123.0);
  EXPECT_EQ(ug_get_double_param("df_ic_max", &d, p.p), 1);
  EXPECT_EQ(d, 123.0);
}

} // namespace
