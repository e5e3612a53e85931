#pragma once
// Integral boundary layer of the flow solver: station variables, closure
// relations, interval equations, wake centreline coupling and the envelope
// e^n transition check.
//
// A boundary-layer station is described by ten primary variables (the
// station vector) and a parameter vector shared by a side:
//
//   station vector VAR(1..10):  CT  TH  DS  UE  UN  XI  HT  EN  AE  AF
//   parameter vector PAR(1..9): SH  SR  RE  GM  HV  NC  FR  XF  UT
//
// Every other quantity is a secondary variable.  Each station carries a
// table of 20 secondary rows, VJ (20 rows of 11 reals: the value, then the
// partial derivatives with respect to VAR(1..10)) and PJ (20 rows of 9
// reals: the partial derivatives with respect to PAR(1..9)).  Row r of VJ
// starts at vj[(r-1)*11], row r of PJ at pj[(r-1)*9].
//
// Interval blocks are column-major with the equation index fastest:
// VS1(k, j) = vs1[(k-1) + 3*(j-1)], k = 1..3, j = 1..10; VSP(k, p) likewise
// with 9 columns.  Residual vectors hold the negated residuals.
//
// All arrays are passed as pointers to their first entry and belong to the
// caller.  Every routine here is a pure function of its arguments (`blsys`
// keeps work arrays of its own, reset at each call); none allocates.

#include <string>

// Sizes and row numbers of the station tables.
constexpr int BL_NVAR = 10; // station variables
constexpr int BL_NPAR = 9;  // parameters
constexpr int BL_NROW = 20; // secondary rows
constexpr int BL_VJW = 11;  // reals per VJ row
constexpr int BL_VJN = BL_NROW * BL_VJW;
constexpr int BL_PJN = BL_NROW * BL_NPAR;

// Station variable indices (1-based).
enum BlVar { V_CT = 1, V_TH, V_DS, V_UE, V_UN, V_XI, V_HT, V_EN, V_AE, V_AF };
// Parameter indices (1-based).
enum BlPar { P_SH = 1, P_SR, P_RE, P_GM, P_HV, P_NC, P_FR, P_XF, P_UT };
// Secondary rows (1-based).
enum BlRow {
  R_RH = 1,
  R_MS,
  R_HK,
  R_HB,
  R_HS,
  R_HC,
  R_US,
  R_CF,
  R_CM,
  R_TW,
  R_DI,
  R_UQ,
  R_CQ,
  R_DE,
  R_RT,
  R_DC,
  R_EX,
  R_FX,
  R_FF,
  R_LX
};

// Value of secondary row r, and its derivative with respect to VAR(j) and
// PAR(p).
inline double &vj_val(double *vj, int r)
{
  return vj[(r - 1) * BL_VJW];
}
inline double vj_val(const double *vj, int r)
{
  return vj[(r - 1) * BL_VJW];
}
inline double &vj_d(double *vj, int r, int j)
{
  return vj[(r - 1) * BL_VJW + j];
}
inline double vj_d(const double *vj, int r, int j)
{
  return vj[(r - 1) * BL_VJW + j];
}
inline double &pj_d(double *pj, int r, int p)
{
  return pj[(r - 1) * BL_NPAR + p - 1];
}
inline double pj_d(const double *pj, int r, int p)
{
  return pj[(r - 1) * BL_NPAR + p - 1];
}
// Entry (k, j) of a block with three rows.
inline double &blk(double *a, int k, int j)
{
  return a[(k - 1) + 3 * (j - 1)];
}
inline double blk(const double *a, int k, int j)
{
  return a[(k - 1) + 3 * (j - 1)];
}

// ---------------------------------------------------------------------------
// Closure relations.  Each returns a value and its partial derivatives
// through the trailing reference arguments.
// ---------------------------------------------------------------------------

// Kinematic shape parameter from H, the edge Mach number squared MS and
// gamma GM; HK_H, HK_MS its partial derivatives.
void hkin(double h, double ms, double gm, double &hk, double &hk_h, double &hk_ms);
// Laminar kinetic-energy shape parameter H*; RT and MS are not read and
// their derivatives are returned as zero.
void hslfun(double hk, double rt, double ms, double &hs, double &hs_hk, double &hs_rt, double &hs_ms);
// Turbulent and wake H*.
void hstfun(double hk, double rt, double ms, double &hs, double &hs_hk, double &hs_rt, double &hs_ms);
// Laminar skin friction; MS is not read, CF_MS is zero.
void cflfun(double hk, double rt, double ms, double &cf, double &cf_hk, double &cf_rt, double &cf_ms);
// Turbulent skin friction; below ln(RT/FQ) = 3 it is held at 3 and CF_RT = 0.
void cftfun(double hk, double rt, double ms, double gm, double &cf, double &cf_hk, double &cf_rt,
            double &cf_ms);
// As cftfun, but the Reynolds-number derivatives are kept below the hold.
void cftfun1(double hk, double rt, double ms, double gm, double &cf, double &cf_hk, double &cf_rt,
             double &cf_ms);
// Laminar dissipation coefficient 2·CD/H*.
void dilfun(double hk, double rt, double &di, double &di_hk, double &di_rt);
// Turbulent dissipation from its wall and outer ingredients.
void ditfun(double hs, double us, double cf, double ct, double &di, double &di_hs, double &di_us,
            double &di_cf, double &di_ct);
// Alternative density shape parameter H**.
void hct(double hk, double ms, double gm, double &hc, double &hc_hk, double &hc_ms);

