// Flag passes on small surfaces (automatic BL-intersecting codes, surface
// IDs, regions, reconnection flags, sets without BL-generating faces) and
// the splitting of quads into trias.
#include "bsurf_test_util.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

using bsurf_test::Surface;
using fixtures::cube_surface;

namespace
{

// Adds an nu x nv grid of cells spanned by u and v from origin, each cell two
// trias with normal u x v; coincident points share a node.
struct BflagBuilder {
  Surface &s;
  std::map<std::tuple<long, long, long>, INT_> nodes;
  INT_ node(double x, double y, double z)
  {
    const auto key = std::make_tuple(std::lround(x * 1e6), std::lround(y * 1e6), std::lround(z * 1e6));
    auto it = nodes.find(key);
    if (it != nodes.end())
      return it->second;
    s.xyz.insert(s.xyz.end(), {x, y, z});
    nodes.emplace(key, ++s.nnode);
    return s.nnode;
  }
  void grid(const double o[3], const double u[3], const double v[3], int nu, int nv, INT_ code, INT_ id)
  {
    auto at = [&](int i, int j) {
      return node(o[0] + i * u[0] + j * v[0], o[1] + i * u[1] + j * v[1], o[2] + i * u[2] + j * v[2]);
    };
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nv; ++j) {
        const INT_ a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        s.tria.insert(s.tria.end(), {a, b, c, a, c, d});
        s.bc.insert(s.bc.end(), {code, code});
        s.id.insert(s.id.end(), {id, id});
        s.rf.insert(s.rf.end(), {0, 0});
        s.ntria += 2;
      }
  }
};

} // namespace

TEST(SetbcpTest, PlanarPatchBesideBlSurfaceByMinimumSize)
{
  // A floor strip of 5 cells (10 trias, code 1) meeting a wall (code -1)
  // along the x axis.
  for (const auto &[minimum, want] : {std::pair{10, 2}, std::pair{11, 1}}) {
    Surface s;
    BflagBuilder b{s, {}};
    const double o[3] = {0, 0, 0}, ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
    b.grid(o, ex, ey, 5, 1, 1, 1);
    b.grid(o, ez, ex, 1, 5, -1, 2);
    s.neighbours();
    ru3_setbcp(1, s.ntria, minimum, s.bc.data(), s.nbr.data(), s.id.data(), s.tria.data(), s.fw1.data(), 10.0,
               s.fw2.data(), s.xyz.data());
    for (INT_ f = 1; f <= s.ntria; ++f)
      EXPECT_EQ(s.bc[f], f <= 10 ? want : -1) << "face " << f << " minimum " << minimum;
  }
}

TEST(IdibfTest, CubeIdsByDihedralAngle)
{
  struct Case {
    double angle;
    INT_ ids;
  };
  for (const Case c : {Case{135.0, 6}, Case{45.0, 1}}) {
    Surface s(cube_surface(2));
    std::fill(s.id.begin() + 1, s.id.end(), 0);
    s.neighbours();
    CapturedOutput out = capture_output([&] {
      ru3_idibf(2, 1, s.ntria, s.bc.data(), s.nbr.data(), s.id.data(), s.tria.data(), s.fw1.data(), c.angle,
                s.xyz.data());
    });
    EXPECT_EQ(out.out, ug_sprintf("Boundary ID        : IDs               =%10i\n", c.ids));
    EXPECT_EQ(*std::max_element(s.id.begin() + 1, s.id.end()), c.ids);
    if (c.ids == 6) { // same ID exactly on the same side
      for (INT_ f = 1; f <= s.ntria; ++f)
        for (INT_ g = 1; g <= s.ntria; ++g) {
          ASSERT_EQ(s.id[f] == s.id[g], (f - 1) / 8 == (g - 1) / 8);
        }
    }
  }
  // IDs that already differ stay.
  Surface s(cube_surface(2));
  const auto ids = s.id;
  s.neighbours();
  ru3_idibf(0, 1, s.ntria, s.bc.data(), s.nbr.data(), s.id.data(), s.tria.data(), s.fw1.data(), 135.0,
            s.xyz.data());
  EXPECT_EQ(s.id, ids);
}

