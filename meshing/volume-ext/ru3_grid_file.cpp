// Volume-grid files by name: suffixes, opening, backups, temporary grids,
// reports, and the hand-over to the UGRID format or the MESH routines.
//
// A sectioned write is one sequence of calls on one name: the header task
// (-1) opens the file and keeps its stream in the write slot below, the
// section tasks (-2 to -9) append through it, the end task (-10) finishes
// it. A file on disk is written under a temporary name (UG_Atomic_File) beside the final
// name and renamed only once the end is on disk; a failure removes the
// partial file, so a reader never meets half a grid and an earlier grid of
// the name stays as it was. Every call takes the byte order anew from the
// name, because other users of the file layer (the saved work data) switch
// it in between.
#include "ru3_ugrid.h"
#include "ug_atomic_file.h"

#include "ru3_file.h"
#include "ru3_ugrid_internal.h"
#include "ug23_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

void ru3_ugrid_error_line(const char *text)
{
  ug_error_line(text);
}

namespace
{

// The stream of the UGRID file being written by sections, from its header
// task to its end task (process-wide; one file at a time).
struct WriteSlot {
  // Null means that no write is in progress, and section tasks are refused on that ground. In
  // STANDARD mode the pointer is borrowed from the partial file object; in TMP mode it comes
  // straight from ug_fopen.
  FILE *stream = nullptr;
  bool tmp_mode = false;
  std::unique_ptr<UG_Atomic_File> partial; // the file on disk while the write runs (STANDARD mode)
} g_slot;

void trace(const std::string &text)
{
  if (ug_file_status_monitor_flag())
    ug_message(text);
}

// Drops an unfinished write: the stream is closed and what it wrote removed
// (a temporary grid is released with its stream).
void abandon_slot()
{
  // Only a temporary stream is closed by hand. In STANDARD mode the stream belongs to the partial
  // file object, which goes when the slot is replaced on the next line.
  if (g_slot.stream && g_slot.tmp_mode)
    (void)ug_fclose(g_slot.stream);
  g_slot = WriteSlot{}; // an unfinished partial file is removed with its object
}

// The refusal of a name whose type suffix no reader or writer here serves.
std::string type_refusal(const std::string &name, const std::string &type)
{
  return type.empty() ? ug_sprintf("grid file %s has no file type suffix", name.c_str())
                      : ug_sprintf("illegal grid file type \"%s\" of %s", type.c_str(), name.c_str());
}

void supported_types_line()
{
  // Shared by the refusals of the reader and the writer; the flag for writing MESH picks the
  // wording in both cases.
  INT_ read_mesh = 0, read_sol = 0, write_mesh = 0, write_sol = 0;
  ru3_check_read_write_mesh_sol(&read_mesh, &read_sol, &write_mesh, &write_sol);
  ug_error_message(write_mesh ? "*** only UGRID, MESH and MESHB file types are supported ***"
                              : "*** only UGRID and MESH file types are supported ***");
}

void input_report(const std::string &display, INT_ nbnode, INT_ nnode, INT_ nquad, INT_ ntria, INT_ nhex,
                  INT_ npyr, INT_ npri, INT_ ntet)
{
  ug_message(" ");
  ug_message("RU3      : INPUT GRID");
  ug_message(" ");
  ug_message("RU3      : Grid File Name    = " + display);
  ug_message(ug_sprintf("RU3      : Quad Surface Faces=%10i", nquad));
  ug_message(ug_sprintf("RU3      : Tria Surface Faces=%10i", ntria));
  // A nonzero count of boundary nodes marks a surface grid, for which that count is shown as the
  // nodes and the element lines are left out.
  if (nbnode == 0) {
    ug_message(ug_sprintf("RU3      : Nodes             =%10i", nnode));
    ug_message(ug_sprintf("RU3      : Hex Elements      =%10i", nhex));
    ug_message(ug_sprintf("RU3      : Pent_5 Elements   =%10i", npyr));
    ug_message(ug_sprintf("RU3      : Pent_6 Elements   =%10i", npri));
    ug_message(ug_sprintf("RU3      : Tet Elements      =%10i", ntet));
  } else {
    ug_message(ug_sprintf("RU3      : Nodes             =%10i", nbnode));
  }
  ug_message(" ");
}

void output_report(const std::string &display, INT_ nnode, INT_ nquad, INT_ ntria, INT_ nhex, INT_ npyr,
                   INT_ npri, INT_ ntet)
{
  ug_message(" ");
  ug_message("RU3      : OUTPUT GRID");
  ug_message(" ");
  ug_message("RU3      : Grid File Name    = " + display);
  ug_message(ug_sprintf("RU3      : Quad Surface Faces=%10i", nquad));
  ug_message(ug_sprintf("RU3      : Tria Surface Faces=%10i", ntria));
  ug_message(ug_sprintf("RU3      : Nodes             =%10i", nnode));
  ug_message(ug_sprintf("RU3      : Total Elements    =%10i", nhex + npyr + npri + ntet));
  ug_message(ug_sprintf("RU3      : Hex Elements      =%10i", nhex));
  ug_message(ug_sprintf("RU3      : Pent_5 Elements   =%10i", npyr));
  ug_message(ug_sprintf("RU3      : Pent_6 Elements   =%10i", npri));
  ug_message(ug_sprintf("RU3      : Tet Elements      =%10i", ntet));
  ug_message(" ");
}

} // namespace

