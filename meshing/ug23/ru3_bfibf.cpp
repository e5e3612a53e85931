// Face neighbours of a boundary tria surface, its open edges, and the merge
// of tria pairs into quads.
//
// The pairing rules of a valid boundary surface
// ----------------------------------------------
// Each edge a -> b of a tria i (in i's direction) looks for its partners
// among the trias of node a. A tria running b -> a is a consistent partner; a
// tria running a -> b is a reversed one (the pair needs a flip); one whose
// third node is i's third node too is a duplicate. Ordinary faces pair only
// with ordinary ones, transparent faces only with transparent ones.
//
//   two faces at an edge      linked (a reversed pair only when reordering
//                             or marking allows it)
//   more faces, transparent   the edge stays open, no error
//   more faces, ordinary      an error, unless multiple connections are
//                             allowed: then the faces must come in
//                             consistent pairs (an even total), and the
//                             consistent partner still free whose face turns
//                             least from i (ru3_ibfe) is taken
//
// Once every edge is resolved, and if any reversed pair was seen, a walk over
// the links flips faces so that each connected piece takes the orientation of
// its lowest face; a piece that cannot be oriented (a Moebius band, say) is a
// reordering failure. Links stay reciprocal throughout: a face already linked
// across an edge is never taken a second time.
#include "ru3_surf.h"
#include "ug2.h"

#include <algorithm>
#include <string>
#include <utility>

namespace
{

// Edge k (0-based) of a tria runs from its node kFrom[k] to its node kTo[k].
constexpr int kFrom[3] = {1, 2, 0};
constexpr int kTo[3] = {2, 0, 1};

inline bool is_transparent(const INT_ *bc, INT_ face)
{
  return bc != nullptr && ru3_gbc_is_transparent(bc[face]);
}

// Slot (0..2) of the edge of tria t that runs a -> b, or -1.
inline int directed_slot(const INT_ *t, INT_ a, INT_ b)
{
  for (int k = 0; k < 3; ++k)
    if (t[kFrom[k]] == a && t[kTo[k]] == b)
      return k;
  return -1;
}

// Slot of the edge of t that joins a and b in either direction, or -1.
inline int edge_slot(const INT_ *t, INT_ a, INT_ b)
{
  const int k = directed_slot(t, a, b);
  return k >= 0 ? k : directed_slot(t, b, a);
}

// Slot of t's entry that holds `face`, or -1.
inline int entry_slot(const INT_ *nbr, INT_ face)
{
  for (int k = 0; k < 3; ++k)
    if (nbr[k] == face)
      return k;
  return -1;
}

// Exchanges the two edges p+1 and p+2 of face f (its node, neighbour, edge
// triple and reconnection bits), which reverses its direction while edge p
// keeps its slot.
void flip_about(INT_ f, int p, INT_ *conn, INT_ *nbr, INT_ *triple, INT_ *recon)
{
  const int q = (p + 1) % 3, r = (p + 2) % 3;
  std::swap(conn[3 * f + q], conn[3 * f + r]);
  std::swap(nbr[3 * f + q], nbr[3 * f + r]);
  if (triple != nullptr)
    std::swap(triple[3 * f + q], triple[3 * f + r]);
  if (recon != nullptr) {
    const INT_ v = recon[f], bq = (v >> q) & 1, br = (v >> r) & 1;
    recon[f] = (v & ~((1 << q) | (1 << r))) | (bq << r) | (br << q);
  }
}

enum class Problem { none, too_many, odd_count, duplicate };

// The two candidate lists of one edge: 1-based (ru3_ibfe reads them so),
// slot 1..3 of the candidate's node opposite the edge and the signed face
// (+ consistent, - reversed). Grown by eleven entries at a time: edges
// with many faces are rare.
struct Candidates {
  ug_unique_ptr<INT_> slot, face;
  INT_ capacity = 0;

