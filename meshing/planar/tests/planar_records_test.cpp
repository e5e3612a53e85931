// The parameter table and the grid and work records of a meshing run:
// initial capacities, growth by the default step or to a request, optional
// arrays, injected allocation failures.
#include "fyx2.h"
#include "molv2_internal.h"
#include "tet_grid_fixtures.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using fixtures::CapturedLines;

namespace
{

// Builds the mesher's parameter table and, from it, grid and work records, then compares values,
// capacities, pointers and error lines with numbers worked out beforehand. planar_registry makes
// the table, make_grid hands a closed boundary to molv2_malloc_gg, and Records releases what was
// made when it goes out of scope. The order matters: table, grid record, then work record, which
// takes its sizes from the grid's capacities. When both grow, the grid goes first so that its new
// capacities can be passed on.
ParamPtr planar_registry(const std::vector<std::pair<const char *, INT_>> &ints = {},
                         const std::vector<std::pair<const char *, double>> &reals = {})
{
  UG_Param_Struct *raw = nullptr;
  EXPECT_EQ(ug_malloc_param(&raw), 0);
  ParamPtr p(raw);
  EXPECT_EQ(ug_initialize_molv_param(UG_PROG_MOLV2, p.get()), 0);
  EXPECT_EQ(molv2_initialize_param(p.get()), 0);
  for (const auto &[name, value] : ints)
    EXPECT_EQ(ug_set_int_param(name, value, p.get()), 1) << name;
  for (const auto &[name, value] : reals)
    EXPECT_EQ(ug_set_double_param(name, value, p.get()), 1) << name;
  return p;
}

TEST(PlanarParameters, DefaultsAndLimits)
{
  ParamPtr p = planar_registry();
  // Each row is the default, a value to set and the value read back. Out-of-range values are
  // pulled to the nearest limit: nbr set to 1000 reads 500, and mrecim set to 0 reads 1. Rows with
  // equal set and read values show that a legal value is kept.
  struct IntCase {
    const char *name;
    INT_ def, set, read;
  } ints[] = {{"nbr", 100, 1000, 500}, {"mbgen", 1, 0, 0}, {"mrecim", 2, 0, 1},
              {"mmetds", 0, 3, 2},     {"mgvis", 0, 1, 1}, {"mesh_3d", 0, 2, 2}};
  for (const IntCase &c : ints) {
    INT_ v = -1;
    EXPECT_EQ(ug_get_int_param(c.name, &v, p.get()), 1) << c.name;
    EXPECT_EQ(v, c.def) << c.name;
    // The return value is left unchecked because some of these values are out of range; the
    // read-back below is what counts.
    ug_set_int_param(c.name, c.set, p.get());
    EXPECT_EQ(ug_get_int_param(c.name, &v, p.get()), 1);
    EXPECT_EQ(v, c.read) << c.name;
  }
  struct RealCase {
    const char *name;
    double def, set, read;
  } reals[] = {
      {"cnbepnbei", 2, 20, 10}, {"angmax", 120, 10, 70}, {"dz", 0.1, 1e30, 1e30}, {"dsdef", 0, -1, 0}};
  for (const RealCase &c : reals) {
    double v = -1;
    EXPECT_EQ(ug_get_double_param(c.name, &v, p.get()), 1) << c.name;
    EXPECT_EQ(v, c.def) << c.name;
    ug_set_double_param(c.name, c.set, p.get());
    EXPECT_EQ(ug_get_double_param(c.name, &v, p.get()), 1);
    EXPECT_EQ(v, c.read) << c.name;
  }
  // Without a display driver there is no "-gvis".
  std::string text;
  // An unknown flag gives -1, while a known one gives 1 and the assignment it stands for as text.
  EXPECT_EQ(ug_get_char_param("-gvis", text, p.get()), -1);
  EXPECT_EQ(ug_get_char_param("-no_bgen", text, p.get()), 1);
  EXPECT_EQ(text, "mbgen=0");
}

TEST(PlanarParameters, CoreTable)
{
  ParamPtr p = planar_registry();
  // Adds to the table that planar_registry has already filled, so it must come second.
  ASSERT_EQ(fyx2_initialize_param(p.get()), 0);
  std::string text;
  EXPECT_EQ(ug_get_char_param("-fyx", text, p.get()), 1);
  EXPECT_EQ(text, "m_fyx=1");
  INT_ m = -1;
  EXPECT_EQ(ug_get_int_param("m_fyx", &m, p.get()), 1);
  // Looking up "-fyx" only returns its text; the parameter itself still has its default 0.
  EXPECT_EQ(m, 0);
  struct Case {
    const char *name;
    double def, set, read;
  } cases[] = {{"cdf_gap_ic", 0.9, 0.1, 0.5}, {"cdfn_gap_ic", 0.7, 11, 10}, {"gtol_ic", 1e-6, 2, 1}};
  for (const Case &c : cases) {
    double v = -1;
    EXPECT_EQ(ug_get_double_param(c.name, &v, p.get()), 1) << c.name;
    EXPECT_EQ(v, c.def) << c.name;
    ug_set_double_param(c.name, c.set, p.get());
    EXPECT_EQ(ug_get_double_param(c.name, &v, p.get()), 1);
    EXPECT_EQ(v, c.read) << c.name;
  }
}

// Owns one grid record and one work record. Copying is deleted because two owners would free the
// same arrays twice.
struct Records {
  MOLV2_Grid_Struct *g = nullptr;
  MOLV2_Work_Struct *w = nullptr;
  Records() = default;
  Records(const Records &) = delete;
  ~Records()
  {
    // The caller's arrays are reached through g, so they have to be freed before the record
    // itself. g is null when make_grid failed to get a record.
    if (g) {
      for (INT_ *a : {g->Bnd_Edge_Grid_BC_Flag, g->Bnd_Edge_ID_Flag, g->Bnd_Edge_Error_Flag,
                      g->Bnd_Edge_Connectivity, g->Tria_Connectivity, g->Quad_Connectivity})
        ug_free(a);
      ug_free(g->Coordinates);
    }
    molv2_free_gg(g);
    molv2_free_work(w);
  }
};

// A caller's input of nbe boundary edges on nbe nodes (and ntri triangles).
int make_grid(Records &r, UG_Param_Struct *p, INT_ nbe, INT_ ntri, INT_ nnode)
{
  INT_ e = 0;
  INT_ *edges = ug_alloc_array<INT_>(&e, 2 * (static_cast<std::size_t>(nbe) + 1));
  INT_ *ids = ug_alloc_array<INT_>(&e, static_cast<std::size_t>(nbe) + 1);
  INT_ *tria = ntri > 0 ? ug_alloc_array<INT_>(&e, 3 * (static_cast<std::size_t>(ntri) + 1)) : nullptr;
  double *xy = ug_alloc_array<double>(&e, 2 * (static_cast<std::size_t>(nnode) + 1));
  // The edges form a closed ring: with nbe 10, edge 9 joins nodes 9 and 10, and edge 10 joins 10
  // and 10 % 10 + 1 = 1. Entry 0 is unused, hence the + 1 in the array sizes.
  for (INT_ j = 1; j <= nbe; ++j)
    edges[2 * j] = j, edges[2 * j + 1] = j % nbe + 1, ids[j] = j;
  // Every node gets its own coordinates, so a value lost or shifted while the arrays grow shows up
  // in a later comparison.
  for (INT_ v = 1; v <= nnode; ++v)
    xy[2 * v] = v, xy[2 * v + 1] = -v;
  const int status =
      molv2_malloc_gg(0, nbe, ntri, nnode, 0, 0, 0, 0, nullptr, ids, nullptr, edges, tria, nullptr, nullptr,
                      xy, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, p, &r.g);
  // Ownership follows the record: once r.g is set, the arrays are released by ~Records, and
  // freeing them here as well would be a double free.
  if (!r.g) { // no record: the arrays are still the caller's
    for (INT_ *a : {edges, ids, tria})
      ug_free(a);
    ug_free(xy);
  }
  return status;
}

TEST(PlanarRecords, InitialCapacities)
{
  // For 333 edges: 3 * 333 = 999 triangles; 999 / 2 = 499.5 rounds up to 500 nodes, as does 1.5 *
  // 333; and 2 * 333 = 666 edges exceeds 500. For 10 edges the floor of 100 wins throughout. When
  // triangles are given the capacities equal the input counts, with no spare room.
  struct Case {
    const char *what;
    INT_ nbe, ntri, nnode;
    INT_ trias, nodes, edges;
  } cases[] = {
      // max(3 n, 100, melem 0); max(trias / 2, round(1.5 n), 100); max(round(2 nbe), nodes)
      {"small boundary", 10, 0, 10, 100, 100, 100},
      {"boundary", 1000, 0, 1000, 3000, 1500, 2000},
      {"odd boundary", 333, 0, 333, 999, 500, 666},
      {"triangles given", 6, 8, 7, 8, 7, 6},
  };
  ParamPtr p = planar_registry();
  for (const Case &c : cases) {
    Records r;
    ASSERT_EQ(make_grid(r, p.get(), c.nbe, c.ntri, c.nnode), 0) << c.what;
    EXPECT_EQ(r.g->Max_Number_of_Trias, c.trias) << c.what;
    EXPECT_EQ(r.g->Max_Number_of_Nodes, c.nodes) << c.what;
    EXPECT_EQ(r.g->Max_Number_of_Bnd_Edges, c.edges) << c.what;
    EXPECT_EQ(r.g->Number_of_Bnd_Nodes, c.nbe);
    // The caller's data survive the growth.
    EXPECT_EQ(r.g->Bnd_Edge_ID_Flag[c.nbe], c.nbe);
    EXPECT_EQ(r.g->Coordinates[2 * c.nnode + 1], -c.nnode);
    EXPECT_EQ(r.g->Node_Metric, nullptr);
    EXPECT_EQ(r.g->Node_Eval_Hint, nullptr);
  }
  // Optional arrays follow the parameters.
  ParamPtr q = planar_registry({{"mmet", 2}, {"meval", 1}});
  Records r;
  ASSERT_EQ(make_grid(r, q.get(), 10, 0, 10), 0);
  EXPECT_NE(r.g->Node_Metric, nullptr);
  EXPECT_NE(r.g->Node_Log_Metric, nullptr);
  EXPECT_NE(r.g->Node_Bnd_Distance, nullptr);
  EXPECT_NE(r.g->Node_Eval_Hint, nullptr);
}

TEST(PlanarRecords, GridGrowth)
{
  // A request above the capacity is met exactly, one already met changes nothing, and 0 for
  // triangles or nodes takes the default step. That step is the larger of factor and increment:
  // 3000 * 1.25 = 3750 is less than 3000 + 1000, so 4000 results. Quads have no such step from 0:
  // their array stays null until some are requested.
  struct Case {
    const char *what;
    INT_ rt, rn, rq;
    INT_ trias, nodes, quads;
  } cases[] = {
      // from 3000 / 1500 / 0, crealloc 1.25, nmnrealloc 1000
      {"default step", 0, 0, 0, 4000, 2500, 0},           {"request met", 2000, 1000, 0, 3000, 1500, 0},
      {"large request", 9000, 5000, 7, 9000, 5000, 7},    {"triangles only", 4100, 1500, 0, 4100, 1500, 0},
      {"nodes only, default", 3000, 0, 0, 3000, 2500, 0},
  };
  ParamPtr p = planar_registry();
  for (const Case &c : cases) {
    Records r;
    // A new record for each case, since growth changes the capacities the next case starts from.
    ASSERT_EQ(make_grid(r, p.get(), 1000, 0, 1000), 0);
    ASSERT_EQ(molv2_realloc_gg(0, c.rt, c.rn, c.rq, r.g), 0) << c.what;
    EXPECT_EQ(r.g->Max_Number_of_Trias, c.trias) << c.what;
    EXPECT_EQ(r.g->Max_Number_of_Nodes, c.nodes) << c.what;
    EXPECT_EQ(r.g->Max_Number_of_Quads, c.quads) << c.what;
    EXPECT_EQ(r.g->Quad_Connectivity == nullptr, c.quads == 0) << c.what;
    EXPECT_EQ(r.g->Coordinates[2 * 1000], 1000.0);
    // With 4000 triangles this is index 12002, the last of 3 * 4001 entries.
    r.g->Tria_Connectivity[3 * c.trias + 2] = 1; // the whole capacity is there
    r.g->Coordinates[2 * c.nodes + 1] = 1;
  }
}

TEST(PlanarRecords, WorkRecordsAndTheirGrowth)
{
  ParamPtr p = planar_registry({{"mmet", 1}});
  Records r;
  ASSERT_EQ(make_grid(r, p.get(), 1000, 0, 1000), 0);
  ASSERT_EQ(molv2_malloc_work(0, -1, r.g, &r.w, p.get()), 0);
  EXPECT_EQ(r.w->mode, -1);
  EXPECT_NE(r.w->Bnd_Edge_Pair_Work, nullptr);
  EXPECT_EQ(r.w->Cand_Tria, nullptr);
  // r.w still holds the first record here; the call replaces it, so pointers taken from the old
  // one must not be used afterwards.
  ASSERT_EQ(molv2_malloc_work(0, 1, r.g, &r.w, p.get()), 0); // the mode -1 record is released
  EXPECT_EQ(r.w->mode, 1);
  EXPECT_EQ(r.w->Max_Number_of_Cands, 1000);
  // The node-to-triangle list has seven entries for each of the 1500 nodes the grid has room for.
  EXPECT_EQ(r.w->Max_Node_Tria_List, 7 * 1500);
  EXPECT_NE(r.w->Cand_Metric, nullptr);
  EXPECT_EQ(r.w->Cand_Eval_Hint, nullptr);
  ASSERT_EQ(molv2_realloc_gg(0, 0, 0, 0, r.g), 0);
  // The request for 1200 candidates is raised to 1000 + 1000 = 2000, and the coordinates follow
  // with two per candidate. Triangles and nodes take over the grid's new capacities, 4000 and
  // 2500.
  ASSERT_EQ(molv2_realloc_work(0, 1200, r.g->Max_Number_of_Trias, r.g->Max_Number_of_Nodes, r.w), 0);
  EXPECT_EQ(r.w->Max_Number_of_Cands, 2000); // at least nmnrealloc more
  EXPECT_EQ(r.w->Max_Number_of_Trias, 4000);
  EXPECT_EQ(r.w->Max_Number_of_Nodes, 2500);
  EXPECT_EQ(r.w->Max_Number_of_Cand_Coordinates, 4000);
  r.w->Cand_Metric[3 * 2000 + 2] = 1.0;
  // Offset arrays reach one entry past the last row, so that row n can end where n + 1 begins;
  // index 4001 must therefore exist for 4000 triangles.
  r.w->Tria_Cand_Offset[4001] = 1;
  r.w->Node_Tria_Offset[2501] = 1;
  // The candidate marks share storage with Tria_Work_2, so writing one overwrites the other.
  EXPECT_EQ(molv2_Cand_Mark(r.w), r.w->Tria_Work_2);

  // With triangles given the initial-grid record is of mode -2.
  Records given;
  ASSERT_EQ(make_grid(given, p.get(), 6, 8, 7), 0);
  ASSERT_EQ(molv2_malloc_work(0, -1, given.g, &given.w, p.get()), 0);
  // Mode -1 was asked for; the triangles in the grid turn it into -2.
  EXPECT_EQ(given.w->mode, -2);
  EXPECT_NE(given.w->Bnd_Edge_Work_3, nullptr);
}

// A grid whose node-to-triangle list (seven entries a node) an int index
// cannot number is refused with its size said, in every mode, before any
// array is made; one just below the limit is sized exactly.
TEST(PlanarRecords, WorkForMoreNodesThanAnIntNumbersIsRefused)
{
  ParamPtr p = planar_registry();
  for (const auto &[mode, number] : {std::pair{-1, 102105}, std::pair{1, 102107}}) {
    CapturedLines lines;
    // Only capacities are set, because the refusal comes before any grid array is needed. Both
    // counts fit an int, but 7 * 625000000 = 4375000000 exceeds 2147483647.
    MOLV2_Grid_Struct g;
    g.Max_Number_of_Nodes = 625000000; // from a 100,000-point boundary
    g.Max_Number_of_Trias = 1250000000;
    g.Max_Number_of_Bnd_Edges = 1000;
    MOLV2_Work_Struct *w = nullptr;
    EXPECT_EQ(molv2_malloc_work(0, mode, &g, &w, p.get()), number);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR " + std::to_string(number) +
                                            " : unable to allocate required memory ***",
                                        "*** a grid of 625000000 nodes needs a node-to-triangle list of "
                                        "4375000000 entries, more than an int index can number ***"}));
  }
}

