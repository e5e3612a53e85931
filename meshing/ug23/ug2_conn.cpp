// Planar element connectivity: node-to-tria lists, tria neighbours, boundary
// edges of a tria grid and their link to the trias that hold them, and the
// small boundary-edge utilities.
#include "ug2.h"
#include "ug23_lists.h"

#include <climits>
#include <cmath>

namespace
{

// Nodes of tria edge k (0-based: edge k lies opposite node k), in the
// tria's direction.
constexpr int kEdgeFirst[3] = {1, 2, 0};
// With kEdgeFirst this gives edge k as node k+1 to node k+2, taken modulo 3. For a tria 7, 8, 9
// edge 0 runs 8-9, edge 1 runs 9-7 and edge 2 runs 7-8.
constexpr int kEdgeSecond[3] = {2, 0, 1};

// Position (0..2) of the node of tria t that is neither a nor b; 3 when the
// tria does not hold both.
inline int across(const INT_ *tria, INT_ t, INT_ a, INT_ b)
{
  int free = 3, hits = 0;
  for (int k = 0; k < 3; ++k) {
    const INT_ n = tria[3 * t + k];
    if (n == a || n == b)
      ++hits;
    else if (free == 3)
      free = k;
  }
  // A tria sharing one node scores a single hit and is rejected. Order of a and b does not matter:
  // in tria 7, 8, 9 both 9-7 and 7-9 give 1, which is also the index of that edge.
  return hits == 2 ? free : 3;
}

} // namespace

int ug2_ielin(INT_ First, INT_ Last, INT_ *Max_List_Length, INT_ Number_of_Nodes, INT_ *List_Length,
              const INT_ *Tria_Connectivity, const INT_ *Tria_Flag, INT_ **Node_Tria_List,
              INT_ *Node_Tria_Index)
{
  return ug23_build_node_list(3, First, Last, Tria_Flag, Max_List_Length, Number_of_Nodes, List_Length,
                              Tria_Connectivity, Node_Tria_List, Node_Tria_Index, 100201,
                              "unable to allocate required memory", 100204);
}

// Finds the tria across an edge by searching the trias around the edge's first node, so the node
// list must have been built from the same connectivity. The trias of node n occupy positions
// Index[n] up to Index[n+1]-1. Edges with no partner keep 0.
int ug2_ieliel(INT_ Number_of_Trias, const INT_ *Node_Tria_List, const INT_ *Tria_Connectivity,
               const INT_ *Node_Tria_Index, INT_ *Tria_Neighbors)
{
  const INT_ *tria = Tria_Connectivity;
  INT_ *nbr = Tria_Neighbors;
  // Clearing has to finish for all trias before the search, because the search also writes entries
  // of trias it has not reached yet.
  for (INT_ i = 1; i <= Number_of_Trias; ++i)
    nbr[3 * i] = nbr[3 * i + 1] = nbr[3 * i + 2] = 0;
  for (INT_ i = 1; i <= Number_of_Trias; ++i) {
    for (int k = 0; k < 3; ++k) {
      // The link was already stored when the tria on the other side was handled.
      if (nbr[3 * i + k] != 0)
        continue;
      const INT_ a = tria[3 * i + kEdgeFirst[k]];
      const INT_ b = tria[3 * i + kEdgeSecond[k]];
      for (INT_ p = Node_Tria_Index[a]; p < Node_Tria_Index[a + 1]; ++p) {
        const INT_ j = Node_Tria_List[p];
        if (j == i)
          continue;
        // The match ignores direction, so two trias are linked even if they run along the shared
        // edge the same way.
        const int m = across(tria, j, a, b);
        if (m == 3)
          continue;
        nbr[3 * i + k] = j;
        nbr[3 * j + m] = i;
        break;
      }
    }
  }
  return 0;
}

