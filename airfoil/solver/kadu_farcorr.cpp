// The two far-field measures that no iteration calls: the circulation the
// singularity model carries along the top and bottom streamlines, and the
// area rates of each element's contour under the grid's node motions.

#include "kadu_bc.h"
#include "kadu_state.h"

void dcorr(double &corr)
{
  const int ii = II(), jj = JJ();
  corr = 0.0;
  for (int side = 0; side < 2; ++side) {
    const int j = side == 0 ? jj : 1;
    const double sign = side == 0 ? 1.0 : -1.0;
    for (int i = 2; i <= ii; ++i) {
      const double xa = statr.X(i - 1, j), ya = statr.Y(i - 1, j);
      const double xb = statr.X(i, j), yb = statr.Y(i, j);
      FarFieldVelocity f;
      phixy(0.5 * (xa + xb) - XROT, 0.5 * (ya + yb) - YROT, GAMMA, ALFA, MINF, CIRC, SRCE, DOUX, DOUY, f);
      corr += sign * (f.U * (xb - xa) + f.V * (yb - ya));
    }
  }
}

void elcirc(double *dn, double *dalf, double *dsb)
{
  for (int n = 1; n <= NBL(); ++n) {
    const int ile = c14.ILE(n), ite = c14.ITE(n), ju = c14.JW1(n), jl = c14.JW2(n);
    // The closed contour, counter-clockwise: upper side from the trailing
    // edge forward, lower side back.
    auto node = [&](int k, int &i, int &j) {
      const int nu = ite - ile + 1;
      if (k < nu) {
        i = ite - k;
        j = ju;
      } else {
        i = ile + (k - nu);
        j = jl;
      }
    };
    const int count = 2 * (ite - ile + 1);
    for (int k = 0; k < count; ++k) {
      int ia, ja, ib, jb;
      node(k, ia, ja);
      node((k + 1) % count, ib, jb);
      // Outward normal times length of the segment a -> b.
      const double nx = statr.Y(ib, jb) - statr.Y(ia, ja), ny = -(statr.X(ib, jb) - statr.X(ia, ja));
      auto rate = [&](double ax, double ay, double bx, double by) {
        return 0.5 * ((ax + bx) * nx + (ay + by) * ny);
      };
      dn[n - 1] += rate(c01.NX(ia, ja), c01.NY(ia, ja), c01.NX(ib, jb), c01.NY(ib, jb));
      dalf[n - 1] += rate(c01.DXROT(ia, ja), c01.DYROT(ia, ja), c01.DXROT(ib, jb), c01.DYROT(ib, jb));
      dsb[n - 1] += rate(c01.DXE(ia, ja, n), c01.DYE(ia, ja, n), c01.DXE(ib, jb, n), c01.DYE(ib, jb, n));
    }
  }
}
