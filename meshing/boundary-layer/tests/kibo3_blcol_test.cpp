// Layers next to a fixed face: the BL nodes at the foot of the fixed face's
// columns take the column nodes as their layers (normals, spacing, candidates
// and insertion), and the rings of nodes round them carry the columns'
// spacing outwards.
#include "bl1.h"
#include "bl_maps_test_util.h"
#include "bl_run.h"
#include "kibo3_blgx_internal.h"
#include "kibo3_internal.h"
#include "ru3.h"
#include "ru3_surf.h"
#include "ug_extra.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace
{

// The plate [0, 1]^2 at z = 0 of 4 x 4 squares (BL faces, normals +z), and a
// fixed wall x = 0 standing on its edge: a column of grid nodes above each of
// the plate's five nodes at x = 0, leaning by `lean` in x. Column k (y = k/4)
// holds `len[k]` nodes at the heights 0, 0.02, 0.02 + 0.024, ... (segments
// 0.02 x 1.2^(q - 1)).
struct BlcPlate : BlSurfaceMaps {
  static constexpr int n = 4;
  INT_ nplate = 0, nblcol = 0;
  std::vector<INT_> icolinb, col{0}, len{0}, jblibl;
  kibo3_columns cols;

  INT_ node(double a, double b, double c)
  {
    x.insert(x.end(), {a, b, c});
    return ++nnode;
  }
  INT_ at(int i, int j) const { return 1 + i * (n + 1) + j; } // plate node (x = i/n, y = j/n)
  static double height(int q)                                 // height of column position q
  {
    double h = 0.0, s = 0.02;
    for (int k = 1; k < q; ++k, s *= 1.2)
      h += s;
    return h;
  }

  BlcPlate(const std::array<INT_, n + 1> &lengths, double lean = 0.0)
  {
    ibcibf = {0};
    inibf = {0, 0, 0};
    x = {0, 0, 0};
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j)
        node(static_cast<double>(i) / n, static_cast<double>(j) / n, 0.0);
    nplate = nnode;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        for (const std::array<INT_, 3> &t : {std::array<INT_, 3>{at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                                             std::array<INT_, 3>{at(i, j), at(i + 1, j + 1), at(i, j + 1)}}) {
          inibf.insert(inibf.end(), t.begin(), t.end());
          ibcibf.push_back(-1);
          ++nbface;
        }
      }
    // The columns: entries numbered from each foot upwards.
    icolinb.assign(nplate + 1, 0);
    for (int j = 0; j <= n; ++j) {
      const INT_ p = nblcol + 1;
      for (INT_ q = 1; q <= lengths[j]; ++q) {
        const INT_ g = q == 1 ? at(0, j) : node(-lean * height(q), static_cast<double>(j) / n, height(q));
        col.push_back(g);
        len.push_back(q == 1 ? lengths[j] : 0);
        if (g > static_cast<INT_>(icolinb.size()) - 1)
          icolinb.resize(g + 1, 0);
        icolinb[g] = p + q - 1;
        ++nblcol;
      }
    }
    icolinb.resize(nnode + 1, 0);
    build_maps();
    jblibl.assign(8, 0);
    for (INT_ k = 1; k < 8; ++k)
      jblibl[k] = k;
    cols.nblcol = nblcol;
    cols.icolinb = icolinb.data();
    cols.col = col.data();
    cols.len = len.data();
    cols.inbiblnb = inbiblnb.data();
    cols.iblnbinb = iblnbinb.data();
    cols.jblibl = jblibl.data();
    cols.x = x.data();
  }
  BlcPlate(const BlcPlate &) = delete;
  BlcPlate &operator=(const BlcPlate &) = delete;
  // BL node of plate node (i, j).
  INT_ bl(int i, int j) const { return iblnbinb[at(i, j)]; }
  // Grid coordinates of position q of the column above (0, j/4).
  std::array<double, 3> column(int j, INT_ q) const
  {
    const INT_ p = icolinb[at(0, j)];
    const INT_ g = col[p + q - 1];
    return {x[3 * g], x[3 * g + 1], x[3 * g + 2]};
  }
};

std::array<double, 3> blc_at(const std::vector<double> &v, INT_ b)
{
  return {v[3 * b], v[3 * b + 1], v[3 * b + 2]};
}

} // namespace

