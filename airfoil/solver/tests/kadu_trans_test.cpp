// Known physics of the laminar closures (similarity solutions, envelope
// transition on a flat plate), the transition search, and the small edge
// services.

#include "af_test_util.h"
#include "kadu_bl.h"
#include "kadu_bl_stations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

struct Similar {
  double h, th_rex, cf_rex; // H, theta*sqrt(Rex)/x, Cf*sqrt(Rex)
};

// Solves the similarity equations (momentum and shape parameter of the
// first station) for TH and DS by Newton steps with blsys' own Jacobian, at
// an edge Mach number near zero.
Similar similarity(double m)
{
  Par9 par = test_par(1.0e6);
  double ue = 1.0e-3, xi = 1.0;
  double rex = ue * xi / test_mu(par, ue); // density ~1 at this Mach number
  Vec10 v = station(par, 2.5, 0.6 * std::sqrt(rex), xi, ue);
  for (int it = 0; it < 30; ++it) {
    Table t;
    fill(1, par, v, t);
    double vs1[30], vs2[30], vsp[27], vsx[3], vsr[3];
    blsys(true, false, false, false, 1, m, 0.0, par.data(), v.data(), v.data(), t.vj, t.vj, t.pj, t.pj, vs1,
          vs2, vsp, vsx, vsr);
    double a = blk(vs2, 2, V_TH), b = blk(vs2, 2, V_DS), c = blk(vs2, 3, V_TH), d = blk(vs2, 3, V_DS);
    double det = a * d - b * c;
    v[V_TH - 1] += (d * vsr[1] - b * vsr[2]) / det;
    v[V_DS - 1] += (a * vsr[2] - c * vsr[1]) / det;
  }
  Table t;
  fill(1, par, v, t);
  double rh = vj_val(t.vj, R_RH);
  double rx = rh * ue * xi / test_mu(par, ue);
  return {v[V_DS - 1] / v[V_TH - 1], v[V_TH - 1] / xi * std::sqrt(rx), vj_val(t.vj, R_CF) * std::sqrt(rx)};
}

TEST(BlPhysics, SimilaritySolutionsOfTheClosures)
{
  struct Case {
    double m;
    Similar want;
  };
  const Case cases[] = {
      {0.0, {2.568, 0.666, 0.666}}, {1.0 / 3.0, {2.304, 0.428, 1.514}}, {1.0, {2.230, 0.291, 2.464}}};
  for (const Case &c : cases) {
    Similar s = similarity(c.m);
    EXPECT_NEAR(s.h, c.want.h, 0.002 * c.want.h) << "m = " << c.m;
    EXPECT_NEAR(s.th_rex, c.want.th_rex, 0.002 * c.want.th_rex) << "m = " << c.m;
    EXPECT_NEAR(s.cf_rex, c.want.cf_rex, 0.002 * c.want.cf_rex) << "m = " << c.m;
  }
}

// Reynolds number Rex at which the envelope exponent, integrated along a
// flat plate with the similarity theta and H, reaches each of ncrit.
std::vector<double> envelope_rex(const std::vector<double> &ncrit)
{
  Similar s = similarity(0.0);
  std::vector<double> out;
  double n = 0.0, rex = 1.0e4, drex = 500.0;
  auto rate = [&](double r) { // dN/dRex
    double rt = s.th_rex * std::sqrt(r);
    double ax, a1, a2, a3;
    dampl(s.h, 1.0, rt, ax, a1, a2, a3);
    return ax / rt;
  };
  size_t k = 0;
  while (k < ncrit.size() && rex < 2.0e7) {
    double dn = 0.5 * drex * (rate(rex) + rate(rex + drex));
    if (n + dn >= ncrit[k]) {
      out.push_back(rex + drex * (ncrit[k] - n) / dn);
      ++k;
      continue;
    }
    n += dn;
    rex += drex;
  }
  return out;
}

TEST(BlPhysics, FlatPlateEnvelopeTransition)
{
  std::vector<double> rex = envelope_rex({7.0, 9.0, 11.0});
  ASSERT_EQ(rex.size(), 3u);
  EXPECT_NEAR(rex[0], 2.81e6, 0.01 * 2.81e6);
  EXPECT_NEAR(rex[1], 4.02e6, 0.01 * 4.02e6);
  EXPECT_NEAR(rex[2], 5.45e6, 0.01 * 5.45e6);
}

