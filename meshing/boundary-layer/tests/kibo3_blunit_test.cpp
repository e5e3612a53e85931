// Routines of layer generation on hand-made states: node classes and
// normals, the maps between grid and BL nodes and faces, the search list of
// nearby BL nodes, the node order, termination and the final layer.
#include "bl_fixtures.h"
#include "bl_maps_test_util.h"
#include "bl_run.h"
#include "kibo3_internal.h"
#include "ru3.h"
#include "ru3_surf.h"
#include "ug23_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace
{

// The BL maps of a surface whose faces of ID 1 grow layers (grid BC -1;
// others 0), every BL node active at level 0 with its first normal.
struct BluState : BlSurfaceMaps {
  std::vector<INT_> idibf, iblact, iblsd, isliblnb;
  std::vector<double> bvbl, bvf, bvfc;

  BluState(const std::vector<double> &xs, const std::vector<INT_> &tri, const std::vector<INT_> &ids)
      : idibf(ids)
  {
    inibf = tri;
    x = xs;
    build_maps(idibf, 0);
    iblact.assign(nblnb + 2, 1);
    bvbl.assign(3 * (nblnb + 1), 0.0);
    bvf.assign(3 * (nblf + 1), 0.0);
    bvfc.assign(3 * (nblf + 1), 0.0);
    ru3_bv_ls_def_param(1, 30, 179.99, 2, 1e-3, 1e-6, 1e-6);
    (void)kibo3_blv(0, nblf, nblnb, iblact.data(), iniblf.data(), iblfiblf.data(), iblfiblnb.data(),
                    bvf.data(), bvfc.data(), bvbl.data(), xbl.data());
    iblsd.assign(nblnb + 2, 0);
    kibo3_blsd(15, 85, 1e-10, 5, nblf, nblnb, iblfiblf.data(), iblfiblnb.data(), iblact.data(), iniblf.data(),
               iblsd.data(), bvbl.data(), xbl.data());
    isliblnb.assign(nblnb + 2, 0);
  }
  explicit BluState(const volume_fixtures::Surface &s) : BluState(s.x, s.inibf, s.idibf) {}

  // BL node at the point, 0 when none.
  INT_ at(double a, double b, double c) const
  {
    for (INT_ n = 1; n <= nnode; ++n)
      if (std::fabs(x[3 * n] - a) < 1e-9 && std::fabs(x[3 * n + 1] - b) < 1e-9 &&
          std::fabs(x[3 * n + 2] - c) < 1e-9)
        return iblnbinb[n];
    return 0;
  }
};

TEST(Kibo3BlUnit, CubeEdgesAndCornersAreConvex)
{
  const BluState s(bl_fixtures::bl_cube_in_box());
  ASSERT_EQ(s.nblnb, 6 * 64 + 2);
  INT_ edge = 0, inside = 0;
  for (INT_ b = 1; b <= s.nblnb; ++b) {
    const double *p = &s.xbl[3 * b];
    INT_ on = 0; // coordinates on the cube's faces
    for (INT_ k = 0; k < 3; ++k)
      on += std::fabs(std::fabs(p[k]) - 1.0) < 1e-12 ? 1 : 0;
    if (on >= 2) {
      EXPECT_GT(s.iblsd[b], 0) << b;
      ++edge;
    } else {
      EXPECT_EQ(s.iblsd[b], 0) << b;
      ++inside;
    }
    if (on == 3) { // a corner: its normal leans out of all three faces
      for (INT_ k = 0; k < 3; ++k)
        EXPECT_GT(s.bvbl[3 * b + k] * p[k], 0.0) << b;
    }
  }
  EXPECT_EQ(edge, 12 * 7 + 8);
  EXPECT_EQ(inside, 6 * 49);
}

// An L-shaped body of voxels of side 0.25: its concave edge on x = y = 1.
volume_fixtures::Surface blu_l_body()
{
  std::set<std::array<int, 3>> cells;
  for (int k = 0; k < 8; ++k) {
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < 4; ++j)
        cells.insert({i, j, k});
    for (int i = 0; i < 4; ++i)
      for (int j = 4; j < 12; ++j)
        cells.insert({i, j, k});
  }
  volume_fixtures::Surface s = volume_fixtures::voxel_surface(cells, 0.25, {0, 0, 0}, 1);
  s.flip();
  return s;
}