TEST(Kibo3Blcol, ColumnsGiveTheSpacingAndTheSteps)
{
  // Columns of 6 nodes but a short one of 2 at y = 1.
  BlcPlate s({6, 6, 6, 6, 2});
  const INT_ nb = s.nblnb;
  // The first segment of every column becomes its foot's initial spacing.
  std::vector<double> ds(s.nnode + 1, 1e-3);
  kibo3_blinl_columns(s.cols, ds.data());
  for (int j = 0; j <= BlcPlate::n; ++j)
    EXPECT_DOUBLE_EQ(ds[s.at(0, j)], 0.02) << j;
  EXPECT_EQ(ds[s.at(1, 1)], 1e-3);

  run_in_child([&] {
    bl1_set_ds_param(0, 1.0, 1.0, 1.2, 1.2, 1.2);
    std::vector<INT_> iblact(nb + 1, 1), idm(nb + 1, 1);
    std::vector<double> delbl(nb + 1, 0.0), dfminbl(nb + 1, 0.25), dflbl(nb + 1, 0.25), dsbl(nb + 1, 1e-3),
        dhbl(nb + 1, 0.0), dsblf(nb + 1, 1.0), dsblp(nb + 1, 0.0), ds0bl(nb + 1, 1e-3), hbl(nb + 1, 0.0);
    const kibo3_bldsc_nodes nodes{iblact.data(), idm.data(),   delbl.data(), dfminbl.data(),
                                  dflbl.data(),  dsbl.data(),  dhbl.data(),  dsblf.data(),
                                  dsblp.data(),  ds0bl.data(), hbl.data()};
    const kibo3_sns_tables sns{nullptr, nullptr, nullptr, nullptr};
    double cbldsm = 0.5;
    // Level 1: one sub-layer; a column node climbs its first segment.
    INT_ jbl = 1;
    kibo3_bldsc(0.7, 1.0, 1, &jbl, 5, 0, 20, 0, 20, nb, &cbldsm, nodes, sns, &s.cols);
    EXPECT_EQ(jbl, 2);
    for (int j = 0; j <= BlcPlate::n; ++j) {
      const INT_ b = s.bl(0, j);
      EXPECT_EQ(iblact[b], 1);
      EXPECT_DOUBLE_EQ(dhbl[b], 0.02) << j;
      EXPECT_DOUBLE_EQ(ds0bl[b], 0.02) << j;
      EXPECT_DOUBLE_EQ(dsblp[b], 0.02) << j;
      // The spacing of the next layer: the segment above, where there is one.
      EXPECT_DOUBLE_EQ(dsbl[b], j == 4 ? 0.02 : 0.024) << j;
    }
    // Other nodes follow the distribution: 1e-3 up.
    EXPECT_DOUBLE_EQ(dhbl[s.bl(2, 2)], 1e-3);
    // Level 2, two sub-layers: the column nodes climb two segments; the
    // short column has none left and its node stops.
    for (INT_ b = 1; b <= nb; ++b) {
      hbl[b] += dhbl[b];
      iblact[b] = 2;
    }
    jbl = 2;
    cbldsm = 0.0;
    kibo3_bldsc(0.7, 1.0, 2, &jbl, 5, 0, 20, 0, 20, nb, &cbldsm, nodes, sns, &s.cols);
    EXPECT_EQ(jbl, 3);
    EXPECT_EQ(iblact[s.bl(0, 4)], -2);
    EXPECT_DOUBLE_EQ(dsblp[s.bl(0, 4)], 0.02);
    for (int j = 0; j < BlcPlate::n; ++j) {
      const INT_ b = s.bl(0, j);
      EXPECT_EQ(iblact[b], 2);
      EXPECT_DOUBLE_EQ(dhbl[b], 0.024) << j;
      // The node's height is the column's: steps never count a segment twice.
      EXPECT_NEAR(hbl[b] + dhbl[b], BlcPlate::height(3), 1e-15);
    }
  });
}