TEST(BlEnvelope, RateRampAndDomain)
{
  double ax, ax_hk, ax_th, ax_rt;
  // The critical level of HK 2.6 and the ramp of +-0.08 decades around it.
  double hk = 2.6, hmi = 1.0 / (hk - 1.0);
  double grc = 2.492 * std::pow(hmi, 0.43) + 0.7 * (std::tanh(14.0 * hmi - 9.24) + 1.0);
  dampl(hk, 0.01, std::pow(10.0, grc - 0.08 - 1e-9), ax, ax_hk, ax_th, ax_rt);
  EXPECT_EQ(ax, 0.0);
  EXPECT_EQ(ax_rt, 0.0);
  double top, below;
  dampl(hk, 0.01, std::pow(10.0, grc + 0.08), top, ax_hk, ax_th, ax_rt);
  dampl(hk, 0.01, std::pow(10.0, grc + 0.0799), below, ax_hk, ax_th, ax_rt);
  EXPECT_GT(top, 0.0);
  EXPECT_NEAR(below, top, 1e-5 * top);
  dampl(hk, 0.01, std::pow(10.0, grc + 0.5), ax, ax_hk, ax_th, ax_rt);
  EXPECT_EQ(ax_rt, 0.0);
  EXPECT_DOUBLE_EQ(ax, top);
  // Outside the physical range the rate is zero.
  for (double bad_hk : {1.0, 0.9}) {
    dampl(bad_hk, 0.01, 1000.0, ax, ax_hk, ax_th, ax_rt);
    EXPECT_EQ(ax, 0.0);
    EXPECT_EQ(ax_hk, 0.0);
  }
  dampl(2.6, 0.01, 0.0, ax, ax_hk, ax_th, ax_rt);
  EXPECT_EQ(ax, 0.0);
  // Derivatives against central differences inside the ramp.
  double rt = std::pow(10.0, grc + 0.03), th = 0.01;
  dampl(hk, th, rt, ax, ax_hk, ax_th, ax_rt);
  auto val = [](double h, double t, double r) {
    double a, b, c, d;
    dampl(h, t, r, a, b, c, d);
    return a;
  };
  EXPECT_NEAR(ax_hk, (val(hk + 1e-6, th, rt) - val(hk - 1e-6, th, rt)) / 2e-6, 1e-5 * std::fabs(ax_hk));
  EXPECT_NEAR(ax_th, (val(hk, th + 1e-8, rt) - val(hk, th - 1e-8, rt)) / 2e-8, 1e-5 * std::fabs(ax_th));
  EXPECT_NEAR(ax_rt, (val(hk, th, rt + 1e-3) - val(hk, th, rt - 1e-3)) / 2e-3, 1e-5 * std::fabs(ax_rt));
}

// ---------------------------------------------------------------------------
// Transition search.
// ---------------------------------------------------------------------------

struct TrInput {
  Vec10 v1, v2;
  Par9 par;
  Table t1, t2;
};

// Two laminar stations with envelope rates; the exponents n1, n2 stand in
// the AE slots; the rates come from the tables.
TrInput tr_input(double n1, double ncrit, double xf, double rt1 = 1400.0, double rt2 = 1500.0)
{
  TrInput in;
  in.par = test_par(1.0e6, ncrit, xf);
  in.v1 = station(in.par, 2.6, rt1, 0.40, 0.3, 0.0, 0.0, n1);
  in.v2 = station(in.par, 2.62, rt2, 0.45, 0.3, 0.0, 0.0, n1);
  fill(1, in.par, in.v1, in.t1);
  fill(1, in.par, in.v2, in.t2);
  return in;
}

struct TrOut {
  int ityp;
  double xt, n2t;
  double x1[BL_NVAR], x2[BL_NVAR], xp[BL_NPAR];
};