TEST(Kibo3BlUnit, ConcaveEdgeAndItsSmoothingRings)
{
  BluState s(blu_l_body());
  for (const double z : {0.5, 1.0, 1.5})
    EXPECT_LT(s.iblsd[s.at(1, 1, z)], 0) << z;
  INT_ largest = 0;
  kibo3_isliblnb(s.nblf, s.nblnb, 10, &largest, s.iblfiblf.data(), s.iblfiblnb.data(), s.iniblf.data(),
                 s.isliblnb.data(), s.iblsd.data());
  EXPECT_GE(largest, 3);
  EXPECT_EQ(s.isliblnb[s.at(1, 1, 1)], 1);
  EXPECT_EQ(s.isliblnb[s.at(1.25, 1, 1)], 2);
  EXPECT_EQ(s.isliblnb[s.at(1.5, 1, 1)], 3);
  EXPECT_EQ(s.isliblnb[s.at(1, 1.5, 1)], 3);
  // Convex edges reserve a band of negative rings.
  EXPECT_EQ(s.isliblnb[s.at(3, 0, 1)], -1);
  EXPECT_EQ(s.isliblnb[s.at(2.75, 0, 1)], -2);
}

TEST(Kibo3BlUnit, SmoothingLeavesTheFirstNormals)
{
  BluState s(bl_fixtures::bl_cube_in_box());
  const std::vector<double> first = s.bvbl;
  std::vector<double> w(s.bvbl.size()), p(s.bvbl.size()), hbl(s.nblnb + 1, 0.0), df(s.nblnb + 1, 0.25);
  // No iterations.
  kibo3_blvm(0.5, 1, 0.5, 1, s.nblf, s.nblnb, 0, s.iblact.data(), s.iniblf.data(), s.iblfiblf.data(),
             s.iblfibf.data(), nullptr, s.iblsd.data(), s.bvbl.data(), w.data(), p.data(), hbl.data(),
             df.data());
  EXPECT_EQ(s.bvbl, first);
  // Level 1: nothing grown yet, the blend keeps the first normals.
  kibo3_blvm(0.5, 1, 0.5, 1, s.nblf, s.nblnb, 20, s.iblact.data(), s.iniblf.data(), s.iblfiblf.data(),
             s.iblfibf.data(), nullptr, s.iblsd.data(), s.bvbl.data(), w.data(), p.data(), hbl.data(),
             df.data());
  EXPECT_EQ(s.bvbl, first);
  // Grown past the blend distance, the smoothed normals take over.
  std::fill(hbl.begin(), hbl.end(), 1.0);
  kibo3_blvm(0.5, 1, 0.5, 1, s.nblf, s.nblnb, 20, s.iblact.data(), s.iniblf.data(), s.iblfiblf.data(),
             s.iblfibf.data(), nullptr, s.iblsd.data(), s.bvbl.data(), w.data(), p.data(), hbl.data(),
             df.data());
  EXPECT_NE(s.bvbl, first);
  for (INT_ b = 1; b <= s.nblnb; ++b)
    EXPECT_NEAR(std::hypot(s.bvbl[3 * b], s.bvbl[3 * b + 1], s.bvbl[3 * b + 2]), 1.0, 1e-12);
}

TEST(Kibo3BlUnit, FixedFaceColumnDirections)
{
  // One column of four grid nodes (1 its foot) bending at node 3.
  const std::vector<double> x = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 1, 0, 2};
  const std::vector<INT_> col = {0, 1, 2, 3, 4}, len = {0, 4, 0, 0, 0}, iblnbinb = {0, 1, 0, 0, 0};
  const struct {
    INT_ j;
    double v[3];
  } rows[] = {{0, {0, 0, 1}}, {1, {0, 0, 1}}, {2, {0, 0, 1}}, {3, {1, 0, 0}}, {7, {1, 0, 0}}};
  for (const auto &r : rows) {
    std::vector<INT_> jblibl = {0, r.j};
    const std::vector<INT_> iblact = {0, 1};
    std::vector<double> bv(6, 0.0);
    kibo3_blisfblv(1, 4, jblibl.data(), iblact.data(), iblnbinb.data(), col.data(), len.data(), x.data(),
                   bv.data());
    for (INT_ k = 0; k < 3; ++k)
      EXPECT_DOUBLE_EQ(bv[3 + k], r.v[k]) << r.j;
  }
}

