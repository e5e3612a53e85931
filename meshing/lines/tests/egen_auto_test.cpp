// Curvature-driven ideal spacing and the final distributions of lines.
#include <cmath>

#include "analytic_lines.h"
#include "edges_test_util.h"
#include "egen_auto.h"
#include "geom_test_util.h"
#include "surfgen_redistribute.h"

namespace
{

using disc_surface::Pi;

TEST(EgenAutoSpacing, CurvatureToSpacingAndEndSpacings)
{
  struct Case {
    double curvature, expected;
  };
  // factor 0.1, scale 2, lower 0.01, upper 0.5.
  const Case cases[] = {{0.0, 1.0}, {1e300, 0.02}, {1.0, 0.2}, {100.0, 0.02}, {0.05, 1.0}, {0.4, 0.5}};
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(egen_auto_curvature2df(c.curvature, 0.1, 2.0, 0.01, 0.5), c.expected) << c.curvature;
  EXPECT_DOUBLE_EQ(egen_auto_df(0.5, 10.0, 1.2), 2.5);

  struct Allow {
    double a, b, small, large;
  };
  const Allow allow[] = {{1, 10, 1, 5}, {15, 20, 10, 10}, {1, 3, 1, 3}, {0.01, 0.05, 0.1, 0.1}};
  for (const Allow &c : allow) {
    double s = 0.0, l = 0.0;
    EXPECT_EQ(egen_auto_df_allow(&s, &l, c.a, c.b, 1.2, 20.0, 0.1, 2.0), 0);
    EXPECT_DOUBLE_EQ(s, c.small) << c.a << " " << c.b;
    EXPECT_DOUBLE_EQ(l, c.large) << c.a << " " << c.b;
  }
  EXPECT_EQ(egen_auto_allocate_ideal_data_cpp(0), 3114);
}

class EgenAuto : public EdgesTest
{
protected:
  void TearDown() override
  {
    analytic_cad::unregister_all();
    EdgesTest::TearDown();
  }
  // Spacings between consecutive generated points of a line.
  static std::vector<double> steps(const SurfGen_Line *l)
  {
    std::vector<double> d;
    for (int i = 1; i < l->n_gen; ++i) {
      const double *a = l->x_gen + 3 * i, *b = a + 3;
      d.push_back(std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                            (b[2] - a[2]) * (b[2] - a[2])));
    }
    return d;
  }
};

// Growth limit from both ends; with ratio 1 nothing stays above the
// smaller end spacing.
TEST_F(EgenAuto, GrowthLimitAlongALine)
{
  Registry reg;
  load(disc_surface::cube(4));
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  ASSERT_EQ(egen_auto_allocate_ideal_data_cpp(12), 0);
  ASSERT_EQ(egen_auto_discrete_redistribute_ideal_cpp(1, reg.get(), 0.0, 1.0), 0);
  const _egen_auto_ideal_struct *r = egen_auto_get_ideal_data_cpp(1);
  ASSERT_EQ(r->ideal_n, 5);
  ASSERT_EQ(egen_auto_set_ideal_df_cpp(1, 0.01, 0.05, 1.0), 0);
  for (int i = 1; i <= 5; ++i)
    EXPECT_LE(r->ideal_df[i], 0.01);
  ASSERT_EQ(egen_auto_discrete_redistribute_ideal_cpp(1, reg.get(), 0.0, 1.0), 0);
  ASSERT_EQ(egen_auto_set_ideal_df_cpp(1, 0.01, 0.05, 1.2), 0);
  for (int i = 1; i <= 5; ++i)
    EXPECT_NEAR(r->ideal_df[i], std::min({0.1, 0.01 + 0.2 * 0.25 * (i - 1), 0.05 + 0.2 * 0.25 * (5 - i)}),
                1e-12);
  EXPECT_EQ(egen_auto_discrete_redistribute_ideal_cpp(99, reg.get(), 0.0, 1.0), 3117);
}

