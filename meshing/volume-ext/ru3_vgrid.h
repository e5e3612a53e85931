// Volume-grid topology and surgery of the volume side (module RU3): grid
// merging, element neighbours and boundary-face matching, the unique face map
// of a mixed-element grid, compaction and boundary-first renumbering, surface
// incidence lists and boundary objects, and the split-face store.
// (The folder's other modules each open with their own essay: UGRID files
// ru3_ugrid.h, the input surface check ru3_bsurf.h, quality ru3_quality.h,
// anisotropic spacing dftr3_ext.h, node spacing ru3_df.h, gluing
// otb_glue.h, point evaluations dgeom_point.h, saved work data ug_extra.h,
// the surface mesher's volume-side routines molv4_vol.h; mixed-element test
// grids are in tests/mixed_grid.h.)
//
// Arrays follow ru3.h: 1-based, entry 0 allocated and unused, INT_ and
// double. Boundary faces are numbered trias first, then quads; elements
// tets first, then pyramids, prisms and hexes.
//
// Element faces as the matching sees them (node positions from 1, the
// elements numbered as drawn at the top of ru3.h):
//
//   tet, face opposite node k (outward for a positive tet):
//     1: 2 3 4    2: 1 4 3    3: 1 2 4    4: 1 3 2
//   A boundary tria matches with orientation 1 when its stored order is the
//   element face read backwards (its normal points into the element).
//
//   local face numbers of ru3_ielibfm (node sets, no orientation):
//              face 1      face 2      face 3      face 4     face 5   face 6
//   tet        1 2 3       1 2 4       2 3 4       1 3 4
//   pyramid    1 2 4 5     1 2 3       1 3 4       3 4 5      2 3 5
//   prism      1 2 5 4     2 3 6 5     1 3 6 4     1 2 3      4 5 6
//   hex        1 2 6 5     2 3 7 6     3 4 8 7     1 4 8 5    1 2 3 4  5 6 7 8
//
// Neighbour arrays: Vol_Tet_Neighbors (ieliel), 4 per tet: the tet across
// the face opposite node k, -f for boundary face f, 0 nothing.
//
// Swap compaction: marked items (non-zero mark) go to the end, the others
// stay in front; items move by disjoint pair swaps, and Map receives the
// permutation (the item that traded places with k, or k). Item order is not
// kept: unmarked items keep their numbers unless moved forward into a hole.
#ifndef RU3_VGRID_H
#define RU3_VGRID_H

#include "ug.h"

// ---------------------------------------------------------------------------
// Grid merging
// ---------------------------------------------------------------------------

