// Mesher settings as attributes, the far-field box and the grid
// boundary-condition check.

#include "adaptor_fixture.h"

#include <cmath>

namespace
{

// Puts attributes on the faces of a loaded sample or parameters into the registry, runs the
// adaptor's set-up or a single step of it, and compares what comes out: attributes, stored face
// definitions, registry values or the exact error text. The helpers above the tests read and write
// single values; the tests share the fixture's param and the record behind rec(). The face IDs in
// the parameter lists and messages count from 1, while the vectors made here count from 0, so ID 7
// is faces[6]. Loading a sample replaces the model, so the faces are fetched again after it.
int attribute_count(ego object)
{
  int n = -1;
  EXPECT_EQ(GX_attributeNum(object, &n), GX_SUCCESS);
  return n;
}

// Copies the kernel's array into a vector and frees the array, so callers have nothing to release.
// The faces still belong to the body and are of no use once its model is gone. If the call fails
// and leaves n at 0, the result is empty.
std::vector<ego> faces_of(ego body)
{
  int n = 0;
  ego *list = nullptr;
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &n, &list), GX_SUCCESS);
  std::vector<ego> out(list, list + n);
  GX_free(list);
  return out;
}

// Passes null for every output, since the status alone is wanted. A status other than success
// counts as absent, whatever its cause.
bool has(ego object, const char *name)
{
  return GX_attributeRet(object, name, nullptr, nullptr, nullptr, nullptr, nullptr) == GX_SUCCESS;
}

// Gives NAN unless the attribute is one real number. NAN equals nothing, itself included, so an
// attribute of the wrong type or length fails the caller's comparison.
double real_attr(ego object, const char *name)
{
  int type = 0, len = 0;
  const double *r = nullptr;
  EXPECT_EQ(GX_attributeRet(object, name, &type, &len, nullptr, &r, nullptr), GX_SUCCESS) << name;
  return type == GX_ATTRREAL && len == 1 ? r[0] : NAN;
}

// Integers have no NAN, so a number that no test expects marks a wrong type or length. Do not use
// -12345 as an expected value.
int int_attr(ego object, const char *name)
{
  int type = 0, len = 0;
  const int *i = nullptr;
  EXPECT_EQ(GX_attributeRet(object, name, &type, &len, &i, nullptr, nullptr), GX_SUCCESS) << name;
  return type == GX_ATTRINT && len == 1 ? i[0] : -12345;
}

// A failed ASSERT returns from this helper alone: the failure is recorded, but the calling test
// runs on.
void set_text(ego object, const char *name, const char *text)
{
  ASSERT_EQ(GX_attributeAdd(object, name, GX_ATTRSTRING, 0, nullptr, nullptr, text), GX_SUCCESS);
}

// The registry's setters answer 1 for success, unlike the adaptor's calls, which answer 0.
void set_ints(UG_Param_Struct *param, const char *name, std::vector<INT_> v)
{
  ASSERT_EQ(ug_set_int_param_vector(name, static_cast<INT_>(v.size()), v.data(), param), 1) << name;
}
void set_reals(UG_Param_Struct *param, const char *name, std::vector<double> v)
{
  ASSERT_EQ(ug_set_double_param_vector(name, static_cast<INT_>(v.size()), v.data(), param), 1) << name;
}

