// The BL work record of layer generation: creation, growth and release.
#include "kibo3_internal.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace
{

// One array of a group: its slot and its entries per item.
template <class T> struct Kibo3_Slot {
  // Address of the record's own pointer, so growing can replace it in place.
  T **slot;
  INT_ width;
};

// Grows every slot of a group from old items to n items (contents kept, new
// entries zero). False on an allocation failure (every slot stays valid).
template <class T>
bool kibo3_grow_group(INT_ *error, INT_ old, INT_ n, std::initializer_list<Kibo3_Slot<T>> slots)
{
  // Slots are grown one after another. After a failure the earlier ones are already larger, but
  // the caller leaves its recorded size alone, so the same call can be repeated.
  for (const Kibo3_Slot<T> &s : slots) {
    // Two items beyond n leave room for 1-based numbering up to n and for a closing entry at n +
    // 1, as offset lists such as ibfinp need.
    const std::size_t size = ug_entries(static_cast<std::int64_t>(n) + 2, s.width);
    // The flag may already be set on entry, so only a change counts as a failure of this
    // allocation.
    const INT_ before = *error;
    T *grown = ug_realloc_array<T>(error, *s.slot, size);
    if (*error != before || !grown)
      return false;
    // An empty slot has nothing to keep and is zeroed from the start. Otherwise the old items,
    // including their two spare ones, are kept; the minimum below covers a new size smaller than
    // the old.
    const std::size_t kept = *s.slot ? ug_entries(static_cast<std::int64_t>(old) + 2, s.width) : 0;
    std::fill(grown + std::min(kept, size), grown + size, T{});
    *s.slot = grown;
  }
  return true;
}

// Grows the arrays indexed by surface face. The old size is read from mbface and not updated here:
// the caller must raise it after success, since raising it earlier would leave new entries without
// their zero fill.
bool kibo3_grow_faces(INT_ *error, kibo3_bl_work_struct *w, INT_ n)
{
  return kibo3_grow_group<INT_>(error, w->mbface, n,
                                {{&w->ibfibf, 3}, {&w->iblisbf, 1}, {&w->ifwork, 1}, {&w->ifwork2, 1}});
}

// Grows the arrays indexed by surface node, integers first. If the real-valued group then fails,
// the integer arrays are already larger while mnode still has the old size.
bool kibo3_grow_nodes(INT_ *error, kibo3_bl_work_struct *w, INT_ n)
{
  return kibo3_grow_group<INT_>(error, w->mnode, n,
                                {{&w->ibfinp, 1},
                                 {&w->iblnbinb, 1},
                                 {&w->iblisinb, 1},
                                 {&w->icurvinb, 1},
                                 {&w->icolinb, 1},
                                 {&w->idminb, 1},
                                 {&w->inwork, 1}}) &&
         kibo3_grow_group<double>(error, w->mnode, n, {{&w->dfminb, 1}, {&w->dnwork, 1}, {&w->xnwork, 3}});
}

// Grows the arrays indexed by BL face, with mblf as the old size. Widths follow the contents, for
// example three node numbers per face in iniblf.
bool kibo3_grow_blfaces(INT_ *error, kibo3_bl_work_struct *w, INT_ n)
{
  return kibo3_grow_group<INT_>(error, w->mblf, n,
                                {{&w->iblfibf, 1}, {&w->iniblf, 3}, {&w->iblfiblf, 3}, {&w->ifblwork, 1}}) &&
         kibo3_grow_group<double>(error, w->mblf, n, {{&w->bvf, 3}, {&w->bvfc, 3}, {&w->dfbf2, 6}});
}

// Grows the arrays indexed by BL node, with mblnb as the old size. A new per-node array must be
// listed here and in kibo3_free_bl_work, or it is never allocated or never released.
bool kibo3_grow_blnodes(INT_ *error, kibo3_bl_work_struct *w, INT_ n)
{
  return kibo3_grow_group<INT_>(error, w->mblnb, n,
                                {{&w->ibfiblnb, 1},
                                 {&w->iblfiblnb, 1},
                                 {&w->iblnbtbf, 1},
                                 {&w->idmiblnb, 1},
                                 {&w->inbiblnb, 1},
                                 {&w->jblord, 1},
                                 {&w->isliblnb, 1},
                                 {&w->isliblnbisf, 1},
                                 {&w->iblnbiblnbp, 1},
                                 {&w->iblsd, 1},
                                 {&w->iblwork, 1},
                                 {&w->ipsiblnb, 1},
                                 {&w->jblnbiblnbps, 1}}) &&
         kibo3_grow_group<double>(error, w->mblnb, n,
                                  {{&w->bvbl, 3},
                                   {&w->bvblw, 3},
                                   {&w->bvblw2, 3},
                                   {&w->delbl, 1},
                                   {&w->dfmaxbl, 1},
                                   {&w->dfminbl, 1},
                                   {&w->dfmin0bl, 1},
                                   {&w->dflbl, 1},
                                   {&w->dsbl, 1},
                                   {&w->dhbl, 1},
                                   {&w->dsblf, 1},
                                   {&w->dsblp, 1},
                                   {&w->ds0bl, 1},
                                   {&w->hbl, 1},
                                   {&w->dblwork, 1},
                                   {&w->dblwork2, 1},
                                   {&w->xblp, 3},
                                   {&w->xblc, 3}});
}

// Reports a failed allocation under the caller's number and passes on the error code, so callers
// can return it directly.
int kibo3_work_memory(INT_ number)
{
  return ug_error(number, "unable to allocate required memory");
}

} // namespace

