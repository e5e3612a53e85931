// End-to-end runs of the host command's problem files through molv4AIM.so:
// the VTK file read by an outside reader agrees with the outputs, every
// body's surface is closed, consistently oriented and encloses the CAD
// volume, the reloaded tessellations lie on their faces and share their edge
// points bit for bit, the sizing inputs reach the faces they name, and
// bodies that share a face mesh it once, seen from both sides.
//
// The runs use the default automatic spacing (auto_mode 2), which keeps the
// wing's chordwise facets within the 1 % volume check.
#include "cad_samples.h"
#include "molv4aim_fixture.h"
#include "run_python.h"
#include "surface_folds.h"

#include <BRepAlgoAPI_BuilderAlgo.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace
{

TopoDS_Shape moved(const TopoDS_Shape &shape, double dy)
{
  gp_Trsf t;
  t.SetTranslation(gp_Vec(0, dy, 0));
  return BRepBuilderAPI_Transform(shape, t, true).Shape();
}

// Volume by adaptive integration (the default Gauss rule is 20 % off on
// the wing's B-spline face).
double volume(const TopoDS_Shape &shape)
{
  GProp_GProps props;
  BRepGProp::VolumeProperties(shape, props, 1e-9);
  return props.Mass();
}

// "<analysis>.<output> = <value>" of the host's printout; -1 when missing.
int output_of(const std::string &out, const std::string &name)
{
  const std::string key = "surf." + name + " = ";
  const size_t at = out.find(key);
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size());
}

// A problem with its geometry files, run once through the host command.
struct HostRun {
  ScratchDir dir;
  std::vector<TopoDS_Shape> shapes;
  std::vector<std::string> files;
  std::string groups, out;
  int status = -1;

  // A body of the problem, its faces of vornGroup `name`.
  void add(const std::string &name, const TopoDS_Shape &shape)
  {
    groups += R"(, {"body": )" + std::to_string(files.size() + 1) +
              R"(, "faces": "all", "name": "vornGroup", "value": ")" + name + "\"}";
    files.push_back(dir.file(name + ".step"));
    shapes.push_back(shape);
    EXPECT_TRUE(cad_samples::write_step(shape, files.back()));
  }
  // Runs the problem with these attributes and analysis inputs (JSON
  // members, comma separated, after Proj_Name).
  int run(const std::string &attributes, const std::string &inputs)
  {
    std::string geometry;
    for (const std::string &f : files)
      geometry += std::string(geometry.empty() ? "" : ", ") + R"({"file": ")" + f + "\"}";
    const std::string problem = dir.file("problem.json");
    std::ofstream(problem) << R"({"geometry": [)" << geometry << R"(],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0})"
                           << groups << attributes << R"(],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples", )"
                           << inputs << "}}]}";
    ZirRoot zir;
    testing::internal::CaptureStdout();
    status = vorn_runProblemFile(problem.c_str(), root().c_str(), MOLV4AIM_ZIR_ROOT, 0);
    out = testing::internal::GetCapturedStdout();
    return status;
  }
  std::string root() const { return dir.file("run"); }
  std::string surf() const { return root() + "/surf"; }
  std::string eto(size_t i) const { return surf() + "/molv4_" + std::to_string(i) + ".eto"; }
};

// One face of a reloaded tessellation: its points and its triangles
// (1-based into the points).
struct FaceTess {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 3>> tris;
  double box[6];
};

// What the checks of one body's reloaded tessellation found.
struct BodyTess {
  int npts = 0;        // vertices of the tessellation (the vertex-map range)
  int mixed_quads = 0; // sum of the ".mixed" attribute's quad counts
  std::vector<FaceTess> faces;
};

