// Speed of the mesh hand-over utilities:
//  - mesh_surfaceMeshData on a sphere tessellated to about 1e5 and 1e6
//    triangles (time per triangle, peak memory);
//  - aim_readBinaryUgrid of the Kuhn-split cube with 56^3 cells (1.05e6
//    tetrahedra), MB/s;
//  - aim_writeMeshes through vtkWriter with a unit factor (m to cm): the
//    whole call, and the scaling and restoring alone beside it.
#include "aim_util.h"
#include "bench_util.h"
#include "host.h"
#include "mesh_utils.h"
#include "misc_utils.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The process id keeps runs at the same time apart. Benchmarks within one run get the same folder,
// so each removes it when done and the next call creates it again.
std::string scratch()
{
  const std::string dir = fs::temp_directory_path() / ("aimutil_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

// The body, its tessellation and the group map are made once outside the loop, so the time covers
// the conversion and the freeing of its result.
void BM_SurfaceMeshData(benchmark::State &state)
{
  ego context = nullptr, body = nullptr, tess = nullptr;
  (void)GX_open(&context);
  const double sphere[4] = {0, 0, 0, 1};
  (void)GX_makeSolidBody(context, GX_SPHERE, sphere, &body);
  // The kernel makes about twice the triangles of the equilateral estimate.
  const double h = 1.45 * std::sqrt(4 * 3.14159265 / (0.433 * static_cast<double>(state.range(0))));
  // For 100000 triangles h is 1.45 * sqrt(12.566 / 43300), about 0.0247: the sphere's area shared
  // among equilateral triangles of area 0.433 h^2, then enlarged.
  const double params[3] = {h, 0, 0};
  int faces = 0;
  ego *list = nullptr;
  (void)GX_getBodyTopos(body, nullptr, GX_FACE, &faces, &list);
  // The name must be the one put into the group map below.
  for (int f = 0; f < faces; ++f)
    (void)GX_attributeAdd(list[f], "vornGroup", GX_ATTRSTRING, 1, nullptr, nullptr, "sphere");
  GX_free(list);
  if (GX_makeTessBody(body, params, &tess) != 0) {
    state.SkipWithError("tessellation failed");
    (void)GX_close(context);
    return;
  }
  long triangles = 0;
  // Tessellation faces are numbered from 1, unlike the list above. The triangles are counted
  // because the kernel meets the requested number only roughly.
  for (int f = 1; f <= faces; ++f) {
    int npts = 0, ntri = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
    (void)GX_getTessFace(tess, f, &npts, &xyz, &uv, &pt, &pi, &ntri, &tris, &tric);
    triangles += ntri;
  }
  mapAttrToIndexStruct groups;
  bench::must(initiate_mapAttrToIndexStruct(&groups));
  bench::must(increment_mapAttrToIndexStruct(&groups, "sphere"));
  aimMeshTessMap map{tess, nullptr};
  aimMeshRef ref{};
  ref.mapCount = 1;
  ref.maps = &map;
  ref.fileName = const_cast<char *>("sphere");
  for (auto _ : state) {
    // A fresh pair each pass, with its mesh freed at the end of the pass, keeps results from
    // piling up in the peak memory.
    aimMeshPair pair{nullptr, &ref};
    if (mesh_surfaceMeshData(nullptr, &groups, &pair) != 0)
      state.SkipWithError("conversion failed");
    (void)aim_freeMeshData(pair.meshData); // null or complete: cannot fail
    GX_free(pair.meshData);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  // The rate is 1e-9 * triangles per second of one pass, and inverting it gives nanoseconds per
  // triangle: 1e6 triangles in 0.1 s give 0.01, inverted 100 ns.
  state.counters["ns_per_triangle"] =
      benchmark::Counter(static_cast<double>(triangles) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The highest use of the whole process so far, so it includes the set-up and any benchmark that
  // ran earlier.
  state.counters["peak_MB"] = bench::peak_mb();
  bench::must(destroy_mapAttrToIndexStruct(&groups));
  (void)GX_close(context);
}
BENCHMARK(BM_SurfaceMeshData)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The Kuhn-split cube written as ".lb8.ugrid": n^3 cells, 6 tetrahedra each.
std::string write_kuhn_cube(const std::string &base, int n)
{
  // Seven counts: entry 0 is the nodes and entry 3 the tetrahedra. For n = 56 they are 57^3 =
  // 185193 and 6 * 56^3 = 1053696.
  std::vector<int32_t> head = {(n + 1) * (n + 1) * (n + 1), 0, 0, 6 * n * n * n, 0, 0, 0};
  std::vector<double> xyz;
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i)
        xyz.insert(xyz.end(),
                   {static_cast<double>(i) / n, static_cast<double>(j) / n, static_cast<double>(k) / n});
  // Gives the 1-based number of a grid node and must follow the order of the loops above, with i
  // fastest. For n = 56, id(1,0,0) is 2, id(0,1,0) is 58 and id(0,0,1) is 3250.
  auto id = [n](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
  // Each row is an order of the three axes. Walking one step along each axis in that order leads
  // from a cell's low corner to the opposite one, and the four corners met form a tetrahedron: {0,
  // 1, 2} gives 000, 100, 110, 111. The six orders fill the cell.
  static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  std::vector<int32_t> tets;
  tets.reserve(24 * static_cast<size_t>(n) * n * n);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        for (const auto &p : perms) {
          int c[3] = {i, j, k};
          tets.push_back(id(c[0], c[1], c[2]));
          for (int s = 0; s < 3; ++s) {
            ++c[p[s]];
            tets.push_back(id(c[0], c[1], c[2]));
          }
        }
  const std::string path = base + ".lb8.ugrid";
  std::ofstream out(path, std::ios::binary);
  // 28 bytes are the seven 4-byte counts. With no boundary triangles or quads, the tetrahedra
  // follow the coordinates directly. Numbers go out in the machine's byte order, which fits the
  // little-endian suffix on a little-endian machine.
  out.write(reinterpret_cast<const char *>(head.data()), 28);
  out.write(reinterpret_cast<const char *>(xyz.data()), static_cast<std::streamsize>(xyz.size() * 8));
  out.write(reinterpret_cast<const char *>(tets.data()), static_cast<std::streamsize>(tets.size() * 4));
  return path;
}

void BM_ReadBinaryUgrid(benchmark::State &state)
{
  const std::string dir = scratch();
  const std::string base = dir + "/kuhn";
  const std::string path = write_kuhn_cube(base, 56);
  const auto bytes = static_cast<int64_t>(fs::file_size(path));
  aimMeshRef ref{};
  // Points into base, which must outlive ref. The name has no suffix; the reader is given just the
  // base.
  ref.fileName = const_cast<char *>(base.c_str());
  for (auto _ : state) {
    aimMeshPair pair{nullptr, &ref};
    if (aim_readBinaryUgrid(nullptr, &pair) != 0)
      state.SkipWithError("read failed");
    (void)aim_freeMeshData(pair.meshData); // null or complete: cannot fail
    GX_free(pair.meshData);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["peak_MB"] = bench::peak_mb();
  fs::remove_all(dir);
}
BENCHMARK(BM_ReadBinaryUgrid)->Unit(benchmark::kMillisecond);

// The Kuhn cube's data through aim_writeMeshes and vtkWriter, metres to
// centimetres through a linked input, so the coordinates are scaled and put back.
void BM_WriteMeshesVtk(benchmark::State &state)
{
  const std::string dir = scratch();
  const std::string base = dir + "/kuhn";
  write_kuhn_cube(base, 56);
  aimMeshRef ref{};
  ref.fileName = const_cast<char *>(base.c_str());
  // Read once and used for each pass, which works because aim_writeMeshes puts the coordinates
  // back after scaling them.
  aimMeshPair pair{nullptr, &ref};
  if (aim_readBinaryUgrid(nullptr, &pair) != 0)
    std::abort(); // the fixture is written just above
  setenv("ZIR_ROOT", AIMUTIL_ZIR_ROOT, 1);
  hostProblem *p = nullptr;
  aimContext *a = nullptr, *b = nullptr;
  // Two analyses are needed: writers for an output are gathered from inputs of other analyses, so
  // "a" owns the mesh and "b" reads it.
  if (vorn_open((dir + "/root").c_str(), AIMUTIL_ZIR_ROOT, &p) != 0 ||
      vorn_makeAnalysis(p, "mesh", "a", &a) != 0 || vorn_makeAnalysis(p, "read", "b", &b) != 0) {
    state.SkipWithError("cannot set the analyses up");
    vorn_close(p);
    fs::remove_all(dir);
    return;
  }
  ego body = nullptr;
  const double box[6] = {0, 0, 0, 1, 1, 1};
  (void)GX_makeSolidBody(p->kernelContext, GX_BOX, box, &body);
  (void)GX_attributeAdd(body, "vornLength", GX_ATTRSTRING, 1, nullptr, nullptr, "m");
  bool ready = vorn_setBodies(p, 1, &body) == 0;
  hostValue v;
  vorn_initValue(&v);
  // aim_writeMeshes refuses an output that is not a HOST_POINTER.
  v.type = HOST_POINTER;
  v.nullState = HOST_ISNULL;
  ready = ready && vorn_addOutput(a, "Mesh", &v) == 0;
  vorn_initValue(&v);
  v.type = HOST_POINTER;
  v.nullState = HOST_ISNULL;
  // The link names the writer and the reader's unit. With the body's "vornLength" of "m", the unit
  // "cm" gives a factor of 100; a unit of "m" would leave the scaling out of the timing.
  ready = ready && vorn_addInput(b, "Mesh", &v) == 0 && vorn_linkInput(b, 1, a, 1, "vtk", "cm") == 0;
  if (!ready) {
    state.SkipWithError("cannot link the analyses");
    vorn_close(p);
    fs::remove_all(dir);
    return;
  }
  // The one phase in which aim_writeMeshes accepts HOST_ANALYSISOUT.
  a->entryPoint = AIM_PHASE_OUTPUT;
  const std::string file = base + ".vtk";
  int64_t bytes = 0;
  for (auto _ : state) {
    // aim_writeMeshes skips a file that exists, so without this the passes after the first would
    // time no writing.
    fs::remove(file);
    if (aim_writeMeshes(a, 1, HOST_ANALYSISOUT, &pair) != 0)
      state.SkipWithError("write failed");
    bytes += static_cast<int64_t>(fs::file_size(file));
  }
  state.SetBytesProcessed(bytes);
  // The scaling and restoring alone, as aim_writeMeshes does them.
  aimMeshData *m = pair.meshData;
  // Timed by hand after the benchmark loop, so it does not enter the reported time. Ten rounds are
  // averaged to steady the figure.
  const auto start = std::chrono::steady_clock::now();
  for (int rep = 0; rep < 10; ++rep) {
    for (int i = 0; i < m->vertexCount; ++i)
      for (int k = 0; k < 3; ++k)
        m->verts[i][k] *= 100.0;
    for (int i = 0; i < m->vertexCount; ++i)
      for (int k = 0; k < 3; ++k)
        m->verts[i][k] /= 100.0;
    // Keeps the compiler from dropping loops whose results are not otherwise needed.
    benchmark::DoNotOptimize(m->verts);
  }
  state.counters["scale_restore_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 10;
  (void)aim_freeMeshData(pair.meshData); // null or complete: cannot fail
  GX_free(pair.meshData);
  vorn_close(p);
  fs::remove_all(dir);
}
BENCHMARK(BM_WriteMeshesVtk)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
