/*
 * Exercises the connectivity routines of planar tria grids: trias by node, neighbors by tria,
 * boundary edge numbering, recovery of the edge links and extraction of edges by ID. Every table
 * is 1-based with slot 0 left unused, so tria rows start at entry 3 and edge rows at entry 2. The
 * steps build on each other: the node list feeds the neighbor search, and the zeros in the
 * neighbor rows are what the edge numbering turns into negative edge numbers. Failure paths are
 * driven by a countdown that makes a chosen allocation fail, with the error lines captured for
 * comparison.
 */
#include "ug23_fixtures.h"

#include <cmath>

using namespace fixtures;

namespace
{

// Starts from a null list of capacity 0, so ug2_ielin has to allocate it, and frees it once the
// neighbors are built. The checks are EXPECT because ASSERT needs a function returning void. The
// -5 fill stays in slot 0, so callers compare from entry 3 on.
std::vector<INT_> planar_neighbors(const PlanarGrid &g)
{
  INT_ capacity = 0, length = 0;
  INT_ *list = nullptr;
  std::vector<INT_> index(g.nnode + 2), nbr(3 * (g.ntria + 1), -5);
  EXPECT_EQ(ug2_ielin(1, g.ntria, &capacity, g.nnode, &length, g.tria.data(), nullptr, &list, index.data()),
            0);
  EXPECT_EQ(ug2_ieliel(g.ntria, list, g.tria.data(), index.data(), nbr.data()), 0);
  ug_free(list);
  return nbr;
}

// Boundary edges of a tria grid by counting, then numbering.
std::vector<INT_> boundary_edges(const PlanarGrid &g, std::vector<INT_> &nbr, INT_ *count)
{
  *count = 0;
  // With a null edge array the call only counts. The second call takes that count as its limit,
  // stores the node pairs and writes minus the edge number into nbr, so nbr is changed for the
  // caller.
  ug2_inibe(g.ntria, count, nbr.data(), g.tria.data(), nullptr);
  std::vector<INT_> edges(2 * (*count + 1), 0);
  ug2_inibe(g.ntria, count, nbr.data(), g.tria.data(), edges.data());
  return edges;
}

// A negative capacity pins the caller's array: it may be filled up to that size but not replaced.
// Grid big needs 8 * 3 = 24 entries and fails against 10, while g needs 6 and fits.
TEST(PlanarLists, PinnedListFailsAndGrowableListGrows)
{
  const PlanarGrid g = unit_square(1);   // 2 trias, 6 list entries
  const PlanarGrid big = unit_square(2); // 8 trias, 24 entries
  INT_ length = 0;
  std::vector<INT_> index(big.nnode + 2);
  // pinned: capacity -10 for a total of 24
  INT_ pinned[11];
  // Eleven places hold entries 1 to 10 after the unused slot 0, which is what a capacity of 10
  // means here.
  INT_ *list = pinned;
  INT_ capacity = -10;
  CapturedLines lines;
  EXPECT_EQ(
      ug2_ielin(1, big.ntria, &capacity, big.nnode, &length, big.tria.data(), nullptr, &list, index.data()),
      100204);
  EXPECT_EQ(list, pinned);
  EXPECT_EQ(capacity, -10);
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 100204 : unable to allocate required memory ***"}));
  // pinned and large enough
  EXPECT_EQ(ug2_ielin(1, g.ntria, &capacity, g.nnode, &length, g.tria.data(), nullptr, &list, index.data()),
            0);
  EXPECT_EQ(list, pinned);
  EXPECT_EQ(length, 6);

  // growable: capacity 10 grows to the total
  list = static_cast<INT_ *>(ug_malloc(&length, 11 * sizeof(INT_)));
  // A positive capacity lets ug2_ielin replace the array, so list must come from ug_malloc and may
  // point elsewhere afterwards.
  capacity = 10;
  EXPECT_EQ(
      ug2_ielin(1, big.ntria, &capacity, big.nnode, &length, big.tria.data(), nullptr, &list, index.data()),
      0);
  EXPECT_EQ(capacity, 24);
  EXPECT_EQ(length, 24);
  ug_free(list);
}

TEST(PlanarLists, FailedGrowthKeepsCapacity)
{
  const PlanarGrid big = unit_square(2);
  INT_ length = 0, capacity = 4;
  INT_ *list = static_cast<INT_ *>(ug_malloc(&length, 5 * sizeof(INT_)));
  INT_ *const before = list;
  std::vector<INT_> index(big.nnode + 2);
  CapturedLines lines;
  // Armed after the set-up allocation, so that the growth from 4 to 24 entries is the request that
  // fails. List and capacity must keep describing the old array, which the caller still has to
  // free.
  ug_fail_allocation_after(1);
  EXPECT_EQ(
      ug2_ielin(1, big.ntria, &capacity, big.nnode, &length, big.tria.data(), nullptr, &list, index.data()),
      100201);
  ug_fail_allocation_after(0);
  EXPECT_EQ(capacity, 4);
  EXPECT_EQ(list, before);
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 100201 : unable to allocate required memory ***"}));
  ug_free(list);
}

TEST(PlanarNeighbors, TwoTriasAndTheirBoundaryEdges)
{
  PlanarGrid g;
  g.add_node(0, 0);
  g.add_node(1, 0);
  g.add_node(0, 1);
  g.add_node(1, 1);
  g.add_tria(1, 2, 3);
  g.add_tria(3, 2, 4);
  std::vector<INT_> nbr = planar_neighbors(g);
  // Neighbor k lies across the edge opposite node k. Nodes 2 and 3 are shared: that edge is
  // opposite the first node of tria 1 and the third node of tria 2, hence the 2 in entry 0 and the
  // 1 in entry 5.
  EXPECT_EQ(std::vector<INT_>(nbr.begin() + 3, nbr.end()), (std::vector<INT_>{2, 0, 0, 0, 0, 1}));
  INT_ count = 0;
  const std::vector<INT_> edges = boundary_edges(g, nbr, &count);
  EXPECT_EQ(count, 4);
  // Edges are numbered in tria order, then by position in the row. Tria 1 (1, 2, 3) gives 3->1
  // opposite node 2 and 1->2 opposite node 3; tria 2 (3, 2, 4) gives 2->4 and 4->3.
  EXPECT_EQ(std::vector<INT_>(edges.begin() + 2, edges.end()), (std::vector<INT_>{3, 1, 1, 2, 2, 4, 4, 3}));
  EXPECT_EQ(std::vector<INT_>(nbr.begin() + 3, nbr.end()), (std::vector<INT_>{2, -1, -2, -3, -4, 1}));
}

TEST(PlanarNeighbors, UnitSquareGridIsConsistentWithFourNBoundaryEdges)
{
  for (int n : {1, 3, 8}) {
    const PlanarGrid g = unit_square(n);
    std::vector<INT_> nbr = planar_neighbors(g);
    const std::vector<INT_> reference = reference_tria_neighbors(g.ntria, g.tria);
    // Both comparisons come before boundary_edges, which replaces the zeros in nbr with negative
    // edge numbers.
    EXPECT_TRUE(std::equal(nbr.begin() + 3, nbr.end(), reference.begin() + 3)) << "n = " << n;
    EXPECT_EQ(check_planar_grid(g, nbr), "") << "n = " << n;
    INT_ count = 0;
    std::vector<INT_> edges = boundary_edges(g, nbr, &count);
    EXPECT_EQ(count, 4 * n);
    // The numbered edges close into one counter-clockwise loop.
    EdgeGrid loop;
    loop.xy = g.xy;
    loop.nnode = g.nnode;
    loop.edge = edges;
    loop.nedge = count;
    EXPECT_NEAR(signed_area(loop), 1.0, 1e-12);
    // ... with next and previous edges linked all round
    INT_ capacity = 0, length = 0, objects = 0;
    INT_ *list = nullptr;
    std::vector<INT_> index(g.nnode + 2), work(count + 1), enbr(2 * (count + 1)), mark(count + 1),
        obj(count + 1);
    // ASSERT, since the calls below read the list that this one allocates.
    ASSERT_EQ(ug2_ibein(count, &capacity, g.nnode, &length, edges.data(), &list, index.data()), 0);
    EXPECT_EQ(ug2_ibeibe(0, 0, 0, 0, count, 2, list, edges.data(), index.data(), work.data(), enbr.data(),
                         mark.data(), g.xy.data()),
              0);
    ug_free(list);
    EXPECT_EQ(check_loops(count, edges, enbr), "");
    ug2_iboibe(0, count, &objects, enbr.data(), obj.data());
    EXPECT_EQ(objects, 1);
  }
}

TEST(PlanarNeighbors, NumberingStopsAtTheGivenEdgeCount)
{
  const PlanarGrid g = unit_square(2);
  std::vector<INT_> nbr = planar_neighbors(g);
  INT_ count = 3; // the caller sized its array for 3 edges, the grid has 8
  // Room for edges 1 to 3 after slot 0. A fourth edge would land in entries 8 and 9, past the end
  // of the vector.
  std::vector<INT_> edges(2 * 4, 0);
  ug2_inibe(g.ntria, &count, nbr.data(), g.tria.data(), edges.data());
  EXPECT_EQ(count, 3);
}

// The unit square n = 2 with its boundary edges unlinked again.
struct Recovery {
  PlanarGrid g = unit_square(2);
  std::vector<INT_> nbr, edges, edge_work, node_work, opp, bet, mark;
  INT_ count = 0;
  Recovery()
  {
    nbr = planar_neighbors(g);
    edges = boundary_edges(g, nbr, &count);
    // Negative entries are the edge links made by boundary_edges. Setting them to 0 leaves a plain
    // neighbor table, so ug2_ielibe has to find the links again from the node numbers.
    for (INT_ &e : nbr)
      e = std::max<INT_>(e, 0);
    edge_work.assign(count + 2, 0);
    node_work.assign(g.nnode + 1, 0);
    // The -9 marks entries that a run has not written.
    opp.assign(count + 2, -9);
    bet.assign(count + 2, -9);
    mark.assign(count + 2, 0);
  }
  // A run can change nbr, opp, bet and mark, so each task in the tests starts from a fresh
  // Recovery.
  int run(INT_ task, INT_ msg, INT_ *unrecovered)
  {
    return ug2_ielibe(task, msg, count, g.ntria, g.nnode, unrecovered, nbr.data(), edges.data(),
                      g.tria.data(), edge_work.data(), node_work.data(), opp.data(), bet.data(), mark.data());
  }
};

TEST(BoundaryRecovery, EdgesHeldInTheirDirectionAndReversed)
{
  PlanarGrid g;
  g.add_node(0, 0);
  g.add_node(1, 0);
  g.add_node(0, 1);
  g.add_tria(1, 2, 3);
  // Edge 1 is 2->1 and edge 2 is 1->2. The tria (1, 2, 3) runs 1->2, so a first argument of 1
  // finds it for edge 2 and -1 finds it for edge 1.
  const INT_ edge[] = {0, 0, 2, 1, 1, 2};
  INT_ ework[3], nwork[4], result[3] = {7, 7, 7};
  ug2_ielibe0(1, 2, 1, 3, edge, g.tria.data(), ework, nwork, result);
  EXPECT_EQ(result[1], 0);
  EXPECT_EQ(result[2], 1);
  ug2_ielibe0(-1, 2, 1, 3, edge, g.tria.data(), ework, nwork, result);
  EXPECT_EQ(result[1], 1);
  EXPECT_EQ(result[2], 0);
}

TEST(BoundaryRecovery, AllEdgesRecoveredLinksTheTrias)
{
  Recovery r;
  INT_ unrecovered = -1;
  CapturedLines lines;
  EXPECT_EQ(r.run(0, 2, &unrecovered), 0);
  EXPECT_EQ(unrecovered, 0);
  EXPECT_EQ(lines.messages(),
            (std::vector<std::string>{"Boundary Recovery  : Unrecovered Edges =         0"}));
  std::vector<INT_> bet2(r.count + 1);
  // Derives the tria of each edge from the negative entries in nbr alone, which cross-checks the
  // bet array filled by the recovery itself.
  ASSERT_EQ(ug2_ielibe2(r.count, r.g.ntria, r.nbr.data(), bet2.data()), 0);
  for (INT_ e = 1; e <= r.count; ++e) {
    EXPECT_EQ(bet2[e], r.bet[e]);
    EXPECT_NE(r.bet[e], 0);
  }
  // Task 1 also wants the trias on the other side: a lone grid has none.
  Recovery o;
  // Each outer edge has a tria on one side only, so every edge counts as failed and is marked -1.
  EXPECT_EQ(o.run(1, 0, &unrecovered), 200207);
  for (INT_ e = 1; e <= o.count; ++e)
    EXPECT_EQ(o.mark[e], -1);
}

TEST(BoundaryRecovery, UnrecoveredEdgesPerTask)
{
  struct Case {
    INT_ task;
    int result;
    bool marked, linked;
  };
  // With one edge missing, task -1 reports it and returns 0, task 0 fails and marks it, and task 2
  // carries on with the others.
  for (const Case &c : {Case{-1, 0, false, false}, Case{0, 200208, true, false}, Case{2, 0, false, true}}) {
    Recovery r;
    r.edges[3] = 9; // edge 1 now runs corner to corner: no tria holds it
    // The stale link sits on the edge of tria 1 opposite node 1, which is interior. It shows
    // whether a run rewrote the neighbor rows: untouched rows keep this single negative entry.
    r.nbr[3 * 1] = -77;
    INT_ unrecovered = -1;
    EXPECT_EQ(r.run(c.task, 0, &unrecovered), c.result) << "task " << c.task;
    EXPECT_EQ(unrecovered, 1);
    EXPECT_EQ(r.mark[1], c.marked ? -1 : 0) << "task " << c.task;
    INT_ negative = 0;
    for (INT_ i = 1; i <= r.g.ntria; ++i)
      for (int k = 0; k < 3; ++k)
        negative += r.nbr[3 * i + k] < 0;
    // task 2 clears the stale entry and links the 7 recovered edges
    EXPECT_EQ(negative, c.linked ? 7 : 1) << "task " << c.task;
  }
}

TEST(BoundaryRecovery, EdgeWithoutTriaIsAnError)
{
  Recovery r;
  CapturedLines lines;
  std::vector<INT_> bet(r.count + 1);
  // The constructor has cleared the links, so no tria names any edge. With 0 edges the same table
  // is no error.
  EXPECT_EQ(ug2_ielibe2(r.count, r.g.ntria, r.nbr.data(), bet.data()), 213);
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{
                "*** ERROR 213 : error in boundary element to boundary edge connectivity ***"}));
  EXPECT_EQ(ug2_ielibe2(0, r.g.ntria, r.nbr.data(), bet.data()), 0);
}

