// Nearest points, faces, normals and u,v at a point on the surface
// definitions of the geometry database.
#include "dgeom_eval_fixtures.h"
#include "dgeom_point.h"
#include "ru3_surf.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using fixtures::CapturedLines;

namespace
{

// Part of the unit sphere, polar angle 0.2 pi .. 0.8 pi, azimuth phi0 ..
// phi1 (an open patch without poles).
Grid dgp_sphere(double phi0, double phi1, INT_ n = 8)
{
  return Grid(n, n, [=](double u, double v, double *p) {
    const double th = M_PI * (0.2 + 0.6 * v), ph = phi0 + (phi1 - phi0) * u;
    p[0] = std::sin(th) * std::cos(ph);
    p[1] = std::sin(th) * std::sin(ph);
    p[2] = std::cos(th);
  });
}

const DGEOM_Def_Struct &dgp_def(INT_ idef)
{
  INT_ index = -1, itype = 0;
  EXPECT_EQ(dgeom_def_get_itype(idef, &index, &itype), 0);
  return dgeom_get_def_struct()[index];
}

// The CAD stub: a fixed answer, or a failure.
struct DgpStub {
  static inline int calls = 0;
  static int answer(INT_, void *, double *a, double *b, double *c, double x, double y, double z)
  {
    ++calls;
    *a = x + 1, *b = y + 2, *c = z + 3;
    return 0;
  }
  static int fail(INT_, void *, double *, double *, double *, double, double, double) { return 5; }
};

} // namespace

class DgeomPointTest : public DgeomTest
{
protected:
  void TearDown() override
  {
    dgeom_register_cad_eval_bv_at_xyz(nullptr);
    dgeom_register_cad_eval_xyz_at_xyz(nullptr);
    DgeomTest::TearDown();
  }
};

// A point on a node projects onto it; mode 1 snaps a point inside a face to
// its nearest edge unless the two smallest weights are equal; mode 0 leaves
// a point on the surface where it is.
TEST_F(DgeomPointTest, ProjectionOnADiscreteSphere)
{
  make_def(7, 0, DGEOM_DISCRETE, dgp_sphere(0.0, M_PI));
  const DGEOM_Def_Struct &d = dgp_def(7);
  const INT_ node = 40;
  const double *p = d.x + 3 * node;
  double q[3];
  ASSERT_EQ(dgeom_eval_xyz_at_xyz(7, 1, 0, &q[0], &q[1], &q[2], p[0], p[1], p[2]), 0);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(q[k], p[k], 1e-14);
  INT_ jdef = 0, ibf = 0, jbf = 0;
  double w[3];
  ASSERT_EQ(dgeom_eval_ibf_at_xyz(7, 0, &jdef, &ibf, &jbf, &w[0], &w[1], &w[2], p[0], p[1], p[2]), 0);
  EXPECT_EQ(jdef, 7);
  EXPECT_EQ(jbf, ibf);
  int at = -1;
  for (int k = 0; k < 3; ++k)
    if (d.inibf[3 * ibf + k] == node)
      at = k;
  ASSERT_GE(at, 0);
  EXPECT_NEAR(w[at], 1.0, 1e-12);

  // Snapping on a flat patch, where dyadic weights come out exactly (so that
  // equal weights are equal).
  make_def(8, 0, DGEOM_DISCRETE,
           Grid(4, 4, [](double u, double v, double *q) { q[0] = u, q[1] = v, q[2] = 0.0; }));
  const DGEOM_Def_Struct &f = dgp_def(8);
  const INT_ face = 11;
  const INT_ *v = f.inibf + 3 * face;
  auto point = [&](const double *wt, double *out) {
    for (int j = 0; j < 3; ++j)
      out[j] = wt[0] * f.x[3 * v[0] + j] + wt[1] * f.x[3 * v[1] + j] + wt[2] * f.x[3 * v[2] + j];
  };
  struct Case {
    double w[3], want[3];
  };
  const Case cases[] = {{{0.5, 0.375, 0.125}, {4.0 / 7, 3.0 / 7, 0.0}},
                        {{0.125, 0.5, 0.375}, {0.0, 4.0 / 7, 3.0 / 7}},
                        {{0.5, 0.125, 0.375}, {4.0 / 7, 0.0, 3.0 / 7}},
                        {{0.5, 0.25, 0.25}, {0.5, 0.25, 0.25}}};
  for (const Case &c : cases) {
    double x[3], want[3], got[3];
    point(c.w, x);
    point(c.want, want);
    ASSERT_EQ(dgeom_eval_xyz_at_xyz(8, 1, 0, &got[0], &got[1], &got[2], x[0], x[1], x[2]), 0);
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(got[j], want[j], 1e-15) << c.w[0] << c.w[1];
    ASSERT_EQ(dgeom_eval_xyz_at_xyz(8, 0, 0, &got[0], &got[1], &got[2], x[0], x[1], x[2]), 0);
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(got[j], x[j], 1e-12);
  }
}

