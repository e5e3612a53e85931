// Stand-ins for the routines of the iteration that are not built yet.  Each
// has its final signature and the smallest effect that lets a case run
// through the driver; each disappears when its routine is written.

#include "af_io.h"
#include "kadu.h"
#include "kadu_state.h"

// No change is computed: the convergence measures say "not converged".
int update(bool)
{
  RMSDA = RMSDR = RMSDV = DAMAX = DRMAX = DVMAX = 1.0;
  return AF_OK;
}

// No forces are computed: the force sums are cleared.
int ldcalc()
{
  LIFT = CDP = CMOM = 0.0;
  CDW = CDV = CDF = 0.0;
  return AF_OK;
}
int dvcalc()
{
  return ldcalc();
}
int dwcalc()
{
  return ldcalc();
}
int glosen()
{
  return ldcalc();
}

// An analysis case reads nothing that these write.
int geosen()
{
  return AF_OK;
}
int gnset()
{
  return AF_OK;
}
int pnset()
{
  return AF_OK;
}
int sglin()
{
  return AF_OK;
}
int snwrit(const std::string &, int)
{
  return AF_OK;
}

int double_(bool &done)
{
  done = false;
  af_message("Grid refinement is not available in this build");
  return AF_OK;
}
int halve(bool &done)
{
  done = false;
  af_message("Grid coarsening is not available in this build");
  return AF_OK;
}

// The block solver exists (kadu_solve.h), but the iteration cannot use it
// before the node directions, mass flows and boundary rows are computed:
// until then the solve step of the iteration leaves the system as it is.
int solve_step()
{
  return AF_OK;
}

// The same holds for the boundary rows: the far fields of the vortex,
// prescribed-pressure and supersonic options are not built, so the
// iteration does not apply boundary rows yet.
int setbc_step()
{
  return AF_OK;
}
