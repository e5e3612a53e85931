// Boundary curves of a cut surface: points and tangents along them, and the
// spreading of their points beyond the layers, with the grid compacted where
// points merge.
#include "kibo3.h"
#include "kibo3_blis_internal.h"
#include "ug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// A strip of n unit squares along x at z = 0 (one cut surface), faces
// counter-clockwise; the bottom nodes b(i) = (i, 0), the top ones (i, 1).
// The bottom edges are surface edges with IDs 1..n.
struct CrvStrip {
  int n;
  INT_ nbface = 0, nnode = 0;
  std::vector<double> x{0, 0, 0};
  std::vector<INT_> inibf{0, 0, 0}, ibcibf{0}, iblisbf{0}, idibf{0}, irfibf{0}, iqibf{0}, iblnbinb, imap;
  std::vector<INT_> idbe{0}, inibe{0, 0};
  std::vector<double> hbl{0};
  kibo3_blis_curve_data_struct *curves = nullptr;

  explicit CrvStrip(int n_) : n(n_)
  {
    for (int l = 0; l < 2; ++l)
      for (int i = 0; i <= n; ++i) {
        x.insert(x.end(), {static_cast<double>(i), static_cast<double>(l), 0.0});
        ++nnode;
      }
    for (int i = 0; i < n; ++i) {
      for (const std::vector<INT_> &t :
           {std::vector<INT_>{b(i), b(i + 1), top(i + 1)}, std::vector<INT_>{b(i), top(i + 1), top(i)}}) {
        inibf.insert(inibf.end(), t.begin(), t.end());
        ibcibf.push_back(2);
        iblisbf.push_back(1);
        idibf.push_back(4);
        irfibf.push_back(0);
        iqibf.push_back(0);
        ++nbface;
      }
      idbe.push_back(i + 1);
      inibe.insert(inibe.end(), {b(i), b(i + 1)});
    }
    iblnbinb.assign(static_cast<std::size_t>(nnode + 1), 0);
    imap = iblnbinb;
  }
  ~CrvStrip()
  {
    kibo3_free_blis_curve_data(curves);
    kibo3_be_free_data();
  }
  CrvStrip(const CrvStrip &) = delete;
  CrvStrip &operator=(const CrvStrip &) = delete;
  INT_ b(int i) const { return 1 + i; }
  INT_ top(int i) const { return 2 + n + i; }
  void bl_node(int i, double h)
  {
    hbl.push_back(h);
    iblnbinb[b(i)] = static_cast<INT_>(hbl.size() - 1);
  }
  // Curves along the bottom, each from bottom node `from` to `to`.
  void make_curves(const std::vector<std::pair<int, int>> &spans)
  {
    ASSERT_EQ(kibo3_malloc_blis_curve_data(static_cast<INT_>(spans.size()), &curves), 0);
    for (std::size_t r = 0; r < spans.size(); ++r) {
      std::vector<INT_> nodes{0};
      for (int i = spans[r].first; i <= spans[r].second; ++i)
        nodes.push_back(b(i));
      ASSERT_EQ(kibo3_set_curve_data(curves, static_cast<INT_>(r), -3, static_cast<INT_>(nodes.size() - 1),
                                     nodes.data(), x.data()),
                0);
    }
  }
  int run()
  {
    // The edge record takes over counted copies of the edges.
    INT_ error = 0;
    INT_ *ids = ug_alloc_array<INT_>(&error, idbe.size());
    INT_ *pairs = ug_alloc_array<INT_>(&error, inibe.size());
    if (error) {
      ug_free(ids);
      ug_free(pairs);
      return 1;
    }
    std::copy(idbe.begin(), idbe.end(), ids);
    std::copy(inibe.begin(), inibe.end(), pairs);
    if (int status = kibo3_be_set_surf_edge_data(n, ids, pairs)) {
      ug_free(ids);
      ug_free(pairs);
      return status;
    }
    return kibo3_xbedge(&nbface, &nnode, ibcibf.data(), iblisbf.data(), iblnbinb.data(), idibf.data(),
                        inibf.data(), iqibf.data(), 0.7, 1.2, irfibf.data(), imap.data(), hbl.data(),
                        x.data(), curves);
  }
  // The strip is still tiled: every face the right way round, no node twice
  // in a face, the area that of the strip.
  void expect_tiled() const
  {
    double area = 0.0;
    for (INT_ f = 1; f <= nbface; ++f) {
      const INT_ *v = &inibf[3 * f];
      ASSERT_TRUE(v[0] != v[1] && v[1] != v[2] && v[2] != v[0]) << f;
      for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(v[c] >= 1 && v[c] <= nnode) << f;
      const double *p = &x[3 * v[0]], *q = &x[3 * v[1]], *r = &x[3 * v[2]];
      const double a = 0.5 * ((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]));
      EXPECT_GT(a, 0.0) << f;
      area += a;
    }
    EXPECT_NEAR(area, n, 1e-12 * n);
  }
  // x of the bottom nodes, in order along the strip.
  std::vector<double> bottom() const
  {
    std::vector<double> xs;
    for (INT_ v = 1; v <= nnode; ++v)
      if (x[3 * v + 1] == 0.0)
        xs.push_back(x[3 * v]);
    std::sort(xs.begin(), xs.end());
    return xs;
  }
};

