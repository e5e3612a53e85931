// One volume meshing run: bodies and their tessellations copied into a new
// kernel model with each face's grid boundary condition, the model loaded
// into the geometry database, the volume mesher run on the surface grid of
// each zone, the zones appended and joined where they touch, the grid's
// boundary put back into kernel tessellations (saved one file per body
// with the grid node of every vertex), the output grid written and the
// boundary faces numbered by group.
#include "molv3_Interface_internal.h"

#include "dgeom.h"
#include "du_de.h"
#include "gexon_molv4.h"
#include "molv3.h"
#include "molv4.h"
#include "molv43.h"
#include "molv4_geom.h"
#include "ru3_quality.h"
#include "ru3_vgrid.h"
#include "ug_param.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>

namespace
{

// The meshing libraries name their debug and failure files (and the
// boundary-layer merge its scratch grid) after the process's case name.
// For a run it is the mesh reference's path in the analysis directory, so
// that none of them lands in the working folder, which the plug-in never
// changes; the former name comes back when the run ends.
class RunCaseName
{
public:
  explicit RunCaseName(const char *name)
  {
    ug_case_name(former_);
    ug_set_case_name(name ? name : "");
  }
  ~RunCaseName() { ug_set_case_name(former_.c_str()); }
  RunCaseName(const RunCaseName &) = delete;
  RunCaseName &operator=(const RunCaseName &) = delete;

private:
  std::string former_;
};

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
  MOLV_Grid total{}; // the zones appended so far
  ~Run()
  {
    (void)destroy_MOLV_Grid(&total); // clean-up: a map failure here changes nothing the caller sees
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

using StageClock = std::chrono::steady_clock;

double stage_seconds(StageClock::time_point since)
{
  return std::chrono::duration<double>(StageClock::now() - since).count();
}

// See molv3_stage_times: the process's, from one run to the next.
Molv3StageTimes stage_times;

// Appends a zone's grid to the running total (its elements numbered
// `zone`); the last zone's merge moves the total back into `grid`.
int merge_zone(bool last, INT_ zone, MOLV_Grid *grid, MOLV_Grid *total)
{
  INT_ nbnd = 0, accBnd = 0;
  return ru3_merge_mesh(
      last ? 1 : 0, &grid->Number_of_Surf_Edges, &grid->Number_of_Surf_Trias, &grid->Number_of_Surf_Quads,
      &nbnd, &grid->Number_of_Vol_Tets, &grid->Number_of_Vol_Pents_5, &grid->Number_of_Vol_Pents_6,
      &grid->Number_of_Vol_Hexs, &grid->Number_of_Nodes, zone, &grid->Edge_ID_Flag, &grid->Edge_Connectivity,
      &grid->Surf_Grid_BC_Flag, &grid->Surf_ID_Flag, &grid->Surf_Reconnection_Flag,
      &grid->Surf_Tria_Connectivity, &grid->Surf_Quad_Connectivity, &grid->Vol_ID_Flag,
      &grid->Vol_Tet_Connectivity, &grid->Vol_Pent_5_Connectivity, &grid->Vol_Pent_6_Connectivity,
      &grid->Vol_Hex_Connectivity, &grid->Coordinates, &grid->Initial_Normal_Spacing, &grid->BL_Thickness,
      &total->Number_of_Surf_Edges, &total->Number_of_Surf_Trias, &total->Number_of_Surf_Quads, &accBnd,
      &total->Number_of_Vol_Tets, &total->Number_of_Vol_Pents_5, &total->Number_of_Vol_Pents_6,
      &total->Number_of_Vol_Hexs, &total->Number_of_Nodes, &total->Edge_ID_Flag, &total->Edge_Connectivity,
      &total->Surf_Grid_BC_Flag, &total->Surf_ID_Flag, &total->Surf_Reconnection_Flag,
      &total->Surf_Tria_Connectivity, &total->Surf_Quad_Connectivity, &total->Vol_ID_Flag,
      &total->Vol_Tet_Connectivity, &total->Vol_Pent_5_Connectivity, &total->Vol_Pent_6_Connectivity,
      &total->Vol_Hex_Connectivity, &total->Coordinates, &total->Initial_Normal_Spacing,
      &total->BL_Thickness);
}

// The faces of each model edge (global numbers from 1), kept from the
// kernel adaptor's record while it is there.
struct EdgeFaces {
  std::vector<INT_> index, faces; // faces of edge e: faces[index[e] .. index[e + 1] - 1]
  std::vector<double> ends;       // 6 per edge from 1: its end nodes' coordinates
  INT_ nedge = 0;
};

// The boundary edges of a zone-joined grid, made again from its faces: a
// side between faces of two different surface IDs lies on the model edge
// those two faces share. The zones' own edge lists cannot serve: a zone's
// surface grid closes each face loop with a segment from an edge's last
// node back to its first, and labels it with that edge. A side whose two
// faces share more than one edge takes the edge whose end nodes' chord
// passes nearest its midpoint. Seam edges (one face on both sides) are not
// found this way.
int rebuild_zone_edges(const EdgeFaces &topo, MOLV_Grid *grid)
{
  std::unordered_map<std::uint64_t, std::vector<INT_>> sideFaces;
  auto key = [](INT_ a, INT_ b) {
    const auto lo = static_cast<std::uint64_t>(std::min(a, b)),
               hi = static_cast<std::uint64_t>(std::max(a, b));
    return (lo << 32) | hi;
  };
  for (INT_ j = 1; j <= grid->Number_of_Surf_Trias; ++j)
    for (int k = 0; k < 3; ++k)
      sideFaces[key(grid->Surf_Tria_Connectivity[3 * j + k],
                    grid->Surf_Tria_Connectivity[3 * j + (k + 1) % 3])]
          .push_back(grid->Surf_ID_Flag[j]);
  for (INT_ j = 1; j <= grid->Number_of_Surf_Quads; ++j)
    for (int k = 0; k < 4; ++k)
      sideFaces[key(grid->Surf_Quad_Connectivity[4 * j + k],
                    grid->Surf_Quad_Connectivity[4 * j + (k + 1) % 4])]
          .push_back(grid->Surf_ID_Flag[grid->Number_of_Surf_Trias + j]);
  // Edges by the pair of faces they join.
  std::unordered_map<std::uint64_t, std::vector<INT_>> pairEdges;
  for (INT_ e = 1; e <= topo.nedge; ++e)
    for (INT_ p = topo.index[e]; p < topo.index[e + 1]; ++p)
      for (INT_ q = p + 1; q < topo.index[e + 1]; ++q)
        if (topo.faces[p] != topo.faces[q])
          pairEdges[key(topo.faces[p], topo.faces[q])].push_back(e);
  std::vector<INT_> ids, nodes{0, 0};
  ids.push_back(0);
  for (auto &[side, faces] : sideFaces) {
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    const INT_ a = static_cast<INT_>(side >> 32), b = static_cast<INT_>(side & 0xffffffffu);
    std::vector<INT_> found;
    for (size_t p = 0; p < faces.size(); ++p)
      for (size_t q = p + 1; q < faces.size(); ++q) {
        const auto it = pairEdges.find(key(faces[p], faces[q]));
        if (it == pairEdges.end())
          continue;
        INT_ best = it->second[0];
        double bestDistance = -1.0;
        for (INT_ e : it->second) {
          if (it->second.size() == 1 || topo.ends.empty())
            break;
          const double *x = grid->Coordinates, *p0 = &topo.ends[6 * static_cast<size_t>(e)], *p1 = p0 + 3;
          double m[3], d[3], w[3], dd = 0.0, t = 0.0;
          for (int c = 0; c < 3; ++c) {
            m[c] = 0.5 * (x[3 * a + c] + x[3 * b + c]);
            d[c] = p1[c] - p0[c];
            w[c] = m[c] - p0[c];
            dd += d[c] * d[c];
            t += w[c] * d[c];
          }
          t = dd > 0.0 ? std::clamp(t / dd, 0.0, 1.0) : 0.0;
          double dist = 0.0;
          for (int c = 0; c < 3; ++c)
            dist += (w[c] - t * d[c]) * (w[c] - t * d[c]);
          if (bestDistance < 0.0 || dist < bestDistance) {
            bestDistance = dist;
            best = e;
          }
        }
        if (std::find(found.begin(), found.end(), best) == found.end())
          found.push_back(best);
      }
    for (INT_ e : found) {
      ids.push_back(e);
      nodes.push_back(a);
      nodes.push_back(b);
    }
  }
  const INT_ n = static_cast<INT_>(ids.size()) - 1;
  INT_ err = 0;
  INT_ *newIds = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(n) + 1);
  INT_ *newNodes = ug_alloc_array<INT_>(&err, 2 * (static_cast<std::size_t>(n) + 1));
  if (err != 0 || !newIds || !newNodes) {
    ug_free(newIds);
    ug_free(newNodes);
    return ug_error(103601, "unable to allocate required memory");
  }
  std::copy(ids.begin(), ids.end(), newIds);
  std::copy(nodes.begin(), nodes.end(), newNodes);
  ug_free(grid->Edge_ID_Flag);
  ug_free(grid->Edge_Connectivity);
  grid->Edge_ID_Flag = newIds;
  grid->Edge_Connectivity = newNodes;
  grid->Number_of_Surf_Edges = n;
  return 0;
}

// The zone (model body position) of the far-field body when a run has a
// zone per body, no transparent sources, and one body whose bounding box
// holds every other's; -1 otherwise. The kernel's status when a box fails.
int far_field_zone(INT_ nzone, const std::vector<ego> &bodies, const std::vector<int> &order,
                   const std::vector<int> &marks, int *farZone)
{
  *farZone = -1;
  if (nzone < 2 || nzone != static_cast<INT_>(order.size()) ||
      std::find(marks.begin(), marks.end(), 1) != marks.end())
    return 0;
  std::vector<std::array<double, 6>> boxes(bodies.size());
  double size = 0.0;
  for (size_t i = 0; i < bodies.size(); ++i) {
    if (int status = GX_getBoundingBox(bodies[i], boxes[i].data()); status != 0)
      return status;
    for (int d = 0; d < 3; ++d)
      size = std::max(size, boxes[i][d + 3] - boxes[i][d]);
  }
  const double tol = 1e-9 * size;
  for (size_t z = 0; z < order.size(); ++z) {
    const auto &outer = boxes[static_cast<size_t>(order[z])];
    bool holds = true;
    for (size_t j = 0; j < boxes.size() && holds; ++j)
      for (int d = 0; d < 3 && holds; ++d)
        holds = boxes[j][d] >= outer[d] - tol && boxes[j][d + 3] <= outer[d + 3] + tol;
    if (holds) {
      *farZone = static_cast<int>(z);
      return 0;
    }
  }
  return 0;
}

// The arguments of molv3_Volume_Mesh.
struct Molv3_Mesh_Args {
  void *aimInfo;
  const hostValue *inputs;
  int bodyOffset;
  const meshInputStruct *meshInput;
  const char *caseName;
  int farfield, blFlag;
  const mapAttrToIndexStruct *groupMap, *meshMap;
  double spacing, thickness, refLength;
  int numProp;
  const meshSizingStruct *props;
  int numTess;
  ego *tess;
  MOLV_Grid *grid;
  Molv3OutputSet *out;
  int *outputStatus;
};

// One volume meshing run, step by step: what each step leaves for the
// next, and what the run holds until its end.
struct Molv3_Mesh_Run : Molv3_Mesh_Args {
  explicit Molv3_Mesh_Run(const Molv3_Mesh_Args &args) : Molv3_Mesh_Args(args), caseNameOfRun(caseName) {}
  Molv3_Mesh_Run(const Molv3_Mesh_Run &) = delete;
  Molv3_Mesh_Run &operator=(const Molv3_Mesh_Run &) = delete;

