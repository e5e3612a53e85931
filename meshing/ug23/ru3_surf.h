// Boundary-surface topology of the three-dimensional grid library (RU3):
// face neighbours across edges, boundary edges, tria pairs merged into quads,
// the normal at a boundary node, boundary objects and their orientation, and
// the checks of tria surfaces and tetrahedron connectivity.
//
// Arrays follow ru3.h: 1-based, entry 0 allocated and unused, INT_ and
// double. Surf_Tria_Neighbors entry k of a tria is the tria across its edge k
// (the edge opposite node k, running node k+1 -> node k+2 cyclically).
//
// Marking mode: builders and checks that take a marking switch and a per-face
// Face_Mark array clear it, set -1 on every offending face, go on, and end
// with one error of the 2003xx series instead of stopping at the first
// problem with a 3xx error. Face_Mark must be given whenever marking is on.
//
// Transparent (embedded) faces are those whose grid BC code has an absolute
// value of 3, 4, 5, 6, 105 or 106 (ru3_gbc_is_transparent). They pair only
// with transparent faces, ordinary faces only with ordinary ones.
//
// Status: 0 or an error number already reported through ug_error_message.
#ifndef RU3_SURF_H
#define RU3_SURF_H

#include "ru3.h"

// ---------------------------------------------------------------------------
// Face neighbours, boundary edges and tria pairs
// ---------------------------------------------------------------------------

// Face neighbours of trias 1..Number_of_Surf_Trias from the node lists of
// ru3_ibfin. Switches (nonzero = on): Marking, Multiple_Connections (more than
// two faces at an edge are paired by angle; Coordinates needed then),
// Reordering (flip faces for a consistent orientation). Surf_Grid_BC_Flag,
// Surf_Reconnection_Flag and Edge_Triple (3 per face, permuted with the
// edges of a flipped face) may be null. Work_List and Work_Flag: caller's,
// Number_of_Surf_Trias + 1 entries each. Surf_Tria_Neighbors (out) and
// flipped faces in Surf_Tria_Connectivity. Every positive entry is
// reciprocal, and after reordering every linked pair runs its shared edge
// in opposite directions. 330 (two faces on the same three nodes, without
// marking) names both faces and, with Coordinates, their middle. Returns 0,
// 306, 308, 309, 330, 336, 100308, 100322, 200309, 200310, 200311, 200313 or
// 200315.
[[nodiscard]] int ru3_ibfibf(INT_ Marking, INT_ Message_Flag, INT_ Multiple_Connections, INT_ Reordering,
                             INT_ Number_of_Surf_Trias, const INT_ *Surf_Grid_BC_Flag,
                             const INT_ *Node_Face_List, INT_ *Surf_Tria_Connectivity,
                             INT_ *Surf_Reconnection_Flag, INT_ *Edge_Triple, const INT_ *Node_Face_Index,
                             INT_ *Work_List, INT_ *Work_Flag, INT_ *Surf_Tria_Neighbors, INT_ *Face_Mark,
                             const double *Coordinates);

// Builds the node lists and runs ru3_ibfibf. *Surf_Tria_Neighbors receives an
// array allocated here (Number_of_Surf_Trias + 1 triples), owned by the
// caller afterwards, also after a failure (null when it could not be
// allocated). Returns 0, 100307, 100317 or a status of ru3_ibfibf.
[[nodiscard]] int ru3_ibfibf2(INT_ Marking, INT_ Message_Flag, INT_ Multiple_Connections, INT_ Reordering,
                              INT_ Number_of_Surf_Trias, const INT_ *Surf_Grid_BC_Flag,
                              INT_ *Surf_Tria_Connectivity, INT_ *Surf_Reconnection_Flag, INT_ *Edge_Triple,
                              INT_ **Surf_Tria_Neighbors, INT_ *Face_Mark, const double *Coordinates);

