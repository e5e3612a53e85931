// Cost of building a mesher's registry, of reading parameters by name (a
// linear scan of a section) and of applying a typical option vector; and the
// throughput of a shared-memory transfer between two processes.
#include "ug_mp.h"
#include "ug_param.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

UG_Param_Struct *volume_registry()
{
  UG_Param_Struct *p = nullptr;
  if (ug_malloc_param(&p) || ug_initialize_param(3, p) || ug_initialize_molv_param(3, p)) {
    ug_free_param(p);
    return nullptr;
  }
  return p;
}

void BM_build_registry(benchmark::State &state)
{
  for (auto _ : state) {
    UG_Param_Struct *p = volume_registry();
    benchmark::DoNotOptimize(p);
    ug_free_param(p);
  }
}
BENCHMARK(BM_build_registry);

// Reads every integer entry by name once per iteration, as a module reads its
// parameters at the start of a run.
void BM_read_all_ints_by_name(benchmark::State &state)
{
  UG_Param_Struct *p = volume_registry();
  std::vector<std::string> names(p->Int_Param_Name, p->Int_Param_Name + p->Number_of_Int_Params);
  for (auto _ : state) {
    INT_ sum = 0;
    for (const std::string &name : names) {
      INT_ v = 0;
      ug_get_int_param(name.c_str(), &v, p);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
  ug_free_param(p);
}
BENCHMARK(BM_read_all_ints_by_name);

void BM_apply_vector(benchmark::State &state)
{
  UG_Param_Struct *p = volume_registry();
  char **argv = nullptr;
  INT_ argc = 0;
  if (ug_add_list_arg("-grow 1.3 mmsg=0 BC_IDs 1,3-5,20-40 nsmth=5 cdfn=0.8 -no_back -tmp /scratch", &argc,
                      &argv))
    state.SkipWithError("vector");
  for (auto _ : state)
    benchmark::DoNotOptimize(ug_set_params_from_arg(argv, argc, 0, 0, p));
  ug_free_argv(argv);
  ug_free_param(p);
}
BENCHMARK(BM_apply_vector);

// One worker sends range(0) integers to the parent through buffers of 100000
// values, as the surface mesher returns its grids.
void BM_shmem_transfer(benchmark::State &state)
{
  ug_mp_register_fork_function(fork);
  ug_mp_register_mmap_function(mmap);
  ug_mp_register_pipe_function(pipe);
  const INT_ count = static_cast<INT_>(state.range(0));
  const INT_ rounds = 20;
  for (auto _ : state) {
    state.PauseTiming();
    if (ug_mp_fork_init(0, 1, 2, 100000)) {
      state.SkipWithError("set-up");
      break;
    }
    const pid_t pid = ug_mp_fork();
    if (pid == 0) {
      std::vector<INT_> data(static_cast<std::size_t>(count) + 1, 7);
      INT_ status = 0;
      for (INT_ r = 0; r < rounds && status == 0; ++r)
        status = ug_mp_send_int_data(1, 0, 0, 1, 1, count, data.data());
      _exit(status ? 1 : 0);
    }
    state.ResumeTiming();
    INT_ *received = nullptr;
    INT_ n = 0;
    for (INT_ r = 0; r < rounds; ++r)
      if (ug_mp_recv_int_data(0, 1, 0, 1, 1, &n, &received))
        state.SkipWithError("transfer");
    state.PauseTiming();
    ug_free(received);
    int status = 0;
    waitpid(pid, &status, 0);
    ug_mp_fork_end(2);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rounds * count *
                          static_cast<int64_t>(sizeof(INT_)));
}
BENCHMARK(BM_shmem_transfer)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