  int init()
  {
    INT_ err = 0;
    slot.reset(ug_alloc_array<INT_>(&err, 100));
    face.reset(ug_alloc_array<INT_>(&err, 100));
    if (err != 0)
      return ug_error(100308, "unable to allocate required memory");
    capacity = 100;
    return 0;
  }
  int ensure(INT_ count)
  {
    if (count + 1 < capacity)
      return 0;
    INT_ err = 0;
    const INT_ grown = count + 11;
    if (!ug_realloc_owned(&err, slot, ug_entries(grown)) || !ug_realloc_owned(&err, face, ug_entries(grown)))
      return ug_error(100322, "unable to allocate required memory");
    capacity = grown;
    return 0;
  }
};

// Orients every connected piece after its lowest face, breadth first over
// the positive entries (Work_List is the queue, Work_Flag the visited marks),
// then confirms that every link runs its edge in opposite directions.
// Returns the pair (K, I) that could not be oriented, or (0, 0).
std::pair<INT_, INT_> orient_pieces(INT_ ntria, INT_ *conn, INT_ *nbr, INT_ *triple, INT_ *recon, INT_ *queue,
                                    INT_ *visited)
{
  for (INT_ i = 1; i <= ntria; ++i)
    visited[i] = 0;
  for (INT_ seed = 1; seed <= ntria; ++seed) {
    if (visited[seed] != 0 || (nbr[3 * seed] <= 0 && nbr[3 * seed + 1] <= 0 && nbr[3 * seed + 2] <= 0))
      continue;
    visited[seed] = 1;
    INT_ head = 1, tail = 1;
    queue[tail++] = seed;
    while (head < tail) {
      const INT_ K = queue[head++];
      for (int q = 0; q < 3; ++q) {
        const INT_ I = nbr[3 * K + q];
        if (I <= 0 || visited[I] != 0)
          continue;
        const int p = entry_slot(nbr + 3 * I, K);
        if (p < 0)
          return {K, I};
        visited[I] = 1;
        // K's edge q starts at node J; I runs the shared edge the same way
        // when its own edge p starts there too.
        if (conn[3 * I + kFrom[p]] == conn[3 * K + kFrom[q]])
          flip_about(I, p, conn, nbr, triple, recon);
        queue[tail++] = I;
      }
    }
  }
  for (INT_ i = 1; i <= ntria; ++i)
    for (int k = 0; k < 3; ++k) {
      const INT_ f = nbr[3 * i + k];
      if (f <= 0)
        continue;
      const int s = entry_slot(nbr + 3 * f, i);
      if (s < 0 || conn[3 * f + kFrom[s]] != conn[3 * i + kTo[k]] ||
          conn[3 * f + kTo[s]] != conn[3 * i + kFrom[k]])
        return {i, f};
    }
  return {0, 0};
}

// Reports faces i and j, on the same three nodes: 330 naming them and, with
// coordinates, their middle.
int duplicate_face(INT_ i, INT_ j, const INT_ *conn, const double *x)
{
  std::string text = ug_sprintf("duplicate boundary face found: faces %i and %i",
                                static_cast<int>(std::min(i, j)), static_cast<int>(std::max(i, j)));
  if (x) {
    double m[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        m[c] += x[3 * conn[3 * i + k] + c] / 3.0;
    text += ug_sprintf(" at (%g, %g, %g)", m[0], m[1], m[2]);
  }
  return ug_error(330, text.c_str());
}

} // namespace

int ru3_ibfibf(INT_ Marking, INT_ Message_Flag, INT_ Multiple_Connections, INT_ Reordering,
               INT_ Number_of_Surf_Trias, const INT_ *Surf_Grid_BC_Flag, const INT_ *Node_Face_List,
               INT_ *Surf_Tria_Connectivity, INT_ *Surf_Reconnection_Flag, INT_ *Edge_Triple,
               const INT_ *Node_Face_Index, INT_ *Work_List, INT_ *Work_Flag, INT_ *Surf_Tria_Neighbors,
               INT_ *Face_Mark, const double *Coordinates)
{
  const INT_ n = Number_of_Surf_Trias;
  const bool marking = Marking != 0 && Face_Mark != nullptr;
  const bool multiple = Multiple_Connections != 0;
  const INT_ *bc = Surf_Grid_BC_Flag;
  const INT_ *list = Node_Face_List;
  const INT_ *index = Node_Face_Index;
  INT_ *conn = Surf_Tria_Connectivity;
  INT_ *nbr = Surf_Tria_Neighbors;
  INT_ *recon = Surf_Reconnection_Flag;

  Candidates cand;
  if (const int status = cand.init(); status != 0)
    return status;
  if (marking)
    for (INT_ i = 1; i <= n; ++i)
      Face_Mark[i] = 0;
  for (INT_ i = 1; i <= n; ++i)
    nbr[3 * i] = nbr[3 * i + 1] = nbr[3 * i + 2] = 0;

  bool reversed_seen = false;
  INT_ angle_choices = 0;
  Problem problem = Problem::none;

  for (INT_ i = 1; i <= n; ++i) {
    const bool transparent = is_transparent(bc, i);
    for (int k = 0; k < 3; ++k) {
      if (nbr[3 * i + k] != 0)
        continue;
      const INT_ a = conn[3 * i + kFrom[k]], b = conn[3 * i + kTo[k]], c = conn[3 * i + k];
      INT_ count = 0;
      Problem pending = Problem::none;
      INT_ *cs = cand.slot.get();
      INT_ *cf = cand.face.get();

      for (INT_ m = index[a]; m < index[a + 1]; ++m) {
        const INT_ j = list[m];
        if (j == i || is_transparent(bc, j) != transparent)
          continue;
        const INT_ *t = conn + 3 * j;
        INT_ sign = 1;
        int s = directed_slot(t, b, a);
        if (s < 0) {
          s = directed_slot(t, a, b);
          if (s < 0)
            continue;
          sign = -1;
          reversed_seen = true;
        }
        if (t[s] == c) {
          if (!marking)
            return duplicate_face(i, j, conn, Coordinates);
          Face_Mark[i] = Face_Mark[j] = -1;
          problem = Problem::duplicate;
        }
        if (count == 0) {
          cs[1] = s + 1;
          cf[1] = sign * j;
          count = 1;
        } else if (transparent) {
          ++count;
        } else if (multiple) {
          if (const int status = cand.ensure(count); status != 0)
            return status;
          cs = cand.slot.get();
          cf = cand.face.get();
          ++count;
          cs[count] = s + 1;
          cf[count] = sign * j;
        } else if (!marking) {
          return ug_error(308, "multiply connected boundary faces found");
        } else {
          Face_Mark[j] = -1;
          pending = Problem::too_many;
          ++count;
        }
      }

      if (recon != nullptr && transparent)
        recon[i] = 7;
      INT_ left = transparent && count >= 2 ? 0 : count;

      if (multiple && left >= 2) {
        if (left % 2 == 0) {
          if (!marking)
            return ug_error(309, "odd number of multiply connected boundary faces found");
          Face_Mark[i] = -1;
          for (INT_ q = 1; q <= left; ++q)
            Face_Mark[cf[q] < 0 ? -cf[q] : cf[q]] = -1;
          problem = Problem::odd_count;
        }
        // Reversed candidates go, and so do faces already linked across
        // this edge: taking one again would leave its first partner pointing
        // at a face that no longer points back.
        INT_ kept = 0;
        for (INT_ q = 1; q <= left; ++q)
          if (cf[q] > 0 && nbr[3 * cf[q] + cs[q] - 1] == 0) {
            ++kept;
            cs[kept] = cs[q];
            cf[kept] = cf[q];
          }
        INT_ s = 0, f = 0;
        if (kept >= 2) {
          ru3_ibfe(a, b, c, kept, &s, &f, cs, cf, conn, Coordinates);
        } else if (kept == 1) {
          s = cs[1];
          f = cf[1];
        }
        if (f > 0) {
          nbr[3 * i + k] = f;
          nbr[3 * f + s - 1] = i;
          ++angle_choices;
          // No diagonal swap across an edge of more than two faces.
          if (recon != nullptr) {
            recon[i] |= 1 << k;
            recon[f] |= 1 << (s - 1);
          }
        }
        continue;
      }

      if (left == 1) {
        const INT_ f = cf[1] < 0 ? -cf[1] : cf[1];
        const int s = static_cast<int>(cs[1]) - 1;
        // A partner already linked across this edge stays with its first
        // face, so that every link is reciprocal.
        if (nbr[3 * f + s] > 0)
          continue;
        if (cf[1] < 0 && Reordering == 0) {
          if (!marking)
            return ug_error(306, "unable to reorder boundary faces");
          Face_Mark[f] = -1;
        }
        nbr[3 * i + k] = f;
        nbr[3 * f + s] = i;
      } else if (left >= 2) {
        // Only in marking mode without multiple connections: the edge
        // stays open.
        Face_Mark[i] = -1;
        problem = pending;
      }
    }
  }

  switch (problem) {
  case Problem::none:
    break;
  case Problem::too_many:
    return ug_error(200309, "more than two boundary faces share an edge of simply connected surface");
  case Problem::odd_count:
    (void)ug_error(200310, "multiply-connected boundary faces must be ordered consistently");
    ug_error_message("*** there may be extra boundary faces connected to surface ***");
    return 200310;
  case Problem::duplicate:
    return ug_error(200313, "duplicate boundary faces found");
  }

  if (reversed_seen) {
    if (Message_Flag == 2)
      ug_message(ug_sprintf("Re-ordering B-Faces: B-Faces           =%10i", n));
    const auto [K, I] = orient_pieces(n, conn, nbr, Edge_Triple, recon, Work_List, Work_Flag);
    if (K != 0) {
      if (!marking)
        return ug_error(336, "unable to reorder boundary faces");
      Face_Mark[K] = Face_Mark[I] = -1;
      if (angle_choices > 0)
        return ug_error(200311, "unable to reorder boundary faces");
      (void)ug_error(200315, "unable to reorder boundary faces");
      ug_error_message("*** multiply-connected boundary faces must be ordered consistently ***");
      return 200315;
    }
  }

  if (bc != nullptr) {
    // A transparent face keeps only links to faces that run the shared edge
    // the other way and link back.
    for (INT_ i = 1; i <= n; ++i) {
      if (!is_transparent(bc, i))
        continue;
      for (int k = 0; k < 3; ++k) {
        const INT_ f = nbr[3 * i + k];
        if (f <= 0)
          continue;
        const int s = directed_slot(conn + 3 * f, conn[3 * i + kFrom[k]], conn[3 * i + kTo[k]]);
        if (s >= 0) {
          nbr[3 * i + k] = 0;
          nbr[3 * f + s] = 0;
        }
      }
    }
    for (INT_ i = 1; i <= n; ++i) {
      if (!is_transparent(bc, i))
        continue;
      for (int k = 0; k < 3; ++k) {
        const INT_ f = nbr[3 * i + k];
        if (f <= 0)
          continue;
        const int s = directed_slot(conn + 3 * f, conn[3 * i + kTo[k]], conn[3 * i + kFrom[k]]);
        if (s >= 0 && nbr[3 * f + s] == 0)
          nbr[3 * i + k] = 0;
      }
    }
  }
  return 0;
}

int ru3_ibfibf2(INT_ Marking, INT_ Message_Flag, INT_ Multiple_Connections, INT_ Reordering,
                INT_ Number_of_Surf_Trias, const INT_ *Surf_Grid_BC_Flag, INT_ *Surf_Tria_Connectivity,
                INT_ *Surf_Reconnection_Flag, INT_ *Edge_Triple, INT_ **Surf_Tria_Neighbors, INT_ *Face_Mark,
                const double *Coordinates)
{
  *Surf_Tria_Neighbors = nullptr;
  const INT_ n = Number_of_Surf_Trias;
  INT_ nnode = 0;
  ru3_nnodeb(n, 0, &nnode, Surf_Tria_Connectivity, nullptr);

  INT_ err = 0;
  const std::size_t faces = static_cast<std::size_t>(n) + 1;
  *Surf_Tria_Neighbors = ug_alloc_array<INT_>(&err, 3 * faces);
  ug_unique_ptr<INT_> work_list(ug_alloc_array<INT_>(&err, faces));
  ug_unique_ptr<INT_> work_flag(ug_alloc_array<INT_>(&err, faces));
  ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nnode) + 2));
  if (err != 0)
    return ug_error(100307, "unable to allocate required memory");

  INT_ capacity = 0, length = 0;
  INT_ *raw_list = nullptr;
  int status = ru3_ibfin(n, &capacity, nnode, &length, Surf_Tria_Connectivity, &raw_list, index.get());
  ug_unique_ptr<INT_> list(raw_list);
  if (status != 0)
    return status;
  return ru3_ibfibf(Marking, Message_Flag, Multiple_Connections, Reordering, n, Surf_Grid_BC_Flag, list.get(),
                    Surf_Tria_Connectivity, Surf_Reconnection_Flag, Edge_Triple, index.get(), work_list.get(),
                    work_flag.get(), *Surf_Tria_Neighbors, Face_Mark, Coordinates);
}

