// Element neighbours and the matching of boundary faces to elements.
//
// Trias are matched to tets through the faces listed by their smallest
// node. Mixed grids' faces are matched in batches of faces that share no
// node, with one marker per node instead of a hash table. Every node
// carries a marker unique to it (number of faces + node); the nodes of a batched face carry that face's
// number instead. An element face whose nodes all carry the same face
// number is then exactly that boundary face, because no other batched face
// touches those nodes. One pass over the elements serves a whole batch, and
// the markers are put back only for the nodes of the batch.
#include "ru3_vgrid.h"

#include "ru3.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace
{

// Tet faces opposite nodes 1..4, outward for a positive tet (positions from 0).
constexpr int Tet_Face[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};

// (a, b, c) equals (p, q, r) read cyclically.
bool same_cycle(const INT_ *f, INT_ p, INT_ q, INT_ r)
{
  return (f[0] == p && f[1] == q && f[2] == r) || (f[0] == q && f[1] == r && f[2] == p) ||
         (f[0] == r && f[1] == p && f[2] == q);
}

// Selects the next batch from the unbatched faces list[done+1..n]: a face
// joins when none of its nodes is taken; its nodes then carry its number. A
// face with a node outside 1..range can match nothing: it joins unmarked.
// Returns the new number of batched faces (always more than done).
INT_ select_batch(INT_ done, INT_ n, INT_ width, INT_ range, const INT_ *faces, INT_ *list, INT_ *marker)
{
  INT_ batched = done;
  for (INT_ i = done + 1; i <= n; ++i) {
    const INT_ f = list[i];
    const INT_ *v = faces + static_cast<std::size_t>(f) * width;
    bool inside = true;
    for (INT_ k = 0; k < width; ++k)
      inside = inside && v[k] >= 1 && v[k] <= range;
    bool free = inside;
    for (INT_ k = 0; k < width && free; ++k)
      free = marker[v[k]] > n;
    if (inside && !free)
      continue;
    if (inside)
      for (INT_ k = 0; k < width; ++k)
        marker[v[k]] = f;
    std::swap(list[i], list[++batched]);
  }
  return batched;
}

void reset_batch(INT_ from, INT_ to, INT_ n, INT_ width, INT_ range, const INT_ *faces, const INT_ *list,
                 INT_ *marker)
{
  for (INT_ i = from; i <= to; ++i) {
    const INT_ *v = faces + static_cast<std::size_t>(list[i]) * width;
    for (INT_ k = 0; k < width; ++k)
      if (v[k] >= 1 && v[k] <= range)
        marker[v[k]] = n + v[k];
  }
}

bool transparent(const INT_ *bc, INT_ f)
{
  return bc && ru3_gbc_is_transparent(bc[f]);
}

} // namespace

int ru3_ieliel2(INT_ Number_of_Vol_Tets, INT_ Number_of_Nodes, const INT_ *Vol_Tet_Connectivity,
                INT_ **Vol_Tet_Neighbors)
{
  INT_ error = 0;
  const std::size_t entries = ug_entries(static_cast<std::int64_t>(Number_of_Vol_Tets) + 1, 4);
  ug_unique_ptr<INT_> index(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(Number_of_Nodes) + 2)));
  if (error)
    return ug_error(100304, "unable to allocate required memory");
  INT_ *grown = ug_realloc_array<INT_>(&error, *Vol_Tet_Neighbors, entries);
  if (error || !grown)
    return ug_error(100304, "unable to allocate required memory");
  *Vol_Tet_Neighbors = grown;
  INT_ *list = nullptr;
  INT_ capacity = 0, length = 0;
  int status = ru3_ielin(1, Number_of_Vol_Tets, &capacity, Number_of_Nodes, &length, Vol_Tet_Connectivity,
                         nullptr, &list, index.get());
  ug_unique_ptr<INT_> list_owner(list);
  if (status == 0)
    status = ru3_ieliel(Number_of_Vol_Tets, list, Vol_Tet_Connectivity, index.get(), *Vol_Tet_Neighbors);
  return status < 0 ? 0 : status;
}

