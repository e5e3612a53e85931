// What settles a run before it meshes: the grid boundary condition a sizing
// entry's bcType gives a face, the boundary-layer switch, the reference
// length boundary layers need, the far-field body of a single domain and
// the pre-analysis refusals.
#include "molv3aim_fixture.h"
#include "molv3aim_plate.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace
{

TEST(VolBcWords, TableIsPrefixAnyCaseInOrder)
{
  struct Case {
    const char *bcType;
    double ds, del;
    const char *gbc;
  };
  const Case cases[] = {
      {"Farfield", 0, 0, "FARFIELD_RU3_GBC"},
      {"freestreamOutflow", 0, 0, "FARFIELD_RU3_GBC"},
      {"FARFIELD_RU3_GBC", 0, 0, "FARFIELD_RU3_GBC"},
      {"viscousWall", 0, 0, "-STD_RU3_GBC"},
      {"-STD_RU3_GBC", 0, 0, "-STD_RU3_GBC"},
      // Boundary-layer values make a face viscous ahead of "Inviscid"...
      {"Inviscid", 0.001, 0.1, "-STD_RU3_GBC"},
      // ...but only when both are positive, and never ahead of the far field.
      {"Inviscid", 0.001, 0, "STD_RU3_GBC"},
      {"Farfield", 0.001, 0.1, "FARFIELD_RU3_GBC"},
      {"INVISCID", 0, 0, "STD_RU3_GBC"},
      {"STD_RU3_GBC", 0, 0, "STD_RU3_GBC"},
      {"symmetryX", 0, 0, "BL_INT_RU3_GBC"},
      {"BoundaryLayerIntersect", 0, 0, "BL_INT_RU3_GBC"},
      {"BL_INT_RU3_GBC", 0, 0, "BL_INT_RU3_GBC"},
      {"TRANSP_SRC_RU3_GBC", 0, 0, "TRANSP_SRC_RU3_GBC"},
      {"TRANSP_BL_INT_RU3_GBC", 0, 0, "TRANSP_BL_INT_RU3_GBC"},
      {"TRANSP_RU3_GBC", 0, 0, "TRANSP_RU3_GBC"},
      {"-TRANSP_RU3_GBC", 0, 0, "-TRANSP_RU3_GBC"},
      {"TRANSP_INTRNL_RU3_GBC", 0, 0, "TRANSP_INTRNL_RU3_GBC"},
      {"FIXED_BL_INT_RU3_GBC", 0, 0, "FIXED_BL_INT_RU3_GBC"},
      {"Wall", 0, 0, "default"},
      {"Far", 0, 0, "default"},
      {nullptr, 0.001, 0.1, "default"},
  };
  for (const Case &k : cases)
    EXPECT_STREQ(molv3_bc_word(k.bcType, k.ds, k.del, "default"), k.gbc) << (k.bcType ? k.bcType : "null");
}

TEST(VolChecks, BoundaryLayerSwitch)
{
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  meshSizingStruct props[2];
  for (meshSizingStruct &p : props)
    ASSERT_EQ(initiate_meshSizingStruct(&p), 0);
  int on = -1;
  EXPECT_EQ(molv3_bl_switch(h.c, 0, 0, 2, props, &on), 0);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(molv3_bl_switch(h.c, 0.001, 0.1, 0, nullptr, &on), 0);
  EXPECT_EQ(on, 1);
  props[1].boundaryLayerSpacing = 0.001;
  EXPECT_EQ(molv3_bl_switch(h.c, 0, 0, 2, props, &on), 0);
  EXPECT_EQ(on, 0) << "a sizing entry needs both values";
  props[1].boundaryLayerThickness = 0.1;
  EXPECT_EQ(molv3_bl_switch(h.c, 0, 0, 2, props, &on), 0);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(h.errors(), "");
  EXPECT_EQ(molv3_bl_switch(h.c, 0.0005, 0, 2, props, &on), AIM_STRINGERR);
  const std::string printed = h.errors();
  EXPECT_NE(printed.find("Both BL_Thickness = 0.000000e+00 and BL_Initial_Spacing = 5.000000e-04"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("must be zero or non-zero."), std::string::npos) << printed;
  for (meshSizingStruct &p : props)
    EXPECT_EQ(destroy_meshSizingStruct(&p), 0);
}

TEST(VolChecks, ReferenceLengthMustBeSetAndPositive)
{
  VolHost h;
  ego a = h.box(0, 0, 0, 1, 1, 1), b = h.box(2, 0, 0, 1, 1, 1);
  h.set_bodies({a, b});
  h.make_direct();
  ego bodies[2] = {a, b};
  double length = -1;
  EXPECT_EQ(molv3_reference_length(h.c, 2, bodies, &length), AIM_STRINGERR);
  std::string printed = h.errors();
  EXPECT_NE(printed.find("vornMeshLength is not set on any body."), std::string::npos) << printed;
  EXPECT_NE(printed.find("one body for boundary layer generation."), std::string::npos) << printed;
  VolHost::add_real(b, "vornMeshLength", -2.0);
  EXPECT_EQ(molv3_reference_length(h.c, 2, bodies, &length), AIM_STRINGERR);
  printed = h.errors();
  EXPECT_NE(printed.find("vornMeshLength: -2.000000"), std::string::npos) << printed;
  VolHost::add_real(b, "vornMeshLength", 2.5);
  EXPECT_EQ(molv3_reference_length(h.c, 2, bodies, &length), 0);
  EXPECT_EQ(length, 2.5);
}

TEST(VolChecks, FarfieldIsTheEnclosingBoxNotTheFirstBody)
{
  VolHost h;
  ego inner = h.box(0, 0, 0, 1, 1, 1), other = h.box(3, 0, 0, 1, 1, 1), outer = h.box(-5, -5, -5, 11, 11, 11),
      twin = h.box(-5, -5, -5, 11, 11, 11);
  struct Case {
    std::vector<ego> bodies;
    int farfield;
  };
  const Case cases[] = {
      {{inner}, MOLV3_NO_FARFIELD}, {{inner, outer}, 1},
      {{outer, inner}, 0},          {{inner, other}, 0}, // disjoint: the first stays
      {{inner, other, outer}, 2},   {{outer, twin}, 1},  // equal bounds count as holding
  };
  for (const Case &k : cases) {
    int farfield = -1;
    std::vector<ego> bodies = k.bodies;
    EXPECT_EQ(molv3_farfield_body(static_cast<int>(bodies.size()), bodies.data(), &farfield), 0);
    EXPECT_EQ(farfield, k.farfield) << bodies.size();
  }
}

TEST(VolPreAnalysisBadInput, RefusedBeforeMeshing)
{
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *what;
    double ds, del;
    const char *mode;
    bool length; // the body carries vornMeshLength 1
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"spacing only", 0.0005, 0, "SingleDomain", false, AIM_STRINGERR, "must be zero or non-zero."},
      {"thickness only", 0, 0.02, "SingleDomain", false, AIM_STRINGERR, "must be zero or non-zero."},
      {"no length", 0.0005, 0.02, "SingleDomain", false, AIM_STRINGERR,
       "vornMeshLength is not set on any body."},
      {"mode", 0, 0, "Multi", false, AIM_STRINGERR, "Developer error! Unknown Multiple_Mesh Multi"},
      // Boundary-layer values the mesher would replace by its own.
      {"negative thickness", 0.0005, -1, "SingleDomain", true, AIM_STRINGERR,
       "BL_Thickness = -1 must be a finite positive number"},
      {"negative spacing", -0.0005, 0.02, "SingleDomain", true, AIM_STRINGERR,
       "BL_Initial_Spacing = -0.0005 must be a finite positive number"},
      {"NaN thickness", 0.0005, nan, "SingleDomain", true, AIM_STRINGERR,
       "BL_Thickness = nan must be a finite positive number"},
      {"infinite spacing", inf, 0.02, "SingleDomain", true, AIM_STRINGERR,
       "BL_Initial_Spacing = inf must be a finite positive number"},
      {"tiny thickness", 0.0005, 1e-300, "SingleDomain", true, AIM_RANGEERR,
       "BL_Thickness = 1e-300 is out of range: times vornMeshLength (1) it must be at least 1e-12, 1e-12 of "
       "the model's size 1"},
      {"tiny spacing", 1e-300, 0.02, "SingleDomain", true, AIM_RANGEERR,
       "BL_Initial_Spacing = 1e-300 is out of range"},
      {"spacing above thickness", 0.5, 0.02, "SingleDomain", true, AIM_RANGEERR,
       "BL_Initial_Spacing = 0.5 must be below BL_Thickness = 0.02"},
      {"spacing at thickness", 0.02, 0.02, "SingleDomain", true, AIM_RANGEERR,
       "BL_Initial_Spacing = 0.02 must be below BL_Thickness = 0.02"},
  };
  for (const Case &k : cases) {
    VolHost h;
    ego body = h.box(0, 0, 0, 1, 1, 1);
    if (k.length)
      VolHost::add_real(body, "vornMeshLength", 1.0);
    h.set_bodies({body});
    h.make_direct();
    h.set_real("BL_Initial_Spacing", k.ds);
    h.set_real("BL_Thickness", k.del);
    h.set_text("Multiple_Mesh", k.mode);
    EXPECT_EQ(aimPreAnalysis(h.direct, h.c, h.inputs()), k.status) << k.what;
    const std::string printed = h.errors();
    EXPECT_NE(printed.find(k.message), std::string::npos) << k.what << "\n" << printed;
  }
}

