// Evaluation on the geometry database: the CAD slots and their wrappers,
// x,y,z at u,v on every kind of definition, u,v at a point, face
// replacement, and the plane and corner maps of discrete surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "analytic_cad.h"
#include "dgeom_eval.h"
#include "dgeom_eval_fixtures.h"
#include "geom_test_util.h"

namespace
{

class DgeomEvalTest : public DgeomTest
{
protected:
  Analytic_CAD cad;
  void SetUp() override
  {
    DgeomTest::SetUp();
    ASSERT_EQ(dgeom_set_ext_cad_data(&cad), 0);
    analytic_cad::register_all();
  }
  void TearDown() override
  {
    analytic_cad::unregister_all();
    DgeomTest::TearDown();
  }
};

void plane_map(double u, double v, double *p)
{
  p[0] = 2 * u, p[1] = v, p[2] = 0;
}

// ---------------------------------------------------------------------------
// Slot wrappers
// ---------------------------------------------------------------------------

struct Wrapper_Case {
  const char *name;
  std::function<int()> call;
  int empty, failing;
};

int fail_curv(INT_, void *, double, double, double, double *, double *, double *, double *, double *,
              double *, double *, double *)
{
  return 7;
}

TEST_F(DgeomEvalTest, EachEmptyOrFailingSlotGivesItsWrappersNumber)
{
  double a, b, c, d, e, f, g, h, uv[2];
  const Wrapper_Case cases[] = {
      {"curv", [&] { return dgeom_cad_eval_curv_at_uv(1, .5, .5, 0, &a, &b, &c, &d, &e, &f, &g, &h); }, 1817,
       7},
      {"arclen", [&] { return dgeom_cad_eval_edge_arclen(9, 0, 1, &a); }, 1854, 1855},
      {"uv_at_t", [&] { return dgeom_cad_eval_uv_at_t(9, 9, 1, 0.5, uv); }, 1810, 1811},
      {"bounds", [&] { return dgeom_cad_eval_uv_bounds(9, &a, &b, &c, &d, &e, &f, &g, &h); }, 1843, 1844},
      {"xyz_at_t", [&] { return dgeom_cad_eval_xyz_at_t(9, 0.5, &a, &b, &c); }, 1856, 1857},
      {"xyz_at_uv", [&] { return dgeom_cad_eval_xyz_at_uv(9, .5, .5, &a, &b, &c); }, 1834, 1839},
      {"line", [&] { return dgeom_discrete_eval_xyz_at_t(9, 0.5, &a, &b, &c); }, 1852, 1853},
  };
  // Failing: the analytic module refuses unknown faces and edges.
  dgeom_register_cad_eval_curv_at_uv(fail_curv);
  for (const auto &k : cases) {
    std::string err = capture_errors([&] { EXPECT_EQ(k.call(), k.failing) << k.name; });
    if (k.failing != 7)
      EXPECT_NE(err.find("*** ERROR " + std::to_string(k.failing) + " : "), std::string::npos) << k.name;
    else
      EXPECT_EQ(err, "") << k.name;
  }
  analytic_cad::unregister_all();
  const int calls = cad.xyz_at_uv_calls;
  for (const auto &k : cases) {
    std::string err = capture_errors([&] { EXPECT_EQ(k.call(), k.empty) << k.name; });
    EXPECT_NE(err.find("*** ERROR " + std::to_string(k.empty) + " : no external"), std::string::npos)
        << k.name;
  }
  double u = 0, v = 0;
  EXPECT_EQ(dgeom_cad_eval_uv_at_xyz(1, 0, 0, 0, &u, &v), 1833);
  EXPECT_EQ(cad.xyz_at_uv_calls, calls);
}

TEST_F(DgeomEvalTest, SlotsReceiveTheCadDataAndAnswerThroughTheWrappers)
{
  double x, y, z, s, uv[2];
  ASSERT_EQ(dgeom_cad_eval_xyz_at_uv(2, 0.5, 0.25, &x, &y, &z), 0);
  EXPECT_NEAR(x, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(z, 0.5, 1e-15);
  EXPECT_EQ(cad.xyz_at_uv_calls, 1);
  ASSERT_EQ(dgeom_eval_xyz_at_t(1, 1, 0.25, &x, &y, &z), 0);
  EXPECT_DOUBLE_EQ(x, 0.5);
  ASSERT_EQ(dgeom_eval_xyz_at_t(0, 1, 0.25, &x, &y, &z), 0); // detected line
  EXPECT_DOUBLE_EQ(z, 0.25);
  ASSERT_EQ(dgeom_cad_eval_edge_arclen(2, 0.0, analytic_cad::half_pi, &s), 0);
  EXPECT_DOUBLE_EQ(s, analytic_cad::half_pi);
  ASSERT_EQ(dgeom_cad_eval_uv_at_t(2, 2, 1, analytic_cad::half_pi / 2, uv), 0);
  EXPECT_DOUBLE_EQ(uv[0], 0.5);
}

TEST_F(DgeomEvalTest, BoundsOfCadFacesComeFromTheSlotOthersAreTheUnitSquare)
{
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(1, &index, 0, DGEOM_CAD), 0);
  ASSERT_EQ(dgeom_def_set(5, &index, 0, DGEOM_DISCRETE), 0);
  double b[8];
  ASSERT_EQ(dgeom_eval_uv_bounds(1, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]), 0);
  EXPECT_EQ(b[4], 2.0);
  ASSERT_EQ(dgeom_eval_uv_bounds(5, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]), 0);
  const double unit[8] = {1, 0, 1, 0, 1, 0, 1, 0};
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(b[k], unit[k]);
  EXPECT_EQ(dgeom_eval_uv_bounds(99, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]), 1801);
}