// The discrete cube with flat sides: every line evenly at max_len.
TEST_F(EgenAuto, DiscreteCubeLinesAtTheLargestSpacing)
{
  Registry reg;
  const DiscSurface cube = disc_surface::cube(4);
  load(cube);
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  ASSERT_EQ(surfgen_redistribute(reg.get(), 4, 1.0), 0);
  for (const SurfGen_Line *l : surfgen_lines()) {
    ASSERT_EQ(l->n_gen, 11) << "line " << l->id;
    for (double d : steps(l))
      EXPECT_NEAR(d, 0.1, 1e-9);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(l->x_gen[3 + c], cube.node(l->nodes[1])[c]);
      EXPECT_EQ(l->x_gen[3 * 11 + c], cube.node(l->nodes[l->n_def])[c]);
    }
    EXPECT_EQ(egen_auto_get_ideal_data_cpp(l->id)->ideal_x, nullptr); // released after use
  }
}

// The equator of a sphere of radius 1 cut into two ids: points at
// curv_factor R = 0.1 along the line.
TEST_F(EgenAuto, DiscreteCurvedLineFollowsTheRadius)
{
  Registry reg;
  reg.set_real("max_scale", 1.0);
  DiscSurface s = disc_surface::sphere(1.0, 12);
  for (INT_ f = 1; f <= s.nbface(); ++f) {
    double z = 0.0;
    for (int k = 0; k < 3; ++k)
      z += s.node(s.tri[3 * f + k])[2];
    s.id[static_cast<std::size_t>(f)] = z > 0.0 ? 1 : 2;
  }
  load(s);
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  ASSERT_EQ(surfgen_redistribute(reg.get(), 4, 1.0), 0);
  const SurfGen_Line *l = surfgen_lines().at(0);
  for (double d : steps(l))
    EXPECT_NEAR(d, 0.1, 0.01);
}

// Farfield lines: uniform points at ff_spacing, two points with 0, a
// closed one in quarters.
TEST_F(EgenAuto, FarfieldLines)
{
  struct Case {
    double ff;
    int n_gen;
  };
  const Case cases[] = {{0.3, 4}, {0.0, 2}, {0.25, 5}, {2.0, 2}};
  for (const Case &c : cases) {
    Registry reg;
    reg.set_real("ff_spacing", c.ff);
    load(disc_surface::cube(4), {{1, 0}, {2}, {3}, {4}, {5}, {6}});
    ASSERT_EQ(surfgen_geom_detect(30.0), 0);
    ASSERT_EQ(surfgen_redistribute(reg.get(), 4, 1.0), 0);
    for (const SurfGen_Line *l : surfgen_lines()) {
      if (!l->farfield)
        continue;
      ASSERT_EQ(l->n_gen, c.n_gen) << "ff_spacing " << c.ff;
      for (int i = 1; i <= l->n_gen; ++i)
        EXPECT_NEAR(l->s_gen[i], double(i - 1) / (c.n_gen - 1), 1e-12);
    }
  }
  Registry reg;
  load(disc_surface::disc(1.0, 16, 2), {{1, 0}});
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  ASSERT_EQ(surfgen_redistribute(reg.get(), 4, 1.0), 0);
  const SurfGen_Line *l = surfgen_lines().at(0);
  ASSERT_EQ(l->n_gen, 5);
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(l->x_gen[3 + c], l->x_gen[15 + c]);
}

