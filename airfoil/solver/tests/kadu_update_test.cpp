// The end of a Newton iteration on the NACA 0012 case: the global rows and
// their solve, the relaxed update and the forces.

#include "af_grid.h"
#include "af_param.h"
#include "af_test_util.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_geom.h"
#include "kadu_naca_fixture.h"
#include "kadu_newton.h"
#include "kadu_solve.h"
#include "kadu_state.h"
#include "kadu_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

const double UPDATE_PI = std::acos(-1.0);

// Reads the case and runs the set-up of the program.
bool start_case(const std::string &name)
{
  const char *argv[] = {"kadu", name.c_str()};
  af_set_args(2, argv);
  kadu_clear_blocks();
  int unit = 1;
  return input(unit, "kdat." + name) == AF_OK && init() == AF_OK;
}

// One iteration up to the block solve.
bool assemble_and_solve()
{
  ITOT += 1;
  if (mfcalc() || ncalc() || blnorm() || setht())
    return false;
  WSETUP = 0.0;
  if (setup0())
    return false;
  WSETUP = c21.C21B;
  return setup() == AF_OK && setbc() == AF_OK && solve() == AF_OK;
}

// The NACA fixture at M 0.15 (codes 3 4 5 7), set up and iterated `n`
// times, then assembled and solved once more.
class NacaIteration : public ::testing::Test
{
protected:
  void start(int n, double alpha = 0.0, const MsParams *p = nullptr)
  {
    name_ = scratch("nacait");
    ASSERT_TRUE(fill_naca_state(141, 32, alpha, 0.15, 0.0, name_));
    ASSERT_EQ(output(1, "kdat." + name_), AF_OK);
    ASSERT_EQ(mswrit(2, "kadu." + name_, 1, p ? *p : naca_params(alpha, 0.15, 0.0)), AF_OK);
    Terminal term;
    ASSERT_TRUE(start_case(name_));
    for (int k = 0; k < n; ++k) {
      ASSERT_TRUE(assemble_and_solve());
      ASSERT_EQ(update(true), AF_OK);
      if (c10.LREGRID) {
        ASSERT_EQ(smove(-4, PSISPN, 0.4 * RHOINF), AF_OK);
      }
    }
    ASSERT_TRUE(assemble_and_solve());
  }
  std::string name_;
};

// Snapshot of everything the update may change.
struct Snapshot {
  std::vector<char> r, s, i;
  double rlx[5];
  void take()
  {
    r.assign(reinterpret_cast<char *>(&statr), reinterpret_cast<char *>(&statr) + sizeof statr);
    s.assign(reinterpret_cast<char *>(&stats), reinterpret_cast<char *>(&stats) + sizeof stats);
    i.assign(reinterpret_cast<char *>(&stati), reinterpret_cast<char *>(&stati) + sizeof stati);
    const double v[5] = {c09.RLX, c09.RLXS, c09.RLXR, c09.RLXQ, c09.RLXV};
    std::memcpy(rlx, v, sizeof rlx);
  }
};

TEST_F(NacaIteration, UpdateWithoutApplyComputesTheSameFactorsAndChangesNothingElse)
{
  start(1);
  Snapshot before;
  before.take();
  double measures[6];
  {
    Terminal term;
    ASSERT_EQ(update(false), AF_OK);
    EXPECT_EQ(term.output(), "");
    const double m[6] = {RMSDA, RMSDR, RMSDV, DAMAX, DRMAX, DVMAX};
    std::memcpy(measures, m, sizeof measures);
  }
  // Only the six measures (words 75-80) may differ from the state before.
  for (int w = 75; w <= 80; ++w)
    stats.RSTATE(w) = reinterpret_cast<const double *>(before.s.data())[w - 1];
  Snapshot after;
  after.take();
  EXPECT_TRUE(before.r == after.r);
  EXPECT_TRUE(before.s == after.s);
  EXPECT_TRUE(before.i == after.i);
  EXPECT_FALSE(c10.LREGRID);
  const double rlx = c09.RLX, rlxr = c09.RLXR, rlxq = c09.RLXQ;
  Terminal term;
  ASSERT_EQ(update(true), AF_OK);
  EXPECT_EQ(c09.RLX, rlx);
  EXPECT_EQ(c09.RLXR, rlxr);
  EXPECT_EQ(c09.RLXQ, rlxq);
  const double m[6] = {RMSDA, RMSDR, RMSDV, DAMAX, DRMAX, DVMAX};
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(m[k], measures[k]) << k;
  EXPECT_NE(term.output().find("rms(dR): "), std::string::npos);
}

