// Option words and output grid names through vorn_host: values the tables
// clamp are named one line each and the run goes on; a name or form the
// run cannot write is refused before the volume mesher starts, naming it,
// with nothing left in the analysis directory.
#include "molv3aim_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace
{

// A unit cube in a far-field box; the volume analysis gets `volumeInputs`
// (JSON members after Proj_Name).
std::string chk_problem(const std::string &volumeInputs)
{
  return R"({"geometry": [{"primitive": "box", "origin": [0, 0, 0], "size": [1, 1, 1]},
              {"primitive": "box", "origin": [-1, -1, -1], "size": [3, 3, 3]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": "box"},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples", "max_scale": 0.5}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples")" +
         volumeInputs + R"(},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
}

TEST(VolHostWords, ClampedValuesAreNamedAndTheRunGoesOn)
{
  struct Case {
    const char *inputs, *line; // line: "" for none
  };
  const Case cases[] = {
      {R"("Mesh_Gen_Input_String": "ngen=-5")",
       "molv3AIM: Mesh_Gen_Input_String word 'ngen=-5' is outside the "
       "range 0 to 10000000 of ngen: ngen = 0 is used\n"},
      {R"("Mesh_Gen_Input_String": "nqual=99999999999")",
       "molv3AIM: Mesh_Gen_Input_String word 'nqual=99999999999' is outside the range 0 to 10 of nqual: "
       "nqual = 10 "
       "is used\n"},
      {R"("Mesh_Gen_Input_String": "angqbf=0")",
       "molv3AIM: Mesh_Gen_Input_String word 'angqbf=0' is outside the "
       "range 120 to 180 of angqbf: angqbf = 120 is used\n"},
      {R"("BL_Initial_Spacing": 0.0005, "BL_Thickness": 0.02, "BL_Max_Layers": -3)",
       "molv3AIM: BL_Max_Layers = -3 is outside the range 0 to "},
      {R"("Mesh_Gen_Input_String": "nqual=3 angqbf=150")", ""},
      // Octal 9, within the range (the digits read as decimal would not be).
      {R"("Mesh_Gen_Input_String": "nqual=011")", ""},
  };
  for (const Case &k : cases) {
    ScratchDir dir;
    const std::string problem = dir.file("volume.json");
    std::ofstream(problem) << chk_problem(std::string(", ") + k.inputs);
    std::string out;
    EXPECT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 0) << k.inputs << "\n" << out;
    if (*k.line) {
      EXPECT_NE(out.find(k.line), std::string::npos) << k.inputs << "\n" << out;
    } else {
      EXPECT_EQ(out.find("is outside the range"), std::string::npos) << k.inputs << "\n" << out;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("vrun") + "/vol/samples.lb8.ugrid")) << k.inputs;
  }
}

// The plug-in's own words come first, so a user's word overrides them:
// each that does is said; a number read as octal or hexadecimal is said as
// read.
TEST(VolHostWords, OverridesAndNumbersInOtherBasesAreSaid)
{
  struct Case {
    const char *inputs;
    std::vector<std::string> lines;
    int prisms; // 0: none, else some
  };
  const std::string head = "molv3AIM: Mesh_Gen_Input_String word ";
  const Case cases[] = {
      {R"("BL_Initial_Spacing": 0.0005, "BL_Thickness": 0.02, "Mesh_Gen_Input_String": "mbl=0")",
       {head + "'mbl=0' overrides BL_Initial_Spacing and BL_Thickness: no boundary layers\n"},
       0},
      {R"("BL_Initial_Spacing": 0.0005, "BL_Thickness": 0.02, "BL_Max_Layers": 5,
          "Mesh_Gen_Input_String": "nbl 3 -blc")",
       {head + "'nbl 3' overrides BL_Max_Layers: nbl = 3\n",
        head + "'-blc' overrides the plug-in's mblelc=2 for boundary layers: mblelc = 1\n"},
       -1},
      {R"("Mesh_Gen_Input_String": "mrecm=1 nqual=010 ngen=0x10")",
       {head + "'mrecm=1' overrides the plug-in's mrecm=3: mrecm = 1\n",
        "UG PARAM : word 'nqual=010' is read as octal: nqual = 8\n",
        "UG PARAM : word 'ngen=0x10' is read as hexadecimal: ngen = 16\n"},
       0},
  };
  for (const Case &k : cases) {
    ScratchDir dir;
    const std::string problem = dir.file("volume.json");
    std::ofstream(problem) << chk_problem(std::string(", ") + k.inputs);
    std::string out;
    EXPECT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 0) << k.inputs << "\n" << out;
    for (const std::string &line : k.lines)
      EXPECT_NE(out.find(line), std::string::npos) << k.inputs << "\n" << line << "\n" << out;
    // The override holds: layers or none as the words say.
    const std::string label = "vol.NumberOfPrism = ";
    const size_t at = out.find(label);
    ASSERT_NE(at, std::string::npos) << out;
    const long prisms = std::stol(out.substr(at + label.size()));
    if (k.prisms == 0) {
      EXPECT_EQ(prisms, 0) << k.inputs;
    } else {
      EXPECT_GT(prisms, 0) << k.inputs;
    }
  }
}

