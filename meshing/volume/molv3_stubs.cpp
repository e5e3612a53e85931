// Stand-ins of the pipeline phases that are not part of this build yet. Each
// reports "*** ERROR 199 : <name> is not built yet ***" and returns 199, so
// that a run shows how far it got; a phase replaces its stand-in here when it
// lands.
#include "molv3.h"

int molv3_qtria_pyramid(INT_, INT_, double **, double **, MOLV3_GG_Struct *, UG_Param_Struct *)
{
  return molv3_not_built("molv3_qtria_pyramid");
}

int molv3_qtria_pyramid_merge(INT_, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_, INT_, double, double, INT_,
                              INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ *,
                              INT_ *, double **, double *)
{
  return molv3_not_built("molv3_qtria_pyramid_merge");
}

// Has no status to return: the line alone tells that it was reached (its
// callers run only after the pyramid step, which stops a run first).
void molv3_qtria_pyramid_reset_df(double *)
{
  (void)molv3_not_built("molv3_qtria_pyramid_reset_df");
}

void molv3_qtria_pyramid_free() {}

int molv3_grid_generator_fyx(INT_, INT_, INT_, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *,
                             INT_ *, INT_ *, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **,
                             INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, double **, double **,
                             double **, double **, double **, double **, double **, double **, double **,
                             double **, double **, double **, UG_Param_Struct *)
{
  return molv3_not_built("molv3_grid_generator_fyx");
}
