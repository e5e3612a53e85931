// The BL record: creation, growth, release, and its passage from layer
// generation to the merge through a temporary data file of 4-byte integers
// in the machine's byte order:
//   mtbf nblf nblfm nbln nbltm nblnb nblnbm
//   iblact[1..nblnb] iblord[1..nblnb]
//   (mtbf 1 only) ibltbf[1..nblnb] n itbfn[1..n]
//   iblbf[1..nblnb]
// xbl and the capacities are not saved.
#include "kibo3_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{

const std::string kibo3_bl_file = "KIBO3_BL_Data_File+";

// Takes the largest of the request, the scaled capacity and the capacity plus a fixed step, with a
// ceiling of 2000000000. With the defaults 1.25 and 10000, a capacity of 10000 asked for 10001
// becomes 20000, as the step beats 12500; from 100000 the factor wins with 125000 over 110000.
INT_ kibo3_grow(INT_ capacity, INT_ request, const kibo3_bl_struct *bl)
{
  const double scaled = std::round(bl->crealloc * static_cast<double>(capacity));
  // The clamp precedes the conversion, since casting a double outside the 64-bit range is
  // undefined; the 64-bit sums keep capacity plus step from wrapping in INT_.
  std::int64_t grown = std::max<std::int64_t>(request, static_cast<std::int64_t>(std::min(scaled, 2.0e9)));
  grown = std::max<std::int64_t>(grown, static_cast<std::int64_t>(capacity) + bl->nmnrealloc);
  return static_cast<INT_>(std::min<std::int64_t>(grown, 2000000000));
}

// A count of zero or less succeeds without touching the file, so empty arrays need no special case
// in the callers.
bool kibo3_write(FILE *f, const INT_ *data, INT_ n, std::size_t *items)
{
  if (n <= 0)
    return true;
  const std::size_t w = ug_fwrite(data, sizeof(INT_), static_cast<std::size_t>(n), f);
  *items += w;
  return w == static_cast<std::size_t>(n);
}

bool kibo3_read(FILE *f, INT_ *data, INT_ n)
{
  return n <= 0 ||
         ug_fread(data, sizeof(INT_), static_cast<std::size_t>(n), f) == static_cast<std::size_t>(n);
}

} // namespace

int kibo3_malloc_bl(kibo3_bl_struct **bl, UG_Param_Struct *param)
{
  INT_ error = 0;
  *bl = static_cast<kibo3_bl_struct *>(ug_malloc(&error, sizeof(kibo3_bl_struct)));
  if (error || !*bl) {
    *bl = nullptr;
    return ug_error(100702, "unable to allocate required memory");
  }
  kibo3_bl_struct *r = *bl;
  *r = kibo3_bl_struct{};
  // Defaults of the growth settings, should the registry lack them.
  r->nmnrealloc = 10000;
  r->crealloc = 1.25;
  (void)ug_get_int_param("nmnrealloc", &r->nmnrealloc, param);
  (void)ug_get_double_param("crealloc", &r->crealloc, param);
  // One entry per array (three for xbl) matches a capacity of zero: data starts at index 1, and
  // entry 0 is only a placeholder.
  r->iblact = ug_alloc_array<INT_>(&error, 1);
  r->iblord = ug_alloc_array<INT_>(&error, 1);
  r->ibltbf = ug_alloc_array<INT_>(&error, 1);
  r->iblbf = ug_alloc_array<INT_>(&error, 1);
  r->itbfn = ug_alloc_array<INT_>(&error, 1);
  r->xbl = ug_alloc_array<double>(&error, 3);
  // Unlike the failure above, this one leaves the record in *bl, so the caller still holds it and
  // whatever was allocated.
  if (error)
    return ug_error(100703, "unable to allocate required memory");
  r->iblact[0] = r->iblord[0] = r->ibltbf[0] = r->iblbf[0] = r->itbfn[0] = 0;
  r->xbl[0] = r->xbl[1] = r->xbl[2] = 0.0;
  return 0;
}

// Capacities only go up: a request within the recorded capacity changes nothing. mtbf has to be
// settled before the first growth, because ibltbf and itbfn are enlarged only while it is 1,
// whereas mblnb rises either way.
int kibo3_realloc_bl(INT_ mmsg, INT_ nface, INT_ nblnb, INT_ ntbfn, kibo3_bl_struct *bl)
{
  if (bl->mblf < nface)
    bl->mblf = kibo3_grow(bl->mblf, nface, bl);
  if (bl->mblnb < nblnb) {
    const INT_ m = kibo3_grow(bl->mblnb, nblnb, bl);
    const std::size_t n1 = ug_entries(static_cast<std::int64_t>(m) + 1);
    INT_ error = 0;
    // Each array is replaced as soon as it has grown: a failed growth leaves
    // the others larger than the recorded capacity, never smaller.
    bl->iblact = ug_realloc_array<INT_>(&error, bl->iblact, n1);
    bl->iblord = ug_realloc_array<INT_>(&error, bl->iblord, n1);
    bl->iblbf = ug_realloc_array<INT_>(&error, bl->iblbf, n1);
    if (bl->mtbf == 1)
      bl->ibltbf = ug_realloc_array<INT_>(&error, bl->ibltbf, n1);
    bl->xbl = ug_realloc_array<double>(&error, bl->xbl, ug_entries(static_cast<std::int64_t>(m) + 1, 3));
    if (error)
      return ug_error(100708, "unable to allocate required memory");
    bl->mblnb = m;
    // Growth clears all of iblbf, old entries included, so its values have to be set after the
    // last growth.
    std::fill(bl->iblbf, bl->iblbf + m + 1, 0);
    if (mmsg == 2)
      ug_message(ug_sprintf("Memory Reallocation: BL BNodes         =%10i", m));
  }
  if (bl->mtbf == 1 && bl->mtbfn < ntbfn) {
    const INT_ m = kibo3_grow(bl->mtbfn, ntbfn, bl);
    INT_ error = 0;
    bl->itbfn = ug_realloc_array<INT_>(&error, bl->itbfn, ug_entries(static_cast<std::int64_t>(m) + 1));
    if (error)
      return ug_error(100717, "unable to allocate required memory");
    bl->mtbfn = m;
    if (mmsg == 2)
      ug_message(ug_sprintf("Memory Reallocation: TBF Nodes         =%10i", m));
  }
  return 0;
}