// Appends the added grid to the accumulated one (concatenation, nothing is
// matched: shared nodes and faces stay twice). Counts are pointers, arrays
// addresses of array pointers (any may hold null). Added node numbers are
// shifted by the accumulated node count; per-face arrays follow the merged
// numbering (accumulated trias, added trias, accumulated quads, added quads);
// added elements take the added Vol_ID_Flag or Volume_ID (below 0 counts as
// 0). An array only one grid has is filled for the other with BC 1,
// reconnection 0, surface ID 1, volume ID 0, edge ID 0, spacing and
// thickness 0.0. The added grid is consumed (freed, null, counts 0). On the
// last merge the result moves into the added grid's arguments, renumbered
// boundary nodes first (Number_of_Bnd_Nodes keeps the summed value), and the
// accumulated grid is left empty. Returns 0, 100361 (both grids unchanged) or
// 100318 (renumbering; the grid has moved already).
[[nodiscard]] int
ru3_merge_mesh(INT_ Last_Merge_Flag, INT_ *Number_of_Surf_Edges, INT_ *Number_of_Surf_Trias,
               INT_ *Number_of_Surf_Quads, INT_ *Number_of_Bnd_Nodes, INT_ *Number_of_Vol_Tets,
               INT_ *Number_of_Vol_Pents_5, INT_ *Number_of_Vol_Pents_6, INT_ *Number_of_Vol_Hexs,
               INT_ *Number_of_Nodes, INT_ Volume_ID, INT_ **Surf_Edge_ID_Flag, INT_ **Surf_Edge_Connectivity,
               INT_ **Surf_Grid_BC_Flag, INT_ **Surf_ID_Flag, INT_ **Surf_Reconnection_Flag,
               INT_ **Surf_Tria_Connectivity, INT_ **Surf_Quad_Connectivity, INT_ **Vol_ID_Flag,
               INT_ **Vol_Tet_Connectivity, INT_ **Vol_Pent_5_Connectivity, INT_ **Vol_Pent_6_Connectivity,
               INT_ **Vol_Hex_Connectivity, double **Coordinates, double **Initial_Normal_Spacing,
               double **BL_Thickness, INT_ *Acc_Number_of_Surf_Edges, INT_ *Acc_Number_of_Surf_Trias,
               INT_ *Acc_Number_of_Surf_Quads, INT_ *Acc_Number_of_Bnd_Nodes, INT_ *Acc_Number_of_Vol_Tets,
               INT_ *Acc_Number_of_Vol_Pents_5, INT_ *Acc_Number_of_Vol_Pents_6, INT_ *Acc_Number_of_Vol_Hexs,
               INT_ *Acc_Number_of_Nodes, INT_ **Acc_Surf_Edge_ID_Flag, INT_ **Acc_Surf_Edge_Connectivity,
               INT_ **Acc_Surf_Grid_BC_Flag, INT_ **Acc_Surf_ID_Flag, INT_ **Acc_Surf_Reconnection_Flag,
               INT_ **Acc_Surf_Tria_Connectivity, INT_ **Acc_Surf_Quad_Connectivity, INT_ **Acc_Vol_ID_Flag,
               INT_ **Acc_Vol_Tet_Connectivity, INT_ **Acc_Vol_Pent_5_Connectivity,
               INT_ **Acc_Vol_Pent_6_Connectivity, INT_ **Acc_Vol_Hex_Connectivity, double **Acc_Coordinates,
               double **Acc_Initial_Normal_Spacing, double **Acc_BL_Thickness);

// ---------------------------------------------------------------------------
// Element neighbours and boundary-face matching
// ---------------------------------------------------------------------------

// Builds *Vol_Tet_Neighbors (reallocated to 4 per tet) from scratch; boundary
// faces get 0. Number_of_Nodes: at least the largest node used. Returns 0,
// 314 (a face of more than two tets) or 100304.
[[nodiscard]] int ru3_ieliel2(INT_ Number_of_Vol_Tets, INT_ Number_of_Nodes, const INT_ *Vol_Tet_Connectivity,
                              INT_ **Vol_Tet_Neighbors);

// Matches boundary trias to tets in one pass over the tets (Orientation 1:
// stored order = element face reversed; other: the same order). Elem_of_Face
// (out) gets the tet of each face (0 none; of two, the later).
// Number_of_Nodes, Face_Work and Node_Work are no longer read or written
// (the work arrays may be null): the callers' work arrays stay as they were.
void ru3_ielibf0(INT_ Orientation, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets, INT_ Number_of_Nodes,
                 const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Tet_Connectivity, INT_ *Face_Work,
                 INT_ *Node_Work, INT_ *Elem_of_Face);

// Boundary recovery check: the tet behind each boundary tria (reversed trias
// are found on a second try and flipped in Surf_Tria_Connectivity), then -f
// in the tet's neighbour entry (and in the tet across, when Mode <= 0 or the
// face is transparent; 0 there otherwise). Mode 1 drops matches of tets with
// a node above Number_of_Nodes. Unmatched faces: Mode <= 0 fails (200306 with
// Unrecovered_Marks given, -1 on each such face, else 300); Mode >= 1 returns
// their count in *Number_of_Unrecovered (Mode 2 clears the negative entries
// first). Message_Flag 2 prints the count line. Face_Work and Node_Work go
// to ru3_ielibf0 (which reads neither; they may be null). Mode 3 is mode 1 for a grid
// whose neighbour entries keep the marks of a former call: a face is first
// looked for in the tet that carries its mark, and only the faces not found
// there are matched by a pass over the tets.
[[nodiscard]] int ru3_ielibf(INT_ Mode, INT_ Message_Flag, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets,
                             INT_ Number_of_Nodes, INT_ *Number_of_Unrecovered, const INT_ *Surf_Grid_BC_Flag,
                             INT_ *Vol_Tet_Neighbors, INT_ *Surf_Tria_Connectivity,
                             const INT_ *Vol_Tet_Connectivity, INT_ *Face_Work, INT_ *Node_Work,
                             INT_ *Elem_of_Face, INT_ *Unrecovered_Marks);

