// Driver of the interior quad core: checks the domain triangulation and its
// boundary, plans and flags the levels, builds and joins the core mesh, and
// hands back the core with the boundary of the gap and its groups.
#include "fyx2_internal.h"
#include "ug2.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace
{

// The steps after the records exist; FYX2_NO_CORE when the domain has no
// usable core.
int build(INT_ mmsg, INT_ mw_fyx, INT_ nnpbchk, double bdfmchk, double gtol_ic, FYX2_BMesh_Struct *b,
          FYX2_Srch_Struct *s, FYX2_IC_Struct **ic)
{
  // Edge directions come first: the normals that fyx2_set_length_scale derives from the edges
  // point into the domain only when the domain lies on their left.
  int status = fyx2_reorder_bnd(b, s);
  if (status == 0)
    status =
        fyx2_set_bnd_obj_map(mmsg, b->Number_of_Bnd_Edges, &b->Number_of_Bnd_Objects, b->Number_of_Bnd_Nodes,
                             b->Bnd_Edge_Object, b->Bnd_Edge_Connectivity, b->Coordinates);
  // Creates the level records behind ic. They belong to the caller of build, which releases them
  // on every outcome, so the early returns below need no cleanup.
  if (status == 0)
    status = fyx2_set_length_scale(mmsg, b, ic);
  if (status != 0)
    return status;
  // The order matters: the base flags are set, then cells with their centre outside the domain are
  // taken out, and only then does refinement start from what is left.
  fyx2_set_flag(mmsg, b, *ic);
  fyx2_set_flag_inside(*ic, s);
  status = fyx2_set_ref_flag(mmsg, mw_fyx, b, *ic, s);
  if (status == 0)
    status = fyx2_set_node_map(*ic);
  if (status != 0)
    return status;
  // fyx2_set_node_map has just stored the quad counts. The sum covers the walked levels only, the
  // same ones that the mesh steps below use.
  INT_ quads = 0;
  fyx2_walk_levels(*ic, [&](INT_ k) {
    quads += (*ic)[k].Number_of_Quads;
    return true;
  });
  // Leaves before any mesh data is built; the driver reports this as a successful run with 0
  // groups.
  if (quads == 0)
    return FYX2_NO_CORE;
  fyx2_set_mesh_data(mmsg, *ic);
  // Edges, loops and labels are set per level and so must be complete before the join, which
  // merges the level meshes into entry 0.
  status = fyx2_set_ref_bnd_data(mmsg, b, *ic);
  if (status != 0)
    return status;
  fyx2_set_ref_bnd_obj_map(b, *ic);
  status = fyx2_glue_mesh_data(mmsg, nnpbchk, *ic, bdfmchk, gtol_ic);
  if (status == 0)
    status = fyx2_set_bnd_data(mmsg, nnpbchk, b, *ic, bdfmchk, gtol_ic);
  // Written last, and only on success, since the file shows the joined core.
  if (status == 0 && mw_fyx != 0)
    fyx2_write_ugrid_file2(mmsg, b, *ic);
  return status;
}

} // namespace