TEST(Kibo3BlUnit, FreeEdgesAndWalkStarts)
{
  const fixtures::TriaSurface patch = fixtures::open_patch(3);
  std::vector<INT_> ids(patch.ntria + 1, 1);
  const BluState s(patch.xyz, patch.tria, ids);
  ASSERT_EQ(s.nblf, 18);
  INT_ open = 0;
  for (INT_ k = 1; k <= s.nblf; ++k)
    for (INT_ j = 0; j < 3; ++j)
      open += s.iblfiblf[3 * k + j] == 0 ? 1 : 0;
  EXPECT_EQ(open, 12);
  // Every border node starts its walk at the face whose edge to the
  // following node is free, so the walk meets all of its faces.
  for (INT_ b = 1; b <= s.nblnb; ++b) {
    INT_ faces = 0;
    kibo3_walk(b, s.nblf + 1, s.iblfiblf.data(), s.iblfiblnb.data(), s.iniblf.data(),
               [&](INT_, INT_) { ++faces; });
    INT_ all = 0;
    for (INT_ k = 1; k <= s.nblf; ++k)
      for (INT_ j = 0; j < 3; ++j)
        all += s.iniblf[3 * k + j] == b ? 1 : 0;
    EXPECT_EQ(faces, all) << b;
  }
}

TEST(Kibo3BlUnit, NodesTouchingNoOtherSurfaceComeFirst)
{
  volume_fixtures::Surface c = volume_fixtures::cube(2, 0.5, 1);
  for (INT_ f = 1; f <= c.nbface; ++f) {
    double z = 0;
    for (INT_ k = 0; k < 3; ++k)
      z += c.x[3 * c.inibf[3 * f + k] + 2];
    if (z == 0.0)
      c.idibf[f] = 2; // the side z = 0 grows no layers
  }
  const BluState s(c);
  // The centre of the side z = 0 is on no BL face; its border follows the
  // nodes that touch BL faces only.
  EXPECT_EQ(s.nblnb, c.nnode - 1);
  EXPECT_EQ(s.nblnb1, c.nnode - 9);
  for (INT_ n = 1; n <= c.nnode; ++n) {
    const bool bottom = c.x[3 * n + 2] == 0.0;
    const bool centre = bottom && c.x[3 * n] == 0.5 && c.x[3 * n + 1] == 0.5;
    if (centre) {
      EXPECT_EQ(s.iblnbinb[n], 0);
    } else {
      EXPECT_EQ(s.iblnbinb[n] > s.nblnb1, bottom) << n;
    }
  }
}

// The search list of random candidate clouds: every node within the
// candidate's own radius is listed (the bins around it hold them all), and
// every listed node lies within the box factor of the larger radius, widened
// by 4 and 16 where nothing nearer was found.
std::vector<std::set<INT_>> blu_search(const std::vector<double> &xc, const std::vector<double> &r0)
{
  const INT_ n = static_cast<INT_>(r0.size()) - 2;
  std::vector<double> dfmax = r0, ds(n + 2, 0.0), dsf(n + 2, 1.0);
  std::vector<INT_> act(n + 2, -2), tbf(n + 2, 0), start(n + 3, 0), work(n + 2, 0);
  for (INT_ i = 1; i <= n; ++i)
    tbf[i] = -i;
  INT_ mlist = 0;
  INT_ *list = nullptr;
  EXPECT_EQ(kibo3_iblnbiblnb(1.0, 3.0, 1, 0, &mlist, n, 10, act.data(), &list, tbf.data(), start.data(),
                             work.data(), dfmax.data(), ds.data(), dsf.data(), xc.data()),
            0);
  std::vector<std::set<INT_>> out(n + 1);
  for (INT_ i = 1; i <= n; ++i) {
    out[i].insert(list + start[i], list + start[i + 1]);
    EXPECT_EQ(out[i].size(), static_cast<std::size_t>(start[i + 1] - start[i])) << i;
  }
  ug_free(list);
  return out;
}

