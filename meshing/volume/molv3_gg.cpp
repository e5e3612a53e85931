// Creation, group release and growth of the volume mesher's grid record.
//
// Capacities are chosen ahead from node counts so that the phases rarely
// grow anything; when they must, elements and nodes grow geometrically (by
// crealloc, at least nmnrealloc) and faces exactly. Growth is all or none:
// every array of a group is grown into a new block first, and the record
// takes the new blocks and capacities only when all have been had.
#include "molv3_gg.h"

#include "ru3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace
{

// The family's settings that shape the record, each starting at its table's
// default so that a table without the entry leaves a defined value.
struct Molv3GGSettings {
  INT_ mbackgen = 0, mdf = 1, melem = 0, meval = 0, mmet = 0, mmetb = 0, mtr = 0, mtrb = 1;
  INT_ nelemdm = 1000, nelhull = 5, nelpnn = 5, nelpnni = 5, nmnrealloc = 10000;
  double cnnpnni = 1.25, crealloc = 1.25;

  // Each lookup gets the address of a member that already holds its default. The results of the
  // calls are not examined, so a missing entry is no error.
  explicit Molv3GGSettings(UG_Param_Struct *param)
  {
    ug_get_int_param("mbackgen", &mbackgen, param);
    ug_get_int_param("mdf", &mdf, param);
    ug_get_int_param("melem", &melem, param);
    ug_get_int_param("meval", &meval, param);
    ug_get_int_param("mmet", &mmet, param);
    ug_get_int_param("mmetb", &mmetb, param);
    ug_get_int_param("mtr", &mtr, param);
    ug_get_int_param("mtrb", &mtrb, param);
    ug_get_int_param("nelemdm", &nelemdm, param);
    ug_get_int_param("nelhull", &nelhull, param);
    ug_get_int_param("nelpnn", &nelpnn, param);
    ug_get_int_param("nelpnni", &nelpnni, param);
    ug_get_int_param("nmnrealloc", &nmnrealloc, param);
    ug_get_double_param("cnnpnni", &cnnpnni, param);
    ug_get_double_param("crealloc", &crealloc, param);
  }
};

// Half away from zero.
std::int64_t molv3_round(double v)
{
  // Examples: 2.5 gives floor(3.0) = 3, and -2.5 gives ceil(-3.0) = -3.
  return static_cast<std::int64_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// A capacity an INT_ index reaches with its 1-based row and the two spare
// rows of node-list heads.
bool molv3_capacity_ok(std::int64_t n)
{
  // The sign test runs first, so a negative count never reaches ug_entries. Six is the widest row
  // used in this file (the met arrays), which makes the size test hold for the narrower ones too.
  // The last test caps n at INT32_MAX - 2 = 2147483645, so the casts to INT_ made after this check
  // lose nothing.
  return n >= 0 && ug_entries(n + 2, 6) != SIZE_MAX && n + 2 <= INT32_MAX;
}

// Geometric growth of a capacity n to hold r (> n).
std::int64_t molv3_grow(std::int64_t n, std::int64_t r, double crealloc, INT_ nmnrealloc)
{
  // With crealloc 1.25 and nmnrealloc 10000, growing n = 1000 to hold 1001 gives max(1001, 1250,
  // 11000) = 11000, while n = 100000 gives 125000. The factor takes over above n = 40000. The sums
  // are 64-bit, so an excessive result is caught by molv3_capacity_ok instead of wrapping.
  return std::max(
      {r, molv3_round(crealloc * static_cast<double>(n)), n + static_cast<std::int64_t>(nmnrealloc)});
}

// A batch of resizes that commits only when every one succeeded: each array
// is first reallocated into a fresh block of the new size (the old block and
// its contents stay valid until commit).
class Molv3Resize
{
public:
  // Queues one array for growth. The slot's address is kept until commit, so the record that holds
  // the slot must not move or go away in between.
  template <class T> void add(T **slot, std::int64_t old_rows, std::int64_t new_rows, std::int64_t width)
  {
    // A null slot is an optional array this record does not have. It stays absent and does not
    // count as a failure.
    if (!*slot)
      return;
    // The extra row is row 0, which the 1-based indices leave spare. Callers pass capacities
    // without it.
    const std::size_t n = ug_entries(new_rows + 1, width);
    T *block = ug_alloc_array<T>(&error_, n);
    if (!block)
      return;
    // Row 0 is copied along with the old rows. Rows beyond the old capacity are not filled here,
    // so whoever uses them first must set them.
    std::copy(*slot, *slot + ug_entries(std::min(old_rows, new_rows) + 1, width), block);
    items_.push_back({reinterpret_cast<void **>(slot), block});
  }
  bool ok() const { return error_ == 0; }
  // Takes the new blocks (frees the old ones) when all were had, else drops
  // them; true when committed.
  bool commit()
  {
    // The error is settled before this loop starts, so all items take the same branch and the
    // record never ends up with a mix of old and new sizes.
    for (Item &it : items_) {
      if (ok()) {
        ug_free(*it.slot);
        *it.slot = it.block;
      } else {
        ug_free(it.block);
      }
    }
    // The blocks now belong to the record or have been freed. Without this clear the destructor
    // would free them again.
    items_.clear();
    // An empty batch also counts as committed, so a caller with nothing to grow still gets
    // success.
    return ok();
  }
  // Covers a batch abandoned before commit: the new blocks go and the slots keep their old ones.
  ~Molv3Resize()
  {
    for (Item &it : items_)
      ug_free(it.block);
  }

private:
  // Untyped pointers let integer and double arrays share one list. That works because ug_free
  // takes them without needing the element type.
  struct Item {
    void **slot;
    void *block;
  };
  std::vector<Item> items_;
  INT_ error_ = 0;
};

} // namespace

// Works in three stages: choose the capacities, obtain all memory, then hand the pointers to the
// record. Since the last stage cannot fail, *gg is either null or a complete record.
int molv3_malloc_gg(INT_ Generation_Flag, INT_ mmsg, INT_ nbface, INT_ nelem, INT_ nnode, INT_ nelembg,
                    INT_ nnodebg, INT_ nnodesrc, INT_ *ibcibf, INT_ *idibf, INT_ **ierribf, INT_ *inibf,
                    INT_ **iniel, INT_ *iqibf, INT_ *irfibf, INT_ *ielielbg, INT_ *inielbg, double **df,
                    double **df2, double **met, double **x, double *dfbg, double *metbg, double *xbg,
                    double *dfsrc, double *metsrc, double *xsrc, MOLV3_GG_Struct **gg, UG_Param_Struct *param)
{
  *gg = nullptr;
  const Molv3GGSettings s(param);

  INT_ nnodeb = 0;
  // Derives the boundary node count from the face list. It later sets inode_first, the first node
  // number after the boundary nodes.
  ru3_nnodeb(nbface, 0, &nnodeb, inibf, nullptr);

  std::int64_t melem = 0, mnode = 0;
  // With elements already present their counts are taken as they are, with nelemdm as the floor:
  // 400 elements give room for 1000 by default. Without elements the sizes are estimated from the
  // node count.
  if (nelem > 0) {
    melem = std::max<std::int64_t>(nelem, s.nelemdm);
    mnode = std::max<std::int64_t>(nnode, s.nelemdm);
  } else {
    melem = std::max<std::int64_t>({static_cast<std::int64_t>(s.nelpnni) * nnode, s.melem, s.nelemdm});
    // With default settings and nnode = 2000, melem is max(5 * 2000, 0, 1000) = 10000. This line
    // then gives max(17 + 2500, 10000 / 5, 2000, 1000) = 2517. The test of nelpnn avoids a
    // division by zero.
    mnode = std::max<std::int64_t>(
        {3 * static_cast<std::int64_t>(s.nelhull) + 2 + molv3_round(s.cnnpnni * static_cast<double>(nnode)),
         s.nelpnn > 0 ? melem / s.nelpnn : 0, nnode, s.nelemdm});
  }

  INT_ error = 0;
  auto *record = static_cast<MOLV3_GG_Struct *>(ug_malloc(&error, sizeof(MOLV3_GG_Struct)));
  if (!record)
    return ug_error(100101, "unable to allocate required memory");
  // The memory from ug_malloc is raw. Constructing the record in it gives the pointers not yet set
  // a defined value, which fail needs because it passes them to ug_free.
  new (record) MOLV3_GG_Struct();
  // On any failure below the record goes with its own arrays (ieliel, trv,
  // the search hints); the caller's arrays are not the record's yet.
  auto fail = [&]() {
    // Any further array that the record allocates for itself in this function must be added to
    // this list, or a later failure leaks it.
    ug_free(record->ieliel);
    ug_free(record->trv);
    ug_free(record->ielem_srch);
    ug_free(record);
    return ug_error(100102, "unable to allocate required memory");
  };
  // Must come before the narrowing casts of melem and mnode below and before any size is computed
  // from them.
  if (!molv3_capacity_ok(melem) || !molv3_capacity_ok(mnode) || !molv3_capacity_ok(nbface))
    return fail();

  MOLV3_GG_Struct &g = *record;
  g.nmnrealloc = s.nmnrealloc;
  g.crealloc = s.crealloc;
  g.ielem_start = 1;
  g.inode_first = nnodeb + 1;
  // Faces get no spare room: the capacity equals the count, so one more face already requires
  // molv3_realloc_gg.
  g.nbface = g.nbface2 = g.mbface = nbface;
  g.nelem = nelem;
  g.melem = static_cast<INT_>(melem);
  g.nnode = nnode;
  g.nnodeb = g.nnodeb2 = nnodeb;
  g.mnode = static_cast<INT_>(mnode);

  // The caller's arrays are grown (or created) in place: after a failure
  // they are still valid, with their contents, and still the caller's.
  if (!*ierribf) {
    *ierribf = ug_alloc_array<INT_>(&error, ug_entries(nbface + 1));
    if (!*ierribf)
      return fail();
    // Only a newly created array is cleared. One passed in keeps its contents and is not resized,
    // so it must already have nbface + 1 entries.
    std::fill(*ierribf, *ierribf + nbface + 1, 0);
  }
  auto grow = [&](auto **slot, std::int64_t rows, std::int64_t width) {
    using T = std::remove_reference_t<decltype(**slot)>;
    // The result goes to a temporary first. If the call fails, the caller's pointer still refers
    // to its old block.
    T *grown = ug_realloc_array<T>(&error, *slot, ug_entries(rows + 1, width));
    if (error)
      return false;
    *slot = grown;
    return true;
  };
  // Drops a caller's array that the settings make unnecessary. The null left behind travels into
  // the record, where Molv3Resize::add reads it as absent.
  auto clear = [](double **slot) {
    ug_free(*slot);
    *slot = nullptr;
  };
  if (!grow(iniel, melem, 4) || !grow(df, mnode, 1))
    return fail();
  // The second df array exists only when a generation is requested and at least one of mdf, mtr
  // and mmet is 2.
  if (Generation_Flag != 0 && (s.mdf == 2 || s.mtr == 2 || s.mmet == 2)) {
    if (!grow(df2, mnode, 1))
      return fail();
  } else {
    clear(df2);
  }
  if (s.mmet != 0 || s.mmetb != 0) {
    if (!grow(met, mnode, 6))
      return fail();
  } else {
    clear(met);
  }
  if (s.mtr != 0 || s.mtrb != 0) {
    g.trv = ug_alloc_array<double>(&error, ug_entries(mnode + 1, 4));
    if (!g.trv)
      return fail();
    // Fills the whole capacity and not just the nnode rows in use, so a node added within it
    // starts from the row 1, 0, 0, 1.
    for (std::int64_t i = 0; i <= mnode; ++i) {
      double *t = g.trv + 4 * i;
      t[0] = 1.0, t[1] = 0.0, t[2] = 0.0, t[3] = 1.0;
    }
  }
  if (!grow(x, mnode, 3))
    return fail();
  g.ieliel = ug_alloc_array<INT_>(&error, ug_entries(melem + 1, 4));
  if (!g.ieliel)
    return fail();
  // These hints are optional, so code using ielem_srch must allow for null when none of these
  // settings applies.
  if (s.meval != 0 || s.mbackgen == 2 || s.mbackgen == 4 || s.mbackgen == 5) {
    g.ielem_srch = ug_alloc_array<INT_>(&error, ug_entries(mnode + 1));
    if (!g.ielem_srch)
      return fail();
    // Elements are numbered from 1, so 0 cannot be mistaken for an element.
    std::fill(g.ielem_srch, g.ielem_srch + mnode + 1, 0);
  }

  // Nothing below can fail. The grown arrays are read back through the caller's pointers because
  // reallocation may have moved them. From here the caller and the record share the blocks, and a
  // later molv3_realloc_gg updates only the record's pointers.
  g.ibcibf = ibcibf;
  g.idibf = idibf;
  g.ierribf = *ierribf;
  g.inibf = inibf;
  g.iniel = *iniel;
  g.iqibf = iqibf;
  g.irfibf = irfibf;
  g.df = *df;
  g.df2 = *df2;
  g.met = *met;
  g.x = *x;
  g.nelembg = nelembg;
  g.nnodebg = nnodebg;
  g.ielielbg = ielielbg;
  g.inielbg = inielbg;
  g.dfbg = dfbg;
  g.metbg = metbg;
  g.xbg = xbg;
  g.nnodesrc = g.nnodesrc2 = nnodesrc;
  g.dfsrc = dfsrc;
  g.metsrc = metsrc;
  g.xsrc = xsrc;
  *gg = record;

  if (mmsg == 2)
    ug_message(ug_sprintf("Memory Allocation  : Nodes, Elements   =%10i%10i", g.mnode, g.melem));
  return 0;
}

// Each flag acts only when it equals 1, and the groups are independent. No flag releases ibcibf,
// idibf, ierribf, inibf, iniel, irfibf, x or the background grid, which remain the caller's to
// free.
void molv3_free_gg(INT_ Free_Flag1, INT_ Free_Flag2, INT_ Free_Flag3, INT_ Free_Flag4, INT_ Free_Flag5,
                   MOLV3_GG_Struct *gg)
{
  if (!gg)
    return;
  // Nulling the slot makes repeated calls with the same flag harmless while the record lives, and
  // lets later growth skip the array.
  auto release = [](auto *&slot) {
    ug_free(slot);
    slot = nullptr;
  };
  if (Free_Flag1 == 1) {
    release(gg->df);
    release(gg->df2);
    release(gg->trv2);
    release(gg->xbsave);
    release(gg->ielem_srch);
  }
  // Flag 4 drops these three while keeping df. With flag 1 trv2 comes up a second time, but by
  // then its slot is null and not a freed pointer.
  if (Free_Flag1 == 1 || Free_Flag4 == 1) {
    release(gg->met);
    release(gg->trv);
    release(gg->trv2);
  }
  if (Free_Flag2 == 1)
    release(gg->iqibf);
  if (Free_Flag3 == 1) {
    release(gg->dfsrc);
    release(gg->metsrc);
    release(gg->xsrc);
    // The counts go to zero with the arrays, so a loop over the sources does nothing instead of
    // reading through null.
    gg->nnodesrc = gg->nnodesrc2 = 0;
  }
  // Has to stay last because the blocks above still use the record. The caller's own copy of gg is
  // invalid afterwards, and any array not released above is reachable only through pointers the
  // caller kept.
  if (Free_Flag5 == 1) {
    release(gg->ieliel);
    ug_free(gg);
  }
}

// The counts are required totals, not increments. A total within the present capacity leaves that
// group alone, and after a failure the record is as usable as before.
int molv3_realloc_gg(INT_ mmsg, INT_ nbface, INT_ nelem, INT_ nnode, MOLV3_GG_Struct *gg)
{
  MOLV3_GG_Struct &g = *gg;
  std::int64_t mbface = g.mbface, melem = g.melem, mnode = g.mnode;
  if (nbface > g.mbface)
    mbface = nbface;
  // With default settings, a capacity of 10000 asked to hold 10001 becomes max(10001, 12500,
  // 20000) = 20000.
  if (nelem > g.melem)
    melem = molv3_grow(g.melem, nelem, g.crealloc, g.nmnrealloc);
  if (nnode > g.mnode)
    mnode = molv3_grow(g.mnode, nnode, g.crealloc, g.nmnrealloc);

  // Shows the new capacity where one grows and the requested count otherwise. It runs before the
  // range check, hence the clamp to INT32_MAX ahead of the cast.
  if (mmsg == 2)
    ug_message(
        ug_sprintf("Memory Reallocation: Nodes, Elements   =%10i%10i",
                   nnode > g.mnode ? static_cast<INT_>(std::min<std::int64_t>(mnode, INT32_MAX)) : nnode,
                   nelem > g.melem ? static_cast<INT_>(std::min<std::int64_t>(melem, INT32_MAX)) : nelem));

  if (!molv3_capacity_ok(mbface) || !molv3_capacity_ok(melem) || !molv3_capacity_ok(mnode))
    return ug_error(100105, "unable to allocate required memory");

  Molv3Resize r;
  if (mbface > g.mbface) {
    // An array already released, such as iqibf after Free_Flag2, is null and is passed over.
    for (INT_ **a : {&g.ibcibf, &g.idibf, &g.ierribf, &g.irfibf, &g.iqibf})
      r.add(a, g.mbface, mbface, 1);
    r.add(&g.inibf, g.mbface, mbface, 3);
  }
  if (melem > g.melem) {
    r.add(&g.ieliel, g.melem, melem, 4);
    r.add(&g.iniel, g.melem, melem, 4);
  }
  // The widths here must agree with those in molv3_malloc_gg, since a smaller one would cut off
  // data during the copy.
  if (mnode > g.mnode) {
    r.add(&g.df, g.mnode, mnode, 1);
    r.add(&g.df2, g.mnode, mnode, 1);
    r.add(&g.met, g.mnode, mnode, 6);
    r.add(&g.trv, g.mnode, mnode, 4);
    r.add(&g.trv2, g.mnode, mnode, 4);
    r.add(&g.x, g.mnode, mnode, 3);
    r.add(&g.ielem_srch, g.mnode, mnode, 1);
  }
  if (!r.commit())
    return ug_error(100105, "unable to allocate required memory");
  // Capacities change only after the commit, so they never promise more rows than the arrays have.
  g.mbface = static_cast<INT_>(mbface);
  g.melem = static_cast<INT_>(melem);
  g.mnode = static_cast<INT_>(mnode);
  return 0;
}

// ---------------------------------------------------------------------------
// Work records
// ---------------------------------------------------------------------------

namespace
{

// Names the count that sizes an array instead of the array itself. Growing one capacity thus
// reaches every array of that class.
enum class Molv3Cls {
  BF,
  EDGE,
  EL,
  ELHEAD,
  NODE,
  NODEHEAD,
  LIST,
  BNODE,
  TMP,
  CAND,
  EMB,
  SBF,
  SEL,
  SNODE,
  MAXNE
};

// Which optional arrays a fresh record of a type gets.
struct Molv3WorkFlags {
  // Matters only to allocation. The freeing and growing walks pass the defaults and ignore the
  // wanted argument, relying on null slots instead.
  bool meval = false, cand_df2 = false, met = false, trv = false, trw = false;
};

// Rows of a class in the record as it stands.
std::int64_t molv3_rows(const MOLV3_Work_Struct &w, Molv3Cls c)
{
  switch (c) {
  case Molv3Cls::BF:
    return w.mbface;
  case Molv3Cls::EDGE:
    return w.medge;
  case Molv3Cls::EL:
    return w.melem;
  case Molv3Cls::ELHEAD:
    // Together with the row added at allocation, a head array for melem elements has melem + 2
    // entries: row 0, one per element, and a closing one that can mark the end of the last list.
    return std::int64_t{w.melem} + 1;
  case Molv3Cls::NODE:
    return w.mnode;
  case Molv3Cls::NODEHEAD:
    return std::int64_t{w.mnode} + 1;
  case Molv3Cls::LIST:
    return w.mlist;
  case Molv3Cls::BNODE:
    return w.nnodeb;
  case Molv3Cls::TMP:
    return w.mnodet;
  case Molv3Cls::CAND:
    return w.mnodec;
  case Molv3Cls::EMB:
    return w.mnodeemb;
  case Molv3Cls::SBF:
    return w.mbfacej;
  case Molv3Cls::SEL:
    return w.melemj;
  case Molv3Cls::SNODE:
    return w.mnodej;
  case Molv3Cls::MAXNE:
    return w.mnodeelem;
  }
  return 0;
}

// The arrays of the record's type: v(slot, class, width, wanted in a fresh
// record, carried). This is the layout contract between the record and the
// phase of each type.
template <class V> void molv3_work_layout(MOLV3_Work_Struct &w, const Molv3WorkFlags &f, V &&v)
{
  using C = Molv3Cls;
  // Shorthand for the first n slots of an integer family that is present in a fresh record and not
  // carried between phases.
  auto ints = [&](INT_ **a, int n, C c, INT_ width) {
    for (int i = 0; i < n; ++i)
      v(&a[i], c, width, true, false);
  };
  // The arrays that survive from INSERT through SUBGRID to COMPLETE. All three cases must list
  // them, because freeing and growing reach only what the record's current type lists.
  auto carried_chain = [&]() {
    v(&w.cand[0], C::CAND, 1, true, true);
    v(&w.candd[0], C::CAND, 1, true, true);
    v(&w.candmet[0], C::CAND, 6, f.met, true);
    v(&w.candtrv[0], C::CAND, 4, f.trv, true);
    v(&w.candtrv[1], C::CAND, 4, f.trw, true);
    v(&w.candd3, C::CAND, 3, true, true);
    v(&w.emb, C::EMB, 1, true, true);
  };
  switch (w.type) {
  case MOLV3_WORK_CHECK:
    ints(w.bf3, 1, C::BF, 3);
    ints(w.bf, 3, C::BF, 1);
    ints(w.edge, 1, C::EDGE, 1);
    ints(w.nodehead, 1, C::NODEHEAD, 1);
    break;
  case MOLV3_WORK_INSERT:
    ints(w.bf3, 3, C::BF, 3);
    ints(w.bf, 4, C::BF, 1);
    ints(w.edge, 2, C::EDGE, 1);
    ints(w.el, 4, C::EL, 1);
    v(&w.eld, C::EL, 1, true, false);
    v(&w.eld3, C::EL, 3, true, false);
    ints(w.node, 2, C::NODE, 1);
    v(&w.noded[0], C::NODE, 1, true, false);
    ints(w.nodehead, 2, C::NODEHEAD, 1);
    v(&w.nodemet, C::NODE, 6, f.met, false);
    v(&w.list, C::LIST, 1, true, false);
    ints(w.tmp3, 2, C::TMP, 3);
    carried_chain();
    break;
  case MOLV3_WORK_SUBGRID:
    ints(w.bf, 7, C::BF, 1);
    ints(w.bf3, 3, C::BF, 3);
    ints(w.edge, 1, C::EDGE, 1);
    ints(w.el4, 1, C::EL, 4);
    ints(w.node, 4, C::NODE, 1);
    ints(w.nodehead, 1, C::NODEHEAD, 1);
    v(&w.noded3[0], C::NODE, 3, true, false);
    v(&w.list, C::LIST, 1, true, false);
    carried_chain();
    break;
  case MOLV3_WORK_COMPLETE:
    ints(w.el, 3, C::EL, 1);
    v(&w.list, C::LIST, 1, true, false);
    ints(w.nodehead, 1, C::NODEHEAD, 1);
    ints(w.node, 1, C::NODE, 1);
    v(&w.nodemet, C::NODE, 6, f.met, false);
    carried_chain();
    break;
  case MOLV3_WORK_VOLUME:
    ints(w.bf3, 1, C::BF, 3);
    ints(w.bf, 2, C::BF, 1);
    ints(w.edge, 1, C::EDGE, 1);
    ints(w.el, 1, C::EL, 1);
    ints(w.node, 1, C::NODE, 1);
    ints(w.nodehead, 1, C::NODEHEAD, 1);
    v(&w.list, C::LIST, 1, true, false);
    break;
  case MOLV3_WORK_FIELD:
    v(&w.bnoded3, C::BNODE, 3, true, false);
    // The fourth array is wanted only with meval. Being carried has no effect for this type: a
    // FIELD record is never taken over by another phase and is released whole.
    for (int i = 0; i < 4; ++i)
      v(&w.cand[i], C::CAND, 1, i < 3 || f.meval, true);
    v(&w.candd[0], C::CAND, 1, true, true);
    v(&w.candd[1], C::CAND, 1, f.cand_df2, true);
    v(&w.candmet[0], C::CAND, 6, f.met, true);
    v(&w.candmet[1], C::CAND, 6, f.met, true);
    v(&w.candtrv[0], C::CAND, 4, f.trv, true);
    v(&w.candtrv[1], C::CAND, 4, f.trw, true);
    v(&w.candd3, C::CAND, 3, true, true);
    v(&w.elhead, C::ELHEAD, 1, true, false);
    ints(w.el, 4, C::EL, 1);
    v(&w.elflag, C::EL, 1, true, false);
    v(&w.eld, C::EL, 1, true, false);
    v(&w.eld3, C::EL, 3, true, false);
    ints(w.tmp3, 2, C::TMP, 3);
    v(&w.list, C::LIST, 1, true, false);
    ints(w.nodehead, 1, C::NODEHEAD, 1);
    ints(w.node, 2, C::NODE, 1);
    v(&w.nodemet, C::NODE, 6, f.met, false);
    break;
  case MOLV3_WORK_QUALITY:
    ints(w.bf3, 2, C::BF, 3);
    ints(w.bf, 4, C::BF, 1);
    ints(w.el, 3, C::EL, 1);
    ints(w.el4, 2, C::EL, 4);
    ints(w.edge, 1, C::EDGE, 1);
    v(&w.list, C::LIST, 1, true, false);
    ints(w.node, 2, C::NODE, 1);
    ints(w.nodehead, 2, C::NODEHEAD, 1);
    for (int i = 0; i < 3; ++i)
      v(&w.noded[i], C::NODE, 1, true, false);
    v(&w.nodemet, C::NODE, 6, f.met, false);
    v(&w.nodetrv[0], C::NODE, 4, f.trv, false);
    v(&w.nodetrv[1], C::NODE, 4, f.trw, false);
    for (int i = 0; i < 3; ++i)
      v(&w.noded3[i], C::NODE, 3, true, false);
    break;
  case MOLV3_WORK_REGEN:
    ints(w.bf, 1, C::BF, 1);
    // The classes SBF, SEL and SNODE start with a capacity of one and get their real size from
    // molv3_realloc_work.
    ints(w.sbf, 4, C::SBF, 1);
    v(&w.sbf3, C::SBF, 3, true, false);
    ints(w.sel4, 2, C::SEL, 4);
    v(&w.snoded3, C::SNODE, 3, true, false);
    v(&w.maxne, C::MAXNE, 1, true, false);
    ints(w.el, 1, C::EL, 1);
    v(&w.list, C::LIST, 1, true, false);
    ints(w.node, 1, C::NODE, 1);
    ints(w.nodehead, 1, C::NODEHEAD, 1);
    break;
  // An unknown type has no arrays, so allocating, growing and freeing find nothing to do.
  default:
    break;
  }
}

void molv3_free_arrays(MOLV3_Work_Struct &w, bool carried_too)
{
  // Default flags are enough, because the layout visits optional slots whether wanted or not.
  // Those never allocated are null.
  molv3_work_layout(w, Molv3WorkFlags{}, [&](auto **slot, Molv3Cls, INT_, bool, bool carried) {
    if (carried && !carried_too)
      return;
    ug_free(*slot);
    *slot = nullptr;
  });
}

} // namespace

// Builds the work record for one phase from the grid record's capacities. SUBGRID and COMPLETE
// take over the record in *work with its carried arrays, and other types start a new one.
int molv3_malloc_work(INT_ mmsg, INT_ type, MOLV3_GG_Struct *gg, MOLV3_Work_Struct **work,
                      UG_Param_Struct *param)
{
  INT_ mdf = 1, meval = 0, mmet = 0, msource = 1, mtrv = 0, mtrw = 0;
  ug_get_int_param("mdf", &mdf, param);
  ug_get_int_param("meval", &meval, param);
  ug_get_int_param("mmet", &mmet, param);
  ug_get_int_param("msource", &msource, param);
  ug_get_int_param("mtrv", &mtrv, param);
  ug_get_int_param("mtrw", &mtrw, param);

  gg->mbface = std::max(gg->mbface, gg->nbface);
  // The division is by whole numbers, so F = 1001 gives E = 7 * 500 = 3500. For mnode = 2517, L is
  // 62925. Both are 64-bit because 25 times a large node count exceeds INT_.
  const std::int64_t F = gg->mbface, E = 7 * (F / 2), L = 25 * std::int64_t{gg->mnode};

  // The record taken over must be of type INSERT or SUBGRID, since molv3_free_work with flag 0
  // destroys any other type outright.
  const bool reuse = (type == MOLV3_WORK_SUBGRID || type == MOLV3_WORK_COMPLETE) && *work;
  MOLV3_Work_Struct *w = nullptr;
  INT_ error = 0;
  if (reuse) {
    w = *work;
    // Must run before the type is overwritten below, because the layout of the old type decides
    // which arrays go.
    molv3_free_work(0, w);
  } else {
    *work = nullptr;
    w = static_cast<MOLV3_Work_Struct *>(ug_malloc(&error, sizeof(MOLV3_Work_Struct)));
    if (!w)
      return ug_error(100103, "unable to allocate required memory");
    new (w) MOLV3_Work_Struct();
    w->ncarried = 0;
    // A capacity of 0 still gets one row when allocated. The slot is then not null, so
    // molv3_realloc_work can grow it later. A reused record skips this, as its carried arrays keep
    // their sizes.
    w->mnodec = type == MOLV3_WORK_FIELD ? gg->melem / 3 : 0;
    w->mnodeemb = 0;
  }
  w->type = type;
  w->mbfacej = 1;
  w->mbface = static_cast<INT_>(F);
  w->melemj = 1;
  w->mnodeelem = std::max(gg->melem, gg->mnode);
  w->melem = gg->melem;
  w->nmnrealloc = gg->nmnrealloc;
  w->mnodej = 1;
  w->mnode = gg->mnode;
  w->crealloc = gg->crealloc;
  w->medge = w->medge2 = w->medge3 = static_cast<INT_>(E);
  w->mlist = molv3_capacity_ok(L) ? static_cast<INT_>(L) : 0;
  w->mnodet = static_cast<INT_>(F);
  w->nnodeb = gg->nnodeb;

  Molv3WorkFlags f;
  f.meval = meval != 0;
  f.cand_df2 = mdf == 2 || mmet == 2 || mtrv == 2 || mtrw == 2;
  f.met = mmet > 0;
  f.trv = mtrv > 0;
  f.trw = mtrw > 0;
  (void)msource; // read with the others; the source arrays belong to the grid record

  // Checked ahead of all allocation. If either derived size is out of range, the values already
  // stored for it are never used to size an array.
  bool ok = molv3_capacity_ok(L) && molv3_capacity_ok(E);
  if (ok)
    molv3_work_layout(*w, f, [&](auto **slot, Molv3Cls c, INT_ width, bool wanted, bool carried) {
      using T = std::remove_reference_t<decltype(**slot)>;
      // Skips arrays the settings do not ask for and carried ones that already hold data. After
      // the first failure the rest of the walk does nothing.
      if (!wanted || (carried && reuse) || !ok)
        return;
      *slot = ug_alloc_array<T>(&error, ug_entries(molv3_rows(*w, c) + 1, width));
      ok = *slot != nullptr;
    });
  if (!ok) {
    // A reused record goes back to the caller with its carried arrays intact and only this phase's
    // arrays dropped. A fresh one is removed completely and *work becomes null.
    if (reuse) {
      molv3_free_arrays(*w, false);
    } else {
      molv3_free_arrays(*w, true);
      ug_free(w);
      w = nullptr;
    }
    *work = w;
    return ug_error(100104, "unable to allocate required memory");
  }
  *work = w;

  if (mmsg == 2) {
    ug_message(ug_sprintf("Memory Allocation  : Nodes, Elements   =%10i%10i", w->mnode, w->melem));
    if (type == MOLV3_WORK_INSERT) {
      ug_message(ug_sprintf("Memory Allocation  : Additional Nodes  =%10i", w->mnodec));
      ug_message(ug_sprintf("Memory Allocation  : Temp. New Nodes   =%10i", w->mnodet));
    } else if (type == MOLV3_WORK_FIELD) {
      ug_message(ug_sprintf("Memory Allocation  : Candidate Nodes   =%10i", w->mnodec));
    } else if (type == MOLV3_WORK_REGEN) {
      // The literal ones repeat the starting values of mbfacej, mnodej and melemj set above, so
      // change them together.
      ug_message(ug_sprintf("Memory Allocation  : B-Facesj          =%10i", 1));
      ug_message(ug_sprintf("Memory Allocation  : Nodesj, Elementsj =%10i%10i", 1, 1));
    }
  }
  return 0;
}

void molv3_free_work(INT_ Release_Flag, MOLV3_Work_Struct *work)
{
  if (!work)
    return;
  // COMPLETE is left out because it ends the chain: even with flag 0 its record and carried arrays
  // are freed, and the caller's pointer is then invalid.
  const bool chain = work->type == MOLV3_WORK_INSERT || work->type == MOLV3_WORK_SUBGRID;
  if (chain && Release_Flag == 0) {
    molv3_free_arrays(*work, false);
    return;
  }
  molv3_free_arrays(*work, true);
  ug_free(work);
}

// The meaning of some arguments depends on the type. For REGEN, nextra, ntmp and nemb are the
// needs for mbfacej, melemj and mnodej, while elsewhere they stand for mnodec, mnodet and
// mnodeemb.
int molv3_realloc_work(INT_ mmsg, INT_ nbface, INT_ nextra, INT_ nelem, INT_ ntmp, INT_ nnode, INT_ nemb,
                       MOLV3_Work_Struct *work)
{
  MOLV3_Work_Struct &w = *work;
  const INT_ t = w.type;
  auto exact = [](std::int64_t cap, std::int64_t r) { return r > cap ? r : cap; };
  auto geometric = [&](std::int64_t cap, std::int64_t r) {
    return r > cap ? molv3_grow(cap, r, w.crealloc, w.nmnrealloc) : cap;
  };
  std::int64_t mbface = w.mbface, mnodec = w.mnodec, mnodeemb = w.mnodeemb, melem = w.melem;
  std::int64_t mnodet = w.mnodet, mnode = w.mnode, mbfacej = w.mbfacej, melemj = w.melemj;
  std::int64_t mnodej = w.mnodej, mnodeelem = w.mnodeelem;
  // No capacity changes for a CHECK record, so a call on one succeeds without touching its arrays.
  if (t != MOLV3_WORK_CHECK) {
    melem = exact(w.melem, nelem);
    mnode = exact(w.mnode, nnode);
  }
  // These counts grow geometrically so that repeated small requests do not copy the arrays each
  // time. The exact ones follow the requested total.
  if (t == MOLV3_WORK_INSERT || t == MOLV3_WORK_SUBGRID || t == MOLV3_WORK_FIELD)
    mnodec = geometric(w.mnodec, nextra);
  if (t == MOLV3_WORK_INSERT)
    mnodeemb = exact(w.mnodeemb, nemb);
  if (t == MOLV3_WORK_INSERT || t == MOLV3_WORK_FIELD)
    mnodet = geometric(w.mnodet, ntmp);
  if (t == MOLV3_WORK_QUALITY)
    mbface = exact(w.mbface, nbface);
  if (t == MOLV3_WORK_REGEN) {
    mbfacej = exact(w.mbfacej, nextra);
    melemj = exact(w.melemj, ntmp);
    mnodej = exact(w.mnodej, nemb);
    // The same array serves nodes and elements, so it needs the larger of the two totals.
    mnodeelem = exact(w.mnodeelem, std::max(nnode, nelem));
  }

  if (mmsg == 2) {
    ug_message(ug_sprintf("Memory Reallocation: Nodes, Elements   =%10i%10i", nnode, nelem));
    auto shown = [](std::int64_t cap, std::int64_t old, INT_ passed) {
      return cap > old ? static_cast<INT_>(std::min<std::int64_t>(cap, INT32_MAX)) : passed;
    };
    if (t == MOLV3_WORK_INSERT) {
      ug_message(ug_sprintf("Memory Reallocation: Additional Nodes  =%10i", shown(mnodec, w.mnodec, nextra)));
      ug_message(ug_sprintf("Memory Reallocation: Temp. New Nodes   =%10i", shown(mnodet, w.mnodet, ntmp)));
    } else if (t == MOLV3_WORK_FIELD) {
      ug_message(ug_sprintf("Memory Reallocation: Candidate Nodes   =%10i", shown(mnodec, w.mnodec, nextra)));
    } else if (t == MOLV3_WORK_REGEN) {
      ug_message(ug_sprintf("Memory Reallocation: B-Facesj          =%10i", nextra));
      ug_message(ug_sprintf("Memory Reallocation: Nodesj, Elementsj =%10i%10i", nemb, ntmp));
    }
  }
  for (std::int64_t cap :
       {mbface, mnodec, mnodeemb, melem, mnodet, mnode, mbfacej, melemj, mnodej, mnodeelem})
    if (!molv3_capacity_ok(cap))
      return ug_error(100106, "unable to allocate required memory");

  // A shallow copy used only to ask molv3_rows for the new sizes. Its pointers are those of w and
  // must not be freed through it.
  MOLV3_Work_Struct grown = w;
  grown.mbface = static_cast<INT_>(mbface);
  grown.mnodec = static_cast<INT_>(mnodec);
  grown.mnodeemb = static_cast<INT_>(mnodeemb);
  grown.melem = static_cast<INT_>(melem);
  grown.mnodet = static_cast<INT_>(mnodet);
  grown.mnode = static_cast<INT_>(mnode);
  grown.mbfacej = static_cast<INT_>(mbfacej);
  grown.melemj = static_cast<INT_>(melemj);
  grown.mnodej = static_cast<INT_>(mnodej);
  grown.mnodeelem = static_cast<INT_>(mnodeelem);

  Molv3Resize r;
  // Walks w and not the copy, so the commit replaces pointers in the real record. Edge, list and
  // boundary node arrays keep their size, because medge, mlist and nnodeb are the same in both.
  molv3_work_layout(w, Molv3WorkFlags{}, [&](auto **slot, Molv3Cls c, INT_ width, bool, bool) {
    const std::int64_t before = molv3_rows(w, c), after = molv3_rows(grown, c);
    if (after > before)
      r.add(slot, before, after, width);
  });
  if (!r.commit())
    return ug_error(100106, "unable to allocate required memory");
  // Only the capacities are taken from the copy. Assigning the whole struct would bring back the
  // pointers that the commit has just freed.
  w.mbface = grown.mbface;
  w.mnodec = grown.mnodec;
  w.mnodeemb = grown.mnodeemb;
  w.melem = grown.melem;
  w.mnodet = grown.mnodet;
  w.mnode = grown.mnode;
  w.mbfacej = grown.mbfacej;
  w.melemj = grown.melemj;
  w.mnodej = grown.mnodej;
  w.mnodeelem = grown.mnodeelem;
  return 0;
}
