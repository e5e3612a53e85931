// Speed of the airfoil library's hot routines: spline evaluation inside the
// solver's loops, the dense solves of the boundary layer and the global
// variables, one smoothing sweep of a full-size grid, and the state file.

#include "af_grid.h"
#include "af_solve.h"
#include "af_spline.h"
#include "af_state.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

// Times the setup of spline derivatives alone: x and s are filled once before the loop, and each
// call of spline writes xs anew from the same input.
void BM_SplineSetup(benchmark::State &st)
{
  const int n = static_cast<int>(st.range(0));
  std::vector<double> s(n), x(n), xs(n);
  for (int k = 0; k < n; ++k) {
    // The sine term makes the knots uneven yet keeps them increasing: neighbours lie about 0.90 to
    // 1.10 apart.
    s[k] = k + 0.1 * std::sin(k);
    x[k] = std::cos(0.01 * k);
  }
  for (auto _ : st) {
    benchmark::DoNotOptimize(spline(x.data(), xs.data(), s.data(), n));
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_SplineSetup)->Arg(501)->Arg(2000);

void BM_Seval(benchmark::State &st)
{
  const int n = 501;
  std::vector<double> s(n), x(n), xs(n);
  for (int k = 0; k < n; ++k) {
    s[k] = k;
    x[k] = std::cos(0.01 * k);
  }
  (void)spline(x.data(), xs.data(), s.data(), n);
  double sp = 0.0;
  for (auto _ : st) {
    // Steps of 0.37 over knots 1 apart give each interval two or three calls and move the interval
    // along.
    sp += 0.37;
    if (sp > n)
      sp = 0.0;
    benchmark::DoNotOptimize(seval(sp, x.data(), xs.data(), s.data(), n));
  }
}
BENCHMARK(BM_Seval);

void BM_Solvit(benchmark::State &st)
{
  // ndim is the column stride of a0 and a, so it must match the index i + ndim * j used in the
  // fill.
  const int n = static_cast<int>(st.range(0)), ndim = n == 8 ? 8 : 65;
  std::vector<double> a0(static_cast<std::size_t>(ndim * n)), a(a0.size()), r(n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      a0[static_cast<std::size_t>(i + ndim * j)] = 1.0 / (1.0 + i + j) + (i == j ? 2.0 : 0.0);
  for (auto _ : st) {
    // Matrix and right side are restored before each solve, inside the timed loop, so the copying
    // counts in the measured time.
    a = a0;
    for (int i = 0; i < n; ++i)
      r[i] = 1.0;
    solvit(ndim, n, a.data(), r.data());
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_Solvit)->Arg(8)->Arg(65);

void full_grid()
{
  II() = IX;
  JJ() = JX;
  NBL() = 1;
  stati.JELS(1) = JX / 2;
  stats.RSTATE(74) = 0.85;
  for (int j = 1; j <= JX; ++j) {
    if (j < JX)
      statr.SLV(j) = 1.0 / (JX - 1);
    for (int i = 1; i <= IX; ++i) {
      // The ripple of 0.001 is small against the spacing of 0.01, so x still increases with i
      // along each row.
      statr.X(i, j) = 0.01 * (i - 1) + 0.001 * std::sin(0.3 * i * j);
      statr.Y(i, j) = 0.05 * (j - 1);
      statr.QC1(i, j) = 1.0;
    }
  }
}

// One sweep of the smoother over the largest grid (501 x 80).
void BM_SmoveSweep(benchmark::State &st)
{
  full_grid();
  // The grid is not reset between iterations: each sweep starts from the nodes the sweep before it
  // left.
  for (auto _ : st) {
    benchmark::DoNotOptimize(smove(-1, 1.0, 0.4));
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * IX * JX);
}
BENCHMARK(BM_SmoveSweep);

void BM_StateFileRoundTrip(benchmark::State &st)
{
  full_grid();
  for (auto _ : st) {
    int unit = 1;
    benchmark::DoNotOptimize(output(1, "bench.kdat"));
    benchmark::DoNotOptimize(input(unit, "bench.kdat"));
  }
  std::remove("bench.kdat");
}
BENCHMARK(BM_StateFileRoundTrip);

} // namespace

BENCHMARK_MAIN();
