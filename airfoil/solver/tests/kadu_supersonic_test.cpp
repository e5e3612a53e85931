// The supersonic far fields (IFFBC 4 simple wave, 5 walls) on the flat
// plate: every coefficient of the assembled system against central
// differences of the residuals on a disturbed flow at Mach 1.5, and the
// Newton steps from that flow.

#include "af_test_util.h"
#include "kadu.h"
#include "kadu_bc.h"
#include "kadu_blocks.h"
#include "kadu_fixture.h"
#include "kadu_newton.h"
#include "kadu_plate_newton.h"
#include "kadu_state.h"

#include <gtest/gtest.h>
#include <memory>

#include "kadu_solve.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr int SS_NJ = 5, JUP = 3, JLO = 2; // the flat plate's streamlines

void disturbed_supersonic_plate(int iffbc, double mach = 1.5, double mucon = -1.2)
{
  MsParams p = flat_params();
  p.MACHin = mach;
  p.MUCON = mucon;
  p.ISMOM = 1;
  p.IFFBC = iffbc;
  p.NVAR = p.NCON = 2; // angle of attack and doublets only
  p.IGVAR[0] = p.IGCON[0] = 4;
  p.IGVAR[1] = p.IGCON[1] = 7;
  start_plate_newton(p, false);
  if (::testing::Test::HasFatalFailure())
    return;
  for (int t : {1, 3, 4})
    for (int i = 1; i < II(); ++i)
      RHOC(i, t) *= 1.0 + ((i + t) % 2 == 0 ? 1e-3 : -1e-3);
  for (int j : {1, 4, 5})
    for (int i = 2; i < II(); ++i)
      statr.Y(i, j) += 1e-3 * ((i % 2) ? 1 : -1);
}

// Coefficient of row `row` of station i on unknown `col` of station k,
// read through the stencils (wall rows included).
double ss_coefficient(int row, int i, int col, int k)
{
  const int off = k - i;
  if (off < -3 || off > 1 || k < 1)
    return 0.0;
  const AbcGroup *groups[4] = {&abc.V, &abc.Z, &abc.B, &abc.A};
  const AbcGroup *g = off <= 0 ? groups[off + 3] : nullptr;
  const bool e = off == 1;
  if (row <= SS_NJ) {
    const bool wall = row == JUP || row == JLO;
    const int lo = wall ? JLO - 1 : row - 1, hi = wall ? JUP + 1 : row + 1;
    const int clo = wall ? JLO - 1 : row - 1, chi = wall ? JUP : row;
    if (col == row)
      return (e ? abc.E.NN2 : g->NN2)(row, i);
    if (col == lo)
      return (e ? abc.E.NN1 : g->NN1)(row, i);
    if (col == hi)
      return (e ? abc.E.NN3 : g->NN3)(row, i);
    if (wall && col == (row == JUP ? JLO : JUP))
      return (e ? abc.E.NW : g->NW)(row == JUP ? 1 : 2, i);
    if (!e && col == SS_NJ + clo)
      return g->NC1(row, i);
    if (!e && col == SS_NJ + chi)
      return g->NC2(row, i);
    return 0.0;
  }
  const int t = row - SS_NJ;
  if (col == t)
    return (e ? abc.E.CN1 : g->CN1)(t, i);
  if (col == t + 1)
    return (e ? abc.E.CN2 : g->CN2)(t, i);
  if (!e && col == row)
    return g->CC(t, i);
  return 0.0;
}

// Residuals of every row after the set-up and the boundary rows, with the
// dissipation ramp of the base state.
std::vector<double> ss_residuals(double ramp)
{
  Terminal quiet;
  WSETUP = ramp;
  EXPECT_EQ(setup(), AF_OK);
  EXPECT_EQ(setbc(), AF_OK);
  std::vector<double> r;
  for (int i = 1; i <= II(); ++i)
    for (int row = 1; row <= 2 * SS_NJ - 1; ++row)
      r.push_back(-rhs.RHS(row, 1, i));
  return r;
}

void move(int k, int col, double h)
{
  if (col <= SS_NJ)
    statr.Y(k, col) += h;
  else
    RHOC(k, col - SS_NJ) += h;
}

