// Coincident boundary nodes and the approximate surface.
#include "dgeom.h"
#include "molv4_gg.h"
#include "surface_grid_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Boundary loops in uv: counter-clockwise squares of side 1 with four
// edges per side, corner at (x0, y0).
struct Loops {
  std::vector<double> uv{0, 0};
  std::vector<INT_> edge{0, 0};
  INT_ nnode = 0, nbedge = 0;
  void square(double x0, double y0)
  {
    const INT_ first = nnode + 1;
    const double c[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int s = 0; s < 4; ++s)
      for (int k = 0; k < 4; ++k) {
        const double t = k / 4.0;
        uv.push_back(x0 + c[s][0] + t * (c[(s + 1) % 4][0] - c[s][0]));
        uv.push_back(y0 + c[s][1] + t * (c[(s + 1) % 4][1] - c[s][1]));
        ++nnode;
      }
    for (INT_ i = first; i <= nnode; ++i) {
      edge.push_back(i), edge.push_back(i < nnode ? i + 1 : first);
      ++nbedge;
    }
  }
};

struct Adjusted {
  int status = 0;
  INT_ shifted = 0;
  std::vector<INT_> map;
  std::vector<double> uv, saved;
};

// The gluing tolerance is a setting of the current database record, made
// when none is current: that record goes again at the end, so that no case
// that runs later (a forked child's leak check) finds it.
Adjusted adjust(const Loops &l, double glue_tol)
{
  const bool had_record = dgeom_get_data_struct() != nullptr;
  EXPECT_EQ(dgeom_set_glue_tol(glue_tol), 0);
  Adjusted r;
  r.uv = l.uv;
  INT_ *map = nullptr;
  double *saved = nullptr;
  r.status = molv4_adj_ben(&r.shifted, l.nbedge, l.nnode, l.edge.data(), &map, r.uv.data(), &saved);
  if (map)
    r.map.assign(map, map + l.nnode + 1), r.saved.assign(saved, saved + 2 * (l.nnode + 1));
  ug_free(map);
  ug_free(saved);
  if (had_record)
    EXPECT_EQ(dgeom_set_glue_tol(0.0001), 0);
  else
    EXPECT_EQ(dgeom_data_free(1), 0);
  return r;
}

TEST(SurfaceBoundaryNodes, NoCoincidentNodes)
{
  Loops l;
  l.square(0, 0);
  l.square(1.5, 0);
  const Adjusted r = adjust(l, 1e-3);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.shifted, 0);
  EXPECT_EQ(r.uv, l.uv);
}

TEST(SurfaceBoundaryNodes, SharedRunIsPushedApartAndBack)
{
  // Two squares side by side share the five nodes of x = 1; nodes 5..9 of
  // the first loop come first and move, their partners stay.
  Loops l;
  l.square(0, 0);
  l.square(1, 0);
  struct Case {
    double glue_tol, factor;
  } cases[] = {{1e-3, 0.01}, {1e-5, 0.001}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.glue_tol);
    Adjusted r = adjust(l, c.glue_tol);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.shifted, 5);
    for (INT_ i = 1; i <= l.nnode; ++i) {
      if (i < 5 || i > 9) {
        EXPECT_EQ(r.map[i], i);
        EXPECT_EQ(r.uv[2 * i], l.uv[2 * i]);
        EXPECT_EQ(r.uv[2 * i + 1], l.uv[2 * i + 1]);
        continue;
      }
      const INT_ j = r.map[i];
      ASSERT_NE(j, i);
      EXPECT_EQ(l.uv[2 * j], l.uv[2 * i]);
      EXPECT_EQ(l.uv[2 * j + 1], l.uv[2 * i + 1]);
      // Local length 0.25; along -u, into the first square.
      EXPECT_NEAR(r.uv[2 * i], l.uv[2 * i] - c.factor * 0.25, 1e-15);
      EXPECT_EQ(r.uv[2 * i + 1], l.uv[2 * i + 1]);
    }
    std::vector<double> met = r.uv;
    molv4_reset_ben(l.nnode, r.map.data(), met.data());
    EXPECT_EQ(met, l.uv);
    molv4_adj_ben2(l.nnode, r.map.data(), r.uv.data(), r.saved.data());
    EXPECT_EQ(r.uv, l.uv);
  }
}

TEST(SurfaceBoundaryNodes, IsolatedShiftedNodeMovesAFiniteDistance)
{
  // Squares touching at one corner (1, 1): node 9 of the first loop has no
  // shifted edge; it moves along the sum of its own edges' left normals.
  Loops l;
  l.square(0, 0);
  l.square(1, 1);
  const Adjusted r = adjust(l, 1e-3);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.shifted, 1);
  ASSERT_NE(r.map[9], 9);
  const double du = r.uv[18] - 1.0, dv = r.uv[19] - 1.0;
  EXPECT_TRUE(std::isfinite(du) && std::isfinite(dv));
  EXPECT_NEAR(std::hypot(du, dv), 0.01 * 0.25, 1e-15);
  EXPECT_LT(du, 0);
  EXPECT_LT(dv, 0);
}

TEST(SurfaceApproximate, HostFaces)
{
  // Unit square of two faces; grid nodes inside each face and one outside.
  std::vector<double> fuv = {0, 0, 0, 0, 1, 0, 1, 1, 0, 1}, fxyz(15, 0.0);
  std::vector<INT_> faces = {0, 0, 0, 1, 2, 3, 1, 3, 4};
  std::vector<double> nuv = {0, 0, 0.8, 0.2, 0.2, 0.8, 5.0, 5.0, 0.9, 0.05};
  MOLV4_Grid_Struct g;
  g.Number_of_Nodes = 4;
  g.Node_UV = nuv.data();
  MOLV4_Work_Struct w;
  std::vector<INT_> marks(3, 0), hint(5, -7);
  w.W19 = marks.data();
  w.W21 = hint.data();
  MOLV4_Apx_Struct *apx = nullptr;
  ASSERT_EQ(molv4_malloc_apx(2, 4, faces.data(), fuv.data(), fxyz.data(), &apx, 1e-10, 1e-6, &g, &w), 0);
  EXPECT_EQ(hint, (std::vector<INT_>{-7, 1, 2, 1, 1}));
  EXPECT_EQ(apx->Face_Neighbors[3 * 1 + 1], 2);
  EXPECT_EQ(apx->Face_Neighbors[3 * 2 + 2], 1);
  molv4_free_apx(apx);
  molv4_free_apx(nullptr);
}

} // namespace
