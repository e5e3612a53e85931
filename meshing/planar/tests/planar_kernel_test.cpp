// The boundary triangulation of planar domains: every valid fixture becomes
// a triangulation of exactly its domain with exactly its boundary, checked
// by the grid check and by the independent oracle; the invalid ones fail
// with their numbers and lines.
#include "planar_kernel.h"
#include "planar_oracle.h"
#include "ru3_file.h"
#include "tet_grid_fixtures.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using fixtures::CapturedLines;
using planar_fixtures::Domain;
using KernelRun = planar_kernel::Run;

namespace
{

// Walls: the entry across boundary edge e is -e, in the triangle that has e
// as its edge (corner k+1 -> k+2 for entry k).
void expect_walls(const KernelRun &r)
{
  // Counts how often each boundary edge appears as a wall; the final loop demands exactly once,
  // which catches a missing edge as well as one claimed by two triangles.
  std::vector<int> seen(static_cast<std::size_t>(r.nbedge) + 1, 0);
  for (INT_ t = 1; t <= r.ntria; ++t)
    for (int k = 0; k < 3; ++k) {
      // Negating turns wall entries positive, while neighbours across interior edges become
      // negative and are skipped.
      const INT_ e = -r.nbr[3 * t + k];
      if (e <= 0)
        continue;
      // Must be fatal, because the number is used as an index into the counters on the next line.
      ASSERT_LE(e, r.nbedge);
      ++seen[static_cast<std::size_t>(e)];
      // Comparing start with start and end with end also fixes the direction: the triangle, and so
      // the domain, lies to the left of its boundary edge.
      EXPECT_EQ(r.tria[3 * t + (k + 1) % 3], r.edge[2 * e]);
      EXPECT_EQ(r.tria[3 * t + (k + 2) % 3], r.edge[2 * e + 1]);
    }
  for (INT_ e = 1; e <= r.nbedge; ++e)
    EXPECT_EQ(seen[static_cast<std::size_t>(e)], 1) << "edge " << e;
}

void expect_valid(const Domain &d, const KernelRun &r)
{
  ASSERT_EQ(r.status, 0) << d.name << " step " << r.step;
  EXPECT_EQ(r.nnode, d.nnode) << d.name;
  EXPECT_EQ(r.nbedge, d.nbedge) << d.name;
  // Exactly the input edges with their IDs (recovery may have changed their
  // order; exterior removal their direction).
  std::map<std::pair<INT_, INT_>, INT_> input;
  // The smaller node comes first in the key, so an edge stored as 7-3 is found again as 3-7.
  for (INT_ e = 1; e <= d.nbedge; ++e)
    input[std::minmax(d.edge[2 * e], d.edge[2 * e + 1])] = d.id[e];
  for (INT_ e = 1; e <= r.nbedge; ++e) {
    const auto it = input.find(std::minmax(r.edge[2 * e], r.edge[2 * e + 1]));
    ASSERT_NE(it, input.end()) << d.name << " edge " << e;
    EXPECT_EQ(r.id[e], it->second) << d.name << " edge " << e;
    // Removing the match makes a repeated edge fail its lookup. Together with the equal edge
    // counts above, this proves that every input edge is present once.
    input.erase(it);
  }
  double tol1, tol2, tol3;
  planar_kernel::tolerances(&tol1, &tol2, &tol3);
  EXPECT_EQ(ug2_chk(0, 1, r.ntria, r.nnode, r.nbr.data(), r.tria.data(), tol3, r.xy.data()), 0) << d.name;
  planar_oracle::Triangulation t{r.ntria, r.nnode, r.tria.data(), r.xy.data()};
  // The boundary is given with the input coordinates, while the triangulation brings its own, so
  // the oracle does not depend on the mesher's copy for the reference.
  planar_oracle::Boundary b{d.nnode, r.nbedge, r.edge.data(), d.xy.data()};
  EXPECT_EQ(planar_oracle::check(t, b), "") << d.name;
  expect_walls(r);
}

TEST(PlanarKernel, EveryValidDomainIsTriangulatedWithItsBoundary)
{
  for (const Domain &d : planar_fixtures::all_domains()) {
    // Domains with an expected error number are left to FailuresReportTheirNumbersAndLines.
    if (d.expected != 0)
      continue;
    CapturedLines lines;
    KernelRun r;
    planar_kernel::triangulate(d, r);
    expect_valid(d, r);
    EXPECT_TRUE(lines.errors().empty()) << d.name;
  }
}

} // namespace

