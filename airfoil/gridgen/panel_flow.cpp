// Stream function, potential and velocity of the panel solution at a point.
//
// In complex form, with z the panel end points relative to the field point
// and W = phi + i psi, a panel of linearly varying vorticity contributes
// terms in (Z2 log Z2 - Z1 log Z1)/dZ (the constant part, P0) and a
// first-moment term P1; their derivatives with respect to the field point
// give the velocity.  The branch of each logarithm is fixed by the
// continuous angle of the field point seen from that node, so psi and phi
// are single-valued outside the contour (phi jumps by the circulation only
// across the cut behind node 1).
//
// The panel kernels run in single precision as the method was tuned for:
// the complex terms and squared distances are rounded to 4-byte floats, and
// every contribution is rounded to float before it is added to an 8-byte
// sum.  Results agree with double-precision kernels to about 1e-6.
#include "panel.h"

#include <complex>

namespace
{

using cf = std::complex<float>;

// Node angles of the field point for one element (1..N+1).
double avec[IQX + 1];

inline float f(double x)
{
  return static_cast<float>(x);
}

// Adds a sensitivity dw to unknown j of element e: its own entry for an
// ordinary node (or a source value), spread on the ordinary neighbours for
// the vorticity of a source node.
void add_vortex_sensitivity(int j, int e, std::complex<double> dw)
{
  if (!pani.LSRC(j, e)) {
    panr.PSIU(j, e) += f(dw.imag());
    panr.PHIU(j, e) += f(dw.real());
    return;
  }
  int im = 0, ip = 0;
  double fm = 0, fp = 0;
  gmilin(j, e, im, ip, fm, fp);
  panr.PSIU(im, e) += f(fm * dw.imag());
  panr.PHIU(im, e) += f(fm * dw.real());
  panr.PSIU(ip, e) += f(fp * dw.imag());
  panr.PHIU(ip, e) += f(fp * dw.real());
}

} // namespace

