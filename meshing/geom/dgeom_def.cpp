// Surface-definition records: creation, lookup with index caching, release,
// removal with reordering, component renumbering, the general getter with
// its one-time surface check, and the accessors of single-valued fields.
#include <cassert>

#include "dgeom.h"
#include "dgeom_internal.h"
#include "ru3_surf.h"

#include <algorithm>
#include <utility>

namespace
{

DGEOM_Data_Struct *cur()
{
  return dgeom_get_data_struct();
}

// The pointer is cleared along with the memory, so a later release or null test finds the field
// empty.
template <class T> void release(T *&p)
{
  ug_free(p);
  p = nullptr;
}

} // namespace

namespace dgeom_detail
{

// Finds a record by id, or takes it straight from *index if that is not -1; in that case idef is
// not looked at. Callers keep the index to avoid repeated searches, and must put it back to -1
// after records have been removed or reordered.
int lookup(INT_ idef, INT_ *index, DGEOM_Def_Struct **def, bool silent)
{
  DGEOM_Data_Struct *d = cur();
  *def = nullptr;
  if (*index != -1) {
    // A cached index is trusted: callers pass only indexes of records in use.
    assert(d && d->def && *index >= 0 && *index < d->ndef);
    *def = &d->def[*index];
    return 0;
  }
  // A silent look-up reports nothing itself, and leaves the error-line switch
  // as the caller set it (switching it off and on again would override a
  // caller that had switched it off).
  auto fail = [silent](int number, const char *text) { return silent ? number : ug_error(number, text); };
  int status = 0;
  if (!d || !d->def) {
    status = fail(1800, "surface definition structure not set");
  } else {
    // Record 0 is compared even when ndef is 0.
    const INT_ n = d->ndef > 1 ? d->ndef : 1;
    // Limited by the capacity as well, so that looking at record 0 cannot run past an empty array.
    // The first record with the id is taken, and on failure *index stays -1.
    for (INT_ i = 0; i < n && i < d->ndefd; ++i) {
      if (d->def[i].idef == idef) {
        *index = i;
        *def = &d->def[i];
        break;
      }
    }
    if (!*def)
      status = fail(1801, "unable to find surface definition");
  }
  return status;
}

// Overwrites the whole record and releases nothing. Arrays it held must have been freed or handed
// to another record before, or their addresses are lost.
void init_def(DGEOM_Def_Struct *def, INT_ idef, INT_ idefc, INT_ itype)
{
  *def = DGEOM_Def_Struct{};
  def->idef = idef;
  def->idefc = idefc;
  def->itype = itype;
  // A definition starts out referring to itself until dgeom_def_set_jdef says otherwise.
  def->jdef = idef;
  def->ibc = -9999;
  def->icmp = -1;
  def->msrch = 1;
  def->mier = 1;
  def->zone = -1;
  def->sf = 1.0;
  def->uvmm[0] = 1.0;
  def->uvmm[1] = 0.0;
  def->uvmm[2] = 1.0;
  def->uvmm[3] = 0.0;
  def->uvmod_scale = 1.0;
}

// Releases a generated array unless it is the surface's own. The surface pointer must still have
// its value at this point; once it was cleared, a shared array would look separate and be released
// twice.
void free_gen_array(void *gen, const void *surface)
{
  if (gen != surface)
    ug_free(gen);
}

// Makes the surface serve as its own generated grid by sharing the arrays, not copying them. The
// old generated pointers are overwritten, so separate arrays must be gone before. From then on the
// release has to go through free_gen_array.
void gen_is_surface(DGEOM_Def_Struct *def)
{
  def->nbedge_gen = def->nbedge;
  def->nbface_gen = def->nbface;
  def->nnode_gen = def->nnode;
  def->idefibf_gen = def->idefibf;
  def->idibe_gen = def->idibe;
  def->inibe_gen = def->inibe;
  def->inibf_gen = def->inibf;
  def->idibf_gen = def->idibf;
  def->u_gen = def->u;
  def->x_gen = def->x;
}

// Drops what was derived from the surface: work arrays, search tree data and dx. The flags go back
// to 0 with them, so that a later user does not take null arrays for finished work data.
void free_derived(DGEOM_Def_Struct *def)
{
  release(def->dx);
  if (def->otb_set == 1 || def->otb) {
    otb_free(def->otb);
    def->otb = nullptr;
  }
  def->otb_set = 0;
  release(def->ibfibe);
  release(def->ibfibf);
  release(def->ibfin);
  release(def->inibe_work);
  release(def->ibfin_index);
  def->work_set = 0;
  def->nbedge_work = 0;
}

// Empties a record but keeps its identity and settings, such as id, type, ibc and sf, so it can
// still be looked up. The idef2idef list goes only with flag 1; dgeom_def_move passes 0 to keep
// the list of the destination.
void free_def_data(DGEOM_Def_Struct *def, INT_ flag)
{
  // The generated grid goes first: an array it shares with the surface is
  // released once, with the surface.
  if (def->itype == DGEOM_DISCRETE || def->itype == DGEOM_COMPOSITE) {
    // Each pair is compared separately, since a generated grid may share some arrays with the
    // surface and own others.
    free_gen_array(def->idefibf_gen, def->idefibf);
    free_gen_array(def->idibe_gen, def->idibe);
    free_gen_array(def->inibe_gen, def->inibe);
    free_gen_array(def->inibf_gen, def->inibf);
    free_gen_array(def->idibf_gen, def->idibf);
    free_gen_array(def->u_gen, def->u);
    free_gen_array(def->x_gen, def->x);
  }
  // Cleared before the surface arrays are released, because they may hold the same addresses.
  def->idefibf_gen = def->idibe_gen = def->inibe_gen = def->inibf_gen = def->idibf_gen = nullptr;
  def->u_gen = def->x_gen = nullptr;

  free_derived(def);
  if (flag == 1) {
    release(def->idef2idef);
    def->nidef2idef = 0;
  }
  release(def->idibe);
  release(def->inibe);
  release(def->inibf);
  release(def->idibf);
  release(def->idefibf);
  release(def->jbfibf);
  release(def->u);
  release(def->x);
  release(def->idibe_bgen);
  release(def->inibe_bgen);
  release(def->u_bgen);
  release(def->x_bgen);
  release(def->inibf_bg);
  release(def->ds_bg);
  ug_free(def->bg_data);
  def->bg_data = nullptr;
  release(def->u_bg);
  release(def->x_bg);
  release(def->idefibf_bg);
  release(def->jbfibf_bg);
  release(def->bg_mark);
  release(def->msrch_mark);
  release(def->ds);
  release(def->curv);
  release(def->geom_data);

  // The counts go to 0 with the arrays: loops run over them, so an old count with a null array
  // would be read through. With surf_chk at 0 a new surface in this record is checked again.
  def->msrch = 1;
  def->surf_chk = 0;
  def->status = 0;
  def->nbedge = def->nbgen = def->nbedge_gen = def->nbedge_work = 0;
  def->nbface = def->nbface_bg = def->nbface_gen = 0;
  def->nnode = def->nnode_bg = def->nnode_gen = 0;
}

} // namespace dgeom_detail

