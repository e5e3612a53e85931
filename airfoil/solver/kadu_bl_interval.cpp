// Interval equations of the integral boundary layer and the coupling of the
// two wake halves.
//
// An interval between stations 1 and 2 carries three equations in
// logarithmic-difference form: the amplification (laminar) or shear-lag
// (turbulent, wake) equation, the von Karman momentum equation and the
// kinetic-energy shape-parameter equation.  They are written on derivative
// numbers whose slots are VAR1(1..10), VAR2(1..10) and PAR(1..9), so the
// blocks VS1, VS2 and VSP fall out of one evaluation; secondary quantities
// enter with the derivatives of their station tables.

#include "kadu_bl.h"
#include "kadu_bl_dual.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// 29 slots: 0..9 for station 1, 10..19 for station 2 and 20..28 for the parameters.
constexpr int NI = 2 * BL_NVAR + BL_NPAR; // interval derivative slots
using ID = Dual<NI>;

// Same value as KCT in kadu_bl_closure.cpp, and the next constant is 4*sqrt(KCT); all of them must
// change together.
constexpr double KCT = 0.014851117546595379;
constexpr double FOUR_SQRT_KCT = 0.4874606453299857;

// Station-table row r of station st (1 or 2) as an interval number.
ID irow(int st, const double *vj, const double *pj, int r)
{
  ID x(vj_val(vj, r));
  // Only the variable slots depend on the station. Parameter slots are shared, so the parameter
  // effects of both stations add up in one column.
  int off = (st - 1) * BL_NVAR;
  for (int j = 1; j <= BL_NVAR; ++j)
    x.d[off + j - 1] = vj_d(vj, r, j);
  for (int p = 1; p <= BL_NPAR; ++p)
    x.d[2 * BL_NVAR + p - 1] = pj_d(pj, r, p);
  return x;
}
ID ivar(int st, const double *var, int j)
{
  return ID::var(var[j - 1], (st - 1) * BL_NVAR + j - 1);
}

// Upwinding weight between the stations from the kinematic shape factors.
// The cap of ln^2 at 15 is not differentiated.
ID upwind(int ivtyp, const ID &hk1, const ID &hk2)
{
  // The weight belongs to station 2. Equal shape factors give l = 0 and w = 0.5, the trapezoidal
  // rule; a strong change moves w toward 1, a backward difference. For hk1 = 4 and hk2 = 1.5
  // outside the wake, l^2 is 3.21, c is 0.444 and w is about 0.88. Neither hk may equal 1. The
  // smaller factor 0.2 keeps the wake nearer to 0.5.
  double c = (ivtyp == 3 ? 0.2 : 1.0) / (hk2.v * hk2.v);
  double l = std::log(std::fabs((hk2.v - 1.0) / (hk1.v - 1.0)));
  double l2 = std::min(l * l, 15.0);
  double e = std::exp(-l2 * c);
  double w_hk1 = -l * e * c / (hk1.v - 1.0);
  double w_hk2 = l * e * c / (hk2.v - 1.0) + 0.5 * e * l2 * (-2.0 * c / hk2.v);
  return chain3(1.0 - 0.5 * e, w_hk1, hk1, w_hk2, hk2, 0.0, hk2);
}

} // namespace

