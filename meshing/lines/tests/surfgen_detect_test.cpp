// Feature lines, end nodes and loops found on triangulated surfaces.
#include <cmath>

#include "edges_test_util.h"

namespace
{

using disc_surface::Pi;

class SurfgenDetect : public EdgesTest
{
protected:
  // Lines whose surf_ref equals ref, in id order.
  static std::vector<const SurfGen_Line *> lines_of(const std::vector<int> &ref)
  {
    std::vector<const SurfGen_Line *> out;
    for (const SurfGen_Line *l : surfgen_lines())
      if (l->surf_ref == ref)
        out.push_back(l);
    return out;
  }
  // Every loop of every entry runs end to start through its entries; returns
  // the number of loops checked.
  static std::size_t expect_closed_loops(bool all_closed = true)
  {
    std::size_t count = 0;
    for (const SurfGen_Surf &s : surfgen_surfs())
      for (const auto &loop : s.loops) {
        ++count;
        auto first = [](const SurfGen_Loop_Entry &e) {
          return e.reversed ? e.line->nodes[e.line->n_def] : e.line->nodes[1];
        };
        auto last = [](const SurfGen_Loop_Entry &e) {
          return e.reversed ? e.line->nodes[1] : e.line->nodes[e.line->n_def];
        };
        for (std::size_t k = 0; k + 1 < loop.size(); ++k)
          EXPECT_EQ(last(loop[k]), first(loop[k + 1])) << "definition " << s.idef;
        if (all_closed) {
          EXPECT_EQ(last(loop.back()), first(loop.front())) << "definition " << s.idef;
        }
      }
    return count;
  }
};

// Cube with six ids: one straight open line per cube edge, ids in the order
// of the sorted id pairs, corner nodes sorted by index, one loop of four per
// side, and the scale-factor table sized to the lines.
TEST_F(SurfgenDetect, CubeGivesTwelveLinesEightNodesAndSixLoops)
{
  const int n = 3;
  const DiscSurface cube = disc_surface::cube(n);
  load(cube);
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  const int pairs[12][2] = {{1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 3}, {2, 4},
                            {2, 5}, {2, 6}, {3, 5}, {3, 6}, {4, 5}, {4, 6}};
  ASSERT_EQ(surfgen_lines().size(), 12u);
  for (int k = 0; k < 12; ++k) {
    const SurfGen_Line *l = surfgen_lines()[k];
    EXPECT_EQ(l->id, k + 1);
    EXPECT_EQ(l->surf_ref, (std::vector<int>{pairs[k][0], pairs[k][1]}));
    EXPECT_EQ(l->eType, 0);
    ASSERT_EQ(l->n_def, n + 1);
    // Straight: every point on the chord, in order, x_def the node coordinates.
    const double *a = cube.node(l->nodes[1]), *b = cube.node(l->nodes[n + 1]);
    for (int i = 1; i <= n + 1; ++i) {
      const double t = double(i - 1) / n;
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(cube.node(l->nodes[i])[c], a[c] + t * (b[c] - a[c]), 1e-14);
        EXPECT_EQ(l->x_def[3 * i + c], cube.node(l->nodes[i])[c]);
      }
    }
    EXPECT_EQ(l->sf, 1.0);
    EXPECT_EQ(l->transparent, 0);
  }
  ASSERT_EQ(surfgen_nodes().size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    const SurfGen_Node &node = surfgen_nodes()[k];
    if (k > 0) {
      EXPECT_LT(surfgen_nodes()[k - 1].id, node.id);
    }
    EXPECT_EQ(node.lines.size(), 3u);
    const double *p = cube.node(node.id);
    EXPECT_EQ(node.x, p[0]);
    EXPECT_EQ(node.z, p[2]);
    for (int c = 0; c < 3; ++c)
      EXPECT_TRUE(p[c] == 0.0 || p[c] == 1.0);
  }
  EXPECT_EQ(expect_closed_loops(), 6u);
  for (std::size_t i = 1; i <= 6; ++i)
    EXPECT_EQ(surfgen_surfs()[i].loops.at(0).size(), 4u);
  EXPECT_EQ(dgeom_get_nedge(), 12);
}

