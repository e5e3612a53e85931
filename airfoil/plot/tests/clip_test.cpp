// Segment and polygon clipping against the clip window, polylines, and the
// typed zoom window.
#include "plot_test_util.h"

#include <array>
#include <cmath>

using namespace plot_test;

namespace
{

// ---------------------------------------------------------------------------
// Segments
// ---------------------------------------------------------------------------

struct SegmentCase {
  const char *name;
  double x1, y1, x2, y2;
  bool visible;
  double cx1, cy1, cx2, cy2; // clipped end points when visible
};

// The fixture joins PlotTest, which the other tests here use too, with one SegmentCase per run, so
// a failure names the segment that caused it.
class SegmentClip : public PlotTest, public ::testing::WithParamInterface<SegmentCase>
{
};

// Each segment is drawn as a move (pen code 3) followed by a draw (pen code 2), and the device
// must receive one clipped line or none at all.
TEST_P(SegmentClip, AgainstClipWindow)
{
  const SegmentCase &c = GetParam();
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  // The arguments run xmin, xmax, ymin, ymax, so the window spans 1 to 5 in x and 1 to 4 in y. The
  // expected end points in the case table depend on these numbers.
  newclipabs(1.0, 5.0, 1.0, 4.0);
  // Whatever opening the page sent to the device is dropped, so the count below covers this
  // segment only.
  recorded().clear();
  plotabs(c.x1, c.y1, 3);
  plotabs(c.x2, c.y2, 2);
  const std::vector<DeviceCall> lines = recorded_ops("line");
  // This has to be an ASSERT, because the checks below index lines[0].
  ASSERT_EQ(lines.size(), c.visible ? 1u : 0u);
  if (c.visible) {
    EXPECT_NEAR(lines[0].x[0], c.cx1, 1e-12);
    EXPECT_NEAR(lines[0].y[0], c.cy1, 1e-12);
    EXPECT_NEAR(lines[0].x[1], c.cx2, 1e-12);
    EXPECT_NEAR(lines[0].y[1], c.cy2, 1e-12);
  }
  // The pen ends at the unclipped point, visible or not.
  double x = 0, y = 0;
  // A following draw starts from this position, so it must be the requested point. Keeping the
  // clipped one would bend the next segment of a path that leaves the window and comes back.
  getlastxyabs(x, y);
  EXPECT_EQ(x, c.x2);
  EXPECT_EQ(y, c.y2);
}

// A segment lying exactly on a side counts as outside, while one 0.001 further in is drawn. For
// across_two_edges, the line from (0, 0) to (6, 5) meets y = 1 at t = 0.2, giving x = 1.2, and y =
// 4 at t = 0.8, giving x = 4.8. For past_a_corner, the line reaches y = 4 at x = 0.4, already left
// of the window, so neither end is wholly beyond the same side and yet nothing is visible.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentClip,
    ::testing::Values(SegmentCase{"on_bottom_edge", 2, 1, 4, 1, false, 0, 0, 0, 0},
                      SegmentCase{"just_inside_bottom", 2, 1.001, 4, 1.001, true, 2, 1.001, 4, 1.001},
                      SegmentCase{"on_left_edge", 1, 2, 1, 3, false, 0, 0, 0, 0},
                      SegmentCase{"inside", 2, 2, 3, 3, true, 2, 2, 3, 3},
                      SegmentCase{"inside_to_right", 3, 2, 7, 2, true, 3, 2, 5, 2},
                      SegmentCase{"outside_to_inside_top", 3, 6, 3, 2, true, 3, 4, 3, 2},
                      SegmentCase{"across_two_edges", 0, 0, 6, 5, true, 1.2, 1, 4.8, 4},
                      SegmentCase{"wholly_above", 0, 4.5, 6, 6, false, 0, 0, 0, 0},
                      SegmentCase{"wholly_left", 0.2, 0, 0.5, 9, false, 0, 0, 0, 0},
                      SegmentCase{"past_a_corner", 0, 3.5, 2, 6, false, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<SegmentCase> &i) { return std::string(i.param.name); });

// The landscape page is 11 by 8.5, and a window reaching past it on all four sides is cut back to
// exactly those limits. No transform is set here, so user and absolute units agree.
TEST_F(PlotTest, ClipWindowBeyondThePageStoresThePage)
{
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  newclip(-3.0, 40.0, -1.0, 20.0);
  double a, b, c, d;
  getclipabs(a, b, c, d);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 11.0);
  EXPECT_EQ(c, 0.0);
  EXPECT_EQ(d, 8.5);
}

