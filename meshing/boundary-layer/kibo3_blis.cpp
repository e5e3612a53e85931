// Surfaces that the layers cut and that are meshed again: their order
// (periodic pairs first), the count of their boundary edges, and the two
// sides of a seam in their boundary loop kept apart while they are meshed.
#include "dgeom.h"
#include "kibo3_blis_internal.h"
#include "ug.h"

#include <algorithm>
#include <cmath>

// Puts the cut surfaces in order for re-meshing, counts the boundary edges of one, and keeps the
// two sides of a seam apart in u, v. kibo3_adj_ben shifts the seam copies before a surface is
// meshed, and kibo3_adj_ben2 puts their generated points back on the originals afterwards. Both go
// by idup, so the boundary nodes must keep their local numbers in between.
int kibo3_jblisiblis(INT_ nbface, INT_ nblis, INT_ npsurf, const INT_ *idibf, const INT_ *iblisbf,
                     const INT_ *ps_ids, INT_ *ipair, INT_ *ilist)
{
  std::fill(ipair, ipair + std::max<INT_>(nblis, 0) + 1, 0);
  INT_ n = 0;
  const auto append = [&](INT_ k) {
    // Never write past the list: a longer one is reported below.
    if (n < nblis)
      ilist[n + 1] = k;
    ++n;
  };
  for (INT_ p = 1; p <= npsurf; ++p) {
    INT_ first = 0, second = 0;
    for (INT_ f = 1; f <= nbface && (first == 0 || second == 0); ++f) {
      if (iblisbf[f] <= 0)
        continue;
      if (first == 0 && idibf[f] == ps_ids[2 * p - 2])
        first = iblisbf[f];
      else if (second == 0 && idibf[f] == ps_ids[2 * p - 1])
        second = iblisbf[f];
    }
    // A partner without a cut face stays 0 and is skipped, while the other still gets the pair
    // number. With nblis 4 and pair 1 on surfaces 3 and 1, ilist becomes 3, 1, 2, 4 and ipair 1,
    // 0, 1, 0.
    for (const INT_ k : {first, second})
      if (k > 0 && k <= nblis) {
        ipair[k] = p;
        append(k);
      }
  }
  for (INT_ k = 1; k <= nblis; ++k)
    if (ipair[k] == 0)
      append(k);
  if (n != nblis)
    return ug_error(723, "error reordering list of surfaces that intersect the BL region");
  for (INT_ k = 1; k <= nblis; ++k)
    if (std::find(ilist + 1, ilist + nblis + 1, k) == ilist + nblis + 1)
      return ug_error(724, "error reordering list of surfaces that intersect the BL region");
  return 0;
}

INT_ kibo3_nbedge(INT_ k, INT_ nbface, const INT_ *ibfibf, const INT_ *iblisbf, const INT_ *ibeibf)
{
  INT_ n = 0;
  for (INT_ f = 1; f <= nbface; ++f) {
    if (iblisbf[f] != k)
      continue;
    for (int j = 0; j < 3; ++j) {
      const INT_ g = ibfibf[3 * f + j];
      // An inner edge marked in ibeibf on both its faces counts once per side: two triangles
      // sharing such an edge give 6, and 4 without the mark.
      if (g <= 0 || iblisbf[g] != k || (ibeibf && ibeibf[3 * f + j] > 0))
        ++n;
    }
  }
  return n;
}

int kibo3_adj_ben(INT_ nbedge, INT_ nseam, bool have_edges, const INT_ *inibe, const INT_ *idup,
                  const INT_ *iseam, double *uv)
{
  if (nseam <= 0 || !have_edges)
    return 0;
  // The local nodes run to the largest one an edge names.
  INT_ nnode = 0;
  for (INT_ e = 1; e <= nbedge; ++e)
    nnode = std::max({nnode, inibe[2 * e], inibe[2 * e + 1]});
  INT_ error = 0;
  const ug_unique_ptr<double> sums(
      ug_alloc_array<double>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1, 3)));
  if (error)
    return ug_error(100731, "unable to allocate required memory");
  double *s = sums.get(); // per node: length sum, normal sum (2)
  std::fill(s, s + 3 * (nnode + 1), 0.0);
  const auto copy = [&](INT_ n) { return idup[n] != n; };
  for (INT_ e = 1; e <= nbedge; ++e) {
    const INT_ a = inibe[2 * e], b = inibe[2 * e + 1];
    if (iseam[e] != 3 || !copy(a) || !copy(b))
      continue;
    const double du = uv[2 * b] - uv[2 * a], dv = uv[2 * b + 1] - uv[2 * a + 1];
    const double d = std::sqrt(du * du + dv * dv);
    if (d <= 0.0)
      continue;
    for (const INT_ n : {a, b}) {
      s[3 * n] += d;
      // (-dv, du) / d is the unit normal to the left of the edge, so the node order in inibe
      // decides which way a copy moves.
      s[3 * n + 1] -= dv / d;
      s[3 * n + 2] += du / d;
    }
  }
  for (INT_ e = 1; e <= nbedge; ++e) {
    const INT_ a = inibe[2 * e], b = inibe[2 * e + 1];
    // A copy at the end of a seam run has one seam edge where an inner copy has two; doubling
    // makes their length sums comparable.
    if (copy(a) != copy(b))
      s[3 * (copy(a) ? a : b)] *= 2.0;
  }
  const double tol = std::max(10.0 * dgeom_get_glue_tol(), 0.001);
  for (INT_ n = 1; n <= nnode; ++n) {
    const double nn = std::sqrt(s[3 * n + 1] * s[3 * n + 1] + s[3 * n + 2] * s[3 * n + 2]);
    if (!copy(n) || nn <= 0.0)
      continue;
    // Dividing by nn leaves a shift of tol / 2 times the length sum: two edges of length 1 along
    // +u give sum 2 and normal (0, 2), so tol 0.001 moves the node by 0.001 in +v.
    const double step = 0.5 * tol * s[3 * n] / nn;
    uv[2 * n] += step * s[3 * n + 1];
    uv[2 * n + 1] += step * s[3 * n + 2];
  }
  return 0;
}

void kibo3_adj_ben2(INT_ nbnode, INT_ nseam, const INT_ *idup, double *x_gen)
{
  if (nseam <= 0)
    return;
  for (INT_ n = 1; n <= nbnode; ++n)
    if (idup[n] != n && idup[n] >= 1 && idup[n] <= nbnode)
      for (int c = 0; c < 3; ++c)
        x_gen[3 * n + c] = x_gen[3 * idup[n] + c];
}
