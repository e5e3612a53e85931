// Meshing one analytic face directly on its surface: the boundary at spacing
// h along the four sides of the uv square, a fine uv-plane mesh of the face
// as approximate surface, the optimal route, then the xyz of the result
// evaluated again at its uv and the whole checked by the oracle.
#include "molv4.h"
#include "ru3_surf.h"
#include "surface_faces.h"
#include "surface_oracle.h"
#include "ug_param.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using surface_faces::dist;
using surface_faces::face_xyz;

struct Case {
  INT_ face;
  double h;
  std::vector<std::string> args;
  double grade = 0.0; // spacing h + grade u (boundary and background)
  bool background = false;
  double bg_shift = 0.0; // background moved away in u: no evaluation succeeds
  bool uv_route = false; // approximate surface from the uv route, else a fine structured mesh
  long fail_at = 0;      // the optimal route's n-th counted allocation fails
  INT_ coincide = 0;     // this boundary node gets the uv of node 1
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
  bool structured = true;
  std::unique_ptr<surface_faces::UvLocator> locate; // in the uv-route mesh
  int uv_status = -1;                               // the uv route's, when it made the approximate surface
  INT_ uv_nbedge = 0, uv_nnode = 0, uv_ntria = 0, uv_nquad = 0;
  CapturedOutput out;
  ~FaceRun() { ug_free(edges), ug_free(tria), ug_free(quad), ug_free(uv), ug_free(xyz); }
};

// Distance of P from the approximate surface at uv: the piecewise linear
// interpolation over the tria holding uv (over the two trias of the
// structured cell, or found through buckets in a uv-route mesh).
double apx_residual(const FaceRun &r, const double *uv, const double *P)
{
  auto distance = [&](INT_ t, const double *w) {
    double e = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double x = w[0] * r.apx_xyz[3 * r.apx_tria[3 * t] + k] +
                       w[1] * r.apx_xyz[3 * r.apx_tria[3 * t + 1] + k] +
                       w[2] * r.apx_xyz[3 * r.apx_tria[3 * t + 2] + k];
      e += (x - P[k]) * (x - P[k]);
    }
    return std::sqrt(e);
  };
  if (!r.structured) {
    double w[3];
    const INT_ t = r.locate->find(uv, w);
    return t ? distance(t, w) : 1e300;
  }
  const int nu = int(std::lround(std::sqrt(double(r.apx_uv.size() / 2 - 1)))) - 1;
  const int i = std::clamp(int(uv[0] * nu), 0, nu - 1), j = std::clamp(int(uv[1] * nu), 0, nu - 1);
  const INT_ cell = 2 * (INT_(j) * nu + i) + 1;
  double best = 1e300;
  for (INT_ t : {cell, cell + 1}) {
    const double *a = &r.apx_uv[2 * r.apx_tria[3 * t]], *b = &r.apx_uv[2 * r.apx_tria[3 * t + 1]],
                 *c = &r.apx_uv[2 * r.apx_tria[3 * t + 2]];
    const double d = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    const double w1 = ((uv[0] - a[0]) * (c[1] - a[1]) - (uv[1] - a[1]) * (c[0] - a[0])) / d,
                 w2 = ((b[0] - a[0]) * (uv[1] - a[1]) - (b[1] - a[1]) * (uv[0] - a[0])) / d;
    const double w[3] = {1 - w1 - w2, w1, w2};
    if (std::min({w[0], w[1], w[2]}) < -1e-9)
      continue;
    best = std::min(best, distance(t, w));
  }
  return best;
}

// The table's parameters as an argument vector.
UG_Param_Struct *make_param(const std::vector<std::string> &args)
{
  std::vector<std::string> tokens = {""};
  tokens.insert(tokens.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &t : tokens)
    argv.push_back(t.data());
  argv.push_back(nullptr);
  UG_Param_Struct *param = nullptr;
  EXPECT_EQ(molv4_setup_param(0, 0, INT_(tokens.size()), argv.data(), &param), 0);
  return param;
}

