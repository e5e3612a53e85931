// Throughput of the primitive log and the PostScript writer on long pages.
#include "plot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

// A set-up step that must succeed: a benchmark that carried on after a failed
// step would time nonsense.
void bench_must(int status)
{
  if (status != 0) {
    std::fprintf(stderr, "a benchmark set-up step failed with status %d\n", status);
    std::abort();
  }
}

// A page of n short segments spread over the page.
void draw_page(int n)
{
  for (int i = 0; i < n; ++i) {
    const double x = 0.5 + (i % 97) * 0.1, y = 0.5 + (i % 71) * 0.1;
    plotabs(x, y, 3);
    plotabs(x + 0.05, y + 0.03, 2);
  }
}

// Logging and replaying a page of 250000 primitives: two chunks go to the
// overflow file while drawing, the tail and the reads come with the replay.
void BM_LogAndReplayOverflowedPage(benchmark::State &state)
{
  plinitialize();
  for (auto _ : state) {
    bench_must(plopen(0.0, 0, 0));
    draw_page(125000);
    replot(0);
  }
  plclose();
  pl_reset_state();
  state.SetItemsProcessed(state.iterations() * 250000);
}
BENCHMARK(BM_LogAndReplayOverflowedPage)->Unit(benchmark::kMillisecond);

// Writing a full page of segments as PostScript.
void BM_PostScriptPage(benchmark::State &state)
{
  plinitialize();
  for (auto _ : state) {
    bench_must(plopen(0.0, 0, 2));
    draw_page(static_cast<int>(state.range(0)));
    plend();
  }
  plclose();
  std::remove("plot.ps");
  pl_reset_state();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PostScriptPage)->Arg(20000)->Unit(benchmark::kMillisecond);

// Stroke text: one line of 60 characters.
void BM_StrokeText(benchmark::State &state)
{
  plinitialize();
  bench_must(plopen(0.0, 0, 0));
  for (auto _ : state) {
    plcharabs(0.5, 4.0, 0.12, "The quick brown fox jumps over the lazy dog 0123456789 (+-*/)", 0.0, -1);
    bench_must(plopen(0.0, 0, 0));
  }
  pl_reset_state();
}
BENCHMARK(BM_StrokeText);

} // namespace

BENCHMARK_MAIN();
