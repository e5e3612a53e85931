// Layer generation, private to the library: the merge of the transparent
// faces that grew no layers, and the quad marks it leaves behind.
#ifndef KIBO3_BLGX_INTERNAL_H
#define KIBO3_BLGX_INTERNAL_H

#include "kibo3.h"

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
