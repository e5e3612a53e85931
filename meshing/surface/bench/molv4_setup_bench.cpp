// Set-up and build of a whole discrete geometry without generation
// (molv4_setup_and_grid_gen with mode 0): the unit sphere sampled on 256 x
// 128 cells (about 65,000 input trias) in 8 surface ids. Reports the time
// per input tria and peak_rss_MB, the process's peak resident size.
#include "dgeom.h"
#include "kernel_surface.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "ug_param.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{

void BM_SetupSphere(benchmark::State &state)
{
  KernelSurface s;
  if (!kernel_surface::sampled(s, kernel_surface::Shape::Sphere, 256, 128, 4, 2, false)) {
    state.SkipWithError("the sampled sphere cannot be built");
    return;
  }
  // Equal max_scale and min_scale ask for one uniform spacing, 0.1 at reference length 1.
  const char *words[] = {"geom_type=2",   "auto_mode=0",        "ref_len=1",     "max_scale=0.1",
                         "min_scale=0.1", "abs_min_scale=0.05", "curv_factor=0", "mmsg=0"};
  char **argv = nullptr;
  INT_ argc = 0;
  if (ug_add_list_arg(nullptr, &argc, &argv) != 0) {
    state.SkipWithError("argument vector");
    return;
  }
  // The caller keeps the argument count itself, so argc goes up only for a word that was really
  // added.
  for (const char *w : words)
    if (ug_add_new_arg(&argv, w) == 0)
      ++argc;
  UG_Param_Struct *param = nullptr;
  if (molv4_setup_param(0, 0, argc, argv, &param) != 0) {
    state.SkipWithError("parameter table");
    ug_free_argv(argv);
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // The input is loaded again for each iteration, untimed, because the teardown below frees the
    // whole geometry, input arrays included.
    if (s.load() != 0) {
      state.SkipWithError("load");
      break;
    }
    state.ResumeTiming();
    if (molv4_setup_and_grid_gen(0, param) != 0) {
      state.SkipWithError("set-up failed");
      break;
    }
    state.PauseTiming();
    // The three input arrays are picked up from the geometry data before molv4_free_all and freed
    // by hand after it; without this each iteration would leave its input behind.
    DGEOM_Data_Struct *d = dgeom_get_data_struct();
    INT_ *idibf = d->disc_idibf, *inibf = d->disc_inibf;
    double *x = d->disc_x;
    molv4_free_all(0);
    ug_free(idibf), ug_free(inibf), ug_free(x);
    state.ResumeTiming();
  }
  ug_free_param(param);
  ug_free_argv(argv);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["input_trias"] = static_cast<double>(s.ntria());
  // Seconds per input tria, whatever the display unit: the count is scaled by the iterations,
  // divided by the timed span and inverted.
  state.counters["time_per_tria"] =
      benchmark::Counter(static_cast<double>(s.ntria()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // On Linux ru_maxrss is in KiB, so 524288 reads as 512. It is a high-water mark that also covers
  // sampling and loading, and freeing never lowers it.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_SetupSphere)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
