// Creation, growth and release of the core's records, and the point search
// in the tetrahedral search grid.
#include "dftr3.h"
#include "fyx3_internal.h"
#include "ru3.h"
#include "ru3_df.h"
#include "ru3_vgrid.h"

#include <cstdint>
#include <cstring>
#include <sys/mman.h>

namespace
{

// Blocks below this size keep their small pages.
constexpr std::size_t fyx3_huge_min_bytes = std::size_t{4} << 20;

// Nulling the pointer lets the resize and release functions below meet an already released array
// without freeing it twice.
template <class T> void fyx3_free_ptr(T *&p)
{
  ug_free(p);
  p = nullptr;
}

} // namespace

// Huge pages cover only whole aligned 2 MiB pieces, so the start is rounded up and the end down. A
// 6 MiB block at address 3 MiB is advised from 4 MiB to 8 MiB; its two ends keep small pages.
void fyx3_huge_pages(const void *block, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
  if (block == nullptr || bytes < fyx3_huge_min_bytes)
    return;
  const auto a = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t lo = (a + huge - 1) & ~(huge - 1), hi = (a + bytes) & ~(huge - 1);
  if (hi > lo)
    (void)madvise(reinterpret_cast<void *>(lo), hi - lo, MADV_HUGEPAGE); // a hint: refused, nothing changes
#else
  (void)block;
  (void)bytes;
#endif
}

// The record borrows the caller's arrays and allocates only iobjbf, bfv, bv and dfb itself. *bmesh
// is set before the later steps can fail, so after such an error the caller still holds a record
// to pass to fyx3_free_bmesh_struct.
int fyx3_malloc_bmesh_struct(INT_ mgrowth, INT_ nbface, INT_ nquad, INT_ nmnrealloc, INT_ nnpbchk,
                             INT_ *ibcibf, INT_ *idibf, INT_ **iwrkbf, double bdfmchk, double cdfn_gap_ic,
                             double cdfr_gap_ic, double gtol_ic, INT_ *inibf, INT_ *iniq, INT_ *iqibf,
                             INT_ *irfibf, double *rnode, double *x, fyx3_bmesh_struct **bmesh)
{
  INT_ nnodeb = 0;
  // nnodeb sizes bv and dfb, so it has to be known before they are allocated.
  ru3_nnodeb(nbface, 0, &nnodeb, inibf, nullptr);
  INT_ err = 0;
  auto *b = static_cast<fyx3_bmesh_struct *>(ug_malloc(&err, sizeof(fyx3_bmesh_struct)));
  if (b == nullptr)
    return ug_error(102500, "unable to allocate required memory");
  new (b) fyx3_bmesh_struct();
  *bmesh = b;
  b->mgrowth = mgrowth;
  b->nbface = nbface;
  b->nnodeb = nnodeb;
  b->nquad = nquad;
  b->nquad0 = nquad;
  b->nmnrealloc = nmnrealloc;
  b->nnpbchk = nnpbchk;
  b->ibcibf = ibcibf;
  b->idibf = idibf;
  b->inibf = inibf;
  b->iniq = iniq;
  b->iqibf = iqibf;
  b->irfibf = irfibf;
  b->bdfmchk = bdfmchk;
  b->cdfn_gap_ic = cdfn_gap_ic;
  b->cdfr_gap_ic = cdfr_gap_ic;
  b->gtol_ic = gtol_ic;
  b->rnode = rnode;
  b->x = x;
  // Resizing may move the block, so the caller's pointer is updated too, but only on success; a
  // failed resize leaves it as it was.
  INT_ *w = ug_realloc_array<INT_>(&err, *iwrkbf, ug_entries(static_cast<std::int64_t>(nbface) + 1));
  if (err == 0)
    *iwrkbf = w;
  b->iwrkbf = *iwrkbf;
  // Besides slot 0 there is one entry per tria and two per quad: 100 trias and 10 quads take 121
  // entries.
  b->iobjbf = fyx3_alloc_array<INT_>(&err, ug_entries(static_cast<std::int64_t>(nbface) + 2 * nquad + 1));
  b->bfv = fyx3_alloc_array<double>(&err, ug_entries(static_cast<std::int64_t>(nbface) + 1, 3));
  b->bv = fyx3_alloc_array<double>(&err, ug_entries(static_cast<std::int64_t>(nnodeb) + 1, 3));
  b->dfb = fyx3_alloc_array<double>(&err, ug_entries(static_cast<std::int64_t>(nnodeb) + 1));
  // One test covers the resize and the four allocations, and must come before the first write to
  // any of them.
  if (err != 0)
    return ug_error(102500, "unable to allocate required memory");
  std::memset(b->iobjbf, 0, sizeof(INT_) * (static_cast<std::size_t>(nbface) + 2 * nquad + 1));
  for (INT_ i = 0; i <= nnodeb; ++i)
    b->dfb[i] = 0.0;
  const int status = dftr3_eval_n(nnodeb, nullptr, x, b->dfb, nullptr, nullptr, nullptr, nullptr);
  // Only a positive status stops the build.
  if (status > 0)
    return status;
  ru3_bfv(nbface, inibf, x, b->bfv);
  // bv is computed from bfv, so the face vectors must be filled first.
  ru3_bv(nbface, nnodeb, inibf, b->bfv, b->bv);
  return 0;
}