TEST(IrfibfTest, FixedAcrossIdsAndAtThreeFaceNodes)
{
  // Cube: an edge is fixed exactly when it separates two sides.
  Surface s(cube_surface(2));
  s.neighbours();
  ru3_irfibf(s.ntria, s.nnode, s.bc.data(), s.nbr.data(), s.id.data(), s.tria.data(), s.rf.data(),
             s.node_work.data());
  for (INT_ f = 1; f <= s.ntria; ++f)
    for (int k = 0; k < 3; ++k) {
      const INT_ g = s.nbr[3 * f + k];
      const bool other_side = s.id[g] != s.id[f];
      // Edges ending at a cube corner that only three trias share are fixed
      // too; the diagonal split leaves two such corners per side pair.
      if (other_side) {
        EXPECT_TRUE(s.rf[f] & (1 << k)) << f << " " << k;
      }
    }
  // Tetrahedron surface: every node has three faces, every edge is fixed.
  Surface t;
  t.nnode = 4;
  t.xyz.insert(t.xyz.end(), {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
  t.tria.insert(t.tria.end(), {1, 2, 3, 1, 4, 2, 2, 4, 3, 1, 3, 4});
  t.bc.insert(t.bc.end(), {1, 1, 1, 1});
  t.id.insert(t.id.end(), {1, 1, 1, 1});
  t.rf.insert(t.rf.end(), {0, 0, 0, 0});
  t.ntria = 4;
  t.neighbours();
  ru3_irfibf(t.ntria, t.nnode, t.bc.data(), t.nbr.data(), t.id.data(), t.tria.data(), t.rf.data(),
             t.node_work.data());
  EXPECT_EQ(t.rf, (std::vector<INT_>{0, 7, 7, 7, 7}));
  // Interior edges of a flat side stay free.
  Surface c(cube_surface(3));
  c.neighbours();
  ru3_irfibf(c.ntria, c.nnode, c.bc.data(), c.nbr.data(), c.id.data(), c.tria.data(), c.rf.data(),
             c.node_work.data());
  int free_edges = 0;
  for (INT_ f = 1; f <= c.ntria; ++f)
    for (int k = 0; k < 3; ++k)
      free_edges += (c.rf[f] & (1 << k)) == 0;
  // Per side of 3 x 3 cells: 9 diagonals and 12 inner grid edges, each seen
  // from both faces.
  EXPECT_EQ(free_edges, 6 * 2 * (9 + 12));
}

TEST(IblisibfTest, TouchingPatchesOfTwoIdsAreTwoRegions)
{
  Surface s(cube_surface(2));
  for (INT_ f = 1; f <= s.ntria; ++f)
    s.bc[f] = s.id[f] <= 2 ? 2 : (s.id[f] == 3 ? -1 : 1);
  s.neighbours();
  INT_ nreg = -1;
  ru3_iblisibf(1, s.ntria, &nreg, s.bc.data(), s.nbr.data(), s.id.data(), s.fw1.data(), s.fw2.data());
  EXPECT_EQ(nreg, 2);
  for (INT_ f = 1; f <= s.ntria; ++f)
    EXPECT_EQ(s.fw2[f], s.id[f] <= 2 ? s.id[f] : (s.id[f] == 3 ? -1 : 0)) << f;
  // Mode 2 looks for code 7 only.
  ru3_iblisibf(2, s.ntria, &nreg, s.bc.data(), s.nbr.data(), s.id.data(), s.fw1.data(), s.fw2.data());
  EXPECT_EQ(nreg, 0);
}

TEST(ChkblisbcTest, OnlyTheSetWithoutBlFacesIsConverted)
{
  // Side x = 0: a middle patch of code 2 (touching nothing BL-generating);
  // side x = 1: a middle patch of code 2 ringed by code -1.
  Surface s(cube_surface(4));
  auto middle = [&](INT_ f) {
    double c[3] = {0, 0, 0};
    for (int v = 0; v < 3; ++v)
      for (int a = 0; a < 3; ++a)
        c[a] += s.xyz[3 * static_cast<std::size_t>(s.tria[3 * f + v]) + a] / 3;
    return c[1] > 0.25 && c[1] < 0.75 && c[2] > 0.25 && c[2] < 0.75;
  };
  for (INT_ f = 1; f <= s.ntria; ++f)
    if (s.id[f] == 1 && middle(f))
      s.bc[f] = 2;
    else if (s.id[f] == 2)
      s.bc[f] = middle(f) ? 2 : -1;
  s.neighbours();
  INT_ nset = 0;
  ru3_iblisibf(1, s.ntria, &nset, s.bc.data(), s.nbr.data(), s.id.data(), s.fw1.data(), s.fw2.data());
  ASSERT_EQ(nset, 2);
  ru3_chkblisbc(1, s.ntria, &nset, s.nnode, s.bc.data(), s.node_work.data(), s.fw2.data(), s.tria.data(),
                s.rf.data());
  EXPECT_EQ(nset, 1);
  for (INT_ f = 1; f <= s.ntria; ++f) {
    if (s.id[f] == 1) {
      EXPECT_EQ(s.bc[f], 1) << f;
    } else if (s.id[f] == 2) {
      EXPECT_EQ(s.bc[f], middle(f) ? 2 : -1) << f;
    }
  }
}

TEST(IrfibfmTest, CodesFixOrFreeFaces)
{
  const std::vector<INT_> bc{0, 1, 3, -6, 990, 7};
  for (const auto &[mode, want] : {std::pair{0, std::vector<INT_>{0, 2, 7, 7, 7, 2}},
                                   std::pair{1, std::vector<INT_>{0, 2, 0, 0, 7, 2}}}) {
    std::vector<INT_> rf{0, 2, 2, 2, 2, 2};
    ru3_irfibfm(mode, 5, bc.data(), rf.data());
    EXPECT_EQ(rf, want);
  }
}

// ---------------------------------------------------------------------------
// Quads into trias
// ---------------------------------------------------------------------------

namespace
{

// Quads (4 nodes each) and trias over given points, with every array the
// splitter grows, held in counted memory as the callers hold them.
struct QtriaCase {
  INT_ nt = 0, nq = 0;
  INT_ *bc = nullptr, *id = nullptr, *mark = nullptr, *tria = nullptr, *rf = nullptr, *rec = nullptr;
  std::vector<INT_> quad{0, 0, 0, 0};
  std::vector<double> xyz{0, 0, 0};
  QtriaCase(const std::vector<double> &points, const std::vector<INT_> &trias, const std::vector<INT_> &quads,
            const std::vector<INT_> &codes)
  {
    xyz.insert(xyz.end(), points.begin(), points.end());
    nt = static_cast<INT_>(trias.size() / 3);
    nq = static_cast<INT_>(quads.size() / 4);
    quad.insert(quad.end(), quads.begin(), quads.end());
    INT_ err = 0;
    const std::size_t nf = static_cast<std::size_t>(nt + nq) + 1;
    bc = ug_alloc_array<INT_>(&err, nf);
    id = ug_alloc_array<INT_>(&err, nf);
    mark = ug_alloc_array<INT_>(&err, nf);
    rf = ug_alloc_array<INT_>(&err, nf);
    tria = ug_alloc_array<INT_>(&err, 3 * static_cast<std::size_t>(nt + 1));
    for (std::size_t f = 0; f < nf; ++f) {
      bc[f] = f >= 1 ? codes[f - 1] : 0;
      id[f] = static_cast<INT_>(10 + f);
      mark[f] = -1;
      rf[f] = 3;
    }
    tria[0] = tria[1] = tria[2] = 0;
    std::copy(trias.begin(), trias.end(), tria + 3);
  }
  ~QtriaCase()
  {
    for (INT_ *a : {bc, id, mark, tria, rf, rec})
      ug_free(a);
  }
  int split(INT_ selective)
  {
    return ru3_qtria(1, selective, &nt, &nq, &bc, &id, &mark, &tria, quad.data(), &rec, &rf, xyz.data());
  }
  std::vector<INT_> tri(INT_ f) const { return {tria[3 * f], tria[3 * f + 1], tria[3 * f + 2]}; }
};

// A rhombus with its obtuse corners at 2 and 4, and two trias that use its
// corners again (nodes 5 and 6 are elsewhere).
const std::vector<double> qtria_rhombus{-1, 0, 0, 0, -0.5, 0, 1, 0, 0, 0, 0.5, 0, -1, -1, 0, 1, 1, 0};
const std::vector<double> qtria_square{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, -1, -1, 0, 2, 2, 0};

} // namespace

TEST(QtriaTest, DiagonalChoice)
{
  struct Case {
    const char *name;
    const std::vector<double> *points;
    bool others;
    std::vector<INT_> first, second;
  };
  const Case cases[] = {
      {"rhombus", &qtria_rhombus, true, {2, 3, 4}, {4, 1, 2}},
      {"square", &qtria_square, true, {1, 2, 3}, {3, 4, 1}},
      {"lone rhombus", &qtria_rhombus, false, {1, 2, 3}, {3, 4, 1}},
  };
  for (const Case &c : cases) {
    const std::vector<INT_> trias = c.others ? std::vector<INT_>{1, 2, 5, 3, 4, 6} : std::vector<INT_>{};
    const INT_ nt0 = static_cast<INT_>(trias.size() / 3);
    QtriaCase q(*c.points, trias, {1, 2, 3, 4}, std::vector<INT_>(static_cast<std::size_t>(nt0) + 1, -1));
    ASSERT_EQ(q.split(0), 0);
    EXPECT_EQ(q.nt, nt0 + 2) << c.name;
    EXPECT_EQ(q.nq, 0);
    EXPECT_EQ(q.tri(nt0 + 1), c.first) << c.name;
    EXPECT_EQ(q.tri(nt0 + 2), c.second) << c.name;
    for (INT_ f = nt0 + 1; f <= nt0 + 2; ++f) {
      EXPECT_EQ(q.rf[f], 5);
      EXPECT_EQ(q.rec[f], 1);
      EXPECT_EQ(q.id[f], 10 + nt0 + 1); // the quad's ID
      EXPECT_EQ(q.bc[f], -1);
    }
    for (INT_ f = 1; f <= q.nt; ++f)
      EXPECT_EQ(q.mark[f], 0);
  }
}

TEST(QtriaTest, SelectiveFlagAndFailures)
{
  // Two squares side by side: quad 1 code 1, quad 2 code -1.
  const std::vector<double> pts{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0};
  const std::vector<INT_> quads{1, 2, 3, 4, 2, 5, 6, 3};
  {
    QtriaCase q(pts, {}, quads, {1, -1});
    ASSERT_EQ(q.split(1), 0);
    EXPECT_EQ(q.nt, 2);
    EXPECT_EQ(q.nq, 1);
    EXPECT_EQ((std::vector<INT_>{q.quad[4], q.quad[5], q.quad[6], q.quad[7]}),
              (std::vector<INT_>{1, 2, 3, 4}));
    EXPECT_EQ((std::vector<INT_>{q.bc[1], q.bc[2], q.bc[3]}), (std::vector<INT_>{-1, -1, 1}));
    EXPECT_EQ((std::vector<INT_>{q.id[1], q.id[2], q.id[3]}), (std::vector<INT_>{12, 12, 11}));
    EXPECT_EQ((std::vector<INT_>{q.rf[1], q.rf[2], q.rf[3]}), (std::vector<INT_>{5, 5, 0}));
    EXPECT_EQ((std::vector<INT_>{q.rec[1], q.rec[2]}), (std::vector<INT_>{2, 2}));
  }
  {
    QtriaCase q(pts, {}, quads, {1, -1});
    ASSERT_EQ(q.split(0), 0);
    EXPECT_EQ(q.nt, 4);
    EXPECT_EQ(q.nq, 0);
  }
  {
    QtriaCase q(pts, {}, {}, {});
    EXPECT_EQ(q.split(0), 0);
    EXPECT_EQ(q.nt, 0);
    EXPECT_EQ(q.rec, nullptr);
  }
  // An allocation failure at any point changes nothing.
  for (long n = 1;; ++n) {
    QtriaCase q(pts, {1, 2, 5}, quads, {1, 1, -1});
    const std::vector<INT_> quad_before = q.quad;
    ug_fail_allocation_after(n);
    int status = -1;
    const auto out = capture_output([&] { status = q.split(1); });
    ug_fail_allocation_after(0);
    if (status == 0)
      break;
    EXPECT_EQ(status, 100300);
    EXPECT_EQ(out.err, "*** ERROR 100300 : unable to allocate required memory ***\n");
    EXPECT_EQ(q.nt, 1);
    EXPECT_EQ(q.nq, 2);
    EXPECT_EQ(q.quad, quad_before);
    EXPECT_EQ(q.tri(1), (std::vector<INT_>{1, 2, 5}));
    EXPECT_EQ((std::vector<INT_>{q.bc[1], q.bc[2], q.bc[3], q.id[2], q.mark[3], q.rf[3]}),
              (std::vector<INT_>{1, 1, -1, 12, -1, 3}));
    EXPECT_EQ(q.rec, nullptr);
  }
}

TEST(QtriaRecdTest, DiagonalsLeaveCubeCorners)
{
  // The cube's boundary as quads (BC -1), split with the record kept.
  const auto g = cube_surface(2, true);
  std::vector<double> pts(g.xyz.begin() + 3, g.xyz.end());
  std::vector<INT_> quads(g.quad.begin() + 4, g.quad.end());
  QtriaCase q(pts, {}, quads, std::vector<INT_>(static_cast<std::size_t>(g.nquad), -1));
  ASSERT_EQ(q.split(0), 0);
  Surface s;
  s.nnode = g.nnode;
  s.ntria = q.nt;
  s.xyz = g.xyz;
  s.tria.assign(q.tria, q.tria + 3 * (q.nt + 1));
  s.bc.assign(q.bc, q.bc + q.nt + 1);
  s.id.assign(q.id, q.id + q.nt + 1);
  s.rf.assign(q.rf, q.rf + q.nt + 1);
  s.neighbours();
  auto trias_at = [&](INT_ v) {
    int n = 0;
    for (INT_ f = 1; f <= s.ntria; ++f)
      for (int k = 0; k < 3; ++k)
        n += s.tria[3 * f + k] == v;
    return n;
  };
  auto corner = [&](INT_ v) {
    for (int a = 0; a < 3; ++a)
      if (s.xyz[3 * static_cast<std::size_t>(v) + a] != 0.0 &&
          s.xyz[3 * static_cast<std::size_t>(v) + a] != 1.0)
        return false;
    return true;
  };
  int diagonal_corners = 0;
  for (INT_ v = 1; v <= s.nnode; ++v)
    diagonal_corners += corner(v) && trias_at(v) > 3;
  ASSERT_GT(diagonal_corners, 0);
  std::vector<INT_> corners(static_cast<std::size_t>(s.nnode) + 1);
  // A flat angle for corners finds none: nothing changes.
  const auto before = s.tria;
  ru3_qtria_recd(s.ntria, s.nnode, s.bc.data(), s.nbr.data(), s.node_work.data(), s.tria.data(), q.rec,
                 s.rf.data(), corners.data(), s.xyz.data(), 10.0, 120.0);
  EXPECT_EQ(s.tria, before);
  // Right angles count as sharp with 100: the eight corners are found and
  // every diagonal leaves them.
  ru3_qtria_recd(s.ntria, s.nnode, s.bc.data(), s.nbr.data(), s.node_work.data(), s.tria.data(), q.rec,
                 s.rf.data(), corners.data(), s.xyz.data(), 100.0, 120.0);
  int found = 0;
  for (INT_ v = 1; v <= s.nnode; ++v) {
    found += corners[v];
    if (corner(v)) {
      EXPECT_EQ(trias_at(v), 3) << v;
    }
  }
  EXPECT_EQ(found, 8);
  // Still a closed, consistently oriented surface.
  std::vector<INT_> mark(static_cast<std::size_t>(s.ntria) + 1);
  EXPECT_EQ(ru3_chkb(1, 1, 0, s.ntria, s.bc.data(), s.nbr.data(), s.tria.data(), mark.data()), 0);
}
