// Helpers shared by the builders of the automatic background spacing: the
// background surface of the whole geometry and the store of the background
// grid on definition slot 0.
#ifndef MOLV4_AUTO_INTERNAL_H
#define MOLV4_AUTO_INTERNAL_H

#include "ug.h"

namespace molv4_auto
{

// The surface grid of the glue-only composite in slot 0, tria pairs kept as
// trias, without its boundary edges; every array is the holder's own and
// released with it (or handed on by nulling the member).
struct BgSurface {
  INT_ id = 0, ntria = 0, nnode = 0;
  INT_ *ibcibf = nullptr, *idefibf = nullptr, *inibf = nullptr;
  double *u = nullptr, *x = nullptr;
  BgSurface() = default;
  BgSurface(const BgSurface &) = delete;
  BgSurface &operator=(const BgSurface &) = delete;
  ~BgSurface();
  // 0 or the error of the fetch.
  int fetch();
};

// Slot index of the definition with this id, -1 when none has it (silent).
INT_ slot_of_id(INT_ id);

// Stores the background grid of slot 0 (dgeom_def_set_bg_go), first
// releasing whatever slot 0 held as background and is not handed in again.
int store_bg_go(INT_ ntria, INT_ nnode, INT_ *inibf, INT_ *idefibf, INT_ *node_map, INT_ *jbfibf, double *df,
                double *x);

} // namespace molv4_auto

#endif
