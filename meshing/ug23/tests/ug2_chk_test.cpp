/*
 * Runs the library's checks for planar tria grids and for boundary-edge loops on small hand-built
 * grids, and compares status codes, mark arrays and reported lines with exact expectations. The
 * tria tests take their neighbours from a reference builder or write them by hand, so a wrong link
 * can be planted on purpose. The edge tests go through run_chkbedge, which may change the grid it
 * is given; the loop table then rebuilds the links with topology() and examines the changed grid.
 * Captured lines live in storage shared by all captures, so a test reads or copies them before
 * another capture starts.
 */
#include "ug23_fixtures.h"

using namespace fixtures;

namespace
{

// ---------------------------------------------------------------------------
// Tria grid checks
// ---------------------------------------------------------------------------

std::vector<INT_> neighbors_of(const PlanarGrid &g)
{
  // The links come from an edge map and not from the library, so an error in the library's own
  // neighbour builder cannot hide one in the check. Edges with a single tria get 0.
  return reference_tria_neighbors(g.ntria, g.tria);
}

TEST(PlanarChecks, ValidGridPassesWithItsReportLines)
{
  const PlanarGrid g = unit_square(2);
  const std::vector<INT_> nbr = neighbors_of(g);
  // The capture has to exist before the call, because its constructor empties the shared lists and
  // registers the callbacks that fill them.
  CapturedLines lines;
  // Two cells per side give 3 * 3 = 9 nodes and 2 * 2 * 2 = 8 trias, the two counts expected in
  // the report line.
  EXPECT_EQ(ug2_chk(2, 1, g.ntria, g.nnode, nbr.data(), g.tria.data(), 0.1, g.xy.data()), 0);
  EXPECT_EQ(lines.messages(), (std::vector<std::string>{
                                  "Checking           : Nodes, Elements   =         9         8",
                                  "Checking           : Connectivity OK", "Checking           : Area OK"}));
}

TEST(PlanarChecks, ConnectivityAndAreaFaults)
{
  struct Case {
    const char *name;
    int area_test;
    double tol;
    int expected;
  };
  // 1 (0,0), 2 (1,0), 3 (0,1), 4 (1,1), 5 (1.1, 0.5): trias (1,2,3), (3,2,4)
  auto grid = [] {
    PlanarGrid g;
    g.add_node(0, 0);
    g.add_node(1, 0);
    g.add_node(0, 1);
    g.add_node(1, 1);
    g.add_node(1.1, 0.5);
    g.add_tria(1, 2, 3);
    g.add_tria(3, 2, 4);
    return g;
  };
  {
    PlanarGrid g = grid();
    std::vector<INT_> nbr = neighbors_of(g);
    // Entry 2 of tria 2 lies opposite its node 4, on the edge 3-2 shared with tria 1. Tria 1 still
    // names tria 2 in its entry 0, so the link holds in one direction only and the status is 201.
    nbr[3 * 2 + 2] = 0; // tria 2 forgets tria 1
    CapturedLines lines;
    EXPECT_EQ(ug2_chk(0, 0, g.ntria, g.nnode, nbr.data(), g.tria.data(), 0, g.xy.data()), 201);
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR 201 : element connectivity is not valid ***"}));
  }
  {
    PlanarGrid g = grid();
    g.tria[3 * 2] = 2; // tria 2 as (2, 3, 4): the shared edge runs the same way in both
    g.tria[3 * 2 + 1] = 3;
    // The links are reciprocal here: entry 0 of tria 1 names tria 2 and entry 2 of tria 2 names
    // tria 1. Only the direction is wrong, since both trias run through the shared edge from 2 to
    // 3, and this has its own number, 200.
    std::vector<INT_> nbr = {0, 0, 0, 2, 0, 0, 0, 0, 1};
    CapturedLines lines;
    EXPECT_EQ(ug2_chk(0, 0, g.ntria, g.nnode, nbr.data(), g.tria.data(), 0, g.xy.data()), 200);
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR 200 : element connectivity is not valid ***"}));
    // With all links 0 there is no shared edge to object to, so the same grid reaches the area
    // test. Tria (2, 3, 4) has twice the area -1 and fails the sign test.
    const std::vector<INT_> none(3 * (g.ntria + 1), 0);
    EXPECT_EQ(ug2_chk(0, 2, g.ntria, g.nnode, none.data(), g.tria.data(), 0, g.xy.data()), 202);
    EXPECT_EQ(lines.errors().back(), "*** ERROR 202 : found element with negative area ***");
  }
  {
    PlanarGrid g = grid();
    g.add_tria(2, 5, 4); // thin: twice the area 0.1 against L = 1
    const std::vector<INT_> nbr = neighbors_of(g);
    CapturedLines lines;
    // The thin tria's 0.1 lies between the tolerances 0.05 and 0.5, so area test 1 accepts it with
    // the first and refuses it with the second. Tests 2 and 0 are given a tolerance of 1.0 that it
    // could not meet, which shows that they do not apply it.
    for (const Case &c : {Case{"relative, loose", 1, 0.05, 0}, Case{"relative, strict", 1, 0.5, 202},
                          Case{"sign only", 2, 1.0, 0}, Case{"none", 0, 1.0, 0}})
      EXPECT_EQ(ug2_chk(0, c.area_test, g.ntria, g.nnode, nbr.data(), g.tria.data(), c.tol, g.xy.data()),
                c.expected)
          << c.name;
  }
}

TEST(PlanarChecks, AreaCheckMarksEveryFailingTria)
{
  PlanarGrid g = unit_square(2);
  // Exchanging two nodes of a tria reverses its orientation, so trias 3 and 6 get a negative area
  // while the other six stay positive.
  std::swap(g.tria[3 * 3 + 1], g.tria[3 * 3 + 2]);
  std::swap(g.tria[3 * 6 + 1], g.tria[3 * 6 + 2]);
  // The fill value 5 is neither of the two marks, so the comparison below shows what was written:
  // passing trias are reset to 0, failing ones get -1, and the unused entry 0 keeps its 5.
  std::vector<INT_> mark(g.ntria + 1, 5);
  CapturedLines lines;
  EXPECT_EQ(ug2_chkarea(0, g.ntria, g.tria.data(), mark.data(), g.xy.data(), 0.0), 227);
  EXPECT_EQ(mark, (std::vector<INT_>{5, 0, 0, -1, 0, 0, -1, 0, 0}));
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 227 : found element with negative area ***"}));
  // The mark array is optional, and the status is still returned without it. The count below stays
  // at 1 because the same capture is still collecting.
  EXPECT_EQ(ug2_chkarea(-2, g.ntria, g.tria.data(), nullptr, g.xy.data(), 0.0), 227);
  EXPECT_EQ(lines.errors().size(), 1u); // -2 is silent
}

TEST(PlanarChecks, LargestAngle)
{
  PlanarGrid g;
  g.add_node(0, 0);
  g.add_node(1, 0);
  g.add_node(0, 1);
  g.add_node(0.5, 0.8660254037844386);
  g.add_tria(1, 2, 4); // equilateral
  g.add_tria(1, 2, 3); // right angle at node 1
  std::vector<INT_> mark(3, 9);
  CapturedLines lines;
  // A limit of 0 switches the test off, so not even the report lines appear.
  EXPECT_EQ(ug2_chkq(2, 2, g.tria.data(), mark.data(), g.xy.data(), 0), 0); // off
  EXPECT_TRUE(lines.messages().empty());
  EXPECT_EQ(ug2_chkq(2, 2, g.tria.data(), mark.data(), g.xy.data(), 120), 0);
  EXPECT_EQ(lines.messages(),
            (std::vector<std::string>{"Checking Max-Angle : Elements          =         2",
                                      "Checking Max-Angle : All Angles       <=       120"}));
  // The limit of 80 degrees lies between the largest angles of the two trias, 60 and 90, so only
  // the second is marked.
  EXPECT_EQ(ug2_chkq(0, 2, g.tria.data(), mark.data(), g.xy.data(), 80), 212);
  EXPECT_EQ(mark, (std::vector<INT_>{9, 0, -1}));
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 212 : found element with poor quality ***"}));
  // Two of the three nodes coincide, so there is no proper angle to compare; the limit of 179
  // shows that such a tria is not let through by a generous limit.
  g.add_tria(1, 1, 2); // degenerate: fails any limit
  EXPECT_EQ(ug2_chkq(0, 3, g.tria.data(), nullptr, g.xy.data(), 179), 212);
}

// ---------------------------------------------------------------------------
// Boundary-edge grids
// ---------------------------------------------------------------------------

struct EdgeCheck {
  // The start value -1 is none of the status codes expected below, so a result that was never
  // filled in cannot pass for a success.
  int status = -1;
  std::vector<INT_> mark;
  std::vector<std::string> messages, errors;
};

// Runs the boundary-edge check and returns all its results together. The grid is not const because
// the check may turn edges in place, and callers look at g.edge afterwards. A caller must not hold
// its own CapturedLines across this call: the one inside clears the shared lists and unregisters
// the callbacks when it ends.
EdgeCheck run_chkbedge(EdgeGrid &g, INT_ open, INT_ marking, INT_ mc, INT_ reorient,
                       const std::vector<INT_> *bc = nullptr)
{
  EdgeCheck r;
  r.mark.assign(g.nedge + 1, 0);
  CapturedLines lines;
  r.status = ug2_chkbedge(2, open, marking, mc, reorient, g.nedge, g.nnode, bc ? bc->data() : nullptr,
                          g.edge.data(), r.mark.data(), g.xy.data());
  // These are copies, since the captured lists are static and the next capture empties them.
  r.messages = lines.messages();
  r.errors = lines.errors();
  return r;
}

// Next/previous links and loop numbers of an edge grid.
struct Topology {
  // Two links per edge, the next edge at 2 * e and the previous one at 2 * e + 1, and one loop
  // number per edge in obj.
  std::vector<INT_> nbr, obj;
  INT_ objects = 0;
  int status = -1;
};

// Builds the links step by step with the library: the node-to-edge list, from it the next and
// previous edges, and from those the loop numbers. Each step reads what the one before it wrote,
// so the order is fixed.
Topology topology(EdgeGrid &g, INT_ mc = 1, INT_ reorient = 0)
{
  Topology t;
  INT_ capacity = 0, length = 0;
  INT_ *list = nullptr;
  std::vector<INT_> index(g.nnode + 2), work(g.nedge + 1), mark(g.nedge + 1);
  t.nbr.assign(2 * (g.nedge + 1), 0);
  t.obj.assign(g.nedge + 1, 0);
  EXPECT_EQ(ug2_ibein(g.nedge, &capacity, g.nnode, &length, g.edge.data(), &list, index.data()), 0);
  t.status = ug2_ibeibe(0, 0, mc, reorient, g.nedge, 2, list, g.edge.data(), index.data(), work.data(),
                        t.nbr.data(), mark.data(), g.xy.data());
  // The list was allocated by the library and is needed only for linking. Releasing it before the
  // status is looked at frees it on failure too.
  ug_free(list);
  // Loops are numbered only when linking succeeded; otherwise objects stays 0 and callers have to
  // look at status first.
  if (t.status == 0)
    ug2_iboibe(0, g.nedge, &t.objects, t.nbr.data(), t.obj.data());
  return t;
}

// Compares whole lines, so the expected texts must match in their padding as well.
bool contains(const std::vector<std::string> &lines, const std::string &line)
{
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Two unit squares touching at one corner node: (0,0)-(1,1) and (1,1)-(2,2).
EdgeGrid touching_squares()
{
  EdgeGrid g;
  add_square_loop(g, 0, 0, 1, true);
  // The second square is added by hand because add_square_loop would create its own node at (1,1),
  // and the squares would then touch without sharing a node. As built, edges 2 and 8 end at node
  // 3, and edges 3 and 5 start there.
  const INT_ c = 3; // (1,1) of the first square
  const INT_ b = g.add_node(2, 1), d = g.add_node(2, 2), e = g.add_node(1, 2);
  g.add_edge(c, b);
  g.add_edge(b, d);
  g.add_edge(d, e);
  g.add_edge(e, c);
  return g;
}

// One row of the loop table. The rows are filled by position, so a new member or a changed order
// here means changing every row.
struct LoopCase {
  const char *name;
  // A function and not a grid, so that each row starts from a fresh one; the pointer also
  // identifies the grid when the expected area is chosen.
  EdgeGrid (*grid)();
  INT_ open, marking, mc, reorient;
  bool transparent;
  int status;
  std::vector<std::string> lines; // lines that must appear (messages and errors)
  INT_ objects;                   // checked when the status is 0
};

EdgeGrid ccw_square()
{
  return square_loop(true);
}
EdgeGrid cw_square()
{
  return square_loop(false);
}
EdgeGrid one_edge_reversed()
{
  EdgeGrid g = square_loop(true);
  // Edge 2 now runs from 3 to 2, so two edges end at node 2 and two start at node 3.
  std::swap(g.edge[2 * 2], g.edge[2 * 2 + 1]);
  return g;
}
EdgeGrid first_edge_reversed()
{
  EdgeGrid g = square_loop(true);
  // Edge 1 now runs from 2 to 1. Re-orientation keeps its direction and turns the other three
  // edges to follow it, which makes the loop clockwise, so the whole loop is turned afterwards.
  // That is why the table expects 3 re-ordered edges and a re-ordered object.
  std::swap(g.edge[2], g.edge[3]);
  return g;
}
EdgeGrid duplicate_edge()
{
  EdgeGrid g = square_loop(true);
  // Edge 5 joins the nodes of edge 1 in the opposite direction and still counts as a duplicate.
  g.add_edge(2, 1);
  return g;
}
EdgeGrid open_polyline()
{
  EdgeGrid g;
  // A zigzag through (0,0), (1,1), (2,0) and (3,1); nodes 1 and 4 are its loose ends, each on one
  // edge only.
  for (int i = 0; i < 4; ++i)
    g.add_node(i, i % 2);
  for (INT_ i = 1; i < 4; ++i)
    g.add_edge(i, i + 1);
  return g;
}
EdgeGrid square_with_hole()
{
  EdgeGrid g;
  add_square_loop(g, 0, 0, 3, true);
  add_square_loop(g, 1, 1, 1, true); // a hole given the wrong way round
  return g;
}

const std::string kCannot = "*** multiply connected boundary edges can not be reordered ***";

// Most faults appear twice, without and with marking, because the status differs: a reversed edge
// gives 204 without it and 200216 with it. The touching squares resolved by angle expect external
// object 0, as neither square encloses the other.
const std::vector<LoopCase> kLoops = {
    {"counter-clockwise square",
     ccw_square,
     1,
     0,
     0,
     0,
     false,
     0,
     {"Boundary Objects   : Objects           =         1",
      "Boundary Objects   : External Object   =         1", "Checking           : Connectivity OK"},
     1},
    {"clockwise square is turned",
     cw_square,
     1,
     0,
     0,
     0,
     false,
     0,
     {"Boundary Objects   : Re-Ordered Object =         1"},
     1},
    {"hole given counter-clockwise is turned",
     square_with_hole,
     1,
     0,
     0,
     0,
     false,
     0,
     {"Boundary Objects   : Objects           =         2",
      "Boundary Objects   : Re-Ordered Object =         2"},
     2},
    {"one edge reversed",
     one_edge_reversed,
     1,
     0,
     0,
     0,
     false,
     204,
     {"*** ERROR 204 : boundary edge ordering is wrong ***"},
     0},
    {"one edge reversed, marking",
     one_edge_reversed,
     1,
     1,
     0,
     0,
     false,
     200216,
     {"*** ERROR 200216 : boundary edges not ordered correctly ***"},
     0},
    {"one edge reversed, re-oriented",
     one_edge_reversed,
     1,
     0,
     0,
     1,
     false,
     0,
     {"Re-ordering B-Edges: B-Edges           =         4",
      "Re-ordering B-Edges: Re-ordered B-Edges=         1"},
     1},
    {"first edge reversed, re-oriented",
     first_edge_reversed,
     1,
     0,
     0,
     1,
     false,
     0,
     {"Re-ordering B-Edges: Re-ordered B-Edges=         3",
      "Boundary Objects   : Re-Ordered Object =         1"},
     1},
    {"squares touching at a corner",
     touching_squares,
     1,
     0,
     0,
     0,
     false,
     204,
     {"*** ERROR 204 : boundary edge ordering is wrong ***"},
     0},
    {"squares touching at a corner, marking",
     touching_squares,
     1,
     1,
     0,
     0,
     false,
     200202,
     {"*** ERROR 200202 : multiply connected boundary edges found ***"},
     0},
    {"squares touching at a corner, resolved by angle",
     touching_squares,
     1,
     0,
     1,
     0,
     false,
     0,
     {"Boundary Objects   : Objects           =         2",
      "Boundary Objects   : External Object   =         0"},
     2},
    {"duplicate edge",
     duplicate_edge,
     1,
     0,
     0,
     0,
     false,
     241,
     {"*** ERROR 241 : duplicate boundary edges found ***"},
     0},
    {"duplicate edge, marking",
     duplicate_edge,
     1,
     1,
     0,
     0,
     false,
     200212,
     {"*** ERROR 200212 : duplicate boundary edges found ***"},
     0},
    {"open polyline",
     open_polyline,
     1,
     0,
     0,
     0,
     false,
     209,
     {"*** ERROR 209 : open boundary curve found ***"},
     0},
    {"open polyline, marking",
     open_polyline,
     1,
     1,
     0,
     0,
     false,
     200213,
     {"*** ERROR 200213 : open boundary curve found ***"},
     0},
    {"open polyline of transparent edges",
     open_polyline,
     1,
     0,
     0,
     0,
     true,
     0,
     {"Checking           : Connectivity OK"},
     1},
    {"open polyline without the open-curve check", open_polyline, 0, 0, 0, 0, false, 0, {}, 1},
};

TEST(BoundaryLoops, Table)
{
  for (const LoopCase &c : kLoops) {
    EdgeGrid g = c.grid();
    const std::vector<INT_> bc(g.nedge + 1, TRANSP_RU3_GBC);
    const EdgeCheck r = run_chkbedge(g, c.open, c.marking, c.mc, c.reorient, c.transparent ? &bc : nullptr);
    EXPECT_EQ(r.status, c.status) << c.name;
    // Only the listed lines are required, in either stream; other lines may appear as well.
    for (const std::string &line : c.lines)
      EXPECT_TRUE(contains(r.messages, line) || contains(r.errors, line))
          << c.name << ": missing \"" << line << "\"";
    // A refused grid need not have consistent links, so the remaining tests apply to accepted ones
    // only.
    if (c.status != 0)
      continue;
    EXPECT_TRUE(r.errors.empty()) << c.name;
    // The result is a set of consistently linked loops; closed ones run
    // counter-clockwise outside and clockwise around holes.
    Topology t = topology(g);
    // The links are built anew from the edges as the check left them. This has to be an ASSERT,
    // since the loop test below would mean little on links that failed to build; it also ends the
    // rest of the table.
    ASSERT_EQ(t.status, 0) << c.name;
    EXPECT_EQ(check_loops(g.nedge, g.edge, t.nbr), "") << c.name;
    EXPECT_EQ(t.objects, c.objects) << c.name;
    // An open polyline encloses nothing, so the area is compared for closed loops only.
    if (c.open == 1 && !c.transparent) {
      // Orientation shows in the sign: the square of side 3 less its hole gives 9 - 1 = 8, while a
      // hole left counter-clockwise would give 10. The touching squares add up to 2.
      const double expected = c.grid == square_with_hole ? 8.0 : c.grid == touching_squares ? 2.0 : 1.0;
      EXPECT_NEAR(signed_area(g), expected, 1e-12) << c.name;
    }
  }
}

TEST(BoundaryLoops, MarkingMarksTheOffendingEdges)
{
  EdgeGrid dup = duplicate_edge();
  // Both copies are marked, edge 1 and edge 5, not just the later one.
  EXPECT_EQ(run_chkbedge(dup, 1, 1, 0, 0).mark, (std::vector<INT_>{0, -1, 0, 0, 0, -1}));
  EdgeGrid open = open_polyline();
  // The marks fall on the end edges 1 and 3, and the middle edge stays 0.
  EXPECT_EQ(run_chkbedge(open, 1, 1, 0, 0).mark, (std::vector<INT_>{0, -1, 0, -1}));
  EdgeGrid touching = touching_squares();
  const EdgeCheck r = run_chkbedge(touching, 1, 1, 0, 0);
  for (INT_ e : {2, 3, 5, 8}) // the four edges at the shared node
    EXPECT_EQ(r.mark[e], -1) << e;
  // The whole vector: entry 0 untouched, and past the shared node (the first
  // failure) the marking is sticky, so the edges visited after it are marked
  // too (see the note in ug2_ibeibe).
  EXPECT_EQ(r.mark, (std::vector<INT_>{0, -1, -1, -1, -1, -1, -1, -1, -1}));
  const std::vector<std::string> expected = {
      "*** ERROR 200202 : multiply connected boundary edges found ***"};
  EXPECT_EQ(r.errors, expected);
}

TEST(BoundaryLoops, ReversedEdgesNextToAMultiplyConnectedNode)
{
  // Edge 2 reversed: at the shared node three edges start and one ends.
  EdgeGrid g = touching_squares();
  std::swap(g.edge[2 * 2], g.edge[2 * 2 + 1]);
  EdgeCheck r = run_chkbedge(g, 1, 1, 1, 1);
  EXPECT_EQ(r.status, 200214);
  EXPECT_EQ(r.errors, (std::vector<std::string>{"*** ERROR 200214 : boundary edges not ordered correctly ***",
                                                kCannot}));
  // Edge 6 reversed: the shared node is resolved by angle first, and a
  // re-orientation asked for afterwards cannot be combined with it.
  g = touching_squares();
  // Edge 6 does not touch the shared node, which keeps two edges starting and two ending. The
  // conflict lies at nodes 5 and 6, hence a different number from the case above.
  std::swap(g.edge[2 * 6], g.edge[2 * 6 + 1]);
  r = run_chkbedge(g, 1, 1, 1, 1);
  EXPECT_EQ(r.status, 200215);
  EXPECT_EQ(r.errors, (std::vector<std::string>{"*** ERROR 200215 : boundary edges not ordered correctly ***",
                                                kCannot}));
  // The grid is built again because the run before may have changed its edges.
  g = touching_squares();
  std::swap(g.edge[2 * 6], g.edge[2 * 6 + 1]);
  EXPECT_EQ(run_chkbedge(g, 1, 0, 1, 1).status, 204);
}

TEST(BoundaryNodes, NodesOutOfRangeAndUnusedNodes)
{
  {
    EdgeGrid g = square_loop(true);
    // Edge 3 now starts at node 9 of a grid with 4 nodes. This also breaks the loop at node 3, but
    // only the range error is reported, so the range is tested before the links.
    g.edge[2 * 3] = 9;
    const EdgeCheck r = run_chkbedge(g, 1, 0, 0, 0);
    EXPECT_EQ(r.status, 210);
    EXPECT_EQ(r.errors, (std::vector<std::string>{
                            "*** ERROR 210 : boundary edge found with a node that is not specified ***"}));
    g = square_loop(true);
    // Node 0 is out of range too, since numbering starts at 1. Only the edge that refers to it is
    // marked.
    g.edge[2 * 3] = 0;
    EXPECT_EQ(run_chkbedge(g, 1, 1, 0, 0).mark, (std::vector<INT_>{0, 0, 0, -1, 0}));
  }
  {
    EdgeGrid g = square_loop(true);
    g.add_node(5, 5); // node 5 on no edge
    for (INT_ marking : {0, 1}) {
      const EdgeCheck r = run_chkbedge(g, 1, marking, 0, 0);
      const int number = marking ? 200211 : 211;
      EXPECT_EQ(r.status, number);
      EXPECT_EQ(
          r.errors,
          (std::vector<std::string>{
              ug_sprintf("*** ERROR %d : found nodes that are not included in boundary edge connectivity ***",
                         number),
              "*** edge grid may have an extra or duplicate node ***"}));
      // With marking, entry 1 does not hold a 0 or -1 flag for edge 1 here. It holds 5, the number
      // of the unused node.
      if (marking) {
        EXPECT_EQ(r.mark[1], 5);
      }
    }
  }
}

// A negative count is refused before any list is built (a node count of -1
// once sized the node index below what the list build writes).
TEST(BoundaryNodes, NegativeCountsAreRefused)
{
  struct Case {
    INT_ nedge, nnode;
  };
  // Each count is negative alone and both together, also next to a count of 0, so neither test can
  // depend on the other. The arrays themselves belong to a valid square.
  for (const Case c : {Case{0, -1}, Case{-1, 4}, Case{4, -1}, Case{-3, -3}}) {
    EdgeGrid g = square_loop(true);
    std::vector<INT_> mark(g.nedge + 1, 0);
    const std::vector<INT_> edges = g.edge;
    CapturedLines lines;
    EXPECT_EQ(ug2_chkbedge(2, 1, 1, 0, 0, c.nedge, c.nnode, nullptr, g.edge.data(), mark.data(), g.xy.data()),
              214);
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR 214 : negative boundary edge or node count ***"}));
    // Report level 2 prints lines on other grids, so the empty list shows that the refusal comes
    // before any reporting. The marks and edges must be untouched as well.
    EXPECT_EQ(lines.messages(), std::vector<std::string>{});
    EXPECT_EQ(mark, std::vector<INT_>(g.nedge + 1, 0));
    EXPECT_EQ(g.edge, edges);
  }
}

TEST(BoundaryLoops, NeighbourCheckFindsNonReciprocalLinks)
{
  EdgeGrid g = square_loop(true);
  Topology t = topology(g);
  ASSERT_EQ(t.status, 0);
  // Edge 4 names edge 3 as its previous edge, so the planted link from edge 2 is not answered.
  t.nbr[2 * 2] = 4; // edge 2 claims edge 4 as its next edge
  std::vector<INT_> mark(g.nedge + 1, 0);
  CapturedLines lines;
  EXPECT_EQ(ug2_chkb(1, 0, 0, g.nedge, nullptr, t.nbr.data(), g.edge.data(), mark.data()), 203);
  // The same fault with marking on: the number changes from 203 to 200200, and both ends of the
  // bad link are marked.
  EXPECT_EQ(ug2_chkb(1, 1, 0, g.nedge, nullptr, t.nbr.data(), g.edge.data(), mark.data()), 200200);
  EXPECT_EQ(mark[2], -1);
  EXPECT_EQ(mark[4], -1);
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 203 : boundary edge connectivity is not valid ***",
                                      "*** ERROR 200200 : boundary edge connectivity is not valid ***"}));
}