// Reloads body i's tessellation on the body read again from its file and
// checks it: every face boundary point is its edge's point bit for bit and
// lies on the edge, every other point is the face's point at its (u, v),
// within 1e-8 of the model size.
BodyTess reload(const HostRun &r, size_t i)
{
  BodyTess result;
  ego context = nullptr, model = nullptr, geom = nullptr, *children = nullptr, tess = nullptr,
      tbody = nullptr;
  int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr, state = 0;
  double limits[4], box[6];
  EXPECT_EQ(GX_open(&context), 0);
  EXPECT_EQ(GX_loadModel(context, 0, r.files[i].c_str(), &model), 0);
  EXPECT_EQ(GX_getTopology(model, &geom, &oclass, &mtype, limits, &nchild, &children, &senses), 0);
  ego body = children[0];
  EXPECT_EQ(GX_getBoundingBox(body, box), 0);
  const double size = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
  EXPECT_EQ(GX_loadTess(body, r.eto(i).c_str(), &tess), 0) << r.eto(i);
  if (tess == nullptr) {
    (void)GX_close(context);
    return result;
  }
  EXPECT_EQ(GX_statusTessBody(tess, &tbody, &state, &result.npts), GX_SUCCESS);
  int nface = 0, nedge = 0;
  ego *faces = nullptr, *edges = nullptr;
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &nface, &faces), 0);
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_EDGE, &nedge, &edges), 0);
  int atype = 0, len = 0;
  const int *mixed = nullptr;
  const double *reals = nullptr;
  const char *text = nullptr;
  if (GX_attributeRet(tess, ".mixed", &atype, &len, &mixed, &reals, &text) == 0)
    for (int k = 0; k < len; ++k)
      result.mixed_quads += mixed[k];
  double worst = 0;
  int unequal = 0;
  for (int f = 1; f <= nface; ++f) {
    int n = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    EXPECT_EQ(GX_getTessFace(tess, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric), 0);
    FaceTess ft;
    EXPECT_EQ(GX_getBoundingBox(faces[f - 1], ft.box), GX_SUCCESS);
    for (int k = 0; k < n; ++k) {
      ft.xyz.push_back({xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]});
      // An inner point is the face's point at its own (u, v); a boundary
      // point is compared with the closest point of its edge (a CAD edge
      // lies only within its tolerance of its faces), searched from its t.
      double params[2] = {uv[2 * k], uv[2 * k + 1]}, near[18];
      int ne = 0;
      const double *exyz = nullptr, *et = nullptr;
      if (ptype[k] > 0) { // point ptype[k] of edge pindex[k]
        EXPECT_EQ(GX_getTessEdge(tess, pindex[k], &ne, &exyz, &et), 0);
        if (ptype[k] > ne || std::memcmp(&xyz[3 * k], &exyz[3 * (ptype[k] - 1)], 3 * sizeof(double)) != 0) {
          ++unequal;
          continue;
        }
        params[0] = et[ptype[k] - 1];
        EXPECT_EQ(GX_invEvaluateGuess(edges[pindex[k] - 1], &xyz[3 * k], params, near), 0);
      } else {
        EXPECT_EQ(GX_evaluate(faces[f - 1], params, near), 0);
      }
      worst = std::max(worst,
                       std::hypot(near[0] - xyz[3 * k], near[1] - xyz[3 * k + 1], near[2] - xyz[3 * k + 2]));
    }
    for (int t = 0; t < nt; ++t)
      ft.tris.push_back({tris[3 * t], tris[3 * t + 1], tris[3 * t + 2]});
    result.faces.push_back(std::move(ft));
  }
  EXPECT_LE(worst, 1e-8 * size) << "body " << i + 1;
  EXPECT_EQ(unequal, 0) << "body " << i + 1;
  GX_free(faces);
  GX_free(edges);
  (void)GX_deleteObject(tess);
  (void)GX_deleteObject(model);
  EXPECT_EQ(GX_close(context), 0);
  return result;
}

// The outside reader's view of a VTK file: its points, triangles and quads,
// and per vertex range (one per body, in order) the number of element sides
// not run exactly once each way and the enclosed volume.
struct VtkView {
  bool skipped = false;
  int points = -1, triangles = -1, quads = -1;
  std::vector<int> bad;
  std::vector<double> volume;
};

