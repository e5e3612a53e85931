// The tetrahedral kernel of the volume mesher: uniformly random points put
// into the 6-tetrahedron cube with Delaunay cavity insertion, then a Delaunay
// reconnection pass; the same points by direct insertion followed by the
// pass (where the swaps happen); and the boundary nodes of a sphere in a box
// triangulated inside their hull.
//
// The same points sorted along a Morton curve show the kernel without the
// long walks of point location in random order.
//
// Counters: nodes_per_s (insertion), swaps_per_s (reconnection),
// rss_bytes_per_element (peak resident size of the process over the final
// element count), us_per_node (boundary-node insertion).
//
// The initial grid of the sphere in the box (about 1e4 and 1e5 boundary
// faces) through the driver: us_per_face over the whole run, with the shares
// of boundary-node insertion, recovery and exterior removal taken from the
// times of the progress lines that start and end them.
//
// The field phase of the sphere in the box: the whole mesher run (quality
// phase off) less the run that stops after the initial grid, with the CPU
// timers of the phase giving the shares of candidate creation, checks,
// insertion and reconnection: tets_per_s (tetrahedra made per second),
// share_create, share_check, share_insert, share_reconnect (fractions of
// the phase's timed CPU).
//
// Node smoothing of the quality phase on the finished grid of the sphere in
// the box: one optimal-placement call (three sweeps) over every element with
// the smoothing map of the grid, timed alone, the best of a few calls:
// ms_per_call, ns_per_element_sweep (per element and sweep made, any failed
// attempt's sweeps included), result (0 first attempt, 1 retry, 2 given up).
#include "molv3_gg.h"
#include "molv3_internal.h"
#include "molv3_kernel_fixtures.h"
#include "rec3.h"
#include "ru3_surf.h"
#include "tet_grid_fixtures.h"
#include "volume_fixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{

// Process CPU time: the machine the benchmark runs on may be shared.
double bench_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double bench_peak_rss_bytes()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0;
}

// Swaps reported by the passes' report lines.
long bench_swaps;
INT_ bench_count_swaps(FILE *, INT_, const char *text)
{
  const std::string s(text);
  const auto at = s.find("Iter,Reconnections=");
  if (at != std::string::npos)
    bench_swaps += std::atol(s.c_str() + at + 19 + 10);
  return 0;
}

// Morton code of a point of the unit cube (10 bits a coordinate).
std::uint32_t bench_morton(double x, double y, double z)
{
  auto spread = [](std::uint32_t v) {
    v &= 0x3ff;
    v = (v | (v << 16)) & 0x030000ff;
    v = (v | (v << 8)) & 0x0300f00f;
    v = (v | (v << 4)) & 0x030c30c3;
    v = (v | (v << 2)) & 0x09249249;
    return v;
  };
  auto q = [](double t) { return static_cast<std::uint32_t>(std::min(1023.0, std::max(0.0, t * 1024.0))); };
  return spread(q(x)) | (spread(q(y)) << 1) | (spread(q(z)) << 2);
}

