// Stand-in for the background grid made from the initial triangulation
// (boundary-node insertion calls it with mbackgen 5); it is not built yet.
#include "molv3.h"

int molv3_backgen(INT_ Message_Flag, MOLV3_GG_Struct *gg, UG_Param_Struct *param)
{
  (void)Message_Flag;
  (void)gg;
  (void)param;
  return molv3_not_built("molv3_backgen");
}
