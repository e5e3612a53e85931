// kadi's streamline plot and Cp plot on the plotting library.
#include "plots.h"
#include "kadi.h"
#include "stream.h"

#include "af_spline.h"
#include "plot.h"

#include <algorithm>
#include <cmath>

void pltini()
{
  if (coml.LPLOT)
    plend();
  plopen(pltr.PLWFR, plti.IPLUNIT, plti.IDEVS);
  coml.LPLOT = true;
  newfactor(pltr.PLSIZE);
}

void strplt()
{
  const int nsl = 2 * pani.NEL + 2;
  pltr.XPMIN = pltr.XPMAX = skel.X(1, 1);
  pltr.YPMIN = pltr.YPMAX = skel.Y(1, 1);
  for (int l = 1; l <= nsl; ++l)
    for (int i = 1; i <= skel.N(l); ++i) {
      pltr.XPMIN = std::min(pltr.XPMIN, skel.X(i, l));
      pltr.XPMAX = std::max(pltr.XPMAX, skel.X(i, l));
      pltr.YPMIN = std::min(pltr.YPMIN, skel.Y(i, l));
      pltr.YPMAX = std::max(pltr.YPMAX, skel.Y(i, l));
    }
  pltini();
  int icol = 1;
  getcolor(icol);
  newfactor(0.8 * std::min(pltr.PLSIZE / (pltr.XPMAX - pltr.XPMIN),
                           0.75 * pltr.PLSIZE / (pltr.YPMAX - pltr.YPMIN)));
  plot(0.1 - pltr.XPMIN, 0.1 - pltr.YPMIN, -3);

  // Every line node by node: each node shows as a dot.
  for (int l = 1; l <= nsl; ++l)
    for (int i = 1; i <= skel.N(l); ++i) {
      if (i == 1) {
        plot(skel.X(1, l), skel.Y(1, l), 3);
      } else {
        plot(skel.X(i - 1, l), skel.Y(i - 1, l), 3);
        plot(skel.X(i, l), skel.Y(i, l), 2);
      }
      plot(skel.X(i, l), skel.Y(i, l), 2);
    }

  // Potential-line crossings across each flow passage.
  auto at = [](int l, double c, double &x, double &y) {
    x = seval(c, skel.X.col(l), skel.XS.col(l), skel.S.col(l), skel.N(l));
    y = seval(c, skel.Y.col(l), skel.YS.col(l), skel.S.col(l), skel.N(l));
  };
  for (int p = 0; p <= pani.NEL; ++p) {
    const int l1 = p == 0 ? nsl : 2 * p, l2 = p == 0 ? 1 : 2 * p + 1;
    for (int k = 1; k <= std::min(skel.NPOT(l2), skel.NPOT(l1)); ++k) {
      double x1, y1, x2, y2;
      at(l2, skel.SPOT(k, l2), x2, y2);
      at(l1, skel.SPOT(k, l1), x1, y1);
      plot(x2, y2, 3);
      plot(x1, y1, 2);
    }
  }

  // Normal lines and their knots.
  newcolorname("cyan");
  for (int s = 1; s <= 2 * pani.NEL; ++s) {
    const int nn = stati.LSIDE(s);
    if (nn < 2)
      continue;
    const double *sn = stats.STB1.col(s);
    const int np = 200 * nn - 199;
    for (int k = 0; k < np; ++k) {
      const double p = sn[0] + (sn[nn - 1] - sn[0]) * k / (np - 1);
      plot(seval(p, stats.STB2.col(s), stats.STB3.col(s), sn, nn),
           seval(p, stats.STB4.col(s), stats.STB5.col(s), sn, nn), k == 0 ? 3 : 2);
    }
  }
  newcolorname("red");
  for (int s = 1; s <= 2 * pani.NEL; ++s)
    for (int k = 1; k <= stati.LSIDE(s); ++k)
      plsymb(stats.STB2(k, s), stats.STB4(k, s), 0.01, 1, 0.0, 0);
  const double xc = stats.RSTATE(38), yc = stats.RSTATE(39);
  plot(xc - 0.01, yc, 3);
  plot(xc + 0.01, yc, 2);
  plot(xc, yc - 0.01, 3);
  plot(xc, yc + 0.01, 2);
  newcolor(icol);
  plflush();
  plend();
}

void cplims(int iel, double &cpmin, double &cpmax)
{
  const int e0 = iel == 0 ? 1 : iel, e1 = iel == 0 ? pani.NEL : iel;
  cpmin = cpmax = 1.0 - panr.QG(1, e0) * panr.QG(1, e0);
  for (int e = e0; e <= e1; ++e)
    for (int i = 1; i <= pani.NPAN(e); ++i) {
      const double cp = 1.0 - panr.QG(i, e) * panr.QG(i, e);
      cpmin = std::min(cpmin, cp);
      cpmax = std::max(cpmax, cp);
    }
}

