// The building calls of the line/surface layer on CAD definitions made in
// the database: loops, the line attributes, lookups, and the errors of
// calls that name what does not exist.
#include <sstream>
#include <utility>

#include "edges_test_util.h"
#include "geom_test_util.h"

namespace
{

class SurfgenTopology : public EdgesTest
{
protected:
  // CAD definitions with (id, BC code, scale factor), index 0 the glue-only
  // composite, and the surface table sized and named as the adaptor does.
  void make_defs(const std::vector<DiscDefinition> &defs)
  {
    ASSERT_EQ(dgeom_data_inl(), 0);
    INT_ index = -1;
    ASSERT_EQ(dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY), 0);
    for (const DiscDefinition &d : defs) {
      index = -1;
      ASSERT_EQ(dgeom_def_set(d.id, &index, 0, DGEOM_CAD), 0);
      ASSERT_EQ(dgeom_def_set_ibc(d.id, &index, d.ibc), 0);
      ASSERT_EQ(dgeom_def_set_sf(d.id, &index, d.sf), 0);
    }
    const INT_ ndef = dgeom_get_ndef();
    surfgen_alloc_surfs(ndef);
    for (INT_ i = 1; i < ndef; ++i) {
      INT_ idef;
      surfgen_set_surf_idef(i, dgeom_def_get_idef(i, &idef));
    }
  }
  // One loop of the given (line, sense) pairs on idef, registering each line.
  static void one_loop(int idef, std::vector<int> pairs)
  {
    ASSERT_EQ(surfgen_set_nloop(idef, 1), 0);
    for (std::size_t k = 0; k < pairs.size(); k += 2)
      if (surfgen_find_line_cpp(pairs[k])) {
        ASSERT_EQ(surfgen_set_ref_surf_edge(idef, pairs[k]), 0);
      }
    ASSERT_EQ(surfgen_add_loop(idef, 0, static_cast<int>(pairs.size() / 2), pairs.data()), 0);
  }
  static const SurfGen_Line &line(int id)
  {
    const SurfGen_Line *l = surfgen_find_line_cpp(id);
    EXPECT_NE(l, nullptr) << "line " << id;
    static const SurfGen_Line none;
    return l ? *l : none;
  }
};

// A square face 1 (solid) with edges 1-4 sharing edge 3 with face 2; lines
// and nodes are added in scrambled order, and lookups still find them.
TEST_F(SurfgenTopology, LoopsAndEndNodesAcceptAnyAddOrder)
{
  make_defs({{1}, {2}});
  for (int id : {3, 1, 4, 2, 5})
    surfgen_add_line_id(id);
  for (int id : {40, 10, 30, 20})
    surfgen_add_node(id, id, 0.0, 0.0);
  surfgen_add_line_id(3); // a second add of an id is ignored
  ASSERT_EQ(surfgen_lines().size(), 5u);
  for (std::size_t k = 0; k < 5; ++k)
    EXPECT_EQ(surfgen_lines()[k]->id, static_cast<int>(k) + 1);
  for (std::size_t k = 0; k < 4; ++k)
    EXPECT_EQ(surfgen_nodes()[k].id, 10 * static_cast<int>(k + 1));

  const int ends[5][2] = {{10, 20}, {20, 30}, {30, 40}, {40, 10}, {30, 30}};
  for (int e = 1; e <= 5; ++e) {
    ASSERT_EQ(surfgen_set_edge_range_type(e, e == 5 ? 1 : 0, 0.0, 1.0), 0);
    ASSERT_EQ(surfgen_set_ref_edge_node(e, ends[e - 1][0], ends[e - 1][1]), 0);
  }
  // A closed edge is recorded once at its node.
  EXPECT_EQ(surfgen_find_node_cpp(30)->lines.size(), 3u);
  EXPECT_EQ(surfgen_find_node_cpp(10)->lines.size(), 2u);
  EXPECT_EQ(line(5).nodes[1], 30);
  EXPECT_EQ(line(5).nodes[2], 30);

  one_loop(1, {1, 1, 2, 1, 3, 1, 4, -1, 99, 1}); // line 99 does not exist: skipped
  const auto &loop = surfgen_surfs()[1].loops.at(0);
  ASSERT_EQ(loop.size(), 4u);
  const int reversed[4] = {0, 0, 0, 1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(loop[k].line->id, k + 1);
    EXPECT_EQ(loop[k].reversed, reversed[k]);
  }
  // A second loop count discards the loops.
  ASSERT_EQ(surfgen_set_nloop(1, 2), 0);
  EXPECT_EQ(surfgen_surfs()[1].loops.size(), 2u);
  EXPECT_TRUE(surfgen_surfs()[1].loops[0].empty());

  EXPECT_EQ(surfgen_get_line_type_cpp(5), 1);
  EXPECT_EQ(surfgen_get_line_type_cpp(77), 0);
  EXPECT_EQ(surfgen_get_line_sf(77), 1.0);
  EXPECT_EQ(surfgen_find_node_cpp(15), nullptr);
  std::vector<int> ids;
  std::vector<double> xyz;
  ASSERT_EQ(surfgen_get_corners_cpp(ids, xyz), 0);
  EXPECT_EQ(ids, (std::vector<int>{10, 20, 30, 40}));
  EXPECT_EQ(xyz[9], 40.0);
}

