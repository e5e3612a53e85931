#include "ru3_surf_fixtures.h"

#include <algorithm>
#include <cmath>

using namespace fixtures;

namespace
{

// The node-normal settings are process-wide: every test here starts from
// the defaults and leaves them so.
class NodeNormal : public ::testing::Test
{
protected:
  static void set_mode(INT_ mode, double sharp_perturbation = 1e-6)
  {
    ru3_bv_ls_def_param(mode, 30.0, 179.99, 2.0, 1e-6, 1e-6, sharp_perturbation);
  }
  void SetUp() override { set_mode(1); }
  void TearDown() override { set_mode(1); }

  struct Result {
    int status;
    std::array<double, 3> n;
    INT_ start;
  };
  static Result normal_at(const TriaSurface &s, INT_ node, INT_ start = 0,
                          const double *face_normals = nullptr)
  {
    const std::vector<INT_> nbr = reference_tria_neighbors(s.ntria, s.tria);
    Result r{0, {7, 7, 7}, start};
    r.status =
        ru3_bv_ls(&r.start, node, s.ntria, nbr.data(), s.tria.data(), r.n.data(), face_normals, s.xyz.data());
    return r;
  }
  static INT_ node_at(const TriaSurface &s, double x, double y, double z)
  {
    for (INT_ v = 1; v <= s.nnode; ++v)
      if (s.xyz[3 * v] == x && s.xyz[3 * v + 1] == y && s.xyz[3 * v + 2] == z)
        return v;
    return 0;
  }
};

void expect_vector(const std::array<double, 3> &a, std::array<double, 3> b, double tol,
                   const std::string &what)
{
  const double l = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  for (int d = 0; d < 3; ++d)
    EXPECT_NEAR(a[d], b[d] / l, tol) << what << " component " << d;
}

// A closed fan of n trias around node 1 at the origin, ring nodes at radius
// r(k) and height z(k).
template <class R, class Z> TriaSurface closed_fan(int n, R r, Z z)
{
  TriaSurface s;
  s.add_node(0, 0, 0);
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n;
    s.add_node(r(k) * std::cos(a), r(k) * std::sin(a), z(k));
  }
  for (int k = 0; k < n; ++k)
    s.add_tria(1, 2 + k, 2 + (k + 1) % n);
  return s;
}

TEST_F(NodeNormal, FlatRingGivesThePlaneNormalFromAnyStart)
{
  const TriaSurface s = closed_fan(
      6, [](int) { return 1.0; }, [](int) { return 0.0; });
  for (INT_ start = 0; start <= 6; ++start) {
    const Result r = normal_at(s, 1, start);
    ASSERT_EQ(r.status, 0);
    expect_vector(r.n, {0, 0, 1}, 1e-15, "start " + std::to_string(start));
  }
  // One plane, one entry.
  const std::vector<INT_> nbr = reference_tria_neighbors(s.ntria, s.tria);
  std::vector<double> list(303);
  INT_ start = 4;
  EXPECT_EQ(ru3_bv_surf_loop(&start, 1, 1, nbr.data(), s.tria.data(), nullptr, list.data(), s.xyz.data()), 0);
  EXPECT_EQ(ru3_bv_surf_loop(&start, 1, 0, nbr.data(), s.tria.data(), nullptr, list.data(), s.xyz.data()), 1);
}

// Box [0,1]^3, outward: the plane normal at a face node, the bisector at an
// edge node, the corner direction at a corner, in every mode that defines
// them.
TEST_F(NodeNormal, BoxFaceEdgeAndCorner)
{
  TriaSurface s;
  surf::add_box(s, 0, 1, 2);
  const INT_ face = node_at(s, 0.5, 0.5, 0), edge = node_at(s, 0.5, 0, 0), corner = node_at(s, 0, 0, 0);
  ASSERT_TRUE(face && edge && corner);
  const double r2 = std::sqrt(0.5);
  for (INT_ mode : {1, 2}) {
    set_mode(mode);
    CapturedLines lines;
    const std::string m = "mode " + std::to_string(mode);
    Result r = normal_at(s, face);
    ASSERT_EQ(r.status, 0);
    expect_vector(r.n, {0, 0, -1}, 1e-12, m + " face");
    r = normal_at(s, edge);
    ASSERT_EQ(r.status, 0);
    expect_vector(r.n, {0, -r2, -r2}, 1e-12, m + " edge");
    r = normal_at(s, corner);
    ASSERT_EQ(r.status, 0);
    expect_vector(r.n, {-1, -1, -1}, 1e-12, m + " corner");
    EXPECT_TRUE(lines.errors().empty()) << m;
    EXPECT_TRUE(lines.messages().empty()) << m;
  }
  // Two planes give two entries.
  set_mode(1);
  const std::vector<INT_> nbr = reference_tria_neighbors(s.ntria, s.tria);
  std::vector<double> list(303);
  INT_ start = 0;
  for (INT_ f = 1; f <= s.ntria && start == 0; ++f)
    for (int k = 0; k < 3; ++k)
      if (s.tria[3 * f + k] == edge)
        start = f;
  EXPECT_EQ(ru3_bv_surf_loop(&start, edge, 1, nbr.data(), s.tria.data(), nullptr, list.data(), s.xyz.data()),
            0);
  EXPECT_EQ(ru3_bv_surf_loop(&start, edge, 0, nbr.data(), s.tria.data(), nullptr, list.data(), s.xyz.data()),
            2);
}