namespace
{

// Matches the listed trias (their Elem_of_Face entries 0 on entry) in one
// pass over the tets: each tet face looks among the listed faces whose
// smallest node is its own smallest node (a mask of the other two per node
// turns most away unread). A face matches when it is the tet face read
// cyclically (reversed for orientation 1), so the result is the same as by
// batches of node-disjoint faces: every match, the later tet winning. Three
// distinct nodes are in cyclic order exactly when their sorting takes an
// even number of swaps. With few faces listed (skip_tets), a tet none of
// whose nodes is the smallest node of a listed face is passed over unread.
void match_listed(INT_ Orientation, const std::vector<INT_> &faces, INT_ Number_of_Vol_Tets,
                  const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Tet_Connectivity, INT_ *Elem_of_Face,
                  bool skip_tets)
{
  if (faces.empty())
    return;
  // Faces are listed up to their highest node: a tet face with a node above
  // it, or below 1, matches none.
  INT_ range = 0;
  for (const INT_ f : faces) {
    const INT_ *s = Surf_Tria_Connectivity + 3 * static_cast<std::size_t>(f);
    range = std::max({range, s[0], s[1], s[2]});
  }
  struct Sorted {
    INT_ low, mid, high;
    int odd; // swaps of the sorting, mod 2
  };
  const auto sorted = [](INT_ p, INT_ q, INT_ r) {
    int odd = 0;
    if (p > q)
      std::swap(p, q), odd ^= 1;
    if (q > r)
      std::swap(q, r), odd ^= 1;
    if (p > q)
      std::swap(p, q), odd ^= 1;
    return Sorted{p, q, r, odd};
  };
  const auto bit = [](INT_ mid, INT_ high) {
    return std::uint64_t{1} << ((static_cast<std::uint64_t>(mid) * 0x9E3779B1u +
                                 static_cast<std::uint64_t>(high)) &
                                63u);
  };
  struct Key {
    INT_ mid, high, face;
    int odd; // -1: a face with a repeated node, matched node by node
  };
  INT_ highest = 0; // the highest node of a face that can match
  std::vector<INT_> head(static_cast<std::size_t>(range) + 2, 0);
  std::vector<std::uint64_t> mask(static_cast<std::size_t>(range) + 1, 0);
  for (const INT_ f : faces) {
    const INT_ *s = Surf_Tria_Connectivity + 3 * static_cast<std::size_t>(f);
    const Sorted k = sorted(s[0], s[1], s[2]);
    if (k.low >= 1 && k.high <= range) {
      ++head[static_cast<std::size_t>(k.low) + 1];
      mask[static_cast<std::size_t>(k.low)] |= bit(k.mid, k.high);
      highest = std::max(highest, k.high);
    }
  }
  for (std::size_t n = 1; n < head.size(); ++n)
    head[n] += head[n - 1];
  std::vector<Key> list(static_cast<std::size_t>(head.back()));
  {
    std::vector<INT_> next(head.begin(), head.end() - 1);
    for (const INT_ f : faces) {
      const INT_ *s = Surf_Tria_Connectivity + 3 * static_cast<std::size_t>(f);
      const Sorted k = sorted(s[0], s[1], s[2]);
      if (k.low >= 1 && k.high <= range)
        list[static_cast<std::size_t>(next[static_cast<std::size_t>(k.low)]++)] = {
            k.mid, k.high, f, k.low == k.mid || k.mid == k.high ? -1 : k.odd};
    }
  }
  const auto listed_low = [&](INT_ n) {
    return n >= 1 && n <= highest &&
           head[static_cast<std::size_t>(n)] != head[static_cast<std::size_t>(n) + 1];
  };
  for (INT_ t = 1; t <= Number_of_Vol_Tets; ++t) {
    const INT_ *v = Vol_Tet_Connectivity + 4 * static_cast<std::size_t>(t);
    if (skip_tets && !(listed_low(v[0]) || listed_low(v[1]) || listed_low(v[2]) || listed_low(v[3])))
      continue;
    for (const auto &face : Tet_Face) {
      const INT_ p = v[face[0]], q = v[face[1]], r = v[face[2]];
      if (p > highest || q > highest || r > highest)
        continue;
      const Sorted k = sorted(p, q, r);
      if (k.low < 1 || !(mask[static_cast<std::size_t>(k.low)] & bit(k.mid, k.high)))
        continue;
      // The stored face read in (r, q, p) order for orientation 1, (p, q, r)
      // otherwise; reversing three nodes is one swap.
      const int odd = Orientation == 1 ? k.odd ^ 1 : k.odd;
      for (INT_ l = head[static_cast<std::size_t>(k.low)]; l < head[static_cast<std::size_t>(k.low) + 1];
           ++l) {
        const Key &c = list[static_cast<std::size_t>(l)];
        if (c.mid != k.mid || c.high != k.high)
          continue;
        const bool match =
            c.odd >= 0
                ? c.odd == odd
                : (Orientation == 1
                       ? same_cycle(Surf_Tria_Connectivity + 3 * static_cast<std::size_t>(c.face), r, q, p)
                       : same_cycle(Surf_Tria_Connectivity + 3 * static_cast<std::size_t>(c.face), p, q, r));
        if (match)
          Elem_of_Face[c.face] = t;
      }
    }
  }
}

// The tet that carries face f's mark (neighbour entry -f) on the face
// opposite local node k and holds the face as matching reads it, for every
// such f; the faces left are matched by a pass over the tets. The marks are
// those a former match left and that flips and compaction carry with their
// elements: a tet whose face is a boundary face is the only one that holds
// it that way, so the result is the full match's (mode 1's, with its rule
// on nodes above the node count). at_mark (out): 1 for a face found on its
// mark.
void match_marked(INT_ Orientation, INT_ nf, INT_ Number_of_Vol_Tets, INT_ Number_of_Nodes,
                  const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Tet_Connectivity,
                  const INT_ *Vol_Tet_Neighbors, INT_ *Elem_of_Face, std::vector<char> *at_mark)
{
  // As mode 1 has it, a match in a tet with a node above the node count is
  // none: such a tet's marks are 2 here, the others 1.
  const auto beyond = [&](const INT_ *v) { return *std::max_element(v, v + 4) > Number_of_Nodes; };
  for (INT_ f = 1; f <= nf; ++f)
    Elem_of_Face[f] = 0;
  at_mark->assign(static_cast<std::size_t>(nf) + 1, 0);
  for (INT_ t = 1; t <= Number_of_Vol_Tets; ++t) {
    const INT_ *v = Vol_Tet_Connectivity + 4 * static_cast<std::size_t>(t);
    const INT_ *n = Vol_Tet_Neighbors + 4 * static_cast<std::size_t>(t);
    for (int k = 0; k < 4; ++k) {
      if (n[k] >= 0 || n[k] < -nf)
        continue;
      const INT_ f = -n[k];
      const INT_ p = v[Tet_Face[k][0]], q = v[Tet_Face[k][1]], r = v[Tet_Face[k][2]];
      const INT_ *s = Surf_Tria_Connectivity + 3 * static_cast<std::size_t>(f);
      if (Orientation == 1 ? same_cycle(s, r, q, p) : same_cycle(s, p, q, r)) {
        Elem_of_Face[f] = t;
        (*at_mark)[static_cast<std::size_t>(f)] = beyond(v) ? 2 : 1;
      }
    }
  }
  std::vector<INT_> left;
  for (INT_ f = 1; f <= nf; ++f)
    if (Elem_of_Face[f] == 0)
      left.push_back(f);
  match_listed(Orientation, left, Number_of_Vol_Tets, Surf_Tria_Connectivity, Vol_Tet_Connectivity,
               Elem_of_Face, 8 * static_cast<std::size_t>(left.size()) < static_cast<std::size_t>(nf));
  for (const INT_ f : left)
    if (Elem_of_Face[f] > 0 && beyond(Vol_Tet_Connectivity + 4 * static_cast<std::size_t>(Elem_of_Face[f])))
      Elem_of_Face[f] = 0;
  for (INT_ f = 1; f <= nf; ++f)
    if ((*at_mark)[static_cast<std::size_t>(f)] == 2) {
      Elem_of_Face[f] = 0;
      (*at_mark)[static_cast<std::size_t>(f)] = 0;
    }
}

} // namespace