TrOut run_trchek(TrInput &in, double xt0 = -1.0)
{
  TrOut o;
  o.xt = xt0;
  o.n2t = -1.0;
  trchek(in.v1.data(), in.v2.data(), in.t1.vj, in.t2.vj, in.t1.pj, in.t2.pj, in.par.data(), V_AE, R_EX,
         o.ityp, o.xt, o.x1, o.x2, o.xp, o.n2t);
  return o;
}

TEST(BlTransition, DecisionTable)
{
  Terminal term;
  // Exponent reached over the interval with the rates of the two stations.
  TrInput probe = tr_input(0.0, 9.0, 100.0);
  double gain = 0.5 * 0.05 * (vj_val(probe.t1.vj, R_EX) + vj_val(probe.t2.vj, R_EX));
  ASSERT_GT(gain, 0.01);
  double n1 = 9.0 - 0.5 * gain; // free transition near the middle

  struct Case {
    const char *name;
    double n1, xf;
    int ityp;
    double xt; // < 0: not written
  };
  const Case cases[] = {
      {"below Ncrit", 9.0 - 2.0 * gain, 100.0, 0, -1.0},
      {"forced inside, below Ncrit", 9.0 - 2.0 * gain, 0.43, 1, 0.43},
      {"forced at xi1 is outside", 9.0 - 2.0 * gain, 0.40, 0, -1.0},
      {"forced at xi2 is inside", 9.0 - 2.0 * gain, 0.45, 1, 0.45},
      {"forced before free", n1, 0.401, 1, 0.401},
      {"free before forced", n1, 0.449, 2, 0.0},
  };
  for (const Case &c : cases) {
    TrInput in = tr_input(c.n1, 9.0, c.xf);
    TrOut o = run_trchek(in);
    EXPECT_EQ(o.ityp, c.ityp) << c.name;
    if (c.ityp == 2) {
      EXPECT_GT(o.xt, 0.41) << c.name;
      EXPECT_LT(o.xt, 0.44) << c.name;
      EXPECT_EQ(o.x2[V_AE - 1], 0.0);
    } else {
      EXPECT_EQ(o.xt, c.xt) << c.name;
    }
    if (c.ityp == 0) {
      for (double d : o.x1)
        EXPECT_EQ(d, 0.0);
      for (double d : o.xp)
        EXPECT_EQ(d, 0.0);
    }
    if (c.ityp == 1) {
      EXPECT_EQ(o.xp[P_XF - 1], 1.0);
      EXPECT_EQ(o.x1[V_XI - 1], 0.0);
    }
  }
  EXPECT_EQ(term.output(), "");
}