// The zoom adds the offset first and then multiplies: x = 1.5 gives (1.5 - 1) * 2 = 1 and y = 3
// gives (3 - 1) * 2 = 4.
TEST_F(PlotTest, ZoomScalesWhatReachesTheDevices)
{
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  newzoomabs(-1.0, -1.0, 2.0, 2.0);
  recorded().clear();
  plotabs(1.5, 1.5, 3);
  plotabs(2.0, 3.0, 2);
  std::vector<DeviceCall> lines = recorded_ops("line");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].x, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(lines[0].y, (std::vector<double>{1.0, 4.0}));
  // A page replayed while zoomed shows the zoomed view.
  plend();
  // Without this clear the line from the first drawing would be counted along with the replayed
  // one.
  recorded().clear();
  replot(1);
  lines = recorded_ops("line");
  ASSERT_EQ(lines.size(), 1u);
  // The replay must apply the zoom exactly once. Applied twice, the y values 1 and 4 would become
  // 0 and 6.
  EXPECT_EQ(lines[0].y, (std::vector<double>{1.0, 4.0}));
  // The two conversions undo each other under the zoom that is still set.
  EXPECT_DOUBLE_EQ(x_zm2abs(x_abs2zm(3.25)), 3.25);
}

// ---------------------------------------------------------------------------
// Filled polygons against an independent clip
// ---------------------------------------------------------------------------

// Classic Sutherland-Hodgman, one whole pass per rectangle side; a vertex on
// a side counts as outside.
std::vector<std::array<double, 2>> reference_clip(std::vector<std::array<double, 2>> poly, double xmin,
                                                  double xmax, double ymin, double ymax)
{
  // One pass keeps the part of the polygon where dist is positive. It walks the edges from the
  // previous vertex s to the current vertex p, adding the crossing point first and then p if it is
  // inside, which keeps the output in drawing order.
  auto pass = [&](auto dist) {
    std::vector<std::array<double, 2>> out;
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Adding n before subtracting 1 keeps the unsigned index from wrapping at i = 0, where the
      // previous vertex is the last one. An empty polygon never enters the loop, so the modulo by
      // zero does not arise.
      const auto &s = poly[(i + n - 1) % n], &p = poly[i];
      const double ds = dist(s), dp = dist(p);
      if ((ds > 0) != (dp > 0) && ds != dp) {
        // The distance changes linearly along the edge, so t is where it reaches zero. From (4, 3)
        // to (3, 5) against the top at 4, the distances are 1 and -1, t is 0.5 and the crossing is
        // (3.5, 4).
        const double t = ds / (ds - dp);
        out.push_back({s[0] + t * (p[0] - s[0]), s[1] + t * (p[1] - s[1])});
      }
      if (dp > 0)
        out.push_back(p);
    }
    // poly is captured by reference, so each pass works on the result of the one before. The
    // result is built in out because s and p refer into poly during the loop.
    poly = out;
  };
  // The four distances are signed so that the inside of the rectangle is positive: left, top,
  // right, then bottom.
  pass([&](const std::array<double, 2> &p) { return p[0] - xmin; });
  pass([&](const std::array<double, 2> &p) { return ymax - p[1]; });
  pass([&](const std::array<double, 2> &p) { return xmax - p[0]; });
  pass([&](const std::array<double, 2> &p) { return p[1] - ymin; });
  return poly;
}

