// Data transfer on a small discretisation: element types, locating points,
// interpolation and integration, and the adjoint identities of the reverse
// forms.
#include "aim_transfer.h"
#include "aim_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{

// The face z = 0 of the box [0,2] x [0,1] x [0,1]: four points (its corners,
// found among the tessellation's global points), and four elements on them:
// nodal triangle, nodal quad, cell triangle, cell quad.
struct Discr {
  // The discretisation points into this object's own arrays, so a Discr must stay where it was
  // built: a copy would still refer to the original's members.
  ego context = nullptr, body = nullptr, tess = nullptr;
  vornEleType types[4];
  vornElement elems[4];
  // Room for four reference points with two indices each; triangles use the first six entries.
  int gIndices[4][8];
  // Data indices count from 1. The two nodal elements have none; the cell triangle reads value 1
  // and the cell quad value 2.
  int dIndices[4] = {0, 0, 1, 2};
  int pointMap[8];
  vornBodyDiscr bodyDiscr;
  boundDiscr d;
  double uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1}; // the unit square in parameter space

  Discr()
  {
    EXPECT_EQ(GX_open(&context), 0);
    const double box[6] = {0, 0, 0, 2, 1, 1};
    EXPECT_EQ(GX_makeSolidBody(context, GX_BOX, box, &body), 0);
    const double params[3] = {1, 0, 0};
    EXPECT_EQ(GX_makeTessBody(body, params, &tess), 0);
    const double corners[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    ego b = nullptr;
    int state = 0, n = 0;
    EXPECT_EQ(GX_statusTessBody(tess, &b, &state, &n), GX_SUCCESS);
    for (int c = 0; c < 4; ++c)
      for (int g = 1; g <= n; ++g) {
        double x[3];
        int pt = 0, pi = 0;
        EXPECT_EQ(GX_getGlobal(tess, g, &pt, &pi, x), GX_SUCCESS);
        // Each corner is stored as a pair, the body number 1 and the global point index, so corner
        // c fills entries 2c and 2c + 1.
        if (std::hypot(x[0] - corners[c][0], x[1] - corners[c][1], x[2] - corners[c][2]) < 1e-12) {
          pointMap[2 * c] = 1;
          pointMap[2 * c + 1] = g;
        }
      }
    EXPECT_EQ(aim_nodalTriangleType(&types[0]), 0);
    EXPECT_EQ(aim_nodalQuadType(&types[1]), 0);
    EXPECT_EQ(aim_cellTriangleType(&types[2]), 0);
    EXPECT_EQ(aim_cellQuadType(&types[3]), 0);
    for (int e = 0; e < 4; ++e) {
      // Element and type numbers count from 1: element e + 1 uses the type at types[e].
      elems[e].tIndex = e + 1;
      elems[e].eIndex = 1;
      const int nref = types[e].nref;
      // Triangles on points 1, 2, 4: the corners (0,0), (1,0), (0,1).
      const int tri[3] = {1, 2, 4};
      for (int k = 0; k < nref; ++k) {
        gIndices[e][2 * k] = nref == 3 ? tri[k] : k + 1;
        gIndices[e][2 * k + 1] = gIndices[e][2 * k];
      }
      elems[e].gIndices = gIndices[e];
      // A nodal type has no separate data points, so its elements carry a null pointer here.
      elems[e].dIndices = types[e].ndata ? &dIndices[e] : nullptr;
    }
    aim_initBodyDiscr(&bodyDiscr);
    bodyDiscr.tessellation = tess;
    bodyDiscr.numElems = 4;
    bodyDiscr.elems = elems;
    d = {};
    d.numPoints = 4;
    d.numTypes = 4;
    d.types = types;
    d.numBodies = 1;
    d.bodys = &bodyDiscr;
    d.pointMap = pointMap;
  }
  ~Discr()
  {
    // The type set-up calls allocate these arrays, and nodal types leave some of them null. The
    // remaining tables are members and need no release.
    for (vornEleType &t : types) {
      GX_free(t.refCoords);
      GX_free(t.dataCoords);
      GX_free(t.matCoords);
      GX_free(t.triIndices);
      GX_free(t.segIndices);
    }
    (void)GX_close(context);
  }
};

