// Every grid form a user can name in Output_Grid_File_Name, through
// vorn_host: the run ends with status 0 and the analysis directory holds
// the form's files under their own names, nothing hidden or half-made,
// each read back (the UGRID headers against the native grid, the TetGen
// set by tetgen, the OpenFOAM set by checkMesh).
#include "molv3aim_runs.h"
#include "run_python.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// A unit cube in a far-field box, meshed coarsely, the grid also in `name`.
std::string forms_problem(const std::string &name)
{
  return R"({"geometry": [{"primitive": "box", "origin": [0, 0, 0], "size": [1, 1, 1]},
              {"primitive": "box", "origin": [-1, -1, -1], "size": [3, 3, 3]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": "box"},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples", "max_scale": 0.5}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples",
               "Mesh_Gen_Input_String": "Output_Grid_File_Name=)" +
         name + R"("},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
}

enum class FormsRead { None, Ugrid, TetGen, OpenFoam, EnSight };

struct FormsCase {
  const char *name;               // Output_Grid_File_Name
  std::vector<std::string> files; // what it makes
  FormsRead read;
};

// The seven counts at the head of a UGRID file in the form its suffix
// names: text, C binary or Fortran records (a 4-byte record length ahead),
// big- or little-endian.
bool forms_ugrid_counts(const std::string &path, std::int32_t n[7])
{
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string s = molv3_runs_slurp(path);
  if (name.find(".b") == std::string::npos && name.find(".lb") == std::string::npos &&
      name.find(".r") == std::string::npos && name.find(".lr") == std::string::npos) {
    std::istringstream in(s);
    for (int k = 0; k < 7; ++k)
      if (!(in >> n[k]))
        return false;
    return true;
  }
  const bool little = name.find(".lb") != std::string::npos || name.find(".lr") != std::string::npos;
  const size_t at = name.find(".r") != std::string::npos || name.find(".lr") != std::string::npos ? 4 : 0;
  if (s.size() < at + 28)
    return false;
  for (int k = 0; k < 7; ++k) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b) {
      const auto byte = static_cast<std::uint8_t>(s[at + 4 * k + b]);
      v |= static_cast<std::uint32_t>(byte) << (little ? 8 * b : 8 * (3 - b));
    }
    n[k] = static_cast<std::int32_t>(v);
  }
  return true;
}

// The OpenFOAM files as a case with the least a checkMesh run needs.
std::string forms_foam_case(const ScratchDir &dir, const std::string &vol)
{
  const std::string root = dir.file("foam");
  std::filesystem::create_directories(root + "/constant/polyMesh");
  std::filesystem::create_directories(root + "/system");
  for (const char *f : {"points", "faces", "owner", "neighbour", "boundary"})
    std::filesystem::copy_file(vol + "/" + f, root + "/constant/polyMesh/" + f);
  const char *head =
      "FoamFile\n{\n    version     2.0;\n    format      ascii;\n    class       dictionary;\n";
  std::ofstream(root + "/system/controlDict")
      << head << "    object      controlDict;\n}\napplication icoFoam;\nstartFrom startTime;\nstartTime 0;\n"
      << "stopAt endTime;\nendTime 1;\ndeltaT 1;\nwriteControl timeStep;\nwriteInterval 1;\n";
  std::ofstream(root + "/system/fvSchemes") << head << "    object      fvSchemes;\n}\nddtSchemes {}\n"
                                            << "gradSchemes {}\ndivSchemes {}\nlaplacianSchemes {}\n"
                                            << "interpolationSchemes {}\nsnGradSchemes {}\n";
  std::ofstream(root + "/system/fvSolution") << head << "    object      fvSolution;\n}\n";
  return root;
}

