// One exact Newton step of the inviscid system on the flat plate: the
// streamtube rows, the wall, stagnation-line, wake and far-field rows and
// the block solver together.

#include "af_test_util.h"
#include "kadu.h"
#include "kadu_bc.h"
#include "kadu_blocks.h"
#include "kadu_fixture.h"
#include "kadu_newton.h"
#include "kadu_plate_newton.h"
#include "kadu_run.h"
#include "kadu_solve.h"
#include "kadu_state.h"

#include <gtest/gtest.h>
#include <memory>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// The flat plate in uniform flow (Mach 0.5, or 1.5 with the supersonic far
// fields 4 and 5), nodes moving vertically, boundary-layer normals pointing
// away from the plate.
void flat_plate(int iffbc, bool globals)
{
  MsParams p = flat_params();
  p.MACHin = iffbc == 4 || iffbc == 5 ? 1.5 : 0.5;
  p.ISMOM = 1;
  p.IFFBC = iffbc;
  if (iffbc == 1 || iffbc == 4 || iffbc == 5) { // no circulation variable
    p.NVAR = p.NCON = 2;
    p.IGVAR[0] = p.IGCON[0] = 4;
    p.IGVAR[1] = p.IGCON[1] = 7;
  }
  start_plate_newton(p, globals);
}

// Set-up, boundary rows and solve; returns the largest residual before the
// solve.
double newton_step()
{
  Terminal quiet;
  EXPECT_EQ(setup0(), AF_OK);
  WSETUP = c21.C21B;
  EXPECT_EQ(setup(), AF_OK);
  EXPECT_EQ(setbc(), AF_OK);
  double worst = 0.0;
  for (int i = 1; i <= II(); ++i)
    for (int r = 1; r <= 2 * JJ() - 1; ++r)
      worst = std::max(worst, std::fabs(rhs.RHS(r, 1, i)));
  {
    Terminal t;
    EXPECT_EQ(solve(), AF_OK) << t.output();
  }
  return worst;
}

TEST(NewtonStep, UniformFlowPastTheFlatPlateNeedsNoChange)
{
  for (int iffbc : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(iffbc);
    flat_plate(iffbc, true);
    newton_step();
    for (int c = 1; c <= c03.NRHS; ++c)
      for (int i = 1; i <= II(); ++i)
        for (int r = 1; r <= 2 * JJ() - 1; ++r) {
          ASSERT_TRUE(std::isfinite(rhs.RHS(r, c, i)));
          if (c == 1) {
            // At Mach 1.5 the rounding of the pressures is amplified: by
            // 1/(dnu/dp) in the wave rows, and in the channel between
            // supersonic walls nothing upstream fixes how the inlet width
            // is shared out among the tubes but the outlet extrapolation.
            EXPECT_NEAR(rhs.RHS(r, 1, i), 0.0,
                        iffbc == 5   ? 1e-8
                        : iffbc == 4 ? 1e-10
                                     : 1e-13)
                << "row " << r << " station " << i;
          }
        }
  }
}

TEST(NewtonStep, DisturbedFlowConvergesQuadratically)
{
  for (int iffbc : {1, 2, 3}) {
    SCOPED_TRACE(iffbc);
    flat_plate(iffbc, false);
    for (int t : {1, 3, 4})
      for (int i = 1; i < II(); ++i)
        RHOC(i, t) *= 1.0 + ((i + t) % 2 == 0 ? 1e-3 : -1e-3);
    for (int j : {1, 4, 5})
      for (int i = 2; i < II(); ++i)
        statr.Y(i, j) += 1e-3 * ((i % 2) ? 1 : -1);
    std::vector<double> history;
    for (int step = 0; step < 6; ++step) {
      const double r = newton_step();
      history.push_back(r);
      if (r < 1e-12)
        break;
      // Apply the whole change: node displacements and cell densities.
      for (int i = 1; i <= II(); ++i) {
        for (int j = 1; j <= JJ(); ++j) {
          statr.X(i, j) += rhs.RHS(j, 1, i) * c01.NX(i, j);
          statr.Y(i, j) += rhs.RHS(j, 1, i) * c01.NY(i, j);
        }
        if (i < II())
          for (int t = 1; t < JJ(); ++t)
            if (c14.JWFLAG(t) <= 0)
              RHOC(i, t) += rhs.RHS(JJ() + t, 1, i);
      }
    }
    ASSERT_LE(history.size(), 6u);
    EXPECT_LT(history.back(), 1e-12);
    for (std::size_t k = 1; k < history.size(); ++k)
      EXPECT_LE(history[k], std::max(10.0 * history[k - 1] * history[k - 1], 1e-12)) << "step " << k;
  }
}

