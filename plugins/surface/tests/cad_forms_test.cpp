// The surface forms users bring from their CAD tools, meshed through the
// host command's problem files: wings lofted through periodic (one seam at
// the trailing edge) and through clamped B-spline sections, a sphere with
// its two poles, a cone with its apex and a torus with its two seams. Every
// body's surface must be closed and outward, each face's mesh must cover
// the face's area and the whole the solid's volume (both against the
// kernel's adaptive integration), and its triangles must be well shaped.
#include "cad_samples.h"
#include "gexon_lsan.h"
#include "molv4aim_fixture.h"
#include "surface_folds.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <string>

namespace
{

using Point = std::array<double, 3>;

// What the reloaded tessellation of one body shows.
struct Surface {
  bool loaded = false;
  int bad_sides = 0;                  // triangle sides not run once each way
  double volume = 0;                  // enclosed, positive when outward
  std::vector<double> face_area;      // per face in the kernel's order
  std::vector<double> face_flat_area; // length of the summed normals: a plane
                                      // face's area inside its boundary chords
  std::vector<double> face_min_angle; // degrees, corners at CAD nodes left out
  std::vector<Point> face_worst;      // where it is
  double max_edge = 0;                // longest triangle side
  int triangles = 0;
  surface_folds::Fold fold;                 // the sharpest dihedral angle
  std::vector<surface_folds::Triangle> all; // every triangle of every face
};

Point sub(const Point &a, const Point &b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Point cross(const Point &a, const Point &b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Point &a, const Point &b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double norm(const Point &a)
{
  return std::sqrt(dot(a, a));
}
// The centroid of triangle t less the point c.
Point centroid_from(const surface_folds::Triangle &t, const double *c)
{
  Point m = {0, 0, 0};
  for (int j = 0; j < 3; ++j)
    m[j] = (t[0][j] + t[1][j] + t[2][j]) / 3.0 - c[j];
  return m;
}
constexpr double kShellCentre[3] = {0.5, 0.5, 0.5};

// Loads the tessellation "molv4_0.eto" of `dir` on the body of `step` and
// measures it. Edge points are shared bit for bit by the faces on both
// sides, so sides are matched by their end points' coordinates.
Surface measure(const std::string &step, const std::string &eto)
{
  Surface s;
  ego context = nullptr, model = nullptr, geom = nullptr, *children = nullptr, tess = nullptr;
  int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
  double limits[4];
  EXPECT_EQ(GX_open(&context), 0);
  EXPECT_EQ(GX_loadModel(context, 0, step.c_str(), &model), 0);
  EXPECT_EQ(GX_getTopology(model, &geom, &oclass, &mtype, limits, &nchild, &children, &senses), 0);
  if (GX_loadTess(children[0], eto.c_str(), &tess) != 0 || tess == nullptr) {
    (void)GX_close(context);
    return s;
  }
  s.loaded = true;
  int nface = 0;
  EXPECT_EQ(GX_getBodyTopos(children[0], nullptr, GX_FACE, &nface, nullptr), 0);
  std::map<std::pair<Point, Point>, int> sides;
  std::vector<surface_folds::Triangle> all;
  for (int f = 1; f <= nface; ++f) {
    int n = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    EXPECT_EQ(GX_getTessFace(tess, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric), 0);
    double area = 0, min_angle = 180;
    Point worst = {0, 0, 0}, summed = {0, 0, 0};
    for (int t = 0; t < nt; ++t) {
      Point p[3];
      for (int k = 0; k < 3; ++k) {
        const int i = tris[3 * t + k] - 1;
        p[k] = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
      }
      all.push_back({p[0], p[1], p[2]});
      const Point n3 = cross(sub(p[1], p[0]), sub(p[2], p[0]));
      area += 0.5 * norm(n3);
      for (int k = 0; k < 3; ++k)
        summed[k] += 0.5 * n3[k];
      s.volume += dot(p[0], n3) / 6.0;
      for (int k = 0; k < 3; ++k) {
        ++sides[{p[k], p[(k + 1) % 3]}];
        const Point a = sub(p[(k + 1) % 3], p[k]), b = sub(p[(k + 2) % 3], p[k]);
        const double la = norm(a), lb = norm(b);
        s.max_edge = std::max(s.max_edge, la);
        // A corner at a CAD node keeps the face's own angle there (the
        // trailing edge's wedge on the end caps).
        if (ptype[tris[3 * t + k] - 1] == 0)
          continue;
        const double angle =
            la > 0 && lb > 0 ? std::acos(std::clamp(dot(a, b) / (la * lb), -1.0, 1.0)) * 180 / M_PI : 0.0;
        if (angle < min_angle) {
          min_angle = angle;
          worst = p[k];
        }
      }
    }
    s.triangles += nt;
    s.face_area.push_back(area);
    s.face_flat_area.push_back(norm(summed));
    s.face_min_angle.push_back(min_angle);
    s.face_worst.push_back(worst);
  }
  for (const auto &[side, count] : sides) {
    const auto back = sides.find({side.second, side.first});
    if (count != 1 || back == sides.end() || back->second != 1)
      ++s.bad_sides;
  }
  s.fold = surface_folds::sharpest(all);
  s.all = std::move(all);
  (void)GX_deleteObject(tess);
  (void)GX_deleteObject(model);
  EXPECT_EQ(GX_close(context), 0);
  return s;
}

// The kernel's own view of the STEP file: face areas in its face order and
// the solid's volume, by adaptive integration (the default rule is several
// per cent off on B-spline faces).
struct Reference {
  std::vector<double> face_area;
  std::vector<bool> planar;
  double volume = 0;
};

Reference reference(const std::string &step)
{
  Reference r;
  const GexonExchangeGuard exchange;
  STEPControl_Reader reader;
  EXPECT_EQ(reader.ReadFile(step.c_str()), IFSelect_RetDone);
  reader.TransferRoots();
  const TopoDS_Shape shape = reader.OneShape();
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  for (int i = 1; i <= faces.Extent(); ++i) {
    GProp_GProps props;
    BRepGProp::SurfaceProperties(faces(i), props, 1e-9);
    r.face_area.push_back(props.Mass());
    r.planar.push_back(BRepAdaptor_Surface(TopoDS::Face(faces(i))).GetType() == GeomAbs_Plane);
  }
  GProp_GProps props;
  BRepGProp::VolumeProperties(shape, props, 1e-9);
  r.volume = props.Mass();
  return r;
}

// The problem file run through the host into the folder run (its output
// in *out). The host's status.
int host_run(const std::string &problem, const std::string &run, std::string *out)
{
  ZirRoot zir;
  testing::internal::CaptureStdout();
  const int status = vorn_runProblemFile(problem.c_str(), run.c_str(), MOLV4AIM_ZIR_ROOT, 0);
  *out = testing::internal::GetCapturedStdout();
  return status;
}

// One body written as STEP and meshed through a problem file.
struct FormRun {
  ScratchDir dir;
  std::string step = dir.file("body.step"), out;
  int status = -1;

  FormRun(const TopoDS_Shape &shape) { EXPECT_TRUE(cad_samples::write_step(shape, step)); }

  int run(const std::string &inputs)
  {
    const std::string problem = dir.file("problem.json");
    std::ofstream(problem) << R"({"geometry": [{"file": ")" << step << R"("}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "forms")"
                           << (inputs.empty() ? "" : ", ") << inputs << "}}]}";
    status = host_run(problem, dir.file("run"), &out);
    return status;
  }
  std::string eto() const { return dir.file("run") + "/surf/molv4_0.eto"; }
};

// The run's surface against the kernel: closed, outward, faces and volume
// within `tol`; smallest angle at least `angle` degrees on every face, or
// `flat_angle` on a planar face (a wing's end cap narrows to the trailing
// edge's wedge, and its triangles there cannot be wider than the cap).
void check_surface(const FormRun &r, double tol, double angle, double flat_angle, double volume_tol = 0)
{
  volume_tol = std::max(volume_tol, tol);
  const Surface s = measure(r.step, r.eto());
  ASSERT_TRUE(s.loaded) << r.out;
  const Reference ref = reference(r.step);
  EXPECT_EQ(s.bad_sides, 0);
  EXPECT_GT(s.volume, 0);
  // No pair of trias folded back onto each other (the sharpest edges of
  // these bodies, a wing's trailing edge, are over ten degrees).
  EXPECT_GE(s.fold.angle, 5.0) << "fold at " << s.fold.at[0] << ", " << s.fold.at[1] << ", " << s.fold.at[2];
  EXPECT_NEAR(s.volume, ref.volume, volume_tol * ref.volume);
  ASSERT_EQ(s.face_area.size(), ref.face_area.size());
  for (size_t f = 0; f < s.face_area.size(); ++f) {
    if (ref.planar[f]) {
      // A plane face is meshed inside the chords of its boundary, which cut
      // a circle's arcs (0.84 % of a disk at a spacing of a tenth of its
      // radius): its mesh must cover that polygon once (a folded tria adds
      // to the area but takes from the summed normals), and the polygon
      // stay within 1 % of the face.
      EXPECT_NEAR(s.face_area[f], s.face_flat_area[f], tol * s.face_flat_area[f]) << "face " << f + 1;
      EXPECT_NEAR(s.face_flat_area[f], ref.face_area[f], std::max(tol, 0.01) * ref.face_area[f])
          << "face " << f + 1;
    } else {
      EXPECT_NEAR(s.face_area[f], ref.face_area[f], tol * ref.face_area[f]) << "face " << f + 1;
    }
    const Point &w = s.face_worst[f];
    EXPECT_GE(s.face_min_angle[f], ref.planar[f] ? flat_angle : angle)
        << "face " << f + 1 << " at " << w[0] << ", " << w[1] << ", " << w[2];
  }
}

struct LoftCase {
  const char *name;
  cad_samples::Loft kind;
  bool periodic;
  const char *inputs; // analysis inputs beyond Proj_Name
  double span = 2.0;
};

// Uniform spacings, in per cent of the root chord (auto_mode=0).
constexpr const char *at_5pc = R"("Mesh_Gen_Input_String": "auto_mode=0", "Mesh_Length_Factor": 0.5)";
constexpr const char *at_4pc = R"("Mesh_Gen_Input_String": "auto_mode=0", "Mesh_Length_Factor": 0.4)";
constexpr const char *at_2pc = R"("Mesh_Gen_Input_String": "auto_mode=0", "Mesh_Length_Factor": 0.2)";
constexpr const char *at_1pc = R"("Mesh_Gen_Input_String": "auto_mode=0", "Mesh_Length_Factor": 0.1)";

// The default automatic spacing, then uniform spacings (auto_mode=0). The
// periodic sections, interpolated through a sharp trailing edge, carry a
// tight hook just before the seam on the lower side (an overshoot to x =
// 1.00035, a turn of about 165 degrees within 0.0015 of arc, smallest
// radius about 3e-5) along the whole span. The automatic spacing follows the
// curvature down to its smallest size: these runs are the expensive ones of
// the suite. At a uniform spacing the edge spacing must still resolve the
// hook, or the end caps get a boundary segment far shorter than its
// neighbours. Along the seam the side face's trias must span the hook:
// placed in the tangent plane at the seam, a point's foot fell on the turn
// itself, a fraction of the spacing off the seam (slivers of 12 degrees at
// span 0.5, 6 at span 1). The seam's own spacing follows the face's
// curvature beside it, about a thousandth at 2 pc: the size of the hook,
// which in uv is a strip as wide as a tria and in space almost nothing:
// smoothing in uv pulled nodes across the hook up against the seam (15
// degrees at the root end at span 1.5). Where the resolved hook of an end
// section meets the seam, and in the hook beside the seam at 1 pc, the
// approximate surface cannot tell a sliver from a good tria: 16 degrees
// at 1 and 2 pc until a last pass judged the poor trias on the face
// itself. Where the edge spacing near the trailing edge comes down to the
// size of the hook (about 4 pc of the chord, sooner on shorter spans and
// steeper sweeps), a single point fell on the spike: an ear of 11 to 13
// degrees on the caps and a seam side four times the section's last on the
// side face (6.7 degrees tapered at span 0.5, 11.6 swept at span 1, at 5 pc).
// The inner nodes beside the seam's ends were judged on the approximate
// surface, which flattens the hook: 18 degrees on the face at 4 pc.
const LoftCase loft_cases[] = {
    {"straight periodic, automatic", cad_samples::Loft::Straight, true, ""},
    {"tapered periodic, automatic", cad_samples::Loft::Tapered, true, ""},
    {"swept periodic, automatic", cad_samples::Loft::Swept, true, ""},
    {"tapered clamped, automatic", cad_samples::Loft::Tapered, false, ""},
    {"tapered periodic, 5 pc", cad_samples::Loft::Tapered, true, at_5pc},
    {"swept periodic, 5 pc", cad_samples::Loft::Swept, true, at_5pc},
    {"tapered clamped, 2 pc", cad_samples::Loft::Tapered, false, at_2pc},
    {"tapered periodic, 2 pc, span 0.5", cad_samples::Loft::Tapered, true, at_2pc, 0.5},
    {"tapered periodic, 2 pc, span 1.5", cad_samples::Loft::Tapered, true, at_2pc, 1.5},
    {"straight periodic, 1 pc, span 0.25", cad_samples::Loft::Straight, true, at_1pc, 0.25},
    {"tapered periodic, 1 pc, span 0.25", cad_samples::Loft::Tapered, true, at_1pc, 0.25},
    {"straight periodic, 4 pc", cad_samples::Loft::Straight, true, at_4pc},
    {"tapered periodic, 4 pc", cad_samples::Loft::Tapered, true, at_4pc},
    {"swept periodic, 5 pc, span 1", cad_samples::Loft::Swept, true, at_5pc, 1.0},
    {"tapered periodic, 5 pc, span 0.5", cad_samples::Loft::Tapered, true, at_5pc, 0.5},
};

class LoftedWing : public testing::TestWithParam<LoftCase>
{
};

TEST_P(LoftedWing, IsClosedOutwardAndCoversEachFaceAndTheVolume)
{
  const LoftCase &c = GetParam();
  FormRun r(cad_samples::naca_loft(c.kind, c.periodic, c.span));
  ASSERT_EQ(r.run(c.inputs), 0) << r.out;
  EXPECT_NE(r.out.find("surf.Done = true"), std::string::npos) << r.out;
  check_surface(r, 0.005, 20.0, 14.0);
}

INSTANTIATE_TEST_SUITE_P(Forms, LoftedWing, testing::ValuesIn(loft_cases),
                         [](const testing::TestParamInfo<LoftCase> &info) {
                           std::string name;
                           for (const char *p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p)))
                               name += *p;
                           return name;
                         });

// The sphere at a uniform spacing h (max_scale x Mesh_Length_Factor): well
// shaped everywhere, its poles included, and no side longer than 2h. About
// each pole the parameter plane closes to the tip of a wedge whose lines
// fan out over the whole circle; before field points there were put on the
// sphere itself and the grid mended on the surface, a ring about 15
// degrees from each pole held slivers of 2.9 degrees and sides of 2.07 h.
// The mending on the surface left nodes of that ring up to a quarter of the
// spacing off where the face has their uv, which is where they are written:
// 13 degrees there at h 0.02, and 18 at mid-latitude at h 0.01. (At h 0.01
// the whole sphere is 280000 trias, too many for the sanitizer build's time
// budget.)
class SpherePoles : public testing::TestWithParam<double>
{
};

TEST_P(SpherePoles, AreWellShaped)
{
  const double h = GetParam();
  FormRun r(cad_samples::sphere(0.5));
  char inputs[160];
  std::snprintf(inputs, sizeof inputs, R"("Mesh_Gen_Input_String": "auto_mode=0", "Mesh_Length_Factor": %g)",
                h / 0.1);
  ASSERT_EQ(r.run(inputs), 0) << r.out;
  const Surface s = measure(r.step, r.eto());
  ASSERT_TRUE(s.loaded);
  EXPECT_LE(s.max_edge, 2 * h);
  check_surface(r, 0.005, 20.0, 20.0);
}

INSTANTIATE_TEST_SUITE_P(Primitives, SpherePoles, testing::Values(0.03, 0.02),
                         [](const testing::TestParamInfo<double> &info) {
                           return "H" + std::to_string(static_cast<int>(std::lround(info.param * 1000)));
                         });

// Two spheres of radius 0.5 side by side, `gap` apart, in the box
// [-2, 3]^3, at the automatic spacing: a curvature pass, and where the gap
// is narrower than the spacing a proximity pass (at 0.5 the proximity check
// finds nothing to refine and the curvature pass's grid is the result).
// About each pole the parameter plane's wedge bends its straight sides
// round the pole on the face, and where the spacing varies there trias
// positive in the plane were left turned over on the sphere, folded over
// their neighbours at every gap and from 0.1 down through them (the volume
// plug-in refused the grid). No tria may lie turned over (its normal
// against the sphere's outward direction at its middle), cross another or
// fold back onto a neighbour.
class SpherePair : public testing::TestWithParam<double>
{
};

TEST_P(SpherePair, NoTriaIsTurnedOverOrCrossesAnother)
{
  const double gap = GetParam();
  ScratchDir dir;
  const double centre[2][3] = {{0.5, 0.5, 0.5}, {1.5 + gap, 0.5, 0.5}};
  // The host's spheres; the same shapes in files, to load the
  // tessellations on.
  std::string files[2], geometry;
  for (int b = 0; b < 2; ++b) {
    files[b] = dir.file("sphere" + std::to_string(b + 1) + ".brep");
    ASSERT_TRUE(cad_samples::write_brep(
        BRepPrimAPI_MakeSphere(gp_Pnt(centre[b][0], centre[b][1], centre[b][2]), 0.5).Shape(), files[b]));
    char line[160];
    std::snprintf(line, sizeof line,
                  R"({"primitive": "sphere", "center": [%.17g, 0.5, 0.5], "radius": 0.5}, )", centre[b][0]);
    geometry += line;
  }
  const std::string problem = dir.file("problem.json");
  std::ofstream(problem) << R"({"geometry": [)" << geometry
                         << R"({"primitive": "box", "origin": [-2, -2, -2], "size": [5, 5, 5]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "pair", "max_scale": 0.25}}]})";
  std::string out;
  ASSERT_EQ(host_run(problem, dir.file("run"), &out), 0) << out;
  for (int b = 0; b < 2; ++b) {
    const Surface s = measure(files[b], dir.file("run") + "/surf/molv4_" + std::to_string(b) + ".eto");
    ASSERT_TRUE(s.loaded) << out;
    EXPECT_EQ(s.bad_sides, 0) << "sphere " << b + 1;
    int turned = 0;
    Point at = {0, 0, 0};
    for (const surface_folds::Triangle &t : s.all) {
      const Point n = cross(sub(t[1], t[0]), sub(t[2], t[0]));
      const Point out_of = centroid_from(t, centre[b]);
      if (!(dot(n, out_of) > 0.0) && turned++ == 0)
        for (int j = 0; j < 3; ++j)
          at[j] = out_of[j] + centre[b][j];
    }
    EXPECT_EQ(turned, 0) << "sphere " << b + 1 << ", first at " << at[0] << ", " << at[1] << ", " << at[2];
    const surface_folds::Crossings c = surface_folds::crossings(s.all);
    EXPECT_EQ(c.count, 0) << "sphere " << b + 1 << ", first at " << c.at[0] << ", " << c.at[1] << ", "
                          << c.at[2];
    // Neighbouring trias of a sphere at this spacing meet within 30
    // degrees of flat; a tria folded over its neighbour at a few tens.
    EXPECT_GE(s.fold.angle, 60.0) << "sphere " << b + 1 << ", at " << s.fold.at[0] << ", " << s.fold.at[1]
                                  << ", " << s.fold.at[2];
  }
}

INSTANTIATE_TEST_SUITE_P(Primitives, SpherePair, testing::Values(0.5, 0.3, 0.2, 0.1, 3e-2, 1e-2, 1e-3),
                         [](const testing::TestParamInfo<double> &info) {
                           char name[32];
                           std::snprintf(name, sizeof name, "Gap%g", info.param);
                           std::string text = name;
                           std::replace(text.begin(), text.end(), '.', '_');
                           std::replace(text.begin(), text.end(), '-', 'm');
                           return text;
                         });

// A torus: one face, two seams.
TEST(Primitives, TorusWithItsTwoSeamsIsClosedAndCoversItsFace)
{
  FormRun r(cad_samples::torus());
  ASSERT_EQ(r.run(R"("Mesh_Gen_Input_String": "auto_mode=0", "Mesh_Length_Factor": 2)"), 0) << r.out;
  check_surface(r, 0.005, 20.0, 20.0);
}

// A cone's apex (a degenerate edge) at two spacings. About the apex the
// parameter plane once closed to a wedge of 140 degrees against the face's
// own 161 (it is now the face unrolled, 161 degrees, where a fan of two
// trias, each half a turn about the apex, is one flat triangle run both
// ways and fails the run). Before field points there were put on the cone itself, the side held
// slivers of 0.06 degrees and sides of 0.8 at 0.5, and the run failed at 2;
// once they were, a point whose chord sagged more than half a (shrinking)
// spacing off the cone near the apex was refused pass after pass, and at
// 0.2 the fronts about it left cracks of slivers that folded the side (mesh
// area 2.8 % over the face's). About an apex (not about a pole) the reach
// of such a point is now judged along the face.
struct ConeCase {
  double factor;
  double volume_tol; // at 2 the chords cut the base circle: 0.66 % short
};

class ConeApex : public testing::TestWithParam<ConeCase>
{
};

TEST_P(ConeApex, IsWellShaped)
{
  FormRun r(cad_samples::cone());
  char inputs[160];
  std::snprintf(inputs, sizeof inputs, R"("Mesh_Gen_Input_String": "auto_mode=0", "Mesh_Length_Factor": %g)",
                GetParam().factor);
  ASSERT_EQ(r.run(inputs), 0) << r.out;
  check_surface(r, 0.005, 20.0, 20.0, GetParam().volume_tol);
}

// (At 0.2, 180000 trias, the run is too long for the sanitizer build's
// time budget.)
INSTANTIATE_TEST_SUITE_P(Primitives, ConeApex, testing::Values(ConeCase{2.0, 0.01}, ConeCase{0.5, 0.005}),
                         [](const testing::TestParamInfo<ConeCase> &info) {
                           return info.param.factor == 2.0 ? std::string("Factor2")
                                                           : std::string("Factor0_5");
                         });

// Sharp cones in a far-field box at the automatic spacing (vornMeshLength 3,
// max_scale 0.25: spacings from 0.015): near the apex the turn about it is
// shorter than the spacing. Once trias ran most of the way round there in
// the parameter plane, short chords across the seam, and lay on the same
// nodes as their neighbours or turned over: the gluing refused two trias on
// the same nodes (330) at 14 degrees, the surface check found a side open
// at 18.4, and at radius 0.1 and height 3 (1.9 degrees) a tria's corners
// fell together (326). The cone's surface must be closed, enclose its
// volume, have no tria turned over or crossing another and none folded
// back onto its neighbour.
struct ConeInBoxCase {
  const char *name;
  double apex, base, radius, box; // apex and base on the z axis; the box [-box/2, box/2]^3
};

class ConeInBox : public testing::TestWithParam<ConeInBoxCase>
{
};

TEST_P(ConeInBox, IsAValidSurface)
{
  const ConeInBoxCase &c = GetParam();
  ScratchDir dir;
  // The host's cone, and the same shape in a file to load the tessellation on.
  const double h = c.apex - c.base;
  const std::string file = dir.file("cone.brep");
  ASSERT_TRUE(cad_samples::write_brep(
      BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(0, 0, c.base), gp_Dir(0, 0, 1)), c.radius, 0.0, h).Shape(), file));
  char geometry[320];
  std::snprintf(geometry, sizeof geometry,
                R"({"primitive": "cone", "apex": [0, 0, %.17g], "base": [0, 0, %.17g], "radius": %.17g},
 {"primitive": "box", "origin": [%g, %g, %g], "size": [%g, %g, %g]})",
                c.apex, c.base, c.radius, -c.box / 2, -c.box / 2, -c.box / 2, c.box, c.box, c.box);
  const std::string problem = dir.file("problem.json");
  std::ofstream(problem) << R"({"geometry": [)" << geometry << R"(],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 3.0},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "cone", "max_scale": 0.25}}]})";
  std::string out;
  ASSERT_EQ(host_run(problem, dir.file("run"), &out), 0) << out;
  const Surface s = measure(file, dir.file("run") + "/surf/molv4_0.eto");
  ASSERT_TRUE(s.loaded) << out;
  EXPECT_EQ(s.bad_sides, 0);
  // The chords round the cone cut off 0.15 % of it (0.85 % at radius 0.1).
  const double volume = M_PI * c.radius * c.radius * h / 3.0;
  EXPECT_NEAR(s.volume, volume, 0.01 * volume);
  // Turned over: a tria's normal against the cone's outward direction at
  // its middle (down on the base, away from the axis and up on the side).
  int turned = 0;
  Point at = {0, 0, 0};
  for (const surface_folds::Triangle &t : s.all) {
    const Point n = cross(sub(t[1], t[0]), sub(t[2], t[0]));
    const double origin[3] = {0, 0, 0};
    const Point m = centroid_from(t, origin);
    const double rho = std::hypot(m[0], m[1]);
    const Point out_of = std::fabs(m[2] - c.base) < 1e-9 * h
                             ? Point{0, 0, -1}
                             : Point{m[0] / rho * h, m[1] / rho * h, c.radius};
    if (!(dot(n, out_of) > 0.0) && turned++ == 0)
      at = m;
  }
  EXPECT_EQ(turned, 0) << "first at " << at[0] << ", " << at[1] << ", " << at[2];
  const surface_folds::Crossings x = surface_folds::crossings(s.all);
  EXPECT_EQ(x.count, 0) << "first at " << x.at[0] << ", " << x.at[1] << ", " << x.at[2];
  // A tria folded back onto its neighbour meets it at a few degrees; the
  // trias of the fan about the apex of the cone of 1.9 degrees meet at 42.
  EXPECT_GE(s.fold.angle, 30.0) << "at " << s.fold.at[0] << ", " << s.fold.at[1] << ", " << s.fold.at[2];
}

