// Cost of the grid steps on NACA 0012 at 4 degrees: option 2 (spacing with
// the editor accepting at the end of the input, interval tables, grid
// streamlines and nodes) per grid node, option 3 (50 smoother sweeps at
// most) per node, and option 4 (initial state and the case file) with the
// size of the file; for the default grid (261 x 40) and one near the array
// limits (N 401, I = O = 50, T 40, B 39: 499 x 79).
#include "grid.h"
#include "kadi.h"
#include "naca_blade.h"
#include "panel.h"
#include "stream.h"

#include "af_grid.h"
#include "af_spline.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Terminal input at its end, output to a null file.
struct Quiet {
  Quiet() : in(std::fopen("/dev/null", "r")), out(std::fopen("/dev/null", "w")) { af_set_terminal(in, out); }
  ~Quiet()
  {
    af_set_terminal(nullptr, nullptr);
    std::fclose(in);
    std::fclose(out);
  }
  FILE *in, *out;
};

// NACA 0012 (blunt edge), 61 points per side, its panel solution at 4
// degrees and the skeleton lines; large selects the grid near the limits.
bool set_up(bool large)
{
  kadi_reset();
  defpar();
  plti.IDEVS = 0;
  if (!load_naca_blade())
    return false;
  grdr.CHLEN(1) = 1.0;
  stats.UEL3(1) = 1.0;
  stats.RSTATE(40) = -2.0;
  stats.RSTATE(41) = 3.0;
  stats.RSTATE(42) = -2.5;
  stats.RSTATE(43) = 2.5;
  SREF() = 5.0;
  init_solver_state();
  if (large) {
    grdi.NSIDE = 401;
    grdi.NINL = grdi.NOUTL = 50;
    grdi.NTOP = 40;
    grdi.NBOT = 39;
  }
  int nelem = 0;
  if (pangen(IBX, statr.XPT.col(1), statr.XPTS.col(1), statr.YPT.col(1), statr.YPTS.col(1), statr.SPT.col(1),
             stati.NPT(1), nelem, 60, 1.5, 0.2) != AF_OK ||
      pansol(0.0, 2) != AF_OK)
    return false;
  NBL() = nelem;
  stats.RSTATE(31) = 4 * kPi / 180;
  alset(stats.RSTATE(31));
  const double gam = panr.CIRCTOT;
  stats.RSTATE(30) = gam;
  return strgen(-2.0 - 0.25 * gam, 3.0 + 0.25 * gam, -2.5, 2.5) == AF_OK && skeleton_splines() == AF_OK &&
         norgen(-2.0 - 0.25 * gam) == AF_OK && norlin() == AF_OK;
}

void BM_option2_grid(benchmark::State &state)
{
  Quiet q;
  if (!set_up(state.range(0) != 0)) {
    state.SkipWithError("set-up stopped");
    return;
  }
  for (auto _ : state) {
    bool ok = false;
    if (generate_grid(ok) != AF_OK || !ok) {
      state.SkipWithError("grid not generated");
      return;
    }
  }
  state.counters["nodes"] = II() * JJ();
  state.counters["time_per_node"] =
      benchmark::Counter(static_cast<double>(II() * JJ()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_option3_smooth(benchmark::State &state)
{
  Quiet q;
  bool ok = false;
  if (!set_up(state.range(0) != 0) || generate_grid(ok) != AF_OK || !ok) {
    state.SkipWithError("set-up stopped");
    return;
  }
  const std::vector<double> x0(statr.X.data(), statr.X.data() + statr.X.size());
  const std::vector<double> y0(statr.Y.data(), statr.Y.data() + statr.Y.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(x0.begin(), x0.end(), statr.X.data());
    std::copy(y0.begin(), y0.end(), statr.Y.data());
    state.ResumeTiming();
    if (smove(50, SREF(), 0.0) != AF_OK) {
      state.SkipWithError("smoother stopped");
      return;
    }
  }
  // 50 sweeps at most; the smoother stops earlier once converged.
  state.counters["time_per_node_per_50_sweeps"] =
      benchmark::Counter(static_cast<double>(II() * JJ()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_option4_write(benchmark::State &state)
{
  Quiet q;
  bool ok = false;
  if (!set_up(state.range(0) != 0) || generate_grid(ok) != AF_OK || !ok) {
    state.SkipWithError("set-up stopped");
    return;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "grid_bench_kdat";
  std::filesystem::create_directories(dir);
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  comc.SUFFIX = "bench";
  for (auto _ : state)
    if (initial_state() != AF_OK || write_kdat() != AF_OK) {
      state.SkipWithError("writing stopped");
      break;
    }
  std::error_code ec;
  state.counters["kdat_bytes"] = static_cast<double>(std::filesystem::file_size(dir / "kdat.bench", ec));
  std::filesystem::current_path(home);
  std::filesystem::remove_all(dir, ec);
}

} // namespace

BENCHMARK(BM_option2_grid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_option3_smooth)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_option4_write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
