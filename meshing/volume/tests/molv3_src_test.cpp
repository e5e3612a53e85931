// Source nodes: transparent faces into sources, the source check, the
// evaluator's blend, the length-scale-ratio boxes and the node evaluation.
#include "dftr3.h"
#include "dftr3_ext.h"
#include "molv3_gg.h"
#include "molv3_internal.h"
#include "molv3_src.h"
#include "ru3.h"
#include "ru3_surf.h"
#include "tet_grid_fixtures.h"
#include "ug_param_test_util.h"
#include "volume_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace
{

// The box [-5, 5]^3 (code 1) around three unit cubes of codes 3, 5 and 6
// (IDs 3, 5, 6).
volume_fixtures::Surface molv3_src_box_with_cubes()
{
  volume_fixtures::Surface s = volume_fixtures::voxel_surface({{0, 0, 0}}, 10.0, {-5, -5, -5}, 2);
  const double at[3] = {-3.0, 0.0, 2.0};
  const INT_ code[3] = {3, 5, 6};
  for (int c = 0; c < 3; ++c) {
    volume_fixtures::Surface cube = volume_fixtures::voxel_surface({{0, 0, 0}}, 1.0, {at[c], 0, 0}, code[c]);
    cube.flip();
    const INT_ first = s.nbface + 1;
    s.append(cube);
    for (INT_ j = first; j <= s.nbface; ++j)
      s.ibcibf[static_cast<std::size_t>(j)] = code[c];
  }
  return s;
}

// The sorted corner coordinates of a face.
std::vector<std::array<double, 3>> molv3_src_face_corners(const INT_ *inibf, const double *x, INT_ j)
{
  std::vector<std::array<double, 3>> c;
  for (int k = 0; k < 3; ++k) {
    const double *p = x + 3 * inibf[3 * j + k];
    c.push_back({p[0], p[1], p[2]});
  }
  std::sort(c.begin(), c.end());
  return c;
}

TEST(VolumeSources, TransparentFacesByTheirFlag)
{
  struct Case {
    INT_ mtransp, msource;
    std::map<INT_, int> codes; // faces per transparent code after the call
    INT_ marked;               // code-3 faces behind the others
    INT_ sources;              // nodes made sources
    INT_ deleted_faces, deleted_nodes;
  } cases[] = {
      {0, 1, {{3, 12}, {5, 12}, {6, 12}}, 12, 8, 0, 0},
      {1, 1, {{5, 24}, {6, 12}}, 0, 0, 0, 0},
      {2, 1, {{5, 12}, {6, 24}}, 0, 0, 0, 0},
      {3, 1, {{5, 36}}, 0, 0, 0, 0},
      {4, 1, {{6, 36}}, 0, 0, 0, 0},
      {5, 1, {{3, 36}}, 0, 0, 36, 24},
      {-1, 1, {{3, 24}, {6, 12}}, 24, 16, 0, 0},
      {-2, 1, {{3, 24}, {5, 12}}, 24, 16, 0, 0},
      {-3, 1, {{3, 36}}, 36, 24, 0, 0},
      {-1, 0, {{3, 24}, {6, 12}}, 0, 0, 24, 16},
  };
  const volume_fixtures::Surface s0 = molv3_src_box_with_cubes();
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mtransp " << c.mtransp << " msource " << c.msource);
    volume_fixtures::Surface s = s0;
    std::vector<double> df(static_cast<std::size_t>(s.nnode) + 1);
    for (INT_ i = 1; i <= s.nnode; ++i)
      df[static_cast<std::size_t>(i)] = 0.01 * static_cast<double>(i);
    std::vector<INT_> ierribf(static_cast<std::size_t>(s.nbface) + 1, 0);
    const std::vector<double> x0 = s.x, df0 = df;
    INT_ nbface = s.nbface, nbnode = s.nnode, nsrc = 0;
    double *dfsrc = nullptr, *metsrc = nullptr, *xsrc = nullptr;
    fixtures::CapturedLines lines;
    ASSERT_EQ(molv3_tbf2src1(2, 0, c.msource, c.mtransp, &nbface, &nbnode, &nsrc, s.ibcibf.data(),
                             s.idibf.data(), ierribf.data(), s.inibf.data(), nullptr, s.irfibf.data(),
                             nullptr, nullptr, df.data(), nullptr, s.x.data(), &dfsrc, &metsrc, &xsrc),
              0);
    std::map<INT_, int> codes;
    for (INT_ j = 1; j <= s.nbface; ++j)
      if (s.ibcibf[static_cast<std::size_t>(j)] != 1)
        ++codes[s.ibcibf[static_cast<std::size_t>(j)]];
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(nbface, s.nbface - c.deleted_faces);
    EXPECT_EQ(nbnode, s.nnode - c.deleted_nodes);
    EXPECT_EQ(nsrc, c.sources);
    // Code-3 faces come last, and the nodes only they use.
    for (INT_ j = s.nbface - c.marked + 1; j <= s.nbface; ++j)
      EXPECT_EQ(s.ibcibf[static_cast<std::size_t>(j)], 3) << j;
    const INT_ moved = c.sources + c.deleted_nodes;
    for (INT_ j = 1; j <= s.nbface; ++j) {
      if (s.ibcibf[static_cast<std::size_t>(j)] == 3)
        continue;
      for (int k = 0; k < 3; ++k)
        EXPECT_LE(s.inibf[static_cast<std::size_t>(3 * j + k)], s.nnode - moved) << j;
    }
    // Every face keeps its corners; every node its spacing.
    std::multiset<std::vector<std::array<double, 3>>> before, after;
    for (INT_ j = 1; j <= s.nbface; ++j) {
      before.insert(molv3_src_face_corners(s0.inibf.data(), x0.data(), j));
      after.insert(molv3_src_face_corners(s.inibf.data(), s.x.data(), j));
    }
    EXPECT_EQ(before, after);
    std::multiset<std::array<double, 4>> nodes0, nodes;
    for (INT_ i = 1; i <= s.nnode; ++i) {
      const auto u = static_cast<std::size_t>(i);
      nodes0.insert({x0[3 * u], x0[3 * u + 1], x0[3 * u + 2], df0[u]});
      nodes.insert({s.x[3 * u], s.x[3 * u + 1], s.x[3 * u + 2], df[u]});
    }
    EXPECT_EQ(nodes0, nodes);
    // The sources are the moved nodes, in their order.
    for (INT_ k = 1; k <= nsrc; ++k) {
      const INT_ node = s.nnode - c.sources + k;
      for (int d = 0; d < 3; ++d)
        EXPECT_EQ(xsrc[3 * k + d], s.x[static_cast<std::size_t>(3 * node + d)]);
      EXPECT_EQ(dfsrc[k], df[static_cast<std::size_t>(node)]);
    }
    if (c.sources > 0)
      EXPECT_EQ(
          lines.messages(),
          (std::vector<std::string>{ug_sprintf("Convert Transp-BF  : BFaces Marked     =%10i", c.marked),
                                    ug_sprintf("Convert Transp-BF  : BNodes Marked     =%10i", c.sources),
                                    ug_sprintf("Convert Transp-BF  : Sources Added     =%10i", c.sources)}));
    else if (c.deleted_faces > 0)
      EXPECT_EQ(lines.messages(),
                (std::vector<std::string>{
                    ug_sprintf("Delete Transp-BF   : BFaces Deleted    =%10i", c.deleted_faces),
                    ug_sprintf("Delete Transp-BF   : BNodes Deleted    =%10i", c.deleted_nodes)}));
    else
      EXPECT_TRUE(lines.messages().empty());

    // The second step drops the marked faces and hands their nodes' new
    // spacing to their sources.
    if (c.sources > 0) {
      for (INT_ i = 1; i <= s.nnode; ++i)
        df[static_cast<std::size_t>(i)] = 100.0 + static_cast<double>(i);
      molv3_tbf2src2(0, 0, c.msource, c.mtransp, &nbface, &nbnode, nsrc, s.ibcibf.data(), s.inibf.data(),
                     df.data(), nullptr, dfsrc, nullptr);
      EXPECT_EQ(nbface, s.nbface - c.marked);
      EXPECT_EQ(nbnode, s.nnode - c.sources);
      for (INT_ k = 1; k <= nsrc; ++k)
        EXPECT_EQ(dfsrc[k], 100.0 + static_cast<double>(nbnode + k));
    }
    ug_free(dfsrc);
    ug_free(metsrc);
    ug_free(xsrc);
  }
}

