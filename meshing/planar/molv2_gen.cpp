// Entry point of the planar mesher: options, input check, boundary-edge
// regeneration, one meshing run, and the route through the interior quad
// core.
#include "dftr2.h"
#include "egen.h"
#include "fyx2.h"
#include "molv2_internal.h"
#include "qtb.h"
#include "ru3_file.h"
#include "ug2.h"
#include "ug2_srch.h"
#include "ug_param.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <string>

namespace
{

// Frees the array and nulls the caller's pointer in one step, so a pointer released on one path
// can be tested or released again later without reaching freed memory. The address p itself must
// be valid, because it is dereferenced at once.
template <class T> void release(T **p)
{
  ug_free(*p);
  *p = nullptr;
}

// Replaces the caller's boundary-edge grid by a regenerated one.
void take_edges(INT_ n, INT_ **bc, INT_ **id, INT_ **edges, double **xy, INT_ *new_bc, INT_ *new_id,
                INT_ *new_edges, double *new_xy, INT_ *error)
{
  release(bc);
  // A regenerated grid may come without BC flags. A zeroed array then takes their place, with n +
  // 1 entries because edges are numbered from 1 and entry 0 is a filler: 4 edges give 5 entries.
  // If the allocation fails, the flags stay null, the other three arrays are still handed over,
  // and error tells the caller.
  if (new_bc) {
    *bc = new_bc;
  } else {
    *bc = ug_alloc_array<INT_>(error, static_cast<std::size_t>(n) + 1);
    if (*bc)
      std::fill(*bc, *bc + n + 1, 0);
  }
  release(id);
  *id = new_id;
  release(edges);
  *edges = new_edges;
  release(xy);
  *xy = new_xy;
}

// Each join of a group grid shifts its edge IDs above those already
// joined, so the boundary edges of the finished grid (the domain edges)
// take their IDs back from the domain edge with the same end points.
void restore_domain_ids(INT_ n, const INT_ *edge, const double *xy, INT_ *id, INT_ n_domain,
                        const INT_ *domain_edge, const double *domain_xy, const INT_ *domain_id)
{
  using Key = std::array<double, 4>;
  // Edge e keeps its two node numbers at 2e and 2e + 1, and node k its x and y at 2k and 2k + 1.
  // The key is the start point followed by the end point, so an edge stored in the opposite
  // direction does not match.
  auto key = [](const INT_ *e, const double *x) {
    return Key{x[2 * e[0]], x[2 * e[0] + 1], x[2 * e[1]], x[2 * e[1] + 1]};
  };
  try {
    // Coordinates are compared exactly, without a tolerance, so a domain edge is found only if its
    // end points came through meshing and joining unchanged. Only the filling of this map
    // allocates; running out of memory therefore happens before the first ID is written and never
    // leaves a half-restored set.
    std::map<Key, INT_> domain;
    // If two domain edges share the same key, emplace keeps the first one and ignores the later
    // ID.
    for (INT_ e = 1; e <= n_domain; ++e)
      domain.emplace(key(domain_edge + 2 * e, domain_xy), domain_id[e]);
    for (INT_ e = 1; e <= n; ++e) {
      const auto it = domain.find(key(edge + 2 * e, xy));
      if (it != domain.end())
        id[e] = it->second;
    }
  } catch (const std::bad_alloc &) {
    // Without memory for the lookup the IDs stay as joined.
  }
}

} // namespace

