// Panel nodes on the blade contour.
//
// The node density follows the surface curvature: the curvature of the
// buffer geometry is smoothed by an implicit diffusion step over 1.5 % of
// the chord (with the leading edge held at its own curvature), and the
// nodes of a fine set (three per final interval when it fits) are moved by
// a Newton iteration until the spacing on either side of every node is
// inversely proportional to 1 + CCV times the curvature of that interval.
// Every third fine node becomes a panel node.  Corners (doubled buffer
// points) are inserted as nodes afterwards, and the nodes from a corner
// toward the trailing edge become source nodes.
#include "panel.h"

#include "af_spline.h"

#include <algorithm>
#include <cmath>

Pani pani;
Panr panr;

namespace
{

constexpr double kPi = 3.14159265358979323846;

// /pangen work/: tridiagonal coefficients, Newton update, curvature and its
// spline derivative, fine node positions.  Kept between calls.
struct PangenWork {
  double W1[NBUF], W2[NBUF], W3[NBUF], W4[NBUF], W5[NBUF], W6[NBUF], SNEW[NBUF];
};
PangenWork pw;

} // namespace

void panel_reset()
{
  pani = Pani{};
  panr = Panr{};
}

double atanc(double a, double b, double t)
{
  const double theta = std::atan2(a, b);
  const double d = theta - t;
  const double k = d >= 0.0 ? std::trunc((d + kPi) / (2.0 * kPi)) : std::trunc((d - kPi) / (2.0 * kPi));
  return t + d - 2.0 * kPi * k;
}

void tecalc()
{
  for (int e = 1; e <= pani.NEL; ++e) {
    const int n = pani.NPAN(e);
    panr.GAPX(e) = panr.XP(1, e) - panr.XP(n, e);
    panr.GAPY(e) = panr.YP(1, e) - panr.YP(n, e);
    const double ax = 0.5 * (panr.XPS(n, e) - panr.XPS(1, e));
    const double ay = 0.5 * (panr.YPS(n, e) - panr.YPS(1, e));
    panr.GAPNRM(e) = panr.GAPY(e) * ax - panr.GAPX(e) * ay;
    panr.GAPTAN(e) = panr.GAPX(e) * ax + panr.GAPY(e) * ay;
    panr.TEGAP(e) = std::sqrt(panr.GAPX(e) * panr.GAPX(e) + panr.GAPY(e) * panr.GAPY(e));
    pani.LSHARP(e) = panr.TEGAP(e) < SHARP_TE_GAP * panr.CHORDP(e);
  }
}

void avairf()
{
  for (int e = 1; e <= pani.NEL; ++e) {
    const int n = pani.NPAN(e);
    panr.ANGREF(1, e) = std::atan2(panr.NX(1, e), panr.NY(1, e));
    const int last = pani.LSHARP(e) ? n - 1 : n;
    for (int j = 2; j <= last; ++j)
      panr.ANGREF(j, e) =
          atanc(panr.XP(j, e) - panr.XP(1, e), panr.YP(j, e) - panr.YP(1, e), panr.ANGREF(j - 1, e));
    if (pani.LSHARP(e))
      panr.ANGREF(n, e) = atanc(panr.NX(n, e), panr.NY(n, e), panr.ANGREF(n - 1, e));
  }
}

