// Boundary recovery steps: recovery nodes made across unrecovered faces.
#include "molv3_initial_fixtures.h"
#include "molv3_internal.h"
#include "molv3_kernel_fixtures.h"
#include "ru3.h"
#include "ru3_vgrid.h"
#include "tet_grid_fixtures.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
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

namespace
{

// The boundary of a tet grid as trias oriented into the grid.
std::vector<INT_> recovery_boundary(const fixtures::TetGrid &g, const std::vector<INT_> &ieliel)
{
  std::vector<INT_> f{0, 0, 0};
  for (INT_ e = 1; e <= g.ntet; ++e)
    for (int k = 0; k < 4; ++k) {
      if (ieliel[4 * e + k] != 0)
        continue;
      INT_ c[3];
      int m = 0;
      for (int i = 0; i < 4; ++i)
        if (i != k)
          c[m++] = g.tet[4 * e + i];
      const double *p = g.node(c[0]), *q = g.node(c[1]), *r = g.node(c[2]), *o = g.node(g.tet[4 * e + k]);
      const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]},
                   v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
      const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      if (n[0] * (o[0] - p[0]) + n[1] * (o[1] - p[1]) + n[2] * (o[2] - p[2]) < 0)
        std::swap(c[1], c[2]);
      f.insert(f.end(), {c[0], c[1], c[2]});
    }
  return f;
}

// Per face, the face across the edge opposite each of its nodes.
std::vector<INT_> recovery_face_neighbours(const std::vector<INT_> &f)
{
  const INT_ nf = static_cast<INT_>(f.size() / 3) - 1;
  std::vector<INT_> nb(f.size(), 0);
  for (INT_ i = 1; i <= nf; ++i)
    for (int k = 0; k < 3; ++k) {
      const INT_ a = f[3 * i + (k + 1) % 3], b = f[3 * i + (k + 2) % 3];
      for (INT_ j = 1; j <= nf; ++j) {
        if (j == i)
          continue;
        const auto has = [&](INT_ n) { return f[3 * j] == n || f[3 * j + 1] == n || f[3 * j + 2] == n; };
        if (has(a) && has(b))
          nb[3 * i + k] = j;
      }
    }
  return nb;
}

struct RecbfCase {
  fixtures::TetGrid g = fixtures::kuhn_cube(1);
  std::vector<INT_> ieliel, inibf, original, ibfibf, ibfel, irfibf, index, fw, nw;
  INT_ *list = nullptr, nbface = 0, pair[2] = {0, 0};
  RecbfCase()
  {
    ieliel.assign(4 * (g.ntet + 1), 0);
    kernel_fixtures::build_neighbours(g.ntet, g.tet.data(), ieliel.data());
    inibf = original = recovery_boundary(g, ieliel);
    nbface = static_cast<INT_>(inibf.size() / 3) - 1;
    // The two faces of the side z = 0 trade their diagonal: neither is an
    // element face any more.
    for (INT_ f = 1; f <= nbface; ++f) {
      bool flat = true;
      for (int k = 0; k < 3; ++k)
        flat = flat && g.node(inibf[3 * f + k])[2] == 0.0;
      if (flat)
        pair[pair[0] ? 1 : 0] = f;
    }
    const std::vector<INT_> nb = recovery_face_neighbours(inibf);
    INT_ *cj = &inibf[3 * pair[0]], *cA = &inibf[3 * pair[1]];
    int k = 0;
    while (nb[3 * pair[0] + k] != pair[1])
      ++k;
    const INT_ F = cj[k], a = cj[(k + 1) % 3], G = cj[(k + 2) % 3];
    INT_ H = 0;
    for (int m = 0; m < 3; ++m)
      if (cA[m] != a && cA[m] != G)
        H = cA[m];
    cj[0] = F, cj[1] = a, cj[2] = H;
    cA[0] = F, cA[1] = H, cA[2] = G;
    ibfibf = recovery_face_neighbours(inibf);
    ibfel.assign(nbface + 1, 0);
    irfibf.assign(nbface + 1, 0);
    fw.assign(nbface + 1, 0);
    nw.assign(g.nnode + 1, 0);
    INT_ nunrec = 0;
    EXPECT_EQ(ru3_ielibf(1, 0, nbface, g.ntet, g.nnode, &nunrec, nullptr, ieliel.data(), inibf.data(),
                         g.tet.data(), fw.data(), nw.data(), ibfel.data(), nullptr),
              0);
    EXPECT_EQ(nunrec, 2);
    index.assign(g.nnode + 2, 0);
    INT_ size = 0, length = 0;
    EXPECT_EQ(ru3_ielin(1, g.ntet, &size, g.nnode, &length, g.tet.data(), nullptr, &list, index.data()), 0);
  }
  ~RecbfCase() { ug_free(list); }
  RecbfCase(const RecbfCase &) = delete;
  RecbfCase &operator=(const RecbfCase &) = delete;
  void run(INT_ mode = 0)
  {
    molv3_recbf(150, 140, 0, mode, 2, 0, 0, nbface, g.ntet, g.nnode, ibfibf.data(), ibfel.data(),
                inibf.data(), list, g.tet.data(), index.data(), irfibf.data(), nullptr, nullptr,
                g.xyz.data());
  }
};

} // namespace

