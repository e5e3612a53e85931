// Planar grid utilities of the meshing family (module UG2).
//
// Planar grids follow the array conventions of ru3.h (1-based, entry 0
// allocated and ignored, INT_ integers) with two coordinates per node:
//
//   Coordinates             2 doubles per node (x, y)
//   Tria_Connectivity       3 nodes per tria, counter-clockwise in a valid grid
//   Tria_Neighbors          3 per tria: entry k = tria across edge k (edge k
//                           opposite node k: 2->3, 3->1, 1->2); a negative
//                           entry -e links the edge to boundary edge e
//   Bnd_Edge_Connectivity   2 nodes per boundary edge, running node 1 -> node 2
//   Bnd_Edge_Neighbors      2 per edge: entry 1 = next edge (leaves node 2),
//                           entry 2 = previous edge (arrives at node 1), 0 none
//   Bnd_Edge_Object         loop number of each edge
//   Bnd_Edge_Grid_BC_Flag   grid BC code of each edge (codes of ru3.h)
//   Bnd_Edge_Mark           marking-mode output: -1 flags an offending edge
//   Node_*_Index / _List    node lists as in ru3.h (Number_of_Nodes + 2 index
//                           entries; capacity kept by the caller)
//
// Twice the signed area of a tria is (x2 - x1)(y3 - y1) - (y2 - y1)(x3 - x1).
// Outer loops run counter-clockwise and holes clockwise, so the region lies
// to the left of every boundary edge.
//
// Status: 0 or an error number already reported through ug_error_message
// (2xx invalid input, 1002xx allocation, 2002xx marking mode: offending
// edges got -1 in Bnd_Edge_Mark and the check went on).
#ifndef UG2_H
#define UG2_H

#include "ug.h"

// ---------------------------------------------------------------------------
// Element connectivity and boundary edges of a tria grid
// ---------------------------------------------------------------------------

// Node-to-tria lists (trias 1..Last when First <= 1, else the trias
// First..Last with a positive Tria_Flag). A positive capacity that is too
// small grows the list (raised only after success; 100201 on failure); a
// negative capacity pins a caller-owned list of |capacity| entries (100204
// when it is too small, list untouched).
[[nodiscard]] int ug2_ielin(INT_ First, INT_ Last, INT_ *Max_List_Length, INT_ Number_of_Nodes,
                            INT_ *List_Length, const INT_ *Tria_Connectivity, const INT_ *Tria_Flag,
                            INT_ **Node_Tria_List, INT_ *Node_Tria_Index);

// Tria neighbours across edges from the lists of ug2_ielin (the first tria
// found wins when more than two share an edge). Always 0.
[[nodiscard]] int ug2_ieliel(INT_ Number_of_Trias, const INT_ *Node_Tria_List, const INT_ *Tria_Connectivity,
                             const INT_ *Node_Tria_Index, INT_ *Tria_Neighbors);

// With *Number_of_Bnd_Edges == 0 counts the neighbour entries <= 0. With a
// positive count (the capacity of Bnd_Edge_Connectivity, count + 1 pairs)
// numbers them: entry becomes -e and edge e gets the tria edge's nodes in the
// tria's direction; at most the given count are numbered, and the count
// becomes the number numbered.
void ug2_inibe(INT_ Number_of_Trias, INT_ *Number_of_Bnd_Edges, INT_ *Tria_Neighbors,
               const INT_ *Tria_Connectivity, INT_ *Bnd_Edge_Connectivity);

// Tria holding each boundary edge in its direction (Direction 1) or reversed
// (-1), 0 when none. Work arrays: one per edge, one per node.
void ug2_ielibe0(INT_ Direction, INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                 const INT_ *Bnd_Edge_Connectivity, const INT_ *Tria_Connectivity, INT_ *Edge_Work,
                 INT_ *Node_Work, INT_ *Result);