// Runs each case's problem and checks what the analysis directory holds.
// Each form runs the whole problem (about a second in the sanitizer build):
// the forms are three tests, so that none of them is long.
void forms_check(const std::vector<FormsCase> &cases)
{
  const std::set<std::string> native{"samples.lb8.ugrid", "samples.mapbc", "molv3_0.eto", "molv3_1.eto"};
  for (const FormsCase &k : cases) {
    SCOPED_TRACE(k.name);
    ScratchDir dir;
    const std::string problem = dir.file("volume.json"), vol = dir.file("vrun") + "/vol";
    std::ofstream(problem) << forms_problem(k.name);
    std::string out;
    ASSERT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 0) << out;
    std::set<std::string> expected = native;
    expected.insert(k.files.begin(), k.files.end());
    EXPECT_EQ(molv3_host_dir_names(vol), expected);
    for (const std::string &f : k.files)
      EXPECT_GT(std::filesystem::file_size(vol + "/" + f), 0u) << f;
    Molv3Ugrid g;
    ASSERT_TRUE(g.read(vol + "/samples.lb8.ugrid"));
    switch (k.read) {
    case FormsRead::Ugrid: {
      std::int32_t n[7] = {};
      ASSERT_TRUE(forms_ugrid_counts(vol + "/" + k.files[0], n));
      for (int c = 0; c < 7; ++c)
        EXPECT_EQ(n[c], g.n[c]) << c;
      break;
    }
    case FormsRead::EnSight:
      EXPECT_NE(molv3_runs_slurp(vol + "/samples.case").find("model: samples.egrid\n"), std::string::npos);
      break;
    case FormsRead::TetGen: {
      if (::access("/usr/bin/tetgen", X_OK) != 0) {
        ug_missing_tool("tetgen is not installed");
        break;
      }
      // tetgen writes its own files beside what it reads.
      for (const std::string &f : k.files)
        std::filesystem::copy_file(vol + "/" + f, dir.file(f));
      std::string read;
      EXPECT_EQ(run_python({"tetgen", "-rV", dir.file("samples")}, &read), 0) << read;
      EXPECT_NE(read.find("Input points: " + std::to_string(g.n[0]) + "\n"), std::string::npos) << read;
      EXPECT_NE(read.find("Input tetrahedra: " + std::to_string(g.n[3]) + "\n"), std::string::npos) << read;
      break;
    }
    case FormsRead::OpenFoam: {
      const std::string program = "/usr/share/openfoam/etc/openfoam";
      if (::access(program.c_str(), X_OK) != 0) {
        ug_missing_tool("openfoam is not installed");
        break;
      }
      std::string read;
      EXPECT_EQ(run_python({program, "checkMesh", "-case", forms_foam_case(dir, vol)}, &read), 0) << read;
      EXPECT_NE(read.find("    cells:            " + std::to_string(g.cells()) + "\n"), std::string::npos)
          << read;
      EXPECT_NE(read.find("Mesh OK."), std::string::npos) << read;
      break;
    }
    case FormsRead::None:
      break;
    }
  }
}

TEST(VolHostForms, UgridFormsArriveWholeWithTheGridsCounts)
{
  forms_check({
      {"samples.ugrid", {"samples.ugrid"}, FormsRead::Ugrid},
      {"samples.b8.ugrid", {"samples.b8.ugrid"}, FormsRead::Ugrid},
      {"samples.b4.ugrid", {"samples.b4.ugrid"}, FormsRead::Ugrid},
      {"grid.lb8.ugrid", {"grid.lb8.ugrid"}, FormsRead::Ugrid},
      {"samples.lb4.ugrid", {"samples.lb4.ugrid"}, FormsRead::Ugrid},
      {"samples.r8.ugrid", {"samples.r8.ugrid"}, FormsRead::Ugrid},
      {"samples.r4.ugrid", {"samples.r4.ugrid"}, FormsRead::Ugrid},
      {"samples.lr8.ugrid", {"samples.lr8.ugrid"}, FormsRead::Ugrid},
      {"samples.lr4.ugrid", {"samples.lr4.ugrid"}, FormsRead::Ugrid},
      {"samples.b8.ugrid.gz", {"samples.b8.ugrid.gz"}, FormsRead::None},
  });
}

TEST(VolHostForms, FormsOfSeveralFilesArriveWholeUnderTheirOwnNames)
{
  forms_check({
      {"samples.face", {"samples.face", "samples.node", "samples.ele"}, FormsRead::TetGen},
      {"samples.egrid", {"samples.egrid", "samples.case", "samples.ensight.nmap"}, FormsRead::EnSight},
      {"samples.cfd++", {"cellsin.bin", "exbcsin.bin", "nodesin.bin"}, FormsRead::None},
      {"samples.foam", {"points", "faces", "owner", "neighbour", "boundary"}, FormsRead::OpenFoam},
  });
}

TEST(VolHostForms, SingleFileFormsArriveWholeUnderTheirOwnNames)
{
  forms_check({
      {"samples.cobalt.grd", {"samples.cobalt.grd"}, FormsRead::None},
      {"samples.fluent.cas", {"samples.fluent.cas"}, FormsRead::None},
      {"samples.fgrid", {"samples.fgrid"}, FormsRead::None},
      {"samples.fvuns", {"samples.fvuns"}, FormsRead::None},
      {"samples.gambit", {"samples.gambit"}, FormsRead::None},
      {"samples.mcell", {"samples.mcell"}, FormsRead::None},
      {"samples.nas", {"samples.nas"}, FormsRead::None},
      {"samples.bdf", {"samples.bdf"}, FormsRead::None},
      {"samples.poly", {"samples.poly"}, FormsRead::None},
      {"samples.stl", {"samples.stl"}, FormsRead::None},
      {"samples.surf", {"samples.surf"}, FormsRead::None},
      {"samples.tri", {"samples.tri"}, FormsRead::None},
  });
}

} // namespace