// Works in two modes. With a count of 0 on entry it just counts the edges without a neighbour;
// otherwise the entry value is the capacity, and the edges are stored in tria direction and
// numbered. The scan order is the same in both modes, so a counting call can size the array for
// the second call.
void ug2_inibe(INT_ Number_of_Trias, INT_ *Number_of_Bnd_Edges, INT_ *Tria_Neighbors,
               const INT_ *Tria_Connectivity, INT_ *Bnd_Edge_Connectivity)
{
  INT_ *nbr = Tria_Neighbors;
  const INT_ *tria = Tria_Connectivity;
  const INT_ capacity = *Number_of_Bnd_Edges;
  INT_ count = 0;
  for (INT_ i = 1; i <= Number_of_Trias; ++i)
    for (int k = 0; k < 3; ++k) {
      // Zero and negative entries both count as boundary, so edges numbered by an earlier call are
      // numbered afresh.
      if (nbr[3 * i + k] > 0)
        continue;
      if (capacity == 0) {
        ++count;
        continue;
      }
      // Never number past the edge array the caller sized from its count.
      if (count == capacity)
        continue;
      ++count;
      // The negative sign separates a boundary edge number from a tria index. A lone tria 7, 8, 9
      // gets -1, -2, -3 for edges 8-9, 9-7 and 7-8.
      nbr[3 * i + k] = -count;
      Bnd_Edge_Connectivity[2 * count] = tria[3 * i + kEdgeFirst[k]];
      Bnd_Edge_Connectivity[2 * count + 1] = tria[3 * i + kEdgeSecond[k]];
    }
  *Number_of_Bnd_Edges = count;
}

// Finds for each boundary edge a tria that holds it, running the same way for Direction 1 or the
// opposite way for -1. Result stays 0 if there is none, and the highest tria index wins if several
// match.
void ug2_ielibe0(INT_ Direction, INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                 const INT_ *Bnd_Edge_Connectivity, const INT_ *Tria_Connectivity, INT_ *Edge_Work,
                 INT_ *Node_Work, INT_ *Result)
{
  const INT_ *bedge = Bnd_Edge_Connectivity;
  const INT_ *tria = Tria_Connectivity;
  INT_ *taken = Edge_Work;
  INT_ *map = Node_Work;
  // Each pass maps the nodes of a set of node-disjoint edges to their edge
  // and finds their trias in one sweep; unmapped nodes hold -node, which
  // matches no edge and no other node.
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e) {
    Result[e] = 0;
    taken[e] = 0;
  }
  for (INT_ n = 1; n <= Number_of_Nodes; ++n)
    map[n] = -n;

  INT_ left = Number_of_Bnd_Edges;
  // The map is clean when a pass starts, so at least one edge is taken per pass and the edge count
  // bounds the passes. For the loop 1-2, 2-3, 3-4, 4-1 the first pass takes edges 1 and 3, the
  // second takes 2 and 4.
  for (INT_ pass = 1; pass <= Number_of_Bnd_Edges && left > 0; ++pass) {
    for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e) {
      if (taken[e] != 0)
        continue;
      const INT_ a = bedge[2 * e], b = bedge[2 * e + 1];
      if (map[a] > 0 || map[b] > 0)
        continue;
      map[a] = map[b] = e;
      taken[e] = pass;
      --left;
    }
    for (INT_ t = 1; t <= Number_of_Trias; ++t)
      for (int k = 0; k < 3; ++k) {
        const INT_ from = tria[3 * t + k];
        const INT_ to = tria[3 * t + (k + 1) % 3];
        const INT_ e = map[from];
        // Both ends must map to the same positive edge number; two nodes belonging to different
        // edges of this pass do not form a boundary edge.
        if (e <= 0 || map[to] != e)
          continue;
        const bool forward = from == bedge[2 * e] && to == bedge[2 * e + 1];
        const bool reverse = from == bedge[2 * e + 1] && to == bedge[2 * e];
        if ((Direction == 1 && forward) || (Direction == -1 && reverse))
          Result[e] = t;
      }
    // Resetting just the nodes of this pass frees them for edges that were blocked by a shared
    // node, without another sweep over all nodes.
    for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e)
      if (taken[e] == pass) {
        map[bedge[2 * e]] = -bedge[2 * e];
        map[bedge[2 * e + 1]] = -bedge[2 * e + 1];
      }
  }
}

