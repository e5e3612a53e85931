/*
 * Exercises point location by a walk over tria neighbors, the orientation check, the compaction of
 * flagged trias to the end of the grid and the renumbering that puts boundary nodes first. Results
 * are judged against independent references: weights must reproduce the point, neighbor tables are
 * rebuilt from the connectivity, and geometry is compared without regard to numbering. Searches on
 * one grid share a marks array, in which a tria counts as visited when it holds the current stamp,
 * so stamps must change between searches or restart at 1. Tables are 1-based with slot 0 unused.
 */
#include "ug23_fixtures.h"
#include "ug2_srch.h"

#include <numeric>
#include <random>

namespace
{

using fixtures::CapturedLines;
using fixtures::PlanarGrid;

// The unit square of 2 n^2 trias with interior nodes jittered, so that the
// walk meets trias of every shape.
PlanarGrid jittered_square(int n, unsigned seed)
{
  // The displacement is at most 0.3 of the grid spacing in x and in y. That bound alone does not
  // rule out an inverted tria, so a test that uses a new seed or size should check the grid first,
  // as the random point test does.
  PlanarGrid g = fixtures::unit_square(n);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-0.3 / n, 0.3 / n);
  for (INT_ i = 1; i <= g.nnode; ++i) {
    double &x = g.xy[2 * i], &y = g.xy[2 * i + 1];
    // Only interior nodes move, so the outline stays the exact unit square and any point inside it
    // is covered.
    if (x > 0 && x < 1 && y > 0 && y < 1)
      x += u(rng), y += u(rng);
  }
  return g;
}

// Bundles a grid with the arrays a search needs. It keeps a reference, so the grid must outlive it
// and must not change after construction; g is declared first because nbr and marks are sized and
// filled from it. The weights w are those of the last search.
struct Search {
  const PlanarGrid &g;
  std::vector<INT_> nbr = fixtures::reference_tria_neighbors(g.ntria, g.tria);
  std::vector<INT_> marks = std::vector<INT_>(static_cast<std::size_t>(g.ntria) + 1, 0);
  double w[3] = {0, 0, 0};

  // On entry *tria is the tria to start from. On return it is the tria found, or the start again
  // when the result is UG2_SRCH_NOT_FOUND.
  INT_ run(INT_ *tria, INT_ stamp, INT_ mode, double t1, double t2, double x, double y)
  {
    return ug2_srch(tria, stamp, mode, g.ntria, nbr.data(), g.tria.data(), t1, t2, x, y, marks.data(), w,
                    g.xy.data());
  }
  // The point given by the weights of tria t.
  void point(INT_ t, double *x, double *y) const
  {
    *x = *y = 0;
    // The weighted sum of the corners also holds outside the tria, where a weight is negative, so
    // tolerated and nearest results can be checked the same way.
    for (int k = 0; k < 3; ++k) {
      *x += w[k] * g.xy[2 * g.tria[3 * t + k]];
      *y += w[k] * g.xy[2 * g.tria[3 * t + k] + 1];
    }
  }
};

TEST(Ug2Srch, RandomInteriorPointsAreFoundAndWeightsReproduceThem)
{
  for (unsigned seed : {1u, 2u, 3u}) {
    const PlanarGrid g = jittered_square(12, seed);
    // Without a valid grid the walk has no guarantee of reaching the point, so the test stops
    // here.
    ASSERT_EQ(fixtures::check_planar_grid(g, fixtures::reference_tria_neighbors(g.ntria, g.tria)), "");
    Search s{g};
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(1e-9, 1 - 1e-9);
    std::uniform_int_distribution<INT_> any(1, g.ntria);
    // All 500 searches share the marks. Stamp 1 clears what an earlier use left, and each later
    // stamp is new, so no clearing is needed in between.
    for (INT_ stamp = 1; stamp <= 500; ++stamp) {
      const double x = u(rng), y = u(rng);
      INT_ t = any(rng);
      // Mode 0 with zero tolerances: the walk has to succeed from any start on this convex
      // outline, without a scan of the remaining trias.
      ASSERT_EQ(s.run(&t, stamp, 0, 0.0, 0.0, x, y), UG2_SRCH_FOUND) << x << " " << y;
      ASSERT_GE(t, 1);
      ASSERT_LE(t, g.ntria);
      double px, py;
      s.point(t, &px, &py);
      EXPECT_NEAR(px, x, 1e-12);
      EXPECT_NEAR(py, y, 1e-12);
      EXPECT_NEAR(s.w[0] + s.w[1] + s.w[2], 1.0, 1e-12);
      for (double wk : s.w)
        EXPECT_GE(wk, 0.0);
    }
  }
}