// Pairs faces without orientation rules and without errors: an edge shared by
// exactly two faces links them, others stay 0. When some edge is open and
// Surf_Grid_BC_Flag is given, every face of a surface piece that is not
// closed gets a transparent code (Type 1: 5, Type 2: 3, other: 6; negative
// when its code was). Work arrays: Number_of_Surf_Trias + 1 entries each.
void ru3_ibfibf0(INT_ Type, INT_ Number_of_Surf_Trias, INT_ *Surf_Grid_BC_Flag, const INT_ *Node_Face_List,
                 const INT_ *Surf_Tria_Connectivity, const INT_ *Node_Face_Index, INT_ *Work_List,
                 INT_ *Work_Flag, INT_ *Surf_Tria_Neighbors);

// Numbers the open edges of a consistently oriented tria surface. Allocates
// (caller owns them afterwards, also after a failure; null when not
// allocated): *Surf_Tria_Neighbors (open edge e of a tria gets -e),
// *Node_Face_List and *Node_Face_Index (ru3_ibfin), *Bnd_Edge_Connectivity
// (first and last node of edge e in its face's direction, 2 per edge) and
// *Bnd_Edge_Face (the tria of edge e). Returns 0, 100359, 100360, or a
// status of ru3_ibfin / ru3_ibfibf (306 when the faces are not consistently
// oriented; the connectivity is never changed).
[[nodiscard]] int ru3_inibe(INT_ Message_Flag, INT_ *Number_of_Bnd_Edges, INT_ Number_of_Surf_Trias,
                            INT_ Number_of_Nodes, const INT_ *Surf_Grid_BC_Flag, INT_ **Bnd_Edge_Face,
                            INT_ **Surf_Tria_Neighbors, INT_ **Node_Face_List, INT_ **Bnd_Edge_Connectivity,
                            const INT_ *Surf_Tria_Connectivity, INT_ **Node_Face_Index);

// Merges tria pairs into quads. Pair_Mark (one per tria): equal positive
// values mark the two trias of a future quad (null: nothing happens). Each
// marked tria with a neighbour of the same mark forms quad q with it (both
// marks become -q); trias that find no partner stay trias. The trias left
// keep their order and move to the front with their values of the per-face
// arrays (Face_Array_1, Face_Array_2, Surf_Reconnection_Flag, each may be
// null); the quads' values follow them. *Surf_Quad_Connectivity is freed and
// reallocated here (null when no quad is formed). Face_Mark on turns marking
// on in the neighbour search, Coordinates multiple connections. Returns 0,
// 100329 or a status of the neighbour search (nothing changed then).
[[nodiscard]] int ru3_triaq(INT_ Message_Flag, INT_ *Number_of_Surf_Trias, INT_ Number_of_Nodes,
                            INT_ *Number_of_Surf_Quads, INT_ *Face_Array_1, INT_ *Face_Array_2,
                            INT_ *Face_Mark, INT_ *Surf_Tria_Connectivity, INT_ **Surf_Quad_Connectivity,
                            INT_ *Pair_Mark, INT_ *Surf_Reconnection_Flag, const double *Coordinates);

// ---------------------------------------------------------------------------
// Normal at a boundary node
// ---------------------------------------------------------------------------
//
// The faces around a node are walked through Surf_Tria_Neighbors (entries of
// 0 or less end the walk): forward across the edge joining the node and the
// node before it in the face, backward across the other edge at the node.
// Face normals come from the optional Face_Normals array (3 per face,
// normalised on reading) or from the coordinates; a face without area takes
// no part. Vector lists hold 101 vectors, entries 0..100, 3 doubles each.
//
// Process-wide settings (defaults): mode 1 (1 least squares over surface
// pieces, 2 most visible, 3 average, other: leave the normal untouched),
// discontinuity angle 30, sharp angle 179.99, smooth angle 2 (degrees),
// determinant tolerance 1e-6, redundant-normal tolerance 1e-6, sharp-edge
// perturbation 1e-6.

