// Compaction by pair swaps and boundary-first node renumbering.
//
// The swap compaction trades order for speed: a front index walks up over
// marked items, a back index walks down over unmarked ones, and each marked
// front item trades places with the nearest unmarked item behind it. The map
// records each trade (Map[k] = the partner of k, or k), so references are
// remapped with one lookup each and every item's data move once.
#include "ru3_vgrid.h"

#include "ru3.h"

#include <algorithm>
#include <utility>

namespace
{

// Steps 1 to 4 of the compaction: pairs marked items from Start on with the
// unmarked items behind them. Returns the first marked item (n + 1 when there
// is none: nothing set) and the number of marked items from it on.
struct Pairing {
  // Callers test this against n before using the pairing; past n there is nothing to move.
  INT_ first;
  INT_ marked;
};

// A start below 1 is raised to 1. Marked items before start are neither counted nor moved.
Pairing find_first(INT_ start, INT_ n, const INT_ *mark)
{
  INT_ f = std::max<INT_>(start, 1);
  while (f <= n && mark[f] == 0)
    ++f;
  INT_ c = 0;
  for (INT_ i = f; i <= n; ++i)
    c += mark[i] != 0;
  return {f, c};
}

// With n = 6 and items 2 and 4 marked, 2 trades with 6 and 4 with 5, giving the map 1, 6, 3, 5, 4,
// 2. The marked items then fill 5 and 6, and callers report n - marked + 1 = 5 as the first of
// them. The map is its own inverse, so it serves for old to new and new to old alike.
void pair_items(INT_ f, INT_ n, INT_ *map, const INT_ *mark)
{
  for (INT_ i = f; i <= n; ++i)
    map[i] = i;
  INT_ back = n;
  for (INT_ front = f; front < back; ++front) {
    if (mark[front] == 0)
      continue;
    // Marked items at the back are already in place and keep their identity entry.
    while (back > front && mark[back] != 0)
      --back;
    if (back <= front)
      break;
    map[front] = back;
    map[back] = front;
    --back;
  }
  // The part before f needs the identity too, because remapping looks up indices from 1 on.
  for (INT_ i = 1; i < f; ++i)
    map[i] = i;
}

template <class T> void swap_rows(T *data, INT_ width, INT_ a, INT_ b)
{
  // Row a starts at a * width since items count from 1; the cast keeps that product out of INT_
  // range limits. A null array is skipped. The two rows must differ, which holds for every pair in
  // the map.
  if (data)
    std::swap_ranges(data + static_cast<std::size_t>(a) * width,
                     data + static_cast<std::size_t>(a) * width + width,
                     data + static_cast<std::size_t>(b) * width);
}

// Exchanges the rows of each pair once, at its lower index.
template <class Fn> void for_each_pair(INT_ f, INT_ n, const INT_ *map, Fn &&fn)
{
  // The map holds each pair twice; exchanging it again at the higher index would undo the first
  // exchange.
  for (INT_ i = f; i <= n; ++i)
    if (map[i] > i)
      fn(i, map[i]);
}

void remap_nodes(INT_ *conn, std::int64_t count, INT_ width, const INT_ *map)
{
  if (!conn)
    return;
  // Starts at row 1. Each entry is used as an index unchecked, so it must be a node the map
  // covers; pair_items does not set map[0].
  INT_ *v = conn + width;
  const std::int64_t n = count * width;
  for (std::int64_t i = 0; i < n; ++i)
    v[i] = map[v[i]];
}

} // namespace

