// Boundary node maps: which nodes the boundary faces use, numbered in
// increasing order of their old index, returned as a map, completed to a
// permutation that puts the boundary nodes first, or applied in place so that
// a surface grid keeps only the nodes it uses.
//
// The map is built in two sweeps over flat arrays: one over the face nodes
// that marks each used node, one over the nodes that turns the marks into
// consecutive numbers. Compaction can then move nodes down in one upward
// sweep, because the new number of a node is never above its old one.
#include "ru3.h"
#include "ru3_file.h"

#include <algorithm>

namespace
{

void mark_used(INT_ count, INT_ width, const INT_ *connectivity, INT_ number_of_nodes, INT_ *map)
{
  if (count <= 0 || !connectivity)
    return;
  const INT_ *node = connectivity + width;
  const INT_ *end = connectivity + static_cast<std::size_t>(count + 1) * width;
  for (; node != end; ++node)
    if (*node >= 1 && *node <= number_of_nodes)
      map[*node] = 1;
}

void renumber(INT_ count, INT_ width, INT_ *connectivity, INT_ number_of_nodes, const INT_ *map)
{
  if (count <= 0 || !connectivity)
    return;
  INT_ *node = connectivity + width;
  INT_ *end = connectivity + static_cast<std::size_t>(count + 1) * width;
  for (; node != end; ++node)
    if (*node >= 1 && *node <= number_of_nodes)
      *node = map[*node];
}

// The face arrays of one call: first-order trias and quads, and with order 2
// the second-order nodes, which take part in every sweep the same way.
struct FaceArrays {
  INT_ ntria;
  INT_ nquad;
  INT_ *tria;
  INT_ *quad;
  INT_ *tria_p2; // null unless order 2
  INT_ *quad_p2; // null unless order 2
};

int bnd_nodes(INT_ mode, INT_ *number_of_bnd_nodes, INT_ number_of_nodes, const FaceArrays &f,
              INT_ **node_map, double *node_data_a, double *node_data_b, double *coordinates,
              int error_number)
{
  INT_ largest = 0;
  ru3_p2_nnodeb(f.ntria, f.nquad, &largest, f.tria_p2 || f.quad_p2 ? 2 : 1, f.tria, f.quad, f.tria_p2,
                f.quad_p2);
  *number_of_bnd_nodes = largest;

  const INT_ nnode = std::max<INT_>(number_of_nodes, 0);
  INT_ err = 0;
  INT_ *map = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nnode) + 1);
  *node_map = map;
  if (err > 0 || !map)
    return ug_error(error_number, "unable to allocate required memory");

  ug_set_int(0, nnode, 0, map);
  mark_used(f.ntria, 3, f.tria, nnode, map);
  mark_used(f.nquad, 4, f.quad, nnode, map);
  mark_used(f.ntria, 3, f.tria_p2, nnode, map);
  mark_used(f.nquad, 5, f.quad_p2, nnode, map);

  INT_ m = 0;
  for (INT_ j = 1; j <= nnode; ++j)
    if (map[j])
      map[j] = ++m;

  if (mode == 1) {
    if (m < largest) {
      // map[j] <= j, so moving upward never overwrites a node still to move.
      for (INT_ j = 1; j <= nnode; ++j) {
        const INT_ k = map[j];
        if (k <= 0 || k == j)
          continue;
        if (coordinates)
          std::copy_n(coordinates + 3 * static_cast<std::size_t>(j), 3,
                      coordinates + 3 * static_cast<std::size_t>(k));
        if (node_data_a)
          node_data_a[k] = node_data_a[j];
        if (node_data_b)
          node_data_b[k] = node_data_b[j];
      }
      renumber(f.ntria, 3, f.tria, nnode, map);
      renumber(f.nquad, 4, f.quad, nnode, map);
      renumber(f.ntria, 3, f.tria_p2, nnode, map);
      renumber(f.nquad, 5, f.quad_p2, nnode, map);
    }
    *number_of_bnd_nodes = m;
    ug_free(map);
    *node_map = nullptr;
  } else if (mode == 0) {
    *number_of_bnd_nodes = m;
  } else if (mode == -1) {
    *number_of_bnd_nodes = m;
    INT_ next = m;
    for (INT_ j = 1; j <= nnode; ++j)
      if (map[j] == 0)
        map[j] = ++next;
  }
  return 0;
}

} // namespace

int ru3_bnd_nodes(INT_ mode, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Nodes, INT_ Number_of_Surf_Trias,
                  INT_ Number_of_Surf_Quads, INT_ *Surf_Tria_Connectivity, INT_ *Surf_Quad_Connectivity,
                  INT_ **Node_Map, double *Node_Data_A, double *Node_Data_B, double *Coordinates)
{
  const FaceArrays f{Number_of_Surf_Trias,
                     Number_of_Surf_Quads,
                     Surf_Tria_Connectivity,
                     Surf_Quad_Connectivity,
                     nullptr,
                     nullptr};
  return bnd_nodes(mode, Number_of_Bnd_Nodes, Number_of_Nodes, f, Node_Map, Node_Data_A, Node_Data_B,
                   Coordinates, 100314);
}

int ru3_p2_bnd_nodes(INT_ mode, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Nodes, INT_ Number_of_Surf_Trias,
                     INT_ Number_of_Surf_Quads, INT_ Order, INT_ *Surf_Tria_Connectivity,
                     INT_ *Surf_Quad_Connectivity, INT_ *Surf_Tria_P2_Connectivity,
                     INT_ *Surf_Quad_P2_Connectivity, INT_ **Node_Map, double *Node_Data_A,
                     double *Node_Data_B, double *Coordinates)
{
  const bool p2 = Order == 2;
  const FaceArrays f{Number_of_Surf_Trias,
                     Number_of_Surf_Quads,
                     Surf_Tria_Connectivity,
                     Surf_Quad_Connectivity,
                     p2 ? Surf_Tria_P2_Connectivity : nullptr,
                     p2 ? Surf_Quad_P2_Connectivity : nullptr};
  return bnd_nodes(mode, Number_of_Bnd_Nodes, Number_of_Nodes, f, Node_Map, Node_Data_A, Node_Data_B,
                   Coordinates, 100355);
}
