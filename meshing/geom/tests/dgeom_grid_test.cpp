// Grid sets of a definition: ownership of the surface and generated grids
// (run under AddressSanitizer, every array must be freed exactly once),
// composite resizing, boundary-generation and background sets, face maps and
// the search markers.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dgeom.h"
#include "dgeom_test_util.h"
#include "geom_test_util.h"

using DgeomGrid = DgeomTest;

namespace
{

INT_ create_entry(INT_ id, INT_ type)
{
  INT_ index = -1;
  EXPECT_EQ(dgeom_def_set(id, &index, 0, type), 0);
  return index;
}

// A surface of two trias over four nodes, as new counted arrays.
struct Quad {
  INT_ *idibe = int_array({0, 1, 1, 1, 1});
  INT_ *inibe = int_array({0, 0, 1, 2, 2, 3, 3, 4, 4, 1});
  INT_ *inibf = int_array({0, 0, 0, 1, 2, 3, 1, 3, 4});
  INT_ *idibf = int_array({0, 5, 5});
  double *u = zero_doubles(10);
  double *x = double_array({0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
};

} // namespace

TEST_F(DgeomGrid, CadGeneratedGridIsTheSurfaceFreedOnce)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(1, DGEOM_CAD);
  Quad q;
  ASSERT_EQ(dgeom_def_reset(1, &index, 4, 2, 4, &q.idibe, &q.inibe, &q.inibf, &q.idibf, &q.u, &q.x), 0);
  ASSERT_EQ(
      dgeom_def_set_gen(1, &index, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      0);
  INT_ nbedge, nbface, nnode, *idefibf, *idibe, *inibe, *inibf, *idibf;
  double *u, *x;
  ASSERT_EQ(dgeom_def_get_gen(1, &index, &nbedge, &nbface, &nnode, &idefibf, &idibe, &inibe, &inibf, &idibf,
                              &u, &x),
            0);
  EXPECT_EQ(nbedge, 4);
  EXPECT_EQ(nbface, 2);
  EXPECT_EQ(nnode, 4);
  EXPECT_EQ(idibe, q.idibe);
  EXPECT_EQ(inibe, q.inibe);
  EXPECT_EQ(inibf, q.inibf);
  EXPECT_EQ(idibf, q.idibf);
  EXPECT_EQ(u, q.u);
  EXPECT_EQ(x, q.x);
  // The exact boundary points go back into the generated grid, which is the
  // surface itself.
  const double bx[] = {0, 0, 0, 9, 0, 0, 1, 0, 0, 8, 1, 0};
  ASSERT_EQ(dgeom_def_reset_bedge_x(1, &index, 3, bx), 0);
  EXPECT_EQ(q.x[3 * 1 + 0], 9.0);
  EXPECT_EQ(q.x[3 * 3 + 0], 8.0);
  // Released once by the record (a second free would stop the sanitizer).
  INT_ i = -1;
  ASSERT_EQ(dgeom_def_free(1, &i, 1), 0);
  EXPECT_EQ(dgeom_get_def_struct()[1].x_gen, nullptr);
}

// A replaced discrete surface becomes its generated grid; a replacement by
// the generated grid itself, a second replacement and a later generated grid
// must each free every array exactly once.
TEST_F(DgeomGrid, ReplacedSurfaceSharesArraysWithTheGeneratedGrid)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(2, DGEOM_DISCRETE);
  Quad first;
  ASSERT_EQ(dgeom_def_reset(2, &index, 4, 2, 4, &first.idibe, &first.inibe, &first.inibf, &first.idibf,
                            &first.u, &first.x),
            0);
  // A generated grid of its own, then the surface replaced by it.
  Quad gen;
  ASSERT_EQ(dgeom_def_set_gen(2, &index, 4, 2, 4, nullptr, gen.idibe, gen.inibe, gen.inibf, gen.idibf, gen.u,
                              gen.x),
            0);
  ASSERT_EQ(dgeom_def_replace(2, &index, 4, 2, 4, nullptr, gen.idibe, gen.inibe, gen.inibf, gen.idibf, gen.u,
                              gen.x),
            0);
  const DGEOM_Def_Struct &d = dgeom_get_def_struct()[index];
  EXPECT_EQ(d.x, gen.x);
  EXPECT_EQ(d.x_gen, gen.x);
  EXPECT_EQ(d.inibf_gen, gen.inibf);
  EXPECT_EQ(d.nbface_gen, 2);

