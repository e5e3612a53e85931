// Grid files by name and grid quality at about 1e6 elements (rates are per
// CPU second; on a shared machine the wall time says little):
//   - du_de_write_grid_file of the Kuhn cube of 56 with its boundary (1.05e6
//     tets) and of mixed_cube(64) (~1e6 mixed elements) as .lb8.ugrid,
//     .b8.ugrid (byte swapped on this host), .lr4.ugrid, .lb8.fgrid, .lb4.stl,
//     .ugrid, .bdf and .cfd++: MB/s of file written, peak memory. The binary
//     forms should reach 400 MB/s;
//   - do_ru_write with every surface and volume measure on the Kuhn cube of
//     56: time per element (items/s) and peak memory (it holds every value,
//     about 50 bytes per tet).
#include "do_ru.h"
#include "du_de.h"
#include "mixed_grid.h"
#include "ug_param.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{

using fixtures::MixedGrid;

const MixedGrid &grid(int which)
{
  // 0: Kuhn 56 with its boundary, 1: mixed_cube(64).
  static MixedGrid cache[2];
  static bool made[2] = {};
  if (!made[which]) {
    cache[which] = which == 0 ? fixtures::kuhn_grid(56) : fixtures::mixed_cube(64);
    made[which] = true;
  }
  return cache[which];
}

double peak_mb()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::filesystem::path scratch_dir()
{
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "du_de_bench";
  std::filesystem::create_directories(dir);
  return dir;
}

const char *const Suffixes[] = {".lb8.ugrid", ".b8.ugrid", ".lr4.ugrid", ".lb8.fgrid",
                                ".lb4.stl",   ".ugrid",    ".bdf",       ".cfd++"};

void write_grid_file(benchmark::State &state)
{
  const MixedGrid &g = grid(static_cast<int>(state.range(0)));
  const std::string suffix = Suffixes[state.range(1)];
  const std::filesystem::path dir = scratch_dir();
  const std::string name = (dir / ("bench" + suffix)).string();
  const std::vector<INT_> vol_id = g.vol_id();
  for (auto _ : state) {
    const int status = du_de_write_grid_file(name, 0, 0, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri,
                                             g.ntet, nullptr, g.surf_id.data(), nullptr, g.quad.data(),
                                             g.tria.data(), g.hex.data(), vol_id.data(), g.pyr.data(),
                                             g.pri.data(), g.tet.data(), g.xyz.data(), nullptr, nullptr);
    if (status != 0)
      state.SkipWithError("write failed");
  }
  std::int64_t bytes = 0;
  if (suffix == ".cfd++")
    for (const char *f : {"cellsin.bin", "nodesin.bin", "exbcsin.bin"})
      bytes += static_cast<std::int64_t>(std::filesystem::file_size(dir / f));
  else
    bytes = static_cast<std::int64_t>(std::filesystem::file_size(name));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["elements"] = g.nvol();
  state.counters["peak_MB"] = peak_mb();
  std::filesystem::remove_all(dir);
}

void args_files(benchmark::internal::Benchmark *b)
{
  for (int g : {0, 1})
    for (int s = 0; s < 8; ++s)
      b->Args({g, s});
  b->Unit(benchmark::kMillisecond);
}

void quality(benchmark::State &state)
{
  const MixedGrid &g = grid(0);
  UG_Param_Struct *p = nullptr;
  INT_ argc = 0;
  char **argv = nullptr;
  if (ug_malloc_param(&p) || ug_initialize_param(3, p) || do_ru_initialize_param(3, p) ||
      ug_add_list_arg("mmsg 0 -qall -qsall", &argc, &argv) || ug_set_params_from_arg(argv, argc, 0, 0, p)) {
    state.SkipWithError("parameters");
    ug_free_argv(argv);
    ug_free_param(p);
    return;
  }
  ug_free_argv(argv);
  ug_set_case_name((scratch_dir() / "quality").string().c_str());
  for (auto _ : state)
    if (do_ru_write(g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet, g.quad.data(), g.tria.data(),
                    g.hex.data(), g.pyr.data(), g.pri.data(), g.tet.data(), g.xyz.data(), p) != 0)
      state.SkipWithError("quality failed");
  ug_free_param(p);
  state.SetItemsProcessed(state.iterations() * (g.nvol() + g.nface()));
  state.counters["peak_MB"] = peak_mb();
  std::filesystem::remove_all(scratch_dir());
}

} // namespace

BENCHMARK(write_grid_file)->Apply(args_files);
BENCHMARK(quality)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
