// uv modification of CAD faces: the quadratic factor on a known case, the
// collapsed line, the set-up on the analytic cone and plane, and the faces
// that keep their u,v.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "analytic_cad.h"
#include "dgeom_eval.h"
#include "dgeom_test_util.h"

namespace
{

class UvmodTest : public DgeomTest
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
  INT_ cad_face(INT_ id)
  {
    INT_ index = -1;
    EXPECT_EQ(dgeom_def_set(id, &index, 0, DGEOM_CAD), 0);
    return index;
  }
};

// u lines of relative lengths 0, 0.5, 1 (a collapsed start): u is scaled by
// the parabola through them along v.
TEST_F(UvmodTest, QuadraticFactorMapsAndInverts)
{
  INT_ index = cad_face(1);
  ASSERT_EQ(dgeom_def_set_uvmod(1, &index, 1, 0.0, 0.5, 1.0, 1.0), 0);
  double uv[] = {0, 0, 0.75, 0.25, 0.3, 0.0, 0.2, 0.9};
  ASSERT_EQ(dgeom_cad_uv_to_uvm(1, &index, 3, uv), 0);
  EXPECT_NEAR(uv[2], 0.09375, 1e-15);
  EXPECT_EQ(uv[3], 0.25);
  EXPECT_EQ(uv[4], 0.0); // on the collapsed line
  ASSERT_EQ(dgeom_cad_uvm_to_uv(1, &index, 3, uv), 0);
  EXPECT_NEAR(uv[2], 0.75, 1e-15);
  EXPECT_NEAR(uv[3], 0.25, 1e-15);
  EXPECT_EQ(uv[4], 0.5); // back to the middle of the range
  EXPECT_NEAR(uv[6], 0.2, 1e-15);
  EXPECT_NEAR(uv[7], 0.9, 1e-15);
}

// The factor is a parabola through c1 at the middle of any range.
TEST_F(UvmodTest, FactorOnAWiderRangePassesThroughTheMiddleCoefficient)
{
  INT_ index = cad_face(1);
  ASSERT_EQ(dgeom_def_set_uvmm(1, &index, 2.0, 0.0, 4.0, 0.0), 0);
  ASSERT_EQ(dgeom_def_set_uvmod(1, &index, 2, 0.2, 0.6, 1.0, 1.0), 0);
  double uv[] = {0, 0, 1.0, 3.0, 2.0, 3.0};
  ASSERT_EQ(dgeom_cad_uv_to_uvm(1, &index, 2, uv), 0);
  EXPECT_NEAR(uv[3], 0.6 * (3.0 - 2.0), 1e-15);
  EXPECT_NEAR(uv[5], 1.0 * (3.0 - 2.0), 1e-15);
  ASSERT_EQ(dgeom_cad_uvm_to_uv(1, &index, 2, uv), 0);
  EXPECT_NEAR(uv[3], 3.0, 1e-15);
}

TEST_F(UvmodTest, ConeFaceGetsItsSingularEdgeAndRoundTrips)
{
  INT_ index = cad_face(4);
  ASSERT_EQ(dgeom_cad_setup_uvmod(4, 0.1, 1e-6, 0.0), 0);
  INT_ dir;
  double c[3], scale;
  ASSERT_EQ(dgeom_def_get_uvmod(4, &index, &dir, &c[0], &c[1], &c[2], &scale), 0);
  EXPECT_EQ(dir, 1);
  EXPECT_EQ(c[0], 0.0);
  EXPECT_NEAR(c[1], 0.5, 1e-14);
  EXPECT_NEAR(c[2], 1.0, 1e-14);
  // The longest u line is the outer arc (20 chords of a quarter circle), the
  // v lines are the slant sides.
  const double arc = 40 * std::sin(analytic_cad::half_pi / 40);
  EXPECT_NEAR(scale, std::sqrt(2.0) / arc, 1e-14);
  EXPECT_EQ(cad.xyz_at_uv_calls, 6 * 21);

  double uv[] = {0, 0, 0.1, 0.1, 0.6, 0.5, 0.95, 1.0, 0.3, 0.0};
  const double in[10] = {0, 0, 0.1, 0.1, 0.6, 0.5, 0.95, 1.0, 0.3, 0.0};
  ASSERT_EQ(dgeom_cad_uv_to_uvm(4, &index, 4, uv), 0);
  EXPECT_NEAR(uv[2 * 3], 0.45 * 1.0, 1e-15);
  EXPECT_NEAR(uv[2 * 3 + 1], 1.0 * scale, 1e-15);
  ASSERT_EQ(dgeom_cad_uvm_to_uv(4, &index, 4, uv), 0);
  for (int i = 2; i < 8; ++i)
    EXPECT_NEAR(uv[i], in[i], 1e-14) << i;
  EXPECT_EQ(uv[8], 0.5); // the tip maps back to the middle
}

