// Grid refinement and coarsening: one refinement of the grid generator's
// NACA 0012 grid at 251 x 41 to the largest grid (501 x 80) and one
// coarsening back, per call; and the viscous case (Mach 0.15, Reynolds
// number 6e6, 2 degrees, free transition, Ncrit 9) converged on kadi's
// 141 x 31 grid, refined ("+100") and converged again on 281 x 60: the
// iterations and seconds of that run, to set beside BM_ViscousCase at
// 281 x 61 (viscous_bench).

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
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

bool set_case(double alpha, double reyn)
{
  MsParams p;
  bool error = false;
  if (msread(2, "kadu.naca", error, NGLX, 1, p) != AF_OK || error)
    return false;
  p.ALFAin = alpha * AF_DEGREE;
  p.MACHin = 0.15;
  p.REYNin = reyn;
  return mswrit(2, "kadu.naca", 1, p) == AF_OK;
}

// kadi's NACA 0012 grid with ii normal lines and jj streamlines in a
// scratch directory that becomes the working directory.
bool kadi_grid(int ii, int jj)
{
  return kadi_naca_grid("kadu_regrid_bench", ii, jj);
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

// One refinement of the 251 x 41 grid to 501 x 80 and one coarsening back
// per iteration, from the state read and set up as the program does.
void BM_RefineAndCoarsen(benchmark::State &state)
{
  Silent quiet;
  if (!kadi_grid(251, 41)) {
    state.SkipWithError("no grid (is the grid generator built?)");
    return;
  }
  const char *argv[] = {"kadu", "naca"};
  af_set_args(2, argv);
  kadu_clear_blocks();
  int unit = 1;
  if (input(unit, "kdat.naca") != AF_OK || init() != AF_OK) {
    state.SkipWithError("state not read");
    return;
  }
  const auto start = std::make_unique<Statr>(statr);
  const auto start_i = std::make_unique<Stati>(stati);
  const auto start_s = std::make_unique<Stats>(stats);
  double refine = 0.0, coarsen = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(&statr, start.get(), sizeof(Statr));
    std::memcpy(&stati, start_i.get(), sizeof(Stati));
    std::memcpy(&stats, start_s.get(), sizeof(Stats));
    if (indini() != AF_OK) {
      state.SkipWithError("index tables");
      break;
    }
    state.ResumeTiming();
    bool done = false;
    const auto a = std::chrono::steady_clock::now();
    if (double_(done) != AF_OK || !done || II() != IX || JJ() != JX) {
      state.SkipWithError("refinement refused");
      break;
    }
    LEVEL() += 1;
    const auto b = std::chrono::steady_clock::now();
    if (indini() != AF_OK || halve(done) != AF_OK || !done || II() != 251) {
      state.SkipWithError("coarsening refused");
      break;
    }
    const auto c = std::chrono::steady_clock::now();
    refine += std::chrono::duration<double, std::milli>(b - a).count();
    coarsen += std::chrono::duration<double, std::milli>(c - b).count();
  }
  state.counters["refine_ms"] = benchmark::Counter(refine, benchmark::Counter::kAvgIterations);
  state.counters["coarsen_ms"] = benchmark::Counter(coarsen, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RefineAndCoarsen)->Unit(benchmark::kMillisecond)->Iterations(5);

// The viscous case converged on 141 x 31, then refined and converged again:
// the refined run's iterations and time.
void BM_RefinedViscousCase(benchmark::State &state)
{
  Silent quiet;
  if (!kadi_grid(141, 31) || !set_case(0.0, 0.0) || run_kadu("60") < 0 || LCONV() == 0 ||
      !set_case(2.0, 6.0e6) || run_kadu("100") < 0 || LCONV() == 0) {
    state.SkipWithError("no converged viscous case (is the grid generator built?)");
    return;
  }
  fs::copy_file("kdat.naca", "kdat.coarse", fs::copy_options::overwrite_existing);
  int iterations = 0;
  bool converged = false;
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file("kdat.coarse", "kdat.naca", fs::copy_options::overwrite_existing);
    kadu_clear_blocks();
    state.ResumeTiming();
    iterations = run_kadu("+100");
    if (iterations < 0) {
      state.SkipWithError("kadu stopped");
      break;
    }
    converged = LCONV() != 0;
  }
  state.counters["II"] = II();
  state.counters["JJ"] = JJ();
  state.counters["iterations"] = iterations;
  state.counters["converged"] = converged ? 1 : 0;
}
BENCHMARK(BM_RefinedViscousCase)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