INSTANTIATE_TEST_SUITE_P(Primitives, ConeInBox,
                         testing::Values(ConeInBoxCase{"HalfAngle14", 1.0, -1.0, 0.5, 6.0},
                                         ConeInBoxCase{"HalfAngle18_4", 1.5, 0.0, 0.5, 8.0},
                                         ConeInBoxCase{"Radius0_1Height3", 1.5, -1.5, 0.1, 6.0}),
                         [](const testing::TestParamInfo<ConeInBoxCase> &info) {
                           return std::string(info.param.name);
                         });

// The part of a sphere above latitude 60 degrees: a cap face closing to
// the pole and a flat disk. When the cap's plane was the face's parameter
// range with u scaled by a factor falling to 0 at the pole, the seam met
// the circle of latitude at 10 degrees in the plane (90 on the face), the
// plane sheared hard there and the side folded (mesh area 0.2239 against
// 0.2104, 0.2517 at Mesh_Length_Factor 0.1). It is now unrolled as a
// sector about the pole.
class SphereCap : public testing::TestWithParam<double>
{
};

TEST_P(SphereCap, AboveSixtyDegreesIsNotFolded)
{
  FormRun r(cad_samples::sphere_cap(0.5, 60.0));
  char inputs[160];
  std::snprintf(inputs, sizeof inputs, R"("Mesh_Gen_Input_String": "auto_mode=0", "Mesh_Length_Factor": %g)",
                GetParam());
  ASSERT_EQ(r.run(inputs), 0) << r.out;
  check_surface(r, 0.005, 20.0, 20.0);
}

