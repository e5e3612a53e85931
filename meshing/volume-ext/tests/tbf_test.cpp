// Transparent faces: a closed -6 surface doubled inside a cube, a sheet
// touching itself along one edge bisected first, allocation failures that
// change nothing, and internal faces removed between their two tets.
#include "bsurf_test_util.h"
#include "ru3_vgrid.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <vector>

using fixtures::cube_surface;

namespace
{

// A surface held in counted arrays, as the boundary-layer mesher holds it.
struct TbfSurface {
  INT_ nf = 0, nn = 0, done = -1;
  INT_ *bc = nullptr, *id = nullptr, *mark = nullptr, *tria = nullptr, *carried = nullptr, *rf = nullptr;
  double *r1 = nullptr, *r2 = nullptr, *x = nullptr;
  explicit TbfSurface(const bsurf_test::Surface &s)
  {
    nf = s.ntria;
    nn = s.nnode;
    INT_ err = 0;
    auto ints = [&](const std::vector<INT_> &v) {
      INT_ *a = ug_alloc_array<INT_>(&err, v.size());
      std::copy(v.begin(), v.end(), a);
      return a;
    };
    bc = ints(s.bc);
    id = ints(s.id);
    rf = ints(s.rf);
    tria = ints(s.tria);
    mark = ints(std::vector<INT_>(s.bc.size(), 0));
    std::vector<INT_> c(s.bc.size());
    for (std::size_t f = 0; f < c.size(); ++f)
      c[f] = static_cast<INT_>(100 + f);
    carried = ints(c);
    x = ug_alloc_array<double>(&err, s.xyz.size());
    std::copy(s.xyz.begin(), s.xyz.end(), x);
    r1 = ug_alloc_array<double>(&err, static_cast<std::size_t>(nn) + 1);
    r2 = ug_alloc_array<double>(&err, static_cast<std::size_t>(nn) + 1);
    for (INT_ i = 0; i <= nn; ++i) {
      r1[i] = i;
      r2[i] = 2.0 * i;
    }
  }
  TbfSurface(const TbfSurface &) = delete;
  TbfSurface &operator=(const TbfSurface &) = delete;
  ~TbfSurface()
  {
    for (INT_ *a : {bc, id, mark, tria, carried, rf})
      ug_free(a);
    for (double *a : {r1, r2, x})
      ug_free(a);
  }
  int run() { return ru3_tbfd(0, &done, &nf, &nn, &bc, &id, &mark, &tria, &carried, &rf, &r1, &r2, &x); }
  // Everything a caller could look at, for before/after comparisons.
  std::vector<double> state() const
  {
    std::vector<double> v{static_cast<double>(nf), static_cast<double>(nn)};
    for (INT_ f = 0; f <= nf; ++f) {
      for (const INT_ *a : {bc, id, mark, carried, rf})
        v.push_back(a[f]);
      for (int k = 0; k < 3; ++k)
        v.push_back(tria[3 * f + k]);
    }
    for (INT_ i = 0; i <= nn; ++i)
      v.insert(v.end(), {r1[i], r2[i], x[3 * i], x[3 * i + 1], x[3 * i + 2]});
    return v;
  }
};

// The outer cube (code 1) with a small cube inside stored as given.
void tbf_cube_with_inner(bsurf_test::Surface &s, INT_ code)
{
  const auto outer = cube_surface(2);
  s.nnode = outer.nnode;
  s.ntria = outer.ntria;
  s.xyz = outer.xyz;
  s.tria = outer.tria;
  s.id = outer.surf_id;
  s.bc.assign(static_cast<std::size_t>(s.ntria) + 1, 1);
  s.rf.assign(static_cast<std::size_t>(s.ntria) + 1, 0);
  s.append(cube_surface(1), 0.2, 0.4, true, code, 6);
  // One surface ID for the whole inner cube: no meeting edges.
  std::fill(s.id.begin() + 49, s.id.end(), 7);
}

} // namespace