// Runs the source check of sources (x, y, z, spacing) against themselves or
// against reference nodes; returns the survivors.
std::vector<std::array<double, 4>> molv3_src_check(const std::vector<std::array<double, 4>> &src,
                                                   const std::vector<std::array<double, 4>> *ref, double f,
                                                   INT_ *npos = nullptr)
{
  auto unpack = [](const std::vector<std::array<double, 4>> &v, std::vector<double> &x,
                   std::vector<double> &df) {
    x.assign(3, 0.0);
    df.assign(1, 0.0);
    for (const auto &p : v) {
      x.insert(x.end(), p.begin(), p.begin() + 3);
      df.push_back(p[3]);
    }
  };
  std::vector<double> xs, dfs, xr, dfr;
  unpack(src, xs, dfs);
  INT_ n = static_cast<INT_>(src.size()), np = -1;
  int status = 0;
  if (ref) {
    unpack(*ref, xr, dfr);
    status = molv3_srcchk(0, 0, static_cast<INT_>(ref->size()), 2, &n, &np, dfr.data(), xr.data(), 1.0, f,
                          dfs.data(), nullptr, xs.data());
  } else {
    status = molv3_srcchk(0, 0, n, 2, &n, &np, dfs.data(), xs.data(), 1.0, f, dfs.data(), nullptr, xs.data());
  }
  EXPECT_EQ(status, 0);
  if (npos)
    *npos = np;
  std::vector<std::array<double, 4>> out;
  for (INT_ i = 1; i <= n; ++i)
    out.push_back({xs[static_cast<std::size_t>(3 * i)], xs[static_cast<std::size_t>(3 * i + 1)],
                   xs[static_cast<std::size_t>(3 * i + 2)], dfs[static_cast<std::size_t>(i)]});
  return out;
}