// Flags of the simple pairing: 0 closed so far, 1 on an open edge, -1 on an
// edge with more than two faces, 2 reached from an open face.
void ru3_ibfibf0(INT_ Type, INT_ Number_of_Surf_Trias, INT_ *Surf_Grid_BC_Flag, const INT_ *Node_Face_List,
                 const INT_ *Surf_Tria_Connectivity, const INT_ *Node_Face_Index, INT_ *Work_List,
                 INT_ *Work_Flag, INT_ *Surf_Tria_Neighbors)
{
  const INT_ n = Number_of_Surf_Trias;
  const INT_ *conn = Surf_Tria_Connectivity;
  const INT_ *list = Node_Face_List;
  const INT_ *index = Node_Face_Index;
  INT_ *nbr = Surf_Tria_Neighbors;
  INT_ *flag = Work_Flag;
  INT_ *queue = Work_List;

  for (INT_ i = 1; i <= n; ++i) {
    nbr[3 * i] = nbr[3 * i + 1] = nbr[3 * i + 2] = 0;
    flag[i] = 0;
  }
  bool any_open = false;
  bool any_multiple = false;
  for (INT_ m = 1; m <= n; ++m)
    for (int k = 0; k < 3; ++k) {
      if (nbr[3 * m + k] != 0)
        continue;
      const INT_ a = conn[3 * m + kFrom[k]], b = conn[3 * m + kTo[k]];
      INT_ count = 0, last = 0;
      int last_slot = -1;
      for (INT_ q = index[a]; q < index[a + 1]; ++q) {
        const INT_ j = list[q];
        if (j == m)
          continue;
        const int s = edge_slot(conn + 3 * j, a, b);
        if (s < 0)
          continue;
        ++count;
        last = j;
        last_slot = s;
      }
      if (count == 1) {
        nbr[3 * m + k] = last;
        nbr[3 * last + last_slot] = m;
      } else if (count == 0) {
        flag[m] = 1;
        any_open = true;
      } else {
        nbr[3 * m + k] = -count;
        flag[m] = -1;
        any_multiple = true;
      }
    }

  if (any_open) {
    // Open pieces spread over the links; a face at an edge of more than two
    // faces joins them once every other face at that edge is open. Faces
    // only ever become open, so flooding until nothing changes gives the
    // same faces whatever the order of the floods.
    auto flood = [&](INT_ seed) {
      INT_ head = 1, tail = 1;
      flag[seed] = 2;
      queue[tail++] = seed;
      while (head < tail) {
        const INT_ f = queue[head++];
        for (int k = 0; k < 3; ++k) {
          const INT_ g = nbr[3 * f + k];
          if (g > 0 && flag[g] != 2) {
            flag[g] = 2;
            queue[tail++] = g;
          }
        }
      }
    };
    auto others_open = [&](INT_ m, int k) {
      const INT_ a = conn[3 * m + kFrom[k]], b = conn[3 * m + kTo[k]];
      for (INT_ q = index[a]; q < index[a + 1]; ++q) {
        const INT_ j = list[q];
        if (j != m && edge_slot(conn + 3 * j, a, b) >= 0 && flag[j] <= 0)
          return false;
      }
      return true;
    };
    for (INT_ i = 1; i <= n; ++i)
      if (flag[i] == 1)
        flood(i);
    bool changed = any_multiple;
    while (changed) {
      changed = false;
      for (INT_ i = 1; i <= n; ++i) {
        if (flag[i] != -1)
          continue;
        for (int k = 0; k < 3; ++k)
          if (nbr[3 * i + k] < 0 && others_open(i, k)) {
            flood(i);
            changed = true;
            break;
          }
      }
    }
    if (Surf_Grid_BC_Flag != nullptr) {
      const INT_ code = Type == 1 ? TRANSP_RU3_GBC : Type == 2 ? TRANSP_SRC_RU3_GBC : TRANSP_INTRNL_RU3_GBC;
      for (INT_ i = 1; i <= n; ++i)
        if (flag[i] > 0)
          Surf_Grid_BC_Flag[i] = Surf_Grid_BC_Flag[i] < 0 ? -code : code;
    }
  }
  for (INT_ i = 3; i <= 3 * n + 2; ++i)
    if (nbr[i] < 0)
      nbr[i] = 0;
}

