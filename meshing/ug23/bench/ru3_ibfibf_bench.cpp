// Face neighbours of a closed surface of 2e6 trias (a torus of 1000 x 1000
// quads, each cut in two) with 10% of the faces flipped at random, so that
// the orientation walk has to repair them: ru3_ibfibf2 with reordering on,
// node lists and work arrays included. Each run starts from the same
// flipped connectivity. peak_rss_MB is the process's peak resident size
// (getrusage) after the runs, the surface itself included.
#include "ru3_surf.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

struct Surface {
  INT_ nnode = 0, ntria = 0;
  std::vector<double> xyz;
  std::vector<INT_> tria;
};

const Surface &flipped_torus()
{
  static const Surface s = [] {
    Surface t;
    const int nu = 1000, nv = 1000;
    const double R = 3.0, r = 1.0;
    t.nnode = nu * nv;
    t.xyz.assign(3 * (static_cast<std::size_t>(t.nnode) + 1), 0.0);
    auto id = [nu, nv](int i, int j) { return static_cast<INT_>(1 + (i % nu) * nv + (j % nv)); };
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nv; ++j) {
        const double u = 2 * M_PI * i / nu, v = 2 * M_PI * j / nv;
        double *p = &t.xyz[3 * static_cast<std::size_t>(id(i, j))];
        p[0] = (R + r * std::cos(v)) * std::cos(u);
        p[1] = (R + r * std::cos(v)) * std::sin(u);
        p[2] = r * std::sin(v);
      }
    t.ntria = 2 * nu * nv;
    t.tria.assign(3, 0);
    t.tria.reserve(3 * (static_cast<std::size_t>(t.ntria) + 1));
    std::mt19937 rng(2026);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    auto add = [&](INT_ a, INT_ b, INT_ c) {
      if (coin(rng) < 0.1)
        t.tria.insert(t.tria.end(), {a, c, b});
      else
        t.tria.insert(t.tria.end(), {a, b, c});
    };
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nv; ++j) {
        add(id(i, j), id(i + 1, j), id(i + 1, j + 1));
        add(id(i, j), id(i + 1, j + 1), id(i, j + 1));
      }
    return t;
  }();
  return s;
}

void BM_ibfibf2_flipped_torus(benchmark::State &state)
{
  const Surface &s = flipped_torus();
  std::vector<INT_> tria;
  for (auto _ : state) {
    state.PauseTiming();
    tria = s.tria;
    state.ResumeTiming();
    INT_ *nbr = nullptr;
    const int status =
        ru3_ibfibf2(0, 0, 0, 1, s.ntria, nullptr, tria.data(), nullptr, nullptr, &nbr, nullptr, s.xyz.data());
    benchmark::DoNotOptimize(nbr);
    ug_free(nbr);
    if (status != 0) {
      state.SkipWithError("neighbour search failed");
      return;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["trias"] = s.ntria;
  state.counters["trias_per_s"] =
      benchmark::Counter(static_cast<double>(s.ntria) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_ibfibf2_flipped_torus)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
