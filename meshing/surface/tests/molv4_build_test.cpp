// Definition build and uv mapping: consistency checks with their lines, the
// three mappings of discrete definitions, the kernel's mapping error with
// the definition left valid, the copy of a definition's mesh, and the
// automatic mode switching itself off on a geometry without interior nodes.
#include "dgeom.h"
#include "disc_surface.h"
#include "discrete_input_fixture.h"
#include "kernel_surface.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "ug_param.h"
#include "ug_param_test_util.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Takes small surfaces from the input arrays to a mapped definition and compares the printed
// lines, the status and the stored arrays with what is expected. map_one runs the whole path for
// one surface: load, parameters, discrete set-up, build of definition 1, request of a mapping
// type, mapping. The tests of faulty definitions bypass it and fill the geometry database by hand
// through def, starting with the glue-only definition 0. Database, parameters and the registered
// mapping routine are state shared by these calls, so each step relies on the ones before it.
class SurfaceBuild : public DiscreteInputTest
{
protected:
  // One definition of s built (own surface) and mapped with the given
  // mapping type; the mapping's output and status.
  int map_one(const DiscSurface &s, INT_ m_uv_type, std::string *out)
  {
    load(s);
    make_param({"mclosed=0"});
    capture_output([&] { EXPECT_EQ(molv4_discrete_geom_setup(0, param_), 0); });
    INT_ index = -1;
    EXPECT_EQ(molv4_geom_def_idef(1, DGEOM_DISCRETE, 0, 0, param_), 0);
    // The request is stored between build and mapping, because molv4_uvmap_gen has no argument for
    // the type and has to find it in the definition.
    EXPECT_EQ(dgeom_def_set_m_uv_type(1, &index, m_uv_type), 0);
    int status = 0;
    // The set-up's output was captured separately and dropped, so the text handed back starts with
    // the mapping's own lines and can be compared as a whole.
    const CapturedOutput c = capture_output([&] { status = molv4_uvmap_gen(1, 1, param_); });
    *out = c.out + c.err;
    return status;
  }
};

// ASSERT_EQ needs a void function and leaves this helper alone: after a failed dgeom_def_set the
// failure is recorded, but the calling test goes on.
void def(INT_ id, INT_ parent, INT_ type)
{
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(id, &index, parent, type), 0);
}

TEST_F(SurfaceBuild, ParentThatIsNotACompositeStopsTheBuild)
{
  ASSERT_EQ(dgeom_data_inl(), 0);
  def(0, 0, DGEOM_GLUE_ONLY);
  // Definition 1 names 2 as its parent before 2 exists. That is accepted here, and the fault shows
  // up when molv4_geom_def looks at the whole set.
  def(1, 2, DGEOM_DISCRETE);
  def(2, 0, DGEOM_DISCRETE);
  def(3, 0, DGEOM_DISCRETE);
  int status = 0;
  const CapturedOutput out = capture_output([&] { status = molv4_geom_def(0, param_); });
  EXPECT_EQ(status, 2001);
  // Two rounds of messages are expected. The first deactivates both the child and its wrong
  // parent; the second finds that 1 now refers to a parent that is no longer active. Definition 3
  // is sound and appears in neither.
  EXPECT_EQ(out.out, lines({" ", "MOLV4    : Definition 1 references a definition that is not a composite 2",
                            "MOLV4    : Definition 1 deactivated", "MOLV4    : Definition 2 deactivated", " ",
                            "MOLV4    : Definition 1 references non-active composite 2",
                            "MOLV4    : Composite 2 deactivated"}));
  EXPECT_EQ(out.err, "*** ERROR 2001 : there are errors in the geometry definitions ***\n");
  // st starts at 0 so that the -2 of the deactivated definition must come from the call.
  INT_ index = -1, st = 0;
  EXPECT_EQ(dgeom_def_get_status(1, &index, &st), 0);
  EXPECT_EQ(st, -2);
}

TEST_F(SurfaceBuild, EmptyCompositeStopsTheBuild)
{
  ASSERT_EQ(dgeom_data_inl(), 0);
  def(0, 0, DGEOM_GLUE_ONLY);
  def(1, 1, DGEOM_COMPOSITE);
  // Definition 2 has parent 0, so it does not count as a member of composite 1, which is left with
  // no surface at all.
  def(2, 0, DGEOM_DISCRETE);
  int status = 0;
  const CapturedOutput out = capture_output([&] { status = molv4_geom_def(0, param_); });
  EXPECT_EQ(status, 2001);
  EXPECT_EQ(out.out, lines({" ", "MOLV4    : Composite definition 1 contains no active surface definitions",
                            "MOLV4    : Composite 1 deactivated"}));
}