TEST(Ug2Srch, ClockwiseTriasGiveTheSameWeights)
{
  PlanarGrid g = fixtures::unit_square(1);
  Search ccw{g};
  INT_ t = 1;
  ASSERT_EQ(ccw.run(&t, 1, 0, 0, 0, 0.75, 0.25), UG2_SRCH_FOUND);
  PlanarGrid h = g;
  // Swapping the first and third node reverses the orientation and keeps the middle node in place,
  // so weights 0 and 2 trade places. The point has weights 0.25, 0.5 and 0.25 in tria 1 (1, 2, 4).
  for (INT_ i = 1; i <= h.ntria; ++i)
    std::swap(h.tria[3 * i], h.tria[3 * i + 2]);
  // The neighbor table is built from the swapped rows, since a neighbor is stored opposite its
  // node.
  Search cw{h};
  INT_ u = 1;
  ASSERT_EQ(cw.run(&u, 1, 0, 0, 0, 0.75, 0.25), UG2_SRCH_FOUND);
  EXPECT_EQ(u, t);
  EXPECT_DOUBLE_EQ(cw.w[0], ccw.w[2]);
  EXPECT_DOUBLE_EQ(cw.w[1], ccw.w[1]);
  EXPECT_DOUBLE_EQ(cw.w[2], ccw.w[0]);
}