// A box's kernel tessellation copied face by face into one of its own, the
// interior points of its top face (z = 1) moved to height z (at 0.5 a dent,
// at -0.5 through the bottom face); top and bottom: their face indices.
ego crossing_box_tess(ego box, double z, int *top, int *bottom)
{
  const double params[3] = {0.25, 0.01, 15};
  ego made = nullptr, tess = nullptr;
  EXPECT_EQ(GX_makeTessBody(box, params, &made), 0);
  EXPECT_EQ(GX_initTessBody(box, &tess), 0);
  int nedge = 0, nface = 0;
  EXPECT_EQ(GX_getBodyTopos(box, nullptr, GX_EDGE, &nedge, nullptr), 0);
  EXPECT_EQ(GX_getBodyTopos(box, nullptr, GX_FACE, &nface, nullptr), 0);
  for (int e = 1; e <= nedge; ++e) {
    int n = 0;
    const double *xyz = nullptr, *t = nullptr;
    EXPECT_EQ(GX_getTessEdge(made, e, &n, &xyz, &t), 0);
    EXPECT_EQ(GX_setTessEdge(tess, e, n, xyz, t), 0);
  }
  int moved = 0;
  for (int f = 1; f <= nface; ++f) {
    int n = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    EXPECT_EQ(GX_getTessFace(made, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric), 0);
    std::vector<double> points(xyz, xyz + 3 * n);
    bool high = true, low = true;
    for (int k = 0; k < n; ++k)
      high = high && xyz[3 * k + 2] == 1.0, low = low && xyz[3 * k + 2] == 0.0;
    if (low)
      *bottom = f;
    if (high) {
      *top = f;
      for (int k = 0; k < n; ++k)
        if (ptype[k] == -1)
          points[3 * static_cast<size_t>(k) + 2] = z, ++moved;
    }
    EXPECT_EQ(GX_setTessFace(tess, f, n, points.data(), uv, nt, tris), 0);
  }
  EXPECT_GT(moved, 0);
  (void)GX_deleteObject(made); // a test fixture's copy; the check reads the new one
  return tess;
}

