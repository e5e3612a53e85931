// Models and sizing inputs the surface mesher cannot take as given, through
// the host's problem files: bodies that touch other than by sharing whole
// faces, nest as a second far field or leave a gap it cannot mesh are
// refused before it runs, naming the bodies and a point; sizing keys and
// values it ignores, or holds within a range, are said in a line each; a
// sizing that asks for more faces than it meshes in reasonable time is
// refused naming the face, and the faces it is priced at are held against
// the faces the mesher makes.
#include "cad_samples.h"
#include "molv4aim_fixture.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace
{

// A box (origin, size) of the host's primitives, or a sphere (centre in
// origin) or a cylinder (base in origin, top in size) of the radius, or a
// torus (centre in origin, axis in size, major radius the radius), or the
// bodies of a CAD file (kind "file", its path in file).
struct ContactBox {
  double origin[3], size[3];
  const char *kind = "box";
  double radius = 0;
  double minor = 0;
  const char *file = nullptr;
};

// Runs a problem file holding `text` in its own folder; *out gets what the
// host printed; the analysis folder's names in *files.
int run_contact_problem(const std::string &text, std::string *out, std::vector<std::string> *files)
{
  ScratchDir dir;
  const std::string path = dir.file("problem.json"), root = dir.file("run");
  std::ofstream(path) << text;
  testing::internal::CaptureStdout();
  const int status = vorn_runProblemFile(path.c_str(), root.c_str(), MOLV4AIM_ZIR_ROOT, 0);
  *out = testing::internal::GetCapturedStdout();
  files->clear();
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(root + "/surf", ec))
    files->push_back(e.path().filename().string());
  return status;
}

// Boxes in one surface analysis (the first carries vornMeshLength 1).
std::string boxes_problem(const std::vector<ContactBox> &boxes, const std::string &inputs = "",
                          const char *max_scale = "0.25")
{
  std::string geometry;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const ContactBox &b = boxes[i];
    const std::string kind = b.kind;
    if (kind == "file") {
      geometry += std::string(i ? ", " : "") + R"({"file": ")" + b.file + R"("})";
      continue;
    }
    char line[512];
    if (kind == "sphere")
      std::snprintf(line, sizeof line,
                    R"(%s{"primitive": "sphere", "center": [%.17g, %.17g, %.17g], "radius": %.17g})",
                    i ? ", " : "", b.origin[0], b.origin[1], b.origin[2], b.radius);
    else if (kind == "torus")
      std::snprintf(
          line, sizeof line,
          R"(%s{"primitive": "torus", "center": [%.17g, %.17g, %.17g], "axis": [%.17g, %.17g, %.17g], )"
          R"("major": %.17g, "minor": %.17g})",
          i ? ", " : "", b.origin[0], b.origin[1], b.origin[2], b.size[0], b.size[1], b.size[2], b.radius,
          b.minor);
    else if (kind == "cylinder")
      std::snprintf(
          line, sizeof line,
          R"(%s{"primitive": "cylinder", "base": [%.17g, %.17g, %.17g], "top": [%.17g, %.17g, %.17g], )"
          R"("radius": %.17g})",
          i ? ", " : "", b.origin[0], b.origin[1], b.origin[2], b.size[0], b.size[1], b.size[2], b.radius);
    else
      std::snprintf(
          line, sizeof line,
          R"(%s{"primitive": "box", "origin": [%.17g, %.17g, %.17g], "size": [%.17g, %.17g, %.17g]})",
          i ? ", " : "", b.origin[0], b.origin[1], b.origin[2], b.size[0], b.size[1], b.size[2]);
    geometry += line;
  }
  return R"({"geometry": [)" + geometry + R"(],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "p", "max_scale": )" +
         std::string(max_scale) + inputs + "}}]}";
}

const char *const unit_box = R"({"primitive": "box", "origin": [0, 0, 0], "size": [1, 1, 1]})";

// The unit box (or another body about it) with "vornMesh" "end" on its
// face 1 and the sizing entry; with a far field, inside a box of that side
// centred on the unit box whose faces carry "vornMesh" "farfield" (the
// inputs give its bcType).
std::string sizing_problem(const std::string &inputs, const char *max_scale = "0.5", double farfield = 0,
                           const char *body = unit_box)
{
  std::string box, far;
  if (farfield > 0) {
    char text[256];
    std::snprintf(text, sizeof text,
                  R"(, {"primitive": "box", "origin": [%.17g, %.17g, %.17g], "size": [%.17g, %.17g, %.17g]})",
                  0.5 - farfield / 2, 0.5 - farfield / 2, 0.5 - farfield / 2, farfield, farfield, farfield);
    box = text;
    far = R"(,
                {"body": 2, "faces": "all", "name": "vornMesh", "value": "farfield"})";
  }
  return R"({"geometry": [)" + std::string(body) + box + R"(],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": [1], "name": "vornMesh", "value": "end"})" +
         far + R"(],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "p", "max_scale": )" +
         std::string(max_scale) + inputs + "}}]}";
}

