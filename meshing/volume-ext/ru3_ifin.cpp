// Surface incidence lists (faces at a node, the ordered ring of nodes around
// a node), boundary objects, and the split-face store.
#include "ru3_vgrid.h"

#include "ru3.h"
#include "ru3_surf.h"

#include <algorithm>
#include <vector>

int ru3_ifin(INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads, INT_ Number_of_Nodes,
             const INT_ *Surf_Tria_Connectivity, const INT_ *Surf_Quad_Connectivity, INT_ **List,
             INT_ **Index)
{
  *List = nullptr;
  *Index = nullptr;
  const INT_ n = Number_of_Nodes;
  const std::int64_t entries = 3LL * Number_of_Surf_Trias + 4LL * Number_of_Surf_Quads;
  INT_ error = 0;
  ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(n) + 2)));
  ug_unique_ptr<INT_> list(ug_alloc_array<INT_>(&error, ug_entries(entries + 1)));
  if (error)
    return ug_error(100302, "unable to allocase required memory");
  INT_ *start = index.get();
  std::fill(start, start + n + 2, 0);
  auto each_face = [&](auto &&fn) {
    for (INT_ f = 1; f <= Number_of_Surf_Trias; ++f)
      for (int k = 0; k < 3; ++k)
        fn(f, Surf_Tria_Connectivity[3 * f + k]);
    for (INT_ q = 1; q <= Number_of_Surf_Quads; ++q)
      for (int k = 0; k < 4; ++k)
        fn(Number_of_Surf_Trias + q, Surf_Quad_Connectivity[4 * q + k]);
  };
  each_face([&](INT_, INT_ node) { ++start[node]; });
  // Counts become the positions after each node's block, then each face is
  // put in front of its node's position: node i's faces ascend from start[i].
  INT_ position = 1;
  for (INT_ i = 1; i <= n + 1; ++i) {
    position += start[i];
    start[i] = position;
  }
  for (INT_ f = Number_of_Surf_Trias + Number_of_Surf_Quads; f >= 1; --f) {
    const int width = f <= Number_of_Surf_Trias ? 3 : 4;
    const INT_ *v = f <= Number_of_Surf_Trias ? Surf_Tria_Connectivity + 3 * f
                                              : Surf_Quad_Connectivity + 4 * (f - Number_of_Surf_Trias);
    for (int k = 0; k < width; ++k)
      list.get()[--start[v[k]]] = f;
  }
  start[n + 1] = static_cast<INT_>(entries + 1);
  *List = list.release();
  *Index = index.release();
  return 0;
}

int ru3_ibnin(INT_ Number_of_Surf_Trias, INT_ Number_of_Bnd_Nodes, INT_ *List_Length, INT_ *Max_List_Length,
              const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_Tria_Connectivity, INT_ **List, INT_ *Index)
{
  const INT_ nb = Number_of_Bnd_Nodes;
  const INT_ *faces = Surf_Tria_Connectivity;
  const INT_ *nbr = Surf_Tria_Neighbors;
  auto position_of = [&](INT_ f, INT_ node) {
    for (int p = 0; p < 3; ++p)
      if (faces[3 * f + p] == node)
        return p;
    return 0;
  };
  // Start faces: any face at the node (the last), preferring one whose open
  // edge begins at the node (edge k runs from node k+1 to node k+2).
  std::fill(Index, Index + nb + 2, 0);
  std::vector<char> open_start(static_cast<std::size_t>(nb) + 2, 0);
  for (INT_ f = 1; f <= Number_of_Surf_Trias; ++f)
    for (int p = 0; p < 3; ++p) {
      const INT_ node = faces[3 * f + p];
      if (node < 1 || node > nb)
        continue;
      const bool opens = nbr[3 * f + (p + 2) % 3] == 0;
      if (opens || !open_start[node]) {
        Index[node] = f;
        open_start[node] = open_start[node] || opens;
      }
    }
  // Walks around a node from its start face; fn gets each ring node.
  auto walk = [&](INT_ node, auto &&fn) {
    const INT_ start = Index[node];
    if (start == 0)
      return;
    INT_ f = start;
    for (INT_ step = 0; step < Number_of_Surf_Trias; ++step) {
      const int p = position_of(f, node);
      fn(faces[3 * f + (p + 1) % 3]);
      const INT_ next = nbr[3 * f + (p + 1) % 3];
      if (next <= 0) {
        fn(faces[3 * f + (p + 2) % 3]);
        return;
      }
      f = next;
      if (f == start)
        return;
    }
  };
  std::int64_t length = 0;
  for (INT_ node = 1; node <= nb; ++node)
    walk(node, [&](INT_) { ++length; });
  if (length + 1 > *Max_List_Length) {
    INT_ error = 0;
    INT_ *grown = ug_realloc_array<INT_>(&error, *List, ug_entries(length + 1));
    if (error || !grown)
      return ug_error(100306, "unable to allocate required memory");
    *List = grown;
    *Max_List_Length = static_cast<INT_>(length + 1);
  }
  INT_ *list = *List;
  INT_ at = 1;
  for (INT_ node = 1; node <= nb; ++node) {
    // The start face is read by this node's walk only: its slot then takes
    // the list start.
    const INT_ begin = at;
    walk(node, [&](INT_ v) { list[at++] = v; });
    Index[node] = begin;
  }
  Index[std::max<INT_>(nb, 0) + 1] = at;
  *List_Length = at - 1;
  return 0;
}