// ru3_ielibf in mode 0. Returns 0 or 300.
[[nodiscard]] int ru3_ieliel3b(INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets, INT_ Number_of_Nodes,
                               const INT_ *Surf_Grid_BC_Flag, INT_ *Surf_Tria_Connectivity,
                               const INT_ *Vol_Tet_Connectivity, INT_ *Elem_of_Face, INT_ *Vol_Tet_Neighbors);

// Elem_of_Face[f] = the tet whose neighbour entry is -f (0 none). Returns 0,
// or 313 (no message) when some face has no tet.
[[nodiscard]] int ru3_ielibf2(INT_ Number_of_Surf_Faces, INT_ Number_of_Vol_Tets,
                              const INT_ *Vol_Tet_Neighbors, INT_ *Elem_of_Face);

// For every boundary face (trias then quads) the element that has it and its
// local face number (table above); both arrays allocated here (faces + 1
// entries), owned by the caller. Returns 0; -1 (no message, both freed and
// null) when a face has no element; 100316.
[[nodiscard]] int ru3_ielibfm(INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                              INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Number_of_Surf_Quads,
                              const INT_ *Surf_Tria_Connectivity, const INT_ *Surf_Quad_Connectivity,
                              const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                              const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity,
                              INT_ **Local_Face, INT_ **Elem_of_Face);

// ---------------------------------------------------------------------------
// Unique face map
// ---------------------------------------------------------------------------

// Every distinct face once, with what lies on either side. Tria records, 6
// ints: nodes ascending; first side; second side; transparent field. Quad
// records, 7 ints: lowest node, its lower neighbour, the opposite node, the
// other neighbour; the two sides; transparent field. A side is an element
// number or -f for boundary face f; the first side sees the face in the
// record's node order, the second the other way. The transparent field of a
// transparent face f (grid BC 3, 4, +-5, +-6, +-105, +-106) is +f when f's
// stored order runs the record's way, else -f; 0 otherwise. A prism or hex
// quad against two trias becomes those two tria records, each carrying the
// quad's element as second side. An unmatched record has 0 as second side.
// Both arrays are allocated here and owned by the caller (also after an error
// once allocated). The two arguments after the hexes are not read. Returns 0;
// 368 (strict) or -1 with split-face hexes; 365 (strict) or -1 when a quad
// finds no tria halves; 100341, 100342 or 100343.
[[nodiscard]] int ru3_face_map(INT_ Strict, INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads,
                               INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                               INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Number_of_Split_Hexs,
                               INT_ *Number_of_Tria_Faces, INT_ *Number_of_Quad_Faces,
                               const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Tria_Connectivity,
                               const INT_ *Surf_Quad_Connectivity, const INT_ *Vol_Tet_Connectivity,
                               const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                               const INT_ *Vol_Hex_Connectivity, const void *Unused_1, const void *Unused_2,
                               INT_ **Tria_Faces, INT_ **Quad_Faces);

// qsort comparators of face records: 4 ints (tria: three nodes and the first
// side) or 5 ints (quad: four nodes and the first side).
[[nodiscard]] int ru3_tface_sort(const void *a, const void *b);
[[nodiscard]] int ru3_qface_sort(const void *a, const void *b);
[[nodiscard]] int ru3_tria_sort(const void *a, const void *b);
[[nodiscard]] int ru3_quad_sort(const void *a, const void *b);
void ru3_swap_int(INT_ *a, INT_ *b);

