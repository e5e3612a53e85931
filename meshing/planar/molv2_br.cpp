// Boundary-edge recovery, removal of the exterior and removal of the nodes
// that recovery added.
//
// Recovery first tries swaps alone (the other reconnection criterion often
// restores an edge that Delaunay swapped away) and then splits every edge
// still missing at its midpoint; short pieces are edges of any reasonable
// triangulation. The exterior is found by a flood from the box hull that
// stops at the boundary edges (walls), the domain by a flood from the inner
// side of every boundary edge. Finally each added midpoint is collapsed onto
// the input node of its boundary edge, moving it there in steps with swaps
// in between when a direct collapse would fold a triangle.
#include "molv2_internal.h"
#include "rec2.h"
#include "ug2.h"

#include <algorithm>
#include <cmath>

namespace
{

// Each failure of the recovery prints the same two lines, so only the number tells the cause:
// 202100 no room for another boundary edge, 202101 no work memory or no room for the midpoints,
// 202102 a midpoint whose insertion did not split the triangulation, 202103 too many passes.
int recovery_error(int number)
{
  (void)ug_error(number, "unable to allocate required memory");
  ug_error_message("*** unable to recover boundary edges ***");
  return number;
}

// Local position k (0..2) of the directed edge (p, q) in triangle t, the
// edge opposite corner k running from corner k+1 to corner k+2.
inline int edge_position(const INT_ *conn, INT_ t, INT_ p)
{
  // Only p is compared, so t must hold the edge in the direction p to q. In triangle (7, 4, 9) the
  // edge 4 to 9 gives 0, 9 to 7 gives 1, and 7 to 4 falls through to 2.
  const INT_ *c = conn + 3 * t;
  return p == c[1] ? 0 : p == c[2] ? 1 : 2;
}

// Intrusive stack of triangles kept in the state array itself: a pending
// triangle holds -(Stack_Base + the triangle below it), so a flood needs no
// memory of its own.
constexpr INT_ Stack_Base = 10;

// The base keeps pending entries apart from the states 0, 1 and 2. Pushing 7 and then 4 stores
// state[7] = -10 and state[4] = -17; popping 4 gives back 17 - 10 = 7 as the new top. A top of 0
// means empty and must be tested before pop.
struct TriaStack {
  INT_ *state;
  INT_ top = 0;
  bool pending(INT_ t) const { return state[t] <= -Stack_Base; }
  void push(INT_ t)
  {
    state[t] = -(Stack_Base + top);
    top = t;
  }
  INT_ pop(INT_ final_state)
  {
    const INT_ t = top;
    top = -state[t] - Stack_Base;
    state[t] = final_state;
    return t;
  }
};

// Flood: every triangle reachable from the pending ones across positive
// neighbour entries gets `value`. Same final states as repeated sweeps.
void flood(TriaStack &st, const INT_ *nbr, INT_ value)
{
  while (st.top != 0) {
    // The final state is set before the neighbours are looked at, so a finished or pending
    // triangle is not pushed again. Walls are negative and the hull is 0, so q > 0 stops at both.
    const INT_ t = st.pop(value);
    for (int k = 0; k < 3; ++k) {
      const INT_ q = nbr[3 * t + k];
      if (q > 0 && st.state[q] != value && !st.pending(q))
        st.push(q);
    }
  }
}

void set_ones(INT_ n, INT_ *a)
{
  for (INT_ t = 1; t <= n; ++t)
    a[t] = 1;
}

// Map of boundary edges to the triangle whose wall names them (0 for edges
// no wall names, such as edges removed by a collapse).
void walls_to_map(INT_ nbedge, INT_ ntria, const INT_ *nbr, INT_ *bet)
{
  for (INT_ e = 1; e <= nbedge; ++e)
    bet[e] = 0;
  for (INT_ t = 1; t <= ntria; ++t)
    for (int k = 0; k < 3; ++k) {
      const INT_ e = -nbr[3 * t + k];
      if (e > 0 && e <= nbedge)
        bet[e] = t;
    }
}

} // namespace