int ru3_iboibf0(INT_ Message_Flag, INT_ Number_of_Surf_Trias, INT_ *Number_of_Objects,
                const INT_ *Surf_Grid_BC_Flag, INT_ **Surf_Object_ID, INT_ *Surf_Tria_Connectivity,
                const double *Coordinates)
{
  const INT_ nt = Number_of_Surf_Trias;
  *Number_of_Objects = 0;
  INT_ nb = 0;
  ru3_nnodeb(nt, 0, &nb, Surf_Tria_Connectivity, nullptr);
  INT_ error = 0;
  *Surf_Object_ID = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nt) + 1));
  ug_unique_ptr<INT_> work(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nt) + 1)));
  if (error)
    return ug_error(100334, "unable to allocate required memory");
  INT_ *neighbours_raw = nullptr;
  int status = ru3_ibfibf2(0, Message_Flag, 0, 0, nt, Surf_Grid_BC_Flag, Surf_Tria_Connectivity, nullptr,
                           nullptr, &neighbours_raw, nullptr, Coordinates);
  ug_unique_ptr<INT_> neighbours(neighbours_raw);
  if (status != 0)
    return status;
  ru3_iboibf(Message_Flag, nt, Number_of_Objects, neighbours.get(), work.get(), *Surf_Object_ID);
  status = ru3_ibor(1, 0, Message_Flag, 0, nt, *Number_of_Objects, Surf_Grid_BC_Flag, neighbours.get(),
                    *Surf_Object_ID, nullptr, Surf_Tria_Connectivity, nullptr, Coordinates);
  if (status != 0 || !Surf_Grid_BC_Flag)
    return status;
  if (*Number_of_Objects < 2) {
    *Number_of_Objects = 1;
    return 0;
  }
  // Objects made of transparent faces only are dropped; object 1 stays.
  std::vector<INT_> renumber(static_cast<std::size_t>(*Number_of_Objects) + 1, 0);
  std::vector<char> solid(static_cast<std::size_t>(*Number_of_Objects) + 1, 0);
  INT_ *object = *Surf_Object_ID;
  for (INT_ f = 1; f <= nt; ++f)
    if (object[f] > 0 && !ru3_gbc_is_transparent(Surf_Grid_BC_Flag[f]))
      solid[object[f]] = 1;
  INT_ kept = 1;
  renumber[1] = 1;
  for (INT_ o = 2; o <= *Number_of_Objects; ++o)
    renumber[o] = solid[o] ? ++kept : 0;
  for (INT_ f = 1; f <= nt; ++f)
    object[f] = object[f] > 0 ? renumber[object[f]] : 0;
  *Number_of_Objects = kept;
  return 0;
}

namespace
{

// The hex core's split faces between meshing steps: owned here from a save
// until ru3_free_split_data, ru3_take_split_data or the next save; empty at
// load.
struct SplitStore {
  INT_ count = 0;
  INT_ *first = nullptr;
  INT_ *second = nullptr;
  RU3_Split_Face_Nodes *face_nodes = nullptr;
} g_split;

} // namespace

void ru3_save_split_data(INT_ Count, INT_ *First_Array, INT_ *Second_Array, RU3_Split_Face_Nodes *Face_Nodes)
{
  // A held array that is saved again (in any slot) stays; the others go.
  const void *kept[3] = {First_Array, Second_Array, Face_Nodes};
  for (void *held : {static_cast<void *>(g_split.first), static_cast<void *>(g_split.second),
                     static_cast<void *>(g_split.face_nodes)})
    if (held != nullptr && std::find(kept, kept + 3, held) == kept + 3)
      ug_free(held);
  g_split = SplitStore{Count, First_Array, Second_Array, Face_Nodes};
}

void ru3_get_split_data(INT_ *Count, INT_ **First_Array, INT_ **Second_Array,
                        RU3_Split_Face_Nodes **Face_Nodes)
{
  *Count = g_split.count;
  *First_Array = g_split.first;
  *Second_Array = g_split.second;
  *Face_Nodes = g_split.face_nodes;
}

void ru3_take_split_data(INT_ *Count, INT_ **First_Array, INT_ **Second_Array,
                         RU3_Split_Face_Nodes **Face_Nodes)
{
  ru3_get_split_data(Count, First_Array, Second_Array, Face_Nodes);
  g_split = SplitStore{};
}

void ru3_free_split_data()
{
  ug_free(g_split.first);
  ug_free(g_split.second);
  ug_free(g_split.face_nodes);
  g_split = SplitStore{};
}
