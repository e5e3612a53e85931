// Layer generation (task 2), and the whole road with the merge (BM_driver,
// below), on the icosphere of 5120, 20480 or 81920 trias
// in the box, 20 layers ("-bl -blds 1e-4 -blr 1.2 -blrm 1.2 nbl=20"); task 1
// runs untimed before each task 2. Run one process per case
// (--benchmark_filter) so that peak_rss_MB is the case's own.
// ns_per_prism: time of task 2 per prism to be (trias x 20); search_max and
// search_avg: the largest and average length of the BL node search list over
// the levels; the routine timers of the last run go to standard error.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "bl_fixtures.h"
#include "bl_run.h"

#include <algorithm>
#include <chrono>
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

// The whole road through the volume mesher's driver with combined elements
// ("-blc -blds 1e-4 -blr 1.2 -blrm 1.2 nbl=20 mpfrmt=0"): the boundary-layer
// mesher's own time is the time inside its three task calls (the hook slot
// wrapped); the tetrahedral fill of the outer region is the rest.
// kibo3_s: tasks 1 to 3; prisms_per_s: the prisms made over that time;
// us_per_prism; fill_s; share_blchk, share_blchkq, share_blchkv, share_merge:
// the parts of the KIBO3 time (from its CPU timers).
double bench_kibo3_seconds = 0.0;

int bench_timed_entry(INT_ mmsg, INT_ task, INT_ *nnode, INT_ *nquad, INT_ *nbface, INT_ *nbl, INT_ *nelemc5,
                      INT_ *nelemc6, INT_ *nelemc8, INT_ *nelem, INT_ **ierribf, INT_ **ibcibf, INT_ **idibf,
                      INT_ **iqibf, INT_ **irfibf, INT_ **iniq, INT_ **inibf, INT_ **inielc5, INT_ **inielc6,
                      INT_ **inielc8, INT_ **iniel, double **x, double **ds, double **del,
                      UG_Param_Struct *param)
{
  const auto t0 = std::chrono::steady_clock::now();
  const int status = kibo3_grid_generator(mmsg, task, nnode, nquad, nbface, nbl, nelemc5, nelemc6, nelemc8,
                                          nelem, ierribf, ibcibf, idibf, iqibf, irfibf, iniq, inibf, inielc5,
                                          inielc6, inielc8, iniel, x, ds, del, param);
  bench_kibo3_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return status;
}

// Seconds of a timer line "name  CPU Time=  v   unit" of the named timer
// (the sum over the summaries of the tasks; the overall summary that the
// volume mesher prints at its end repeats them and is left out).
double bench_timer(const std::vector<std::string> &lines, const std::string &name)
{
  double sum = 0.0;
  for (const std::string &l : lines) {
    if (l == "MOLV3    : OVERALL CPU USAGE SUMMARY")
      break;
    if (l.size() < 41 || l.compare(0, name.size(), name) != 0 || l[name.size()] != ' ' ||
        l.find("CPU Time=") != 21)
      continue;
    const double v = std::atof(l.substr(30, 10).c_str());
    const double unit = l.find("minutes") != std::string::npos ? 60.0
                        : l.find("hours") != std::string::npos ? 3600.0
                                                               : 1.0;
    sum += v * unit;
  }
  return sum;
}

void BM_driver(benchmark::State &state)
{
  const int level = static_cast<int>(state.range(0));
  const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(level, 2);
  std::vector<std::string> lines;
  bench_lines = &lines;
  double total = 0.0;
  INT_ prisms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BlRunDir dir;
    BlRunGrid g(s);
    lines.clear();
    bench_kibo3_seconds = 0.0;
    ug_register_message(bench_message);
    bl_run_register();
    molv3_kibo3_register_grid_generator(bench_timed_entry);
    ug_set_case_name((dir.path + "/case").c_str());
    std::vector<std::string> w = {"BC_IDs=1,2",
                                  "Grid_BC_Flag=-1,0",
                                  "-blc",
                                  "-blds",
                                  "1e-4",
                                  "-blr",
                                  "1.2",
                                  "-blrm",
                                  "1.2",
                                  "nbl=20",
                                  "cpu_timer=1",
                                  "mpfrmt=0",
                                  "TMP_File_Dir=" + dir.path + "/tmp"};
    BlRunArgv a(w);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const int status = molv3_grid_generator(
        a.argc(), a.argv.data(), &g.nbl, &g.nnodebg, &g.nelembg, &g.nnode, &g.nnodesrc, &g.nquad, &g.nbface,
        &g.nelemc8, &g.nelemc5, &g.nelemc6, &g.nelem, &g.ierribf, &g.ibcibf, &g.idibf, &g.irfibf, &g.iniq,
        &g.inibf, &g.inielc8, &g.inielc5, &g.inielc6, &g.iniel, &g.ielielbg, &g.inielbg, &g.x, &g.ds, &g.del,
        &g.xbg, &g.dfbg, &g.metbg, &g.xsrc, &g.dfsrc, &g.metsrc);
    total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    ug_register_message(nullptr);
    prisms = g.nelemc6;
    if (status != 0) {
      state.SkipWithError("the run failed");
      break;
    }
    state.ResumeTiming();
  }
  bench_lines = nullptr;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double k = bench_kibo3_seconds;
  state.counters["prisms"] = static_cast<double>(prisms);
  state.counters["kibo3_s"] = k;
  state.counters["fill_s"] = total - k;
  state.counters["prisms_per_s"] = k > 0.0 ? static_cast<double>(prisms) / k : 0.0;
  state.counters["us_per_prism"] = prisms > 0 ? 1e6 * k / static_cast<double>(prisms) : 0.0;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (k > 0.0) {
    state.counters["share_blchk"] = bench_timer(lines, "kibo3_blchk") / k;
    state.counters["share_blchkq"] = bench_timer(lines, "kibo3_blchkq") / k;
    state.counters["share_blchkv"] = bench_timer(lines, "kibo3_blchkv") / k;
    state.counters["share_merge"] =
        (bench_timer(lines, "kibo3_blmerge1") + bench_timer(lines, "kibo3_blmerge2")) / k;
  }
}

