// One volume meshing run: bodies and their tessellations copied into a new
// kernel model with each face's grid boundary condition, the model loaded
// into the geometry database, the volume mesher run on its surface grid,
// the output grid written and the boundary faces numbered by group.
#include "molv3_Interface_internal.h"

#include "dgeom.h"
#include "du_de.h"
#include "gexon_molv4.h"
#include "molv3.h"
#include "molv4.h"
#include "molv43.h"
#include "molv4_geom.h"
#include "ru3_quality.h"
#include "ug_param.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace
{

#define MOLV3_STATUS(ctx, st) aim_status(ctx, st, "molv3AIM", __LINE__, __func__, 0)
#define MOLV3_STATUS_MSG(ctx, st, ...) aim_status(ctx, st, "molv3AIM", __LINE__, __func__, 1, __VA_ARGS__)
#define MOLV3_ERROR(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "molv3AIM", __LINE__, __func__, __VA_ARGS__)

// What a run holds until its end.
struct Run {
  INT_ argc = 0;
  char **argv = nullptr;
  UG_Param_Struct *param = nullptr;
  ego model = nullptr;
  std::vector<ego> copies; // bodies then tessellations, until the model owns them
  INT_ *bcList = nullptr, *defList = nullptr, *ierribf = nullptr;
  INT_ nnodebg = 0, nelembg = 0, nnodesrc = 0;
  INT_ *ielielbg = nullptr, *inielbg = nullptr;
  double *xbg = nullptr, *dfbg = nullptr, *metbg = nullptr, *xsrc = nullptr, *dfsrc = nullptr,
         *metsrc = nullptr;
  ~Run()
  {
    ug_free_argv(argv);
    ug_free_param(param);
    for (void *p : {(void *)bcList, (void *)defList, (void *)ierribf, (void *)ielielbg, (void *)inielbg,
                    (void *)xbg, (void *)dfbg, (void *)metbg, (void *)xsrc, (void *)dfsrc, (void *)metsrc})
      ug_free(p);
    molv4_free_all(0);
    gexon_face_node_map_free();
    // Clean-up after the run, whatever its status: a delete that fails
    // leaves the object with its context, which closes it.
    if (model)
      (void)GX_deleteObject(model);
    else
      for (auto it = copies.rbegin(); it != copies.rend(); ++it)
        (void)GX_deleteObject(*it);
  }
};

} // namespace

