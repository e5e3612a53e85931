// Transparent faces after layer growth: the two sides of a transparent face
// on which no layer grew are one face again.
#include "kibo3_blg_internal.h"
#include "kibo3_blgx_internal.h"

#include <algorithm>

namespace
{

bool kibo3_tbfm_twin(INT_ ibc)
{
  return ibc == -305 || ibc == -306;
}

} // namespace

void kibo3_tbfm(INT_ mtbf, INT_ *nbface_, INT_ nblf, INT_ *nblfm, INT_ nbln, INT_ nblnb, INT_ *nblnbm,
                INT_ *nbltm, INT_ *nnode_, INT_ *ibcibf, const INT_ *iblact, INT_ *iblnbinb, INT_ *ibltbf,
                INT_ *idibf, INT_ *ierribf, INT_ *itbfn, INT_ *iqibf, INT_ *irfibf, INT_ *inibf, INT_ *iwork1,
                INT_ *iwork2, double *x)
{
  if (mtbf == 0)
    return;
  const INT_ nbface = *nbface_, nnode = *nnode_;
  INT_ nb = 0, nb1 = 0;
  kibo3_iblnbinb(nbface, &nb, &nb1, nnode, ibcibf, iblnbinb, inibf);
  // iwork1: the node a node merges into, 0 while it is kept.
  std::fill(iwork1, iwork1 + nnode + 1, 0);
  std::fill(itbfn, itbfn + nnode + 1, 0);
  INT_ first = 0;
  for (INT_ f = 1; f <= nbface && first == 0; ++f)
    if (kibo3_tbfm_twin(ibcibf[f]))
      first = f;
  const auto no_layer = [&](INT_ n) { return iblnbinb[n] > 0 && iblact[iblnbinb[n]] == 1; };
  bool merged = false;
  for (INT_ k = 1, j = 0; first > 0 && k < first; ++k) {
    if (ibcibf[k] != -205 && ibcibf[k] != -206)
      continue;
    const INT_ h = first + j++;
    if (h > nbface || !kibo3_tbfm_twin(ibcibf[h]))
      break; // no twin in its place: the order is not the duplication's
    const INT_ *a = inibf + 3 * k, *b = inibf + 3 * h;
    const INT_ pairs[3][2] = {{a[0], b[0]}, {a[1], b[2]}, {a[2], b[1]}};
    bool all = true;
    for (const auto &pq : pairs) {
      const INT_ lo = std::min(pq[0], pq[1]), hi = std::max(pq[0], pq[1]);
      const bool flat = no_layer(lo) && no_layer(hi);
      all = all && flat;
      if (lo == hi)
        continue;
      itbfn[hi] = lo;
      if (flat && iwork1[hi] == 0) {
        iwork1[hi] = lo;
        merged = true;
      }
    }
    if (all) {
      ibcibf[k] = ibcibf[k] == -205 ? 5 : 106;
      ibcibf[h] = ibcibf[h] == -305 ? 305 : 306;
      merged = true;
    }
  }
  if (!merged) {
    for (INT_ d = 1; d <= nblnb; ++d)
      ibltbf[d] = d;
    *nblfm = nblf;
    *nblnbm = nb;
    *nbltm = nbln;
    return;
  }
  // New node numbers (iwork1, by old node): kept nodes in order, merged ones
  // take their target's (always a lower node, numbered already).
  INT_ n = 0;
  for (INT_ v = 1; v <= nnode; ++v) {
    const INT_ to = iwork1[v];
    iwork2[v] = iblnbinb[v]; // the old BL node, for ibltbf below
    if (to != 0) {
      iwork1[v] = iwork1[to];
      continue;
    }
    iwork1[v] = ++n;
    std::copy(x + 3 * v, x + 3 * v + 3, x + 3 * n);
    itbfn[n] = itbfn[v] > 0 ? iwork1[itbfn[v]] : 0;
  }
  std::fill(itbfn + n + 1, itbfn + nnode + 1, 0);
  INT_ m = 0;
  for (INT_ f = 1; f <= nbface; ++f) {
    if (ibcibf[f] == 305 || ibcibf[f] == 306)
      continue;
    ++m;
    ibcibf[m] = ibcibf[f];
    idibf[m] = idibf[f];
    if (ierribf)
      ierribf[m] = ierribf[f];
    if (iqibf)
      iqibf[m] = iqibf[f];
    if (irfibf)
      irfibf[m] = irfibf[f];
    for (INT_ i = 0; i < 3; ++i)
      inibf[3 * m + i] = iwork1[inibf[3 * f + i]];
  }
  *nbface_ = m;
  *nnode_ = n;
  kibo3_iblnbinb(m, nblnbm, &nb1, n, ibcibf, iblnbinb, inibf);
  std::fill(ibltbf, ibltbf + nblnb + 1, 0);
  for (INT_ v = 1; v <= nnode; ++v)
    if (iwork2[v] > 0 && iwork2[v] <= nblnb)
      ibltbf[iwork2[v]] = iblnbinb[iwork1[v]];
  INT_ faces = 0;
  for (INT_ f = 1; f <= m; ++f)
    faces += kibo3_is_bl_face(ibcibf[f]) ? 1 : 0;
  *nblfm = faces;
  *nbltm = nbln + *nblnbm - nblnb;
}

void kibo3_iqibfm(INT_ mtbf, INT_ nbface, const INT_ *ibfibf, INT_ *iqibf)
{
  if (mtbf == 0 || !iqibf)
    return;
  for (INT_ f = 1; f <= nbface; ++f) {
    const INT_ t = iqibf[f];
    if (t <= 0)
      continue;
    bool shared = false;
    for (INT_ j = 0; j < 3 && !shared; ++j) {
      const INT_ g = ibfibf[3 * f + j];
      shared = g > 0 && g <= nbface && iqibf[g] == t;
    }
    if (!shared)
      iqibf[f] = 0;
  }
}