// Forms three residuals R and returns their derivatives in vs1, vs2 and vsp, with -R in vsres, the
// right-hand side of a Newton step. The station tables must belong to the given variables, because
// both are read side by side.
void bldif(int ivtyp, int ktrtyp, double uexpo, const double *, const double *var1, const double *var2,
           const double *vj1, const double *vj2, const double *pj1, const double *pj2, double *vs1,
           double *vs2, double *vsp, double *vsres)
{
  ID xi1 = ivar(1, var1, V_XI), xi2 = ivar(2, var2, V_XI);
  ID ue1 = ivar(1, var1, V_UE), ue2 = ivar(2, var2, V_UE);
  ID th1 = ivar(1, var1, V_TH), th2 = ivar(2, var2, V_TH);
  ID ds1 = ivar(1, var1, V_DS), ds2 = ivar(2, var2, V_DS);
  ID hs1 = irow(1, vj1, pj1, R_HS), hs2 = irow(2, vj2, pj2, R_HS);
  ID hk1 = irow(1, vj1, pj1, R_HK), hk2 = irow(2, vj2, pj2, R_HK);
  ID cf1 = irow(1, vj1, pj1, R_CF), cf2 = irow(2, vj2, pj2, R_CF);

  ID lxi, lu, lth, lrh, lh;
  // At a similarity station both ends are the same point and the logarithms would all be zero. The
  // differences are replaced by their power-law values for ue growing as xi^uexpo: with uexpo = 1,
  // lth is 0 and th is constant. lrh and lh keep the zero of their default constructor.
  if (ivtyp == 0) {
    lxi = ID(1.0);
    lu = ID(uexpo);
    lth = ID(0.5 * (1.0 - uexpo));
  } else {
    lxi = log(xi2 / xi1);
    lu = log(ue2 / ue1);
    lth = log(th2 / th1);
    lrh = log(irow(2, vj2, pj2, R_RH) / irow(1, vj1, pj1, R_RH));
    lh = log(hs2 / hs1);
  }
  ID w = upwind(ivtyp, hk1, hk2);
  ID dxi = xi2 - xi1;

  ID r[3];
  int namp = ktrtyp == 1 ? V_AE : V_AF;
  int arow = ktrtyp == 1 ? R_EX : R_FX;
  if (ivtyp == 0) {
    // Drives the amplification variable at the first station to zero.
    r[0] = ivar(2, var2, namp);
  } else if (ivtyp == 1) {
    ID a1 = irow(1, vj1, pj1, arow), a2 = irow(2, vj2, pj2, arow);
    // The growth over the interval is the mean of the two end rates times its length.
    r[0] = ivar(2, var2, namp) - ivar(1, var1, namp) - dxi * (a1 + a2) * 0.5;
  } else {
    ID cqu = (1.0 - w) * irow(1, vj1, pj1, R_CQ) + w * irow(2, vj2, pj2, R_CQ);
    ID ct1 = ivar(1, var1, V_CT), ct2 = ivar(2, var2, V_CT);
    ID ctu = (1.0 - w) * ct1 + w * ct2;
    ID uqu = (1.0 - w) * irow(1, vj1, pj1, R_UQ) + w * irow(2, vj2, pj2, R_UQ);
    // This is the sum of both thicknesses, not their mean, and the factor 5.6 below is matched to
    // it; halving the equation gives 2.8 and the mean.
    ID de = irow(1, vj1, pj1, R_DE) + irow(2, vj2, pj2, R_DE);
    // Lag pulls ct toward its equilibrium level cq, while uqu*dxi - lu measures the departure from
    // the equilibrium velocity gradient. ct1 and ct2 must be nonzero and of equal sign for the
    // logarithm.
    r[0] = 5.6 * (cqu - ctu) * dxi + de * (uqu * dxi - lu - log(ct2 / ct1));
  }

  ID ha = (ds1 / th1 + ds2 / th2) * 0.5;
  // Friction is multiplied by xi/th because the equation is integrated over ln(xi). These two
  // terms are averaged evenly, while the friction in the energy equation is upwinded with w.
  ID f1 = xi1 * (cf1 * 0.5) / th1, f2 = xi2 * (cf2 * 0.5) / th2;
  r[1] = lth + lrh + (ha + 2.0) * lu - 0.5 * lxi * (f1 + f2);

  ID hsa = (hs1 + hs2) * 0.5;
  ID hca = (irow(1, vj1, pj1, R_HC) + irow(2, vj2, pj2, R_HC)) * 0.5;
  ID scf = (1.0 - w) * xi1 * cf1 / th1 + w * xi2 * cf2 / th2;
  ID sdi = (1.0 - w) * xi1 * irow(1, vj1, pj1, R_DI) / th1 + w * xi2 * irow(2, vj2, pj2, R_DI) / th2;
  ID t(0.0);
  // The extra term acts only in accelerating turbulent flow. It goes to zero with lu, so the
  // residual has no jump where it switches on.
  if (ivtyp == 2 && lu.v > 0.0) {
    ID rta = (irow(1, vj1, pj1, R_RT) + irow(2, vj2, pj2, R_RT)) * 0.5;
    t = 75.0 * lu / rta;
  }
  // The R_DI row already contains the division by hs, so sdi enters without a further one.
  r[2] = lh + (1.0 - ha + 2.0 * hca / hsa) * lu + t + lxi * (0.5 * scf - sdi);

  for (int k = 1; k <= 3; ++k) {
    for (int j = 1; j <= BL_NVAR; ++j) {
      blk(vs1, k, j) = r[k - 1].d[j - 1];
      blk(vs2, k, j) = r[k - 1].d[BL_NVAR + j - 1];
    }
    for (int p = 1; p <= BL_NPAR; ++p)
      blk(vsp, k, p) = r[k - 1].d[2 * BL_NVAR + p - 1];
    vsres[k - 1] = -r[k - 1].v;
  }
}