// Links boundary edges to trias and writes the link into the neighbour array. Bnd_Edge_Tria
// receives the tria running with the edge; the opposite tria is looked up for Task 1, and for Task
// -1 once no edge is missing. An edge counts as unrecovered when no tria runs with it, whatever
// lies on its other side.
int ug2_ielibe(INT_ Task, INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias,
               INT_ Number_of_Nodes, INT_ *Number_of_Unrecovered, INT_ *Tria_Neighbors,
               const INT_ *Bnd_Edge_Connectivity, const INT_ *Tria_Connectivity, INT_ *Edge_Work,
               INT_ *Node_Work, INT_ *Bnd_Edge_Opposite_Tria, INT_ *Bnd_Edge_Tria, INT_ *Bnd_Edge_Mark)
{
  const INT_ nb = Number_of_Bnd_Edges;
  const INT_ *bedge = Bnd_Edge_Connectivity;
  const INT_ *tria = Tria_Connectivity;
  INT_ *nbr = Tria_Neighbors;
  INT_ *opp = Bnd_Edge_Opposite_Tria;
  INT_ *bet = Bnd_Edge_Tria;
  // Sets the neighbour entry of tria t across boundary edge e.
  auto set_across = [&](INT_ t, INT_ e, INT_ value) {
    const int k = across(tria, t, bedge[2 * e], bedge[2 * e + 1]);
    if (k < 3)
      nbr[3 * t + k] = value;
  };

  ug2_ielibe0(1, nb, Number_of_Trias, Number_of_Nodes, bedge, tria, Edge_Work, Node_Work, bet);
  if (Task == 1)
    ug2_ielibe0(-1, nb, Number_of_Trias, Number_of_Nodes, bedge, tria, Edge_Work, Node_Work, opp);

  INT_ unrecovered = 0;
  for (INT_ e = 1; e <= nb; ++e)
    if (bet[e] == 0)
      ++unrecovered;
  *Number_of_Unrecovered = unrecovered;

  int status = 0;
  if (unrecovered == 0) {
    if (Message_Flag == 2)
      ug_message(ug_sprintf("Boundary Recovery  : Unrecovered Edges =%10i", 0));
    if (Task == -1)
      ug2_ielibe0(-1, nb, Number_of_Trias, Number_of_Nodes, bedge, tria, Edge_Work, Node_Work, opp);
    // Task -1 stores the negated index of the tria across the edge instead of the edge number. If
    // that tria is missing the entry becomes 0, and the loop below marks the edge.
    for (INT_ e = 1; e <= nb; ++e)
      set_across(bet[e], e, Task == -1 ? -opp[e] : -e);
    if (Task == 1 || Task == -1)
      for (INT_ e = 1; e <= nb; ++e) {
        // The loop carries on after a missing opposite tria so that all such edges are marked
        // before the status is returned.
        if (opp[e] == 0) {
          Bnd_Edge_Mark[e] = -1;
          status = 200207;
        } else {
          // For Task 1 the far side is set to 0, so the edge number sits on one side alone. For
          // Task -1 both sides point at each other with negative indices.
          set_across(opp[e], e, Task == 1 ? 0 : -bet[e]);
        }
      }
    return status;
  }

  // With edges missing, Task -1 returns success and leaves the neighbour array untouched; the
  // caller has to look at the unrecovered count.
  if (Task == -1)
    return 0;
  if (Task == 0) {
    for (INT_ e = 1; e <= nb; ++e)
      if (bet[e] == 0)
        Bnd_Edge_Mark[e] = -1;
    return 200208;
  }
  // Old edge numbers must go first, since an unrecovered edge gets no new entry below and its
  // stale number would survive. Positive neighbours are kept.
  if (Task == 2)
    for (INT_ i = 1; i <= Number_of_Trias; ++i)
      for (int k = 0; k < 3; ++k)
        if (nbr[3 * i + k] < 0)
          nbr[3 * i + k] = 0;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Boundary Recovery  : Unrecovered Edges =%10i", unrecovered));
  for (INT_ e = 1; e <= nb; ++e)
    if (bet[e] != 0)
      set_across(bet[e], e, -e);
  if (Task == 1)
    for (INT_ e = 1; e <= nb; ++e) {
      if (bet[e] == 0)
        continue;
      if (opp[e] == 0) {
        Bnd_Edge_Mark[e] = -1;
        status = 200209;
      } else {
        set_across(opp[e], e, 0);
      }
    }
  return status;
}

