// Evaluation of the three-dimensional spacing field over a background grid
// of about 1e6 tetrahedra (the unit cube, 55^3 cells, Kuhn split) carrying
// an analytic anisotropic metric, at 1e6 points per call of dftr3_eval_n.
// Points come in random order (every walk starts far away) or sorted along a
// Morton curve (consecutive points close, as a mesher's are); with metrics
// on (log-Euclidean interpolation and exponential) or spacing alone.
// With 1e6 points, the time per iteration in milliseconds is the time per
// point in nanoseconds.
#include "../tests/dftr_test_grid.h"
#include "dftr3.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

constexpr int Cells = 55;
constexpr INT_ Points = 1000000;

std::uint64_t spread(std::uint64_t v)
{
  v &= 0x1fffff;
  v = (v | v << 32) & 0x1f00000000ffffULL;
  v = (v | v << 16) & 0x1f0000ff0000ffULL;
  v = (v | v << 8) & 0x100f00f00f00f00fULL;
  v = (v | v << 4) & 0x10c30c30c30c30c3ULL;
  v = (v | v << 2) & 0x1249249249249249ULL;
  return v;
}

std::vector<double> make_points(bool sorted)
{
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> p(3 * (static_cast<std::size_t>(Points) + 1), 0.0);
  for (std::size_t i = 3; i < p.size(); ++i)
    p[i] = u(rng);
  if (sorted) {
    std::vector<std::pair<std::uint64_t, INT_>> key(Points);
    for (INT_ i = 1; i <= Points; ++i) {
      const double *q = &p[3 * static_cast<std::size_t>(i)];
      auto c = [](double x) { return static_cast<std::uint64_t>(x * 2097151.0); };
      key[i - 1] = {spread(c(q[0])) | spread(c(q[1])) << 1 | spread(c(q[2])) << 2, i};
    }
    std::sort(key.begin(), key.end());
    std::vector<double> s(p.size(), 0.0);
    for (INT_ i = 1; i <= Points; ++i)
      std::copy_n(&p[3 * static_cast<std::size_t>(key[i - 1].second)], 3,
                  &s[3 * static_cast<std::size_t>(i)]);
    p.swap(s);
  }
  return p;
}

void BM_dftr3_eval_n(benchmark::State &state)
{
  const bool sorted = state.range(0) != 0;
  const bool metrics = state.range(1) != 0;
  static dftr_test::TetGrid g = dftr_test::kuhn_cube(Cells);
  std::vector<double> spacing(g.nnode + 1);
  std::vector<double> metric(6 * (static_cast<std::size_t>(g.nnode) + 1), 0.0);
  auto *met = reinterpret_cast<DFTR3_Met *>(metric.data());
  for (INT_ i = 1; i <= g.nnode; ++i) {
    const double *p = g.node(i);
    dftr_test::analytic_metric(p[0], p[1], p[2], met[i]);
    dftr3_met_met2df(met[i], &spacing[i]);
  }
  INT_ *nbr = nullptr;
  INT_ mmet = metrics ? 1 : 0, d1 = 0, d2 = 0;
  if (dftr3_eval_inl(0, DFTR3_MODE_BG, &mmet, &d1, &d2, g.ntet, g.nnode, 0, 0, &nbr, g.tet.data(),
                     spacing.data(), met, nullptr, nullptr, g.xyz.data(), nullptr, nullptr, 0, 0, nullptr, 0,
                     0, 0, 0, 1e-10, 1e-14) != 0) {
    state.SkipWithError("background initialisation failed");
    return;
  }
  const std::vector<double> pts = make_points(sorted);
  std::vector<double> out(static_cast<std::size_t>(Points) + 1);
  std::vector<double> out_met(metrics ? 6 * (static_cast<std::size_t>(Points) + 1) : 0);
  for (auto _ : state) {
    const int status = dftr3_eval_n(Points, nullptr, pts.data(), out.data(),
                                    metrics ? reinterpret_cast<DFTR3_Met *>(out_met.data()) : nullptr,
                                    nullptr, nullptr, nullptr);
    if (status != 0) {
      state.SkipWithError("evaluation failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * Points);
  state.counters["tets"] = g.ntet;
  dftr3_eval_free();
  ug_free(nbr);
}

} // namespace

BENCHMARK(BM_dftr3_eval_n)
    ->ArgNames({"sorted", "metric"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
