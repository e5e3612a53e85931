// Bodies that overlap, lie on each other on the same side of a common
// face, reach the far-field body's boundary or are too thin for the volume
// mesher at their surface spacing, through vorn_host: each run is refused
// before the volume mesher starts, naming the bodies, with nothing left in
// the analysis directory. Bodies close to each other mesh, or are refused
// as early where their surface mesh crosses itself; sharp cones mesh. A
// body with a void in its solid meshes with the void as a region of its
// own, also with a body inside the void; the interior core is refused
// around such a void.
#include "cad_samples.h"
#include "molv3aim_host.h"
#include "molv3aim_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{

struct BodiesBox {
  double origin[3], size[3];
};

// The boxes (the first carries vornMeshLength), each face of box i in
// group "b<i>", their surfaces meshed with the surface inputs surf.
std::string bodies_problem(const std::vector<BodiesBox> &boxes, const char *surf = R"("max_scale": 0.25)")
{
  std::string geometry, attributes;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const BodiesBox &b = boxes[i];
    char line[256];
    std::snprintf(line, sizeof line,
                  R"(%s{"primitive": "box", "origin": [%g, %g, %g], "size": [%g, %g, %g]})", i ? ", " : "",
                  b.origin[0], b.origin[1], b.origin[2], b.size[0], b.size[1], b.size[2]);
    geometry += line;
    attributes += (i ? ", " : "") + std::string(R"({"body": )") + std::to_string(i + 1) +
                  R"(, "faces": "all", "name": "vornGroup", "value": "b)" + std::to_string(i + 1) + R"("})";
  }
  return R"({"geometry": [)" + geometry + R"(],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0}, )" +
         attributes + R"(],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples", )" +
         surf + R"(}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples"},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
}

// Meshes the problem `json` through the host (its grid in `dir`), surface
// and volume, reads the volume grid into `g` and judges it valid.
void mesh_and_judge(const ScratchDir &dir, const std::string &json, std::string &out, Molv3Ugrid &g)
{
  const std::string problem = dir.file("problem.json");
  std::ofstream(problem) << json;
  ASSERT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 0) << out;
  ASSERT_TRUE(g.read(dir.file("vrun") + "/vol/samples.lb8.ugrid"));
  molv3_runs_judge(g);
}

// The proximity sizing at a spacing of 0.01 across a narrow gap: the
// surface mesher's triangles on the two faces repeat each other there.
const char *const bodies_fine_gaps = R"("max_scale": 0.1, "abs_min_scale": 0.01, "min_scale": 0.02)";

TEST(VolHostBodiesBadInput, BodiesThatOverlapOrReachTheFarFieldAreRefusedBeforeMeshing)
{
  struct Case {
    const char *what;
    std::vector<BodiesBox> boxes;
    const char *message;
    const char *surf = R"("max_scale": 0.25)";
  };
  const BodiesBox cube{{0, 0, 0}, {1, 1, 1}};
  const Case cases[] = {
      {"pokes out of the box", {cube, {{0.5, 0.5, 0.5}, {3, 3, 3}}}, "Error: Bodies 1 and 2 overlap: "},
      {"touches a box face",
       {cube, {{0, -1, -1}, {3, 3, 3}}},
       "Error: Body 1 touches the boundary of the far-field body 2 at "},
      {"overlapping cubes",
       {cube, {{-1, -1, -1}, {3, 3, 3}}, {{0.5, 0.5, 0.5}, {1, 1, 1}}},
       "Error: Bodies 1 and 3 overlap: "},
      {"cube inside a cube",
       {cube, {{-2, -2, -2}, {5, 5, 5}}, {{-0.5, -0.5, -0.5}, {2, 2, 2}}},
       "Error: Bodies 1 and 3 overlap: "},
      {"coincident cubes",
       {cube, {{-1, -1, -1}, {3, 3, 3}}, cube},
       "Error: Bodies 1 and 3 overlap: face 1 of body 1 lies on body 3 with both bodies on the same side"},
      {"a cube on a cube's face, both inside it",
       {cube, {{-1, -1, -1}, {3, 3, 3}}, {{0, 0, 0.5}, {1, 1, 0.5}}},
       "Error: Bodies 1 and 3 overlap: "},
      // Its sides' triangles, as long as the spacing, have angles the
      // mesher's first test refuses.
      {"a slab 5e-4 thick in a box",
       {{{0, 0, 0}, {1, 1, 5e-4}}, {{-2, -2, -2}, {5, 5, 5}}},
       "Error: Body 1 is too thin for the volume mesher at its surface spacing: face 4 is 0.0005 across at "},
      // Some 2700 triangles of one face lie straight over triangles of the
      // other, 0.05 of their side apart: the mesher would end in flat
      // elements (200325).
      {"two boxes 5e-4 apart, their triangles copies",
       {{{0, 0, 0}, {0.5, 0.5, 0.5}},
        {{0.5005, 0, 0}, {0.5, 0.5, 0.5}},
        {{-0.5, -0.5, -0.5}, {2.0005, 1.5, 1.5}}},
       "Error: Bodies 1 and 2 are too close for the volume mesher at their surface spacing: face 2 of body 1 "
       "is "
       "0.0005 from face 1 of body 2 at (",
       bodies_fine_gaps},
  };
  for (const Case &k : cases) {
    ScratchDir dir;
    const std::string problem = dir.file("volume.json");
    std::ofstream(problem) << bodies_problem(k.boxes, k.surf);
    std::string out;
    EXPECT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 1) << k.what << "\n" << out;
    EXPECT_NE(out.find(k.message), std::string::npos) << k.what << "\n" << out;
    // Refused before the mesher ran: none of its lines, no failure files.
    EXPECT_EQ(out.find("MOLV3 Grid generation error"), std::string::npos) << k.what << "\n" << out;
    EXPECT_EQ(molv3_host_dir_names(dir.file("vrun") + "/vol"), std::set<std::string>{}) << k.what;
  }
}

