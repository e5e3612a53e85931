// The driver on the cube [4, 6]^3 inside the box [0, 10]^3, with split-cube
// grids standing in for the tetrahedral mesher's search and background grids:
// the level choice, the progress lines, the hexahedra and the gap groups.
#include "fyx3_fixtures.h"
#include "fyx3_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace
{

using fyx3_fix::Background;
using fyx3_fix::CoreRun;
using fyx3_fix::Params;
using fyx3_fix::Surface;

// Chebyshev distance of a point from the cube [4, 6]^3.
double drv_cube_distance(double x, double y, double z)
{
  double d = 0;
  for (const double c : {x, y, z})
    d = std::max(d, std::max(4.0 - c, c - 6.0));
  return std::max(d, 0.0);
}

// Spacing 0.25 on the inner cube rising linearly to 2 at the box walls.
double drv_graded(double x, double y, double z)
{
  return 0.25 + 1.75 * drv_cube_distance(x, y, z) / 4.0;
}

Surface drv_cube_in_box()
{
  Surface s;
  s.add_box(0, 10, 5, true, 1);
  s.add_box(4, 6, 4, false, 7);
  return s;
}

struct DrvCase {
  Surface surface = drv_cube_in_box();
  INT_ ndomain = 0;
  fixtures::TetGrid grid = fyx3_fix::split_cube_with_hole(10, 10.0, 4.0, 6.0, &ndomain);
};

// Distance of a point from the surface of the cube in the box.
double drv_surface_distance(double x, double y, double z)
{
  double d = 1e30;
  for (const double c : {x, y, z})
    d = std::min({d, c, 10.0 - c});
  // Euclidean distance from the inner cube (outside it).
  double e = 0;
  for (const double c : {x, y, z}) {
    const double o = std::max({4.0 - c, c - 6.0, 0.0});
    e += o * o;
  }
  return std::min(d, std::sqrt(e));
}

void drv_expect_closed_groups(const CoreRun &run)
{
  // Every gap group comes out as a closed surface.
  for (INT_ g = 1; g <= run.ngroup; ++g) {
    INT_ nt = 0, nn = 0, nq = 0, ns = 0;
    INT_ *o1 = nullptr, *o2 = nullptr, *ot = nullptr, *oq = nullptr, *os = nullptr, *o3 = nullptr,
         *o4 = nullptr, *oqs = nullptr;
    double *r1 = nullptr, *r2 = nullptr, *ox = nullptr;
    ASSERT_EQ(fyx3_extract_surf(g, run.nbface, run.nnode, run.nquad, 0, &nt, &nn, &nq, &ns, run.ibcibf,
                                run.idibf, run.igrpbf, run.inibf, run.iniq, nullptr, run.iqibf, run.irfibf,
                                nullptr, &o1, &o2, &ot, &oq, &os, &o3, &o4, &oqs, nullptr, nullptr, run.x,
                                &r1, &r2, &ox),
              0);
    std::map<std::pair<INT_, INT_>, int> edges;
    for (INT_ i = 1; i <= nt; ++i)
      for (int c = 0; c < 3; ++c)
        ++edges[{ot[3 * i + c], ot[3 * i + (c + 1) % 3]}];
    // Core cells that touch along an edge give edges of four trias: each
    // edge must be run as often in one direction as in the other.
    int open = 0;
    for (const auto &e : edges) {
      const auto back = edges.find({e.first.second, e.first.first});
      if (back == edges.end() || back->second != e.second)
        ++open;
    }
    EXPECT_EQ(open, 0) << "group " << g;
    EXPECT_GT(nt, 0);
    for (INT_ *q : {o1, o2, ot, oq, os, o3, o4, oqs})
      ug_free(q);
    ug_free(ox);
  }
}

TEST(Fyx3Driver, LevelChoiceTable)
{
  struct Row {
    INT_ nref_max;
    double df_max, df_min, cdfr, avg, dmax, dmin;
    INT_ n;
    double L;
    INT_ mgrowth;
  };
  const Row rows[] = {
      // one level at the average spacing
      {1, 0, 0, 1, 0.7, 1.6, 0.1, 1, 0.7, 0},
      // equal sizes: one level of exactly that size, whatever nref_max says
      {5, 0.5, 0.5, 1, 0.7, 1.6, 0.1, 1, 0.5, 0},
      {0, 0.5, 0.5, 1.2, 0.7, 1.6, 0.1, 1, 0.5, 1},
      // background 0.1 to 1.6: log2 ratio 3.70 rounds to 4, n = 5, lowered to 4
      {0, 0, 0, 1, 0.7, 1.6, 0.1, 4, 0.1 / 0.9 * 8, 0},
      // the cube in the box: 3 levels, base 0.25/0.9 x 4
      {0, 0, 0, 1, 1.0, 2.0, 0.25, 3, 0.25 / 0.9 * 4, 0},
      // nref_max = 3: base at most 4 df_ic_min
      {3, 0, 0, 1, 0.7, 1.6, 0.1, 3, 0.1 / 0.9 * 4, 0},
      // growth with a given minimum: finest-level growth
      {0, 0, 0.1, 1.5, 0.7, 1.6, 0.1, 4, 0.8, 2},
      // sizes from a uniform background: never fewer than one level
      {0, 0, 0, 1, 1.0, 1.0, 1.0, 1, 0.9, 0},
  };
  for (const Row &r : rows) {
    double L = 0;
    INT_ n = 0, mg = -1;
    ASSERT_EQ(
        fyx3_choose_levels(r.nref_max, r.df_max, r.df_min, 0.9, r.cdfr, r.avg, r.dmax, r.dmin, &L, &n, &mg),
        0)
        << r.nref_max << " " << r.df_max << " " << r.df_min;
    EXPECT_EQ(n, r.n) << r.nref_max << " " << r.df_max << " " << r.df_min;
    EXPECT_NEAR(L, r.L, 1e-12) << r.nref_max << " " << r.df_max << " " << r.df_min;
    EXPECT_EQ(mg, r.mgrowth) << r.nref_max << " " << r.df_max << " " << r.df_min;
  }
}

TEST(Fyx3Driver, InvalidLengthScalesAreError2500)
{
  struct Row {
    double df_max, df_min, dmin;
  };
  const Row rows[] = {{0.5, 1.0, 0.1}, {-1, 0, 0.1},       {0, -0.5, 0.1},
                      {NAN, 0, 0.1},   {0, INFINITY, 0.1}, {0, 0, 0}};
  for (const Row &r : rows) {
    fixtures::CapturedLines lines;
    double L = 0;
    INT_ n = 0, mg = 0;
    EXPECT_EQ(fyx3_choose_levels(0, r.df_max, r.df_min, 0.9, 1, 0.7, 1.6, r.dmin, &L, &n, &mg), 2500);
    ASSERT_EQ(lines.errors().size(), 1u);
    EXPECT_EQ(lines.errors()[0], ug_sprintf("*** ERROR 2500 : interior core length scales are invalid "
                                            "(df_ic_min=%g, df_ic_max=%g) ***",
                                            r.df_min, r.df_max));
  }
}

TEST(Fyx3Driver, GradedCubeInBoxGivesThreeLevelsOfCubesClearOfTheSurface)
{
  DrvCase c;
  Background bg(c.grid, drv_graded);
  ASSERT_EQ(bg.status(), 0);
  Params p;
  CoreRun run(c.surface, c.grid, c.ndomain);
  fixtures::CapturedLines lines;
  ASSERT_EQ(run.run(1, p.p), 0);
  std::vector<std::string> sizes;
  for (const std::string &l : lines.messages())
    if (l.rfind("FYX3     : Size, Ratio, Level=", 0) == 0)
      sizes.push_back(l);
  EXPECT_EQ(sizes,
            (std::vector<std::string>{"FYX3     : Size, Ratio, Level=      1.11         1         1",
                                      "FYX3     : Size, Ratio, Level=     0.556         2         2",
                                      "FYX3     : Size, Ratio, Level=     0.278         4         3"}));
  ASSERT_GT(run.nhex, 0);
  // Two gap regions: between the box and the core, and between the core and
  // the inner cube.
  EXPECT_EQ(run.ngroup, 2);
  EXPECT_EQ(run.nelem_srch, 0);
  EXPECT_EQ(run.iniel, nullptr);
  const double L = 0.25 / 0.9 * 4;
  std::set<int> levels;
  for (INT_ h = 1; h <= run.nhex; ++h) {
    const INT_ *e = &run.inielc8[8 * h];
    const double *p0 = &run.xc[3 * e[0]];
    const double edge = run.xc[3 * e[1]] - p0[0];
    const int level = static_cast<int>(std::lround(std::log2(L / edge))) + 1;
    ASSERT_NEAR(edge, L / std::ldexp(1.0, level - 1), 1e-9) << h;
    levels.insert(level);
    const int di[8] = {0, 1, 1, 0, 0, 1, 1, 0}, dj[8] = {0, 0, 1, 1, 0, 0, 1, 1},
              dk[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    for (int m = 0; m < 8; ++m) {
      const double *q = &run.xc[3 * e[m]];
      EXPECT_NEAR(q[0], p0[0] + di[m] * edge, 1e-9);
      EXPECT_NEAR(q[1], p0[1] + dj[m] * edge, 1e-9);
      EXPECT_NEAR(q[2], p0[2] + dk[m] * edge, 1e-9);
      // Inside the box, outside the inner cube, clear of the surface by at
      // least half the gap distance (0.7 x the local spacing).
      const double d = drv_surface_distance(q[0], q[1], q[2]);
      EXPECT_GE(d, 0.5 * 0.7 * 0.25 - 1e-9) << h;
    }
    double ctr[3];
    for (int d = 0; d < 3; ++d)
      ctr[d] = p0[d] + 0.5 * edge;
    EXPECT_TRUE(ctr[0] > 0 && ctr[0] < 10 && ctr[1] > 0 && ctr[1] < 10 && ctr[2] > 0 && ctr[2] < 10);
    EXPECT_GT(drv_cube_distance(ctr[0], ctr[1], ctr[2]), 0.0);
  }
  EXPECT_GE(levels.size(), 2u);
  // The box walls and the outer core surface form one group, the inner cube
  // and the inner core surface the other.
  std::set<INT_> box_groups, cube_groups;
  for (INT_ i = 1; i <= run.nbface_in; ++i)
    (run.idibf[i] <= 6 ? box_groups : cube_groups).insert(run.igrpbf[i]);
  ASSERT_EQ(box_groups.size(), 1u);
  ASSERT_EQ(cube_groups.size(), 1u);
  EXPECT_NE(*box_groups.begin(), *cube_groups.begin());
  for (INT_ i = run.nbface_in + 1; i <= run.nbface; ++i) {
    EXPECT_GE(run.igrpbf[i], 1) << i;
    // Core-surface IDs lie above every input ID.
    EXPECT_GT(run.idibf[i], 12) << i;
  }
  drv_expect_closed_groups(run);
}

TEST(Fyx3Driver, ABackgroundFromATenthToOnePointSixGivesFourLevels)
{
  // Spacing 0.1 on the inner cube rising linearly to 1.6 at the box walls:
  // log2(0.9 x 1.6 / (0.1 / 0.9)) = 3.70 rounds to 4, five levels, lowered
  // to four on a base of 8 x 0.1 / 0.9.
  DrvCase c;
  Background bg(c.grid,
                [](double x, double y, double z) { return 0.1 + 1.5 * drv_cube_distance(x, y, z) / 4.0; });
  ASSERT_EQ(bg.status(), 0);
  double avg = 0, dmax = 0, dmin = 0, L = 0;
  INT_ n = 0, mg = -1;
  ASSERT_EQ(fyx3_avg_dfbg(&avg, &dmax, &dmin), 0);
  ASSERT_EQ(fyx3_choose_levels(0, 0, 0, 0.9, 1, avg, dmax, dmin, &L, &n, &mg), 0);
  EXPECT_EQ(n, 4);
  EXPECT_NEAR(L, 0.8 / 0.9, 1e-12);
  EXPECT_EQ(mg, 0);
  // The level lines of the run.
  Params p;
  CoreRun run(c.surface, c.grid, c.ndomain);
  fixtures::CapturedLines lines;
  ASSERT_EQ(run.run(1, p.p), 0);
  std::vector<std::string> sizes;
  for (const std::string &l : lines.messages())
    if (l.rfind("FYX3     : Size, Ratio, Level=", 0) == 0)
      sizes.push_back(l);
  EXPECT_EQ(sizes,
            (std::vector<std::string>{"FYX3     : Size, Ratio, Level=     0.889         1         1",
                                      "FYX3     : Size, Ratio, Level=     0.444         2         2",
                                      "FYX3     : Size, Ratio, Level=     0.222         4         3",
                                      "FYX3     : Size, Ratio, Level=     0.111         8         4"}));
  EXPECT_GT(run.nhex, 0);
}

TEST(Fyx3Driver, GradedSphereInBoxGivesClosedGapGroups)
{
  Surface s;
  s.add_box(-5, 5, 4, true, 1);
  s.add_sphere(0, 0, 0, 1, 3, 7);
  INT_ ndomain = 0;
  fixtures::TetGrid g = fyx3_fix::split_cube_with_hole(10, 10.0, 4.0, 6.0, &ndomain);
  for (INT_ i = 1; i <= g.nnode; ++i)
    for (int d = 0; d < 3; ++d)
      g.xyz[3 * i + d] -= 5.0;
  Background bg(g, [](double x, double y, double z) {
    const double r = std::sqrt(x * x + y * y + z * z);
    return std::min(2.5, 0.2 + 0.6 * std::max(r - 1.0, 0.0));
  });
  Params p;
  CoreRun run(s, g, ndomain);
  ASSERT_EQ(run.run(0, p.p), 0);
  EXPECT_GT(run.nhex, 0);
  EXPECT_GE(run.ngroup, 1);
  for (INT_ i = 1; i <= run.nbface; ++i)
    EXPECT_GE(run.igrpbf[i], 1) << i;
  drv_expect_closed_groups(run);
  INT_ count = 0, *a = nullptr, *b = nullptr;
  RU3_Split_Face_Nodes *r = nullptr;
  ru3_get_split_data(&count, &a, &b, &r);
  EXPECT_GT(count, 0);
}

TEST(Fyx3Driver, OneLineModePrintsTheBannerAndTheSummary)
{
  EXPECT_EXIT(
      {
        fyx3_message(-999, 0, 0, 0, 0.0); // the banner of an earlier test re-armed
        DrvCase c;
        Background bg(c.grid, [](double, double, double) { return 1.0; });
        Params p;
        p.set_int("nref_max", 1);
        CoreRun run(c.surface, c.grid, c.ndomain);
        fixtures::CapturedLines lines;
        if (run.run(-1, p.p) != 0)
          std::_Exit(2);
        std::vector<std::string> fyx;
        for (const std::string &l : lines.messages())
          if (l.rfind("FYX3", 0) == 0)
            fyx.push_back(l);
        const std::string summary =
            ug_sprintf("FYX3     : Nodes,Hexs,Levels =%10i%10i%10i", static_cast<int>(run.nnode_core),
                       static_cast<int>(run.nhex), 1);
        const bool ok =
            fyx.size() == 9 && fyx[1] == "FYX3     : FYX3 LIBRARY" && fyx.back() == summary && run.nhex > 0;
        if (!ok)
          for (const std::string &l : fyx)
            std::fprintf(stderr, "%s\n", l.c_str());
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
