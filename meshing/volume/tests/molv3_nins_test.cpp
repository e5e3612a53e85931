// Node insertion: random points into the cube grid with both methods while
// the records grow, the refusal table of direct insertion (the grid
// untouched after every refusal), the undecided Delaunay test, movement
// rounds, and an edge insertion around a ring of eight in full arrays.
#include "molv3_gg.h"
#include "molv3_ins1_internal.h"
#include "molv3_internal.h"
#include "molv3_kernel_fixtures.h"
#include "rec3.h"
#include "ru3.h"
#include "ru3_quality.h"
#include "ru3_surf.h"
#include "tet_grid_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using kernel_fixtures::KernelGrid;

// Machine round-off and the mesher's default tolerances.
struct NinsTolerances {
  double eps = 0, vtol = 0, stol = 0, fetol = 0, dv_final = 0;
  NinsTolerances()
  {
    ug_round_off_error(&eps);
    vtol = std::pow(eps, 0.94);
    stol = std::pow(eps, 0.8);
    fetol = std::pow(eps, 0.25);
    dv_final = eps;
  }
};

// The whole grid checked: positive volumes, neighbour symmetry, ru3_chk.
void nins_expect_valid(const KernelGrid &k)
{
  const MOLV3_GG_Struct &g = *k.gg;
  EXPECT_EQ(volume_oracle::nonpositive_elements(k.view()), 0);
  EXPECT_EQ(volume_oracle::neighbour_faults(g.nelem, g.iniel, g.ieliel), 0);
  EXPECT_EQ(ru3_chk(0, 1, 0, g.nelem, g.nnode, g.ieliel, NinsTolerances().vtol, g.iniel, g.x), 0);
  const volume_oracle::FaceReport faces = volume_oracle::match_faces(k.view(), nullptr);
  EXPECT_EQ(faces.same_orientation + faces.overused, 0);
  for (INT_ e = 1; e <= g.nelem; ++e) // no gap left by a removed element
    ASSERT_GT(g.iniel[4 * e], 0) << e;
}

