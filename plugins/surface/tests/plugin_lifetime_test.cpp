// The surface plug-in leaves nothing of its own in the libraries the process
// keeps after unloading it: once a problem has run through molv4AIM.so (and
// the host has unloaded it), the kernel's uv map still works in the same
// process, also after a problem that loads a second plug-in before or after
// it.
#include "cad_samples.h"
#include "molv4aim_fixture.h"

#include <cstdlib>
#include <fstream>

namespace
{

// The kernel's uv map of the unit square made of two triangles, with its
// own allocators: 0 and four boundary edges when the kernel library holds
// nothing of an unloaded plug-in.
void expect_kernel_maps_two_triangles()
{
  int32_t nbedge = 0, nbface = 2, nnode = 4;
  int32_t *work = nullptr, *inibe = nullptr;
  double *u = nullptr;
  auto *inibf = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * 9));
  auto *x = static_cast<double *>(std::malloc(sizeof(double) * 15));
  const int32_t tri[9] = {0, 0, 0, 1, 2, 3, 1, 3, 4};
  const double xyz[15] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  std::copy(tri, tri + 9, inibf);
  std::copy(xyz, xyz + 15, x);
  EXPECT_EQ(uvmap_gen_uv(0, &nbedge, &nbface, &nnode, &work, &inibe, &inibf, &x, &u), 0);
  EXPECT_EQ(nbedge, 4);
  std::free(work), std::free(inibe), std::free(u), std::free(inibf), std::free(x);
}

struct LifetimeProblem {
  ScratchDir dir;
  std::string box = dir.file("box_hole.step");
  LifetimeProblem() { EXPECT_TRUE(cad_samples::write_step(cad_samples::holed_box(), box)); }

  // Runs a problem on the box with these analyses (JSON array members).
  int run(const std::string &analyses, std::string *out)
  {
    const std::string path = dir.file("problem.json");
    std::ofstream(path) << R"({"geometry": [{"file": ")" << box << R"("}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0}],
 "analyses": [)" << analyses
                        << "]}";
    testing::internal::CaptureStdout();
    const int status = vorn_runProblemFile(path.c_str(), dir.file("run").c_str(), MOLV4AIM_ZIR_ROOT, 0);
    *out = testing::internal::GetCapturedStdout();
    return status;
  }
};

// A coarse mesh without automatic spacing: the run is what matters here.
const char *const surface = R"({"name": "surf", "aim": "molv4AIM",
  "inputs": {"Proj_Name": "box", "Mesh_Length_Factor": 4, "Mesh_Gen_Input_String": "auto_mode=0"}})";
const char *const other = R"({"name": "other", "aim": "meshTestAIM"})";

TEST(PluginLifetime, KernelServesAfterTheSurfacePluginRanAndWasUnloaded)
{
  LifetimeProblem p;
  std::string out;
  ASSERT_EQ(p.run(surface, &out), 0) << out;
  expect_kernel_maps_two_triangles();
}

TEST(PluginLifetime, KernelServesAfterTwoPluginsInEitherOrder)
{
  for (const std::string &analyses :
       {std::string(surface) + ", " + other, std::string(other) + ", " + surface}) {
    SCOPED_TRACE(analyses);
    LifetimeProblem p;
    std::string out;
    ASSERT_EQ(p.run(analyses, &out), 0) << out;
    expect_kernel_maps_two_triangles();
  }
}

} // namespace
