// Boundary quads split into tria pairs. The diagonal joins the two corners
// with the larger angles (compared through signed squared cotangents), unless
// a corner belongs to this quad only (then 1-3) or a candidate tria would
// have no area. Quad values are saved before the new trias overwrite the
// per-face slots the quads held.
#include "ru3_bsurf.h"

#include "ru3.h"
#include "ru3_geom_internal.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace ru3_geom;

namespace
{

bool split_code(INT_ code)
{
  return code == FIXED_BL_INT_RU3_GBC || ru3_gbc_is_bl_gen(code);
}

// cot|cot| of the corner at b between b->a and b->c; the lowest value there
// is for a corner without area (taken as 180 degrees).
double corner_cot_ssq(const double *x, INT_ a, INT_ b, INT_ c)
{
  const V3 p = pt(x, b), u = pt(x, a) - p, w = pt(x, c) - p;
  const double c2 = norm2(cross(u, w));
  if (c2 <= 0.0)
    return -1e300;
  return ssq(dot(u, w)) / c2;
}

bool zero_area(const double *x, INT_ a, INT_ b, INT_ c)
{
  return norm2(tri_normal(x, a, b, c)) == 0.0;
}

} // namespace

int ru3_qtria(INT_ Record_Mode, INT_ Selective, INT_ *Number_of_Surf_Trias, INT_ *Number_of_Surf_Quads,
              INT_ **Surf_Grid_BC_Flag, INT_ **Surf_ID_Flag, INT_ **Face_Mark, INT_ **Surf_Tria_Connectivity,
              INT_ *Surf_Quad_Connectivity, INT_ **Quad_Record, INT_ **Surf_Reconnection_Flag,
              const double *Coordinates)
{
  const INT_ nt = *Number_of_Surf_Trias, nq = *Number_of_Surf_Quads;
  if (nq <= 0)
    return 0;
  INT_ *q = Surf_Quad_Connectivity;
  INT_ nnode = 0;
  for (INT_ i = 3; i < 3 * (nt + 1); ++i)
    nnode = std::max(nnode, (*Surf_Tria_Connectivity)[i]);
  for (INT_ i = 4; i < 4 * (nq + 1); ++i)
    nnode = std::max(nnode, q[i]);

  // Every array grows before anything changes.
  const std::int64_t total = static_cast<std::int64_t>(nt) + 2 * static_cast<std::int64_t>(nq);
  INT_ err = 0;
  ug_unique_ptr<INT_> count_owner(ug_alloc_array<INT_>(&err, ug_entries(nnode + 1)));
  ug_unique_ptr<INT_> qbc_owner(ug_alloc_array<INT_>(&err, ug_entries(nq + 1)));
  ug_unique_ptr<INT_> qid_owner(ug_alloc_array<INT_>(&err, ug_entries(nq + 1)));
  const bool keep_record = Record_Mode == 1 || (Quad_Record && *Quad_Record);
  INT_ *new_record = nullptr;
  auto grow = [&](INT_ **a, std::int64_t width) {
    if (err == 0 && a && *a) {
      INT_ *g = ug_realloc_array<INT_>(&err, *a, ug_entries(total + 1, width));
      if (err == 0)
        *a = g;
    }
  };
  grow(Surf_Grid_BC_Flag, 1);
  grow(Surf_ID_Flag, 1);
  grow(Face_Mark, 1);
  grow(Surf_Tria_Connectivity, 3);
  grow(Surf_Reconnection_Flag, 1);
  if (keep_record && Quad_Record) {
    if (*Quad_Record)
      grow(Quad_Record, 1);
    else if (err == 0)
      new_record = ug_alloc_array<INT_>(&err, ug_entries(total + 1));
  }
  if (err != 0) {
    ug_free(new_record);
    return ug_error(100300, "unable to allocate required memory");
  }
  if (new_record)
    *Quad_Record = new_record;
  INT_ *bc = Surf_Grid_BC_Flag ? *Surf_Grid_BC_Flag : nullptr;
  INT_ *id = Surf_ID_Flag ? *Surf_ID_Flag : nullptr;
  INT_ *mark = Face_Mark ? *Face_Mark : nullptr;
  INT_ *rf = Surf_Reconnection_Flag ? *Surf_Reconnection_Flag : nullptr;
  INT_ *rec = keep_record && Quad_Record ? *Quad_Record : nullptr;
  INT_ *tria = *Surf_Tria_Connectivity;
  if (rec)
    std::fill(rec, rec + total + 1, 0);

  // Code-7 quads first.
  if (bc) {
    INT_ last = nq;
    for (INT_ i = 1; i <= nq; ++i) {
      while (last > i && bc[nt + last] != FIXED_BL_INT_RU3_GBC)
        --last;
      if (last <= i)
        break;
      if (bc[nt + i] == FIXED_BL_INT_RU3_GBC)
        continue;
      for (int k = 0; k < 4; ++k)
        std::swap(q[4 * i + k], q[4 * last + k]);
      std::swap(bc[nt + i], bc[nt + last]);
      if (id)
        std::swap(id[nt + i], id[nt + last]);
      if (rf)
        rf[nt + i] = rf[nt + last] = 0;
      --last;
    }
  }

  INT_ *use = count_owner.get(), *qbc = qbc_owner.get(), *qid = qid_owner.get();
  std::fill(use, use + nnode + 1, 0);
  for (INT_ i = 3; i < 3 * (nt + 1); ++i)
    ++use[tria[i]];
  for (INT_ i = 4; i < 4 * (nq + 1); ++i)
    ++use[q[i]];
  for (INT_ i = 1; i <= nq; ++i) {
    qbc[i] = bc ? bc[nt + i] : 0;
    qid[i] = id ? id[nt + i] : 0;
  }

  const double *x = Coordinates;
  INT_ ntria = nt, kept = 0;
  for (INT_ i = 1; i <= nq; ++i) {
    const INT_ c1 = q[4 * i], c2 = q[4 * i + 1], c3 = q[4 * i + 2], c4 = q[4 * i + 3];
    if (Selective != 0 && !(bc && split_code(qbc[i]))) {
      ++kept;
      for (int k = 0; k < 4; ++k)
        q[4 * kept + k] = q[4 * i + k];
      qbc[kept] = qbc[i];
      qid[kept] = qid[i];
      continue;
    }
    bool diag24 = false;
    if (use[c1] < 2 || use[c2] < 2 || use[c3] < 2 || use[c4] < 2)
      diag24 = false;
    else if (zero_area(x, c1, c2, c3) || zero_area(x, c3, c4, c1))
      diag24 = true;
    else if (zero_area(x, c2, c3, c4) || zero_area(x, c4, c1, c2))
      diag24 = false;
    else {
      const double u = std::min(corner_cot_ssq(x, c1, c2, c3), corner_cot_ssq(x, c3, c4, c1));
      const double v = std::min(corner_cot_ssq(x, c4, c1, c2), corner_cot_ssq(x, c2, c3, c4));
      diag24 = u < v && std::max(std::fabs(u), std::fabs(v)) > 0.001;
    }
    const INT_ t[2][3] = {{diag24 ? c2 : c1, diag24 ? c3 : c2, diag24 ? c4 : c3},
                          {diag24 ? c4 : c3, diag24 ? c1 : c4, diag24 ? c2 : c1}};
    const INT_ code = qbc[i];
    const bool no_record = code == -5 || code == -6 || code == -105 || code == -106;
    for (const auto &tri : t) {
      ++ntria;
      for (int k = 0; k < 3; ++k)
        tria[3 * ntria + k] = tri[k];
      if (bc)
        bc[ntria] = code;
      if (id)
        id[ntria] = qid[i];
      if (rf)
        rf[ntria] = 5;
      if (rec)
        rec[ntria] = no_record ? 0 : i;
    }
  }
  for (INT_ i = 1; i <= kept; ++i) {
    if (bc)
      bc[ntria + i] = qbc[i];
    if (id)
      id[ntria + i] = qid[i];
    if (rf)
      rf[ntria + i] = 0;
    if (mark)
      mark[ntria + i] = 0;
  }
  if (mark)
    std::fill(mark + 1, mark + ntria + 1, 0);
  *Number_of_Surf_Trias = ntria;
  *Number_of_Surf_Quads = kept;
  return 0;
}
