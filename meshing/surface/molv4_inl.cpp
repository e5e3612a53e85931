// Initial triangulation of a surface definition in its uv plane: the
// boundary nodes are inserted into a bounding box, the boundary edges are
// recovered, the trias outside the domain and the box corners removed, and
// any node that recovery had to add is removed again, so that the result
// has exactly the definition's boundary nodes.
#include "molv2_kernel.h"
#include "molv4_gg.h"
#include "ug2.h"
#include "ug_param.h"

#include <cmath>

int molv4_inl(INT_ Message_Flag, MOLV4_Grid_Struct *g, MOLV4_Work_Struct *w, UG_Param_Struct *param)
{
  constexpr INT_ code = 20; // progress code of the initial grid
  INT_ criterion = ug_get_int_param_or("mrecim", 2, param);
  const INT_ nbr = ug_get_int_param_or("nbr", 100, param);
  const INT_ ninsmax = ug_get_int_param_or("ninsmax", 100, param);
  const double cbidx = ug_get_double_param_or("cbidx", 1.0, param);
  double eps = 0.0;
  ug_round_off_error(&eps);
  const double tol1 = std::pow(eps, ug_get_double_param_or("csmin", 0.5, param));
  const double tol2 = std::pow(eps, ug_get_double_param_or("csmini", 0.25, param));
  const double tol3 = std::pow(eps, ug_get_double_param_or("ctol", 0.94, param));

  const INT_ nnode_entry = g->Number_of_Nodes;
  INT_ nbox = 0, display = 0;
  molv2_binl(&g->Number_of_Nodes, &g->Number_of_Trias, &nbox, g->Tria_Neighbors, g->Tria_Connectivity,
             g->Node_UV, cbidx);

  int status =
      molv2_bins(code, Message_Flag, criterion, &display, &g->Number_of_Trias, g->Max_Number_of_Trias, tol1,
                 tol2, tol3, ninsmax, nbox, g->Number_of_Nodes, g->Tria_Neighbors, w->W23,
                 g->Tria_Connectivity, w->W14, w->W17, w->W19, g->Node_UV);
  INT_ added = 0;
  if (status == 0)
    status = molv2_br(code, Message_Flag, &criterion, &display, &g->Number_of_Bnd_Edges,
                      g->Max_Number_of_Bnd_Edges, tol1, tol2, tol3, nbr, &g->Number_of_Trias,
                      g->Max_Number_of_Trias, nbox, &g->Number_of_Nodes, g->Max_Number_of_Nodes, &added,
                      nullptr, g->Bnd_Edge_ID, g->Tria_Neighbors, g->Bnd_Edge_Connectivity,
                      g->Tria_Connectivity, w->W14, w->W17, w->W19, w->W8, nullptr, g->Node_UV);
  if (status == 0)
    status =
        molv2_dxel(code, Message_Flag, g->Number_of_Bnd_Edges, &g->Number_of_Trias, nbox, &g->Number_of_Nodes,
                   w->W8, g->Tria_Neighbors, g->Bnd_Edge_Connectivity, g->Tria_Connectivity, w->W12);

  // Nodes added by recovery: rebuild the boundary-edge lists and collapse
  // those nodes onto the definition's own boundary nodes. A closed boundary
  // has as many edges as nodes, so node-sized work holds every edge.
  if (status == 0 && g->Number_of_Nodes > nnode_entry) {
    INT_ capacity = 0, length = 0;
    status = ug2_ibein(g->Number_of_Bnd_Edges, &capacity, g->Number_of_Nodes, &length,
                       g->Bnd_Edge_Connectivity, &w->W27, w->W25);
    if (status == 0)
      status = ug2_ibeibe(0, Message_Flag, 1, 1, g->Number_of_Bnd_Edges, 2, w->W27, g->Bnd_Edge_Connectivity,
                          w->W25, w->W23, w->W6, w->W23, g->Node_UV);
    INT_ list_capacity = 7 * g->Number_of_Nodes;
    if (status == 0 && !w->W28) {
      INT_ err = 0;
      w->W28 = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(list_capacity) + 1);
      if (err)
        status = ug_error(102039, "unable to allocate required memory");
    }
    if (status == 0)
      status = molv2_brd(code, Message_Flag, criterion, &g->Number_of_Bnd_Edges, &g->Number_of_Trias,
                         &list_capacity, tol3, &g->Number_of_Nodes, nnode_entry, nullptr, w->W6,
                         g->Bnd_Edge_ID, w->W8, g->Tria_Neighbors, g->Bnd_Edge_Connectivity,
                         g->Tria_Connectivity, &w->W28, w->W12, w->W23, w->W25, w->W14, w->W17, g->Node_UV);
  }
  if (status == 0)
    status = ug2_chk(Message_Flag, 1, g->Number_of_Trias, g->Number_of_Nodes, g->Tria_Neighbors,
                     g->Tria_Connectivity, tol3, g->Node_UV);
  return status;
}
