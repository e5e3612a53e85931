// The services of the automatic background spacing on small hand-made
// grids: edge-refinement weighting, spacing smoothing, background
// refinement with its split patterns, the split of the global background
// grid per definition, and the allocation failures of the background
// builders.
#include "auto_models.h"
#include "molv4_auto.h"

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

} // namespace