// Rebuilds the edge-to-tria link from the negative neighbour entries, without searching by nodes.
// Numbers beyond the edge count are ignored, and an edge that no tria refers to is an error.
int ug2_ielibe2(INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, const INT_ *Tria_Neighbors,
                INT_ *Bnd_Edge_Tria)
{
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e)
    Bnd_Edge_Tria[e] = 0;
  for (INT_ i = 1; i <= Number_of_Trias; ++i)
    for (int k = 0; k < 3; ++k) {
      const INT_ e = -Tria_Neighbors[3 * i + k];
      if (e > 0 && e <= Number_of_Bnd_Edges)
        Bnd_Edge_Tria[e] = i;
    }
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e)
    if (Bnd_Edge_Tria[e] == 0)
      return ug_error(213, "error in boundary element to boundary edge connectivity");
  return 0;
}

// Returns the largest node index used, not a count of distinct nodes: edges 1-2 and 2-5 give 5.
// The two agree when the boundary nodes are numbered first without gaps. No edges give 0.
void ug2_nnodeb(INT_ Number_of_Bnd_Edges, INT_ *Number_of_Bnd_Nodes, const INT_ *Bnd_Edge_Connectivity)
{
  INT_ largest = 0;
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e)
    for (int k = 0; k < 2; ++k)
      largest = Bnd_Edge_Connectivity[2 * e + k] > largest ? Bnd_Edge_Connectivity[2 * e + k] : largest;
  *Number_of_Bnd_Nodes = largest;
}

// Sums twice the signed area of each tria over its mean node spacing squared. A right tria with
// legs of 10 and spacing 1 contributes 100. Clockwise trias contribute negative amounts.
INT_ ug2_nelem_est(INT_ Message_Flag, INT_ Number_of_Trias, const INT_ *Tria_Connectivity,
                   const double *Spacing, const double *Coordinates)
{
  const double *p = Coordinates;
  double sum = 0.0;
  for (INT_ i = 1; i <= Number_of_Trias; ++i) {
    const INT_ n1 = Tria_Connectivity[3 * i], n2 = Tria_Connectivity[3 * i + 1],
               n3 = Tria_Connectivity[3 * i + 2];
    const double h = (Spacing[n1] + Spacing[n2] + Spacing[n3]) / 3.0;
    // Written as a negated test so that a NaN spacing is skipped along with zero and negative
    // ones.
    if (!(h > 0.0))
      continue;
    const double a2 = (p[2 * n2] - p[2 * n1]) * (p[2 * n3 + 1] - p[2 * n1 + 1]) -
                      (p[2 * n2 + 1] - p[2 * n1 + 1]) * (p[2 * n3] - p[2 * n1]);
    sum += a2 / (h * h);
  }
  double rounded = std::round(sum);
  // The negated test also catches NaN, which becomes INT_MAX. Clamping comes before the cast
  // because converting an out-of-range double to an integer is undefined.
  if (!(rounded <= static_cast<double>(INT_MAX)))
    rounded = INT_MAX;
  if (rounded < static_cast<double>(INT_MIN))
    rounded = INT_MIN;
  const INT_ estimate = static_cast<INT_>(rounded);
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Maximum Estimate   : Elements          =%10i", estimate));
  return estimate;
}

