#pragma once
// Point distributions and node-fraction utilities of the grid spacing.
//
// A node-fraction array holds, for the nodes of one interval of a line,
// their positions as fractions of the interval (0 at its first node, 1 at
// its last).  These routines make, blend, copy and re-sample such arrays;
// setexp (stream.h) and setex2 make geometric distributions from a first
// spacing (and a last one).  Arrays are 0-based here: a[0] is node 1.

#include "af_io.h"

constexpr int NEWNUM_MAX = 2000; // old points newnum re-samples
constexpr int SETEX2_MAX = 500;  // points of setex2

// Distribution s[0..n-1] from 0 to smax with first step ds1 and last step
// dsn: two geometric distributions blended with weights (n-i)^2, (i-1)^2.
// Warns when the result is not monotonic.  AF_STOP when n > SETEX2_MAX.
[[nodiscard]] int setex2(double *s, double ds1, double dsn, double smax, int n);

// a := b.
void sgcopy(double *a, const double *b, int n);
// a and b both := the blend taking b at the first node and a at the last,
// a weighted by w.
void sgavg(double *a, double *b, int n, double w);
// b := the linear blend from b (first node) to a (last node); a unchanged.
void sgavg1(const double *a, double *b, int n);
// a := the linear blend from b (first node) to a (last node); b unchanged.
void sgavg2(double *a, const double *b, int n);

// Re-samples x[0..nold-1] to nnew values (x must hold max(nold, nnew)) on
// the natural cubic spline of x against the node index; the end values
// stay exactly.  AF_STOP with "NEWNUM:  Array overflow" when nold > 2000.
[[nodiscard]] int newnum(double *x, int nold, int nnew);

// Moves the interior fractions s1 (interval from sa1, length ds1, on line
// 1 with potential p1, derivative ps1, arc length s1l, n1 points) so that
// their potentials equal off + the potentials of the fractions s2 on line
// 2 (sa2, ds2, p2, ps2, s2l, n2); Newton in the fraction, at most 10 steps.
void sgcopf(double *s1, const double *s2, int n, double sa1, double ds1, double sa2, double ds2, double off,
            const double *p1, const double *ps1, const double *s1l, int n1, const double *p2,
            const double *ps2, const double *s2l, int n2);

constexpr int SETCRV_MAX = 1001; // nodes of setcrv

// Places n nodes sn[0..n-1] (arc distances from the stagnation point) on a
// side whose nk points have arc distances d[] and normalised curvature
// integrals q[] (both increasing from 0): equal steps in a working
// coordinate that blends q and d so that the first step is ds1.  flag is
// set when ds1 is below the step that equal q steps give, and the density
// is raised locally near the stagnation point instead.  AF_STOP with
// "SETCRV: array overflow" when n > 1001.
[[nodiscard]] int setcrv(double *sn, int n, const double *d, const double *q, int nk, double ds1, bool &flag);