// CAD: the straight edge between flat faces evenly at sf max_len with its
// nodes as exact ends; the quarter circle on the unit cylinder at
// curv_factor R = 0.1 away from its ends; a farfield edge of zero length
// keeps its two ends.
TEST_F(EgenAuto, CadLinesFromTheFaceCurvature)
{
  Analytic_CAD cad;
  make_analytic_lines(&cad);
  Registry reg;
  reg.set("geom_type", 1);
  reg.set_real("ref_len_", 10.0);
  ASSERT_EQ(surfgen_redistribute(reg.get(), 4, 1.0), 0);
  const SurfGen_Line *l1 = surfgen_find_line_cpp(1), *l2 = surfgen_find_line_cpp(2);
  ASSERT_EQ(l1->n_gen, 3);
  EXPECT_EQ(l1->x_gen[3], 0.0);
  EXPECT_EQ(l1->x_gen[9], 2.0);
  EXPECT_NEAR(l1->x_gen[6], 1.0, 1e-9);
  EXPECT_EQ(l1->u_gen[3], 1.0);
  const std::vector<double> d = steps(l2);
  ASSERT_GT(d.size(), 10u);
  for (std::size_t k = 2; k + 2 < d.size(); ++k)
    EXPECT_NEAR(d[k], 0.1, 0.01) << "step " << k;
  EXPECT_EQ(l2->x_gen[3 * l2->n_gen + 1], 1.0);
  EXPECT_EQ(l2->u_gen[l2->n_gen], analytic_cad::half_pi);

  SurfGen_Line *line = surfgen_find_line_cpp(1);
  reg.set_real("ff_spacing", 0.5);
  ASSERT_EQ(egen_auto_redistribute_farfield_cpp(1, 1, reg.get(), &line->n_gen, &line->s_gen, &line->x_gen,
                                                0.5, 0.5, &line->u_gen),
            0);
  EXPECT_EQ(line->n_gen, 2);
  EXPECT_EQ(egen_auto_redistribute_farfield_cpp(1, 9, reg.get(), &line->n_gen, &line->s_gen, &line->x_gen,
                                                0.0, 1.0, &line->u_gen),
            3117);
  const std::string text = capture_errors([&] {
    EXPECT_EQ(egen_auto_redistribute_evolve_cpp(1, 9, reg.get(), &line->n_gen, &line->s_gen, &line->x_gen,
                                                &line->u_gen),
              3102);
  });
  EXPECT_EQ(text, "*** ERROR 3102 : unable to find line ***\n");
}

// A closed CAD edge 3 (circle of radius 0.1 in z = 0 about (5, 0, 0), t in
// [0, 2 pi]) beside the analytic edges.
int circle_xyz_at_t(INT_ edge, void *cad, double t, double *x, double *y, double *z)
{
  if (edge != 3)
    return analytic_cad::xyz_at_t(edge, cad, t, x, y, z);
  *x = 5.0 + 0.1 * std::cos(t), *y = 0.1 * std::sin(t), *z = 0.0;
  return 0;
}
int circle_arclen(INT_ edge, void *cad, double t1, double t2, double *s)
{
  if (edge != 3)
    return analytic_cad::edge_arclen(edge, cad, t1, t2, s);
  *s = 0.1 * std::fabs(t2 - t1);
  return 0;
}

int circle_uv_at_t(INT_ face, INT_ edge, INT_ sense, void *cad, double t, double *uv)
{
  if (edge != 3)
    return analytic_cad::uv_at_t(face, edge, sense, cad, t, uv);
  uv[0] = 0.9 + 0.05 * std::cos(t), uv[1] = 0.5 + 0.05 * std::sin(t);
  return 0;
}

