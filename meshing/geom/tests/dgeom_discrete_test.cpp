// Discrete surface input: the id list, the cached per-face boundary-condition
// flags, extraction of one surface id, and a whole discrete box set up as a
// glue-only record with six definitions.
#include <gtest/gtest.h>

#include <vector>

#include "dgeom.h"
#include "dgeom_test_util.h"
#include "geom_test_util.h"

using DgeomDiscrete = DgeomTest;

namespace
{

std::vector<INT_> id_list()
{
  INT_ nid = -1, *list = nullptr;
  EXPECT_EQ(dgeom_get_id_list_disc_def(&nid, &list), 0);
  return list ? std::vector<INT_>(list, list + nid) : std::vector<INT_>{};
}

std::vector<INT_> flags()
{
  INT_ nbface, nnode, *ibcibf, *idibf, *inibf;
  double *x;
  EXPECT_EQ(dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x), 0);
  return std::vector<INT_>(ibcibf + 1, ibcibf + 1 + nbface);
}

// Connectivity of n faces that all name nodes 1, 2, 3 (a valid stand-in
// where only the ids matter).
INT_ *dummy_faces(INT_ n)
{
  INT_ *a = zero_ints(3 * (n + 1));
  for (INT_ f = 1; f <= n; ++f)
    for (INT_ k = 0; k < 3; ++k)
      a[3 * f + k] = k + 1;
  return a;
}

// Stores n faces with the given ids (connectivity and nodes are dummies).
void store_ids(std::initializer_list<INT_> ids)
{
  const INT_ n = static_cast<INT_>(ids.size());
  INT_ *idibf = zero_ints(n + 1);
  INT_ k = 1;
  for (INT_ id : ids)
    idibf[k++] = id;
  ASSERT_EQ(dgeom_set_disc_def_data(n, 3, nullptr, idibf, dummy_faces(n), zero_doubles(12)), 0);
}

void define(INT_ id, INT_ ibc, INT_ parent = 0, INT_ type = DGEOM_DISCRETE)
{
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(id, &index, parent, type), 0);
  ASSERT_EQ(dgeom_def_set_ibc(id, &index, ibc), 0);
}

} // namespace

TEST_F(DgeomDiscrete, DistinctIdsAscending)
{
  struct Case {
    std::vector<INT_> ids, list;
  };
  const Case cases[] = {
      {{5, 2, 5, 9}, {2, 5, 9}},
      {{3, 3, 3}, {3}},
      {{-4, 0, 7, -4}, {-4, 0, 7}},
      {{1000000, 1, 1000000}, {1, 1000000}}, // sparse span
      {{2}, {2}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dgeom_data_free(1), 0);
    const INT_ n = static_cast<INT_>(c.ids.size());
    INT_ *idibf = zero_ints(n + 1);
    for (INT_ f = 1; f <= n; ++f)
      idibf[f] = c.ids[f - 1];
    ASSERT_EQ(dgeom_set_disc_def_data(n, 3, nullptr, idibf, dummy_faces(n), zero_doubles(12)), 0);
    EXPECT_EQ(id_list(), c.list);
    INT_ nbface, *ids;
    ASSERT_EQ(dgeom_get_disc_def_idibf(&nbface, &ids), 0);
    EXPECT_EQ(nbface, n);
    EXPECT_EQ(ids, idibf);
  }
}

TEST_F(DgeomDiscrete, FlagsAreDerivedOncePerStoredInput)
{
  store_ids({0, 1, 1, 2});
  EXPECT_EQ(flags(), (std::vector<INT_>{-1, -1, -1, -1})) << "no definitions yet";
  define(0, 7, 0, DGEOM_GLUE_ONLY);
  define(1, 1);
  define(2, 3);
  EXPECT_EQ(flags(), (std::vector<INT_>{-1, -1, -1, -1})) << "cached until new input";

  // Storing the input again (the record's own arrays) derives them anew;
  // record 0 never contributes.
  INT_ nbface, nnode, *ibcibf, *idibf, *inibf;
  double *x;
  ASSERT_EQ(dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x), 0);
  ASSERT_EQ(dgeom_set_disc_def_data(nbface, nnode, ibcibf, idibf, inibf, x), 0);
  EXPECT_EQ(flags(), (std::vector<INT_>{-1, 1, 1, 3}));
  // A definition changed afterwards is not seen until the next store.
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set_ibc(2, &index, 1), 0);
  EXPECT_EQ(flags(), (std::vector<INT_>{-1, 1, 1, 3}));
}

