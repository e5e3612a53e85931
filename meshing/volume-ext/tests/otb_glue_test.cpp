// Gluing two volume grids along their coincident boundaries, and matching a
// grid's boundary numbering to a reference surface.
#include "glue_blocks.h"
#include "otb_glue.h"
#include "ru3.h"
#include "ru3_surf.h"
#include "ru3_vgrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

using fixtures::CapturedLines;
using glue_fixture::GlueGrid;

namespace
{

// The whole state of a grid, arrays by content, to compare before and after.
struct GlueSnapshot {
  std::vector<INT_> counts;
  std::vector<std::vector<INT_>> ints;
  std::vector<std::vector<double>> reals;
  explicit GlueSnapshot(const GlueGrid &g)
  {
    counts = {g.ntria, g.nquad, g.nnode, g.nbnode, g.ntet, g.npyr, g.npri, g.nhex};
    auto take = [&](const INT_ *a, std::size_t n) {
      ints.emplace_back(a ? std::vector<INT_>(a, a + n) : std::vector<INT_>{});
    };
    const std::size_t nf = g.ntria + g.nquad + 1;
    for (const INT_ *f : g.f)
      take(f, nf);
    take(g.tria, 3 * (g.ntria + 1));
    take(g.quad, 4 * (g.nquad + 1));
    take(g.tet, 4 * (g.ntet + 1));
    take(g.pyr, 5 * (g.npyr + 1));
    take(g.pri, 6 * (g.npri + 1));
    take(g.hex, 8 * (g.nhex + 1));
    auto takef = [&](const double *a, std::size_t n) {
      reals.emplace_back(a ? std::vector<double>(a, a + n) : std::vector<double>{});
    };
    takef(g.xyz, 3 * (g.nnode + 1));
    takef(g.df, g.nnode + 1);
  }
  bool operator==(const GlueSnapshot &o) const
  {
    return counts == o.counts && ints == o.ints && reals == o.reals;
  }
};

// The grid is a valid tet grid: neighbours reciprocal, volumes positive.
void glue_expect_valid(const GlueGrid &g, double volume)
{
  INT_ *nbr = nullptr;
  ASSERT_EQ(ru3_ieliel2(g.ntet, g.nnode, g.tet, &nbr), 0);
  EXPECT_EQ(ru3_chk(0, 1, 0, g.ntet, g.nnode, nbr, 0.0, g.tet, g.xyz), 0);
  ug_free(nbr);
  EXPECT_NEAR(ru3_tvolm(g.ntet, 0, 0, 0, g.tet, nullptr, nullptr, nullptr, g.xyz) / 6.0, volume, 1e-12);
  INT_ highest = 0;
  ru3_nnodeb(g.ntria, g.nquad, &highest, g.tria, g.quad);
  EXPECT_EQ(highest, g.nbnode); // boundary nodes first
}

// The unit cube as one hex with its six quads (A), and a pyramid of two tets
// on its side x = 1 whose base trias cover that quad (B).
void glue_hex_and_pyramid(GlueGrid &a, GlueGrid &b)
{
  fixtures::MixedGrid h;
  for (int k = 0; k < 8; ++k)
    h.add_node(k & 1, (k >> 1) & 1, (k >> 2) & 1);
  h.nhex = 1;
  h.hex.insert(h.hex.end(), {1, 2, 4, 3, 5, 6, 8, 7});
  h.nquad = 6;
  h.quad.insert(h.quad.end(), {1, 3, 4, 2, 5, 6, 8, 7, 1, 2, 6, 5, 3, 7, 8, 4, 1, 5, 7, 3, 2, 4, 8, 6});
  h.surf_id.assign(7, 1);
  glue_fixture::glue_fill(a, h, 0.0);
  fixtures::MixedGrid p;
  for (auto [y, z] : {std::pair<int, int>{0, 0}, {1, 0}, {1, 1}, {0, 1}})
    p.add_node(1, y, z);
  p.add_node(1.5, 0.5, 0.5);
  p.ntet = 2;
  p.tet.insert(p.tet.end(), {1, 2, 3, 5, 1, 3, 4, 5});
  for (INT_ e = 1; e <= 2; ++e)
    if (ru3_tet_vol(p.tet[4 * e], p.tet[4 * e + 1], p.tet[4 * e + 2], p.tet[4 * e + 3], p.xyz.data()) < 0)
      std::swap(p.tet[4 * e + 1], p.tet[4 * e + 2]);
  p.ntria = 6;
  p.tria.insert(p.tria.end(), {1, 3, 2, 1, 4, 3, 1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 1, 5});
  p.surf_id.assign(7, 2);
  glue_fixture::glue_fill(b, p, 0.0);
}

} // namespace