// Puts n random points (fixed seed) into the records as listed nodes, in
// calls of `batch`, checking the grid after every call.
void nins_random(INT_ type)
{
  const NinsTolerances t;
  const INT_ n = 2000, batch = 400;
  KernelGrid k(fixtures::kuhn_cube(1), "nmnrealloc=100 nelemdm=100");
  ASSERT_EQ(k.status, 0);
  ASSERT_EQ(k.gg->melem, 100);
  // Reconnection of the whole grid (marks set), its arrays followed.
  auto reconnect = [&](bool four, INT_ method) {
    INT_ start = 1, nelem = k.gg->nelem, melem = k.gg->melem;
    INT_ *mark_b = k.w->el[1];
    for (INT_ e = 1; e <= nelem; ++e)
      mark_b[e] = 1;
    auto fn = four ? rec3_vol4 : rec3_vol;
    const int rc = fn(&start, 1, 0, 0, method, 0, 0, 0, k.gg->crealloc, t.vtol, &nelem, &melem, 100,
                      k.gg->nnode, &k.gg->ieliel, &k.gg->iniel, &k.w->el[0], &k.w->el[1], &k.w->el[2],
                      &k.w->el[3], nullptr, nullptr, nullptr, nullptr, k.gg->x, nullptr);
    k.gg->nelem = nelem;
    if (melem > k.gg->melem) {
      // The reconnection grew the six arrays it holds; the rest follow.
      k.gg->melem = melem;
      INT_ *held[4] = {k.w->el[0], k.w->el[1], k.w->el[2], k.w->el[3]};
      for (auto &p : k.w->el)
        p = nullptr;
      EXPECT_EQ(molv3_realloc_work(0, 0, 0, melem, 0, 0, 0, k.w), 0);
      std::copy(held, held + 4, k.w->el);
    }
    return rc;
  };
  kernel_fixtures::KernelRandom rnd(12345);
  INT_ grown_elements = 0;
  for (INT_ done = 0; done < n; done += batch) {
    const INT_ first_new = k.gg->nnode + 1;
    ASSERT_EQ(molv3_realloc_gg(0, 0, 0, k.gg->nnode + batch, k.gg), 0);
    ASSERT_EQ(molv3_realloc_work(0, 0, 0, k.gg->melem, 0, k.gg->mnode, 0, k.w), 0);
    for (INT_ i = 1; i <= batch; ++i) {
      const INT_ node =
          k.add_node(0.001 + 0.998 * rnd.next(), 0.001 + 0.998 * rnd.next(), 0.001 + 0.998 * rnd.next());
      k.w->node[0][i] = node;
      k.gg->df[node] = 0.01;
    }
    const INT_ melem_before = k.gg->melem;
    INT_ nelem = k.gg->nelem, nnode = k.gg->nnode, rejected = -1;
    ASSERT_EQ(molv3_nins(1, 0, 1, type, 0, 1, 0, 0, 0.01, 0.0, 0.001, 10.0, t.dv_final, 1e-4, t.stol, t.fetol,
                         0, batch, 0, &nelem, 3 * n, &nnode, &rejected, t.vtol, k.gg, k.w),
              0);
    grown_elements += k.gg->melem > melem_before;
    EXPECT_EQ(rejected, 0);
    EXPECT_EQ(nnode, first_new + batch - 1);
    EXPECT_EQ(k.gg->nelem, nelem);
    for (INT_ i = 1; i <= batch; ++i)
      EXPECT_EQ(k.w->node[0][i], 0);
    nins_expect_valid(k);
    EXPECT_EQ(volume_oracle::unused_nodes(k.view()), 0);
    EXPECT_NEAR(volume_oracle::grid_volume(k.view()), 1.0, 1e-12);
    EXPECT_EQ(volume_oracle::euler_characteristic(k.view()), 1);
    if (type == 2) {
      // Direct insertion, then Delaunay reconnection, batch by batch.
      ASSERT_EQ(reconnect(false, 1), 0);
      nins_expect_valid(k);
    }
    EXPECT_EQ(volume_oracle::nonempty_circumspheres(k.gg->nelem, k.gg->iniel, k.gg->nnode, k.gg->x), 0);
    if (::testing::Test::HasFailure())
      return;
  }
  EXPECT_GT(grown_elements, 0); // the arrays grew mid-run
  EXPECT_EQ(k.gg->nnode, 8 + n);

  // Method 1 leaves a Delaunay grid; single passes of methods 2 and 3 and
  // the 4-4 pass keep it valid, and MAX-MIN-Rratio never lowers the worst
  // radius ratio.
  ASSERT_EQ(reconnect(false, 1), 0);
  nins_expect_valid(k);
  EXPECT_EQ(volume_oracle::nonempty_circumspheres(k.gg->nelem, k.gg->iniel, k.gg->nnode, k.gg->x), 0);
  const double worst = volume_oracle::tet_quality(k.gg->nelem, k.gg->iniel, k.gg->x).ratio_min;
  ASSERT_EQ(reconnect(false, -3), 0);
  nins_expect_valid(k);
  const double after3 = volume_oracle::tet_quality(k.gg->nelem, k.gg->iniel, k.gg->x).ratio_min;
  EXPECT_GE(after3, worst);
  ASSERT_EQ(reconnect(true, 3), 0);
  nins_expect_valid(k);
  EXPECT_GE(volume_oracle::tet_quality(k.gg->nelem, k.gg->iniel, k.gg->x).ratio_min, after3);
  ASSERT_EQ(reconnect(false, -2), 0);
  nins_expect_valid(k);
  ASSERT_EQ(reconnect(true, 2), 0);
  nins_expect_valid(k);
  EXPECT_NEAR(volume_oracle::grid_volume(k.view()), 1.0, 1e-12);
  EXPECT_EQ(volume_oracle::unused_nodes(k.view()), 0);
}