// Regenerates the boundary edges by one of two routes. With a background grid, its boundary edges
// are rediscretised once using the spacing stored at its nodes. Without one, but with an external
// evaluator of type 2, the caller's own edges are refined in repeated passes. If neither applies,
// the edges stay as they are and the result is still 0.
int molv2_new_bnd_edge_grid(INT_ Message_Flag, INT_ *Number_of_Bnd_Edges, INT_ Number_of_Trias,
                            INT_ *Number_of_Nodes, INT_ Number_of_BG_Bnd_Edges, INT_ Number_of_BG_Trias,
                            INT_ Number_of_BG_Nodes, INT_ **Bnd_Edge_Grid_BC_Flag, INT_ **Bnd_Edge_ID_Flag,
                            INT_ **Bnd_Edge_Connectivity, const INT_ *BG_Bnd_Edge_Grid_BC_Flag,
                            const INT_ *BG_Bnd_Edge_ID_Flag, const INT_ *BG_Bnd_Edge_Connectivity,
                            double **Coordinates, double *BG_Node_Spacing, const double *BG_Node_Metric,
                            const double *BG_Coordinates, UG_Param_Struct *param)
{
  (void)Number_of_BG_Nodes;
  if (Message_Flag == 1) {
    molv2_message(999, 0, 0);
    molv2_message(11, *Number_of_Bnd_Edges, *Number_of_Nodes);
  }
  const INT_ mbackgen = ug_get_int_param_or("mbackgen", 0, param),
             mbgen = ug_get_int_param_or("mbgen", 0, param);
  const INT_ meval = ug_get_int_param_or("meval", 0, param), mmet = ug_get_int_param_or("mmet", 0, param);
  const double angdbe = ug_get_double_param_or("angdbe", 0.0, param),
               cdfn = ug_get_double_param_or("cdfn", 0.0, param);
  // Regeneration must be requested and must not meet an existing triangulation, since new edges
  // would no longer fit the triangles' node numbers. A nonzero mbackgen also leaves the given
  // edges alone.
  if (mbgen == 0 || Number_of_Trias > 0 || mbackgen != 0)
    return 0;

  int status = 0;
  // The normal message level 1 is silenced for the edge generator, because this function reports
  // the counts itself. Other values, such as -1, pass through unchanged.
  const INT_ flag_inner = Message_Flag == 1 ? 0 : Message_Flag;
  if (Number_of_BG_Bnd_Edges > 0 && Number_of_BG_Trias > 0) {
    INT_ nb = 0;
    ug2_nnodeb(Number_of_BG_Bnd_Edges, &nb, BG_Bnd_Edge_Connectivity);
    INT_ n_edges = 0, n_nodes = 0;
    INT_ *new_bc = nullptr, *new_id = nullptr, *new_edges = nullptr;
    double *v1 = nullptr, *v2 = nullptr, *vec = nullptr, *new_xy = nullptr;
    // The spacing array is passed in both cases; the metric is added only when mmet is nonzero.
    status = egen_new_bnd_edge_grid(flag_inner, Number_of_BG_Bnd_Edges, nb, 2, 0, &n_edges, angdbe, cdfn,
                                    &n_nodes, BG_Bnd_Edge_Grid_BC_Flag, BG_Bnd_Edge_ID_Flag,
                                    BG_Bnd_Edge_Connectivity, &new_bc, &new_id, &new_edges, nullptr,
                                    BG_Node_Spacing, nullptr, mmet != 0 ? BG_Node_Metric : nullptr, nullptr,
                                    BG_Coordinates, &v1, &v2, &vec, &new_xy);
    if (status == 0) {
      INT_ error = 0;
      // The arrays are exchanged and the counts stored before error is looked at. Even when the BC
      // flag allocation fails, the caller is left with edges, coordinates and counts that belong
      // together.
      take_edges(n_edges, Bnd_Edge_Grid_BC_Flag, Bnd_Edge_ID_Flag, Bnd_Edge_Connectivity, Coordinates, new_bc,
                 new_id, new_edges, new_xy, &error);
      *Number_of_Bnd_Edges = n_edges;
      *Number_of_Nodes = n_nodes;
      if (error != 0)
        status = ug_error(102113, "unable to allocate required memory");
    }
  } else if (meval != 0 && dftr2_get_ext_eval_type() == 2) {
    const INT_ initial = *Number_of_Bnd_Edges;
    // Caps the number of passes at the initial edge count, with at least one pass. Starting from 5
    // edges, last_pass is 4 and up to 5 passes run; starting from 0 or 1 edge, only pass 0 runs.
    const INT_ last_pass = initial < 2 ? 0 : initial - 1;
    // Each pass evaluates the spacing at the present boundary nodes and regenerates the edges from
    // it. New nodes sample the evaluator at places the previous pass did not see, which is why a
    // single pass may not be enough.
    for (INT_ pass = 0; status == 0 && pass <= last_pass; ++pass) {
      const INT_ n = *Number_of_Bnd_Edges;
      INT_ nb = 0;
      ug2_nnodeb(n, &nb, *Bnd_Edge_Connectivity);
      // One error variable covers all the allocations below and is tested once after the last. The
      // flag copies are made only if the caller has such arrays, so a null bc or id here is not in
      // itself a failure.
      INT_ error = 0;
      INT_ *bc =
          *Bnd_Edge_Grid_BC_Flag ? ug_alloc_array<INT_>(&error, static_cast<std::size_t>(n) + 1) : nullptr;
      INT_ *id = *Bnd_Edge_ID_Flag ? ug_alloc_array<INT_>(&error, static_cast<std::size_t>(n) + 1) : nullptr;
      INT_ *edges = ug_alloc_array<INT_>(&error, 2 * (static_cast<std::size_t>(n) + 1));
      double *xy = ug_alloc_array<double>(&error, 2 * (static_cast<std::size_t>(nb) + 1));
      double *df = ug_alloc_array<double>(&error, static_cast<std::size_t>(nb) + 1);
      // Three metric values are held per node, and the evaluator sees them as DFTR2_Met records.
      // Without mmet the pointer stays null and only the scalar spacing is passed on.
      double *met =
          mmet != 0 ? ug_alloc_array<double>(&error, 3 * (static_cast<std::size_t>(nb) + 1)) : nullptr;
      INT_ *hint = ug_alloc_array<INT_>(&error, static_cast<std::size_t>(nb) + 1);
      if (error != 0) {
        status = ug_error(102113, "unable to allocate required memory");
      } else {
        if (bc)
          std::copy(*Bnd_Edge_Grid_BC_Flag, *Bnd_Edge_Grid_BC_Flag + n + 1, bc);
        if (id)
          std::copy(*Bnd_Edge_ID_Flag, *Bnd_Edge_ID_Flag + n + 1, id);
        // Both arrays hold two values per entry and include the unused entry 0, hence 2 * (n + 1)
        // and 2 * (nb + 1) values. For 4 edges that is 10 integers.
        std::copy(*Bnd_Edge_Connectivity, *Bnd_Edge_Connectivity + 2 * (n + 1), edges);
        std::copy(*Coordinates, *Coordinates + 2 * (nb + 1), xy);
        std::fill(df, df + nb + 1, 0.0);
        // Every node starts with hint 1. The hints are rebuilt in each pass because the node set,
        // and with it the length of the array, changes.
        std::fill(hint, hint + nb + 1, 1);
        status = dftr2_eval_n(nb, hint, xy, df, nullptr, reinterpret_cast<DFTR2_Met *>(met));
      }
      if (status == 0) {
        INT_ n_edges = 0, n_nodes = 0;
        INT_ *new_bc = nullptr, *new_id = nullptr, *new_edges = nullptr;
        double *v1 = nullptr, *v2 = nullptr, *vec = nullptr, *new_xy = nullptr;
        status = egen_new_bnd_edge_grid(flag_inner, n, nb, 2, 0, &n_edges, angdbe, cdfn, &n_nodes, bc, id,
                                        edges, &new_bc, &new_id, &new_edges, nullptr, df, nullptr, met,
                                        nullptr, xy, &v1, &v2, &vec, &new_xy);
        if (status == 0) {
          take_edges(n_edges, Bnd_Edge_Grid_BC_Flag, Bnd_Edge_ID_Flag, Bnd_Edge_Connectivity, Coordinates,
                     new_bc, new_id, new_edges, new_xy, &error);
          *Number_of_Bnd_Edges = n_edges;
          *Number_of_Nodes = n_nodes;
          // error was still 0 when the generator was called, so a nonzero value here can only come
          // from the BC flag allocation in take_edges.
          if (error != 0)
            status = ug_error(102113, "unable to allocate required memory");
          if (Message_Flag == 1)
            molv2_message(11, n_edges, n_nodes);
        }
      }
      // The working copies are freed in every pass, also after a failed allocation or evaluation.
      // The regenerated arrays are not among them; they already belong to the caller.
      for (INT_ *p : {bc, id, edges, hint})
        ug_free(p);
      for (double *p : {xy, df, met})
        ug_free(p);
      // n is the edge count before this pass, so the loop ends once a pass adds no edges. Pass 0
      // is exempt. Starting with 4 edges, counts of 10, 16 and 16 after three passes end the loop
      // at pass 2, although pass 3 would be allowed.
      if (status == 0 && pass > 0 && *Number_of_Bnd_Edges <= n)
        break;
    }
    dftr2_eval_free();
  }
  if (status != 0) {
    if (Message_Flag != 0)
      molv2_message(-999, 0, 0);
    return status;
  }
  if (Message_Flag == 1) {
    molv2_message(11, *Number_of_Bnd_Edges, *Number_of_Nodes);
    molv2_message(900, 0, 0);
  }
  return 0;
}

