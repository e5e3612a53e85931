// Whole runs through the host: a surface analysis "surf" (molv4AIM.so)
// linked to the volume analysis "vol" (molv3AIM.so); the volume grid's
// files, counts and enclosed volume.
#include "molv3aim_fixture.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{

// Drives the surface and volume analyses through the host's own calls. start() tags the bodies,
// loads both analyses and links them, run() executes surface then volume and keeps what they
// print, and count() asks the volume analysis for one output. They must be called in that order,
// since start() sets the handles the others use. The tests compare the printed counts with the
// outputs, then read the grid back from disk and sum its tetrahedra to compare with the exact
// volume of the geometry.
struct E2e {
  VolHost h;
  aimContext *surf = nullptr;
  std::string printed, errorText;

  void start(std::vector<ego> bodies)
  {
    for (ego b : bodies) {
      int n = 0;
      ego *faces = nullptr;
      EXPECT_EQ(GX_getBodyTopos(b, nullptr, GX_FACE, &n, &faces), 0);
      // One name on all faces gives a single boundary group, which the ".mapbc" check below relies
      // on.
      for (int f = 0; f < n; ++f)
        EXPECT_EQ(GX_attributeAdd(faces[f], "vornGroup", GX_ATTRSTRING, 0, nullptr, nullptr, "wall"), 0);
      GX_free(faces);
      VolHost::add_real(b, "vornMeshLength", 1.0);
    }
    h.set_bodies(bodies);
    // Loading output is dropped here. GoogleTest allows one stdout capture at a time, so this one
    // must end before run() starts its own.
    testing::internal::CaptureStdout();
    EXPECT_EQ(vorn_loadAnalysis(h.p, "molv4AIM", "surf", &surf), 0);
    EXPECT_EQ(vorn_loadAnalysis(h.p, "molv3AIM", "vol", &h.c), 0);
    testing::internal::GetCapturedStdout();
    const int out = vorn_outputIndex(surf, "Surface_Mesh");
    EXPECT_EQ(vorn_linkInput(h.c, inSurface_Mesh, surf, out, nullptr, nullptr), 0);
    h.set_text("Proj_Name", "samples");
    // Coarse surfaces keep the runs short.
    hostValue scale;
    vorn_initValue(&scale);
    scale.type = HOST_DOUBLE;
    scale.vals.real = 0.25;
    scale.nullState = HOST_NOTNULL;
    EXPECT_EQ(vorn_setInput(surf, vorn_inputIndex(surf, "max_scale"), &scale), 0);
  }
  int run()
  {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = vorn_runAnalysis(surf);
    if (status == 0)
      status = vorn_runAnalysis(h.c);
    // Printed while stdout is still captured, so the volume analysis's errors end up in `printed`;
    // after the next line they would miss it.
    vorn_printErrors(h.c, stdout);
    printed = testing::internal::GetCapturedStdout();
    errorText = testing::internal::GetCapturedStderr();
    return status;
  }
  int count(int index)
  {
    hostValue *v = nullptr;
    EXPECT_EQ(vorn_calcOutput(h.c, index, &v), 0) << index;
    // Without a value the result is -1, which no real count can equal.
    return v ? v->vals.integer : -1;
  }
};

std::string e2e_text(const std::string &path)
{
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(VolEndToEnd, BoxIsFilledWithTetrahedraOfItsVolume)
{
  E2e e;
  e.start({e.h.box(0, 0, 0, 1, 1, 1)});
  ASSERT_EQ(e.run(), 0) << e.printed;
  const size_t getting = e.printed.find("Getting volume mesh\n");
  ASSERT_NE(getting, std::string::npos) << e.printed;
  // Searching from `getting` also checks the order: the counts must follow the heading.
  EXPECT_NE(e.printed.find("Volume mesh:\n\tNumber of nodes          = ", getting), std::string::npos)
      << e.printed;
  const int nodes = e.count(outNumberOfNode), tets = e.count(outNumberOfTet), tris = e.count(outNumberOfTri);
  EXPECT_GT(tets, 0);
  EXPECT_EQ(e.count(outNumberOfElement), tets);
  EXPECT_EQ(e.count(outNumberOfHex), 0);
  EXPECT_NE(e.printed.find("\tNumber of nodes          = " + std::to_string(nodes) + "\n"),
            std::string::npos);
  EXPECT_NE(e.printed.find("\tNumber of tetrahedrals   = " + std::to_string(tets) + "\n"), std::string::npos);
  EXPECT_NE(e.printed.find("\tNumber of triangles      = " + std::to_string(tris) + "\n"), std::string::npos);
  EXPECT_EQ(e2e_text(e.h.vol_dir() + "/samples.mapbc"), "1\n1 0 wall\n");
  // The grid read back encloses the box's volume.
  aimMeshRef ref{};
  const std::string base = e.h.vol_dir() + "/samples";
  // The name has no suffix, and `ref` only points into `base`, so `base` has to outlive the reads.
  ref.fileName = const_cast<char *>(base.c_str());
  aimMeshPair pair{nullptr, &ref};
  ASSERT_EQ(aim_readBinaryUgrid(e.h.c, &pair), 0);
  double volume = 0;
  const aimMeshData &m = *pair.meshData;
  for (int g = 0; g < m.nElemGroup; ++g) {
    const aimMeshElemGroup &grp = m.elemGroups[g];
    if (grp.topology != AIM_TET)
      continue;
    for (int t = 0; t < grp.elementCount; ++t) {
      // Four node numbers per tetrahedron, counted from 1: node 1 is verts[0], hence the "- 1"
      // below.
      const int *n = grp.elements + 4 * t;
      const double *a = m.verts[n[0] - 1], *b = m.verts[n[1] - 1], *c = m.verts[n[2] - 1],
                   *d = m.verts[n[3] - 1];
      const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                   v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
                   w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
      // The triple product u . (v x w) is six times the signed volume. Corners (0,0,0), (1,0,0),
      // (0,1,0), (0,0,1) give 1, a volume of 1/6. The sign is checked for each tetrahedron,
      // because an inverted one would subtract from the sum and could hide an overlap elsewhere.
      const double six = u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                         u[2] * (v[0] * w[1] - v[1] * w[0]);
      EXPECT_GT(six, 0) << t;
      volume += six / 6;
    }
  }
  // The box has flat sides, so the tetrahedra must add up to 1 x 1 x 1 with only rounding left
  // over.
  EXPECT_NEAR(volume, 1.0, 1e-9);
  // Two steps: first what the mesh record holds, then the record itself.
  EXPECT_EQ(aim_freeMeshData(pair.meshData), 0);
  GX_free(pair.meshData);
  // The default output grid lands beside the mesh files.
  EXPECT_TRUE(std::filesystem::exists(base + ".b8.ugrid"));
  // A relative path, so this looks in the working folder, where a name built from an empty base
  // would land.
  EXPECT_FALSE(std::filesystem::exists(".b8.ugrid"));
}

} // namespace