// A model of boxes and the refusal it must draw (and a further part of its
// message, where the part between depends on the kernel's tessellation).
struct ContactCase {
  const char *what;
  std::vector<ContactBox> boxes;
  const char *inputs;
  const char *message;
  const char *also = nullptr;
};

// Each case is refused before the mesher ran: its message, none of the
// mesher's lines, nothing written.
void expect_refused(const std::vector<ContactCase> &cases)
{
  for (const ContactCase &c : cases) {
    std::string out;
    std::vector<std::string> files;
    EXPECT_EQ(run_contact_problem(boxes_problem(c.boxes, c.inputs), &out, &files), 1) << c.what << "\n"
                                                                                      << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << "\n" << out;
    if (c.also) {
      EXPECT_NE(out.find(c.also), std::string::npos) << c.what << "\n" << out;
    }
    EXPECT_EQ(out.find("MOLV4    :"), std::string::npos) << c.what << "\n" << out;
    EXPECT_TRUE(files.empty()) << c.what;
  }
}

const ContactBox contact_cube{{0, 0, 0}, {1, 1, 1}}, contact_farfield{{-2, -2, -2}, {5, 5, 5}};

TEST(BodiesContacts, BodiesThatTouchOtherThanByWholeFacesAreRefusedNamingThemAndAPoint)
{
  const ContactBox &cube = contact_cube, &box = contact_farfield;
  expect_refused({
      {"cubes along an edge",
       {cube, box, {{1, 1, 0}, {1, 1, 1}}},
       "",
       "Error: Bodies 1 and 3 touch along an edge: (1, 1, 0) on face 2 of body 1 lies on body 3"},
      {"cubes at a corner",
       {cube, box, {{1, 1, 1}, {1, 1, 1}}},
       "",
       "Error: Bodies 1 and 3 touch at a point: (1, 1, 1)"},
      {"neighbour sharing half a face",
       {cube, box, {{1, 0, 0}, {1, 0.5, 1}}},
       "",
       "Error: Bodies 1 and 3 touch over part of a face: "},
      {"neighbour shifted by half its width",
       {cube, box, {{1, 0.5, 0}, {1, 1, 1}}},
       "",
       "Error: Bodies 1 and 3 touch over part of a face: "},
      {"cube in a corner of the far field",
       {{{-2, -2, -2}, {1, 1, 1}}, box},
       "",
       "Error: Body 1 touches the boundary of the far-field body 2 at (-2, -2, -2) on its face 1"},
      {"cube on an edge of the far field",
       {{{-2, -2, 0}, {1, 1, 1}}, box},
       "",
       "Error: Body 1 touches the boundary of the far-field body 2 at (-2, -2, 0) on its face 1"},
      // Curved faces: no sample of either body lies where they meet.
      {"sphere on a cube's face",
       {cube, box, {{1.5, 0.5, 0.5}, {}, "sphere", 0.5}},
       "",
       "Error: Bodies 1 and 3 touch at a point: (1, 0.5, 0.5) on face 2 of body 1 lies on body 3"},
      {"sphere on a cube's edge",
       {cube, box, {{1 + 0.5 / M_SQRT2, 1 + 0.5 / M_SQRT2, 0.5}, {}, "sphere", 0.5}},
       "",
       "Error: Bodies 1 and 3 touch at a point: (1, 1, 0.5) on face "},
      {"cylinder lying on a cube",
       {cube, box, {{0.2, 0.5, 1.25}, {0.8, 0.5, 1.25}, "cylinder", 0.25}},
       "",
       "Error: Bodies 1 and 3 touch along an edge: "},
      {"sphere on the far field's face",
       {cube, box, {{2.5, 0.5, 0.5}, {}, "sphere", 0.5}},
       "",
       "Error: Body 3 touches the boundary of the far-field body 2 at (3, 0.5, 0.5) on its face "},
      // The torus's triangles reach into the cylinder round its hole.
      {"torus round a cylinder, touching it",
       {{{0.5, 0.5, -0.5}, {0.5, 0.5, 1.5}, "cylinder", 0.3},
        {{0.5, 0.5, 0.5}, {0, 0, 1}, "torus", 0.5, 0.2},
        box},
       "",
       "Error: Bodies 1 and 2 touch along an edge: (0.8, 0.5, 0.5) on face 1 of body 1 lies on body 2"},
  });
}