TEST_F(DgeomDiscrete, GivenFlagsAreTakenAsTheyStand)
{
  INT_ *ibcibf = int_array({0, 4, 5});
  ASSERT_EQ(dgeom_set_disc_def_data(2, 3, ibcibf, int_array({0, 1, 2}), dummy_faces(2), zero_doubles(12)), 0);
  const DGEOM_Data_Struct *d = dgeom_get_data_struct();
  EXPECT_EQ(d->disc_ibcibf, ibcibf);
  EXPECT_EQ(d->disc_ibcibf[2], 5);
  EXPECT_EQ(d->disc_ibcibf_set, 0);
}

TEST_F(DgeomDiscrete, ExtractOneSurface)
{
  ASSERT_EQ(dgeom_set_disc_def_data(UnitBox::nbface, UnitBox::nnode, nullptr, UnitBox::ids(),
                                    UnitBox::connectivity(), UnitBox::coordinates()),
            0);
  INT_ nbface, nnode, *inibf;
  double *u, *x;
  // Side 3 is y = 0: trias (1, 2, 6), (1, 6, 5) over nodes 1, 2, 5, 6.
  ASSERT_EQ(dgeom_get_disc_def_data_idef(3, &nbface, &nnode, &inibf, &u, &x), 0);
  ASSERT_EQ(nbface, 2);
  ASSERT_EQ(nnode, 4);
  ASSERT_NE(u, nullptr);
  for (INT_ f = 1; f <= 2; ++f)
    for (int k = 0; k < 3; ++k) {
      const INT_ node = inibf[3 * f + k];
      ASSERT_GE(node, 1);
      ASSERT_LE(node, 4);
      EXPECT_EQ(x[3 * node + 1], 0.0) << "every node lies on y = 0";
    }
  // Same orientation: the outward normal of side 3 is -y.
  const INT_ *t = inibf + 3;
  const double *p1 = x + 3 * t[0], *p2 = x + 3 * t[1], *p3 = x + 3 * t[2];
  const double ax = p2[0] - p1[0], az = p2[2] - p1[2], bx = p3[0] - p1[0], bz = p3[2] - p1[2];
  EXPECT_LT(az * bx - ax * bz, 0.0);
  ug_free(inibf);
  ug_free(u);
  ug_free(x);

  ASSERT_EQ(dgeom_get_disc_def_data_idef(42, &nbface, &nnode, &inibf, &u, &x), 0);
  EXPECT_EQ(nbface, 0);
  EXPECT_EQ(nnode, 0);
  EXPECT_EQ(inibf, nullptr);
  ug_free(u);
  ug_free(x);
}

// Every allocation of the extraction failing in turn: a numbered error and
// no output left behind.
TEST_F(DgeomDiscrete, ExtractionFailuresLeaveNoOutput)
{
  ASSERT_EQ(dgeom_set_disc_def_data(UnitBox::nbface, UnitBox::nnode, nullptr, UnitBox::ids(),
                                    UnitBox::connectivity(), UnitBox::coordinates()),
            0);
  (void)flags();
  bool saw_uv_failure = false;
  for (long n = 1; n < 40; ++n) {
    INT_ nbface = -1, nnode = -1, *inibf = nullptr;
    double *u = nullptr, *x = nullptr;
    ug_fail_allocation_after(n);
    int status = 0;
    const std::string err =
        capture_errors([&] { status = dgeom_get_disc_def_data_idef(5, &nbface, &nnode, &inibf, &u, &x); });
    ug_fail_allocation_after(0);
    if (status == 0) {
      EXPECT_EQ(nbface, 2);
      ug_free(inibf);
      ug_free(u);
      ug_free(x);
      break;
    }
    SCOPED_TRACE(n);
    EXPECT_EQ(err, "*** ERROR " + std::to_string(status) + " : unable to allocate required memory ***\n");
    EXPECT_EQ(nbface, 0);
    EXPECT_EQ(nnode, 0);
    EXPECT_EQ(inibf, nullptr);
    EXPECT_EQ(u, nullptr);
    EXPECT_EQ(x, nullptr);
    saw_uv_failure |= status == 101821;
  }
  EXPECT_TRUE(saw_uv_failure);
}

