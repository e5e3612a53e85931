// Unit outward normal of a face: kind * (Su x Sv), normalised.

#include "dgeom_eval.h"
#include "gexon_molv4_internal.h"
#include "molv4_cad.h"

#include <cmath>

// Computes face normals at two levels and registers the adaptor's evaluators. The first function
// works in kernel parameters and returns kernel statuses unreported; gexon_eval_norm_at_uv scales
// normalised (u, v) to the face's range and calls it. For an effective face the caller's uv is
// overwritten with the underlying face's parameters.
int gexon_eval_norm_at_uv_(ego face, double *uv, double *normal)
{
  int oclass = 0, mtype = 0;
  if (int status = GX_getInfo(face, &oclass, &mtype, nullptr, nullptr, nullptr); status != GX_SUCCESS)
    return status;
  if (oclass == GX_EFACE) {
    ego under = nullptr;
    double kuv[2];
    if (int status = GX_effectiveMap(face, uv, &under, kuv); status != GX_SUCCESS)
      return status;
    face = under;
    uv[0] = kuv[0];
    uv[1] = kuv[1];
    // The orientation must be that of the underlying face, since the derivatives below are taken
    // on it.
    if (int status = GX_getInfo(face, &oclass, &mtype, nullptr, nullptr, nullptr); status != GX_SUCCESS)
      return status;
  }
  double r[18];
  if (int status = GX_evaluate(face, uv, r); status != GX_SUCCESS)
    return status;
  // Entries 3 to 5 of the result are Su and 6 to 8 are Sv; this is their cross product.
  double n[3] = {r[4] * r[8] - r[5] * r[7], r[5] * r[6] - r[3] * r[8], r[3] * r[7] - r[4] * r[6]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A negative mtype marks a reversed face and flips the normal. Where the derivatives are
  // parallel or vanish the length is 0, and a zero vector is returned with success.
  const double scale = len > 0.0 ? (mtype < 0 ? -1.0 : 1.0) / len : 0.0;
  for (int k = 0; k < 3; ++k)
    normal[k] = n[k] * scale;
  return 0;
}

int gexon_eval_norm_at_uv(INT_ iface, void *cad_data, double u, double v, double *nx, double *ny, double *nz)
{
  auto *rec = static_cast<gexon_data_struct *>(cad_data);
  if (!gexon_face_ok(rec, iface))
    return gexon_error(3258, "unable to get range on face");
  ego face = rec->face_list[iface - 1];
  double range[4];
  int periodic = 0;
  if (GX_getRange(face, range, &periodic) != GX_SUCCESS)
    return gexon_error(3258, "unable to get range on face");
  // A local array is passed because the call may overwrite it.
  double uv[2] = {range[0] + u * (range[1] - range[0]), range[2] + v * (range[3] - range[2])}, n[3];
  if (int status = gexon_eval_norm_at_uv_(face, uv, n); status != GX_SUCCESS)
    return status;
  *nx = n[0];
  *ny = n[1];
  *nz = n[2];
  return 0;
}

// The edge point evaluator takes the kernel's own t, unlike the face evaluators with their 0 to 1
// parameters. gexon_eval_norm_at_uv has no slot here.
void gexon_register_cad_evals()
{
  dgeom_register_cad_eval_xyz_at_uv(gexon_eval_xyz_at_uv);
  dgeom_register_cad_eval_uv_at_xyz(gexon_eval_uv_at_xyz);
  dgeom_register_cad_eval_uv_at_t(gexon_eval_uv_at_t);
  dgeom_register_cad_eval_xyz_at_t(gexon_eval_xyz_at_u);
  dgeom_register_cad_eval_uv_bounds(gexon_eval_uv_bounds);
  dgeom_register_cad_eval_curv_at_uv(gexon_eval_curv_at_uv);
  dgeom_register_cad_eval_edge_arclen(gexon_eval_edge_arclen);
  molv4_register_uvmap_gen_uv(gexon_uvmap_gen_uv);
}
