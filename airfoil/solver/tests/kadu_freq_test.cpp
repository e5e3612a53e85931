// The full e^n method's pieces: onset, one interval of one wave, the most
// amplified frequency, the cubic maximum and the re-integration.

#include "af_test_util.h"
#include "kadu_bl.h"
#include "kadu_bl_stations.h"
#include "kadu_march.h"
#include "kadu_march_internal.h"
#include "kadu_osmap.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace
{

// Gives both sides the same 20 stations, 0.01 apart in XI with uniform layer values, after
// clearing all state. A test then overrides only the entries it checks and inherits nothing from
// the test before it.
void reset()
{
  clear_state();
  kadu_clear_blocks();
  stati.ISTATE(1) = 20;
  stati.ISTATE(3) = 1;
  ACRIT() = 9.0;
  stats.RSTATE(23) = 2.5;
  stats.RSTATE(7) = 1.0;
  REYN = 1.0e6;
  GAMMA = 1.4;
  HSUTH = 0.4;
  for (int s = 1; s <= 2; ++s)
    for (int i = 1; i <= 20; ++i) {
      THETA(i, s) = 1.0e-3;
      DSTAR(i, s) = 2.6e-3;
      UEDGE(i, s) = 0.3;
      c11.H0(i, s) = 2.5;
      RHO0FS(i, s) = 1.0;
      c11.XI(i, s) = 0.01 * i;
    }
}

TEST(FullEn, OnsetSetsTwentyFourFrequenciesOnce)
{
  double var[BL_NVAR] = {};
  double vj[BL_VJN] = {};
  var[V_TH - 1] = 2.0e-4;
  var[V_UE - 1] = 0.3;
  // The onset limit on R_RT is 10^grc / hk. For hk = 2.6, hmi is 0.625 and grc about 2.536, so the
  // limit is near 132. The factors 0.999 and 1.001 below put the station just under and just over
  // it.
  const double hk = 2.6, hmi = 1.0 / (hk - 1.0);
  const double grc = 2.13 + 0.85 * std::tanh(10.4 * hmi - 7.07) + 1.35 * hmi;
  vj_val(vj, R_HK) = hk;
  double freq[NFRQX + 1] = {};
  // Frequencies are stored from index 1. The 7.0 marks slot 0, which frset must leave alone, as
  // the last check confirms.
  freq[0] = 7.0;
  int nfreq = 0;
  vj_val(vj, R_RT) = std::pow(10.0, grc) / hk * 0.999;
  frset(var, vj, 24, nfreq, freq);
  EXPECT_EQ(nfreq, 0);
  EXPECT_EQ(freq[1], 0.0);
  vj_val(vj, R_RT) = std::pow(10.0, grc) / hk * 1.001;
  frset(var, vj, 24, nfreq, freq);
  EXPECT_EQ(nfreq, 24);
  const double scale = var[V_UE - 1] / var[V_TH - 1];
  EXPECT_NEAR(freq[1], std::pow(10.0, -2.5) * scale, 1e-12 * scale);
  EXPECT_NEAR(freq[24], 0.1 * scale, 1e-12 * scale);
  // The 24 frequencies are evenly spaced in the logarithm from 10^-2.5 to 10^-1 in units of
  // Ue/theta. That makes 23 steps over 1.5 decades, a ratio of about 1.162 between neighbours.
  EXPECT_NEAR(freq[13] / freq[12], std::pow(10.0, 1.5 / 23.0), 1e-12);
  EXPECT_EQ(freq[0], 7.0);
}

TEST(FullEn, StepIntegratesAndClampsNegativeExponents)
{
  reset();
  const int i = 5, s = 2, k = 3;
  c11.XI(i - 1, s) = 0.1;
  c11.XI(i, s) = 0.3;
  AMPF(i - 1, k, s) = 0.5;
  c13.AXFK(i - 1, k, s) = 1.0;
  c13.DAMPF(i - 1, k, s) = 0.25;
  c13.DAXFK(i - 1, k, s) = 2.0;
  double var[BL_NVAR] = {}, vj[BL_VJN] = {}, pj[BL_PJN] = {};
  vj_val(vj, R_FX) = 3.0;
  vj_d(vj, R_FX, V_TH) = 11.0;
  pj_d(pj, R_FX, P_FR) = 13.0;
  vj_val(vj, R_FF) = 4.0;
  vj_val(vj, R_LX) = 5.0;
  frstep(nullptr, var, vj, pj, i, s, k, 2);
  // Trapezoidal rule: half the interval is 0.5 * (0.3 - 0.1) = 0.1, so the exponent becomes 0.5 +
  // 0.1 * 4 = 0.9. Its frequency derivative follows the same rule with the R_FF row, giving 0.25 +
  // 0.1 * 6 = 0.85.
  EXPECT_DOUBLE_EQ(AMPF(i, k, s), 0.5 + 0.1 * (1.0 + 3.0));
  EXPECT_DOUBLE_EQ(c13.DAMPF(i, k, s), 0.25 + 0.1 * (2.0 + 4.0));
  EXPECT_DOUBLE_EQ(var[V_AF - 1], AMPF(i, k, s));
  EXPECT_EQ(c13.AXFK_TH(i, k, s), 11.0);
  EXPECT_EQ(c13.AXFK_FR(i, k, s), 13.0);
  EXPECT_EQ(BXFK(i, k, s), 5.0);

  // A decaying wave: everything of the station goes to zero.
  vj_val(vj, R_FX) = -20.0;
  // With a rate of -20 the rule gives 0.5 + 0.1 * (1 - 20) = -1.4, which is clamped to zero. The
  // 1.0 stored here must therefore be overwritten.
  var[V_AF - 1] = 1.0;
  frstep(nullptr, var, vj, pj, i, s, k, 1);
  EXPECT_EQ(AMPF(i, k, s), 0.0);
  EXPECT_EQ(c13.DAMPF(i, k, s), 0.0);
  EXPECT_EQ(c13.AXFK_TH(i, k, s), 0.0);
  EXPECT_EQ(c13.AXFK_FR(i, k, s), 0.0);
  EXPECT_EQ(var[V_AF - 1], 0.0);
  // The clamp also clears the caller's derivative rows, not just the stored station arrays, since
  // a clamped exponent no longer responds to the station's variables or to the frequency.
  EXPECT_EQ(vj_d(vj, R_FX, V_TH), 0.0);
  EXPECT_EQ(pj_d(pj, R_FX, P_FR), 0.0);
}

TEST(FullEn, CriticalFrequencySearch)
{
  struct Case {
    // Exponents and their frequency derivatives for waves 1 to 5; entry 0 belongs to k = 1.
    double n[5], dn[5];
    int ik2;   // expected upper index of the bracket
    int nfreq; // frequency count afterwards
    double fmax;
  };
  const Case cases[] = {
      // interior maximum at k = 3 with falling slope: bracket 2..3
      {{1, 2, 5, 3, 1}, {1, 1, -1, -1, -1}, 3, 5, -1.0},
      // rising slope at the maximum: bracket 3..4
      {{1, 2, 5, 3, 1}, {1, 1, 1, -1, -1}, 4, 5, -1.0},
      // largest at the last frequency: no interior maximum, tracking ends
      {{1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}, 0, 0, 0.0},
      // two equal interior maxima: the lower index wins
      {{0, 5, 1, 5, 0}, {1, -1, 0, -1, -1}, 2, 5, -1.0},
  };
  for (const Case &c : cases) {
    reset();
    const int i = 7, s = 1;
    stati.KFREQ(s) = 5;
    for (int k = 1; k <= 5; ++k) {
      stats.FREQ(k, s) = 100.0 * k;
      AMPF(i, k, s) = c.n[k - 1];
      c13.DAMPF(i, k, s) = c.dn[k - 1];
    }
    // Start values that no expected result equals, so an output that fcrset leaves unset fails the
    // checks.
    int ik2 = -1;
    double t = 0.5, fmax = 0.0, amax = -1.0;
    fcrset(i, s, ik2, t, fmax, amax);
    EXPECT_EQ(ik2, c.ik2);
    EXPECT_EQ(stati.KFREQ(s), c.nfreq);
    // Without a bracket there are no end frequencies to compare with, and ik2 - 1 would index
    // below the arrays. Only the zeroed amplitude is left to check.
    if (c.ik2 == 0) {
      EXPECT_EQ(amax, 0.0);
      continue;
    }
    EXPECT_TRUE(fmax >= stats.FREQ(c.ik2 - 1, s) && fmax <= stats.FREQ(c.ik2, s)) << fmax;
    // The slope rises into the bracket at its lower end and falls at its upper end, so the cubic's
    // peak cannot lie below either end value. In the first case it must be at least 5, between
    // frequencies 200 and 300.
    EXPECT_GE(amax, std::max(AMPF(i, c.ik2 - 1, s), AMPF(i, c.ik2, s)));
  }
}

TEST(FullEn, CubicMaximumAndItsDerivatives)
{
  // The inputs of cubemax are x, y and slope at the first end, then the same at the second. The
  // flag is 0 for an interior maximum, 1 for the first end and 2 for the second; t is the fraction
  // of the interval.
  int flag = -1;
  double t = 0.3, xm = 0, ym = 0;
  // y = t - t^2 on [0, 1]: maximum 1/4 at the middle.
  cubemax(0.0, 0.0, 1.0, 1.0, 0.0, -1.0, flag, t, xm, ym);
  EXPECT_EQ(flag, 0);
  EXPECT_NEAR(t, 0.5, 1e-14);
  EXPECT_NEAR(xm, 0.5, 1e-14);
  EXPECT_NEAR(ym, 0.25, 1e-14);
  // No change of slope sign: the larger end, the second one on a tie.
  cubemax(1.0, 3.0, -1.0, 2.0, 2.0, -1.0, flag, t, xm, ym);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(xm, 1.0);
  cubemax(1.0, 2.0, 1.0, 2.0, 2.0, 1.0, flag, t, xm, ym);
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(t, 1.0);
  EXPECT_EQ(ym, 2.0);
  // A double root (y = 1 - (1-t)^3): reported, and the incoming t is kept.
  {
    Terminal term;
    t = 0.25;
    // The slope 3 (1-t)^2 touches zero at t = 1 without changing sign, so the quadratic for the
    // maximum has a zero discriminant. The incoming t = 0.25 then also fixes xm, which is 0.25 on
    // this unit interval.
    cubemax(0.0, 0.0, 3.0, 1.0, 1.0, 0.0, flag, t, xm, ym);
    EXPECT_EQ(term.output().rfind("? CUBEMAX: A B C DSC:", 0), 0u) << term.output();
  }
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(t, 0.25);
  EXPECT_DOUBLE_EQ(xm, 0.25);

  // cubemaxd against central differences of cubemax.
  const double x[6] = {1.0, 2.0, 3.0, 2.0, 2.5, -1.5};
  double td[6], xd[6], yd[6];
  t = 0.5;
  cubemaxd(x[0], x[1], x[2], x[3], x[4], x[5], flag, t, xm, ym, td, xd, yd);
  // The slope falls from 3 to -1.5 across [1, 2], so the maximum is interior. At an end maximum t
  // would be pinned to 0 or 1 and the differences would say nothing about the cubic.
  ASSERT_EQ(flag, 0);
  for (int n = 0; n < 6; ++n) {
    double a[6], b[6];
    std::copy(x, x + 6, a);
    std::copy(x, x + 6, b);
    const double h = 1e-6;
    a[n] += h;
    b[n] -= h;
    // t is an input as well as an output, so both evaluations start from the same value as the
    // analytic call.
    double ta = 0.5, tb = 0.5, xa, xb, ya, yb;
    int fa, fb;
    cubemax(a[0], a[1], a[2], a[3], a[4], a[5], fa, ta, xa, ya);
    cubemax(b[0], b[1], b[2], b[3], b[4], b[5], fb, tb, xb, yb);
    EXPECT_NEAR(td[n], (ta - tb) / (2 * h), 1e-6) << n;
    EXPECT_NEAR(xd[n], (xa - xb) / (2 * h), 1e-6) << n;
    EXPECT_NEAR(yd[n], (ya - yb) / (2 * h), 1e-6) << n;
  }
}

TEST(FullEn, ReintegrationOverNoIntervalOnlyResets)
{
  reset();
  const int s = 1, k = 0;
  for (int i = 1; i <= 6; ++i) {
    AMPF(i, k, s) = 1.0 + i;
    c13.DAMPF(i, k, s) = 2.0 + i;
  }
  // Start and end station coincide, so there is nothing to integrate: station 3 is zeroed as the
  // starting point, and its neighbours must keep their nonzero fill.
  frint(3, 3, s, k);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(AMPF(i, k, s), i == 3 ? 0.0 : 1.0 + i);
    EXPECT_EQ(c13.DAMPF(i, k, s), i == 3 ? 0.0 : 2.0 + i);
  }
}

