// Generation in worker processes: the map of definition slots to processes,
// meshes from several processes identical bit for bit to the serial run,
// and a worker that fails: an error instead of a hang, no process left
// behind, shared memory released, and the next run in the process sound.
// Each run with workers happens in a child process of the test (whose
// alarm ends a blocked run), so that its workers are the only children and
// the case name of the log files stays there.
#include "auto_models.h"
#include "surface_run.h"
#include "ug_mp.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace
{

// ---------------------------------------------------------------------------
// Process map
// ---------------------------------------------------------------------------

// Slot 0 (the glue-only composite) and one active discrete definition per
// time; pass 2 weighs them by their times of the previous pass.
std::vector<INT_> map_of_times(const std::vector<double> &times, INT_ nproc)
{
  dgeom_reset_data_struct(nullptr);
  INT_ index = -1;
  EXPECT_EQ(dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY), 0);
  for (std::size_t k = 0; k < times.size(); ++k) {
    const INT_ id = static_cast<INT_>(k) + 1;
    EXPECT_EQ(dgeom_def_set(id, &index, id, DGEOM_DISCRETE), 0);
    EXPECT_EQ(dgeom_def_set_status(id, &index, 1), 0);
    EXPECT_EQ(dgeom_def_set_cpu_time(id, &index, times[k]), 0);
  }
  INT_ *map = nullptr;
  EXPECT_EQ(molv4_grid_gen_mp_proc_map(0, nproc, 2, &map), 0);
  std::vector<INT_> slots;
  for (std::size_t k = 1; map && k <= times.size(); ++k)
    slots.push_back(map[k]);
  ug_free(map);
  EXPECT_EQ(dgeom_data_free(1), 0);
  dgeom_reset_data_struct(nullptr);
  return slots;
}

TEST(SurfaceParallel, ProcessMapByWeight)
{
  // Equal weights alternate from the last process down.
  EXPECT_EQ(map_of_times({1e-4, 1e-4, 1e-4, 1e-4}, 2), (std::vector<INT_>{1, 0, 1, 0}));
  // Capacity 5 each: weight 5 to process 1, then 3 and 2 to process 0.
  EXPECT_EQ(map_of_times({5e-4, 3e-4, 2e-4}, 2), (std::vector<INT_>{1, 0, 0}));
  EXPECT_EQ(map_of_times({1e-4, 1e-4, 1e-4}, 1), (std::vector<INT_>{0, 0, 0}));
  // Without memory for the map or the weights: no map, nothing left over.
  for (long n : {1, 2}) {
    INT_ *map = nullptr;
    int status = 0;
    ug_fail_allocation_after(n);
    const CapturedOutput c = capture_output([&] { status = molv4_grid_gen_mp_proc_map(0, 2, 1, &map); });
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, 102018);
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(c.err, "*** ERROR 102018 : unable to allocate required memory ***\n");
  }
}

// ---------------------------------------------------------------------------
// Whole runs
// ---------------------------------------------------------------------------

void register_system()
{
  ug_mp_register_fork_function(fork);
  ug_mp_register_mmap_function(mmap);
  ug_mp_register_pipe_function(pipe);
}

// Every array of every definition's generated mesh and of slot 0, doubles
// by their bits.
struct Snapshot {
  std::vector<std::vector<INT_>> ints;
  std::vector<std::vector<std::uint64_t>> bits;
};

template <class T> void keep(Snapshot &s, const T *a, INT_ n, INT_ width)
{
  if constexpr (std::is_same_v<T, double>) {
    std::vector<std::uint64_t> v(static_cast<std::size_t>(std::max<INT_>(n, 0) * width));
    if (a && !v.empty())
      std::memcpy(v.data(), a + width, v.size() * sizeof(double));
    s.bits.push_back(v);
  } else {
    s.ints.push_back(a ? std::vector<INT_>(a + width, a + width * (n + 1)) : std::vector<INT_>{});
  }
}

