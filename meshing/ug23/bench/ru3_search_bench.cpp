// Point location in a Kuhn-split cube of 100^3 cells (6e6 tetrahedra), 1e6
// points, each search starting from the element the previous one found, as
// the spacing field does: uniformly random points (long walks across the
// grid), and points along a random path with steps of about one cell (the
// usual pattern of callers). ns_per_point is the time of one search.
#include "ru3.h"

#include <benchmark/benchmark.h>

#include <random>
#include <utility>
#include <vector>

namespace
{

// Times ru3_srch on a tetrahedral grid that is built once, with its face neighbours, and then
// shared by both benchmarks. Each benchmark prepares its points before the timed loop and hands
// them to run_searches, which visits them in order and carries the found element from one search
// to the next. The grid arrays are 1-based with an ignored row 0, while the point array is packed
// from 0.
struct Grid {
  INT_ nnode = 0, ntet = 0;
  std::vector<double> xyz;
  std::vector<INT_> tet, nbr, marks;
};

Grid &kuhn_grid()
{
  static Grid g = [] {
    Grid g;
    const int n = 100;
    const double h = 1.0 / n;
    // Numbers run fastest in i, then j, then k, from 1: with n = 100, (1,0,0) is node 2, (0,1,0)
    // is 102, (0,0,1) is 10202.
    auto id = [n](int i, int j, int k) { return static_cast<INT_>(1 + i + (n + 1) * (j + (n + 1) * k)); };
    g.nnode = (n + 1) * (n + 1) * (n + 1);
    g.xyz.assign(3 * (static_cast<std::size_t>(g.nnode) + 1), 0.0);
    for (int k = 0; k <= n; ++k)
      for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
          double *p = &g.xyz[3 * static_cast<std::size_t>(id(i, j, k))];
          p[0] = i * h;
          p[1] = j * h;
          p[2] = k * h;
        }
    g.ntet = 6 * n * n * n;
    g.tet.assign(4, 0);
    g.tet.reserve(4 * (static_cast<std::size_t>(g.ntet) + 1));
    // Each row is an order of stepping along the three axes from a cell's low corner to its
    // opposite corner. The six paths give six tetrahedra around that diagonal, and using the same
    // diagonal in every cell makes faces match across cells.
    static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
          for (const auto &pm : perms) {
            int c[3] = {i, j, k};
            INT_ v[4];
            v[0] = id(c[0], c[1], c[2]);
            for (int s = 0; s < 3; ++s) {
              ++c[pm[s]];
              v[s + 1] = id(c[0], c[1], c[2]);
            }
            // An odd order such as {0, 2, 1} gives a negative measure; exchanging two nodes
            // reverses the sign.
            if (ru3_tet_vol(v[0], v[1], v[2], v[3], g.xyz.data()) < 0)
              std::swap(v[1], v[2]);
            g.tet.insert(g.tet.end(), {v[0], v[1], v[2], v[3]});
          }
    INT_ capacity = 0, length = 0;
    INT_ *list = nullptr;
    std::vector<INT_> index(static_cast<std::size_t>(g.nnode) + 2);
    g.nbr.assign(4 * (static_cast<std::size_t>(g.ntet) + 1), 0);
    // The order matters: ru3_ieliel reads the list and index that ru3_ielin fills. Starting at
    // element 1 allows the null flag array.
    if (ru3_ielin(1, g.ntet, &capacity, g.nnode, &length, g.tet.data(), nullptr, &list, index.data()) != 0 ||
        ru3_ieliel(g.ntet, list, g.tet.data(), index.data(), g.nbr.data()) != 0)
      std::abort();
    ug_free(list);
    g.marks.assign(static_cast<std::size_t>(g.ntet) + 1, 0);
    return g;
  }();
  return g;
}

constexpr std::size_t kPoints = 1000000;

void run_searches(benchmark::State &state, const std::vector<double> &points)
{
  Grid &g = kuhn_grid();
  const std::size_t npoint = points.size() / 3;
  INT_ search = 0;
  for (auto _ : state) {
    // Every iteration restarts here, so each one repeats the same chain of searches.
    INT_ element = 1;
    long found = 0;
    for (std::size_t i = 0; i < npoint; ++i) {
      double w[4];
      const double *p = &points[3 * i];
      found += ru3_srch(&element, ++search, 1, g.ntet, g.nbr.data(), g.tet.data(), 1e-12, 1e-6, p[0], p[1],
                        p[2], g.marks.data(), w, g.xyz.data()) == 0;
      benchmark::DoNotOptimize(w);
    }
    if (found != static_cast<long>(npoint))
      state.SkipWithError("a point inside the grid was not found");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(npoint));
  // Inverting the rate gives time per point: 1e6 points in 0.5 s make 0.001 / 0.5 = 0.002,
  // inverted 500 ns.
  state.counters["ns_per_point"] =
      benchmark::Counter(static_cast<double>(npoint) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ru3_srch_random_points(benchmark::State &state)
{
  std::vector<double> points(3 * kPoints);
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (double &x : points)
    x = u(rng);
  run_searches(state, points);
}
BENCHMARK(BM_ru3_srch_random_points)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ru3_srch_nearby_points(benchmark::State &state)
{
  std::vector<double> points(3 * kPoints);
  std::mt19937_64 rng(2025);
  std::uniform_real_distribution<double> step(-0.01, 0.01);
  double p[3] = {0.5, 0.5, 0.5};
  for (std::size_t i = 0; i < kPoints; ++i)
    for (int c = 0; c < 3; ++c) {
      const double x = p[c] + step(rng);
      // A step that would leave the cube is dropped for that coordinate alone: 0.995 + 0.008 stays
      // 0.995.
      p[c] = x < 0.0 || x > 1.0 ? p[c] : x;
      points[3 * i + c] = p[c];
    }
  run_searches(state, points);
}
BENCHMARK(BM_ru3_srch_nearby_points)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