// ---------------------------------------------------------------------------
// x,y,z at u,v and u,v at x,y,z
// ---------------------------------------------------------------------------

// Three analytic faces as CAD definitions with their own triangulation:
// x,y,z at u,v agrees with the surface, and u,v at a point comes back.
TEST_F(DgeomEvalTest, CadFacesEvaluateAndInvert)
{
  for (INT_ face = 1; face <= 3; ++face)
    make_def(face, 0, DGEOM_CAD,
             Grid(6, 6, [face](double u, double v, double *p) { analytic_cad::xyz(face, u, v, p); }));
  const double at[][2] = {{0.3, 0.6}, {0.71, 0.42}, {0.5, 0.9}};
  for (INT_ face = 1; face <= 3; ++face)
    for (const auto &q : at) {
      double p[3], want[3], u, v;
      ASSERT_EQ(dgeom_eval_xyz_at_uv(face, q[0], q[1], &p[0], &p[1], &p[2]), 0);
      analytic_cad::xyz(face, q[0], q[1], want);
      for (int c = 0; c < 3; ++c)
        EXPECT_DOUBLE_EQ(p[c], want[c]) << face;
      ASSERT_EQ(dgeom_cad_eval_uv_at_xyz(face, p[0], p[1], p[2], &u, &v), 0) << face;
      EXPECT_NEAR(u, q[0], 1e-12) << face;
      EXPECT_NEAR(v, q[1], 1e-12) << face;
    }
  // Many nodes at once.
  double uv[2 * 4] = {0, 0, 0.1, 0.2, 0.5, 0.5, 1, 1}, xyz[3 * 4];
  INT_ index = -1;
  ASSERT_EQ(dgeom_eval_xyz_at_uv_n(3, &index, 3, uv, xyz), 0);
  for (INT_ i = 1; i <= 3; ++i) {
    double want[3];
    analytic_cad::xyz(3, uv[2 * i], uv[2 * i + 1], want);
    EXPECT_DOUBLE_EQ(xyz[3 * i + 2], want[2]);
  }
}

int far_uv_at_xyz(INT_, INT_, void *, double, double, double, double *u, double *v)
{
  *u = 0.0, *v = 0.0; // converges to a far corner
  return 0;
}

TEST_F(DgeomEvalTest, InversionLandingFarFromThePointKeepsTheInterpolatedStart)
{
  make_def(1, 0, DGEOM_CAD, Grid(4, 4, plane_map));
  dgeom_register_cad_eval_uv_at_xyz(far_uv_at_xyz);
  double u, v;
  ASSERT_EQ(dgeom_cad_eval_uv_at_xyz(1, 1.3, 0.7, 0.0, &u, &v), 0);
  EXPECT_NEAR(u, 0.65, 1e-12);
  EXPECT_NEAR(v, 0.7, 1e-12);
}