// Box corners must be the last nodes on entry. No swap runs between the count that ends the loop
// and the return, so Bnd_Edge_Tria still fits the triangulation, as molv2_dxel needs.
int molv2_br(INT_ Message_Code, INT_ Message_Flag, INT_ *Criterion, INT_ *Display_Flag,
             INT_ *Number_of_Bnd_Edges, INT_ Max_Number_of_Bnd_Edges, double tol1, double tol2, double tol3,
             INT_ nbr, INT_ *Number_of_Trias, INT_ Max_Number_of_Trias, INT_ Number_of_Box_Nodes,
             INT_ *Number_of_Nodes, INT_ Max_Number_of_Nodes, INT_ *Number_of_Added_Nodes,
             INT_ *Bnd_Edge_Grid_BC_Flag, INT_ *Bnd_Edge_ID_Flag, INT_ *Tria_Neighbors,
             INT_ *Bnd_Edge_Connectivity, INT_ *Tria_Connectivity, INT_ *Tria_Flag, INT_ *Tria_Scratch,
             INT_ *Tria_Mark, INT_ *Bnd_Edge_Tria, INT_ *Bnd_Edge_Error_Flag, double *Coordinates)
{
  INT_ &nbedge = *Number_of_Bnd_Edges, &ntria = *Number_of_Trias, &nnode = *Number_of_Nodes;
  INT_ *conn = Tria_Connectivity, *tn = Tria_Neighbors, *be = Bnd_Edge_Connectivity;
  double *xy = Coordinates;
  const INT_ nbox = Number_of_Box_Nodes;
  auto report = [&](const char *label) {
    if (Message_Flag == 1)
      molv2_message(Message_Code, ntria, nnode);
    else if (Message_Flag == 2)
      ug_message(ug_sprintf("%s: Nodes, Faces      =%10i%10i", label, nnode, ntria));
  };
  report("B-Edge-Recovery I  ");
  *Number_of_Added_Nodes = 0;

  // Work of the edge-to-triangle search, sized for the capacities.
  const std::size_t me = static_cast<std::size_t>(std::max(Max_Number_of_Bnd_Edges, nbedge)) + 1;
  const std::size_t mn = static_cast<std::size_t>(std::max(Max_Number_of_Nodes, nnode)) + 1;
  INT_ error = 0;
  ug_unique_ptr<INT_> edge_work(ug_alloc_array<INT_>(&error, me));
  ug_unique_ptr<INT_> node_work(ug_alloc_array<INT_>(&error, mn));
  ug_unique_ptr<INT_> opposite(ug_alloc_array<INT_>(&error, me));
  ug_unique_ptr<INT_> own_flags;
  INT_ *err_flag = Bnd_Edge_Error_Flag;
  if (!err_flag) {
    own_flags.reset(ug_alloc_array<INT_>(&error, me));
    err_flag = own_flags.get();
  }
  if (error != 0)
    return recovery_error(202101);

  // Counts the boundary edges that are not in the triangulation and refreshes Bnd_Edge_Tria, where
  // such an edge has 0. Swaps make that map stale, hence a new count after each reconnection.
  auto missing = [&]() {
    INT_ u = 0;
    (void)ug2_ielibe(-1, Message_Flag, nbedge, ntria, nnode, &u, tn, be, conn, edge_work.get(),
                     node_work.get(), opposite.get(), Bnd_Edge_Tria, err_flag);
    return u;
  };
  INT_ start = 1;
  auto reconnect = [&](INT_ criterion) {
    // Set over the whole current ntria, because the triangles added by the splits have no flag
    // yet.
    set_ones(ntria, Tria_Flag);
    INT_ swaps = 0;
    rec2_plane(Display_Flag, &start, 1, 0, criterion, 0, ntria, nnode, &swaps, tn, conn, Tria_Flag, Tria_Flag,
               Tria_Scratch, nullptr, xy, molv2_gvis);
  };

  for (INT_ pass = 1;; ++pass) {
    const INT_ c = *Criterion;
    INT_ u = missing();
    if (u == 0)
      break;
    // With 5 edges missing, a result of 3 or of 5 keeps the other criterion, also for the caller
    // through *Criterion. A result of 6 goes back to the old one, which has to swap and count
    // again since the triangulation has changed meanwhile.
    const INT_ other = c == 1 ? 2 : 1;
    *Criterion = other;
    reconnect(other);
    const INT_ u2 = missing();
    if (u2 > u) {
      *Criterion = c;
      reconnect(c);
      u = missing();
    } else {
      u = u2;
    }
    if (u == 0)
      break;
    u = missing();
    // Each missing edge costs one node, so the room for the whole pass is tested before any corner
    // is renumbered.
    if (Max_Number_of_Nodes < nnode + u)
      return recovery_error(202101);

    // Room for u midpoints before the box corners.
    const INT_ first_corner = nnode - nbox + 1;
    // With nnode = 104, nbox = 4 and u = 3, corners 101 to 104 become 104 to 107 and the midpoints
    // get 101 to 103.
    for (INT_ t = 1; t <= ntria; ++t)
      for (int k = 0; k < 3; ++k)
        if (conn[3 * t + k] >= first_corner)
          conn[3 * t + k] += u;
    // Runs downwards because source and target overlap: in that example corner 104 must be copied
    // out before 101 is written onto its place.
    for (INT_ v = nnode; v >= first_corner; --v) {
      xy[2 * (v + u)] = xy[2 * v];
      xy[2 * (v + u) + 1] = xy[2 * v + 1];
    }

    for (INT_ t = 1; t <= ntria; ++t)
      Tria_Mark[t] = 0;
    INT_ walk = 1, counter = 0;
    // The halves appended below also carry 0 in Bnd_Edge_Tria; a loop up to the growing nbedge
    // would split them again before the next count can tell whether they are present.
    const INT_ nb_start = nbedge;
    for (INT_ j = 1; j <= nb_start; ++j) {
      if (Bnd_Edge_Tria[j] != 0)
        continue;
      if (nbedge >= Max_Number_of_Bnd_Edges)
        return recovery_error(202100);
      const INT_ e = ++nbedge;
      ++*Number_of_Added_Nodes;
      // nnode still counts the corners and grows by one per insertion, so this walks through the
      // gap opened above.
      const INT_ node = nnode - nbox + 1;
      const INT_ a = be[2 * j], b = be[2 * j + 1];
      // Edge j keeps a to midpoint and e takes midpoint to b, so the direction of the boundary
      // survives; flags and ID are inherited by the new half.
      be[2 * j + 1] = node;
      be[2 * e] = node, be[2 * e + 1] = b;
      if (Bnd_Edge_Grid_BC_Flag)
        Bnd_Edge_Grid_BC_Flag[e] = Bnd_Edge_Grid_BC_Flag[j];
      if (Bnd_Edge_ID_Flag)
        Bnd_Edge_ID_Flag[e] = Bnd_Edge_ID_Flag[j];
      Bnd_Edge_Tria[e] = 0;
      const double x = 0.5 * (xy[2 * a] + xy[2 * b]), y = 0.5 * (xy[2 * a + 1] + xy[2 * b + 1]);
      INT_ second = 0, near = 0;
      const INT_ r = molv2_ins(&walk, 1, node, &counter, &second, 2, tol1, tol2, tol3, x, y, ntria,
                               Max_Number_of_Trias, 1, &near, tn, conn, nullptr, Tria_Mark, xy);
      // One triangle split into three, or two sharing an edge into four, both add two triangles,
      // which the fixed increment of ntria relies on.
      if (r != MOLV2_INS_SPLIT3 && r != MOLV2_INS_SPLIT4)
        return recovery_error(202102);
      ++nnode;
      xy[2 * node] = x, xy[2 * node + 1] = y;
      ntria += 2;
    }
    molv2_gvis(0, Display_Flag, ntria, nnode, 0, conn, nullptr, xy);
    reconnect(*Criterion);
    // The pass that splits does not test its own result. With nbr = 5 the splits of passes 1 to 4
    // are checked by the following pass, while a fifth one ends in the error.
    if (pass >= nbr)
      return recovery_error(202103);
  }
  report("B-Edge-Recovery    ");
  molv2_gvis(0, Display_Flag, ntria, nnode, 0, conn, nullptr, xy);
  return 0;
}