// Same polygon up to the starting vertex.
bool same_cycle(const std::vector<std::array<double, 2>> &a, const DeviceCall &b)
{
  // With equal sizes established here, the index i below is valid for both polygons.
  if (a.size() != b.x.size())
    return false;
  const std::size_t n = a.size();
  // Each rotation r of a is compared with b point by point. The direction of travel is not
  // normalised, so the same polygon listed in reverse does not match.
  for (std::size_t r = 0; r < n; ++r) {
    bool ok = true;
    for (std::size_t i = 0; i < n && ok; ++i)
      ok = std::fabs(a[(i + r) % n][0] - b.x[i]) < 1e-12 && std::fabs(a[(i + r) % n][1] - b.y[i]) < 1e-12;
    if (ok)
      return true;
  }
  // Two empty polygons skip the loop and count as equal; otherwise no rotation matched.
  return n == 0;
}

struct PolygonCase {
  const char *name;
  std::vector<std::array<double, 2>> poly;
  int drawn_vertices; // -1: as many as the reference; 0: not drawn
};

class PolygonClip : public PlotTest, public ::testing::WithParamInterface<PolygonCase>
{
};

// The library's clipped polygon is compared with reference_clip, first as drawn and then as
// replayed from the page log.
TEST_P(PolygonClip, MatchesIndependentClip)
{
  const PolygonCase &c = GetParam();
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  newclipabs(1.0, 5.0, 1.0, 4.0);
  recorded().clear();
  std::vector<double> x, y;
  for (const auto &p : c.poly) {
    x.push_back(p[0]);
    y.push_back(p[1]);
  }
  // The last argument asks for a filled polygon, which reaches the device as a single "poly" call.
  // With 0 the points are drawn as separate lines, as LongUserPolylineIsConvertedWhole does.
  polylineabs(x.data(), y.data(), static_cast<int>(x.size()), 1);
  const std::vector<DeviceCall> polys = recorded_ops("poly");
  if (c.drawn_vertices == 0) {
    EXPECT_TRUE(polys.empty());
    return;
  }
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(polys[0].arg, 1);
  // The limits must repeat the window given to newclipabs above, or the two clips would answer
  // different questions.
  const auto expected = reference_clip(c.poly, 1.0, 5.0, 1.0, 4.0);
  if (c.drawn_vertices > 0) {
    EXPECT_EQ(static_cast<int>(polys[0].x.size()), c.drawn_vertices);
  }
  EXPECT_TRUE(same_cycle(expected, polys[0]));
  // The replay draws the same polygon.
  plend();
  recorded().clear();
  replot(1);
  ASSERT_EQ(recorded_ops("poly").size(), 1u);
  // The comparison is exact, because replaying the same stored points through the same clip should
  // repeat the same arithmetic.
  EXPECT_EQ(recorded_ops("poly")[0].x, polys[0].x);
}

// A comb of 499 teeth across the top side: the clipped polygon has about
// 750 vertices, more than the input.
std::vector<std::array<double, 2>> comb()
{
  std::vector<std::array<double, 2>> p;
  // The 250 even points lie inside at 3.9 and the 249 odd ones outside at 4.1. Clipping replaces
  // each outside point by two crossings, so 250 + 498 + 2 base corners makes 750. The input has
  // 499 + 2 = 501 points, the largest count that FilledPolygonOverTheLimitIsRefused shows being
  // accepted.
  for (int i = 0; i < 499; ++i)
    p.push_back({1.5 + 3.0 * i / 498.0, i % 2 == 0 ? 3.9 : 4.1});
  p.push_back({4.5, 2.0});
  p.push_back({1.5, 2.0});
  return p;
}