// Interpolates all station variables linearly in xi. With stations at 1.0 and 1.2 and xit = 1.05,
// f2 is 0.25 and f1 is 0.75. The stations must not coincide. Matrices are stored by column, entry
// (i, j) at i + BL_NVAR*j.
void vtrset(double xit, const double *var1, const double *var2, double *vart, double *vart_xit,
            double *vart_var1, double *vart_var2, double *vart_par)
{
  double dxi = var2[V_XI - 1] - var1[V_XI - 1];
  double f2 = (xit - var1[V_XI - 1]) / dxi;
  double f1 = 1.0 - f2;
  std::memset(vart_var1, 0, sizeof(double) * BL_NVAR * BL_NVAR);
  std::memset(vart_var2, 0, sizeof(double) * BL_NVAR * BL_NVAR);
  std::memset(vart_par, 0, sizeof(double) * BL_NVAR * BL_NPAR);
  for (int i = 0; i < BL_NVAR; ++i) {
    double slope = (var2[i] - var1[i]) / dxi;
    vart[i] = f1 * var1[i] + f2 * var2[i];
    vart_xit[i] = slope;
    vart_var1[i + BL_NVAR * i] = f1;
    vart_var2[i + BL_NVAR * i] = f2;
    // Moving a station's own xi changes the weights: df2/dxi1 is -f1/dxi and df2/dxi2 is -f2/dxi,
    // each multiplied by the difference of the values.
    vart_var1[i + BL_NVAR * (V_XI - 1)] += -f1 * slope;
    vart_var2[i + BL_NVAR * (V_XI - 1)] += -f2 * slope;
  }
  // The xi of the interpolated state is xit itself, so its row depends on nothing else and
  // replaces what the loop put there.
  int x = V_XI - 1;
  vart[x] = xit;
  vart_xit[x] = 1.0;
  for (int j = 0; j < BL_NVAR; ++j) {
    vart_var1[x + BL_NVAR * j] = 0.0;
    vart_var2[x + BL_NVAR * j] = 0.0;
  }
}

