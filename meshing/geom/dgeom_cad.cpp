// CAD evaluator slots and the evaluation of definitions at u,v.
//
// CAD faces are evaluated by whoever filled the slots (the kernel adaptor in
// a meshing run, an analytic module in the tests); the database only hands
// over its opaque CAD data. Discrete and composite definitions are evaluated
// on their own triangulation: a walk over the faces in the u,v plane finds
// the face that holds the location, and the point is interpolated over it,
// linearly or by the face's cubic Bezier triangle. A composite face that
// came from a CAD member goes back to that member, at the member's own u,v.
#include "dgeom.h"
#include "dgeom_eval.h"
#include "dgeom_internal.h"
#include "ug2_srch.h"

namespace
{

using dgeom_detail::lookup;

// The eight slots: process-wide, empty at start, kept until registered again.
struct Slots {
  // A null slot means that no evaluator is registered, and each wrapper below tests its slot
  // before calling through it.
  DGEOM_CAD_Eval_Curv_At_UV curv_at_uv = nullptr;
  DGEOM_CAD_Eval_Edge_Arclen edge_arclen = nullptr;
  DGEOM_CAD_Eval_UV_At_T uv_at_t = nullptr;
  DGEOM_CAD_Eval_UV_At_XYZ uv_at_xyz = nullptr;
  DGEOM_CAD_Eval_UV_Bounds uv_bounds = nullptr;
  DGEOM_CAD_Eval_XYZ_At_T xyz_at_t = nullptr;
  DGEOM_CAD_Eval_XYZ_At_UV xyz_at_uv = nullptr;
  // Takes no CAD data pointer: the discrete evaluator gets the line number and t alone.
  DGEOM_Discrete_Eval_XYZ_At_T discrete_xyz_at_t = nullptr;
};
Slots slots;

// The wrappers share these texts, so the error number is what tells which evaluation failed.
const char *const no_routine = "no external CAD evaluation routine registered";
const char *const routine_error = "error in external CAD evaluation routine";

// One walk over the faces of a definition in its u,v plane with the stamp
// given. The definition must have faces, u,v and work data.
int walk(const DGEOM_Def_Struct *def, INT_ *ibf, INT_ stamp, double u, double v, double *w)
{
  // Mode and tolerances are read from the current record for each walk, so a change made with
  // dgeom_set_search_tol applies from the next search on.
  INT_ mode;
  double area_tol, bnd_rtol;
  dgeom_get_search_tol(&mode, &area_tol, &bnd_rtol);
  // *ibf comes in as a starting guess. Faces are numbered from 1 to nbface, so a 0 or a number
  // left over from a larger surface falls back to face 1 instead of indexing outside the arrays.
  if (*ibf < 1 || *ibf > def->nbface)
    *ibf = 1;
  // On return *ibf is the face where the walk ended and w holds its three weights. The callers
  // accept them only when the result is UG2_SRCH_FOUND.
  return ug2_srch(ibf, stamp, mode, def->nbface, def->ibfibf, def->inibf, area_tol, bnd_rtol, u, v,
                  def->msrch_mark, w, def->u);
}

// Everything a face search needs: work data, search markers and the current
// pass counter. *def is refreshed (a build may not move records, but the
// pointer is taken afresh all the same).
int prepare_search(INT_ idef, INT_ *index, DGEOM_Def_Struct **def, INT_ *pass)
{
  // The array addresses returned here are dropped, because walk reads the neighbour map from the
  // record itself.
  INT_ nbe, *a, *b, *c, *d, *e;
  if (int status = dgeom_def_get_work(idef, index, &nbe, &a, &b, &c, &d, &e))
    return status;
  *pass = 0;
  // The pass goes in as 0 here to obtain the current counter. After the walks the callers pass the
  // last stamp they used through the same function.
  INT_ *marks;
  if (int status = dgeom_def_set_msrch(idef, index, pass, &marks))
    return status;
  *def = &dgeom_get_def_struct()[*index];
  // *pass is the last stamp already used, so a caller starts its own walks at *pass + 1.
  return 0;
}

// x, y, z of a location found on face ibf of def with weights w: on a CAD
// member at its own u,v, else by the definition's own interpolation.
int eval_on_face(const DGEOM_Def_Struct *def, INT_ ibf, const double *w, double *x, double *y, double *z)
{
  // Without a member map the definition counts as its own member, and the test further down then
  // leads to its own interpolation.
  INT_ member_id = def->idef, jbf = ibf;
  // The two maps are used as a pair: idefibf gives the member's id and jbfibf the face number
  // inside that member. Either may still be null, as they are allocated on request by
  // dgeom_def_get_idefibf.
  if (def->itype == DGEOM_COMPOSITE && def->idefibf && def->jbfibf) {
    member_id = def->idefibf[ibf];
    jbf = def->jbfibf[ibf];
  }
  if (member_id != def->idef) {
    // An index of -1 makes lookup search by id; another value would be taken as a known position.
    INT_ m = -1;
    DGEOM_Def_Struct *member;
    if (int status = lookup(member_id, &m, &member, false))
      return status;
    // A member of another type falls through to the interpolation below, which uses the
    // composite's own nodes and coordinates.
    if (member->itype == DGEOM_CAD) {
      // The member may have lost its triangulation or been rebuilt with fewer faces, and a map
      // entry not yet filled is 0. Each of these cases must stop here, before inibf is indexed.
      if (!member->inibf || !member->u || jbf < 1 || jbf > member->nbface)
        return ug_error(1803, "unable to find given uv location");
      // Faces and nodes count from 1 with an unused slot at the front: the nodes of face 4 are
      // inibf[12] to inibf[14], and node 7 has its u,v in u[14] and u[15].
      const INT_ *nodes = &member->inibf[3 * jbf];
      double mu = 0.0, mv = 0.0;
      // The weights found on the composite face are reused corner by corner, so both faces must
      // list their corners in the same order. With weights 0.5, 0.25, 0.25 and corner u values 0,
      // 1, 2 the result is mu = 0.75.
      for (int k = 0; k < 3; ++k) {
        mu += w[k] * member->u[2 * nodes[k]];
        mv += w[k] * member->u[2 * nodes[k] + 1];
      }
      return dgeom_cad_eval_xyz_at_uv(member_id, mu, mv, x, y, z);
    }
  }
  // From here on the definition's own arrays are used, so the face number is ibf and not the
  // member's jbf.
  const INT_ *nodes = &def->inibf[3 * ibf];
  double p[3] = {0.0, 0.0, 0.0};
  // Both the flag and the data are needed; with geom at 0 the face is evaluated linearly even if
  // control points are stored.
  if (def->geom && def->geom_data) {
    // Cubic Bezier triangle, control points in stored order.
    const double w1 = w[0], w2 = w[1], w3 = w[2];
    // Terms 0 to 2 belong to the corners, 3 and 4 to the side between corners 1 and 2, 5 and 6 to
    // side 2-3, 7 and 8 to side 3-1, and 9 to the interior. They add up to (w1 + w2 + w3) cubed,
    // which is 1 for weights that sum to 1. At the centroid that is 3/27 + 18/27 + 6/27. Changing
    // the order here means changing the stored control points too.
    const double f[10] = {w1 * w1 * w1,     w2 * w2 * w2,     w3 * w3 * w3,     3 * w1 * w1 * w2,
                          3 * w1 * w2 * w2, 3 * w2 * w2 * w3, 3 * w2 * w3 * w3, 3 * w1 * w3 * w3,
                          3 * w1 * w1 * w3, 6 * w1 * w2 * w3};
    // Ten control points of three coordinates make 30 values a face, with block 0 unused: face 2
    // starts at geom_data[60].
    const double *cp = &def->geom_data[30 * ibf];
    for (int k = 0; k < 10; ++k)
      for (int c = 0; c < 3; ++c)
        p[c] += f[k] * cp[3 * k + c];
  } else {
    // Linear case: the coordinates of the three corner nodes are averaged with the weights, so a
    // weight of 1 returns that corner exactly.
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        p[c] += w[k] * def->x[3 * nodes[k] + c];
  }
  *x = p[0];
  *y = p[1];
  *z = p[2];
  return 0;
}

// Member u,v of a composite face found with weights w (for curvature).
int member_uv(const DGEOM_Def_Struct *member, INT_ jbf, const double *w, double *mu, double *mv)
{
  // Tested before the outputs are written, so after a failure *mu and *mv still hold what the
  // caller put there.
  if (!member->inibf || !member->u || jbf < 1 || jbf > member->nbface)
    return ug_error(1803, "unable to find given uv location");
  // The same corner order is assumed as in eval_on_face, since w was found on the composite face
  // and not on this one.
  const INT_ *nodes = &member->inibf[3 * jbf];
  *mu = *mv = 0.0;
  for (int k = 0; k < 3; ++k) {
    *mu += w[k] * member->u[2 * nodes[k]];
    *mv += w[k] * member->u[2 * nodes[k] + 1];
  }
  return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Slots and wrappers
// ---------------------------------------------------------------------------

void dgeom_register_cad_eval_curv_at_uv(DGEOM_CAD_Eval_Curv_At_UV f)
{
  // Registering replaces the evaluator held so far, and a null pointer returns the slot to the
  // unregistered state. The same holds for the other slots.
  slots.curv_at_uv = f;
}
void dgeom_register_cad_eval_edge_arclen(DGEOM_CAD_Eval_Edge_Arclen f)
{
  slots.edge_arclen = f;
}
void dgeom_register_cad_eval_uv_at_t(DGEOM_CAD_Eval_UV_At_T f)
{
  slots.uv_at_t = f;
}
void dgeom_register_cad_eval_uv_at_xyz(DGEOM_CAD_Eval_UV_At_XYZ f)
{
  slots.uv_at_xyz = f;
}
void dgeom_register_cad_eval_uv_bounds(DGEOM_CAD_Eval_UV_Bounds f)
{
  slots.uv_bounds = f;
}
void dgeom_register_cad_eval_xyz_at_t(DGEOM_CAD_Eval_XYZ_At_T f)
{
  slots.xyz_at_t = f;
}
void dgeom_register_cad_eval_xyz_at_uv(DGEOM_CAD_Eval_XYZ_At_UV f)
{
  slots.xyz_at_uv = f;
}
void dgeom_register_discrete_eval_xyz_at_t(DGEOM_Discrete_Eval_XYZ_At_T f)
{
  slots.discrete_xyz_at_t = f;
}

// Curvature of a CAD face at u,v. The status has three meanings: 0 for success, negative for no
// curvature at the point, and anything else for an error, so callers must not treat it as a plain
// failure flag.
int dgeom_cad_eval_curv_at_uv(INT_ iface, double u, double v, double margin, double *d1x, double *d1y,
                              double *d1z, double *d2x, double *d2y, double *d2z, double *k1, double *k2)
{
  if (!slots.curv_at_uv)
    return ug_error(1817, no_routine);
  // The evaluator reports its own errors; a negative status means no
  // curvature at that point and is the caller's to interpret.
  return slots.curv_at_uv(iface, dgeom_get_ext_cad_data(), u, v, margin, d1x, d1y, d1z, d2x, d2y, d2z, k1,
                          k2);
}

int dgeom_cad_eval_edge_arclen(INT_ iedge, double t1, double t2, double *arclen)
{
  if (!slots.edge_arclen)
    return ug_error(1854, no_routine);
  // Any non-zero status of the evaluator becomes this wrapper's own error number; the evaluator's
  // value is not passed on. The remaining wrappers do the same.
  if (slots.edge_arclen(iedge, dgeom_get_ext_cad_data(), t1, t2, arclen))
    return ug_error(1855, routine_error);
  return 0;
}

// Gives the u,v on face iface of the point at parameter t of edge iedge. The edge sense is handed
// to the evaluator unchanged, and uv must have room for two values.
int dgeom_cad_eval_uv_at_t(INT_ iface, INT_ iedge, INT_ sense, double t, double *uv)
{
  if (!slots.uv_at_t)
    return ug_error(1810, no_routine);
  if (slots.uv_at_t(iface, iedge, sense, dgeom_get_ext_cad_data(), t, uv))
    return ug_error(1811, routine_error);
  return 0;
}

// Finds u,v for a point in three steps: a guess interpolated on the face's triangulation, a
// refinement by the CAD evaluator, and a check that evaluates the refined u,v back to a point. It
// therefore needs the xyz_at_uv slot filled as well as uv_at_xyz.
int dgeom_cad_eval_uv_at_xyz(INT_ iface, double x, double y, double z, double *u, double *v)
{
  // Tested first, so that a missing evaluator is reported before the interpolation search is done.
  if (!slots.uv_at_xyz)
    return ug_error(1833, no_routine);
  INT_ ibf = 0, index = -1;
  double length = 0.0, us = 0.0, vs = 0.0;
  if (int status = dgeom_intp_uv_at_xyz(iface, &ibf, &index, &length, &us, &vs, x, y, z))
    return status;
  // The evaluator works on copies, because the interpolated us, vs must survive for the fallback
  // below.
  double uc = us, vc = vs;
  if (slots.uv_at_xyz(iface, 1, dgeom_get_ext_cad_data(), x, y, z, &uc, &vc))
    return ug_error(1838, routine_error);
  double px, py, pz;
  // The round trip is the only test of the refined answer: a zero status from the evaluator does
  // not show that it reached the right point.
  if (int status = dgeom_cad_eval_xyz_at_uv(iface, uc, vc, &px, &py, &pz))
    return status;
  // Squares are compared, which avoids a square root. With length = 2.0 the tolerance is 0.02, so
  // a point 0.03 away gives 0.0009 > 0.0004 and the interpolated u,v is returned. With length = 0
  // any measurable distance leads to the fallback.
  const double d2 = (px - x) * (px - x) + (py - y) * (py - y) + (pz - z) * (pz - z);
  const double tol = 0.01 * length;
  if (d2 > tol * tol) {
    // The kernel converged elsewhere (another sheet or a far point): the
    // interpolated location is the better answer.
    uc = us;
    vc = vs;
  }
  *u = uc;
  *v = vc;
  return 0;
}

// The outputs run maximum before minimum, u before v, in the same order as the slot's arguments.
// They are all plain double pointers, so the compiler will not notice two of them swapped.
int dgeom_cad_eval_uv_bounds(INT_ iface, double *umax, double *umin, double *vmax, double *vmin,
                             double *umax_f, double *umin_f, double *vmax_f, double *vmin_f)
{
  if (!slots.uv_bounds)
    return ug_error(1843, "no external CAD bounds evaluation routine registered");
  if (slots.uv_bounds(iface, dgeom_get_ext_cad_data(), umax, umin, vmax, vmin, umax_f, umin_f, vmax_f,
                      vmin_f))
    return ug_error(1844, "error in external CAD bounds evaluation routine");
  return 0;
}

int dgeom_cad_eval_xyz_at_t(INT_ iedge, double t, double *x, double *y, double *z)
{
  if (!slots.xyz_at_t)
    return ug_error(1856, no_routine);
  if (slots.xyz_at_t(iedge, dgeom_get_ext_cad_data(), t, x, y, z))
    return ug_error(1857, routine_error);
  return 0;
}

// The single way to a CAD point: the batch and single evaluations, composite members and the round
// trip in dgeom_cad_eval_uv_at_xyz all pass through here.
int dgeom_cad_eval_xyz_at_uv(INT_ iface, double u, double v, double *x, double *y, double *z)
{
  if (!slots.xyz_at_uv)
    return ug_error(1834, no_routine);
  if (slots.xyz_at_uv(iface, dgeom_get_ext_cad_data(), u, v, x, y, z))
    return ug_error(1839, routine_error);
  return 0;
}

int dgeom_discrete_eval_xyz_at_t(INT_ iline, double t, double *x, double *y, double *z)
{
  if (!slots.discrete_xyz_at_t)
    return ug_error(1852, "no external discrete evaluation routine registered");
  if (slots.discrete_xyz_at_t(iline, t, x, y, z))
    return ug_error(1853, "error in external discrete evaluation routine");
  return 0;
}

// ---------------------------------------------------------------------------
// Evaluation on definitions
// ---------------------------------------------------------------------------

int dgeom_eval_ibf_at_uv(INT_ idef, double u, double v, INT_ *ibf, INT_ *idef_member, INT_ *jbf, double *w1,
                         double *w2, double *w3)
{
  INT_ index = -1;
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, &index, &def, false))
    return status;
  // The walk needs faces with u,v, so this is tested before work data is built. The type is not
  // tested: a CAD definition with a triangulation can be searched too.
  if (def->nbface < 1 || !def->u || !def->inibf)
    return ug_error(1803, "unable to find given uv location");
  INT_ pass;
  if (int status = prepare_search(idef, &index, &def, &pass))
    return status;
  // A stamp one above the stored counter cannot match marks left in msrch_mark by earlier walks,
  // so the markers need no clearing. With a counter of 7 this walk uses 8.
  const INT_ stamp = pass + 1;
  double w[3];
  const INT_ found = walk(def, ibf, stamp, u, v, w);
  // The stamp is stored before the result is judged. If a failed walk returned without storing it,
  // the next search would use the same stamp and meet this walk's marks as its own.
  INT_ used = stamp, *marks;
  if (int status = dgeom_def_set_msrch(idef, &index, &used, &marks))
    return status;
  // A nearest face outside the tolerances does not hold the location.
  if (found != UG2_SRCH_FOUND)
    return ug_error(1803, "unable to find given uv location");
  def = &dgeom_get_def_struct()[index];
  *idef_member = def->idef;
  *jbf = *ibf;
  // On a composite the face is also reported as member and face within the member; otherwise the
  // caller gets the definition's own id and *jbf equal to *ibf. The weights hold for both faces.
  if (def->itype == DGEOM_COMPOSITE && def->idefibf && def->jbfibf) {
    *idef_member = def->idefibf[*ibf];
    *jbf = def->jbfibf[*ibf];
  }
  *w1 = w[0];
  *w2 = w[1];
  *w3 = w[2];
  return 0;
}