// The uv-plane mesh of the face as generation makes it: the uv route with
// quads deferred, on copies of the boundary; xyz from the face's formula.
void uv_plane_mesh(const Case &c, const std::vector<INT_> &ids, FaceRun &r, UG_Param_Struct *param)
{
  INT_ err = 0;
  const INT_ nb = r.nbedge;
  INT_ *id = ug_alloc_array<INT_>(&err, nb + 1), *edge = ug_alloc_array<INT_>(&err, 2 * (nb + 1));
  INT_ *tria = nullptr, *quad = nullptr;
  double *uv = ug_alloc_array<double>(&err, 2 * (nb + 1));
  std::copy(ids.begin(), ids.end(), id);
  std::copy(r.edges, r.edges + 2 * (nb + 1), edge);
  std::copy(r.uv, r.uv + 2 * (nb + 1), uv);
  r.uv_nbedge = r.uv_nnode = nb;
  r.uv_status = molv4_qtria_grid_uv(0, 1, &r.uv_nbedge, &r.uv_nnode, &r.uv_ntria, &r.uv_nquad, &id, &edge,
                                    &tria, &quad, &uv, param);
  r.structured = false;
  if (r.uv_status) {
    ug_free(id), ug_free(edge), ug_free(tria), ug_free(quad), ug_free(uv);
    return;
  }
  r.apx_uv.assign(uv, uv + 2 * (r.uv_nnode + 1));
  r.apx_tria.assign(tria, tria + 3 * (r.uv_ntria + 1));
  r.apx_xyz.assign(3 * (r.uv_nnode + 1), 0.0);
  for (INT_ i = 1; i <= r.uv_nnode; ++i)
    face_xyz(c.face, uv[2 * i], uv[2 * i + 1], &r.apx_xyz[3 * i]);
  r.locate = std::make_unique<surface_faces::UvLocator>(r.uv_ntria, r.apx_tria.data(), r.apx_uv.data());
  ug_free(id), ug_free(edge), ug_free(tria), ug_free(quad), ug_free(uv);
}

void mesh_face(const Case &c, INT_ message_flag, FaceRun &r)
{
  std::vector<double> buv = surface_faces::boundary_uv(c.face, c.h, c.grade);
  if (c.coincide)
    buv[2 * c.coincide - 2] = buv[0], buv[2 * c.coincide - 1] = buv[1];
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
  UG_Param_Struct *param = make_param(c.args);
  if (c.uv_route) {
    uv_plane_mesh(c, ids, r, param);
    if (r.uv_status) {
      ug_free_param(param);
      return;
    }
  } else {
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
  }
  const INT_ napx = INT_(r.apx_tria.size() / 3) - 1, napx_node = INT_(r.apx_uv.size() / 2) - 1;
  r.area = surface_faces::xyz_area(napx, r.apx_tria.data(), r.apx_xyz.data());
  // Background surface grid: the approximate surface's mesh carrying the
  // graded spacing (copies: the record orients them in place).
  std::vector<INT_> bg_tria = r.apx_tria;
  std::vector<double> bg_uv = r.apx_uv, bg_xyz = r.apx_xyz, bg_spacing(napx_node + 1, 0.0);
  for (INT_ i = 1; i <= napx_node; ++i) {
    bg_spacing[i] = c.h + c.grade * bg_uv[2 * i];
    bg_uv[2 * i] += c.bg_shift;
  }
  r.out = capture_output([&] {
    ug_fail_allocation_after(c.fail_at);
    r.status = molv4_qtria_grid_opt(
        message_flag, &r.nbedge, &r.ntria, &r.nnode, &r.nquad, napx, napx_node, c.background ? napx : 0,
        c.background ? napx_node : 0, ids.data(), &r.edges, &r.tria, &r.quad, r.apx_tria.data(),
        c.background ? bg_tria.data() : nullptr, &r.uv, &r.xyz, r.apx_uv.data(), r.apx_xyz.data(),
        c.background ? bg_spacing.data() : nullptr, nullptr, c.background ? bg_uv.data() : nullptr,
        c.background ? bg_xyz.data() : nullptr, param);
    ug_fail_allocation_after(0);
  });
  ug_free_param(param);
}

