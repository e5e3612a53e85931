// Bad input through the host command's problem files: what the user sees,
// the exit status, and that the analysis directory stays empty.
#include "cad_samples.h"
#include "molv4aim_fixture.h"

#include <fstream>

namespace
{

// Each test owns one of these: a scratch directory with a valid STEP file of the holed box, which
// a test may damage or join with other files. The problem file goes beside it and the run's root
// is "run" below it, so the analysis named "surf" works in run/surf, where the tests look
// afterwards.
struct Problem {
  ScratchDir dir;
  std::string box = dir.file("box_hole.step");
  Problem() { EXPECT_TRUE(cad_samples::write_step(cad_samples::holed_box(), box)); }

  // Runs the problem file holding `text`; *out gets what the host printed.
  int run(const std::string &text, std::string *out)
  {
    const std::string path = dir.file("problem.json");
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // closed before the host opens the file. A second run replaces the first one's text.
    std::ofstream(path) << text;
    testing::internal::CaptureStdout();
    const int status = vorn_runProblemFile(path.c_str(), root().c_str(), MOLV4AIM_ZIR_ROOT, 0);
    *out = testing::internal::GetCapturedStdout();
    return status;
  }
  std::string root() const { return dir.file("run"); }
};

// The arguments are pasted in as raw JSON: `geometry` is the inside of the array, while non-empty
// `extra_inputs` and `attributes` must start with a comma because they follow existing members.
std::string problem(const std::string &geometry, const std::string &extra_inputs,
                    const std::string &attributes = "")
{
  return R"({"geometry": [)" + geometry + R"(],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": [6], "name": "vornMesh", "value": "end"})" +
         attributes + R"(],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples")" +
         extra_inputs + "}}]}";
}

TEST(HostProblem, TruncatedStepIsTheHostsGeometryErrorAndMakesNoAnalysisDirectory)
{
  Problem p;
  const auto size = std::filesystem::file_size(p.box);
  std::filesystem::resize_file(p.box, size / 2);
  std::string out;
  EXPECT_NE(p.run(problem(R"({"file": ")" + p.box + "\"}", ""), &out), 0) << out;
  // A bad geometry ends the run before the directory exists; the tests below expect one that
  // exists but is empty.
  EXPECT_FALSE(std::filesystem::exists(p.root() + "/surf")) << out;
}

TEST(HostProblem, UnknownSizingNameListsTheVornMeshValues)
{
  Problem p;
  std::string out;
  EXPECT_EQ(
      p.run(problem(R"({"file": ")" + p.box + "\"}", R"(, "Mesh_Sizing": {"nosuch": {"scaleFactor": 0.5}})"),
            &out),
      1)
      << out;
  // "end" is the one vornMesh value that problem() sets, on face 6, so it is the whole list.
  EXPECT_TRUE(has_block(lines_of(out),
                        {"  Error: No attribute vornMesh == 'nosuch'.", "  ------------------------------",
                         "  Available vornMesh attributes:", "  end"}))
      << out;
  EXPECT_TRUE(std::filesystem::is_empty(p.root() + "/surf"));
}

TEST(HostProblem, FarfieldFaceOnABodyIsCheckedAndAWireBodyRefused)
{
  Problem p;
  const std::string wire = p.dir.file("wire.step");
  ASSERT_TRUE(cad_samples::write_step(cad_samples::polyline_wire(), wire));
  std::string out;
  // The wire is the second geometry entry, hence "Body 2" in the message.
  EXPECT_EQ(p.run(problem(R"({"file": ")" + p.box + R"("}, {"file": ")" + wire + "\"}", "",
                          R"(, {"body": 1, "faces": [2], "name": "MOLV_GBC", "value": "FARFIELD_RU3_GBC"})"),
                  &out),
            1)
      << out;
  EXPECT_TRUE(has_block(lines_of(out),
                        {"  Error: Body 2 has no faces: only bodies with faces can be surface meshed"}))
      << out;
  EXPECT_TRUE(std::filesystem::is_empty(p.root() + "/surf"));
}

// A problem file's numbers mean the same written as 1 or 1.0: an integer
// given for a real attribute (the reference length, a face's component
// number) meshes as the real does.
TEST(HostProblem, AnIntegerAttributeValueReadsAsItsReal)
{
  Problem p;
  const std::string face = R"(, {"body": 1, "faces": [1], "name": "MOLV4_Cmp_ID", "value": 3.0})";
  std::string as_real, as_integer;
  const std::string text = problem(R"({"file": ")" + p.box + "\"}", "", face);
  ASSERT_EQ(p.run(text, &as_real), 0) << as_real;
  const auto eto = [&p] {
    std::ifstream in(p.root() + "/surf/molv4_0.eto", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string mesh = eto();
  // An unreadable file also gives an empty string, and two of those would compare equal below.
  ASSERT_FALSE(mesh.empty());
  std::string integers = text;
  for (const std::string real : {"\"value\": 1.0", "\"value\": 3.0"}) {
    const auto at = integers.find(real);
    ASSERT_NE(at, std::string::npos);
    // Cuts the last two characters: "value": 3.0 becomes "value": 3.
    integers.replace(at, real.size(), real.substr(0, real.size() - 2));
  }
  ASSERT_EQ(p.run(integers, &as_integer), 0) << as_integer;
  // CPU times differ from run to run, so those lines are dropped before comparing.
  const auto untimed = [](const std::string &out) {
    std::string kept;
    for (const std::string &line : lines_of(out))
      if (line.find("CPU Time") == std::string::npos)
        kept += line + "\n";
    return kept;
  };
  EXPECT_EQ(untimed(as_integer), untimed(as_real));
  // Reads the file again, now after the second run in the same root.
  EXPECT_EQ(eto(), mesh);
}

} // namespace
