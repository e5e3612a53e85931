// Gluing of composite definitions: the unit box cut into two halves glued
// back together at various offsets, transparent members, a candidate found
// only by its later neighbour, slit cones apex to apex, glue-only
// composites, and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "dgeom_eval.h"
#include "dgeom_eval_fixtures.h"
#include "geom_test_util.h"

namespace
{

using GlueTest = DgeomTest;

// Installs the faces of the given box sides as discrete definition idef,
// nodes renumbered in order of first use, shifted by dx in x.
void box_part(INT_ idef, INT_ idefc, std::set<INT_> sides, double dx, INT_ ibc = 1)
{
  std::vector<INT_> local(UnitBox::nnode + 1, 0), f{0, 0, 0}, ids{0};
  std::vector<double> x{0, 0, 0}, u{0, 0};
  INT_ nn = 0, nf = 0;
  for (INT_ face = 1; face <= UnitBox::nbface; ++face) {
    if (!sides.count(UnitBox::side(face)))
      continue;
    for (int k = 0; k < 3; ++k) {
      const INT_ n = UnitBox::tria[face][k];
      if (!local[n]) {
        local[n] = ++nn;
        x.push_back(UnitBox::xyz[n][0] + dx), x.push_back(UnitBox::xyz[n][1]),
            x.push_back(UnitBox::xyz[n][2]);
        u.push_back(0), u.push_back(0);
      }
      f.push_back(local[n]);
    }
    ids.push_back(UnitBox::side(face));
    ++nf;
  }
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(idef, &index, idefc, DGEOM_DISCRETE), 0);
  ASSERT_EQ(dgeom_def_set_ibc(idef, &index, ibc), 0);
  INT_ *inibe = nullptr, *inibf = Grid::counted(f), *idibf = Grid::counted(ids);
  double *uu = Grid::counted(u), *xx = Grid::counted(x);
  ASSERT_EQ(dgeom_def_reset(idef, &index, 0, nf, nn, nullptr, &inibe, &inibf, &idibf, &uu, &xx), 0);
}

struct Glued {
  int status;
  INT_ nfree, nnode, nbface;
};

Glued glue(INT_ idefc, INT_ glue_transparent = 0)
{
  Glued g{};
  g.status = dgeom_add_and_glue_comp(glue_transparent, idefc, 0, 0, &g.nfree, -1);
  INT_ index = -1, nbedge;
  EXPECT_EQ(dgeom_def_get_dim(idefc, &index, &nbedge, &g.nbface, &g.nnode), 0);
  return g;
}

TEST_F(GlueTest, BoxHalvesGlueAtTheirTolerances)
{
  // Each half's boundary is a loop of six unit edges: every candidate has a
  // tolerance length of 0.5, so the first pass glues within 5e-5 and the
  // second within 0.125.
  struct Case {
    double dx;
    INT_ nnode, nfree;
  } cases[] = {
      {0.0, 8, 0},   // coincident
      {2e-5, 8, 0},  // within the glue tolerance
      {0.05, 8, 0},  // only within the second pass
      {0.2, 14, 12}, // too far: two open halves
  };
  for (const auto &k : cases) {
    INT_ index = -1;
    ASSERT_EQ(dgeom_def_set(100, &index, 100, DGEOM_COMPOSITE), 0);
    box_part(1, 100, {1, 3, 5}, 0.0);
    box_part(2, 100, {2, 4, 6}, k.dx);
    const Glued g = glue(100);
    EXPECT_EQ(g.status, 0) << k.dx;
    EXPECT_EQ(g.nnode, k.nnode) << k.dx;
    EXPECT_EQ(g.nfree, k.nfree) << k.dx;
    EXPECT_EQ(g.nbface, 12);
    // Face ids of the second member follow those of the first.
    const DGEOM_Def_Struct &c = dgeom_get_def_struct()[index];
    std::set<INT_> ids(c.idibf + 1, c.idibf + 13);
    EXPECT_EQ(ids, (std::set<INT_>{1, 3, 5, 7, 9, 11}));
    EXPECT_EQ(c.idefibf[12], 2);
    EXPECT_EQ(c.jbfibf[12], 6);
    EXPECT_EQ(dgeom_data_free(1), 0);
  }
}

TEST_F(GlueTest, TransparentMembersAreGluedOnlyOnRequest)
{
  for (INT_ request : {0, 1}) {
    INT_ index = -1;
    ASSERT_EQ(dgeom_def_set(100, &index, 100, DGEOM_COMPOSITE), 0);
    box_part(1, 100, {1, 3, 5}, 0.0);
    box_part(2, 100, {2, 4, 6}, 0.0, 3);
    const Glued g = glue(100, request);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.nnode, request ? 8 : 14);
    // Ordinary faces never pair with transparent ones: the first half's six
    // sides stay free either way, the transparent half's are not counted.
    EXPECT_EQ(g.nfree, 6);
    EXPECT_EQ(dgeom_data_free(1), 0);
  }
}

