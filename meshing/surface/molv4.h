// Surface triangle/quad mesher (module MOLV4): what other subsystems call.
//
// Conventions: 1-based arrays (entry 0 allocated and ignored), trias as
// three counter-clockwise (in uv) node numbers; a boundary edge (P, Q) lies
// on side k of a tria when P is followed by Q in the tria's cyclic order,
// side k being the side opposite corner k. Status: 0, or an error number
// reported once through ug_error_message.
#ifndef MOLV4_H
#define MOLV4_H

#include "ug.h"

#include <string>

struct UG_Param_Struct;

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

// Creates the full parameter table of a surface-meshing run in *param
// (general, shared mesher, boundary-quality, planar unless Skip_Planar is
// set, the surface mesher's own, multi-process entries) and, with more than
// one argument, sets values from the vector. The caller frees *param with
// ug_free_param, also after a failure. Program code 4.
[[nodiscard]] int molv4_setup_param(INT_ Message_Flag, INT_ Skip_Planar, INT_ argc, char **argv,
                                    UG_Param_Struct **param);
[[nodiscard]] int molv4_setup_param2(INT_ Program_Code, INT_ Message_Flag, INT_ Skip_Planar, INT_ argc,
                                     char **argv, UG_Param_Struct **param);
// Adds the surface mesher's own entries to the table. 0 or the table's
// allocation error (100418, 100419, 100420).
[[nodiscard]] int molv4_initialize_param(UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Messages and version
// ---------------------------------------------------------------------------

// Progress output. Code = 10 * phase + sub-phase: -999 reset and re-arm the
// banner, -998 reset, 990 banner only, 999 start of a definition, 900 an
// elapsed-time line, 0 done, 1x uv mapping, 2x initial grid, 3x field grid,
// 4x quality improvement, 5x isolated-edge removal. The banner is printed
// once per process; the state is process-wide.
void molv4_message(INT_ Code, INT_ Number_of_Faces, INT_ Number_of_Nodes);

// Version fields: compile date, compile system, version date, version
// number; at most 40 characters copied, position 40 terminated, so every
// buffer must hold 41 characters.
extern "C" void molv4_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number);

// ---------------------------------------------------------------------------
// Boundary edge and face maps
// ---------------------------------------------------------------------------

// Edge-to-side map: *Edge_Side_Map gets 3 ints per tria (1-based trias);
// entry 3*t+k holds the boundary edge that lies on side k of tria t in the
// edge's own direction, 0 otherwise. The caller frees it with ug_free.
// 102029 on allocation failure.
[[nodiscard]] int molv4_ibeibf(INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                               const INT_ *Bnd_Edge_Connectivity, const INT_ *Tria_Connectivity,
                               INT_ **Edge_Side_Map);
// As molv4_ibeibf, and also hands back the node-to-tria lists (list and
// start index per node, node count + 2 entries); the caller frees all three.
[[nodiscard]] int molv4_ibeibf2(INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                                const INT_ *Bnd_Edge_Connectivity, const INT_ *Tria_Connectivity,
                                INT_ **Edge_Side_Map, INT_ **Node_Tria_List, INT_ **Node_Tria_Index);

// Face ids of a surface file that shows boundary edges: a tria on a boundary
// edge (its lowest such side) with id t gets g + t (t > 0) or h - t (t < 0);
// other trias keep their own id (Tria_Surf_ID or, when null, Def_ID). g is
// the smallest power of ten from 10 at least the largest surface id, h the
// smallest from 10 g exceeding edge count + g; without edge ids every tria
// keeps its own id. *Face_ID (1 per tria) is the caller's to free. 102033 or
// 102029 on allocation failure.
[[nodiscard]] int molv4_idibf_be(INT_ Def_ID, INT_ Number_of_Edges, INT_ Max_Surf_ID,
                                 INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                                 const INT_ *Bnd_Edge_ID, const INT_ *Tria_Surf_ID, INT_ **Face_ID,
                                 const INT_ *Bnd_Edge_Connectivity, const INT_ *Tria_Connectivity);

// ---------------------------------------------------------------------------
// Quads as tria pairs
// ---------------------------------------------------------------------------

// Splits every quad into two trias appended after the trias (diagonal 1-3
// or 2-4: a node used by this face only, a degenerate corner, else the
// corners' signed squared cotangents, 1-3 for near-rectangles) and records
// the pairs in the quad map (*Quad_Map: 0 for the original trias, the quad's
// number for both halves). The optional per-face arrays (trias, then quads)
// carry each quad's values to its two trias. All arrays are grown in place
// first; 102044 on allocation failure with the counts unchanged.
[[nodiscard]] int molv4_qtria(INT_ *Number_of_Trias, INT_ *Number_of_Quads, INT_ **Face_Value1,
                              INT_ **Face_Value2, INT_ **Tria_Connectivity, const INT_ *Quad_Connectivity,
                              INT_ **Quad_Map, const double *Node_XYZ);
