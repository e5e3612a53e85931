// Stand-ins for the routines of the iteration that are not built yet.  Each
// has its final signature and the smallest effect that lets a case run
// through the driver; each disappears when its routine is written.

#include "af_io.h"
#include "kadu.h"
#include "kadu_state.h"

// The sensitivities are not built: the forces of the last state are
// computed as after a run without iterations.
int glosen()
{
  int st = dvcalc();
  if (st == AF_OK)
    st = dwcalc();
  if (st == AF_OK)
    st = ldcalc();
  return st;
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