BENCHMARK(BM_driver)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1);

// The cube on a floor the layers cut, about 1e5 prisms: the cube of 32 x 32
// cells a side (10240 trias) with 10 layers ("-blc -blds 1e-3 -blr 1.2
// nbl=10"), on a symmetry floor (arg 2, meshed again around the layers) or
// on a fixed floor whose rows next to the cube rise like the layers (arg 7,
// with "-blds 0.02": the layers climb its grid lines). Task 2 alone (task 1
// untimed before it): the lattice lines of the fine cube run across the
// whole floor and box walls, whose long thin faces make the tetrahedral
// fill far slower than the layers. task2_s; blisgen_s and blisfgen_s, the
// re-meshing and the fixed-face removal, with their shares of task 2;
// prisms_per_s: the prisms to be (trias x 10) over task 2. The routine
// timers of task 2 go to standard error.
void BM_cut_floor(benchmark::State &state)
{
  const INT_ bc = static_cast<INT_>(state.range(0));
  const std::vector<double> xy =
      bc == 7 ? bl_fixtures::bl_fine_floor_lines(32, bl_fixtures::bl_graded_floor_lines(0.02, 1.2, 10))
              : bl_fixtures::bl_fine_floor_lines(32);
  const volume_fixtures::Surface s = bl_fixtures::bl_cube_on_floor(xy, bl_fixtures::bl_fine_heights(32));
  INT_ ncube = 0;
  for (INT_ f = 1; f <= s.nbface; ++f)
    ncube += s.idibf[f] == 1 ? 1 : 0;
  BlRunDir dir;
  ug_set_case_name((dir.path + "/case").c_str());
  std::vector<std::string> lines;
  bench_lines = &lines;
  ug_register_message(bench_message);
  double task2 = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    lines.clear();
    int status = 0;
    UG_Param_Struct *p =
        bl_run_param({"BC_IDs=1,2,3", bc == 7 ? "Grid_BC_Flag=-1,7,0" : "Grid_BC_Flag=-1,2,0", "-blc",
                      "-blds", bc == 7 ? "0.02" : "1e-3", "-blr", "1.2", "nbl=10", "cpu_timer=1"},
                     &status);
    BlRunGrid g(s);
    if (status != 0 || bl_run_task(g, 0, 1, p) != 0) {
      state.SkipWithError("task 1 failed");
      ug_free_param(p);
      break;
    }
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    status = bl_run_task(g, 2, 2, p);
    task2 = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    ug_free_param(p);
    if (status != 0) {
      state.SkipWithError("task 2 failed");
      break;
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
  const double blisgen = bench_timer(lines, "kibo3_blisgen"), blisfgen = bench_timer(lines, "kibo3_blisfgen");
  const double prisms = 10.0 * static_cast<double>(ncube);
  state.counters["prisms"] = prisms;
  state.counters["task2_s"] = task2;
  state.counters["prisms_per_s"] = task2 > 0.0 ? prisms / task2 : 0.0;
  state.counters["blisgen_s"] = blisgen;
  state.counters["blisfgen_s"] = blisfgen;
  state.counters["share_blisgen"] = task2 > 0.0 ? blisgen / task2 : 0.0;
  state.counters["share_blisfgen"] = task2 > 0.0 ? blisfgen / task2 : 0.0;
}

BENCHMARK(BM_cut_floor)->Arg(2)->Arg(7)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
