// The checks of a meshing run through the plug-in object, as the host runs
// it: face attributes, bodies without faces, the reference length and the
// length factor are refused with their exact lines before anything is
// built, and nothing is left in the analysis directory.
#include "cad_samples.h"
#include "molv4aim_fixture.h"

#include <functional>

namespace
{

// Each row of the table puts its attributes or inputs on two boxes, then names the status and the
// lines the run must print. One parameterized test drives the rows: it builds a fresh host, gives
// the first box a good reference length, loads the analysis, lets the row spoil something and
// runs. Two tests stand apart from the table: one shows that valid values get past the same
// checks, the other puts a body read from a wire file behind a box. The expected texts are kept
// once at the top and joined to the line that belongs to a row.
const std::vector<std::string> gbc_list = {
    "  Valid string values are:",
    "    FARFIELD_RU3_GBC       : farfield surface",
    "    STD_RU3_GBC            : standard surface",
    "    -STD_RU3_GBC           : standard surface",
    "                             BL generating surface",
    "    BL_INT_RU3_GBC         : symmetry or standard surface that intersects BL",
    "    TRANSP_SRC_RU3_GBC     : embedded/transparent surface",
    "                             converted to source nodes",
    "    TRANSP_BL_INT_RU3_GBC  : embedded/transparent surface that intersects BL",
    "    TRANSP_RU3_GBC         : embedded/transparent surface",
    "    -TRANSP_RU3_GBC        : embedded/transparent surface",
    "                             BL generating surface",
    "    TRANSP_INTRNL_RU3_GBC  : embedded/transparent surface",
    "                             converted to an internal surface",
    "                             coordinates are retained but connectivity is not",
    "    -TRANSP_INTRNL_RU3_GBC : embedded/transparent surface",
    "                             converted to an internal surface",
    "                             coordinates are retained but connectivity is not",
    "                             BL generating surface",
};

// Expected after the error line both when the length is missing and when it is negative.
const std::vector<std::string> length_explanation = {
    "  The vornMeshLength attribute must",
    "  present on at least one body.",
    "  ",
    "  vornMeshLength should be a a positive value representative",
    "  of a characteristic length of the geometry,",
    "  e.g. the MAC of a wing or diameter of a fuselage.",
};

// Takes its first argument by value, so the copy grows and the shared lists stay as they are. The
// order of the arguments is the order of printing: one error line joined with the six lines of
// length_explanation gives a block of seven.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  // Becomes the end of the test's name, so it must be unique in the table and hold nothing but
  // letters, digits and underscores.
  const char *name;
  // Gets the host too, because the length factor rows change an analysis input and leave the
  // bodies alone.
  std::function<void(SurfHost &, std::vector<ego> &)> setup; // attributes on two boxes
  int status;
  // May stop before the end of the message: the row for the second body lists just the first line
  // of the valid values.
  std::vector<std::string> block; // printed consecutively
};

// The assertion returns from this helper alone. A failed attribute marks the test as failed, but
// the calling row and the run still go on.
void ints(ego object, const char *name, std::vector<int> values)
{
  ASSERT_EQ(GX_attributeAdd(object, name, GX_ATTRINT, static_cast<int>(values.size()), values.data(), nullptr,
                            nullptr),
            0);
}

