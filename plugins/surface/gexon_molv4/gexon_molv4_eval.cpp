// Evaluators of the surface mesher's CAD interface: points, normals,
// curvatures, u,v at a point and the parameter ranges of faces and edges.

#include "dgeom.h"
#include "dgeom_eval.h"
#include "gexon_molv4_internal.h"
#include "molv4_cad.h"
#include "surfgen.h"

#include <algorithm>
#include <cmath>

// Point of a face at normalised (u, v).
int gexon_eval_xyz_at_uv(INT_ iface, void *cad_data, double u, double v, double *x, double *y, double *z)
{
  auto *rec = static_cast<gexon_data_struct *>(cad_data);
  if (!gexon_face_ok(rec, iface))
    return gexon_error(3248, "unable to get range on face");
  // Face numbers count from 1 while face_list counts from 0. gexon_face_ok has already refused a
  // null record and numbers outside 1 to nface, so the index stays in bounds.
  ego face = rec->face_list[iface - 1];
  // A face evaluation fills 18 values: the point in 0 to 2, the u derivative in 3 to 5, the v
  // derivative in 6 to 8, then the second derivatives. Only the point is used here, but the array
  // must hold them all.
  double range[4], result[18];
  int periodic = 0;
  if (GX_getRange(face, range, &periodic) != GX_SUCCESS)
    return gexon_error(3248, "unable to get range on face");
  // Linear map from 0..1 to the face's own range, stored as umin, umax, vmin, vmax. With a u range
  // of 2 to 6, u = 0.25 gives 2 + 0.25 * 4 = 3. Nothing is clamped, so a u outside 0..1 lands
  // outside the range.
  const double uv[2] = {range[0] + u * (range[1] - range[0]), range[2] + v * (range[3] - range[2])};
  if (GX_evaluate(face, uv, result) != GX_SUCCESS)
    return gexon_error(3219, "unable to get x,y,z at u,v on face");
  *x = result[0];
  *y = result[1];
  *z = result[2];
  return 0;
}

// Point of an edge at its own parameter t.
int gexon_eval_xyz_at_u(INT_ iedge, void *cad_data, double t, double *x, double *y, double *z)
{
  auto *rec = static_cast<gexon_data_struct *>(cad_data);
  if (!rec || !gexon_edge_ok(rec, iedge))
    return gexon_error(3216, "unable to get x,y,z at t on edge");
  // An edge needs 9 values: the point, then the first and second derivatives by t.
  double result[9];
  // Unlike u and v on faces, t is passed on unscaled, so callers must give it in the edge's own
  // range.
  if (GX_evaluate(rec->edge_list[iedge - 1], &t, result) != GX_SUCCESS)
    return gexon_error(3217, "unable to get x,y,z at t on edge");
  *x = result[0];
  *y = result[1];
  *z = result[2];
  return 0;
}

// Normalised (u, v) on a face of an edge point at t; the sense picks the side
// of a seam.
int gexon_eval_uv_at_t(INT_ iface, INT_ iedge, INT_ sense, void *cad_data, double t, double *uv)
{
  auto *rec = static_cast<gexon_data_struct *>(cad_data);
  if (!gexon_face_ok(rec, iface) || !gexon_edge_ok(rec, iedge))
    return gexon_error(3220, "unable to evaluate u,v on edge");
  ego face = rec->face_list[iface - 1];
  double kuv[2], range[4];
  int periodic = 0;
  // kuv comes back in the face's own parameters and still has to be normalised below.
  if (GX_getEdgeUV(face, rec->edge_list[iedge - 1], sense, t, kuv) != GX_SUCCESS)
    return gexon_error(3220, "unable to evaluate u,v on edge");
  if (GX_getRange(face, range, &periodic) != GX_SUCCESS)
    return gexon_error(3207, "unable to get range on face");
  // Inverse of the map in gexon_eval_xyz_at_uv: with a range of 2 to 6, a kernel value of 3 gives
  // (3 - 2) / 4 = 0.25. It divides by the width of the range, which must not be zero.
  uv[0] = (kuv[0] - range[0]) / (range[1] - range[0]);
  uv[1] = (kuv[1] - range[2]) / (range[3] - range[2]);
  return 0;
}

