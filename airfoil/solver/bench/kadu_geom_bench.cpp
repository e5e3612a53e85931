// Per-iteration grid quantities (mass shares, node directions, normals,
// cell enthalpy) per grid node, and the repositioning of the wall
// streamlines with the kink repair and the stagnation-line and wake
// re-spacing, on plate grids of growing size.

#include "af_spline.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_geom.h"
#include "kadu_state.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// A thin wedge of unit chord in an ii x jj streamline grid: streamlines
// jj/2 and jj/2 + 1 are the lower and upper wall streamlines, the plate
// runs from node ii/4 over ii/3 nodes, the rest is wake.
void plate_grid(int ii, int jj)
{
  std::memset(&stati, 0, sizeof stati);
  std::memset(&statr, 0, sizeof statr);
  std::memset(&stats, 0, sizeof stats);
  kadu_clear_blocks();
  const int ile = ii / 4, nw = ii / 3, ite = ile + nw - 1, nwake = ii - ite + 1;
  const int jw2 = jj / 2, jw1 = jw2 + 1;
  stati.ISTATE(1) = ii;
  stati.ISTATE(2) = jj;
  stati.ISTATE(3) = 1;
  stati.ISTATE(17) = 1;
  stati.JELS(1) = jw1;
  stati.ILE(1) = ile;
  stati.NWAKE(1) = nwake;
  stati.NSURF(1) = nw;
  stati.NPT(1) = 2 * nw - 1;
  stati.ISID1(1) = stati.ISID1(2) = nw / 4;
  auto xof = [&](int i) { return -3.0 + 7.0 * (i - 1) / (ii - 1); };
  const double xle = xof(ile), xte = xof(ite);
  for (int j = 1; j <= jj; ++j) {
    double y = j <= jw2 ? -3.0 * (jw2 - j) / (jw2 - 1) : 3.0 * (j - jw1) / (jj - jw1);
    for (int i = 1; i <= ii; ++i) {
      statr.X(i, j) = xof(i);
      statr.Y(i, j) = y;
    }
  }
  for (int j = 1; j < jj; ++j)
    statr.SLV(j) = j == jw2 ? 0.0 : 1.0 / (jj - 2);
  MFREF = 1.0;
  HTINF = 2.5;
  int npt = 2 * nw - 1;
  for (int m = 1; m <= npt; ++m) {
    int i = m <= nw ? ite - m + 1 : ile + m - nw;
    XB(m, 1) = xof(i);
    YB(m, 1) = (m <= nw ? 0.01 : -0.01) * (xof(i) - xle);
  }
  scalc(&XB(1, 1), &YB(1, 1), &SB(1, 1), npt);
  if (segspl(&XB(1, 1), &XBP(1, 1), &SB(1, 1), npt) != AF_OK)
    std::abort();
  if (segspl(&YB(1, 1), &YBP(1, 1), &SB(1, 1), npt) != AF_OK)
    std::abort();
  SST(1) = SB(nw, 1);
  for (int m = 1; m <= nw; ++m)
    for (int s = 1; s <= 2; ++s)
      FRAC(m, s) = (xof(ile + m - 1) - xle) / (xte - xle);
  for (int m = 1; m <= nwake; ++m) {
    WFRAC(m, 1) = (m - 1.0) / (nwake - 1);
    statr.XW(m, 1) = xof(ite + m - 1);
    statr.YW(m, 1) = 0.0;
  }
  for (int i = 1; i <= ile; ++i)
    UFRAC(i, 1) = (xof(i) - xof(1)) / (xle - xof(1));
  SWTOT(1) = xof(ii) - xte;
  XLE(1) = xle;
  XTE(1) = xte;
  if (indini() != AF_OK || spwake(1) != AF_OK)
    std::abort();
}

void BM_IterationGeometry(benchmark::State &state)
{
  int ii = static_cast<int>(state.range(0)), jj = static_cast<int>(state.range(1));
  plate_grid(ii, jj);
  std::FILE *sink = std::fopen("/dev/null", "w");
  af_set_terminal(nullptr, sink);
  for (auto _ : state) {
    if (mfcalc() != AF_OK || ncalc() != AF_OK || blnorm() != AF_OK || setht() != AF_OK)
      std::abort();
  }
  af_set_terminal(nullptr, nullptr);
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * ii * jj); // nodes
}
BENCHMARK(BM_IterationGeometry)->Args({141, 31})->Args({281, 61})->Args({501, 80});

void BM_RepositionAndKinkRepair(benchmark::State &state)
{
  int ii = static_cast<int>(state.range(0)), jj = static_cast<int>(state.range(1));
  plate_grid(ii, jj);
  std::FILE *sink = std::fopen("/dev/null", "w");
  af_set_terminal(nullptr, sink);
  if (ncalc() != AF_OK || blnorm() != AF_OK)
    std::abort();
  c09.RLX = 1.0;
  for (auto _ : state) {
    if (newdis() != AF_OK)
      std::abort();
    strfix();
    if (stgset() != AF_OK)
      std::abort();
  }
  af_set_terminal(nullptr, nullptr);
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * ii * 2); // wall-streamline nodes
}
BENCHMARK(BM_RepositionAndKinkRepair)->Args({141, 31})->Args({281, 61})->Args({501, 80});

} // namespace

BENCHMARK_MAIN();
