// Surface-definition records: life cycle, lookup with index caching,
// clamped accessors, component renumbering, removal with reordering and the
// release modes of the database record.
#include <gtest/gtest.h>

#include "dgeom.h"
#include "dgeom_test_util.h"
#include "geom_test_util.h"

using DgeomDef = DgeomTest;

namespace
{

// Creates a definition and returns its index. The start value -7 would show up in the caller's
// comparison if the call did not write the index. The check is an EXPECT because a fatal ASSERT
// can only be used in a function returning void.
INT_ create(INT_ id, INT_ parent = 0, INT_ type = DGEOM_DISCRETE)
{
  INT_ index = -7;
  EXPECT_EQ(dgeom_def_set(id, &index, parent, type), 0);
  return index;
}

// Gives a definition some data of every kind the release must free.
void load(INT_ id)
{
  // An index of -1 asks for a lookup by id. The first call writes the found index back, and the
  // calls after it use that index directly. A failing ASSERT leaves only this helper, not the
  // calling test.
  INT_ index = -1;
  // The arrays are handed over to the definition, so the helper does not free them.
  ASSERT_EQ(dgeom_def_set_idef2idef(id, &index, 2, int_array({7, 8})), 0);
  ASSERT_EQ(dgeom_def_set_curv(id, &index, zero_doubles(9)), 0);
  ASSERT_EQ(dgeom_def_set_geom(id, &index, 1, zero_doubles(31)), 0);
  INT_ *ids = nullptr, *edges = nullptr;
  double *uv = nullptr;
  ASSERT_EQ(dgeom_def_alloc_bgen(id, &index, 2, &ids, &edges, &uv), 0);
  // Arrays count from 1, so the first triple is unused and face 1 has nodes 1, 2 and 3. For 3
  // nodes that gives 2 * (3 + 1) = 8 values in u and 3 * (3 + 1) = 12 in x.
  INT_ *inibf = int_array({0, 0, 0, 1, 2, 3}), *idibf = nullptr;
  double *u = zero_doubles(8), *x = zero_doubles(12);
  INT_ *idibe = nullptr, *inibe = nullptr;
  ASSERT_EQ(dgeom_def_reset(id, &index, 0, 1, 3, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  INT_ pass = 0, *marks;
  ASSERT_EQ(dgeom_def_set_msrch(id, &index, &pass, &marks), 0);
}

} // namespace

TEST_F(DgeomDef, CreationLookupAndRecreation)
{
  EXPECT_EQ(create(0, 0, DGEOM_GLUE_ONLY), 0);
  EXPECT_EQ(create(1), 1);
  EXPECT_EQ(create(2), 2);
  // ndef counts the definitions in use and ndefd the records allocated for them. They agree as
  // long as no definition has been removed.
  EXPECT_EQ(dgeom_get_ndef(), 3);
  EXPECT_EQ(dgeom_get_ndefd(), 3);

  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set_ibc(1, &index, 1), 0);
  EXPECT_EQ(index, 1) << "the found index is written back";
  ASSERT_EQ(dgeom_def_set_icmp(1, &index, 3), 0);
  ASSERT_EQ(dgeom_def_set_zone(1, &index, 4), 0);
  ASSERT_EQ(dgeom_def_set_mier(1, &index, 2), 0);
  ASSERT_EQ(dgeom_def_set_sf(1, &index, 3.5), 0);
  ASSERT_EQ(dgeom_def_set_jdef(1, &index, 11), 0);
  ASSERT_EQ(dgeom_def_set_status(1, &index, 1), 0);
  load(1);

  // Re-creating id 1 releases its data in place and restores the defaults.
  EXPECT_EQ(create(1, 0, DGEOM_DISCRETE), 1);
  EXPECT_EQ(dgeom_get_ndef(), 3);
  // The reference is taken after the last creation of this test, since growing the array allocates
  // anew and could move the records.
  const DGEOM_Def_Struct &d = dgeom_get_def_struct()[1];
  EXPECT_EQ(d.ibc, -9999);
  EXPECT_EQ(d.icmp, -1);
  EXPECT_EQ(d.zone, -1);
  EXPECT_EQ(d.mier, 1);
  EXPECT_EQ(d.msrch, 1);
  EXPECT_EQ(d.sf, 1.0);
  EXPECT_EQ(d.jdef, 1);
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.nbface, 0);
  EXPECT_EQ(d.x, nullptr);
  EXPECT_EQ(d.idef2idef, nullptr);
  EXPECT_EQ(d.uvmm[0], 1.0);
  EXPECT_EQ(d.uvmm[1], 0.0);
  EXPECT_EQ(d.uvmod_scale, 1.0);