TEST(BodiesContacts, NearBodiesThinBodiesAndSecondFarFieldsAreRefusedNamingThemAndAPoint)
{
  const ContactBox &cube = contact_cube, &box = contact_farfield;
  ScratchDir dir;
  const std::string tilted = dir.file("tilted.brep"), shell = dir.file("shell.brep");
  ASSERT_TRUE(cad_samples::write_brep(cad_samples::tilted_top_box(), tilted));
  ASSERT_TRUE(cad_samples::write_brep(cad_samples::spherical_shell(0.501), shell));
  const ContactBox ring{{0.5, 0.5, 0.5}, {0, 0, 1}, "torus", 0.5001, 0.2},
      rod{{0.5, 0.5, -0.5}, {0.5, 0.5, 1.5}, "cylinder", 0.3};
  expect_refused({
      // Its triangles and its surface lie apart: neither shows where the
      // two boxes meet (the search from its triangles once ran for hours).
      {"a box whose top face misses its edges beside a box",
       {{{}, {}, "file", 0, 0, tilted.c_str()}, {{1, 0, 0}, {1, 1, 1}}, box},
       "",
       "Error: Cannot check bodies 1 and 2 where face ",
       "face 6 of body 1 does not pass through its edges (they lie up to 0.993884 off its surface)"},
      // The hollow's chords reach across the gap: the mesher's triangles
      // would close it, where the proximity sizing is off.
      {"a torus 1e-4 round a cylinder without proximity sizing",
       {rod, ring, box},
       R"(, "no_prox": true)",
       "Error: Bodies 1 and 2 are 0.0001 apart at (",
       ", where face 1 of body 2 bends round the gap: the surface mesher's triangles on it, with sides up to "
       "about 0.025 there, would reach 0.00026033 into the gap"},
      // Clear of the shell: only its proximity sizing is refused, at the
      // gap there is (about 2.31 million faces).
      {"a sphere 1e-3 inside a spherical shell",
       {{{}, {}, "file", 0, 0, shell.c_str()}, {{0.5, 0.5, 0.5}, {}, "sphere", 0.5}, box},
       "",
       "Error: Bodies 1 and 2 are 0.001 apart at (",
       ": the proximity sizing would mesh the gap with spacings down to 0.0025, about "},
      {"cubes 1e-6 apart",
       {cube, box, {{1.000001, 0, 0}, {1, 1, 1}}},
       "",
       "Error: Bodies 1 and 3 nearly touch: they come within 1e-06 of each other at "},
      {"cubes 1e-5 apart without proximity sizing",
       {cube, box, {{1.00001, 0, 0}, {1, 1, 1}}},
       R"(, "no_prox": true)",
       "Error: Bodies 1 and 3 nearly touch: they come within 1e-05 of each other at "},
      {"slabs 2 x 2 1e-3 apart: about 2.96 million faces",
       {{{0, 0, 0}, {1, 2, 2}}, box, {{1.001, 0, 0}, {1, 2, 2}}},
       "",
       "Error: Bodies 1 and 3 are 0.001 apart at ",
       "the proximity sizing would mesh the gap with spacings down to 0.0025, about 29"},
      {"sphere 1e-6 from a cube",
       {cube, box, {{1.500001, 0.5, 0.5}, {}, "sphere", 0.5}},
       "",
       "Error: Bodies 1 and 3 nearly touch: they come within 1e-06 of each other at (1, 0.5, 0.5) on face 2 "
       "of "
       "body 1"},
      {"torus 1e-3 into a cylinder",
       {rod, {{0.5, 0.5, 0.5}, {0, 0, 1}, "torus", 0.499, 0.2}, box},
       "",
       "Error: Bodies 1 and 2 overlap: (0.8, 0.5, 0.5) on face 1 of body 1 lies inside body 2"},
      {"sphere 1e-6 into a cube",
       {cube, box, {{1.499999, 0.5, 0.5}, {}, "sphere", 0.5}},
       "",
       "Error: Bodies 1 and 3 overlap: (1, 0.5, 0.5) on face 2 of body 1 lies inside body 3"},
      {"a slab 1e-6 thick",
       {{{0, 0, 0}, {1, 1, 1e-6}}, box},
       "",
       "Error: Body 1 is too thin to mesh: its edge 1, from (0, 0, 0) to (0, 0, 1e-06), is 1e-06 long"},
      {"a far field in a far field",
       {cube, box, {{-3, -3, -3}, {7, 7, 7}}},
       "",
       "Error: Bodies 1 and 2 overlap: body 1 lies wholly inside body 2, a second far field beside body 3: "
       "(0, 0, 0) on face 1 of body 1 lies inside body 2"},
      {"two far fields side by side",
       {cube, box, {{10, 10, 10}, {1, 1, 1}}, {{8, 8, 8}, {5, 5, 5}}},
       "",
       "Error: Bodies 3 and 4 overlap: body 3 lies wholly inside body 4, a second far field beside body 2: "
       "(10, 10, 10) on face 1 of body 3 lies inside body 4"},
  });
}