VtkView read_vtk(const std::string &path, const std::vector<int> &ranges)
{
  static const char *script = R"(
import sys
try:
    import meshio
except ImportError:
    sys.exit(3)
m = meshio.read(sys.argv[1])
p = m.points
elems = [list(e) for c in m.cells if c.type in ("triangle", "quad") for e in c.data]
ntri = sum(len(c.data) for c in m.cells if c.type == "triangle")
nquad = sum(len(c.data) for c in m.cells if c.type == "quad")
print(len(p), ntri, nquad)
start = 0
for n in (int(a) for a in sys.argv[2:]):
    sides, vol, bad = {}, 0.0, 0
    for e in elems:
        if not start <= e[0] < start + n:
            continue
        bad += sum(1 for x in e if not start <= x < start + n)
        for k in range(len(e)):
            u, v = e[k], e[(k + 1) % len(e)]
            sides[(u, v)] = sides.get((u, v), 0) + 1
        for k in range(1, len(e) - 1):
            a, b, c = p[e[0]], p[e[k]], p[e[k + 1]]
            vol += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0])
                    + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0
    bad += sum(1 for (u, v), k in sides.items() if k != 1 or sides.get((v, u), 0) != 1)
    print(bad, repr(vol))
    start += n
)";
  std::vector<std::string> args = {"/usr/bin/python3", "-c", script, path};
  for (int n : ranges)
    args.push_back(std::to_string(n));
  std::string text;
  VtkView view;
  const int rc = run_python(args, &text);
  if (rc == Meshio_Missing) {
    view.skipped = true;
    return view;
  }
  EXPECT_EQ(rc, 0) << text;
  std::istringstream in(text);
  in >> view.points >> view.triangles >> view.quads;
  for (size_t i = 0; i < ranges.size(); ++i) {
    int bad = -1;
    double vol = 0;
    in >> bad >> vol;
    view.bad.push_back(bad);
    view.volume.push_back(vol);
  }
  return view;
}

// Every body of the run closed, oriented and of its CAD volume (within 1 %)
// in the VTK file; the file's counts are the outputs'. Answers the bodies'
// reloaded tessellations.
std::vector<BodyTess> check_bodies(const HostRun &r, const std::string &vtk)
{
  std::vector<BodyTess> bodies;
  std::vector<int> ranges;
  for (size_t i = 0; i < r.files.size(); ++i) {
    bodies.push_back(reload(r, i));
    ranges.push_back(bodies.back().npts);
  }
  const VtkView v = read_vtk(vtk, ranges);
  if (v.skipped) {
    ug_missing_tool("python3-meshio is not installed: the VTK checks are skipped");
    return bodies;
  }
  EXPECT_EQ(v.points, output_of(r.out, "NumberOfNode"));
  EXPECT_EQ(v.triangles, output_of(r.out, "NumberOfTri"));
  EXPECT_EQ(v.quads, output_of(r.out, "NumberOfQuad"));
  for (size_t i = 0; i < r.files.size(); ++i) {
    EXPECT_EQ(v.bad[i], 0) << "body " << i + 1;
    const double cad = volume(r.shapes[i]);
    EXPECT_NEAR(v.volume[i], cad, 0.01 * cad) << "body " << i + 1;
  }
  return bodies;
}

// The sharpest dihedral angle over the whole of a body's tessellation, the
// sides between its faces included.
surface_folds::Fold sharpest_fold(const BodyTess &b)
{
  std::vector<surface_folds::Triangle> all;
  for (const FaceTess &f : b.faces)
    for (const auto &t : f.tris)
      all.push_back({f.xyz[t[0] - 1], f.xyz[t[1] - 1], f.xyz[t[2] - 1]});
  return surface_folds::sharpest(all);
}

