// Surface spacing editor and the node tables of the crossing intervals.
#include "grid.h"
#include "kadi.h"
#include "panel.h"
#include "plots.h"
#include "spacing.h"

#include "af_prompt.h"
#include "af_spline.h"
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Turns the spacing parameters of an airfoil's contour into node tables for the streamlines around
// it, all held in the shared work area gw. Curvature along the contour becomes a node density,
// which gives each side's node fractions; the user can change the parameters and recompute until
// satisfied. sginit adds stretched inlet and wake fractions, then cuts these distributions into
// one table per interval between crossing points. sgfudg needs those tables, so it runs after
// sginit; it works on a second set and makes the first inlet and last wake intervals match across
// the lines.
GridWork gw;

void grid_reset()
{
  // Clears raw bytes, which is valid only while GridWork holds plain data; a member such as
  // std::vector or std::string would be corrupted by it.
  std::memset(static_cast<void *>(&gw), 0, sizeof gw);
}

namespace
{

// Bounds the exponents passed to std::exp, so a prescribed curvature stays within a factor e^12 of
// CVLE either way. With ratio 0.5 and ex = 100 the raw exponent is -69.3 and becomes -12.
double clip12(double v)
{
  return std::min(12.0, std::max(-12.0, v));
}

// The node fractions of both sides from the current parameters, and the
// printout of the prescribed and the resulting spacings.
int sgcurv_compute(int e, double sstag, double *g1, double *g2, int ns)
{
  const int nb = stati.NPT(e);
  const double *x = statr.XPT.col(e), *xs = statr.XPTS.col(e), *y = statr.YPT.col(e), *ys = statr.YPTS.col(e),
               *s = statr.SPT.col(e);
  const double smax = s[nb - 1] - s[0];
  // Mean spacing if both sides had half the contour each: a contour length of 2 with ns = 181
  // gives 1/180 = 0.00556, and DSRLE 0.4 then asks for 0.00222 at the leading edge.
  const double dsavg = 0.5 * smax / (ns - 1);
  const double dsle = grdr.DSRLE(e) * dsavg, dste = grdr.DSRTE(e) * dsavg;
  const double ex = 1.0 / std::sqrt(grdr.CURVEX(e));
  // Square of the smoothing length, half a percent of the contour length.
  const double lam = (0.005 * smax) * (0.005 * smax);
  std::vector<double> cv(nb), aa(nb), bb(nb), cc(nb);
  // Curvature is made dimensionless by the contour length, so the result doesn't depend on the
  // airfoil's scale.
  for (int i = 0; i < nb; ++i)
    cv[i] = std::fabs(curv(s[i], x, xs, y, ys, s, nb)) * smax;
  for (int j = 1; j + 2 < nb; ++j) // coincident points (1-based j = 2..NB-2)
    if (s[j] == s[j + 1])
      cv[j] = cv[j + 1] = 0.5 * (cv[j - 1] + cv[j + 2]);
  // The floor keeps CVLE positive even on a flat nose; the trailing-edge and band values are
  // multiples of it.
  const double cvle = std::max(std::fabs(curv(sstag, x, xs, y, ys, s, nb)) * smax, 6.3);
  // The density is c^sqrt(CURVEX), so the exponent 1/sqrt(CURVEX) cancels it and the density ratio
  // becomes dsLE/dsTE. For 0.4 and 0.8 with CURVEX 1, CVTE is half of CVLE: half the density,
  // twice the spacing.
  const double cvte = cvle * std::exp(clip12(ex * std::log(dsle / dste)));
  cv[0] = cv[nb - 1] = cvte;
  // Smoothing system: identities at the ends and at corners.
  auto identity = [&](int i) {
    // A row with a unit diagonal returns its right-hand side unchanged, so the value there is held
    // and the neighbours smooth towards it.
    bb[i] = 0.0;
    aa[i] = 1.0;
    cc[i] = 0.0;
  };
  identity(0);
  identity(nb - 1);
  // Each row discretises c - lam*c'' = curvature on uneven steps. Its coefficients add up to 1, so
  // a constant curvature passes through unchanged.
  for (int i = 1; i < nb - 1; ++i) {
    const double dm = s[i] - s[i - 1], dp = s[i + 1] - s[i], d0 = 0.5 * (dm + dp);
    // A doubled point has a zero step, which the coefficients below would divide by; the identity
    // row also stops smoothing across the corner.
    if (dm == 0.0 || dp == 0.0) {
      identity(i);
      continue;
    }
    bb[i] = -lam / (dm * d0);
    cc[i] = -lam / (dp * d0);
    aa[i] = 1.0 + lam / (dm * d0) + lam / (dp * d0);
  }
  // The stagnation point holds CVLE, as a row of its own or as an extra
  // node between two contour points.
  if (nb > 2 && s[1] == sstag) {
    identity(1);
    cv[1] = cvle;
  } else {
    for (int i = 1; i < nb - 1; ++i) {
      if (s[i - 1] < sstag && sstag < s[i]) {
        // The row before the stagnation point takes CVLE as its right-hand neighbour. As that
        // value is known, its term moves to the right-hand side and the link to point i is cut.
        // Row 0 is left alone: it holds the trailing-edge value and has no point before it.
        if (i - 1 >= 1) {
          const double dm = s[i - 1] - s[i - 2], dp = sstag - s[i - 1], d0 = 0.5 * (sstag - s[i - 2]);
          bb[i - 1] = -lam / (dm * d0);
          aa[i - 1] = 1.0 + lam * (1.0 / dm + 1.0 / dp) / d0;
          cc[i - 1] = 0.0;
          cv[i - 1] += cvle * lam / (dp * d0);
        }
        // Same treatment from the other side: the left neighbour of point i is now the stagnation
        // point, not point i-1.
        const double dm = s[i] - sstag, dp = s[i + 1] - s[i], d0 = 0.5 * (s[i + 1] - sstag);
        bb[i] = 0.0;
        aa[i] = 1.0 + lam * (1.0 / dm + 1.0 / dp) / d0;
        cc[i] = -lam / (dp * d0);
        cv[i] += cvle * lam / (dm * d0);
        break;
      }
      if (s[i] == sstag) {
        identity(i);
        cv[i] = cvle;
        break;
      }
    }
  }
  // Refinement bands.
  const double cvu = grdr.RUPL(e) > 0 ? cvle * std::exp(clip12(ex * std::log(grdr.RUPL(e)))) : 0.0;
  const double cvl = grdr.RLOL(e) > 0 ? cvle * std::exp(clip12(ex * std::log(grdr.RLOL(e)))) : 0.0;
  for (int i = 1; i < nb - 1; ++i) {
    if (s[i] < sstag && grdr.RUPL(e) > 0) {
      // Fraction of the side's arc length, 0 at the stagnation point and 1 at the trailing edge.
      // The limits are exclusive, so the default pair 1, 1 selects no point.
      const double f = (s[i] - sstag) / (s[0] - sstag);
      if (grdr.SUPL1(e) < f && f < grdr.SUPL2(e))
        cv[i] = cvu;
    } else if (s[i] > sstag && grdr.RLOL(e) > 0) {
      const double f = (s[i] - sstag) / (s[nb - 1] - sstag);
      if (grdr.SLOL1(e) < f && f < grdr.SLOL2(e))
        cv[i] = cvl;
    }
  }
  // The bands are set before this solve, so their edges are smoothed too. From here on cv holds
  // the smoothed curvature.
  trisol(aa.data(), bb.data(), cc.data(), cv.data(), nb);
  // Normalised integral of the density c^sqrt(CURVEX).
  const double rc = std::sqrt(grdr.CURVEX(e));
  // The floor on c keeps the logarithm finite for a zero or negative value, and the cap of 12
  // limits the density to e^12.
  auto w = [rc](double c) { return std::exp(std::min(rc * std::log(std::max(c, 1e-300)), 12.0)); };
  std::vector<double> cvs(nb), csp(nb);
  cvs[0] = 0.0;
  // Trapezoidal running integral; dividing by the total makes it rise from 0 to 1 over the whole
  // contour.
  for (int i = 0; i + 1 < nb; ++i)
    cvs[i + 1] = cvs[i] + 0.5 * (w(cv[i]) + w(cv[i + 1])) * (s[i + 1] - s[i]);
  const double total = cvs[nb - 1];
  for (double &v : cvs)
    v /= total;
  splina(cvs.data(), csp.data(), s, nb);
  // Integral at the stagnation point, which in general lies between contour points, hence the
  // spline. Both sides measure their share from here.
  const double c0 = seval(sstag, cvs.data(), csp.data(), s, nb);

  struct SideResult {
    double first = 0, last = 0, lo = 0, hi = 0;
    bool flag = false;
  } res[2];
  std::vector<double> d, q, sn(ns);
  for (int side = 0; side < 2; ++side) {
    d.assign(1, 0.0);
    q.assign(1, 0.0);
    // A doubled contour point (a corner) appears once: the arc length and
    // the density integral are continuous there.
    auto add = [&](double dv, double qv) {
      // Keeps the distances strictly increasing, starting from the stagnation point's own entry of
      // 0.
      if (dv > d.back()) {
        d.push_back(dv);
        q.push_back(qv);
      }
    };
    if (side == 0) {
      // Side 0 has the arc lengths below the stagnation point and is walked backwards, so that
      // both sides run from the stagnation point to the trailing edge.
      for (int i = nb - 1; i >= 0; --i)
        if (s[i] < sstag)
          add(sstag - s[i], c0 - cvs[i]);
    } else {
      for (int i = 0; i < nb; ++i)
        if (s[i] > sstag)
          add(s[i] - sstag, cvs[i] - c0);
    }
    if (setcrv(sn.data(), ns, d.data(), q.data(), static_cast<int>(d.size()), dsle, res[side].flag) != AF_OK)
      return AF_STOP;
    double *g = side == 0 ? g1 : g2;
    // Rescales to fractions from 0 to 1, so the tables don't depend on the side's length.
    for (int i = 0; i < ns; ++i)
      g[i] = (sn[i] - sn[0]) / (sn[ns - 1] - sn[0]);
    res[side].first = std::fabs(sn[1] - sn[0]) / dsavg;
    res[side].last = std::fabs(sn[ns - 1] - sn[ns - 2]) / dsavg;
    res[side].lo = res[side].hi = res[side].first;
    for (int i = 1; i < ns; ++i) {
      const double st = std::fabs(sn[i] - sn[i - 1]) / dsavg;
      res[side].lo = std::min(res[side].lo, st);
      res[side].hi = std::max(res[side].hi, st);
    }
  }

  const double *sb = s;
  plnode(nb, x, xs, y, ys, sb, sstag, g1, g2, ns, 1.0, pltr.PLASP, grdr.SUPL1(e), grdr.SUPL2(e),
         grdr.SLOL1(e), grdr.SLOL2(e));
  af_message("");
  af_message("   Prescribed grid node spacing parameters ...");
  af_message("     dsLE/dsAvg =" + af_fmt_f(grdr.DSRLE(e), 7, 4) + "   dsTE/dsAvg =" +
             af_fmt_f(grdr.DSRTE(e), 7, 4) + "    curvature exponent =" + af_fmt_f(grdr.CURVEX(e), 9, 4));
  if (grdr.RUPL(e) != 0.0)
    af_message("  U: refinement between s/smax =" + af_fmt_f(grdr.SUPL1(e), 8, 4) +
               af_fmt_f(grdr.SUPL2(e), 8, 4) + "     dsLoc/dsAvg =" + af_fmt_f(grdr.RUPL(e), 8, 3));
  if (grdr.RLOL(e) != 0.0)
    af_message("  L: refinement between s/smax =" + af_fmt_f(grdr.SLOL1(e), 8, 4) +
               af_fmt_f(grdr.SLOL2(e), 8, 4) + "     dsLoc/dsAvg =" + af_fmt_f(grdr.RLOL(e), 8, 3));
  const char letter[2] = {'U', 'L'};
  if (res[0].flag || res[1].flag) {
    af_message("");
    for (int side = 0; side < 2; ++side)
      if (res[side].flag)
        af_message(std::string("  ") + letter[side] +
                   ": LE curvature too small to enforce spacing ... increased locally.");
  }
  af_message("");
  af_message(" Actual resulting surface spacings ...");
  for (int side = 0; side < 2; ++side)
    af_message(std::string("  ") + letter[side] + ": dsLE/dsAvg =" + af_fmt_f(res[side].first, 7, 3) +
               "   dsTE/dsAvg =" + af_fmt_f(res[side].last, 7, 3) +
               "  | ds/dsAvg  min max:" + af_fmt_f(res[side].lo, 7, 3) + af_fmt_f(res[side].hi, 7, 3));
  return AF_OK;
}

// Asks for n reals shown after `prompt` until they are readable; values
// not typed keep theirs; the end of the input keeps them all.
void ask_values(const std::string &prompt, double *v, int n)
{
  // Values typed before a failed read may already be in v; the next round starts from whatever v
  // then holds.
  for (;;) {
    af_message(prompt);
    bool fail = false;
    if (kadi_readr(n, v, fail) == AF_END_OF_INPUT || !fail)
      return;
  }
}

} // namespace

