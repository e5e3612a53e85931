// The converged viscous case: the grid generator's NACA 0012 at Mach 0.15,
// Reynolds number 6e6, free transition with Ncrit 9, continued from the
// shared converged inviscid state at 0 degrees to 2 and 4 degrees, with the
// envelope method and then with the full e^n method on the reduced
// amplification table; each run is a stage of one chain (kadu_kadi_naca.h).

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
const double VISCOUS_PI = std::acos(-1.0);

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
  Viscous v{ALFA * 180.0 / VISCOUS_PI, LIFT / q, CDV / q, (CDP + CDF) / q, {-1.0, -1.0}};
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

// Transition inside the surface at each side.
void check_transition_inside(const Viscous &v)
{
  for (double x : v.xtr)
    EXPECT_TRUE(x > 0.0 && x < 1.0) << v.alpha << " " << x;
}

// As the incidence grows, transition moves forward on the upper side and
// not forward on the lower one.
void check_transition_order(const Viscous &before, const Viscous &after)
{
  EXPECT_LT(after.xtr[0], before.xtr[0]);
  EXPECT_GE(after.xtr[1], before.xtr[1]);
}

// Envelope method: the frequency bookkeeping asks for a stability table
// but never uses its rates, so a missing table gets no notice.  The state,
// the run's output and the result stay in the stage's folder.
void envelope_stage(int k)
{
  const std::string out = run_angle(k, 1, "");
  ASSERT_FALSE(::testing::Test::HasFailure());
  write_file("out", out);
  EXPECT_EQ(out.find("\n Initializing BL ...\n") != std::string::npos, k == 0) << out;
  int notices = 0;
  for (const std::string &l : lines_of(out))
    notices += l.rfind(NOTICE, 0) == 0;
  EXPECT_EQ(notices, 0) << ALPHAS[k];
  const Viscous v = read_viscous("kdat.naca", out);
  print(1, v, out);
  EXPECT_TRUE(v.cdv > 0.005 && v.cdv < 0.007) << v.alpha << " " << v.cdv;
  EXPECT_LE(std::fabs(v.cdv - v.cdnear), 0.1 * v.cdv) << v.alpha;
  check_transition_inside(v);
}

// The reduced generated amplification table of the full e^n runs.
void table_stage()
{
  OsTable t;
  OsGenReport rep;
  ASSERT_EQ(os_generate(os_gen_small(), t, rep), AF_OK);
  ASSERT_EQ(osmap_write("osmap-small.bin", t), AF_OK);
}

// The full e^n method on the reduced generated table, at each angle from
// the envelope method's converged state there.  The transition points lie
// within 0.1 chord of the envelope method's, except on the lower side at
// 2 and 4 degrees (0.114 and 0.140 chord): there the boundary layer grows
// slowly in a weak adverse gradient (HK 2.6 to 2.8), and the tracked
// waves reach Ncrit 0.11 to 0.14 chord ahead of the envelope correlation,
// with the full table as with the reduced one, and also when they are
// integrated afresh along the envelope method's own converged boundary
// layer.  Those two distances are printed, not checked.
void full_stage(int k);
void regrid_stage(const char *count, const char *line);

const std::vector<kadi_naca::Stage> &viscous_chain()
{
  static const std::vector<kadi_naca::Stage> chain = {
      {"envelope0", "", [] { envelope_stage(0); }},
      {"envelope2", "envelope0", [] { envelope_stage(1); }},
      {"envelope4", "envelope2", [] { envelope_stage(2); }},
      {"table", nullptr, [] { table_stage(); }},
      {"full0", "envelope0", [] { full_stage(0); }},
      {"full2", "envelope2", [] { full_stage(1); }},
      {"full4", "envelope4", [] { full_stage(2); }},
      {"coarse2", "envelope2", [] { regrid_stage("-100", "Coarsening grid..."); }},
      {"refined2", "coarse2", [] { regrid_stage("+100", "Refining grid..."); }},
  };
  return chain;
}