// The same of body i's tessellation as saved, read without the point checks
// of reload().
surface_folds::Fold sharpest_fold(const HostRun &r, size_t i)
{
  std::vector<surface_folds::Triangle> all;
  ego context = nullptr, model = nullptr, geom = nullptr, *children = nullptr, tess = nullptr;
  int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr, nface = 0;
  double limits[4];
  EXPECT_EQ(GX_open(&context), 0);
  EXPECT_EQ(GX_loadModel(context, 0, r.files[i].c_str(), &model), 0);
  EXPECT_EQ(GX_getTopology(model, &geom, &oclass, &mtype, limits, &nchild, &children, &senses), 0);
  EXPECT_EQ(GX_loadTess(children[0], r.eto(i).c_str(), &tess), 0) << r.eto(i);
  EXPECT_EQ(GX_getBodyTopos(children[0], nullptr, GX_FACE, &nface, nullptr), 0);
  for (int f = 1; tess != nullptr && f <= nface; ++f) {
    int n = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    EXPECT_EQ(GX_getTessFace(tess, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric), 0);
    for (int t = 0; t < nt; ++t) {
      surface_folds::Triangle p;
      for (int k = 0; k < 3; ++k) {
        const int j = tris[3 * t + k] - 1;
        p[k] = {xyz[3 * j], xyz[3 * j + 1], xyz[3 * j + 2]};
      }
      all.push_back(p);
    }
  }
  if (tess != nullptr)
    (void)GX_deleteObject(tess);
  (void)GX_close(context);
  return surface_folds::sharpest(all);
}