// Built at start-up from the two lists above, so those must stay defined before it in this file.
// The length factor rows separate two checks: 0 is not positive and gets the first message, while
// 1e-300 is positive and must be caught by the range, as 2000 is at the other end.
const Case cases[] = {
    {"GbcWithoutSuffix",
     [](SurfHost &, std::vector<ego> &b) {
       SurfHost::add_text(SurfHost::face(b[0], 1), "MOLV_GBC", "FARFIELD");
     },
     AIM_STRINGERR, concat({"  Error: Invalid MOLV_GBC on face 1 of body 1: \"FARFIELD\""}, gbc_list)},
    {"GbcOnSecondBody",
     [](SurfHost &, std::vector<ego> &b) { SurfHost::add_text(SurfHost::face(b[1], 3), "MOLV_GBC", "Wall"); },
     AIM_STRINGERR,
     {"  Error: Invalid MOLV_GBC on face 3 of body 2: \"Wall\"", "  Valid string values are:"}},
    {"GbcOfReals",
     [](SurfHost &, std::vector<ego> &b) {
       // Wrong in type and in count, and the expected line reports both: "2 entries of reals".
       const double r[2] = {1, 2};
       ASSERT_EQ(GX_attributeAdd(SurfHost::face(b[0], 2), "MOLV_GBC", GX_ATTRREAL, 2, nullptr, r, nullptr),
                 0);
     },
     AIM_STRINGERR,
     {"  Error: MOLV_GBC on face 2 of body 1 has 2 entries of reals", "  Should only contain a string!"}},
    {"DeprecatedCmpIdBeforeNew",
     [](SurfHost &, std::vector<ego> &b) {
       // The text "wing" would be wrong as well, since this attribute takes a single integer or
       // real. Expecting the line about the old name shows that the deprecated name is looked for
       // first.
       SurfHost::add_text(SurfHost::face(b[0], 1), "MOLV4_Cmp_ID", "wing");
       ints(SurfHost::face(b[0], 1), "MOLV_Cmp_ID", {1});
     },
     AIM_STRINGERR,
     {"  Error: MOLV_Cmp_ID on face 1 of body 1 is deprecated", "     use MOLV4_Cmp_ID instead!"}},
    {"CmpIdOfTwoIntegers",
     [](SurfHost &, std::vector<ego> &b) {
       // The type is allowed here; the count of two is what gets refused.
       ints(SurfHost::face(b[0], 4), "MOLV4_Cmp_ID", {1, 2});
     },
     AIM_STRINGERR,
     {"  Error: MOLV4_Cmp_ID on face 4 of body 1 has 2 entries of integers",
      "  Should only contain a single integer or real!"}},
    {"ScaleFactorAsInteger",
     [](SurfHost &, std::vector<ego> &b) { ints(SurfHost::face(b[0], 1), "MOLV4_Scale_Factor", {2}); },
     AIM_STRINGERR,
     {"  Error: MOLV4_Scale_Factor on face 1 of body 1 has 1 entries of integers",
      "  Should only contain a single real!"}},
    {"DeprecatedEdgeWeight",
     [](SurfHost &, std::vector<ego> &b) {
       // The value is an ordinary single real, so the name alone causes the refusal.
       SurfHost::add_real(SurfHost::face(b[0], 1), "MOLV4_Edge_Scale_Factor_Weight", 1);
     },
     AIM_STRINGERR,
     {"  Error: MOLV4_Edge_Scale_Factor_Weight on face 1 of body 1 is deprecated",
      "     use MOLV4_Edge_Refinement_Weight instead!"}},
    {"NoMeshLength",
     [](SurfHost &, std::vector<ego> &b) { ASSERT_EQ(GX_attributeDel(b[0], "vornMeshLength"), 0); },
     AIM_STRINGERR, concat({"  Error: vornMeshLength is not set on any body."}, length_explanation)},
    {"NegativeMeshLength",
     [](SurfHost &, std::vector<ego> &b) { SurfHost::add_real(b[0], "vornMeshLength", -1); }, AIM_STRINGERR,
     concat({"  Error: vornMeshLength: -1.000000"}, length_explanation)},
    {"ZeroLengthFactor",
     [](SurfHost &h, std::vector<ego> &) { h.set_real("Mesh_Length_Factor", 0); },
     AIM_STRINGERR,
     {"  Error: Mesh_Length_Factor is: 0.000000", "  Mesh_Length_Factor must be a positive number."}},
    {"TinyLengthFactor",
     [](SurfHost &h, std::vector<ego> &) { h.set_real("Mesh_Length_Factor", 1e-300); },
     AIM_STRINGERR,
     {"  Error: Mesh_Length_Factor is: 1e-300", "  Mesh_Length_Factor must be between 0.001 and 1000."}},
    {"HugeLengthFactor",
     [](SurfHost &h, std::vector<ego> &) { h.set_real("Mesh_Length_Factor", 2000); },
     AIM_STRINGERR,
     {"  Error: Mesh_Length_Factor is: 2000", "  Mesh_Length_Factor must be between 0.001 and 1000."}},
};

// Holds no state: the test body makes its own host, so no row can see the attributes of another.
class DriverChecks : public testing::TestWithParam<Case>
{
};