// A body's surface mesh that passes through itself is refused, naming the
// body and the two faces; one that only dents is not.
TEST(VolChecks, SurfaceMeshesThatCrossThemselvesAreRefused)
{
  struct Case {
    const char *what;
    std::vector<double> tops; // the top face's interior height, a box each
    int body;                 // the body refused (from 1), 0 for none
  };
  const Case cases[] = {
      {"as the kernel made it", {1.0}, 0},
      {"dented, not through", {0.5}, 0},
      {"pulled through its bottom", {-0.5}, 1},
      {"the second of two pulled through", {1.0, -0.5}, 2},
  };
  for (const Case &k : cases) {
    VolHost h;
    std::vector<ego> bodies, tess;
    int top = 0, bottom = 0;
    for (size_t i = 0; i < k.tops.size(); ++i) {
      bodies.push_back(h.box(3.0 * static_cast<double>(i), 0, 0, 1, 1, 1));
      tess.push_back(crossing_box_tess(bodies.back(), k.tops[i], &top, &bottom));
    }
    h.set_bodies(bodies);
    h.make_direct();
    EXPECT_EQ(molv3_crossing_faces(h.c, static_cast<int>(tess.size()), tess.data()), k.body ? AIM_BADTESS : 0)
        << k.what;
    const std::string printed = h.errors();
    if (k.body == 0) {
      EXPECT_EQ(printed, "") << k.what;
    } else {
      const std::string head =
          "The surface mesh of body " + std::to_string(k.body) + " passes through itself at (";
      const std::string faces = "a triangle of face " + std::to_string(std::min(top, bottom)) +
                                " crosses one of face " + std::to_string(std::max(top, bottom)) + " there (";
      EXPECT_NE(printed.find(head), std::string::npos) << k.what << "\n" << printed;
      EXPECT_NE(printed.find(faces), std::string::npos) << k.what << "\n" << printed;
      EXPECT_NE(printed.find("The volume mesher cannot fill around faces that cross; mesh the surface again"),
                std::string::npos)
          << k.what << "\n"
          << printed;
    }
    for (ego t : tess)
      (void)GX_deleteObject(t); // the bodies' own go with the host
  }
}

