// The sample problem end to end: the host runs meshTestAIM on two boxes,
// which writes an STL file in post-analysis and, for the linked analysis, a
// VTK file in centimetres; an independent reader (meshio) reads both.
#include "run_python.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

TEST(BoxMesh, HostWritesStlAndLinkedVtkInCentimetres)
{
  ScratchDir dir;
  const std::string root = dir.file("root");
  const char *old = std::getenv("ZIR_ROOT");
  const std::string saved = old ? old : "";
  setenv("ZIR_ROOT", std::filesystem::path(AIMUTIL_LIB_DIR).parent_path().c_str(), 1);
  std::string out;
  const int status = run_python(
      {AIMUTIL_HOST_PROGRAM, std::string(AT_TEST_DATA_DIR) + "/box_mesh.json", "--root", root}, &out);
  if (old)
    setenv("ZIR_ROOT", saved.c_str(), 1);
  else
    unsetenv("ZIR_ROOT");
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("meshTestAIM: 2 bodies,"), std::string::npos) << out;
  const std::string stl = root + "/surf/box.stl", vtk = root + "/surf/box.vtk";
  ASSERT_TRUE(std::filesystem::exists(stl));
  ASSERT_TRUE(std::filesystem::exists(vtk));

  const std::string script = R"(
import sys
try:
    import meshio
except ImportError:
    sys.exit(3)
s = meshio.read(sys.argv[1])
v = meshio.read(sys.argv[2])
st = sum(len(c.data) for c in s.cells if c.type == "triangle")
vt = sum(len(c.data) for c in v.cells if c.type == "triangle")
print(st, vt, abs(v.points).max() / abs(s.points).max())
)";
  std::string result;
  const int rc = run_python({"/usr/bin/python3", "-c", script, stl, vtk}, &result);
  if (rc == Meshio_Missing)
    UG_SKIP_WITHOUT_TOOL("python3-meshio is not installed");
  ASSERT_EQ(rc, 0) << result;
  int stlTris = 0, vtkTris = 0;
  double ratio = 0;
  ASSERT_EQ(std::sscanf(result.c_str(), "%d %d %lf", &stlTris, &vtkTris, &ratio), 3) << result;
  EXPECT_GT(stlTris, 0);
  EXPECT_EQ(stlTris, vtkTris);
  EXPECT_NEAR(ratio, 100.0, 1e-4);
}

} // namespace