// A stability table of 3 x 3 x 3 nodes whose slices are products of cubics
// in the three axes (log10 Re_theta, log10(W sqrt(Re_theta)), HK): the
// tricubic lookup reproduces them exactly, with smooth rates everywhere.
OsTable cubic_table()
{
  OsTable t;
  t.resize(3, 3, 3);
  t.rtlog = {1.5, 3.0, 4.5};
  t.wslog = {-2.0, -0.5, 1.0};
  t.hktab = {2.0, 3.0, 5.0};
  // The limits are 1-based and inclusive, so all three nodes of both axes count as filled for
  // every HK.
  t.irlo.assign(3, 1);
  t.irhi.assign(3, 3);
  t.iwlo.assign(3, 1);
  t.iwhi.assign(3, 3);
  for (int sl = 0; sl < 2; ++sl) {
    const double c = sl == 0 ? 0.2 : -0.01;
    // In each of the three factors d = 0 selects the value and d = 1 the first derivative. No
    // factor exceeds degree three, which the exact reproduction depends on; a higher power would
    // add interpolation error to the comparisons.
    auto p = [](double r, int d) { return d == 0 ? 1.0 + 0.3 * r - 0.05 * r * r : 0.3 - 0.1 * r; };
    auto q = [](double w, int d) {
      return d == 0 ? 1.0 + w - 0.3 * w * w + 0.05 * w * w * w : 1.0 - 0.6 * w + 0.15 * w * w;
    };
    auto h = [](double x, int d) { return d == 0 ? 1.0 + 0.4 * x - 0.05 * x * x : 0.4 - 0.1 * x; };
    // Column n tells which axes entry n is differentiated in: 0 is the value, 1 to 3 the single
    // derivatives, 4 to 6 the mixed pairs and 7 all three. The order must match the table's own
    // layout.
    const int dr[8] = {0, 1, 0, 0, 1, 1, 0, 1}, dw[8] = {0, 0, 1, 0, 1, 0, 1, 1},
              dh[8] = {0, 0, 0, 1, 0, 1, 1, 1};
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k)
        for (int i = 1; i <= 3; ++i)
          for (int n = 0; n < 8; ++n)
            t.at(sl, n, i, k, j) =
                c * p(t.rtlog[i - 1], dr[n]) * q(t.wslog[k - 1], dw[n]) * h(t.hktab[j - 1], dh[n]);
  }
  return t;
}