Snapshot snapshot()
{
  Snapshot s;
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    INT_ idef = 0, idefc, itype, status, index = k, nbe = 0, nf = 0, nn = 0, *idefibf, *idibe, *inibe, *inibf,
         *qmap;
    double *u, *x;
    dgeom_def_get_info(k, &idef, &idefc, &itype, &status);
    EXPECT_EQ(
        dgeom_def_get_gen(idef, &index, &nbe, &nf, &nn, &idefibf, &idibe, &inibe, &inibf, &qmap, &u, &x), 0);
    s.ints.push_back({idef, status, nbe, nf, nn});
    keep(s, idibe, nbe, 1), keep(s, inibe, nbe, 2), keep(s, inibf, nf, 3), keep(s, qmap, nf, 1);
    keep(s, u, nn, 2), keep(s, x, nn, 3);
  }
  INT_ id0 = 0, index = 0, itype, nbe = 0, nf = 0, nn = 0, *idibe, *inibe, *inibf, *idibf, *idefibf, *jbfibf;
  double *u, *x;
  dgeom_def_get_idef(0, &id0);
  EXPECT_EQ(dgeom_def_get(id0, &index, &itype, &nbe, &nf, &nn, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  EXPECT_EQ(dgeom_def_get_idefibf(id0, &index, &idefibf, &jbfibf), 0);
  s.ints.push_back({nbe, nf, nn});
  keep(s, inibf, nf, 3), keep(s, idefibf, nf, 1), keep(s, x, nn, 3);
  return s;
}

const std::vector<std::string> Sphere_Words = {"geom_type=2",   "auto_mode=0",   "ref_len=1",
                                               "max_scale=0.1", "min_scale=0.1", "abs_min_scale=0.05",
                                               "curv_factor=0", "mquad=1"};

std::vector<std::string> with(std::vector<std::string> words, std::initializer_list<const char *> more)
{
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

Snapshot mesh(const KernelSurface &s, const std::vector<std::string> &words, std::string *out = nullptr)
{
  MeshRun r;
  run(r, s, words);
  EXPECT_EQ(r.status, 0) << r.out;
  Snapshot snap = snapshot();
  free_all_and_input();
  if (out)
    *out = r.out;
  return snap;
}

TEST(SurfaceParallel, WorkersGiveTheSerialMeshes)
{
  run_in_child([] {
    KernelSurface s;
    ASSERT_TRUE(kernel_surface::sampled(s, kernel_surface::Shape::Sphere, 64, 32, 4, 2, false));
    register_system();
    ScratchDir dir;
    ug_set_case_name(dir.file("t").c_str());
    const Snapshot serial = mesh(s, Sphere_Words);
    ASSERT_EQ(serial.ints.size(), 8u * 5u + 3u); // 8 definitions, slot 0
    // One process: the driver turns parallel mode off.
    std::string out;
    EXPECT_TRUE(mesh(s, with(Sphere_Words, {"parallel_mode=1", "nproc=1"}), &out).ints == serial.ints);
    EXPECT_EQ(out.find("Parallel Grid Generation Summary"), std::string::npos);
    // Three processes, transfers in chunks of 100 values.
    const Snapshot parallel =
        mesh(s, with(Sphere_Words, {"parallel_mode=1", "nproc=3", "n_shmem_buffer=100"}), &out);
    EXPECT_TRUE(parallel.ints == serial.ints);
    EXPECT_TRUE(parallel.bits == serial.bits);
    EXPECT_NE(out.find("MOLV4    : Parallel Grid Generation Summary"), std::string::npos) << out;
    for (const char *p : {"with process 1", "with process 2"})
      EXPECT_NE(out.find(p), std::string::npos) << p;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_TRUE(dir.empty()) << "no log file without \"Output_File_Flag\"";

    // With log files: each worker writes its own, and only there.
    const Snapshot logged =
        mesh(s, with(Sphere_Words, {"parallel_mode=1", "nproc=3", "Output_File_Flag=1"}), &out);
    EXPECT_TRUE(logged.ints == serial.ints && logged.bits == serial.bits);
    ug_open_output_file("", "close_output_file", 0);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"t.molv4.log", "t_1.molv4.log", "t_2.molv4.log"}));
    for (int i = 1; i <= 2; ++i) {
      const std::string log = read_file(dir.file(ug_sprintf("t_%d.molv4.log", i)));
      const std::string line = ug_sprintf("with process %d", i);
      EXPECT_EQ(log.find("MOLV4    : Grid Generation\n"), log.find("MOLV4    : ")) << log;
      EXPECT_NE(log.find(line), std::string::npos) << log;
      EXPECT_EQ(out.find(line), std::string::npos);
    }
  });
}