namespace
{

TEST(PlanarKernel, CountsAndRecovery)
{
  struct Case {
    Domain d;
    INT_ ntria;    // expected triangle count, -1 not checked
    bool recovers; // boundary recovery must add (and remove) nodes
  } cases[] = {
      {planar_fixtures::convex_ngon(12), 10, false}, {planar_fixtures::two_squares(), -1, false},
      {planar_fixtures::comb(), -1, true},           {planar_fixtures::zigzag(), -1, true},
      {planar_fixtures::zigzag(4, 0.002), -1, true},
  };
  for (const Case &c : cases) {
    CapturedLines lines;
    KernelRun r;
    planar_kernel::triangulate(c.d, r);
    expect_valid(c.d, r);
    if (c.ntria >= 0) {
      // A triangulation of a simple polygon without interior nodes has n - 2 triangles, so the
      // 12-gon gives 10.
      EXPECT_EQ(r.ntria, c.ntria) << c.d.name;
    }
    EXPECT_EQ(r.added > 0, c.recovers) << c.d.name;
    // Step 4 runs only when recovery nodes remain after the exterior is removed, so the last step
    // reached has to agree with the node count tested above.
    EXPECT_EQ(r.step, c.recovers ? 4 : 3) << c.d.name;
  }
  // Two disjoint squares: both kept (each 3 x 4 boundary nodes, 10 triangles).
  KernelRun r;
  planar_kernel::triangulate(planar_fixtures::two_squares(), r);
  EXPECT_EQ(r.ntria, 20);
}

TEST(PlanarKernel, FailuresReportTheirNumbersAndLines)
{
  // The recovery failures share one text and differ in the number, even where a pass limit and not
  // memory is the cause.
  auto recover_lines = [](int n) {
    return std::vector<std::string>{"*** ERROR " + std::to_string(n) +
                                        " : unable to allocate required memory ***",
                                    "*** unable to recover boundary edges ***"};
  };
  const Domain comb = planar_fixtures::comb();
  // The limits are chosen to stop at a given step. The comb has 44 nodes and needs 90 triangles
  // with its box, so 20 fail during insertion. Its own edge count leaves no room for a split edge,
  // and four extra nodes are used up by the box corners. Four passes are too few for the thin
  // zig-zag, which succeeds with the default 100.
  struct Case {
    const char *what;
    Domain d;
    planar_kernel::Options o;
    int status, step;
    std::vector<std::string> lines;
  } cases[] = {
      {"island",
       planar_fixtures::island_in_hole(),
       {},
       2101,
       3,
       {"*** ERROR 2101 : unable to remove faces outside domain ***",
        "*** there may be multiple unconnected domains that must be meshed independently ***"}},
      {"duplicate",
       planar_fixtures::duplicate_node(),
       {},
       202106,
       1,
       {"*** ERROR 202106 : unable to insert all boundary nodes ***",
        "*** there may be duplicate or very close nodes ***"}},
      {"triangle capacity",
       comb,
       {.max_trias = 20},
       2100,
       1,
       {"*** ERROR 2100 : hard memory limit exceeded inserting boundary nodes ***"}},
      {"edge capacity", comb, {.max_edges = comb.nbedge}, 202100, 2, recover_lines(202100)},
      {"node capacity", comb, {.max_nodes = comb.nnode + 4}, 202101, 2, recover_lines(202101)},
      {"recovery passes", planar_fixtures::zigzag(4, 0.002), {.nbr = 4}, 202103, 2, recover_lines(202103)},
  };
  for (const Case &c : cases) {
    CapturedLines lines;
    KernelRun r;
    planar_kernel::triangulate(c.d, r, c.o);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.step, c.step) << c.what;
    // Compares the complete list, so an additional or reordered error line fails too.
    EXPECT_EQ(lines.errors(), c.lines) << c.what;
  }
  // One of the two coincident nodes (2 and 3) is left out and listed first
  // in the insertion flags, the rest of the list is empty.
  CapturedLines lines;
  KernelRun r;
  planar_kernel::triangulate(planar_fixtures::duplicate_node(), r);
  // Either node is accepted, since the one inserted first keeps the position and the other is
  // refused.
  EXPECT_TRUE(r.node_flag[1] == 2 || r.node_flag[1] == 3) << r.node_flag[1];
  for (INT_ v = 2; v <= 5; ++v)
    EXPECT_EQ(r.node_flag[static_cast<std::size_t>(v)], 0);
}

