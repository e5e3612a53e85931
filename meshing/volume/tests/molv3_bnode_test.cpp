// Boundary nodes triangulated inside their hull: the insertion order, the
// hull of n element pairs, whole surfaces inserted (every node in, the grid
// valid, its volume the hull's), a flooded cavity's strict rule, dropped
// source nodes, and the refusal of two boundary nodes at one point.
#include "dftr3.h"
#include "molv3_gg.h"
#include "molv3_initial_fixtures.h"
#include "molv3_internal.h"
#include "molv3_kernel_fixtures.h"
#include "ru3.h"
#include "ru3_surf.h"
#include "tet_grid_fixtures.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include <cmath>
#include <string>
#include <vector>

namespace
{

TEST(BoundaryNodes, InsertionOrder)
{
  struct Case {
    INT_ groups, nb, nt;
    std::vector<INT_> expected;
  };
  const Case cases[] = {
      {10, 25, 25, {1,  10, 18, 2,  11, 19, 3,  12, 20, 4,  13, 21, 5,
                    14, 22, 6,  15, 23, 7,  16, 24, 8,  17, 25, 9}},
      {3, 10, 10, {1, 4, 7, 9, 2, 5, 8, 10, 3, 6}},
      {1, 3, 5, {4, 5, 1, 2, 3}},
      {2, 0, 3, {1, 3, 2}},
  };
  for (const Case &c : cases) {
    std::vector<INT_> order(c.nt + 1, -7);
    molv3_bjnin(c.groups, c.nb, c.nt, order.data());
    EXPECT_EQ(std::vector<INT_>(order.begin() + 1, order.end()), c.expected) << c.groups << " " << c.nb;
  }
  std::vector<INT_> untouched(4, -7);
  molv3_bjnin(0, 3, 3, untouched.data());
  EXPECT_EQ(untouched, std::vector<INT_>(4, -7));
}

// A surface's nodes triangulated inside their hull.
using BnodeRun = initial_fixtures::HullRun;

void bnode_expect_valid(const BnodeRun &b)
{
  ASSERT_EQ(b.status, 0);
  const MOLV3_GG_Struct &g = *b.gg;
  double eps = 0;
  ug_round_off_error(&eps);
  EXPECT_EQ(volume_oracle::nonpositive_elements(b.view()), 0);
  EXPECT_EQ(volume_oracle::neighbour_faults(g.nelem, g.iniel, g.ieliel), 0);
  EXPECT_EQ(ru3_chk(0, 1, 0, g.nelem, g.nnode, g.ieliel, std::pow(eps, 0.94), g.iniel, g.x), 0);
  const volume_oracle::FaceReport f = volume_oracle::match_faces(b.view(), nullptr);
  EXPECT_EQ(f.overused + f.same_orientation, 0);
  EXPECT_EQ(volume_oracle::unused_nodes(b.view()), 0);
  EXPECT_EQ(volume_oracle::euler_characteristic(b.view()), 1);
  EXPECT_NEAR(volume_oracle::grid_volume(b.view()), b.hull_volume(), 1e-11 * b.hull_volume());
}

TEST(BoundaryNodes, HullOfFivePairs)
{
  volume_fixtures::Surface s = volume_fixtures::cube(2);
  BnodeRun b(s, "cbidx=1");
  b.hull();
  EXPECT_EQ(b.nhull, 7);
  EXPECT_EQ(b.gg->nelem, 10);
  EXPECT_EQ(b.gg->nnode, s.nnode + 7);
  // The cube [0, 2]^3: extent 2, centre (1, 1, 1), the factor raised to 1.5.
  const INT_ top = s.nnode + 1;
  EXPECT_DOUBLE_EQ(b.gg->x[3 * top + 2], 1.0 + 2.0 * 2.0);
  EXPECT_DOUBLE_EQ(b.gg->x[3 * (top + 2)], 1.0 + 4.0);
  EXPECT_EQ(volume_oracle::nonpositive_elements(b.view()), 0);
  EXPECT_EQ(volume_oracle::neighbour_faults(10, b.gg->iniel, b.gg->ieliel), 0);
  // The centre node: a boundary node at distance 1 from (1, 1, 1).
  const INT_ centre = b.gg->iniel[4];
  EXPECT_LE(centre, s.nnode);
  EXPECT_DOUBLE_EQ(std::pow(b.gg->x[3 * centre] - 1, 2) + std::pow(b.gg->x[3 * centre + 1] - 1, 2) +
                       std::pow(b.gg->x[3 * centre + 2] - 1, 2),
                   1.0);
  for (INT_ e = 1; e <= 10; ++e) {
    EXPECT_EQ(b.gg->iniel[4 * e], centre);
    EXPECT_EQ(b.gg->ieliel[4 * e], 0);
    for (int k = 1; k < 4; ++k)
      EXPECT_GT(b.gg->ieliel[4 * e + k], 0);
  }
  for (INT_ p = 1; p <= s.nnode; ++p)
    EXPECT_NE(b.w->node[0][p], centre);
  EXPECT_NEAR(volume_oracle::grid_volume(b.view()), 5.0 / 3.0 * 64.0 * std::sin(2.0 * M_PI / 5.0), 1e-10);
  // No boundary node (a source only): no hull, nothing appended.
  INT_ nnode = 0, nelem = -1, nhull = -1, list[2] = {0, 0};
  const double xs[6] = {0, 0, 0, 1, 2, 3};
  molv3_binl(2.0, 0, 0, 1, 5, &nnode, &nelem, &nhull, 0, nullptr, list, nullptr, nullptr, nullptr, nullptr,
             nullptr, nullptr, nullptr, xs, nullptr);
  EXPECT_EQ(nnode, 0);
  EXPECT_EQ(nelem, 0);
  EXPECT_EQ(nhull, 0);
  EXPECT_EQ(list[1], 0);
}

TEST(BoundaryNodes, SurfacesIntoTheirHull)
{
  struct Case {
    const char *what;
    volume_fixtures::Surface s;
    const char *words;
  };
  const Case cases[] = {
      {"icosphere level 4", volume_fixtures::icosphere(4), "nmnrealloc=100"},
      {"sphere in the box", volume_fixtures::sphere_in_box(3, 6), "nelhull=8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BnodeRun b(c.s, c.words);
    b.hull();
    ASSERT_EQ(b.insert(), 0);
    for (INT_ p = 1; p <= b.gg->nnodeb; ++p)
      EXPECT_LE(b.w->node[0][p], 0);
    EXPECT_EQ(b.gg->nnode, c.s.nnode + b.nhull);
    bnode_expect_valid(b);
  }
}

// The nodes of a sphere lie on one sphere with every element they span:
// a further point on that sphere ties with all of those elements, and with
// no tolerance left for the ties their rounding lets the point's Delaunay
// cavity run through the sphere until its faces turn from the point. The
// rule that keeps the ties out (the one a flooded cavity falls back on,
// taken at once by a negative tolerance) puts the point in with a small
// star, the grid valid.
TEST(BoundaryNodes, AFloodedCavityKeepsItsTiesOut)
{
  const volume_fixtures::Surface s = volume_fixtures::geodesic_sphere(24);
  BnodeRun b(s, "cbmv1=0"); // no node moved: the sphere's nodes stay on it
  b.hull();
  ASSERT_EQ(b.insert(), 0);
  MOLV3_GG_Struct *gg = b.gg;
  ASSERT_EQ(molv3_realloc_gg(0, 0, 0, gg->nnode + 1, gg), 0);
  ASSERT_EQ(molv3_realloc_work(0, 0, 0, gg->melem, 0, gg->mnode, 0, b.w), 0);
  const double len = std::sqrt(0.3 * 0.3 + 0.2 * 0.2 + 0.9 * 0.9);
  const double q[3] = {0.3 / len, 0.2 / len, 0.9 / len};
  const INT_ node = ++gg->nnode;
  std::copy(q, q + 3, &gg->x[3 * node]);
  gg->df[node] = gg->df[1];
  const double volume = volume_oracle::grid_volume(b.view());
  std::fill(b.w->eld, b.w->eld + gg->nelem + 1, 0.0);
  std::fill(b.w->el[2], b.w->el[2] + gg->nelem + 1, 0);
  double eps = 0;
  ug_round_off_error(&eps);
  INT_ pass = 0, nelem = gg->nelem;
  EXPECT_EQ(molv3_ins1(nelem, 1, node, &pass, 0, gg->nbface, &nelem, gg, -1.0, std::pow(eps, 0.8),
                       std::pow(eps, 0.94), q[0], q[1], q[2], b.w),
            0);
  gg->nelem = nelem;
  INT_ star = 0;
  for (INT_ e = 1; e <= nelem; ++e)
    for (int k = 0; k < 4; ++k)
      star += gg->iniel[4 * e + k] == node;
  EXPECT_GT(star, 0);
  EXPECT_LE(star, 64);
  const volume_oracle::Grid v = b.view();
  EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
  EXPECT_EQ(volume_oracle::neighbour_faults(gg->nelem, gg->iniel, gg->ieliel), 0);
  EXPECT_EQ(ru3_chk(0, 1, 0, gg->nelem, gg->nnode, gg->ieliel, std::pow(eps, 0.94), gg->iniel, gg->x), 0);
  EXPECT_EQ(volume_oracle::unused_nodes(v), 0);
  EXPECT_EQ(volume_oracle::euler_characteristic(v), 1);
  EXPECT_NEAR(volume_oracle::grid_volume(v), volume, 1e-11 * volume);
}

// The rule for a flooded cavity keeps scratch from one call to the next:
// a point refused by it (one on a node of the grid, or all but on it)
// leaves nothing behind, and the next point makes the grid it makes with
// no refusal before it.
TEST(BoundaryNodes, AFloodedCavityLeavesNothingForTheNext)
{
  const volume_fixtures::Surface s = volume_fixtures::geodesic_sphere(24);
  double eps = 0;
  ug_round_off_error(&eps);
  const double len = std::sqrt(0.3 * 0.3 + 0.2 * 0.2 + 0.9 * 0.9);
  const double q[3] = {0.3 / len, 0.2 / len, 0.9 / len};
  struct Grid {
    std::vector<int> refusals, results;
    std::vector<INT_> iniel, ieliel;
  };
  auto run = [&](const std::vector<std::vector<double>> &refused_first) {
    Grid g;
    BnodeRun b(s, "cbmv1=0");
    b.hull();
    EXPECT_EQ(b.insert(), 0);
    MOLV3_GG_Struct *gg = b.gg;
    EXPECT_EQ(molv3_realloc_gg(0, 0, 0, gg->nnode + 1, gg), 0);
    EXPECT_EQ(molv3_realloc_work(0, 0, 0, gg->melem, 0, gg->mnode, 0, b.w), 0);
    std::fill(b.w->eld, b.w->eld + gg->nelem + 1, 0.0);
    std::fill(b.w->el[2], b.w->el[2] + gg->nelem + 1, 0);
    INT_ pass = 0, nelem = gg->nelem;
    // With a negative tolerance the cavity is flooded at once.
    auto insert = [&](const double *at) {
      const INT_ node = ++gg->nnode;
      std::copy(at, at + 3, &gg->x[3 * node]);
      gg->df[node] = gg->df[1];
      const int rc = molv3_ins1(nelem, 1, node, &pass, 0, gg->nbface, &nelem, gg, -1.0, std::pow(eps, 0.8),
                                std::pow(eps, 0.94), at[0], at[1], at[2], b.w);
      gg->nelem = nelem;
      if (rc != 0)
        --gg->nnode;
      return rc;
    };
    for (const std::vector<double> &at : refused_first)
      g.refusals.push_back(insert(at.data()));
    g.results.push_back(insert(q));
    g.iniel.assign(gg->iniel + 4, gg->iniel + 4 * (gg->nelem + 1));
    g.ieliel.assign(gg->ieliel + 4, gg->ieliel + 4 * (gg->nelem + 1));
    return g;
  };
  const Grid plain = run({});
  ASSERT_EQ(plain.results, std::vector<int>{0});
  // The three sphere nodes nearest the point, so that the refused cavities
  // meet its own.
  std::vector<std::pair<double, INT_>> by_distance;
  for (INT_ n = 1; n <= s.nnode; ++n)
    by_distance.emplace_back(std::pow(s.x[3 * n] - q[0], 2) + std::pow(s.x[3 * n + 1] - q[1], 2) +
                                 std::pow(s.x[3 * n + 2] - q[2], 2),
                             n);
  std::sort(by_distance.begin(), by_distance.end());
  std::vector<std::vector<double>> on_nodes;
  for (int i = 0; i < 3; ++i) {
    const INT_ n = by_distance[static_cast<std::size_t>(i)].second;
    on_nodes.push_back({s.x[3 * n], s.x[3 * n + 1], s.x[3 * n + 2] * (1 + 4 * eps)});
    on_nodes.push_back({s.x[3 * n], s.x[3 * n + 1], s.x[3 * n + 2]});
  }
  const Grid after = run(on_nodes);
  ASSERT_EQ(after.refusals.size(), on_nodes.size());
  for (int rc : after.refusals)
    EXPECT_LT(rc, 0);
  EXPECT_EQ(after.results, std::vector<int>{0});
  EXPECT_EQ(after.iniel, plain.iniel);
  EXPECT_EQ(after.ieliel, plain.ieliel);
}

TEST(BoundaryNodes, AnUninsertedSourceNodeIsDropped)
{
  volume_fixtures::Surface s = volume_fixtures::cube(2);
  BnodeRun b(s, "cbmv1=0", 2);
  // Source 1 inside the cube; source 2 outside the hull: never located.
  b.src_x = {0, 0, 0, 0.7, 0.6, 0.5, 100, 2, 2};
  b.hull();
  const INT_ nnode = b.gg->nnode;
  ASSERT_EQ(b.insert(), 0);
  EXPECT_EQ(b.src_list[1], s.nnode + 1);
  EXPECT_EQ(b.src_list[2], 0);
  EXPECT_EQ(b.gg->nnode, nnode - 1);
  EXPECT_DOUBLE_EQ(b.gg->x[3 * (s.nnode + 1)], 0.7);
  bnode_expect_valid(b);
}

TEST(BoundaryNodes, TwoBoundaryNodesAtOnePointAreRefused)
{
  // The cube with node 1's corner given twice: the faces of one copy use
  // the other.
  volume_fixtures::Surface s = volume_fixtures::cube(1);
  const INT_ twin = s.add_node(s.x[3], s.x[4], s.x[5]);
  for (INT_ f = 1; f <= s.nbface; f += 2)
    for (int k = 0; k < 3; ++k)
      if (s.inibf[3 * f + k] == 1)
        s.inibf[3 * f + k] = twin;
  fixtures::CapturedLines lines;
  BnodeRun b(s, "cbmv1=0");
  b.hull();
  EXPECT_EQ(b.insert(), 200104);
  ASSERT_FALSE(lines.errors().empty());
  EXPECT_EQ(lines.errors().back(),
            "*** ERROR 200104 : boundary recovery failed during direct point insertion ***");
  INT_ refused = 0;
  for (INT_ p = 1; p <= b.gg->nnodeb; ++p)
    if (b.w->node[0][p] > 0) {
      EXPECT_EQ(refused, 0);
      refused = b.w->node[0][p];
    }
  ASSERT_TRUE(refused == 1 || refused == twin) << refused;
  for (INT_ f = 1; f <= s.nbface; ++f) {
    const INT_ *t = &s.inibf[3 * f];
    const bool uses = t[0] == refused || t[1] == refused || t[2] == refused;
    EXPECT_EQ(b.gg->ierribf[f], uses ? -1 : 0) << f;
  }
}

} // namespace

namespace
{

TEST(BoundaryNodes, BackgroundGridIsMadeBeforeTheSources)
{
  fixtures::CapturedLines lines;
  BnodeRun b(volume_fixtures::cube(1), "mbackgen=5");
  b.hull();
  const INT_ nsrc = 0;
  EXPECT_EQ(molv3_bnins(b.gg->nnodeb, nsrc, b.src_list.data(), 0, 0, b.emb_list.data(), 5, 0, 0, 0, 2, 3,
                        b.nhull, 0.0, 1e-3, 10, 1, 0.01, 1e-4, 0.8, 0.25, 0, b.gg, b.w, b.param),
            0);
  EXPECT_TRUE(lines.errors().empty());
  // The triangulation of the boundary nodes in the hull, every node used.
  EXPECT_EQ(b.gg->nelembg, b.gg->nelem);
  EXPECT_EQ(b.gg->nnodebg, b.gg->nnode);
  dftr3_eval_free();
  for (INT_ **a : {&b.gg->ielielbg, &b.gg->inielbg})
    ug_free(std::exchange(*a, nullptr));
  for (double **a : {&b.gg->dfbg, &b.gg->xbg})
    ug_free(std::exchange(*a, nullptr));
}

} // namespace