TEST(Kibo3Blcol, CandidatesAndSubLayersStayOnTheColumns)
{
  // Level 1 spans sub-layers 2 and 3: columns of 6 nodes but one of 2 nodes.
  BlcPlate s({6, 2, 6, 6, 6}, 0.3);
  s.jblibl = {0, 1, 3, 4, 5, 6, 7, 8};
  s.cols.jblibl = s.jblibl.data();
  const INT_ nb = s.nblnb;
  run_in_child([&] {
    BlRunDir dir;
    ASSERT_EQ(ug_set_tmp_file_dir(dir.path), 0);
    bl1_set_ds_param(0, 1.0, 1.0, 1.2, 1.2, 1.2);
    std::vector<INT_> iblact(nb + 1, 1);
    std::vector<double> bvbl(3 * (nb + 1), 0.0), dhbl(nb + 1, 2.2e-3), dsblf(nb + 1, 1.0), xblc(3 * (nb + 1)),
        xblp(3 * (nb + 1)), hbl(nb + 1, 0.0), delbl(nb + 1, 0.0), dflbl(nb + 1, 0.25), ds0bl(nb + 1, 1e-3);
    for (INT_ b = 1; b <= nb; ++b)
      bvbl[3 * b + 2] = 1.0;
    BlRunLines lines;
    INT_ nblact = 0;
    kibo3_bladd(1, 2, nb, &nblact, iblact.data(), bvbl.data(), dhbl.data(), dsblf.data(), s.xbl.data(),
                xblc.data(), &s.cols);
    // The short column refuses its node; the others' candidates are their
    // column's node of sub-layer 3, whatever the normal says.
    EXPECT_TRUE(lines.has_out("BL Node Creation   : Rejected Nodes    =         1"));
    EXPECT_EQ(nblact, nb - 1);
    EXPECT_EQ(iblact[s.bl(0, 1)], -1);
    for (const int j : {0, 2, 3, 4}) {
      EXPECT_EQ(iblact[s.bl(0, j)], -2);
      EXPECT_EQ(blc_at(xblc, s.bl(0, j)), s.column(j, 3)) << j;
    }
    EXPECT_DOUBLE_EQ(xblc[3 * s.bl(2, 2) + 2], 2.2e-3);
    // The two records hold the column nodes of sub-layers 2 and 3.
    (void)ug_save_double_data("KIBO3_xbl_Data+", 3, nb, nb, s.xbl.data() + 3);
    const kibo3_sns_tables sns{nullptr, nullptr, nullptr, nullptr};
    std::vector<INT_> idm(nb + 1, 1);
    std::vector<double> xbl = s.xbl;
    INT_ nbln = nb;
    ASSERT_EQ(kibo3_blins(0.7, 1.0, 1, 2, 0, 0, &nbln, nb, s.jblibl.data(), iblact.data(), idm.data(), sns,
                          delbl.data(), dflbl.data(), dhbl.data(), ds0bl.data(), hbl.data(), xbl.data(),
                          xblc.data(), xblp.data(), &s.cols),
              0);
    EXPECT_EQ(nbln, nb + 2 * (nb - 1));
    ASSERT_EQ(ug_save_double_data("KIBO3_xbl_Data+", 3, 0, 1, xbl.data() + 3), 0);
    std::vector<std::vector<double>> records;
    for (;;) {
      INT_ count = 0;
      if (ug_get_double_data("KIBO3_xbl_Data+", 3, &count, nullptr) != 0 || count <= 0)
        break;
      std::vector<double> r(3 * (count + 1), 0.0);
      ASSERT_EQ(ug_get_double_data("KIBO3_xbl_Data+", 3, &count, r.data() + 3), 0);
      records.push_back(std::move(r));
    }
    ASSERT_EQ(records.size(), 3u);
    for (const int j : {0, 2, 3, 4}) {
      const INT_ b = s.bl(0, j);
      for (INT_ q = 1; q <= 3; ++q)
        EXPECT_EQ(blc_at(records[q - 1], b), s.column(j, q)) << j << " " << q;
      EXPECT_EQ(blc_at(xblp, b), s.column(j, 2));
    }
    // The refused node stays at its foot in every record.
    for (const auto &r : records)
      EXPECT_EQ(blc_at(r, s.bl(0, 1)), s.column(1, 1));
    ug_free_tmp_files();
  });
}

