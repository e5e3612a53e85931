// A face that closes to a point, meshed on the surface: the side of a cone
// (an analytic CAD face whose parameter lines across close to the apex),
// bounded by the apex, the seam's two sides and the base circle, at
// half-angles 14 (also paired into quads) and 1.9 degrees. Its plane is the cone unrolled about the
// apex, a sector of 87 or 12 degrees; near the apex the turn about it is
// shorter than the spacing (on the needle, along two thirds of its length).
// Once the seam's two sides are one line again, the grid must be a valid
// surface: no tria whose nodes fall together, no two trias on the same
// three nodes, every inner side run once each way, every tria facing the
// face's way. Field points there once stopped with trias that ran most of
// the way round the apex in the plane, short chords across the seam on the
// cone, and the grid was two trias on the same nodes (the gluing's 330);
// the smoothing and swaps after them took nodes round the needle's apex.
#include "analytic_cad.h"
#include "dgeom.h"
#include "dgeom_eval.h"
#include "dgeom_test_util.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "molv4_gg.h"
#include "ug_param.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// The cone of face 1: apex (0, 0, H) at v = 0, base circle of radius R at
// v = 1, u once round.
struct ClosingCone {
  static inline double R = 0.5, H = 2.0;
  static void at(double u, double v, double *p)
  {
    const double a = 2.0 * M_PI * u;
    p[0] = R * v * std::cos(a), p[1] = R * v * std::sin(a), p[2] = H * (1.0 - v);
  }
  static int xyz_at_uv(INT_ face, void *, double u, double v, double *x, double *y, double *z)
  {
    if (face != 1)
      return 1;
    double p[3];
    at(u, v, p);
    *x = p[0], *y = p[1], *z = p[2];
    return 0;
  }
  static int uv_at_xyz(INT_ face, INT_, void *, double x, double y, double z, double *u, double *v)
  {
    if (face != 1)
      return 1;
    const double a = std::atan2(y, x) / (2.0 * M_PI);
    *u = a < 0.0 ? a + 1.0 : a, *v = 1.0 - z / H;
    return 0;
  }
  static int uv_bounds(INT_ face, void *, double *umax, double *umin, double *vmax, double *vmin,
                       double *umax_f, double *umin_f, double *vmax_f, double *vmin_f)
  {
    if (face != 1)
      return 1;
    *umax = *vmax = *umax_f = *vmax_f = 1.0;
    *umin = *vmin = *umin_f = *vmin_f = 0.0;
    return 0;
  }
  // n against the face's own normal at p (the cross product of its
  // derivatives along u and v: towards the axis, and down).
  static double facing(const double *p, const double *n)
  {
    const double r = std::hypot(p[0], p[1]);
    return r > 0.0 ? -(n[0] * p[0] / r + n[1] * p[1] / r) * H - n[2] * R : 0.0;
  }
};

class ClosingFace : public DgeomTest
{
protected:
  Analytic_CAD cad;
  void SetUp() override
  {
    DgeomTest::SetUp();
    ASSERT_EQ(dgeom_set_ext_cad_data(&cad), 0);
    dgeom_register_cad_eval_xyz_at_uv(ClosingCone::xyz_at_uv);
    dgeom_register_cad_eval_uv_at_xyz(ClosingCone::uv_at_xyz);
    dgeom_register_cad_eval_uv_bounds(ClosingCone::uv_bounds);
  }
  void TearDown() override
  {
    analytic_cad::unregister_all();
    DgeomTest::TearDown();
  }
};

struct ConeSideCase {
  const char *name;
  double R, H, h;  // base radius, height, boundary spacing
  double area_tol; // of the area over the base circle's chords
  bool quads;      // right-angled trias paired into quads, split again as
                   // the generation stores them
};

class ConeSide : public ClosingFace, public testing::WithParamInterface<ConeSideCase>
{
};