void ru3_ielibf0(INT_ Orientation, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets, INT_ Number_of_Nodes,
                 const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Tet_Connectivity, INT_ *Face_Work,
                 INT_ *Node_Work, INT_ *Elem_of_Face)
{
  (void)Number_of_Nodes;
  (void)Face_Work;
  (void)Node_Work;
  const INT_ nf = Number_of_Surf_Trias;
  for (INT_ f = 1; f <= nf; ++f)
    Elem_of_Face[f] = 0;
  std::vector<INT_> faces(static_cast<std::size_t>(std::max<INT_>(nf, 0)));
  for (INT_ f = 1; f <= nf; ++f)
    faces[static_cast<std::size_t>(f - 1)] = f;
  match_listed(Orientation, faces, Number_of_Vol_Tets, Surf_Tria_Connectivity, Vol_Tet_Connectivity,
               Elem_of_Face, false);
}

int ru3_ielibf(INT_ Mode, INT_ Message_Flag, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets,
               INT_ Number_of_Nodes, INT_ *Number_of_Unrecovered, const INT_ *Surf_Grid_BC_Flag,
               INT_ *Vol_Tet_Neighbors, INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Tet_Connectivity,
               INT_ *Face_Work, INT_ *Node_Work, INT_ *Elem_of_Face, INT_ *Unrecovered_Marks)
{
  const INT_ nf = Number_of_Surf_Trias;
  *Number_of_Unrecovered = 0;
  // Faces found on their marks (mode 3): the mark stands, and nothing of
  // their tets changes below.
  std::vector<char> at_mark;
  auto match = [&](INT_ orientation) {
    if (Mode == 3) {
      match_marked(orientation, nf, Number_of_Vol_Tets, Number_of_Nodes, Surf_Tria_Connectivity,
                   Vol_Tet_Connectivity, Vol_Tet_Neighbors, Elem_of_Face, &at_mark);
    } else
      ru3_ielibf0(orientation, nf, Number_of_Vol_Tets, Number_of_Nodes, Surf_Tria_Connectivity,
                  Vol_Tet_Connectivity, Face_Work, Node_Work, Elem_of_Face);
    INT_ missing = 0;
    for (INT_ f = 1; f <= nf; ++f) {
      if (Mode == 1 && Elem_of_Face[f] > 0) {
        const INT_ *v = Vol_Tet_Connectivity + 4 * static_cast<std::size_t>(Elem_of_Face[f]);
        if (*std::max_element(v, v + 4) > Number_of_Nodes)
          Elem_of_Face[f] = 0;
      }
      missing += Elem_of_Face[f] == 0;
    }
    return missing;
  };
  INT_ missing = match(1);
  bool reversed = false;
  if (missing == nf && nf > 0) {
    missing = match(-1);
    reversed = missing < nf;
  }
  if (missing > 0) {
    if (Mode == 2)
      for (std::int64_t i = 4; i < 4 * (static_cast<std::int64_t>(Number_of_Vol_Tets) + 1); ++i)
        if (Vol_Tet_Neighbors[i] < 0)
          Vol_Tet_Neighbors[i] = 0;
    if (Mode <= 0) {
      if (Unrecovered_Marks) {
        for (INT_ f = 1; f <= nf; ++f)
          Unrecovered_Marks[f] = Elem_of_Face[f] == 0 ? -1 : 0;
        return ug_error(200306, "boundary recovery failed finding boundary elements");
      }
      return ug_error(300, "unable to find a boundary element for each boundary face");
    }
    *Number_of_Unrecovered = missing;
  }
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Boundary Recovery  : Unrecovered Faces =%10i", missing));
  if (reversed)
    for (INT_ f = 1; f <= nf; ++f)
      std::swap(Surf_Tria_Connectivity[3 * f + 1], Surf_Tria_Connectivity[3 * f + 2]);
  for (INT_ f = 1; f <= nf; ++f) {
    const INT_ t = Elem_of_Face[f];
    if (t <= 0 || (!at_mark.empty() && at_mark[static_cast<std::size_t>(f)]))
      continue;
    const INT_ *s = Surf_Tria_Connectivity + 3 * static_cast<std::size_t>(f);
    const INT_ *v = Vol_Tet_Connectivity + 4 * static_cast<std::size_t>(t);
    int k = 3;
    for (int j = 0; j < 3; ++j)
      if (v[j] != s[0] && v[j] != s[1] && v[j] != s[2]) {
        k = j;
        break;
      }
    INT_ *entry = Vol_Tet_Neighbors + 4 * static_cast<std::size_t>(t) + k;
    const INT_ u = *entry;
    *entry = -f;
    if (u > 0) {
      INT_ *back = Vol_Tet_Neighbors + 4 * static_cast<std::size_t>(u);
      for (int j = 0; j < 4; ++j)
        if (back[j] == t)
          back[j] = (Mode <= 0 || transparent(Surf_Grid_BC_Flag, f)) ? -f : 0;
    }
  }
  return 0;
}

