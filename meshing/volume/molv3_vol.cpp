// The volume test by an element's own edges (molv3_vol_resolved).
#include "molv3_internal.h"

#include <cmath>

bool molv3_vol_resolved(const double *p0, const double *p1, const double *p2, const double *p3, double tol)
{
  const double *p[4] = {p0, p1, p2, p3};
  double d[4][4] = {};
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const double dx = p[j][0] - p[i][0], dy = p[j][1] - p[i][1], dz = p[j][2] - p[i][2];
      d[i][j] = d[j][i] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
  // The node whose edges have the least product: the volume taken from it
  // rounds least.
  int base = 0;
  double least = d[0][1] * d[0][2] * d[0][3];
  for (int i = 1; i < 4; ++i) {
    double prod = 1.0;
    for (int j = 0; j < 4; ++j)
      if (j != i)
        prod *= d[i][j];
    if (prod < least)
      least = prod, base = i;
  }
  // An even permutation of the nodes that puts the base first keeps the
  // sign.
  static const int order[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
  const double *a = p[order[base][0]], *b = p[order[base][1]], *c = p[order[base][2]], *e = p[order[base][3]];
  const double bx = b[0] - a[0], by = b[1] - a[1], bz = b[2] - a[2];
  const double cx = c[0] - a[0], cy = c[1] - a[1], cz = c[2] - a[2];
  const double ex = e[0] - a[0], ey = e[1] - a[1], ez = e[2] - a[2];
  const double v = bx * (cy * ez - cz * ey) + by * (cz * ex - cx * ez) + bz * (cx * ey - cy * ex);
  return least > 0.0 && v >= tol * least;
}