TEST(Kibo3Xbedge, CurveWithBlNodesAtBothEndsIsTrimmedAtBoth)
{
  CrvStrip s(6);
  s.bl_node(0, 0.5);
  s.bl_node(6, 0.5);
  s.make_curves({{0, 6}});
  const INT_ nnode0 = s.nnode, nbface0 = s.nbface;
  ASSERT_EQ(s.run(), 0);
  s.expect_tiled();
  // Each merged point took one face with it, and one bottom surface edge.
  const INT_ merged = nnode0 - s.nnode;
  EXPECT_GE(merged, 1);
  EXPECT_EQ(s.nbface, nbface0 - merged);
  INT_ nbedge = 0, *idbe = nullptr, *inibe = nullptr;
  kibo3_be_get_surf_edge_data(&nbedge, &idbe, &inibe);
  EXPECT_EQ(nbedge, 6 - merged);
  for (INT_ e = 1; e <= nbedge; ++e)
    EXPECT_NE(inibe[2 * e], inibe[2 * e + 1]);
  // The ends stay; the points between lie past the layers, in order.
  const std::vector<double> xs = s.bottom();
  ASSERT_EQ(xs.size(), static_cast<std::size_t>(7 - merged));
  EXPECT_EQ(xs.front(), 0.0);
  EXPECT_EQ(xs.back(), 6.0);
  for (std::size_t i = 1; i + 1 < xs.size(); ++i) {
    EXPECT_GE(xs[i], 0.5 - 1e-12);
    EXPECT_LE(xs[i], 5.5 + 1e-12);
  }
  // BL node numbers are positive again and follow their nodes.
  for (INT_ v = 1; v <= s.nnode; ++v) {
    EXPECT_GE(s.iblnbinb[v], 0);
    if (s.iblnbinb[v] > 0) {
      EXPECT_TRUE(s.x[3 * v] == 0.0 || s.x[3 * v] == 6.0);
    }
  }
}

TEST(Kibo3Xbedge, NodeEndingOneCurveAndStartingTheNextTrimsTheFirstOnly)
{
  CrvStrip s(6);
  s.bl_node(3, 0.5);
  s.make_curves({{0, 3}, {3, 6}});
  ASSERT_EQ(s.run(), 0);
  s.expect_tiled();
  // The second curve keeps its points.
  const std::vector<double> xs = s.bottom();
  for (const double want : {3.0, 4.0, 5.0, 6.0})
    EXPECT_NE(std::find(xs.begin(), xs.end(), want), xs.end()) << want;
  // The first one's points were spread anew before the layers' top at 2.5.
  std::vector<double> first;
  for (const double v : xs)
    if (v > 0.0 && v < 3.0)
      first.push_back(v);
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, (std::vector<double>{1.0, 2.0}));
  EXPECT_LT(first.back(), 2.5);
}

TEST(Kibo3Xbedge, SameNumberOfPointsChangesNoCount)
{
  CrvStrip s(5);
  s.bl_node(0, 0.0);
  s.bl_node(5, 0.0);
  s.make_curves({{0, 5}});
  const INT_ nnode0 = s.nnode, nbface0 = s.nbface;
  const std::vector<double> x0 = s.x;
  ASSERT_EQ(s.run(), 0);
  EXPECT_EQ(s.nnode, nnode0);
  EXPECT_EQ(s.nbface, nbface0);
  for (std::size_t i = 0; i < x0.size(); ++i)
    EXPECT_NEAR(s.x[i], x0[i], 1e-9) << i;
  s.expect_tiled();
}

TEST(Kibo3Xbedge, NoCurvesChangeNothing)
{
  CrvStrip s(2);
  const INT_ nnode0 = s.nnode;
  ASSERT_EQ(s.run(), 0);
  EXPECT_EQ(s.nnode, nnode0);
}