TEST(Kibo3Blcol, ColumnsShorterThanTheSubLayersEndTheInsertion)
{
  // A column of 2 nodes whose node was left a candidate for sub-layers up
  // to 3 (714 at the last) or 4 (713 on the way).
  for (const INT_ j1 : {3, 4}) {
    SCOPED_TRACE(j1);
    BlcPlate s({6, 2, 6, 6, 6});
    s.jblibl = {0, 1, j1, 5, 6, 7, 8, 9};
    s.cols.jblibl = s.jblibl.data();
    const INT_ nb = s.nblnb;
    run_in_child([&] {
      BlRunDir dir;
      ASSERT_EQ(ug_set_tmp_file_dir(dir.path), 0);
      bl1_set_ds_param(0, 1.0, 1.0, 1.2, 1.2, 1.2);
      std::vector<INT_> iblact(nb + 1, -2), idm(nb + 1, 1);
      std::vector<double> dhbl(nb + 1, 2e-3), xblp(3 * (nb + 1)), hbl(nb + 1, 0.0), delbl(nb + 1, 0.0),
          dflbl(nb + 1, 0.25), ds0bl(nb + 1, 1e-3);
      std::vector<double> xbl = s.xbl, xblc = s.xbl;
      const kibo3_sns_tables sns{nullptr, nullptr, nullptr, nullptr};
      INT_ nbln = nb;
      BlRunLines lines;
      const int status = kibo3_blins(0.7, 1.0, 1, 2, 0, 0, &nbln, nb, s.jblibl.data(), iblact.data(),
                                     idm.data(), sns, delbl.data(), dflbl.data(), dhbl.data(), ds0bl.data(),
                                     hbl.data(), xbl.data(), xblc.data(), xblp.data(), &s.cols);
      EXPECT_EQ(status, j1 == 3 ? 714 : 713);
      EXPECT_TRUE(lines.has_err(j1 == 3 ? "*** ERROR 714 : error during BL node insertion ***"
                                        : "*** ERROR 713 : error during BL node insertion ***"));
      ug_free_tmp_files();
    });
  }
}

TEST(Kibo3Blcol, NormalsFollowTheColumnsThroughTheSmoothing)
{
  // Columns leaning by 0.5 in -x: their direction, not the plate's normal.
  BlcPlate s({6, 6, 6, 6, 6}, 0.5);
  const INT_ nb = s.nblnb;
  std::vector<INT_> iblact(nb + 1, 1), iblsd(nb + 1, 0), isl(nb + 1, 0);
  std::vector<double> bvbl(3 * (nb + 1), 0.0), bvf(3 * (s.nblf + 1)), bvfc(3 * (s.nblf + 1)), w(3 * (nb + 1)),
      p(3 * (nb + 1)), hbl(nb + 1, 0.1), dfmin0bl(nb + 1, 0.25);
  ru3_bv_ls_def_param(1, 30, 179.99, 2, 1e-3, 1e-6, 1e-6);
  const double c = 1.0 / std::sqrt(1.25);
  const auto check = [&](const char *stage) {
    for (int j = 0; j <= BlcPlate::n; ++j) {
      const INT_ b = s.bl(0, j);
      EXPECT_NEAR(bvbl[3 * b], -0.5 * c, 1e-12) << stage << j;
      EXPECT_NEAR(bvbl[3 * b + 1], 0.0, 1e-12) << stage << j;
      EXPECT_NEAR(bvbl[3 * b + 2], c, 1e-12) << stage << j;
    }
  };
  ASSERT_EQ(kibo3_blv(1, s.nblf, nb, iblact.data(), s.iniblf.data(), s.iblfiblf.data(), s.iblfiblnb.data(),
                      bvf.data(), bvfc.data(), bvbl.data(), s.xbl.data(), &s.cols),
            0);
  check("blv ");
  EXPECT_NEAR(bvbl[3 * s.bl(2, 2) + 2], 1.0, 1e-12); // inside: the plate's normal
  isl[s.bl(1, 1)] = 2;
  kibo3_blvmd(1, s.nblf, nb, 2, iblact.data(), s.iniblf.data(), s.iblfiblf.data(), s.iblfiblnb.data(),
              s.iblfibf.data(), nullptr, isl.data(), bvbl.data(), &s.cols);
  check("blvmd ");
  kibo3_blvm(0.5, 1, 0.5, 1, s.nblf, nb, 20, iblact.data(), s.iniblf.data(), s.iblfiblf.data(),
             s.iblfibf.data(), nullptr, iblsd.data(), bvbl.data(), w.data(), p.data(), hbl.data(),
             dfmin0bl.data(), &s.cols);
  check("blvm ");
  // The smoothing leans the next row towards the columns.
  EXPECT_LT(bvbl[3 * s.bl(1, 2)], -1e-3);
}

