// Grid sets of a surface definition: the surface itself, the generated grid,
// the boundary-generation set and the background grid, with the face maps of
// composites, the per-node array, the discarding of derived data and the
// search markers.
//
// Aliasing. The generated grid of a CAD face or a glue-only composite is the
// surface set under a second name, and a replaced surface becomes the
// generated grid of any definition. Every release below therefore frees a
// generated-grid array only when it is not the surface array of that name,
// and every change of a surface array re-points or clears a generated-grid
// pointer that named the old array, so that no pointer is left dangling.
#include <algorithm>
#include <cassert>
#include <initializer_list>

#include "dgeom.h"
#include "dgeom_internal.h"

namespace
{

using dgeom_detail::lookup;

// Frees p unless it is one of the arrays in keep (arrays handed back to the
// record by the same call).
void free_unless(void *p, std::initializer_list<const void *> keep)
{
  if (!p)
    return;
  for (const void *k : keep)
    if (k == p)
      return;
  ug_free(p);
}

// A generated-grid pointer that named the surface array old now names new_.
template <class T> void follow(T *&gen, const T *old, T *new_)
{
  if (gen && gen == old)
    gen = new_;
}

// Changes every generated-grid alias of the current surface arrays to the
// given new arrays (null clears them).
void follow_surface(DGEOM_Def_Struct *def, INT_ *idefibf, INT_ *idibe, INT_ *inibe, INT_ *inibf, INT_ *idibf,
                    double *u, double *x)
{
  follow(def->idefibf_gen, def->idefibf, idefibf);
  follow(def->idibe_gen, def->idibe, idibe);
  follow(def->inibe_gen, def->inibe, inibe);
  follow(def->inibf_gen, def->inibf, inibf);
  follow(def->idibf_gen, def->idibf, idibf);
  follow(def->u_gen, def->u, u);
  follow(def->x_gen, def->x, x);
}

// Releases the generated grid (types 2 and 3 own it unless it aliases the
// surface) and forgets it; arrays in keep survive.
void release_gen(DGEOM_Def_Struct *def, std::initializer_list<const void *> keep)
{
  def->nbface_gen = 0;
  def->nnode_gen = 0;
  if (def->itype == DGEOM_DISCRETE || def->itype == DGEOM_COMPOSITE) {
    auto gen_free = [&](void *gen, const void *surface) {
      if (gen != surface)
        free_unless(gen, keep);
    };
    gen_free(def->idefibf_gen, def->idefibf);
    gen_free(def->idibe_gen, def->idibe);
    gen_free(def->inibe_gen, def->inibe);
    gen_free(def->inibf_gen, def->inibf);
    gen_free(def->idibf_gen, def->idibf);
    gen_free(def->u_gen, def->u);
    gen_free(def->x_gen, def->x);
  }
  def->idefibf_gen = def->idibe_gen = def->inibe_gen = def->inibf_gen = def->idibf_gen = nullptr;
  def->u_gen = def->x_gen = nullptr;
}

// Search markers sized for another face count would be overrun by the next
// search; they are dropped and made again on demand.
void drop_markers_if_resized(DGEOM_Def_Struct *def, INT_ nbface)
{
  if (def->msrch_mark && nbface != def->nbface) {
    ug_free(def->msrch_mark);
    def->msrch_mark = nullptr;
    def->msrch = 1;
  }
}

int set_gen(DGEOM_Def_Struct *def, INT_ nbedge, INT_ nbface, INT_ nnode, INT_ *idefibf, INT_ *idibe,
            INT_ *inibe, INT_ *inibf, INT_ *idibf, double *u, double *x)
{
  if (def->itype == DGEOM_CAD || def->itype == DGEOM_GLUE_ONLY) {
    dgeom_detail::gen_is_surface(def);
    return 0;
  }
  release_gen(def, {idefibf, idibe, inibe, inibf, idibf, u, x});
  def->nbedge_gen = nbedge;
  def->nbface_gen = nbface;
  def->nnode_gen = nnode;
  def->idefibf_gen = idefibf;
  def->idibe_gen = idibe;
  def->inibe_gen = inibe;
  def->inibf_gen = inibf;
  def->u_gen = u;
  def->x_gen = x;
  def->idibf_gen = idibf;
  if (!idibf) {
    INT_ err = 0;
    INT_ *ids = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nbface > 0 ? nbface : 0) + 1);
    if (err)
      return ug_error(101818, "unable to allocate required memory");
    ug_set_int(0, nbface, 0, ids);
    def->idibf_gen = ids;
  }
  return 0;
}