// Stores the settings; a changed angle makes the next ru3_bv_ls recompute the
// cached cosine thresholds.
void ru3_bv_ls_def_param(INT_ Mode, double Discontinuity_Angle, double Sharp_Angle, double Smooth_Angle,
                         double Det_Tolerance, double Diff_Tolerance, double Sharp_Perturbation);
// The settings in force, in the order ru3_bv_ls_def_param takes them (a
// caller that changes them for a while puts these back).
void ru3_bv_ls_get_param(INT_ *Mode, double *Discontinuity_Angle, double *Sharp_Angle, double *Smooth_Angle,
                         double *Det_Tolerance, double *Diff_Tolerance, double *Sharp_Perturbation);

// Unit average of the normals of the faces met walking forward from
// Start_Face (the zero vector when they sum to zero).
void ru3_bv_avg(INT_ Start_Face, INT_ Node, const INT_ *Surf_Tria_Neighbors,
                const INT_ *Surf_Tria_Connectivity, const double *Face_Normals, double *Normal,
                const double *Coordinates);

// Find pass (Find 1): moves *Start_Face to the first face of an open fan, or
// on a closed ring to the face after the last discontinuity; returns 0.
// Collect pass (Find 0): fills Vectors from entry 0 with one least-squares
// vector per closed-off surface piece followed by the plane sums of the last
// piece; returns their number, or -1 when the list would overflow.
[[nodiscard]] int ru3_bv_surf_loop(INT_ *Start_Face, INT_ Node, INT_ Find, const INT_ *Surf_Tria_Neighbors,
                                   const INT_ *Surf_Tria_Connectivity, const double *Face_Normals,
                                   double *Vectors, const double *Coordinates);

// Least-squares unit normal n of the vectors 0..Number_of_Vectors-1 (n . v = 1
// for each unit v after merging near-equal ones); Vectors is overwritten. The
// zero vector when no vector is left or the solution vanishes.
void ru3_bv_ls_surf(INT_ Number_of_Vectors, double *Vectors, double *Normal);

// Unit normal at Node by the process-wide mode. *Start_Face 0 searches trias
// 1..Number_of_Surf_Trias for the first holding the node and stores it (the
// mode-1 find pass may move it). Face_Normals may be null. Returns 0, 334 (no
// face holds the node), 380 (no normal: the faces around the node have no
// area or their normals cancel; Normal untouched) or 100333.
[[nodiscard]] int ru3_bv_ls(INT_ *Start_Face, INT_ Node, INT_ Number_of_Surf_Trias,
                            const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_Tria_Connectivity,
                            double *Normal, const double *Face_Normals, const double *Coordinates);

// ---------------------------------------------------------------------------
// Boundary objects and their orientation
// ---------------------------------------------------------------------------

// Labels the connected pieces (over positive neighbour entries) 1, 2, ... in
// the order of their lowest tria; *Number_of_Objects gets their count.
// Work_List: Number_of_Surf_Trias + 1 entries. Nothing happens when
// Surf_Object_ID is null.
void ru3_iboibf(INT_ Message_Flag, INT_ Number_of_Surf_Trias, INT_ *Number_of_Objects,
                const INT_ *Surf_Tria_Neighbors, INT_ *Work_List, INT_ *Surf_Object_ID);

// Finds the external object (the one reaching the bounding box; External_Mode
// 2 or more: none), makes it object 1 and requires it closed, and flips every
// object whose normals point the wrong way: inner objects outward, the
// external one inward. Objects with transparent faces are left alone. Check 0
// or a null Surf_Object_ID: nothing happens. Changes Surf_Tria_Connectivity,
// Surf_Tria_Neighbors, Surf_Reconnection_Flag (may be null) and
// Surf_Object_ID. Returns 0, 307, 312, 327, 328, 333, 100312, 100333 (from
// ru3_bv_ls, already reported), 200317 or 200318.
[[nodiscard]] int ru3_ibor(INT_ Check, INT_ Marking, INT_ Message_Flag, INT_ External_Mode,
                           INT_ Number_of_Surf_Trias, INT_ Number_of_Objects, const INT_ *Surf_Grid_BC_Flag,
                           INT_ *Surf_Tria_Neighbors, INT_ *Surf_Object_ID, INT_ *Face_Mark,
                           INT_ *Surf_Tria_Connectivity, INT_ *Surf_Reconnection_Flag,
                           const double *Coordinates);

