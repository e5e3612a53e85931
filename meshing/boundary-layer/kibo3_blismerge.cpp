// The new mesh of a cut surface put in place of its old faces and interior
// nodes, and its periodic partner made the exact image of it.
#include "kibo3_blis_internal.h"

#include <algorithm>

namespace
{

// Faces of surface k and the nodes that give way (mark negative) with it.
void blism_count(INT_ k, INT_ nbface, INT_ nnode, INT_ nbedge, const INT_ *imark, const INT_ *iblisbf,
                 INT_ *nface, INT_ *nremoved)
{
  *nface = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    if (iblisbf[f] == k)
      ++*nface;
  *nremoved = nbedge;
  for (INT_ n = 1; n <= nnode; ++n)
    if (imark[n] < 0)
      ++*nremoved;
}

// The boundary grid a merge changes.
struct Blism_Grid {
  INT_ &nbface, &nnode;
  INT_ *ibcibf, *iblisbf, *idibf, *inibf, *iqibf, *irfibf;
  double *x;
};

// One surface's merge. With src given, the node coordinates are the images
// (t0 + tm x) of the nodes src holds instead of x_gen; reverse turns the
// faces over. The first nother entries of ibmap_other are renumbered with
// the nodes.
void blism_merge_one(Blism_Grid &g, INT_ k, INT_ nbedge, INT_ nfgen, INT_ nngen, const INT_ *inibf_gen,
                     INT_ *imark, INT_ *imark_other, INT_ *ibmap, INT_ *ibmap_other, INT_ nother, INT_ flag,
                     bool reverse, const double *x_gen, const INT_ *src, const double *tm, const double *t0)
{
  INT_ nface = 0, nremoved = 0;
  blism_count(k, g.nbface, g.nnode, nbedge, imark, g.iblisbf, &nface, &nremoved);
  const INT_ nnew = g.nnode + nngen - nremoved, fnew = g.nbface + nfgen - nface;
  INT_ bc = 0, id = 0;
  for (INT_ f = 1; f <= g.nbface; ++f)
    if (g.iblisbf[f] == k) {
      bc = g.ibcibf[f];
      id = g.idibf[f];
      break;
    }
  // Node slots: freed interior nodes first, then appended ones.
  for (INT_ n = g.nnode + 1; n <= nnew; ++n) {
    imark[n] = -1;
    if (imark_other)
      imark_other[n] = 0;
  }
  INT_ next = nbedge;
  for (INT_ n = 1; n <= std::max(nnew, g.nnode) && next < nngen; ++n)
    if (imark[n] < 0) {
      imark[n] = ++next;
      ibmap[next] = n;
    }
  for (INT_ v = 1; v <= nngen; ++v) {
    double *p = g.x + 3 * ibmap[v];
    if (src) {
      const double *a = g.x + 3 * src[v];
      const double b0 = a[0], b1 = a[1], b2 = a[2];
      for (int c = 0; c < 3; ++c)
        p[c] = t0[c] + tm[3 * c] * b0 + tm[3 * c + 1] * b1 + tm[3 * c + 2] * b2;
    } else {
      for (int c = 0; c < 3; ++c)
        p[c] = x_gen[3 * v + c];
    }
  }
  // Face slots likewise.
  for (INT_ f = g.nbface + 1; f <= fnew; ++f)
    g.iblisbf[f] = k;
  INT_ placed = 0;
  for (INT_ f = 1; f <= std::max(fnew, g.nbface) && placed < nfgen; ++f) {
    if (g.iblisbf[f] != k)
      continue;
    ++placed;
    const INT_ *e = inibf_gen + 3 * placed;
    g.inibf[3 * f] = ibmap[e[0]];
    g.inibf[3 * f + 1] = ibmap[reverse ? e[2] : e[1]];
    g.inibf[3 * f + 2] = ibmap[reverse ? e[1] : e[2]];
    g.ibcibf[f] = bc;
    g.idibf[f] = id;
    g.iblisbf[f] = -k;
    g.irfibf[f] = flag;
    if (g.iqibf)
      g.iqibf[f] = 0;
  }
  // Faces left over go, the others move forward.
  if (fnew < g.nbface) {
    INT_ m = 0;
    for (INT_ f = 1; f <= g.nbface; ++f) {
      if (g.iblisbf[f] == k)
        continue;
      ++m;
      g.ibcibf[m] = g.ibcibf[f];
      g.iblisbf[m] = g.iblisbf[f];
      g.idibf[m] = g.idibf[f];
      g.irfibf[m] = g.irfibf[f];
      if (g.iqibf)
        g.iqibf[m] = g.iqibf[f];
      for (int c = 0; c < 3; ++c)
        g.inibf[3 * m + c] = g.inibf[3 * f + c];
    }
  }
  // Nodes left over go; the rest are renumbered in order (the mark holds
  // the new numbers from here on).
  if (nnew < g.nnode) {
    INT_ m = 0;
    for (INT_ n = 1; n <= g.nnode; ++n) {
      if (imark[n] < 0) {
        imark[n] = 0;
        continue;
      }
      ++m;
      for (int c = 0; c < 3; ++c)
        g.x[3 * m + c] = g.x[3 * n + c];
      if (imark_other)
        imark_other[m] = imark_other[n];
      imark[n] = m;
    }
    for (INT_ f = 1; f <= fnew; ++f)
      for (int c = 0; c < 3; ++c)
        g.inibf[3 * f + c] = imark[g.inibf[3 * f + c]];
    for (INT_ v = 1; v <= nngen; ++v)
      ibmap[v] = imark[ibmap[v]];
    for (INT_ v = 1; ibmap_other && v <= nother; ++v)
      ibmap_other[v] = imark[ibmap_other[v]];
  }
  g.nbface = fnew;
  g.nnode = nnew;
}

} // namespace

