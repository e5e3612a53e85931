// Boundary-conforming triangulation of a planar domain from its boundary
// edges (module MOLV2), the kernel the planar and the surface mesher share.
// Array conventions as in molv2.h.
//
// The initial triangulation is built in this order, every step writing into
// the caller's arrays in place and never growing them (capacities are the
// caller's):
//   molv2_binl    four box corners (the last four nodes) and two triangles
//   molv2_bins    the boundary nodes inserted one by one, with reconnection
//   molv2_br      missing boundary edges recovered by swaps and midpoints
//   molv2_dxel    triangles outside the domain and the box corners removed
//   ug2_ibein / ug2_ibeibe   boundary-edge lists and neighbours
//   molv2_brd     the midpoints added by recovery collapsed again
//
// Tolerances of all steps: tol1 = eps^csmin (walk and near-edge test), tol2
// = eps^csmini (a point lies on an edge), tol3 = eps^ctol (relative area),
// eps from ug_round_off_error.
//
// Status: 0, or an error number reported once through ug_error_message
// (the planar numbers are followed by a second explanatory line).
#ifndef MOLV2_KERNEL_H
#define MOLV2_KERNEL_H

#include "ug.h"

// ---------------------------------------------------------------------------
// Boundary-node triangulation and node insertion
// ---------------------------------------------------------------------------

// Appends the corners of the nodes' bounding box enlarged on every side by
// cbidx times its larger extent as nodes n+1..n+4 and covers the box with
// two triangles: *Number_of_Nodes += 4, *Number_of_Trias = 2,
// *Number_of_Box_Nodes = 4. The arrays must hold them.
void molv2_binl(INT_ *Number_of_Nodes, INT_ *Number_of_Trias, INT_ *Number_of_Box_Nodes, INT_ *Tria_Neighbors,
                INT_ *Tria_Connectivity, double *Coordinates, double cbidx);

// Inserts nodes 1..Number_of_Nodes - Number_of_Box_Nodes into the box
// triangulation in sweeps (passes 1-2 leave points on edges for later, pass
// 3 splits edges, pass 4 decides on nodes more strictly), reconnecting
// (rec2_plane with Criterion) after every sweep. Message_Flag 1 reports
// through molv2_message(Message_Code, ...), 2 with its own lines.
// Node_Insert_Flag: one per node; on 202106 it lists the nodes not inserted
// (then zeros). Tria_Flag (subdivision counters), Tria_Scratch and Tria_Mark
// (search marks): one per triangle of the capacity. Returns 0, 2100 (the
// capacity was reached) or 202106.
[[nodiscard]] int molv2_bins(INT_ Message_Code, INT_ Message_Flag, INT_ Criterion, INT_ *Display_Flag,
                             INT_ *Number_of_Trias, INT_ Max_Number_of_Trias, double tol1, double tol2,
                             double tol3, INT_ ninsmax, INT_ Number_of_Box_Nodes, INT_ Number_of_Nodes,
                             INT_ *Tria_Neighbors, INT_ *Node_Insert_Flag, INT_ *Tria_Connectivity,
                             INT_ *Tria_Flag, INT_ *Tria_Scratch, INT_ *Tria_Mark, double *Coordinates);

// Result codes of molv2_ins.
enum : INT_ {
  MOLV2_INS_SPLIT3 = 0,        // the triangle was split into three
  MOLV2_INS_SPLIT4 = 1,        // an edge was split: the triangle and its neighbour into four
  MOLV2_INS_NO_ROOM = -1,      // fewer than two free triangles
  MOLV2_INS_DEFERRED = -2,     // mode 0: on an edge or a node, left for later
  MOLV2_INS_LOW2 = -3,         // second walk ended below First_Tria
  MOLV2_INS_LOST2 = -4,        // second walk failed
  MOLV2_INS_LIMIT = -5,        // subdivision limit of the triangle reached
  MOLV2_INS_LOW1 = -6,         // first walk ended below First_Tria
  MOLV2_INS_NOT_FOUND = -7,    // first walk failed
  MOLV2_INS_EDGE_REFUSED = -9, // subdivision limit, or a new triangle too thin
  MOLV2_INS_HULL_EDGE = -10,   // no triangle across the edge to split
  MOLV2_INS_ON_NODE = -11,     // the point coincides with a node
};

// Inserts the point (x, y) as node Node: locates it by a walk from *Tria
// (out: the triangle found; trias below First_Tria may not be split) and
// splits that triangle into three, or, near an edge, the triangle and its
// neighbour into four (Mode 1 and 2; Mode 0 defers such points and raises
// *Near_Edge_Count when exactly one edge is near). *Search_Counter stamps
// Tria_Mark per walk. New triangles are Number_of_Trias + 1 and + 2; the
// caller then adds 2 to its count and stores the node's coordinates.
// Tria_Subdivision (may be null: no limit) counts splits per triangle
// against ninsmax. *Second_Tria: the neighbour split with an edge. Never
// reconnects; returns a MOLV2_INS_ code (a negative one changes nothing).
[[nodiscard]] INT_ molv2_ins(INT_ *Tria, INT_ First_Tria, INT_ Node, INT_ *Search_Counter, INT_ *Second_Tria,
                             INT_ Mode, double tol1, double tol2, double tol3, double x, double y,
                             INT_ Number_of_Trias, INT_ Max_Number_of_Trias, INT_ ninsmax,
                             INT_ *Near_Edge_Count, INT_ *Tria_Neighbors, INT_ *Tria_Connectivity,
                             INT_ *Tria_Subdivision, INT_ *Tria_Mark, const double *Coordinates);