TEST_F(AdaptorTest, AttributesFromTheRegistry)
{
  ASSERT_EQ(load("holed_box"), 0);
  ASSERT_EQ(gexon_cad_geom_bodyFlag(), 0);
  ego model = rec()->model;
  const std::vector<ego> faces = faces_of(rec()->body_list[0]);
  // The model may carry attributes of its own after loading, so its count is compared with this
  // one instead of with zero.
  const int before = attribute_count(model);
  // Defaults only: nothing is written.
  ASSERT_EQ(gexon_cad_geom_add_attr(param), 0);
  EXPECT_EQ(attribute_count(model), before);
  for (ego f : faces)
    EXPECT_EQ(attribute_count(f), 0);

  // Lists are paired by position: the ID at place k takes the value at place k. The two lists for
  // cmp differ in length on purpose.
  set_ints(param, "cmp_ids", {1, 2, 3});
  set_ints(param, "cmp_list", {5, 6});
  set_ints(param, "erw_ids", {2});
  set_reals(param, "erw_list", {1.5});
  // ID 3 is listed twice, with 0.01 and 5.0. Raising to 0.1 would leave 5.0 as it is, so the 0.1
  // expected below can come from the first entry alone. ID 4 with 2.0 lies above the minimum and
  // passes unchanged.
  set_ints(param, "sf_ids", {3, 4, 3});
  set_reals(param, "sf_list", {0.01, 2.0, 5.0});
  ug_set_double_param("sf_min", 0.1, param);
  set_ints(param, "quad_ids", {5});
  set_ints(param, "Rec_IDs", {6});
  set_ints(param, "FF_IDs", {7});
  ug_set_double_param("curv_factor", 0.3, param);
  ASSERT_EQ(gexon_cad_geom_add_attr(param), 0);
  EXPECT_FALSE(has(faces[0], "MOLV4_Cmp_ID")); // three ids, two values: ignored
  // The list held 1.5 and the attribute holds 1.0, so the weight is limited from above.
  EXPECT_EQ(real_attr(faces[1], "MOLV4_Edge_Refinement_Weight"), 1.0);
  EXPECT_DOUBLE_EQ(real_attr(faces[2], "MOLV4_Scale_Factor"), 0.1); // first entry wins, raised to sf_min
  EXPECT_EQ(real_attr(faces[3], "MOLV4_Scale_Factor"), 2.0);
  EXPECT_EQ(int_attr(faces[4], "MOLV4_quad_local"), 1);
  // This flag is stored as a real, while the quad flag above is an integer; the helpers would
  // reject the other type.
  EXPECT_EQ(real_attr(faces[5], "MOLV_rec_flag"), 1.0);
  std::string text;
  // With an empty parameter name and the set flag 0, the call just reads the attribute. Face 7 got
  // its text through FF_IDs; face 1 has none, which gives -1.
  EXPECT_EQ(gexon_ret_char_param_attr("MOLV_GBC", "", 0, text, faces[6], param), 0);
  EXPECT_EQ(text, "FARFIELD_RU3_GBC");
  EXPECT_EQ(gexon_ret_char_param_attr("MOLV_GBC", "", 0, text, faces[0], param), -1);
  EXPECT_DOUBLE_EQ(real_attr(model, "MOLV4_curv_factor"), 0.3);
  EXPECT_FALSE(has(model, "MOLV4_min_scale"));

  // With the reset flag every face gets every attribute.
  ug_set_int_param("cad_param_reset", 1, param);
  ASSERT_EQ(gexon_cad_geom_add_attr(param), 0);
  // Face 1 stands in cmp_ids, but that pair of lists was ignored, so it gets the default 0 like a
  // face that is not listed.
  EXPECT_EQ(int_attr(faces[0], "MOLV4_Cmp_ID"), 0);
  EXPECT_EQ(int_attr(faces[0], "MOLV4_quad_local"), 0);
  EXPECT_EQ(real_attr(faces[0], "MOLV4_Scale_Factor"), 1.0);
  for (const auto &row : molv4_param_attr_table)
    EXPECT_TRUE(has(model, row[1])) << row[1];
}

// The two attributes are stored with their types swapped on purpose. The real reader refuses an
// integer with -1, while the integer reader accepts a real and cuts it off: 1.9 becomes 1, where
// rounding would give 2.
TEST_F(AdaptorTest, SingleValueHelpers)
{
  ASSERT_EQ(load("holed_box"), 0);
  ego face = faces_of(rec()->body_list[0])[0];
  const int one = 1;
  const double real = 1.9;
  ASSERT_EQ(GX_attributeAdd(face, "MOLV4_Scale_Factor", GX_ATTRINT, 1, &one, nullptr, nullptr), GX_SUCCESS);
  ASSERT_EQ(GX_attributeAdd(face, "MOLV4_quad_local", GX_ATTRREAL, 1, nullptr, &real, nullptr), GX_SUCCESS);
  // The start value 7 shows that a refused read leaves the output alone.
  double d = 7;
  INT_ i = 7;
  EXPECT_EQ(gexon_ret_dbl_param_attr("MOLV4_Scale_Factor", "", 0, &d, face, param), -1);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(gexon_ret_int_param_attr("MOLV4_quad_local", "", 0, &i, face, param), 0);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(gexon_ret_int_param_attr("missing", "", 0, &i, face, param), -1);
  // An empty text writes nothing and succeeds; the set flag stores values.
  EXPECT_EQ(gexon_add_char_param_attr("Note", "", 0, "", face, param), 0);
  EXPECT_FALSE(has(face, "Note"));
  // With the set flag 1 the value read is also stored in the registry under the given parameter
  // name, from where the next call fetches it.
  EXPECT_EQ(gexon_ret_int_param_attr("MOLV4_quad_local", "mquad", 1, &i, face, param), 0);
  EXPECT_EQ(ug_get_int_param("mquad", &i, param), 1);
  EXPECT_EQ(i, 1);
  // A parameter the registry lacks.
  const CapturedOutput c = capture_output(
      [&] { EXPECT_EQ(gexon_add_int_param_attr("X", "no_such", 0, 1, 0, face, param), 3233); });
  // The whole captured text is compared, so a second message would fail the test as well.
  EXPECT_EQ(c.err, "*** GEXON ERROR 3233 : unable to get int parameter from param structure ***\n");
}