TEST(NodeInsertion, RandomPointsDelaunay)
{
  nins_random(1);
}

TEST(NodeInsertion, RandomPointsDirect)
{
  nins_random(2);
}

// Two tetrahedra over the triangle (0,0,0), (1,0,0), (0,1,0).
fixtures::TetGrid nins_two_tets()
{
  fixtures::TetGrid g;
  g.add_node(0, 0, 0);
  g.add_node(1, 0, 0);
  g.add_node(0, 1, 0);
  g.add_node(0.3, 0.3, 1);
  g.add_node(0.3, 0.3, -1);
  g.add_tet(1, 2, 3, 4);
  g.add_tet(1, 3, 2, 5);
  return g;
}

struct NinsSnapshot {
  INT_ nelem, nnode;
  std::vector<INT_> iniel, ieliel;
  std::vector<double> x;
  explicit NinsSnapshot(const MOLV3_GG_Struct &g)
      : nelem(g.nelem), nnode(g.nnode), iniel(g.iniel, g.iniel + 4 * (g.nelem + 1)),
        ieliel(g.ieliel, g.ieliel + 4 * (g.nelem + 1)), x(g.x, g.x + 3 * (g.nnode + 1))
  {
  }
  bool same(const MOLV3_GG_Struct &g) const
  {
    return nelem == g.nelem && nnode == g.nnode && std::equal(iniel.begin(), iniel.end(), g.iniel) &&
           std::equal(ieliel.begin(), ieliel.end(), g.ieliel) && std::equal(x.begin(), x.end(), g.x);
  }
};

