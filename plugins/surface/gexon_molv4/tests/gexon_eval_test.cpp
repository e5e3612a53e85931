// CAD evaluators on the samples and on kernel primitives.

#include "adaptor_fixture.h"

#include <cmath>

namespace
{

// A model of one kernel primitive in a context of the test's own.
class PrimitiveTest : public AdaptorTest
{
protected:
  // The model is fetched before the cleanup, while the adaptor can still be asked for it, and
  // deleted after the adaptor has let go of its data. The context goes after the model, and the
  // fixture's own teardown comes last. Tests that did not get as far as handing over a model skip
  // this part.
  void TearDown() override
  {
    if (own) {
      ego model = gexon_get_model(0);
      gexon_cad_geom_data_cleanup(0);
      (void)GX_deleteObject(model);
      surfgen_free();
      (void)GX_close(context);
    }
    AdaptorTest::TearDown();
  }
  // Wraps one primitive in a model, hands it to the adaptor as external CAD data and runs the
  // set-up. A failed ASSERT returns from here alone, so the calling test runs on with the failure
  // recorded.
  void make(int stype, std::vector<double> data)
  {
    ASSERT_EQ(GX_open(&context), GX_SUCCESS);
    ego body = nullptr, model = nullptr;
    ASSERT_EQ(GX_makeSolidBody(context, stype, data.data(), &body), GX_SUCCESS);
    ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 1, nullptr, 1, &body, nullptr, &model), GX_SUCCESS);
    ASSERT_EQ(dgeom_data_inl(), 0);
    ASSERT_EQ(gexon_set_ext_cad_data(&model), 0);
    // Set before the set-up runs, so that the model and context are released even if the set-up
    // fails.
    own = true;
    ASSERT_EQ(setup(), 0);
  }
  ego context = nullptr;
  bool own = false;
};

TEST_F(AdaptorTest, PointsAndParameters)
{
  ASSERT_EQ(load("wing"), 0);
  ASSERT_EQ(setup(), 0);
  gexon_data_struct *r = rec();
  for (INT_ f = 1; f <= r->nface; ++f) {
    SCOPED_TRACE(f);
    double range[4], kernel[18], x, y, z;
    int periodic = 0;
    ASSERT_EQ(GX_getRange(r->face_list[f - 1], range, &periodic), GX_SUCCESS);
    // The evaluators take u and v from 0 to 1 and stretch them over the kernel's range: on a range
    // from 2 to 6, u = 0.5 means 4. The middle of the range must therefore give the same point as
    // (0.5, 0.5), bit for bit.
    const double mid[2] = {0.5 * (range[0] + range[1]), 0.5 * (range[2] + range[3])};
    ASSERT_EQ(GX_evaluate(r->face_list[f - 1], mid, kernel), GX_SUCCESS);
    ASSERT_EQ(gexon_eval_xyz_at_uv(f, r, 0.5, 0.5, &x, &y, &z), 0);
    EXPECT_EQ(x, kernel[0]);
    EXPECT_EQ(y, kernel[1]);
    EXPECT_EQ(z, kernel[2]);
    double b[8];
    // The order is the largest before the smallest, first for the scaled u and v, then for the
    // kernel's own range.
    ASSERT_EQ(gexon_eval_uv_bounds(f, r, b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7), 0);
    EXPECT_EQ(std::vector<double>(b, b + 8),
              (std::vector<double>{1, 0, 1, 0, range[1], range[0], range[3], range[2]}));
    // u, v at a point of the face, from a start and without one, gives the
    // point back.
    for (double u : {0.2, 0.5, 0.9})
      for (double v : {0.1, 0.5, 0.8})
        for (INT_ guess : {0, 1}) {
          ASSERT_EQ(gexon_eval_xyz_at_uv(f, r, u, v, &x, &y, &z), 0);
          // With a guess, the search starts 0.01 beside the answer. Without one, the start is 77,
          // far outside 0 to 1, where it would do harm if it were used. Points are compared
          // afterwards, not parameters, because different parameters can describe the same point.
          double uu = guess ? u + 0.01 : 77, vv = guess ? v - 0.01 : 77, p[3];
          ASSERT_EQ(gexon_eval_uv_at_xyz(f, guess, r, x, y, z, &uu, &vv), 0);
          ASSERT_EQ(gexon_eval_xyz_at_uv(f, r, uu, vv, p, p + 1, p + 2), 0);
          EXPECT_LT(std::hypot(p[0] - x, p[1] - y, p[2] - z), 1e-10);
        }
  }
  // Edges: points, arc length.
  for (INT_ e = 1; e <= r->nedge; ++e) {
    // A degenerate edge is a single point, so its length could not pass the check for more than
    // zero.
    if (r->edge_type[e] == GX_DEGENERATE)
      continue;
    // The tables are indexed by the edge number, which counts from 1, with two entries per edge:
    // edge 3 has its range at places 6 and 7. Its start node stands at edge_node[6], and that node
    // number times three leads to the coordinates.
    const double t0 = r->edge_range[2 * e], t1 = r->edge_range[2 * e + 1];
    double x, y, z, len = 0;
    ASSERT_EQ(gexon_eval_xyz_at_u(e, r, t0, &x, &y, &z), 0);
    const double *n = r->node_xyz + 3 * r->edge_node[2 * e];
    EXPECT_LT(std::hypot(x - n[0], y - n[1], z - n[2]), 1e-7);
    ASSERT_EQ(gexon_eval_edge_arclen(e, r, t0, t1, &len), 0);
    EXPECT_GT(len, 0.0);
  }
}

