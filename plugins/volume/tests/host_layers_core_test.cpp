// Boundary layers and the hexahedral core through the host: a cube in a
// far-field box meshed by vorn_host with the boundary-layer inputs, then
// with "-fyx", a thin curved body (the samples' wing) and a plate with a
// hole with the core and with core and layers; the grid files read back, by
// the oracle and by an independent reader (python3-meshio).
#include "molv3aim_host.h"
#include "molv3aim_plate.h"
#include "molv3aim_runs.h"

#include <cmath>
#include <filesystem>

namespace
{

// A unit cube in a far-field box of edge `edge` from `lo` on every axis;
// the volume analysis' extra inputs as given (JSON members).
std::string lc_problem(double lo, double edge, double maxScale, const std::string &volumeInputs)
{
  const std::string o = std::to_string(lo), e = std::to_string(edge);
  return R"({"geometry": [{"primitive": "box", "origin": [0, 0, 0], "size": [1, 1, 1]},
              {"primitive": "box", "origin": [)" +
         o + ", " + o + ", " + o + R"(], "size": [)" + e + ", " + e + ", " + e + R"(]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": "box"},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples", "max_scale": )" +
         std::to_string(maxScale) + R"(}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples", "Mesh_Format": ["vtk"], )" +
         volumeInputs + R"(},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
}

// A body from a STEP file (vornGroup `group`) in a far-field box (origin
// and size), the surface at Mesh_Length_Factor `factor`, the volume
// analysis' extra inputs as given (JSON members); both analyses take
// `project` as Proj_Name.
std::string body_in_box_problem(const std::string &step, const std::string &group, const char *origin,
                                const char *size, const char *factor, const std::string &project,
                                const std::string &volumeInputs)
{
  return R"({"geometry": [{"file": ")" + step + R"("},
              {"primitive": "box", "origin": )" +
         origin + R"(, "size": )" + size + R"(}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": ")" +
         group + R"("},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "farfield"},
                {"body": 2, "faces": "all", "name": "vornMesh", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": ")" +
         project + R"(", "Mesh_Length_Factor": )" + factor + R"(,
                "Mesh_Sizing": {"farfield": {"bcType": "Farfield"}}}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": ")" +
         project + R"(", )" + volumeInputs + R"(},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
}

// Runs a problem file through the host, started in an empty folder that it
// leaves empty, and reads the volume analysis' grid file (file, in vrun/vol)
// into g: it has elements of the kind (index into Molv3Ugrid::n) and the
// counts the run printed; out gets what vorn_host printed.
void host_mixed_run(const ScratchDir &dir, const std::string &problem, const std::string &file, int kind,
                    std::string &out, Molv3Ugrid &g)
{
  const std::string here = dir.file("here");
  std::filesystem::create_directory(here);
  ASSERT_EQ(molv3_host_run_from(here, dir, problem, dir.file("vrun"), out), 0) << out;
  EXPECT_EQ(molv3_host_dir_names(here), std::set<std::string>{}) << "written into the working folder";
  ASSERT_TRUE(g.read(dir.file("vrun") + "/vol/" + file)) << out;
  EXPECT_GT(g.n[kind], 0) << out;
  molv3_runs_expect_printed(out, g);
}

// With the isotropic grid before the merge asked for (a debug file of the
// boundary-layer mesher): it lands in the analysis directory under the mesh
// reference's name.
TEST(VolHostLayers, PrismLayersOnTheCubeAreValidAndReadBack)
{
  ScratchDir dir;
  const std::string problem = dir.file("volume.json");
  std::ofstream(problem) << lc_problem(-1.0, 3.0, 0.25,
                                       R"("BL_Initial_Spacing": 0.0005, "BL_Thickness": 0.02,
                                          "Mesh_Gen_Input_String": "Write_Interior=1")");
  std::string out;
  Molv3Ugrid g;
  ASSERT_NO_FATAL_FAILURE(host_mixed_run(dir, problem, "samples.lb8.ugrid", 5, out, g));
  const std::string vol = dir.file("vrun") + "/vol/";
  std::error_code ec;
  EXPECT_GT(std::filesystem::file_size(vol + "samples.interior.b8.ugrid", ec), 0u) << out;
  // Every element positive (each prism in all 12 of its splits), faces
  // matched, the boundary the surface mesh, the volume the box less the cube.
  EXPECT_NEAR(molv3_runs_judge_mixed(g, nullptr), 27.0 - 1.0, 1e-9);
  molv3_runs_expect_meshio(dir, {vol + "samples.lb8.ugrid", vol + "samples.vtk"}, g);
}

