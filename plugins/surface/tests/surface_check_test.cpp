// The driver's check of the finished surface before its tessellations are
// saved: the kernel's own tessellations of two boxes pass; a face grid with
// most of its triangles missing (a face pinched to a sliver) or run the
// wrong way round is refused with one line per failed face, and a run that
// fails there leaves the debug model as any failed mesher run does.
#include "gexon_molv4.h"
#include "molv4aim_fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace
{

struct CheckHost : SurfHost {
  std::vector<ego> bodies, tess;
  CheckHost()
  {
    bodies = {box(0, 0, 0, 2, 1, 1), box(3, 0, 0, 1, 1, 1)};
    set_bodies(bodies);
    make_direct();
    for (ego b : bodies) {
      const double params[3] = {0.3, 0.01, 20};
      ego t = nullptr;
      EXPECT_EQ(GX_makeTessBody(b, params, &t), 0);
      tess.push_back(t);
    }
  }
  ~CheckHost()
  {
    for (ego t : tess)
      (void)GX_deleteObject(t);
  }
  int check()
  {
    return molv4_check_surfaces(c, static_cast<int>(bodies.size()), static_cast<int>(tess.size()),
                                tess.data());
  }
};

enum class Fault { FewTriangles, Reversed };

// Body b's tessellation again, with face f broken: only its first triangle
// kept, or every triangle run the other way round.
ego broken(ego body, ego good, int f, Fault fault)
{
  ego t = nullptr;
  EXPECT_EQ(GX_initTessBody(body, &t), 0);
  int nedge = 0, nface = 0;
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_EDGE, &nedge, nullptr), 0);
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr), 0);
  for (int e = 1; e <= nedge; ++e) {
    int n = 0;
    const double *xyz = nullptr, *tp = nullptr;
    EXPECT_EQ(GX_getTessEdge(good, e, &n, &xyz, &tp), 0);
    EXPECT_EQ(GX_setTessEdge(t, e, n, xyz, tp), 0);
  }
  for (int k = 1; k <= nface; ++k) {
    int n = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    EXPECT_EQ(GX_getTessFace(good, k, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric), 0);
    std::vector<int> kept(tris, tris + 3 * nt);
    if (k == f && fault == Fault::FewTriangles)
      kept.resize(3);
    if (k == f && fault == Fault::Reversed)
      for (size_t i = 0; i < kept.size(); i += 3)
        std::swap(kept[i + 1], kept[i + 2]);
    EXPECT_EQ(GX_setTessFace(t, k, n, xyz, uv, static_cast<int>(kept.size() / 3), kept.data()), 0);
  }
  return t;
}

double face_mesh_area(ego tess, int f)
{
  int n = 0, nt = 0;
  const double *xyz = nullptr, *uv = nullptr;
  const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
  EXPECT_EQ(GX_getTessFace(tess, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric), 0);
  double area = 0;
  for (int t = 0; t < nt; ++t) {
    const double *a = xyz + 3 * (tris[3 * t] - 1), *b = xyz + 3 * (tris[3 * t + 1] - 1),
                 *c = xyz + 3 * (tris[3 * t + 2] - 1);
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                 v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    area += 0.5 * std::sqrt(std::pow(u[1] * v[2] - u[2] * v[1], 2) + std::pow(u[2] * v[0] - u[0] * v[2], 2) +
                            std::pow(u[0] * v[1] - u[1] * v[0], 2));
  }
  return area;
}

std::string face_line(int f, int b, double mesh, double surface)
{
  char line[160];
  std::snprintf(line, sizeof line, "Face %d of body %d: mesh area %g, surface area %g", f, b, mesh, surface);
  return line;
}

TEST(SurfaceCheck, TheKernelsOwnTessellationsPass)
{
  CheckHost h;
  EXPECT_EQ(h.check(), 0);
  EXPECT_EQ(h.errors().find("Error"), std::string::npos);
}

TEST(SurfaceCheck, APinchedFaceIsRefusedWithItsAreas)
{
  CheckHost h;
  ego bad = broken(h.bodies[1], h.tess[1], 3, Fault::FewTriangles);
  std::swap(h.tess[1], bad);
  (void)GX_deleteObject(bad);
  EXPECT_EQ(h.check(), AIM_SYSTEMERR);
  ego face = SurfHost::face(h.bodies[1], 3);
  double surface = 0;
  ASSERT_EQ(GX_getArea(face, &surface), 0);
  const std::string errors = h.errors(); // printing empties the list
  EXPECT_TRUE(
      has_block(lines_of(errors), {"  Error: " + face_line(3, 2, face_mesh_area(h.tess[1], 3), surface)}))
      << errors;
  EXPECT_NE(errors.find("Body 2: surface is not closed"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("of body 1"), std::string::npos) << errors;
}

TEST(SurfaceCheck, AFaceRunTheWrongWayRoundLeavesTheSurfaceOpen)
{
  CheckHost h;
  ego bad = broken(h.bodies[0], h.tess[0], 1, Fault::Reversed);
  std::swap(h.tess[0], bad);
  (void)GX_deleteObject(bad);
  EXPECT_EQ(h.check(), AIM_SYSTEMERR);
  const std::string errors = h.errors();
  EXPECT_NE(errors.find("Body 1: surface is not closed"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("Face "), std::string::npos) << errors;
}

TEST(SurfaceCheck, AnInsideOutSurfaceIsRefused)
{
  CheckHost h;
  ego bad = h.tess[0];
  for (int f = 1; f <= 6; ++f) {
    ego next = broken(h.bodies[0], bad, f, Fault::Reversed);
    if (bad != h.tess[0])
      (void)GX_deleteObject(bad);
    bad = next;
  }
  std::swap(h.tess[0], bad);
  (void)GX_deleteObject(bad);
  EXPECT_EQ(h.check(), AIM_SYSTEMERR);
  EXPECT_TRUE(has_block(lines_of(h.errors()), {"  Error: Body 1: enclosed volume -2 is not positive"}))
      << h.errors();
}

} // namespace

namespace
{

// Mesh files group the faces by vornGroup: a face without one is refused in
// pre-analysis, before any meshing, when Mesh_Format asks for files, and
// accepted when it asks for none.
TEST(SurfaceCheck, MeshFilesNeedAVornGroupOnEveryFaceBeforeMeshing)
{
  for (const bool files : {true, false}) {
    SCOPED_TRACE(files);
    ScratchDir dir;
    const std::string problem = dir.file("problem.json"), root = dir.file("run");
    std::ofstream(problem) << R"({"geometry": [{"primitive": "box", "origin": [0, 0, 0], "size": [2, 1, 1]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": [1, 2, 3, 4, 5], "name": "vornGroup", "value": "wall"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Mesh_Gen_Input_String": "auto_mode=0")"
                           << (files ? R"(, "Mesh_Format": ["vtk"])" : "") << "}}]}";
    ZirRoot zir;
    testing::internal::CaptureStdout();
    const int status = vorn_runProblemFile(problem.c_str(), root.c_str(), MOLV4AIM_ZIR_ROOT, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    if (!files) {
      EXPECT_EQ(status, 0) << out;
      continue;
    }
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("No vornGroup attribute found on Face 6, unable to assign a index value"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("MOLV4    :"), std::string::npos) << out; // the mesher never ran
    EXPECT_FALSE(std::filesystem::exists(root + "/surf/molv4_0.eto"));
  }
}

} // namespace