INSTANTIATE_TEST_SUITE_P(Primitives, SphereCap, testing::Values(0.3, 0.1),
                         [](const testing::TestParamInfo<double> &info) {
                           return info.param == 0.3 ? std::string("Factor0_3") : std::string("Factor0_1");
                         });

// A sphere of radius 0.8 with a concentric void of radius 0.5: a solid of
// two shells, the void's wall a face used reversed in its shell. Each face's
// triangles face out of the solid: the outer wall's away from the centre,
// the void's wall towards it, so that the enclosed volume is the outer
// sphere's less the void's (with the void's wall turned it would be their
// sum).
TEST(Primitives, SphericalShellFacesOutOfItsSolidOnBothWalls)
{
  FormRun r(cad_samples::spherical_shell(0.5));
  ASSERT_EQ(r.run(R"("Mesh_Gen_Input_String": "auto_mode=0", "Mesh_Length_Factor": 1)"), 0) << r.out;
  check_surface(r, 0.01, 20.0, 20.0);
  const Surface s = measure(r.step, r.eto());
  ASSERT_TRUE(s.loaded);
  EXPECT_NEAR(s.volume, 4.0 / 3.0 * M_PI * (0.8 * 0.8 * 0.8 - 0.5 * 0.5 * 0.5), 0.01);
  int inner = 0, towards = 0;
  for (const surface_folds::Triangle &t : s.all) {
    const Point mid = centroid_from(t, kShellCentre);
    if (norm(mid) > 0.65)
      continue;
    ++inner;
    towards += dot(cross(sub(t[1], t[0]), sub(t[2], t[0])), mid) < 0.0;
  }
  EXPECT_GT(inner, 0);
  EXPECT_EQ(towards, inner);
}

