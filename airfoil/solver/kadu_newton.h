#pragma once
// The streamline-grid Euler system of one Newton iteration: its storage and
// the streamtube set-up that fills it.
//
// Unknowns of station i (column order; the rows use the same numbering):
//   1..JJ            normal displacement dn of the node of streamline j,
//                    along (c01.NX, c01.NY)
//   JJ+t, t<JJ       density of cell t (between streamlines t and t+1)
//   2JJ-1+6(n-1)+..  the six boundary-layer unknowns of element n (three
//                    per side, side 2n-1 first), in viscous runs only
//
// The rows of station i couple five stations through the blocks V (i-3),
// Z (i-2), B (i-1), A (i) and E (i+1, node columns only):
//   V x(i-3) + Z x(i-2) + B x(i-1) + A x(i) + E x(i+1) = rhs(i).
// Within a block a node row j reaches nodes j-1, j, j+1 and cells j-1, j; a
// cell row t reaches nodes t, t+1 and itself.  The two wall rows of element
// n (streamlines JW1 = upper, JW2 = lower) reach across the body: their
// "j-1" neighbour is node JW2-1 and cell JW2-1, their "j+1" neighbour node
// JW1+1 and cell JW1, and NW the partner wall node.  The body cell JW2 has
// no flow equation.
//
// Every coefficient is the derivative of the row's residual R with respect
// to the unknown; rhs column 1 holds -R and column c >= 2 (the column of a
// global variable, c05) dR/d(variable); column 0 collects the derivatives
// of inactive variables and is never solved.

#include "af_storage.h"
#include "kadu_blocks.h"

#include <cstdint>

constexpr int NSX = 2 * JX - 1 + 6 * NBX; // unknowns per station at most (165)

using NodeI = FArr<double, Ext<JX>, Ext<IX>>;      // (JX, IX): row j (or t) of station i
using WallI = FArr<double, Ext<2 * NBX>, Ext<IX>>; // (2*NBX, IX): wall row of side s

// One coefficient block (V, Z, A or B) of every station.
struct AbcGroup {
  NodeI NN1, NN2, NN3; // node row j -> node j-1, j, j+1
  NodeI NC1, NC2;      // node row j -> cell j-1, j
  NodeI CN1, CN2;      // cell row t -> node t, t+1
  NodeI CC;            // cell row t -> cell t
  WallI NW;            // wall row of side s -> the partner wall node
};
// Block E (station i+1): node columns only.
struct AbcGroupE {
  NodeI NN1, NN2, NN3;
  NodeI CN1, CN2;
  WallI NW;
};

// /abc/: the inviscid coefficients, groups in the order V, Z, A, B, E.
struct Abc {
  AbcGroup V, Z, A, B;
  AbcGroupE E;
};

// /vis/: viscous coupling coefficients (k = boundary-layer equation 1..3,
// s = side, c = column within the member).  Node columns c: 1 JW1, 2 JW1+1,
// 3 JW2-1, 4 JW2; cell columns: 1 cell JW1, 2 cell JW2-1; boundary-layer
// columns 1..6 of the side's element.
struct Vis {
  using BlN = FArr<double, Ext<3>, Ext<2 * NBX>, Ext<4>, Ext<IX>>;
  using BlC = FArr<double, Ext<3>, Ext<2 * NBX>, Ext<2>, Ext<IX>>;
  using BlV = FArr<double, Ext<3>, Ext<2 * NBX>, Ext<6>, Ext<IX>>;
  using WlV = FArr<double, Ext<2 * NBX>, Ext<6>, Ext<IX>>;
  BlN BLZN, BLBN, BLAN, BLEN;
  BlC BLZC, BLBC, BLAC;
  BlV BLBV, BLAV;
  WlV WLBV, WLAV;

  // The same storage indexed as the boundary-layer coupling writes it:
  // VDN(e,s,t,js,i,d): node column t of the wall pair js (1 upper, 2 lower),
  // block d = 1 Z, 2 B, 3 A, 4 E.
  double &VDN(int e, int s, int t, int js, int i, int d)
  {
    BlN *blocks[4] = {&BLZN, &BLBN, &BLAN, &BLEN};
    return (*blocks[d - 1])(e, s, t + 2 * (js - 1), i);
  }
  // VDR(e,s,js,i,c): cell column js, block c = 1 Z, 2 B, 3 A.
  double &VDR(int e, int s, int js, int i, int c)
  {
    BlC *blocks[3] = {&BLZC, &BLBC, &BLAC};
    return (*blocks[c - 1])(e, s, js, i);
  }
  // VBL(e,s,u,js,i,m): boundary-layer variable u of side js of the element,
  // block m = 1 B, 2 A.
  double &VBL(int e, int s, int u, int js, int i, int m)
  {
    BlV *blocks[2] = {&BLBV, &BLAV};
    return (*blocks[m - 1])(e, s, u + 3 * (js - 1), i);
  }
};

// /rhs/: RHS(r, c, i), row r of station i, column c = 0..NGLX (the c05
// column number: 1 the residual, 0 the parking column).
struct Rhs {
  FArr<double, Ext<NSX>, Ext<NGLX + 1, 0>, Ext<IX>> RHS;
};

// The inlet cell rows, kept for the global-variable rows: ZINC(t, 1..5) the
// coefficients on dn(1,t), dn(1,t+1), rho(1,t), dn(2,t), dn(2,t+1); ZINR(t,c)
// the row's right-hand-side column c = 1..NGLX.
struct Zinl {
  FArr<double, Ext<JX>, Ext<5>> ZINC;
  FArr<double, Ext<JX>, Ext<NGLX>> ZINR;
};

// Mapped apart, defined ahead of their aliases (as in kadu_blocks.h).
inline Abc &abc = af_static_block<Abc>("abc");
extern Vis vis;
inline Rhs &rhs = af_static_block<Rhs>("rhs");
extern Zinl zinl;

// Preliminary pass: evaluates the interior cell rows with the nominal
// dissipation and leaves in c21.C21B the signed ratio R/(p1+p2) of largest
// magnitude (0 without interior station).  Nothing of the system is kept.
// AF_STOP with a message on an illegal ISMOM or a degenerate cell.
[[nodiscard]] int setup0();

// Main pass: clears /abc/, /vis/ (BLAV diagonal 1) and the right-hand
// sides, then writes the inlet, interior, node and outlet rows of every flow
// streamtube with their exact derivatives, the inlet copy zinl, the cell
// speeds c01.Q, the node pressures c01.PGRID, the wall edge fields of c11
// and their sensitivities in ues.  Reads WSETUP as the residual measure of
// the dissipation ramp.  AF_STOP with a message on an illegal ISMOM or a
// degenerate cell.
[[nodiscard]] int setup();

// Whether the main pass takes its version for registers of eight doubles:
// where the processor has them, unless refused.  Every version gives the
// same system bit for bit; the tests compare them.
bool kadu_widest();
void kadu_allow_widest(bool allowed);

// One streamtube j on its own: per cell k = 1..II-1 (arrays indexed from 1,
// entry 0 unused, at least II entries) the speed q, the upwinded speed qt,
// the pressure p relative to P0, and from the second cell on the pressures
// pi1, pi2 on the lower and upper streamline at the node between cells k-1
// and k (nominal dissipation).  With ISTATE(14) = 2 a cell of low Mach
// number takes its pressure from the low-Mach series.
void picalc(int j, double *q, double *qt, double *p, double *pi1, double *pi2);