TEST(PlanarRecords, AllocationFailuresKeepTheArrays)
{
  ParamPtr p = planar_registry();
  struct Case {
    const char *what;
    int step; // 0 grid record, 1 grid arrays, 2 work record, 3 work arrays, 4 grid growth, 5 work growth
    long fail_after;
    int number;
  } cases[] = {{"grid record", 0, 1, 102102}, {"grid arrays", 0, 3, 102103}, {"work record", 2, 1, 102104},
               {"work arrays", 2, 4, 102107}, {"grid growth", 4, 2, 102108}, {"work growth", 5, 3, 102109}};
  for (const Case &c : cases) {
    Records r;
    CapturedLines lines;
    // Without triangles make_grid allocates three arrays of its own first, so counts 1 and 3
    // become 4 and 6 to fall inside molv2_malloc_gg.
    if (c.step == 0)
      ug_fail_allocation_after(c.fail_after + 3); // after the caller's three arrays
    const int made = make_grid(r, p.get(), 1000, 0, 1000);
    // Injection is switched off at once, so that clean-up and the next case are not hit by it.
    ug_fail_allocation_after(0);
    if (c.step == 0) {
      EXPECT_EQ(made, c.number) << c.what;
      EXPECT_EQ(lines.errors(), std::vector<std::string>{ug_sprintf(
                                    "*** ERROR %d : unable to allocate required memory ***", c.number)});
      continue;
    }
    ASSERT_EQ(made, 0);
    // Growth needs an existing work record, which has to be made before the injection is armed.
    if (c.step >= 4) {
      ASSERT_EQ(molv2_malloc_work(0, 1, r.g, &r.w, p.get()), 0);
    }
    const INT_ mt = r.g->Max_Number_of_Trias;
    INT_ *tria = r.g->Tria_Connectivity;
    ug_fail_allocation_after(c.fail_after);
    int status = 0;
    if (c.step == 2)
      status = molv2_malloc_work(0, 1, r.g, &r.w, p.get());
    else if (c.step == 4)
      status = molv2_realloc_gg(0, 0, 0, 0, r.g);
    else
      status = molv2_realloc_work(0, 5000, 9000, 9000, r.w);
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, c.number) << c.what;
    EXPECT_EQ(lines.errors(), std::vector<std::string>{ug_sprintf(
                                  "*** ERROR %d : unable to allocate required memory ***", c.number)});
    // Even when the fourth allocation fails, no half-built record is handed back, so ~Records
    // finds null.
    if (c.step == 2) {
      EXPECT_EQ(r.w, nullptr);
    }
    // The failure comes at the second allocation, yet capacity and pointer must still be the old
    // ones, so the grid stays usable and can be freed normally.
    if (c.step == 4) { // nothing changed
      EXPECT_EQ(r.g->Max_Number_of_Trias, mt);
      EXPECT_EQ(r.g->Tria_Connectivity, tria);
    }
  }
}

} // namespace
