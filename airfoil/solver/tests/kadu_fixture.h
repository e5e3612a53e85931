#pragma once
// The flat-plate case of the solver tests.
//
// A zero-thickness plate from x = 3 to x = 5 in a 9 x 5 streamline grid:
// node (i, j) at x = i - 1; streamline 1 at y = -1, streamlines 2 and 3 both
// at y = 0 (the lower and upper wall streamlines, which form the stagnation
// line ahead of the plate and the wake behind it), streamlines 4 and 5 at
// y = 1 and 2.  Leading edge at node 4, trailing edge at node 6, four wake
// nodes.  The contour runs (5,0) (4,0) (3,0) (4,0) (5,0) from the upper
// trailing edge round the leading edge to the lower one.  The cells hold
// the freestream of Mach 0.05 and the start-up words of a freshly generated
// case; the parameter file asks for the circulation, angle of attack,
// stagnation point and far-field doublets/source (codes 3 4 5 7) with the
// matching constraints, ISMOM 3, the vortex + doublet far field (IFFBC 2)
// and Mach 0.15.

#include "af_param.h"
#include "af_spline.h"
#include "af_state.h"

#include <cmath>
#include <cstring>
#include <string>

// The flat-plate parameters (written by write_flat_case).
inline MsParams flat_params()
{
  MsParams p;
  const int codes[4] = {3, 4, 5, 7};
  p.NVAR = p.NCON = 4;
  for (int k = 0; k < 4; ++k)
    p.IGVAR[k] = p.IGCON[k] = codes[k];
  p.MACHin = 0.15;
  p.ISMOM = 3;
  p.IFFBC = 2;
  p.ACRIT = 9.0;
  p.KTRTYP = 1;
  p.XTR[0] = p.XTR[1] = 1.0;
  p.MCRIT = 0.97;
  p.MUCON = -1.2;
  p.ISMOVE = 0;
  p.ISPRES = 0;
  return p;
}

// Fills the state blocks with the flat-plate case (everything else zero).
inline void fill_flat_state(const std::string &casename = "flat")
{
  std::memset(&stati, 0, sizeof stati);
  std::memset(&statr, 0, sizeof statr);
  std::memset(&stats, 0, sizeof stats);
  const int ii = 9, jj = 5;
  stati.ISTATE(1) = ii;
  stati.ISTATE(2) = jj;
  stati.ISTATE(3) = 1;
  stati.ISTATE(17) = 1;
  stati.JELS(1) = 3;
  stati.ILE(1) = 4;
  stati.NWAKE(1) = 4;
  stati.NSURF(1) = 3;
  stati.NPT(1) = 5;
  for (int s = 1; s <= 2; ++s) {
    stati.ISID3(s) = ii + 3 - 4; // trailing-edge node + 2
    stati.KFREQ(s) = 0;
  }
  std::memset(stati.CASENM, ' ', sizeof stati.CASENM);
  std::memcpy(stati.CASENM, casename.data(), std::min(casename.size(), sizeof stati.CASENM));

  // Start-up words of a generated case (gamma 1.4, Mach 0.05).
  double *r = stats.RSTATE.data();
  r[6] = 1.0;
  r[7] = 0.7142857142857143;
  r[8] = 0.9128709291752769;
  r[9] = 0.3773441340836958;
  r[10] = 0.633938145260609;
  r[11] = 1.4;
  r[12] = 0.875;
  r[13] = 0.8750000000000001;
  r[14] = 0.97;
  r[15] = -1.2;
  r[20] = 0.9987510929302512;
  r[21] = 0.04998750468554773;
  r[22] = 2.5000000000000004;
  r[23] = 0.9997500937109546;
  r[24] = 0.7130371192476985;
  r[25] = 0.05;
  r[26] = 3.0;                 // domain height
  r[27] = r[20] * r[21] * 3.0; // mass flow
  r[37] = 0.25;
  r[39] = 0.0;  // inlet x
  r[40] = 8.0;  // outlet x
  r[41] = -1.0; // lower boundary
  r[42] = 2.0;  // upper boundary
  r[56] = 9.0;
  r[82] = 0.1;
  r[90] = 0.25;

  const double ys[jj] = {-1.0, 0.0, 0.0, 1.0, 2.0};
  for (int j = 1; j <= jj; ++j)
    for (int i = 1; i <= ii; ++i) {
      statr.X(i, j) = i - 1;
      statr.Y(i, j) = ys[j - 1];
    }
  for (int j = 1; j < jj; ++j) {
    if (j == 2)
      continue; // the plate's own tube
    statr.SLV(j) = 1.0 / 3.0;
    for (int i = 1; i < ii; ++i) {
      statr.QC1(i, j) = 1.0;
      statr.QC2(i, j) = r[22];
    }
  }

  const double xb[5] = {5, 4, 3, 4, 5};
  for (int m = 1; m <= 5; ++m) {
    statr.XPT(m, 1) = xb[m - 1];
    statr.YPT(m, 1) = 0.0;
    statr.SPT(m, 1) = m - 1;
  }
  (void)segspl(statr.XPT.col(1), statr.XPTS.col(1), statr.SPT.col(1), 5);
  (void)segspl(statr.YPT.col(1), statr.YPTS.col(1), statr.SPT.col(1), 5);

  for (int m = 1; m <= 3; ++m)
    for (int s = 1; s <= 2; ++s)
      statr.SVA(m, s) = 0.5 * (m - 1);
  for (int i = 1; i <= 4; ++i)
    statr.EW1(i, 1) = (i - 1) / 3.0;
  for (int m = 1; m <= 4; ++m) {
    statr.EW2(m, 1) = (m - 1) / 3.0;
    statr.XW(m, 1) = 4.0 + m;
    statr.YW(m, 1) = 0.0;
  }
  for (int s = 1; s <= 2; ++s)
    for (int i = 1; i <= ii; ++i)
      statr.BLV6(i, s) = 1.0;

  stats.TEL1(1) = 2.0; // stagnation point
  stats.TEL2(1) = 2.0;
  stats.TEL3(1) = 3.0; // wake length
  stats.TEL4(1) = 2.0;
  stats.TEL5(1) = 2.0;
  stats.UEL1(1) = 3.0; // leading edge
  stats.UEL3(1) = 5.0; // trailing edge
  stats.SDC(1) = stats.SDC(2) = 5.0;
}

// Writes "kdat." + casename and "kadu." + casename of the flat plate with
// the given parameters.  True when both files were written.
inline bool write_flat_case(const std::string &casename, const MsParams &p = flat_params())
{
  fill_flat_state(casename);
  return output(1, "kdat." + casename) == AF_OK && mswrit(2, "kadu." + casename, 1, p) == AF_OK;
}

#include "kadu_naca_fixture.h"
