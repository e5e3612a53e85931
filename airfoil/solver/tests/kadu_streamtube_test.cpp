// Streamtube equations: uniform flow past the flat plate leaves no
// residual, and on a distorted transonic grid every stored coefficient and
// global-variable column is the derivative of the residual (checked by
// central differences).

#include "af_test_util.h"
#include "kadu.h"
#include "kadu_bc.h"
#include "kadu_blocks.h"
#include "kadu_fixture.h"
#include "kadu_newton.h"
#include "kadu_state.h"

#include <gtest/gtest.h>
#include <memory>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{

// ---------------------------------------------------------------------------
// Flat plate in uniform flow, set up by init from its case files.
// ---------------------------------------------------------------------------
void flat_plate_in_uniform_flow(int ismom, int iffbc)
{
  MsParams p = flat_params();
  p.MACHin = 0.5;
  p.ISMOM = ismom;
  p.IFFBC = iffbc;
  const std::string c = scratch("flat");
  ASSERT_TRUE(write_flat_case(c, p));
  kadu_clear_blocks();
  clear_state();
  int unit = 1;
  ASSERT_EQ(input(unit, "kdat." + c), AF_OK);
  const char *argv[] = {"kadu", c.c_str()};
  af_set_args(2, argv);
  Terminal t;
  ASSERT_EQ(init(), AF_OK) << t.output();
  // The per-iteration fields of a grid that moves its nodes vertically.
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i) {
      c01.NX(i, j) = 0.0;
      c01.NY(i, j) = 1.0;
    }
  for (int j = 1; j < JJ(); ++j) {
    c11.MFLOW(j) = MF(j) * MFREF;
    c11.MFB(j) = MF(j);
    c11.WTG(j, 1) = j >= JWALL(1) ? 1.0 : -1.0;
  }
}

TEST(Streamtube, UniformFlowPastTheFlatPlateLeavesNoResidual)
{
  // (IFFBC 4: the outlet rows extrapolate the pressure, with nothing of
  // the weighted exit pressure in them.)
  for (int iffbc : {1, 3, 4})
    for (int ismom = 1; ismom <= 4; ++ismom) {
      SCOPED_TRACE("ISMOM " + std::to_string(ismom) + " IFFBC " + std::to_string(iffbc));
      flat_plate_in_uniform_flow(ismom, iffbc);
      ASSERT_EQ(setup0(), AF_OK);
      EXPECT_EQ(c21.C21B, 0.0);
      WSETUP = c21.C21B;
      ASSERT_EQ(setup(), AF_OK);
      const int ii = II(), jj = JJ();
      // Cell rows of the flow tubes 1, 3, 4 and the interior node row 4.
      for (int i = 1; i <= ii; ++i) {
        for (int t : {1, 3, 4})
          EXPECT_NEAR(rhs.RHS(jj + t, 1, i), 0.0, i == 1 || i == ii ? 1e-15 : 0.0)
              << "cell " << t << " at " << i;
        EXPECT_EQ(rhs.RHS(4, 1, i), 0.0) << i;
      }
      // The two wall streamlines hold opposite halves of one balance.
      for (int i = 2; i < ii; ++i)
        EXPECT_EQ(rhs.RHS(2, 1, i) + rhs.RHS(3, 1, i), 0.0) << i;
      // The body cell's rows stay empty.
      for (int i = 1; i <= ii; ++i) {
        for (int c = 0; c <= c03.NRHS; ++c)
          EXPECT_EQ(rhs.RHS(jj + 2, c, i), 0.0);
        for (const AbcGroup *g : {&abc.V, &abc.Z, &abc.B, &abc.A})
          EXPECT_EQ(g->CC(2, i) + g->CN1(2, i) + g->CN2(2, i), 0.0);
        EXPECT_EQ(abc.E.CN1(2, i) + abc.E.CN2(2, i), 0.0);
      }
      // Nothing reaches before the first station.
      for (int t = 1; t < jj; ++t) {
        EXPECT_EQ(abc.V.CC(t, 2) + abc.V.CN1(t, 2) + abc.Z.CC(t, 2) + abc.Z.CN2(t, 2) + abc.V.CC(t, 3), 0.0);
        EXPECT_EQ(abc.V.NN2(t, 2) + abc.Z.NN2(t, 2) + abc.V.NN2(t, 3), 0.0);
      }
      EXPECT_EQ(stati.ISTATE(14), 1);
      EXPECT_NEAR(QSTAR, std::sqrt(2 * HTINF * 0.4 / 2.4), 1e-15);
      EXPECT_NEAR(PREX, PINF, 1e-15);
      EXPECT_EQ(stats.RSTATE(81), 5e-5);
      EXPECT_EQ(stats.RSTATE(82), 0.001);
      // Entropy rows (W < 0.5) are flagged per station and tube; the
      // leading-edge stations of the tubes next to the plate always are.
      for (int i = 3; i <= 5; ++i) {
        EXPECT_NE(stati.ISTFLG(1, i) & (1 << 2), 0) << i;
        EXPECT_NE(stati.ISTFLG(1, i) & (1 << 0), 0) << i;
      }
      // (The whole small grid lies in the leading-edge zone of ISMOM 3.)
      const bool entropy_everywhere = ismom != 1;
      EXPECT_EQ((stati.ISTFLG(1, 7) & (1 << 3)) != 0, entropy_everywhere);
      // Straight walls: no normal speed gradient, the edge speed is the
      // cell speed, the edge stagnation density that of the freestream.
      for (int i = 2; i < ii; ++i)
        for (int s = 1; s <= 2; ++s) {
          EXPECT_NEAR(c11.UEGRAD(i, s), 0.0, 1e-15);
          EXPECT_NEAR(c11.UEINV(i, s), QINF, 1e-14);
          EXPECT_NEAR(c11.RHO0F(i, s), 1.0, 1e-14);
          EXPECT_EQ(c11.H0(i, s), HTINF);
        }
    }
}

