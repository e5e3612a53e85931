// Quality check and input surface check at production sizes (rates per CPU
// second):
//   - ru3_qchk_i in mode 3 with all five reports on the Kuhn cube of 56
//     (1.05e6 tets): time per element and report;
//   - ru3_qchk2 with mqchk=2 (reports plus the neighbour volume ratio over
//     the face map) on the same grid;
//   - ru3_chkbsurf without a callback on cube_surface(92) and (289), 1e5 and
//     1e6 trias: time per face, which should grow by no more than 1.5 times
//     from the smaller to the larger surface; peak memory.
#include "mixed_grid.h"
#include "ru3_bsurf.h"
#include "ru3_quality.h"
#include "ug_param.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <sys/resource.h>
#include <vector>

namespace
{

const fixtures::TetGrid &quality_grid()
{
  static const fixtures::TetGrid g = fixtures::kuhn_cube(56);
  return g;
}

double quality_peak_mb()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Report lines are switched off while a benchmark runs.
struct Quiet {
  Quiet() { ug_message("TURN_OFF_ug_message_OUTPUT"); }
  ~Quiet() { ug_message("TURN_ON_ug_message_OUTPUT"); }
};

void qchk_i(benchmark::State &state)
{
  const fixtures::TetGrid &g = quality_grid();
  Quiet quiet;
  for (auto _ : state)
    ru3_qchk_i(1, 1, 1, g.ntet, 0, 0, 0, 3, 160, 179.9, 1e-12, 0.1, 0.01, 0.1, 0.01, 1e-12, g.tet.data(),
               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, g.xyz.data());
  // Items are element reports (five per element): 1e9 / items_per_second
  // is the time per element and report in ns.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.ntet) * 5);
  state.counters["peak_MB"] = quality_peak_mb();
}

void qchk2(benchmark::State &state)
{
  const fixtures::TetGrid &g = quality_grid();
  UG_Param_Struct *param = nullptr;
  if (ug_malloc_param(&param) != 0 || ru3_qchk_initialize_param(param) != 0) {
    state.SkipWithError("no registry");
    ug_free_param(param);
    return;
  }
  (void)ug_set_int_param("mqchk", 2, param);
  Quiet quiet;
  for (auto _ : state)
    benchmark::DoNotOptimize(ru3_qchk2(0, 0, g.ntet, 0, 0, 0, g.nnode, 0, nullptr, nullptr, nullptr,
                                       g.tet.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                       g.xyz.data(), param));
  ug_free_param(param);
  state.SetItemsProcessed(state.iterations() * g.ntet);
  state.counters["peak_MB"] = quality_peak_mb();
}

void chkbsurf(benchmark::State &state)
{
  const fixtures::MixedGrid s = fixtures::cube_surface(static_cast<int>(state.range(0)));
  const INT_ n = s.ntria;
  const std::size_t nf = static_cast<std::size_t>(n) + 1;
  std::vector<INT_> nbr(3 * nf), w1(nf), w2(nf), w3(nf), node_work(static_cast<std::size_t>(s.nnode) + 2),
      mark(std::max<std::size_t>(nf, static_cast<std::size_t>(s.nnode) + 1));
  RU3_Chkbsurf_Param p;
  p.Check_Mode = 1;
  INT_ *list = nullptr, max_list = 0, low = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<INT_> tria = s.tria, id = s.surf_id, bc(nf, 1), rf(nf, 0);
    state.ResumeTiming();
    if (ru3_chkbsurf(p, n, s.nnode, &max_list, &low, bc.data(), id.data(), tria.data(), rf.data(),
                     node_work.data(), &list, w1.data(), w2.data(), w3.data(), nbr.data(), mark.data(),
                     s.xyz.data(), nullptr, nullptr, nullptr, nullptr) != 0)
      state.SkipWithError("the cube's boundary was refused");
  }
  ug_free(list);
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["faces"] = n;
  state.counters["peak_MB"] = quality_peak_mb();
}

} // namespace

BENCHMARK(qchk_i)->Unit(benchmark::kMillisecond);
BENCHMARK(qchk2)->Unit(benchmark::kMillisecond);
BENCHMARK(chkbsurf)->Arg(92)->Arg(289)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