TEST(BoundaryLoops, FailedAllocationOfTheWorkArrays)
{
  EdgeGrid g = square_loop(true);
  std::vector<INT_> mark(g.nedge + 1);
  CapturedLines lines;
  // The argument selects which allocation fails, and so which stage reports it: 3 hits the work
  // arrays here, 6 the node-to-edge list further down. The numbers depend on how many allocations
  // the check makes before that point and must follow if that changes.
  ug_fail_allocation_after(3);
  EXPECT_EQ(ug2_chkbedge(0, 1, 0, 0, 0, g.nedge, g.nnode, nullptr, g.edge.data(), mark.data(), g.xy.data()),
            100206);
  // Setting it back to 0 keeps the forced failure from reaching later allocations, including those
  // of other tests.
  ug_fail_allocation_after(0);
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 100206 : unable to allocate required memory ***"}));
  ug_fail_allocation_after(6); // the node-to-edge list
  EXPECT_EQ(ug2_chkbedge(0, 1, 0, 0, 0, g.nedge, g.nnode, nullptr, g.edge.data(), mark.data(), g.xy.data()),
            100203);
  ug_fail_allocation_after(0);
}

} // namespace

namespace
{

TEST(BoundaryLoops, ExternalLoopBecomesObjectOne)
{
  EdgeGrid g;
  add_square_loop(g, 1, 1, 1, false); // hole first, already clockwise
  // The hole takes edges 1 to 4 and the outer loop edges 5 to 8, so the external loop is not the
  // one met first and has to be renumbered.
  add_square_loop(g, 0, 0, 3, false); // outer loop second, clockwise
  Topology t = topology(g);
  ASSERT_EQ(t.status, 0);
  ASSERT_EQ(t.objects, 2);
  INT_ capacity = 0, length = 0;
  INT_ *list = nullptr;
  std::vector<INT_> index(g.nnode + 2);
  // topology() has already freed its list, so the node-to-edge list is built again for the
  // ordering step.
  ASSERT_EQ(ug2_ibein(g.nedge, &capacity, g.nnode, &length, g.edge.data(), &list, index.data()), 0);
  CapturedLines lines;
  ug2_ibor(2, g.nedge, t.objects, g.nnode, t.nbr.data(), list, t.obj.data(), g.edge.data(), index.data(),
           g.xy.data());
  ug_free(list);
  EXPECT_EQ(lines.messages(),
            (std::vector<std::string>{"Boundary Objects   : Re-Ordered Object =         1",
                                      "Boundary Objects   : External Object   =         2"}));
  // The outer edges 5 to 8 now carry number 1 and the hole's edges number 2.
  EXPECT_EQ(t.obj, (std::vector<INT_>{0, 2, 2, 2, 2, 1, 1, 1, 1}));
  // Turning a loop must exchange the next and previous links along with the edge ends; if only the
  // ends were swapped, this test would fail.
  EXPECT_EQ(check_loops(g.nedge, g.edge, t.nbr), "");
  // Both loops start clockwise, giving -9 - 1 = -10. Only the outer one is turned, which leaves 9
  // - 1 = 8.
  EXPECT_NEAR(signed_area(g), 9.0 - 1.0, 1e-12);
}

} // namespace