// Suffixes are taken off the name from the right: type, then format, then whatever stands before
// them. For wing.lb8.ugrid the type is .ugrid and the code -4. The sign of the code carries the
// byte order and its magnitude the format, so callers pass the signed value to ug_set_byte_order
// and the absolute value to the readers and writers. A name without a known format suffix gets
// code 1.
INT_ ru3_grid_file_format(const std::string &File_Name, std::string *File_Type, INT_ *TMP_Mode)
{
  static const struct {
    const char *suffix;
    INT_ code;
  } Formats[] = {{".r8", 2}, {".lr8", -2}, {".r4", 3}, {".lr4", -3},
                 {".b8", 4}, {".lb8", -4}, {".b4", 5}, {".lb4", -5}};
  // Only the part after the last slash is examined, so a dot in a directory name cannot be taken
  // for a suffix.
  const std::size_t slash = File_Name.rfind('/');
  std::string base = slash == std::string::npos ? File_Name : File_Name.substr(slash + 1);
  std::string type, format, before;
  ug_splitname(&base, &type);
  ug_splitname(&base, &format);
  ug_splitname(&base, &before);
  INT_ code = 1;
  for (const auto &f : Formats)
    if (format == f.suffix)
      code = f.code;
  if (File_Type)
    *File_Type = type;
  // TMP mode needs a known format suffix as well: wing.tmp.b8.ugrid is temporary, but
  // wing.tmp.ugrid is not, because there .tmp stands in the place of the format and the code stays
  // 1.
  if (TMP_Mode)
    *TMP_Mode = (code != 1 && before == ".tmp") ? 1 : 0;
  return code;
}