using dgeom_detail::lookup;

// Fills *index for later calls. Pass -1 to search; any other value is accepted without comparing
// ids.
int dgeom_def_find(INT_ idef, INT_ *index)
{
  DGEOM_Def_Struct *def;
  return lookup(idef, index, &def, false);
}

// For testing whether an id exists: 1800 or 1801 comes back without a message. *index must be -1,
// or the answer is 0 without a search.
int dgeom_def_find_silent(INT_ idef, INT_ *index)
{
  DGEOM_Def_Struct *def;
  return lookup(idef, index, &def, true);
}

// Moves the surface and generated grid of a definition in another record into an existing
// definition of the current one. Arrays change owner without being copied, and edge ids are
// shifted to the target's numbering. Failures come back as bare numbers without a message.
int dgeom_def_move(DGEOM_Data_Struct *from, INT_ idef_from, INT_ idef_to, INT_ zone, INT_ edge_offset)
{
  if (!from || !from->def)
    return 1800;
  DGEOM_Def_Struct *src = nullptr;
  // Same search rule as lookup, written out because lookup reads the current record and from may
  // be another one.
  const INT_ n = from->ndef > 1 ? from->ndef : 1;
  for (INT_ i = 0; i < n && i < from->ndefd && !src; ++i)
    if (from->def[i].idef == idef_from)
      src = &from->def[i];
  if (!src)
    return 1801;
  INT_ index = -1;
  DGEOM_Def_Struct *to = nullptr;
  if (int status = lookup(idef_to, &index, &to, true))
    return status;
  // Moving a definition onto itself must end here, since the next step would release the very
  // arrays to be moved. Zone and edge ids then stay as they are.
  if (to == src)
    return 0;
  // The destination is emptied first, as its pointers are about to be overwritten.
  dgeom_detail::free_def_data(to, 0);
  // The generated boundary ids may be the surface's own array: shift it once.
  auto shift = [edge_offset](INT_ *ids, INT_ count) {
    // The offset is added to the magnitude and the sign is kept: with an offset of 10, edge 3
    // becomes 13, -3 becomes -13, and 0 stays 0.
    for (INT_ b = 1; ids && b <= count; ++b)
      ids[b] = ids[b] > 0 ? ids[b] + edge_offset : (ids[b] < 0 ? ids[b] - edge_offset : 0);
  };
  shift(src->idibe, src->nbedge);
  // Without this comparison a shared array would be shifted twice, giving 23 instead of 13 in that
  // example.
  if (src->idibe_gen != src->idibe)
    shift(src->idibe_gen, src->nbedge_gen);
  to->status = src->status;
  to->zone = zone;
  // Work data are not moved, so the destination has to build its own from the new surface.
  to->work_set = 0;
  // std::exchange empties the source in the same step, so each array has one owning record and
  // releasing the source later does not touch it.
  to->nbedge = std::exchange(src->nbedge, 0);
  to->nbface = std::exchange(src->nbface, 0);
  to->nnode = std::exchange(src->nnode, 0);
  to->nbedge_gen = std::exchange(src->nbedge_gen, 0);
  to->nbface_gen = std::exchange(src->nbface_gen, 0);
  to->nnode_gen = std::exchange(src->nnode_gen, 0);
  // An array shared by surface and generated grid stays shared, since both pointers are carried
  // over unchanged. Fields not named in these two lists, such as curv, geom_data and the
  // background grid, remain with the source.
  for (INT_ *DGEOM_Def_Struct::*field :
       {&DGEOM_Def_Struct::idibe, &DGEOM_Def_Struct::inibe, &DGEOM_Def_Struct::inibf,
        &DGEOM_Def_Struct::idibf, &DGEOM_Def_Struct::idefibf, &DGEOM_Def_Struct::jbfibf,
        &DGEOM_Def_Struct::idibe_gen, &DGEOM_Def_Struct::inibe_gen, &DGEOM_Def_Struct::inibf_gen,
        &DGEOM_Def_Struct::idibf_gen, &DGEOM_Def_Struct::idefibf_gen})
    to->*field = std::exchange(src->*field, nullptr);
  for (double *DGEOM_Def_Struct::*field :
       {&DGEOM_Def_Struct::u, &DGEOM_Def_Struct::x, &DGEOM_Def_Struct::u_gen, &DGEOM_Def_Struct::x_gen})
    to->*field = std::exchange(src->*field, nullptr);
  src->status = 0;
  return 0;
}