// Creates the record with surface arrays at full size and BL arrays almost empty, to be grown by
// kibo3_realloc_bl_work. If the record itself cannot be allocated, *work is null; on a later
// failure *work still holds the partly filled record, which the caller has to release.
int kibo3_malloc_bl_work(INT_ mmsg, INT_ nbface, INT_ nbld, INT_ nnode, kibo3_bl_work_struct **work)
{
  INT_ error = 0;
  *work = static_cast<kibo3_bl_work_struct *>(ug_malloc(&error, sizeof(kibo3_bl_work_struct)));
  if (error || !*work) {
    *work = nullptr;
    return kibo3_work_memory(100704);
  }
  kibo3_bl_work_struct *w = *work;
  // The growth code relies on this: null pointers tell it that there is nothing to keep, and the
  // sizes start at 0.
  std::memset(static_cast<void *>(w), 0, sizeof(kibo3_bl_work_struct));
  w->nbld = std::max<INT_>(nbld, 0);
  w->jblibl = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(w->nbld) + 2));
  if (error)
    return kibo3_work_memory(100705);
  std::fill(w->jblibl, w->jblibl + w->nbld + 2, 0);
  if (!kibo3_grow_faces(&error, w, nbface))
    return kibo3_work_memory(100705);
  w->mbface = nbface;
  if (!kibo3_grow_nodes(&error, w, nnode))
    return kibo3_work_memory(100705);
  w->mnode = nnode;
  // Size 0 still allocates the two spare items, so these pointers are set from the start. mblf and
  // mblnb stay 0, which makes the first real demand trigger growth.
  if (!kibo3_grow_blfaces(&error, w, 0) || !kibo3_grow_blnodes(&error, w, 0))
    return kibo3_work_memory(100705);
  // The integer division comes first: 101 faces give 7 * 50 = 350, not 353. Unlike the grown
  // arrays, ibfin is not zeroed.
  w->mbedge = 7 * (nbface / 2);
  w->ibfin = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(w->mbedge) + 1));
  w->iblnbiblnb = ug_alloc_array<INT_>(&error, 1);
  if (error)
    return kibo3_work_memory(100705);
  if (mmsg == 2) {
    ug_message(ug_sprintf("Memory Allocation  : BL-Faces          =%10i", 0));
    ug_message(ug_sprintf("Memory Allocation  : BL-BNodes         =%10i", 0));
  }
  return 0;
}

// Enlarges only the groups that are too small and never shrinks one. Each size is raised right
// after its group succeeds, so after a failure the sizes still describe what is fully allocated.
// Growth may move arrays, so pointers taken from the record before the call must be fetched again.
int kibo3_realloc_bl_work(INT_ mmsg, INT_ nbface, INT_ nnode, const kibo3_bl_struct *bl,
                          kibo3_bl_work_struct *w)
{
  INT_ error = 0;
  bool grew = false;
  if (w->mbface < nbface) {
    if (!kibo3_grow_faces(&error, w, nbface))
      return kibo3_work_memory(100725);
    w->mbface = nbface;
    grew = true;
  }
  if (w->mnode < nnode) {
    if (!kibo3_grow_nodes(&error, w, nnode))
      return kibo3_work_memory(100725);
    w->mnode = nnode;
    grew = true;
  }
  if (w->mblf < bl->nblf) {
    if (!kibo3_grow_blfaces(&error, w, bl->nblf))
      return kibo3_work_memory(100725);
    w->mblf = bl->nblf;
    grew = true;
  }
  // BL nodes follow the capacity mblnb of bl, whereas BL faces above follow the count nblf.
  if (w->mblnb < bl->mblnb) {
    if (!kibo3_grow_blnodes(&error, w, bl->mblnb))
      return kibo3_work_memory(100725);
    w->mblnb = bl->mblnb;
    grew = true;
  }
  if (grew && mmsg == 2) {
    ug_message(ug_sprintf("Memory Reallocation: BL-Faces          =%10i", w->mblf));
    ug_message(ug_sprintf("Memory Reallocation: BL-BNodes         =%10i", w->mblnb));
  }
  return 0;
}

// Releases the arrays, then the otb object through its own routine, and the record last because
// the pointers are read from it. A null record is ignored. The caller's pointer is passed by value
// and must not be used afterwards.
void kibo3_free_bl_work(kibo3_bl_work_struct *w)
{
  if (!w)
    return;
  // The list also holds arrays that creation leaves null, such as idlist, igsns and nblidm; once
  // set in the record, they belong to it.
  for (INT_ *a : {w->jblibl,      w->ibfibf,      w->iblisbf,  w->ifwork,   w->ifwork2,    w->ibfin,
                  w->ibfinp,      w->iblnbinb,    w->iblisinb, w->icurvinb, w->icolinb,    w->idminb,
                  w->inwork,      w->idlist,      w->igsns,    w->isns0,    w->nsns,       w->nblidm,
                  w->iblfibf,     w->iniblf,      w->iblfiblf, w->ifblwork, w->iblnbiblnb, w->ibfiblnb,
                  w->iblfiblnb,   w->iblnbtbf,    w->idmiblnb, w->inbiblnb, w->jblord,     w->isliblnb,
                  w->isliblnbisf, w->iblnbiblnbp, w->iblsd,    w->iblwork,  w->ipsiblnb,   w->jblnbiblnbps})
    ug_free(a);
  for (double *a : {w->dfminb, w->dnwork, w->xnwork,  w->bvf,     w->bvfc,     w->dfbf2,    w->bvbl, w->bvblw,
                    w->bvblw2, w->delbl,  w->dfmaxbl, w->dfminbl, w->dfmin0bl, w->dflbl,    w->dsbl, w->dhbl,
                    w->dsblf,  w->dsblp,  w->ds0bl,   w->hbl,     w->dblwork,  w->dblwork2, w->xblp, w->xblc})
    ug_free(a);
  otb_free(w->otb);
  ug_free(w);
}