// Settings written back after a set-up come back from the saved model.
TEST_F(AdaptorTest, WriteBackRoundTrip)
{
  ScratchDir dir;
  ASSERT_EQ(load("holed_box"), 0);
  std::vector<ego> faces = faces_of(rec()->body_list[0]);
  for (ego f : faces)
    set_text(f, "MOLV_GBC", "STD_RU3_GBC");
  set_text(faces[6], "MOLV_GBC", "TRANSP_RU3_GBC");
  // The settings go to different faces, and one to an edge, so a value that lands on the wrong
  // number shows up.
  set_ints(param, "sf_ids", {2});
  set_reals(param, "sf_list", {0.5});
  set_ints(param, "esf_ids", {3});
  set_reals(param, "esf_list", {0.25});
  set_ints(param, "quad_ids", {4});
  ASSERT_EQ(setup(), 0);
  // The defaulted comparison is exact, also for the doubles: a value that changes in its last bit
  // on the way through the file fails the test.
  struct Settings {
    INT_ ibc, mquad, irf, mier;
    double erw, sf;
    bool operator==(const Settings &) const = default;
  };
  // Takes a snapshot of seven face entries and an eighth that carries the factor of edge 3 in its
  // erw slot. So first[7].erw is the edge's 0.25, not a weight of a face 8.
  auto read_all = [] {
    std::vector<Settings> s;
    for (INT_ f = 1; f <= 7; ++f) {
      Settings x{};
      INT_ index = -1;
      EXPECT_EQ(dgeom_def_get_ibc(f, &index, &x.ibc), 0);
      EXPECT_EQ(dgeom_def_get_mquad(f, &index, &x.mquad), 0);
      EXPECT_EQ(dgeom_def_get_irf(f, &index, &x.irf), 0);
      EXPECT_EQ(dgeom_def_get_mier(f, &index, &x.mier), 0);
      EXPECT_EQ(dgeom_def_get_erw(f, &index, &x.erw), 0);
      EXPECT_EQ(dgeom_def_get_sf(f, &index, &x.sf), 0);
      s.push_back(x);
    }
    double esf = 0;
    EXPECT_EQ(dgeom_get_esf(3, &esf), 0);
    s.push_back({0, 0, 0, 0, esf, 0});
    return s;
  };
  const std::vector<Settings> first = read_all();
  // Without these checks the comparison at the end could pass on two equal sets of defaults.
  EXPECT_EQ(first[6].ibc, 5);
  EXPECT_EQ(first[1].sf, 0.5);
  EXPECT_EQ(first[3].mquad, 1);
  EXPECT_EQ(first[7].erw, 0.25);
  // Writes the settings in use back as attributes. It has to run before the file is written,
  // because the second half of the test has no other source for them.
  ASSERT_EQ(gexon_cad_geom_reset_attr(param), 0);
  for (const auto &row : molv4_param_attr_table)
    EXPECT_TRUE(has(rec()->model, row[1])) << row[1];
  ug_set_case_name(dir.file("case").c_str());
  ASSERT_EQ(gexon_cad_geom_file_write(0), 0);
  // A fresh registry: every setting comes from the model file.
  ASSERT_EQ(load_file(dir.file("case.gexon")), 0);
  // Drops the registry with its sf, esf and quad lists, so that the second set-up cannot take the
  // values from there.
  ug_free_param(param);
  char *argv[] = {const_cast<char *>(""), nullptr};
  ASSERT_EQ(molv4_setup_param(0, 0, 1, argv, &param), 0);
  ug_set_int_param("mmsg", 0, param);
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(read_all(), first);
}