TEST(Kibo3BlUnit, SearchListMatchesABruteForceSearch)
{
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const INT_ n = 300;
  std::vector<double> xc(3 * (n + 1), 0.0), r(n + 2, 0.0);
  for (INT_ i = 1; i <= n; ++i) {
    for (INT_ k = 0; k < 3; ++k)
      xc[3 * i + k] = u(gen);
    r[i] = 0.02 + 0.06 * u(gen);
  }
  const auto got = blu_search(xc, r);
  const auto d = [&](INT_ a, INT_ b) {
    return std::hypot(xc[3 * a] - xc[3 * b], xc[3 * a + 1] - xc[3 * b + 1], xc[3 * a + 2] - xc[3 * b + 2]);
  };
  INT_ listed = 0;
  for (INT_ i = 1; i <= n; ++i) {
    bool near = false;
    for (INT_ h = 1; h <= n; ++h)
      near = near || (h != i && d(i, h) < 3.0 * std::max(r[i], r[h]));
    const double f = near ? 3.0 : 48.0;
    for (INT_ h = 1; h <= n; ++h) {
      if (h == i)
        continue;
      if (d(i, h) < r[i]) {
        EXPECT_TRUE(got[i].count(h)) << i << " " << h;
      }
      if (got[i].count(h)) {
        EXPECT_LT(d(i, h), f * std::max(r[i], r[h])) << i << " " << h;
      }
    }
    listed += static_cast<INT_>(got[i].size());
  }
  EXPECT_GT(listed, n);
  // Two nodes 5 radii apart: found only by the box widened four times.
  const std::vector<double> two = {0, 0, 0, 0, 0, 0, 0.03, 0.03, 0.03};
  const auto pair = blu_search(two, {0, 0.01, 0.01, 0});
  EXPECT_EQ(pair[1], std::set<INT_>{2});
  EXPECT_EQ(pair[2], std::set<INT_>{1});
  // Candidates in one plane (a flat surface's first layer).
  const std::vector<double> flat = {0, 0, 0, 0, 0, 0, 0.03, 0.03, 0};
  const auto plane = blu_search(flat, {0, 0.01, 0.01, 0});
  EXPECT_EQ(plane[1], std::set<INT_>{2});
  // Two nodes 100 radii apart: nothing even after the widenings.
  const std::vector<double> apart = {0, 0, 0, 0, 0, 0, 1.0, 0.5, 0.5};
  const auto none = blu_search(apart, {0, 0.01, 0.01, 0});
  EXPECT_TRUE(none[1].empty());
}

TEST(Kibo3BlUnit, PeriodicOrderRefusesAOneSidedPartner)
{
  // Node 3 names 1 as its partner, but 1 names 2.
  const INT_ n = 4;
  std::vector<INT_> ord = {0, 1, 2, 3, 4, -77}, jord = {0, 1, 2, 3, 4, -77};
  const std::vector<INT_> ps = {0, 2, 1, 1, 0, 0};
  EXPECT_EQ(kibo3_blorder_ps(n, 1, ord.data(), jord.data(), ps.data()), 727);
  EXPECT_EQ(ord[5], -77);
  EXPECT_EQ(jord[5], -77);
  // A mutual pair stays side by side.
  std::vector<INT_> ord2 = {0, 1, 3, 2, 4}, jord2 = {0, 1, 3, 2, 4};
  const std::vector<INT_> ps2 = {0, 0, 4, 0, 2};
  EXPECT_EQ(kibo3_blorder_ps(n, 1, ord2.data(), jord2.data(), ps2.data()), 0);
  EXPECT_EQ(ord2, (std::vector<INT_>{0, 1, 3, 2, 4}));
}

// Termination of ten inserted nodes at level 1 (iblact -2), thickness 1,
// length scale 1.
struct BluTerm {
  INT_ n = 10;
  std::vector<INT_> jblibl{0, 1, 2, 3}, act, col, idm, inb;
  std::vector<double> del, dfl, ds, h;
  BluTerm()
      : act(12, -2), col(12, 0), idm(12, 1), inb(12), del(12, 1.0), dfl(12, 1.0), ds(12, 0.8), h(12, 2.0)
  {
    for (INT_ i = 0; i < 12; ++i)
      inb[i] = i;
  }
  INT_ run(INT_ mbl, INT_ mblend, double cend)
  {
    INT_ nblact = n;
    kibo3_blendg(cend, 0.7, 0.25, 1.0, 1, mbl, mblend, 0, &nblact, n, jblibl.data(), act.data(), col.data(),
                 idm.data(), nullptr, inb.data(), nullptr, nullptr, del.data(), dfl.data(), ds.data(),
                 h.data());
    return nblact;
  }
};

