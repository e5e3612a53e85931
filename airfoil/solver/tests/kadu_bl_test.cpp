// Closures, station tables, interval equations and wake coupling: every
// Jacobian against central differences, the clamps, and the similarity
// solutions of the closures.

#include "kadu_bl.h"
#include "kadu_bl_stations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Checks d(f)/d(x) against a central difference for every component.
// f returns a vector of values; analytic(m, which) the m-th value's
// derivative with respect to input `which`.
void expect_bl_derivatives(const std::string &what, std::vector<double> x,
                           const std::function<std::vector<double>(const std::vector<double> &)> &f,
                           const std::function<double(int, int)> &analytic, const std::vector<int> &inputs,
                           const std::vector<std::string> &names)
{
  // The unperturbed values fix the number of components and scale the rounding part of the
  // tolerance; the difference quotient itself uses only f(xp) and f(xm).
  std::vector<double> f0 = f(x);
  for (int i : inputs) {
    // The step is relative to the input but never below 1e-9, so an input of 0, such as UN in many
    // cases, still gets a usable step.
    double h = fd_step(x[i]);
    std::vector<double> xp = x, xm = x;
    xp[i] += h;
    xm[i] -= h;
    std::vector<double> fp = f(xp), fm = f(xm);
    for (size_t m = 0; m < f0.size(); ++m) {
      double fd = (fp[m] - fm[m]) / (2.0 * h);
      double a = analytic(static_cast<int>(m), i);
      // The first term allows 2e-5 relative error. The second covers rounding noise, which grows
      // like |f|/|x|, so zero derivatives don't fail on noise: f = 1.5 at x = 0.3 allows 5e-7.
      double tol = 2.0e-5 * std::max(std::fabs(a), std::fabs(fd)) +
                   1.0e-7 * (std::fabs(f0[m]) + 1e-12) / std::max(std::fabs(x[i]), 1e-3);
      EXPECT_NEAR(a, fd, tol) << what << ": " << names[m] << " by input " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Station tables.
// ---------------------------------------------------------------------------

struct StationCase {
  const char *name;
  int ivtyp;
  // dw enters twice: station() adds it to DS, and fill() hands the same value to blkin and blvar.
  // The two must agree for a case to describe one station.
  double hk, rt, ue, un, ct, dw;
};

// Stations around every clamp and branch of the closures.
const StationCase kStations[] = {
    {"laminar attached", 1, 2.6, 300.0, 0.3, 0.0, 0.0, 0.0},
    {"laminar separated", 1, 5.8, 800.0, 0.3, 0.0, 0.0, 0.0},
    {"laminar thick DE", 1, 1.12, 300.0, 0.3, 0.0, 0.0, 0.0},
    {"turbulent", 2, 1.45, 3000.0, 0.3, -0.2, 0.04, 0.0},
    {"turbulent RT just above 200", 2, 1.6, 205.0, 0.3, 0.1, 0.04, 0.0},
    {"turbulent RT just below 200", 2, 1.6, 195.0, 0.3, 0.1, 0.04, 0.0},
    {"turbulent RT just above 400", 2, 2.2, 405.0, 0.3, 0.0, 0.04, 0.0},
    {"turbulent RT just below 400", 2, 2.2, 395.0, 0.3, 0.0, 0.04, 0.0},
    {"turbulent HK just above HP", 2, 3.801, 2000.0, 0.3, 0.0, 0.04, 0.0},
    {"turbulent separated", 2, 4.6, 2000.0, 0.3, 0.0, 0.04, 0.0},
    {"turbulent LR < 3", 2, 1.8, 15.0, 0.3, 0.0, 0.04, 0.0},
    {"turbulent laminar friction wins", 2, 2.4, 60.0, 0.3, 0.0, 0.04, 0.0},
    {"turbulent US capped", 2, 1.06, 250.0, 2.0, 0.0, 0.04, 0.0},
    {"turbulent CQ floored", 2, 1.3, 1000.0, 0.3, -50.0, 0.04, 0.0},
    {"wake", 3, 1.7, 2000.0, 0.3, 0.1, 0.05, 0.0},
    {"wake with gap", 3, 2.1, 1500.0, 0.3, 0.0, 0.05, 2.0e-4},
    {"wake HK low", 3, 1.1, 2000.0, 0.3, 0.0, 0.05, 0.0},
};

// The order is the contract between f and the analytic lookup: component m of both is row
// kOwnedRows[m]. EX and FX are not listed, as fill sets them through setex for type 1 only.
const int kOwnedRows[] = {R_RH, R_MS, R_HK, R_HS, R_HC, R_US, R_CF, R_CM, R_DI, R_UQ, R_CQ, R_DE, R_RT, R_DC};

// Each perturbed evaluation reruns the whole fill, so the comparison tests the chained derivatives
// in VJ and PJ, not single closures.
TEST(BlStation, TablesMatchCentralDifferences)
{
  for (const StationCase &c : kStations) {
    Par9 par = test_par();
    Vec10 var = station(par, c.hk, c.rt, 0.3, c.ue, c.ct, c.un, 0.0, c.dw);
    Table t;
    fill(c.ivtyp, par, var, t, c.dw);
    // Inputs: VAR(1..8), PAR(1..3); gamma and the Sutherland constant are
    // not differentiated, the other parameters do not enter.
    std::vector<double> x(var.begin(), var.end());
    // Entries 0 to 9 of x are VAR and 10 to 18 are PAR. The table columns count from 1, so input
    // 12 is read as pj_d column 12 - 10 + 1 = 3, the Reynolds number.
    x.insert(x.end(), par.begin(), par.end());
    auto f = [&](const std::vector<double> &xx) {
      Vec10 v;
      Par9 p;
      std::copy(xx.begin(), xx.begin() + BL_NVAR, v.begin());
      std::copy(xx.begin() + BL_NVAR, xx.end(), p.begin());
      // A new zeroed table for each evaluation keeps one perturbation's entries out of the next.
      Table tt;
      fill(c.ivtyp, p, v, tt, c.dw);
      std::vector<double> out;
      for (int r : kOwnedRows)
        out.push_back(vj_val(tt.vj, r));
      return out;
    };
    auto an = [&](int m, int i) {
      int r = kOwnedRows[m];
      return i < BL_NVAR ? vj_d(t.vj, r, i + 1) : pj_d(t.pj, r, i - BL_NVAR + 1);
    };
    std::vector<std::string> names;
    for (int r : kOwnedRows)
      names.push_back("row " + std::to_string(r));
    // Indices 0 to 4, 6 and 7 are VAR entries and 10 to 12 the first three parameters. XI (5) and
    // the two amplification entries (8 and 9) are not varied.
    expect_bl_derivatives(c.name, x, f, an, {0, 1, 2, 3, 4, 6, 7, 10, 11, 12}, names);
  }
}

TEST(BlStation, ClampsHoldTheirValues)
{
  Par9 par = test_par();
  Table t;
  // At speed 2.0 the enthalpy h is 2.5 - 2.0 = 0.5, so station() works with MS = 4 / (0.4 * 0.5) =
  // 20, far from the other speed of 0.3.
  Vec10 v = station(par, 1.06, 250.0, 0.3, 2.0, 0.04);
  fill(2, par, v, t);
  // Exact comparison is meant: on the cap US is the constant itself, so its derivatives by VAR
  // must be exactly zero too.
  EXPECT_EQ(vj_val(t.vj, R_US), 0.97);
  for (int j = 1; j <= BL_NVAR; ++j)
    EXPECT_EQ(vj_d(t.vj, R_US, j), 0.0);

  v = station(par, 1.3, 1000.0, 0.3, 0.3, 0.04, -50.0);
  // The table is not cleared between cases, so each check relies on fill rewriting the rows it
  // reads.
  fill(2, par, v, t);
  EXPECT_EQ(vj_val(t.vj, R_CQ), 0.001);

  // A laminar station with DE above 15 theta keeps it; a wake one is capped.
  v = station(par, 1.12, 300.0, 0.3);
  fill(1, par, v, t);
  EXPECT_GT(vj_val(t.vj, R_DE), 15.0 * v[V_TH - 1]);
  v = station(par, 1.1, 2000.0, 0.3, 0.3, 0.05);
  fill(3, par, v, t);
  EXPECT_DOUBLE_EQ(vj_val(t.vj, R_DE), 15.0 * v[V_TH - 1]);
  // On the cap DE is 15 times TH and nothing else, so the TH slope is exactly 15 and DS has no
  // influence.
  EXPECT_EQ(vj_d(t.vj, R_DE, V_TH), 15.0);
  EXPECT_EQ(vj_d(t.vj, R_DE, V_DS), 0.0);
}

TEST(BlStation, ShapeFloorKeepsTheUnclampedDerivatives)
{
  // HK 1.02 at a laminar station: H* is that of HK 1.05, its derivative
  // is dH*/dHK at 1.05 times the derivative of the unfloored HK.
  Par9 par = test_par();
  Vec10 v = station(par, 1.02, 300.0, 0.3);
  Table t;
  fill(1, par, v, t);
  double hs, hs_hk, d1, d2;
  // The expected value comes straight from the closure at the floor. Its second and third
  // arguments are 0, so the equality below also requires that laminar H* not vary with them.
  hslfun(1.05, 0.0, 0.0, hs, hs_hk, d1, d2);
  EXPECT_DOUBLE_EQ(vj_val(t.vj, R_HS), hs);
  // v[1] is theta, about 1e-3 here. A derivative by DS scales with 1/theta, so the tolerance is
  // divided by it to stay relative.
  EXPECT_NEAR(vj_d(t.vj, R_HS, V_DS), hs_hk * vj_d(t.vj, R_HK, V_DS), 1e-12 * std::fabs(hs_hk) / v[1]);
  // Without this check, a zeroed HK derivative would let the product above pass as 0 = 0.
  EXPECT_NE(vj_d(t.vj, R_HK, V_DS), 0.0);
}

TEST(BlClosure, EdgeValues)
{
  double hk, hk_h, hk_ms;
  // hkin undoes the relation station() uses to build DS from HK. At MS = 0 both compressibility
  // terms vanish, so HK equals H with slope 1, and the MS slope is -0.29 - 0.2825 = -0.5725.
  hkin(2.5, 0.0, 1.4, hk, hk_h, hk_ms);
  EXPECT_EQ(hk, 2.5);
  EXPECT_EQ(hk_h, 1.0);
  EXPECT_DOUBLE_EQ(hk_ms, -0.725 * 0.4 - 0.2825 * 0.4 * 2.5);

  // Below ln(RT/FQ) = 3 the turbulent friction holds and cftfun drops the
  // Reynolds-number derivative; the variant keeps it.
  double cf, cf_hk, cf_rt, cf_ms, cf1, cf1_hk, cf1_rt, cf1_ms;
  // ln(15) is about 2.71, already under 3 for any FQ of at least 1, so both calls are on the held
  // side of the limit.
  cftfun(1.5, 15.0, 0.1, 1.4, cf, cf_hk, cf_rt, cf_ms);
  cftfun1(1.5, 15.0, 0.1, 1.4, cf1, cf1_hk, cf1_rt, cf1_ms);
  EXPECT_EQ(cf, cf1);
  EXPECT_EQ(cf_rt, 0.0);
  EXPECT_NE(cf1_rt, 0.0);
  EXPECT_LT(cf1_ms, cf_ms + 1.0);

  // At RT = 400 and RT = 200 the H* correlation takes HP = 4 and RF = 200;
  // at HK = HP it takes the separated branch, which there is 1.5 + 4/RF.
  double hs, hs_hk, hs_rt, hs_ms;
  // Here HK = HP = 4 and RF = 400, so the expected value is 1.51.
  hstfun(4.0, 400.0, 0.0, hs, hs_hk, hs_rt, hs_ms);
  EXPECT_DOUBLE_EQ(hs, 1.5 + 4.0 / 400.0);
  // RT sits exactly on the limit; the zero slope settles that equality belongs to the constant
  // side.
  hstfun(2.0, 200.0, 0.0, hs, hs_hk, hs_rt, hs_ms);
  EXPECT_EQ(hs_rt, 0.0);

  double di, di_hs, di_us, di_cf, di_ct;
  ditfun(1.5, 0.8, 0.004, 0.03, di, di_hs, di_us, di_cf, di_ct);
  // The wall part is 0.5 * 0.004 * 0.8 = 0.0016 and the shear part 0.0009 * 0.2 = 0.00018, giving
  // 2 * 0.00178 / 1.5, about 0.00237. CT enters squared, hence the factor 4 in its slope, 0.016.
  EXPECT_DOUBLE_EQ(di, 2.0 * (0.5 * 0.004 * 0.8 + 0.03 * 0.03 * 0.2) / 1.5);
  EXPECT_DOUBLE_EQ(di_ct, 4.0 * 0.03 * 0.2 / 1.5);

  double hc, hc_hk, hc_ms;
  hct(2.0, 0.5, 1.4, hc, hc_hk, hc_ms);
  EXPECT_DOUBLE_EQ(hc, (0.6275 + 0.16 / 1.2) * 0.4 * 0.5);

  // ctini: the initial shear of a laminar station, with its derivatives
  // from the HK and CQ rows.
  Par9 par = test_par();
  Table t;
  Vec10 v = station(par, 2.6, 300.0, 0.3, 0.3, 0.0, 0.5);
  fill(1, par, v, t);
  double ctt, ctt_var[BL_NVAR], ctt_par[BL_NPAR];
  ctini(t.vj, t.pj, ctt, ctt_var, ctt_par);
  // 1.6 is HK - 1 for HK 2.6, so the factor on CQ is 1.8 * exp(-2.0625), about 0.229. HK has been
  // rebuilt from DS and TH, so the check below allows for rounding.
  double f = 1.8 * std::exp(-3.3 / 1.6);
  EXPECT_NEAR(ctt, vj_val(t.vj, R_CQ) * f, 1e-12);
  dctset(0.0, t.vj, t.pj);
  // The loop takes BL_NVAR + 1 entries: the value of the row and its derivatives by VAR.
  for (int j = 0; j <= BL_NVAR; ++j)
    EXPECT_EQ(t.vj[(R_DC - 1) * BL_VJW + j], 0.0);
}

// ---------------------------------------------------------------------------
// Interval equations.
// ---------------------------------------------------------------------------

struct IntervalCase {
  const char *name;
  bool simi, tran, turb, wake;
  // Selects the amplification variable the derivative test varies: 1 takes AE (index 8), other
  // values AF (index 9).
  int ktrtyp;
  int type1, type2; // station table types
  double hk1, hk2, rt1, rt2, ue1, ue2, xi1, xi2, xit;
};

// The order matters: SimilarityAndTransitionStructure takes entry 0 as the similarity case and
// entry 7 as the transition case, so add new cases at the end.
const IntervalCase kIntervals[] = {
    {"similarity", true, false, false, false, 1, 1, 1, 2.6, 2.6, 200, 200, 0.3, 0.3, 0.01, 0.01, 0},
    {"laminar envelope", false, false, false, false, 1, 1, 1, 2.6, 2.7, 500, 560, 0.3, 0.29, 0.3, 0.33, 0},
    {"laminar full method", false, false, false, false, 2, 1, 1, 2.6, 2.7, 500, 560, 0.3, 0.29, 0.3, 0.33, 0},
    {"turbulent accelerating", false, false, true, false, 1, 2, 2, 1.5, 1.45, 2000, 2100, 0.3, 0.31, 0.5,
     0.52, 0},
    {"turbulent decelerating", false, false, true, false, 1, 2, 2, 1.5, 1.6, 2000, 2100, 0.3, 0.29, 0.5, 0.52,
     0},
    {"turbulent upwind cap", false, false, true, false, 1, 2, 2, 1.06, 3.5, 2000, 2100, 0.3, 0.29, 0.5, 0.52,
     0},
    {"wake", false, false, false, true, 1, 3, 3, 1.8, 1.7, 3000, 3050, 0.3, 0.3, 1.1, 1.15, 0},
    {"transition", false, true, true, false, 1, 1, 2, 2.7, 2.6, 900, 950, 0.3, 0.302, 0.4, 0.42, 0.413},
};

struct IntervalOut {
  // Blocks are stored by column with three equations each: the derivative of equation k by
  // variable i is at k + 3 * i. vsres holds the residuals with their sign reversed.
  double vs1[30], vs2[30], vsp[27], vsxit[3], vsres[3];
};

IntervalOut run_interval(const IntervalCase &c, const Vec10 &v1, const Vec10 &v2, const Par9 &par, double xit)
{
  // Both tables are rebuilt from the variables passed in, so a perturbed input reaches the
  // residuals through the closures as well as directly.
  Table t1, t2;
  fill(c.type1, par, v1, t1);
  fill(c.type2, par, v2, t2);
  // The struct is not initialised, so blsys must write every entry a test reads, including the
  // whole of vs1 for the similarity case.
  IntervalOut o;
  double uexpo = 0.2;
  blsys(c.simi, c.tran, c.turb, c.wake, c.ktrtyp, uexpo, xit, par.data(), v1.data(), v2.data(), t1.vj, t2.vj,
        t1.pj, t2.pj, o.vs1, o.vs2, o.vsp, o.vsxit, o.vsres);
  return o;
}

TEST(BlInterval, BlocksMatchCentralDifferences)
{
  for (const IntervalCase &c : kIntervals) {
    Par9 par = test_par();
    Vec10 v1 = station(par, c.hk1, c.rt1, c.xi1, c.ue1, 0.035, 0.05, 1.5);
    Vec10 v2 = station(par, c.hk2, c.rt2, c.xi2, c.ue2, 0.04, 0.05, 2.5);
    // x: VAR1, VAR2, PAR, XIT
    std::vector<double> x(v1.begin(), v1.end());
    // Layout of x: 0 to 9 station 1, 10 to 19 station 2, 20 to 28 the parameters, 29 the
    // transition position. The literal offsets in the lambdas below depend on it.
    x.insert(x.end(), v2.begin(), v2.end());
    x.insert(x.end(), par.begin(), par.end());
    x.push_back(c.xit);
    auto unpack = [](const std::vector<double> &xx, Vec10 &a, Vec10 &b, Par9 &p) {
      std::copy(xx.begin(), xx.begin() + 10, a.begin());
      std::copy(xx.begin() + 10, xx.begin() + 20, b.begin());
      std::copy(xx.begin() + 20, xx.begin() + 29, p.begin());
    };
    auto f = [&](const std::vector<double> &xx) {
      Vec10 a, b;
      Par9 p;
      unpack(xx, a, b, p);
      IntervalOut o = run_interval(c, a, b, p, xx[29]);
      // The sign is turned back so that the differences match the blocks, which are derivatives of
      // the residual and not of its negative.
      return std::vector<double>{-o.vsres[0], -o.vsres[1], -o.vsres[2]};
    };
    Vec10 a, b;
    Par9 p;
    unpack(x, a, b, p);
    IntervalOut o = run_interval(c, a, b, p, c.xit);
    auto an = [&](int k, int i) {
      if (i < 10)
        return o.vs1[k + 3 * i];
      if (i < 20)
        return o.vs2[k + 3 * (i - 10)];
      if (i < 29)
        return o.vsp[k + 3 * (i - 20)];
      return o.vsxit[k];
    };
    std::vector<int> inputs;
    // For similarity only station 2 is varied; the next test requires the station 1 block to be
    // zero.
    for (int i = c.simi ? 10 : 0; i < 20; ++i)
      if (i % 10 != 8 && i % 10 != 9)
        inputs.push_back(i); // AE, AF: below
    // 23 and 24, gamma and the Sutherland constant, are skipped.
    for (int i : {20, 21, 22, 25, 26, 27, 28})
      inputs.push_back(i);
    if (c.tran)
      inputs.push_back(29);
    // The amplification variable of the method in use.
    int amp = c.ktrtyp == 1 ? 8 : 9;
    if (!c.simi)
      inputs.push_back(amp);
    // station() sets AE and AF to the same amplification, but only the one in use is varied: with
    // ktrtyp 2 these are inputs 9 and 19.
    inputs.push_back(10 + amp);
    expect_bl_derivatives(c.name, x, f, an, inputs, {"R1", "R2", "R3"});
  }
}

TEST(BlInterval, SimilarityAndTransitionStructure)
{
  Par9 par = test_par();
  Vec10 v = station(par, 2.6, 200, 0.01, 0.3, 0.0, 0.05, 0.7);
  IntervalOut o = run_interval(kIntervals[0], v, v, par, 0.0);
  for (double e : o.vs1)
    EXPECT_EQ(e, 0.0);
  // Column 8 counted from zero is AE, so the entry is at 24. With AE2 = 0.7 the reversed residual
  // is exactly -0.7.
  EXPECT_EQ(o.vs2[0 + 3 * 8], 1.0); // equation 1 is AE2 = 0
  EXPECT_EQ(o.vsres[0], -0.7);

  // Transition interval: equation 1 is the turbulent part alone.
  const IntervalCase &c = kIntervals[7];
  Vec10 v1 = station(par, c.hk1, c.rt1, c.xi1, c.ue1, 0.035, 0.05, 1.5);
  Vec10 v2 = station(par, c.hk2, c.rt2, c.xi2, c.ue2, 0.04, 0.05, 2.5);
  // The two end values leave one part of the split interval with zero length, where a division by
  // that length would give an infinite or NaN residual.
  for (double xit : {c.xi1, c.xit, c.xi2}) {
    IntervalOut t = run_interval(c, v1, v2, par, xit);
    double vart[10], vx[10], va[100], vb[100], vp[90];
    vtrset(xit, v1.data(), v2.data(), vart, vx, va, vb, vp);
    EXPECT_EQ(vart[V_XI - 1], xit);
    EXPECT_TRUE(std::isfinite(t.vsres[0]) && std::isfinite(t.vsres[1]) && std::isfinite(t.vsres[2]));
  }
}

// ---------------------------------------------------------------------------
// Wake centreline coupling.
// ---------------------------------------------------------------------------

struct Wake {
  // The halves lie one after the other: half s starts at 10 * s in the variables, s * BL_VJN in VJ
  // and s * BL_PJN in PJ.
  double var1[20], var2[20], vj1[2 * BL_VJN], vj2[2 * BL_VJN], pj1[2 * BL_PJN], pj2[2 * BL_PJN];
  double xite[2];
  // The joint system has 6 rows, 0 to 2 for the first half and 3 to 5 for the second, with 20
  // variable columns per station and 9 parameter columns, stored by column.
  double vn1[120], vn2[120], vnp[54], vnres[6];
};

// Both halves' interval systems side by side, then the coupling.
void couple(Wake &w, const Par9 &par, bool apply)
{
  // The loop below writes only each half's own columns. The cross blocks must be cleared here, or
  // a second call on the same Wake would keep the coupling terms of the first.
  std::memset(w.vn1, 0, sizeof w.vn1);
  std::memset(w.vn2, 0, sizeof w.vn2);
  std::memset(w.vnp, 0, sizeof w.vnp);
  for (int s = 0; s < 2; ++s) {
    Table t1, t2;
    Vec10 a, b;
    std::copy(w.var1 + 10 * s, w.var1 + 10 * s + 10, a.begin());
    std::copy(w.var2 + 10 * s, w.var2 + 10 * s + 10, b.begin());
    fill(3, par, a, t1);
    fill(3, par, b, t2);
    std::memcpy(w.vj1 + s * BL_VJN, t1.vj, sizeof t1.vj);
    std::memcpy(w.vj2 + s * BL_VJN, t2.vj, sizeof t2.vj);
    std::memcpy(w.pj1 + s * BL_PJN, t1.pj, sizeof t1.pj);
    std::memcpy(w.pj2 + s * BL_PJN, t2.pj, sizeof t2.pj);
    double vs1[30], vs2[30], vsp[27], vsx[3], vsr[3];
    blsys(false, false, false, true, 1, 0.0, 0.0, par.data(), a.data(), b.data(), t1.vj, t2.vj, t1.pj, t2.pj,
          vs1, vs2, vsp, vsx, vsr);
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 10; ++j) {
        // For s = 1, k = 1, j = 3 this is row 4 and column 13, index 4 + 6 * 13 = 82.
        w.vn1[(3 * s + k) + 6 * (10 * s + j)] = vs1[k + 3 * j];
        w.vn2[(3 * s + k) + 6 * (10 * s + j)] = vs2[k + 3 * j];
      }
      // Both halves share one parameter vector, so only the row is offset.
      for (int q = 0; q < 9; ++q)
        w.vnp[(3 * s + k) + 6 * q] = vsp[k + 3 * q];
      w.vnres[3 * s + k] = vsr[k];
    }
  }
  // The coupling changes the assembled system in place, so it has to come last. With apply false
  // the caller gets the uncoupled residuals for comparison.
  if (apply)
    blcent1(0.0, 1, 2, w.xite, par.data(), w.var1, w.var2, w.vj1, w.vj2, w.pj1, w.pj2, 0.0, 0.0, w.vn1, w.vn2,
            w.vnp, w.vnres);
}

Wake make_wake(const Par9 &par, double hk_b, double ct_b)
{
  Wake w{};
  Vec10 a1 = station(par, 2.0, 1500, 1.10, 0.3, 0.05, 0.0),
        a2 = station(par, 1.9, 1550, 1.14, 0.3, 0.05, 0.0);
  Vec10 b1 = station(par, hk_b + 0.1, 1500, 1.12, 0.3, ct_b, 0.0),
        b2 = station(par, hk_b, 1600, 1.16, 0.3, ct_b, 0.0);
  std::copy(a1.begin(), a1.end(), w.var1);
  std::copy(b1.begin(), b1.end(), w.var1 + 10);
  std::copy(a2.begin(), a2.end(), w.var2);
  std::copy(b2.begin(), b2.end(), w.var2 + 10);
  // The trailing-edge positions differ by the same 0.02 as the XI of the halves, so paired
  // stations are equally far downstream: 1.10 - 1.0 and 1.12 - 1.02 are both 0.10.
  w.xite[0] = 1.0;
  w.xite[1] = 1.02;
  return w;
}

TEST(BlWake, CouplingMatchesCentralDifferences)
{
  Par9 par = test_par();
  Wake w0 = make_wake(par, 2.3, 0.07);
  std::vector<double> x(w0.var1, w0.var1 + 20);
  x.insert(x.end(), w0.var2, w0.var2 + 20);
  x.insert(x.end(), par.begin(), par.end());
  auto f = [&](const std::vector<double> &xx) {
    // Each evaluation works on a copy of w0, and couple refills its tables, so no perturbation
    // carries over.
    Wake w = w0;
    std::copy(xx.begin(), xx.begin() + 20, w.var1);
    std::copy(xx.begin() + 20, xx.begin() + 40, w.var2);
    Par9 p;
    std::copy(xx.begin() + 40, xx.end(), p.begin());
    couple(w, p, true);
    std::vector<double> r(6);
    for (int k = 0; k < 6; ++k)
      r[k] = -w.vnres[k];
    return r;
  };
  Wake w = w0;
  couple(w, par, true);
  auto an = [&](int k, int i) {
    if (i < 20)
      return w.vn1[k + 6 * i];
    if (i < 40)
      return w.vn2[k + 6 * (i - 20)];
    return w.vnp[k + 6 * (i - 40)];
  };
  std::vector<int> inputs;
  // AE and AF, positions 8 and 9 of each group of ten, are left out.
  for (int i = 0; i < 40; ++i)
    if (i % 10 < 8)
      inputs.push_back(i);
  for (int i : {40, 41, 42})
    inputs.push_back(i);
  expect_bl_derivatives("wake", x, f, an, inputs, {"R1A", "R2A", "R3", "R1B", "R2B", "R6"});
}

TEST(BlWake, MergedEnergyEquationAndSymmetricHalves)
{
  Par9 par = test_par();
  Wake w = make_wake(par, 2.3, 0.07);
  couple(w, par, false);
  // The separate energy residuals must be saved now, since the coupled call below overwrites
  // vnres.
  double r3a = -w.vnres[2], r3b = -w.vnres[5];
  double ea = w.var2[V_TH - 1] * vj_val(w.vj2, R_HS),
         eb = w.var2[10 + V_TH - 1] * vj_val(w.vj2 + BL_VJN, R_HS);
  couple(w, par, true);
  // Row 3 becomes the sum of both energy residuals weighted by TH times H* at station 2. The
  // tolerance uses the absolute terms because the sum itself may cancel.
  EXPECT_NEAR(-w.vnres[2], ea * r3a + eb * r3b, 1e-14 * (std::fabs(ea * r3a) + std::fabs(eb * r3b)));

  // Two identical halves: no centreline shear, so the momentum rows keep
  // their residuals; row 6 depends on US, TH and XI only.
  Wake s = make_wake(par, 2.0, 0.05);
  for (int j = 0; j < 10; ++j) {
    s.var1[10 + j] = s.var1[j];
    s.var2[10 + j] = s.var2[j];
  }
  // With equal XI, the trailing-edge positions must match too, or the halves would sit at
  // different distances from it.
  s.xite[1] = s.xite[0];
  couple(s, par, false);
  double r2a = s.vnres[1], r2b = s.vnres[4];
  couple(s, par, true);
  // Exact equality works because identical halves give differences of exactly zero, so the
  // coupling adds nothing to these rows.
  EXPECT_EQ(s.vnres[1], r2a);
  EXPECT_EQ(s.vnres[4], r2b);
  EXPECT_EQ(s.vnres[5], 0.0);
  for (int c = 0; c < 20; ++c) {
    // The V_ constants count from 1 and c from 0, hence the - 1. Entry 5 + 6 * c is row 6 in
    // column c.
    if (c % 10 == V_CT - 1 || c % 10 == V_AE - 1 || c % 10 == V_AF - 1) {
      EXPECT_EQ(s.vn2[5 + 6 * c], 0.0);
    }
  }
}

} // namespace
