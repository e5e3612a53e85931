// Axes, axis ranges, dashed curves, contour lines and band cutting.
#include "plot_test_util.h"

#include <array>
#include <cmath>

using namespace plot_test;

namespace
{

// One entry of the plot log as getprim reports it. For entries of code 2 (pen motions), arg
// follows the third argument of plot: 2 draws to (x, y), 3 moves there with the pen up.
struct Prim {
  int code, arg;
  double x, y;
};

std::vector<Prim> log_now()
{
  std::vector<Prim> out;
  int istat = -1, code = 0, arg = 0;
  double x = 0, y = 0;
  for (;;) {
    getprim(istat, code, arg, x, y);
    // The status is tested before the entry is stored, so the call that reports the end of the log
    // adds nothing to the result.
    if (istat < 0)
      break;
    out.push_back({code, arg, x, y});
  }
  return out;
}

// Moves are kept along with draws, because a stroke's starting point is found only in the entry
// before it.
std::vector<Prim> motions()
{
  std::vector<Prim> m;
  for (const Prim &p : log_now())
    if (p.code == 2)
      m.push_back(p);
  return m;
}

class Axes : public PlotTest
{
protected:
  void SetUp() override
  {
    // The base fixture is set up first; after this every test starts with an open page and can
    // draw at once.
    PlotTest::SetUp();
    plinitialize();
    EXPECT_EQ(plopen(0.0, 0, 0), 0);
  }
};

// Raw range, then the widened range, the step and the tick count expected. Both ends carry a tick,
// so ntics is (amax - amin) / delta + 1: -1.5 to 1.5 by 0.5 gives 7, and the empty range 3 to 3
// gives 1.
struct AdjCase {
  double xmin, xmax;
  double amin, amax, delta;
  int ntics;
};
class AxisAdj : public Axes, public ::testing::WithParamInterface<AdjCase>
{
};

TEST_P(AxisAdj, EvenSteps)
{
  const AdjCase &c = GetParam();
  // axisadj overwrites the limits it is given, so it gets copies of the case's values.
  double lo = c.xmin, hi = c.xmax, span = 0, d = 0;
  int nt = 0;
  axisadj(lo, hi, span, d, nt);
  EXPECT_NEAR(lo, c.amin, 1e-12);
  EXPECT_NEAR(hi, c.amax, 1e-12);
  EXPECT_NEAR(d, c.delta, 1e-12);
  EXPECT_NEAR(span, c.amax - c.amin, 1e-12);
  EXPECT_EQ(nt, c.ntics);
}

INSTANTIATE_TEST_SUITE_P(Ranges, AxisAdj,
                         ::testing::Values(AdjCase{0.13, 0.87, 0.0, 1.0, 0.2, 6},
                                           AdjCase{0.0, 7.0, 0.0, 7.0, 1.0, 8},
                                           AdjCase{-1.2, 1.2, -1.5, 1.5, 0.5, 7},
                                           AdjCase{3.0, 3.0, 3.0, 3.0, 0.2, 1},
                                           AdjCase{0.0, 6.283185307179586, 0.0, 7.0, 1.0, 8},
                                           AdjCase{120.0, 480.0, 100.0, 500.0, 100.0, 5}));

TEST_F(Axes, CeilingAndFloor)
{
  // The negative arguments tell rounding up or down from truncation, which would turn -2.1 into -2
  // in both functions.
  EXPECT_EQ(iceiling(2.1), 3);
  EXPECT_EQ(iceiling(-2.1), -2);
  EXPECT_EQ(iceiling(4.0), 4);
  EXPECT_EQ(ifloor(2.9), 2);
  EXPECT_EQ(ifloor(-2.1), -3);
}

// Labels, found as the number strings drawn: plnumb at the same place with
// the expected digits gives the same strokes.
std::vector<std::array<double, 2>> draws_of(const std::vector<Prim> &m)
{
  std::vector<std::array<double, 2>> d;
  // Only the end points of draws are kept, so two pages compare equal even if their pen-up moves
  // differ.
  for (const Prim &p : m)
    if (p.arg == 2)
      d.push_back({p.x, p.y});
  return d;
}

// ndig is what xaxis is given and digits what the labels must show; they differ only for ndig -2,
// where 0.25 needs 2 digits and 0.125 needs 3. A negative length means an axis of that absolute
// length without its zero label.
struct AxisCase {
  double length, dann;
  int ndig;
  int ticks;
  int digits; // digits the labels are drawn with
};
class XAxis : public Axes, public ::testing::WithParamInterface<AxisCase>
{
};

TEST_P(XAxis, TicksAndLabels)
{
  const AxisCase &c = GetParam();
  xaxis(1.0, 1.0, c.length, 1.0, 0.0, c.dann, 0.1, c.ndig);
  // These strokes must be copied out before the second plopen, because the later call of motions()
  // is expected to return the hand-drawn page alone.
  const std::vector<std::array<double, 2>> got = draws_of(motions());

  // The same page drawn by hand from the layout rules.
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  const double len = std::fabs(c.length);
  plot(1.0, 1.0, 3);
  plot(1.0 + len, 1.0, 2);
  int ticks = 0;
  // Ticks are one unit apart. The extra half unit keeps the last tick despite rounding without
  // letting in another: length 5 gives k = 0 to 5, six ticks.
  for (int k = 0; 1.0 * k <= 0.5 + len; ++k, ++ticks) {
    plot(1.0 + k, 1.0 - 0.02, 3);
    plot(1.0 + k, 1.0 + 0.02, 2);
    const double v = k * c.dann;
    if (c.ndig < -2 || (std::fabs(v) < 1e-5 && c.length < 0))
      continue;
    // Digits before the point, less one. Half a unit of the last decimal is added first, so that a
    // value which rounds up to a new digit counts it: 9.96 with one decimal becomes 10.01 and
    // gives 1.
    const double lg =
        v == 0 ? 0 : std::trunc(std::max(std::log10(v + 0.5 / std::pow(10, std::max(c.digits, 0))), 0.0));
    // Label width in characters times the height 0.1. For 10 with one decimal it is 1 + 1 + 2 = 4
    // characters ("10.0"); with digits -1 there is no point, and 5 takes 0 - 1 + 2 = 1.
    const double w = (lg + c.digits + 2) * 0.1;
    plnumb(1.0 + k + 0.01 - w / 2, 1.0 - 0.21, 0.1, v, 0.0, c.digits);
  }
  EXPECT_EQ(ticks, c.ticks);
  const std::vector<std::array<double, 2>> want = draws_of(motions());
  // This has to stop the test on a mismatch, since the loop indexes both lists by the same i.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i][0], want[i][0], 1e-12) << i;
    EXPECT_NEAR(got[i][1], want[i][1], 1e-12) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, XAxis,
                         ::testing::Values(AxisCase{-5, 1, -1, 6, -1},  // labels 1..5, no zero label
                                           AxisCase{5, 1, -1, 6, -1},   // labels 0..5
                                           AxisCase{-5, 1, -3, 6, -3},  // ticks only
                                           AxisCase{4, 0.25, -2, 5, 2}, // automatic digits
                                           AxisCase{4, 0.125, -2, 5, 3}, AxisCase{4, 5, -2, 5, 1},
                                           AxisCase{3, 0.1, 1, 4, 1}));

TEST_F(Axes, YAxisLabelsRightAligned)
{
  yaxis(2.0, 1.0, 2.0, 1.0, -1.0, 1.0, 0.2, -1);
  // The first label "-1" ends 0.6 character heights left of the axis.
  const std::vector<std::array<double, 2>> got = draws_of(motions());
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  // One digit, (0 - 1 + 2) * 0.2, plus one more character for the minus sign: 0.4 in all. The
  // label thus starts at 2 - 0.12 - 0.4 = 1.48.
  const double w = (0 + -1 + 2) * 0.2 + 0.2;
  plot(2, 1, 3);
  plot(2, 3, 2);
  plot(2 - 0.04, 1, 3);
  plot(2 + 0.04, 1, 2);
  plnumb(2 - 0.12 - w, 1 - 0.1, 0.2, -1.0, 0, -1);
  const std::vector<std::array<double, 2>> want = draws_of(motions());
  // Only the axis line, the first tick and the first label are redrawn by hand, so the list is
  // compared with the beginning of the longer one from yaxis.
  ASSERT_GE(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i][0], want[i][0], 1e-12) << i;
    EXPECT_NEAR(got[i][1], want[i][1], 1e-12) << i;
  }
}

