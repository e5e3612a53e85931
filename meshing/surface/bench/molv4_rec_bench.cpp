// Diagonal swaps on a cylinder strip with random diagonals (time per tria
// and swaps made), then on the swapped result, where no swap remains and
// only the sweeps cost.
#include "molv4_gg.h"
#include "surface_grid_fixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

// Swaps diagonals in place, so a caller that needs the input grid again must pass a copy. The work
// arrays have ntria + 1 entries because trias are numbered from 1; being made on each call, they
// count in the measured time.
void reconnect(surface_fixtures::SurfGrid &g)
{
  std::vector<INT_> mark(g.ntria + 1, 1), queue(g.ntria + 1, 0);
  molv4_rec(1, 0, 1, 1, 1, 2, 150.0, 110.0, 0.1, 1e-12, g.ntria, 2, 0, 0, 0.0, g.nbr.data(), g.tria.data(),
            mark.data(), queue.data(), g.uv.data(), g.xyz.data(), nullptr);
}

// Counts trias, not swaps: one swap rewrites two trias. Corners are compared position by position,
// so a tria whose corners were only rotated counts too.
INT_ changed_trias(const surface_fixtures::SurfGrid &a, const surface_fixtures::SurfGrid &b)
{
  INT_ n = 0;
  for (INT_ t = 1; t <= a.ntria; ++t)
    n += a.tria[3 * t] != b.tria[3 * t] || a.tria[3 * t + 1] != b.tria[3 * t + 1] ||
         a.tria[3 * t + 2] != b.tria[3 * t + 2];
  return n;
}

// A strip of about n trias: 2 * nu * nv with nu = nv / 5 sheared cells.
surface_fixtures::SurfGrid strip(long n)
{
  // n = 100000 gives nv 500 and nu 100, exactly 100000 trias; n = 1000000 truncates to 1581 and
  // 316, so 999192. The counters therefore use the grid's own ntria.
  const int nv = static_cast<int>(std::sqrt(n * 2.5));
  const int nu = static_cast<int>(n / (2 * nv));
  return surface_fixtures::cylinder_strip(nu, nv, 0.02 * nu, 0.02, true, 3, 0.5);
}

void BM_RecRandomDiagonals(benchmark::State &state)
{
  const surface_fixtures::SurfGrid start = strip(state.range(0));
  INT_ changed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    surface_fixtures::SurfGrid g = start;
    state.ResumeTiming();
    reconnect(g);
    state.PauseTiming();
    changed = changed_trias(start, g);
    state.ResumeTiming();
  }
  state.counters["trias"] = static_cast<double>(start.ntria);
  state.counters["changed_trias"] = static_cast<double>(changed);
  // The inverted rate is seconds per tria: 100000 trias at 0.05 s per iteration give 5e-7.
  state.counters["time_per_tria"] =
      benchmark::Counter(static_cast<double>(start.ntria),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RecNoSwaps(benchmark::State &state)
{
  surface_fixtures::SurfGrid done = strip(state.range(0));
  // Untimed first pass; the loop then copies its result, so each timed call starts from the same
  // swapped grid.
  reconnect(done);
  for (auto _ : state) {
    state.PauseTiming();
    surface_fixtures::SurfGrid g = done;
    state.ResumeTiming();
    reconnect(g);
  }
  state.counters["trias"] = static_cast<double>(done.ntria);
  state.counters["time_per_tria"] =
      benchmark::Counter(static_cast<double>(done.ntria),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_RecRandomDiagonals)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecNoSwaps)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
