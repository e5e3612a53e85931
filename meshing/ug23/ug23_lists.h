// Private to the grid data library: the node-list builder shared by the
// node-to-face, node-to-element and node-to-edge lists.
#ifndef UG23_LISTS_H
#define UG23_LISTS_H

#include "ug.h"

// Builds the compressed node list of the items First..Last (all items 1..Last
// when First <= 1, else those whose Flag entry is positive) of a connectivity
// with Width nodes per item. The list grows with ug_realloc to total + 1
// entries when the total exceeds *Max_List_Length; the capacity is raised
// only after the growth succeeded. A failed growth reports Grow_Error.
// When Pinned_Error is nonzero, a negative capacity marks a list that must
// not be reallocated: a total above its absolute value reports Pinned_Error.
int ug23_build_node_list(int Width, INT_ First, INT_ Last, const INT_ *Flag, INT_ *Max_List_Length,
                         INT_ Number_of_Nodes, INT_ *List_Length, const INT_ *Connectivity, INT_ **List,
                         INT_ *Index, int Grow_Error, const char *Grow_Text, int Pinned_Error = 0);

#endif