TEST(NewtonStep, WallRowsAreSavedBeforeTheyChange)
{
  flat_plate(3, true);
  {
    Terminal quiet;
    ASSERT_EQ(setup0(), AF_OK);
    WSETUP = c21.C21B;
    ASSERT_EQ(setup(), AF_OK);
  }
  const auto before_store = std::make_unique<Abc>();
  Abc &before = *before_store;
  const auto rhs_before_store = std::make_unique<Rhs>();
  Rhs &rhs_before = *rhs_before_store;
  before = abc;
  rhs_before = rhs;
  ASSERT_EQ(setbc(), AF_OK);
  for (int i = 1; i <= II(); ++i) {
    EXPECT_EQ(c22.SANN2(1, i), before.A.NN2(3, i));
    EXPECT_EQ(c22.SBNC2(2, i), before.B.NC2(2, i));
    EXPECT_EQ(c22.WROWC(1, i, 20), before.E.NN1(3, i));
    EXPECT_EQ(c22.SRHS(1, 1, i), 0.0);
    EXPECT_EQ(c22.WROWR(2, 3, i), rhs_before.RHS(2, 3, i));
    EXPECT_EQ(abc.A.CC(2, i), -1.0); // the body cell is held
  }
  // Wall rows on the plate: the wall node moves with the displacement
  // thickness (0 here) along the wall normal.
  for (int i = 4; i <= 6; ++i) {
    EXPECT_EQ(abc.A.NN2(3, i), 1.0);
    EXPECT_EQ(abc.A.NN2(2, i), -1.0);
    EXPECT_EQ(vis.WLAV(1, 3, i), -1.0);
    EXPECT_EQ(vis.WLAV(2, 6, i), -1.0);
    EXPECT_EQ(abc.B.NN2(3, i), 0.0);
  }
  // Ahead of the plate both streamlines move together; in the wake their
  // gap follows the displacement thicknesses.
  for (int i = 2; i <= 3; ++i) {
    EXPECT_EQ(abc.A.NN2(2, i), -1.0);
    EXPECT_EQ(abc.A.NW(2, i), 1.0);
    EXPECT_EQ(abc.A.NW(1, i), before.A.NN2(2, i)); // the upper row took the lower half
  }
  for (int i = 7; i <= 8; ++i) {
    EXPECT_EQ(abc.A.NN2(2, i), -1.0);
    EXPECT_EQ(abc.A.NW(2, i), 1.0);
    EXPECT_EQ(vis.WLAV(2, 3, i), -1.0);
  }
}

TEST(NewtonStep, LeadingEdgeAtTheSecondStationHasNoStagnationRows)
{
  flat_plate(3, true);
  {
    Terminal quiet;
    ASSERT_EQ(setup(), AF_OK);
  }
  c14.ILE(1) = 2;
  ASSERT_EQ(perstr(1, 2, c14.ILE(1) - 1, false), AF_OK);
  EXPECT_EQ(abc.A.NW(2, 2), 0.0);
}

TEST(NewtonStep, InverseWallOptions)
{
  struct Case {
    int ispres, ismove;
    const char *message;
  } cases[] = {{3, 0, "INVWAL:  Illegal ISPRES trigger\n"}, {0, 3, "INVWAL:  Illegal ISMOVE trigger\n"}};
  for (const auto &tc : cases) {
    flat_plate(3, true);
    IINV1 = 4;
    IINV2 = 6;
    c03.ISPRES = tc.ispres;
    c03.ISMOVE = tc.ismove;
    Terminal t;
    EXPECT_EQ(invwal(1), AF_STOP);
    EXPECT_EQ(t.output(), tc.message);
  }
  // Camber-only movement without boundary layer: the lower wall node moves
  // with the upper one; a one-station segment writes one station.
  flat_plate(3, true);
  IINV1 = IINV2 = 5;
  c03.ISPRES = 1;
  c03.ISMOVE = 0;
  statr.SVC(2, 1) = 0.25;
  {
    Terminal quiet;
    ASSERT_EQ(setup(), AF_OK);
  }
  const double r_before = rhs.RHS(3, 1, 5);
  ASSERT_EQ(invwal(1), AF_OK);
  EXPECT_EQ(abc.A.NN2(2, 5), -1.0);
  EXPECT_EQ(abc.A.NW(2, 5), 1.0);
  EXPECT_EQ(rhs.RHS(2, 1, 5), 0.0);
  EXPECT_DOUBLE_EQ(rhs.RHS(3, 1, 5), r_before - 2.0 * 0.25);
  EXPECT_EQ(abc.A.NW(2, 4), 0.0);
}