// Moves marked tets to the end unless too few of the others would be gained. On return the tets
// from *First on are the marked ones, except after the Limit exit, where unmarked tets may lie
// among them.
void ru3_reorder0(INT_ *First, INT_ Start, INT_ n, INT_ *Vol_Tet_Neighbors, INT_ *Vol_Tet_Connectivity,
                  INT_ *Map, INT_ *Mark, double Limit)
{
  const Pairing p = find_first(Start, n, Mark);
  // Map is left unset on this path, so a caller must not remap with it.
  if (p.first > n) {
    *First = n + 1;
    return;
  }
  for (INT_ i = p.first; i <= n; ++i)
    Map[i] = i;
  // Share of unmarked tets from the first marked one on; the divisor is at least 1 because first
  // <= n. With first = 11, n = 110 and 80 marked it is 20 / 100 = 0.2: a Limit of 0.5 leaves
  // everything in place and returns 11, a Limit of 0.1 compacts and returns 31.
  const double kept = static_cast<double>(n - p.marked + 1 - p.first) / static_cast<double>(n + 1 - p.first);
  if (kept < Limit) {
    *First = p.first;
    return;
  }
  pair_items(p.first, n, Map, Mark);
  for_each_pair(p.first, n, Map, [&](INT_ a, INT_ b) {
    swap_rows(Vol_Tet_Connectivity, 4, a, b);
    swap_rows(Vol_Tet_Neighbors, 4, a, b);
    // Marks travel with their items, so Mark stays valid for the new order.
    std::swap(Mark[a], Mark[b]);
  });
  // Only positive entries are tet numbers; negative ones refer to surface trias and are remapped
  // in ru3_reorder0bf.
  if (Vol_Tet_Neighbors)
    for (std::int64_t i = 4; i < 4 * (static_cast<std::int64_t>(n) + 1); ++i)
      if (Vol_Tet_Neighbors[i] > 0)
        Vol_Tet_Neighbors[i] = Map[Vol_Tet_Neighbors[i]];
  *First = n - p.marked + 1;
}

void ru3_reorder0bf(INT_ *First, INT_ n, INT_ Number_of_Vol_Tets, INT_ *Face_Array_1,
                    INT_ *Surf_Tria_Neighbors, INT_ *Face_Array_2, INT_ *Vol_Tet_Neighbors,
                    INT_ *Surf_Tria_Connectivity, INT_ *Face_Array_3, INT_ *Face_Array_4, INT_ *Map,
                    INT_ *Mark)
{
  const Pairing p = find_first(1, n, Mark);
  if (p.first > n) {
    *First = n + 1;
    return;
  }
  pair_items(p.first, n, Map, Mark);
  // Tets refer to surface trias by negated number, so the sign is removed for the lookup and put
  // back: with Map[2] = 6, an entry of -2 becomes -6.
  if (Vol_Tet_Neighbors)
    for (std::int64_t i = 4; i < 4 * (static_cast<std::int64_t>(Number_of_Vol_Tets) + 1); ++i)
      if (Vol_Tet_Neighbors[i] < 0)
        Vol_Tet_Neighbors[i] = -Map[-Vol_Tet_Neighbors[i]];
  for_each_pair(p.first, n, Map, [&](INT_ a, INT_ b) {
    swap_rows(Surf_Tria_Connectivity, 3, a, b);
    swap_rows(Surf_Tria_Neighbors, 3, a, b);
    swap_rows(Face_Array_1, 1, a, b);
    swap_rows(Face_Array_2, 1, a, b);
    swap_rows(Face_Array_3, 1, a, b);
    swap_rows(Face_Array_4, 1, a, b);
    std::swap(Mark[a], Mark[b]);
  });
  if (Surf_Tria_Neighbors)
    for (std::int64_t i = 3; i < 3 * (static_cast<std::int64_t>(n) + 1); ++i)
      if (Surf_Tria_Neighbors[i] > 0)
        Surf_Tria_Neighbors[i] = Map[Surf_Tria_Neighbors[i]];
  *First = n - p.marked + 1;
}

namespace
{

// The node data that travel with their nodes; A and B only up to `range`.
struct NodeData {
  double *a, *eight, *b, *records_6, *records_4a, *records_4b, *xyz;
  void swap(INT_ i, INT_ j, INT_ range) const
  {
    // j is the higher index of the pair, so this one test covers both rows. A pair reaching past
    // range leaves A and B as they are.
    if (j <= range) {
      swap_rows(a, 1, i, j);
      swap_rows(b, 1, i, j);
    }
    swap_rows(eight, 1, i, j);
    swap_rows(records_6, 6, i, j);
    swap_rows(records_4a, 4, i, j);
    swap_rows(records_4b, 4, i, j);
    swap_rows(xyz, 3, i, j);
  }
};

} // namespace