TEST(VolumeSources, SourceCheck)
{
  using P = std::array<double, 4>;
  // Two sources closer than f times the larger spacing: the lower-numbered
  // goes; a far one stays.
  EXPECT_EQ(molv3_src_check({{0, 0, 0, 1}, {0.5, 0, 0, 1}, {5, 0, 0, 1}}, nullptr, 0.7),
            (std::vector<P>{{0.5, 0, 0, 1}, {5, 0, 0, 1}}));
  // Of three in a row each within reach of the next, the first two go one
  // after the other, and a gone source no longer removes others.
  EXPECT_EQ(molv3_src_check({{0, 0, 0, 1}, {0.6, 0, 0, 1}, {1.2, 0, 0, 1}}, nullptr, 0.7),
            (std::vector<P>{{1.2, 0, 0, 1}}));
  // Just outside reach: both stay.
  EXPECT_EQ(molv3_src_check({{0, 0, 0, 1}, {0.71, 0, 0, 1}}, nullptr, 0.7),
            (std::vector<P>{{0, 0, 0, 1}, {0.71, 0, 0, 1}}));
  // Against the nodes of a box: one outside the box and one close to a
  // corner go; the signs come back, negative spacings last.
  const std::vector<P> box = {{0, 0, 0, 1},  {10, 0, 0, 1},  {0, 10, 0, 1},  {10, 10, 0, 1},
                              {0, 0, 10, 1}, {10, 0, 10, 1}, {0, 10, 10, 1}, {10, 10, 10, 1}};
  INT_ npos = 0;
  EXPECT_EQ(
      molv3_src_check({{5, 5, 5, -1}, {20, 5, 5, 1}, {0.2, 0.2, 0.2, 1}, {3, 3, 3, 2}}, &box, 0.7, &npos),
      (std::vector<P>{{3, 3, 3, 2}, {5, 5, 5, -1}}));
  EXPECT_EQ(npos, 1);
  // A single reference node checks nothing.
  const std::vector<P> one = {{0, 0, 0, 1}};
  EXPECT_EQ(molv3_src_check({{20, 0, 0, 1}}, &one, 0.7).size(), 1u);
}