// Far-field box around the 2 x 1 x 1 box, ff_size 10.
TEST_F(AdaptorTest, FarFieldBox)
{
  // Flag 1 makes a cube from the longest side, 10 * 2 = 20 each way. Flag 2 scales each side by
  // itself: 20 x 10 x 10. Both are centred on the sample at (1, 0.5, 0.5), so y runs from -9.5 to
  // 10.5 with flag 1 and from -4.5 to 5.5 with flag 2.
  for (const INT_ flag : {1, 2}) {
    SCOPED_TRACE(flag);
    ASSERT_EQ(load("holed_box"), 0);
    ug_set_int_param("add_ff_geom", flag, param);
    ug_set_double_param("ff_size", 10.0, param);
    // The size and body lines searched for below are messages, so they are switched on here.
    ug_set_int_param("mmsg", 1, param);
    const CapturedOutput c = capture_output([&] { EXPECT_EQ(setup(1), 0); });
    EXPECT_NE(c.out.find(flag == 1 ? "GEXON    : Add-on FarField Size = 20 X 20 X 20\n"
                                   : "GEXON    : Add-on FarField Size = 20 X 10 X 10\n"),
              std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("GEXON    : Model now has 2 Bodies\nGEXON    : FarField Body 1 is a SolidBody\n"),
              std::string::npos);
    ASSERT_EQ(rec()->nbody, 2);
    // Seven faces of the sample and six of the box.
    EXPECT_EQ(rec()->nface, 13);
    double box[6];
    ASSERT_EQ(GX_getBoundingBox(rec()->body_list[1], box), GX_SUCCESS);
    const double half[3] = {10, flag == 1 ? 10.0 : 5.0, flag == 1 ? 10.0 : 5.0}, centre[3] = {1, 0.5, 0.5};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(box[k], centre[k] - half[k], 1e-6);
      EXPECT_NEAR(box[3 + k], centre[k] + half[k], 1e-6);
    }
    ASSERT_EQ(dgeom_get_ndef(), 14);
    // The box's faces are numbered after the sample's seven, so the sample keeps its IDs.
    for (INT_ f = 8; f <= 13; ++f) {
      INT_ index = -1, ibc = -5;
      EXPECT_EQ(dgeom_def_get_ibc(f, &index, &ibc), 0);
      EXPECT_EQ(ibc, 0);
      std::string text;
      EXPECT_EQ(gexon_ret_char_param_attr("MOLV_GBC", "", 0, text, rec()->face_list[f - 1], param), 0);
      EXPECT_EQ(text, "FARFIELD_RU3_GBC");
    }
    // The request is cleared once the box exists; a second set-up with the same registry does not
    // ask for another one.
    INT_ add = -1;
    EXPECT_EQ(ug_get_int_param("add_ff_geom", &add, param), 1);
    EXPECT_EQ(add, 0);
    EXPECT_EQ(gexon_get_model(0), rec()->model);
  }
  // A model with a far-field face gets no box.
  ASSERT_EQ(load("holed_box"), 0);
  std::vector<ego> faces = faces_of(rec()->body_list[0]);
  // A face without this text counts as growing layers, and a far-field face beside such a face is
  // refused with 3257. The standard condition on the others lets the set-up get through.
  for (ego f : faces)
    set_text(f, "MOLV_GBC", "STD_RU3_GBC");
  set_text(faces[6], "MOLV_GBC", "FARFIELD_RU3_GBC");
  ug_set_int_param("add_ff_geom", 1, param);
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(rec()->nbody, 1);
}

// Ends each line with a newline, the last one too, so results can be joined directly.
std::string lines(std::initializer_list<std::string> l)
{
  std::string s;
  for (const std::string &x : l)
    s += x + "\n";
  return s;
}