// Provides a record for idef in one of three ways: an existing record with that id is emptied and
// started anew, an unused record within the capacity is taken, or the array grows by one. Growing
// may move the records, so definition pointers held by callers must be taken again; indexes stay
// valid.
int dgeom_def_set(INT_ idef, INT_ *index, INT_ idefc, INT_ itype)
{
  *index = -1;
  DGEOM_Data_Struct *d = cur();
  if (d && d->def) {
    DGEOM_Def_Struct *def;
    // Silent, because not finding the id is the normal case for a new definition.
    if (lookup(idef, index, &def, true) == 0) {
      dgeom_detail::free_def_data(def, 1);
      dgeom_detail::init_def(def, idef, idefc, itype);
      return 0;
    }
    *index = -1;
  }
  if (d && d->def && d->ndef < d->ndefd) {
    *index = d->ndef;
    d->ndef += 1;
  } else {
    // Without a database record or an array both counts start at 0. With 3 records used of 3 the
    // array grows to 4, the new index is 3 and ndef becomes 4.
    const INT_ ndefd = (d && d->def) ? d->ndefd : 0;
    const INT_ ndef = (d && d->def) ? d->ndef : 0;
    INT_ err = 0;
    auto *def =
        ug_realloc_array<DGEOM_Def_Struct>(&err, d ? d->def : nullptr, static_cast<std::size_t>(ndefd) + 1);
    if (err || !def)
      return ug_error(101801, "unable to allocate required memory");
    // Records between ndef and the new capacity are initialised, as every
    // allocated record must be.
    for (INT_ i = ndefd; i <= ndefd; ++i)
      dgeom_detail::init_def(&def[i], 0, 0, 0);
    // Also creates the database record if there was none. That creation is the one step that can
    // fail, and then no record refers to the new array, so it is released here.
    if (int status = dgeom_set_def_struct(ndefd + 1, def)) {
      ug_free(def);
      return status;
    }
    // Taken again, as d is null when the record was created by the call above.
    d = cur();
    *index = ndef;
    d->ndef = ndef + 1;
  }
  dgeom_detail::init_def(&d->def[*index], idef, idefc, itype);
  return 0;
}

