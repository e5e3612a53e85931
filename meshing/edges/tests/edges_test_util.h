// Fixture of the edge-layer tests: no database record, an empty line/surface
// topology and no curvature data before and after every test.
#ifndef EDGES_TEST_UTIL_H
#define EDGES_TEST_UTIL_H

#include "dcurv.h"
#include "dgeom_test_util.h"
#include "disc_surface.h"
#include "surfgen.h"
#include "ug_test_util.h"

class EdgesTest : public DgeomTest
{
protected:
  void SetUp() override
  {
    DgeomTest::SetUp();
    clear();
  }
  void TearDown() override
  {
    clear();
    DgeomTest::TearDown();
  }
  static void clear()
  {
    surfgen_free();
    dcurv_discrete_curv_cleanup();
    dcurv_discrete_edge_geom_cleanup();
  }
  // Loads s (the previous surface's curvature data dropped first).
  static void load(const DiscSurface &s, std::vector<DiscDefinition> defs = {})
  {
    clear();
    dgeom_data_free(1);
    dgeom_reset_data_struct(nullptr);
    ASSERT_EQ(load_disc_surface(s, std::move(defs)), 0);
  }
};

// Lines of the topology as (surf_ref, node list) for comparisons.
inline std::vector<INT_> line_nodes(const SurfGen_Line *l)
{
  return std::vector<INT_>(l->nodes + 1, l->nodes + 1 + l->n_def);
}

#endif
