// Compressed node lists: two passes over the connectivity and two over the
// index, with no allocation while the caller's list is large enough.
#include "ug23_lists.h"

int ug23_build_node_list(int Width, INT_ First, INT_ Last, const INT_ *Flag, INT_ *Max_List_Length,
                         INT_ Number_of_Nodes, INT_ *List_Length, const INT_ *Connectivity, INT_ **List,
                         INT_ *Index, int Grow_Error, const char *Grow_Text, int Pinned_Error)
{
  const bool all = First <= 1;
  const INT_ first = all ? 1 : First;
  auto taken = [&](INT_ j) { return all || Flag[j] > 0; };

  for (INT_ n = 1; n <= Number_of_Nodes + 1; ++n)
    Index[n] = 0;
  for (INT_ j = first; j <= Last; ++j) {
    if (!taken(j))
      continue;
    for (int k = 0; k < Width; ++k)
      ++Index[Connectivity[Width * j + k]];
  }
  INT_ total = 0;
  for (INT_ n = 1; n <= Number_of_Nodes; ++n)
    total += Index[n];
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

  // Counts become start positions; filling advances each node's position to
  // the start of the next node, and the final shift restores the starts.
  INT_ start = 1;
  for (INT_ n = 1; n <= Number_of_Nodes + 1; ++n) {
    const INT_ count = Index[n];
    Index[n] = start;
    start += count;
  }
  INT_ *list = *List;
  for (INT_ j = first; j <= Last; ++j) {
    if (!taken(j))
      continue;
    for (int k = 0; k < Width; ++k)
      list[Index[Connectivity[Width * j + k]]++] = j;
  }
  for (INT_ n = Number_of_Nodes + 1; n >= 2; --n)
    Index[n] = Index[n - 1];
  Index[1] = 1;
  return 0;
}
