#pragma once
// A synthetic boundary-layer side for the march: one element whose two
// sides are flat plates with a prescribed edge velocity, stagnation node 1,
// a trailing edge with a small blunt base, and a wake behind it.  Only the
// blocks the march reads are filled: the state's counts and gas words, XI,
// UEDGE, H0, RHO0FS, UEGRAD, UEXPO, XIFORC, the index tables and the
// contour points that the wake gap is computed from.

#include "af_state.h"
#include "kadu_blocks.h"
#include "kadu_state.h"

#include <cmath>
#include <cstring>
#include <functional>

struct Plate {
  int n = 300;         // nodes of the side, stagnation node included
  int nwake = 20;      // wake nodes, trailing edge included
  double length = 1.0; // XI at the trailing edge
  double wake = 0.5;   // wake length behind it
  double re = 1.0e9;   // Reynolds number per unit length and unit speed
  double gap = 0.002;  // base thickness of the trailing edge
  double m = 0.0;      // similarity exponent of the first station
  double ncrit = 9.0;  // ACRIT
  double xforce = 1e3; // forced-transition coordinate (beyond: none)
  int ktrtyp = 1;      // transition method
  double power = 1.6;  // node clustering towards the stagnation point
  std::function<double(double)> ue = [](double) { return 0.01; };
};

// Edge viscosity of the plate's gas at speed ue (stagnation enthalpy 2.5).
inline double plate_mu(const Plate &p, double ue)
{
  const double sh = 2.5, hv = 0.4, g = 0.4, h = 2.5 - 0.5 * ue * ue;
  return std::sqrt(g * sh) / p.re * std::pow(h / sh, 1.5) * (sh + hv) / (h + hv);
}

// Edge density (stagnation density 1) at speed ue.
inline double plate_rho(double ue)
{
  return std::pow((2.5 - 0.5 * ue * ue) / 2.5, 2.5);
}

inline void fill_plate(const Plate &p)
{
  std::memset(&stati, 0, sizeof stati);
  std::memset(&statr, 0, sizeof statr);
  std::memset(&stats, 0, sizeof stats);
  kadu_clear_blocks();
  const int ii = p.n + p.nwake - 1;
  stati.ISTATE(1) = ii;
  stati.ISTATE(2) = 5;
  stati.ISTATE(3) = 1;
  KTRTYP() = p.ktrtyp;
  stati.ILE(1) = 1;
  stati.NWAKE(1) = p.nwake;
  stati.NPT(1) = 3;
  c14.ILE(1) = 1;
  c14.ITE(1) = p.n;
  c14.IS1(1) = 1;
  c14.IS2(1) = 2;
  stats.RSTATE(23) = 2.5; // reference enthalpy of the viscosity law
  stats.RSTATE(7) = 1.0;  // reference density
  REYN = p.re;
  GAMMA = 1.4;
  HSUTH = 0.4;
  ACRIT() = p.ncrit;
  QINF = p.ue(p.length);

  // Blunt trailing edge of thickness gap, contour from the upper trailing
  // edge round the nose to the lower one.
  XB(1, 1) = 1.0;
  YB(1, 1) = 0.5 * p.gap;
  XB(2, 1) = 0.0;
  XB(3, 1) = 1.0;
  YB(3, 1) = -0.5 * p.gap;
  XBP(1, 1) = -1.0;
  XBP(3, 1) = 1.0;
  SWTOT(1) = p.wake;

  for (int s = 1; s <= 2; ++s) {
    ITRANS(s) = ii + 2;
    c11.UEXPO(s) = p.m;
    c11.XIFORC(s) = p.xforce;
    for (int i = 1; i <= ii; ++i) {
      double xi = i <= p.n ? p.length * std::pow((i - 1.0) / (p.n - 1.0), p.power)
                           : p.length + p.wake * (i - p.n) / (p.nwake - 1.0);
      c11.XI(i, s) = xi;
      UEDGE(i, s) = c11.UEINV(i, s) = p.ue(std::max(xi, 1e-12));
      c11.H0(i, s) = 2.5;
      RHO0FS(i, s) = c11.RHO0F(i, s) = 1.0;
    }
  }
  for (int k = 1; k <= p.nwake; ++k)
    WFRAC(k, 1) = (c11.XI(p.n + k - 1, 1) - p.length) / p.wake;
}

// Local Reynolds number of node i of side s.
inline double plate_rex(const Plate &p, int i, int s = 1)
{
  double ue = UEDGE(i, s);
  return plate_rho(ue) * ue * c11.XI(i, s) / plate_mu(p, ue);
}
