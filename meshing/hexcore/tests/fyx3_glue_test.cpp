// The glue of two grids: shared interface faces go in pairs, shared nodes
// appear once, boundary nodes come first; split mode records the faces of
// coarse hexahedra that meet finer ones. Also the extraction of one gap
// group.
#include "fyx3_fixtures.h"
#include "fyx3_hexgrid.h"
#include "fyx3_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace
{

// A grid in counted arrays, as fyx3_glue takes it.
struct GlueGrid {
  INT_ nt = 0, nn = 0, nq = 0, ne[4] = {0, 0, 0, 0}, ns = 0, ms = 0, nnodeb = 0;
  INT_ *pf[4] = {nullptr, nullptr, nullptr, nullptr};
  INT_ *tri = nullptr, *quad = nullptr, *conn[4] = {nullptr, nullptr, nullptr, nullptr};
  INT_ *qhex = nullptr, *qface = nullptr, *qsplit = nullptr, *shex = nullptr, *sface = nullptr,
       *srec = nullptr;
  double *r1 = nullptr, *r2 = nullptr, *x = nullptr;
  GlueGrid() = default;
  GlueGrid(const GlueGrid &) = delete;
  GlueGrid &operator=(const GlueGrid &) = delete;
  ~GlueGrid()
  {
    for (INT_ *p : {pf[0], pf[1], pf[2], pf[3], tri, quad, conn[0], conn[1], conn[2], conn[3], qhex, qface,
                    qsplit, shex, sface, srec})
      ug_free(p);
    for (double *p : {r1, r2, x})
      ug_free(p);
  }
  const double *node(INT_ n) const { return &x[3 * n]; }
};

// Boundary trias of a tetrahedral grid (faces of one tetrahedron only).
void glue_from_tets(const fixtures::TetGrid &g, double dx, GlueGrid &out)
{
  std::map<std::vector<INT_>, std::vector<INT_>> faces;
  static const int fv[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
  for (INT_ e = 1; e <= g.ntet; ++e)
    for (const auto &f : fv) {
      std::vector<INT_> t{g.tet[4 * e + f[0]], g.tet[4 * e + f[1]], g.tet[4 * e + f[2]]};
      std::vector<INT_> key = t;
      std::sort(key.begin(), key.end());
      if (!faces.erase(key))
        faces[key] = t;
    }
  std::vector<INT_> tri{0, 0, 0};
  for (const auto &f : faces)
    tri.insert(tri.end(), f.second.begin(), f.second.end());
  out.nt = static_cast<INT_>(faces.size());
  out.tri = fyx3_fix::copy_array(tri);
  out.nn = g.nnode;
  std::vector<double> x = g.xyz;
  for (INT_ i = 1; i <= g.nnode; ++i)
    x[3 * i] += dx;
  out.x = fyx3_fix::copy_array(x);
  out.ne[0] = g.ntet;
  out.conn[0] = fyx3_fix::copy_array(g.tet);
  std::vector<INT_> id(static_cast<std::size_t>(out.nt) + 1, 0);
  for (INT_ i = 1; i <= out.nt; ++i)
    id[i] = i;
  out.pf[1] = fyx3_fix::copy_array(id);
}

void glue_from_hexes(const fyx3_fix::HexGrid &g, GlueGrid &out)
{
  out.nn = g.nnode;
  out.x = fyx3_fix::copy_array(g.x);
  out.nq = g.nquad;
  out.quad = fyx3_fix::copy_array(g.quad);
  out.ne[3] = g.nhex;
  out.conn[3] = fyx3_fix::copy_array(g.hex);
  out.qhex = fyx3_fix::copy_array(g.qhex);
  out.qface = fyx3_fix::copy_array(g.qface);
  out.qsplit = fyx3_fix::copy_array(std::vector<INT_>(static_cast<std::size_t>(g.nquad) + 1, 0));
}

int glue(GlueGrid &a, GlueGrid &b, INT_ match_mode, INT_ split_mode, INT_ free_flag = 1)
{
  return fyx3_glue(free_flag, match_mode, 0, split_mode, &a.nt, &a.nn, &a.nnodeb, &a.nq, 1.0, 1e-6, &a.ne[0],
                   &a.ne[1], &a.ne[2], &a.ne[3], 10, &a.ns, &a.ms, &b.nt, &b.nn, &b.nq, &b.ne[0], &b.ne[1],
                   &b.ne[2], &b.ne[3], &b.ns, 10, &a.pf[0], &a.pf[1], &a.pf[2], &a.pf[3], &a.tri, &a.quad,
                   &a.conn[0], &a.conn[1], &a.conn[2], &a.conn[3], &a.qhex, &a.qface, &a.qsplit, &a.shex,
                   &a.sface, &a.srec, &b.pf[0], &b.pf[1], &b.pf[2], &b.pf[3], &b.tri, &b.quad, &b.conn[0],
                   &b.conn[1], &b.conn[2], &b.conn[3], &b.qhex, &b.qface, &b.qsplit, &b.shex, &b.sface,
                   &b.srec, &a.r1, &a.r2, &a.x, &b.r1, &b.r2, &b.x);
}

// No two nodes at one point; every face node a boundary node.
void glue_expect_clean(const GlueGrid &g)
{
  std::set<std::vector<long long>> points;
  for (INT_ i = 1; i <= g.nn; ++i)
    EXPECT_TRUE(points
                    .insert({std::llround(g.x[3 * i] * 1e9), std::llround(g.x[3 * i + 1] * 1e9),
                             std::llround(g.x[3 * i + 2] * 1e9)})
                    .second)
        << "node " << i;
  for (INT_ i = 3; i < 3 * (g.nt + 1); ++i)
    EXPECT_LE(g.tri[i], g.nnodeb);
  for (INT_ i = 4; i < 4 * (g.nq + 1); ++i)
    EXPECT_LE(g.quad[i], g.nnodeb);
}

// Every edge of the surface shared by exactly two faces.
void glue_expect_closed(const GlueGrid &g)
{
  std::map<std::pair<INT_, INT_>, int> edges;
  for (INT_ i = 1; i <= g.nt; ++i)
    for (int c = 0; c < 3; ++c)
      ++edges[std::minmax(g.tri[3 * i + c], g.tri[3 * i + (c + 1) % 3])];
  for (INT_ i = 1; i <= g.nq; ++i)
    for (int c = 0; c < 4; ++c)
      ++edges[std::minmax(g.quad[4 * i + c], g.quad[4 * i + (c + 1) % 4])];
  for (const auto &e : edges)
    EXPECT_EQ(e.second, 2) << e.first.first << "-" << e.first.second;
}

TEST(Fyx3Glue, TwoCubesSharingAFaceLoseTheInterfaceInPairs)
{
  GlueGrid a, b;
  glue_from_tets(fixtures::kuhn_cube(2), 0.0, a);
  glue_from_tets(fixtures::kuhn_cube(2), 1.0, b);
  // The cubes' centre nodes are not boundary nodes: renumber them last.
  for (GlueGrid *g : {&a, &b}) {
    INT_ nb = 0;
    ASSERT_EQ(ru3_reorderb2(0, g->nt, g->ne[0], 0, 0, 0, g->nn, &nb, 0, nullptr, g->tri, g->conn[0], nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            g->x),
              0);
  }
  ASSERT_EQ(a.nt, 48);
  ASSERT_EQ(glue(a, b, 1, 0), 0);
  EXPECT_EQ(a.nt, 80);
  EXPECT_EQ(a.nn, 27 + 27 - 9);
  EXPECT_EQ(a.nnodeb, 26 + 26 - 9 - 1);
  EXPECT_EQ(a.ne[0], 96);
  glue_expect_clean(a);
  glue_expect_closed(a);
  for (INT_ e = 1; e <= a.ne[0]; ++e)
    EXPECT_GT(
        ru3_tet_vol(a.conn[0][4 * e], a.conn[0][4 * e + 1], a.conn[0][4 * e + 2], a.conn[0][4 * e + 3], a.x),
        0.0);
  // B's faces keep their IDs after A's.
  EXPECT_EQ(b.nn, 0);
  EXPECT_EQ(b.x, nullptr);
}

TEST(Fyx3Glue, AnEmptyFirstGridTakesTheSecond)
{
  GlueGrid a, b;
  a.tri = fyx3_fix::copy_array(std::vector<INT_>{0, 0, 0});
  a.x = fyx3_fix::copy_array(std::vector<double>{0, 0, 0});
  glue_from_tets(fixtures::kuhn_cube(1), 0.0, b);
  ASSERT_EQ(glue(a, b, 1, 0), 0);
  EXPECT_EQ(a.nt, 12);
  EXPECT_EQ(a.nn, 8);
  EXPECT_EQ(a.ne[0], 6);
  glue_expect_closed(a);
  // Array 2 missing in A: its entries for B's faces are B's.
  EXPECT_EQ(a.pf[1][1], 1);
}

TEST(Fyx3Glue, MatchedNodesWithoutAPartnerFaceKeepTheirFaces)
{
  GlueGrid a, b;
  glue_from_tets(fixtures::kuhn_cube(1), 0.0, a);
  // B: the square x = 1 cut along the diagonal A does not use.
  std::set<std::pair<INT_, INT_>> diag;
  for (INT_ i = 1; i <= a.nt; ++i) {
    const INT_ *t = &a.tri[3 * i];
    bool on = true;
    for (int c = 0; c < 3; ++c)
      on = on && a.x[3 * t[c]] == 1.0;
    if (on)
      for (int c = 0; c < 3; ++c)
        diag.insert(std::minmax(t[c], t[(c + 1) % 3]));
  }
  const std::vector<double> bx{0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1};
  b.nn = 4;
  b.x = fyx3_fix::copy_array(bx);
  // Corners (0,0) (1,0) (1,1) (0,1) in (y, z); pick the diagonal A lacks.
  auto a_node = [&](double y, double z) {
    for (INT_ i = 1; i <= a.nn; ++i)
      if (a.x[3 * i] == 1.0 && a.x[3 * i + 1] == y && a.x[3 * i + 2] == z)
        return i;
    return INT_{0};
  };
  const bool a_has_02 = diag.count(std::minmax(a_node(0, 0), a_node(1, 1))) == 1;
  b.nt = 2;
  b.tri = fyx3_fix::copy_array(a_has_02 ? std::vector<INT_>{0, 0, 0, 1, 2, 4, 2, 3, 4}
                                        : std::vector<INT_>{0, 0, 0, 1, 2, 3, 1, 3, 4});
  ASSERT_EQ(glue(a, b, 1, 0), 0);
  EXPECT_EQ(a.nt, 14);
  EXPECT_EQ(a.nn, 8);
}

TEST(Fyx3Glue, MatchModeTwoKeepsTheSecondGridsCoordinates)
{
  GlueGrid a, b;
  glue_from_tets(fixtures::kuhn_cube(1), 0.0, a);
  glue_from_tets(fixtures::kuhn_cube(1), 1.0, b);
  for (INT_ i = 1; i <= b.nn; ++i)
    if (b.x[3 * i] == 1.0)
      b.x[3 * i + 1] += 1e-9;
  ASSERT_EQ(glue(a, b, 2, 0), 0);
  EXPECT_EQ(a.nn, 12);
  EXPECT_EQ(a.nt, 20);
  int moved = 0;
  for (INT_ i = 1; i <= a.nn; ++i)
    if (a.x[3 * i] == 1.0) {
      const double y = a.x[3 * i + 1];
      EXPECT_TRUE(y == 1e-9 || y == 1.0 + 1e-9) << y;
      ++moved;
    }
  EXPECT_EQ(moved, 4);
}

TEST(Fyx3Glue, SplitModeRecordsTheFaceOfACoarseCubeBesideFineOnes)
{
  GlueGrid a, b;
  glue_from_hexes(fyx3_fix::hex_grid(0, 0, 0, 1, 1, 1, 2.0), a);
  glue_from_hexes(fyx3_fix::hex_grid(2, 0, 0, 2, 2, 2, 1.0), b);
  ASSERT_EQ(glue(a, b, 1, 1), 0);
  EXPECT_EQ(a.nq, 5 + 20);
  EXPECT_EQ(a.ne[3], 9);
  // B's corners at x = 2 merge with A's; its midpoints stay (the centre
  // becomes an inner node).
  EXPECT_EQ(a.nn, 8 + 27 - 4);
  // The +x face meets four finer faces; the four side faces of the coarse
  // cube keep a hanging node each on their edge at x = 2.
  ASSERT_EQ(a.ns, 5);
  INT_ s2 = 0;
  for (INT_ s = 1; s <= a.ns; ++s) {
    EXPECT_EQ(a.shex[s], 1);
    if (a.sface[s] == 2)
      s2 = s;
    else
      EXPECT_EQ(std::count(&a.srec[9 * s], &a.srec[9 * s] + 5, 0), 4) << s;
  }
  ASSERT_NE(s2, 0);
  const INT_ *r = &a.srec[9 * s2];
  for (int m = 0; m < 9; ++m)
    ASSERT_GT(r[m], 0);
  for (int e = 0; e < 4; ++e)
    for (int d = 0; d < 3; ++d)
      EXPECT_DOUBLE_EQ(a.x[3 * r[e] + d], 0.5 * (a.x[3 * r[5 + e] + d] + a.x[3 * r[5 + (e + 1) % 4] + d]));
  EXPECT_DOUBLE_EQ(a.x[3 * r[4]], 2.0);
  EXPECT_DOUBLE_EQ(a.x[3 * r[4] + 1], 1.0);
  EXPECT_DOUBLE_EQ(a.x[3 * r[4] + 2], 1.0);
  glue_expect_clean(a);
  // The hexahedra of B follow A's, the quads of B point at them.
  for (INT_ q = 1; q <= a.nq; ++q)
    EXPECT_TRUE(a.qhex[q] >= 1 && a.qhex[q] <= 9);
}

TEST(Fyx3Glue, PartialHangingNodesKeepTheCoarseQuadWithZeros)
{
  GlueGrid a, b;
  glue_from_hexes(fyx3_fix::hex_grid(0, 0, 0, 1, 1, 1, 2.0), a);
  glue_from_hexes(fyx3_fix::hex_grid(2, 0, 0, 1, 1, 1, 1.0), b);
  ASSERT_EQ(glue(a, b, 1, 1), 0);
  // The +x face and the two side faces that meet the fine cube's edges.
  ASSERT_EQ(a.ns, 3);
  INT_ s2 = 0;
  for (INT_ s = 1; s <= a.ns; ++s)
    if (a.sface[s] == 2)
      s2 = s;
  ASSERT_NE(s2, 0);
  const INT_ *r = &a.srec[9 * s2];
  int zeros = 0;
  for (int m = 0; m < 5; ++m)
    zeros += r[m] == 0;
  EXPECT_EQ(zeros, 2);
  // The coarse quad stays and points at its record.
  int with_record = 0;
  for (INT_ q = 1; q <= a.nq; ++q)
    with_record += a.qsplit[q] == s2;
  EXPECT_EQ(with_record, 1);
  EXPECT_EQ(a.nq, 12);
}

// The volume the quads enclose (planar quads, any consistent orientation).
double glue_quad_volume(const GlueGrid &g)
{
  double v = 0;
  for (INT_ q = 1; q <= g.nq; ++q) {
    const INT_ *n = &g.quad[4 * q];
    const double *p[4] = {g.node(n[0]), g.node(n[1]), g.node(n[2]), g.node(n[3])};
    double d1[3], d2[3], c[3];
    for (int k = 0; k < 3; ++k) {
      d1[k] = p[2][k] - p[0][k];
      d2[k] = p[3][k] - p[1][k];
      c[k] = 0.25 * (p[0][k] + p[1][k] + p[2][k] + p[3][k]);
    }
    const double a[3] = {0.5 * (d1[1] * d2[2] - d1[2] * d2[1]), 0.5 * (d1[2] * d2[0] - d1[0] * d2[2]),
                         0.5 * (d1[0] * d2[1] - d1[1] * d2[0])};
    v += (c[0] * a[0] + c[1] * a[1] + c[2] * a[2]) / 3;
  }
  return std::fabs(v);
}

// The coarse cube's +x face (hexahedron 1, face 2) recorded as split, with
// all nine of its nodes (corners, midpoints, centre).
void glue_expect_coarse_face_split(const GlueGrid &a)
{
  INT_ s2 = 0;
  for (INT_ s = 1; s <= a.ns; ++s)
    if (a.shex[s] == 1 && a.sface[s] == 2)
      s2 = s;
  ASSERT_NE(s2, 0);
  for (int m = 0; m < 9; ++m)
    EXPECT_GT(a.srec[9 * s2 + m], 0);
}

// The quads left in the plane x of the coarse cube's +x face (hexahedron 1,
// face 2): each a piece of that face, unsplit, within y_max and z_max.
int glue_coarse_face_pieces(const GlueGrid &a, double x, double y_max, double z_max)
{
  int pieces = 0;
  for (INT_ q = 1; q <= a.nq; ++q) {
    const INT_ *n = &a.quad[4 * q];
    bool on = true;
    for (int k = 0; k < 4; ++k)
      on = on && a.node(n[k])[0] == x;
    if (!on)
      continue;
    ++pieces;
    for (int k = 0; k < 4; ++k) {
      EXPECT_LE(a.node(n[k])[1], y_max);
      EXPECT_LE(a.node(n[k])[2], z_max);
    }
    EXPECT_EQ(a.qhex[q], 1);
    EXPECT_EQ(a.qface[q], 2);
    EXPECT_EQ(a.qsplit[q], 0);
  }
  return pieces;
}

TEST(Fyx3Glue, AQuarterOfASplitFaceWithoutAFinerCellStaysOnTheSurface)
{
  // The coarse cube's +x face meets seven of the eight fine cubes: every
  // midpoint and the centre of the face are fine nodes, but the quarter at
  // y, z < 1 has no fine cube beside it.
  GlueGrid a, b;
  glue_from_hexes(fyx3_fix::hex_grid(0, 0, 0, 1, 1, 1, 2.0), a);
  glue_from_hexes(fyx3_fix::hex_grid(2, 0, 0, 2, 2, 2, 1.0, {0}), b);
  ASSERT_EQ(glue(a, b, 1, 1), 0);
  glue_expect_clean(a);
  // The surface still encloses both grids: the quarter stays as a quad of
  // the coarse cube's face, facing the way the face did.
  EXPECT_NEAR(glue_quad_volume(a), 8.0 + 7.0, 1e-12);
  EXPECT_EQ(glue_coarse_face_pieces(a, 2.0, 1.0, 1.0), 1);
  // The face itself is recorded as split with all its nodes.
  glue_expect_coarse_face_split(a);
}

// A coarse cube of edge 4 at the origin and, beside its +x face, a block of
// cubes two or three levels finer (4 x 4 x 4 cubes of edge 1, or 8 x 8 x 8 of
// edge 0.5), less some cells of the block's layer against the face. No cube
// of the level between lies there: the face's quarters are tiled by four or
// sixteen fine faces each.
struct GlueFinerBlock {
  const char *name;
  int n;
  double h;
  std::vector<int> left_out;
  double volume;                   // enclosed by the glued quads
  int pieces;                      // quads left in the coarse face's plane
  double piece_y_max, piece_z_max; // the pieces' extent in y and z
};

class Fyx3GlueFinerBlock : public testing::TestWithParam<GlueFinerBlock>
{
};

TEST_P(Fyx3GlueFinerBlock, ACoarseFaceLeavesTheSurfaceWithTheFinerFacesThatTileIt)
{
  const GlueFinerBlock &c = GetParam();
  GlueGrid a, b;
  glue_from_hexes(fyx3_fix::hex_grid(0, 0, 0, 1, 1, 1, 4.0), a);
  glue_from_hexes(fyx3_fix::hex_grid(4, 0, 0, c.n, c.n, c.n, c.h, c.left_out), b);
  ASSERT_EQ(glue(a, b, 1, 1), 0);
  glue_expect_clean(a);
  // The quads enclose both grids: no fine face stays against the coarse
  // cube, and what no fine cube covers stays as pieces of the coarse face.
  EXPECT_NEAR(glue_quad_volume(a), c.volume, 1e-9);
  EXPECT_EQ(glue_coarse_face_pieces(a, 4.0, c.piece_y_max, c.piece_z_max), c.pieces);
  // The coarse face is recorded as split with its midpoints and centre.
  glue_expect_coarse_face_split(a);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, Fyx3GlueFinerBlock,
    testing::Values(GlueFinerBlock{"TwoLevelsFiner", 4, 1.0, {}, 128.0, 0, 0, 0},
                    GlueFinerBlock{"ThreeLevelsFiner", 8, 0.5, {}, 128.0, 0, 0, 0},
                    // The fine cube at the face's corner (y, z < 1) left out:
                    // that sixteenth of the face stays.
                    GlueFinerBlock{"OneFineCubeLeftOut", 4, 1.0, {0}, 127.0, 1, 1.0, 1.0},
                    // The four at the quarter y, z < 2: the quarter stays whole.
                    GlueFinerBlock{"AQuarterLeftOut", 4, 1.0, {0, 4, 16, 20}, 124.0, 1, 2.0, 2.0}),
    [](const testing::TestParamInfo<GlueFinerBlock> &info) { return std::string(info.param.name); });

TEST(Fyx3Glue, ACoarseFaceMetByTetrahedraLeavesNoQuarters)
{
  // A tetrahedral grid beside the coarse face has nodes at its midpoints
  // and centre but no quads: its trias cover the whole face.
  GlueGrid a, b;
  glue_from_hexes(fyx3_fix::hex_grid(0, 0, 0, 1, 1, 1, 2.0), a);
  glue_from_tets(fixtures::kuhn_cube(2, 2.0), 2.0, b);
  ASSERT_EQ(glue(a, b, 1, 1), 0);
  EXPECT_EQ(a.nq, 5);
  for (INT_ q = 1; q <= a.nq; ++q)
    EXPECT_NE(a.qface[q], 2) << q;
}

TEST(Fyx3Glue, AFailedGrowthLeavesTheFirstGridAsItCame)
{
  for (long n = 1;; ++n) {
    GlueGrid a, b;
    glue_from_tets(fixtures::kuhn_cube(1), 0.0, a);
    glue_from_tets(fixtures::kuhn_cube(1), 1.0, b);
    const std::vector<INT_> tri0(a.tri, a.tri + 3 * (a.nt + 1));
    const std::vector<double> x0(a.x, a.x + 3 * (a.nn + 1));
    fixtures::CapturedLines lines;
    ug_fail_allocation_after(n);
    const int status = glue(a, b, 1, 0);
    ug_fail_allocation_after(0);
    if (status == 0) {
      EXPECT_EQ(a.nt, 20);
      break;
    }
    EXPECT_TRUE(status == 102509 || status == 100302 || (status >= 101900 && status <= 101903)) << status;
    EXPECT_EQ(a.nt, 12);
    EXPECT_EQ(a.nn, 8);
    EXPECT_EQ(a.ne[0], 6);
    EXPECT_EQ(std::vector<INT_>(a.tri, a.tri + 3 * (a.nt + 1)), tri0);
    EXPECT_EQ(std::vector<double>(a.x, a.x + 3 * (a.nn + 1)), x0);
    EXPECT_EQ(b.nt, 12);
    ASSERT_LT(n, 200);
  }
}

TEST(Fyx3Extract, AGroupComesOutClosedAndRenumbered)
{
  // Two separate cubes' surfaces as groups 1 and 2; group 2 extracted.
  GlueGrid a, b;
  glue_from_tets(fixtures::kuhn_cube(1), 0.0, a);
  glue_from_tets(fixtures::kuhn_cube(1), 3.0, b);
  ASSERT_EQ(glue(a, b, 1, 0), 0);
  ASSERT_EQ(a.nt, 24);
  std::vector<INT_> grp(25);
  for (INT_ i = 1; i <= 24; ++i)
    grp[i] = a.x[3 * a.tri[3 * i]] > 2 ? 2 : 1;
  INT_ nt = 0, nn = 0, nq = 0, ns = 0;
  INT_ *o1 = nullptr, *o2 = nullptr, *ot = nullptr, *oq = nullptr, *os = nullptr, *o3 = nullptr,
       *o4 = nullptr, *oqs = nullptr;
  double *or1 = nullptr, *or2 = nullptr, *ox = nullptr;
  ASSERT_EQ(fyx3_extract_surf(2, a.nt, a.nn, 0, 0, &nt, &nn, &nq, &ns, nullptr, a.pf[1], grp.data(), a.tri,
                              a.quad, nullptr, nullptr, nullptr, nullptr, &o1, &o2, &ot, &oq, &os, &o3, &o4,
                              &oqs, nullptr, nullptr, a.x, &or1, &or2, &ox),
            0);
  EXPECT_EQ(nt, 12);
  EXPECT_EQ(nn, 8);
  EXPECT_EQ(o1, nullptr);
  ASSERT_NE(o2, nullptr);
  GlueGrid g;
  g.nt = nt;
  g.nn = nn;
  g.nnodeb = nn;
  g.tri = ot;
  g.x = ox;
  glue_expect_clean(g);
  glue_expect_closed(g);
  for (INT_ i = 1; i <= nn; ++i)
    EXPECT_GE(ox[3 * i], 3.0);
  for (INT_ *p : {o1, o2, oq, os, o3, o4, oqs})
    ug_free(p);
  ug_free(or1);
  ug_free(or2);
}

} // namespace
