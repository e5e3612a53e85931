// Metric analysis report of a planar grid.
#include "molv2.h"

int molv2_met_histo(INT_, INT_, INT_, const INT_ *, const INT_ *, const double *, const double *,
                    const double *)
{
  return 0;
}