TEST(Kibo3Blcol, RingsRoundTheColumnsCarryTheirSpacing)
{
  BlcPlate s({6, 6, 6, 6, 6});
  const INT_ nb = s.nblnb;
  std::vector<INT_> iblact(nb + 1, 2), isl(nb + 1, 7);
  INT_ largest = -1;
  const auto rings = [&](INT_ mdsblfisf, INT_ nblsmthlisf) {
    kibo3_isliblnbisf(2, mdsblfisf, s.nblf, nb, nblsmthlisf, &largest, s.iblfiblf.data(), s.iblfiblnb.data(),
                      iblact.data(), s.iniblf.data(), isl.data(), s.cols);
  };
  // Off, or fewer than two rings asked for: nothing.
  for (const auto &[m, l] : {std::pair<INT_, INT_>{0, 3}, {1, 1}}) {
    rings(m, l);
    EXPECT_EQ(largest, 0);
    EXPECT_EQ(std::count(isl.begin() + 1, isl.end(), 0), nb);
  }
  // Three rings: the feet, then the rows x = 1/4 and 1/2; a node that is not
  // active at this level is -1 and takes no ring.
  iblact[s.bl(1, 2)] = -1;
  rings(1, 3);
  EXPECT_EQ(largest, 3);
  for (int i = 0; i <= BlcPlate::n; ++i)
    for (int j = 0; j <= BlcPlate::n; ++j) {
      const INT_ want = i == 1 && j == 2 ? -1 : i < 3 ? i + 1 : 0;
      EXPECT_EQ(isl[s.bl(i, j)], want) << i << " " << j;
    }
  // No active node on a column: nothing.
  {
    std::vector<INT_> act = iblact;
    for (int j = 0; j <= BlcPlate::n; ++j)
      act[s.bl(0, j)] = -2;
    std::vector<INT_> none(nb + 1, 7);
    INT_ l = -1;
    kibo3_isliblnbisf(2, 1, s.nblf, nb, 3, &l, s.iblfiblf.data(), s.iblfiblnb.data(), act.data(),
                      s.iniblf.data(), none.data(), s.cols);
    EXPECT_EQ(l, 0);
  }
  // The columns' spacing (twice the plate's) spreads over the rings: factor
  // 1 on the feet, falling from below 2 towards 1 outwards, capped by
  // dsblfisfmax; nodes outside the rings keep theirs.
  std::vector<double> dsbl(nb + 1, 0.01), work(nb + 1), dsblf(nb + 1, 3.0);
  for (int j = 0; j <= BlcPlate::n; ++j)
    dsbl[s.bl(0, j)] = 0.02;
  kibo3_bldsfisf(50, 2, 1, s.nblf, nb, largest, s.iblfiblf.data(), s.iblfiblnb.data(), s.iniblf.data(),
                 isl.data(), work.data(), dsbl.data(), dsblf.data(), s.cols);
  for (int j = 0; j <= BlcPlate::n; ++j) {
    EXPECT_DOUBLE_EQ(dsblf[s.bl(0, j)], 1.0);
    if (j != 2) {
      EXPECT_GT(dsblf[s.bl(1, j)], dsblf[s.bl(2, j)]) << j;
      EXPECT_LT(dsblf[s.bl(1, j)], 2.0) << j;
      EXPECT_GT(dsblf[s.bl(2, j)], 1.0) << j;
    }
    EXPECT_EQ(dsblf[s.bl(3, j)], 3.0);
  }
  EXPECT_EQ(dsblf[s.bl(1, 2)], 3.0);
  std::vector<double> capped(nb + 1, 3.0);
  kibo3_bldsfisf(1.1, 2, 1, s.nblf, nb, largest, s.iblfiblf.data(), s.iblfiblnb.data(), s.iniblf.data(),
                 isl.data(), work.data(), dsbl.data(), capped.data(), s.cols);
  EXPECT_DOUBLE_EQ(capped[s.bl(1, 0)], 1.1);
  // Level 1 starts every factor at 1.
  std::vector<double> first(nb + 1, 3.0);
  kibo3_bldsfisf(50, 1, 0, s.nblf, nb, largest, s.iblfiblf.data(), s.iblfiblnb.data(), s.iniblf.data(),
                 isl.data(), work.data(), dsbl.data(), first.data(), s.cols);
  EXPECT_EQ(std::count(first.begin() + 1, first.end(), 1.0), nb);
  // The thickness factor of curved fronts leaves the column and ring nodes
  // alone (flat plate: 1 everywhere else).
  std::vector<double> f(nb + 1, 3.0), sum(nb + 1), cnt(nb + 1), wgt(nb + 1), bvbl(3 * (nb + 1), 0.0);
  std::vector<INT_> act(nb + 1, 2), iblsd(nb + 1, 0), isliblnb(nb + 1, 0);
  for (INT_ b = 1; b <= nb; ++b)
    bvbl[3 * b + 2] = 1.0;
  kibo3_bldsf(100, 2, 1, s.nblf, nb, 1, s.iblfiblf.data(), s.iblfiblnb.data(), act.data(), s.iniblf.data(),
              isliblnb.data(), iblsd.data(), bvbl.data(), s.xbl.data(), f.data(), sum.data(), cnt.data(),
              wgt.data(), 1, isl.data(), &s.cols);
  for (int i = 0; i <= BlcPlate::n; ++i)
    for (int j = 0; j <= BlcPlate::n; ++j)
      EXPECT_EQ(f[s.bl(i, j)], i < 3 ? 3.0 : 1.0) << i << " " << j;
}