void blsys(bool simi, bool tran, bool turb, bool wake, int ktrtyp, double uexpo, double xit,
           const double *par, const double *var1, const double *var2, const double *vj1, const double *vj2,
           const double *pj1, const double *pj2, double *vs1, double *vs2, double *vsp, double *vsxit,
           double *vsres)
{
  // Work arrays of the transition interval; reset at every call.
  static double vart[BL_NVAR], vart_xit[BL_NVAR], vart_var1[BL_NVAR * BL_NVAR], vart_var2[BL_NVAR * BL_NVAR],
      vart_par[BL_NVAR * BL_NPAR], vjt[BL_VJN], pjt[BL_PJN], ctt_vart[BL_NVAR], ctt_par[BL_NPAR];
  // Names starting with vl belong to the laminar part and those with vt to the turbulent part; vlt
  // and vtt are both derivatives with respect to the transition state. The arrays are shared
  // between calls, so only one call may run at a time.
  static double vl1[30], vlt[30], vlp[27], vlres[3], vtt[30], vt2[30], vtp[27], vtres[3];

  std::memset(vjt, 0, sizeof vjt);
  std::memset(pjt, 0, sizeof pjt);
  std::memset(vs1, 0, sizeof(double) * 30);
  std::memset(vs2, 0, sizeof(double) * 30);
  std::memset(vsp, 0, sizeof(double) * 27);
  std::memset(vsxit, 0, sizeof(double) * 3);
  std::memset(vsres, 0, sizeof(double) * 3);

  if (simi) {
    // Station 2 is passed for both ends, so each derivative is split over the two blocks. Adding
    // them gives the full derivative with respect to station 2, and vs1 becomes zero.
    bldif(0, ktrtyp, uexpo, par, var2, var2, vj2, vj2, pj2, pj2, vs1, vs2, vsp, vsres);
    for (int n = 0; n < 30; ++n) {
      vs2[n] += vs1[n];
      vs1[n] = 0.0;
    }
    return;
  }
  if (!tran) {
    // wake takes precedence over turb.
    int ivtyp = wake ? 3 : (turb ? 2 : 1);
    bldif(ivtyp, ktrtyp, uexpo, par, var1, var2, vj1, vj2, pj1, pj2, vs1, vs2, vsp, vsres);
    return;
  }

  // Transition interval: laminar part up to the transition point, turbulent
  // part beyond it, with the transition state interpolated between the
  // stations and its shear variable started from the laminar state there.
  vtrset(xit, var1, var2, vart, vart_xit, vart_var1, vart_var2, vart_par);
  blkin(0.0, par, vart, vjt, pjt);
  blvar(1, 0.0, 0.0, par, vart, vjt, pjt);

  // Must run before the second blvar call, which overwrites the laminar rows of vjt.
  bldif(1, ktrtyp, uexpo, par, var1, vart, vj1, vjt, pj1, pjt, vl1, vlt, vlp, vlres);
  // The first equation of a transition interval is the shear lag of the turbulent part alone.
  // Without this clearing, the laminar amplification equation would be added into the same row
  // below.
  for (int j = 1; j <= BL_NVAR; ++j)
    blk(vl1, 1, j) = blk(vlt, 1, j) = 0.0;
  for (int p = 1; p <= BL_NPAR; ++p)
    blk(vlp, 1, p) = 0.0;
  vlres[0] = 0.0;

  // Same start law as ctini, here carried on through the interpolation to both stations, xit and
  // the parameters.
  double hk = vj_val(vjt, R_HK), cq = vj_val(vjt, R_CQ);
  double f = 1.8 * std::exp(-3.3 / (hk - 1.0));
  double f_hk = f * 3.3 / ((hk - 1.0) * (hk - 1.0));
  for (int i = 1; i <= BL_NVAR; ++i)
    ctt_vart[i - 1] = f * vj_d(vjt, R_CQ, i) + cq * f_hk * vj_d(vjt, R_HK, i);
  for (int p = 1; p <= BL_NPAR; ++p) {
    double s = f * pj_d(pjt, R_CQ, p) + cq * f_hk * pj_d(pjt, R_HK, p);
    for (int i = 0; i < BL_NVAR; ++i)
      s += ctt_vart[i] * vart_par[i + BL_NVAR * (p - 1)];
    ctt_par[p - 1] = s;
  }
  // The new rows are collected apart because these sums still need the interpolated row 0, which
  // is overwritten only afterwards.
  double row1[2][BL_NVAR];
  for (int j = 0; j < BL_NVAR; ++j) {
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < BL_NVAR; ++i) {
      s1 += ctt_vart[i] * vart_var1[i + BL_NVAR * j];
      s2 += ctt_vart[i] * vart_var2[i + BL_NVAR * j];
    }
    row1[0][j] = s1;
    row1[1][j] = s2;
  }
  double sx = 0.0;
  for (int i = 0; i < BL_NVAR; ++i)
    sx += ctt_vart[i] * vart_xit[i];
  for (int j = 0; j < BL_NVAR; ++j) {
    vart_var1[BL_NVAR * j] = row1[0][j];
    vart_var2[BL_NVAR * j] = row1[1][j];
  }
  vart_xit[0] = sx;
  for (int p = 0; p < BL_NPAR; ++p)
    vart_par[BL_NVAR * p] = ctt_par[p];
  // Entry 0 now holds the starting shear value, and its derivative rows were replaced to match.
  vart[0] = cq * f;

  // blkin need not run again: it does not read the shear variable, so its rows still fit vart.
  blvar(2, 0.0, 0.0, par, vart, vjt, pjt);
  bldif(2, ktrtyp, uexpo, par, vart, var2, vjt, vj2, pjt, pj2, vtt, vt2, vtp, vtres);

  for (int k = 1; k <= 3; ++k) {
    // m is the derivative of both parts with respect to the transition state. Multiplying it by
    // the interpolation matrices removes that state from the unknowns, leaving the two stations,
    // the parameters and xit.
    double m[BL_NVAR];
    for (int i = 1; i <= BL_NVAR; ++i)
      m[i - 1] = blk(vlt, k, i) + blk(vtt, k, i);
    for (int j = 1; j <= BL_NVAR; ++j) {
      double a = blk(vl1, k, j), b = blk(vt2, k, j);
      for (int i = 0; i < BL_NVAR; ++i) {
        a += m[i] * vart_var1[i + BL_NVAR * (j - 1)];
        b += m[i] * vart_var2[i + BL_NVAR * (j - 1)];
      }
      blk(vs1, k, j) = a;
      blk(vs2, k, j) = b;
    }
    for (int p = 1; p <= BL_NPAR; ++p) {
      double a = blk(vlp, k, p) + blk(vtp, k, p);
      for (int i = 0; i < BL_NVAR; ++i)
        a += m[i] * vart_par[i + BL_NVAR * (p - 1)];
      blk(vsp, k, p) = a;
    }
    double x = 0.0;
    for (int i = 0; i < BL_NVAR; ++i)
      x += m[i] * vart_xit[i];
    // The derivative with respect to xit is returned separately; it stays zero for intervals
    // without transition.
    vsxit[k - 1] = x;
    vsres[k - 1] = vlres[k - 1] + vtres[k - 1];
  }
}

