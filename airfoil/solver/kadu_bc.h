#pragma once
// Boundary rows of the Newton system (kadu_newton.h): element walls, the
// stagnation streamline and the wake of each element, the free-wall segment
// of a mixed-inverse case, and the far field.
//
// setbc runs after the streamtube set-up (and the boundary-layer set-up of
// a viscous case) and before the block solver: it saves the wall rows as
// the set-ups left them (/c22/), holds each body cell's density, replaces
// the rows of the two wall streamlines of every element by their wall,
// stagnation-line and wake conditions, and closes the system at the far
// field by the option IFFBC.  Throughout, P(i, j, s) is the projection of
// node (i, j)'s move direction (c01.NX, NY) on the boundary-layer normal
// (c17.BNX, BNY) of side s at station i.

#include "kadu_newton.h"

// /c22/: the wall rows as the set-ups assembled them, per side s and
// station i (side 2n-1: row JW1(n); side 2n: row JW2(n)).  Members in the
// order of the blocks A, B, Z, V (NN1, NN2, NN3, NC1, NC2 each), then E
// (NN1..NN3); SRHS(s, c, i) the right-hand-side column c (c05 numbers;
// column 1 is stored as 0).
struct C22 {
  using SideI = FArr<double, Ext<2 * NBX>, Ext<IX>>;
  SideI SANN1, SANN2, SANN3, SANC1, SANC2;
  SideI SBNN1, SBNN2, SBNN3, SBNC1, SBNC2;
  SideI SZNN1, SZNN2, SZNN3, SZNC1, SZNC2;
  SideI SVNN1, SVNN2, SVNN3, SVNC1, SVNC2;
  SideI SENN1, SENN2, SENN3;
  FArr<double, Ext<2 * NBX>, Ext<NGLX>, Ext<IX>> SRHS;

  // The same storage as the wall-pressure linearisation reads it:
  // WROWC(s, i, 5d + c) member c (1 NN1 .. 5 NC2) of block d (0 A, 1 B,
  // 2 Z, 3 V); m = 20..22 are SENN1..SENN3.
  double &WROWC(int s, int i, int m)
  {
    SideI *members[23] = {&SANN1, &SANN2, &SANN3, &SANC1, &SANC2, &SBNN1, &SBNN2, &SBNN3,
                          &SBNC1, &SBNC2, &SZNN1, &SZNN2, &SZNN3, &SZNC1, &SZNC2, &SVNN1,
                          &SVNN2, &SVNN3, &SVNC1, &SVNC2, &SENN1, &SENN2, &SENN3};
    return (*members[m])(s, i);
  }
  // WROWR(s, k, i): right-hand-side column k of the wall row.
  double &WROWR(int s, int k, int i) { return SRHS(s, k, i); }
};
extern C22 c22;

// Clears node row j of station i in every block and right-hand-side
// column 1..NGLX (column 0 is kept), with the partner and boundary-layer
// entries of a wall row.
void clrow(int i, int j);

// Solid-wall rows of element n at stations i1..i2 (nothing when i2 < i1):
// each wall streamline moves with the displacement thickness of its side.
// AF_STOP ("DIRWAL:  Wall node moves along the wall at i =" i) when a wall
// node's move direction is tangent to the wall in a coupled case.
[[nodiscard]] int dirwal(int n, int i1, int i2);

// Joins the two wall streamlines of element n at stations i1..i2 ahead of
// the element (wake = false: they move together) or in its wake (wake =
// true: their gap follows the displacement thicknesses).  AF_STOP
// ("PERSTR:  Wall node moves along the wall at i =" i) as dirwal.
[[nodiscard]] int perstr(int n, int i1, int i2, bool wake);

// Accumulates the wake rows of every element from its trailing edge on
// (the supersonic far fields).
void skutta();

// Free-wall segment IINV1..IINV2 of element n in a mixed-inverse case:
// prescribed pressure by ISPRES, wall movement by ISMOVE.  With the
// pressure difference prescribed (ISPRES 0) and the upper side held
// (ISMOVE 2), the upper direct-wall condition goes to the lower row, so
// that the joined pressure row is kept.  AF_STOP
// ("INVWAL:  Illegal ISPRES trigger" / "INVWAL:  Illegal ISMOVE trigger").
[[nodiscard]] int invwal(int n);

