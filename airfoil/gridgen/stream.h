#pragma once
// The skeleton streamlines of the grid, the potential-line crossings along
// them and the trailing-edge normal lines.
//
// Once the panel solution is combined for an angle of attack, strgen traces
// through its flow field, by Newton corrections on (psi, phi) in equal steps
// of potential, the wake of the element (from the trailing edge to the
// outlet potential), its inlet streamline (from the stagnation point to the
// inlet potential) and two far-field lines at the bottom and top stream
// function values; from these pieces and the surface nodes it assembles the
// 2 NEL + 2 skeleton lines:
//
//   line 2e-1   inlet streamline, upper side to node 1, wake centreline
//   line 2e     inlet streamline, lower side to node NPAN, wake second edge
//   line 2NEL+1 lower far-field line;   line 2NEL+2 upper far-field line
//
// The junction points of an element line (end of the inlet part, trailing
// edge) are doubled so that segmented splines break there.  norgen then
// records where the potential lines through the inlet, the outlet and each
// side's stagnation point and trailing edge cross every line (at most
// NPOTX per line, sorted along the line), and norlin builds, per side, the
// normal line that leaves the trailing edge across the flow to the
// far-field line (knots in the solver state: NNOR = stati.LSIDE, SNOR XNOR
// XNORS YNOR YNORS = stats.STB1..STB5).
//
// The lines and the table are kadi's own process-wide block `skel`; the
// traced pieces live in `trace` beside the panel state.  Stops return
// AF_STOP after their message.

#include "af_io.h"
#include "af_state.h"
#include "panel.h"

constexpr int NSLX = 2 * NBX + 2; // skeleton lines
constexpr int NPOTX = 4;          // crossings per line
constexpr int KNEW = 160;         // arc-length sub-points of a normal line

// /blki/, /blkr/: the skeleton lines (IBX points each) and the crossing
// table.  XS, YS, PHS are the spline derivatives of X, Y, PHI against the
// arc length S.
struct Skeleton {
  AfVec<int, NSLX> N, I1, I2;
  AfMat<double, IBX, NSLX> X, Y, S, XS, YS, PHI, PHS;
  AfVec<double, NSLX> PSI, PHIOUT;
  AfVec<int, NSLX> NPOT;
  AfMat<double, NPOTX, NSLX> SPOT;
  AfMat<int, NPOTX, NSLX> IPOT;
  AfMat<bool, NPOTX, NSLX> LPOT;
};
extern Skeleton skel;

// The traced pieces: wake (gap vector to its second edge), inlet streamline
// (point 1 next to the stagnation point), far-field lines (1 lower, 2 upper).
struct Traced {
  AfMat<double, IQX, NBX> XWK, YWK, PHIWK, GXWK, GYWK;
  AfVec<int, NBX> NWK;
  AfMat<double, IQX, NBX> XIS, YIS, PHIIS;
  AfVec<int, NBX> NIS;
  AfMat<double, IQX, 2> XFS, YFS, PHIFS;
  AfVec<int, 2> NFS;
};
extern Traced trace;

// Traces all pieces for the current panel solution and assembles the
// skeleton lines; phiin, phiout, psibot, psitop are the domain levels
// (stored as PHIIN, PHIOUT, PSIBOT, PSITOP).
[[nodiscard]] int strgen(double phiin, double phiout, double psibot, double psitop);
[[nodiscard]] int wakset();
[[nodiscard]] int inlset();
[[nodiscard]] int ffsset();
// Moves the surface point of source node i of element e onto the surface
// streamline.
void offpnt(int i, int e, double &x, double &y);
// Arc position (on SP) of each element's stagnation point into sstag[0..].
[[nodiscard]] int stfind(double *sstag);
// Index sort (1-based indices into idx[0..n-1]) of a[0..n-1], stable.
void sort(const double *a, int n, int *idx);

// Arc length, and the spline derivatives of x, y and phi, of every line.
[[nodiscard]] int skeleton_splines();
// The crossing table of the potential lines (phiin: inlet potential).
[[nodiscard]] int norgen(double phiin);
// The trailing-edge normal lines of every side.
[[nodiscard]] int norlin();
// Places points 2..n of a normal line (arrays from the last knot placed) on
// the potential phit at the stream-function values psit[1..n-1].
[[nodiscard]] int norset(double *x, double *y, double *xs, double *ys, const double *psit, double phit, int n,
                         int side);

// Geometric distribution s[0..nn-1] from 0 with first step ds1 and total
// smax (as far as the ratio converges).  AF_STOP when nn < 2.
[[nodiscard]] int setexp(double *s, double ds1, double smax, int nn);
