#pragma once
// The panel method of the grid generator: an inviscid, incompressible
// potential flow round the blade element, computed before any streamline is
// traced.
//
// The element contour is represented by panel nodes placed along the blade's
// buffer geometry (pangen).  Each panel between two neighbouring nodes
// carries a vorticity that varies linearly between the node values `QG`; the
// panel across the trailing-edge gap carries a constant source and a
// constant vortex tied to the vorticity of the two trailing-edge nodes.
// Behind a contour corner the nodes are source nodes: there the node's
// unknown is an integrated source value `D` and its vorticity is
// interpolated in arc length from the nearest ordinary nodes.  The stream
// function equals `PSISURF` at every ordinary node and `PSISURF` + `D` at a
// source node, so the dividing streamline stands off the contour behind a
// corner by the source's volume flux.
//
// Two unit solutions (free stream along +x and along +y) are solved once per
// geometry with one elimination (pansol); any angle of attack is their
// combination (alset), integrated into forces by clcalc.  psiphi evaluates
// the stream function, potential and velocity of the current solution at any
// point, together with the sensitivities of psi and phi to every node
// unknown, from which the influence system is assembled.
//
// Angle convention: the angle of a vector (dx, dy) is atan2(dx, dy) (from
// the +y axis toward +x), and every angle along a contour or a traced line
// is continued from its predecessor with atanc, so that it never jumps by
// 2 pi.  The branch of the logarithms follows from these angles.
//
// All state lives in the two process-wide blocks `pani` and `panr` for the
// whole run; nothing allocates.  Arrays are 1-based (AfVec / AfMat of
// af_state.h).  Routines that can meet a limit return AF_OK or AF_STOP
// after printing their one-line message.

#include "af_io.h"
#include "af_state.h"

constexpr int IQX = 141;               // entries of a node array (at most IQX - 1 nodes)
constexpr int IAX = 141;               // unknowns of the influence system
constexpr int NBUF = 3 * IQX;          // buffer-geometry points and fine paneling nodes
constexpr int NVMAX = 500;             // rows of ludcmp
constexpr double QOPI = 0.07957747151; // 1/(4 pi)
// A trailing-edge gap below this part of the chord is a sharp (closed)
// edge: the paneling then closes it.
constexpr double SHARP_TE_GAP = 1.0e-4;

// /pani/: counts and flags of the panel state.
struct Pani {
  int NEL = 0;   // elements (1 after pangen)
  int IPARM = 0; // the mode word handed to pansol (stored, not read)
  AfVec<int, NBX> NPAN;
  AfMat<bool, IQX, NBX> LSRC; // source node; never nodes 1, 2, NPAN-1, NPAN
  AfVec<int, NBX> NOFF;       // unknowns before the element's first node
  int NTOT = 0;               // panel nodes of all elements
  AfVec<bool, NBX> LSHARP;    // trailing-edge gap below 1e-4 chord
};

// /panr/: geometry, unit solutions and current solution.
struct Panr {
  double ALFA0, ALFA, FSPEED, CIRCTOT;
  double CL, CDP, CM, DCLDA;
  // Inlet and outlet potential, lower and upper outer stream-function values
  // of the traced lines.
  double PHIIN, PHIOUT, PSIBOT, PSITOP;
  AfVec<double, NBX> CLE, CDPE, CME;
  AfMat<double, IQX, NBX> XP, YP, SP, XPS, YPS, NX, NY;
  AfVec<double, NBX> GAPX, GAPY, CHORDP, GAPNRM, GAPTAN, TEGAP;
  AfMat<double, IQX, NBX> QG;
  AfVec<double, NBX> PSISURF, PSIE, CIRC;
  AfArr3<double, IQX, 1, 2, NBX> QGU; // entry NPAN+1: the unit surface stream function
  AfMat<double, 2, NBX> CIRCU;
  AfMat<double, IQX, NBX> D;
  AfArr3<double, IQX, 1, 2, NBX> DU;
  double XCEN, YCEN;
  AfMat<double, IAX, IAX> AMAT;
  AfMat<double, IAX, 2> BMAT;
  AfMat<double, IQX, NBX> PHIU, PSIU;
  AfArr3<double, IQX, 1, IQX, NBX> PHIUS; // (surface node i, unknown j, element)
  AfVec<double, NBX> TESRC, TEVTX;
  AfMat<double, IQX, NBX> ANGREF;
  AfMat<double, IQX, NBX> PHIS;
};

