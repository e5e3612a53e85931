// The interior core on the unit sphere in the box [-5, 5]^3 (rates per CPU
// second; run one case per process with --benchmark_filter):
//   - Uniform/100 and Uniform/50: df_ic_max = df_ic_min = h with h 0.1 and
//     0.05 (about 1e6 and 8e6 hexahedra), surface meshed at h;
//   - Graded: spacing 0.05 at the sphere rising to 0.8 at the box walls, the
//     level count chosen from the background ("-fyx").
// The search and background grids are split-cube grids of the box (the
// tetrahedra inside the sphere numbered last), standing in for the grids the
// tetrahedral mesher makes; they are built outside the timed region, as is
// the surface. Counters: hexahedra per second, hexahedra, levels, split
// faces, gap groups, peak RSS, minor page faults of the last timed run
// ("pf_run"), and the time and minor page faults of each
// step of one extra untimed build (set-up of the records and the input
// objects, lattice and flags, levels, the manifold step (with the count of
// cells it took out), hexahedra, core-surface quads and
// their objects, level glue, quad split, gap groups, extraction of every
// group, writing of the merged core). The first run's grids are hashed to
// stderr, to compare builds of the core's code.
#include "fyx3_fixtures.h"
#include "fyx3_internal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace
{

double bench_peak_mb()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct BenchCase {
  fyx3_fix::Surface surface;
  fixtures::TetGrid grid;
  INT_ ndomain = 0;
};

// Refinement of the octahedron whose edge comes closest to h on the unit
// sphere.
int bench_refine(double h)
{
  int k = 0;
  while (k < 9 && std::sqrt(2.0) / std::ldexp(1.0, k) > h)
    ++k;
  return k;
}

BenchCase bench_case(double h_sphere, double h_box)
{
  BenchCase c;
  c.surface.add_box(-5, 5, static_cast<int>(std::lround(10 / h_box)), true, 1);
  c.surface.add_sphere(0, 0, 0, 1, bench_refine(h_sphere), 7);
  // The split-cube grid of the box; the tetrahedra inside the sphere last.
  fixtures::TetGrid g = fixtures::kuhn_cube(20, 10.0);
  for (INT_ i = 1; i <= g.nnode; ++i)
    for (int d = 0; d < 3; ++d)
      g.xyz[3 * i + d] -= 5.0;
  std::vector<INT_> inside, outside;
  for (INT_ e = 1; e <= g.ntet; ++e) {
    double ctr[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k)
      for (int d = 0; d < 3; ++d)
        ctr[d] += 0.25 * g.xyz[3 * g.tet[4 * e + k] + d];
    (ctr[0] * ctr[0] + ctr[1] * ctr[1] + ctr[2] * ctr[2] < 1 ? inside : outside).push_back(e);
  }
  std::vector<INT_> tet{0, 0, 0, 0};
  for (const auto *list : {&outside, &inside})
    for (const INT_ e : *list)
      for (int k = 0; k < 4; ++k)
        tet.push_back(g.tet[4 * e + k]);
  g.tet = tet;
  c.ndomain = static_cast<INT_>(outside.size());
  c.grid = g;
  return c;
}

using Clock = std::chrono::steady_clock;

long bench_faults()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Wall time and minor page faults of one step, as counters "t_<step>_s" and
// "pf_<step>" (first touches of fresh memory cost a fault per page).
class BenchStep
{
public:
  BenchStep(benchmark::State &state, const char *name) : state_(state), name_(name), faults_(bench_faults())
  {
  }
  ~BenchStep()
  {
    state_.counters[std::string("t_") + name_ + "_s"] =
        std::chrono::duration<double>(Clock::now() - start_).count();
    state_.counters[std::string("pf_") + name_] = static_cast<double>(bench_faults() - faults_);
  }
  BenchStep(const BenchStep &) = delete;
  BenchStep &operator=(const BenchStep &) = delete;

private:
  benchmark::State &state_;
  const char *name_;
  long faults_;
  Clock::time_point start_ = Clock::now();
};

// FNV-1a over the bytes of entries [first, last] of an array (null:
// nothing). Entry 0 of the 1-based arrays (row 0 of those with rows) is
// never written and stays out.
template <class T> void bench_hash(std::uint64_t &h, const T *a, std::int64_t first, std::int64_t last)
{
  if (a == nullptr || last < first)
    return;
  const auto *b = reinterpret_cast<const unsigned char *>(a + first);
  for (std::size_t i = 0; i < sizeof(T) * static_cast<std::size_t>(last - first + 1); ++i)
    h = (h ^ b[i]) * 1099511628211ull;
}

// Hash of everything fyx3_mesh_generator hands back: counts, the gap-region
// surface, the merged core and its split records.
std::uint64_t bench_grid_hash(const fyx3_fix::CoreRun &r)
{
  std::uint64_t h = 14695981039346656037ull;
  const INT_ counts[] = {r.nbface,      r.ngroup, r.nnode,      r.nquad,
                         r.nbface_core, r.nhex,   r.nnode_core, r.nquad_core};
  bench_hash(h, counts, 0, 7);
  const std::int64_t nf = r.nbface, nn = r.nnode, nt = r.nbface_core, nq = r.nquad_core, nh = r.nhex,
                     nc = r.nnode_core;
  for (const INT_ *a : {r.ibcibf, r.idibf, r.iqibf, r.irfibf})
    bench_hash(h, a, 1, nf);
  bench_hash(h, r.igrpbf, 1, nf + r.nquad);
  bench_hash(h, r.inibf, 3, 3 * nf + 2);
  bench_hash(h, r.x, 3, 3 * nn + 2);
  bench_hash(h, r.idq, 1, nq);
  for (const INT_ *a : {r.idt, r.iqt})
    bench_hash(h, a, 1, nt);
  bench_hash(h, r.inibfc, 3, 3 * nt + 2);
  bench_hash(h, r.inielc8, 8, 8 * nh + 7);
  bench_hash(h, r.iniqc, 4, 4 * nq + 3);
  bench_hash(h, r.xc, 3, 3 * nc + 2);
  INT_ ns = 0, *a = nullptr, *b = nullptr;
  RU3_Split_Face_Nodes *rec = nullptr;
  ru3_get_split_data(&ns, &a, &b, &rec);
  bench_hash(h, &ns, 0, 0);
  bench_hash(h, a, 1, ns);
  bench_hash(h, b, 1, ns);
  if (rec != nullptr)
    bench_hash(h, &rec[0][0], 9, 9 * static_cast<std::int64_t>(ns) + 8);
  return h;
}

// The driver's steps one by one, timed, then the extraction of every gap
// group and the writing of the merged core.
void bench_steps(benchmark::State &state, const BenchCase &c, double L, INT_ nlevel, INT_ mgrowth)
{
  fyx3_fix::CoreRun run(c.surface, c.grid, c.ndomain);
  fyx3_bmesh_struct *bm = nullptr;
  fyx3_srch_struct *srch = nullptr;
  fyx3_ic_struct *ic = nullptr;
  int s = 0;
  {
    BenchStep t(state, "setup");
    s = fyx3_malloc_bmesh_struct(mgrowth, run.nbface, 0, 10000, 100, run.ibcibf, run.idibf, &run.iwrkbf, 1.0,
                                 0.7, 1.0, 1e-6, run.inibf, run.iniq, run.iqibf, run.irfibf, nullptr, run.x,
                                 &bm);
    s = s ? s
          : fyx3_malloc_srch_struct(run.nelem_srch, run.nelem_srch_dom, &run.ieliel, run.iniel, run.x_srch,
                                    &srch, 1e-13, 1e-4);
    run.ieliel = run.iniel = nullptr;
    run.x_srch = nullptr;
    s = s ? s
          : fyx3_set_bnd_obj_map(0, 0, bm->nbface, 0, &bm->nbobj, 0, &bm->iobjbf, nullptr, nullptr, bm->inibf,
                                 nullptr, nullptr, nullptr, nullptr, bm->x);
    s = s ? s : fyx3_malloc_ic_struct(nlevel, &ic);
  }
  {
    BenchStep t(state, "flags");
    s = s ? s : fyx3_set_length_scale(0, nlevel, bm, ic, L);
    if (s == 0)
      fyx3_set_flag(0, bm, ic);
  }
  {
    BenchStep t(state, "levels");
    s = s ? s : fyx3_set_ref_flag(0, 0, bm, ic, srch);
  }
  {
    BenchStep t(state, "manifold");
    if (s == 0)
      state.counters["manifold_removed"] = static_cast<double>(fyx3_set_manifold_core(ic));
  }
  {
    BenchStep t(state, "hexes");
    s = s ? s : fyx3_set_node_map(ic);
    if (s == 0)
      fyx3_set_mesh_data(0, ic);
  }
  {
    BenchStep t(state, "core_quads");
    s = s ? s : fyx3_set_ref_bnd_data(0, bm, ic);
    if (s == 0)
      fyx3_set_ref_bnd_obj_map(0, bm, ic);
  }
  {
    BenchStep t(state, "level_glue");
    s = s ? s : fyx3_glue_levels(0, bm, ic);
  }
  {
    BenchStep t(state, "quad_split");
    s = s ? s : fyx3_split_core_surface(0, 0, bm, ic);
  }
  {
    BenchStep t(state, "groups");
    s = s ? s : fyx3_set_bnd_data(0, bm, ic);
  }
  if (s == 0) {
    BenchStep t(state, "extract");
    for (INT_ g = 1; g <= bm->ngroup && s == 0; ++g) {
      INT_ nt = 0, nn = 0, nq = 0, ns = 0;
      INT_ *o[8] = {nullptr};
      double *r1 = nullptr, *r2 = nullptr, *ox = nullptr;
      s = fyx3_extract_surf(g, bm->nbface, bm->nnodeb, bm->nquad, 0, &nt, &nn, &nq, &ns, bm->ibcibf,
                            bm->idibf, bm->igrpbf, bm->inibf, bm->iniq, nullptr, bm->iqibf, bm->irfibf,
                            nullptr, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], nullptr, nullptr,
                            bm->x, &r1, &r2, &ox);
      for (INT_ *p : o)
        ug_free(p);
      for (double *p : {r1, r2, ox})
        ug_free(p);
    }
  }
  if (s == 0) {
    char dir[] = "/tmp/fyx3_benchXXXXXX";
    if (mkdtemp(dir) != nullptr) {
      const std::string name = std::string(dir) + "/bench";
      ug_set_case_name(name.c_str());
      {
        BenchStep t(state, "write");
        (void)fyx3_write_ugrid_file2(0, 0, bm, ic); // a diagnostic file: its status is not the benchmark's
      }
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }
  run.ibcibf = bm->ibcibf;
  run.idibf = bm->idibf;
  run.iwrkbf = bm->iwrkbf;
  run.inibf = bm->inibf;
  run.iqibf = bm->iqibf;
  run.irfibf = bm->irfibf;
  run.x = bm->x;
  run.igrpbf = bm->igrpbf;
  fyx3_free_bmesh_struct(bm);
  fyx3_free_ic_struct(ic);
  fyx3_free_srch_struct(srch);
  if (s != 0)
    state.SkipWithError("a step failed");
}

void bench_core(benchmark::State &state, const std::string &name, double h_sphere, double h_box,
                const std::function<double(double, double, double)> &spacing, double df)
{
  ug_message("TURN_OFF_ug_message_OUTPUT");
  const BenchCase c = bench_case(h_sphere, h_box);
  fyx3_fix::Background bg(c.grid, spacing);
  fyx3_fix::Params p;
  if (df > 0) {
    p.set_double("df_ic_max", df);
    p.set_double("df_ic_min", df);
  }
  double hexes = 0;
  INT_ levels = 0, groups = 0, nsplit = 0;
  bool first = true;
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto *run = new fyx3_fix::CoreRun(c.surface, c.grid, c.ndomain);
    const long faults0 = bench_faults();
    state.ResumeTiming();
    const int status = run->run(0, p.p);
    state.PauseTiming();
    faults = bench_faults() - faults0;
    if (status != 0)
      state.SkipWithError("fyx3_mesh_generator failed");
    hexes = run->nhex;
    groups = run->ngroup;
    INT_ *a = nullptr, *b = nullptr;
    RU3_Split_Face_Nodes *r = nullptr;
    ru3_get_split_data(&nsplit, &a, &b, &r);
    // The level count: distinct hexahedron edges.
    std::vector<double> edges;
    for (INT_ h = 1; h <= run->nhex; ++h) {
      const double e = run->xc[3 * run->inielc8[8 * h + 1]] - run->xc[3 * run->inielc8[8 * h]];
      if (std::find_if(edges.begin(), edges.end(), [&](double v) { return std::fabs(v - e) < 1e-9; }) ==
          edges.end())
        edges.push_back(e);
    }
    levels = static_cast<INT_>(edges.size());
    if (first) {
      // Compared before and after a change of the core's code: the same
      // grids bit for bit.
      std::fprintf(stderr, "%s: grid hash %016llx\n", name.c_str(),
                   static_cast<unsigned long long>(bench_grid_hash(*run)));
      first = false;
    }
    delete run;
    state.ResumeTiming();
  }
  state.counters["hex_per_s"] = benchmark::Counter(hexes, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["hexes"] = hexes;
  state.counters["levels"] = levels;
  state.counters["split_faces"] = nsplit;
  state.counters["groups"] = groups;
  state.counters["boundary_trias"] = c.surface.ntri;
  state.counters["pf_run"] = static_cast<double>(faults);
  double L = df;
  INT_ n = 1, mg = 0;
  if (df <= 0) {
    double avg = 0, dmax = 0, dmin = 0;
    if (fyx3_avg_dfbg(&avg, &dmax, &dmin) != 0 ||
        fyx3_choose_levels(0, 0, 0, 0.9, 1, avg, dmax, dmin, &L, &n, &mg) != 0)
      state.SkipWithError("no level choice");
  }
  bench_steps(state, c, L, n, mg);
  state.counters["peak_rss_MB"] = bench_peak_mb();
}

void BM_Fyx3Uniform(benchmark::State &state)
{
  const double h = static_cast<double>(state.range(0)) / 1000.0;
  bench_core(
      state, "Uniform/" + std::to_string(state.range(0)), h, h, [h](double, double, double) { return h; }, h);
}
BENCHMARK(BM_Fyx3Uniform)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Fyx3Graded(benchmark::State &state)
{
  bench_core(
      state, "Graded", 0.05, 0.8,
      [](double x, double y, double z) {
        const double r = std::sqrt(x * x + y * y + z * z);
        return std::min(0.8, 0.05 + 0.75 * std::max(r - 1.0, 0.0) / 4.0);
      },
      0.0);
}
BENCHMARK(BM_Fyx3Graded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