TEST_F(AdaptorTest, BoundaryConditionCheck)
{
  const std::string bad = "*** GEXON ERROR 3257 : Grid BCs are wrong ***\n";
  // These two are named after the face they are printed under, not the neighbor they mention: ff
  // follows the line on the far-field face, bl the line on the layer-growing one.
  const std::string ff = "            and a neighbor with a BL Generating Solid Grid BC";
  const std::string bl = "            and a neighbor with a FarField Solid Grid BC";
  // Far field beside faces that grow layers: face 1 meets faces 2..5.
  ASSERT_EQ(load("holed_box"), 0);
  set_text(faces_of(rec()->body_list[0])[0], "MOLV_GBC", "FARFIELD_RU3_GBC");
  CapturedOutput c = capture_output([&] { EXPECT_EQ(setup(), 3257); });
  // The same clash is reported twice: first as a list of neighbors in ID order, then once for each
  // shared edge, in edge order. Faces 6 and 7 do not touch face 1 and are not named.
  std::string want = lines({"*** ERROR : Face ID 1 has a FarField Grid BC and is connected to",
                            "*** ERROR : Face ID 2 with a BL generating Grid BC",
                            "*** ERROR : Face ID 3 with a BL generating Grid BC",
                            "*** ERROR : Face ID 4 with a BL generating Grid BC",
                            "*** ERROR : Face ID 5 with a BL generating Grid BC"});
  for (int other : {2, 5, 4, 3}) // edges 1..4 of face 1, in edge order
    want += lines({"*** ERROR : Face ID 1 has a FarField Grid BC", ff,
                   ug_sprintf("*** ERROR : Face ID %d has a BL Generating Solid Grid BC", other), bl});
  EXPECT_EQ(c.err, want + bad);

  // Far field beside a transparent face: both reported; two far-field
  // faces side by side are fine.
  ASSERT_EQ(load("holed_box"), 0);
  std::vector<ego> faces = faces_of(rec()->body_list[0]);
  for (ego f : faces)
    set_text(f, "MOLV_GBC", "STD_RU3_GBC");
  set_text(faces[0], "MOLV_GBC", "TRANSP_RU3_GBC");
  set_text(faces[1], "MOLV_GBC", "FARFIELD_RU3_GBC");
  set_text(faces[5], "MOLV_GBC", "FARFIELD_RU3_GBC"); // faces 2 and 6 share edge 7
  c = capture_output([&] { EXPECT_EQ(setup(), 3257); });
  // Just the pair of faces 1 and 2 is reported, once from either side. Faces 3 to 5 also touch
  // face 1, but a standard face beside a transparent one gives no message.
  EXPECT_EQ(c.err, lines({"*** ERROR : Face ID 1 has a Transparent Grid BC",
                          "            and a neighbor with a Non-Transparent Grid BC",
                          "*** ERROR : Face ID 2 has a FarField Grid BC",
                          "            and a neighbor with a Transparent Grid BC"}) +
                       bad);

  // An open sheet: refused with mclosed 1, accepted with 0.
  ASSERT_EQ(load("plate2"), 0);
  c = capture_output([&] { EXPECT_EQ(setup(), 3257); });
  EXPECT_NE(c.err.find("*** ERROR : Face ID 1 is open and does not have a Transparent Grid BC\n"),
            std::string::npos);
  ASSERT_EQ(load("plate2"), 0);
  ug_set_int_param("mclosed", 0, param);
  EXPECT_EQ(setup(), 0);
}

// Edges shared by more than two faces: three solid faces pass; four solid
// faces and a face of code 7 report each solid face.
TEST_F(AdaptorTest, MultiplyConnectedEdges)
{
  // Keeps open edges from being refused, so that the rule for shared edges decides the result.
  ug_set_int_param("mclosed", 0, param);
  ASSERT_EQ(load("fan3"), 0);
  for (ego f : faces_of(rec()->body_list[0]))
    set_text(f, "MOLV_GBC", "STD_RU3_GBC");
  ASSERT_EQ(setup(), 0);
  INT_ shared = 0;
  // The faces of edge e fill the places from edge_face_index[e] up to, but not including,
  // edge_face_index[e + 1], so the difference is their number. Edges count from 1.
  for (INT_ e = 1; e <= rec()->nedge; ++e)
    if (rec()->edge_face_index[e + 1] - rec()->edge_face_index[e] == 3)
      shared = e;
  EXPECT_GT(shared, 0);

  ASSERT_EQ(load("fan5"), 0);
  ug_set_int_param("mclosed", 0, param);
  for (ego f : faces_of(rec()->body_list[0]))
    set_text(f, "MOLV_GBC", "STD_RU3_GBC");
  ASSERT_EQ(setup(), 0); // five solid faces: an odd count passes
  INT_ index = -1;
  // Changes the stored definition after the set-up, so the check is called by itself below. Among
  // five solid faces each has four solid neighbors, an even number; with face 5 changed, each of
  // the other four has three, an odd number, and is reported.
  ASSERT_EQ(dgeom_def_set_ibc(5, &index, 7), 0);
  const CapturedOutput c = capture_output([&] { EXPECT_EQ(gexon_cad_geom_check_bc(0, param), 3257); });
  std::string want;
  for (int f = 1; f <= 4; ++f)
    want += lines({ug_sprintf("*** ERROR : Face ID %d has a Solid or BL Generating Solid Grid BCs and is", f),
                   "            multiply-connected with an odd number of neighbors that have",
                   "            Solid or BL Generating Solid Grid BCs",
                   "            and other neighbors that have incompatible Grid BCs"});
  EXPECT_EQ(c.err, want + "*** GEXON ERROR 3257 : Grid BCs are wrong ***\n");
}

} // namespace
