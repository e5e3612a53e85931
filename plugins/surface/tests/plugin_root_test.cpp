// One plug-in root per problem: the root a library caller passes to the host
// also serves the mesh writers that the plug-in loads at post-analysis, with
// no ZIR_ROOT in the environment.
#include "cad_samples.h"
#include "molv4aim_fixture.h"

#include <cstdlib>
#include <fstream>

namespace
{

// Removes ZIR_ROOT for the life of the object and puts it back afterwards.
struct NoZirRoot {
  std::string saved;
  bool had = false;
  NoZirRoot()
  {
    if (const char *v = std::getenv("ZIR_ROOT")) {
      had = true;
      saved = v;
    }
    unsetenv("ZIR_ROOT");
  }
  ~NoZirRoot()
  {
    if (had)
      setenv("ZIR_ROOT", saved.c_str(), 1);
  }
};

TEST(PluginRoot, TheCallersRootServesTheMeshWriters)
{
  ScratchDir dir;
  const std::string box = dir.file("box_hole.step");
  ASSERT_TRUE(cad_samples::write_step(cad_samples::holed_box(), box));
  const std::string path = dir.file("problem.json");
  std::ofstream(path) << R"({"geometry": [{"file": ")" << box << R"("}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": "box"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM",
               "inputs": {"Proj_Name": "box", "Mesh_Format": ["vtk"], "Mesh_Length_Factor": 4,
                          "Mesh_Gen_Input_String": "auto_mode=0"}}]})";
  NoZirRoot no_variable;
  testing::internal::CaptureStdout();
  const int status = vorn_runProblemFile(path.c_str(), dir.file("run").c_str(), MOLV4AIM_ZIR_ROOT, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("Unknown mesh writer"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(dir.file("run/surf/box.vtk"))) << out;
}

} // namespace
