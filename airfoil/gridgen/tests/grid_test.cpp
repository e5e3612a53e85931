// The grid of option 2 and the case files of options 4 and 14, checked
// through the solver's own readers of the files kadi writes.
#include "gridgen_test_util.h"

#include "af_param.h"
#include "af_spline.h"

#include <algorithm>
#include <filesystem>

using namespace kadi_test;

namespace
{

std::string data_file(const std::string &name)
{
  return read_file(std::string(AT_TEST_DATA_DIR) + "/" + name);
}

// NACA 0012 with one lower-side point near x = 0.7 doubled: a corner.
std::string naca_with_corner()
{
  Points p = naca0012();
  std::size_t k = 0;
  double best = 1e9;
  for (std::size_t i = p.size() / 2 + 1; i < p.size(); ++i)
    if (std::fabs(p[i].first - 0.7) < best) {
      best = std::fabs(p[i].first - 0.7);
      k = i;
    }
  p.insert(p.begin() + static_cast<long>(k), p[k]);
  return points_text(p);
}

// NACA 0012 with point k (from 1, counted as in the file) given three
// times in a row: one point of the contour, a corner of its splines as a
// point given twice.
std::string naca_with_tripled_point(std::size_t k)
{
  Points p = naca0012();
  p.insert(p.begin() + static_cast<long>(k - 1), 2, p[k - 1]);
  return points_text(p);
}

// Runs kadi on the blade text at alpha: option 2 (spacing accepted), an
// unsmoothed kdat.<case>, then after option 3 a second file kdat.smooth.
RunResult run_grid(const ScratchDir &dir, const std::string &blade, const std::string &alpha)
{
  write_file(dir.file("blade.sec"), blade);
  return run_kadi(dir, {"sec", "noplot"}, "section\n1\n" + alpha + "\n2\n\n4\nn\n15\nsmooth\n3\n4\n0\n");
}

// Loads a state file into the blocks.
::testing::AssertionResult load(const std::string &path)
{
  int unit = 1;
  const int st = input(unit, path);
  if (st != AF_OK)
    return ::testing::AssertionFailure() << "input(" << path << ") = " << st;
  return ::testing::AssertionSuccess();
}

// Prompts end without a line end: messages can follow them on a line.
bool contains(const std::string &text, const std::string &what)
{
  return text.find(what) != std::string::npos;
}

double psilev(int j)
{
  return stats.RSTATE(103 + j);
}

// Signed area of cell (i, j), nodes taken counter-clockwise.
double cell_area(int i, int j)
{
  const double x[4] = {statr.X(i, j), statr.X(i + 1, j), statr.X(i + 1, j + 1), statr.X(i, j + 1)};
  const double y[4] = {statr.Y(i, j), statr.Y(i + 1, j), statr.Y(i + 1, j + 1), statr.Y(i, j + 1)};
  double a = 0;
  for (int k = 0; k < 4; ++k)
    a += x[k] * y[(k + 1) % 4] - x[(k + 1) % 4] * y[k];
  return 0.5 * a;
}

// The loaded grid: no crossed cell, levels rising, wall nodes on the
// contour (except behind a corner).  The algebraic grid (before
// smoothing) interpolates the streamlines linearly in the stream-function
// level at equal node index; where the stagnation point lies off the nose
// the wall there runs back against the flow and the first few cells next
// to it may fold across the tubes: near_stagnation tolerates folds within
// five nodes of the stagnation node and nothing else.
void check_grid(const std::string &what, bool near_stagnation = false)
{
  SCOPED_TRACE(what);
  const int ii = II(), jj = JJ(), jw = stati.JELS(1);
  int bad = 0;
  for (int j = 1; j < jj; ++j)
    for (int i = 1; i < ii; ++i) {
      const double a = cell_area(i, j);
      if (j == jw - 1 ? a < 0.0 : a <= 0.0) {
        if (near_stagnation && std::abs(i - stati.ILE(1)) <= 5)
          continue;
        ++bad;
      }
    }
  EXPECT_EQ(bad, 0) << "crossed cells";
  for (int j = 1; j < jj; ++j) {
    if (j == jw - 1)
      EXPECT_EQ(psilev(j), psilev(j + 1));
    else
      EXPECT_LT(psilev(j), psilev(j + 1)) << j;
  }
  const int nb = stati.NPT(1);
  const double *xb = statr.XPT.col(1), *xbp = statr.XPTS.col(1), *yb = statr.YPT.col(1),
               *ybp = statr.YPTS.col(1), *sb = statr.SPT.col(1);
  double worst = 0.0;
  for (int s = 1; s <= 2; ++s) {
    const int j = s == 1 ? jw : jw - 1;
    const int c = stati.IFIXS(s);
    for (int k = 1; k <= stati.NSURF(1); ++k) {
      if (c != 0 && k > c && k < stati.NSURF(1))
        continue; // behind the corner: on the side's streamline
      const int i = stati.ILE(1) + k - 1;
      const double px = statr.X(i, j), py = statr.Y(i, j);
      int near = 1;
      for (int m = 1; m <= nb; ++m)
        if (std::hypot(xb[m - 1] - px, yb[m - 1] - py) < std::hypot(xb[near - 1] - px, yb[near - 1] - py))
          near = m;
      double t = sb[near - 1];
      nearpt(px, py, t, xb, xbp, yb, ybp, sb, nb);
      // Polish the foot point beyond nearpt's own tolerance.
      for (int it = 0; it < 8; ++it) {
        const double dx = seval(t, xb, xbp, sb, nb) - px, dy = seval(t, yb, ybp, sb, nb) - py;
        const double xd = deval(t, xb, xbp, sb, nb), yd = deval(t, yb, ybp, sb, nb);
        const double g = dx * xd + dy * yd;
        const double gd = xd * xd + yd * yd + dx * d2val(t, xb, xbp, sb, nb) + dy * d2val(t, yb, ybp, sb, nb);
        t -= g / gd;
      }
      worst = std::max(worst, std::hypot(seval(t, xb, xbp, sb, nb) - px, seval(t, yb, ybp, sb, nb) - py));
    }
  }
  EXPECT_LT(worst, 1e-9);
}

} // namespace

