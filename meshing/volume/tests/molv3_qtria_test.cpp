// Transition pyramids: creation, repair, the pyramid-region spacing, the
// sub-grid and the merge, and whole runs with "-quadp" checked by the
// oracle.
#include "molv3_run_fixture.h"
#include "ug_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

template <class T> T *qtria_copy(const std::vector<T> &v)
{
  INT_ error = 0;
  T *a = ug_alloc_array<T>(&error, v.size());
  std::copy(v.begin(), v.end(), a);
  return a;
}

// A surface as the pyramid step gets it: each quad split into the trias
// (a, b, c), (a, c, d) after the plain trias, iqibf naming the quad; quad q
// has ID 10 + q (its BC code bc). The arrays are the counted ones the step
// grows and frees.
struct QtriaSurface {
  INT_ nbface = 0, mbface = 0, nnode = 0, mnode = 0, npyr = 0, nquad = 0;
  INT_ *ibcibf = nullptr, *idibf = nullptr, *ierribf = nullptr, *inibf = nullptr, *inielc5 = nullptr,
       *iniq = nullptr, *iqibf = nullptr, *irfibf = nullptr;
  double *del = nullptr, *ds = nullptr, *x = nullptr;

  QtriaSurface(const volume_fixtures::Surface &s, INT_ bc = 1, double ds_value = 0.0)
  {
    std::vector<INT_> b{0}, id{0}, tri{0, 0, 0}, qi{0};
    for (INT_ f = 1; f <= s.nbface; ++f) {
      tri.insert(tri.end(), {s.inibf[3 * f], s.inibf[3 * f + 1], s.inibf[3 * f + 2]});
      b.push_back(1);
      id.push_back(s.idibf[f]);
      qi.push_back(0);
    }
    for (INT_ q = 1; q <= s.nquad; ++q) {
      const INT_ *n = &s.iniq[4 * q];
      tri.insert(tri.end(), {n[0], n[1], n[2], n[0], n[2], n[3]});
      for (int k = 0; k < 2; ++k) {
        b.push_back(bc);
        id.push_back(10 + q);
        qi.push_back(q);
      }
    }
    nbface = mbface = static_cast<INT_>(qi.size()) - 1;
    nnode = mnode = s.nnode;
    ibcibf = qtria_copy(b);
    idibf = qtria_copy(id);
    inibf = qtria_copy(tri);
    iqibf = qtria_copy(qi);
    irfibf = qtria_copy(std::vector<INT_>(qi.size(), 0));
    ierribf = qtria_copy(std::vector<INT_>(qi.size(), -1));
    x = qtria_copy(s.x);
    del = qtria_copy(std::vector<double>(s.nnode + 1, 0.1));
    ds = qtria_copy(std::vector<double>(s.nnode + 1, ds_value));
  }
  ~QtriaSurface()
  {
    for (INT_ *a : {ibcibf, idibf, ierribf, inibf, inielc5, iniq, iqibf, irfibf})
      ug_free(a);
    for (double *a : {del, ds, x})
      ug_free(a);
  }
  QtriaSurface(const QtriaSurface &) = delete;
  QtriaSurface &operator=(const QtriaSurface &) = delete;

  int create(INT_ msetqp = 1, double cdfqp = 0.5)
  {
    return molv3_qtria_pyramid_create(0, msetqp, &nbface, &mbface, &npyr, &nnode, &mnode, &nquad, cdfqp,
                                      &ibcibf, &idibf, &ierribf, &inibf, &inielc5, &iniq, &iqibf, &irfibf,
                                      &del, &ds, &x);
  }
  int check(double cdfnqp = 0.25, double angqmax = 160.0)
  {
    return molv3_qtria_pyramid_check(0, &nbface, npyr, &nnode, nquad, ibcibf, idibf, ierribf, angqmax, cdfnqp,
                                     1e-12, inibf, inielc5, iniq, iqibf, irfibf, del, ds, x);
  }
  std::array<double, 3> node(INT_ n) const { return {x[3 * n], x[3 * n + 1], x[3 * n + 2]}; }
  // The pyramids made, as the volume oracle reads a grid.
  volume_oracle::Grid pyramids() const
  {
    volume_oracle::Grid g;
    g.nnode = nnode;
    g.x = x;
    g.npyr = npyr;
    g.pyr = inielc5;
    return g;
  }
  // Height of pyramid p's apex over its base plane (signed along the base
  // normal), and the mean side of the base.
  double height(INT_ p) const
  {
    const INT_ *q = &iniq[4 * p];
    const auto S = node(q[0]), P = node(q[1]), Q = node(q[2]), R = node(q[3]), A = node(inielc5[5 * p + 2]);
    const double a[3] = {Q[0] - S[0], Q[1] - S[1], Q[2] - S[2]},
                 b[3] = {R[0] - P[0], R[1] - P[1], R[2] - P[2]};
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    double h = 0.0;
    for (int c = 0; c < 3; ++c)
      h += (A[c] - 0.25 * (S[c] + P[c] + Q[c] + R[c])) * n[c] / ln;
    return h;
  }
  double mean_side(INT_ p) const
  {
    const INT_ *q = &iniq[4 * p];
    double m = 0.0;
    for (int k = 0; k < 4; ++k) {
      const auto a = node(q[k]), b = node(q[(k + 1) % 4]);
      m += 0.25 * std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    }
    return m;
  }
};