// Frees just the four arrays the record allocated. The borrowed ones, iwrkbf included, stay with
// the caller.
void fyx3_free_bmesh_struct(fyx3_bmesh_struct *bmesh)
{
  if (bmesh == nullptr)
    return;
  ug_free(bmesh->iobjbf);
  ug_free(bmesh->bfv);
  ug_free(bmesh->bv);
  ug_free(bmesh->dfb);
  bmesh->~fyx3_bmesh_struct();
  ug_free(bmesh);
}

// Allocates nlevel + 1 records, so that a level number indexes its record directly. Each record
// carries nlevel, which fyx3_add_root_ic_struct and fyx3_free_ic_struct use as their loop bound.
int fyx3_malloc_ic_struct(INT_ nlevel, fyx3_ic_struct **ic)
{
  INT_ err = 0;
  auto *r = ug_alloc_array<fyx3_ic_struct>(&err, ug_entries(static_cast<std::int64_t>(nlevel) + 1));
  if (r == nullptr || nlevel < 1)
    return ug_error(102501, "unable to allocate required memory");
  for (INT_ i = 0; i <= nlevel; ++i) {
    new (&r[i]) fyx3_ic_struct();
    r[i].nlevel = nlevel;
  }
  *ic = r;
  return 0;
}

// Each zero count leaves its group of arrays untouched, so a level can be sized in several calls
// as its counts become known; the lattice needs all three of nx, ny and nz. A group that is sized
// again loses its old contents.
int fyx3_realloc_ic_struct(INT_ level, INT_ nx, INT_ ny, INT_ nz, INT_ nhex, INT_ nnode, INT_ nnodeb,
                           INT_ nquad, fyx3_ic_struct *ic)
{
  fyx3_ic_struct &r = ic[level];
  INT_ err = 0;
  if (nx != 0 && ny != 0 && nz != 0) {
    // A level sized again by a later pass gets fresh lattice arrays; the
    // earlier ones go first.
    fyx3_free_ptr(r.iflag);
    fyx3_free_ptr(r.inode);
    // The dimensions stay zero until both lattice arrays exist, so a failed call does not leave a
    // size without its arrays.
    r.nx = r.ny = r.nz = 0;
    const std::int64_t ncell = static_cast<std::int64_t>(nx) * ny * nz;
    // Nodes exceed cells by one in each direction: a 2 x 2 x 2 lattice has 8 cells and 27 nodes.
    // Both are checked because 1290 cubed still fits in 32 bits while 1291 cubed does not.
    const std::int64_t nnode_l = static_cast<std::int64_t>(nx + 1) * (ny + 1) * (nz + 1);
    if (nx < 0 || ny < 0 || nz < 0 || ncell >= static_cast<std::int64_t>(INT32_MAX) ||
        nnode_l >= static_cast<std::int64_t>(INT32_MAX))
      return ug_error(102503, "unable to allocate required memory");
    r.iflag = fyx3_alloc_array<INT_>(&err, ug_entries(ncell + 1));
    r.inode = fyx3_alloc_array<INT_>(&err, ug_entries(nnode_l + 1));
    if (err != 0)
      return ug_error(102503, "unable to allocate required memory");
    r.nx = nx;
    r.ny = ny;
    r.nz = nz;
  }
  if (nnode != 0) {
    fyx3_free_ptr(r.xc);
    r.nnode = nnode;
    r.xc = fyx3_alloc_array<double>(&err, ug_entries(static_cast<std::int64_t>(nnode) + 1, 3));
  }
  if (nnodeb != 0)
    r.nnodeb = nnodeb;
  if (nquad != 0) {
    r.nquad = nquad;
    const std::size_t n2 = ug_entries(2 * static_cast<std::int64_t>(nquad) + 1);
    const std::size_t n1 = ug_entries(static_cast<std::int64_t>(nquad) + 1);
    fyx3_free_ptr(r.iobjadj);
    fyx3_free_ptr(r.iobjq);
    fyx3_free_ptr(r.idq);
    fyx3_free_ptr(r.ihexq);
    fyx3_free_ptr(r.ifaceq);
    fyx3_free_ptr(r.isplitq);
    fyx3_free_ptr(r.iniqc);
    r.iobjadj = fyx3_alloc_array<INT_>(&err, n2);
    r.iobjq = fyx3_alloc_array<INT_>(&err, n2);
    r.idq = fyx3_alloc_array<INT_>(&err, n1);
    r.ihexq = fyx3_alloc_array<INT_>(&err, n1);
    r.ifaceq = fyx3_alloc_array<INT_>(&err, n1);
    r.isplitq = fyx3_alloc_array<INT_>(&err, n1);
    r.iniqc = fyx3_alloc_array<INT_>(&err, ug_entries(static_cast<std::int64_t>(nquad) + 1, 4));
    // err is tested only at the end, so a failed allocation can reach this point as null.
    if (r.isplitq != nullptr)
      std::memset(r.isplitq, 0, sizeof(INT_) * n1);
    if (r.idq != nullptr)
      std::memset(r.idq, 0, sizeof(INT_) * n1);
  }
  if (nhex != 0) {
    fyx3_free_ptr(r.inielc8);
    r.nhex = nhex;
    r.inielc8 = fyx3_alloc_array<INT_>(&err, ug_entries(static_cast<std::int64_t>(nhex) + 1, 8));
  }
  if (err != 0)
    return ug_error(102503, "unable to allocate required memory");
  return 0;
}