void bench_random_points(benchmark::State &state, INT_ type, bool sorted = false)
{
  const INT_ n = static_cast<INT_>(state.range(0));
  double eps = 0;
  ug_round_off_error(&eps);
  const double vtol = std::pow(eps, 0.94);
  for (auto _ : state) {
    state.PauseTiming();
    auto k = std::make_unique<kernel_fixtures::KernelGrid>(fixtures::kuhn_cube(1), "", n);
    kernel_fixtures::KernelRandom rnd(2026);
    std::vector<std::array<double, 3>> pts(static_cast<std::size_t>(n));
    for (auto &p : pts)
      p = {rnd.next(), rnd.next(), rnd.next()};
    if (sorted)
      std::sort(pts.begin(), pts.end(), [](const auto &a, const auto &b) {
        return bench_morton(a[0], a[1], a[2]) < bench_morton(b[0], b[1], b[2]);
      });
    for (INT_ i = 1; i <= n; ++i)
      k->w->node[0][i] = k->add_node(pts[i - 1][0], pts[i - 1][1], pts[i - 1][2]);
    // Capacities ahead, as the mesher's own estimates give them (about 6.7
    // elements a node): growth is timed by the records' own tests.
    if (molv3_realloc_gg(0, 0, 7 * n + 1000, 0, k->gg) != 0 ||
        molv3_realloc_work(0, 0, 0, k->gg->melem, 1000, k->gg->mnode, 0, k->w) != 0)
      state.SkipWithError("growth failed");
    state.ResumeTiming();

    INT_ nelem = k->gg->nelem, nnode = k->gg->nnode, rejected = 0;
    const double t0 = bench_seconds();
    if (molv3_nins(1, 0, 1, type, 0, 1, 0, 0, 0.01, 0.0, 1e-3, 10.0, eps, 1e-4, std::pow(eps, 0.8),
                   std::pow(eps, 0.25), 0, n, 0, &nelem, 1000, &nnode, &rejected, vtol, k->gg, k->w) != 0)
      state.SkipWithError("insertion failed");
    const double t1 = bench_seconds();
    INT_ start = 1, melem = k->gg->melem;
    nelem = k->gg->nelem;
    for (INT_ e = 1; e <= nelem; ++e)
      k->w->el[1][e] = 1;
    bench_swaps = 0;
    ug_register_message(&bench_count_swaps);
    const int rc =
        rec3_vol(&start, 1, 0, 2, 1, 0, 0, 0, k->gg->crealloc, vtol, &nelem, &melem, k->gg->nmnrealloc,
                 k->gg->nnode, &k->gg->ieliel, &k->gg->iniel, &k->w->el[0], &k->w->el[1], &k->w->el[2],
                 &k->w->el[3], nullptr, nullptr, nullptr, nullptr, k->gg->x, nullptr);
    ug_register_message(nullptr);
    const double t2 = bench_seconds();
    if (rc != 0)
      state.SkipWithError("reconnection failed");
    k->gg->nelem = nelem;
    k->gg->melem = std::max(melem, k->gg->melem);
    if (ru3_chk(0, 1, 0, nelem, k->gg->nnode, k->gg->ieliel, 1e-15, k->gg->iniel, k->gg->x) != 0)
      state.SkipWithError("the grid fails its check");

    state.counters["nodes_per_s"] = n / (t1 - t0);
    state.counters["rejected"] = rejected;
    state.counters["swaps"] = static_cast<double>(bench_swaps);
    state.counters["swaps_per_s"] = static_cast<double>(bench_swaps) / (t2 - t1);
    state.counters["elements"] = nelem;
    state.counters["rss_bytes_per_element"] = bench_peak_rss_bytes() / nelem;
    state.PauseTiming();
    k.reset();
    state.ResumeTiming();
  }
}

void BM_RandomPointsDelaunay(benchmark::State &state)
{
  bench_random_points(state, 1);
}
void BM_RandomPointsDirectThenSwaps(benchmark::State &state)
{
  bench_random_points(state, 2);
}
// The same points listed in Morton order: short point-location walks.
void BM_SortedPointsDelaunay(benchmark::State &state)
{
  bench_random_points(state, 1, true);
}

