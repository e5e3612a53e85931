// Block solver: random diagonally dominant systems written entry by entry
// into the coefficient members by the stencils of the Newton system; the
// solution must satisfy the same system assembled as one dense matrix.

#include "af_test_util.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_newton.h"
#include "kadu_solve.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

// Stations and streamlines of the test grid (grid_tables sets the count of
// streamlines); element: upper wall streamline 3, lower 2.
constexpr int SOLVE_NI = 7;
int SOLVE_NJ = 5;

struct Entry {
  int i, r; // station and row
  int k, c; // station and column of the unknown
  double v;
};

// A test system: the entries written into the members, and what the dense
// check needs.
struct System {
  bool coupled;
  int n;
  std::vector<Entry> entries;
};

// Stores one entry into the member its place names.  Returns false for a
// place the stencils do not have.
bool store(int i, int r, int k, int c, double v, bool coupled)
{
  const int off = k - i; // -3 V, -2 Z, -1 B, 0 A, 1 E
  AbcGroup *groups[4] = {&abc.V, &abc.Z, &abc.B, &abc.A};
  AbcGroup *g = off >= -3 && off <= 0 ? groups[off + 3] : nullptr;
  const bool e = off == 1;
  const int jup = 3, jlo = 2;
  const int bl0 = 2 * SOLVE_NJ - 1;
  if (r <= SOLVE_NJ) { // node row
    const bool wall = r == jup || r == jlo;
    const int s = r == jup ? 1 : 2;
    const int lo = wall ? jlo - 1 : r - 1, hi = wall ? jup + 1 : r + 1;
    const int clo = wall ? jlo - 1 : r - 1, chi = wall ? jup : r;
    if (c == r)
      (e ? abc.E.NN2 : g->NN2)(r, i) = v;
    else if (c == lo && lo >= 1)
      (e ? abc.E.NN1 : g->NN1)(r, i) = v;
    else if (c == hi && hi <= SOLVE_NJ)
      (e ? abc.E.NN3 : g->NN3)(r, i) = v;
    else if (wall && c == (r == jup ? jlo : jup))
      (e ? abc.E.NW : g->NW)(s, i) = v;
    else if (!e && c == SOLVE_NJ + clo && clo >= 1)
      g->NC1(r, i) = v;
    else if (!e && c == SOLVE_NJ + chi && chi < SOLVE_NJ)
      g->NC2(r, i) = v;
    else if (coupled && wall && c > bl0 && (off == -1 || off == 0))
      (off == 0 ? vis.WLAV : vis.WLBV)(s, c - bl0, i) = v;
    else
      return false;
    return true;
  }
  if (r < 2 * SOLVE_NJ) { // cell row
    const int t = r - SOLVE_NJ;
    if (c == t)
      (e ? abc.E.CN1 : g->CN1)(t, i) = v;
    else if (c == t + 1)
      (e ? abc.E.CN2 : g->CN2)(t, i) = v;
    else if (!e && c == r)
      g->CC(t, i) = v;
    else
      return false;
    return true;
  }
  // Boundary-layer row: side s, equation q.
  const int s = (r - bl0 - 1) / 3 + 1, q = (r - bl0 - 1) % 3 + 1;
  const int nodes[4] = {jup, jup + 1, jlo - 1, jlo};
  for (int m = 0; m < 4; ++m)
    if (c == nodes[m] && off >= -2) {
      Vis::BlN *b[4] = {&vis.BLZN, &vis.BLBN, &vis.BLAN, &vis.BLEN};
      (*b[off + 2])(q, s, m + 1, i) = v;
      return true;
    }
  const int cells[2] = {SOLVE_NJ + jup, SOLVE_NJ + jlo - 1};
  for (int m = 0; m < 2; ++m)
    if (c == cells[m] && off >= -2 && off <= 0) {
      Vis::BlC *b[3] = {&vis.BLZC, &vis.BLBC, &vis.BLAC};
      (*b[off + 2])(q, s, m + 1, i) = v;
      return true;
    }
  if (c > bl0 && (off == -1 || off == 0)) {
    (off == 0 ? vis.BLAV : vis.BLBV)(q, s, c - bl0, i) = v;
    return true;
  }
  return false;
}

