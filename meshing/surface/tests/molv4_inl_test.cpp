// Initial triangulation of surface boundaries given by the planar domains.
#include "molv4.h"
#include "molv4_gg.h"
#include "planar_fixtures.h"
#include "ug2.h"
#include "ug_param.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

namespace
{

// What one triangulation leaves for the tests after its grid is freed. The counts are filled in
// whatever the status, but edges_on_trias is worked out only when status is 0 and otherwise stays
// false.
struct Result {
  int status = 0;
  INT_ nnode = 0, ntria = 0, nbedge = 0;
  bool edges_on_trias = false;
  CapturedOutput out;
};

// The domain as the boundary of a surface definition (xyz on a saddle),
// triangulated by molv4_inl with the run's parameter table.
Result triangulate(const planar_fixtures::Domain &d, INT_ message_flag)
{
  UG_Param_Struct *param = nullptr;
  char *argv[] = {const_cast<char *>(""), nullptr};
  EXPECT_EQ(molv4_setup_param(0, 0, 1, argv, &param), 0);
  INT_ err = 0;
  const INT_ n = d.nnode, e = d.nbedge;
  INT_ *ids = ug_alloc_array<INT_>(&err, e + 1), *edges = ug_alloc_array<INT_>(&err, 2 * (e + 1));
  double *uv = ug_alloc_array<double>(&err, 2 * (n + 1)), *xyz = ug_alloc_array<double>(&err, 3 * (n + 1));
  // Nodes and edges count from 1, so the arrays hold one entry more than the count, and entry 0 is
  // copied along with the rest.
  for (INT_ i = 0; i <= e; ++i)
    ids[i] = d.id[i], edges[2 * i] = d.edge[2 * i], edges[2 * i + 1] = d.edge[2 * i + 1];
  for (INT_ i = 0; i <= n; ++i) {
    uv[2 * i] = d.xy[2 * i], uv[2 * i + 1] = d.xy[2 * i + 1];
    xyz[3 * i] = uv[2 * i], xyz[3 * i + 1] = uv[2 * i + 1], xyz[3 * i + 2] = uv[2 * i] * uv[2 * i + 1];
  }
  MOLV4_Grid_Struct *g = nullptr;
  MOLV4_Work_Struct *w = nullptr;
  Result r;
  EXPECT_EQ(molv4_malloc_gg(0, 0, 0, 1000, e, n, 1.5, &ids, &edges, &uv, &xyz, &g), 0);
  EXPECT_EQ(molv4_malloc_work(0, 2, 0, 0, 0, -1, 0, g, &w), 0);
  r.out = capture_output([&] { r.status = molv4_inl(message_flag, g, w, param); });
  r.nnode = g->Number_of_Nodes, r.ntria = g->Number_of_Trias, r.nbedge = g->Number_of_Bnd_Edges;
  if (r.status == 0) {
    INT_ *map = nullptr;
    EXPECT_EQ(molv4_ibeibf(r.nbedge, r.ntria, r.nnode, g->Bnd_Edge_Connectivity, g->Tria_Connectivity, &map),
              0);
    // The map has three entries per tria, those of tria t from 3 * t on, so two trias fill entries
    // 3 to 8. A positive entry is the number of the boundary edge on that side.
    std::vector<int> seen(r.nbedge + 1, 0);
    for (INT_ i = 3; i < 3 * (r.ntria + 1); ++i)
      if (map[i] > 0)
        ++seen[map[i]];
    // An edge missing from the trias counts 0 and one with a tria on both sides counts 2; either
    // makes the total fall short of nbedge. Entry 0 is left out as it is no edge.
    r.edges_on_trias = std::count(seen.begin() + 1, seen.end(), 1) == r.nbedge;
    ug_free(map);
    EXPECT_EQ(ug2_chk(0, 1, r.ntria, r.nnode, g->Tria_Neighbors, g->Tria_Connectivity, 1e-14, g->Node_UV), 0);
  }
  // The arrays are reached through g, so they must be freed before g itself.
  ug_free(g->Tria_Connectivity);
  molv4_free_work(w);
  ug_free(g->Bnd_Edge_ID), ug_free(g->Bnd_Edge_Connectivity), ug_free(g->Node_UV), ug_free(g->Node_XYZ);
  molv4_free_gg(g);
  ug_free_param(param);
  return r;
}

TEST(SurfaceInitialGrid, EveryPlanarDomain)
{
  for (const planar_fixtures::Domain &d : planar_fixtures::all_domains()) {
    SCOPED_TRACE(d.name);
    const Result r = triangulate(d, 0);
    EXPECT_EQ(r.status, d.expected);
    if (d.expected != 0)
      continue;
    EXPECT_EQ(r.nnode, d.nnode); // box corners and recovery nodes gone
    EXPECT_EQ(r.nbedge, d.nbedge);
    EXPECT_GT(r.ntria, 0);
    EXPECT_TRUE(r.edges_on_trias);
  }
}

TEST(SurfaceInitialGrid, RecoveryNodesAreRemovedAgain)
{
  const Result r = triangulate(planar_fixtures::comb(), 2);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.nnode, planar_fixtures::comb().nnode);
  // The node count alone would also hold if no recovery node had ever been added, so the printed
  // number removed must be above zero.
  const auto at = r.out.out.find("B-Rec-Node Removal : Nodes Removed     =");
  ASSERT_NE(at, std::string::npos) << r.out.out;
  // The label is 40 characters long up to and including its equals sign, so the number is read
  // from the ten characters after it.
  EXPECT_GT(std::stoi(r.out.out.substr(at + 40, 10)), 0);
}

TEST(SurfaceInitialGrid, DuplicateNode)
{
  const Result r = triangulate(planar_fixtures::duplicate_node(), 0);
  EXPECT_EQ(r.status, 202106);
  EXPECT_EQ(r.out.err, "*** ERROR 202106 : unable to insert all boundary nodes ***\n"
                       "*** there may be duplicate or very close nodes ***\n");
}

} // namespace