// Two trias that share an edge whose nodes differ by 1e-4: the small tria's
// nodes (tolerance 6e-5) search first and miss, the large tria's (about
// 2e-4) find them. The pair must become one node all the same.
TEST_F(GlueTest, ACandidateFoundOnlyByItsLaterSeekerIsMerged)
{
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(100, &index, 100, DGEOM_COMPOSITE), 0);
  const double d = 1e-4;
  auto tria = [](INT_ idef, std::vector<double> x) {
    INT_ i = -1;
    ASSERT_EQ(dgeom_def_set(idef, &i, 100, DGEOM_DISCRETE), 0);
    ASSERT_EQ(dgeom_def_set_ibc(idef, &i, 1), 0);
    INT_ *e = nullptr, *f = int_array({0, 0, 0, 1, 2, 3}), *ids = int_array({0, 1});
    double *u = zero_doubles(8), *xx = Grid::counted(x);
    ASSERT_EQ(dgeom_def_reset(idef, &i, 0, 1, 3, nullptr, &e, &f, &ids, &u, &xx), 0);
  };
  tria(1, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0});
  tria(2, {0, 0, 0, d, 1, 0, 1 + d, 0, 0, 5, 5, 0}); // (b2, b1, b3)
  const Glued g = glue(100);
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.nnode, 4);
  EXPECT_EQ(g.nfree, 4);
}

// A cone of n trias round its apex (x, y, apex), opening to a ring of unit
// radius at height rim, slit along one side as a sphere's face is along its
// seam: the slit's two sides are separate nodes, and they meet at the apex,
// where the face's boundary closes on itself.
void slit_cone(INT_ idef, INT_ idefc, double apex, double rim, int n = 8)
{
  std::vector<double> x{0, 0, 0, 0, 0, apex}, u{0, 0, 0, 0};
  for (int i = 0; i <= n; ++i) {
    const double a = 2 * M_PI * (i % n) / n;
    x.insert(x.end(), {std::cos(a), std::sin(a), rim});
    u.insert(u.end(), {0, 0});
  }
  std::vector<INT_> f{0, 0, 0}, ids{0};
  for (INT_ i = 0; i < n; ++i) {
    f.insert(f.end(), {1, i + 2, i + 3});
    ids.push_back(1);
  }
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(idef, &index, idefc, DGEOM_DISCRETE), 0);
  ASSERT_EQ(dgeom_def_set_ibc(idef, &index, 1), 0);
  INT_ *inibe = nullptr, *inibf = Grid::counted(f), *idibf = Grid::counted(ids);
  double *uu = Grid::counted(u), *xx = Grid::counted(x);
  ASSERT_EQ(dgeom_def_reset(idef, &index, 0, n, n + 2, nullptr, &inibe, &inibf, &idibf, &uu, &xx), 0);
}

// Two slit cones apex to apex, as the poles of a sphere and of a hollow
// round it: each slit closes at its own apex, whatever lies near. The rims
// stay open (far apart), so the second pass runs; it glues the apexes only
// where they coincide, as the first pass does. (Each apex has a tolerance
// length of about 0.56: the second pass would reach 0.14.)
TEST_F(GlueTest, ApexesWhereASlitClosesAreGluedOnlyWhereTheyCoincide)
{
  struct Case {
    double gap;
    INT_ nnode;
  } cases[] = {
      {0.0, 17},  // one apex
      {1e-3, 18}, // within the second pass's reach: still two
      {0.2, 18},
  };
  for (const auto &k : cases) {
    INT_ index = -1;
    ASSERT_EQ(dgeom_def_set(100, &index, 100, DGEOM_COMPOSITE), 0);
    slit_cone(1, 100, 0.0, -0.5);
    slit_cone(2, 100, k.gap, 0.5 + k.gap);
    const Glued g = glue(100);
    EXPECT_EQ(g.status, 0) << k.gap;
    EXPECT_EQ(g.nnode, k.nnode) << k.gap;
    EXPECT_EQ(g.nfree, 16) << k.gap;
    EXPECT_EQ(dgeom_data_free(1), 0);
  }
}