// The seam of the hole's cylinder: both sides, u = 0 and u = 1.
TEST_F(AdaptorTest, SeamSides)
{
  ASSERT_EQ(load("holed_box"), 0);
  ASSERT_EQ(setup(), 0);
  gexon_data_struct *r = rec();
  const INT_ f = 7, seam = 15;
  // Face 7 and edge 15 are fixed numbers of this sample; if its topology changes, this stops the
  // test before it looks at the wrong edge.
  ASSERT_EQ(r->edge_face[r->edge_face_index[seam]], f);
  const double t = 0.5 * (r->edge_range[2 * seam] + r->edge_range[2 * seam + 1]);
  double a[2], b[2];
  // The same edge parameter is asked for twice with opposite senses, which selects one side of the
  // seam or the other.
  ASSERT_EQ(gexon_eval_uv_at_t(f, seam, 1, r, t, a), 0);
  ASSERT_EQ(gexon_eval_uv_at_t(f, seam, -1, r, t, b), 0);
  // Which sense gives u = 0 is left open; the test wants one side at 0 and the other at 1, with
  // the same v.
  EXPECT_NEAR(std::min(a[0], b[0]), 0.0, 1e-12);
  EXPECT_NEAR(std::max(a[0], b[0]), 1.0, 1e-12);
  EXPECT_NEAR(a[1], b[1], 1e-12);
}

// Normals point out of the solid, whatever the face's orientation.
TEST_F(AdaptorTest, NormalsPointOut)
{
  ASSERT_EQ(load("holed_box"), 0);
  ASSERT_EQ(setup(), 0);
  gexon_data_struct *r = rec();
  int reversed = 0;
  for (INT_ f = 1; f <= r->nface; ++f) {
    int oclass = 0, kind = 0;
    ASSERT_EQ(GX_getInfo(r->face_list[f - 1], &oclass, &kind, nullptr, nullptr, nullptr), GX_SUCCESS);
    // A negative kind marks a face whose orientation is opposite to its surface. They are counted
    // so that the test cannot pass on a sample without one.
    reversed += kind < 0;
    double x, y, z, n[3], kernel[18], range[4];
    int periodic = 0;
    ASSERT_EQ(gexon_eval_xyz_at_uv(f, r, 0.3, 0.6, &x, &y, &z), 0);
    ASSERT_EQ(gexon_eval_norm_at_uv(f, r, 0.3, 0.6, n, n + 1, n + 2), 0);
    EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0, 1e-12);
    // Outward: a small step along the normal leaves the box or enters the hole.
    const double p[3] = {x + 1e-3 * n[0], y + 1e-3 * n[1], z + 1e-3 * n[2]};
    const bool in_box = p[0] > 0 && p[0] < 2 && p[1] > 0 && p[1] < 1 && p[2] > 0 && p[2] < 1;
    const bool in_hole = std::hypot(p[0] - 1, p[1] - 0.5) < 0.25;
    EXPECT_TRUE(!in_box || in_hole) << "face " << f;
    // kind * (Su x Sv)
    ASSERT_EQ(GX_getRange(r->face_list[f - 1], range, &periodic), GX_SUCCESS);
    // The same place as (0.3, 0.6) above, in the kernel's own parameters.
    const double uv[2] = {range[0] + 0.3 * (range[1] - range[0]), range[2] + 0.6 * (range[3] - range[2])};
    ASSERT_EQ(GX_evaluate(r->face_list[f - 1], uv, kernel), GX_SUCCESS);
    // After the point in places 0 to 2, kernel holds the u derivative in 3 to 5 and the v
    // derivative in 6 to 8. Their cross product is the surface's normal, which kind turns around
    // on a reversed face, so the product with the outward normal must be positive.
    const double c[3] = {kernel[4] * kernel[8] - kernel[5] * kernel[7],
                         kernel[5] * kernel[6] - kernel[3] * kernel[8],
                         kernel[3] * kernel[7] - kernel[4] * kernel[6]};
    EXPECT_GT(kind * (c[0] * n[0] + c[1] * n[1] + c[2] * n[2]), 0.0);
  }
  EXPECT_GT(reversed, 0);
}

