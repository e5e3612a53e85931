// Surfaces that the layers cut and that are meshed again: their order
// (periodic pairs first) and the count of their boundary edges.
#include "kibo3_blis_internal.h"
#include "ug.h"

#include <algorithm>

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
      if (g <= 0 || iblisbf[g] != k || (ibeibf && ibeibf[3 * f + j] > 0))
        ++n;
    }
  }
  return n;
}