// Boundary nodes of the sphere in the box (icosphere level, box cells a
// side) into their hull.
void BM_SphereInBoxBoundaryNodes(benchmark::State &state)
{
  const volume_fixtures::Surface s =
      volume_fixtures::sphere_in_box(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    INT_ argc = 0;
    char **argv = nullptr;
    UG_Param_Struct *param = nullptr;
    if (ug_add_list_arg("", &argc, &argv) != 0 || molv3_setup_param(0, argc, argv, &param) != 0)
      state.SkipWithError("parameters");
    ug_free_argv(argv);
    volume_fixtures::Surface c = s;
    INT_ e = 0, *ierribf = nullptr, *iniel = nullptr;
    double *df = ug_alloc_array<double>(&e, ug_entries(c.nnode + 1)), *df2 = nullptr, *met = nullptr;
    double *x = ug_alloc_array<double>(&e, ug_entries(c.nnode + 1, 3));
    std::copy(c.x.begin(), c.x.end(), x);
    std::fill(df, df + c.nnode + 1, 0.05);
    MOLV3_GG_Struct *gg = nullptr;
    MOLV3_Work_Struct *w = nullptr;
    if (molv3_malloc_gg(1, 0, c.nbface, 0, c.nnode, 0, 0, 0, c.ibcibf.data(), c.idibf.data(), &ierribf,
                        c.inibf.data(), &iniel, nullptr, c.irfibf.data(), nullptr, nullptr, &df, &df2, &met,
                        &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &gg, param) != 0 ||
        molv3_malloc_work(0, MOLV3_WORK_INSERT, gg, &w, param) != 0)
      state.SkipWithError("records");
    INT_ nhull = 0, none = 0;
    molv3_bjnin(10, gg->nnodeb, gg->nnodeb, w->node[0]);
    state.ResumeTiming();
    const double t0 = bench_seconds();
    molv3_binl(2.0, 0, 0, 0, 5, &gg->nnode, &gg->nelem, &nhull, 0, gg->ieliel, &none, gg->iniel, &none,
               w->node[0], gg->df, gg->met, gg->trv, gg->x, nullptr, nullptr);
    const int rc = molv3_bnins(gg->nnodeb, 0, &none, 0, 0, &none, 0, 0, 0, 0, 2, 3, nhull, 1e-8, 1e-3, 10, 1,
                               0.01, 1e-4, 0.8, 0.25, 0, gg, w, param);
    const double t1 = bench_seconds();
    if (rc != 0)
      state.SkipWithError("insertion failed");
    if (ru3_chk(0, 1, 0, gg->nelem, gg->nnode, gg->ieliel, 1e-15, gg->iniel, gg->x) != 0)
      state.SkipWithError("the grid fails its check");
    state.counters["faces"] = c.nbface;
    state.counters["us_per_node"] = 1e6 * (t1 - t0) / gg->nnodeb;
    state.counters["elements"] = gg->nelem;
    state.PauseTiming();
    molv3_free_work(1, w);
    ug_free(gg->x);
    ug_free(gg->iniel);
    ug_free(gg->ierribf);
    molv3_free_gg(1, 1, 0, 1, 1, gg);
    ug_free_param(param);
    state.ResumeTiming();
  }
}

// CPU times of the progress lines that bound the initial grid's steps.
struct BenchPhases {
  double insert = -1, recover = -1, last = -1, remove = -1, removed = -1;
};
BenchPhases bench_phases;
INT_ bench_phase_lines(FILE *, INT_, const char *text)
{
  const std::string line(text);
  const double now = bench_seconds();
  BenchPhases &p = bench_phases;
  if (p.insert < 0 && line.rfind("B-Node Insertion", 0) == 0)
    p.insert = now;
  if (p.recover < 0 && line.rfind("Boundary Recovery  : Unrecovered Faces", 0) == 0)
    p.recover = now;
  if (line.rfind("Element Removal", 0) == 0) {
    if (p.remove < 0)
      p.remove = p.last;
    p.removed = now;
  }
  p.last = now;
  return 0;
}

