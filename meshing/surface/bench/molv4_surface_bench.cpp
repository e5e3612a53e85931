// Whole surface-mesher runs on discrete kernel input: the unit sphere and
// the torus (R 1, r 0.4), each sampled on 128 x 64 cells in 8 surface ids,
// meshed at the uniform spacing 0.03 (about 33,000 trias on the sphere); the
// sphere also with automatic curvature spacing (two passes); and the
// sphere in 1, 2 and 4 worker processes (also at spacing 0.01).
//
// Every run happens in a fresh process (forked before the input is
// sampled), so that peak_rss_MB is the run's own and no state of an earlier
// run is reused. The time (wall clock) runs from molv4_setup_param to the
// return of molv4_setup_and_grid_gen(1, ...): set-up included, input
// sampling excluded. The generation passes alone are that time less the
// set-up and build (molv4_setup_and_grid_gen(0, ...) timed the same way in
// another fresh process).
//
// Reported: trias, trias_per_s (set-up included), peak_rss_MB, smallest
// and largest angle in degrees, share_30 (trias with every angle >= 30
// degrees), edge length over 0.03 (len_mean, len_min, len_max and
// len_share, the share within [0.7, 1.4]); for the parallel runs the wall
// times, generation times, speed-ups over one process and the core count.
#include "dgeom.h"
#include "kernel_surface.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "surface_oracle.h"
#include "ug_mp.h"
#include "ug_param.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr double Spacing = 0.03;

// What a run process hands back to the benchmark.
struct Result {
  int status = -1;
  double seconds = 0.0;
  double trias = 0.0, peak_rss_mb = 0.0;
  double min_angle = 0.0, max_angle = 0.0, share_30 = 0.0;
  double len_mean = 0.0, len_min = 0.0, len_max = 0.0, len_share = 0.0;
};

std::vector<std::string> words_for(const char *extra)
{
  std::vector<std::string> w = {"geom_type=2",    "auto_mode=0",         "ref_len=1",     "max_scale=0.03",
                                "min_scale=0.03", "abs_min_scale=0.015", "curv_factor=0", "mmsg=0"};
  if (extra) {
    // Extra words override the uniform spacing's entries of the same name.
    std::string rest = extra;
    for (std::size_t at = 0; at < rest.size();) {
      const std::size_t end = std::min(rest.find(' ', at), rest.size());
      const std::string word = rest.substr(at, end - at);
      const std::string name = word.substr(0, word.find('='));
      std::erase_if(w, [&](const std::string &v) { return v.substr(0, v.find('=')) == name; });
      w.push_back(word);
      at = end + 1;
    }
  }
  return w;
}

// Quality of the glued surface of slot 0.
void measure(Result &r)
{
  INT_ id0 = 0;
  dgeom_def_get_idef(0, &id0);
  INT_ nbedge, nbface, nnode, nquad, *ibcibf, *idibe, *idefibf, *inibe, *inibf, *iniq;
  double *u, *x;
  if (molv4_get_def(id0, 1, &nbedge, &nbface, &nnode, &nquad, &ibcibf, &idibe, &idefibf, &inibe, &inibf,
                    &iniq, &u, &x) != 0) {
    r.status = -2;
    return;
  }
  const surface_oracle::Report q = surface_oracle::check(
      surface_oracle::from_trias(nbface, nnode, inibf, u, x), {}, [](const double *) { return Spacing; });
  r.trias = nbface;
  r.min_angle = q.min_angle, r.max_angle = q.max_angle, r.share_30 = q.share_30;
  r.len_mean = q.mean_len, r.len_min = q.min_len, r.len_max = q.max_len, r.len_share = q.share_len;
  for (void *p : {static_cast<void *>(ibcibf), static_cast<void *>(idibe), static_cast<void *>(idefibf),
                  static_cast<void *>(inibe), static_cast<void *>(inibf), static_cast<void *>(iniq),
                  static_cast<void *>(u), static_cast<void *>(x)})
    ug_free(p);
}

