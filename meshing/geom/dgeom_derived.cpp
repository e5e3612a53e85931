// Data derived from a definition's surface: the work data (boundary edges,
// face neighbours, faces around each node), the node spacing, the oct-tree
// bins over the nodes, and the two u,v maps of discrete and composite
// surfaces: a best-fit plane, or a rectangle spanned by four boundary
// corners. Everything here is built on first request and discarded by
// dgeom_def_mod and its relatives when the surface changes.
#include <cmath>

#include "dgeom.h"
#include "dgeom_eval.h"
#include "dgeom_internal.h"
#include "ru3_surf.h"
#include "ug2.h"

namespace
{

using dgeom_detail::lookup;

// Sizes the 1-based arrays used throughout: slot 0 is spare, so n entries take n + 1 elements. A
// negative count is treated as zero, so n = -3 still yields one element and the writes to slot 0
// stay in bounds.
std::size_t n1(INT_ n)
{
  return static_cast<std::size_t>(n > 0 ? n : 0) + 1;
}

// Gives the field ownership of the new array and releases the one it held. Handing back the
// pointer already stored is harmless, because equal pointers skip the free.
void replace(INT_ *&field, INT_ *value)
{
  if (field && field != value)
    ug_free(field);
  field = value;
}

} // namespace

// On success the definition owns all five arrays and the caller must not free them. A failed
// lookup stores nothing.
int dgeom_def_set_work_struct(INT_ idef, INT_ *index, INT_ nbedge_work, INT_ *ibfibe, INT_ *ibfibf,
                              INT_ *ibfin, INT_ *inibe_work, INT_ *ibfin_index)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  def->work_set = 1;
  def->nbedge_work = nbedge_work;
  replace(def->ibfibe, ibfibe);
  replace(def->ibfibf, ibfibf);
  replace(def->ibfin, ibfin);
  replace(def->inibe_work, inibe_work);
  replace(def->ibfin_index, ibfin_index);
  return 0;
}

// Rebuilds the work data unconditionally; the getters below decide whether a build is needed.
// Edges, face neighbours and faces around nodes come from a single ru3_inibe call, so their
// numbering is consistent and they are stored as one set.
int dgeom_set_work(INT_ idef, INT_ *index)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  const INT_ nbface = def->nbface;
  const INT_ nnode = def->nnode;

  // A glue-only composite carries the BC flags of its members, so that the
  // boundary of transparent members is found as such.
  ug_unique_ptr<INT_> ibcibf;
  if (def->itype == DGEOM_GLUE_ONLY && def->idefibf) {
    INT_ err = 0;
    ibcibf.reset(ug_alloc_array<INT_>(&err, n1(nbface)));
    if (err)
      return ug_error(101804, "unable to allocate required memory");
    ibcibf.get()[0] = 0;
    INT_ last_id = 0, last_ibc = 0;
    // The flag of the last member is kept, so a member is looked up only when the id differs from
    // that of the previous face. Ids 5, 5, 7 cost two lookups. The f == 1 test forces the first
    // lookup whatever the id is.
    for (INT_ f = 1; f <= nbface; ++f) {
      const INT_ id = def->idefibf[f];
      if (f == 1 || id != last_id) {
        // A separate index is passed here so that the composite's own *index, used again after the
        // loop, is not overwritten by the member's.
        INT_ m = -1;
        DGEOM_Def_Struct *member;
        if (int status = lookup(id, &m, &member, false))
          return status;
        last_id = id;
        last_ibc = member->ibc;
      }
      ibcibf.get()[f] = last_ibc;
    }
    // Taken from the table again, so that nothing below relies on a pointer obtained before the
    // member lookups.
    def = &dgeom_get_def_struct()[*index];
  }

  INT_ nbe = 0;
  INT_ *ibfibe = nullptr, *ibfibf = nullptr, *ibfin = nullptr, *inibe = nullptr, *ibfin_index = nullptr;
  const int status = ru3_inibe(0, &nbe, nbface, nnode, ibcibf.get(), &ibfibe, &ibfibf, &ibfin, &inibe,
                               def->inibf, &ibfin_index);
  // Nothing has been handed to the definition yet, so arrays from a partly completed build are
  // released here and any earlier work data stays in place.
  if (status) {
    ug_free(ibfibe);
    ug_free(ibfibf);
    ug_free(ibfin);
    ug_free(inibe);
    ug_free(ibfin_index);
    return status;
  }
  return dgeom_def_set_work_struct(idef, index, nbe, ibfibe, ibfibf, ibfin, inibe, ibfin_index);
}