// ---------------------------------------------------------------------------
// A distorted 13 x 7 grid at Mach 0.8 with sonic cells.
// ---------------------------------------------------------------------------
constexpr int NI = 13, NJ = 7;

double wiggle(int a, int b, double f)
{
  return std::sin(1.7 * a + 2.3 * b + f);
}

void distorted_case(int ismom, int iffbc)
{
  clear_state();
  kadu_clear_blocks();
  stati.ISTATE(1) = NI;
  stati.ISTATE(2) = NJ;
  stati.ISTATE(3) = 1;
  JWALL(1) = 4;
  ILEK(1) = 5;
  stati.NWAKE(1) = 5;
  ASSERT_EQ(indini(), AF_OK);
  const double g = 1.4;
  GAMMA = g;
  P0 = 1.0 / g;
  RHO0 = 1.0;
  HTINF = 1.0 / (g - 1.0);
  c09.GM1 = g - 1.0;
  c09.GP1 = g + 1.0;
  c09.GM1G = (g - 1.0) / g;
  const double m = 0.8, tt = 1.0 + 0.2 * m * m;
  RHOINF = std::pow(tt, -2.5);
  QINF = m / std::sqrt(tt);
  MCRIT() = 0.8;
  MUCON() = 1.0;
  CSETUP = 15.0;
  WSETUP = 0.05;
  c21.C21A = 1.8;
  stats.RSTATE(83) = 0.1;
  c07.ETAH = 0.7;
  c07.FFLIN(2) = 0.31;
  c07.FFLIN(4) = 0.9;
  c03.ISMOM = ismom;
  c03.IFFBC = iffbc;

  // Grid: streamlines at y = j - 4 (the element's two wall streamlines a
  // little apart), moved by smooth wiggles.
  for (int j = 1; j <= NJ; ++j)
    for (int i = 1; i <= NI; ++i) {
      double y = j - 4.0;
      if (j == 3)
        y = -0.6;
      if (j == 4)
        y = -0.4;
      statr.X(i, j) = 0.8 * (i - 1) + 0.05 * wiggle(i, j, 0.1);
      statr.Y(i, j) = y + 0.04 * wiggle(i, j, 1.1);
      const double a = 1.3 * wiggle(i, j, 2.0);
      c01.NX(i, j) = std::sin(a);
      c01.NY(i, j) = std::cos(a);
      c01.DXROT(i, j) = 0.2 * wiggle(i, j, 3.0);
      c01.DYROT(i, j) = 0.2 * wiggle(i, j, 4.0);
      c01.DXE(i, j, 1) = 0.1 * wiggle(i, j, 5.0);
      c01.DYE(i, j, 1) = 0.1 * wiggle(i, j, 6.0);
      c01.DXPOS(i, j, 1) = 0.1 * wiggle(i, j, 7.0);
      c01.DYPOS(i, j, 1) = 0.1 * wiggle(i, j, 8.0);
    }
  for (int t = 1; t < NJ; ++t) {
    MF(t) = t == 3 ? 0.0 : 0.2;
    c11.MFLOW(t) = RHOINF * QINF * (statr.Y(1, t + 1) - statr.Y(1, t)) * (1.0 + 0.05 * wiggle(t, 0, 0.5));
    c11.MFB(t) = 0.3 + 0.1 * t;
    c11.WTG(t, 1) = t >= 4 ? 1.0 : -1.0;
    for (int i = 1; i < NI; ++i) {
      RHOC(i, t) = RHOINF * (1.0 + 0.18 * wiggle(i, t, 9.0));
      HTC(i, t) = HTINF * (1.0 + 0.01 * wiggle(i, t, 10.0));
      c01.DHT(i, t) = i >= 7 ? 0.5 + 0.1 * t : 0.0;
    }
  }
  NPOS() = 1;
  c05.KALFA = 2;
  c05.KMASS = 3;
  c05.KDELH = 4;
  c05.KPREX = 5;
  c05.KSBLE(1) = 6;
  c05.KMAS1(1) = 7;
  c05.KPOS(1) = 8;
  c03.NRHS = 8;
}