// Normal pressure gradient g = kappa q^2 rho at wall node i of side is (odd:
// the upper wall streamline, curvature sign -1; even: the lower one, +1),
// from the wall curvature of nodes i-1, i, i+1 and the edge fields of
// setup.  gk[1..11]: derivatives with respect to the densities of cells
// i-1 and i of the wall tube (1, 2), the displacements of the tube's lower
// streamline t at i-1, i, i+1 (3..5) and of its upper streamline t+1
// (6..8), the total mass flow (9), the enthalpy jump (10) and the angle of
// attack (11); dg_m1(n), dg_ng(n): the mass-fraction and stagnation-point
// variables of element n (entry n-1); dg_np(p): position mode p (entry
// p-1), written for the modes in use.
void dpdn(int i, int is, double &g, double gk[12], double *dg_m1, double *dg_ng, double *dg_np);

// Far-field singularity model: the perturbation velocity (U, V) in grid
// axes at (x, y) relative to the reference point, of a vortex (with its
// compressible second-order terms), a source and a doublet in a freestream
// of Mach number minf at angle alfa (Prandtl-Glauert stretched), and the
// static pressure there relative to p0.  Derivatives are exact, indexed by
// the FF_ constants.
enum FarFieldDir { FF_X, FF_Y, FF_ALFA, FF_M2, FF_CIRC, FF_SRCE, FF_DOUX, FF_DOUY, FF_QINF, FF_NDIR };
struct FarFieldVelocity {
  double U, V;
  double dU[FF_NDIR], dV[FF_NDIR]; // FF_QINF: always 0
  // Second derivatives: dUx[k] is the derivative of dU[FF_X] along k, dUy[k]
  // that of dU[FF_Y] (and likewise for V).
  double dUx[FF_NDIR], dUy[FF_NDIR], dVx[FF_NDIR], dVy[FF_NDIR];
};
struct FarFieldPressure {
  double P;
  double dP[FF_NDIR];
};
void phixy(double x, double y, double gam, double alfa, double minf, double circ, double srce, double doux,
           double douy, FarFieldVelocity &out);
// The derivatives of phixy's U and V along the x-doublet, the y-doublet
// and the source (in that order), the same numbers without the rest.
void phixy_strengths(double x, double y, double gam, double alfa, double minf, double circ, double srce,
                     double doux, double douy, double du[3], double dv[3]);
// Below a freestream Mach number of about 0.35 (q^2/((gamma-1) H0) < 0.05)
// the value comes from the first two terms of the binomial series (no
// cancellation); the derivatives always from the exact power form.
void pifar(double x, double y, double gam, double p0, double h0, double alfa, double minf, double qinf,
           double circ, double srce, double doux, double douy, FarFieldPressure &out);

// Circulation of the far-field model's perturbation velocity along the
// top and bottom streamlines: the sum over their segments (station order,
// inlet to outlet) of (U, V) . (dX, dY), with (U, V) from phixy at the
// segment's midpoint, top minus bottom.  On a long box about a vortex of
// circulation CIRC it tends to CIRC; what it falls short of is the part of
// the circulation that the inlet and outlet carry.  Sets corr.
void dcorr(double &corr);

// Rates of change of the area each element encloses, per unit of three
// node motions: the node directions (c01.NX, NY), the grid rotation with
// the angle of attack (DXROT, DYROT) and the element's stagnation-point
// shift (DXE, DYE).  The contour runs round the element's surface
// streamlines (the upper one from the trailing edge to the leading edge,
// the lower one back, closed across both ends); each segment adds its
// length times the mean of its end nodes' motions along its outward
// normal, which is the exact derivative of the polygon's area.  Adds to
// dn[n-1], dalf[n-1] and dsb[n-1] for every element n.
void elcirc(double *dn, double *dalf, double *dsb);

// Far field: 1 solid walls at fixed heights (prescribed = true: the wall
// shapes of "xywall." + case), 2 vortex + doublet + source, 3 constant
// pressure.
[[nodiscard]] int ffbc1(bool prescribed);
// prescribed = true: the pressure distributions of "ffbc." + case correct
// the model on the sides that have one.  AF_STOP ("FFBC2: ..." with the
// line number) when the file lacks its lift coefficient or holds a line
// that does not read; a missing file is one warning per run.
[[nodiscard]] int ffbc2(bool prescribed);
void ffbc3();
// Supersonic far field (IFFBC 4: simple wave, the top and bottom
// streamlines turn by the Prandtl-Meyer angle of their pressure; 5: walls
// along the freestream).  Prints "Subsonic top boundary starts at I = " i
// (and "ends   at I = ", and the same for the bottom) where the boundary
// pressure crosses the sonic pressure.  At the outlet every tube but the
// body tubes extrapolates its pressure (node row t takes tube t), the top
// streamline continues straight and the wake streamlines leave parallel.
[[nodiscard]] int ffbc4();

// All boundary rows of one Newton iteration.  AF_STOP with a message from
// the routines above.
[[nodiscard]] int setbc();