// Chooses the evaluation by type: CAD definitions go to the registered evaluator without a search,
// discrete and composite ones are searched and interpolated.
int dgeom_eval_xyz_at_uv(INT_ idef, double u, double v, double *x, double *y, double *z)
{
  INT_ index = -1;
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, &index, &def, false))
    return status;
  if (def->itype == DGEOM_CAD)
    return dgeom_cad_eval_xyz_at_uv(idef, u, v, x, y, z);
  if (def->itype != DGEOM_DISCRETE && def->itype != DGEOM_COMPOSITE)
    return ug_error(1824, "unable to evaluate xyz location on a glue only composite definition");
  INT_ ibf = 1, member, jbf;
  double w[3];
  // Member and member face are not used afterwards, as eval_on_face reads the maps itself from
  // ibf.
  if (int status = dgeom_eval_ibf_at_uv(idef, u, v, &ibf, &member, &jbf, &w[0], &w[1], &w[2]))
    return status;
  def = &dgeom_get_def_struct()[index];
  return eval_on_face(def, ibf, w, x, y, z);
}

// Evaluates n points with a single preparation. Both arrays count points from 1: point 1 is read
// from uv[2], uv[3] and written to xyz[3] to xyz[5]. On an error the points already evaluated stay
// written.
int dgeom_eval_xyz_at_uv_n(INT_ idef, INT_ *index, INT_ n, const double *uv, double *xyz)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->itype == DGEOM_CAD) {
    for (INT_ i = 1; i <= n; ++i)
      if (int status = dgeom_cad_eval_xyz_at_uv(idef, uv[2 * i], uv[2 * i + 1], &xyz[3 * i], &xyz[3 * i + 1],
                                                &xyz[3 * i + 2]))
        return status;
    return 0;
  }
  // Comes before the test of n, so a glue-only composite is refused even for an empty list.
  if (def->itype != DGEOM_DISCRETE && def->itype != DGEOM_COMPOSITE)
    return ug_error(1825, "unable to evaluate in mapped space on a glue-only composite");
  // An empty list succeeds here even on a definition without faces, and no work data is built for
  // it.
  if (n < 1)
    return 0;
  if (def->nbface < 1 || !def->u || !def->inibf)
    return ug_error(1815, "unable to find given uv location");
  INT_ pass;
  if (int status = prepare_search(idef, index, &def, &pass))
    return status;
  // ibf is carried from point to point, so each walk starts at the face of the point before it.
  // Points listed in a spatially coherent order need short walks.
  INT_ ibf = 1, stamp = pass;
  int status = 0;
  for (INT_ i = 1; i <= n && status == 0; ++i) {
    // Each point needs a stamp of its own, or the marks of the previous walk would block this one.
    // With a counter of 7 and three points the stamps are 8, 9 and 10, and 10 is stored at the
    // end.
    ++stamp;
    double w[3];
    if (walk(def, &ibf, stamp, uv[2 * i], uv[2 * i + 1], w) != UG2_SRCH_FOUND) {
      status = ug_error(1815, "unable to find given uv location");
      break;
    }
    status = eval_on_face(def, ibf, w, &xyz[3 * i], &xyz[3 * i + 1], &xyz[3 * i + 2]);
    // The pointer is taken again because eval_on_face may have run a registered evaluator, which
    // is outside the control of this loop.
    def = &dgeom_get_def_struct()[*index];
  }
  INT_ *marks;
  // Runs after a failed point too, so that the stamps used are counted. The error of the
  // evaluation takes precedence over one from storing the counter.
  if (int s = dgeom_def_set_msrch(idef, index, &stamp, &marks))
    return status ? status : s;
  return status;
}