// Initial shear variable at a transition point from a laminar table (rows
// HK and CQ): ctt, its 10 VAR and 9 PAR derivatives.
void ctini(const double *vj, const double *pj, double &ctt, double *ctt_var, double *ctt_par);
// Sets row DC of vj (value and derivatives) and of pj to zero; x is not read.
void dctset(double x, double *vj, double *pj);

// ---------------------------------------------------------------------------
// Secondary tables of one station.
// ---------------------------------------------------------------------------

// Rows RH, MS, HK, RT from (dw, par, var); zeroes every derivative of all
// 20 rows first (values of other rows are kept).  dw is subtracted from DS
// in H = (DS - dw)/TH.
void blkin(double dw, const double *par, const double *var, double *vj, double *pj);
// Rows HS, HC, US, CF, CM, DI, UQ, CQ, DE (and DC for ivtyp 2, 3) for station
// type ivtyp (1 laminar, 2 turbulent, 3 wake); needs blkin's rows.  x is not
// read.
void blvar(int ivtyp, double dw, double x, const double *par, const double *var, double *vj, double *pj);

// ---------------------------------------------------------------------------
// Interval equations.
// ---------------------------------------------------------------------------

// Equations of one plain interval of type ivtyp 0..3 (0 similarity);
// ktrtyp 1 uses AE/EX, any other value AF/FX.  Overwrites vs1, vs2 (3x10),
// vsp (3x9) and vsres (3).
void bldif(int ivtyp, int ktrtyp, double uexpo, const double *par, const double *var1, const double *var2,
           const double *vj1, const double *vj2, const double *pj1, const double *pj2, double *vs1,
           double *vs2, double *vsp, double *vsres);

// Equations of one interval: similarity, plain, or a transition interval
// split at xit (read only with tran).  Overwrites vs1, vs2, vsp, vsxit (3)
// and vsres.
void blsys(bool simi, bool tran, bool turb, bool wake, int ktrtyp, double uexpo, double xit,
           const double *par, const double *var1, const double *var2, const double *vj1, const double *vj2,
           const double *pj1, const double *pj2, double *vs1, double *vs2, double *vsp, double *vsxit,
           double *vsres);

// Transition-point station vector at xit (10), its derivative with respect
// to xit (10) and to VAR1, VAR2 (10x10, row index fastest) and PAR (10x9).
void vtrset(double xit, const double *var1, const double *var2, double *vart, double *vart_xit,
            double *vart_var1, double *vart_var2, double *vart_par);

// ---------------------------------------------------------------------------
// Wake centreline coupling of one wake interval.  var1, var2 hold 10 reals
// per side, vj1, vj2 BL_VJN and pj1, pj2 BL_PJN reals per side, xite one
// real per side (side s at offset s-1).  vn1, vn2 are 6x20, vnp 6x9, vnres 6,
// row index fastest; they are updated in place.  x1, x5, x12, x13 are not
// read.
// ---------------------------------------------------------------------------
void blcent1(double x1, int ia, int ib, const double *xite, const double *x5, const double *var1,
             const double *var2, const double *vj1, const double *vj2, const double *pj1, const double *pj2,
             double x12, double x13, double *vn1, double *vn2, double *vnp, double *vnres);

// ---------------------------------------------------------------------------
// Envelope transition.
// ---------------------------------------------------------------------------

// Envelope amplification rate dN/dxi from HK, theta and Re_theta, with its
// partial derivatives.  HK <= 1 or Re_theta <= 0 gives zero with zero
// derivatives.
void dampl(double hk, double th, double rt, double &ax, double &ax_hk, double &ax_th, double &ax_rt);
// Row EX of a station from dampl.
void setex(const double *var, double *vj, double *pj);
// Transition search in one interval; see the method notes in kadu_bl.cpp.
// ityp: 0 none, 1 forced, 2 free; xt is written for forced and free
// transition and for the out-of-interval replacements; xit_var1, xit_var2
// (10), xit_par (9) its derivatives; n2t the final exponent at station 2.
void trchek(const double *var1, const double *var2, const double *vj1, const double *vj2, const double *pj1,
            const double *pj2, const double *par, int iamp, int krow, int &ityp, double &xt, double *xit_var1,
            double *xit_var2, double *xit_par, double &n2t);

// ---------------------------------------------------------------------------
// Small edge services.
// ---------------------------------------------------------------------------

// Edge velocity from the inviscid velocity U0, its normal gradient UG and
// the thickness correction WTH·TH + WDS·DS, with derivatives.
void uef(double u0, double ug, double th, double ds, double wth, double wds, double &ue, double &ue_u0,
         double &ue_ug, double &ue_th, double &ue_ds);
// Raises ds so that HK >= hklim; ue is not used.
void dslim(double &ds, double th, double ue, double ma2, double gamma, double hklim);
// Prints the variables of one interval (39 labelled lines) on the terminal.
void shovar(const std::string &name, int i, int is, const double *par, const double *var1, const double *var2,
            const double *vj1, const double *vj2);

// ---------------------------------------------------------------------------
// Boundary-layer coordinate and edge-velocity services on the solver's
// blocks (kadu_blocks.h, kadu_state.h).  Sides are numbered as in c14.
// ---------------------------------------------------------------------------

// Forced-transition coordinate XIFORC of every side from XTR (c08): a
// fraction of the side length (XTR <= 0) or a chord fraction x/c, then the
// corner and first-station limits.  Needs XI.  XIFORC keeps its former
// value when a chord fraction lies before the first station.
void xifset();
// Exponent UEXPO of UE ~ XI^m between the first two stations behind the
// stagnation point of every side, at least -0.05 (also when a velocity or
// coordinate ratio is not positive).
void buset();
// Smooths UEDGE of side is by an implicit second-difference filter of
// length slen along XI (nodes ILE+1 .. II-1).
void uemod(int is, double slen);