TEST(Kibo3BlisCurve, TwoPointCurveEvaluation)
{
  std::vector<double> x{0, 0, 0, 1, 2, 3, 4, 6, 3};
  std::vector<INT_> nodes{0, 1, 2};
  kibo3_blis_curve_data_struct *curves = nullptr;
  ASSERT_EQ(kibo3_malloc_blis_curve_data(1, &curves), 0);
  ASSERT_EQ(kibo3_set_curve_data(curves, 0, -9, 2, nodes.data(), x.data()), 0);
  EXPECT_EQ(curves[0].id, 9);
  EXPECT_EQ(curves[0].ncurve, 1);
  EXPECT_DOUBLE_EQ(curves[0].s[2], 5.0);
  EXPECT_DOUBLE_EQ(curves[0].ds[1], 5.0);
  for (const double at : {-1.0, 0.0, 2.0, 5.0, 7.0}) {
    double tv[3], p[3];
    kibo3_eval_tv_at_s_blis(0, tv, curves, at);
    EXPECT_DOUBLE_EQ(tv[0], 0.6);
    EXPECT_DOUBLE_EQ(tv[1], 0.8);
    EXPECT_DOUBLE_EQ(tv[2], 0.0);
    ASSERT_EQ(kibo3_eval_xyz_at_s_blis(0, p, curves, at), 0);
    const double t = std::clamp(at, 0.0, 5.0) / 5.0;
    EXPECT_NEAR(p[0], 1 + 3 * t, 1e-12);
    EXPECT_NEAR(p[1], 2 + 4 * t, 1e-12);
    EXPECT_NEAR(p[2], 3.0, 1e-12);
  }
  kibo3_free_blis_curve_data(curves);
  // Allocation failures carry their numbers and leave nothing behind.
  ug_fail_allocation_after(1);
  EXPECT_EQ(kibo3_malloc_blis_curve_data(2, &curves), 100727);
  ug_fail_allocation_after(0);
  EXPECT_EQ(curves, nullptr);
  ASSERT_EQ(kibo3_malloc_blis_curve_data(2, &curves), 0);
  ug_fail_allocation_after(3);
  EXPECT_EQ(kibo3_malloc_blis_curve_data_i(curves, 1, 4, 10), 100728);
  ug_fail_allocation_after(0);
  kibo3_free_blis_curve_data(curves);
}

// Neighbours and node-to-face lists of the strip, as the grid builders give
// them.
struct CrvLinks {
  std::vector<INT_> ibfibf, ibfin{0}, ibfinp;
  explicit CrvLinks(const CrvStrip &s)
  {
    ibfibf.assign(3 * static_cast<std::size_t>(s.nbface + 1), 0);
    for (INT_ f = 1; f <= s.nbface; ++f)
      for (int c = 0; c < 3; ++c)
        for (INT_ g = 1; g <= s.nbface; ++g) {
          if (g == f)
            continue;
          const INT_ a = s.inibf[3 * f + (c + 1) % 3], b = s.inibf[3 * f + (c + 2) % 3];
          int hits = 0;
          for (int d = 0; d < 3; ++d)
            hits += s.inibf[3 * g + d] == a || s.inibf[3 * g + d] == b ? 1 : 0;
          if (hits == 2)
            ibfibf[3 * f + c] = g;
        }
    ibfinp.assign(static_cast<std::size_t>(s.nnode + 2), 0);
    for (INT_ v = 1; v <= s.nnode; ++v) {
      ibfinp[v] = static_cast<INT_>(ibfin.size());
      for (INT_ f = 1; f <= s.nbface; ++f)
        for (int d = 0; d < 3; ++d)
          if (s.inibf[3 * f + d] == v)
            ibfin.push_back(f);
    }
    ibfinp[s.nnode + 1] = static_cast<INT_>(ibfin.size());
  }
};

// The curves of the strip with BL nodes at b(0) and its top neighbour (a wall
// with layers along x = 0).
struct CrvFound {
  std::vector<INT_> icurvinb, idcurv;
  kibo3_blis_curve_data_struct *curves = nullptr;
  ~CrvFound() { kibo3_free_blis_curve_data(curves); }
  int find(CrvStrip &s, double angdbe, const INT_ *ibeibf = nullptr, const INT_ *idbe = nullptr)
  {
    const CrvLinks l(s);
    icurvinb.assign(static_cast<std::size_t>(s.nnode + 1), -5);
    idcurv.assign(s.hbl.size(), -5);
    kibo3_iblis_curve_inb(s.nbface, s.nnode, s.ibcibf.data(), l.ibfibf.data(), s.iblisbf.data(),
                          s.iblnbinb.data(), s.inibf.data(), icurvinb.data());
    return kibo3_set_blis_curve_data(s.nbface, s.nnode, l.ibfibf.data(), l.ibfin.data(), l.ibfinp.data(),
                                     s.iblisbf.data(), icurvinb.data(), s.iblnbinb.data(), idcurv.data(),
                                     angdbe, s.inibf.data(), s.x.data(), ibeibf, idbe, &curves);
  }
  std::vector<INT_> nodes(INT_ k) const
  {
    std::vector<INT_> v;
    const kibo3_blis_curve_data_struct &c = curves[k];
    for (INT_ i = 1; i < c.n; ++i)
      v.push_back(c.seg[2 * i]);
    v.push_back(c.seg[2 * (c.n - 1) + 1]);
    return v;
  }
};

