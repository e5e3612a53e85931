// Potential-line crossings of the skeleton lines and the trailing-edge
// normal lines (see stream.h), and the geometric point distribution they
// use.
#include "stream.h"

#include "af_spline.h"

#include <cmath>

namespace
{

// Builds two linked results from the traced lines in skel. norgen carries the potential at both
// ends of each element part across the neighbouring lines and stores the crossings, sorted by arc
// position. norlin then walks outward from each trailing edge through the crossings marked with
// its side, fills the outermost gap with setexp and norset, and leaves knots parametrised by arc
// length in the stats columns. norgen must therefore run first; both give up with AF_STOP after a
// message.
int stop(const std::string &text)
{
  af_message(text);
  return AF_STOP;
}

// Appends one crossing to line l, refusing more than NPOTX.
int append(int l, double c, int side, bool stag)
{
  const int k = skel.NPOT(l) + 1;
  if (k > NPOTX)
    return stop("NORGEN: More than " + std::to_string(NPOTX) + " potential crossings on line " +
                std::to_string(l) + " (limit NPOTX)");
  skel.NPOT(l) = k;
  skel.SPOT(k, l) = c;
  skel.IPOT(k, l) = side;
  skel.LPOT(k, l) = stag;
  return AF_OK;
}

// Arc position on line l where phi is first reached; the last interval is
// extrapolated (with a message) when no interval brackets it.  u receives
// the upper point of the interval used.
double crossing(int l, double phi, int &u)
{
  const int n = skel.N(l);
  u = 0;
  for (int i = 2; i <= n; ++i)
    if (skel.PHI(i, l) >= phi) {
      u = i;
      break;
    }
  if (u == 0) {
    af_message(" NORGEN: potential intersection not found");
    u = n;
  }
  // u is at least 2, so u - 1 is a valid point; a phi below the first point extends the first
  // interval without a message. With S = 0, 1, 2 and PHI = 0, 1, 3, phi = 2 gives u = 3 and 1 + 1
  // * (2 - 1) / (3 - 1) = 1.5.
  return skel.S(u - 1, l) + (skel.S(u, l) - skel.S(u - 1, l)) * (phi - skel.PHI(u - 1, l)) /
                                (skel.PHI(u, l) - skel.PHI(u - 1, l));
}

double sval(double c, int l, const AfMat<double, IBX, NSLX> &f, const AfMat<double, IBX, NSLX> &fs)
{
  return seval(c, f.col(l), fs.col(l), skel.S.col(l), skel.N(l));
}
double dval(double c, int l, const AfMat<double, IBX, NSLX> &f, const AfMat<double, IBX, NSLX> &fs)
{
  return deval(c, f.col(l), fs.col(l), skel.S.col(l), skel.N(l));
}

// Every line must have two points or more, within its arrays, and its
// element part (I1..I2) within its points, before anything is read from it.
int check_lines(int nsl)
{
  for (int l = 1; l <= nsl; ++l) {
    const int n = skel.N(l), i1 = skel.I1(l), i2 = skel.I2(l);
    if (n < 2 || n > IBX || i1 < 1 || i1 > i2 || i2 > n)
      return stop("NORGEN: Streamline " + std::to_string(l) + " has " + std::to_string(n) +
                  " points with its element part at " + std::to_string(i1) + ".." + std::to_string(i2) +
                  ": no potential lines can cross it");
  }
  return AF_OK;
}

} // namespace