void cpelpl(int iel, double xo, double co, double xs, double ys)
{
  for (int i = 1; i <= pani.NPAN(iel); ++i) {
    const double cp = 1.0 - panr.QG(i, iel) * panr.QG(i, iel);
    plot((panr.XP(i, iel) - xo) * xs, (cp - co) * ys, i == 1 ? 3 : 2);
  }
}

void cp_axis(double cpmin, double &cmin, double &cmax, double &delta)
{
  delta = cpmin < -5.99 ? -1.0 : -0.5;
  cmin = std::min(delta * std::trunc(cpmin / delta + 1.0), -1.0);
  cmax = 1.0;
}

void pltcpx()
{
  pltr.CHGT = 0.018;
  const double ch = pltr.CHGT;
  double cpmin, cpmax;
  cplims(0, cpmin, cpmax);
  double cmin, cmax, delta;
  cp_axis(cpmin, cmin, cmax, delta);
  const double cs = 0.5 / (cmax - cmin);

  double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
  for (int n = 1; n <= NBL(); ++n)
    for (const auto &[x, y] :
         {std::pair{stats.UEL1(n), stats.UEL2(n)}, std::pair{stats.UEL3(n), stats.UEL4(n)}}) {
      xmin = std::min(xmin, x);
      xmax = std::max(xmax, x);
      ymin = std::min(ymin, y);
      ymax = std::max(ymax, y);
    }
  const double xs = 0.7 / (xmax - xmin), ymid = 0.5 * (ymin + ymax);
  auto px = [&](double x) { return (x - xmin) * xs + 0.1; };
  auto py = [&](double y) { return (y - ymid) * xs - 1.0 / 15.0 - cs; };

  if (coml.LPLOT)
    plend();
  plopen(pltr.PLWFR, plti.IPLUNIT, plti.IDEVS);
  coml.LPLOT = true;
  newfactor(pltr.PLSIZE);
  plot(6.0 * ch, cs * cmax + 0.2, -3);

  yaxis(0.0, -cs * cmax, (cmax - cmin) * cs, -delta * cs, cmax, delta, 0.9 * ch, 1);
  newpen(3);
  const int n = static_cast<int>(std::trunc(cmin / delta + 0.01));
  const double ytitle = -delta * cs * (std::trunc(n / 2.0) + 0.5) - 0.6 * ch;
  plchar(-4.0 * ch, ytitle, 1.2 * ch, "C", 0.0, 1);
  plchar(999.0, ytitle - 0.4 * ch, 0.9 * ch, "p", 0.0, 1);

  newpen(1);
  plot(0.0, 0.0, 3);
  plot(1.0, 0.0, 2);
  for (int k = 0; k <= 10; ++k) {
    const double x = px(xmin + 0.1 * k * (xmax - xmin)), h = k % 5 == 0 ? 0.005 : 0.0025;
    plot(x, -h, 3);
    plot(x, h, 2);
  }

  newpen(2);
  for (int e = 1; e <= NBL(); ++e)
    for (int i = 1; i <= stati.NPT(e); ++i)
      plot(px(statr.XPT(i, e)), py(statr.YPT(i, e)), i == 1 ? 3 : 2);
  newpen(1);
  for (int l = 1; l <= 2 * NBL(); ++l)
    for (int i = 1; i <= skel.N(l); ++i)
      plot(px(skel.X(i, l)), py(skel.Y(i, l)), i == 1 ? 3 : 2);
  const double xc = stats.RSTATE(38), yc = stats.RSTATE(39);
  plot(px(xc - 0.01), py(yc), 3);
  plot(px(xc + 0.01), py(yc), 2);
  plot(px(xc), py(yc - 0.01), 3);
  plot(px(xc), py(yc + 0.01), 2);

  newpen(2);
  for (int e = 1; e <= pani.NEL; ++e)
    cpelpl(e, -(0.1 / xs - xmin), 0.0, xs, -cs);

  newpen(3);
  plchar(0.65, -cs * cmin, 1.1 * ch, std::string(stati.CASENM, 31), 0.0, 31);
  newpen(2);
  const double y1 = -cs * cmin - 2.0 * 0.9 * ch, y2 = -cs * cmin - 4.0 * 0.9 * ch;
  plchar(0.65, y1, 0.9 * ch, "Alfa =  ", 0.0, 8);
  plnumb(999.0, y1, 0.9 * ch, 180.0 * stats.RSTATE(31) / grdr.GPI, 0.0, 3);
  plchar(0.65, y2, 0.9 * ch, "CL   =  ", 0.0, 8);
  plnumb(999.0, y2, 0.9 * ch, 2.0 * stats.RSTATE(30), 0.0, 3);
  plflush();
  plend();
}