TEST(NodeInsertion, DirectInsertionResultsAndRefusals)
{
  const NinsTolerances t;
  struct Case {
    const char *what;
    bool cube; // the 6-tetrahedron cube, else two tetrahedra
    double x, y, z;
    INT_ first, max_level, level;
    int expected;
  };
  const Case cases[] = {
      {"inside an element", false, 0.2, 0.2, 0.3, 1, 0, 0, 0},
      {"on the shared face", false, 1.0 / 3, 1.0 / 3, 0.0, 1, 0, 0, 1},
      {"on an interior edge", true, 0.5, 0.5, 0.5, 1, 0, 0, 2},
      {"on a vertex", false, 1.0, 0.0, 0.0, 1, 0, 0, -16},
      {"on a boundary face", false, 1.3 / 3, 0.1, 1.0 / 3, 1, 0, 0, -7},
      {"on a boundary edge", true, 0.5, 0.0, 0.0, 1, 0, 0, -11},
      {"below the first element", false, 0.2, 0.2, 0.3, 2, 0, 0, -2},
      {"past the level limit", false, 0.2, 0.2, 0.3, 1, 3, 3, -6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KernelGrid k(c.cube ? fixtures::kuhn_cube(1) : nins_two_tets(), "", 1);
    ASSERT_EQ(k.status, 0);
    for (INT_ e = 1; e <= k.gg->nelem; ++e)
      k.w->el[0][e] = c.level;
    const NinsSnapshot before(*k.gg);
    const INT_ node = k.add_node(c.x, c.y, c.z);
    INT_ start = 1, pass = 0, nelem = k.gg->nelem;
    const int rc = molv3_ins2(&start, c.first, node, &pass, 0, 3, &nelem, c.max_level, t.stol, t.fetol,
                              t.vtol, c.x, c.y, c.z, k.gg, k.w);
    if (c.expected == -11)
      EXPECT_TRUE(rc == -11 || rc == -13) << rc;
    else
      EXPECT_EQ(rc, c.expected);
    if (rc < 0) {
      --k.gg->nnode;
      EXPECT_TRUE(before.same(*k.gg));
      continue;
    }
    const INT_ added[3] = {3, 4, 6};
    EXPECT_EQ(nelem, before.nelem + added[rc]);
    nins_expect_valid(k);
    EXPECT_NEAR(volume_oracle::grid_volume(k.view()), volume_oracle::grid_volume([&] {
                  volume_oracle::Grid v;
                  v.nnode = before.nnode;
                  v.x = before.x.data();
                  v.ntet = before.nelem;
                  v.tet = before.iniel.data();
                  return v;
                }()),
                1e-14);
    for (INT_ e = 1; e <= nelem && c.max_level > 0; ++e) {
      EXPECT_LE(k.w->el[0][e], c.max_level);
    }
  }
}

TEST(NodeInsertion, UndecidedCircumsphereTestAndItsTolerance)
{
  const NinsTolerances t;
  // A point in element 1: its distance to element 2's circumsphere decides.
  const double p[3] = {0.2, 0.25, 0.4};
  KernelGrid k(nins_two_tets(), "", 1);
  ASSERT_EQ(k.status, 0);
  double r2 = 0, c[3];
  ru3_dv(2, k.gg->iniel, &r2, &c[0], &c[1], &c[2], k.gg->x);
  const double d2 =
      (p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]);
  const double rel = std::fabs(d2 - r2) / r2;
  ASSERT_GT(rel, 1e-6);
  const NinsSnapshot before(*k.gg);
  const INT_ node = k.add_node(p[0], p[1], p[2]);
  std::fill(k.w->eld, k.w->eld + k.gg->nelem + 1, 0.0);
  INT_ pass = 0, nelem = k.gg->nelem;
  EXPECT_EQ(molv3_ins1(1, 1, node, &pass, 0, 0, &nelem, k.gg, 2 * rel, t.stol, t.vtol, p[0], p[1], p[2], k.w),
            MOLV3_INS1_UNDECIDED);
  --k.gg->nnode;
  EXPECT_TRUE(before.same(*k.gg));
  for (INT_ e = 1; e <= nelem; ++e)
    EXPECT_GE(k.w->eld[e], 0.0); // cavity marks undone
  ++k.gg->nnode;
  EXPECT_EQ(molv3_ins1(1, 1, node, &pass, 0, 0, &nelem, k.gg, rel / 2, t.stol, t.vtol, p[0], p[1], p[2], k.w),
            0);
  nins_expect_valid(k);
  EXPECT_EQ(volume_oracle::nonempty_circumspheres(k.gg->nelem, k.gg->iniel, k.gg->nnode, k.gg->x), 0);
  // Below the first element nothing is located.
  KernelGrid k2(nins_two_tets(), "", 1);
  const INT_ n2 = k2.add_node(p[0], p[1], p[2]);
  INT_ ne2 = k2.gg->nelem;
  std::fill(k2.w->eld, k2.w->eld + ne2 + 1, 0.0);
  EXPECT_EQ(molv3_ins1(1, 2, n2, &pass, 0, 0, &ne2, k2.gg, 1e-12, t.stol, t.vtol, p[0], p[1], p[2], k2.w),
            MOLV3_INS1_BELOW_FIRST);
}

