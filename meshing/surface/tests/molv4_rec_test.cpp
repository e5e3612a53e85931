// Diagonal swaps on small surface triangulations.
#include "molv4_gg.h"
#include "rec2.h"
#include "surface_grid_fixtures.h"
#include "ug2.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using surface_fixtures::SurfGrid;

struct Options {
  INT_ dihedral = 1, uv_check = 1, curvature = 0, criterion = 1, passes = 1, message = 0;
};

// Runs a reconnection over the whole grid with every tria active; returns
// the captured output.
std::string reconnect(SurfGrid &g, const Options &o)
{
  std::vector<INT_> mark(g.ntria + 1, 1), queue(g.ntria + 1, 0);
  return capture_output([&] {
           molv4_rec(1, o.message, o.dihedral, o.uv_check, o.curvature, o.criterion, 150.0, 110.0, 0.1, 1e-12,
                     g.ntria, o.passes, 0, 0, 0.0, g.nbr.data(), g.tria.data(), mark.data(), queue.data(),
                     g.uv.data(), g.xyz.data(), nullptr);
         })
      .out;
}

// The kite a (-0.8, 0), b (0, -1), c (0, 1), d (0.8, 0), split along the
// long diagonal b-c; node b may be lifted out of the plane.
SurfGrid kite(double lift_b = 0.0)
{
  SurfGrid g;
  g.flat(-0.8, 0);
  g.node(0, -1, 0, -1, lift_b);
  g.flat(0, 1);
  g.flat(0.8, 0);
  g.add(1, 2, 3), g.add(3, 2, 4);
  g.link();
  return g;
}

TEST(SurfaceRec, PlanarQuadSwapsOnce)
{
  SurfGrid g = kite();
  Options o;
  o.message = 2;
  EXPECT_EQ(reconnect(g, o), "Reconnecting boundary faces to maximize minimum face angle\n"
                             "Iterations = 2   Total bFaces reconnected = 1\n");
  EXPECT_TRUE(g.has_edge(1, 4));
  EXPECT_FALSE(g.has_edge(2, 3));
  EXPECT_EQ(ug2_chk(0, 2, g.ntria, g.nnode, g.nbr.data(), g.tria.data(), 1e-12, g.uv.data()), 0);

  SurfGrid h = kite();
  o.criterion = 2, o.passes = 2, o.curvature = 1;
  EXPECT_EQ(reconnect(h, o), "Reconnecting boundary faces to maximize minimum face angle\n"
                             "Iterations = 2   Total bFaces reconnected = 1\n"
                             "Curvature reconnections (on/off) = 0/0\n"
                             "Reconnecting boundary faces to minimize maximum face angle\n"
                             "Iterations = 1   Total bFaces reconnected = 1\n"
                             "Curvature reconnections (on/off) = 0/0\n");
  EXPECT_TRUE(h.has_edge(1, 4));
}

// From the second tria on: the kite's pair is swapped across into tria 1,
// below the first tria, which becomes active again, and the call names it
// as the lowest tria rewritten (field generation takes it back into its
// active range; a tria left there active but out of range was never given
// a point). Without a swap the lowest is 0.
TEST(SurfaceRec, LowestSwappedNamesATriaBelowTheFirst)
{
  for (const bool flat : {true, false}) {
    SCOPED_TRACE(flat ? "swapped" : "fold refused");
    SurfGrid g = kite(flat ? 0.0 : 1.0);
    std::vector<INT_> mark{0, 0, 1}, queue(3, 0);
    INT_ lowest = -1;
    molv4_rec(2, 0, 1, 1, 0, 1, 150.0, 110.0, 0.1, 1e-12, g.ntria, 1, 0, 0, 0.0, g.nbr.data(), g.tria.data(),
              mark.data(), queue.data(), g.uv.data(), g.xyz.data(), nullptr, nullptr, &lowest);
    EXPECT_EQ(g.has_edge(1, 4), flat);
    EXPECT_EQ(lowest, flat ? 1 : 0);
    EXPECT_EQ(mark[1], flat ? 1 : 0);
  }
}