// Fills g1 and g2 once before the first prompt and again after each parameter change, so on AF_OK
// they match the parameters last accepted. An oversized contour is refused before anything is
// computed.
int sgcurv(int e, double sstag, double *g1, double *g2, int ns)
{
  if (stati.NPT(e) > 1000) {
    af_message("SGCURV: Array overflow.  Increase IBX.");
    return AF_STOP;
  }
  if (sgcurv_compute(e, sstag, g1, g2, ns) != AF_OK)
    return AF_STOP;
  for (;;) {
    af_message(" __________________________________________");
    af_message("");
    af_message("  D sLE/dsAvg, dsTE/dsAvg  spacing ratios  ");
    af_message("  C urvature exponent                      ");
    af_message("  U pper side spacing refinement           |   B lowup plot");
    af_message("  L ower side spacing refinement           |   R eset plot ");
    af_message("");
    kadi_put(" Change what? (<Return> if spacing OK):  ");
    std::string ans;
    const bool eof = kadi_read_line(ans) != AF_OK;
    const std::size_t first = ans.find_first_not_of(' ');
    // The end of the input counts as an empty answer and accepts the spacing, so a script that
    // runs out can't loop here.
    const char c = (eof || first == std::string::npos) ? ' ' : ans[first];
    if (eof)
      af_message("");
    bool recompute = false;
    switch (c) {
    case ' ':
      clrzoom();
      return AF_OK;
    case 'D':
    case 'd':
      for (;;) {
        double v[2] = {grdr.DSRLE(e), grdr.DSRTE(e)};
        af_message(" Enter new  dsLE/dsAvg, dsTE/dsAvg " + af_fmt_f(v[0], 9, 4) + af_fmt_f(v[1], 9, 4));
        bool fail = false;
        const int st = kadi_readr(2, v, fail);
        if (st == AF_END_OF_INPUT)
          break;
        // Both ratios must be positive because their quotient goes into a logarithm; nothing is
        // stored until both pass.
        if (fail || v[0] <= 0.0 || v[1] <= 0.0)
          continue;
        grdr.DSRLE(e) = v[0];
        grdr.DSRTE(e) = v[1];
        break;
      }
      recompute = true;
      break;
    case 'C':
    case 'c':
      for (;;) {
        double v = grdr.CURVEX(e);
        af_message(" Enter new curvature exponent (0 to ~5)" + af_fmt_f(v, 9, 4));
        bool fail = false;
        const int st = kadi_readr(1, &v, fail);
        if (st == AF_END_OF_INPUT)
          break;
        if (fail)
          continue;
        if (v < 0.0) {
          // The refused value is stored so that the next prompt shows it; the floor after the loop
          // removes it if the input ends there.
          grdr.CURVEX(e) = v;
          continue;
        }
        grdr.CURVEX(e) = std::max(v, 0.0001);
        break;
      }
      // A negative exponent left by the end of the input is no exponent.
      grdr.CURVEX(e) = std::max(grdr.CURVEX(e), 0.0001);
      recompute = true;
      break;
    case 'U':
    case 'u':
    case 'L':
    case 'l': {
      const bool up = c == 'U' || c == 'u';
      double &a = up ? grdr.SUPL1(e) : grdr.SLOL1(e);
      double &b = up ? grdr.SUPL2(e) : grdr.SLOL2(e);
      double &r = up ? grdr.RUPL(e) : grdr.RLOL(e);
      double v[3] = {a, b, r};
      ask_values(std::string(up ? " Enter new upper" : " Enter new lower") +
                     " s/smax limits, local/avg spacing ratio" + af_fmt_f(a, 8, 4) + af_fmt_f(b, 8, 4) +
                     af_fmt_f(r, 8, 3),
                 v, 3);
      r = v[2];
      // Limits may be typed in either order: 0.4, 0.1 is stored as 0.1, 0.4, as the band test
      // needs the lower one first.
      a = std::min(v[0], v[1]);
      b = std::max(v[0], v[1]);
      recompute = true;
      break;
    }
    case 'B':
    case 'b':
      // Corners not given (input ended) leave the view as it was.
      (void)usetzoom(true, true);
      replot(plti.IDEVS);
      break;
    case 'R':
    case 'r':
      clrzoom();
      replot(plti.IDEVS);
      break;
    case 'H':
    case 'h':
      replot(plti.IDEVH);
      break;
    default:
      break;
    }
    if (recompute && sgcurv_compute(e, sstag, g1, g2, ns) != AF_OK)
      return AF_STOP;
  }
}