// The face of a tessellation that lies on the plane x[axis] = at, within
// 1e-12 (0: none), and that plane's coordinate as its first point has it.
int gap_face_on(ego tess, int axis, double at, double *plane)
{
  ego body = nullptr;
  int state = 0, npts = 0, nface = 0;
  EXPECT_GE(GX_statusTessBody(tess, &body, &state, &npts), 0);
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr), 0);
  for (int f = 1; f <= nface; ++f) {
    int n = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    EXPECT_EQ(GX_getTessFace(tess, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric), 0);
    bool on = n > 0;
    for (int k = 0; k < n && on; ++k)
      on = std::abs(xyz[3 * k + axis] - at) <= 1e-12;
    if (on) {
      *plane = xyz[axis];
      return f;
    }
  }
  return 0;
}

// A copy of the body's kernel tessellation (squares of side edge cut into
// two triangles) whose face on the plane x[axis] = at is the face of `from`
// on the plane x[axis] = fromAt, moved onto it, its inner points sideways
// along the next axis by shift, and turned over (as the surface mesher
// meshes two equal faces that face each other across a gap).
ego gap_copied_tess(ego body, double edge, ego from, int axis, double fromAt, double at, double shift)
{
  const double params[3] = {edge, 0.01, 15};
  ego made = nullptr, tess = nullptr;
  EXPECT_EQ(GX_makeTessBody(body, params, &made), 0);
  EXPECT_EQ(GX_initTessBody(body, &tess), 0);
  int nedge = 0, nface = 0;
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_EDGE, &nedge, nullptr), 0);
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr), 0);
  for (int e = 1; e <= nedge; ++e) {
    int n = 0;
    const double *xyz = nullptr, *t = nullptr;
    EXPECT_EQ(GX_getTessEdge(made, e, &n, &xyz, &t), 0);
    EXPECT_EQ(GX_setTessEdge(tess, e, n, xyz, t), 0);
  }
  double plane = at, fromPlane = fromAt;
  const int target = gap_face_on(made, axis, at, &plane),
            source = gap_face_on(from, axis, fromAt, &fromPlane);
  EXPECT_GT(target, 0);
  EXPECT_GT(source, 0);
  for (int f = 1; f <= nface; ++f) {
    int n = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    EXPECT_EQ(GX_getTessFace(f == target ? from : made, f == target ? source : f, &n, &xyz, &uv, &ptype,
                             &pindex, &nt, &tris, &tric),
              0);
    std::vector<double> points(xyz, xyz + 3 * n);
    std::vector<int> triangles(tris, tris + 3 * nt);
    if (f == target) {
      for (int k = 0; k < n; ++k) {
        points[3 * static_cast<size_t>(k) + axis] = plane;
        if (ptype[k] == -1)
          points[3 * static_cast<size_t>(k) + (axis + 1) % 3] += shift;
      }
      for (int t = 0; t < nt; ++t)
        std::swap(triangles[3 * static_cast<size_t>(t) + 1], triangles[3 * static_cast<size_t>(t) + 2]);
    }
    EXPECT_EQ(GX_setTessFace(tess, f, n, points.data(), uv, nt, triangles.data()), 0);
  }
  (void)GX_deleteObject(made); // a test fixture's copy; the check reads the new one
  return tess;
}

