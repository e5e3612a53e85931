#pragma once
// Grid refinement and coarsening (internal to the solver): the doubling
// rules of one column of values.
//
// Each rule takes |n| input values F(1..|n|) (F[0] is F(1)) at positions of
// its own, evaluates their piecewise-linear interpolant (extended linearly
// past the ends) at the positions of the doubled column and writes the
// result into G, which may be the same array as F.  On return n holds the
// new count when it was positive and is left as it was when it was
// negative.  More than 1000 input values print the routine's overflow line
// and return AF_STOP with G untouched.
//
//   fdbl   F at 0, 1, ..., |n|-1; G at 0, 1/2, 1, ...       (2|n|-1 values)
//   fdbld  the same as fdbl
//   fdblt  F at S(1), S(3), ..., S(2|n|-1); G at S(1..2|n|-1) (2|n|-1 values)
//   fdbl4  F at cell centres 1/2, 3/2, ...; G at each centre -1/4 and +1/4
//          (2|n| values)
//   fdblt4 F at S(2), S(4), ..., S(2|n|); G(2m-1) at (S(2m-1)+S(2m))/2,
//          G(2m) at (S(2m)+S(2m+1))/2 (2|n| values)
//
// The cell-centred forms extend F by one extrapolated point at each end
// (T(0) = 2T(1) - T(2), F(0) = 2F(1) - F(2), and likewise after the last);
// a single cell value is copied to both halves.  Old positions get their
// input value exactly.

[[nodiscard]] int fdbl(const double *f, double *g, int &n);
[[nodiscard]] int fdbld(const double *f, double *g, int &n);
[[nodiscard]] int fdblt(const double *f, double *g, const double *s, int &n);
[[nodiscard]] int fdbl4(const double *f, double *g, int &n);
[[nodiscard]] int fdblt4(const double *f, double *g, const double *s, int &n);
