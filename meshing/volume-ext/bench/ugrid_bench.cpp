// Volume grids on disk and their topology at 1e5 and 1e6 elements (the rates
// are per CPU second; on a shared machine the wall time says little):
//   - UGRID writing and reading of mixed_cube(64) (~1e6 mixed elements) and of
//     the Kuhn cube of 56 with its boundary (1.05e6 tets) as .lb8, .b8 (byte
//     swapped on this host), .lr8, .lb4 and text: MB/s of file, peak memory;
//   - ru3_ieliel2, ru3_ielibf, ru3_face_map and ru3_reorderb at 1e5 and 1e6
//     elements: time per element (items/s), which should not fall by more
//     than a third from 1e5 to 1e6;
//   - saved work data: MB/s written and read back in chunks.
#include "mixed_grid.h"
#include "ru3_ugrid.h"
#include "ru3_vgrid.h"
#include "ug_extra.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{

using fixtures::MixedGrid;

// Built on first request and kept for the life of the process, so the cost falls in the benchmark
// that first asks for a grid, before its timed loop. The reference stays valid and is shared by
// all benchmarks here, hence const: one that needs to change a grid copies it. The argument must
// lie in 0..3, since it indexes both static arrays directly.
const MixedGrid &grid(int which)
{
  // 0: mixed_cube(30), 1: mixed_cube(64), 2: Kuhn 26 (1.05e5 tets), 3: Kuhn 56.
  static MixedGrid cache[4];
  static bool made[4] = {};
  if (!made[which]) {
    cache[which] = which == 0   ? fixtures::mixed_cube(30)
                   : which == 1 ? fixtures::mixed_cube(64)
                   : which == 2 ? fixtures::kuhn_grid(26)
                                : fixtures::kuhn_grid(56);
    made[which] = true;
  }
  return cache[which];
}

// ru_maxrss is a high-water mark of the whole process, in kilobytes on Linux. It never falls, so a
// benchmark's figure also covers the cached grids and whatever ran before it.
double peak_mb()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::string scratch(const std::string &name)
{
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ugrid_bench";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Indexed by the second benchmark argument; the loop bound in args_files must match the number of
// entries.
const char *const Suffixes[] = {".lb8", ".b8", ".lr8", ".lb4", ""};

// Every pass writes to the same path, so passes after the first meet an existing file. The grid
// file itself stays in the scratch directory; only the .bak beside it is removed.
void write_grid(benchmark::State &state)
{
  const MixedGrid &g = grid(static_cast<int>(state.range(0)));
  const std::string name = scratch(std::string("bench") + Suffixes[state.range(1)] + ".ugrid");
  const std::vector<INT_> vol_id = g.vol_id();
  for (auto _ : state) {
    const int status =
        ru3_write_grid_file(name, 0, 1, 0, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet,
                            g.surf_id.data(), g.quad.data(), g.tria.data(), g.hex.data(), vol_id.data(),
                            g.pyr.data(), g.pri.data(), g.tet.data(), g.xyz.data());
    if (status != 0)
      state.SkipWithError("write failed");
  }
  // The size is taken once after the loop, as each pass writes the same grid: 10 passes over a 50
  // MB file count as 500 MB.
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(name));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["elements"] = g.nvol();
  state.counters["peak_MB"] = peak_mb();
  std::filesystem::remove(name + ".bak");
}

void read_grid(benchmark::State &state)
{
  const MixedGrid &g = grid(static_cast<int>(state.range(0)));
  const std::string name = scratch(std::string("bench") + Suffixes[state.range(1)] + ".ugrid");
  const std::vector<INT_> vol_id = g.vol_id();
  // The input is written here, untimed, so that this benchmark can run alone under a filter and
  // does not depend on write_grid having left a file.
  if (ru3_write_grid_file(name, 0, 1, 0, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet,
                          g.surf_id.data(), g.quad.data(), g.tria.data(), g.hex.data(), vol_id.data(),
                          g.pyr.data(), g.pri.data(), g.tet.data(), g.xyz.data()) != 0) {
    state.SkipWithError("write failed");
    return;
  }
  for (auto _ : state) {
    // Counts and pointers are declared inside the loop so that each pass hands the reader null
    // arrays, never ones freed by the pass before. The frees below are part of the measured time.
    INT_ nb = 0, nnode = 0, nquad = 0, ntria = 0, nhex = 0, npyr = 0, npri = 0, ntet = 0;
    INT_ *id = nullptr, *quad = nullptr, *tria = nullptr, *hex = nullptr, *vid = nullptr, *pyr = nullptr,
         *pri = nullptr, *tet = nullptr;
    double *xyz = nullptr;
    if (ru3_read_grid_file(name, 0, 1, &nb, &nnode, &nquad, &ntria, &nhex, &npyr, &npri, &ntet, &id, &quad,
                           &tria, &hex, &vid, &pyr, &pri, &tet, &xyz) != 0)
      state.SkipWithError("read failed");
    for (INT_ *a : {id, quad, tria, hex, vid, pyr, pri, tet})
      ug_free(a);
    ug_free(xyz);
  }
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(name));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["peak_MB"] = peak_mb();
  std::filesystem::remove(name);
  std::filesystem::remove(name + ".bak");
}

// Crosses the two grids of about 1e6 elements with the five formats, ten runs per benchmark. The
// pair {3, 2}, for example, is the Kuhn cube of 56 as .lr8.
void args_files(benchmark::internal::Benchmark *b)
{
  for (int g : {1, 3})
    for (int s = 0; s < 5; ++s)
      b->Args({g, s});
  b->Unit(benchmark::kMillisecond);
}