TEST(FullEn, RateRowsAgainstCentralDifferences)
{
  const std::string path = std::filesystem::absolute(scratch("cubic-osmap.bin")).string();
  ASSERT_EQ(osmap_write(path, cubic_table()), AF_OK);
  unsetenv("KADU_OSMAP");
  osmap_reset(path);
  Par9 par = test_par(1.0e6);
  const Vec10 var = station(par, 2.6, 400.0, 0.5);
  // 0.01 Ue/theta lies inside the band from 10^-2.5 to 0.1 that frset covers.
  par[P_FR - 1] = 0.01 * var[V_UE - 1] / var[V_TH - 1];
  // blkin must run before setfx, which works on the rows blkin has filled. Each call starts with a
  // fresh Table, so no derivative carries over between perturbed evaluations.
  auto rows = [&](const Vec10 &v, const Par9 &pp) {
    Table t;
    blkin(0.0, pp.data(), v.data(), t.vj, t.pj);
    setfx(pp.data(), v.data(), t.vj, t.pj);
    return t;
  };
  const Table t0 = rows(var, par);
  // A zero rate would let the comparisons below pass as zero against zero.
  ASSERT_NE(vj_val(t0.vj, R_FX), 0.0);
  for (int r : {R_FX, R_FF, R_LX}) {
    // The largest scaled derivative of the row serves as its yardstick, so an entry that is tiny
    // beside the others is not judged by its own size alone.
    double scale = 0.0;
    for (int j = 1; j <= BL_NVAR; ++j)
      scale = std::max(scale, std::fabs(vj_d(t0.vj, r, j) * var[j - 1]));
    for (int j : {V_TH, V_DS, V_UE, V_HT, V_EN}) {
      Vec10 a = var, b = var;
      const double h = fd_step(var[j - 1]);
      a[j - 1] += h;
      b[j - 1] -= h;
      const double fd = (vj_val(rows(a, par).vj, r) - vj_val(rows(b, par).vj, r)) / (2.0 * h);
      // Multiplying by the variable gives the change per relative change, which makes variables of
      // very different magnitude comparable.
      EXPECT_TRUE(fd_close(vj_d(t0.vj, r, j) * var[j - 1], fd * var[j - 1], scale))
          << "row " << r << " var " << j << ": " << vj_d(t0.vj, r, j) << " fd " << fd;
    }
    for (int pp : {P_RE, P_FR}) {
      Par9 a = par, b = par;
      const double h = fd_step(par[pp - 1]);
      a[pp - 1] += h;
      b[pp - 1] -= h;
      const double fd = (vj_val(rows(var, a).vj, r) - vj_val(rows(var, b).vj, r)) / (2.0 * h);
      EXPECT_TRUE(fd_close(pj_d(t0.pj, r, pp) * par[pp - 1], fd * par[pp - 1], scale))
          << "row " << r << " par " << pp << ": " << pj_d(t0.pj, r, pp) << " fd " << fd;
    }
  }
  // Points the lookup away from the scratch table before the file is deleted.
  osmap_reset("no-such-directory/osmap.bin");
  std::remove(path.c_str());
}

