#pragma once
// The end of a Newton iteration: the global solve, the relaxed update with
// its convergence measures, the freestream, and the forces of the current
// state with their linearisations.
//
// Linearised quantities.  A quantity q that the global rows use (a wall
// pressure, the lift) is kept as its value and a column vector Dq over the
// right-hand-side columns 0..NGLX (c05 numbering: 1 the residual, g+1
// global variable g, 0 the sink of inactive variables) such that after the
// update
//     q_new = q - Dq(1) + sum_k Dq(k) dG_k.
// A field unknown u solved in column c (rhs.RHS) has Du(c) = -RHS(u, c).
//
// The update writes the combined change of every unknown into column 0 of
// rhs.RHS:  change = RHS(., 1) - sum_g DGLOB(g) RHS(., g+1).

#include "kadu_blocks.h"

// Newton update.  Always: the global solve (globit), the change column, the
// relaxation factors of c09 and the six convergence measures.  With apply:
// moves every unknown by RLX times its change, repositions the grid, the
// wake and the boundary-layer stations, updates the freestream and prints
// the change report.  AF_STOP when a called routine stops or when RLX or a
// measure is not finite (the state is then not written).
[[nodiscard]] int update(bool apply);
// True when the last applied update asked for grid smoothing (LREGRID)
// only because a stagnation point drifted, not for a folded cell or a
// kinked streamline.
[[nodiscard]] bool update_drift_only();

// Freestream state and its Mach-number linearisation FFLIN from MINF.
void ffcalc();

// Static pressures at station i on the upper (p1) and lower (p2) wall
// streamline of element n and their linearisations over the columns
// 0..NGLX (index 0 cleared, then it may collect inactive terms).  With
// ldpdn the normal-pressure-gradient offset to the wall is added.  Valid
// between a block solve and the next assembly; 2 <= i <= II - 1.
void pwlin(int i, int n, double &p1, double &p2, double *p1_gl, double *p2_gl, bool ldpdn);

// Lift, pressure drag, moment and friction drag of every element (words
// 44-46, 49, 341..) with the linearisations LIFT_GL, CMOM_GL, CDF_GL; adds
// the actuator-disk force of fhcalc.
[[nodiscard]] int ldcalc();
// Force of the total-enthalpy jump of the actuator disk (words 88-90) and
// FXD_GL, FYD_GL, FMD_GL.
void fhcalc();
// Viscous drag at the last wake station (word 48, CDVEL) and CDV_GL; zero
// until the boundary layer is initialised.
[[nodiscard]] int dvcalc();
// Wave drag of the supersonic stream tubes outside the disk (word 47) and
// the exit-speed loss of the disk tubes (words 86, 87), with CDW_GL,
// CDD_GL.
[[nodiscard]] int dwcalc();

// Global solve: the constraint rows into c06.GCJAC, the dense solve, the
// changes DGLOB(-1..65) and every change of c04.  A singular system prints
// "GLOBIT: Singular global system" with the constraint codes of the rows
// that are empty and leaves every global change 0.  AF_STOP ("? Illegal
// global contraint" and the code) on a code it does not know.
[[nodiscard]] int globit();

// The changes of the named variables in c04 (DALFA, DMASS, DMOD, ...) from
// the global change vector c06.DGLOB, whose entries -1 and 0 must be 0.
void scatter_global_changes();
// Far-field match of the doublets and source (constraint 7 with the vortex
// + doublet far field): least-squares rows r1, r2, r3 of GCJAC.
void dbcon(int r1, int r2, int r3);
// Least-squares rows of the modal-inverse (geometry mode k) and
// position-inverse (position mode k) fits: add to row r of GCJAC.
void modmin(int r, int k);
void posmin(int r, int k);
