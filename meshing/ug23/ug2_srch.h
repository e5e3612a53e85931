// Planar grids: compaction of marked trias, boundary nodes first, one
// orientation for all trias, and the walking search of the tria that holds a
// point. Arrays follow ug2.h (1-based, entry 0 allocated and ignored).
//
// Weights of a point P in tria (1, 2, 3): with d_i = node i - P,
//   w1 = d2 x d3,  w2 = d3 x d1,  w3 = d1 x d2,  S = w1 + w2 + w3
// (a x b = ax by - ay bx), S twice the signed area. A clockwise tria has all
// of them negated so that S > 0. P lies in or on the tria when every w_i >= 0;
// w_i < 0 means P lies beyond edge i (the edge opposite node i).
#ifndef UG2_SRCH_H
#define UG2_SRCH_H

#include "ug.h"

// Results of ug2_srch.
enum : INT_ {
  UG2_SRCH_FOUND = 0,
  UG2_SRCH_NEAREST = -1,  // nearest boundary tria taken (search mode 2)
  UG2_SRCH_NOT_FOUND = 1, // *Tria holds the start tria again
};

// Moves the marked trias (Tria_Flag != 0) from First_Tria on to the end of the
// list by exchanging each with the last unmarked tria above it, when the
// unmarked trias make up at least Min_Fraction of the range from the first
// marked tria to the end. *Position receives the first marked tria after the
// move (Number_of_Trias + 1 when none is marked; the first marked tria when
// nothing moved). Connectivity rows and flags travel with their trias;
// neighbour rows (may be null) too, and every positive neighbour entry is
// renumbered. Tria_Map: work, Number_of_Trias + 1 entries.
void ug2_reorder0(INT_ First_Tria, INT_ Number_of_Trias, INT_ *Position, INT_ *Tria_Neighbors,
                  INT_ *Tria_Connectivity, INT_ *Tria_Flag, double Min_Fraction, INT_ *Tria_Map);

// The exchanges ug2_reorder0 makes with the same arguments, without making
// them: *First receives the first marked tria at or above First_Tria
// (Number_of_Trias + 1 when none) and Tria_Map[j], for j from *First on, the
// tria that j exchanges with (j itself when it stays). Returns whether the
// exchanges are made, i.e. whether the unmarked trias make up at least
// Min_Fraction of that range. *After receives the first marked tria once the
// exchanges are made (*First when none is marked). Tria_Map: Number_of_Trias
// + 1 entries.
bool ug2_reorder0_pairs(INT_ First_Tria, INT_ Number_of_Trias, const INT_ *Tria_Flag, double Min_Fraction,
                        INT_ *Tria_Map, INT_ *First, INT_ *After);

// Renumbers the nodes so that nodes 1..*Number_of_Bnd_Nodes are exactly the
// nodes of the boundary edges, exchanging each interior node with the highest
// boundary node above it. Edges, trias and quads are renumbered; the
// coordinates and the optional per-node arrays (Node_Value: one double per
// node, Node_Vector: three doubles per node; either may be null) exchange
// their entries. Node_Map (out: the exchange applied, new = map[old]) and
// Node_Work take Number_of_Nodes + 1 entries. Nothing moves when every node
// is a boundary node.
void ug2_reorderb0(INT_ Number_of_Nodes, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Bnd_Edges,
                   INT_ Number_of_Trias, INT_ Number_of_Quads, INT_ *Bnd_Edge_Connectivity,
                   INT_ *Tria_Connectivity, INT_ *Quad_Connectivity, INT_ *Node_Map, INT_ *Node_Work,
                   double *Node_Value, double *Node_Vector, double *Coordinates);

// ug2_reorderb0 without the optional per-node arrays.
void ug2_reorderb(INT_ Number_of_Nodes, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Bnd_Edges,
                  INT_ Number_of_Trias, INT_ Number_of_Quads, INT_ *Bnd_Edge_Connectivity,
                  INT_ *Tria_Connectivity, INT_ *Quad_Connectivity, INT_ *Node_Map, INT_ *Node_Work,
                  double *Coordinates);

// ug2_reorderb0 with its map and work arrays allocated here. Returns 0 or
// 100208 (nothing changed).
[[nodiscard]] INT_ ug2_reorderb2(INT_ Number_of_Nodes, INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias,
                                 INT_ Number_of_Quads, INT_ *Bnd_Edge_Connectivity, INT_ *Tria_Connectivity,
                                 INT_ *Quad_Connectivity, double *Node_Value, double *Node_Vector,
                                 double *Coordinates);

// Gives every tria the same, counter-clockwise orientation: when all trias
// are clockwise, nodes 1 and 3 of each are exchanged. Returns 0, or 216 when
// the signs are mixed or a tria has zero area (then nothing changes).
[[nodiscard]] INT_ ug2_sign(INT_ Number_of_Trias, INT_ *Tria_Connectivity, const double *Coordinates);

// Finds the tria that holds (x, y) by walking from *Tria across the edges
// beyond which the point lies. A tria holds the point when
// Tol_Inside x S + min(w) >= 0; a walk that leaves the grid may stop in the
// boundary tria when Tol_Boundary x S + min(w) >= 0. After a failed walk,
// mode 0 gives up; modes 1 and 2 test every tria not visited (mode 2 also
// accepts the boundary tria of least relative violation, result -1).
// Visit_Mark (one per tria) records Search_Stamp for each tria visited;
// stamp 1 clears all marks first, so callers pass 1, 2, 3, ... Weights
// (three doubles, w_i / S, summing to 1) are written for results 0 and -1.
// Trias of zero or negative area never hold a point. Returns 0, -1 or 1.
INT_ ug2_srch(INT_ *Tria, INT_ Search_Stamp, INT_ Search_Mode, INT_ Number_of_Trias,
              const INT_ *Tria_Neighbors, const INT_ *Tria_Connectivity, double Tol_Inside,
              double Tol_Boundary, double x, double y, INT_ *Visit_Mark, double *Weights,
              const double *Coordinates);

#endif
