// Interior quad core of the planar mesher (module FYX2).
#ifndef FYX2_H
#define FYX2_H

#include "ug.h"

struct UG_Param_Struct;

// Adds the core's option "-fyx" (m_fyx=1) and its parameters m_fyx, mw_fyx,
// cdf_gap_ic, cdfn_gap_ic and gtol_ic to the registry and sets them to their
// defaults. Returns 0 or the registry's error number.
[[nodiscard]] int fyx2_initialize_param(UG_Param_Struct *param);

// Builds the interior quad core of a triangulated planar domain and splits
// the gap between the core and the boundary into groups. Out: the number of
// groups, the group of every boundary edge (Bnd_Edge_Group, the caller's),
// and the core grid (boundary edges, nodes, quads; the caller's). The
// boundary-edge arrays and Coordinates may be replaced by resized ones; the
// triangulation (Tria_Neighbors, Tria_Connectivity) is only read. 0 groups:
// no core was made and nothing changed. Returns 0 or an error number.
[[nodiscard]] int fyx2_mesh_generator(
    INT_ mmsg, INT_ *Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ *Number_of_Nodes, INT_ *Number_of_Groups,
    INT_ *Number_of_Core_Bnd_Edges, INT_ *Number_of_Core_Nodes, INT_ *Number_of_Core_Quads,
    INT_ **Bnd_Edge_Grid_BC_Flag, INT_ **Bnd_Edge_ID_Flag, INT_ **Bnd_Edge_Error_Flag, INT_ **Bnd_Edge_Group,
    INT_ **Bnd_Edge_Connectivity, INT_ *Tria_Neighbors, INT_ *Tria_Connectivity,
    INT_ **Core_Bnd_Edge_Grid_BC_Flag, INT_ **Core_Bnd_Edge_ID_Flag, INT_ **Core_Bnd_Edge_Connectivity,
    INT_ **Core_Quad_Connectivity, double **Coordinates, double **Core_Coordinates, UG_Param_Struct *param);

#endif