int norgen(double phiin)
{
  panr.PHIIN = phiin;
  const int nel = pani.NEL, nsl = 2 * nel + 2;
  if (nel < 1 || nsl > NSLX)
    return stop("NORGEN: " + std::to_string(nel) + " elements: the lines hold 1 to " + std::to_string(NBX));
  if (check_lines(nsl) != AF_OK)
    return AF_STOP;
  for (int l = 1; l <= nsl; ++l) {
    const int n = skel.N(l);
    for (int k = 1; k <= NPOTX; ++k) {
      skel.IPOT(k, l) = 0;
      skel.LPOT(k, l) = false;
    }
    skel.SPOT(1, l) = skel.S(1, l) + (skel.S(2, l) - skel.S(1, l)) * (phiin - skel.PHI(1, l)) /
                                         (skel.PHI(2, l) - skel.PHI(1, l));
    skel.SPOT(2, l) = skel.S(n - 1, l) + (skel.S(n, l) - skel.S(n - 1, l)) *
                                             (skel.PHIOUT(l) - skel.PHI(n - 1, l)) /
                                             (skel.PHI(n, l) - skel.PHI(n - 1, l));
    skel.NPOT(l) = 2;
  }
  for (int t = 1; t <= 2 * nel; ++t) {
    if (append(t, skel.S(skel.I1(t), t), t, true) != AF_OK ||
        append(t, skel.S(skel.I2(t), t), t, false) != AF_OK)
      return AF_STOP;
    for (const bool stag : {true, false}) {
      double phi = skel.PHI(stag ? skel.I1(t) : skel.I2(t), t);
      const int step = t % 2 == 1 ? -2 : 2;
      // Odd sides walk to lower positions, even sides to higher ones. With nel = 2, side 3 visits
      // positions 2 and 0, side 2 visits 3 and 5.
      for (int lv = t + step / 2; lv >= 0 && lv <= nsl; lv += step) {
        const int l = lv == 0 ? nsl : lv;
        int u = 0;
        const double c = crossing(l, phi, u);
        if (append(l, c, t, stag) != AF_OK)
          return AF_STOP;
        const bool far_field = l > 2 * nel;
        if (far_field)
          break;
        const int p = t % 2 == 1 ? lv - 1 : lv + 1;
        // Ahead of the element part the partner p gets the same arc position, which relies on both
        // lines sharing their course up to there; phi is kept.
        if (c <= skel.S(skel.I1(l), l)) {
          if (append(p, c, t, stag) != AF_OK)
            return AF_STOP;
          continue;
        }
        // The potential line ends on the element surface, so lines farther out get no crossing
        // from it.
        if (c < skel.S(skel.I2(l), l))
          break;
        // The two lines differ in length along the element, so wake positions are matched from the
        // downstream end. With ends at 10 on l and 11 on p, c = 9 becomes cp = 10.
        const double cp = c + skel.S(skel.N(p), p) - skel.S(skel.N(l), l);
        if (append(p, cp, t, stag) != AF_OK)
          return AF_STOP;
        const int iu = skel.N(p) - skel.N(l) + u;
        // The partner's wake must be as long as this line's.
        if (iu < 2 || iu > skel.N(p))
          return stop("NORGEN: The wake of streamline " + std::to_string(p) + " is shorter than that of " +
                      std::to_string(l) + ": no crossing to carry over");
        // Potential can jump across a wake, so phi is read again on p before the walk goes on from
        // there.
        phi = skel.PHI(iu - 1, p) + (skel.PHI(iu, p) - skel.PHI(iu - 1, p)) * (cp - skel.S(iu - 1, p)) /
                                        (skel.S(iu, p) - skel.S(iu - 1, p));
      }
    }
  }
  for (int l = 1; l <= nsl; ++l) {
    const int n = skel.NPOT(l);
    int idx[NPOTX];
    double s[NPOTX];
    int ip[NPOTX];
    bool lp[NPOTX];
    for (int k = 0; k < n; ++k) {
      s[k] = skel.SPOT(k + 1, l);
      ip[k] = skel.IPOT(k + 1, l);
      lp[k] = skel.LPOT(k + 1, l);
    }
    // idx holds 1-based positions; side and flag are moved through it too, so that they stay with
    // their crossing.
    sort(s, n, idx);
    for (int k = 0; k < n; ++k) {
      skel.SPOT(k + 1, l) = s[idx[k] - 1];
      skel.IPOT(k + 1, l) = ip[idx[k] - 1];
      skel.LPOT(k + 1, l) = lp[idx[k] - 1];
    }
  }
  return AF_OK;
}

