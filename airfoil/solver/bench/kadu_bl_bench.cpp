// Boundary-layer and transition speed: the equations of one interval,
// amplification-table lookups, and the table generator.

#include "kadu_bl.h"
#include "kadu_bl_stations.h"
#include "kadu_os.h"
#include "kadu_osmap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

// Tables of both stations and the interval blocks, as the march forms them
// once per interval and Newton step.
void BM_IntervalEquations(benchmark::State &state)
{
  const bool turbulent = state.range(0) != 0;
  Par9 par = test_par();
  Vec10 v1 = station(par, turbulent ? 1.5 : 2.6, 1500.0, 0.40, 0.3, 0.04, 0.1, 1.0);
  Vec10 v2 = station(par, turbulent ? 1.48 : 2.62, 1550.0, 0.42, 0.305, 0.042, 0.1, 1.2);
  int type = turbulent ? 2 : 1;
  double vs1[30], vs2[30], vsp[27], vsx[3], vsr[3];
  for (auto _ : state) {
    Table t1, t2;
    fill(type, par, v1, t1);
    fill(type, par, v2, t2);
    blsys(false, false, turbulent, false, 1, 0.0, 0.0, par.data(), v1.data(), v2.data(), t1.vj, t2.vj, t1.pj,
          t2.pj, vs1, vs2, vsp, vsx, vsr);
    benchmark::DoNotOptimize(vsr);
  }
}
BENCHMARK(BM_IntervalEquations)->Arg(0)->Arg(1);

// The reduced generated table, written once for the lookup benchmark and
// removed at exit.
struct TableFile {
  std::string path;
  ~TableFile()
  {
    if (!path.empty())
      std::filesystem::remove(path);
  }
};

const std::string &table_path()
{
  static TableFile file;
  std::string &path = file.path;
  if (path.empty()) {
    OsTable t;
    OsGenReport rep;
    if (os_generate(os_gen_small(), t, rep) != AF_OK)
      std::abort();
    path =
        (std::filesystem::temp_directory_path() / ("kadu-osmap-bench-" + std::to_string(getpid()))).string();
    if (osmap_write(path, t) != AF_OK)
      std::abort();
  }
  return path;
}

void BM_OsmapLookup(benchmark::State &state)
{
  osmap_reset(table_path());
  OsLookup o;
  int n = 0;
  for (auto _ : state) {
    double rt = 300.0 + (n % 97) * 20.0, w = 0.002 + (n % 13) * 0.003;
    ++n;
    if (osmap(rt, w, 2.4 + (n % 7) * 0.3, o) != AF_OK)
      std::abort();
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OsmapLookup);

void BM_GenerateReducedTable(benchmark::State &state)
{
  for (auto _ : state) {
    OsTable t;
    OsGenReport rep;
    if (os_generate(os_gen_small(), t, rep) != AF_OK)
      std::abort();
    benchmark::DoNotOptimize(t.a[1][0].data());
  }
}
BENCHMARK(BM_GenerateReducedTable)->Unit(benchmark::kSecond)->Iterations(1);

// The full table (minutes): run alone with --benchmark_filter=Full.
void BM_GenerateFullTable(benchmark::State &state)
{
  for (auto _ : state) {
    OsTable t;
    OsGenReport rep;
    if (os_generate(os_gen_full(), t, rep) != AF_OK)
      std::abort();
    benchmark::DoNotOptimize(t.a[1][0].data());
  }
}
BENCHMARK(BM_GenerateFullTable)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
