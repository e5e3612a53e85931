// The volume mesher's input surface check. The steps run in a fixed order,
// each on what the earlier ones repaired: node use, face angles, node-to-face
// lists, transparent codes and surface IDs of open pieces, face neighbours
// and orientation, automatic BL-intersecting codes, code values, BL-
// intersecting sets, included angles, open edges, reconnection flags, the
// optional reconnection callback, objects and their orientation, BC
// neighbourhood and folds. The first positive status ends the check.
#include "ru3_bsurf.h"

#include "ru3.h"
#include "ru3_file.h"
#include "ru3_surf.h"

#include <cstdlib>
#include <string>

int ru3_chkbsurf(const RU3_Chkbsurf_Param &P, INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes,
                 INT_ *Max_List_Length, INT_ *Low_Quality, INT_ *Surf_Grid_BC_Flag, INT_ *Surf_ID_Flag,
                 INT_ *Surf_Tria_Connectivity, INT_ *Surf_Reconnection_Flag, INT_ *Node_Work,
                 INT_ **Node_Face_List, INT_ *Face_Work_1, INT_ *Face_Work_2, INT_ *Face_Work_3,
                 INT_ *Surf_Tria_Neighbors, INT_ *Face_Mark, const double *Coordinates, void *Opaque_1,
                 void *Opaque_2, void *Opaque_3, RU3_Rec_Surf_Function Rec_Surf)
{
  const INT_ n = Number_of_Surf_Trias, nnode = Number_of_Nodes, mode = P.Check_Mode == 1 ? 1 : 0;
  const INT_ msg = P.mmsg;
  INT_ *bc = Surf_Grid_BC_Flag, *id = Surf_ID_Flag, *conn = Surf_Tria_Connectivity,
       *rf = Surf_Reconnection_Flag;
  INT_ *nbr = Surf_Tria_Neighbors;
  const double *x = Coordinates;
  int status = 0;
  INT_ list_length = 0;
  auto node_lists = [&] {
    return ru3_ibfin(n, Max_List_Length, nnode, &list_length, conn, Node_Face_List, Node_Work);
  };

  // 1, 2: node use (before anything reads a node) and face angles.
  if ((status = ru3_chkbn(mode, msg, n, nnode, conn, Node_Work, Face_Mark)) > 0)
    return status;
  status = ru3_chkbq(mode, msg, n, conn, Face_Mark, x, P.angqbf, P.angqbfmin);
  // Without marking the angle test only answers -1; a fault must not pass
  // unreported, so it is repeated in marking mode for its error lines.
  if (status == -1)
    status = ru3_chkbq(1, msg, n, conn, Face_Mark, x, P.angqbf, P.angqbfmin);
  if (status > 0)
    return status;

  // 3, 4: node lists; transparent codes and surface IDs of open pieces.
  if ((status = node_lists()) > 0)
    return status;
  if (P.msetbc != 0) {
    ru3_ibfibf0(P.msetbc, n, bc, *Node_Face_List, conn, Node_Work, Face_Work_1, Face_Work_2, nbr);
    ru3_idibf(msg, 1, n, bc, nbr, id, conn, Face_Work_1, P.angbd, x);
  }

  // 5: face neighbours, with duplicate, multiple-connection and orientation
  // checks.
  if ((status = ru3_ibfibf(mode, msg, P.Multiple_Connections, 1, n, bc, *Node_Face_List, conn, rf, nullptr,
                           Node_Work, Face_Work_1, Face_Work_2, nbr, Face_Mark, x)) > 0)
    return status;

  // 6, 7: automatic BL-intersecting codes and their undoing; valid codes.
  ru3_setbcp(P.msetbc, n, P.Min_Patch_Faces, bc, nbr, id, conn, Face_Work_1, P.angbcp, Face_Work_2, x);
  ru3_chkbcp1(P.msetbc, n, bc, id, conn, x, P.angbcp);
  ru3_chkbcp2(P.msetbc, n, bc, nbr, id, conn, x, P.angbd);
  if ((status = ru3_chkbc0(mode, n, bc, Face_Mark)) > 0)
    return status;

  // 8: BL-intersecting sets, then sets of fixed faces.
  for (INT_ kind = 1; kind <= 2; ++kind) {
    INT_ nset = 0;
    ru3_iblisibf(kind, n, &nset, bc, nbr, id, Face_Work_1, Face_Work_2);
    ru3_chkblisbc(kind, n, &nset, nnode, bc, Node_Work, Face_Work_2, conn, rf);
  }

  // 9 to 11: lists again, included angles, orientation and open edges.
  if ((status = node_lists()) > 0)
    return status;
  if ((status = ru3_chkblis(mode, P.msetbc, n, bc, nbr, *Node_Face_List, Face_Mark, conn, P.angblismx,
                            Node_Work, x)) > 0)
    return status;
  if ((status = ru3_chkb(P.Closed_Domain_Flag, mode, msg, n, bc, nbr, conn, Face_Mark)) > 0)
    return status;

  // 12 to 14: reconnection flags, the reconnection mode and the callback.
  auto flags = [&] {
    ru3_set_irfibf(n, nbr, id, conn, rf, x, P.angrbfdd2, P.angrbfmxp);
    ru3_irfibf(n, nnode, bc, nbr, id, conn, rf, Node_Work);
  };
  flags();
  INT_ rec_mode = 0;
  if (P.Reconnection_Allowed != 0 && P.mrecbm != 0 && Rec_Surf) {
    if (P.mrecbm < 0)
      rec_mode = -P.mrecbm;
    else {
      const int low = ru3_chkbq(0, msg, n, conn, nullptr, x, P.angqbfm, 0.0);
      if (Low_Quality)
        *Low_Quality = low;
      rec_mode = low != 0 ? P.mrecbm : 0;
    }
  }
  if (rec_mode != 0) {
    if ((status = Rec_Surf(msg, 1, P.mrecbdw, rec_mode, P.Pass_Int_1, P.Pass_Int_2, P.Pass_Int_3, n, nnode,
                           nbr, id, conn, rf, nullptr, Face_Work_2, nullptr, Opaque_1, Opaque_2, Opaque_3, x,
                           P.angrbfdd, P.angrbfmxd, P.arrecbf, P.bfdwrec)) > 0)
      return status;
    flags();
  }
  // 15: still of low quality?
  {
    const int low = ru3_chkbq(0, msg, n, conn, nullptr, x, P.angqbfm, 0.0);
    if (Low_Quality)
      *Low_Quality = std::abs(low);
  }

  // 16, 17: lists again; objects, the external one, their orientation.
  if ((status = node_lists()) > 0)
    return status;
  INT_ nobj = 0;
  ru3_iboibf(msg, n, &nobj, nbr, Face_Work_1, Face_Work_2);
  if ((status = ru3_ibor(P.Closed_Domain_Flag, mode, msg, P.mopen, n, nobj, bc, nbr, Face_Work_2, Face_Mark,
                         conn, rf, x)) > 0)
    return status;

  // 18, 19: BC neighbourhood and folds inside the domain.
  if ((status = ru3_chkbc(mode, n, nobj, bc, nbr, Face_Work_2, Face_Mark)) > 0)
    return status;
  if ((status = ru3_chkbda(mode, msg, n, nbr, conn, Face_Work_3, Face_Mark, x, P.angrbfsd)) > 0)
    return status;

  // 20: the checked surface under the case name.
  if (P.mw_bc_surf == 1) {
    std::string name;
    ug_case_name(name);
    name += ".BC";
    if (ru3_write_surf_grid_file(name, msg, nnode, 0, n, bc, id, nullptr, rf, conn, x) != 0)
      return ug_error(313, "error writing BC SURF surface grid file");
  }
  return 0;
}