// The relaxation limits on a hand-made change column (no global variables).
TEST_F(NacaIteration, RelaxationLimitsAndTheirReportLines)
{
  start(0);
  c03.NCCODE = 0;
  c03.NGVAR = 0;
  c03.NRHS = 1;
  auto clear_changes = [] {
    for (int i = 1; i <= II(); ++i)
      for (int r = 1; r <= NSX; ++r)
        rhs.RHS(r, 1, i) = 0.0;
  };
  const int jj = JJ();
  // No limit active: RLX 1 and no line 1-5.
  clear_changes();
  {
    Terminal term;
    ASSERT_EQ(update(false), AF_OK);
    EXPECT_EQ(c09.RLX, 1.0);
    EXPECT_EQ(RMSDA, 0.0);
    EXPECT_EQ(RMSDR, 0.0);
    EXPECT_EQ(term.output(), "");
  }
  // +40 % density in one cell.
  clear_changes();
  rhs.RHS(jj + 5, 1, 60) = 0.4 * RHOC(60, 5);
  {
    Terminal term;
    ASSERT_EQ(update(true), AF_OK);
    EXPECT_DOUBLE_EQ(c09.RLXR, 0.625);
    EXPECT_NEAR(DRMAX, 0.4, 1e-15);
    const std::string out = term.output();
    EXPECT_EQ(out.rfind("\n RLXR: 0.625000\n\n", 0), 0u) << out;
    EXPECT_NE(out.find("  Max(dR): 0.400E+00  at   60   5\n"), std::string::npos) << out;
  }
  // A cell speed far above its bound lowers RLXQ.
  ASSERT_TRUE(assemble_and_solve());
  c03.NCCODE = 0;
  c03.NGVAR = 0;
  c03.NRHS = 1;
  clear_changes();
  rhs.RHS(jj + 7, 1, 70) = -0.2 * RHOC(70, 7); // within the density bound
  rhs.RHS(8, 1, 70) = -0.9 * std::hypot(statr.X(70, 8) - statr.X(70, 7), statr.Y(70, 8) - statr.Y(70, 7));
  {
    Terminal term;
    ASSERT_EQ(update(false), AF_OK);
    EXPECT_LT(c09.RLXQ, 1.0);
    EXPECT_EQ(c09.RLXR, 1.0);
    EXPECT_EQ(c09.RLX, c09.RLXQ);
  }
}