void BM_SphereInBoxInitialGrid(benchmark::State &state)
{
  const volume_fixtures::Surface s =
      volume_fixtures::sphere_in_box(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    INT_ nbl = 0, nnodebg = 0, nelembg = 0, nnode = s.nnode, nnodesrc = 0, nquad = 0, nbface = s.nbface;
    INT_ nelemc8 = 0, nelemc5 = 0, nelemc6 = 0, nelem = 0;
    INT_ e = 0;
    auto copy_i = [&](const std::vector<INT_> &v) {
      INT_ *a = ug_alloc_array<INT_>(&e, v.size());
      std::copy(v.begin(), v.end(), a);
      return a;
    };
    INT_ *ierribf = nullptr, *ibcibf = copy_i(s.ibcibf), *idibf = copy_i(s.idibf), *irfibf = copy_i(s.irfibf);
    INT_ *iniq = nullptr, *inibf = copy_i(s.inibf), *inielc8 = nullptr, *inielc5 = nullptr,
         *inielc6 = nullptr;
    INT_ *iniel = nullptr, *ielielbg = nullptr, *inielbg = nullptr;
    double *x = ug_alloc_array<double>(&e, s.x.size()), *ds = nullptr, *del = nullptr, *xbg = nullptr;
    double *dfbg = nullptr, *metbg = nullptr, *xsrc = nullptr, *dfsrc = nullptr, *metsrc = nullptr;
    std::copy(s.x.begin(), s.x.end(), x);
    INT_ argc = 0;
    char **argv = nullptr;
    if (ug_add_list_arg("ngen=0 nqual=0 mmsg=2 mqchk=0", &argc, &argv) != 0)
      state.SkipWithError("parameters");
    bench_phases = BenchPhases{};
    ug_register_message(&bench_phase_lines);
    state.ResumeTiming();
    const double t0 = bench_seconds();
    const int rc = molv3_grid_generator(
        argc, argv, &nbl, &nnodebg, &nelembg, &nnode, &nnodesrc, &nquad, &nbface, &nelemc8, &nelemc5,
        &nelemc6, &nelem, &ierribf, &ibcibf, &idibf, &irfibf, &iniq, &inibf, &inielc8, &inielc5, &inielc6,
        &iniel, &ielielbg, &inielbg, &x, &ds, &del, &xbg, &dfbg, &metbg, &xsrc, &dfsrc, &metsrc);
    const double t1 = bench_seconds();
    state.PauseTiming();
    ug_register_message(nullptr);
    ug_free_argv(argv);
    if (rc != 0)
      state.SkipWithError("the initial grid failed");
    const BenchPhases &p = bench_phases;
    const double total = t1 - t0;
    state.counters["faces"] = s.nbface;
    state.counters["elements"] = nelem;
    state.counters["us_per_face"] = 1e6 * total / s.nbface;
    state.counters["insert_share"] = (p.recover - p.insert) / total;
    state.counters["recover_share"] = (p.remove - p.recover) / total;
    state.counters["remove_share"] = (p.removed - p.remove) / total;
    for (INT_ *a :
         {ierribf, ibcibf, idibf, irfibf, iniq, inibf, inielc8, inielc5, inielc6, iniel, ielielbg, inielbg})
      ug_free(a);
    for (double *a : {x, ds, del, xbg, dfbg, metbg, xsrc, dfsrc, metsrc})
      ug_free(a);
    state.ResumeTiming();
  }
}

// The timer lines of one run, by routine name: seconds.
struct BenchTimerLines {
  static std::vector<std::string> &lines()
  {
    static std::vector<std::string> v;
    return v;
  }
  static INT_ keep(FILE *, INT_, const char *text)
  {
    lines().emplace_back(text);
    return 0;
  }
  static double seconds(const std::string &name)
  {
    double total = 0.0;
    for (const std::string &l : lines()) {
      char routine[64] = {}, unit[16] = {};
      double v = 0.0;
      if (std::sscanf(l.c_str(), "%63s CPU Time=%lf %15s", routine, &v, unit) == 3 && name == routine)
        total += v * (unit[0] == 'm' ? 60.0 : unit[0] == 'h' ? 3600.0 : 1.0);
    }
    return total;
  }
};

