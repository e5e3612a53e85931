// Quadrilaterals of the surface analysis ("MOLV4_Quad") through the volume
// analysis: the volume mesher gets them whole, not split into the two
// triangles the tessellations hold them as.
#include "cad_samples.h"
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

// A sphere of radius 0.8 about (0.5, 0.5, 0.5) (a BRep body) in the box
// [-1, 2]^3, its surface meshed with quads, and pyramids on them: the
// surface mesher leaves a quad bent in at a corner near the sphere's pole,
// on which the pyramid had a corner tetrahedron turned inside out and the
// run reported success. Every quad now keeps its pyramid, positive in all
// four corners, or comes back as two trias, and the grid is valid.
TEST(VolHostQuadSphere, EveryPyramidIsPositiveOrItsQuadComesBackAsTwoTrias)
{
  ScratchDir dir;
  const std::string sphere = dir.file("sphere.brep"), problem = dir.file("volume.json");
  ASSERT_TRUE(cad_samples::write_brep(BRepPrimAPI_MakeSphere(gp_Pnt(0.5, 0.5, 0.5), 0.8).Shape(), sphere));
  std::ofstream(problem) << R"({"geometry": [{"file": ")" + sphere +
                                R"("}, {"primitive": "box", "origin": [-1, -1, -1], "size": [3, 3, 3]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": "sphere"},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM",
               "inputs": {"Proj_Name": "samples", "max_scale": 0.5, "MOLV4_Quad": true}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples",
                                                            "Mesh_Gen_Input_String": "-quadp"},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
  std::string out;
  ASSERT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 0) << out;
  const long quads = molv3_runs_number(out, "surf.NumberOfQuad = ");
  const long trias = molv3_runs_number(out, "surf.NumberOfTri = ");
  ASSERT_GT(quads, 0) << out;
  Molv3Ugrid g;
  ASSERT_TRUE(g.read(dir.file("vrun") + "/vol/samples.lb8.ugrid"));
  // Each quad a pyramid's base, or two trias.
  EXPECT_EQ(g.n[4], g.n[2]);
  EXPECT_EQ(g.n[2] + (g.n[1] - trias) / 2, quads);
  EXPECT_EQ((g.n[1] - trias) % 2, 0);
  EXPECT_GE(g.n[1], trias);
  namespace vo = volume_oracle;
  const vo::Grid grid = g.grid();
  const vo::Surface surface = g.surface();
  EXPECT_EQ(vo::nonpositive_elements(grid), 0);
  const vo::FaceReport faces = vo::match_faces(grid, &surface);
  EXPECT_TRUE(faces.ok()) << faces.open << " " << faces.input_unmatched << " " << faces.overused;
  EXPECT_EQ(vo::unused_nodes(grid), 0);
  // The box less the sphere, up to the chords of its surface.
  EXPECT_NEAR(vo::grid_volume_split(grid), 27.0 - 4.0 / 3.0 * M_PI * 0.8 * 0.8 * 0.8, 0.02);
}

} // namespace