// The unit cube of 6 quads as a body meshed around (normals away from it).
volume_fixtures::Surface qtria_outer_cube()
{
  volume_fixtures::Surface s = volume_fixtures::cube_of_quads();
  s.flip();
  return s;
}

// The state the pyramid step leaves behind, emptied after each test.
struct QtriaState {
  INT_ nnode = 0, nbface = 0, nquad = 0, npyr = 0;
  INT_ *ibcibf = nullptr, *idibf = nullptr, *inibf = nullptr, *iniq = nullptr, *inielc5 = nullptr;
  double *x = nullptr;
  QtriaState()
  {
    molv3_qtria_pyramid_get(&nnode, &nbface, &nquad, &npyr, &ibcibf, &idibf, &inibf, &iniq, &inielc5, &x);
  }
};

// A grid record over a QtriaSurface with the run's parameters; the arrays
// the step leaves in the record go back to the surface to be freed.
struct QtriaRecord {
  QtriaSurface s;
  MOLV3_GG_Struct gg;
  UG_Param_Struct *param = nullptr;
  QtriaRecord(const volume_fixtures::Surface &surface, const std::vector<std::string> &words, INT_ bc = 1)
      : s(surface, bc)
  {
    Argv a(words);
    EXPECT_EQ(molv3_setup_param(0, a.argc, a.get(), &param), 0);
    gg.nbface = gg.nbface2 = gg.mbface = s.nbface;
    gg.nnode = gg.mnode = gg.nnodeb = gg.nnodeb2 = s.nnode;
    gg.inode_first = s.nnode + 1;
    gg.crealloc = 1.5;
    gg.nmnrealloc = 10;
    gg.ibcibf = s.ibcibf;
    gg.idibf = s.idibf;
    gg.ierribf = s.ierribf;
    gg.inibf = s.inibf;
    gg.iqibf = s.iqibf;
    gg.irfibf = s.irfibf;
    gg.x = s.x;
  }
  int run(INT_ mode = 1) { return molv3_qtria_pyramid(mode, 0, &s.del, &s.ds, &gg, param); }
  ~QtriaRecord()
  {
    s.ibcibf = gg.ibcibf;
    s.idibf = gg.idibf;
    s.ierribf = gg.ierribf;
    s.inibf = gg.inibf;
    s.iqibf = gg.iqibf;
    s.irfibf = gg.irfibf;
    s.x = gg.x;
    ug_free_param(param);
  }
};

class PyramidStep : public ::testing::Test
{
protected:
  void TearDown() override
  {
    molv3_qtria_pyramid_free();
    molv3_qtria_pyramid_free_df();
  }
};

} // namespace

TEST_F(PyramidStep, CubeOfSixQuadsGetsApexesOnTheDomainSide)
{
  QtriaSurface s(qtria_outer_cube());
  ASSERT_EQ(s.create(), 0);
  EXPECT_EQ(s.nquad, 6);
  EXPECT_EQ(s.npyr, 6);
  EXPECT_EQ(s.nnode, 8 + 6);
  EXPECT_EQ(s.nbface, 24);
  const double h0 = 0.5 * 1.0 / std::sqrt(2.0);
  for (INT_ p = 1; p <= 6; ++p) {
    // On the domain side: outside the cube, h0 from the base.
    EXPECT_NEAR(s.height(p), h0, 1e-12) << p;
    const auto A = s.node(s.inielc5[5 * p + 2]);
    EXPECT_EQ(s.inielc5[5 * p + 2], 8 + p);
    const bool outside = std::any_of(A.begin(), A.end(), [](double v) { return v < -0.3 || v > 1.3; });
    EXPECT_TRUE(outside) << p;
  }
  for (INT_ f = 1; f <= s.nbface; ++f) {
    const INT_ p = -s.iqibf[f];
    ASSERT_GE(p, 1);
    EXPECT_EQ(s.irfibf[f], 7);
    EXPECT_EQ(s.ierribf[f], 0);
    EXPECT_EQ(s.idibf[f], 10 + p);
    EXPECT_EQ(s.inibf[3 * f + 2], 8 + p);
  }
  // The quad codes and IDs follow the last face.
  for (INT_ q = 1; q <= 6; ++q)
    EXPECT_EQ(s.idibf[s.nbface + q], 10 + q);
  // Every pyramid is positive, its base the input quad (seen from inside).
  const volume_oracle::Grid g = s.pyramids();
  EXPECT_EQ(volume_oracle::nonpositive_elements(g), 0);
  EXPECT_NEAR(volume_oracle::grid_volume(g), 6 * h0 / 3.0, 1e-12);
}