TEST_F(DgeomDiscrete, StoreFailuresAreReported)
{
  ASSERT_EQ(dgeom_set_glue_tol(1e-4), 0);
  struct Case {
    long fail_at;
    int expected;
  };
  for (const Case c : {Case{1, 101807}, Case{2, 101822}}) {
    SCOPED_TRACE(c.expected);
    INT_ *idibf = int_array({0, 1, 2}), *inibf = int_array({0, 0, 0, 1, 2, 3, 1, 3, 2});
    double *x = zero_doubles(12);
    ug_fail_allocation_after(c.fail_at);
    int status = 0;
    const std::string err =
        capture_errors([&] { status = dgeom_set_disc_def_data(2, 3, nullptr, idibf, inibf, x); });
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(err, "*** ERROR " + std::to_string(c.expected) + " : unable to allocate required memory ***\n");
    EXPECT_EQ(dgeom_data_free(-3), 0);
  }
}

// Input that would make the extraction index outside its node map (or read
// a face as another) is refused when it is stored, and nothing is kept: the
// arrays stay the caller's and the record holds no surface.
TEST_F(DgeomDiscrete, InvalidInputIsRefusedWhenStored)
{
  struct Case {
    const char *name;
    INT_ nbface, nnode;
    std::initializer_list<INT_> conn;
  };
  const Case cases[] = {
      {"node past the count", 1, 3, {0, 0, 0, 1, 2, 5}}, {"node 0", 1, 3, {0, 0, 0, 0, 2, 3}},
      {"negative node", 1, 3, {0, 0, 0, 1, -2, 3}},      {"negative node count", 1, -1, {0, 0, 0, 1, 2, 3}},
      {"negative face count", -1, 3, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    INT_ *inibf = int_array(c.conn), *idibf = int_array({0, 7});
    double *x = zero_doubles(12);
    int status = 0;
    const std::string err = capture_errors(
        [&] { status = dgeom_set_disc_def_data(c.nbface, c.nnode, nullptr, idibf, inibf, x); });
    EXPECT_EQ(status, 1860);
    EXPECT_EQ(err, "*** ERROR 1860 : discrete surface data with an invalid count or node number ***\n");
    INT_ nbface = -1, nnode = -1, *ibcibf, *gidibf, *ginibf;
    double *gx;
    ASSERT_EQ(dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &gidibf, &ginibf, &gx), 0);
    EXPECT_EQ(nbface, 0);
    EXPECT_EQ(ginibf, nullptr);
    ug_free(inibf);
    ug_free(idibf);
    ug_free(x);
    EXPECT_EQ(dgeom_data_free(-3), 0);
  }
}

// The id list comes from the distinct ids, however far apart they are (a
// scan per integer of the span would take hours for these).
TEST_F(DgeomDiscrete, IdListOfFarApartIds)
{
  const INT_ far_ids[] = {1, 2147483647, 1, 100000000, -5, 2147483647};
  constexpr INT_ n = 6;
  INT_ *idibf = zero_ints(n + 1), *inibf = zero_ints(3 * (n + 1));
  for (INT_ f = 1; f <= n; ++f) {
    idibf[f] = far_ids[f - 1];
    inibf[3 * f] = 1;
    inibf[3 * f + 1] = 2;
    inibf[3 * f + 2] = 3;
  }
  ASSERT_EQ(dgeom_set_disc_def_data(n, 3, nullptr, idibf, inibf, zero_doubles(12)), 0);
  EXPECT_EQ(id_list(), (std::vector<INT_>{-5, 1, 100000000, 2147483647}));
}