TEST(PlanarUtilities, LargestNodeAndElementEstimate)
{
  const INT_ edge[] = {0, 0, 3, 7, 7, 2};
  INT_ n = -1;
  // The result is the highest node number used, 7, and not the count of 3 distinct nodes. Without
  // edges n is reset to 0.
  ug2_nnodeb(2, &n, edge);
  EXPECT_EQ(n, 7);
  ug2_nnodeb(0, &n, edge);
  EXPECT_EQ(n, 0);

  PlanarGrid g;
  g.add_node(0, 0);
  g.add_node(1, 0);
  g.add_node(0, 1);
  g.add_tria(1, 2, 3);
  std::vector<double> h = {0, 1, 1, 1};
  CapturedLines lines;
  // The tria has area 0.5. The expected counts fit 2 * area / h^2: 1 / 1 = 1 here, and 1 / 0.01 =
  // 100 below for spacing 0.1.
  EXPECT_EQ(ug2_nelem_est(2, 1, g.tria.data(), h.data(), g.xy.data()), 1);
  EXPECT_EQ(lines.messages(),
            (std::vector<std::string>{"Maximum Estimate   : Elements          =         1"}));
  h = {0, 0.1, 0.1, 0.1};
  EXPECT_EQ(ug2_nelem_est(0, 1, g.tria.data(), h.data(), g.xy.data()), 100);
  h = {0, 0, 0, 0};
  // Zero spacing must give an estimate of 0 instead of a division by zero.
  EXPECT_EQ(ug2_nelem_est(0, 1, g.tria.data(), h.data(), g.xy.data()), 0);
  EXPECT_EQ(ug2_nelem_est(0, 0, g.tria.data(), h.data(), g.xy.data()), 0);
}

