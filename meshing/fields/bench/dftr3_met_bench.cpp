// Throughput of the metric eigen-decomposition and of the exponential of a
// log-metric, over random metrics with known eigen-structure.
#include "dftr3_met.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

// A power of two, because the loops wrap their index with the mask Pool - 1; another size would
// make the mask skip entries.
constexpr std::size_t Pool = 1 << 16;
constexpr benchmark::IterationCount Calls = 10000000;

// Pool of metrics R' diag(l) R with random rotations and eigenvalues spread
// over the given number of decades.
std::vector<double> random_metrics(double decades, bool logs)
{
  // The fixed seed, with draws that do not depend on logs, gives the log pool the same rotations
  // and eigenvalues as the plain pool of equal decades.
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> m(6 * Pool);
  for (std::size_t k = 0; k < Pool; ++k) {
    // Four normal deviates scaled to unit length form a uniformly distributed random quaternion,
    // so no rotation axis is favoured.
    double q[4], n = 0;
    for (double &c : q) {
      c = g(rng);
      n += c * c;
    }
    n = 1.0 / std::sqrt(n);
    const double w = q[0] * n, x = q[1] * n, y = q[2] * n, z = q[3] * n;
    const double R[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                         2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    double l[3];
    for (double &v : l) {
      // The exponent is centred on zero: 2 decades give eigenvalues from 0.1 to 10, hence a
      // condition number of at most 100.
      v = std::pow(10.0, decades * (u(rng) - 0.5));
      if (logs)
        v = std::log(v);
    }
    // Storage order of the six entries: the upper triangle row by row.
    const int idx[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (int e = 0; e < 6; ++e) {
      const int i = idx[e][0], j = idx[e][1];
      // Row k of R is the unit eigenvector belonging to l[k].
      m[6 * k + e] = l[0] * R[i] * R[j] + l[1] * R[3 + i] * R[3 + j] + l[2] * R[6 + i] * R[6 + j];
    }
  }
  return m;
}

void BM_dftr3_met_eigen(benchmark::State &state)
{
  const auto m = random_metrics(static_cast<double>(state.range(0)), false);
  std::size_t k = 0;
  double eig[3], P[9];
  for (auto _ : state) {
    benchmark::DoNotOptimize(dftr3_met_eigen(m.data() + 6 * k, eig, P));
    benchmark::DoNotOptimize(eig);
    // After entry 65535 the index returns to 0, without a division inside the timed loop.
    k = (k + 1) & (Pool - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_dftr3_met_log2met(benchmark::State &state)
{
  // The inputs are logarithms, so their eigenvalues may be negative; with 10 decades they span
  // about -11.5 to 11.5.
  const auto m = random_metrics(static_cast<double>(state.range(0)), true);
  std::size_t k = 0;
  double met[6];
  for (auto _ : state) {
    benchmark::DoNotOptimize(dftr3_met_log2met(m.data() + 6 * k, met, nullptr, nullptr));
    benchmark::DoNotOptimize(met);
    k = (k + 1) & (Pool - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_dftr3_met_met2log(benchmark::State &state)
{
  const auto m = random_metrics(static_cast<double>(state.range(0)), false);
  std::size_t k = 0;
  double logm[6];
  for (auto _ : state) {
    benchmark::DoNotOptimize(dftr3_met_met2log(m.data() + 6 * k, logm));
    benchmark::DoNotOptimize(logm);
    k = (k + 1) & (Pool - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

// Argument: decades of eigenvalue spread (2: condition up to 1e2, 10: 1e10).
BENCHMARK(BM_dftr3_met_eigen)->Arg(2)->Arg(10)->Iterations(Calls);
BENCHMARK(BM_dftr3_met_met2log)->Arg(2)->Arg(10)->Iterations(Calls);
BENCHMARK(BM_dftr3_met_log2met)->Arg(2)->Arg(10)->Iterations(Calls);

} // namespace

BENCHMARK_MAIN();
