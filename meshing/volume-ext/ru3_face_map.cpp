// The unique face map of a mixed-element grid.
//
// Every element face and boundary face enters as one entry in canonical node
// order (a tria ascending; a quad from its lowest node towards its lower
// neighbour), remembering whether that order reversed the entry's own
// direction. One sort per face kind brings equal faces together, boundary
// entries (negative sides) first; adjacent equal entries become one record
// whose first side is the one that sees the record's order. While the
// entries are sorted, field 5 holds the reversal mark.
#include "ru3_vgrid.h"

#include "ru3.h"

#include <algorithm>
#include <array>
#include <new>
#include <unordered_map>
#include <vector>

namespace
{

// Lexicographic order over the first N fields only. The nodes come first and the side follows
// them, so N is 4 for a tria and 5 for a quad. With the side as the last key, entries of one face
// lie together and a negative side comes before an element number. Fields past N take no part in
// the order.
template <int N> int compare_leading(const void *a, const void *b)
{
  const INT_ *x = static_cast<const INT_ *>(a);
  const INT_ *y = static_cast<const INT_ *>(b);
  for (int i = 0; i < N; ++i)
    if (x[i] != y[i])
      return x[i] < y[i] ? -1 : 1;
  return 0;
}

using TRec = std::array<INT_, 6>;
using QRec = std::array<INT_, 7>;

// Canonical tria entry: nodes ascending; true when that reversed the order.
bool canonical_tria(INT_ a, INT_ b, INT_ c, INT_ *out)
{
  // These two branches only rotate the nodes until the lowest leads, which keeps the direction of
  // travel. Only the later exchange of the last two nodes reverses it. So (7,3,5) rotates to
  // (3,5,7) and returns false, while (3,7,5) needs the exchange to become (3,5,7) and returns
  // true.
  if (b < a && b < c) {
    const INT_ t = a;
    a = b;
    b = c;
    c = t;
  } else if (c < a && c < b) {
    const INT_ t = c;
    c = b;
    b = a;
    a = t;
  }
  const bool reversed = b > c;
  out[0] = a;
  out[1] = reversed ? c : b;
  out[2] = reversed ? b : c;
  return reversed;
}

// Canonical quad entry: lowest node, lower neighbour, opposite, other neighbour.
bool canonical_quad(const INT_ *v, INT_ *out)
{
  // Walking from the lowest node towards its lower neighbour gives one sequence for all eight ways
  // to list a quad. For (8,2,9,4) the lowest node is 2, its neighbours are 9 and 8, so the result
  // is (2,8,4,9) and reversed is true. Opposite corners stay at positions 0 and 2, which the
  // search for split halves relies on.
  int low = 0;
  for (int i = 1; i < 4; ++i)
    if (v[i] < v[low])
      low = i;
  const INT_ a = v[low], b = v[(low + 1) % 4], c = v[(low + 2) % 4], d = v[(low + 3) % 4];
  const bool reversed = b > d;
  out[0] = a;
  out[1] = reversed ? d : b;
  out[2] = c;
  out[3] = reversed ? b : d;
  return reversed;
}

// Local faces of the map, positions from 0 (-1: a tria).
constexpr int Tet_Map_Faces[4][4] = {{0, 1, 3, -1}, {1, 2, 3, -1}, {3, 2, 0, -1}, {0, 2, 1, -1}};
// Within each table, two faces that share an edge run along it in opposite directions. Keep that
// when editing a row, because the pairing step reads the reversal mark of one entry only and
// infers the other side from it.
constexpr int Pyr_Map_Faces[5][4] = {
    {4, 1, 2, -1}, {4, 2, 3, -1}, {3, 2, 0, -1}, {0, 2, 1, -1}, {0, 1, 4, 3}};
constexpr int Prism_Map_Faces[5][4] = {
    {3, 4, 5, -1}, {0, 2, 1, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {3, 5, 2, 0}};
constexpr int Hex_Map_Faces[6][4] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6},
                                     {4, 7, 3, 0}, {4, 5, 6, 7}, {3, 2, 1, 0}};

} // namespace

int ru3_tface_sort(const void *a, const void *b)
{
  return compare_leading<4>(a, b);
}
int ru3_tria_sort(const void *a, const void *b)
{
  return compare_leading<4>(a, b);
}
int ru3_qface_sort(const void *a, const void *b)
{
  return compare_leading<5>(a, b);
}
int ru3_quad_sort(const void *a, const void *b)
{
  return compare_leading<5>(a, b);
}
void ru3_swap_int(INT_ *a, INT_ *b)
{
  std::swap(*a, *b);
}