// Moves the caller's arrays into a grid record, runs the meshing steps on it, and moves the
// results back. Every step is skipped once status is nonzero, but the way back is shared by
// success and failure. During the run the caller's pointers may be stale, so nothing in between
// may use them.
int molv2_grid_generator_i(INT_ Message_Flag, INT_ *Number_of_Bnd_Edges, INT_ *Number_of_Nodes,
                           INT_ *Number_of_Quads, INT_ *Number_of_Trias, INT_ *Number_of_BG_Nodes,
                           INT_ *Number_of_BG_Trias, INT_ *Number_of_Source_Nodes,
                           INT_ **Bnd_Edge_Connectivity, INT_ **Bnd_Edge_Error_Flag,
                           INT_ **Bnd_Edge_Grid_BC_Flag, INT_ **Bnd_Edge_ID_Flag, INT_ **Tria_Neighbors,
                           INT_ **Quad_Connectivity, INT_ **Tria_Connectivity, INT_ **BG_Tria_Neighbors,
                           INT_ **BG_Tria_Connectivity, double **Coordinates, double *Initial_Normal_Spacing,
                           double **BG_Coordinates, double **BG_Node_Spacing, double **BG_Node_Metric,
                           double **Source_Coordinates, double **Source_Spacing, double **Source_Metric,
                           UG_Param_Struct *param)
{
  if (Message_Flag == -1)
    molv2_message(990, 0, 0);
  else if (Message_Flag == 1)
    molv2_message(999, 0, 0);
  // Cleared first so that the caller gets null on every path that does not hand out neighbours,
  // including the early return below.
  if (Tria_Neighbors)
    *Tria_Neighbors = nullptr;

  MOLV2_Grid_Struct *g = nullptr;
  MOLV2_Work_Struct *w = nullptr;
  int status = molv2_malloc_gg(
      Message_Flag, *Number_of_Bnd_Edges, *Number_of_Trias, *Number_of_Nodes, *Number_of_Quads,
      *Number_of_BG_Nodes, *Number_of_BG_Trias, *Number_of_Source_Nodes, *Bnd_Edge_Grid_BC_Flag,
      *Bnd_Edge_ID_Flag, *Bnd_Edge_Error_Flag, *Bnd_Edge_Connectivity, *Tria_Connectivity, *Quad_Connectivity,
      Initial_Normal_Spacing, *Coordinates, *BG_Tria_Neighbors, *BG_Tria_Connectivity, *BG_Node_Spacing,
      *BG_Node_Metric, *BG_Coordinates, *Source_Spacing, *Source_Metric, *Source_Coordinates, param, &g);
  // Without a record there is nothing to copy back, so the caller's pointers and counts stay as
  // they were.
  if (!g)
    return status;
  if (status == 0)
    status = molv2_malloc_work(Message_Flag, -1, g, &w, param);
  const INT_ m0 = ug_get_int_param_or("mbackgen", 0, param);
  INT_ m1 = m0;
  if (status == 0) {
    INT_ estimate = 0;
    status = molv2_inl(Message_Flag, &estimate, g, w, param);
    if (status == 0 && Message_Flag == 1)
      molv2_message(900, 0, 0);
    // Read again after molv2_inl, so that a value changed during that step decides what follows.
    // m0 keeps the mode as requested and is needed later for the neighbour hand-over.
    m1 = ug_get_int_param_or("mbackgen", 0, param);
    // Only mode 0 goes on to generate the mesh; any other mode ends with what molv2_inl produced.
    // The grid arrays are resized to the estimate first, then the work arrays are set up for the
    // resized grid, and only then can molv2_fgen run.
    if (status == 0 && m1 == 0) {
      status = molv2_realloc_gg(Message_Flag, estimate, 0, 0, g);
      if (status == 0)
        status = molv2_malloc_work(Message_Flag, 1, g, &w, param);
      if (status == 0)
        status = molv2_fgen(Message_Flag, g, w, param);
      if (status == 0 && Message_Flag == 1)
        molv2_message(900, 0, 0);
      if (status == 0)
        status = molv2_qual(Message_Flag, g, w, param);
      if (status == 0 && Message_Flag == 1)
        molv2_message(900, 0, 0);
      if (status == 0)
        status = molv2_ier(Message_Flag, g, w, param);
    }
  }

  // Everything the record holds goes back to the caller, also after an
  // error, so that no caller keeps a pointer the run has moved or freed.
  *Number_of_Bnd_Edges = g->Number_of_Bnd_Edges;
  *Number_of_Nodes = g->Number_of_Nodes;
  *Number_of_Quads = g->Number_of_Quads;
  *Number_of_Trias = g->Number_of_Trias;
  *Number_of_BG_Nodes = g->Number_of_BG_Nodes;
  *Number_of_BG_Trias = g->Number_of_BG_Trias;
  *Number_of_Source_Nodes = g->Number_of_Source_Nodes;
  *Bnd_Edge_Connectivity = g->Bnd_Edge_Connectivity;
  *Bnd_Edge_Error_Flag = g->Bnd_Edge_Error_Flag;
  *Bnd_Edge_Grid_BC_Flag = g->Bnd_Edge_Grid_BC_Flag;
  *Bnd_Edge_ID_Flag = g->Bnd_Edge_ID_Flag;
  *Quad_Connectivity = g->Quad_Connectivity;
  *Tria_Connectivity = g->Tria_Connectivity;
  *BG_Tria_Neighbors = g->BG_Tria_Neighbors;
  *BG_Tria_Connectivity = g->BG_Tria_Connectivity;
  *Coordinates = g->Coordinates;
  *BG_Coordinates = g->BG_Coordinates;
  *BG_Node_Spacing = g->BG_Node_Spacing;
  *BG_Node_Metric = g->BG_Node_Metric;
  *Source_Coordinates = g->Source_Coordinates;
  *Source_Spacing = g->Source_Spacing;
  *Source_Metric = g->Source_Metric;
  // Only a run requested with mbackgen 4 gives its triangle neighbours away.
  if (status == 0 && m0 == 4 && Tria_Neighbors) {
    *Tria_Neighbors = g->Tria_Neighbors;
    // The record must forget the array, or molv2_free_gg would still hold a pointer to memory the
    // caller now owns.
    g->Tria_Neighbors = nullptr;
  }

  // Writes the node spacing or metric of the finished grid. This has to happen before the record
  // is freed, since neither array is returned to the caller. A failed write makes the whole call
  // fail, although the grid has already been handed back.
  if (status == 0 && ug_get_int_param_or("mw_func", 0, param) != 0 && m1 == 0) {
    std::string case_name;
    ug_case_name(case_name);
    const bool sfunc = ug_get_int_param_or("mw_func_type", 0, param) == 1;
    // For a case named wing this gives wing.out.b8.sfunc when mw_func_type is 1, and wing.out.solb
    // otherwise.
    const std::string name = ug_sprintf("%s%s", case_name.c_str(), sfunc ? ".out.b8.sfunc" : ".out.solb");
    const char df_label[21] = "df", met_label[21] = "met"; // 21-character label fields
    if (ug_get_int_param_or("mmet", 0, param) == 0)
      status = ru3_write_func_file(name, Message_Flag, 2, g->Number_of_Nodes, 1, 0, 0, 0, df_label, nullptr,
                                   nullptr, nullptr, g->Node_Spacing, nullptr, nullptr, nullptr);
    else
      status = ru3_write_func_file(name, Message_Flag, 2, g->Number_of_Nodes, 0, 0, 0, 1, nullptr, nullptr,
                                   nullptr, met_label, nullptr, nullptr, nullptr, g->Node_Metric);
  }
  molv2_free_work(w);
  // The pointers copied back above are still in the record but belong to the caller now, so
  // molv2_free_gg has to leave those arrays alone.
  molv2_free_gg(g);
  if (status == 0 && Message_Flag == 1)
    molv2_message(900, 0, 0);
  if (status != 0) {
    if (Message_Flag != 0)
      molv2_message(-999, 0, 0);
    return status;
  }
  if (Message_Flag > 0)
    molv2_message(0, *Number_of_Trias, *Number_of_Nodes);
  if (Message_Flag == -1)
    ug_message(ug_sprintf("MOLV2    : Nodes, Trias,Quads=%10i%10i%10i", static_cast<int>(*Number_of_Nodes),
                          static_cast<int>(*Number_of_Trias), static_cast<int>(*Number_of_Quads)));
  if (Message_Flag != 0)
    molv2_message(-998, 0, 0);
  return 0;
}

