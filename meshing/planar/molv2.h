// Planar triangle mesher (module MOLV2): the entry point, its parameters,
// progress messages and version, and the grid-display hook an embedding
// program may fill.
//
// A run triangulates the boundary nodes (molv2_kernel.h), adds field points
// to the spacing field, improves quality and refines isolated edges; the
// steps and the records of a run are private to the folder
// (molv2_internal.h).
//
// Planar triangulations follow ug2.h: 1-based arrays (entry 0 allocated and
// ignored), three counter-clockwise nodes per triangle, Tria_Neighbors entry
// k the triangle across the edge opposite corner k (corner k+1 to k+2), 0
// where there is none; once the exterior is removed the entry across
// boundary edge e is -e. Coordinates: two doubles per node.
//
// Status: 0, or an error number reported once through ug_error_message
// (the planar numbers are followed by a second explanatory line).
#ifndef MOLV2_H
#define MOLV2_H

#include "ug.h"

struct UG_Param_Struct;

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

// Adds the planar mesher's options and parameters to the registry ("-gvis"
// and a visible mgvis only while a display driver is registered) and sets
// them to their defaults. Returns 0 or the registry's error number.
[[nodiscard]] int molv2_initialize_param(UG_Param_Struct *param);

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
extern "C" void molv2c_version(char *Compile_Date, char *Compile_OS, char *Version_Date,
                               char *Version_Number);

// A display driver registered by an embedding program: display case name,
// program name "MOLV2", 0, display mode, 0, 0, node count, quad count, tria
// count, 0, two absent arrays, quads, trias, coordinates, one absent array.
// It answers 0 to keep displaying, 2 for its second state, else display off.
using MOLV2_GVIS2_Driver = INT_ (*)(const char *case_name, const char *program_name, INT_ i1, INT_ mode,
                                    INT_ i3, INT_ i4, INT_ number_of_nodes, INT_ number_of_quads,
                                    INT_ number_of_trias, INT_ i8, INT_ *a1, INT_ *a2,
                                    INT_ *quad_connectivity, INT_ *tria_connectivity, double *coordinates,
                                    double *a6);

// Display case name (at most 1023 characters kept).
void molv2_gvis_inl(const char *Name);
// Fills the driver slot (null empties it). Nothing in this system calls it.
void molv2_register_gvis2_driver(MOLV2_GVIS2_Driver Driver);

// ---------------------------------------------------------------------------
// Entry point
// ---------------------------------------------------------------------------

// Meshes a planar domain. Arguments in order: option count and vector
// (entry 0 is not an option; "name=value" words and switches such as
// "-fyx"), message flag used when the options set no mmsg (0 silent, 1
// progress, -1 one line per run, 2 detail); by address the counts of
// boundary edges, nodes, quads, triangles (0: boundary edges only),
// background boundary edges, background nodes (0: no background),
// background triangles and source nodes; by address the boundary-edge grid
// BC flags, IDs, error flags (may hold no array: replaced by one marking
// the offending edges -1 after a failed check), connectivity, quads and
// triangles; by address the background boundary-edge IDs, connectivity and
// triangles; the initial normal spacing per node (may be null); by address
// the coordinates, the background spacing, metric and coordinates, and the
// source spacing, metric and coordinates. All arrays are 1-based and made
// with the counted memory of ug.h.
//
// Every array that comes back belongs to the caller; arrays may have moved
// and grown. The background arrays and counts are written back on every
// path: a background grid the run replaced comes back null and 0, and with
// mbackgen 2, 3 or 4 the caller receives the background grid the run made
// (mode 3: the box triangulation of the boundary nodes, corners included;
// the run's own triangle count is then 0). After mode 3 the spacing
// evaluator (dftr2_eval) stays set up on those arrays and borrows them
// until dftr2_eval_free; after mode 1 the files <case>.back.b8.ugrid and
// <case>.back.b8.sfunc are written. Source nodes that the run deletes are
// compacted in place (the arrays are released when none is left).
// Returns 0 or the first error number, already reported.
[[nodiscard]] int
molv2_grid_generator(INT_ argc, char **argv, INT_ Message_Flag, INT_ *Number_of_Bnd_Edges,
                     INT_ *Number_of_Nodes, INT_ *Number_of_Quads, INT_ *Number_of_Trias,
                     INT_ *Number_of_BG_Bnd_Edges, INT_ *Number_of_BG_Nodes, INT_ *Number_of_BG_Trias,
                     INT_ *Number_of_Source_Nodes, INT_ **Bnd_Edge_Grid_BC_Flag, INT_ **Bnd_Edge_ID_Flag,
                     INT_ **Bnd_Edge_Error_Flag, INT_ **Bnd_Edge_Connectivity, INT_ **Quad_Connectivity,
                     INT_ **Tria_Connectivity, INT_ **BG_Bnd_Edge_ID_Flag, INT_ **BG_Bnd_Edge_Connectivity,
                     INT_ **BG_Tria_Connectivity, double *Initial_Normal_Spacing, double **Coordinates,
                     double **BG_Node_Spacing, double **BG_Node_Metric, double **BG_Coordinates,
                     double **Source_Spacing, double **Source_Metric, double **Source_Coordinates);

#endif