TEST_F(AdaptorTest, CurvatureMarginAndSphere)
{
  ASSERT_EQ(load("wing"), 0);
  ASSERT_EQ(setup(), 0);
  gexon_data_struct *r = rec();
  double a[8], b[8];
  for (INT_ f = 1; f <= r->nface; ++f) {
    // The margin moves a parameter at the border inwards: u = 0 with margin 0.01 must give exactly
    // what u = 0.01 gives with no margin.
    ASSERT_EQ(gexon_eval_curv_at_uv(f, r, 0.0, 0.4, 0.01, a, a + 1, a + 2, a + 3, a + 4, a + 5, a + 6, a + 7),
              0);
    ASSERT_EQ(gexon_eval_curv_at_uv(f, r, 0.01, 0.4, 0.0, b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7),
              0);
    EXPECT_EQ(std::vector<double>(a, a + 8), std::vector<double>(b, b + 8)) << f;
  }
  ASSERT_EQ(load("sphere_cylinder"), 0);
  ASSERT_EQ(setup(), 0);
  r = rec();
  int spheres = 0;
  for (INT_ f = 1; f <= r->nface; ++f) {
    double box[6];
    ASSERT_EQ(GX_getBoundingBox(r->face_list[f - 1], box), GX_SUCCESS);
    // The unit sphere reaches x = -1, and the sample's other faces do not come near it. The count
    // after the loop shows that one face was really checked and not all of them skipped.
    if (box[0] > -0.9)
      continue; // not the sphere
    ++spheres;
    ASSERT_EQ(gexon_eval_curv_at_uv(f, r, 0.3, 0.4, 0.0, a, a + 1, a + 2, a + 3, a + 4, a + 5, a + 6, a + 7),
              0);
    // Both principal curvatures of a sphere are one over its radius, here 1.
    EXPECT_NEAR(a[6], 1.0, 1e-9);
    EXPECT_NEAR(a[7], 1.0, 1e-9);
  }
  EXPECT_EQ(spheres, 1);
  // The sphere's poles are degenerate edges, the circles one-node edges
  // naming their node twice.
  int degenerate = 0, one_node = 0;
  for (INT_ e = 1; e <= r->nedge; ++e) {
    degenerate += r->edge_type[e] == GX_DEGENERATE;
    if (r->edge_type[e] == GX_ONENODE) {
      ++one_node;
      EXPECT_EQ(r->edge_node[2 * e], r->edge_node[2 * e + 1]);
    }
  }
  EXPECT_GE(degenerate, 1);
  EXPECT_GE(one_node, 1);
}

// The apex of a cone: -1 and no message.
TEST_F(PrimitiveTest, ConeApex)
{
  make(GX_CONE, {0, 0, 2, 0, 0, 0, 1});
  gexon_data_struct *r = rec();
  int apex = 0;
  const CapturedOutput c = capture_output([&] {
    // Tries both ends of v on every face, since the apex is at one of them. A point without a
    // curvature is an ordinary answer of -1 for the caller to handle, so nothing may be printed.
    for (INT_ f = 1; f <= r->nface; ++f)
      for (double v : {0.0, 1.0})
        for (double u : {0.0, 0.5}) {
          double k[8];
          const int s =
              gexon_eval_curv_at_uv(f, r, u, v, 0.0, k, k + 1, k + 2, k + 3, k + 4, k + 5, k + 6, k + 7);
          EXPECT_TRUE(s == 0 || s == -1);
          apex += s == -1;
        }
  });
  EXPECT_GT(apex, 0);
  EXPECT_EQ(c.err, "");
}