TEST(NewtonStep, InverseWallTable)
{
  // One-station free-wall segment at station 5 (side station 2); nodes move
  // vertically, so P = +1 on the upper wall row 3 and -1 on the lower row 2.
  // Prescribed pressures 0.25 (upper) and 0.1 (lower), shape-function term
  // F = 0.5 * 0.2; displacement thicknesses 0.01 and 0.02.
  struct Move {
    int ismove;
    bool bl;
    int row; // the row written by the movement step
    double nn2, nw, wlav3, wlav6, rhs;
  } moves[] = {
      {-1, false, 2, 1.0, 1.0, 0.0, 0.0, 0.0},   {-1, true, 2, 1.0, 1.0, -1.0, 1.0, -0.01},
      {0, false, 2, -1.0, 1.0, 0.0, 0.0, 0.0},   {0, true, 2, -1.0, 1.0, -1.0, -1.0, 0.03},
      {1, false, 2, -1.0, 0.0, 0.0, -1.0, 0.02}, {1, true, 2, -1.0, 0.0, 0.0, -1.0, 0.02},
      {2, false, 3, 1.0, 0.0, -1.0, 0.0, 0.01},  {2, true, 3, 1.0, 0.0, -1.0, 0.0, 0.01},
  };
  for (int ispres : {0, 1, 2})
    for (const Move &mv : moves) {
      SCOPED_TRACE(testing::Message() << "ISPRES " << ispres << " ISMOVE " << mv.ismove << " BL " << mv.bl);
      flat_plate(3, true);
      IINV1 = IINV2 = 5;
      c03.ISPRES = ispres;
      c03.ISMOVE = mv.ismove;
      statr.SVC(2, 1) = 0.25;
      statr.SVC(2, 2) = 0.1;
      c16.WINV1(5) = 0.5;
      PDX0 = 0.2;
      DSTAR(5, 1) = 0.01;
      DSTAR(5, 2) = 0.02;
      {
        Terminal quiet;
        ASSERT_EQ(setup(), AF_OK);
      }
      c10.LVISC = mv.bl;
      const auto before_store = std::make_unique<Abc>();
      Abc &before = *before_store;
      const auto rhs_before_store = std::make_unique<Rhs>();
      Rhs &rhs_before = *rhs_before_store;
      before = abc;
      rhs_before = rhs;
      ASSERT_EQ(invwal(1), AF_OK);
      // The pressure row, unless the movement step took it.
      const int prow = ispres == 2 ? 2 : 3;
      // The joined pressure row is kept: the upper side is then held
      // through the lower row.
      const int mrow = ispres == 0 && mv.ismove == 2 ? 2 : mv.row;
      if (prow != mrow) {
        const double b3 = rhs_before.RHS(3, 1, 5), b2 = rhs_before.RHS(2, 1, 5);
        const double expected = ispres == 0   ? b3 + b2 - 2.0 * (0.25 - 0.1 + 0.1)
                                : ispres == 1 ? b3 - 2.0 * (0.25 + 0.1)
                                              : b2 + 2.0 * (0.1 + 0.1);
        EXPECT_NEAR(rhs.RHS(prow, 1, 5), expected, 1e-14);
        if (ispres == 0) {
          EXPECT_EQ(abc.A.NW(1, 5), before.A.NN2(2, 5));
        }
      }
      const int side = mrow == 3 ? 1 : 2;
      const bool upper_held_below = mrow != mv.row;
      EXPECT_EQ(abc.A.NN2(mrow, 5), upper_held_below ? 0.0 : mv.nn2);
      EXPECT_EQ(abc.A.NW(side, 5), upper_held_below ? 1.0 : mv.nw);
      EXPECT_EQ(vis.WLAV(side, 3, 5), mv.wlav3);
      EXPECT_EQ(vis.WLAV(side, 6, 5), mv.wlav6);
      EXPECT_NEAR(rhs.RHS(mrow, 1, 5), mv.rhs, 1e-15);
      // Neighbouring stations keep what they had.
      for (int i : {4, 6})
        for (int r : {2, 3}) {
          EXPECT_EQ(abc.A.NN2(r, i), before.A.NN2(r, i));
          EXPECT_EQ(rhs.RHS(r, 1, i), rhs_before.RHS(r, 1, i));
        }
    }
}