// A face hint starts the walk there, without the nearest-node step: a point
// far from every node is found (the walk's nearest boundary face) only with
// one.
TEST_F(DgeomPointTest, FaceHintSkipsTheNearestNode)
{
  make_def(7, 0, DGEOM_DISCRETE, dgp_sphere(0.0, M_PI));
  INT_ jdef = 0, jbf = 0, ibf = 0;
  double w[3];
  {
    CapturedLines lines;
    EXPECT_EQ(dgeom_eval_ibf_at_xyz(7, 0, &jdef, &ibf, &jbf, &w[0], &w[1], &w[2], 50, 60, 70), 1806);
    ASSERT_EQ(lines.errors().size(), 1u);
    EXPECT_EQ(lines.errors()[0], "*** ERROR 1806 : unable to find given xyz location ***");
    EXPECT_EQ(dgeom_eval_ibf_at_xyz(7, 1, &jdef, &ibf, &jbf, &w[0], &w[1], &w[2], 50, 60, 70), 1806);
    EXPECT_EQ(lines.errors().size(), 1u); // quiet
  }
  ibf = 5;
  ASSERT_EQ(dgeom_eval_ibf_at_xyz(7, 0, &jdef, &ibf, &jbf, &w[0], &w[1], &w[2], 50, 60, 70), 0);
  EXPECT_GE(ibf, 1);
}

// The normal at a point of a face is the weighted least-squares node
// normal; on the sphere it points along the radius.
TEST_F(DgeomPointTest, NormalsAreWeightedNodeNormals)
{
  make_def(7, 0, DGEOM_DISCRETE, dgp_sphere(0.0, M_PI, 12));
  const DGEOM_Def_Struct &d = dgp_def(7);
  INT_ index = -1, nbe = 0, *ibfibe, *ibfibf, *ibfin, *inibe_work, *ibfin_index;
  ASSERT_EQ(dgeom_def_get_work(7, &index, &nbe, &ibfibe, &ibfibf, &ibfin, &inibe_work, &ibfin_index), 0);
  const INT_ face = 100;
  const INT_ *v = d.inibf + 3 * face;
  double N[3][3];
  for (int k = 0; k < 3; ++k) {
    INT_ start = face;
    ASSERT_EQ(ru3_bv_ls(&start, v[k], d.nbface, ibfibf, d.inibf, N[k], nullptr, d.x), 0);
  }
  const double w[3] = {0.2, 0.3, 0.5};
  double want[3], len = 0;
  for (int j = 0; j < 3; ++j) {
    want[j] = w[0] * N[0][j] + w[1] * N[1][j] + w[2] * N[2][j];
    len += want[j] * want[j];
  }
  double n[3];
  ASSERT_EQ(dgeom_eval_bv_at_ibf(7, face, &n[0], &n[1], &n[2], w[0], w[1], w[2]), 0);
  for (int j = 0; j < 3; ++j)
    EXPECT_NEAR(n[j], want[j] / std::sqrt(len), 1e-14);
  // At a point: found face, its weights, unit and nearly radial.
  double x[3];
  for (int j = 0; j < 3; ++j)
    x[j] = w[0] * d.x[3 * v[0] + j] + w[1] * d.x[3 * v[1] + j] + w[2] * d.x[3 * v[2] + j];
  INT_ ibf = 0;
  ASSERT_EQ(dgeom_eval_bv_at_xyz(&ibf, 7, 0, &n[0], &n[1], &n[2], x[0], x[1], x[2]), 0);
  EXPECT_EQ(ibf, face);
  const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  EXPECT_NEAR(std::fabs((n[0] * x[0] + n[1] * x[1] + n[2] * x[2]) / r), 1.0, 1e-3);
}

