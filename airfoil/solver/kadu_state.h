#pragma once
// The state blocks under the flow solver's own names.
//
// The state of a case lives once, in the blocks of af_state.h, which the
// grid generator and the solver share through the state file.  The solver's
// routines know many of those words and arrays by other names; this header
// binds each such name to its storage as a reference, so that
//
//     RHOC(i, j)   is statr.QC1(i, j)       THETA(i, s)  is statr.BLV1(i, s)
//     RHOINF       is stats.RSTATE(21)      ITOT         is stati.ISTATE(9)
//
// and there is no second copy of anything.  The names that af_state.h
// already gives as accessor functions (II(), JJ(), NBL(), NMOD(), NPOS(),
// NSUC(), LEVEL(), LCONV(), KTRTYP(), MCRIT(), MUCON(), ACRIT()) are used
// as they are.
//
// Words whose meaning differs between the grid generator and the solver
// (the solver's meaning is the one its routines compute with):
//   stats 24  MUINF, the freestream viscosity; init rewrites it every start.
//   stats 27  PSISPN, the stream-function span of the grid; init sets it to
//             PSITOP - PSIBOT (the generator's domain height).
//   stats 38, 39  XROT, YROT: the far-field reference point, the centre of
//             the grid rotation and the generator's vortex centre at once.
//   stats 42, 43  PSIBOT, PSITOP: stream-function values of the lower and
//             upper grid boundaries; with stagnation density and speed of
//             sound 1 they are also the wall heights of the solid-wall far
//             field (psi per unit freestream mass flux is the height far
//             upstream in the wind frame).
//   stats 281, 282  SLE, SNOSE (the generator's "Snose" and "Scmax").
//   stats 547+, 623+  AMOD, the mode amplitudes; RMOD, the remaining
//             prescribed changes that the new-parameters file sets.
//   stati 46  the per-side frequency count is stati.KFREQ (-1 none); the
//             right-hand-side column of the critical frequency is
//             c05.KFREQ.  Always qualify both.

#include "af_state.h"

#include <cassert>
#include <cstdint>

// clang-format off

// /stati/ words.
inline int32_t &IELINV = stati.ISTATE.v[3];  // element of the inverse segment
inline int32_t &IINV1 = stati.ISTATE.v[4];   // first node of the inverse segment
inline int32_t &IINV2 = stati.ISTATE.v[5];   // last node of the inverse segment
inline int32_t &IBLINI = stati.ISTATE.v[6];  // boundary layer initialised
inline int32_t &INITFL = stati.ISTATE.v[7];  // flow field started
inline int32_t &ITOT = stati.ISTATE.v[8];    // Newton iterations over all runs
inline int32_t &IDELH = stati.ISTATE.v[17];  // first cell behind the actuator disk
inline int32_t &JDELH1 = stati.ISTATE.v[18]; // first stream tube of the disk
inline int32_t &JDELH2 = stati.ISTATE.v[19]; // last stream tube of the disk

// /stati/ arrays.
inline AfVec<int32_t, 2 * NBX> &NTEP = stati.LSIDE;  // points of the trailing-edge closure curve
inline AfVec<int32_t, NBX> &JWALL = stati.JELS;      // upper wall streamline of element k
inline AfVec<int32_t, NBX> &ILEK = stati.ILE;        // leading-edge node of element k
inline AfVec<int32_t, NBX> &NWALL = stati.NSURF;     // wall stations per side
inline AfVec<int32_t, NBX> &IELFLG = stati.IELX6;    // element flag
inline AfVec<int32_t, 2 * NBX> &NSTAG = stati.ISID1; // stations sliding with the stagnation point
inline AfVec<int32_t, 2 * NBX> &KCORN = stati.IFIXS; // corner station from the leading edge (0 none)
inline AfVec<int32_t, 2 * NBX> &ITRANS = stati.ISID3; // transition node of side s
inline AfVec<int32_t, NSCTX> &ISSUC = stati.ISUCS;   // side of each suction location

