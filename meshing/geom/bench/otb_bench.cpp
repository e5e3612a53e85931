// Oct-tree bins over a million nodes: the build, and a million nearest-node
// queries, for uniform and clustered node sets.
#include "otb.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

// Both benchmarks draw their points from fixed seeds, so repeated runs time the same data. The
// build benchmark creates and frees a tree in every pass, while the query benchmark builds one
// tree before timing starts and searches it in all passes. Alongside the times they report the bin
// count and the number of queries that returned node 0.
constexpr INT_ Nodes = 1000000;
constexpr INT_ Queries = 1000000;

// Uniform in the unit cube, or 20 tight clusters (sigma 1e-3) in it.
std::vector<double> node_set(bool clustered, std::uint64_t seed, INT_ n)
{
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> g(0.0, 1.0e-3);
  // The centres have their own fixed seed, so nodes (seed 1) and queries (seed 2) gather round the
  // same 20 places.
  std::mt19937_64 crng(7);
  std::vector<double> centres(60);
  for (double &c : centres)
    c = u(crng);
  // Nodes count from 1, so entry 0 is padding and node 1 starts at xyz[3].
  std::vector<double> xyz(3 * (static_cast<std::size_t>(n) + 1), 0.0);
  for (INT_ i = 1; i <= n; ++i) {
    const std::size_t c = 3 * (rng() % 20);
    for (int a = 0; a < 3; ++a)
      xyz[3 * i + a] = clustered ? centres[c + a] + g(rng) : u(rng);
  }
  return xyz;
}

void BM_otb_create(benchmark::State &state)
{
  const auto xyz = node_set(state.range(0) != 0, 1, Nodes);
  INT_ nbin = 0;
  for (auto _ : state) {
    OTB_Struct *otb = nullptr;
    if (otb_create(0, Nodes, 100, nullptr, xyz.data(), &otb, 1.0) != 0) {
      state.SkipWithError("otb_create failed");
      return;
    }
    nbin = otb->nbin;
    otb_free(otb);
  }
  state.counters["bins"] = nbin;
}

void BM_otb_find(benchmark::State &state)
{
  const bool clustered = state.range(0) != 0;
  const auto xyz = node_set(clustered, 1, Nodes);
  const auto query = node_set(clustered, 2, Queries);
  OTB_Struct *otb = nullptr;
  if (otb_create(0, Nodes, 100, nullptr, xyz.data(), &otb, 1.0) != 0) {
    state.SkipWithError("otb_create failed");
    return;
  }
  INT_ missed = 0;
  for (auto _ : state) {
    // Reset in each pass, so the counter reports one pass and not a total over the iterations.
    missed = 0;
    for (INT_ q = 1; q <= Queries; ++q) {
      const INT_ i = otb_find(0, 0, xyz.data(), otb, query[3 * q], query[3 * q + 1], query[3 * q + 2]);
      missed += i == 0;
      benchmark::DoNotOptimize(i);
    }
  }
  state.SetItemsProcessed(state.iterations() * Queries);
  state.counters["no_answer"] = missed;
  otb_free(otb);
}

// Argument: 0 uniform, 1 clustered.
BENCHMARK(BM_otb_create)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_otb_find)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