int ru3_inibe(INT_ Message_Flag, INT_ *Number_of_Bnd_Edges, INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes,
              const INT_ *Surf_Grid_BC_Flag, INT_ **Bnd_Edge_Face, INT_ **Surf_Tria_Neighbors,
              INT_ **Node_Face_List, INT_ **Bnd_Edge_Connectivity, const INT_ *Surf_Tria_Connectivity,
              INT_ **Node_Face_Index)
{
  const INT_ n = Number_of_Surf_Trias;
  *Number_of_Bnd_Edges = 0;
  *Bnd_Edge_Face = *Surf_Tria_Neighbors = *Node_Face_List = *Bnd_Edge_Connectivity = *Node_Face_Index =
      nullptr;

  INT_ err = 0;
  const std::size_t faces = static_cast<std::size_t>(n) + 1;
  *Surf_Tria_Neighbors = ug_alloc_array<INT_>(&err, 3 * faces);
  *Node_Face_Index = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(Number_of_Nodes) + 2);
  ug_unique_ptr<INT_> work_list(ug_alloc_array<INT_>(&err, faces));
  ug_unique_ptr<INT_> work_flag(ug_alloc_array<INT_>(&err, faces));
  if (err != 0)
    return ug_error(100359, "unable to allocate required memory");

  INT_ capacity = 0, length = 0;
  int status = ru3_ibfin(n, &capacity, Number_of_Nodes, &length, Surf_Tria_Connectivity, Node_Face_List,
                         *Node_Face_Index);
  if (status != 0)
    return status;
  // With reordering and marking off a face is never flipped: a reversed
  // pair ends the search with 306 instead.
  status = ru3_ibfibf(0, Message_Flag, 0, 0, n, Surf_Grid_BC_Flag, *Node_Face_List,
                      const_cast<INT_ *>(Surf_Tria_Connectivity), nullptr, nullptr, *Node_Face_Index,
                      work_list.get(), work_flag.get(), *Surf_Tria_Neighbors, nullptr, nullptr);
  if (status != 0)
    return status;

  INT_ count = 0;
  ug2_inibe(n, &count, *Surf_Tria_Neighbors, Surf_Tria_Connectivity, nullptr);
  *Bnd_Edge_Face = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(count) + 1);
  *Bnd_Edge_Connectivity = ug_alloc_array<INT_>(&err, 2 * (static_cast<std::size_t>(count) + 1));
  if (err != 0)
    return ug_error(100360, "unable to allocate required memory");
  if (count > 0)
    ug2_inibe(n, &count, *Surf_Tria_Neighbors, Surf_Tria_Connectivity, *Bnd_Edge_Connectivity);
  *Number_of_Bnd_Edges = count;
  const INT_ *nbr = *Surf_Tria_Neighbors;
  for (INT_ i = 1; i <= n; ++i)
    for (int k = 0; k < 3; ++k)
      if (nbr[3 * i + k] < 0)
        (*Bnd_Edge_Face)[-nbr[3 * i + k]] = i;
  return 0;
}

