// The database record: lazy creation, defaults, zone switching, edge scale
// factors and edge point data.
#include <gtest/gtest.h>

#include "dgeom.h"
#include "dgeom_test_util.h"
#include "geom_test_util.h"

using DgeomData = DgeomTest;

// Apart from the glue tolerance, which the setter changes on purpose, the zone is the one value
// that differs between the two halves of this test: it reads 0 while no record exists and -1 from
// a fresh record.
TEST_F(DgeomData, GettersWithoutRecordAndLazyCreation)
{
  EXPECT_EQ(dgeom_get_data_struct(), nullptr);
  EXPECT_EQ(dgeom_get_ndef(), 0);
  EXPECT_EQ(dgeom_get_nedge(), 0);
  EXPECT_EQ(dgeom_get_nzone(), 0);
  EXPECT_EQ(dgeom_get_zone(), 0);
  EXPECT_EQ(dgeom_get_def_struct(), nullptr);
  EXPECT_EQ(dgeom_get_ext_cad_data(), nullptr);
  EXPECT_EQ(dgeom_get_glue_tol(), 1.0e-4) << "the default, read before any geometry exists";
  // The other settings answer what a fresh record holds.
  EXPECT_EQ(dgeom_get_ncmp(), 0);
  EXPECT_EQ(dgeom_get_ncomposite(), 0);
  EXPECT_EQ(dgeom_get_ndefd(), 0);
  EXPECT_EQ(dgeom_get_geom_status(), 0);
  {
    // The start values differ from the expected defaults, so a getter that left its outputs
    // unwritten would fail here, where 0 is never the right answer.
    INT_ limit = 0, limit_min = 0, mode = 0;
    double factor = 0, area_tol = 0, bnd_rtol = 0;
    dgeom_get_otb_params(&limit, &limit_min, &factor);
    EXPECT_EQ(limit, 100);
    EXPECT_EQ(limit_min, 10);
    EXPECT_EQ(factor, 1.0);
    dgeom_get_search_tol(&mode, &area_tol, &bnd_rtol);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(area_tol, 1.0e-12);
    EXPECT_EQ(bnd_rtol, 0.1);
  }
  EXPECT_EQ(dgeom_get_data_struct(), nullptr) << "getters never create a record";

  ASSERT_EQ(dgeom_set_glue_tol(0.5), 0);
  ASSERT_NE(dgeom_get_data_struct(), nullptr);
  EXPECT_EQ(dgeom_get_glue_tol(), 0.5);
  EXPECT_EQ(dgeom_get_zone(), -1);
  EXPECT_EQ(dgeom_get_geom_status(), 0);
  INT_ limit, limit_min, mode;
  double factor, area_tol, bnd_rtol;
  dgeom_get_otb_params(&limit, &limit_min, &factor);
  EXPECT_EQ(limit, 100);
  EXPECT_EQ(limit_min, 10);
  EXPECT_EQ(factor, 1.0);
  dgeom_get_search_tol(&mode, &area_tol, &bnd_rtol);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(area_tol, 1e-12);
  EXPECT_EQ(bnd_rtol, 0.1);
  EXPECT_EQ(dgeom_get_ncmp(), 0);
  EXPECT_EQ(dgeom_get_ncomposite(), 0);
  EXPECT_EQ(dgeom_get_ndefd(), 0);
  EXPECT_EQ(dgeom_get_nzone(), 0);
}