TEST(NewtonStep, SolidWallFarFieldHoldsTheWallHeights)
{
  flat_plate(1, true);
  {
    Terminal quiet;
    ASSERT_EQ(setup(), AF_OK);
  }
  ASSERT_EQ(ffbc1(false), AF_OK);
  for (int i = 2; i < II(); ++i) {
    EXPECT_EQ(rhs.RHS(5, 1, i), 0.0); // top streamline at PSITOP = 2
    EXPECT_EQ(rhs.RHS(1, 1, i), 0.0); // bottom at PSIBOT = -1
    EXPECT_EQ(abc.A.NN2(5, i), 1.0);
  }
  statr.Y(4, 5) = 2.5;
  ASSERT_EQ(ffbc1(false), AF_OK);
  EXPECT_DOUBLE_EQ(rhs.RHS(5, 1, 4), -0.5);
}

TEST(NewtonStep, WallShapeFile)
{
  flat_plate(6, true);
  const std::string c = scratch("flat");
  // Top wall rising from 2 to 3, a comment, a one-point bottom block.
  write_file("xywall." + c, "! top\n-5 2\n3 2\n11 3\n999 999\n0 -1\n");
  {
    Terminal quiet;
    ASSERT_EQ(setup(), AF_OK);
  }
  ASSERT_EQ(ffbc1(true), AF_OK);
  // Node (4, 5) at x = 3 - 0.25 in the wind frame: on the flat part.
  EXPECT_NEAR(rhs.RHS(5, 1, 4), 0.0, 0.05);
  EXPECT_EQ(rhs.RHS(1, 1, 4), 0.0); // straight bottom wall
}

TEST(NewtonStep, FarFieldModelDerivativesAgainstDifferences)
{
  // x, y, alpha, Mach, circulation (with its second-order terms), source,
  // doublets, freestream speed: a compressible case and one slow enough
  // for the series form of the pressure, whose derivatives must be its own.
  const double cases[2][FF_NDIR] = {{1.7, -2.3, 0.05, 0.5, 0.4, 0.03, 0.02, -0.05, 0.46},
                                    {1.7, -2.3, 0.05, 0.2, 0.4, 0.03, 0.02, -0.05, 0.19}};
  for (const double *base : cases) {
    auto eval = [](const double *v, FarFieldVelocity &u, FarFieldPressure &p) {
      phixy(v[0], v[1], 1.4, v[2], v[3], v[4], v[5], v[6], v[7], u);
      pifar(v[0], v[1], 1.4, 1.0 / 1.4, 2.5, v[2], v[3], v[8], v[4], v[5], v[6], v[7], p);
    };
    FarFieldVelocity u0;
    FarFieldPressure p0;
    eval(base, u0, p0);
    for (int k = 0; k < FF_NDIR; ++k) {
      double v[FF_NDIR];
      std::copy(base, base + FF_NDIR, v);
      const double h = 1e-6;
      // The Mach-number direction is M^2.
      auto set = [&](double d) {
        std::copy(base, base + FF_NDIR, v);
        if (k == FF_M2)
          v[3] = std::sqrt(base[3] * base[3] + d);
        else
          v[k] += d;
      };
      FarFieldVelocity up, dn;
      FarFieldPressure pu, pd;
      set(h);
      eval(v, up, pu);
      set(-h);
      eval(v, dn, pd);
      EXPECT_NEAR(u0.dU[k], (up.U - dn.U) / (2 * h), 1e-7) << k;
      EXPECT_NEAR(u0.dV[k], (up.V - dn.V) / (2 * h), 1e-7) << k;
      EXPECT_NEAR(p0.dP[k], (pu.P - pd.P) / (2 * h), 1e-7) << k;
      // Second derivatives: the x- and y-derivatives along k.
      EXPECT_NEAR(u0.dUx[k], (up.dU[FF_X] - dn.dU[FF_X]) / (2 * h), 1e-6) << k;
      EXPECT_NEAR(u0.dUy[k], (up.dU[FF_Y] - dn.dU[FF_Y]) / (2 * h), 1e-6) << k;
      EXPECT_NEAR(u0.dVx[k], (up.dV[FF_X] - dn.dV[FF_X]) / (2 * h), 1e-6) << k;
      EXPECT_NEAR(u0.dVy[k], (up.dV[FF_Y] - dn.dV[FF_Y]) / (2 * h), 1e-6) << k;
    }
  }
  // Low freestream speed: the series value, close to the exact form.
  FarFieldPressure ps;
  pifar(1.7, -2.3, 1.4, 1.0 / 1.4, 2.5, 0.05, 0.2, 0.19, 0.4, 0.03, 0.02, -0.05, ps);
  FarFieldVelocity uv;
  phixy(1.7, -2.3, 1.4, 0.05, 0.2, 0.4, 0.03, 0.02, -0.05, uv);
  const double q2 = std::pow(std::cos(0.05) + uv.U, 2) + std::pow(std::sin(0.05) + uv.V, 2);
  const double exact = (1.0 / 1.4) * (std::pow(1.0 - 0.19 * 0.19 * q2 / 5.0, 3.5) - 1.0);
  EXPECT_NEAR(ps.P, exact, 1e-4 * std::fabs(exact));
  EXPECT_NE(ps.P, exact);
}