TEST_F(SurfaceBuild, FlatPatchIsMappedByProjection)
{
  std::string out;
  ASSERT_EQ(map_one(disc_surface::disc(1.0, 16, 3), 0, &out), 0);
  EXPECT_EQ(out, "MOLV4    : Generate projected-plane mapping for discrete surface definition 1\n");
  INT_ index = -1, itype, nbedge, nbface, nnode, *idibe, *inibe, *inibf, *idibf, m_uv_type = 0;
  double *u, *x;
  ASSERT_EQ(
      dgeom_def_get(1, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  EXPECT_EQ(dgeom_def_get_m_uv_type(1, &index, &m_uv_type), 0);
  // Type 0 was requested and 2 is stored afterwards: the mapping writes the type it chose back
  // into the definition.
  EXPECT_EQ(m_uv_type, 2);
  // u, v affine in x, y: fitted on three nodes, checked on all.
  double a[3][3], c[2][3];
  // Nodes count from 1, so node n has its coordinates at x[3n] to x[3n+2] and its mapping at u[2n]
  // and u[2n+1]; the slots of node 0 are not read.
  const INT_ p[3] = {1, 2, 3};
  for (int r = 0; r < 3; ++r)
    a[r][0] = x[3 * p[r]], a[r][1] = x[3 * p[r] + 1], a[r][2] = 1.0;
  // With rows (x, y, 1) this determinant is twice the signed area of the triangle of the three
  // nodes. Near zero they would lie on one line and could not fix an affine map.
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  ASSERT_GT(std::fabs(det), 1e-6);
  for (int k = 0; k < 2; ++k) {
    double b[3];
    for (int r = 0; r < 3; ++r)
      b[r] = u[2 * p[r] + k];
    // Cramer's rule.
    for (int col = 0; col < 3; ++col) {
      // Column col of the matrix is replaced by the right-hand side. Column 0 thus gives the
      // factor of x, column 1 that of y and column 2 the constant.
      double m[3][3];
      for (int r = 0; r < 3; ++r)
        for (int q = 0; q < 3; ++q)
          m[r][q] = q == col ? b[r] : a[r][q];
      c[k][col] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                   m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                  det;
    }
  }
  // The first three nodes fit by construction, so the evidence comes from the others: a mapping
  // that bends or scales unevenly would miss the fitted plane there.
  for (INT_ n = 1; n <= nnode; ++n)
    for (int k = 0; k < 2; ++k)
      EXPECT_NEAR(u[2 * n + k], c[k][0] * x[3 * n] + c[k][1] * x[3 * n + 1] + c[k][2], 1e-12) << n;
}

TEST_F(SurfaceBuild, RectangularRequestWithoutCornersFallsBackToFreeBoundary)
{
  std::string out;
  ASSERT_EQ(map_one(disc_surface::cone(1.0, 1.0, 16, 4), 1, &out), 0);
  EXPECT_EQ(out, "MOLV4    : Generate free-boundary   mapping for discrete surface definition 1\n");
  INT_ index = -1, m_uv_type = -1, nbedge = 0, *idibe = nullptr, *inibe = nullptr;
  EXPECT_EQ(dgeom_def_get_m_uv_type(1, &index, &m_uv_type), 0);
  // The request for type 1 does not survive: the stored type is 0, in line with the free-boundary
  // message above.
  EXPECT_EQ(m_uv_type, 0);
  ASSERT_EQ(dgeom_def_get_inibe(1, &index, &nbedge, &idibe, &inibe), 0);
  // The open base of the cone is a single loop with 16 edges, one for each segment around it.
  EXPECT_EQ(nbedge, 16);
}

TEST_F(SurfaceBuild, TwoLoopsGiveTheKernelsErrorWithTheDefinitionValid)
{
  std::string out;
  // A cylinder without end faces has two boundary circles. The status 1 comes back from the
  // mapping routine and is passed on unchanged by molv4_uvmap_gen.
  EXPECT_EQ(map_one(disc_surface::cylinder(1.0, 1.0, 16, 4), 0, &out), 1);
  EXPECT_NE(out.find("*** ERROR 1 : "), std::string::npos) << out;
  // Every array the definition holds can still be read.
  INT_ index = -1, itype, nbedge, nbface, nnode, *idibe, *inibe, *inibf, *idibf;
  double *u, *x, sum = 0.0;
  capture_output([&] {
    EXPECT_EQ(
        dgeom_def_get(1, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x),
        0);
  });
  // The sum makes the reads count. idibf and u may be null after the failed mapping, so both are
  // tested before they are used.
  for (INT_ f = 1; f <= nbface; ++f)
    sum += inibf[3 * f] + (idibf ? idibf[f] : 0);
  for (INT_ n = 1; n <= nnode; ++n)
    sum += x[3 * n] + (u ? u[2 * n] : 0.0);
  EXPECT_TRUE(std::isfinite(sum));
}

TEST_F(SurfaceBuild, EmptyMapSlotIsReportedOnce)
{
  molv4_register_uvmap_gen_uv(nullptr);
  std::string out;
  const int status = map_one(disc_surface::cone(1.0, 1.0, 16, 4), 0, &out);
  // The slot outlives this test, so the kernel's routine goes back in before the checks; otherwise
  // later mappings in the same process would also end with 2011.
  molv4_register_uvmap_gen_uv(kernel_uvmap_gen_uv);
  EXPECT_EQ(status, 2011);
  EXPECT_EQ(out, "MOLV4    : Generate free-boundary   mapping for discrete surface definition 1\n"
                 "*** ERROR 2011 : no external uv mapping routine registered ***\n");
}

TEST_F(SurfaceBuild, UnknownDefinitionGivesNothing)
{
  ASSERT_EQ(dgeom_data_inl(), 0);
  def(0, 0, DGEOM_GLUE_ONLY);
  // The counts start at 1 and the pointers without a value, so the zeros and nulls checked below
  // must have been written by the failing call itself.
  INT_ nbedge = 1, nbface = 1, nnode = 1, nquad = 1, *ibcibf, *idibe, *idefibf, *inibe, *inibf, *iniq;
  double *u, *x;
  int status = 0;
  const CapturedOutput out = capture_output([&] {
    status = molv4_get_def(42, 0, &nbedge, &nbface, &nnode, &nquad, &ibcibf, &idibe, &idefibf, &inibe, &inibf,
                           &iniq, &u, &x);
  });
  EXPECT_EQ(status, 1801);
  EXPECT_NE(out.err.find("1801"), std::string::npos);
  EXPECT_EQ(nbedge + nbface + nnode + nquad, 0);
  for (const void *p : {static_cast<const void *>(ibcibf), static_cast<const void *>(idibe),
                        static_cast<const void *>(idefibf), static_cast<const void *>(inibe),
                        static_cast<const void *>(inibf), static_cast<const void *>(iniq),
                        static_cast<const void *>(u), static_cast<const void *>(x)})
    EXPECT_EQ(p, nullptr);
}

TEST_F(SurfaceBuild, AutoModeTurnsItselfOffWithoutInteriorNodes)
{
  load(disc_surface::cube(2));
  // A reference length of 10 with at least one segment per edge is meant to leave the cube's edges
  // undivided, so that the faces get no nodes inside.
  make_param({"auto_mode=1", "min_nseg=1", "ref_len=10", "max_scale=1", "min_scale=1", "abs_min_scale=0.5",
              "curv_factor=0"});
  int status = 0;
  const CapturedOutput out = capture_output([&] { status = molv4_setup_and_grid_gen(1, param_); });
  ASSERT_EQ(status, 0) << out.out << out.err;
  EXPECT_NE(out.out.find("\n \nMOLV4    : Auto Mode Turned OFF\n"), std::string::npos);
  // Entry 0 is skipped. The loop runs over positions, and dgeom_def_get_idef turns each position
  // into the id that the later calls expect.
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    INT_ idef = 0, index = k, nbedge = 0, nbface = 0, nnode = 0;
    dgeom_def_get_idef(k, &idef);
    EXPECT_EQ(dgeom_def_get_gen_dim(idef, &index, &nbedge, &nbface, &nnode), 0);
    // On one closed boundary loop there are as many nodes as edges, so equality means that every
    // node lies on the boundary.
    EXPECT_EQ(nnode, nbedge) << idef;
    EXPECT_GT(nbface, 0);
  }
  // Starting from 1 shows that the 0 is read from the parameters: the switch-off is stored there
  // and not just printed.
  INT_ auto_mode = 1;
  ug_get_int_param("auto_mode", &auto_mode, param_);
  EXPECT_EQ(auto_mode, 0);
}

} // namespace

