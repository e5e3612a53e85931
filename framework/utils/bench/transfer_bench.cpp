// Speed of data transfer on a bound of one box face tessellated to about
// 1e3, 1e4 and 1e5 triangles (the discretisation from mesh_fillDiscr, the
// point map filled as the host fills it):
//  - aim_interpolation and aim_integration (rank 3), time per call;
//  - aim_locateElement, time per located point (it scans every element, so
//    the time grows with the bound's size).
#include "aim_transfer.h"
#include "bench_util.h"
#include "mesh_utils.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{

// The constructor does all the work and sets ok only at its very end, so an early return leaves a
// half-built object that the benchmarks must refuse by testing ok. The null and zero initialisers
// let the destructor run on such an object too.
struct Bound {
  ego context = nullptr, box = nullptr, tess = nullptr;
  boundDiscr d = {};
  std::vector<double> uvs, data;
  // The limits start inverted, so the first point seen replaces both the minimum and the maximum.
  double umin = 1e300, umax = -1e300, vmin = 1e300, vmax = -1e300;
  bool ok = false;

  explicit Bound(long triangles)
  {
    (void)GX_open(&context);
    const double size[6] = {0, 0, 0, 1, 1, 1};
    (void)GX_makeSolidBody(context, GX_BOX, size, &box);
    int n = 0;
    ego *faces = nullptr;
    (void)GX_getBodyTopos(box, nullptr, GX_FACE, &n, &faces);
    (void)GX_attributeAdd(faces[0], "vornBound", GX_ATTRSTRING, 1, nullptr, nullptr, "b");
    (void)GX_attributeAdd(faces[0], "vornGroup", GX_ATTRSTRING, 1, nullptr, nullptr, "g");
    GX_free(faces);
    // The first parameter falls with the square root of the wanted count: 1000 triangles give
    // about 0.0697 and 100000 give about 0.0070, a tenth of the length for a hundred times the
    // triangles.
    const double params[3] = {1.45 * std::sqrt(1 / (0.433 * static_cast<double>(triangles))), 0, 0};
    if (GX_makeTessBody(box, params, &tess) != 0)
      return;
    mapAttrToIndexStruct map;
    bench::must(initiate_mapAttrToIndexStruct(&map));
    // The map has to hold the same "g" that the face carries as its vornGroup. It serves only the
    // mesh_fillDiscr call and is destroyed before the status is tested, so both outcomes release
    // it.
    bench::must(increment_mapAttrToIndexStruct(&map, "g"));
    const int status = mesh_fillDiscr("b", &map, 1, &tess, &d);
    bench::must(destroy_mapAttrToIndexStruct(&map));
    // Exactly one body is required because the loops below and elements() read bodys[0] alone.
    if (status != 0 || d.numBodies != 1)
      return;
    int npts = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
    (void)GX_getTessFace(tess, 1, &npts, &xyz, &uv, &pt, &pi, &nt, &tris, &tric);
    // Each point takes two ints, a body index and a global point index. The 2 extra entries keep
    // the request above zero size even with no points.
    d.pointMap = static_cast<int *>(GX_calloc(2 * static_cast<size_t>(d.numPoints) + 2, sizeof(int)));
    uvs.assign(2 * static_cast<size_t>(d.numPoints), 0.0);
    const vornBodyDiscr &b = d.bodys[0];
    for (int e = 0; e < b.numElems; ++e)
      for (int k = 0; k < 3; ++k) {
        // gIndices holds a pair per corner: the point's number in the bound and its number in the
        // face tessellation, both counted from 1. For p = 5 the loop writes entries 8 and 9 of
        // pointMap and of uvs. A point shared by several triangles is simply written again.
        const int p = b.elems[e].gIndices[2 * k], local = b.elems[e].gIndices[2 * k + 1];
        int g = 0;
        (void)GX_localToGlobal(tess, 1, local, &g);
        // The body index is 1 for every point, as a single tessellation was passed to
        // mesh_fillDiscr.
        d.pointMap[2 * (p - 1)] = 1;
        d.pointMap[2 * (p - 1) + 1] = g;
        uvs[2 * (p - 1)] = uv[2 * (local - 1)];
        uvs[2 * (p - 1) + 1] = uv[2 * (local - 1) + 1];
        umin = std::min(umin, uvs[2 * (p - 1)]);
        umax = std::max(umax, uvs[2 * (p - 1)]);
        vmin = std::min(vmin, uvs[2 * (p - 1) + 1]);
        vmax = std::max(vmax, uvs[2 * (p - 1) + 1]);
      }
    // Three values per point match the rank 3 that the benchmarks pass. The sine of the running
    // index gives data that varies from point to point, stays within -1 and 1 and is the same in
    // every run.
    data.resize(3 * static_cast<size_t>(d.numPoints));
    for (size_t k = 0; k < data.size(); ++k)
      data[k] = std::sin(static_cast<double>(k));
    ok = true;
  }
  // Frees the arrays inside the types and bodies before the arrays that hold them, since the inner
  // pointers are read from those; the context is closed last.
  ~Bound()
  {
    for (int t = 0; d.types && t < d.numTypes; ++t) {
      GX_free(d.types[t].refCoords);
      GX_free(d.types[t].triIndices);
      GX_free(d.types[t].segIndices);
    }
    GX_free(d.types);
    for (int b = 0; b < d.numBodies; ++b) {
      GX_free(d.bodys[b].elems);
      GX_free(d.bodys[b].gIndices);
    }
    GX_free(d.bodys);
    GX_free(d.storage);
    GX_free(d.pointMap);
    (void)GX_close(context);
  }
  // Copying is ruled out because two objects with the same raw pointers would both free them.
  Bound(const Bound &) = delete;
  Bound &operator=(const Bound &) = delete;
  // Gives 0 for a failed bound without reading bodys, which may be null then.
  int elements() const { return ok ? d.bodys[0].numElems : 0; }
};