// The straddling triangle loses its tip and gains two crossings, so three vertices become four. In
// box_overlaps_but_shape_misses the bounding box reaches 1.7 in both directions, but the slanted
// side follows x + y = 1.9 and the window's nearest corner has a sum of 2, so a test on the box
// alone would not be enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolygonClip,
    ::testing::Values(PolygonCase{"inside", {{2, 2}, {4, 2}, {3, 3}}, 3},
                      PolygonCase{"outside", {{6, 6}, {8, 6}, {7, 7}}, 0},
                      PolygonCase{"straddling_top", {{2, 3}, {4, 3}, {3, 5}}, 4},
                      PolygonCase{"straddling_corner", {{4, 3}, {7, 3}, {7, 6}, {4, 6}}, 4},
                      PolygonCase{"covering_window", {{0.5, 0.5}, {6, 0.5}, {6, 5}, {0.5, 5}}, 4},
                      PolygonCase{"box_wholly_outside", {{0.2, 3.0}, {0.9, 4.8}, {0.2, 4.8}}, 0},
                      PolygonCase{"box_overlaps_but_shape_misses", {{0.2, 0.2}, {1.7, 0.2}, {0.2, 1.7}}, 0},
                      PolygonCase{"comb", comb(), -1}),
    [](const ::testing::TestParamInfo<PolygonCase> &i) { return std::string(i.param.name); });

// PolygonClip allows a tolerance of 1e-12; here the two crossings must lie on the top side
// exactly.
TEST_F(PlotTest, StraddlingTriangleIsCutAlongTheTop)
{
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  newclipabs(1.0, 5.0, 1.0, 4.0);
  const double x[3] = {2, 4, 3}, y[3] = {3, 3, 5};
  polylineabs(x, y, 3, 1);
  const std::vector<DeviceCall> p = recorded_ops("poly");
  ASSERT_EQ(p.size(), 1u);
  int on_top = 0;
  for (std::size_t i = 0; i < p[0].y.size(); ++i) {
    EXPECT_LE(p[0].y[i], 4.0);
    // The comparison adds 1 for each vertex whose y is exactly 4. These are the crossings at x =
    // 3.5 and x = 2.5.
    on_top += p[0].y[i] == 4.0;
  }
  EXPECT_EQ(on_top, 2);
}

// The limit for filled polygons is pinned from both sides: 502 points are refused with a message
// and draw nothing, and 501 are drawn.
TEST_F(PlotTest, FilledPolygonOverTheLimitIsRefused)
{
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  std::vector<double> x(502), y(502);
  // The points follow a circle of radius 1 about (2, 2). The last angle is 501 * 0.0125 = 6.2625,
  // just short of a full turn, so the start is not repeated.
  for (int i = 0; i < 502; ++i) {
    x[i] = 2 + std::cos(i * 0.0125);
    y[i] = 2 + std::sin(i * 0.0125);
  }
  testing::internal::CaptureStdout();
  polylineabs(x.data(), y.data(), 502, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " polyline_1: array overflow.  Increase MaxPolyline.\n");
  EXPECT_TRUE(recorded_ops("poly").empty());
  polylineabs(x.data(), y.data(), 501, 1);
  EXPECT_EQ(recorded_ops("poly").size(), 1u);
}

// An unfilled polyline is not bound by the limit on filled ones: 2000 points give 1999 lines, with
// user units converted for all of them.
TEST_F(PlotTest, LongUserPolylineIsConvertedWhole)
{
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  EXPECT_EQ(newusertrans(1.0, 1.0, 0.5, 0.5), 0);
  std::vector<double> x(2000), y(2000);
  for (int i = 0; i < 2000; ++i) {
    x[i] = 0.005 * i;
    y[i] = (i % 2) * 0.1;
  }
  polyline(x.data(), y.data(), 2000, 0);
  const std::vector<DeviceCall> lines = recorded_ops("line");
  ASSERT_EQ(lines.size(), 1999u);
  // The last user x is 0.005 * 1999 = 9.995. Scaled by 0.5 and moved by the origin at 1, it is
  // 5.9975, still on the page, so clipping does not shorten the line.
  EXPECT_DOUBLE_EQ(lines.back().x[1], 1.0 + 0.5 * 0.005 * 1999);
  double lx, ly;
  getlastxy(lx, ly);
  EXPECT_DOUBLE_EQ(lx, x.back());
}