namespace
{

// Line l's arc length at point i.
double sl(int i, int l)
{
  return skel.S(i, l);
}

void refuse_size()
{
  af_message("");
  af_message("***  Number of normal lines exceeds array size");
  af_message("***  Grid not generated");
}

} // namespace

// Callers must check ok as well as the return value: counts outside the array limits give AF_OK
// with ok still false, while AF_STOP means a step failed.
int sginit(bool &ok)
{
  ok = false;
  const int nel = NBL();
  double cmax = 0.0;
  for (int e = 1; e <= nel; ++e)
    cmax = std::max(cmax, grdr.CHLEN(e));
  for (int e = 1; e <= nel; ++e) {
    // The longest element gets NSIDE points, shorter ones fewer, and an even count is raised by
    // one. With NSIDE 181 and SIDEXP 0.4, a chord 0.7 of the longest gives 156.9, cut to 156 and
    // raised to 157.
    int n = static_cast<int>(grdi.NSIDE * std::pow(grdr.CHLEN(e) / cmax, grdr.SIDEXP));
    if (n % 2 == 0)
      ++n;
    gw.NSPT(e) = n;
  }
  // Must come before sgcurv, which takes TEL1 as the stagnation arc length.
  if (stfind(stats.TEL1.data()) != AF_OK)
    return AF_STOP;
  const int nsl = 2 * nel + 2;
  for (int l = 1; l <= nsl; ++l) {
    gw.ilLE(l) = gw.ilTE(l) = 0;
    for (int k = 1; k <= skel.NPOT(l); ++k)
      if (skel.IPOT(k, l) == l)
        (skel.LPOT(k, l) ? gw.ilLE(l) : gw.ilTE(l)) = k;
  }
  gw.NTOTL = grdi.NINL + grdi.NSIDE + grdi.NOUTL;
  // Inlet and wake counts; one element takes the keyed counts.
  for (int e = 1; e <= nel; ++e) {
    gw.NIPT(e) = grdi.NINL;
    gw.NOPT(e) = grdi.NOUTL;
  }
  for (int e = 1; e <= nel; ++e)
    if (gw.NSPT(e) > IX || gw.NIPT(e) > IX || gw.NOPT(e) > IX || gw.NSPT(e) < 3 || gw.NIPT(e) < 2 ||
        gw.NOPT(e) < 2) {
      refuse_size();
      return AF_OK;
    }
  af_message(" Generating unresolved point spacings ...");
  for (int e = 1; e <= nel; ++e) {
    // Defaults apply only until spacings exist; getpar also sets LSPACE, so values read from a
    // file survive.
    if (!coml.LSPACE) {
      grdr.DSRLE(e) = 0.4;
      grdr.DSRTE(e) = 0.8;
      grdr.CURVEX(e) = 1.0;
    }
    if (sgcurv(e, stats.TEL1(e), gw.SGSID.col(2 * e - 1), gw.SGSID.col(2 * e), gw.NSPT(e)) != AF_OK)
      return AF_STOP;
  }
  coml.LSPACE = true;

  for (int e = 1; e <= nel; ++e) {
    const int l = 2 * e - 1, n = gw.NSPT(e);
    auto side_len = [](int m) { return sl(skel.I2(m), m) - sl(skel.I1(m), m); };
    // Inlet: crowded toward the stagnation point.
    gw.SLINL(e) = sl(skel.I1(l), l) - skel.SPOT(1, l);
    // Mean of the first surface steps on both sides, so that the inlet's last step matches the
    // surface spacing at the stagnation point.
    double ds = 0.5 * (side_len(l) * (gw.SGSID(2, l) - gw.SGSID(1, l)) +
                       side_len(l + 1) * (gw.SGSID(2, l + 1) - gw.SGSID(1, l + 1)));
    const int ni = gw.NIPT(e);
    double *sgin = gw.SGIN.col(e);
    if (setexp(sgin, ds / gw.SLINL(e), 1.0, ni) != AF_OK)
      return AF_STOP;
    // The table is built with its small step first, but the inlet needs it last. Reversing and
    // subtracting from 1 turns 0, 0.1, 0.4, 1 into 0, 0.6, 0.9, 1.
    std::reverse(sgin, sgin + ni);
    for (int i = 0; i < ni; ++i)
      sgin[i] = 1.0 - sgin[i];
    // Exact end values, free of rounding from the stretching.
    sgin[0] = 0.0;
    sgin[ni - 1] = 1.0;
    // Wake: from the trailing-edge spacing.
    gw.SLOUT(e) = skel.SPOT(skel.NPOT(l), l) - sl(skel.I2(l), l);
    ds = 0.5 * (side_len(l) * (gw.SGSID(n, l) - gw.SGSID(n - 1, l)) +
                side_len(l + 1) * (gw.SGSID(n, l + 1) - gw.SGSID(n - 1, l + 1)));
    const int no = gw.NOPT(e);
    double *sgout = gw.SGOUT.col(e);
    if (setexp(sgout, ds / gw.SLOUT(e), 1.0, no) != AF_OK)
      return AF_STOP;
    sgout[0] = 0.0;
    sgout[no - 1] = 1.0;
  }

  // Node counts of every interval from its governing distribution.
  for (int l = 1; l <= 2 * nel; ++l) {
    const int e = (l + 1) / 2;
    const double s1 = sl(skel.I1(l), l), s2 = sl(skel.I2(l), l);
    for (int k = 1; k < skel.NPOT(l); ++k) {
      const double a = skel.SPOT(k, l), b = skel.SPOT(k + 1, l);
      int m, last;
      double start, len, rend;
      const double *g;
      if (b <= s1) {
        m = gw.NIPT(e), start = skel.SPOT(1, l), len = gw.SLINL(e), g = gw.SGIN.col(e), rend = s1;
        last = gw.ilLE(l);
      } else if (b <= s2) {
        m = gw.NSPT(e), start = s1, len = s2 - s1, g = gw.SGSID.col(l), rend = s2;
        last = gw.ilTE(l);
      } else {
        m = gw.NOPT(e), start = s2, len = gw.SLOUT(e), g = gw.SGOUT.col(e), rend = skel.SPOT(skel.NPOT(l), l);
        last = skel.NPOT(l);
      }
      int ia = 1, ib = 1;
      // ia is the last node at or before a, ib the last one before b. With nodes 0, 0.1, 0.2, 0.3,
      // 0.4 and a crossing at 0.25, the first interval takes nodes 1 to 3 and the second 3 to 5,
      // sharing node 3.
      for (int i = 1; i <= m - 1; ++i) {
        const double xi = start + len * g[i - 1];
        if (xi <= a)
          ia = i;
        if (xi < b)
          ib = i;
      }
      // The last node is compared through the region's stored end, not start + len * g, whose
      // rounding could put it on the wrong side of a crossing.
      if (rend <= a)
        ia = m;
      if (rend < b)
        ib = m;
      // The region's final node is not before b, so the interval that ends there adds it.
      int cnt = ib - ia + 1 + (k + 1 == last ? 1 : 0);
      if (cnt > IGLX) {
        af_message(" SGINIT: Array overflow.    Increase IGLX to" + af_fmt_i(cnt, 12));
        return AF_STOP;
      }
      gw.NGL(k, l) = std::max(cnt, 0);
    }
  }
  // At least two nodes per interval, taken from a neighbour in the group.
  for (int l = 1; l <= 2 * nel; ++l) {
    // Inlet, surface and wake groups. Nodes are exchanged only inside a group, because each has
    // its own governing table.
    const int bounds[4] = {1, gw.ilLE(l), gw.ilTE(l), skel.NPOT(l)};
    for (int gi = 0; gi < 3; ++gi) {
      const int k0 = bounds[gi], k1 = bounds[gi + 1] - 1;
      for (int k = k0; k <= k1; ++k) {
        if (gw.NGL(k, l) >= 2)
          continue;
        const int d = 2 - gw.NGL(k, l);
        gw.NGL(k, l) = 2;
        int from;
        if (k == k0)
          from = k + 1;
        else if (k == k1)
          from = k - 1;
        else
          from = gw.NGL(k - 1, l) > gw.NGL(k + 1, l) ? k - 1 : k + 1;
        // What one interval gains its neighbour loses: counts 1 and 6 become 2 and 5, and the
        // steps still add up to 5. A group with a single interval has no neighbour to take from.
        if (from >= k0 && from <= k1)
          gw.NGL(from, l) -= d;
      }
    }
    for (int gi = 0; gi < 3; ++gi) {
      const double *g = gi == 0   ? gw.SGIN.col((l + 1) / 2)
                        : gi == 1 ? gw.SGSID.col(l)
                                  : gw.SGOUT.col((l + 1) / 2);
      int i0 = 1;
      for (int k = bounds[gi]; k < bounds[gi + 1]; ++k) {
        const int n = gw.NGL(k, l);
        const double g0 = g[i0 - 1], gn = g[i0 + n - 2];
        // Rescales the interval's slice of the governing table to 0..1, so fractions 0, 0.1, 0.2
        // become 0, 0.5, 1.
        for (int j = 1; j <= n; ++j)
          gw.SGL[l - 1][k - 1][j - 1] = (g[i0 + j - 2] - g0) / (gn - g0);
        // Advances by n - 1 because the next interval starts on this one's last node.
        i0 += n - 1;
      }
    }
  }
  for (int e = 1; e <= nel; ++e) {
    int c[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
      const int l = 2 * e - 1 + side;
      for (int k = 1; k < skel.NPOT(l); ++k) {
        const double st = skel.SPOT(k, l);
        if (st >= sl(skel.I2(l), l))
          break;
        if (st >= sl(skel.I1(l), l))
          c[side] += gw.NGL(k, l) - 1;
      }
    }
    // Both sides of an element must have the same number of surface steps; a mismatch is only
    // reported and ok is still set.
    if (c[0] != c[1]) {
      af_message("");
      af_message(" *** SGINIT: Internal error ***");
      af_message(" Element" + af_fmt_i(e, 2) + " sides have unequal points: " + af_fmt_i(c[0], 5) +
                 af_fmt_i(c[1], 5));
    }
  }
  ok = true;
  return AF_OK;
}