// No allocation in the evaluators: armed allocation failures never trigger.
TEST_F(AdaptorTest, EvaluatorsDoNotAllocate)
{
  ASSERT_EQ(load("holed_box"), 0);
  ASSERT_EQ(setup(), 0);
  gexon_data_struct *r = rec();
  // The count of injected failures is the process's so far.
  const long before = ug_injected_failure_count();
  // Arms both allocators, the surface library's and the kernel's. An allocation inside the loop
  // would then raise the count of injected failures.
  ug_fail_allocation_after(1);
  GXS_failAllocationAfter(1);
  int failures = 0;
  for (int i = 0; i < 10000; ++i) {
    // u runs through 0 to 1 in steps of 1/96 and v in steps of 1/88, both ends included. With the
    // face and edge numbers cycling at their own pace, the borders are met on many faces.
    const double u = (i % 97) / 96.0, v = (i % 89) / 88.0;
    const INT_ f = 1 + i % 7, e = 1 + i % 15;
    double x, y, z, k[8], uv[2], b[8], len, uu = u, vv = v;
    failures += gexon_eval_xyz_at_uv(f, r, u, v, &x, &y, &z) != 0;
    failures += gexon_eval_uv_at_xyz(f, 1, r, x, y, z, &uu, &vv) != 0;
    failures +=
        gexon_eval_curv_at_uv(f, r, u, v, 0.01, k, k + 1, k + 2, k + 3, k + 4, k + 5, k + 6, k + 7) < -1;
    failures += gexon_eval_xyz_at_u(e, r, r->edge_range[2 * e], &x, &y, &z) != 0;
    failures +=
        gexon_eval_uv_at_t(r->edge_face[r->edge_face_index[e]], e, 1, r, r->edge_range[2 * e], uv) != 0;
    failures += gexon_eval_uv_bounds(f, r, b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7) != 0;
    failures += gexon_eval_edge_arclen(e, r, r->edge_range[2 * e], r->edge_range[2 * e + 1], &len) != 0;
  }
  const long injected = ug_injected_failure_count() - before;
  // Switched off before the checks, because the test framework and the teardown need to allocate.
  ug_fail_allocation_after(0);
  GXS_failAllocationAfter(0);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(injected, 0);
}

// Numbers outside the record are refused with the evaluator's error, the
// outputs left as they were.
TEST_F(AdaptorTest, EvaluatorsRefuseUnknownNumbers)
{
  ASSERT_EQ(load("holed_box"), 0);
  ASSERT_EQ(setup(), 0);
  gexon_data_struct *r = rec();
  // The outputs start at 7, so that a write by a refused call can be seen.
  double x = 7, y = 7, z = 7, u = 7, v = 7, uv[2] = {7, 7}, k[8], b[8], len = 7;
  const CapturedOutput c = capture_output([&] {
    // The sample has 7 faces and 15 edges, so 8 and 16 are just past the end; 0, -1 and 99 cover
    // the other ways to be outside. Each evaluator answers with a code of its own.
    EXPECT_EQ(gexon_eval_xyz_at_uv(8, r, 0.5, 0.5, &x, &y, &z), 3248);
    EXPECT_EQ(gexon_eval_uv_at_xyz(0, 1, r, 0, 0, 0, &u, &v), 3260);
    EXPECT_EQ(gexon_eval_uv_at_t(1, 16, 1, r, 0.0, uv), 3220);
    EXPECT_EQ(gexon_eval_xyz_at_u(-1, r, 0.0, &x, &y, &z), 3216);
    EXPECT_EQ(gexon_eval_uv_bounds(99, r, b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7), 3261);
    EXPECT_EQ(gexon_eval_curv_at_uv(8, r, 0.5, 0.5, 0.0, k, k + 1, k + 2, k + 3, k + 4, k + 5, k + 6, k + 7),
              3208);
    EXPECT_EQ(gexon_eval_edge_arclen(0, r, 0, 1, &len), 3236);
  });
  EXPECT_EQ(std::vector<double>({x, y, z, u, v, uv[0], uv[1], len}), std::vector<double>(8, 7.0));
  // Searching backwards from place 0 can match at the very start alone, so this tests that the
  // text begins with the first evaluator's message.
  EXPECT_EQ(c.err.rfind("*** GEXON ERROR 3248 : unable to get range on face ***\n", 0), 0u);
}

} // namespace