TEST_F(PyramidStep, BoundaryLayerSpacingSetsTheHeightWithinItsLimits)
{
  const double h0 = 0.5 / std::sqrt(2.0);
  struct Case {
    INT_ msetqp, bc;
    double ds, h;
  } cases[] = {
      {2, -1, 0.01, 0.5 * h0}, // raised to half the base height
      {2, -1, 0.25, 0.25},     // the layer spacing
      {2, -1, 10.0, h0},       // capped by the base
      {3, -1, 0.01, 0.01},     // the layer spacing alone
      {2, 1, 0.01, h0},        // no boundary layer: the base height
      {1, -1, 0.01, h0},       // from the base edges
  };
  for (const Case &c : cases) {
    QtriaSurface s(qtria_outer_cube(), c.bc, c.ds);
    ASSERT_EQ(s.create(c.msetqp), 0);
    for (INT_ p = 1; p <= s.npyr; ++p) {
      EXPECT_NEAR(s.height(p), c.h, 1e-12) << c.msetqp << " " << c.ds;
      // Apex values: the base mean on layer codes, else 0.
      EXPECT_DOUBLE_EQ(s.ds[s.inielc5[5 * p + 2]], c.bc == -1 ? c.ds : 0.0);
    }
  }
}

TEST_F(PyramidStep, NoQuadTriaLeavesEverythingAndTurnsPyramidsOff)
{
  QtriaRecord r(volume_fixtures::cube(1), {"-quadp"});
  const std::vector<INT_> before(r.s.inibf, r.s.inibf + 3 * (r.s.nbface + 1));
  EXPECT_EQ(r.run(), 0);
  INT_ mquadp = -1;
  ug_get_int_param("mquadp", &mquadp, r.param);
  EXPECT_EQ(mquadp, 0);
  EXPECT_EQ(r.gg.nbface, 12);
  EXPECT_EQ(r.gg.nnode, 8);
  EXPECT_EQ(std::vector<INT_>(r.gg.inibf, r.gg.inibf + 3 * (r.gg.nbface + 1)), before);
  EXPECT_EQ(QtriaState().npyr, 0);
  // Without "-quadp" nothing happens at all, quads or not.
  QtriaRecord off(qtria_outer_cube(), {});
  EXPECT_EQ(off.run(), 0);
  EXPECT_EQ(off.gg.nbface, 12);
  EXPECT_NE(off.gg.iqibf, nullptr);
  EXPECT_EQ(QtriaState().npyr, 0);
}

TEST_F(PyramidStep, SubGridHoldsThePyramidsWithCodesAfterTheTrias)
{
  QtriaRecord r(qtria_outer_cube(), {"-quadp", "mdflim=0"}, 3);
  ASSERT_EQ(r.run(), 0);
  const QtriaState st;
  EXPECT_EQ(st.npyr, 6);
  EXPECT_EQ(st.nbface, 24);
  EXPECT_EQ(st.nquad, 6);
  EXPECT_EQ(st.nnode, 14);
  for (INT_ f = 1; f <= 24; ++f) {
    EXPECT_EQ(st.idibf[f], 10 + (f - 1) / 4 + 1) << f;
    EXPECT_EQ(st.ibcibf[f], 3);
  }
  for (INT_ q = 1; q <= 6; ++q) {
    EXPECT_EQ(st.idibf[24 + q], 10 + q);
    EXPECT_EQ(st.ibcibf[24 + q], 3);
  }
  volume_oracle::Grid g;
  g.nnode = st.nnode;
  g.x = st.x;
  g.npyr = st.npyr;
  g.pyr = st.inielc5;
  EXPECT_EQ(volume_oracle::nonpositive_elements(g), 0);
  // The primary grid: the side faces only, the quad map gone, the apexes
  // boundary nodes.
  EXPECT_EQ(r.gg.nbface, 24);
  EXPECT_EQ(r.gg.nnode, 14);
  EXPECT_EQ(r.gg.nnodeb, 14);
  EXPECT_EQ(r.gg.inode_first, 15);
  EXPECT_EQ(r.gg.iqibf, nullptr);
  EXPECT_GE(r.gg.mnode, 14);
  for (INT_ f = 1; f <= 24; ++f)
    EXPECT_EQ(r.gg.irfibf[f], 7);
  // Saved spacing: the mean base edge (1 times cdf) at every node, once.
  double *df = nullptr;
  ASSERT_EQ(molv3_qtria_pyramid_get_df(&df), 14);
  double cdf = 0.0;
  ug_get_double_param("cdf", &cdf, r.param);
  for (INT_ i = 1; i <= 14; ++i)
    EXPECT_NEAR(df[i], cdf, 1e-12) << i;
}

TEST_F(PyramidStep, PrimaryGridKeepsTheApexesWhereTheyAre)
{
  // The record's node capacity is exactly its node count, as a caller
  // hands it over: the apexes lie beyond it.
  QtriaRecord r(qtria_outer_cube(), {"-quadp"});
  ASSERT_EQ(r.gg.mnode, r.gg.nnode);
  ASSERT_EQ(r.run(), 0);
  // Every pyramid node is a boundary node of the primary grid, at the same
  // place.
  const QtriaState st;
  ASSERT_EQ(st.npyr, 6);
  ASSERT_EQ(r.gg.nnode, st.nnode);
  std::multiset<std::array<double, 3>> primary, sub;
  for (INT_ i = 1; i <= r.gg.nnode; ++i) {
    primary.insert({r.gg.x[3 * i], r.gg.x[3 * i + 1], r.gg.x[3 * i + 2]});
    sub.insert({st.x[3 * i], st.x[3 * i + 1], st.x[3 * i + 2]});
  }
  EXPECT_EQ(primary, sub);
}