// Quads in a quad map: trias after the leading unpaired ones, halved; 0 for
// a null map.
INT_ molv4_nquad(INT_ Number_of_Trias, const INT_ *Quad_Map);
// Checks that the map's pairs are consecutive neighbours sharing their
// diagonal in opposite directions. 0 (also for a null map), the neighbour
// builder's error, or the first fault: 2024 to 2028 reported with its lines
// when Message_Flag is non-zero, -2024 to -2028 silently otherwise.
[[nodiscard]] int molv4_check_iqibf(INT_ Message_Flag, INT_ Number_of_Trias, INT_ *Tria_Connectivity,
                                    const INT_ *Quad_Map);

// uv route of one surface definition: meshes the planar domain bounded by
// the boundary edges in the uv plane with the planar mesher (mdf, mquad,
// mmetds, cdfrsrc, cdfssrc read from the table; quads only with mquad set
// and Quad_Deferral_Flag 0). The planar mesher may add boundary nodes and
// edges: ids, edge nodes and uv are grown in place; tria and quad nodes are
// new. Every array is the caller's to free afterwards, also after an error.
// Message flag non-zero gives the planar mesher's summary lines. 0, 102009
// or the planar mesher's (or argument vector's) error number.
[[nodiscard]] int molv4_qtria_grid_uv(INT_ Message_Flag, INT_ Quad_Deferral_Flag, INT_ *Number_of_Bnd_Edges,
                                      INT_ *Number_of_Nodes, INT_ *Number_of_Trias, INT_ *Number_of_Quads,
                                      INT_ **Bnd_Edge_ID, INT_ **Bnd_Edge_Connectivity,
                                      INT_ **Tria_Connectivity, INT_ **Quad_Connectivity, double **Node_UV,
                                      UG_Param_Struct *param);

// Optimal route of one surface definition: triangulates the boundary nodes
// in uv again and generates the mesh directly on the surface, with the
// definition's uv-plane mesh (Apx) as approximate surface and its
// background surface grid (counts 0: none) for the spacing. The caller's
// edge nodes, uv and xyz are grown in place; tria and quad nodes are new.
// Whatever the outcome, the (partial) grid is handed back and is the
// caller's to free. The id array is only read. Message flag 1 progress
// table, 2 lines, -1 one summary line, 0 silent. 0, 102037 or the first
// failing stage's code.
[[nodiscard]] int molv4_qtria_grid_opt(
    INT_ Message_Flag, INT_ *Number_of_Bnd_Edges, INT_ *Number_of_Trias, INT_ *Number_of_Nodes,
    INT_ *Number_of_Quads, INT_ Number_of_Apx_Trias, INT_ Number_of_Apx_Nodes, INT_ Number_of_BG_Trias,
    INT_ Number_of_BG_Nodes, INT_ *Bnd_Edge_ID, INT_ **Bnd_Edge_Connectivity, INT_ **Tria_Connectivity,
    INT_ **Quad_Connectivity, INT_ *Apx_Tria_Connectivity, INT_ *BG_Tria_Connectivity, double **Node_UV,
    double **Node_XYZ, const double *Apx_UV, const double *Apx_XYZ, double *BG_Spacing,
    double (*BG_Metric)[3], double *BG_UV, double *BG_XYZ, UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Faces too small for their spacing
// ---------------------------------------------------------------------------

// The part of a face's area by which its mesh may differ from it before the
// surface is taken as not representing the face, and the part of that which
// the chords of a curved face may cut off at its smallest spacing; the rest
// is kept for the grid's unevenness (its sides are not all of the spacing).
// A face that closes round a point is refused before meshing when its
// chords alone would cut off more than the former; the advice given then,
// and for a face that fails its area, sizes the face to the latter.
inline constexpr double molv4_area_tolerance = 0.02;
inline constexpr double molv4_chord_loss_limit = 0.9 * molv4_area_tolerance;

// The spacing at which a face that loses `loss` of its area to chords at
// spacing s loses molv4_chord_loss_limit (the loss goes with the square of
// the spacing); s when loss is not above 0.
double molv4_chord_loss_spacing(double s, double loss);

// "a smallest spacing of S or less (min_scale M) would mesh it" for the
// spacing of a face whose smallest spacing is its scale factor times
// min_scale times the reference length (sf_ref_len: the product of the
// other two), S and M the spacing and its min_scale rounded down to three
// figures.
std::string molv4_spacing_advice(double spacing, double sf_ref_len);

#endif