// The route table: {four faces} x {h 0.1, 0.025} x {mpp 2; mpp 3 with
// quads}, the approximate surface from the uv route or a fine structured
// mesh of the face.
void route_table(bool uv_route)
{
  std::vector<Case> cases;
  for (const double h : {0.1, 0.025})
    for (INT_ face = 1; face <= 4; ++face) {
      cases.push_back({face, h, {}});
      cases.push_back({face, h, {"mpp=3", "mquad=1"}});
    }
  for (Case &c : cases) {
    c.uv_route = uv_route;
    SCOPED_TRACE("face " + std::to_string(c.face) + " h " + std::to_string(c.h) +
                 (c.args.empty() ? "" : " quads"));
    FaceRun r;
    mesh_face(c, 0, r);
    if (uv_route) {
      // The uv-plane mesh: the square meshed in uv from the same boundary,
      // no quads while they are deferred.
      ASSERT_EQ(r.uv_status, 0);
      EXPECT_EQ(r.uv_nbedge, r.nbnode);
      EXPECT_EQ(r.uv_nquad, 0);
      surface_oracle::Mesh m = surface_oracle::from_trias(r.uv_ntria, r.uv_nnode, r.apx_tria.data(),
                                                          r.apx_uv.data(), r.apx_xyz.data());
      const surface_oracle::Report q =
          surface_oracle::check(m, r.boundary, [&](const double *) { return c.h; });
      EXPECT_EQ(q.topology, "");
      EXPECT_GT(q.min_uv_area, 0.0);
      EXPECT_NEAR(q.uv_area, 1.0, 1e-12);
      EXPECT_EQ(q.euler, 1);
    }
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
      // And back: the pairs merge into the same quads.
      auto quad_set = [](INT_ n, const INT_ *q) {
        std::set<std::array<INT_, 4>> set;
        for (INT_ k = 1; k <= n; ++k) {
          std::array<INT_, 4> a = {q[4 * k], q[4 * k + 1], q[4 * k + 2], q[4 * k + 3]};
          std::sort(a.begin(), a.end());
          set.insert(a);
        }
        return set;
      };
      INT_ *merged = nullptr;
      ASSERT_EQ(ru3_triaq(0, &ntria, r.nnode, &nquad, nullptr, nullptr, nullptr, r.tria, &merged, map,
                          nullptr, nullptr),
                0);
      EXPECT_EQ(ntria, r.ntria);
      EXPECT_EQ(nquad, r.nquad);
      EXPECT_EQ(quad_set(nquad, merged), quad_set(r.nquad, r.quad));
      ug_free(merged);
      ug_free(map);
    }
    std::printf(
        "face %d h %g %s: %d trias %d quads (%.0f trias expected), angles %.1f..%.1f, share>=30 %.3f, "
        "len %.3f [%.3f, %.3f]\n",
        int(c.face), c.h, c.args.empty() ? "mpp 2" : "mpp 3", int(r.ntria), int(r.nquad), expected,
        q.min_angle, q.max_angle, q.share_30, q.mean_len, q.min_len, q.max_len);
  }
}

TEST(SurfaceRoute, OptimalRouteMeshesEachFace)
{
  route_table(false);
}

// As generation does it: the uv route meshes the uv square, its mesh with
// xyz from the face's formula is the optimal route's approximate surface.
TEST(SurfaceRoute, UvPlaneMeshThenOnTheSurface)
{
  route_table(true);
}