// The boundary-layer limit on a hand-made viscous change column.
TEST_F(NacaIteration, BoundaryLayerChangeOfSixTimesTheMomentumThicknessHalvesTheStep)
{
  start(0);
  c03.NCCODE = 0;
  c03.NGVAR = 0;
  c03.NRHS = 1;
  c10.LVISC = true;
  const int jj = JJ(), ii = II();
  for (int i = 1; i <= ii; ++i) {
    for (int r = 1; r <= NSX; ++r)
      rhs.RHS(r, 1, i) = 0.0;
    for (int s = 1; s <= 2; ++s) {
      THETA(i, s) = 1e-3;
      DSTAR(i, s) = 2e-3;
      CTAU(i, s) = 0.03;
      UEDGE(i, s) = QINF;
      c11.H0(i, s) = HTINF;
    }
  }
  ITRANS(1) = ITRANS(2) = c14.ILE(1) + 1;
  const int iw = c14.ITE(1) + 5, side = 2;
  rhs.RHS(2 * jj + 3 * (side - 1) + 1, 1, iw) = 6.0 * THETA(iw, side);
  rhs.RHS(2 * jj + 3 * (side - 1) + 2, 1, iw) = -1.8 * 0.5 * DSTAR(iw, side); // within its bound
  Terminal term;
  ASSERT_EQ(update(true), AF_OK);
  EXPECT_DOUBLE_EQ(c09.RLXV, 0.5);
  EXPECT_DOUBLE_EQ(c09.RLX, 0.5);
  EXPECT_DOUBLE_EQ(DVMAX, 6.0);
  const std::string out = term.output();
  EXPECT_NE(out.find("\n RLXV: 0.500000    T clamped at I = " + std::to_string(iw) + ", side   2\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("        rms(dV): "), std::string::npos);
  EXPECT_NEAR(THETA(iw, side), 4e-3, 1e-15);
}

TEST_F(NacaIteration, GlobalRowsAndTheirSolve)
{
  MsParams p = naca_params(0.0, 0.15, 0.0);
  // Angle of attack alone, driven to 3 degrees.
  p.NVAR = p.NCON = 1;
  p.IGVAR[0] = 4;
  p.IGCON[0] = 5;
  p.ALFAin = 3.0 * UPDATE_PI / 180.0;
  start(0, 0.0, &p);
  ASSERT_EQ(globit(), AF_OK);
  EXPECT_NEAR(c04.DALFA, 3.0 * UPDATE_PI / 180.0, 1e-15);
  EXPECT_EQ(c06.DGLOB(0), 0.0);
  EXPECT_EQ(c04.DCIRC, 0.0);

  // Mass flow driven by the Mach number.
  c05.KALFA = 0;
  c05.KMASS = 2;
  c03.IGCON(1) = 15;
  c07.MACHIN = 0.3;
  ASSERT_EQ(globit(), AF_OK);
  EXPECT_NEAR(c04.DMASS, c07.FFLIN(4) * (0.09 - MINF * MINF), 1e-15);

  // No variables: nothing solved, every change zero.
  c03.NCCODE = 0;
  c03.NGVAR = 0;
  c03.NRHS = 1;
  c05.KMASS = 0;
  ASSERT_EQ(globit(), AF_OK);
  EXPECT_EQ(c04.DMASS, 0.0);
  EXPECT_EQ(c04.DALFA, 0.0);
}

// The far-field rows hold the derivatives of the least-squares functional
// of the outer streamlines' normal velocity (checked with the field
// columns and the grid rotation set to zero, so that column 1 is the
// functional itself).
TEST_F(NacaIteration, FarFieldMatchRowsAgainstDifferences)
{
  start(2, 2.0);
  for (int i = 1; i <= II(); ++i)
    for (int c = 1; c <= c03.NRHS; ++c)
      for (int r = 1; r <= NSX; ++r)
        rhs.RHS(r, c, i) = 0.0;
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i)
      c01.DXROT(i, j) = c01.DYROT(i, j) = 0.0;
  // A zero-length segment on the bottom streamline adds nothing.
  statr.X(3, 1) = statr.X(2, 1);
  statr.Y(3, 1) = statr.Y(2, 1);
  auto rows = [](double out[3][NGLX + 1]) {
    for (int r = 1; r <= 3; ++r)
      for (int c = 0; c <= NGLX; ++c)
        c06.GCJAC(r, c) = 0.0;
    dbcon(1, 2, 3);
    for (int r = 1; r <= 3; ++r)
      for (int c = 0; c <= NGLX; ++c)
        out[r - 1][c] = c06.GCJAC(r, c);
  };
  static double base[3][NGLX + 1], plus[3][NGLX + 1], minus[3][NGLX + 1];
  rows(base);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c <= NGLX; ++c)
      ASSERT_TRUE(std::isfinite(base[r][c]));
  struct Var {
    double *value;
    int col;
  };
  const Var vars[] = {
      {&DOUX, c05.KDOUX}, {&DOUY, c05.KDOUY}, {&SRCE, c05.KSRCE}, {&CIRC, c05.KCIRC}, {&ALFA, c05.KALFA}};
  for (const Var &v : vars) {
    const double h = 1e-5, v0 = *v.value;
    *v.value = v0 + h;
    rows(plus);
    *v.value = v0 - h;
    rows(minus);
    *v.value = v0;
    for (int r = 0; r < 3; ++r) {
      const double fd = -(plus[r][1] - minus[r][1]) / (2 * h);
      EXPECT_NEAR(base[r][v.col], fd, 1e-6 * (1.0 + std::fabs(fd))) << "row " << r << " column " << v.col;
    }
  }
  // The Mach number through the mass-flow column.
  const double m2 = MINF * MINF, h = 1e-6, m0 = MINF;
  MINF = std::sqrt(m2 + h);
  rows(plus);
  MINF = std::sqrt(m2 - h);
  rows(minus);
  MINF = m0;
  for (int r = 0; r < 3; ++r) {
    const double fd = -(plus[r][1] - minus[r][1]) / (2 * h) / c07.FFLIN(4);
    EXPECT_NEAR(base[r][0], fd, 1e-5 * (1.0 + std::fabs(fd))) << "row " << r;
  }
}

