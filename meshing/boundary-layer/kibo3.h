// The boundary-layer mesher KIBO3: the entry the volume mesher's hook slots
// take, its parameter table, its messages and version.
//
// The volume mesher does not link this library: the volume plug-in registers
// these functions in the slots of molv3_kibo3.h, whose types they match.
//
// Task 1, the check of a surface for layers: the grid BC flags, first-layer
// heights and thicknesses from per-node values, per-surface lists, global
// values or the flat-plate relations of bl1.h, periodic surface pairs and
// specified normal spacings; the layer parameters are consolidated in the
// registry and listed with "-blcheck".
//
// Task 2, layer generation on closed bodies: node normals with their concave
// and global smoothing, discontinuity classes, graded layer heights with
// sub-layer jumps, per-surface layer counts, candidates with the proximity,
// periodic and face-growth checks, termination and the final layer. Each new
// front passes the intersection check, the new elements the shape check and
// every split the volume check. The outer surface of the layers is handed on
// as the boundary the tetrahedra fill; transparent faces on which no layer
// grew on either side are merged back into one face; nodes on fixed-face
// columns climb their column (del and ds set for it). The node records go to
// the temporary data "KIBO3_xbl_Data+"; the debug files ".BL.sfunc",
// ".BLDS.sfunc", ".BLSD.sfunc" and their surfaces are written on request.
//
// Surfaces the layers cut: symmetry planes and walls (BC -2, 2, 4) are
// registered as discrete definitions that the nodes on them follow (along
// their boundary curves where a curve leaves a BL node) and are meshed again
// by the surface mesher around the top of the layers (a transparent sheet,
// BC 4, stays two-sided). Candidates on them are refused when they leave the
// surface, come near its border or sit on a curve whose neighbours stay; a
// periodic pair is meshed once and its partner gets the turned image; fixed
// planes (BC 7) have band columns that the nodes climb and covered faces
// that go; open domains ("-open2") keep the layers' faces alone.
//
// Task 3, the merge: the layer elements level by level (prisms, pyramids,
// tetrahedra, hexahedra from tria pairs, or tetrahedra alone), side faces on
// open edges, the tops of an open region, one vertical surface edge per
// layer up every column standing on a surface edge (the edge's ID negated),
// the copies of transparent-face nodes folded back so that a baffle carries
// layers on both sides, and the volume mesher's grid streamed in from its
// temporary data (with "-blc3" its transition pyramids on the tops of the
// hexahedra); one grid is written to "<case>" + the suffix of mpfrmt and
// read back.
//
// Around it: the parameter table, messages, version and the surface-edge
// record with the re-orientation of re-discretised edge chains (below); the
// BL record and its temporary data (kibo3_internal.h); the layer
// distribution and flat-plate relations (bl1.h). The demonstration demo/bl_demo meshes the
// sphere with ten layers into "sphere_bl.lb8.ugrid". Tests: the run harness
// tests/bl_run.h and the layer fixtures tests/bl_fixtures.h (the cube on a
// floor, the cube through a transparent sheet, the bar through a periodic
// box, the capped cylinder of two half-cylinders on a floor); benchmark
// bench/kibo3_bl_bench.cpp.
#ifndef KIBO3_H
#define KIBO3_H

#include "ug.h"
#include "ug_param.h"

#include <string>

// The boundary-layer mesher's entry, called by the volume mesher once per
// task (1 check, 2 layers, 3 merge; below 1 acts as 1, above 3 as 3) on the
// same grid: counts by address, 1-based caller arrays by address (the
// mesher may free, replace or grow them; ds and del are created zero-filled
// when absent), then the run's registry. Returns 0 or the error reported.
// After task 2 the arrays hold the boundary of the region the tetrahedra
// fill (the outer surface of the layers in place of the BL faces, every
// other surface as it came), del the node distribution function of that
// boundary and ds the last layer spacing of each BL node (0 elsewhere); the
// volume mesher hands both on. Task 3 writes the merged grid to the file
// named by the case name and kibo3_mpfrmt_suffix(mpfrmt) and reads it back
// (whole with mpfrmt 0, else its boundary: the grid stays in the file; a
// failed task 3 leaves no such file). With mpfrmt 0 that file is scratch: a
// temporary file of the file layer that has no name on disk (whatever the
// case name, an empty one too) and is gone when task 3 returns. Afterwards
// ibcibf, iqibf and irfibf correspond face for face to the faces read back
// (trias, then quads).
[[nodiscard]] int kibo3_grid_generator(INT_ mmsg, INT_ task, INT_ *nnode, INT_ *nquad, INT_ *nbface,
                                       INT_ *Number_of_BL_Vol_Tets, INT_ *nelemc5, INT_ *nelemc6,
                                       INT_ *nelemc8, INT_ *nelem, INT_ **ierribf, INT_ **ibcibf,
                                       INT_ **idibf, INT_ **iqibf, INT_ **irfibf, INT_ **iniq, INT_ **inibf,
                                       INT_ **inielc5, INT_ **inielc6, INT_ **inielc8, INT_ **iniel,
                                       double **x, double **ds, double **del, UG_Param_Struct *param);