// A discrete patch z = x + 2y over its u,v: linear interpolation is exact;
// a cubic Bezier triangle with flat control points gives the same point; a
// raised centre control point lifts the point by 6 w1 w2 w3 times the rise.
TEST_F(DgeomEvalTest, DiscretePatchLinearAndBezier)
{
  const Grid g(3, 3, [](double u, double v, double *p) { p[0] = u, p[1] = v, p[2] = u + 2 * v; });
  make_def(7, 0, DGEOM_DISCRETE, g);
  double p[3];
  ASSERT_EQ(dgeom_eval_xyz_at_uv(7, 0.4, 0.55, &p[0], &p[1], &p[2]), 0);
  EXPECT_NEAR(p[2], 0.4 + 1.1, 1e-13);

  INT_ index = -1, ibf = 0, member, jbf;
  double w[3];
  ASSERT_EQ(dgeom_eval_ibf_at_uv(7, 0.4, 0.55, &ibf, &member, &jbf, &w[0], &w[1], &w[2]), 0);
  EXPECT_EQ(member, 7);
  EXPECT_EQ(jbf, ibf);
  auto bezier = [&](double rise) {
    double *cp = zero_doubles(30 * (g.nbface + 1));
    for (INT_ f = 1; f <= g.nbface; ++f) {
      const INT_ *n = &g.inibf[3 * f];
      // Control points at thirds of the edges and at the centre.
      const double bw[10][3] = {{1, 0, 0},           {0, 1, 0},
                                {0, 0, 1},           {2. / 3, 1. / 3, 0},
                                {1. / 3, 2. / 3, 0}, {0, 2. / 3, 1. / 3},
                                {0, 1. / 3, 2. / 3}, {1. / 3, 0, 2. / 3},
                                {2. / 3, 0, 1. / 3}, {1. / 3, 1. / 3, 1. / 3}};
      for (int k = 0; k < 10; ++k)
        for (int c = 0; c < 3; ++c)
          cp[30 * f + 3 * k + c] = bw[k][0] * g.x[3 * n[0] + c] + bw[k][1] * g.x[3 * n[1] + c] +
                                   bw[k][2] * g.x[3 * n[2] + c] + (k == 9 && c == 2 ? rise : 0.0);
    }
    EXPECT_EQ(dgeom_def_set_geom(7, &index, 1, cp), 0);
  };
  bezier(0.0);
  double q[3];
  ASSERT_EQ(dgeom_eval_xyz_at_uv(7, 0.4, 0.55, &q[0], &q[1], &q[2]), 0);
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(q[c], p[c], 1e-13);
  bezier(0.5);
  ASSERT_EQ(dgeom_eval_xyz_at_uv(7, 0.4, 0.55, &q[0], &q[1], &q[2]), 0);
  EXPECT_NEAR(q[2], p[2] + 6 * w[0] * w[1] * w[2] * 0.5, 1e-13);
}

TEST_F(DgeomEvalTest, EvaluationErrors)
{
  make_def(7, 0, DGEOM_DISCRETE, Grid(2, 2, plane_map));
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY), 0);
  double p[3], uv[4] = {0, 0, 0.5, 0.5}, xyz[6];
  std::string err =
      capture_errors([&] { EXPECT_EQ(dgeom_eval_xyz_at_uv(7, 3.0, 0.5, &p[0], &p[1], &p[2]), 1803); });
  EXPECT_NE(err.find("*** ERROR 1803 : unable to find given uv location ***"), std::string::npos);
  EXPECT_EQ(dgeom_eval_xyz_at_uv(0, 0.5, 0.5, &p[0], &p[1], &p[2]), 1824);
  index = -1;
  EXPECT_EQ(dgeom_eval_xyz_at_uv_n(0, &index, 1, uv, xyz), 1825);
  uv[2] = -2.0;
  index = -1;
  EXPECT_EQ(dgeom_eval_xyz_at_uv_n(7, &index, 1, uv, xyz), 1815);
  double d[8];
  EXPECT_EQ(dgeom_eval_curv_at_uv(0, .5, .5, 0, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7]),
            1846);
  // Discrete curvature needs curvature records.
  EXPECT_EQ(dgeom_eval_curv_at_uv(7, .5, .5, 0, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7]),
            1859);
  INT_ ibf;
  double length, u, v;
  index = -1;
  EXPECT_EQ(dgeom_intp_uv_at_xyz(0, &ibf, &index, &length, &u, &v, 0, 0, 0), 1822);
}