// An open fan over two planes 20 degrees apart (one surface piece, two
// planes): the bisector, whichever face the walk starts from.
TEST_F(NodeNormal, FreeEdgeFanCoversAllFaces)
{
  const double tilt = 20 * M_PI / 180;
  TriaSurface s;
  s.add_node(0, 0, 0);
  for (int k = 0; k <= 6; ++k) {
    const double a = M_PI * k / 6, x = std::cos(a), y = std::sin(a);
    s.add_node(x, y, x < -1e-12 ? -x * std::tan(tilt) : 0.0);
  }
  for (int k = 0; k < 6; ++k)
    s.add_tria(1, 2 + k, 3 + k);
  const std::vector<INT_> nbr = reference_tria_neighbors(s.ntria, s.tria);
  for (INT_ start = 1; start <= 6; ++start) {
    INT_ moved = start;
    std::vector<double> list(303);
    EXPECT_EQ(ru3_bv_surf_loop(&moved, 1, 1, nbr.data(), s.tria.data(), nullptr, list.data(), s.xyz.data()),
              0);
    EXPECT_EQ(moved, 1) << "start " << start;
    const Result r = normal_at(s, 1, start);
    ASSERT_EQ(r.status, 0);
    expect_vector(r.n, {std::sin(tilt / 2), 0, std::cos(tilt / 2)}, 1e-12, "start " + std::to_string(start));
  }
}

// A knife edge: two faces on top of a sheet and two below it, the node on
// the sheet's edge. Across the fold the planes are pushed apart within
// themselves, so the normal points away from the sheet; without that push
// the two planes cancel and there is no normal.
TEST_F(NodeNormal, FoldOfHalfATurn)
{
  TriaSurface s;
  s.add_node(0, 0, 0);
  s.add_node(1, 0, 0);
  s.add_node(0, 1, 0);
  s.add_node(-1, 0, 0);
  s.add_node(0, 1, 0); // below the sheet, where node 3 is above it
  s.add_tria(1, 2, 3);
  s.add_tria(1, 3, 4);
  s.add_tria(1, 4, 5);
  s.add_tria(1, 5, 2);
  const Result r = normal_at(s, 1);
  ASSERT_EQ(r.status, 0);
  expect_vector(r.n, {0, -1, 0}, 1e-12, "fold");

  set_mode(1, 0.0);
  CapturedLines lines;
  const Result flat = normal_at(s, 1);
  EXPECT_EQ(flat.status, 380);
  EXPECT_EQ(flat.n, (std::array<double, 3>{7, 7, 7}));
  EXPECT_EQ(lines.errors(), (std::vector<std::string>{
                                "*** ERROR 380 : unable to compute the normal at boundary node 1 ***"}));
}

// 120 faces whose normals turn by a few degrees from one to the next: more
// planes than the list holds, so the plain average is taken.
TEST_F(NodeNormal, OverLongListFallsBackToTheAverage)
{
  const TriaSurface s = closed_fan(
      120, [](int k) { return 1.0 + 0.3 * (k % 7) / 7.0; }, [](int k) { return k % 2 ? 0.004 : -0.004; });
  // premise: every turn lies between the smooth and the discontinuity angle
  std::vector<double> fn(3 * (s.ntria + 1));
  ru3_bfv(s.ntria, s.tria.data(), s.xyz.data(), fn.data());
  for (INT_ f = 1; f <= s.ntria; ++f) {
    const INT_ g = f % s.ntria + 1;
    const double c = fn[3 * f] * fn[3 * g] + fn[3 * f + 1] * fn[3 * g + 1] + fn[3 * f + 2] * fn[3 * g + 2];
    const double deg = std::acos(std::min(1.0, c)) * 180 / M_PI;
    ASSERT_GT(deg, 2.0) << "face " << f;
    ASSERT_LT(deg, 30.0) << "face " << f;
  }
  const std::vector<INT_> nbr = reference_tria_neighbors(s.ntria, s.tria);
  std::vector<double> list(303);
  INT_ start = 1;
  EXPECT_EQ(ru3_bv_surf_loop(&start, 1, 1, nbr.data(), s.tria.data(), nullptr, list.data(), s.xyz.data()), 0);
  EXPECT_EQ(ru3_bv_surf_loop(&start, 1, 0, nbr.data(), s.tria.data(), nullptr, list.data(), s.xyz.data()),
            -1);
  std::array<double, 3> avg;
  ru3_bv_avg(start, 1, nbr.data(), s.tria.data(), nullptr, avg.data(), s.xyz.data());
  const Result r = normal_at(s, 1, 1);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.n, avg);
}