std::size_t n1(INT_ n)
{
  return static_cast<std::size_t>(n > 0 ? n : 0) + 1;
}

// Resizes one surface array of a record (a failure keeps the old block and
// counts one); a generated-grid alias of it follows the block.
template <class T> void resize_surface_array(INT_ *counter, T *&slot, T **gen_alias, std::size_t n)
{
  T *p = ug_realloc_array<T>(counter, slot, n);
  if (p && p != slot) {
    if (gen_alias && *gen_alias == slot)
      *gen_alias = p;
    slot = p;
  }
}

} // namespace

int dgeom_def_get_inibe(INT_ idef, INT_ *index, INT_ *nbedge, INT_ **idibe, INT_ **inibe)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *nbedge = def->nbedge;
  *idibe = def->idibe;
  *inibe = def->inibe;
  return 0;
}

int dgeom_def_reset(INT_ idef, INT_ *index, INT_ nbedge, INT_ nbface, INT_ nnode, INT_ **idibe, INT_ **inibe,
                    INT_ **inibf, INT_ **idibf, double **u, double **x)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  INT_ err = 0;

  if (def->itype == DGEOM_COMPOSITE || def->itype == DGEOM_GLUE_ONLY) {
    // The record's own arrays grow or shrink and go back to the caller for
    // filling, all or nothing. First every array grows to the larger of its
    // old and new sizes: a failure there leaves each array at least as long
    // as the record's old counts say, so the record stays as it was. Only
    // when all have grown do the arrays shrink to their new sizes (a failed
    // shrink keeps the longer block, which is just as good) and the counts
    // change.
    const bool edges = nbedge != 0;
    const INT_ old_nbedge = def->idibe ? def->nbedge : 0;
    const INT_ old_nbface = def->idibf ? def->nbface : 0;
    const INT_ old_nnode = def->nnode;
    // In the shrinking pass only the arrays that get smaller are touched.
    auto each = [&](INT_ *counter, bool grow) {
      auto size = [grow](INT_ old_n, INT_ new_n) { return grow ? n1(std::max(old_n, new_n)) : n1(new_n); };
      const bool face_arrays = grow || nbface < old_nbface, node_arrays = grow || nnode < old_nnode;
      if (edges && (grow || nbedge < old_nbedge)) {
        resize_surface_array(counter, def->idibe, &def->idibe_gen, size(old_nbedge, nbedge));
        resize_surface_array(counter, def->inibe, &def->inibe_gen, 2 * size(old_nbedge, nbedge));
      }
      if (face_arrays) {
        resize_surface_array(counter, def->inibf, &def->inibf_gen, 3 * size(old_nbface, nbface));
        resize_surface_array(counter, def->idibf, &def->idibf_gen, size(old_nbface, nbface));
        if (def->idefibf)
          resize_surface_array(counter, def->idefibf, &def->idefibf_gen, size(old_nbface, nbface));
        if (def->jbfibf)
          resize_surface_array<INT_>(counter, def->jbfibf, nullptr, size(old_nbface, nbface));
      }
      if (node_arrays) {
        resize_surface_array(counter, def->u, &def->u_gen, 2 * size(old_nnode, nnode));
        resize_surface_array(counter, def->x, &def->x_gen, 3 * size(old_nnode, nnode));
      }
    };
    each(&err, true);
    if (err)
      return ug_error(101800, "unable to allocate required memory");
    INT_ shrink_failures = 0; // a block that stays longer than needed is still valid
    each(&shrink_failures, false);
    def->surf_chk = 0;
    drop_markers_if_resized(def, nbface);
    for (INT_ f = (old_nbface > 0 ? old_nbface : 0) + 1; f <= nbface; ++f)
      def->idibf[f] = 0;
    def->idibf[0] = 0;
    *inibf = def->inibf;
    *idibf = def->idibf;
    *u = def->u;
    *x = def->x;
    if (edges) {
      *idibe = def->idibe;
      *inibe = def->inibe;
      def->nbedge = nbedge;
    }
  } else {
    def->surf_chk = 0;
    drop_markers_if_resized(def, nbface);
    INT_ *g_idibe = idibe ? *idibe : nullptr, *g_inibe = inibe ? *inibe : nullptr;
    if (def->itype == DGEOM_CAD) {
      // The record's data are released first, so the arrays given must be
      // new ones: handing back the record's own would use freed memory.
      auto held = [def](const void *p) {
        return p && (p == def->idibe || p == def->inibe || p == def->inibf || p == def->idibf ||
                     p == def->idefibf || p == def->jbfibf || p == def->u || p == def->x);
      };
      assert(!held(g_idibe) && !held(g_inibe) && !held(*inibf) && !held(*idibf) && !held(*u) && !held(*x));
      // Without assertions, arrays handed back are spared from the release.
      for (const void *p : {static_cast<const void *>(g_idibe), static_cast<const void *>(g_inibe),
                            static_cast<const void *>(*inibf), static_cast<const void *>(*idibf),
                            static_cast<const void *>(*u), static_cast<const void *>(*x)}) {
        if (!held(p))
          continue;
        for (void **slot : {reinterpret_cast<void **>(&def->idibe), reinterpret_cast<void **>(&def->inibe),
                            reinterpret_cast<void **>(&def->inibf), reinterpret_cast<void **>(&def->idibf),
                            reinterpret_cast<void **>(&def->idefibf), reinterpret_cast<void **>(&def->jbfibf),
                            reinterpret_cast<void **>(&def->u), reinterpret_cast<void **>(&def->x)})
          if (*slot == p)
            *slot = nullptr;
      }
      dgeom_detail::free_def_data(def, 0);
    }
    // Callers hand in new arrays for a definition that has none, or the
    // record's own arrays after resizing them: the previous arrays are not
    // released here, and a generated-grid alias follows its surface array.
    INT_ *n_idibe = g_idibe ? g_idibe : def->idibe;
    INT_ *n_inibe = g_inibe ? g_inibe : def->inibe;
    follow_surface(def, def->idefibf, n_idibe, n_inibe, *inibf, *idibf, *u, *x);
    def->idibe = n_idibe;
    def->inibe = n_inibe;
    def->inibf = *inibf;
    def->idibf = *idibf;
    def->u = *u;
    def->x = *x;
    if (!def->idibf) {
      INT_ *ids = ug_alloc_array<INT_>(&err, n1(nbface));
      if (err)
        return ug_error(101800, "unable to allocate required memory");
      ug_set_int(0, nbface, 0, ids);
      def->idibf = ids;
      *idibf = ids;
    }
    if (nbedge != 0)
      def->nbedge = nbedge;
  }
  def->nbface = nbface;
  def->nnode = nnode;
  dgeom_detail::free_derived(def);
  return 0;
}