// A random system: every legal place gets a value; the diagonal dominates.
// cell_diag < 0 gives all cell diagonals that value times a factor in 1..2;
// `full_at` > 0 gives the first cell row of that station a positive one.
System random_system(bool coupled, double cell_diag, int full_at, unsigned seed)
{
  std::memset(static_cast<void *>(&abc), 0, sizeof abc);
  std::memset(static_cast<void *>(&vis), 0, sizeof vis);
  System sys{coupled, 2 * SOLVE_NJ - 1 + (coupled ? 6 : 0), {}};
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 1; i <= SOLVE_NI; ++i)
    for (int r = 1; r <= sys.n; ++r) {
      double sum = 0.0;
      for (int k = i - 3; k <= i + 1; ++k)
        for (int c = 1; c <= sys.n; ++c) {
          if (k == i && c == r)
            continue;
          const double v = u(gen);
          if (k < 1 || k > SOLVE_NI) {
            // Outside the grid: garbage that the solver must ignore.
            if (k >= i - 3 && k < 1)
              (void)store(i, r, k, c, 50.0 * v, coupled);
            continue;
          }
          if (store(i, r, k, c, v, coupled)) {
            sys.entries.push_back({i, r, k, c, v});
            sum += std::fabs(v);
          }
        }
      double d = 2.0 * sum + 1.0;
      if (r > SOLVE_NJ && r < 2 * SOLVE_NJ)
        d = (i == full_at && r == SOLVE_NJ + 1) ? d
            : cell_diag < 0                     ? cell_diag * (1.0 + 0.5 * (1.0 + u(gen))) - 2.0 * sum
                                                : cell_diag * (1.0 + 0.5 * (1.0 + u(gen))) + 2.0 * sum;
      EXPECT_TRUE(store(i, r, i, r, d, coupled));
      sys.entries.push_back({i, r, i, r, d});
    }
  return sys;
}

// Sets up the counts and tables of the test grid with nj streamlines.
void grid_tables(bool coupled, int nj = 5)
{
  SOLVE_NJ = nj;
  clear_state();
  kadu_clear_blocks();
  stati.ISTATE(1) = SOLVE_NI;
  stati.ISTATE(2) = SOLVE_NJ;
  stati.ISTATE(3) = 1;
  JWALL(1) = 3;
  ILEK(1) = 3;
  stati.NWAKE(1) = 3;
  ASSERT_EQ(indini(), AF_OK);
  HTINF = 2.5;
  c10.LVISC = coupled;
  c03.ITER = c03.NITER = 1;
}

// Largest |M x - b| of column c relative to the largest |b|.
double dense_residual(const System &sys, const std::vector<double> &b, int c)
{
  std::vector<double> res(b);
  for (const Entry &e : sys.entries)
    res[(e.i - 1) * sys.n + e.r - 1] -= e.v * rhs.RHS(e.c, c, e.k);
  double worst = 0.0, scale = 1e-300;
  for (std::size_t k = 0; k < res.size(); ++k) {
    worst = std::max(worst, std::fabs(res[k]));
    scale = std::max(scale, std::fabs(b[k]));
  }
  return worst / scale;
}

TEST(NewtonSolve, MatchesTheDenseSystem)
{
  struct Case {
    const char *name;
    bool coupled;
    double cell_diag;
    int full_at;
    int nrhs;
    int nj = 5;
  } cases[] = {
      {"ReducedOneColumn", false, -0.5, 0, 1},
      {"ReducedEightColumns", false, -0.5, 0, 8},
      {"FullEverywhere", false, 3.0, 0, 8},
      {"FullAtOneStation", false, -0.5, 4, 8},
      {"CoupledReduced", true, -0.5, 0, 8},
      {"CoupledFull", true, 3.0, 0, 1},
      {"CoupledMixed", true, -0.5, 2, 8},
      // Blocks larger than the solver's work blocks, with column counts
      // that leave partial groups.
      {"TallReduced", false, -0.5, 0, 7, 29},
      {"TallCoupledMixed", true, -0.5, 3, 6, 26},
      {"TallFull", false, 3.0, 0, 5, 21},
  };
  unsigned seed = 1;
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    grid_tables(tc.coupled, tc.nj);
    const System sys = random_system(tc.coupled, tc.cell_diag, tc.full_at, seed++);
    c03.NRHS = tc.nrhs;
    std::mt19937 gen(seed++);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::vector<double>> b(tc.nrhs + 1);
    for (int c = 1; c <= tc.nrhs; ++c)
      for (int i = 1; i <= SOLVE_NI; ++i)
        for (int r = 1; r <= sys.n; ++r) {
          const double v = c == 3 ? 0.0 : u(gen); // column 3 is all zero
          rhs.RHS(r, c, i) = v;
          b[c].push_back(v);
        }
    ASSERT_EQ(solve(), AF_OK);
    for (int c = 1; c <= tc.nrhs; ++c) {
      if (c == 3) {
        for (int i = 1; i <= SOLVE_NI; ++i)
          for (int r = 1; r <= sys.n; ++r)
            EXPECT_EQ(rhs.RHS(r, c, i), 0.0);
        continue;
      }
      EXPECT_LT(dense_residual(sys, b[c], c), 1e-12) << "column " << c;
    }
  }
}