// ---------------------------------------------------------------------------
// Wake centreline coupling.  Derivative slots: VAR1 of half A, VAR1 of half
// B, VAR2 of half A, VAR2 of half B, PAR: the column order of VN1, VN2, VNP.
// ---------------------------------------------------------------------------
namespace
{

// 49 slots. Station 1 of both halves fills 0..19 and station 2 fills 20..39, so each range of 20
// maps directly onto the columns of VN1 and VN2.
constexpr int NW = 4 * BL_NVAR + BL_NPAR;
using WD = Dual<NW>;

// The pointers refer to the caller's arrays and own nothing. Half A uses slots 0 and 20, half B
// slots 10 and 30.
struct Half {
  const double *var1, *var2, *vj1, *vj2, *pj1, *pj2;
  int slot1, slot2; // first slot of the station-1 and station-2 variables
};

WD wvar(const double *var, int slot, int j)
{
  return WD::var(var[j - 1], slot + j - 1);
}
WD wrow(const double *vj, const double *pj, int slot, int r)
{
  WD x(vj_val(vj, r));
  for (int j = 1; j <= BL_NVAR; ++j)
    x.d[slot + j - 1] = vj_d(vj, r, j);
  for (int p = 1; p <= BL_NPAR; ++p)
    x.d[4 * BL_NVAR + p - 1] = pj_d(pj, r, p);
  return x;
}

inline double &w6(double *a, int row, int col)
{
  return a[(row - 1) + 6 * (col - 1)];
}

// Adds the derivative number x to row `row` of the coupled system as an
// extra term of the residual (the residual vector holds -R).
void gain(int row, const WD &x, double *vn1, double *vn2, double *vnp, double *vnres)
{
  for (int c = 1; c <= 2 * BL_NVAR; ++c) {
    w6(vn1, row, c) += x.d[c - 1];
    w6(vn2, row, c) += x.d[2 * BL_NVAR + c - 1];
  }
  for (int p = 1; p <= BL_NPAR; ++p)
    w6(vnp, row, p) += x.d[4 * BL_NVAR + p - 1];
  vnres[row - 1] -= x.v;
}

} // namespace