// ---------------------------------------------------------------------------
// Closed pieces nested inside one another
// ---------------------------------------------------------------------------

// The depth of each closed piece (object of Surf_Object_ID, 1..
// Number_of_Objects): how many other closed pieces hold it, the enclosing
// one (0: none) and pieces with transparent faces not counted; those two
// get 0. A void's wall inside a body's wall has depth 1, a body inside the
// void 2. Object_Depth: objects + 1. Returns 0 or 100365.
[[nodiscard]] int ru3_ibo_depth(INT_ Enclosing_Object, INT_ Number_of_Surf_Trias, INT_ Number_of_Objects,
                                const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Object_ID,
                                const INT_ *Surf_Tria_Connectivity, INT_ *Object_Depth,
                                const double *Coordinates);

// Turns each nested closed piece (depth from ru3_ibo_depth above 0, the
// enclosing piece being the closed one without transparent faces that
// encloses the most) to face the domain: into itself at an odd depth (the
// wall of a void in a body's solid), out of itself at an even one (a body
// inside such a void), as ru3_ibor turns a piece (nodes 2 and 3, their
// neighbours and edge flags trade places; the flags may be null). Pieces of
// depth 0 are left as they are. Returns 0 or 100365.
[[nodiscard]] int ru3_ibor_nested(INT_ Number_of_Surf_Trias, INT_ Number_of_Objects,
                                  const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Object_ID,
                                  INT_ *Surf_Tria_Neighbors, INT_ *Surf_Tria_Connectivity,
                                  INT_ *Surf_Reconnection_Flag, const double *Coordinates);

// The pieces of a tria surface (its faces joined through shared nodes; the
// surface is left as it is) and the depth of each, as ru3_ibor_nested
// reads them: *Surf_Object_ID (faces + 1) and *Object_Depth (objects + 1)
// are allocated here and owned by the caller, also after a failure (null
// when not allocated). Returns 0 or 100365.
[[nodiscard]] int ru3_ibo_nest(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Grid_BC_Flag,
                               const INT_ *Surf_Tria_Connectivity, INT_ *Number_of_Objects,
                               INT_ **Surf_Object_ID, INT_ **Object_Depth, const double *Coordinates);

// ---------------------------------------------------------------------------
// Grid checks
// ---------------------------------------------------------------------------
//
// Report lines (beginning "Checking") go out with Message_Flag 2.

// Tetrahedron neighbours: reciprocal, across the same face in opposite
// order; Require_Neighbors: a 0 entry is a fault (negative entries are
// skipped); Check_Volume: then ru3_chkvol. Returns 0, 301, 302, 303, 315 or
// the status of ru3_chkvol.
[[nodiscard]] int ru3_chk(INT_ Require_Neighbors, INT_ Check_Volume, INT_ Message_Flag,
                          INT_ Number_of_Vol_Tets, INT_ Number_of_Nodes, const INT_ *Vol_Tet_Neighbors,
                          double Tolerance, const INT_ *Vol_Tet_Connectivity, const double *Coordinates);

// Face neighbours reciprocal and consistently oriented; with Open_Edge_Flag an
// entry of exactly 0 is a fault unless the face's BC is 3, 4, +-5, +-6,
// +-105 or +-106 (Surf_Grid_BC_Flag may be null). Returns 0, 304, 305,
// 200301 or 200308.
[[nodiscard]] int ru3_chkb(INT_ Open_Edge_Flag, INT_ Marking, INT_ Message_Flag, INT_ Number_of_Surf_Trias,
                           const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Tria_Neighbors,
                           const INT_ *Surf_Tria_Connectivity, INT_ *Face_Mark);