extern Pani pani;
extern Panr panr;

// Clears both blocks (program start; tests).
void panel_reset();

// The continuous arctangent: atan2(a, b) shifted by a whole multiple of 2 pi
// toward the reference t (the multiple is (d +- pi)/(2 pi) truncated, with
// d = atan2(a, b) - t).
double atanc(double a, double b, double t);

// Places the panel nodes of the one element on the buffer geometry xb, yb
// (spline derivatives xbp, ybp, arc length sb; nbpt points, arrays of
// declared length ibx), with a node density that grows with the curvature
// (panp1: attraction, panp2: end-point share of the leading-edge curvature);
// doubled points are corners and become nodes, the nodes from a corner
// toward the trailing edge become source nodes.  Fills the geometry of the
// panel state, the trailing-edge gap (tecalc) and the reference angles
// (avairf); nelem := 1.  AF_STOP with "PANGEN: ..." when nbpt > 423, npanel
// >= 141, or the nodes exceed the arrays.
[[nodiscard]] int pangen(int ibx, const double *xb, const double *xbp, const double *yb, const double *ybp,
                         const double *sb, int nbpt, int &nelem, int npanel, double panp1, double panp2);
// Trailing-edge gap geometry and LSHARP of every element from the nodes.
void tecalc();
// Reference angles ANGREF of every element from the nodes.
void avairf();

// psi, phi and velocity (u = dphi/dx, v = dphi/dy) of the current solution
// at (xf, yf); i, iel name the panel node when the field point is one (i = 0
// otherwise); angl[k-1] is the continuous angle of the field point seen from
// node 1 of element k.  Writes PSIU, PHIU (sensitivities to every node
// unknown) and the trailing-edge panel strengths it evaluates.  A point
// inside an element returns u = v = 0 (and the partial sums).
void psiphi(int i, int iel, double xf, double yf, const double *angl, double &psi, double &phi, double &u,
            double &v);

// Builds and solves the influence system for the two unit free streams
// (alfar: reference angle, radians; iparm stored).  Prints "Calculating unit
// vorticity distributions ...".  AF_STOP when the system is singular.
[[nodiscard]] int pansol(double alfar, int iparm);
// Ordinary neighbours im (0: none) and ip (NPAN+1: none) of node i of
// element iel and the arc-length interpolation weights fm, fp.
void gmilin(int i, int iel, int &im, int &ip, double &fm, double &fp);

// Combines the unit solutions for the angle alfain (radians): QG, D, CIRC,
// CIRCTOT, PSISURF, TESRC, TEVTX, PHIS.
void alset(double alfain);
// Integrates the surface pressure (Karman-Tsien at Mach minf) into lift,
// its alpha-derivative, pressure drag and quarter-chord moment; clel, cdel,
// cmel receive the per-element values (NBX entries each).
void clcalc(double &clout, double &claout, double &cmout, double minf, double *clel, double *cdel,
            double *cmel);
// Iterates the angle of attack to the lift clreq (Newton, at most 20 steps).
void clset(double clreq, double &alfaout, double minf);
// Vortex centre of the unit solutions and the far-field doublet components
// about it; outputs untouched when both unit circulations are zero.
void vcent(double &xcout, double &ycout, double &dxout, double &dyout);

// Gaussian elimination with partial pivoting of Z X = R, nrs right-hand
// sides; z (ldim x neq) and r (ldim x nrs) column-major, 0-based storage of
// 1-based matrices.  AF_STOP with "GAUSSN: Singular matrix" on a zero pivot
// or a non-finite solution (r then holds no usable solution).
[[nodiscard]] int gaussn(int ldim, int neq, double *z, double *r, int nrs);
// LU factors with implicit row scaling (Crout); iperm[j-1] the row exchanged
// at step j.  AF_STOP with "LUDCMP: Array overflow. Increase NVMAX." when
// n > NVMAX.
[[nodiscard]] int ludcmp(int ldim, int n, double *a, int *iperm);
// Solves with the factors of ludcmp; b (n) is overwritten with x.
void baksub(int ldim, int n, const double *a, const int *iperm, double *b);
