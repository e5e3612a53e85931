// Nearest points, faces, normals and u,v at a point on surface definitions.
#include "dgeom_point.h"

#include "dgeom.h"
#include "dgeom_eval.h"
#include "otb.h"
#include "ru3.h"
#include "ru3_surf.h"

#include <cmath>

namespace
{

// The CAD normal and projection slots, empty until registered, for the life
// of the process.
struct DGEOM_Point_Slots {
  // Null means not registered; the wrappers below test for it before calling.
  DGEOM_CAD_Eval_Vec_At_XYZ bv_at_xyz = nullptr;
  DGEOM_CAD_Eval_Vec_At_XYZ xyz_at_xyz = nullptr;
};
DGEOM_Point_Slots g_slots;

// Quiet callers get the bare number without a call to ug_error, for searches where a miss is an
// ordinary outcome.
int fail(INT_ quiet, int number, const char *text)
{
  return quiet ? number : ug_error(number, text);
}

// Where a face search ended.
struct Found {
  // 0 means that no walk succeeded; the weights have a meaning only when face is set.
  INT_ face = 0;
  // One weight per corner, in the order of the face's nodes in inibf.
  double w[3] = {0.0, 0.0, 0.0};
};

// Face walks over definition idef towards (x, y, z): from *hint when it is a
// face, else from each face around the nearest node until one succeeds. The
// search counter starts at 0 and is stored back. Returns 0 with the face in
// *found (0: no walk succeeded), no_node when there is no nearest node, or
// an accessor's or the walk's error.
int search_faces(INT_ idef, INT_ hint, INT_ quiet, int no_node, const char *no_node_text, double x, double y,
                 double z, Found *found)
{
  INT_ index = -1;
  OTB_Struct *otb = nullptr;
  if (const int status = dgeom_def_get_otb(idef, &index, &otb); status != 0)
    return status;
  // ibfibf holds the neighbours across the edges. ibfin lists the faces around each node, those of
  // node i at positions ibfin_index[i] up to but not including ibfin_index[i + 1].
  INT_ nbe = 0, *ibfibe = nullptr, *ibfibf = nullptr, *ibfin = nullptr, *inibe_work = nullptr,
       *ibfin_index = nullptr;
  if (const int status =
          dgeom_def_get_work(idef, &index, &nbe, &ibfibe, &ibfibf, &ibfin, &inibe_work, &ibfin_index);
      status != 0)
    return status;
  INT_ stamp = 0, *marks = nullptr;
  if (const int status = dgeom_def_set_msrch(idef, &index, &stamp, &marks); status != 0)
    return status;
  INT_ mode = 0;
  double area_tol = 0.0, bnd_rtol = 0.0;
  dgeom_get_search_tol(&mode, &area_tol, &bnd_rtol);
  const DGEOM_Def_Struct *def = &dgeom_get_def_struct()[index];
  int walk_error = 0;
  auto walk = [&](INT_ start) {
    INT_ face = start;
    // A new stamp for each walk, so that marks left by an earlier walk are not taken for this
    // one's.
    ++stamp;
    double w[3] = {0.0, 0.0, 0.0};
    const int r = ru3_srchbf(&face, 0, &stamp, mode, def->nbface, ibfibf, area_tol, bnd_rtol, x, y, z,
                             nullptr, def->inibf, marks, w, def->x);
    // 0 and -1 both count as a face found and values above 1 as errors. Any other result is a
    // plain miss that leaves *found alone, so that the next start can be tried.
    if (r == 0 || r == -1) {
      found->face = face;
      for (int k = 0; k < 3; ++k)
        found->w[k] = w[k];
    } else if (r > 1) {
      walk_error = r;
    }
  };
  found->face = 0;
  // A usable hint gets a single walk. If it misses, the nearest node is not tried and the caller
  // sees face 0.
  if (hint >= 1 && hint <= def->nbface) {
    walk(hint);
  } else {
    const INT_ node = otb_find(0, 0, def->x, otb, x, y, z);
    if (node < 1) {
      INT_ *m2 = nullptr;
      (void)dgeom_def_set_msrch(idef, &index, &stamp, &m2); // the counter goes back; the failure is the news
      return fail(quiet, no_node, no_node_text);
    }
    // Stops at the first success or error, so the result can depend on the order of the faces
    // around the node.
    for (INT_ k = ibfin_index[node]; k < ibfin_index[node + 1] && !found->face && !walk_error; ++k)
      walk(ibfin[k]);
  }
  // The stamp is stored even after a failed walk, since the marks were written with it. An error
  // from storing it takes precedence over the walk's own.
  INT_ *m2 = nullptr;
  if (const int status = dgeom_def_set_msrch(idef, &index, &stamp, &m2); status != 0)
    return status;
  return walk_error;
}

// Definition and face number that own face ibf of idef (itself for
// non-composites).
int owner_of(INT_ idef, INT_ itype, INT_ ibf, INT_ *jdef, INT_ *jbf)
{
  *jdef = idef;
  *jbf = ibf;
  // Relies on the composite types being numbered from DGEOM_COMPOSITE upwards. Face numbers below
  // 1 have no entry in the owner tables.
  if (itype < DGEOM_COMPOSITE || ibf < 1)
    return 0;
  INT_ index = -1, *idefibf = nullptr, *jbfibf = nullptr;
  if (const int status = dgeom_def_get_idefibf(idef, &index, &idefibf, &jbfibf); status != 0)
    return status;
  *jdef = idefibf[ibf];
  *jbf = jbfibf[ibf];
  return 0;
}

// Point of face ibf of idef at the weights.
void face_point(INT_ idef, INT_ ibf, const double w[3], double *px, double *py, double *pz)
{
  INT_ index = -1, itype = 0;
  (void)dgeom_def_get_itype(idef, &index, &itype); // found already by the search
  // Looked up anew from idef, so callers need not carry the index along.
  const DGEOM_Def_Struct *def = &dgeom_get_def_struct()[index];
  const INT_ *v = def->inibf + 3 * static_cast<std::size_t>(ibf);
  double p[3] = {0.0, 0.0, 0.0};
  // The weights are used as given and are not normalised: (0.5, 0.5, 0) gives the midpoint of the
  // first edge.
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      p[j] += w[k] * def->x[3 * static_cast<std::size_t>(v[k]) + j];
  *px = p[0];
  *py = p[1];
  *pz = p[2];
}

} // namespace