// Every grid BC code valid (null array or no face: 0). Returns 0, 343 or
// 200307.
[[nodiscard]] int ru3_chkbc0(INT_ Marking, INT_ Number_of_Faces, const INT_ *Surf_Grid_BC_Flag,
                             INT_ *Face_Mark);

// Node references: in 1..Number_of_Nodes, three different per face, every
// node used (not tested with Marking 2). Node_Work: Number_of_Nodes + 1
// entries. With Marking 1 and unused nodes Face_Mark receives their numbers
// from entry 1. Without marking, 326 names the first face with a repeated
// node and that node, with its position when Coordinates (3 per node) are
// given. Returns 0, 318, 326, 331, 200312, 200314 or 200319.
[[nodiscard]] int ru3_chkbn(INT_ Marking, INT_ Message_Flag, INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes,
                            const INT_ *Surf_Tria_Connectivity, INT_ *Node_Work, INT_ *Face_Mark,
                            const double *Coordinates = nullptr);

// Corner angles within [Min_Angle, Max_Angle] degrees (180 and 0: no check).
// Returns 0, -1 (without marking, no line) or 200302.
[[nodiscard]] int ru3_chkbq(INT_ Marking, INT_ Message_Flag, INT_ Number_of_Surf_Trias,
                            const INT_ *Surf_Tria_Connectivity, INT_ *Face_Mark, const double *Coordinates,
                            double Max_Angle, double Min_Angle);

// 0 when the faces of Surface_ID (all faces with a null Surf_ID_Flag) turn
// less than Angle degrees from face 1, else -1.
[[nodiscard]] int ru3_chkplane(INT_ Surface_ID, INT_ Number_of_Surf_Trias, const INT_ *Surf_ID_Flag,
                               const INT_ *Surf_Tria_Connectivity, const double *Coordinates, double Angle);

struct UG_Param_Struct;

// Defines the boundary-surface quality parameters in Param (level 4,
// scalars, no alternative names): integers mqchkb and m_arearchk, reals
// ang_qbmax, ang_qbmax2, ang_qbmin, qarear_qmin, qarear_qmin2, arear_qbmin
// and arear_qbmin2, then sets their defaults. Returns 0 or the error of the
// first definition that fails (the rest are then skipped).
[[nodiscard]] int ru3_qchkb_initialize_param(UG_Param_Struct *Param);

// The full check of a tria surface: BC codes and node references (Check),
// face neighbours with the two switches of ru3_ibfibf, open edges (Check and
// Open_Edge_Flag), boundary objects and their orientation (Open_Edge_Flag),
// then the nested pieces turned by their depth (Open_Edge_Flag;
// ru3_ibor_nested: the wall of a void in a body's solid into the void),
// then the separation of faces with BC -2, 2 or 4 from other faces into
// objects of their own. Allocates *Surf_Tria_Neighbors and *Surf_Object_ID
// (caller owns them, also after an error). May flip faces, and may give faces
// of open surface pieces a transparent BC. Returns 0, 331 (a node number
// outside 1..Number_of_Nodes), 102017, 100365 or the status of a step.
[[nodiscard]] int ru3_chkbsurf2(INT_ Message_Flag, INT_ Check_Flag, INT_ Open_Edge_Flag,
                                INT_ Multiple_Connections, INT_ Reordering, INT_ Number_of_Surf_Trias,
                                INT_ *Number_of_Objects, INT_ Number_of_Nodes, INT_ *Surf_Grid_BC_Flag,
                                INT_ **Surf_Tria_Neighbors, INT_ **Surf_Object_ID,
                                INT_ *Surf_Tria_Connectivity, const double *Coordinates);

#endif
