// Meshing one analytic face directly on its surface: the boundary at spacing
// h along the four sides of the uv square, a fine uv-plane mesh of the face
// as approximate surface, the optimal route, then the xyz of the result
// evaluated again at its uv and the whole checked by the oracle.
#include "analytic_cad.h"
#include "molv4.h"
#include "surface_oracle.h"
#include "ug_param.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The faces with the cone kept away from its tip (v in [0.25, 1]).
void face_xyz(INT_ face, double u, double v, double *p)
{
  analytic_cad::xyz(face, u, face == 4 ? 0.25 + 0.75 * v : v, p);
}

double dist(const double *p, const double *q)
{
  return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                   (p[2] - q[2]) * (p[2] - q[2]));
}

struct Case {
  INT_ face;
  double h;
  std::vector<std::string> args;
  double grade = 0.0; // spacing h + grade u (boundary and background)
  bool background = false;
  double bg_shift = 0.0; // background moved away in u: no evaluation succeeds
};

struct FaceRun {
  int status = -1;
  INT_ nbedge = 0, ntria = 0, nnode = 0, nquad = 0, nbnode = 0;
  double area = 0.0;          // xyz area of the approximate surface
  std::vector<double> bnd_uv; // boundary-node uv as given
  std::vector<std::pair<INT_, INT_>> boundary;
  INT_ *edges = nullptr, *tria = nullptr, *quad = nullptr;
  double *uv = nullptr, *xyz = nullptr;
  std::vector<INT_> apx_tria;
  std::vector<double> apx_uv, apx_xyz;
  CapturedOutput out;
  ~FaceRun() { ug_free(edges), ug_free(tria), ug_free(quad), ug_free(uv), ug_free(xyz); }
};

// Distance of P from the approximate surface at uv: the piecewise linear
// interpolation over the two trias of the structured cell holding uv.
double apx_residual(const FaceRun &r, const double *uv, const double *P)
{
  const int nu = int(std::lround(std::sqrt(double(r.apx_uv.size() / 2 - 1)))) - 1;
  const int i = std::clamp(int(uv[0] * nu), 0, nu - 1), j = std::clamp(int(uv[1] * nu), 0, nu - 1);
  const INT_ cell = 2 * (INT_(j) * nu + i) + 1;
  double best = 1e300;
  for (INT_ t : {cell, cell + 1}) {
    const double *a = &r.apx_uv[2 * r.apx_tria[3 * t]], *b = &r.apx_uv[2 * r.apx_tria[3 * t + 1]],
                 *c = &r.apx_uv[2 * r.apx_tria[3 * t + 2]];
    const double d = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    const double w1 = ((uv[0] - a[0]) * (c[1] - a[1]) - (uv[1] - a[1]) * (c[0] - a[0])) / d,
                 w2 = ((b[0] - a[0]) * (uv[1] - a[1]) - (b[1] - a[1]) * (uv[0] - a[0])) / d, w0 = 1 - w1 - w2;
    if (std::min({w0, w1, w2}) < -1e-9)
      continue;
    double e = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double x = w0 * r.apx_xyz[3 * r.apx_tria[3 * t] + k] +
                       w1 * r.apx_xyz[3 * r.apx_tria[3 * t + 1] + k] +
                       w2 * r.apx_xyz[3 * r.apx_tria[3 * t + 2] + k];
      e += (x - P[k]) * (x - P[k]);
    }
    best = std::min(best, std::sqrt(e));
  }
  return best;
}