// Reads in up to two passes, the first for the counts and the second for the data. Read_Task_Flag
// 0 does both and allocates the arrays in between, 1 stops after the counts, and 2 reads only the
// data into arrays the caller has already provided, sized by counts the caller passes in. An array
// whose pointer argument is null is not wanted and is skipped.
int ru3_read_grid_file2(const std::string &File_Name, INT_ Message_Flag, INT_ Appended_Data_Flag,
                        INT_ Vol_ID_Mode, INT_ Read_Task_Flag, INT_ *Number_of_Bnd_Nodes,
                        INT_ *Number_of_Nodes, INT_ *Number_of_Surf_Quads, INT_ *Number_of_Surf_Trias,
                        INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Vol_Pents_5, INT_ *Number_of_Vol_Pents_6,
                        INT_ *Number_of_Vol_Tets, INT_ **Surf_Grid_BC_Flag, INT_ **Surf_ID_Flag,
                        INT_ **Surf_Reconnection_Flag, INT_ **Surf_Quad_Connectivity,
                        INT_ **Surf_Tria_Connectivity, INT_ **Vol_Hex_Connectivity, INT_ **Vol_ID_Flag,
                        INT_ **Vol_Pent_5_Connectivity, INT_ **Vol_Pent_6_Connectivity,
                        INT_ **Vol_Tet_Connectivity, double **Coordinates, double **Initial_Normal_Spacing,
                        double **BL_Thickness)
{
  if (const int status = ug_file_format_check(File_Name))
    return status;
  std::string type;
  INT_ tmp_mode = 0;
  const INT_ code = ru3_grid_file_format(File_Name, &type, &tmp_mode);
  ug_set_byte_order(code);
  const INT_ format = std::abs(code);
  const std::string display = ug23_file::display_name(File_Name);
  trace(ug_sprintf("ru3_read_grid_file: reading file with File_Name=%s File_Type=%s File_Format=%i",
                   display.c_str(), type.c_str(), format));
  const bool ugrid = type == ".ugrid";
  if (!ugrid && type != ".mesh" && type != ".meshb") {
    (void)ug_error(338, type_refusal(File_Name, type).c_str());
    supported_types_line();
    return 338;
  }

  // These two lists drive both the clearing before allocation and the release after a failure. An
  // output array added to the signature has to be added here too, or it would keep a stale pointer
  // or outlive a failed read.
  INT_ **int_arrays[] = {Surf_Grid_BC_Flag,
                         Surf_ID_Flag,
                         Surf_Reconnection_Flag,
                         Surf_Quad_Connectivity,
                         Surf_Tria_Connectivity,
                         Vol_Hex_Connectivity,
                         Vol_ID_Flag,
                         Vol_Pent_5_Connectivity,
                         Vol_Pent_6_Connectivity,
                         Vol_Tet_Connectivity};
  double **real_arrays[] = {Coordinates, Initial_Normal_Spacing, BL_Thickness};
  bool allocated_here = false;
  // What this call allocated goes again on any failure: the caller gets a
  // whole grid or nothing.
  auto release = [&]() {
    // With task 2 the arrays are the caller's own, so a failure must leave them alone.
    if (!allocated_here)
      return;
    for (INT_ **a : int_arrays)
      if (a) {
        ug_free(*a);
        *a = nullptr;
      }
    for (double **a : real_arrays)
      if (a) {
        ug_free(*a);
        *a = nullptr;
      }
  };
  // Turns an omitted output, given as a null pointer to a pointer, into a null array without
  // dereferencing it.
  auto get = [](auto **pointer) { return pointer ? *pointer : nullptr; };

  // Flag 0 gives passes 1 to 2, flag 1 only pass 1, and flag 2 only pass 2.
  const INT_ first_pass = Read_Task_Flag == 2 ? 2 : 1;
  const INT_ last_pass = Read_Task_Flag == 1 ? 1 : 2;
  for (INT_ pass = first_pass; pass <= last_pass; ++pass) {
    // With task 2 the counts are known on entry, so the report can come before the data. With task
    // 0 it waits until the first pass has delivered them, and with task 1 nothing is reported.
    if (pass == 2 && Read_Task_Flag == 2 && Message_Flag > 0 && !tmp_mode)
      input_report(display, *Number_of_Bnd_Nodes, *Number_of_Nodes, *Number_of_Surf_Quads,
                   *Number_of_Surf_Trias, *Number_of_Vol_Hexs, *Number_of_Vol_Pents_5, *Number_of_Vol_Pents_6,
                   *Number_of_Vol_Tets);
    int status = 0;
    if (ugrid) {
      FILE *stream = nullptr;
      // A temporary grid exists only as long as its stream, so it is looked up under the name with
      // a plus sign that the writer used. It is rewound after each pass and not closed; closing it
      // would lose the grid before the second pass.
      if (tmp_mode) {
        trace("ru3_read_grid_file: opening file in TMP file mode");
        stream = ug_fopen(File_Name + "+", "r_tmp");
        (void)ug_rewind(stream);
      } else {
        trace("ru3_read_grid_file: opening file in STANDARD file mode");
        stream = ug_fopen(File_Name, "r");
      }
      if (!stream) {
        // The reason is saved first, since freeing memory in release may change errno.
        const int reason = errno;
        release();
        return ug_error(
            338,
            ug_sprintf("error opening grid file %s: %s", File_Name.c_str(), std::strerror(reason)).c_str());
      }
      // The first pass hands over null for every array, which leaves only the counts to be filled.
      // The second pass starts again from the beginning of the file, so the counts are read anew
      // along with the data.
      status = ru3_read_ugrid(
          stream, format, pass, Number_of_Bnd_Nodes, Number_of_Nodes, Number_of_Surf_Quads,
          Number_of_Surf_Trias, Number_of_Vol_Hexs, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6,
          Number_of_Vol_Tets, pass == 2 ? get(Surf_ID_Flag) : nullptr,
          pass == 2 ? get(Surf_Quad_Connectivity) : nullptr,
          pass == 2 ? get(Surf_Tria_Connectivity) : nullptr, pass == 2 ? get(Vol_Hex_Connectivity) : nullptr,
          pass == 2 ? get(Vol_ID_Flag) : nullptr, pass == 2 ? get(Vol_Pent_5_Connectivity) : nullptr,
          pass == 2 ? get(Vol_Pent_6_Connectivity) : nullptr, pass == 2 ? get(Vol_Tet_Connectivity) : nullptr,
          pass == 2 ? get(Coordinates) : nullptr);
      if (status == 0 && pass == 2) {
        const INT_ nface = *Number_of_Surf_Trias + *Number_of_Surf_Quads;
        // The appended data stand directly behind the grid in the same stream, so they must be
        // read here, before the stream is rewound or closed.
        if (Appended_Data_Flag) {
          ru3_read_gdata(stream, format, *Number_of_Nodes, *Number_of_Surf_Quads, *Number_of_Surf_Trias,
                         get(Surf_Grid_BC_Flag), get(Surf_Reconnection_Flag), get(Initial_Normal_Spacing),
                         get(BL_Thickness));
        } else {
          // Defaults for a file read without appended data: -1 for the boundary condition and 0
          // for reconnection. They matter to callers of task 2 that supply these arrays; task 0
          // leaves both pointers null in this case.
          if (INT_ *bc = get(Surf_Grid_BC_Flag))
            ug_set_int(1, nface, -1, bc);
          if (INT_ *rf = get(Surf_Reconnection_Flag))
            ug_set_int(1, nface, 0, rf);
        }
      }
      if (tmp_mode)
        (void)ug_rewind(stream);
      else
        (void)ug_fclose(stream);
    } else {
      // The MESH route works by name and receives the pointers to the arrays themselves, so it
      // needs no stream from here.
      status = ru3_read_mesh(
          File_Name, pass, Number_of_Bnd_Nodes, Number_of_Nodes, Number_of_Surf_Quads, Number_of_Surf_Trias,
          Number_of_Vol_Hexs, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Tets, Surf_ID_Flag,
          Surf_Quad_Connectivity, Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_ID_Flag,
          Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates);
    }
    if (status != 0) {
      release();
      return ug_error(338, ug_sprintf("error reading grid file %s", File_Name.c_str()).c_str());
    }
    // A surface grid has no elements. Clearing the counts here, before the allocation step, keeps
    // the volume arrays from being allocated.
    if (*Number_of_Bnd_Nodes != 0) {
      *Number_of_Vol_Hexs = 0;
      *Number_of_Vol_Pents_5 = 0;
      *Number_of_Vol_Pents_6 = 0;
      *Number_of_Vol_Tets = 0;
    }
    // Only the first pass of task 0 goes on to allocate; in the other cases the loop simply moves
    // on or ends.
    if (pass != 1 || Read_Task_Flag != 0)
      continue;

    if (Message_Flag > 0 && !tmp_mode)
      input_report(display, *Number_of_Bnd_Nodes, *Number_of_Nodes, *Number_of_Surf_Quads,
                   *Number_of_Surf_Trias, *Number_of_Vol_Hexs, *Number_of_Vol_Pents_5, *Number_of_Vol_Pents_6,
                   *Number_of_Vol_Tets);
    // The pointers are cleared before allocated_here is set, so that release can free only blocks
    // made by this call. Whatever the caller's pointers held before is overwritten, not freed, and
    // arrays with a zero count stay null.
    for (INT_ **a : int_arrays)
      if (a)
        *a = nullptr;
    for (double **a : real_arrays)
      if (a)
        *a = nullptr;
    allocated_here = true;
    INT_ error = 0;
    // One row more than the count is requested because rows are numbered from 1 and row 0 is
    // unused. For 100 tets that makes 101 rows of 4 nodes.
    auto alloc_int = [&](INT_ **target, INT_ count, INT_ width) {
      if (target && count > 0)
        *target = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(count) + 1, width));
    };
    auto alloc_real = [&](double **target, INT_ count, INT_ width) {
      if (target && count > 0)
        *target = ug_alloc_array<double>(&error, ug_entries(static_cast<std::int64_t>(count) + 1, width));
    };
    // Surface flags have one entry per face, trias and quads together, and volume IDs one entry
    // per element of any kind. With 10 trias and 4 quads, the surface arrays cover faces 1 to 14.
    const INT_ nface = *Number_of_Surf_Trias + *Number_of_Surf_Quads;
    const INT_ nvol =
        *Number_of_Vol_Tets + *Number_of_Vol_Pents_5 + *Number_of_Vol_Pents_6 + *Number_of_Vol_Hexs;
    alloc_int(Surf_ID_Flag, nface, 1);
    if (Appended_Data_Flag) {
      alloc_int(Surf_Grid_BC_Flag, nface, 1);
      alloc_int(Surf_Reconnection_Flag, nface, 1);
    }
    alloc_int(Surf_Tria_Connectivity, *Number_of_Surf_Trias, 3);
    alloc_int(Surf_Quad_Connectivity, *Number_of_Surf_Quads, 4);
    alloc_int(Vol_Hex_Connectivity, *Number_of_Vol_Hexs, 8);
    if (Vol_ID_Mode)
      alloc_int(Vol_ID_Flag, nvol, 1);
    alloc_int(Vol_Pent_5_Connectivity, *Number_of_Vol_Pents_5, 5);
    alloc_int(Vol_Pent_6_Connectivity, *Number_of_Vol_Pents_6, 6);
    alloc_int(Vol_Tet_Connectivity, *Number_of_Vol_Tets, 4);
    alloc_real(Coordinates, *Number_of_Nodes, 3);
    if (Appended_Data_Flag) {
      alloc_real(Initial_Normal_Spacing, *Number_of_Nodes, 1);
      alloc_real(BL_Thickness, *Number_of_Nodes, 1);
    }
    if (error) {
      release();
      return ug_error(100305, "unable to allocate required memory");
    }
  }
  return 0;
}