// ---------------------------------------------------------------------------
// Boundary-edge recovery and exterior removal
// ---------------------------------------------------------------------------

// Makes every boundary edge an edge of the triangulation: reconnects with
// the other criterion (kept in *Criterion for the next steps), then splits
// every edge still missing at its midpoint (new boundary edge and node,
// numbered after the input nodes, the box corners moved up; grid BC flag
// and ID carried), pass after pass, at most nbr passes. *Number_of_Added_Nodes
// counts the midpoints. Bnd_Edge_Grid_BC_Flag, Bnd_Edge_ID_Flag and
// Bnd_Edge_Error_Flag may be null. Bnd_Edge_Tria (one per edge of the
// capacity) receives the triangle left of each edge; on success the
// neighbour entries across every boundary edge hold minus the triangle on
// the other side. Returns 0, 202100 (edge capacity), 202101 (node capacity
// or work memory), 202102 (a midpoint could not be inserted) or 202103.
[[nodiscard]] int molv2_br(INT_ Message_Code, INT_ Message_Flag, INT_ *Criterion, INT_ *Display_Flag,
                           INT_ *Number_of_Bnd_Edges, INT_ Max_Number_of_Bnd_Edges, double tol1, double tol2,
                           double tol3, INT_ nbr, INT_ *Number_of_Trias, INT_ Max_Number_of_Trias,
                           INT_ Number_of_Box_Nodes, INT_ *Number_of_Nodes, INT_ Max_Number_of_Nodes,
                           INT_ *Number_of_Added_Nodes, INT_ *Bnd_Edge_Grid_BC_Flag, INT_ *Bnd_Edge_ID_Flag,
                           INT_ *Tria_Neighbors, INT_ *Bnd_Edge_Connectivity, INT_ *Tria_Connectivity,
                           INT_ *Tria_Flag, INT_ *Tria_Scratch, INT_ *Tria_Mark, INT_ *Bnd_Edge_Tria,
                           INT_ *Bnd_Edge_Error_Flag, double *Coordinates);

// Removes the triangles outside the domain (flood from the box hull; holes
// and islands go too) and the box corners; every boundary edge is turned to
// run counter-clockwise round the domain, and the neighbour entry across it
// becomes -e. Bnd_Edge_Tria: in from molv2_br, out the domain triangle of
// each edge. Tria_State: one int per triangle. Returns 0 or 2101.
[[nodiscard]] int molv2_dxel(INT_ Message_Code, INT_ Message_Flag, INT_ Number_of_Bnd_Edges,
                             INT_ *Number_of_Trias, INT_ Number_of_Box_Nodes, INT_ *Number_of_Nodes,
                             INT_ *Bnd_Edge_Tria, INT_ *Tria_Neighbors, INT_ *Bnd_Edge_Connectivity,
                             INT_ *Tria_Connectivity, INT_ *Tria_State);

// Collapses every node above Number_of_Input_Nodes (the midpoints of
// recovery) onto the input node of its boundary edge, then compacts nodes,
// triangles and edges: the boundary edges are the input ones again.
// Bnd_Edge_Neighbors: from ug2_ibeibe (used as scratch at the end).
// *Node_Tria_List (with capacity *Max_Node_Tria_List) may be grown by
// ug2_ielin; Node_Tria_Offset needs Number_of_Nodes + 2 ints; Tria_Active,
// Tria_Flag and Tria_Scratch one per triangle, Node_Map one per node.
// Returns 0, 202105 or the error of ug2_ielin.
[[nodiscard]] int molv2_brd(INT_ Message_Code, INT_ Message_Flag, INT_ Criterion, INT_ *Number_of_Bnd_Edges,
                            INT_ *Number_of_Trias, INT_ *Max_Node_Tria_List, double tol3,
                            INT_ *Number_of_Nodes, INT_ Number_of_Input_Nodes, INT_ *Bnd_Edge_Grid_BC_Flag,
                            INT_ *Bnd_Edge_Neighbors, INT_ *Bnd_Edge_ID_Flag, INT_ *Bnd_Edge_Tria,
                            INT_ *Tria_Neighbors, INT_ *Bnd_Edge_Connectivity, INT_ *Tria_Connectivity,
                            INT_ **Node_Tria_List, INT_ *Tria_Active, INT_ *Node_Map, INT_ *Node_Tria_Offset,
                            INT_ *Tria_Flag, INT_ *Tria_Scratch, double *Coordinates);

// ---------------------------------------------------------------------------
// Smoothing weights
// ---------------------------------------------------------------------------

// Smoothing weights of the movable nodes First_Node..Number_of_Nodes: 1,
// or vsmthb for the nodes of triangles (from First_Tria) that touch the
// boundary. Nothing when nsmth is 0 or csmth <= 0.
void molv2_vsmth(INT_ First_Tria, INT_ First_Node, INT_ Message_Code, INT_ Message_Flag, INT_ Number_of_Trias,
                 INT_ Number_of_Nodes, double csmth, double vsmthb, INT_ Number_of_Bnd_Nodes, INT_ nsmth,
                 const INT_ *Tria_Connectivity, double *Weight);

#endif