int dgeom_def_replace(INT_ idef, INT_ *index, INT_ nbedge, INT_ nbface, INT_ nnode, INT_ *idefibf,
                      INT_ *idibe, INT_ *inibe, INT_ *inibf, INT_ *idibf, double *u, double *x)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  def->surf_chk = 0;
  drop_markers_if_resized(def, nbface);
  // Generated-grid aliases of the old surface die with it. Arrays handed
  // back by this call are kept.
  follow_surface(def, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  const std::initializer_list<const void *> keep = {idefibf, idibe, inibe, inibf, idibf, u, x};
  free_unless(def->idibe, keep);
  free_unless(def->inibe, keep);
  free_unless(def->inibf, keep);
  free_unless(def->idibf, keep);
  free_unless(def->idefibf, keep);
  free_unless(def->jbfibf, keep);
  free_unless(def->u, keep);
  free_unless(def->x, keep);
  def->idibe = def->inibe = def->inibf = def->idibf = def->idefibf = def->jbfibf = nullptr;
  def->u = def->x = nullptr;

  def->nbedge = nbedge;
  def->nbface = nbface;
  def->nnode = nnode;
  if (nbedge != 0) {
    def->idibe = idibe;
    def->inibe = inibe;
  }
  def->idefibf = idefibf;
  def->inibf = inibf;
  def->idibf = idibf;
  def->u = u;
  def->x = x;
  if (!def->u) {
    INT_ err = 0;
    def->u = ug_alloc_array<double>(&err, 2 * n1(nnode));
    if (err)
      return ug_error(101808, "unable to allocate required memory");
  }
  dgeom_detail::free_derived(def);
  return set_gen(def, def->nbedge, def->nbface, def->nnode, def->idefibf, def->idibe, def->inibe, def->inibf,
                 def->idibf, def->u, def->x);
}

