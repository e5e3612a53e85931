// The registrations of a volume run: the layer and core meshers' slots are
// filled and the run's own tables know their words.
#include "molv3aim_fixture.h"

#include "molv3.h"
#include "molv3_fyx3.h"
#include "molv3_kibo3.h"
#include "ug_param.h"

namespace
{

// The whole vector against the tables of program code -3, as a run does.
int hooks_check(std::vector<std::string> words)
{
  words.insert(words.begin(), "");
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  UG_Param_Struct *param = nullptr;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = molv3_setup_param2(-3, 0, static_cast<INT_>(words.size()), argv.data(), &param);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  ug_free_param(param);
  return status;
}

TEST(VolHooks, LayerAndCoreSlotsAndTablesAreFilled)
{
  molv3_install_hooks();
  EXPECT_EQ(molv3_kibo3_check(), 1);
  EXPECT_EQ(molv3_fyx3_check(), 1);
  // Words only the layer mesher's and the core mesher's tables define.
  EXPECT_EQ(hooks_check({"-blcheck"}), 0);
  EXPECT_EQ(hooks_check({"mw_fyx_surf=1"}), 0);
  EXPECT_EQ(hooks_check({"-fyx"}), 0);
  // A word no table knows is refused.
  EXPECT_NE(hooks_check({"no_such_word=1"}), 0);
  // Registering again changes nothing.
  molv3_install_hooks();
  EXPECT_EQ(hooks_check({"mrecm=3"}), 0);
}

} // namespace
