// Point of a face at normalised (u, v).

#include "gexon_molv4_internal.h"

int gexon_eval_xyz_at_uv(INT_ iface, void *cad_data, double u, double v, double *x, double *y, double *z)
{
  auto *rec = static_cast<gexon_data_struct *>(cad_data);
  if (!gexon_face_ok(rec, iface))
    return gexon_error(3248, "unable to get range on face");
  ego face = rec->face_list[iface - 1];
  double range[4], result[18];
  int periodic = 0;
  if (GX_getRange(face, range, &periodic) != GX_SUCCESS)
    return gexon_error(3248, "unable to get range on face");
  const double uv[2] = {range[0] + u * (range[1] - range[0]), range[2] + v * (range[3] - range[2])};
  if (GX_evaluate(face, uv, result) != GX_SUCCESS)
    return gexon_error(3219, "unable to get x,y,z at u,v on face");
  *x = result[0];
  *y = result[1];
  *z = result[2];
  return 0;
}