TEST_F(NacaIteration, ReynoldsRowsKeepTheReynoldsNumberWhenInviscidAndStayFiniteWithoutLift)
{
  MsParams p = naca_params(0.0, 0.15, 0.0);
  p.NVAR = p.NCON = 1;
  p.IGVAR[0] = 10;
  p.IGCON[0] = 17;
  start(0, 0.0, &p);
  ASSERT_EQ(globit(), AF_OK);
  EXPECT_EQ(c04.DREYN, 0.0);
  // Re*sqrt(CL) on a viscous case past its first iteration, with a
  // negative lift (higher pressure on the upper wall).
  c03.IGCON(1) = 18;
  c07.REYNIN = 1e6;
  ITOT = 2;
  for (int i = c14.ILE(1); i <= c14.ITE(1); ++i)
    c01.PGRID(i, c14.JW1(1)) += 0.01;
  Terminal term;
  ASSERT_EQ(globit(), AF_OK);
  EXPECT_EQ(term.output(), " GLOBIT: Transient CL < 0\n");
  EXPECT_LT(LIFT, 0.0);
  EXPECT_TRUE(std::isfinite(c04.DREYN));
  EXPECT_NE(c04.DREYN, 0.0);
}

TEST_F(NacaIteration, FarFieldStrengthsAreFrozenWithoutTheDoubletFarField)
{
  start(0);
  c03.IFFBC = 3;
  ASSERT_EQ(globit(), AF_OK);
  EXPECT_EQ(c04.DDOUX, 0.0);
  EXPECT_EQ(c04.DDOUY, 0.0);
  EXPECT_EQ(c04.DSRCE, 0.0);
}

TEST_F(NacaIteration, DependentConstraintsAreReportedAndChangeNothing)
{
  MsParams p = naca_params(0.0, 0.15, 0.0);
  p.NVAR = p.NCON = 2;
  p.IGVAR[0] = 3;
  p.IGVAR[1] = 4;
  p.IGCON[0] = 5;
  p.IGCON[1] = 5;
  start(0, 0.0, &p);
  const double alfa = ALFA, circ = CIRC;
  Terminal term;
  ASSERT_EQ(update(true), AF_OK);
  // Two equal rows: none is empty, so no constraint is named.
  EXPECT_EQ(term.output().rfind(" GLOBIT: Singular global system\n", 0), 0u) << term.output();
  EXPECT_EQ(ALFA, alfa);
  EXPECT_EQ(CIRC, circ);
  EXPECT_TRUE(std::isfinite(RMSDR));
  // An enthalpy-jump row without its variable is empty and is named.
  c03.IGCON(2) = 2;
  Terminal term2;
  ASSERT_EQ(globit(), AF_OK);
  EXPECT_EQ(term2.output(), " GLOBIT: Singular global system 2\n");
  EXPECT_EQ(c04.DALFA, 0.0);
  EXPECT_EQ(c04.DCIRC, 0.0);
}

