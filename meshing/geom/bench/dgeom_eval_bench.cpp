// Evaluation on definitions: x,y,z at the u,v of many nodes of a discrete
// surface (each walk starting at the previous node's face), u,v at points
// through the nearest node and the surface walk, and the gluing of a surface
// cut into strips.
#include "dgeom_eval.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

// An n x n grid of the unit square on a gentle bump, as discrete definition
// idef (member of composite idefc) shifted by x0 in x and of width w.
void make_grid(INT_ idef, INT_ idefc, INT_ n, double x0 = 0.0, double w = 1.0)
{
  const INT_ nn = (n + 1) * (n + 1), nf = 2 * n * n;
  INT_ err = 0, index = -1;
  INT_ *inibf = ug_alloc_array<INT_>(&err, 3 * (nf + 1));
  double *u = ug_alloc_array<double>(&err, 2 * (nn + 1));
  double *x = ug_alloc_array<double>(&err, 3 * (nn + 1));
  auto id = [n](INT_ i, INT_ j) { return j * (n + 1) + i + 1; };
  for (INT_ j = 0; j <= n; ++j)
    for (INT_ i = 0; i <= n; ++i) {
      const INT_ k = id(i, j);
      const double s = double(i) / n, t = double(j) / n;
      u[2 * k] = s, u[2 * k + 1] = t;
      x[3 * k] = x0 + w * s, x[3 * k + 1] = t,
            x[3 * k + 2] = 0.1 * std::sin(3 * (x0 + w * s)) * std::sin(3 * t);
    }
  INT_ f = 0;
  for (INT_ j = 0; j < n; ++j)
    for (INT_ i = 0; i < n; ++i) {
      const INT_ a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
      const INT_ t[6] = {a, b, c, a, c, d};
      for (int k = 0; k < 6; ++k)
        inibf[3 * (f + 1) + k] = t[k];
      f += 2;
    }
  (void)dgeom_def_set(idef, &index, idefc, DGEOM_DISCRETE);
  (void)dgeom_def_set_ibc(idef, &index, 1);
  INT_ *inibe = nullptr, *idibf = nullptr;
  (void)dgeom_def_reset(idef, &index, 0, nf, nn, nullptr, &inibe, &inibf, &idibf, &u, &x);
}

void BM_eval_xyz_at_uv_n(benchmark::State &state)
{
  (void)dgeom_data_free(1);
  make_grid(1, 0, static_cast<INT_>(state.range(0)));
  const INT_ m = 10000;
  std::vector<double> uv(2 * (m + 1)), xyz(3 * (m + 1));
  // Points along a meandering path, as a mesher's nodes come.
  for (INT_ i = 1; i <= m; ++i) {
    const double s = double(i) / m;
    uv[2 * i] = 0.5 + 0.45 * std::sin(40 * s), uv[2 * i + 1] = s * 0.98 + 0.01;
  }
  INT_ index = -1;
  for (auto _ : state) {
    (void)dgeom_eval_xyz_at_uv_n(1, &index, m, uv.data(), xyz.data());
    benchmark::DoNotOptimize(xyz.data());
  }
  state.SetItemsProcessed(state.iterations() * m);
  (void)dgeom_data_free(1);
}
BENCHMARK(BM_eval_xyz_at_uv_n)->Arg(50)->Arg(400);

void BM_intp_uv_at_xyz(benchmark::State &state)
{
  (void)dgeom_data_free(1);
  make_grid(1, 0, static_cast<INT_>(state.range(0)));
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> r(0.01, 0.99);
  std::vector<double> p(3 * 1000);
  for (int i = 0; i < 1000; ++i) {
    double x, y, z;
    (void)dgeom_eval_xyz_at_uv(1, r(rng), r(rng), &x, &y, &z);
    p[3 * i] = x, p[3 * i + 1] = y, p[3 * i + 2] = z;
  }
  INT_ index = -1, ibf;
  double length, u, v;
  int i = 0;
  for (auto _ : state) {
    (void)dgeom_intp_uv_at_xyz(1, &ibf, &index, &length, &u, &v, p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    benchmark::DoNotOptimize(u);
    i = (i + 1) % 1000;
  }
  (void)dgeom_data_free(1);
}
BENCHMARK(BM_intp_uv_at_xyz)->Arg(50)->Arg(400);

void BM_glue_strips(benchmark::State &state)
{
  const INT_ strips = static_cast<INT_>(state.range(0)), n = 40;
  for (auto _ : state) {
    state.PauseTiming();
    (void)dgeom_data_free(1);
    INT_ index = -1;
    (void)dgeom_def_set(100000, &index, 100000, DGEOM_COMPOSITE);
    for (INT_ s = 0; s < strips; ++s)
      make_grid(s + 1, 100000, n, double(s), 1.0);
    state.ResumeTiming();
    INT_ nfree = 0;
    (void)dgeom_add_and_glue_comp(0, 100000, 0, 0, &nfree, -1);
    benchmark::DoNotOptimize(nfree);
  }
  (void)dgeom_data_free(1);
}
BENCHMARK(BM_glue_strips)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
