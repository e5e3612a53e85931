// Stand-ins of the pipeline phases that are not part of this build yet. Each
// reports "*** ERROR 199 : <name> is not built yet ***" and returns 199, so
// that a run shows how far it got; a phase replaces its stand-in here when it
// lands.
#include "molv3.h"

int molv3_grid_generator_fyx(INT_, INT_, INT_, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *,
                             INT_ *, INT_ *, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **,
                             INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, double **, double **,
                             double **, double **, double **, double **, double **, double **, double **,
                             double **, double **, double **, UG_Param_Struct *)
{
  return molv3_not_built("molv3_grid_generator_fyx");
}
