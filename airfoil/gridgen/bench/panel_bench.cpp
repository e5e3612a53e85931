// Cost of the panel method on NACA 0012 with 60 nodes (the program's
// choice) and 140 (the most the arrays hold): node placement, the influence
// system with its solve, one flow evaluation per panel, and the combination
// for an angle with the lift integration.
#include "kadi.h"
#include "naca_blade.h"
#include "panel.h"

#include "af_spline.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// NACA 0012 (blunt edge), 61 points per side, straight into the blade arrays.
void load_naca()
{
  kadi_reset();
  if (!load_naca_blade())
    std::abort();
}

// Terminal output (the solver's progress line) goes to a null file.
struct Quiet {
  Quiet() : f(std::fopen("/dev/null", "w")) { af_set_terminal(nullptr, f); }
  ~Quiet()
  {
    af_set_terminal(nullptr, nullptr);
    std::fclose(f);
  }
  FILE *f;
};

int panel(int npanel)
{
  int nelem = 0;
  return pangen(IBX, statr.XPT.col(1), statr.XPTS.col(1), statr.YPT.col(1), statr.YPTS.col(1),
                statr.SPT.col(1), stati.NPT(1), nelem, npanel, 1.5, 0.2);
}

void BM_pangen(benchmark::State &state)
{
  load_naca();
  for (auto _ : state)
    if (panel(static_cast<int>(state.range(0))) != AF_OK)
      state.SkipWithError("pangen stopped");
}

void BM_pansol(benchmark::State &state)
{
  Quiet q;
  load_naca();
  if (panel(static_cast<int>(state.range(0))) != AF_OK) {
    state.SkipWithError("pangen stopped");
    return;
  }
  for (auto _ : state)
    if (pansol(0.0, 2) != AF_OK)
      state.SkipWithError("pansol stopped");
}

// One evaluation per panel at field points round the section; reported per
// evaluation and divided by the panel count.
void BM_psiphi_per_panel(benchmark::State &state)
{
  Quiet q;
  load_naca();
  const int npanel = static_cast<int>(state.range(0));
  if (panel(npanel) != AF_OK || pansol(0.0, 2) != AF_OK) {
    state.SkipWithError("set-up stopped");
    return;
  }
  alset(4 * kPi / 180);
  double psi, phi, u, v, sum = 0;
  int k = 0;
  for (auto _ : state) {
    const double t = 2 * kPi * (k++ % 97) / 97.0;
    const double x = 0.5 + 0.8 * std::cos(t), y = 0.3 * std::sin(t);
    const double angl = std::atan2(x - panr.XP(1, 1), y - panr.YP(1, 1));
    psiphi(0, 1, x, y, &angl, psi, phi, u, v);
    sum += psi;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["ns_per_panel"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * npanel,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_alset_clcalc(benchmark::State &state)
{
  Quiet q;
  load_naca();
  if (panel(static_cast<int>(state.range(0))) != AF_OK || pansol(0.0, 2) != AF_OK) {
    state.SkipWithError("set-up stopped");
    return;
  }
  double cl, cla, cm, clel[NBX], cdel[NBX], cmel[NBX];
  for (auto _ : state) {
    alset(4 * kPi / 180);
    clcalc(cl, cla, cm, 0.0, clel, cdel, cmel);
    benchmark::DoNotOptimize(cl);
  }
}

} // namespace

BENCHMARK(BM_pangen)->Arg(60)->Arg(140)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_pansol)->Arg(60)->Arg(140)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_psiphi_per_panel)->Arg(60)->Arg(140)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_alset_clcalc)->Arg(60)->Arg(140)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