TEST(Ug2Srch, PointsOnTheBoundaryAndOutside)
{
  // unit_square(2): trias 1..8, node (i, j) = 1 + i + 3 j, spacing 0.5.
  const PlanarGrid g = fixtures::unit_square(2);
  // The tolerance t2 is compared with the relative violation. For (1.05, 0.1), tria 3 with corners
  // (0.5, 0), (1, 0) and (1, 0.5) has the weights -0.1, 0.9 and 0.2, so a tolerance of 1.0 accepts
  // it and 0.01 does not.
  struct Case {
    const char *what;
    INT_ start, mode;
    double t1, t2, x, y;
    INT_ result, tria; // tria 0: any tria that holds the point
  } cases[] = {
      // Diagonal of the lower left cell, shared by trias 1 and 2: the first
      // tria reached holds it.
      {"on a shared edge from 1", 1, 0, 0, 0, 0.25, 0.25, UG2_SRCH_FOUND, 1},
      {"on a shared edge from 2", 2, 0, 0, 0, 0.25, 0.25, UG2_SRCH_FOUND, 2},
      {"on the boundary", 8, 0, 0, 0, 1.0, 0.75, UG2_SRCH_FOUND, 0},
      {"outside, mode 0", 8, 0, 0, 0, 1.2, 0.3, UG2_SRCH_NOT_FOUND, 8},
      {"outside within the boundary tolerance", 1, 0, 0, 1.0, 1.05, 0.1, UG2_SRCH_FOUND, 3},
      {"outside, boundary tolerance too small", 1, 0, 0, 0.01, 1.05, 0.1, UG2_SRCH_NOT_FOUND, 1},
      {"far outside, mode 1", 5, 1, 0, 0, 9, 9, UG2_SRCH_NOT_FOUND, 5},
      {"far outside, mode 2", 5, 2, 0, 0, 9, 9.5, UG2_SRCH_NEAREST, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Search s{g};
    INT_ t = c.start;
    ASSERT_EQ(s.run(&t, 1, c.mode, c.t1, c.t2, c.x, c.y), c.result);
    if (c.tria) {
      EXPECT_EQ(t, c.tria);
    }
    if (c.result != UG2_SRCH_NOT_FOUND) {
      double px, py;
      s.point(t, &px, &py);
      EXPECT_NEAR(px, c.x, 1e-12);
      EXPECT_NEAR(py, c.y, 1e-12);
    }
    // With a boundary tolerance a found tria may have a negative weight, so the sign is checked
    // only when t2 is 0.
    if (c.result == UG2_SRCH_FOUND && c.t2 == 0) {
      for (double wk : s.w)
        EXPECT_GE(wk, 0.0);
    }
  }
}

TEST(Ug2Srch, ModeTwoTakesTheBoundaryTriaOfLeastRelativeViolation)
{
  const PlanarGrid g = fixtures::unit_square(4);
  Search s{g};
  const double x = 0.55, y = -3.0; // below the bottom row
  // The trias that the walk from the top visits are not scanned again: learn
  // them from a search in mode 0, which stops after the walk.
  INT_ t = g.ntria;
  // Stamp 1 is used here and again for the search in mode 2. It clears the marks each time, so
  // both walks visit the same trias.
  ASSERT_EQ(s.run(&t, 1, 0, 0, 0, x, y), UG2_SRCH_NOT_FOUND);
  const std::vector<INT_> walked = s.marks;
  double best = HUGE_VAL;
  INT_ want = 0;
  for (INT_ j = 1; j <= g.ntria; ++j) {
    if (walked[j] == 1)
      continue;
    const INT_ *n = &g.tria[3 * j];
    double w[3];
    for (int k = 0; k < 3; ++k) {
      const INT_ a = n[(k + 1) % 3], b = n[(k + 2) % 3];
      // Twice the signed area spanned by the point and the edge opposite node k. Divided by their
      // sum S, twice the tria area, it is the weight of node k.
      w[k] = (g.xy[2 * a] - x) * (g.xy[2 * b + 1] - y) - (g.xy[2 * a + 1] - y) * (g.xy[2 * b] - x);
    }
    const double S = w[0] + w[1] + w[2];
    const int k = static_cast<int>(std::min_element(w, w + 3) - w);
    // Only a tria whose most violated edge lies on the boundary can be the nearest one.
    if (s.nbr[3 * j + k] > 0)
      continue;
    // The <= keeps the last of equal candidates. Ties do occur: trias with an edge on the bottom
    // row have height 0.25, so each is violated by 3 / 0.25 = 12.
    if (-w[k] / S <= best)
      best = -w[k] / S, want = j;
  }
  // Guards the comparison below: the walk must have left at least one candidate unvisited.
  ASSERT_NE(want, 0);
  t = g.ntria;
  ASSERT_EQ(s.run(&t, 1, 2, 0, 0, x, y), UG2_SRCH_NEAREST);
  EXPECT_EQ(t, want);
  EXPECT_LT(*std::min_element(s.w, s.w + 3), 0.0);
}

TEST(Ug2Srch, StampOneClearsTheMarksAndARepeatedStampSeesThemVisited)
{
  const PlanarGrid g = fixtures::unit_square(6);
  Search s{g};
  const double x = 0.8, y = 0.73;
  INT_ t = 1;
  ASSERT_EQ(s.run(&t, 1, 0, 0, 0, x, y), UG2_SRCH_FOUND);
  const INT_ holder = t;
  // The start must not hold the point itself, or the repeated stamp below would not need to enter
  // a marked tria.
  ASSERT_NE(holder, 1);
  t = 1;
  EXPECT_EQ(s.run(&t, 1, 0, 0, 0, x, y), UG2_SRCH_FOUND);
  EXPECT_EQ(t, holder);
  t = 1;
  EXPECT_EQ(s.run(&t, 2, 0, 0, 0, x, y), UG2_SRCH_FOUND);
  // The same stamp again: the tria that holds the point is marked visited
  // and cannot be entered, so the walk fails and gives the start back.
  t = 1;
  EXPECT_EQ(s.run(&t, 2, 0, 0, 0, x, y), UG2_SRCH_NOT_FOUND);
  EXPECT_EQ(t, 1);
  t = 1;
  EXPECT_EQ(s.run(&t, 3, 0, 0, 0, x, y), UG2_SRCH_FOUND);
  EXPECT_EQ(t, holder);
  // Stamp 1 clears every mark, reached or not.
  s.marks.assign(s.marks.size(), 77);
  t = 1;
  EXPECT_EQ(s.run(&t, 1, 0, 0, 0, x, y), UG2_SRCH_FOUND);
  // Slot 0 belongs to no tria and is left out of the count.
  EXPECT_EQ(std::count(s.marks.begin() + 1, s.marks.end(), 77), 0);
}

TEST(Ug2Srch, ScanFindsWhatTheWalkCannotReachAcrossANotch)
{
  // The unit square with a notch cut from the right side (0.5 < x, 0.25 <
  // y < 0.75): a walk from the lower arm towards the upper arm leaves the
  // grid at the notch.
  const PlanarGrid full = fixtures::unit_square(8);
  PlanarGrid g;
  // All nodes are kept, including those that no remaining tria uses, so the node numbers of the
  // full grid stay valid.
  g.xy = full.xy;
  g.nnode = full.nnode;
  for (INT_ i = 1; i <= full.ntria; ++i) {
    const INT_ *n = &full.tria[3 * i];
    const double cx = (full.xy[2 * n[0]] + full.xy[2 * n[1]] + full.xy[2 * n[2]]) / 3;
    const double cy = (full.xy[2 * n[0] + 1] + full.xy[2 * n[1] + 1] + full.xy[2 * n[2] + 1]) / 3;
    // The centroid decides, which is unambiguous because the notch borders run along grid lines.
    if (!(cx > 0.5 && cy > 0.25 && cy < 0.75))
      g.add_tria(n[0], n[1], n[2]);
  }
  Search s{g};
  // Takes the first tria in the lower right corner, so the straight way to the upper arm crosses
  // the notch.
  INT_ start = 0;
  for (INT_ i = 1; i <= g.ntria && !start; ++i)
    if (g.xy[2 * g.tria[3 * i]] >= 0.875 && g.xy[2 * g.tria[3 * i] + 1] <= 0.125)
      start = i;
  ASSERT_NE(start, 0);
  // The point (0.93, 0.74) lies 0.01 below trias of height 0.125, a violation of 0.08. The
  // tolerance 0.2 accepts that; without it mode 1 fails, and mode 2 still returns the tria as the
  // nearest.
  struct Case {
    const char *what;
    INT_ mode;
    double t2, x, y;
    INT_ result;
  } cases[] = {
      {"inside the upper arm, mode 0", 0, 0, 0.9, 0.9, UG2_SRCH_NOT_FOUND},
      {"inside the upper arm, mode 1", 1, 0, 0.9, 0.9, UG2_SRCH_FOUND},
      // In the notch, just below the upper arm: no tria holds it, the upper
      // arm's boundary tria is the candidate within the tolerance.
      {"in the notch, mode 1 with a boundary tolerance", 1, 0.2, 0.93, 0.74, UG2_SRCH_FOUND},
      {"in the notch, mode 1 without", 1, 0, 0.93, 0.74, UG2_SRCH_NOT_FOUND},
      {"in the notch, mode 2 without", 2, 0, 0.93, 0.74, UG2_SRCH_NEAREST},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    INT_ t = start;
    ASSERT_EQ(s.run(&t, 1, c.mode, 0, c.t2, c.x, c.y), c.result);
    if (c.result == UG2_SRCH_NOT_FOUND) {
      // A failed scan must give back the start as well, not the last tria it looked at.
      EXPECT_EQ(t, start);
      continue;
    }
    double px, py;
    s.point(t, &px, &py);
    EXPECT_NEAR(px, c.x, 1e-12);
    EXPECT_NEAR(py, c.y, 1e-12);
    double cy = 0;
    for (int k = 0; k < 3; ++k)
      cy += g.xy[2 * g.tria[3 * t + k] + 1] / 3;
    EXPECT_GT(cy, 0.75); // a tria of the upper arm
  }
}

TEST(Ug2Srch, EmptyGridFindsNothing)
{
  INT_ t = 1;
  double w[3];
  INT_ marks[1] = {0};
  const double xy[2] = {0, 0};
  const INT_ none[3] = {0, 0, 0};
  // Even mode 2 has no nearest tria to offer when there are none. The start tria 1 does not exist
  // here, so it must not be read.
  EXPECT_EQ(ug2_srch(&t, 1, 2, 0, none, none, 0, 0, 0, 0, marks, w, xy), UG2_SRCH_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Orientation
// ---------------------------------------------------------------------------

TEST(Ug2Sign, OrientationTable)
{
  // A grid that is clockwise throughout is turned round and accepted, while a flat tria or a
  // mixture is an error that leaves the connectivity as it was.
  struct Case {
    const char *what;
    bool clockwise;
    bool flat_tria, mixed;
    INT_ status;
  } cases[] = {
      {"counter-clockwise", false, false, false, 0},
      {"clockwise", true, false, false, 0},
      {"one tria of zero area", false, true, false, 216},
      {"mixed", false, false, true, 216},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PlanarGrid g = fixtures::unit_square(3);
    if (c.clockwise)
      for (INT_ i = 1; i <= g.ntria; ++i)
        std::swap(g.tria[3 * i], g.tria[3 * i + 1]);
    // Repeating a node gives tria 4 an area of exactly zero.
    if (c.flat_tria)
      g.tria[3 * 4 + 2] = g.tria[3 * 4 + 1];
    if (c.mixed)
      std::swap(g.tria[3 * 5], g.tria[3 * 5 + 1]);
    const std::vector<INT_> before = g.tria;
    CapturedLines lines;
    EXPECT_EQ(ug2_sign(g.ntria, g.tria.data(), g.xy.data()), c.status);
    if (c.status) {
      EXPECT_EQ(lines.errors(),
                std::vector<std::string>{"*** ERROR 216 : found element with negative area ***"});
      EXPECT_EQ(g.tria, before);
    } else {
      EXPECT_TRUE(lines.errors().empty());
      EXPECT_EQ(fixtures::check_planar_grid(g, fixtures::reference_tria_neighbors(g.ntria, g.tria)), "");
      if (c.clockwise) {
        for (INT_ i = 1; i <= g.ntria; ++i) {
          // The turn exchanges the first and third node of each row and leaves the middle one, so
          // the node order is predictable.
          EXPECT_EQ(g.tria[3 * i], before[3 * i + 2]);
          EXPECT_EQ(g.tria[3 * i + 2], before[3 * i]);
        }
      }
    }
  }
  // With 0 trias the arrays are not touched, so null pointers are accepted.
  EXPECT_EQ(ug2_sign(0, nullptr, nullptr), 0);
}

TEST(Ug2Sign, TinyAreasAreNotMistakenForMixedSigns)
{
  // Areas of 1e-200: their product underflows, their signs do not.
  PlanarGrid g;
  g.add_node(0, 0);
  g.add_node(1e-100, 0);
  g.add_node(0, 1e-100);
  g.add_tria(1, 2, 3);
  // A second tria is needed for two areas to be compared. Their product, of order 1e-400, is below
  // the smallest positive double, about 5e-324, and becomes 0.
  g.add_tria(1, 2, 3);
  EXPECT_EQ(ug2_sign(g.ntria, g.tria.data(), g.xy.data()), 0);
}

// ---------------------------------------------------------------------------
// Compaction of marked trias
// ---------------------------------------------------------------------------

TEST(Ug2Reorder0, CompactionTable)
{
  // With nothing to move, position is ntria + 1 = 19; after a move it is ntria - marked + 1, so 4
  // marked trias give 15. The fraction is taken from the first marked tria on: trias 3 to 18 are
  // 16, of which 8 are marked. That 0.5 reaches the limit 0.5 but not 0.6, where position is 3,
  // the first marked tria.
  struct Case {
    const char *what;
    std::vector<INT_> marked; // tria numbers
    INT_ first;
    double fraction;
    INT_ position; // expected
    bool moved;
  } cases[] = {
      {"nothing marked", {}, 1, 0.0, 19, false},
      {"marked below the first tria considered", {2, 3}, 4, 0.0, 19, false},
      {"half the range marked, fraction 0.6", {3, 5, 7, 9, 11, 13, 15, 17}, 1, 0.6, 3, false},
      {"half the range marked, fraction 0.5", {3, 5, 7, 9, 11, 13, 15, 17}, 1, 0.5, 11, true},
      {"marked at the end already", {16, 17, 18}, 1, 0.0, 16, true},
      {"scattered", {1, 2, 8, 18}, 1, 0.2, 15, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PlanarGrid g = fixtures::unit_square(3); // 18 trias
    std::vector<INT_> nbr = fixtures::reference_tria_neighbors(g.ntria, g.tria);
    std::vector<INT_> flag(19, 0), map(19, -5);
    // Since flags move together with their trias, flag[t] - 100 gives the old number of the tria
    // now at t.
    for (INT_ t : c.marked)
      flag[t] = 100 + t; // each flag names its tria
    const std::vector<INT_> tria0 = g.tria, flag0 = flag;
    INT_ position = -1;
    ug2_reorder0(c.first, g.ntria, &position, nbr.data(), g.tria.data(), flag.data(), c.fraction, map.data());
    EXPECT_EQ(position, c.position);
    if (!c.moved) {
      EXPECT_EQ(g.tria, tria0);
      EXPECT_EQ(flag, flag0);
      continue;
    }
    // Unmarked trias first, marked after; every tria travelled with its flag.
    for (INT_ t = 1; t <= g.ntria; ++t) {
      // Holds for every tria only if the marked ones form one block that ends at ntria.
      EXPECT_EQ(flag[t] != 0, t >= position) << "tria " << t;
      if (flag[t]) {
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(g.tria[3 * t + k], tria0[3 * (flag[t] - 100) + k]);
      }
    }
    EXPECT_EQ(fixtures::check_planar_grid(g, nbr), "");
    // Rebuilding the table from the moved rows catches neighbor entries that still use an old
    // number.
    EXPECT_EQ(nbr, fixtures::reference_tria_neighbors(g.ntria, g.tria));
  }
}

// A grid large enough that the neighbour rows span many of the blocks the
// renumbering tests at once, with a finished lead of trias that stay put:
// every neighbour entry, in the lead and in the moved tail, must name the
// trias' new numbers.
TEST(Ug2Reorder0, FinishedLeadOnALargerGrid)
{
  for (INT_ first : {1, 40, 97, 120}) {
    SCOPED_TRACE("first " + std::to_string(first));
    PlanarGrid g = fixtures::unit_square(8); // 128 trias
    std::vector<INT_> nbr = fixtures::reference_tria_neighbors(g.ntria, g.tria);
    std::vector<INT_> flag(g.ntria + 1, 0), map(g.ntria + 1, -5);
    INT_ marked = 0;
    // Tria first is marked in any case, so the part that may move begins right at first. For first
    // = 120 the marked trias are 120, 122, 123, 125, 126 and 128, which puts position at 128 - 6 +
    // 1 = 123.
    for (INT_ t = first; t <= g.ntria; ++t)
      if (t % 3 != 1 || t == first) {
        flag[t] = 1;
        ++marked;
      }
    // Slot 0 and the rows of trias 1 to first - 1. Their nodes must stay, though their neighbor
    // entries can change when a neighbor moves.
    const std::vector<INT_> lead(g.tria.begin(), g.tria.begin() + 3 * first);
    INT_ position = -1;
    ug2_reorder0(first, g.ntria, &position, nbr.data(), g.tria.data(), flag.data(), 0.0, map.data());
    EXPECT_EQ(position, g.ntria - marked + 1);
    EXPECT_EQ(std::vector<INT_>(g.tria.begin(), g.tria.begin() + 3 * first), lead);
    for (INT_ t = 1; t <= g.ntria; ++t)
      EXPECT_EQ(flag[t] != 0, t >= position) << "tria " << t;
    EXPECT_EQ(fixtures::check_planar_grid(g, nbr), "");
    EXPECT_EQ(nbr, fixtures::reference_tria_neighbors(g.ntria, g.tria));
  }
}

TEST(Ug2Reorder0, WithoutNeighbors)
{
  PlanarGrid g = fixtures::unit_square(2);
  std::vector<INT_> flag(9, 0), map(9, 0);
  flag[1] = 1;
  INT_ position = 0;
  // The neighbor table is optional. Marked tria 1 has to end up last, at 8.
  ug2_reorder0(1, g.ntria, &position, nullptr, g.tria.data(), flag.data(), 0.0, map.data());
  EXPECT_EQ(position, 8);
  EXPECT_EQ(flag[8], 1);
  EXPECT_EQ(fixtures::check_planar_grid(g, fixtures::reference_tria_neighbors(g.ntria, g.tria)), "");
}

// ---------------------------------------------------------------------------
// Boundary nodes first
// ---------------------------------------------------------------------------

// unit_square(n) with its boundary loop, and the nodes numbered in a
// scrambled order so that boundary and interior nodes mix.
struct BoundedGrid {
  PlanarGrid g;
  // The braces create two zero entries, the unused row 0, so edge 1 starts at entry 2.
  std::vector<INT_> edge{0, 0};
  INT_ nedge = 0;
};

BoundedGrid scrambled_square(int n, unsigned seed)
{
  BoundedGrid b;
  b.g = fixtures::unit_square(n);
  auto id = [n](int i, int j) { return static_cast<INT_>(1 + i + (n + 1) * j); };
  std::vector<INT_> loop;
  // The four runs go counter-clockwise and each leaves out its last corner, which the next run
  // adds. Every boundary node therefore appears once, 4 n in all.
  for (int i = 0; i < n; ++i)
    loop.push_back(id(i, 0));
  for (int j = 0; j < n; ++j)
    loop.push_back(id(n, j));
  for (int i = n; i > 0; --i)
    loop.push_back(id(i, n));
  for (int j = n; j > 0; --j)
    loop.push_back(id(0, j));
  for (std::size_t k = 0; k < loop.size(); ++k) {
    // The modulo joins the last node to the first and closes the loop.
    b.edge.insert(b.edge.end(), {loop[k], loop[(k + 1) % loop.size()]});
    ++b.nedge;
  }
  std::vector<INT_> perm(static_cast<std::size_t>(b.g.nnode) + 1);
  std::iota(perm.begin(), perm.end(), 0);
  std::mt19937_64 rng(seed);
  // perm gives the new number of an old node. Entry 0 is kept out of the shuffle so that nodes
  // stay numbered from 1.
  std::shuffle(perm.begin() + 1, perm.end(), rng);
  std::vector<double> xy(b.g.xy.size());
  for (INT_ i = 1; i <= b.g.nnode; ++i) {
    xy[2 * perm[i]] = b.g.xy[2 * i];
    xy[2 * perm[i] + 1] = b.g.xy[2 * i + 1];
  }
  b.g.xy = xy;
  // Connectivity must be mapped with the same permutation as the coordinates, starting behind the
  // unused row.
  for (std::size_t k = 3; k < b.g.tria.size(); ++k)
    b.g.tria[k] = perm[b.g.tria[k]];
  for (std::size_t k = 2; k < b.edge.size(); ++k)
    b.edge[k] = perm[b.edge[k]];
  return b;
}

// Geometry of each tria and edge, independent of the numbering.
std::vector<double> geometry(const std::vector<double> &xy, const std::vector<INT_> &conn, int width)
{
  std::vector<double> out;
  // Starts at width to skip row 0 and lists the corner coordinates in connectivity order. Two
  // numberings of the same grid thus give equal vectors, provided element and corner order are
  // kept.
  for (std::size_t k = width; k < conn.size(); ++k)
    out.insert(out.end(), {xy[2 * conn[k]], xy[2 * conn[k] + 1]});
  return out;
}

TEST(Ug2Reorderb, BoundaryNodesComeFirstAndTheGeometryStays)
{
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    BoundedGrid b = scrambled_square(5, seed); // 36 nodes, 20 on the boundary
    const std::vector<double> tria_geo = geometry(b.g.xy, b.g.tria, 3),
                              edge_geo = geometry(b.g.xy, b.edge, 2);
    // Per-node data that must travel with the nodes: x + 10 y, and (x, y, i).
    std::vector<double> value(static_cast<std::size_t>(b.g.nnode) + 1), vec(3 * value.size());
    for (INT_ i = 1; i <= b.g.nnode; ++i) {
      value[i] = b.g.xy[2 * i] + 10 * b.g.xy[2 * i + 1];
      vec[3 * i] = b.g.xy[2 * i], vec[3 * i + 1] = b.g.xy[2 * i + 1], vec[3 * i + 2] = 0.5;
    }
    std::vector<INT_> map(value.size()), work(value.size());
    INT_ nb = 0;
    ug2_reorderb0(b.g.nnode, &nb, b.nedge, b.g.ntria, 0, b.edge.data(), b.g.tria.data(), nullptr, map.data(),
                  work.data(), value.data(), vec.data(), b.g.xy.data());
    EXPECT_EQ(nb, 20);
    std::vector<int> on_edge(value.size(), 0);
    // Taken from the edges after the call, so it reflects the new numbers.
    for (std::size_t k = 2; k < b.edge.size(); ++k)
      on_edge[b.edge[k]] = 1;
    for (INT_ i = 1; i <= b.g.nnode; ++i) {
      // Boundary nodes must fill 1 to nb without gaps, and no interior node may lie among them.
      EXPECT_EQ(on_edge[i], i <= nb ? 1 : 0) << "node " << i;
      EXPECT_EQ(value[i], b.g.xy[2 * i] + 10 * b.g.xy[2 * i + 1]);
      EXPECT_EQ(vec[3 * i], b.g.xy[2 * i]);
      EXPECT_EQ(vec[3 * i + 1], b.g.xy[2 * i + 1]);
      // Nodes are exchanged in pairs, so the map is its own inverse and can be read as old to new
      // or new to old.
      EXPECT_EQ(map[map[i]], i);
    }
    EXPECT_EQ(geometry(b.g.xy, b.g.tria, 3), tria_geo);
    EXPECT_EQ(geometry(b.g.xy, b.edge, 2), edge_geo);
  }
}

TEST(Ug2Reorderb, AllNodesOnTheBoundaryChangeNothing)
{
  // With n = 1 there are 4 nodes and no interior one, so there is nothing to exchange.
  BoundedGrid b = scrambled_square(1, 7);
  const BoundedGrid before = b;
  std::vector<INT_> map(5, -1), work(5);
  INT_ nb = 0;
  ug2_reorderb(b.g.nnode, &nb, b.nedge, b.g.ntria, 0, b.edge.data(), b.g.tria.data(), nullptr, map.data(),
               work.data(), b.g.xy.data());
  EXPECT_EQ(nb, 4);
  EXPECT_EQ(b.g.tria, before.g.tria);
  EXPECT_EQ(b.edge, before.edge);
  EXPECT_EQ(b.g.xy, before.g.xy);
}

TEST(Ug2Reorderb, QuadsAreRenumberedToo)
{
  // Two quads side by side inside a loop of 6 edges, plus one interior node
  // numbered first, used by a tria hanging off a quad edge.
  std::vector<double> xy = {0, 0, 0.5, 0.5, 0, 0, 1, 0, 2, 0, 2, 1, 1, 1, 0, 1};
  std::vector<INT_> edge = {0, 0, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 2};
  std::vector<INT_> quad = {0, 0, 0, 0, 2, 3, 6, 7, 3, 4, 5, 6};
  std::vector<INT_> tria = {0, 0, 0, 1, 2, 3};
  // Nodes 2 to 7 lie on the loop, so the 6 boundary nodes belong in 1 to 6. Only node 7 is beyond
  // that range and only node 1 is in its way.
  ASSERT_EQ(ug2_reorderb2(7, 6, 1, 2, edge.data(), tria.data(), quad.data(), nullptr, nullptr, xy.data()), 0);
  // Node 1 (interior) exchanged with node 7, the highest boundary node.
  EXPECT_EQ(quad, (std::vector<INT_>{0, 0, 0, 0, 2, 3, 6, 1, 3, 4, 5, 6}));
  EXPECT_EQ(tria, (std::vector<INT_>{0, 0, 0, 7, 2, 3}));
  // Entries 11 and 12 are the end of edge 5 and the start of edge 6, the two places that named
  // node 7.
  EXPECT_EQ(edge[11], 1);
  EXPECT_EQ(edge[12], 1);
  // The coordinates have changed places too: node 7 now has the interior x of 0.5, and node 1 the
  // corner (0, 1).
  EXPECT_EQ(xy[14], 0.5);
  EXPECT_EQ(xy[2], 0.0);
  EXPECT_EQ(xy[3], 1.0);
}

TEST(Ug2Reorderb, AllocationFailureChangesNothing)
{
  BoundedGrid b = scrambled_square(3, 11);
  const BoundedGrid before = b;
  // Fails the first and then the second allocation. Both rounds use the same grid, which works
  // because a failed call must leave it as it was.
  for (long nth : {1L, 2L}) {
    CapturedLines lines;
    ug_fail_allocation_after(nth);
    const INT_ status = ug2_reorderb2(b.g.nnode, b.nedge, b.g.ntria, 0, b.edge.data(), b.g.tria.data(),
                                      nullptr, nullptr, nullptr, b.g.xy.data());
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, 100208);
    EXPECT_EQ(lines.errors(),
              std::vector<std::string>{"*** ERROR 100208 : unable to allocate required memory ***"});
    EXPECT_EQ(b.g.tria, before.g.tria);
    EXPECT_EQ(b.g.xy, before.g.xy);
  }
}

} // namespace
