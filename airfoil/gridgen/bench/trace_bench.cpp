// Cost of one streamline generation on NACA 0012 at 4 degrees with 60 and
// 140 panel nodes: tracing and assembly of the skeleton lines, their
// splines, the crossing table and the normal lines; with the number of
// flow evaluations per generation and per traced point.
#include "kadi.h"
#include "naca_blade.h"
#include "panel.h"
#include "stream.h"

#include "af_spline.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// NACA 0012 (blunt edge), 61 points per side, straight into the blade
// arrays, with the domain box of the test fixture.
void load_naca()
{
  kadi_reset();
  if (!load_naca_blade())
    std::abort();
  stats.RSTATE(40) = -2.0;
  stats.RSTATE(41) = 3.0;
  stats.RSTATE(42) = -2.5;
  stats.RSTATE(43) = 2.5;
}

// Terminal output (progress lines) goes to a null file.
struct Quiet {
  Quiet() : f(std::fopen("/dev/null", "w")) { af_set_terminal(nullptr, f); }
  ~Quiet()
  {
    af_set_terminal(nullptr, nullptr);
    std::fclose(f);
  }
  FILE *f;
};

void BM_streamline_generation(benchmark::State &state)
{
  Quiet q;
  load_naca();
  int nelem = 0;
  if (pangen(IBX, statr.XPT.col(1), statr.XPTS.col(1), statr.YPT.col(1), statr.YPTS.col(1), statr.SPT.col(1),
             stati.NPT(1), nelem, static_cast<int>(state.range(0)), 1.5, 0.2) != AF_OK ||
      pansol(0.0, 2) != AF_OK) {
    state.SkipWithError("set-up stopped");
    return;
  }
  alset(4 * kPi / 180);
  const double gam = panr.CIRCTOT;
  long points = 0;
  for (auto _ : state) {
    if (strgen(-2.0 - 0.25 * gam, 3.0 + 0.25 * gam, -2.5, 2.5) != AF_OK || skeleton_splines() != AF_OK ||
        norgen(-2.0 - 0.25 * gam) != AF_OK || norlin() != AF_OK) {
      state.SkipWithError("streamline generation stopped");
      return;
    }
    points = trace.NWK(1) + trace.NIS(1) + trace.NFS(1) + trace.NFS(2);
  }
  state.counters["traced_points"] = static_cast<double>(points);
}

// One flow evaluation, for the cost per call.
void BM_psiphi_call(benchmark::State &state)
{
  Quiet q;
  load_naca();
  int nelem = 0;
  if (pangen(IBX, statr.XPT.col(1), statr.XPTS.col(1), statr.YPT.col(1), statr.YPTS.col(1), statr.SPT.col(1),
             stati.NPT(1), nelem, static_cast<int>(state.range(0)), 1.5, 0.2) != AF_OK ||
      pansol(0.0, 2) != AF_OK) {
    state.SkipWithError("set-up stopped");
    return;
  }
  alset(4 * kPi / 180);
  double psi, phi, u, v;
  const double angl = std::atan2(2.0 - panr.XP(1, 1), 0.3 - panr.YP(1, 1));
  for (auto _ : state) {
    psiphi(0, 0, 2.0, 0.3, &angl, psi, phi, u, v);
    benchmark::DoNotOptimize(psi);
  }
}

} // namespace

BENCHMARK(BM_streamline_generation)->Arg(60)->Arg(140)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_psiphi_call)->Arg(60)->Arg(140)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
