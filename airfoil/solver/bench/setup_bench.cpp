// Preliminary and main streamtube set-up on analytic streamline grids of
// the sizes the solver meets: a thin plate in a channel with a slightly
// disturbed transonic flow.  Reports the time per grid cell, with the
// set-up's version for registers of four doubles (widest 0) or of eight
// where the processor has them (widest 1).

#include "af_io.h"
#include "kadu.h"
#include "kadu_bench_grid.h"
#include "kadu_blocks.h"
#include "kadu_newton.h"
#include "kadu_state.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

void BM_Setup(benchmark::State &state)
{
  const int ni = static_cast<int>(state.range(0));
  const int nj = static_cast<int>(state.range(1));
  analytic_case(ni, nj);
  kadu_allow_widest(state.range(2) != 0);
  FILE *null = std::fopen("/dev/null", "w");
  af_set_terminal(nullptr, null);
  for (auto _ : state) {
    WSETUP = 0.0;
    if (setup0() != AF_OK)
      state.SkipWithError("setup0 stopped");
    WSETUP = c21.C21B;
    if (setup() != AF_OK)
      state.SkipWithError("setup stopped");
    benchmark::DoNotOptimize(rhs.RHS(1, 1, 2));
  }
  af_set_terminal(nullptr, nullptr);
  std::fclose(null);
  kadu_allow_widest(true);
  state.counters["widest"] = kadu_widest() && state.range(2) != 0 ? 1 : 0;
  const double cells = static_cast<double>(ni - 1) * (nj - 1);
  state.counters["per_cell"] =
      benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_Setup)
    ->ArgsProduct({{141}, {31}, {0, 1}})
    ->ArgsProduct({{261}, {40}, {0, 1}})
    ->Args({281, 61, 1})
    ->Args({501, 80, 1})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