// Works on a system already filled with the separate equations, rows 1..3 for half A and 4..6 for
// half B. It adds exchange terms to rows 1, 2, 4 and 5, then rebuilds rows 3 and 6. ia and ib
// count from 1.
void blcent1(double, int ia, int ib, const double *xite, const double *, const double *var1,
             const double *var2, const double *vj1, const double *vj2, const double *pj1, const double *pj2,
             double, double, double *vn1, double *vn2, double *vnp, double *vnres)
{
  Half a{var1 + (ia - 1) * BL_NVAR,
         var2 + (ia - 1) * BL_NVAR,
         vj1 + (ia - 1) * BL_VJN,
         vj2 + (ia - 1) * BL_VJN,
         pj1 + (ia - 1) * BL_PJN,
         pj2 + (ia - 1) * BL_PJN,
         0,
         2 * BL_NVAR};
  Half b{var1 + (ib - 1) * BL_NVAR,
         var2 + (ib - 1) * BL_NVAR,
         vj1 + (ib - 1) * BL_VJN,
         vj2 + (ib - 1) * BL_VJN,
         pj1 + (ib - 1) * BL_PJN,
         pj2 + (ib - 1) * BL_PJN,
         BL_NVAR,
         3 * BL_NVAR};

  WD th_a = wvar(a.var2, a.slot2, V_TH), th_b = wvar(b.var2, b.slot2, V_TH);
  WD ct_a = wvar(a.var2, a.slot2, V_CT), ct_b = wvar(b.var2, b.slot2, V_CT);
  WD ue_a = wvar(a.var2, a.slot2, V_UE), ue_b = wvar(b.var2, b.slot2, V_UE);
  WD dxi_a = wvar(a.var2, a.slot2, V_XI) - wvar(a.var1, a.slot1, V_XI);
  WD dxi_b = wvar(b.var2, b.slot2, V_XI) - wvar(b.var1, b.slot1, V_XI);
  WD us_a = wrow(a.vj2, a.pj2, a.slot2, R_US), us_b = wrow(b.vj2, b.pj2, b.slot2, R_US);
  WD de_a = wrow(a.vj2, a.pj2, a.slot2, R_DE), de_b = wrow(b.vj2, b.pj2, b.slot2, R_DE);
  WD rh_a = wrow(a.vj2, a.pj2, a.slot2, R_RH), rh_b = wrow(b.vj2, b.pj2, b.slot2, R_RH);
  WD hs_a = wrow(a.vj2, a.pj2, a.slot2, R_HS), hs_b = wrow(b.vj2, b.pj2, b.slot2, R_HS);

  // Mixing length of the centreline shear: from the thinner-profiled half,
  // growing with the distance behind the trailing edges, capped by both
  // momentum thicknesses.
  bool from_a = vj_val(a.vj2, R_HK) < vj_val(b.vj2, R_HK);
  const Half &hl = from_a ? a : b;
  // rt is rh*ue*th/mu, so th cancels and this is 1000 mu/(rh*ue).
  WD l = 1000.0 * wvar(hl.var2, hl.slot2, V_TH) / wrow(hl.vj2, hl.pj2, hl.slot2, R_RT);
  // The distances are plain numbers, so l has no derivative with respect to xi through this term.
  l = l + 0.075 * ((a.var2[V_XI - 1] - xite[ia - 1]) + (b.var2[V_XI - 1] - xite[ib - 1]));
  if (l.v > 0.4 * th_a.v)
    l = 0.4 * th_a;
  if (l.v > 0.4 * th_b.v)
    l = 0.4 * th_b;

  bool a_low = us_a.v <= us_b.v;
  // With this sign sigma*du is the absolute velocity difference, so d stays positive while both us
  // are below 1. Exchanging the halves reverses the sign of n and therefore of t; identical halves
  // give t = 0.
  double sigma = a_low ? 1.0 : -1.0;
  WD du = us_b - us_a;
  WD umin = a_low ? us_a : us_b;
  WD l2 = l * l;
  WD n = ct_a * ct_a / (de_a * de_a) - ct_b * ct_b / (de_b * de_b) - sigma * 4.0 * KCT * du * du / l2;
  WD d = (1.0 - us_a) / (de_a * de_a) + (1.0 - us_b) / (de_b * de_b) + sigma * du / l2;
  WD t = -(1.0 - umin) * 2.0 * n / d;

  // The first term vanishes for the half with the lower us. The second pulls the two shear
  // variables toward each other, with opposite signs in rows 1 and 4.
  gain(1, FOUR_SQRT_KCT * dxi_a * (umin - us_a) + 2.8 * dxi_a * (ct_b - ct_a), vn1, vn2, vnp, vnres);
  gain(4, FOUR_SQRT_KCT * dxi_b * (umin - us_b) + 2.8 * dxi_b * (ct_a - ct_b), vn1, vn2, vnp, vnres);

  WD q_a = rh_a * ue_a * ue_a, q_b = rh_b * ue_b * ue_b;
  WD qm = (q_a + q_b) * 0.5;
  // Each momentum equation is divided by its own q*th, so the exchange is too. With equal dxi,
  // what one half gains the other loses.
  gain(2, t * dxi_a * qm / (q_a * th_a), vn1, vn2, vnp, vnres);
  gain(5, -t * dxi_b * qm / (q_b * th_b), vn1, vn2, vnp, vnres);

  // One kinetic-energy equation for the whole wake: the halves' equations
  // weighted by their kinetic-energy thicknesses.
  WD e_a = th_a * hs_a, e_b = th_b * hs_b;
  // vnres holds -R, so the sign is turned to get the residuals. They are needed for the product
  // rule, d(e*R) = e*dR + R*de, and must be taken before vnres[2] changes.
  double r3a = -vnres[2], r3b = -vnres[5];
  for (int c = 1; c <= 2 * BL_NVAR; ++c) {
    w6(vn1, 3, c) = e_a.v * w6(vn1, 3, c) + e_b.v * w6(vn1, 6, c) + r3a * e_a.d[c - 1] + r3b * e_b.d[c - 1];
    w6(vn2, 3, c) = e_a.v * w6(vn2, 3, c) + e_b.v * w6(vn2, 6, c) + r3a * e_a.d[2 * BL_NVAR + c - 1] +
                    r3b * e_b.d[2 * BL_NVAR + c - 1];
  }
  for (int p = 1; p <= BL_NPAR; ++p)
    w6(vnp, 3, p) = e_a.v * w6(vnp, 3, p) + e_b.v * w6(vnp, 6, p) + r3a * e_a.d[4 * BL_NVAR + p - 1] +
                    r3b * e_b.d[4 * BL_NVAR + p - 1];
  vnres[2] = e_a.v * vnres[2] + e_b.v * vnres[5];

  // The freed equation relaxes the difference of the two wall-velocity
  // ratios.
  WD us1_a = wrow(a.vj1, a.pj1, a.slot1, R_US), us1_b = wrow(b.vj1, b.pj1, b.slot1, R_US);
  // With D = us_a - us_b this reads D2 - D1 + 0.1*D2*(dxi_a/th_a + dxi_b/th_b) = 0. If both ratios
  // are 5, D2 is D1/2.
  WD r6 = (us_a - us1_a) - (us_b - us1_b) - 0.1 * (us_b - us_a) * (dxi_a / th_a + dxi_b / th_b);
  for (int c = 1; c <= 2 * BL_NVAR; ++c) {
    // Assigned, not added: the old row 6 has already gone into row 3, so this loop must stay after
    // that merge.
    w6(vn1, 6, c) = r6.d[c - 1];
    w6(vn2, 6, c) = r6.d[2 * BL_NVAR + c - 1];
  }
  for (int p = 1; p <= BL_NPAR; ++p)
    w6(vnp, 6, p) = r6.d[4 * BL_NVAR + p - 1];
  vnres[5] = -r6.v;
}