TEST(BlTransition, OutOfIntervalEnds)
{
  // N1 above Ncrit: the interpolated point lies before xi1 (or, with a
  // falling exponent, after xi2); it is replaced by a point 1 % inside.
  Terminal term;
  TrInput in = tr_input(9.5, 9.0, 100.0);
  TrOut o = run_trchek(in);
  EXPECT_EQ(o.ityp, 0);
  EXPECT_DOUBLE_EQ(o.xt, 0.40 + 0.01 * 0.05);
  EXPECT_EQ(o.x1[V_XI - 1], 0.999);
  EXPECT_EQ(o.x2[V_XI - 1], 0.001);
  EXPECT_EQ(o.n2t, -1.0);
  std::string out = term.output();
  EXPECT_NE(out.find(" ? TRCHEK  X1,0 ,X2:    0.400000    0.000000    0.450000\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" ? TRCHEK  X1,XA,X2:    0.400000"), std::string::npos) << out;
  EXPECT_NE(out.find("          N1,NC,N2:    9.500000    9.000000"), std::string::npos) << out;

  // Falling exponent from above Ncrit, staying above it.
  TrInput fall = tr_input(9.5, 9.0, 100.0);
  for (Table *t : {&fall.t1, &fall.t2})
    vj_val(t->vj, R_EX) = -5.0;
  TrOut f = run_trchek(fall);
  EXPECT_DOUBLE_EQ(f.xt, 0.40 + 0.99 * 0.05);
  EXPECT_EQ(f.x1[V_XI - 1], 0.001);
  EXPECT_EQ(f.x2[V_XI - 1], 0.999);
}

TEST(BlTransition, FreePointDerivatives)
{
  Terminal term;
  TrInput probe = tr_input(0.0, 9.0, 100.0);
  double gain = 0.5 * 0.05 * (vj_val(probe.t1.vj, R_EX) + vj_val(probe.t2.vj, R_EX));
  double n1 = 9.0 - 0.4 * gain;
  TrInput base = tr_input(n1, 9.0, 100.0);
  TrOut o = run_trchek(base);
  ASSERT_EQ(o.ityp, 2);
  auto xt_of = [&](int which, int idx, double dv) {
    TrInput in = base;
    if (which == 1)
      in.v1[idx - 1] += dv;
    if (which == 2)
      in.v2[idx - 1] += dv;
    if (which == 3)
      in.par[idx - 1] += dv;
    fill(1, in.par, in.v1, in.t1);
    fill(1, in.par, in.v2, in.t2);
    return run_trchek(in).xt;
  };
  for (int which : {1, 2}) {
    for (int idx : {V_TH, V_DS, V_UE, V_XI, V_AE}) {
      const Vec10 &v = which == 1 ? base.v1 : base.v2;
      double h = 1e-5 * std::fabs(v[idx - 1]) + 1e-7;
      double fd = (xt_of(which, idx, h) - xt_of(which, idx, -h)) / (2 * h);
      double an = which == 1 ? o.x1[idx - 1] : o.x2[idx - 1];
      EXPECT_NEAR(an, fd, 1e-4 * std::fabs(an) + 1e-6) << "station " << which << " var " << idx;
    }
  }
  for (int idx : {P_RE, P_NC}) {
    double h = 1e-5 * base.par[idx - 1];
    double fd = (xt_of(3, idx, h) - xt_of(3, idx, -h)) / (2 * h);
    EXPECT_NEAR(o.xp[idx - 1], fd, 1e-4 * std::fabs(o.xp[idx - 1]) + 1e-12) << "par " << idx;
  }
}

// A rate that turns negative inside the interval (a damped wave of the full
// method, or the turbulent profile at station 2 of a transition interval):
// the exponent rises past Ncrit and falls again.  The crossing inside the
// interval is a free transition, found where the integral of the linear rate
// reaches Ncrit, with its linearisation, whether the exponent at station 2
// has fallen below Ncrit again or not: in the second case (the rates of a
// full-method transition interval on the NACA 0012 at 2 degrees) a search
// from the end value stalls between the two roots, converges nowhere and
// puts transition ten times further downstream.  A rate of zero at station
// 2 behind a very large one at station 1 (the transition interval behind a
// laminar separation at the leading edge of the NACA 0012 at 12 degrees) is
// found the same way: a search from the end value runs out of passes there.
TEST(BlTransition, CrossingBeforeADampedEndIsFound)
{
  // h: the difference step of the derivative checks, a fraction of dx
  // (the crossing of the last case moves little with N1, so a small step
  // would measure round-off).
  struct Case {
    double a1, a2, dx, n1, h;
  };
  const Case cases[] = {{1.5, -2.0, 0.1, 8.99, 1e-6},
                        {63.4334, -38.529, 0.006, 8.96979, 1e-6},
                        {3295.878, 0.0, 0.0055029, 8.869193, 1e-4}};
  const double x1 = 1.0, nc = 9.0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a1);
    Terminal term;
    TrInput in{};
    in.par = test_par(1.0e6, nc, 100.0);
    vj_val(in.t1.vj, R_EX) = c.a1;
    vj_val(in.t2.vj, R_EX) = c.a2;
    auto xt_of = [&](double n1, double xi1, double xi2) {
      TrInput t = in;
      t.v1[V_AE - 1] = n1;
      t.v1[V_XI - 1] = xi1;
      t.v2[V_XI - 1] = xi2;
      return run_trchek(t);
    };
    const TrOut o = xt_of(c.n1, x1, x1 + c.dx);
    ASSERT_EQ(o.ityp, 2);
    // N1 + (w dx / 2) (2 a1 + w (a2 - a1)) = Ncrit, the first root.
    const double qa = 0.5 * c.dx * (c.a2 - c.a1), qb = c.dx * c.a1, qc = c.n1 - nc;
    const double w = (-qb + std::sqrt(qb * qb - 4.0 * qa * qc)) / (2.0 * qa);
    EXPECT_NEAR(o.xt, x1 + w * c.dx, 1e-9 * c.dx);
    EXPECT_GE(o.n2t, nc);
    EXPECT_EQ(term.output().find("TRCHEK"), std::string::npos) << term.output();
    const double h = c.h * c.dx;
    const double fd[3] = {(xt_of(c.n1 + h, x1, x1 + c.dx).xt - xt_of(c.n1 - h, x1, x1 + c.dx).xt) / (2 * h),
                          (xt_of(c.n1, x1 + h, x1 + c.dx).xt - xt_of(c.n1, x1 - h, x1 + c.dx).xt) / (2 * h),
                          (xt_of(c.n1, x1, x1 + c.dx + h).xt - xt_of(c.n1, x1, x1 + c.dx - h).xt) / (2 * h)};
    const double an[3] = {o.x1[V_AE - 1], o.x1[V_XI - 1], o.x2[V_XI - 1]};
    for (int q = 0; q < 3; ++q)
      EXPECT_NEAR(an[q], fd[q], 1e-5 * std::fabs(fd[q]) + 1e-9) << q;
  }
  // The peak of the exponent below Ncrit: no transition.
  Terminal term;
  TrInput in{};
  in.par = test_par(1.0e6, nc, 100.0);
  in.v1[V_XI - 1] = x1;
  in.v2[V_XI - 1] = x1 + 0.1;
  vj_val(in.t1.vj, R_EX) = 1.5;
  vj_val(in.t2.vj, R_EX) = -2.0;
  ASSERT_LT(0.5 * 0.1 * 1.5 * 1.5 / 3.5, 0.04);
  in.v1[V_AE - 1] = nc - 0.04;
  EXPECT_EQ(run_trchek(in).ityp, 0);
}