// ---------------------------------------------------------------------------
// Typed zoom window
// ---------------------------------------------------------------------------

struct ZoomCase {
  const char *name;
  const char *input;
  // When true, x and y share one zoom factor, which keeps shapes undistorted.
  bool lsame;
  // The expected return value of usetzoom: 0 when it settles on a zoom, 1 when it gives up and
  // leaves the zoom as it was.
  int status;
  double xoff, yoff, xfac, yfac;
};

class ZoomTyped : public PlotTest, public ::testing::WithParamInterface<ZoomCase>
{
};

TEST_P(ZoomTyped, Corners)
{
  const ZoomCase &c = GetParam();
  std::istringstream in(c.input);
  // The library is handed a pointer to the local stream, so the stream has to stay alive until
  // usetzoom has read its corners.
  pl_set_input(&in);
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  // With origin 1 and factor 2, the user corners (0, 0) and (1, 0.5) are the absolute points (1,
  // 1) and (3, 2). That is why user_units expects the same zoom as absolute.
  EXPECT_EQ(newusertrans(1.0, 1.0, 2.0, 2.0), 0);
  // The prompts are captured only to keep them out of the test output; their text is not checked.
  testing::internal::CaptureStdout();
  EXPECT_EQ(usetzoom(c.lsame, false), c.status);
  testing::internal::GetCapturedStdout();
  double xo, yo, xf, yf;
  getzoomabs(xo, yo, xf, yf);
  EXPECT_NEAR(xo, c.xoff, 1e-12);
  EXPECT_NEAR(yo, c.yoff, 1e-12);
  EXPECT_NEAR(xf, c.xfac, 1e-12);
  EXPECT_NEAR(yf, c.yfac, 1e-12);
}

// Corners (1, 1) and (3, 2) on an 11 by 8.5 page give factors 11 / 2 = 5.5 and 8.5 / 1 = 8.5. With
// one shared factor, corners (1, 1) and (5, 3) allow 2.75 in x and 4.25 in y, and the smaller is
// used. The view is then 8.5 / 2.75 high, more than the 2 asked for, and half of the surplus goes
// below the box. Lines that cannot be read are skipped, while running out of input gives status 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomTyped,
    ::testing::Values(ZoomCase{"absolute", "abs 1 1\nABS 3,2\n", false, 0, -1, -1, 5.5, 8.5},
                      ZoomCase{"user_units", "0 0\n1 0.5\n", false, 0, -1, -1, 5.5, 8.5},
                      ZoomCase{"same_factor_centred", "abs 1 1\nabs 5 3\n", true, 0, -1,
                               -1 + (8.5 / 2.75 - 2) / 2, 2.75, 2.75},
                      ZoomCase{"two_blank_lines", "\n\n", false, 0, 0, 0, 1, 1},
                      ZoomCase{"unreadable_then_good", "hello\nabs 1\nabs 1 1\nabs 3 2\n", false, 0, -1, -1,
                               5.5, 8.5},
                      ZoomCase{"end_of_input", "abs 1 1\n", false, 1, 0, 0, 1, 1},
                      // Corners giving a zoom of zero or infinity leave it unchanged.
                      ZoomCase{"corners_too_far_apart", "abs -1e308 0\nabs 1e308 1\n", false, 1, 0, 0, 1, 1},
                      ZoomCase{"corners_too_close", "abs 0 0\nabs 1e-320 1\n", false, 1, 0, 0, 1, 1},
                      ZoomCase{"no_input", "", true, 1, 0, 0, 1, 1}),
    [](const ::testing::TestParamInfo<ZoomCase> &i) { return std::string(i.param.name); });