int ru3_ieliel3b(INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets, INT_ Number_of_Nodes,
                 const INT_ *Surf_Grid_BC_Flag, INT_ *Surf_Tria_Connectivity,
                 const INT_ *Vol_Tet_Connectivity, INT_ *Elem_of_Face, INT_ *Vol_Tet_Neighbors)
{
  INT_ unrecovered = 0;
  return ru3_ielibf(0, 0, Number_of_Surf_Trias, Number_of_Vol_Tets, Number_of_Nodes, &unrecovered,
                    Surf_Grid_BC_Flag, Vol_Tet_Neighbors, Surf_Tria_Connectivity, Vol_Tet_Connectivity,
                    nullptr, nullptr, Elem_of_Face, nullptr);
}

int ru3_ielibf2(INT_ Number_of_Surf_Faces, INT_ Number_of_Vol_Tets, const INT_ *Vol_Tet_Neighbors,
                INT_ *Elem_of_Face)
{
  std::fill(Elem_of_Face + 1, Elem_of_Face + 1 + std::max<INT_>(Number_of_Surf_Faces, 0), 0);
  for (INT_ t = 1; t <= Number_of_Vol_Tets; ++t)
    for (int k = 0; k < 4; ++k) {
      const INT_ e = Vol_Tet_Neighbors[4 * t + k];
      if (e < 0 && -e <= Number_of_Surf_Faces)
        Elem_of_Face[-e] = t;
    }
  for (INT_ f = 1; f <= Number_of_Surf_Faces; ++f)
    if (Elem_of_Face[f] == 0)
      return 313;
  return 0;
}