int dgeom_def_set_gen(INT_ idef, INT_ *index, INT_ nbedge, INT_ nbface, INT_ nnode, INT_ *idefibf,
                      INT_ *idibe, INT_ *inibe, INT_ *inibf, INT_ *idibf, double *u, double *x)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  return set_gen(def, nbedge, nbface, nnode, idefibf, idibe, inibe, inibf, idibf, u, x);
}

int dgeom_def_get_gen(INT_ idef, INT_ *index, INT_ *nbedge_gen, INT_ *nbface_gen, INT_ *nnode_gen,
                      INT_ **idefibf, INT_ **idibe, INT_ **inibe, INT_ **inibf, INT_ **idibf, double **u,
                      double **x)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *nbedge_gen = def->nbedge_gen;
  *nbface_gen = def->nbface_gen;
  *nnode_gen = def->nnode_gen;
  *idefibf = def->idefibf_gen;
  *idibe = def->idibe_gen;
  *inibe = def->inibe_gen;
  *inibf = def->inibf_gen;
  *idibf = def->idibf_gen;
  *u = def->u_gen;
  *x = def->x_gen;
  return 0;
}

int dgeom_def_free_gen(INT_ idef, INT_ *index)
{
  DGEOM_Def_Struct *def;
  if (lookup(idef, index, &def, true))
    return 0;
  release_gen(def, {});
  return 0;
}

int dgeom_def_reset_bedge_x(INT_ idef, INT_ *index, INT_ n, const double *x)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->itype != DGEOM_CAD && def->itype != DGEOM_DISCRETE)
    return 0;
  // Only points the generated grid has room for.
  if (!def->x_gen)
    return 0;
  const INT_ m = n < def->nnode_gen ? n : def->nnode_gen;
  ug_copy_double(3, 3 * m + 2, x, def->x_gen);
  return 0;
}

// ---------------------------------------------------------------------------
// Boundary-generation set
// ---------------------------------------------------------------------------

int dgeom_def_set_bgen(INT_ idef, INT_ *index, INT_ nbgen, INT_ *idibe_bgen, INT_ *inibe_bgen, double *u_bgen)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  const std::initializer_list<const void *> keep = {idibe_bgen, inibe_bgen, u_bgen};
  free_unless(def->idibe_bgen, keep);
  free_unless(def->inibe_bgen, keep);
  free_unless(def->u_bgen, keep);
  free_unless(def->x_bgen, keep);
  def->x_bgen = nullptr;
  def->nbgen = nbgen;
  def->idibe_bgen = idibe_bgen;
  def->inibe_bgen = inibe_bgen;
  def->u_bgen = u_bgen;
  return 0;
}

int dgeom_def_alloc_bgen(INT_ idef, INT_ *index, INT_ nbgen, INT_ **idibe_bgen, INT_ **inibe_bgen,
                         double **u_bgen)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  def->nbgen = nbgen;
  INT_ err = 0;
  if (idibe_bgen) {
    *idibe_bgen = ug_realloc_array<INT_>(&err, *idibe_bgen, n1(nbgen));
    def->idibe_bgen = *idibe_bgen;
  }
  *inibe_bgen = ug_realloc_array<INT_>(&err, *inibe_bgen, 2 * n1(nbgen));
  *u_bgen = ug_realloc_array<double>(&err, *u_bgen, 2 * n1(nbgen));
  def->inibe_bgen = *inibe_bgen;
  def->u_bgen = *u_bgen;
  if (err)
    return ug_error(101813, "unable to allocate required memory");
  return 0;
}