// Reads back a planar ".b8.ugrid" file as the writer lays it out: header,
// x y z per node, tria nodes, face IDs, edge count, edges with their IDs.
struct UgridFile {
  // Counts start at -1 so that a value never read cannot pass for an empty grid. The arrays start
  // with their unused entry, which lines them up with those of the kernel run.
  INT_ nnode = -1, ntria = -1, nquad = -1, nbedge = -1;
  std::vector<double> xy{0, 0};
  std::vector<INT_> tria{0, 0, 0}, edge{0, 0}, id{0};
};

// Reads in file order and carries ok along, so the first short read stops the later ones and the
// file is still closed at the end.
bool read_ugrid(const std::string &name, UgridFile &g)
{
  ug_file_info(name, nullptr, nullptr, nullptr);
  FILE *f = ug_fopen(name, "r");
  if (!f)
    return false;
  INT_ head[7];
  bool ok = ug_fread(head, sizeof(INT_), 7, f) == 7;
  g.nnode = head[0], g.ntria = head[1], g.nquad = head[2];
  for (INT_ v = 1; ok && v <= g.nnode; ++v) {
    double p[3];
    // The format stores three coordinates per node; a planar grid must have z exactly 0.
    ok = ug_fread(p, sizeof(double), 3, f) == 3 && p[2] == 0.0;
    g.xy.push_back(p[0]), g.xy.push_back(p[1]);
  }
  // A negative count would become a huge size in the cast, so it is clamped to 0 before the
  // allocation.
  std::vector<INT_> conn(3 * static_cast<std::size_t>(std::max<INT_>(g.ntria, 0)));
  ok = ok && ug_fread(conn.data(), sizeof(INT_), conn.size(), f) == conn.size();
  g.tria.insert(g.tria.end(), conn.begin(), conn.end());
  std::vector<INT_> face_id(static_cast<std::size_t>(std::max<INT_>(g.ntria, 0)));
  ok = ok && ug_fread(face_id.data(), sizeof(INT_), face_id.size(), f) == face_id.size();
  ok = ok && ug_fread(&g.nbedge, sizeof(INT_), 1, f) == 1;
  for (INT_ e = 1; ok && e <= g.nbedge; ++e) {
    INT_ v[3];
    ok = ug_fread(v, sizeof(INT_), 3, f) == 3;
    g.edge.push_back(v[0]), g.edge.push_back(v[1]), g.id.push_back(v[2]);
  }
  char extra;
  // One more byte must not be readable: the file has to end with the last edge, which catches data
  // the writer appended.
  ok = ok && std::fread(&extra, 1, 1, f) == 0;
  EXPECT_EQ(ug_fclose(f), 0);
  return ok;
}

