// NACA 0012 (blunt trailing edge) for the benchmarks: 61 cosine-spaced
// points per side, from the lower-side trailing edge round the leading edge,
// written straight into the blade arrays of element 1 with their splines.
#ifndef NACA_BLADE_H
#define NACA_BLADE_H

#include "kadi.h"

#include "af_spline.h"

#include <cmath>

// False when a spline of the section cannot be built.
inline bool load_naca_blade()
{
  constexpr double pi = 3.14159265358979323846;
  const int m = 60;
  auto thick = [](double x) {
    return 0.6 * (0.2969 * std::sqrt(x) - 0.1260 * x - 0.3516 * x * x + 0.2843 * x * x * x -
                  0.1015 * x * x * x * x);
  };
  int n = 0;
  for (int i = -m; i <= m; ++i) {
    const double x = 0.5 * (1.0 - std::cos(pi * std::abs(i) / m));
    ++n;
    statr.XPT(n, 1) = x;
    statr.YPT(n, 1) = i < 0 ? thick(x) : -thick(x);
  }
  stati.NPT(1) = n;
  scalc(statr.XPT.col(1), statr.YPT.col(1), statr.SPT.col(1), n);
  return segspl(statr.XPT.col(1), statr.XPTS.col(1), statr.SPT.col(1), n) == AF_OK &&
         segspl(statr.YPT.col(1), statr.YPTS.col(1), statr.SPT.col(1), n) == AF_OK;
}

#endif