TEST(Transfer, StandardElementTypes)
{
  Discr s;
  struct Row {
    int nref, ndata, numMat, numTris, numSegs;
    std::vector<int> tris;
    std::vector<double> ref, data;
  };
  // Indices count from 1. A quad is split along its diagonal from point 1 to point 3, and its four
  // segments run round the outline; the data point of a cell type lies at its centre.
  const Row rows[4] = {{3, 0, 0, 1, 0, {1, 2, 3}, {0, 0, 1, 0, 0, 1}, {}},
                       {4, 0, 0, 2, 4, {1, 2, 3, 3, 4, 1}, {0, 0, 1, 0, 1, 1, 0, 1}, {}},
                       {3, 1, 1, 1, 0, {1, 2, 3}, {0, 0, 1, 0, 0, 1}, {1.0 / 3, 1.0 / 3}},
                       {4, 1, 1, 2, 4, {1, 2, 3, 3, 4, 1}, {0, 0, 1, 0, 1, 1, 0, 1}, {0.5, 0.5}}};
  for (int k = 0; k < 4; ++k) {
    const vornEleType &t = s.types[k];
    const Row &r = rows[k];
    EXPECT_EQ(t.nref, r.nref);
    EXPECT_EQ(t.ndata, r.ndata);
    EXPECT_EQ(t.numMat, r.numMat);
    EXPECT_EQ(t.numTris, r.numTris);
    EXPECT_EQ(t.numSegs, r.numSegs);
    EXPECT_EQ(std::vector<int>(t.triIndices, t.triIndices + 3 * t.numTris), r.tris);
    EXPECT_EQ(std::vector<double>(t.refCoords, t.refCoords + 2 * t.nref), r.ref);
    if (r.data.empty()) {
      EXPECT_EQ(t.dataCoords, nullptr);
      EXPECT_EQ(t.matCoords, nullptr);
    } else {
      EXPECT_EQ(std::vector<double>(t.dataCoords, t.dataCoords + 2), r.data);
      EXPECT_EQ(std::vector<double>(t.matCoords, t.matCoords + 2), r.data);
    }
    if (r.numSegs) {
      EXPECT_EQ(std::vector<int>(t.segIndices, t.segIndices + 8), (std::vector<int>{1, 2, 2, 3, 3, 4, 4, 1}));
    }
  }
  EXPECT_EQ(aim_nodalQuadType(nullptr), -309);
}