// Windows and zooms that are not finite or inverted are refused with a
// message and change nothing (a NaN window used to switch clipping off).
TEST_F(PlotTest, InvalidClipWindowsAndZoomsAreRefused)
{
  const double nan = std::nan(""), inf = HUGE_VAL;
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  // A valid window and zoom with values unlike the defaults are set first, so that a reset to the
  // defaults would be noticed as well as a change to the bad values.
  newclipabs(1.0, 5.0, 2.0, 6.0);
  newzoomabs(-1.0, -1.0, 2.0, 2.0);
  // Three windows have a limit that is not finite, one has its x limits swapped and one its y
  // limits.
  const struct {
    double a, b, c, d;
  } windows[] = {{nan, 5, 2, 6}, {1, inf, 2, 6}, {1, 5, -inf, 6}, {5, 1, 2, 6}, {1, 5, 6, 2}};
  for (const auto &w : windows) {
    testing::internal::CaptureStdout();
    newclipabs(w.a, w.b, w.c, w.d);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("NEWCLIP: invalid clip window"), std::string::npos) << out;
    double a, b, c, d;
    getclipabs(a, b, c, d);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 5.0);
    EXPECT_EQ(c, 2.0);
    EXPECT_EQ(d, 6.0);
  }
  // The factor 1e-320 is positive and finite, but its reciprocal overflows to infinity, so
  // converting back from zoomed positions would fail.
  const struct {
    double xo, yo, xf, yf;
  } zooms[] = {{nan, 0, 1, 1}, {0, inf, 1, 1}, {0, 0, 0, 1},
               {0, 0, 1, -2},  {0, 0, inf, 1}, {0, 0, 1, 1e-320}};
  for (const auto &z : zooms) {
    testing::internal::CaptureStdout();
    newzoomabs(z.xo, z.yo, z.xf, z.yf);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("NEWZOOM: invalid zoom"), std::string::npos) << out;
    double xo, yo, xf, yf;
    getzoomabs(xo, yo, xf, yf);
    EXPECT_EQ(xo, -1.0);
    EXPECT_EQ(yo, -1.0);
    EXPECT_EQ(xf, 2.0);
    EXPECT_EQ(yf, 2.0);
  }
  plclose();
}

// Far-away vertices: what reaches the devices stays inside the clip window,
// however much precision the crossings lose.
TEST_F(PlotTest, FarAwayVerticesAreClippedIntoTheWindow)
{
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  newclipabs(1.0, 5.0, 2.0, 6.0);
  recorded().clear();
  // The last point repeats the first, which closes the outline. At 1e300 the neighbouring doubles
  // are far more than a window width apart, so a crossing computed from these points can land well
  // off the side.
  const double x[4] = {3.0, 1e300, -1e300, 3.0}, y[4] = {4.0, 4.0 + 1e-3, 1e299, 4.0};
  polylineabs(x, y, 4, 1);
  // The same far points are also drawn with the pen, so single segments are tested as well as the
  // filled outline.
  plotabs(3.0, 4.0, 3);
  plotabs(1e300, 4.0 + 1e-3, 2);
  plotabs(-1e300, 1e299, 2);
  std::vector<DeviceCall> calls = recorded_ops("poly");
  const std::vector<DeviceCall> lines = recorded_ops("line");
  calls.insert(calls.end(), lines.begin(), lines.end());
  // Without this check the loop below would pass when nothing had been drawn.
  ASSERT_FALSE(calls.empty());
  for (const DeviceCall &c : calls)
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      // There is no tolerance here: a coordinate beyond the side by one rounding step fails.
      EXPECT_GE(c.x[i], 1.0) << c.op;
      EXPECT_LE(c.x[i], 5.0) << c.op;
      EXPECT_GE(c.y[i], 2.0) << c.op;
      EXPECT_LE(c.y[i], 6.0) << c.op;
    }
  plclose();
}