TEST(PlanarUtilities, EdgeAndNodeVectors)
{
  EdgeGrid g = square_loop(true);
  std::vector<double> ev(2 * 5), nv(2 * 5);
  ug2_bev(g.nedge, g.edge.data(), g.xy.data(), ev.data());
  // The edge vector is the normal to the left of the edge, which for a counter-clockwise loop
  // points into the square.
  EXPECT_EQ(std::vector<double>(ev.begin() + 2, ev.begin() + 4), (std::vector<double>{0, 1})); // (0,0)->(1,0)
  ug2_bv(g.nedge, g.nnode, g.edge.data(), ev.data(), nv.data());
  const double r = std::sqrt(0.5);
  // node vectors point into the square along the diagonals
  const std::vector<double> expected = {r, r, -r, r, -r, -r, r, -r};
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(nv[2 + i], expected[i], 1e-15);
}

// Two loops with IDs 1 and 2; extract ID 2.
struct EdgeExtract {
  EdgeGrid g;
  std::vector<INT_> ids = {0, 1, 1, 1, 1, 2, 2, 2, 2};
  // The values name their edge, so an output of 15 to 18 shows that edges 5 to 8 were copied in
  // order.
  std::vector<INT_> a1 = {0, 11, 12, 13, 14, 15, 16, 17, 18}, a2 = {0, 21, 22, 23, 24, 25, 26, 27, 28};
  std::vector<double> a3 = {0, 3.1, 3.2, 3.3, 3.4, 3.5, 3.6, 3.7, 3.8},
                      a4 = {0, 4.1, 4.2, 4.3, 4.4, 4.5, 4.6, 4.7, 4.8};
  INT_ ne = -1, nn = -1;
  INT_ *o1 = nullptr, *o2 = nullptr, *conn = nullptr;
  double *t3 = nullptr, *t4 = nullptr, *xy = nullptr;
  EdgeExtract()
  {
    // The loops use nodes 1 to 4 and 5 to 8. The second runs clockwise, so its extracted edges
    // read 1->4, 4->3, 3->2, 2->1 after nodes 5 to 8 become 1 to 4.
    add_square_loop(g, 0, 0, 3, true);
    add_square_loop(g, 1, 1, 1, false);
  }
  ~EdgeExtract()
  {
    // The instance owns the six output arrays, whether they came from the extraction or were set
    // by a test beforehand.
    for (void *p : {static_cast<void *>(o1), static_cast<void *>(o2), static_cast<void *>(conn),
                    static_cast<void *>(t3), static_cast<void *>(t4), static_cast<void *>(xy)})
      ug_free(p);
  }
  int run(INT_ id)
  {
    return ug2_extract_edge(id, g.nedge, g.nnode, &ne, &nn, a1.data(), a2.data(), ids.data(), g.edge.data(),
                            &o1, &o2, &conn, a3.data(), a4.data(), g.xy.data(), &t3, &t4, &xy);
  }
};