  INT_ idef, idefc, itype, status;
  // Definition 2 sits behind the re-created one, so reading it shows that the reset in place did
  // not disturb its neighbour.
  dgeom_def_get_info(2, &idef, &idefc, &itype, &status);
  EXPECT_EQ(idef, 2);
  EXPECT_EQ(itype, DGEOM_DISCRETE);
  EXPECT_EQ(dgeom_def_get_idef(0, &idef), 0);
}

TEST_F(DgeomDef, CachedIndexIsTrustedAndFailuresAreReported)
{
  const std::string none = capture_errors([] {
    INT_ index = -1;
    // With no definitions at all the error is 1800, distinct from 1801 for an id that is not among
    // the existing ones. In both cases the index stays at -1.
    EXPECT_EQ(dgeom_def_find(3, &index), 1800);
    EXPECT_EQ(index, -1);
  });
  EXPECT_EQ(none, "*** ERROR 1800 : surface definition structure not set ***\n");

  create(0, 0, DGEOM_GLUE_ONLY);
  // Ids 5 and 6 get indexes 1 and 2. With ids that differ from their indexes, a mix-up of the two
  // would show.
  create(5);
  create(6);
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set_ibc(6, &index, 2), 0);
  ASSERT_EQ(index, 2);
  // With an index given, the id is not examined.
  INT_ ibc = 0;
  // Id 99 does not exist, yet the call succeeds and returns the value of id 6, the record at index
  // 2. A caller must therefore set a kept index back to -1 whenever a removal may have shifted the
  // records.
  ASSERT_EQ(dgeom_def_get_ibc(99, &index, &ibc), 0);
  EXPECT_EQ(ibc, 2);

  const std::string missing = capture_errors([] {
    INT_ i = -1;
    EXPECT_EQ(dgeom_def_find(42, &i), 1801);
    EXPECT_EQ(i, -1);
    INT_ v;
    i = -1;
    EXPECT_EQ(dgeom_def_get_mier(42, &i, &v), 1801);
  });
  EXPECT_EQ(missing, "*** ERROR 1801 : unable to find surface definition ***\n"
                     "*** ERROR 1801 : unable to find surface definition ***\n");

  // Releases of an unknown id write nothing and change nothing.
  const std::string silent = capture_errors([] {
    // The index is set to -1 before each call so that each one really looks the id up instead of
    // using an index as given.
    INT_ i = -1;
    EXPECT_EQ(dgeom_def_free(42, &i, 1), 0);
    i = -1;
    EXPECT_EQ(dgeom_def_free_gen(42, &i), 0);
    i = -1;
    EXPECT_EQ(dgeom_def_free_bgen(42, &i), 0);
    i = -1;
    EXPECT_EQ(dgeom_def_free_msrch(42, &i), 0);
  });
  EXPECT_EQ(silent, "");
  EXPECT_EQ(dgeom_get_ndef(), 3);
  // The error channel is on again after the silent lookups.
  const std::string after = capture_errors([] {
    INT_ i = -1;
    (void)dgeom_def_find(43, &i);
  });
  EXPECT_EQ(after, "*** ERROR 1801 : unable to find surface definition ***\n");

  // A caller that switched the error lines off keeps them off through a
  // silent look-up.
  const std::string kept_off = capture_errors([] {
    ug_error_message("TURN_OFF_ug_error_message_OUTPUT");
    INT_ i = -1;
    EXPECT_EQ(dgeom_def_free(42, &i, 1), 0);
    i = -1;
    // This lookup would normally print its error. That nothing appears shows that the silent
    // lookup inside dgeom_def_free put the switch back to off instead of turning it on.
    EXPECT_EQ(dgeom_def_find(43, &i), 1801);
    // The switch outlives this lambda. Left off, it would keep later captures from seeing any
    // error line.
    ug_error_message("TURN_ON_ug_error_message_OUTPUT");
  });
  EXPECT_EQ(kept_off, "");
}

#ifndef NDEBUG
TEST_F(DgeomDef, StaleIndexStopsTheTestBuild)
{
  create(0, 0, DGEOM_GLUE_ONLY);
  create(1);
  // Index 5 is past the two existing records. Debug builds stop on it with an assertion naming the
  // index, and NDEBUG removes assertions, hence the guard around the test. EXPECT_DEATH runs the
  // call in a child process, so the test program itself goes on.
  INT_ index = 5, ibc;
  EXPECT_DEATH((void)dgeom_def_get_ibc(1, &index, &ibc), "index");
}
#endif

