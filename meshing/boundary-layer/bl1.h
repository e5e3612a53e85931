// Flat-plate boundary-layer relations and the layer-spacing distribution.
//
// Every relation takes a type code (1 laminar, 2 turbulent; any other type
// gives 0), the Reynolds number per unit length Re and the streamwise
// distance x from the leading edge (negative x is taken as 0). For the
// turbulent type the normalised spacing is y+ and the normalised velocity
// u+; for the laminar type they are y/delta and u/U.
//
// The distribution record (one per process, unset at load, overwritten by
// each bl1_set_ds_param) gives the spacing and height of every layer of a
// boundary-layer normal. Node 1 lies on the surface (height 0); the spacing
// of layer i is the distance from node i to node i+1.
#ifndef BL1_H
#define BL1_H

#include "ug.h"

// Local skin-friction coefficient at x.
double bl1_cf(INT_ type, double Re, double x, double value);
// Boundary-layer thickness delta at x.
double bl1_del(INT_ type, double Re, double x, double value);
// Wall distance for a normalised spacing (y+ or y/delta).
double bl1_y_yp(INT_ type, double Re, double x, double yp);
// Normalised spacing for a wall distance.
double bl1_yp_y(INT_ type, double Re, double x, double y);
// Normalised velocity u/U for a u+ (turbulent: at most 1).
double bl1_u_up(INT_ type, double Re, double x, double up);
// u+ for a normalised velocity u/U.
double bl1_up_u(INT_ type, double Re, double x, double u);
// Normalised velocity u/U at wall distance y (laminar sine profile,
// turbulent law of the wall inverted by Newton's method).
double bl1_u_y(INT_ type, double Re, double x, double y);
// Wall distance at which the normalised velocity is u (turbulent: secant
// method, at most 100 steps).
double bl1_y_u(INT_ type, double Re, double x, double u);
// u+ at wall distance y.
double bl1_up_y(INT_ type, double Re, double x, double y);
// u+ at a normalised spacing.
double bl1_up_yp(INT_ type, double Re, double x, double yp);
// Normalised spacing for a u+ (laminar: y/delta for u/U).
double bl1_yp_up(INT_ type, double up);

// Smooth lower limit of a coordinate: with t = (d - c)/(b - c), a t below a
// becomes (t*t/a + a)/2; returns c + t*(b - c).
double bl1_xm(double a, double b, double c, double d);

// Layer-spacing parameters from the physical description. In: type, Re, x;
// in-out: the normalised velocity increment du and first spacing yp (the one
// given as 0 is derived from the other) and the maximum growth rate rmax
// (lowered to what the profile allows). Out: the number of constant layers
// nconst, the growth-rate acceleration accel and the initial growth rate r1.
// Another type, or du and yp both 0, changes nothing.
void bl1_param(INT_ *nconst, INT_ type, double *du, double *yp, double *accel, double *r1, double *rmax,
               double Re, double x);

// Stores the distribution: n1 layers at the initial rate r1 (at least 1),
// a first transition to r2 accelerated by f1 per layer, a second one to r3
// by f2 per layer. Derives the transition lengths.
void bl1_set_ds_param(INT_ n1, double f2, double f1, double r3, double r1, double r2);
// The stored distribution; returns 1 and writes nothing while it is unset,
// else 0.
[[nodiscard]] int bl1_get_ds_param(INT_ *n1, INT_ *n2, INT_ *n3, double *f1, double *f2, double *r1,
                                   double *r2, double *r3);

// Spacing *ds and height *s of layer i (at least 1). With n >= 1 the heights
// of layers 1..n are sx[0..n-1] and the walk continues beyond them at rate
// r3; else the stored distribution starts at min(ds1, dsmax), its blended
// transition at thickness a (a <= 0: none). Spacings never exceed dsmax.
// Returns 1 while the distribution is unset (outputs untouched); else -1
// when d > 0 and the height has reached d, 0 otherwise, while the spacing is
// below dsmax (or i < n); once the spacing is dsmax, -2 when d > 0 and the
// height is below d, else -3.
[[nodiscard]] int bl1_ds(INT_ i, INT_ n, double *ds, double *s, const double *sx, double a, double ds1,
                         double dsmax, double d);
// First layer index *i whose height reaches h along the same distribution;
// limit bounds the node-by-node walk of the main and final stages and of
// the extension beyond explicit heights. Returns 1 while the distribution is
// unset (*i untouched), else 0.
[[nodiscard]] int bl1_i_s(INT_ *i, INT_ limit, INT_ n, const double *sx, double a, double ds1, double dsmax,
                          double h);

#endif