TEST(EdgeExtraction, OneIdWithItsNodeArraysSizedHere)
{
  EdgeExtract x;
  INT_ err = 0;
  x.t4 = static_cast<double *>(ug_malloc(&err, sizeof(double))); // too small: it is resized
  ASSERT_EQ(x.run(2), 0);
  EXPECT_EQ(x.ne, 4);
  EXPECT_EQ(x.nn, 4);
  EXPECT_EQ(std::vector<INT_>(x.conn + 2, x.conn + 10), (std::vector<INT_>{1, 4, 4, 3, 3, 2, 2, 1}));
  EXPECT_EQ(std::vector<INT_>(x.o1 + 1, x.o1 + 5), (std::vector<INT_>{15, 16, 17, 18}));
  EXPECT_EQ(std::vector<INT_>(x.o2 + 1, x.o2 + 5), (std::vector<INT_>{25, 26, 27, 28}));
  EXPECT_EQ(std::vector<double>(x.t3 + 1, x.t3 + 5), (std::vector<double>{3.5, 3.6, 3.7, 3.8}));
  EXPECT_EQ(std::vector<double>(x.t4 + 1, x.t4 + 5), (std::vector<double>{4.5, 4.6, 4.7, 4.8}));
  EXPECT_EQ(std::vector<double>(x.xy + 2, x.xy + 4), (std::vector<double>{1, 1}));
}

