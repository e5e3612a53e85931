// The interior quad core on a large graded domain: a 100 x 100 box with
// boundary spacing h and a circular hole of radius 5 whose spacing is 16
// times finer (5 levels planned). BM_Fyx2Core times the core alone
// (fyx2_mesh_generator on the boundary triangulation with the spacing field
// laid on it); BM_Fyx2Route the whole mesher run with "-fyx" (route 1) and
// the plain run (route 0). ns_per_element is the time per element handed
// back (core quads for the core alone; quads and triangles for a run);
// peak_rss_MB is the process's peak resident size so far.
#include "dftr2.h"
#include "fyx2.h"
#include "fyx2_oracle.h"
#include "molv2_internal.h"
#include "planar_kernel.h"
#include "ug2_df.h"
#include "ug_param.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{

// Both benchmarks build their domain here, so equal n_side values give equal boundaries and the
// two timings can be set side by side.
planar_fixtures::Domain box_with_hole(int n_side)
{
  return fyx2_oracle::square_with_circular_hole(100.0, n_side, 5.0, 16.0);
}

// Copies n elements into storage from the ug allocator, because the meshers may replace the arrays
// they are handed and the caller later releases them with ug_free; a vector's own storage could
// serve neither purpose. n includes entry 0, since numbering starts at 1.
template <class T> T *counted(const T *v, std::size_t n)
{
  INT_ error = 0;
  T *p = ug_alloc_array<T>(&error, n);
  std::copy(v, v + n, p);
  return p;
}