// The cone closes at one end only: unrolled as a sector about its tip. Its
// angle is the open end's length over the slant (a quarter of a cone of
// half-angle 45 degrees unrolls to pi sqrt(2) / 4), each circle about the
// tip stays a circle at its slant distance, and the sides of the face run
// out from the tip square to them.
TEST_F(UvmodTest, ConeFaceUnrollsAsASectorAboutItsTip)
{
  INT_ index = cad_face(4);
  ASSERT_EQ(dgeom_cad_setup_uvmod(4, 0.1, 1e-6, 0.0), 0);
  ASSERT_EQ(dgeom_cad_setup_uvmod_sector(4, &index), 0);
  INT_ dir;
  double c[3], scale, angle = 0.0;
  ASSERT_EQ(dgeom_def_get_uvmod(4, &index, &dir, &c[0], &c[1], &c[2], &scale), 0);
  ASSERT_EQ(dgeom_def_get_uvmod_sector(4, &index, &angle), 0);
  EXPECT_NEAR(angle, 1.0 / scale, 1e-14);
  EXPECT_NEAR(angle, M_PI * std::sqrt(2.0) / 4, 2e-3); // chords of the arc
  const double in[] = {0, 0, 0.0, 0.0, 0.7, 0.0, 0.0, 0.4, 1.0, 0.4, 0.25, 0.4, 0.0, 1.0, 0.6, 0.8};
  double uv[16];
  std::copy(in, in + 16, uv);
  ASSERT_EQ(dgeom_cad_uv_to_uvm(4, &index, 7, uv), 0);
  // The tip: the collapsed line goes to one point.
  EXPECT_EQ(uv[2], 0.0);
  EXPECT_EQ(uv[3], 0.0);
  EXPECT_EQ(std::hypot(uv[4], uv[5]), 0.0);
  // Circle v = 0.4: at slant 0.4 scale; its ends angle apart.
  for (int i = 3; i <= 5; ++i)
    EXPECT_NEAR(std::hypot(uv[2 * i], uv[2 * i + 1]), 0.4 * scale, 1e-15) << i;
  const double ends = std::atan2(uv[2 * 4 + 1], uv[2 * 4]) - std::atan2(uv[2 * 3 + 1], uv[2 * 3]);
  EXPECT_NEAR(std::fabs(ends), angle, 1e-14);
  // The side u = 0 is one ray: its points at v 0.4 and 1 in line with the tip.
  EXPECT_NEAR(uv[6] * uv[13] - uv[7] * uv[12], 0.0, 1e-15);
  // u grows to the right of v: the map keeps the orientation.
  const double du[2] = {uv[10] - uv[6], uv[11] - uv[7]}, dv[2] = {uv[12] - uv[6], uv[13] - uv[7]};
  EXPECT_GT(du[0] * dv[1] - du[1] * dv[0], 0.0);
  ASSERT_EQ(dgeom_cad_uvm_to_uv(4, &index, 7, uv), 0);
  for (int i = 6; i < 16; ++i)
    EXPECT_NEAR(uv[i], in[i], 1e-14) << i;
  EXPECT_EQ(uv[2], 0.5); // the tip maps back to the middle
  EXPECT_EQ(uv[3], 0.0);

  // A new modification drops the sector; a face that closes nowhere (the
  // plane) or at both ends gets none.
  ASSERT_EQ(dgeom_def_set_uvmod(4, &index, 1, 0.0, 0.5, 1.0, 1.0), 0);
  ASSERT_EQ(dgeom_def_get_uvmod_sector(4, &index, &angle), 0);
  EXPECT_EQ(angle, 0.0);
  ASSERT_EQ(dgeom_def_set_uvmod(4, &index, 1, 0.0, 1.0, 0.0, 0.5), 0);
  ASSERT_EQ(dgeom_cad_setup_uvmod_sector(4, &index), 0);
  ASSERT_EQ(dgeom_def_get_uvmod_sector(4, &index, &angle), 0);
  EXPECT_EQ(angle, 0.0);
  index = cad_face(1);
  ASSERT_EQ(dgeom_cad_setup_uvmod(1, 0.1, 1e-6, 0.0), 0);
  ASSERT_EQ(dgeom_cad_setup_uvmod_sector(1, &index), 0);
  ASSERT_EQ(dgeom_def_get_uvmod_sector(1, &index, &angle), 0);
  EXPECT_EQ(angle, 0.0);
  // A face wider about its point than a plane stops short of a full turn.
  ASSERT_EQ(dgeom_def_set_uvmod(1, &index, 2, 1.0, 0.5, 0.0, 20.0), 0);
  ASSERT_EQ(dgeom_cad_setup_uvmod_sector(1, &index), 0);
  ASSERT_EQ(dgeom_def_get_uvmod_sector(1, &index, &angle), 0);
  EXPECT_NEAR(angle, 1.9 * M_PI, 1e-15);
  double w[] = {0, 0, 0.2, 0.3, 0.9, 0.6};
  ASSERT_EQ(dgeom_cad_uv_to_uvm(1, &index, 2, w), 0);
  ASSERT_EQ(dgeom_cad_uvm_to_uv(1, &index, 2, w), 0);
  EXPECT_NEAR(w[2], 0.2, 1e-14);
  EXPECT_NEAR(w[3], 0.3, 1e-14);
  EXPECT_NEAR(w[4], 0.9, 1e-14);
  EXPECT_NEAR(w[5], 0.6, 1e-14);
}