TEST(EdgeExtraction, UnusedIdGivesEmptyArrays)
{
  EdgeExtract x;
  // No edge carries ID 9. That is a success with zero counts, and the connectivity and coordinate
  // arrays are still allocated.
  ASSERT_EQ(x.run(9), 0);
  EXPECT_EQ(x.ne, 0);
  EXPECT_EQ(x.nn, 0);
  EXPECT_NE(x.conn, nullptr);
  EXPECT_NE(x.xy, nullptr);
}

TEST(EdgeExtraction, AllocationFailureTakesBackEveryOutput)
{
  // allocations: arrays 1, 2, connectivity, coordinates, map (100210);
  // targets 3, 4 and the shrinking (100211). Each fails in turn until a run
  // needs no more allocations than were made.
  for (long n = 1;; ++n) {
    EdgeExtract x;
    CapturedLines lines;
    ug_fail_allocation_after(n);
    const int status = x.run(2);
    // Switched off at once: when the run needed fewer than n allocations, the countdown is still
    // pending and would hit a later one.
    ug_fail_allocation_after(0);
    if (status == 0) {
      EXPECT_GT(n, 8) << "every allocation was tried";
      break;
    }
    // Bounds the loop should a run keep failing for every n.
    ASSERT_LE(n, 12);
    const int expected = n <= 5 ? 100210 : 100211;
    EXPECT_EQ(status, expected) << "allocation " << n;
    EXPECT_TRUE(!x.o1 && !x.o2 && !x.conn && !x.t3 && !x.t4 && !x.xy) << "allocation " << n;
    EXPECT_EQ(x.ne + x.nn, 0);
    EXPECT_EQ(lines.errors(), (std::vector<std::string>{ug_sprintf(
                                  "*** ERROR %d : unable to allocate required memory ***", expected)}));
  }
}

} // namespace

