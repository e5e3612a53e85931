// Results of direct insertion (molv3_ins2) besides its positive errors: where
// the node went, and why a node was refused. A refusal leaves the grid as it
// was; the driver (molv3_nins) keeps the node for a later pass or rejects it,
// and counts the level-limit refusals apart. The values are the ones the
// routine has always returned: callers and tests compare them.
#ifndef MOLV3_INS2_INTERNAL_H
#define MOLV3_INS2_INTERNAL_H

// Inserted: into the containing element, on the face of two elements, or on
// the edge of a ring of elements.
constexpr int MOLV3_INS2_IN_ELEMENT = 0;
constexpr int MOLV3_INS2_ON_FACE = 1;
constexpr int MOLV3_INS2_ON_EDGE = 2;

// Refused while locating the point: not found by the search with the search
// tolerance, or found in an element below the first one that may change.
constexpr int MOLV3_INS2_NOT_LOCATED = -1;
constexpr int MOLV3_INS2_BELOW_FIRST = -2;
// Near a face or an edge in mode 0, which inserts only inside an element.
constexpr int MOLV3_INS2_NOT_INSIDE = -3;
// The exact search (no tolerance) that decides face or edge: not found, or
// found below the first element.
constexpr int MOLV3_INS2_EXACT_NOT_LOCATED = -4;
constexpr int MOLV3_INS2_EXACT_BELOW_FIRST = -5;
// A new element would pass the caller's refinement level limit.
constexpr int MOLV3_INS2_LEVEL_LIMIT = -6;
// On a face: the face is a boundary face.
constexpr int MOLV3_INS2_FACE_ON_BOUNDARY = -7;
// A new element fails the volume test: inside an element, on a face (in the
// element holding the point or in the one across the face), on an edge (in
// the first element of the ring or in a later one).
constexpr int MOLV3_INS2_ELEMENT_VOLUME = -8;
constexpr int MOLV3_INS2_FACE_VOLUME = -9;
constexpr int MOLV3_INS2_FACE_VOLUME_ACROSS = -10;
constexpr int MOLV3_INS2_EDGE_VOLUME_FIRST = -12;
constexpr int MOLV3_INS2_EDGE_VOLUME_RING = -14;
// On an edge: the first element has a boundary face at the edge, or the
// ring meets the boundary or loses the edge on its way round.
constexpr int MOLV3_INS2_EDGE_ON_BOUNDARY = -11;
constexpr int MOLV3_INS2_EDGE_RING_BROKEN = -13;
// The ring of the edge does not close within the grid's element count.
constexpr int MOLV3_INS2_OPEN_RING = -15;
// Near three faces: the point is at a vertex of the grid.
constexpr int MOLV3_INS2_AT_VERTEX = -16;

#endif