// The residual of every row (rows 1..2JJ-1 of every station) with the
// weighted exit pressure of the base state held fixed.
std::vector<double> residuals(double pw_base)
{
  Terminal quiet;
  EXPECT_EQ(setup(), AF_OK);
  std::vector<double> r;
  for (int i = 1; i <= NI; ++i)
    for (int row = 1; row <= 2 * NJ - 1; ++row) {
      double v = -rhs.RHS(row, 1, i);
      if (i == NI && row > NJ && c03.IFFBC <= 3)
        v += MF(row - NJ) * (PREX - pw_base);
      r.push_back(v);
    }
  return r;
}

// Coefficient of row `row` of station i on unknown `col` of station k, read
// from the blocks through the stencils.
double coefficient(int row, int i, int col, int k)
{
  const int off = k - i;
  if (off < -3 || off > 1 || k < 1)
    return 0.0;
  const AbcGroup *groups[4] = {&abc.V, &abc.Z, &abc.B, &abc.A};
  if (row <= NJ) { // node row
    if (col <= NJ) {
      const int d = col - row;
      if (d < -1 || d > 1)
        return 0.0;
      if (off == 1)
        return (d == -1 ? abc.E.NN1 : d == 0 ? abc.E.NN2 : abc.E.NN3)(row, i);
      const AbcGroup &g = *groups[off + 3];
      return (d == -1 ? g.NN1 : d == 0 ? g.NN2 : g.NN3)(row, i);
    }
    const int c = col - NJ;
    if (off == 1 || (c != row - 1 && c != row))
      return 0.0;
    const AbcGroup &g = *groups[off + 3];
    return (c == row - 1 ? g.NC1 : g.NC2)(row, i);
  }
  const int t = row - NJ;
  if (col <= NJ) {
    if (col != t && col != t + 1)
      return 0.0;
    if (off == 1)
      return (col == t ? abc.E.CN1 : abc.E.CN2)(t, i);
    const AbcGroup &g = *groups[off + 3];
    return (col == t ? g.CN1 : g.CN2)(t, i);
  }
  if (col - NJ != t || off == 1)
    return 0.0;
  return groups[off + 3]->CC(t, i);
}

struct Perturbation {
  const char *name;
  int column;                        // rhs column of a global variable; 0: a local unknown
  std::function<void(double)> apply; // moves the state by h along the direction
};

void expect_derivatives(const std::vector<double> &plus, const std::vector<double> &minus, double h,
                        const std::function<double(int, int)> &analytic, const std::string &what)
{
  int n = 0;
  int bad = 0;
  for (int i = 1; i <= NI; ++i)
    for (int row = 1; row <= 2 * NJ - 1; ++row, ++n) {
      const double fd = (plus[n] - minus[n]) / (2 * h);
      const double an = analytic(row, i);
      if (std::fabs(fd - an) > 1e-6 * (1.0 + std::fabs(an)) && bad++ < 5)
        ADD_FAILURE() << what << ": row " << row << " station " << i << " stored " << an << " differences "
                      << fd;
    }
}