TEST(SurfaceRoute, SummaryLine)
{
  FaceRun r;
  mesh_face({1, 0.1, {}}, -1, r);
  ASSERT_EQ(r.status, 0);
  const std::string line =
      ug_sprintf("MOLV4    : Nodes, Trias,Quads=%10i%10i%10i", r.nnode, r.ntria, r.nquad);
  const std::string text = r.out.out + r.out.err;
  EXPECT_NE(text.find(line), std::string::npos) << text;
  // One summary line per surface, also with quads.
  FaceRun q;
  mesh_face({2, 0.1, {"mpp=3", "mquad=1"}}, -1, q);
  ASSERT_EQ(q.status, 0);
  EXPECT_EQ(q.out.out + q.out.err,
            ug_sprintf("MOLV4    : Nodes, Trias,Quads=%10i%10i%10i\n", q.nnode, q.ntria, q.nquad));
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
  for (const bool uv_route : {false, true}) {
    SCOPED_TRACE(uv_route ? "uv-plane mesh" : "structured mesh");
    FaceRun r;
    Case c{2, 0.02, {}, 0.06, true};
    c.uv_route = uv_route;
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

namespace
{

// The uv route forms quads only when they are asked for and not deferred.
TEST(SurfaceRoute, UvRouteQuadsOnlyWhenNotDeferred)
{
  struct Row {
    const char *args;
    INT_ deferral;
    bool quads;
  } rows[] = {{"mquad=1", 0, true}, {"mquad=1", 1, false}, {"mquad=0", 0, false}};
  const std::vector<double> buv = surface_faces::boundary_uv(2, 0.1);
  const INT_ nb = INT_(buv.size() / 2);
  std::vector<std::pair<INT_, INT_>> boundary;
  for (INT_ i = 1; i <= nb; ++i)
    boundary.push_back({i, i % nb + 1});
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.args) + " deferral " + std::to_string(row.deferral));
    INT_ err = 0, nbedge = nb, nnode = nb, ntria = 0, nquad = 0;
    INT_ *id = ug_alloc_array<INT_>(&err, nb + 1), *edge = ug_alloc_array<INT_>(&err, 2 * (nb + 1));
    INT_ *tria = nullptr, *quad = nullptr;
    double *uv = ug_alloc_array<double>(&err, 2 * (nb + 1));
    for (INT_ i = 1; i <= nb; ++i) {
      id[i] = 1, edge[2 * i] = i, edge[2 * i + 1] = i % nb + 1;
      uv[2 * i] = buv[2 * i - 2], uv[2 * i + 1] = buv[2 * i - 1];
    }
    UG_Param_Struct *param = make_param({row.args});
    const int status = molv4_qtria_grid_uv(0, row.deferral, &nbedge, &nnode, &ntria, &nquad, &id, &edge,
                                           &tria, &quad, &uv, param);
    ug_free_param(param);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nquad > 0, row.quads) << nquad;
    std::vector<double> xyz(3 * (nnode + 1), 0.0);
    for (INT_ i = 1; i <= nnode; ++i)
      face_xyz(2, uv[2 * i], uv[2 * i + 1], &xyz[3 * i]);
    surface_oracle::Mesh m = surface_oracle::from_trias(ntria, nnode, tria, uv, xyz.data());
    for (INT_ q = 1; q <= nquad; ++q)
      m.faces.push_back({quad[4 * q], quad[4 * q + 1], quad[4 * q + 2], quad[4 * q + 3]});
    const surface_oracle::Report q = surface_oracle::check(m, boundary, [](const double *) { return 1.0; });
    EXPECT_EQ(q.topology, "");
    EXPECT_NEAR(q.uv_area, 1.0, 1e-12);
    EXPECT_TRUE(q.quads_convex);
    ug_free(id), ug_free(edge), ug_free(tria), ug_free(quad), ug_free(uv);
  }
}

} // namespace

namespace
{

// An allocation failure at every step of one optimal route (quarter
// cylinder, quads, background grid): the failing record's number with its
// line, the partial grid handed back and freed by the caller (the leak
// checker sees the rest), and the next run as good as the first.
TEST(SurfaceRoute, AllocationFailureAtEveryStep)
{
  Case c{2, 0.2, {"mpp=3", "mquad=1"}, 0.0, true};
  FaceRun reference;
  mesh_face(c, 0, reference);
  ASSERT_EQ(reference.status, 0);
  long n = 1;
  for (;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    c.fail_at = n;
    {
      FaceRun r;
      mesh_face(c, 0, r);
      if (r.status == 0)
        break;
      // The number with its line, reported once (the planar steps inside
      // add their own line of explanation; one grid-data routine has its
      // own spelling of the text).
      const std::string head = ug_sprintf("*** ERROR %d : unable to alloca", r.status);
      const std::string err = r.out.err.substr(0, r.out.err.find('\n') + 1);
      EXPECT_EQ(err.substr(0, head.size()), head);
      EXPECT_TRUE(err.ends_with(" required memory ***\n")) << err;
      EXPECT_EQ(r.out.err.find("*** ERROR", 1), std::string::npos) << r.out.err;
      EXPECT_GE(r.nnode, r.nbnode);
    }
    c.fail_at = 0;
    FaceRun again;
    mesh_face(c, 0, again);
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.ntria, reference.ntria);
    EXPECT_EQ(again.nquad, reference.nquad);
  }
  EXPECT_GT(n, 20);
}

} // namespace