// No recorder is installed, so there is no screen to ask. The zoom request reports this and
// returns 1.
TEST_F(PlotTest, CursorZoomWithoutScreenGivesUp)
{
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(usetzoom(true, true), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("SET_ZOOM: no screen cursor available, zoom unchanged."), std::string::npos);
  // The starting values are arbitrary marks that show whether a failed cursor read leaves its
  // arguments alone.
  double x = 7, y = 7;
  char key = 'q';
  EXPECT_EQ(getcursorxy(x, y, key), 1);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(key, 'q');
}

} // namespace

namespace
{

// A segment is dropped if either of its ends is not finite, and drawing resumes once both are. Of
// the four draws only (3, 3) to (4, 4) qualifies. A filled polygon with one such vertex is dropped
// as a whole.
TEST_F(PlotTest, PointsThatAreNotFiniteAreNotDrawn)
{
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  const double nan = std::nan(""), inf = HUGE_VAL;
  plotabs(1, 1, 3);
  plotabs(nan, 2, 2);
  plotabs(2, inf, 2);
  plotabs(3, 3, 2); // from (2, inf): not drawn either
  plotabs(4, 4, 2);
  EXPECT_EQ(recorded_ops("line").size(), 1u);
  const double x[3] = {1, 2, nan}, y[3] = {1, 2, 1};
  polylineabs(x, y, 3, 1);
  EXPECT_TRUE(recorded_ops("poly").empty());
}

} // namespace

namespace
{

// Corners picked with the cursor give the same zoom as typed ones, although a zoom is already
// active while they are picked.
TEST_F(PlotTest, CursorCornersDefineTheZoom)
{
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  ASSERT_EQ(newusertrans(1.0, 1.0, 2.0, 2.0), 0);
  // The cursor reports zoomed positions; the corners are taken unzoomed.
  newzoomabs(0.0, 0.0, 2.0, 2.0);
  cursor_answers() = {{2.0, 2.0, 0x131}, {6.0, 4.0, 'a'}}; // absolute (1, 1) and (3, 2)
  testing::internal::CaptureStdout();
  EXPECT_EQ(usetzoom(false, true), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" Pt 1  usr x,y     0.000000     0.000000   abs X,Y     1.000000     1.000000\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" Pt 2  usr x,y     1.000000     0.500000   abs X,Y     3.000000     2.000000\n"),
            std::string::npos)
      << out;
  double xo, yo, xf, yf;
  getzoomabs(xo, yo, xf, yf);
  EXPECT_DOUBLE_EQ(xo, -1.0);
  EXPECT_DOUBLE_EQ(yo, -1.0);
  // The corners are 2 apart in x and 1 in y, so the 11 by 8.5 page gives 5.5 and 8.5. These
  // replace the earlier factors of 2 and are not multiplied by them.
  EXPECT_DOUBLE_EQ(xf, 11.0 / 2.0);
  EXPECT_DOUBLE_EQ(yf, 8.5 / 1.0);
  // Each corner is marked on the screen with a cross of two lines.
  EXPECT_EQ(recorded_ops("line").size(), 4u);

  cursor_answers() = {{3.0, 5.0, 0x161}};
  double x = 0, y = 0;
  char key = ' ';
  EXPECT_EQ(getcursorxy(x, y, key), 0);
  EXPECT_EQ(key, 'a'); // low 8 bits of the code
  // The expected value undoes the conversions in order: divide by the zoom factor, take away the
  // zoom offset of -1, then take away the user origin 1 and divide by the user factor 2.
  EXPECT_DOUBLE_EQ(x, (3.0 / 5.5 + 1.0 - 1.0) / 2.0);
  EXPECT_DOUBLE_EQ(y, (5.0 / 8.5 + 1.0 - 1.0) / 2.0);
  EXPECT_EQ(getcursorxy(x, y, key), 1); // no more answers: no window
}

} // namespace