  RunCaseName caseNameOfRun; // first in, last out
  StageClock::time_point since = StageClock::now();
  Run run;
  INT_ mflag = 0;
  std::string outputGrid;
  std::vector<ego> bodies;
  std::vector<int> marks;
  std::vector<ego> faces, tessCopies;
  std::vector<int> faceBody, faceGroup, order; // order: the body of each model body
  std::vector<double> blSpacing, blThickness;
  ego model = nullptr; // the geometry database's
  INT_ nzone = 0;
  double glueTol = 0;
  INT_ bcFlag = 1, ndef = 0;
  std::string dir;
  EdgeFaces topo;
  int farZone = -1;
  std::vector<std::unique_ptr<Molv3ZoneSurface>> zoneSurfaces;
  Molv3ZoneSurface wrapped;
  std::vector<std::array<INT_, 2>> zoneFaces; // triangles and quads of each zone's grid
  INT_ mergeMode = 0;
  std::optional<Molv3FunctionFiles> functionFiles; // the mesher's, until the set takes them

  int start();
  int copy_bodies();
  int load_model();
  int far_field_surface();
  int mesh_zones();
  int mesh_zone(INT_ izone);
  int hand_over_function_files();
  int join_zones();
  int boundary_to_tessellations();
  void note_merged_groups(const std::set<INT_> &before, const std::set<INT_> &after) const;
  int write_output_grid();
  int save_tessellations();
  int finish();
};

// The grid record, the hooks, the arguments from the inputs and the output
// grid's path.
int Molv3_Mesh_Run::start()
{
  if (int status = initialize_MOLV_Grid(&run.total); status != 0) {
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  mflag = meshInput->quietFlag == 1 ? 0 : 1;
  molv3_install_hooks();
  int status = molv3_args_head(aimInfo, inputs, meshInput, blFlag, &run.argc, &run.argv);
  if (status != 0)
    return status;
  if ((status = molv3_output_grid_path(aimInfo, run.argc, run.argv, caseName, &outputGrid)) != 0)
    return status;
  if (caseName && caseName[0] != '\0')
    functionFiles.emplace(caseName);
  return 0;
}

// The bodies and their tessellations copied, with the faces' groups and
// boundary conditions.
int Molv3_Mesh_Run::copy_bodies()
{
  int status = 0;
  bodies.resize(static_cast<size_t>(numTess));
  for (int i = 0; i < numTess; ++i) {
    int state = 0, npts = 0;
    if ((status = GX_statusTessBody(tess[i], &bodies[i], &state, &npts)) < 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
  }
  if ((status = molv3_transparency_marks(aimInfo, numTess, bodies.data(), meshMap, numProp, props, &marks)) !=
      0)
    return status;

  // Copies: every body not a transparent source first, then those.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < numTess; ++i) {
      if ((pass == 0) == (marks[i] == 1))
        continue;
      ego copy = nullptr, tcopy = nullptr;
      if ((status = GX_copyObject(bodies[i], nullptr, &copy)) != 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
      // Bodies in copy order ahead of their tessellations: the model's face
      // numbers (the surface IDs the mesher returns) follow this order.
      run.copies.insert(run.copies.begin() + static_cast<long>(tessCopies.size()), copy);
      if ((status = GX_copyObject(tess[i], copy, &tcopy)) != 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
      run.copies.push_back(tcopy);
      tessCopies.push_back(tcopy);
      order.push_back(i);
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
  if ((status = molv3_face_bcs(aimInfo, faces, faceBody, farfield, spacing, thickness, refLength, meshMap,
                               numProp, props, &blSpacing, &blThickness)) != 0)
    return status;
  return 0;
}

// The copies in one model, loaded into the geometry database, with the
// run's parameters, boundary lists and the faces of each model edge.
int Molv3_Mesh_Run::load_model()
{
  int status = 0;
  // The model: the body copies, then their tessellations.
  std::vector<ego> children = run.copies;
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
  // The geometry database reads the model from here on; it stays ours.
  model = run.model;
  if ((status = molv43_tess_to_dgeom(mflag, model)) != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "molv43_tess_to_dgeom = %d", status);
    return AIM_SYSTEMERR;
  }
  run.copies.clear();
  stage_times.import += stage_seconds(since);
  nzone = dgeom_get_nzone();
  glueTol = dgeom_get_glue_tol();
  if ((status = molv43_bc_list(&bcFlag, &ndef, &run.bcList, &run.defList)) != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "molv43_bc_list = %d", status);
    return AIM_SYSTEMERR;
  }
  dir = std::filesystem::path(caseName).parent_path().string();
  // The faces of each model edge, for the zones' boundary edges.
  if (const gexon_data_struct *cad = gexon_get_data();
      nzone > 0 && cad && cad->edge_face_index && cad->edge_face) {
    topo.nedge = cad->nedge;
    topo.index.assign(cad->edge_face_index, cad->edge_face_index + cad->nedge + 2);
    topo.faces.assign(cad->edge_face, cad->edge_face + cad->edge_face_index[cad->nedge + 1]);
    if (cad->edge_node && cad->node_xyz) {
      topo.ends.assign(6 * (static_cast<size_t>(cad->nedge) + 1), 0.0);
      for (INT_ e = 1; e <= cad->nedge; ++e)
        for (int k = 0; k < 2; ++k)
          for (int c = 0; c < 3; ++c)
            topo.ends[6 * static_cast<size_t>(e) + 3 * k + c] =
                cad->node_xyz[3 * cad->edge_node[2 * e + k] + c];
    }
  }
  return 0;
}

// The far-field zone and, when there is one, every zone's surface with
// the far-field one wrapped around the others.
int Molv3_Mesh_Run::far_field_surface()
{
  int status = 0;
  // The zone of the far-field body (one per body, in model order), when
  // one body's box holds all the others: see molv3_wrap_zones.
  if ((status = far_field_zone(nzone, bodies, order, marks, &farZone)) != 0) {
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  // Its surface needs every zone's, so then all are taken first.
  for (INT_ izone = 0; farZone >= 0 && izone < nzone; ++izone) {
    auto z = std::make_unique<Molv3ZoneSurface>();
    if ((status = molv43_tess_to_surf(model, mflag, izone, &z->nbedge, &z->ntria, &z->nquad, &z->nnode,
                                      &z->edgeId, &z->edgeNodes, &z->bcFlag, &z->surfId, &z->reconnection,
                                      &z->trias, &z->quads, &z->x)) != 0) {
      MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "molv43_tess_to_surf = %d", status);
      return AIM_SYSTEMERR;
    }
    zoneSurfaces.push_back(std::move(z));
  }
  if (farZone >= 0 &&
      (status = molv3_wrap_zones(zoneSurfaces, static_cast<size_t>(farZone), &wrapped)) != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "far-field zone surface = %d", status);
    return AIM_SYSTEMERR;
  }
  return 0;
}

// The volume grid of each zone.
int Molv3_Mesh_Run::mesh_zones()
{
  // Zone by zone (or once over everything without zones), each zone's grid
  // appended to the running total, which the last zone's merge moves back.
  for (INT_ izone = nzone == 0 ? -1 : 0; izone < (nzone == 0 ? 0 : nzone); ++izone) {
    if (const int status = mesh_zone(izone); status != 0)
      return status;
  }
  return 0;
}

// The function file the mesher wrote, when asked for one, waits in the set
// for the grid.
int Molv3_Mesh_Run::hand_over_function_files()
{
  return functionFiles ? functionFiles->hand_over(aimInfo, out) : 0;
}

// One zone's surface grid, its volume grid, and the grid appended to the
// running total.
int Molv3_Mesh_Run::mesh_zone(INT_ izone)
{
  int status = 0;
  if (farZone >= 0) {
    molv3_zone_surface_into(izone == farZone ? &wrapped : zoneSurfaces[static_cast<size_t>(izone)].get(),
                            grid);
  } else if ((status = molv43_tess_to_surf(
                  model, mflag, izone, &grid->Number_of_Surf_Edges, &grid->Number_of_Surf_Trias,
                  &grid->Number_of_Surf_Quads, &grid->Number_of_Nodes, &grid->Edge_ID_Flag,
                  &grid->Edge_Connectivity, &grid->Surf_Grid_BC_Flag, &grid->Surf_ID_Flag,
                  &grid->Surf_Reconnection_Flag, &grid->Surf_Tria_Connectivity, &grid->Surf_Quad_Connectivity,
                  &grid->Coordinates)) != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "molv43_tess_to_surf = %d", status);
    return AIM_SYSTEMERR;
  }
  molv43_bc_mod(bcFlag, grid->Number_of_Surf_Trias, grid->Number_of_Surf_Quads, ndef, grid->Surf_Grid_BC_Flag,
                grid->Surf_ID_Flag, run.bcList, run.defList);
  // The largest surface ID the mesher is given: faces above it that a
  // failed run hands back are the interior core's.
  INT_ topId = 0;
  for (INT_ j = 1; grid->Surf_ID_Flag && j <= grid->Number_of_Surf_Trias + grid->Number_of_Surf_Quads; ++j)
    topId = std::max(topId, grid->Surf_ID_Flag[j]);
  since = StageClock::now();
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
  stage_times.volgen += stage_seconds(since);
  // The hex core leaves its split faces in a process-wide store for the
  // steps of one generation; nothing reads them after it, and a later zone
  // or run would drop them unfreed.
  ru3_free_split_data();
  if (status != 0) {
    // The failure files beside the grid files, and whose surface they hold.
    molv3_failed_run_files(aimInfo, dir, status, topId, grid, run.ierribf);
    return AIM_SYSTEMERR;
  }
  ug_free(run.ierribf);
  run.ierribf = nullptr;

  if (nzone > 0)
    zoneFaces.push_back({grid->Number_of_Surf_Trias, grid->Number_of_Surf_Quads});
  if (nzone > 0 && (status = merge_zone(izone == nzone - 1, izone + 1, grid, &run.total)) != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "ru3_merge_mesh = %d", status);
    return AIM_SYSTEMERR;
  }
  return 0;
}