// The finished grid of one mesher run of the sphere in the box.
struct BenchFinishedGrid {
  INT_ nnode = 0, nelem = 0;
  std::vector<INT_> iniel;
  std::vector<double> x;
};

// One mesher run of `s` with the given words, its grid kept in `out` when
// one is given; the element count, or -1 on failure.
INT_ bench_mesh_run(const volume_fixtures::Surface &s, const std::vector<std::string> &words,
                    BenchFinishedGrid *out = nullptr)
{
  INT_ nbl = 0, nnodebg = 0, nelembg = 0, nnode = s.nnode, nnodesrc = 0, nquad = 0, nbface = s.nbface,
       nelemc8 = 0, nelemc5 = 0, nelemc6 = 0, nelem = 0;
  INT_ e = 0;
  auto ints = [&](const std::vector<INT_> &v) {
    INT_ *a = ug_alloc_array<INT_>(&e, v.size());
    std::copy(v.begin(), v.end(), a);
    return a;
  };
  INT_ *ierribf = nullptr, *ibcibf = ints(s.ibcibf), *idibf = ints(s.idibf), *irfibf = ints(s.irfibf),
       *iniq = nullptr, *inibf = ints(s.inibf), *inielc8 = nullptr, *inielc5 = nullptr, *inielc6 = nullptr,
       *iniel = nullptr, *ielielbg = nullptr, *inielbg = nullptr;
  double *x = ug_alloc_array<double>(&e, s.x.size()), *ds = nullptr, *del = nullptr, *xbg = nullptr,
         *dfbg = nullptr, *metbg = nullptr, *xsrc = nullptr, *dfsrc = nullptr, *metsrc = nullptr;
  std::copy(s.x.begin(), s.x.end(), x);
  std::vector<std::string> all = {"molv3"};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<char *> argv;
  for (std::string &w : all)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  const int rc =
      molv3_grid_generator(static_cast<INT_>(all.size()), argv.data(), &nbl, &nnodebg, &nelembg, &nnode,
                           &nnodesrc, &nquad, &nbface, &nelemc8, &nelemc5, &nelemc6, &nelem, &ierribf,
                           &ibcibf, &idibf, &irfibf, &iniq, &inibf, &inielc8, &inielc5, &inielc6, &iniel,
                           &ielielbg, &inielbg, &x, &ds, &del, &xbg, &dfbg, &metbg, &xsrc, &dfsrc, &metsrc);
  if (rc == 0 && e == 0 && out) {
    out->nnode = nnode;
    out->nelem = nelem;
    out->iniel.assign(iniel, iniel + 4 * (nelem + 1));
    out->x.assign(x, x + 3 * (nnode + 1));
  }
  for (INT_ *a :
       {ierribf, ibcibf, idibf, irfibf, iniq, inibf, inielc8, inielc5, inielc6, iniel, ielielbg, inielbg})
    ug_free(a);
  for (double *a : {x, ds, del, xbg, dfbg, metbg, xsrc, dfsrc, metsrc})
    ug_free(a);
  return rc == 0 && e == 0 ? nelem : -1;
}

