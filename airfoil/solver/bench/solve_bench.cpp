// Boundary rows and block solve of one Newton iteration on the analytic
// grids: time per station, for the reduced and the full factorisation and
// for 1 and 10 right-hand-side columns.

#include "kadu_bc.h"
#include "kadu_bench_grid.h"
#include "kadu_newton.h"
#include "kadu_solve.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{

// Saved system after the set-up, restored before every solve.
Abc saved_abc;
Rhs saved_rhs;

void BM_SetbcSolve(benchmark::State &state)
{
  const int ni = static_cast<int>(state.range(0));
  const int nj = static_cast<int>(state.range(1));
  const bool full = state.range(2) != 0;
  const int ncol = static_cast<int>(state.range(3));
  analytic_case(ni, nj);
  c03.NRHS = ncol;
  c03.ITER = c03.NITER = 1;
  FILE *null = std::fopen("/dev/null", "w");
  af_set_terminal(nullptr, null);
  WSETUP = 0.0;
  if (setup0() != AF_OK || setup() != AF_OK)
    state.SkipWithError("set-up stopped");
  for (int i = 1; i <= ni; ++i) {
    for (int c = 2; c <= ncol; ++c)
      for (int r = 1; r < 2 * nj; ++r)
        rhs.RHS(r, c, i) = 0.001 * (r + c);
    if (full) // one cell diagonal of the wrong sign sends every station to the full LU
      abc.A.CC(1, i) = 1.0;
  }
  saved_abc = abc;
  saved_rhs = rhs;
  for (auto _ : state) {
    state.PauseTiming();
    abc = saved_abc;
    rhs = saved_rhs;
    state.ResumeTiming();
    if (setbc() != AF_OK || solve() != AF_OK)
      state.SkipWithError("boundary rows or solve stopped");
    benchmark::DoNotOptimize(rhs.RHS(1, 1, 1));
  }
  af_set_terminal(nullptr, nullptr);
  std::fclose(null);
  state.counters["per_station"] =
      benchmark::Counter(ni, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_SetbcSolve)
    ->ArgsProduct({{141}, {31}, {0, 1}, {1, 10}})
    ->Args({281, 61, 0, 1})
    ->Args({281, 61, 1, 10})
    ->Args({501, 80, 0, 1})
    ->Args({501, 80, 0, 10})
    ->Args({501, 80, 1, 10})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
