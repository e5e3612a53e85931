// The top of the viscous NACA 0012 polar (Mach 0.15, Reynolds number 6e6,
// envelope method, Ncrit 9) on the grid generator's default grid: from a
// stored state converged at 8 degrees (upper-side transition at 2 % of the
// chord) to 12 degrees, where the upper side separates laminar in a small
// bubble behind the leading edge and transition sits at 0.6 % of the
// chord.  The stagnation point moves there by several wall spacings, so
// the grid is smoothed on the way, and the bubble must survive it.  Both
// ways there, straight to 12 degrees and by 10 degrees, each run
// converges in a few Newton iterations and both reach the same answer.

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
    const fs::path dir = fs::absolute(scratch(std::string("polar-") + ways[w].name));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char *f : {"kdat.naca", "kadu.naca"})
      fs::copy_file(data_path(std::string("naca-polar/") + f), dir / f);
    const fs::path here = fs::current_path();
    fs::current_path(dir);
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

} // namespace