TEST(Transfer, LocateInterpolateIntegrate)
{
  Discr s;
  // Only the nodal triangle: its centroid.
  s.bodyDiscr.numElems = 1;
  int b = 0, e = 0;
  double st[2];
  // The triangle's corners are (0,0), (1,0) and (0,1) in parameter space, so the element
  // coordinates equal the point itself.
  const double centroid[2] = {1.0 / 3, 1.0 / 3};
  ASSERT_EQ(aim_locateElement(&s.d, s.uvs, centroid, &b, &e, st), 0);
  EXPECT_EQ(e, 1);
  EXPECT_NEAR(st[0], 1.0 / 3, 1e-15);
  EXPECT_NEAR(st[1], 1.0 / 3, 1e-15);
  // Outside: the best element, coordinates outside [0, 1], status 0.
  const double outside[2] = {2, 2};
  ASSERT_EQ(aim_locateElement(&s.d, s.uvs, outside, &b, &e, st), 0);
  EXPECT_EQ(e, 1);
  // A sum above 1 lies beyond the triangle's slanted side, which is how a caller can recognise
  // extrapolation.
  EXPECT_GT(st[0] + st[1], 1);
  // Only the nodal quad: Newton gives the exact bilinear coordinates.
  s.bodyDiscr.elems = &s.elems[1];
  const double target[2] = {0.25, 0.75};
  ASSERT_EQ(aim_locateElement(&s.d, s.uvs, target, &b, &e, st), 0);
  EXPECT_NEAR(st[0], 0.25, 1e-12);
  EXPECT_NEAR(st[1], 0.75, 1e-12);
  s.bodyDiscr.elems = s.elems;
  s.bodyDiscr.numElems = 4;

  // The integral of 1 over the 2 x 1 quad, with and without data.
  const double ones[4] = {1, 1, 1, 1};
  double r = 0;
  ASSERT_EQ(aim_integration(&s.d, "q", 1, 2, 1, ones, &r), 0);
  EXPECT_NEAR(r, 2, 1e-14);
  // Without data the integrand is 1, so the result is the element's area in space, 2 x 1, not its
  // area in parameter space.
  ASSERT_EQ(aim_integration(&s.d, "q", 1, 2, 1, nullptr, &r), 0);
  EXPECT_NEAR(r, 2, 1e-14);
  ASSERT_EQ(aim_integration(&s.d, "c", 1, 4, 1, ones, &r), 0); // cell quad, value 1
  EXPECT_NEAR(r, 2, 1e-14);
  // The triangle covers half of the face: 0.5 * 2 * 1 = 1.
  ASSERT_EQ(aim_integration(&s.d, "t", 1, 1, 1, nullptr, &r), 0);
  EXPECT_NEAR(r, 1, 1e-14);
  // Cell-centred interpolation is the element's value.
  const double cells[2] = {7, 9};
  // Element 4 has data index 2, so it returns the second value, 9, wherever the point lies.
  ASSERT_EQ(aim_interpolation(&s.d, "c", 1, 4, centroid, 1, cells, &r), 0);
  EXPECT_EQ(r, 9);

  // Index and type failures with their lines.
  struct Bad {
    int b, e;
    const char *line;
  };
  // Both indices count from 1, and the message gives the accepted range. A refused index produces
  // two lines, the range and the early exit.
  const Bad bad[] = {{1, 0, " aimTransferUtil/aim_interpolation: name = x, eIndex = 0 [1-4]!\n"},
                     {1, 5, " aimTransferUtil/aim_interpolation: name = x, eIndex = 5 [1-4]!\n"},
                     {2, 1, " aimTransferUtil/aim_interpolation: name = x, bIndex = 2 [1-1]!\n"}};
  for (const Bad &x : bad) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(aim_interpolation(&s.d, "x", x.b, x.e, centroid, 1, ones, &r), -304);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(x.line) +
                  "Premature exit in transferUtils interpolation name = x, status = -304\n");
  }
  // No interpolation exists for five reference points, so the call returns -311.
  s.types[0].nref = 5;
  testing::internal::CaptureStdout();
  EXPECT_EQ(aim_interpolation(&s.d, "x", 1, 1, centroid, 1, ones, &r), -311);
  testing::internal::GetCapturedStdout();
  s.types[0].nref = 3;
}

TEST(Transfer, ReverseFormsAreTheAdjointsOfTheForwardForms)
{
  Discr s;
  // A fixed seed gives the same numbers on each run.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  const int rank = 3;
  for (int e = 1; e <= 4; ++e)
    for (int trial = 0; trial < 3; ++trial) {
      // Four points with rank values each, enough for the quad. Entries an element does not use
      // keep db at 0 and add nothing to the sum below.
      std::vector<double> d(4 * rank), rb(rank), db(4 * rank, 0.0), f(rank);
      for (double &v : d)
        v = u(gen);
      for (double &v : rb)
        v = u(gen);
      // The first coordinate falls in [0, 1) and the second in [0, 0.5). A point may lie outside
      // the triangle, but the identity still holds because both forms are linear in the data.
      const double st[2] = {0.5 * (u(gen) + 1), 0.25 * (u(gen) + 1)};
      // <interp(d), r> = <d, interpBar(r)>
      ASSERT_EQ(aim_interpolation(&s.d, "a", 1, e, st, rank, d.data(), f.data()), 0);
      ASSERT_EQ(aim_interpolateBar(&s.d, "a", 1, e, st, rank, rb.data(), db.data()), 0);
      double lhs = 0, rhs = 0;
      for (int i = 0; i < rank; ++i)
        lhs += f[i] * rb[i];
      for (size_t i = 0; i < d.size(); ++i)
        rhs += d[i] * db[i];
      EXPECT_NEAR(lhs, rhs, 1e-12) << e;
      // <integrate(d), r> = <d, integrateBar(r)>
      std::fill(db.begin(), db.end(), 0.0);
      ASSERT_EQ(aim_integration(&s.d, "a", 1, e, rank, d.data(), f.data()), 0);
      ASSERT_EQ(aim_integrateBar(&s.d, "a", 1, e, rank, rb.data(), db.data()), 0);
      lhs = rhs = 0;
      for (int i = 0; i < rank; ++i)
        lhs += f[i] * rb[i];
      for (size_t i = 0; i < d.size(); ++i)
        rhs += d[i] * db[i];
      EXPECT_NEAR(lhs, rhs, 1e-12) << e;
    }
}

} // namespace