// A later call replaces the earlier function, and a null pointer empties the slot again.
void dgeom_register_cad_eval_bv_at_xyz(DGEOM_CAD_Eval_Vec_At_XYZ function)
{
  g_slots.bv_at_xyz = function;
}

void dgeom_register_cad_eval_xyz_at_xyz(DGEOM_CAD_Eval_Vec_At_XYZ function)
{
  g_slots.xyz_at_xyz = function;
}

// The two failures stay distinct: 1832 when nothing is registered, 1837 when the routine returns
// non-zero. There is no quiet mode here.
int dgeom_cad_eval_bv_at_xyz(INT_ idef, double *nx, double *ny, double *nz, double x, double y, double z)
{
  if (!g_slots.bv_at_xyz)
    return ug_error(1832, "no external CAD evaluation routine registered");
  if (g_slots.bv_at_xyz(idef, dgeom_get_ext_cad_data(), nx, ny, nz, x, y, z) != 0)
    return ug_error(1837, "error in external CAD evaluation routine");
  return 0;
}

// Same pattern as the normal wrapper, with 1835 for an empty slot and 1840 for a failing routine.
int dgeom_cad_eval_xyz_at_xyz(INT_ idef, double *px, double *py, double *pz, double x, double y, double z)
{
  if (!g_slots.xyz_at_xyz)
    return ug_error(1835, "no external CAD evaluation routine registered");
  if (g_slots.xyz_at_xyz(idef, dgeom_get_ext_cad_data(), px, py, pz, x, y, z) != 0)
    return ug_error(1840, "error in external CAD evaluation routine");
  return 0;
}

