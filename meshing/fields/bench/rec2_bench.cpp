// Planar local reconnection of 1e5 random points: the sweep triangulation
// (each point joined to the hull edges it sees, full of slivers) made
// Delaunay, and the same with the min-max angle criterion. The counters give
// the swaps made per run.
#include "../tests/rec2_test_util.h"
#include "rec2.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr INT_ Points = 100000;

void BM_rec2_plane(benchmark::State &state)
{
  const INT_ criterion = static_cast<INT_>(state.range(0));
  const Triangulation start = sweep_triangulation(Points, 1);
  const std::size_t n1 = static_cast<std::size_t>(start.ntria) + 1;
  std::vector<INT_> changed(n1), flag(n1, 1), pending(n1);
  INT_ swaps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Triangulation t = start;
    state.ResumeTiming();
    INT_ first = 1, display = 0;
    rec2_plane(&display, &first, 1, 0, criterion, 0, t.ntria, t.nnode, &swaps, t.nbr.data(), t.tria.data(),
               changed.data(), flag.data(), pending.data(), nullptr, t.xy.data(), nullptr);
    benchmark::DoNotOptimize(t.tria.data());
  }
  state.counters["trias"] = static_cast<double>(start.ntria);
  state.counters["swaps"] = static_cast<double>(swaps);
}

} // namespace

BENCHMARK(BM_rec2_plane)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