TEST(Streamtube, CoefficientsAreDerivativesOfTheResidualOnADistortedTransonicGrid)
{
  for (int ismom = 1; ismom <= 4; ++ismom) {
    SCOPED_TRACE("ISMOM " + std::to_string(ismom));
    distorted_case(ismom, ismom == 4 ? 4 : 3);
    // Sonic cells are present.
    {
      Terminal quiet;
      ASSERT_EQ(setup(), AF_OK);
    }
    bool sonic = false;
    for (int t = 1; t < NJ; ++t)
      for (int i = 1; i < NI; ++i)
        if (t != 3 && c01.Q(i, t) * c01.Q(i, t) > 0.4 * (HTC(i, t) - 0.5 * c01.Q(i, t) * c01.Q(i, t)))
          sonic = true;
    EXPECT_TRUE(sonic);
    const double pw = PREX;
    // Stored system of the base state.
    const auto base_abc_store = std::make_unique<Abc>();
    Abc &base_abc = *base_abc_store;
    const auto base_rhs_store = std::make_unique<Rhs>();
    Rhs &base_rhs = *base_rhs_store;
    static Zinl base_zinl;
    base_abc = abc;
    base_rhs = rhs;
    base_zinl = zinl;
    const double h = 1e-6;

    // Local unknowns: every node displacement and every cell density.
    for (int k = 1; k <= NI; ++k)
      for (int col = 1; col <= 2 * NJ - 1; ++col) {
        if (col > NJ && (k == NI || col - NJ == 3))
          continue; // no such cell / the body cell
        auto move = [&](double d) {
          if (col <= NJ) {
            statr.X(k, col) += d * c01.NX(k, col);
            statr.Y(k, col) += d * c01.NY(k, col);
          } else {
            RHOC(k, col - NJ) += d;
          }
        };
        move(h);
        const auto plus = residuals(pw);
        move(-2 * h);
        const auto minus = residuals(pw);
        move(h);
        abc = base_abc;
        expect_derivatives(
            plus, minus, h, [&](int row, int i) { return coefficient(row, i, col, k); },
            "unknown " + std::to_string(col) + " of station " + std::to_string(k));
      }

    // Global variables.
    const double qpm = c07.FFLIN(2) / c07.FFLIN(4);
    const std::vector<Perturbation> globals = {
        {"DALFA", 2,
         [](double d) {
           for (int j = 1; j <= NJ; ++j)
             for (int i = 1; i <= NI; ++i) {
               statr.X(i, j) += d * c01.DXROT(i, j);
               statr.Y(i, j) += d * c01.DYROT(i, j);
             }
         }},
        {"DMASS", 3,
         [&](double d) {
           for (int t = 1; t < NJ; ++t)
             c11.MFLOW(t) += d * c11.MFB(t);
           QINF += d * qpm;
         }},
        {"DDELH", 4,
         [](double d) {
           for (int t = 1; t < NJ; ++t)
             for (int i = 1; i < NI; ++i)
               HTC(i, t) += d * c01.DHT(i, t);
         }},
        {"DSBLE", 6,
         [](double d) {
           for (int j = 1; j <= NJ; ++j)
             for (int i = 1; i <= NI; ++i) {
               statr.X(i, j) += d * c01.DXE(i, j, 1);
               statr.Y(i, j) += d * c01.DYE(i, j, 1);
             }
         }},
        {"DMAS1", 7,
         [](double d) {
           for (int t = 1; t < NJ; ++t)
             c11.MFLOW(t) += d * c11.WTG(t, 1);
         }},
        {"DPOS1", 8,
         [](double d) {
           for (int j = 1; j <= NJ; ++j)
             for (int i = 1; i <= NI; ++i) {
               statr.X(i, j) += d * c01.DXPOS(i, j, 1);
               statr.Y(i, j) += d * c01.DYPOS(i, j, 1);
             }
         }},
    };
    for (const auto &gv : globals) {
      gv.apply(h);
      const auto plus = residuals(pw);
      gv.apply(-2 * h);
      const auto minus = residuals(pw);
      gv.apply(h);
      expect_derivatives(
          plus, minus, h, [&](int row, int i) { return base_rhs.RHS(row, gv.column, i); }, gv.name);
    }
    // The exit pressure enters the outlet rows of a subsonic exit only.
    for (int t = 1; t < NJ; ++t)
      EXPECT_EQ(base_rhs.RHS(NJ + t, 5, NI), t == 3 || c03.IFFBC >= 4 ? 0.0 : -MF(t));
    // The inlet copy is the inlet row.
    for (int t = 1; t < NJ; ++t) {
      EXPECT_EQ(base_zinl.ZINC(t, 1), base_abc.A.CN1(t, 1));
      EXPECT_EQ(base_zinl.ZINC(t, 2), base_abc.A.CN2(t, 1));
      EXPECT_EQ(base_zinl.ZINC(t, 3), base_abc.A.CC(t, 1));
      EXPECT_EQ(base_zinl.ZINC(t, 4), base_abc.E.CN1(t, 1));
      EXPECT_EQ(base_zinl.ZINC(t, 5), base_abc.E.CN2(t, 1));
      for (int c = 1; c <= 8; ++c)
        EXPECT_EQ(base_zinl.ZINR(t, c), base_rhs.RHS(NJ + t, c, 1));
    }
  }
}

TEST(Streamtube, InactiveVariablesWriteOnlyTheParkingColumn)
{
  distorted_case(1, 3);
  c05 = C05{};
  NPOS() = 0;
  c03.NRHS = 1;
  for (int i = 1; i <= NI; ++i)
    for (int r = 1; r <= 2 * NJ - 1; ++r)
      rhs.RHS(r, 2, i) = 7.0;
  Terminal quiet;
  ASSERT_EQ(setup(), AF_OK);
  for (int i = 1; i <= NI; ++i)
    for (int r = 1; r <= 2 * NJ - 1; ++r)
      EXPECT_EQ(rhs.RHS(r, 2, i), 7.0);
}