TEST_F(PyramidStep, QuadsAtAReentrantEdgeShareOneApex)
{
  volume_fixtures::Surface l = volume_fixtures::l_shaped_body_of_quads();
  l.flip();
  QtriaSurface s(l);
  ASSERT_EQ(s.create(), 0);
  ASSERT_EQ(s.npyr, 14);
  const INT_ nnode = s.nnode, nbface = s.nbface;
  // With the default factor the apexes (0.21 apart) are far enough from each
  // other for edges of 0.79 at the base nodes; with twice the factor not.
  ASSERT_EQ(s.check(0.25), 0);
  EXPECT_EQ(s.nnode, nnode);
  ASSERT_EQ(s.check(0.5), 0);
  // One pair merged: one apex and the two faces between them gone.
  EXPECT_EQ(s.nnode, nnode - 1);
  EXPECT_EQ(s.nbface, nbface - 2);
  std::map<INT_, int> users;
  for (INT_ p = 1; p <= s.npyr; ++p)
    ++users[s.inielc5[5 * p + 2]];
  std::vector<INT_> shared;
  for (const auto &[apex, n] : users)
    if (n > 1)
      shared.push_back(apex);
  ASSERT_EQ(shared.size(), 1u);
  // The common apex lies midway, on the bisector of the re-entrant edge.
  const auto A = s.node(shared[0]);
  EXPECT_NEAR(A[0], A[1], 1e-12);
  EXPECT_GT(A[0], 1.0);
  EXPECT_NEAR(A[2], 0.5, 1e-12);
  // The two pyramids stay positive and no face lost a node.
  const volume_oracle::Grid g = s.pyramids();
  EXPECT_EQ(volume_oracle::nonpositive_elements(g), 0);
  for (INT_ i = 3; i < 3 * (s.nbface + 1); ++i)
    EXPECT_TRUE(s.inibf[i] >= 1 && s.inibf[i] <= s.nnode);
  // The quad IDs still follow the faces.
  for (INT_ q = 1; q <= s.nquad; ++q)
    EXPECT_EQ(s.idibf[s.nbface + q], 10 + q);
}

namespace
{

// One quad of the plane z = 0 (domain above; its corner (0, 1) at height
// r_z) and a plain tria hinged on its edge x = 1 that leans back over it,
// its free node at `o`.
volume_fixtures::Surface qtria_leaning_tria(std::array<double, 3> o, double r_z = 0.0)
{
  volume_fixtures::Surface s;
  s.add_node(0, 0, 0);
  s.add_node(1, 0, 0);
  s.add_node(1, 1, 0);
  s.add_node(0, 1, r_z);
  s.add_node(o[0], o[1], o[2]);
  s.add_tria(3, 2, 5, 1);
  s.add_quad(1, 2, 3, 4, 1);
  return s;
}

} // namespace

TEST_F(PyramidStep, AnApexLeaningOntoTheSurfaceStepsBack)
{
  QtriaSurface s(qtria_leaning_tria({0.6, 0.5, 0.3}));
  ASSERT_EQ(s.create(), 0);
  const double h0 = s.height(1);
  ASSERT_EQ(s.check(), 0);
  const double h = s.height(1);
  EXPECT_LT(h, h0);
  EXPECT_GT(h, h0 * std::pow(0.8, 10) - 1e-12);
  // Straight toward the base centroid, by whole steps of 0.8.
  const double steps = std::log(h / h0) / std::log(0.8);
  EXPECT_NEAR(steps, std::round(steps), 1e-9);
  const auto A = s.node(s.inielc5[5 * 1 + 2]);
  EXPECT_NEAR(A[0], 0.5, 1e-12);
  EXPECT_NEAR(A[1], 0.5, 1e-12);
}

TEST_F(PyramidStep, AnApexThatCannotBeClearedIsAnError)
{
  QtriaSurface s(qtria_leaning_tria({0.5, 0.5, 0.01}));
  ASSERT_EQ(s.create(), 0);
  const CapturedOutput out = capture_output([&] { EXPECT_EQ(s.check(), 123); });
  EXPECT_NE(out.err.find("*** ERROR 123 : unable to modify pyramid to meet quality criteria ***"),
            std::string::npos)
      << out.err;
}

