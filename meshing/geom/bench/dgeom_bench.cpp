// Geometry database: definition lookups by id against cached indexes, and
// the derived data of a large discrete input (distinct id list, per-face
// boundary-condition flags).
#include "dgeom.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{

// A record with record 0 and definitions 1..n, each with a flag.
void make_definitions(INT_ n)
{
  (void)dgeom_data_free(1);
  INT_ index = -1;
  (void)dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY);
  for (INT_ id = 1; id <= n; ++id) {
    index = -1;
    (void)dgeom_def_set(id, &index, 0, DGEOM_DISCRETE);
    (void)dgeom_def_set_ibc(id, &index, id % 3);
  }
}

void BM_def_lookup_by_id(benchmark::State &state)
{
  const INT_ n = static_cast<INT_>(state.range(0));
  make_definitions(n);
  INT_ id = 1, ibc = 0;
  for (auto _ : state) {
    INT_ index = -1;
    (void)dgeom_def_get_ibc(id, &index, &ibc);
    benchmark::DoNotOptimize(ibc);
    id = id % n + 1;
  }
  (void)dgeom_data_free(1);
}
BENCHMARK(BM_def_lookup_by_id)->Arg(100)->Arg(10000);

void BM_def_lookup_cached(benchmark::State &state)
{
  const INT_ n = static_cast<INT_>(state.range(0));
  make_definitions(n);
  INT_ id = 1, ibc = 0;
  for (auto _ : state) {
    INT_ index = id;
    (void)dgeom_def_get_ibc(id, &index, &ibc);
    benchmark::DoNotOptimize(ibc);
    id = id % n + 1;
  }
  (void)dgeom_data_free(1);
}
BENCHMARK(BM_def_lookup_cached)->Arg(100)->Arg(10000);

// One million faces over n surface ids: the id list and the flags.
void BM_disc_input(benchmark::State &state)
{
  const INT_ nid = static_cast<INT_>(state.range(0));
  const INT_ nbface = 1000000;
  make_definitions(nid);
  std::mt19937 rng(3);
  INT_ err = 0;
  INT_ *idibf = ug_alloc_array<INT_>(&err, nbface + 1);
  for (INT_ f = 1; f <= nbface; ++f)
    idibf[f] = 1 + static_cast<INT_>(rng() % nid);
  INT_ *inibf = static_cast<INT_ *>(ug_calloc(&err, 3 * (nbface + 1), sizeof(INT_)));
  double *x = static_cast<double *>(ug_calloc(&err, 12, sizeof(double)));
  INT_ *ibcibf = static_cast<INT_ *>(ug_calloc(&err, nbface + 1, sizeof(INT_)));
  for (auto _ : state) {
    (void)dgeom_set_disc_def_data(nbface, 3, ibcibf, idibf, inibf, x);
    (void)dgeom_set_disc_def_ibcibf();
    benchmark::DoNotOptimize(dgeom_get_data_struct()->disc_ibcibf[nbface]);
  }
  (void)dgeom_data_free(1);
}
BENCHMARK(BM_disc_input)->Arg(6)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