namespace
{

// Local faces of ru3_ielibfm (positions from 0; a fourth entry -1: tria).
struct LocalFace {
  int number;
  int v[4];
};
constexpr LocalFace Tet_Faces[] = {
    {1, {0, 1, 2, -1}}, {2, {0, 1, 3, -1}}, {3, {1, 2, 3, -1}}, {4, {0, 2, 3, -1}}};
constexpr LocalFace Pyr_Tria_Faces[] = {
    {2, {0, 1, 2, -1}}, {3, {0, 2, 3, -1}}, {4, {2, 3, 4, -1}}, {5, {1, 2, 4, -1}}};
constexpr LocalFace Pyr_Quad_Faces[] = {{1, {0, 1, 3, 4}}};
constexpr LocalFace Prism_Tria_Faces[] = {{4, {0, 1, 2, -1}}, {5, {3, 4, 5, -1}}};
constexpr LocalFace Prism_Quad_Faces[] = {{1, {0, 1, 4, 3}}, {2, {1, 2, 5, 4}}, {3, {0, 2, 5, 3}}};
constexpr LocalFace Hex_Faces[] = {{1, {0, 1, 5, 4}}, {2, {1, 2, 6, 5}}, {3, {2, 3, 7, 6}},
                                   {4, {0, 3, 7, 4}}, {5, {0, 1, 2, 3}}, {6, {4, 5, 6, 7}}};

struct ElementKind {
  const INT_ *conn;
  INT_ count;
  INT_ width;
  INT_ offset; // element number of the kind's first element, minus one
  const LocalFace *faces;
  int nfaces;
};

// Matches one face kind (width 3 or 4) against the element kinds given.
void match_faces(INT_ nf, INT_ width, INT_ face_offset, const INT_ *faces,
                 const std::vector<ElementKind> &kinds, INT_ range, std::vector<INT_> &list,
                 std::vector<INT_> &marker, INT_ *local, INT_ *elem)
{
  if (nf <= 0)
    return;
  list.resize(static_cast<std::size_t>(nf) + 1);
  for (INT_ f = 1; f <= nf; ++f)
    list[f] = f;
  for (INT_ node = 1; node <= range; ++node)
    marker[node] = nf + node;
  auto mark_of = [&](INT_ node) { return node >= 1 && node <= range ? marker[node] : -1; };
  INT_ done = 0;
  for (INT_ batches = 0; done < nf && batches < nf; ++batches) {
    const INT_ batched = select_batch(done, nf, width, range, faces, list.data(), marker.data());
    for (const ElementKind &kind : kinds) {
      for (INT_ e = 1; e <= kind.count; ++e) {
        const INT_ *v = kind.conn + static_cast<std::size_t>(e) * kind.width;
        for (int j = 0; j < kind.nfaces; ++j) {
          const LocalFace &lf = kind.faces[j];
          const INT_ m = mark_of(v[lf.v[0]]);
          if (m < 1 || m > nf || mark_of(v[lf.v[1]]) != m || mark_of(v[lf.v[2]]) != m)
            continue;
          if (width == 4 && mark_of(v[lf.v[3]]) != m)
            continue;
          local[face_offset + m] = lf.number;
          elem[face_offset + m] = kind.offset + e;
        }
      }
    }
    reset_batch(done + 1, batched, nf, width, range, faces, list.data(), marker.data());
    done = batched;
  }
}

} // namespace

