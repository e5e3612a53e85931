// The transparent-face merge after layer growth: the two sides of a
// transparent surface on which no layer grew are one surface again.
#include "bl_fixtures.h"
#include "blg_test_util.h"
#include "kibo3_blgx_internal.h"
#include "kibo3_internal.h"
#include "ru3_vgrid.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <utility>
#include <vector>

namespace
{

// A body (ID 1, BC -1) and a closed transparent cube (ID 3, BC -5) in the
// box (ID 2, BC 0), the transparent faces duplicated as before the layers
// grow.
struct TbfmGrid {
  INT_ nbface = 0, nnode = 0, nbface0 = 0, nnode0 = 0;
  INT_ *ibcibf = nullptr, *idibf = nullptr, *ierribf = nullptr, *inibf = nullptr, *irfibf = nullptr;
  double *x = nullptr;
  std::vector<INT_> inibf0, ibcibf0;
  std::vector<double> x0;

  TbfmGrid()
  {
    std::set<std::array<int, 3>> cells;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k)
          cells.insert({i, j, k});
    volume_fixtures::Surface s = volume_fixtures::voxel_surface(cells, 1.0, {-3, -1, -1}, 1);
    volume_fixtures::Surface t = volume_fixtures::voxel_surface(cells, 1.0, {1, -1, -1}, 3);
    s.append(t);
    s.flip();
    s.append(bl_fixtures::bl_box());
    nbface = nbface0 = s.nbface;
    nnode = nnode0 = s.nnode;
    INT_ error = 0;
    ibcibf = ug_alloc_array<INT_>(&error, nbface + 1);
    idibf = ug_alloc_array<INT_>(&error, nbface + 1);
    ierribf = ug_alloc_array<INT_>(&error, nbface + 1);
    irfibf = ug_alloc_array<INT_>(&error, nbface + 1);
    inibf = ug_alloc_array<INT_>(&error, 3 * (nbface + 1));
    x = ug_alloc_array<double>(&error, 3 * (nnode + 1));
    EXPECT_EQ(error, 0);
    for (INT_ f = 0; f <= nbface; ++f) {
      idibf[f] = s.idibf[f];
      ibcibf[f] = f == 0 ? 0 : s.idibf[f] == 1 ? -1 : s.idibf[f] == 3 ? -5 : 0;
      ierribf[f] = irfibf[f] = 0;
    }
    std::copy(s.inibf.begin(), s.inibf.end(), inibf);
    std::copy(s.x.begin(), s.x.end(), x);
    inibf0 = s.inibf;
    x0 = s.x;
    ibcibf0.assign(ibcibf, ibcibf + nbface + 1);
    INT_ done = 0;
    EXPECT_EQ(ru3_tbfd(0, &done, &nbface, &nnode, &ibcibf, &idibf, &ierribf, &inibf, nullptr, &irfibf,
                       nullptr, nullptr, &x),
              0);
    EXPECT_EQ(done, 1);
  }
  ~TbfmGrid()
  {
    for (INT_ *p : {ibcibf, idibf, ierribf, inibf, irfibf})
      ug_free(p);
    ug_free(x);
  }
  TbfmGrid(const TbfmGrid &) = delete;
  TbfmGrid &operator=(const TbfmGrid &) = delete;
};

// Directed-edge balance of a surface whose transparent faces (5, 106) count
// on both sides: 0 for a closed, consistently oriented surface.
INT_ tbfm_unbalanced_edges(INT_ nbface, const INT_ *ibcibf, const INT_ *inibf)
{
  std::map<std::pair<INT_, INT_>, INT_> uses;
  for (INT_ f = 1; f <= nbface; ++f) {
    const bool two_sided = ibcibf[f] == 5 || ibcibf[f] == 106;
    for (int k = 0; k < 3; ++k) {
      const INT_ a = inibf[3 * f + k], b = inibf[3 * f + (k + 1) % 3];
      ++uses[{a, b}];
      if (two_sided)
        ++uses[{b, a}];
    }
  }
  INT_ bad = 0;
  for (const auto &[e, n] : uses) {
    const auto back = uses.find({e.second, e.first});
    bad += back == uses.end() || back->second != n ? 1 : 0;
  }
  return bad;
}

} // namespace

