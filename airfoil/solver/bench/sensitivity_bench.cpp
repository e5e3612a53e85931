// Speed of the sensitivity case on the grid generator's NACA 0012 (Mach
// 0.15, Reynolds number 6e6, 2 degrees, free transition), from its
// converged viscous state: one Newton iteration of the sensitivity case
// (two shape modes and a rotation, or 40 modes and 6 position modes: 55
// columns), an ordinary one, whose mode columns are not solved, and the
// last one, which solves every column, each against an iteration of the
// analysis case (codes 3 4 5 7) on the same state; the sensitivity run
// with its file after the loop; the whole case.

#include "af_io.h"
#include "af_param.h"
#include "af_state.h"
#include "kadu.h"
#include "kadu_bench_run.h"
#include "kadu_blocks.h"
#include "kadu_osmap.h"
#include "kadu_state.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The parameter file: angle, Reynolds number and the code lists; modes
// and positions the counts of the mode variables (0: the analysis case).
bool set_case(double reyn, int modes, int positions)
{
  MsParams p;
  bool error = false;
  if (msread(2, "kadu.naca", error, NGLX, 1, p) != AF_OK || error)
    return false;
  p.ALFAin = 2.0 * AF_DEGREE;
  p.MACHin = 0.15;
  p.REYNin = reyn;
  const int plain[] = {3, 4, 5, 7};
  const int vars[] = {3, 4, 5, 7, 10, 15, 20, 30}, cons[] = {3, 4, 5, 7, 15, 17, 20, 30};
  const bool sens = modes > 0;
  p.NVAR = p.NCON = sens ? 8 : 4;
  for (int k = 0; k < p.NVAR; ++k) {
    p.IGVAR[k] = sens ? vars[k] : plain[k];
    p.IGCON[k] = sens ? cons[k] : plain[k];
  }
  p.NMODN = modes;
  p.NPOSN = positions;
  return mswrit(2, "kadu.naca", 1, p) == AF_OK;
}

