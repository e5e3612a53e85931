// Bounds of a face: the normalised range, then the face's own.

#include "gexon_molv4_internal.h"

// The normalised bounds are constants and are set even when the call fails; the face's own are
// written only on success. The kernel orders its range umin, umax, vmin, vmax, hence the crossed
// indices.
int gexon_eval_uv_bounds(INT_ iface, void *cad_data, double *umax, double *umin, double *vmax, double *vmin,
                         double *umax_f, double *umin_f, double *vmax_f, double *vmin_f)
{
  auto *rec = static_cast<gexon_data_struct *>(cad_data);
  *umax = 1.0;
  *umin = 0.0;
  *vmax = 1.0;
  *vmin = 0.0;
  double range[4];
  int periodic = 0;
  if (!gexon_face_ok(rec, iface) || GX_getRange(rec->face_list[iface - 1], range, &periodic) != GX_SUCCESS)
    return gexon_error(3261, "unable to get range on face");
  *umax_f = range[1];
  *umin_f = range[0];
  *vmax_f = range[3];
  *vmin_f = range[2];
  return 0;
}
