// Quads split into tria pairs with the quad map that records them, the
// count of quads in a map and the check of a map.
//
// The quad map iqibf (one entry per tria): 0 for a tria that is no half of a
// quad; all those come first, then the pairs (j, j + 1) with the quad's
// number, which are neighbours and run their shared diagonal in opposite
// directions.

#include "molv4.h"
#include "ru3_surf.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Turns quads into pairs of trias, counts the pairs and checks them. molv4_qtria appends two trias
// per quad behind the existing ones and writes the quad's number for both into the map;
// molv4_nquad and molv4_check_iqibf later rely on that layout. Trias, quads and nodes are numbered
// from 1, so the first tria starts at index 3 and the first quad at index 4. Both readers of the
// map take a null map to mean that there are no quads.
int molv4_qtria(INT_ *Number_of_Trias, INT_ *Number_of_Quads, INT_ **Face_Value1, INT_ **Face_Value2,
                INT_ **Tria_Connectivity, const INT_ *Quad_Connectivity, INT_ **Quad_Map,
                const double *Node_XYZ)
{
  const INT_ nt = *Number_of_Trias, nq = *Number_of_Quads;
  // Without quads nothing is touched, the map included, so a null map stays null.
  if (nq == 0)
    return 0;
  // No node count is passed in, so the highest node number in use sets the size of the count
  // array.
  INT_ nnode = 0;
  for (INT_ k = 3; k < 3 * (nt + 1); ++k)
    nnode = std::max(nnode, (*Tria_Connectivity)[k]);
  for (INT_ k = 4; k < 4 * (nq + 1); ++k)
    nnode = std::max(nnode, Quad_Connectivity[k]);
  const INT_ total = nt + 2 * nq;
  // Grow every array first; commit only when all have grown.
  INT_ err = 0;
  ug_unique_ptr<INT_> count(ug_alloc_array<INT_>(&err, ug_entries(nnode + 1)));
  std::vector<INT_> quad_values1, quad_values2;
  INT_ *v1 = Face_Value1 ? *Face_Value1 : nullptr, *v2 = Face_Value2 ? *Face_Value2 : nullptr;
  try {
    // The quads' values lie directly behind the trias' and must be saved before the halves are
    // written. With 10 trias and 3 quads they sit at 11 to 13, and the second half of quad 1 would
    // overwrite the value of quad 2 at 12.
    if (v1)
      quad_values1.assign(v1 + nt + 1, v1 + nt + nq + 1);
    if (v2)
      quad_values2.assign(v2 + nt + 1, v2 + nt + nq + 1);
  } catch (const std::bad_alloc &) {
    err = 1;
  }
  // The caller's pointer is replaced right after each growth, because growing may move the block.
  // The face counts change only at the very end, so after a failure they still describe the
  // original mesh.
  if (!err && v1)
    if (INT_ *p = ug_realloc_array<INT_>(&err, v1, ug_entries(total + 1)); !err)
      *Face_Value1 = v1 = p;
  if (!err && v2)
    if (INT_ *p = ug_realloc_array<INT_>(&err, v2, ug_entries(total + 1)); !err)
      *Face_Value2 = v2 = p;
  if (!err)
    if (INT_ *p = ug_realloc_array<INT_>(&err, *Tria_Connectivity, ug_entries(total + 1, 3)); !err)
      *Tria_Connectivity = p;
  if (!err)
    if (INT_ *p = ug_realloc_array<INT_>(&err, *Quad_Map, ug_entries(total + 1)); !err)
      *Quad_Map = p;
  if (err)
    return ug_error(102044, "unable to allocate required memory");

  INT_ *cnt = count.get(), *tria = *Tria_Connectivity, *map = *Quad_Map;
  std::fill(cnt, cnt + nnode + 1, 0);
  for (INT_ k = 3; k < 3 * (nt + 1); ++k)
    ++cnt[tria[k]];
  for (INT_ k = 4; k < 4 * (nq + 1); ++k)
    ++cnt[Quad_Connectivity[k]];
  std::fill(map, map + total + 1, 0);

  INT_ t = nt;
  for (INT_ q = 1; q <= nq; ++q) {
    const INT_ *n = Quad_Connectivity + 4 * q; // nodes 1..4 are n[0..3]
    bool split13;
    bool lone = false;
    for (int j = 0; j < 4; ++j)
      lone = lone || cnt[n[j]] == 1;
    // A corner used by this one face alone should lie on the diagonal, so that it ends up in two
    // trias instead of one. If corners of both diagonals qualify, 1-3 wins.
    if (lone) {
      split13 = cnt[n[0]] == 1 || cnt[n[2]] == 1;
    } else {
      // Signed squared cotangent at each corner, and which corners are
      // degenerate (zero cross product).
      double S[4];
      bool zero[4];
      for (int j = 0; j < 4; ++j) {
        const double *c = Node_XYZ + 3 * n[j], *a = Node_XYZ + 3 * n[(j + 1) % 4],
                     *b = Node_XYZ + 3 * n[(j + 3) % 4];
        const double u[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]},
                     v[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
        const double d = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
        const double x[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double xx = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
        zero[j] = xx == 0.0;
        // The sign follows the cosine, so obtuse corners are negative: 60 degrees gives 1/3, 90
        // gives 0 and 120 gives -1/3. The smallest value therefore marks the largest angle.
        S[j] = zero[j] ? 0.0 : std::fabs(d) * d / xx;
      }
      // A flat corner must lie on the diagonal; cutting it off with the other diagonal would make
      // a tria of zero area.
      if (zero[1] || zero[3]) {
        split13 = false;
      } else if (zero[2] || zero[0]) {
        split13 = true;
      } else {
        const double m24 = std::min(S[1], S[3]), m13 = std::min(S[0], S[2]);
        // The diagonal goes through the largest angle. With 120 degrees at corners 2 and 4 and 60
        // at 1 and 3, -1/3 is less than 1/3 and 2-4 is taken. The 0.001 threshold keeps
        // near-rectangles on 1-3, so round-off does not decide.
        split13 = !(m24 < m13 && std::max(std::fabs(m24), std::fabs(m13)) > 0.001);
      }
    }
    // Both splits keep the quad's orientation, so the halves run the diagonal in opposite
    // directions, as the check of the map requires.
    const INT_ a[2][3] = {{n[0], n[1], n[2]}, {n[0], n[2], n[3]}},
               b[2][3] = {{n[3], n[0], n[1]}, {n[3], n[1], n[2]}};
    for (int h = 0; h < 2; ++h) {
      ++t;
      const INT_ *s = split13 ? a[h] : b[h];
      std::copy(s, s + 3, tria + 3 * t);
      map[t] = q;
      if (v1)
        v1[t] = quad_values1[q - 1];
      if (v2)
        v2[t] = quad_values2[q - 1];
    }
  }
  *Number_of_Trias = total;
  *Number_of_Quads = 0;
  return 0;
}

// Counts the leading zeros and halves the rest, trusting the map's order. For 0 0 0 1 1 2 2 that
// is (7 - 3) / 2 = 2 quads.
INT_ molv4_nquad(INT_ Number_of_Trias, const INT_ *Quad_Map)
{
  if (!Quad_Map)
    return 0;
  INT_ lead = 0;
  while (lead < Number_of_Trias && Quad_Map[lead + 1] == 0)
    ++lead;
  return (Number_of_Trias - lead) / 2;
}

// Returns 0 for a good map, the fault number after reporting it, or the negated number in silence
// when Message_Flag is 0. The first fault ends the check.
int molv4_check_iqibf(INT_ Message_Flag, INT_ Number_of_Trias, INT_ *Tria_Connectivity, const INT_ *Quad_Map)
{
  if (!Quad_Map)
    return 0;
  INT_ *neighbors = nullptr;
  if (int status = ru3_ibfibf2(0, 0, 0, 0, Number_of_Trias, nullptr, Tria_Connectivity, nullptr, nullptr,
                               &neighbors, nullptr, nullptr);
      status) {
    ug_free(neighbors);
    return status;
  }
  ug_unique_ptr<INT_> owner(neighbors);
  const INT_ *nb = neighbors, *c = Tria_Connectivity;
  auto slot = [&](INT_ t, INT_ other) {
    for (INT_ k = 0; k < 3; ++k)
      if (nb[3 * t + k] == other)
        return k;
    return INT_{-1};
  };
  // Reports the fault (with the message flag) and gives its number.
  auto fault = [&](int number, const std::string &line, INT_ j, INT_ other) {
    if (Message_Flag == 0)
      return -number;
    (void)ug_error(number, "quad-face map error");
    ug_error_message(line);
    for (INT_ t : {j, other}) {
      ug_error_message(
          ug_sprintf("*** tria-face %i neighbors %i %i %i ***", t, nb[3 * t], nb[3 * t + 1], nb[3 * t + 2]));
      ug_error_message(
          ug_sprintf("*** tria-face %i nodes %i %i %i ***", t, c[3 * t], c[3 * t + 1], c[3 * t + 2]));
    }
    return number;
  };
  INT_ j = 1;
  while (j <= Number_of_Trias && Quad_Map[j] == 0)
    ++j;
  for (; j <= Number_of_Trias; j += 2) {
    const INT_ q = Quad_Map[j];
    if (q <= 0)
      continue;
    INT_ later = 0;
    // In a well-ordered map the partner is the next entry, so this search stops after one step; it
    // runs on only when a pair is broken.
    for (INT_ k = j + 1; k <= Number_of_Trias && later == 0; ++k)
      if (Quad_Map[k] == q)
        later = k;
    if (j == Number_of_Trias || later == 0)
      return fault(2024, ug_sprintf("*** tria-face %i quad-face parent %i is wrong ***", j, q), j,
                   j == Number_of_Trias ? j : Number_of_Trias);
    if (later != j + 1)
      return fault(2025,
                   ug_sprintf("*** tria-face %i quad-face pair tria-face %i is ordered wrong ***", j, later),
                   j, later);
    const INT_ a = slot(j, j + 1);
    if (a < 0)
      return fault(2026, ug_sprintf("*** tria-faces %i and %i are not neighbors ***", j, j + 1), j, j + 1);
    // The neighbour table is tested from both sides, since one tria may name the other without
    // being named in return.
    const INT_ b = slot(j + 1, j);
    if (b < 0)
      return fault(2027, ug_sprintf("*** tria-face %i does not neighbor tria-face %i ***", j + 1, j), j,
                   j + 1);
    // Slot k stands for the edge between the other two nodes. For the halves (1,2,3) and (1,3,4),
    // a is 1 and b is 2, and the comparisons match node 3 with 3 and node 1 with 1.
    if (c[3 * j + (a + 1) % 3] != c[3 * (j + 1) + (b + 2) % 3] ||
        c[3 * j + (a + 2) % 3] != c[3 * (j + 1) + (b + 1) % 3])
      return fault(2028, ug_sprintf("*** tria-face %i does not neighbor tria-face %i ***", j + 1, j), j,
                   j + 1);
  }
  return 0;
}