int setexp(double *s, double ds1, double smax, int nn)
{
  const int n = nn - 1;
  if (n < 1)
    return stop("SETEXP: Cannot fill array.  N<0 too small.");
  if (n == 1) {
    af_message(" SETEXP: N=2 passed in.  Specified DS1 is not set.");
    s[0] = 0.0;
    s[1] = smax;
    return AF_OK;
  }
  const double sigma = smax / ds1;
  // With x = r - 1, the step sum over ds1 begins n + b x + a x^2; equating it to sigma gives the
  // first guess. For n = 2 the linear form is exact: ds1 = 1 and smax = 3 give r = 2 and s = 0, 1,
  // 3.
  const double a = n * (n - 1.0) * (n - 2.0) / 6.0, b = n * (n - 1.0) / 2.0, c = n - sigma;
  double r = n == 2 ? 1.0 - c / b : 1.0 + (std::sqrt(std::max(0.0, b * b - 4.0 * a * c)) - b) / (2.0 * a);
  // A ratio of exactly 1 means equal steps and would divide by zero in g.
  if (r != 1.0) {
    double dr = 0.0;
    bool converged = false;
    for (int it = 0; it < 100; ++it) {
      const double rn = std::pow(r, n), g = (rn - 1.0) / (r - 1.0);
      const double res = std::pow(g, 1.0 / n) - std::pow(sigma, 1.0 / n);
      const double dres = (n * std::pow(r, n - 1) - g) * (1.0 / n) * std::pow(g, 1.0 / n) / (rn - 1.0);
      dr = -res / dres;
      r += dr;
      if (std::fabs(dr) < 1.0e-5) {
        converged = true;
        break;
      }
    }
    // Without convergence the last ratio is still used; only a non-finite result stops the run.
    if (!converged)
      af_message(" SETEXP: Convergence failed.  dRatio =" + af_free(dr));
  }
  s[0] = 0.0;
  double step = ds1;
  bool finite = std::isfinite(r) && std::isfinite(ds1);
  for (int i = 1; i < nn; ++i) {
    s[i] = s[i - 1] + step;
    finite = finite && std::isfinite(s[i]);
    step *= r;
  }
  // A ratio lost to overflow leaves no distribution to go on with.
  if (!finite)
    return stop(" SETEXP: Cannot space " + std::to_string(nn) + " points with first step" + af_free(ds1) +
                " over" + af_free(smax));
  return AF_OK;
}

int norset(double *x, double *y, double *xs, double *ys, const double *psit, double phit, int n, int side)
{
  const double sgn = side % 2 == 1 ? -1.0 : 1.0;
  const int e = (side + 1) / 2;
  // Side 3 means node 1 of element 2, side 4 its last node. That node's reference angle selects
  // the branch of atanc, and with it the level of phi.
  const int node = side % 2 == 1 ? 1 : pani.NPAN(e);
  double angl[NBX];
  for (int j = 2; j <= n; ++j) {
    // The first point starts from the caller's guess in x[1], y[1], later ones from the point just
    // solved; x[0] stays fixed.
    double px = j == 2 ? x[1] : x[j - 2], py = j == 2 ? y[1] : y[j - 2];
    double u = 0, v = 0;
    for (int it = 1; it <= 5; ++it) {
      for (int k = 1; k <= pani.NEL; ++k)
        angl[k - 1] = atanc(px - panr.XP(1, k), py - panr.YP(1, k), panr.ANGREF(node, e));
      double psi, phi;
      psiphi(0, 0, px, py, angl, psi, phi, u, v);
      const double det = -(u * u + v * v);
      // psiphi returns zero velocity inside an element, which leaves no direction to step in.
      if (det == 0.0)
        return stop("NORSET: Point ran inside element");
      const double dpsi = psit[j - 1] - psi, dphi = phit - phi;
      // Inverts dpsi = -v dx + u dy and dphi = u dx + v dy. With u = 1, v = 0, dpsi = 0.1 and dphi
      // = 0.2, dx is 0.2 and dy 0.1.
      const double dx = (v * dpsi - u * dphi) / det, dy = (-u * dpsi - v * dphi) / det;
      af_message("");
      af_message(" " + std::to_string(it) + af_free(psit[j - 1]) + af_free(phit));
      af_message(" " + std::to_string(it) + af_free(psi) + af_free(phi));
      af_message(af_free(px) + af_free(dx));
      af_message(af_free(py) + af_free(dy));
      px += dx;
      py += dy;
      if (dx * dx + dy * dy < 1.0e-8)
        break;
    }
    x[j - 1] = px;
    y[j - 1] = py;
    xs[j - 1] = sgn * v;
    ys[j - 1] = -sgn * u;
  }
  return AF_OK;
}

