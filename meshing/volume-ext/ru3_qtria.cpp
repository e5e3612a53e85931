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

// Codes whose quads are still split when Selective is non-zero; a quad with another code then
// stays a quad.
bool split_code(INT_ code)
{
  return code == FIXED_BL_INT_RU3_GBC || ru3_gbc_is_bl_gen(code);
}

// cot|cot| of the corner at b between b->a and b->c; the lowest value there
// is for a corner without area (taken as 180 degrees).
double corner_cot_ssq(const double *x, INT_ a, INT_ b, INT_ c)
{
  // dot|dot| over the squared cross product equals cot|cot|, so no root or arc function is needed.
  // It falls as the angle grows: 45 degrees gives 1, 90 gives 0 and 135 gives -1, so the lower
  // value marks the larger angle.
  const V3 p = pt(x, b), u = pt(x, a) - p, w = pt(x, c) - p;
  const double c2 = norm2(cross(u, w));
  if (c2 <= 0.0)
    return -1e300;
  return ssq(dot(u, w)) / c2;
}

bool zero_area(const double *x, INT_ a, INT_ b, INT_ c)
{
  // An exact test: a sliver with any non-zero area is left to the angle comparison.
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
  // No node count is passed in, so the highest node used by a face sizes the use counter.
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
  // After a first failure the remaining calls do nothing, and a caller's pointer changes only on
  // success. Arrays grown before the failure stay larger while the face counts keep their old
  // values. The size covers the worst case of every quad split: 10 trias and 4 quads need 18
  // slots, and one kept quad would lower that to 17.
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
  // A record array created above is still private here, so it is freed on failure and reaches the
  // caller only once every allocation has succeeded.
  if (err != 0) {
    ug_free(new_record);
    return ug_error(100300, "unable to allocate required memory");
  }
  if (new_record)
    *Quad_Record = new_record;
  // Taken only now, since growing may have moved the arrays.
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
    // Partition from both ends: last stops at the rearmost code-7 quad, which trades places with
    // the first other quad at i. Codes 1, 7, 2, 7 become 7, 7, 2, 1. From here on a quad's number
    // is its place after these trades, and Quad_Record stores that number.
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

  // Counts face corners per node, trias and quads together; 1 means that no other face holds the
  // node.
  INT_ *use = count_owner.get(), *qbc = qbc_owner.get(), *qid = qid_owner.get();
  std::fill(use, use + nnode + 1, 0);
  for (INT_ i = 3; i < 3 * (nt + 1); ++i)
    ++use[tria[i]];
  for (INT_ i = 4; i < 4 * (nq + 1); ++i)
    ++use[q[i]];
  // With nt = 10, splitting quad 1 writes bc[11] and bc[12], and slot 12 held the code of quad 2.
  for (INT_ i = 1; i <= nq; ++i) {
    qbc[i] = bc ? bc[nt + i] : 0;
    qid[i] = id ? id[nt + i] : 0;
  }

  const double *x = Coordinates;
  INT_ ntria = nt, kept = 0;
  for (INT_ i = 1; i <= nq; ++i) {
    const INT_ c1 = q[4 * i], c2 = q[4 * i + 1], c3 = q[4 * i + 2], c4 = q[4 * i + 3];
    // Selective without boundary codes splits nothing. Kept quads close up in place, which works
    // because kept never passes i.
    if (Selective != 0 && !(bc && split_code(qbc[i]))) {
      ++kept;
      for (int k = 0; k < 4; ++k)
        q[4 * kept + k] = q[4 * i + k];
      qbc[kept] = qbc[i];
      qid[kept] = qid[i];
      continue;
    }
    bool diag24 = false;
    // The order of the tests matters: a corner used once forces 1-3 even if that leaves a flat
    // tria, and when both diagonals give one, 2-4 wins because the 1-3 trias are tested first.
    if (use[c1] < 2 || use[c2] < 2 || use[c3] < 2 || use[c4] < 2)
      diag24 = false;
    else if (zero_area(x, c1, c2, c3) || zero_area(x, c3, c4, c1))
      diag24 = true;
    else if (zero_area(x, c2, c3, c4) || zero_area(x, c4, c1, c2))
      diag24 = false;
    else {
      // u stands for the larger angle of corners 2 and 4, v for that of 1 and 3. A rhombus with
      // 120 degrees at 2 and 4 has u = -1/3 and v = 1/3, so 2-4 is drawn and halves the wide
      // corners. The 0.001 floor keeps 1-3 when both angles lie within about 1.8 degrees of a
      // right angle.
      const double u = std::min(corner_cot_ssq(x, c1, c2, c3), corner_cot_ssq(x, c3, c4, c1));
      const double v = std::min(corner_cot_ssq(x, c4, c1, c2), corner_cot_ssq(x, c2, c3, c4));
      diag24 = u < v && std::max(std::fabs(u), std::fabs(v)) > 0.001;
    }
    // Both trias keep the quad's winding, and the middle node of each is the one off the diagonal.
    const INT_ t[2][3] = {{diag24 ? c2 : c1, diag24 ? c3 : c2, diag24 ? c4 : c3},
                          {diag24 ? c4 : c3, diag24 ? c1 : c4, diag24 ? c2 : c1}};
    const INT_ code = qbc[i];
    // These codes leave 0 in the record, so ru3_qtria_recd skips such a pair.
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
  // Kept quads follow the last tria, so their slots are known only once ntria is final.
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

namespace
{

// Neighbour of face f across the edge opposite its node v.
INT_ recd_across(const INT_ *conn, const INT_ *nbr, INT_ f, INT_ v)
{
  // Relies on neighbour slot k lying opposite node slot k; the result is 0 when v is not a node of
  // f.
  for (int k = 0; k < 3; ++k)
    if (conn[3 * f + k] == v)
      return nbr[3 * f + k];
  return 0;
}

void recd_replace(INT_ *nbr, INT_ f, INT_ from, INT_ to)
{
  for (int k = 0; k < 3; ++k)
    if (nbr[3 * f + k] == from) {
      nbr[3 * f + k] = to;
      return;
    }
}

double recd_smallest(const double *x, INT_ a, INT_ b, INT_ c)
{
  double w1, w2, w3, smallest;
  ru3_face_ang_w(a, b, c, &w1, &w2, &w3, &smallest, x);
  return smallest;
}

} // namespace

// Turns the diagonal of a recorded tria pair that ends at a sharp corner node. Corners are marked
// first from the fans of BL trias, then pairs are swapped in place, with connectivity and
// neighbours updated together so that later pairs read matching data. Both work arrays need
// Number_of_Nodes + 1 entries.
void ru3_qtria_recd(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Grid_BC_Flag,
                    INT_ *Surf_Tria_Neighbors, INT_ *Node_Work, INT_ *Surf_Tria_Connectivity,
                    const INT_ *Quad_Record, INT_ *Surf_Reconnection_Flag, INT_ *Corner_Mark,
                    const double *Coordinates, double Corner_Angle, double Face_Angle)
{
  if (!Quad_Record || !Surf_Grid_BC_Flag)
    return;
  const INT_ n = Number_of_Surf_Trias, nn = Number_of_Nodes, *bc = Surf_Grid_BC_Flag, *rec = Quad_Record;
  INT_ *conn = Surf_Tria_Connectivity, *nbr = Surf_Tria_Neighbors;
  const double *x = Coordinates;
  auto bl = [&](INT_ f) { return f > 0 && ru3_gbc_is_bl_gen(bc[f]); };
  std::fill(Node_Work, Node_Work + nn + 1, 0);
  std::fill(Corner_Mark, Corner_Mark + nn + 1, 0);
  for (INT_ f = 1; f <= n; ++f)
    if (bl(f))
      for (int k = 0; k < 3; ++k)
        Node_Work[conn[3 * f + k]] = f;
  // Corners: more than two sharp transitions in the BL fan around a node.
  const double sharp = cos_ssq(Corner_Angle);
  bool any = false;
  for (INT_ v = 1; v <= nn; ++v) {
    const INT_ start = Node_Work[v];
    if (start == 0)
      continue;
    INT_ h = start, transitions = 0;
    // Each step crosses the edge from v to the node after it in h. The step limit ends the walk
    // even if the links never lead back to start.
    for (INT_ step = 0; step <= n; ++step) {
      int p = 0;
      while (p < 3 && conn[3 * h + p] != v)
        ++p;
      if (p == 3)
        break;
      const INT_ next = nbr[3 * h + (p + 2) % 3];
      if (!bl(next))
        break;
      const V3 a = tri_normal(x, conn[3 * h], conn[3 * h + 1], conn[3 * h + 2]),
               b = tri_normal(x, conn[3 * next], conn[3 * next + 1], conn[3 * next + 2]);
      // Multiplying by both squared normal lengths avoids a division. With sharp = -0.25, normals
      // at least 60 degrees apart count; a tria without area gives 0 <= 0 and counts too.
      if (ssq(dot(a, b)) + sharp * norm2(a) * norm2(b) <= 0.0)
        ++transitions;
      h = next;
      if (h == start)
        break;
    }
    // A ridge running through a node gives two transitions, a cube corner three.
    if (transitions > 2) {
      Corner_Mark[v] = 1;
      any = true;
    }
  }
  if (!any)
    return;
  const double acceptable = cos_ssq(Face_Angle);
  for (INT_ j = 1; j <= n; ++j) {
    if (rec[j] == 0 || !bl(j))
      continue;
    int kj = -1;
    INT_ l = 0;
    for (int k = 0; k < 3 && kj < 0; ++k) {
      const INT_ g = nbr[3 * j + k];
      // Taking only g > j visits each pair once, from its lower tria.
      if (g > j && rec[g] == rec[j]) {
        kj = k;
        l = g;
      }
    }
    if (kj < 0)
      continue;
    const INT_ r = conn[3 * j + kj], p = conn[3 * j + (kj + 1) % 3], q = conn[3 * j + (kj + 2) % 3];
    INT_ s = 0;
    for (int k = 0; k < 3; ++k)
      if (conn[3 * l + k] != p && conn[3 * l + k] != q)
        s = conn[3 * l + k];
    // A diagonal p-q is turned only if it touches a corner and r-s would not.
    if (!(Corner_Mark[p] || Corner_Mark[q]) || Corner_Mark[r] || Corner_Mark[s])
      continue;
    const INT_ a = recd_across(conn, nbr, l, q), b = recd_across(conn, nbr, j, q),
               c = recd_across(conn, nbr, l, p), d = recd_across(conn, nbr, j, p);
    if (a <= 0 || b <= 0 || c <= 0 || d <= 0)
      continue;
    // W is the worst value of the present pair, W2 that of the turned one. A turn that lowers the
    // value still passes when W2 reaches the acceptable limit.
    const double W = std::min(recd_smallest(x, r, p, q), recd_smallest(x, s, q, p));
    const double W2 = std::min(recd_smallest(x, r, p, s), recd_smallest(x, r, s, q));
    if (!(W2 >= W || W2 >= acceptable))
      continue;
    // j (r, p, q) and l (s, q, p) become (r, p, s) and (r, s, q).
    const INT_ jn[3] = {r, p, s}, ln[3] = {r, s, q}, jb[3] = {a, l, b}, lb[3] = {c, d, j};
    for (int k = 0; k < 3; ++k) {
      conn[3 * j + k] = jn[k];
      conn[3 * l + k] = ln[k];
      nbr[3 * j + k] = jb[k];
      nbr[3 * l + k] = lb[k];
    }
    // Edge p-s moves from l to j and edge q-r from j to l, so the trias behind them must point to
    // the new owner; b and c keep theirs.
    recd_replace(nbr, a, l, j);
    recd_replace(nbr, d, j, l);
    if (Surf_Reconnection_Flag)
      Surf_Reconnection_Flag[j] = Surf_Reconnection_Flag[l] = 7;
  }
}