// The zones' grids joined into one.
int Molv3_Mesh_Run::join_zones()
{
  int status = 0;
  // Zones touch where they share faces: their nodes there become one
  // before the boundary goes back into tessellations.
  since = StageClock::now();
  if (nzone > 0 &&
      (status = molv43_merge_vol_mesh_nodes(
           run.argc, run.argv, -3, glueTol, &mergeMode, grid->Number_of_Surf_Edges, grid->Edge_Connectivity,
           grid->Number_of_Surf_Trias, grid->Number_of_Surf_Quads, grid->Number_of_Vol_Tets,
           grid->Number_of_Vol_Pents_5, grid->Number_of_Vol_Pents_6, grid->Number_of_Vol_Hexs,
           &grid->Number_of_Nodes, grid->Surf_Quad_Connectivity, grid->Surf_Tria_Connectivity,
           grid->Vol_Tet_Connectivity, grid->Vol_Pent_5_Connectivity, grid->Vol_Pent_6_Connectivity,
           grid->Vol_Hex_Connectivity, grid->Initial_Normal_Spacing, grid->BL_Thickness,
           grid->Coordinates)) != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "molv43_merge_vol_mesh_nodes = %d", status);
    return AIM_SYSTEMERR;
  }
  // The faces the far-field zone took in from the others are there twice
  // now, on the same nodes: the far-field zone's copies go.
  if (farZone >= 0) {
    INT_ tria0 = 0, quad0 = 0; // faces of the zones before it
    for (int z = 0; z < farZone; ++z)
      tria0 += zoneFaces[static_cast<size_t>(z)][0], quad0 += zoneFaces[static_cast<size_t>(z)][1];
    const INT_ nt = grid->Number_of_Surf_Trias, trias = zoneFaces[static_cast<size_t>(farZone)][0],
               quads = zoneFaces[static_cast<size_t>(farZone)][1];
    molv3_keep_faces(grid, [&](INT_ j, INT_ id, INT_ *) {
      const bool copy = j <= nt ? j > tria0 && j <= tria0 + trias : j - nt > quad0 && j - nt <= quad0 + quads;
      return !copy || (id >= 1 && id <= static_cast<INT_>(faceBody.size()) &&
                       faceBody[static_cast<size_t>(id - 1)] == order[static_cast<size_t>(farZone)]);
    });
  }
  return 0;
}