// Copies the boundary edges whose flag equals Edge_ID into new arrays and renumbers their nodes
// compactly. The caller owns the results. The two per-node targets are reallocated, so they must
// hold null or a reallocatable block on entry, while the other output pointers are overwritten
// without being freed. If no edge matches, both counts are 0 and the call still succeeds.
int ug2_extract_edge(INT_ Edge_ID, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes,
                     INT_ *New_Number_of_Bnd_Edges, INT_ *New_Number_of_Nodes, const INT_ *Edge_Array_1,
                     const INT_ *Edge_Array_2, const INT_ *Bnd_Edge_ID_Flag,
                     const INT_ *Bnd_Edge_Connectivity, INT_ **New_Edge_Array_1, INT_ **New_Edge_Array_2,
                     INT_ **New_Bnd_Edge_Connectivity, const double *Node_Array_3, const double *Node_Array_4,
                     const double *Coordinates, double **New_Node_Array_3, double **New_Node_Array_4,
                     double **New_Coordinates)
{
  *New_Number_of_Bnd_Edges = 0;
  *New_Number_of_Nodes = 0;
  *New_Edge_Array_1 = nullptr;
  *New_Edge_Array_2 = nullptr;
  *New_Bnd_Edge_Connectivity = nullptr;
  *New_Coordinates = nullptr;
  // The per-node targets are filled only when both source and target are given.
  double **target3 = Node_Array_3 != nullptr ? New_Node_Array_3 : nullptr;
  double **target4 = Node_Array_4 != nullptr ? New_Node_Array_4 : nullptr;

  // Releases all outputs, including a block the caller passed in through a per-node target, and
  // leaves null pointers and zero counts. The node map is released by its owner.
  auto fail = [&](int number) {
    ug_free(*New_Edge_Array_1);
    ug_free(*New_Edge_Array_2);
    ug_free(*New_Bnd_Edge_Connectivity);
    ug_free(*New_Coordinates);
    *New_Edge_Array_1 = *New_Edge_Array_2 = *New_Bnd_Edge_Connectivity = nullptr;
    *New_Coordinates = nullptr;
    for (double **t : {target3, target4})
      if (t != nullptr) {
        ug_free(*t);
        *t = nullptr;
      }
    *New_Number_of_Bnd_Edges = 0;
    *New_Number_of_Nodes = 0;
    return ug_error(number, "unable to allocate required memory");
  };

  // Index 0 is unused, hence the extra entry. Widening before adding and doubling keeps the sizes
  // from overflowing INT_.
  const std::size_t ne1 = static_cast<std::size_t>(Number_of_Bnd_Edges) + 1;
  const std::size_t nn1 = static_cast<std::size_t>(Number_of_Nodes) + 1;
  INT_ err = 0;
  if (Edge_Array_1)
    *New_Edge_Array_1 = ug_alloc_array<INT_>(&err, ne1);
  if (Edge_Array_2)
    *New_Edge_Array_2 = ug_alloc_array<INT_>(&err, ne1);
  *New_Bnd_Edge_Connectivity = ug_alloc_array<INT_>(&err, 2 * ne1);
  *New_Coordinates = ug_alloc_array<double>(&err, 2 * nn1);
  ug_unique_ptr<INT_> map_owner(ug_alloc_array<INT_>(&err, nn1));
  if (err != 0)
    return fail(100210);
  INT_ *map = map_owner.get();
  INT_ *conn = *New_Bnd_Edge_Connectivity;

  ug_set_int(1, Number_of_Nodes, 0, map);
  INT_ ne = 0;
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e) {
    if (Bnd_Edge_ID_Flag[e] != Edge_ID)
      continue;
    ++ne;
    for (int k = 0; k < 2; ++k) {
      // The copy holds old node numbers for now; final ones exist once all selected edges have
      // marked their nodes.
      conn[2 * ne + k] = Bnd_Edge_Connectivity[2 * e + k];
      map[conn[2 * ne + k]] = 1;
    }
    if (Edge_Array_1)
      (*New_Edge_Array_1)[ne] = Edge_Array_1[e];
    if (Edge_Array_2)
      (*New_Edge_Array_2)[ne] = Edge_Array_2[e];
  }
  INT_ nn = 0;
  // Turns the marks into new numbers in ascending old order. Edges 7-3 and 3-9 mark 3, 7 and 9,
  // which become 1, 2 and 3, so the edges end up as 2-1 and 1-3.
  for (INT_ n = 1; n <= Number_of_Nodes; ++n)
    if (map[n] != 0)
      map[n] = ++nn;

  // The targets are sized here from the extracted node count, which the
  // caller cannot know beforehand.
  for (double **t : {target3, target4})
    if (t != nullptr) {
      double *grown = ug_realloc_array<double>(&err, *t, static_cast<std::size_t>(nn) + 1);
      // Checked before the pointer is replaced, so that the cleanup still frees through the target
      // itself.
      if (err != 0)
        return fail(100211);
      *t = grown;
    }

  double *xy = *New_Coordinates;
  for (INT_ n = 1; n <= Number_of_Nodes; ++n) {
    const INT_ m = map[n];
    if (m == 0)
      continue;
    xy[2 * m] = Coordinates[2 * n];
    xy[2 * m + 1] = Coordinates[2 * n + 1];
    if (target3)
      (*target3)[m] = Node_Array_3[n];
    if (target4)
      (*target4)[m] = Node_Array_4[n];
  }
  for (INT_ i = 1; i <= ne; ++i) {
    conn[2 * i] = map[conn[2 * i]];
    conn[2 * i + 1] = map[conn[2 * i + 1]];
  }

  const std::size_t fe = static_cast<std::size_t>(ne) + 1;
  // A failed ug_realloc hands back the old block, so the pointer stays valid.
  auto shrink = [&err](auto **array, std::size_t n) {
    if (*array != nullptr)
      *array = ug_realloc_array(&err, *array, n);
  };
  // The arrays were sized for the whole input and are now cut to the extracted counts. Optional
  // arrays that were not requested are null and are skipped.
  shrink(New_Edge_Array_1, fe);
  shrink(New_Edge_Array_2, fe);
  shrink(New_Bnd_Edge_Connectivity, 2 * fe);
  shrink(New_Coordinates, 2 * (static_cast<std::size_t>(nn) + 1));
  if (err != 0)
    return fail(100211);
  *New_Number_of_Bnd_Edges = ne;
  *New_Number_of_Nodes = nn;
  return 0;
}