TEST(Kibo3BlisCurve, CurvesLeaveTheBlNodesAlongTheBoundaryUpToACorner)
{
  CrvStrip s(4);
  s.bl_node(0, 0.5);
  s.hbl.push_back(0.5);
  s.iblnbinb[s.top(0)] = 2;
  CrvFound c;
  ASSERT_EQ(c.find(s, 30.0), 0);
  ASSERT_NE(c.curves, nullptr);
  ASSERT_EQ(c.curves[0].ncurve, 2);
  EXPECT_EQ(c.nodes(0), (std::vector<INT_>{s.b(0), s.b(1), s.b(2), s.b(3), s.b(4)}));
  EXPECT_EQ(c.nodes(1), (std::vector<INT_>{s.top(0), s.top(1), s.top(2), s.top(3), s.top(4)}));
  EXPECT_EQ(c.icurvinb[s.b(0)], 1);
  EXPECT_EQ(c.icurvinb[s.top(0)], 2);
  EXPECT_EQ(c.idcurv[1], 0);
  EXPECT_DOUBLE_EQ(c.curves[0].s[5], 4.0);
  // The layers trim both curves at their start; the strip stays tiled.
  s.curves = c.curves;
  c.curves = nullptr;
  ASSERT_EQ(s.run(), 0);
  s.expect_tiled();
  for (INT_ v = 1; v <= s.nnode; ++v)
    if (s.x[3 * v] > 0.0 && s.x[3 * v] < 4.0) {
      EXPECT_GE(s.x[3 * v], 0.5 - 1e-12) << v;
    }
}

TEST(Kibo3BlisCurve, CurveEndsWhereTheBoundaryTurnsTooSharply)
{
  // The bottom rises by 0.7 between x = 2 and 3: a turn of 35 degrees.
  struct Case {
    double angdbe;
    std::size_t points;
  };
  for (const Case k : {Case{30.0, 3}, Case{40.0, 5}}) {
    CrvStrip s(4);
    for (int i = 3; i <= 4; ++i)
      s.x[3 * s.b(i) + 1] = 0.7;
    s.bl_node(0, 0.5);
    CrvFound c;
    ASSERT_EQ(c.find(s, k.angdbe), 0);
    ASSERT_NE(c.curves, nullptr);
    EXPECT_EQ(c.nodes(0).size(), k.points) << k.angdbe;
  }
}

TEST(Kibo3BlisCurve, CurveTakesTheIdOfTheSurfaceEdgeItLeavesAlong)
{
  CrvStrip s(3);
  s.bl_node(0, 0.5);
  std::vector<INT_> ibeibf(3 * static_cast<std::size_t>(s.nbface + 1), 0), idbe{0, 7};
  for (INT_ f = 1; f <= s.nbface; f += 2)
    ibeibf[3 * f + 2] = 1; // the bottom edge of each lower face
  CrvFound c;
  ASSERT_EQ(c.find(s, 30.0, ibeibf.data(), idbe.data()), 0);
  ASSERT_NE(c.curves, nullptr);
  EXPECT_EQ(c.curves[0].id, 7);
  EXPECT_EQ(c.idcurv[1], 7);
  // No BL node, no curve.
  CrvStrip bare(3);
  CrvFound none;
  ASSERT_EQ(none.find(bare, 30.0), 0);
  EXPECT_EQ(none.curves, nullptr);
}

TEST(Kibo3BlisCurve, NodeMarkersOfTheCutSurfaces)
{
  // Two faces of surface 1, one of surface 2, one of no surface.
  const std::vector<INT_> inibf{0, 0, 0, 1, 2, 3, 2, 4, 3, 3, 4, 5, 5, 6, 3};
  const std::vector<INT_> iblisbf{0, 1, 1, 2, 0}, iblnbinb{0, 0, 4, 0, 0, 0, 9};
  std::vector<INT_> rf(5, -1), rn(7, -1), nb(7, -1);
  kibo3_blisinl(4, 2, 6, iblisbf.data(), inibf.data(), rf.data(), rn.data());
  EXPECT_EQ(rf, (std::vector<INT_>{0, 1, 2, 1, 0}));
  EXPECT_EQ(rn, (std::vector<INT_>{0, 1, 2, 1, 1, 1, 0}));
  kibo3_iblisinb(1, 4, 6, iblisbf.data(), iblnbinb.data(), inibf.data(), nb.data());
  EXPECT_EQ(nb, (std::vector<INT_>{0, 1, 1, 2, 2, 2, -9}));
  kibo3_iblisinb(2, 4, 6, iblisbf.data(), iblnbinb.data(), inibf.data(), nb.data());
  EXPECT_EQ(nb, (std::vector<INT_>{0, 1, 1, 2, 2, 2, 0}));
}

} // namespace