// Node compaction for a surface grid: only tria connectivity is remapped, and A and B are taken to
// cover all n nodes.
void ru3_reorder0bn(INT_ *First, INT_ n, INT_ Number_of_Surf_Trias, INT_ *Surf_Tria_Connectivity, INT_ *Map,
                    INT_ *Mark, double *Array_A, double *Array_8, double *Array_B, double *Records_6,
                    double *Records_4a, double *Records_4b, double *Coordinates)
{
  const Pairing p = find_first(1, n, Mark);
  if (p.first > n) {
    *First = n + 1;
    return;
  }
  pair_items(p.first, n, Map, Mark);
  remap_nodes(Surf_Tria_Connectivity, Number_of_Surf_Trias, 3, Map);
  const NodeData data{Array_A, Array_8, Array_B, Records_6, Records_4a, Records_4b, Coordinates};
  for_each_pair(p.first, n, Map, [&](INT_ a, INT_ b) {
    data.swap(a, b, n);
    std::swap(Mark[a], Mark[b]);
  });
  *First = n - p.marked + 1;
}

void ru3_reorder0n(INT_ *First, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets,
                   INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ n,
                   INT_ Highest_Bnd_Node, INT_ Number_of_Surf_Quads, INT_ *Surf_Tria_Connectivity,
                   INT_ *Vol_Tet_Connectivity, INT_ *Vol_Pent_5_Connectivity, INT_ *Vol_Pent_6_Connectivity,
                   INT_ *Vol_Hex_Connectivity, INT_ *Surf_Quad_Connectivity, INT_ *Map, INT_ *Mark,
                   double *Array_A, double *Array_8, double *Array_B, double *Records_6, double *Records_4a,
                   double *Records_4b, double *Coordinates)
{
  INT_ highest = Highest_Bnd_Node;
  // Must run before the remapping below, while the faces still carry the old node numbers. The
  // result limits the swaps of A and B.
  if (highest == 0)
    ru3_nnodeb(Number_of_Surf_Trias, Number_of_Surf_Quads, &highest, Surf_Tria_Connectivity,
               Surf_Quad_Connectivity);
  const Pairing p = find_first(1, n, Mark);
  if (p.first > n) {
    *First = n + 1;
    return;
  }
  pair_items(p.first, n, Map, Mark);
  // Every connectivity that refers to nodes has to go through the same map, or it would point at
  // the wrong coordinates after the swaps.
  remap_nodes(Surf_Tria_Connectivity, Number_of_Surf_Trias, 3, Map);
  remap_nodes(Surf_Quad_Connectivity, Number_of_Surf_Quads, 4, Map);
  remap_nodes(Vol_Tet_Connectivity, Number_of_Vol_Tets, 4, Map);
  remap_nodes(Vol_Pent_5_Connectivity, Number_of_Vol_Pents_5, 5, Map);
  remap_nodes(Vol_Pent_6_Connectivity, Number_of_Vol_Pents_6, 6, Map);
  remap_nodes(Vol_Hex_Connectivity, Number_of_Vol_Hexs, 8, Map);
  const NodeData data{Array_A, Array_8, Array_B, Records_6, Records_4a, Records_4b, Coordinates};
  for_each_pair(p.first, n, Map, [&](INT_ a, INT_ b) {
    data.swap(a, b, highest);
    std::swap(Mark[a], Mark[b]);
  });
  *First = n - p.marked + 1;
}