// Returns what is stored without building anything. The pointers are borrowed: they belong to the
// definition and are freed when new work data replaces them.
int dgeom_def_get_work_i(INT_ idef, INT_ *index, INT_ *nbedge_work, INT_ **ibfibe, INT_ **ibfibf,
                         INT_ **ibfin, INT_ **inibe_work, INT_ **ibfin_index)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *nbedge_work = def->nbedge_work;
  *ibfibe = def->ibfibe;
  *ibfibf = def->ibfibf;
  *ibfin = def->ibfin;
  *inibe_work = def->inibe_work;
  *ibfin_index = def->ibfin_index;
  return 0;
}

int dgeom_def_get_work(INT_ idef, INT_ *index, INT_ *nbedge_work, INT_ **ibfibe, INT_ **ibfibf, INT_ **ibfin,
                       INT_ **inibe_work, INT_ **ibfin_index)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->work_set == 0)
    if (int status = dgeom_set_work(idef, index))
      return status;
  return dgeom_def_get_work_i(idef, index, nbedge_work, ibfibe, ibfibf, ibfin, inibe_work, ibfin_index);
}

int dgeom_def_get_inibe_work(INT_ idef, INT_ *index, INT_ *nbedge_work, INT_ **inibe_work)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  // Unlike dgeom_def_get_work, a definition without faces is not an error or a trigger here: the
  // build is skipped and the stored count and pointer are returned as they are.
  if (def->work_set == 0 && def->nbface != 0) {
    if (int status = dgeom_set_work(idef, index))
      return status;
    def = &dgeom_get_def_struct()[*index];
  }
  *nbedge_work = def->nbedge_work;
  *inibe_work = def->inibe_work;
  return 0;
}

int dgeom_get_face_spacing(INT_ nnode, INT_ nbface, const INT_ *inibf, const double *x, double **dx)
{
  INT_ err = 0;
  ug_unique_ptr<INT_> count(ug_alloc_array<INT_>(&err, n1(nnode)));
  double *spacing = ug_alloc_array<double>(&err, n1(nnode));
  *dx = spacing;
  // The array is published through *dx before this test, so a caller can release it after a
  // failure, as dgeom_def_set_dx does.
  if (err)
    return ug_error(101829, "unable to allocate required memory");
  spacing[0] = 0.0;
  // ru3_df fills the spacing from the faces around each node; count is only its scratch array and
  // is dropped on return.
  ru3_df(nbface, nnode, 0, nullptr, inibf, nullptr, count.get(), x, spacing, 1.0, 1.0, 0.0);
  return 0;
}

int dgeom_def_set_dx(INT_ idef, INT_ *index)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  ug_free(def->dx);
  // The field is cleared before the computation, so a failure leaves null rather than a freed
  // pointer, and the next dgeom_def_get_dx tries again.
  def->dx = nullptr;
  double *dx = nullptr;
  const int status = dgeom_get_face_spacing(def->nnode, def->nbface, def->inibf, def->x, &dx);
  if (status) {
    ug_free(dx);
    return status;
  }
  def->dx = dx;
  return 0;
}

int dgeom_def_get_dx(INT_ idef, INT_ *index, double **dx)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  // A null pointer is itself the "not built" state here; there is no separate flag as there is for
  // the work data and the oct-tree.
  if (!def->dx)
    if (int status = dgeom_def_set_dx(idef, index))
      return status;
  *dx = def->dx;
  return 0;
}

// Takes ownership of the tree and frees the previous one, unless the same tree is passed in again.
// The flag is set even for a null tree, so dgeom_def_get_otb will then return null without
// building.
int dgeom_def_set_otb_struct(INT_ idef, INT_ *index, OTB_Struct *otb)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->otb != otb)
    otb_free(def->otb);
  def->otb_set = 1;
  def->otb = otb;
  return 0;
}

int dgeom_def_set_otb(INT_ idef, INT_ *index)
{
  double *dx;
  // The spacing must exist first, since the tree is created from it together with the coordinates.
  // This call also settles *index, which the direct table access below relies on.
  if (int status = dgeom_def_get_dx(idef, index, &dx))
    return status;
  const DGEOM_Def_Struct *def = &dgeom_get_def_struct()[*index];
  INT_ node_limit, node_limit_min;
  double size_factor;
  dgeom_get_otb_params(&node_limit, &node_limit_min, &size_factor);
  OTB_Struct *otb = nullptr;
  if (int status = otb_create(0, def->nnode, node_limit, dx, def->x, &otb, size_factor))
    return status;
  return dgeom_def_set_otb_struct(idef, index, otb);
}

