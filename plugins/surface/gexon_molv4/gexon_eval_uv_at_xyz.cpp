// Normalised (u, v) of the face point nearest (x, y, z), from the caller's
// start when the guess flag is set (not on an effective face).

#include "gexon_molv4_internal.h"

int gexon_eval_uv_at_xyz(INT_ iface, INT_ guess, void *cad_data, double x, double y, double z, double *u,
                         double *v)
{
  auto *rec = static_cast<gexon_data_struct *>(cad_data);
  if (!gexon_face_ok(rec, iface))
    return gexon_error(3260, "unable to get range on face");
  ego face = rec->face_list[iface - 1];
  double range[4], result[3];
  int periodic = 0, oclass = 0, mtype = 0;
  if (GX_getRange(face, range, &periodic) != GX_SUCCESS)
    return gexon_error(3260, "unable to get range on face");
  if (GX_getInfo(face, &oclass, &mtype, nullptr, nullptr, nullptr) != GX_SUCCESS)
    return gexon_error(3266, "unable to get face topology");
  const double xyz[3] = {x, y, z};
  double uv[2];
  int status;
  if (guess && oclass != GX_EFACE) {
    uv[0] = range[0] + *u * (range[1] - range[0]);
    uv[1] = range[2] + *v * (range[3] - range[2]);
    status = GX_invEvaluateGuess(face, xyz, uv, result);
  } else {
    status = GX_invEvaluate(face, xyz, uv, result);
  }
  if (status != GX_SUCCESS)
    return gexon_error(3259, "unable to get u,v at x,y,z on face");
  *u = (uv[0] - range[0]) / (range[1] - range[0]);
  *v = (uv[1] - range[2]) / (range[3] - range[2]);
  return 0;
}
