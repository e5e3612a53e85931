// Unique faces of a mixed volume grid for the face-based writers: every face
// of every cell and every boundary face as one record, normalised and
// sorted so that the two sides of each face stand side by side.
#include "du_de.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace
{

using TriaRec = std::array<INT_, 5>; // three nodes, owner, orientation flag
using QuadRec = std::array<INT_, 6>; // four nodes, owner, orientation flag
static_assert(sizeof(TriaRec) == 5 * sizeof(INT_) && sizeof(QuadRec) == 6 * sizeof(INT_));

// Local faces of each element kind (positions of its stored nodes, 1-based).
constexpr int TetTrias[4][3] = {{1, 2, 4}, {2, 3, 4}, {4, 3, 1}, {1, 3, 2}};
constexpr int PyrTrias[4][3] = {{5, 2, 3}, {5, 3, 4}, {4, 3, 1}, {1, 3, 2}};
constexpr int PyrQuads[1][4] = {{1, 2, 5, 4}};
constexpr int PriTrias[2][3] = {{4, 5, 6}, {1, 3, 2}};
constexpr int PriQuads[3][4] = {{1, 2, 5, 4}, {2, 3, 6, 5}, {4, 6, 3, 1}};
constexpr int HexQuads[6][4] = {{1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7},
                                {5, 8, 4, 1}, {5, 6, 7, 8}, {4, 3, 2, 1}};

TriaRec tria_record(INT_ a, INT_ b, INT_ c, INT_ owner)
{
  int swaps = 0;
  if (b < a) {
    std::swap(a, b);
    ++swaps;
  }
  if (c < a) {
    std::swap(a, c);
    ++swaps;
  }
  if (c < b) {
    std::swap(b, c);
    ++swaps;
  }
  return {a, b, c, owner, swaps % 2};
}

QuadRec quad_record(const INT_ (&v)[4], INT_ owner)
{
  int m = 0;
  for (int k = 1; k < 4; ++k)
    if (v[k] < v[m])
      m = k;
  const INT_ a = v[(m + 1) % 4], b = v[(m + 2) % 4], c = v[(m + 3) % 4];
  return {v[m], std::min(a, c), b, std::max(a, c), owner, a < c ? 0 : 1};
}

template <class Rec> bool same_nodes(const Rec &r, const Rec &s)
{
  return std::equal(r.begin(), r.end() - 2, s.begin());
}

// Sort by nodes, then owner: the order of the family's record comparators
// ru3_tria_sort and ru3_quad_sort, compared inline.
void sort_trias(TriaRec *r, std::size_t n)
{
  std::sort(r, r + n, [](const TriaRec &a, const TriaRec &b) {
    return std::lexicographical_compare(a.begin(), a.begin() + 4, b.begin(), b.begin() + 4);
  });
}
void sort_quads(QuadRec *r, std::size_t n)
{
  std::sort(r, r + n, [](const QuadRec &a, const QuadRec &b) {
    return std::lexicographical_compare(a.begin(), a.begin() + 5, b.begin(), b.begin() + 5);
  });
}

// Pairing scan: a record pairs with an equal successor; the others are
// listed (ascending positions) and *Unmatched counts them.
template <class Rec> std::size_t pair_scan(const Rec *r, std::size_t n, INT_ *list)
{
  std::size_t nu = 0;
  for (std::size_t i = 0; i < n;) {
    if (i + 1 < n && same_nodes(r[i], r[i + 1])) {
      i += 2;
    } else {
      list[nu++] = static_cast<INT_>(i);
      ++i;
    }
  }
  return nu;
}

int allocation_error()
{
  return ug_error(100317, "unable to allocate required array space for face extraction");
}

int mismatch_error()
{
  return ug_error(349, "extracted cell faces are mismatched");
}

} // namespace

