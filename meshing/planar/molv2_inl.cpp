// Initial grid of a planar meshing run: the boundary-conforming
// triangulation of the boundary nodes (or the caller's triangles), the
// optional background grid made from the box triangulation, the node
// spacings and metrics, the spacing evaluator and the size estimate.
#include "dftr2.h"
#include "dftr2_qual.h"
#include "molv2_internal.h"
#include "ru3_file.h"
#include "ug2.h"
#include "ug2_df.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace
{

// Views a packed array of three doubles per node as metrics, so entry n covers doubles 3n to 3n+2.
// A null pointer stays null, so absent metrics can be passed straight through.
DFTR2_Met *as_met(double *p)
{
  return reinterpret_cast<DFTR2_Met *>(p);
}

double eps_of()
{
  double eps = 0.0;
  ug_round_off_error(&eps);
  return eps;
}

// Releases the background arrays the record holds. Their neighbour array,
// when there is one, is always the spacing evaluator's, released with it.
void free_background(MOLV2_Grid_Struct *g)
{
  // Cleared without a release, as freeing it here too would release it twice.
  g->BG_Tria_Neighbors = nullptr;
  ug_free(g->BG_Tria_Connectivity);
  ug_free(g->BG_Node_Spacing);
  ug_free(g->BG_Node_Metric);
  ug_free(g->BG_Coordinates);
  g->BG_Tria_Connectivity = nullptr;
  g->BG_Node_Spacing = nullptr;
  g->BG_Node_Metric = nullptr;
  g->BG_Coordinates = nullptr;
  // molv2_inl takes a zero triangle count to mean that no background grid is held.
  g->Number_of_BG_Trias = 0;
  g->Number_of_BG_Nodes = 0;
}

// Sets the spacing evaluator up on the record's background grid; it makes
// and owns the neighbour array.
int background_evaluator(INT_ Message_Flag, MOLV2_Grid_Struct *g, double tolerance, UG_Param_Struct *param)
{
  INT_ mmet = ug_get_int_param_or("mmet", 0, param);
  double eps = 0.0;
  ug_round_off_error(&eps);
  // Starts null because the evaluator fills it in. The other arrays are lent to the evaluator, so
  // they must outlive it.
  g->BG_Tria_Neighbors = nullptr;
  return dftr2_eval_inl(
      Message_Flag, -1, &mmet, g->Number_of_BG_Trias, g->Number_of_BG_Nodes,
      ug_get_int_param_or("nnpbeval", 0, param), g->Number_of_Source_Nodes, &g->BG_Tria_Neighbors,
      g->BG_Tria_Connectivity, g->BG_Node_Spacing, nullptr, g->BG_Coordinates, g->Source_Spacing,
      as_met(g->Source_Metric), g->Source_Coordinates, ug_get_double_param_or("bdfmeval", 0.0, param),
      ug_get_double_param_or("cdfrsrc", 0.0, param), ug_get_double_param_or("cdfssrc", 0.0, param),
      ug_get_double_param_or("csrcw", 0.0, param),
      std::pow(eps, ug_get_double_param_or("csmini", 0.0, param)), tolerance);
}

// After boundary-node insertion gave up (202106): where each node not
// inserted lies, and what holds it back when that is another boundary edge
// or node within the insertion's tolerance of it (a hole touching the outer
// loop, two loops meeting at a point). missing lists the nodes, ending at
// the first 0 or after nmissing entries; the edges are the caller's.
void report_uninserted(INT_ nmissing, const INT_ *missing, INT_ nbe, INT_ nnode, const INT_ *edge,
                       const double *xy, double tol)
{
  // The loops: the connected sets of edges.
  std::vector<INT_> root(static_cast<std::size_t>(nnode) + 1);
  for (INT_ v = 0; v <= nnode; ++v)
    root[v] = v;
  const auto find = [&root](INT_ v) {
    // Walks to the set's representative and shortens the chain by pointing v at its grandparent.
    // With links 1 to 2 and 2 to 3, looking up 1 relinks it directly to 3.
    while (root[v] != v)
      v = root[v] = root[root[v]];
    return v;
  };
  // Joins the sets of an edge's two ends, so edges 1-2 and 2-3 leave nodes 1, 2 and 3 with one
  // representative. Loops that share a node number become one set.
  for (INT_ e = 1; e <= nbe; ++e)
    root[find(edge[2 * e])] = find(edge[2 * e + 1]);

  constexpr INT_ shown_most = 10;
  INT_ shown = 0;
  for (INT_ i = 1; i <= nmissing && missing[i] > 0; ++i) {
    const INT_ v = missing[i];
    // Details stop after ten nodes and the rest are counted from the current entry on: with 13
    // missing, i is 11 here and 3 more are reported.
    if (shown == shown_most) {
      INT_ more = 0;
      for (INT_ j = i; j <= nmissing && missing[j] > 0; ++j)
        ++more;
      ug_error_message(ug_sprintf("*** and %i more nodes are not inserted ***", more));
      break;
    }
    ++shown;
    const double px = xy[2 * v], py = xy[2 * v + 1];
    // The nearest edge that does not end at the node, and whether its
    // nearest point is one of its ends.
    double best = HUGE_VAL;
    INT_ best_edge = 0, best_node = 0;
    for (INT_ e = 1; e <= nbe; ++e) {
      const INT_ a = edge[2 * e], b = edge[2 * e + 1];
      // An edge that ends at the node is at distance zero from it and would hide the real
      // obstacle.
      if (a == v || b == v)
        continue;
      const double ax = xy[2 * a], ay = xy[2 * a + 1], ux = xy[2 * b] - ax, uy = xy[2 * b + 1] - ay;
      const double length2 = ux * ux + uy * uy;
      // Position of the node's projection along the edge, 0 at a and 1 at b. For the edge
      // (0,0)-(10,0) and a node at (3,0.5) it is 30/100=0.3, and the cross product 5 over the
      // length 10 gives the distance 0.5. At t=1.2 the distance is taken to b instead. A
      // zero-length edge uses 0, which avoids the division and measures to a.
      const double t = length2 > 0.0 ? ((px - ax) * ux + (py - ay) * uy) / length2 : 0.0;
      double d = 0.0;
      INT_ end = 0;
      if (t <= 0.0 || t >= 1.0) {
        end = t <= 0.0 ? a : b;
        d = std::hypot(px - xy[2 * end], py - xy[2 * end + 1]);
      } else {
        // From the line, by the cross product: a distance far below the
        // edge's length survives (the foot's coordinates would round).
        d = std::fabs(ux * (py - ay) - uy * (px - ax)) / std::sqrt(length2);
      }
      if (d < best)
        best = d, best_edge = e, best_node = end;
    }
    const std::string where = ug_sprintf("*** node %i at (%.17g, %.17g) is not inserted", v, px, py);
    if (best_edge == 0) {
      ug_error_message(where + " ***");
      continue;
    }
    const INT_ a = edge[2 * best_edge], b = edge[2 * best_edge + 1];
    const double length = std::hypot(xy[2 * b] - xy[2 * a], xy[2 * b + 1] - xy[2 * a + 1]);
    // The limit scales with the edge: a tolerance of 1e-8 and a length of 10 allow 1e-7. The
    // negated form also sends a NaN limit down this path.
    if (!(best <= tol * length)) {
      ug_error_message(where + " ***");
      continue;
    }
    // Testing a alone is enough, since both ends of an edge are in the same set.
    const char *loop = find(a) == find(v) ? "of its own loop" : "of another loop";
    if (best_node != 0)
      ug_error_message(where + ug_sprintf(": it lies %.3g from node %i %s ***", best, best_node, loop));
    else
      ug_error_message(where + ug_sprintf(": it lies %.3g from edge %i (nodes %i, %i) %s ***", best,
                                          best_edge, a, b, loop));
  }
}

} // namespace