// The plain read: both passes, no appended data, and null for the four arrays that only appended
// data would fill. On success the arrays belong to the caller; on failure those allocated here
// have been released.
int ru3_read_grid_file(const std::string &File_Name, INT_ Message_Flag, INT_ Vol_ID_Mode,
                       INT_ *Number_of_Bnd_Nodes, INT_ *Number_of_Nodes, INT_ *Number_of_Surf_Quads,
                       INT_ *Number_of_Surf_Trias, INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Vol_Pents_5,
                       INT_ *Number_of_Vol_Pents_6, INT_ *Number_of_Vol_Tets, INT_ **Surf_ID_Flag,
                       INT_ **Surf_Quad_Connectivity, INT_ **Surf_Tria_Connectivity,
                       INT_ **Vol_Hex_Connectivity, INT_ **Vol_ID_Flag, INT_ **Vol_Pent_5_Connectivity,
                       INT_ **Vol_Pent_6_Connectivity, INT_ **Vol_Tet_Connectivity, double **Coordinates)
{
  return ru3_read_grid_file2(File_Name, Message_Flag, 0, Vol_ID_Mode, 0, Number_of_Bnd_Nodes, Number_of_Nodes,
                             Number_of_Surf_Quads, Number_of_Surf_Trias, Number_of_Vol_Hexs,
                             Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Tets, nullptr,
                             Surf_ID_Flag, nullptr, Surf_Quad_Connectivity, Surf_Tria_Connectivity,
                             Vol_Hex_Connectivity, Vol_ID_Flag, Vol_Pent_5_Connectivity,
                             Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates, nullptr, nullptr);
}