TEST_F(DgeomEvalTest, DiscreteCurvatureInterpolatesTheRecords)
{
  const Grid g(2, 2, plane_map);
  make_def(7, 0, DGEOM_DISCRETE, g);
  double *curv = zero_doubles(8 * (g.nnode + 1));
  for (INT_ n = 1; n <= g.nnode; ++n) {
    curv[8 * n] = g.u[2 * n];         // k1 = u
    curv[8 * n + 4] = g.u[2 * n + 1]; // k2 = v
  }
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set_curv(7, &index, curv), 0);
  double d[8];
  ASSERT_EQ(dgeom_eval_curv_at_uv(7, .3, .8, 0.1, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7]), 0);
  EXPECT_NEAR(d[6], 0.3, 1e-14);
  EXPECT_NEAR(d[7], 0.8, 1e-14);
  EXPECT_EQ(d[0], 1.0);
  EXPECT_EQ(d[3], 1.0);
  EXPECT_EQ(d[1] + d[2] + d[4] + d[5], 0.0);
}

// A composite of a CAD plane face and a discrete patch beside it, plane
// mapped: points on the CAD part go through the slot at the member's own
// u,v; points on the discrete part are interpolated.
TEST_F(DgeomEvalTest, CompositeFacesEvaluateOnTheirMember)
{
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(10, &index, 10, DGEOM_COMPOSITE), 0);
  make_def(1, 10, DGEOM_CAD, Grid(2, 2, plane_map));
  make_def(2, 10, DGEOM_DISCRETE,
           Grid(2, 2, [](double u, double v, double *p) { p[0] = 2 + u, p[1] = v, p[2] = 0; }));
  INT_ nfree = -1;
  ASSERT_EQ(dgeom_add_and_glue_comp(0, 10, 0, 0, &nfree, -1), 0);
  INT_ nbe, nbf, nn;
  index = -1;
  ASSERT_EQ(dgeom_def_get_dim(10, &index, &nbe, &nbf, &nn), 0);
  EXPECT_EQ(nn, 9 + 9 - 3);
  EXPECT_EQ(nfree, 12);
  ASSERT_EQ(dgeom_def_set_proj_uv(10, &index, 0.0), 0);
  double P[12];
  ASSERT_EQ(dgeom_def_get_proj_uv(10, &index, P), 0);
  EXPECT_DOUBLE_EQ(P[2], 1.0);
  EXPECT_DOUBLE_EQ(P[3], 1.0);
  EXPECT_DOUBLE_EQ(P[7], 1.0);
  // Composite u,v = x - 1.5, y - 0.5 (the centroid).
  const double ox = P[9], oy = P[10];
  double p[3];
  const int calls = cad.xyz_at_uv_calls;
  ASSERT_EQ(dgeom_eval_xyz_at_uv(10, 1.2 - ox, 0.3 - oy, &p[0], &p[1], &p[2]), 0);
  EXPECT_NEAR(p[0], 1.2, 1e-13);
  EXPECT_NEAR(p[1], 0.3, 1e-13);
  EXPECT_EQ(cad.xyz_at_uv_calls, calls + 1);
  ASSERT_EQ(dgeom_eval_xyz_at_uv(10, 2.5 - ox, 0.3 - oy, &p[0], &p[1], &p[2]), 0);
  EXPECT_NEAR(p[0], 2.5, 1e-13);
  EXPECT_EQ(cad.xyz_at_uv_calls, calls + 1);
  // Nodes on both members at once: one slot call for the CAD one.
  double uv[2 * 3] = {0, 0, 0.5 - ox, 0.5 - oy, 2.75 - ox, 0.25 - oy}, xyz[3 * 3];
  index = -1;
  ASSERT_EQ(dgeom_eval_xyz_at_uv_n(10, &index, 2, uv, xyz), 0);
  EXPECT_NEAR(xyz[3], 0.5, 1e-13);
  EXPECT_NEAR(xyz[6], 2.75, 1e-13);
  EXPECT_EQ(cad.xyz_at_uv_calls, calls + 2);
  // Curvature of the CAD part through the slot.
  double d[8];
  ASSERT_EQ(dgeom_eval_curv_at_uv(10, 1.2 - ox, 0.3 - oy, 0.0, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
                                  &d[6], &d[7]),
            0);
  EXPECT_EQ(cad.curv_calls, 1);
  // u,v at a point by the plane: face 0, length 0.
  INT_ ibf = -1;
  double length = -1, u, v;
  index = -1;
  ASSERT_EQ(dgeom_intp_uv_at_xyz(10, &ibf, &index, &length, &u, &v, 2.2, 0.9, 0.0), 0);
  EXPECT_EQ(ibf, 0);
  EXPECT_EQ(length, 0.0);
  EXPECT_NEAR(u, 2.2 - ox, 1e-14);
  EXPECT_NEAR(v, 0.9 - oy, 1e-14);
}