// Turns the box triangulation into a background grid as mbackgen asks: 1 writes it to files, 2 and
// 4 set up the evaluator on a copy, and 3 moves the triangles and spacings out of the grid and
// sets up the evaluator on them. The box nodes must still be in place, so molv2_inl calls this
// after inserting the boundary nodes and before recovering the edges. Zero leaves the record
// untouched.
int molv2_backgen(INT_ Message_Flag, INT_ Number_of_Box_Nodes, MOLV2_Grid_Struct *Grid,
                  MOLV2_Work_Struct *Work, UG_Param_Struct *param)
{
  MOLV2_Grid_Struct *g = Grid;
  MOLV2_Work_Struct *w = Work;
  const INT_ mbackgen = ug_get_int_param_or("mbackgen", 0, param);
  if (mbackgen == 0)
    return 0;
  const INT_ mw_func_type = ug_get_int_param_or("mw_func_type", 0, param);
  const double cdf = ug_get_double_param_or("cdf", 0.0, param);
  const INT_ nt = g->Number_of_Trias, nn = g->Number_of_Nodes;

  // Built before mode 3 moves the connectivity out of the grid; ug2_df0f needs this
  // node-to-triangle list further down.
  INT_ length = 0;
  int status = ug2_ielin(1, nt, &w->Max_Node_Tria_List, nn, &length, g->Tria_Connectivity, nullptr,
                         &w->Node_Tria_List, w->Node_Tria_Offset);
  if (status != 0)
    return status;

  // A caller's background grid held in the record is replaced. An
  // evaluator set up on it is released first, as it borrows its arrays.
  if (g->Number_of_BG_Trias > 0 || g->BG_Coordinates)
    dftr2_eval_free();
  free_background(g);

  // The neighbours of the background triangles are made by the spacing
  // evaluator when it is set up on them.
  INT_ error = 0;
  if (mbackgen == 3) {
    // Ownership moves here, and the grid's own pointers are cleared below so that the same memory
    // is not released from two places.
    g->BG_Tria_Connectivity = g->Tria_Connectivity;
    g->BG_Node_Spacing = g->Node_Spacing;
    ug_free(g->Tria_Neighbors);
    g->Tria_Neighbors = nullptr;
    g->Tria_Connectivity = nullptr;
    g->Node_Spacing = nullptr;
  } else {
    // Numbering starts at 1, so slot 0 needs room as well: nt=100 takes 3*101 entries. One error
    // variable serves all these allocations and is tested before the arrays are used.
    g->BG_Tria_Connectivity = ug_alloc_array<INT_>(&error, 3 * (static_cast<std::size_t>(nt) + 1));
    g->BG_Node_Spacing = ug_alloc_array<double>(&error, static_cast<std::size_t>(nn) + 1);
    if (error == 0)
      std::copy(g->Tria_Connectivity, g->Tria_Connectivity + 3 * (nt + 1), g->BG_Tria_Connectivity);
  }
  // Coordinates are copied in mode 3 too, because the grid keeps its boundary nodes for the
  // caller.
  g->BG_Coordinates = ug_alloc_array<double>(&error, 2 * (static_cast<std::size_t>(nn) + 1));
  g->Number_of_BG_Trias = nt;
  g->Number_of_BG_Nodes = nn;
  if (error != 0)
    return ug_error(102101, "unable to allocate required memory");
  std::copy(g->Coordinates, g->Coordinates + 2 * (nn + 1), g->BG_Coordinates);

  // The two calls share Node_Work and the spacing array, so their order matters: the first works
  // from the boundary edges, the second from the triangles around the nodes.
  ug2_df(g->Number_of_Bnd_Edges, nn, g->Bnd_Edge_Connectivity, w->Node_Work, g->BG_Coordinates,
         g->BG_Node_Spacing, cdf);
  ug2_df0f(nn, w->Node_Tria_List, g->BG_Tria_Connectivity, w->Node_Tria_Offset, w->Node_Work,
           g->BG_Node_Spacing);

  // Mode 1 ends with two files, one for the grid and one for its spacing, and sets up no
  // evaluator.
  if (mbackgen == 1) {
    std::string case_name;
    ug_case_name(case_name);
    const bool ugrid = mw_func_type == 1;
    const std::string grid_name =
        ug_sprintf("%s%s", case_name.c_str(), ugrid ? ".back.b8.ugrid" : ".back.meshb");
    status = ug2_write_grid_file(grid_name, Message_Flag, g->Number_of_Bnd_Edges, nn, 0, nt,
                                 g->Bnd_Edge_Connectivity, g->Bnd_Edge_Grid_BC_Flag, g->Bnd_Edge_ID_Flag,
                                 nullptr, g->BG_Tria_Connectivity, g->BG_Coordinates, nullptr, nullptr);
    if (status != 0)
      return status;
    const std::string func_name =
        ug_sprintf("%s%s", case_name.c_str(), ugrid ? ".back.b8.sfunc" : ".back.solb");
    const char label[21] = "dfbg"; // one 21-character label field
    return ru3_write_func_file(func_name, Message_Flag, 2, nn, 1, 0, 0, 0, label, nullptr, nullptr, nullptr,
                               g->BG_Node_Spacing, nullptr, nullptr, nullptr);
  }
  if (mbackgen == 3) {
    // The box triangulation goes to the caller; the evaluator answers on it
    // until it is released.
    g->Number_of_Trias = 0;
    // The box nodes carry the highest numbers, so lowering the count drops exactly those: 104
    // nodes with 4 box nodes leave 100. The background grid still counts them all.
    g->Number_of_Nodes = nn - Number_of_Box_Nodes;
    return background_evaluator(Message_Flag, g,
                                std::pow(eps_of(), ug_get_double_param_or("ctol", 0.0, param)), param);
  }
  if (mbackgen == 2 || mbackgen == 4) {
    // Carries the choice back to molv2_inl, which reads meval again after this call.
    ug_set_int_param("meval", -1, param);
    return background_evaluator(Message_Flag, g, 0.0, param);
  }
  return 0;
}

