// Normalised (u, v) on a face of an edge point at t; the sense picks the side
// of a seam.

#include "gexon_molv4_internal.h"

int gexon_eval_uv_at_t(INT_ iface, INT_ iedge, INT_ sense, void *cad_data, double t, double *uv)
{
  auto *rec = static_cast<gexon_data_struct *>(cad_data);
  if (!gexon_face_ok(rec, iface) || !gexon_edge_ok(rec, iedge))
    return gexon_error(3220, "unable to evaluate u,v on edge");
  ego face = rec->face_list[iface - 1];
  double kuv[2], range[4];
  int periodic = 0;
  if (GX_getEdgeUV(face, rec->edge_list[iedge - 1], sense, t, kuv) != GX_SUCCESS)
    return gexon_error(3220, "unable to evaluate u,v on edge");
  if (GX_getRange(face, range, &periodic) != GX_SUCCESS)
    return gexon_error(3207, "unable to get range on face");
  uv[0] = (kuv[0] - range[0]) / (range[1] - range[0]);
  uv[1] = (kuv[1] - range[2]) / (range[3] - range[2]);
  return 0;
}