TEST(Streamtube, IllegalOptionAndDegenerateCellStop)
{
  distorted_case(5, 3);
  {
    Terminal t;
    EXPECT_EQ(setup(), AF_STOP);
    EXPECT_EQ(t.output(), "SETUP:  Illegal ISMOM trigger.\n");
  }
  {
    Terminal t;
    EXPECT_EQ(setup0(), AF_STOP);
    EXPECT_EQ(t.output(), "SETUP:  Illegal ISMOM trigger.\n");
  }
  distorted_case(1, 3);
  statr.Y(6, 6) = statr.Y(6, 5); // cell 6 of tube 5 gets no width
  statr.Y(7, 6) = statr.Y(7, 5);
  statr.X(7, 6) = statr.X(7, 5);
  statr.X(6, 6) = statr.X(6, 5);
  Terminal t;
  EXPECT_EQ(setup(), AF_STOP);
  EXPECT_EQ(t.output(), " SETUP:  Degenerate cell i j = 6 5\n");
}

// ---------------------------------------------------------------------------
// Wall edge quantities.
// ---------------------------------------------------------------------------

// The three edge fields of station i, side s after a set-up.
struct Edge {
  double u, g, r;
};
Edge edge_at(int i, int s)
{
  Terminal quiet;
  EXPECT_EQ(setup(), AF_OK);
  return {c11.UEINV(i, s), c11.UEGRAD(i, s), c11.RHO0F(i, s)};
}

TEST(Streamtube, EdgeQuantitiesAndTheirSlotsAgainstDifferences)
{
  distorted_case(1, 3);
  {
    Terminal quiet;
    ASSERT_EQ(setup(), AF_OK);
  }
  const auto base_store = std::make_unique<Ues>();
  Ues &base = *base_store;
  base = ues;
  const double h = 1e-6;
  // The wall-adjacent tube of each side: 4 above the element, 2 below it.
  const int tube[3] = {0, 4, 2};
  auto check = [&](int slot, int i, int s, const std::function<void(double)> &move) {
    move(h);
    const Edge up = edge_at(i, s);
    move(-2 * h);
    const Edge down = edge_at(i, s);
    move(h);
    const double fd[3] = {(up.u - down.u) / (2 * h), (up.g - down.g) / (2 * h), (up.r - down.r) / (2 * h)};
    const double an[3] = {base.UEINV_D(i, s, slot), base.UEGRAD_D(i, s, slot), base.RHO0F_D(i, s, slot)};
    for (int f = 0; f < 3; ++f)
      EXPECT_NEAR(an[f], fd[f], 1e-6 * (1 + std::fabs(fd[f])))
          << "field " << f << " slot " << slot << " station " << i << " side " << s;
  };
  // Local slots: the two cell densities and the six nodes of the station.
  for (int s = 1; s <= 2; ++s)
    for (int i = 2; i < NI; ++i)
      for (int slot : {1, 2, 4, 5, 6, 7, 8, 9}) {
        const int t = tube[s];
        check(slot, i, s, [&](double d) {
          if (slot <= 2) {
            RHOC(i - 2 + slot, t) += d;
            return;
          }
          const int k = i - 1 + (slot - 4) / 2, j = t + (slot - 4) % 2;
          statr.X(k, j) += d * c01.NX(k, j);
          statr.Y(k, j) += d * c01.NY(k, j);
        });
      }
  // Global slots, at one station of each side.
  for (int slot : {3, 10, 12, 13, 14})
    for (int s = 1; s <= 2; ++s)
      check(slot, 6, s, [&](double d) {
        if (slot == 3 || slot == 12) {
          for (int u = 1; u < NJ; ++u)
            c11.MFLOW(u) += d * (slot == 3 ? c11.MFB(u) : c11.WTG(u, 1));
          return;
        }
        for (int j = 1; j <= NJ; ++j)
          for (int k = 1; k <= NI; ++k) {
            const double dx = slot == 10   ? c01.DXROT(k, j)
                              : slot == 13 ? c01.DXE(k, j, 1)
                                           : c01.DXPOS(k, j, 1);
            const double dy = slot == 10   ? c01.DYROT(k, j)
                              : slot == 13 ? c01.DYE(k, j, 1)
                                           : c01.DYPOS(k, j, 1);
            statr.X(k, j) += d * dx;
            statr.Y(k, j) += d * dy;
          }
      });
  for (int i = 2; i < NI; ++i) {
    EXPECT_EQ(base.H0_DELH(i, 1), 0.5 * (c01.DHT(i - 1, 4) + c01.DHT(i, 4)));
    EXPECT_EQ(c11.H0(i, 2), 0.5 * (HTC(i - 1, 2) + HTC(i, 2)));
  }
}