// Two Kuhn blocks side by side: the shared side's nodes merge (A's numbers
// kept), both copies of its trias go, boundary nodes come first again.
TEST(OtbGlueTest, TwoBlocksShareASide)
{
  GlueGrid a, b;
  const fixtures::MixedGrid k = fixtures::kuhn_grid(3);
  glue_fixture::glue_fill(a, k, 0.0);
  glue_fixture::glue_fill(b, k, 1.0);
  // Node spacings that tell where a node is: they must travel with it.
  for (GlueGrid *g : {&a, &b}) {
    std::vector<double> df(g->nnode + 1);
    for (INT_ i = 1; i <= g->nnode; ++i)
      df[i] = 1.0 + g->xyz[3 * i] + 10.0 * g->xyz[3 * i + 1];
    g->df = glue_fixture::glue_copy(df);
  }
  CapturedLines lines;
  ASSERT_EQ(glue_fixture::glue_run(a, b, 1, 1, 0, 1), 0);
  EXPECT_EQ(a.nnode, 2 * 64 - 16);
  EXPECT_EQ(a.ntria, 2 * 108 - 2 * 18);
  EXPECT_EQ(a.ntet, 2 * 162);
  EXPECT_EQ(a.nbnode, 2 * 56 - 16 - 4); // the side's 4 inner nodes are interior now
  glue_expect_valid(a, 2.0);
  // Surface IDs came along with their faces: side x = 1 of A and x = 0 of B
  // (IDs 2 and 1) are gone on x = 1.
  std::multiset<INT_> ids(a.f[0] + 1, a.f[0] + a.ntria + 1);
  EXPECT_EQ(ids.count(1), 18u);
  EXPECT_EQ(ids.count(2), 18u);
  EXPECT_EQ(b.nnode, 0);
  EXPECT_EQ(b.tria, nullptr);
  ASSERT_NE(a.df, nullptr);
  for (INT_ i = 1; i <= a.nnode; ++i)
    ASSERT_EQ(a.df[i], 1.0 + a.xyz[3 * i] + 10.0 * a.xyz[3 * i + 1]) << i;
  const auto &m = lines.messages();
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(m[1], "OTB      : COMBINE GRIDS");
  EXPECT_EQ(m[5], "OTB      : Nodes             =        64        64");
  EXPECT_NE(std::find(m.begin(), m.end(), "OTB      : Nodes             =       112"), m.end());
}

// A quad of A covered by two trias of B: multimatch removes all three;
// one-to-one matching the quad and one tria.
TEST(OtbGlueTest, QuadCoveredByTwoTrias)
{
  for (INT_ multimatch : {1, 0}) {
    GlueGrid a, b;
    glue_hex_and_pyramid(a, b);
    ASSERT_EQ(glue_fixture::glue_run(a, b, 1, 1, multimatch, 0), 0);
    EXPECT_EQ(a.nnode, 9);
    EXPECT_EQ(a.nquad, 5);
    EXPECT_EQ(a.ntria, multimatch ? 4 : 5);
    EXPECT_EQ(a.nhex, 1);
    EXPECT_EQ(a.ntet, 2);
    // F1 follows the faces: trias first (B's, ID 2), then A's quads (ID 1).
    for (INT_ f = 1; f <= a.ntria; ++f)
      EXPECT_EQ(a.f[0][f], 2);
    for (INT_ f = a.ntria + 1; f <= a.ntria + a.nquad; ++f)
      EXPECT_EQ(a.f[0][f], 1);
    EXPECT_EQ(a.f[1], nullptr); // neither grid had F2
  }
}

