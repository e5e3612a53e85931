// Speed of the mesh files and queries:
//  - the Kuhn-split cube with 56^3 cells (1.05e6 tetrahedra) written as UGRID
//    binary and text, VTK binary and ASCII, SU2, NASTRAN small field and
//    Abaqus, and a sphere of about 1e6 triangles as STL in both forms: time,
//    MB/s of file written, peak memory (binary forms should reach 200 MB/s);
//  - mesh_readMOLV3 of the cube's binary UGRID file, MB/s;
//  - mesh_retrieveMaxValence on structured triangle grids of 1e5 and 1e6
//    triangles (time per node may not double).
#include "bench/bench_util.h"
#include "tet_grid_fixtures.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace
{

// The cube as a framework volume mesh, made once.
meshStruct *cube()
{
  // Static, so the cube is built on the first call and shared by the writers and the reader
  // benchmark. Its making falls outside their timed loops, because the mesh is passed in before
  // the loop starts.
  static std::unique_ptr<meshStruct> m;
  if (m)
    return m.get();
  m = std::make_unique<meshStruct>();
  bench::must(initiate_meshStruct(m.get()));
  const fixtures::TetGrid g = fixtures::kuhn_cube(56);
  m->meshType = VolumeMesh;
  m->numNode = g.nnode;
  m->node = static_cast<meshNodeStruct *>(GX_alloc(static_cast<size_t>(g.nnode) * sizeof(meshNodeStruct)));
  for (int i = 0; i < g.nnode; ++i) {
    // Comes before the fields are set, since the array is fresh from GX_alloc and its entries hold
    // no usable values yet.
    bench::must(initiate_meshNodeStruct(&m->node[i], UnknownMeshAnalysis));
    m->node[i].nodeID = i + 1;
    // The grid numbers its nodes from 1, the mesh array from 0, hence i + 1 here and in nodeID.
    for (int k = 0; k < 3; ++k)
      m->node[i].xyz[k] = g.node(i + 1)[k];
  }
  m->numElement = g.ntet;
  m->element =
      static_cast<meshElementStruct *>(GX_alloc(static_cast<size_t>(g.ntet) * sizeof(meshElementStruct)));
  for (int e = 0; e < g.ntet; ++e) {
    meshElementStruct &el = m->element[e];
    bench::must(initiate_meshElementStruct(&el, UnknownMeshAnalysis));
    el.elementType = Tetrahedral;
    el.elementID = e + 1;
    el.markerID = 1;
    // Needs elementType set first: the element is the sole argument, so its type has to tell how
    // many nodes to make room for.
    bench::must(mesh_allocMeshElementConnectivity(&el));
    // Tetrahedra are 1-based in the grid as well: element e = 0 takes entries 4 to 7, and the
    // first four are not read.
    for (int k = 0; k < 4; ++k)
      el.connectivity[k] = g.tet[4 * static_cast<size_t>(e + 1) + k];
  }
  // Run last, because it refers to the elements filled in above.
  bench::must(mesh_fillQuickRefList(nullptr, m.get()));
  return m.get();
}

meshStruct *sphere_mesh()
{
  // Kept alive together with the mesh, whose bodyTess points at this sphere's tessellation;
  // destroying the sphere closes the kernel context that holds it. Being declared first, it is
  // also destroyed after the mesh.
  static std::unique_ptr<bench::Sphere> s;
  static std::unique_ptr<meshStruct> m;
  if (!m) {
    s = std::make_unique<bench::Sphere>(1000000);
    m = std::make_unique<meshStruct>();
    s->mesh(*m);
  }
  return m.get();
}

using Writer = std::function<int(void *, meshStruct *)>;

// The file argument is the name the writer gives its output, extension included. It must match
// what the call makes from "m", or the size query finds no file.
void write_file(benchmark::State &state, meshStruct *m, const Writer &write, const std::string &file)
{
  // Gives the writer a folder to write into and deletes it with its files on return, so forms that
  // share a name such as "m.vtk" do not meet.
  bench::Analysis a;
  int64_t bytes = 0;
  write(a.context, m); // warm: the first large allocations of a process fault in their pages
  for (auto _ : state) {
    if (write(a.context, m) != 0) {
      state.SkipWithError("write failed");
      break;
    }
    // Adding up real file sizes makes the MB/s count the bytes of each form, so text and binary
    // rates are not directly comparable as mesh throughput.
    bytes += static_cast<int64_t>(std::filesystem::file_size(a.path(file)));
  }
  state.SetBytesProcessed(bytes);
  state.counters["peak_MB"] = bench::peak_mb();
}

// CALL is pasted into the lambda and may therefore use its parameters c and m. The commas within
// CALL do not split it into more macro arguments, because they stand inside the call's own
// parentheses.
#define CUBE_FORM(NAME, FILE, CALL)                                                                          \
  void BM_Cube_##NAME(benchmark::State &state)                                                               \
  {                                                                                                          \
    write_file(                                                                                              \
        state, cube(), [](void *c, meshStruct *m) { return CALL; }, FILE);                                   \
  }                                                                                                          \
  BENCHMARK(BM_Cube_##NAME)->Unit(benchmark::kMillisecond)->Iterations(3);

// For the UGRID and VTK writers the third argument chooses the form: 0 is binary and 1 is text.
CUBE_FORM(UgridBinary, "m.lb8.ugrid", mesh_writeMOLV3(c, "m", 0, m, 1))
CUBE_FORM(UgridText, "m.ugrid", mesh_writeMOLV3(c, "m", 1, m, 1))
CUBE_FORM(VtkBinary, "m.vtk", mesh_writeVTK(c, "m", 0, m, 1))
CUBE_FORM(VtkAscii, "m.vtk", mesh_writeVTK(c, "m", 1, m, 1))
CUBE_FORM(Su2, "m.su2", mesh_writeSU2(c, "m", 1, m, 0, nullptr, 1))
CUBE_FORM(NastranSmall, "m.bdf", mesh_writeNASTRAN(c, "m", 1, m, 0, nullptr, 1, 1))
CUBE_FORM(Abaqus, "m_Mesh.inp", mesh_writeAbaqus(c, "m", 1, m, 1))

void BM_Sphere_StlBinary(benchmark::State &state)
{
  // The sphere is built while the arguments are evaluated, so the tessellation is not timed. Both
  // STL benchmarks use the same mesh.
  write_file(
      state, sphere_mesh(), [](void *c, meshStruct *m) { return mesh_writeSTL(c, "m", 0, m, 1); }, "m.stl");
  state.counters["triangles"] = sphere_mesh()->meshQuickRef.numTriangle;
}
BENCHMARK(BM_Sphere_StlBinary)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Sphere_StlText(benchmark::State &state)
{
  write_file(
      state, sphere_mesh(), [](void *c, meshStruct *m) { return mesh_writeSTL(c, "m", 1, m, 1); }, "m.stl");
}
BENCHMARK(BM_Sphere_StlText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadMOLV3(benchmark::State &state)
{
  bench::Analysis a;
  // The input file is made by the matching writer, once and before the loop, so the timing covers
  // reading alone.
  if (mesh_writeMOLV3(a.context, "m", 0, cube(), 1) != 0) {
    state.SkipWithError("write failed");
    return;
  }
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(a.path("m.lb8.ugrid")));
  meshStruct back;
  bench::must(initiate_meshStruct(&back));
  for (auto _ : state)
    if (mesh_readMOLV3(a.context, "m.lb8.ugrid", &back, 1) != 0)
      state.SkipWithError("read failed");
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["peak_MB"] = bench::peak_mb();
  bench::must(destroy_meshStruct(&back));
}
BENCHMARK(BM_ReadMOLV3)->Unit(benchmark::kMillisecond)->Iterations(3);

// An n x n grid of squares, each cut into two triangles.
void triangle_grid(meshStruct &m, int n)
{
  bench::must(initiate_meshStruct(&m));
  m.meshType = SurfaceMesh;
  m.numNode = (n + 1) * (n + 1);
  m.node = static_cast<meshNodeStruct *>(GX_alloc(static_cast<size_t>(m.numNode) * sizeof(meshNodeStruct)));
  for (int i = 0; i < m.numNode; ++i) {
    bench::must(initiate_meshNodeStruct(&m.node[i], UnknownMeshAnalysis));
    m.node[i].nodeID = i + 1;
    // Nodes run along x first. For n = 224 a row has 225 nodes, so i = 226 lies at x = 1, y = 1.
    m.node[i].xyz[0] = i % (n + 1);
    m.node[i].xyz[1] = i / (n + 1);
  }
  m.numElement = 2 * n * n;
  m.element = static_cast<meshElementStruct *>(
      GX_alloc(static_cast<size_t>(m.numElement) * sizeof(meshElementStruct)));
  int e = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // The corners run round the square from the lower left, with 1-based numbers: for n = 224
      // the first square has a = 1, b = 2, c = 227, d = 226. The cut runs from a to c, and both
      // triangles keep the same turning sense.
      const int a = 1 + i + (n + 1) * j, b = a + 1, c = b + n + 1, d = a + n + 1;
      const int tris[2][3] = {{a, b, c}, {a, c, d}};
      for (const auto &t : tris) {
        meshElementStruct &el = m.element[e];
        bench::must(initiate_meshElementStruct(&el, UnknownMeshAnalysis));
        el.elementType = Triangle;
        // Moves on to the next element and numbers this one from 1. The reference el was taken
        // before the step, so it still means the current entry.
        el.elementID = ++e;
        bench::must(mesh_allocMeshElementConnectivity(&el));
        std::copy(t, t + 3, el.connectivity);
      }
    }
}

// Away from the border a node is touched by six triangles whatever the grid size, so the work per
// node should depend little on n and the two sizes can be compared.
void BM_RetrieveMaxValence(benchmark::State &state)
{
  meshStruct m;
  triangle_grid(m, static_cast<int>(state.range(0)));
  int maxValence = 0, *valence = nullptr;
  for (auto _ : state)
    if (mesh_retrieveMaxValence(&m, &maxValence, &valence) != 0)
      state.SkipWithError("failed");
  state.counters["triangles"] = m.numElement;
  // The inverted rate reads as nanoseconds per node: n = 224 has 225^2 = 50625 nodes, so a pass of
  // 1 ms shows about 19.8.
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(m.numNode) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  GX_free(valence);
  bench::must(destroy_meshStruct(&m));
}
// 224^2 and 707^2 squares: 1.0e5 and 1.0e6 triangles.
BENCHMARK(BM_RetrieveMaxValence)->Arg(224)->Arg(707)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
