// The boundary aspect-ratio transformation and the transformation sources of
// boundary-layer faces.
#include "dftr3_ext.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using fixtures::CapturedLines;

namespace
{

// A closed or open tria surface with its face neighbours (entry k: the tria
// across the edge opposite node k, 0 on an open edge), found by brute force.
struct TrbSurface {
  INT_ nnode = 0, nface = 0;
  std::vector<double> xyz{0, 0, 0};
  std::vector<INT_> tria{0, 0, 0}, nbr{0, 0, 0}, quad_of{0};
  void node(double x, double y, double z)
  {
    xyz.insert(xyz.end(), {x, y, z});
    ++nnode;
  }
  void face(INT_ a, INT_ b, INT_ c, INT_ q = 0)
  {
    tria.insert(tria.end(), {a, b, c});
    quad_of.push_back(q);
    ++nface;
  }
  // Quad a b c d as the trias a b c and a c d.
  void quad(INT_ a, INT_ b, INT_ c, INT_ d, INT_ q)
  {
    face(a, b, c, q);
    face(a, c, d, q);
  }
  void link()
  {
    nbr.assign(3 * (nface + 1), 0);
    for (INT_ f = 1; f <= nface; ++f)
      for (int k = 0; k < 3; ++k) {
        const INT_ a = tria[3 * f + (k + 1) % 3], b = tria[3 * f + (k + 2) % 3];
        for (INT_ g = 1; g <= nface; ++g)
          for (int j = 0; j < 3 && g != f; ++j)
            if (tria[3 * g + (j + 1) % 3] == b && tria[3 * g + (j + 2) % 3] == a)
              nbr[3 * f + k] = g;
      }
  }
};

TrbSurface trb_octahedron()
{
  TrbSurface s;
  for (int a = 0; a < 3; ++a)
    for (double sign : {1.0, -1.0}) {
      double p[3] = {0, 0, 0};
      p[a] = sign;
      s.node(p[0], p[1], p[2]);
    }
  // Nodes: 1 +x, 2 -x, 3 +y, 4 -y, 5 +z, 6 -z; outward faces.
  for (INT_ z : {5, 6})
    for (auto [a, b] : {std::pair<INT_, INT_>{1, 3}, {3, 2}, {2, 4}, {4, 1}}) {
      if (z == 5)
        s.face(a, b, z);
      else
        s.face(b, a, z);
    }
  s.link();
  return s;
}

// The box [0, 4] x [0, 1] x [0, 1], each side one quad split in two.
TrbSurface trb_long_box()
{
  TrbSurface s;
  for (int k = 0; k < 8; ++k)
    s.node(4.0 * (k & 1), (k >> 1) & 1, (k >> 2) & 1);
  const INT_ q[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
  for (int k = 0; k < 6; ++k)
    s.quad(q[k][0], q[k][1], q[k][2], q[k][3], k + 1);
  s.link();
  return s;
}

struct TrbRun {
  INT_ mmetb = 0, mtrb = 1;
  std::vector<double> met, t1, t2;
  std::vector<std::string> lines;
  int status = -1;
};

TrbRun trb_run(const TrbSurface &s, INT_ mmetb, INT_ mtrb, INT_ mmet, double artrmin, const INT_ *iqibf,
               const double *dsn = nullptr)
{
  TrbRun r;
  r.mmetb = mmetb;
  r.mtrb = mtrb;
  r.met.assign(6 * (s.nnode + 1), 0.0);
  r.t1.assign(4 * (s.nnode + 1), 0.0);
  r.t2.assign(4 * (s.nnode + 1), 0.0);
  CapturedLines lines;
  r.status = dftr3_trb(&r.mmetb, &r.mtrb, mmet, 2, s.nnode, s.nface, s.nbr.data(), s.tria.data(), artrmin,
                       1.0, 2.0, 50.0, iqibf, dsn, r.met.data(), r.t1.data(), r.t2.data(), s.xyz.data());
  r.lines = lines.messages();
  return r;
}

} // namespace

// Equilateral faces: f_max = cartrm 2/sqrt(3); a minimum above it turns the
// transformation off.
TEST(Dftr3TrbTest, EquilateralSurface)
{
  const TrbSurface s = trb_octahedron();
  const double f = 2.0 / std::sqrt(3.0);
  TrbRun on = trb_run(s, 0, 1, 0, 1.1, nullptr);
  ASSERT_EQ(on.status, 0);
  EXPECT_EQ(on.mtrb, 1);
  ASSERT_EQ(on.lines.size(), 1u);
  EXPECT_EQ(on.lines[0], ug_sprintf("Bnd Transformation : Max Aspect-Ratio  =%10g", f));
  for (INT_ i = 1; i <= s.nnode; ++i)
    EXPECT_NEAR(on.t1[4 * i + 3], f, 1e-14);
  TrbRun off = trb_run(s, 0, 1, 0, 1.2, nullptr);
  EXPECT_EQ(off.mtrb, 0);
  ASSERT_EQ(off.lines.size(), 1u);
  EXPECT_EQ(off.lines[0], "Bnd Transformation : Turned OFF");
  for (INT_ i = 1; i <= s.nnode; ++i)
    EXPECT_EQ(off.t1[4 * i + 3], 1.0);
  // Metric mode off: the isotropic metrics of the longest edge.
  TrbRun met = trb_run(s, 1, 0, 0, 1.2, nullptr);
  EXPECT_EQ(met.mmetb, 0);
  EXPECT_NEAR(met.met[6], 0.5, 1e-15);
}

// A quad pair is analysed as its quad: the long box's sides give the ratio 4
// of the quads, not the ratio of their halves; in metric mode each node's
// metric asks for at most dfmax / 4 across the long direction.
TEST(Dftr3TrbTest, QuadPairsAndMetrics)
{
  const TrbSurface s = trb_long_box();
  TrbRun quads = trb_run(s, 0, 1, 0, 1.0, s.quad_of.data());
  EXPECT_EQ(quads.lines[0], ug_sprintf("Bnd Transformation : Max Aspect-Ratio  =%10g", 4.0));
  TrbRun halves = trb_run(s, 0, 1, 0, 1.0, nullptr);
  const double tria_ratio = std::sqrt(17.0) / (4.0 / std::sqrt(17.0));
  EXPECT_EQ(halves.lines[0], ug_sprintf("Bnd Transformation : Max Aspect-Ratio  =%10g", tria_ratio));
  for (INT_ i = 1; i <= s.nnode; ++i) {
    EXPECT_NEAR(quads.t1[4 * i + 3], 4.0, 1e-14) << i;
    EXPECT_NEAR(quads.t1[4 * i + 0], 0.0, 1e-14) << i; // fine across x
  }
  std::vector<double> dsn(s.nnode + 1, 0.01);
  TrbRun met = trb_run(s, 1, 0, 0, 1.0, s.quad_of.data(), dsn.data());
  ASSERT_EQ(met.mmetb, 1);
  const double dfmax = std::sqrt(17.0);
  for (INT_ i = 1; i <= s.nnode; ++i) {
    const double *m = &met.met[6 * i];
    double det = 0;
    dftr3_met_det(m, &det);
    EXPECT_GT(det, 0.0) << i;
    // Across the long direction the spacing is at most dfmax / 4.
    const double *u = &quads.t1[4 * i];
    const double Mu[3] = {m[0] * u[0] + m[1] * u[1] + m[2] * u[2], m[1] * u[0] + m[3] * u[1] + m[4] * u[2],
                          m[2] * u[0] + m[4] * u[1] + m[5] * u[2]};
    EXPECT_GE(u[0] * Mu[0] + u[1] * Mu[1] + u[2] * Mu[2], 16.0 / (dfmax * dfmax) * (1 - 1e-12)) << i;
  }
}

// Nodes that touch only faces along open edges receive nothing.
TEST(Dftr3TrbTest, OpenEdgesExcludeTheirNodes)
{
  TrbSurface s;
  for (int k = 0; k < 4; ++k)
    s.node(3.0 * (k & 1), (k >> 1) & 1, 0);
  s.node(1.5, 0.5, 1.0);
  s.face(1, 2, 5);
  s.face(2, 4, 5);
  s.face(4, 3, 5);
  s.face(3, 1, 5);
  s.face(1, 3, 2); // half the base: edges 2-3, 2-4 and 4-3 stay open
  s.link();
  TrbRun r = trb_run(s, 0, 1, 0, 1.0, nullptr);
  ASSERT_EQ(r.status, 0);
  // Node 4 lies only on faces with an open edge through it.
  EXPECT_EQ(r.t1[4 * 4 + 0], 1.0);
  EXPECT_EQ(r.t1[4 * 4 + 3], 1.0);
  EXPECT_GT(r.t1[4 * 5 + 3], 1.0); // the apex is on no open edge
}

TEST(Dftr3TrbTest, TransformationSources)
{
  const TrbSurface s = trb_long_box();
  std::vector<INT_> bc(s.nface + 1, 1);
  std::vector<double> dsn(s.nnode + 1, 0.01);
  double *ds = nullptr, *xyz = nullptr, *met = nullptr, *t1 = nullptr, *t2 = nullptr;
  // No boundary-layer face: the flags that were set are cleared, no source.
  INT_ mmetsrc = 0, mnrm = 1, mpair = 1, nsrc = 0;
  ASSERT_EQ(dftr3_trsrcb(&mmetsrc, &mnrm, &mpair, s.nface, &nsrc, bc.data(), s.nbr.data(), s.quad_of.data(),
                         1.0, 1.0, 1.0, 100.0, s.tria.data(), dsn.data(), s.xyz.data(), &ds, &xyz, &met, &t1,
                         &t2),
            0);
  EXPECT_EQ(mnrm, 0);
  EXPECT_EQ(mpair, 0);
  EXPECT_EQ(nsrc, 0);
  // The two trias of the bottom side generate boundary layers: two sources
  // at their centroids, normal stretch U cnrm / (3 dsn), pair stretch 4.
  bc[1] = bc[2] = -1;
  mnrm = mpair = 1;
  ASSERT_EQ(dftr3_trsrcb(&mmetsrc, &mnrm, &mpair, s.nface, &nsrc, bc.data(), s.nbr.data(), s.quad_of.data(),
                         1.0, 1.0, 3.0, 100.0, s.tria.data(), dsn.data(), s.xyz.data(), &ds, &xyz, &met, &t1,
                         &t2),
            0);
  ASSERT_EQ(nsrc, 2);
  EXPECT_EQ(mnrm, 1);
  EXPECT_EQ(mpair, 1);
  const double U = 4.0 + 1.0 + std::sqrt(17.0);
  EXPECT_NEAR(ds[1], U, 1e-14);
  EXPECT_NEAR(t1[4 + 3], std::min(U / 0.03, 100.0), 1e-12);
  EXPECT_NEAR(std::fabs(t1[4 + 2]), 1.0, 1e-14); // the bottom's normal
  EXPECT_NEAR(t2[4 + 3], 4.0, 1e-12);
  EXPECT_NEAR(std::fabs(t2[4 + 0]), 0.0, 1e-12);
  // As metrics, with the pair part off: the second direction is completed
  // orthogonally rather than made degenerate.
  mmetsrc = 1, mnrm = 1, mpair = 0, nsrc = 0;
  ASSERT_EQ(dftr3_trsrcb(&mmetsrc, &mnrm, &mpair, s.nface, &nsrc, bc.data(), s.nbr.data(), s.quad_of.data(),
                         1.0, 1.0, 3.0, 100.0, s.tria.data(), dsn.data(), s.xyz.data(), &ds, &xyz, &met, &t1,
                         &t2),
            0);
  ASSERT_EQ(nsrc, 2);
  for (int k = 0; k < 6; ++k)
    EXPECT_TRUE(std::isfinite(met[6 + k]));
  double det = 0;
  dftr3_met_det(met + 6, &det);
  EXPECT_GT(det, 0.0);
  for (double *a : {ds, xyz, met, t1, t2})
    ug_free(a);
}