void kibo3_blisdim(INT_ k, INT_ j, INT_ nngen, INT_ nbface, INT_ nbedge, INT_ nfgen, INT_ nnode, INT_ *nfmax,
                   INT_ *nnmax, const INT_ *imark, const INT_ *imark2, const INT_ *iblisbf)
{
  INT_ nface = 0, nremoved = 0;
  blism_count(k, nbface, nnode, nbedge, imark, iblisbf, &nface, &nremoved);
  const INT_ f1 = nbface + nfgen - nface, n1 = nnode + nngen - nremoved;
  *nfmax = std::max(nbface, f1);
  *nnmax = std::max(nnode, n1);
  if (j > 0) {
    blism_count(j, nbface, nnode, nbedge, imark2, iblisbf, &nface, &nremoved);
    *nfmax = std::max(*nfmax, f1 + nfgen - nface);
    *nnmax = std::max(*nnmax, n1 + nngen - nremoved);
  }
}

int kibo3_blismerge(INT_ k, INT_ j, INT_ q, INT_ nbedge, INT_ nfgen, INT_ nngen, INT_ *nbface, INT_ *nnode,
                    const INT_ *inibf_gen, INT_ *imark, INT_ *imark2, INT_ *ibcibf, INT_ *iblisbf,
                    INT_ *idibf, INT_ *ibmap, INT_ *inibf, INT_ *iqibf, INT_ *irfibf, INT_ *ibmap2,
                    const double *ps_tms, double *x, const double *x_gen, const double *ps_xps0s)
{
  Blism_Grid g{*nbface, *nnode, ibcibf, iblisbf, idibf, inibf, iqibf, irfibf, x};
  const bool pair = j > 0;
  blism_merge_one(g, k, nbedge, nfgen, nngen, inibf_gen, imark, pair ? imark2 : nullptr, ibmap,
                  pair ? ibmap2 : nullptr, nbedge, pair ? 7 : 0, false, x_gen, nullptr, nullptr, nullptr);
  if (pair)
    blism_merge_one(g, j, nbedge, nfgen, nngen, inibf_gen, imark2, nullptr, ibmap2, ibmap, nngen, 7, true,
                    nullptr, ibmap, ps_tms + 9 * (q - 1), ps_xps0s + 3 * (q - 1));
  return 0;
}