// A repair moves an apex only where the pyramids on it stay positive in
// their four corner tetrahedra: over a warped quad (its corner (0, 1) 0.5
// below the others) with a tria leaning down to 0.01 above it, the step
// back that clears the tria leaves a corner not positive, and no step
// clears it with the corners positive; two pyramids on a twisted quad and
// one leaning over it cross, and their merged apex would leave a corner of
// the twisted one not positive. Both are refused, naming where.
TEST_F(PyramidStep, ARepairThatWouldTurnACornerOfAPyramidIsRefused)
{
  volume_fixtures::Surface twisted;
  twisted.add_node(0, 0, -0.5);
  twisted.add_node(1, 0, 0);
  twisted.add_node(1, 1, 0);
  twisted.add_node(0, 1, 0.5);
  twisted.add_node(-0.25, 0, 1);
  twisted.add_node(-0.25, 1, 1);
  twisted.add_quad(1, 2, 3, 4, 1);
  twisted.add_quad(2, 5, 6, 3, 1);
  struct Case {
    const char *what;
    volume_fixtures::Surface s;
    std::string detail;
  } cases[] = {
      {"stepping back", qtria_leaning_tria({0.5, 0.5, 0.01}, -0.5),
       "*** the pyramid on the quad at (0.5, 0.5, -0.125): its apex cannot step back clear of the surface "
       "with "
       "its corner tetrahedra positive ***\n"},
      {"merged", twisted,
       "*** the pyramid on the quad at (0.5, 0.5, 0): the apex it would share with its neighbour leaves one "
       "of "
       "its corner tetrahedra not positive ***\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QtriaSurface s(c.s);
    ASSERT_EQ(s.create(), 0);
    // Both pyramids stand positive as made.
    const volume_oracle::Grid g = s.pyramids();
    ASSERT_EQ(volume_oracle::nonpositive_elements(g), 0);
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(s.check(), 123); });
    EXPECT_EQ(out.err, "*** ERROR 123 : unable to modify pyramid to meet quality criteria ***\n" + c.detail);
  }
}

// A pyramid must be positive in each of its four corner tetrahedra. A quad
// bent in at a corner, or folded steeply along a diagonal, has no apex at
// the base's height that makes all four positive: it stays as its two
// trias (with the quad's code and ID, no longer a quad) and the other quads
// get their pyramids. An apex the layer spacing sets too low over a warped
// quad goes up to the base's height.
TEST_F(PyramidStep, AQuadNoApexStandsPositiveOnStaysAsItsTwoTrias)
{
  struct Case {
    const char *what;
    std::array<std::array<double, 3>, 4> q; // S, P, Q, R: the trias S-P-Q and S-Q-R
    INT_ msetqp, bc;
    bool pyramid;
    double height; // over the centroid, when a pyramid (0: the base's)
  };
  const Case cases[] = {
      {"flat", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, 1, 1, true, 0.0},
      {"warped", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0.3}, {0, 1, 0}}}, 1, 1, true, 0.0},
      {"bent in at a corner", {{{1.5, 1.5, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}}, 1, 1, false, 0.0},
      {"folded steeply along its diagonal",
       {{{0, 0, 0}, {1, 0, -2}, {1, 1, 0}, {0, 1, -2}}},
       1,
       1,
       false,
       0.0},
      {"warped under a layer's spacing", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0.6}, {0, 1, 0}}}, 3, -1, true, 0.0},
      {"flat under a layer's spacing", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, 3, -1, true, 0.01},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The quad of the case beside a plain square quad.
    volume_fixtures::Surface b;
    for (const auto &p : c.q)
      b.add_node(p[0], p[1], p[2]);
    for (const auto &p : std::vector<std::array<double, 3>>{{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}})
      b.add_node(p[0], p[1], p[2]);
    b.add_quad(1, 2, 3, 4, 1);
    b.add_quad(5, 6, 7, 8, 1);
    QtriaSurface s(b, c.bc, 0.01);
    ASSERT_EQ(s.create(c.msetqp), 0);
    const INT_ made = c.pyramid ? 2 : 1;
    ASSERT_EQ(s.npyr, made);
    EXPECT_EQ(s.nquad, made);
    EXPECT_EQ(s.nnode, 8 + made);
    const volume_oracle::Grid g = s.pyramids();
    EXPECT_EQ(volume_oracle::nonpositive_elements(g), 0);
    // The apexes follow the nodes in quad order; the square's stands where
    // it is asked.
    EXPECT_EQ(s.inielc5[5 * made + 2], 8 + made);
    EXPECT_EQ(std::set<INT_>(&s.iniq[4 * made], &s.iniq[4 * made + 4]), (std::set<INT_>{5, 6, 7, 8}));
    EXPECT_NEAR(s.height(made), c.msetqp == 3 ? 0.01 : 0.5 / std::sqrt(2.0), 1e-12);
    if (c.pyramid) {
      const double h0 = 0.5 * s.mean_side(1) / std::sqrt(2.0);
      EXPECT_NEAR(s.height(1), c.height > 0.0 ? c.height : h0, 1e-12);
      EXPECT_EQ(s.nbface, 8);
      continue;
    }
    // The two trias first, as plain trias with the quad's code and ID, then
    // the square's side faces.
    ASSERT_EQ(s.nbface, 2 + 4);
    const std::vector<INT_> trias(&s.inibf[3], &s.inibf[9]);
    EXPECT_EQ(trias, (std::vector<INT_>{1, 2, 3, 1, 3, 4}));
    for (INT_ f = 1; f <= 2; ++f) {
      EXPECT_EQ(s.iqibf[f], 0);
      EXPECT_EQ(s.idibf[f], 11);
      EXPECT_EQ(s.ibcibf[f], c.bc);
    }
    for (INT_ f = 3; f <= 6; ++f)
      EXPECT_EQ(s.iqibf[f], -1);
    EXPECT_EQ(s.idibf[s.nbface + 1], 12);
  }
}

