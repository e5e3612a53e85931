// The worked problem files of the README's volume plug-in section
// (plugins/volume/examples): each is quoted in the README as it stands in its
// file, and each runs through vorn_host to the grid it promises, judged by
// the oracle and read back by python3-meshio.
#include "molv3aim_host.h"
#include "molv3aim_runs.h"

#include <filesystem>
#include <fstream>

namespace
{

std::string example_text(const std::string &name)
{
  return molv3_runs_slurp(std::string(MOLV3AIM_EXAMPLES_DIR) + "/" + name);
}

// Runs the example from a copy in a scratch folder, with vorn_host started
// in an empty folder of its own there (or in `from` when given), which the
// run leaves empty; out gets what vorn_host printed. The analysis directory
// of "vol" is dir/vrun/vol.
int run_example(const ScratchDir &dir, const std::string &name, std::string &out, const char *from = nullptr)
{
  const std::string problem = dir.file(name);
  std::ofstream(problem) << example_text(name);
  const std::string here = dir.file("here");
  std::filesystem::create_directory(here);
  const int status = molv3_host_run_from(from ? from : here, dir, problem, dir.file("vrun"), out);
  EXPECT_EQ(molv3_host_dir_names(here), std::set<std::string>{}) << "written into the working folder";
  return status;
}

// The README's graded corner: `volume_demo OUT docs/corner.ugrid` (a unit
// cube graded to 4.14e-6 at a corner, in a far field 1e5 across) is refused
// at once with the error the README quotes, exit status 1.
TEST(VolReadmeExamples, TheGradedCornerIsRefusedAsQuoted)
{
  const std::string readme = molv3_runs_slurp(MOLV3AIM_README);
  ASSERT_NE(readme.find("`volume_demo OUT docs/corner.ugrid`"), std::string::npos);
  ScratchDir dir;
  const std::string corner =
      (std::filesystem::path(MOLV3AIM_README).parent_path() / "docs/corner.ugrid").string();
  std::string out;
  const int status =
      run_caught({std::string(MOLV3AIM_ZIR_ROOT) + "/bin/volume_demo", dir.file("out"), corner},
                 dir.file("demo_out.txt"), &out);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(
      out.find("*** ERROR 200324 : the boundary is graded to an edge of 4.14e-06, 4.1e-11 of its extent "
               "100000: a surface graded more than 6.5e-10 below its far field's size is not meshed, in a "
               "far field 1e+05 times the size of the body holding the edge ***"),
      std::string::npos)
      << out;
}

TEST(VolReadmeExamples, EachIsQuotedInTheReadmeAsItStands)
{
  const std::string readme = molv3_runs_slurp(MOLV3AIM_README);
  ASSERT_FALSE(readme.empty());
  for (const char *name : {"layers.json", "core.json", "grid_file.json", "per_body.json"}) {
    const std::string text = example_text(name);
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_NE(readme.find("`plugins/volume/examples/" + std::string(name) + "`"), std::string::npos) << name;
    EXPECT_NE(readme.find("```json\n" + text + "```\n"), std::string::npos)
        << name << " is not quoted whole in the README";
  }
}

// An example whose grid mixes kinds of element: it has elements of the kind
// (index into Molv3Ugrid::n), every element positive in all its splits,
// faces matched (up to the core's transitions when core), the boundary the
// surface mesh, the volume the box less the cube; vorn_host started in
// `from` when given.
void expect_mixed_example(const char *name, int kind, bool core, const char *from = nullptr)
{
  ScratchDir dir;
  std::string out;
  ASSERT_EQ(run_example(dir, name, out, from), 0) << out;
  const std::string vol = dir.file("vrun") + "/vol/";
  Molv3Ugrid g;
  ASSERT_TRUE(g.read(vol + "cube.lb8.ugrid")) << out;
  EXPECT_GT(g.n[kind], 0) << out;
  molv3_runs_expect_printed(out, g);
  EXPECT_NEAR(molv3_runs_judge_mixed(g, core ? &out : nullptr), 27.0 - 1.0, 1e-9);
}

// Layers on the cube's faces alone: prisms.
TEST(VolReadmeExamples, LayersGrowPrismsOnTheNamedGroup)
{
  expect_mixed_example("layers.json", 5, false);
}

// The same started from a folder nobody may write (/proc, even for root):
// nothing of the run goes there, the layers' scratch grid included.
TEST(VolReadmeExamples, LayersRunFromAFolderItCannotWrite)
{
  expect_mixed_example("layers.json", 5, false, "/proc");
}

// The hexahedral core: hexahedra.
TEST(VolReadmeExamples, CoreFillsTheMiddleWithHexahedra)
{
  expect_mixed_example("core.json", 6, true);
}

// The grid in the form its name asks for (OpenFOAM's polyMesh files), beside
// the viewer file Mesh_Format asks for, each with the grid's node count.
TEST(VolReadmeExamples, GridFileTypeFollowsTheNameGiven)
{
  ScratchDir dir;
  std::string out;
  ASSERT_EQ(run_example(dir, "grid_file.json", out), 0) << out;
  const std::string vol = dir.file("vrun") + "/vol/";
  for (const char *name : {"points", "faces", "owner", "neighbour", "boundary"})
    EXPECT_TRUE(std::filesystem::is_regular_file(vol + name)) << name << "\n" << out;
  // The OpenFOAM points file: its count line after the header.
  const std::string points = molv3_runs_slurp(vol + "points");
  const size_t head = points.find("\n(");
  ASSERT_NE(head, std::string::npos);
  const size_t line = points.rfind('\n', head - 1);
  Molv3Ugrid g;
  ASSERT_TRUE(g.read(vol + "cube.lb8.ugrid")) << out;
  EXPECT_EQ(std::stol(points.substr(line + 1, head - line - 1)), g.n[0]);
  molv3_runs_judge(g, 27.0 - 1.0);
  molv3_runs_expect_meshio(dir, {vol + "cube.vtk"}, g);
}

// One grid per body, each the inside of its body.
TEST(VolReadmeExamples, MultiFileWritesOneGridPerBody)
{
  ScratchDir dir;
  std::string out;
  ASSERT_EQ(run_example(dir, "per_body.json", out), 0) << out;
  const std::string vol = dir.file("vrun") + "/vol/";
  for (const char *name : {"parts_0.lb8.ugrid", "parts_1.lb8.ugrid"}) {
    SCOPED_TRACE(name);
    Molv3Ugrid g;
    ASSERT_TRUE(g.read(vol + name)) << out;
    molv3_runs_judge(g);
  }
  Molv3Ugrid cube;
  ASSERT_TRUE(cube.read(vol + "parts_0.lb8.ugrid"));
  EXPECT_NEAR(volume_oracle::grid_volume(cube.grid()), 1.0, 1e-9);
}

} // namespace
