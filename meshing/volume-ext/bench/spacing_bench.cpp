// The volume mesher's spacing-field leaf operations and the grid gluing (the
// rates are per CPU second; on a shared machine the wall time says little):
//   - accumulators: interpolation of four metrics (four adds and a get), the
//     max-metric and transformation max combination of four nodes, the
//     gradation of four nodes in metric and in transformation form: ns per
//     combination;
//   - dftr3_q_dh_angle with metrics on and off, dftr3_q_face_angle: ns per
//     call;
//   - dgeom_eval_xyz_at_xyz on a discrete sphere patch of 1e5 faces: ns per
//     point;
//   - otb_glue of two Kuhn blocks of 20 and of 44 (about 5e5 tets each):
//     time per node (items/s), which should not fall by more than a third
//     from 20 to 44; peak memory. With the allocator as it comes, the large
//     result arrays are fresh pages on every call, and on a virtual machine
//     whose page faults are dear those faults dominate (see Glue below).
#include "dftr3_ext.h"
#include "dgeom.h"
#include "dgeom_point.h"
#include "glue_blocks.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <malloc.h>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <vector>

namespace
{

double peak_mb()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Four nodes of a stretched tet with anisotropic metrics and vectors.
struct Nodes {
  std::vector<double> xyz{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<double> met, log, trv1, trv2, df{0, 0.5, 0.6, 0.7, 0.8};
  Nodes()
  {
    met.assign(30, 0.0);
    log.assign(30, 0.0);
    trv1.assign(20, 0.0);
    trv2.assign(20, 0.0);
    for (int i = 1; i <= 4; ++i) {
      const double a = 1.0 + i, b = 4.0 + 3 * i, c = 0.5 + i;
      const double m[6] = {a, 0.1 * i, 0.0, b, 0.2, c};
      std::copy(m, m + 6, &met[6 * i]);
      (void)dftr3_met_met2log(&met[6 * i], &log[6 * i]); // well-formed metrics
      const double t1[4] = {0, 0, 1, 2.0 + i}, t2[4] = {1, 0, 0, 1.5};
      std::copy(t1, t1 + 4, &trv1[4 * i]);
      std::copy(t2, t2 + 4, &trv2[4 * i]);
    }
  }
};

void Interpolate4(benchmark::State &state)
{
  Nodes n;
  double out[6], map[9];
  for (auto _ : state) {
    for (int i = 1; i <= 4; ++i)
      (void)dftr3_met_eval_interpol(&n.log[6 * i], &n.met[6 * i], 0.25);
    benchmark::DoNotOptimize(dftr3_met_get_eval_interpol(out, nullptr, map, nullptr));
  }
  state.counters["ns_per_combination"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Interpolate4)->Unit(benchmark::kNanosecond);

void MaxMetric4(benchmark::State &state)
{
  Nodes n;
  const INT_ use = static_cast<INT_>(state.range(0));
  double out[6], map[9], t1[4], t2[4];
  for (auto _ : state) {
    for (int i = 1; i <= 4; ++i)
      (void)dftr3_tr_eval_mm(!use, use, use, &n.log[6 * i], &n.met[6 * i], &n.trv1[4 * i], &n.trv2[4 * i],
                             0.25);
    benchmark::DoNotOptimize(dftr3_tr_get_eval_mm(!use, use, use, out, map, nullptr, t1, t2));
  }
}
BENCHMARK(MaxMetric4)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

void Gradation4(benchmark::State &state)
{
  Nodes n;
  const INT_ use = static_cast<INT_>(state.range(0));
  double out[6], t1[4], t2[4], dist;
  INT_ node;
  for (auto _ : state) {
    for (int i = 1; i <= 4; ++i)
      (void)dftr3_tr_eval_gr(i, !use, use, use, 4, n.df.data(), nullptr, n.met.data(), 1.2, 1.0, 0.25, 2.0,
                             1.5, 0.5, n.trv1.data(), n.trv2.data(), n.xyz.data());
    benchmark::DoNotOptimize(
        dftr3_tr_get_eval_gr(&node, !use, use, use, &dist, out, nullptr, nullptr, t1, t2));
  }
}
BENCHMARK(Gradation4)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

void DihedralAngle(benchmark::State &state)
{
  Nodes n;
  const INT_ mmet = static_cast<INT_>(state.range(0));
  double q[6];
  for (auto _ : state)
    benchmark::DoNotOptimize(dftr3_q_dh_angle(mmet, 0, 0, 1, 2, 3, 4, &q[0], &q[1], &q[2], &q[3], &q[4],
                                              &q[5], n.log.data(), n.met.data(), nullptr, nullptr,
                                              n.xyz.data()));
}
BENCHMARK(DihedralAngle)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

void FaceAngle(benchmark::State &state)
{
  Nodes n;
  const INT_ mmet = static_cast<INT_>(state.range(0));
  double q;
  for (auto _ : state)
    benchmark::DoNotOptimize(dftr3_q_face_angle(1, mmet, 0, 0, 1, 2, 3, &q, n.log.data(), n.met.data(),
                                                nullptr, nullptr, n.xyz.data()));
}
BENCHMARK(FaceAngle)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// A sphere patch of 2 x 224^2 (about 1e5) trias as discrete definition 1.
void make_sphere_def()
{
  const INT_ n = 224, row = n + 1;
  INT_ err = 0;
  const INT_ nnode = row * row, nface = 2 * n * n;
  INT_ *tria = ug_alloc_array<INT_>(&err, ug_entries(nface + 1, 3));
  INT_ *ids = ug_alloc_array<INT_>(&err, ug_entries(nface + 1));
  double *x = ug_alloc_array<double>(&err, ug_entries(nnode + 1, 3));
  for (INT_ j = 0; j <= n; ++j)
    for (INT_ i = 0; i <= n; ++i) {
      const double th = M_PI * (0.2 + 0.6 * j / n), ph = M_PI * i / n;
      double *p = x + 3 * (1 + i + row * j);
      p[0] = std::sin(th) * std::cos(ph), p[1] = std::sin(th) * std::sin(ph), p[2] = std::cos(th);
    }
  INT_ f = 0;
  for (INT_ j = 0; j < n; ++j)
    for (INT_ i = 0; i < n; ++i) {
      const INT_ a = 1 + i + row * j, b = a + 1, c = b + row, d = a + row;
      INT_ *t1 = tria + 3 * (f + 1), *t2 = tria + 3 * (f + 2);
      t1[0] = a, t1[1] = b, t1[2] = c, t2[0] = a, t2[1] = c, t2[2] = d;
      ids[f + 1] = ids[f + 2] = 1;
      f += 2;
    }
  INT_ index = -1;
  (void)dgeom_def_set(1, &index, 0, DGEOM_DISCRETE);
  (void)dgeom_def_replace(1, &index, 0, nface, nnode, nullptr, nullptr, nullptr, tria, ids, nullptr, x);
}

void ProjectOnSphere(benchmark::State &state)
{
  dgeom_reset_data_struct(nullptr);
  make_sphere_def();
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> th(0.25 * M_PI, 0.75 * M_PI), ph(0.05, M_PI - 0.05), r(0.98, 1.02);
  std::vector<double> pts;
  for (int k = 0; k < 4096; ++k) {
    const double a = th(rng), b = ph(rng), s = r(rng);
    pts.insert(pts.end(), {s * std::sin(a) * std::cos(b), s * std::sin(a) * std::sin(b), s * std::cos(a)});
  }
  double p[3];
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        dgeom_eval_xyz_at_xyz(1, 0, 1, &p[0], &p[1], &p[2], pts[k], pts[k + 1], pts[k + 2]));
    k = (k + 3) % pts.size();
  }
  state.counters["peak_MB"] = peak_mb();
  (void)dgeom_data_free(1);
  dgeom_reset_data_struct(nullptr);
}
BENCHMARK(ProjectOnSphere)->Unit(benchmark::kNanosecond);

// Argument 2: 0 with the allocator as it comes (large blocks are fresh
// pages from the system on every call, each touched page a fault), 1 with
// large blocks kept in the heap (the pages of earlier calls reused), which
// isolates the work of the glue itself. The second setting stays for the
// rest of the process, so it runs last.
void Glue(benchmark::State &state)
{
  if (state.range(1) == 1) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  const fixtures::MixedGrid k = fixtures::kuhn_grid(static_cast<int>(state.range(0)));
  INT_ nodes = 0;
  for (auto _ : state) {
    state.PauseTiming(); // the blocks are made and freed untimed
    auto a = std::make_unique<glue_fixture::GlueGrid>(), b = std::make_unique<glue_fixture::GlueGrid>();
    glue_fixture::glue_fill(*a, k, 0.0);
    glue_fixture::glue_fill(*b, k, 1.0);
    nodes = a->nnode + b->nnode;
    state.ResumeTiming();
    benchmark::DoNotOptimize(glue_fixture::glue_run(*a, *b, 1, 1, 0, 0));
    state.PauseTiming();
    a.reset();
    b.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * nodes);
  state.counters["nodes"] = nodes;
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(Glue)->Args({20, 0})->Args({44, 0})->Args({20, 1})->Args({44, 1})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
