// Phases of a meshing run that are not built yet: field points, quality
// improvement and isolated-edge refinement. Each leaves the grid as it is.
#include "molv2.h"

int molv2_fgen(INT_, MOLV2_Grid_Struct *, MOLV2_Work_Struct *, UG_Param_Struct *)
{
  return 0;
}

int molv2_qual(INT_, MOLV2_Grid_Struct *, MOLV2_Work_Struct *, UG_Param_Struct *)
{
  return 0;
}

int molv2_ier(INT_, MOLV2_Grid_Struct *, MOLV2_Work_Struct *, UG_Param_Struct *)
{
  return 0;
}
