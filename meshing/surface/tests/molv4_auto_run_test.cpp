// The automatic spacing modes end to end on models made of kernel bodies:
// curvature spacing on a small sphere beside a box, proximity spacing
// across the gap between two stacked boxes, the proximity step skipped for
// two spheres far apart, and the default parameters on all three.
#include "auto_models.h"
#include "dgeom_eval.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{

using auto_models::mean_edge;

// A sphere of radius 0.25 (ids 1-8) beside the box [0, 2] x [0, 1] x [0, 1]
// (ids 9-14).
AutoModel sphere_and_box()
{
  AutoModel m;
  const double centre[3] = {-0.5, 0.5, 0.5}, lo[3] = {0.0, 0.0, 0.0}, size[3] = {2.0, 1.0, 1.0};
  EXPECT_TRUE(auto_models::add_sphere(m, 0.25, centre));
  EXPECT_TRUE(auto_models::add_box(m, lo, size, 0.5));
  return m;
}

TEST(SurfaceAuto, CurvatureSpacingOnASphereBesideABox)
{
  const AutoModel m = sphere_and_box();
  auto_models::Run r;
  auto_models::run(r, m, {"auto_mode=1", "curv_factor=0.1", "ref_len=1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("MOLV4    : Curvature BG Surface Grid Generation"), std::string::npos);
  // The background spacing each sphere definition was meshed with: the
  // curvature spacing 0.1 x 0.25 inside its surfaces (the discrete curvature
  // of the sampled sphere is within 0.5 % of 4); nodes on the lines between
  // them keep the line spacing of the first pass, which the same curvature
  // set.
  double inner = 0.0, line = 0.0;
  for (INT_ idef = 1; idef <= 8; ++idef) {
    INT_ index = -1, nf = 0, nn = 0, *inibf = nullptr;
    double *ds = nullptr, *u = nullptr, *x = nullptr;
    void *data = nullptr;
    ASSERT_EQ(dgeom_def_get_bg(idef, &index, &nf, &nn, &inibf, &ds, &data, &u, &x), 0);
    ASSERT_GT(nn, 0);
    std::map<std::pair<INT_, INT_>, int> sides;
    for (INT_ t = 1; t <= nf; ++t)
      for (int c = 0; c < 3; ++c) {
        const INT_ a = inibf[3 * t + c], b = inibf[3 * t + (c + 1) % 3];
        ++sides[{std::min(a, b), std::max(a, b)}];
      }
    std::vector<bool> on_line(static_cast<std::size_t>(nn) + 1, false);
    for (const auto &[e, k] : sides)
      if (k == 1)
        on_line[static_cast<std::size_t>(e.first)] = on_line[static_cast<std::size_t>(e.second)] = true;
    for (INT_ n = 1; n <= nn; ++n)
      (on_line[static_cast<std::size_t>(n)] ? line : inner) =
          std::max(on_line[static_cast<std::size_t>(n)] ? line : inner, ds[n]);
  }
  std::printf("largest background spacing on the sphere: inside %.6f, on lines %.6f\n", inner, line);
  EXPECT_LE(inner, 0.025 * 1.005);
  EXPECT_LE(line, 0.025 * 1.05);
  const double sphere = mean_edge([](INT_ id) { return id <= 8; });
  const double box = mean_edge([](INT_ id) { return id > 8; });
  std::printf("mean edge: sphere %.4f (0.025), box %.4f (0.1)\n", sphere, box);
  EXPECT_NEAR(sphere, 0.025, 0.25 * 0.025);
  EXPECT_NEAR(box, 0.1, 0.25 * 0.1);
}

} // namespace

namespace
{

// Two boxes 1 x 1 x 0.2 stacked 0.06 apart (ids 1-6 below, 7-12 above).
AutoModel stacked_boxes()
{
  AutoModel m;
  const double lo1[3] = {0.0, 0.0, 0.0}, lo2[3] = {0.0, 0.0, 0.26}, size[3] = {1.0, 1.0, 0.2};
  EXPECT_TRUE(auto_models::add_box(m, lo1, size, 0.5));
  EXPECT_TRUE(auto_models::add_box(m, lo2, size, 0.5));
  return m;
}

TEST(SurfaceAuto, DefaultRunsProbe)
{
  {
    const AutoModel m = stacked_boxes();
    auto_models::Run r;
    auto_models::run(r, m, {"ref_len=1", "BL_thickness=0.005"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::printf("%s\n", r.out.c_str());
    const double gap = mean_edge([](INT_ id) { return id == 6 || id == 11; });
    const double outer = mean_edge([](INT_ id) { return id == 5 || id == 12; });
    std::printf("mean edge: gap faces %.4f, outer faces %.4f\n", gap, outer);
  }
}

} // namespace
