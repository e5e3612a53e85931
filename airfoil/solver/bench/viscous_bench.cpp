// Viscous speed.  The boundary-layer march on the flat-plate element
// (laminar start, envelope transition, turbulent run and wake): the
// initialising march (MODE 1) and the march from a converged state (MODE 2,
// the case of every later Newton iteration), for 141 and 281 nodes along
// the wall streamline.  Then the coupled case on the NACA 0012 fixture at
// Mach 0.15, Reynolds number 6e6, 2 degrees, free transition (Ncrit 9), from
// the converged inviscid state on the grid generator's grid: one viscous
// Newton iteration with the share of each step and of the march, the
// whole run to convergence, and the points of a polar, each continued from
// the angle before it.

#include "af_io.h"
#include "af_param.h"
#include "af_state.h"
#include "kadu.h"
#include "kadu_bench_run.h"
#include "kadu_blocks.h"
#include "kadu_march.h"
#include "kadu_march_internal.h"
#include "kadu_osmap.h"
#include "kadu_plate_fixture.h"
#include "kadu_solve.h"
#include "kadu_state.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{

Plate plate(int nodes)
{
  unsetenv("KADU_OSMAP");
  osmap_reset("no-such-directory/osmap.bin");
  Plate p;
  p.nwake = nodes / 5;
  p.n = nodes - p.nwake + 1;
  return p;
}

// Messages of the march go to a scratch file, not the terminal.
struct Quiet {
  FILE *f = std::tmpfile();
  Quiet() { af_set_terminal(nullptr, f); }
  ~Quiet()
  {
    af_set_terminal(nullptr, nullptr);
    std::fclose(f);
  }
};

void BM_MarchInitialising(benchmark::State &state)
{
  Plate p = plate(static_cast<int>(state.range(0)));
  Quiet q;
  for (auto _ : state) {
    fill_plate(p);
    if (mrchbl(1) != AF_OK)
      std::abort();
  }
  int it = 0, st = 0;
  mrchbl_counts(it, st);
  state.counters["local_iterations_per_station"] = static_cast<double>(it) / st;
}
BENCHMARK(BM_MarchInitialising)->Arg(141)->Arg(281)->Unit(benchmark::kMillisecond);

void BM_MarchFromConvergedState(benchmark::State &state)
{
  Plate p = plate(static_cast<int>(state.range(0)));
  Quiet q;
  fill_plate(p);
  if (mrchbl(1) != AF_OK)
    std::abort();
  for (auto _ : state)
    if (mrchbl(2) != AF_OK)
      std::abort();
  int it = 0, st = 0;
  mrchbl_counts(it, st);
  state.counters["local_iterations_per_station"] = static_cast<double>(it) / st;
}
BENCHMARK(BM_MarchFromConvergedState)->Arg(141)->Arg(281)->Unit(benchmark::kMillisecond);

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const double ALPHA = 2.0, MACH = 0.15, REYNOLDS = 6.0e6;

// One Newton iteration through the driver's step table, in the driver's
// order; adds the seconds of its parts to t: grid quantities and set-up,
// boundary-layer step, boundary rows and block solve, update.
[[gnu::noinline]] bool iterate(double t[4])
{
  const KaduSteps &st = kadu_steps();
  const auto a = Clock::now();
  ITOT += 1;
  if (st.mfcalc() || st.ncalc() || st.blnorm() || st.geosen() || st.setht())
    return false;
  WSETUP = 0.0;
  if (st.setup0())
    return false;
  WSETUP = c21.C21B;
  if (st.setup())
    return false;
  const auto b = Clock::now();
  if (st.setbl())
    return false;
  const auto c = Clock::now();
  if (st.setbc() || st.solve())
    return false;
  const auto d = Clock::now();
  if (st.update(true))
    return false;
  if (c10.LREGRID && st.smove(-4, PSISPN, 0.4 * RHOINF))
    return false;
  const auto e = Clock::now();
  t[0] += std::chrono::duration<double>(b - a).count();
  t[1] += std::chrono::duration<double>(c - b).count();
  t[2] += std::chrono::duration<double>(d - c).count();
  t[3] += std::chrono::duration<double>(e - d).count();
  return true;
}

// Sets the angle (degrees), Mach and Reynolds numbers of "kadu.naca".
bool set_case(double alpha, double reyn)
{
  MsParams p;
  bool error = false;
  if (msread(2, "kadu.naca", error, NGLX, 1, p) != AF_OK || error)
    return false;
  p.ALFAin = alpha * AF_DEGREE;
  p.MACHin = MACH;
  p.REYNin = reyn;
  return mswrit(2, "kadu.naca", 1, p) == AF_OK;
}

