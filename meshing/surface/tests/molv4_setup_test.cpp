// Discrete set-up (edit, merge, definitions, far-field box, BC check) and the
// bodies, components, far-field choice and spacings derived from the
// definitions, with their exact report lines.
#include "dgeom.h"
#include "disc_surface.h"
#include "discrete_input_fixture.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "ug_param.h"
#include "ug_param_test_util.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <tuple>

namespace
{

// Tests load a small cube, disc or pair of spheres, or fill the definition table by hand, then run
// one set-up step and compare the resulting grid, definitions, parameters and text with exact
// values. Two states carry the data: the shared dgeom structure, which the getters here read
// without being handed an object, and the parameters in param_. Definitions exist only once
// molv4_discrete_geom_setup or make_defs has run, so steps that derive bodies, spacings or
// boundary conditions come after one of them. A test that builds a second hand-made table calls
// release() first.
class SurfaceSetup : public DiscreteInputTest
{
protected:
  // The returned array is 1-based, so face f has its id at ids[f] and the copy skips entry 0. In
  // the returned vector face 1 is therefore element 0.
  std::vector<INT_> face_ids() const
  {
    INT_ n = 0, *ids = nullptr;
    EXPECT_EQ(dgeom_get_disc_def_idibf(&n, &ids), 0);
    return std::vector<INT_>(ids + 1, ids + n + 1);
  }
  static INT_ ibc_of(INT_ id)
  {
    // The start value -9 is no BC used in these tests, so a getter that writes nothing cannot pass
    // for a match.
    INT_ index = -1, ibc = -9;
    EXPECT_EQ(dgeom_def_get_ibc(id, &index, &ibc), 0);
    return ibc;
  }
  // Takes the list by value because the setter is given v.data() of a list it can write to. ASSERT
  // needs a void function, and a failure here returns from this helper only, not from the calling
  // test.
  void set_list(const char *name, std::vector<INT_> v)
  {
    ASSERT_EQ(ug_set_int_param_vector(name, static_cast<INT_>(v.size()), v.data(), param_), 1);
  }
};

TEST_F(SurfaceSetup, MergeSetsTakeNewIdsAndPrintTheWrappedTable)
{
  // A disc of 48 trias, each its own id 1..48, merged as one set of all
  // and a second set that is empty.
  DiscSurface s = disc_surface::disc(1.0, 16, 2);
  // Element 0 of the id array is unused, so numbering starts at begin() + 1 and face f gets id f.
  std::iota(s.id.begin() + 1, s.id.end(), 1);
  load(s);
  std::vector<INT_> all(48);
  std::iota(all.begin(), all.end(), 1);
  set_list("merge_ids", all);
  // merge_sets holds the number of ids in each set, taken in order from merge_ids: the first set
  // uses all 48 and the second none. New ids continue above the largest input id, giving 49 and
  // 50.
  set_list("merge_sets", {48, 0});
  const CapturedOutput out = capture_output([&] { EXPECT_EQ(molv4_discrete_geom_merge_ids(param_), 0); });
  // Both prefixes are 23 characters wide, so the ids of a continued row line up with those of the
  // first. Ids 1 to 22 take 9 * 2 + 13 * 3 = 57 characters and fill the row to 80; one more would
  // need 83. Ids 23 to 41 take 19 * 3 = 57 and fill the second row as well.
  std::string first = "DGEOM    :         49  ", second = "DGEOM    :" + std::string(13, ' '), third = second;
  for (int i = 1; i <= 22; ++i)
    first += " " + std::to_string(i);
  for (int i = 23; i <= 41; ++i)
    second += " " + std::to_string(i);
  for (int i = 42; i <= 48; ++i)
    third += " " + std::to_string(i);
  ASSERT_EQ(first.size(), 80u);
  ASSERT_EQ(second.size(), 80u);
  EXPECT_EQ(out.out, lines({" ", "DGEOM    : Merge Discrete Geometry Definition IDs for each Merge Set", " ",
                            "DGEOM    :        New   Input ", "DGEOM    : Definition   Definition",
                            "DGEOM    :         ID   IDs", first, second, third, "DGEOM    :         50  "}));
  EXPECT_EQ(face_ids(), std::vector<INT_>(48, 49));
  // The empty set prints its row with id 50 but has no faces, so 49 is the only id left in the
  // grid.
  INT_ nid = 0, *list = nullptr;
  EXPECT_EQ(dgeom_get_id_list_disc_def(&nid, &list), 0);
  EXPECT_EQ(nid, 1);
}

TEST_F(SurfaceSetup, MergeErrorsComeBeforeAnyChange)
{
  load(disc_surface::cube(1));
  const std::vector<INT_> before = face_ids();
  struct Case {
    std::vector<INT_> ids, sets;
    const char *line;
    int number;
  };
  // In the first case the sets add up to 2 + 2 = 4 ids while only 3 are given. In the second the
  // count agrees, but id 7 is not among the cube's ids 1 to 6.
  const Case cases[] = {
      {{1, 2, 3},
       {2, 2},
       "*** ERROR 2021 : input numbers of virtual composites IDs doesn't match ***\n",
       2021},
      {{1, 7}, {2}, "*** ERROR 2022 : DGEOM grid ID data doesn't have all composite grid IDs ***\n", 2022},
  };
  for (const Case &c : cases) {
    set_list("merge_ids", c.ids);
    set_list("merge_sets", c.sets);
    int status = 0;
    const CapturedOutput out = capture_output([&] { status = molv4_discrete_geom_merge_ids(param_); });
    EXPECT_EQ(status, c.number);
    EXPECT_EQ(out.err, c.line);
    // The cases share one loaded cube, so the second is meaningful only if the first left the face
    // ids as they were.
    EXPECT_EQ(face_ids(), before);
  }
}

TEST_F(SurfaceSetup, KeepAndRemoveTogetherAreRefused)
{
  load(disc_surface::cube(1));
  set_list("keep_ids", {1});
  set_list("rm_ids", {2});
  int status = 0;
  const CapturedOutput out = capture_output([&] { status = molv4_discrete_geom_edit(param_); });
  EXPECT_EQ(status, 2019);
  EXPECT_EQ(out.err, "*** ERROR 2019 : use either keep_ids OR rm_ids - using BOTH is not allowed ***\n");
  EXPECT_EQ(face_ids().size(), 12u);
}

TEST_F(SurfaceSetup, KeepIdsEditsTheInputAndTurnsOffClosedModes)
{
  load(disc_surface::cube(2));
  // A cube(2) side has 8 trias, so two sides keep 16. Sides 2 and 5 share an edge, which gives 9 +
  // 9 - 3 = 15 nodes.
  set_list("keep_ids", {2, 5});
  ASSERT_EQ(molv4_discrete_geom_edit(param_), 0);
  DGEOM_Data_Struct *d = dgeom_get_data_struct();
  EXPECT_EQ(d->disc_nbface, 16);
  EXPECT_EQ(d->disc_nnode, 15); // two 3 x 3 node sides sharing an edge of 3 nodes
  // The nodes of face f sit at 3 * f to 3 * f + 2, with triple 0 unused. Requiring 1 to 15 shows
  // that the kept nodes were renumbered without gaps; an old node number above 15 would point past
  // the reduced node table.
  for (INT_ f = 1; f <= d->disc_nbface; ++f) {
    EXPECT_TRUE(d->disc_idibf[f] == 2 || d->disc_idibf[f] == 5);
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(d->disc_inibf[3 * f + k] >= 1 && d->disc_inibf[3 * f + k] <= 15);
  }
  // Both start values differ from the expected 0, so a getter that leaves them alone is noticed.
  // Two sides no longer enclose a volume, hence mclosed goes to 0, and keep_ids is emptied once it
  // has been applied.
  INT_ mclosed = 1, n = 5, *v = nullptr;
  ug_get_int_param("mclosed", &mclosed, param_);
  EXPECT_EQ(mclosed, 0);
  ug_get_int_param_vector("keep_ids", &n, &v, param_);
  EXPECT_EQ(n, 0);
}

TEST_F(SurfaceSetup, FarFieldCubeIsAddedOnce)
{
  make_param({"add_ff_geom=1", "ff_size=10", "mclosed=1"});
  load(disc_surface::cube(1)); // 8 nodes, 12 trias, ids 1..6, extent 1
  CapturedOutput out = capture_output([&] { EXPECT_EQ(molv4_discrete_geom_setup(1, param_), 0); });
  EXPECT_NE(out.out.find("MOLV4    : Add-on FarField Size = 10 X 10 X 10\n"), std::string::npos) << out.out;
  DGEOM_Data_Struct *d = dgeom_get_data_struct();
  EXPECT_EQ(d->disc_nnode, 16);
  EXPECT_EQ(d->disc_nbface, 24);
  // The added cube is centred on the input's centre 0.5 with half width 10 / 2 = 5, so its
  // coordinates are -4.5 and 5.5. Both are exact in binary, which allows an exact comparison.
  for (INT_ n = 9; n <= 16; ++n)
    for (int a = 0; a < 3; ++a)
      EXPECT_EQ(std::fabs(d->disc_x[3 * n + a] - 0.5), 5.0);
  // The new sides take the ids after the cube's 6 and BC 0. Each side of a cube touches all the
  // others but the opposite one, hence 4 neighbours.
  for (INT_ id = 7; id <= 12; ++id) {
    EXPECT_EQ(ibc_of(id), 0);
    INT_ index = -1, nlist = 0, *list = nullptr;
    ASSERT_EQ(dgeom_def_get_idef2idef(id, &index, &nlist, &list), 0);
    EXPECT_EQ(nlist, 4);
  }
  INT_ add = 1;
  ug_get_int_param("add_ff_geom", &add, param_);
  EXPECT_EQ(add, 0);
  // A second run over the same table adds nothing.
  ASSERT_EQ(ug_set_int_param("add_ff_geom", 1, param_), 1);
  // Only the definitions are dropped; the grid keeps its 24 trias, far field included. The set-up
  // then has to build the table again, with BC 0 for id 7 coming from the two lists.
  EXPECT_EQ(dgeom_def_free_all(), 0);
  EXPECT_EQ(dgeom_set_ndef(0), 0);
  ASSERT_EQ(ug_set_int_param_vector("BC_IDs", 1, std::vector<INT_>{7}.data(), param_), 1);
  ASSERT_EQ(ug_set_int_param_vector("Grid_BC_Flag", 1, std::vector<INT_>{0}.data(), param_), 1);
  out = capture_output([&] { EXPECT_EQ(molv4_discrete_geom_setup(0, param_), 0); });
  EXPECT_EQ(d->disc_nbface, 24);
  // Record 0 for the composite plus ids 1 to 12 make 13.
  EXPECT_EQ(dgeom_get_ndef(), 13);
}

TEST_F(SurfaceSetup, FarFieldNextToBoundaryLayerFailsTheCheck)
{
  load(disc_surface::cube(1));
  capture_output([&] { EXPECT_EQ(molv4_discrete_geom_setup(0, param_), 0); });
  for (INT_ id = 1; id <= 6; ++id) {
    INT_ index = -1;
    // Sides 1 and 3 share an edge, while the side opposite 1 is 2. Giving -1 to side 2 would put
    // no BL side next to the far field, and this pair would not be reported.
    ASSERT_EQ(dgeom_def_set_ibc(id, &index, id == 1 ? 0 : (id == 3 ? -1 : 1)), 0);
  }
  int status = 0;
  const CapturedOutput out = capture_output([&] { status = molv4_discrete_check_bc(1); });
  EXPECT_EQ(status, 2020);
  EXPECT_EQ(out.out, lines({" ", "MOLV4    : Check Grid BCs", " "}));
  EXPECT_EQ(out.err, lines({"*** ERROR : definition ID 1 has a FarField Grid BC and is connected to",
                            "*** ERROR : definition ID 3 with a BL generating Grid BC",
                            "*** MOLV4 ERROR 2020 : Grid BCs are wrong ***"}));
}

TEST_F(SurfaceSetup, NonPositiveIdsGiveTheCompositeIdBelowTheSmallest)
{
  DiscSurface s = disc_surface::cube(1);
  for (INT_ f = 1; f <= s.nbface(); ++f)
    s.id[static_cast<std::size_t>(f)] -= 4; // ids -3..2
  load(s);
  capture_output([&] { EXPECT_EQ(molv4_discrete_geom_setup(0, param_), 0); });
  // Id 0 now belongs to an ordinary side, so the glue-only composite cannot use it and takes the
  // smallest id less one, -3 - 1 = -4. Record k then holds id k - 4, running from -3 to 2.
  INT_ idef, idefc, itype, status;
  dgeom_def_get_info(0, &idef, &idefc, &itype, &status);
  EXPECT_EQ(idef, -4);
  EXPECT_EQ(itype, DGEOM_GLUE_ONLY);
  EXPECT_EQ(dgeom_get_ndef(), 7);
  for (INT_ k = 1; k < 7; ++k) {
    dgeom_def_get_info(k, &idef, &idefc, &itype, &status);
    EXPECT_EQ(idef, k - 4);
    EXPECT_EQ(idefc, -4);
  }
}

TEST_F(SurfaceSetup, IdsAreTakenFromTheDistinctIdList)
{
  DiscSurface s = disc_surface::cube(1);
  // The ids become 2 to 6 and 2147483647, six distinct values, so the table needs 7 records with
  // the composite. Sizing or looping by the largest id would ask for about two thousand million.
  s.id[1] = s.id[2] = 2147483647; // the largest valid id on one side
  load(s);
  capture_output([&] { EXPECT_EQ(molv4_discrete_geom_setup(0, param_), 0); });
  EXPECT_EQ(dgeom_get_ndef(), 7);
  INT_ index = -1;
  EXPECT_EQ(dgeom_def_find(2147483647, &index), 0);
}

// Definitions with given boxes and BCs (no surfaces), record 0 glue-only.
void make_defs(const std::vector<std::tuple<INT_, std::array<double, 6>>> &defs)
{
  // Record 0 is made first and ids then count up from 1, so id k lands in record k. index goes
  // back to -1 before each new definition, so that the index of the previous one is not passed in.
  ASSERT_EQ(dgeom_data_inl(), 0);
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY), 0);
  INT_ id = 0;
  for (const auto &[ibc, b] : defs) {
    index = -1;
    ++id;
    ASSERT_EQ(dgeom_def_set(id, &index, 0, DGEOM_DISCRETE), 0);
    ASSERT_EQ(dgeom_def_set_ibc(id, &index, ibc), 0);
    // The box array lists the three minima and then the three maxima, while the setter takes the
    // maxima first.
    const double mx[3] = {b[3], b[4], b[5]}, mn[3] = {b[0], b[1], b[2]};
    ASSERT_EQ(dgeom_def_set_max_min_x(id, &index, mx, mn), 0);
  }
}