int ru3_ielibfm(INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Number_of_Surf_Quads,
                const INT_ *Surf_Tria_Connectivity, const INT_ *Surf_Quad_Connectivity,
                const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity, INT_ **Local_Face,
                INT_ **Elem_of_Face)
{
  *Local_Face = nullptr;
  *Elem_of_Face = nullptr;
  const std::int64_t nface = static_cast<std::int64_t>(Number_of_Surf_Trias) + Number_of_Surf_Quads;
  INT_ error = 0;
  ug_unique_ptr<INT_> local(ug_alloc_array<INT_>(&error, ug_entries(nface + 1)));
  ug_unique_ptr<INT_> elem(ug_alloc_array<INT_>(&error, ug_entries(nface + 1)));
  if (error)
    return ug_error(100316, "unable to allocate required memory");
  std::fill(local.get(), local.get() + nface + 1, 0);
  std::fill(elem.get(), elem.get() + nface + 1, 0);
  INT_ range = 0;
  ru3_nnodeb(Number_of_Surf_Trias, Number_of_Surf_Quads, &range, Surf_Tria_Connectivity,
             Surf_Quad_Connectivity);
  std::vector<INT_> list, marker(static_cast<std::size_t>(range) + 1);
  const INT_ pyr0 = Number_of_Vol_Tets, pri0 = pyr0 + Number_of_Vol_Pents_5,
             hex0 = pri0 + Number_of_Vol_Pents_6;
  match_faces(Number_of_Surf_Trias, 3, 0, Surf_Tria_Connectivity,
              {{Vol_Tet_Connectivity, Number_of_Vol_Tets, 4, 0, Tet_Faces, 4},
               {Vol_Pent_5_Connectivity, Number_of_Vol_Pents_5, 5, pyr0, Pyr_Tria_Faces, 4},
               {Vol_Pent_6_Connectivity, Number_of_Vol_Pents_6, 6, pri0, Prism_Tria_Faces, 2}},
              range, list, marker, local.get(), elem.get());
  match_faces(Number_of_Surf_Quads, 4, Number_of_Surf_Trias, Surf_Quad_Connectivity,
              {{Vol_Pent_5_Connectivity, Number_of_Vol_Pents_5, 5, pyr0, Pyr_Quad_Faces, 1},
               {Vol_Pent_6_Connectivity, Number_of_Vol_Pents_6, 6, pri0, Prism_Quad_Faces, 3},
               {Vol_Hex_Connectivity, Number_of_Vol_Hexs, 8, hex0, Hex_Faces, 6}},
              range, list, marker, local.get(), elem.get());
  for (std::int64_t f = 1; f <= nface; ++f)
    if (elem.get()[f] == 0)
      return -1;
  *Local_Face = local.release();
  *Elem_of_Face = elem.release();
  return 0;
}