// Equations of a transition interval of the full method: the interval split
// where the critical frequency's exponent reaches Ncrit, with the chain
// through the transition point, against central differences of the whole
// evaluation the march performs (rates, transition search, split interval).
struct TrEquations {
  int ityp = 0;
  // r holds the three residuals; vs1 and vs2 hold their derivatives by the variables of the
  // upstream and downstream station, addressed through blk.
  double r[3] = {}, vs1[30] = {}, vs2[30] = {};
};

// The order matters: setfx supplies the rates that trchek integrates to find the transition point,
// and blsys needs that point xt to split the interval. The parameter sensitivities xp and vsp are
// not folded in, because callers hold par fixed while differencing.
TrEquations full_transition_interval(const Par9 &par, const Vec10 &v1, const Vec10 &v2)
{
  TrEquations q;
  Table t1, t2;
  blkin(0.0, par.data(), v1.data(), t1.vj, t1.pj);
  setfx(par.data(), v1.data(), t1.vj, t1.pj);
  blvar(1, 0.0, 0.0, par.data(), v1.data(), t1.vj, t1.pj);
  blkin(0.0, par.data(), v2.data(), t2.vj, t2.pj);
  setfx(par.data(), v2.data(), t2.vj, t2.pj);
  double xt = 0.0, x1[BL_NVAR], x2[BL_NVAR], xp[BL_NPAR], n2t = 0.0;
  trchek(v1.data(), v2.data(), t1.vj, t2.vj, t1.pj, t2.pj, par.data(), V_AF, R_FX, q.ityp, xt, x1, x2, xp,
         n2t);
  blvar(2, 0.0, 0.0, par.data(), v2.data(), t2.vj, t2.pj);
  double vsp[27], vsx[3], vsres[3];
  blsys(false, true, false, false, 2, 0.0, xt, par.data(), v1.data(), v2.data(), t1.vj, t2.vj, t1.pj, t2.pj,
        q.vs1, q.vs2, vsp, vsx, vsres);
  for (int e = 1; e <= 3; ++e) {
    // blsys returns the negative residual; the sign is turned so that r and the derivative blocks
    // belong together.
    q.r[e - 1] = -vsres[e - 1];
    for (int j = 1; j <= BL_NVAR; ++j) {
      // Chain rule: the blocks hold derivatives at fixed xt, vsx the derivative by xt, and x1 and
      // x2 those of xt by each station's variables. Without these terms the blocks would miss the
      // movement of the transition point.
      blk(q.vs1, e, j) += vsx[e - 1] * x1[j - 1];
      blk(q.vs2, e, j) += vsx[e - 1] * x2[j - 1];
    }
  }
  return q;
}