// The grid generator's NACA 0012 case with ii normal lines (a seventh of
// them on each of the inlet and outlet lines) and jj streamlines, converged
// inviscid at 0 degrees in a scratch directory that becomes the working
// directory, its state kept as "kdat.inviscid", and the parameter file
// turned viscous at 2 degrees.
bool inviscid_start(int ii, int jj)
{
#ifdef KADI_EXE
  if (!kadi_naca_grid("kadu_viscous_bench", ii, jj) || !set_case(0.0, 0.0) || run_kadu("60") < 0 ||
      LCONV() == 0)
    return false;
  fs::copy_file("kdat.naca", "kdat.inviscid", fs::copy_options::overwrite_existing);
  return set_case(ALPHA, REYNOLDS);
#else
  (void)ii, (void)jj;
  return false;
#endif
}

// Processor time of this thread, seconds.
double thread_seconds()
{
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct Silent {
  fs::path here = fs::current_path();
  FILE *null = std::fopen("/dev/null", "w");
  Silent() { af_set_terminal(nullptr, null); }
  ~Silent()
  {
    af_set_terminal(nullptr, nullptr);
    std::fclose(null);
    fs::current_path(here);
  }
};

// One viscous Newton iteration, past the boundary-layer initialisation and
// the first viscous transient: the shares of its parts, and the times of
// the block solve's parts.
void BM_ViscousIteration(benchmark::State &state)
{
  Silent quiet;
  if (!inviscid_start(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
    state.SkipWithError("no converged inviscid case (is the grid generator built?)");
    return;
  }
  if (run_kadu("8") < 0) {
    state.SkipWithError("viscous start stopped");
    return;
  }
  // The state the program wrote, read and set up as the program does.
  const char *argv[] = {"kadu", "naca"};
  af_set_args(2, argv);
  kadu_clear_blocks();
  int unit = 1;
  if (input(unit, "kdat.naca") != AF_OK || init() != AF_OK) {
    state.SkipWithError("viscous state not read");
    return;
  }
  double t[4] = {0, 0, 0, 0};
  (void)mrchbl_seconds(true);
  (void)solve_times(true);
  // The iteration of least processor time: on a busy machine the mean
  // takes every disturbance by the others, the least comes closest to an
  // idle core.
  double fastest = 1e30;
  for (auto _ : state) {
    const double before = thread_seconds();
    if (!iterate(t)) {
      state.SkipWithError("iteration stopped");
      break;
    }
    fastest = std::min(fastest, thread_seconds() - before);
  }
  const double march = mrchbl_seconds(true), all = t[0] + t[1] + t[2] + t[3];
  state.counters["fastest_ms"] = 1e3 * fastest;
  state.counters["II"] = II();
  state.counters["JJ"] = JJ();
  if (all > 0.0) {
    state.counters["setup_share"] = t[0] / all;
    state.counters["setbl_share"] = t[1] / all;
    state.counters["mrchbl_share"] = march / all;
    state.counters["solve_share"] = t[2] / all;
    state.counters["update_share"] = t[3] / all;
  }
  // The block solve's parts, milliseconds per iteration: assembly and
  // removal of the upstream blocks, factorisation of the diagonal blocks,
  // their solves for the coupling and the right-hand sides, backward sweep.
  const SolveTimes s = solve_times(true);
  const double per = 1e3 / static_cast<double>(state.iterations());
  state.counters["solve_elim_ms"] = s.eliminate * per;
  state.counters["solve_factor_ms"] = s.factor * per;
  state.counters["solve_apply_ms"] = s.apply * per;
  state.counters["solve_back_ms"] = s.backward * per;
  state.counters["reduced_stations"] = s.reduced / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ViscousIteration)
    ->Args({141, 31})
    ->Args({261, 40})
    ->Args({281, 61})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The whole viscous run from the converged inviscid state to "Converged on
// tolerance" (at most 100 iterations), with the program's file input and
// output.
void BM_ViscousCase(benchmark::State &state)
{
  Silent quiet;
  if (!inviscid_start(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
    state.SkipWithError("no converged inviscid case (is the grid generator built?)");
    return;
  }
  int iterations = 0;
  bool converged = false;
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file("kdat.inviscid", "kdat.naca", fs::copy_options::overwrite_existing);
    kadu_clear_blocks();
    state.ResumeTiming();
    iterations = run_kadu("100");
    if (iterations < 0) {
      state.SkipWithError("kadu stopped");
      break;
    }
    converged = LCONV() != 0;
  }
  state.counters["iterations"] = iterations;
  state.counters["converged"] = converged ? 1 : 0;
}
BENCHMARK(BM_ViscousCase)
    ->Args({141, 31})
    ->Args({261, 40})
    ->Args({281, 61})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A polar on the same case (261 x 40): 0 degrees from the converged
// inviscid state, then each angle continued from the converged state of the
// angle 2 degrees below, each point a run of the program as a user starts
// it.  The time is the elapsed time of that run to "Converged on
// tolerance" (on a busy machine more than its processor time, the counter
// cpu_ms); the other counters give its Newton iterations, lift and drag.
const int POLAR_II = 261, POLAR_JJ = 40;

// The state a point of the polar starts from.
std::string polar_state(int alpha)
{
  return alpha < 0 ? std::string("kdat.inviscid") : "kdat.polar" + std::to_string(alpha);
}

// The converged state of angle `alpha` in the working directory, through
// the angles below it.
bool polar_state_made(int alpha)
{
  if (fs::exists(polar_state(alpha)))
    return true;
  if (alpha < 0 || !polar_state_made(alpha - 2))
    return false;
  fs::copy_file(polar_state(alpha - 2), "kdat.naca", fs::copy_options::overwrite_existing);
  kadu_clear_blocks();
  if (!set_case(alpha, REYNOLDS) || run_kadu("100") < 0 || LCONV() == 0)
    return false;
  fs::copy_file("kdat.naca", polar_state(alpha), fs::copy_options::overwrite_existing);
  return true;
}

// Runs the program on case "naca" of the working directory for `count`
// iterations, its output into "kadu.out"; its exit status (-1 when it did
// not run or end) and the processor seconds it used.
int run_program(const char *count, double &cpu)
{
#ifdef KADU_EXE
  std::string exe = KADU_EXE, a1 = "naca", a2 = count;
  char *argv[] = {exe.data(), a1.data(), a2.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "kadu.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  int ws = 0;
  struct rusage ru {
  };
  if (rc != 0 || wait4(pid, &ws, 0, &ru) != pid || !WIFEXITED(ws))
    return -1;
  cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
        1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  return WEXITSTATUS(ws);
#else
  (void)count, (void)cpu;
  return -1;
#endif
}

// Reads the state "kdat.naca" of the working directory; false when it
// cannot.
bool read_state()
{
  const char *argv[] = {"kadu", "naca"};
  af_set_args(2, argv);
  kadu_clear_blocks();
  int unit = 1;
  return input(unit, "kdat.naca") == AF_OK;
}

void BM_PolarPoint(benchmark::State &state)
{
  const int alpha = static_cast<int>(state.range(0));
  Silent quiet;
  static fs::path dir;
  if (dir.empty()) {
    if (!inviscid_start(POLAR_II, POLAR_JJ)) {
      state.SkipWithError("no converged inviscid case (is the grid generator built?)");
      return;
    }
    dir = fs::current_path();
  }
  fs::current_path(dir);
  if (!polar_state_made(alpha - 2)) {
    state.SkipWithError("the angle below did not converge");
    return;
  }
  int status = -1, before = 0;
  double cpu = 0.0;
  for (auto _ : state) {
    fs::copy_file(polar_state(alpha - 2), "kdat.naca", fs::copy_options::overwrite_existing);
    if (!set_case(alpha, REYNOLDS) || !read_state()) {
      state.SkipWithError("case not written");
      break;
    }
    before = ITOT;
    const auto a = Clock::now();
    status = run_program("100", cpu);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - a).count());
    if (status != 0 && status != KADU_EXIT_NOT_CONVERGED) {
      state.SkipWithError("kadu stopped (is it built?)");
      break;
    }
  }
  if (status < 0 || !read_state())
    return;
  const bool converged = status == 0 && LCONV() != 0;
  if (converged && !fs::exists(polar_state(alpha)))
    fs::copy_file("kdat.naca", polar_state(alpha));
  state.counters["cpu_ms"] = 1e3 * cpu;
  state.counters["iterations"] = ITOT - before;
  state.counters["converged"] = converged ? 1 : 0;
  // The force sums over the freestream dynamic pressure.
  const double q = 0.5 * RHOINF * QINF * QINF;
  state.counters["CL"] = LIFT / q;
  state.counters["CD"] = (CDV + CDW) / q;
}
BENCHMARK(BM_PolarPoint)->DenseRange(0, 12, 2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
