// Layer generation, private to the library: the columns that BL nodes on
// fixed faces climb, the merge of the transparent faces that grew no
// layers, and the quad marks that merge leaves behind.
#ifndef KIBO3_BLGX_INTERNAL_H
#define KIBO3_BLGX_INTERNAL_H

#include "kibo3.h"

#include <cmath>

// The fixed-face columns of a run: the grid nodes that a BL node on a fixed
// face takes one by one as its layers, from its own node (the foot) outwards.
// nblcol entries; per entry its grid node (col) and, at the first entry of a
// column, the column length (len, 0 at the other entries); per grid node its
// entry (icolinb, 0 for none). Position q (1 at the foot) of the column that
// starts at entry p is entry p + q - 1. The other members are the run's maps
// (inbiblnb per BL node, iblnbinb per grid node), its levels (jblibl) and
// the grid coordinates. An empty set (nblcol 0) changes nothing anywhere.
struct kibo3_columns {
  INT_ nblcol = 0;
  const INT_ *icolinb = nullptr, *col = nullptr, *len = nullptr;
  const INT_ *inbiblnb = nullptr, *iblnbinb = nullptr, *jblibl = nullptr;
  const double *x = nullptr;

  // The column entry of BL node b's grid node, 0 when it is on no column.
  INT_ start(INT_ b) const { return nblcol > 0 ? icolinb[inbiblnb[b]] : 0; }
  // Length of the column of entry p (0 when p starts none).
  INT_ length(INT_ p) const { return p > 0 ? len[p] : 0; }
  // Grid coordinates of position q of the column of entry p.
  const double *at(INT_ p, INT_ q) const { return x + 3 * col[p + q - 1]; }
  // Length of the segment from position q to q + 1; 0 past the column's end.
  double segment(INT_ p, INT_ q) const
  {
    if (q < 1 || q + 1 > length(p))
      return 0.0;
    const double *a = at(p, q), *b = at(p, q + 1);
    return std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                     (b[2] - a[2]) * (b[2] - a[2]));
  }
};

// Fixed-face smoothing layers: 1 on the active BL nodes (iblact ibl) on a
// column, 2, 3, ... on the rings of active nodes round them, up to
// nblsmthlisf rings; -1 on nodes not active at this level; 0 elsewhere.
// *largest: the last ring made, 0 when none grew beyond the first. Nothing
// (all 0) with mdsblfisf 0, no columns or nblsmthlisf below 2.
void kibo3_isliblnbisf(INT_ ibl, INT_ mdsblfisf, INT_ nblf, INT_ nblnb, INT_ nblsmthlisf, INT_ *largest,
                       const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iblact, const INT_ *iniblf,
                       INT_ *isliblnbisf, const kibo3_columns &cols);
// Spacing thickness factor near fixed faces: every factor 1 at level 1;
// then, with rings (largest > 0), the ring nodes' spacing averaged outwards
// from the columns, dsblf = min(averaged / dsbl, dsblfisfmax) on every ring
// node. work: nblnb + 1 doubles.
void kibo3_bldsfisf(double dsblfisfmax, INT_ ibl, INT_ mdsblfisf, INT_ nblf, INT_ nblnb, INT_ largest,
                    const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iniblf, const INT_ *isliblnbisf,
                    double *work, const double *dsbl, double *dsblf, const kibo3_columns &cols);
// The first segment of every column whose foot is a BL node becomes the
// initial spacing ds of that node (before the BL nodes are set up).
void kibo3_blinl_columns(const kibo3_columns &cols, double *ds);

// Transparent faces duplicated before the layers grew (-205/-206, their
// twins -305/-306 after every other face, in the same order, nodes 1, 3, 2):
// a twin node whose node and partner both have one node level (iblact 1, no
// layer on either side) is merged into the lower-numbered of the two; a face
// pair whose six nodes all have one level is merged (-205 -> 5, -206 -> 106,
// the twin dropped). itbfn (per grid node, from 1) gets the partner of every
// twin node. With something merged, nodes and faces are compacted (x,
// ibcibf, idibf, ierribf, iqibf and irfibf move; the last three may be null),
// iblnbinb is renumbered and ibltbf maps every old BL node to its new one (0
// when it left the BL faces); otherwise ibltbf is the identity. nblfm,
// nblnbm, nbltm: BL faces, BL nodes and all BL nodes after the merge. iwork1
// and iwork2 hold nnode + 1 entries each. Does nothing with mtbf 0.
void kibo3_tbfm(INT_ mtbf, INT_ *nbface, INT_ nblf, INT_ *nblfm, INT_ nbln, INT_ nblnb, INT_ *nblnbm,
                INT_ *nbltm, INT_ *nnode, INT_ *ibcibf, const INT_ *iblact, INT_ *iblnbinb, INT_ *ibltbf,
                INT_ *idibf, INT_ *ierribf, INT_ *itbfn, INT_ *iqibf, INT_ *irfibf, INT_ *inibf, INT_ *iwork1,
                INT_ *iwork2, double *x);

// With mtbf non-zero and iqibf given: a face whose tria-pair mark is shared
// by none of its three neighbours (ibfibf, 3 per face) loses it.
void kibo3_iqibfm(INT_ mtbf, INT_ nbface, const INT_ *ibfibf, INT_ *iqibf);

// dst[ibltbf[b]] := src[b] for the old BL nodes 1..nblnb that kept a BL
// node (per-BL-node values carried over to the numbering after the merge).
template <class T> void kibo3_tbfm_carry(INT_ nblnb, const INT_ *ibltbf, const T *src, T *dst)
{
  for (INT_ b = 1; b <= nblnb; ++b)
    if (ibltbf[b] > 0)
      dst[ibltbf[b]] = src[b];
}

#endif
