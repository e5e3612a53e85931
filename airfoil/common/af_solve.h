#pragma once
// Small dense solver and machine constant of the airfoil solver.

// /com_eps/: the machine epsilon, measured once at start-up by the driver
// (with epsset) and read by the boundary-layer march.  Lives for the run.
struct ComEps {
  double EPS;
};
extern ComEps com_eps;

// Solves the dense system AM x = RV of order n in place by Gaussian
// elimination with partial pivoting by rows (ties keep the upper row).
// AM: (ndim, n) matrix stored column by column, am[0] is AM(1,1); only rows
// and columns 1..n are touched, and they are overwritten with nothing the
// caller can use.  RV: rv[0..n-1], the right-hand side on entry, the
// solution on return.  No pivot is tested: a singular matrix gives
// infinities or NaNs.
void solvit(int ndim, int n, double *am, double *rv);

// Returns in eps the machine epsilon of double precision (2^-52 with IEEE
// arithmetic): the smallest power of two e with 1 + e != 1.
void epsset(double &eps);