// The zones are joined into one region (the multi-zone rule): with
// merge_vol_mesh 3 every face between two zones goes, a body's outer wall
// inside the far field too, and the grid no longer has it as a boundary.
// Said once, naming the groups whose faces went.
void Molv3_Mesh_Run::note_merged_groups(const std::set<INT_> &before, const std::set<INT_> &after) const
{
  std::set<int> groups;
  for (const INT_ id : before)
    if (!after.count(id) && id >= 1 && id <= static_cast<INT_>(faceGroup.size()))
      groups.insert(faceGroup[static_cast<size_t>(id - 1)]);
  if (groups.empty())
    return;
  std::string names;
  for (const int index : groups)
    for (int d = 0; d < groupMap->numAttribute; ++d)
      if (groupMap->attributeIndex[d] == index)
        names += std::string(names.empty() ? "'" : ", '") + groupMap->attributeName[d] + "'";
  std::printf(
      "molv3AIM: merge_vol_mesh = %d joins the zones into one region: the faces of vornGroup %s "
      "between zones became interior and are not in the grid's boundary; to keep them give "
      "merge_vol_mesh=2 in Mesh_Gen_Input_String (kept once, as transparent faces), or make the bodies "
      "one\n",
      static_cast<int>(mergeMode), names.c_str());
}