// Suffix of the merged grid file for an output format code: 0 and every
// code without a format of its own give ".tmp.b8.ugrid".
std::string kibo3_mpfrmt_suffix(INT_ mpfrmt);
// The format code the merge uses: 1, 4, -4, 2, -2, 11 or 14 as given, any
// other value 0.
INT_ kibo3_mpfrmt_code(INT_ mpfrmt);

// Defines the boundary-layer mesher's options, flags, limits and lists in
// param (defaults copied into the values). 0, or the registry's error of
// the first entry that could not be added (the table then stops there).
[[nodiscard]] int kibo3_initialize_param(UG_Param_Struct *param);

// Banner, task heading and count line for a pass code (1 check, 2 layers,
// 3 merge, 4 surface, 0 done, 900 timer, 990/999 start, -998 reset after a
// task, -999 banner again), the second count (elements, layer or faces) and
// the first (nodes). Prints through ug_message; keeps process-wide state.
void kibo3_message(INT_ pass, INT_ count2, INT_ count1);

// Fills four caller buffers of 41 characters (at most 40 each, terminated):
// compile date, compile system, version date, version number "9.34.2".
void kibo3_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number);

// Surface-edge record (one per process, created by the first set call,
// freed by kibo3_be_free_data). Edges are 1-based: ID idbe[k], nodes
// inibe[2*k] and inibe[2*k + 1].

// Takes over the caller's edge arrays by pointer (0 and null detach them).
// 0 or 100734 (record).
[[nodiscard]] int kibo3_be_set_surf_edge_data(INT_ nbedge, INT_ *idbe, INT_ *inibe);
// Keeps a private definition copy of edges 1..nbedge and nodes 1..nnode.
// 0, 100734 (record) or 100736 (copies; the previous copy is gone).
[[nodiscard]] int kibo3_be_set_surf_edge_data_def(INT_ nbedge, INT_ nnode, INT_ *idbe, INT_ *inibe,
                                                  double *x);
// The current edges; 0 and null without a record.
void kibo3_be_get_surf_edge_data(INT_ *nbedge, INT_ **idbe, INT_ **inibe);
// The definition copy (the record's own arrays); zeros and null without one.
void kibo3_be_get_surf_edge_data_def(INT_ *nbedge, INT_ *nnode, INT_ **idbe, INT_ **inibe, double **x);
// 1 when the record exists, else 0.
INT_ kibo3_be_check_struct();
// Sets the current edge count; nothing without a record.
void kibo3_be_set_surf_edge_data_size(INT_ nbedge);
// Grows the record's edge arrays to n edges and hands back the new
// pointers. 0 or 100735.
[[nodiscard]] int kibo3_be_realloc_surf_edge_data(INT_ n, INT_ **idbe, INT_ **inibe);
// Frees any record and creates an empty one. 0 or 100734.
[[nodiscard]] int kibo3_be_inl_data();
// Frees the record with the five arrays it holds; nothing without one.
void kibo3_be_free_data();
// Drops duplicate edges (same ID, same nodes in the same order; *nbedge and
// the record's count follow) and turns every chain whose edge count differs
// from the definition copy to run from the copy's start point in its
// direction; x holds the current grid's nodes. 0, 2029 (no current edge at
// the start point) or 102045.
[[nodiscard]] int kibo3_be_reorder(INT_ *nbedge, INT_ *idibe, INT_ *inibe, double *x);

#endif