// Needs a triangle in Bnd_Edge_Tria for every edge, holding it in its stored direction, and the
// box corners as last nodes. Tria_State goes from 1 (not reached) to 0 (exterior) or 2 (domain)
// and finally holds the new triangle numbers.
int molv2_dxel(INT_ Message_Code, INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ *Number_of_Trias,
               INT_ Number_of_Box_Nodes, INT_ *Number_of_Nodes, INT_ *Bnd_Edge_Tria, INT_ *Tria_Neighbors,
               INT_ *Bnd_Edge_Connectivity, INT_ *Tria_Connectivity, INT_ *Tria_State)
{
  const INT_ nbedge = Number_of_Bnd_Edges;
  INT_ &ntria = *Number_of_Trias, &nnode = *Number_of_Nodes;
  INT_ *conn = Tria_Connectivity, *tn = Tria_Neighbors, *be = Bnd_Edge_Connectivity, *bet = Bnd_Edge_Tria;
  INT_ *st = Tria_State;
  auto report = [&]() {
    if (Message_Flag == 1)
      molv2_message(Message_Code, ntria, nnode);
    else if (Message_Flag == 2)
      ug_message(ug_sprintf("Face Removal       : Nodes, Faces      =%10i%10i", nnode, ntria));
  };
  report();
  auto fail = [&]() {
    (void)ug_error(2101, "unable to remove faces outside domain");
    ug_error_message("*** there may be multiple unconnected domains that must be meshed independently ***");
    return 2101;
  };

  for (INT_ t = 1; t <= ntria; ++t) {
    st[t] = 1;
    for (int k = 0; k < 3; ++k)
      tn[3 * t + k] = std::abs(tn[3 * t + k]);
  }
  // Walls across every boundary edge.
  for (INT_ m = 1; m <= nbedge; ++m) {
    const INT_ t = bet[m];
    if (t < 1 || t > ntria)
      return fail();
    const int k = edge_position(conn, t, be[2 * m]);
    // An entry of 0 has no far side and a negative one is already a wall. Otherwise both sides are
    // negated, so that no flood can cross from either triangle, while the number behind the wall
    // stays readable as -q.
    const INT_ q = tn[3 * t + k];
    if (q >= 1) {
      tn[3 * t + k] = -q;
      for (int j = 0; j < 3; ++j)
        if (tn[3 * q + j] == t)
          tn[3 * q + j] = -t;
    }
  }

  // Exterior: from the hull triangles.
  TriaStack stack{st};
  for (INT_ t = 1; t <= ntria; ++t) {
    if (st[t] != 1)
      continue;
    const INT_ *n = tn + 3 * t;
    // A minimum of 0 means a hull edge and no wall.
    if (std::min({n[0], n[1], n[2]}) == 0)
      stack.push(t);
  }
  flood(stack, tn, 0);

  // Domain: from the inner side of every boundary edge.
  for (INT_ m = 1; m <= nbedge; ++m) {
    const INT_ t = bet[m];
    const INT_ r = -tn[3 * t + edge_position(conn, t, be[2 * m])];
    if (r < 1)
      continue;
    // Only an edge with the exterior on one side starts the domain. For a square with a hole, the
    // outside is 0, the ring becomes 2 from the outer edges, and the hole, shut off by walls from
    // both floods, stays 1 and is dropped with the exterior.
    if (st[t] == 0)
      st[r] = 2;
    else if (st[r] == 0)
      st[t] = 2;
  }
  for (INT_ t = 1; t <= ntria; ++t)
    if (st[t] == 2)
      stack.push(t);
  flood(stack, tn, 2);

  // Domain triangle and direction of every edge.
  for (INT_ m = 1; m <= nbedge; ++m) {
    const INT_ t = bet[m];
    // Has to be read before the edge is turned below, since the position depends on its stored
    // first node.
    const INT_ r = -tn[3 * t + edge_position(conn, t, be[2 * m])];
    INT_ d;
    if (r >= 1 && st[r] == 2)
      d = r;
    else if (st[t] == 2)
      d = t;
    else
      return fail();
    bet[m] = d;
    const INT_ p = be[2 * m], q = be[2 * m + 1];
    const INT_ *c = conn + 3 * d;
    auto same = [&](INT_ u, INT_ v) { return (p == u && q == v) || (p == v && q == u); };
    int k = 2;
    if (same(c[1], c[2]))
      k = 0;
    else if (same(c[2], c[0]))
      k = 1;
    // Writes the edge in the counter-clockwise order of d, which puts the domain on its left. With
    // d = (7, 4, 9) and a stored edge (9, 4), k is 0 and the edge becomes (4, 9).
    be[2 * m] = c[(k + 1) % 3];
    be[2 * m + 1] = c[(k + 2) % 3];
    tn[3 * d + k] = -m;
  }

  // Keep the domain triangles, in their order.
  INT_ kept = 0;
  // The state turns into the map from old to new number. A new number never exceeds the old one,
  // so the copy below can run forward in place.
  for (INT_ t = 1; t <= ntria; ++t)
    st[t] = st[t] == 2 ? ++kept : 0;
  for (INT_ t = 1; t <= ntria; ++t) {
    const INT_ n = st[t];
    if (n == 0)
      continue;
    for (int k = 0; k < 3; ++k) {
      conn[3 * n + k] = conn[3 * t + k];
      const INT_ q = tn[3 * t + k];
      tn[3 * n + k] = q > 0 ? st[q] : q;
    }
  }
  for (INT_ m = 1; m <= nbedge; ++m)
    bet[m] = st[bet[m]];
  ntria = kept;
  // The corners are the last nodes, so lowering the count is enough to drop them.
  nnode -= Number_of_Box_Nodes;
  report();
  return 0;
}