TEST(Kibo3Blcol, ColumnNodesEndWithTheirColumn)
{
  const auto run_blendg = [](BlcPlate &s, std::vector<INT_> &act) {
    const INT_ nb = s.nblnb;
    std::vector<INT_> idm(nb + 1, 1);
    std::vector<double> delbl(nb + 1, 0.0), dflbl(nb + 1, 0.25), dsbl(nb + 1, 1.0), hbl(nb + 1, 1.0);
    INT_ nblact = nb;
    kibo3_blendg(0.1, 0.7, 0.25, 1.0, 2, 0, 1, 0, &nblact, nb, s.jblibl.data(), act.data(), s.icolinb.data(),
                 idm.data(), nullptr, s.inbiblnb.data(), s.len.data(), nullptr, delbl.data(), dflbl.data(),
                 dsbl.data(), hbl.data());
    return nblact;
  };
  { // Every node thick and coarse enough: the layers end together, unless a
    // column still reaches past the next sub-layer (3).
    BlcPlate longer({6, 6, 6, 6, 6}), shorter({3, 3, 3, 3, 3});
    std::vector<INT_> act(longer.nblnb + 1, -3);
    EXPECT_EQ(run_blendg(longer, act), longer.nblnb);
    EXPECT_EQ(std::count(act.begin() + 1, act.end(), 3), longer.nblnb);
    std::fill(act.begin() + 1, act.end(), -3);
    EXPECT_EQ(run_blendg(shorter, act), 0);
    EXPECT_EQ(std::count(act.begin() + 1, act.end(), -3), shorter.nblnb);
  }
  BlcPlate s({6, 6, 6, 6, 6});
  const INT_ nb = s.nblnb;
  { // A node refused at level 2 stops its advancing face neighbours
    // (difference of levels) but not the column nodes among them.
    std::vector<INT_> act(nb + 1, 3), idm(nb + 1, 1), isinb(s.nnode + 1, 0);
    act[s.bl(1, 1)] = -2;
    INT_ nblact = 0;
    kibo3_blend(2, 0, 0, &nblact, 1, s.nblf, nb, s.jblibl.data(), s.iblfiblf.data(), s.iblfiblnb.data(),
                act.data(), isinb.data(), s.icolinb.data(), s.iniblf.data(), idm.data(), s.inbiblnb.data(),
                nullptr);
    for (const int j : {0, 1, 2})
      EXPECT_EQ(act[s.bl(0, j)], 3) << j;
    for (const auto &[i, j] : {std::pair{1, 0}, {2, 1}, {2, 2}, {1, 2}})
      EXPECT_EQ(act[s.bl(i, j)], -3) << i << " " << j;
  }
  // The final layer is taken back everywhere but on the columns, unless the
  // layers end in hexahedra (mblelc 2).
  for (const INT_ mblelc : {0, 2}) {
    std::vector<INT_> act(nb + 1, -3);
    std::vector<double> xbl(3 * (nb + 1), 1.0), xblp(3 * (nb + 1), 0.5);
    INT_ nbln = 100;
    kibo3_blfinal(3, 2, mblelc, 1, 0, &nbln, nb, 0, s.jblibl.data(), act.data(), s.icolinb.data(),
                  s.inbiblnb.data(), nullptr, xbl.data(), xblp.data());
    const INT_ foot = s.bl(0, 2), inner = s.bl(2, 2);
    EXPECT_EQ(act[foot], mblelc == 2 ? 2 : 3);
    EXPECT_EQ(xbl[3 * foot], mblelc == 2 ? 0.5 : 1.0);
    EXPECT_EQ(act[inner], 2);
    EXPECT_EQ(nbln, 100 - (mblelc == 2 ? nb : nb - 5));
  }
}

