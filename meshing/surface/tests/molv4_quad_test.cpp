// Quads: pairing by the sweep from the boundary and the final fan merge,
// quads split back into tria pairs with their map, the map's count and
// check; smoothing and boundary-first numbering.

#include "molv4.h"
#include "molv4_gg.h"
#include "surface_grid_fixtures.h"
#include "ug_param.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace
{

using surface_fixtures::SurfGrid;

// A grid record and a generation work record (with quads) holding a
// triangulation whose boundary nodes come first; boundary edges given in
// loop order.
struct Loaded {
  INT_ *ids = nullptr, *edges = nullptr;
  double *uv = nullptr, *xyz = nullptr;
  MOLV4_Grid_Struct *g = nullptr;
  MOLV4_Work_Struct *w = nullptr;

  Loaded(const SurfGrid &s, const std::vector<std::pair<INT_, INT_>> &bedges, INT_ nbnode)
  {
    INT_ err = 0;
    const INT_ ne = static_cast<INT_>(bedges.size());
    ids = ug_alloc_array<INT_>(&err, ne + 1);
    edges = ug_alloc_array<INT_>(&err, 2 * (ne + 1));
    uv = ug_alloc_array<double>(&err, 2 * (nbnode + 1));
    xyz = ug_alloc_array<double>(&err, 3 * (nbnode + 1));
    for (INT_ e = 1; e <= ne; ++e) {
      ids[e] = 1;
      edges[2 * e] = bedges[e - 1].first;
      edges[2 * e + 1] = bedges[e - 1].second;
    }
    std::copy(s.uv.begin(), s.uv.begin() + 2 * (nbnode + 1), uv);
    std::copy(s.xyz.begin(), s.xyz.begin() + 3 * (nbnode + 1), xyz);
    EXPECT_EQ(molv4_malloc_gg(0, 0, 1, 100, ne, nbnode, 1.5, &ids, &edges, &uv, &xyz, &g), 0);
    EXPECT_EQ(molv4_realloc_gg(0, s.ntria + 1, s.nnode + 1, s.ntria + 1, g), 0);
    g->Number_of_Bnd_Edges = ne;
    g->Number_of_Bnd_Nodes = nbnode;
    g->Number_of_Nodes = s.nnode;
    g->Number_of_Trias = s.ntria;
    std::copy(s.uv.begin(), s.uv.end(), g->Node_UV);
    std::copy(s.xyz.begin(), s.xyz.end(), g->Node_XYZ);
    std::copy(s.tria.begin(), s.tria.end(), g->Tria_Connectivity);
    std::copy(s.nbr.begin(), s.nbr.end(), g->Tria_Neighbors);
    EXPECT_EQ(molv4_malloc_work(0, 2, 0, 0, 1, 1, 0, g, &w), 0);
    std::vector<INT_> ew(ne + 1), nw(s.nnode + 1);
    molv4_ibfibe(ne, s.nnode, s.ntria, g->Bnd_Edge_Connectivity, ew.data(), nw.data(), w->W8,
                 g->Tria_Neighbors, g->Tria_Connectivity);
  }
  ~Loaded()
  {
    molv4_free_work(w);
    if (g) {
      ug_free(g->Tria_Connectivity);
      ug_free(g->Quad_Connectivity);
      ids = g->Bnd_Edge_ID, edges = g->Bnd_Edge_Connectivity, uv = g->Node_UV, xyz = g->Node_XYZ;
    }
    molv4_free_gg(g);
    ug_free(ids), ug_free(edges), ug_free(uv), ug_free(xyz);
  }
  std::set<INT_> quad_nodes(INT_ q) const
  {
    return {g->Quad_Connectivity + 4 * q, g->Quad_Connectivity + 4 * q + 4};
  }
};

// A strip of m unit squares, each cut into two right trias; all nodes on
// the boundary (bottom 1..m+1, top m+2..2m+2).
SurfGrid strip(int m, std::vector<std::pair<INT_, INT_>> &bedges)
{
  SurfGrid s;
  for (int i = 0; i <= m; ++i)
    s.flat(i, 0);
  for (int i = 0; i <= m; ++i)
    s.flat(i, 1);
  for (INT_ i = 1; i <= m; ++i) {
    const INT_ b0 = i, b1 = i + 1, t0 = m + 1 + i, t1 = m + 2 + i;
    s.add(b0, b1, t1);
    s.add(b0, t1, t0);
  }
  s.link();
  for (INT_ i = 1; i <= m; ++i)
    bedges.push_back({i, i + 1});
  bedges.push_back({m + 1, 2 * m + 2});
  for (INT_ i = 2 * m + 2; i > m + 2; --i)
    bedges.push_back({i, i - 1});
  bedges.push_back({m + 2, 1});
  return s;
}

TEST(QuadFormation, StripPairsCompletelyFromTheBoundary)
{
  std::vector<std::pair<INT_, INT_>> bedges;
  const SurfGrid s = strip(6, bedges);
  Loaded l(s, bedges, s.nnode);
  molv4_quad(0, 0, 1, 0, l.g, l.w, 120.0, 150.0);
  ASSERT_EQ(l.g->Number_of_Quads, 6);
  std::set<std::set<INT_>> quads;
  for (INT_ q = 1; q <= 6; ++q)
    quads.insert(l.quad_nodes(q));
  for (INT_ i = 1; i <= 6; ++i)
    EXPECT_EQ(quads.count({i, i + 1, 7 + i, 8 + i}), 1u) << i;
  for (INT_ t = 1; t <= s.ntria; ++t) {
    const INT_ p = l.w->W10[t];
    ASSERT_GT(p, 0);
    EXPECT_EQ(l.w->W10[p], t);
  }
  // Pairs leave the tria list; the quads stay.
  EXPECT_EQ(molv4_quadm(1, l.g, l.w), 0);
  EXPECT_EQ(l.g->Number_of_Trias, 0);
  EXPECT_EQ(l.g->Number_of_Quads, 6);
  // Without the quad flag only the count is reset.
  molv4_quad(0, 0, 0, 0, l.g, l.w, 120.0, 150.0);
  EXPECT_EQ(l.g->Number_of_Quads, 0);
}

TEST(QuadFormation, FinalPassMergesAFanOfFour)
{
  // A square around a centre node 5: four trias, no two of which pair (the
  // quad would have a straight angle at the centre).
  SurfGrid s;
  s.flat(0, 0), s.flat(1, 0), s.flat(1, 1), s.flat(0, 1);
  s.node(0.5, 0.5, 0.5, 0.5, 0.0);
  s.add(5, 1, 2), s.add(5, 2, 3), s.add(5, 3, 4), s.add(5, 4, 1);
  s.link();
  Loaded l(s, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}, 4);
  const CapturedOutput c = capture_output([&] { molv4_quad(0, 2, 1, 0, l.g, l.w, 120.0, 150.0); });
  EXPECT_EQ(l.g->Number_of_Quads, 0);
  EXPECT_EQ(c.out, "Quad Formation     : Nodes, Faces      =         5         4\n"
                   "Quad Formation     : Nodes, Trias      =         5         4\n"
                   "Quad Formation     :        Quads      =                   0\n");
  molv4_quad(1, 0, 1, 0, l.g, l.w, 120.0, 150.0);
  ASSERT_EQ(l.g->Number_of_Quads, 1);
  EXPECT_EQ(l.g->Number_of_Nodes, 4);
  EXPECT_EQ(l.g->Number_of_Trias, 2);
  EXPECT_EQ(l.quad_nodes(1), (std::set<INT_>{1, 2, 3, 4}));
  // The survivors keep their coordinates; the two trias pair each other.
  for (INT_ n = 1; n <= 4; ++n)
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(l.g->Node_UV[2 * n + k], s.uv[2 * n + k]);
  EXPECT_EQ(l.w->W10[1], 2);
  EXPECT_EQ(l.w->W10[2], 1);
  for (INT_ t = 1; t <= 2; ++t)
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(l.g->Tria_Connectivity[3 * t + k], 1);
      EXPECT_LE(l.g->Tria_Connectivity[3 * t + k], 4);
    }
}

