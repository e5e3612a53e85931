#pragma once
// Boundary-layer stations for the tests: a parameter vector of a air-like
// gas, stations built from a wanted HK and Re_theta, and the tables of a
// station filled the way the march fills them.

#include "kadu_bl.h"

#include <array>
#include <cmath>

using Vec10 = std::array<double, BL_NVAR>;
using Par9 = std::array<double, BL_NPAR>;

struct Table {
  double vj[BL_VJN] = {};
  double pj[BL_PJN] = {};
};

// Stagnation enthalpy 1/(gamma-1), reference enthalpy at the stagnation
// state, Reynolds number re, Sutherland constant 0.4 (as an enthalpy).
inline Par9 test_par(double re = 1.0e6, double ncrit = 9.0, double xf = 100.0)
{
  return {2.5, 1.0, re, 1.4, 0.4, ncrit, 0.0, xf, 0.0};
}

// Edge viscosity of the test gas at speed ue (the law of blkin).
inline double test_mu(const Par9 &par, double ue, double ht = 2.5)
{
  double g = par[3] - 1.0, sh = par[0], hv = par[4];
  double h = ht - 0.5 * ue * ue;
  return std::sqrt(g * sh) * par[1] / par[2] * std::pow(h / sh, 1.5) * (sh + hv) / (h + hv);
}

// A station with kinematic shape factor hk and momentum-thickness Reynolds
// number rt at edge speed ue (stagnation enthalpy 2.5, density factor 1).
inline Vec10 station(const Par9 &par, double hk, double rt, double xi, double ue = 0.3, double ct = 0.03,
                     double un = 0.0, double amp = 0.0, double dw = 0.0)
{
  double g = par[3] - 1.0, ht = 2.5;
  double h = ht - 0.5 * ue * ue;
  double ms = ue * ue / (g * h);
  double rh = par[1] * std::pow(h / ht, 1.0 / g);
  double th = rt * test_mu(par, ue) / (rh * ue);
  double hh = hk * (1.0 + 0.2825 * g * ms) + 0.725 * g * ms;
  return {ct, th, hh * th + dw, ue, un, xi, ht, 1.0, amp, amp};
}

// Fills the tables of a station of type ivtyp (1 laminar with the envelope
// rate in rows EX and FX, 2 turbulent, 3 wake).
inline void fill(int ivtyp, const Par9 &par, const Vec10 &var, Table &t, double dw = 0.0)
{
  blkin(dw, par.data(), var.data(), t.vj, t.pj);
  blvar(ivtyp, dw, 0.0, par.data(), var.data(), t.vj, t.pj);
  if (ivtyp == 1) {
    setex(var.data(), t.vj, t.pj);
    for (int j = 0; j < BL_VJW; ++j)
      t.vj[(R_FX - 1) * BL_VJW + j] = t.vj[(R_EX - 1) * BL_VJW + j];
    for (int p = 1; p <= BL_NPAR; ++p)
      pj_d(t.pj, R_FX, p) = pj_d(t.pj, R_EX, p);
  }
}

// Central-difference step for a value x.
inline double fd_step(double x)
{
  return 1.0e-6 * std::max(std::fabs(x), 1.0e-3);
}

// Agreement of an analytic derivative with a central difference, relative
// to a scale of the quantity's derivatives.
inline bool fd_close(double analytic, double fd, double scale)
{
  return std::fabs(analytic - fd) <= 2.0e-5 * (std::fabs(analytic) + scale) + 1.0e-9 * scale;
}
