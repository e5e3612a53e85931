// The volume mesher's entry: parameters from an argument vector, the format
// of the boundary-layer mesher's temporary grids, the surface edges handed
// to the boundary-layer hooks (and the faces along them frozen), the driver,
// and the closing quality check or report.
//
// Surface edges: the boundary-layer mesher takes the caller's edge arrays
// over while it runs (it may renumber and grow them) and hands them back at
// the end; the entry then clears the hooks' reference and frees their
// record. An empty getter slot hands nothing back: the arrays then never
// left the caller and stay as they are.
#include "do_ru.h"
#include "molv3_internal.h"
#include "molv3_kibo3.h"
#include "molv4.h"
#include "molv4_vol.h"
#include "ru3_quality.h"

#include <cstdlib>

namespace
{

// The edges back from the hooks (when they hold any), and the hooks' record
// detached from them. Returns the status of the detach.
int molv3_take_edges_back(INT_ *nbedge, INT_ **idbe, INT_ **inibe)
{
  INT_ n = 0, *ids = nullptr, *nodes = nullptr;
  molv3_kibo3_be_get_surf_edge_data(&n, &ids, &nodes);
  if (ids || nodes) {
    *nbedge = n;
    *idbe = ids;
    *inibe = nodes;
  }
  return molv3_kibo3_be_set_surf_edge_data(0, nullptr, nullptr);
}

// Freezes reconnection across the edges: the edge-to-side map
// of the trias, then the edge bits of each tria (the flag array is created
// when the caller has none).
int molv3_freeze_edges(INT_ nbedge, INT_ ntria, INT_ nnode, const INT_ *inibe, const INT_ *inibf,
                       INT_ **irfibf)
{
  INT_ *map = nullptr;
  int status = molv4_ibeibf(nbedge, ntria, nnode, inibe, inibf, &map);
  if (status == 0)
    status = molv4_irfibf2(ntria, map, irfibf);
  ug_free(map);
  return status;
}

void molv3_entry_release(INT_ **a)
{
  ug_free(*a);
  *a = nullptr;
}

void molv3_entry_release(double **a)
{
  ug_free(*a);
  *a = nullptr;
}

} // namespace