void BM_SphereInBoxSmoothing(benchmark::State &state)
{
  const volume_fixtures::Surface s =
      volume_fixtures::sphere_in_box(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  BenchFinishedGrid g;
  if (bench_mesh_run(s, {"mmsg=0"}, &g) < 0) {
    state.SkipWithError("the mesher failed");
    return;
  }
  // The input surface's nodes keep their numbers: the first nodes.
  const INT_ nb = s.nnode;
  const std::size_t nodes = static_cast<std::size_t>(g.nnode) + 1;
  std::vector<double> w(nodes), wacc(nodes), xsave(3 * nodes), xacc(3 * nodes), x;
  molv3_vsmth(1, nb + 1, 5, 0, g.nelem, g.nnode, 3, 0.5, 0.5, g.iniel.data(), w.data());
  double eps = 0;
  ug_round_off_error(&eps);
  const double tol = std::pow(eps, 0.94);
  double best = 1e300;
  INT_ result = -1;
  for (auto _ : state) {
    x = g.x;
    INT_ msmth = 1;
    const double t0 = bench_seconds();
    const int rc =
        molv3_smth(1, nb + 1, 5, 0, &msmth, 0, g.nelem, g.nnode, 0.5, tol, 3, &result, g.iniel.data(),
                   w.data(), nullptr, x.data(), wacc.data(), xsave.data(), xacc.data());
    best = std::min(best, bench_seconds() - t0);
    if (rc != 0) {
      state.SkipWithError("smoothing failed");
      break;
    }
  }
  // Sweeps made: three in the first attempt of each type, two in its retry
  // (which starts from the first attempt's first sweep).
  const double sweeps = result == 0 ? 3.0 : result == 1 ? 5.0 : 10.0;
  state.counters["elements"] = g.nelem;
  state.counters["result"] = result;
  state.counters["ms_per_call"] = 1e3 * best;
  state.counters["ns_per_element_sweep"] = 1e9 * best / (sweeps * g.nelem);
}

void BM_SphereInBoxFieldPhase(benchmark::State &state)
{
  const volume_fixtures::Surface s =
      volume_fixtures::sphere_in_box(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    const double t0 = bench_seconds();
    const INT_ initial = bench_mesh_run(s, {"ngen=0", "nqual=0", "mmsg=0"});
    const double t1 = bench_seconds();
    BenchTimerLines::lines().clear();
    ug_register_message(&BenchTimerLines::keep);
    const INT_ final = bench_mesh_run(s, {"nqual=0", "mmsg=0", "cpu_timer=1"});
    ug_register_message(nullptr);
    const double t2 = bench_seconds();
    if (initial < 0 || final < 0) {
      state.SkipWithError("the mesher failed");
      break;
    }
    auto sum = [](std::initializer_list<const char *> names) {
      double t = 0.0;
      for (const char *n : names)
        t += BenchTimerLines::seconds(n);
      return t;
    };
    const double create = sum({"molv3_fadd0", "molv3_fadd1", "molv3_fadd2", "molv3_fadd3", "molv3_fadd4",
                               "molv3_fadd5", "molv3_fadd6", "molv3_fadd7", "molv3_fmadd"});
    const double check =
        sum({"molv3_fchk", "molv3_fchkn", "molv3_fchkb", "molv3_fchk0", "otb_create", "ru3_ielin"});
    const double insert = sum({"molv3_nins"});
    const double reconnect = sum({"rec3_vol", "rec3_vol4", "ru3_chkvol", "ru3_reorder0"});
    const double timed = std::max(create + check + insert + reconnect, 1e-12);
    const double phase = std::max((t2 - t1) - (t1 - t0), 1e-12);
    state.counters["elements"] = final;
    state.counters["tets_per_s"] = (final - initial) / phase;
    state.counters["share_create"] = create / timed;
    state.counters["share_check"] = check / timed;
    state.counters["share_insert"] = insert / timed;
    state.counters["share_reconnect"] = reconnect / timed;
  }
}

} // namespace

BENCHMARK(BM_RandomPointsDelaunay)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_RandomPointsDirectThenSwaps)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SortedPointsDelaunay)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SphereInBoxBoundaryNodes)
    ->Args({4, 20})
    ->Args({6, 40})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SphereInBoxInitialGrid)
    ->Args({4, 20})
    ->Args({6, 40})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// About 1e5 and 1e6 tetrahedra.
BENCHMARK(BM_SphereInBoxFieldPhase)
    ->Args({4, 20})
    ->Args({5, 40})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// About 1e5 and 1e6 tetrahedra.
BENCHMARK(BM_SphereInBoxSmoothing)
    ->Args({4, 20})
    ->Args({5, 40})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