const char *const ENVELOPE[3] = {"envelope0", "envelope2", "envelope4"};
const char *const FULL[3] = {"full0", "full2", "full4"};

// The result a stage left, made first when missing.
Viscous stage_result(const std::string &name)
{
  const std::filesystem::path dir = kadi_naca::need_stage(viscous_chain(), name);
  return read_viscous((dir / "kdat.naca").string(), read_file((dir / "out").string()));
}

void full_stage(int k)
{
  namespace fs = std::filesystem;
  const fs::path table = kadi_naca::need_stage(viscous_chain(), "table") / "osmap-small.bin";
  const Viscous env = stage_result(ENVELOPE[k]);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::string out = run_angle(k, 2, table.string());
  ASSERT_FALSE(::testing::Test::HasFailure());
  write_file("out", out);
  EXPECT_EQ(out.find("Initializing BL"), std::string::npos) << out;
  const Viscous v = read_viscous("kdat.naca", out);
  print(2, v, out);
  for (int s = 0; s < 2; ++s) {
    const double d = std::fabs(v.xtr[s] - env.xtr[s]);
    std::printf("    side %d: %6.4f from the envelope method's\n", s + 1, d);
    if (s == 0 || k == 0) {
      EXPECT_LE(d, 0.1) << "alpha " << ALPHAS[k] << " side " << s + 1;
    }
  }
  check_transition_inside(v);
}

// Makes the stage afresh and returns its result.
Viscous made_stage(const std::string &name)
{
  kadi_naca::make_stage(viscous_chain(), name);
  if (::testing::Test::HasFatalFailure())
    return {};
  return stage_result(name);
}

// The envelope case at 2 degrees coarsened, and coarsened then refined
// back to the generator's grid, each converged again (same conditions).
void regrid_stage(const char *count, const char *line)
{
  const RunResult r = run_kadu({"naca", count});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has_line(r.out, line)) << r.out;
  EXPECT_NE(r.out.find(" Converged on tolerance"), std::string::npos) << r.out;
  write_file("out", r.out);
}

// The regridded case's lift within 0.5 % and viscous drag within 2 % of
// the case on the generator's grid, with the grid's counts.
void regrid_test(const char *name, int ii, int jj, int level, int jwall, int ile, int nwake)
{
  const Viscous v = made_stage(name);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const Viscous base = stage_result(ENVELOPE[1]);
  print(1, v, read_file((kadi_naca::stage_dir(name) / "out").string()));
  EXPECT_NEAR(v.cl, base.cl, 0.005 * std::fabs(base.cl));
  EXPECT_NEAR(v.cdv, base.cdv, 0.02 * base.cdv);
  int unit = 1;
  ASSERT_EQ(input(unit, (kadi_naca::stage_dir(name) / "kdat.naca").string()), AF_OK);
  EXPECT_EQ(II(), ii);
  EXPECT_EQ(JJ(), jj);
  EXPECT_EQ(LEVEL(), level);
  EXPECT_EQ(JWALL(1), jwall);
  EXPECT_EQ(ILEK(1), ile);
  EXPECT_EQ(stati.NWAKE(1), nwake);
  EXPECT_EQ(NWALL(1), II() - nwake + 1 - ile + 1);
  if (level == 0)
    for (int j = 1; j < JJ(); ++j) {
      EXPECT_NEAR(MF(j), YORG(j + 1) - YORG(j), 1e-12 * std::fabs(MF(j)) + 1e-15) << j;
    }
}

// The lift slope per degree between two angles.
void check_lift_slope(const Viscous &a, const Viscous &b)
{
  const double slope = (b.cl - a.cl) / (b.alpha - a.alpha);
  EXPECT_TRUE(slope > 0.095 && slope < 0.120) << slope;
}