TEST_F(NodeNormal, NonUnitFaceNormals)
{
  TriaSurface s;
  surf::add_box(s, 0, 1, 2);
  std::vector<double> unit(3 * (s.ntria + 1)), doubled(3 * (s.ntria + 1));
  ru3_bfv(s.ntria, s.tria.data(), s.xyz.data(), unit.data());
  // A corner where the sides hold different numbers of faces, so that the
  // average is not the corner direction.
  const std::vector<INT_> nbr = reference_tria_neighbors(s.ntria, s.tria);
  INT_ corner = 0;
  for (int c = 0; c < 8 && corner == 0; ++c) {
    const INT_ v = node_at(s, c & 1, (c >> 1) & 1, (c >> 2) & 1);
    INT_ start = 0;
    for (INT_ f = 1; f <= s.ntria && start == 0; ++f)
      if (s.tria[3 * f] == v || s.tria[3 * f + 1] == v || s.tria[3 * f + 2] == v)
        start = f;
    std::array<double, 3> avg;
    ru3_bv_avg(start, v, nbr.data(), s.tria.data(), unit.data(), avg.data(), s.xyz.data());
    if (std::max({std::fabs(avg[0] - avg[1]), std::fabs(avg[1] - avg[2]), std::fabs(avg[2] - avg[0])}) > 1e-3)
      corner = v;
  }
  ASSERT_NE(corner, 0);
  for (std::size_t i = 0; i < unit.size(); ++i)
    doubled[i] = 2 * unit[i];
  // Least squares reads directions only.
  const Result a = normal_at(s, corner, 0, unit.data()), b = normal_at(s, corner, 0, doubled.data());
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  expect_vector(b.n, a.n, 1e-15, "mode 1");
  // The most visible normal insists on unit input and falls back to the
  // average.
  set_mode(2);
  CapturedLines lines;
  const Result c = normal_at(s, corner, 0, doubled.data());
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 356 : an input face normal is not 1 for node " +
                                      std::to_string(corner) + " ***"}));
  std::array<double, 3> avg;
  ru3_bv_avg(c.start, corner, nbr.data(), s.tria.data(), unit.data(), avg.data(), s.xyz.data());
  expect_vector(c.n, avg, 1e-15, "mode 2 fallback");
}

TEST_F(NodeNormal, MostVisibleSpecialCases)
{
  set_mode(2);
  CapturedLines lines;
  TriaSurface one;
  one.add_node(0, 0, 0);
  one.add_node(1, 0, 0);
  one.add_node(0, 0, 1);
  one.add_tria(1, 2, 3);
  Result r = normal_at(one, 2);
  ASSERT_EQ(r.status, 0);
  expect_vector(r.n, {0, -1, 0}, 1e-15, "single face");
  // A gently curved ring: every face within 0.1 radian of the average.
  const TriaSurface cap = closed_fan(
      8, [](int) { return 1.0; }, [](int k) { return 0.02 * (k % 3); });
  r = normal_at(cap, 1);
  ASSERT_EQ(r.status, 0);
  const std::vector<INT_> nbr = reference_tria_neighbors(cap.ntria, cap.tria);
  std::array<double, 3> avg;
  ru3_bv_avg(r.start, 1, nbr.data(), cap.tria.data(), nullptr, avg.data(), cap.xyz.data());
  expect_vector(r.n, avg, 1e-15, "cap");
  EXPECT_TRUE(lines.errors().empty());
}

TEST_F(NodeNormal, AverageModeAndUnknownMode)
{
  TriaSurface s;
  surf::add_box(s, 0, 1, 1);
  const INT_ corner = node_at(s, 1, 1, 1);
  set_mode(3);
  const Result avg = normal_at(s, corner);
  ASSERT_EQ(avg.status, 0);
  const std::vector<INT_> nbr = reference_tria_neighbors(s.ntria, s.tria);
  std::array<double, 3> expected;
  ru3_bv_avg(avg.start, corner, nbr.data(), s.tria.data(), nullptr, expected.data(), s.xyz.data());
  EXPECT_EQ(avg.n, expected);
  set_mode(7);
  const Result none = normal_at(s, corner);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.n, (std::array<double, 3>{7, 7, 7}));
}

