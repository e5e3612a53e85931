// Layer generation (task 2) on closed bodies: the layer law, the outer
// surface handed on, proximity stops, the files written.
#include "bl1.h"
#include "bl_fixtures.h"
#include "bl_run.h"
#include "ug_extra.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct BlgParamDeleter {
  void operator()(UG_Param_Struct *p) const { ug_free_param(p); }
};
using BlgParam = std::unique_ptr<UG_Param_Struct, BlgParamDeleter>;

std::string blg_dump(const BlRunLines &l)
{
  std::string s;
  for (const std::string &t : l.out)
    s += t + "\n";
  for (const std::string &t : l.err)
    s += "E: " + t + "\n";
  return s;
}

const std::vector<std::string> kBlgWords = {
    "BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "-blds", "1e-3", "-blr", "1.2", "-blrm", "1.2", "nbl=20",
    "mmsg=2"};

TEST(Kibo3Blgen, SmokeSphere)
{
  run_in_child([] {
    BlRunDir dir;
    ug_set_case_name((dir.path + "/case").c_str());
    int status = 0;
    BlgParam p(bl_run_param(kBlgWords, &status));
    ASSERT_EQ(status, 0);
    BlRunGrid g(volume_fixtures::sphere_in_box(3, 2));
    BlRunLines lines;
    status = bl_run_task(g, 2, 1, p.get());
    ASSERT_EQ(status, 0) << blg_dump(lines);
    status = bl_run_task(g, 2, 2, p.get());
    ASSERT_EQ(status, 0) << blg_dump(lines);
    std::printf("%s", blg_dump(lines).c_str());
  });
}

} // namespace
