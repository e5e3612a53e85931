// Layer generation next to fixed faces: the rings of BL nodes round the
// nodes that climb fixed-face columns, and the spacing factor that carries
// the columns' spacing out over those rings.
#include "kibo3_blgx_internal.h"
#include "kibo3_internal.h"

#include <algorithm>

// Numbers rings of nodes outward from the active nodes that stand on a fixed-face column, then
// turns the rings into a spacing factor. kibo3_isliblnbisf sets the ring of each node: 1 on a
// column, 2 and up further out, 0 beyond the rings, -1 where the node is not active at this level.
// kibo3_bldsfisf relaxes the spacing over those rings and stores its ratio to the node's own
// spacing in dsblf, so it needs the rings and largest found for the same node set.
void kibo3_isliblnbisf(INT_ ibl, INT_ mdsblfisf, INT_ nblf, INT_ nblnb, INT_ nblsmthlisf, INT_ *largest,
                       const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iblact, const INT_ *iniblf,
                       INT_ *isliblnbisf, const kibo3_columns &cols)
{
  std::fill(isliblnbisf, isliblnbisf + nblnb + 1, 0);
  *largest = 0;
  if (mdsblfisf == 0 || cols.nblcol == 0 || nblsmthlisf < 2)
    return;
  bool any = false;
  for (INT_ b = 1; b <= nblnb && !any; ++b)
    any = iblact[b] == ibl && cols.start(b) != 0;
  if (!any)
    return;
  for (INT_ b = 1; b <= nblnb; ++b)
    isliblnbisf[b] = iblact[b] != ibl ? -1 : cols.start(b) != 0 ? 1 : 0;
  // Ring j takes the unnumbered neighbours of ring j - 1. An empty ring ends the search; its
  // number may end up in largest, which does no harm as no node carries it.
  for (INT_ j = 2;; ++j) {
    INT_ count = 0;
    for (INT_ l = 1; l <= nblnb; ++l) {
      if (isliblnbisf[l] != j - 1)
        continue;
      kibo3_walk(l, nblf + 1, iblfiblf, iblfiblnb, iniblf, [&](INT_ f, INT_) {
        for (INT_ k = 0; k < 3; ++k) {
          const INT_ n = iniblf[3 * f + k];
          if (isliblnbisf[n] == 0) {
            isliblnbisf[n] = j;
            ++count;
          }
        }
      });
    }
    if (j >= nblsmthlisf || count == 0) {
      *largest = j == 2 && count == 0 ? 0 : j;
      return;
    }
  }
}

void kibo3_bldsfisf(double dsblfisfmax, INT_ ibl, INT_ mdsblfisf, INT_ nblf, INT_ nblnb, INT_ largest,
                    const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iniblf, const INT_ *isliblnbisf,
                    double *work, const double *dsbl, double *dsblf, const kibo3_columns &cols)
{
  // Only level 1 resets the factors, so at later levels a node outside the rings keeps the value
  // it had.
  if (ibl == 1)
    std::fill(dsblf, dsblf + nblnb + 1, 1.0);
  if (mdsblfisf == 0 || cols.nblcol == 0 || largest == 0)
    return;
  double *d = work;
  std::copy(dsbl, dsbl + nblnb + 1, d);
  if (largest > 1) {
    const INT_ sweeps = std::max<INT_>(1, 4 * largest);
    for (INT_ it = 0; it < sweeps; ++it)
      for (INT_ j = 2; j <= largest; ++j)
        for (INT_ k = 1; k <= nblnb; ++k) {
          // Ring 1 is never relaxed: its spacing is the fixed boundary value that spreads outward.
          if (isliblnbisf[k] != j)
            continue;
          double sum = 0.0;
          INT_ m = 0;
          kibo3_walk(k, nblf, iblfiblf, iblfiblnb, iniblf, [&](INT_ f, INT_ p) {
            for (INT_ o = 1; o <= 2; ++o) {
              const INT_ n = iniblf[3 * f + (p + o) % 3];
              if (isliblnbisf[n] > 0) {
                sum += d[n];
                ++m;
              }
            }
          });
          if (m > 0)
            d[k] = (sum / static_cast<double>(m) + d[k]) / 2.0;
        }
  }
  for (INT_ b = 1; b <= nblnb; ++b)
    if (isliblnbisf[b] > 0)
      dsblf[b] = dsbl[b] > 0.0 ? std::min(d[b] / dsbl[b], dsblfisfmax) : 1.0;
}