// A mass flow above the choking flux of the freestream has no Mach number:
// the freestream stays as it was and the failed iteration is reported.
TEST_F(NacaIteration, MassFlowAboveChokingKeepsTheFreestream)
{
  // Five times the freestream flux: above the choking flux (about 3.9
  // times it at Mach 0.15).
  for (double factor : {5.0}) {
    MsParams p = naca_params(0.0, 0.15, 0.0);
    p.NVAR = p.NCON = 1;
    p.IGVAR[0] = 4;
    p.IGCON[0] = 5;
    start(0, 0.0, &p);
    // The mass flow as the variable, driven to the present Mach number.
    c05.KALFA = 0;
    c05.KMASS = 2;
    c03.IGCON(1) = 15;
    c07.MACHIN = MINF;
    const double minf = MINF, rhoinf = RHOINF, qinf = QINF;
    for (int j = 1; j < JJ(); ++j)
      c11.MFLOW(j) *= factor;
    Terminal term;
    ASSERT_EQ(update(true), AF_OK);
    const std::string out = term.output();
    EXPECT_EQ(out.rfind(" UPDATE: New freestream Mach iteration failed.  dR = ", 0), 0u) << out;
    EXPECT_EQ(MINF, minf);
    EXPECT_EQ(RHOINF, rhoinf);
    EXPECT_EQ(QINF, qinf);
    EXPECT_NE(out.find("  dMinf  : 0.000E+00"), std::string::npos) << out;
    for (int j = 1; j < JJ(); ++j)
      for (int i = 1; i < II(); ++i)
        ASSERT_TRUE(std::isfinite(RHOC(i, j)));
  }
}

TEST_F(NacaIteration, ForcesIgnoreAConstantPressureAndHaveNoDiskOrWaveDrag)
{
  start(5, 2.0);
  ASSERT_EQ(ldcalc(), AF_OK);
  ASSERT_EQ(dwcalc(), AF_OK);
  ASSERT_EQ(dvcalc(), AF_OK);
  const double lift = LIFT, cdp = CDP, cm = CMOM;
  EXPECT_GT(lift, 0.0);
  EXPECT_EQ(FXDISK, 0.0);
  EXPECT_EQ(FYDISK, 0.0);
  EXPECT_EQ(FMDISK, 0.0);
  EXPECT_EQ(CDW, 0.0);
  EXPECT_EQ(DMDISK, 0.0);
  EXPECT_EQ(CDDISK, 0.0);
  EXPECT_EQ(CDV, 0.0);
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i)
      c01.PGRID(i, j) += 0.37;
  ASSERT_EQ(ldcalc(), AF_OK);
  EXPECT_NEAR(LIFT, lift, 1e-12);
  EXPECT_NEAR(CDP, cdp, 1e-12);
  EXPECT_NEAR(CMOM, cm, 1e-12);
}

// The wall pressures that the linearisation predicts with the solved
// changes are those of the next assembly, to second order in the change.
TEST_F(NacaIteration, WallPressureLinearisationPredictsTheNextState)
{
  start(3, 2.0);
  Terminal term;
  const int n = 1, i0 = c14.ILE(n) + 10, i1 = c14.ITE(n) - 10;
  ASSERT_EQ(update(true), AF_OK);
  ASSERT_FALSE(c10.LREGRID);
  std::vector<double> pred, old;
  double g1[NGLX + 1], g2[NGLX + 1];
  for (int i = i0; i <= i1; i += 7) {
    double p1, p2;
    pwlin(i, n, p1, p2, g1, g2, true);
    double s1 = -g1[1], s2 = -g2[1];
    for (int k = 2; k <= c03.NRHS; ++k) {
      s1 += g1[k] * c06.DGLOB(k - 1);
      s2 += g2[k] * c06.DGLOB(k - 1);
    }
    pred.push_back(p1 + c09.RLX * s1);
    pred.push_back(p2 + c09.RLX * s2);
    old.push_back(p1);
    old.push_back(p2);
  }
  ASSERT_TRUE(assemble_and_solve());
  double change = 0.0, miss = 0.0;
  std::size_t k = 0;
  for (int i = i0; i <= i1; i += 7)
    for (int j : {c14.JW1(n), c14.JW2(n)}) {
      change = std::max(change, std::fabs(c01.PGRID(i, j) - old[k]));
      miss = std::max(miss, std::fabs(c01.PGRID(i, j) - pred[k]));
      ++k;
    }
  EXPECT_GT(change, 1e-7);
  EXPECT_LT(miss, 0.02 * change);
}

} // namespace
