// Point distribution along a long chain: egen_gen in interpolation mode on a
// chain of 1e4 to 1e6 points whose spacing varies smoothly between 0.5 and
// 1.5 chain intervals, so that about as many points are made as the chain
// has. Time per generated point should not grow with the chain length.
#include "egen.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

void BM_EgenGenInterpolated(benchmark::State &state)
{
  const INT_ n = static_cast<INT_>(state.range(0));
  const INT_ spline = static_cast<INT_>(state.range(1));
  std::vector<double> s(static_cast<std::size_t>(n) + 1), ds(static_cast<std::size_t>(n) + 1);
  for (INT_ k = 1; k <= n; ++k) {
    s[static_cast<std::size_t>(k)] = k - 1.0;
    ds[static_cast<std::size_t>(k)] = 1.0 + 0.5 * std::sin(0.001 * k);
  }
  INT_ made = 0;
  for (auto _ : state) {
    double *out = nullptr;
    INT_ count = 0;
    if (egen_gen(1, spline, 1, n, &count, ds.data(), 0.7, 1.0, 1.0, 0, 0, 0.0, n - 1.0, s.data(), &out) != 0)
      state.SkipWithError("egen_gen failed");
    made = count;
    benchmark::DoNotOptimize(out);
    ug_free(out);
  }
  state.counters["points"] = made;
  state.counters["ns_per_point"] =
      benchmark::Counter(static_cast<double>(made) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EgenGenInterpolated)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