// ---------------------------------------------------------------------------
// Edge services.
// ---------------------------------------------------------------------------

TEST(BlEdge, EdgeVelocityAndDisplacementFloor)
{
  double ue, ue_u0, ue_ug, ue_th, ue_ds;
  uef(0.8, 0.0, 0.01, 0.02, 0.5, 1.0, ue, ue_u0, ue_ug, ue_th, ue_ds);
  EXPECT_EQ(ue, 0.8);
  EXPECT_EQ(ue_th, 0.0);
  EXPECT_EQ(ue_ds, 0.0);
  uef(0.8, 2.0, 0.01, 0.02, 0.5, 1.0, ue, ue_u0, ue_ug, ue_th, ue_ds);
  EXPECT_DOUBLE_EQ(ue, 0.8 + 2.0 * 0.025);
  EXPECT_EQ(ue_u0, 1.0);
  EXPECT_DOUBLE_EQ(ue_ug, 0.025);
  EXPECT_EQ(ue_th, 1.0);
  EXPECT_EQ(ue_ds, 2.0);

  double ds = 0.025;
  dslim(ds, 0.01, 0.5, 0.1, 1.4, 1.06);
  EXPECT_EQ(ds, 0.025); // HK above the floor: unchanged
  ds = 0.0101;
  dslim(ds, 0.01, 0.5, 0.2, 1.4, 1.06);
  double hk, hk_h, hk_ms;
  hkin(ds / 0.01, 0.2, 1.4, hk, hk_h, hk_ms);
  EXPECT_NEAR(hk, 1.06, 1e-12);
}

TEST(BlEdge, IntervalPrintout)
{
  Terminal term;
  Par9 par = test_par();
  Vec10 v = station(par, 2.6, 300.0, 0.3);
  Table t;
  fill(1, par, v, t);
  shovar("LAM", 12, 2, par.data(), v.data(), v.data(), t.vj, t.vj);
  std::string out = term.output();
  int lines = 0;
  for (char ch : out)
    lines += ch == '\n';
  EXPECT_EQ(lines, 44);
  EXPECT_EQ(out.substr(0, 13), "\n LAM 12 2\n\n ");
  EXPECT_NE(out.find("\n   3    RE = 1000000.000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n   6    XI =       0.300000       0.300000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  20    LX ="), std::string::npos);
}

} // namespace