TEST(NodeInsertion, LargeCavityStar)
{
  // 120 points near a sphere inside the unit cube, then its centre: the
  // centre's cavity is nearly every element inside the points' hull, a star
  // of over 100 faces, more than a small star's table holds.
  const NinsTolerances t;
  const INT_ n = 120;
  KernelGrid k(fixtures::kuhn_cube(1), "");
  ASSERT_EQ(k.status, 0);
  ASSERT_EQ(molv3_realloc_gg(0, 0, 0, k.gg->nnode + n + 1, k.gg), 0);
  ASSERT_EQ(molv3_realloc_work(0, 0, 0, k.gg->melem, 0, k.gg->mnode, 0, k.w), 0);
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (INT_ i = 1; i <= n; ++i) {
    const double z = 1.0 - 2.0 * (i - 0.5) / n, r = std::sqrt(1.0 - z * z), a = golden * i;
    const double R = 0.38 + 0.04 * std::fmod(0.618034 * i, 1.0); // off one sphere: no ties
    const INT_ node = k.add_node(0.5 + R * r * std::cos(a), 0.5 + R * r * std::sin(a), 0.5 + R * z);
    k.w->node[0][i] = node;
    k.gg->df[node] = 0.05;
  }
  INT_ nelem = k.gg->nelem, nnode = k.gg->nnode, rejected = -1;
  ASSERT_EQ(molv3_nins(1, 0, 1, 1, 0, 1, 0, 0, 0.01, 0.0, 0.001, 10.0, t.dv_final, 1e-4, t.stol, t.fetol, 0,
                       n, 0, &nelem, 3 * n, &nnode, &rejected, t.vtol, k.gg, k.w),
            0);
  ASSERT_EQ(rejected, 0);
  nins_expect_valid(k);
  const INT_ centre = k.add_node(0.5, 0.5, 0.5);
  std::fill(k.w->eld, k.w->eld + k.gg->nelem + 1, 0.0);
  INT_ pass = 0;
  nelem = k.gg->nelem;
  ASSERT_EQ(
      molv3_ins1(nelem, 1, centre, &pass, 0, 0, &nelem, k.gg, t.dv_final, t.stol, t.vtol, 0.5, 0.5, 0.5, k.w),
      0);
  nins_expect_valid(k);
  EXPECT_NEAR(volume_oracle::grid_volume(k.view()), 1.0, 1e-12);
  EXPECT_EQ(volume_oracle::unused_nodes(k.view()), 0);
  INT_ around = 0;
  for (INT_ e = 1; e <= k.gg->nelem; ++e)
    around += std::count(&k.gg->iniel[4 * e], &k.gg->iniel[4 * e + 4], centre);
  EXPECT_GT(around, 100);
}

TEST(NodeInsertion, MovementRoundsCarryTheMovedPosition)
{
  const NinsTolerances t;
  // A listed node at the cube's corner (0,0,0): refused there (a vertex),
  // then tried at moved positions until one lies inside.
  KernelGrid k(fixtures::kuhn_cube(1), "", 1);
  ASSERT_EQ(k.status, 0);
  const INT_ node = k.add_node(0, 0, 0);
  k.gg->df[node] = 0.5;
  k.w->node[0][1] = node;
  INT_ nelem = k.gg->nelem, nnode = k.gg->nnode, rejected = -1;
  ASSERT_EQ(molv3_nins(1, 0, 1, 2, 0, 1, 0, 0, 0.01, 1e-3, 1e-2, 10.0, t.dv_final, 1e-4, t.stol, t.fetol, 0,
                       1, 0, &nelem, 3, &nnode, &rejected, t.vtol, k.gg, k.w),
            0);
  EXPECT_EQ(rejected, 0);
  EXPECT_EQ(k.w->node[0][1], 0);
  const double *xn = &k.gg->x[3 * node];
  EXPECT_DOUBLE_EQ(xn[0], 0.5e-3);
  EXPECT_DOUBLE_EQ(xn[1], 0.5e-3);
  EXPECT_DOUBLE_EQ(xn[2], 0.5e-3);
  nins_expect_valid(k);

  // Without movement (initial movement 0) the node stays refused.
  KernelGrid k2(fixtures::kuhn_cube(1), "", 1);
  const INT_ n2 = k2.add_node(0, 0, 0);
  k2.w->node[0][1] = n2;
  nelem = k2.gg->nelem, nnode = k2.gg->nnode;
  ASSERT_EQ(molv3_nins(1, 0, 1, 2, 0, 1, 0, 0, 0.01, 0.0, 1e-2, 10.0, t.dv_final, 1e-4, t.stol, t.fetol, 0, 1,
                       0, &nelem, 3, &nnode, &rejected, t.vtol, k2.gg, k2.w),
            0);
  EXPECT_EQ(rejected, 1);
  EXPECT_EQ(k2.w->node[0][1], n2);
  EXPECT_EQ(k2.gg->x[3 * n2], 0.0);
}

