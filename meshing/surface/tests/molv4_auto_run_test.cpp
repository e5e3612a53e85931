// The automatic spacing modes end to end on models made of kernel bodies:
// curvature spacing on a small sphere beside a box, proximity spacing
// across the gap between two stacked boxes, the proximity step skipped for
// two spheres far apart, and the default parameters on all three.
#include "auto_models.h"
#include "dgeom_eval.h"
#include "surface_oracle.h"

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

// Two boxes 1 x 1 x 0.2 stacked 0.06 apart (ids 1-6 below, 7-12 above).
AutoModel stacked_boxes()
{
  AutoModel m;
  const double lo1[3] = {0.0, 0.0, 0.0}, lo2[3] = {0.0, 0.0, 0.26}, size[3] = {1.0, 1.0, 0.2};
  EXPECT_TRUE(auto_models::add_box(m, lo1, size, 0.5));
  EXPECT_TRUE(auto_models::add_box(m, lo2, size, 0.5));
  return m;
}

// Two spheres of radius 0.25, 10 apart.
AutoModel far_spheres()
{
  AutoModel m;
  const double c1[3] = {0.0, 0.0, 0.0}, c2[3] = {10.0, 0.0, 0.0};
  EXPECT_TRUE(auto_models::add_sphere(m, 0.25, c1));
  EXPECT_TRUE(auto_models::add_sphere(m, 0.25, c2));
  return m;
}

// Whether every generated node of the definition has coordinate `axis`
// equal to value.
bool flat_at(INT_ idef, int axis, double value)
{
  INT_ index = -1, ne, nf, nn, *idefibf, *idibe, *inibe, *inibf, *qmap;
  double *u, *x;
  if (dgeom_def_get_gen(idef, &index, &ne, &nf, &nn, &idefibf, &idibe, &inibe, &inibf, &qmap, &u, &x) ||
      nn == 0)
    return false;
  for (INT_ n = 1; n <= nn; ++n)
    if (std::fabs(x[3 * n + axis] - value) > 1e-9)
      return false;
  return true;
}