// Closed lines make loops of their own; a closed surface of one id has no
// line at all.
TEST_F(SurfgenDetect, OpenDiscGivesOneClosedLineAndClosedSurfaceNone)
{
  const int nc = 16; // border turns by 22.5 degrees
  load(disc_surface::disc(1.0, nc, 3, 4));
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  ASSERT_EQ(surfgen_lines().size(), 1u);
  const SurfGen_Line *l = surfgen_lines()[0];
  EXPECT_EQ(l->eType, 1);
  EXPECT_EQ(l->surf_ref, std::vector<int>{4});
  EXPECT_EQ(l->n_def, nc + 1);
  EXPECT_EQ(l->nodes[1], l->nodes[nc + 1]);
  ASSERT_EQ(surfgen_nodes().size(), 1u);
  EXPECT_EQ(surfgen_nodes()[0].lines.size(), 2u); // both ends of the line
  ASSERT_EQ(surfgen_surfs()[1].loops.size(), 1u);
  ASSERT_EQ(surfgen_surfs()[1].loops[0].size(), 1u);
  EXPECT_EQ(surfgen_surfs()[1].loops[0][0].line, l);
  EXPECT_EQ(surfgen_surfs()[1].loops[0][0].reversed, 0);

  // A feature angle below the border turn cuts it at every node.
  ASSERT_EQ(surfgen_geom_detect(20.0), 0);
  EXPECT_GE(surfgen_lines().size(), static_cast<std::size_t>(nc - 1));
  for (const SurfGen_Line *cut : surfgen_lines())
    EXPECT_EQ(cut->eType, 0);
  expect_closed_loops();

  load(disc_surface::sphere(1.0, 3));
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  EXPECT_TRUE(surfgen_lines().empty());
  EXPECT_TRUE(surfgen_nodes().empty());
  EXPECT_TRUE(surfgen_surfs()[1].loops.empty());
}

// A strip of two ids whose shared polyline turns by `turn1` then `turn2`
// degrees: nodes 1..4 on the polyline, ids 1 left and 2 right of it.
DiscSurface bent_strip(double turn1, double turn2)
{
  DiscSurface s;
  const double dirs[3] = {0.0, turn1 * Pi / 180.0, (turn1 + turn2) * Pi / 180.0};
  double p[4][2] = {{0.0, 0.0}};
  for (int i = 0; i < 3; ++i) {
    p[i + 1][0] = p[i][0] + std::cos(dirs[i]);
    p[i + 1][1] = p[i][1] + std::sin(dirs[i]);
  }
  INT_ on[4], left[4], right[4];
  for (int i = 0; i < 4; ++i)
    on[i] = s.add_node(p[i][0], p[i][1], 0.0);
  for (int i = 0; i < 4; ++i) {
    const double t = i == 0 ? dirs[0] : i == 3 ? dirs[2] : 0.5 * (dirs[i - 1] + dirs[i]);
    const double nx = -std::sin(t) * 0.2, ny = std::cos(t) * 0.2;
    left[i] = s.add_node(p[i][0] + nx, p[i][1] + ny, 0.0);
    right[i] = s.add_node(p[i][0] - nx, p[i][1] - ny, 0.0);
  }
  for (int i = 0; i < 3; ++i) {
    s.add_face(on[i], on[i + 1], left[i + 1], 1);
    s.add_face(on[i], left[i + 1], left[i], 1);
    s.add_face(on[i], right[i + 1], on[i + 1], 2);
    s.add_face(on[i], right[i], right[i + 1], 2);
  }
  return s;
}

TEST_F(SurfgenDetect, ChainsAreCutOnlyWhereTheyTurnMoreThanTheAngle)
{
  struct Case {
    double turn1, turn2;
    std::vector<std::vector<INT_>> lines;
  };
  const Case cases[] = {
      {29.0, 31.0, {{1, 2, 3}, {3, 4}}},
      {31.0, 29.0, {{1, 2}, {2, 3, 4}}},
      {29.0, 29.0, {{1, 2, 3, 4}}},
      {31.0, 31.0, {{1, 2}, {2, 3}, {3, 4}}},
  };
  for (const Case &c : cases) {
    load(bent_strip(c.turn1, c.turn2));
    ASSERT_EQ(surfgen_edge_detect_cpp(30.0), 0);
    std::vector<std::vector<INT_>> got;
    for (const SurfGen_Line *l : lines_of({1, 2})) {
      got.push_back(line_nodes(l));
      EXPECT_EQ(l->eType, 0);
    }
    EXPECT_EQ(got, c.lines) << "turns " << c.turn1 << ", " << c.turn2;
  }
}

// A central tria of id 1 with a tria of ids 2, 3, 4 on each side: three
// single-edge groups (two-node lines) chain into one loop of surface 1, the
// third reached at its end node.
TEST_F(SurfgenDetect, ThreeChainedLinesCarryTheirReversedFlags)
{
  DiscSurface s;
  const INT_ a = s.add_node(0, 0, 0), b = s.add_node(1, 0, 0), c = s.add_node(0, 1, 0);
  const INT_ d = s.add_node(0.5, -1, 0), e = s.add_node(1, 1, 0), f = s.add_node(-1, 0.5, 0);
  s.add_face(a, b, c, 1);
  s.add_face(a, d, b, 2);
  s.add_face(b, e, c, 3);
  s.add_face(a, c, f, 4);
  load(s);
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  const std::vector<int> refs[3] = {{1, 2}, {1, 3}, {1, 4}};
  const std::vector<INT_> nodes[3] = {{a, b}, {b, c}, {a, c}};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(lines_of(refs[k]).size(), 1u);
    EXPECT_EQ(lines_of(refs[k])[0]->id, k + 1);
    EXPECT_EQ(line_nodes(lines_of(refs[k])[0]), nodes[k]);
  }
  const auto &loops = surfgen_surfs()[1].loops;
  ASSERT_EQ(loops.size(), 1u);
  ASSERT_EQ(loops[0].size(), 3u);
  const int reversed[3] = {0, 0, 1};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(loops[0][k].line->id, k + 1);
    EXPECT_EQ(loops[0][k].reversed, reversed[k]);
  }
  expect_closed_loops();
}

