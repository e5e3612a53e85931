// A converged viscous state is a fixed point of the Newton iteration: the
// NACA 0012 at 4 degrees, Mach 0.15, Reynolds number 6e6 (envelope method)
// on the grid generator's default grid, iterated until its forces no longer
// changed in the fourteenth digit, keeps its lift and drag when the program
// takes it through further iterations.  The forces are those the state was
// saved with, so any change in the residuals, their linearisation, the
// block solve or the update that moves the converged answer shows here.

#include "kadu_run.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace
{

// Lift and drag (friction and pressure, plus wave drag) over the dynamic
// pressure of a viscous state file.
struct FixedPointForces {
  double cl, cd;
};

FixedPointForces fixed_point_forces(const std::string &file)
{
  const CaseResult r = read_case_result(file);
  const double q = 0.5 * RHOINF * QINF * QINF;
  return {r.cl, r.cdv / q + r.cdw};
}

TEST(KaduFixedPoint, ConvergedViscousStateKeepsItsLiftAndDrag)
{
  const std::filesystem::path dir = std::filesystem::absolute(scratch("case"));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const char *f : {"kdat.naca", "kadu.naca"})
    std::filesystem::copy_file(data_path(std::string("naca-fixed-point/") + f), dir / f);
  const std::string state = (dir / "kdat.naca").string();
  const FixedPointForces before = fixed_point_forces(state);
  // The values the state was saved with.
  EXPECT_NEAR(before.cl, 4.45192227290640e-01, 1e-14);
  EXPECT_NEAR(before.cd, 5.90880796629887e-03, 1e-16);

  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const RunResult r = run_kadu({"naca", "2"});
  std::filesystem::current_path(here);
  ASSERT_EQ(r.status, 0) << r.out;
  const FixedPointForces after = fixed_point_forces(state);
  EXPECT_NEAR(after.cl, before.cl, 1e-10);
  EXPECT_NEAR(after.cd, before.cd, 1e-10);
}

} // namespace