// Quads into tria pairs: the diagonal choice, the carried values, and the
// map's count and check.
TEST(QuadMap, SplitCountAndCheck)
{
  struct Case {
    const char *name;
    std::vector<double> xyz; // nodes 1..4 of the quad
    bool shared;             // the quad's nodes also used by other faces
    std::pair<INT_, INT_> diagonal;
  };
  const Case cases[] = {
      {"rectangle", {0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0}, true, {1, 3}},
      {"node 1 in no other face", {0, 0, 0, 2, 0, 0, 3, 1, 0, 0, 1, 0}, false, {1, 3}},
      {"straight corner 2", {0, 0, 0, 1, 0, 0, 2, 0, 0, 1, 1, 0}, true, {2, 4}},
      {"obtuse corners 2 and 4: the short diagonal", {0, 0, 0, 1, -0.2, 0, 2, 0, 0, 1, 0.2, 0}, true, {2, 4}},
      {"acute corners 2 and 4: the short diagonal", {0, 0, 0, 1, -2, 0, 2, 0, 0, 1, 2, 0}, true, {1, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    INT_ err = 0, ntria = c.shared ? 4 : 0, nquad = 1;
    std::vector<double> xyz = {0, 0, 0};
    xyz.insert(xyz.end(), c.xyz.begin(), c.xyz.end());
    xyz.insert(xyz.end(), {1, 0.5, 5}); // node 5, off the plane
    INT_ *tria = ug_alloc_array<INT_>(&err, 3 * (ntria + 1));
    INT_ *map = ug_alloc_array<INT_>(&err, ntria + 1);
    INT_ *ids = ug_alloc_array<INT_>(&err, ntria + 2);
    const INT_ quad[8] = {0, 0, 0, 0, 1, 2, 3, 4};
    if (c.shared) // a tent over the quad uses every node twice
      for (INT_ t = 1; t <= 4; ++t) {
        tria[3 * t] = 5, tria[3 * t + 1] = t % 4 + 1, tria[3 * t + 2] = t;
        ids[t] = 10 + t;
      }
    ids[ntria + 1] = 99;
    ASSERT_EQ(molv4_qtria(&ntria, &nquad, &ids, nullptr, &tria, quad, &map, xyz.data()), 0);
    EXPECT_EQ(nquad, 0);
    ASSERT_EQ(ntria, c.shared ? 6 : 2);
    const INT_ a = ntria - 1, b = ntria;
    EXPECT_EQ(map[a], 1);
    EXPECT_EQ(map[b], 1);
    EXPECT_EQ(ids[a], 99);
    EXPECT_EQ(ids[b], 99);
    // The shared side of the two new trias is the chosen diagonal.
    std::set<INT_> sa(tria + 3 * a, tria + 3 * a + 3), sb(tria + 3 * b, tria + 3 * b + 3), common;
    std::set_intersection(sa.begin(), sa.end(), sb.begin(), sb.end(), std::inserter(common, common.begin()));
    EXPECT_EQ(common, (std::set<INT_>{c.diagonal.first, c.diagonal.second}));
    EXPECT_EQ(molv4_nquad(ntria, map), 1);
    EXPECT_EQ(molv4_check_iqibf(1, ntria, tria, map), 0);
    ug_free(tria), ug_free(map), ug_free(ids);
  }
  EXPECT_EQ(molv4_nquad(5, nullptr), 0);
}

TEST(QuadMap, CorruptedMaps)
{
  // Trias 1, 2: a quad split along 1-3; tria 3 elsewhere.
  INT_ tria[] = {0, 0, 0, 1, 2, 3, 1, 3, 4, 4, 3, 5};
  struct Case {
    std::vector<INT_> map;
    int number;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{0, 1, 1, 0}, 0, {}},
      {{0, 0, 0, 0}, 0, {}},
      {{0, 0, 1, 2}, 2024, {"*** tria-face 2 quad-face parent 1 is wrong ***"}},
      {{0, 1, 0, 1}, 2025, {"*** tria-face 1 quad-face pair tria-face 3 is ordered wrong ***"}},
      {{0, 0, 1, 1}, 0, {}}, // trias 2 and 3 share the side 3-4
  };
  for (const Case &c : cases) {
    const CapturedOutput out =
        capture_output([&] { EXPECT_EQ(molv4_check_iqibf(1, 3, tria, c.map.data()), c.number); });
    if (c.number == 0) {
      EXPECT_EQ(out.err, "");
      continue;
    }
    EXPECT_EQ(out.err.rfind(
                  ug_sprintf("*** ERROR %d : quad-face map error ***\n", c.number) + c.lines[0] + "\n", 0),
              0u)
        << out.err;
    EXPECT_EQ(molv4_check_iqibf(0, 3, tria, c.map.data()), -c.number);
  }
  // Pair of trias that are no neighbours.
  INT_ apart[] = {0, 0, 0, 1, 2, 3, 4, 5, 6};
  const std::vector<INT_> map = {0, 1, 1};
  const CapturedOutput out =
      capture_output([&] { EXPECT_EQ(molv4_check_iqibf(1, 2, apart, map.data()), 2026); });
  EXPECT_NE(out.err.find("*** tria-faces 1 and 2 are not neighbors ***\n"), std::string::npos);
  EXPECT_NE(out.err.find("*** tria-face 2 nodes 4 5 6 ***\n"), std::string::npos);
  EXPECT_EQ(molv4_nquad(2, map.data()), 1);
  // A pair that shares its diagonal in the same direction: the neighbour
  // builder refuses the orientation first, and its number comes back.
  INT_ same[] = {0, 0, 0, 1, 2, 3, 1, 2, 4};
  const CapturedOutput o2 =
      capture_output([&] { EXPECT_EQ(molv4_check_iqibf(1, 2, same, map.data()), 306); });
  EXPECT_EQ(o2.err, "*** ERROR 306 : unable to reorder boundary faces ***\n");
}

TEST(BoundaryFirst, Reorder)
{
  // Node 2 interior, node 5 on the boundary: they exchange.
  INT_ edges[] = {0, 0, 1, 5, 5, 3, 3, 4, 4, 1};
  INT_ trias[] = {0, 0, 0, 1, 5, 2, 5, 3, 2, 3, 4, 2, 4, 1, 2};
  double xyz[] = {0, 0, 0, 0, 0, 0, 0.5, 0.5, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  double uv[] = {0, 0, 0, 0, 0.5, 0.5, 1, 1, 0, 1, 1, 0};
  ASSERT_EQ(molv4_reorderb(4, 4, 0, 5, edges, trias, nullptr, uv, xyz), 0);
  EXPECT_EQ(std::vector<INT_>(edges + 2, edges + 10), (std::vector<INT_>{1, 2, 2, 3, 3, 4, 4, 1}));
  EXPECT_EQ(std::vector<INT_>(trias + 3, trias + 15),
            (std::vector<INT_>{1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 1, 5}));
  EXPECT_EQ(uv[2 * 5], 0.5);
  EXPECT_EQ(xyz[3 * 2], 1.0);
  // Boundary nodes first already, or every node on the boundary: unchanged.
  const std::vector<INT_> before(trias, trias + 15);
  ASSERT_EQ(molv4_reorderb(4, 4, 0, 5, edges, trias, nullptr, uv, xyz), 0);
  EXPECT_EQ(std::vector<INT_>(trias, trias + 15), before);
}

// A 3 x 3 node patch of the plane z = 0 with its centre node pulled off
// centre; the approximate surface is the unit square in two trias.
struct Patch {
  SurfGrid s;
  std::vector<std::pair<INT_, INT_>> bedges{{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 1}};
  std::vector<INT_> apx_faces{0, 0, 0, 1, 3, 5, 1, 5, 7};
  std::vector<double> apx_uv{0, 0, 0, 0, 0.5, 0, 1, 0, 1, 0.5, 1, 1, 0.5, 1, 0, 1, 0, 0.5};
  std::vector<double> apx_xyz;
  Patch()
  {
    const double ring[8][2] = {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}};
    for (const auto &p : ring)
      s.flat(p[0], p[1]);
    s.flat(0.7, 0.6);
    for (INT_ k = 1; k <= 8; ++k)
      s.add(9, k, k % 8 + 1);
    s.link();
    apx_xyz = {0, 0, 0};
    for (std::size_t n = 1; n < apx_uv.size() / 2; ++n)
      apx_xyz.insert(apx_xyz.end(), {apx_uv[2 * n], apx_uv[2 * n + 1], 0.0});
  }
};

TEST(Smoothing, MovesFreeNodesOnTheSurface)
{
  Patch p;
  Loaded l(p.s, p.bedges, 8);
  MOLV4_Apx_Struct *apx = nullptr;
  ASSERT_EQ(molv4_malloc_apx(2, 8, p.apx_faces.data(), p.apx_uv.data(), p.apx_xyz.data(), &apx, 1e-10, 1e-6,
                             l.g, l.w),
            0);
  for (INT_ n = 0; n <= 9; ++n)
    l.w->W36[n] = 1.0;
  INT_ failed = 77;
  // No iterations, or no relaxation: nothing moves, the count stays.
  EXPECT_EQ(molv4_smth(0, 0, 0, &failed, 2, apx, 0.5, 1e-10, 1e-12, l.g, l.w), 0);
  EXPECT_EQ(molv4_smth(0, 0, 3, &failed, 2, apx, 0.0, 1e-10, 1e-12, l.g, l.w), 0);
  EXPECT_EQ(failed, 77);
  EXPECT_EQ(l.g->Node_UV[18], 0.7);
  // Smoothing: the centre node moves to the middle, boundary nodes stay.
  EXPECT_EQ(molv4_smth(0, 0, 20, &failed, 2, apx, 0.5, 1e-10, 1e-12, l.g, l.w), 0);
  EXPECT_EQ(failed, 0);
  EXPECT_NEAR(l.g->Node_UV[18], 0.5, 1e-2); // the sums run on over the iterations
  EXPECT_NEAR(l.g->Node_UV[19], 0.5, 1e-2);
  EXPECT_NEAR(l.g->Node_XYZ[27], l.g->Node_UV[18], 1e-14);
  EXPECT_NEAR(l.g->Node_XYZ[28], l.g->Node_UV[19], 1e-14);
  for (INT_ n = 1; n <= 8; ++n)
    EXPECT_EQ(l.g->Node_UV[2 * n], p.s.uv[2 * n]);
  // An attempt whose trias fail the check is undone, twice, then given up.
  l.g->Node_UV[18] = 0.7;
  l.g->Node_XYZ[27] = 0.7;
  const std::vector<double> uv(l.g->Node_UV, l.g->Node_UV + 20), xyz(l.g->Node_XYZ, l.g->Node_XYZ + 30);
  const CapturedOutput c =
      capture_output([&] { EXPECT_EQ(molv4_smth(0, 2, 3, &failed, 2, apx, 0.5, 1e-10, 1e9, l.g, l.w), 0); });
  EXPECT_EQ(c.out, "Smoothing          : Nodes, Faces      =         9         8\n"
                   "Smoothing          : Retry\n"
                   "Smoothing          : Retry\n"
                   "Smoothing          : Turned OFF\n");
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(std::vector<double>(l.g->Node_UV, l.g->Node_UV + 20), uv);
  EXPECT_EQ(std::vector<double>(l.g->Node_XYZ, l.g->Node_XYZ + 30), xyz);
  molv4_free_apx(apx);
}

TEST(QuadMap, SplitAllocationFailure)
{
  INT_ err = 0, ntria = 0, nquad = 1;
  const INT_ quad[8] = {0, 0, 0, 0, 1, 2, 3, 4};
  const double xyz[15] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  for (long n = 1;; ++n) {
    INT_ *tria = ug_alloc_array<INT_>(&err, 3), *map = ug_alloc_array<INT_>(&err, 1);
    ntria = 0, nquad = 1;
    ug_fail_allocation_after(n);
    int status = 0;
    const CapturedOutput c = capture_output(
        [&] { status = molv4_qtria(&ntria, &nquad, nullptr, nullptr, &tria, quad, &map, xyz); });
    ug_fail_allocation_after(0);
    ug_free(tria), ug_free(map);
    if (status == 0)
      break;
    EXPECT_EQ(status, 102044);
    EXPECT_EQ(c.err, "*** ERROR 102044 : unable to allocate required memory ***\n");
    EXPECT_EQ(ntria, 0);
    EXPECT_EQ(nquad, 1);
  }
}

} // namespace