// A closed edge shorter than three maximum spacings is one interval whose
// ends coincide: it is split at once, and its samples go round the circle
// in order; a degenerate line adds no boundary edge.
TEST_F(EgenAuto, ClosedCadEdgeAndDegenerateLine)
{
  Analytic_CAD cad;
  make_analytic_lines(&cad);
  dgeom_register_cad_eval_xyz_at_t(circle_xyz_at_t);
  dgeom_register_cad_eval_edge_arclen(circle_arclen);
  dgeom_register_cad_eval_uv_at_t(circle_uv_at_t);
  surfgen_add_line_id(3);
  surfgen_add_node(5, 5.1, 0, 0);
  ASSERT_EQ(surfgen_set_edge_range_type(3, 1, 0.0, 2 * Pi), 0);
  ASSERT_EQ(surfgen_set_ref_edge_node(3, 5, 5), 0);
  surfgen_add_line_id(4);
  ASSERT_EQ(surfgen_set_edge_range_type(4, 2, 0.0, 0.0), 0);
  ASSERT_EQ(surfgen_set_ref_edge_node(4, 2, 2), 0);
  // Both join face 1's loop (without surface references, so that no face
  // curvature is asked for along the circle).
  const int extra[4] = {4, 1, 3, 1};
  ASSERT_EQ(surfgen_add_loop(1, 0, 2, extra), 0);
  ASSERT_EQ(surfgen_surf2line_setup(), 0);

  Registry reg;
  reg.set("geom_type", 1);
  reg.set_real("ref_len_", 10.0); // max_len 1, min_len 0.05
  ASSERT_EQ(egen_auto_allocate_ideal_data_cpp(4), 0);
  ASSERT_EQ(egen_auto_cad_redistribute_ideal_cpp(3, reg.get(), 0.0, 2 * Pi), 0);
  const _egen_auto_ideal_struct *r = egen_auto_get_ideal_data_cpp(3);
  ASSERT_GE(r->ideal_n, 3);
  EXPECT_EQ(r->ideal_t[1], 0.0);
  EXPECT_EQ(r->ideal_t[r->ideal_n], 2 * Pi);
  for (int i = 2; i <= r->ideal_n; ++i) {
    EXPECT_LT(r->ideal_t[i - 1], r->ideal_t[i]);
    EXPECT_LT(r->ideal_s[i] - r->ideal_s[i - 1], 0.1 + 1e-12); // chords below 2 sf min_len
  }
  EXPECT_NEAR(r->ideal_s[r->ideal_n], 2 * Pi * 0.1, 0.03); // chords of about R
  EXPECT_EQ(egen_auto_cad_redistribute_ideal_cpp(4, reg.get(), 0.0, 0.0), 3116);

  ASSERT_EQ(surfgen_redistribute(reg.get(), 4, 1.0), 0);
  EXPECT_EQ(surfgen_find_line_cpp(4)->n_gen, 0);
  const SurfGen_Line *l3 = surfgen_find_line_cpp(3);
  EXPECT_EQ(l3->x_gen[3], 5.1);
  EXPECT_EQ(l3->x_gen[3 * l3->n_gen], 5.1);
  int nbe = 0;
  INT_ *ids = nullptr, *ends = nullptr;
  double *uv = nullptr, *xyz = nullptr;
  const int status = surfgen_cad_eval_bedge(1, &nbe, &ids, &ends, &uv, &xyz);
  ug_unique_ptr<INT_> o1(ids), o2(ends);
  ug_unique_ptr<double> o3(uv), o4(xyz);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(nbe, 2 * (surfgen_find_line_cpp(1)->n_gen - 1) + l3->n_gen - 1);
  EXPECT_EQ(ends[2 * nbe + 1], 1);
}

// A hairpin edge 5 parametrised by arc length: from (0, 0, 0) along x to
// (1, 0, 0), round a half circle of radius 0.002 and back along y = 0.004 to
// (0, 0.004, 0).
constexpr double hairpin_r = 0.002;
constexpr double hairpin_len = 2.0 + Pi * hairpin_r;

void hairpin_point(double t, double *p)
{
  if (t <= 1.0) {
    p[0] = t, p[1] = 0.0;
  } else if (t <= 1.0 + Pi * hairpin_r) {
    const double a = (t - 1.0) / hairpin_r;
    p[0] = 1.0 + hairpin_r * std::sin(a), p[1] = hairpin_r * (1.0 - std::cos(a));
  } else {
    p[0] = 1.0 - (t - 1.0 - Pi * hairpin_r), p[1] = 2.0 * hairpin_r;
  }
  p[2] = 0.0;
}

int hairpin_xyz_at_t(INT_ edge, void *cad, double t, double *x, double *y, double *z)
{
  if (edge != 5)
    return analytic_cad::xyz_at_t(edge, cad, t, x, y, z);
  double p[3];
  hairpin_point(t, p);
  *x = p[0], *y = p[1], *z = p[2];
  return 0;
}