// The neighbour array is carried from one pass to the next and freed once after the loop, unlike
// the maps in face_map, which start from null each time.
void ieliel2(benchmark::State &state)
{
  const MixedGrid &g = grid(static_cast<int>(state.range(0)));
  INT_ *ieliel = nullptr;
  for (auto _ : state)
    if (ru3_ieliel2(g.ntet, g.nnode, g.tet.data(), &ieliel) != 0)
      state.SkipWithError("ru3_ieliel2 failed");
  ug_free(ieliel);
  state.SetItemsProcessed(state.iterations() * g.ntet);
}

void ielibf(benchmark::State &state)
{
  const MixedGrid &g = grid(static_cast<int>(state.range(0)));
  INT_ *base = nullptr;
  if (ru3_ieliel2(g.ntet, g.nnode, g.tet.data(), &base) != 0) {
    state.SkipWithError("ru3_ieliel2 failed");
    return;
  }
  // Entry 0 is unused, so the neighbours take 4 x (ntet + 1) values: 10 tets need 44. The vector
  // owns a copy, which lets the library's array be freed at once. The trias are copied because the
  // call takes them writable and the cached grid is const. Both copies are made once, so later
  // passes start from what earlier ones left in them.
  std::vector<INT_> ieliel(base, base + 4 * (static_cast<std::size_t>(g.ntet) + 1)), tria = g.tria;
  ug_free(base);
  std::vector<INT_> face_work(static_cast<std::size_t>(g.ntria) + 1),
      node_work(static_cast<std::size_t>(g.nnode) + 1), elem(face_work.size());
  for (auto _ : state) {
    INT_ unrecovered = 0;
    if (ru3_ielibf(0, 0, g.ntria, g.ntet, g.nnode, &unrecovered, nullptr, ieliel.data(), tria.data(),
                   g.tet.data(), face_work.data(), node_work.data(), elem.data(), nullptr) != 0)
      state.SkipWithError("ru3_ielibf failed");
  }
  state.SetItemsProcessed(state.iterations() * g.ntet);
}

void face_map(benchmark::State &state)
{
  const MixedGrid &g = grid(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    INT_ nt = 0, nq = 0, *tf = nullptr, *qf = nullptr;
    if (ru3_face_map(1, g.ntria, g.nquad, g.ntet, g.npyr, g.npri, g.nhex, 0, &nt, &nq, nullptr, g.tria.data(),
                     g.quad.data(), g.tet.data(), g.pyr.data(), g.pri.data(), g.hex.data(), nullptr, nullptr,
                     &tf, &qf) != 0)
      state.SkipWithError("ru3_face_map failed");
    ug_free(tf);
    ug_free(qf);
  }
  state.SetItemsProcessed(state.iterations() * g.nvol());
}

// The renumbering works in place, so each pass gets its own copy of the cached grid, made with the
// clock stopped. The copy is destroyed at the end of the pass with the clock running.
void reorderb(benchmark::State &state)
{
  const MixedGrid &g = grid(static_cast<int>(state.range(0)));
  std::vector<INT_> map(static_cast<std::size_t>(g.nnode) + 1), mark(map.size());
  for (auto _ : state) {
    state.PauseTiming();
    MixedGrid c = g;
    state.ResumeTiming();
    INT_ nb = 0;
    ru3_reorderb(c.ntria, c.ntet, c.npyr, c.npri, c.nhex, c.nnode, &nb, c.nquad, c.tria.data(), c.tet.data(),
                 c.pyr.data(), c.pri.data(), c.hex.data(), c.quad.data(), map.data(), mark.data(), nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr, c.xyz.data());
    benchmark::DoNotOptimize(nb);
  }
  state.SetItemsProcessed(state.iterations() * g.nvol());
}

void saved_data(benchmark::State &state)
{
  const MixedGrid &g = grid(1);
  const INT_ per_write = 100000;
  // Holds one full chunk of 100000 records of four values; it must grow with per_write.
  std::vector<INT_> buffer(4 * static_cast<std::size_t>(per_write));
  const std::string name = "BENCH_tets+";
  for (auto _ : state) {
    // Skips the unused entry 0, so exactly ntet records of four values are saved, starting with
    // tet 1.
    if (ug_save_int_data(name, 4, g.ntet, per_write, g.tet.data() + 4) != 0)
      state.SkipWithError("save failed");
    // The call overwrites count, so it is set back to -1 before every read. Reading ends at a
    // nonzero status or a count that is not positive.
    INT_ count = -1;
    while (ug_get_int_data(name, 4, &count, buffer.data()) == 0 && count > 0)
      count = -1;
  }
  (void)ug_close_data(name);
  // Each tet is 16 bytes (four 4-byte integers), counted twice because it is written and read
  // back: 1000 tets make 32000 bytes a pass.
  state.SetBytesProcessed(state.iterations() * 2 * 16 * static_cast<std::int64_t>(g.ntet));
}

} // namespace

BENCHMARK(write_grid)->Apply(args_files);
BENCHMARK(read_grid)->Apply(args_files);
// Arguments 2 and 3 pick the Kuhn grids, as this routine and ielibf take tets only; face_map and
// reorderb use the mixed grids 0 and 1.
BENCHMARK(ieliel2)->Arg(2)->Arg(3)->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ielibf)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(face_map)->Arg(0)->Arg(1)->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK(reorderb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(saved_data)->Unit(benchmark::kMillisecond);

// Freed blocks stay in the heap for the next iteration, as they do inside a
// meshing run; otherwise every 1e6 iteration maps fresh pages and the page
// faults, not the algorithms, set the time per element.
int main(int argc, char **argv)
{
  // Set before anything else runs, so that the grids, built on first use, are allocated under the
  // same settings as the work arrays.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