// ---------------------------------------------------------------------------
// Compaction and boundary-first renumbering
// ---------------------------------------------------------------------------
// Each compaction writes the number of kept items plus one into *First.

// Tets from Start on. A kept fraction of the tail below Limit moves nothing
// and reports the first marked tet (0 always compacts). Vol_Tet_Neighbors may
// be null.
void ru3_reorder0(INT_ *First, INT_ Start, INT_ n, INT_ *Vol_Tet_Neighbors, INT_ *Vol_Tet_Connectivity,
                  INT_ *Map, INT_ *Mark, double Limit);

// Boundary trias; negative tet neighbour entries and positive tria neighbour
// entries follow the moves. Every array but Map and Mark may be null.
void ru3_reorder0bf(INT_ *First, INT_ n, INT_ Number_of_Vol_Tets, INT_ *Face_Array_1,
                    INT_ *Surf_Tria_Neighbors, INT_ *Face_Array_2, INT_ *Vol_Tet_Neighbors,
                    INT_ *Surf_Tria_Connectivity, INT_ *Face_Array_3, INT_ *Face_Array_4, INT_ *Map,
                    INT_ *Mark);

// Nodes of a tria grid; the node data travel with their nodes (each may be
// null): Array_A (1 real), Array_8 (8 bytes), Array_B (1 real), Records_6 (6
// reals), Records_4a and Records_4b (4 reals), Coordinates.
void ru3_reorder0bn(INT_ *First, INT_ n, INT_ Number_of_Surf_Trias, INT_ *Surf_Tria_Connectivity, INT_ *Map,
                    INT_ *Mark, double *Array_A, double *Array_8, double *Array_B, double *Records_6,
                    double *Records_4a, double *Records_4b, double *Coordinates);

// Nodes of a volume grid. Array_A and Array_B have entries only up to the
// highest boundary node (0: computed from the faces) and are exchanged only
// within that range; Coordinates must be given.
void ru3_reorder0n(INT_ *First, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets,
                   INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ n,
                   INT_ Highest_Bnd_Node, INT_ Number_of_Surf_Quads, INT_ *Surf_Tria_Connectivity,
                   INT_ *Vol_Tet_Connectivity, INT_ *Vol_Pent_5_Connectivity, INT_ *Vol_Pent_6_Connectivity,
                   INT_ *Vol_Hex_Connectivity, INT_ *Surf_Quad_Connectivity, INT_ *Map, INT_ *Mark,
                   double *Array_A, double *Array_8, double *Array_B, double *Records_6, double *Records_4a,
                   double *Records_4b, double *Coordinates);

// Boundary nodes first. *Number_of_Bnd_Nodes in: -2 the caller preset Mark
// (1 may go back, 0 stays), -1 test only (result -1 when an interior node
// comes before a boundary node), else renumber; out: the boundary node count.
// Map and Mark: nodes + 1 entries, caller's.
void ru3_reorderb(INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                  INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Number_of_Nodes,
                  INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Surf_Quads, INT_ *Surf_Tria_Connectivity,
                  INT_ *Vol_Tet_Connectivity, INT_ *Vol_Pent_5_Connectivity, INT_ *Vol_Pent_6_Connectivity,
                  INT_ *Vol_Hex_Connectivity, INT_ *Surf_Quad_Connectivity, INT_ *Map, INT_ *Mark,
                  double *Array_A, double *Array_8, double *Array_B, double *Records_6, double *Records_4a,
                  double *Records_4b, double *Coordinates);

// ru3_reorderb with its own Map and Mark; the node pairs of the edges (may be
// null) follow the renumbering. Returns 0 or 100318 (nothing changed).
[[nodiscard]] int ru3_reorderb2(INT_ Number_of_Edges, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets,
                                INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6,
                                INT_ Number_of_Vol_Hexs, INT_ Number_of_Nodes, INT_ *Number_of_Bnd_Nodes,
                                INT_ Number_of_Surf_Quads, INT_ *Edge_Connectivity,
                                INT_ *Surf_Tria_Connectivity, INT_ *Vol_Tet_Connectivity,
                                INT_ *Vol_Pent_5_Connectivity, INT_ *Vol_Pent_6_Connectivity,
                                INT_ *Vol_Hex_Connectivity, INT_ *Surf_Quad_Connectivity, double *Array_A,
                                double *Array_8, double *Array_B, double *Records_6, double *Records_4a,
                                double *Records_4b, double *Coordinates);