// The evaluator over sources (x, y, z, spacing).
struct Molv3SrcEvaluator {
  std::vector<double> x{0, 0, 0}, df{0};
  Molv3SrcEvaluator(const std::vector<std::array<double, 4>> &src, double R, double W)
  {
    for (const auto &p : src) {
      x.insert(x.end(), p.begin(), p.begin() + 3);
      df.push_back(p[3]);
    }
    EXPECT_EQ(molv3_src_eval_inl(0, 0, 0, 0, 2, static_cast<INT_>(src.size()), df.data(), nullptr, 1.0, R,
                                 2.0, W, 0.0, 0.0, 0, 0, x.data()),
              0);
  }
  ~Molv3SrcEvaluator() { (void)molv3_src_eval_free(); }
  double at(double s, double px, double py, double pz)
  {
    EXPECT_EQ(molv3_src_eval(&s, nullptr, nullptr, nullptr, nullptr, px, py, pz), 0);
    return s;
  }
};

TEST(VolumeSources, EvaluatorBlend)
{
  {
    Molv3SrcEvaluator e({{0, 0, 0, 0.1}}, 1.2, 0.8);
    // Far from every source: unchanged.
    EXPECT_EQ(e.at(1.0, 100, 0, 0), 1.0);
    // At the source: 0.2 s + 0.8 s_src.
    EXPECT_NEAR(e.at(1.0, 0, 0, 0), 0.2 + 0.8 * 0.1, 1e-12);
    double *xs = nullptr, *u1 = nullptr, *u2 = nullptr, *dfs = nullptr;
    DFTR3_Met *met = nullptr;
    OTB_Struct *otb = nullptr;
    molv3_src_eval_get_data(&xs, &met, &u1, &u2, &dfs, &otb);
    EXPECT_EQ(xs, e.x.data());
    EXPECT_EQ(dfs, e.df.data());
    EXPECT_NE(otb, nullptr);
  }
  {
    // A large source raises the spacing at most R times; with W = 1 exactly.
    Molv3SrcEvaluator e({{0, 0, 0, 10.0}}, 1.2, 1.0);
    EXPECT_DOUBLE_EQ(e.at(1.0, 0.5, 0, 0), 1.2);
    EXPECT_NEAR(e.at(100.0, 0.5, 0, 0), 10.0, 1e-9); // a lower one is taken as it is
  }
  // Freed: the data are gone and the blend does nothing.
  double *xs = nullptr, *u1 = nullptr, *u2 = nullptr, *dfs = nullptr;
  DFTR3_Met *met = nullptr;
  OTB_Struct *otb = nullptr;
  molv3_src_eval_get_data(&xs, &met, &u1, &u2, &dfs, &otb);
  EXPECT_EQ(xs, nullptr);
  EXPECT_EQ(otb, nullptr);
  double s = 1.0;
  EXPECT_EQ(molv3_src_eval(&s, nullptr, nullptr, nullptr, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(s, 1.0);
}

TEST(VolumeSources, MetricSpace)
{
  // The source check in metric space: a source without a metric gets the
  // isotropic one of its spacing, and lengths are measured in it.
  std::vector<double> x = {0, 0, 0, 0, 0, 0, 0.5, 0, 0, 5, 0, 0}, df = {0, 1, 1, 1};
  std::vector<double> met(24, 0.0);
  for (int k : {0, 3, 5})
    met[6 * 2 + k] = met[6 * 3 + k] = 1.0;
  INT_ n = 3, npos = 0;
  ASSERT_EQ(
      molv3_srcchk(0, 1, n, 2, &n, &npos, df.data(), x.data(), 1.0, 0.7, df.data(), met.data(), x.data()), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(std::vector<double>(x.begin() + 3, x.begin() + 9), (std::vector<double>{0.5, 0, 0, 5, 0, 0}));
  EXPECT_EQ(std::vector<double>(met.begin() + 6, met.begin() + 12), (std::vector<double>{1, 0, 0, 1, 0, 1}));
  // Stretched across x, the same two sources are far apart.
  std::vector<double> x2 = {0, 0, 0, 0, 0, 0, 0.5, 0, 0}, df2 = {0, 1, 1}, met2(18, 0.0);
  for (INT_ i = 1; i <= 2; ++i) {
    met2[static_cast<std::size_t>(6 * i)] = 100.0;
    met2[static_cast<std::size_t>(6 * i + 3)] = met2[static_cast<std::size_t>(6 * i + 5)] = 1.0;
  }
  n = 2;
  ASSERT_EQ(molv3_srcchk(0, 1, n, 2, &n, &npos, df2.data(), x2.data(), 1.0, 0.7, df2.data(), met2.data(),
                         x2.data()),
            0);
  EXPECT_EQ(n, 2);

  // The evaluator in metric space: the sources' grown metric, and its
  // intersection with the local one, which keeps the more stretched of the
  // two; far away the local metric stays.
  // The max-metric add is a process-wide mode that every volume run leaves
  // off after its initial grid: set it for this check, put it back after.
  INT_ mm_flag = 0;
  ASSERT_EQ(dftr3_get_met_eval_mm_flag(&mm_flag), 0);
  ASSERT_EQ(dftr3_set_met_eval_mm_flag(1), 0);
  struct RestoreMmFlag {
    INT_ value;
    ~RestoreMmFlag() { (void)dftr3_set_met_eval_mm_flag(value); }
  } restore_mm_flag{mm_flag};
  std::vector<double> xs = {0, 0, 0, 0, 0, 0}, dfs = {0, 0.1};
  std::vector<double> ms = {0, 0, 0, 0, 0, 0, 100, 0, 0, 1, 0, 1};
  ASSERT_EQ(molv3_src_eval_inl(0, 1, 0, 0, 2, 1, dfs.data(), reinterpret_cast<DFTR3_Met *>(ms.data()), 1.0,
                               1.2, 2.0, 0.8, 0, 0, 0, 0, xs.data()),
            0);
  double *gx = nullptr, *u1 = nullptr, *u2 = nullptr, *gdf = nullptr;
  DFTR3_Met *gm = nullptr;
  OTB_Struct *otb = nullptr;
  molv3_src_eval_get_data(&gx, &gm, &u1, &u2, &gdf, &otb);
  double s_src = 0.0, m_src[6] = {1, 0, 0, 1, 0, 1};
  ASSERT_EQ(molv3_otb_eval(1, 1, &s_src, m_src, 1.2, 2.0, 0, 0, 0, gx, gm, gdf, otb), 0);
  EXPECT_DOUBLE_EQ(s_src, 0.1);
  EXPECT_NEAR(m_src[0], 100.0, 1e-9);
  EXPECT_NEAR(m_src[3], 1.0, 1e-9);
  for (const double px : {0.0, 100.0}) {
    SCOPED_TRACE(px);
    double spacing = 1.0, m[6] = {1, 0, 0, 1, 0, 1}, map[9] = {};
    ASSERT_EQ(molv3_src_eval(&spacing, m, map, nullptr, nullptr, px, 0, 0), 0);
    EXPECT_NEAR(m[0], px == 0.0 ? 100.0 : 1.0, 1e-9);
    EXPECT_NEAR(m[3], 1.0, 1e-9);
    EXPECT_NEAR(m[5], 1.0, 1e-9);
  }
  (void)molv3_src_eval_free();
}

// Length-scale-ratio boxes around a unit cube (ID 1) inside a large box
// (ID 2): the grid record and an insertion work record to hold them.
struct Molv3LsrRun {
  volume_fixtures::Surface s;
  ParamPtr param;
  INT_ *ierribf = nullptr, *iniel = nullptr;
  double *df = nullptr, *df2 = nullptr, *met = nullptr, *x = nullptr;
  MOLV3_GG_Struct *gg = nullptr;
  MOLV3_Work_Struct *work = nullptr;
  std::vector<INT_> nbr, grp, ngrp;

  explicit Molv3LsrRun(bool inner = true)
  {
    if (inner)
      s = volume_fixtures::cube(1, 1.0, 1);
    s.append(volume_fixtures::voxel_surface({{0, 0, 0}}, 1000.0, {-500, -500, -500}, 2));
    Argv a({});
    UG_Param_Struct *p = nullptr;
    EXPECT_EQ(molv3_setup_param(0, a.argc, a.get(), &p), 0);
    param.reset(p);
    INT_ e = 0;
    x = ug_alloc_array<double>(&e, ug_entries(s.nnode + 1, 3));
    std::copy(s.x.begin(), s.x.end(), x);
    df = ug_alloc_array<double>(&e, ug_entries(s.nnode + 1));
    EXPECT_EQ(molv3_malloc_gg(1, 0, s.nbface, 0, s.nnode, 0, 0, 0, s.ibcibf.data(), s.idibf.data(), &ierribf,
                              s.inibf.data(), &iniel, nullptr, s.irfibf.data(), nullptr, nullptr, &df, &df2,
                              &met, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &gg, p),
              0);
    EXPECT_EQ(molv3_malloc_work(0, MOLV3_WORK_INSERT, gg, &work, p), 0);
    // Plain face neighbours.
    std::vector<INT_> index(static_cast<std::size_t>(s.nnode) + 2),
        w1(static_cast<std::size_t>(s.nbface) + 1), w2(w1);
    INT_ *list = nullptr, max_list = 0, len = 0;
    EXPECT_EQ(ru3_ibfin(s.nbface, &max_list, s.nnode, &len, s.inibf.data(), &list, index.data()), 0);
    nbr.assign(3 * (static_cast<std::size_t>(s.nbface) + 1), 0);
    ru3_ibfibf0(0, s.nbface, nullptr, list, s.inibf.data(), index.data(), w1.data(), w2.data(), nbr.data());
    ug_free(list);
    grp.assign(static_cast<std::size_t>(s.nbface) + 1, 0);
    ngrp.assign(static_cast<std::size_t>(s.nnode) + 1, 0);
  }
  ~Molv3LsrRun()
  {
    molv3_free_work(1, work);
    if (gg) {
      ug_free(gg->ierribf);
      ug_free(gg->iniel);
      ug_free(gg->x);
      molv3_free_gg(1, 1, 1, 1, 1, gg);
    }
  }
  int run(double s_in, double lsrlimit, INT_ *nnew)
  {
    std::vector<double> spacing(static_cast<std::size_t>(s.nnode) + 1, 1.0);
    for (INT_ i = 1; i <= s.nnode; ++i)
      if (s.x[static_cast<std::size_t>(3 * i)] >= 0.0 && s.x[static_cast<std::size_t>(3 * i)] <= 1.0)
        spacing[static_cast<std::size_t>(i)] = s_in;
    return molv3_lsrgen(0, s.nbface, nnew, 10, s.nnode, s.ibcibf.data(), grp.data(), ngrp.data(), 1.5, 1.0,
                        lsrlimit, 3.0, nbr.data(), s.inibf.data(), s.x.data(), spacing.data(), work);
  }
};

TEST(VolumeSources, LengthScaleRatioBoxes)
{
  struct Case {
    double s_in;
    INT_ N;   // nodes along a side of the box: always odd
    double M; // their spacing
  } cases[] = {
      // E_in L / M = 3 / 0.75 = 4 gives 5; 3 / 0.6 = 5 gives 7.
      {0.25, 5, 0.75},
      {0.1, 7, 0.6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.N);
    Molv3LsrRun r;
    INT_ nnew = -1;
    ASSERT_EQ(r.run(c.s_in, 1e-4, &nnew), 0);
    ASSERT_GT(nnew, 0);
    EXPECT_EQ(r.work->ncarried, nnew);
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    for (INT_ i = 1; i <= nnew; ++i) {
      EXPECT_DOUBLE_EQ(r.work->candd[0][i], c.M);
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], r.work->candd3[3 * i + k]);
        hi[k] = std::max(hi[k], r.work->candd3[3 * i + k]);
      }
      for (INT_ j = 1; j < i; ++j) {
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k)
          d2 += std::pow(r.work->candd3[3 * i + k] - r.work->candd3[3 * j + k], 2);
        ASSERT_GT(d2, 0.25 * c.M * c.M) << i << " " << j;
      }
    }
    // The box is centred on the inner cube, (N - 1) M a side.
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(hi[k] - lo[k], (c.N - 1) * c.M, 1e-12);
      EXPECT_NEAR(0.5 * (hi[k] + lo[k]), 0.5, 1e-12);
    }
    // Outer surface first: group 1 is the large box.
    for (INT_ j = 1; j <= r.s.nbface; ++j)
      EXPECT_EQ(r.grp[static_cast<std::size_t>(j)], r.s.idibf[static_cast<std::size_t>(j)] == 2 ? 1 : 2);
  }
  {
    Molv3LsrRun r;
    INT_ nnew = -1;
    EXPECT_EQ(r.run(0.25, 0.0, &nnew), 0);
    EXPECT_EQ(nnew, 0);
    EXPECT_EQ(r.work->ncarried, 0);
  }
  {
    Molv3LsrRun r(false); // one surface: nothing to improve
    INT_ nnew = -1;
    EXPECT_EQ(r.run(0.25, 1e-4, &nnew), -1);
    EXPECT_EQ(nnew, 0);
  }
}