Bound &bound(long triangles)
{
  // Bounds are kept per triangle count until the program ends, so the three benchmarks share one
  // per size and its construction falls outside their timed loops. A new key first yields an empty
  // pointer, which the test below fills.
  static std::map<long, std::unique_ptr<Bound>> made;
  auto &b = made[triangles];
  if (!b)
    b = std::make_unique<Bound>(triangles);
  return *b;
}

// calls is the number of library calls in one iteration, not in the whole run. With 1000 calls and
// an iteration of 50 microseconds the counter shows 50 ns.
void per_call(benchmark::State &state, double calls, const Bound &b)
{
  state.counters["elements"] = b.elements();
  state.counters["ns_per_call"] = benchmark::Counter(
      calls * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Interpolation(benchmark::State &state)
{
  Bound &b = bound(state.range(0));
  if (!b.ok) {
    state.SkipWithError("no bound");
    return;
  }
  // The centroid of the reference triangle: the third weight is 1 - 1/3 - 1/3 = 1/3, so all three
  // corners contribute equally.
  const double st[2] = {1.0 / 3, 1.0 / 3};
  double r[3];
  bool failed = false;
  for (auto _ : state)
    for (int e = 1; e <= b.elements(); ++e) {
      // Failures are gathered in a flag and reported after the loop, so one bad element does not
      // stop the timing loop. The call stands on the right of |=, so it still runs once the flag
      // is set.
      failed |= aim_interpolation(&b.d, "f", 1, e, st, 3, b.data.data(), r) != 0;
      // Marks the result as used, so that the compiler cannot drop the work that produced it.
      benchmark::DoNotOptimize(r);
    }
  if (failed)
    state.SkipWithError("interpolation failed");
  per_call(state, b.elements(), b);
}
BENCHMARK(BM_Interpolation)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_Integration(benchmark::State &state)
{
  Bound &b = bound(state.range(0));
  if (!b.ok) {
    state.SkipWithError("no bound");
    return;
  }
  double r[3];
  bool failed = false;
  for (auto _ : state)
    for (int e = 1; e <= b.elements(); ++e) {
      failed |= aim_integration(&b.d, "f", 1, e, 3, b.data.data(), r) != 0;
      benchmark::DoNotOptimize(r);
    }
  if (failed)
    state.SkipWithError("integration failed");
  // One iteration visits each element once, so the number of calls equals the number of elements.
  per_call(state, b.elements(), b);
}
BENCHMARK(BM_Integration)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_LocateElement(benchmark::State &state)
{
  Bound &b = bound(state.range(0));
  if (!b.ok) {
    state.SkipWithError("no bound");
    return;
  }
  std::mt19937 random(11);
  // The points are drawn before the timed loop, from the box of parameters that the bound's own
  // points span. The fixed seed repeats the same points in each run.
  std::uniform_real_distribution<double> u(b.umin, b.umax), v(b.vmin, b.vmax);
  constexpr int Points = 16;
  std::vector<double> params(2 * Points);
  for (int k = 0; k < Points; ++k) {
    params[2 * k] = u(random);
    params[2 * k + 1] = v(random);
  }
  int bIndex = 0, eIndex = 0;
  double bary[2];
  bool failed = false;
  for (auto _ : state)
    for (int k = 0; k < Points; ++k) {
      failed |= aim_locateElement(&b.d, b.uvs.data(), &params[2 * k], &bIndex, &eIndex, bary) != 0;
      benchmark::DoNotOptimize(bary);
    }
  if (failed)
    state.SkipWithError("location failed");
  // The divisor is Points, not the element count: the time shown is for locating one point, which
  // makes the growth with the bound's size visible across the three arguments.
  per_call(state, Points, b);
}
BENCHMARK(BM_LocateElement)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
