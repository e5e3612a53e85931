// Throughput of binary writes and reads in the host byte order and swapped.
#include "ug.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

// range(0): 1 writes in the opposite byte order of the host, 0 in its own.
void set_order(bool swapped)
{
  const bool host_little = ug_get_byte_order() == -1;
  ug_set_byte_order((host_little != swapped) ? -1 : 1);
}

void BM_fwrite_doubles(benchmark::State &state)
{
  std::vector<double> data(1 << 20);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = 0.25 * static_cast<double>(i);
  set_order(state.range(0) != 0);
  FILE *f = std::tmpfile();
  for (auto _ : state) {
    std::rewind(f);
    benchmark::DoNotOptimize(ug_fwrite(data.data(), sizeof(double), data.size(), f));
  }
  std::fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size() * 8));
}
BENCHMARK(BM_fwrite_doubles)->Arg(0)->Arg(1);

void BM_fread_doubles(benchmark::State &state)
{
  std::vector<double> data(1 << 20, 1.5);
  set_order(state.range(0) != 0);
  FILE *f = std::tmpfile();
  ug_fwrite(data.data(), sizeof(double), data.size(), f);
  for (auto _ : state) {
    std::rewind(f);
    benchmark::DoNotOptimize(ug_fread(data.data(), sizeof(double), data.size(), f));
  }
  std::fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size() * 8));
}
BENCHMARK(BM_fread_doubles)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
