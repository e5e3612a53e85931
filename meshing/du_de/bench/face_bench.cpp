// Face-based and solver grid files at about 1e5 and 1e6 cells:
//   - ru3_extract_faces_from_volume_elements on mixed_cube(30) and
//     mixed_cube(64): time per cell (items/s; the larger grid's per-cell
//     time should stay within 1.5 times the smaller's) and peak memory;
//   - each volume-form writer through du_de_write_grid_file on
//     mixed_cube(64) (VGRID, which takes tets only, on the Kuhn cube of 56
//     by direct call): MB/s of file written net of the face extraction,
//     the extraction's share of the time, peak memory. Cobalt, EnSight,
//     Fluent, .lb4.fvuns, .lb8.mcell and VGRID should reach 400 MB/s net;
//     for OpenFOAM the seconds per write matter.
#include "du_de.h"
#include "mixed_grid.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{

using fixtures::MixedGrid;

const MixedGrid &fb_grid(int which)
{
  // 0: mixed_cube(30), 1: mixed_cube(64), 2: Kuhn cube of 56.
  static MixedGrid cache[3];
  static bool made[3] = {};
  if (!made[which]) {
    cache[which] = which == 0   ? fixtures::mixed_cube(30)
                   : which == 1 ? fixtures::mixed_cube(64)
                                : fixtures::kuhn_grid(56);
    made[which] = true;
  }
  return cache[which];
}

double fb_peak_mb()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::filesystem::path fb_dir()
{
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "du_de_face_bench";
  std::filesystem::create_directories(dir);
  return dir;
}

// One extraction; its wall time in seconds (negative on failure).
double fb_extract(const MixedGrid &g)
{
  INT_ nt = 0, nq = 0, nid = 0, *count = nullptr, *t = nullptr, *q = nullptr;
  const auto start = std::chrono::steady_clock::now();
  const int status = ru3_extract_faces_from_volume_elements(
      g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet, g.surf_id.data(), g.quad.data(), g.tria.data(),
      g.hex.data(), g.pyr.data(), g.pri.data(), g.tet.data(), &nt, &nq, &nid, &count, &t, &q);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ug_free(count);
  ug_free(t);
  ug_free(q);
  return status == 0 ? seconds : -1.0;
}

void extract_faces(benchmark::State &state)
{
  const MixedGrid &g = fb_grid(static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (fb_extract(g) < 0)
      state.SkipWithError("extraction failed");
  state.SetItemsProcessed(state.iterations() * g.nvol());
  state.counters["cells"] = g.nvol();
  state.counters["peak_MB"] = fb_peak_mb();
}

const char *const Fb_Suffixes[] = {".cobalt.grd", ".egrid", ".fluent.cas", ".fvuns", ".lb4.fvuns",
                                   ".gambit",     ".mcell", ".lb8.mcell",  ".foam",  ".cogsg"};
const bool Fb_Extracts[] = {true, false, true, false, false, false, false, false, true, false};

std::int64_t fb_bytes(const std::filesystem::path &dir, const std::string &name, const std::string &suffix)
{
  std::int64_t bytes = 0;
  if (suffix == ".foam") {
    for (const char *f : {"points", "faces", "owner", "neighbour", "boundary"})
      bytes += static_cast<std::int64_t>(std::filesystem::file_size(dir / f));
  } else {
    bytes = static_cast<std::int64_t>(std::filesystem::file_size(name));
  }
  return bytes;
}

void write_volume_form(benchmark::State &state)
{
  const int which = static_cast<int>(state.range(0));
  const std::string suffix = Fb_Suffixes[which];
  const bool vgrid = suffix == ".cogsg";
  const MixedGrid &g = fb_grid(vgrid ? 2 : 1);
  const std::filesystem::path dir = fb_dir();
  const std::string name = (dir / ("bench" + suffix)).string();
  const std::vector<INT_> vol_id = g.vol_id();
  const double extract = Fb_Extracts[which] ? fb_extract(g) : 0.0;
  double total = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    if (vgrid) {
      FILE *f = std::fopen(name.c_str(), "wb");
      status = f ? du_de_write_vgrid(f, (dir / "bench").string(), g.nnode, g.ntria, g.ntet, 0,
                                     g.surf_id.data(), g.tria.data(), g.tet.data(), g.xyz.data())
                 : 1;
      if (f)
        std::fclose(f);
    } else {
      status = du_de_write_grid_file(name, 0, 0, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet,
                                     nullptr, g.surf_id.data(), nullptr, g.quad.data(), g.tria.data(),
                                     g.hex.data(), vol_id.data(), g.pyr.data(), g.pri.data(), g.tet.data(),
                                     g.xyz.data(), nullptr, nullptr);
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0)
      state.SkipWithError("write failed");
  }
  const std::int64_t bytes = fb_bytes(dir, name, suffix);
  const double n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["net_MB/s"] = n * static_cast<double>(bytes) / 1e6 / std::max(total - n * extract, 1e-9);
  state.counters["extract_share"] = n * extract / std::max(total, 1e-9);
  state.counters["s_per_write"] = total / std::max(n, 1.0);
  state.counters["peak_MB"] = fb_peak_mb();
  std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK(extract_faces)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(write_volume_form)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