// Makes the levels above root relative to it: with a root ratio of 4, a level ratio of 8 becomes
// 2. A second call would divide again. iflagroot shares the root's array, which must stay
// allocated while those levels read it.
void fyx3_add_root_ic_struct(INT_ root, fyx3_ic_struct *ic)
{
  const fyx3_ic_struct &r = ic[root];
  for (INT_ i = root + 1; i <= r.nlevel; ++i) {
    ic[i].iratio = ic[i].iratio / r.iratio;
    ic[i].nxroot = r.nx;
    ic[i].nyroot = r.ny;
    ic[i].nzroot = r.nz;
    ic[i].iflagroot = r.iflag;
  }
}

// iflagroot is left out of the list because it belongs to the root's record. The final reset also
// clears nlevel, so a caller looping over levels must read the count first.
void fyx3_free_ic_struct_i(INT_ i, fyx3_ic_struct *ic)
{
  fyx3_ic_struct &r = ic[i];
  for (INT_ **p : {&r.iflag, &r.inode, &r.iobjadj, &r.iobjq, &r.idq, &r.idt, &r.iqt, &r.irft, &r.ihexq,
                   &r.ifaceq, &r.isplitq, &r.ihexs, &r.ifaces, &r.inibfc, &r.inielc8, &r.iniqc, &r.inis})
    fyx3_free_ptr(*p);
  fyx3_free_ptr(r.xc);
  r = fyx3_ic_struct();
}

// Drops only the lattice arrays and their dimensions; the level's nodes, quads and hexahedra
// remain.
void fyx3_free_ic_flag_i(INT_ i, fyx3_ic_struct *ic)
{
  fyx3_free_ptr(ic[i].iflag);
  fyx3_free_ptr(ic[i].inode);
  ic[i].nx = ic[i].ny = ic[i].nz = 0;
}

void fyx3_free_ic_struct(fyx3_ic_struct *ic)
{
  if (ic == nullptr)
    return;
  // Read before the loop, since freeing a record resets its nlevel. Taking the larger of two
  // covers the case where one of them was already reset.
  const INT_ n = ic[1].nlevel > ic[0].nlevel ? ic[1].nlevel : ic[0].nlevel;
  // Records above a lowered level count were freed already (all pointers
  // null); the allocation holds at least records 0 and 1.
  for (INT_ i = 0; i <= n; ++i)
    fyx3_free_ic_struct_i(i, ic);
  ug_free(ic);
}

