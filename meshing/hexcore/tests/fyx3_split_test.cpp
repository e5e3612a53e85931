// The triangulation of core-surface quads around hanging nodes, and the gap
// groups formed from the (core object, input object) pairs.
#include "fyx3_fixtures.h"
#include "fyx3_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace
{

// The unit quad c1 (0,0) c2 (1,0) c3 (1,1) c4 (0,1) with its edge nodes
// e12 5, e23 6, e34 7, e41 8 and centre 9.
const double split_xy[10][2] = {{0, 0},   {0, 0},   {1, 0},   {1, 1},   {0, 1},
                                {0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}, {0.5, 0.5}};

double split_area(const INT_ *t)
{
  const double *a = split_xy[t[0]], *b = split_xy[t[1]], *c = split_xy[t[2]];
  return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

struct SplitRow {
  unsigned mask; // bit 0 e12, 1 e23, 2 e34, 3 e41, 4 ec
  std::vector<INT_> flags;
};

TEST(Fyx3QuadSplit, TheSeventeenPatternsTileTheQuadWithTheirFlags)
{
  const SplitRow rows[] = {
      {0x0, {6, 6}},
      {0x1, {7, 7, 7}},
      {0x2, {7, 7, 7}},
      {0x4, {7, 7, 7}},
      {0x8, {7, 7, 7}},
      {0x3, {7, 7, 7, 7}},
      {0x6, {7, 7, 7, 7}},
      {0xC, {7, 7, 7, 7}},
      {0x9, {7, 7, 7, 7}},
      {0xA, {6, 6, 6, 6}},
      {0x5, {6, 6, 6, 6}},
      {0x7, {7, 7, 6, 6, 7}},
      {0xB, {7, 7, 6, 6, 7}},
      {0xD, {7, 7, 6, 6, 7}},
      {0xE, {7, 7, 6, 6, 7}},
      {0xF, {7, 6, 7, 7, 6, 7}},
      {0x1F, {6, 6, 6, 6, 6, 6, 6, 6}},
  };
  // Each pattern with the record as stored and turned by each corner: the
  // record's corners start anywhere, the quad's first corner decides.
  for (const SplitRow &row : rows)
    for (int turn = 0; turn < 4; ++turn) {
      INT_ quad[8] = {0, 0, 0, 0, 1, 2, 3, 4};
      INT_ rec[18] = {0};
      for (int m = 0; m < 4; ++m) {
        const int src = (m + turn) % 4;
        rec[9 + m] = (row.mask >> src) & 1u ? 5 + src : 0;
        rec[9 + 5 + m] = 1 + src;
      }
      rec[9 + 4] = row.mask & 0x10u ? 9 : 0;
      const INT_ idq[2] = {0, 42}, isplitq[2] = {0, row.mask == 0 ? 0 : 1};
      INT_ ntria = 0, *idt = nullptr, *inibfc = nullptr, *iqt = nullptr, *irft = nullptr;
      ASSERT_EQ(fyx3_set_qtria_split(&ntria, 1, idq, &idt, &inibfc, quad, &iqt, &irft, isplitq, rec), 0);
      ASSERT_EQ(ntria, static_cast<INT_>(row.flags.size())) << row.mask;
      double area = 0;
      std::set<INT_> used;
      for (INT_ t = 1; t <= ntria; ++t) {
        const double a = split_area(&inibfc[3 * t]);
        EXPECT_GT(a, 0.0) << row.mask << " tria " << t;
        area += a;
        used.insert(inibfc + 3 * t, inibfc + 3 * t + 3);
        EXPECT_EQ(irft[t], row.flags[t - 1]) << row.mask << " tria " << t;
        EXPECT_EQ(idt[t], 42);
        EXPECT_EQ(iqt[t], 1);
      }
      EXPECT_NEAR(area, 1.0, 1e-14) << row.mask;
      // Every hanging node present is a corner of some tria.
      for (int m = 0; m < 5; ++m)
        EXPECT_EQ(used.count(5 + m) == 1, ((row.mask >> m) & 1u) != 0) << row.mask << " node " << 5 + m;
      ug_free(idt);
      ug_free(inibfc);
      ug_free(iqt);
      ug_free(irft);
    }
}

TEST(Fyx3QuadSplit, AQuadWithoutRecordSharesTheDiagonalC1C3)
{
  const INT_ quad[8] = {0, 0, 0, 0, 1, 2, 3, 4}, idq[2] = {0, 3}, isplitq[2] = {0, 0};
  INT_ ntria = 0, *idt = nullptr, *inibfc = nullptr, *iqt = nullptr, *irft = nullptr;
  ASSERT_EQ(fyx3_set_qtria_split(&ntria, 1, idq, &idt, &inibfc, quad, &iqt, &irft, isplitq, nullptr), 0);
  ASSERT_EQ(ntria, 2);
  EXPECT_EQ(std::vector<INT_>(inibfc + 3, inibfc + 9), (std::vector<INT_>{2, 3, 1, 4, 1, 3}));
  ug_free(idt);
  ug_free(inibfc);
  ug_free(iqt);
  ug_free(irft);
}

// The tetrahedron A B C D with its face A B D split at M, the midpoint of
// A-B (a finer side's node on the coarse tria's edge): closed but for the
// T-junction along A-B. One pass fans A B C through M; the next finds the
// surface closed.
TEST(Fyx3CoreSurface, ATriaIsFannedThroughTheFinerNodesOnItsOpenEdgeWithinThePassesAllowed)
{
  const struct {
    int passes;
    int status;
  } cases[] = {{fyx3_conform_passes, 0}, {2, 0}, {1, FYX3_ERROR_CORE_SURFACE_OPEN}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.passes);
    fyx3_ic_struct R;
    R.ntria = 5;
    R.inibfc = fyx3_fix::copy_array(std::vector<INT_>{0, 0, 0, 1, 2, 3, 4, 1, 5, 2, 4, 5, 3, 2, 5, 1, 3, 5});
    R.idt = fyx3_fix::copy_array(std::vector<INT_>{0, 5, 6, 6, 7, 8});
    R.iqt = fyx3_fix::copy_array(std::vector<INT_>{0, 1, 2, 2, 3, 4});
    R.irft = fyx3_fix::copy_array(std::vector<INT_>{0, 6, 7, 7, 6, 6});
    R.xc = fyx3_fix::copy_array(std::vector<double>{0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 2});
    fixtures::CapturedLines lines;
    EXPECT_EQ(fyx3_conform_core_surface(R, c.passes), c.status);
    if (c.status != 0) {
      ASSERT_EQ(lines.errors().size(), 1u);
      EXPECT_EQ(lines.errors()[0], "*** ERROR 2501 : the interior core's surface still has trias with finer "
                                   "nodes on an open edge (passes allowed: 1) ***");
    } else {
      EXPECT_TRUE(lines.errors().empty());
      // A B C became A M C and M B C with its ID and quad, every edge locked;
      // every edge in two trias.
      ASSERT_EQ(R.ntria, 6);
      std::map<std::pair<INT_, INT_>, int> edges;
      for (INT_ t = 1; t <= R.ntria; ++t)
        for (int e = 0; e < 3; ++e)
          ++edges[std::minmax(R.inibfc[3 * t + e], R.inibfc[3 * t + (e + 1) % 3])];
      for (const auto &e : edges)
        EXPECT_EQ(e.second, 2) << e.first.first << "-" << e.first.second;
      EXPECT_EQ(std::vector<INT_>(R.inibfc + 3, R.inibfc + 9), (std::vector<INT_>{1, 4, 3, 4, 2, 3}));
      for (INT_ t = 1; t <= 2; ++t) {
        EXPECT_EQ(R.idt[t], 5);
        EXPECT_EQ(R.iqt[t], 1);
        EXPECT_EQ(R.irft[t], 7);
      }
    }
    for (INT_ *p : {R.inibfc, R.idt, R.iqt, R.irft})
      ug_free(p);
    ug_free(R.xc);
  }
}

// Levels 1 to 3 made by hand (cell edges 4, 2 and 1 from the origin), every
// cell in the gap: a coarse core cell [4, 8]^3 and, against its +x face, a
// block of level-3 cells [8, 12] x [4, 8] x [2, 10], no level-2 cell between.
// The block reaches past the coarse face below and above it, so the coarse
// cell's faces at z = 4 and z = 8 and at y = 4 and y = 8 meet the block's
// walls along an edge too. The merged core's surface must close around both:
// every edge in two trias, the trias enclosing 64 + 128.
TEST(Fyx3CoreSurface, ACoarseCellBesideCellsTwoLevelsFinerGivesAClosedSurface)
{
  fyx3_ic_struct *ic = nullptr;
  ASSERT_EQ(fyx3_malloc_ic_struct(3, &ic), 0);
  for (INT_ l = 1; l <= 3; ++l) {
    const INT_ n = 4 << (l - 1);
    ASSERT_EQ(fyx3_realloc_ic_struct(l, n, n, n, 0, 0, 0, 0, ic), 0);
    fyx3_ic_struct &r = ic[l];
    r.dsize = 16.0 / n;
    r.xmax = r.ymax = r.zmax = 16.0;
    std::fill(r.iflag, r.iflag + fyx3_ncell(r) + 1, -1);
  }
  auto cell = [&](INT_ l, INT_ i, INT_ j, INT_ k) -> INT_ & {
    const fyx3_ic_struct &r = ic[l];
    return r.iflag[i + r.nx * (j - 1) + r.nx * r.ny * (k - 1)];
  };
  cell(1, 2, 2, 2) = 1;
  for (INT_ k = 3; k <= 10; ++k)
    for (INT_ j = 5; j <= 8; ++j)
      for (INT_ i = 9; i <= 12; ++i)
        cell(3, i, j, k) = 1;
  fyx3_bmesh_struct bm;
  bm.bdfmchk = 1.0;
  bm.gtol_ic = 1e-6;
  bm.nmnrealloc = 10;
  bm.nnpbchk = 10;
  ASSERT_EQ(fyx3_set_node_map(ic), 0);
  fyx3_set_mesh_data(0, ic);
  ASSERT_EQ(fyx3_set_ref_bnd_data(0, &bm, ic), 0);
  fyx3_set_ref_bnd_obj_map(0, &bm, ic);
  ASSERT_EQ(fyx3_glue_mesh_data(0, 0, &bm, ic), 0);
  const fyx3_ic_struct &R = ic[0];
  EXPECT_EQ(R.nhex, 1 + 128);
  std::map<std::pair<INT_, INT_>, int> edges;
  double volume6 = 0;
  for (INT_ t = 1; t <= R.ntria; ++t) {
    const INT_ *n = &R.inibfc[3 * t];
    for (int e = 0; e < 3; ++e)
      ++edges[std::minmax(n[e], n[(e + 1) % 3])];
    const double *a = &R.xc[3 * n[0]], *b = &R.xc[3 * n[1]], *c = &R.xc[3 * n[2]];
    volume6 += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  INT_ open = 0;
  for (const auto &e : edges)
    open += e.second == 2 ? 0 : 1;
  EXPECT_EQ(open, 0);
  // The trias point into the core: what they enclose counts negative.
  EXPECT_NEAR(volume6 / 6, -(64.0 + 128.0), 1e-9);
  fyx3_free_ic_struct(ic);
}

TEST(Fyx3Groups, ConnectedPairsFormOneGroup)
{
  // Core objects j1-{k1}, j2-{k2}, j3-{k1, k2}: one gap region of five
  // objects; input object 3 faces no core quad.
  const INT_ index[5] = {0, 0, 1, 2, 4};
  const INT_ list[4] = {1, 2, 1, 2};
  INT_ gcore[4] = {9, 9, 9, 9}, ginput[4] = {9, 9, 9, 9};
  EXPECT_EQ(fyx3_group_objects(3, 3, index, list, gcore, ginput), 1);
  EXPECT_EQ(std::vector<INT_>(gcore + 1, gcore + 4), (std::vector<INT_>{1, 1, 1}));
  EXPECT_EQ(std::vector<INT_>(ginput + 1, ginput + 4), (std::vector<INT_>{1, 1, 0}));
}

TEST(Fyx3Groups, SeparateRegionsAreNumberedInOrderOfFirstAppearance)
{
  // j1-{k2}, j2-{k1}, j3 without pairs, j4-{k2}: groups 1 (j1, j4, k2) and
  // 2 (j2, k1); j3 none.
  const INT_ index[6] = {0, 0, 1, 2, 2, 3};
  const INT_ list[3] = {2, 1, 2};
  INT_ gcore[5], ginput[3];
  EXPECT_EQ(fyx3_group_objects(4, 2, index, list, gcore, ginput), 2);
  EXPECT_EQ(std::vector<INT_>(gcore + 1, gcore + 5), (std::vector<INT_>{1, 2, 0, 1}));
  EXPECT_EQ(std::vector<INT_>(ginput + 1, ginput + 3), (std::vector<INT_>{2, 1}));
}

} // namespace

namespace
{

// The object map of a surface given as split trias (the core surface's
// form): each closed piece is one object, and every quad takes the object
// of its split trias. Two tetrahedra apart, their faces the halves of four
// quads.
// The 12 trias of the cube [lo, hi]^3 with normals out of it (or into it),
// its eight corners appended to x as nodes first, first + 1, ...
std::vector<INT_> groups_cube(double lo, double hi, bool outward, INT_ first, std::vector<double> &x)
{
  for (int k = 0; k < 8; ++k) {
    const bool i = k == 1 || k == 2 || k == 5 || k == 6, j = k % 4 >= 2, l = k >= 4;
    x.insert(x.end(), {i ? hi : lo, j ? hi : lo, l ? hi : lo});
  }
  const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                           {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<INT_> tri;
  for (const auto &f : faces) {
    const INT_ a = first + f[0], b = first + f[1], c = first + f[2], d = first + f[3];
    if (outward)
      tri.insert(tri.end(), {a, b, c, a, c, d});
    else
      tri.insert(tri.end(), {a, c, b, a, d, c});
  }
  return tri;
}

// The input surface is the box [0, 10]^3 (normals into the domain), the
// core the cube [2, 8]^3 whose surface faces the box across the gap. Two
// more core objects face no input object (the spreading through one
// level's gap cells did not reach them): an island of core cells in the gap,
// and a cavity of gap cells inside the core. Without a group their faces
// were never meshed and the join of the core and the gap grids failed. The
// island belongs to the gap around it, the cavity is a gap of its own.
TEST(Fyx3Groups, CoreObjectsFacingNoInputObjectJoinTheGapAroundThemOrMakeTheirOwn)
{
  struct Scene {
    const char *name;
    bool island, cavity;
    INT_ ngroup;
  } scenes[] = {{"island", true, false, 1}, {"cavity", false, true, 2}, {"both", true, true, 2}};
  for (const Scene &sc : scenes) {
    SCOPED_TRACE(sc.name);
    std::vector<double> x = {0, 0, 0}, xc = {0, 0, 0};
    std::vector<INT_> box = groups_cube(0, 10, false, 1, x);
    // Core faces point into the core: into the cube [2, 8]^3 and into an
    // island, out of a cavity.
    std::vector<INT_> core = groups_cube(2, 8, false, 1, xc);
    std::vector<INT_> object(6, 1);
    INT_ nobj = 1, island = 0, cavity = 0;
    if (sc.island) {
      const std::vector<INT_> t = groups_cube(0.5, 1.5, false, static_cast<INT_>(xc.size() / 3), xc);
      core.insert(core.end(), t.begin(), t.end());
      object.insert(object.end(), 6, island = ++nobj);
    }
    if (sc.cavity) {
      const std::vector<INT_> t = groups_cube(4, 5, true, static_cast<INT_>(xc.size() / 3), xc);
      core.insert(core.end(), t.begin(), t.end());
      object.insert(object.end(), 6, cavity = ++nobj);
    }
    const INT_ nbface = 12, ntria = static_cast<INT_>(core.size() / 3), nquad = ntria / 2;
    fyx3_bmesh_struct S;
    S.nbface = nbface;
    S.nnodeb = 8;
    S.nbobj = 1;
    INT_ err = 0;
    S.inibf = ug_alloc_array<INT_>(&err, 3 * (nbface + 1));
    S.x = ug_alloc_array<double>(&err, x.size());
    S.iobjbf = ug_alloc_array<INT_>(&err, nbface + 1);
    ASSERT_EQ(err, 0);
    std::copy(box.begin(), box.end(), S.inibf + 3);
    std::copy(x.begin(), x.end(), S.x);
    std::fill(S.iobjbf, S.iobjbf + nbface + 1, 1);
    // The core surface as split trias of its quads, two a quad.
    fyx3_ic_struct R[1];
    R[0].nbobj = nobj;
    R[0].ntria = ntria;
    R[0].nquad = nquad;
    std::vector<INT_> inibfc = {0, 0, 0}, idt(static_cast<std::size_t>(ntria) + 1, 100),
                      iqt(static_cast<std::size_t>(ntria) + 1, 0),
                      irft(static_cast<std::size_t>(ntria) + 1, 6),
                      iobjq(static_cast<std::size_t>(nquad) + 1, 0),
                      iobjadj(static_cast<std::size_t>(nquad) + 1, 0);
    inibfc.insert(inibfc.end(), core.begin(), core.end());
    for (INT_ t = 1; t <= ntria; ++t)
      iqt[static_cast<std::size_t>(t)] = (t + 1) / 2;
    for (INT_ q = 1; q <= nquad; ++q) {
      iobjq[static_cast<std::size_t>(q)] = object[static_cast<std::size_t>(q) - 1];
      iobjadj[static_cast<std::size_t>(q)] = iobjq[static_cast<std::size_t>(q)] == 1 ? 1 : 0;
    }
    R[0].inibfc = inibfc.data();
    R[0].idt = idt.data();
    R[0].iqt = iqt.data();
    R[0].irft = irft.data();
    R[0].iobjq = iobjq.data();
    R[0].iobjadj = iobjadj.data();
    R[0].xc = xc.data();
    const int status = fyx3_set_bnd_data(0, &S, R);
    for (INT_ **p : {&R[0].inibfc, &R[0].idt, &R[0].iqt, &R[0].irft, &R[0].iobjq, &R[0].iobjadj})
      *p = nullptr;
    R[0].xc = nullptr;
    ASSERT_EQ(status, 0);
    EXPECT_EQ(S.ngroup, sc.ngroup);
    ASSERT_EQ(S.nbface, nbface + ntria);
    for (INT_ i = 1; i <= S.nbface; ++i) {
      const INT_ obj =
          i <= nbface ? 1 : object[static_cast<std::size_t>(iqt[static_cast<std::size_t>(i - nbface)]) - 1];
      const INT_ want = obj == cavity ? 2 : 1;
      EXPECT_EQ(S.igrpbf[i], want) << "face " << i << " of object " << obj
                                   << (obj == island ? " (island)" : "");
    }
    for (INT_ *a : {S.inibf, S.iobjbf, S.igrpbf, S.iwrkbf, S.ibcibf, S.idibf, S.iqibf, S.irfibf})
      ug_free(a);
    ug_free(S.x);
    ug_free(S.rnode);
  }
}

TEST(Fyx3ObjectMap, SplitTriasNumberTheObjectsOfTheirQuads)
{
  const double corner[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::vector<double> x = {0, 0, 0};
  for (double dx : {0.0, 5.0})
    for (const auto &p : corner)
      x.insert(x.end(), {p[0] + dx, p[1], p[2]});
  // Outward faces of the tetrahedra (1 2 3 4) and (5 6 7 8).
  std::vector<INT_> tri = {0, 0, 0};
  for (INT_ o : {0, 4})
    tri.insert(tri.end(),
               {1 + o, 3 + o, 2 + o, 1 + o, 2 + o, 4 + o, 2 + o, 3 + o, 4 + o, 1 + o, 4 + o, 3 + o});
  std::vector<INT_> iqt = {0, 1, 1, 2, 2, 3, 3, 4, 4};
  INT_ nbobj = 0;
  INT_ *iobj = nullptr;
  ASSERT_EQ(fyx3_set_bnd_obj_map(0, 0, 0, 8, &nbobj, 4, &iobj, nullptr, nullptr, nullptr, tri.data(), nullptr,
                                 iqt.data(), nullptr, x.data()),
            0);
  EXPECT_EQ(nbobj, 2);
  ASSERT_NE(iobj, nullptr);
  EXPECT_EQ(std::vector<INT_>(iobj + 1, iobj + 5), (std::vector<INT_>{1, 1, 2, 2}));
  ug_free(iobj);
}

} // namespace