// Normalised (u, v) of the face point nearest (x, y, z), from the caller's
// start when the guess flag is set (not on an effective face).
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
  // Only the object class is wanted, to tell an effective face from an ordinary one.
  if (GX_getInfo(face, &oclass, &mtype, nullptr, nullptr, nullptr) != GX_SUCCESS)
    return gexon_error(3266, "unable to get face topology");
  const double xyz[3] = {x, y, z};
  double uv[2];
  int status;
  // u and v are read as input only in this branch. Otherwise they are pure output and the caller
  // need not set them.
  if (guess && oclass != GX_EFACE) {
    // The guess arrives normalised and has to be in the face's own range before the kernel sees
    // it. The same uv array then receives the answer.
    uv[0] = range[0] + *u * (range[1] - range[0]);
    uv[1] = range[2] + *v * (range[3] - range[2]);
    status = GX_invEvaluateGuess(face, xyz, uv, result);
  } else {
    status = GX_invEvaluate(face, xyz, uv, result);
  }
  // On failure u and v keep the caller's values, since they are written only after this test.
  if (status != GX_SUCCESS)
    return gexon_error(3259, "unable to get u,v at x,y,z on face");
  *u = (uv[0] - range[0]) / (range[1] - range[0]);
  *v = (uv[1] - range[2]) / (range[3] - range[2]);
  return 0;
}