// farfield from the loops of a BC-0 definition; transparent from surf_ref
// (codes 3, 4, |5|, |6|, |105|, |106|; not 2); sf the smallest loop factor,
// 1e15 for a line no loop holds.
TEST_F(SurfgenTopology, LineAttributesFollowCodesAndScaleFactors)
{
  struct Case {
    int ibc;
    int transparent;
  };
  const Case cases[] = {{3, 1}, {4, 1}, {-5, 1}, {6, 1}, {105, 1}, {-106, 1},
                        {2, 0}, {1, 0}, {-1, 0}, {7, 0}, {0, 0}};
  std::vector<DiscDefinition> defs;
  for (const Case &c : cases) {
    const INT_ id = 10 + static_cast<INT_>(defs.size());
    defs.push_back({id, c.ibc, 0.5 + id * 0.01});
  }
  make_defs(defs);
  // Line k + 1 bounds definition k alone (one loop); line 100 bounds the
  // transparent 3 and the farfield 0 definitions; line 200 nothing.
  surfgen_add_line_id(100);
  surfgen_add_line_id(200);
  for (std::size_t k = 0; k < defs.size(); ++k) {
    surfgen_add_line_id(static_cast<int>(k) + 1);
    if (k + 1 < defs.size())
      one_loop(defs[k].id, {static_cast<int>(k) + 1, 1});
  }
  // The farfield definition has two loops, the second holding line 100.
  const int farfield = defs.back().id, last = static_cast<int>(defs.size());
  ASSERT_EQ(surfgen_set_ref_surf_edge(defs[0].id, 100), 0);
  ASSERT_EQ(surfgen_set_ref_surf_edge(farfield, last), 0);
  ASSERT_EQ(surfgen_set_ref_surf_edge(farfield, 100), 0);
  ASSERT_EQ(surfgen_set_nloop(farfield, 2), 0);
  const int first[2] = {last, 1}, second[2] = {100, -1};
  ASSERT_EQ(surfgen_add_loop(farfield, 0, 1, first), 0);
  ASSERT_EQ(surfgen_add_loop(farfield, 1, 1, second), 0);

  ASSERT_EQ(surfgen_surf2line_setup(), 0);
  for (std::size_t k = 0; k < defs.size(); ++k) {
    const SurfGen_Line &l = line(static_cast<int>(k) + 1);
    EXPECT_EQ(l.transparent, cases[k].transparent) << "code " << cases[k].ibc;
    EXPECT_EQ(l.farfield, cases[k].ibc == 0 ? 1 : 0) << "code " << cases[k].ibc;
    EXPECT_EQ(l.sf, defs[k].sf);
  }
  EXPECT_EQ(line(100).farfield, 1);
  EXPECT_EQ(line(100).transparent, 0); // one of its two definitions is not transparent
  EXPECT_EQ(line(100).sf, defs.back().sf);
  EXPECT_EQ(line(200).transparent, 1); // no definition at all
  EXPECT_EQ(line(200).farfield, 0);
  EXPECT_EQ(line(200).sf, 1e15);
  EXPECT_EQ(surfgen_get_line_sf_cpp(200), 1e15);
}

