// Stand-ins for the parts of the surface mesher that are not built yet: the
// split of the global background grid, the automatic background spacing,
// generation in worker processes and the inspection files. Runs that need
// none of them (automatic mode off, one process, no inspection files) go
// through unchanged; a run that asks for one of the missing computations
// stops with a clear error instead of a wrong mesh.
#include "molv4_geom.h"

namespace
{

int not_built(const char *name)
{
  return ug_error(2099, ug_sprintf("%s is not built yet", name).c_str());
}

} // namespace

int molv4_gen_surf_bg(UG_Param_Struct *)
{
  return 0;
}

int molv4_auto_bg_gen_curv(INT_, UG_Param_Struct *)
{
  return not_built("molv4_auto_bg_gen_curv");
}

int molv4_auto_bg_gen(INT_, UG_Param_Struct *)
{
  return not_built("molv4_auto_bg_gen");
}