TEST(SurfaceRec, RefusedSwaps)
{
  struct Case {
    const char *what;
    double lift_b;
    Options o;
    bool swapped;
  } cases[] = {
      {"criterion 0 does nothing", 0.0, {1, 1, 0, 0, 1, 0}, false},
      {"fold past angdd", 1.0, {1, 1, 0, 1, 1, 0}, false},
      {"the same fold within 90 degrees", 1.0, {0, 1, 0, 1, 1, 0}, true},
      {"a smaller lift", 0.3, {1, 1, 0, 1, 1, 0}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SurfGrid g = kite(c.lift_b);
    const SurfGrid before = g;
    reconnect(g, c.o);
    EXPECT_EQ(g.has_edge(1, 4), c.swapped);
    if (!c.swapped) {
      EXPECT_EQ(g.tria, before.tria);
      EXPECT_EQ(g.nbr, before.nbr);
    }
  }
}

TEST(SurfaceRec, InvertedInUV)
{
  // Convex in xyz, but d lies beyond b in uv: a-d would leave the domain.
  SurfGrid g;
  g.flat(-0.8, 0);
  g.flat(0, -1);
  g.flat(0, 1);
  g.node(0.2, -1.5, 0.8, 0, 0);
  g.add(1, 2, 3), g.add(3, 2, 4);
  g.link();
  SurfGrid unchecked = g;
  reconnect(g, {});
  EXPECT_FALSE(g.has_edge(1, 4));
  Options o;
  o.uv_check = 0;
  reconnect(unchecked, o);
  EXPECT_TRUE(unchecked.has_edge(1, 4));
}

TEST(SurfaceRec, NodeWithThreeTriasBlocks)
{
  // A kite with the long diagonal b-c, and a third tria (d, b, a) folded
  // under it: node b has three trias, and the swap of b-c would give the
  // tria (a, b, d) twice.
  SurfGrid g;
  g.flat(-0.5, 0);
  g.flat(0, -2);
  g.flat(0, 2);
  g.flat(0.5, 0);
  g.add(1, 2, 3), g.add(3, 2, 4);
  SurfGrid open = g;
  open.link();
  g.add(4, 2, 1);
  g.link();
  reconnect(open, {});
  EXPECT_TRUE(open.has_edge(1, 4)); // without the third tria it swaps
  const SurfGrid before = g;
  reconnect(g, {});
  EXPECT_EQ(g.tria, before.tria);
  EXPECT_EQ(g.nbr, before.nbr);
}

TEST(SurfaceRec, BoundarySidesStay)
{
  SurfGrid g = surface_fixtures::cylinder_strip(12, 6, 1.0, 0.2, true, 7, 0.5);
  const SurfGrid start = g;
  // Mark the boundary sides as the mesher does (-edge number).
  INT_ nb = 0;
  for (std::size_t i = 3; i < g.nbr.size(); ++i)
    if (g.nbr[i] == 0)
      g.nbr[i] = -(++nb);
  std::vector<std::pair<INT_, INT_>> sides;
  for (INT_ t = 1; t <= g.ntria; ++t)
    for (int k = 0; k < 3; ++k)
      if (g.nbr[3 * t + k] < 0)
        sides.emplace_back(g.tria[3 * t + (k + 1) % 3], g.nbr[3 * t + k]);
  Options o;
  o.criterion = 2, o.passes = 2, o.curvature = 1;
  reconnect(g, o);
  EXPECT_NE(g.tria, start.tria); // the random diagonals were swapped
  EXPECT_EQ(ug2_chk(0, 2, g.ntria, g.nnode, g.nbr.data(), g.tria.data(), 1e-12, g.uv.data()), 0);
  for (const auto &[node, mark] : sides) {
    bool found = false;
    for (INT_ t = 1; t <= g.ntria; ++t)
      for (int k = 0; k < 3; ++k)
        found |= g.nbr[3 * t + k] == mark && g.tria[3 * t + (k + 1) % 3] == node;
    EXPECT_TRUE(found) << mark;
  }
}

// A tall diamond on a cylinder of radius 1 split along its axis-parallel
// diagonal B-D; the short diagonal A-C is better in quality but cuts
// through the cylinder. Outer trias lie on every side.
SurfGrid cylinder_diamond()
{
  SurfGrid g;
  auto on_cyl = [&](double u, double v) { return g.node(u, v, std::cos(u), std::sin(u), v); };
  const INT_ A = on_cyl(-0.5, 0), B = on_cyl(0, -2), C = on_cyl(0.5, 0), D = on_cyl(0, 2);
  auto outer = [&](INT_ p, INT_ q) { // apex beyond side p-q (p-q runs counter-clockwise)
    const double up = g.uv[2 * p], vp = g.uv[2 * p + 1], uq = g.uv[2 * q], vq = g.uv[2 * q + 1];
    const double du = uq - up, dv = vq - vp, len = std::hypot(du, dv);
    return on_cyl(0.5 * (up + uq) + 0.3 * dv / len, 0.5 * (vp + vq) - 0.3 * du / len);
  };
  g.add(A, B, D), g.add(D, B, C);
  const INT_ E1 = outer(A, B), E2 = outer(B, C), E3 = outer(C, D), E4 = outer(D, A);
  g.add(B, A, E1), g.add(C, B, E2), g.add(D, C, E3), g.add(A, D, E4);
  g.link();
  return g;
}

TEST(SurfaceRec, CurvatureVetoOnACylinder)
{
  SurfGrid plain = cylinder_diamond();
  Options o;
  o.criterion = 2;
  reconnect(plain, o);
  EXPECT_TRUE(plain.has_edge(1, 3)); // quality alone takes A-C

  SurfGrid g = cylinder_diamond();
  o.curvature = 1, o.message = 2;
  const std::string out = reconnect(g, o);
  EXPECT_TRUE(g.has_edge(2, 4));
  EXPECT_FALSE(g.has_edge(1, 3));
  EXPECT_NE(out.find("Curvature reconnections (on/off) = 0/1\n"), std::string::npos) << out;
}

// Exchanges trias i and j of g: their rows and every neighbour entry that
// names them (as the generation loop's renumbering of its active tail does).
void rec_memo_exchange(SurfGrid &g, INT_ i, INT_ j)
{
  for (int k = 0; k < 3; ++k) {
    std::swap(g.tria[3 * i + k], g.tria[3 * j + k]);
    std::swap(g.nbr[3 * i + k], g.nbr[3 * j + k]);
  }
  for (std::size_t e = 3; e < g.nbr.size(); ++e)
    g.nbr[e] = g.nbr[e] == i ? j : g.nbr[e] == j ? i : g.nbr[e];
}

// The generation loop reconnects in uv and then on the surface after every
// pass; where the plane stretches the surface the two undo each other's
// swaps. The memo of the surface swaps, told of the swaps in uv and of the
// renumbering, must skip only refusals that testing would repeat: round
// after round the grid equals the one made by testing every side.
TEST(SurfaceRec, MemoGivesTheGridOfTestingEverySide)
{
  // The plane stretches the lower three rows of cells across the axis
  // (rows stay rows, so the plane's grid stays valid); above, it follows
  // the surface, and the sides refused there are not tested again.
  SurfGrid a = surface_fixtures::cylinder_strip(16, 10, 2.0, 0.15, true, 11, 0.3);
  for (INT_ n = 1; n <= a.nnode; ++n)
    if (a.uv[2 * n + 1] < 0.4)
      a.uv[2 * n] *= 4.0;
  SurfGrid b = a;
  const std::size_t rows = std::size_t(a.ntria) + 1;
  std::vector<INT_> mark_a(rows, 1), mark_b(rows, 1), queue_a(rows), queue_b(rows), pending(rows),
      changed(rows);
  const std::vector<INT_> all(rows, 1);
  MOLV4_Rec_Memo memo;
  INT_ uv_swaps = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    std::fill(changed.begin(), changed.end(), 0);
    INT_ display = 0, start = 1, swaps_a = 0, swaps_b = 0;
    (void)rec2_plane(&display, &start, 1, 0, 2, 0, a.ntria, a.nnode, &swaps_a, a.nbr.data(), a.tria.data(),
                     changed.data(), all.data(), pending.data(), nullptr, a.uv.data(), nullptr);
    start = 1;
    (void)rec2_plane(&display, &start, 1, 0, 2, 0, b.ntria, b.nnode, &swaps_b, b.nbr.data(), b.tria.data(),
                     nullptr, all.data(), pending.data(), nullptr, b.uv.data(), nullptr);
    ASSERT_EQ(swaps_a, swaps_b);
    uv_swaps += swaps_a;
    memo.fit(a.ntria);
    memo.begin();
    for (INT_ t = 1; t <= a.ntria; ++t)
      if (changed[t])
        memo.touch(t, a.nbr.data());
    if (round % 3 == 1)
      for (INT_ t = 1; t <= 10; ++t) {
        rec_memo_exchange(a, t, a.ntria + 1 - t);
        rec_memo_exchange(b, t, b.ntria + 1 - t);
        memo.exchange(t, a.ntria + 1 - t);
      }
    molv4_rec(1, 0, 1, 1, 1, 2, 150.0, 110.0, 0.1, 1e-12, a.ntria, 2, 0, 0, 0.0, a.nbr.data(), a.tria.data(),
              mark_a.data(), queue_a.data(), a.uv.data(), a.xyz.data(), nullptr, &memo);
    molv4_rec(1, 0, 1, 1, 1, 2, 150.0, 110.0, 0.1, 1e-12, b.ntria, 2, 0, 0, 0.0, b.nbr.data(), b.tria.data(),
              mark_b.data(), queue_b.data(), b.uv.data(), b.xyz.data(), nullptr);
    ASSERT_EQ(a.tria, b.tria);
    ASSERT_EQ(a.nbr, b.nbr);
  }
  EXPECT_TRUE(memo.on);
  EXPECT_GT(uv_swaps, 8) << "the swaps in uv and on the surface must undo each other";
  EXPECT_GT(memo.skipped, 0);
  EXPECT_EQ(ug2_chk(0, 2, a.ntria, a.nnode, a.nbr.data(), a.tria.data(), 1e-12, a.uv.data()), 0);
}