TEST_F(PyramidStep, SavedSpacingOverwritesOnlyItsValuesAndOnlyOnce)
{
  INT_ error = 0;
  double *saved = ug_alloc_array<double>(&error, 4);
  saved[1] = 0.5;
  saved[2] = 0.0;
  saved[3] = 0.25;
  molv3_qtria_pyramid_set_df(3, saved);
  std::vector<double> df{9, 1, 2, 3, 4};
  molv3_qtria_pyramid_reset_df(df.data());
  EXPECT_EQ(df, (std::vector<double>{9, 0.5, 2, 0.25, 4}));
  double *after = nullptr;
  EXPECT_EQ(molv3_qtria_pyramid_get_df(&after), 0);
  EXPECT_EQ(after, nullptr);
  df = {9, 1, 2, 3, 4};
  molv3_qtria_pyramid_reset_df(df.data());
  EXPECT_EQ(df, (std::vector<double>{9, 1, 2, 3, 4}));
  // Freeing an empty state is harmless, twice.
  molv3_qtria_pyramid_free();
  molv3_qtria_pyramid_free();
  molv3_qtria_pyramid_free_df();
  EXPECT_EQ(QtriaState().npyr, 0);
}

TEST_F(PyramidStep, SpacingOfTheRegionDoesNotDependOnTheFaceOrder)
{
  // Plain trias touching the region contribute wherever they stand.
  QtriaSurface s(qtria_leaning_tria({1.5, 0.5, 0.3}));
  ASSERT_EQ(s.create(), 0);
  ASSERT_EQ(s.nbface, 5);
  // The plain tria first, then last.
  ASSERT_EQ(molv3_qtria_pyramid_df(s.nbface, s.nquad, s.nnode, s.ibcibf, s.inibf, s.iniq, s.iqibf, s.x, 1.0,
                                   1.0, 1.5),
            0);
  double *df = nullptr;
  ASSERT_EQ(molv3_qtria_pyramid_get_df(&df), s.nnode);
  const std::vector<double> first(df, df + s.nnode + 1);
  std::rotate(&s.inibf[3], &s.inibf[6], &s.inibf[3 * (s.nbface + 1)]);
  std::rotate(&s.iqibf[1], &s.iqibf[2], &s.iqibf[s.nbface + 1]);
  std::rotate(&s.ibcibf[1], &s.ibcibf[2], &s.ibcibf[s.nbface + 1]);
  ASSERT_EQ(molv3_qtria_pyramid_df(s.nbface, s.nquad, s.nnode, s.ibcibf, s.inibf, s.iniq, s.iqibf, s.x, 1.0,
                                   1.0, 1.5),
            0);
  ASSERT_EQ(molv3_qtria_pyramid_get_df(&df), s.nnode);
  for (INT_ i = 1; i <= s.nnode; ++i)
    EXPECT_DOUBLE_EQ(df[i], first[i]) << i;
  // The tria's free node is outside the region: no value.
  EXPECT_EQ(df[5], 0.0);
  EXPECT_GT(df[2], 0.0);
}

TEST_F(PyramidStep, AllocationFailuresLeaveAFreeableStateAndNoLeak)
{
  // Every counted allocation of the step fails in turn; each run is then
  // freed the way the pipeline frees it, and the leak checker has the rest.
  std::set<int> seen;
  for (long n = 1; n < 200; ++n) {
    QtriaRecord r(qtria_outer_cube(), {"-quadp"});
    int status = 0;
    const CapturedOutput out = capture_output([&] {
      ug_fail_allocation_after(n);
      status = r.run();
      ug_fail_allocation_after(0);
    });
    seen.insert(status);
    if (status == 0) {
      EXPECT_EQ(QtriaState().npyr, 6);
      break;
    }
    EXPECT_TRUE(status == 100115 || status == 100116 || status == 100117 || status == 100118 ||
                status == 100119 || status == 100105)
        << n << " " << status;
    EXPECT_NE(out.err.find(ug_sprintf("*** ERROR %i : unable to allocate required memory ***", status)),
              std::string::npos)
        << out.err;
    // The counts written back describe the arrays the record holds.
    for (INT_ i = 3; i < 3 * (r.gg.nbface + 1); ++i)
      ASSERT_TRUE(r.gg.inibf[i] >= 1 && r.gg.inibf[i] <= r.gg.nnode) << n;
    if (status == 100117 || status == 100118) {
      const QtriaState st;
      EXPECT_EQ(st.npyr, 0);
      EXPECT_EQ(st.x, nullptr);
      double *df = nullptr;
      EXPECT_EQ(molv3_qtria_pyramid_get_df(&df), 0);
    }
    molv3_qtria_pyramid_free();
    molv3_qtria_pyramid_free_df();
  }
  for (int e : {100115, 100116, 100117, 100118, 100119, 0})
    EXPECT_EQ(seen.count(e), 1u) << e;
}

