// Quality improvement and re-generation through the whole driver on the
// initial grids of closed surfaces (field points off, "ngen=0"): the grid
// stays valid and bounded by the same boundary nodes, and its worst
// dihedral angles improve over the same run without the quality phase.
#include "molv3_run_fixture.h"
#include "tet_grid_fixtures.h"
#include "ug_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

volume_fixtures::Surface qrun_ball()
{
  volume_fixtures::Surface s = volume_fixtures::icosphere(3);
  s.flip();
  return s;
}

volume_fixtures::Surface qrun_sphere_box()
{
  return volume_fixtures::sphere_in_box(2, 2);
}

volume_fixtures::Surface qrun_cube()
{
  return volume_fixtures::cube(4, 0.25);
}

} // namespace

TEST(QualityRun, InitialGridsImproveThroughTheDriver)
{
  struct Case {
    const char *name;
    volume_fixtures::Surface (*make)();
  };
  const Case cases[] = {{"ball", qrun_ball}, {"sphere in the box", qrun_sphere_box}, {"cube", qrun_cube}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const volume_fixtures::Surface s = c.make();
    Molv3FxGrid ref(s), g(s);
    ASSERT_EQ(ref.run({"ngen=0", "nqual=0"}), 0);
    ASSERT_EQ(g.run({"ngen=0"}), 0);
    const volume_oracle::Grid v = g.oracle_view();
    EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
    volume_oracle::Surface own;
    own.nbface = g.nbface;
    own.inibf = g.inibf;
    EXPECT_TRUE(volume_oracle::match_faces(v, &own).ok());
    EXPECT_EQ(volume_oracle::unused_nodes(v), 0);
    const double enclosed = volume_oracle::surface_volume(own, g.x);
    EXPECT_NEAR(volume_oracle::grid_volume(v), enclosed, 1e-9 * std::fabs(enclosed));
    ASSERT_EQ(g.nbface, ref.nbface);
    // The boundary nodes where the run without the phase left them.
    EXPECT_EQ(std::memcmp(g.x + 3, ref.x + 3, 3 * s.nnode * sizeof(double)), 0);
    const auto q0 = volume_oracle::tet_quality(ref.nelem, ref.iniel, ref.x);
    const auto q1 = volume_oracle::tet_quality(g.nelem, g.iniel, g.x);
    EXPECT_LE(q1.dihedral_max, q0.dihedral_max);
    EXPECT_GE(q1.dihedral_min, q0.dihedral_min);
    printf("%s: dihedral %.2f..%.2f -> %.2f..%.2f, ratio mean %.3f -> %.3f, elements %d -> %d\n", c.name,
           q0.dihedral_min, q0.dihedral_max, q1.dihedral_min, q1.dihedral_max, q0.ratio_mean, q1.ratio_mean,
           int(ref.nelem), int(g.nelem));
  }
}

TEST(QualityRun, DefaultRunsEndWithBoundedAngles)
{
  // Field points, quality improvement (nqual 2) and re-generation (mqrgen
  // 1) with the defaults: bounds far from the figures the mesher reaches,
  // that only a broken phase misses.
  struct Case {
    const char *name;
    volume_fixtures::Surface (*make)();
  };
  const Case cases[] = {{"cube", []() { return volume_fixtures::cube(10, 0.1); }},
                        {"sphere in the box", qrun_sphere_box}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const volume_fixtures::Surface s = c.make();
    Molv3FxGrid g(s);
    ASSERT_EQ(g.run({"mmsg=0"}), 0);
    const volume_oracle::Grid v = g.oracle_view();
    EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
    volume_oracle::Surface own;
    own.nbface = g.nbface;
    own.inibf = g.inibf;
    EXPECT_TRUE(volume_oracle::match_faces(v, &own).ok());
    const double enclosed = volume_oracle::surface_volume(own, g.x);
    EXPECT_NEAR(volume_oracle::grid_volume(v), enclosed, 1e-9 * std::fabs(enclosed));
    const auto q = volume_oracle::tet_quality(g.nelem, g.iniel, g.x);
    EXPECT_GE(q.dihedral_min, 5.0);
    EXPECT_LE(q.dihedral_max, 170.0);
    printf("%s: %d elements, dihedral %.2f..%.2f, ratio mean %.3f\n", c.name, int(g.nelem), q.dihedral_min,
           q.dihedral_max, q.ratio_mean);
  }
}

TEST(QualityRun, GradedSpacingLeavesNoFlatElement)
{
  // The sphere's fine trias in the box's coarse ones: the field spacing
  // grades strongly between them, and flat elements whose large angles stay
  // below the quality bound were left where the grading is steepest (the
  // smallest angle at 6.8 and 8.0 degrees: no check saw them, so sliver
  // deletion never ran, and it had no option for them). Then wedges were
  // left whose long edge lies on a box side and whose short opposite edge
  // joins two interior nodes (14.07 and 10.53 degrees): no split of an edge
  // helps them, the collapse of the short edge does. With the defaults no
  // angle is below 15 or above 165 degrees.
  struct Case {
    int level, n; // the icosphere's refinement, the box's cells a side
  };
  const Case cases[] = {{2, 2}, {3, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(ug_sprintf("sphere level %d in the box of %d cells a side", c.level, c.n));
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(c.level, c.n);
    Molv3FxGrid g(s);
    ASSERT_EQ(g.run({"mmsg=0"}), 0);
    const volume_oracle::Grid v = g.oracle_view();
    EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
    volume_oracle::Surface own;
    own.nbface = g.nbface;
    own.inibf = g.inibf;
    EXPECT_TRUE(volume_oracle::match_faces(v, &own).ok());
    EXPECT_EQ(volume_oracle::unused_nodes(v), 0);
    const double enclosed = volume_fixtures::enclosed_volume(s);
    EXPECT_NEAR(volume_oracle::grid_volume(v), enclosed, 1e-9 * std::fabs(enclosed));
    const auto q = volume_oracle::tet_quality(g.nelem, g.iniel, g.x);
    EXPECT_GE(q.dihedral_min, 15.0);
    EXPECT_LE(q.dihedral_max, 165.0);
    printf("level %d, %d cells: %d elements, dihedral %.2f..%.2f, ratio mean %.3f\n", c.level, c.n,
           int(g.nelem), q.dihedral_min, q.dihedral_max, q.ratio_mean);
  }
}

TEST(QualityRun, SliversOnTheInputSurfaceAreReported)
{
  // The fine sphere in a box of one cell a side: flat elements whose four
  // nodes all lie on the sphere stay, as no change of the volume grid can
  // take them; the quality phase reports how many (re-generation off, so
  // that the grid it leaves is the one returned).
  const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(3, 1);
  Molv3FxGrid g(s);
  fixtures::CapturedLines lines;
  ASSERT_EQ(g.run({"mmsg=2", "mqrgen=0"}), 0);
  INT_ on_surface = 0;
  for (INT_ e = 1; e <= g.nelem; ++e) {
    const INT_ *n = g.iniel + 4 * e;
    if (std::max({n[0], n[1], n[2], n[3]}) > s.nnode)
      continue;
    const auto q = volume_oracle::tet_quality(1, n - 4, g.x);
    on_surface += q.dihedral_min < 15.0 || q.dihedral_max > 165.0;
  }
  ASSERT_GT(on_surface, 0);
  const std::string line = ug_sprintf("Surface-Slivers    : Elements          =%10i", int(on_surface));
  EXPECT_EQ(std::count(lines.messages().begin(), lines.messages().end(), line), 1);
}