// One envelope-method stage made afresh, with its lift slope and
// transition points against the angle before.
void envelope_test(int k)
{
  const Viscous v = made_stage(ENVELOPE[k]);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  if (k == 0) {
    EXPECT_NEAR(v.xtr[0], v.xtr[1], 0.01);
    EXPECT_TRUE(v.xtr[0] > 0.2 && v.xtr[0] < 0.7);
    return;
  }
  const Viscous before = stage_result(ENVELOPE[k - 1]);
  check_lift_slope(before, v);
  check_transition_order(before, v);
}

// One full e^n stage made afresh, with its transition points against the
// angle before.
void full_test(int k)
{
  const Viscous v = made_stage(FULL[k]);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  if (k > 0)
    check_transition_order(stage_result(FULL[k - 1]), v);
}

// A coupled start straight from the generator's initial flow at transonic
// speed (Mach 0.73, 2 degrees): the boundary layer separates on the
// unconverged flow and the march fails at some stations, where the failure
// restart may turn the station transitional.  The Newton system must keep
// the variable the station's equations were written in (else that column
// is empty and the block solve stops on a zero pivot at the fourth
// iteration): the run goes on and ends unconverged, with its state.
void transonic_start_test()
{
  namespace fs = std::filesystem;
  const fs::path dir = fs::absolute(scratch("naca-transonic-start"));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(KADI_DATA) / "blade.naca", dir / "blade.naca");
  kadi_naca::InDir in(dir);
  write_file("answers", "NACA 0012\n1\n0\n2\n\n3\n14\n4\n5\n1\n5\n\n0\n");
  const RunResult grid = spawn_program(KADI_EXE, {"naca", "noplot"}, "answers", "kadi.out");
  ASSERT_EQ(grid.status, 0) << grid.out;
  ASSERT_TRUE(kadi_naca::set_case("kadu.naca", 2.0, 0.73, 6e6));
  const RunResult r = run_kadu({"naca", "6"});
  EXPECT_EQ(r.status, 2) << r.out;
  bool failed_station = false, pivot = false, unconverged = false;
  for (const std::string &l : lines_of(r.out)) {
    failed_station = failed_station || l.rfind(" Conv. failed at", 0) == 0;
    pivot = pivot || l.find("Zero pivot") != std::string::npos;
    unconverged = unconverged || l.rfind(" Not converged after 6 iterations", 0) == 0;
  }
  EXPECT_TRUE(failed_station) << r.out;
  EXPECT_FALSE(pivot) << r.out;
  EXPECT_TRUE(unconverged) << r.out;
  EXPECT_EQ(read_case_result("kdat.naca").itot, 6);
}

// kadi's 141 x 31 grid: the viscous case at 2 degrees converged there,
// refined ("+100") to 281 x 60 and converged again, then coarsened back
// ("-100") and converged again: lift within 0.5 % and viscous drag within
// 2 % of the 141 x 31 result each time.
void refined_small_grid_test()
{
  namespace fs = std::filesystem;
  const fs::path dir = fs::absolute(scratch("naca-141x31-refined"));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(KADI_DATA) / "blade.naca", dir / "blade.naca");
  kadi_naca::InDir in(dir);
  write_file("answers", "NACA 0012\n7\nN,101\nI,21\nO,21\nT,16\nB,15\n\n1\n0\n2\n\n3\n14\n4\n5\n1\n5\n\n0\n");
  const RunResult grid = spawn_program(KADI_EXE, {"naca", "noplot"}, "answers", "kadi.out");
  ASSERT_EQ(grid.status, 0) << grid.out;
  ASSERT_TRUE(kadi_naca::set_case("kadu.naca", 0.0, 0.15, 0.0));
  const RunResult inviscid = run_kadu({"naca", "60"});
  ASSERT_EQ(inviscid.status, 0) << inviscid.out;
  ASSERT_TRUE(kadi_naca::set_case("kadu.naca", 2.0, 0.15, 6.0e6));
  const RunResult viscous = run_kadu({"naca", "100"});
  ASSERT_EQ(viscous.status, 0) << viscous.out;
  const Viscous base = read_viscous("kdat.naca", viscous.out);
  print(1, base, viscous.out);
  struct Step {
    const char *count, *line;
    int ii, jj, level, jwall, ile, nwake, nwall;
  };
  const Step steps[] = {{"+100", "Refining grid...", 281, 60, 1, 30, 41, 41, 201},
                        {"-100", "Coarsening grid...", 141, 31, 0, 16, 21, 21, 101}};
  for (const Step &st : steps) {
    SCOPED_TRACE(st.count);
    const RunResult r = run_kadu({"naca", st.count});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, st.line)) << r.out;
    EXPECT_NE(r.out.find(" Converged on tolerance"), std::string::npos) << r.out;
    const Viscous v = read_viscous("kdat.naca", r.out);
    print(1, v, r.out);
    EXPECT_NEAR(v.cl, base.cl, 0.005 * std::fabs(base.cl));
    EXPECT_NEAR(v.cdv, base.cdv, 0.02 * base.cdv);
    EXPECT_EQ(II(), st.ii);
    EXPECT_EQ(JJ(), st.jj);
    EXPECT_EQ(LEVEL(), st.level);
    EXPECT_EQ(JWALL(1), st.jwall);
    EXPECT_EQ(ILEK(1), st.ile);
    EXPECT_EQ(stati.NWAKE(1), st.nwake);
    EXPECT_EQ(NWALL(1), st.nwall);
  }
}