TEST_F(DgeomEvalTest, InterpolatedUvAtAPointRoundTrips)
{
  make_def(7, 0, DGEOM_DISCRETE,
           Grid(5, 4, [](double u, double v, double *p) { p[0] = 3 * u, p[1] = 2 * v, p[2] = 0.1 * u * v; }));
  for (const auto &q : {std::pair{0.33, 0.61}, std::pair{0.9, 0.1}, std::pair{0.5, 0.5}}) {
    double p[3], u, v, length;
    ASSERT_EQ(dgeom_eval_xyz_at_uv(7, q.first, q.second, &p[0], &p[1], &p[2]), 0);
    INT_ ibf = 0, index = -1;
    ASSERT_EQ(dgeom_intp_uv_at_xyz(7, &ibf, &index, &length, &u, &v, p[0], p[1], p[2]), 0);
    EXPECT_GT(ibf, 0);
    EXPECT_GT(length, 0.3);
    EXPECT_NEAR(u, q.first, 1e-12);
    EXPECT_NEAR(v, q.second, 1e-12);
  }
}

// ---------------------------------------------------------------------------
// Face replacement
// ---------------------------------------------------------------------------

TEST_F(DgeomEvalTest, ReplacedFaceIsReversedInItsOwnBoundaryNumbers)
{
  const Grid g(3, 2, plane_map);
  make_def(1, 0, DGEOM_DISCRETE, g);
  make_def(2, 0, DGEOM_DISCRETE, g);
  DGEOM_Def_Struct *defs = dgeom_get_def_struct();
  // The other zone's copy numbers its boundary loop from another start.
  DGEOM_Def_Struct *other = &defs[1];
  const INT_ nb = other->nbedge;
  std::vector<INT_> rot(other->nnode + 1);
  for (INT_ n = 0; n <= other->nnode; ++n)
    rot[n] = n > nb || n == 0 ? n : (n % nb) + 1;
  std::vector<double> xo(other->x, other->x + 3 * (other->nnode + 1));
  for (INT_ n = 1; n <= nb; ++n)
    for (int c = 0; c < 3; ++c)
      other->x[3 * rot[n] + c] = xo[3 * n + c];
  for (INT_ f = 1; f <= other->nbface; ++f)
    for (int k = 0; k < 3; ++k)
      other->inibf[3 * f + k] = rot[other->inibf[3 * f + k]];
  for (INT_ e = 1; e <= nb; ++e)
    for (int k = 0; k < 2; ++k)
      other->inibe[2 * e + k] = rot[other->inibe[2 * e + k]];

  ASSERT_EQ(dgeom_replace_face(0, &defs[0], &defs[1]), 0);
  const DGEOM_Def_Struct &def = defs[0];
  ASSERT_EQ(def.nbface, g.nbface);
  for (INT_ f = 1; f <= g.nbface; ++f) {
    EXPECT_EQ(def.inibf[3 * f], g.inibf[3 * f]);
    EXPECT_EQ(def.inibf[3 * f + 1], g.inibf[3 * f + 2]);
    EXPECT_EQ(def.inibf[3 * f + 2], g.inibf[3 * f + 1]);
  }
  EXPECT_EQ(def.inibf_gen, def.inibf);
  EXPECT_EQ(def.work_set, 0);
}