// dupmode 0 only appends: nothing is removed or renumbered.
TEST(OtbGlueTest, DupmodeZeroConcatenates)
{
  GlueGrid a, b;
  const fixtures::MixedGrid k = fixtures::kuhn_grid(2);
  glue_fixture::glue_fill(a, k, 0.0);
  glue_fixture::glue_fill(b, k, 1.0);
  b.f[1] = glue_fixture::glue_copy(std::vector<INT_>(b.ntria + 1, 7));
  const std::vector<double> bx(b.xyz, b.xyz + 3 * (b.nnode + 1));
  const INT_ nbA = a.nbnode, nbB = b.nbnode, nnA = a.nnode;
  ASSERT_EQ(glue_fixture::glue_run(a, b, 0, 0, 0, 0), 0);
  EXPECT_EQ(a.nnode, 2 * 27);
  EXPECT_EQ(a.ntria, 2 * 48);
  EXPECT_EQ(a.nbnode, nbA + nbB);
  // B's boundary nodes follow A's, B's interior node comes last.
  EXPECT_EQ(a.xyz[3 * (nbA + 1)], bx[3]);
  EXPECT_EQ(a.xyz[3 * (nnA + nbB + 1)], bx[3 * 27]);
  // F2 is made for A (1) and kept for B.
  EXPECT_EQ(a.f[1][1], 1);
  EXPECT_EQ(a.f[1][a.ntria], 7);
  EXPECT_EQ(b.nnode, 27); // not released
}

// A failed allocation anywhere leaves both grids exactly as they were.
TEST(OtbGlueTest, AllocationFailureLeavesTheGridsUnchanged)
{
  const fixtures::MixedGrid k = fixtures::kuhn_grid(2);
  int failures = 0;
  for (long n = 1; n < 200; ++n) {
    GlueGrid a, b;
    glue_fixture::glue_fill(a, k, 0.0);
    glue_fixture::glue_fill(b, k, 1.0);
    a.df = glue_fixture::glue_copy(std::vector<double>(a.nnode + 1, 0.5));
    const GlueSnapshot before_a(a), before_b(b);
    int status = 0;
    {
      CapturedLines lines;
      ug_fail_allocation_after(n);
      status = glue_fixture::glue_run(a, b, 1, 1, 0, 0);
      ug_fail_allocation_after(0);
    }
    if (status == 0) {
      glue_expect_valid(a, 2.0);
      EXPECT_EQ(a.df, nullptr); // a spacing of one grid only is released
      break;
    }
    ++failures;
    EXPECT_TRUE(status == 101904 || (status >= 101900 && status <= 101903) || status == 100302) << status;
    EXPECT_TRUE(GlueSnapshot(a) == before_a) << "failure at allocation " << n;
    EXPECT_TRUE(GlueSnapshot(b) == before_b) << "failure at allocation " << n;
  }
  EXPECT_GT(failures, 10);
}