int ru3_extract_faces_from_volume_elements_cpp(
    INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
    INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
    const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
    const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
    const INT_ *Vol_Tet_Connectivity, INT_ *Number_of_Tria_Faces, INT_ *Number_of_Quad_Faces,
    INT_ *Number_of_Surf_IDs, INT_ **Surf_ID_Count, INT_ **Tria_Face_Records, INT_ **Quad_Face_Records)
{
  const std::int64_t NQ = Number_of_Surf_Quads, NT = Number_of_Surf_Trias, HX = Number_of_Vol_Hexs,
                     P5 = Number_of_Vol_Pents_5, P6 = Number_of_Vol_Pents_6, TT = Number_of_Vol_Tets;
  if (HX + P5 + P6 + TT <= 0)
    return ug_error(347, "number of cells for face extraction are zero");

  // A boundary side is written as minus the surface ID: only IDs of 1 or
  // more can be told from a cell number.
  INT_ max_id = 0;
  for (INT_ f = 1; f <= NT + NQ; ++f) {
    if (Surf_ID_Flag[f] < 1) {
      const int status = ug_error(348, "error extracting cell faces");
      ug_error_message(ug_sprintf("*** boundary face %i has surface ID %i; surface IDs must be 1 or more ***",
                                  f, Surf_ID_Flag[f]));
      return status;
    }
    max_id = std::max(max_id, Surf_ID_Flag[f]);
  }

  const std::int64_t ntr = NT + 2 * P6 + 4 * (P5 + TT), nqr = NQ + P5 + 3 * P6 + 6 * HX;
  INT_ err = 0;
  ug_unique_ptr<TriaRec> trias(ug_alloc_array<TriaRec>(&err, ug_entries(std::max<std::int64_t>(ntr, 1))));
  ug_unique_ptr<QuadRec> quads(ug_alloc_array<QuadRec>(&err, ug_entries(std::max<std::int64_t>(nqr, 1))));
  ug_unique_ptr<INT_> counts(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{max_id} + 1)));
  if (err)
    return allocation_error();

  // Records: boundary faces first, then the cells' faces by the tables.
  std::size_t nt = 0, nq = 0;
  TriaRec *t = trias.get();
  QuadRec *q = quads.get();
  for (INT_ f = 1; f <= NT; ++f) {
    const INT_ *v = Surf_Tria_Connectivity + 3 * static_cast<std::size_t>(f);
    t[nt++] = tria_record(v[0], v[1], v[2], -Surf_ID_Flag[f]);
  }
  INT_ cell = 0;
  // The faces of a kind are exactly the rows of its tables.
  const auto add_cells = [&](std::int64_t count, const INT_ *conn, int width,
                             std::span<const int[3]> tri_faces, std::span<const int[4]> quad_faces) {
    for (std::int64_t e = 1; e <= count; ++e) {
      ++cell;
      const INT_ *v = conn + static_cast<std::size_t>(e) * static_cast<std::size_t>(width) - 1;
      for (const auto &f : tri_faces)
        t[nt++] = tria_record(v[f[0]], v[f[1]], v[f[2]], cell);
      for (const auto &f : quad_faces) {
        const INT_ w[4] = {v[f[0]], v[f[1]], v[f[2]], v[f[3]]};
        q[nq++] = quad_record(w, cell);
      }
    }
  };
  add_cells(TT, Vol_Tet_Connectivity, 4, TetTrias, {});
  add_cells(P5, Vol_Pent_5_Connectivity, 5, PyrTrias, PyrQuads);
  add_cells(P6, Vol_Pent_6_Connectivity, 6, PriTrias, PriQuads);
  add_cells(HX, Vol_Hex_Connectivity, 8, {}, HexQuads);
  for (INT_ f = 1; f <= NQ; ++f) {
    const INT_ *v = Surf_Quad_Connectivity + 4 * static_cast<std::size_t>(f);
    const INT_ w[4] = {v[0], v[1], v[2], v[3]};
    q[nq++] = quad_record(w, -Surf_ID_Flag[NT + f]);
  }

  sort_trias(t, nt);
  sort_quads(q, nq);

  ug_unique_ptr<INT_> tria_list(ug_alloc_array<INT_>(&err, std::max<std::size_t>(nt, 1)));
  ug_unique_ptr<INT_> quad_list(ug_alloc_array<INT_>(&err, std::max<std::size_t>(nq, 1)));
  if (err)
    return allocation_error();
  std::size_t ntu = pair_scan(t, nt, tria_list.get());
  const std::size_t nqu = pair_scan(q, nq, quad_list.get());

  if (nqu > 0) {
    // Split faces: each unmatched quad is answered by the two unmatched
    // trias that cover it. The unmatched trias stand in ascending record
    // order, so by their smallest node: a quad looks them up by each of
    // its nodes.
    if (!ug_realloc_owned(&err, trias, nt + 2 * nqu))
      return allocation_error();
    t = trias.get();
    const INT_ *tl = tria_list.get();
    std::size_t appended = 0;
    for (std::size_t u = 0; u < nqu; ++u) {
      const QuadRec &r = q[quad_list.get()[u]];
      int found = 0;
      for (int k = 0; k < 4; ++k) {
        const INT_ node = r[k];
        // First unmatched tria whose smallest node is `node`.
        std::size_t lo = 0, hi = ntu;
        while (lo < hi) {
          const std::size_t mid = (lo + hi) / 2;
          if (t[tl[mid] < 0 ? -tl[mid] - 1 : tl[mid]][0] < node)
            lo = mid + 1;
          else
            hi = mid;
        }
        for (std::size_t i = lo; i < ntu; ++i) {
          const INT_ pos = tl[i] < 0 ? -tl[i] - 1 : tl[i];
          if (t[pos][0] != node)
            break;
          if (tl[i] < 0)
            continue; // already answered
          const TriaRec &s = t[pos];
          const auto in_quad = [&](INT_ x) { return x == r[0] || x == r[1] || x == r[2] || x == r[3]; };
          if (!in_quad(s[1]) || !in_quad(s[2]))
            continue;
          // The quad's cell lists the face the other way round.
          t[nt + appended++] = {s[0], s[1], s[2], r[4], 1 - s[4]};
          tria_list.get()[i] = -pos - 1;
          ++found;
        }
      }
      if (found != 2)
        return mismatch_error();
    }
    for (std::size_t i = 0; i < ntu; ++i)
      if (tl[i] >= 0)
        return mismatch_error();
    ntu = 0;
    nt += appended;
    // Drop the answered quads, the others keep their order.
    std::size_t kept = 0, next = 0;
    for (std::size_t i = 0; i < nq; ++i) {
      if (next < nqu && static_cast<std::size_t>(quad_list.get()[next]) == i) {
        ++next;
        continue;
      }
      q[kept++] = q[i];
    }
    nq = kept; // still in order
    // The answers sorted among themselves, then merged into the rest.
    sort_trias(t + nt - appended, appended);
    std::inplace_merge(t, t + nt - appended, t + nt, [](const TriaRec &a, const TriaRec &b) {
      return std::lexicographical_compare(a.begin(), a.begin() + 4, b.begin(), b.begin() + 4);
    });
  }
  if (ntu > 0)
    return mismatch_error();

  INT_ *c = counts.get();
  std::fill(c, c + max_id + 1, 0);
  for (INT_ f = 1; f <= NT + NQ; ++f)
    ++c[Surf_ID_Flag[f]];
  *Number_of_Surf_IDs = static_cast<INT_>(std::count_if(c, c + max_id + 1, [](INT_ n) { return n > 0; }));
  *Number_of_Tria_Faces = static_cast<INT_>(nt / 2);
  *Number_of_Quad_Faces = static_cast<INT_>(nq / 2);
  *Surf_ID_Count = counts.release();
  *Tria_Face_Records = reinterpret_cast<INT_ *>(trias.release());
  *Quad_Face_Records = reinterpret_cast<INT_ *>(quads.release());
  return 0;
}

int ru3_extract_faces_from_volume_elements(
    INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
    INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
    const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
    const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
    const INT_ *Vol_Tet_Connectivity, INT_ *Number_of_Tria_Faces, INT_ *Number_of_Quad_Faces,
    INT_ *Number_of_Surf_IDs, INT_ **Surf_ID_Count, INT_ **Tria_Face_Records, INT_ **Quad_Face_Records)
{
  return ru3_extract_faces_from_volume_elements_cpp(
      Number_of_Surf_Quads, Number_of_Surf_Trias, Number_of_Vol_Hexs, Number_of_Vol_Pents_5,
      Number_of_Vol_Pents_6, Number_of_Vol_Tets, Surf_ID_Flag, Surf_Quad_Connectivity, Surf_Tria_Connectivity,
      Vol_Hex_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Tet_Connectivity,
      Number_of_Tria_Faces, Number_of_Quad_Faces, Number_of_Surf_IDs, Surf_ID_Count, Tria_Face_Records,
      Quad_Face_Records);
}
