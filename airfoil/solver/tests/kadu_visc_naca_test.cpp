// The converged viscous case: the grid generator's NACA 0012 at Mach 0.15,
// Reynolds number 6e6, free transition with Ncrit 9, continued from the
// converged inviscid state at 0 degrees to 2 and 4 degrees.

#include "af_param.h"
#include "af_test_util.h"
#include "kadu_run.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

#ifdef KADI_EXE
const double PI = std::acos(-1.0);

bool set_case(const std::string &file, double alpha_deg, double reyn, int ktrtyp = 1)
{
  MsParams p;
  bool error = false;
  if (msread(2, file, error, NGLX, 1, p) != AF_OK || error)
    return false;
  p.ALFAin = alpha_deg * PI / 180.0;
  p.MACHin = 0.15;
  p.REYNin = reyn;
  p.KTRTYP = ktrtyp;
  return mswrit(2, file, 1, p) == AF_OK;
}

struct Viscous {
  double alpha, cl, cdv, cdnear, xtr[2];
};

// Coefficients from the state file, transition points from the last report
// of the run's output.
Viscous read_viscous(const std::string &file, const std::string &out)
{
  int unit = 1;
  EXPECT_EQ(input(unit, file), AF_OK);
  const double q = 0.5 * RHOINF * QINF * QINF;
  Viscous v{ALFA * 180.0 / PI, LIFT / q, CDV / q, (CDP + CDF) / q, {-1.0, -1.0}};
  for (const std::string &l : lines_of(out))
    for (int s = 1; s <= 2; ++s)
      if (l.rfind(" Side " + std::to_string(s) + "  free  transition at  X (x/c) i = ", 0) == 0)
        v.xtr[s - 1] = std::stod(l.substr(l.rfind('(') + 1, 6));
  return v;
}
#endif

#ifdef KADI_EXE
const double ALPHAS[3] = {0.0, 2.0, 4.0};
const std::string NOTICE = "OSMAP:  OS database file not found: ";

// The three angles with one transition method, each continued from the
// state the last run left.  notices: the lines of the missing-table notice
// per run.
void run_series(int ktrtyp, Viscous res[3], int notices[3])
{
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(set_case("kadu.naca", ALPHAS[k], 6.0e6, ktrtyp));
    const RunResult r = run_kadu({"naca", "100"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" Converged on tolerance"), std::string::npos) << r.out;
    const size_t init = r.out.find("\n Initializing BL ...\n");
    EXPECT_EQ(init != std::string::npos, k == 0) << r.out;
    notices[k] = 0;
    for (const std::string &l : lines_of(r.out))
      notices[k] += l.rfind(NOTICE, 0) == 0;
    res[k] = read_viscous("kdat.naca", r.out);
    std::printf("  KTRTYP %d  alpha %4.1f  CL %8.5f  CD %8.6f  (CDP+CDF)/q %8.6f  x_tr/c %6.4f %6.4f\n",
                ktrtyp, res[k].alpha, res[k].cl, res[k].cdv, res[k].cdnear, res[k].xtr[0], res[k].xtr[1]);
  }
}
#endif

TEST(KaduNacaViscous, ConvergedCasesAtZeroTwoAndFourDegrees)
{
#ifndef KADI_EXE
  GTEST_SKIP() << "the grid generator is not built";
#else
  namespace fs = std::filesystem;
  const fs::path dir = fs::absolute(scratch("kadi-naca"));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(KADI_DATA) / "blade.naca", dir / "blade.naca");
  const std::string here = fs::current_path().string();
  fs::current_path(dir);
  write_file("answers", "NACA 0012\n1\n0\n2\n\n3\n14\n4\n5\n1\n5\n\n0\n");
  const RunResult grid = spawn_program(KADI_EXE, {"naca", "noplot"}, "answers", "kadi.out");
  ASSERT_EQ(grid.status, 0) << grid.out;
  ASSERT_TRUE(set_case("kadu.naca", 0.0, 0.0));
  RunResult r = run_kadu({"naca", "60"});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_NE(r.out.find(" Converged on tolerance"), std::string::npos) << r.out;
  fs::copy_file("kdat.naca", "kdat.inviscid");

  // Envelope method, without a stability table: the frequency bookkeeping
  // still asks for one, and the notice comes once per run.
  const char *env = std::getenv("KADU_OSMAP");
  const bool no_table = !fs::exists(KADU_OSMAP_DEFAULT) && (env == nullptr || !fs::exists(env));
  Viscous res[3];
  int notices[3];
  run_series(1, res, notices);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(notices[k], no_table ? 1 : 0) << ALPHAS[k];
  for (const Viscous &v : res) {
    EXPECT_TRUE(v.cdv > 0.005 && v.cdv < 0.007) << v.alpha << " " << v.cdv;
    EXPECT_LE(std::fabs(v.cdv - v.cdnear), 0.1 * v.cdv) << v.alpha;
    for (double x : v.xtr)
      EXPECT_TRUE(x > 0.0 && x < 1.0) << v.alpha << " " << x;
  }
  for (int k = 1; k < 3; ++k) {
    double slope = (res[k].cl - res[k - 1].cl) / (res[k].alpha - res[k - 1].alpha);
    EXPECT_TRUE(slope > 0.095 && slope < 0.120) << slope;
    EXPECT_LT(res[k].xtr[0], res[k - 1].xtr[0]);
    EXPECT_GE(res[k].xtr[1], res[k - 1].xtr[1]);
  }
  EXPECT_NEAR(res[0].xtr[0], res[0].xtr[1], 0.01);
  EXPECT_TRUE(res[0].xtr[0] > 0.2 && res[0].xtr[0] < 0.7);

  fs::current_path(here);
#endif
}

} // namespace