TEST(BoundaryFaceSwaps, AFlatPairTakesTheGridsDiagonal)
{
  RecbfCase c;
  fixtures::CapturedLines lines;
  c.run();
  EXPECT_EQ(c.ibfel[c.pair[0]], -1);
  EXPECT_EQ(c.ibfel[c.pair[1]], -1);
  EXPECT_EQ(c.irfibf[c.pair[0]], 5);
  EXPECT_EQ(c.irfibf[c.pair[1]], 5);
  // The surface is the grid's own boundary again (the pair possibly in the
  // other order and rotated) and its face links are consistent.
  volume_oracle::Grid v;
  v.nnode = c.g.nnode, v.x = c.g.xyz.data(), v.ntet = c.g.ntet, v.tet = c.g.tet.data();
  volume_oracle::Surface s;
  s.nbface = c.nbface, s.inibf = c.inibf.data();
  EXPECT_TRUE(volume_oracle::match_faces(v, &s).ok());
  EXPECT_EQ(c.ibfibf, recovery_face_neighbours(c.inibf));
  for (INT_ f = 1; f <= c.nbface; ++f) {
    if (f != c.pair[0] && f != c.pair[1]) {
      EXPECT_EQ(c.irfibf[f], 0);
    }
  }
  ASSERT_EQ(lines.messages().size(), 2u);
  EXPECT_EQ(lines.messages()[1], "BF-Reconnection    : Faces Reconnected =         2");
}

TEST(BoundaryFaceSwaps, AFrozenEdgeIsNeverSwapped)
{
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    RecbfCase c;
    c.irfibf[c.pair[side]] = 7;
    const std::vector<INT_> before = c.inibf;
    c.run();
    EXPECT_EQ(c.inibf, before);
    EXPECT_EQ(c.ibfel[c.pair[0]], 0);
    EXPECT_EQ(c.irfibf[c.pair[1 - side]], 0);
  }
  {
    // Flag mode 1: bits of edges that stay frozen follow them.
    RecbfCase c;
    c.run(1);
    EXPECT_EQ(c.irfibf[c.pair[0]], 0);
    EXPECT_EQ(c.irfibf[c.pair[1]], 0);
  }
}

