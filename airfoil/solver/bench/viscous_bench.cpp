// Boundary-layer march speed on the flat-plate element (laminar start,
// envelope transition, turbulent run and wake): the initialising march
// (MODE 1) and the march from a converged state (MODE 2, the case of every
// later Newton iteration), for 141 and 281 nodes along the wall streamline.

#include "kadu_march.h"
#include "kadu_march_internal.h"
#include "kadu_osmap.h"
#include "kadu_plate_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace
{

Plate plate(int nodes)
{
  unsetenv("KADU_OSMAP");
  osmap_reset("no-such-directory/osmap.bin");
  Plate p;
  p.nwake = nodes / 5;
  p.n = nodes - p.nwake + 1;
  return p;
}

// Messages of the march go to a scratch file, not the terminal.
struct Quiet {
  FILE *f = std::tmpfile();
  Quiet() { af_set_terminal(nullptr, f); }
  ~Quiet()
  {
    af_set_terminal(nullptr, nullptr);
    std::fclose(f);
  }
};

void BM_MarchInitialising(benchmark::State &state)
{
  Plate p = plate(static_cast<int>(state.range(0)));
  Quiet q;
  for (auto _ : state) {
    fill_plate(p);
    if (mrchbl(1) != AF_OK)
      std::abort();
  }
  int it = 0, st = 0;
  mrchbl_counts(it, st);
  state.counters["local_iterations_per_station"] = static_cast<double>(it) / st;
}
BENCHMARK(BM_MarchInitialising)->Arg(141)->Arg(281)->Unit(benchmark::kMillisecond);

void BM_MarchFromConvergedState(benchmark::State &state)
{
  Plate p = plate(static_cast<int>(state.range(0)));
  Quiet q;
  fill_plate(p);
  if (mrchbl(1) != AF_OK)
    std::abort();
  for (auto _ : state)
    if (mrchbl(2) != AF_OK)
      std::abort();
  int it = 0, st = 0;
  mrchbl_counts(it, st);
  state.counters["local_iterations_per_station"] = static_cast<double>(it) / st;
}
BENCHMARK(BM_MarchFromConvergedState)->Arg(141)->Arg(281)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