// Nodes numbered above Number_of_Input_Nodes are the added ones. Bnd_Edge_Neighbors must be filled
// on entry but serves as scratch in the compaction, so it no longer describes the edge chain
// afterwards.
int molv2_brd(INT_ Message_Code, INT_ Message_Flag, INT_ Criterion, INT_ *Number_of_Bnd_Edges,
              INT_ *Number_of_Trias, INT_ *Max_Node_Tria_List, double tol3, INT_ *Number_of_Nodes,
              INT_ Number_of_Input_Nodes, INT_ *Bnd_Edge_Grid_BC_Flag, INT_ *Bnd_Edge_Neighbors,
              INT_ *Bnd_Edge_ID_Flag, INT_ *Bnd_Edge_Tria, INT_ *Tria_Neighbors, INT_ *Bnd_Edge_Connectivity,
              INT_ *Tria_Connectivity, INT_ **Node_Tria_List, INT_ *Tria_Active, INT_ *Node_Map,
              INT_ *Node_Tria_Offset, INT_ *Tria_Flag, INT_ *Tria_Scratch, double *Coordinates)
{
  INT_ &nbedge = *Number_of_Bnd_Edges, &ntria = *Number_of_Trias, &nnode = *Number_of_Nodes;
  const INT_ nin = Number_of_Input_Nodes;
  if (nnode == nin)
    return 0;
  INT_ *conn = Tria_Connectivity, *tn = Tria_Neighbors, *be = Bnd_Edge_Connectivity, *bet = Bnd_Edge_Tria;
  INT_ *en = Bnd_Edge_Neighbors, *active = Tria_Active;
  double *xy = Coordinates;
  auto report = [&]() {
    if (Message_Flag == 1)
      molv2_message(Message_Code, ntria, nnode);
    else if (Message_Flag == 2)
      ug_message(ug_sprintf("B-Rec-Node Removal : Nodes, Faces      =%10i%10i", nnode, ntria));
  };
  report();

  set_ones(ntria, active);
  set_ones(ntria, Tria_Flag);
  INT_ length = 0;
  auto lists = [&]() {
    return ug2_ielin(1, ntria, Max_Node_Tria_List, nnode, &length, conn, nullptr, Node_Tria_List,
                     Node_Tria_Offset);
  };
  if (const int status = lists(); status != 0)
    return status;

  // Compares twice the signed area with the square of the larger box side, which makes the test
  // independent of scale. Corners (0,0), (1,0), (0.5,0.001) give 0.001 against tol3; a folded
  // triangle has a negative area and fails for any tol3 of zero or more.
  auto thin = [&](INT_ t) {
    const INT_ *c = conn + 3 * t;
    const double x0 = xy[2 * c[0]], y0 = xy[2 * c[0] + 1], x1 = xy[2 * c[1]], y1 = xy[2 * c[1] + 1];
    const double x2 = xy[2 * c[2]], y2 = xy[2 * c[2] + 1];
    const double s = std::max(std::max({x0, x1, x2}) - std::min({x0, x1, x2}),
                              std::max({y0, y1, y2}) - std::min({y0, y1, y2}));
    const double a = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    return a < tol3 * s * s;
  };

  // Collapse of R onto K along edge L (K at position k of L).
  INT_ removed_total = 0;
  auto collapse = [&](INT_ L, INT_ R, INT_ K, int k) {
    const INT_ u = bet[L];
    bet[L] = 0;
    // The minus sign takes the edge out of later passes and is the record from which the
    // compaction learns that R is gone.
    be[2 * L + (1 - k)] = -R;
    const INT_ e0 = en[2 * L], e1 = en[2 * L + 1];
    // Edge neighbours follow the opposite-corner rule: entry k is the edge at the other end.
    // Opposite K is therefore the edge that meets L at R, and its end at R moves to K.
    const INT_ other = en[2 * L + k];
    if (e1 > 0)
      en[2 * e1] = e0;
    if (e0 > 0)
      en[2 * e0 + 1] = e1;
    if (other > 0 && be[2 * other + k] == R)
      be[2 * other + k] = K;

    active[u] = 0;
    const INT_ *cu = conn + 3 * u;
    // L's first node in u (before the edge was marked).
    const INT_ first = k == 0 ? K : R;
    // With L running from corner pos to pos+1, the other two sides of u fall onto each other once
    // R reaches K. The triangles behind them, U and V, therefore become neighbours.
    const int pos = cu[0] == first ? 0 : cu[1] == first ? 1 : 2;
    const INT_ U = tn[3 * u + pos], V = tn[3 * u + (pos + 1) % 3];
    tn[3 * u] = tn[3 * u + 1] = tn[3 * u + 2] = 0;
    auto face = [&](INT_ X, INT_ Y) {
      if (X > 0) {
        for (int j = 0; j < 3; ++j)
          if (tn[3 * X + j] == u) {
            tn[3 * X + j] = Y;
            break;
          }
      } else if (X < 0 && bet[-X] != 0 && Y > 0) {
        // U or V may be a boundary edge instead of a triangle; that edge then belongs to the
        // triangle on the other side.
        bet[-X] = Y;
      }
    };
    face(U, V);
    face(V, U);
    // The lists are not rebuilt after a collapse. Added nodes gain no triangle by it, and only
    // their lists are read, so they stay usable once inactive triangles are skipped.
    for (INT_ p = Node_Tria_Offset[R]; p < Node_Tria_Offset[R + 1]; ++p) {
      const INT_ t = (*Node_Tria_List)[p];
      if (t == u || !active[t])
        continue;
      for (int j = 0; j < 3; ++j)
        if (conn[3 * t + j] == R)
          conn[3 * t + j] = K;
    }
  };

  const INT_ pass_limit = nbedge;
  // For a chain input, M1, M2, input, the edge to M2 qualifies only after M1 is gone, possibly at
  // a lower edge number; hence passes until one removes nothing.
  for (INT_ pass = 1; pass <= pass_limit; ++pass) {
    INT_ removed = 0;
    for (INT_ L = 1; L <= nbedge; ++L) {
      const INT_ a = be[2 * L], b = be[2 * L + 1];
      if (a <= 0 || b <= 0 || bet[L] == 0 || (a > nin) == (b > nin))
        continue;
      const int k = a > nin ? 1 : 0; // position of the kept input node
      const INT_ K = k == 0 ? a : b, R = k == 0 ? b : a;
      const double sx = xy[2 * R], sy = xy[2 * R + 1];
      // The first try has l equal to limit and moves R all the way. Only a failure sets limit to
      // 10 and opens the stepwise path.
      INT_ l = 1, limit = 1, tenths = 10, swap_flag = 0;
      for (;;) {
        const double cx = xy[2 * R], cy = xy[2 * R + 1];
        const double w = tenths / 10.0;
        if (l == limit || swap_flag == 0) {
          xy[2 * R] = xy[2 * K], xy[2 * R + 1] = xy[2 * K + 1];
        } else {
          // The fraction applies to the distance still left: at 0.9 a node 1.0 away stops at 0.1,
          // then at 0.01. Once a step brings no swaps, or l reaches limit, the full move is tried
          // again.
          xy[2 * R] = cx + w * (xy[2 * K] - cx);
          xy[2 * R + 1] = cy + w * (xy[2 * K + 1] - cy);
        }
        const INT_ u = bet[L];
        bool failed = false;
        for (INT_ p = Node_Tria_Offset[R]; p < Node_Tria_Offset[R + 1] && !failed; ++p) {
          const INT_ t = (*Node_Tria_List)[p];
          // Triangle u is left out because it is the one that vanishes in the collapse.
          if (t != u && active[t] && thin(t))
            failed = true;
        }
        if (failed) {
          xy[2 * R] = cx, xy[2 * R + 1] = cy;
          // The fraction only shrinks, from 0.9 down to 0.1, over all tries for this edge, which
          // bounds the loop. At 0 the node returns to where it stood before the edge was taken up.
          --tenths;
          limit = 10, swap_flag = 1, l = 1;
          if (tenths >= 1)
            continue;
          xy[2 * R] = sx, xy[2 * R + 1] = sy;
          break;
        }
        if (l == limit || swap_flag == 0) {
          collapse(L, R, K, k);
          ++removed;
          break;
        }
        INT_ start = 1, swaps = 0;
        rec2_plane(nullptr, &start, 1, 0, Criterion, 0, ntria, nnode, &swaps, tn, conn, Tria_Flag, Tria_Flag,
                   Tria_Scratch, nullptr, xy, nullptr);
        swap_flag = swaps;
        if (const int status = lists(); status != 0)
          return status;
        // Swaps can hand a wall to another triangle, so the edge map is rebuilt from the walls,
        // and u is read anew on each round. Collapsed edges keep 0, as their triangle lost its
        // entries.
        walls_to_map(nbedge, ntria, tn, bet);
        ++l;
      }
    }
    removed_total += removed;
    if (removed == 0)
      break;
  }

  // Compaction of nodes, triangles and edges.
  for (INT_ v = 1; v <= nnode; ++v)
    Node_Map[v] = 1;
  for (INT_ e = 1; e <= nbedge; ++e)
    for (int k = 0; k < 2; ++k)
      if (be[2 * e + k] < 0)
        Node_Map[-be[2 * e + k]] = 0;
  INT_ nn = 0;
  for (INT_ v = 1; v <= nnode; ++v) {
    if (!Node_Map[v])
      continue;
    // Only added nodes are removed and they follow the input nodes, so input nodes keep their
    // numbers.
    Node_Map[v] = ++nn;
    xy[2 * nn] = xy[2 * v], xy[2 * nn + 1] = xy[2 * v + 1];
  }
  INT_ nt = 0;
  // The active flag becomes the map from old to new triangle number, with 0 for collapsed ones.
  for (INT_ t = 1; t <= ntria; ++t)
    active[t] = active[t] ? ++nt : 0;
  for (INT_ t = 1; t <= ntria; ++t) {
    const INT_ n = active[t];
    if (n == 0)
      continue;
    for (int k = 0; k < 3; ++k) {
      conn[3 * n + k] = Node_Map[conn[3 * t + k]];
      const INT_ q = tn[3 * t + k];
      tn[3 * n + k] = q > 0 ? active[q] : q;
    }
  }
  INT_ ne = 0;
  for (INT_ e = 1; e <= nbedge; ++e) {
    if (bet[e] <= 0) {
      en[2 * e] = 0;
      continue;
    }
    // Entry 2e now holds the new number of edge e. The walls can be renumbered only after this
    // loop, since a triangle may name any edge.
    en[2 * e] = ++ne;
    bet[ne] = active[bet[e]];
    be[2 * ne] = Node_Map[be[2 * e]];
    be[2 * ne + 1] = Node_Map[be[2 * e + 1]];
    if (Bnd_Edge_Grid_BC_Flag)
      Bnd_Edge_Grid_BC_Flag[ne] = Bnd_Edge_Grid_BC_Flag[e];
    if (Bnd_Edge_ID_Flag)
      Bnd_Edge_ID_Flag[ne] = Bnd_Edge_ID_Flag[e];
  }
  for (INT_ t = 1; t <= nt; ++t)
    for (int k = 0; k < 3; ++k)
      if (tn[3 * t + k] < 0)
        tn[3 * t + k] = -en[2 * (-tn[3 * t + k])];
  nbedge = ne;
  ntria = nt;
  nnode = nn;

  if (Message_Flag == 2)
    ug_message(ug_sprintf("B-Rec-Node Removal : Nodes Removed     =%10i", removed_total));
  report();
  set_ones(ntria, Tria_Flag);
  INT_ start = 1, swaps = 0;
  rec2_plane(nullptr, &start, 1, 0, Criterion, 0, ntria, nnode, &swaps, tn, conn, Tria_Flag, Tria_Flag,
             Tria_Scratch, nullptr, xy, nullptr);

  // An edge given up in the passes still ends at a number above nin, because the input numbers did
  // not change.
  for (INT_ e = 1; e <= nbedge; ++e)
    if (be[2 * e] > nin || be[2 * e + 1] > nin) {
      (void)ug_error(202105, "unable to allocate required memory");
      ug_error_message("*** unable to delete added nodes from boundary recovery ***");
      return 202105;
    }
  return 0;
}
