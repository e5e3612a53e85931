// Bodies that overlap, lie on each other on the same side of a common
// face, reach the far-field body's boundary or are too thin for the volume
// mesher at their surface spacing, through vorn_host: each run is refused
// before the volume mesher starts, naming the bodies, with nothing left in
// the analysis directory. Bodies close to each other mesh, or are refused
// as early where their surface mesh crosses itself.
#include "molv3aim_host.h"
#include "molv3aim_runs.h"

#include <gtest/gtest.h>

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
// group "b<i>".
std::string bodies_problem(const std::vector<BodiesBox> &boxes)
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
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples", "max_scale": 0.25}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples"},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
}

TEST(VolHostBodiesBadInput, BodiesThatOverlapOrReachTheFarFieldAreRefusedBeforeMeshing)
{
  struct Case {
    const char *what;
    std::vector<BodiesBox> boxes;
    const char *message;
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
  };
  for (const Case &k : cases) {
    ScratchDir dir;
    const std::string problem = dir.file("volume.json");
    std::ofstream(problem) << bodies_problem(k.boxes);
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
TEST(VolHostBodies, SpheresNearEachOtherMeshIntoValidGrids)
{
  struct Case {
    double gap, lo, size[3];
  };
  const Case cases[] = {{0.2, -0.5, {3.2, 2, 2}}, {1e-3, -2, {5, 5, 5}}};
  for (const Case &k : cases) {
    ScratchDir dir;
    const std::string problem = dir.file("spheres.json");
    std::ofstream(problem) << spheres_problem(k.gap, k.lo, k.size);
    std::string out;
    ASSERT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 0) << k.gap << "\n" << out;
    EXPECT_EQ(out.find("MOLV3 Grid generation error"), std::string::npos) << k.gap << "\n" << out;
    Molv3Ugrid g;
    ASSERT_TRUE(g.read(dir.file("vrun") + "/vol/samples.lb8.ugrid")) << k.gap;
    molv3_runs_judge(g);
  }
}

} // namespace