// The gap between the boxes gets (0.06 - 2 x 0.005) / 3 across it; the far
// faces keep far more.
TEST(SurfaceAuto, ProximitySpacingAcrossTheGapOfStackedBoxes)
{
  const AutoModel m = stacked_boxes();
  auto_models::Run r;
  auto_models::run(r, m, {"ref_len=1", "BL_thickness=0.005"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("MOLV4    : Proximity BG Surface Grid Generation"), std::string::npos);
  const double target = std::max(0.0025, (0.06 - 2.0 * 0.005) / 3.0);
  INT_ nfacing = 0, nouter = 0;
  const double gap = mean_edge([](INT_ id) { return flat_at(id, 2, 0.2) || flat_at(id, 2, 0.26); }, &nfacing);
  const double outer =
      mean_edge([](INT_ id) { return flat_at(id, 2, 0.0) || flat_at(id, 2, 0.46); }, &nouter);
  std::printf("mean edge: facing faces %.4f (target %.4f, %d edges), outer faces %.4f (%d edges)\n", gap,
              target, static_cast<int>(nfacing), outer, static_cast<int>(nouter));
  ASSERT_GT(nfacing, 0);
  ASSERT_GT(nouter, 0);
  EXPECT_GE(gap, 0.7 * target);
  EXPECT_LE(gap, 1.4 * target);
  EXPECT_GE(outer, 2.0 * target);
  INT_ meval_opt = -1;
  ug_get_int_param("meval_opt", &meval_opt, r.param);
  EXPECT_EQ(meval_opt, 0);
}

TEST(SurfaceAuto, FarApartSpheresSkipTheProximityStep)
{
  const AutoModel m = far_spheres();
  auto_models::Run r;
  auto_models::run(r, m, {"ref_len=1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("MOLV4    : Proximity BG Surface Grid Generation Skipped\nMOLV4    : No Modifications "
                       "Required\n"),
            std::string::npos)
      << r.out;
  INT_ meval_opt = -1;
  ug_get_int_param("meval_opt", &meval_opt, r.param);
  EXPECT_EQ(meval_opt, 0);
}

// Quality of the glued surface of slot 0 (the caller's run still holds it).
surface_oracle::Report glued_quality()
{
  INT_ id0 = 0, nbedge, nbface, nnode, nquad, *ibcibf, *idibe, *idefibf, *inibe, *inibf, *iniq;
  double *u, *x;
  dgeom_def_get_idef(0, &id0);
  surface_oracle::Report q;
  if (molv4_get_def(id0, 1, &nbedge, &nbface, &nnode, &nquad, &ibcibf, &idibe, &idefibf, &inibe, &inibf,
                    &iniq, &u, &x) != 0)
    return q;
  q = surface_oracle::check(surface_oracle::from_trias(nbface, nnode, inibf, u, x), {},
                            [](const double *) { return 1.0; });
  for (void *p : {static_cast<void *>(ibcibf), static_cast<void *>(idibe), static_cast<void *>(idefibf),
                  static_cast<void *>(inibe), static_cast<void *>(inibf), static_cast<void *>(iniq),
                  static_cast<void *>(u), static_cast<void *>(x)})
    ug_free(p);
  return q;
}

// The unit sphere in 8 surfaces, four of them meeting at right angles at
// each of six corners on its equator and meridians. The isolated-edge
// refinement must leave no sliver at those corners (their uv mapping puts
// the corner on a nearly straight boundary, so that the uv middle of the
// edge across the corner lies next to the corner node), whether the
// spacing is uniform or set by the curvature.
TEST(SurfaceAuto, NoSliverAtTheCornersOfASphere)
{
  AutoModel m;
  KernelSurface s;
  ASSERT_TRUE(kernel_surface::sampled(s, kernel_surface::Shape::Sphere, 64, 32, 4, 2, false));
  const double one[3] = {1.0, 1.0, 1.0}, zero[3] = {0.0, 0.0, 0.0};
  m.add(s, one, zero);
  const std::vector<std::string> cases[] = {{"auto_mode=0", "ref_len=1", "max_scale=0.05", "min_scale=0.05",
                                             "abs_min_scale=0.025", "curv_factor=0"},
                                            {"auto_mode=1", "ref_len=1", "max_scale=0.05", "min_scale=0.05",
                                             "abs_min_scale=0.025", "curv_factor=0.05"}};
  for (const auto &words : cases) {
    SCOPED_TRACE(words[0]);
    auto_models::Run r;
    auto_models::run(r, m, words);
    ASSERT_EQ(r.status, 0) << r.out;
    const surface_oracle::Report q = glued_quality();
    std::printf("%s: angles %.1f to %.1f degrees\n", words[0].c_str(), q.min_angle, q.max_angle);
    EXPECT_EQ(q.topology, "");
    EXPECT_GE(q.min_angle, 20.0);
    EXPECT_LE(q.max_angle, 120.0);
  }
}

// A flat plate [0, 3] x [0, 3] (id 1) with the hole [1, 2] x [1, 2] and the
// plug filling it (id 2), two open sheets with nodes of their own along the
// hole's border: each sheet has its own four lines there, lying on the
// other's. Meshed with the default automatic spacing, every line finds its
// chain in the background grid (which glues the sheets, so that its edges
// name only one line of each pair) and both sheets are meshed.
TEST(SurfaceAuto, PlateAndPlugMeetingAlongTheHole)
{
  AutoModel m;
  auto sheet = [&](double lo, double hi, INT_ sid, bool hole) {
    const int n = static_cast<int>(std::lround((hi - lo) / 0.5)) + 1;
    std::map<int, INT_> node; // grid index to node, made when first used
    auto at = [&](int i, int j) {
      auto [it, added] = node.try_emplace(j * n + i, static_cast<INT_>(m.x.size() / 3));
      if (added)
        m.x.insert(m.x.end(), {lo + 0.5 * i, lo + 0.5 * j, 0.0});
      return it->second;
    };
    for (int j = 0; j + 1 < n; ++j)
      for (int i = 0; i + 1 < n; ++i) {
        const double cx = lo + 0.5 * i + 0.25, cy = lo + 0.5 * j + 0.25;
        if (hole && cx > 1.0 && cx < 2.0 && cy > 1.0 && cy < 2.0)
          continue;
        const INT_ a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        m.tri.insert(m.tri.end(), {a, b, c, a, c, d});
        m.id.insert(m.id.end(), {sid, sid});
      }
  };
  sheet(0.0, 3.0, 1, true);
  sheet(1.0, 2.0, 2, false);
  m.nid = 2;
  auto_models::Run r;
  auto_models::run(r, m, {"mclosed=0", "ref_len=1", "max_scale=0.1", "min_scale=0.1", "abs_min_scale=0.05"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("MOLV4    : Curvature BG Surface Grid Generation"), std::string::npos);
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    INT_ idef, idefc, itype, st;
    dgeom_def_get_info(k, &idef, &idefc, &itype, &st);
    EXPECT_EQ(st, 2) << "definition " << idef;
  }
  const surface_oracle::Report q = glued_quality();
  EXPECT_GE(q.min_angle, 20.0);
  const double plug = mean_edge([](INT_ id) { return id == 2; });
  EXPECT_NEAR(plug, 0.1, 0.25 * 0.1);
}

// The default parameters (automatic mode 2) mesh all three models: every
// definition meshed, the glued surface closed (two bodies: V - E + F = 4).
TEST(SurfaceAuto, DefaultParametersMeshTheThreeModels)
{
  const std::pair<const char *, AutoModel> models[] = {{"sphere and box", sphere_and_box()},
                                                       {"stacked boxes", stacked_boxes()},
                                                       {"far spheres", far_spheres()}};
  for (const auto &[name, m] : models) {
    SCOPED_TRACE(name);
    auto_models::Run r;
    auto_models::run(r, m, {});
    ASSERT_EQ(r.status, 0) << r.out;
    for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
      INT_ idef, idefc, itype, st;
      dgeom_def_get_info(k, &idef, &idefc, &itype, &st);
      EXPECT_EQ(st, 2) << "definition " << idef;
    }
    INT_ id0 = 0, nbedge, nbface, nnode, nquad, *ibcibf, *idibe, *idefibf, *inibe, *inibf, *iniq;
    double *u, *x;
    dgeom_def_get_idef(0, &id0);
    ASSERT_EQ(molv4_get_def(id0, 1, &nbedge, &nbface, &nnode, &nquad, &ibcibf, &idibe, &idefibf, &inibe,
                            &inibf, &iniq, &u, &x),
              0);
    const surface_oracle::Report q = surface_oracle::check(
        surface_oracle::from_trias(nbface, nnode, inibf, u, x), {}, [](const double *) { return 1.0; });
    EXPECT_EQ(q.topology, "");
    EXPECT_EQ(q.euler, 4);
    EXPECT_GE(q.min_angle, 10.0);
    std::printf("%s: %d trias, angles %.1f to %.1f degrees, %.1f %% of trias with all angles >= 30\n", name,
                static_cast<int>(nbface), q.min_angle, q.max_angle, 100.0 * q.share_30);
    for (void *p : {static_cast<void *>(ibcibf), static_cast<void *>(idibe), static_cast<void *>(idefibf),
                    static_cast<void *>(inibe), static_cast<void *>(inibf), static_cast<void *>(iniq),
                    static_cast<void *>(u), static_cast<void *>(x)})
      ug_free(p);
  }
}

} // namespace
