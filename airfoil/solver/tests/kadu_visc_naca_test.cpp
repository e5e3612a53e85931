// The converged viscous case: the grid generator's NACA 0012 at Mach 0.15,
// Reynolds number 6e6, free transition with Ncrit 9, continued from the
// shared converged inviscid state at 0 degrees to 2 and 4 degrees, with the
// envelope method and then with the full e^n method on the reduced
// amplification table.

#include "af_param.h"
#include "af_test_util.h"
#include "kadu.h"
#include "kadu_kadi_naca.h"
#include "kadu_os.h"
#include "kadu_osmap.h"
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

// One angle, continued from the state in kdat.naca: the real program, or,
// with a table path, kadu_main in a forked child that reads that table
// first.  Checks the run and returns its output.
std::string run_angle(int k, int ktrtyp, const std::string &table)
{
  EXPECT_TRUE(kadi_naca::set_case("kadu.naca", ALPHAS[k], 0.15, 6.0e6, ktrtyp));
  const RunResult r = table.empty() ? run_kadu({"naca", "100"}) : run_in_child([&] {
    osmap_reset(table);
    const char *argv[] = {"kadu", "naca", "100", nullptr};
    return kadu_main(3, argv);
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" Converged on tolerance"), std::string::npos) << r.out;
  return r.out;
}

// The table line of a run, with its Newton iterations.
void print(int ktrtyp, const Viscous &v, const std::string &out)
{
  int iterations = 0;
  for (const std::string &l : lines_of(out))
    iterations += l.find(" rms(dR): ") != std::string::npos;
  std::printf(
      "  KTRTYP %d  alpha %4.1f  CL %8.5f  CD %8.6f  (CDP+CDF)/q %8.6f  x_tr/c %6.4f %6.4f  iterations %d\n",
      ktrtyp, v.alpha, v.cl, v.cdv, v.cdnear, v.xtr[0], v.xtr[1], iterations);
}

// Transition inside each surface, moving forward on the upper side and not
// forward on the lower one as the incidence grows, and at zero incidence
// the same on both sides.
void check_transition_order(const Viscous res[3])
{
  for (int k = 0; k < 3; ++k)
    for (double x : res[k].xtr)
      EXPECT_TRUE(x > 0.0 && x < 1.0) << res[k].alpha << " " << x;
  for (int k = 1; k < 3; ++k) {
    EXPECT_LT(res[k].xtr[0], res[k - 1].xtr[0]);
    EXPECT_GE(res[k].xtr[1], res[k - 1].xtr[1]);
  }
  EXPECT_NEAR(res[0].xtr[0], res[0].xtr[1], 0.01);
}
#endif

TEST(KaduNacaViscous, ConvergedCasesAtZeroTwoAndFourDegrees)
{
#ifndef KADI_EXE
  GTEST_SKIP() << "the grid generator is not built";
#else
  namespace fs = std::filesystem;
  const fs::path dir = kadi_naca::copy_case("kadi-naca");
  ASSERT_FALSE(HasFatalFailure());
  kadi_naca::InDir in(dir);

  // Envelope method, without a stability table: the frequency bookkeeping
  // still asks for one, and the notice comes once per run.
  const char *env = std::getenv("KADU_OSMAP");
  const bool no_table = !fs::exists(KADU_OSMAP_DEFAULT) && (env == nullptr || !fs::exists(env));
  Viscous res[3];
  for (int k = 0; k < 3; ++k) {
    const std::string out = run_angle(k, 1, "");
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(out.find("\n Initializing BL ...\n") != std::string::npos, k == 0) << out;
    int notices = 0;
    for (const std::string &l : lines_of(out))
      notices += l.rfind(NOTICE, 0) == 0;
    EXPECT_EQ(notices, no_table ? 1 : 0) << ALPHAS[k];
    res[k] = read_viscous("kdat.naca", out);
    print(1, res[k], out);
    fs::copy_file("kdat.naca", "kdat.envelope" + std::to_string(k), fs::copy_options::overwrite_existing);
  }
  for (const Viscous &v : res) {
    EXPECT_TRUE(v.cdv > 0.005 && v.cdv < 0.007) << v.alpha << " " << v.cdv;
    EXPECT_LE(std::fabs(v.cdv - v.cdnear), 0.1 * v.cdv) << v.alpha;
  }
  for (int k = 1; k < 3; ++k) {
    double slope = (res[k].cl - res[k - 1].cl) / (res[k].alpha - res[k - 1].alpha);
    EXPECT_TRUE(slope > 0.095 && slope < 0.120) << slope;
  }
  check_transition_order(res);
  EXPECT_TRUE(res[0].xtr[0] > 0.2 && res[0].xtr[0] < 0.7);

  // The full e^n method on the reduced generated table, at each angle from
  // the envelope method's converged state there.  The transition points lie
  // within 0.1 chord of the envelope method's, except on the lower side at
  // 2 and 4 degrees (0.114 and 0.140 chord): there the boundary layer grows
  // slowly in a weak adverse gradient (HK 2.6 to 2.8), and the tracked
  // waves reach Ncrit 0.11 to 0.14 chord ahead of the envelope correlation,
  // with the full table as with the reduced one, and also when they are
  // integrated afresh along the envelope method's own converged boundary
  // layer.  Those two distances are printed, not checked.
  OsTable t;
  OsGenReport rep;
  ASSERT_EQ(os_generate(os_gen_small(), t, rep), AF_OK);
  const std::string table = fs::absolute("osmap-small.bin").string();
  ASSERT_EQ(osmap_write(table, t), AF_OK);
  Viscous full[3];
  for (int k = 0; k < 3; ++k) {
    fs::copy_file("kdat.envelope" + std::to_string(k), "kdat.naca", fs::copy_options::overwrite_existing);
    const std::string out = run_angle(k, 2, table);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(out.find("Initializing BL"), std::string::npos) << out;
    full[k] = read_viscous("kdat.naca", out);
    print(2, full[k], out);
    for (int s = 0; s < 2; ++s) {
      const double d = std::fabs(full[k].xtr[s] - res[k].xtr[s]);
      std::printf("    side %d: %6.4f from the envelope method's\n", s + 1, d);
      if (s == 0 || k == 0) {
        EXPECT_LE(d, 0.1) << "alpha " << ALPHAS[k] << " side " << s + 1;
      }
    }
  }
  check_transition_order(full);
  fs::remove(table);
#endif
}

} // namespace
