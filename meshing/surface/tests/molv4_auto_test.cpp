// The services of the automatic background spacing on small hand-made
// grids: edge-refinement weighting, spacing smoothing, background
// refinement with its split patterns, the split of the global background
// grid per definition, and the allocation failures of the background
// builders.
#include "auto_models.h"
#include "molv4_auto.h"
#include "ug2_srch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace
{

TEST(SurfaceAutoDf, EdgeRefinementWeighting)
{
  const double c1 = std::cos(30.0 * M_PI / 180.0), c2 = std::cos(60.0 * M_PI / 180.0), s_min = 0.01;
  struct Case {
    const char *what;
    double a, b, w, c1, c2, expected;
  };
  const Case cases[] = {
      {"milder than the mild limit", 0.9, 0.1, 1.0, c1, c2, 0.1},
      {"limits the wrong way round", 0.0, 0.1, 1.0, c2, c1, 0.1},
      {"equal limits (refinement off)", 0.0, 0.1, 1.0, 0.0, 0.0, 0.1},
      {"spacing at the floor", 0.0, 0.005, 1.0, c1, c2, 0.005},
      {"weight 0", 0.0, 0.1, 0.0, c1, c2, 0.1},
      {"90 degree edge, weight 1", 0.0, 0.1, 1.0, c1, c2, s_min},
      {"sharp limit", c2, 0.1, 1.0, c1, c2, s_min},
      {"half way, weight 1", 0.5 * (c1 + c2), 0.1, 1.0, c1, c2, std::sqrt(0.1 * s_min)},
      {"half way, weight 0.5", 0.5 * (c1 + c2), 0.1, 0.5, c1, c2,
       std::exp(0.5 * std::log(0.1) + 0.5 * 0.5 * (std::log(0.1) + std::log(s_min)))},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(egen_auto_cerw2df(c.a, c.b, c.w, c.c1, c.c2, s_min), c.expected, 1e-12) << c.what;
}

// A square grid of (k + 1) x (k + 1) nodes with spacing h, two trias per
// cell; boundary sides are line edges, corners marked -3, other boundary
// nodes -2, inner nodes 1.
struct SquareGrid {
  INT_ k, nnode, ntria, nline;
  std::vector<double> x, df;
  std::vector<INT_> tri, line, mark;
  SquareGrid(INT_ cells, double h) : k(cells)
  {
    nnode = (k + 1) * (k + 1);
    ntria = 2 * k * k;
    x.assign(3, 0.0);
    mark.assign(1, 0);
    auto id = [&](INT_ i, INT_ j) { return 1 + i + (k + 1) * j; };
    for (INT_ j = 0; j <= k; ++j)
      for (INT_ i = 0; i <= k; ++i) {
        x.insert(x.end(), {h * static_cast<double>(i), h * static_cast<double>(j), 0.0});
        const bool bi = i == 0 || i == k, bj = j == 0 || j == k;
        mark.push_back(bi && bj ? -3 : (bi || bj ? -2 : 1));
      }
    tri.assign(3, 0);
    for (INT_ j = 0; j < k; ++j)
      for (INT_ i = 0; i < k; ++i) {
        tri.insert(tri.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
        tri.insert(tri.end(), {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
      }
    line.assign(2, 0);
    for (INT_ i = 0; i < k; ++i) {
      line.insert(line.end(), {id(i, 0), id(i + 1, 0)});
      line.insert(line.end(), {id(k, i), id(k, i + 1)});
      line.insert(line.end(), {id(i + 1, k), id(i, k)});
      line.insert(line.end(), {id(0, i + 1), id(0, i)});
    }
    nline = 4 * k;
    df.assign(static_cast<std::size_t>(nnode) + 1, 1.0);
  }
  double len(INT_ a, INT_ b) const
  {
    const double *p = &x[3 * static_cast<std::size_t>(a)], *q = &x[3 * static_cast<std::size_t>(b)];
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                     (p[2] - q[2]) * (p[2] - q[2]));
  }
};

TEST(SurfaceAutoDf, SmoothingLimitsGrowthAndKeepsCorners)
{
  SquareGrid g(6, 0.1);
  // Spacing 1 everywhere but one small value on a line and one inside.
  g.df[2] = 0.01;
  g.df[3 + 7 * 3] = 0.02;
  const double corner = g.df[1];
  const double cdfr = 1.2;
  const INT_ sweeps = molv4_auto_smooth_df(g.ntria, g.tri.data(), g.nline, g.line.data(), g.x.data(),
                                           g.df.data(), cdfr, g.mark.data());
  EXPECT_LT(sweeps, 21);
  EXPECT_EQ(g.df[1], corner) << "corner node";
  const double eps = 1e-12;
  for (INT_ e = 1; e <= g.nline; ++e) {
    const INT_ a = g.line[2 * e], b = g.line[2 * e + 1];
    for (auto [j, o] : {std::pair{a, b}, std::pair{b, a}}) {
      if (g.mark[j] == -2) {
        EXPECT_LE(g.df[j], g.df[o] + (cdfr - 1.0) * g.len(a, b) + eps) << "line node " << j;
      }
    }
  }
  for (INT_ t = 1; t <= g.ntria; ++t)
    for (int s = 0; s < 3; ++s) {
      const INT_ a = g.tri[3 * t + s], b = g.tri[3 * t + (s + 1) % 3];
      for (auto [j, o] : {std::pair{a, b}, std::pair{b, a}}) {
        if (g.mark[j] > 0) {
          EXPECT_LE(g.df[j], g.df[o] + (cdfr - 1.0) * g.len(a, b) + eps) << "inner node " << j;
        }
      }
    }
  // Along the bottom line from node 2: 0.01 + 0.02 per 0.1.
  EXPECT_NEAR(g.df[3], 0.01 + 0.2 * 0.1, 1e-12);
}

TEST(SurfaceAutoDf, RatioOneCopiesTheSmallerLineSpacing)
{
  SquareGrid g(3, 0.1); // bottom line: nodes 1 (corner), 2, 3, 4 (corner)
  g.df[2] = 0.05;
  molv4_auto_smooth_df(g.ntria, g.tri.data(), g.nline, g.line.data(), g.x.data(), g.df.data(), 1.0,
                       g.mark.data());
  EXPECT_EQ(g.df[3], 0.05);
  EXPECT_EQ(g.df[1], 1.0);
  EXPECT_EQ(g.df[4], 1.0);
  EXPECT_EQ(g.df[6], 0.05); // the inner node above, across the trias
}

// One tria (nodes 1, 2, 3) as a background grid: the side 1-2 lies on
// line 9, BC 1, surface 5, host face 11.
struct OneTria {
  INT_ ntria = 1, nnode = 3, nline = 1;
  INT_ *icmp = nullptr, *ibcibf = nullptr, *idefibf = nullptr, *inibf = nullptr, *jbfibf = nullptr,
       *inil = nullptr, *idil = nullptr, *mark = nullptr, *inner = nullptr;
  double *x = nullptr, *df = nullptr;
  OneTria(const double (&p)[3][3], const double (&d)[3], const INT_ (&comp)[3])
  {
    INT_ err = 0;
    icmp = ug_alloc_array<INT_>(&err, 4), mark = ug_alloc_array<INT_>(&err, 4);
    x = ug_alloc_array<double>(&err, 12), df = ug_alloc_array<double>(&err, 4);
    ibcibf = ug_alloc_array<INT_>(&err, 2), idefibf = ug_alloc_array<INT_>(&err, 2);
    jbfibf = ug_alloc_array<INT_>(&err, 2), inibf = ug_alloc_array<INT_>(&err, 6);
    inil = ug_alloc_array<INT_>(&err, 4), idil = ug_alloc_array<INT_>(&err, 2);
    EXPECT_EQ(err, 0);
    for (int n = 1; n <= 3; ++n) {
      icmp[n] = comp[n - 1], mark[n] = n < 3 ? -2 : 5, df[n] = d[n - 1];
      std::copy(p[n - 1], p[n - 1] + 3, x + 3 * n);
    }
    ibcibf[1] = 1, idefibf[1] = 5, jbfibf[1] = 11;
    inibf[3] = 1, inibf[4] = 2, inibf[5] = 3;
    inil[2] = 1, inil[3] = 2, idil[1] = 9;
  }
  ~OneTria()
  {
    for (void *p : {static_cast<void *>(icmp), static_cast<void *>(ibcibf), static_cast<void *>(idefibf),
                    static_cast<void *>(inibf), static_cast<void *>(jbfibf), static_cast<void *>(inil),
                    static_cast<void *>(idil), static_cast<void *>(mark), static_cast<void *>(inner),
                    static_cast<void *>(x), static_cast<void *>(df)})
      ug_free(p);
  }
  int refine()
  {
    return molv4_auto_refine_bg_surf(&ntria, &nnode, &nline, &icmp, &ibcibf, &idefibf, &inibf, &x, &df,
                                     &jbfibf, &inil, &idil, &mark, &inner);
  }
};

TEST(SurfaceAutoDf, SplitPatternsOfOneTria)
{
  const double h = std::sqrt(0.75);
  struct Case {
    const char *what;
    double p[3][3];
    double d[3];
    std::vector<std::vector<INT_>> children; // midpoints numbered 4, 5, 6 in edge order
  };
  const Case cases[] = {
      {"three sides",
       {{0, 0, 0}, {1, 0, 0}, {0.5, h, 0}},
       {0.1, 0.1, 0.1},
       {{1, 6, 5}, {6, 2, 4}, {6, 4, 5}, {5, 4, 3}}},
      {"sides 1-2 and 2-0",
       {{0, 0, 0}, {1, 0, 0}, {0.5, 3, 0}},
       {0.5, 0.5, 0.5},
       {{5, 4, 3}, {2, 4, 5}, {1, 2, 5}}},
      {"sides 1-2 and 0-1",
       {{0, 0, 0}, {0.5, 3, 0}, {1, 0, 0}},
       {0.5, 0.5, 0.5},
       {{5, 2, 4}, {5, 4, 3}, {1, 5, 3}}},
      {"sides 2-0 and 0-1",
       {{0.5, 3, 0}, {0, 0, 0}, {1, 0, 0}},
       {0.5, 0.5, 0.5},
       {{1, 5, 4}, {5, 2, 4}, {4, 2, 3}}},
      {"side 1-2", {{0, 0, 0}, {1, 0, 0}, {0.5, h, 0}}, {0.6, 0.1, 0.1}, {{1, 2, 4}, {1, 4, 3}}},
      {"side 2-0", {{0, 0, 0}, {1, 0, 0}, {0.5, h, 0}}, {0.1, 0.6, 0.1}, {{1, 2, 4}, {4, 2, 3}}},
      {"side 0-1", {{0, 0, 0}, {1, 0, 0}, {0.5, h, 0}}, {0.1, 0.1, 0.6}, {{1, 4, 3}, {4, 2, 3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OneTria g(c.p, c.d, {1, 1, 1});
    ASSERT_EQ(g.refine(), 0);
    ASSERT_EQ(g.ntria, static_cast<INT_>(c.children.size()));
    for (INT_ t = 1; t <= g.ntria; ++t) {
      EXPECT_EQ((std::vector<INT_>{g.inibf[3 * t], g.inibf[3 * t + 1], g.inibf[3 * t + 2]}),
                c.children[static_cast<std::size_t>(t - 1)])
          << "tria " << t;
      EXPECT_EQ(g.ibcibf[t], 1);
      EXPECT_EQ(g.idefibf[t], 5);
      EXPECT_EQ(g.jbfibf[t], 11);
    }
    // Every midpoint halfway along its side with the mean spacing; the one
    // on the line is a line node, the others inside surface 5.
    const INT_ nsplit = g.nnode - 3;
    ASSERT_EQ(static_cast<std::size_t>(nsplit), c.children.size() - 1);
    bool on_line = false;
    for (INT_ n = 4; n <= g.nnode; ++n) {
      std::set<INT_> ends;
      for (INT_ a = 1; a <= 3; ++a)
        for (INT_ b = a + 1; b <= 3; ++b)
          if (std::fabs(g.x[3 * n] - 0.5 * (g.x[3 * a] + g.x[3 * b])) < 1e-15 &&
              std::fabs(g.x[3 * n + 1] - 0.5 * (g.x[3 * a + 1] + g.x[3 * b + 1])) < 1e-15) {
            EXPECT_DOUBLE_EQ(g.df[n], 0.5 * (g.df[a] + g.df[b]));
            ends = {a, b};
          }
      ASSERT_EQ(ends.size(), 2u) << "node " << n;
      const bool line_side = ends == std::set<INT_>{1, 2};
      on_line |= line_side;
      EXPECT_EQ(g.mark[n], line_side ? -2 : 5) << "node " << n;
    }
    // The line edges again: the line side, in halves when it was split.
    EXPECT_EQ(g.nline, on_line ? 2 : 1);
    for (INT_ l = 1; l <= g.nline; ++l)
      EXPECT_EQ(g.idil[l], 9);
  }
}

TEST(SurfaceAutoDf, NothingToSplitAndComponentBorders)
{
  const double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(0.75), 0}};
  {
    OneTria g(p, {1.0, 1.0, 1.0}, {1, 1, 1});
    INT_ *inibf = g.inibf, *inil = g.inil;
    double *x = g.x;
    ASSERT_EQ(g.refine(), 0);
    EXPECT_EQ(g.ntria, 1);
    EXPECT_EQ(g.nnode, 3);
    EXPECT_EQ(g.nline, 1);
    EXPECT_EQ(g.inibf, inibf);
    EXPECT_EQ(g.inil, inil);
    EXPECT_EQ(g.x, x);
  }
  {
    // Node 1 is shared by two components (0): only the side 2-3 splits,
    // however short the spacing.
    OneTria g(p, {0.01, 0.01, 0.01}, {0, 1, 2});
    ASSERT_EQ(g.refine(), 0);
    EXPECT_EQ(g.ntria, 2);
    EXPECT_EQ(g.nnode, 4);
    EXPECT_EQ(g.icmp[4], 2);
    EXPECT_EQ((std::vector<INT_>{g.inibf[3], g.inibf[4], g.inibf[5], g.inibf[6], g.inibf[7], g.inibf[8]}),
              (std::vector<INT_>{1, 2, 4, 1, 4, 3}));
  }
}

// A database with the glue-only composite 100 in slot 0 and the discrete
// definition 1 whose generated grid is given (xyz 3, uv 2, trias 3 per
// entry, 1-based), with "meval_opt" 1.
struct SplitDb {
  UG_Param_Struct *param = nullptr;
  SplitDb(const std::vector<double> &x, const std::vector<double> &uv, const std::vector<INT_> &tri)
  {
    if (dgeom_get_data_struct()) {
      EXPECT_EQ(dgeom_data_free(1), 0);
    }
    EXPECT_EQ(dgeom_data_inl(), 0);
    INT_ i0 = -1, i1 = -1;
    EXPECT_EQ(dgeom_def_set(100, &i0, 100, DGEOM_GLUE_ONLY), 0);
    EXPECT_EQ(dgeom_def_set(1, &i1, 100, DGEOM_DISCRETE), 0);
    const INT_ nn = static_cast<INT_>(x.size() / 3) - 1, nf = static_cast<INT_>(tri.size() / 3) - 1;
    EXPECT_EQ(dgeom_def_set_gen(1, &i1, 0, nf, nn, nullptr, nullptr, nullptr, copy(tri), nullptr, copy(uv),
                                copy(x)),
              0);
    Argv a({"geom_type=2"});
    EXPECT_EQ(molv4_setup_param(0, 0, a.argc, a.get(), &param), 0);
    ug_set_int_param("meval_opt", 1, param);
  }
  ~SplitDb()
  {
    ug_free_param(param);
    EXPECT_EQ(dgeom_data_free(1), 0);
  }
  template <class T> static T *copy(const std::vector<T> &v)
  {
    INT_ err = 0;
    T *p = ug_alloc_array<T>(&err, v.size());
    std::copy(v.begin(), v.end(), p);
    return p;
  }
  // Definition 1's background grid.
  void bg(INT_ *nf, INT_ *nn, INT_ **inibf, double **ds, double **u, double **x)
  {
    INT_ index = -1;
    void *data = nullptr;
    ASSERT_EQ(dgeom_def_get_bg(1, &index, nf, nn, inibf, ds, &data, u, x), 0);
  }
};

// A node on an inner line reached from faces whose host faces give it
// different u,v: one background node per image more than 0.001 apart.
TEST(SurfaceAutoBg, FlaggedNodeImages)
{
  struct Case {
    const char *what;
    std::vector<double> offset; // u shift of each host face
    INT_ images;
    bool mirror_last = false; // the last host face maps x to -u
  };
  const Case cases[] = {{"0.002 apart", {0.0, 0.002}, 2},
                        {"0.0005 apart", {0.0, 0.0005}, 1},
                        {"five images", {0.0, 0.01, 0.02, 0.03, 0.04}, 5},
                        {"five faces, two images", {0.0, 0.0002, 0.01, 0.0104, 0.0001}, 2},
                        {"a face turned in u,v is left out", {0.0, 0.0, 0.0}, 1, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const INT_ k = static_cast<INT_>(c.offset.size());
    // Host face i of definition 1: P = (0, 0, 0) and two points around it,
    // u,v = x,y shifted by the offset. Global face i: P (node 1, flagged)
    // and the same two points.
    std::vector<double> dx{0, 0, 0}, duv{0, 0}, gx{0, 0, 0, 0, 0, 0};
    std::vector<INT_> dtri{0, 0, 0}, gtri{0, 0, 0};
    for (INT_ i = 0; i < k; ++i) {
      const double a = 1.2 * static_cast<double>(i), b = a + 0.5;
      const double pts[3][2] = {{0.0, 0.0}, {std::cos(a), std::sin(a)}, {std::cos(b), std::sin(b)}};
      const double su = c.mirror_last && i == k - 1 ? -1.0 : 1.0;
      for (const auto &q : pts) {
        dx.insert(dx.end(), {q[0], q[1], 0.0});
        duv.insert(duv.end(), {su * q[0] + c.offset[static_cast<std::size_t>(i)], q[1]});
      }
      dtri.insert(dtri.end(), {3 * i + 1, 3 * i + 2, 3 * i + 3});
      for (int q = 1; q < 3; ++q)
        gx.insert(gx.end(), {pts[q][0], pts[q][1], 0.0});
      gtri.insert(gtri.end(), {1, 2 * i + 2, 2 * i + 3});
    }
    SplitDb db(dx, duv, dtri);
    const INT_ gn = 2 * k + 1;
    std::vector<INT_> ids(static_cast<std::size_t>(k) + 1, 1), host(static_cast<std::size_t>(k) + 1),
        map(static_cast<std::size_t>(gn) + 1, 0);
    for (INT_ i = 1; i <= k; ++i)
      host[static_cast<std::size_t>(i)] = i;
    map[1] = 1;
    std::vector<double> ds(static_cast<std::size_t>(gn) + 1, 0.25);
    ASSERT_EQ(dgeom_def_set_bg_go(k, gn, SplitDb::copy(gtri), SplitDb::copy(ids), SplitDb::copy(map),
                                  SplitDb::copy(host), SplitDb::copy(ds), nullptr, SplitDb::copy(gx)),
              0);
    ASSERT_EQ(molv4_gen_surf_bg(db.param), 0);
    INT_ nf = 0, nn = 0, *inibf = nullptr;
    double *bds = nullptr, *u = nullptr, *x = nullptr;
    db.bg(&nf, &nn, &inibf, &bds, &u, &x);
    EXPECT_EQ(nf, c.mirror_last ? k - 1 : k);
    EXPECT_EQ(nn, gn + c.images - 1);
    // Each face's copy of P carries the u,v its host face gives, within
    // the merge distance, at P's place and spacing.
    for (INT_ f = 1; f <= nf; ++f) {
      const INT_ p = inibf[3 * f];
      EXPECT_NEAR(u[2 * p], c.offset[static_cast<std::size_t>(f - 1)], 0.001) << "face " << f;
      EXPECT_NEAR(u[2 * p + 1], 0.0, 1e-12);
      EXPECT_EQ(x[3 * p] + x[3 * p + 1] + x[3 * p + 2], 0.0);
      EXPECT_EQ(bds[p], 0.25);
    }
    // The global grid is used up.
    INT_ set = -1, n1, n2, *a1, *a2, *a3, *a4;
    double *d1, *d2;
    void *data;
    ASSERT_EQ(dgeom_def_get_bg_go(&set, &n1, &n2, &a1, &a2, &a3, &a4, &d1, &data, &d2), 0);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(d1, nullptr);
  }
}

// The own-surface form: the definition's grid takes the spacing of the
// coincident node of slot 0's surface; a node with none stops the split.
TEST(SurfaceAutoBg, OwnSurfaceSpacingAndUnmatchedNode)
{
  for (const double shift : {0.0, 0.01}) {
    SplitDb db({0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 1, 0, 0, 1}, {0, 0, 0, 1, 2, 3});
    INT_ i0 = 0, *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr;
    double *u = nullptr, *x = nullptr;
    ASSERT_EQ(dgeom_def_reset(100, &i0, 0, 1, 3, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
    const double gx[12] = {0, 0, 0, 1 + shift, 0, 0, 0, 1, 0, 0, 0, 0};
    std::copy(gx, gx + 12, x);
    inibf[3] = 3, inibf[4] = 1, inibf[5] = 2; // the same tria, nodes in another order
    INT_ *idefibf = nullptr, *jbfibf = nullptr;
    ASSERT_EQ(dgeom_def_get_idefibf(100, &i0, &idefibf, &jbfibf), 0);
    idefibf[1] = 1, jbfibf[1] = 1;
    ASSERT_EQ(dgeom_def_set_bg_go(1, 3, nullptr, nullptr, nullptr, nullptr,
                                  SplitDb::copy(std::vector<double>{0.0, 0.1, 0.2, 0.3}), nullptr, nullptr),
              0);
    if (shift == 0.0) {
      // Three-dimensional evaluation asked for: nothing is split.
      ug_set_int_param("meval_dim", 3, db.param);
      ASSERT_EQ(molv4_gen_surf_bg(db.param), 0);
      INT_ nf0 = -1, nn0 = -1, *bf0 = nullptr;
      double *ds0 = nullptr, *bu0 = nullptr, *bx0 = nullptr;
      db.bg(&nf0, &nn0, &bf0, &ds0, &bu0, &bx0);
      EXPECT_EQ(nn0, 0);
      ug_set_int_param("meval_dim", 2, db.param);
      ASSERT_EQ(molv4_gen_surf_bg(db.param), 0);
      INT_ nf = 0, nn = 0, *bf = nullptr;
      double *ds = nullptr, *bu = nullptr, *bx = nullptr;
      db.bg(&nf, &nn, &bf, &ds, &bu, &bx);
      ASSERT_EQ(nn, 3);
      EXPECT_EQ(ds[1], 0.3);
      EXPECT_EQ(ds[2], 0.1);
      EXPECT_EQ(ds[3], 0.2);
      EXPECT_EQ(bu[4], 1.0);
      EXPECT_EQ(bu[5], 0.0);
    } else {
      const CapturedOutput c = capture_output([&] { EXPECT_EQ(molv4_gen_surf_bg(db.param), 2000); });
      EXPECT_EQ(c.err, "*** ERROR 2000 : unable to find node in background surface mesh ***\n");
    }
  }
}

// The own-surface form on a face whose grid was last mended on the face
// itself (about a pole): a tria turned over in u,v is left out of the
// background, which the planar evaluation must find oriented one way. It
// used to be kept, and the next pass stopped with "found element with
// negative area".
TEST(SurfaceAutoBg, OwnSurfaceLeavesOutATriaTurnedInUv)
{
  // The unit square in two trias; node 4's u,v lies inside tria 1, so that
  // tria 2 (2, 4, 3), well shaped in x,y,z, is turned over in u,v.
  const std::vector<double> x{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  SplitDb db(x, {0, 0, 0, 0, 1, 0, 0, 1, 0.2, 0.2}, {0, 0, 0, 1, 2, 3, 2, 4, 3});
  INT_ i0 = 0, *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr;
  double *u = nullptr, *gx = nullptr;
  ASSERT_EQ(dgeom_def_reset(100, &i0, 0, 2, 4, &idibe, &inibe, &inibf, &idibf, &u, &gx), 0);
  std::copy(x.begin(), x.end(), gx);
  const INT_ tri[9] = {0, 0, 0, 1, 2, 3, 2, 4, 3};
  std::copy(tri, tri + 9, inibf);
  INT_ *idefibf = nullptr, *jbfibf = nullptr;
  ASSERT_EQ(dgeom_def_get_idefibf(100, &i0, &idefibf, &jbfibf), 0);
  idefibf[1] = idefibf[2] = 1, jbfibf[1] = 1, jbfibf[2] = 2;
  ASSERT_EQ(dgeom_def_set_bg_go(2, 4, nullptr, nullptr, nullptr, nullptr,
                                SplitDb::copy(std::vector<double>{0.0, 0.1, 0.2, 0.3, 0.4}), nullptr,
                                nullptr),
            0);
  ASSERT_EQ(molv4_gen_surf_bg(db.param), 0);
  INT_ nf = 0, nn = 0, *bf = nullptr;
  double *ds = nullptr, *bu = nullptr, *bx = nullptr;
  db.bg(&nf, &nn, &bf, &ds, &bu, &bx);
  ASSERT_EQ(nf, 1);
  EXPECT_EQ(nn, 4);
  EXPECT_EQ((std::vector<INT_>{bf[3], bf[4], bf[5]}), (std::vector<INT_>{1, 2, 3}));
  EXPECT_EQ(ds[4], 0.4);
  EXPECT_EQ(ug2_sign(nf, bf, bu), 0);
}

// A failed allocation at any point of a background build ends it with the
// number of the place, reported once; nothing is left half stored, nothing
// leaks (the leak check of the test run), and the next build succeeds.
TEST(SurfaceAutoBg, AllocationFailureAtEveryPointOfTheBackgroundBuilds)
{
  AutoModel m;
  const double lo1[3] = {0.0, 0.0, 0.0}, lo2[3] = {0.0, 0.0, 0.26}, size[3] = {1.0, 1.0, 0.2};
  ASSERT_TRUE(auto_models::add_box(m, lo1, size, 0.5));
  ASSERT_TRUE(auto_models::add_box(m, lo2, size, 0.5));
  auto_models::Run r;
  auto_models::run(r, m,
                   {"auto_mode=1", "ref_len=1", "max_scale=0.25", "min_scale=0.25", "abs_min_scale=0.02",
                    "min_ncell=1", "BL_thickness=0.005", "angerw1=30", "angerw2=60"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Edge refinement on, and the two proximity components that a run in
  // mode 2 would have found.
  ug_set_int_param("mer", 1, r.param);
  ASSERT_EQ(molv4_set_cmp(), 0);
  ASSERT_EQ(dgeom_get_ncmp(), 2);
  struct Builder {
    const char *name;
    int (*build)(INT_, UG_Param_Struct *);
    int success;
    std::vector<int> expected; // numbers that must have come up
  };
  const Builder builders[] = {
      {"curvature", molv4_auto_bg_gen_curv, 0, {103040, 103006, 103007, 103037, 103003, 103002}},
      {"proximity",
       molv4_auto_bg_gen,
       0,
       {103009, 103004, 103039, 103001, 103000, 103036, 103028, 103029, 103030, 103031, 103032, 103008,
        103027}},
  };
  for (const Builder &b : builders) {
    SCOPED_TRACE(b.name);
    std::set<int> seen;
    long n = 1;
    for (;; ++n) {
      const long before = ug_injected_failure_count();
      int status = -2;
      ug_fail_allocation_after(n);
      const CapturedOutput c = capture_output([&] { status = b.build(0, r.param); });
      ug_fail_allocation_after(0);
      if (ug_injected_failure_count() == before) {
        EXPECT_EQ(status, b.success) << c.err;
        break;
      }
      ASSERT_NE(status, 0) << "allocation " << n;
      EXPECT_GE(status, 100000) << "allocation " << n << ": " << c.err;
      EXPECT_EQ(c.err.rfind(ug_sprintf("*** ERROR %d : ", status), 0), 0u)
          << "allocation " << n << ": " << c.err;
      std::size_t lines = 0;
      for (std::size_t p = c.err.find("*** ERROR"); p != std::string::npos;
           p = c.err.find("*** ERROR", p + 1))
        ++lines;
      EXPECT_EQ(lines, 1u) << "allocation " << n << ": " << c.err;
      seen.insert(status);
    }
    std::printf("%s: %ld allocations, numbers:", b.name, n - 1);
    for (int s : seen)
      std::printf(" %d", s);
    std::printf("\n");
    for (int e : b.expected)
      EXPECT_TRUE(seen.count(e)) << e;
  }
}

TEST(SurfaceAutoBg, NearestNodeSearchWithoutMemory)
{
  const double x[] = {0, 0, 0, 0, 0, 0, 0, 0, 0.1}, df[] = {0, 1, 1}, normal[] = {0, 0, 0, 0, 0, 1, 0, 0, -1};
  const INT_ icmp[] = {0, 1, 2};
  INT_ facing[3] = {7, 7, 7};
  ug_fail_allocation_after(1);
  const CapturedOutput c = capture_output(
      [&] { EXPECT_EQ(molv4_auto_otb_get_minlen_n2n(2, df, x, 2, 0, normal, icmp, facing), 103001); });
  ug_fail_allocation_after(0);
  EXPECT_EQ(c.err, "*** ERROR 103001 : unable to allocate required memory ***\n");
  // With memory the two nodes face each other.
  EXPECT_EQ(molv4_auto_otb_get_minlen_n2n(2, df, x, 2, 0, normal, icmp, facing), 0);
  EXPECT_EQ(facing[1], 2);
  EXPECT_EQ(facing[2], 1);
}

// Node 1 faces up at the origin; nodes 2 and 3 of the other component face
// down. A node beside it across a gap far under a sixtieth of their
// distance lies within a degree of its plane and is still taken when it is
// the only one; one that passes the one-degree tests is preferred to it
// even when farther; one on its inner side or facing its way is never
// taken.
TEST(SurfaceAutoBg, NearestFacingNodeAcrossANarrowGap)
{
  struct Case {
    const char *what;
    double p2[3], n2[3], p3[3], n3[3];
    INT_ facing1;
  };
  const Case cases[] = {
      {"beside, 1e-3 up", {0.1, 0, 1e-3}, {0, 0, -1}, {5, 5, 5}, {0, 0, 1}, 2},
      {"beside, one across farther", {0.1, 0, 1e-3}, {0, 0, -1}, {0.01, 0, 0.2}, {0, 0, -1}, 3},
      {"beside, 1e-3 down", {0.1, 0, -1e-3}, {0, 0, -1}, {5, 5, 5}, {0, 0, 1}, -1},
      {"beside, facing up", {0.1, 0, 1e-3}, {0, 0, 1}, {5, 5, 5}, {0, 0, 1}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    double x[12] = {0, 0, 0, 0, 0, 0}, normal[12] = {0, 0, 0, 0, 0, 1};
    for (int k = 0; k < 3; ++k)
      x[6 + k] = c.p2[k], x[9 + k] = c.p3[k], normal[6 + k] = c.n2[k], normal[9 + k] = c.n3[k];
    const double df[] = {0, 0.25, 0.25, 0.25};
    const INT_ icmp[] = {0, 1, 2, 2};
    INT_ facing[4] = {7, 7, 7, 7};
    EXPECT_EQ(molv4_auto_otb_get_minlen_n2n(3, df, x, 2, 0, normal, icmp, facing), 0);
    EXPECT_EQ(facing[1], c.facing1);
  }
}

} // namespace