TEST_F(SurfaceSetup, SpacingFromTheReferenceBox)
{
  struct Case {
    const char *name;
    std::vector<std::tuple<INT_, std::array<double, 6>>> defs;
    std::vector<std::string> words;
    double ref_len, ff_spacing;
  };
  const std::array<double, 6> body = {0, 0, 0, 2, 1, 0.5}, far = {-5, -5, -5, 5, 5, 5};
  // Far field 10 wide: gap 3 (x, above the body); f = (0.5 * 3 + 0.005) / 1.5.
  const double f = (0.5 * 3.0 + 0.005) / 1.5;
  // The reference length is the smallest nonzero extent of the chosen box: 0.5 for the body, 1
  // when z is flat. A BL definition is preferred to a standard one, so the 10-wide box of the
  // first case does not count. Without a far field the spacing is max_scale * ref_len, for example
  // 0.1 * 0.5 = 0.05. With only a far field its own width, 10, serves as both length and gap.
  const Case cases[] = {
      {"boundary-layer box", {{-1, body}, {1, {0, 0, 0, 10, 10, 10}}}, {}, 0.5, 0.05},
      {"standard box", {{1, body}, {0, far}}, {}, 0.5, f},
      {"flat axis left out", {{1, {0, 0, 0, 2, 1, 0}}}, {}, 1.0, 0.1},
      {"given length", {{1, body}}, {"ref_len=4"}, 4.0, 0.4},
      {"far field alone", {{0, far}}, {}, 10.0, (0.5 * 10.0 + 0.1) / 1.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = {"max_scale=0.1", "min_scale=0.01", "ff_cdfr=1.5", "Re_l=1e6"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    make_param(words);
    release();
    make_defs(c.defs);
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(molv4_set_spacing(1, param_), 0); });
    double ref = 0, ff = 0, bl = 0;
    ug_get_double_param("ref_len", &ref, param_);
    ug_get_double_param("ff_spacing", &ff, param_);
    ug_get_double_param("BL_thickness", &bl, param_);
    EXPECT_DOUBLE_EQ(ref, c.ref_len);
    EXPECT_NEAR(ff, c.ff_spacing, 1e-12);
    // Thickness by the one-seventh power law, 0.16 * L / Re^(1/7). For L = 0.5 and Re = 1e6 this
    // is 0.08 / 7.197, about 0.0111.
    EXPECT_NEAR(bl, 0.16 * c.ref_len / std::pow(1e6, 1.0 / 7.0), 1e-15);
    EXPECT_NE(out.out.find(ug_sprintf("MOLV4    : Reference Length            = %g\n", c.ref_len)),
              std::string::npos)
        << out.out;
  }
}

