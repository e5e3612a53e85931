#pragma once
// Streamline-grid smoothing and the trailing-edge wake gap.
//
// smove builds computational coordinates for every grid node (streamwise:
// the arc lengths of the streamlines next to each element, raised to a
// spacing exponent and filtered; cross-stream: the streamtubes' outlet
// weights), marks the element streamlines that must not move, and hands
// the grid to ellip, which relaxes the free interior streamlines line by
// line towards the solution of an elliptic grid equation in those
// coordinates, optionally weighting the cross-stream spacing by the cell
// density so that the grid follows the mass flux (Winslow-type smoothing,
// solved by successive line over-relaxation).  filter is one implicit
// diffusion step on a 1-D sequence; gapset sets the dead-air thickness
// behind a blunt trailing edge at every wake point of one element.

#include "af_state.h"

constexpr int IDIM = 801;        // stations of ellip
constexpr int FILTER_MAX = 1001; // points of filter

// /zps/: smove's computational coordinates and streamline marks, rebuilt by
// every smove call and kept until the next (the grid generator plots them).
struct Zps {
  AfMat<double, IX, JX> XPS; // streamwise coordinate of node (i, j)
  AfVec<double, JX> YPS;     // cross-stream coordinate of streamline j
  AfVec<int32_t, JX> JFIX;   // 0 free; 1 upper, -1 lower streamline of an element
};
extern Zps zps;

// Smooths the interior of the grid in the state blocks (X, Y of the free
// interior streamlines move).  kiter: sweep control passed to ellip; sref:
// reference stream width (RSTATE(27)); denmin: density floor of the
// cross-stream weighting (0: no weighting).  Reads II, JJ, NBL, JELS, SLV,
// QC1, RSTATE(30) (circulation) and RSTATE(74) (spacing base w).  Returns
// AF_OK, or AF_STOP with a message when the state's counts are out of range.
[[nodiscard]] int smove(int kiter, double sref, double denmin);

// Elliptic line relaxation of the streamlines 2..jj-1 with jfix(j) == 0;
// streamlines 1 and jj and stations 1 and ii never move.  x, y, xps: (idim,
// jdim) arrays stored column by column (x[0] is X(1,1)); dens an (idim, .)
// array of cell values (read only when denmin > 0); jfix, yps: jj entries.
// |kiter| sweeps at most, fewer once the largest correction is below
// 3e-5 of the domain diagonal; kiter < 0: no over-relaxation and no
// output; kiter > 0: one "Dmax = " line per sweep; 0 does nothing.
// AF_STOP ("ELLIP: Array overflow.  Increase IDIM.") when ii > IDIM.
[[nodiscard]] int ellip(int idim, int jdim, int ii, int jj, const int32_t *jfix, double *x, double *y,
                        const double *xps, const double *yps, const double *dens, double denmin, int kiter);

// Replaces v[0..n-1] by the solution of one implicit diffusion step with
// coefficient sc; the end values stay, a linear sequence is unchanged.  With
// n > FILTER_MAX prints "FILTER:  Array overflow.  No action taken" and
// leaves v as it is.
void filter(double *v, double sc, int n);

// Writes the wake gap EW5(II-NWAKE(n)+1 .. II, n) of element n from its
// surface points (XPT, YPT, XPTS, YPTS), its wake fractions EW2 and wake
// length TEL3.  A negative trailing-edge base thickness is reported
// ("GAPSET: Negative TE base thickness: " and the value) and taken as 0.
// AF_OK, or AF_STOP with a message when n or the element's counts are out
// of range (nothing written).
[[nodiscard]] int gapset(int n);