TEST(FullEn, TransitionIntervalAgainstCentralDifferences)
{
  const std::string path = std::filesystem::absolute(scratch("cubic-osmap-tr.bin")).string();
  ASSERT_EQ(osmap_write(path, cubic_table()), AF_OK);
  unsetenv("KADU_OSMAP");
  osmap_reset(path);
  Par9 par = test_par(1.0e6);
  Vec10 v1 = station(par, 2.6, 400.0, 0.5), v2 = station(par, 2.4, 420.0, 0.5, 0.295);
  par[P_FR - 1] = 0.01 * v1[V_UE - 1] / v1[V_TH - 1];
  // Interval length and upstream exponent such that Ncrit is reached about
  // 40 % into the interval.
  Table t1, t2;
  blkin(0.0, par.data(), v1.data(), t1.vj, t1.pj);
  setfx(par.data(), v1.data(), t1.vj, t1.pj);
  blkin(0.0, par.data(), v2.data(), t2.vj, t2.pj);
  setfx(par.data(), v2.data(), t2.vj, t2.pj);
  const double rate = 0.5 * (vj_val(t1.vj, R_FX) + vj_val(t2.vj, R_FX));
  // The interval length below is 1 / rate, so a zero or negative rate would give no usable
  // downstream station.
  ASSERT_GT(rate, 0.0);
  v2[V_XI - 1] = v1[V_XI - 1] + 1.0 / rate;
  // The exponent runs from 8.6 to 9.6 over the interval and so passes 9.0 after 0.4 of the growth.
  v1[V_AF - 1] = 9.0 - 0.4;
  v2[V_AF - 1] = v1[V_AF - 1] + 1.0;
  const TrEquations q0 = full_transition_interval(par, v1, v2);
  ASSERT_EQ(q0.ityp, 2);
  for (int st = 1; st <= 2; ++st) {
    const Vec10 &base = st == 1 ? v1 : v2;
    const double *an = st == 1 ? q0.vs1 : q0.vs2;
    for (int e = 1; e <= 3; ++e) {
      double scale = 0.0;
      for (int j = 1; j <= BL_NVAR; ++j)
        scale = std::max(scale, std::fabs(blk(an, e, j) * base[j - 1]));
      for (int j : {V_CT, V_TH, V_DS, V_UE, V_XI, V_AF}) {
        Vec10 a = base, b = base;
        const double h = fd_step(base[j - 1]);
        a[j - 1] += h;
        b[j - 1] -= h;
        // Both sides of the difference repeat the transition search, so the point moves with the
        // perturbed variable just as the chained derivatives assume.
        const TrEquations qa =
            st == 1 ? full_transition_interval(par, a, v2) : full_transition_interval(par, v1, a);
        const TrEquations qb =
            st == 1 ? full_transition_interval(par, b, v2) : full_transition_interval(par, v1, b);
        // A perturbation that changed the interval type would difference two different sets of
        // equations.
        ASSERT_EQ(qa.ityp, 2);
        ASSERT_EQ(qb.ityp, 2);
        const double fd = (qa.r[e - 1] - qb.r[e - 1]) / (2.0 * h);
        EXPECT_TRUE(fd_close(blk(an, e, j) * base[j - 1], fd * base[j - 1], scale))
            << "station " << st << " equation " << e << " var " << j << ": " << blk(an, e, j) << " fd " << fd;
      }
    }
  }
  osmap_reset("no-such-directory/osmap.bin");
  std::remove(path.c_str());
}

} // namespace