// A composite of two sphere halves: the face found is reported with its
// owner and its number there; u,v on the owner too.
TEST_F(DgeomPointTest, CompositeFacesReportTheirOwner)
{
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(10, &index, 10, DGEOM_COMPOSITE), 0);
  make_def(1, 10, DGEOM_DISCRETE, dgp_sphere(0.0, M_PI / 2));
  make_def(2, 10, DGEOM_DISCRETE, dgp_sphere(M_PI / 2, M_PI));
  INT_ nfree = -1;
  ASSERT_EQ(dgeom_add_and_glue_comp(0, 10, 0, 0, &nfree, -1), 0);
  const double th = M_PI * 0.43, ph = M_PI * 0.81;
  const double x = std::sin(th) * std::cos(ph), y = std::sin(th) * std::sin(ph), z = std::cos(th);
  INT_ jdef = 0, ibf = 0, jbf = 0;
  double w[3];
  ASSERT_EQ(dgeom_eval_ibf_at_xyz(10, 0, &jdef, &ibf, &jbf, &w[0], &w[1], &w[2], x, y, z), 0);
  EXPECT_EQ(jdef, 2);
  const DGEOM_Def_Struct &c = dgp_def(10), &m = dgp_def(2);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(c.x[3 * c.inibf[3 * ibf + k] + j], m.x[3 * m.inibf[3 * jbf + k] + j]);
  double p[3];
  ASSERT_EQ(dgeom_eval_xyz_at_xyz(10, 0, 0, &p[0], &p[1], &p[2], x, y, z), 0);
  EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0, 0.02);
  double u, v, uj, vj;
  ASSERT_EQ(dgeom_eval_uv_at_xyz(10, &jdef, &u, &v, &uj, &vj, x, y, z), 0);
  EXPECT_EQ(jdef, 2);
  EXPECT_NEAR(uj, (ph - M_PI / 2) / (M_PI / 2), 0.02);
  EXPECT_NEAR(vj, (th / M_PI - 0.2) / 0.6, 0.02);
  ASSERT_EQ(dgeom_eval_uv_at_xyz(1, &jdef, &u, &v, &uj, &vj, 0.5, 0.5, 0.1), 0);
  EXPECT_EQ(jdef, 1);
  EXPECT_EQ(uj, u);
}

// What a definition cannot give: a discrete normal of a CAD definition, u,v
// on a glue-only composite, the CAD slots empty, failing or working.
TEST_F(DgeomPointTest, ErrorsAndTheCadSlots)
{
  make_def(3, 0, DGEOM_CAD, dgp_sphere(0.0, M_PI, 4));
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(20, &index, 20, DGEOM_GLUE_ONLY), 0);
  double a, b, c, d;
  INT_ jdef = 0, ibf = 0;
  struct Case {
    int want;
    const char *line;
    int (*call)(double *, double *, double *, double *, INT_ *, INT_ *);
  };
  const Case cases[] = {
      {1820, "*** ERROR 1820 : unable to evaluate discrete normal vector on a CAD surface definition ***",
       [](double *x, double *y, double *z, double *, INT_ *, INT_ *) {
         return dgeom_eval_bv_at_ibf(3, 1, x, y, z, 1, 0, 0);
       }},
      {1823, "*** ERROR 1823 : unable to interpolate uv location on a glue-only composite definition ***",
       [](double *x, double *y, double *z, double *w, INT_ *j, INT_ *) {
         return dgeom_eval_uv_at_xyz(20, j, x, y, z, w, 0, 0, 0);
       }},
      {1832, "*** ERROR 1832 : no external CAD evaluation routine registered ***",
       [](double *x, double *y, double *z, double *, INT_ *, INT_ *f) {
         return dgeom_eval_bv_at_xyz(f, 3, 0, x, y, z, 0, 0, 1);
       }},
      {1835, "*** ERROR 1835 : no external CAD evaluation routine registered ***",
       [](double *x, double *y, double *z, double *, INT_ *, INT_ *) {
         return dgeom_eval_xyz_at_xyz(3, 0, 0, x, y, z, 0, 0, 1);
       }},
  };
  for (const Case &k : cases) {
    CapturedLines lines;
    EXPECT_EQ(k.call(&a, &b, &c, &d, &jdef, &ibf), k.want);
    ASSERT_EQ(lines.errors().size(), 1u) << k.want;
    EXPECT_EQ(lines.errors()[0], k.line);
  }
  dgeom_register_cad_eval_bv_at_xyz(&DgpStub::fail);
  dgeom_register_cad_eval_xyz_at_xyz(&DgpStub::fail);
  {
    CapturedLines lines;
    EXPECT_EQ(dgeom_eval_bv_at_xyz(&ibf, 3, 0, &a, &b, &c, 0, 0, 1), 1837);
    EXPECT_EQ(dgeom_eval_xyz_at_xyz(3, 0, 0, &a, &b, &c, 0, 0, 1), 1840);
    ASSERT_EQ(lines.errors().size(), 2u);
    EXPECT_EQ(lines.errors()[0], "*** ERROR 1837 : error in external CAD evaluation routine ***");
    EXPECT_EQ(lines.errors()[1], "*** ERROR 1840 : error in external CAD evaluation routine ***");
  }
  dgeom_register_cad_eval_bv_at_xyz(&DgpStub::answer);
  dgeom_register_cad_eval_xyz_at_xyz(&DgpStub::answer);
  ASSERT_EQ(dgeom_eval_xyz_at_xyz(3, 1, 0, &a, &b, &c, 0.5, 0.25, 1), 0);
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(b, 2.25);
  EXPECT_EQ(c, 4.0);
  ASSERT_EQ(dgeom_eval_bv_at_xyz(&ibf, 3, 0, &a, &b, &c, 0, 0, 0), 0);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(DgpStub::calls, 2);
}