// A surface run per row before the volume analysis refuses: a test of its
// own with the default limit (the bad-input suites' limit is for reads that
// could block).
TEST(VolHostOutputRefusals, OutputGridsTheRunCannotWriteAreRefusedBeforeMeshing)
{
  const std::string longName(247, 'x');
  struct Case {
    std::string inputs, message;
  };
  const Case cases[] = {
      {R"(, "Mesh_Gen_Input_String": "Output_Grid_File_Name=)" + longName + R"(.b8.ugrid")",
       "Output_Grid_File_Name '" + longName + ".b8.ugrid' is too long: 256 characters, at most 235"},
      {R"(, "Mesh_Gen_Input_String": "Output_Grid_File_Name=samples.mapbc")",
       "Output_Grid_File_Name 'samples.mapbc' is not a grid file form this run can write"},
      {R"(, "Mesh_Gen_Input_String": "Output_Grid_File_Name=.vtk")",
       "Output_Grid_File_Name 'samples.vtk' is not a grid file form this run can write"},
      {R"(, "Mesh_Gen_Input_String": "Output_Grid_File_Name=samples.b8.stl")",
       "Output_Grid_File_Name 'samples.b8.stl' is not a grid file form this run can write: .b8.stl"},
      // Forms that would lose what the run makes.
      {R"(, "BL_Initial_Spacing": 0.0005, "BL_Thickness": 0.02,
           "Mesh_Gen_Input_String": "Output_Grid_File_Name=samples.face")",
       "Output_Grid_File_Name 'samples.face': the .face form cannot hold the prisms of its boundary layers"},
      {R"(, "BL_Initial_Spacing": 0.0005, "BL_Thickness": 0.02,
           "Mesh_Gen_Input_String": "Output_Grid_File_Name=.fgrid")",
       "Output_Grid_File_Name 'samples.fgrid': the .fgrid form cannot hold the prisms of its boundary "
       "layers"},
      {R"(, "Mesh_Gen_Input_String": "-fyx Output_Grid_File_Name=samples.foam")",
       "Output_Grid_File_Name 'samples.foam': the .foam form cannot hold the split faces of its hexahedral "
       "core"},
      {R"(, "Mesh_Gen_Input_String": "-fyx Output_Grid_File_Name=samples.cobalt.grd")",
       "the .cobalt.grd form cannot hold the split faces of its hexahedral core"},
      {R"(, "Mesh_Gen_Input_String": "-fyx Output_Grid_File_Name=.fluent.cas")",
       "the .fluent.cas form cannot hold the split faces of its hexahedral core"},
      {R"(, "Mesh_Gen_Input_String": "-fyx Output_Grid_File_Name=.face")",
       "the .face form cannot hold its hexahedral core"},
      {R"(, "Mesh_Gen_Input_String": "mpfrmt=2")", "may not set 'mpfrmt=2'"},
  };
  for (const Case &k : cases) {
    ScratchDir dir;
    const std::string problem = dir.file("volume.json");
    std::ofstream(problem) << chk_problem(k.inputs);
    std::string out;
    EXPECT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 1) << k.inputs << "\n" << out;
    EXPECT_NE(out.find(k.message), std::string::npos) << k.inputs << "\n" << out;
    EXPECT_EQ(out.find("Getting volume mesh"), std::string::npos) << k.inputs << "\n" << out;
    EXPECT_EQ(molv3_host_dir_names(dir.file("vrun") + "/vol"), std::set<std::string>{}) << k.inputs;
  }
}

// The refusals below, each a run of its own: status 1, the message, nothing
// meshed and nothing left in the analysis directory.
void chk_expect_refused(const std::string &inputs, const std::string &message)
{
  ScratchDir dir;
  const std::string problem = dir.file("volume.json");
  std::ofstream(problem) << chk_problem(inputs);
  std::string out;
  EXPECT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 1) << inputs << "\n" << out;
  EXPECT_NE(out.find(message), std::string::npos) << inputs << "\n" << out;
  EXPECT_EQ(out.find("Getting volume mesh"), std::string::npos) << inputs << "\n" << out;
  EXPECT_EQ(molv3_host_dir_names(dir.file("vrun") + "/vol"), std::set<std::string>{}) << inputs;
}

// Element forms whose readers join cells through matching faces alone
// cannot hold a hexahedral core whole.
TEST(VolHostWordsBadInput, CoreFormsWhoseReadersMatchFacesAreRefused)
{
  chk_expect_refused(
      R"(, "Mesh_Gen_Input_String": "-fyx Output_Grid_File_Name=samples.gambit")",
      "Output_Grid_File_Name 'samples.gambit': the .gambit form cannot hold the split faces of "
      "its hexahedral core (its readers join cells through matching faces alone");
  chk_expect_refused(R"(, "Mesh_Gen_Input_String": "-fyx Output_Grid_File_Name=.nas")",
                     "the .nas form cannot hold the split faces of its hexahedral core");
}

// Words refused by name, with why, before anything is meshed.
TEST(VolHostWordsBadInput, WordsAreRefusedByName)
{
  chk_expect_refused(
      R"(, "Mesh_Gen_Input_String": "mbl=1")",
      "Mesh_Gen_Input_String word 'mbl=1' asks for boundary layers (mbl = 1), but neither "
      "BL_Initial_Spacing and BL_Thickness nor the boundary-layer entries of Mesh_Sizing are set");
  chk_expect_refused(R"(, "Mesh_Gen_Input_String": "nqual=3 -blc")",
                     "Mesh_Gen_Input_String word '-blc' asks for boundary layers (mbl = 1)");
  chk_expect_refused(R"(, "Mesh_Gen_Input_String": "ngen=nan")",
                     "*** word 'ngen=nan': not a finite number ***");
  chk_expect_refused(R"(, "Mesh_Gen_Input_String": "nqual=08")", "*** word 'nqual=08': not an octal number");
  // A word of 200,000 characters is named, not echoed whole.
  const std::string zeros(200000, '0');
  chk_expect_refused(R"(, "Mesh_Gen_Input_String": "mbl=)" + zeros + R"(1")",
                     "Mesh_Gen_Input_String word 'mbl=" + zeros.substr(0, 57) +
                         "...' asks for boundary layers");
}

} // namespace