// Each creating setter makes a record with the defaults when none is current.
TEST_F(DgeomData, EverySetterCreatesTheRecord)
{
  // The table holds plain function pointers, and only lambdas without captures convert to those.
  // The external CAD setter needs the address of this local, so it is tested on its own after the
  // loop.
  int cad = 0;
  const std::vector<std::pair<const char *, int (*)()>> setters = {
      {"def_struct", [] { return dgeom_set_def_struct(0, nullptr); }},
      {"edge_struct", [] { return dgeom_set_edge_struct(); }},
      {"unset_edge", [] { return dgeom_unset_edge_data(); }},
      {"geom_status", [] { return dgeom_set_geom_status(1); }},
      {"glue_tol", [] { return dgeom_set_glue_tol(1e-3); }},
      {"ncmp", [] { return dgeom_set_ncmp(2); }},
      {"ncomposite", [] { return dgeom_set_ncomposite(3); }},
      {"ndef", [] { return dgeom_set_ndef(0); }},
      {"ndefd", [] { return dgeom_set_ndefd(0); }},
      {"nedge", [] { return dgeom_set_nedge(4); }},
      {"nzone", [] { return dgeom_set_nzone(2); }},
      {"zone", [] { return dgeom_set_zone(1); }},
      {"otb", [] { return dgeom_set_otb_params(50, 5, 2.0); }},
      {"search", [] { return dgeom_set_search_tol(1, 1e-10, 0.2); }},
      {"disc", [] { return dgeom_set_disc_def_data(0, 0, nullptr, nullptr, nullptr, nullptr); }},
  };
  for (const auto &[name, set] : setters) {
    SCOPED_TRACE(name);
    // Dropping the record before each setter is what proves that this very setter creates one. On
    // the first pass there is nothing to drop, and the call must still return 0.
    EXPECT_EQ(dgeom_data_free(0), 0);
    ASSERT_EQ(dgeom_get_data_struct(), nullptr);
    EXPECT_EQ(set(), 0);
    EXPECT_NE(dgeom_get_data_struct(), nullptr);
  }
  EXPECT_EQ(dgeom_data_free(0), 0);
  EXPECT_EQ(dgeom_set_ext_cad_data(&cad), 0);
  EXPECT_EQ(dgeom_get_ext_cad_data(), &cad);
}

TEST_F(DgeomData, FailedCreationStoresNothing)
{
  // The argument counts allocations from here, so 1 makes the very next one fail, which is the
  // creation of the record itself.
  ug_fail_allocation_after(1);
  std::string err = capture_errors([] { EXPECT_EQ(dgeom_set_zone(3), 101820); });
  EXPECT_EQ(err, "*** ERROR 101820 : unable to allocate required memory ***\n");
  EXPECT_EQ(dgeom_get_data_struct(), nullptr);
}

TEST_F(DgeomData, ZoneRecordsAreSwitchedNotCopied)
{
  int cad_a = 0, cad_b = 0;
  ASSERT_EQ(dgeom_set_ext_cad_data(&cad_a), 0);
  DGEOM_Data_Struct *a = dgeom_get_data_struct();
  // Clearing the current record frees nothing. It only makes the next setter create a second
  // record instead of writing its CAD pointer into the first.
  dgeom_reset_data_struct(nullptr);
  ASSERT_EQ(dgeom_set_ext_cad_data(&cad_b), 0);
  DGEOM_Data_Struct *b = dgeom_get_data_struct();
  ASSERT_NE(a, b);
  // Only b is current here, so a must still read -1 once it is switched back in below.
  ASSERT_EQ(dgeom_set_zone(2), 0);
  dgeom_reset_data_struct(a);
  EXPECT_EQ(dgeom_get_ext_cad_data(), &cad_a);
  EXPECT_EQ(dgeom_get_zone(), -1);
  dgeom_reset_data_struct(b);
  EXPECT_EQ(dgeom_get_zone(), 2);
  // This releases b, the current record, and leaves none current. The test therefore switches back
  // to a before going on.
  EXPECT_EQ(dgeom_data_free(1), 0);
  dgeom_reset_data_struct(a);
  // A new record made with dgeom_data_inl leaves the old one to its owner.
  ASSERT_EQ(dgeom_data_inl(), 0);
  EXPECT_NE(dgeom_get_data_struct(), a);
  EXPECT_EQ(dgeom_data_free(0), 0);
  // The release above dropped the record made by dgeom_data_inl. Without this switch the database
  // would end the test with no reference to a.
  dgeom_reset_data_struct(a);
}

