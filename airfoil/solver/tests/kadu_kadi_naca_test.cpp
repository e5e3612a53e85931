// The whole program on the grid generator's NACA 0012 case, inviscid: the
// shared state converged at zero incidence, then 2, -2 and 4 degrees, each
// continued from the last state (one test each), with the thin-airfoil lift
// slope, lift symmetric in the incidence and no drag.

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

#ifdef KADI_EXE
const double MACH = 0.15;

// The thin-airfoil lift slope with the thickness correction, per radian.
double lift_slope()
{
  return 2.0 * PI * (1.0 + 0.77 * 0.12) / std::sqrt(1.0 - MACH * MACH);
}

// A converged inviscid state has no drag.
void check_no_drag(const CaseResult &r)
{
  std::printf("  alpha %5.1f  CL %9.6f  CDP/q %10.3e  CDW/q %g  iterations %d\n", r.alpha * 180 / PI, r.cl,
              r.cdp, r.cdw, r.itot);
  EXPECT_EQ(r.cdw, 0.0);
  EXPECT_EQ(r.cdv, 0.0);
  EXPECT_LT(std::fabs(r.cdp), 0.003);
}

// One incidence continued from the last state: it converges, and the
// density and area measures fall, iteration by iteration, once they are
// small.
void run_incidence(double alpha_deg)
{
  ASSERT_TRUE(kadi_naca::set_case("kadu.naca", alpha_deg, MACH, 0.0));
  const RunResult r = run_kadu({"naca", "60"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" Converged on tolerance"), std::string::npos) << r.out;
  const std::vector<double> dr = kadi_naca::density_history(r.out);
  for (std::size_t m = 1; m < dr.size(); ++m)
    if (dr[m - 1] < 1e-3) {
      EXPECT_LT(dr[m], dr[m - 1]) << r.out;
    }
  check_no_drag(read_case_result("kdat.naca"));
}

// The inviscid series: 2, -2 and 4 degrees, each continued from the last.
const std::vector<kadi_naca::Stage> &inviscid_chain()
{
  static const std::vector<kadi_naca::Stage> chain = {
      {"inviscid+2", "", [] { run_incidence(2.0); }},
      {"inviscid-2", "inviscid+2", [] { run_incidence(-2.0); }},
      {"inviscid+4", "inviscid-2", [] { run_incidence(4.0); }},
  };
  return chain;
}

// Makes the stage afresh and returns the result it left.
CaseResult inviscid_stage(const std::string &name)
{
  kadi_naca::make_stage(inviscid_chain(), name);
  return read_case_result((kadi_naca::stage_dir(name) / "kdat.naca").string());
}
#endif

TEST(KaduNaca, InviscidStateAtZeroIncidenceHasNoLiftAndNoDrag)
{
#ifndef KADI_EXE
  GTEST_SKIP() << "the grid generator is not built";
#else
  const std::filesystem::path dir = kadi_naca::shared_case();
  ASSERT_FALSE(HasFatalFailure());
  const CaseResult r = read_case_result((dir / "kdat.inviscid").string());
  check_no_drag(r);
  EXPECT_LT(std::fabs(r.cl), 0.002);
#endif
}

TEST(KaduNaca, InviscidAtTwoDegreesHasTheThinAirfoilLiftSlope)
{
#ifndef KADI_EXE
  GTEST_SKIP() << "the grid generator is not built";
#else
  const CaseResult r = inviscid_stage("inviscid+2");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NEAR(r.cl / r.alpha, lift_slope(), 0.05 * lift_slope());
#endif
}

TEST(KaduNaca, InviscidAtMinusTwoDegreesHasTheOppositeLift)
{
#ifndef KADI_EXE
  GTEST_SKIP() << "the grid generator is not built";
#else
  const CaseResult r = inviscid_stage("inviscid-2");
  ASSERT_FALSE(HasFatalFailure());
  const CaseResult up =
      read_case_result((kadi_naca::need_stage(inviscid_chain(), "inviscid+2") / "kdat.naca").string());
  EXPECT_NEAR(r.cl, -up.cl, 0.002);
#endif
}

TEST(KaduNaca, InviscidAtFourDegreesHasTheThinAirfoilLiftSlope)
{
#ifndef KADI_EXE
  GTEST_SKIP() << "the grid generator is not built";
#else
  const CaseResult r = inviscid_stage("inviscid+4");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NEAR(r.cl / r.alpha, lift_slope(), 0.05 * lift_slope());
#endif
}

TEST(KaduNaca, ZeroIterationRunKeepsTheInviscidForces)
{
#ifndef KADI_EXE
  GTEST_SKIP() << "the grid generator is not built";
#else
  const std::filesystem::path dir = kadi_naca::need_stage(inviscid_chain(), "inviscid+4");
  ASSERT_FALSE(HasFatalFailure());
  kadi_naca::check_zero_iteration_run(dir);
#endif
}

// Ninety degrees from the state converged at zero incidence: every
// iteration smooths the grid, and the state the run writes, marked
// converged when it was read, is not converged after them.
TEST(KaduNaca, NinetyDegreesFromTheConvergedStateEndsNotConverged)
{
#ifndef KADI_EXE
  GTEST_SKIP() << "the grid generator is not built";
#else
  const std::filesystem::path dir = kadi_naca::copy_case("naca-ninety");
  ASSERT_FALSE(HasFatalFailure());
  kadi_naca::InDir in(dir);
  int unit = 1;
  ASSERT_EQ(input(unit, "kdat.naca"), AF_OK);
  ASSERT_EQ(LCONV(), -1);
  ASSERT_TRUE(kadi_naca::set_case("kadu.naca", 90.0, MACH, 0.0));
  const RunResult r = run_kadu({"naca", "3"});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find(" Not converged after 3 iterations:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Converged on tolerance"), std::string::npos) << r.out;
  ASSERT_EQ(input(unit, "kdat.naca"), AF_OK);
  EXPECT_EQ(LCONV(), 0);
#endif
}

} // namespace
