// Surface-mesher routines that only the volume side links (module MOLV4,
// volume side): a given surface grid as the data of the database's first
// surface definition, and the reconnection flags of boundary faces from
// per-edge marks.
//
// Arrays are 1-based (entry 0 unused). Reconnection flags: bits 1, 2, 4 of a
// face forbid swapping its first, second, third edge. Edge marks: three
// INT_ per face, non-zero for an edge on a boundary edge of a surface
// definition.
#ifndef MOLV4_VOL_H
#define MOLV4_VOL_H

#include "ug.h"

// Copies the surface grid (nbface trias and nquad quads with their surface
// ids, trias first; nedge edges with ids and node pairs; coordinates of the
// nodes the faces use) into the database's first definition: quads split
// into tria pairs that inherit the quad's id, nodes renumbered so that those
// of the trias come first, edges not on those nodes dropped. The caller's
// arrays are not taken over. Errors 102008, 102042 and those of the quad
// split and of the replacement (1800, 1801); the database is then unchanged.
[[nodiscard]] int molv4_input_to_dgeom(INT_ nedge, INT_ nbface, INT_ nquad, const INT_ *edge_id,
                                       const INT_ *edge_nodes, const INT_ *face_id, const INT_ *inibf,
                                       const INT_ *iniq, const double *xyz);

// Sets the edge bits of faces 1..nbface from the marks, keeping the other
// bits (a third mark clears every value from 8 up). Null irfibf: nothing.
void molv4_irfibf(INT_ nbface, const INT_ *marks, INT_ *irfibf);

// molv4_irfibf; a null *irfibf is first allocated (nbface + 1 zeros, the
// caller's to free). 0 or 102028.
[[nodiscard]] int molv4_irfibf2(INT_ nbface, const INT_ *marks, INT_ **irfibf);

#endif