TEST_P(DriverChecks, RefusedWithItsLinesBeforeAnythingIsMade)
{
  const Case &tc = GetParam();
  SurfHost h;
  std::vector<ego> bodies = {h.box(0, 0, 0, 2, 1, 1), h.box(3, 0, 0, 1, 1, 1)};
  // Set before the row's own change, so that the other rows cannot fail for want of a length. One
  // row deletes it again and one overwrites it with -1.
  SurfHost::add_real(bodies[0], "vornMeshLength", 1.0);
  h.set_bodies(bodies);
  h.load();
  // Comes after the load, so the analysis exists when a row sets an input, and the change is in
  // place before the run.
  tc.setup(h, bodies);
  std::string out;
  EXPECT_EQ(h.run(&out), tc.status) << out;
  // The block must be found in one piece; the whole output is shown on failure.
  EXPECT_TRUE(has_block(lines_of(out), tc.block)) << out;
  // Refused before the mesher: neither its run nor a debug model.
  EXPECT_EQ(out.find("molv4_run_mesher"), std::string::npos) << out;
  // is_empty throws on a path that does not exist, so the directory itself has to be there even
  // after a refused run.
  EXPECT_TRUE(std::filesystem::is_empty(h.surf_dir()));
}

INSTANTIATE_TEST_SUITE_P(Table, DriverChecks, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST(DriverChecksAccepted, EveryValidGbcInAnyCaseAndNumbersPass)
{
  SurfHost h;
  std::vector<ego> bodies = {h.box(0, 0, 0, 2, 1, 1)};
  SurfHost::add_real(bodies[0], "vornMeshLength", 1.0);
  // Lower case here and mixed case with a leading minus on the next face: the comparison must
  // ignore case and keep the sign as part of the name.
  SurfHost::add_text(SurfHost::face(bodies[0], 1), "MOLV_GBC", "farfield_ru3_gbc");
  SurfHost::add_text(SurfHost::face(bodies[0], 2), "MOLV_GBC", "-Transp_Intrnl_RU3_GBC");
  // A real is accepted as well as an integer for this attribute.
  SurfHost::add_real(SurfHost::face(bodies[0], 3), "MOLV4_Cmp_ID", 2.0);
  ints(SurfHost::face(bodies[0], 3), "MOLV4_Isolated_Edge_Refinement_Flag", {1});
  SurfHost::add_real(SurfHost::face(bodies[0], 4), "MOLV4_Scale_Factor", 0.5);
  SurfHost::add_real(SurfHost::face(bodies[0], 4), "MOLV4_Edge_Refinement_Weight", 0.2);
  h.set_bodies(bodies);
  h.load();
  std::string out;
  const int status = h.run(&out);
  // Rules out the status of a refused attribute and no other, because this test is about the
  // checks and not about the mesh that follows.
  EXPECT_NE(status, AIM_STRINGERR) << out;
  // A complaint would name its attribute. Two searches are needed, since "MOLV_" does not occur
  // within "MOLV4_".
  EXPECT_EQ(out.find("MOLV_"), std::string::npos) << out;
  EXPECT_EQ(out.find("MOLV4_"), std::string::npos) << out;
}

TEST(DriverChecksBodies, BodyWithoutFacesIsRefusedBeforeAnythingIsBuilt)
{
  SurfHost h;
  ScratchDir files;
  const std::string wire = files.file("wire.step");
  ASSERT_TRUE(cad_samples::write_step(cad_samples::polyline_wire(), wire));
  // The box goes first, which makes the wire body number 2, the number the expected message
  // carries.
  std::vector<ego> bodies = {h.box(0, 0, 0, 2, 1, 1)};
  for (ego b : h.bodies_of(wire))
    bodies.push_back(b);
  // Without a body from the wire file the run would have nothing to refuse.
  ASSERT_GE(bodies.size(), 2u);
  // With a valid length in place, the missing faces are the reason left for refusing the run.
  SurfHost::add_real(bodies[0], "vornMeshLength", 1.0);
  h.set_bodies(bodies);
  h.load();
  std::string out;
  EXPECT_EQ(h.run(&out), AIM_BADTESS) << out;
  EXPECT_TRUE(has_block(lines_of(out),
                        {"  Error: Body 2 has no faces: only bodies with faces can be surface meshed"}))
      << out;
  EXPECT_TRUE(std::filesystem::is_empty(h.surf_dir()));
}

} // namespace
