// Bad input through the host command, run as a child process the way a user
// runs it: mesher settings that would hang the surface mesher or that the
// option parser would drop, damaged geometry files, and bodies too small
// for their spacing. Each must end at once with a clear message and a
// non-zero status, and leave no mesh file; the sound problems beside them
// still mesh.
#include "run_caught.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

const std::string data_dir = std::string(AT_TEST_DATA_DIR) + "/bad-input/";
const std::string kernel_data_dir =
    std::string(AT_TEST_DATA_DIR) + "/../../../../platform/gexon/tests/data/bad-input/";

std::string slurp(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs vorn_host on problem with root as its analysis root, both output
// channels in out; answers the exit status (-1 when it did not exit).
int run_host(const ScratchDir &dir, const std::string &problem, const std::string &root, std::string &out)
{
  return run_caught({std::string(MOLV4AIM_ZIR_ROOT) + "/bin/vorn_host", problem, "--root", root},
                    dir.file("out.txt"), &out);
}

// Mesh files the run left in the analysis directory.
std::vector<std::string> mesh_files(const std::string &dir)
{
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".stl" || ext == ".eto")
      names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct BadProblem {
  const char *name;
  const char *problem; // in the plug-in's bad-input folder, or a geometry file of the kernel's
  int status;
  const char *message;
  int bodies = 1; // of a sound problem: one ".eto" file each
};

const BadProblem bad_problems[] = {
    {"mesh_length_near_zero", "meshlength_tiny.json", 1,
     "*** ERROR 803 : edge spacing too small: edge grid would need more than 1000000 points ***"},
    {"scales_zero", "min_scale_zero.json", 1, "Error: max_scale = 0 must be above 0"},
    {"length_factor_near_zero", "length_factor_tiny.json", 1,
     "Mesh_Length_Factor must be between 0.001 and 1000."},
    {"list_shorter_than_its_count", "opt_pending_list.json", 1,
     "UG PARAM : BC_IDs                      = PARAMETER VALUE MISSING"},
    {"step_dangling_reference", "step_dangling_ref.step", 2, "is a damaged STEP file"},
    {"step_wrongly_typed_reference", "step_wrong_type_ref.step", 2, "is a damaged STEP file"},
    {"iges_truncated", "iges_truncated_11580_segv.iges", 2, "is a damaged IGES file"},
    {"brep_truncated", "brep_truncated_1500_hang.brep", 2, "is not a readable BRep file"},
    {"model_with_malformed_body", "gexon_model_brep_inf_hang.gxm", 2, "is a damaged or truncated model file"},
    {"model_with_damaged_body", "gxm_bad_brep_leak.gxm", 2, "is a damaged or truncated model file"},
    // Spheres whose turn round their poles the smallest spacing (0.005)
    // cannot follow: radius 1e-3 alone (once two trias on the same nodes,
    // the gluing's 330), 1e-2 in a box as its second body (once a grid 10 %
    // short of the face's area) and 0.02 beside one of 0.8 (at 25 chords
    // round, once passed and then 2.2 % short of its area, with no advice).
    // Refused before any grid is made, with the spacing that meshes them
    // (the sound rows below try it).
    {"sphere_too_small_alone", "sphere_small_alone.json", 1,
     "*** ERROR 2041 : body 1 is too small to mesh: its face 1 closes round a point at (0, 0, -0.001) and "
     "goes round it in at most 0.00628066; at its smallest spacing 0.005 its trias would fall far short of "
     "its "
     "area, over the 2 % allowed; a smallest spacing of 0.000232 or less (min_scale 0.000232) would mesh "
     "it "
     "***"},
    {"sphere_too_small_in_a_box", "sphere_small_in_box.json", 1,
     "*** ERROR 2041 : body 2 is too small to mesh: its face 1 closes round a point at (0.1, 0.2, 0.29) and "
     "goes round it in at most 0.0628066; at its smallest spacing 0.005 its trias would fall 8.34 % short of "
     "its "
     "area, over the 2 % allowed; a smallest spacing of 0.00232 or less (min_scale 0.00232) would mesh it "
     "***"},
    {"sphere_too_small_beside_a_large_one", "sphere_beside_large.json", 1,
     "*** ERROR 2041 : body 2 is too small to mesh: its face 1 closes round a point at (0.5, 0, -0.02) and "
     "goes round it in at most 0.125613; at its smallest spacing 0.005 its trias would fall 2.08 % short of "
     "its "
     "area, over the 2 % allowed; a smallest spacing of 0.00464 or less (min_scale 0.00464) would mesh it "
     "***"},
    // A pin of radius 0.01: its end discs' circles are parted in 15 chords,
    // finer than the smallest spacing, and the discs fall 2.9 % short of
    // their area. The surface check names the spacing that meshes them.
    {"pin_end_disc_short_of_its_area", "pin_end_disc.json", 1,
     "Face 2 of body 1: mesh area 0.00030501, surface area 0.000314159\n"
     "  its trias fall 2.91 % short of its area (smallest spacing 0.005, sides along its edges 0.00416 "
     "long), "
     "over the 2 % allowed; a smallest spacing of 0.00326 or less (min_scale 0.00326) would mesh it"},
    // A cone of base radius 0.0095 and length 0.3: its base circle is 12
    // smallest spacings round, which its chords alone would keep within the
    // check, so it is meshed; but its side, parted in fewer chords nearer
    // the apex, falls 3.2 % short, and the surface check names the spacing
    // that meshes it, as for a face refused before meshing.
    {"cone_side_short_of_its_area", "cone_thin.json", 1,
     "Face 1 of body 1: mesh area 0.00866789, surface area 0.00895803\n"
     "  its trias fall 3.24 % short of its area (smallest spacing 0.005, sides along its edges 0.00426 "
     "long), "
     "over the 2 % allowed; a smallest spacing of 0.00317 or less (min_scale 0.00317) would mesh it"},
};

// Sound problems beside them: the unchanged base, and twenty thousand
// option words (a vector built word by word once took minutes).
const BadProblem sound_problems[] = {
    {"base", "base.json", 0, "surf.NumberOfTri = "},
    {"many_option_words", "opt_many_words.json", 0, "surf.NumberOfTri = "},
    // The refusals' advice, taken.
    {"sphere_beside_a_large_one_at_the_advised_spacing", "sphere_beside_large_advised.json", 0,
     "surf.NumberOfTri = ", 3},
    // Radius 0.0205 beside the same sphere: its chords cut off 1.98 %, under
    // the 2 % the surface check allows, so it is not refused, and meshes.
    {"sphere_just_large_enough_beside_a_large_one", "sphere_beside_large_0205.json", 0,
     "surf.NumberOfTri = ", 3},
    {"pin_at_the_advised_spacing", "pin_end_disc_advised.json", 0, "surf.NumberOfTri = ", 2},
    {"cone_at_the_advised_spacing", "cone_thin_advised.json", 0, "surf.NumberOfTri = "},
};

// The host's status: 1 for a failed analysis, 2 for a problem file it
// cannot set up (a geometry file it cannot read).
void run_problem(const BadProblem &c)
{
  ScratchDir dir;
  std::string problem = data_dir + c.problem;
  if (!std::string(c.problem).ends_with(".json")) {
    // A geometry file goes into the base problem in place of its box.
    problem = dir.file("problem.json");
    std::string text = slurp(data_dir + "base.json");
    const std::string box = R"({"primitive": "box", "origin": [0, 0, 0], "size": [1, 1, 1]})";
    const size_t at = text.find(box);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, box.size(), R"({"file": ")" + kernel_data_dir + c.problem + "\"}");
    std::ofstream(problem) << text;
  }
  const std::string root = dir.file("run");
  std::string out;
  EXPECT_EQ(run_host(dir, problem, root, out), c.status) << out;
  EXPECT_NE(out.find(c.message), std::string::npos) << out;
  EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << out;
  if (c.status != 0) {
    EXPECT_TRUE(mesh_files(root + "/surf").empty()) << out;
  } else {
    std::vector<std::string> files;
    for (int b = 0; b < c.bodies; ++b)
      files.push_back("molv4_" + std::to_string(b) + ".eto");
    files.push_back("p.stl");
    EXPECT_EQ(mesh_files(root + "/surf"), files) << out;
  }
}

class BadInput : public testing::TestWithParam<BadProblem>
{
};

TEST_P(BadInput, HostRunEndsWithItsMessage)
{
  run_problem(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Problems, BadInput, testing::ValuesIn(bad_problems),
                         [](const auto &info) { return std::string(info.param.name); });

class SoundInput : public testing::TestWithParam<BadProblem>
{
};

TEST_P(SoundInput, HostRunMeshes)
{
  run_problem(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Problems, SoundInput, testing::ValuesIn(sound_problems),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
