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
  std::vector<int> seen(static_cast<std::size_t>(r.nbedge) + 1, 0);
  for (INT_ t = 1; t <= r.ntria; ++t)
    for (int k = 0; k < 3; ++k) {
      const INT_ e = -r.nbr[3 * t + k];
      if (e <= 0)
        continue;
      ASSERT_LE(e, r.nbedge);
      ++seen[static_cast<std::size_t>(e)];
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
  for (INT_ e = 1; e <= d.nbedge; ++e)
    input[std::minmax(d.edge[2 * e], d.edge[2 * e + 1])] = d.id[e];
  for (INT_ e = 1; e <= r.nbedge; ++e) {
    const auto it = input.find(std::minmax(r.edge[2 * e], r.edge[2 * e + 1]));
    ASSERT_NE(it, input.end()) << d.name << " edge " << e;
    EXPECT_EQ(r.id[e], it->second) << d.name << " edge " << e;
    input.erase(it);
  }
  double tol1, tol2, tol3;
  planar_kernel::tolerances(&tol1, &tol2, &tol3);
  EXPECT_EQ(ug2_chk(0, 1, r.ntria, r.nnode, r.nbr.data(), r.tria.data(), tol3, r.xy.data()), 0) << d.name;
  planar_oracle::Triangulation t{r.ntria, r.nnode, r.tria.data(), r.xy.data()};
  planar_oracle::Boundary b{d.nnode, r.nbedge, r.edge.data(), d.xy.data()};
  EXPECT_EQ(planar_oracle::check(t, b), "") << d.name;
  expect_walls(r);
}

TEST(PlanarKernel, EveryValidDomainIsTriangulatedWithItsBoundary)
{
  for (const Domain &d : planar_fixtures::all_domains()) {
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