double peak_rss_mb()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes, so 524288 becomes 512 MB. The mark never falls within a
  // process: a small case run after a large one still shows the large one's peak.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Fyx2Core(benchmark::State &state)
{
  const planar_fixtures::Domain d = box_with_hole(static_cast<int>(state.range(0)));
  planar_kernel::Run tri;
  // Done once, outside the loop: the core only reads the triangulation, so every iteration can
  // share it.
  planar_kernel::triangulate(d, tri);
  if (tri.status != 0) {
    state.SkipWithError("triangulation failed");
    return;
  }
  std::vector<double> df(static_cast<std::size_t>(tri.nnode) + 1, 0.0);
  std::vector<INT_> count(df.size(), 0);
  ug2_df(tri.nbedge, tri.nnode, tri.edge.data(), count.data(), tri.xy.data(), df.data(), 1.0);
  INT_ mmet = 0;
  INT_ *neighbors = nullptr;
  UG_Param_Struct *param = nullptr;
  // The order matters, and || stops at the first failure: the parameter structure must exist
  // before the three initializers fill it. The spacing field is not an argument of
  // fyx2_mesh_generator, so it has to be set up before the loop and stay until dftr2_eval_free.
  if (dftr2_eval_inl(0, -1, &mmet, tri.ntria, tri.nnode, 10, 0, &neighbors, tri.tria.data(), df.data(),
                     nullptr, tri.xy.data(), nullptr, nullptr, nullptr, 1.0, 0, 0, 0, 1e-8, 1e-12) != 0 ||
      ug_malloc_param(&param) != 0 || ug_initialize_molv_param(UG_PROG_MOLV2, param) != 0 ||
      molv2_initialize_param(param) != 0 || fyx2_initialize_param(param) != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  const std::size_t ne = static_cast<std::size_t>(tri.nbedge) + 1,
                    nn = static_cast<std::size_t>(tri.nnode) + 1;
  const std::vector<INT_> zeros(ne, 0);
  double seconds = 0.0;
  INT_ quads = 0, groups = 0;
  for (auto _ : state) {
    // The generator puts the gap boundary in place of the domain boundary, so each iteration needs
    // fresh copies; reusing the arrays would mesh a different problem the second time. Copying
    // stays outside both clocks.
    state.PauseTiming();
    INT_ nbe = tri.nbedge, nnode = tri.nnode, ncore_be = 0, ncore_node = 0;
    INT_ *bc = counted(zeros.data(), ne), *err = counted(zeros.data(), ne), *id = counted(tri.id.data(), ne);
    // Edge e has its nodes at 2e and 2e+1, hence 2 * ne entries: 3 edges need 8, the first two
    // unused.
    INT_ *edge = counted(tri.edge.data(), 2 * ne), *group = nullptr;
    INT_ *core_bc = nullptr, *core_id = nullptr, *core_edge = nullptr, *core_quad = nullptr;
    double *xy = counted(tri.xy.data(), 2 * nn), *core_xy = nullptr;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const int status = fyx2_mesh_generator(
        0, &nbe, tri.ntria, &nnode, &groups, &ncore_be, &ncore_node, &quads, &bc, &id, &err, &group, &edge,
        tri.nbr.data(), tri.tria.data(), &core_bc, &core_id, &core_edge, &core_quad, &xy, &core_xy, param);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    if (status != 0)
      state.SkipWithError("core failed");
    // The list is built after the call, so it holds the pointers as returned, including replaced
    // ones. The caller owns them after a failure too.
    for (INT_ *p : {bc, err, id, edge, group, core_bc, core_id, core_edge, core_quad})
      ug_free(p);
    ug_free(xy);
    ug_free(core_xy);
    state.ResumeTiming();
  }
  ug_free_param(param);
  dftr2_eval_free();
  state.counters["boundary_nodes"] = static_cast<double>(d.nnode);
  state.counters["core_quads"] = static_cast<double>(quads);
  // 0 groups with status 0 means that the domain had no usable core.
  state.counters["groups"] = static_cast<double>(groups);
  // For example, 0.5 s over one iteration with 250000 quads gives 2000 ns. The lower bound of 1
  // avoids dividing by zero when no quads were made.
  state.counters["ns_per_element"] =
      1e9 * seconds /
      (static_cast<double>(std::max<INT_>(quads, 1)) * static_cast<double>(state.iterations()));
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_Fyx2Core)
    ->ArgNames({"n_side"})
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Unlike the core benchmark, each run starts from the bare boundary, so the time covers everything
// the mesher does to reach its final elements.
void BM_Fyx2Route(benchmark::State &state)
{
  const bool core = state.range(0) != 0;
  const planar_fixtures::Domain d = box_with_hole(static_cast<int>(state.range(1)));
  double seconds = 0.0;
  INT_ elements = 0, quads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    INT_ nbe = d.nbedge, nnode = d.nnode, nquad = 0, ntria = 0, nbg_be = 0, nbg_node = 0, nbg_tria = 0,
         nsrc = 0;
    const std::vector<INT_> zeros(static_cast<std::size_t>(nbe) + 1, 0);
    INT_ *bc = counted(zeros.data(), zeros.size()), *id = counted(d.id.data(), d.id.size());
    INT_ *edge = counted(d.edge.data(), d.edge.size()), *err = nullptr, *quad = nullptr, *tria = nullptr;
    INT_ *bg_id = nullptr, *bg_edge = nullptr, *bg_tria = nullptr;
    double *xy = counted(d.xy.data(), d.xy.size()), *bg_df = nullptr, *bg_met = nullptr, *bg_xy = nullptr;
    double *src_df = nullptr, *src_met = nullptr, *src_xy = nullptr;
    std::vector<std::string> words{"", "mmsg=0"};
    if (core)
      words.push_back("-fyx");
    // Filled only after the last push_back on words: growing that vector could move the strings
    // and leave these pointers dangling.
    std::vector<char *> argv;
    for (std::string &w : words)
      argv.push_back(w.data());
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const int status = molv2_grid_generator(static_cast<INT_>(argv.size()), argv.data(), 0, &nbe, &nnode,
                                            &nquad, &ntria, &nbg_be, &nbg_node, &nbg_tria, &nsrc, &bc, &id,
                                            &err, &edge, &quad, &tria, &bg_id, &bg_edge, &bg_tria, nullptr,
                                            &xy, &bg_df, &bg_met, &bg_xy, &src_df, &src_met, &src_xy);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    if (status != 0)
      state.SkipWithError("run failed");
    // A quad counts as one element here, not as two triangles.
    elements = nquad + ntria, quads = nquad;
    for (INT_ *p : {bc, id, err, edge, quad, tria, bg_id, bg_edge, bg_tria})
      ug_free(p);
    for (double *p : {xy, bg_df, bg_met, bg_xy, src_df, src_met, src_xy})
      ug_free(p);
    // Releases the spacing field inside the loop, untimed, so that no iteration inherits it from
    // the one before.
    dftr2_eval_free();
    state.ResumeTiming();
  }
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["quads"] = static_cast<double>(quads);
  state.counters["ns_per_element"] =
      1e9 * seconds /
      (static_cast<double>(std::max<INT_>(elements, 1)) * static_cast<double>(state.iterations()));
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
// For each n_side the core route runs before the plain one, so the plain run's peak_rss_MB can't
// come out below the core run's.
BENCHMARK(BM_Fyx2Route)
    ->ArgNames({"core", "n_side"})
    ->ArgsProduct({{1, 0}, {200, 400}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