// A square plate (id 3) with a square hole, and a fin (id 7) standing on an
// interior line of the plate: two chained loops for the plate's borders, the
// fin's base line (ids 3, 3, 7) entered once, its chain ending inside the
// plate.
TEST_F(SurfgenDetect, DisjointChainsInnerLinesAndDeadEnds)
{
  DiscSurface s;
  const int n = 6;
  std::vector<INT_> grid;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      grid.push_back(s.add_node(i, j, 0));
  auto at = [&](int i, int j) { return grid[j * (n + 1) + i]; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      if (i >= 2 && i < 4 && j >= 3 && j < 5)
        continue; // the hole
      s.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1), 3);
      s.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1), 3);
    }
  // Fin over the plate line y = 1, x = 1..3, faces of id 7.
  const INT_ t1 = s.add_node(1, 1, 1), t2 = s.add_node(2, 1, 1), t3 = s.add_node(3, 1, 1);
  s.add_face(at(1, 1), at(2, 1), t2, 7);
  s.add_face(at(1, 1), t2, t1, 7);
  s.add_face(at(2, 1), at(3, 1), t3, 7);
  s.add_face(at(2, 1), t3, t2, 7);
  load(s);
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);

  const auto base = lines_of({3, 3, 7});
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(line_nodes(base[0]), (std::vector<INT_>{at(1, 1), at(2, 1), at(3, 1)}));
  const auto &loops = surfgen_surfs()[1].loops; // definition 3 is index 1
  ASSERT_EQ(surfgen_surfs()[1].idef, 3);
  std::size_t base_entries = 0, entries = 0;
  for (const auto &loop : loops)
    for (const SurfGen_Loop_Entry &e : loop) {
      base_entries += e.line == base[0] ? 1 : 0;
      ++entries;
    }
  EXPECT_EQ(base_entries, 1u);
  std::size_t plate_lines = 0;
  for (const SurfGen_Line *l : surfgen_lines())
    for (std::size_t k = 0; k < l->surf_ref.size(); ++k)
      if (l->surf_ref[k] == 3 && (k == 0 || l->surf_ref[k - 1] != 3)) {
        ++plate_lines;
        break;
      }
  EXPECT_EQ(entries, plate_lines);
  // Outer border, hole border and the fin base alone.
  ASSERT_EQ(loops.size(), 3u);
  // Each loop starts with the smallest line id not in an earlier loop.
  for (std::size_t k = 0; k < loops.size(); ++k)
    for (std::size_t m = k; m < loops.size(); ++m)
      for (const SurfGen_Loop_Entry &e : loops[m])
        EXPECT_LE(loops[k][0].line->id, e.line->id);
  expect_closed_loops(false);
  for (const auto &loop : loops)
    if (loop.size() > 1) {
      const SurfGen_Loop_Entry &f = loop.front(), &l = loop.back();
      const int first = f.reversed ? f.line->nodes[f.line->n_def] : f.line->nodes[1];
      const int last = l.reversed ? l.line->nodes[1] : l.line->nodes[l.line->n_def];
      EXPECT_EQ(first, last);
    }
}

// Every allocation of the detection may fail: the status is its number, and
// no line is left without its node array.
TEST_F(SurfgenDetect, AllocationFailuresLeaveNoLineWithoutArrays)
{
  load(disc_surface::cube(2));
  for (long k = 1;; ++k) {
    ug_fail_allocation_after(k);
    int status = 0;
    capture_output([&] { status = surfgen_edge_detect_cpp(30.0); });
    const long injected = ug_injected_failure_count();
    ug_fail_allocation_after(0);
    for (const SurfGen_Line *l : surfgen_lines()) {
      ASSERT_NE(l->nodes, nullptr);
      if (status == 0) {
        EXPECT_NE(l->x_def, nullptr);
      }
    }
    if (status == 0) {
      EXPECT_EQ(surfgen_lines().size(), 12u);
      break;
    }
    EXPECT_EQ(status, 103110) << "failure " << k;
    ASSERT_LT(k, 1000) << "injected " << injected;
  }
}

} // namespace