TEST(NodeInsertion, EdgeRingOfEightInFullArrays)
{
  const NinsTolerances t;
  fixtures::TetGrid g;
  const INT_ top = g.add_node(0, 0, 1), bottom = g.add_node(0, 0, -1);
  for (int i = 0; i < 8; ++i)
    g.add_node(std::cos(M_PI * i / 4), std::sin(M_PI * i / 4), 0.0);
  for (int i = 0; i < 8; ++i) {
    const INT_ a = 3 + i, b = 3 + (i + 1) % 8;
    g.add_tet(top, bottom, b, a);
    if (ru3_tet_vol(top, bottom, b, a, g.xyz.data()) < 0)
      std::swap(g.tet[4 * g.ntet + 2], g.tet[4 * g.ntet + 3]);
  }
  KernelGrid k(g, "nmnrealloc=100", 1);
  ASSERT_EQ(k.status, 0);
  k.gg->melem = k.w->melem = 8; // no spare element
  const INT_ node = k.add_node(0, 0, 0.1);
  INT_ start = 3, pass = 0, nelem = 8;
  ASSERT_EQ(
      molv3_ins2(&start, 1, node, &pass, 0, 2, &nelem, 0, t.stol, t.fetol, t.vtol, 0, 0, 0.1, k.gg, k.w), 2);
  EXPECT_EQ(nelem, 16);
  EXPECT_GE(k.gg->melem, 16);
  nins_expect_valid(k);
  EXPECT_NEAR(volume_oracle::grid_volume(k.view()), 2.0 * 2.0 * std::sqrt(2.0) / 3.0 * 8.0 / 8.0, 1e-12);
}

} // namespace