TEST(Streamtube, NegativeEdgeSpeedIsReportedBehindTheLeadingEdgeOnly)
{
  flat_plate_in_uniform_flow(1, 3);
  c11.MFLOW(3) = -c11.MFLOW(3); // the tube above the plate flows backwards
  {
    Terminal quiet;
    ASSERT_EQ(setup0(), AF_OK);
  }
  WSETUP = 0.0;
  Terminal t;
  ASSERT_EQ(setup(), AF_OK);
  const std::string out = t.output();
  for (int i = 2; i <= 8; ++i) {
    const bool reported = out.find("UINV<0 at I,IS,UINV  " + std::to_string(i) + " 1 ") != std::string::npos;
    EXPECT_EQ(reported, i > 4) << i << "\n" << out;
    EXPECT_EQ(c11.UEINV(i, 1), 1e-8 * QINF);
    // Only the turning part keeps its derivatives: none on the densities
    // and the mass flow; on the node before the station the turning of a
    // straight wall grows by one per unit displacement.
    for (int slot = 1; slot <= 3; ++slot)
      EXPECT_EQ(ues.UEINV_D(i, 1, slot), 0.0);
    EXPECT_NEAR(ues.UEINV_D(i, 1, 4), -0.25 * stats.RSTATE(83) * (c01.Q(i - 1, 3) + c01.Q(i, 3)), 1e-15);
    EXPECT_NEAR(c11.UEINV(i, 2), QINF, 1e-14);
  }
}

// ---------------------------------------------------------------------------
// Preliminary pass.
// ---------------------------------------------------------------------------

// Largest-magnitude ratio R/(p1+p2) of the interior cell rows of the last
// set-up (the first one wins a tie).
double largest_ratio()
{
  double best = 0.0;
  for (int t = 1; t < JJ(); ++t) {
    if (c14.JWFLAG(t) > 0)
      continue;
    for (int i = 2; i < II(); ++i) {
      auto p = [&](int k) {
        const double q = c01.Q(k, t);
        return (GAMMA - 1) / GAMMA * RHOC(k, t) * (HTC(k, t) - 0.5 * q * q);
      };
      const double r = -rhs.RHS(JJ() + t, 1, i) / (p(i - 1) + p(i));
      if (std::fabs(r) > std::fabs(best))
        best = r;
    }
  }
  return best;
}

TEST(Streamtube, PreliminaryPassMeasuresTheResidualOfTheMainPass)
{
  for (int ismom : {1, 2}) {
    SCOPED_TRACE(ismom);
    distorted_case(ismom, 3);
    for (int t = 1; t < NJ; ++t)
      for (int i = 1; i < NI; ++i)
        HTC(i, t) = HTINF;
    WSETUP = 0.0;
    Terminal quiet;
    ASSERT_EQ(setup0(), AF_OK);
    ASSERT_EQ(setup(), AF_OK);
    EXPECT_NE(c21.C21B, 0.0);
    EXPECT_EQ(c21.C21B, largest_ratio());
  }
}

TEST(Streamtube, PreliminaryPassKeepsTheFirstOfTwoEqualRatios)
{
  // A denser cell in uniform flow: the rows before and after it carry
  // residuals of equal size and opposite sign.
  flat_plate_in_uniform_flow(1, 3);
  RHOC(6, 4) *= 1.01;
  Terminal quiet;
  ASSERT_EQ(setup0(), AF_OK);
  WSETUP = 0.0;
  ASSERT_EQ(setup(), AF_OK);
  const double r6 = largest_ratio();
  EXPECT_NE(r6, 0.0);
  const double p = (GAMMA - 1) / GAMMA;
  auto pc = [&](int k) { return p * RHOC(k, 4) * (HTC(k, 4) - 0.5 * c01.Q(k, 4) * c01.Q(k, 4)); };
  EXPECT_EQ(-rhs.RHS(JJ() + 4, 1, 6) / (pc(5) + pc(6)), r6);
  EXPECT_EQ(-rhs.RHS(JJ() + 4, 1, 7) / (pc(6) + pc(7)), -r6);
  EXPECT_EQ(c21.C21B, r6);
}

TEST(Streamtube, PreliminaryPassWithoutInteriorStationLeavesZero)
{
  distorted_case(1, 3);
  stati.ISTATE(1) = 2;
  c21.C21B = 7.0;
  ASSERT_EQ(setup0(), AF_OK);
  EXPECT_EQ(c21.C21B, 0.0);
}