int dgeom_discrete_eval_curv_at_uv(INT_ idef, double u, double v, double *d1x, double *d1y, double *d1z,
                                   double *d2x, double *d2y, double *d2z, double *k1, double *k2)
{
  INT_ index = -1;
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, &index, &def, false))
    return status;
  // Tested before the search, so a definition without curvature fails at once with its own error
  // number.
  if (!def->curv)
    return ug_error(1859, "curvature data of the surface definition are not set");
  INT_ ibf = 1, member, jbf;
  double w[3];
  if (int status = dgeom_eval_ibf_at_uv(idef, u, v, &ibf, &member, &jbf, &w[0], &w[1], &w[2]))
    return status;
  def = &dgeom_get_def_struct()[index];
  // The definition's own face ibf is used rather than the member's jbf, because curv is indexed by
  // this definition's nodes.
  const INT_ *nodes = &def->inibf[3 * ibf];
  *k1 = *k2 = 0.0;
  // Each node has eight values, with k1 at offset 0 and k2 at offset 4: node 5 is read at curv[40]
  // and curv[44]. Both are averaged linearly over the face.
  for (int k = 0; k < 3; ++k) {
    *k1 += w[k] * def->curv[8 * nodes[k]];
    *k2 += w[k] * def->curv[8 * nodes[k] + 4];
  }
  *d1x = *d2x = 1.0;
  *d1y = *d1z = *d2y = *d2z = 0.0;
  return 0;
}