double median_edge(const FaceTess &f)
{
  std::vector<double> lengths;
  for (const auto &t : f.tris)
    for (int k = 0; k < 3; ++k) {
      const auto &a = f.xyz[t[k] - 1], &b = f.xyz[t[(k + 1) % 3] - 1];
      lengths.push_back(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
    }
  if (lengths.empty())
    return 0.0;
  std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
  return lengths[lengths.size() / 2];
}

// The face of the body lying in the plane x = x0.
const FaceTess *face_at_x(const BodyTess &b, double x0)
{
  for (const FaceTess &f : b.faces)
    if (std::abs(f.box[0] - x0) < 1e-9 && std::abs(f.box[3] - x0) < 1e-9)
      return &f;
  return nullptr;
}

std::string face_of_box_at_x2(const std::string &step)
{
  // The box's end face x = 2 in the kernel's order (as the demonstration
  // finds it).
  ego context = nullptr, model = nullptr, geom = nullptr, *children = nullptr;
  int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr, nface = 0, found = 0;
  double limits[4];
  ego *faces = nullptr;
  EXPECT_EQ(GX_open(&context), 0);
  EXPECT_EQ(GX_loadModel(context, 0, step.c_str(), &model), 0);
  EXPECT_EQ(GX_getTopology(model, &geom, &oclass, &mtype, limits, &nchild, &children, &senses), 0);
  EXPECT_EQ(GX_getBodyTopos(children[0], nullptr, GX_FACE, &nface, &faces), 0);
  for (int f = 0; f < nface; ++f) {
    double box[6];
    EXPECT_EQ(GX_getBoundingBox(faces[f], box), GX_SUCCESS);
    if (std::abs(box[0] - 2) < 1e-9 && std::abs(box[3] - 2) < 1e-9)
      found = f + 1;
  }
  GX_free(faces);
  (void)GX_close(context);
  return std::to_string(found);
}

TEST(EndToEnd, SamplesAreClosedOnTheirFacesOfTheirVolumesAndSizedByMaxScale)
{
  HostRun r;
  r.add("box_hole", cad_samples::holed_box());
  r.add("sphere_cylinder", moved(cad_samples::sphere_cylinder(), 4));
  r.add("wing", moved(cad_samples::naca_wing(), 7));
  ASSERT_EQ(r.run("", R"("Mesh_Format": ["vtk"])"), 0) << r.out;
  for (const char *line : {"Body 1 (of 3)", "Body 3 (of 3)", "surf.Done = true"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  const std::vector<BodyTess> bodies = check_bodies(r, r.surf() + "/samples.vtk");
  ASSERT_EQ(bodies.size(), 3u);
  // No pair of trias folded back onto each other: a fold keeps a surface
  // closed and of its volume, and the volume mesher refuses it. (The
  // sharpest edge of the samples, the wing's trailing edge, is over ten
  // degrees.)
  for (size_t i = 0; i < bodies.size(); ++i) {
    const surface_folds::Fold fold = sharpest_fold(bodies[i]);
    EXPECT_GE(fold.angle, 5.0) << "body " << i + 1 << " at " << fold.at[0] << ", " << fold.at[1] << ", "
                               << fold.at[2];
  }
  // The box's end faces: max_scale x vornMeshLength.
  for (double x : {0.0, 2.0}) {
    const FaceTess *f = face_at_x(bodies[0], x);
    ASSERT_NE(f, nullptr) << x;
    EXPECT_NEAR(median_edge(*f), 0.1, 0.3 * 0.1) << "end face x = " << x;
  }
}

// The bounding box of the body of a STEP file, as the kernel gives it.
void body_box(const std::string &step, double box[6])
{
  ego context = nullptr, model = nullptr, geom = nullptr, *children = nullptr;
  int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
  double limits[4];
  EXPECT_EQ(GX_open(&context), 0);
  EXPECT_EQ(GX_loadModel(context, 0, step.c_str(), &model), 0);
  EXPECT_EQ(GX_getTopology(model, &geom, &oclass, &mtype, limits, &nchild, &children, &senses), 0);
  EXPECT_EQ(GX_getBoundingBox(children[0], box), GX_SUCCESS);
  (void)GX_close(context);
}

// The samples inside a far-field box 5 units clear of them, as the volume
// run of the samples meshes them: the box sets the automatic spacing, at
// which the sphere's poles are meshed coarser than alone. A rule that put
// field points about a pole too far from where they were placed folded
// two pairs of trias there (dihedral angles of 0.2 and 0.7 degrees) while
// the surface stayed closed, outward and of its area.
TEST(EndToEnd, SphereInTheSamplesFarFieldBoxHasNoFold)
{
  // The far-field box about the three samples; only the sphere is meshed
  // inside it (the other two have no collapsed ends).
  std::string files[3];
  double joint[6] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  {
    ScratchDir samples;
    const TopoDS_Shape shapes[3] = {cad_samples::holed_box(), moved(cad_samples::sphere_cylinder(), 4),
                                    moved(cad_samples::naca_wing(), 7)};
    for (int i = 0; i < 3; ++i) {
      const std::string step = samples.file("sample" + std::to_string(i) + ".step");
      ASSERT_TRUE(cad_samples::write_step(shapes[i], step));
      double b[6];
      body_box(step, b);
      for (int k = 0; k < 3; ++k) {
        joint[k] = std::min(joint[k], b[k]);
        joint[k + 3] = std::max(joint[k + 3], b[k + 3]);
      }
    }
  }
  HostRun r;
  r.add("sphere_cylinder", moved(cad_samples::sphere_cylinder(), 4));
  r.add("farfield", BRepPrimAPI_MakeBox(gp_Pnt(joint[0] - 5, joint[1] - 5, joint[2] - 5),
                                        gp_Pnt(joint[3] + 5, joint[4] + 5, joint[5] + 5))
                        .Shape());
  // The box's faces coarser than the spacing would have them: they are most
  // of the trias, and the sphere's spacing does not depend on them.
  ASSERT_EQ(r.run(R"(, {"body": 2, "faces": "all", "name": "vornMesh", "value": "far"})",
                  R"("Mesh_Format": ["vtk"], "Mesh_Sizing": {"far": {"scaleFactor": 8}})"),
            0)
      << r.out;
  EXPECT_NE(r.out.find("surf.Done = true"), std::string::npos) << r.out;
  const surface_folds::Fold fold = sharpest_fold(r, 0);
  EXPECT_GE(fold.angle, 5.0) << "at " << fold.at[0] << ", " << fold.at[1] << ", " << fold.at[2];
}

TEST(EndToEnd, MeshSizingHalvesTheEdgesOfTheFaceItNamesAlone)
{
  HostRun r;
  r.add("box_hole", cad_samples::holed_box());
  const std::string end = face_of_box_at_x2(r.files[0]);
  ASSERT_EQ(r.run(R"(, {"body": 1, "faces": [)" + end + R"(], "name": "vornMesh", "value": "end"})",
                  R"("Mesh_Format": ["vtk"], "Mesh_Sizing": {"end": {"scaleFactor": 0.5}})"),
            0)
      << r.out;
  const std::vector<BodyTess> bodies = check_bodies(r, r.surf() + "/samples.vtk");
  const FaceTess *sized = face_at_x(bodies[0], 2.0), *other = face_at_x(bodies[0], 0.0);
  ASSERT_TRUE(sized && other);
  const double h = 0.1; // max_scale x vornMeshLength
  EXPECT_NEAR(median_edge(*other), h, 0.3 * h);
  EXPECT_NEAR(median_edge(*sized), 0.5 * h, 0.3 * 0.5 * h);
}

// The face of b that a's face f coincides with (same box).
const FaceTess *same_face(const FaceTess &f, const BodyTess &b)
{
  for (const FaceTess &g : b.faces)
    if (std::equal(f.box, f.box + 6, g.box, [](double x, double y) { return std::abs(x - y) < 1e-7; }))
      return &g;
  return nullptr;
}

// Triangles as point triples, each turned to start at its smallest point;
// reversed: run the other way.
std::set<std::array<std::array<double, 3>, 3>> triangles_of(const FaceTess &f, bool reversed)
{
  std::set<std::array<std::array<double, 3>, 3>> out;
  for (const auto &t : f.tris) {
    std::array<std::array<double, 3>, 3> p = {f.xyz[t[0] - 1], f.xyz[t[1] - 1], f.xyz[t[2] - 1]};
    if (reversed)
      std::swap(p[1], p[2]);
    std::rotate(p.begin(), std::min_element(p.begin(), p.end()), p.end());
    out.insert(p);
  }
  return out;
}

// The solids of the two shapes fragmented together: where they touch,
// each has the common part of its face as a face of its own, shared with
// the other, its edges too.
std::vector<TopoDS_Shape> fragmented_pair(const TopoDS_Shape &a, const TopoDS_Shape &b)
{
  TopTools_ListOfShape args;
  args.Append(a);
  args.Append(b);
  BRepAlgoAPI_BuilderAlgo fragments;
  fragments.SetArguments(args);
  fragments.Build();
  EXPECT_TRUE(fragments.IsDone());
  std::vector<TopoDS_Shape> solids;
  for (TopExp_Explorer e(fragments.Shape(), TopAbs_SOLID); e.More(); e.Next())
    solids.push_back(e.Current());
  EXPECT_EQ(solids.size(), 2u);
  return solids;
}

// The shape turned half round the line y = z = 0.5 along x, which the boxes
// below map onto themselves, their edges then running the other way.
TopoDS_Shape turned_over(const TopoDS_Shape &shape)
{
  gp_Trsf t;
  t.SetRotation(gp_Ax1(gp_Pnt(0, 0.5, 0.5), gp_Dir(1, 0, 0)), M_PI);
  return BRepBuilderAPI_Transform(shape, t, true).Shape();
}

TEST(EndToEnd, BodiesSharingAFaceMeshItOnceSeenFromBothSides)
{
  struct Case {
    const char *name;
    std::vector<TopoDS_Shape> shapes;
    std::string inputs;
    const char *also = nullptr; // a further line the run must print
  };
  // The hole's face and the plug's side are one cylinder face with a seam,
  // whose nodes stand twice (once per side of the seam) in both bodies.
  // Fragmented boxes: the second body's side is split where the first one's
  // face ends, so that the edges of the shared face border faces of the
  // second body that the first does not have, and the second body alone
  // would place other points on them than the first did.
  const std::vector<TopoDS_Shape> split_in_two =
      fragmented_pair(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 2, 1, 1).Shape(),
                      BRepPrimAPI_MakeBox(gp_Pnt(2, 0, 0), 1, 1.5, 1).Shape());
  const std::vector<TopoDS_Shape> split_in_three =
      fragmented_pair(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 2, 1, 1).Shape(),
                      BRepPrimAPI_MakeBox(gp_Pnt(2, -0.5, 0), 1, 2, 1).Shape());
  const Case cases[] = {
      {"two boxes meeting at x = 1",
       {BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 1, 1, 1).Shape(),
        BRepPrimAPI_MakeBox(gp_Pnt(1, 0, 0), 1, 1, 1).Shape()},
       ""},
      {"the box with a hole and the cylinder filling it",
       {cad_samples::holed_box(),
        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(1, 0.5, 0), gp_Dir(0, 0, 1)), 0.25, 1).Shape()},
       R"(, "Mesh_Length_Factor": 2)"},
      {"a box sharing the whole of its end with a part of a wider box's side", split_in_two,
       R"(, "max_scale": 0.5)"},
      {"the same with the wider box's side split in three and its edges running the other way",
       {split_in_three[0], turned_over(split_in_three[1])},
       R"(, "max_scale": 0.5)",
       "Matches Body 1 Edge -"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HostRun r;
    for (size_t i = 0; i < c.shapes.size(); ++i)
      r.add("body" + std::to_string(i), c.shapes[i]);
    ASSERT_EQ(r.run("", R"("Mesh_Format": ["vtk"])" + c.inputs), 0) << r.out;
    EXPECT_NE(r.out.find("Matches Body 1 Face"), std::string::npos) << r.out;
    if (c.also) {
      EXPECT_NE(r.out.find(c.also), std::string::npos) << r.out;
    }
    const std::vector<BodyTess> bodies = check_bodies(r, r.surf() + "/samples.vtk");
    ASSERT_EQ(bodies.size(), 2u);
    int shared = 0;
    for (const FaceTess &f : bodies[0].faces) {
      const FaceTess *g = same_face(f, bodies[1]);
      if (g == nullptr)
        continue;
      ++shared;
      using Points = std::set<std::array<double, 3>>;
      EXPECT_TRUE(Points(f.xyz.begin(), f.xyz.end()) == Points(g->xyz.begin(), g->xyz.end()));
      EXPECT_TRUE(triangles_of(f, false) == triangles_of(*g, true));
    }
    EXPECT_EQ(shared, 1);
  }
}