// Bodies that meet only where they share whole faces, or stay apart by
// more than the mesher's reach, curved ones too: each passes the check and
// is meshed, one file a body. A hollow face round another body, clear of it
// by less than the chords of the check's own triangles (which reach into
// the gap), is judged on the surfaces.
TEST(BodiesContacts, BodiesApartOrSharingWholeFacesAreMeshed)
{
  const ContactBox &cube = contact_cube, &box = contact_farfield;
  ScratchDir dir;
  const std::string wing = dir.file("wing.step"), tube = dir.file("tube.brep"),
                    shell = dir.file("shell.brep");
  ASSERT_TRUE(cad_samples::write_step(cad_samples::naca_loft(cad_samples::Loft::Tapered, true, 0.5), wing));
  ASSERT_TRUE(cad_samples::write_brep(cad_samples::tube(0.301), tube));
  ASSERT_TRUE(cad_samples::write_brep(cad_samples::spherical_shell(0.505), shell));
  const ContactBox rod{{0.5, 0.5, -0.5}, {0.5, 0.5, 1.5}, "cylinder", 0.3};
  const char *no_prox = R"(, "no_prox": true)";
  struct Case {
    const char *what;
    std::string problem;
    size_t bodies;
  };
  const Case cases[] = {
      {"cubes sharing a whole face in a box", boxes_problem({cube, box, {{1, 0, 0}, {1, 1, 1}}}, "", "1"), 3},
      // The far field is meshed at a spacing of its own, which grows with
      // its distance from the walls (here about 115), not at the walls'.
      {"a cube in a far field 1000 across",
       sizing_problem(R"(, "Mesh_Sizing": {"farfield": {"bcType": "Farfield"}})", "0.25", 1000), 2},
      {"sphere 0.01 from a cube in a box", boxes_problem({cube, box, {{1.51, 0.5, 0.5}, {}, "sphere", 0.5}}),
       3},
      // The wing's trailing edge is a curve of the sections' splines far
      // tighter than their chords.
      {"lofted wing and a cube apart", R"({"geometry": [{"file": ")" + wing + R"("},
                 {"primitive": "box", "origin": [3, 3, 3], "size": [1, 1, 1]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "p", "max_scale": 0.25}}]})",
       2},
      {"torus 1e-3 round a cylinder",
       boxes_problem({rod, {{0.5, 0.5, 0.5}, {0, 0, 1}, "torus", 0.501, 0.2}, box}, no_prox), 3},
      {"torus 1e-3 round a torus in its hole",
       boxes_problem({{{0.5, 0.5, 0.5}, {0, 0, 1}, "torus", 0.5, 0.2},
                      {{0.5, 0.5, 0.5}, {0, 0, 1}, "torus", 0.2, 0.099},
                      box},
                     no_prox),
       3},
      {"cylinder 1e-3 inside a tube",
       boxes_problem({{{}, {}, "file", 0, 0, tube.c_str()}, rod, box}, no_prox), 3},
      // The poles of both spheres lie in line, 5e-3 apart: the gluing of
      // the whole grid once joined them into one node.
      {"sphere 5e-3 inside a spherical shell",
       boxes_problem({{{}, {}, "file", 0, 0, shell.c_str()}, {{0.5, 0.5, 0.5}, {}, "sphere", 0.5}, box},
                     no_prox),
       3},
  };
  for (const Case &c : cases) {
    std::string out;
    std::vector<std::string> files;
    EXPECT_EQ(run_contact_problem(c.problem, &out, &files), 0) << c.what << "\n" << out;
    EXPECT_EQ(files.size(), c.bodies) << c.what << "\n" << out;
  }
}

