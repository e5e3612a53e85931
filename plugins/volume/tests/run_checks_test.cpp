// What settles a run before it meshes: the grid boundary condition a sizing
// entry's bcType gives a face, the boundary-layer switch, the reference
// length boundary layers need, the far-field body of a single domain and
// the pre-analysis refusals.
#include "molv3aim_fixture.h"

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
  struct Case {
    const char *what;
    double ds, del;
    const char *mode;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"spacing only", 0.0005, 0, "SingleDomain", AIM_STRINGERR, "must be zero or non-zero."},
      {"thickness only", 0, 0.02, "SingleDomain", AIM_STRINGERR, "must be zero or non-zero."},
      {"no length", 0.0005, 0.02, "SingleDomain", AIM_STRINGERR, "vornMeshLength is not set on any body."},
      {"mode", 0, 0, "Multi", AIM_STRINGERR, "Developer error! Unknown Multiple_Mesh Multi"},
  };
  for (const Case &k : cases) {
    VolHost h;
    h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
    h.make_direct();
    h.set_real("BL_Initial_Spacing", k.ds);
    h.set_real("BL_Thickness", k.del);
    h.set_text("Multiple_Mesh", k.mode);
    EXPECT_EQ(aimPreAnalysis(h.direct, h.c, h.inputs()), k.status) << k.what;
    const std::string printed = h.errors();
    EXPECT_NE(printed.find(k.message), std::string::npos) << k.what << "\n" << printed;
  }
}

} // namespace