int ru3_face_map(INT_ Strict, INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads, INT_ Number_of_Vol_Tets,
                 INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs,
                 INT_ Number_of_Split_Hexs, INT_ *Number_of_Tria_Faces, INT_ *Number_of_Quad_Faces,
                 const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Tria_Connectivity,
                 const INT_ *Surf_Quad_Connectivity, const INT_ *Vol_Tet_Connectivity,
                 const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                 const INT_ *Vol_Hex_Connectivity, const void *, const void *, INT_ **Tria_Faces,
                 INT_ **Quad_Faces)
{
  *Number_of_Tria_Faces = 0;
  *Number_of_Quad_Faces = 0;
  // Refused before anything is allocated, with both counts already 0. Strict decides whether the
  // caller gets an error message or just the quiet -1, and the same choice is made again below for
  // faces that do not match.
  if (Number_of_Split_Hexs != 0) {
    if (Strict)
      return ug_error(368, "split face hexes not allowed for face map data structure");
    return -1;
  }
  const INT_ nt = Number_of_Surf_Trias, nq = Number_of_Surf_Quads;
  auto is_transparent = [&](INT_ f) {
    return Surf_Grid_BC_Flag && ru3_gbc_is_transparent(Surf_Grid_BC_Flag[f]);
  };
  // A transparent boundary face is entered twice below, so the extra entries have to be counted
  // before the arrays are sized.
  std::int64_t transparent_trias = 0, transparent_quads = 0;
  for (INT_ f = 1; f <= nt + nq; ++f)
    if (is_transparent(f))
      ++(f <= nt ? transparent_trias : transparent_quads);
  // The factors are the numbers of tria faces in the tables above: 4 per tet, 4 per five-node
  // element, 2 per six-node element. They must change together with the tables, or the entry loops
  // would run past the arrays. The sum is formed in 64 bits so that the products do not overflow
  // first.
  const std::int64_t tria_entries = static_cast<std::int64_t>(nt) + transparent_trias +
                                    4LL * Number_of_Vol_Tets + 4LL * Number_of_Vol_Pents_5 +
                                    2LL * Number_of_Vol_Pents_6;
  const std::int64_t quad_entries = static_cast<std::int64_t>(nq) + transparent_quads +
                                    Number_of_Vol_Pents_5 + 3LL * Number_of_Vol_Pents_6 +
                                    6LL * Number_of_Vol_Hexs;
  INT_ error = 0;
  *Tria_Faces = ug_alloc_array<INT_>(&error, ug_entries(tria_entries + 1, 6));
  *Quad_Faces = ug_alloc_array<INT_>(&error, ug_entries(quad_entries + 1, 7));
  if (error)
    return ug_error(100341, "unable to allocate required memory");
  // The output arrays serve as the workspace too: entries are written, sorted and compacted in the
  // same memory. Record 0 stays unused, as positions count from 1 and 0 can mean "none".
  TRec *tria = reinterpret_cast<TRec *>(*Tria_Faces);
  QRec *quad = reinterpret_cast<QRec *>(*Quad_Faces);
  INT_ ntf = 0, nqf = 0;

  // Until pairing, an entry holds its nodes, its side, the reversal mark and a signed boundary
  // face. That last number is negative when canonical order runs against the boundary face's own
  // order, and 0 for element faces and for boundary faces that are not transparent.
  auto add_tria = [&](INT_ a, INT_ b, INT_ c, INT_ side, INT_ boundary_face) {
    TRec &r = tria[++ntf];
    const bool reversed = canonical_tria(a, b, c, r.data());
    r[3] = side;
    r[4] = reversed ? 1 : 0;
    r[5] = boundary_face ? (reversed ? -boundary_face : boundary_face) : 0;
  };
  auto add_quad = [&](const INT_ *v, INT_ side, INT_ boundary_face) {
    QRec &r = quad[++nqf];
    const bool reversed = canonical_quad(v, r.data());
    r[4] = side;
    r[5] = reversed ? 1 : 0;
    r[6] = boundary_face ? (reversed ? -boundary_face : boundary_face) : 0;
  };
  for (INT_ f = 1; f <= nt; ++f) {
    const INT_ *v = Surf_Tria_Connectivity + 3 * static_cast<std::size_t>(f);
    const INT_ mark = is_transparent(f) ? f : 0;
    add_tria(v[0], v[1], v[2], -f, mark);
    // The second copy lets the two boundary entries pair with each other, leaving the two elements
    // on the face to pair among themselves. With a single copy, -f would take the first element
    // and the other would be left alone.
    if (mark)
      add_tria(v[0], v[1], v[2], -f, mark);
  }
  for (INT_ q = 1; q <= nq; ++q) {
    // Quad faces are numbered after the trias in the flags and in the side field, but from 1 in
    // their own connectivity. With 10 trias, quad 3 is face 13 and enters with side -13.
    const INT_ f = nt + q;
    const INT_ *v = Surf_Quad_Connectivity + 4 * static_cast<std::size_t>(q);
    const INT_ mark = is_transparent(f) ? f : 0;
    add_quad(v, -f, mark);
    if (mark)
      add_quad(v, -f, mark);
  }
  // Element numbers run on across the kinds in the order of the four calls below. With 100 tets
  // and 20 five-node elements, the first six-node element is 121. Reordering the calls would
  // renumber the sides of every record.
  INT_ element = 0;
  auto add_element_faces = [&](const INT_ *conn, INT_ count, int width, const auto &faces) {
    for (INT_ e = 1; e <= count; ++e) {
      ++element;
      const INT_ *v = conn + static_cast<std::size_t>(e) * width;
      for (const auto &lf : faces) {
        if (lf[3] < 0) {
          add_tria(v[lf[0]], v[lf[1]], v[lf[2]], element, 0);
        } else {
          const INT_ q[4] = {v[lf[0]], v[lf[1]], v[lf[2]], v[lf[3]]};
          add_quad(q, element, 0);
        }
      }
    }
  };
  add_element_faces(Vol_Tet_Connectivity, Number_of_Vol_Tets, 4, Tet_Map_Faces);
  add_element_faces(Vol_Pent_5_Connectivity, Number_of_Vol_Pents_5, 5, Pyr_Map_Faces);
  add_element_faces(Vol_Pent_6_Connectivity, Number_of_Vol_Pents_6, 6, Prism_Map_Faces);
  add_element_faces(Vol_Hex_Connectivity, Number_of_Vol_Hexs, 8, Hex_Map_Faces);

  auto less_t = [](const TRec &x, const TRec &y) { return ru3_tface_sort(x.data(), y.data()) < 0; };
  auto less_q = [](const QRec &x, const QRec &y) { return ru3_qface_sort(x.data(), y.data()) < 0; };
  std::sort(tria + 1, tria + 1 + ntf, less_t);
  std::sort(quad + 1, quad + 1 + nqf, less_q);

  // The work lists below are standard containers; their allocation failure
  // is this step's own.
  try {
    // Pairs adjacent equal entries into records, compacting in place; unmatched
    // records are listed.
    std::vector<INT_> lone_trias, lone_quads;
    // The write position never passes the read position, so compacting in place loses nothing. If
    // r was not reversed, its side becomes the first side, otherwise the second. Boundary face 12
    // against element 40 gives sides (-12, 40), or (40, -12) when the boundary entry was reversed.
    // An unmatched record keeps its reversal mark, which the split quad step still needs.
    auto pair_up = [](auto *recs, INT_ count, int nodes, std::vector<INT_> &lone) {
      INT_ out = 0;
      for (INT_ i = 1; i <= count; ++i) {
        auto r = recs[i];
        const bool equal = i < count && std::equal(r.begin(), r.begin() + nodes, recs[i + 1].begin());
        if (equal) {
          const auto &s = recs[i + 1];
          const INT_ first = r[nodes], second = s[nodes];
          const bool reversed = r[nodes + 1] != 0;
          r[nodes] = reversed ? second : first;
          r[nodes + 1] = reversed ? first : second;
          if (r[nodes + 2] == 0)
            r[nodes + 2] = s[nodes + 2];
          ++i;
        } else {
          // The position is the one the record will have after compaction, not its position among
          // the entries.
          lone.push_back(out + 1);
        }
        recs[++out] = r;
      }
      return out;
    };
    ntf = pair_up(tria, ntf, 3, lone_trias);
    nqf = pair_up(quad, nqf, 4, lone_quads);

    // A quad face against two trias: the halves are found among the lone trias
    // and take the quad's element as their second side.
    std::unordered_map<std::uint64_t, std::vector<INT_>> lone_by_low;
    for (INT_ i : lone_trias)
      lone_by_low[static_cast<std::uint64_t>(tria[i][0])].push_back(i);
    // The wanted tria is put in canonical form first, so the caller may name its nodes in any
    // order. Returns 0 when no lone tria has these nodes.
    auto find_half = [&](INT_ a, INT_ b, INT_ c) -> INT_ {
      INT_ key[3];
      canonical_tria(a, b, c, key);
      const auto it = lone_by_low.find(static_cast<std::uint64_t>(key[0]));
      if (it == lone_by_low.end())
        return 0;
      for (INT_ i : it->second)
        if (tria[i][1] == key[1] && tria[i][2] == key[2])
          return i;
      return 0;
    };
    std::vector<char> quad_removed(static_cast<std::size_t>(nqf) + 1, 0),
        tria_taken(static_cast<std::size_t>(ntf) + 1, 0);
    for (INT_ qi : lone_quads) {
      const QRec &q = quad[qi];
      const INT_ a = q[0], b = q[1], c = q[2], d = q[3];
      // Both ways to cut the quad are tried: along a-c as (a,b,c) and (a,c,d), then along b-d as
      // (a,b,d) and (b,c,d). A quad left alone must find both halves or the whole map fails,
      // whereas a tria left alone is kept with 0 as its second side.
      INT_ h1 = find_half(a, b, c), h2 = 0;
      if (h1 && !tria_taken[h1])
        h2 = find_half(a, c, d);
      if (!h2) {
        h1 = find_half(a, b, d);
        if (h1 && !tria_taken[h1])
          h2 = find_half(b, c, d);
      }
      if (!h1 || !h2 || tria_taken[h1] || tria_taken[h2]) {
        if (Strict)
          return ug_error(365, "element connectivity found with non-matching element neighbor faces");
        return -1;
      }
      for (INT_ h : {h1, h2}) {
        TRec &t = tria[h];
        // Undoes the reversal so that the record runs the way its own side sees it, and that side
        // can stay first. An entry stored as (3,5,7) with the mark set becomes (3,7,5). This has
        // to happen before the next line overwrites the mark with the quad's side.
        if (t[4] == 1)
          std::swap(t[1], t[2]);
        t[4] = q[4];
        t[5] = q[6];
        tria_taken[h] = 1;
      }
      quad_removed[qi] = 1;
    }
    // Records still alone carry 0 as their second side, never a mark that
    // could read as element 1.
    for (INT_ i : lone_trias)
      if (!tria_taken[i])
        tria[i][4] = 0;
    for (INT_ i : lone_quads)
      if (!quad_removed[i])
        quad[i][5] = 0;

    // Transparent faces: the boundary-only record (two negative sides) hands
    // its field to the record of the elements on that face.
    auto merge_transparent = [](auto *recs, INT_ count, int nodes, const std::vector<char> *removed) {
      INT_ out = 0;
      for (INT_ i = 1; i <= count; ++i) {
        if (removed && (*removed)[i])
          continue;
        auto &r = recs[i];
        // The sort put negative sides first, so the boundary-only record stands directly before
        // the record of the elements on the same nodes. Where no such neighbour follows, the
        // record is kept with its two negative sides.
        if (r[nodes] < 0 && r[nodes + 1] < 0 && i < count &&
            std::equal(r.begin(), r.begin() + nodes, recs[i + 1].begin())) {
          recs[i + 1][nodes + 2] = r[nodes + 2];
          continue;
        }
        recs[++out] = r;
      }
      return out;
    };
    ntf = merge_transparent(tria, ntf, 3, nullptr);
    nqf = merge_transparent(quad, nqf, 4, &quad_removed);
  } catch (const std::bad_alloc &) {
    return ug_error(100342, "unable to allocate required memory");
  }

  // The arrays were sized for entries and are now cut to the number of records. Two tets sharing a
  // face, with six boundary trias, make 6 + 8 = 14 entries but only 7 records.
  INT_ *t_shrunk =
      ug_realloc_array<INT_>(&error, *Tria_Faces, ug_entries(static_cast<std::int64_t>(ntf) + 1, 6));
  if (!error)
    *Tria_Faces = t_shrunk;
  INT_ *q_shrunk =
      ug_realloc_array<INT_>(&error, *Quad_Faces, ug_entries(static_cast<std::int64_t>(nqf) + 1, 7));
  if (!error)
    *Quad_Faces = q_shrunk;
  *Number_of_Tria_Faces = ntf;
  *Number_of_Quad_Faces = nqf;
  if (error)
    return ug_error(100343, "unable to allocate required memory");
  return 0;
}