TEST(Grid, FixtureCopiesMatchTheirFormulas)
{
  EXPECT_EQ(data_file("blade.rae"), points_text(rae_like()));
}

// The default parameters on NACA 0012 at 4 degrees: counts, levels and
// the initial state as the solver reads them.
TEST(Grid, DefaultCase)
{
  ScratchDir dir;
  write_file(dir.file("blade.naca"), data_file("blade.naca"));
  const RunResult r =
      run_kadi(dir, {"naca", "noplot"}, "NACA 0012\n1\n4\n2\n\n3\n14\n4\n15\nagain\n4\n5\n1\n5\n\n0\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char *line :
       {" Generating unresolved point spacings ...",
        " is ilLE ilTE NLIN  1    2    3    4     41 181  41   0",
        " is ilLE ilTE NLIN  2    2    3    4     41 181  41   0",
        " Number of streamlines :  40  ( max:  80 )", " Number of normal lines: 261  ( max: 501 )",
        " Smoothing grid ...", " Writing file kadu.naca ..."})
    EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
  EXPECT_EQ(r.out.find("SGFUDG: Increasing"), std::string::npos);
  EXPECT_EQ(r.out.find("Smooth grid first?"), std::string::npos); // smoothed already
  // The adjusted counts equal the first ones: each listing line twice.
  const std::string l1 = " is ilLE ilTE NLIN  1    2    3    4     41 181  41   0";
  EXPECT_NE(r.out.find(l1, r.out.find(l1) + 1), std::string::npos);
  // A second option 4 writes the same bytes.
  const std::string kdat = read_file(dir.file("kdat.naca"));
  EXPECT_FALSE(kdat.empty());
  EXPECT_EQ(kdat, read_file(dir.file("kdat.again")));

  ASSERT_TRUE(load(dir.file("kdat.naca")));
  EXPECT_EQ(II(), 261);
  EXPECT_EQ(JJ(), 40);
  EXPECT_EQ(NBL(), 1);
  EXPECT_EQ(stati.JELS(1), 18);
  EXPECT_EQ(stati.ILE(1), 41);
  EXPECT_EQ(stati.NSURF(1), 181);
  EXPECT_EQ(stati.NWAKE(1), 41);
  EXPECT_EQ(stati.ISID3(1), 223);
  EXPECT_EQ(stati.ISID3(2), 223);
  EXPECT_EQ(stati.KFREQ(1), 0);
  EXPECT_EQ(psilev(1), 0.0);
  EXPECT_EQ(psilev(40), 1.0);
  EXPECT_EQ(psilev(17), psilev(18));
  double sum = 0;
  for (int j = 1; j < 40; ++j)
    sum += statr.SLV(j);
  EXPECT_NEAR(sum, 1.0, 1e-12);
  EXPECT_EQ(stats.RSTATE(28), stats.RSTATE(21) * stats.RSTATE(22) * stats.RSTATE(27));
  int wrong = 0;
  for (int j = 1; j < 40; ++j)
    for (int i = 1; i < 261; ++i) {
      if (j == 17)
        continue; // the element's slit has no cell values
      if (statr.QC1(i, j) != 1.0 || statr.QC2(i, j) != 2.5000000000000004)
        ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  for (int s = 1; s <= 2; ++s) {
    EXPECT_EQ(stats.SDC(s), stats.UEL3(1));
    for (int i = 1; i <= 261; ++i)
      EXPECT_EQ(statr.BLV5(i, s), 1.0) << i; // stagnation density ratio
    // Wake offsets are half the gap of the two wake streamlines; the
    // displacement thickness starts from them.
    const int i = 261;
    const double g = 0.5 * std::hypot(statr.X(i, 18) - statr.X(i, 17), statr.Y(i, 18) - statr.Y(i, 17));
    EXPECT_EQ(statr.SVB(i, s), g);
    EXPECT_EQ(statr.BLV2(i, s), g);
    EXPECT_EQ(statr.BLV1(i, s), 0.0);
  }
  check_grid("NACA 0012 at 4 degrees, smoothed");

  bool error = false;
  MsParams p;
  ASSERT_EQ(msread(2, dir.file("kadu.naca"), error, NGLX, 1, p), AF_OK);
  EXPECT_FALSE(error);
  ASSERT_EQ(p.NVAR, 4);
  ASSERT_EQ(p.NCON, 4);
  const int codes[4] = {3, 4, 5, 7};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(p.IGVAR[k], codes[k]);
    EXPECT_EQ(p.IGCON[k], codes[k]);
  }
  EXPECT_DOUBLE_EQ(p.MACHin, 0.05);
  EXPECT_NEAR(p.ALFAin, 4.0 * AF_DEGREE, 1e-9);
  EXPECT_EQ(p.ISMOM, 3);
  EXPECT_EQ(p.IFFBC, 2);
  // The file keeps four decimals of the doublet strengths.
  EXPECT_NEAR(p.DOUXin, stats.RSTATE(35), 1e-4);
  EXPECT_NEAR(p.DOUYin, stats.RSTATE(36), 1e-4);
  EXPECT_DOUBLE_EQ(p.ACRIT, 9.0);
  EXPECT_EQ(p.KTRTYP, 1);
  EXPECT_EQ(p.XTR[0], 1.0);
  EXPECT_EQ(p.XTR[1], 1.0);
  EXPECT_DOUBLE_EQ(p.MCRIT, 0.97);
  EXPECT_DOUBLE_EQ(p.MUCON, -1.2);
  EXPECT_EQ(p.NMODN, 0);
  EXPECT_EQ(p.NPOSN, 0);
  // kadu before kdat: the state file carries its settings.
  EXPECT_DOUBLE_EQ(MCRIT(), 0.97);
  EXPECT_DOUBLE_EQ(ACRIT(), 9.0);
  EXPECT_EQ(KTRTYP(), 1);
}