TEST_F(UvmodTest, FacesThatKeepTheirUv)
{
  // A plane of lines 2 by 1: no quadratic modification; v scaled by 1/2.
  INT_ index = cad_face(1);
  ASSERT_EQ(dgeom_cad_setup_uvmod(1, 0.1, 1e-6, 0.0), 0);
  INT_ dir;
  double c[3], scale;
  ASSERT_EQ(dgeom_def_get_uvmod(1, &index, &dir, &c[0], &c[1], &c[2], &scale), 0);
  EXPECT_EQ(dir, 0);
  EXPECT_NEAR(scale, 0.5, 1e-15);
  // Ratio limit 0: direction 0 even on the cone, the scale still set.
  index = cad_face(4);
  ASSERT_EQ(dgeom_cad_setup_uvmod(4, 0.0, 1e-6, 0.0), 0);
  ASSERT_EQ(dgeom_def_get_uvmod(4, &index, &dir, &c[0], &c[1], &c[2], &scale), 0);
  EXPECT_EQ(dir, 0);
  EXPECT_NEAR(scale, std::sqrt(2.0) / (40 * std::sin(analytic_cad::half_pi / 40)), 1e-14);
  // A face of an effective body and a discrete definition: untouched.
  index = cad_face(3);
  ASSERT_EQ(dgeom_def_set_eff(3, &index), 0);
  ASSERT_EQ(dgeom_cad_setup_uvmod(3, 0.1, 1e-6, 0.0), 0);
  ASSERT_EQ(dgeom_def_get_uvmod(3, &index, &dir, &c[0], &c[1], &c[2], &scale), 0);
  EXPECT_EQ(dir, 0);
  EXPECT_EQ(scale, 1.0);
  ASSERT_EQ(dgeom_def_set(7, &index, 0, DGEOM_DISCRETE), 0);
  ASSERT_EQ(dgeom_cad_setup_uvmod(7, 0.1, 1e-6, 0.0), 0);
  ASSERT_EQ(dgeom_def_set_uvmod(7, &index, 1, 0, 0.5, 1, 3.0), 0);
  ASSERT_EQ(dgeom_def_get_uvmod(7, &index, &dir, &c[0], &c[1], &c[2], &scale), 0);
  EXPECT_EQ(dir, 0);
  EXPECT_EQ(scale, 1.0);
  double uv[] = {0, 0, 0.3, 0.4};
  ASSERT_EQ(dgeom_cad_uv_to_uvm(7, &index, 1, uv), 0);
  EXPECT_EQ(uv[2], 0.3);
  // Errors of the evaluation and of the lookup come back unchanged.
  index = cad_face(9);
  EXPECT_EQ(dgeom_cad_setup_uvmod(9, 0.1, 1e-6, 0.0), 1839);
  index = -1;
  EXPECT_EQ(dgeom_cad_uv_to_uvm(99, &index, 1, uv), 1801);
}

} // namespace