TEST(TbfdTest, ClosedSheetIsDoubled)
{
  bsurf_test::Surface s;
  tbf_cube_with_inner(s, -6);
  TbfSurface t(s);
  const INT_ nf0 = t.nf, nn0 = t.nn;
  int status = -1;
  const auto out = capture_output([&] { status = t.run(); });
  ASSERT_EQ(status, 0) << out.err;
  EXPECT_EQ(t.done, 1);
  EXPECT_EQ(t.nf, nf0 + 12);
  EXPECT_EQ(t.nn, nn0 + 8);
  // IDs 1 to 7 before: the twins' IDs are shifted by 7.
  // Outer trias 1 to 48, the inner cube 49 to 60, its twins 61 to 72.
  for (INT_ f = 49; f <= 60; ++f) {
    const INT_ g = f + 12;
    EXPECT_EQ(t.bc[f], -206);
    EXPECT_EQ(t.bc[g], -306);
    EXPECT_EQ(t.id[g], t.id[f] + 7);
    EXPECT_EQ(t.rf[f], 7);
    EXPECT_EQ(t.rf[g], 7);
    EXPECT_EQ(t.carried[g], t.carried[f]);
    // Reversed, on new nodes at the same places.
    const INT_ order[3] = {0, 2, 1};
    for (int k = 0; k < 3; ++k) {
      const INT_ a = t.tria[3 * f + order[k]], b = t.tria[3 * g + k];
      EXPECT_GT(b, nn0);
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(t.x[3 * a + c], t.x[3 * b + c]);
      EXPECT_EQ(t.r1[a], t.r1[b]);
    }
  }
  for (INT_ f = 1; f <= 48; ++f)
    EXPECT_EQ(t.bc[f], 1);
  // Nothing to do: no -5/-6 face.
  bsurf_test::Surface plain;
  tbf_cube_with_inner(plain, 1);
  TbfSurface p(plain);
  const auto before = p.state();
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.done, 0);
  EXPECT_EQ(p.state(), before);
}

TEST(TbfdTest, AllocationFailureChangesNothing)
{
  bsurf_test::Surface s;
  tbf_cube_with_inner(s, -6);
  for (long n = 1;; ++n) {
    TbfSurface t(s);
    const auto before = t.state();
    ug_fail_allocation_after(n);
    int status = -1;
    (void)capture_output([&] { status = t.run(); });
    ug_fail_allocation_after(0);
    if (status == 0) {
      EXPECT_EQ(t.done, 1);
      break;
    }
    EXPECT_GE(status, 100300) << n;
    EXPECT_EQ(t.state(), before) << "failure at allocation " << n;
    ASSERT_LT(n, 500);
  }
}

TEST(TbfdTest, SheetTouchingAlongOneEdgeIsBisectedFirst)
{
  // Inside the cube: two -6 trias sharing the edge (0.3,0.5,0.5)-(0.7,0.5,0.5).
  bsurf_test::Surface s;
  tbf_cube_with_inner(s, 1);
  while (s.ntria > 48) // the outer cube alone
    s.remove(s.ntria);
  const INT_ base = s.nnode;
  s.xyz.insert(s.xyz.end(), {0.3, 0.5, 0.5, 0.7, 0.5, 0.5, 0.5, 0.7, 0.5, 0.5, 0.3, 0.5});
  s.nnode += 4;
  s.tria.insert(s.tria.end(), {base + 1, base + 2, base + 3, base + 2, base + 1, base + 4});
  s.bc.insert(s.bc.end(), {-6, -6});
  s.id.insert(s.id.end(), {7, 7});
  s.rf.insert(s.rf.end(), {0, 0});
  s.ntria += 2;
  TbfSurface t(s);
  const INT_ nn0 = t.nn;
  int status = -1;
  const auto out = capture_output([&] { status = t.run(); });
  ASSERT_EQ(status, 0) << out.err;
  // The midpoint of the shared edge is a node now.
  bool midpoint = false;
  for (INT_ v = nn0 + 1; v <= t.nn; ++v)
    midpoint = midpoint || (t.x[3 * v] == 0.5 && t.x[3 * v + 1] == 0.5 && t.x[3 * v + 2] == 0.5);
  EXPECT_TRUE(midpoint);
  // Four sheet faces after the bisection, each with a twin.
  INT_ sheet = 0, twins = 0;
  for (INT_ f = 1; f <= t.nf; ++f) {
    sheet += t.bc[f] == -206;
    twins += t.bc[f] == -306;
  }
  EXPECT_EQ(sheet, 4);
  EXPECT_EQ(twins, 4);
}