int ru3_triaq(INT_ Message_Flag, INT_ *Number_of_Surf_Trias, INT_ Number_of_Nodes, INT_ *Number_of_Surf_Quads,
              INT_ *Face_Array_1, INT_ *Face_Array_2, INT_ *Face_Mark, INT_ *Surf_Tria_Connectivity,
              INT_ **Surf_Quad_Connectivity, INT_ *Pair_Mark, INT_ *Surf_Reconnection_Flag,
              const double *Coordinates)
{
  if (Pair_Mark == nullptr)
    return 0;
  ug_free(*Surf_Quad_Connectivity);
  *Surf_Quad_Connectivity = nullptr;
  *Number_of_Surf_Quads = 0;
  const INT_ n = *Number_of_Surf_Trias;
  if (n < 1)
    return 0;
  INT_ marked = 0;
  for (INT_ i = 1; i <= n; ++i)
    marked += Pair_Mark[i] > 0;
  if (marked < 2)
    return 0;
  const INT_ most = marked / 2;

  // Per-quad copies of the per-face arrays, taken before the trias move.
  INT_ err = 0;
  const std::size_t faces = static_cast<std::size_t>(n) + 1;
  ug_unique_ptr<INT_> quad_1(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(most) + 1));
  ug_unique_ptr<INT_> quad_2(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(most) + 1));
  ug_unique_ptr<INT_> quad_r(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(most) + 1));
  ug_unique_ptr<INT_> nbr(ug_alloc_array<INT_>(&err, 3 * faces));
  ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(Number_of_Nodes) + 2));
  ug_unique_ptr<INT_> work_list(ug_alloc_array<INT_>(&err, faces));
  ug_unique_ptr<INT_> work_flag(ug_alloc_array<INT_>(&err, faces));
  ug_unique_ptr<INT_> quads(ug_alloc_array<INT_>(&err, 4 * (static_cast<std::size_t>(most) + 1)));
  if (err != 0)
    return ug_error(100329, "unable to allocate required memory");

  INT_ capacity = 0, length = 0;
  INT_ *raw_list = nullptr;
  int status =
      ru3_ibfin(n, &capacity, Number_of_Nodes, &length, Surf_Tria_Connectivity, &raw_list, index.get());
  ug_unique_ptr<INT_> list(raw_list);
  if (status == 0)
    status = ru3_ibfibf(Face_Mark != nullptr, Message_Flag, Coordinates != nullptr, 0, n, Face_Array_1,
                        list.get(), Surf_Tria_Connectivity, Surf_Reconnection_Flag, nullptr, index.get(),
                        work_list.get(), work_flag.get(), nbr.get(), Face_Mark, Coordinates);
  if (status != 0)
    return status;

  INT_ *conn = Surf_Tria_Connectivity;
  const INT_ *nb = nbr.get();
  INT_ *quad = quads.get();
  INT_ *taken = work_flag.get();
  INT_ nquad = 0;
  for (INT_ j = 1; j <= n; ++j)
    taken[j] = 0;
  for (INT_ j = 1; j <= n; ++j) {
    const INT_ v = Pair_Mark[j];
    if (v <= 0 || taken[j] != 0)
      continue;
    int o = -1;
    for (int k = 0; k < 3 && o < 0; ++k) {
      const INT_ g = nb[3 * j + k];
      if (g > 0 && taken[g] == 0 && Pair_Mark[g] == v)
        o = k;
    }
    if (o < 0)
      continue;
    const INT_ g = nb[3 * j + o];
    const int s = entry_slot(nb + 3 * g, j);
    ++nquad;
    INT_ *q = quad + 4 * nquad;
    q[0] = conn[3 * j + o];
    q[1] = conn[3 * j + (o + 1) % 3];
    q[2] = conn[3 * g + s];
    q[3] = conn[3 * j + (o + 2) % 3];
    if (Face_Array_1 != nullptr)
      quad_1.get()[nquad] = Face_Array_1[j];
    if (Face_Array_2 != nullptr)
      quad_2.get()[nquad] = Face_Array_2[j];
    if (Surf_Reconnection_Flag != nullptr)
      quad_r.get()[nquad] = Surf_Reconnection_Flag[j];
    Pair_Mark[j] = Pair_Mark[g] = -nquad;
    taken[j] = taken[g] = 1;
  }
  if (nquad == 0)
    return 0;

  // Every tria that went into no quad stays, in its order, with its values.
  INT_ kept = 0;
  for (INT_ j = 1; j <= n; ++j) {
    if (taken[j] != 0)
      continue;
    ++kept;
    for (int k = 0; k < 3; ++k)
      conn[3 * kept + k] = conn[3 * j + k];
    if (Face_Array_1 != nullptr)
      Face_Array_1[kept] = Face_Array_1[j];
    if (Face_Array_2 != nullptr)
      Face_Array_2[kept] = Face_Array_2[j];
    if (Surf_Reconnection_Flag != nullptr)
      Surf_Reconnection_Flag[kept] = Surf_Reconnection_Flag[j];
  }
  for (INT_ q = 1; q <= nquad; ++q) {
    if (Face_Array_1 != nullptr)
      Face_Array_1[kept + q] = quad_1.get()[q];
    if (Face_Array_2 != nullptr)
      Face_Array_2[kept + q] = quad_2.get()[q];
    if (Surf_Reconnection_Flag != nullptr)
      Surf_Reconnection_Flag[kept + q] = quad_r.get()[q];
  }
  *Number_of_Surf_Trias = kept;
  *Number_of_Surf_Quads = nquad;
  *Surf_Quad_Connectivity = quads.release();
  return 0;
}