void mesh_face(const Case &c, INT_ message_flag, FaceRun &r)
{
  // Boundary nodes: each side of the uv square split evenly in its
  // parameter into segments of about h in xyz.
  const double corner[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  std::vector<double> buv;
  for (int s = 0; s < 4; ++s) {
    // Cumulative count of segments along the side, N = integral of ds / h.
    std::vector<double> N(1025, 0.0);
    double p[3], q[3];
    face_xyz(c.face, corner[s][0], corner[s][1], p);
    for (int i = 1; i <= 1024; ++i) {
      const double t = i / 1024.0, u = corner[s][0] + t * (corner[s + 1][0] - corner[s][0]),
                   v = corner[s][1] + t * (corner[s + 1][1] - corner[s][1]);
      face_xyz(c.face, u, v, q);
      N[i] = N[i - 1] + dist(p, q) / (c.h + c.grade * (u - 0.5 / 1024.0 * (corner[s + 1][0] - corner[s][0])));
      std::copy(q, q + 3, p);
    }
    const int n = std::max(2, int(std::lround(N[1024])));
    std::size_t j = 0;
    for (int i = 0; i < n; ++i) {
      const double target = N[1024] * i / n;
      while (j + 1 < N.size() && N[j + 1] < target)
        ++j;
      const double t = (j + (target - N[j]) / std::max(N[j + 1] - N[j], 1e-300)) / 1024.0;
      buv.push_back(corner[s][0] + t * (corner[s + 1][0] - corner[s][0]));
      buv.push_back(corner[s][1] + t * (corner[s + 1][1] - corner[s][1]));
    }
  }
  const INT_ nb = INT_(buv.size() / 2);
  r.nbnode = r.nbedge = r.nnode = nb;
  r.bnd_uv.assign(buv.begin(), buv.end());
  INT_ err = 0;
  std::vector<INT_> ids(nb + 1, 1);
  r.edges = ug_alloc_array<INT_>(&err, 2 * (nb + 1));
  r.uv = ug_alloc_array<double>(&err, 2 * (nb + 1));
  r.xyz = ug_alloc_array<double>(&err, 3 * (nb + 1));
  for (INT_ i = 1; i <= nb; ++i) {
    r.edges[2 * i] = i, r.edges[2 * i + 1] = i % nb + 1;
    r.boundary.push_back({i, i % nb + 1});
    r.uv[2 * i] = buv[2 * (i - 1)], r.uv[2 * i + 1] = buv[2 * (i - 1) + 1];
    face_xyz(c.face, r.uv[2 * i], r.uv[2 * i + 1], r.xyz + 3 * i);
  }
  // Approximate surface: cells of about h / 2 in xyz, diagonals alternating.
  const int nu = std::max(8, int(std::ceil(2.0 * 2.0 / c.h))), nv = nu;
  r.apx_uv = {0, 0}, r.apx_xyz = {0, 0, 0}, r.apx_tria = {0, 0, 0};
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) {
      double p[3];
      face_xyz(c.face, double(i) / nu, double(j) / nv, p);
      r.apx_uv.insert(r.apx_uv.end(), {double(i) / nu, double(j) / nv});
      r.apx_xyz.insert(r.apx_xyz.end(), {p[0], p[1], p[2]});
    }
  auto id = [&](int i, int j) { return INT_(j * (nu + 1) + i + 1); };
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const INT_ a = id(i, j), b = id(i + 1, j), cc = id(i + 1, j + 1), d = id(i, j + 1);
      if ((i + j) % 2)
        r.apx_tria.insert(r.apx_tria.end(), {a, b, cc, a, cc, d});
      else
        r.apx_tria.insert(r.apx_tria.end(), {a, b, d, b, cc, d});
    }
  const INT_ napx = INT_(r.apx_tria.size() / 3) - 1, napx_node = (nu + 1) * (nv + 1);
  for (INT_ t = 1; t <= napx; ++t) {
    const double *p = &r.apx_xyz[3 * r.apx_tria[3 * t]], *q = &r.apx_xyz[3 * r.apx_tria[3 * t + 1]],
                 *s = &r.apx_xyz[3 * r.apx_tria[3 * t + 2]];
    const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]},
                 v[3] = {s[0] - p[0], s[1] - p[1], s[2] - p[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    r.area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  // Background surface grid: the approximate surface's mesh carrying the
  // graded spacing (copies: the record orients them in place).
  std::vector<INT_> bg_tria = r.apx_tria;
  std::vector<double> bg_uv = r.apx_uv, bg_xyz = r.apx_xyz, bg_spacing(napx_node + 1, 0.0);
  for (INT_ i = 1; i <= napx_node; ++i) {
    bg_spacing[i] = c.h + c.grade * bg_uv[2 * i];
    bg_uv[2 * i] += c.bg_shift;
  }
  std::vector<std::string> tokens = {""};
  tokens.insert(tokens.end(), c.args.begin(), c.args.end());
  std::vector<char *> argv;
  for (std::string &t : tokens)
    argv.push_back(t.data());
  argv.push_back(nullptr);
  UG_Param_Struct *param = nullptr;
  ASSERT_EQ(molv4_setup_param(0, 0, INT_(tokens.size()), argv.data(), &param), 0);
  r.out = capture_output([&] {
    r.status = molv4_qtria_grid_opt(
        message_flag, &r.nbedge, &r.ntria, &r.nnode, &r.nquad, napx, napx_node, c.background ? napx : 0,
        c.background ? napx_node : 0, ids.data(), &r.edges, &r.tria, &r.quad, r.apx_tria.data(),
        c.background ? bg_tria.data() : nullptr, &r.uv, &r.xyz, r.apx_uv.data(), r.apx_xyz.data(),
        c.background ? bg_spacing.data() : nullptr, nullptr, c.background ? bg_uv.data() : nullptr,
        c.background ? bg_xyz.data() : nullptr, param);
  });
  ug_free_param(param);
}

TEST(SurfaceRoute, OptimalRouteMeshesEachFace)
{
  std::vector<Case> cases;
  for (const double h : {0.1, 0.025})
    for (INT_ face = 1; face <= 4; ++face) {
      cases.push_back({face, h, {}});
      cases.push_back({face, h, {"mpp=3", "mquad=1"}});
    }
  for (const Case &c : cases) {
    SCOPED_TRACE("face " + std::to_string(c.face) + " h " + std::to_string(c.h));
    FaceRun r;
    mesh_face(c, 0, r);
    ASSERT_EQ(r.status, 0) << (r.out.out + r.out.err);
    // Boundary nodes keep their numbers and their uv bit for bit.
    for (INT_ i = 1; i <= r.nbnode; ++i) {
      EXPECT_EQ(r.uv[2 * i], r.bnd_uv[2 * (i - 1)]);
      EXPECT_EQ(r.uv[2 * i + 1], r.bnd_uv[2 * (i - 1) + 1]);
    }
    // Every generated node lies on the approximate surface before the
    // re-evaluation (the boundary nodes lie on the exact surface).
    double worst = 0.0;
    for (INT_ i = r.nbnode + 1; i <= r.nnode; ++i)
      worst = std::max(worst, apx_residual(r, r.uv + 2 * i, r.xyz + 3 * i));
    EXPECT_LE(worst, 1e-12 * std::sqrt(r.area));
    // Quads: the 3-D corner angles before the re-evaluation.
    double quad_angle = 0.0;
    for (INT_ q = 1; q <= r.nquad; ++q)
      for (int k = 0; k < 4; ++k)
        quad_angle = std::max(quad_angle, surface_oracle::angle_deg(r.xyz + 3 * r.quad[4 * q + k],
                                                                    r.xyz + 3 * r.quad[4 * q + (k + 3) % 4],
                                                                    r.xyz + 3 * r.quad[4 * q + (k + 1) % 4]));
    EXPECT_LE(quad_angle, 140.0 + 1e-9);
    for (INT_ i = 1; i <= r.nnode; ++i)
      face_xyz(c.face, r.uv[2 * i], r.uv[2 * i + 1], r.xyz + 3 * i);
    surface_oracle::Mesh m = surface_oracle::from_trias(r.ntria, r.nnode, r.tria, r.uv, r.xyz);
    for (INT_ q = 1; q <= r.nquad; ++q)
      m.faces.push_back({r.quad[4 * q], r.quad[4 * q + 1], r.quad[4 * q + 2], r.quad[4 * q + 3]});
    const surface_oracle::Report q =
        surface_oracle::check(m, r.boundary, [&](const double *) { return c.h; });
    EXPECT_EQ(q.topology, "");
    EXPECT_GT(q.min_uv_area, 0.0);
    EXPECT_NEAR(q.uv_area, 1.0, 1e-12);
    EXPECT_EQ(q.euler, 1); // a disc
    EXPECT_GE(q.min_angle, 20.0);
    EXPECT_LE(q.max_angle, 140.0);
    EXPECT_GE(q.mean_len, 0.8);
    EXPECT_LE(q.mean_len, 1.25);
    EXPECT_TRUE(q.quads_convex);
    if (c.args.empty())
      EXPECT_EQ(r.nquad, 0);
    else
      EXPECT_GT(r.nquad, 0);
    const double expected = r.area / (std::sqrt(3.0) / 4 * c.h * c.h);
    const INT_ count = r.ntria + 2 * r.nquad;
    EXPECT_NEAR(count / expected, 1.0, 0.3) << count << " trias, about " << expected << " expected";
    if (r.nquad > 0) {
      // Quads as tria pairs with a consistent quad map.
      INT_ ntria = r.ntria, nquad = r.nquad, *map = nullptr;
      ASSERT_EQ(molv4_qtria(&ntria, &nquad, nullptr, nullptr, &r.tria, r.quad, &map, r.xyz), 0);
      EXPECT_EQ(molv4_check_iqibf(0, ntria, r.tria, map), 0);
      EXPECT_EQ(molv4_nquad(ntria, map), r.nquad);
      ug_free(map);
    }
    std::printf(
        "face %d h %g %s: %d trias %d quads (%.0f trias expected), angles %.1f..%.1f, share>=30 %.3f, "
        "len %.3f [%.3f, %.3f]\n",
        int(c.face), c.h, c.args.empty() ? "mpp 2" : "mpp 3", int(r.ntria), int(r.nquad), expected,
        q.min_angle, q.max_angle, q.share_30, q.mean_len, q.min_len, q.max_len);
  }
}

TEST(SurfaceRoute, SummaryLine)
{
  FaceRun r;
  mesh_face({1, 0.1, {}}, -1, r);
  ASSERT_EQ(r.status, 0);
  const std::string line =
      ug_sprintf("MOLV4    : Nodes, Trias,Quads=%10i%10i%10i", r.nnode, r.ntria, r.nquad);
  EXPECT_NE((r.out.out + r.out.err).find(line), std::string::npos) << (r.out.out + r.out.err);
}

} // namespace