// Reads by position, not by id. Positions up to the capacity are accepted, so records beyond ndef
// can be read too; these hold id 0. The id is both stored and returned.
INT_ dgeom_def_get_idef(INT_ index, INT_ *idef)
{
  assert(cur() && cur()->def && index >= 0 && index < cur()->ndefd);
  *idef = cur()->def[index].idef;
  return *idef;
}

// Also by position, which suits a loop over the records without a look-up for each one.
void dgeom_def_get_info(INT_ index, INT_ *idef, INT_ *idefc, INT_ *itype, INT_ *status)
{
  assert(cur() && cur()->def && index >= 0 && index < cur()->ndefd);
  const DGEOM_Def_Struct &def = cur()->def[index];
  *idef = def.idef;
  *idefc = def.idefc;
  *itype = def.itype;
  *status = def.status;
}

// Gives the maps from a face to its member and to the face in that member, allocating them on
// first request for composite and glue-only definitions. They are sized from nbface, so the face
// count must be set before. Other types get the pointers as they stand, usually null.
int dgeom_def_get_idefibf(INT_ idef, INT_ *index, INT_ **idefibf, INT_ **jbfibf)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->itype == DGEOM_COMPOSITE || def->itype == DGEOM_GLUE_ONLY) {
    INT_ err = 0;
    const std::size_t n = static_cast<std::size_t>(def->nbface) + 1;
    // Zeroed, so that a map read before the caller fills it names no member.
    if (!def->idefibf)
      def->idefibf = static_cast<INT_ *>(ug_calloc(&err, n, sizeof(INT_)));
    if (!def->jbfibf)
      def->jbfibf = static_cast<INT_ *>(ug_calloc(&err, n, sizeof(INT_)));
    if (err)
      return ug_error(101802, "unable to allocate required memory");
  }
  *idefibf = def->idefibf;
  *jbfibf = def->jbfibf;
  return 0;
}