// Two spheres of radius 0.5 side by side, gap apart along x, in the box
// from lo, size across, each face of body i in group "b<i>".
std::string spheres_problem(double gap, double lo, const double size[3])
{
  char geometry[512];
  std::snprintf(geometry, sizeof geometry,
                R"({"primitive": "sphere", "center": [0.5, 0.5, 0.5], "radius": 0.5},
  {"primitive": "sphere", "center": [%.17g, 0.5, 0.5], "radius": 0.5},
  {"primitive": "box", "origin": [%g, %g, %g], "size": [%g, %g, %g]})",
                1.5 + gap, lo, lo, lo, size[0], size[1], size[2]);
  return R"({"geometry": [)" + std::string(geometry) + R"(],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": "b1"},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "b2"},
                {"body": 3, "faces": "all", "name": "vornGroup", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples", "max_scale": 0.25}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples"},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
}

// Two spheres near each other mesh into a valid grid, at a wide gap and at
// a gap 1e-3 wide (less than half the surface spacing there) in the box
// [-2, 3]^3, where the surface mesh of a sphere once folded through itself
// near a pole, away from the gap, and the volume plug-in refused it. Never
// a failure inside the mesher.
struct SpheresCase {
  const char *name;
  double gap, lo, size[3];
};

class VolHostSpheres : public ::testing::TestWithParam<SpheresCase>
{
};

TEST_P(VolHostSpheres, NearEachOtherTheyMeshIntoAValidGrid)
{
  const SpheresCase &k = GetParam();
  ScratchDir dir;
  std::string out;
  Molv3Ugrid g;
  mesh_and_judge(dir, spheres_problem(k.gap, k.lo, k.size), out, g);
  EXPECT_EQ(out.find("MOLV3 Grid generation error"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Gaps, VolHostSpheres,
                         ::testing::Values(SpheresCase{"Wide0_2", 0.2, -0.5, {3.2, 2, 2}},
                                           SpheresCase{"Narrow1em3", 1e-3, -2, {5, 5, 5}}),
                         [](const ::testing::TestParamInfo<SpheresCase> &i) {
                           return std::string(i.param.name);
                         });

// Two boxes near each other whose surface triangles repeat each other
// across the gap mesh into a valid grid when the gap is 0.09 of the
// triangles' side or more (some 1000 copies at 0.1 of a spacing of 0.01),
// or when the copies are few (two boxes of 0.5 x 0.5 faces 1e-4 apart at a
// spacing of 0.25: six triangles a face), and are not refused.
struct BoxGapCase {
  const char *name;
  std::vector<BodiesBox> boxes;
  const char *surf;
};

class VolHostBoxGaps : public ::testing::TestWithParam<BoxGapCase>
{
};

TEST_P(VolHostBoxGaps, TheyMeshIntoAValidGrid)
{
  const BoxGapCase &k = GetParam();
  ScratchDir dir;
  std::string out;
  Molv3Ugrid g;
  mesh_and_judge(dir, bodies_problem(k.boxes, k.surf), out, g);
}

INSTANTIATE_TEST_SUITE_P(Gaps, VolHostBoxGaps,
                         ::testing::Values(BoxGapCase{"CopiesAt0_1OfTheirSide",
                                                      {{{0, 0, 0}, {0.4, 0.4, 0.4}},
                                                       {{0.401, 0, 0}, {0.4, 0.4, 0.4}},
                                                       {{-0.5, -0.5, -0.5}, {1.801, 1.4, 1.4}}},
                                                      bodies_fine_gaps},
                                           BoxGapCase{"FewCopies1em4",
                                                      {{{0, 0, 0}, {1, 0.5, 0.5}},
                                                       {{1.0001, 0, 0}, {1, 0.5, 0.5}},
                                                       {{-2, -2, -2}, {5, 4.5, 4.5}}},
                                                      R"("max_scale": 0.25)"}),
                         [](const ::testing::TestParamInfo<BoxGapCase> &i) {
                           return std::string(i.param.name);
                         });

// A sharp cone in a box, surface and volume: apex (0, 0, 1), base radius
// 0.5 at z = -1 (half-angle 14 degrees). Near the apex the turn about it is
// shorter than the surface spacing (vornMeshLength 3, max_scale 0.25:
// spacings from 0.015); the surface mesher's gluing once found two trias
// on the same nodes there (330). It meshes into a valid grid.
TEST(VolHostCones, SharpConeInABoxMeshesIntoAValidGrid)
{
  ScratchDir dir;
  const std::string problem =
      R"({"geometry": [{"primitive": "cone", "apex": [0, 0, 1], "base": [0, 0, -1], "radius": 0.5},
  {"primitive": "box", "origin": [-3, -3, -3], "size": [6, 6, 6]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 3.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": "b1"},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples", "max_scale": 0.25}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples"},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
  std::string out;
  Molv3Ugrid g;
  mesh_and_judge(dir, problem, out, g);
}

// A spherical shell (radii 0.8 and `inner` about (0.5, 0.5, 0.5), a BRep
// file at `shell`; group "b1"), with a sphere of radius 0.5 in its void
// when asked (group "b2"), in the box [-1, 2]^3 ("farfield").
std::string void_problem(const std::string &shell, bool sphere, const char *surfInputs, const char *volInputs)
{
  const std::string geometry =
      R"({"file": ")" + shell + R"("}, )" +
      (sphere ? R"({"primitive": "sphere", "center": [0.5, 0.5, 0.5], "radius": 0.5}, )" : "") +
      R"({"primitive": "box", "origin": [-1, -1, -1], "size": [3, 3, 3]})";
  const std::string box = sphere ? "3" : "2";
  return R"({"geometry": [)" + geometry + R"(],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": "b1"},)" +
         (sphere ? R"({"body": 2, "faces": "all", "name": "vornGroup", "value": "b2"},)" : "") +
         R"({"body": )" + box + R"(, "faces": "all", "name": "vornGroup", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples", )" +
         surfInputs + R"(}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples")" +
         volInputs + R"(},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
}