TEST(PlanarKernel, GridWrittenAsUgridReadsBack)
{
  ScratchDir dir;
  for (const Domain &d : {planar_fixtures::annulus(), planar_fixtures::airfoil_in_box()}) {
    KernelRun r;
    planar_kernel::triangulate(d, r);
    ASSERT_EQ(r.status, 0);
    const std::string name = dir.file("kernel.b8.ugrid");
    ASSERT_EQ(ug2_write_grid_file(name, 0, r.nbedge, r.nnode, 0, r.ntria, r.edge.data(), nullptr, r.id.data(),
                                  nullptr, r.tria.data(), r.xy.data(), nullptr, nullptr),
              0);
    UgridFile g;
    ASSERT_TRUE(read_ugrid(name, g)) << d.name;
    EXPECT_EQ(g.nnode, r.nnode);
    EXPECT_EQ(g.ntria, r.ntria);
    EXPECT_EQ(g.nquad, 0);
    EXPECT_EQ(g.nbedge, r.nbedge);
    // The range is taken from the array read back, because the run's arrays are longer by their
    // spare capacity. The counts compared above guarantee that nothing is cut off.
    EXPECT_TRUE(std::equal(g.xy.begin(), g.xy.end(), r.xy.begin()));
    EXPECT_TRUE(std::equal(g.tria.begin() + 3, g.tria.end(), r.tria.begin() + 3));
    EXPECT_TRUE(std::equal(g.edge.begin() + 2, g.edge.end(), r.edge.begin() + 2));
    EXPECT_TRUE(std::equal(g.id.begin() + 1, g.id.end(), r.id.begin() + 1));
  }
}

TEST(PlanarKernel, RecoveryWorkMemoryFailureIsReported)
{
  CapturedLines lines;
  KernelRun r;
  // Armed before the whole triangulation, yet the failure appears in step 2: the box and the
  // insertion get by on the arrays supplied to them, and recovery is the first to request work
  // memory here.
  ug_fail_allocation_after(1);
  planar_kernel::triangulate(planar_fixtures::square_with_hole(), r);
  // Reset before the checks, so the setting does not carry over into later tests of the same
  // process.
  ug_fail_allocation_after(0);
  EXPECT_EQ(r.status, 202101);
  EXPECT_EQ(r.step, 2);
  EXPECT_EQ(lines.errors().size(), 2u);
}

} // namespace

namespace
{

TEST(PlanarKernel, ReportLinesOfTheSteps)
{
  // 1000 boundary nodes: insertion progress every 200 insertions.
  {
    CapturedLines lines;
    KernelRun r;
    planar_kernel::Options o;
    o.message_flag = 2;
    planar_kernel::triangulate(planar_fixtures::convex_ngon(1000), r, o);
    ASSERT_EQ(r.status, 0);
    const auto &m = lines.messages();
    // The first line comes before any insertion, with no nodes yet and the two triangles of the
    // box.
    EXPECT_EQ(m.front(), "B-Node Insertion   : Nodes, Faces      =         0         2");
    for (int k : {200, 400, 600, 800}) {
      // Only the part up to the node count is compared, padded to ten columns, because the
      // triangle count after it is not fixed by this test.
      const std::string head = ug_sprintf("B-Node Insertion   : Nodes, Faces      =%10i", k);
      EXPECT_TRUE(std::any_of(m.begin(), m.end(), [&](const std::string &l) {
        return l.rfind(head, 0) == 0;
      })) << k;
    }
    EXPECT_NE(std::find(m.begin(), m.end(), "B-Node Insertion   : All Nodes Inserted"), m.end());
    // Once the exterior is gone, the 1000-gon has 1000 - 2 = 998 triangles.
    EXPECT_NE(std::find(m.begin(), m.end(), "Face Removal       : Nodes, Faces      =      1000       998"),
              m.end());
  }
  // Recovery and removal of its nodes report their counts.
  {
    CapturedLines lines;
    KernelRun r;
    planar_kernel::Options o;
    o.message_flag = 2;
    planar_kernel::triangulate(planar_fixtures::zigzag(), r, o);
    ASSERT_EQ(r.status, 0);
    const auto &m = lines.messages();
    EXPECT_NE(
        std::find(m.begin(), m.end(), ug_sprintf("B-Rec-Node Removal : Nodes Removed     =%10i", r.added)),
        m.end());
    // Only the start of the recovery line is required, since its counts depend on how many nodes
    // the passes insert.
    EXPECT_NE(std::find_if(
                  m.begin(), m.end(),
                  [](const std::string &l) { return l.rfind("B-Edge-Recovery I  : Nodes, Faces", 0) == 0; }),
              m.end());
  }
}

} // namespace