int dgeom_def_get(INT_ idef, INT_ *index, INT_ *itype, INT_ *nbedge, INT_ *nbface, INT_ *nnode, INT_ **idibe,
                  INT_ **inibe, INT_ **inibf, INT_ **idibf, double **u, double **x)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *itype = def->itype;
  *nbedge = def->nbedge;
  *nbface = def->nbface;
  *nnode = def->nnode;
  *idibe = def->idibe;
  *inibe = def->inibe;
  *inibf = def->inibf;
  *idibf = def->idibf;
  *u = def->u;
  *x = def->x;
  // An empty surface is not marked, so its check waits until a later call finds faces and nodes.
  // The outputs are already filled at this point, and they stay valid if the check below fails.
  if (def->surf_chk == 1 || def->nbface == 0 || def->nnode == 0)
    return 0;
  // Marked first: a surface is examined once, also when the check fails.
  def->surf_chk = 1;

  ug_unique_ptr<INT_> ibcibf;
  // A glue-only definition takes its faces from members with different ibc values, so the check
  // gets one value per face. For other types the array stays null.
  if (def->itype == DGEOM_GLUE_ONLY) {
    INT_ *idefibf, *jbfibf;
    const INT_ i = *index;
    // Allocates the maps if they do not exist yet; they are then zeroed, and the member look-up
    // below fails unless a definition with id 0 exists.
    if (int status = dgeom_def_get_idefibf(idef, index, &idefibf, &jbfibf))
      return status;
    DGEOM_Data_Struct *d = cur();
    def = &d->def[i];
    INT_ err = 0;
    ibcibf.reset(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(def->nbface) + 1));
    if (err)
      return ug_error(101816, "unable to allocate required memory");
    INT_ *bc = ibcibf.get();
    bc[0] = 0;
    // Consecutive faces usually belong to one member: search only on change.
    INT_ last_id = 0, last_ibc = 0;
    for (INT_ f = 1; f <= def->nbface; ++f) {
      // The first face is tested by number, because last_id starts at 0 and could equal a real id.
      // For faces of members 5, 5, 7, 5 three look-ups are made.
      if (f == 1 || idefibf[f] != last_id) {
        INT_ member = -1;
        DGEOM_Def_Struct *mdef;
        if (int status = lookup(idefibf[f], &member, &mdef, false))
          return status;
        last_id = idefibf[f];
        last_ibc = mdef->ibc;
      }
      bc[f] = last_ibc;
    }
  }

  INT_ nobj = 0;
  INT_ *nbrs = nullptr, *obj = nullptr;
  // The neighbour and object arrays come back from the check but are not needed here, so they are
  // released whatever the status is.
  const int status = ru3_chkbsurf2(0, 1, 0, 1, 1, def->nbface, &nobj, def->nnode, ibcibf.get(), &nbrs, &obj,
                                   def->inibf, def->x);
  ug_free(nbrs);
  ug_free(obj);
  return status;
}

// Empties the definition but leaves its record in the array under the same id. An unknown id is
// not an error, so it can be called without asking first.
int dgeom_def_free(INT_ idef, INT_ *index, INT_ flag)
{
  DGEOM_Data_Struct *d = cur();
  if (!d || !d->def)
    return 0;
  DGEOM_Def_Struct *def;
  if (lookup(idef, index, &def, true))
    return 0;
  dgeom_detail::free_def_data(def, flag);
  return 0;
}

// Releases the contents of the records and the array itself. Only the array and its capacity are
// reset here; release_definitions clears ndef and the component counts.
int dgeom_def_free_all()
{
  DGEOM_Data_Struct *d = cur();
  if (!d)
    return 0;
  if (d->def) {
    // Runs over the capacity, not the number in use. This relies on dgeom_def_set initialising
    // each record it allocates.
    for (INT_ i = 0; i < d->ndefd; ++i)
      dgeom_detail::free_def_data(&d->def[i], 1);
    ug_free(d->def);
  }
  return dgeom_set_def_struct(0, nullptr);
}

// Removes a definition and closes the gap, keeping the order of the others. With ids 1, 2, 3 and 2
// removed, id 3 moves to index 1 and ndef becomes 2. Cached indexes from the removed record on are
// wrong afterwards.
int dgeom_def_free_and_reorder(INT_ idef)
{
  DGEOM_Data_Struct *d = cur();
  if (!d || !d->def)
    return 0;
  const INT_ ndef = d->ndef;
  INT_ k = 0;
  for (INT_ i = 0; i < ndef; ++i) {
    if (d->def[i].idef == idef) {
      dgeom_detail::free_def_data(&d->def[i], 1);
      continue;
    }
    // A plain copy of the record, so for a moment old and new place hold the same array addresses.
    // The old place must therefore be overwritten or reset, not released.
    if (k < i)
      d->def[k] = d->def[i];
    ++k;
  }
  // The tail no longer holds anything of its own: the moved records' arrays
  // now belong to their new places.
  for (INT_ i = k; i < ndef; ++i)
    dgeom_detail::init_def(&d->def[i], 0, 0, 0);
  // The capacity is unchanged, and the records freed at the end are taken up again by
  // dgeom_def_set.
  d->ndef = k;
  // The removed definition may have been the last of its component, which would leave a gap in the
  // numbers.
  return dgeom_def_check_and_reorder_cmp();
}