// The domain is what lies inside the far field and outside the bodies'
// solid: the shell's void is a region of the grid of its own (sealed by
// the shell's inner wall), less the sphere that sits in it. The surface
// mesher's triangles there lie 5e-3 and 1e-2 apart (the volume mesher once
// failed on both, 315 and 200102).
struct VoidCase {
  const char *name;
  double inner;
  bool sphere;
  const char *surfInputs;
};

class VolHostVoids : public ::testing::TestWithParam<VoidCase>
{
};

TEST_P(VolHostVoids, TheVoidIsMeshedAsARegionOfItsOwn)
{
  const VoidCase &c = GetParam();
  ScratchDir dir;
  const std::string shell = dir.file("shell.brep");
  ASSERT_TRUE(cad_samples::write_brep(cad_samples::spherical_shell(c.inner), shell));
  std::string out;
  Molv3Ugrid g;
  mesh_and_judge(dir, void_problem(shell, c.sphere, c.surfInputs, ""), out, g);
  if (HasFatalFailure())
    return;
  // The box less the shell's solid (and the sphere), up to the chords of
  // the surface triangles: with the void left out it would be 0.52 less.
  const double solid = 4.0 / 3.0 * M_PI * (0.8 * 0.8 * 0.8 - c.inner * c.inner * c.inner),
               sphere = c.sphere ? 4.0 / 3.0 * M_PI * 0.125 : 0.0;
  EXPECT_NEAR(volume_oracle::grid_volume(g.grid()), 27.0 - solid - sphere, 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, VolHostVoids,
    ::testing::Values(VoidCase{"ShellAlone", 0.5, false, R"("max_scale": 0.5)"},
                      VoidCase{"SphereInTheVoid5em3", 0.505, true, R"("max_scale": 0.25, "no_prox": true)"},
                      VoidCase{"SphereInTheVoid1em2", 0.51, true, R"("max_scale": 0.25, "no_prox": true)"}),
    [](const ::testing::TestParamInfo<VoidCase> &i) { return std::string(i.param.name); });

// The interior core takes one region around bodies: a void in a body's
// solid is refused before its search grid is made, naming the void's wall
// (surface ID 2: the shell's second face), and no grid is written.
TEST(VolHostBodiesBadInput, TheInteriorCoreIsRefusedAroundAVoid)
{
  ScratchDir dir;
  const std::string shell = dir.file("shell.brep"), problem = dir.file("volume.json");
  ASSERT_TRUE(cad_samples::write_brep(cad_samples::spherical_shell(0.5), shell));
  std::ofstream(problem) << void_problem(shell, false, R"("max_scale": 0.5)",
                                         R"(, "Mesh_Gen_Input_String": "-fyx")");
  std::string out;
  EXPECT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 1) << out;
  EXPECT_NE(out.find("*** ERROR 131 : the interior core cannot fill a domain with a void in a body's solid: "
                     "the closed surface of IDs 2, through ("),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("), is the wall of such a void ***\n*** mesh it without the interior core ***\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("BACKGROUND AND SEARCH GRID GENERATION"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("vrun") + "/vol/samples.lb8.ugrid"));
}

} // namespace