namespace
{

// The uv route on the plane's boundary at h 0.2, on fresh copies; the n-th
// counted allocation of the route fails (0: none).
struct UvRun {
  int status = -1;
  INT_ nbedge = 0, nnode = 0, ntria = 0, nquad = 0;
  INT_ *id = nullptr, *edge = nullptr, *tria = nullptr, *quad = nullptr;
  double *uv = nullptr;
  CapturedOutput out;
  UvRun(const std::vector<double> &buv, long fail_at)
  {
    const INT_ nb = INT_(buv.size() / 2);
    INT_ err = 0;
    nbedge = nnode = nb;
    id = ug_alloc_array<INT_>(&err, nb + 1), edge = ug_alloc_array<INT_>(&err, 2 * (nb + 1));
    uv = ug_alloc_array<double>(&err, 2 * (nb + 1));
    for (INT_ i = 1; i <= nb; ++i) {
      id[i] = 1, edge[2 * i] = i, edge[2 * i + 1] = i % nb + 1;
      uv[2 * i] = buv[2 * i - 2], uv[2 * i + 1] = buv[2 * i - 1];
    }
    UG_Param_Struct *param = make_param({});
    out = capture_output([&] {
      ug_fail_allocation_after(fail_at);
      status =
          molv4_qtria_grid_uv(0, 1, &nbedge, &nnode, &ntria, &nquad, &id, &edge, &tria, &quad, &uv, param);
      ug_fail_allocation_after(0);
    });
    ug_free_param(param);
  }
  ~UvRun() { ug_free(id), ug_free(edge), ug_free(tria), ug_free(quad), ug_free(uv); }
};

// Every allocation of the uv route may fail: its own per-edge array gives
// 102009, the argument vector's and the planar mesher's failures come back
// with their numbers; each is reported once and nothing leaks.
TEST(SurfaceRoute, UvRouteAllocationFailures)
{
  const std::vector<double> buv = surface_faces::boundary_uv(1, 0.2);
  const UvRun reference(buv, 0);
  ASSERT_EQ(reference.status, 0);
  std::vector<int> numbers;
  for (long n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const UvRun r(buv, n);
    if (r.status == 0) {
      EXPECT_EQ(r.ntria, reference.ntria);
      break;
    }
    numbers.push_back(r.status);
    const std::string head = ug_sprintf("*** ERROR %d : ", r.status);
    EXPECT_EQ(r.out.err.substr(0, head.size()), head) << r.out.err;
    EXPECT_EQ(r.out.err.find("*** ERROR", 1), std::string::npos) << r.out.err;
  }
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 102009), 1);
}

// Boundary nodes that coincide in uv: the initial triangulation of the
// optimal route cannot insert them all (202106), and the route returns the
// number unchanged; the uv route passes on the planar mesher's refusal,
// which its boundary check makes before meshing and which names the nodes.
TEST(SurfaceRoute, CoincidentBoundaryNodes)
{
  std::vector<double> buv = surface_faces::boundary_uv(1, 0.2);
  const std::size_t mid = buv.size() / 4 * 2; // a node on the far side
  buv[mid] = buv[0], buv[mid + 1] = buv[1];
  const std::string lines = "*** ERROR 202106 : unable to insert all boundary nodes ***\n"
                            "*** there may be duplicate or very close nodes ***\n";
  const UvRun uv(buv, 0);
  EXPECT_EQ(uv.status, 2105);
  EXPECT_EQ(uv.out.err, "*** ERROR 2105 : boundary nodes coincide ***\n"
                        "*** nodes 1 and " +
                            std::to_string(mid / 2 + 1) + " are both at (0, 0) ***\n");
  Case c{1, 0.2, {}};
  c.coincide = INT_(mid / 2 + 1);
  FaceRun r;
  mesh_face(c, 0, r);
  EXPECT_EQ(r.status, 202106);
  EXPECT_EQ(r.out.err, lines);
}

} // namespace

namespace
{

// Field generation on a face whose uv plane is stretched (the plane x = 8u,
// y = v, spacing graded along x from a background grid): the best diagonal
// in uv and the best one in space differ for many pairs. A pass's uv
// reconnection must not turn over again the pairs that the surface
// reconnection turned back in earlier passes: its swaps stay in proportion
// to the nodes the pass inserted, also in the last passes, where few nodes
// go in while many trias are still unsatisfied.
TEST(SurfaceRoute, StretchedUvPairsAreNotTurnedRoundEveryPass)
{
  FaceRun r;
  mesh_face({5, 0.03, {}, 0.03, true}, 2, r);
  ASSERT_EQ(r.status, 0);
  const std::string text = r.out.out + r.out.err;
  // Per pass of field generation: the nodes inserted, then the uv swaps.
  const std::string inserted = "Direct Insertion   : Inserted Nodes    =";
  const std::string swapped = "2D-Reconnection    : Trias Reconnected =";
  int passes = 0;
  for (std::size_t at = text.find(inserted); at != std::string::npos; at = text.find(inserted, at + 1)) {
    const std::size_t next = text.find(swapped, at);
    ASSERT_NE(next, std::string::npos);
    const long nodes = std::stol(text.substr(at + inserted.size(), 10)),
               swaps = std::stol(text.substr(next + swapped.size(), 10));
    EXPECT_LE(swaps, 8 * nodes + 20) << "pass " << passes + 1 << ": " << nodes << " nodes";
    ++passes;
  }
  EXPECT_GT(passes, 10);
}

} // namespace
