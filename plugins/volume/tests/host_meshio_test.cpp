// The grid files of a whole run read by an independent reader
// (python3-meshio): the UGRID grid and the VTK file that Mesh_Format asks
// for hold the counts the run printed, and every tessellation file the run
// saved is there.
#include "molv3aim_host.h"
#include "molv3aim_runs.h"

#include <filesystem>

namespace
{

// The counts the run printed are the reference here: they are first held against the grid as
// Molv3Ugrid reads it, then against what python3-meshio reports for the UGRID and the VTK file in
// turn.
TEST(VolHostMeshio, GridAndVtkFilesHoldThePrintedCounts)
{
  ScratchDir dir;
  const std::string problem = dir.file("volume.json");
  std::ofstream(problem) << R"({"geometry": [{"primitive": "box", "origin": [0, 0, 0], "size": [1, 1, 1]},
              {"primitive": "box", "origin": [-1, -1, -1], "size": [3, 3, 3]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": "box"},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples", "max_scale": 0.25}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples", "Mesh_Format": ["vtk"]},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
  std::string out;
  ASSERT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 0) << out;
  const std::string vol = dir.file("vrun") + "/vol/";
  for (const char *file : {"samples.lb8.ugrid", "samples.mapbc", "samples.vtk", "samples.b8.ugrid",
                           "molv3_0.eto", "molv3_1.eto"})
    EXPECT_TRUE(std::filesystem::exists(vol + file)) << file;
  Molv3Ugrid g;
  ASSERT_TRUE(g.read(vol + "samples.lb8.ugrid"));
  // The label has to match the printed line to the character, tab and padding included. A label
  // that is not found gives -1, which the last loop of this test relies on.
  const long nodes = molv3_runs_number(out, "\tNumber of nodes          = ");
  const long tets = molv3_runs_number(out, "\tNumber of tetrahedrals   = ");
  EXPECT_EQ(nodes, g.n[0]);
  EXPECT_EQ(tets, g.n[3]);
  // The host's own total is compared with cells(), not with the tetrahedra alone.
  EXPECT_EQ(molv3_runs_number(out, "vol.NumberOfElement = "), g.cells());

  for (const char *file : {"samples.lb8.ugrid", "samples.vtk"}) {
    SCOPED_TRACE(file);
    std::string read;
    const int status = molv3_meshio_read(dir, vol + file, read);
    // These two statuses mean the reader could not be used, so the test skips. This has to come
    // before the status check below, which would otherwise fail on a machine without
    // python3-meshio; the checks above have run by then.
    if (status == 3 || status == -1)
      UG_SKIP_WITHOUT_TOOL("python3-meshio is not installed");
    ASSERT_EQ(status, 0) << read;
    EXPECT_EQ(molv3_runs_number(read, "points "), nodes) << read;
    EXPECT_EQ(molv3_runs_number(read, "tetra "), tets) << read;
    // With no boundary layers and no core asked for, the grid is tetrahedra alone. The expected -1
    // means no such line at all, so even a printed count of 0 would fail.
    for (const char *none : {"pyramid ", "wedge ", "hexahedron "})
      EXPECT_EQ(molv3_runs_number(read, none), -1) << read;
  }
}

} // namespace

namespace
{

// The problem of the count test with the surface analysis' options.
std::string meshiohost_problem(const char *surfaceOptions)
{
  // The options are pasted into the JSON string unescaped, so they must hold no quote or
  // backslash.
  return std::string(R"({"geometry": [{"primitive": "box", "origin": [0, 0, 0], "size": [1, 1, 1]},
              {"primitive": "box", "origin": [-1, -1, -1], "size": [3, 3, 3]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": "box"},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples", "max_scale": 0.25,
                                                             "Mesh_Gen_Input_String": ")") +
         surfaceOptions + R"("}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples"},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
}

TEST(VolHostWorkers, SurfaceMeshedByTwoWorkersGivesTheSameGrid)
{
  ScratchDir dir;
  std::string grids[2];
  const char *const options[2] = {"parallel_mode=0", "parallel_mode=1 nproc=2"};
  for (int k = 0; k < 2; ++k) {
    // Each pass has its own problem file and run folder (volume0.json with vrun0, then
    // volume1.json with vrun1), so the second run cannot overwrite the first.
    const std::string problem = dir.file("volume" + std::to_string(k) + ".json");
    std::ofstream(problem) << meshiohost_problem(options[k]);
    std::string out;
    const std::string root = dir.file("vrun" + std::to_string(k));
    ASSERT_EQ(molv3_host_run(dir, problem, root, out), 0) << out;
    grids[k] = molv3_runs_slurp(root + "/vol/samples.lb8.ugrid");
  }
  // Two empty strings would compare equal, so the comparison below proves nothing unless the first
  // grid has content.
  EXPECT_FALSE(grids[0].empty());
  // Compared byte for byte; EXPECT_TRUE keeps a mismatch from printing two binary grids into the
  // log.
  EXPECT_TRUE(grids[0] == grids[1]);
}

} // namespace
