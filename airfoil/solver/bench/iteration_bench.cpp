// One inviscid Newton iteration of the solver (grid quantities and set-up,
// boundary rows and block solve, global solve and update) on the NACA 0012
// case at the grid sizes the solver meets, with the share of each part, and
// the number of iterations the program needs to converge from the start.

#include "af_grid.h"
#include "af_io.h"
#include "af_param.h"
#include "kadu.h"
#include "kadu_bench_run.h"
#include "kadu_blocks.h"
#include "kadu_geom.h"
#include "kadu_naca_fixture.h"
#include "kadu_newton.h"
#include "kadu_solve.h"
#include "kadu_state.h"
#include "kadu_update.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Writes the case into a scratch directory and returns its case name
// (relative to that directory, which becomes the working directory).
bool write_case(int ii, int jj)
{
  const fs::path dir = fs::temp_directory_path() / ("kadu_iteration_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  bench_scratch_remove_at_exit(dir);
  fs::current_path(dir);
  return write_naca_case(dir, "bench", ii, jj, 0.0, 0.15, 0.0);
}

bool start()
{
  const char *argv[] = {"kadu", "bench"};
  af_set_args(2, argv);
  kadu_clear_blocks();
  int unit = 1;
  return input(unit, "kdat.bench") == AF_OK && init() == AF_OK;
}

// One iteration; adds the time of its three parts.
bool iterate(double t[3])
{
  const auto a = Clock::now();
  ITOT += 1;
  if (mfcalc() || ncalc() || blnorm() || setht())
    return false;
  WSETUP = 0.0;
  if (setup0())
    return false;
  WSETUP = c21.C21B;
  if (setup())
    return false;
  const auto b = Clock::now();
  if (setbc() || solve())
    return false;
  const auto c = Clock::now();
  if (update(true))
    return false;
  if (c10.LREGRID && smove(-4, PSISPN, 0.4 * RHOINF))
    return false;
  const auto d = Clock::now();
  t[0] += std::chrono::duration<double>(b - a).count();
  t[1] += std::chrono::duration<double>(c - b).count();
  t[2] += std::chrono::duration<double>(d - c).count();
  return true;
}

void BM_InviscidIteration(benchmark::State &state)
{
  const int ii = static_cast<int>(state.range(0)), jj = static_cast<int>(state.range(1));
  const fs::path here = fs::current_path();
  FILE *null = std::fopen("/dev/null", "w");
  af_set_terminal(nullptr, null);
  double t[3] = {0, 0, 0};
  if (!write_case(ii, jj) || !start()) {
    state.SkipWithError("case not set up");
  } else {
    // Past the start-up transient first.
    double warm[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
      if (!iterate(warm))
        state.SkipWithError("iteration stopped");
    for (auto _ : state)
      if (!iterate(t)) {
        state.SkipWithError("iteration stopped");
        break;
      }
  }
  af_set_terminal(nullptr, nullptr);
  std::fclose(null);
  fs::current_path(here);
  const double all = t[0] + t[1] + t[2];
  if (all > 0.0) {
    state.counters["setup_share"] = t[0] / all;
    state.counters["solve_share"] = t[1] / all;
    state.counters["update_share"] = t[2] / all;
  }
}

// Iterations of the program to "Converged on tolerance" from the fixture
// at alpha 0 (reported as a counter; the time is that of the whole run).
void BM_IterationsToConvergence(benchmark::State &state)
{
  const int ii = static_cast<int>(state.range(0)), jj = static_cast<int>(state.range(1));
  const fs::path here = fs::current_path();
  FILE *null = std::fopen("/dev/null", "w");
  af_set_terminal(nullptr, null);
  int iterations = 0;
  for (auto _ : state) {
    if (!write_case(ii, jj)) {
      state.SkipWithError("case not written");
      break;
    }
    const char *argv[] = {"kadu", "bench", "60"};
    if (kadu_main(3, argv) != 0) {
      state.SkipWithError("kadu stopped");
      break;
    }
    iterations = ITOT;
  }
  af_set_terminal(nullptr, nullptr);
  std::fclose(null);
  fs::current_path(here);
  state.counters["iterations"] = iterations;
}

} // namespace

BENCHMARK(BM_InviscidIteration)
    ->Args({141, 32})
    ->Args({281, 62})
    ->Args({501, 80})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_IterationsToConvergence)->Args({141, 32})->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
