// Runs that reach the surface mesher: a set-up the adaptor refuses leaves
// only the debug model, which carries the run's mesher parameters; the
// process's case name as it was before a run, whatever its end.
#include "cad_samples.h"
#include "molv4aim_fixture.h"
#include "ug_param_test_util.h"

#include <fstream>

namespace
{

TEST(MesherRun, RefusedSetUpLeavesOnlyTheDebugModelWithTheRunsParameters)
{
  ScratchDir dir;
  const std::string problem = dir.file("problem.json"), root = dir.file("run");
  std::string attributes = R"({"body": 1, "name": "vornMeshLength", "value": 1.0},
    {"body": 1, "faces": [1], "name": "MOLV_GBC", "value": "FARFIELD_RU3_GBC"})";
  for (int f = 2; f <= 6; ++f)
    attributes += R"(, {"body": 1, "faces": [)" + std::to_string(f) +
                  R"(], "name": "MOLV_GBC", "value": "-STD_RU3_GBC"})";
  std::ofstream(problem) << R"({"geometry": [{"primitive": "box", "origin": [0, 0, 0], "size": [2, 1, 1]}],
 "attributes": [)" << attributes
                         << R"(],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Mesh_Gen_Input_String": "auto_mode=0"}}]})";
  testing::internal::CaptureStdout();
  const int status = vorn_runProblemFile(problem.c_str(), root.c_str(), MOLV4AIM_ZIR_ROOT, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("3257"), std::string::npos) << out;
  const std::string debug = root + "/surf/molv4_debug.gexon";
  EXPECT_TRUE(has_block(lines_of(out), {"  Error: MOLV4 mesh generation failed...",
                                        "  An GEXON file with all MOLV4 parameters",
                                        "  has been written to '" + debug + "'"}))
      << out;
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(root + "/surf")) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "molv4_debug.gexon");
  }
  EXPECT_EQ(files, 1);
  ego context = nullptr, model = nullptr;
  ASSERT_EQ(GX_open(&context), 0);
  ASSERT_EQ(GX_loadModel(context, 0, debug.c_str(), &model), 0);
  int atype = 0, len = 0;
  const double *reals = nullptr;
  ASSERT_EQ(GX_attributeRet(model, "MOLV4_ref_len", &atype, &len, nullptr, &reals, nullptr), 0);
  EXPECT_EQ(atype, GX_ATTRREAL);
  EXPECT_EQ(reals[0], 1.0);
  (void)GX_close(context);
}

// Top-level kernel objects of the context that holds `member` (itself
// one): how many there are of class `oclass`, or of every other class.
int context_objects(ego member, int oclass, bool of_class = true)
{
  ego first = member, other = nullptr;
  while (GX_getInfo(first, nullptr, nullptr, nullptr, &other, nullptr) == 0 && other)
    first = other;
  int n = 0, c = 0;
  for (ego at = first; at; at = other) {
    if (GX_getInfo(at, &c, nullptr, nullptr, nullptr, &other) != 0)
      break;
    n += (c == oclass) == of_class;
  }
  return n;
}

// After a whole run and the plug-in's clean-up the kernel holds what it held
// before plus the tessellations, one per body, which are the host's from the
// moment they are attached.
TEST(MesherRun, CleanUpHandsBackEveryKernelObjectOfTheRun)
{
  SurfHost h;
  std::vector<ego> bodies = {h.box(0, 0, 0, 2, 1, 1), h.box(3, 0, 0, 1, 1, 1)};
  SurfHost::add_real(bodies[0], "vornMeshLength", 1.0);
  h.set_bodies(bodies);
  h.make_direct();
  ASSERT_FALSE(HasFatalFailure());
  h.set_real("Mesh_Length_Factor", 2.0);
  const int others = context_objects(bodies[0], GX_TESSELLATION, false);
  ASSERT_EQ(context_objects(bodies[0], GX_TESSELLATION), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(aimUpdateState(h.direct, h.c, h.inputs()), 0);
  h.c->entryPoint = AIM_PHASE_PRE;
  EXPECT_EQ(aimPreAnalysis(h.direct, h.c, h.inputs()), 0);
  h.c->entryPoint = AIM_PHASE_POST;
  EXPECT_EQ(aimPostAnalysis(h.direct, h.c, 0, h.inputs()), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(context_objects(bodies[0], GX_TESSELLATION), 2) << out;
  aimCleanup(h.direct);
  h.direct = nullptr;
  EXPECT_EQ(context_objects(bodies[0], GX_TESSELLATION, false), others);
  EXPECT_EQ(context_objects(bodies[0], GX_TESSELLATION), 2);
}

// A run names the mesher's debug files after Proj_Name in the analysis
// directory through the process's case name of the meshing libraries, and
// puts back the one it found, whether it meshed or the mesher failed (in a
// child: the case name is process-wide).
TEST(MesherRun, TheCaseNameIsPutBackAfterTheRun)
{
  const struct {
    const char *what, *words; // Mesh_Gen_Input_String
    int status;
  } rows[] = {{"a run that meshes", nullptr, 0}, {"a run the mesher fails", "auto_mode=0", AIM_SYSTEMERR}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    run_in_child([&] {
      ug_set_case_name("before");
      SurfHost h;
      ego body = h.box(0, 0, 0, 2, 1, 1);
      SurfHost::add_real(body, "vornMeshLength", 1.0);
      // With the words, the set-up the adaptor refuses (the faces'
      // boundary conditions without automatic spacing).
      for (int f = 1; r.words && f <= 6; ++f)
        SurfHost::add_text(SurfHost::face(body, f), "MOLV_GBC", f == 1 ? "FARFIELD_RU3_GBC" : "-STD_RU3_GBC");
      h.set_bodies({body});
      h.make_direct();
      ASSERT_FALSE(HasFatalFailure());
      if (r.words)
        h.set_text("Mesh_Gen_Input_String", r.words);
      int status = -1;
      const CapturedOutput out = capture_output([&] {
        EXPECT_EQ(aimUpdateState(h.direct, h.c, h.inputs()), 0);
        h.c->entryPoint = AIM_PHASE_PRE;
        status = aimPreAnalysis(h.direct, h.c, h.inputs());
      });
      EXPECT_EQ(status, r.status) << out.out << out.err << h.errors();
      std::string name;
      ug_case_name(name);
      EXPECT_EQ(name, "before");
    });
  }
}

} // namespace