// The joined grid's boundary back in the kernel model, with the boundary
// conditions as the run set them.
int Molv3_Mesh_Run::boundary_to_tessellations()
{
  int status = 0;
  // The grid's boundary back into kernel tessellations with their node maps.
  if (nzone > 0 && (status = rebuild_zone_edges(topo, grid)) != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "boundary edges of the zones = %d", status);
    return AIM_SYSTEMERR;
  }
  status =
      molv43_tess("", mflag, 0, model, grid->Number_of_Surf_Edges, grid->Number_of_Surf_Trias,
                  grid->Number_of_Surf_Quads, grid->Edge_ID_Flag, grid->Surf_ID_Flag, grid->Edge_Connectivity,
                  grid->Surf_Tria_Connectivity, grid->Surf_Quad_Connectivity, grid->Coordinates);
  // The adaptor's record holds the model now, the one it made when it got
  // that far.
  if (ego held = gexon_get_model(0))
    run.model = held;
  if (status != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "molv43_tess = %d", status);
    return AIM_SYSTEMERR;
  }
  molv43_bc_reset(bcFlag, &grid->Number_of_Surf_Trias, &grid->Number_of_Surf_Quads, ndef, run.bcList,
                  run.defList, grid->Surf_Grid_BC_Flag, grid->Surf_ID_Flag, grid->Surf_Reconnection_Flag,
                  grid->Surf_Quad_Connectivity, grid->Surf_Tria_Connectivity);
  // The surface IDs (faces of the model) on the grid's boundary before the
  // zones' faces are merged, to say which groups lost faces to the merge.
  auto ids_now = [&] {
    std::set<INT_> ids;
    for (INT_ j = 1; j <= grid->Number_of_Surf_Trias + grid->Number_of_Surf_Quads; ++j)
      ids.insert(grid->Surf_ID_Flag[j]);
    return ids;
  };
  const std::set<INT_> before = nzone > 0 ? ids_now() : std::set<INT_>{};
  if (nzone > 0)
    molv43_merge_vol_mesh_faces(mergeMode, ndef, run.defList, &grid->Number_of_Surf_Trias,
                                &grid->Number_of_Surf_Quads, grid->Surf_Grid_BC_Flag, grid->Surf_ID_Flag,
                                grid->Surf_Reconnection_Flag, grid->Surf_Quad_Connectivity,
                                grid->Surf_Tria_Connectivity);
  // Inside the far-field region every face of another zone is shared with
  // it, as the faces two zones share: kept once as transparent (2) or
  // dropped (3).
  if (farZone >= 0 && (mergeMode == 2 || mergeMode == 3))
    molv3_keep_faces(grid, [&](INT_, INT_ id, INT_ *bc) {
      const bool inner = id >= 1 && id <= static_cast<INT_>(faceBody.size()) &&
                         faceBody[static_cast<size_t>(id - 1)] != order[static_cast<size_t>(farZone)];
      if (inner && mergeMode == 2)
        *bc = 5; // TRANSP_RU3_GBC
      return !inner || mergeMode == 2;
    });
  if (nzone > 0 && mergeMode == 3)
    note_merged_groups(before, ids_now());

  stage_times.join += stage_seconds(since);
  return 0;
}

