// Locality order of the volume grid's elements between phases.
#ifndef MOLV3_RENUM_H
#define MOLV3_RENUM_H

#include "ug.h"

// Renumbers the elements First..Number_of_Elements in the order of a Morton
// curve through their centroids (elements below First keep their numbers and
// nodes), so that elements near in space are near in the arrays and a sweep
// that reads the rows of an element's neighbours finds them in memory it
// has just read. 1-based arrays: iniel (4 nodes per element), ieliel (4
// neighbours, entries of 0 or less kept as they are; the rows of the kept
// elements follow the new numbers), Node_Elem_Hint (may be null: per node
// 1..Number_of_Nodes an element, renumbered with the elements), x. Equal
// keys keep their order. Returns 0 or 100105 (reported; nothing changed).
[[nodiscard]] int molv3_renumber_elements(INT_ First, INT_ Number_of_Elements, INT_ Number_of_Nodes,
                                          INT_ *iniel, INT_ *ieliel, INT_ *Node_Elem_Hint, const double *x);

#endif