TEST(EndToEnd, MultiFileWritesOneFilePerBody)
{
  HostRun r;
  r.add("box", BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 1, 1, 1).Shape());
  r.add("ball", BRepPrimAPI_MakeSphere(gp_Pnt(3, 0, 0), 0.5).Shape());
  ASSERT_EQ(r.run("", R"("Mesh_Format": ["vtk"], "Multiple_Mesh": "MultiFile")"), 0) << r.out;
  EXPECT_FALSE(std::filesystem::exists(r.surf() + "/samples.vtk"));
  int total = 0;
  for (size_t i = 0; i < 2; ++i) {
    const BodyTess b = reload(r, i);
    const VtkView v = read_vtk(r.surf() + "/samples_" + std::to_string(i) + ".vtk", {b.npts});
    if (v.skipped)
      UG_SKIP_WITHOUT_TOOL("python3-meshio is not installed");
    EXPECT_EQ(v.points, b.npts) << i;
    EXPECT_EQ(v.bad[0], 0) << i;
    EXPECT_NEAR(v.volume[0], volume(r.shapes[i]), 0.01 * volume(r.shapes[i])) << i;
    total += v.points;
  }
  EXPECT_EQ(total, output_of(r.out, "NumberOfNode"));
}

TEST(EndToEnd, QuadsAreCountedWatertightAndFaceAsTheirFaces)
{
  HostRun r;
  r.add("box_hole", cad_samples::holed_box());
  ASSERT_EQ(r.run("", R"("Mesh_Format": ["vtk"], "MOLV4_Quad": true)"), 0) << r.out;
  const std::vector<BodyTess> bodies = check_bodies(r, r.surf() + "/samples.vtk");
  EXPECT_GT(output_of(r.out, "NumberOfQuad"), 0);
  EXPECT_EQ(bodies[0].mixed_quads, output_of(r.out, "NumberOfQuad"));
}

} // namespace