namespace
{

// Diffusion row i (0-based) of the curvature smoothing between the arc
// positions sm < si < sp.
void diffusion_row(int i, double sm, double si, double sp, double difsq)
{
  const double dsm = si - sm, dsp = sp - si, dsav = 0.5 * (sp - sm);
  pw.W1[i] = -difsq / (dsm * dsav);
  pw.W3[i] = -difsq / (dsp * dsav);
  pw.W2[i] = difsq * (1.0 / dsm + 1.0 / dsp) / dsav + 1.0;
}

// Smoothed, normalised curvature W5 of the buffer geometry and its spline
// derivative W6.
int smooth_curvature(const double *xb, const double *xbp, const double *yb, const double *ybp,
                     const double *sb, int nbpt, double sle, double chord, double panp2)
{
  for (int i = 0; i < nbpt; ++i)
    pw.W5[i] = std::fabs(curv(sb[i], xb, xbp, yb, ybp, sb, nbpt)) * chord;
  const double cvl = std::fabs(curv(sle, xb, xbp, yb, ybp, sb, nbpt)) * chord;
  pw.W5[0] = pw.W5[nbpt - 1] = panp2 * cvl;

  const double difsq = (0.015 * chord) * (0.015 * chord);
  pw.W1[0] = 0.0;
  pw.W2[0] = 1.0;
  pw.W3[0] = 0.0;
  pw.W1[nbpt - 1] = 0.0;
  pw.W2[nbpt - 1] = 1.0;
  pw.W3[nbpt - 1] = 0.0;
  for (int i = 1; i < nbpt - 1; ++i) {
    if (sb[i] == sb[i - 1] || sb[i + 1] == sb[i]) {
      pw.W1[i] = 0.0;
      pw.W2[i] = 1.0;
      pw.W3[i] = 0.0;
    } else {
      diffusion_row(i, sb[i - 1], sb[i], sb[i + 1], difsq);
    }
  }
  // Hold the leading edge at its curvature: on a buffer point, or as an
  // extra point of value cvl between two buffer points.
  for (int i = 1; i < nbpt - 1; ++i) {
    if (sb[i] == sle) {
      pw.W1[i] = 0.0;
      pw.W2[i] = 1.0;
      pw.W3[i] = 0.0;
      pw.W5[i] = cvl;
      break;
    }
    if (sb[i - 1] < sle && sle < sb[i]) {
      if (i - 1 >= 1) {
        const double dsp = sle - sb[i - 1], dsav = 0.5 * (sle - sb[i - 2]);
        pw.W3[i - 1] = 0.0;
        pw.W5[i - 1] += difsq * cvl / (dsp * dsav);
        if (sb[i - 1] != sb[i - 2]) {
          const double dsm = sb[i - 1] - sb[i - 2];
          pw.W1[i - 1] = -difsq / (dsm * dsav);
          pw.W2[i - 1] = difsq * (1.0 / dsm + 1.0 / dsp) / dsav + 1.0;
        }
      }
      {
        const double dsm = sb[i] - sle, dsav = 0.5 * (sb[i + 1] - sle);
        pw.W1[i] = 0.0;
        pw.W5[i] += difsq * cvl / (dsm * dsav);
        if (sb[i + 1] != sb[i]) {
          const double dsp = sb[i + 1] - sb[i];
          pw.W3[i] = -difsq / (dsp * dsav);
          pw.W2[i] = difsq * (1.0 / dsm + 1.0 / dsp) / dsav + 1.0;
        }
      }
      break;
    }
  }
  trisol(pw.W2, pw.W1, pw.W3, pw.W5, nbpt);
  double wmax = 0.0;
  for (int i = 0; i < nbpt; ++i)
    wmax = std::max(wmax, std::fabs(pw.W5[i]));
  if (wmax > 0.0)
    for (int i = 0; i < nbpt; ++i)
      pw.W5[i] /= wmax;
  return segspl(pw.W5, pw.W6, sb, nbpt);
}

// Newton iteration of the fine node positions SNEW(1..nn) for the spacing
// rule of the smoothed curvature (ccv: attraction).
void distribute_nodes(const double *sb, int nbpt, int nn, double ccv)
{
  double *s = pw.SNEW, *a = pw.W2, *b = pw.W1, *c = pw.W3, *d = pw.W4;
  for (int j = 0; j < nn; ++j)
    s[j] = j * sb[nbpt - 1] / (nn - 1);
  static double cv[NBUF], cvs[NBUF];
  for (int iter = 1; iter <= 20; ++iter) {
    for (int j = 0; j < nn; ++j) {
      cv[j] = seval(s[j], pw.W5, pw.W6, sb, nbpt);
      cvs[j] = deval(s[j], pw.W5, pw.W6, sb, nbpt);
    }
    a[0] = 1.0;
    b[0] = c[0] = d[0] = 0.0;
    a[nn - 1] = 1.0;
    b[nn - 1] = c[nn - 1] = d[nn - 1] = 0.0;
    for (int j = 1; j < nn - 1; ++j) {
      const double dsm = s[j] - s[j - 1], dsp = s[j] - s[j + 1];
      const double curm = std::sqrt(cv[j - 1] * cv[j - 1] + cv[j] * cv[j]);
      const double curp = std::sqrt(cv[j] * cv[j] + cv[j + 1] * cv[j + 1]);
      const double facm = 1.0 + ccv * curm, facp = 1.0 + ccv * curp;
      // A zero curvature measure has no derivative term.
      const double tm = curm > 0.0 ? dsm / curm : 0.0, tp = curp > 0.0 ? dsp / curp : 0.0;
      b[j] = ccv * tm * cv[j - 1] * cvs[j - 1] - facm;
      c[j] = ccv * tp * cv[j + 1] * cvs[j + 1] - facp;
      a[j] = ccv * cv[j] * cvs[j] * (tm + tp) + facm + facp;
      d[j] = -(dsm * facm + dsp * facp);
    }
    trisol(a, b, c, d, nn);
    double dmax = 0.0;
    for (int j = 0; j < nn - 1; ++j)
      dmax = std::max(dmax, std::fabs(d[j]));
    double rlx = 1.0;
    for (int j = 0; j < nn - 1; ++j) {
      const double ds = s[j + 1] - s[j], dds = d[j + 1] - d[j];
      const double srat = 1.0 + rlx * dds / ds;
      if (srat > 4.0)
        rlx = 3.0 * ds / dds;
      if (srat < 0.2)
        rlx = -0.8 * ds / dds;
    }
    for (int j = 1; j < nn - 1; ++j)
      s[j] += rlx * d[j];
    if (dmax < 0.001)
      return;
  }
  af_message("Paneling convergence failed.  Continuing anyway...");
}

} // namespace