namespace
{

// A standard composite holds its arrays itself: the kernel maps copies and
// the record's resized arrays receive the result.
TEST_F(SurfaceBuild, CompositeIsMappedIntoItsOwnArrays)
{
  const DiscSurface s = disc_surface::cone(1.0, 1.0, 16, 4);
  ASSERT_EQ(dgeom_data_inl(), 0);
  def(0, 0, DGEOM_GLUE_ONLY);
  def(1, 1, DGEOM_COMPOSITE);
  INT_ index = -1, *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr;
  double *u = nullptr, *x = nullptr;
  // The record is sized with no boundary edges. The 16 found after the mapping are therefore the
  // mapping's own result.
  ASSERT_EQ(dgeom_def_reset(1, &index, 0, s.nbface(), s.nnode(), &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  // The vectors are copied from their first element, so they must have the same layout as the
  // record's arrays, with the unused slots of entry 0 in front.
  std::copy(s.tri.begin(), s.tri.end(), inibf);
  std::copy(s.x.begin(), s.x.end(), x);
  ASSERT_EQ(molv4_uvmap_gen(1, 0, param_), 0);
  INT_ itype, nbedge, nbface, nnode;
  capture_output([&] {
    EXPECT_EQ(
        dgeom_def_get(1, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x),
        0);
  });
  EXPECT_EQ(nbedge, 16);
  EXPECT_EQ(nbface, s.nbface());
  // The mapped nodes must lie in the unit disc around the origin; the small allowance covers
  // rounding for nodes on the circle itself.
  for (INT_ n = 1; n <= nnode; ++n)
    EXPECT_LE(u[2 * n] * u[2 * n] + u[2 * n + 1] * u[2 * n + 1], 1.0 + 1e-12) << n;
}

} // namespace