// ---------------------------------------------------------------------------
// Surface incidence lists and boundary objects
// ---------------------------------------------------------------------------

// Faces at each node (trias 1..nt, quads nt+1..): node i's faces, ascending,
// are (*List)[(*Index)[i]] .. (*List)[(*Index)[i + 1] - 1]. Both arrays
// allocated here (Index: nodes + 2 entries), owned by the caller. Returns 0 or
// 100302.
[[nodiscard]] int ru3_ifin(INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads, INT_ Number_of_Nodes,
                           const INT_ *Surf_Tria_Connectivity, const INT_ *Surf_Quad_Connectivity,
                           INT_ **List, INT_ **Index);

// Neighbouring boundary nodes of each boundary node in order around it (an
// open ring has one node more than faces). *List grows (ug_realloc) when
// *Max_List_Length is too small; Index: caller's, boundary nodes + 2 entries.
// Returns 0 or 100306.
[[nodiscard]] int ru3_ibnin(INT_ Number_of_Surf_Trias, INT_ Number_of_Bnd_Nodes, INT_ *List_Length,
                            INT_ *Max_List_Length, const INT_ *Surf_Tria_Neighbors,
                            const INT_ *Surf_Tria_Connectivity, INT_ **List, INT_ *Index);

// The closed object (body surface) of each tria in *Surf_Object_ID (allocated
// here, owned by the caller); with BC codes, objects of transparent faces
// only are dropped (their faces get 0) and the others renumbered from 1. May
// flip faces (object orientation). Returns 0, 100334 or a builder's error.
[[nodiscard]] int ru3_iboibf0(INT_ Message_Flag, INT_ Number_of_Surf_Trias, INT_ *Number_of_Objects,
                              const INT_ *Surf_Grid_BC_Flag, INT_ **Surf_Object_ID,
                              INT_ *Surf_Tria_Connectivity, const double *Coordinates);

// ---------------------------------------------------------------------------
// Split-face store
// ---------------------------------------------------------------------------
// The hex core's 2:1 split faces, handed from one meshing step to the next:
// a count, two per-face int arrays and the nine nodes of each split face
// (process-wide, see ARCHITECTURE.md). The store owns what was saved until
// ru3_free_split_data or ru3_take_split_data. Save takes over the arrays it
// is given and frees those it held before that are not among them (saving
// the held pointers back frees nothing). Get lends the pointers: a caller
// that regrows or frees a lent array takes it first, since the store would
// free its old address.

using RU3_Split_Face_Nodes = INT_[9];

void ru3_save_split_data(INT_ Count, INT_ *First_Array, INT_ *Second_Array, RU3_Split_Face_Nodes *Face_Nodes);
void ru3_get_split_data(INT_ *Count, INT_ **First_Array, INT_ **Second_Array,
                        RU3_Split_Face_Nodes **Face_Nodes);
// Hands the arrays over (the caller frees them with ug_free) and empties the
// store without freeing.
void ru3_take_split_data(INT_ *Count, INT_ **First_Array, INT_ **Second_Array,
                         RU3_Split_Face_Nodes **Face_Nodes);
void ru3_free_split_data();

// ---------------------------------------------------------------------------
// Sub-grids: element marking, regions, extraction and re-insertion
// ---------------------------------------------------------------------------
//
// A region is the set of tets with one label in Vol_Region (iviel). Its
// sub-grid is a grid of its own: nodes on its boundary first, then interior
// nodes, each group in grid order; boundary trias in the order of the walk
// (region tets ascending, faces opposite nodes 1 to 4) with their normals
// into the region; tets renumbered. A face towards a tet outside the region
// (a cut face) gets BC 1, ID highest + 1 and flag 7; a grid boundary face
// keeps its ID and flag with BC 1, unless the region lies on both of its
// sides (an embedded transparent face, taken once): then it keeps its BC and
// gets a new ID from highest + 2 on, flag 7.