namespace
{
// Field-point drivers: the satisfied-tria test and the tria-count estimate.
TEST(FieldDrivers, SatisfiedTriasAndCountEstimate)
{
  SurfGrid s;
  s.flat(0, 0), s.flat(1, 0), s.flat(0, 1), s.flat(1, 1);
  s.add(1, 2, 3), s.add(2, 4, 3);
  std::vector<INT_> mark = {0, 1, 1};
  // Edges of length 1 and sqrt(2) against spacings of 1 (cdff 1.2): the
  // diagonal (1.414) is too long; with spacing 1.2 every edge fits.
  std::vector<double> spacing = {0, 1, 1, 1, 1};
  molv4_fmadd(1, 0, 2, s.tria.data(), mark.data(), spacing.data(), 1.2, nullptr, s.xyz.data());
  EXPECT_EQ(mark, (std::vector<INT_>{0, 1, 1}));
  spacing = {0, 1.2, 1.2, 1.2, 1.2};
  molv4_fmadd(1, 0, 2, s.tria.data(), mark.data(), spacing.data(), 1.2, nullptr, s.xyz.data());
  EXPECT_EQ(mark, (std::vector<INT_>{0, 0, 0}));
  // Inactive trias are not looked at.
  mark = {0, 0, 1};
  spacing = {0, 0.1, 0.1, 0.1, 0.1};
  molv4_fmadd(1, 0, 2, s.tria.data(), mark.data(), spacing.data(), 1.2, nullptr, s.xyz.data());
  EXPECT_EQ(mark, (std::vector<INT_>{0, 0, 1}));
  // The unit square at spacing 0.1: 2 x (0.5 / 0.01) per tria.
  MOLV4_Grid_Struct g;
  g.Number_of_Trias = 2;
  g.Tria_Connectivity = s.tria.data();
  g.Node_XYZ = s.xyz.data();
  g.Node_Spacing = spacing.data();
  EXPECT_EQ(molv4_nbface_est(0, nullptr, &g), 200);
}
} // namespace