// Gaps that the proximity sizing resolves with one to two million faces
// pass the check before the mesher (both mesh, surface and volume, into
// valid grids in minutes; that is too long for a test, so only the check
// runs here, on the run's own registry).
TEST(BodiesContacts, GapsWithinTheFaceBudgetPassTheCheck)
{
  ScratchDir dir;
  const std::string shell = dir.file("shell.brep"), ball = dir.file("ball.brep");
  ASSERT_TRUE(cad_samples::write_brep(cad_samples::spherical_shell(0.51), shell));
  ASSERT_TRUE(cad_samples::write_brep(BRepPrimAPI_MakeSphere(gp_Pnt(0.5, 0.5, 0.5), 0.5).Shape(), ball));
  struct Case {
    const char *what;
    std::vector<const char *> files; // before the boxes
    std::vector<ContactBox> boxes;
  };
  const Case cases[] = {
      {"cubes 1e-3 apart: about 739,000 faces",
       {},
       {contact_cube, contact_farfield, {{1.001, 0, 0}, {1, 1, 1}}}},
      {"a sphere 0.01 inside a spherical shell: about 1.31 million faces",
       {shell.c_str(), ball.c_str()},
       {contact_farfield}},
  };
  for (const Case &c : cases) {
    SurfHost h;
    std::vector<ego> bodies;
    for (const char *f : c.files)
      for (ego b : h.bodies_of(f))
        bodies.push_back(b);
    for (const ContactBox &b : c.boxes)
      bodies.push_back(h.box(b.origin[0], b.origin[1], b.origin[2], b.size[0], b.size[1], b.size[2]));
    h.set_bodies(bodies);
    h.make_direct();
    h.set_real("max_scale", 0.25);
    INT_ argc = 0;
    char **argv = nullptr;
    UG_Param_Struct *param = nullptr;
    ASSERT_EQ(molv4_build_options(h.c, h.inputs(), 1, nullptr, 1.0, &argc, &argv), 0) << c.what;
    ASSERT_EQ(molv4_make_param(h.c, argc, argv, &param), 0) << c.what;
    testing::internal::CaptureStdout();
    const int status = molv4_check_contacts(h.c, static_cast<int>(bodies.size()), bodies.data(), param);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << c.what << "\n" << out;
    ug_free_param(param);
    ug_free_argv(argv);
  }
}

// Bodies that the check lets through, clear of each other by less than the
// chords of the mesher's triangles there: the triangles round a sphere's
// poles run to a few times its spacing. The mesher refuses the grid that
// joins them, naming the components (the bodies) and where; it writes no
// tessellation.
// Two plates 1 x 1 x 0.1 facing each other in a box: across a gap below
// the smallest spacing (0.02 here) the proximity sizing holds that spacing,
// as across a wider one; never coarser. The first pass's grids of the two
// faces have nodes a tenth or more apart that do not lie straight across
// from each other, so across 0.001 each lies to the side of the nodes
// facing it by far more than the gap (once 2700 trias against 11,400).
TEST(BodiesContacts, ANarrowerGapIsMeshedAtLeastAsFinelyAsAWiderOne)
{
  auto trias_at = [](double gap) {
    std::string out;
    std::vector<std::string> files;
    const ContactBox lower{{0, 0, 0}, {1, 1, 0.1}}, upper{{0, 0, 0.1 + gap}, {1, 1, 0.1}},
        box{{-4, -4, -4}, {8, 8, 8}};
    EXPECT_EQ(run_contact_problem(
                  boxes_problem({lower, upper, box}, R"(, "min_scale": 0.04, "abs_min_scale": 0.02)"), &out,
                  &files),
              0)
        << out;
    const std::string key = "surf.NumberOfTri = ";
    const size_t at = out.find(key);
    EXPECT_NE(at, std::string::npos) << out;
    return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + key.size());
  };
  const double narrow = trias_at(0.001), wide = trias_at(0.03);
  std::printf("trias: gap 0.001 %.0f, gap 0.03 %.0f\n", narrow, wide);
  EXPECT_GE(narrow, 0.98 * wide);
}