// The output grid in the asked form.
int Molv3_Mesh_Run::write_output_grid()
{
  int status = 0;
  since = StageClock::now();
  // The form Output_Grid_File_Name asks for; a caller that keeps the
  // native grid when only this form fails takes its status and the run
  // goes on.
  if (!outputGrid.empty() &&
      (status = molv3_write_output_grid(aimInfo, outputGrid, grid, nullptr, out)) != 0) {
    if (!outputStatus)
      return status;
    *outputStatus = status;
  }

  stage_times.outputGrid += stage_seconds(since);
  return 0;
}

// The tessellation files, one per body.
int Molv3_Mesh_Run::save_tessellations()
{
  int status = 0;
  since = StageClock::now();
  // One tessellation file per body that has a tessellation, each face
  // carrying the grid node of each of its vertices.
  if ((status = gexon_face_node_map_check(mflag, grid->Coordinates)) != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "gexon_face_node_map_check = %d", status);
    return AIM_SYSTEMERR;
  }
  const gexon_data_struct *cad = gexon_get_data();
  for (int i = 0, k = 0; cad && i < numTess; ++i) {
    if (marks[i] == 1)
      continue;
    if (k >= cad->ntess || !cad->tess_list) {
      MOLV3_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "tess_list");
      return AIM_NULLVALUE;
    }
    ego tessK = cad->tess_list[k];
    for (INT_ f = cad->face_offset[k] + 1; f <= cad->face_offset[k + 1]; ++f) {
      INT_ nnode = 0, *map = nullptr;
      gexon_face_node_map_get_ptr(f, &nnode, &map);
      if (!map || nnode < 1)
        continue;
      std::vector<int> values(map + 1, map + 1 + nnode);
      const std::string attr = "face_node_map_" + std::to_string(f - cad->face_offset[k]);
      if ((status = GX_attributeAdd(tessK, attr.c_str(), GX_ATTRINT, static_cast<int>(nnode), values.data(),
                                    nullptr, nullptr)) != 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
    }
    // Saved in a folder of its own beside the file, which goes in place
    // with the rest of the run's files.
    const std::string name = "molv3_" + std::to_string(i + bodyOffset) + ".eto", path = dir + "/" + name;
    const std::string work = out->folder(path);
    if (work.empty()) {
      MOLV3_STATUS_MSG(aimInfo, AIM_IOERR, "Cannot make a folder beside '%s': %s", path.c_str(),
                       std::strerror(errno));
      return AIM_IOERR;
    }
    // The kernel's own line on a failure names the file where the user
    // will find it, not the folder it is made in.
    const std::string made = work + "/" + name;
    int reason = 0;
    status = ug_write_naming(made, path, [&] {
      errno = 0;
      const int saved = GX_saveTess(tessK, made.c_str());
      reason = errno;
      return saved;
    });
    if (status != 0) {
      if (reason != 0)
        MOLV3_STATUS_MSG(aimInfo, status, "Cannot write '%s': %s", path.c_str(), std::strerror(reason));
      else
        MOLV3_STATUS_MSG(aimInfo, status, "Cannot write '%s'", path.c_str());
      return status;
    }
    out->add(path, made);
    ++k;
  }
  stage_times.tessFiles += stage_seconds(since);
  return 0;
}

