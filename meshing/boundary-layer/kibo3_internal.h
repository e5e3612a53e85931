// Records of the boundary-layer mesher, private to the library.
#ifndef KIBO3_INTERNAL_H
#define KIBO3_INTERNAL_H

#include "kibo3.h"

// The BL record: the one piece of data that passes from layer generation
// (task 2) to the merge (task 3), through the temporary data file
// "KIBO3_BL_Data_File+". Arrays are 1-based (entry 0 spare); the per-BL-node
// arrays have mblnb + 1 entries, itbfn mtbfn + 1. A new record has all
// counts 0 and one-entry arrays; ibltbf and itbfn exist only when mtbf is 1.
struct kibo3_bl_struct {
  INT_ nmnrealloc; // minimum growth step
  double crealloc; // growth factor
  INT_ mtbf;       // 1 when transparent faces were duplicated
  INT_ nblf;       // BL faces
  INT_ mblf;       // BL-face capacity (a count only)
  INT_ nblfm;      // BL faces after the transparent-face merge
  INT_ nbln;       // BL nodes so far (base nodes and every layer)
  INT_ nblnb;      // BL base nodes
  INT_ mblnb;      // capacity of the per-BL-node arrays
  INT_ nblnbm;     // base nodes after the transparent-face merge
  INT_ nbltm;      // BL nodes after the transparent-face merge
  INT_ mtbfn;      // capacity of itbfn
  INT_ *iblact;    // level and activity per BL node
  INT_ *iblord;    // processing order (position -> BL node)
  INT_ *ibltbf;    // BL node after the transparent-face merge
  INT_ *iblbf;     // cleared whenever it grows
  INT_ *itbfn;     // merge partner of each duplicated transparent-face node
  double *xbl;     // BL node coordinates, 3 per node
};

// Creates an empty BL record with the registry's growth settings. 0, 100702
// (record; *bl null) or 100703 (arrays; *bl holds the partial record).
[[nodiscard]] int kibo3_malloc_bl(kibo3_bl_struct **bl, UG_Param_Struct *param);
// Grows the BL-face capacity, the per-BL-node arrays (iblbf then cleared)
// and, with mtbf 1, itbfn, each only when its request exceeds it: new =
// max(request, [crealloc * capacity], capacity + nmnrealloc). A failed
// growth keeps every array and capacity valid. 0, 100708 or 100717.
[[nodiscard]] int kibo3_realloc_bl(INT_ mmsg, INT_ nface, INT_ nblnb, INT_ ntbfn, kibo3_bl_struct *bl);
// Frees the arrays and the record; null is ignored.
void kibo3_free_bl(kibo3_bl_struct *bl);
// Writes the record's counts and arrays to the temporary data file and
// leaves it rewound for the reader. 0 or 708 (file closed).
[[nodiscard]] int kibo3_save_bl_data(INT_ ntbfn, kibo3_bl_struct *bl);
// With nblnb 0 reads the counts (capacities set to 0, file left open at the
// arrays); otherwise reads the arrays into a record sized for them and
// closes the file. 0 or 700 (file closed).
[[nodiscard]] int kibo3_get_bl_data(kibo3_bl_struct *bl);
// target[1..n] := 0, then target[i] := source[map[i]] where map[i] != 0.
void kibo3_save_ds(INT_ n, const INT_ *map, const double *source, double *target);

#endif
