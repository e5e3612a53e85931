// Evaluation against analytic values on sphere, cylinder, cone and torus:
// points, first derivatives, principal curvatures, degenerate points, closest
// points, edge parameters on faces, points on trimmed faces and arc lengths.

#include "gexon_test_util.h"

namespace
{

double dist(const double *a, const double *b)
{
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// The face of a body with the largest area (the curved face of a primitive).
ego curved_face(ego body)
{
  ego best = nullptr;
  double best_span = -1;
  for (ego f : topos(body, GX_FACE)) {
    double r[4];
    EXPECT_EQ(GX_getRange(f, r, nullptr), GX_SUCCESS);
    int periodic = 0;
    EXPECT_EQ(GX_getRange(f, r, &periodic), GX_SUCCESS);
    if (periodic != 0 && r[1] - r[0] > best_span) {
      best_span = r[1] - r[0];
      best = f;
    }
  }
  return best;
}

TEST_F(KernelTest, SpherePointsDerivativesAndCurvature)
{
  const double c[3] = {1, 2, 3}, R = 2;
  ego face = curved_face(sphere());
  ASSERT_NE(face, nullptr);
  for (double u : {0.3, 2.0, 5.5})
    for (double v : {-1.2, 0.0, 0.7}) {
      const double uv[2] = {u, v};
      double r[18];
      ASSERT_EQ(GX_evaluate(face, uv, r), GX_SUCCESS);
      const double p[3] = {c[0] + R * cos(v) * cos(u), c[1] + R * cos(v) * sin(u), c[2] + R * sin(v)};
      const double su[3] = {-R * cos(v) * sin(u), R * cos(v) * cos(u), 0};
      const double sv[3] = {-R * sin(v) * cos(u), -R * sin(v) * sin(u), R * cos(v)};
      EXPECT_LT(dist(r, p), 1e-12);
      EXPECT_LT(dist(r + 3, su), 1e-12);
      EXPECT_LT(dist(r + 6, sv), 1e-12);
      double k[8];
      ASSERT_EQ(GX_curvature(face, uv, k), GX_SUCCESS);
      EXPECT_NEAR(k[0], 1 / R, 1e-10);
      EXPECT_NEAR(k[4], 1 / R, 1e-10);
      // Round trip through the inverse, with and without a guess.
      double back[2], near[3];
      ASSERT_EQ(GX_invEvaluate(face, p, back, near), GX_SUCCESS);
      EXPECT_NEAR(back[0], u, 1e-10 * (1 + std::fabs(u)));
      EXPECT_NEAR(back[1], v, 1e-10 * (1 + std::fabs(v)));
      double guess[2] = {u + 0.05, v - 0.05};
      ASSERT_EQ(GX_invEvaluateGuess(face, p, guess, near), GX_SUCCESS);
      EXPECT_NEAR(guess[0], u, 1e-10 * (1 + std::fabs(u)));
      EXPECT_NEAR(guess[1], v, 1e-10 * (1 + std::fabs(v)));
      // A point off the surface projects to the nearest point.
      const double off[3] = {c[0] + 1.5 * (p[0] - c[0]), c[1] + 1.5 * (p[1] - c[1]),
                             c[2] + 1.5 * (p[2] - c[2])};
      double uvo[2], foot[3];
      ASSERT_EQ(GX_invEvaluate(face, off, uvo, foot), GX_SUCCESS);
      EXPECT_LT(dist(foot, p), 1e-10);
    }
}

TEST_F(KernelTest, CylinderAndTorusCurvatures)
{
  struct Case {
    const char *what;
    ego face;
    double xyz[3];
    double k1, k2;
  };
  ego cyl = curved_face(cylinder());
  ego tor = curved_face(torus());
  const Case cases[] = {
      {"cylinder side", cyl, {0, 1, 1.5}, 1.0, 0.0},
      {"torus outer equator", tor, {4, 0, 0}, 1.0, 0.25},
      {"torus inner equator", tor, {0, -2, 0}, 1.0, -0.5},
      {"torus top", tor, {3, 0, 1}, 1.0, 0.0},
  };
  for (const Case &c : cases) {
    double uv[2], foot[3], k[8];
    ASSERT_EQ(GX_invEvaluate(c.face, c.xyz, uv, foot), GX_SUCCESS) << c.what;
    EXPECT_LT(dist(foot, c.xyz), 1e-10) << c.what;
    ASSERT_EQ(GX_curvature(c.face, uv, k), GX_SUCCESS) << c.what;
    EXPECT_NEAR(k[0], c.k1, 1e-9) << c.what;
    EXPECT_NEAR(k[4], c.k2, 1e-9) << c.what;
  }
}

TEST_F(KernelTest, ConeCurvatureAndDegenerateApex)
{
  ego face = curved_face(cone());
  ASSERT_NE(face, nullptr);
  // Apex (0, 0, 2), base radius 1 at z = 0: at height z the radius is
  // (2 - z) / 2 and the circumferential curvature cos(a) / radius, with
  // tan(a) = 1/2.
  const double p[3] = {0.5, 0, 1};
  double uv[2], foot[3], k[8];
  ASSERT_EQ(GX_invEvaluate(face, p, uv, foot), GX_SUCCESS);
  EXPECT_LT(dist(foot, p), 1e-10);
  ASSERT_EQ(GX_curvature(face, uv, k), GX_SUCCESS);
  EXPECT_NEAR(k[0], (2 / std::sqrt(5.0)) / 0.5, 1e-9);
  EXPECT_NEAR(k[4], 0.0, 1e-9);
  const double apex[3] = {0, 0, 2};
  ASSERT_EQ(GX_invEvaluate(face, apex, uv, foot), GX_SUCCESS);
  EXPECT_LT(dist(foot, apex), 1e-9);
  EXPECT_EQ(GX_curvature(face, uv, k), GX_DEGEN);
}

TEST_F(KernelTest, EdgesEvaluateInvertAndMeasure)
{
  ego body = cylinder();
  int checked = 0;
  for (ego edge : topos(body, GX_EDGE)) {
    const Children e = topology(edge);
    if (e.mtype != GX_ONENODE)
      continue;
    ++checked;
    double len = 0;
    ASSERT_EQ(GX_arcLength(edge, e.limits[0], e.limits[1], &len), GX_SUCCESS);
    EXPECT_NEAR(len, 2 * M_PI, 1e-9);
    const double t = e.limits[0] + 1.0;
    double r[9];
    ASSERT_EQ(GX_evaluate(edge, &t, r), GX_SUCCESS);
    EXPECT_NEAR(std::hypot(r[0], r[1]), 1.0, 1e-12);
    EXPECT_NEAR(std::sqrt(r[3] * r[3] + r[4] * r[4] + r[5] * r[5]), 1.0, 1e-12);
    double back = 0, foot[3];
    ASSERT_EQ(GX_invEvaluate(edge, r, &back, foot), GX_SUCCESS);
    EXPECT_NEAR(back, t, 1e-10);
    double k[4];
    ASSERT_EQ(GX_curvature(edge, &t, k), GX_SUCCESS);
    EXPECT_NEAR(k[0], 1.0, 1e-10);
    // The edge's point on each face that uses it maps back to the same place.
    for (ego face : topos(body, GX_FACE, edge)) {
      double uv[2], s[18];
      ASSERT_EQ(GX_getEdgeUV(face, edge, 1, t, uv), GX_SUCCESS);
      ASSERT_EQ(GX_evaluate(face, uv, s), GX_SUCCESS);
      EXPECT_LT(dist(s, r), 1e-10);
    }
  }
  EXPECT_EQ(checked, 2);
}

// Parameter points of the trimmed face, on its boundary, and of its surface
// beyond its loops: off a disc's rim by less than the height of a chord of
// it, and past a sphere's parameter range; a sphere's pole is on the face.
TEST_F(KernelTest, InFaceFollowsTheFacesOwnBoundary)
{
  ego cap = nullptr;
  for (ego f : topos(cylinder(), GX_FACE)) {
    double r[4];
    int periodic = 0;
    ASSERT_EQ(GX_getRange(f, r, &periodic), GX_SUCCESS);
    double uv[2], foot[3];
    const double top[3] = {0, 0, 3};
    if (periodic == 0 && GX_invEvaluate(f, top, uv, foot) == GX_SUCCESS && dist(foot, top) < 1e-12)
      cap = f;
  }
  ASSERT_NE(cap, nullptr);
  ego ball = curved_face(sphere());
  struct Case {
    const char *what;
    ego face;
    double xyz[3];
    int where;
  };
  const Case cases[] = {
      {"the disc's centre", cap, {0, 0, 3}, GX_SUCCESS},
      {"inside the disc's rim", cap, {0.999 * M_SQRT1_2, 0.999 * M_SQRT1_2, 3}, GX_SUCCESS},
      {"on the disc's rim", cap, {M_SQRT1_2, M_SQRT1_2, 3}, GX_SUCCESS},
      {"beyond the disc's rim", cap, {1.001 * M_SQRT1_2, 1.001 * M_SQRT1_2, 3}, GX_OUTSIDE},
      {"the sphere's pole", ball, {1, 2, 5}, GX_SUCCESS},
      {"the sphere's equator", ball, {3, 2, 3}, GX_SUCCESS},
  };
  for (const Case &c : cases) {
    double uv[2], foot[3];
    ASSERT_EQ(GX_invEvaluate(c.face, c.xyz, uv, foot), GX_SUCCESS) << c.what;
    EXPECT_EQ(GX_inFace(c.face, uv), c.where) << c.what;
  }
  double range[4];
  ASSERT_EQ(GX_getRange(ball, range, nullptr), GX_SUCCESS);
  const double past[2] = {range[1] + 0.5, 0.5 * (range[2] + range[3])};
  EXPECT_EQ(GX_inFace(ball, past), GX_OUTSIDE);
  EXPECT_EQ(GX_inFace(ball, nullptr), GX_NODATA);
  EXPECT_EQ(GX_inFace(topos(box(), GX_EDGE).at(0), past), GX_BADTYPE);
}

TEST_F(KernelTest, EvaluationRefusesWrongObjects)
{
  ego body = box();
  const double uv[2] = {0, 0};
  double r[18];
  EXPECT_EQ(GX_evaluate(body, uv, r), GX_NOTGEOM);
  EXPECT_EQ(GX_evaluate(nullptr, uv, r), GX_NULLOBJ);
  ego face = topos(body, GX_FACE).at(0);
  ego far_edge = topos(sphere(), GX_EDGE).at(0);
  EXPECT_EQ(GX_getEdgeUV(face, far_edge, 1, 0.0, r), GX_NOTFOUND);
  double inside[3];
  const double t1[2] = {0, 0}, t2[2] = {1, 0}, t3[2] = {0, 1}, p[2] = {0.25, 0.25}, q[2] = {1, 1};
  EXPECT_EQ(GX_inTriExact(t1, t2, t3, p, inside), GX_SUCCESS);
  EXPECT_NEAR(inside[0], 0.5, 1e-15);
  EXPECT_EQ(GX_inTriExact(t1, t2, t3, q, inside), GX_OUTSIDE);
  EXPECT_NEAR(inside[0] + inside[1] + inside[2], 1.0, 1e-15);
}

} // namespace

namespace
{

// Face areas against the analytic ones: the box's sides, the sphere whole,
// the cylinder's and torus's curved faces; only faces have an area.
TEST_F(KernelTest, FaceAreasAreTheAnalyticOnes)
{
  double total = 0, a = 0;
  for (ego f : topos(box(), GX_FACE)) {
    ASSERT_EQ(GX_getArea(f, &a), GX_SUCCESS);
    total += a;
  }
  EXPECT_NEAR(total, 2 * (1 * 2 + 2 * 3 + 1 * 3), 1e-9);
  ASSERT_EQ(GX_getArea(curved_face(sphere()), &a), GX_SUCCESS);
  EXPECT_NEAR(a, 4 * M_PI * 2 * 2, 1e-6 * a);
  ASSERT_EQ(GX_getArea(curved_face(cylinder()), &a), GX_SUCCESS);
  EXPECT_NEAR(a, 2 * M_PI * 1 * 3, 1e-6 * a);
  ASSERT_EQ(GX_getArea(curved_face(torus()), &a), GX_SUCCESS);
  EXPECT_NEAR(a, 4 * M_PI * M_PI * 3 * 1, 1e-6 * a);
  EXPECT_EQ(GX_getArea(topos(box(), GX_EDGE).at(0), &a), GX_BADTYPE);
  EXPECT_EQ(GX_getArea(curved_face(sphere()), nullptr), GX_NODATA);
}

} // namespace