// Meshes the domain around a quad core. A preliminary run supplies a triangulation if there is no
// background grid; fyx2_mesh_generator then builds the core and sorts the remaining boundary edges
// into groups. Each group is meshed by its own run and joined to the core. Without groups, the
// domain is meshed in a single run. The caller ends up with either the joined grid or, if a group
// fails, the kept boundary.
int molv2_grid_generator_fyx(INT_ Message_Flag, INT_ *Number_of_Bnd_Edges, INT_ *Number_of_Nodes,
                             INT_ *Number_of_Quads, INT_ *Number_of_Trias, INT_ *Number_of_BG_Nodes,
                             INT_ *Number_of_BG_Trias, INT_ *Number_of_Source_Nodes,
                             INT_ **Bnd_Edge_Connectivity, INT_ **Bnd_Edge_Error_Flag,
                             INT_ **Bnd_Edge_Grid_BC_Flag, INT_ **Bnd_Edge_ID_Flag, INT_ **Tria_Neighbors,
                             INT_ **Quad_Connectivity, INT_ **Tria_Connectivity, INT_ **BG_Tria_Neighbors,
                             INT_ **BG_Tria_Connectivity, double **Coordinates, double **BG_Coordinates,
                             double **BG_Node_Spacing, double **BG_Node_Metric, double **Source_Coordinates,
                             double **Source_Spacing, double **Source_Metric, UG_Param_Struct *param)
{
  std::string case_name;
  ug_case_name(case_name);
  INT_ *own_neighbors = nullptr;
  // The core generator needs the neighbours even if the caller did not ask for them, so a local
  // pointer stands in. They are released before the groups are meshed, so a caller who passes an
  // address gets null back.
  INT_ **neighbors = Tria_Neighbors ? Tria_Neighbors : &own_neighbors;
  // One meshing run on the current arrays.
  auto run = [&](INT_ **run_neighbors) {
    return molv2_grid_generator_i(
        Message_Flag, Number_of_Bnd_Edges, Number_of_Nodes, Number_of_Quads, Number_of_Trias,
        Number_of_BG_Nodes, Number_of_BG_Trias, Number_of_Source_Nodes, Bnd_Edge_Connectivity,
        Bnd_Edge_Error_Flag, Bnd_Edge_Grid_BC_Flag, Bnd_Edge_ID_Flag, run_neighbors, Quad_Connectivity,
        Tria_Connectivity, BG_Tria_Neighbors, BG_Tria_Connectivity, Coordinates, nullptr, BG_Coordinates,
        BG_Node_Spacing, BG_Node_Metric, Source_Coordinates, Source_Spacing, Source_Metric, param);
  };
  int status = 0;
  if (*Number_of_BG_Trias == 0) {
    const INT_ m_fyx = ug_get_int_param_or("m_fyx", 0, param), ngen = ug_get_int_param_or("ngen", 0, param),
               nqual = ug_get_int_param_or("nqual", 0, param);
    // Mode 4 makes the run stop before molv2_fgen and hand out the triangle neighbours. ngen and
    // nqual are set to 0 for this run only.
    ug_set_int_param("mbackgen", 4, param);
    ug_set_int_param("ngen", 0, param);
    ug_set_int_param("nqual", 0, param);
    status = run(neighbors);
    // The parameters are put back before status is examined, so the failure return leaves them in
    // order too. mbackgen becomes 0 rather than its earlier value, because the later runs must
    // generate a full mesh.
    ug_set_int_param("mbackgen", 0, param);
    ug_set_int_param("m_fyx", m_fyx, param);
    ug_set_int_param("ngen", ngen, param);
    ug_set_int_param("nqual", nqual, param);
    // The input is checked again because the preliminary run may have replaced both the grid and
    // the background arrays.
    if (status == 0)
      status = molv2_chki(Message_Flag, *Number_of_Bnd_Edges, *Number_of_Nodes, *Number_of_Trias,
                          *Number_of_BG_Nodes, *Number_of_BG_Trias, *Number_of_Source_Nodes,
                          *Bnd_Edge_Connectivity, Bnd_Edge_Error_Flag, *Bnd_Edge_Grid_BC_Flag,
                          *Tria_Connectivity, BG_Tria_Neighbors, *BG_Tria_Connectivity, *Coordinates,
                          *BG_Coordinates, *BG_Node_Spacing, *BG_Node_Metric, param);
    if (status != 0) {
      release(neighbors);
      return status;
    }
  }

  INT_ ngroups = 0, core_edges = 0, core_nodes = 0, core_quads = 0;
  INT_ *group = nullptr, *core_bc = nullptr, *core_id = nullptr, *core_edge = nullptr, *core_quad = nullptr;
  double *core_xy = nullptr;
  status =
      fyx2_mesh_generator(Message_Flag, Number_of_Bnd_Edges, *Number_of_Trias, Number_of_Nodes, &ngroups,
                          &core_edges, &core_nodes, &core_quads, Bnd_Edge_Grid_BC_Flag, Bnd_Edge_ID_Flag,
                          Bnd_Edge_Error_Flag, &group, Bnd_Edge_Connectivity, *neighbors, *Tria_Connectivity,
                          &core_bc, &core_id, &core_edge, &core_quad, Coordinates, &core_xy, param);

  // The domain triangulation has served; only the boundary stays.
  *Number_of_Quads = 0;
  *Number_of_Trias = 0;
  release(neighbors);
  release(Quad_Connectivity);
  release(Tria_Connectivity);
  if (status == 0 && ngroups == 0) {
    // No core: the domain is meshed in one run from its boundary.
    for (INT_ *p : {group, core_bc, core_id, core_edge, core_quad})
      ug_free(p);
    ug_free(core_xy);
    // The interior nodes of the dropped triangulation no longer count, so the node count is
    // derived anew from the boundary edges alone.
    ug2_nnodeb(*Number_of_Bnd_Edges, Number_of_Nodes, *Bnd_Edge_Connectivity);
    return run(nullptr);
  }

  // Kept boundary-edge set.
  const INT_ kept_edges = *Number_of_Bnd_Edges, kept_nodes = *Number_of_Nodes;
  // Ownership of the boundary moves to the kept pointers and the caller's pointers are cleared.
  // The group runs reuse the caller's pointers for their own grids, and the kept set remains
  // intact as the source for each extraction and as the fallback after an error.
  INT_ *kept_bc = *Bnd_Edge_Grid_BC_Flag, *kept_id = *Bnd_Edge_ID_Flag, *kept_edge = *Bnd_Edge_Connectivity;
  double *kept_xy = *Coordinates;
  *Bnd_Edge_Grid_BC_Flag = *Bnd_Edge_ID_Flag = *Bnd_Edge_Connectivity = nullptr;
  *Coordinates = nullptr;
  *Number_of_Bnd_Edges = *Number_of_Nodes = 0;

  const INT_ mw_fyx = ug_get_int_param_or("mw_fyx", 0, param),
             nnpbchk = ug_get_int_param_or("nnpbchk", 0, param);
  const double bdfmchk = ug_get_double_param_or("bdfmchk", 0.0, param),
               gtol_ic = ug_get_double_param_or("gtol_ic", 0.0, param);
  INT_ acc_trias = 0;
  INT_ *acc_tria = nullptr;
  // If the core generator failed, status is already nonzero, no group is meshed, and control goes
  // straight to the clean-up below.
  for (INT_ i = 1; status == 0 && i <= ngroups; ++i) {
    // Each group gets its own case name, for example wing.2 for group 2, so files named after the
    // case do not overwrite those of another group.
    ug_set_case_name(ug_sprintf("%s.%i", case_name.c_str(), static_cast<int>(i)).c_str());
    INT_ n_edges = 0, n_nodes = 0;
    // Picks the edges marked i in group out of the kept set and makes them the caller's current
    // boundary, which run then meshes.
    status = ug2_extract_edge(i, kept_edges, kept_nodes, &n_edges, &n_nodes, kept_bc, kept_id, group,
                              kept_edge, Bnd_Edge_Grid_BC_Flag, Bnd_Edge_ID_Flag, Bnd_Edge_Connectivity,
                              nullptr, nullptr, kept_xy, nullptr, nullptr, Coordinates);
    *Number_of_Bnd_Edges = n_edges;
    *Number_of_Nodes = n_nodes;
    if (status == 0 && mw_fyx != 0) {
      std::string name;
      ug_case_name(name);
      status = ug2_write_grid_file(name + ".FYX2b.b8.ugrid", Message_Flag, n_edges, n_nodes, 0, 0,
                                   *Bnd_Edge_Connectivity, nullptr, *Bnd_Edge_ID_Flag, nullptr, nullptr,
                                   *Coordinates, nullptr, nullptr);
    }
    if (status == 0) {
      molv2_message(-1, 0, i);
      status = run(nullptr);
    }
    // Joins the group's grid to the accumulated one. core_* starts as the quad core and grows with
    // each group, while the triangles gather in acc_tria, which starts empty. The order matters:
    // the next extraction reuses the caller's pointers, so a group has to be joined before it.
    if (status == 0)
      status = static_cast<int>(qtb_glue(
          0, 1, Message_Flag, nnpbchk, &core_edges, &core_nodes, bdfmchk, gtol_ic, &core_quads, &acc_trias,
          Number_of_Bnd_Edges, Number_of_Nodes, Number_of_Quads, Number_of_Trias, &core_bc, &core_id,
          &core_edge, &core_quad, &acc_tria, Bnd_Edge_Grid_BC_Flag, Bnd_Edge_ID_Flag, Bnd_Edge_Connectivity,
          Quad_Connectivity, Tria_Connectivity, &core_xy, Coordinates));
  }
  // Restored before status is examined, so the caller's case name also survives a failed group.
  ug_set_case_name(case_name.c_str());

  // The caller's current arrays are a group's leftovers (or nothing).
  release(Bnd_Edge_Grid_BC_Flag);
  release(Bnd_Edge_ID_Flag);
  release(Bnd_Edge_Connectivity);
  release(Quad_Connectivity);
  release(Tria_Connectivity);
  release(Coordinates);
  // After a failure the partly joined grid is dropped and the caller gets the kept boundary back
  // with no quads or triangles, so its pointers and counts match again.
  if (status != 0) {
    for (INT_ *p : {core_bc, core_id, core_edge, core_quad, acc_tria})
      ug_free(p);
    ug_free(core_xy);
    *Bnd_Edge_Grid_BC_Flag = kept_bc;
    *Bnd_Edge_ID_Flag = kept_id;
    *Bnd_Edge_Connectivity = kept_edge;
    *Coordinates = kept_xy;
    *Number_of_Bnd_Edges = kept_edges;
    *Number_of_Nodes = kept_nodes;
    *Number_of_Quads = *Number_of_Trias = 0;
  } else {
    // Has to run before the kept arrays are freed, because the lookup reads the domain edges,
    // coordinates and IDs from them.
    restore_domain_ids(core_edges, core_edge, core_xy, core_id, kept_edges, kept_edge, kept_xy, kept_id);
    for (INT_ *p : {kept_bc, kept_id, kept_edge})
      ug_free(p);
    ug_free(kept_xy);
    *Bnd_Edge_Grid_BC_Flag = core_bc;
    *Bnd_Edge_ID_Flag = core_id;
    *Bnd_Edge_Connectivity = core_edge;
    *Quad_Connectivity = core_quad;
    *Tria_Connectivity = acc_tria;
    *Coordinates = core_xy;
    *Number_of_Bnd_Edges = core_edges;
    *Number_of_Nodes = core_nodes;
    *Number_of_Quads = core_quads;
    *Number_of_Trias = acc_trias;
  }
  ug_free(group);
  return status;
}