// Gaps between facing surfaces whose triangles repeat each other across
// them, on the kernel's tessellations (squares cut into two triangles), one
// face of each gap a copy of the face across from it: between two boxes,
// across a slab, across a slot in a block. 1000 or more copies less than
// 0.09 of their shortest side apart are refused, naming the bodies, the
// faces and the point; copies farther apart, too few of them, copies moved
// sideways, copies with a body's solid between them, in two domains or
// with a transparent source are not.
TEST(VolChecks, GapsWhoseTrianglesRepeatEachOtherTooCloseAreRefused)
{
  enum Shape { TwoBoxes, Slab, Slot };
  struct Case {
    const char *what;
    Shape shape;
    double gap, edge, shift;
    bool together, source; // one domain (else each body alone); the second body a transparent source
    const char *message;   // the refusal's head, null when none
  };
  const char *const two =
      "Bodies 1 and 2 are too close for the volume mesher at their surface spacing: face 2 "
      "of body 1 is 0.0005 from face 1 of body 2 at (";
  const double slot = 0.00048828125; // 2^-11: the slot's walls fall on binary fractions
  const Case cases[] = {
      {"two boxes 5e-4 apart: 1800 copies at 0.05 of their side", TwoBoxes, 5e-4, 0.01, 0, true, false, two},
      {"1e-3 apart: at 0.1 of their side", TwoBoxes, 1e-3, 0.01, 0, true, false, nullptr},
      {"moved sideways by 1e-6: no copies", TwoBoxes, 5e-4, 0.01, 1e-6, true, false, nullptr},
      {"1e-4 apart at a coarse spacing: 18 copies", TwoBoxes, 1e-4, 0.1, 0, true, false, nullptr},
      {"each box meshed alone", TwoBoxes, 5e-4, 0.01, 0, false, false, nullptr},
      {"the second box a transparent source", TwoBoxes, 5e-4, 0.01, 0, true, true, nullptr},
      {"a slab 5e-4 thick in a box: its solid between its copies", Slab, 5e-4, 0.01, 0, true, false, nullptr},
      {"the slab meshed alone: its inside the domain", Slab, 5e-4, 0.01, 0, false, false,
       "Body 1 has a gap too thin for the volume mesher at its surface spacing: its face 5 is 0.0005 from "
       "its "
       "face 6 at ("},
      {"a slot in a block: its walls copies across the domain", Slot, slot, 0.01, 0, true, false,
       "Body 1 has a gap too thin for the volume mesher at its surface spacing: its face "},
  };
  for (const Case &k : cases) {
    VolHost h;
    std::vector<ego> bodies, tess;
    const double params[3] = {k.edge, 0.01, 15}, coarse[3] = {2.0, 0.01, 15};
    if (k.shape == Slot) {
      const std::string path = h.dir.file("slot.step");
      ASSERT_TRUE(molv3_slot_step(path, 0.3, 0.3125, 0.1, k.gap));
      ego model = nullptr, geom = nullptr, *children = nullptr;
      int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
      double limits[4];
      ASSERT_EQ(GX_loadModel(h.p->kernelContext, 0, path.c_str(), &model), 0);
      ASSERT_EQ(GX_getTopology(model, &geom, &oclass, &mtype, limits, &nchild, &children, &senses), 0);
      ASSERT_EQ(nchild, 1);
      bodies.push_back(children[0]);
    } else {
      bodies.push_back(
          h.box(0, 0, 0, k.shape == TwoBoxes ? 0.05 : 0.3, 0.3, k.shape == TwoBoxes ? 0.3 : k.gap));
    }
    tess.emplace_back();
    EXPECT_EQ(GX_makeTessBody(bodies[0], params, &tess[0]), 0);
    if (k.shape == TwoBoxes) {
      bodies.push_back(h.box(0.05 + k.gap, 0, 0, 0.05, 0.3, 0.3));
      tess.push_back(gap_copied_tess(bodies[1], k.edge, tess[0], 0, 0.05, 0.05 + k.gap, k.shift));
    } else {
      // The slab's top a copy of its bottom, the slot's far wall of its near one.
      const int axis = k.shape == Slab ? 2 : 1;
      const double from = k.shape == Slab ? 0 : (0.3125 - k.gap) / 2,
                   to = k.shape == Slab ? k.gap : (0.3125 + k.gap) / 2;
      ego copied = gap_copied_tess(bodies[0], k.edge, tess[0], axis, from, to, 0);
      (void)GX_deleteObject(tess[0]);
      tess[0] = copied;
    }
    if (k.together) {
      bodies.push_back(h.box(-1, -1, -1, 2.1, 2.3, 2.3));
      tess.emplace_back();
      EXPECT_EQ(GX_makeTessBody(bodies.back(), coarse, &tess.back()), 0);
    }
    h.set_bodies(bodies);
    h.make_direct();
    std::vector<int> marks(bodies.size(), -1);
    if (k.source)
      marks[1] = 1;
    EXPECT_EQ(molv3_thin_gaps(h.c, static_cast<int>(tess.size()), tess.data(), marks, k.together),
              k.message ? AIM_BADTESS : 0)
        << k.what;
    const std::string printed = h.errors();
    if (!k.message) {
      EXPECT_EQ(printed, "") << k.what;
    } else {
      const std::string width = k.shape == Slot ? "0.000488281" : "0.0005",
                        spacing = k.shape == Slot ? "0.00542535" : "0.00555556";
      EXPECT_NE(printed.find(k.message), std::string::npos) << k.what << "\n" << printed;
      EXPECT_NE(printed.find(" is " + width + " from "), std::string::npos) << k.what << "\n" << printed;
      EXPECT_NE(printed.find("\n  Widen the gap there to about 0.000"), std::string::npos) << k.what << "\n"
                                                                                           << printed;
      EXPECT_NE(
          printed.find(" or more, or refine the surface spacing on the faces to " + spacing + " or less\n"),
          std::string::npos)
          << k.what << "\n"
          << printed;
    }
    for (ego t : tess)
      (void)GX_deleteObject(t); // the bodies' own go with the host
  }
}