// Mode files: modes entries painted over both surfaces, positions moves
// (translations and rotations).
void write_modes(int modes, int positions)
{
  FILE *f = std::fopen("modes.naca", "w");
  for (int m = 1; m <= modes; ++m) {
    const double a = (m - 1) % 20 * 0.045, st1 = m <= 20 ? 0.02 + a : -0.02 - a;
    std::fprintf(f, "%d %d 0.01 %.4f %.4f 1\n", m, 1 + (m - 1) % 6, st1, st1 + (m <= 20 ? 0.1 : -0.1));
  }
  std::fclose(f);
  f = std::fopen("moves.naca", "w");
  const char *moves[6] = {"1.0 0.25 0.0", "0.0 1.0 0.0", "0.0 0.0 1.0",
                          "1.0 0.5 0.0",  "1.0 0.0 0.0", "0.0 0.7 0.7"};
  for (int p = 1; p <= positions; ++p)
    std::fprintf(f, "%d %s 1\n", p, moves[p - 1]);
  std::fclose(f);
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

// The converged viscous state of kadi's grid of ii normal lines and jj
// streamlines in a scratch directory that becomes the working directory,
// kept as "kdat.viscous".
bool viscous_start(int ii, int jj)
{
#ifdef KADI_EXE
  // Each run starts as a fresh program would, whatever ran before.
  kadu_clear_blocks();
  if (!kadi_naca_grid("kadu_sensitivity_bench", ii, jj) || !set_case(0.0, 0, 0) || run_kadu("60") < 0)
    return false;
  kadu_clear_blocks();
  if (!set_case(6.0e6, 0, 0) || run_kadu("100") < 0 || LCONV() == 0)
    return false;
  fs::copy_file("kdat.naca", "kdat.viscous", fs::copy_options::overwrite_existing);
  return true;
#else
  (void)ii, (void)jj;
  return false;
#endif
}

// The state of "kdat.naca" read and set up as the program does.
bool load()
{
  const char *argv[] = {"kadu", "naca"};
  af_set_args(2, argv);
  kadu_clear_blocks();
  int unit = 1;
  return input(unit, "kdat.naca") == AF_OK && init() == AF_OK;
}

// One Newton iteration in the driver's order.
bool iterate()
{
  const KaduSteps &st = kadu_steps();
  ITOT += 1;
  if (st.mfcalc() || st.ncalc() || st.blnorm() || st.geosen())
    return false;
  if ((c10.LGEXP || c10.LGINV) && st.gnset())
    return false;
  if ((c10.LPEXP || c10.LPINV) && (st.pnset() || st.sglin()))
    return false;
  if (st.setht())
    return false;
  WSETUP = 0.0;
  if (st.setup0())
    return false;
  WSETUP = c21.C21B;
  if (st.setup() || st.setbl() || st.setbc() || st.solve() || st.update(true))
    return false;
  return !c10.LREGRID || !st.smove(-4, PSISPN, 0.4 * RHOINF);
}

// Seconds of one iteration of the case in "kdat.naca" (last: the
// iteration that solves every column).
double iteration_seconds(bool last)
{
  if (!load())
    return -1.0;
  c03.NITER = last ? 1 : 5;
  c03.ITER = 1;
  const auto a = Clock::now();
  if (!iterate())
    return -1.0;
  return std::chrono::duration<double>(Clock::now() - a).count();
}

// Arguments: ii, jj, modes, positions, last (0 or 1).
void BM_SensitivityIteration(benchmark::State &state)
{
  Silent quiet;
  const int modes = static_cast<int>(state.range(2)), positions = static_cast<int>(state.range(3));
  const bool last = state.range(4) != 0;
  if (!viscous_start(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
    state.SkipWithError("no converged viscous case (is the grid generator built?)");
    return;
  }
  double plain = 0.0;
  for (int k = 0; k < 3; ++k) {
    fs::copy_file("kdat.viscous", "kdat.naca", fs::copy_options::overwrite_existing);
    plain += iteration_seconds(false) / 3.0;
  }
  write_modes(modes, positions);
  if (!set_case(6.0e6, modes, positions)) {
    state.SkipWithError("parameter file not written");
    return;
  }
  double sum = 0.0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file("kdat.viscous", "kdat.naca", fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    const double t = iteration_seconds(last);
    if (t < 0.0) {
      state.SkipWithError("iteration stopped");
      break;
    }
    sum += t;
    ++n;
  }
  state.counters["columns"] = c03.NRHS;
  state.counters["plain_ms"] = 1e3 * plain;
  if (n > 0 && plain > 0.0)
    state.counters["ratio_to_plain"] = sum / n / plain;
}
BENCHMARK(BM_SensitivityIteration)
    ->Args({141, 31, 2, 1, 0})
    ->Args({141, 31, 2, 1, 1})
    ->Args({141, 31, 40, 6, 0})
    ->Args({141, 31, 40, 6, 1})
    ->Args({281, 61, 2, 1, 0})
    ->Args({281, 61, 2, 1, 1})
    ->Args({281, 61, 40, 6, 0})
    ->Args({281, 61, 40, 6, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The sensitivities and their file after a last iteration that solved
// every column.
void BM_GlosenAndFile(benchmark::State &state)
{
  Silent quiet;
  const int modes = static_cast<int>(state.range(2)), positions = static_cast<int>(state.range(3));
  if (!viscous_start(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
    state.SkipWithError("no converged viscous case (is the grid generator built?)");
    return;
  }
  write_modes(modes, positions);
  fs::copy_file("kdat.viscous", "kdat.naca", fs::copy_options::overwrite_existing);
  if (!set_case(6.0e6, modes, positions) || iteration_seconds(true) < 0.0) {
    state.SkipWithError("last iteration stopped");
    return;
  }
  for (auto _ : state) {
    if (glosen() != AF_OK || snwrit("sensx.naca", 0) != AF_OK) {
      state.SkipWithError("sensitivities stopped");
      break;
    }
  }
  state.counters["columns"] = c03.NRHS;
  state.counters["file_bytes"] = static_cast<double>(fs::file_size("sensx.naca"));
}
BENCHMARK(BM_GlosenAndFile)
    ->Args({141, 31, 2, 1})
    ->Args({141, 31, 40, 6})
    ->Args({281, 61, 2, 1})
    ->Args({281, 61, 40, 6})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The whole sensitivity case from the converged viscous state: to
// convergence, the last iteration, the sensitivities and the file.
void BM_SensitivityCase(benchmark::State &state)
{
  Silent quiet;
  if (!viscous_start(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
    state.SkipWithError("no converged viscous case (is the grid generator built?)");
    return;
  }
  write_modes(2, 1);
  if (!set_case(6.0e6, 2, 1)) {
    state.SkipWithError("parameter file not written");
    return;
  }
  int iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file("kdat.viscous", "kdat.naca", fs::copy_options::overwrite_existing);
    kadu_clear_blocks();
    state.ResumeTiming();
    iterations = run_kadu("100");
    if (iterations < 0) {
      state.SkipWithError("kadu stopped");
      break;
    }
  }
  state.counters["iterations"] = iterations;
}
BENCHMARK(BM_SensitivityCase)->Args({141, 31})->Args({281, 61})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
