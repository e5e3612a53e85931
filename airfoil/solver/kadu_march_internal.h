#pragma once
// The station equation store, shared by the march, the full e^n
// re-integration and the viscous coupling (private to this folder).
//
// For every element k and station i the march leaves the six equations of
// the interval ending at station i (rows 1-3: side IS1, rows 4-6: side IS2,
// in each the amplification or shear-lag, the momentum and the shape-
// parameter equation), written as J1 dV(i-1) + J2 dV(i) + ... = BLRES:
//
//   BLRES(r, k, i)             right side, minus the residual of row r
//   BLJ1(e, sl, v, js, k, i)   d(equation e of side sl of the element) /
//                              d(variable v of side js at station i-1);
//                              v = 1 the first variable (CT, or the
//                              amplification exponent at a laminar station),
//                              2 TH, 3 DS, 4 UE
//   BLJ2(...)                  the same at station i
//   BLJQ[q](e, sl, js, k, i)   derivatives with respect to XI, UN, HT, EN of
//                              side js at stations i-1 and i, q = 0..7 in
//                              the order XI1 XI2 UN1 UN2 HT1 HT2 EN1 EN2
//   BLJP[p](r, k, i)           parameter derivatives, p = 0..3: XF, FR, RE
//                              and UT (the last already multiplied by
//                              FFLIN(2)/FFLIN(4))
//
// sl and js count the sides within the element (1 = IS1, 2 = IS2).  The
// store is rewritten by every march and read in the same Newton iteration.

#include "kadu_blocks.h"

struct C12 {
  FArr<double, Ext<6>, Ext<NBX>, Ext<IX>> BLRES;
  FArr<double, Ext<3>, Ext<2>, Ext<4>, Ext<2>, Ext<NBX>, Ext<IX>> BLJ1, BLJ2;
  FArr<double, Ext<3>, Ext<2>, Ext<2>, Ext<NBX>, Ext<IX>> BLJQ[8];
  FArr<double, Ext<6>, Ext<NBX>, Ext<IX>> BLJP[4];
};
extern C12 c12;

// Indices into BLJQ and BLJP.
enum { Q_XI1 = 0, Q_XI2, Q_UN1, Q_UN2, Q_HT1, Q_HT2, Q_EN1, Q_EN2 };
enum { JP_XF = 0, JP_FR, JP_RE, JP_UT };

// Local Newton iterations of the last march, summed over its stations, and
// the number of stations it marched (for tests and benchmarks).
void mrchbl_counts(int &iterations, int &stations);

// Wall time spent in the march since the last reset (for benchmarks); with
// reset the sum starts again from zero.
double mrchbl_seconds(bool reset);