// The far-field match takes the strength velocities of its differences in
// alpha and Mach number from the lighter evaluation: they must be the full
// model's numbers bit for bit, or the match's rows change.
TEST(NewtonStep, FarFieldStrengthVelocitiesAreTheFullModels)
{
  struct Point {
    double x, y, alfa, minf, circ, srce, doux, douy;
  };
  const Point points[] = {
      {1.7, -2.3, 0.05, 0.5, 0.4, 0.03, 0.02, -0.05}, // compressible, all strengths
      {-40.0, 3.0, -0.1, 0.0, 0.0, 0.0, 0.0, 0.0},    // incompressible, no strengths
      {12.0, 25.0, 0.2, 0.85, -1.2, 0.1, -0.3, 0.4},  // near-sonic freestream
      {0.3, 1e-3, 1e-6, 0.15, 0.22, 0.0, 1e-4, 0.0},
  };
  const int dirs[3] = {FF_DOUX, FF_DOUY, FF_SRCE};
  for (const Point &p : points) {
    FarFieldVelocity full;
    phixy(p.x, p.y, 1.4, p.alfa, p.minf, p.circ, p.srce, p.doux, p.douy, full);
    double du[3], dv[3];
    phixy_strengths(p.x, p.y, 1.4, p.alfa, p.minf, p.circ, p.srce, p.doux, p.douy, du, dv);
    for (int m = 0; m < 3; ++m) {
      EXPECT_EQ(du[m], full.dU[dirs[m]]) << p.x << " " << p.y << " strength " << m;
      EXPECT_EQ(dv[m], full.dV[dirs[m]]) << p.x << " " << p.y << " strength " << m;
    }
  }
}

