#pragma once
// The NACA 0012 case of the solver tests and benchmarks.
//
// A closed-trailing-edge NACA 0012 of unit chord, y = +-0.6 (0.2969 sqrt(x)
// - 0.1260 x - 0.3516 x^2 + 0.2843 x^3 - 0.1036 x^4), in an algebraic
// streamline grid of II stations and JJ streamlines inside the box
// x -3 .. 4, y -3 .. 3.  The stations are vertical grid lines: about a
// fifth of them on the stagnation line ahead of the airfoil and a fifth on
// the wake along y = 0, the rest on the airfoil at cosine spacing
// (clustered at the leading and trailing edges).  The airfoil sits between
// streamlines JJ/2 (lower wall) and JJ/2 + 1 (upper wall); the streamlines
// above and below are spread from the wall to the box edge, denser near
// the wall, so the grid is mirror-symmetric about y = 0 and every cell is a
// trapezoid with two vertical sides (convex).  The contour points are the
// wall stations, from the upper trailing edge round to the lower one.  The
// flow is the freestream (gamma 1.4) at the given Mach number, the state
// holds the words of a freshly generated case and the parameter file asks
// for the variables and constraints 3 4 5 7 with the vortex + doublet far
// field.  The angle of attack is taken by the parameter file; the grid and
// wake stay along x, as generated.

#include "af_param.h"
#include "af_spline.h"
#include "af_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

inline double naca0012_half_thickness(double x)
{
  x = std::clamp(x, 0.0, 1.0);
  return 0.6 *
         (0.2969 * std::sqrt(x) - 0.1260 * x - 0.3516 * x * x + 0.2843 * x * x * x - 0.1036 * x * x * x * x);
}

// The parameters of the NACA case; alpha in degrees.
inline MsParams naca_params(double alpha, double mach, double reyn)
{
  MsParams p;
  const int codes[4] = {3, 4, 5, 7};
  p.NVAR = p.NCON = 4;
  for (int k = 0; k < 4; ++k)
    p.IGVAR[k] = p.IGCON[k] = codes[k];
  p.MACHin = mach;
  p.ALFAin = alpha * std::acos(-1.0) / 180.0;
  p.REYNin = reyn;
  p.ISMOM = 3;
  p.IFFBC = 2;
  p.ACRIT = 9.0;
  p.KTRTYP = 1;
  p.XTR[0] = p.XTR[1] = 1.0;
  p.MCRIT = 0.97;
  p.MUCON = -1.2;
  p.ISMOVE = 0;
  p.ISPRES = 0;
  return p;
}