TEST(BodiesContacts, BodiesWhoseSurfaceGridsCrossAreRefusedByTheMesher)
{
  ScratchDir dir;
  const std::string shell = dir.file("shell.brep"), tilted = dir.file("tilted.brep");
  ASSERT_TRUE(cad_samples::write_brep(cad_samples::spherical_shell(0.501), shell));
  ASSERT_TRUE(cad_samples::write_brep(
      BRepPrimAPI_MakeSphere(gp_Ax2(gp_Pnt(0.5, 0.5, 0.5), gp_Dir(1, 0, 0)), 0.5).Shape(), tilted));
  const ContactBox hollow{{}, {}, "file", 0, 0, shell.c_str()};
  struct Case {
    const char *what;
    std::vector<ContactBox> boxes;
  } cases[] = {
      {"a sphere 1e-3 inside a spherical shell, poles in line",
       {hollow, {{0.5, 0.5, 0.5}, {}, "sphere", 0.5}, contact_farfield}},
      {"a sphere 1e-3 inside a spherical shell, poles across",
       {hollow, {{}, {}, "file", 0, 0, tilted.c_str()}, contact_farfield}},
  };
  for (const Case &c : cases) {
    std::string out;
    std::vector<std::string> files;
    // The mesher's error lines go to the error channel.
    testing::internal::CaptureStderr();
    const int status = run_contact_problem(boxes_problem(c.boxes, R"(, "no_prox": true)"), &out, &files);
    out += testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << c.what << "\n" << out;
    EXPECT_NE(out.find("*** ERROR 2040 : surface grids of components 1 and 2 cross at ("), std::string::npos)
        << c.what << "\n"
        << out;
    EXPECT_NE(
        out.find("*** the gap between them there is narrower than the chords of their triangles: refine "
                 "the spacing there, turn the proximity sizing on, or move them apart ***"),
        std::string::npos)
        << c.what << "\n"
        << out;
    EXPECT_TRUE(std::none_of(files.begin(), files.end(), [](const std::string &f) {
      return f.ends_with(".eto");
    })) << c.what;
  }
}

TEST(SizingNotes, KeysIgnoredAndValuesNotAppliedOrClampedAreSaidOnceEach)
{
  struct Case {
    const char *inputs;
    std::vector<const char *> lines;
  };
  const Case cases[] = {
      {R"(, "Mesh_Sizing": {"end": {"scalefactor": 0.5, "bogusKey": 1}})",
       {R"(molv4AIM: Mesh_Sizing "end": key "scalefactor" is not a sizing key ("scaleFactor" is): ignored)",
        R"(molv4AIM: Mesh_Sizing "end": key "bogusKey" is not a sizing key: ignored)"}},
      {R"(, "Mesh_Sizing": {"end": {"scaleFactor": -1, "edgeWeight": -100}})",
       {R"(molv4AIM: Mesh_Sizing "end": scaleFactor = -1 is not applied: it applies only above 0)",
        R"(molv4AIM: Mesh_Sizing "end": edgeWeight = -100 is not applied: it applies only from 0 up)"}},
      {R"(, "Mesh_Sizing": {"end": {"edgeWeight": 100}})",
       {R"(molv4AIM: Mesh_Sizing "end": edgeWeight = 100 is above 1: the surface mesher uses 1)"}},
      {R"(, "Mesh_Sizing": {"end": {"numEdgePoints": 2.5, "nodeSpacing": -1, "tessParams": [-1,-1,-1]}})",
       {R"(molv4AIM: Mesh_Sizing "end": numEdgePoints = 2.5 is not used by the surface mesher: ignored)",
        R"(molv4AIM: Mesh_Sizing "end": nodeSpacing = -1 is not used by the surface mesher: ignored)",
        R"(molv4AIM: Mesh_Sizing "end": tessParams = [-1,-1,-1] is not used by the surface mesher: ignored)"}},
      {R"(, "erw_all": 5, "min_ncell": -1)",
       {"molv4AIM: erw_all = 5 is outside the range 0 to 1 of erw_all: erw_all = 1 is used",
        "molv4AIM: min_ncell = -1 is outside the range 1 to 2000000000 of min_ncell: min_ncell = 1 is used"}},
  };
  for (const Case &c : cases) {
    std::string out;
    std::vector<std::string> files;
    EXPECT_EQ(run_contact_problem(sizing_problem(c.inputs), &out, &files), 0) << c.inputs << "\n" << out;
    const std::vector<std::string> lines = lines_of(out);
    for (const char *line : c.lines)
      EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(line)), 1) << c.inputs << "\n"
                                                                              << line << "\n"
                                                                              << out;
  }
}