  // A second replacement with new arrays (no u,v: one is made).
  Quad next;
  ug_free(next.u);
  ASSERT_EQ(dgeom_def_replace(2, &index, 4, 2, 4, nullptr, next.idibe, next.inibe, next.inibf, next.idibf,
                              nullptr, next.x),
            0);
  EXPECT_EQ(d.x_gen, next.x);
  EXPECT_NE(d.u, nullptr);
  EXPECT_EQ(d.u_gen, d.u);

  // A new generated grid releases nothing the surface holds.
  Quad later;
  ASSERT_EQ(dgeom_def_set_gen(2, &index, 4, 2, 4, nullptr, later.idibe, later.inibe, later.inibf, nullptr,
                              later.u, later.x),
            0);
  ug_free(later.idibf);
  EXPECT_NE(d.idibf_gen, nullptr);
  EXPECT_EQ(d.idibf_gen[1], 0) << "a missing per-face id array is made and zeroed";
  EXPECT_EQ(d.x, next.x);
  INT_ i = -1;
  ASSERT_EQ(dgeom_def_free_gen(2, &i), 0);
  EXPECT_EQ(d.nbface_gen, 0);
  EXPECT_EQ(d.x_gen, nullptr);
  EXPECT_EQ(d.x, next.x);
}

TEST_F(DgeomGrid, CompositeResetFromFourToSixFaces)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(3, DGEOM_COMPOSITE);
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr;
  double *u = nullptr, *x = nullptr;
  ASSERT_EQ(dgeom_def_reset(3, &index, 0, 4, 4, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  ASSERT_NE(idibf, nullptr);
  for (INT_ f = 1; f <= 4; ++f) {
    EXPECT_EQ(idibf[f], 0);
    idibf[f] = 10 + f;
    for (int k = 0; k < 3; ++k)
      inibf[3 * f + k] = k + 1;
  }
  EXPECT_EQ(idibe, nullptr) << "no edges asked for";
  INT_ *idefibf, *jbfibf;
  ASSERT_EQ(dgeom_def_get_idefibf(3, &index, &idefibf, &jbfibf), 0);
  for (INT_ f = 1; f <= 4; ++f)
    idefibf[f] = jbfibf[f] = f;

  ASSERT_EQ(dgeom_def_reset(3, &index, 3, 6, 5, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  const INT_ expected[] = {11, 12, 13, 14, 0, 0};
  for (INT_ f = 1; f <= 6; ++f)
    EXPECT_EQ(idibf[f], expected[f - 1]) << "face " << f;
  EXPECT_EQ(inibf[3 * 4 + 2], 3);
  const DGEOM_Def_Struct &d = dgeom_get_def_struct()[index];
  EXPECT_EQ(d.nbface, 6);
  EXPECT_EQ(d.nnode, 5);
  EXPECT_EQ(d.nbedge, 3);
  EXPECT_EQ(d.idibf, idibf);
  EXPECT_NE(idibe, nullptr);
  EXPECT_EQ(d.idefibf[4], 4) << "face maps keep their entries";
  // The new faces and edges are the caller's to fill; all of it is released
  // with the record.
  for (INT_ f = 5; f <= 6; ++f)
    d.idefibf[f] = d.jbfibf[f] = 0;
}

TEST_F(DgeomGrid, DiscreteResetHandsBackZeroedIds)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(4, DGEOM_DISCRETE);
  Quad q;
  ug_free(q.idibf);
  q.idibf = nullptr;
  INT_ *idibe = nullptr, *inibe = nullptr;
  ug_free(q.idibe);
  ug_free(q.inibe);
  ASSERT_EQ(dgeom_def_reset(4, &index, 0, 2, 4, &idibe, &inibe, &q.inibf, &q.idibf, &q.u, &q.x), 0);
  ASSERT_NE(q.idibf, nullptr);
  EXPECT_EQ(q.idibf[1], 0);
  EXPECT_EQ(q.idibf[2], 0);
  EXPECT_EQ(dgeom_get_def_struct()[index].idibf, q.idibf);
  EXPECT_EQ(dgeom_get_def_struct()[index].nbedge, 0);
}

#ifndef NDEBUG
// A CAD face's reset releases the record's arrays before taking the new
// ones: handing the old ones back is caught in the test build.
TEST_F(DgeomGrid, CadResetWithItsOwnArraysStopsTheTestBuild)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(1, DGEOM_CAD);
  Quad q;
  ASSERT_EQ(dgeom_def_reset(1, &index, 4, 2, 4, &q.idibe, &q.inibe, &q.inibf, &q.idibf, &q.u, &q.x), 0);
  EXPECT_DEATH((void)dgeom_def_reset(1, &index, 4, 2, 4, &q.idibe, &q.inibe, &q.inibf, &q.idibf, &q.u, &q.x),
               "held");
}
#endif

TEST_F(DgeomGrid, SearchMarkersWrapAtTheFaceCount)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(3, DGEOM_COMPOSITE);
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr;
  double *u = nullptr, *x = nullptr;
  ASSERT_EQ(dgeom_def_reset(3, &index, 0, 5, 3, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);

  INT_ pass = 0, *marks = nullptr;
  ASSERT_EQ(dgeom_def_set_msrch(3, &index, &pass, &marks), 0);
  EXPECT_EQ(pass, 1);
  for (INT_ f = 1; f <= 5; ++f)
    EXPECT_EQ(marks[f], 0);
  // The caller stamps with c + 1 and hands c + 1 back.
  const INT_ stamps[][2] = {{2, 2}, {3, 3}, {4, 4}, {5, 1}};
  for (const auto &s : stamps) {
    marks[1 + (s[0] % 5)] = s[0];
    pass = s[0];
    ASSERT_EQ(dgeom_def_set_msrch(3, &index, &pass, &marks), 0);
    EXPECT_EQ(pass, s[1]) << "after stamp " << s[0];
  }
  for (INT_ f = 1; f <= 5; ++f)
    EXPECT_EQ(marks[f], 0) << "markers cleared on wrap";

  INT_ i = -1;
  ASSERT_EQ(dgeom_def_free_msrch(3, &i), 0);
  EXPECT_EQ(dgeom_get_def_struct()[index].msrch_mark, nullptr);
  EXPECT_EQ(dgeom_get_def_struct()[index].msrch, 1);
}

// Markers made for five faces would be overrun by a search over seven.
TEST_F(DgeomGrid, MarkersFollowAGrownSurface)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(3, DGEOM_COMPOSITE);
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr;
  double *u = nullptr, *x = nullptr;
  ASSERT_EQ(dgeom_def_reset(3, &index, 0, 5, 3, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  INT_ pass = 0, *marks = nullptr;
  ASSERT_EQ(dgeom_def_set_msrch(3, &index, &pass, &marks), 0);
  ASSERT_EQ(dgeom_def_reset(3, &index, 0, 7, 3, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  pass = 0;
  ASSERT_EQ(dgeom_def_set_msrch(3, &index, &pass, &marks), 0);
  EXPECT_EQ(pass, 1);
  for (INT_ f = 1; f <= 7; ++f)
    marks[f] = 1;
}

TEST_F(DgeomGrid, BoundaryGenerationSet)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(1, DGEOM_CAD);
  INT_ *ids = nullptr, *edges = nullptr;
  double *uv = nullptr;
  ASSERT_EQ(dgeom_def_alloc_bgen(1, &index, 2, &ids, &edges, &uv), 0);
  ids[1] = 7;
  ids[2] = 8;
  edges[2] = 1, edges[3] = 2, edges[4] = 2, edges[5] = 1;
  uv[2] = 0.5, uv[5] = 0.25;
  const DGEOM_Def_Struct &d = dgeom_get_def_struct()[index];
  EXPECT_EQ(d.idibe_bgen, ids) << "shared with the caller";
  EXPECT_EQ(d.nbgen, 2);

  INT_ n = 0, *cids = nullptr, *cedges = nullptr;
  double *cuv = nullptr;
  ASSERT_EQ(dgeom_def_copy_bgen(1, &index, &n, &cids, &cedges, &cuv), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(cids[2], 8);
  EXPECT_EQ(cedges[4], 2);
  EXPECT_EQ(cuv[5], 0.25);
  EXPECT_NE(cids, ids);

  // A set without ids leaves the caller's id array alone.
  ASSERT_EQ(dgeom_def_set_bgen(1, &index, 1, nullptr, cedges, cuv), 0);
  INT_ *mine = int_array({0, 42});
  INT_ *e2 = nullptr;
  double *uv2 = nullptr;
  ASSERT_EQ(dgeom_def_copy_bgen(1, &index, &n, &mine, &e2, &uv2), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(mine[1], 42);
  ug_free(mine);
  ug_free(e2);
  ug_free(uv2);
  ug_free(cids);
  INT_ i = -1;
  ASSERT_EQ(dgeom_def_free_bgen(1, &i), 0);
  EXPECT_EQ(d.nbgen, 0);
  EXPECT_EQ(d.inibe_bgen, nullptr);
}

TEST_F(DgeomGrid, BackgroundSetsAndWholeGeometry)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index0 = 0;
  INT_ *qidibe = nullptr, *qinibe = nullptr, *qinibf = nullptr, *qidibf = nullptr;
  double *qu = nullptr, *qx = nullptr;
  ASSERT_EQ(dgeom_def_reset(0, &index0, 0, 2, 4, &qidibe, &qinibe, &qinibf, &qidibf, &qu, &qx), 0);
  INT_ set = -1, nbface, nnode, *inibf, *idefibf, *mark, *jbfibf;
  double *ds, *x;
  void *data;
  ASSERT_EQ(dgeom_def_get_bg_go(&set, &nbface, &nnode, &inibf, &idefibf, &mark, &jbfibf, &ds, &data, &x), 0);
  EXPECT_EQ(set, 0) << "no background grid yet: the surface of record 0";
  EXPECT_EQ(nbface, 2);
  EXPECT_EQ(inibf, qinibf);
  EXPECT_EQ(x, qx);
  EXPECT_EQ(mark, nullptr);

  Quad bg;
  ASSERT_EQ(dgeom_def_set_bg_go(2, 4, bg.inibf, bg.idibf, int_array({0, 1, 1, 1, 1}), nullptr, nullptr,
                                nullptr, bg.x),
            0);
  ASSERT_EQ(dgeom_def_get_bg_go(&set, &nbface, &nnode, &inibf, &idefibf, &mark, &jbfibf, &ds, &data, &x), 0);
  EXPECT_EQ(set, 1);
  EXPECT_EQ(inibf, bg.inibf);
  EXPECT_EQ(idefibf, bg.idibf);
  EXPECT_EQ(mark[4], 1);
  EXPECT_EQ(x, bg.x);

  // A definition's background grid with data but no spacing gets zeros.
  INT_ index = create_entry(1, DGEOM_CAD);
  Quad bg1;
  ASSERT_EQ(dgeom_def_set_bg(1, &index, 2, 4, bg1.inibf, nullptr, zero_doubles(5), bg1.u, bg1.x), 0);
  INT_ nb, nn, *f;
  double *dsb, *ub, *xb;
  void *db;
  ASSERT_EQ(dgeom_def_get_bg(1, &index, &nb, &nn, &f, &dsb, &db, &ub, &xb), 0);
  ASSERT_NE(dsb, nullptr);
  for (INT_ k = 0; k <= 4; ++k)
    EXPECT_EQ(dsb[k], 0.0);
  EXPECT_EQ(ub, bg1.u);
  for (INT_ *p : {bg.idibe, bg.inibe, bg1.idibe, bg1.inibe, bg1.idibf})
    ug_free(p);
  ug_free(bg.u);
}

TEST_F(DgeomGrid, FaceMapCopies)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(3, DGEOM_COMPOSITE);
  INT_ *copy = nullptr;
  const std::string err = capture_errors([&] { EXPECT_EQ(dgeom_def_get_jbfibf(3, &index, &copy), 1805); });
  EXPECT_EQ(err, "*** ERROR 1805 : face map is not set ***\n");
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr;
  double *u = nullptr, *x = nullptr;
  ASSERT_EQ(dgeom_def_reset(3, &index, 0, 3, 3, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  INT_ *idefibf, *jbfibf;
  ASSERT_EQ(dgeom_def_get_idefibf(3, &index, &idefibf, &jbfibf), 0);
  for (INT_ k = 1; k <= 3; ++k)
    jbfibf[k] = 4 - k;
  copy = int_array({0, 99});
  ASSERT_EQ(dgeom_def_get_jbfibf(3, &index, &copy), 0);
  EXPECT_NE(copy, jbfibf);
  EXPECT_EQ(copy[1], 3);
  EXPECT_EQ(copy[3], 1);
  ug_free(copy);
}

TEST_F(DgeomGrid, PerNodeArrayAndDerivedData)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(2, DGEOM_DISCRETE);
  double *ds = nullptr;
  ASSERT_EQ(dgeom_def_alloc_ds(2, &index, 4, &ds), 0);
  ds[4] = 2.0;
  ASSERT_EQ(dgeom_def_alloc_ds(2, &index, 8, &ds), 0);
  EXPECT_EQ(ds[4], 2.0);
  double *got;
  ASSERT_EQ(dgeom_def_get_ds(2, &index, &got), 0);
  EXPECT_EQ(got, ds);

  DGEOM_Def_Struct &d = dgeom_get_def_struct()[index];
  d.dx = zero_doubles(5);
  d.ibfibf = zero_ints(9);
  d.work_set = 1;
  d.nbedge_work = 3;
  d.msrch_mark = zero_ints(3);
  d.surf_chk = 1;
  ASSERT_EQ(dgeom_def_mod_nnode(2, &index, 6), 0);
  EXPECT_EQ(d.nnode, 6);
  EXPECT_EQ(d.dx, nullptr);
  EXPECT_EQ(d.ibfibf, nullptr);
  EXPECT_EQ(d.work_set, 0);
  EXPECT_EQ(d.nbedge_work, 0);
  EXPECT_NE(d.msrch_mark, nullptr) << "search markers stay";
  EXPECT_EQ(d.surf_chk, 1);
}

namespace
{

// Reads every entry the record's counts promise (under the address sanitizer
// a short array is a fault here) and checks the surface against the grid it
// was filled with: face f holds nodes (f, f + 1, f + 2) and id f, node n sits
// at x = n.
void check_record(const DGEOM_Def_Struct &d, INT_ nbedge, INT_ nbface, INT_ nnode)
{
  ASSERT_EQ(d.nbedge, nbedge);
  ASSERT_EQ(d.nbface, nbface);
  ASSERT_EQ(d.nnode, nnode);
  for (INT_ e = 1; e <= d.nbedge; ++e) {
    EXPECT_EQ(d.idibe[e], e);
    EXPECT_EQ(d.inibe[2 * e], e);
    EXPECT_EQ(d.inibe[2 * e + 1], e + 1);
  }
  for (INT_ f = 1; f <= d.nbface; ++f) {
    for (INT_ k = 0; k < 3; ++k)
      EXPECT_EQ(d.inibf[3 * f + k], f + k) << "face " << f;
    EXPECT_EQ(d.idibf[f], f);
    EXPECT_EQ(d.idefibf[f], 0);
    EXPECT_EQ(d.jbfibf[f], 0);
  }
  for (INT_ n = 1; n <= d.nnode; ++n) {
    EXPECT_EQ(d.x[3 * n], n);
    EXPECT_EQ(d.u[2 * n + 1], 0.0);
  }
}

// Fills the record's arrays (as handed back by a reset) with the grid that
// check_record expects.
void fill(INT_ nbedge, INT_ nbface, INT_ nnode, INT_ *idibe, INT_ *inibe, INT_ *inibf, INT_ *idibf, double *u,
          double *x)
{
  for (INT_ e = 1; e <= nbedge; ++e) {
    idibe[e] = e;
    inibe[2 * e] = e;
    inibe[2 * e + 1] = e + 1;
  }
  for (INT_ f = 1; f <= nbface; ++f) {
    for (INT_ k = 0; k < 3; ++k)
      inibf[3 * f + k] = f + k;
    idibf[f] = f;
  }
  for (INT_ n = 1; n <= nnode; ++n) {
    x[3 * n] = n;
    x[3 * n + 1] = x[3 * n + 2] = 0.0;
    u[2 * n] = u[2 * n + 1] = 0.0;
  }
}

} // namespace

// A reset of a composite record from 400 faces to 2 with each of its
// allocations failing in turn: the record is kept whole, counts and arrays
// alike, until the first run in which nothing fails.
TEST_F(DgeomGrid, FailedResetLeavesTheRecordWhole)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(3, DGEOM_COMPOSITE);
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr;
  double *u = nullptr, *x = nullptr;
  ASSERT_EQ(dgeom_def_reset(3, &index, 5, 400, 402, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  fill(5, 400, 402, idibe, inibe, inibf, idibf, u, x);
  INT_ *idefibf = nullptr, *jbfibf = nullptr;
  ASSERT_EQ(dgeom_def_get_idefibf(3, &index, &idefibf, &jbfibf), 0);
  ug_set_int(0, 400, 0, idefibf);
  ug_set_int(0, 400, 0, jbfibf);
  const DGEOM_Def_Struct &d = dgeom_get_def_struct()[index];
  check_record(d, 5, 400, 402);

  bool done = false;
  for (long n = 1; n <= 40 && !done; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    int status = -1;
    const std::string err = capture_errors([&] {
      ug_fail_allocation_after(n);
      status = dgeom_def_reset(3, &index, 3, 2, 4, &idibe, &inibe, &inibf, &idibf, &u, &x);
      ug_fail_allocation_after(0);
    });
    if (status == 0) {
      done = true;
      fill(3, 2, 4, idibe, inibe, inibf, idibf, u, x);
      check_record(d, 3, 2, 4);
      break;
    }
    EXPECT_EQ(status, 101800);
    EXPECT_EQ(err, "*** ERROR 101800 : unable to allocate required memory ***\n");
    check_record(d, 5, 400, 402);
  }
  EXPECT_TRUE(done);
}

// Each allocation of the grid-set calls failing in turn: its own number and
// line, and nothing leaked (the arrays that were taken stay with the record).
TEST_F(DgeomGrid, AllocationFailuresAreReported)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(3, DGEOM_COMPOSITE);
  INT_ index0 = 0;
  INT_ *a = nullptr, *b = nullptr, *c = nullptr, *e = nullptr, *f = nullptr, *g = nullptr;
  double *u = nullptr, *x = nullptr, *v = nullptr, *bg_data = nullptr;
  Quad q;
  struct Case {
    int expected;
    std::function<void()> prepare; // runs before the failure is armed
    std::function<int()> call;
  };
  const Case cases[] = {
      {101800, [] {}, [&] { return dgeom_def_reset(3, &index, 0, 2, 4, &a, &b, &c, &e, &u, &x); }},
      {101802, [] {}, [&] { return dgeom_def_get_idefibf(3, &index, &f, &g); }},
      {101803, [] {},
       [&] {
         INT_ p = 0, *m;
         return dgeom_def_set_msrch(3, &index, &p, &m);
       }},
      {101817, [&] { f = nullptr; }, [&] { return dgeom_def_get_jbfibf(3, &index, &f); }},
      {101818, [] {},
       [&] {
         return dgeom_def_set_gen(3, &index, 0, 2, 4, nullptr, nullptr, nullptr, q.inibf, nullptr, q.u, q.x);
       }},
      {101808,
       [&] {
         for (INT_ *p : {q.idibe, q.inibe, q.idibf})
           ug_free(p);
         q = Quad();
       },
       [&] {
         ug_free(q.u);
         return dgeom_def_replace(3, &index, 4, 2, 4, nullptr, q.idibe, q.inibe, q.inibf, q.idibf, nullptr,
                                  q.x);
       }},
      {101819, [] {},
       [&] {
         double *ds = nullptr;
         return dgeom_def_alloc_ds(3, &index, 3, &ds);
       }},
      {101813, [] {},
       [&] {
         INT_ *i1 = nullptr, *i2 = nullptr;
         double *d1 = nullptr;
         return dgeom_def_alloc_bgen(3, &index, 3, &i1, &i2, &d1);
       }},
      {101814,
       [&] {
         ASSERT_EQ(dgeom_def_set_bgen(3, &index, 2, nullptr, int_array({0, 0, 1, 2, 2, 1}), zero_doubles(6)),
                   0);
       },
       [&] {
         INT_ n, *i2 = nullptr;
         return dgeom_def_copy_bgen(3, &index, &n, nullptr, &i2, &v);
       }},
      {101825,
       [&] {
         q = Quad();
         bg_data = zero_doubles(5);
       },
       [&] { return dgeom_def_set_bg(3, &index, 2, 4, q.inibf, nullptr, bg_data, nullptr, q.x); }},
      {101816,
       [&] {
         INT_ *i1 = nullptr, *i2 = nullptr, *i3 = nullptr, *i4 = nullptr, *m1, *m2;
         double *d1 = nullptr, *d2 = nullptr;
         ASSERT_EQ(dgeom_def_reset(0, &index0, 0, 1, 3, &i1, &i2, &i3, &i4, &d1, &d2), 0);
         ASSERT_EQ(dgeom_def_get_idefibf(0, &index0, &m1, &m2), 0);
       },
       [&] {
         INT_ t, n1, n2, n3, *p1, *p2, *p3, *p4;
         double *d1, *d2;
         return dgeom_def_get(0, &index0, &t, &n1, &n2, &n3, &p1, &p2, &p3, &p4, &d1, &d2);
       }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.expected);
    k.prepare();
    ug_fail_allocation_after(1);
    int status = 0;
    const std::string err = capture_errors([&] { status = k.call(); });
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, k.expected);
    EXPECT_EQ(err, "*** ERROR " + std::to_string(k.expected) + " : unable to allocate required memory ***\n");
  }
  ug_free(f);
  ug_free(v);
  for (INT_ *p : {q.idibe, q.inibe, q.idibf})
    ug_free(p);
  ug_free(q.u);
}

// A glue-only record's generated grid is its surface: growing the surface
// moves the arrays, and the generated grid must follow them (read here after
// the move; a stale pointer would be a use after free).
TEST_F(DgeomGrid, GlueOnlyGeneratedGridFollowsAResizedSurface)
{
  INT_ index = create_entry(0, DGEOM_GLUE_ONLY);
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr;
  double *u = nullptr, *x = nullptr;
  ASSERT_EQ(dgeom_def_reset(0, &index, 2, 2, 3, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  idibf[1] = 4;
  ASSERT_EQ(
      dgeom_def_set_gen(0, &index, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      0);
  ASSERT_EQ(dgeom_def_reset(0, &index, 40, 400, 300, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  INT_ nbedge, nbface, nnode, *gidefibf, *gidibe, *ginibe, *ginibf, *gidibf;
  double *gu, *gx;
  ASSERT_EQ(dgeom_def_get_gen(0, &index, &nbedge, &nbface, &nnode, &gidefibf, &gidibe, &ginibe, &ginibf,
                              &gidibf, &gu, &gx),
            0);
  EXPECT_EQ(ginibf, inibf);
  EXPECT_EQ(gidibf, idibf);
  EXPECT_EQ(gidibe, idibe);
  EXPECT_EQ(gx, x);
  EXPECT_EQ(gidibf[1], 4);
}

// Setters that free the old data and take the new ones, handed the data
// they already hold: nothing is freed (the sanitizer would see the reuse).
TEST_F(DgeomGrid, HandingBackHeldDataKeepsIt)
{
  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(1, DGEOM_CAD);
  double *curv = zero_doubles(9), *geom = zero_doubles(31);
  INT_ *links = int_array({3, 4});
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(dgeom_def_set_curv(1, &index, curv), 0);
    ASSERT_EQ(dgeom_def_set_geom(1, &index, 1, geom), 0);
    ASSERT_EQ(dgeom_def_set_idef2idef(1, &index, 2, links), 0);
  }
  curv[8] = geom[30] = 1.0;
  links[1] = 5;
  INT_ n, *l;
  ASSERT_EQ(dgeom_def_get_idef2idef(1, &index, &n, &l), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(l[1], 5);

  // A surface replaced by its own arrays keeps them.
  Quad q;
  ASSERT_EQ(dgeom_def_reset(1, &index, 4, 2, 4, &q.idibe, &q.inibe, &q.inibf, &q.idibf, &q.u, &q.x), 0);
  ASSERT_EQ(dgeom_def_replace(1, &index, 4, 2, 4, nullptr, q.idibe, q.inibe, q.inibf, q.idibf, q.u, q.x), 0);
  EXPECT_EQ(q.x[6], 1.0);
  EXPECT_EQ(dgeom_get_def_struct()[index].x_gen, q.x);

  // The same boundary-generation arrays stored twice.
  INT_ *ids = int_array({0, 1}), *edges = int_array({0, 0, 1, 2});
  double *uv = zero_doubles(4);
  ASSERT_EQ(dgeom_def_set_bgen(1, &index, 1, ids, edges, uv), 0);
  ASSERT_EQ(dgeom_def_set_bgen(1, &index, 1, ids, edges, uv), 0);
  EXPECT_EQ(edges[3], 2);
}

// Calls whose input the record cannot serve answer without touching memory
// that is not there.
TEST_F(DgeomGrid, MissingDataIsAnsweredSafely)
{
  INT_ set, nbface, nnode, *inibf, *idefibf, *mark, *jbfibf;
  double *ds, *x;
  void *data;
  const std::string err = capture_errors([&] {
    EXPECT_EQ(dgeom_def_get_bg_go(&set, &nbface, &nnode, &inibf, &idefibf, &mark, &jbfibf, &ds, &data, &x),
              1800);
    EXPECT_EQ(dgeom_def_set_bg_go(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1800);
  });
  EXPECT_EQ(err, "*** ERROR 1800 : surface definition structure not set ***\n"
                 "*** ERROR 1800 : surface definition structure not set ***\n");

  create_entry(0, DGEOM_GLUE_ONLY);
  INT_ index = create_entry(1, DGEOM_CAD);
  const double bx[] = {0, 0, 0, 5, 5, 5, 6, 6, 6};
  // No generated grid yet: nothing to copy into.
  EXPECT_EQ(dgeom_def_reset_bedge_x(1, &index, 2, bx), 0);
  Quad q;
  ASSERT_EQ(dgeom_def_reset(1, &index, 4, 2, 4, &q.idibe, &q.inibe, &q.inibf, &q.idibf, &q.u, &q.x), 0);
  ASSERT_EQ(
      dgeom_def_set_gen(1, &index, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      0);
  // More points than the generated grid has nodes: only its nodes are set.
  std::vector<double> many(3 * 9, 7.0);
  EXPECT_EQ(dgeom_def_reset_bedge_x(1, &index, 8, many.data()), 0);
  EXPECT_EQ(q.x[3 * 4 + 2], 7.0);

  // A per-node array reserved anew replaces (and frees) the one held.
  double *first = nullptr, *second = nullptr;
  ASSERT_EQ(dgeom_def_alloc_ds(1, &index, 3, &first), 0);
  ASSERT_EQ(dgeom_def_alloc_ds(1, &index, 5, &second), 0);
  double *held;
  ASSERT_EQ(dgeom_def_get_ds(1, &index, &held), 0);
  EXPECT_EQ(held, second);
}
