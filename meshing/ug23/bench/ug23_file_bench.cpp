// Throughput of the grid-file writers on a structured surface of n x n
// quads split into trias (n = 400: 160 801 nodes, 320 000 trias), and of the
// writers' number formatter against fprintf.
#include "ru3_file.h"
#include "ug23_file.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <vector>

namespace
{

// Times grid writers on a temporary file that every iteration rewinds and writes over. One
// surface, built on first use and then only read, supplies the data to all the benchmarks. The
// writer benchmarks turn the file size into bytes per second, while the last two print the same
// three reals per node by different means and report reals per second.
struct Surface {
  INT_ nnode = 0, ntria = 0;
  std::vector<double> xyz;
  std::vector<INT_> trias;
  explicit Surface(INT_ n)
  {
    nnode = (n + 1) * (n + 1);
    ntria = 2 * n * n;
    xyz.assign(3 * static_cast<std::size_t>(nnode + 1), 0.0);
    for (INT_ j = 0; j <= n; ++j)
      for (INT_ i = 0; i <= n; ++i) {
        const std::size_t k = 3 * static_cast<std::size_t>(1 + i + j * (n + 1));
        // The divisions give long decimals for the text formats to print, for example x =
        // 0.100333333333333 at i = 1, j = 2.
        xyz[k] = 0.1 * i + 1e-3 / (1 + j);
        xyz[k + 1] = 0.1 * j;
        xyz[k + 2] = 0.01 * i * j / 3.0;
      }
    trias.assign(3, 0);
    for (INT_ j = 0; j < n; ++j)
      for (INT_ i = 0; i < n; ++i) {
        // The corners go around the cell and the cut runs from a to c. With n = 400 the first cell
        // has a = 1, b = 2, c = 403, d = 402, giving trias 1-2-403 and 1-403-402.
        const INT_ a = 1 + i + j * (n + 1), b = a + 1, c = a + n + 2, d = a + n + 1;
        trias.insert(trias.end(), {a, b, c, a, c, d});
      }
  }
};

const Surface &surface()
{
  static const Surface s(400);
  return s;
}

// Size of the open file in bytes, or 0 when fstat fails, which then shows as zero throughput.
long file_size(FILE *f)
{
  struct stat st;
  return ::fstat(::fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

void BM_surf_text(benchmark::State &state)
{
  const Surface &s = surface();
  FILE *f = std::tmpfile();
  long bytes = 0;
  for (auto _ : state) {
    // Going back to the start keeps the file from growing with the iteration count, so its size
    // stands for one pass.
    std::rewind(f);
    INT_ nbnode = 0;
    benchmark::DoNotOptimize(ru3_write_surf(f, &nbnode, s.nnode, 0, s.ntria, nullptr, nullptr, nullptr,
                                            nullptr, s.trias.data(), s.xyz.data(), nullptr, nullptr));
    bytes = file_size(f);
  }
  std::fclose(f);
  // bytes is the size seen after the last pass; multiplying by the iterations relies on every pass
  // writing the same amount.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_surf_text)->Unit(benchmark::kMillisecond);

void BM_mesh_text(benchmark::State &state)
{
  const Surface &s = surface();
  // One surface ID per tria, all 1, with the unused entry 0; no quads are passed, so no further
  // entries are needed.
  std::vector<INT_> ids(static_cast<std::size_t>(s.ntria) + 1, 1);
  FILE *f = std::tmpfile();
  long bytes = 0;
  for (auto _ : state) {
    std::rewind(f);
    benchmark::DoNotOptimize(ru3_write_mesh0(f, s.nnode, 0, s.ntria, 0, 0, 0, 0, ids.data(), nullptr,
                                             s.trias.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                             s.xyz.data()));
    bytes = file_size(f);
  }
  std::fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_mesh_text)->Unit(benchmark::kMillisecond);

// range(0): format code 1 (text), 2 (records) or 4 (binary); one scalar and
// one vector per node, written swapped to big-endian on a little-endian host.
void BM_sfunc(benchmark::State &state)
{
  const Surface &s = surface();
  const INT_ format = static_cast<INT_>(state.range(0));
  ug_set_byte_order(1);
  FILE *f = std::tmpfile();
  long bytes = 0;
  for (auto _ : state) {
    std::rewind(f);
    // The coordinate array is passed for both the scalar and the vector field, so no separate
    // field data is built.
    benchmark::DoNotOptimize(ru3_write_sfunc(f, format, 3, s.nnode, 1, 1, 0, 0, 1, nullptr, nullptr, nullptr,
                                             nullptr, s.xyz.data(), s.xyz.data(), nullptr, nullptr));
    bytes = file_size(f);
  }
  std::fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_sfunc)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// range(0): format code of a planar UGRID file of the surface's x, y.
void BM_planar_ugrid(benchmark::State &state)
{
  const Surface &s = surface();
  // Two values per node, 1-based like the surface: node 1 moves from xyz[3], xyz[4] to xy[2],
  // xy[3], and z is dropped. The copy is made before the timed loop and costs the writer nothing.
  std::vector<double> xy(2 * static_cast<std::size_t>(s.nnode + 1));
  for (INT_ i = 1; i <= s.nnode; ++i) {
    xy[2 * i] = s.xyz[3 * i];
    xy[2 * i + 1] = s.xyz[3 * i + 1];
  }
  const INT_ format = static_cast<INT_>(state.range(0));
  ug_set_byte_order(1);
  FILE *f = std::tmpfile();
  long bytes = 0;
  for (auto _ : state) {
    std::rewind(f);
    benchmark::DoNotOptimize(
        ug2_write_ugrid(f, format, s.nnode, 0, s.ntria, nullptr, s.trias.data(), xy.data()));
    bytes = file_size(f);
  }
  std::fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_planar_ugrid)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The writers' formatter against fprintf for "%.15g" lines of three reals.
void BM_reals_fprintf(benchmark::State &state)
{
  const Surface &s = surface();
  FILE *f = std::tmpfile();
  for (auto _ : state) {
    std::rewind(f);
    for (INT_ i = 1; i <= s.nnode; ++i)
      std::fprintf(f, "%.15g %.15g %.15g\n", s.xyz[3 * i], s.xyz[3 * i + 1], s.xyz[3 * i + 2]);
    // Flushing inside the loop charges each iteration for its own buffered text.
    std::fflush(f);
  }
  std::fclose(f);
  // Three reals per node, so 160801 nodes count as 482403 items per iteration.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s.nnode * 3);
}
BENCHMARK(BM_reals_fprintf)->Unit(benchmark::kMillisecond);

// Writes the same values, separators and line ends as the fprintf loop, so the two item rates can
// be compared directly.
void BM_reals_text_writer(benchmark::State &state)
{
  const Surface &s = surface();
  FILE *f = std::tmpfile();
  for (auto _ : state) {
    std::rewind(f);
    // A new writer is made after each rewind, so its construction is part of the measured time.
    ug23_file::TextWriter w(f);
    for (INT_ i = 1; i <= s.nnode; ++i) {
      w.real(s.xyz[3 * i]);
      w.ch(' ');
      w.real(s.xyz[3 * i + 1]);
      w.ch(' ');
      w.real(s.xyz[3 * i + 2]);
      w.ch('\n');
    }
    // finish is called inside the loop, so its cost counts in every iteration, as fflush does in
    // the fprintf case.
    benchmark::DoNotOptimize(w.finish());
  }
  std::fclose(f);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s.nnode * 3);
}
BENCHMARK(BM_reals_text_writer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