// *ibf is both the starting hint and the result, so passing back the last face makes the next
// search start there; 0 asks for a search from the nearest node. The weights belong to face *ibf
// of idef, while *jdef and *jbf name the definition and face that own it.
int dgeom_eval_ibf_at_xyz(INT_ idef, INT_ quiet, INT_ *jdef, INT_ *ibf, INT_ *jbf, double *w1, double *w2,
                          double *w3, double x, double y, double z)
{
  INT_ index = -1, itype = 0;
  if (const int status = dgeom_def_get_itype(idef, &index, &itype); status != 0)
    return status;
  Found found;
  if (const int status =
          search_faces(idef, *ibf, quiet, 1806, "unable to find given xyz location", x, y, z, &found);
      status != 0)
    return status;
  // 1806 from the search means there was no nearest node, 1807 that walks were made but none ended
  // on a face.
  if (!found.face)
    return fail(quiet, 1807, "unable to find given xyz location");
  *ibf = found.face;
  *w1 = found.w[0];
  *w2 = found.w[1];
  *w3 = found.w[2];
  return owner_of(idef, itype, found.face, jdef, jbf);
}

// Blends the normals at the three corners with the weights, so the result varies smoothly across a
// face instead of being its flat normal.
int dgeom_eval_bv_at_ibf(INT_ idef, INT_ ibf, double *nx, double *ny, double *nz, double w1, double w2,
                         double w3)
{
  INT_ index = -1, itype = 0;
  if (const int status = dgeom_def_get_itype(idef, &index, &itype); status != 0)
    return status;
  if (itype == DGEOM_CAD)
    return ug_error(1820, "unable to evaluate discrete normal vector on a CAD surface definition");
  INT_ nbe = 0, *ibfibe = nullptr, *ibfibf = nullptr, *ibfin = nullptr, *inibe_work = nullptr,
       *ibfin_index = nullptr;
  if (const int status =
          dgeom_def_get_work(idef, &index, &nbe, &ibfibe, &ibfibf, &ibfin, &inibe_work, &ibfin_index);
      status != 0)
    return status;
  const DGEOM_Def_Struct *def = &dgeom_get_def_struct()[index];
  const double w[3] = {w1, w2, w3};
  double n[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < 3; ++k) {
    // Passed by address, so each corner starts again from a fresh copy of ibf.
    INT_ start = ibf;
    double N[3] = {0.0, 0.0, 0.0};
    if (const int status = ru3_bv_ls(&start, def->inibf[3 * static_cast<std::size_t>(ibf) + k], def->nbface,
                                     ibfibf, def->inibf, N, nullptr, def->x);
        status != 0)
      return status;
    for (int j = 0; j < 3; ++j)
      n[j] += w[k] * N[j];
  }
  // A blend of unit vectors is shorter than 1: (1,0,0) and (0,1,0) at 0.5 each have length 0.707.
  // If the normals cancel, the result is the zero vector and the status is still 0.
  const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  const double s = l > 0.0 ? 1.0 / l : 0.0;
  *nx = n[0] * s;
  *ny = n[1] * s;
  *nz = n[2] * s;
  return 0;
}

// CAD definitions go to the registered routine and leave *ibf untouched; others search first and
// then blend at the face found. The owner of the face is dropped, as the normal is taken from
// idef's own faces.
int dgeom_eval_bv_at_xyz(INT_ *ibf, INT_ idef, INT_ quiet, double *nx, double *ny, double *nz, double x,
                         double y, double z)
{
  INT_ index = -1, itype = 0;
  if (const int status = dgeom_def_get_itype(idef, &index, &itype); status != 0)
    return status;
  if (itype == DGEOM_CAD)
    return dgeom_cad_eval_bv_at_xyz(idef, nx, ny, nz, x, y, z);
  INT_ jdef = 0, jbf = 0;
  double w[3];
  if (const int status = dgeom_eval_ibf_at_xyz(idef, quiet, &jdef, ibf, &jbf, &w[0], &w[1], &w[2], x, y, z);
      status != 0)
    return status;
  return dgeom_eval_bv_at_ibf(idef, *ibf, nx, ny, nz, w[0], w[1], w[2]);
}