// Passes CAD and discrete definitions straight on. A composite is searched for the face holding
// u,v, and the curvature is then evaluated on the member that face came from.
int dgeom_eval_curv_at_uv(INT_ idef, double u, double v, double margin, double *d1x, double *d1y, double *d1z,
                          double *d2x, double *d2y, double *d2z, double *k1, double *k2)
{
  INT_ index = -1;
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, &index, &def, false))
    return status;
  if (def->itype == DGEOM_CAD)
    return dgeom_cad_eval_curv_at_uv(idef, u, v, margin, d1x, d1y, d1z, d2x, d2y, d2z, k1, k2);
  if (def->itype == DGEOM_DISCRETE)
    return dgeom_discrete_eval_curv_at_uv(idef, u, v, d1x, d1y, d1z, d2x, d2y, d2z, k1, k2);
  if (def->itype != DGEOM_COMPOSITE)
    return ug_error(1846, "evaluation of curvature on a glue only composite definition is not available");
  INT_ ibf = 1, member_id, jbf;
  double w[3];
  if (int status = dgeom_eval_ibf_at_uv(idef, u, v, &ibf, &member_id, &jbf, &w[0], &w[1], &w[2]))
    return status;
  // The search reports the composite itself when its member maps are missing; there is then no
  // member to ask.
  if (member_id == idef)
    return ug_error(1845, "unknown composite definition type for curvature evaluation");
  INT_ m = -1;
  DGEOM_Def_Struct *member;
  if (int status = lookup(member_id, &m, &member, false))
    return status;
  double mu = 0.0, mv = 0.0;
  // The composite's u,v plane is not the member's, so the location has to be converted before the
  // member can be asked.
  if (int status = member_uv(member, jbf, w, &mu, &mv))
    return status;
  if (member->itype == DGEOM_CAD)
    return dgeom_cad_eval_curv_at_uv(member_id, mu, mv, margin, d1x, d1y, d1z, d2x, d2y, d2z, k1, k2);
  // This searches the member's own triangulation again at mu, mv, and fails if the member has no
  // curvature data.
  return dgeom_discrete_eval_curv_at_uv(member_id, mu, mv, d1x, d1y, d1z, d2x, d2y, d2z, k1, k2);
}

int dgeom_eval_uv_bounds(INT_ idef, double *umax, double *umin, double *vmax, double *vmin, double *umax_f,
                         double *umin_f, double *vmax_f, double *vmin_f)
{
  INT_ index = -1;
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, &index, &def, false))
    return status;
  *umax = *vmax = *umax_f = *vmax_f = 1.0;
  *umin = *vmin = *umin_f = *vmin_f = 0.0;
  // Definitions other than CAD ones are reported as the unit square. The outputs are filled with
  // it before this test, but not when the look-up fails.
  if (def->itype != DGEOM_CAD)
    return 0;
  return dgeom_cad_eval_uv_bounds(idef, umax, umin, vmax, vmin, umax_f, umin_f, vmax_f, vmin_f);
}

// Kind 1 selects a CAD edge; any other value is taken as a discrete line. The id goes to the
// evaluator unchanged.
int dgeom_eval_xyz_at_t(INT_ kind, INT_ id, double t, double *x, double *y, double *z)
{
  if (kind == 1)
    return dgeom_cad_eval_xyz_at_t(id, t, x, y, z);
  return dgeom_discrete_eval_xyz_at_t(id, t, x, y, z);
}