TEST(NewtonStep, PrescribedPressureFile)
{
  struct Case {
    const char *name;
    const char *file; // nullptr: no file
    int status;
    std::string message; // printed (empty: nothing)
  } cases[] = {
      {"MissingFile", nullptr, AF_OK, "FFBC2: no file ffbc.$: no prescribed pressure"},
      {"NoLiftCoefficient", "! only a comment\n\n", AF_STOP, "FFBC2: No lift coefficient in ffbc.$ line 3"},
      {"Text", "0\n1 2 3\nabc def ghi\n", AF_STOP, "FFBC2: Unreadable line in ffbc.$ line 3: abc: no number"},
      // A decimal comma would give a number's first part.
      {"DecimalComma", "0\n1 2,5 3\n", AF_STOP,
       "FFBC2: Unreadable line in ffbc.$ line 2: a decimal comma in 2,5 (a number takes a decimal point; a "
       "comma separates two numbers)"},
      {"LiftWithADecimalComma", "0,5 ! lift\n", AF_STOP,
       "FFBC2: Unreadable lift coefficient in ffbc.$ line 1: a decimal comma in 0,5 (a number takes a "
       "decimal point; a comma separates two numbers)"},
      {"LiftThatIsAWord", "lift\n", AF_STOP,
       "FFBC2: Unreadable lift coefficient in ffbc.$ line 1: lift: no number"},
      {"Matching", "# lift\n0\n-10 2 0\n20 2 0\n\n-10 -1 0\n20 -1 0\n999\n", AF_OK, ""},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    flat_plate(7, true);
    const std::string c = scratch("flat");
    std::remove(("ffbc." + c).c_str());
    if (tc.file != nullptr)
      write_file("ffbc." + c, tc.file);
    const RunResult r = run_in_child([] {
      if (setup() != AF_OK)
        return 9;
      const int st = setbc();
      if (st != AF_OK)
        return st;
      // A second call warns no more; the matching data leave uniform flow
      // without residual.
      if (setup() != AF_OK || setbc() != AF_OK)
        return 8;
      for (int i = 2; i < II(); ++i)
        if (std::fabs(rhs.RHS(1, 1, i)) > 1e-14 || std::fabs(rhs.RHS(JJ(), 1, i)) > 1e-14) {
          std::printf("residual %g %g\n", rhs.RHS(1, 1, i), rhs.RHS(JJ(), 1, i));
          return 7;
        }
      return st;
    });
    EXPECT_EQ(r.status, tc.status) << r.out;
    std::string expected = tc.message;
    if (const auto at = expected.find('$'); at != std::string::npos)
      expected.replace(at, 1, c);
    EXPECT_EQ(r.out, expected.empty() ? "" : " " + expected + "\n");
  }
}

TEST(NewtonStep, PrescribedPressureBlockOverflow)
{
  flat_plate(7, true);
  const std::string c = scratch("flat");
  std::string file = "0.5\n";
  for (int k = 0; k < 501; ++k)
    file += std::to_string(k * 0.01) + " 2 0\n";
  write_file("ffbc." + c, file);
  Terminal t;
  ASSERT_EQ(setup(), AF_OK);
  EXPECT_EQ(setbc(), AF_OK);
  EXPECT_NE(t.output().find(" FFBC2: Farfield Cp array overflow.\n"), std::string::npos);
}

TEST(NewtonStep, WallShapeFileBlocks)
{
  // Residual -(y - y_wall) of the top and bottom rows at station 4 (the
  // grid's walls stand at y = 2 and y = -1).
  std::string full_top;
  for (int k = 0; k < 501; ++k)
    full_top += std::to_string(-10.0 + 0.06 * k) + " 2.5\n";
  struct Case {
    const char *name;
    std::string file;
    double top, bottom;
  } cases[] = {
      {"OnePointBlockIsStraight", "0 3\n\n-5 -1.5\n5 -1.5\n", 0.0, -0.5},
      {"Terminator", "# walls\n-5 2.5\n5 2.5\n999 999\n! bottom\n-5 -1.5\n5 -1.5\n", 0.5, -0.5},
      {"FullBlockWithoutTerminator", full_top + "-5 -0.5\n5 -0.5\n", 0.5, 0.5},
      {"ShortLineEndsTheBlock", "-5 2.5\n5 2.5\n7\n-5 -1.5\n5 -1.5\n", 0.5, -0.5},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    flat_plate(6, true);
    write_file("xywall." + scratch("flat"), tc.file);
    {
      Terminal quiet;
      ASSERT_EQ(setup(), AF_OK);
    }
    ASSERT_EQ(ffbc1(true), AF_OK);
    EXPECT_NEAR(rhs.RHS(JJ(), 1, 4), tc.top, 1e-12);
    EXPECT_NEAR(rhs.RHS(1, 1, 4), tc.bottom, 1e-12);
  }
}