TEST(SupersonicFarField, RowsAreDerivativesOfTheirResiduals)
{
  for (int iffbc : {4, 5}) {
    SCOPED_TRACE("IFFBC " + std::to_string(iffbc));
    disturbed_supersonic_plate(iffbc);
    {
      Terminal quiet;
      ASSERT_EQ(setup0(), AF_OK);
    }
    const double ramp = c21.C21B;
    const std::vector<double> base = ss_residuals(ramp);
    const auto base_abc_store = std::make_unique<Abc>();
    Abc &base_abc = *base_abc_store;
    base_abc = abc;
    // In uniform flow the outlet rows extrapolate to zero; here they carry
    // the disturbance, and no exit pressure.
    const int ii = II();
    for (int t : {1, 3, 4})
      EXPECT_NEAR(base[(ii - 1) * (2 * SS_NJ - 1) + t - 1], base[(ii - 1) * (2 * SS_NJ - 1) + SS_NJ + t - 1],
                  1e-15);
    int bad = 0;
    const double h = 1e-6;
    for (int k = 1; k <= ii; ++k)
      for (int col = 1; col <= 2 * SS_NJ - 1; ++col) {
        // The outlet cell unknowns stand for no cell; the body cell has none.
        if (col > SS_NJ && (k == ii || col - SS_NJ == JLO))
          continue;
        move(k, col, h);
        const auto plus = ss_residuals(ramp);
        move(k, col, -2 * h);
        const auto minus = ss_residuals(ramp);
        move(k, col, h);
        abc = base_abc;
        int n = 0;
        for (int i = 1; i <= ii; ++i)
          for (int row = 1; row <= 2 * SS_NJ - 1; ++row, ++n) {
            // The wall, stagnation-line and wake rows between the first and
            // the last station state changes (of the displacement
            // thickness), not positions: their residual does not follow
            // the nodes.
            if ((row == JUP || row == JLO) && i > 1 && i < ii)
              continue;
            const double fd = (plus[n] - minus[n]) / (2 * h);
            const double an = ss_coefficient(row, i, col, k);
            if (std::fabs(fd - an) > 1e-6 * (1.0 + std::fabs(an)) && bad++ < 5)
              ADD_FAILURE() << "row " << row << " station " << i << ", unknown " << col << " station " << k
                            << ": stored " << an << " differences " << fd;
          }
      }
  }
}

TEST(SupersonicFarField, NewtonStepsConvergeQuadratically)
{
  // With exact rows Newton's method converges quadratically where the
  // assembled system is well conditioned.  The upwinded speed of the
  // streamwise rows makes the march through a supersonic tube of fixed
  // width grow a spurious mode by q^2 mu / |dp/drho - q^2 (1 - mu)| per
  // station (mu = |MUCON| / gamma (1 - 1/M^2), dp/drho at fixed width and
  // mass flow): about 6 at Mach 1.5 with MUCON -1.2, where the walls of
  // IFFBC 5 hold the tube between them and the plate at a fixed width and
  // the system is nearly singular.  Below mu = (1 - (dp/drho) / q^2) / 2
  // the march is stable: MUCON -0.3 at Mach 1.5.
  struct Case {
    int iffbc;
    double mach, mucon;
  };
  const Case cases[] = {{4, 3.0, -1.2}, {4, 1.5, -0.3}, {5, 1.5, -0.3}};
  for (const Case &c : cases) {
    SCOPED_TRACE("IFFBC " + std::to_string(c.iffbc) + " Mach " + std::to_string(c.mach));
    disturbed_supersonic_plate(c.iffbc, c.mach, c.mucon);
    std::vector<double> history;
    for (int step = 0; step < 6; ++step) {
      Terminal quiet;
      ASSERT_EQ(setup0(), AF_OK);
      WSETUP = c21.C21B;
      ASSERT_EQ(setup(), AF_OK);
      ASSERT_EQ(setbc(), AF_OK);
      double worst = 0.0;
      for (int i = 1; i <= II(); ++i)
        for (int r = 1; r <= 2 * JJ() - 1; ++r)
          worst = std::max(worst, std::fabs(rhs.RHS(r, 1, i)));
      history.push_back(worst);
      if (worst < 1e-12)
        break;
      ASSERT_EQ(solve(), AF_OK);
      for (int i = 1; i <= II(); ++i) {
        for (int j = 1; j <= JJ(); ++j)
          statr.Y(i, j) += rhs.RHS(j, 1, i);
        if (i < II())
          for (int t = 1; t < JJ(); ++t)
            if (c14.JWFLAG(t) <= 0)
              RHOC(i, t) += rhs.RHS(JJ() + t, 1, i);
      }
    }
    EXPECT_LE(history.size(), 5u);
    EXPECT_LT(history.back(), 1e-12);
    for (std::size_t k = 1; k < history.size(); ++k)
      EXPECT_LE(history[k], std::max(20.0 * history[k - 1] * history[k - 1], 1e-12)) << "step " << k;
  }
}

} // namespace