int hairpin_arclen(INT_ edge, void *cad, double t1, double t2, double *s)
{
  if (edge != 5)
    return analytic_cad::edge_arclen(edge, cad, t1, t2, s);
  *s = std::fabs(t2 - t1);
  return 0;
}

// At a uniform size 25 times the hairpin's radius (no face curvature asks
// for less), the turn still gets several points, each segment turns by little more
// than the limit, none folds over (chord under half its arc), and the
// straight runs away from the turn keep the uniform size.
TEST_F(EgenAuto, TightTurnAtUniformSpacingIsResolved)
{
  Analytic_CAD cad;
  make_analytic_lines(&cad);
  dgeom_register_cad_eval_xyz_at_t(hairpin_xyz_at_t);
  dgeom_register_cad_eval_edge_arclen(hairpin_arclen);
  surfgen_add_line_id(5);
  surfgen_add_node(5, 0, 0, 0);
  surfgen_add_node(6, 0, 2 * hairpin_r, 0);
  ASSERT_EQ(surfgen_set_edge_range_type(5, 0, 0.0, hairpin_len), 0);
  ASSERT_EQ(surfgen_set_ref_edge_node(5, 5, 6), 0);
  const int extra[2] = {5, 1}; // no surface references: no face curvature
  ASSERT_EQ(surfgen_add_loop(1, 0, 1, extra), 0);
  ASSERT_EQ(surfgen_surf2line_setup(), 0);

  Registry reg;
  reg.set("geom_type", 1);
  reg.set_real("ref_len_", 1.0);
  reg.set_real("max_scale", 0.05);
  reg.set_real("min_scale", 0.0002);
  ASSERT_EQ(surfgen_redistribute(reg.get(), 4, 1.0), 0);
  const SurfGen_Line *l = surfgen_find_line_cpp(5);
  ASSERT_GT(l->n_gen, 2);
  int on_turn = 0;
  double longest = 0.0;
  for (int i = 1; i <= l->n_gen; ++i) {
    const double t = l->u_gen[i];
    if (t > 1.0 && t < 1.0 + Pi * hairpin_r)
      ++on_turn;
    if (i == l->n_gen)
      break;
    const double *a = l->x_gen + 3 * i, *b = a + 3;
    const double chord = std::hypot(b[0] - a[0], b[1] - a[1]), arc = l->u_gen[i + 1] - t;
    EXPECT_GE(chord, 0.5 * arc) << "segment " << i << " at t " << t;
    // Turn within the segment (the half circle turns 1 / r per length).
    const double turned = (std::min(l->u_gen[i + 1], 1.0 + Pi * hairpin_r) - std::max(t, 1.0)) / hairpin_r;
    EXPECT_LT(turned, 2.0 * egen_auto_max_turn) << "segment " << i << " at t " << t;
    longest = std::max(longest, chord);
  }
  EXPECT_GE(on_turn, 5);
  EXPECT_NEAR(longest, 0.05, 0.005);
}

// Allocation failures anywhere in a type-4 distribution: the status is an
// allocation number, every line keeps consistent arrays, and the next
// distribution succeeds.
TEST_F(EgenAuto, AllocationFailuresInTheCurvatureDistribution)
{
  Registry reg;
  load(disc_surface::cube(2), {{1, 0}, {2}, {3}, {4}, {5}, {6}});
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  for (long k = 1;; ++k) {
    ug_fail_allocation_after(k);
    int status = 0;
    capture_output([&] { status = surfgen_redistribute(reg.get(), 4, 1.0); });
    ug_fail_allocation_after(0);
    if (status == 0)
      break;
    EXPECT_GE(status, 100000) << "failure " << k;
    for (const SurfGen_Line *l : surfgen_lines())
      if (l->n_gen > 0) {
        EXPECT_NE(l->s_gen, nullptr);
      }
    ASSERT_LT(k, 2000);
  }
  for (const SurfGen_Line *l : surfgen_lines())
    EXPECT_GE(l->n_gen, 2);
}

} // namespace
