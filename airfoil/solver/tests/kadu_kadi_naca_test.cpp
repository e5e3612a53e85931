// The whole program on the grid generator's NACA 0012 case, inviscid: the
// shared state converged at zero incidence, then 2, -2 and 4 degrees, each
// continued from the last state, with the thin-airfoil lift slope, lift
// symmetric in the incidence and no drag.

#include "af_io.h"
#include "af_test_util.h"
#include "kadu_kadi_naca.h"
#include "kadu_run.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

#ifdef KADI_EXE
const double PI = std::acos(-1.0);
#endif

// Makes the shared case afresh (see kadu_kadi_naca.h); CTest runs it before
// the tests that start from it.
TEST(KaduNacaCase, KadiGridAndInviscidStateAtZeroIncidence)
{
#ifndef KADI_EXE
  GTEST_SKIP() << "the grid generator is not built";
#else
  kadi_naca::make_case();
  ASSERT_FALSE(HasFatalFailure());
  const CaseResult r = read_case_result((kadi_naca::case_dir() / "kdat.inviscid").string());
  EXPECT_LT(std::fabs(r.cl), 0.002);
#endif
}

TEST(KaduNaca, InviscidSolutionConvergesWithTheThinAirfoilLiftSlope)
{
#ifndef KADI_EXE
  GTEST_SKIP() << "the grid generator is not built";
#else
  const std::filesystem::path dir = kadi_naca::copy_case("kadi-naca");
  ASSERT_FALSE(HasFatalFailure());
  kadi_naca::InDir in(dir);
  const double mach = 0.15, slope = 2.0 * PI * (1.0 + 0.77 * 0.12) / std::sqrt(1.0 - mach * mach);
  CaseResult res[4];
  const double alphas[4] = {0.0, 2.0, -2.0, 4.0};
  for (int k = 0; k < 4; ++k) {
    if (k > 0) {
      ASSERT_TRUE(kadi_naca::set_case("kadu.naca", alphas[k], mach, 0.0));
      const RunResult r = run_kadu({"naca", "60"});
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_NE(r.out.find(" Converged on tolerance"), std::string::npos) << r.out;
      // The density and area measures fall, iteration by iteration, once
      // they are small.
      const std::vector<double> dr = kadi_naca::density_history(r.out);
      for (std::size_t m = 1; m < dr.size(); ++m)
        if (dr[m - 1] < 1e-3) {
          EXPECT_LT(dr[m], dr[m - 1]) << r.out;
        }
    }
    res[k] = read_case_result("kdat.naca");
    std::printf("  alpha %5.1f  CL %9.6f  CDP/q %10.3e  CDW/q %g  iterations %d\n", res[k].alpha * 180 / PI,
                res[k].cl, res[k].cdp, res[k].cdw, res[k].itot);
    EXPECT_EQ(res[k].cdw, 0.0);
    EXPECT_EQ(res[k].cdv, 0.0);
    EXPECT_LT(std::fabs(res[k].cdp), 0.003);
  }
  EXPECT_LT(std::fabs(res[0].cl), 0.002);
  EXPECT_NEAR(res[2].cl, -res[1].cl, 0.002);
  EXPECT_NEAR(res[1].cl / res[1].alpha, slope, 0.05 * slope);
  EXPECT_NEAR(res[3].cl / res[3].alpha, slope, 0.05 * slope);
#endif
}

} // namespace