void ug2_bev(INT_ Number_of_Bnd_Edges, const INT_ *Bnd_Edge_Connectivity, const double *Coordinates,
             double *Bnd_Edge_Vector)
{
  const double *p = Coordinates;
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e) {
    const INT_ a = Bnd_Edge_Connectivity[2 * e], b = Bnd_Edge_Connectivity[2 * e + 1];
    // Turns the edge direction a quarter turn to the left: an edge from (0,0) to (2,0) gives
    // (0,2), scaled to (0,1). An edge of zero length gets a zero vector instead of a division by
    // zero.
    const double vx = p[2 * a + 1] - p[2 * b + 1], vy = p[2 * b] - p[2 * a];
    const double l = std::sqrt(vx * vx + vy * vy);
    Bnd_Edge_Vector[2 * e] = l > 0.0 ? vx / l : 0.0;
    Bnd_Edge_Vector[2 * e + 1] = l > 0.0 ? vy / l : 0.0;
  }
}

// Averages the edge vectors at each node. With unit input vectors long and short edges weigh the
// same: (0,1) and (-1,0) give about (-0.707, 0.707).
void ug2_bv(INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes, const INT_ *Bnd_Edge_Connectivity,
            const double *Bnd_Edge_Vector, double *Bnd_Node_Vector)
{
  double *v = Bnd_Node_Vector;
  for (INT_ n = 1; n <= Number_of_Nodes; ++n)
    v[2 * n] = v[2 * n + 1] = 0.0;
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e)
    for (int k = 0; k < 2; ++k) {
      const INT_ n = Bnd_Edge_Connectivity[2 * e + k];
      // Edges may refer to nodes above the given count; those have no slot in the cleared range
      // and are skipped.
      if (n > Number_of_Nodes)
        continue;
      v[2 * n] += Bnd_Edge_Vector[2 * e];
      v[2 * n + 1] += Bnd_Edge_Vector[2 * e + 1];
    }
  for (INT_ n = 1; n <= Number_of_Nodes; ++n) {
    const double l = std::sqrt(v[2 * n] * v[2 * n] + v[2 * n + 1] * v[2 * n + 1]);
    // Nodes without boundary edges, or whose edge vectors cancel exactly, keep a zero vector.
    if (l > 0.0) {
      v[2 * n] /= l;
      v[2 * n + 1] /= l;
    }
  }
}