int pangen(int /*ibx*/, const double *xb, const double *xbp, const double *yb, const double *ybp,
           const double *sb, int nbpt, int &nelem, int npanel, double panp1, double panp2)
{
  const int e = 1;
  pani.NEL = 1;
  for (int i = 1; i <= IQX; ++i)
    pani.LSRC(i, e) = false;
  if (nbpt > NBUF) {
    af_message("PANGEN: Too many airfoil points. Increase IQX in PANEL");
    return AF_STOP;
  }
  if (nbpt < 4) {
    af_message("PANGEN: Too few airfoil points");
    return AF_STOP;
  }

  double sle = 0.0;
  lefind(sle, xb, xbp, yb, ybp, sb, nbpt);
  const double xl = seval(sle, xb, xbp, sb, nbpt), yl = seval(sle, yb, ybp, sb, nbpt);
  const double xt = 0.5 * (xb[0] + xb[nbpt - 1]), yt = 0.5 * (yb[0] + yb[nbpt - 1]);
  const double chord = std::sqrt((xt - xl) * (xt - xl) + (yt - yl) * (yt - yl));
  panr.CHORDP(e) = chord;

  if (npanel >= IQX) {
    af_message("PANGEN: Too many panels. Increase IQX in PANEL");
    return AF_STOP;
  }
  int npan = npanel;
  for (int i = 0; i < nbpt - 1; ++i)
    if (sb[i] == sb[i + 1])
      --npan;
  if (npan < 3) {
    af_message("PANGEN: Too few panels");
    return AF_STOP;
  }

  if (smooth_curvature(xb, xbp, yb, ybp, sb, nbpt, sle, chord, panp2) != AF_OK)
    return AF_STOP;

  int kfine = 3;
  while (kfine >= 1 && kfine * (npan - 1) + 1 > NBUF)
    --kfine;
  if (kfine < 1) {
    af_message("PANGEN: Work array overflow.  Increase IQX.");
    return AF_STOP;
  }
  const int nn = kfine * (npan - 1) + 1;
  distribute_nodes(sb, nbpt, nn, 5.0 * panp1);

  for (int i = 1; i <= npan; ++i) {
    const double s = pw.SNEW[kfine * (i - 1)];
    panr.SP(i, e) = s;
    panr.XP(i, e) = seval(s, xb, xbp, sb, nbpt);
    panr.YP(i, e) = seval(s, yb, ybp, sb, nbpt);
  }

  // Corners become nodes; their neighbours move half-way toward the next
  // nodes, and the nodes toward the trailing edge become source nodes.
  for (int i = 0; i < nbpt - 1; ++i) {
    if (sb[i] != sb[i + 1])
      continue;
    const double scorn = sb[i];
    int k = 0;
    if (scorn < panr.SP(1, e)) {
      k = 1;
    } else {
      for (int m = 2; m <= npan; ++m)
        if (scorn < panr.SP(m, e)) {
          k = m;
          break;
        }
    }
    if (k == 0)
      continue;
    if (npan + 1 > IQX - 1) {
      af_message("PANGEN: Too many panels. Increase IQX in PANEL");
      return AF_STOP;
    }
    for (int m = npan; m >= k; --m) {
      panr.XP(m + 1, e) = panr.XP(m, e);
      panr.YP(m + 1, e) = panr.YP(m, e);
      panr.SP(m + 1, e) = panr.SP(m, e);
      pani.LSRC(m + 1, e) = pani.LSRC(m, e);
    }
    ++npan;
    panr.XP(k, e) = xb[i];
    panr.YP(k, e) = yb[i];
    panr.SP(k, e) = scorn;
    auto move_to = [&](int m, double s) {
      panr.SP(m, e) = s;
      panr.XP(m, e) = seval(s, xb, xbp, sb, nbpt);
      panr.YP(m, e) = seval(s, yb, ybp, sb, nbpt);
    };
    if (k >= 3)
      move_to(k - 1, 0.5 * (scorn + panr.SP(k - 2, e)));
    if (k + 2 <= npan)
      move_to(k + 1, 0.5 * (scorn + panr.SP(k + 2, e)));
    const double dot = xbp[i] * (xt - xl) + ybp[i] * (yt - yl);
    if (dot > 0.0) {
      if (k <= npan - 3)
        for (int j = k + 1; j <= npan - 2; ++j)
          if ((panr.SP(j, e) - scorn) / (panr.SP(npan, e) - scorn) < 0.8)
            pani.LSRC(j, e) = true;
    } else {
      if (k >= 4)
        for (int j = 3; j <= k - 1; ++j)
          if ((panr.SP(j, e) - scorn) / (panr.SP(1, e) - scorn) < 0.8)
            pani.LSRC(j, e) = true;
    }
  }
  pani.NPAN(e) = npan;

  if (spline(panr.XP.col(e), panr.XPS.col(e), panr.SP.col(e), npan) != AF_OK ||
      spline(panr.YP.col(e), panr.YPS.col(e), panr.SP.col(e), npan) != AF_OK)
    return AF_STOP;
  for (int i = 1; i <= npan; ++i) {
    panr.NX(i, e) = panr.YPS(i, e);
    panr.NY(i, e) = -panr.XPS(i, e);
  }
  pani.NOFF(e) = 0;
  pani.NTOT = npan;
  tecalc();
  avairf();
  nelem = 1;
  return AF_OK;
}