TEST(Kibo3Blcol, NodesOnTheColumnsComeFirstInTheirRanks)
{
  BlcPlate s({6, 6, 6, 6, 6});
  const INT_ nb = s.nblnb;
  std::vector<double> bvbl(3 * (nb + 1), 0.0), measure(nb + 1);
  for (INT_ b = 1; b <= nb; ++b)
    bvbl[3 * b + 2] = 1.0;
  std::vector<INT_> count(nb + 1), iblord(nb + 1), jblord(nb + 1), plain(nb + 1), rank(nb + 1, 0);
  kibo3_blorder(s.nblf, nb, plain.data(), s.iniblf.data(), jblord.data(), bvbl.data(), s.xbl.data(),
                measure.data(), count.data());
  // Ranks along the junction from y = 1 down to y = 0.
  for (int j = 0; j <= BlcPlate::n; ++j)
    rank[s.bl(0, j)] = BlcPlate::n + 1 - j;
  kibo3_blorder(s.nblf, nb, iblord.data(), s.iniblf.data(), jblord.data(), bvbl.data(), s.xbl.data(),
                measure.data(), count.data(), 5, rank.data(), &s.cols);
  for (int j = 0; j <= BlcPlate::n; ++j)
    EXPECT_EQ(iblord[BlcPlate::n + 1 - j], s.bl(0, j)) << j;
  std::vector<INT_> rest, rest_plain;
  for (INT_ p = 1; p <= nb; ++p) {
    EXPECT_EQ(jblord[iblord[p]], p);
    if (p > 5)
      rest.push_back(iblord[p]);
    if (s.cols.start(plain[p]) == 0)
      rest_plain.push_back(plain[p]);
  }
  EXPECT_EQ(rest, rest_plain);
  // Ranks that clash leave the order alone.
  rank[s.bl(0, 0)] = rank[s.bl(0, 1)];
  std::vector<INT_> kept(nb + 1);
  kibo3_blorder(s.nblf, nb, kept.data(), s.iniblf.data(), jblord.data(), bvbl.data(), s.xbl.data(),
                measure.data(), count.data(), 5, rank.data(), &s.cols);
  EXPECT_EQ(kept, plain);
}