TEST(NewtonSolve, ColumnsOfModesArePutOffUntilTheLastIteration)
{
  // Columns: 2 angle of attack, 3 position mode 1, 4 and 5 geometry modes.
  struct Case {
    const char *name;
    int iter, niter;
    bool ginv, pinv;
    double rmod;
    std::vector<int> solved;
  } cases[] = {
      {"LastIteration", 3, 3, false, false, 0.0, {1, 2, 3, 4, 5}},
      {"Earlier", 1, 3, false, false, 0.0, {1, 2}},
      {"EarlierNegativeCount", 1, -3, false, false, 0.0, {1, 2}},
      {"ModalInverse", 1, 3, true, false, 0.0, {1, 2, 4, 5}},
      {"PositionInverse", 1, 3, false, true, 0.0, {1, 2, 3}},
      {"RemainingModeChange", 1, 3, false, false, 1e-7, {1, 2, 3, 4, 5}},
      {"NegligibleModeChange", 1, 3, false, false, 1e-9, {1, 2}},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    grid_tables(false);
    random_system(false, -0.5, 0, 7);
    NMOD() = 2;
    NPOS() = 1;
    c03.IGMOD(1) = 1;
    c03.IGMOD(2) = 2;
    c03.IGPOS(1) = 1;
    c05.KALFA = 2;
    c05.KPOS(1) = 3;
    c05.KMOD(1) = 4;
    c05.KMOD(2) = 5;
    c03.NRHS = 5;
    c03.ITER = tc.iter;
    c03.NITER = tc.niter;
    c10.LGINV = tc.ginv;
    c10.LPINV = tc.pinv;
    RMOD(2) = tc.rmod;
    for (int c = 1; c <= 5; ++c)
      for (int i = 1; i <= SOLVE_NI; ++i)
        for (int r = 1; r <= 2 * SOLVE_NJ - 1; ++r)
          rhs.RHS(r, c, i) = 1.0;
    ASSERT_EQ(solve(), AF_OK);
    for (int c = 1; c <= 5; ++c) {
      const bool solved = std::find(tc.solved.begin(), tc.solved.end(), c) != tc.solved.end();
      EXPECT_EQ(rhs.RHS(1, c, 1) != 1.0, solved) << "column " << c;
    }
  }
}

TEST(NewtonSolve, ZeroPivotStops)
{
  grid_tables(false);
  random_system(false, 3.0, 0, 11);
  c03.NRHS = 1;
  // The first station gets a node row of zeros in its diagonal block.
  abc.A.NN1(4, 1) = abc.A.NN2(4, 1) = abc.A.NN3(4, 1) = abc.A.NC1(4, 1) = abc.A.NC2(4, 1) = 0.0;
  Terminal t;
  EXPECT_EQ(solve(), AF_STOP);
  EXPECT_EQ(t.output(), " SOLVE:  Zero pivot at station 1\n");
}

TEST(NewtonSolve, DenseFactorsWithoutRowExchanges)
{
  // L U of a 3 x 3 matrix, and leading zeros of a right-hand side.
  double m[9] = {4, 2, 0, 1, 5, 1, 0, 2, 6}; // column by column
  const double a[9] = {4, 2, 0, 1, 5, 1, 0, 2, 6};
  ASSERT_TRUE(ludcmp(3, 3, m));
  double b[3] = {0.0, 1.0, 2.0};
  baksub(3, 3, m, b);
  for (int r = 0; r < 3; ++r) {
    double s = 0.0;
    for (int c = 0; c < 3; ++c)
      s += a[r + 3 * c] * b[c];
    EXPECT_NEAR(s, r == 0 ? 0.0 : r, 1e-15);
  }
  double z[3] = {0.0, 0.0, 0.0};
  baksub(3, 3, m, z);
  EXPECT_EQ(z[0] + z[1] + z[2], 0.0);
  double singular[4] = {0, 1, 1, 0};
  EXPECT_FALSE(ludcmp(2, 2, singular));
}

// The plain column-by-column factorisation: each entry takes the updates
// of the columns before it in order, a zero multiplier skipped.
void solve_reference_lu(int ld, int n, double *m)
{
  for (int j = 0; j < n; ++j) {
    double *cj = m + ld * j;
    for (int r = 0; r < n; ++r)
      for (int k = 0; k < std::min(r, j); ++k)
        if (cj[k] != 0.0)
          cj[r] -= m[ld * k + r] * cj[k];
    for (int r = j + 1; r < n; ++r)
      cj[r] *= 1.0 / cj[j];
  }
}

TEST(NewtonSolve, BlockedFactorisationGivesTheBitsOfThePlainOne)
{
  // Sizes with and without a partial group of four columns and of eight
  // rows; a sparse pattern of zeros, and a column that starts with them.
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n : {1, 3, 4, 9, 23, 40, 57}) {
    SCOPED_TRACE("n " + std::to_string(n));
    const int ld = n + 3;
    std::vector<double> a(static_cast<std::size_t>(ld) * n, 0.0);
    for (int c = 0; c < n; ++c)
      for (int r = 0; r < n; ++r) {
        const double v = u(gen);
        const bool zero = (r + 2 * c) % 5 == 0 || (c == n / 2 && r < c);
        a[static_cast<std::size_t>(ld) * c + r] = r == c ? 2.0 * n + v : zero ? 0.0 : v;
      }
    std::vector<double> blocked = a, plain = a;
    ASSERT_TRUE(ludcmp(ld, n, blocked.data()));
    solve_reference_lu(ld, n, plain.data());
    EXPECT_EQ(std::memcmp(blocked.data(), plain.data(), plain.size() * sizeof(double)), 0);
  }
}

} // namespace