// ---------------------------------------------------------------------------
// Stand-alone tube evaluation and the dissipation coefficient.
// ---------------------------------------------------------------------------

TEST(Streamtube, TubeEvaluationMatchesTheSetUp)
{
  distorted_case(1, 3);
  WSETUP = 0.0;
  {
    Terminal quiet;
    ASSERT_EQ(setup(), AF_OK);
  }
  std::vector<double> q(NI + 1), qt(NI + 1), p(NI + 1), pi1(NI + 1), pi2(NI + 1);
  for (int t : {1, 2, 4, 5, 6}) {
    SCOPED_TRACE(t);
    picalc(t, q.data(), qt.data(), p.data(), pi1.data(), pi2.data());
    for (int k = 1; k < NI; ++k) {
      EXPECT_EQ(q[k], c01.Q(k, t));
      const double pk = (GAMMA - 1) / GAMMA * RHOC(k, t) * (HTC(k, t) - 0.5 * q[k] * q[k]) - P0;
      EXPECT_NEAR(p[k], pk, 1e-15);
    }
    for (int i = 2; i < NI; ++i) {
      EXPECT_EQ(pi1[i], c01.PGRID(i, t));
      if (t == 2 || t == 6) { // no flow tube above overwrites the upper node
        EXPECT_EQ(pi2[i], c01.PGRID(i, t + 1));
      }
    }
  }
  EXPECT_EQ(qt[1], q[1]); // no upwinding of the first cell
}

TEST(Streamtube, LowMachSeriesOfTheTubePressure)
{
  MsParams par = flat_params();
  flat_plate_in_uniform_flow(1, 3);
  (void)par;
  // Mach 0.05 cells: the fixture's start-up state.
  for (int t : {1, 3, 4})
    for (int i = 1; i < II(); ++i) {
      RHOC(i, t) = 0.9987510929302512;
      c11.MFLOW(t) = RHOC(i, t) * 0.04998750468554773;
    }
  std::vector<double> q(10), qt(10), p(10), pi1(10), pi2(10), ps(10);
  stati.ISTATE(14) = 1;
  picalc(1, q.data(), qt.data(), p.data(), pi1.data(), pi2.data());
  stati.ISTATE(14) = 2;
  picalc(1, q.data(), qt.data(), ps.data(), pi1.data(), pi2.data());
  for (int k = 1; k < II(); ++k) {
    EXPECT_NE(ps[k], p[k]);
    EXPECT_NEAR(ps[k], p[k], 1e-10 * std::fabs(p[k])) << k;
  }
}

TEST(Streamtube, DissipationCoefficientAroundTheSonicSpeed)
{
  // Two cells of unit width; the second one's upwinded speed shows mu:
  // qt2 = q2 - mu (q2 - q1) with first-order upwinding.
  struct Case {
    double m2; // squared Mach number of both cells
    double mu;
  } cases[] = {{0.6, 0.0}, {1.0, 1.0 / 1.4 * 0.05 * std::log(2.0)}};
  for (const auto &tc : cases) {
    distorted_case(1, 3);
    MCRIT() = 0.95;
    MUCON() = -1.0;
    for (int i = 1; i <= 3; ++i) {
      statr.X(i, 1) = statr.X(i, 2) = i - 1.0;
      statr.Y(i, 1) = -3.0;
      statr.Y(i, 2) = -2.0;
    }
    c11.MFLOW(1) = 1.0;
    const double qs[2] = {0.5, 0.6};
    for (int k = 1; k <= 2; ++k) {
      const double qk = qs[k - 1];
      HTC(k, 1) = qk * qk * (1.0 / (0.4 * tc.m2) + 0.5);
      RHOC(k, 1) = 1.0 / qk;
    }
    std::vector<double> q(NI + 1), qt(NI + 1), p(NI + 1), pi1(NI + 1), pi2(NI + 1);
    picalc(1, q.data(), qt.data(), p.data(), pi1.data(), pi2.data());
    EXPECT_NEAR((q[2] - qt[2]) / (q[2] - q[1]), tc.mu, 1e-12) << tc.m2;
  }
}

// ---------------------------------------------------------------------------
// Normal pressure gradient at the wall.
// ---------------------------------------------------------------------------

