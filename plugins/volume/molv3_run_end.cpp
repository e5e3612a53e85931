// The ends of a volume run: the group numbering of the boundary faces after
// a run, and the failure files of a run that failed.
#include "molv3_Interface_internal.h"
#include "ru3_quality.h"
#include "ug_atomic_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

// Turns each boundary face's surface ID into the index of its group, and after a failed run writes
// the surface to disk and reports where it is. Surface arrays count from 1, with the triangles'
// entries before the quads'. The renumbering overwrites Surf_ID_Flag in place, while the failure
// path still reads that array as surface IDs, so it needs a grid that has not been renumbered. A
// second renumbering would likewise take group indices for IDs.
int molv3_renumber_groups(void *aimInfo, const std::vector<int> &faceGroup,
                          const mapAttrToIndexStruct *groups, MOLV_Grid *grid)
{
  const INT_ nface = grid->Number_of_Surf_Trias + grid->Number_of_Surf_Quads;
  // A grid without boundary faces may lack the array: the loop then does nothing and 0 is
  // returned.
  if (nface > 0 && !grid->Surf_ID_Flag) {
    MOLV3_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "grid->Surf_ID_Flag");
    return AIM_NULLVALUE;
  }
  INT_ last = 0, index = 0;
  for (INT_ j = 1; j <= nface; ++j) {
    const INT_ s = grid->Surf_ID_Flag[j];
    // Faces in a row with the same ID reuse the last index, so IDs 3, 3, 5 cost two lookups. The
    // test on j makes the first face look up its group whatever last starts as.
    if (j == 1 || s != last) {
      if (s < 1 || s > static_cast<INT_>(faceGroup.size())) {
        MOLV3_ERROR(aimInfo, "Surface ID %d of the volume grid is not a face of the model", s);
        return AIM_SYSTEMERR;
      }
      const char *name = nullptr;
      int status = get_mapAttrToIndexKeyword(groups, faceGroup[s - 1], &name);
      if (status == 0) {
        // The name links two numberings: faceGroup holds indices of groups, while the index stored
        // comes from the grid's own map, which gains a name when a face first needs it.
        status = increment_mapAttrToIndexStruct(&grid->groupMap, name);
        if (status == -30) // already in the map
          status = 0;
      }
      int found = 0;
      if (status == 0)
        status = get_mapAttrToIndexIndex(&grid->groupMap, name, &found);
      if (status != 0) {
        MOLV3_STATUS_MSG(aimInfo, status, "group of surface ID %d", s);
        return status;
      }
      last = s;
      index = found;
    }
    grid->Surf_ID_Flag[j] = index;
  }
  return 0;
}

int molv3_write_surf_debug(const std::string &path, INT_ nnode, INT_ ntria, const INT_ *errorMark,
                           const INT_ *bcFlag, const INT_ *surfId, const INT_ *trias,
                           const double *coordinates)
{
  UG_Atomic_File file(path);
  FILE *fp = file.stream();
  if (!fp)
    return AIM_IOERR;
  bool ok = std::fprintf(fp, "VARIABLES = X, Y, Z, BC, ID\n") > 0 &&
            std::fprintf(fp, "ZONE N=%d, E=%d, F=FEBLOCK, ET=Triangle\n", nnode, ntria) > 0 &&
            std::fprintf(fp, ", VARLOCATION=([1,2,3]=NODAL,[4,5]=CELLCENTERED)\n") > 0;
  // Five values to a line, a line break before the 1st, 6th, 11th ...
  if (coordinates)
    for (int d = 0; ok && d < 3; ++d) {
      // One block per component, all x before all y before all z. Node i starts at 3 * i, so node
      // 1 is read from entries 3 to 5.
      for (INT_ i = 1; ok && i <= nnode; ++i)
        ok = ((i - 1) % 5 != 0 || std::fputc('\n', fp) != EOF) &&
             std::fprintf(fp, "%22.15e ", coordinates[3 * i + d]) > 0;
      ok = ok && std::fputc('\n', fp) != EOF;
    }
  if (bcFlag)
    for (INT_ j = 1; ok && j <= ntria; ++j)
      ok = ((j - 1) % 5 != 0 || std::fputc('\n', fp) != EOF) && std::fprintf(fp, "%d ", bcFlag[j]) > 0;
  // A triangle with a negative error mark gets -1 in place of its surface ID, which makes it stand
  // out in the plot; without marks the IDs are written as they are.
  if (surfId)
    for (INT_ j = 1; ok && j <= ntria; ++j)
      ok = ((j - 1) % 5 != 0 || std::fputc('\n', fp) != EOF) &&
           std::fprintf(fp, "%d ", errorMark && errorMark[j] < 0 ? -1 : surfId[j]) > 0;
  if (trias)
    for (INT_ j = 1; ok && j <= ntria; ++j)
      ok = std::fprintf(fp, "%d %d %d\n", trias[3 * j], trias[3 * j + 1], trias[3 * j + 2]) > 0;
  // The commit is reached only when every write before it succeeded.
  if (!ok || !file.commit())
    return AIM_IOERR;
  return 0;
}

void molv3_failed_run_files(void *aimInfo, const std::string &dir, int status, INT_ topId,
                            const MOLV_Grid *grid, INT_ *errorMark)
{
  if (errorMark)
    ru3_write_surf_grid_error_file(dir + "/debug", status, grid->Number_of_Nodes, grid->Number_of_Surf_Trias,
                                   errorMark, grid->Surf_Grid_BC_Flag, grid->Surf_ID_Flag,
                                   grid->Surf_Tria_Connectivity, grid->Coordinates);
  // An ID above topId marks a face of the core's gaps: with topId 6, a single face of ID 7 is
  // enough. Without IDs this stays false and the messages speak of the input surface.
  bool core = false;
  for (INT_ j = 1; grid->Surf_ID_Flag && j <= grid->Number_of_Surf_Trias + grid->Number_of_Surf_Quads; ++j)
    core = core || grid->Surf_ID_Flag[j] > topId;
  const std::string debug = dir + "/molv3_surf_debug.tec";
  (void)molv3_write_surf_debug(debug, grid->Number_of_Nodes, grid->Number_of_Surf_Trias, errorMark,
                               grid->Surf_Grid_BC_Flag, grid->Surf_ID_Flag, grid->Surf_Tria_Connectivity,
                               grid->Coordinates); // a failure file: the run's error stands either way
  // The mesher made both grids of a failed join itself (the interior core
  // and its gap grids, or the pyramids' sub-grid).
  if (status == 1902 || status == 1903)
    MOLV3_ERROR(aimInfo,
                "MOLV3 Grid generation error %d: the mesher could not join the grids it made (the counts "
                "that differ are reported above); the input surface is not at fault",
                status);
  else if (core)
    MOLV3_ERROR(
        aimInfo,
        "MOLV3 Grid generation error %d in a gap of the interior core (its gap group is named above); "
        "the input surface passed its own check",
        status);
  // This choice looks at core alone, so a failed join (1902 or 1903) can still be followed by the
  // text on the core's gaps.
  if (core)
    MOLV3_ERROR(aimInfo,
                "MOLV3 Grid generation error. The surface of the interior core's gaps (the core's surface "
                "and the boundary around it) has been written to: %s",
                debug.c_str());
  else
    MOLV3_ERROR(aimInfo, "MOLV3 Grid generation error. The input surfaces mesh has been written to: %s",
                debug.c_str());
}