// Reads the parameters, checks the input, regenerates the boundary edges if requested, and then
// picks one of the two meshing routes. Each stage runs only if the ones before it succeeded, while
// the parameters and evaluator data are cleaned up at the end in either case.
int molv2_grid_generator(INT_ argc, char **argv, INT_ Message_Flag, INT_ *Number_of_Bnd_Edges,
                         INT_ *Number_of_Nodes, INT_ *Number_of_Quads, INT_ *Number_of_Trias,
                         INT_ *Number_of_BG_Bnd_Edges, INT_ *Number_of_BG_Nodes, INT_ *Number_of_BG_Trias,
                         INT_ *Number_of_Source_Nodes, INT_ **Bnd_Edge_Grid_BC_Flag, INT_ **Bnd_Edge_ID_Flag,
                         INT_ **Bnd_Edge_Error_Flag, INT_ **Bnd_Edge_Connectivity, INT_ **Quad_Connectivity,
                         INT_ **Tria_Connectivity, INT_ **BG_Bnd_Edge_ID_Flag,
                         INT_ **BG_Bnd_Edge_Connectivity, INT_ **BG_Tria_Connectivity,
                         double *Initial_Normal_Spacing, double **Coordinates, double **BG_Node_Spacing,
                         double **BG_Node_Metric, double **BG_Coordinates, double **Source_Spacing,
                         double **Source_Metric, double **Source_Coordinates)
{
  // The program code and the initialising functions have to be registered before
  // ug_set_prog_param, which builds the parameter set from them and the arguments.
  ug_set_prog_param_code(UG_PROG_MOLV2);
  ug_set_prog_param_function1(ug_initialize_molv_param);
  ug_set_prog_param_function2(molv2_initialize_param);
  ug_set_prog_param_function2(fyx2_initialize_param);
  UG_Param_Struct *param = nullptr;
  const INT_ param_status = ug_set_prog_param(argv, argc, 1, 0, 0, &param);
  if (param_status != 0) {
    ug_free_param(param);
    return static_cast<int>(param_status);
  }
  INT_ mmsg = Message_Flag;
  // A value given for mmsg takes precedence over Message_Flag. If the lookup does not report 1,
  // the argument is put back, whatever the call left in mmsg.
  if (ug_get_int_param("mmsg", &mmsg, param) != 1)
    mmsg = Message_Flag;
  ug_set_byte_order(ug_get_byte_order());

  int status = 0;
  // The background grid is renumbered before anything reads it, so the check, the edge
  // regeneration and the meshing all work with the same node order.
  if (*Number_of_BG_Nodes > 0)
    status = static_cast<int>(ug2_reorderb2(*Number_of_BG_Nodes, *Number_of_BG_Bnd_Edges, *Number_of_BG_Trias,
                                            0, *BG_Bnd_Edge_Connectivity, *BG_Tria_Connectivity, nullptr,
                                            *BG_Node_Spacing, *BG_Node_Metric, *BG_Coordinates));
  // The background neighbours are made by the spacing evaluator and belong
  // to it.
  INT_ *bg_neighbors = nullptr;
  if (status == 0)
    status =
        molv2_chki(mmsg, *Number_of_Bnd_Edges, *Number_of_Nodes, *Number_of_Trias, *Number_of_BG_Nodes,
                   *Number_of_BG_Trias, *Number_of_Source_Nodes, *Bnd_Edge_Connectivity, Bnd_Edge_Error_Flag,
                   *Bnd_Edge_Grid_BC_Flag, *Tria_Connectivity, &bg_neighbors, *BG_Tria_Connectivity,
                   *Coordinates, *BG_Coordinates, *BG_Node_Spacing, *BG_Node_Metric, param);
  // Both values are read now because the core route overwrites mbackgen in the parameter set, and
  // because mbackgen is still needed after that set has been freed.
  const INT_ mbackgen = ug_get_int_param_or("mbackgen", 0, param),
             m_fyx = ug_get_int_param_or("m_fyx", 0, param);
  if (status == 0)
    status = molv2_new_bnd_edge_grid(mmsg, Number_of_Bnd_Edges, *Number_of_Trias, Number_of_Nodes,
                                     *Number_of_BG_Bnd_Edges, *Number_of_BG_Trias, *Number_of_BG_Nodes,
                                     Bnd_Edge_Grid_BC_Flag, Bnd_Edge_ID_Flag, Bnd_Edge_Connectivity, nullptr,
                                     *BG_Bnd_Edge_ID_Flag, *BG_Bnd_Edge_Connectivity, Coordinates,
                                     *BG_Node_Spacing, *BG_Node_Metric, *BG_Coordinates, param);
  if (status == 0) {
    INT_ bg_nodes = *Number_of_BG_Nodes;
    // The quad core route is taken only if m_fyx is set and mbackgen is neither 1 nor 3.
    // Initial_Normal_Spacing reaches only the direct route; the core route runs without it.
    if (m_fyx != 0 && mbackgen != 1 && mbackgen != 3)
      status = molv2_grid_generator_fyx(
          mmsg, Number_of_Bnd_Edges, Number_of_Nodes, Number_of_Quads, Number_of_Trias, &bg_nodes,
          Number_of_BG_Trias, Number_of_Source_Nodes, Bnd_Edge_Connectivity, Bnd_Edge_Error_Flag,
          Bnd_Edge_Grid_BC_Flag, Bnd_Edge_ID_Flag, nullptr, Quad_Connectivity, Tria_Connectivity,
          &bg_neighbors, BG_Tria_Connectivity, Coordinates, BG_Coordinates, BG_Node_Spacing, BG_Node_Metric,
          Source_Coordinates, Source_Spacing, Source_Metric, param);
    else
      status = molv2_grid_generator_i(
          mmsg, Number_of_Bnd_Edges, Number_of_Nodes, Number_of_Quads, Number_of_Trias, &bg_nodes,
          Number_of_BG_Trias, Number_of_Source_Nodes, Bnd_Edge_Connectivity, Bnd_Edge_Error_Flag,
          Bnd_Edge_Grid_BC_Flag, Bnd_Edge_ID_Flag, nullptr, Quad_Connectivity, Tria_Connectivity,
          &bg_neighbors, BG_Tria_Connectivity, Coordinates, Initial_Normal_Spacing, BG_Coordinates,
          BG_Node_Spacing, BG_Node_Metric, Source_Coordinates, Source_Spacing, Source_Metric, param);
    *Number_of_BG_Nodes = bg_nodes;
  }
  ug_free_param(param);
  // The evaluator data outlive this call only after a successful run with mbackgen 1 or 3. A
  // failed run in those modes, or any run in another mode, frees them here.
  if (!(status == 0 && (mbackgen == 1 || mbackgen == 3)))
    dftr2_eval_free();
  return status;
}