namespace
{

// A run with pyramids, judged by the oracle against the input surface
// (quads as quads).
// The input's faces are frozen (irfibf 7) so that the output boundary is
// the input's face for face.
void qtria_run_and_judge(volume_fixtures::Surface s, INT_ merged_apexes, const std::string &word = "")
{
  std::fill(s.irfibf.begin() + 1, s.irfibf.end(), 7);
  Molv3FxGrid g(s);
  std::vector<std::string> words{"-quadp", "mmsg=0"};
  if (!word.empty())
    words.push_back(word);
  ASSERT_EQ(g.run(words), 0);
  EXPECT_EQ(g.nquad, s.nquad);
  EXPECT_EQ(g.nbface, s.nbface);
  EXPECT_EQ(g.nelemc5, s.nquad);
  EXPECT_EQ(g.nelemc6 + g.nelemc8, 0);
  volume_oracle::Grid v;
  v.nnode = g.nnode;
  v.x = g.x;
  v.ntet = g.nelem;
  v.tet = g.iniel;
  v.npyr = g.nelemc5;
  v.pyr = g.inielc5;
  EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
  volume_oracle::Surface in;
  in.nbface = s.nbface;
  in.inibf = s.inibf.data();
  in.nquad = s.nquad;
  in.iniq = s.iniq.data();
  const volume_oracle::FaceReport rep = volume_oracle::match_faces(v, &in);
  EXPECT_TRUE(rep.ok()) << rep.open << " " << rep.input_unmatched << " " << rep.overused;
  // Boundary numbering and coordinates kept, quads as quads.
  EXPECT_TRUE(volume_oracle::boundary_equal(s.nbface, s.inibf.data(), s.idibf.data(), g.inibf, g.idibf,
                                            s.nnode, s.x.data(), g.x));
  for (INT_ q = 1; q <= s.nquad; ++q) {
    std::set<INT_> a(&s.iniq[4 * q], &s.iniq[4 * q + 4]), b(&g.iniq[4 * q], &g.iniq[4 * q + 4]);
    EXPECT_EQ(a, b) << q;
    EXPECT_EQ(g.idibf[g.nbface + q], s.idibf[s.nbface + q]);
  }
  const double enclosed = volume_fixtures::enclosed_volume(s);
  EXPECT_NEAR(volume_oracle::grid_volume(v), enclosed, 1e-9 * enclosed);
  // Every apex is an interior node, used by its pyramids only at the
  // merged edges.
  std::set<INT_> apexes;
  for (INT_ p = 1; p <= g.nelemc5; ++p) {
    EXPECT_GT(g.inielc5[5 * p + 2], s.nnode);
    apexes.insert(g.inielc5[5 * p + 2]);
  }
  EXPECT_EQ(static_cast<INT_>(apexes.size()), s.nquad - merged_apexes);
}

} // namespace

TEST_F(PyramidStep, RunsKeepTheQuadsThroughPyramids)
{
  qtria_run_and_judge(volume_fixtures::quad_body_in_a_box(volume_fixtures::cube_of_quads(), -2.0, 5.0), 0);
  qtria_run_and_judge(volume_fixtures::quad_body_in_a_box(volume_fixtures::cube_of_4x4_quads(), -2.0, 5.0),
                      0);
  qtria_run_and_judge(
      volume_fixtures::quad_body_in_a_box(volume_fixtures::l_shaped_body_of_quads(), -2.0, 6.0), 0);
  qtria_run_and_judge(
      volume_fixtures::quad_body_in_a_box(volume_fixtures::l_shaped_body_of_quads(), -2.0, 6.0), 1,
      "cdfnqp=0.5");
}