// The whole road of a discrete geometry: input, the glue-only record of the
// whole geometry, one definition per surface id with its extracted surface,
// lookups through cached indexes, the one-time check, components, removal
// and release. Run twice in one process, as a host does with two meshing
// runs: the second set-up sees nothing of the first.
namespace
{

void set_up_box_and_walk_it()
{
  ASSERT_EQ(dgeom_set_disc_def_data(UnitBox::nbface, UnitBox::nnode, nullptr, UnitBox::ids(),
                                    UnitBox::connectivity(), UnitBox::coordinates()),
            0);
  const std::vector<INT_> ids = id_list();
  ASSERT_EQ(ids, (std::vector<INT_>{1, 2, 3, 4, 5, 6}));

  // Record 0: id 0, as the smallest surface id is above 0.
  INT_ index0 = -1;
  ASSERT_EQ(dgeom_def_set(0, &index0, 0, DGEOM_GLUE_ONLY), 0);
  ASSERT_EQ(index0, 0);
  ASSERT_EQ(dgeom_def_set_ibc(0, &index0, 0), 0);
  // All definitions first: the first extraction derives (and caches) the
  // per-face flags from the definitions that exist by then.
  INT_ index[7] = {0, -1, -1, -1, -1, -1, -1};
  for (INT_ id : ids) {
    ASSERT_EQ(dgeom_def_set(id, &index[id], 0, DGEOM_DISCRETE), 0);
    ASSERT_EQ(dgeom_def_set_ibc(id, &index[id], id == 6 ? 3 : 1), 0);
    ASSERT_EQ(dgeom_def_set_icmp(id, &index[id], id <= 3 ? 4 : 9), 0);
  }
  for (INT_ id : ids) {
    INT_ nbface, nnode, *inibf, *idibf = nullptr, *idibe = nullptr, *inibe = nullptr;
    double *u, *x;
    ASSERT_EQ(dgeom_get_disc_def_data_idef(id, &nbface, &nnode, &inibf, &u, &x), 0);
    ASSERT_EQ(dgeom_def_reset(id, &index[id], 0, nbface, nnode, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  }
  EXPECT_EQ(dgeom_get_ndef(), 7);
  // The glue-only record holds the whole surface with its face maps.
  {
    INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr, *idefibf, *jbfibf;
    double *u = nullptr, *x = nullptr;
    ASSERT_EQ(dgeom_def_reset(0, &index0, 0, UnitBox::nbface, UnitBox::nnode, &idibe, &inibe, &inibf, &idibf,
                              &u, &x),
              0);
    ASSERT_EQ(dgeom_def_get_idefibf(0, &index0, &idefibf, &jbfibf), 0);
    for (INT_ f = 1; f <= UnitBox::nbface; ++f) {
      for (int k = 0; k < 3; ++k)
        inibf[3 * f + k] = UnitBox::tria[f][k];
      idibf[f] = idefibf[f] = UnitBox::side(f);
      jbfibf[f] = 2 - f % 2;
    }
    for (INT_ n = 1; n <= UnitBox::nnode; ++n)
      for (int k = 0; k < 3; ++k)
        x[3 * n + k] = UnitBox::xyz[n][k];
  }

  // Each definition's cached index finds the right record.
  for (INT_ id : ids) {
    INT_ itype, nbedge, nbface, nnode, *idibe, *inibe, *inibf, *idibf;
    double *u, *x;
    ASSERT_EQ(dgeom_def_get(id, &index[id], &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf,
                            &u, &x),
              0);
    EXPECT_EQ(index[id], id);
    EXPECT_EQ(itype, DGEOM_DISCRETE);
    EXPECT_EQ(nbface, 2);
    EXPECT_EQ(nnode, 4);
    EXPECT_EQ(dgeom_get_def_struct()[index[id]].surf_chk, 1) << "checked on first use";
  }
  INT_ itype, nbedge, nbface, nnode, *idibe, *inibe, *inibf, *idibf;
  double *u, *x;
  ASSERT_EQ(
      dgeom_def_get(0, &index0, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  EXPECT_EQ(itype, DGEOM_GLUE_ONLY);
  EXPECT_EQ(nbface, 12);

  // Flags derived after the definitions exist.
  EXPECT_EQ(flags(), (std::vector<INT_>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3}));

  // Components 4 and 9 on walls become 1 and 2; the non-wall side has none.
  ASSERT_EQ(dgeom_def_check_and_reorder_cmp(), 0);
  EXPECT_EQ(dgeom_get_ncmp(), 2);
  const INT_ expected_cmp[7] = {-1, 1, 1, 1, 2, 2, -1};
  for (INT_ id : ids) {
    INT_ icmp;
    ASSERT_EQ(dgeom_def_get_icmp(id, &index[id], &icmp), 0);
    EXPECT_EQ(icmp, expected_cmp[id]) << "surface " << id;
  }

  // Removing surface 3 closes the gap; a fresh lookup finds 6 at index 5.
  ASSERT_EQ(dgeom_def_free_and_reorder(3), 0);
  EXPECT_EQ(dgeom_get_ndef(), 6);
  INT_ i6 = -1;
  ASSERT_EQ(dgeom_def_find(6, &i6), 0);
  EXPECT_EQ(i6, 5);
  INT_ dim[3];
  ASSERT_EQ(dgeom_def_get_dim(6, &i6, &dim[0], &dim[1], &dim[2]), 0);
  EXPECT_EQ(dim[1], 2);
  const std::string err = capture_errors([] {
    INT_ i3 = -1;
    EXPECT_EQ(dgeom_def_find(3, &i3), 1801);
  });
  EXPECT_EQ(err, "*** ERROR 1801 : unable to find surface definition ***\n");
}

} // namespace

TEST_F(DgeomDiscrete, BoxBecomesGlueOnlyRecordAndSixDefinitions)
{
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    set_up_box_and_walk_it();
    if (HasFatalFailure())
      return;
    EXPECT_EQ(dgeom_data_free(1), 0);
    ASSERT_EQ(dgeom_get_data_struct(), nullptr);
  }
}

// The check of a glue-only record gives each face its member's flag: a face
// naming a member that does not exist stops it with the lookup's error, and
// the surface is not examined again.
TEST_F(DgeomDiscrete, GlueOnlyCheckNeedsEveryMember)
{
  define(0, 0, 0, DGEOM_GLUE_ONLY);
  define(1, 1);
  INT_ index0 = 0;
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr, *idefibf, *jbfibf;
  double *u = nullptr, *x = nullptr;
  ASSERT_EQ(dgeom_def_reset(0, &index0, 0, 2, 4, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  ASSERT_EQ(dgeom_def_get_idefibf(0, &index0, &idefibf, &jbfibf), 0);
  const INT_ conn[] = {0, 0, 0, 1, 2, 3, 1, 3, 4};
  for (int k = 0; k < 9; ++k)
    inibf[k] = conn[k];
  idefibf[1] = 1;
  idefibf[2] = 77;
  jbfibf[1] = jbfibf[2] = 1;
  for (int k = 0; k < 15; ++k)
    x[k] = 0.0;
  x[6] = x[9] = x[10] = x[13] = 1.0;
  INT_ itype, nbedge, nbface, nnode;
  const std::string err = capture_errors([&] {
    EXPECT_EQ(
        dgeom_def_get(0, &index0, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x),
        1801);
  });
  EXPECT_EQ(err, "*** ERROR 1801 : unable to find surface definition ***\n");
  EXPECT_EQ(dgeom_get_def_struct()[0].surf_chk, 1);
  EXPECT_EQ(
      dgeom_def_get(0, &index0, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
}
