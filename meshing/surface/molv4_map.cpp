// Boundary edge and face maps: which tria side lies on each boundary edge,
// the marking of those sides in the tria-neighbour array, and the face ids
// of a surface file that shows the boundary edges.
#include "molv4.h"
#include "molv4_gg.h"
#include "ru3.h"
#include "ug2.h"

namespace
{

// Side of tria t on which P is followed by Q in the tria's cyclic order: side
// k is opposite corner k, so (a, b) is side 2, (b, c) side 0, (c, a) side 1;
// -1 when P, Q is no side of t in that direction.
int side_of(const INT_ *tria_nodes, INT_ t, INT_ P, INT_ Q)
{
  for (int k = 0; k < 3; ++k)
    if (tria_nodes[3 * t + (k + 1) % 3] == P && tria_nodes[3 * t + (k + 2) % 3] == Q)
      return k;
  return -1;
}

} // namespace

int molv4_ibeibf2(INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                  const INT_ *Bnd_Edge_Connectivity, const INT_ *Tria_Connectivity, INT_ **Edge_Side_Map,
                  INT_ **Node_Tria_List, INT_ **Node_Tria_Index)
{
  INT_ err = 0;
  *Edge_Side_Map = ug_alloc_array<INT_>(&err, 3 * (static_cast<std::size_t>(Number_of_Trias) + 1));
  *Node_Tria_Index = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(Number_of_Nodes) + 2);
  *Node_Tria_List = nullptr;
  if (err)
    return ug_error(102029, "unable to allocate required memory");
  INT_ *map = *Edge_Side_Map;
  ug_set_int(0, 3 * Number_of_Trias + 2, 0, map);

  INT_ max_list = 0, list_length = 0;
  if (int status = ru3_ibfin(Number_of_Trias, &max_list, Number_of_Nodes, &list_length, Tria_Connectivity,
                             Node_Tria_List, *Node_Tria_Index))
    return status;
  const INT_ *list = *Node_Tria_List;
  const INT_ *index = *Node_Tria_Index;
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e) {
    const INT_ P = Bnd_Edge_Connectivity[2 * e], Q = Bnd_Edge_Connectivity[2 * e + 1];
    if (P < 1 || P > Number_of_Nodes)
      continue;
    for (INT_ i = index[P]; i < index[P + 1]; ++i) {
      const INT_ t = list[i];
      const int k = side_of(Tria_Connectivity, t, P, Q);
      if (k >= 0) {
        map[3 * t + k] = e;
        break;
      }
    }
  }
  return 0;
}

int molv4_ibeibf(INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                 const INT_ *Bnd_Edge_Connectivity, const INT_ *Tria_Connectivity, INT_ **Edge_Side_Map)
{
  INT_ *list = nullptr, *index = nullptr;
  const int status = molv4_ibeibf2(Number_of_Bnd_Edges, Number_of_Trias, Number_of_Nodes,
                                   Bnd_Edge_Connectivity, Tria_Connectivity, Edge_Side_Map, &list, &index);
  ug_free(list);
  ug_free(index);
  return status;
}

void molv4_ibfibe(INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes, INT_ Number_of_Trias,
                  const INT_ *Bnd_Edge_Connectivity, INT_ *Edge_Work, INT_ *Node_Work, INT_ *Bnd_Edge_Tria,
                  INT_ *Tria_Neighbors, const INT_ *Tria_Connectivity)
{
  for (INT_ i = 3; i < 3 * (Number_of_Trias + 1); ++i)
    if (Tria_Neighbors[i] < -Number_of_Bnd_Edges)
      Tria_Neighbors[i] = 0;
  // The reversed holder first, then the holder in the edge's own direction,
  // so that the latter wins where a tria holds both.
  for (INT_ direction : {-1, 1}) {
    ug2_ielibe0(direction, Number_of_Bnd_Edges, Number_of_Trias, Number_of_Nodes, Bnd_Edge_Connectivity,
                Tria_Connectivity, Edge_Work, Node_Work, Bnd_Edge_Tria);
    for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e) {
      const INT_ t = Bnd_Edge_Tria[e];
      if (t < 1)
        continue;
      INT_ P = Bnd_Edge_Connectivity[2 * e], Q = Bnd_Edge_Connectivity[2 * e + 1];
      if (direction < 0)
        std::swap(P, Q);
      const int k = side_of(Tria_Connectivity, t, P, Q);
      if (k >= 0)
        Tria_Neighbors[3 * t + k] = -e;
    }
  }
}

int molv4_idibf_be(INT_ Def_ID, INT_ Number_of_Edges, INT_ Max_Surf_ID, INT_ Number_of_Bnd_Edges,
                   INT_ Number_of_Trias, INT_ Number_of_Nodes, const INT_ *Bnd_Edge_ID,
                   const INT_ *Tria_Surf_ID, INT_ **Face_ID, const INT_ *Bnd_Edge_Connectivity,
                   const INT_ *Tria_Connectivity)
{
  long long g = 10;
  while (g < Max_Surf_ID && g < 100000000)
    g *= 10;
  long long h = 10 * g;
  while (h <= static_cast<long long>(Number_of_Edges) + g && h < 1000000000)
    h *= 10;
  if (h > 1000000000)
    h = 1000000000;

  INT_ err = 0;
  *Face_ID = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(Number_of_Trias) + 1);
  if (err)
    return ug_error(102033, "unable to allocate required memory");
  INT_ *map = nullptr;
  const int status = molv4_ibeibf(Number_of_Bnd_Edges, Number_of_Trias, Number_of_Nodes,
                                  Bnd_Edge_Connectivity, Tria_Connectivity, &map);
  INT_ *face = *Face_ID;
  face[0] = 0;
  for (INT_ t = 1; t <= Number_of_Trias; ++t) {
    const INT_ own = Tria_Surf_ID ? Tria_Surf_ID[t] : Def_ID;
    INT_ e = 0;
    for (int k = 0; k < 3 && e == 0 && map; ++k)
      e = map[3 * t + k];
    face[t] = own;
    if (e > 0) {
      // A surface without edge ids (a discrete definition's own surface)
      // keeps its face ids.
      const INT_ id = Bnd_Edge_ID ? Bnd_Edge_ID[e] : 0;
      if (id > 0)
        face[t] = static_cast<INT_>(g + id);
      else if (id < 0)
        face[t] = static_cast<INT_>(h - id);
    }
  }
  ug_free(map);
  return status;
}