namespace
{

TEST(VolEndToEnd, BoxInsideAFarFieldBoxFillsTheSpaceBetween)
{
  E2e e;
  // The last three arguments are sizes: the outer box runs from -1 to 2 on each axis and encloses
  // the unit cube.
  e.start({e.h.box(0, 0, 0, 1, 1, 1), e.h.box(-1, -1, -1, 3, 3, 3)});
  ASSERT_EQ(e.run(), 0) << e.printed;
  EXPECT_GT(e.count(outNumberOfTet), 0);
  aimMeshRef ref{};
  const std::string base = e.h.vol_dir() + "/samples";
  ref.fileName = const_cast<char *>(base.c_str());
  aimMeshPair pair{nullptr, &ref};
  ASSERT_EQ(aim_readBinaryUgrid(e.h.c, &pair), 0);
  double volume = 0;
  const aimMeshData &m = *pair.meshData;
  for (int g = 0; g < m.nElemGroup; ++g) {
    const aimMeshElemGroup &grp = m.elemGroups[g];
    // The topology test sits in the loop condition, so groups of other element types run zero
    // times and are never read with a stride of four.
    for (int t = 0; grp.topology == AIM_TET && t < grp.elementCount; ++t) {
      const int *n = grp.elements + 4 * t;
      const double *a = m.verts[n[0] - 1], *b = m.verts[n[1] - 1], *c = m.verts[n[2] - 1],
                   *d = m.verts[n[3] - 1];
      const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                   v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
                   w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
      volume += (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                 u[2] * (v[0] * w[1] - v[1] * w[0])) /
                6;
    }
  }
  // The outer box holds 3 x 3 x 3 = 27 and the cube 1, so 26 is left. A mesh that also filled the
  // cube would give 27.
  EXPECT_NEAR(volume, 27.0 - 1.0, 1e-9);
  EXPECT_EQ(aim_freeMeshData(pair.meshData), 0);
  GX_free(pair.meshData);
}

} // namespace

namespace
{

// A block set on part of the cube's face: the two surfaces would lie on
// each other there without matching, which the volume mesher cannot
// recover. The surface analysis finds the contact before any meshing and
// names it; the volume analysis writes nothing. (How a failed volume run
// leaves its failure files: VolRunEnd.)
TEST(VolEndToEndBadInput, BodiesMeetingOnPartOfAFaceAreRefusedBeforeMeshing)
{
  E2e e;
  // The second box starts at x = 1, where the cube ends, and spans 0.25 to 0.75 in y and z, so its
  // side lies inside the cube's face. The third box encloses both.
  e.start({e.h.box(0, 0, 0, 1, 1, 1), e.h.box(1, 0.25, 0.25, 1, 0.5, 0.5), e.h.box(-1, -1, -1, 4, 3, 3)});
  EXPECT_NE(e.run(), 0);
  // Both streams are searched, since run() prints only the volume analysis's errors into `printed`
  // and the failure belongs to the surface analysis.
  EXPECT_NE((e.printed + e.errorText).find("Bodies 1 and 2 touch over part of a face"), std::string::npos)
      << e.printed << e.errorText;
  EXPECT_FALSE(std::filesystem::exists(e.h.vol_dir() + "/molv3_surf_debug.tec"));
  EXPECT_FALSE(std::filesystem::exists(e.h.vol_dir() + "/samples.lb8.ugrid"));
}

} // namespace