TEST_F(DgeomData, EdgeScaleFactors)
{
  // Unlike the setters tested above, the three scale factor calls never create a record. Each
  // reports its own error number, so the failing call can be told from the number alone.
  const std::string no_record = capture_errors([] {
    double f;
    EXPECT_EQ(dgeom_alloc_esf(4), 1847);
    EXPECT_EQ(dgeom_set_esf(1, 2.0), 1848);
    EXPECT_EQ(dgeom_get_esf(1, &f), 1850);
  });
  EXPECT_EQ(no_record, "*** ERROR 1847 : DGEOM data structure is not set ***\n"
                       "*** ERROR 1848 : DGEOM data structure is not set ***\n"
                       "*** ERROR 1850 : DGEOM data structure is not set ***\n");
  // Any creating setter would do here: it makes a record that has no scale factors yet, which is a
  // separate error (1849 and 1851) from having no record.
  ASSERT_EQ(dgeom_set_glue_tol(1e-4), 0);
  const std::string no_factors = capture_errors([] {
    double f;
    EXPECT_EQ(dgeom_set_esf(1, 2.0), 1849);
    EXPECT_EQ(dgeom_get_esf(1, &f), 1851);
  });
  EXPECT_EQ(no_factors, "*** ERROR 1849 : DGEOM data structure edge scale factor is not set ***\n"
                        "*** ERROR 1851 : DGEOM data structure edge scale factor is not set ***\n");

  ASSERT_EQ(dgeom_alloc_esf(4), 0);
  // Allocating the factors also sets the edge count, so no separate dgeom_set_nedge call is
  // needed.
  EXPECT_EQ(dgeom_get_nedge(), 4);
  double f = 0;
  for (INT_ e = 1; e <= 4; ++e) {
    ASSERT_EQ(dgeom_get_esf(e, &f), 0);
    EXPECT_EQ(f, 1.0);
  }
  ASSERT_EQ(dgeom_set_esf(2, 0.5), 0);
  ASSERT_EQ(dgeom_alloc_esf(6), 0);
  // Indexed by edge number from 0 to 7. Growing from 4 to 6 edges keeps the 0.5 of edge 2 and
  // starts edges 5 and 6 at 1.0. Edges 0 and 7 lie outside 1 to 6, and reading them answers 1.0
  // without an error.
  const double expected[] = {1.0, 1.0, 0.5, 1.0, 1.0, 1.0, 1.0, 1.0};
  for (INT_ e = 0; e <= 7; ++e) {
    ASSERT_EQ(dgeom_get_esf(e, &f), 0);
    EXPECT_EQ(f, expected[e]) << "edge " << e;
  }
  // Storing to edge 9 of 6 returns 0 but must change nothing, which the loop confirms by reading
  // all six factors again.
  EXPECT_EQ(dgeom_set_esf(9, 3.0), 0);
  for (INT_ e = 1; e <= 6; ++e) {
    ASSERT_EQ(dgeom_get_esf(e, &f), 0);
    EXPECT_EQ(f, expected[e]);
  }

  // A failed resize keeps the factors and the count.
  ug_fail_allocation_after(1);
  const std::string err = capture_errors([] { EXPECT_EQ(dgeom_alloc_esf(9), 101823); });
  EXPECT_EQ(err, "*** ERROR 101823 : unable to allocate required memory ***\n");
  EXPECT_EQ(dgeom_get_nedge(), 6);
  ASSERT_EQ(dgeom_get_esf(2, &f), 0);
  EXPECT_EQ(f, 0.5);
}

TEST_F(DgeomData, EdgeDataStoredOnceUntilUnset)
{
  // Setting the count is enough: the first dgeom_set_edge_data makes the edge records itself when
  // there are none.
  ASSERT_EQ(dgeom_set_nedge(2), 0);
  // Entry 0 of t and the first triple of x are unused, as points count from 1. The points are
  // (0,0,0), (3,4,0) and (3,4,12).
  const double t1[] = {0, 0.0, 0.5, 1.0};
  const double x1[] = {0, 0, 0, 0, 0, 0, 3, 4, 0, 3, 4, 12};
  ASSERT_EQ(dgeom_set_edge_data(1, 3, t1, x1), 0);
  INT_ npt;
  double *arclen, *t, *x;
  dgeom_get_edge_data(1, &npt, &arclen, &t, &x);
  ASSERT_EQ(npt, 3);
  EXPECT_EQ(arclen[1], 0.0);
  // The arc length is cumulative. The first step is sqrt(9 + 16) = 5 and the second is 12 along z,
  // so point 3 lies at 5 + 12 = 17.
  EXPECT_EQ(arclen[2], 5.0);
  EXPECT_EQ(arclen[3], 17.0);
  EXPECT_EQ(t[2], 0.5);
  EXPECT_EQ(x[3 * 3 + 2], 12.0);

  const double t2[] = {0, 0.0, 1.0};
  const double x2[] = {0, 0, 0, 0, 0, 0, 1, 0, 0};
  // The return value is 0 although nothing is stored, so a caller cannot tell from it that the
  // edge already had data. Replacing an edge needs dgeom_unset_edge_data first.
  ASSERT_EQ(dgeom_set_edge_data(1, 2, t2, x2), 0);
  dgeom_get_edge_data(1, &npt, &arclen, &t, &x);
  EXPECT_EQ(npt, 3) << "a stored edge is kept";
  ASSERT_EQ(dgeom_unset_edge_data(), 0);
  ASSERT_EQ(dgeom_set_edge_data(1, 2, t2, x2), 0);
  dgeom_get_edge_data(1, &npt, &arclen, &t, &x);
  EXPECT_EQ(npt, 2);
  EXPECT_EQ(arclen[2], 1.0);

  // Edge 2 was never stored; an index outside the records is ignored.
  dgeom_get_edge_data(2, &npt, &arclen, &t, &x);
  EXPECT_EQ(npt, 0);
  EXPECT_EQ(x, nullptr);
  EXPECT_EQ(dgeom_set_edge_data(3, 2, t2, x2), 0);
  dgeom_get_edge_data(3, &npt, &arclen, &t, &x);
  EXPECT_EQ(npt, 0);
}