// Unlike the boundary record, this one takes over ieliel, iniel and x: fyx3_free_srch_struct frees
// them, so the caller must not.
int fyx3_malloc_srch_struct(INT_ nelem, INT_ nelemd, INT_ **ieliel, INT_ *iniel, double *x,
                            fyx3_srch_struct **srch, double tol1, double tol2)
{
  INT_ err = 0;
  auto *s = static_cast<fyx3_srch_struct *>(ug_malloc(&err, sizeof(fyx3_srch_struct)));
  if (s == nullptr)
    return ug_error(102502, "unable to allocate required memory");
  new (s) fyx3_srch_struct();
  *srch = s;
  s->nelem = nelem;
  s->nelemd = nelemd;
  s->tol1 = tol1;
  s->tol2 = tol2;
  s->iniel = iniel;
  s->x = x;
  if (*ieliel == nullptr) {
    INT_ nnode = 0;
    // Elements hold four nodes each from entry 4 on; for two elements the scan covers entries 4 to
    // 11. The largest node number found serves as the node count.
    for (std::int64_t i = 4; i < 4 * (static_cast<std::int64_t>(nelem) + 1); ++i)
      nnode = iniel[i] > nnode ? iniel[i] : nnode;
    const int status = ru3_ieliel2(nelem, nnode, iniel, ieliel);
    // Stored before the status test, so that whatever was built is released with the record.
    s->ieliel = *ieliel;
    if (status != 0)
      return status;
  }
  s->ieliel = *ieliel;
  s->isrch = ug_alloc_array<INT_>(&err, ug_entries(static_cast<std::int64_t>(nelem) + 1));
  if (err != 0)
    return ug_error(102502, "unable to allocate required memory");
  return 0;
}

void fyx3_free_srch_struct(fyx3_srch_struct *srch)
{
  if (srch == nullptr)
    return;
  ug_free(srch->ieliel);
  ug_free(srch->iniel);
  ug_free(srch->isrch);
  ug_free(srch->x);
  srch->~fyx3_srch_struct();
  ug_free(srch);
}

// Searches with tol2 first and repeats with tol1 only if the element found lies above nelemd. With
// nelemd 80 and nelem 100, ending in element 85 both times returns -2. The caller starts *ipass at
// 0, which clears the marks, and keeps it between calls.
int fyx3_srch(INT_ *ielem, INT_ *ipass, fyx3_srch_struct *srch, double x, double y, double z)
{
  if (*ipass == 0)
    for (INT_ i = 0; i <= srch->nelem; ++i)
      srch->isrch[i] = 0;
  ++*ipass;
  double w[4];
  // A start element out of range falls back to 1, so any initial guess is accepted.
  if (*ielem < 1 || *ielem > srch->nelem)
    *ielem = 1;
  int status = ru3_srch(ielem, *ipass, 0, srch->nelem, srch->ieliel, srch->iniel, srch->tol2, srch->tol2, x,
                        y, z, srch->isrch, w, srch->x);
  if (status != 0)
    return status;
  if (*ielem <= srch->nelemd)
    return 0;
  // Starts from the element where the first search ended, as ielem is updated in place.
  status = ru3_srch(ielem, *ipass, 0, srch->nelem, srch->ieliel, srch->iniel, srch->tol1, srch->tol1, x, y, z,
                    srch->isrch, w, srch->x);
  if (status != 0)
    return status;
  return *ielem > srch->nelemd ? -2 : 0;
}

// Makes a single search with tol1 and leaves the caller's element unchanged. It does not clear
// isrch, so *ipass must continue from earlier fyx3_srch calls on this record.
int fyx3_srch_clear(INT_ ielem, INT_ *ipass, fyx3_srch_struct *srch, double x, double y, double z)
{
  // Returns before the pass number is raised, so a rejected start element costs no pass.
  if (ielem < 1 || ielem > srch->nelemd)
    return 1;
  ++*ipass;
  double w[4];
  const int status = ru3_srch(&ielem, *ipass, 0, srch->nelem, srch->ieliel, srch->iniel, srch->tol1,
                              srch->tol1, x, y, z, srch->isrch, w, srch->x);
  if (status != 0)
    return status;
  return ielem > srch->nelemd ? -2 : 0;
}