TEST_F(SurfaceSetup, EdgeWeightsAreLimitedAndRaiseMer)
{
  make_defs({{1, {0, 0, 0, 1, 1, 1}}, {1, {0, 0, 0, 1, 1, 1}}});
  INT_ index = -1;
  // One weight lies above and one below the range 0 to 1; they come back as exactly 1 and 0. The
  // spacing step writes the limited values into the definitions, so later readers see those.
  ASSERT_EQ(dgeom_def_set_erw(1, &index, 1.5), 0);
  index = -1;
  ASSERT_EQ(dgeom_def_set_erw(2, &index, -0.2), 0);
  ASSERT_EQ(molv4_set_spacing(0, param_), 0);
  double erw = 0;
  index = -1;
  EXPECT_EQ(dgeom_def_get_erw(1, &index, &erw), 0);
  EXPECT_EQ(erw, 1.0);
  index = -1;
  EXPECT_EQ(dgeom_def_get_erw(2, &index, &erw), 0);
  EXPECT_EQ(erw, 0.0);
  INT_ mer = 0;
  ug_get_int_param("mer", &mer, param_);
  EXPECT_EQ(mer, 1);
}

TEST_F(SurfaceSetup, TwoSpheresAreTwoBodiesAndTwoComponents)
{
  DiscSurface s = disc_surface::sphere(1.0, 3, 1);
  const DiscSurface t = disc_surface::sphere(1.0, 3, 2);
  // Taken before any node is added, since nnode() grows in the loop below. Node 1 of the second
  // sphere becomes offset + 1, and its faces must be shifted by the same amount or they would join
  // nodes of the first. Centres 5 apart with radius 1 keep the spheres from touching.
  const INT_ offset = s.nnode();
  for (INT_ n = 1; n <= t.nnode(); ++n)
    s.add_node(t.node(n)[0] + 5.0, t.node(n)[1], t.node(n)[2]);
  for (INT_ f = 1; f <= t.nbface(); ++f)
    s.add_face(t.tri[3 * f] + offset, t.tri[3 * f + 1] + offset, t.tri[3 * f + 2] + offset, 2);
  load(s);
  make_param({"auto_mode=2"});
  capture_output([&] { EXPECT_EQ(molv4_discrete_geom_setup(0, param_), 0); });
  INT_ nbody = 0, *body = nullptr;
  // The list is indexed by definition record from 1, and the caller frees it with ug_free.
  ASSERT_EQ(molv4_set_body_list(1, &nbody, &body), 0);
  EXPECT_EQ(nbody, 2);
  EXPECT_EQ(body[1], 1);
  EXPECT_EQ(body[2], 2);
  ug_free(body);
  ASSERT_EQ(molv4_set_cmp(), 0);
  EXPECT_EQ(dgeom_get_ncmp(), 2);
}