// Fills the state blocks with the NACA case (everything else zero).  ii at
// least 21 and at most IX, jj even, at least 6 and at most JX; false
// otherwise (the blocks are then unchanged).
inline bool fill_naca_state(int ii, int jj, double alpha, double mach, double reyn,
                            const std::string &casename = "naca")
{
  if (ii < 21 || ii > IX || jj < 6 || jj > JX || jj % 2 != 0)
    return false;
  std::memset(&stati, 0, sizeof stati);
  std::memset(&statr, 0, sizeof statr);
  std::memset(&stats, 0, sizeof stats);
  const double pi = std::acos(-1.0);
  const int nup = ii / 5, nwake = ii / 5;
  const int ile = nup + 1, ite = ii - nwake + 1, nwall = ite - ile + 1;
  const int jl = jj / 2, ju = jl + 1;

  stati.ISTATE(1) = ii;
  stati.ISTATE(2) = jj;
  stati.ISTATE(3) = 1;
  stati.ISTATE(17) = 1;
  stati.JELS(1) = ju;
  stati.ILE(1) = ile;
  stati.NWAKE(1) = nwake;
  stati.NSURF(1) = nwall;
  stati.NPT(1) = 2 * nwall - 1;
  for (int s = 1; s <= 2; ++s) {
    stati.ISID1(s) = nwall;   // the whole side slides with the stagnation point
    stati.ISID3(s) = ite + 2; // transition node
    stati.LSIDE(s) = 2;       // closure-curve points
    stati.KFREQ(s) = 0;
  }
  std::memset(stati.CASENM, ' ', sizeof stati.CASENM);
  std::memcpy(stati.CASENM, casename.data(), std::min(casename.size(), sizeof stati.CASENM));

  // Start-up words and the freestream at this Mach number (gamma 1.4).
  const double g = 1.4, f = 1.0 + 0.5 * (g - 1.0) * mach * mach, height = 6.0;
  double *r = stats.RSTATE.data();
  r[6] = 1.0;
  r[7] = 1.0 / g;
  r[8] = std::sqrt(2.0 / (g + 1.0));
  r[9] = std::pow(2.0 / (g + 1.0), g / (g - 1.0)) / g;
  r[10] = std::pow(2.0 / (g + 1.0), 1.0 / (g - 1.0));
  r[11] = g;
  r[12] = 0.875;
  r[13] = 0.8750000000000001;
  r[14] = 0.97;
  r[15] = -1.2;
  r[20] = std::pow(f, -1.0 / (g - 1.0));
  r[23] = 1.0 / std::sqrt(f);
  r[21] = mach * r[23];
  r[22] = 1.0 / (g - 1.0);
  r[24] = std::pow(f, -g / (g - 1.0)) / g;
  r[25] = mach;
  r[26] = height;
  r[27] = r[20] * r[21] * height;
  r[28] = reyn;
  r[30] = alpha * pi / 180.0;
  r[37] = 0.25;
  r[39] = -3.0; // inlet x
  r[40] = 4.0;  // outlet x
  r[41] = -3.0; // lower boundary
  r[42] = 3.0;  // upper boundary
  r[56] = 9.0;
  r[82] = 0.1;
  r[90] = 0.25;

  // Station x and the wall height of the upper wall streamline.
  auto xs = [&](int i) {
    if (i <= ile) {
      double u = double(ile - i) / (ile - 1);
      return -3.0 * u * u;
    }
    if (i <= ite)
      return 0.5 * (1.0 - std::cos(pi * (i - ile) / (nwall - 1)));
    double v = double(i - ite) / (nwake - 1);
    return 1.0 + 3.0 * v * v;
  };
  for (int i = 1; i <= ii; ++i) {
    const double x = xs(i), yw = i > ile && i < ite ? naca0012_half_thickness(x) : 0.0;
    for (int j = ju; j <= jj; ++j) {
      double eta = double(j - ju) / (jj - ju);
      double y = yw + (3.0 - yw) * std::pow(eta, 1.5);
      statr.X(i, j) = statr.X(i, jj + 1 - j) = x;
      statr.Y(i, j) = y;
      statr.Y(i, jj + 1 - j) = -y;
    }
  }
  for (int j = 1; j <= jj; ++j)
    stats.RSTATE(103 + j) = statr.Y(1, j); // far-upstream height of streamline j
  for (int j = 1; j < jj; ++j) {
    if (j == jl)
      continue; // the airfoil's own tube
    statr.SLV(j) = (statr.Y(1, j + 1) - statr.Y(1, j)) / height;
    for (int i = 1; i < ii; ++i) {
      statr.QC1(i, j) = r[6];
      statr.QC2(i, j) = r[22];
    }
  }

  // Contour: the wall stations from the upper trailing edge round to the
  // lower one.
  const int npt = 2 * nwall - 1;
  for (int m = 1; m <= nwall; ++m) {
    const int i = ile + m - 1;
    const double x = xs(i), t = naca0012_half_thickness(x);
    statr.XPT(nwall - m + 1, 1) = statr.XPT(nwall + m - 1, 1) = x;
    statr.YPT(nwall - m + 1, 1) = t;
    statr.YPT(nwall + m - 1, 1) = -t;
  }
  scalc(statr.XPT.col(1), statr.YPT.col(1), statr.SPT.col(1), npt);
  (void)segspl(statr.XPT.col(1), statr.XPTS.col(1), statr.SPT.col(1), npt);
  (void)segspl(statr.YPT.col(1), statr.YPTS.col(1), statr.SPT.col(1), npt);
  const double sst = statr.SPT(nwall, 1);
  for (int m = 1; m <= nwall; ++m) {
    statr.SVA(m, 1) = (statr.SPT(nwall - m + 1, 1) - sst) / (statr.SPT(1, 1) - sst);
    statr.SVA(m, 2) = (statr.SPT(nwall + m - 1, 1) - sst) / (statr.SPT(npt, 1) - sst);
  }
  for (int i = 1; i <= ile; ++i)
    statr.EW1(i, 1) = (xs(i) + 3.0) / 3.0;
  for (int m = 1; m <= nwake; ++m) {
    statr.XW(m, 1) = xs(ite + m - 1);
    statr.YW(m, 1) = 0.0;
    statr.EW2(m, 1) = (statr.XW(m, 1) - 1.0) / 3.0;
  }
  for (int s = 1; s <= 2; ++s)
    for (int i = 1; i <= ii; ++i) {
      statr.BLV5(i, s) = 1.0;
      statr.BLV6(i, s) = 1.0;
    }

  stats.TEL1(1) = sst; // stagnation point
  stats.TEL2(1) = sst;
  stats.TEL3(1) = 3.0; // wake length
  stats.TEL4(1) = sst; // leading edge
  stats.TEL5(1) = sst; // nose
  stats.UEL1(1) = 0.0;
  stats.UEL2(1) = 0.0;
  stats.UEL3(1) = 1.0;
  stats.UEL4(1) = 0.0;
  // Closure curves: the station line through the trailing edge, up from
  // it for the upper side and down for the lower one (the direction in
  // which each wall streamline stands off the trailing edge).
  for (int s = 1; s <= 2; ++s) {
    const double up = s == 1 ? 1.0 : -1.0;
    stats.SDC(s) = 1.0;
    for (int l = 1; l <= 2; ++l) {
      stats.STB1(l, s) = 0.01 * (l - 1);
      stats.STB2(l, s) = 1.0;
      stats.STB3(l, s) = 0.0;
      stats.STB4(l, s) = up * 0.01 * (l - 1);
      stats.STB5(l, s) = up;
    }
  }
  return true;
}

// Writes dir / ("kdat." + casename) and dir / ("kadu." + casename) of the
// NACA case (alpha in degrees).  True when both files were written.
inline bool write_naca_case(const std::filesystem::path &dir, const std::string &casename, int ii, int jj,
                            double alpha, double mach, double reyn)
{
  if (!fill_naca_state(ii, jj, alpha, mach, reyn, casename))
    return false;
  return output(1, (dir / ("kdat." + casename)).string()) == AF_OK &&
         mswrit(2, (dir / ("kadu." + casename)).string(), 1, naca_params(alpha, mach, reyn)) == AF_OK;
}