// /statr/ arrays.
inline AfMat<double, IX, JX> &RHOC = statr.QC1;      // cell density
inline AfMat<double, IX, JX> &HTC = statr.QC2;       // cell total enthalpy
inline AfVec<double, JX> &MF = statr.SLV;            // mass fraction of stream tube j
inline AfMat<double, IBX, NBX> &XB = statr.XPT;      // contour points and their splines
inline AfMat<double, IBX, NBX> &YB = statr.YPT;
inline AfMat<double, IBX, NBX> &XBP = statr.XPTS;
inline AfMat<double, IBX, NBX> &YBP = statr.YPTS;
inline AfMat<double, IBX, NBX> &SB = statr.SPT;
inline AfMat<double, IX, 2 * NBX> &FRAC = statr.SVA; // side-length fraction from the stagnation point
inline AfMat<double, IX, NBX> &UFRAC = statr.EW1;    // upstream stagnation-line fraction
inline AfMat<double, IX, NBX> &WFRAC = statr.EW2;    // wake-length fraction
inline AfMat<double, IX, NBX> &GAP = statr.EW5;      // wake-gap thickness
inline AfMat<double, IX, 2 * NBX> &DSOFF = statr.SVB; // wall-streamline offset along the normal
inline AfMat<double, IX, 2 * NBX> &THETA = statr.BLV1;
inline AfMat<double, IX, 2 * NBX> &DSTAR = statr.BLV2;
inline AfMat<double, IX, 2 * NBX> &UEDGE = statr.BLV3;
inline AfMat<double, IX, 2 * NBX> &CTAU = statr.BLV4;
inline AfMat<double, IX, 2 * NBX> &RHO0FS = statr.BLV5;
inline AfMat<double, IX, 2 * NBX> &TAUW = statr.BLV6;
inline AfMat<double, IX, 2 * NBX> &DISS = statr.BLV7;
inline AfMat<double, IX, 2 * NBX> &THSTAR = statr.BLV8;
inline AfArr3<double, IX, 0, NFRQX + 1, 2 * NBX> &AMPF = statr.AMPA; // per station, frequency, side
inline AfArr3<double, IX, 0, NFRQX + 1, 2 * NBX> &BXFK = statr.AMPB;

// /stats/ words.
inline double &RHO0 = stats.RSTATE.v[6];
inline double &P0 = stats.RSTATE.v[7];
inline double &QSTAR = stats.RSTATE.v[8];
inline double &PSTAR = stats.RSTATE.v[9];
inline double &RSTAR = stats.RSTATE.v[10];
inline double &GAMMA = stats.RSTATE.v[11];
inline double &HSUTH = stats.RSTATE.v[13];
inline double &WOFFD = stats.RSTATE.v[16];
inline double &WOFFT = stats.RSTATE.v[17];
inline double &WDS = stats.RSTATE.v[18];
inline double &WTH = stats.RSTATE.v[19];
inline double &RHOINF = stats.RSTATE.v[20];
inline double &QINF = stats.RSTATE.v[21];
inline double &HTINF = stats.RSTATE.v[22];
inline double &MUINF = stats.RSTATE.v[23];
inline double &PINF = stats.RSTATE.v[24];
inline double &MINF = stats.RSTATE.v[25];
inline double &PSISPN = stats.RSTATE.v[26];
inline double &MFREF = stats.RSTATE.v[27];
inline double &REYN = stats.RSTATE.v[28];
inline double &CIRC = stats.RSTATE.v[29];
inline double &ALFA = stats.RSTATE.v[30];
inline double &PREX = stats.RSTATE.v[33];
inline double &DOUX = stats.RSTATE.v[34];
inline double &DOUY = stats.RSTATE.v[35];
inline double &SRCE = stats.RSTATE.v[36];
inline double &XROT = stats.RSTATE.v[37];
inline double &YROT = stats.RSTATE.v[38];
inline double &PSIBOT = stats.RSTATE.v[41];
inline double &PSITOP = stats.RSTATE.v[42];
inline double &LIFT = stats.RSTATE.v[43];
inline double &CDP = stats.RSTATE.v[44];
inline double &CMOM = stats.RSTATE.v[45];
inline double &CDW = stats.RSTATE.v[46];
inline double &CDV = stats.RSTATE.v[47];
inline double &CDF = stats.RSTATE.v[48];
inline double &WSETUP = stats.RSTATE.v[49];
inline double &PDX0 = stats.RSTATE.v[52];
inline double &PDX1 = stats.RSTATE.v[53];
inline double &PDD0 = stats.RSTATE.v[54];
inline double &PDD1 = stats.RSTATE.v[55];
inline double &VERSN = stats.RSTATE.v[57];
inline double &RMSDA = stats.RSTATE.v[74];
inline double &RMSDR = stats.RSTATE.v[75];
inline double &RMSDV = stats.RSTATE.v[76];
inline double &DAMAX = stats.RSTATE.v[77];
inline double &DRMAX = stats.RSTATE.v[78];
inline double &DVMAX = stats.RSTATE.v[79];
inline double &CSETUP = stats.RSTATE.v[83];
inline double &DELH = stats.RSTATE.v[84];
inline double &DMDISK = stats.RSTATE.v[85];
inline double &CDDISK = stats.RSTATE.v[86];
inline double &FXDISK = stats.RSTATE.v[87];
inline double &FYDISK = stats.RSTATE.v[88];
inline double &FMDISK = stats.RSTATE.v[89];
inline double &XMOM = stats.RSTATE.v[90];
inline double &YMOM = stats.RSTATE.v[91];