int dgeom_def_get_otb(INT_ idef, INT_ *index, OTB_Struct **otb)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->otb_set == 0) {
    if (int status = dgeom_def_set_otb(idef, index))
      return status;
    def = &dgeom_get_def_struct()[*index];
  }
  *otb = def->otb;
  return 0;
}

// Copies the definition's own boundary edges, ids and u,v values into fresh arrays and hands them
// to dgeom_def_set_bgen, after dropping any earlier boundary data.
int dgeom_def_copy_bnd(INT_ idef, INT_ *index)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  (void)dgeom_def_free_bgen(idef, index);
  if (def->work_set == 0 && def->nbface != 0) {
    if (int status = dgeom_set_work(idef, index))
      return status;
    def = &dgeom_get_def_struct()[*index];
  }
  const INT_ n = def->nbedge;
  INT_ err = 0;
  INT_ *ids = def->idibe ? ug_alloc_array<INT_>(&err, n1(n)) : nullptr;
  // Edge e uses slots 2e and 2e + 1, so three edges occupy slots 2 to 7 and need 2 * (3 + 1) = 8
  // elements. The u,v array is laid out the same way.
  INT_ *edges = ug_alloc_array<INT_>(&err, 2 * n1(n));
  double *uv = ug_alloc_array<double>(&err, 2 * n1(n));
  if (err) {
    ug_free(ids);
    ug_free(edges);
    ug_free(uv);
    return ug_error(101815, "unable to allocate required memory");
  }
  if (ids) {
    ids[0] = 0;
    ug_copy_int(1, n, def->idibe, ids);
  }
  edges[0] = edges[1] = 0;
  uv[0] = uv[1] = 0.0;
  if (def->inibe)
    ug_copy_int(2, 2 * n + 1, def->inibe, edges);
  if (def->u)
    ug_copy_double(2, 2 * n + 1, def->u, uv);
  return dgeom_def_set_bgen(idef, index, n, ids, edges, uv);
}

// ---------------------------------------------------------------------------
// Best-fit plane
// ---------------------------------------------------------------------------