// The reduced amplification table that the full e^n runs read, made afresh
// once for the three of them (a link of its own in the chain, so that the
// first full run does not carry its cost).
void table_test()
{
  kadi_naca::make_stage(viscous_chain(), "table");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  EXPECT_TRUE(std::filesystem::exists(kadi_naca::stage_dir("table") / "osmap-small.bin"));
}
#endif

// Each angle continued from the last with the envelope method (from the
// shared converged inviscid state at 0 degrees), then the full e^n method
// at each angle from the envelope method's state there.
#ifndef KADI_EXE
#define KADU_NACA_VISCOUS(name, body)                                                                        \
  TEST(KaduNacaViscous, name)                                                                                \
  {                                                                                                          \
    GTEST_SKIP() << "the grid generator is not built";                                                       \
  }
#else
#define KADU_NACA_VISCOUS(name, body)                                                                        \
  TEST(KaduNacaViscous, name)                                                                                \
  {                                                                                                          \
    body;                                                                                                    \
  }
#endif
KADU_NACA_VISCOUS(EnvelopeMethodAtZeroDegrees, envelope_test(0))
KADU_NACA_VISCOUS(EnvelopeMethodAtTwoDegrees, envelope_test(1))
KADU_NACA_VISCOUS(EnvelopeMethodAtFourDegrees, envelope_test(2))
KADU_NACA_VISCOUS(ReducedAmplificationTableForTheFullMethod, table_test())
KADU_NACA_VISCOUS(FullMethodAtZeroDegrees, full_test(0))
KADU_NACA_VISCOUS(FullMethodAtTwoDegrees, full_test(1))
KADU_NACA_VISCOUS(FullMethodAtFourDegrees, full_test(2))
KADU_NACA_VISCOUS(CoarsenedCaseAtTwoDegrees, regrid_test("coarse2", 131, 21, -1, 10, 21, 21))
KADU_NACA_VISCOUS(CoarsenedAndRefinedCaseAtTwoDegrees, regrid_test("refined2", 261, 40, 0, 18, 41, 41))
KADU_NACA_VISCOUS(SmallGridRefinedAndCoarsenedBack, refined_small_grid_test())
KADU_NACA_VISCOUS(TransonicStartFromTheGeneratorsFlowGoesPastAFailedStation, transonic_start_test())
KADU_NACA_VISCOUS(ZeroIterationRunKeepsTheViscousForces,
                  kadi_naca::check_zero_iteration_run(kadi_naca::need_stage(viscous_chain(), ENVELOPE[2])))

} // namespace
