// Planar triangle mesher (module MOLV2): progress messages and version, the
// grid-display hook, and the boundary-conforming triangulation of a planar
// domain from its boundary edges.
//
// Planar triangulations follow ug2.h: 1-based arrays (entry 0 allocated and
// ignored), three counter-clockwise nodes per triangle, Tria_Neighbors entry
// k the triangle across the edge opposite corner k (corner k+1 to k+2), 0
// where there is none; once the exterior is removed the entry across
// boundary edge e is -e. Coordinates: two doubles per node.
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
#ifndef MOLV2_H
#define MOLV2_H

#include "ug.h"

// ---------------------------------------------------------------------------
// Messages, version and grid display
// ---------------------------------------------------------------------------

// Progress output of the mesher. Code 999 starts a run, 900 ends a phase
// (CPU-time line), 0 marks the end ("DONE", or only the count line right
// after a start), -998 / -999 end a run (-999 after an error: the next
// message prints the banner again), 990 prints only the banner, -1 a group
// heading (Number_of_Nodes is the group); other codes c give a pass c/10
// (c itself for -9..9) with its heading and a count line "Nodes, Faces"
// whenever the counts or the pass change. The banner is printed once per
// process. The state is process-wide.
void molv2_message(INT_ Code, INT_ Number_of_Faces, INT_ Number_of_Nodes);

// Version fields: compile date, compile system, version date and version
// number ("9.18.1"), each copied as at most 40 characters and terminated, so
// every buffer must hold 41 characters.
extern "C" void molv2c_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number);

// A display driver registered by an embedding program: display case name,
// program name "MOLV2", 0, display mode, 0, 0, node count, quad count, tria
// count, 0, two absent arrays, quads, trias, coordinates, one absent array.
// It answers 0 to keep displaying, 2 for its second state, else display off.
using MOLV2_GVIS2_Driver = INT_ (*)(const char *case_name, const char *program_name, INT_ i1, INT_ mode, INT_ i3,
                                    INT_ i4, INT_ number_of_nodes, INT_ number_of_quads, INT_ number_of_trias,
                                    INT_ i8, INT_ *a1, INT_ *a2, INT_ *quad_connectivity, INT_ *tria_connectivity,
                                    double *coordinates, double *a6);

// The display hook (of the type rec2_plane takes): nothing while *Display_Flag
// is 0; otherwise calls the driver and sets the flag from its answer (0 -> 1,
// 2 -> 2, anything else or no driver -> 0).
void molv2_gvis(INT_ Mode, INT_ *Display_Flag, INT_ Number_of_Trias, INT_ Number_of_Nodes, INT_ Number_of_Quads,
                INT_ *Tria_Connectivity, INT_ *Quad_Connectivity, double *Coordinates);
// Display case name (at most 1023 characters kept).
void molv2_gvis_inl(const char *Name);
// Calls the registered driver; -1 without one.
INT_ molv2_gvis2_driver(const char *Case_Name, const char *Program_Name, INT_ i1, INT_ Mode, INT_ i3, INT_ i4,
                        INT_ Number_of_Nodes, INT_ Number_of_Quads, INT_ Number_of_Trias, INT_ i8, INT_ *a1,
                        INT_ *a2, INT_ *Quad_Connectivity, INT_ *Tria_Connectivity, double *Coordinates,
                        double *a6);
// 1 when a driver is registered, else 0.
INT_ molv2_gvis2_driver_check();
// Fills the driver slot (null empties it). Nothing in this system calls it.
void molv2_register_gvis2_driver(MOLV2_GVIS2_Driver Driver);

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
                             INT_ *Number_of_Trias, INT_ Max_Number_of_Trias, double tol1, double tol2, double tol3,
                             INT_ ninsmax, INT_ Number_of_Box_Nodes, INT_ Number_of_Nodes, INT_ *Tria_Neighbors,
                             INT_ *Node_Insert_Flag, INT_ *Tria_Connectivity, INT_ *Tria_Flag, INT_ *Tria_Scratch,
                             INT_ *Tria_Mark, double *Coordinates);

// Result codes of molv2_ins.
enum : INT_ {
  MOLV2_INS_SPLIT3 = 0,       // the triangle was split into three
  MOLV2_INS_SPLIT4 = 1,       // an edge was split: the triangle and its neighbour into four
  MOLV2_INS_NO_ROOM = -1,     // fewer than two free triangles
  MOLV2_INS_DEFERRED = -2,    // mode 0: on an edge or a node, left for later
  MOLV2_INS_LOW2 = -3,        // second walk ended below First_Tria
  MOLV2_INS_LOST2 = -4,       // second walk failed
  MOLV2_INS_LIMIT = -5,       // subdivision limit of the triangle reached
  MOLV2_INS_LOW1 = -6,        // first walk ended below First_Tria
  MOLV2_INS_NOT_FOUND = -7,   // first walk failed
  MOLV2_INS_EDGE_REFUSED = -9, // subdivision limit, or a new triangle too thin
  MOLV2_INS_HULL_EDGE = -10,  // no triangle across the edge to split
  MOLV2_INS_ON_NODE = -11,    // the point coincides with a node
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
                             INT_ Number_of_Trias, INT_ Max_Number_of_Trias, INT_ ninsmax, INT_ *Near_Edge_Count,
                             INT_ *Tria_Neighbors, INT_ *Tria_Connectivity, INT_ *Tria_Subdivision, INT_ *Tria_Mark,
                             const double *Coordinates);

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
[[nodiscard]] int molv2_dxel(INT_ Message_Code, INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ *Number_of_Trias,
                             INT_ Number_of_Box_Nodes, INT_ *Number_of_Nodes, INT_ *Bnd_Edge_Tria,
                             INT_ *Tria_Neighbors, INT_ *Bnd_Edge_Connectivity, INT_ *Tria_Connectivity,
                             INT_ *Tria_State);

// Collapses every node above Number_of_Input_Nodes (the midpoints of
// recovery) onto the input node of its boundary edge, then compacts nodes,
// triangles and edges: the boundary edges are the input ones again.
// Bnd_Edge_Neighbors: from ug2_ibeibe (used as scratch at the end).
// *Node_Tria_List (with capacity *Max_Node_Tria_List) may be grown by
// ug2_ielin; Node_Tria_Offset needs Number_of_Nodes + 2 ints; Tria_Active,
// Tria_Flag and Tria_Scratch one per triangle, Node_Map one per node.
// Returns 0, 202105 or the error of ug2_ielin.
[[nodiscard]] int molv2_brd(INT_ Message_Code, INT_ Message_Flag, INT_ Criterion, INT_ *Number_of_Bnd_Edges,
                            INT_ *Number_of_Trias, INT_ *Max_Node_Tria_List, double tol3, INT_ *Number_of_Nodes,
                            INT_ Number_of_Input_Nodes, INT_ *Bnd_Edge_Grid_BC_Flag, INT_ *Bnd_Edge_Neighbors,
                            INT_ *Bnd_Edge_ID_Flag, INT_ *Bnd_Edge_Tria, INT_ *Tria_Neighbors,
                            INT_ *Bnd_Edge_Connectivity, INT_ *Tria_Connectivity, INT_ **Node_Tria_List,
                            INT_ *Tria_Active, INT_ *Node_Map, INT_ *Node_Tria_Offset, INT_ *Tria_Flag,
                            INT_ *Tria_Scratch, double *Coordinates);

#endif