// Links recovered boundary edges to the trias that hold them (Task -1, 0, 1,
// 2 select how unrecovered and opposite trias are treated). Returns 0,
// 200207, 200208 or 200209 without a line (the caller reports).
[[nodiscard]] int ug2_ielibe(INT_ Task, INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias,
                             INT_ Number_of_Nodes, INT_ *Number_of_Unrecovered, INT_ *Tria_Neighbors,
                             const INT_ *Bnd_Edge_Connectivity, const INT_ *Tria_Connectivity,
                             INT_ *Edge_Work, INT_ *Node_Work, INT_ *Bnd_Edge_Opposite_Tria,
                             INT_ *Bnd_Edge_Tria, INT_ *Bnd_Edge_Mark);

// Bnd_Edge_Tria from the negative neighbour entries. Returns 0 or 213.
[[nodiscard]] int ug2_ielibe2(INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, const INT_ *Tria_Neighbors,
                              INT_ *Bnd_Edge_Tria);

// Largest node number of the boundary edges (0 with none).
void ug2_nnodeb(INT_ Number_of_Bnd_Edges, INT_ *Number_of_Bnd_Nodes, const INT_ *Bnd_Edge_Connectivity);

// Estimated element count for a node spacing: sum of 2*area / h^2 with h the
// mean spacing of each tria's nodes, rounded half away from zero. Trias with
// h <= 0 add nothing; the sum saturates at the INT_ range.
INT_ ug2_nelem_est(INT_ Message_Flag, INT_ Number_of_Trias, const INT_ *Tria_Connectivity,
                   const double *Spacing, const double *Coordinates);

// Extracts the boundary edges whose Bnd_Edge_ID_Flag equals Edge_ID, nodes
// renumbered 1..m in increasing old number. Allocated here and owned by the
// caller: extracted per-edge arrays 1, 2 (when given), connectivity and
// coordinates; the per-node target arrays 3, 4 (when both the source and the
// target reference are given) are (re)allocated here with ug_realloc to
// m + 1 entries, so *Target must be null or a counted-memory block.
// Returns 0, 100210 or 100211; on failure every output is freed and left
// null with zero counts.
[[nodiscard]] int
ug2_extract_edge(INT_ Edge_ID, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes, INT_ *New_Number_of_Bnd_Edges,
                 INT_ *New_Number_of_Nodes, const INT_ *Edge_Array_1, const INT_ *Edge_Array_2,
                 const INT_ *Bnd_Edge_ID_Flag, const INT_ *Bnd_Edge_Connectivity, INT_ **New_Edge_Array_1,
                 INT_ **New_Edge_Array_2, INT_ **New_Bnd_Edge_Connectivity, const double *Node_Array_3,
                 const double *Node_Array_4, const double *Coordinates, double **New_Node_Array_3,
                 double **New_Node_Array_4, double **New_Coordinates);

// Unit normal of each edge, the edge direction turned +90 degrees (into the
// region); an edge of zero length gets the zero vector.
void ug2_bev(INT_ Number_of_Bnd_Edges, const INT_ *Bnd_Edge_Connectivity, const double *Coordinates,
             double *Bnd_Edge_Vector);
// Node vectors 1..Number_of_Nodes: normalised sum of the vectors of their
// edges; a node whose sum vanishes keeps the zero vector.
void ug2_bv(INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes, const INT_ *Bnd_Edge_Connectivity,
            const double *Bnd_Edge_Vector, double *Bnd_Node_Vector);

// ---------------------------------------------------------------------------
// Checks and boundary-edge topology
// ---------------------------------------------------------------------------

// Neighbour reciprocity and orientation, then the area test (1 relative to
// the bounding box, 2 sign only, other none). Returns 0, 200, 201 or 202.
[[nodiscard]] int ug2_chk(INT_ Message_Flag, INT_ Area_Test, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                          const INT_ *Tria_Neighbors, const INT_ *Tria_Connectivity, double Tolerance,
                          const double *Coordinates);

// Relative area test of every tria; with Tria_Mark all failing trias get -1.
// Message_Flag -2 silences the error line. Returns 0 or 227.
[[nodiscard]] int ug2_chkarea(INT_ Message_Flag, INT_ Number_of_Trias, const INT_ *Tria_Connectivity,
                              INT_ *Tria_Mark, const double *Coordinates, double Tolerance);