// Renumbers the components 1 to k without gaps, keeping their order, and stores k in ncmp. With
// fewer than two components there is no numbering: each icmp becomes -1 and ncmp 0. Record 0 takes
// no part.
int dgeom_def_check_and_reorder_cmp()
{
  DGEOM_Data_Struct *d = cur();
  if (!d || d->ndef < 2 || !d->def) {
    if (d)
      d->ncmp = 0;
    return 0;
  }
  DGEOM_Def_Struct *def = d->def;
  const INT_ ndef = d->ndef;
  INT_ counted = 0, largest = 0;
  for (INT_ i = 1; i < ndef; ++i) {
    // A component number counts only on a definition whose ibc is 1 or -1; on others it is
    // removed.
    if (ug_abs(def[i].ibc) == 1 && def[i].icmp > 0) {
      ++counted;
      if (def[i].icmp > largest)
        largest = def[i].icmp;
    } else {
      def[i].icmp = -1;
    }
  }
  if (counted == 0) {
    d->ncmp = 0;
    return 0;
  }
  // One numbered definition can form one component at most, so the numbering is dropped without
  // building the map.
  if (counted == 1) {
    for (INT_ i = 1; i < ndef; ++i)
      if (def[i].icmp > 0)
        def[i].icmp = -1;
    d->ncmp = 0;
    return 0;
  }
  INT_ err = 0;
  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(largest) + 1));
  if (err)
    return ug_error(101824, "unable to allocate required memory");
  // The map serves twice: first it counts the definitions of each component, then it holds the new
  // numbers.
  INT_ *m = map.get();
  ug_set_int(0, largest, 0, m);
  for (INT_ i = 1; i < ndef; ++i)
    if (def[i].icmp > 0)
      ++m[def[i].icmp];
  INT_ k = 0;
  // With component numbers 2, 2, 5 the counts are m[2] = 2 and m[5] = 1; they become m[2] = 1 and
  // m[5] = 2, and the definitions end up as 1, 1, 2.
  for (INT_ c = 1; c <= largest; ++c)
    m[c] = m[c] > 0 ? ++k : 0;
  // The case k = 1 arises when several definitions share one component, for example 4 and 4; they
  // too are set to -1.
  for (INT_ i = 1; i < ndef; ++i)
    def[i].icmp = (k >= 2 && def[i].icmp > 0) ? m[def[i].icmp] : -1;
  return dgeom_set_ncmp(k >= 2 ? k : 0);
}

int dgeom_def_reset_all_cmp()
{
  DGEOM_Data_Struct *d = cur();
  if (!d)
    return 0;
  // Starts at 1, leaving record 0 as it is, just as the renumbering does.
  for (INT_ i = 1; i < d->ndef && d->def; ++i)
    d->def[i].icmp = -1;
  d->ncmp = 0;
  return 0;
}

// Stores a component number, with -1 for anything not positive.
int dgeom_def_set_icmp(INT_ idef, INT_ *index, INT_ icmp)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  def->icmp = icmp > 0 ? icmp : -1;
  // ncmp is raised to the largest number given but not lowered, so gaps can remain until
  // dgeom_def_check_and_reorder_cmp closes them.
  if (cur()->ncmp < icmp)
    cur()->ncmp = icmp;
  return 0;
}

// ---------------------------------------------------------------------------
// Single-valued fields
// ---------------------------------------------------------------------------

