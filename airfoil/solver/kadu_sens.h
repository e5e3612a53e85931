#pragma once
// Design modes and sensitivities (internal to the solver): the shape
// functions and file readers of the geometry and position modes, the
// line-fraction linearisation, the surface distributions and the
// stand-alone sensitivity steps.  The driver reaches the per-iteration
// routines (gnset, geosen, pnset, sglin) and the finish (glosen, snwrit)
// through kadu.h.

#include "kadu_blocks.h"

#include <string>

// ---------------------------------------------------------------------------
// Geometry modes.
// ---------------------------------------------------------------------------

// Reads the modes file of the case ("modes." + first argument, or
// "modes." + the part of the argument before its first '_') and paints
// the shapes into dn(K, k, s) = dn[(K-1) + nmodx*((k-1) + ix*(s-1))] over
// the station coordinates st(k, s) = st[(k-1) + ix*(s-1)].  nwall holds the
// stations per element, nside = 2 * elements, e the bump scale.  A missing
// file prints " Open error on file <name>" and leaves dn as it is: AF_OK
// when the case has no geometry-mode variable, else AF_STOP.  An entry
// that cannot be taken (see modes_file_check): a line naming the file and
// its line, AF_STOP, dn as it was.
[[nodiscard]] int gmodes(double *dn, const double *st, int nmodx, int ix, const int32_t *nwall, int nside,
                         double e);

// The case's modes file ("modes." as gmodes finds it) read and checked as
// gmodes reads it, before any iteration: AF_OK, or AF_STOP after the line
// naming the file and the line that cannot be taken (an open error when the
// case has geometry modes).  moves_file_check does the same for the moves
// file of pnset.
[[nodiscard]] int modes_file_check();
[[nodiscard]] int moves_file_check();

// Shape functions of x in 0..1: the leading-edge bump of scale b, the
// trigonometric family, and two sine families the modes file does not
// select.
double gfuncv(double x, double b);
double gfuntp(int n, double x);
double gfun(int n, double x);
double gfunsb(int n, double x);

// ---------------------------------------------------------------------------
// Position modes.
// ---------------------------------------------------------------------------

// Node displacements of position mode p moving element iel: a rotation by
// gwt (clockwise, per unit amplitude) about (xt, yt), or for gwt = 0 a
// translation by (xt, yt).  Adds to c01.DXPOS / DYPOS(., ., p).
void nposet(int p, int iel, double xt, double yt, double gwt);

// Cumulative arc length s of the polyline (x, y) of n points and its
// derivative sp for the point displacements (xp, yp).
void slin(const double *x, const double *y, double *s, const double *xp, const double *yp, double *sp, int n);

// Derivative of the length fractions of the polyline from slin's s, sp:
// fp(m) = d[(s(m) - s(1)) / (s(n) - s(1))]; 0 for a line of zero length.
void fraction_lin(const double *s, const double *sp, double *fp, int n);

// ---------------------------------------------------------------------------
// Surface distributions and force sensitivities.
// ---------------------------------------------------------------------------

// Cp and Hk of every side and station with their column linearisations
// (psens slice 1, gsens CP_GL, HK_GL); first gives the stagnation node the
// mean thicknesses of the two sides' first stations.
void cpcalc();

// Cp and Hk sensitivity slices for the nsens design-variable columns lvsen
// from their responses sol (leading dimension ndim, column K).  A variable
// whose own response is zero or not finite prints "CPVSEN: Zero
// perturbation for variable in RHS column" and its column, and keeps its
// slices; the others go on.  Returns false when any variable was refused.
bool cpvsen(int ndim, int nsens, const int *lvsen, const double *sol);

// Force-sensitivity words for ncol design-variable columns kcol from the
// responses sol (leading dimension ldim, sol[(g-1) + ldim*(K-1)] the change
// of global variable g per unit of the variable of column K): every word
// cleared first, then each column stored as the sensitivity run does.
void ldmsen(int ldim, int ncol, const int *kcol, const double *sol);

// Linearisation tau(0..NRHS) of the wall shear stress at node i of side is
// over the right-hand-side columns.
void taulin(int i, int is, double *tau);

// The design-variable columns of the last sensitivity run, in solve order,
// and their responses (leading dimension NGLX, column K); their count.
int glosen_columns(const int *&lvsen, const double *&dglsen);
