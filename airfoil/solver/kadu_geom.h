#pragma once
// Streamline-grid quantities recomputed at the start of every Newton
// iteration from the current grid and state: stream-tube mass flows and the
// shares with which a change of an element's mass-fraction variable is
// spread over the tubes (mfcalc), node movement directions and the node
// derivatives with respect to a grid rotation and to the stagnation-point
// position (ncalc), and the cell total enthalpy with its actuator-disk jump
// (setht).  All three read and write the solver's blocks (kadu_blocks.h,
// kadu_state.h); they return AF_OK or, on a degenerate grid, AF_STOP after
// one message.

// MFLOW, MFB and WTG of c11.  AF_STOP with "MFCALC:  Empty mass region for
// element k" when the tubes above or below an element carry no mass.
[[nodiscard]] int mfcalc();
// NX, NY, DXROT, DYROT, DXE, DYE of c01; prints " skipping INTERS".
// AF_STOP with "NCALC:  Coincident nodes at i j = i j" when the two
// neighbours used for a direction coincide.
[[nodiscard]] int ncalc();
// HTC of the state and DHT of c01.
[[nodiscard]] int setht();

// Unit boundary-layer normals BNX, BNY (c17) of every side at every node:
// upstream of the element the movement direction pointing away from it, on
// the contour the outward contour normal (or the direction to the offset
// wall node), on the wake the wake-line normal (or the direction to the
// offset node), then the corner and trailing-edge directions of blncte.
[[nodiscard]] int blnorm();
// Normals at the corner node and at the fixed nodes at or behind the
// trailing edge of the two sides of element k.
void blncte(int k);

// Smooths the polyline (x, y) of n points, moving each interior point only
// along its direction (nx, ny) (any length) by fac times the component of
// its displacement to the length-weighted mean of the adjacent segment
// midpoints; dn[i] receives that component (dn[0] = dn[n-1] = 0).  The end
// points never move.  More than 500 points: "FILTXY:  Array overflow.  No
// action taken" and nothing changes.  Arrays are 0-based, n entries.
void filtxy(double *x, double *y, double fac, int n, const double *nx, const double *ny, double *dn);
// Removes sharp kinks (a turn of 90 degrees or more) from the two outer
// streamlines and from the wall streamlines on the contour and along the
// wake, keeping DSOFF consistent with the moved wall nodes; sets LREGRID
// of c10 when anything was smoothed.  At most three passes.
void strfix();
// Largest kink cosine over the interior nodes of the streamlines that are
// not wall streamlines, along and across them (-1 when there is none).
void chkink(double &dotmax);

// Smooths the displacement directions of one wall segment of n points
// (0-based arrays): ds the signed offsets, (bnx, bny) the unit directions,
// (xn, yn) the unit outward contour normals, (xc, yc) the contour points
// and sc their arc lengths.  The interior directions are turned so that
// each one's angle to the contour normal balances the skew of the two
// neighbouring displaced panels (a Newton iteration on the angles, at most
// ten passes); reversed directions are first put 45.6 degrees off the
// normal and crossed neighbours repaired (lcross set, ierr the local
// 1-based index of the last crossing of the final pass, 0 if none).  The
// end points never change.  AF_STOP with "DSTELL: Array overflow." when
// n > 501, else AF_OK.
[[nodiscard]] int dstell(double *ds, double *bnx, double *bny, const double *xn, const double *yn,
                         const double *xc, const double *yc, const double *sc, int n, bool &lcross,
                         int &ierr);

// The turn of each direction of a segment, as dstell would leave it, per
// unit counter-clockwise turn of the direction at its last point n-1 with
// the first one held: the linearised smoothing equations of the interior
// points solved for that end turn (turn[0] = 0, turn[n-1] = 1).  The
// arguments are dstell's, none changed; turn holds n values.
void dstell_end_turn(const double *ds, const double *bnx, const double *bny, const double *xn,
                     const double *yn, const double *xc, const double *yc, const double *sc, int n,
                     double *turn);

// Puts the wall-streamline nodes of every element back at contour (or wake
// line) point plus DSOFF times the boundary-layer normal after the
// stagnation point has moved by RLX·DSBLE: new station positions and
// fractions, contour normals, blncte, dstell on each segment between fixed
// nodes ("Side, i =" and LREGRID after a crossing), offsets kept normal to
// the streamline, and the nodes moved.  AF_OK, or AF_STOP from dstell.
[[nodiscard]] int newdis();

// Rigid element moves by the relaxed position-mode changes RLX·DPOS: each
// element tied to an active position mode is translated (GWTPOS 0) along
// (XTPOS, YTPOS) or rotated clockwise by GWTPOS·RLX·DPOS about that point;
// contour, reference points, first wake point and closure curves follow,
// the station, upstream and wake fractions move by their position-mode
// derivatives and crossed fractions are averaged back into order (at most
// 51 passes, "Spacing arrays crossed over." with the pass that fixed them).
// AF_OK, or AF_STOP when a rotated contour cannot be splined.
[[nodiscard]] int newpos();
// Smooths a kinked wake line (largest |sin| of a turn >= 0.5) along the
// wake normals, the offsets of the wake-streamline nodes taking up the
// movement so the nodes stay put; "Wake smoothed for element k" and
// LREGRID.  At most three passes.  AF_OK, or AF_STOP from spwake.
[[nodiscard]] int wakfix();
// Re-spaces the upstream stagnation line (nodes moved half way to their
// UFRAC positions on the mean of the two wall streamlines) and the wake
// points (by WFRAC along the current wake-line spline); the grid column at
// each wake station follows its wake point with weights falling linearly
// with the mass flow to 0 at the outer streamlines.  WFRAC is then taken
// from the new wake line.  AF_OK, or AF_STOP from spwake.
[[nodiscard]] int stgset();
// Rebuilds the contour of every element concerned from its wall stations
// (a corner station doubled), moved by this iteration's wall displacement
// (geometry modes when LGEXP or LGINV, else the inverse segment of element
// IELINV along the boundary-layer normals), re-splines it and re-anchors
// SST, SLE, SNOSE, FRAC, the first wake point and the closure curves.
// AF_STOP with "NEWBLD: Too many contour points" when the list would
// exceed the contour arrays, or when the new contour cannot be splined.
[[nodiscard]] int newbld();