namespace
{
// The candidate check on hand-placed candidates, all in tria 1 of a one-tria
// grid; approximate-surface tria 1 faces +z, tria 2 faces -z, tria 3 +x.
struct Candidates {
  std::vector<INT_> list, apx, status, origin, visit;
  std::vector<double> spacing, xyz;
  void add(double x, double s, INT_ apx_tria = 1, INT_ from = 0)
  {
    list.push_back(static_cast<INT_>(list.size()) + 1);
    apx.push_back(apx_tria), status.push_back(1), origin.push_back(from), spacing.push_back(s);
    xyz.insert(xyz.end(), {x, 0.0, 0.0});
  }
  std::vector<INT_> run(INT_ mpp, double cwds)
  {
    const INT_ n = static_cast<INT_>(list.size());
    std::vector<INT_> cand_list = {0};
    cand_list.insert(cand_list.end(), list.begin(), list.end());
    std::vector<INT_> a = {0}, st = {0}, o = {0};
    a.insert(a.end(), apx.begin(), apx.end());
    st.insert(st.end(), status.begin(), status.end());
    o.insert(o.end(), origin.begin(), origin.end());
    std::vector<double> s = {0}, x = {0, 0, 0};
    s.insert(s.end(), spacing.begin(), spacing.end());
    x.insert(x.end(), xyz.begin(), xyz.end());
    const std::vector<INT_> tria_index = {0, 1, n + 1}, node_index = {0, 1, 2, 3, 4},
                            node_trias = {0, 1, 1, 1};
    const std::vector<INT_> grid = {0, 0, 0, 1, 2, 3}, apx_nodes = {0, 0, 0, 1, 2, 3, 1, 3, 2, 1, 3, 4};
    const std::vector<double> apx_xyz = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    visit.assign(n + 1, 0);
    molv4_fchk(mpp, n, cand_list.data(), a.data(), st.data(), node_trias.data(), 0.8, cwds, o.data(),
               apx_nodes.data(), grid.data(), tria_index.data(), node_index.data(), visit.data(), s.data(),
               x.data(), apx_xyz.data());
    merged_x = x[3], merged_s = s[1], origin1 = o[1];
    return std::vector<INT_>(st.begin() + 1, st.end());
  }
  double merged_x = 0, merged_s = 0;
  INT_ origin1 = 0;
};

TEST(CandidateCheck, Table)
{
  // Far apart: both stay. Close: the larger spacing wins; a tie keeps the
  // lower number.
  Candidates far;
  far.add(0.0, 1.0), far.add(1.0, 1.0);
  EXPECT_EQ(far.run(2, 0.0), (std::vector<INT_>{1, 1}));
  Candidates tie;
  tie.add(0.0, 1.0), tie.add(0.5, 1.0);
  EXPECT_EQ(tie.run(2, 0.0), (std::vector<INT_>{1, 0}));
  Candidates larger_later;
  larger_later.add(0.0, 1.0), larger_later.add(0.5, 2.0);
  EXPECT_EQ(larger_later.run(2, 0.0), (std::vector<INT_>{0, 1}));
  // Opposite normals never reject, however close.
  Candidates sides;
  sides.add(0.0, 1.0, 1), sides.add(0.01, 1.0, 2);
  EXPECT_EQ(sides.run(2, 0.0), (std::vector<INT_>{1, 1}));
  // A scanner that gives way hands back its provisional rejections: 1 first
  // rejects 2 (smaller spacing), then meets 3 (larger) and gives way; 2
  // comes back and is judged against 3 on its own.
  Candidates scan;
  scan.add(0.0, 1.0), scan.add(0.7, 0.5), scan.add(0.3, 2.0);
  EXPECT_EQ(scan.run(2, 0.0), (std::vector<INT_>{0, 0, 1}));
  Candidates scan2;
  scan2.add(0.0, 1.0), scan2.add(-0.5, 0.5), scan2.add(1.2, 2.0); // 2 is far from 3: it stays
  EXPECT_EQ(scan2.run(2, 0.0), (std::vector<INT_>{0, 1, 1}));
  // The weight of the normals' angle (cdfn 0.8, spacings 1, 0.7 apart):
  // with cwds 0 a plain distance test whatever the normals; with cwds 0.5
  // the same for equal normals, while normals at 90 degrees shrink the
  // allowed distance to 0.8 / (1 + 0.5 (sqrt 2 - 1)) = 0.66.
  struct WeightRow {
    const char *what;
    INT_ apx2;
    double cwds;
    std::vector<INT_> status;
  } weights[] = {{"cwds 0, equal normals", 1, 0.0, {1, 0}},
                 {"cwds 0, normals at 90 degrees", 3, 0.0, {1, 0}},
                 {"cwds 0.5, equal normals", 1, 0.5, {1, 0}},
                 {"cwds 0.5, normals at 90 degrees", 3, 0.5, {1, 1}}};
  for (const WeightRow &row : weights) {
    SCOPED_TRACE(row.what);
    Candidates c;
    c.add(0.0, 1.0, 1), c.add(0.7, 1.0, row.apx2);
    EXPECT_EQ(c.run(2, row.cwds), row.status);
    Candidates nearer; // at 0.6 they conflict in every row
    nearer.add(0.0, 1.0, 1), nearer.add(0.6, 1.0, row.apx2);
    EXPECT_EQ(nearer.run(2, row.cwds), (std::vector<INT_>{1, 0}));
  }
  // Two advancing points from one node merge at their middle in the first
  // pass (mpp 3).
  Candidates merge;
  merge.add(0.0, 1.0, 1, 7), merge.add(0.4, 1.2, 1, 7);
  EXPECT_EQ(merge.run(3, 0.0), (std::vector<INT_>{1, 0}));
  EXPECT_DOUBLE_EQ(merge.merged_x, 0.2);
  EXPECT_DOUBLE_EQ(merge.merged_s, 1.1);
  EXPECT_EQ(merge.origin1, -7);
}
} // namespace