int dgeom_set_proj_uv(INT_ nbface, INT_ nnode, const INT_ *inibf, INT_ *mark, double quality_angle,
                      double area_tol, double *proj_uv, double *u, const double *x)
{
  const bool marking = mark != nullptr;
  // A zero angle turns off this check on the 3D faces as well as the later one on the projected
  // faces. The presence of mark also selects which error number is reported.
  if (quality_angle != 0.0) {
    // The face-angle check answers -1 without marking: any non-zero answer
    // is a face beyond the quality angle.
    const int q = ru3_chkbq(marking ? 1 : 0, 0, nbface, inibf, mark, x, quality_angle, 0.0);
    if (q != 0) {
      if (marking)
        return ug_error(201801, "unable to project surface to a plane without producing low-quality faces");
      return ug_error(1826, "unable to project surface to a plane without producing low-quality faces");
    }
  }
  // The plane passes through the plain average of the nodes. With no nodes the origin stays at
  // zero and the division is skipped.
  double o[3] = {0.0, 0.0, 0.0};
  for (INT_ n = 1; n <= nnode; ++n)
    for (int k = 0; k < 3; ++k)
      o[k] += x[3 * n + k];
  if (nnode > 0)
    for (double &c : o)
      c /= nnode;
  double nv[3] = {0.0, 0.0, 0.0};
  for (INT_ f = 1; f <= nbface; ++f) {
    double a, b, c;
    ru3_bfv_i(f, inibf, &a, &b, &c, x);
    // A single face with a non-finite vector would turn the whole sum into NaN, so it is left out.
    if (std::isfinite(a) && std::isfinite(b) && std::isfinite(c)) {
      nv[0] += a;
      nv[1] += b;
      nv[2] += c;
    }
  }
  // Face vectors can cancel, as on a closed surface. The normal then stays zero, both in-plane
  // axes come out zero too, and dgeom_def_get_proj_uv reports -1 for such axes.
  const double len = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
  if (len > 0.0)
    for (double &c : nv)
      c /= len;
  // Reference axis: the coordinate axis least aligned with the normal.
  double a[3] = {0.0, 0.0, 0.0};
  // The smallest component of a unit normal is at most 1/sqrt(3), so its cross product with that
  // axis has length at least sqrt(2/3), about 0.82, and normalising it is well conditioned.
  const double ax = std::fabs(nv[0]), ay = std::fabs(nv[1]), az = std::fabs(nv[2]);
  if (ax <= ay && ax <= az)
    a[0] = 1.0;
  else if (ay <= az)
    a[1] = 1.0;
  else
    a[2] = 1.0;
  // e2 = normal x a and e1 = e2 x normal, so e1, e2 and the normal form a right-handed set and u,v
  // keeps the orientation of the faces. For a normal of (0,0,1), a is (1,0,0), e2 is (0,1,0) and
  // e1 is (1,0,0): u follows x and v follows y.
  double e2[3] = {nv[1] * a[2] - nv[2] * a[1], nv[2] * a[0] - nv[0] * a[2], nv[0] * a[1] - nv[1] * a[0]};
  const double l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
  if (l2 > 0.0)
    for (double &c : e2)
      c /= l2;
  const double e1[3] = {e2[1] * nv[2] - e2[2] * nv[1], e2[2] * nv[0] - e2[0] * nv[2],
                        e2[0] * nv[1] - e2[1] * nv[0]};
  // Layout of the twelve values: normal, e1, e2, origin, three each. They are written before the
  // projected faces are checked, so they are filled even when an error is returned below.
  for (int k = 0; k < 3; ++k) {
    proj_uv[k] = nv[k];
    proj_uv[3 + k] = e1[k];
    proj_uv[6 + k] = e2[k];
    proj_uv[9 + k] = o[k];
  }
  // Without a u array only the plane is wanted, and the checks on projected faces are skipped.
  if (!u)
    return 0;
  for (INT_ n = 1; n <= nnode; ++n) {
    const double d[3] = {x[3 * n] - o[0], x[3 * n + 1] - o[1], x[3 * n + 2] - o[2]};
    u[2 * n] = e1[0] * d[0] + e1[1] * d[1] + e1[2] * d[2];
    u[2 * n + 1] = e2[0] * d[0] + e2[1] * d[1] + e2[2] * d[2];
  }
  // The area check takes precedence; the 2D angle check runs only when the area tolerance is zero.
  // Only a positive answer counts as failure here, whereas the 3D check above fails on any
  // non-zero one.
  if (area_tol != 0.0) {
    if (ug2_chkarea(0, nbface, inibf, mark, u, area_tol) > 0) {
      if (marking)
        return ug_error(201802,
                        "unable to project surface to a plane without producing negative area face(s)");
      return ug_error(1818, "unable to project surface to a plane without producing negative area face(s)");
    }
  } else if (quality_angle != 0.0) {
    if (ug2_chkq(0, nbface, inibf, mark, u, quality_angle) > 0) {
      if (marking)
        return ug_error(201803, "unable to project surface to a plane without producing low-quality faces");
      return ug_error(1827, "unable to project surface to a plane without producing low-quality faces");
    }
  }
  return 0;
}

int dgeom_def_set_proj_uv(INT_ idef, INT_ *index, double quality_angle)
{
  INT_ itype, nbedge, nbface, nnode;
  INT_ *idibe, *inibe, *inibf, *idibf;
  double *u, *x;
  if (int status = dgeom_def_get(idef, index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf,
                                 &idibf, &u, &x))
    return status;
  if (itype != DGEOM_DISCRETE && itype != DGEOM_COMPOSITE)
    return ug_error(1814, "uv projection mapping restricited to discrete surface definitions only");
  INT_ mode;
  double area_tol, bnd_rtol;
  dgeom_get_search_tol(&mode, &area_tol, &bnd_rtol);
  // A local copy, so that a rejected projection leaves the stored axes and map type unchanged.
  double proj[12];
  if (int status = dgeom_set_proj_uv(nbface, nnode, inibf, nullptr, quality_angle, area_tol, proj, u, x))
    return status;
  DGEOM_Def_Struct *def = &dgeom_get_def_struct()[*index];
  // Type 2 is the plane and type 1 the four-corner rectangle. Each getter tests for its own type,
  // so setting one map retires the other.
  def->m_uv_type = 2;
  for (int k = 0; k < 12; ++k)
    def->proj_uv[k] = proj[k];
  return 0;
}

