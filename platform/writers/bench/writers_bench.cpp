// Writing speed of the writer plug-ins (loaded by full path, as the
// framework loads them): about a million tetrahedra (the Kuhn-split cube, to
// the VTK writer) and a million triangles (the cube's boundary refined, to
// both writers). Reports time and MB/s of file written.
#include "aim_records.h"
#include "tet_grid_fixtures.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Loads one writer and looks up its two entry points. If the library is not found the pointers
// stay null, which run tests before use.
struct Writer {
  void *library = nullptr;
  meshWriteFn write = nullptr;
  meshExtensionFn extension = nullptr;
  explicit Writer(const char *name)
  {
    // RTLD_NOW resolves the symbols here, not inside the timed loop. RTLD_LOCAL keeps the equally
    // named functions of the two writers apart.
    library = dlopen((std::string(WRITERS_LIB_DIR) + "/" + name + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library) {
      write = reinterpret_cast<meshWriteFn>(dlsym(library, "meshWrite"));
      extension = reinterpret_cast<meshExtensionFn>(dlsym(library, "meshExtension"));
    }
  }
};

struct Mesh {
  std::vector<std::array<double, 3>> xyz;
  std::vector<int32_t> elements;
  aimMeshElemGroup group{};
  aimMeshData data{};
  aimMeshRef ref{};
  aimMeshPair pair{};
  std::string name;
  // Call this last: the records point into xyz, elements and name, and a vector that grows
  // afterwards may move its storage.
  void finish(int topology, int points)
  {
    group =
        aimMeshElemGroup{nullptr,        1,
                         topology,       1,
                         points,         static_cast<int32_t>(elements.size() / static_cast<size_t>(points)),
                         elements.data()};
    data.dimension = 3;
    data.vertexCount = static_cast<int32_t>(xyz.size());
    // An array of three doubles is read as one coordinate record, so the two must have the same
    // layout.
    data.verts = reinterpret_cast<aimMeshCoords *>(xyz.data());
    data.nElemGroup = 1;
    data.elemGroups = &group;
    // The process id keeps benchmarks running at the same time from writing to one file.
    name = "writers_bench_" + std::to_string(::getpid());
    ref.fileName = name.data();
    pair = aimMeshPair{&data, &ref};
  }
};

// About 1e6 tetrahedra: 6 n^3 with n = 55.
const Mesh &tets()
{
  static Mesh m = [] {
    Mesh t;
    const fixtures::TetGrid g = fixtures::kuhn_cube(55);
    // Nodes are numbered from 1, and so are the tetrahedra: the first four entries of g.tet are
    // skipped below.
    for (INT_ i = 1; i <= g.nnode; ++i)
      t.xyz.push_back({g.node(i)[0], g.node(i)[1], g.node(i)[2]});
    t.elements.assign(g.tet.begin() + 4, g.tet.end());
    t.finish(AIM_TET, 4);
    return t;
  }();
  return m;
}

// About 1e6 triangles: a 708 x 708 grid of squares, two triangles each.
const Mesh &triangles()
{
  static Mesh m = [] {
    Mesh t;
    // 2 x 708 x 708 = 1002528 triangles on 709 x 709 points, in a flat unit square at z = 0.
    const int n = 708;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i)
        t.xyz.push_back({static_cast<double>(i) / n, static_cast<double>(j) / n, 0.0});
    // Point numbers start at 1 and a row has n + 1 points: id(0, 1) is 710. The first square gives
    // the triangles 1, 2, 711 and 1, 711, 710.
    auto id = [n](int i, int j) { return 1 + i + (n + 1) * j; };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        t.elements.insert(t.elements.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j),
                                             id(i + 1, j + 1), id(i, j + 1)});
    t.finish(AIM_TRI, 3);
    return t;
  }();
  return m;
}

void run(benchmark::State &state, const char *writerName, const Mesh &mesh)
{
  Writer w(writerName);
  if (!w.write) {
    state.SkipWithError("writer plug-in not found");
    return;
  }
  // The mesh carries only the base name; the writer's own extension completes the path that is
  // measured and removed.
  const std::string path = mesh.name + w.extension();
  uintmax_t bytes = 0;
  for (auto _ : state) {
    if (w.write(nullptr, const_cast<aimMeshPair *>(&mesh.pair)) != 0) {
      state.SkipWithError("write failed");
      break;
    }
    // Each pass writes the same file again, so this is the size of one file, not a sum.
    bytes = std::filesystem::file_size(path);
  }
  std::filesystem::remove(path);
  state.counters["elements"] = static_cast<double>(mesh.group.elementCount);
  // The rate divides by the elapsed time: 50 MB written 10 times in 2 s gives 250 MB/s.
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(bytes) * 1e-6 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_VtkTetrahedra(benchmark::State &state)
{
  run(state, "vtkWriter", tets());
}
void BM_VtkTriangles(benchmark::State &state)
{
  run(state, "vtkWriter", triangles());
}
void BM_StlTriangles(benchmark::State &state)
{
  run(state, "stlWriter", triangles());
}

// Wall-clock time also counts waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_VtkTetrahedra)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VtkTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StlTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