namespace
{
// Direct insertion: points inside trias go in at once; a point on an edge
// waits for the relaxed third sweep.
TEST(DirectInsertion, SweepsAndGrowth)
{
  SurfGrid s;
  s.flat(0, 0), s.flat(1, 0), s.flat(1, 1), s.flat(0, 1);
  s.add(1, 2, 3), s.add(1, 3, 4);
  s.link();
  Loaded l(s, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}, 4);
  const double pts[3][2] = {{0.7, 0.2}, {0.2, 0.7}, {0.5, 0.5}};
  const INT_ tria[3] = {1, 2, 1};
  for (INT_ k = 1; k <= 3; ++k) {
    l.w->W4[k] = tria[k - 1];
    l.w->W2[k] = 1;
    l.w->W29[k] = 0.3;
    l.w->W32[2 * k] = pts[k - 1][0];
    l.w->W32[2 * k + 1] = pts[k - 1][1];
    l.w->W33[3 * k] = pts[k - 1][0];
    l.w->W33[3 * k + 1] = pts[k - 1][1];
    l.w->W33[3 * k + 2] = 0.0;
  }
  const CapturedOutput c =
      capture_output([&] { EXPECT_EQ(molv4_fins(0, 2, 3, 100, 0, l.g, 1e-8, 1e-4, 1e-14, l.w), 0); });
  EXPECT_EQ(c.out, "Direct Insertion   : Inserted Nodes    =         3\n"
                   "Direct Insertion   : Rejected Nodes    =         0\n"
                   "Direct Insertion   : Nodes, Faces      =         7         8\n");
  EXPECT_EQ(l.g->Number_of_Nodes, 7);
  EXPECT_EQ(l.g->Number_of_Trias, 8);
  double area = 0;
  for (INT_ t = 1; t <= 8; ++t) {
    const INT_ *n = l.g->Tria_Connectivity + 3 * t;
    const double *a = l.g->Node_UV + 2 * n[0], *b = l.g->Node_UV + 2 * n[1], *d = l.g->Node_UV + 2 * n[2];
    const double a2 = (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]);
    EXPECT_GT(a2, 0.0) << t;
    area += 0.5 * a2;
    EXPECT_EQ(l.w->W14[t], 1);
  }
  EXPECT_DOUBLE_EQ(area, 1.0);
  for (INT_ k = 1; k <= 3; ++k) {
    EXPECT_EQ(l.w->W4[k], 0);
    EXPECT_EQ(l.g->Node_Spacing[4 + k], 0.3);
  }
}