// A spacing field that counts its evaluations per point and answers a fixed
// search index.
struct Molv3EvalCount {
  static std::map<std::array<double, 3>, int> &calls()
  {
    static std::map<std::array<double, 3>, int> m;
    return m;
  }
  static INT_ &hint()
  {
    static INT_ h = 0;
    return h;
  }
  static int eval(INT_ *Hint, double *Spacing, double *, double *, double *, double x, double y, double z)
  {
    ++calls()[{x, y, z}];
    *Hint = hint();
    *Spacing = 1.0 + x + 2.0 * y + 4.0 * z;
    return 0;
  }
  static int inl(INT_, INT_, INT_ *, INT_ *, INT_ *, INT_, INT_, INT_, INT_ **, INT_ *, double *, DFTR3_Met *,
                 double *, double *, double *, double *, DFTR3_Met *, INT_, INT_, double *, double, double,
                 double)
  {
    return 0;
  }
};

TEST(VolumeSources, EachNodeEvaluatedOnce)
{
  const fixtures::TetGrid g = fixtures::kuhn_cube(2);
  std::vector<INT_> index(static_cast<std::size_t>(g.nnode) + 2);
  INT_ *list = nullptr, max_list = 0, len = 0;
  ASSERT_EQ(ru3_ielin(1, g.ntet, &max_list, g.nnode, &len, g.tet.data(), nullptr, &list, index.data()), 0);
  dftr3_register_eval(Molv3EvalCount::eval);
  dftr3_register_eval_inl(Molv3EvalCount::inl);
  INT_ mmet = 0, d1 = 0, d2 = 0;
  ASSERT_EQ(dftr3_eval_inl(0, 1, &mmet, &d1, &d2, 1, 1, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 1, 1, 1, 1, 1, 1),
            0);
  // An index of 0 (the old sign of "not evaluated") and one of 7; deep and
  // shallow walks.
  for (const auto &[h, levels] : {std::pair<INT_, INT_>{0, 100}, {7, 1}, {0, 0}}) {
    SCOPED_TRACE(testing::Message() << "hint " << h << " levels " << levels);
    Molv3EvalCount::calls().clear();
    Molv3EvalCount::hint() = h;
    std::vector<INT_> srch(static_cast<std::size_t>(g.nnode) + 1, -5), front(srch.size(), 0);
    std::vector<double> df(srch.size(), 0.0);
    ASSERT_EQ(molv3_dftr3_eval_n(1, levels, g.nnode, srch.data(), list, index.data(), front.data(),
                                 g.tet.data(), g.xyz.data(), df.data(), nullptr, nullptr),
              0);
    EXPECT_EQ(Molv3EvalCount::calls().size(), static_cast<std::size_t>(g.nnode));
    for (const auto &[p, n] : Molv3EvalCount::calls())
      EXPECT_EQ(n, 1) << p[0] << " " << p[1] << " " << p[2];
    std::vector<INT_> sorted(front.begin() + 1, front.end());
    std::sort(sorted.begin(), sorted.end());
    for (INT_ i = 1; i <= g.nnode; ++i) {
      EXPECT_EQ(sorted[static_cast<std::size_t>(i - 1)], i);
      EXPECT_EQ(srch[static_cast<std::size_t>(i)], h);
      const double *p = g.node(i);
      EXPECT_EQ(df[static_cast<std::size_t>(i)], 1.0 + p[0] + 2.0 * p[1] + 4.0 * p[2]);
    }
  }
  // Mode 0 evaluates nothing.
  Molv3EvalCount::calls().clear();
  std::vector<INT_> srch(static_cast<std::size_t>(g.nnode) + 1, -5), front(srch.size(), 0);
  std::vector<double> df(srch.size(), 0.0);
  EXPECT_EQ(molv3_dftr3_eval_n(0, 3, g.nnode, srch.data(), list, index.data(), front.data(), g.tet.data(),
                               g.xyz.data(), df.data(), nullptr, nullptr),
            0);
  EXPECT_TRUE(Molv3EvalCount::calls().empty());
  dftr3_eval_free();
  dftr3_register_eval(nullptr);
  dftr3_register_eval_inl(nullptr);
  ug_free(list);
}

} // namespace