// The edge records keep the size they were made with. Raising the edge count
// afterwards must neither let a store write past them nor let the release
// read past them.
TEST_F(DgeomData, EdgeRecordsSurviveALaterLargerEdgeCount)
{
  ASSERT_EQ(dgeom_set_glue_tol(1e-4), 0);
  // The order matters: the edge records are made while the count is 2, and the second
  // dgeom_alloc_esf then raises the count to 5 without enlarging them.
  ASSERT_EQ(dgeom_alloc_esf(2), 0);
  ASSERT_EQ(dgeom_set_edge_struct(), 0);
  ASSERT_EQ(dgeom_alloc_esf(5), 0);
  const double t[] = {0, 0.0, 1.0};
  const double x[] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
  // Edge 4 is within the count of 5 but past the 2 existing records, so the store returns 0 and
  // writes nothing. Edge 2 fits and is stored.
  EXPECT_EQ(dgeom_set_edge_data(4, 2, t, x), 0);
  EXPECT_EQ(dgeom_set_edge_data(2, 2, t, x), 0);
  INT_ npt;
  double *arclen, *tt, *xx;
  dgeom_get_edge_data(4, &npt, &arclen, &tt, &xx);
  EXPECT_EQ(npt, 0);
  dgeom_get_edge_data(2, &npt, &arclen, &tt, &xx);
  EXPECT_EQ(npt, 2);
  EXPECT_EQ(dgeom_unset_edge_data(), 0);
}

TEST_F(DgeomData, FailedEdgeStoreLeavesTheEdgeUnset)
{
  ASSERT_EQ(dgeom_set_nedge(1), 0);
  // Making the records beforehand keeps their own allocation out of the countdown, so n = 1 to 3
  // hits just the three allocations that belong to the edge.
  ASSERT_EQ(dgeom_set_edge_struct(), 0);
  const double t[] = {0, 0.0, 1.0};
  const double x[] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
  // Each of the three allocations failing in turn leaves the edge unset.
  for (long n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    ug_fail_allocation_after(n);
    const std::string err = capture_errors([&] { EXPECT_EQ(dgeom_set_edge_data(1, 2, t, x), 101828); });
    // Passing 0 switches the countdown off, so that no later allocation fails by accident.
    ug_fail_allocation_after(0);
    EXPECT_EQ(err, "*** ERROR 101828 : unable to allocate required memory ***\n");
    INT_ npt;
    double *arclen, *tt, *xx;
    dgeom_get_edge_data(1, &npt, &arclen, &tt, &xx);
    EXPECT_EQ(npt, 0);
    // The flag is checked beside the count because the store after the loop must still go through
    // for this same edge.
    EXPECT_EQ(dgeom_get_data_struct()->edge[1].set, 0);
  }
  ASSERT_EQ(dgeom_set_edge_data(1, 2, t, x), 0);

  EXPECT_EQ(dgeom_data_free(0), 0);
  ASSERT_EQ(dgeom_set_nedge(3), 0);
  ug_fail_allocation_after(1);
  const std::string err2 = capture_errors([] { EXPECT_EQ(dgeom_set_edge_struct(), 101826); });
  EXPECT_EQ(err2, "*** ERROR 101826 : unable to allocate required memory ***\n");
  // The count of 3 is already set at this point, so code that walks the edges has to test this
  // pointer and not rely on the count.
  EXPECT_EQ(dgeom_get_data_struct()->edge, nullptr);
}