int dgeom_def_get_proj_uv(INT_ idef, INT_ *index, double *proj_uv)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  const bool mapped = def->m_uv_type == 2 && (def->itype == DGEOM_DISCRETE || def->itype == DGEOM_COMPOSITE);
  for (int k = 0; k < 12; ++k)
    proj_uv[k] = mapped ? def->proj_uv[k] : 0.0;
  // Only the normal and the two in-plane axes are tested. The origin may legitimately be zero, so
  // it is not.
  for (int axis = 0; axis < 3; ++axis)
    if (proj_uv[3 * axis] == 0.0 && proj_uv[3 * axis + 1] == 0.0 && proj_uv[3 * axis + 2] == 0.0)
      return -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Four corners
// ---------------------------------------------------------------------------

int dgeom_find_uv_corners(INT_ nbedge, INT_ nnode, double angle, const INT_ *ibfibe, const INT_ *inibe,
                          const INT_ *inibf, const double *x, INT_ *corners)
{
  (void)nnode;
  // Corners are picked greedily: four walks along the boundary, each taking the sharpest
  // acceptable turn not yet chosen. They are zeroed first so that failures return no partial set.
  for (int k = 0; k < 4; ++k)
    corners[k] = 0;
  if (nbedge < 1)
    return -1;
  INT_ err = 0;
  ug_unique_ptr<INT_> next(ug_alloc_array<INT_>(&err, n1(nbedge)));
  ug_unique_ptr<INT_> prev(ug_alloc_array<INT_>(&err, n1(nbedge)));
  if (err)
    return ug_error(101811, "unable to allocate required memory");
  INT_ *nx = next.get(), *pv = prev.get();
  ug_set_int(0, nbedge, 0, nx);
  ug_set_int(0, nbedge, 0, pv);
  {
    // Edges by their first node, to link each edge to its successor.
    ug_unique_ptr<INT_> first_of(
        static_cast<INT_ *>(ug_calloc(&err, static_cast<std::size_t>(nnode) + 1, sizeof(INT_))));
    if (err)
      return ug_error(101811, "unable to allocate required memory");
    // Zero means no edge starts at the node. If several edges start at one node, the last one
    // wins, so the walk follows only one branch there.
    for (INT_ e = 1; e <= nbedge; ++e) {
      const INT_ a = inibe[2 * e];
      if (a >= 1 && a <= nnode)
        first_of.get()[a] = e;
    }
    for (INT_ e = 1; e <= nbedge; ++e) {
      const INT_ b = inibe[2 * e + 1];
      const INT_ s = (b >= 1 && b <= nnode) ? first_of.get()[b] : 0;
      nx[e] = s;
      if (s)
        pv[s] = e;
    }
  }
  const double ca = std::cos(angle * M_PI / 180.0);
  // The measure is -cos|cos| of the angle between successive edge directions, a signed square that
  // avoids roots and grows with the turn. The angle is thus the smallest turn accepted: 60 degrees
  // gives -0.25, so a square corner (0) passes and a 30 degree turn (-0.75) does not.
  const double threshold = -ca * std::fabs(ca);

  // Turn measure at the node where edge a ends and edge b begins; a value
  // below -1 marks a turn that does not count (reflex or degenerate).
  auto measure = [&](INT_ ea, INT_ eb) {
    const INT_ p0 = inibe[2 * ea], p1 = inibe[2 * ea + 1], p2 = inibe[2 * eb + 1];
    double va[3], vb[3];
    for (int k = 0; k < 3; ++k) {
      va[k] = x[3 * p1 + k] - x[3 * p0 + k];
      vb[k] = x[3 * p2 + k] - x[3 * p1 + k];
    }
    const double aa = va[0] * va[0] + va[1] * va[1] + va[2] * va[2];
    const double bb = vb[0] * vb[0] + vb[1] * vb[1] + vb[2] * vb[2];
    // A zero-length edge has no direction, and the final division needs both lengths to be
    // positive.
    if (aa <= 0.0 || bb <= 0.0)
      return -2.0;
    double na[3], nb[3];
    ru3_bfv_i(ibfibe[ea], inibf, &na[0], &na[1], &na[2], x);
    ru3_bfv_i(ibfibe[eb], inibf, &nb[0], &nb[1], &nb[2], x);
    const double cr[3] = {va[1] * vb[2] - va[2] * vb[1], va[2] * vb[0] - va[0] * vb[2],
                          va[0] * vb[1] - va[1] * vb[0]};
    // The cross product of the edges is compared with the summed normals of their two faces, so
    // the sign tells whether the boundary turns towards the surface's interior side. The negated
    // test below also rejects NaN, and a straight continuation, whose cross product is zero.
    const double convex = cr[0] * (na[0] + nb[0]) + cr[1] * (na[1] + nb[1]) + cr[2] * (na[2] + nb[2]);
    if (!(convex > 0.0))
      return -2.0;
    const double d = va[0] * vb[0] + va[1] * vb[1] + va[2] * vb[2];
    return -d * std::fabs(d) / (aa * bb);
  };

  INT_ pos[4];
  for (int c = 0; c < 4; ++c) {
    INT_ best = 0, best_pos = 0;
    double best_m = -3.0;
    INT_ e = 1, p = 0;
    // Nodes in loop order from the end node of edge 1.
    for (INT_ steps = 0; steps <= nbedge; ++steps) {
      const INT_ s = nx[e];
      if (!s)
        break;
      const INT_ node = inibe[2 * e + 1];
      const double m = measure(e, s);
      bool taken = false;
      for (int k = 0; k < c; ++k)
        taken = taken || corners[k] == node;
      // The strict comparison lets the first of equally sharp nodes in loop order win. Rejected
      // turns score -2, below any threshold, which lies between -1 and 1.
      if (!taken && m >= threshold && m > best_m) {
        best_m = m;
        best = node;
        best_pos = p;
      }
      ++p;
      e = s;
      if (e == 1)
        break;
    }
    // Fewer than four acceptable turns means no rectangle; corners found so far are cleared.
    if (!best) {
      for (int k = 0; k < 4; ++k)
        corners[k] = 0;
      return -1;
    }
    corners[c] = best;
    pos[c] = best_pos;
  }
  // Loop order.
  for (int i = 1; i < 4; ++i)
    for (int j = i; j > 0 && pos[j - 1] > pos[j]; --j) {
      // Corners were found sharpest first, so they are sorted by walk position, each moving with
      // its position. Positions 5, 1, 9, 3 end as 1, 3, 5, 9.
      std::swap(pos[j - 1], pos[j]);
      std::swap(corners[j - 1], corners[j]);
    }
  return 0;
}