TEST(Kibo3BlUnit, GlobalAndLocalTermination)
{
  { // Global: A 0, B and H at most N = 1.
    BluTerm t;
    t.ds[3] = 0.5; // below 0.7 (B), not below 0.25 (A)
    t.h[4] = 0.5;  // below the thickness (H)
    EXPECT_EQ(t.run(1, 1, 0.1), 0);
    for (INT_ i = 1; i <= t.n; ++i)
      EXPECT_EQ(t.act[i], -2);
  }
  { // B above N: every node goes on.
    BluTerm t;
    t.ds[3] = t.ds[5] = 0.5;
    EXPECT_EQ(t.run(1, 1, 0.1), 10);
    for (INT_ i = 1; i <= t.n; ++i)
      EXPECT_EQ(t.act[i], 2);
  }
  { // A node thinner than the minimum ratio keeps all going.
    BluTerm t;
    t.ds[3] = 0.1;
    EXPECT_EQ(t.run(1, 1, 0.1), 10);
  }
  { // Local: nodes past both the aspect ratio and the thickness stop.
    BluTerm t;
    t.ds[3] = t.ds[5] = 0.5;
    t.h[6] = 0.5;
    EXPECT_EQ(t.run(1, 0, 0.1), 3);
    for (INT_ i = 1; i <= t.n; ++i)
      EXPECT_EQ(t.act[i], i == 3 || i == 5 || i == 6 ? 2 : -2) << i;
  }
  { // Structured layers: all stop once fewer than cslend x nblnb are left.
    BluTerm t;
    t.n = 10;
    std::fill(t.act.begin() + 4, t.act.end(), -1); // only 3 inserted
    EXPECT_EQ(t.run(2, 1, 0.5), 0);
    BluTerm u;
    std::fill(u.act.begin() + 7, u.act.end(), -1); // 6 inserted
    EXPECT_EQ(u.run(2, 1, 0.5), 10);               // six left: all go on
    EXPECT_EQ(u.act[1], 2);
  }
}

TEST(Kibo3BlUnit, NeighbourAndIsolatedNodeRules)
{
  const fixtures::TriaSurface patch = fixtures::open_patch(4);
  std::vector<INT_> ids(patch.ntria + 1, 1);
  BluState s(patch.xyz, patch.tria, ids);
  const std::vector<INT_> zero(s.nnode + 2, 0);
  const auto run = [&](std::vector<INT_> &act) {
    INT_ nblact = 0;
    const std::vector<INT_> jblibl = {0, 1, 2, 3, 4};
    kibo3_blend(2, 1, 0, &nblact, 0, s.nblf, s.nblnb, jblibl.data(), s.iblfiblf.data(), s.iblfiblnb.data(),
                act.data(), zero.data(), zero.data(), s.iniblf.data(), zero.data(), s.inbiblnb.data(),
                nullptr);
    return nblact;
  };
  const INT_ centre = s.at(0.5, 0.5, 0), corner = s.at(0, 0, 0);
  { // A node stopped alone at an earlier level stops its ring.
    std::vector<INT_> act(s.nblnb + 2, 3);
    act[centre] = -2;
    const INT_ left = run(act);
    INT_ ring = 0;
    for (INT_ k = 1; k <= s.nblf; ++k)
      for (INT_ j = 0; j < 3; ++j)
        if (s.iniblf[3 * k + j] == centre)
          for (INT_ m = 0; m < 3; ++m)
            if (s.iniblf[3 * k + m] != centre) {
              EXPECT_EQ(act[s.iniblf[3 * k + m]], -3);
            }
    for (INT_ b = 1; b <= s.nblnb; ++b)
      ring += act[b] == -3 ? 1 : 0;
    EXPECT_EQ(ring, 6);
    EXPECT_EQ(left, s.nblnb - 7);
  }
  { // A corner node whose only face lost its other nodes stops too.
    std::vector<INT_> act(s.nblnb + 2, 3);
    const INT_ a = s.at(0.25, 0, 0), b = s.at(0.25, 0.25, 0), c = s.at(0, 0.25, 0);
    act[a] = act[b] = act[c] = -2;
    run(act);
    EXPECT_EQ(act[corner], -3);
  }
}

TEST(Kibo3BlUnit, FinalLayerCountsAndPeriodicPairs)
{
  // Four BL nodes: stopped at level 1 (refused), inserted at level 1 and
  // stopped, still active after level 2, a periodic pair 3-4.
  const std::vector<INT_> jblibl = {0, 1, 2, 5, 6};
  const std::vector<INT_> col(6, 0), inb = {0, 1, 2, 3, 4, 5};
  for (const INT_ mblfinal : {0, 1}) {
    std::vector<INT_> act = {0, -1, -2, 3, -2};
    std::vector<INT_> ps = {0, 0, 0, 4, 3};
    std::vector<double> xbl(15, 1.0), xblp(15, 0.5);
    INT_ nbln = 100;
    kibo3_blfinal(5, 2, 0, mblfinal, 0, &nbln, 4, 1, jblibl.data(), act.data(), col.data(), inb.data(),
                  ps.data(), xbl.data(), xblp.data());
    if (mblfinal == 0) {
      EXPECT_EQ(act, (std::vector<INT_>{0, 1, 2, 5, 2}));
      EXPECT_EQ(nbln, 100);
    } else {
      // The pair takes the larger count, then every column of two levels
      // or more gives its last one back.
      EXPECT_EQ(act, (std::vector<INT_>{0, 1, 1, 4, 4}));
      EXPECT_EQ(nbln, 97);
      EXPECT_EQ(xbl[3], 1.0);
      EXPECT_EQ(xbl[6], 0.5);
    }
  }
}