// Prepares the initial grid: triangles are built from the boundary when none are given, otherwise
// their neighbours and boundary links are derived. Both paths then share the spacing limit, the
// source check, the evaluator and the final check. The order is binding, as spacings must exist
// before they are limited and be limited before the evaluator receives them. Modes 1 and 3 of
// mbackgen return early with the estimate at 0.
int molv2_inl(INT_ Message_Flag, INT_ *Estimated_Trias, MOLV2_Grid_Struct *Grid, MOLV2_Work_Struct *Work,
              UG_Param_Struct *param)
{
  MOLV2_Grid_Struct *g = Grid;
  MOLV2_Work_Struct *w = Work;
  INT_ mbackgen = ug_get_int_param_or("mbackgen", 0, param);
  const INT_ mdf = ug_get_int_param_or("mdf", 0, param), meval = ug_get_int_param_or("meval", 0, param);
  // mmet, like msource, mgvis and dfmax below, is a changeable copy of its parameter, since later
  // code can alter it.
  INT_ mmet = ug_get_int_param_or("mmet", 0, param);
  const INT_ mmetds = ug_get_int_param_or("mmetds", 0, param),
             mrecim = ug_get_int_param_or("mrecim", 0, param);
  INT_ msource = ug_get_int_param_or("msource", 0, param);
  INT_ mgvis = ug_get_int_param_or("mgvis", 0, param);
  const INT_ nnpbchk = ug_get_int_param_or("nnpbchk", 0, param),
             nnpbeval = ug_get_int_param_or("nnpbeval", 0, param);
  const INT_ nbr = ug_get_int_param_or("nbr", 0, param), ninsmax = ug_get_int_param_or("ninsmax", 0, param);
  const double bdfmchk = ug_get_double_param_or("bdfmchk", 0.0, param),
               bdfmeval = ug_get_double_param_or("bdfmeval", 0.0, param);
  const double cbidx = ug_get_double_param_or("cbidx", 0.0, param),
               cdf = ug_get_double_param_or("cdf", 0.0, param);
  const double cdfn = ug_get_double_param_or("cdfn", 0.0, param),
               cdfrsrc = ug_get_double_param_or("cdfrsrc", 0.0, param);
  const double cdfssrc = ug_get_double_param_or("cdfssrc", 0.0, param),
               csmin = ug_get_double_param_or("csmin", 0.0, param);
  const double csmini = ug_get_double_param_or("csmini", 0.0, param),
               csrcw = ug_get_double_param_or("csrcw", 0.0, param);
  const double ctol = ug_get_double_param_or("ctol", 0.0, param),
               dsdef = ug_get_double_param_or("dsdef", 0.0, param);
  double dfmax = ug_get_double_param_or("dfmax", 0.0, param);
  double eps = 0.0;
  ug_round_off_error(&eps);
  // With eps=1e-16 an exponent of 0.5 gives 1e-8. An absent exponent reads as 0 and gives 1.
  const double tol1 = std::pow(eps, csmin), tol2 = std::pow(eps, csmini), tol3 = std::pow(eps, ctol);
  const INT_ code = 2;
  int status = 0;
  *Estimated_Trias = 0;

  for (INT_ e = 1; e <= g->Number_of_Bnd_Edges; ++e)
    g->Bnd_Edge_Error_Flag[e] = 0;

  if (g->Number_of_Trias == 0) {
    status = ug2_chkbedge(Message_Flag, 1, 1, 1, 1, g->Number_of_Bnd_Edges, g->Number_of_Nodes,
                          g->Bnd_Edge_Grid_BC_Flag, g->Bnd_Edge_Connectivity, g->Bnd_Edge_Error_Flag,
                          g->Coordinates);
    if (status != 0)
      return status;
    // The node count as given. It restores the record after a failed insertion and later shows
    // whether edge recovery added nodes.
    const INT_ ninput = g->Number_of_Nodes;
    // criterion goes to molv2_br by address, so molv2_brd later receives whatever value that call
    // leaves in it.
    INT_ nbox = 0, criterion = mrecim;
    molv2_binl(&g->Number_of_Nodes, &g->Number_of_Trias, &nbox, g->Tria_Neighbors, g->Tria_Connectivity,
               g->Coordinates, cbidx);
    molv2_gvis(3, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, 0, g->Tria_Connectivity, nullptr,
               g->Coordinates);
    status = molv2_bins(code, Message_Flag, criterion, &mgvis, &g->Number_of_Trias, g->Max_Number_of_Trias,
                        tol1, tol2, tol3, ninsmax, nbox, g->Number_of_Nodes, g->Tria_Neighbors, w->Node_Work,
                        g->Tria_Connectivity, w->Tria_Flag, w->Tria_Work_1, w->Tria_Mark, g->Coordinates);
    // With this status Node_Work lists the missing nodes, at most as many as were given. The
    // report gets the same tol1 as the insertion, so it measures nearness on the same scale.
    if (status == 202106) {
      try {
        report_uninserted(ninput, w->Node_Work, g->Number_of_Bnd_Edges, ninput, g->Bnd_Edge_Connectivity,
                          g->Coordinates, tol1);
      } catch (const std::bad_alloc &) {
        // The error stands without its detail lines.
      }
    }
    if (status != 0) {
      // The boundary goes back as it came (the box corners and the
      // triangles of the attempt are dropped): no part of a grid is handed
      // on with the error.
      g->Number_of_Nodes = ninput;
      g->Number_of_Trias = 0;
      return status;
    }
    // Done at this point because the background grid needs the box nodes, which no longer count
    // once molv2_dxel has run.
    if (mbackgen != 0) {
      status = molv2_backgen(Message_Flag, nbox, g, w, param);
      if (status != 0 || mbackgen == 1 || mbackgen == 3)
        return status;
      // The request is met, so it is cleared in param too and a later reader does not build the
      // grid again.
      mbackgen = 0;
      ug_set_int_param("mbackgen", 0, param);
    }
    INT_ added = 0;
    status = molv2_br(code, Message_Flag, &criterion, &mgvis, &g->Number_of_Bnd_Edges,
                      g->Max_Number_of_Bnd_Edges, tol1, tol2, tol3, nbr, &g->Number_of_Trias,
                      g->Max_Number_of_Trias, nbox, &g->Number_of_Nodes, g->Max_Number_of_Nodes, &added,
                      g->Bnd_Edge_Grid_BC_Flag, g->Bnd_Edge_ID_Flag, g->Tria_Neighbors,
                      g->Bnd_Edge_Connectivity, g->Tria_Connectivity, w->Tria_Flag, w->Tria_Work_1,
                      w->Tria_Mark, w->Bnd_Edge_Work, g->Bnd_Edge_Error_Flag, g->Coordinates);
    if (status == 0)
      status = molv2_dxel(code, Message_Flag, g->Number_of_Bnd_Edges, &g->Number_of_Trias, nbox,
                          &g->Number_of_Nodes, w->Bnd_Edge_Work, g->Tria_Neighbors, g->Bnd_Edge_Connectivity,
                          g->Tria_Connectivity, w->Tria_Mark);
    molv2_gvis(0, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, 0, g->Tria_Connectivity, nullptr,
               g->Coordinates);
    if (status != 0)
      return status;
    // The box nodes have left the count by now, so more nodes than were given means that edge
    // recovery added some. molv2_brd then needs the links between boundary edges, which the calls
    // below prepare.
    if (g->Number_of_Nodes > ninput) {
      INT_ capacity = 0, length = 0, error = 0;
      INT_ *list = nullptr;
      INT_ *edge_work = ug_alloc_array<INT_>(&error, static_cast<std::size_t>(g->Number_of_Bnd_Edges) + 1);
      if (error != 0)
        return ug_error(202105, "unable to allocate required memory");
      status = ug2_ibein(g->Number_of_Bnd_Edges, &capacity, g->Number_of_Nodes, &length,
                         g->Bnd_Edge_Connectivity, &list, w->Node_Tria_Offset);
      // Chaining on status lets the temporary arrays be released below whether or not a call
      // failed. molv2_brd reads the result from Bnd_Edge_Pair_Work.
      if (status == 0)
        status = ug2_ibeibe(0, 0, 0, 0, g->Number_of_Bnd_Edges, 2, list, g->Bnd_Edge_Connectivity,
                            w->Node_Tria_Offset, edge_work, w->Bnd_Edge_Pair_Work, edge_work, g->Coordinates);
      ug_free(list);
      ug_free(edge_work);
      if (status == 0)
        status =
            molv2_brd(code, Message_Flag, criterion, &g->Number_of_Bnd_Edges, &g->Number_of_Trias,
                      &w->Max_Node_Tria_List, tol3, &g->Number_of_Nodes, ninput, g->Bnd_Edge_Grid_BC_Flag,
                      w->Bnd_Edge_Pair_Work, g->Bnd_Edge_ID_Flag, w->Bnd_Edge_Work, g->Tria_Neighbors,
                      g->Bnd_Edge_Connectivity, g->Tria_Connectivity, &w->Node_Tria_List, w->Tria_Mark,
                      w->Node_Work, w->Node_Tria_Offset, w->Tria_Flag, w->Tria_Work_1, g->Coordinates);
      if (status != 0)
        return status;
    }
    if (g->Node_Bnd_Distance && (mdf == 2 || mmet == 2))
      std::fill(g->Node_Bnd_Distance, g->Node_Bnd_Distance + g->Number_of_Nodes + 1, 0.0);
    // Follows molv2_brd because that call can change the edges and nodes the spacing depends on.
    ug2_df(g->Number_of_Bnd_Edges, g->Number_of_Nodes, g->Bnd_Edge_Connectivity, w->Node_Work, g->Coordinates,
           g->Node_Spacing, cdf);
    // Zero means no limit was given, so the largest node spacing is used: 0.1, 0.4 and 0.2 give
    // 0.4. The clamp further down then leaves the nodes unchanged but still holds source spacings
    // to 0.4 when msource is 2.
    if (dfmax == 0.0) {
      for (INT_ n = 1; n <= g->Number_of_Nodes; ++n)
        dfmax = std::max(dfmax, g->Node_Spacing[n]);
      ug_set_double_param("dfmax", dfmax, param);
    }
    if (mmetds > 0 && g->Node_Metric) {
      status = dftr2_trb(mmetds, g->Number_of_Bnd_Edges, g->Number_of_Nodes, g->Bnd_Edge_Connectivity,
                         g->Node_Spacing, g->Initial_Normal_Spacing, dsdef, as_met(g->Node_Metric),
                         g->Coordinates);
      if (status != 0)
        return status;
    }
    *Estimated_Trias = ug2_nelem_est(Message_Flag, g->Number_of_Trias, g->Tria_Connectivity, g->Node_Spacing,
                                     g->Coordinates);
  } else {
    molv2_gvis(3, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, 0, g->Tria_Connectivity, nullptr,
               g->Coordinates);
    if (Message_Flag == 1)
      molv2_message(2, g->Number_of_Trias, g->Number_of_Nodes);
    else if (Message_Flag == 2)
      ug_message(ug_sprintf("Initializing       : Nodes, Faces      =%10i%10i",
                            static_cast<int>(g->Number_of_Nodes), static_cast<int>(g->Number_of_Trias)));
    // The links are built in turn: triangles around each node, neighbours from that list, then
    // boundary edges matched through the neighbours. Each call reads what the one before wrote, so
    // the order cannot change.
    INT_ length = 0, unrecovered = 0;
    status = ug2_ielin(1, g->Number_of_Trias, &w->Max_Node_Tria_List, g->Number_of_Nodes, &length,
                       g->Tria_Connectivity, nullptr, &w->Node_Tria_List, w->Node_Tria_Offset);
    if (status != 0)
      return status;
    status = ug2_ieliel(g->Number_of_Trias, w->Node_Tria_List, g->Tria_Connectivity, w->Node_Tria_Offset,
                        g->Tria_Neighbors);
    if (status != 0)
      return status;
    status = ug2_ielibe(0, Message_Flag, g->Number_of_Bnd_Edges, g->Number_of_Trias, g->Number_of_Nodes,
                        &unrecovered, g->Tria_Neighbors, g->Bnd_Edge_Connectivity, g->Tria_Connectivity,
                        w->Bnd_Edge_Work, w->Node_Work, w->Bnd_Edge_Work_2, w->Bnd_Edge_Work_3,
                        g->Bnd_Edge_Error_Flag);
    if (status != 0)
      return ug_error(status, "boundary edges are not edges of the given triangles");
    status = ug2_dff(g->Number_of_Bnd_Edges, g->Number_of_Trias, g->Number_of_Nodes, g->Number_of_Nodes,
                     g->Bnd_Edge_Connectivity, g->Tria_Connectivity, cdf, w->Node_Work, g->Coordinates,
                     g->Node_Spacing);
    if (status != 0)
      return ug_error(status, "unable to set the node spacing of the given triangles");
    molv2_gvis(0, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, 0, g->Tria_Connectivity, nullptr,
               g->Coordinates);
    *Estimated_Trias = g->Number_of_Trias;
  }
  ug_set_int_param("mgvis", mgvis, param);

  // Nodes after the boundary nodes start here: 50 boundary nodes give 51.
  g->Node_Start = g->Number_of_Bnd_Nodes + 1;
  // A dfmax still at 0, which is possible with given triangles, sets no limit.
  if (dfmax > 0.0) {
    for (INT_ n = 1; n <= g->Number_of_Nodes; ++n)
      g->Node_Spacing[n] = std::min(g->Node_Spacing[n], dfmax);
    if (msource == 2 && g->Source_Spacing)
      for (INT_ n = 1; n <= g->Number_of_Source_Nodes; ++n)
        g->Source_Spacing[n] = std::min(g->Source_Spacing[n], dfmax);
  }
  if (msource == 1) {
    // Runs after the clamp, so the sources are checked against the limited node spacings. The call
    // can change msource and the source count through their addresses.
    status = molv2_srcchk(Message_Flag, mmet, &msource, g->Number_of_Nodes, nnpbchk,
                          &g->Number_of_Source_Nodes, bdfmchk, cdfn, g->Node_Spacing, g->Node_Metric,
                          g->Coordinates, g->Source_Spacing, g->Source_Metric, g->Source_Coordinates);
    if (status != 0)
      return status;
    // Arrays, count and parameter are cleared together, so the evaluator below sees a consistent
    // empty set of sources.
    if (msource == 0) {
      ug_set_int_param("msource", 0, param);
      ug_free(g->Source_Spacing);
      ug_free(g->Source_Metric);
      ug_free(g->Source_Coordinates);
      g->Source_Spacing = g->Source_Metric = g->Source_Coordinates = nullptr;
      g->Number_of_Source_Nodes = 0;
    }
  }
  // Read again, since molv2_backgen may have set it to -1 after the value at the top was taken.
  const INT_ meval_now = ug_get_int_param_or("meval", 0, param);
  // With no background grid held, the initial triangulation itself serves the evaluator. After
  // modes 2 and 4 this is skipped, which keeps the evaluator set up in molv2_backgen in place.
  if (meval_now != 0 && g->Number_of_BG_Trias == 0) {
    dftr2_register_src_eval(molv2_src_eval);
    dftr2_register_src_eval_inl(molv2_src_eval_inl);
    dftr2_register_src_eval_free(molv2_src_eval_free);
    status =
        dftr2_eval_inl(Message_Flag, meval_now, &mmet, g->Number_of_Trias, g->Number_of_Nodes, nnpbeval,
                       g->Number_of_Source_Nodes, &g->Tria_Neighbors, g->Tria_Connectivity, g->Node_Spacing,
                       as_met(g->Node_Metric), g->Coordinates, g->Source_Spacing, as_met(g->Source_Metric),
                       g->Source_Coordinates, bdfmeval, cdfrsrc, cdfssrc, csrcw, tol2, tol3);
    // Stored before the status is tested, as the call can change mmet.
    ug_set_int_param("mmet", mmet, param);
    if (status != 0)
      return status;
  }
  (void)meval;
  // Placed after the evaluator set-up because mmet may have become 0 there. The null pointers then
  // tell the calls below that there are no metrics.
  if (mmet == 0) {
    ug_free(g->Node_Log_Metric);
    ug_free(g->Node_Metric);
    g->Node_Log_Metric = g->Node_Metric = nullptr;
  }
  if (g->Node_Eval_Hint)
    for (INT_ n = 1; n <= g->Number_of_Nodes; ++n)
      g->Node_Eval_Hint[n] = 1;
  status = dftr2_eval_n(g->Number_of_Nodes, g->Node_Eval_Hint, g->Coordinates, g->Node_Spacing,
                        as_met(g->Node_Log_Metric), as_met(g->Node_Metric));
  // A node outside the background grid gets an error of its own; other failures pass on their
  // status unchanged.
  if (status == DFTR2_OUTSIDE)
    return ug_error(2102, "unable to find all initial nodes in background grid");
  if (status != 0)
    return status;
  // With meval at 0 the log metrics are derived here from the metrics, so both arrays describe the
  // same thing. molv2_ieradd hands both to its averaging, so they must agree.
  if (meval_now == 0 && mmet != 0 && g->Node_Metric && g->Node_Log_Metric)
    for (INT_ n = 1; n <= g->Number_of_Nodes; ++n)
      (void)dftr2_met_met2log(&g->Node_Metric[3 * n], &g->Node_Log_Metric[3 * n]);
  // On the full path the status of this check is the function's own, so 0 means the finished grid
  // has passed it.
  return ug2_chk(Message_Flag, 1, g->Number_of_Trias, g->Number_of_Nodes, g->Tria_Neighbors,
                 g->Tria_Connectivity, tol3, g->Coordinates);
}