// The boundary numbering of a grid is matched to a reference surface.
TEST(OtbGlueTest, ReorderToAReferenceSurface)
{
  GlueGrid ref;
  glue_fixture::glue_fill(ref, fixtures::kuhn_grid(2), 0.0);
  const INT_ nb = ref.nbnode;
  // The same grid with its boundary nodes in reverse order.
  auto reversed = [&](GlueGrid &g) {
    glue_fixture::glue_fill(g, fixtures::kuhn_grid(2), 0.0);
    auto flip = [&](INT_ n) { return n <= nb ? nb + 1 - n : n; };
    for (INT_ i = 3; i < 3 * (g.ntria + 1); ++i)
      g.tria[i] = flip(g.tria[i]);
    for (INT_ i = 4; i < 4 * (g.ntet + 1); ++i)
      g.tet[i] = flip(g.tet[i]);
    std::vector<double> x(g.xyz, g.xyz + 3 * (g.nnode + 1));
    for (INT_ n = 1; n <= nb; ++n)
      std::copy_n(&x[3 * n], 3, g.xyz + 3 * flip(n));
  };
  GlueGrid g;
  reversed(g);
  std::vector<double> na(nb + 1);
  for (INT_ n = 1; n <= nb; ++n)
    na[n] = g.xyz[3 * n] + 10 * g.xyz[3 * n + 1] + 100 * g.xyz[3 * n + 2];
  INT_ split[9 * 2] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 1, nb, 27, 0, -1, 2, 3, 4};
  ASSERT_EQ(otb_reorder_bsurf(0, g.ntria, 0, g.ntet, 0, 0, 0, 1, 1.0, 0.01, ref.ntria, 0, 10, g.tria, nullptr,
                              g.tet, nullptr, nullptr, nullptr, split, ref.tria, nullptr, na.data(), nullptr,
                              g.xyz, ref.xyz),
            0);
  for (INT_ i = 3; i < 3 * (g.ntria + 1); ++i)
    ASSERT_EQ(g.tria[i], ref.tria[i]);
  for (INT_ i = 4; i < 4 * (g.ntet + 1); ++i)
    ASSERT_EQ(g.tet[i], ref.tet[i]);
  for (INT_ i = 3; i < 3 * (g.nnode + 1); ++i)
    ASSERT_EQ(g.xyz[i], ref.xyz[i]);
  for (INT_ n = 1; n <= nb; ++n)
    EXPECT_EQ(na[n], g.xyz[3 * n] + 10 * g.xyz[3 * n + 1] + 100 * g.xyz[3 * n + 2]);
  const INT_ want_split[9] = {5, nb, 1, 27, 0, -1, nb - 1, nb - 2, nb - 3};
  for (int k = 0; k < 9; ++k)
    EXPECT_EQ(split[9 + k], want_split[k]) << k;

  // One node without a partner, or two nodes on one partner: 1903, nothing
  // renumbered.
  for (int fault = 0; fault < 2; ++fault) {
    GlueGrid h;
    reversed(h);
    if (fault == 0)
      h.xyz[3 * 4] += 0.3;
    else
      std::copy_n(h.xyz + 3 * 2, 3, h.xyz + 3 * 3);
    const GlueSnapshot before(h);
    CapturedLines lines;
    EXPECT_EQ(otb_reorder_bsurf(0, h.ntria, 0, h.ntet, 0, 0, 0, 0, 1.0, 0.01, ref.ntria, 0, 10, h.tria,
                                nullptr, h.tet, nullptr, nullptr, nullptr, nullptr, ref.tria, nullptr,
                                nullptr, nullptr, h.xyz, ref.xyz),
              1903);
    EXPECT_TRUE(GlueSnapshot(h) == before) << fault;
    ASSERT_EQ(lines.errors().size(), 1u);
    EXPECT_EQ(lines.errors()[0], "*** ERROR 1903 : unable to find matching boundary node ***");
  }
  // A reference with another number of boundary nodes: 1902.
  GlueGrid other;
  glue_fixture::glue_fill(other, fixtures::kuhn_grid(3), 0.0);
  CapturedLines lines;
  EXPECT_EQ(otb_reorder_bsurf(0, g.ntria, 0, 0, 0, 0, 0, 0, 1.0, 0.01, other.ntria, 0, 10, g.tria, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, other.tria, nullptr, nullptr,
                              nullptr, g.xyz, other.xyz),
            1902);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0],
            "*** ERROR 1902 : number of boundary nodes in first and second mesh differ ***");
}