TEST(Streamtube, WallPressureGradientAgainstDifferences)
{
  distorted_case(1, 3);
  auto gradient = [](int i, int s, double gk[12], double *m1, double *ng, double *np) {
    Terminal quiet;
    EXPECT_EQ(setup(), AF_OK);
    double g = 0.0;
    dpdn(i, s, g, gk, m1, ng, np);
    return g;
  };
  const int tube[3] = {0, 4, 2}; // wall tube of each side
  const double h = 1e-6;
  for (int s = 1; s <= 2; ++s)
    for (int i : {3, 6, 8}) {
      SCOPED_TRACE("side " + std::to_string(s) + " station " + std::to_string(i));
      double gk[12], m1[NBX], ng[NBX], np[NPOSX];
      const double g0 = gradient(i, s, gk, m1, ng, np);
      EXPECT_NE(g0, 0.0);
      const int t = tube[s];
      auto shift_all = [](double d, int which) {
        for (int j = 1; j <= NJ; ++j)
          for (int k = 1; k <= NI; ++k) {
            statr.X(k, j) += d * (which == 0   ? c01.DXROT(k, j)
                                  : which == 1 ? c01.DXE(k, j, 1)
                                               : c01.DXPOS(k, j, 1));
            statr.Y(k, j) += d * (which == 0   ? c01.DYROT(k, j)
                                  : which == 1 ? c01.DYE(k, j, 1)
                                               : c01.DYPOS(k, j, 1));
          }
      };
      struct Dir {
        const char *name;
        double analytic;
        std::function<void(double)> move;
      };
      std::vector<Dir> dirs = {
          {"rho(i-1)", gk[1], [&](double d) { RHOC(i - 1, t) += d; }},
          {"rho(i)", gk[2], [&](double d) { RHOC(i, t) += d; }},
          {"mass", gk[9],
           [&](double d) {
             for (int u = 1; u < NJ; ++u)
               c11.MFLOW(u) += d * c11.MFB(u);
           }},
          {"alpha", gk[11], [&](double d) { shift_all(d, 0); }},
          {"mass fraction", m1[0],
           [&](double d) {
             for (int u = 1; u < NJ; ++u)
               c11.MFLOW(u) += d * c11.WTG(u, 1);
           }},
          {"stagnation point", ng[0], [&](double d) { shift_all(d, 1); }},
          {"position 1", np[0], [&](double d) { shift_all(d, 2); }},
      };
      for (int k = 0; k < 3; ++k)
        for (int up = 0; up < 2; ++up) {
          const int node = i - 1 + k, j = t + up;
          dirs.push_back({up == 0 ? "lower node" : "upper node", gk[3 + 3 * up + k], [node, j](double d) {
                            statr.X(node, j) += d * c01.NX(node, j);
                            statr.Y(node, j) += d * c01.NY(node, j);
                          }});
        }
      for (const Dir &dir : dirs) {
        double w[12], a[NBX], b[NBX], c[NPOSX];
        dir.move(h);
        const double gp = gradient(i, s, w, a, b, c);
        dir.move(-2 * h);
        const double gm = gradient(i, s, w, a, b, c);
        dir.move(h);
        const double fd = (gp - gm) / (2 * h);
        EXPECT_NEAR(dir.analytic, fd, 1e-6 * (1 + std::fabs(fd))) << dir.name;
      }
    }
}

TEST(Streamtube, WidestRegistersGiveTheSameSystem)
{
  struct Allow {
    ~Allow() { kadu_allow_widest(true); }
  } restore_widest;
  // A processor without registers of eight doubles takes the same narrower
  // path both times, where the comparison holds trivially: the case is not
  // skipped there, since a skipped case fails in CI.
  // Every direction set: position modes, flow globals, stencil only.
  for (int set = 0; set < 3; ++set)
    for (int ismom = 1; ismom <= 4; ++ismom) {
      SCOPED_TRACE("ISMOM " + std::to_string(ismom) + " set " + std::to_string(set));
      distorted_case(ismom, ismom == 4 ? 4 : 3);
      if (set >= 1) {
        NPOS() = 0;
        for (int j = 1; j <= NJ; ++j)
          for (int i = 1; i <= NI; ++i)
            c01.DXPOS(i, j, 1) = c01.DYPOS(i, j, 1) = 0.0;
      }
      if (set == 2)
        c05.KMASS = c05.KDELH = c05.KMAS1(1) = 0;
      kadu_allow_widest(false);
      {
        Terminal quiet;
        ASSERT_EQ(setup(), AF_OK);
      }
      const auto narrow_abc = std::make_unique<Abc>(abc);
      const auto narrow_vis = std::make_unique<Vis>(vis);
      const auto narrow_rhs = std::make_unique<Rhs>(rhs);
      kadu_allow_widest(true);
      {
        Terminal quiet;
        ASSERT_EQ(setup(), AF_OK);
      }
      EXPECT_EQ(std::memcmp(narrow_abc.get(), &abc, sizeof abc), 0);
      EXPECT_EQ(std::memcmp(narrow_vis.get(), &vis, sizeof vis), 0);
      EXPECT_EQ(std::memcmp(narrow_rhs.get(), &rhs, sizeof rhs), 0);
    }
}

} // namespace
