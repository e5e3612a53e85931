// The boundary triangulation (box, boundary-node insertion, recovery,
// exterior removal) on large boundaries: an ellipse of 1e5 and 1e6 points,
// and a plate with 100 or 1000 circular holes of 1000 points each. The time
// per boundary node (us_per_node) should stay flat from 1e5 to 1e6 nodes;
// peak_rss_MB is the process's peak resident size so far.
#include "planar_kernel.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

namespace
{

planar_fixtures::Domain make(int kind, int n)
{
  if (kind == 0)
    return planar_fixtures::ellipse(n);
  return n >= 1000000 ? planar_fixtures::plate_with_holes(40, 25, 1000)
                      : planar_fixtures::plate_with_holes(10, 10, 1000);
}

void BM_PlanarKernel(benchmark::State &state)
{
  const int kind = static_cast<int>(state.range(0));
  const planar_fixtures::Domain d = make(kind, static_cast<int>(state.range(1)));
  INT_ ntria = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    planar_kernel::Run r;
    const auto t0 = std::chrono::steady_clock::now();
    planar_kernel::triangulate(d, r);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.status != 0)
      state.SkipWithError("triangulation failed");
    ntria = r.ntria;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["nodes"] = d.nnode;
  state.counters["trias"] = ntria;
  state.counters["us_per_node"] = 1e6 * seconds / (static_cast<double>(d.nnode) * state.iterations());
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PlanarKernel)
    ->ArgNames({"plate", "n"})
    ->ArgsProduct({{0, 1}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
