// The panel solution against known physics: symmetry, the thin-airfoil lift
// slope with its thickness correction, Kutta-Joukowski, d'Alembert, the
// stagnation point, and the exact lift of a Joukowski section.
#include "gridgen_test_util.h"

using namespace kadi_test;

namespace
{

// Arc-length position of the stagnation point: the sign change of QG
// (linear between the nodes).
double stagnation_arc()
{
  for (int i = 1; i < pani.NPAN(1); ++i) {
    const double a = panr.QG(i, 1), b = panr.QG(i + 1, 1);
    if (a >= 0.0 && b < 0.0)
      return panr.SP(i, 1) + (panr.SP(i + 1, 1) - panr.SP(i, 1)) * a / (a - b);
  }
  return -1.0;
}

class Naca0012 : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_EQ(solve_section(dir_, points_text(naca0012())), AF_OK); }
  ScratchDir dir_;
};

} // namespace

// The panel kernels round to single precision, and the rows of the nodes
// next to the thin trailing edge amplify that rounding: the mirror images
// agree to about 1e-4 in lift and 2e-3 in Cp at the second node from the
// edge (with double-precision kernels they agree to 1e-13).
constexpr double kLiftSymmetry = 5e-4, kCpSymmetry = 3e-3;

TEST_F(Naca0012, SymmetricSectionGivesSymmetricFlow)
{
  const int n = pani.NPAN(1);
  EXPECT_EQ(n, 60);
  EXPECT_NEAR(lift(0.0), 0.0, kLiftSymmetry);
  for (int i = 1; i <= n; ++i)
    EXPECT_NEAR(1.0 - panr.QG(i, 1) * panr.QG(i, 1), 1.0 - panr.QG(n + 1 - i, 1) * panr.QG(n + 1 - i, 1),
                kCpSymmetry)
        << "node " << i;
  for (double deg : {4.0, 8.0})
    EXPECT_NEAR(lift(-deg * kPi / 180), -lift(deg * kPi / 180), 2 * kLiftSymmetry) << deg;
  double xc = 0, yc = 0, dx = 0, dy = 0;
  vcent(xc, yc, dx, dy);
  EXPECT_NEAR(yc, 0.0, 1e-5);
}

TEST_F(Naca0012, LiftSlopeKuttaJoukowskiAndDrag)
{
  const double slope = (lift(4 * kPi / 180) - lift(-4 * kPi / 180)) / (8 * kPi / 180);
  const double theory = 2 * kPi * (1 + 0.77 * 0.12);
  EXPECT_NEAR(slope / theory, 1.0, 0.03) << slope;
  for (double deg : {-4.0, 4.0, 8.0}) {
    const double cl = lift(deg * kPi / 180);
    EXPECT_NEAR(cl / (2 * panr.CIRCTOT / panr.CHORDP(1)), 1.0, 0.01) << deg;
    EXPECT_LT(std::fabs(panr.CDP), 0.003) << deg;
  }
}

TEST_F(Naca0012, StagnationPointAndPressure)
{
  const double total = panr.SP(pani.NPAN(1), 1);
  lift(0.0);
  EXPECT_NEAR(stagnation_arc(), stats.TEL4(1), 1e-4 * total);
  lift(4 * kPi / 180);
  const double s4 = stagnation_arc();
  EXPECT_GT(s4, stats.TEL4(1)); // lower side: beyond the leading edge
  EXPECT_LT(s4 - stats.TEL4(1), 0.02 * panr.CHORDP(1));
  for (double deg : {-4.0, 0.0, 4.0, 8.0}) {
    lift(deg * kPi / 180);
    const double s = stagnation_arc();
    int nearest = 1;
    for (int i = 1; i <= pani.NPAN(1); ++i) {
      EXPECT_LE(1.0 - panr.QG(i, 1) * panr.QG(i, 1), 1.0) << i;
      if (std::fabs(panr.SP(i, 1) - s) < std::fabs(panr.SP(nearest, 1) - s))
        nearest = i;
    }
    EXPECT_GT(1.0 - panr.QG(nearest, 1) * panr.QG(nearest, 1), 0.9) << deg;
  }
}

TEST(Joukowski, LiftMatchesTheExactSolution)
{
  ScratchDir dir;
  ASSERT_EQ(solve_section(dir, points_text(joukowski())), AF_OK);
  EXPECT_TRUE(pani.LSHARP(1));
  for (double deg : {4.0, 8.0}) {
    const double exact = 8 * kPi * kJoukowskiA * std::sin(deg * kPi / 180) / joukowski_chord();
    EXPECT_NEAR(lift(deg * kPi / 180) / exact, 1.0, 0.02) << deg;
  }
}
