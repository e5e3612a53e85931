// Optimal route of one surface definition: the boundary nodes are
// triangulated again in uv, and the mesh is generated directly on the
// surface with the uv-plane mesh of the definition as approximate surface
// (and its background surface grid, if any, for the spacing).

#include "molv4.h"
#include "molv4_gg.h"
#include "ug_param.h"

#include <cmath>

// Runs the stages of the optimal route on one definition and hands the finished grid back through
// the caller's pointers. The grid record g and work record w are set up first and filled by
// molv4_inl; the approximate surface and the optional background grid follow, and molv4_fgen uses
// them to generate the mesh, which is then rated and improved. A shared status lets each stage run
// only if the earlier ones succeeded, and all paths after the set-up meet in one hand-over and
// clean-up block.
int molv4_qtria_grid_opt(INT_ Message_Flag, INT_ *Number_of_Bnd_Edges, INT_ *Number_of_Trias,
                         INT_ *Number_of_Nodes, INT_ *Number_of_Quads, INT_ Number_of_Apx_Trias,
                         INT_ Number_of_Apx_Nodes, INT_ Number_of_BG_Trias, INT_ Number_of_BG_Nodes,
                         INT_ *Bnd_Edge_ID, INT_ **Bnd_Edge_Connectivity, INT_ **Tria_Connectivity,
                         INT_ **Quad_Connectivity, INT_ *Apx_Tria_Connectivity, INT_ *BG_Tria_Connectivity,
                         double **Node_UV, double **Node_XYZ, const double *Apx_UV, const double *Apx_XYZ,
                         double *BG_Spacing, double (*BG_Metric)[3], double *BG_UV, double *BG_XYZ,
                         UG_Param_Struct *param)
{
  (void)Number_of_Apx_Nodes;
  if (Message_Flag >= 1)
    molv4_message(999, 0, 0);
  if (Message_Flag == 2)
    ug_message(" ");
  ug_check_param(param);
  // The results of the lookups below are not tested, so a lookup that writes nothing leaves these
  // values in force.
  INT_ mmet = 0, mpp = 2, mquad = 0, nmnrealloc = 1000, nnpbeval = 10;
  double bdfmeval = 1, crealloc = 1.25, csmin = 0.5, ctol = 0.94, smin2 = 0.1;
  ug_get_int_param("mmet", &mmet, param);
  ug_get_int_param("mpp", &mpp, param);
  ug_get_int_param("mquad", &mquad, param);
  ug_get_int_param("nmnrealloc", &nmnrealloc, param);
  ug_get_int_param("nnpbeval", &nnpbeval, param);
  ug_get_double_param("bdfmeval", &bdfmeval, param);
  ug_get_double_param("crealloc", &crealloc, param);
  ug_get_double_param("csmin", &csmin, param);
  ug_get_double_param("ctol", &ctol, param);
  ug_get_double_param("smin2", &smin2, param);
  // A background needs both trias and nodes; if either count is 0 the flag is 0 and bg stays null.
  const INT_ bg_flag = Number_of_BG_Trias != 0 && Number_of_BG_Nodes != 0 ? -1 : 0;
  double eps = 0.0;
  ug_round_off_error(&eps);
  // Both are powers of the round-off, so a larger exponent gives a tighter tolerance. For an eps
  // of 2.2e-16, 0.5 gives about 1.5e-8 and 0.94 about 2e-15.
  const double tol_search = std::pow(eps, csmin), tol = std::pow(eps, ctol);
  *Number_of_Trias = 0;
  *Number_of_Quads = 0;

  // Starting from null lets the clean-up tell whether a grid record exists, whichever stage
  // failed.
  MOLV4_Grid_Struct *g = nullptr;
  MOLV4_Work_Struct *w = nullptr;
  MOLV4_Apx_Struct *apx = nullptr;
  MOLV4_BG_Struct *bg = nullptr;
  // The record resizes the id array in place; it works on a copy so that
  // the caller's array stays where it is.
  INT_ err = 0;
  INT_ *ids = ug_alloc_array<INT_>(&err, std::size_t(*Number_of_Bnd_Edges) + 1);
  if (err)
    return ug_error(102037, "unable to allocate required memory");
  for (INT_ i = 0; i <= *Number_of_Bnd_Edges; ++i)
    ids[i] = Bnd_Edge_ID[i];
  // The id copy goes in by address because it may be moved; the local pointer is therefore the one
  // to free at the end.
  int status = molv4_malloc_gg(mmet, Message_Flag, mquad, nmnrealloc, *Number_of_Bnd_Edges, *Number_of_Nodes,
                               crealloc, &ids, Bnd_Edge_Connectivity, Node_UV, Node_XYZ, &g);
  if (!status)
    status = molv4_malloc_work(bg_flag, mpp, mmet, Message_Flag, mquad, -1, Number_of_Apx_Trias, g, &w);
  if (!status) {
    status = molv4_inl(Message_Flag, g, w, param);
    if (!status && Message_Flag == 1)
      molv4_message(900, 0, 0);
  }
  // Second call on the same work record, with 1 in place of -1, made once the initial
  // triangulation exists.
  if (!status)
    status = molv4_malloc_work(bg_flag, mpp, mmet, Message_Flag, mquad, 1, Number_of_Apx_Trias, g, &w);
  if (!status)
    status = molv4_malloc_apx(Number_of_Apx_Trias, Number_of_Apx_Nodes, Apx_Tria_Connectivity, Apx_UV,
                              Apx_XYZ, &apx, tol_search, smin2, g, w);
  if (!status) {
    INT_ idef = 0;
    ug_get_int_param("idef_test", &idef, param);
    status = molv4_apx_set_face(idef, apx);
  }
  // Here mmet is passed by address and may change, whereas the grid and work records have already
  // taken it by value.
  if (!status && bg_flag)
    status = molv4_malloc_bg(bg_flag, &mmet, Number_of_BG_Trias, Number_of_BG_Nodes, nnpbeval,
                             BG_Tria_Connectivity, bdfmeval, tol_search, tol, BG_Spacing, BG_Metric, BG_UV,
                             BG_XYZ, &bg, g, w);
  if (!status) {
    status = molv4_fgen(Message_Flag, apx, bg, g, w, param);
    if (!status && Message_Flag == 1)
      molv4_message(900, 0, 0);
  }
  if (!status) {
    // Improvement comes last and is skipped if the quality step fails.
    status = molv4_qual(Message_Flag, apx, g, w, param);
    if (!status)
      status = molv4_face_improve(Message_Flag, apx, g, w, tol, molv4_turn_reach(param));
  }
  // Done on failure too, since the arrays may have moved while the grid grew and the caller's old
  // pointers could be stale.
  if (g) {
    // The grid is the caller's from here on, complete or partial.
    *Number_of_Bnd_Edges = g->Number_of_Bnd_Edges;
    *Number_of_Trias = g->Number_of_Trias;
    *Number_of_Nodes = g->Number_of_Nodes;
    *Number_of_Quads = g->Number_of_Quads;
    *Bnd_Edge_Connectivity = g->Bnd_Edge_Connectivity;
    *Tria_Connectivity = g->Tria_Connectivity;
    *Quad_Connectivity = g->Quad_Connectivity;
    *Node_UV = g->Node_UV;
    *Node_XYZ = g->Node_XYZ;
    // The caller now holds these two arrays, so the record must no longer refer to them when
    // molv4_free_gg runs.
    g->Tria_Connectivity = nullptr;
    g->Quad_Connectivity = nullptr;
  }
  molv4_free_apx(apx);
  molv4_free_bg(bg);
  molv4_free_gg(g);
  molv4_free_work(w);
  ug_free(ids);
  // Leaves before the trimming below, so a partial grid keeps the array sizes it had.
  if (status)
    return status;
  *Bnd_Edge_Connectivity =
      ug_realloc_array(&err, *Bnd_Edge_Connectivity, 2 * (std::size_t(*Number_of_Bnd_Edges) + 1));
  *Tria_Connectivity = ug_realloc_array(&err, *Tria_Connectivity, 3 * (std::size_t(*Number_of_Trias) + 1));
  // Without quads there is nothing to trim, and the pointer stays as handed over.
  if (*Number_of_Quads > 0)
    *Quad_Connectivity = ug_realloc_array(&err, *Quad_Connectivity, 4 * (std::size_t(*Number_of_Quads) + 1));
  *Node_UV = ug_realloc_array(&err, *Node_UV, 2 * (std::size_t(*Number_of_Nodes) + 1));
  *Node_XYZ = ug_realloc_array(&err, *Node_XYZ, 3 * (std::size_t(*Number_of_Nodes) + 1));
  if (err)
    return ug_error(102037, "unable to allocate required memory");
  if (Message_Flag == 1) {
    molv4_message(900, 0, 0);
    molv4_message(0, *Number_of_Trias, *Number_of_Nodes);
  } else if (Message_Flag == 2) {
    ug_message(" ");
  } else if (Message_Flag == -1) {
    ug_message(ug_sprintf("MOLV4    : Nodes, Trias,Quads=%10i%10i%10i", *Number_of_Nodes, *Number_of_Trias,
                          *Number_of_Quads));
  }
  // Sent on success whatever the value of Message_Flag.
  molv4_message(-998, 0, 0);
  return 0;
}
