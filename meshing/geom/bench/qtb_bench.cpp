// Quad-tree bins over a million planar nodes (build, and a million
// nearest-node queries), and the combining of two planar grids of 1e5 trias
// each along a shared side.
#include "qtb.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{

// Times three uses of the quad-tree bins on generated planar data. The build and search benchmarks
// share one random node set, the search building its tree once outside the timed loop. The glue
// benchmark instead makes two triangulated squares for every pass, hands their arrays over by
// address, and destroys them again with the clock stopped.
constexpr INT_ Nodes = 1000000;

std::vector<double> node_set(std::uint64_t seed, INT_ n)
{
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> xy(2 * (static_cast<std::size_t>(n) + 1), 0.0);
  // Starts at 2 because the pair of node 0 is unused; node 1 is xy[2] and xy[3].
  for (std::size_t k = 2; k < xy.size(); ++k)
    xy[k] = u(rng);
  return xy;
}

void BM_qtb_create(benchmark::State &state)
{
  const auto xy = node_set(1, Nodes);
  for (auto _ : state) {
    QTB_Struct *qtb = nullptr;
    if (qtb_create(0, Nodes, 100, nullptr, xy.data(), &qtb, 1.0) != 0)
      state.SkipWithError("qtb_create failed");
    qtb_free(qtb);
  }
}

void BM_qtb_find(benchmark::State &state)
{
  const auto xy = node_set(1, Nodes);
  // A seed other than that of the nodes, since the same one would put every query exactly on a
  // node.
  const auto q = node_set(2, Nodes);
  QTB_Struct *qtb = nullptr;
  if (qtb_create(0, Nodes, 100, nullptr, xy.data(), &qtb, 1.0) != 0)
    state.SkipWithError("qtb_create failed");
  INT_ sum = 0;
  for (auto _ : state)
    for (INT_ i = 1; i <= Nodes; ++i)
      sum += qtb_find(0, 0, xy.data(), qtb, q[2 * i], q[2 * i + 1]);
  benchmark::DoNotOptimize(sum);
  qtb_free(qtb);
  state.SetItemsProcessed(state.iterations() * Nodes);
}

// An n x n grid of two trias per cell over [x0, x0 + 1] x [0, 1] with its
// counter-clockwise boundary loop, boundary nodes first, in counted memory.
struct Grid {
  INT_ ne = 0, nn = 0, nq = 0, nt = 0;
  INT_ *flag = nullptr, *id = nullptr, *edge = nullptr, *quad = nullptr, *tria = nullptr;
  double *xy = nullptr;
  // Frees whatever the pointers hold at the end, including arrays the glue has replaced. A copied
  // Grid would free the same arrays twice, so pass it by reference.
  ~Grid()
  {
    for (INT_ *p : {flag, id, edge, quad, tria})
      ug_free(p);
    ug_free(xy);
  }
};

void square(Grid &g, double x0, int n)
{
  INT_ err = 0;
  const INT_ m = n + 1;
  // Node number of each grid position, 0 until one is given; at(i, j) reads or sets it.
  std::vector<INT_> number(static_cast<std::size_t>(m) * m, 0);
  auto at = [&](int i, int j) -> INT_ & { return number[static_cast<std::size_t>(j) * m + i]; };
  std::vector<std::pair<int, int>> loop;
  // Each side leaves out its end corner, which the next side starts with, so every corner enters
  // once and the loop has 4n nodes: 896 for n = 224.
  for (int i = 0; i < n; ++i)
    loop.push_back({i, 0});
  for (int j = 0; j < n; ++j)
    loop.push_back({n, j});
  for (int i = n; i > 0; --i)
    loop.push_back({i, n});
  for (int j = n; j > 0; --j)
    loop.push_back({0, j});
  INT_ next = 0;
  for (auto [i, j] : loop)
    at(i, j) = ++next;
  // Interior nodes follow the boundary ones, which brings the total to (n + 1)^2, or 50625 for n =
  // 224.
  for (int j = 1; j < n; ++j)
    for (int i = 1; i < n; ++i)
      at(i, j) = ++next;
  g.nn = next;
  g.ne = static_cast<INT_>(loop.size());
  g.nt = 2 * n * n;
  g.xy = ug_alloc_array<double>(&err, 2 * (static_cast<std::size_t>(g.nn) + 1));
  g.flag = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(g.ne) + 1);
  g.id = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(g.ne) + 1);
  g.edge = ug_alloc_array<INT_>(&err, 2 * (static_cast<std::size_t>(g.ne) + 1));
  g.tria = ug_alloc_array<INT_>(&err, 3 * (static_cast<std::size_t>(g.nt) + 1));
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      g.xy[2 * at(i, j)] = x0 + static_cast<double>(i) / n;
      g.xy[2 * at(i, j) + 1] = static_cast<double>(j) / n;
    }
  for (INT_ e = 1; e <= g.ne; ++e) {
    const auto [i, j] = loop[static_cast<std::size_t>(e - 1)];
    // The modulo closes the loop: the last edge, e = ne, runs back to loop[0].
    const auto [k, l] = loop[static_cast<std::size_t>(e % g.ne)];
    g.edge[2 * e] = at(i, j), g.edge[2 * e + 1] = at(k, l);
    // Ids number the sides 1 to 4 in loop order; with n = 224, edge 224 still gets 1 and edge 225
    // gets 2.
    g.flag[e] = 0, g.id[e] = 1 + (e - 1) / n;
  }
  INT_ t = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // a, b, c, d go counter-clockwise round the cell, so both trias cut along the diagonal a-c
      // are counter-clockwise too.
      const INT_ a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      ++t;
      g.tria[3 * t] = a, g.tria[3 * t + 1] = b, g.tria[3 * t + 2] = c;
      ++t;
      g.tria[3 * t] = a, g.tria[3 * t + 1] = c, g.tria[3 * t + 2] = d;
    }
}

void BM_qtb_glue(benchmark::State &state)
{
  const int n = 224; // 100352 trias per grid
  INT_ nodes = 0;
  for (auto _ : state) {
    // The grids are rebuilt for each pass because the glue gets the addresses of their counts and
    // arrays; pausing keeps that work out of the measured time.
    state.PauseTiming();
    auto a = std::make_unique<Grid>(), b = std::make_unique<Grid>();
    square(*a, 0.0, n);
    // The shift by 1 lays the left side of b on the right side of a at x = 1, with 225 coinciding
    // nodes.
    square(*b, 1.0, n);
    state.ResumeTiming();
    if (qtb_glue(0, 0, 0, 100, &a->ne, &a->nn, 1.0, 0.01, &a->nq, &a->nt, &b->ne, &b->nn, &b->nq, &b->nt,
                 &a->flag, &a->id, &a->edge, &a->quad, &a->tria, &b->flag, &b->id, &b->edge, &b->quad,
                 &b->tria, &a->xy, &b->xy) != 0)
      state.SkipWithError("qtb_glue failed");
    nodes = a->nn;
    state.PauseTiming();
    a.reset();
    b.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = nodes;
}

} // namespace

BENCHMARK(BM_qtb_create)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qtb_find)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qtb_glue)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
