// The two grid-library calls an advancing-front generation pass makes on a
// planar grid of trias: the compaction of the marked trias of the active tail
// (ug2_reorder0) and the node-to-tria lists of that tail (ug2_ielin). The grid
// is a square of k x k cells, two trias each (k = 256 and 1024: 131,072 and
// 2,097,152 trias); the tail is its last 2 %, every second tria of it marked,
// as after a pass that has finished half of the front. Both calls cost what
// the whole grid costs per pass when they sweep it, and what the tail costs
// when they do not. us_per_call is the time of one call.
#include "ug2.h"
#include "ug2_srch.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace
{

struct Grid {
  INT_ nnode = 0, ntria = 0;
  std::vector<INT_> tria, nbr;
};

Grid square_grid(int k)
{
  Grid g;
  auto id = [k](int i, int j) { return static_cast<INT_>(1 + i + (k + 1) * j); };
  g.nnode = (k + 1) * (k + 1);
  g.ntria = 2 * k * k;
  g.tria.assign(3, 0);
  g.tria.reserve(3 * (static_cast<std::size_t>(g.ntria) + 1));
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) {
      g.tria.insert(g.tria.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      g.tria.insert(g.tria.end(), {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  INT_ capacity = 0, length = 0;
  INT_ *list = nullptr;
  std::vector<INT_> index(static_cast<std::size_t>(g.nnode) + 2);
  g.nbr.assign(3 * (static_cast<std::size_t>(g.ntria) + 1), 0);
  if (ug2_ielin(1, g.ntria, &capacity, g.nnode, &length, g.tria.data(), nullptr, &list, index.data()) != 0)
    std::abort();
  (void)ug2_ieliel(g.ntria, list, g.tria.data(), index.data(), g.nbr.data());
  ug_free(list);
  return g;
}

INT_ tail_start(const Grid &g)
{
  return g.ntria - g.ntria / 50 + 1;
}

void per_call(benchmark::State &state)
{
  state.counters["us_per_call"] =
      benchmark::Counter(1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Argument: k. Each call compacts a freshly marked tail (the marking is part
// of the time, and small beside either call).
void BM_ug2_reorder0_tail(benchmark::State &state)
{
  Grid g = square_grid(static_cast<int>(state.range(0)));
  const INT_ first = tail_start(g);
  std::vector<INT_> flag(static_cast<std::size_t>(g.ntria) + 1, 0), map(flag.size());
  for (auto _ : state) {
    for (INT_ t = first; t <= g.ntria; ++t)
      flag[t] = (t - first) % 2 == 0 ? 1 : 0;
    INT_ position = 0;
    ug2_reorder0(first, g.ntria, &position, g.nbr.data(), g.tria.data(), flag.data(), 0.0, map.data());
    benchmark::DoNotOptimize(position);
  }
  per_call(state);
}
BENCHMARK(BM_ug2_reorder0_tail)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_ug2_ielin_tail(benchmark::State &state)
{
  Grid g = square_grid(static_cast<int>(state.range(0)));
  const INT_ first = tail_start(g);
  std::vector<INT_> flag(static_cast<std::size_t>(g.ntria) + 1, 0);
  for (INT_ t = first; t <= g.ntria; ++t)
    flag[t] = 1;
  std::vector<INT_> index(static_cast<std::size_t>(g.nnode) + 2);
  INT_ capacity = 0, length = 0;
  INT_ *list = nullptr;
  for (auto _ : state) {
    if (ug2_ielin(first, g.ntria, &capacity, g.nnode, &length, g.tria.data(), flag.data(), &list,
                  index.data()) != 0) {
      state.SkipWithError("node lists");
      break;
    }
    benchmark::DoNotOptimize(list);
  }
  ug_free(list);
  per_call(state);
}
BENCHMARK(BM_ug2_ielin_tail)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