// Bounds of a face: the normalised range, then the face's own.
int gexon_eval_uv_bounds(INT_ iface, void *cad_data, double *umax, double *umin, double *vmax, double *vmin,
                         double *umax_f, double *umin_f, double *vmax_f, double *vmin_f)
{
  // The normalised bounds are set before any check, so they are valid even when the call fails.
  // The face's own bounds are written only on success.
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

// Unit outward normal of a face: kind * (Su x Sv), normalised.
int gexon_eval_norm_at_uv_(ego face, double *uv, double *normal)
{
  int oclass = 0, mtype = 0;
  if (int status = GX_getInfo(face, &oclass, &mtype, nullptr, nullptr, nullptr); status != GX_SUCCESS)
    return status;
  // An effective face is swapped for the underlying face at the mapped parameters, and the
  // evaluation below runs on that face.
  if (oclass == GX_EFACE) {
    ego under = nullptr;
    double kuv[2];
    if (int status = GX_effectiveMap(face, uv, &under, kuv); status != GX_SUCCESS)
      return status;
    face = under;
    // This overwrites the caller's uv, which afterwards refers to the underlying face. A caller
    // that still needs its own values must pass a copy.
    uv[0] = kuv[0];
    uv[1] = kuv[1];
    // The sign of the normal below depends on mtype, so it is read again for the underlying face.
    if (int status = GX_getInfo(face, &oclass, &mtype, nullptr, nullptr, nullptr); status != GX_SUCCESS)
      return status;
  }
  double r[18];
  if (int status = GX_evaluate(face, uv, r); status != GX_SUCCESS)
    return status;
  // Cross product of the two first derivatives. Su = (1, 0, 0) and Sv = (0, 1, 0) give n = (0, 0,
  // 1).
  double n[3] = {r[4] * r[8] - r[5] * r[7], r[5] * r[6] - r[3] * r[8], r[3] * r[7] - r[4] * r[6]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A negative mtype flips the normal. Where the derivatives vanish or are parallel the length is
  // zero, and the result is a zero vector with a success status, so callers must not count on unit
  // length there.
  const double scale = len > 0.0 ? (mtype < 0 ? -1.0 : 1.0) / len : 0.0;
  for (int k = 0; k < 3; ++k)
    normal[k] = n[k] * scale;
  return 0;
}

// Normal at normalised (u, v): scales to the face's own range and leaves the rest to
// gexon_eval_norm_at_uv_. A failure in that helper comes back as the bare kernel status, without a
// message.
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
  double uv[2] = {range[0] + u * (range[1] - range[0]), range[2] + v * (range[3] - range[2])}, n[3];
  if (int status = gexon_eval_norm_at_uv_(face, uv, n); status != GX_SUCCESS)
    return status;
  *nx = n[0];
  *ny = n[1];
  *nz = n[2];
  return 0;
}

void gexon_register_cad_evals()
{
  dgeom_register_cad_eval_xyz_at_uv(gexon_eval_xyz_at_uv);
  dgeom_register_cad_eval_uv_at_xyz(gexon_eval_uv_at_xyz);
  dgeom_register_cad_eval_uv_at_t(gexon_eval_uv_at_t);
  // The evaluator named for u fills the slot for t; both mean the edge's own parameter.
  dgeom_register_cad_eval_xyz_at_t(gexon_eval_xyz_at_u);
  dgeom_register_cad_eval_uv_bounds(gexon_eval_uv_bounds);
  dgeom_register_cad_eval_curv_at_uv(gexon_eval_curv_at_uv);
  dgeom_register_cad_eval_edge_arclen(gexon_eval_edge_arclen);
  molv4_register_uvmap_gen_uv(gexon_uvmap_gen_uv);
}

void gexon_molv4_install_hooks()
{
  molv4_register_auto_cad_geom_setup(gexon_auto_cad_geom_setup);
  molv4_register_cad_geom_create_tess(gexon_molv4_create_tess);
  molv4_register_cad_geom_data_cleanup(gexon_cad_geom_data_cleanup);
  molv4_register_cad_geom_file_read(gexon_cad_geom_file_read);
  molv4_register_cad_geom_file_write(gexon_cad_geom_file_write);
  molv4_register_cad_geom_reset_attr(gexon_cad_geom_reset_attr);
  molv4_register_cad_geom_setup(gexon_cad_geom_setup);
  molv4_register_cad_tess_to_dgeom(gexon_molv4_tess_to_dgeom);
  molv4_register_get_mzone_bedge_data(gexon_get_mzone_bedge_data);
  molv4_register_merge_mzone_data(gexon_merge_mzone_data);
  molv4_register_set_ext_cad_data(gexon_set_ext_cad_data);
  molv4_register_set_mzone_data(gexon_set_mzone_data);
  molv4_register_set_mzone_edge_data(gexon_set_mzone_edge_data);

  // The geometry hooks above serve the mesher's set-up and file handling; the evaluators are
  // registered separately.
  gexon_register_cad_evals();
  dgeom_register_discrete_eval_xyz_at_t(surfgen_discrete_eval_xyz_at_t);
}

// Principal curvatures and directions of a face at normalised (u, v), taken
// at least the margin inside the face's range; -1 without a message at a
// degenerate point (a pole or an apex).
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
  // An ordinary face is clamped while still normalised: a margin of 0.01 moves u = 0 to 0.01. The
  // margin must not exceed 0.5, or the lower limit would pass the upper one, which std::clamp does
  // not allow.
  if (!eff) {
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
    // From here range describes the underlying face, because kuv is in its parameters.
    if (GX_getRange(under, range, &periodic) != GX_SUCCESS)
      return gexon_error(3231, "unable to get range on face");
    // The margin is applied to the underlying face, in its own units. With a range of 2 to 6 and a
    // margin of 0.1 the limits are 2.4 and 5.6, so a mapped value of 2 becomes 2.4.
    for (int k = 0; k < 2; ++k) {
      const double lo = range[2 * k], d = range[2 * k + 1] - lo;
      uv[k] = std::clamp(kuv[k], lo + margin * d, lo + (1.0 - margin) * d);
    }
    face = under;
  }
  // Two groups of four: a curvature followed by its direction, first for k1, then for k2.
  double result[8];
  const int status = GX_curvature(face, uv, result);
  // Tested ahead of the general failure so that a degenerate point stays silent. The outputs are
  // left untouched, so callers must check the status before using them.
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

// Arc length of an edge between two of its parameters.
int gexon_eval_edge_arclen(INT_ iedge, void *cad_data, double t1, double t2, double *arclen)
{
  auto *rec = static_cast<gexon_data_struct *>(cad_data);
  // A local receives the length, so arclen changes only on success.
  double length = 0.0;
  if (!gexon_edge_ok(rec, iedge) || GX_arcLength(rec->edge_list[iedge - 1], t1, t2, &length) != GX_SUCCESS)
    return gexon_error(3236, "unable to evaluate arc length on edge");
  *arclen = length;
  return 0;
}