TEST_F(DgeomDef, ClampedSetters)
{
  create(0, 0, DGEOM_GLUE_ONLY);
  create(1);
  // These fields share one setter and one getter signature, which is what lets a single loop cover
  // them. Setters that take a double or no value are tested below the loop.
  struct Case {
    const char *field;
    int (*set)(INT_, INT_ *, INT_);
    int (*get)(INT_, INT_ *, INT_ *);
    INT_ in, out;
  };
  // mier is limited to -1 to 2, so -5 becomes -1 and 7 becomes 2. irf and mquad are limited to 0
  // and 1. Component 0 is stored as -1, meaning none. ibc, m_uv_type and status pass through
  // unchanged.
  const Case cases[] = {
      {"mier", dgeom_def_set_mier, dgeom_def_get_mier, -5, -1},
      {"mier", dgeom_def_set_mier, dgeom_def_get_mier, 0, 0},
      {"mier", dgeom_def_set_mier, dgeom_def_get_mier, 7, 2},
      {"irf", dgeom_def_set_irf, dgeom_def_get_irf, 3, 1},
      {"irf", dgeom_def_set_irf, dgeom_def_get_irf, -1, 0},
      {"mquad", dgeom_def_set_mquad, dgeom_def_get_mquad, 3, 1},
      {"mquad", dgeom_def_set_mquad, dgeom_def_get_mquad, -1, 0},
      {"icmp", dgeom_def_set_icmp, dgeom_def_get_icmp, 0, -1},
      {"ibc", dgeom_def_set_ibc, dgeom_def_get_ibc, -3, -3},
      {"m_uv_type", dgeom_def_set_m_uv_type, dgeom_def_get_m_uv_type, 2, 2},
      {"status", dgeom_def_set_status, dgeom_def_get_status, -4, -4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.in));
    // 12345 is not an expected result of any case, so a getter that writes nothing is caught.
    INT_ index = -1, value = 12345;
    ASSERT_EQ(c.set(1, &index, c.in), 0);
    ASSERT_EQ(c.get(1, &index, &value), 0);
    EXPECT_EQ(value, c.out);
  }
  EXPECT_EQ(dgeom_get_ncmp(), 0) << "component 0 leaves ncmp";
  INT_ index = -1;
  // ncmp follows the highest component set so far: 4 raises it, and the later change of the same
  // definition to 2 does not lower it again.
  ASSERT_EQ(dgeom_def_set_icmp(1, &index, 4), 0);
  EXPECT_EQ(dgeom_get_ncmp(), 4);
  ASSERT_EQ(dgeom_def_set_icmp(1, &index, 2), 0);
  EXPECT_EQ(dgeom_get_ncmp(), 4);

  INT_ eff = 0;
  // This setter takes no value. It can only switch the field to 1.
  ASSERT_EQ(dgeom_def_set_eff(1, &index), 0);
  ASSERT_EQ(dgeom_def_get_eff(1, &index, &eff), 0);
  EXPECT_EQ(eff, 1);
  double cpu = -1;
  ASSERT_EQ(dgeom_def_set_cpu_time(1, &index, 2.5), 0);
  ASSERT_EQ(dgeom_def_get_cpu_time(1, &index, &cpu), 0);
  EXPECT_EQ(cpu, 2.5);
  // The upper corner is passed before the lower one, and both arrays count from 0, unlike the node
  // arrays.
  const double hi[3] = {1, 2, 3}, lo[3] = {-1, -2, -3};
  double h[3], l[3];
  ASSERT_EQ(dgeom_def_set_max_min_x(1, &index, hi, lo), 0);
  ASSERT_EQ(dgeom_def_get_max_min_x(1, &index, h, l), 0);
  EXPECT_EQ(h[2], 3);
  EXPECT_EQ(l[0], -1);
}

