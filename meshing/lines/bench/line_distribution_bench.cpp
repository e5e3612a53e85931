// Line distributions. Curvature-based (type 4) on the analytic CAD lines
// (a straight edge of length 2 between flat faces and a quarter circle on
// the unit cylinder) with ref_len_ 1, max_scale 1e-3 and min_scale 1e-5:
// about 2e3 points per line, the 1000 CAD samples included. Standard
// (type 3) on the twelve lines of a discrete cube, ten passes from a
// background chain of about 1e5 nodes (8334 per line). ns_per_point is the
// time per generated point, ms_per_line_pass the time per line and pass;
// peak_rss_MB the process's peak resident size (getrusage).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "analytic_cad.h"
#include "disc_surface.h"
#include "surfgen.h"
#include "surfgen_redistribute.h"
#include "ug_param.h"

namespace
{

// The two benchmarks differ only in geom_type here: the CAD case passes 1 and the discrete case
// passes 2, so a change to either table affects both measurements.
UG_Param_Struct *registry(INT_ geom_type)
{
  UG_Param_Struct *p = nullptr;
  if (ug_malloc_param(&p) != 0 || ug_initialize_molv_param(UG_PROG_MOLV4, p) != 0)
    return p;
  const struct {
    const char *name;
    double value;
  } reals[] = {{"curv_factor", 0.1},  {"min_scale", 1e-5},      {"max_scale", 1e-3},     {"ref_len_", 1.0},
               {"uv_curv_lim", 0.01}, {"length_ratio", 1.0001}, {"abs_min_scale", 1e-6}, {"ff_spacing", 0.0}};
  for (const auto &r : reals)
    (void)ug_set_double_param_struct(r.name, "", "", "", 1, 0, r.value, 0.0, 1e30, p);
  const struct {
    const char *name;
    INT_ value;
  } ints[] = {{"geom_type", geom_type}, {"high_order_eval", 0}, {"min_nseg", 2}, {"min_nseg_loop", 3}};
  for (const auto &i : ints)
    (void)ug_set_int_param_struct(i.name, "", "", "", 1, 0, i.value, -1000000, 1000000, p);
  ug_set_param_def(p);
  return p;
}

// The points and lines passed in are the work of one benchmark iteration; the iteration count is
// multiplied in here, so callers must not do it themselves.
void report(benchmark::State &state, double points, double lines)
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["points"] = points;
  // A rate counter divides its value by the measured time and kInvert flips the result, which
  // leaves time per unit; the factor 1e-9 turns seconds into nanoseconds. With 4000 points and 3
  // iterations in 0.006 s, the value is 1.2e-5, the rate 0.002 and the figure shown 500 ns.
  state.counters["ns_per_point"] = benchmark::Counter(
      1e-9 * points * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ms_per_line_pass"] = benchmark::Counter(
      1e-3 * lines * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Linux gives ru_maxrss in kilobytes, hence the division by 1024. It is a high-water mark of the
  // whole process, so a benchmark that runs later also shows the peak of the earlier ones.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_curvature_cad(benchmark::State &state)
{
  Analytic_CAD cad;
  // The line and geometry data live in module state rather than in objects, so each benchmark
  // clears them before its set-up and again at its end.
  surfgen_free();
  (void)dgeom_data_free(1);
  if (dgeom_data_inl() != 0 || dgeom_set_ext_cad_data(&cad) != 0) {
    state.SkipWithError("database");
    return;
  }
  analytic_cad::register_all();
  INT_ index = -1;
  (void)dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY);
  for (INT_ id : {1, 2}) {
    // The index is passed by address, so it goes back to -1 for each definition instead of
    // carrying over what the previous call left in it.
    index = -1;
    (void)dgeom_def_set(id, &index, 0, DGEOM_CAD);
    (void)dgeom_def_set_ibc(id, &index, 1);
  }
  surfgen_alloc_surfs(3);
  surfgen_set_surf_idef(1, 1);
  surfgen_set_surf_idef(2, 2);
  surfgen_add_line_id(1);
  surfgen_add_line_id(2);
  // Nodes 1 and 2 end the straight edge of length 2; nodes 3 and 4 end the quarter circle, whose
  // parameter runs from 0 to half_pi.
  surfgen_add_node(1, 0, 0, 0);
  surfgen_add_node(2, 2, 0, 0);
  surfgen_add_node(3, 1, 0, 0);
  surfgen_add_node(4, 0, 1, 0);
  (void)surfgen_set_edge_range_type(1, 0, 0.0, 1.0);
  (void)surfgen_set_ref_edge_node(1, 1, 2);
  (void)surfgen_set_edge_range_type(2, 0, 0.0, analytic_cad::half_pi);
  (void)surfgen_set_ref_edge_node(2, 3, 4);
  const int loop1[2] = {1, 1}, loop2[2] = {2, 1};
  (void)surfgen_set_nloop(1, 1);
  (void)surfgen_set_ref_surf_edge(1, 1);
  (void)surfgen_add_loop(1, 0, 1, loop1);
  (void)surfgen_set_nloop(2, 1);
  (void)surfgen_set_ref_surf_edge(2, 2);
  (void)surfgen_add_loop(2, 0, 1, loop2);
  (void)surfgen_surf2line_setup();
  UG_Param_Struct *param = registry(1);
  double points = 0.0;
  for (auto _ : state) {
    if (surfgen_redistribute(param, 4, 1.0) != 0) {
      state.SkipWithError("distribution failed");
      break;
    }
    // The sum restarts in each iteration, so it ends as the count of one distribution and not as a
    // running total.
    points = 0.0;
    for (const SurfGen_Line *l : surfgen_lines())
      points += l->n_gen;
  }
  report(state, points, 2.0);
  ug_free_param(param);
  surfgen_free();
  analytic_cad::unregister_all();
  (void)dgeom_data_free(1);
}

void BM_standard_discrete(benchmark::State &state)
{
  constexpr int per_line = 8333; // segments of every background chain
  surfgen_free();
  (void)dgeom_data_free(1);
  const DiscSurface cube = disc_surface::cube(2);
  if (load_disc_surface(cube) != 0 || surfgen_geom_detect(30.0) != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  // One straight chain of per_line segments along every line.
  std::vector<double> x{0, 0, 0}, df{0};
  // Entry 0 of every array is a dummy, because nodes and segments are numbered from 1.
  std::vector<INT_> ibe{0, 0}, ids{0};
  for (const SurfGen_Line *l : surfgen_lines()) {
    // Definition points are also counted from 1, so a is the first point of the line and b the
    // last; points between them are ignored.
    const double *a = l->x_def + 3, *b = l->x_def + 3 * l->n_def;
    // The size before the insertions is the number of the chain's first node: 1 for the first
    // line, 8335 for the second, as each chain adds 8334 nodes.
    const INT_ first = static_cast<INT_>(df.size());
    for (int i = 0; i <= per_line; ++i) {
      const double t = double(i) / per_line;
      x.insert(x.end(), {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])});
      df.push_back(1.0 / per_line);
      if (i > 0) {
        ibe.insert(ibe.end(), {first + i - 1, first + i});
        ids.push_back(l->id);
      }
    }
  }
  UG_Param_Struct *param = registry(2);
  double points = 0.0;
  for (auto _ : state) {
    for (int pass = 0; pass < 10; ++pass) {
      // The background arrays are built afresh for every pass with the clock stopped, so that only
      // the redistribution is timed.
      state.PauseTiming();
      INT_ err = 0;
      double *bdf = ug_alloc_array<double>(&err, df.size()), *bx = ug_alloc_array<double>(&err, x.size());
      INT_ *be = ug_alloc_array<INT_>(&err, ibe.size()), *bi = ug_alloc_array<INT_>(&err, ids.size());
      std::copy(df.begin(), df.end(), bdf);
      std::copy(x.begin(), x.end(), bx);
      std::copy(ibe.begin(), ibe.end(), be);
      std::copy(ids.begin(), ids.end(), bi);
      // The counts leave out the dummy entry 0: twelve lines give 100008 nodes and 99996 segments.
      surfgen_set_line_bg(static_cast<int>(df.size()) - 1, static_cast<int>(ids.size()) - 1, bdf, nullptr, bx,
                          be, bi);
      state.ResumeTiming();
      if (surfgen_redistribute(param, 3, 1.0) != 0) {
        state.SkipWithError("distribution failed");
        break;
      }
    }
    points = 0.0;
    for (const SurfGen_Line *l : surfgen_lines())
      points += l->n_gen;
  }
  // The sum holds only the last of the ten passes. Each pass starts from the same background
  // chain, so ten times that sum stands for the whole iteration.
  report(state, 10.0 * points, 10.0 * static_cast<double>(surfgen_lines().size()));
  ug_free_param(param);
  surfgen_free();
  (void)dgeom_data_free(1);
}

// A fixed iteration count spares the library its search for a suitable one, which would run the
// whole set-up several times.
BENCHMARK(BM_curvature_cad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_standard_discrete)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