TEST_F(NodeNormal, NoStartingFace)
{
  const TriaSurface s = closed_fan(
      6, [](int) { return 1.0; }, [](int) { return 0.0; });
  CapturedLines lines;
  Result r = normal_at(s, 99);
  EXPECT_EQ(r.status, 334);
  EXPECT_EQ(r.n, (std::array<double, 3>{7, 7, 7}));
  r = normal_at(s, 2, 4); // face 4 does not hold node 2
  EXPECT_EQ(r.status, 334);
  EXPECT_EQ(lines.errors(), std::vector<std::string>(2, "*** ERROR 334 : no valid starting face found for LS "
                                                        "normal ***"));
}

// A face without area around the node takes no part; a node whose only
// face has none gets no normal.
TEST_F(NodeNormal, FacesWithoutArea)
{
  TriaSurface s = closed_fan(
      6, [](int) { return 1.0; }, [](int) { return 0.0; });
  // Split the last face by a node on top of node 7: one face keeps the
  // area, the other has none.
  const INT_ twin = s.add_node(s.xyz[21], s.xyz[22], s.xyz[23]);
  s.tria[3 * 6 + 2] = twin; // (1, 7, twin): no area
  s.add_tria(1, twin, 2);
  std::vector<double> fn(3 * (s.ntria + 1));
  ru3_bfv(s.ntria, s.tria.data(), s.xyz.data(), fn.data()); // a NaN normal for face 6
  for (INT_ mode : {1, 2, 3}) {
    set_mode(mode);
    CapturedLines lines;
    for (const double *given :
         {static_cast<const double *>(nullptr), static_cast<const double *>(fn.data())}) {
      for (INT_ start : {0, 6}) {
        const Result r = normal_at(s, 1, start, given);
        ASSERT_EQ(r.status, 0) << "mode " << mode;
        expect_vector(r.n, {0, 0, 1}, 1e-15, "mode " + std::to_string(mode));
      }
    }
  }
  set_mode(1);
  TriaSurface dot;
  for (int i = 0; i < 3; ++i)
    dot.add_node(1, 1, 1);
  dot.add_tria(1, 2, 3);
  CapturedLines lines;
  const Result r = normal_at(dot, 1);
  EXPECT_EQ(r.status, 380);
  EXPECT_EQ(r.n, (std::array<double, 3>{7, 7, 7}));
}

TEST_F(NodeNormal, AllocationFailure)
{
  const TriaSurface s = closed_fan(
      6, [](int) { return 1.0; }, [](int) { return 0.0; });
  CapturedLines lines;
  ug_fail_allocation_after(1);
  const Result r = normal_at(s, 1);
  ug_fail_allocation_after(0);
  EXPECT_EQ(r.status, 100333);
  EXPECT_EQ(r.n, (std::array<double, 3>{7, 7, 7}));
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 100333 : unable to allocate required memory ***"}));
  // The most visible normal falls back to the average instead.
  set_mode(2);
  ug_fail_allocation_after(1);
  const Result m = normal_at(s, 1);
  ug_fail_allocation_after(0);
  EXPECT_EQ(m.status, 0);
  expect_vector(m.n, {0, 0, 1}, 1e-15, "mode 2");
  EXPECT_EQ(lines.errors().back(), "*** ERROR 100337 : unable to allocate required memory ***");
}

TEST(LeastSquares, MergesNearEqualVectorsAndSolves)
{
  // Two nearly equal vectors count once: the result is the bisector of the
  // two distinct directions, not tilted towards the pair.
  std::vector<double> v = {0, 0, 1, 0, 0, 1 + 1e-9, 1, 0, 0};
  std::array<double, 3> n;
  ru3_bv_ls_surf(3, v.data(), n.data());
  const double r2 = std::sqrt(0.5);
  EXPECT_NEAR(n[0], r2, 1e-12);
  EXPECT_NEAR(n[1], 0, 1e-12);
  EXPECT_NEAR(n[2], r2, 1e-12);
  // Three planes of a corner; the lengths of the input do not matter.
  v = {3, 0, 0, 0, 0.5, 0, 0, 0, 2};
  ru3_bv_ls_surf(3, v.data(), n.data());
  for (int d = 0; d < 3; ++d)
    EXPECT_NEAR(n[d], 1 / std::sqrt(3.0), 1e-12);
  // Nothing left: the zero vector, not a NaN.
  v = {0, 0, 0};
  ru3_bv_ls_surf(1, v.data(), n.data());
  EXPECT_EQ(n, (std::array<double, 3>{0, 0, 0}));
}

} // namespace
