// Phases of a meshing run that are not built yet: the interior quad core.
// It leaves the grid as it is.
#include "fyx2.h"
#include "molv2.h"

// No core: no groups, nothing changed.
int fyx2_mesh_generator(INT_, INT_ *, INT_, INT_ *, INT_ *Number_of_Groups, INT_ *Number_of_Core_Bnd_Edges,
                        INT_ *Number_of_Core_Nodes, INT_ *Number_of_Core_Quads, INT_ **, INT_ **, INT_ **,
                        INT_ **Bnd_Edge_Group, INT_ **, INT_ *, INT_ *, INT_ **Core_Bnd_Edge_Grid_BC_Flag,
                        INT_ **Core_Bnd_Edge_ID_Flag, INT_ **Core_Bnd_Edge_Connectivity,
                        INT_ **Core_Quad_Connectivity, double **, double **Core_Coordinates,
                        UG_Param_Struct *)
{
  *Number_of_Groups = *Number_of_Core_Bnd_Edges = *Number_of_Core_Nodes = *Number_of_Core_Quads = 0;
  *Bnd_Edge_Group = *Core_Bnd_Edge_Grid_BC_Flag = *Core_Bnd_Edge_ID_Flag = *Core_Bnd_Edge_Connectivity =
      nullptr;
  *Core_Quad_Connectivity = nullptr;
  *Core_Coordinates = nullptr;
  return 0;
}