TEST(Kibo3BlUnit, QuadPairsOnTheLayerSurface)
{
  // The cube of 2 x 2 squares a side, each square a marked tria pair.
  const volume_fixtures::Surface c = volume_fixtures::cube(2, 0.5, 1);
  BluState s(c);
  std::vector<INT_> iq(c.nbface + 1, 0);
  for (INT_ f = 1; f <= c.nbface; ++f)
    iq[f] = (f + 1) / 2;
  // Uneven levels around the centre of the side z = 1: its four squares.
  for (INT_ n = 1; n <= c.nnode; ++n)
    if (c.x[3 * n] == 0.5 && c.x[3 * n + 1] == 0.5 && c.x[3 * n + 2] == 1.0)
      s.iblact[s.iblnbinb[n]] = 5;
  // A pair folded over an edge of the side z = 0: its two faces' partners
  // are left alone.
  INT_ f0 = 0, g0 = 0;
  for (INT_ f = 1; f <= c.nbface && f0 == 0; ++f) {
    double z = 0.0;
    for (INT_ k = 0; k < 3; ++k)
      z += c.x[3 * c.inibf[3 * f + k] + 2];
    if (z != 0.0)
      continue;
    for (INT_ j = 0; j < 3 && f0 == 0; ++j) {
      const INT_ g = s.ibfibf[3 * f + j];
      double zg = 0.0;
      for (INT_ k = 0; k < 3; ++k)
        zg += c.x[3 * c.inibf[3 * g + k] + 2];
      if (zg != 0.0) {
        f0 = f;
        g0 = g;
      }
    }
  }
  ASSERT_GT(f0, 0);
  iq[f0] = iq[g0] = 1000;
  // The centre of the side x = 0 pulled towards its corner (0, 0, 0), in the
  // side's plane: the square [0, 0.5]^2 there stays flat and convex, with a
  // corner of 166 degrees (above angqbfq), the other three squares keep
  // corners below 130 degrees.
  std::vector<double> xq = s.x;
  INT_ centre = 0;
  for (INT_ n = 1; n <= c.nnode; ++n)
    if (c.x[3 * n] == 0.0 && c.x[3 * n + 1] == 0.5 && c.x[3 * n + 2] == 0.5)
      centre = n;
  ASSERT_GT(centre, 0);
  xq[3 * centre + 1] = xq[3 * centre + 2] = 0.28;
  BlRunLines lines;
  kibo3_iqibfm2(140, 160, 2, 2, c.nbface, s.ibcibf.data(), s.ibfibf.data(), s.iblact.data(),
                s.iblnbinb.data(), iq.data(), s.inibf.data(), xq.data());
  // Layer rejections: the four squares round the raised node and the two
  // faces whose partners folded over the edge.
  EXPECT_TRUE(lines.has_out("Checking Quad Faces: Accepted Faces    =        17"));
  EXPECT_TRUE(lines.has_out("Checking Quad Faces: Layer Rejections  =         6"));
  EXPECT_TRUE(lines.has_out("Checking Quad Faces: Curvature Rejects =         1"));
  EXPECT_TRUE(lines.has_out("Checking Quad Faces: Quality Rejections=         1"));
  INT_ kept = 0;
  for (INT_ f = 1; f <= c.nbface; ++f) {
    EXPECT_GE(iq[f], 0);
    kept += iq[f] > 0 ? 1 : 0;
  }
  EXPECT_EQ(kept, 34);
  EXPECT_EQ(iq[f0], 0);
  EXPECT_EQ(iq[g0], 0);
  // Without marks or without quads asked for, nothing happens.
  std::vector<INT_> again = iq;
  kibo3_iqibfm2(140, 160, 1, 0, c.nbface, s.ibcibf.data(), s.ibfibf.data(), s.iblact.data(),
                s.iblnbinb.data(), again.data(), s.inibf.data(), s.x.data());
  EXPECT_EQ(again, iq);
}

} // namespace
