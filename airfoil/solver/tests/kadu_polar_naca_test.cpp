// The top of the viscous NACA 0012 polar (Mach 0.15, Reynolds number 6e6,
// envelope method, Ncrit 9) on the grid generator's default grid: from a
// stored state converged at 8 degrees (upper-side transition at 2 % of the
// chord) to 12 degrees, where the upper side separates laminar in a small
// bubble behind the leading edge and transition sits at 0.6 % of the
// chord.  The stagnation point moves there by several wall spacings, so
// the grid is smoothed on the way, and the bubble must survive it.  Both
// ways there, straight to 12 degrees and by 10 degrees, each run
// converges in a few Newton iterations and both reach the same answer.
// On the viscous benchmark's grid (261 x 40 as well, with 187 nodes on the
// element and 20 streamlines on each side of it) the pressure side stays
// laminar to within a few per cent of the chord of the trailing edge, close
// to separation there: the steps to 10 and 12 degrees converge as well.

#include "af_param.h"
#include "af_test_util.h"
#include "kadu_run.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Newton iterations a continued angle may take.
constexpr int POLAR_MAX_ITERATIONS = 20;

struct PolarPoint {
  double cl = 0.0, cd = 0.0, xtr_upper = -1.0;
  int iterations = 0;
};

// Sets the angle of attack (degrees) in the parameter file.
bool polar_set_angle(const std::string &file, double alpha_deg)
{
  MsParams p;
  bool error = false;
  if (msread(2, file, error, NGLX, 1, p) != AF_OK || error)
    return false;
  p.ALFAin = alpha_deg * std::acos(-1.0) / 180.0;
  return mswrit(2, file, 1, p) == AF_OK;
}

// One angle continued from the state in the working directory: the run
// must converge; lift and drag coefficients from the state it wrote, the
// upper side's transition point from its last report.
PolarPoint polar_run(double alpha_deg)
{
  PolarPoint pt;
  EXPECT_TRUE(polar_set_angle("kadu.naca", alpha_deg));
  const RunResult r = run_kadu({"naca", "100"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" Converged on tolerance"), std::string::npos) << r.out;
  for (const std::string &l : lines_of(r.out)) {
    pt.iterations += l.find(" rms(dR): ") != std::string::npos;
    if (l.rfind(" Side 1  free  transition at  X (x/c) i = ", 0) == 0)
      pt.xtr_upper = std::stod(l.substr(l.rfind('(') + 1, 6));
  }
  const CaseResult c = read_case_result("kdat.naca");
  const double q = 0.5 * RHOINF * QINF * QINF;
  pt.cl = c.cl;
  pt.cd = c.cdv / q;
  return pt;
}

// A scratch directory named `name` holding the stored case of data folder
// `data`, made the working directory; the directory before it.
std::filesystem::path polar_case(const std::string &name, const std::string &data)
{
  namespace fs = std::filesystem;
  const fs::path dir = fs::absolute(scratch(name));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char *f : {"kdat.naca", "kadu.naca"})
    fs::copy_file(data_path(data + "/" + f), dir / f);
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  return here;
}

TEST(KaduNacaPolar, EightDegreesContinuedToTwelveConvergesInFewIterationsBothWays)
{
  namespace fs = std::filesystem;
  struct Way {
    const char *name;
    std::vector<double> angles;
  };
  const Way ways[] = {{"straight", {12.0}}, {"by-ten", {10.0, 12.0}}};
  PolarPoint start, end[2];
  for (int w = 0; w < 2; ++w) {
    SCOPED_TRACE(ways[w].name);
    const fs::path here = polar_case(std::string("polar-") + ways[w].name, "naca-polar");
    const CaseResult c = read_case_result("kdat.naca");
    start.cl = c.cl;
    for (double a : ways[w].angles) {
      end[w] = polar_run(a);
      EXPECT_LE(end[w].iterations, POLAR_MAX_ITERATIONS) << a;
    }
    fs::current_path(here);
    if (::testing::Test::HasFailure())
      return;
  }
  // The stored state: 8 degrees, lift coefficient 0.88.
  EXPECT_NEAR(start.cl, 0.880, 0.005);
  // 12 degrees: lift slope between 0.095 and 0.120 per degree, transition
  // ahead of 1 % of the chord on the upper side.
  for (const PolarPoint &p : end) {
    const double slope = (p.cl - start.cl) / 4.0;
    EXPECT_TRUE(slope > 0.095 && slope < 0.120) << slope;
    EXPECT_TRUE(p.xtr_upper > 0.0 && p.xtr_upper < 0.01) << p.xtr_upper;
    EXPECT_TRUE(p.cd > 0.010 && p.cd < 0.016) << p.cd;
  }
  // The two ways end at the same state (up to the smoothing history of the
  // grid).
  EXPECT_NEAR(end[0].cl, end[1].cl, 0.001 * end[1].cl);
  EXPECT_NEAR(end[0].cd, end[1].cd, 0.01 * end[1].cd);
}

// The benchmark's grid from 8 to 10 and 12 degrees.  At 10 degrees the
// pressure side is laminar to the trailing edge; the first steps from 8
// degrees (transition at 98.6 % of the chord) carry its transition point
// forward over the stations near the trailing edge, and the separated
// turbulent run behind it once folded the wake's cells.  The lift slope is
// steep to 10 degrees (the laminar pressure side) and falls towards 12
// degrees.
TEST(KaduNacaPolar, BenchmarkGridEightDegreesContinuedToTenAndTwelveConverges)
{
  const std::filesystem::path here = polar_case("polar-bench", "naca-polar-bench");
  PolarPoint pt[3];
  const CaseResult c = read_case_result("kdat.naca");
  pt[0].cl = c.cl;
  pt[0].cd = c.cdv / (0.5 * RHOINF * QINF * QINF);
  for (int n = 1; n <= 2; ++n) {
    const double a = 8.0 + 2.0 * n;
    pt[n] = polar_run(a);
    EXPECT_LE(pt[n].iterations, POLAR_MAX_ITERATIONS) << a;
    if (::testing::Test::HasFailure())
      break;
  }
  std::filesystem::current_path(here);
  if (::testing::Test::HasFailure())
    return;
  EXPECT_NEAR(pt[0].cl, 0.880, 0.005);
  for (int n = 1; n <= 2; ++n) {
    const double slope = (pt[n].cl - pt[n - 1].cl) / 2.0;
    EXPECT_TRUE(slope > 0.080 && slope < 0.130) << n << " " << slope;
    EXPECT_TRUE(pt[n].xtr_upper > 0.0 && pt[n].xtr_upper < 0.02) << n << " " << pt[n].xtr_upper;
    EXPECT_TRUE(pt[n].cd > pt[n - 1].cd && pt[n].cd < 0.016) << n << " " << pt[n].cd;
  }
}

} // namespace
