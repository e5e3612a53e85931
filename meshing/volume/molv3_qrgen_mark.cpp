// Marking of the regions that quality re-generation meshes again: the poor
// elements, grown outward by one level per re-generation iteration. The
// growth never reaches the elements ahead of the start index (near a
// sub-domain interface they are never to be meshed again).
#include "molv3_internal.h"

#include "molv3_qual_internal.h"

#include <algorithm>

using namespace molv3_qual_detail;

// Flags in Elem_Flag the elements to mesh again, by level: 1 for the poor ones left by
// qd_mark_poor, then j + 1 for those reached from level j in pass j. Node_Flag collects the nodes
// of the grown levels and is not cleared between passes, so it steers growth toward nodes not yet
// covered. Flagged elements without a flagged face neighbour are dropped at the end. Returns -1
// when nothing is poor, else 0.
int molv3_qmrgen(INT_ ielem_start, INT_ Message_Flag, INT_ mmet, INT_ nelem, INT_ nnode, INT_ n,
                 const INT_ *ieliel, const INT_ *ielin, double Angle, const INT_ *iniel,
                 const INT_ *ielin_index, INT_ *Node_Flag, INT_ *Elem_Flag, const double *df,
                 const double *met, const double *x)
{
  (void)mmet;
  (void)df;
  (void)met;
  const INT_ first = std::max<INT_>(ielem_start, 1);
  for (INT_ e = 1; e <= nelem; ++e)
    Elem_Flag[e] = e < first ? 0 : 1;
  qd_mark_poor(first, nelem, iniel, Elem_Flag, x, Angle);
  if (std::none_of(Elem_Flag + 1, Elem_Flag + nelem + 1, [](INT_ f) { return f != 0; }))
    return -1;
  std::fill(Node_Flag, Node_Flag + nnode + 1, 0);
  const bool active = first <= nelem;
  if (n > 0 && active)
    for (INT_ j = 1; j <= n; ++j)
      for (INT_ k = first; k <= nelem; ++k) {
        if (Elem_Flag[k] != j)
          continue;
        bool region = false;
        for (int f = 0; f < 4; ++f) {
          const INT_ m = ieliel[4 * k + f];
          // Since first is at least 1, this also rejects zero or negative neighbour entries before
          // they index Elem_Flag.
          if (m < first)
            continue;
          if (Elem_Flag[m] != 0) {
            // A neighbour from an earlier level does not count: at j = 2, level 2 or 3 makes a
            // region, level 1 does not.
            region = region || Elem_Flag[m] == j || Elem_Flag[m] == j + 1;
            continue;
          }
          // The node of m opposite the face it shares with k.
          INT_ opp = 0;
          for (int l = 0; l < 4; ++l)
            if (ieliel[4 * m + l] == k)
              opp = iniel[4 * m + l];
          if (opp > 0 && Node_Flag[opp] == 0) {
            Elem_Flag[m] = j + 1;
            region = true;
          }
        }
        if (!region)
          continue;
        for (int i = 0; i < 4; ++i) {
          const INT_ v = iniel[4 * k + i];
          for (INT_ l = ielin_index[v]; l < ielin_index[v + 1]; ++l) {
            const INT_ m = ielin[l];
            if (m < first || Elem_Flag[m] != 0)
              continue;
            // One uncovered node is enough to take m; an element whose four nodes are all covered
            // stays out.
            for (int q = 0; q < 4; ++q)
              if (Node_Flag[iniel[4 * m + q]] == 0) {
                Elem_Flag[m] = j + 1;
                break;
              }
          }
        }
        for (int i = 0; i < 4; ++i) {
          const INT_ v = iniel[4 * k + i];
          for (INT_ l = ielin_index[v]; l < ielin_index[v + 1]; ++l) {
            const INT_ m = ielin[l];
            // Needs no test against first, because elements ahead of it keep flag 0 and j + 1 is
            // at least 2.
            if (Elem_Flag[m] == j + 1)
              for (int q = 0; q < 4; ++q)
                Node_Flag[iniel[4 * m + q]] = 1;
          }
        }
      }
  if (active)
    for (INT_ k = first; k <= nelem; ++k) {
      if (Elem_Flag[k] == 0)
        continue;
      bool linked = false;
      for (int f = 0; f < 4; ++f) {
        const INT_ m = ieliel[4 * k + f];
        linked = linked || (m >= 1 && Elem_Flag[m] != 0);
      }
      // Clearing in place is independent of order: k has no flagged neighbour that could lose its
      // link.
      if (!linked)
        Elem_Flag[k] = 0;
    }
  // Pass n assigns level n + 1, so n = 2 reports levels 1 to 3.
  if (Message_Flag == 2 && n >= 0)
    for (INT_ L = 1; L <= n + 1; ++L) {
      INT_ count = 0;
      if (active)
        for (INT_ k = first; k <= nelem; ++k)
          count += Elem_Flag[k] == L;
      ug_message(ug_sprintf("Low-Qual Elem. Flag: Level, Elements   =%10i%10i", static_cast<int>(L),
                            static_cast<int>(count)));
    }
  return 0;
}