void psiphi(int i, int iel, double xf, double yf, const double *angl, double &psi, double &phi, double &u,
            double &v)
{
  const double s = std::sin(panr.ALFA), c = std::cos(panr.ALFA);
  psi = phi = u = v = 0.0;
  for (int k = 1; k <= pani.NEL; ++k)
    for (int j = 1; j <= IQX; ++j)
      panr.PSIU(j, k) = panr.PHIU(j, k) = 0.0;
  // The field point enters in single precision.
  const double xfs = f(xf), yfs = f(yf);

  for (int k = 1; k <= pani.NEL; ++k) {
    const int n = pani.NPAN(k);
    double fsrc = 1.0, fvtx = 0.0;
    if (!pani.LSHARP(k)) {
      fsrc = panr.GAPNRM(k) / panr.TEGAP(k);
      fvtx = panr.GAPTAN(k) / panr.TEGAP(k);
    }
    auto from_field = [&](int j) { avec[j] = atanc(xfs - panr.XP(j, k), yfs - panr.YP(j, k), avec[j - 1]); };
    avec[1] = angl[k - 1];
    if (k == iel && i != 0) {
      for (int j = 2; j <= i - 1; ++j)
        from_field(j);
      if (i >= 2)
        avec[i] = atanc(panr.NX(i, k), panr.NY(i, k), avec[i - 1]);
      if (pani.LSHARP(k) && (i == 1 || i == n)) {
        for (int j = i + 1; j <= n - 1; ++j)
          from_field(j);
        avec[n] = atanc(panr.NX(n, k), panr.NY(n, k), avec[n - 1]);
      } else {
        for (int j = i + 1; j <= n; ++j)
          from_field(j);
      }
      avec[n + 1] = avec[1];
    } else {
      for (int j = 2; j <= n; ++j)
        from_field(j);
      if (i != 0)
        avec[n + 1] = avec[1];
      else
        avec[n + 1] = atanc(xfs - panr.XP(1, k), yfs - panr.YP(1, k), avec[n]);
    }
    // The angle has wound once round the element: the point is inside.
    if (std::fabs(avec[n + 1] - avec[1]) > 0.01) {
      u = v = 0.0;
      return;
    }

    const double dxte = panr.XP(n, k) - panr.XP(1, k), dyte = panr.YP(n, k) - panr.YP(1, k);
    const double slen = 0.001 * (panr.SP(n, k) - panr.SP(1, k));
    const bool te_panel = slen * slen <= dxte * dxte + dyte * dyte;
    const int last = te_panel ? n : n - 1;
    for (int jo = 1; jo <= last; ++jo) {
      const int jp = jo < n ? jo + 1 : 1;
      const double ajp = jo < n ? avec[jp] : avec[n + 1];
      const cf z1(f(panr.XP(jo, k) - xfs), f(panr.YP(jo, k) - yfs));
      const cf z2(f(panr.XP(jp, k) - xfs), f(panr.YP(jp, k) - yfs));
      const cf dz(f(panr.XP(jp, k) - panr.XP(jo, k)), f(panr.YP(jp, k) - panr.YP(jo, k)));
      const double ds =
          std::sqrt(static_cast<double>(dz.real()) * dz.real() + static_cast<double>(dz.imag()) * dz.imag());
      const float r1 = z1.real() * z1.real() + z1.imag() * z1.imag();
      const float r2 = z2.real() * z2.real() + z2.imag() * z2.imag();
      const double g1 = r1 > 0.0f ? 0.5 * std::log(static_cast<double>(r1)) : 0.0;
      const double g2 = r2 > 0.0f ? 0.5 * std::log(static_cast<double>(r2)) : 0.0;
      const cf l1(f(g1), f(-avec[jo])), l2(f(g2), f(-ajp));
      const cf dzi = cf(1.0f) / dz;
      const cf p0 = (l2 * z2 - l1 * z1) * dzi - cf(1.0f);
      const cf q0 = (l1 - l2) * dzi;

      if (jo < n) {
        const cf a2 = z2 * dzi, a1 = z1 * dzi;
        const cf p1 = a2 * a2 * (l2 - cf(0.5f)) - a1 * a1 * (l1 - cf(0.5f)) - p0 * (z1 + z2) * dzi;
        const cf qz = q0 * (z1 + z2) + cf(2.0f);
        const double go = panr.QG(jo, k), gp = panr.QG(jp, k);
        const double dd = panr.D(jp, k) - panr.D(jo, k);
        const std::complex<double> P0(p0), P1(p1), Q0(q0), QZ(qz), DZI(dzi);
        const std::complex<double> sum(2.0 * dd, (go + gp) * ds), dif(0.0, (gp - go) * ds);
        const std::complex<double> w = QOPI * (sum * P0 + dif * P1);
        const std::complex<double> q = QOPI * (sum * Q0 - dif * QZ * DZI);
        phi += f(w.real());
        psi += f(w.imag());
        u += f(q.real());
        v -= f(q.imag());
        const std::complex<double> iks(0.0, QOPI * ds);
        const std::complex<double> dwp = iks * (P0 + P1), dwo = iks * (P0 - P1);
        add_vortex_sensitivity(jp, k, dwp);
        add_vortex_sensitivity(jo, k, dwo);
        if (pani.LSRC(jp, k)) {
          const std::complex<double> dd_p = 2.0 * QOPI * P0;
          panr.PSIU(jp, k) += f(dd_p.imag());
          panr.PHIU(jp, k) += f(dd_p.real());
        }
        if (pani.LSRC(jo, k)) {
          const std::complex<double> dd_o = -2.0 * QOPI * P0;
          panr.PSIU(jo, k) += f(dd_o.imag());
          panr.PHIU(jo, k) += f(dd_o.real());
        }
      } else {
        const double dg = panr.QG(1, k) - panr.QG(n, k);
        panr.TESRC(k) = 0.5 * fsrc * dg;
        panr.TEVTX(k) = -0.5 * fvtx * dg;
        const std::complex<double> P0(p0), Q0(q0);
        const std::complex<double> str(panr.TESRC(k), panr.TEVTX(k));
        const std::complex<double> w = 2.0 * QOPI * ds * str * P0;
        const std::complex<double> q = 2.0 * QOPI * ds * str * Q0;
        phi += f(w.real());
        psi += f(w.imag());
        u += f(q.real());
        v -= f(q.imag());
        const std::complex<double> dw1 = QOPI * ds * std::complex<double>(fsrc, -fvtx) * P0;
        panr.PSIU(1, k) += f(dw1.imag());
        panr.PHIU(1, k) += f(dw1.real());
        panr.PSIU(n, k) -= f(dw1.imag());
        panr.PHIU(n, k) -= f(dw1.real());
      }
    }
  }
  phi += f(panr.FSPEED * (xfs * c + yfs * s));
  psi += f(panr.FSPEED * (yfs * c - xfs * s));
  u += f(panr.FSPEED * c);
  v += f(panr.FSPEED * s);
}