TEST_P(ConeSide, MeshedOnTheSurfaceIsAValidSurface)
{
  const ConeSideCase &cone = GetParam();
  ClosingCone::R = cone.R, ClosingCone::H = cone.H;
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(1, &index, 0, DGEOM_CAD), 0);
  ASSERT_EQ(dgeom_def_set_uvmm(1, &index, 1.0, 0.0, 1.0, 0.0), 0);
  ASSERT_EQ(dgeom_cad_setup_uvmod(1, 0.1, 1e-6, 0.0), 0);
  ASSERT_EQ(dgeom_cad_setup_uvmod_sector(1, &index), 0);

  // The boundary at spacing about h, counter-clockwise in u,v: the apex,
  // the seam's side u = 1 down to the base, the base circle back to u = 0,
  // the seam's side u = 0 up to the apex. Seam node k of the side u = 0
  // is seam node k of the side u = 1 on the cone (same[]).
  const double h = cone.h, slant = std::hypot(ClosingCone::R, ClosingCone::H);
  const int ns = int(std::lround(slant / h)), nb = int(std::lround(2.0 * M_PI * ClosingCone::R / h));
  std::vector<double> uv = {0.0, 0.0, 0.5, 0.0};
  for (int k = 1; k <= ns; ++k)
    uv.insert(uv.end(), {1.0, double(k) / ns});
  for (int j = 1; j < nb; ++j)
    uv.insert(uv.end(), {1.0 - double(j) / nb, 1.0});
  for (int k = ns; k >= 1; --k)
    uv.insert(uv.end(), {0.0, double(k) / ns});
  const INT_ nbnode = INT_(uv.size() / 2) - 1;
  std::vector<INT_> same(nbnode + 1);
  for (INT_ i = 0; i <= nbnode; ++i)
    same[i] = i;
  for (int k = 1; k <= ns; ++k)
    same[nbnode - k + 1] = 1 + k;
  INT_ err = 0;
  INT_ *edges = ug_alloc_array<INT_>(&err, 2 * (nbnode + 1)), *ids = ug_alloc_array<INT_>(&err, nbnode + 1);
  double *guv = ug_alloc_array<double>(&err, 2 * (nbnode + 1)),
         *gxyz = ug_alloc_array<double>(&err, 3 * (nbnode + 1));
  ASSERT_EQ(err, 0);
  ids[0] = edges[0] = edges[1] = 0;
  for (INT_ i = 1; i <= nbnode; ++i) {
    edges[2 * i] = i, edges[2 * i + 1] = i % nbnode + 1, ids[i] = 1;
    ClosingCone::at(uv[2 * i], uv[2 * i + 1], gxyz + 3 * i);
  }
  std::copy(uv.begin(), uv.end(), guv);
  ASSERT_EQ(dgeom_cad_uv_to_uvm(1, &index, nbnode, guv), 0);

  char *argv[] = {const_cast<char *>(""), const_cast<char *>("mmsg=0"), nullptr};
  UG_Param_Struct *param = nullptr;
  ASSERT_EQ(molv4_setup_param(0, 0, 2, argv, &param), 0);
  ASSERT_EQ(ug_set_int_param("idef_test", 1, param), 1);
  if (cone.quads) {
    ASSERT_EQ(ug_set_int_param("mpp", 3, param), 1);
    ASSERT_EQ(ug_set_int_param("mquad", 1, param), 1);
  }

  // The approximate surface: the sector meshed in its plane, x,y,z of the
  // cone at its nodes.
  INT_ apx_nbedge = nbnode, apx_nnode = nbnode, apx_ntria = 0, apx_nquad = 0;
  INT_ *apx_ids = ug_alloc_array<INT_>(&err, nbnode + 1),
       *apx_edges = ug_alloc_array<INT_>(&err, 2 * (nbnode + 1));
  INT_ *apx_tria = nullptr, *apx_quad = nullptr;
  double *apx_uv = ug_alloc_array<double>(&err, 2 * (nbnode + 1));
  ASSERT_EQ(err, 0);
  std::copy(ids, ids + nbnode + 1, apx_ids);
  std::copy(edges, edges + 2 * (nbnode + 1), apx_edges);
  std::copy(guv, guv + 2 * (nbnode + 1), apx_uv);
  ASSERT_EQ(molv4_qtria_grid_uv(0, 1, &apx_nbedge, &apx_nnode, &apx_ntria, &apx_nquad, &apx_ids, &apx_edges,
                                &apx_tria, &apx_quad, &apx_uv, param),
            0);
  std::vector<double> apx_xyz(3 * (apx_nnode + 1), 0.0);
  for (INT_ i = 1; i <= apx_nnode; ++i) {
    double q[4] = {0.0, 0.0, apx_uv[2 * i], apx_uv[2 * i + 1]};
    ASSERT_EQ(dgeom_cad_uvm_to_uv(1, &index, 1, q), 0);
    ClosingCone::at(q[2], q[3], &apx_xyz[3 * i]);
  }

  INT_ nbedge = nbnode, ntria = 0, nnode = nbnode, nquad = 0, *tria = nullptr, *quad = nullptr;
  int status = -1;
  const CapturedOutput out = capture_output([&] {
    status = molv4_qtria_grid_opt(0, &nbedge, &ntria, &nnode, &nquad, apx_ntria, apx_nnode, 0, 0, ids, &edges,
                                  &tria, &quad, apx_tria, nullptr, &guv, &gxyz, apx_uv, apx_xyz.data(),
                                  nullptr, nullptr, nullptr, nullptr, param);
  });
  ASSERT_EQ(status, 0) << out.out << out.err;
  if (cone.quads) {
    EXPECT_GT(nquad, 0);
    INT_ *map = nullptr;
    ASSERT_EQ(molv4_qtria(&ntria, &nquad, nullptr, nullptr, &tria, quad, &map, gxyz), 0);
    ug_free(map);
  }

  // The seam's two sides made one, each tria's nodes on the cone.
  std::vector<double> xyz(3 * (nnode + 1), 0.0);
  for (INT_ i = 1; i <= nnode; ++i) {
    double q[4] = {0.0, 0.0, guv[2 * i], guv[2 * i + 1]};
    ASSERT_EQ(dgeom_cad_uvm_to_uv(1, &index, 1, q), 0);
    ClosingCone::at(q[2], q[3], &xyz[3 * i]);
  }
  auto node = [&](INT_ n) { return n <= nbnode ? same[n] : n; };
  std::set<std::array<INT_, 3>> faces;
  std::map<std::pair<INT_, INT_>, int> sides;
  int collapsed = 0, twice = 0, turned = 0;
  double area = 0.0;
  for (INT_ t = 1; t <= ntria; ++t) {
    const INT_ a = node(tria[3 * t]), b = node(tria[3 * t + 1]), c = node(tria[3 * t + 2]);
    if (a == b || b == c || c == a) {
      ++collapsed;
      continue;
    }
    std::array<INT_, 3> sorted = {a, b, c};
    std::sort(sorted.begin(), sorted.end());
    twice += faces.insert(sorted).second ? 0 : 1;
    ++sides[{a, b}], ++sides[{b, c}], ++sides[{c, a}];
    const double *p = &xyz[3 * a], *q = &xyz[3 * b], *r = &xyz[3 * c];
    const double e[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]},
                 f[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
    const double n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
    const double m[3] = {(p[0] + q[0] + r[0]) / 3, (p[1] + q[1] + r[1]) / 3, (p[2] + q[2] + r[2]) / 3};
    turned += ClosingCone::facing(m, n) > 0.0 ? 0 : 1;
    area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  EXPECT_EQ(collapsed, 0);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(turned, 0);
  // Every side twice, once each way, but the base circle's, once.
  std::set<std::pair<INT_, INT_>> base;
  for (INT_ i = 1; i <= nbnode; ++i)
    if (uv[2 * i + 1] == 1.0 && uv[2 * (i % nbnode + 1) + 1] == 1.0)
      base.insert({node(i), node(i % nbnode + 1)});
  int unpaired = 0;
  for (const auto &[s, count] : sides)
    if (count != 1 || (sides.count({s.second, s.first}) == 1) == (base.count(s) == 1))
      ++unpaired;
  EXPECT_EQ(unpaired, 0);
  EXPECT_EQ(std::count_if(base.begin(), base.end(), [&](const auto &s) { return sides.count(s) == 0; }), 0);
  // Its area: the cone's side over the base circle's chords (on the needle
  // the turns nearer the apex are parted in fewer chords, 2 % less).
  const double side = M_PI * ClosingCone::R * slant * std::sin(M_PI / nb) / (M_PI / nb);
  EXPECT_NEAR(area, side, cone.area_tol * side);

  ug_free(edges), ug_free(ids), ug_free(guv), ug_free(gxyz), ug_free(tria), ug_free(quad);
  ug_free(apx_ids), ug_free(apx_edges), ug_free(apx_tria), ug_free(apx_quad), ug_free(apx_uv);
  ug_free_param(param);
  ClosingCone::R = 0.5, ClosingCone::H = 2.0;
}