void ru3_reorderb(INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                  INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Number_of_Nodes,
                  INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Surf_Quads, INT_ *Surf_Tria_Connectivity,
                  INT_ *Vol_Tet_Connectivity, INT_ *Vol_Pent_5_Connectivity, INT_ *Vol_Pent_6_Connectivity,
                  INT_ *Vol_Hex_Connectivity, INT_ *Surf_Quad_Connectivity, INT_ *Map, INT_ *Mark,
                  double *Array_A, double *Array_8, double *Array_B, double *Records_6, double *Records_4a,
                  double *Records_4b, double *Coordinates)
{
  // The count argument is also the mode on entry: -1 only tests the order, -2 keeps the marks the
  // caller has set, other values start with every node marked. It is read first because the result
  // overwrites it.
  const INT_ mode = *Number_of_Bnd_Nodes;
  const INT_ n = Number_of_Nodes;
  if (mode != -2)
    std::fill(Mark + 1, Mark + 1 + n, 1);
  // Clears the mark of each node on a face, so boundary nodes count as unmarked and move to the
  // front.
  for (std::int64_t i = 3; i < 3 * (static_cast<std::int64_t>(Number_of_Surf_Trias) + 1); ++i)
    Mark[Surf_Tria_Connectivity[i]] = 0;
  for (std::int64_t i = 4; i < 4 * (static_cast<std::int64_t>(Number_of_Surf_Quads) + 1); ++i)
    Mark[Surf_Quad_Connectivity[i]] = 0;
  // Drops the interior nodes at the end, leaving h at the highest boundary node. Partners in the
  // swaps are unmarked and so never lie above h, which lets A and B follow each trade.
  INT_ h = n;
  while (h > 1 && Mark[h] == 1)
    --h;
  h = std::max<INT_>(h, 1);
  *Number_of_Bnd_Nodes = h;
  // Looks for an interior node before h. With 6 nodes and boundary nodes 1, 3 and 5, h is 5 and i
  // stops at 2; node 2 then trades with 5 and the count becomes 3.
  INT_ i = 1;
  while (i < h && Mark[i] == 0)
    ++i;
  if (n >= 1 && Mark[i] == 1) {
    // The test reports -1 for a grid out of order and changes neither nodes nor Map, though Mark
    // has been overwritten.
    if (mode == -1) {
      *Number_of_Bnd_Nodes = -1;
      return;
    }
    INT_ first = 0;
    ru3_reorder0n(&first, Number_of_Surf_Trias, Number_of_Vol_Tets, Number_of_Vol_Pents_5,
                  Number_of_Vol_Pents_6, Number_of_Vol_Hexs, n, h, Number_of_Surf_Quads,
                  Surf_Tria_Connectivity, Vol_Tet_Connectivity, Vol_Pent_5_Connectivity,
                  Vol_Pent_6_Connectivity, Vol_Hex_Connectivity, Surf_Quad_Connectivity, Map, Mark, Array_A,
                  Array_8, Array_B, Records_6, Records_4a, Records_4b, Coordinates);
    *Number_of_Bnd_Nodes = first - 1;
    return;
  }
  // The nodes are already in order; an identity map lets callers remap without a special case.
  if (mode != -1)
    for (INT_ k = 1; k <= n; ++k)
      Map[k] = k;
}

// Runs ru3_reorderb with its own work arrays and carries the edges along, which that routine does
// not know. If an allocation fails, it returns before any grid data change.
int ru3_reorderb2(INT_ Number_of_Edges, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets,
                  INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs,
                  INT_ Number_of_Nodes, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Surf_Quads,
                  INT_ *Edge_Connectivity, INT_ *Surf_Tria_Connectivity, INT_ *Vol_Tet_Connectivity,
                  INT_ *Vol_Pent_5_Connectivity, INT_ *Vol_Pent_6_Connectivity, INT_ *Vol_Hex_Connectivity,
                  INT_ *Surf_Quad_Connectivity, double *Array_A, double *Array_8, double *Array_B,
                  double *Records_6, double *Records_4a, double *Records_4b, double *Coordinates)
{
  INT_ error = 0;
  ug_unique_ptr<INT_> map(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(Number_of_Nodes) + 1)));
  ug_unique_ptr<INT_> mark(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(Number_of_Nodes) + 1)));
  if (error)
    return ug_error(100318, "unable to allocate required memory");
  // Saved because the call replaces the mode with the node count, and the edge step below still
  // depends on it.
  const INT_ mode = *Number_of_Bnd_Nodes;
  ru3_reorderb(Number_of_Surf_Trias, Number_of_Vol_Tets, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6,
               Number_of_Vol_Hexs, Number_of_Nodes, Number_of_Bnd_Nodes, Number_of_Surf_Quads,
               Surf_Tria_Connectivity, Vol_Tet_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
               Vol_Hex_Connectivity, Surf_Quad_Connectivity, map.get(), mark.get(), Array_A, Array_8, Array_B,
               Records_6, Records_4a, Records_4b, Coordinates);
  // The test mode builds no map.
  if (mode != -1)
    remap_nodes(Edge_Connectivity, Number_of_Edges, 2, map.get());
  return 0;
}