// Largest-angle test in degrees (0 = off). Returns 0 or 212.
[[nodiscard]] int ug2_chkq(INT_ Message_Flag, INT_ Number_of_Trias, const INT_ *Tria_Connectivity,
                           INT_ *Tria_Mark, const double *Coordinates, double Max_Angle);

// Every edge node is in 1..Number_of_Nodes and every node is used. Returns
// 0, 210, 211, 200210 or 200211 (then the unused nodes are listed in the
// mark array from entry 1).
[[nodiscard]] int ug2_chkbn(INT_ Marking_Mode, INT_ Message_Flag, INT_ Number_of_Bnd_Edges,
                            INT_ Number_of_Nodes, const INT_ *Bnd_Edge_Connectivity, INT_ *Node_Work,
                            INT_ *Bnd_Edge_Mark);

// Next/previous reciprocity and, with Open_Check 1, open ends (allowed for
// transparent and embedded codes). Returns 0, 203, 209, 200200 or 200213.
[[nodiscard]] int ug2_chkb(INT_ Open_Check, INT_ Marking_Mode, INT_ Message_Flag, INT_ Number_of_Bnd_Edges,
                           const INT_ *Bnd_Edge_Grid_BC_Flag, const INT_ *Bnd_Edge_Neighbors,
                           const INT_ *Bnd_Edge_Connectivity, INT_ *Bnd_Edge_Mark);

// The full boundary-edge check: nodes, lists, neighbours (with the
// multiply-connected and re-orientation options), loops, loop orientation,
// neighbour check. May reverse edges in Bnd_Edge_Connectivity. Returns 0,
// 214 (a negative count; nothing is touched), 100206 or the first failing
// step's number.
[[nodiscard]] int ug2_chkbedge(INT_ Message_Flag, INT_ Open_Check, INT_ Marking_Mode,
                               INT_ Multiply_Connected_Option, INT_ Reorient_Option, INT_ Number_of_Bnd_Edges,
                               INT_ Number_of_Nodes, const INT_ *Bnd_Edge_Grid_BC_Flag,
                               INT_ *Bnd_Edge_Connectivity, INT_ *Bnd_Edge_Mark, const double *Coordinates);

// Node-to-edge lists (list handling as ug2_ielin with a positive capacity).
// Returns 0 or 100203.
[[nodiscard]] int ug2_ibein(INT_ Number_of_Bnd_Edges, INT_ *Max_List_Length, INT_ Number_of_Nodes,
                            INT_ *List_Length, const INT_ *Bnd_Edge_Connectivity, INT_ **Node_Bnd_Edge_List,
                            INT_ *Node_Bnd_Edge_Index);

// Next and previous edge of every edge, with duplicate detection, the
// multiply-connected option (0 fail, 1 resolve by angle when Coordinate_Switch
// is 2) and the re-orientation option (1 reverses edges so that each loop
// runs the way of its lowest-numbered edge). Returns 0 or 204-208, 241, or in
// marking mode 200201-200206, 200212, 200214-200216.
[[nodiscard]] int ug2_ibeibe(INT_ Marking_Mode, INT_ Message_Flag, INT_ Multiply_Connected_Option,
                             INT_ Reorient_Option, INT_ Number_of_Bnd_Edges, INT_ Coordinate_Switch,
                             const INT_ *Node_Bnd_Edge_List, INT_ *Bnd_Edge_Connectivity,
                             const INT_ *Node_Bnd_Edge_Index, INT_ *Edge_Work, INT_ *Bnd_Edge_Neighbors,
                             INT_ *Bnd_Edge_Mark, const double *Coordinates);

// Numbers the loops (boundary objects) along next edges.
void ug2_iboibe(INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ *Number_of_Objects,
                const INT_ *Bnd_Edge_Neighbors, INT_ *Bnd_Edge_Object);

// Makes the external loop (the one spanning the nodes' bounding box) object
// 1 and counter-clockwise, every other loop clockwise.
void ug2_ibor(INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Objects, INT_ Number_of_Nodes,
              INT_ *Bnd_Edge_Neighbors, const INT_ *Node_Bnd_Edge_List, INT_ *Bnd_Edge_Object,
              INT_ *Bnd_Edge_Connectivity, const INT_ *Node_Bnd_Edge_Index, const double *Coordinates);

#endif
