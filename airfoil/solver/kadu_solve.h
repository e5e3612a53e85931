#pragma once
// Block elimination of the Newton system (kadu_newton.h).
//
// The stations are eliminated in streamwise order: the upstream blocks V, Z,
// B of a station are removed with the stored results of the three stations
// before it, its diagonal block A is factored, and what remains of it is its
// coupling ERED to the nodes of the next station:
//     x(i) = rhs(i) - ERED(i) x(i+1)(nodes).
// A backward sweep then gives every station's solution.  The diagonal block
// is factored either whole (LU without row exchanges) or, when every cell
// diagonal is clearly negative, by the reduced method that divides out the
// cell densities first and factors only the node block (and the
// boundary-layer block of a coupled case).

// Solves the system for the right-hand-side columns in use, in place in
// rhs.RHS: on return RHS(r, c, i) is the solution for column c.  Before the
// last iteration of a run (ITER < |NITER|) the columns of the geometry and
// position modes are left out (unchanged) unless an inverse mode asks for
// them or a prescribed mode change remains (|RMOD|, |RPOS| > 1e-8).
// AF_STOP ("SOLVE:  Zero pivot at station" i) when a pivot is zero or not
// finite; nothing else is checked.
[[nodiscard]] int solve();

// Elapsed seconds of the parts of solve, summed over its calls: the
// assembly of each station's blocks with the removal of the upstream ones,
// the factorisation of the diagonal blocks, their solves for the
// downstream coupling and the right-hand sides, and the backward sweep;
// and the count of stations factored by the reduced and by the full
// method.
struct SolveTimes {
  double eliminate = 0.0, factor = 0.0, apply = 0.0, backward = 0.0;
  int reduced = 0, full = 0;
};
// The sums so far; `reset` starts them again from zero.
SolveTimes solve_times(bool reset);

// Factors the n x n matrix m (leading dimension nsiz, column by column,
// m[0] = M(1,1)) in place into L (unit lower, below the diagonal) and U,
// without row exchanges.  False when a pivot is zero or not finite (the
// matrix is then partly factored).
[[nodiscard]] bool ludcmp(int nsiz, int n, double *m);

// Solves L U x = b in place for b[0..n-1] with a matrix factored by ludcmp;
// leading zeros of b stay zero without work.
void baksub(int nsiz, int n, const double *m, double *b);
