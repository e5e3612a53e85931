// Speed of the framework mesh records and inputs:
//  - mesh_surfaceMeshGEXONTess on sphere tessellations of about 1e5 and 1e6
//    triangles (time per triangle may not double from 1e5 to 1e6; peak memory);
//  - mesh_fillQuickRefList and mesh_copyMeshStruct on the 1e6-triangle mesh;
//  - write_MAPBC with 1e5 boundaries (IDs up to 2e6, some repeated).
#include "bench/bench_util.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

namespace
{

// One sphere per size for the whole run.
const bench::Sphere &sphere(long triangles)
{
  // The function-local statics build each sphere on first use and keep it until the program ends.
  // The first request on either side of 500000 fixes that slot's size, so 100000 and 1000000 get
  // separate spheres, but a later 200000 would be handed the one built for 100000.
  static std::unique_ptr<bench::Sphere> small, large;
  std::unique_ptr<bench::Sphere> &s = triangles < 500000 ? small : large;
  if (!s)
    s = std::make_unique<bench::Sphere>(triangles);
  return *s;
}

void per_triangle(benchmark::State &state, long triangles)
{
  state.counters["triangles"] = static_cast<double>(triangles);
  // The counter's rate is value times iterations over elapsed seconds, and kInvert turns it into
  // seconds per unit; the factor 1e-9 makes that nanoseconds. With 1e6 triangles the value is
  // 1e-3, so an iteration of 0.2 s reads 200 ns per triangle.
  state.counters["ns_per_triangle"] =
      benchmark::Counter(static_cast<double>(triangles) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_MB"] = bench::peak_mb();
}

void BM_SurfaceMeshGEXONTess(benchmark::State &state)
{
  const bench::Sphere &s = sphere(state.range(0));
  if (!s.tess) {
    state.SkipWithError("tessellation failed");
    return;
  }
  meshStruct m;
  for (auto _ : state) {
    if (s.mesh(m) != 0)
      state.SkipWithError("conversion failed");
    // Releasing the mesh is kept out of the timing, and it must happen in every iteration because
    // the next one converts into the same m.
    state.PauseTiming();
    bench::must(destroy_meshStruct(&m));
    state.ResumeTiming();
  }
  per_triangle(state, s.triangles);
}
BENCHMARK(BM_SurfaceMeshGEXONTess)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FillQuickRefList(benchmark::State &state)
{
  const bench::Sphere &s = sphere(1000000);
  meshStruct m;
  if (!s.tess || s.mesh(m) != 0) {
    state.SkipWithError("no mesh");
    return;
  }
  // Nothing is released between iterations, so from the second one on the list is filled on a mesh
  // that has already been through the call.
  for (auto _ : state)
    if (mesh_fillQuickRefList(nullptr, &m) != 0)
      state.SkipWithError("failed");
  state.counters["elements"] = m.numElement;
  state.counters["peak_MB"] = bench::peak_mb();
  bench::must(destroy_meshStruct(&m));
}
BENCHMARK(BM_FillQuickRefList)->Unit(benchmark::kMillisecond);

void BM_CopyMeshStruct(benchmark::State &state)
{
  const bench::Sphere &s = sphere(1000000);
  meshStruct m, copy;
  if (!s.tess || s.mesh(m) != 0) {
    state.SkipWithError("no mesh");
    return;
  }
  // Initiated once only; later iterations copy into whatever destroy_meshStruct left behind.
  bench::must(initiate_meshStruct(&copy));
  for (auto _ : state) {
    if (mesh_copyMeshStruct(&m, &copy) != 0)
      state.SkipWithError("failed");
    state.PauseTiming();
    bench::must(destroy_meshStruct(&copy));
    state.ResumeTiming();
  }
  state.counters["elements"] = m.numElement;
  state.counters["peak_MB"] = bench::peak_mb();
  bench::must(destroy_meshStruct(&m));
}
BENCHMARK(BM_CopyMeshStruct)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WriteMAPBC(benchmark::State &state)
{
  bench::Analysis a;
  const int n = static_cast<int>(state.range(0));
  // The fixed seed gives the same IDs in each run. Drawing 1e5 values out of 2e6 makes about 1e5 *
  // 1e5 / (2 * 2e6) = 2500 equal pairs, which is where the repeated IDs come from.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> id(1, 2000000);
  std::vector<int> ids(static_cast<size_t>(n)), values(static_cast<size_t>(n), 99);
  for (int &v : ids)
    v = id(random);
  int64_t bytes = 0;
  for (auto _ : state) {
    if (write_MAPBC(a.context, "bench", n, ids.data(), values.data()) != 0)
      state.SkipWithError("write failed");
    bytes += static_cast<int64_t>(std::filesystem::file_size(a.path("bench.mapbc")));
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteMAPBC)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