int dgeom_def_copy_bgen(INT_ idef, INT_ *index, INT_ *nbgen, INT_ **idibe_bgen, INT_ **inibe_bgen,
                        double **u_bgen)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  const INT_ n = def->nbgen;
  *nbgen = n;
  INT_ err = 0;
  if (def->idibe_bgen && idibe_bgen)
    *idibe_bgen = ug_realloc_array<INT_>(&err, *idibe_bgen, n1(n));
  *inibe_bgen = ug_realloc_array<INT_>(&err, *inibe_bgen, 2 * n1(n));
  *u_bgen = ug_realloc_array<double>(&err, *u_bgen, 2 * n1(n));
  if (err)
    return ug_error(101814, "unable to allocate required memory");
  if (def->idibe_bgen && idibe_bgen)
    ug_copy_int(1, n, def->idibe_bgen, *idibe_bgen);
  if (def->inibe_bgen)
    ug_copy_int(2, 2 * n + 1, def->inibe_bgen, *inibe_bgen);
  if (def->u_bgen)
    ug_copy_double(2, 2 * n + 1, def->u_bgen, *u_bgen);
  return 0;
}

int dgeom_def_free_bgen(INT_ idef, INT_ *index)
{
  DGEOM_Def_Struct *def;
  if (lookup(idef, index, &def, true))
    return 0;
  def->nbgen = 0;
  ug_free(def->idibe_bgen);
  ug_free(def->inibe_bgen);
  ug_free(def->u_bgen);
  ug_free(def->x_bgen);
  def->idibe_bgen = def->inibe_bgen = nullptr;
  def->u_bgen = def->x_bgen = nullptr;
  return 0;
}

// ---------------------------------------------------------------------------
// Background grids
// ---------------------------------------------------------------------------

int dgeom_def_set_bg(INT_ idef, INT_ *index, INT_ nbface_bg, INT_ nnode_bg, INT_ *inibf_bg, double *ds_bg,
                     void *bg_data, double *u_bg, double *x_bg)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  def->nbface_bg = nbface_bg;
  def->nnode_bg = nnode_bg;
  def->inibf_bg = inibf_bg;
  def->ds_bg = ds_bg;
  def->bg_data = bg_data;
  def->u_bg = u_bg;
  def->x_bg = x_bg;
  if (!ds_bg && bg_data) {
    INT_ err = 0;
    double *ds = ug_alloc_array<double>(&err, n1(nnode_bg));
    if (err)
      return ug_error(101825, "unable to allocate required memory");
    ug_set_double(0, nnode_bg, ds, 0.0);
    def->ds_bg = ds;
  }
  return 0;
}

int dgeom_def_get_bg(INT_ idef, INT_ *index, INT_ *nbface_bg, INT_ *nnode_bg, INT_ **inibf_bg, double **ds_bg,
                     void **bg_data, double **u_bg, double **x_bg)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *nbface_bg = def->nbface_bg;
  *nnode_bg = def->nnode_bg;
  *inibf_bg = def->inibf_bg;
  *ds_bg = def->ds_bg;
  *bg_data = def->bg_data;
  *u_bg = def->u_bg;
  *x_bg = def->x_bg;
  return 0;
}

int dgeom_def_set_bg_go(INT_ nbface_bg, INT_ nnode_bg, INT_ *inibf_bg, INT_ *idefibf_bg, INT_ *bg_mark,
                        INT_ *jbfibf_bg, double *ds_bg, void *bg_data, double *x_bg)
{
  DGEOM_Def_Struct *defs = dgeom_get_def_struct();
  if (!defs)
    return ug_error(1800, "surface definition structure not set");
  DGEOM_Def_Struct *def = &defs[0];
  def->nbface_bg = nbface_bg;
  def->nnode_bg = nnode_bg;
  def->inibf_bg = inibf_bg;
  def->idefibf_bg = idefibf_bg;
  def->bg_mark = bg_mark;
  def->jbfibf_bg = jbfibf_bg;
  def->ds_bg = ds_bg;
  def->bg_data = bg_data;
  def->x_bg = x_bg;
  return 0;
}

