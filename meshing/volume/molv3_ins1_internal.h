// Refusals of Delaunay cavity insertion (molv3_ins1) besides its positive
// errors and 0 (inserted). A refusal leaves the grid as it was; the driver
// (molv3_nins) keeps the node for a later pass, with a finer tolerance or
// moved. The values are the ones the routine has always returned: callers
// and tests compare them.
#ifndef MOLV3_INS1_INTERNAL_H
#define MOLV3_INS1_INTERNAL_H

// Refused while locating the point: not found by the search (a walk that
// met a sliver whose measure rounds to zero locates nothing), or found in
// an element below the first one that may change.
constexpr int MOLV3_INS1_NOT_LOCATED = -1;
constexpr int MOLV3_INS1_BELOW_FIRST = -2;
// The circumsphere test of a neighbour is undecided within the Delaunay
// tolerance, or the point lies on a node of the cavity.
constexpr int MOLV3_INS1_UNDECIDED = -3;
// A new element of the cavity's star fails the volume test.
constexpr int MOLV3_INS1_ELEMENT_VOLUME = -4;

#endif
