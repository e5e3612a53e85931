// Layer generation (task 2) on the icosphere of 5120, 20480 or 81920 trias
// in the box, 20 layers ("-bl -blds 1e-4 -blr 1.2 -blrm 1.2 nbl=20"); task 1
// runs untimed before each task 2. Run one process per case
// (--benchmark_filter) so that peak_rss_MB is the case's own.
// ns_per_prism: time of task 2 per prism to be (trias x 20); search_max and
// search_avg: the largest and average length of the BL node search list over
// the levels; the routine timers of the last run go to standard error.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "bl_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> *bench_lines = nullptr;

INT_ bench_message(FILE *, INT_, const char *text)
{
  if (bench_lines)
    bench_lines->emplace_back(text);
  return 0;
}

void BM_task2(benchmark::State &state)
{
  const int level = static_cast<int>(state.range(0));
  const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(level, 2);
  BlRunDir dir;
  ug_set_case_name((dir.path + "/case").c_str());
  std::vector<std::string> lines;
  bench_lines = &lines;
  ug_register_message(bench_message);
  double search_max = 0.0, search_sum = 0.0, search_n = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    lines.clear();
    int status = 0;
    UG_Param_Struct *p = bl_run_param({"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "-blds", "1e-4", "-blr",
                                       "1.2", "-blrm", "1.2", "nbl=20", "cpu_timer=1"},
                                      &status);
    BlRunGrid g(s);
    if (status != 0 || bl_run_task(g, 0, 1, p) != 0) {
      state.SkipWithError("task 1 failed");
      ug_free_param(p);
      break;
    }
    state.ResumeTiming();
    status = bl_run_task(g, 2, 2, p);
    state.PauseTiming();
    ug_free_param(p);
    if (status != 0) {
      state.SkipWithError("task 2 failed");
      break;
    }
    for (const std::string &l : lines) {
      const std::string key = "BL Node Search List: Maximum, Average  =";
      if (l.rfind(key, 0) == 0) {
        const double mx = std::atof(l.substr(key.size(), 10).c_str());
        const double av = std::atof(l.substr(key.size() + 10).c_str());
        search_max = std::max(search_max, mx);
        search_sum += av;
        search_n += 1.0;
      }
    }
    state.ResumeTiming();
  }
  ug_register_message(nullptr);
  bench_lines = nullptr;
  bool summary = false;
  for (const std::string &l : lines) {
    summary = summary || l == "KIBO3 BLG: CPU USAGE SUMMARY";
    if (summary)
      std::fprintf(stderr, "%s\n", l.c_str());
  }
  const double prisms = 20.0 * static_cast<double>(s.nbface - 48);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["prisms"] = prisms;
  state.counters["ns_per_prism"] =
      benchmark::Counter(1e-9 * prisms * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["search_max"] = search_max;
  state.counters["search_avg"] = search_n > 0.0 ? search_sum / search_n : 0.0;
}

BENCHMARK(BM_task2)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