TEST(SurfaceRec, MemoStopsWhenItCannotFollow)
{
  // Message flag 2 counts every refusal; a memo smaller than the grid
  // cannot hold its trias. Either way it is switched off, and the call
  // swaps as without it.
  for (const bool verbose : {true, false}) {
    SCOPED_TRACE(verbose);
    SurfGrid g = surface_fixtures::cylinder_strip(8, 4, 1.0, 0.2, true, 3, 0.5);
    SurfGrid h = g;
    MOLV4_Rec_Memo memo;
    memo.fit(verbose ? g.ntria : g.ntria - 1);
    std::vector<INT_> mark(g.ntria + 1, 1), queue(g.ntria + 1);
    (void)capture_output([&] {
      molv4_rec(1, verbose ? 2 : 0, 1, 1, 1, 2, 150.0, 110.0, 0.1, 1e-12, g.ntria, 2, 0, 0, 0.0, g.nbr.data(),
                g.tria.data(), mark.data(), queue.data(), g.uv.data(), g.xyz.data(), nullptr, &memo);
    });
    EXPECT_FALSE(memo.on);
    std::fill(mark.begin(), mark.end(), 1);
    molv4_rec(1, 0, 1, 1, 1, 2, 150.0, 110.0, 0.1, 1e-12, h.ntria, 2, 0, 0, 0.0, h.nbr.data(), h.tria.data(),
              mark.data(), queue.data(), h.uv.data(), h.xyz.data(), nullptr);
    EXPECT_EQ(g.tria, h.tria);
    EXPECT_EQ(g.nbr, h.nbr);
  }
}