// Calls naming a line, node or loop that does not exist report and change
// nothing.
TEST_F(SurfgenTopology, UnknownLinesNodesAndLoopsAreReported)
{
  make_defs({{1}});
  surfgen_add_line_id(1);
  surfgen_add_node(7, 0, 0, 0);
  ASSERT_EQ(surfgen_set_nloop(1, 1), 0);
  const int pairs[2] = {1, 1};
  const std::string text = capture_errors([&] {
    EXPECT_EQ(surfgen_set_edge_range_type(2, 0, 0.0, 1.0), 3115);
    EXPECT_EQ(surfgen_set_ref_edge_node(2, 7, 7), 3115);
    EXPECT_EQ(surfgen_set_ref_edge_node(1, 7, 8), 3122);
    EXPECT_EQ(surfgen_set_ref_surf_edge(1, 2), 3118);
    EXPECT_EQ(surfgen_add_loop(1, 1, 1, pairs), 3123);
    EXPECT_EQ(surfgen_add_loop(1, -1, 1, pairs), 3123);
    EXPECT_EQ(surfgen_set_nloop(9, 1), 1801);
  });
  EXPECT_EQ(text, "*** ERROR 3115 : unable to find line ***\n"
                  "*** ERROR 3115 : unable to find line ***\n"
                  "*** ERROR 3122 : unable to find node ***\n"
                  "*** ERROR 3118 : unable to find line ***\n"
                  "*** ERROR 3123 : loop index out of range ***\n"
                  "*** ERROR 3123 : loop index out of range ***\n"
                  "*** ERROR 1801 : unable to find surface definition ***\n");
  EXPECT_EQ(line(1).nodes, nullptr);
  EXPECT_TRUE(surfgen_find_node_cpp(7)->lines.empty());
  EXPECT_TRUE(surfgen_surfs()[1].loops[0].empty());
  // n <= 0 adds nothing, whatever the loop index.
  EXPECT_EQ(surfgen_add_loop(1, 5, 0, pairs), 0);
}

TEST_F(SurfgenTopology, AllocationFailureOfEndNodesKeepsTheLine)
{
  make_defs({{1}});
  surfgen_add_line_id(1);
  surfgen_add_node(7, 0, 0, 0);
  ug_fail_allocation_after(1);
  const std::string text = capture_errors([] { EXPECT_EQ(surfgen_set_ref_edge_node(1, 7, 7), 103110); });
  EXPECT_EQ(text, "*** ERROR 103110 : unable to allocate required memory ***\n");
  EXPECT_EQ(line(1).nodes, nullptr);
  EXPECT_TRUE(surfgen_find_node_cpp(7)->lines.empty());
}

TEST_F(SurfgenTopology, FreeEmptiesEverythingAndRestartsLineIds)
{
  make_defs({{1}});
  surfgen_add_line_id(4);
  surfgen_add_node(1, 0, 0, 0);
  EXPECT_EQ(surfgen_get_new_line_id_cpp(), 1);
  EXPECT_EQ(surfgen_get_new_line_id_cpp(), 2);
  surfgen_free();
  EXPECT_TRUE(surfgen_lines().empty());
  EXPECT_TRUE(surfgen_nodes().empty());
  EXPECT_TRUE(surfgen_surfs().empty());
  EXPECT_EQ(surfgen_get_new_line_id_cpp(), 1);
  surfgen_free_cpp(); // callable when empty
}

TEST_F(SurfgenTopology, EraseAndDebugPrint)
{
  auto *l = new SurfGen_Line;
  l->id = 3;
  l->n_def = 2;
  INT_ err = 0;
  l->nodes = ug_alloc_array<INT_>(&err, 3);
  l->nodes[1] = 5;
  l->nodes[2] = 9;
  l->surf_ref = {2, 4};
  surfgen_add_line_cpp(l);
  std::ostringstream out;
  out << *l;
  EXPECT_EQ(out.str(), "id: 3 eType: 0\nnodes: 5 9\nsurf_ref: 2 4 \n");
  surfgen_erase_line(l);
  EXPECT_EQ(surfgen_find_line_cpp(3), nullptr);
  delete l;
}

} // namespace