INSTANTIATE_TEST_SUITE_P(Cones, ConeSide,
                         testing::Values(ConeSideCase{"HalfAngle14", 0.5, 2.0, 0.1, 0.01, false},
                                         ConeSideCase{"HalfAngle1_9", 0.1, 3.0, 0.05, 0.03, false},
                                         ConeSideCase{"HalfAngle14Quads", 0.5, 2.0, 0.1, 0.01, true}),
                         [](const testing::TestParamInfo<ConeSideCase> &info) { return info.param.name; });

// Before any grid is made, a face that closes all round a point is judged
// by the part of its area its trias would lose at the smallest spacing the
// sizing may give it (its scale factor times min_scale times the reference
// length), where its turn is widest: the cone bends one way only, so its
// base circle, 3.14 round, loses what its chords cut off of it, (pi / n)^2
// / 6 with n chords, and spacings to 0.328 (9.6 chords) keep that within
// the 2 % the surface check allows; 24 chords, once refused, mesh. A refusal names the
// face as the user knows it when the adaptor gave its body and number,
// else the definition, with where it closes, the loss and a spacing that
// brings it to the limit (rounded down to three figures).
TEST_F(ClosingFace, FaceTooSmallForItsSpacingIsRefusedBeforeMeshing)
{
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY), 0);
  index = -1;
  ASSERT_EQ(dgeom_def_set(1, &index, 0, DGEOM_CAD), 0);
  ASSERT_EQ(dgeom_def_set_uvmm(1, &index, 1.0, 0.0, 1.0, 0.0), 0);
  ASSERT_EQ(dgeom_cad_setup_uvmod(1, 0.1, 1e-6, 0.0), 0);
  ASSERT_EQ(dgeom_cad_setup_uvmod_sector(1, &index), 0);
  struct Case {
    double ref_len, sf;
    INT_ body, face;
    int status;
    const char *line;
  };
  const Case cases[] = {
      {20.0, 1.0, 0, 0, 0, ""},
      {20.0, 1.3, 2, 3, 0, ""},
      {40.0, 1.0, 0, 0, 0, ""},
      {64.0, 1.0, 2, 3, 0, ""},
      {70.0, 1.0, 2, 3, 2041,
       "*** ERROR 2041 : body 2 is too small to mesh: its face 3 closes round a point at (0, 0, 2) and goes "
       "round it in at most 3.14033; at its smallest spacing 0.35 its trias would fall 2.04 % short of its "
       "area, over the 2 % allowed; a smallest spacing of 0.328 or less (min_scale 0.00469) would mesh it "
       "***\n"},
      {50.0, 1.6, 0, 0, 2041,
       "*** ERROR 2041 : surface definition 1 is too small to mesh: it closes round a point at (0, 0, 2) and "
       "goes round it in at most 3.14033; at its smallest spacing 0.4 its trias would fall 2.67 % short of "
       "its "
       "area, over the 2 % allowed; a smallest spacing of 0.328 or less (min_scale 0.0041) would mesh it "
       "***\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ref_len);
    char *argv[] = {const_cast<char *>(""), const_cast<char *>("mmsg=0"), nullptr};
    UG_Param_Struct *param = nullptr;
    ASSERT_EQ(molv4_setup_param(0, 0, 2, argv, &param), 0);
    ASSERT_EQ(ug_set_double_param("min_scale", 0.005, param), 1);
    ASSERT_EQ(ug_set_double_param("ref_len_", c.ref_len, param), 1);
    ASSERT_EQ(dgeom_def_set_sf(1, &index, c.sf), 0);
    ASSERT_EQ(dgeom_def_set_cad_face(1, &index, c.body, c.face), 0);
    int status = -1;
    const CapturedOutput out = capture_output([&] { status = molv4_check_turns(param); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out.out + out.err, c.line);
    ug_free_param(param);
  }
}

} // namespace