// Runs the checks, creates the records, calls build and then either hands over the results or
// restores the caller's boundary. All paths after the setup meet at the same release of the
// records, and a domain without a usable core returns 0 with zero core counts and null core
// arrays.
int fyx2_mesh_generator(INT_ mmsg, INT_ *Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ *Number_of_Nodes,
                        INT_ *Number_of_Groups, INT_ *Number_of_Core_Bnd_Edges, INT_ *Number_of_Core_Nodes,
                        INT_ *Number_of_Core_Quads, INT_ **Bnd_Edge_Grid_BC_Flag, INT_ **Bnd_Edge_ID_Flag,
                        INT_ **Bnd_Edge_Error_Flag, INT_ **Bnd_Edge_Group, INT_ **Bnd_Edge_Connectivity,
                        INT_ *Tria_Neighbors, INT_ *Tria_Connectivity, INT_ **Core_Bnd_Edge_Grid_BC_Flag,
                        INT_ **Core_Bnd_Edge_ID_Flag, INT_ **Core_Bnd_Edge_Connectivity,
                        INT_ **Core_Quad_Connectivity, double **Coordinates, double **Core_Coordinates,
                        UG_Param_Struct *param)
{
  if (mmsg == -1)
    fyx2_message(990, 0, 0, 0);
  else if (mmsg == 1)
    fyx2_message(999, 0, 0, 0);
  const INT_ mw_fyx = ug_get_int_param_or("mw_fyx", 0, param),
             nnpbchk = ug_get_int_param_or("nnpbchk", 0, param);
  const double bdfmchk = ug_get_double_param_or("bdfmchk", 0.0, param),
               cdfn = ug_get_double_param_or("cdfn_gap_ic", 0.0, param),
               csmin = ug_get_double_param_or("csmin", 0.0, param),
               gtol_ic = ug_get_double_param_or("gtol_ic", 0.0, param);
  double round_off = 0.0;
  ug_round_off_error(&round_off);
  // The tolerance is a power of the round-off error: with a round-off of 1e-16, a csmin of 0.5
  // gives 1e-8.
  const double tol = std::pow(round_off, csmin);

  *Number_of_Groups = 0;
  *Number_of_Core_Bnd_Edges = *Number_of_Core_Nodes = *Number_of_Core_Quads = 0;
  *Core_Bnd_Edge_Grid_BC_Flag = *Core_Bnd_Edge_ID_Flag = *Core_Bnd_Edge_Connectivity = nullptr;
  *Core_Quad_Connectivity = nullptr;
  *Core_Coordinates = nullptr;
  *Bnd_Edge_Group = nullptr;

  // The records start as null because the code from here on can reach the release at the end with
  // none, some or all of them created.
  int status = 0;
  FYX2_BMesh_Struct *b = nullptr;
  FYX2_Srch_Struct *s = nullptr;
  FYX2_IC_Struct *ic = nullptr;
  std::vector<INT_> given_edges;
  // Kept as the given edge count; the caller's value is replaced only on success.
  const INT_ ne = *Number_of_Bnd_Edges;
  // Without triangles, neighbours or boundary edges there is nothing to build on. The checks are
  // skipped and the run ends as one without a core, not as an error.
  const bool triangulated = Number_of_Trias > 0 && Tria_Neighbors && Tria_Connectivity && ne > 0;
  if (triangulated) {
    status = ug2_chk(mmsg, 0, Number_of_Trias, *Number_of_Nodes, Tria_Neighbors, Tria_Connectivity, tol,
                     *Coordinates);
    // ug2_chkbedge below takes this array, so it is created and cleared when the caller has none.
    if (status == 0 && !*Bnd_Edge_Error_Flag) {
      INT_ error = 0;
      *Bnd_Edge_Error_Flag = ug_alloc_array<INT_>(&error, static_cast<std::size_t>(ne) + 1);
      if (error != 0)
        status = ug_error(102400, "unable to allocate required memory");
      else
        std::fill(*Bnd_Edge_Error_Flag, *Bnd_Edge_Error_Flag + ne + 1, 0);
    }
    if (status == 0)
      status = ug2_chkbedge(mmsg, 1, 1, 1, 1, ne, *Number_of_Nodes, *Bnd_Edge_Grid_BC_Flag,
                            *Bnd_Edge_Connectivity, *Bnd_Edge_Error_Flag, *Coordinates);
  }
  // The vectors used here and in the steps can throw. Turning that into a status lets control go
  // on to the restore and release code.
  try {
    // Copied before fyx2_reorder_bnd can turn edges in the caller's array. The size includes the
    // ignored entry 0: 3 edges take 8 values.
    if (triangulated && status == 0)
      given_edges.assign(*Bnd_Edge_Connectivity, *Bnd_Edge_Connectivity + 2 * (ne + 1));
    if (!triangulated)
      status = FYX2_NO_CORE;
    if (status == 0)
      status = fyx2_malloc_bmesh_struct(ne, *Bnd_Edge_Grid_BC_Flag, *Bnd_Edge_ID_Flag, Bnd_Edge_Error_Flag,
                                        *Bnd_Edge_Connectivity, *Coordinates, cdfn, &b);
    if (status == 0)
      status = fyx2_malloc_srch_struct(Number_of_Trias, *Number_of_Nodes, Tria_Neighbors, Tria_Connectivity,
                                       *Coordinates, tol, &s);
    if (status == 0)
      status = build(mmsg, mw_fyx, nnpbchk, bdfmchk, gtol_ic, b, s, &ic);
  } catch (const std::bad_alloc &) {
    status = ug_error(102403, "unable to allocate required memory");
  }

  // The caller takes over the final arrays. The node count now covers only the nodes of the gap
  // boundary, which replaces the given domain boundary.
  if (status == 0) {
    *Number_of_Bnd_Edges = b->Number_of_Bnd_Edges;
    *Number_of_Groups = b->Number_of_Groups;
    *Number_of_Nodes = b->Number_of_Bnd_Nodes;
    *Bnd_Edge_Grid_BC_Flag = b->Bnd_Edge_Grid_BC_Flag;
    *Bnd_Edge_ID_Flag = b->Bnd_Edge_ID_Flag;
    *Bnd_Edge_Error_Flag = b->Bnd_Edge_Error_Flag;
    *Bnd_Edge_Group = b->Bnd_Edge_Group;
    *Bnd_Edge_Connectivity = b->Bnd_Edge_Connectivity;
    *Coordinates = b->Coordinates;
    FYX2_IC_Struct &e0 = ic[0];
    *Number_of_Core_Bnd_Edges = e0.Number_of_Bnd_Edges;
    *Number_of_Core_Nodes = e0.Number_of_Nodes;
    *Number_of_Core_Quads = e0.Number_of_Quads;
    *Core_Bnd_Edge_Grid_BC_Flag = e0.Bnd_Edge_Grid_BC_Flag;
    *Core_Bnd_Edge_ID_Flag = e0.Bnd_Edge_ID_Flag;
    *Core_Bnd_Edge_Connectivity = e0.Bnd_Edge_Connectivity;
    *Core_Quad_Connectivity = e0.Quad_Connectivity;
    *Core_Coordinates = e0.Coordinates;
    // These arrays belong to the caller now; without the null pointers fyx2_free_ic_struct would
    // release them below.
    e0.Bnd_Edge_Grid_BC_Flag = e0.Bnd_Edge_ID_Flag = e0.Bnd_Edge_Connectivity = e0.Quad_Connectivity =
        nullptr;
    e0.Coordinates = nullptr;
  } else {
    // The caller's boundary arrays stay as they came (the core boundary is
    // joined to copies); only the error flags may have been resized.
    if (b)
      *Bnd_Edge_Error_Flag = b->Bnd_Edge_Error_Flag;
    // Undoes the turning of edges. The copy is empty when the run stopped before it was made, and
    // then no edge has been turned by fyx2_reorder_bnd.
    if (!given_edges.empty())
      std::copy(given_edges.begin(), given_edges.end(), *Bnd_Edge_Connectivity);
  }
  // Read before the records go, since the closing message still needs it; 0 when no levels were
  // planned.
  const INT_ planned = ic ? ic[0].nlevel : 0;
  fyx2_free_ic_struct(ic);
  fyx2_free_bmesh_struct(b);
  fyx2_free_srch_struct(s);

  // Only now does the internal result become a success: the branch above had to see it as nonzero,
  // so that the given boundary was put back instead of results being handed over.
  if (status == FYX2_NO_CORE)
    status = 0;
  if (mmsg != 0) {
    if (status != 0) {
      fyx2_message(-999, 0, 0, 0);
    } else {
      fyx2_message(0, *Number_of_Core_Nodes, *Number_of_Core_Quads, planned);
      fyx2_message(-998, 0, 0, 0);
    }
  }
  return status;
}
