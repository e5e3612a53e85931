// Interior quad core of the planar mesher (module FYX2).
#ifndef FYX2_H
#define FYX2_H

#include "ug.h"

struct UG_Param_Struct;

// Adds the core's option "-fyx" (m_fyx=1) and its parameters m_fyx, mw_fyx,
// cdf_gap_ic, cdfn_gap_ic and gtol_ic to the registry and sets them to their
// defaults. Returns 0 or the registry's error number.
[[nodiscard]] int fyx2_initialize_param(UG_Param_Struct *param);

// Builds the interior quad core of a triangulated planar domain (a
// triangulation of its boundary nodes, with the planar spacing field set up
// on it) and the boundary of the gap between core and domain boundary.
// Out on success: the gap boundary in place of the domain boundary (domain
// edges first, then the core boundary edges, which run clockwise round the
// core and carry IDs above the domain's; the core boundary nodes appended;
// error flags 0), the number of gap groups and the group of every gap edge
// (Bnd_Edge_Group), and the core grid: its boundary edges (grid BC flag 1),
// nodes and counter-clockwise quads. Every array handed back belongs to the
// caller; those of arguments 9 to 13 and 20 may have been replaced, so the
// caller keeps only the returned pointers, also after a failure. The
// triangulation is only read. 0 groups (with status 0): the domain has no
// usable core; nothing is made and the boundary arrays are as they came.
// Returns 0 or an error number (2400, 102400-102408, or a service's).
[[nodiscard]] int fyx2_mesh_generator(
    INT_ mmsg, INT_ *Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ *Number_of_Nodes, INT_ *Number_of_Groups,
    INT_ *Number_of_Core_Bnd_Edges, INT_ *Number_of_Core_Nodes, INT_ *Number_of_Core_Quads,
    INT_ **Bnd_Edge_Grid_BC_Flag, INT_ **Bnd_Edge_ID_Flag, INT_ **Bnd_Edge_Error_Flag, INT_ **Bnd_Edge_Group,
    INT_ **Bnd_Edge_Connectivity, INT_ *Tria_Neighbors, INT_ *Tria_Connectivity,
    INT_ **Core_Bnd_Edge_Grid_BC_Flag, INT_ **Core_Bnd_Edge_ID_Flag, INT_ **Core_Bnd_Edge_Connectivity,
    INT_ **Core_Quad_Connectivity, double **Coordinates, double **Core_Coordinates, UG_Param_Struct *param);

// Version fields: compile date, compile system, version date and version
// number ("2.6.12"), each copied as at most 40 characters and terminated, so
// every buffer must hold 41 characters.
extern "C" void fyx2_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number);

#endif