TEST(RecoveryTransformations, NormalsStretchTheNodesOfUnrecoveredFaces)
{
  // Two trias of the plane z = 0 sharing nodes 2 and 3; the first unrecovered.
  const std::vector<double> x = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  const std::vector<INT_> inibf = {0, 0, 0, 1, 2, 3, 2, 4, 3}, ibfel = {0, 0, 7};
  const std::vector<double> df = {0, 0.5, 0.5, 0.5, 0.5};
  std::vector<double> trv(20, 9.0), met(30, 9.0);
  {
    fixtures::CapturedLines lines;
    ASSERT_EQ(molv3_trrbfn(100, 2, 0, 0, 4, 2, inibf.data(), ibfel.data(), df.data(), met.data(), trv.data(),
                           x.data()),
              0);
    EXPECT_TRUE(lines.messages().empty());
    EXPECT_EQ(trv, std::vector<double>(20, 9.0));
  }
  fixtures::CapturedLines lines;
  ASSERT_EQ(molv3_trrbfn(100, 2, 0, 1, 4, 2, inibf.data(), ibfel.data(), df.data(), met.data(), trv.data(),
                         x.data()),
            0);
  ASSERT_EQ(lines.messages().size(), 1u);
  EXPECT_EQ(lines.messages()[0], "Boundary Recovery Normal Transformation Added");
  for (INT_ i = 1; i <= 3; ++i)
    EXPECT_EQ(std::vector<double>(trv.begin() + 4 * i, trv.begin() + 4 * i + 4),
              (std::vector<double>{0, 0, 1, 100}));
  EXPECT_EQ(std::vector<double>(trv.begin() + 16, trv.begin() + 20), (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(met, std::vector<double>(30, 9.0));
  // With the metric: node 4 isotropic at its spacing, nodes 1-3 stretched
  // along z, trv untouched.
  std::fill(trv.begin(), trv.end(), 9.0);
  ASSERT_EQ(molv3_trrbfn(100, 0, 1, 0, 4, 2, inibf.data(), ibfel.data(), df.data(), met.data(), trv.data(),
                         x.data()),
            0);
  EXPECT_EQ(trv, std::vector<double>(20, 9.0));
  EXPECT_DOUBLE_EQ(met[6 * 4], 4.0);
  EXPECT_DOUBLE_EQ(met[6 * 4 + 5], 4.0);
  EXPECT_GT(met[6 * 1 + 5], 100 * met[6 * 1]);
}

// A pyramid whose base is two flat trias across the diagonal 2-3 of the
// quadrilateral 1, 2, 4, 3, node 4 at (s, s) (the corners opposite 2-3 add
// up to 90 degrees plus the corner at node 4, more than 180 once s is below
// 1): a surface whose flat pairs are all near Delaunay keeps its faces; one
// far from it (the corners over 210 degrees) takes the Delaunay diagonal
// 1-4, its faces turning as before.
TEST(BoundaryFaceSwaps, FlatPairsFarFromDelaunayTakeTheOtherDiagonal)
{
  struct Case {
    double s;
    INT_ swaps; // corners opposite 2-3
  };
  const Case cases[] = {{1.0, 0}, {0.9, 0}, {0.7, 1}, {0.55, 1}}; // 180, 193, 226, 259 degrees
  for (const Case &c : cases) {
    SCOPED_TRACE(c.s);
    const std::vector<double> x = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, c.s, c.s, 0, 0.4, 0.4, 1};
    const std::vector<INT_> given = {0, 0, 0, 1, 3, 2, 2, 3, 4, 3, 1, 5, 1, 2, 5, 4, 3, 5, 2, 4, 5};
    std::vector<INT_> inibf = given;
    std::vector<INT_> irfibf(7, 0), iqibf(7, 0), ids = {0, 1, 1, 2, 2, 2, 2};
    EXPECT_EQ(molv3_recbf_flat_delaunay(0, 6, inibf.data(), ids.data(), ids.data(), iqibf.data(),
                                        irfibf.data(), x.data()),
              c.swaps);
    std::vector<INT_> expected = given;
    if (c.swaps) {
      const INT_ base[] = {1, 3, 4, 1, 4, 2};
      std::copy(std::begin(base), std::end(base), expected.begin() + 3);
    }
    EXPECT_EQ(inibf, expected);
  }
}