// Valid grids before and after smoothing on several sections.
TEST(Grid, ValidOnSections)
{
  const struct {
    const char *what;
    std::string blade;
    const char *alpha;
    int corner; // the side with a corner, 0 for none
  } cases[] = {{"NACA 0012 at 0", data_file("blade.naca"), "0", 0},
               {"NACA 0012 at 4", data_file("blade.naca"), "4", 0},
               {"RAE-like at 2", data_file("blade.rae"), "2", 0},
               {"NACA 0012 with a corner at 4", naca_with_corner(), "4", 2},
               {"NACA 0012 with point 41 three times at 4", naca_with_tripled_point(41), "4", 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const RunResult r = run_grid(dir, c.blade, c.alpha);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Smooth grid first?  Y"));
    for (const char *file : {"kdat.sec", "kdat.smooth"}) {
      ASSERT_TRUE(load(dir.file(file)));
      check_grid(file, std::string(file) == "kdat.sec" && std::string(c.alpha) != "0");
      for (int side = 1; side <= 2; ++side)
        if (side == c.corner)
          EXPECT_GT(stati.IFIXS(side), 0) << side;
        else
          EXPECT_EQ(stati.IFIXS(side), 0) << side;
    }
  }
}

// The spacing editor driven by its menu.
TEST(Grid, SpacingEditor)
{
  ScratchDir dir;
  write_file(dir.file("blade.naca"), data_file("blade.naca"));
  const RunResult r =
      run_kadi(dir, {"naca", "noplot"}, "NACA 0012\n1\n4\n2\nD\n0.3 0.6\nC\n0\nU\n0.6 0.2 2\n\n8\n0\ny\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char *line : {" Enter new  dsLE/dsAvg, dsTE/dsAvg    0.4000   0.8000",
                           " Enter new curvature exponent (0 to ~5)   1.0000",
                           " Enter new upper s/smax limits, local/avg spacing ratio  1.0000  1.0000   0.000",
                           "     dsLE/dsAvg = 0.3000   dsTE/dsAvg = 0.6000    curvature exponent =   0.0001",
                           "  U: refinement between s/smax =  0.2000  0.6000     dsLoc/dsAvg =   2.000"})
    EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
  EXPECT_NE(r.out.find("  U: dsLE/dsAvg =  0.300"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  L: dsLE/dsAvg =  0.300"), std::string::npos) << r.out;
  // Option 8 keeps the edited values.
  const std::string par = read_file(dir.file("gridpar.naca"));
  EXPECT_NE(par.find("0.3"), std::string::npos) << par;
}

// Sizes beyond the arrays are refused and leave no grid.
TEST(Grid, RefusedSizes)
{
  const struct {
    const char *edit;
    const char *count_line;
    const char *msg;
    bool refused;
  } cases[] = {
      {"N 421", " Number of normal lines: 501  ( max: 501 )", nullptr, false},
      {"N 423", " Number of normal lines: 503  ( max: 501 )",
       "***  Number of normal lines exceeds array size", true},
      {"T 41\nB 40", " Number of streamlines :  81  ( max:  80 )",
       "***  Number of streamlines exceeds array size", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.edit);
    ScratchDir dir;
    write_file(dir.file("blade.naca"), data_file("blade.naca"));
    const RunResult r =
        run_kadi(dir, {"naca", "noplot"},
                 std::string("NACA 0012\n1\n4\n7\n") + c.edit + "\n\n2\n\n3\n4\nn\n5\n\n0\ny\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, c.count_line)) << r.out;
    if (c.refused) {
      EXPECT_TRUE(contains(r.out, c.msg));
      EXPECT_TRUE(contains(r.out, "***  Grid not generated"));
      int n = 0;
      for (std::size_t p = r.out.find("***  Grid not initialized"); p != std::string::npos;
           p = r.out.find("***  Grid not initialized", p + 1))
        ++n;
      EXPECT_EQ(n, 3);
      EXPECT_FALSE(std::filesystem::exists(dir.file("kdat.naca")));
    } else {
      EXPECT_TRUE(std::filesystem::exists(dir.file("kdat.naca")));
    }
  }
}

// A failed write: the writer's message, the menu again, still unsaved.
TEST(Grid, FailedWriteKeepsUnsaved)
{
  ScratchDir dir;
  write_file(dir.file("blade.naca"), data_file("blade.naca"));
  const RunResult r = run_kadi(dir, {"naca", "noplot"}, "NACA 0012\n1\n4\n2\n\n15\nnodir/x\n4\nn\n0\nn\n0\n");
  // The write failed and the grid is still unsaved at the end: status 1.
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("OUTPUT"), std::string::npos) << r.out;
  // Quit asks twice: the first "n" returns to the menu, the end of the
  // input then takes the default.
  int asks = 0;
  for (std::size_t p = r.out.find("kdat.xxx not saved.  Really quit ?  Y"); p != std::string::npos;
       p = r.out.find("kdat.xxx not saved.  Really quit ?  Y", p + 1))
    ++asks;
  EXPECT_EQ(asks, 2);
}

// The end of the input: the editor accepts, the smoothing question takes
// its default Y, the quit question too (status 1 while the grid is not
// saved); the case file is complete.
TEST(Grid, EndOfInputTakesTheDefaults)
{
  ScratchDir dir;
  write_file(dir.file("blade.naca"), data_file("blade.naca"));
  const RunResult r = run_kadi(dir, {"naca", "noplot"}, "NACA 0012\n1\n4\n2\n");
  // The grid was made but never saved: the run ends with status 1.
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, " Number of normal lines: 261  ( max: 501 )"));
  EXPECT_TRUE(contains(r.out, "kdat.xxx not saved.  Really quit ?  Y"));
  const RunResult w = run_kadi(dir, {"naca", "noplot"}, "NACA 0012\n1\n4\n2\n\n4\n");
  ASSERT_EQ(w.status, 0) << w.out << w.err;
  EXPECT_TRUE(contains(w.out, "Smooth grid first?  Y"));
  EXPECT_TRUE(contains(w.out, "Dmax ="));       // the smoother ran
  EXPECT_FALSE(contains(w.out, "Really quit")); // saved
  ASSERT_TRUE(load(dir.file("kdat.naca")));
  check_grid("smoothed at the end of the input");
}
