// Bad geometry through vorn_host: the run ends with status 1, the error
// lines the user needs, and an analysis directory that holds only the
// failure files.
#include "molv3aim_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace
{

// The tail of a problem file: it opens at the "analyses" member and closes the outermost object,
// so the text streamed before it must end with a comma.
const char *const badhost_analyses =
    R"( "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples", "max_scale": 0.25}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples"},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";

// Body 1 is the sheet from the STEP file and body 2 the box. The problem is written out in full,
// without badhost_analyses, because its surface analysis also takes an input string.
TEST(VolHostRefusal, AnOpenSheetInTheBoxIsRefusedBeforeTheVolumeRun)
{
  ScratchDir dir;
  const std::string problem = dir.file("volume.json");
  // The raw string is closed and reopened around AT_TEST_DATA_DIR, as a macro is not expanded
  // inside a literal.
  std::ofstream(problem) << R"({"geometry": [{"file": ")" << AT_TEST_DATA_DIR << R"(/square_sheet.step"},
              {"primitive": "box", "origin": [-1, -1, -1], "size": [3, 3, 3]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": "sheet"},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM",
               "inputs": {"Proj_Name": "samples", "max_scale": 0.25, "Mesh_Gen_Input_String": "mclosed=0"}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples"},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
  std::string out;
  // EXPECT rather than ASSERT, so that after a wrong status the message and the folder are still
  // checked.
  EXPECT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 1) << out;
  // The surface analysis refuses the open surface before any volume run:
  // the volume analysis leaves nothing behind.
  EXPECT_NE(out.find("surface is not closed"), std::string::npos) << out;
  EXPECT_EQ(molv3_host_dir_names(dir.file("vrun") + "/vol"), std::set<std::string>{});
}

// Of the twelve faces of the two boxes, eleven get a vornGroup: the list for body 1 leaves out
// face 3, which carries only myTag. The refusal has to point at that one face and also show the
// attribute it does have, so that a user can find it in the model.
TEST(VolHostRefusal, AFaceWithoutGroupIsNamedWithItsAttributes)
{
  ScratchDir dir;
  const std::string problem = dir.file("volume.json");
  std::ofstream(problem) << R"({"geometry": [{"primitive": "box", "origin": [0, 0, 0], "size": [1, 1, 1]},
              {"primitive": "box", "origin": [-1, -1, -1], "size": [3, 3, 3]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": [1, 2, 4, 5, 6], "name": "vornGroup", "value": "box"},
                {"body": 1, "faces": [3], "name": "myTag", "value": "kept"},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "farfield"}],)"
                         << badhost_analyses;
  std::string out;
  EXPECT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 1) << out;
  EXPECT_NE(out.find("No vornGroup found on Face 3 of body 1"), std::string::npos) << out;
  // Only the attribute's name is looked for; its value "kept" is not checked.
  EXPECT_NE(out.find("myTag"), std::string::npos) << out;
  // The set is compared whole, so a single leftover file of any name fails the test.
  EXPECT_EQ(molv3_host_dir_names(dir.file("vrun") + "/vol"), std::set<std::string>{});
}

} // namespace