// (ibc, icmp) of records 1.. before and icmp after; record 0 is never touched.
TEST_F(DgeomDef, ComponentRenumbering)
{
  struct Case {
    const char *name;
    std::vector<std::pair<INT_, INT_>> before;
    std::vector<INT_> after;
    INT_ ncmp;
  };
  // Only records with ibc 1 or -1 and a positive component take part. Their distinct components
  // are numbered upwards from 1: in the last case 4, 9 and 12 become 1, 2 and 3, so the records
  // read 2, 1, 3. All others get -1. With fewer than two distinct components there is nothing to
  // tell apart, so every record after 0 gets -1 and ncmp is 0.
  const Case cases[] = {
      {"two components", {{1, 3}, {-1, 7}, {2, 5}, {1, 3}}, {1, 2, -1, 1}, 2},
      {"one qualifying record", {{1, 3}, {2, 5}, {0, 4}}, {-1, -1, -1}, 0},
      {"none qualifying", {{2, 3}, {0, 1}}, {-1, -1}, 0},
      {"one component twice", {{1, 6}, {1, 6}}, {-1, -1}, 0},
      {"gaps closed", {{1, 9}, {1, 4}, {-1, 12}, {1, -1}}, {2, 1, 3, -1}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dgeom_data_free(0), 0);
    create(0, 0, DGEOM_GLUE_ONLY);
    INT_ index = 0;
    // Record 0 gets a component of its own so that the check at the end of the loop can show the
    // renumbering passes it by.
    ASSERT_EQ(dgeom_def_set_icmp(0, &index, 5), 0);
    for (std::size_t i = 0; i < c.before.size(); ++i) {
      // Ids run from 1 and record 0 is already there, so the index returned in k equals the id.
      INT_ id = static_cast<INT_>(i) + 1, k = create(id);
      ASSERT_EQ(dgeom_def_set_ibc(id, &k, c.before[i].first), 0);
      ASSERT_EQ(dgeom_def_set_icmp(id, &k, c.before[i].second), 0);
    }
    ASSERT_EQ(dgeom_def_check_and_reorder_cmp(), 0);
    for (std::size_t i = 0; i < c.after.size(); ++i)
      EXPECT_EQ(dgeom_get_def_struct()[i + 1].icmp, c.after[i]) << "record " << i + 1;
    EXPECT_EQ(dgeom_get_ncmp(), c.ncmp);
    EXPECT_EQ(dgeom_get_def_struct()[0].icmp, 5);
  }
  // This works on the records left by the last case. Component 5 of record 0 survives here too.
  ASSERT_EQ(dgeom_def_reset_all_cmp(), 0);
  EXPECT_EQ(dgeom_get_ncmp(), 0);
  EXPECT_EQ(dgeom_get_def_struct()[1].icmp, -1);
  EXPECT_EQ(dgeom_get_def_struct()[0].icmp, 5);
}

TEST_F(DgeomDef, RenumberingFailureIsReported)
{
  create(0, 0, DGEOM_GLUE_ONLY);
  // Two qualifying records with different components are needed, as that is the situation in which
  // a renumbering takes place.
  for (INT_ id = 1; id <= 2; ++id) {
    INT_ k = create(id);
    ASSERT_EQ(dgeom_def_set_ibc(id, &k, 1), 0);
    ASSERT_EQ(dgeom_def_set_icmp(id, &k, id), 0);
  }
  ug_fail_allocation_after(1);
  const std::string err = capture_errors([] { EXPECT_EQ(dgeom_def_check_and_reorder_cmp(), 101824); });
  EXPECT_EQ(err, "*** ERROR 101824 : unable to allocate required memory ***\n");
}

TEST_F(DgeomDef, RemovalKeepsOrderAndMovesTheData)
{
  create(0, 0, DGEOM_GLUE_ONLY);
  create(10);
  create(20);
  create(30);
  load(20);
  load(30);
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set_ibc(30, &index, 1), 0);
  // The address is kept to show that removal moves the record with its pointers and does not copy
  // the arrays behind them.
  const double *x30 = dgeom_get_def_struct()[3].x;

  // Ids 10, 20 and 30 are at indexes 1, 2 and 3. Removing 20 shifts 30 down to index 2, so an
  // index kept for 30 from before is no longer valid.
  ASSERT_EQ(dgeom_def_free_and_reorder(20), 0);
  EXPECT_EQ(dgeom_get_ndef(), 3);
  const DGEOM_Def_Struct *defs = dgeom_get_def_struct();
  EXPECT_EQ(defs[2].idef, 30);
  EXPECT_EQ(defs[2].x, x30) << "the moved record keeps its arrays";
  EXPECT_EQ(defs[2].ibc, 1);
  EXPECT_EQ(defs[3].idef, 0) << "the freed tail holds the creation defaults";
  EXPECT_EQ(defs[3].itype, 0);
  EXPECT_EQ(defs[3].ibc, -9999);
  EXPECT_EQ(defs[3].x, nullptr);
  // The spare record is reused by the next creation.
  EXPECT_EQ(create(40), 3);
  // The count of allocated records stayed at 4 through the removal, and the new definition took
  // the free one at index 3 without any growth.
  EXPECT_EQ(dgeom_get_ndefd(), 4);
}

