#pragma once
// Cubic splines and curve utilities of the airfoil programs.
//
// Every curve (element surfaces, wakes, grid lines, far-field data, spacing
// distributions) is a set of arrays X(1..N), Y(1..N) over a parameter
// S(1..N) that increases with the point index (usually the arc length).  A
// spline is kept in Hermite form: the values X and the derivatives
// XS = dX/dS at the points; between two points it is the cubic that matches
// both values and both derivatives.  The set-up routines compute XS; the
// evaluators find the interval by bisection and evaluate the cubic.
//
// Conventions of every routine here: arrays are passed as pointers to their
// first entry (entry 1 of the curve: x[0] is X(1)); n is the number of
// points; the caller owns every array; outputs overwrite the caller's
// arrays or reference arguments.  A parameter outside [S(1), S(N)]
// extrapolates the end interval's cubic.  At an interior knot S(k) the
// interval [S(k), S(k+1)] is used.  Set-up routines never accept two equal
// consecutive S values except `segspl` (a corner) and `splina`.
//
// Status: routines that can meet an array limit return AF_OK or AF_STOP
// (af_io.h) after printing their one-line message; the program stops.
// Non-convergence never stops: the routine prints its message and returns
// its last (or, for lefind, its first) estimate.

#include "af_io.h"

constexpr int NMAX = 2000;       // points of spline, splind, segspl
constexpr int NSFIND_MAX = 1000; // points of nsfind

// XS with zero second derivative at both ends.  n = 1 gives XS(1) = 0; n = 2
// the chord slope at both points.  AF_STOP ("SPLINE: array overflow,
// increase NMAX") when n > NMAX.
[[nodiscard]] int spline(const double *x, double *xs, const double *s, int n);

// XS with chosen end conditions: xsl (start) and xsr (end) equal to 999 give
// zero second derivative, -999 zero third derivative, any other value
// fixes the end slope to it.  AF_STOP ("SPLIND: array overflow, increase
// NMAX") when n > NMAX.
[[nodiscard]] int splind(const double *x, double *xs, const double *s, int n, double xsl, double xsr);

// XS from averaged chord slopes (no system solve); zero-length intervals
// restart the averaging.
void splina(const double *x, double *xs, const double *s, int n);

// XS of a curve made of segments separated by repeated S values (corners);
// each segment has zero third derivative at both ends.  AF_STOP with
// "SEGSPL:  First input point duplicated" / "SEGSPL:  Last  input point
// duplicated" when S(1) = S(2) or S(N-1) = S(N), or splind's limit.
[[nodiscard]] int segspl(const double *x, double *xs, const double *s, int n);

// Solves the tridiagonal system of k rows without pivoting: a diagonal,
// b sub-diagonal (b[r] multiplies the unknown before row r's own), e
// super-diagonal; d holds the right-hand side and returns the solution;
// a and e are overwritten.
void trisol(double *a, const double *b, double *e, double *d, int k);

// Value, first and second derivative of the spline at sp.
double seval(double sp, const double *x, const double *xs, const double *s, int n);
double deval(double sp, const double *x, const double *xs, const double *s, int n);
double d2val(double sp, const double *x, const double *xs, const double *s, int n);
// The three at once (one interval search).
void sevall(double sp, const double *x, const double *xs, const double *s, int n, double &v, double &vs,
            double &vss);

// Curvature of the plane curve (X(S), Y(S)) at sp, and its derivative with
// respect to S.  n = 1 gives 0.
double curv(double sp, const double *x, const double *xs, const double *y, const double *ys, const double *s,
            int n);
double curvs(double sp, const double *x, const double *xs, const double *y, const double *ys, const double *s,
             int n);

// Newton inversion: ti (in: first guess, out: result) with X(ti) = xv.
// Prints "SINVRT: spline inversion failed.  Continuing..." after 10 steps.
void sinvrt(double &ti, double xv, const double *x, const double *xs, const double *s, int n);

// s: cumulative chord length of the points (x, y), S(1) = 0.
void scalc(const double *x, const double *y, double *s, int n);

// Linear interpolation: value v and slope vs at sp; the value alone; the
// slope alone.
void sevlin(double sp, const double *x, const double *s, int n, double &v, double &vs);
double ssevlin(double sp, const double *x, const double *s, int n);
double dsevlin(double sp, const double *x, const double *s, int n);

// tn (in: guess, out: result): parameter of the curve point nearest to
// (px, py).  Prints "NEARPT: Convergence failed.  Continuing..." after 10
// steps.
void nearpt(double px, double py, double &tn, const double *x, const double *xs, const double *y,
            const double *ys, const double *s, int n);

// Intersection of two splined curves by relaxed Newton iteration: t1, t2
// (in: guesses, out: results) on curves 1 and 2; ok is true on success,
// false after 12 passes (with the message "INTERS: Convergence failed.
// Res =" and the residuals) or when the curves are parallel at the iterate.
void inters(bool &ok, double &t1, double &t2, const double *x1, const double *xs1, const double *y1,
            const double *ys1, const double *s1, int n1, const double *x2, const double *xs2,
            const double *y2, const double *ys2, const double *s2, int n2);

// tle: parameter of the leading edge of a closed contour whose first and
// last points are the trailing edge: the point whose tangent is normal to
// the line to the trailing-edge midpoint.  Prints "LEFIND:  LE point not
// found.  Continuing..." and returns the first guess after 50 steps.  The
// result says whether the point was found.
bool lefind(double &tle, const double *x, const double *xs, const double *y, const double *ys,
            const double *s, int n);

// tk: parameter of the largest smoothed curvature (in: 0 to search the whole
// curve, or a guess that narrows the search to 20 % of the distance to each
// end).  AF_STOP ("NSFIND: Array overflow.") when n > NSFIND_MAX.
[[nodiscard]] int nsfind(double &tk, const double *x, const double *xs, const double *y, const double *ys,
                         const double *s, int n);