// The boundary faces numbered by group.
int Molv3_Mesh_Run::finish()
{
  return molv3_renumber_groups(aimInfo, faceGroup, groupMap, grid);
}

} // namespace

Molv3StageTimes &molv3_stage_times()
{
  return stage_times;
}

int molv3_Volume_Mesh(void *aimInfo, const hostValue *inputs, int bodyOffset,
                      const meshInputStruct *meshInput, const char *caseName, int farfield, int blFlag,
                      const mapAttrToIndexStruct *groupMap, const mapAttrToIndexStruct *meshMap,
                      double spacing, double thickness, double refLength, int numProp,
                      const meshSizingStruct *props, int numTess, ego *tess, MOLV_Grid *grid,
                      Molv3OutputSet *out, int *outputStatus)
{
  Molv3_Mesh_Run mesh(Molv3_Mesh_Args{aimInfo, inputs, bodyOffset, meshInput, caseName, farfield, blFlag,
                                      groupMap, meshMap, spacing, thickness, refLength, numProp, props,
                                      numTess, tess, grid, out, outputStatus});
  for (int (Molv3_Mesh_Run::*step)() :
       {&Molv3_Mesh_Run::start, &Molv3_Mesh_Run::copy_bodies, &Molv3_Mesh_Run::load_model,
        &Molv3_Mesh_Run::far_field_surface, &Molv3_Mesh_Run::mesh_zones,
        &Molv3_Mesh_Run::hand_over_function_files, &Molv3_Mesh_Run::join_zones,
        &Molv3_Mesh_Run::boundary_to_tessellations, &Molv3_Mesh_Run::write_output_grid,
        &Molv3_Mesh_Run::save_tessellations, &Molv3_Mesh_Run::finish})
    if (const int status = (mesh.*step)(); status != 0)
      return status;
  return 0;
}