// For a caller that gives up between the header task and the end task. Without an open write it
// only resets an empty slot.
void ru3_write_grid_file_abandon()
{
  abandon_slot();
}

// Write_Task_Flag 1 writes the whole grid in one call; -1, the sections and -10 spread it over
// several. UGRID output goes through the write slot, so its state carries over from call to call.
// MESH output does not use the slot: it goes by name to ru3_write_mesh, or as text through a file
// object local to the call.
int ru3_write_grid_file2(const std::string &File_Name, INT_ Message_Flag, INT_ Appended_Data_Flag,
                         INT_ Write_Task_Flag, INT_ Number_of_BL_Vol_Tets, INT_ Number_of_Nodes,
                         INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
                         INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                         const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                         const INT_ *Surf_Reconnection_Flag, const INT_ *Surf_Quad_Connectivity,
                         const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                         const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity,
                         const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                         const double *Coordinates, const double *Initial_Normal_Spacing,
                         const double *BL_Thickness)
{
  if (const int status = ug_file_format_check(File_Name))
    return status;
  std::string type;
  INT_ tmp_mode = 0;
  const INT_ code = ru3_grid_file_format(File_Name, &type, &tmp_mode);
  ug_set_byte_order(code);
  const INT_ format = std::abs(code);
  const std::string display = ug23_file::display_name(File_Name);
  trace(ug_sprintf("ru3_write_grid_file2: writing file with File_Name=%s File_Type=%s File_Format=%i "
                   "Write_Task_Flag=%i",
                   display.c_str(), type.c_str(), format, Write_Task_Flag));
  // The whole-grid task is both the first and the last call of its sequence, so it passes through
  // the opening and the finishing steps alike.
  const bool opening = Write_Task_Flag == 1 || Write_Task_Flag == -1;
  const bool finishing = Write_Task_Flag == 1 || Write_Task_Flag == -10;
  // Tied to the opening call so that a sectioned write reports its grid once and not again for
  // every section.
  if (Message_Flag > 0 && opening && !tmp_mode)
    output_report(display, Number_of_Nodes, Number_of_Surf_Quads, Number_of_Surf_Trias, Number_of_Vol_Hexs,
                  Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Tets);
  INT_ read_mesh = 0, read_sol = 0, write_mesh = 0, write_sol = 0;
  ru3_check_read_write_mesh_sol(&read_mesh, &read_sol, &write_mesh, &write_sol);

  if (type == ".ugrid") {
    if (opening) {
      // A sequence left open by a failed caller is dropped, never mixed into
      // this file.
      abandon_slot();
      if (tmp_mode) {
        trace("ru3_write_grid_file2: opening file in TMP file mode");
        // The plus sign must match the name used in ru3_read_grid_file2, which looks the temporary
        // grid up under it.
        g_slot.stream = ug_fopen(File_Name + "+", "tmp");
        (void)ug_rewind(g_slot.stream);
      } else {
        // The backup is made before the new file is begun, and only by the opening call; a later
        // section must not repeat it.
        ug_backup_file_before_write(File_Name);
        trace("ru3_write_grid_file2: opening file in STANDARD file mode");
        g_slot.partial = std::make_unique<UG_Atomic_File>(File_Name);
        g_slot.stream = g_slot.partial->stream();
      }
      g_slot.tmp_mode = tmp_mode != 0;
      if (!g_slot.stream) {
        // Resetting the slot destroys the partial file object, which may change errno, so the
        // reason is copied first.
        const int reason = errno;
        g_slot = WriteSlot{};
        return ug_error(
            340,
            ug_sprintf("error opening grid file %s: %s", File_Name.c_str(), std::strerror(reason)).c_str());
      }
    } else if (!g_slot.stream) {
      return ug_error(
          340,
          ug_sprintf("error opening grid file %s: no sectioned write was begun", File_Name.c_str()).c_str());
    }
    int status =
        ru3_write_ugrid(g_slot.stream, format, Write_Task_Flag, Number_of_BL_Vol_Tets, Number_of_Nodes,
                        Number_of_Surf_Quads, Number_of_Surf_Trias, Number_of_Vol_Hexs, Number_of_Vol_Pents_5,
                        Number_of_Vol_Pents_6, Number_of_Vol_Tets, Surf_ID_Flag, Surf_Quad_Connectivity,
                        Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_ID_Flag, Vol_Pent_5_Connectivity,
                        Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates);
    // The appended data follow the whole grid, once: after its end.
    if (status == 0 && Appended_Data_Flag && finishing)
      status =
          ru3_write_gdata(g_slot.stream, format, Number_of_Nodes, Number_of_Surf_Quads, Number_of_Surf_Trias,
                          Surf_Grid_BC_Flag, Surf_Reconnection_Flag, Initial_Normal_Spacing, BL_Thickness);
    if (status == 0 && finishing) {
      // A temporary grid is only rewound, ready to be read. Its stream stays open because the slot
      // reset below merely forgets the pointer, and closing it would discard the grid.
      if (g_slot.tmp_mode) {
        (void)ug_rewind(g_slot.stream);
      } else {
        // The borrowed pointer is dropped before the commit, so nothing can write through it once
        // the file object has finished with the stream. A failed commit is turned into a status
        // and takes the same error path as a failed write.
        g_slot.stream = nullptr;
        if (!g_slot.partial->commit())
          status = 1;
      }
      if (status == 0) {
        g_slot = WriteSlot{};
        return 0;
      }
    }
    if (status != 0) {
      // The reason is taken before abandon_slot, whose closing and removing may overwrite errno. A
      // failure that left errno at 0 is reported as an I/O error, as otherwise the message would
      // name success as its cause.
      const int reason = errno;
      abandon_slot();
      return ug_error(340, ug_sprintf("error writing UGRID grid file %s: %s", File_Name.c_str(),
                                      std::strerror(reason ? reason : EIO))
                               .c_str());
    }
    // A header or section task ends here with the slot still filled, and the next call of the
    // sequence continues on that stream.
    return 0;
  }

  if (type == ".mesh" || type == ".meshb") {
    if (opening)
      ug_backup_file_before_write(File_Name);
    // This branch passes every task on, including header, sections and end, since ru3_write_mesh
    // receives the task flag. Text MESH comes here only when write_mesh says that it can be
    // written this way; MESHB always does.
    if (write_mesh || type == ".meshb") {
      // Without the hook, the hook's own line says that MESHB is not available.
      const int status = ru3_write_mesh(
          File_Name, Write_Task_Flag, Number_of_Nodes, Number_of_Surf_Quads, Number_of_Surf_Trias,
          Number_of_Vol_Hexs, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Tets, Surf_ID_Flag,
          Surf_Quad_Connectivity, Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_ID_Flag,
          Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates);
      if (status != 0)
        return ug_error(340, "error writing MESH/MESHB grid file");
      return 0;
    }
    // Text MESH is written whole, by the whole-grid task.
    if (Write_Task_Flag != 1)
      return 0;
    trace("ru3_write_grid_file2: opening file in STANDARD file mode");
    // This object lives only for the call. Any return before the commit destroys it and removes
    // the unfinished file, so the write slot is not involved.
    UG_Atomic_File partial(File_Name);
    if (!partial)
      return ug_error(
          340, ug_sprintf("error opening grid file %s: %s", File_Name.c_str(), std::strerror(errno)).c_str());
    int status = ru3_write_mesh0(
        partial.stream(), Number_of_Nodes, Number_of_Surf_Quads, Number_of_Surf_Trias, Number_of_Vol_Hexs,
        Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Tets, Surf_ID_Flag,
        Surf_Quad_Connectivity, Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_ID_Flag,
        Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates);
    // The commit is attempted only after a write that returned 0, so an incomplete text file does
    // not take the final name.
    if (status != 0 || !partial.commit())
      return ug_error(340, "error writing MESH/MESHB grid file");
    return 0;
  }

  (void)ug_error(340, type_refusal(File_Name, type).c_str());
  // Reached only by types that are neither UGRID nor MESH nor MESHB; the line with the supported
  // types follows the refusal itself.
  supported_types_line();
  return 340;
}

// The plain write: no appended data, and null for the four arrays that belong to them. The task
// flag is passed through, so a sectioned write can be run through this function as well, with the
// same slot behind it.
int ru3_write_grid_file(const std::string &File_Name, INT_ Message_Flag, INT_ Write_Task_Flag,
                        INT_ Number_of_BL_Vol_Tets, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                        INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                        INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
                        const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                        const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_ID_Flag,
                        const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                        const INT_ *Vol_Tet_Connectivity, const double *Coordinates)
{
  return ru3_write_grid_file2(File_Name, Message_Flag, 0, Write_Task_Flag, Number_of_BL_Vol_Tets,
                              Number_of_Nodes, Number_of_Surf_Quads, Number_of_Surf_Trias, Number_of_Vol_Hexs,
                              Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Tets, nullptr,
                              Surf_ID_Flag, nullptr, Surf_Quad_Connectivity, Surf_Tria_Connectivity,
                              Vol_Hex_Connectivity, Vol_ID_Flag, Vol_Pent_5_Connectivity,
                              Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates, nullptr, nullptr);
}