int molv3_vol_gen(INT_ argc, char **argv, INT_ Program_Code, INT_ Message_Flag, INT_ *nbedge,
                  INT_ *Number_of_Surf_Trias, INT_ *Number_of_Surf_Quads, INT_ *Number_of_BL_Vol_Tets,
                  INT_ *Number_of_Vol_Tets, INT_ *Number_of_Vol_Pents_5, INT_ *Number_of_Vol_Pents_6,
                  INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Nodes, INT_ *nnodebg, INT_ *nelembg,
                  INT_ *nnodesrc, INT_ **idbe, INT_ **inibe, INT_ **Surf_Grid_BC_Flag, INT_ **Surf_ID_Flag,
                  INT_ **ierribf, INT_ **Surf_Reconnection_Flag, INT_ **Surf_Quad_Connectivity,
                  INT_ **Surf_Tria_Connectivity, INT_ **Vol_ID_Flag, INT_ **Vol_Tet_Connectivity,
                  INT_ **Vol_Pent_5_Connectivity, INT_ **Vol_Pent_6_Connectivity, INT_ **Vol_Hex_Connectivity,
                  INT_ **ielielbg, INT_ **inielbg, double **Coordinates, double **Initial_Normal_Spacing,
                  double **BL_Thickness, double **xbg, double **dfbg, double **metbg, double **xsrc,
                  double **dfsrc, double **metsrc)
{
  UG_Param_Struct *param = nullptr;
  int status = 0;

  // What every return but the early post-processing one does last.
  auto finish = [&](int result) {
    molv3_kibo3_be_free_data();
    molv3_entry_release(Vol_ID_Flag);
    molv3_entry_release(Initial_Normal_Spacing);
    molv3_entry_release(BL_Thickness);
    return result;
  };
  // The failure exit: the edges come back whatever step failed.
  auto fail = [&](int result) {
    ug_free_param(param);
    param = nullptr;
    (void)molv3_take_edges_back(nbedge, idbe, inibe); // the first failure is the one reported
    return finish(result);
  };

  status = molv3_setup_param2(Program_Code, std::abs(Message_Flag), argc, argv, &param);
  if (status != 0)
    return fail(status);

  // The driver reads mmsg itself; the frame and the closing check follow
  // the caller's message flag, so that a silent caller gets a silent run.
  INT_ mpfrmt = ug_get_int_param_or("mpfrmt", 0, param);
  const INT_ mqchk = ug_get_int_param_or("mqchk", 2, param);
  const INT_ Program_Flag = ug_get_int_param_or("Program_Flag", 1, param);
  std::string output_name;
  ug_get_char_param("Output_Grid_File_Name", output_name, param);

  const bool post = Program_Flag == 0;
  const bool null_output = output_name == "_null_";
  if (post && !null_output) {
    // Nothing to do here: the caller writes the grid as it is.
    ug_free_param(param);
    return 0;
  }

  const bool edges = *nbedge != 0 && *idbe && *inibe;
  if (!post) {
    if (mpfrmt != 0) {
      mpfrmt = molv3_mpfrmt(output_name);
      ug_set_int_param("mpfrmt", mpfrmt, param);
    }
    if (edges) {
      status = molv3_kibo3_be_set_surf_edge_data(*nbedge, *idbe, *inibe);
      if (status == 0)
        status =
            molv3_kibo3_be_set_surf_edge_data_def(*nbedge, *Number_of_Nodes, *idbe, *inibe, *Coordinates);
      if (status == 0)
        status = molv3_freeze_edges(*nbedge, *Number_of_Surf_Trias, *Number_of_Nodes, *inibe,
                                    *Surf_Tria_Connectivity, Surf_Reconnection_Flag);
      if (status != 0)
        return fail(status);
    }

    if (Message_Flag != 0)
      ug_cpu_message("start_overall");
    status = molv3_grid_generator2(
        param, Number_of_BL_Vol_Tets, nnodebg, nelembg, Number_of_Nodes, nnodesrc, Number_of_Surf_Quads,
        Number_of_Surf_Trias, Number_of_Vol_Hexs, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6,
        Number_of_Vol_Tets, ierribf, Surf_Grid_BC_Flag, Surf_ID_Flag, Surf_Reconnection_Flag,
        Surf_Quad_Connectivity, Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_Pent_5_Connectivity,
        Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, ielielbg, inielbg, Coordinates, Initial_Normal_Spacing,
        BL_Thickness, xbg, dfbg, metbg, xsrc, dfsrc, metsrc);
    if (status != 0)
      return fail(status);
    if (Message_Flag != 0) {
      ug_message(" ");
      ug_cpu_message("end_overall");
    }

    if (edges) {
      status = molv3_take_edges_back(nbedge, idbe, inibe);
      if (status != 0)
        return fail(status);
    }
  }

  if ((post && mqchk != 0 && null_output) || (Message_Flag != 0 && mpfrmt == 0)) {
    status = ru3_qchk2(*Number_of_Surf_Trias, *Number_of_Surf_Quads, *Number_of_Vol_Tets,
                       *Number_of_Vol_Pents_5, *Number_of_Vol_Pents_6, *Number_of_Vol_Hexs, *Number_of_Nodes,
                       0, *Surf_Tria_Connectivity, *Surf_Quad_Connectivity, *Surf_Grid_BC_Flag,
                       *Vol_Tet_Connectivity, *Vol_Pent_5_Connectivity, *Vol_Pent_6_Connectivity,
                       *Vol_Hex_Connectivity, nullptr, nullptr, *Coordinates, param);
    if (status != 0)
      return fail(status);
  }

  if (mqchk == 0 && (mpfrmt == 0 || (post && null_output))) {
    status =
        do_ru_write(*Number_of_Surf_Quads, *Number_of_Surf_Trias, *Number_of_Vol_Hexs, *Number_of_Vol_Pents_5,
                    *Number_of_Vol_Pents_6, *Number_of_Vol_Tets, *Surf_Quad_Connectivity,
                    *Surf_Tria_Connectivity, *Vol_Hex_Connectivity, *Vol_Pent_5_Connectivity,
                    *Vol_Pent_6_Connectivity, *Vol_Tet_Connectivity, *Coordinates, param);
    ug_free_param(param);
    param = nullptr;
    if (status != 0) {
      (void)molv3_take_edges_back(nbedge, idbe, inibe); // the report's failure is the one returned
      return finish(status);
    }
    return finish(0);
  }
  ug_free_param(param);
  return finish(0);
}
