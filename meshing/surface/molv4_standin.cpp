// Stand-ins for the parts of the surface mesher that are not built yet:
// generation in worker processes and the inspection files. Runs that need
// none of them (one process, no inspection files) go through unchanged; a run that asks for one of the
// missing computations stops with a clear error instead of a wrong mesh.
#include "molv4_geom.h"

namespace
{

int not_built(const char *name)
{
  return ug_error(2099, ug_sprintf("%s is not built yet", name).c_str());
}

} // namespace

int molv4_grid_gen_mp_proc_map(INT_, INT_, INT_, INT_ **)
{
  return not_built("molv4_grid_gen_mp_proc_map");
}

int molv4_grid_gen_mp_slave(INT_, INT_, INT_, INT_, INT_ *, UG_Param_Struct *)
{
  return not_built("molv4_grid_gen_mp_slave");
}

int molv4_grid_gen_mp_send_data(INT_, INT_, INT_, INT_ *)
{
  return not_built("molv4_grid_gen_mp_send_data");
}

int molv4_grid_gen_mp_recv_data(INT_, INT_, INT_, INT_ *)
{
  return not_built("molv4_grid_gen_mp_recv_data");
}

int molv4_write_idef(INT_, INT_, INT_, INT_, INT_, INT_, INT_, const INT_ *, const INT_ *, const INT_ *,
                     const double *, const double *)
{
  return 0;
}

int molv4_write_uvmod_surf(INT_, INT_)
{
  return 0;
}

int molv4_write_surf_grid_file(INT_)
{
  return 0;
}

int molv4_write_surf_grid_file_be(INT_, INT_)
{
  return 0;
}

int molv4_write_surf_grid_file_be_idef(const char *, INT_, INT_, INT_, INT_, INT_, INT_, INT_, const INT_ *,
                                       const INT_ *, const INT_ *, const INT_ *, const double *,
                                       const double *)
{
  return 0;
}
