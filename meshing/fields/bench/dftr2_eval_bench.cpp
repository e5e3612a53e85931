// Evaluation of the planar spacing field over a background triangulation of
// 2 x 500^2 triangles of the unit square with a log-linear anisotropic node
// metric: 1e5 points per call of dftr2_eval_n, in a random order (long
// walks) or row by row (consecutive points close, as a mesher's are), and
// 200 points just outside with the nearest-node fallback (each first scans
// every triangle). For the 1e5-point cases the time per iteration in
// milliseconds is ten times the time per point in microseconds.
#include "dftr2.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

constexpr INT_ Cells = 500;
constexpr INT_ Points = 100000;
constexpr INT_ Outside_Points = 200;

struct Field {
  INT_ nnode = (Cells + 1) * (Cells + 1), ntri = 2 * Cells * Cells;
  std::vector<double> xy{0, 0}, metric{0, 0, 0};
  std::vector<INT_> tri{0, 0, 0};
  INT_ *nbr = nullptr;

  explicit Field(INT_ mmet)
  {
    const double h = 1.0 / Cells;
    for (INT_ j = 0; j <= Cells; ++j)
      for (INT_ i = 0; i <= Cells; ++i) {
        const double x = i * h, y = j * h;
        xy.push_back(x), xy.push_back(y);
        const double s = 0.01 * (1.0 + x), r = 1.0 + 3.0 * y;
        metric.insert(metric.end(), {1.0 / (s * s), 0.0, r * r / (s * s)});
      }
    for (INT_ j = 0; j < Cells; ++j)
      for (INT_ i = 0; i < Cells; ++i) {
        const INT_ a = 1 + i + (Cells + 1) * j, b = a + 1, c = b + Cells + 1, d = a + Cells + 1;
        tri.insert(tri.end(), {a, b, c, a, c, d});
      }
    dftr2_eval_free();
    (void)dftr2_eval_inl(0, DFTR2_MODE_BG, &mmet, ntri, nnode, 8, 0, &nbr, tri.data(), nullptr,
                         reinterpret_cast<DFTR2_Met *>(metric.data()), xy.data(), nullptr, nullptr, nullptr,
                         1.0, 0, 0, 0, 1e-10, 1e-12);
  }
  ~Field() { dftr2_eval_free(); }
};

std::vector<double> make_points(int kind)
{
  std::vector<double> p{0, 0};
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const INT_ row = 317;
  for (INT_ k = 0; k < Points; ++k) {
    if (kind == 0) {
      p.push_back(u(rng)), p.push_back(u(rng));
    } else if (kind == 1) {
      p.push_back((k % row + 0.5) / row), p.push_back((k / row + 0.5) / row);
    } else { // half a cell left of the square, within the bins' reach
      const double t = u(rng);
      p.push_back(-0.001), p.push_back(t);
    }
  }
  return p;
}

void BM_Dftr2EvalN(benchmark::State &state)
{
  const int kind = static_cast<int>(state.range(0));
  Field f(static_cast<INT_>(state.range(1)));
  const std::vector<double> p = make_points(kind);
  std::vector<double> h(Points + 1);
  std::vector<double> lm(3 * (Points + 1)), m(3 * (Points + 1));
  // Outside points cost a scan of every triangle before the fallback.
  const INT_ n = kind == 2 ? Outside_Points : Points;
  for (auto _ : state) {
    const int status =
        dftr2_eval_n2(kind == 2 ? 1 : 0, n, nullptr, p.data(), h.data(),
                      reinterpret_cast<DFTR2_Met *>(lm.data()), reinterpret_cast<DFTR2_Met *>(m.data()));
    if (status != 0)
      state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(h.data());
  }
}
// (kind: 0 random, 1 row by row, 2 outside with fallback; metrics 0/1)
BENCHMARK(BM_Dftr2EvalN)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