TEST_F(GlueTest, GlueOnlyCompositeListsBoundaryNodesFirstAndWarnsOfFreeEdges)
{
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY), 0);
  // Two CAD faces side by side, each a 2 x 2 grid with one interior node;
  // the shared side carries edge id 7 on the first and -7 on the second,
  // listed there in the same direction as on the first.
  Grid a(2, 2, [](double u, double v, double *p) { p[0] = u, p[1] = v, p[2] = 0; });
  Grid b(2, 2, [](double u, double v, double *p) { p[0] = 1 + u, p[1] = v, p[2] = 0; });
  a.idibe[3] = a.idibe[4] = 7;  // right side (edges 3, 4 run up)
  b.idibe[7] = b.idibe[8] = -7; // left side (edges 7, 8 run down)
  std::swap(b.inibe[14], b.inibe[15]);
  std::swap(b.inibe[16], b.inibe[17]);
  make_def(1, 0, DGEOM_CAD, a, true);
  make_def(2, 0, DGEOM_CAD, b, true);
  index = -1;
  ASSERT_EQ(dgeom_def_set_status(1, &index, 2), 0);
  index = -1;
  ASSERT_EQ(dgeom_def_set_status(2, &index, 2), 0);
  // A member of another status takes no part.
  make_def(3, 0, DGEOM_CAD, Grid(1, 1, [](double u, double v, double *p) { p[0] = u, p[1] = v, p[2] = 5; }));

  INT_ nfree = -1;
  testing::internal::CaptureStdout();
  const int status = dgeom_add_and_glue_comp(0, 0, 0, 1, &nfree, -1);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0);
  EXPECT_EQ(nfree, 12);
  EXPECT_NE(out.find("DGEOM    : Add surface definitions to composite definition 0\n"), std::string::npos);
  EXPECT_NE(out.find("DGEOM    : Glue composite surface definition 0\n"), std::string::npos);
  EXPECT_NE(out.find("DGEOM    : Nodes,Faces,BEdges=        15        16        16\n"), std::string::npos);
  EXPECT_NE(out.find("\n---------> WARNING - 12 FREE BOUNDARY EDGES FOUND <---------\n"), std::string::npos);

  const DGEOM_Def_Struct &c = dgeom_get_def_struct()[0];
  EXPECT_EQ(c.status, 2);
  ASSERT_EQ(c.nnode, 15);
  std::set<INT_> on_edge;
  for (INT_ e = 1; e <= c.nbedge; ++e)
    on_edge.insert(c.inibe[2 * e]), on_edge.insert(c.inibe[2 * e + 1]);
  EXPECT_EQ(on_edge.size(), 13u);
  EXPECT_EQ(*on_edge.rbegin(), 13);
  // The interior nodes keep their places at (0.5, 0.5) and (1.5, 0.5).
  EXPECT_DOUBLE_EQ(c.x[3 * 14], 0.5);
  EXPECT_DOUBLE_EQ(c.x[3 * 15], 1.5);
  // Every -7 edge runs opposite to a +7 edge.
  INT_ pairs = 0;
  for (INT_ e = 1; e <= c.nbedge; ++e)
    for (INT_ g = 1; g <= c.nbedge; ++g)
      if (c.idibe[e] == 7 && c.idibe[g] == -7 && c.inibe[2 * e] == c.inibe[2 * g + 1] &&
          c.inibe[2 * e + 1] == c.inibe[2 * g])
        ++pairs;
  EXPECT_EQ(pairs, 2);
}

TEST_F(GlueTest, AFailedGlueLeavesTheCompositeAsItWas)
{
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(100, &index, 100, DGEOM_COMPOSITE), 0);
  box_part(1, 100, {1, 3, 5}, 0.0);
  box_part(2, 100, {2, 4, 6}, 0.0);
  ASSERT_EQ(glue(100).status, 0);
  const DGEOM_Def_Struct before = dgeom_get_def_struct()[index];

  // One face of the second half turned over: the concatenation cannot be
  // walked any more.
  INT_ m = -1, *f, *jb;
  ASSERT_EQ(dgeom_def_find(2, &m), 0);
  f = dgeom_get_def_struct()[m].inibf;
  std::swap(f[4], f[5]);
  Glued g{};
  std::string err = capture_errors([&] { g = glue(100); });
  EXPECT_NE(g.status, 0);
  EXPECT_NE(err.find("*** ERROR"), std::string::npos);
  const DGEOM_Def_Struct &after = dgeom_get_def_struct()[index];
  EXPECT_EQ(after.nnode, 8);
  EXPECT_EQ(after.nbface, 12);
  EXPECT_EQ(after.inibf, before.inibf);
  EXPECT_EQ(after.x, before.x);
  // Allocation failures part-way leave it as well.
  std::swap(f[4], f[5]);
  for (long k = 1; k <= 12; ++k) {
    ug_fail_allocation_after(k);
    Glued h{};
    capture_errors([&] { h = glue(100); });
    ug_fail_allocation_after(0);
    const DGEOM_Def_Struct &now = dgeom_get_def_struct()[index];
    if (h.status != 0) {
      EXPECT_EQ(now.nnode, 8) << k;
      EXPECT_EQ(now.nbface, 12) << k;
    }
    INT_ *idefibf;
    ASSERT_EQ(dgeom_def_get_idefibf(100, &index, &idefibf, &jb), 0);
    EXPECT_EQ(idefibf[12], 2) << k;
  }
  EXPECT_EQ(glue(100).nnode, 8);
  // Not a composite.
  EXPECT_EQ(dgeom_add_and_glue_comp(0, 1, 0, 0, &g.nfree, -1), 1802);
}

} // namespace
