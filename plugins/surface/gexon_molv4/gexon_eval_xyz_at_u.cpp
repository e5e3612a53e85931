// Point of an edge at its own parameter t.

#include "gexon_molv4_internal.h"

// Evaluates the edge at t as given, without the 0 to 1 scaling used for faces, and writes x, y, z
// only when the kernel succeeds.
int gexon_eval_xyz_at_u(INT_ iedge, void *cad_data, double t, double *x, double *y, double *z)
{
  auto *rec = static_cast<gexon_data_struct *>(cad_data);
  if (!rec || !gexon_edge_ok(rec, iedge))
    return gexon_error(3216, "unable to get x,y,z at t on edge");
  double result[9];
  if (GX_evaluate(rec->edge_list[iedge - 1], &t, result) != GX_SUCCESS)
    return gexon_error(3217, "unable to get x,y,z at t on edge");
  *x = result[0];
  *y = result[1];
  *z = result[2];
  return 0;
}