// A far-field box and the surface mesher's largest spacing.
struct LcCoreBox {
  const char *name;
  double lo, edge, max_scale;
  bool core; // false: no room for a core cell, tetrahedra alone
};

class VolHostCore : public testing::TestWithParam<LcCoreBox>
{
};

TEST_P(VolHostCore, HexahedralCoreIsValidWithItsSplitFaces)
{
  const LcCoreBox &box = GetParam();
  ScratchDir dir;
  const std::string problem = dir.file("volume.json");
  std::ofstream(problem) << lc_problem(box.lo, box.edge, box.max_scale, R"("Mesh_Gen_Input_String": "-fyx")");
  std::string out;
  ASSERT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 0) << out;
  const std::string vol = dir.file("vrun") + "/vol/";
  Molv3Ugrid g;
  ASSERT_TRUE(g.read(vol + "samples.lb8.ugrid"));
  EXPECT_EQ(g.n[6] > 0, box.core) << out;
  molv3_runs_expect_printed(out, g);
  namespace vo = volume_oracle;
  const vo::Grid grid = g.grid();
  const vo::Surface surface = g.surface();
  EXPECT_EQ(vo::nonpositive_elements(grid), 0);
  // The only open faces are core quads met by two triangles of the gap.
  INT_ split = 0;
  const vo::FaceReport faces = vo::match_faces_split_quads(grid, &surface, &split);
  EXPECT_TRUE(faces.ok()) << faces.open << " " << faces.input_unmatched << " " << faces.overused << " "
                          << faces.same_orientation << " " << faces.input_misoriented;
  EXPECT_EQ(split > 0, box.core);
  EXPECT_EQ(vo::unused_nodes(grid), 0);
  const double enclosed = box.edge * box.edge * box.edge - 1.0;
  EXPECT_NEAR(vo::surface_volume(surface, g.x.data()), enclosed, 1e-9);
  EXPECT_NEAR(vo::grid_volume(grid), enclosed, 1e-9);
  molv3_runs_expect_meshio(dir, {vol + "samples.lb8.ugrid", vol + "samples.vtk"}, g);
}

// Boxes whose walls fall on the core's lattice or off it. On the lattice,
// the gap boxes left core cells that met only along an edge or at a
// vertex, a core surface the tetrahedral mesher refused. A box with no room
// for a core cell is meshed with tetrahedra alone (it left every face
// without a gap group, and the run failed when it numbered the boundary).
INSTANTIATE_TEST_SUITE_P(Boxes, VolHostCore,
                         testing::Values(LcCoreBox{"OffTheLattice", -1.37, 3.71, 0.3, true},
                                         LcCoreBox{"UnitCubeLattice", -1.0, 3.0, 0.25, true},
                                         LcCoreBox{"WideBox", -2.0, 5.0, 0.25, true},
                                         LcCoreBox{"ThirdsOff", -1.13, 3.3, 0.25, true},
                                         LcCoreBox{"NoRoomForACore", -1.0, 3.0, 0.5, false}),
                         [](const testing::TestParamInfo<LcCoreBox> &info) {
                           return std::string(info.param.name);
                         });

// A thin, curved body: the samples' lofted NACA 0012 wing (chord 1 to 0.5,
// span 2, 12 per cent thick) in a far-field box close around it, with the
// core and with core and layers. Around so thin a body the core's levels
// crowd together and leave small pieces of core (an island in the gap, a
// cavity in the core) that face no input surface; at the main command's
// spacing such a piece was never meshed and the core's join failed.
struct WingCoreCase {
  const char *name, *inputs;
};