void kibo3_free_bl(kibo3_bl_struct *bl)
{
  if (!bl)
    return;
  ug_free(bl->iblact);
  ug_free(bl->iblord);
  ug_free(bl->ibltbf);
  ug_free(bl->iblbf);
  ug_free(bl->itbfn);
  ug_free(bl->xbl);
  ug_free(bl);
}

int kibo3_save_bl_data(INT_ ntbfn, kibo3_bl_struct *bl)
{
  (void)ug_set_byte_order(ug_get_byte_order());
  FILE *f = ug_fopen(kibo3_bl_file, "tmp");
  if (!f)
    return ug_error(708, "unable to write BL/SL/SNS data to temporary file");
  const INT_ counts[7] = {bl->mtbf, bl->nblf, bl->nblfm, bl->nbln, bl->nbltm, bl->nblnb, bl->nblnbm};
  const INT_ n = bl->nblnb;
  std::size_t items = 0;
  bool ok = kibo3_write(f, counts, 7, &items) && kibo3_write(f, bl->iblact + 1, n, &items) &&
            kibo3_write(f, bl->iblord + 1, n, &items);
  // The reader takes this branch from the mtbf in the header, so both sides must test the same
  // value. A negative ntbfn is stored as a count of 0.
  if (ok && bl->mtbf == 1) {
    const INT_ count = std::max<INT_>(ntbfn, 0);
    ok = kibo3_write(f, bl->ibltbf + 1, n, &items) && kibo3_write(f, &count, 1, &items) &&
         kibo3_write(f, bl->itbfn + 1, count, &items);
  }
  ok = ok && kibo3_write(f, bl->iblbf + 1, n, &items);
  if (!ok) {
    (void)ug_close_data(kibo3_bl_file);
    return ug_error(708, "unable to write BL/SL/SNS data to temporary file");
  }
  (void)ug_close_dataf(kibo3_bl_file);
  return 0;
}

// Works in two calls. With nblnb 0 it reads just the seven counts and returns with the file still
// open; the caller then enlarges the arrays, and the second call reads on from iblact without
// reading the counts again.
int kibo3_get_bl_data(kibo3_bl_struct *bl)
{
  (void)ug_set_byte_order(ug_get_byte_order());
  FILE *f = ug_fopen(kibo3_bl_file, "r_tmp");
  const auto fail = [] {
    (void)ug_close_data(kibo3_bl_file);
    return ug_error(700, "unable to read BL/SL/SNS data from temporary file");
  };
  if (!f)
    return fail();
  if (bl->nblnb == 0) {
    INT_ c[7];
    if (!kibo3_read(f, c, 7) || c[5] < 0)
      return fail();
    bl->mtbf = c[0] == 1 ? 1 : 0;
    bl->nblf = c[1];
    bl->nblfm = c[2];
    bl->nbln = c[3];
    bl->nbltm = c[4];
    bl->nblnb = c[5];
    bl->nblnbm = c[6];
    // Zero capacities make the next kibo3_realloc_bl call enlarge the arrays for the counts just
    // read; until then the second call fails on its mblnb test.
    bl->mblf = bl->mblnb = 0;
    return 0;
  }
  const INT_ n = bl->nblnb;
  if (bl->mblnb < n)
    return fail();
  bool ok = kibo3_read(f, bl->iblact + 1, n) && kibo3_read(f, bl->iblord + 1, n);
  if (ok && bl->mtbf == 1) {
    INT_ count = 0;
    // A negative count has to stop here: kibo3_read would accept it as empty, and the fill below
    // would start before the array.
    ok = kibo3_read(f, bl->ibltbf + 1, n) && kibo3_read(f, &count, 1) && count >= 0;
    if (ok && bl->mtbfn < count) {
      INT_ error = 0;
      bl->itbfn = ug_realloc_array<INT_>(&error, bl->itbfn, ug_entries(static_cast<std::int64_t>(count) + 1));
      if (error) {
        (void)ug_close_data(kibo3_bl_file);
        return ug_error(100717, "unable to allocate required memory");
      }
      bl->mtbfn = count;
    }
    ok = ok && kibo3_read(f, bl->itbfn + 1, count);
    // Clears what lies beyond the entries read: with count 3 and mtbfn 5, entries 4 and 5 become
    // 0.
    if (ok)
      std::fill(bl->itbfn + count + 1, bl->itbfn + bl->mtbfn + 1, 0);
  }
  ok = ok && kibo3_read(f, bl->iblbf + 1, n);
  if (!ok)
    return fail();
  (void)ug_close_data(kibo3_bl_file);
  return 0;
}

// Gathers source through map, 1-based: map[1] = 3 and map[2] = 0 give target[1] = source[3] and
// target[2] = 0.0. If target were source itself, an entry could be overwritten before a later i
// reads it.
void kibo3_save_ds(INT_ n, const INT_ *map, const double *source, double *target)
{
  for (INT_ i = 1; i <= n; ++i)
    target[i] = map[i] != 0 ? source[map[i]] : 0.0;
}