// Sweeps of the direct insertion, one candidate at a time in the unit
// square cut by its diagonal 1-3 (search tolerance 1e-8). A candidate
// within the tolerance of one edge is deferred and brings another sweep; a
// third sweep, relaxed, splits an interior edge but not a hull edge; a
// candidate at a node is refused without a further sweep. Where nothing
// was inserted, the walk stamps the insertion leaves in the trias count its
// walks: one per plain try, two per relaxed one (a split clears them).
TEST(DirectInsertion, SweepsOnlyAfterADeferral)
{
  struct Row {
    const char *what;
    double u, v;
    INT_ nodes, trias, walks;
  } rows[] = {{"inside", 0.7, 0.2, 5, 4, 0},
              {"near the diagonal", 0.5, 0.5 + 1e-9, 5, 4, 0},
              {"near a hull edge", 0.5, 1e-9, 4, 2, 4},
              {"at a node", 1e-9, 1e-9, 4, 2, 1}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    SurfGrid s;
    s.flat(0, 0), s.flat(1, 0), s.flat(1, 1), s.flat(0, 1);
    s.add(1, 2, 3), s.add(1, 3, 4);
    s.link();
    Loaded l(s, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}, 4);
    l.w->W4[1] = r.v > r.u ? 2 : 1;
    l.w->W2[1] = 1;
    l.w->W29[1] = 0.3;
    l.w->W32[2] = r.u, l.w->W32[3] = r.v;
    l.w->W33[3] = r.u, l.w->W33[4] = r.v, l.w->W33[5] = 0.0;
    const CapturedOutput c =
        capture_output([&] { EXPECT_EQ(molv4_fins(0, 2, 1, 100, 0, l.g, 1e-8, 1e-4, 1e-14, l.w), 0); });
    EXPECT_EQ(l.g->Number_of_Nodes, r.nodes);
    EXPECT_EQ(l.g->Number_of_Trias, r.trias);
    if (r.walks) {
      EXPECT_EQ(*std::max_element(l.w->W19, l.w->W19 + l.g->Number_of_Trias + 1), r.walks);
    }
    EXPECT_NE(c.out.find(ug_sprintf("Direct Insertion   : Rejected Nodes    =%10i", 5 - r.nodes)),
              std::string::npos)
        << c.out;
  }
}
} // namespace