class VolHostWingCore : public testing::TestWithParam<WingCoreCase>
{
};

TEST_P(VolHostWingCore, ThinCurvedBodyMeshesWithTheCore)
{
  const std::string wing = std::string(MOLV3AIM_SAMPLES_DIR) + "/wing.step";
  ASSERT_TRUE(std::filesystem::exists(wing)) << wing << " is missing (the test molv4_cad_samples writes it)";
  ScratchDir dir;
  const std::string problem = dir.file("volume.json");
  std::ofstream(problem) << body_in_box_problem(wing, "wing", "[-1, 6, -1]", "[3, 4, 2]", "2.5", "samples",
                                                std::string(R"("Mesh_Format": ["vtk"], )") +
                                                    GetParam().inputs);
  std::string out;
  Molv3Ugrid g;
  ASSERT_NO_FATAL_FAILURE(host_mixed_run(dir, problem, "samples.lb8.ugrid", 6, out, g));
  // Every element positive (each hexahedron, pyramid and prism in all its
  // splits), faces matched up to the core's transitions, the boundary the
  // surface mesh, the elements filling the volume it encloses: the box less
  // the wing.
  EXPECT_NEAR(molv3_runs_judge_mixed(g, &out), 24.0 - 0.096, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Wing, VolHostWingCore,
    testing::Values(WingCoreCase{"Core", R"("Mesh_Gen_Input_String": "-fyx")"},
                    WingCoreCase{"CoreAndLayers", R"("Mesh_Gen_Input_String": "-fyx", "BL_Initial_Spacing": )"
                                                  R"(0.002, "BL_Thickness": 0.02)"}),
    [](const testing::TestParamInfo<WingCoreCase> &info) { return std::string(info.param.name); });

// A plate with a round hole through it (1.6 x 1.6 x 0.4, the hole of
// radius 0.35 in its middle) in a far-field box 2 clear of it, at
// Mesh_Length_Factor 1, with the core and with core and layers. Around such
// a plate the core's levels step two at once: a core cell above the plate
// beside cells twice as fine over the hole (at half the spacing the level
// merge left the finer faces against the coarse one on the gap surface,
// which the gap mesher refused as open). The fault itself at its smallest:
// Fyx3GlueFinerBlock, Fyx3CoreSurface; the plate at half the spacing, where
// it shows, is molv3_run_bench's plate cases (README).
struct PlateCoreCase {
  const char *name, *inputs;
};

class VolHostPlateCore : public testing::TestWithParam<PlateCoreCase>
{
};

TEST_P(VolHostPlateCore, PlateWithAHoleMeshesWithTheCore)
{
  ScratchDir dir;
  const std::string plate = dir.file("plate.step");
  ASSERT_TRUE(molv3_plate_step(plate, 1.6, 1.6, 0.4, 0.8, 0.8, 0.35));
  const std::string problem = dir.file("volume.json");
  std::ofstream(problem) << body_in_box_problem(plate, "plate", "[-2, -2, -2]", "[5.6, 5.6, 4.4]", "1",
                                                "plate", GetParam().inputs);
  std::string out;
  Molv3Ugrid g;
  ASSERT_NO_FATAL_FAILURE(host_mixed_run(dir, problem, "plate.lb8.ugrid", 6, out, g));
  // The box less the plate (its hole a polygon in the surface mesh).
  const double plate_volume = 1.6 * 1.6 * 0.4 - M_PI * 0.35 * 0.35 * 0.4;
  EXPECT_NEAR(molv3_runs_judge_mixed(g, &out), 5.6 * 5.6 * 4.4 - plate_volume, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Plate, VolHostPlateCore,
    testing::Values(PlateCoreCase{"Core", R"("Mesh_Gen_Input_String": "-fyx")"},
                    PlateCoreCase{"CoreAndLayers",
                                  R"("Mesh_Gen_Input_String": "-fyx", "BL_Initial_Spacing": )"
                                  R"(0.001, "BL_Thickness": 0.03)"}),
    [](const testing::TestParamInfo<PlateCoreCase> &info) { return std::string(info.param.name); });

} // namespace