namespace
{

// Spacing from a background grid on the quarter cylinder: h = 0.02 + 0.06 u,
// the boundary graded alike; edges measured against the local h in four
// bands of u. A background that holds no point of the face ends field
// generation after one pass with a valid grid.
TEST(SurfaceRoute, BackgroundSpacing)
{
  {
    FaceRun r;
    Case c{2, 0.02, {}, 0.06, true};
    mesh_face(c, 0, r);
    ASSERT_EQ(r.status, 0) << (r.out.out + r.out.err);
    for (INT_ i = 1; i <= r.nnode; ++i)
      face_xyz(2, r.uv[2 * i], r.uv[2 * i + 1], r.xyz + 3 * i);
    const surface_oracle::Mesh m = surface_oracle::from_trias(r.ntria, r.nnode, r.tria, r.uv, r.xyz);
    const surface_oracle::Report q = surface_oracle::check(m, r.boundary, [](const double *) { return 1.0; });
    EXPECT_EQ(q.topology, "");
    EXPECT_GE(q.min_angle, 20.0);
    EXPECT_LE(q.max_angle, 140.0);
    double sum[4] = {0, 0, 0, 0};
    int count[4] = {0, 0, 0, 0};
    for (INT_ t = 1; t <= r.ntria; ++t)
      for (int k = 0; k < 3; ++k) {
        const INT_ a = r.tria[3 * t + k], b = r.tria[3 * t + (k + 1) % 3];
        const double u = 0.5 * (r.uv[2 * a] + r.uv[2 * b]);
        const int band = std::clamp(int(u * 4), 0, 3);
        sum[band] += dist(r.xyz + 3 * a, r.xyz + 3 * b) / (0.02 + 0.06 * u);
        ++count[band];
      }
    for (int band = 0; band < 4; ++band) {
      SCOPED_TRACE("band " + std::to_string(band));
      ASSERT_GT(count[band], 0);
      EXPECT_GE(sum[band] / count[band], 0.8);
      EXPECT_LE(sum[band] / count[band], 1.25);
      std::printf("band %d: mean length over h %.3f\n", band, sum[band] / count[band]);
    }
  }
  {
    FaceRun r;
    Case c{2, 0.1, {"mier4=0"}, 0.0, true, 10.0};
    mesh_face(c, 2, r);
    ASSERT_EQ(r.status, 0) << (r.out.out + r.out.err);
    EXPECT_EQ(r.nnode, r.nbnode); // no field point could get a spacing
    const std::string text = r.out.out + r.out.err;
    std::size_t passes = 0;
    for (std::size_t at = text.find("Field Generation"); at != std::string::npos;
         at = text.find("Field Generation", at + 1))
      ++passes;
    EXPECT_EQ(passes, 2u) << text; // the initial line and one pass
    const surface_oracle::Mesh m = surface_oracle::from_trias(r.ntria, r.nnode, r.tria, r.uv, r.xyz);
    EXPECT_EQ(surface_oracle::check(m, r.boundary, [](const double *) { return 1.0; }).topology, "");
  }
}

} // namespace