TEST(SurfaceRec, MemoRetestsWhenATriaAroundThePairChanges)
{
  // The curvature veto keeps B-D on the cylinder diamond; the refusal
  // rests on the outer trias. Once the tria beyond A-B turns (its apex
  // moved below the surface), the swap is allowed, and the memo, told of
  // that tria alone, must test the side again.
  SurfGrid g = cylinder_diamond();
  MOLV4_Rec_Memo memo;
  memo.fit(g.ntria);
  std::vector<INT_> mark(g.ntria + 1, 1), queue(g.ntria + 1);
  auto run = [&](SurfGrid &s, MOLV4_Rec_Memo *m) {
    std::fill(mark.begin(), mark.end(), 1);
    molv4_rec(1, 0, 1, 1, 1, 2, 150.0, 110.0, 0.1, 1e-12, s.ntria, 1, 0, 0, 0.0, s.nbr.data(), s.tria.data(),
              mark.data(), queue.data(), s.uv.data(), s.xyz.data(), nullptr, m);
  };
  run(g, &memo);
  ASSERT_TRUE(g.has_edge(2, 4));
  // Tria 3 is (B, A, E1); its apex becomes a new node off the surface.
  const INT_ apex = g.tria[3 * 3 + 2];
  const INT_ under = g.node(g.uv[2 * apex], g.uv[2 * apex + 1], 2.0 * g.xyz[3 * apex],
                            2.0 * g.xyz[3 * apex + 1], g.xyz[3 * apex + 2]);
  g.tria[3 * 3 + 2] = under;
  SurfGrid fresh = g;
  memo.begin();
  memo.touch(3, g.nbr.data());
  run(g, &memo);
  run(fresh, nullptr);
  EXPECT_TRUE(fresh.has_edge(1, 3)) << "the turned tria must lift the veto";
  EXPECT_EQ(g.tria, fresh.tria);
  EXPECT_EQ(g.nbr, fresh.nbr);
}

} // namespace