// A cylinder face: its seam nodes stand twice, at u = 0 and at u = 1, with
// the same coordinates. The other zone's copy is numbered from another start
// of its loop, or parametrized the other way round (its loop then runs the
// opposite way in space). Each copy of a seam node must pair with its own
// copy: else the faces on one side of the seam take the other side's nodes
// and one copy's boundary edges border no face.
TEST_F(DgeomEvalTest, ReplacedSeamFaceKeepsBothSidesOfItsSeam)
{
  const auto cylinder = [](bool mirrored) {
    return [mirrored](double u, double v, double *p) {
      const double a = 2 * M_PI * (u == 1.0 ? 0.0 : (mirrored ? 1.0 - u : u));
      p[0] = std::cos(a), p[1] = std::sin(a), p[2] = v;
    };
  };
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "same way");
    const Grid g(6, 3, cylinder(false)), h(6, 3, cylinder(mirrored));
    const INT_ id = mirrored ? 3 : 1; // definitions are stored in the order made
    make_def(id, 0, DGEOM_DISCRETE, g);
    make_def(id + 1, 0, DGEOM_DISCRETE, h);
    DGEOM_Def_Struct *defs = dgeom_get_def_struct() + (id - 1);
    if (!mirrored) { // number the other's loop from its third node
      DGEOM_Def_Struct *other = &defs[1];
      const INT_ nb = other->nbedge;
      const auto rot = [nb](INT_ n) { return n > nb || n == 0 ? n : ((n + 1) % nb) + 1; };
      std::vector<double> xo(other->x, other->x + 3 * (other->nnode + 1));
      for (INT_ n = 1; n <= nb; ++n)
        for (int c = 0; c < 3; ++c)
          other->x[3 * rot(n) + c] = xo[3 * n + c];
      for (INT_ f = 1; f <= other->nbface; ++f)
        for (int k = 0; k < 3; ++k)
          other->inibf[3 * f + k] = rot(other->inibf[3 * f + k]);
      for (INT_ e = 1; e <= nb; ++e)
        for (int k = 0; k < 2; ++k)
          other->inibe[2 * e + k] = rot(other->inibe[2 * e + k]);
    }
    const DGEOM_Def_Struct &other = defs[1];
    std::vector<INT_> other_faces(other.inibf, other.inibf + 3 * (other.nbface + 1));
    std::vector<double> other_x(other.x, other.x + 3 * (other.nnode + 1));

    ASSERT_EQ(dgeom_replace_face(0, &defs[0], &defs[1]), 0);
    const DGEOM_Def_Struct &def = defs[0];
    ASSERT_EQ(def.nbface, h.nbface);
    // Each face is the other's, reversed, at the same places.
    std::map<std::pair<INT_, INT_>, int> sides;
    for (INT_ f = 1; f <= def.nbface; ++f) {
      const INT_ *t = &def.inibf[3 * f];
      const INT_ o[3] = {other_faces[3 * f], other_faces[3 * f + 2], other_faces[3 * f + 1]};
      for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(def.x[3 * t[k] + c], other_x[3 * o[k] + c], 1e-15) << f;
        ++sides[std::minmax(t[k], t[(k + 1) % 3])];
      }
    }
    // Every boundary edge of the definition borders one face, every other
    // side two.
    for (INT_ e = 1; e <= def.nbedge; ++e) {
      auto it = sides.find(std::minmax(def.inibe[2 * e], def.inibe[2 * e + 1]));
      ASSERT_NE(it, sides.end()) << "boundary edge " << e << " borders no face";
      EXPECT_EQ(it->second, 1) << e;
      it->second = 2;
    }
    for (const auto &[side, count] : sides)
      EXPECT_EQ(count, 2) << side.first << " " << side.second;
  }
}

TEST_F(DgeomEvalTest, FailedFaceReplacementLeavesTheDefinitionAsItWas)
{
  const Grid g(3, 2, plane_map);
  make_def(1, 0, DGEOM_DISCRETE, g);
  make_def(2, 0, DGEOM_DISCRETE,
           Grid(3, 2, [](double u, double v, double *p) { p[0] = 5 + u, p[1] = v, p[2] = 0; }));
  DGEOM_Def_Struct *defs = dgeom_get_def_struct();
  INT_ *inibf = defs[0].inibf;
  std::string err = capture_errors([&] { EXPECT_EQ(dgeom_replace_face(0, &defs[0], &defs[1]), 1858); });
  EXPECT_NE(err.find("*** ERROR 1858 : unable to find all boundary edge nodes ***"), std::string::npos);
  EXPECT_EQ(defs[0].inibf, inibf);
  EXPECT_EQ(defs[0].nnode, g.nnode);
  EXPECT_DOUBLE_EQ(defs[0].x[3 * g.nnode], g.x[3 * g.nnode]);

  // Allocation failures part-way leave it as well.
  make_def(3, 0, DGEOM_DISCRETE, Grid(3, 2, [](double u, double v, double *p) {
             p[0] = 2 * u, p[1] = v, p[2] = u * v * (1 - u) * (1 - v);
           }));
  defs = dgeom_get_def_struct();
  bool replaced = false;
  for (long k = 1; k <= 100 && !replaced; ++k) {
    ug_fail_allocation_after(k);
    int status = 0;
    capture_errors([&] { status = dgeom_replace_face(0, &defs[0], &defs[2]); });
    ug_fail_allocation_after(0);
    replaced = status == 0;
    if (!replaced) {
      EXPECT_EQ(defs[0].inibf, inibf) << k;
      EXPECT_EQ(defs[0].x[3 * g.nnode + 2], 0.0) << k;
    }
  }
  ASSERT_TRUE(replaced);
  EXPECT_GT(defs[0].x[3 * g.nnode + 2], 0.0); // the other's interior node
}