// Two passes, the second weighted by the times of the first: a sphere of
// radius 0.25 beside a box 2 x 1 x 1 with curvature spacing.
TEST(SurfaceParallel, WorkersGiveTheSerialMeshesWithCurvatureSpacing)
{
  run_in_child([] {
    AutoModel m;
    const double centre[3] = {-0.5, 0.5, 0.5}, lo[3] = {0.0, 0.0, 0.0}, size[3] = {2.0, 1.0, 1.0};
    ASSERT_TRUE(auto_models::add_sphere(m, 0.25, centre));
    ASSERT_TRUE(auto_models::add_box(m, lo, size, 0.5));
    register_system();
    const std::vector<std::string> words = {"auto_mode=1", "curv_factor=0.1", "ref_len=1"};
    Snapshot serial, parallel;
    {
      auto_models::Run r;
      auto_models::run(r, m, words);
      ASSERT_EQ(r.status, 0) << r.out;
      serial = snapshot();
    }
    auto_models::Run r;
    auto_models::run(r, m, with(words, {"parallel_mode=1", "nproc=3", "n_shmem_buffer=100"}));
    ASSERT_EQ(r.status, 0) << r.out;
    parallel = snapshot();
    EXPECT_EQ(serial.ints.size(), 14u * 5u + 3u);
    EXPECT_TRUE(parallel.ints == serial.ints);
    EXPECT_TRUE(parallel.bits == serial.bits);
    EXPECT_NE(r.out.find("MOLV4    : Curvature BG Surface Grid Generation"), std::string::npos);
    // Both passes ran in three processes.
    std::size_t summaries = 0;
    for (std::size_t at = 0; (at = r.out.find("Parallel Grid Generation Summary", at)) != std::string::npos;
         ++at)
      ++summaries;
    EXPECT_EQ(summaries, 2u);
  });
}

// Fork functions counting the forks of a run: the second worker fails its
// first allocation, or the second fork fails.
int g_forks = 0;
pid_t fork_failing_second_worker()
{
  const int n = ++g_forks;
  const pid_t pid = fork();
  if (pid == 0 && n == 2)
    ug_fail_allocation_after(1);
  return pid;
}
pid_t second_fork_fails()
{
  return ++g_forks == 2 ? -1 : fork();
}

struct FailureCase {
  UG_MP_Fork_Function fork_function;
  int status;
  const char *error, *line;
};

TEST(SurfaceParallel, FailingWorkerEndsTheRunCleanly)
{
  const FailureCase cases[] = {
      {fork_failing_second_worker, 3301, "*** ERROR 3301 : unable to receive sync signal ***\n",
       "MOLV4    : Worker process 2 ended without sending its surface grids (exit status "},
      {second_fork_fails, 2002, "*** ERROR 2002 : unable to fork new processes ***\n", nullptr}};
  for (const FailureCase &c : cases)
    run_in_child([&c] {
      KernelSurface s;
      ASSERT_TRUE(kernel_surface::sampled(s, kernel_surface::Shape::Sphere, 64, 32, 4, 2, false));
      register_system();
      ug_mp_register_fork_function(c.fork_function);
      {
        MeshRun r;
        run(r, s, with(Sphere_Words, {"parallel_mode=1", "nproc=3"}));
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
        if (c.line) {
          const std::size_t at = r.out.find(c.line);
          ASSERT_NE(at, std::string::npos) << r.out;
          EXPECT_NE(r.out.substr(at + std::strlen(c.line), 2), "0)"); // the worker's failure
        }
        free_all_and_input();
      }
      EXPECT_EQ(g_forks, 2);
      // No worker left, not even a zombie; no pipe, no shared memory.
      errno = 0;
      EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
      EXPECT_EQ(errno, ECHILD);
      INT_ length = -1, **int_data = nullptr;
      double **double_data = nullptr;
      ug_mp_shmem_getp(&length, nullptr, nullptr, nullptr, &int_data, nullptr, &double_data);
      EXPECT_EQ(length, 0);
      EXPECT_EQ(int_data, nullptr);
      EXPECT_EQ(double_data, nullptr);
      int(*host)[2] = nullptr, (*slave)[2] = nullptr;
      ug_mp_sync_getp(&host, &slave);
      EXPECT_EQ(host, nullptr);
      MeshRun r;
      run(r, s, Sphere_Words);
      EXPECT_EQ(r.status, 0) << r.out;
      free_all_and_input();
    });
}

} // namespace