int norlin()
{
  const int nel = pani.NEL, nsl = 2 * nel + 2;
  for (int m = 1; m <= nel; ++m) {
    auto unit = [](double &x, double &y) {
      const double r = std::hypot(x, y);
      x /= r;
      y /= r;
    };
    double t[2][2];
    for (int k = 0; k < 2; ++k) {
      const int l = 2 * m - 1 + k;
      t[k][0] = skel.XS(skel.I2(l), l);
      t[k][1] = skel.YS(skel.I2(l), l);
    }
    double bx = 0.5 * (t[0][0] + t[1][0]), by = 0.5 * (t[0][1] + t[1][1]);
    unit(bx, by);
    double d[2][2];
    for (int k = 0; k < 2; ++k) {
      const double r = std::hypot(t[k][0], t[k][1]);
      // Each side starts halfway between its own tangent and the bisector of both.
      d[k][0] = 0.5 * (t[k][0] / r + bx);
      d[k][1] = 0.5 * (t[k][1] / r + by);
      unit(d[k][0], d[k][1]);
    }
    for (int k = 0; k < 2; ++k) {
      const int s = 2 * m - 1 + k;
      // sg flips psi along with the walking direction, so if psi falls with position, sn grows
      // outward on both sides.
      const double sg = k == 0 ? 1.0 : -1.0;
      const int a = k == 0 ? -1 : 1;
      double *sn = stats.STB1.col(s), *xn = stats.STB2.col(s), *xns = stats.STB3.col(s),
             *yn = stats.STB4.col(s), *yns = stats.STB5.col(s);
      const double c0 = skel.S(skel.I2(s), s);
      xn[0] = sval(c0, s, skel.X, skel.XS);
      yn[0] = sval(c0, s, skel.Y, skel.YS);
      sn[0] = sg * skel.PSI(s);
      const double q0 = dval(c0, s, skel.PHI, skel.PHS);
      // psi changes by the speed q0 per unit of normal distance, so the slope in sn is the unit
      // normal divided by q0.
      xns[0] = -sg * d[k][1] / q0;
      yns[0] = sg * d[k][0] / q0;
      double phite = sval(c0, s, skel.PHI, skel.PHS);
      int count = 1;
      const int b = k == 0 ? 0 : 2 * nel + 1;
      const int gaps = (b + a - s) / (2 * a);
      int lv = s + a;
      for (int g = 0; g < gaps; ++g, lv += 2 * a) {
        const int lm = lv == 0 ? nsl : lv;
        int j = 0;
        for (int kk = 1; kk <= skel.NPOT(lm); ++kk)
          if (skel.IPOT(kk, lm) == s && !skel.LPOT(kk, lm)) {
            j = kk;
            break;
          }
        // norgen ended this potential line on an element, so the normal line keeps the knots found
        // so far.
        if (j == 0)
          break;
        if (lv == 0 || lv == 2 * nel + 1) {
          const int n = 5;
          const int e = (lv - a + 1) / 2;
          const double dpsi = skel.PSI(lm) - skel.PSI(lv - a);
          double d1 = 0.02 * (statr.SPT(stati.NPT(e), e) - statr.SPT(1, e));
          // The first step must share the sign of dpsi, or setexp would get a negative sigma.
          if (dpsi < 0.0)
            d1 = -d1;
          if (count + n - 1 > NTBX + 1)
            return stop("NORLIN: More than 8 field points (limit PSINOR)");
          if (count + n - 1 > NTBX)
            return stop("NORLIN: More than " + std::to_string(NTBX) + " knots (limit NTBX)");
          double psinor[NTBX + 1];
          if (setexp(psinor + count - 1, d1, dpsi, n) != AF_OK)
            return AF_STOP;
          for (int kk = count; kk <= count + n - 1; ++kk) {
            psinor[kk - 1] += skel.PSI(lv - a);
            sn[kk - 1] = sg * psinor[kk - 1];
          }
          const double dp = sg * (psinor[count] - psinor[count - 1]);
          // A straight step along the last slope gives norset its first guess.
          xn[count] = xn[count - 1] + xns[count - 1] * dp;
          yn[count] = yn[count - 1] + yns[count - 1] * dp;
          if (norset(xn + count - 1, yn + count - 1, xns + count - 1, yns + count - 1, psinor + count - 1,
                     phite, n, s) != AF_OK)
            return AF_STOP;
          // Of the five points the first is the old knot, and the last is replaced below by the
          // crossing on the outer line. From count = 1, knots 2 to 4 are kept and the outer one is
          // 5.
          count += n - 2;
        }
        ++count;
        if (count > NTBX)
          return stop("NORLIN: More than " + std::to_string(NTBX) + " knots (limit NTBX)");
        const double c = skel.SPOT(j, lm);
        xn[count - 1] = sval(c, lm, skel.X, skel.XS);
        yn[count - 1] = sval(c, lm, skel.Y, skel.YS);
        sn[count - 1] = sg * skel.PSI(lm);
        const double dx = dval(c, lm, skel.X, skel.XS), dy = dval(c, lm, skel.Y, skel.YS);
        const double r = std::hypot(dx, dy), q = dval(c, lm, skel.PHI, skel.PHS);
        xns[count - 1] = -sg * (dy / r) / q;
        yns[count - 1] = sg * (dx / r) / q;
        phite = sval(c, lm, skel.PHI, skel.PHS);
        // The next gap starts from line lm - 1, so phi moves to that line's level. Trailing-edge
        // potentials of 12 on lm and 11.5 on lm - 1 lower phite by 0.5.
        if (a == -1 && lm <= 2 * nel && c >= skel.S(skel.I2(lm), lm))
          phite += skel.PHI(skel.I2(lm - 1), lm - 1) - skel.PHI(skel.I2(lm), lm);
      }
      stati.LSIDE(s) = count;
      // One-sided difference for the derivative at the trailing edge; a line
      // of one knot keeps its start direction.
      for (double *f : {xn, yn}) {
        double *fs = f == xn ? xns : yns;
        if (count == 2) {
          fs[0] = (f[0] - f[1]) / (sn[0] - sn[1]);
        } else if (count >= 3) {
          // Exact for a parabola: f = 9, 4, 0 at sn = 3, 2, 0 gives 5 + (5 - 4 * 1 / 2) / 3 = 6.
          const double d1 = sn[0] - sn[1], d2 = sn[1] - sn[2];
          fs[0] = (f[0] - f[1]) / d1 + ((f[0] - f[1]) - (f[1] - f[2]) * d1 / d2) / (d1 + d2);
        }
      }
      // Sums 20 chords per knot interval into snew; sn must stay unchanged meanwhile, since seval
      // still uses it as the parameter.
      double snew[KNEW];
      snew[0] = 0.0;
      int ns = 1;
      double px = xn[0], py = yn[0];
      for (int jj = 2; jj <= count; ++jj)
        for (int i = 1; i <= 20; ++i) {
          if (ns + 1 > KNEW) {
            af_message(" NORLIN: KNEW dimension exceeded");
            return AF_STOP;
          }
          const double p = sn[jj - 2] + (i / 20.0) * (sn[jj - 1] - sn[jj - 2]);
          const double xx = seval(p, xn, xns, sn, count), yy = seval(p, yn, yns, sn, count);
          snew[ns] = snew[ns - 1] + std::hypot(xx - px, yy - py);
          ++ns;
          px = xx;
          py = yy;
        }
      for (int jj = 1; jj <= count; ++jj) {
        // Knot 3 takes snew[40]. With arc length as the parameter, the slopes must become unit
        // vectors.
        sn[jj - 1] = snew[20 * (jj - 1)];
        const double r = std::hypot(xns[jj - 1], yns[jj - 1]);
        xns[jj - 1] /= r;
        yns[jj - 1] /= r;
      }
    }
  }
  return AF_OK;
}