TEST(SizingNotes, ScalesThatCannotBeMeshedAreRefusedNamingTheInput)
{
  struct Case {
    const char *inputs;
    const char *message;
    const char *max_scale = "0.5";
    double farfield = 0;
    const char *body = unit_box;
  };
  const Case cases[] = {
      {"", "Error: max_scale = 0 must be above 0", "0"},
      {R"(, "min_scale": 0.5)", "Error: min_scale = 0.5 must not be above max_scale = 0.1", "0.1"},
      {R"(, "Mesh_Sizing": {"end": {"initialNodeSpacing": -1}})",
       R"(Mesh_Sizing "end": initialNodeSpacing = -1 must be positive and given as a list of one or two )"
       R"(spacings, [start] or [start, end])"},
      {R"(, "Mesh_Sizing": {"end": {"numEdgePoints": 1.5}})",
       "numEdgePoints (1.5) must be greater or equal to 2"},
      {R"(, "Mesh_Sizing": {"end": {"scaleFactor": 1e-3}})",
       "Error: The sizing asks for at least 2.32e+08 surface faces: face 1 of body 1 alone (scale factor "
       "0.001, "
       "spacing 0.0001) takes 2.31e+08",
       "0.1"},
      // Far from a far field that costs little, the box's own faces are
      // too many.
      {R"(, "min_scale": 1e-3, "Mesh_Sizing": {"farfield": {"bcType": "Farfield"}})",
       "Error: The sizing asks for at least 1.39e+07 surface faces: face 1 of body 1 alone (scale factor 1, "
       "spacing 0.001) takes 2.31e+06",
       "1e-3", 1000},
      // A far-field box whose faces carry no far-field tag is a wall at
      // the largest spacing: the refusal says what it looks like and what
      // marks it.
      {"",
       "Body 2 encloses the others as a far field does, but none of its faces is tagged as one: give them a "
       "\"vornMesh\" name whose Mesh_Sizing entry has \"bcType\": \"Farfield\" to mesh it at the far "
       "field's spacing",
       "0.25", 1000},
      // Without growth away from the walls, the far field takes their
      // largest spacing.
      {R"(, "ff_cdfr": 1, "Mesh_Sizing": {"farfield": {"bcType": "Farfield"}})",
       "Error: The sizing asks for at least 2.22e+08 surface faces: face 1 of body 2 alone (far field, "
       "spacing 0.25) takes 3.7e+07",
       "0.25", 1000},
      // A slender ring (tube radius 0.02) at a fine curv_factor: 0.01 of
      // that radius, 2e-4, all round its 0.395 of area, about 2.3e7 faces,
      // although max_scale alone would ask for a few.
      {R"(, "curv_factor": 0.01, "min_scale": 1e-4)",
       "surface faces: face 1 of body 1 alone (scale factor 1, spacing 0.0002 where finest, 0.5 at most) "
       "takes "
       "2.",
       "0.5", 0,
       R"({"primitive": "torus", "center": [0.5, 0.5, 0.5], "axis": [0, 0, 1], "major": 0.5, "minor": 0.02})"},
      // Edge refinement at full weight takes the unit box's edges down to
      // min_scale, 1e-5, and the spacing grows from them into its faces by
      // a tenth of the distance: some 5e7 faces where max_scale alone
      // asks for 1386.
      {R"(, "mer_all": true, "erw_all": 1, "min_scale": 1e-5)",
       "alone (scale factor 1, spacing 1e-05 where finest, 0.1 at most) takes", "0.1"},
  };
  for (const Case &c : cases) {
    std::string out;
    std::vector<std::string> files;
    EXPECT_EQ(run_contact_problem(sizing_problem(c.inputs, c.max_scale, c.farfield, c.body), &out, &files), 1)
        << c.inputs << "\n"
        << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.inputs << "\n" << out;
    EXPECT_EQ(out.find("MOLV4    :"), std::string::npos) << c.inputs << "\n" << out;
    EXPECT_TRUE(files.empty()) << c.inputs;
  }
}