namespace
{
// A square of four boundary nodes cut by its diagonal 1-3, an isolated
// edge; the approximate surface is a 4 x 4 patch of the plane or of a
// quarter cylinder over the same uv square.
struct IsoCase {
  SurfGrid s;
  std::vector<INT_> faces{0, 0, 0};
  std::vector<double> fuv{0, 0}, fxyz{0, 0, 0};
  explicit IsoCase(bool cylinder)
  {
    auto at = [cylinder](double u, double v, double *p) {
      if (cylinder)
        p[0] = std::cos(0.5 * M_PI * u), p[1] = std::sin(0.5 * M_PI * u), p[2] = v;
      else
        p[0] = u, p[1] = v, p[2] = 0.0;
    };
    for (const auto &c : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}}) {
      double p[3];
      at(c.first, c.second, p);
      s.node(c.first, c.second, p[0], p[1], p[2]);
    }
    s.add(1, 2, 3), s.add(1, 3, 4);
    s.link();
    const int m = 4;
    for (int j = 0; j <= m; ++j)
      for (int i = 0; i <= m; ++i) {
        double p[3];
        at(double(i) / m, double(j) / m, p);
        fuv.insert(fuv.end(), {double(i) / m, double(j) / m});
        fxyz.insert(fxyz.end(), {p[0], p[1], p[2]});
      }
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < m; ++i) {
        const INT_ a = 1 + j * (m + 1) + i, b = a + 1, c = a + m + 2, d = a + m + 1;
        faces.insert(faces.end(), {a, b, c, a, c, d});
      }
  }
};