// One run in a fresh process: mode 1 generates and measures, mode 0 only
// sets up and builds.
Result run_in_process(kernel_surface::Shape shape, const char *extra, INT_ mode)
{
  int fds[2];
  Result r;
  if (pipe(fds) != 0)
    return r;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The set-up run prints the banners whatever "mmsg" says.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0)
      dup2(quiet, STDOUT_FILENO), close(quiet);
    Result c;
    KernelSurface s;
    if (kernel_surface::sampled(s, shape, 128, 64, 4, 2, false)) {
      ug_mp_register_fork_function(fork);
      ug_mp_register_mmap_function(mmap);
      ug_mp_register_pipe_function(pipe);
      const std::vector<std::string> words = words_for(extra);
      char **argv = nullptr;
      INT_ argc = 0;
      if (ug_add_list_arg(nullptr, &argc, &argv) == 0) {
        for (const std::string &w : words)
          if (ug_add_new_arg(&argv, w.c_str()) == 0)
            ++argc;
        if (s.load() == 0) {
          UG_Param_Struct *param = nullptr;
          const double start = ug_clock_gettime();
          c.status = molv4_setup_param(0, 0, argc, argv, &param);
          if (c.status == 0)
            c.status = molv4_setup_and_grid_gen(mode, param);
          c.seconds = ug_clock_gettime() - start;
          if (c.status == 0 && mode == 1)
            measure(c);
          ug_free_param(param);
        }
        ug_free_argv(argv);
      }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    c.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const ssize_t written = write(fds[1], &c, sizeof c);
    _exit(written == static_cast<ssize_t>(sizeof c) ? 0 : 1);
  }
  close(fds[1]);
  if (pid > 0) {
    if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r))
      r = Result{};
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return r;
}

void report(benchmark::State &state, const Result &r)
{
  state.counters["trias"] = r.trias;
  state.counters["trias_per_s"] = r.seconds > 0.0 ? r.trias / r.seconds : 0.0;
  state.counters["peak_rss_MB"] = r.peak_rss_mb;
  state.counters["min_angle"] = r.min_angle;
  state.counters["max_angle"] = r.max_angle;
  state.counters["share_30"] = r.share_30;
  state.counters["len_mean"] = r.len_mean;
  state.counters["len_min"] = r.len_min;
  state.counters["len_max"] = r.len_max;
  state.counters["len_share"] = r.len_share;
}

void BM_Surface(benchmark::State &state, kernel_surface::Shape shape, const char *extra)
{
  Result last;
  for (auto _ : state) {
    last = run_in_process(shape, extra, 1);
    if (last.status != 0) {
      state.SkipWithError(("the run failed with status " + std::to_string(last.status)).c_str());
      return;
    }
    state.SetIterationTime(last.seconds);
  }
  report(state, last);
}

// The sphere in 1, 2 and 4 processes, every run in a fresh process; each
// figure is the best of the iterations (the machine may be shared).
void BM_SphereParallel(benchmark::State &state, const char *spacing)
{
  const int nprocs[] = {1, 2, 4};
  std::string runs[3];
  for (int k = 0; k < 3; ++k)
    runs[k] = ug_sprintf("%s parallel_mode=1 nproc=%d", spacing, nprocs[k]);
  double whole[3] = {1e300, 1e300, 1e300}, gen[3] = {1e300, 1e300, 1e300};
  Result last;
  for (auto _ : state) {
    double total = 0.0;
    for (int k = 0; k < 3; ++k) {
      last = run_in_process(kernel_surface::Shape::Sphere, runs[k].c_str(), 1);
      const Result setup = run_in_process(kernel_surface::Shape::Sphere, runs[k].c_str(), 0);
      if (last.status != 0 || setup.status != 0) {
        state.SkipWithError("a parallel run failed");
        return;
      }
      whole[k] = std::min(whole[k], last.seconds);
      gen[k] = std::min(gen[k], last.seconds - setup.seconds);
      total += last.seconds;
    }
    state.SetIterationTime(total);
  }
  state.counters["cores"] = static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN));
  for (int k = 0; k < 3; ++k) {
    const std::string n = std::to_string(nprocs[k]);
    state.counters["wall_s_np" + n] = whole[k];
    state.counters["gen_s_np" + n] = gen[k];
    if (k > 0) {
      state.counters["speedup_np" + n] = whole[0] / whole[k];
      state.counters["gen_speedup_np" + n] = gen[0] / gen[k];
    }
  }
  state.counters["trias"] = last.trias;
}

BENCHMARK_CAPTURE(BM_Surface, sphere_uniform, kernel_surface::Shape::Sphere, nullptr)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Surface, torus_uniform, kernel_surface::Shape::Torus, nullptr)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Surface, sphere_curvature, kernel_surface::Shape::Sphere, "auto_mode=1 curv_factor=0.03")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_SphereParallel, spacing_0_03, "max_scale=0.03")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// Nine times the trias, for the scaling where each process has more to do.
BENCHMARK_CAPTURE(BM_SphereParallel, spacing_0_01, "max_scale=0.01 min_scale=0.01 abs_min_scale=0.005")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