TEST(Kibo3Blcol, PlateBesideAFixedWallGrowsAFlatTop)
{
  // Five levels on the plate, run level by level as the generation loop
  // does, beside a wall leaning outwards (x = -z / 2): the wall's columns
  // (6 nodes) follow the same law as the layers (first spacing 0.02, growth
  // 1.2), so the top is the plane at the height of node 6, the nodes on the
  // wall are the wall's own nodes, and the prisms between the layers fill
  // the region between plate, wall and top exactly.
  BlcPlate s({6, 6, 6, 6, 6}, 0.5);
  const INT_ nb = s.nblnb;
  run_in_child([&] {
    BlRunDir dir;
    ASSERT_EQ(ug_set_tmp_file_dir(dir.path), 0);
    bl1_set_ds_param(0, 1.0, 1.0, 1.2, 1.2, 1.2);
    ru3_bv_ls_def_param(1, 30, 179.99, 2, 1e-3, 1e-6, 1e-6);
    std::vector<double> ds(s.nnode + 1, 0.02), del(s.nnode + 1, 0.0);
    kibo3_blinl_columns(s.cols, ds.data());
    std::vector<INT_> iblact(nb + 1), idm(nb + 1, 1), inbiblnb(nb + 1);
    std::vector<double> delbl(nb + 1), dsbl(nb + 1), ds0bl(nb + 1), hbl(nb + 1), xbl(3 * (nb + 1)),
        dfminbl(nb + 1, 1.0), dflbl(nb + 1, 1.0), dhbl(nb + 1), dsblf(nb + 1, 1.0), dsblp(nb + 1),
        bvbl(3 * (nb + 1)), bvf(3 * (s.nblf + 1)), bvfc(3 * (s.nblf + 1)), xblc(3 * (nb + 1)),
        xblp(3 * (nb + 1));
    kibo3_blinl(nb, s.nblnb1, s.nnode, iblact.data(), s.iblnbinb.data(), inbiblnb.data(), del.data(),
                delbl.data(), ds.data(), dsbl.data(), ds0bl.data(), hbl.data(), s.x.data(), xbl.data());
    ASSERT_EQ(ug_save_double_data("KIBO3_xbl_Data+", 3, nb, nb, xbl.data() + 3), 0);
    const kibo3_bldsc_nodes nodes{iblact.data(), idm.data(),   delbl.data(), dfminbl.data(),
                                  dflbl.data(),  dsbl.data(),  dhbl.data(),  dsblf.data(),
                                  dsblp.data(),  ds0bl.data(), hbl.data()};
    const kibo3_sns_tables sns{nullptr, nullptr, nullptr, nullptr};
    double cbldsm = 0.0;
    INT_ jbl = 1, nbln = nb;
    s.jblibl.assign(8, 0);
    s.jblibl[1] = 1;
    s.cols.jblibl = s.jblibl.data();
    for (INT_ ibl = 1; ibl <= 5; ++ibl) {
      kibo3_bldsc(0.7, 1.0, ibl, &jbl, 5, 0, 6, 0, 6, nb, &cbldsm, nodes, sns, &s.cols);
      s.jblibl[ibl + 1] = jbl;
      ASSERT_EQ(kibo3_blv(ibl, s.nblf, nb, iblact.data(), s.iniblf.data(), s.iblfiblf.data(),
                          s.iblfiblnb.data(), bvf.data(), bvfc.data(), bvbl.data(), xbl.data(), &s.cols),
                0);
      INT_ nblact = 0;
      kibo3_bladd(ibl, 0, nb, &nblact, iblact.data(), bvbl.data(), dhbl.data(), dsblf.data(), xbl.data(),
                  xblc.data(), &s.cols);
      ASSERT_EQ(nblact, nb) << ibl;
      ASSERT_EQ(kibo3_blins(0.7, 1.0, ibl, 2, 0, 0, &nbln, nb, s.jblibl.data(), iblact.data(), idm.data(),
                            sns, delbl.data(), dflbl.data(), dhbl.data(), ds0bl.data(), hbl.data(),
                            xbl.data(), xblc.data(), xblp.data(), &s.cols),
                0);
      for (INT_ b = 1; b <= nb; ++b)
        iblact[b] = ibl + 1;
    }
    ASSERT_EQ(ug_save_double_data("KIBO3_xbl_Data+", 3, 0, 1, xbl.data() + 3), 0);
    EXPECT_EQ(nbln, 6 * nb);
    std::vector<std::vector<double>> rec;
    for (;;) {
      INT_ count = 0;
      if (ug_get_double_data("KIBO3_xbl_Data+", 3, &count, nullptr) != 0 || count <= 0)
        break;
      std::vector<double> r(3 * (count + 1), 0.0);
      ASSERT_EQ(ug_get_double_data("KIBO3_xbl_Data+", 3, &count, r.data() + 3), 0);
      rec.push_back(std::move(r));
    }
    ASSERT_EQ(rec.size(), 6u);
    const double top = BlcPlate::height(6);
    for (INT_ b = 1; b <= nb; ++b)
      EXPECT_NEAR(xbl[3 * b + 2], top, 1e-14) << b;
    for (int j = 0; j <= BlcPlate::n; ++j)
      for (INT_ q = 1; q <= 6; ++q)
        EXPECT_EQ(blc_at(rec[q - 1], s.bl(0, j)), s.column(j, q)) << j << " " << q;
    // Prisms between consecutive records, three tetrahedra each, positive;
    // together the box [0, 1]^2 x [0, top] and the wedge the wall leans
    // out by.
    const auto tet = [](const std::array<double, 3> &a, const std::array<double, 3> &b,
                        const std::array<double, 3> &c, const std::array<double, 3> &d) {
      const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                   v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
                   w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
      return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
              u[2] * (v[0] * w[1] - v[1] * w[0])) /
             6.0;
    };
    double volume = 0.0;
    for (INT_ f = 1; f <= s.nblf; ++f) {
      const INT_ a = s.iniblf[3 * f], b = s.iniblf[3 * f + 1], c = s.iniblf[3 * f + 2];
      for (std::size_t k = 0; k + 1 < rec.size(); ++k) {
        const double t1 = tet(blc_at(rec[k], a), blc_at(rec[k], b), blc_at(rec[k], c), blc_at(rec[k + 1], a));
        const double t2 =
            tet(blc_at(rec[k], b), blc_at(rec[k], c), blc_at(rec[k + 1], a), blc_at(rec[k + 1], b));
        const double t3 =
            tet(blc_at(rec[k], c), blc_at(rec[k + 1], a), blc_at(rec[k + 1], b), blc_at(rec[k + 1], c));
        EXPECT_GT(t1, 0.0);
        EXPECT_GT(t2, 0.0);
        EXPECT_GT(t3, 0.0);
        volume += t1 + t2 + t3;
      }
    }
    EXPECT_NEAR(volume, top + 0.25 * top * top, 1e-14);
    ug_free_tmp_files();
  });
}