TEST(IsolatedEdges, MidpointsWhereTheSurfaceBends)
{
  struct Row {
    const char *name;
    bool cylinder;
    INT_ mier4;
    INT_ nodes;
  };
  const Row rows[] = {{"plane, every edge", false, 2, 5},
                      {"plane, curved only", false, 1, 4},
                      {"cylinder, curved only", true, 1, 5},
                      {"off", true, 0, 4}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    IsoCase c(r.cylinder);
    Loaded l(c.s, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}, 4);
    for (INT_ n = 1; n <= 4; ++n)
      l.g->Node_Spacing[n] = 1.0;
    MOLV4_Apx_Struct *apx = nullptr;
    ASSERT_EQ(
        molv4_malloc_apx(32, 25, c.faces.data(), c.fuv.data(), c.fxyz.data(), &apx, 1e-10, 1e-6, l.g, l.w),
        0);
    UG_Param_Struct *param = nullptr;
    char *argv[] = {const_cast<char *>(""), nullptr};
    ASSERT_EQ(molv4_setup_param(0, 0, 1, argv, &param), 0);
    ASSERT_EQ(ug_set_int_param("mier4", r.mier4, param), 1);
    EXPECT_EQ(molv4_iso(0, apx, l.g, l.w, param), 0);
    EXPECT_EQ(l.g->Number_of_Nodes, r.nodes);
    if (r.nodes == 5) {
      EXPECT_EQ(l.g->Number_of_Trias, 4);
      EXPECT_DOUBLE_EQ(l.g->Node_UV[10], 0.5);
      EXPECT_DOUBLE_EQ(l.g->Node_UV[11], 0.5);
      if (r.cylinder) { // on the surface, not on the chord
        EXPECT_NEAR(std::hypot(l.g->Node_XYZ[15], l.g->Node_XYZ[16]), 1.0, 0.02);
      }
    }
    ug_free_param(param);
    molv4_free_apx(apx);
  }
}
} // namespace