// A line of the wall file whose items do not read whole would end its
// block without a word, or give a number's first part: the run stops with
// the file, the line and the item.
TEST(NewtonStep, WallShapeFileLineThatDoesNotReadWholeStops)
{
  const struct {
    const char *name;
    const char *file;
    std::string line; // printed after " FFBC1: Unreadable line in xywall.<case> line "
  } cases[] = {
      {"DecimalComma", "-5 2.5\n5 2,5\n",
       "2: a decimal comma in 2,5 (a number takes a decimal point; a comma separates two numbers)"},
      {"DecimalCommaInTheBottomBlock", "-5 2.5\n5 2.5\n999 999\n-5,0 -1.5\n",
       "4: a decimal comma in -5,0 (a number takes a decimal point; a comma separates two numbers)"},
      {"Word", "-5 2.5\nfive 2.5\n", "2: five: no number"},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    flat_plate(6, true);
    const std::string c = scratch("flat");
    write_file("xywall." + c, tc.file);
    {
      Terminal quiet;
      ASSERT_EQ(setup(), AF_OK);
    }
    Terminal t;
    EXPECT_EQ(ffbc1(true), AF_STOP);
    EXPECT_EQ(t.output(), " FFBC1: Unreadable line in xywall." + c + " line " + tc.line + "\n");
  }
}

TEST(NewtonStep, SupersonicFarFieldReportsSubsonicStretches)
{
  // Top boundary pressures above the sonic one at stations 4 and 5, the
  // bottom one at station 7 only.
  for (int iffbc : {4, 5}) {
    SCOPED_TRACE(iffbc);
    flat_plate(iffbc, true);
    Terminal t;
    ASSERT_EQ(setup(), AF_OK);
    const std::string setup_out = t.output();
    const double sub = 1.05 * PSTAR - P0;
    for (int i : {4, 5})
      c01.PGRID(i, JJ()) = sub;
    c01.PGRID(7, 1) = sub;
    const auto before_store = std::make_unique<Abc>();
    Abc &before = *before_store;
    before = abc;
    ASSERT_EQ(ffbc4(), AF_OK);
    EXPECT_EQ(t.output().substr(setup_out.size()), " Subsonic top boundary starts at I = 4\n"
                                                   " Subsonic top boundary ends   at I = 6\n"
                                                   " Subsonic bottom boundary starts at I = 7\n"
                                                   " Subsonic bottom boundary ends   at I = 8\n");
    // The pressure part of the boundary rows: none at subsonic stations
    // and for walls, dnu/dp times half the set-up's row elsewhere.
    EXPECT_EQ(abc.A.NC1(JJ(), 4), 0.0);
    EXPECT_EQ(abc.A.NC2(1, 7), 0.0);
    if (iffbc == 5) {
      EXPECT_EQ(abc.A.NC1(JJ(), 3), 0.0);
      EXPECT_EQ(abc.A.NC2(1, 3), 0.0);
    } else {
      const double p = before.A.NC1(JJ(), 3);
      ASSERT_NE(p, 0.0);
      EXPECT_LT(abc.A.NC1(JJ(), 3) / p, 0.0); // the wave angle falls as the pressure rises
      EXPECT_NEAR(abc.A.NC1(JJ(), 3) / p, abc.A.NC2(1, 3) / before.A.NC2(1, 3), 1e-12);
    }
    // Uniform flow elsewhere: the boundary streamlines follow the freestream.
    EXPECT_NEAR(rhs.RHS(JJ(), 1, 3), 0.0, 1e-12);
  }
}

TEST(NewtonStep, WakeRowsAccumulateFromTheTrailingEdge)
{
  flat_plate(3, true);
  {
    Terminal quiet;
    ASSERT_EQ(setup(), AF_OK);
    ASSERT_EQ(setbc(), AF_OK);
  }
  for (int i = 6; i <= 9; ++i)
    rhs.RHS(2, 1, i) = i;
  const auto before_store = std::make_unique<Abc>();
  Abc &before = *before_store;
  before = abc;
  skutta();
  // Trailing edge 6: stations 8 and 9 sum their row with the one before,
  // station 7 takes the trailing-edge closure.
  EXPECT_EQ(rhs.RHS(2, 1, 9), 17.0);
  EXPECT_EQ(rhs.RHS(2, 1, 8), 15.0);
  EXPECT_EQ(rhs.RHS(2, 1, 7), 7.0);
  EXPECT_EQ(abc.B.NW(2, 9), before.A.NW(2, 8));
  EXPECT_EQ(abc.B.NN2(2, 8), before.A.NN2(2, 7));
  EXPECT_EQ(abc.B.NW(2, 7), -before.A.NW(2, 6));
  EXPECT_EQ(abc.B.NN2(2, 7), before.A.NN2(2, 6));
}

} // namespace