// ---------------------------------------------------------------------------
// Plane projection and corners
// ---------------------------------------------------------------------------

TEST_F(DgeomEvalTest, PlaneProjectionFrames)
{
  struct Case {
    std::function<void(double, double, double *)> map;
    double e1[3], e2[3];
  } cases[] = {
      {[](double u, double v, double *p) { p[0] = u, p[1] = v, p[2] = 3; }, {1, 0, 0}, {0, 1, 0}},
      {[](double u, double v, double *p) { p[0] = 2, p[1] = u, p[2] = v; }, {0, 1, 0}, {0, 0, 1}},
  };
  for (const auto &k : cases) {
    const Grid g(2, 2, k.map);
    double P[12];
    std::vector<double> u(g.u.size());
    ASSERT_EQ(
        dgeom_set_proj_uv(g.nbface, g.nnode, g.inibf.data(), nullptr, 0.0, 0.0, P, u.data(), g.x.data()), 0);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(P[3 + c], k.e1[c], 1e-15);
      EXPECT_NEAR(P[6 + c], k.e2[c], 1e-15);
    }
    // u, v are the in-plane coordinates less the centroid's.
    for (INT_ n = 1; n <= g.nnode; ++n) {
      EXPECT_NEAR(u[2 * n], g.u[2 * n] - 0.5, 1e-15);
      EXPECT_NEAR(u[2 * n + 1], g.u[2 * n + 1] - 0.5, 1e-15);
    }
  }
}

TEST_F(DgeomEvalTest, PlaneProjectionRefusals)
{
  // A fold: the second half turns back over the first.
  const Grid fold(4, 1, [](double u, double v, double *p) {
    const double s = u <= 0.5 ? u : 1.0 - u;
    p[0] = s, p[1] = v, p[2] = u <= 0.5 ? 0.0 : 0.01;
  });
  double P[12];
  std::vector<double> u(fold.u.size());
  EXPECT_EQ(dgeom_set_proj_uv(fold.nbface, fold.nnode, fold.inibf.data(), nullptr, 0.0, 0.0, P, u.data(),
                              fold.x.data()),
            0); // nothing checked
  EXPECT_EQ(dgeom_set_proj_uv(fold.nbface, fold.nnode, fold.inibf.data(), nullptr, 0.0, 1e-12, P, u.data(),
                              fold.x.data()),
            1818);
  std::vector<INT_> mark(fold.nbface + 1, 0);
  EXPECT_EQ(dgeom_set_proj_uv(fold.nbface, fold.nnode, fold.inibf.data(), mark.data(), 0.0, 1e-12, P,
                              u.data(), fold.x.data()),
            201802);
  EXPECT_EQ(mark[fold.nbface], -1);
  // A face beyond the quality angle is refused before anything is written,
  // with marking or without.
  const Grid thin(1, 1, [](double uu, double vv, double *p) { p[0] = 10 * uu, p[1] = 0.1 * vv, p[2] = 0; });
  P[0] = 42;
  EXPECT_EQ(dgeom_set_proj_uv(thin.nbface, thin.nnode, thin.inibf.data(), nullptr, 60.0, 0.0, P, nullptr,
                              thin.x.data()),
            1826);
  EXPECT_EQ(P[0], 42);
  std::vector<INT_> tmark(thin.nbface + 1, 0);
  EXPECT_EQ(dgeom_set_proj_uv(thin.nbface, thin.nnode, thin.inibf.data(), tmark.data(), 60.0, 0.0, P, nullptr,
                              thin.x.data()),
            201801);
  // CAD faces get no projection.
  make_def(1, 0, DGEOM_CAD, Grid(1, 1, plane_map));
  INT_ index = -1;
  EXPECT_EQ(dgeom_def_set_proj_uv(1, &index, 0.0), 1814);
  EXPECT_EQ(dgeom_def_get_proj_uv(1, &index, P), -1);
}