TEST(Kibo3Tbfm, TransparentSidesWithoutLayersAreMerged)
{
  enum class Rows { BothFlat, TwinSideGrew, OneNodeGrew };
  for (const Rows row : {Rows::BothFlat, Rows::TwinSideGrew, Rows::OneNodeGrew}) {
    SCOPED_TRACE(static_cast<int>(row));
    TbfmGrid g;
    const INT_ nbface1 = g.nbface, nnode1 = g.nnode;
    const std::vector<double> x1(g.x, g.x + 3 * (nnode1 + 1));
    ASSERT_EQ(nbface1, g.nbface0 + 48);
    ASSERT_EQ(nnode1, g.nnode0 + 26);
    std::vector<INT_> iblnbinb(nnode1 + 1, 0), inbiblnb;
    INT_ nblnb = 0, nblnb1 = 0, nblf = 0;
    kibo3_iblnbinb(g.nbface, &nblnb, &nblnb1, nnode1, g.ibcibf, iblnbinb.data(), g.inibf);
    kibo3_iblnbiblf(g.nbface, &nblf, nnode1, g.ibcibf, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(nblnb, 26 + 52);
    ASSERT_EQ(nblf, 48 + 96);
    inbiblnb.assign(nblnb + 1, 0);
    for (INT_ n = 1; n <= nnode1; ++n)
      if (iblnbinb[n] > 0)
        inbiblnb[iblnbinb[n]] = n;
    // The body grew three layers; the transparent cube's sides as the row
    // says. The grown node of the last row: a corner of the transparent cube.
    const INT_ grown = g.inibf[3 * (48 + 1)];
    const INT_ grown_twin = [&] {
      for (INT_ n = g.nnode0 + 1; n <= nnode1; ++n)
        if (std::equal(g.x + 3 * n, g.x + 3 * n + 3, g.x + 3 * grown))
          return n;
      return INT_{0};
    }();
    ASSERT_GT(grown_twin, 0);
    std::vector<INT_> iblact(nblnb + 1, 0);
    for (INT_ b = 1; b <= nblnb; ++b) {
      const INT_ n = inbiblnb[b];
      const bool body = g.x[3 * n]<0.0, twin = n> g.nnode0;
      iblact[b] = body ? 4 : 1;
      if (row == Rows::TwinSideGrew && twin)
        iblact[b] = 3;
      if (row == Rows::OneNodeGrew && (n == grown || n == grown_twin))
        iblact[b] = 3;
    }
    const INT_ nbln = 4 * 26 + 52 + (row == Rows::TwinSideGrew ? 2 * 26 : row == Rows::OneNodeGrew ? 4 : 0);
    std::vector<INT_> ibltbf(nblnb + 1, -7), itbfn(nnode1 + 1, -7), w1(nnode1 + 1), w2(nnode1 + 1);
    INT_ nblfm = 0, nblnbm = 0, nbltm = 0;
    kibo3_tbfm(1, &g.nbface, nblf, &nblfm, nbln, nblnb, &nblnbm, &nbltm, &g.nnode, g.ibcibf, iblact.data(),
               iblnbinb.data(), ibltbf.data(), g.idibf, g.ierribf, itbfn.data(), nullptr, g.irfibf, g.inibf,
               w1.data(), w2.data(), g.x);

    // Every row: a closed, consistently oriented surface whose every node is
    // used; the counts as the merged grid has them; the old BL nodes mapped
    // to new ones at the same place.
    EXPECT_EQ(tbfm_unbalanced_edges(g.nbface, g.ibcibf, g.inibf), 0);
    std::vector<INT_> used(g.nnode + 1, 0);
    for (INT_ f = 1; f <= g.nbface; ++f)
      for (int k = 0; k < 3; ++k) {
        const INT_ n = g.inibf[3 * f + k];
        ASSERT_TRUE(n >= 1 && n <= g.nnode);
        used[n] = 1;
      }
    EXPECT_EQ(std::count(used.begin() + 1, used.end(), 1), g.nnode);
    std::vector<INT_> now(g.nnode + 1, 0);
    INT_ count = 0, count1 = 0, faces = 0;
    kibo3_iblnbinb(g.nbface, &count, &count1, g.nnode, g.ibcibf, now.data(), g.inibf);
    kibo3_iblnbiblf(g.nbface, &faces, g.nnode, g.ibcibf, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
    EXPECT_EQ(nblnbm, count);
    EXPECT_EQ(nblfm, faces);
    EXPECT_EQ(nbltm, nbln + nblnbm - nblnb);
    std::vector<INT_> node_of(count + 1, 0);
    for (INT_ n = 1; n <= g.nnode; ++n)
      if (now[n] > 0)
        node_of[now[n]] = n;
    for (INT_ b = 1; b <= nblnb; ++b) {
      ASSERT_TRUE(ibltbf[b] >= 0 && ibltbf[b] <= count);
      if (ibltbf[b] > 0) {
        const INT_ n = node_of[ibltbf[b]];
        EXPECT_TRUE(std::equal(g.x + 3 * n, g.x + 3 * n + 3, x1.begin() + 3 * inbiblnb[b])) << b;
      }
    }
    // Twin nodes name their partner.
    INT_ partners = 0;
    for (INT_ n = 1; n <= g.nnode; ++n)
      if (itbfn[n] != 0) {
        ++partners;
        EXPECT_LT(itbfn[n], n);
        EXPECT_TRUE(std::equal(g.x + 3 * n, g.x + 3 * n + 3, g.x + 3 * itbfn[n]));
      }

    if (row == Rows::BothFlat) {
      // The input again, the transparent cube's faces now flag 5, its BL
      // nodes gone, the body's kept with their numbers.
      EXPECT_EQ(g.nbface, g.nbface0);
      EXPECT_EQ(g.nnode, g.nnode0);
      EXPECT_EQ(std::vector<INT_>(g.inibf, g.inibf + 3 * (g.nbface + 1)), g.inibf0);
      EXPECT_EQ(std::vector<double>(g.x, g.x + 3 * (g.nnode + 1)), g.x0);
      for (INT_ f = 1; f <= g.nbface; ++f)
        EXPECT_EQ(g.ibcibf[f], g.ibcibf0[f] == -5 ? 5 : g.ibcibf0[f]);
      EXPECT_EQ(partners, 0);
      EXPECT_EQ(nblnbm, 26);
      EXPECT_EQ(nblfm, 48);
      for (INT_ b = 1; b <= nblnb; ++b)
        EXPECT_EQ(ibltbf[b], b <= 26 ? b : 0);
    } else if (row == Rows::TwinSideGrew) {
      // Nothing merged: the grid as it came, the identity map.
      EXPECT_EQ(g.nbface, nbface1);
      EXPECT_EQ(g.nnode, nnode1);
      EXPECT_EQ(nblfm, nblf);
      EXPECT_EQ(nblnbm, nblnb);
      EXPECT_EQ(nbltm, nbln);
      for (INT_ b = 1; b <= nblnb; ++b)
        EXPECT_EQ(ibltbf[b], b);
      EXPECT_EQ(partners, 26);
      for (INT_ f = 1; f <= g.nbface; ++f)
        EXPECT_NE(g.ibcibf[f], 5);
    } else {
      // The faces round the grown corner stay doubled; every other face pair
      // and every twin node but the corner's merged.
      INT_ around = 0;
      for (INT_ f = 1; f <= g.nbface0; ++f)
        around += g.inibf0[3 * f] == grown || g.inibf0[3 * f + 1] == grown || g.inibf0[3 * f + 2] == grown;
      EXPECT_EQ(g.nbface, g.nbface0 + around);
      EXPECT_EQ(g.nnode, g.nnode0 + 1);
      EXPECT_EQ(partners, 1);
      EXPECT_EQ(itbfn[g.nnode0 + 1], grown);
      INT_ merged = 0, doubled = 0;
      for (INT_ f = 1; f <= g.nbface; ++f) {
        merged += g.ibcibf[f] == 5;
        doubled += g.ibcibf[f] == -205 || g.ibcibf[f] == -305;
      }
      EXPECT_EQ(merged, 48 - around);
      EXPECT_EQ(doubled, 2 * around);
      EXPECT_EQ(nblfm, 48 + 2 * around);
    }
  }
}

TEST(Kibo3Tbfm, QuadMarksWithoutPartnerAreCleared)
{
  // Faces 1 and 2 neighbours with mark 4; face 3 alone with mark 9 (its
  // partner went with the merge); face 4 unmarked.
  const std::vector<INT_> ibfibf = {0, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  for (const INT_ mtbf : {0, 1}) {
    std::vector<INT_> iq = {0, 4, 4, 9, 0};
    kibo3_iqibfm(mtbf, 4, ibfibf.data(), iq.data());
    EXPECT_EQ(iq, (mtbf == 1 ? std::vector<INT_>{0, 4, 4, 0, 0} : std::vector<INT_>{0, 4, 4, 9, 0}));
  }
  kibo3_iqibfm(1, 4, ibfibf.data(), nullptr);
}

namespace
{

// A transparent plate (ID 3, 4 x 4 squares of 0.1 at z = 0 round (3, 0, 0))
// between two solid slabs (ID 4 above, ID 5 below, 0.01 from it, their nodes
// over and under the plate's), listed before the unit sphere (ID 1) in the
// box (ID 2): no layer can grow on either side of the plate's inner part.
volume_fixtures::Surface tbfm_plate_and_sphere()
{
  volume_fixtures::Surface s;
  INT_ n[5][5];
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      n[i][j] = s.add_node(2.8 + 0.1 * i, -0.2 + 0.1 * j, 0.0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      s.add_tria(n[i][j], n[i + 1][j], n[i + 1][j + 1], 3);
      s.add_tria(n[i][j], n[i + 1][j + 1], n[i][j + 1], 3);
    }
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      cells.insert({i, j, 0});
  for (const auto &[z, id] : {std::pair{0.01, INT_{4}}, std::pair{-0.11, INT_{5}}}) {
    volume_fixtures::Surface slab = volume_fixtures::voxel_surface(cells, 0.1, {2.7, -0.3, z}, id);
    slab.flip();
    s.append(slab);
  }
  s.append(volume_fixtures::icosphere(3, 1.0, {0, 0, 0}, 1));
  s.append(bl_fixtures::bl_box());
  return s;
}

} // namespace

TEST(Kibo3Tbfm, TransparentPlateBetweenSlabsThroughTaskTwo)
{
  run_in_child([&] {
    BlRunDir dir;
    ug_set_case_name((dir.path + "/case").c_str());
    BlgRun r(tbfm_plate_and_sphere());
    r.run({"BC_IDs=1,2,3,4,5", "Grid_BC_Flag=-1,0,-5,1,1", "-bl", "-blds", "1e-3", "-blr", "1.2", "-blrm",
           "1.2", "nbl=20", "mw_bl_func=1"});
    ASSERT_EQ(r.status1, 0) << r.dump();
    ASSERT_EQ(r.status2, 0) << r.dump();
    // Layer counts per node (".BL.sfunc": a header, the label, one value a
    // node): 21 on the sphere, 0 where the plate is no BL face any more.
    std::vector<double> layers;
    {
      std::ifstream in(dir.path + "/case.BL.sfunc");
      std::string header, label;
      std::getline(in, header);
      std::getline(in, label);
      EXPECT_EQ(label, "BL_Layers");
      for (double v = 0.0; in >> v;)
        layers.push_back(v);
    }
    ASSERT_EQ(static_cast<INT_>(layers.size()), r.g.nnode);
    // The plate's sides stopped at once next to the slabs: its inner faces
    // (2 x 2 squares, all nodes inside) and maybe more are one transparent
    // face again (5); faces where a layer grew stay doubled (-205 and its
    // twin -305).
    INT_ merged = 0, doubled = 0, twins = 0;
    for (INT_ f = 1; f <= r.g.nbface; ++f) {
      merged += r.g.ibcibf[f] == 5;
      doubled += r.g.ibcibf[f] == -205;
      twins += r.g.ibcibf[f] == -305;
      EXPECT_NE(r.g.ibcibf[f], 305);
    }
    EXPECT_GE(merged, 8);

    EXPECT_EQ(doubled, twins);
    // The surface handed on: closed and consistently oriented with the
    // transparent faces seen from both sides, every node used.
    EXPECT_EQ(tbfm_unbalanced_edges(r.g.nbface, r.g.ibcibf, r.g.inibf), 0);
    std::vector<INT_> used(r.g.nnode + 1, 0);
    for (INT_ f = 1; f <= r.g.nbface; ++f)
      for (int k = 0; k < 3; ++k) {
        const INT_ n = r.g.inibf[3 * f + k];
        ASSERT_TRUE(n >= 1 && n <= r.g.nnode);
        used[n] = 1;
      }
    EXPECT_EQ(std::count(used.begin() + 1, used.end(), 1), r.g.nnode);
    // The sphere's columns all reached 21 node levels: one last spacing on
    // every sphere node, the box's nodes 0.
    const INT_ sphere0 = 25 + 2 * 98;
    const double last = r.g.ds[sphere0 + 1];
    EXPECT_GT(last, 1e-3);
    for (INT_ n = sphere0 + 1; n <= sphere0 + 642; ++n)
      EXPECT_NEAR(r.g.ds[n], last, 1e-12 * last) << n;
    for (INT_ n = sphere0 + 643; n <= r.before.nnode; ++n)
      EXPECT_EQ(r.g.ds[n], 0.0) << n;
    for (INT_ n = sphere0 + 1; n <= sphere0 + 642; ++n)
      EXPECT_EQ(layers[n - 1], 21.0) << n;
    INT_ plain = 0;
    for (INT_ n = 1; n <= 25; ++n)
      plain += layers[n - 1] == 0.0 ? 1 : 0;
    EXPECT_GT(plain, 0);
  });
}