// Two bodies of six faces each, their faces each other's neighbours; the
// second body's box given per case.
void two_boxes(const std::array<double, 6> &outer)
{
  std::vector<std::tuple<INT_, std::array<double, 6>>> defs;
  for (int k = 0; k < 6; ++k)
    defs.push_back({1, {0, 0, 0, 1, 1, 1}});
  for (int k = 0; k < 6; ++k)
    defs.push_back({1, outer});
  make_defs(defs);
  // Each id lists the other five of its own group: id 3 gets 1, 2, 4, 5, 6 and id 7 gets 8 to 12.
  // No link crosses between the groups, which is what makes them two bodies.
  for (INT_ id = 1; id <= 12; ++id) {
    INT_ err = 0, index = -1, *list = ug_alloc_array<INT_>(&err, 5), n = 0;
    for (INT_ j = id <= 6 ? 1 : 7; j <= (id <= 6 ? 6 : 12); ++j)
      if (j != id)
        list[n++] = j;
    ASSERT_EQ(dgeom_def_set_idef2idef(id, &index, n, list), 0);
  }
}

TEST_F(SurfaceSetup, AutomaticFarFieldByExactBoxEquality)
{
  make_param({"auto_set_ff_bc=1"});
  // The second box encloses the unit box, so ids 7 to 12 hold the overall minimum and maximum on
  // every axis and change from BC 1 to 0.
  two_boxes({-2, -2, -2, 3, 3, 3});
  ASSERT_EQ(molv4_set_ff_bc(param_), 0);
  for (INT_ id = 1; id <= 12; ++id)
    EXPECT_EQ(ibc_of(id), id <= 6 ? 1 : 0) << id;
  INT_ flag = 1;
  ug_get_int_param("auto_set_ff_bc", &flag, param_);
  EXPECT_EQ(flag, 0);

  // The first body reaches beyond the second in z: no body holds the
  // extremes in all three axes.
  release();
  make_param({"auto_set_ff_bc=1"});
  // The second body still holds the extremes in x and y, but its z range 0.5 to 0.9 lies inside
  // the first body's 0 to 1. Every BC therefore stays 1.
  two_boxes({-2, -2, 0.5, 3, 3, 0.9});
  ASSERT_EQ(molv4_set_ff_bc(param_), 0);
  for (INT_ id = 1; id <= 12; ++id)
    EXPECT_EQ(ibc_of(id), 1) << id;
}

} // namespace

