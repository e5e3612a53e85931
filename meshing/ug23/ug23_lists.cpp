// Compressed node lists: one pass over the connectivity to count, one over
// the index to turn counts into run ends, one over the connectivity to fill,
// with no allocation while the caller's list is large enough.
//
// The fill goes through the items backwards and places each item just below
// the current end of its node's run, so that every run ends up in increasing
// item order and every end has moved down to the start of its run: the index
// needs no second sweep to restore the starts. Callers that rebuild the list
// once per pass over a growing grid pay two sweeps of the node index per
// call.
#include "ug23_lists.h"

#include <algorithm>

int ug23_build_node_list(int Width, INT_ First, INT_ Last, const INT_ *Flag, INT_ *Max_List_Length,
                         INT_ Number_of_Nodes, INT_ *List_Length, const INT_ *Connectivity, INT_ **List,
                         INT_ *Index, int Grow_Error, const char *Grow_Text, int Pinned_Error)
{
  const bool all = First <= 1;
  const INT_ first = all ? 1 : First;
  auto taken = [&](INT_ j) { return all || Flag[j] > 0; };

  std::fill(Index + 1, Index + Number_of_Nodes + 2, 0);
  for (INT_ j = first; j <= Last; ++j) {
    if (!taken(j))
      continue;
    for (int k = 0; k < Width; ++k)
      ++Index[Connectivity[Width * j + k]];
  }
  // Counts become run ends (one past the last entry of each node's run).
  INT_ end = 1;
  for (INT_ n = 1; n <= Number_of_Nodes; ++n) {
    end += Index[n];
    Index[n] = end;
  }
  const INT_ total = end - 1;
  *List_Length = total;

  if (Pinned_Error != 0 && *Max_List_Length < 0) {
    if (total > -*Max_List_Length)
      return ug_error(Pinned_Error, "unable to allocate required memory");
  } else if (total > *Max_List_Length) {
    INT_ err = 0;
    INT_ *grown = ug_realloc_array<INT_>(&err, *List, static_cast<std::size_t>(total) + 1);
    if (err != 0)
      return ug_error(Grow_Error, Grow_Text);
    *List = grown;
    *Max_List_Length = total;
  }

  INT_ *list = *List;
  for (INT_ j = Last; j >= first; --j) {
    if (!taken(j))
      continue;
    for (int k = Width - 1; k >= 0; --k)
      list[--Index[Connectivity[Width * j + k]]] = j;
  }
  Index[Number_of_Nodes + 1] = end;
  return 0;
}