namespace
{

TEST(NodeInsertion, CandidateListCarriesItsData)
{
  const NinsTolerances t;
  KernelGrid k(fixtures::kuhn_cube(2), "");
  ASSERT_EQ(k.status, 0);
  const INT_ n = 60, nnode0 = k.gg->nnode;
  ASSERT_EQ(molv3_realloc_work(0, 0, n, 0, 0, 0, 0, k.w), 0);
  kernel_fixtures::KernelRandom rnd(3);
  for (INT_ i = 1; i <= n; ++i) {
    k.w->cand[0][i] = i == 7 ? 0 : 1 + (i % k.gg->nelem); // candidate 7 dropped already
    k.w->candd[0][i] = 0.001 * i;
    for (int c = 0; c < 3; ++c)
      k.w->candd3[3 * i + c] = 0.05 + 0.9 * rnd.next();
  }
  INT_ nelem = k.gg->nelem, nnode = k.gg->nnode, rejected = -1;
  ASSERT_EQ(molv3_nins(1, 0, 1, 1, 0, 2, 0, 0, 0.01, 0.0, 1e-3, 10.0, t.dv_final, 1e-4, t.stol, t.fetol, 0, n,
                       0, &nelem, 3, &nnode, &rejected, t.vtol, k.gg, k.w),
            0);
  EXPECT_EQ(rejected, 0);
  EXPECT_EQ(nnode, nnode0 + n - 1);
  EXPECT_EQ(k.gg->nnode, nnode);
  // Candidates become nodes in list order, with their coordinates and
  // spacing; candidate 7 was skipped.
  INT_ node = nnode0;
  for (INT_ i = 1; i <= n; ++i) {
    EXPECT_EQ(k.w->cand[0][i], 0);
    if (i == 7)
      continue;
    ++node;
    EXPECT_EQ(k.gg->x[3 * node], k.w->candd3[3 * i]);
    EXPECT_EQ(k.gg->x[3 * node + 2], k.w->candd3[3 * i + 2]);
    EXPECT_EQ(k.gg->df[node], 0.001 * i);
  }
  nins_expect_valid(k);
  EXPECT_EQ(volume_oracle::unused_nodes(k.view()), 0);
  EXPECT_EQ(volume_oracle::nonempty_circumspheres(k.gg->nelem, k.gg->iniel, k.gg->nnode, k.gg->x), 0);
}

TEST(NodeInsertion, ReportLinesAndLevelRefusals)
{
  // Two nodes in one element with a level limit of 1: the first splits it,
  // the second then lies in an element made by that split and is refused by
  // the level alone, so the driver stops after one sweep.
  const NinsTolerances t;
  KernelGrid k(fixtures::kuhn_cube(1), "", 2);
  ASSERT_EQ(k.status, 0);
  k.w->node[0][1] = k.add_node(0.2, 0.3, 0.4);
  k.w->node[0][2] = k.add_node(0.21, 0.3, 0.4);
  ASSERT_EQ(molv3_realloc_work(0, 0, 0, 0, 100, 0, 0, k.w), 0); // room for the faces of a split
  fixtures::CapturedLines lines;
  INT_ nelem = k.gg->nelem, nnode = k.gg->nnode, rejected = -1;
  ASSERT_EQ(molv3_nins(1, 0, 1, 2, 2, 1, 0, 0, 0.01, 0.0, 1e-3, 10.0, t.dv_final, 1e-4, t.stol, t.fetol, 0, 2,
                       0, &nelem, 1, &nnode, &rejected, t.vtol, k.gg, k.w),
            0);
  EXPECT_EQ(rejected, 1);
  EXPECT_EQ(k.w->node[0][1], 0);
  EXPECT_EQ(k.w->node[0][2], 10);
  const std::vector<std::string> expected = {
      "Node Insertion 2   : Nodes, Elements   =         8         6",
      "Node Insertion 2   : Iit               =         1",
      "Node Insertion 2   : Nodes, Elements   =         8         6",
      "Node Insertion 2   : Nodes, Elements   =         9         9",
      "Node Insertion 2   : Nodes, Elements   =         9         9",
      "Node Insertion 2   : Nodes Inserted    =         1",
      "Node Insertion 2   : Elem-Insertions   =         1",
      "Node Insertion 2   : Face-Insertions   =         0",
      "Node Insertion 2   : Edge-Insertions   =         0",
      "Node Insertion 2   : Nodes Rejected    =         1",
  };
  EXPECT_EQ(lines.messages(), expected);
  nins_expect_valid(k);
}

} // namespace

// An element far longer than its smallest edges, as those between a finely
// graded body and its far field are, fails the volume test by L^3 however
// well shaped it is at its own scale; it is judged by its own edges instead,
// whichever of its nodes comes first, and a flat or turned one still fails.
TEST(NodeInsertion, ElementsFarLongerThanTheirEdgesAreJudgedByTheirEdges)
{
  const NinsTolerances t;
  // Three nodes 1e-5 apart at the origin and one 1e4 away.
  const double a[3] = {0, 0, 0}, b[3] = {1e-5, 0, 0}, c[3] = {0, 1e-5, 0};
  struct Case {
    const char *what;
    double far[3];
    bool positive;
  };
  const Case cases[] = {
      {"a needle", {3e3, 2e3, 1e4}, true},
      {"a needle turned", {3e3, 2e3, -1e4}, false},
      {"a needle all but flat", {1e4, 1e4, 1e-10}, false},
      {"a flat one", {1e4, 1e4, 0}, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const double *p[4] = {a, b, c, k.far};
    double x[15] = {};
    for (int i = 0; i < 4; ++i)
      std::copy(p[i], p[i] + 3, x + 3 * (i + 1));
    double v = 0;
    EXPECT_NE(ru3_chk_tet_vol(1, 2, 3, 4, &v, x, t.vtol), 0);
    // Every even order of the four nodes, so that each comes first.
    const int orders[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    for (const auto &o : orders)
      EXPECT_EQ(molv3_vol_resolved(p[o[0]], p[o[1]], p[o[2]], p[o[3]], MOLV3_VOL_RESOLVED), k.positive);
  }
}
