// Node curvatures (dcurv_get_discrete_data_curv), edge Bezier geometry
// (dcurv_get_discrete_edge_geom) and the discrete line topology
// (surfgen_geom_detect) of two surfaces of about 1e6 trias: a sphere (an
// octahedron split 354 x 354 per side, one id) and a unit cube (289 x 289
// squares per side, six ids). Every run starts from empty module data; the
// edge geometry run finds the node data built and measures its own part.
// ns_per_face is the time per tria; peak_rss_MB the process's peak resident
// size (getrusage) after the runs, the surface and database included.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "dcurv.h"
#include "disc_surface.h"
#include "surfgen.h"

namespace
{

// The database holds one surface at a time; switching reloads it.
int loaded = -1;
INT_ load(int which)
{
  static const DiscSurface sphere = disc_surface::sphere(1.0, 354);
  static const DiscSurface cube = disc_surface::cube(289);
  const DiscSurface &s = which == 0 ? sphere : cube;
  if (loaded != which) {
    surfgen_free();
    dcurv_discrete_curv_cleanup();
    dcurv_discrete_edge_geom_cleanup();
    (void)dgeom_data_free(1);
    if (load_disc_surface(s) != 0)
      return 0;
    loaded = which;
  }
  return s.nbface();
}

void report(benchmark::State &state, INT_ nbface)
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["faces"] = nbface;
  state.counters["ns_per_face"] =
      benchmark::Counter(1e-9 * static_cast<double>(nbface) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_curvature(benchmark::State &state)
{
  const INT_ nbface = load(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    dcurv_discrete_curv_cleanup();
    double *c0 = nullptr;
    if (dcurv_get_discrete_data_curv(&c0, nullptr, nullptr, nullptr) != 0) {
      state.SkipWithError("curvature failed");
      return;
    }
    benchmark::DoNotOptimize(c0);
  }
  report(state, nbface);
}

void BM_edge_geometry(benchmark::State &state)
{
  const INT_ nbface = load(static_cast<int>(state.range(0)));
  double *d = nullptr;
  if (dcurv_get_node_info(&d, nullptr) != 0) {
    state.SkipWithError("node data failed");
    return;
  }
  for (auto _ : state) {
    dcurv_discrete_edge_geom_cleanup();
    INT_ nedge = 0;
    if (dcurv_get_discrete_edge_geom(&nedge, nullptr, nullptr, nullptr) != 0) {
      state.SkipWithError("edge geometry failed");
      return;
    }
    benchmark::DoNotOptimize(nedge);
  }
  report(state, nbface);
}

void BM_geom_detect(benchmark::State &state)
{
  const INT_ nbface = load(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    surfgen_free();
    if (surfgen_geom_detect(30.0) != 0) {
      state.SkipWithError("detection failed");
      return;
    }
  }
  report(state, nbface);
}

// Argument 0: sphere, 1: cube with six ids.
BENCHMARK(BM_curvature)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_edge_geometry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_geom_detect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