// Moves a point onto the surface. The CAD routine is used when idef, or the owner of the face
// found in a composite, is CAD; otherwise the point comes from the face and its weights. Only
// faces owned by idef or of a non-composite heed mode.
int dgeom_eval_xyz_at_xyz(INT_ idef, INT_ mode, INT_ quiet, double *px, double *py, double *pz, double x,
                          double y, double z)
{
  INT_ index = -1, itype = 0;
  if (const int status = dgeom_def_get_itype(idef, &index, &itype); status != 0)
    return status;
  if (itype == DGEOM_CAD)
    return dgeom_cad_eval_xyz_at_xyz(idef, px, py, pz, x, y, z);
  Found found;
  // Hint 0, so each call starts at the nearest node.
  if (const int status =
          search_faces(idef, 0, quiet, 1813, "unable to find given xyz location", x, y, z, &found);
      status != 0)
    return status;
  if (!found.face)
    return fail(quiet, 1812, "error searching for given xyz location");
  INT_ jdef = idef, jbf = found.face;
  if (const int status = owner_of(idef, itype, found.face, &jdef, &jbf); status != 0)
    return status;
  double *w = found.w;
  if (jdef == idef || itype < DGEOM_COMPOSITE) {
    if (mode == 1) {
      // Drop the smallest weight (not when two share it): the point moves
      // onto the opposite edge.
      int drop = -1;
      if (w[1] > w[0] && w[0] < w[2])
        drop = 0;
      else if (w[1] < w[0] && w[1] < w[2])
        drop = 1;
      else if (w[1] > w[2] && w[0] > w[2])
        drop = 2;
      // The remaining weights are scaled back to a sum of 1: (0.1, 0.3, 0.6) becomes (0, 1/3,
      // 2/3). With (0.2, 0.2, 0.6) no weight is strictly smallest and the point stays inside.
      if (drop >= 0) {
        w[drop] = 0.0;
        const double sum = w[0] + w[1] + w[2];
        if (sum != 0.0)
          for (int k = 0; k < 3; ++k)
            w[k] /= sum;
      }
    }
    face_point(idef, found.face, w, px, py, pz);
    return 0;
  }
  INT_ jindex = -1, jtype = 0;
  if (const int status = dgeom_def_get_itype(jdef, &jindex, &jtype); status != 0)
    return status;
  // The face only served to find the owner; the point itself comes from the CAD geometry, not from
  // the flat face.
  if (jtype == DGEOM_CAD)
    return dgeom_cad_eval_xyz_at_xyz(jdef, px, py, pz, x, y, z);
  face_point(idef, found.face, w, px, py, pz);
  return 0;
}

// Returns two parameter pairs: u, v on idef and uj, vj on the definition that owns the face. They
// are equal when idef is CAD or discrete, or when no face was reported.
int dgeom_eval_uv_at_xyz(INT_ idef, INT_ *jdef, double *u, double *v, double *uj, double *vj, double x,
                         double y, double z)
{
  INT_ index = -1, itype = 0;
  if (const int status = dgeom_def_get_itype(idef, &index, &itype); status != 0)
    return status;
  if (itype == DGEOM_CAD) {
    if (const int status = dgeom_cad_eval_uv_at_xyz(idef, x, y, z, u, v); status != 0)
      return status;
    *jdef = idef;
    *uj = *u;
    *vj = *v;
    return 0;
  }
  if (itype == DGEOM_GLUE_ONLY)
    return ug_error(1823, "unable to interpolate uv location on a glue-only composite definition");
  INT_ face = 0;
  double length = 0.0;
  index = -1;
  if (const int status = dgeom_intp_uv_at_xyz(idef, &face, &index, &length, u, v, x, y, z); status != 0)
    return status;
  // Without a face number there is no owner to look up, so idef stands in for it.
  if (itype == DGEOM_DISCRETE || face < 1) {
    *jdef = idef;
    *uj = *u;
    *vj = *v;
    return 0;
  }
  INT_ jbf = 0;
  if (const int status = owner_of(idef, itype, face, jdef, &jbf); status != 0)
    return status;
  INT_ jindex = -1, jtype = 0;
  if (const int status = dgeom_def_get_itype(*jdef, &jindex, &jtype); status != 0)
    return status;
  // The owner's pair is evaluated from the same x, y, z and not converted from u, v.
  if (jtype == DGEOM_CAD)
    return dgeom_cad_eval_uv_at_xyz(*jdef, x, y, z, uj, vj);
  // Face number and index belong to the composite, so the owner is searched from fresh values.
  INT_ jface = 0;
  jindex = -1;
  return dgeom_intp_uv_at_xyz(*jdef, &jface, &jindex, &length, uj, vj, x, y, z);
}