// The node counts a MultiDomain run leaves for post-analysis, read back
// against a grid of 30 nodes: every count a whole number of 0 or more,
// and all of them at most the grid's nodes.
TEST(VolNodeCounts, CountsAreCheckedAgainstTheGrid)
{
  struct Case {
    const char *text;
    int status;
    std::vector<int> counts;
    const char *message;
  };
  const Case cases[] = {
      {"10\n20\n", 0, {10, 20}, ""},
      {"0 30", 0, {0, 30}, ""},
      {"-5\n20\n", AIM_RANGEERR, {}, "Node count '-5' of body 1 in '"},
      {"10\n-2147483648\n", AIM_RANGEERR, {}, "Node count '-2147483648' of body 2"},
      {"10\n1e3\n", AIM_RANGEERR, {}, "Node count '1e3' of body 2"},
      {"10\n99999999999\n", AIM_RANGEERR, {}, "Node count '99999999999' of body 2"},
      {"20\n11\n", AIM_RANGEERR, {}, "Node counts of bodies 1 to 2 in '"},
      {"10\n", AIM_IOERR, {}, "Failed to read the node count of body 2 from '"},
  };
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  const std::string path = h.dir.file("counts.txt");
  for (const Case &k : cases) {
    std::ofstream(path) << k.text;
    std::vector<int> counts{-1};
    EXPECT_EQ(molv3_read_node_counts(h.c, path, 2, 30, &counts), k.status) << k.text;
    if (k.status == 0) {
      EXPECT_EQ(counts, k.counts) << k.text;
    }
    const std::string printed = h.errors();
    EXPECT_NE(printed.find(k.message), std::string::npos) << k.text << "\n" << printed;
  }
  // "add up to 31, more than the grid's 30 nodes"
  std::ofstream(path) << "20 11";
  std::vector<int> counts;
  EXPECT_EQ(molv3_read_node_counts(h.c, path, 2, 30, &counts), AIM_RANGEERR);
  EXPECT_NE(h.errors().find("add up to 31, more than the grid's 30 nodes"), std::string::npos);
}

} // namespace