TEST(RmtbfTest, TetsJoinAcrossRemovedInternalFace)
{
  const auto g = fixtures::kuhn_grid(2);
  std::vector<INT_> tet = g.tet, faces = g.tria;
  // Renumber so that a neighbour pair sits at 10 and 20.
  INT_ *n0 = nullptr;
  ASSERT_EQ(ru3_ieliel2(g.ntet, g.nnode, tet.data(), &n0), 0);
  INT_ a = 0, b = 0;
  for (INT_ e = 1; e <= g.ntet && !a; ++e)
    for (int k = 0; k < 4; ++k)
      if (n0[4 * e + k] > 0 && n0[4 * e + k] != 10 && e != 20 && n0[4 * e + k] != 20 && e != 10) {
        a = e;
        b = n0[4 * e + k];
        break;
      }
  ug_free(n0);
  auto swap_tets = [&](INT_ p, INT_ q) {
    for (int k = 0; k < 4; ++k)
      std::swap(tet[4 * p + k], tet[4 * q + k]);
  };
  swap_tets(a, 10);
  swap_tets(b == 10 ? a : b, 20);
  // Boundary faces with -f references, then the shared face of 10 and 20
  // inserted as face 5 with BC -6 on both sides.
  std::vector<INT_> bc(static_cast<std::size_t>(g.ntria) + 1, 1), owner(bc.size());
  INT_ *n = nullptr;
  ASSERT_EQ(ru3_ieliel2(g.ntet, g.nnode, tet.data(), &n), 0);
  ASSERT_EQ(ru3_ieliel3b(g.ntria, g.ntet, g.nnode, bc.data(), faces.data(), tet.data(), owner.data(), n), 0);
  std::vector<INT_> nbr(n, n + 4 * (static_cast<std::size_t>(g.ntet) + 1));
  ug_free(n);
  std::fill(nbr.begin(), nbr.begin() + 4, 0); // entry 0 is unused
  const std::vector<INT_> nbr_ref = nbr;
  int k10 = -1, k20 = -1;
  for (int k = 0; k < 4; ++k) {
    if (nbr[40 + k] == 20)
      k10 = k;
    if (nbr[80 + k] == 10)
      k20 = k;
  }
  ASSERT_GE(k10, 0);
  ASSERT_GE(k20, 0);
  for (INT_ &v : nbr)
    if (v < 0 && -v >= 5)
      --v;
  nbr[40 + k10] = nbr[80 + k20] = -5;
  std::vector<INT_> tria(faces.begin(), faces.begin() + 15), ids(g.surf_id.begin(), g.surf_id.begin() + 5),
      rf(5, 0);
  tria.insert(tria.end(), {tet[40], tet[41], tet[42]});
  tria.insert(tria.end(), faces.begin() + 15, faces.end());
  ids.push_back(99);
  ids.insert(ids.end(), g.surf_id.begin() + 5, g.surf_id.end());
  bc.insert(bc.begin() + 5, -6);
  rf.push_back(7);
  rf.resize(bc.size(), 0);
  INT_ nf = g.ntria + 1;
  ASSERT_EQ(ru3_rmtbf(&nf, g.ntet, bc.data(), ids.data(), tria.data(), rf.data(), nbr.data()), 0);
  EXPECT_EQ(nf, g.ntria);
  EXPECT_EQ(nbr, nbr_ref); // 10 and 20 neighbours, every -f back to its place
  EXPECT_EQ(std::vector<INT_>(tria.begin(), tria.begin() + 3 * (g.ntria + 1)), faces);
  EXPECT_EQ(std::vector<INT_>(ids.begin(), ids.begin() + g.ntria + 1), g.surf_id);
  EXPECT_EQ(rf[5], 0);
}

TEST(RmtbfTest, OneSidedFaceStaysAndFailuresChangeNothing)
{
  // Two tets 1 2 3 4 and 1 3 2 5; faces: 1 a |6| face seen by tet 1 only
  // (its other side is open), 2 a |6| face between the tets, 3 an ordinary
  // face of tet 2.
  std::vector<INT_> bc{0, 6, -6, 1}, id{0, 1, 2, 3}, rf{0, 1, 2, 3};
  std::vector<INT_> tria{0, 0, 0, 2, 3, 4, 1, 2, 3, 3, 2, 5};
  std::vector<INT_> nbr{0, 0, 0, 0, -1, 0, 0, -2, -3, 0, 0, -2};
  for (long fail = 1; fail <= 2; ++fail) {
    auto b = bc, i = id, r = rf, t = tria, nb = nbr;
    INT_ nf = 3;
    ug_fail_allocation_after(fail);
    int status = 0;
    (void)capture_output(
        [&] { status = ru3_rmtbf(&nf, 2, b.data(), i.data(), t.data(), r.data(), nb.data()); });
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, fail == 1 ? 100320 : 100321);
    EXPECT_EQ(nf, 3);
    EXPECT_EQ(nb, nbr);
    EXPECT_EQ(b, bc);
  }
  INT_ nf = 3;
  ASSERT_EQ(ru3_rmtbf(&nf, 2, bc.data(), id.data(), tria.data(), rf.data(), nbr.data()), 0);
  EXPECT_EQ(nf, 2);
  EXPECT_EQ(nbr, (std::vector<INT_>{0, 0, 0, 0, -1, 0, 0, 2, -2, 0, 0, 1}));
  EXPECT_EQ((std::vector<INT_>{bc[1], bc[2], id[1], id[2], rf[1], rf[2]}),
            (std::vector<INT_>{6, 1, 1, 3, 1, 3}));
  // Without neighbours every |6| face goes.
  std::vector<INT_> bc2{0, 6, -6, 1}, tria2{0, 0, 0, 2, 3, 4, 1, 2, 3, 3, 2, 5};
  nf = 3;
  ASSERT_EQ(ru3_rmtbf(&nf, 2, bc2.data(), nullptr, tria2.data(), nullptr, nullptr), 0);
  EXPECT_EQ(nf, 1);
  EXPECT_EQ((std::vector<INT_>{tria2[3], tria2[4], tria2[5], bc2[1]}), (std::vector<INT_>{3, 2, 5, 1}));
}