namespace
{

// An internal boundary edge 1 -> 4 along the diagonal of the unit square:
// tria 2 (1, 4, 3) holds it in its direction, tria 1 (1, 2, 4) reversed.
TEST(BoundaryRecovery, InternalEdgeBetweenTwoTrias)
{
  struct Case {
    INT_ task;
    std::vector<INT_> nbr; // after the call, trias 1 and 2
  };
  // The diagonal lies opposite node 2 in tria 1 (entry 4) and opposite node 3 in tria 2 (entry 8).
  // Entry 8 becomes -1, the link to edge 1, in every task. Entry 4 starts as 2: task 1 sets it to
  // 0, task -1 turns it to -2 and task 0 leaves it.
  for (const Case &c : {Case{1, {0, 0, 0, 0, 0, 0, 0, 0, -1}}, Case{-1, {0, 0, 0, 0, -2, 0, 0, 0, -1}},
                        Case{0, {0, 0, 0, 0, 2, 0, 0, 0, -1}}}) {
    const PlanarGrid g = unit_square(1);
    std::vector<INT_> nbr = reference_tria_neighbors(g.ntria, g.tria);
    const INT_ edge[] = {0, 0, 1, 4};
    INT_ ework[2], nwork[5], opp[2] = {0, -9}, bet[2] = {0, -9}, mark[2] = {0, 0}, unrecovered = -1;
    EXPECT_EQ(ug2_ielibe(c.task, 0, 1, g.ntria, g.nnode, &unrecovered, nbr.data(), edge, g.tria.data(), ework,
                         nwork, opp, bet, mark),
              0)
        << "task " << c.task;
    EXPECT_EQ(unrecovered, 0);
    EXPECT_EQ(bet[1], 2);
    if (c.task != 0) {
      EXPECT_EQ(opp[1], 1);
    }
    EXPECT_EQ(nbr, c.nbr) << "task " << c.task;
  }
}

} // namespace