// Covers the element lines, not the two far-field ones. The adjusted counts are filled by sgfudg.
void print_interval_counts(bool adjusted)
{
  for (int l = 1; l <= 2 * NBL(); ++l) {
    std::string line = " is ilLE ilTE NLIN" + af_fmt_i(l, 3) + af_fmt_i(gw.ilLE(l), 5) +
                       af_fmt_i(gw.ilTE(l), 5) + af_fmt_i(skel.NPOT(l), 5) + "   ";
    for (int k = 1; k <= skel.NPOT(l); ++k)
      line += af_fmt_i(adjusted ? gw.NGL2(k, l) : gw.NGL(k, l), 4);
    af_message(line);
  }
}

int sgfudg()
{
  const int nel = NBL();
  for (int l = 1; l <= 2 * nel; ++l)
    for (int k = 1; k <= skel.NPOT(l); ++k) {
      // Works on copies, so the tables from sginit stay as they were.
      gw.NGL2(k, l) = gw.NGL(k, l);
      std::memcpy(gw.SGL2[l - 1][k - 1], gw.SGL[l - 1][k - 1], sizeof gw.SGL[0][0]);
    }
  // With one element no line shares a surface interval or a gap with
  // another element's lines: the walks across elements have nothing to do.
  // First inlet interval: that of the most upstream element's line.
  int il = 1;
  for (int l = 1; l <= 2 * nel; ++l)
    if (gw.ilLE(l) == 2) {
      il = l;
      break;
    }
  for (int l = 1; l <= 2 * nel; ++l) {
    if (l != il)
      std::memcpy(gw.SGL2[l - 1][0], gw.SGL2[il - 1][0], sizeof gw.SGL2[0][0]);
    gw.NGL2(1, l) = gw.NGL2(1, il);
  }
  // Last wake interval: every wake node at the potential of the most
  // downstream line's node, shifted by the trailing-edge potential jumps.
  int iw = 1;
  for (int l = 1; l <= 2 * nel; ++l)
    if (gw.ilTE(l) == skel.NPOT(l) - 1) {
      iw = l;
      break;
    }
  const int kw = skel.NPOT(iw) - 1, n = gw.NGL2(kw, iw);
  auto phite = [](int l) { return skel.PHI(skel.I2(l), l); };
  double off = 0.0;
  for (int c = 2; c <= iw; c += 2)
    off += phite(c - 1) - phite(c);
  // A separate copy is needed because the loop also overwrites line iw's own table.
  std::vector<double> guide(gw.SGL2[iw - 1][kw - 1], gw.SGL2[iw - 1][kw - 1] + n);
  for (int l = 1; l <= 2 * nel; ++l) {
    const int kl = skel.NPOT(l) - 1;
    double *t = gw.SGL2[l - 1][kl - 1];
    sgcopy(t, guide.data(), n);
    sgcopf(t, guide.data(), n, skel.SPOT(kl, l), skel.SPOT(kl + 1, l) - skel.SPOT(kl, l), skel.SPOT(kw, iw),
           skel.SPOT(kw + 1, iw) - skel.SPOT(kw, iw), off, skel.PHI.col(l), skel.PHS.col(l), skel.S.col(l),
           skel.N(l), skel.PHI.col(iw), skel.PHS.col(iw), skel.S.col(iw), skel.N(iw));
    gw.NGL2(kl, l) = n;
    if (l % 2 == 1)
      off -= phite(l) - phite(l + 1);
  }
  // Far-field lines: the tables of the outermost element lines.
  const int up = 2 * nel + 2, lo = 2 * nel + 1;
  for (int k = 1; k < skel.NPOT(1); ++k) {
    std::memcpy(gw.SGL2[up - 1][k - 1], gw.SGL2[0][k - 1], sizeof gw.SGL2[0][0]);
    gw.NGL2(k, up) = gw.NGL2(k, 1);
  }
  for (int k = 1; k < skel.NPOT(2 * nel); ++k) {
    std::memcpy(gw.SGL2[lo - 1][k - 1], gw.SGL2[2 * nel - 1][k - 1], sizeof gw.SGL2[0][0]);
    gw.NGL2(k, lo) = gw.NGL2(k, 2 * nel);
  }
  return AF_OK;
}