TEST_F(DgeomDef, FailedGrowthLeavesTheArray)
{
  create(0, 0, DGEOM_GLUE_ONLY);
  create(1);
  // Both existing records are in use, so a third definition has to enlarge the array, and that is
  // the allocation made to fail.
  ug_fail_allocation_after(1);
  const std::string err = capture_errors([] {
    INT_ index = 0;
    EXPECT_EQ(dgeom_def_set(2, &index, 0, DGEOM_DISCRETE), 101801);
  });
  EXPECT_EQ(err, "*** ERROR 101801 : unable to allocate required memory ***\n");
  EXPECT_EQ(dgeom_get_ndef(), 2);
  EXPECT_EQ(dgeom_get_ndefd(), 2);
  EXPECT_EQ(dgeom_get_def_struct()[1].idef, 1);
}

TEST_F(DgeomDef, GetterWithoutFacesRunsNoCheck)
{
  create(0, 0, DGEOM_GLUE_ONLY);
  create(1);
  INT_ index = -1, itype, nbedge, nbface, nnode, *idibe, *inibe, *inibf, *idibf;
  double *u, *x;
  ASSERT_EQ(
      dgeom_def_get(1, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  EXPECT_EQ(itype, DGEOM_DISCRETE);
  EXPECT_EQ(nbface, 0);
  EXPECT_EQ(x, nullptr);
  // The flag stays 0, so the check is still due once the definition receives faces.
  EXPECT_EQ(dgeom_get_def_struct()[1].surf_chk, 0);
}

TEST_F(DgeomDef, CompositeFaceMapsAreMadeOnRequest)
{
  create(0, 0, DGEOM_GLUE_ONLY);
  create(1, 0, DGEOM_CAD);
  INT_ index = -1, *idefibf, *jbfibf;
  // For a definition that is not glue-only the call succeeds but makes no maps, so callers have to
  // expect null pointers along with a return value of 0.
  ASSERT_EQ(dgeom_def_get_idefibf(1, &index, &idefibf, &jbfibf), 0);
  EXPECT_EQ(idefibf, nullptr);
  EXPECT_EQ(jbfibf, nullptr);
  // The glue-only record is at index 0, which can be given directly without a lookup. It gets its
  // maps although it has no faces yet.
  index = 0;
  ASSERT_EQ(dgeom_def_get_idefibf(0, &index, &idefibf, &jbfibf), 0);
  EXPECT_NE(idefibf, nullptr);
  EXPECT_NE(jbfibf, nullptr);
  INT_ *again, *again2;
  ASSERT_EQ(dgeom_def_get_idefibf(0, &index, &again, &again2), 0);
  // A second request must return the same arrays, or whatever was filled in after the first would
  // be lost.
  EXPECT_EQ(again, idefibf);
}

TEST_F(DgeomDef, GeometryStatusReleasesDefinitionsWhenCleared)
{
  create(0, 0, DGEOM_GLUE_ONLY);
  create(1);
  load(1);
  ASSERT_EQ(dgeom_set_ncomposite(2), 0);
  // The status is kept as 0 or 1, so 7 is stored as 1.
  ASSERT_EQ(dgeom_set_geom_status(7), 0);
  EXPECT_EQ(dgeom_get_geom_status(), 1);
  ASSERT_EQ(dgeom_set_geom_status(1), 0);
  EXPECT_EQ(dgeom_get_ndef(), 2);
  // Going from 1 to 0 is what triggers the release. The counts are cleared together with the array
  // so that none of them describes records that are gone.
  ASSERT_EQ(dgeom_set_geom_status(0), 0);
  EXPECT_EQ(dgeom_get_geom_status(), 0);
  EXPECT_EQ(dgeom_get_def_struct(), nullptr);
  EXPECT_EQ(dgeom_get_ndef(), 0);
  EXPECT_EQ(dgeom_get_ndefd(), 0);
  EXPECT_EQ(dgeom_get_ncomposite(), 0);
  // Already 0: nothing is released.
  create(3);
  ASSERT_EQ(dgeom_set_geom_status(-2), 0);
  EXPECT_EQ(dgeom_get_ndef(), 1);
}

// What each release mode leaves of a loaded record.
TEST_F(DgeomDef, DataFreeModesChangeExactlyTheirFields)
{
  // "Input" stands for the discrete faces, ids and coordinates, "derived" for the per-face flags
  // and the id list made from them.
  struct Case {
    INT_ mode;
    bool record_kept, input_kept, derived_kept;
  };
  // Mode -2 keeps input and derived data, -1 drops the derived data, -3 drops both, and 0 and 1
  // drop the whole record. The definitions, scale factors and edge data go in every mode.
  const Case cases[] = {
      {-2, true, true, true},   {-1, true, true, false},  {-3, true, false, false},
      {0, false, false, false}, {1, false, false, false},
  };
  // The record keeps just this address. As it points to a local variable, no release mode may free
  // it.
  int cad = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(dgeom_set_disc_def_data(UnitBox::nbface, UnitBox::nnode, nullptr, UnitBox::ids(),
                                      UnitBox::connectivity(), UnitBox::coordinates()),
              0);
    ASSERT_EQ(dgeom_set_glue_tol(0.25), 0);
    ASSERT_EQ(dgeom_set_search_tol(1, 1e-9, 0.3), 0);
    ASSERT_EQ(dgeom_set_ext_cad_data(&cad), 0);
    ASSERT_EQ(dgeom_set_nzone(3), 0);
    ASSERT_EQ(dgeom_set_zone(2), 0);
    create(0, 0, DGEOM_GLUE_ONLY);
    create(1);
    load(1);
    ASSERT_EQ(dgeom_set_ncmp(2), 0);
    ASSERT_EQ(dgeom_set_ncomposite(1), 0);
    ASSERT_EQ(dgeom_alloc_esf(2), 0);
    const double t[] = {0, 0, 1}, x[] = {0, 0, 0, 0, 0, 0, 1, 0, 0};
    ASSERT_EQ(dgeom_set_edge_data(1, 2, t, x), 0);
    ASSERT_EQ(dgeom_set_geom_status(1), 0);
    INT_ nbface, nnode, *ibcibf, *idibf, *inibf;
    double *xx;
    // The per-face flags are made on first read, so this call is needed for mode -2 to have any to
    // keep. It also fetches the array pointers that mode 0 needs below.
    ASSERT_EQ(dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &xx), 0);

    DGEOM_Data_Struct *before = dgeom_get_data_struct();
    ASSERT_EQ(dgeom_data_free(c.mode), 0);
    DGEOM_Data_Struct *d = dgeom_get_data_struct();
    if (!c.record_kept) {
      EXPECT_EQ(d, nullptr);
      // Mode 0 drops the record but leaves the faces and nodes of the
      // discrete input to whoever handed them in.
      if (c.mode == 0) {
        // These pointers were read before the release, as the record can no longer be asked for
        // them. The flags in ibcibf are not freed here because the record made them itself. Mode 1
        // releases the input too, so it needs no such step.
        ug_free(idibf);
        ug_free(inibf);
        ug_free(xx);
      }
      continue;
    }
    // The modes that keep the record empty it in place, so pointers to it stay valid.
    ASSERT_EQ(d, before);
    EXPECT_EQ(d->geom_status, 0);
    EXPECT_EQ(d->def, nullptr);
    EXPECT_EQ(d->ndef, 0);
    EXPECT_EQ(d->ndefd, 0);
    EXPECT_EQ(d->ncmp, 0);
    EXPECT_EQ(d->ncomposite, 0);
    EXPECT_EQ(d->esf, nullptr);
    EXPECT_EQ(d->edge, nullptr);
    EXPECT_EQ(d->nedge, 0);
    // Settings stay.
    EXPECT_EQ(d->glue_tol, 0.25);
    EXPECT_EQ(d->search_mode, 1);
    EXPECT_EQ(d->search_bnd_rtol, 0.3);
    EXPECT_EQ(d->ext_cad_data, &cad);
    EXPECT_EQ(d->nzone, 3);
    EXPECT_EQ(d->zone, 2);
    EXPECT_EQ(d->otb_node_limit, 100);
    // Discrete input and what was derived from it.
    EXPECT_EQ(d->disc_x != nullptr, c.input_kept);
    EXPECT_EQ(d->disc_idibf != nullptr, c.input_kept);
    EXPECT_EQ(d->disc_inibf != nullptr, c.input_kept);
    EXPECT_EQ(d->disc_nbface, c.input_kept ? UnitBox::nbface : 0);
    EXPECT_EQ(d->disc_nnode, c.input_kept ? UnitBox::nnode : 0);
    EXPECT_EQ(d->disc_ibcibf != nullptr, c.derived_kept);
    EXPECT_EQ(d->disc_id_list != nullptr, c.derived_kept);
    EXPECT_EQ(d->disc_ibcibf_set, c.derived_kept ? 1 : 0);
    EXPECT_EQ(d->disc_nid, c.derived_kept ? 6 : 0);
    // Mode 1 also releases any input the tested mode kept, so the next case starts with no record.
    EXPECT_EQ(dgeom_data_free(1), 0);
  }
}