// Dashed curves: which parts of a straight line are drawn.
double drawn_length(const std::vector<Prim> &m)
{
  double len = 0, x = 0, y = 0;
  for (const Prim &p : m) {
    if (p.arg == 2)
      len += std::hypot(p.x - x, p.y - y);
    // The position advances on moves too, so gaps between dashes are skipped and not measured with
    // the next dash.
    x = p.x;
    y = p.y;
  }
  return len;
}

struct DashCase {
  int ilin;
  double length;
  double drawn; // absolute units
};
class XYLine : public Axes, public ::testing::WithParamInterface<DashCase>
{
};

TEST_P(XYLine, DrawnLength)
{
  const DashCase &c = GetParam();
  // The middle point lies on the line, so a dash may be drawn in two pieces there; the summed
  // length stays the same.
  const double x[3] = {1.0, 1.0 + c.length / 2, 1.0 + c.length}, y[3] = {1.0, 1.0, 1.0};
  xyline(3, x, y, 0.0, 1.0, 0.0, 1.0, c.ilin);
  EXPECT_NEAR(drawn_length(motions()), c.drawn, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Styles, XYLine,
                         ::testing::Values(DashCase{1, 4.0, 4.0}, DashCase{9, 4.0, 4.0}, // solid
                                           DashCase{2, 0.1, 0.1},             // shorter than one dash
                                           DashCase{2, 2.0, 10 * 0.15},       // ten periods of 0.2, dash 0.15
                                           DashCase{10, 2.0, 10 * 0.15},      // 10 is style 2 again
                                           DashCase{4, 0.7, 10 * 0.025},      // dashes of 0.025 every 0.075
                                           DashCase{5, 0.3, 0.025 + 0.175})); // dash-dot begins at its dot

TEST_F(Axes, DashRunsOnAcrossCorners)
{
  // An L-shaped curve: the dash that reaches the corner follows it round.
  const double x[3] = {1.0, 1.1, 1.1}, y[3] = {1.0, 1.0, 1.5};
  xyline(3, x, y, 0.0, 1.0, 0.0, 1.0, 2);
  const std::vector<Prim> m = motions();
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(m[1].arg, 2); // draw to the corner
  EXPECT_DOUBLE_EQ(m[1].x, 1.1);
  EXPECT_DOUBLE_EQ(m[1].y, 1.0);
  EXPECT_EQ(m[2].arg, 2); // and on up the second leg
  // Style 2 dashes are 0.15 long. The first leg uses 0.1, which leaves 0.05 for the second, ending
  // at y = 1.05.
  EXPECT_NEAR(m[2].y, 1.05, 1e-12);
}

// Contour lines.
struct ContourCase {
  const char *name;
  std::array<double, 4> f; // (1,1), (2,1), (1,2), (2,2)
  double level;
  int segments;
};
class Contour : public Axes, public ::testing::WithParamInterface<ContourCase>
{
};

TEST_P(Contour, Segments)
{
  const ContourCase &c = GetParam();
  const double x[4] = {0, 1, 0, 1}, y[4] = {0, 0, 1, 1};
  // The last four arguments are the origin and the scale of each axis; here they leave the
  // coordinates unchanged.
  cont_grid(2, 2, 2, 2, x, y, c.f.data(), c.level, 0.0, 0.0, 1.0, 1.0);
  int draws = 0;
  for (const Prim &p : motions())
    draws += p.arg == 2;
  EXPECT_EQ(draws, c.segments);
}

INSTANTIATE_TEST_SUITE_P(Cells, Contour,
                         ::testing::Values(ContourCase{"flat_at_level", {1, 1, 1, 1}, 1, 0},
                                           ContourCase{"ramp", {0, 1, 0, 1}, 0.5, 1},
                                           ContourCase{"saddle", {0, 1, 1, 0}, 0.5, 2},
                                           ContourCase{"corner_on_level", {1, 2, 0, 1}, 1, 1},
                                           ContourCase{"below_all", {2, 3, 4, 5}, 1, 0}),
                         [](const ::testing::TestParamInfo<ContourCase> &i) {
                           // GoogleTest builds the test's name from this string, so case names
                           // must be unique and hold only letters, digits and underscores.
                           return std::string(i.param.name);
                         });

TEST_F(Axes, CornerOnTheLevelCountsAsBelow)
{
  const double x[4] = {0, 1, 0, 1}, y[4] = {0, 0, 1, 1}, f[4] = {1, 2, 0, 1};
  // A corner equal to the level counts as below, so only (1,0) with value 2 is above. The line
  // crosses the two edges meeting there, at their far ends, and is logged as one move and one
  // draw.
  cont_grid(2, 2, 2, 2, x, y, f, 1.0, 10.0, 20.0, 2.0, 3.0);
  const std::vector<Prim> m = motions();
  ASSERT_EQ(m.size(), 2u);
  // Crossings at the corner (0,0) itself and at the corner (1,1).
  EXPECT_DOUBLE_EQ(m[0].x, (0 - 10.0) * 2.0);
  EXPECT_DOUBLE_EQ(m[0].y, (0 - 20.0) * 3.0);
  EXPECT_DOUBLE_EQ(m[1].x, (1 - 10.0) * 2.0);
  EXPECT_DOUBLE_EQ(m[1].y, (1 - 20.0) * 3.0);
}

// Band cutting.
struct Band {
  std::vector<double> xhi = std::vector<double>(64), yhi = std::vector<double>(64);
  std::vector<double> xlo = std::vector<double>(64), ylo = std::vector<double>(64);
  std::vector<double> xpt = std::vector<double>(256), ypt = std::vector<double>(256);
  std::vector<int> nvert = std::vector<int>(32);
  ContBand b;
  // The band's pointers refer to this object's own vectors. Resizing a vector, or copying the
  // object, would leave pointers to the wrong storage.
  Band()
  {
    b.xhi = xhi.data();
    b.yhi = yhi.data();
    b.xlo = xlo.data();
    b.ylo = ylo.data();
    b.xpt = xpt.data();
    b.ypt = ypt.data();
    b.nvert = nvert.data();
  }
  double area() const
  {
    // Shoelace sum over all polygons, whose vertices lie one after the other in xpt and ypt; s is
    // where polygon k starts. The area is signed, counter-clockwise positive, so polygons of
    // opposite turn would cancel.
    double a = 0;
    int s = 0;
    for (int k = 0; k < b.npoly; ++k) {
      const int n = b.nvert[k];
      for (int i = 0; i < n; ++i) {
        const int j = s + (i + 1) % n;
        a += 0.5 * (xpt[s + i] * ypt[j] - xpt[j] * ypt[s + i]);
      }
      s += n;
    }
    return a;
  }
};

TEST_F(Axes, QuadInsideAboveAndCut)
{
  const double xq[4] = {0, 1, 1, 0}, yq[4] = {0, 0, 1, 1};
  {
    Band band;
    const double f[4] = {1, 2, 3, 2};
    contquad(xq, yq, f, 0.0, 5.0, band.b);
    EXPECT_EQ(band.b.npoly, 1);
    EXPECT_EQ(band.b.nvert[0], 4);
    // A cell wholly inside the band comes back as one uncut polygon, with no points on either
    // level.
    EXPECT_EQ(band.b.nhi + band.b.nlo, 0);
  }
  {
    Band band;
    const double f[4] = {6, 7, 8, 7};
    contquad(xq, yq, f, 0.0, 5.0, band.b);
    EXPECT_EQ(band.b.npoly, 0);
  }
  {
    // f = x: the band 0.25..0.75 is the middle half of a convex cell, cut
    // into its four centroid triangles.
    Band band;
    const double f[4] = {0, 1, 1, 0};
    // The levels are passed in falling order here, yet the larger one must still end up as the
    // high side.
    contquad(xq, yq, f, 0.75, 0.25, band.b);
    EXPECT_EQ(band.b.npoly, 4);
    EXPECT_NEAR(band.area(), 0.5, 1e-3);
    // Cut points come in pairs, the two ends of each cut segment, so both counts must be even.
    EXPECT_EQ(band.b.nhi % 2, 0);
    EXPECT_EQ(band.b.nlo % 2, 0);
    for (int i = 0; i < band.b.nhi; ++i)
      EXPECT_NEAR(band.xhi[i], 0.75, 1e-3);
    for (int i = 0; i < band.b.nlo; ++i)
      EXPECT_NEAR(band.xlo[i], 0.25, 1e-3);
  }
}

TEST_F(Axes, ReflexQuadIsCutAlongItsDiagonal)
{
  // Arrow-head cell with a reflex corner at (0.5, 0.3).
  const double xq[4] = {0, 1, 0.5, 0.5}, yq[4] = {0, 0, 0.3, 1};
  const double xs[4] = {0, 1, 0.5, 0.5};
  Band band;
  contquad(xq, yq, xs, 0.2, 2.0, band.b); // f = x, band x >= 0.2
  // The diagonal from (0,0) to the reflex corner gives two triangles, and both reach beyond x =
  // 0.2, so each leaves one polygon.
  EXPECT_EQ(band.b.npoly, 2);
  for (int i = 0; i < band.b.npt; ++i)
    EXPECT_GE(band.xpt[i], 0.2 - 1e-3);
}

TEST_F(Axes, TriangleBand)
{
  const double xt[3] = {0, 1, 0}, yt[3] = {0, 0, 1}, ft[3] = {0, 1, 0};
  Band band;
  conttri(xt, yt, ft, 0.5, 2.0, band.b); // the part with x >= 0.5
  ASSERT_EQ(band.b.npoly, 1);
  EXPECT_EQ(band.b.nvert[0], 3);
  // What remains is the triangle (0.5,0), (1,0), (0.5,0.5), of area 0.5 * 0.5 / 2 = 0.125.
  EXPECT_NEAR(band.area(), 0.125, 1e-3);
  // One cut at the low level has two end points; the high level 2.0 is above every corner value
  // and cuts nothing.
  EXPECT_EQ(band.b.nlo, 2);
  EXPECT_EQ(band.b.nhi, 0);
}

} // namespace