// The unit cube of 4 x 4 quads a side with one node of its top moved in
// across the diagonal of one of its quads, which it bends in at that
// corner: no pyramid stands positive on that quad, which the run meshes as
// its two trias (the input check splits it on the diagonal from the bent
// corner); every other quad keeps its pyramid, and the grid is valid.
TEST_F(PyramidStep, ARunMeshesAQuadBentInAtACornerAsItsTwoTrias)
{
  volume_fixtures::Surface s =
      volume_fixtures::quad_body_in_a_box(volume_fixtures::cube_of_4x4_quads(), -2.0, 5.0);
  INT_ moved = 0;
  for (INT_ n = 1; n <= s.nnode; ++n)
    if (s.x[3 * n] == 0.25 && s.x[3 * n + 1] == 0.25 && s.x[3 * n + 2] == 1.0)
      moved = n;
  ASSERT_GT(moved, 0);
  s.x[3 * moved] = s.x[3 * moved + 1] = 0.45;
  std::fill(s.irfibf.begin() + 1, s.irfibf.end(), 7);
  Molv3FxGrid g(s);
  ASSERT_EQ(g.run({"-quadp", "mmsg=0"}), 0);
  EXPECT_EQ(g.nquad, s.nquad - 1);
  EXPECT_EQ(g.nelemc5, s.nquad - 1);
  ASSERT_EQ(g.nbface, s.nbface + 2);
  // The two new trias cover the bent quad, split on the diagonal from the
  // moved node.
  std::set<std::set<INT_>> quads, trias;
  for (INT_ q = 1; q <= s.nquad; ++q)
    quads.insert(std::set<INT_>(&s.iniq[4 * q], &s.iniq[4 * q + 4]));
  for (INT_ q = 1; q <= g.nquad; ++q)
    EXPECT_EQ(quads.erase(std::set<INT_>(&g.iniq[4 * q], &g.iniq[4 * q + 4])), 1u) << q;
  ASSERT_EQ(quads.size(), 1u);
  for (INT_ f = s.nbface + 1; f <= g.nbface; ++f) {
    const std::set<INT_> t(&g.inibf[3 * f], &g.inibf[3 * f + 3]);
    EXPECT_TRUE(std::includes(quads.begin()->begin(), quads.begin()->end(), t.begin(), t.end()));
    EXPECT_EQ(t.count(moved), 1u);
    trias.insert(t);
  }
  EXPECT_EQ(trias.size(), 2u);
  volume_oracle::Grid v = g.oracle_view();
  v.npyr = g.nelemc5;
  v.pyr = g.inielc5;
  EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
  volume_oracle::Surface out;
  out.nbface = g.nbface;
  out.inibf = g.inibf;
  out.nquad = g.nquad;
  out.iniq = g.iniq;
  const volume_oracle::FaceReport rep = volume_oracle::match_faces(v, &out);
  EXPECT_TRUE(rep.ok()) << rep.open << " " << rep.input_unmatched << " " << rep.overused;
  EXPECT_TRUE(volume_oracle::boundary_equal(s.nbface, s.inibf.data(), s.idibf.data(), g.inibf, g.idibf,
                                            s.nnode, s.x.data(), g.x));
  const double enclosed = volume_fixtures::enclosed_volume(s);
  EXPECT_NEAR(volume_oracle::grid_volume(v), enclosed, 1e-9 * enclosed);
}

TEST_F(PyramidStep, QuadsWithoutPyramidsComeBackAsTrias)
{
  const volume_fixtures::Surface s =
      volume_fixtures::quad_body_in_a_box(volume_fixtures::cube_of_quads(), -2.0, 5.0);
  Molv3FxGrid g(s);
  ASSERT_EQ(g.run({"mmsg=0"}), 0);
  EXPECT_EQ(g.nquad, 0);
  EXPECT_EQ(g.nelemc5, 0);
  EXPECT_EQ(g.nbface, s.nbface + 2 * s.nquad);
  volume_oracle::Grid v;
  v.nnode = g.nnode;
  v.x = g.x;
  v.ntet = g.nelem;
  v.tet = g.iniel;
  EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
  const double enclosed = volume_fixtures::enclosed_volume(s);
  EXPECT_NEAR(volume_oracle::grid_volume(v), enclosed, 1e-9 * enclosed);
}

TEST_F(PyramidStep, BcSurfaceFileOfAPyramidRun)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("case").c_str());
    Molv3FxGrid g(volume_fixtures::quad_body_in_a_box(volume_fixtures::cube_of_quads(), -2.0, 5.0));
    ASSERT_EQ(g.run({"-quadp", "mmsg=0", "mw_bc_surf=1"}), 0);
    std::string names;
    for (const auto &e : std::filesystem::directory_iterator(dir.file("")))
      names += e.path().filename().string() + " ";
    EXPECT_TRUE(std::filesystem::exists(dir.file("case.BCP.surf"))) << names;
    EXPECT_EQ(g.nelemc5, 6);
  });
}

namespace
{

// The body (normals into it) in a box of n x n quads a side from lo to
// lo + size, both as domain boundaries (normals into the domain).
volume_fixtures::Surface qtria_body_in_a_box_of_quads(const volume_fixtures::Surface &body, double lo,
                                                      double size, int n)
{
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        cells.insert({i, j, k});
  volume_fixtures::Surface s = volume_fixtures::voxel_surface(cells, size / n, {lo, lo, lo}, 2, true);
  volume_fixtures::Surface b = body;
  b.flip();
  const INT_ off = s.nnode;
  for (INT_ i = 1; i <= b.nnode; ++i)
    s.add_node(b.x[3 * i], b.x[3 * i + 1], b.x[3 * i + 2]);
  for (INT_ q = 1; q <= b.nquad; ++q)
    s.add_quad(b.iniq[4 * q] + off, b.iniq[4 * q + 1] + off, b.iniq[4 * q + 2] + off, b.iniq[4 * q + 3] + off,
               b.idibf[b.nbface + q]);
  return s;
}

} // namespace

TEST_F(PyramidStep, FarFieldQuadsShareApexesAlongTheBoxEdgesAndCorners)
{
  qtria_run_and_judge(qtria_body_in_a_box_of_quads(volume_fixtures::cube_of_quads(), -2.0, 5.0, 2), 0);
  qtria_run_and_judge(qtria_body_in_a_box_of_quads(volume_fixtures::cube_of_quads(), -2.0, 5.0, 4), 0);
  // Every pair of quads along the box's edges shares an apex, three at
  // each corner: 12 x 4 pairs, one merge less at each of the 8 corners.
  qtria_run_and_judge(qtria_body_in_a_box_of_quads(volume_fixtures::cube_of_quads(), -2.0, 5.0, 4), 40,
                      "cdfnqp=0.5");
}
