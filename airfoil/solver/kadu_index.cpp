// Element and side index tables, inverse-segment blending and wake splines.

#include "af_spline.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_state.h"

#include <cmath>

// Builds the tables that tie each element to its leading- and trailing-edge stations, its two
// sides and its two wall rows, then the blending weights of the mixed-inverse segment and the
// arc-length splines of the wakes. init() calls indini() right after the state's counts are
// checked, because the tables are filled from those counts as they stand. xysini() runs later,
// once the parameter file has set LMIXIN and ISPRES, and relies on the c14 tables from indini().
int indini()
{
  const int nbl = NBL();
  for (int j = 1; j <= JJ(); ++j)
    c14.JWFLAG(j) = 0;
  for (int k = 1; k <= nbl; ++k) {
    c14.ILE(k) = ILEK(k);
    // NWAKE includes the trailing-edge station: II = 120 and NWAKE = 21 give ITE = 100.
    c14.ITE(k) = II() - stati.NWAKE(k) + 1;
    c14.IS1(k) = 2 * k - 1;
    c14.IS2(k) = 2 * k;
    c14.JW1(k) = JWALL(k);
    // The row below JW1, wrapping from row 1 to JJ.
    c14.JW2(k) = JWALL(k) - 1 >= 1 ? JWALL(k) - 1 : JJ();
  }
  for (int k = 1; k <= nbl; ++k) {
    // The sign separates the two wall rows; rqinit() skips rows whose flag is positive.
    c14.JWFLAG(c14.JW1(k)) = -c14.IS1(k);
    c14.JWFLAG(c14.JW2(k)) = c14.IS2(k);
  }

  // Fixed nodes of each side: the leading edge, a corner, the trailing edges
  // of this element and of the elements it overhangs, and the grid exit.
  bool overflow = false;
  auto append = [&](int s, int i) {
    // Leading edge, corner, trailing edge and exit already fill the four slots, so a cornered side
    // that is also overhung overflows.
    if (c14.NBNFIX(s) >= 4) {
      overflow = true;
      return;
    }
    c14.NBNFIX(s) += 1;
    c14.KBNFIX(c14.NBNFIX(s), s) = i;
  };
  for (int s = 1; s <= 2 * nbl; ++s) {
    const int k = (s + 1) / 2;
    c14.NBNFIX(s) = 1;
    c14.KBNFIX(1, s) = c14.ILE(k);
    if (KCORN(s) != 0)
      append(s, c14.ILE(k) + KCORN(s) - 1);
    append(s, c14.ITE(k));
  }
  for (int s = 1; s <= 2 * nbl; s += 2) {
    const int k = (s + 1) / 2;
    // With trailing edges at 80 and 100 for elements 1 and 2, sides 2 and 1 both receive 100. The
    // walk ends at the first element reaching at least as far.
    for (int l = s - 1; l >= 1; --l) {
      if (c14.ITE(k) <= c14.ITE((l + 1) / 2))
        break;
      append(l, c14.ITE(k));
    }
  }
  for (int s = 2; s < 2 * nbl; s += 2) {
    const int k = (s + 1) / 2;
    for (int l = s + 1; l <= 2 * nbl; ++l) {
      if (c14.ITE(k) <= c14.ITE((l + 1) / 2))
        break;
      append(l, c14.ITE(k));
    }
  }
  for (int s = 1; s <= 2 * nbl; ++s)
    append(s, II());
  if (overflow) {
    af_message("INDINI: KBNFIX array overflow.");
    return AF_STOP;
  }

  // Exchange sort, ascending.
  for (int s = 1; s <= 2 * nbl; ++s) {
    for (int pass = 1; pass <= 1234; ++pass) {
      bool swapped = false;
      for (int n = 1; n < c14.NBNFIX(s); ++n) {
        // The strict comparison keeps duplicates and lets the loop end; four entries need at most
        // four passes.
        if (c14.KBNFIX(n, s) > c14.KBNFIX(n + 1, s)) {
          const int t = c14.KBNFIX(n, s);
          c14.KBNFIX(n, s) = c14.KBNFIX(n + 1, s);
          c14.KBNFIX(n + 1, s) = t;
          swapped = true;
        }
      }
      if (!swapped)
        break;
    }
  }
  return AF_OK;
}

namespace
{
// Fraction of the segment m1..m2 at station m along side s; a segment of
// zero length (a single node) gives 0.
double segment_fraction(int m, int m1, int m2, int s)
{
  const double span = FRAC(m2, s) - FRAC(m1, s);
  if (span == 0.0)
    return 0.0;
  return (FRAC(m, s) - FRAC(m1, s)) / span;
}
} // namespace

int xysini()
{
  if (c10.LMIXIN) {
    const int k = IELINV;
    // Stations outside the segment keep zero weights.
    for (int i = c14.ILE(k); i <= c14.ITE(k); ++i)
      c16.WINV1(i) = c16.WINV2(i) = c16.WINV3(i) = c16.WINV4(i) = 0.0;
    const int is1 = c14.IS1(k);
    const int is2 = c14.IS2(k);
    const int m1 = IINV1 - c14.ILE(k) + 1;
    const int m2 = IINV2 - c14.ILE(k) + 1;
    for (int i = IINV1; i <= IINV2; ++i) {
      const int m = i - c14.ILE(k) + 1;
      double w;
      switch (c03.ISPRES) {
      case 0:
        w = 0.5 * (segment_fraction(m, m1, m2, is1) + segment_fraction(m, m1, m2, is2));
        break;
      case 1:
        w = segment_fraction(m, m1, m2, is1);
        break;
      case 2:
        w = segment_fraction(m, m1, m2, is2);
        break;
      default:
        af_message("Illegal ISPRES trigger");
        return AF_STOP;
      }
      c16.WINV1(i) = w;
      c16.WINV2(i) = 1.0 - w;
      // As w runs from 0 to 1, WINV3 falls from 1 to about 0.05 and WINV4 mirrors it.
      c16.WINV3(i) = std::exp(-3.0 * w);
      c16.WINV4(i) = std::exp(3.0 * w - 3.0);
    }
  }
  if (int st = xicalc(); st != AF_OK)
    return st;
  for (int k = 1; k <= NBL(); ++k)
    if (int st = spwake(k); st != AF_OK)
      return st;
  return AF_OK;
}

int spwake(int k)
{
  const int n = stati.NWAKE(k);
  if (n < 1)
    return AF_OK;
  c17.SW(1, k) = 0.0;
  for (int m = 2; m <= n; ++m)
    c17.SW(m, k) = c17.SW(m - 1, k) +
                   std::hypot(statr.XW(m, k) - statr.XW(m - 1, k), statr.YW(m, k) - statr.YW(m - 1, k));
  // Passed as a plain array, so stations of one wake must be contiguous in memory.
  const double *sw = &c17.SW(1, k);
  if (int st = spline(statr.XW.col(k), &c17.XWP(1, k), sw, n); st != AF_OK)
    return st;
  if (int st = spline(statr.YW.col(k), &c17.YWP(1, k), sw, n); st != AF_OK)
    return st;
  SWTOT(k) = c17.SW(n, k);
  return AF_OK;
}