// Marks (*Elem_Mark, 1 or 0) the tets within Number_of_Layers node layers of
// the faces whose Face_Value reaches Threshold; tets before First_Selectable
// stay 0. Null arrays are allocated (the lists freed again unless given).
// Nothing changes when no face reaches Threshold. Returns 0 or 100339.
[[nodiscard]] int ru3_msd_elem(INT_ First_Selectable, INT_ Threshold, INT_ Number_of_Surf_Trias,
                               INT_ Number_of_Vol_Tets, INT_ Number_of_Layers, INT_ Number_of_Nodes,
                               INT_ *List_Size, const INT_ *Surf_Tria_Connectivity,
                               const INT_ *Vol_Tet_Connectivity, const INT_ *Face_Value,
                               INT_ **Node_Elem_List, INT_ **Node_Elem_Index, INT_ **Elem_Mark);

// Labels the connected regions (across positive neighbour entries) 1, 2, ...
// by lowest tet. *Mode 1: only tets marked positive in Vol_Region take part
// (others get -1); other modes: all. *Mode receives the region count.
// Work_List: tets + 1.
void ru3_iviel(INT_ Number_of_Vol_Tets, INT_ *Mode, const INT_ *Vol_Tet_Neighbors, INT_ *Work_List,
               INT_ *Vol_Region);

// Task 1 counts the sub-grid of Region (faces, faces from the grid, tets,
// boundary and all nodes) and marks its nodes in Node_Mark (-1 boundary, -2
// interior; other entries untouched); task 2 extracts it into the caller's
// arrays sized from task 1 (a sub-grid per-face array is written only when
// its grid array is given) and turns the marks into sub-grid numbers;
// Node_Map gets the grid node of each sub-grid node. Face_Counter: grid
// boundary faces + 1 (work).
void ru3_subgrid(INT_ Region, INT_ Task, INT_ Number_of_Surf_Trias, INT_ *Sub_Number_of_Surf_Trias,
                 INT_ *Sub_Number_of_Grid_Faces, INT_ Number_of_Vol_Tets, INT_ *Sub_Number_of_Vol_Tets,
                 INT_ Number_of_Nodes, INT_ *Sub_Number_of_Bnd_Nodes, INT_ *Sub_Number_of_Nodes,
                 const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag, const INT_ *Vol_Tet_Neighbors,
                 const INT_ *Vol_Tet_Connectivity, INT_ *Node_Map, const INT_ *Surf_Reconnection_Flag,
                 const INT_ *Vol_Region, INT_ *Sub_Surf_Grid_BC_Flag, INT_ *Sub_Surf_ID_Flag,
                 INT_ *Sub_Surf_Tria_Connectivity, INT_ *Sub_Vol_Tet_Connectivity, INT_ *Node_Mark,
                 INT_ *Sub_Surf_Reconnection_Flag, INT_ *Face_Counter, const double *Coordinates,
                 double *Sub_Coordinates);