// Stores only the corner nodes and the map type; u is not changed here. An unsuitable surface type
// gives a plain -1, where the plane version raises an error.
int dgeom_def_set_rect_uv(INT_ idef, INT_ *index, double angle)
{
  INT_ itype, nbedge, nbface, nnode;
  INT_ *idibe, *inibe, *inibf, *idibf;
  double *u, *x;
  if (int status = dgeom_def_get(idef, index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf,
                                 &idibf, &u, &x))
    return status;
  if (itype != DGEOM_DISCRETE && itype != DGEOM_COMPOSITE)
    return -1;
  INT_ nbe;
  INT_ *ibfibe, *ibfibf, *ibfin, *inibe_work, *ibfin_index;
  if (int status = dgeom_def_get_work(idef, index, &nbe, &ibfibe, &ibfibf, &ibfin, &inibe_work, &ibfin_index))
    return status;
  INT_ corners[4];
  // The edges and their faces must both come from the work data, because the search uses one edge
  // number for both arrays.
  if (int status = dgeom_find_uv_corners(nbe, nnode, angle, ibfibe, inibe_work, inibf, x, corners))
    return status;
  // Reached only when all four corners exist, so a failed search keeps the previous map.
  DGEOM_Def_Struct *def = &dgeom_get_def_struct()[*index];
  def->m_uv_type = 1;
  for (int k = 0; k < 4; ++k)
    def->uv_corners[k] = corners[k];
  return 0;
}

// Returns the corners in loop order, or four zeros and -1 when the rectangle map is not the
// current one.
int dgeom_def_get_uv_corners(INT_ idef, INT_ *index, INT_ *c1, INT_ *c2, INT_ *c3, INT_ *c4)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  const bool mapped = def->m_uv_type == 1 && (def->itype == DGEOM_DISCRETE || def->itype == DGEOM_COMPOSITE);
  *c1 = mapped ? def->uv_corners[0] : 0;
  *c2 = mapped ? def->uv_corners[1] : 0;
  *c3 = mapped ? def->uv_corners[2] : 0;
  *c4 = mapped ? def->uv_corners[3] : 0;
  return (*c1 == 0 && *c2 == 0 && *c3 == 0 && *c4 == 0) ? -1 : 0;
}
