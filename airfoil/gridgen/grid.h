#pragma once
// The grid of kadi: surface spacing and its editor, node tables per
// crossing interval, grid streamlines and nodes, and the initial flow state
// written to the solver's case file.
//
// Option 2 runs, in order: sginit (node counts, the surface distribution of
// each side from the curvature editor sgcurv, geometric inlet and wake
// distributions, and for every element line and every interval between two
// potential-line crossings its node count NGL and fractions SGL), sgfudg
// (the same tables made consistent across lines: NGL2, SGL2), sgibo (the
// solver's node fractions of inlet, surfaces and wake), setcrn (a surface
// node snapped onto a side's corner), setsgf (wall nodes per side), ledpsi
// and ypset (stream-function levels of the grid streamlines) and nodes (the
// grid coordinates).  Option 4 then fills the initial flow and boundary
// layer and writes "kdat." + suffix.
//
// kadi's names for the solver-state words are in the word table of
// af_state.h (grid-generator column, and its note g on the shifted
// boundary-layer variables).
//
// Every step returns AF_OK, AF_STOP (after its message; the program ends)
// or, where noted, reports a refused size through a flag.

#include "af_state.h"
#include "stream.h"

constexpr int IGLX = 502; // nodes of one crossing interval

// The spacing tables of option 2 (kadi's own; rebuilt by every run).
struct GridWork {
  AfVec<int, NBX> NSPT, NIPT, NOPT;
  int NTOTL = 0;
  AfVec<double, NBX> SLINL, SLOUT;
  AfMat<double, IX, 2 * NBX> SGSID;
  AfMat<double, IX, NBX> SGIN, SGOUT;
  AfVec<int, NSLX> ilLE, ilTE;
  AfMat<int, NPOTX, NSLX> NGL, NGL2;
  double SGL[NSLX][NPOTX][IGLX];  // [l-1][k-1][j-1]
  double SGL2[NSLX][NPOTX][IGLX]; // adjusted tables
  AfMat<bool, IX, 2 * NBX> LCORN; // surface node behind the side's corner
  AfVec<double, 2 * NBX> DPSIW;   // first stream-function step off each side
  AfVec<int, NSLX> JS;            // grid streamline of each skeleton line
};
extern GridWork gw;

// Puts the spacing tables back to zero.
void grid_reset();

// Geometric point distribution helpers live in stream.h and spacing.h.

// The curvature spacing editor of one element: fills g1[0..ns-1] (upper
// side) and g2[0..ns-1] (lower side) with node fractions (0 at the
// stagnation point, 1 at the trailing edge); shows the result and a menu
// until an empty answer (or the end of the input) accepts.  The spacing
// parameters of element e (grdr) are changed in place.  AF_STOP when the
// contour has more than 1000 points or setcrv stops.
[[nodiscard]] int sgcurv(int e, double sstag, double *g1, double *g2, int ns);

// The steps of option 2.  ok is false when a count exceeds its array (the
// message has been printed and nothing past the check was written).
[[nodiscard]] int sginit(bool &ok);
[[nodiscard]] int sgfudg();
[[nodiscard]] int sgibo(bool &ok);
void setcrn();
void setsgf();
void ledpsi();
[[nodiscard]] int ypset(bool &overflow);
[[nodiscard]] int nodes(bool &overflow);

// The " is ilLE ilTE NLIN" listing of the node counts (adjusted: NGL2).
void print_interval_counts(bool adjusted);

// Option 2 as a whole: prints its lines; ok true when a grid exists.
[[nodiscard]] int generate_grid(bool &ok);

// Option 4's initial state: flow, boundary layer, wake centreline and gap.
[[nodiscard]] int initial_state();
// Writes "kdat." + suffix.  AF_OK, or AF_STOP after the writer's message
// (no file is left half-written; the program goes on).
[[nodiscard]] int write_kdat();