// A sphere of radius 0.46 in the void of that shell, 0.04 from its wall,
// in a far-field box, at the automatic spacing (about 0.05 there): the
// proximity sizing must fit its cells across the gap on both sides of it.
// It pairs nodes whose normals face each other out of their solids; the
// void's wall, turned out of itself by the surface check's object step,
// faced into the shell's solid, and the gap was left at the spacing of the
// curvature pass.
TEST(Primitives, ProximitySizingReachesAcrossTheVoidOfAShell)
{
  ScratchDir dir;
  const std::string shell = dir.file("shell.brep"), sphere = dir.file("sphere.brep");
  ASSERT_TRUE(cad_samples::write_brep(cad_samples::spherical_shell(0.5), shell));
  ASSERT_TRUE(cad_samples::write_brep(BRepPrimAPI_MakeSphere(gp_Pnt(0.5, 0.5, 0.5), 0.46).Shape(), sphere));
  const std::string problem = dir.file("problem.json");
  std::ofstream(problem) << R"({"geometry": [{"file": ")" << shell
                         << R"("}, {"primitive": "sphere", "center": [0.5, 0.5, 0.5], "radius": 0.46},
              {"primitive": "box", "origin": [-1, -1, -1], "size": [3, 3, 3]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "void", "max_scale": 0.25}}]})";
  std::string out;
  ASSERT_EQ(host_run(problem, dir.file("run"), &out), 0) << out;
  // The sides of the triangles on the gap's two walls (within 0.65 of the
  // centre), against the curvature pass's 0.05.
  const std::string files[2] = {shell, sphere};
  for (int b = 0; b < 2; ++b) {
    const Surface s = measure(files[b], dir.file("run") + "/surf/molv4_" + std::to_string(b) + ".eto");
    ASSERT_TRUE(s.loaded) << out;
    double longest = 0;
    for (const surface_folds::Triangle &t : s.all) {
      const Point mid = centroid_from(t, kShellCentre);
      if (norm(mid) > 0.65)
        continue;
      for (int k = 0; k < 3; ++k)
        longest = std::max(longest, norm(sub(t[(k + 1) % 3], t[k])));
    }
    EXPECT_GT(longest, 0) << "body " << b + 1;
    EXPECT_LT(longest, 0.04) << "body " << b + 1;
  }
}

} // namespace
