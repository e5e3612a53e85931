// Principal curvatures and directions of a face at normalised (u, v), taken
// at least the margin inside the face's range; -1 without a message at a
// degenerate point (a pole or an apex).

#include "dgeom.h"
#include "gexon_molv4_internal.h"

#include <algorithm>

// Scales (u, v) to the face's range and evaluates the curvature there, or, for an effective face,
// on the underlying face that the point maps to. The margin is applied in the parameters of
// whichever face is evaluated, so it comes before the scaling in one case and after the mapping in
// the other. The outputs are written only after every call has succeeded.
int gexon_eval_curv_at_uv(INT_ iface, void *cad_data, double u, double v, double margin, double *d1x,
                          double *d1y, double *d1z, double *d2x, double *d2y, double *d2z, double *k1,
                          double *k2)
{
  auto *rec = static_cast<gexon_data_struct *>(cad_data);
  if (!gexon_face_ok(rec, iface))
    return gexon_error(3208, "unable to get range on face");
  INT_ index = -1, eff = 0;
  if (int status = dgeom_def_get_eff(iface, &index, &eff); status)
    return status;
  ego face = rec->face_list[iface - 1];
  double range[4], uv[2];
  int periodic = 0;
  if (!eff) {
    // The margin must not exceed 0.5, or the lower limit would pass the upper one, which
    // std::clamp does not allow.
    u = std::clamp(u, margin, 1.0 - margin);
    v = std::clamp(v, margin, 1.0 - margin);
  }
  if (GX_getRange(face, range, &periodic) != GX_SUCCESS)
    return gexon_error(3208, "unable to get range on face");
  uv[0] = range[0] + u * (range[1] - range[0]);
  uv[1] = range[2] + v * (range[3] - range[2]);
  if (eff) {
    ego under = nullptr;
    double kuv[2];
    if (GX_effectiveMap(face, uv, &under, kuv) != GX_SUCCESS)
      return gexon_error(3209, "unable to get data for effective face");
    if (GX_getRange(under, range, &periodic) != GX_SUCCESS)
      return gexon_error(3231, "unable to get range on face");
    for (int k = 0; k < 2; ++k) {
      const double lo = range[2 * k], d = range[2 * k + 1] - lo;
      // With a margin of 0.01 and an underlying range of 10 to 20, the parameter is held between
      // 10.1 and 19.9.
      uv[k] = std::clamp(kuv[k], lo + margin * d, lo + (1.0 - margin) * d);
    }
    face = under;
  }
  double result[8];
  const int status = GX_curvature(face, uv, result);
  // Callers must treat -1 as a point without curvature data, not as a reported error.
  if (status == GX_DEGEN)
    return -1;
  if (status != GX_SUCCESS)
    return gexon_error(3232, "unable to evaluate curvature");
  *d1x = result[1];
  *d1y = result[2];
  *d1z = result[3];
  *d2x = result[5];
  *d2y = result[6];
  *d2z = result[7];
  *k1 = result[0];
  *k2 = result[4];
  return 0;
}