TEST_F(DgeomEvalTest, FourCornersOfARectangleAndTheRefusals)
{
  make_def(3, 0, DGEOM_DISCRETE, Grid(3, 2, plane_map));
  INT_ index = -1, c[4];
  EXPECT_EQ(dgeom_def_get_uv_corners(3, &index, &c[0], &c[1], &c[2], &c[3]), -1);
  EXPECT_EQ(c[0] + c[1] + c[2] + c[3], 0);
  ASSERT_EQ(dgeom_def_set_rect_uv(3, &index, 45.0), 0);
  ASSERT_EQ(dgeom_def_get_uv_corners(3, &index, &c[0], &c[1], &c[2], &c[3]), 0);
  // Work boundary edges run around the loop; the corners of the 3 x 2 grid's
  // loop (1 at (0,0)) are nodes 1, 4, 6, 9, listed from the end of edge 1.
  INT_ nbe, *inibe;
  ASSERT_EQ(dgeom_def_get_inibe_work(3, &index, &nbe, &inibe), 0);
  INT_ e = 1;
  std::vector<INT_> order;
  for (INT_ k = 0; k < nbe; ++k) {
    order.push_back(inibe[2 * e + 1]);
    for (INT_ g = 1; g <= nbe; ++g)
      if (inibe[2 * g] == inibe[2 * e + 1]) {
        e = g;
        break;
      }
  }
  std::vector<INT_> want;
  for (INT_ n : order)
    if (n == 1 || n == 4 || n == 6 || n == 9)
      want.push_back(n);
  EXPECT_EQ(std::vector<INT_>(c, c + 4), want);
  // Turning angle above the corners' 90 degrees: none found.
  EXPECT_EQ(dgeom_def_set_rect_uv(3, &index, 100.0), -1);

  // Three sharp turns only (a triangle).
  const INT_ tri_e[] = {0, 0, 1, 2, 2, 3, 3, 1}, tri_f[] = {0, 0, 0, 1, 2, 3};
  const INT_ tri_bf[] = {0, 1, 1, 1};
  const double tri_x[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  EXPECT_EQ(dgeom_find_uv_corners(3, 3, 30.0, tri_bf, tri_e, tri_f, tri_x, c), -1);

  // An L: five convex corners and one reflex; the reflex one never counts.
  //   6---5
  //   |   |
  //   |   4---3
  //   |       |
  //   1-------2      reflex at 4
  const double L_x[] = {0, 0, 0, 0, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0};
  const INT_ L_f[] = {0, 0, 0, 1, 2, 3, 1, 3, 4, 1, 4, 5, 1, 5, 6};
  const INT_ L_e[] = {0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 1};
  const INT_ L_bf[] = {0, 1, 2, 2, 3, 4, 4};
  ASSERT_EQ(dgeom_find_uv_corners(6, 6, 80.0, L_bf, L_e, L_f, L_x, c), 0);
  for (int k = 0; k < 4; ++k)
    EXPECT_NE(c[k], 4);
  EXPECT_EQ(dgeom_find_uv_corners(6, 6, 200.0, L_bf, L_e, L_f, L_x, c), -1);
}

TEST_F(DgeomEvalTest, DerivedDataAreBuiltOnceAndDiscardedOnChange)
{
  make_def(3, 0, DGEOM_DISCRETE, Grid(3, 3, plane_map));
  INT_ index = -1;
  OTB_Struct *a, *b;
  ASSERT_EQ(dgeom_def_get_otb(3, &index, &a), 0);
  ASSERT_EQ(dgeom_def_get_otb(3, &index, &b), 0);
  EXPECT_EQ(a, b);
  double *dx;
  ASSERT_EQ(dgeom_def_get_dx(3, &index, &dx), 0);
  EXPECT_GT(dx[1], 0.0);
  ASSERT_EQ(dgeom_def_mod(3, &index), 0);
  const DGEOM_Def_Struct &def = dgeom_get_def_struct()[index];
  EXPECT_EQ(def.otb_set, 0);
  EXPECT_EQ(def.work_set, 0);
  EXPECT_EQ(def.dx, nullptr);
  ASSERT_EQ(dgeom_def_get_otb(3, &index, &a), 0);
  EXPECT_EQ(dgeom_get_def_struct()[index].otb_set, 1);

  // The boundary-generation set from the surface, without edge ids.
  ASSERT_EQ(dgeom_def_copy_bnd(3, &index), 0);
  INT_ n = 0, *ids = nullptr, *edges = nullptr;
  double *uv = nullptr;
  ASSERT_EQ(dgeom_def_copy_bgen(3, &index, &n, &ids, &edges, &uv), 0);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(ids, nullptr);
  EXPECT_EQ(edges[2], 1);
  EXPECT_DOUBLE_EQ(uv[2 * 4], 1.0);
  ug_free(edges);
  ug_free(uv);
}

} // namespace
