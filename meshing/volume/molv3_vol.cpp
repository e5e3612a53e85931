// Elements of grids graded over many orders of size: the volume test by an
// element's own edges for the way (molv3_vol_resolved), the test a finished
// element must pass (molv3_tet_positive), and the checks of a boundary's
// grading and of a finished grid that use them.
#include "molv3_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

bool molv3_tet_positive(const double *p0, const double *p1, const double *p2, const double *p3)
{
  // In the oracle's order of operations, so that both judge every element
  // alike to the bit.
  double lo[3] = {p0[0], p0[1], p0[2]}, hi[3] = {p0[0], p0[1], p0[2]};
  for (const double *p : {p1, p2, p3})
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], p[c]);
      hi[c] = std::max(hi[c], p[c]);
    }
  const double L = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  const double bx = p1[0] - p0[0], by = p1[1] - p0[1], bz = p1[2] - p0[2];
  const double cx = p2[0] - p0[0], cy = p2[1] - p0[1], cz = p2[2] - p0[2];
  const double dx = p3[0] - p0[0], dy = p3[1] - p0[1], dz = p3[2] - p0[2];
  const double v = bx * (cy * dz - cz * dy) + by * (cz * dx - cx * dz) + bz * (cx * dy - cy * dx);
  return v > MOLV3_POSITIVE * L * L * L;
}

MOLV3_Grading molv3_grading(INT_ nbface, const INT_ *inibf, const double *x)
{
  MOLV3_Grading g;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0}, shortest2 = std::numeric_limits<double>::infinity();
  bool first = true;
  for (INT_ f = 1; f <= nbface; ++f)
    for (int k = 0; k < 3; ++k) {
      const INT_ a = inibf[3 * f + k], b = inibf[3 * f + (k + 1) % 3];
      const double *p = x + 3 * a, *q = x + 3 * b;
      for (int c = 0; c < 3; ++c) {
        lo[c] = first ? p[c] : std::min(lo[c], p[c]);
        hi[c] = first ? p[c] : std::max(hi[c], p[c]);
      }
      first = false;
      const double dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
      const double d2 = dx * dx + dy * dy + dz * dz;
      const INT_ lo_node = std::min(a, b), hi_node = std::max(a, b);
      if (d2 < shortest2 || (d2 == shortest2 && (lo_node < g.a || (lo_node == g.a && hi_node < g.b)))) {
        shortest2 = d2;
        g.a = lo_node;
        g.b = hi_node;
      }
    }
  if (first)
    return g;
  g.shortest = std::sqrt(shortest2);
  g.extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  return g;
}

int molv3_chk_graded(INT_ nbface, const INT_ *inibf, INT_ *ierribf, const double *x)
{
  const MOLV3_Grading g = molv3_grading(nbface, inibf, x);
  const double limit = MOLV3_GRADED_LIMIT * g.extent;
  if (!(g.shortest < limit))
    return 0;
  (void)ug_error(
      MOLV3_ERR_GRADED,
      ug_sprintf("the boundary is graded to an edge of %.3g, %.2g of its extent %g: a surface graded "
                 "more than %g below its far field's size is not meshed",
                 g.shortest, g.shortest / g.extent, g.extent, MOLV3_GRADED_LIMIT)
          .c_str());
  const double *p = x + 3 * g.a;
  ug_error_message(
      ug_sprintf("*** the edge joins boundary nodes %i and %i, node %i at (%.17g, %.17g, %.17g) ***", g.a,
                 g.b, g.a, p[0], p[1], p[2]));
  if (ierribf) {
    const double limit2 = limit * limit;
    for (INT_ f = 1; f <= nbface; ++f) {
      ierribf[f] = 0;
      for (int k = 0; k < 3; ++k) {
        const double *a = x + 3 * inibf[3 * f + k], *b = x + 3 * inibf[3 * f + (k + 1) % 3];
        const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
        if (dx * dx + dy * dy + dz * dz < limit2)
          ierribf[f] = -1;
      }
    }
  }
  return MOLV3_ERR_GRADED;
}

int molv3_chk_positive(INT_ nbface, const INT_ *inibf, INT_ nelem, const INT_ *iniel, const double *x)
{
  INT_ count = 0, first = 0;
  for (INT_ e = 1; e <= nelem; ++e) {
    const INT_ *n = iniel + 4 * e;
    if (!molv3_tet_positive(x + 3 * n[0], x + 3 * n[1], x + 3 * n[2], x + 3 * n[3]) && count++ == 0)
      first = e;
  }
  if (count == 0)
    return 0;
  // The first such element: its shortest and longest edges, and where the
  // shortest lies.
  const INT_ *n = iniel + 4 * first;
  double shortest = std::numeric_limits<double>::infinity(), longest = 0.0;
  INT_ at = n[0];
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const double *p = x + 3 * n[i], *q = x + 3 * n[j];
      const double dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (d < shortest)
        shortest = d, at = n[i];
      longest = std::max(longest, d);
    }
  (void)ug_error(MOLV3_ERR_NOT_POSITIVE,
                 ug_sprintf("%i element%s of the finished grid %s not positive beyond rounding: six times %s "
                            "volume is not above %g of %s extent cubed",
                            count, count == 1 ? "" : "s", count == 1 ? "is" : "are",
                            count == 1 ? "its" : "their", MOLV3_POSITIVE, count == 1 ? "its" : "their")
                     .c_str());
  const double *p = x + 3 * at;
  ug_error_message(
      ug_sprintf("*** element %i has edges from %.3g to %.3g, its shortest at (%.6g, %.6g, %.6g) ***", first,
                 shortest, longest, p[0], p[1], p[2]));
  const MOLV3_Grading g = molv3_grading(nbface, inibf, x);
  if (g.extent > 0.0 && g.shortest < MOLV3_GRADED * g.extent)
    ug_error_message(
        ug_sprintf("*** the boundary is graded to an edge of %.3g, %.2g of its extent %g: a surface "
                   "graded this far below its far field's size is not meshed ***",
                   g.shortest, g.shortest / g.extent, g.extent));
  return MOLV3_ERR_NOT_POSITIVE;
}
