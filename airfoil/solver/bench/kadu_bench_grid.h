/*
 * Fills the solver's global state directly from formulas, so a benchmark needs no grid generator
 * or case file. The counts and wall indices go in first, then indini, then the free stream, the
 * node arrays and last the per-streamtube flow, which uses the node heights. Each call replaces
 * the previous case.
 */
#pragma once
// The analytic streamline grid of the solver benchmarks: a thin plate in a
// channel with a slightly disturbed transonic flow, nodes moving vertically.

#include "af_io.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_state.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

inline void analytic_case(int ni, int nj)
{
  std::memset(&stati, 0, sizeof stati);
  std::memset(&statr, 0, sizeof statr);
  std::memset(&stats, 0, sizeof stats);
  kadu_clear_blocks();
  stati.ISTATE(1) = ni;
  stati.ISTATE(2) = nj;
  stati.ISTATE(3) = 1;
  JWALL(1) = nj / 2 + 1;
  ILEK(1) = ni / 4;
  stati.NWAKE(1) = ni / 4;
  if (indini() != AF_OK)
    std::abort();
  // The 0.2 here and the -2.5 below are (g - 1) / 2 and -1 / (g - 1), so they change with g; t is
  // 1.1125.
  const double g = 1.4, m = 0.75, t = 1.0 + 0.2 * m * m;
  GAMMA = g;
  P0 = 1.0 / g;
  RHO0 = 1.0;
  HTINF = 1.0 / (g - 1.0);
  RHOINF = std::pow(t, -2.5);
  QINF = m / std::sqrt(t);
  MCRIT() = 0.95;
  MUCON() = 1.0;
  CSETUP = 15.0;
  c21.C21A = 1.8;
  stats.RSTATE(83) = 0.1;
  c07.ETAH = 1.0;
  c03.ISMOM = 3;
  c03.IFFBC = 2;
  c03.NRHS = 7;
  c05.KCIRC = 2;
  c05.KALFA = 3;
  c05.KSBLE(1) = 4;
  c05.KDOUX = 5;
  c05.KDOUY = 6;
  c05.KSRCE = 7;
  const int jw = JWALL(1);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      const double y = j < jw ? j - jw + 0.0 : j - jw + 0.0 + 0.01;
      statr.X(i, j) = 0.1 * (i - 1);
      statr.Y(i, j) = 0.1 * y + 0.002 * std::sin(0.3 * i + j);
      c01.NX(i, j) = 0.0;
      c01.NY(i, j) = 1.0;
      c01.DXROT(i, j) = -0.1 * y;
      c01.DYROT(i, j) = 0.1 * (i - 1);
    }
  for (int i = 1; i <= ni; ++i) {
    c17.BNY(i, 1) = 1.0;
    c17.BNY(i, 2) = -1.0;
  }
  c07.FFLIN(2) = 0.3;
  c07.FFLIN(4) = 0.9;
  for (int tt = 1; tt < nj; ++tt) {
    // nj must exceed 2, or this divides by zero.
    MF(tt) = 1.0 / (nj - 2);
    c11.MFLOW(tt) = RHOINF * QINF * (statr.Y(1, tt + 1) - statr.Y(1, tt));
    c11.MFB(tt) = MF(tt);
    for (int i = 1; i < ni; ++i) {
      RHOC(i, tt) = RHOINF * (1.0 + 0.02 * std::sin(0.2 * i + tt));
      HTC(i, tt) = HTINF;
    }
  }
}
