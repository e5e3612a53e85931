// The check of a surface for boundary layers, through the volume mesher as
// a user runs it and task by task through the boundary-layer entry.
#include "bl1.h"
#include "bl_run.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

const std::vector<std::string> kRunWords = {
    "BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "-blcheck", "blre=1e6", "refx=1", "-y+", "1"};

// Nodes of the faces of a surface.
std::vector<INT_> run_nodes_of(const BlRunGrid &g, INT_ id)
{
  // Marking nodes first lists a node shared by several faces once, and in ascending order. Index 0
  // is unused, as nodes count from 1.
  std::vector<bool> on(g.nnode + 1, false);
  for (INT_ f = 1; f <= g.nbface; ++f)
    if (g.idibf[f] == id)
      for (INT_ k = 0; k < 3; ++k)
        on[g.inibf[3 * f + k]] = true;
  std::vector<INT_> n;
  for (INT_ i = 1; i <= g.nnode; ++i)
    if (on[i])
      n.push_back(i);
  return n;
}

TEST(Kibo3Run, CheckOfTheSphereInTheBoxThroughTheVolumeMesher)
{
  run_in_child([] {
    BlRunDir dir;
    BlRunGrid g(bl_run_surface());
    // The sphere has 1280 trias, and the box 48: six sides of 2 by 2 squares, each cut in two.
    ASSERT_EQ(g.nbface, 1280 + 48);
    int status = -1;
    BlRunLines lines;
    {
      status = bl_run_volume(g, kRunWords, dir);
    }
    // The text is gathered once, so that each failed expectation below can show the whole output.
    const std::string said = lines.dump();
    EXPECT_EQ(status, 0) << said;
    // The check stops short of meshing, so a successful run still returns no volume elements.
    EXPECT_EQ(g.nelem, 0);
    for (const char *line : {"KIBO3    : KIBO3 LIBRARY", "KIBO3    : Version Number 9.34.2",
                             "KIBO3 BLC: BL BOUNDARY CONDITIONS CHECK",
                             "BL Parameters  : Re @ refx             =               1e+06",
                             "BL Parameters  : -y+ (blyp)            =                   1",
                             "BL Parameters  : -blds (dsdef)         =         2.30667e-05",
                             "BL Parameters  : -bldel (deldef)       =                  -1",
                             "BL Parameters  : -bli (iblri)          =                   5"})
      EXPECT_TRUE(lines.has_out(line)) << line << "\n" << said;
    EXPECT_TRUE(lines.err.empty()) << said;
  });
}

struct RunParamDeleter {
  void operator()(UG_Param_Struct *p) const { ug_free_param(p); }
};
using RunParam = std::unique_ptr<UG_Param_Struct, RunParamDeleter>;

// Calls the boundary-layer entry directly with task 1, so the values it writes to the grid and the
// parameters can be read without the volume mesher in between.
TEST(Kibo3Run, TaskOneSetsHeightsThicknessesAndLevels)
{
  run_in_child([] {
    int status = 0;
    RunParam p(bl_run_param(kRunWords, &status));
    ASSERT_EQ(status, 0);
    BlRunGrid g(bl_run_surface());
    BlRunLines lines;
    status = bl_run_task(g, 0, 1, p.get());
    ASSERT_EQ(status, 0) << lines.dump();
    // The expected spacing is computed from the Reynolds number 1e6, reference length 1 and y+ 1
    // that kRunWords sets; a change to those words must be made here too.
    const double y = bl1_y_yp(2, 1e6, 1.0, 1.0);
    // The task allocates these arrays, and the loop below indexes them, so a null pointer has to
    // end the test first.
    ASSERT_NE(g.ds, nullptr);
    ASSERT_NE(g.del, nullptr);
    for (INT_ n : run_nodes_of(g, 1)) {
      // Exact equality holds only while the task gets its spacing from the same calculation with
      // the same inputs.
      EXPECT_EQ(g.ds[n], y) << n;
      EXPECT_EQ(g.del[n], 0.0) << n;
    }
    EXPECT_EQ(value_of(p.get(), "nbl"), "10001");
    EXPECT_EQ(value_of(p.get(), "nbld"), "10002");
    EXPECT_EQ(value_of(p.get(), "deldef"), "-1");
    // The sphere's faces carry -1 and the box's faces 0, the values Grid_BC_Flag gives to ids 1
    // and 2.
    for (INT_ f = 1; f <= g.nbface; ++f)
      ASSERT_EQ(g.ibcibf[f], g.idibf[f] == 1 ? -1 : 0) << f;
  });
}

TEST(Kibo3Run, SpecifiedSpacingAndStructuredLayersThroughTheVolumeMesher)
{
  run_in_child([] {
    for (const std::vector<std::string> &mode :
         {std::vector<std::string>{"-snss", "0,1e-3,3e-3"}, std::vector<std::string>{"-sl"}}) {
      SCOPED_TRACE(mode.front());
      BlRunDir dir;
      BlRunGrid g(bl_run_surface());
      // The words of kRunWords without "-bl" and "-y+": each mode brings its own way of setting
      // the spacing, and both report -bli as 0 where the run with "-bl" reports 5.
      std::vector<std::string> words = {"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-blcheck", "blre=1e6", "refx=1"};
      words.insert(words.end(), mode.begin(), mode.end());
      BlRunLines lines;
      const int status = bl_run_volume(g, words, dir);
      EXPECT_EQ(status, 0) << lines.dump();
      EXPECT_EQ(g.nelem, 0);
      EXPECT_TRUE(lines.has_out("KIBO3 BLC: BL BOUNDARY CONDITIONS CHECK")) << lines.dump();
      EXPECT_TRUE(lines.has_out("BL Parameters  : -bli (iblri)          =                   0"))
          << lines.dump();
      // Only the "-sl" run has its node spacings checked; for "-snss" the status and the printed
      // lines are the whole test.
      if (mode.front() == "-sl") {
        // Half the surface spacing at every node: between a tenth and the
        // whole of the sphere's edge length.
        for (INT_ n : run_nodes_of(g, 1)) {
          ASSERT_GT(g.ds[n], 0.01) << n;
          ASSERT_LT(g.ds[n], 0.2) << n;
        }
      }
    }
  });
}

} // namespace
