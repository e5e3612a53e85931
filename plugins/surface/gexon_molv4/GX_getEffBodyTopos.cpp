// Topology queries that work for plain and effective bodies alike.

#include "gexon_molv4_internal.h"

int GX_getEffBodyTopos(ego body, int body_class, ego ref, int oclass, int *ntopo, ego **topos)
{
  if (body_class == GX_EBODY && oclass >= GX_EDGE && oclass <= GX_SHELL)
    oclass += GX_EEDGE - GX_EDGE;
  return GX_getBodyTopos(body, ref, oclass, ntopo, topos);
}