// Puts a re-meshed sub-grid of Region back in place of the region's tets.
// The new grid keeps the sub-grid's boundary: its first Sub_Number_of_Bnd_Nodes
// nodes and its boundary faces are the sub-grid's. New_Vol_Tet_Neighbors
// holds -f for new boundary face f (as ru3_ieliel3b leaves it); New_Elem_of_Face
// is not read. Node_Mark (in: the sub-grid numbers of task 2; out: old-to-new
// grid node, 0 for a dropped node). Grid nodes up to the highest boundary-face
// node keep their numbers; interior region nodes are replaced by the new
// interior nodes, dropped when those run out; more new nodes are appended.
// New tets take the region's slots in order, then are appended with the
// region's label; left-over slots are removed and later tets move down, with
// every reference renumbered. Arrays must hold the larger counts. Face_Work:
// sub-grid faces + 1; Elem_Map: old tets + new tets + 1; Node_Map_New: new
// nodes + 1 (out: grid node of each new node). Nothing is returned.
void ru3_sgins(INT_ Region, INT_ Number_of_Surf_Trias, INT_ Sub_Number_of_Surf_Trias,
               INT_ *Number_of_Vol_Tets, INT_ New_Number_of_Vol_Tets, INT_ Region_Number_of_Vol_Tets,
               INT_ *Number_of_Nodes, INT_ Sub_Number_of_Bnd_Nodes, INT_ New_Number_of_Nodes,
               INT_ Old_Sub_Number_of_Nodes, INT_ *Vol_Tet_Neighbors, INT_ *Face_Work, INT_ *Elem_Map,
               const INT_ *Surf_Tria_Connectivity, INT_ *Vol_Tet_Connectivity, INT_ *Node_Map_New,
               INT_ *Vol_Region, const INT_ *New_Elem_of_Face, const INT_ *New_Vol_Tet_Neighbors,
               INT_ *Node_Mark, const INT_ *New_Vol_Tet_Connectivity, INT_ *Face_Counter, double *Coordinates,
               const double *New_Coordinates);

// Estimated element count: the sum over tets of the volume measure over the
// cube of the mean node spacing, rounded; tets whose mean spacing is not
// above 0 add nothing, and the sum stops at the largest INT_. Message_Flag 2
// prints it.
INT_ ru3_nelem_est(INT_ Message_Flag, INT_ Number_of_Vol_Tets, const INT_ *Vol_Tet_Connectivity,
                   const double *Node_Spacing, const double *Coordinates);

// ---------------------------------------------------------------------------
// Transparent boundary faces
// ---------------------------------------------------------------------------

// Doubles the transparent BL-generating faces (BC -5, -6) so that a layer can
// grow on each side. A face touching its surface along one edge only is
// first bisected there. Every such face f gets a twin (reversed, BC -105 or
// -106, ID + idmax - idmin + 1, flag 7 on both) and becomes -205 or -206;
// the twins become -305 or -306. Surface nodes get copies for the twins,
// numbered right after the boundary nodes (later nodes move up). Per-face
// arrays (Face_Mark, Face_Array and Surf_Reconnection_Flag may be null or
// hold null) and per-node arrays (the two real ones may be null) are grown
// with ug_realloc. *Done: 1 when such faces were processed, else 0 (nothing
// changed). Message_Flag 2 prints the counts. Every array grows before any
// count changes: an allocation failure (100324 to 100328) leaves the grid as
// it was. Returns 0, an allocation error, or the error of the final
// neighbour and boundary checks.
[[nodiscard]] int ru3_tbfd(INT_ Message_Flag, INT_ *Done, INT_ *Number_of_Surf_Trias, INT_ *Number_of_Nodes,
                           INT_ **Surf_Grid_BC_Flag, INT_ **Surf_ID_Flag, INT_ **Face_Mark,
                           INT_ **Surf_Tria_Connectivity, INT_ **Face_Array, INT_ **Surf_Reconnection_Flag,
                           double **Node_Array_1, double **Node_Array_2, double **Coordinates);

// Removes the transparent internal faces (|BC| 6) that have a tet on each
// side and makes those tets neighbours; later faces move down with their
// values and the tets' references (-f) follow. A |6| face with a tet on one
// side only stays, renumbered like the others. Surf_ID_Flag,
// Surf_Reconnection_Flag and Vol_Tet_Neighbors may be null (without the
// neighbours every |6| face goes). Returns 0, 100320 or 100321 (nothing
// changed).
[[nodiscard]] int ru3_rmtbf(INT_ *Number_of_Surf_Trias, INT_ Number_of_Vol_Tets, INT_ *Surf_Grid_BC_Flag,
                            INT_ *Surf_ID_Flag, INT_ *Surf_Tria_Connectivity, INT_ *Surf_Reconnection_Flag,
                            INT_ *Vol_Tet_Neighbors);

#endif