// /stats/ tables.
inline AfMat<double, NTBX, 2 * NBX> &TEPS = stats.STB1; // trailing-edge closure curve of side s
inline AfMat<double, NTBX, 2 * NBX> &TEPX = stats.STB2;
inline AfMat<double, NTBX, 2 * NBX> &TEPXP = stats.STB3;
inline AfMat<double, NTBX, 2 * NBX> &TEPY = stats.STB4;
inline AfMat<double, NTBX, 2 * NBX> &TEPYP = stats.STB5;
inline AfVec<double, 2 * NBX> &GCOEF1 = stats.SDA;
inline AfVec<double, 2 * NBX> &GCOEF2 = stats.SDB;
inline AfVec<double, NBX> &SST = stats.TEL1;    // contour arc length of the stagnation point
inline AfVec<double, NBX> &SSTOLD = stats.TEL2; // SST at the last grid smoothing
inline AfVec<double, NBX> &SWTOT = stats.TEL3;  // total wake-line arc length
inline AfVec<double, NBX> &SLE = stats.TEL4;    // arc length of the leading-edge point
inline AfVec<double, NBX> &SNOSE = stats.TEL5;  // arc length of the nose point
inline AfVec<double, NBX> &XLE = stats.UEL1;
inline AfVec<double, NBX> &YLE = stats.UEL2;
inline AfVec<double, NBX> &XTE = stats.UEL3;
inline AfVec<double, NBX> &YTE = stats.UEL4;
inline AfVec<double, 2 * NBX> &XTRX = stats.SDC; // x of the transition point of side s
inline AfVec<double, 2 * NBX> &XIT = stats.SDD;  // transition coordinate of side s
inline AfVec<double, NBX> &CLEL = stats.VEL1;
inline AfVec<double, NBX> &CDPEL = stats.VEL2;
inline AfVec<double, NBX> &CMEL = stats.VEL3;
inline AfVec<double, NBX> &CDVEL = stats.VEL4;
inline AfVec<double, NBX> &CDFEL = stats.VEL5;
inline AfVec<double, NMODX> &AMOD = stats.GMS6;  // geometry-mode amplitudes
inline AfVec<double, NMODX> &RMOD = stats.GMODA; // remaining prescribed changes of AMOD
inline AfVec<double, NPOSX> &APOS = stats.PMS6;  // position-mode amplitudes
inline AfVec<double, NPOSX> &RPOS = stats.PMODA; // remaining prescribed changes of APOS

// clang-format on

// Sensitivities of the force sums over the dynamic pressure (k = 1..5:
// LIFT, CMOM, CDW, CDV, CDF) per radian of angle of attack (stats words
// 59..63), per unit Mach number (64..68) and per unit Reynolds number
// (69..73).
inline double &SENA(int k)
{
  assert(k >= 1 && k <= 5);
  return stats.RSTATE(58 + k);
}
inline double &SENM(int k)
{
  assert(k >= 1 && k <= 5);
  return stats.RSTATE(63 + k);
}
inline double &SENR(int k)
{
  assert(k >= 1 && k <= 5);
  return stats.RSTATE(68 + k);
}

// Mass coordinate of streamline j of the level-0 grid (stats words 104..183).
inline double &YORG(int j)
{
  assert(j >= 1 && j <= JX);
  return stats.RSTATE(103 + j);
}
