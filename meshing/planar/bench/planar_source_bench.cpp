// Source nodes at scale: the spacing evaluator in source mode answering
// 1e6 points with 1e4 sources (ns per evaluation), and the check of 1e4
// sources against the bins of 1e5 boundary nodes (ns per source).
#include "dftr2.h"
#include "molv2_internal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// n sources of spacing 0.01 spread over the unit square.
void sources(int n, std::vector<double> &df, std::vector<double> &xy)
{
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  df.assign(static_cast<std::size_t>(n) + 1, 0.01);
  xy.assign(2, 0.0);
  for (int k = 0; k < n; ++k)
    xy.push_back(u(random)), xy.push_back(u(random));
}

void BM_SourceModeEvaluation(benchmark::State &state)
{
  const int nsrc = static_cast<int>(state.range(0)), npoint = 1000000;
  std::vector<double> df, xy;
  sources(nsrc, df, xy);
  dftr2_register_src_eval(molv2_src_eval);
  dftr2_register_src_eval_inl(molv2_src_eval_inl);
  dftr2_register_src_eval_free(molv2_src_eval_free);
  INT_ mmet = 0;
  INT_ *neighbors = nullptr;
  if (dftr2_eval_inl(0, -2, &mmet, 0, 0, 10, nsrc, &neighbors, nullptr, nullptr, nullptr, nullptr, df.data(),
                     nullptr, xy.data(), 1.0, 1.2, 2.0, 0.8, 1e-8, 1e-12) != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  const int side = 1000;
  double sum = 0.0;
  for (auto _ : state) {
    INT_ hint = 1;
    for (int k = 0; k < npoint; ++k) {
      double s = 0.05;
      (void)dftr2_eval(&hint, &s, nullptr, nullptr, (k % side + 0.5) / side, (k / side + 0.5) / side);
      sum += s;
    }
  }
  benchmark::DoNotOptimize(sum);
  dftr2_eval_free();
  state.counters["ns_per_eval"] =
      benchmark::Counter(static_cast<double>(npoint) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SourceModeEvaluation)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SourceCheck(benchmark::State &state)
{
  const int nsrc = static_cast<int>(state.range(0)), nnode = static_cast<int>(state.range(1));
  // Boundary nodes on the circle of radius 0.5 about the square's centre,
  // spacing their distance apart.
  std::vector<double> node_df(static_cast<std::size_t>(nnode) + 1, 2 * kPi * 0.5 / nnode), node_xy{0, 0};
  for (int k = 0; k < nnode; ++k) {
    const double t = 2 * kPi * k / nnode;
    node_xy.push_back(0.5 + 0.5 * std::cos(t)), node_xy.push_back(0.5 + 0.5 * std::sin(t));
  }
  std::vector<double> df, xy;
  for (auto _ : state) {
    state.PauseTiming();
    sources(nsrc, df, xy);
    INT_ n = nsrc, msource = 1;
    state.ResumeTiming();
    if (molv2_srcchk(0, 0, &msource, nnode, 100, &n, 1.0, 0.7, node_df.data(), nullptr, node_xy.data(),
                     df.data(), nullptr, xy.data()) != 0)
      state.SkipWithError("check failed");
  }
  state.counters["ns_per_source"] =
      benchmark::Counter(static_cast<double>(nsrc) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SourceCheck)->Args({10000, 100000})->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