#define DGEOM_DEF_GET(name, type, field)                                                                     \
  int name(INT_ idef, INT_ *index, type *value)                                                              \
  {                                                                                                          \
    DGEOM_Def_Struct *def;                                                                                   \
    if (int status = lookup(idef, index, &def, false))                                                       \
      return status;                                                                                         \
    *value = def->field;                                                                                     \
    return 0;                                                                                                \
  }
// The expression is expanded inside the function and refers to the parameter by the name value, so
// renaming the parameter breaks the uses below.
#define DGEOM_DEF_SET(name, type, field, expr)                                                               \
  int name(INT_ idef, INT_ *index, type value)                                                               \
  {                                                                                                          \
    DGEOM_Def_Struct *def;                                                                                   \
    if (int status = lookup(idef, index, &def, false))                                                       \
      return status;                                                                                         \
    def->field = (expr);                                                                                     \
    return 0;                                                                                                \
  }

// Most setters store the value as given. The exceptions are irf and mquad, reduced to 0 or 1, and
// mier, limited to -1 to 2, so that 5 is stored as 2 and -3 as -1. dgeom_def_get_curv hands out
// the record's own array, not a copy.
DGEOM_DEF_GET(dgeom_def_get_eff, INT_, eff)
DGEOM_DEF_GET(dgeom_def_get_ibc, INT_, ibc)
DGEOM_DEF_SET(dgeom_def_set_ibc, INT_, ibc, value)
DGEOM_DEF_GET(dgeom_def_get_icmp, INT_, icmp)
DGEOM_DEF_SET(dgeom_def_set_idefc, INT_, idefc, value)
DGEOM_DEF_GET(dgeom_def_get_irf, INT_, irf)
DGEOM_DEF_SET(dgeom_def_set_irf, INT_, irf, value > 0 ? 1 : 0)
DGEOM_DEF_GET(dgeom_def_get_itype, INT_, itype)
DGEOM_DEF_GET(dgeom_def_get_jdef, INT_, jdef)
DGEOM_DEF_SET(dgeom_def_set_jdef, INT_, jdef, value)
DGEOM_DEF_GET(dgeom_def_get_mier, INT_, mier)
DGEOM_DEF_SET(dgeom_def_set_mier, INT_, mier, value < 0 ? -1 : (value > 2 ? 2 : value))
DGEOM_DEF_GET(dgeom_def_get_mquad, INT_, mquad)
DGEOM_DEF_SET(dgeom_def_set_mquad, INT_, mquad, value > 0 ? 1 : 0)
DGEOM_DEF_GET(dgeom_def_get_m_uv_type, INT_, m_uv_type)
DGEOM_DEF_SET(dgeom_def_set_m_uv_type, INT_, m_uv_type, value)
DGEOM_DEF_GET(dgeom_def_get_status, INT_, status)
DGEOM_DEF_SET(dgeom_def_set_status, INT_, status, value)
DGEOM_DEF_GET(dgeom_def_get_zone, INT_, zone)
DGEOM_DEF_SET(dgeom_def_set_zone, INT_, zone, value)
DGEOM_DEF_GET(dgeom_def_get_erw, double, erw)
DGEOM_DEF_SET(dgeom_def_set_erw, double, erw, value)
DGEOM_DEF_GET(dgeom_def_get_sf, double, sf)
DGEOM_DEF_SET(dgeom_def_set_sf, double, sf, value)
DGEOM_DEF_SET(dgeom_def_set_cpu_time, double, cpu_time, value)
DGEOM_DEF_GET(dgeom_def_get_curv, double *, curv)
#undef DGEOM_DEF_GET
#undef DGEOM_DEF_SET

int dgeom_def_set_eff(INT_ idef, INT_ *index)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  // A one-way switch: it takes no value, and setting the definition up anew with dgeom_def_set
  // returns it to its start value.
  def->eff = 1;
  return 0;
}

int dgeom_def_set_cad_face(INT_ idef, INT_ *index, INT_ body, INT_ face)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  // Negative numbers are stored as 0, which is also what the getter answers when the look-up
  // fails.
  def->cad_body = std::max<INT_>(body, 0);
  def->cad_face = std::max<INT_>(face, 0);
  return 0;
}