// The surface check runs on first use only, its error comes back once, and a
// reset surface is examined again.
TEST_F(DgeomDef, SurfaceCheckRunsOncePerInstalledSurface)
{
  create(0, 0, DGEOM_GLUE_ONLY);
  INT_ index = create(1);
  struct Case {
    const char *name;
    std::initializer_list<INT_> conn;
    int status;
    const char *line;
  };
  // In the first case face 1 names node 1 twice. In the second both faces use only nodes 1, 2 and
  // 3, so node 4 is left over. The third covers all four nodes with two proper triangles.
  const Case cases[] = {
      {"duplicate node",
       {0, 0, 0, 1, 1, 2, 1, 3, 4},
       326,
       "*** ERROR 326 : boundary surface face found that contains duplicate nodes: face 1, node 1 at (0, 0, "
       "0) ***\n"},
      {"unused node",
       {0, 0, 0, 1, 2, 3, 1, 3, 2},
       318,
       "*** ERROR 318 : found nodes that are not included in boundary surface connectivity ***\n"},
      {"valid", {0, 0, 0, 1, 2, 3, 1, 3, 4}, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    INT_ *inibf = int_array(c.conn), *idibf = nullptr, *idibe = nullptr, *inibe = nullptr;
    // Five entries for four nodes, as entry 0 is unused. Nodes 1 to 4 are the corners of a unit
    // square in the plane z = 0.
    double *u = zero_doubles(10), *x = double_array({0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    ASSERT_EQ(dgeom_def_reset(1, &index, 0, 2, 4, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
    // Installing a surface clears the flag. Otherwise the result of one case would hide the check
    // of the next.
    EXPECT_EQ(dgeom_get_def_struct()[index].surf_chk, 0);
    INT_ itype, nbedge, nbface, nnode, *gidibe, *ginibe, *ginibf, *gidibf;
    double *gu, *gx;
    int status = -1;
    const std::string err = capture_errors([&] {
      status = dgeom_def_get(1, &index, &itype, &nbedge, &nbface, &nnode, &gidibe, &ginibe, &ginibf, &gidibf,
                             &gu, &gx);
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.line);
    EXPECT_EQ(nbface, 2) << "the data come back also when the check fails";
    EXPECT_EQ(dgeom_get_def_struct()[index].surf_chk, 1);
    // The second call returns 0 even for a bad surface, because the flag records that the check
    // ran and not that it passed. A caller has to act on the first error, as it is not repeated.
    const std::string again = capture_errors([&] {
      EXPECT_EQ(dgeom_def_get(1, &index, &itype, &nbedge, &nbface, &nnode, &gidibe, &ginibe, &ginibf, &gidibf,
                              &gu, &gx),
                0);
    });
    EXPECT_EQ(again, "");
    // The next case installs new arrays: this surface's are released here.
    INT_ i = -1;
    // With 0 as the last argument the arrays go but the record stays in place, as the next case
    // installs its surface through the same index.
    ASSERT_EQ(dgeom_def_free(1, &i, 0), 0);
  }
}

// The definition of one database moves onto a definition of another: the
// target takes the surface data (edge ids shifted), keeps its identity and
// linked ids, and the source is left empty; a missing definition on either
// side changes nothing and prints nothing.
TEST_F(DgeomDef, MoveTakesTheSurfaceDataIntoAnotherDatabase)
{
  ASSERT_EQ(dgeom_data_inl(), 0);
  DGEOM_Data_Struct *zone = dgeom_get_data_struct();
  create(0, 0, DGEOM_GLUE_ONLY);
  create(3);
  INT_ index = -1;
  // Three edges, counted from 1: ids 2, -5 and 0, with node pairs (1,2), (2,3) and (3,1). The
  // three ids cover a positive, a negative and a zero value for the shift below.
  INT_ *idibe = int_array({0, 2, -5, 0}), *inibe = int_array({0, 0, 1, 2, 2, 3, 3, 1});
  INT_ *inibf = int_array({0, 0, 0, 1, 2, 3}), *idibf = nullptr;
  double *u = zero_doubles(8), *x = zero_doubles(12);
  ASSERT_EQ(dgeom_def_reset(3, &index, 3, 1, 3, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  ASSERT_EQ(dgeom_def_set_status(3, &index, 1), 0);

  // The second record becomes current while the first stays alive through the zone pointer. The
  // move reads its source through that pointer and writes to the current record.
  ASSERT_EQ(dgeom_data_inl(), 0);
  DGEOM_Data_Struct *all = dgeom_get_data_struct();
  create(0, 0, DGEOM_GLUE_ONLY);
  create(13);
  index = -1;
  ASSERT_EQ(dgeom_def_set_idef2idef(13, &index, 2, int_array({7, 8})), 0);

  EXPECT_EQ(capture_errors([&] {
              // First the source id 4 is missing, then the target id 14. Both return 1801, and the
              // valid move afterwards shows that the source still has its data.
              EXPECT_EQ(dgeom_def_move(zone, 4, 13, 2, 10), 1801);
              EXPECT_EQ(dgeom_def_move(zone, 3, 14, 2, 10), 1801);
            }),
            "");

  // Moves definition 3 of the zone record onto definition 13 of the current one, giving it zone 2
  // and an edge id offset of 10.
  ASSERT_EQ(dgeom_def_move(zone, 3, 13, 2, 10), 0);
  INT_ itype = 0, nbedge = 0, nbface = 0, nnode = 0, *e_ids = nullptr, *e_nodes = nullptr, *f_nodes = nullptr,
       *f_ids = nullptr;
  double *uv = nullptr, *xyz = nullptr;
  index = -1;
  ASSERT_EQ(dgeom_def_get(13, &index, &itype, &nbedge, &nbface, &nnode, &e_ids, &e_nodes, &f_nodes, &f_ids,
                          &uv, &xyz),
            0);
  EXPECT_EQ(nbedge, 3);
  EXPECT_EQ(nbface, 1);
  EXPECT_EQ(nnode, 3);
  // The offset is applied to the size of the id and the sign is kept: 2 becomes 12 and -5 becomes
  // -15. An id of 0 stays 0.
  EXPECT_EQ(std::vector<INT_>(e_ids + 1, e_ids + 4), (std::vector<INT_>{12, -15, 0}));
  INT_ status = 0, zone_of = 0, nlinked = 0, *linked = nullptr;
  ASSERT_EQ(dgeom_def_get_status(13, &index, &status), 0);
  ASSERT_EQ(dgeom_def_get_zone(13, &index, &zone_of), 0);
  ASSERT_EQ(dgeom_def_get_idef2idef(13, &index, &nlinked, &linked), 0);
  EXPECT_EQ(status, 1);
  // The zone comes from the argument of the move. The two linked ids are those the target had
  // before.
  EXPECT_EQ(zone_of, 2);
  EXPECT_EQ(nlinked, 2);

  // The source is made current so that the accessors can read it and the release acts on it.
  // Afterwards the target record is made current again.
  dgeom_reset_data_struct(zone);
  index = -1;
  ASSERT_EQ(dgeom_def_get_status(3, &index, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(zone->def[index].nbface, 0);
  EXPECT_EQ(zone->def[index].inibf, nullptr);
  EXPECT_EQ(dgeom_data_free(1), 0);
  dgeom_reset_data_struct(all);
}

// The silent lookup prints nothing and leaves the error-line switch as the
// caller set it: switched off before, still off after.
TEST_F(DgeomDef, SilentFindKeepsTheCallersSwitch)
{
  ASSERT_EQ(dgeom_data_inl(), 0);
  create(0, 0, DGEOM_GLUE_ONLY);
  INT_ index = -1;
  EXPECT_EQ(capture_errors([&] { EXPECT_EQ(dgeom_def_find_silent(9, &index), 1801); }), "");
  EXPECT_EQ(capture_errors([&] {
              ug_error_message("TURN_OFF_ug_error_message_OUTPUT");
              EXPECT_EQ(dgeom_def_find_silent(9, &index), 1801);
              // The ordinary lookup is the probe: it would print if the silent one before it had
              // switched the error lines on.
              EXPECT_EQ(dgeom_def_find(9, &index), 1801);
              ug_error_message("TURN_ON_ug_error_message_OUTPUT");
            }),
            "");
}
