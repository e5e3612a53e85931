// Boundary recovery steps: recovery nodes made across unrecovered faces.
#include "molv3.h"
#include "molv3_initial_fixtures.h"
#include "tet_grid_fixtures.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

volume_fixtures::Surface recovery_ball(int level)
{
  volume_fixtures::Surface s = volume_fixtures::icosphere(level);
  s.flip();
  return s;
}

} // namespace

TEST(RecoveryNodes, TwoUnrecoveredFacesGetFourNodesBeforeTheHull)
{
  for (const double crbf : {1.0, 0.0}) {
    SCOPED_TRACE(crbf);
    initial_fixtures::HullRun r(recovery_ball(1), "");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.triangulate(), 0);
    ASSERT_EQ(r.find_faces(), 0);
    MOLV3_GG_Struct &g = *r.gg;
    ASSERT_GE(g.mnode, g.nnode + 4);
    r.ibfel[2] = r.ibfel[5] = 0;
    const INT_ nn = g.nnode, last = nn - r.nhull;
    const std::vector<double> hull_x(g.x + 3 * (last + 1), g.x + 3 * (nn + 1));
    const double volume = volume_oracle::grid_volume(r.view());
    std::vector<INT_> extra(5, 0), order(g.mnode + 1, 9);
    std::vector<double> extra_df(5, 0.0), trv(4 * (g.mnode + 1), 0.0), met(6 * (g.mnode + 1), 0.0);
    INT_ nextra = 0, nnew = -1;
    fixtures::CapturedLines lines;
    molv3_rbfgen(crbf, 2, 1, 1, &nextra, g.nbface, g.nelem, r.nhull, &g.nnode, &nnew, r.ibfel.data(),
                 extra.data(), g.inibf, g.iniel, order.data(), g.df, extra_df.data(), met.data(), trv.data(),
                 g.x);
    if (crbf == 0.0) {
      EXPECT_EQ(nnew, 0);
      EXPECT_EQ(g.nnode, nn);
      EXPECT_TRUE(lines.messages().empty());
      continue;
    }
    ASSERT_EQ(nnew, 4);
    EXPECT_EQ(g.nnode, nn + 4);
    EXPECT_EQ(nextra, 4);
    ASSERT_EQ(lines.messages().size(), 1u);
    EXPECT_EQ(lines.messages()[0], "Boundary Recovery  : Candidate Points  =         4");
    // Hull nodes moved up with their coordinates; the grid is unchanged.
    EXPECT_EQ(std::vector<double>(g.x + 3 * (last + 5), g.x + 3 * (nn + 5)), hull_x);
    EXPECT_EQ(volume_oracle::nonpositive_elements(r.view()), 0);
    EXPECT_NEAR(volume_oracle::grid_volume(r.view()), volume, 1e-12 * volume);
    for (INT_ i = 1; i <= g.nnode; ++i)
      EXPECT_EQ(order[i], i > last && i <= last + 4 ? i : 0) << i;
    // Each pair straddles its face along the normal, at the centroid.
    const INT_ faces[2] = {2, 5};
    for (int p = 0; p < 2; ++p) {
      const INT_ *c = g.inibf + 3 * faces[p];
      const INT_ up = last + 1 + 2 * p, down = up + 1;
      EXPECT_EQ(extra[1 + 2 * p], up);
      EXPECT_EQ(extra[2 + 2 * p], down);
      double lmin = 1e30;
      for (int k = 0; k < 3; ++k) {
        const double *a = g.x + 3 * c[k], *b = g.x + 3 * c[(k + 1) % 3];
        lmin = std::min(lmin, std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]));
        EXPECT_NEAR((g.x[3 * up + k] + g.x[3 * down + k]) / 2,
                    (g.x[3 * c[0] + k] + g.x[3 * c[1] + k] + g.x[3 * c[2] + k]) / 3, 1e-12);
      }
      const double *u = g.x + 3 * up, *d = g.x + 3 * down;
      EXPECT_NEAR(std::hypot(u[0] - d[0], u[1] - d[1], u[2] - d[2]), 2 * 0.816496580927726 * lmin, 1e-12);
      // The first node lies on the side the face's normal points to: inside
      // the ball, which is oriented inwards.
      EXPECT_LT(std::hypot(u[0], u[1], u[2]), std::hypot(d[0], d[1], d[2]));
      const double s = extra_df[1 + 2 * p];
      EXPECT_DOUBLE_EQ(g.df[up], s);
      EXPECT_DOUBLE_EQ(met.at(6 * up), 1 / (s * s));
      EXPECT_DOUBLE_EQ(trv.at(4 * up + 3), 1.0);
    }
  }
}