int dgeom_def_get_cad_face(INT_ idef, INT_ *index, INT_ *body, INT_ *face)
{
  *body = *face = 0;
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *body = def->cad_body;
  *face = def->cad_face;
  return 0;
}

// The time is set to 0 before the look-up, so a caller that adds up times without testing the
// status adds nothing for an unknown definition.
int dgeom_def_get_cpu_time(INT_ idef, INT_ *index, double *cpu_time)
{
  *cpu_time = 0.0;
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *cpu_time = def->cpu_time;
  return 0;
}

// Copies three values into each of the caller's arrays, counted from 0 unlike the node arrays.
int dgeom_def_get_max_min_x(INT_ idef, INT_ *index, double *max_x, double *min_x)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  for (int c = 0; c < 3; ++c) {
    max_x[c] = def->max_x[c];
    min_x[c] = def->min_x[c];
  }
  return 0;
}

// Takes the limits from the caller as they are; they are not computed from x, so they must be set
// again when the surface changes.
int dgeom_def_set_max_min_x(INT_ idef, INT_ *index, const double *max_x, const double *min_x)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  for (int c = 0; c < 3; ++c) {
    def->max_x[c] = max_x[c];
    def->min_x[c] = min_x[c];
  }
  return 0;
}

// The list still belongs to the definition, so the caller must not free it.
int dgeom_def_get_idef2idef(INT_ idef, INT_ *index, INT_ *nidef2idef, INT_ **idef2idef)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *nidef2idef = def->nidef2idef;
  *idef2idef = def->idef2idef;
  return 0;
}

// The definition takes over the list and frees it later, so it must come from the ug_ allocation
// functions and must not be freed by the caller.
int dgeom_def_set_idef2idef(INT_ idef, INT_ *index, INT_ nidef2idef, INT_ *idef2idef)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  // The same address may be passed back with another count; releasing it then would leave the
  // record with freed memory. The geom_data and curv setters follow the same rule.
  if (def->idef2idef != idef2idef)
    ug_free(def->idef2idef);
  def->nidef2idef = nidef2idef;
  def->idef2idef = idef2idef;
  return 0;
}

int dgeom_def_get_geom(INT_ idef, INT_ *index, INT_ *geom, double **geom_data)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *geom = def->geom;
  *geom_data = def->geom_data;
  return 0;
}

// Takes over the control points. Evaluation reads 30 values a face starting at face 1, so the
// array needs 30 * (nbface + 1) entries; with geom at 0 it is not used.
int dgeom_def_set_geom(INT_ idef, INT_ *index, INT_ geom, double *geom_data)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->geom_data != geom_data)
    ug_free(def->geom_data);
  def->geom = geom;
  def->geom_data = geom_data;
  return 0;
}

// Takes over the curvature array, or removes it when null is given. Evaluation reads it at 8
// values a node counted from 1, so it needs 8 * (nnode + 1) entries.
int dgeom_def_set_curv(INT_ idef, INT_ *index, double *curv)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  if (def->curv != curv)
    ug_free(def->curv);
  def->curv = curv;
  return 0;
}

// Gives the sizes without starting the surface check that dgeom_def_get may run, so it suits
// callers that need counts alone.
int dgeom_def_get_dim(INT_ idef, INT_ *index, INT_ *nbedge, INT_ *nbface, INT_ *nnode)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *nbedge = def->nbedge;
  *nbface = def->nbface;
  *nnode = def->nnode;
  return 0;
}

// These equal the surface sizes after gen_is_surface, and are 0 after the definition's data have
// been released.
int dgeom_def_get_gen_dim(INT_ idef, INT_ *index, INT_ *nbedge_gen, INT_ *nbface_gen, INT_ *nnode_gen)
{
  DGEOM_Def_Struct *def;
  if (int status = lookup(idef, index, &def, false))
    return status;
  *nbedge_gen = def->nbedge_gen;
  *nbface_gen = def->nbface_gen;
  *nnode_gen = def->nnode_gen;
  return 0;
}
