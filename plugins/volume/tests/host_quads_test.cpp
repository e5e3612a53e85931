// Quadrilaterals of the surface analysis ("MOLV4_Quad") through the volume
// analysis: the volume mesher gets them whole, not split into the two
// triangles the tessellations hold them as.
#include "molv3aim_host.h"
#include "molv3aim_runs.h"

#include <filesystem>

namespace
{

// A unit cube in a box, its surface meshed with quads; the volume
// analysis' input string as given.
std::string quadhost_problem(const char *volumeOptions)
{
  return std::string(R"({"geometry": [{"primitive": "box", "origin": [0, 0, 0], "size": [1, 1, 1]},
              {"primitive": "box", "origin": [-1, -1, -1], "size": [3, 3, 3]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": "box"},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM",
               "inputs": {"Proj_Name": "samples", "max_scale": 0.25, "MOLV4_Quad": true}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples",
                                                            "Mesh_Gen_Input_String": ")") +
         volumeOptions + R"("},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
}

// Without transition pyramids the mesher splits each quad into two
// triangles of the grid's boundary; with "-quadp" each quad stays, the base
// of a pyramid.
struct QuadHostCase {
  const char *options;
  bool pyramids;
};

class VolHostQuads : public ::testing::TestWithParam<QuadHostCase>
{
};

TEST_P(VolHostQuads, SurfaceQuadsReachTheVolumeMesherWhole)
{
  const QuadHostCase &c = GetParam();
  ScratchDir dir;
  const std::string problem = dir.file("volume.json");
  std::ofstream(problem) << quadhost_problem(c.options);
  std::string out;
  ASSERT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 0) << out;
  const long quads = molv3_runs_number(out, "surf.NumberOfQuad = ");
  const long trias = molv3_runs_number(out, "surf.NumberOfTri = ");
  ASSERT_GT(quads, 0) << out;
  EXPECT_EQ(molv3_runs_number(out, "MOLV43   : Quad Surface Faces="), quads) << out;
  EXPECT_EQ(molv3_runs_number(out, "MOLV43   : Tria Surface Faces="), trias) << out;
  Molv3Ugrid g;
  ASSERT_TRUE(g.read(dir.file("vrun") + "/vol/samples.lb8.ugrid"));
  if (c.pyramids) {
    EXPECT_EQ(g.n[1], trias);
    EXPECT_EQ(g.n[2], quads);
    EXPECT_EQ(g.n[4], quads);
  } else {
    EXPECT_EQ(g.n[1], trias + 2 * quads);
    EXPECT_EQ(g.n[2], 0);
  }
  EXPECT_GT(g.n[3], 0);
  // The box of side 3 around the unit cube.
  molv3_runs_judge(g, 26.0);
}

INSTANTIATE_TEST_SUITE_P(Options, VolHostQuads,
                         ::testing::Values(QuadHostCase{"", false}, QuadHostCase{"-quadp", true}));

} // namespace