int dgeom_def_get_bg_go(INT_ *set, INT_ *nbface, INT_ *nnode, INT_ **inibf, INT_ **idefibf, INT_ **bg_mark,
                        INT_ **jbfibf, double **ds_bg, void **bg_data, double **x)
{
  DGEOM_Def_Struct *defs = dgeom_get_def_struct();
  if (!defs)
    return ug_error(1800, "surface definition structure not set");
  const DGEOM_Def_Struct *def = &defs[0];
  if (def->inibf_bg) {
    *set = 1;
    *nbface = def->nbface_bg;
    *nnode = def->nnode_bg;
    *inibf = def->inibf_bg;
    *idefibf = def->idefibf_bg;
    *bg_mark = def->bg_mark;
    *jbfibf = def->jbfibf_bg;
    *x = def->x_bg;
  } else {
    *set = 0;
    *nbface = def->nbface;
    *nnode = def->nnode;
    *inibf = def->inibf;
    *idefibf = def->idefibf;
    *bg_mark = nullptr;
    *jbfibf = def->jbfibf;
    *x = def->x;
  }
  *ds_bg = def->ds_bg;
  *bg_data = def->bg_data;
  return 0;
}

int dgeom_def_get_jbfibf(INT_ idef, INT_ *index, INT_ **jbfibf)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (!def->jbfibf)
    return ug_error(1805, "face map is not set");
  if (def->itype == DGEOM_CAD || def->itype == DGEOM_DISCRETE)
    return 0;
  ug_free(*jbfibf);
  *jbfibf = nullptr;
  INT_ err = 0;
  INT_ *copy = ug_alloc_array<INT_>(&err, n1(def->nbface));
  if (err)
    return ug_error(101817, "unable to allocate required memory");
  copy[0] = 0;
  ug_copy_int(1, def->nbface, def->jbfibf, copy);
  *jbfibf = copy;
  return 0;
}

// ---------------------------------------------------------------------------
// Per-node array, derived data and search markers
// ---------------------------------------------------------------------------

int dgeom_def_alloc_ds(INT_ idef, INT_ *index, INT_ n, double **ds)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  // A different array held before would be lost otherwise.
  if (def->ds && def->ds != *ds) {
    ug_free(def->ds);
    def->ds = nullptr;
  }
  INT_ err = 0;
  *ds = ug_realloc_array<double>(&err, *ds, n1(n));
  def->ds = *ds;
  if (err)
    return ug_error(101819, "unable to allocate required memory");
  return 0;
}

int dgeom_def_get_ds(INT_ idef, INT_ *index, double **ds)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *ds = def->ds;
  return 0;
}

int dgeom_def_mod(INT_ idef, INT_ *index)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  dgeom_detail::free_derived(def);
  return 0;
}

int dgeom_def_mod_nnode(INT_ idef, INT_ *index, INT_ nnode)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  def->nnode = nnode;
  dgeom_detail::free_derived(def);
  return 0;
}

int dgeom_def_set_msrch(INT_ idef, INT_ *index, INT_ *pass, INT_ **msrch_mark)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (*pass > def->msrch)
    def->msrch = *pass;
  if (!def->msrch_mark) {
    def->msrch = def->nbface + 1;
    INT_ err = 0;
    def->msrch_mark = ug_alloc_array<INT_>(&err, n1(def->nbface));
    if (err)
      return ug_error(101803, "unable to allocate required memory");
    def->msrch_mark[0] = 0;
  }
  if (def->msrch >= def->nbface) {
    def->msrch = 1;
    ug_set_int(1, def->nbface, 0, def->msrch_mark);
  }
  *pass = def->msrch;
  *msrch_mark = def->msrch_mark;
  return 0;
}

int dgeom_def_free_msrch(INT_ idef, INT_ *index)
{
  DGEOM_Def_Struct *def;
  if (lookup(idef, index, &def, true))
    return 0;
  ug_free(def->msrch_mark);
  def->msrch_mark = nullptr;
  def->msrch = 1;
  return 0;
}