int molv3_Volume_Mesh(void *aimInfo, const hostValue *inputs, int bodyOffset,
                      const meshInputStruct *meshInput, const char *caseName, int farfield, int blFlag,
                      const mapAttrToIndexStruct *groupMap, const mapAttrToIndexStruct *meshMap,
                      double spacing, double thickness, double refLength, int numProp,
                      const meshSizingStruct *props, int numTess, ego *tess, MOLV_Grid *grid)
{
  (void)bodyOffset;
  Run run;
  const INT_ mflag = meshInput->quietFlag == 1 ? 0 : 1;
  molv3_install_hooks();
  int status = molv3_args_head(aimInfo, inputs, meshInput, blFlag, &run.argc, &run.argv);
  if (status != 0)
    return status;
  std::string outputGrid;
  if ((status = molv3_output_grid_path(aimInfo, run.argc, run.argv, caseName, &outputGrid)) != 0)
    return status;

  std::vector<ego> bodies(static_cast<size_t>(numTess));
  for (int i = 0; i < numTess; ++i) {
    int state = 0, npts = 0;
    if ((status = GX_statusTessBody(tess[i], &bodies[i], &state, &npts)) < 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
  }
  std::vector<int> marks;
  if ((status = molv3_transparency_marks(aimInfo, numTess, bodies.data(), meshMap, numProp, props, &marks)) !=
      0)
    return status;

  // Copies: every body not a transparent source first, then those.
  std::vector<ego> faces, tessCopies;
  std::vector<int> faceBody, faceGroup;
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < numTess; ++i) {
      if ((pass == 0) == (marks[i] == 1))
        continue;
      ego copy = nullptr, tcopy = nullptr;
      if ((status = GX_copyObject(bodies[i], nullptr, &copy)) != 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
      run.copies.insert(run.copies.begin() + static_cast<long>(run.copies.size() / 2), copy);
      if ((status = GX_copyObject(tess[i], copy, &tcopy)) != 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
      tessCopies.push_back(tcopy);
      int nface = 0;
      ego *list = nullptr;
      if ((status = GX_getBodyTopos(copy, nullptr, GX_FACE, &nface, &list)) != 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
      for (int f = 0; f < nface; ++f) {
        const char *group = nullptr;
        int index = 0;
        status = retrieve_VORNGroupAttr(list[f], &group);
        if (status == 0)
          status = get_mapAttrToIndexIndex(groupMap, group, &index);
        if (status != 0) {
          MOLV3_ERROR(aimInfo, "No vornGroup found on Face %d of body %d", f + 1, i + 1);
          (void)print_AllAttr(aimInfo, list[f]);
          GX_free(list);
          return status;
        }
        faces.push_back(list[f]);
        faceBody.push_back(i);
        faceGroup.push_back(index);
      }
      GX_free(list);
    }
  std::vector<double> blSpacing, blThickness;
  if ((status = molv3_face_bcs(aimInfo, faces, faceBody, farfield, spacing, thickness, refLength, meshMap,
                               numProp, props, &blSpacing, &blThickness)) != 0)
    return status;

  // The model: the body copies, then their tessellations.
  std::vector<ego> children;
  for (ego c : run.copies)
    children.push_back(c);
  for (ego t : tessCopies)
    children.push_back(t);
  run.copies = children;
  ego context = nullptr;
  const int n = static_cast<int>(tessCopies.size());
  if ((status = GX_getContext(children[0], &context)) != 0 ||
      (status = GX_makeTopology(context, nullptr, GX_MODEL, 2 * n, nullptr, n, children.data(), nullptr,
                                &run.model)) != 0) {
    run.model = nullptr;
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  if ((status = molv3_args_tail(aimInfo, meshInput, blFlag, static_cast<int>(faces.size()), blSpacing.data(),
                                blThickness.data(), &run.argc, &run.argv)) != 0)
    return status;
  // The whole vector against this run's own tables.
  if (molv3_setup_param2(-3, 0, run.argc, run.argv, &run.param) != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "Mesh_Gen_Input_String holds an unknown or bad option");
    return AIM_SYSTEMERR;
  }
  // From here on the geometry database holds the model.
  ego model = run.model;
  if ((status = molv43_tess_to_dgeom(mflag, model)) != 0) {
    run.model = nullptr;
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "molv43_tess_to_dgeom = %d", status);
    return AIM_SYSTEMERR;
  }
  run.model = nullptr;
  run.copies.clear();
  const INT_ nzone = dgeom_get_nzone();
  INT_ bcFlag = 1, ndef = 0;
  if (nzone > 1) {
    MOLV3_ERROR(aimInfo, "Volume runs of %d zones are not part of this build", nzone);
    return AIM_SYSTEMERR;
  }
  if ((status = molv43_bc_list(&bcFlag, &ndef, &run.bcList, &run.defList)) != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "molv43_bc_list = %d", status);
    return AIM_SYSTEMERR;
  }
  const INT_ zone = nzone == 0 ? -1 : 0;
  if ((status = molv43_tess_to_surf(
           model, mflag, zone, &grid->Number_of_Surf_Edges, &grid->Number_of_Surf_Trias,
           &grid->Number_of_Surf_Quads, &grid->Number_of_Nodes, &grid->Edge_ID_Flag, &grid->Edge_Connectivity,
           &grid->Surf_Grid_BC_Flag, &grid->Surf_ID_Flag, &grid->Surf_Reconnection_Flag,
           &grid->Surf_Tria_Connectivity, &grid->Surf_Quad_Connectivity, &grid->Coordinates)) != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "molv43_tess_to_surf = %d", status);
    return AIM_SYSTEMERR;
  }
  molv43_bc_mod(bcFlag, grid->Number_of_Surf_Trias, grid->Number_of_Surf_Quads, ndef, grid->Surf_Grid_BC_Flag,
                grid->Surf_ID_Flag, run.bcList, run.defList);
  status = molv3_vol_gen(
      run.argc, run.argv, -3, mflag, &grid->Number_of_Surf_Edges, &grid->Number_of_Surf_Trias,
      &grid->Number_of_Surf_Quads, &grid->Number_of_BL_Vol_Tets, &grid->Number_of_Vol_Tets,
      &grid->Number_of_Vol_Pents_5, &grid->Number_of_Vol_Pents_6, &grid->Number_of_Vol_Hexs,
      &grid->Number_of_Nodes, &run.nnodebg, &run.nelembg, &run.nnodesrc, &grid->Edge_ID_Flag,
      &grid->Edge_Connectivity, &grid->Surf_Grid_BC_Flag, &grid->Surf_ID_Flag, &run.ierribf,
      &grid->Surf_Reconnection_Flag, &grid->Surf_Quad_Connectivity, &grid->Surf_Tria_Connectivity,
      &grid->Vol_ID_Flag, &grid->Vol_Tet_Connectivity, &grid->Vol_Pent_5_Connectivity,
      &grid->Vol_Pent_6_Connectivity, &grid->Vol_Hex_Connectivity, &run.ielielbg, &run.inielbg,
      &grid->Coordinates, &grid->Initial_Normal_Spacing, &grid->BL_Thickness, &run.xbg, &run.dfbg, &run.metbg,
      &run.xsrc, &run.dfsrc, &run.metsrc);
  if (status != 0) {
    const std::string dir = std::filesystem::path(caseName).parent_path().string();
    // The failure files (the surface with ID -1 on the faces at fault) as
    // case "debug" beside the grid files.
    if (run.ierribf)
      ru3_write_surf_grid_error_file(dir + "/debug", status, grid->Number_of_Nodes,
                                     grid->Number_of_Surf_Trias, run.ierribf, grid->Surf_Grid_BC_Flag,
                                     grid->Surf_ID_Flag, grid->Surf_Tria_Connectivity, grid->Coordinates);
    const std::string debug = dir + "/molv3_surf_debug.tec";
    (void)molv3_write_surf_debug(debug, grid->Number_of_Nodes, grid->Number_of_Surf_Trias, run.ierribf,
                                 grid->Surf_Grid_BC_Flag, grid->Surf_ID_Flag, grid->Surf_Tria_Connectivity,
                                 grid->Coordinates);
    MOLV3_ERROR(aimInfo, "MOLV3 Grid generation error. The input surfaces mesh has been written to: %s",
                debug.c_str());
    return AIM_SYSTEMERR;
  }
  // A single zone's elements all belong to it.
  if (nzone == 1 && !grid->Vol_ID_Flag) {
    INT_ err = 0;
    const INT_ nvol = molv3_volume_elements(grid);
    grid->Vol_ID_Flag = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nvol) + 1);
    for (INT_ e = 0; grid->Vol_ID_Flag && e <= nvol; ++e)
      grid->Vol_ID_Flag[e] = 1;
  }
  molv43_bc_reset(bcFlag, &grid->Number_of_Surf_Trias, &grid->Number_of_Surf_Quads, ndef, run.bcList,
                  run.defList, grid->Surf_Grid_BC_Flag, grid->Surf_ID_Flag, grid->Surf_Reconnection_Flag,
                  grid->Surf_Quad_Connectivity, grid->Surf_Tria_Connectivity);
  if (!outputGrid.empty()) {
    status = du_de_write_grid_file(
        outputGrid, 0, grid->Number_of_BL_Vol_Tets, grid->Number_of_Nodes, grid->Number_of_Surf_Quads,
        grid->Number_of_Surf_Trias, grid->Number_of_Vol_Hexs, grid->Number_of_Vol_Pents_5,
        grid->Number_of_Vol_Pents_6, grid->Number_of_Vol_Tets, grid->Surf_Grid_BC_Flag, grid->Surf_ID_Flag,
        grid->Surf_Reconnection_Flag, grid->Surf_Quad_Connectivity, grid->Surf_Tria_Connectivity,
        grid->Vol_Hex_Connectivity, grid->Vol_ID_Flag, grid->Vol_Pent_5_Connectivity,
        grid->Vol_Pent_6_Connectivity, grid->Vol_Tet_Connectivity, grid->Coordinates,
        grid->Initial_Normal_Spacing, grid->BL_Thickness);
    if (status != 0) {
      MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "du_de_write_grid_file = %d", status);
      return AIM_SYSTEMERR;
    }
  }
  status = molv3_renumber_groups(aimInfo, faceGroup, groupMap, grid);
  if (status != 0 && !outputGrid.empty()) {
    std::error_code ec;
    std::filesystem::remove(outputGrid, ec);
  }
  return status;
}