// The face budget prices a curved face, a box's sharp edges under edge
// refinement and a lofted wing within a small factor of the faces the
// mesher then makes (2889 of 2820, 36959 of 38000, 15211 of 14412; their
// largest spacing alone priced them at 1/97, 1/27 and 1/38 of it); and,
// reading the far field's faces, boxes and the walls' box as the mesher
// does, two cubes off the centre of a far-field box and a cube in a
// spherical far field.
TEST(SizingNotes, TheFaceBudgetIsWithinASmallFactorOfTheFacesTheMesherMakes)
{
  ScratchDir dir;
  const std::string ball = dir.file("ball.brep"), wing = dir.file("wing.brep");
  ASSERT_TRUE(cad_samples::write_brep(cad_samples::sphere(0.1), ball));
  ASSERT_TRUE(cad_samples::write_brep(cad_samples::naca_loft(cad_samples::Loft::Tapered, true, 1.0), wing));
  struct Case {
    const char *what;
    std::vector<ContactBox> bodies;
    bool mer_all = false;
    int far_field = 0; // the body (from 1) tagged as the far field
  };
  const ContactBox small_cube{{2.5, 0.3, 0}, {0.5, 0.5, 0.5}}, off_centre_box{{-3, -4, -3}, {10, 9, 7}},
      far_sphere{{0.5, 0.5, 0.5}, {}, "sphere", 6};
  const Case cases[] = {
      {"a sphere of radius 0.1, at 0.1 of its radius", {{{}, {}, "file", 0, 0, ball.c_str()}}},
      {"a unit box refined at its edges", {contact_cube}, true},
      {"a tapered wing lofted through NACA 0012 sections", {{{}, {}, "file", 0, 0, wing.c_str()}}},
      {"two cubes off the centre of a far-field box", {contact_cube, small_cube, off_centre_box}, false, 3},
      {"a cube in a spherical far field", {contact_cube, far_sphere}, false, 2},
  };
  for (const Case &c : cases) {
    std::string out;
    std::vector<std::string> files;
    std::string problem = boxes_problem(c.bodies, c.mer_all ? R"(, "mer_all": true)" : "", "0.1");
    if (c.far_field > 0) {
      const std::string first = R"({"body": 1, "name": "vornMeshLength", "value": 1.0})";
      problem.replace(problem.find(first), first.size(),
                      first + R"(, {"body": )" + std::to_string(c.far_field) +
                          R"(, "faces": "all", "name": "vornMesh", "value": "farfield"})");
      const std::string scale = R"("max_scale": 0.1)";
      problem.replace(problem.find(scale), scale.size(),
                      scale + R"(, "Mesh_Sizing": {"farfield": {"bcType": "Farfield"}})");
    }
    ASSERT_EQ(run_contact_problem(problem, &out, &files), 0) << c.what << "\n" << out;
    const std::string key = "surf.NumberOfTri = ";
    const size_t at = out.find(key);
    ASSERT_NE(at, std::string::npos) << c.what << "\n" << out;
    const double made = std::atof(out.c_str() + at + key.size());

    SurfHost h;
    std::vector<ego> bodies;
    for (const ContactBox &b : c.bodies) {
      const std::string kind = b.kind;
      if (kind == "file")
        for (ego e : h.bodies_of(b.file))
          bodies.push_back(e);
      else if (kind == "sphere") {
        const double data[4] = {b.origin[0], b.origin[1], b.origin[2], b.radius};
        ego body = nullptr;
        EXPECT_EQ(GX_makeSolidBody(h.p->kernelContext, GX_SPHERE, data, &body), 0);
        bodies.push_back(body);
      } else
        bodies.push_back(h.box(b.origin[0], b.origin[1], b.origin[2], b.size[0], b.size[1], b.size[2]));
    }
    ASSERT_EQ(bodies.size(), c.bodies.size()) << c.what;
    if (c.far_field > 0) {
      int nface = 0;
      ego *faces = nullptr;
      ASSERT_EQ(
          GX_getBodyTopos(bodies[static_cast<size_t>(c.far_field) - 1], nullptr, GX_FACE, &nface, &faces), 0);
      for (int f = 0; f < nface; ++f)
        SurfHost::add_text(faces[f], "MOLV_GBC", "FARFIELD_RU3_GBC");
      GX_free(faces);
    }
    h.set_bodies(bodies);
    h.make_direct();
    h.set_real("max_scale", 0.1);
    if (c.mer_all)
      h.set_int("mer_all", HOST_BOOLEAN, 1);
    INT_ argc = 0;
    char **argv = nullptr;
    UG_Param_Struct *param = nullptr;
    ASSERT_EQ(molv4_build_options(h.c, h.inputs(), 1, nullptr, 1.0, &argc, &argv), 0) << c.what;
    ASSERT_EQ(molv4_make_param(h.c, argc, argv, &param), 0) << c.what;
    Molv4FaceBudget budget;
    EXPECT_EQ(molv4_face_budget(h.c, static_cast<int>(bodies.size()), bodies.data(), param, &budget), 0)
        << c.what;
    EXPECT_GT(budget.total, made / 2) << c.what << ": made " << made;
    EXPECT_LT(budget.total, made * 2) << c.what << ": made " << made;
    ug_free_param(param);
    ug_free_argv(argv);
  }
}

} // namespace
