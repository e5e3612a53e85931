// The whole planar mesher through its entry point: the default run on the
// unit square with 100, 300 and 660 boundary edges per side (about 2.5e4,
// 2.2e5 and 1e6 triangles) and on the airfoil box scaled to about 1e6
// triangles, and "-quad" on the square; field generation alone (ngen
// passes, no smoothing) for each placement method. Reported: triangles
// (quads count as two), time per triangle (us_per_tria), triangles per
// second, smallest triangle angle and peak_rss_MB.
#include "planar_caller.h"
#include "planar_fixtures.h"
#include "planar_oracle.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{

// The airfoil section of the fixtures (n points per surface) in a box of
// m points per side.
planar_fixtures::Domain airfoil(int n, int m)
{
  const planar_fixtures::Domain a = planar_fixtures::airfoil_in_box(n);
  planar_fixtures::Domain d;
  d.name = "airfoil box";
  d.polygon({{-4, -4}, {5, -4}, {5, 4}, {-4, 4}}, m, 1);
  // The section is the second loop of the fixture: its nodes follow the
  // box's 24.
  const INT_ first = 25;
  planar_fixtures::Points p;
  for (INT_ v = first; v <= a.nnode; ++v)
    p.emplace_back(a.xy[2 * v], a.xy[2 * v + 1]);
  d.loop(p, 2);
  return d;
}

void run(benchmark::State &state, const planar_fixtures::Domain &d, const std::vector<std::string> &words)
{
  INT_ elements = 0, nnode = 0;
  double seconds = 0.0, smallest = 0.0;
  for (auto _ : state) {
    planar_caller::Caller c(d);
    const auto t0 = std::chrono::steady_clock::now();
    const int status = c.run(words);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (status != 0)
      state.SkipWithError("meshing failed");
    elements = c.ntria + 2 * c.nquad;
    nnode = c.nnode;
    double hi = 0.0;
    planar_oracle::angles({c.ntria, c.nnode, c.tria, c.xy}, &smallest, &hi);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double per = static_cast<double>(elements) * state.iterations();
  state.counters["nodes"] = nnode;
  state.counters["trias"] = elements;
  state.counters["us_per_tria"] = 1e6 * seconds / per;
  state.counters["trias_per_s"] = per / seconds;
  state.counters["min_angle"] = smallest;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SquareDefault(benchmark::State &state)
{
  run(state, planar_fixtures::square(static_cast<int>(state.range(0))), {"mmsg=0"});
}
BENCHMARK(BM_SquareDefault)
    ->ArgName("per_side")
    ->Arg(100)
    ->Arg(300)
    ->Arg(660)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_SquareQuad(benchmark::State &state)
{
  run(state, planar_fixtures::square(static_cast<int>(state.range(0))), {"mmsg=0", "-quad"});
}
BENCHMARK(BM_SquareQuad)->ArgName("per_side")->Arg(660)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AirfoilDefault(benchmark::State &state)
{
  run(state, airfoil(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))), {"mmsg=0"});
}
BENCHMARK(BM_AirfoilDefault)
    ->ArgNames({"section", "box_side"})
    ->Args({500, 260})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_FieldOnly(benchmark::State &state)
{
  run(state, planar_fixtures::square(static_cast<int>(state.range(1))),
      {"mmsg=0", "nqual=0", "mier=0", "mpp=" + std::to_string(state.range(0))});
}
BENCHMARK(BM_FieldOnly)
    ->ArgNames({"mpp", "per_side"})
    ->ArgsProduct({{1, 2, 3}, {100, 300, 660}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