namespace
{

TEST_F(SurfaceSetup, DefinitionTablesOfADiscreteCube)
{
  load(disc_surface::cube(1));
  make_param({"auto_mode=0"});
  // Only side 1 is given a BC, the standard one. The other sides keep the default, which the table
  // prints as "STD w/BL".
  set_list("BC_IDs", {1});
  set_list("Grid_BC_Flag", {1});
  capture_output([&] { ASSERT_EQ(molv4_discrete_geom_setup(0, param_), 0); });
  // The discrete set-up has to come first, as it makes the definitions this call tabulates. Only
  // the output of this second call is searched.
  const CapturedOutput out = capture_output([&] { EXPECT_EQ(molv4_geom_setup(1, param_), 0); });
  const std::string text = out.out;
  // Side 1 lists 6, 3, 4 and 5 as neighbours, in stored order and without the opposite side 2.
  // Appending the newline in the search also pins the end of each line, so trailing text would
  // fail.
  for (const std::string &line :
       {std::string("MOLV4    : Definition   IER       ER    Scale   Neighbor"),
        std::string("MOLV4    :          1     1        0        1   6 3 4 5"),
        std::string("MOLV4    : Definition              Definition   Composite             Grid BC"),
        "MOLV4    :          0" + std::string(5, ' ') + "glue-only composite" + std::string(11, ' ') + "-" +
            std::string(19, ' ') + "-",
        "MOLV4    :          1" + std::string(7, ' ') + "discrete geometry" + std::string(11, ' ') + "0" +
            std::string(17, ' ') + "STD",
        "MOLV4    :          2" + std::string(7, ' ') + "discrete geometry" + std::string(11, ' ') + "0" +
            std::string(12, ' ') + "STD w/BL",
        std::string("MOLV4    : Grid BCs are OK")})
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
}

} // namespace
