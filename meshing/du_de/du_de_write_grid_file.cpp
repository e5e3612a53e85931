// Writing a grid by file name: the name check, the writer chosen by the
// type suffix, the summary, compression, and the CGNS slots.
//
// A write never leaves half a file under the requested name. The writer
// works on a temporary file beside the output (UG_Atomic_File); only
// when it, the close and the compression the name asks for have succeeded is
// the result renamed to the requested name. The file is a member of a set
// (UG_Atomic_File_Set) that the companions of the EnSight form (".case",
// ".ensight.nmap") and of the VGRID form (".bc", ".mapbc") join, so that the
// geometry and its companions change together; the multi-file writers that
// make their own files (TetGen ".face" with ".node" and ".ele", CFD++
// ".cfd++" with its three ".bin" files, OpenFOAM ".foam" with the polyMesh
// files) commit a set of their own.
#include "du_de.h"
#include "du_de_internal.h"

#include "ru3_file.h"
#include "ru3_ugrid.h"
#include "ug_extra.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>
#include <utility>

namespace
{

// The two slots through which an outside CGNS library could serve ".cgns"
// files; filled by its registration, for the life of the process.
struct CgnsSlots {
  DU_DE_CGNS_Read_Grid read = nullptr;
  DU_DE_CGNS_Write_Grid write = nullptr;
};
CgnsSlots g_cgns;

// Type suffixes whose writers this library has; a registered type outside
// this list cannot be written (yet) and is refused before anything is made.
bool has_writer(const std::string &type)
{
  static const char *const writers[] = {".cfd++", ".cgns",       ".cobalt.grd", ".egrid", ".face",
                                        ".fgrid", ".fluent.cas", ".foam",       ".fvuns", ".gambit",
                                        ".mesh",  ".meshb",      ".mcell",      ".bdf",   ".nas",
                                        ".poly",  ".stl",        ".surf",       ".tri",   ".ugrid"};
  for (const char *w : writers)
    if (type == w)
      return true;
  return false;
}

// Writers that make their own files from a name instead of a stream.
bool makes_own_files(const std::string &type)
{
  return type == ".cfd++" || type == ".cgns" || type == ".face" || type == ".mesh" || type == ".meshb" ||
         type == ".foam";
}

int invalid_data(const std::string &line)
{
  (void)ug_error(615, "invalid grid data for output grid file");
  ug_error_message("*** " + line + " ***");
  return 615;
}

// Counts not below 0 and every node of every element in 1..N: the writers
// index coordinates and maps with them.
int check_grid_data(INT_ N, const std::pair<const char *, INT_> (&counts)[8],
                    const std::tuple<const char *, INT_, INT_, const INT_ *> (&conn)[6],
                    const INT_ *Surf_ID_Flag, INT_ nface, const double *Coordinates)
{
  for (const auto &[name, value] : counts)
    if (value < 0)
      return invalid_data(ug_sprintf("%s is %i", name, value));
  if (N > 0 && !Coordinates)
    return invalid_data("Coordinates is missing");
  if (nface > 0 && !Surf_ID_Flag)
    return invalid_data("Surf_ID_Flag is missing");
  for (const auto &[name, n, width, array] : conn) {
    if (n == 0)
      continue;
    if (!array)
      return invalid_data(ug_sprintf("%s is missing", name));
    for (INT_ item = 1; item <= n; ++item)
      for (INT_ k = 0; k < width; ++k) {
        const INT_ node = array[du_de_detail::at(item, width) + k];
        if (node < 1 || node > N)
          return invalid_data(ug_sprintf("%s item %i has node %i outside 1 to %i", name, item, node, N));
      }
  }
  return 0;
}

// A writer's failure on the stream: the line, then the file and the reason
// the stream holds (a full disk, a file-size limit).
void written_error(const char *text, const std::string &file)
{
  const int reason = errno ? errno : EIO;
  ug_error_line(text);
  ug_error_message(ug_sprintf("*** %s: %s ***", file.c_str(), std::strerror(reason)));
}

void summary_line(const char *label, INT_ value)
{
  ug_message(ug_sprintf("DU_DE    : %s=%10i", label, value));
}

} // namespace

int du_de_write_grid_file(const std::string &File_Name, INT_ Message_Flag, INT_ Number_of_BL_Vol_Tets,
                          INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                          INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6,
                          INT_ Number_of_Vol_Tets, const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                          const INT_ *Surf_Reconnection_Flag, const INT_ *Surf_Quad_Connectivity,
                          const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                          const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity,
                          const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                          const double *Coordinates, const double *Initial_Normal_Spacing,
                          const double *BL_Thickness)
{
  std::string name = File_Name, case_name, compression, format_suffix, mode_suffix, type;
  INT_ type_code = 0, format = 1, mode = 0, type_flag = 0;
  int status = du_de_file_info(name, &case_name, &compression, &format_suffix, &mode_suffix, &type, 0, 3,
                               &type_code, &format, &mode, &type_flag);
  if (status)
    return status;
  if (type_code != 3 && type_code != 4)
    return -1;
  const INT_ fmt = std::abs(format);
  if (type == ".stl" && fmt != 1 && fmt != 5)
    return ug_error(615, "STL surface grid files must use ASCII formatted or binary float file format");
  if (type == ".fvuns" && fmt != 1 && fmt != 5) {
    ug_error_line("File format not currently supported for Fieldview unstructured");
    return 615;
  }
  if (!has_writer(type))
    return ug_error(615, "unknown output grid file type");
  // A name the file system cannot hold is refused before anything is made.
  const std::size_t base_length = std::filesystem::path(name).filename().string().size();
  if (base_length > NAME_MAX)
    return ug_error(615, ug_sprintf("unable to open output grid file %s: File name too long (%zu characters, "
                                    "at most %d)",
                                    name.c_str(), base_length, NAME_MAX)
                             .c_str());

  INT_ B = Number_of_BL_Vol_Tets, N = Number_of_Nodes, Q = Number_of_Surf_Quads, T = Number_of_Surf_Trias,
       HX = Number_of_Vol_Hexs, P5 = Number_of_Vol_Pents_5, P6 = Number_of_Vol_Pents_6,
       TT = Number_of_Vol_Tets;
  const std::pair<const char *, INT_> counts[8] = {
      {"Number_of_BL_Vol_Tets", B},  {"Number_of_Nodes", N},     {"Number_of_Surf_Quads", Q},
      {"Number_of_Surf_Trias", T},   {"Number_of_Vol_Hexs", HX}, {"Number_of_Vol_Pents_5", P5},
      {"Number_of_Vol_Pents_6", P6}, {"Number_of_Vol_Tets", TT}};
  // FGRID and the TetGen set hold trias and tetrahedra only. A grid with
  // other elements is refused, never written without them: a solver grid
  // that lost its prism layers (and the quads that close them) is wrong
  // while it looks whole.
  if (type == ".fgrid" || type == ".face") {
    const std::pair<const char *, INT_> not_held[4] = {
        {"quad surface faces", Q}, {"pyramids", P5}, {"prisms", P6}, {"hexahedra", HX}};
    for (const auto &[what, count] : not_held)
      if (count > 0)
        return ug_error(615, ug_sprintf("%s grid file %s holds trias and tetrahedra only: the grid has %i %s",
                                        type == ".fgrid" ? "FGRID" : "TetGen", File_Name.c_str(), count, what)
                                 .c_str());
  }
  // The counts a writer does not take are 0 for it (and in the summary);
  // only the arrays it reads are checked.
  if (type == ".poly" || type == ".stl" || type == ".surf")
    B = HX = P5 = P6 = TT = 0;
  else if (type == ".tri")
    B = Q = HX = P5 = P6 = TT = 0;
  const std::tuple<const char *, INT_, INT_, const INT_ *> conn[6] = {
      {"Surf_Tria_Connectivity", T, 3, Surf_Tria_Connectivity},
      {"Surf_Quad_Connectivity", Q, 4, Surf_Quad_Connectivity},
      {"Vol_Tet_Connectivity", TT, 4, Vol_Tet_Connectivity},
      {"Vol_Pent_5_Connectivity", P5, 5, Vol_Pent_5_Connectivity},
      {"Vol_Pent_6_Connectivity", P6, 6, Vol_Pent_6_Connectivity},
      {"Vol_Hex_Connectivity", HX, 8, Vol_Hex_Connectivity}};
  status = check_grid_data(N, counts, conn, Surf_ID_Flag, std::max(T, 0) + std::max(Q, 0), Coordinates);
  if (status)
    return status;

  if (Message_Flag >= 1) {
    for (const char *line : {" ", "DU_DE    : OUTPUT GRID", " ", "DU_DE    : Writing Data", " "})
      ug_message(line);
    ug_cpu_message("");
  }
  if (mode == 0)
    ug_backup_file_before_write(name);
  const std::string output = name.substr(0, name.size() - compression.size());
  const bool tmp_mode = mode == 1;

  // The stream writers' file: a member of a set (the companions of a
  // multi-file form join it, so that all go in place together), or in TMP
  // mode the named temporary grid (kept rewound in the registry, as the grid
  // front ends keep theirs, under the name followed by "+").
  FILE *stream = nullptr;
  UG_Atomic_File_Set set;
  UG_Atomic_File *partial = nullptr;
  if (!makes_own_files(type)) {
    if (tmp_mode) {
      stream = ug_fopen(output + "+", "tmp");
      (void)ug_rewind(stream);
    } else {
      partial = &set.add(name); // the compressed form, when asked for, takes the name
      stream = partial->stream();
    }
    if (!stream)
      return ug_error(
          615,
          ug_sprintf("unable to open output grid file %s: %s", name.c_str(), std::strerror(errno)).c_str());
  }

  INT_ NB = 0;
  if (type == ".cfd++") {
    // The set's fixed names go into the directory of the requested name.
    status = du_de_write_cfdpp(std::filesystem::path(output).parent_path().string(), N, Q, T, HX, P5, P6, TT,
                               Surf_ID_Flag, Surf_Quad_Connectivity, Surf_Tria_Connectivity,
                               Vol_Hex_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
                               Vol_Tet_Connectivity, Coordinates);
  } else if (type == ".cgns") {
    status = du_de_write_cgns_grid(case_name, output, B, N, Q, T, HX, P5, P6, TT, Surf_Grid_BC_Flag,
                                   Surf_ID_Flag, Surf_Quad_Connectivity, Surf_Reconnection_Flag,
                                   Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_ID_Flag,
                                   Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Tet_Connectivity,
                                   Coordinates, Initial_Normal_Spacing, BL_Thickness);
  } else if (type == ".cobalt.grd") {
    status = du_de_write_cobalt(stream, N, Q, T, HX, P5, P6, TT, Surf_ID_Flag, Surf_Quad_Connectivity,
                                Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_Pent_5_Connectivity,
                                Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates);
  } else if (type == ".egrid") {
    status =
        du_de_write_egrid(stream, case_name, N, Q, T, HX, P5, P6, TT, Surf_ID_Flag, Surf_Quad_Connectivity,
                          Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_Pent_5_Connectivity,
                          Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates, &set);
  } else if (type == ".face") {
    status = du_de_write_tetgen(case_name, N, T, TT, Surf_ID_Flag, Surf_Tria_Connectivity,
                                Vol_Tet_Connectivity, Coordinates);
  } else if (type == ".fgrid") {
    status = du_de_write_fgrid(stream, fmt, N, T, TT, Surf_ID_Flag, Surf_Tria_Connectivity,
                               Vol_Tet_Connectivity, Coordinates);
    if (status == 0 && TT == 0)
      status = ru3_write_gdata(stream, fmt, N, 0, T, Surf_Grid_BC_Flag, Surf_Reconnection_Flag,
                               Initial_Normal_Spacing, BL_Thickness);
    if (status)
      written_error("error writing grid file", name);
  } else if (type == ".foam") {
    // The polyMesh files go into the directory of the requested name.
    status = du_de_write_OpenFOAM(std::filesystem::path(output).parent_path().string(), N, Q, T, HX, P5, P6,
                                  TT, Surf_ID_Flag, Surf_Quad_Connectivity, Surf_Tria_Connectivity,
                                  Vol_Hex_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
                                  Vol_Tet_Connectivity, Coordinates);
  } else if (type == ".fluent.cas") {
    status = du_de_write_fluent(stream, case_name, N, Q, T, HX, P5, P6, TT, Surf_Grid_BC_Flag, Surf_ID_Flag,
                                Surf_Quad_Connectivity, Surf_Tria_Connectivity, Vol_Hex_Connectivity,
                                Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Tet_Connectivity,
                                Coordinates);
  } else if (type == ".fvuns") {
    status = du_de_write_fvuns(stream, fmt, N, Q, T, HX, P5, P6, TT, Surf_ID_Flag, Surf_Quad_Connectivity,
                               Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_Pent_5_Connectivity,
                               Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates);
  } else if (type == ".gambit") {
    status = du_de_write_gambit(stream, N, Q, T, HX, P5, P6, TT, Surf_ID_Flag, Surf_Quad_Connectivity,
                                Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_Pent_5_Connectivity,
                                Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates);
  } else if (type == ".mesh" || type == ".meshb") {
    status =
        ru3_write_mesh(output, 1, N, Q, T, HX, P5, P6, TT, Surf_ID_Flag, Surf_Quad_Connectivity,
                       Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_ID_Flag, Vol_Pent_5_Connectivity,
                       Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates);
  } else if (type == ".mcell") {
    // NSU3D numbers its boundary tags 1..nid.
    INT_ err = 0, k = 0, top = 0, bottom = 0, *map = nullptr;
    ug_unique_ptr<INT_> tags(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{T} + Q + 1)));
    if (err) {
      ug_error_line("error writing NSU3D grid file");
      status = 1;
    } else {
      status = ug_renumber_int_values(T + Q, &k, &top, &bottom, Surf_ID_Flag, tags.get(), &map);
      ug_free(map);
      if (status == 0)
        status = du_de_write_nsu3d(stream, fmt, N, Q, T, HX, P5, P6, TT, tags.get(), Surf_Quad_Connectivity,
                                   Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_Pent_5_Connectivity,
                                   Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates);
    }
  } else if (type == ".bdf" || type == ".nas") {
    status =
        du_de_write_nas(stream, B, N, Q, T, HX, P5, P6, TT, Surf_Grid_BC_Flag, Surf_ID_Flag,
                        Surf_Quad_Connectivity, Surf_Reconnection_Flag, Surf_Tria_Connectivity,
                        Vol_Hex_Connectivity, Vol_ID_Flag, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
                        Vol_Tet_Connectivity, Coordinates, Initial_Normal_Spacing, BL_Thickness);
  } else if (type == ".poly") {
    status = du_de_write_poly(stream, &NB, N, Q, T, Surf_ID_Flag, Surf_Quad_Connectivity,
                              Surf_Tria_Connectivity, Coordinates);
  } else if (type == ".stl") {
    status = du_de_write_stl(stream, fmt, &NB, N, Q, T, Surf_ID_Flag, Surf_Quad_Connectivity,
                             Surf_Tria_Connectivity, Coordinates);
  } else if (type == ".surf") {
    status = ru3_write_surf(stream, &NB, N, Q, T, Surf_Grid_BC_Flag, Surf_ID_Flag, Surf_Quad_Connectivity,
                            Surf_Reconnection_Flag, Surf_Tria_Connectivity, Coordinates,
                            Initial_Normal_Spacing, BL_Thickness);
  } else if (type == ".tri") {
    status = du_de_write_cart3d(stream, fmt, &NB, N, T, Surf_ID_Flag, Surf_Tria_Connectivity, Coordinates);
  } else if (type == ".ugrid") {
    status =
        ru3_write_ugrid(stream, fmt, 1, B, N, Q, T, HX, P5, P6, TT, Surf_ID_Flag, Surf_Quad_Connectivity,
                        Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_ID_Flag, Vol_Pent_5_Connectivity,
                        Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates);
    if (status == 0 && HX + P5 + P6 + TT == 0)
      status = ru3_write_gdata(stream, fmt, N, Q, T, Surf_Grid_BC_Flag, Surf_Reconnection_Flag,
                               Initial_Normal_Spacing, BL_Thickness);
    if (status)
      written_error("error writing UGRID grid file", name);
  }

  // Close (TMP mode: keep the grid, rewound), then put the result in place.
  if (stream) {
    if (tmp_mode) {
      if (std::fflush(stream) != 0 && status == 0)
        status = 1;
      (void)ug_rewind(stream);
      if (status)
        (void)ug_fclose(stream);
    } else if (status != 0) {
      set.discard();
    } else if (!partial->close()) {
      const int reason = errno;
      ug_error_line("error writing output grid file");
      ug_error_message(ug_sprintf("*** %s: %s ***", name.c_str(), std::strerror(reason)));
      status = 1;
    }
  }
  if (status != 0)
    return 615;

  if (stream && !tmp_mode) {
    // The compression runs in the foreground, so that a returned 0 means the
    // requested file is complete. It works on the closed file under the
    // output's own name in a folder of its own beside the target: the
    // compressor records that name (not a temporary one), and the name's
    // length is the target's. The folder goes with all it holds.
    if (!compression.empty()) {
      const std::string inner = std::filesystem::path(output).filename().string();
      if (!partial->move_to_folder(inner)) {
        const int reason = errno;
        set.discard();
        (void)ug_error(615, "unable to compress output grid file");
        ug_error_message(ug_sprintf("*** %s: %s ***", name.c_str(), std::strerror(reason)));
        return 615;
      }
      const std::string packed = partial->temporary() + compression;
      const int rc = ug_compress_file(0, compression, partial->temporary());
      if (rc != 0 || ug_check_file(packed, 0) != 0) {
        set.discard();
        (void)ug_error(615, "unable to compress output grid file");
        ug_error_message(ug_sprintf(rc == 127 ? "*** %s: the compressor for \"%s\" could not be run ***"
                                              : "*** %s: the compressor for \"%s\" failed (status %d) ***",
                                    name.c_str(), compression.c_str(), rc));
        return 615;
      }
      partial->use_made(packed);
    }
    if (!set.commit()) {
      const int reason = errno;
      (void)ug_error(615, "unable to rename output grid file");
      ug_error_message(ug_sprintf("*** %s: %s ***", set.failed().c_str(), std::strerror(reason)));
      return 615;
    }
  } else if (!compression.empty() && !tmp_mode && type != ".cfd++" && type != ".foam") {
    // The own-file writers leave their file under the output name.
    if (ug_compress_file(0, compression, output) != 0) {
      (void)ug_remove(output + compression);
      return ug_error(615, "unable to compress output grid file");
    }
  }

  if (Message_Flag >= 1) {
    // Each interior face is counted from both of its elements.
    const std::int64_t quad_int = (std::int64_t{P5} + 3 * std::int64_t{P6} + 6 * std::int64_t{HX} - Q) / 2;
    const std::int64_t tria_int =
        (4 * std::int64_t{P5} + 4 * std::int64_t{TT} + 2 * std::int64_t{P6} - T) / 2;
    ug_message(ug_sprintf("DU_DE    : Grid File Name    = %s", File_Name.c_str()));
    summary_line("Quad Surface Faces", Q);
    summary_line("Tria Surface Faces", T);
    summary_line("Quad Int. Faces   ", static_cast<INT_>(std::clamp<std::int64_t>(quad_int, 0, INT32_MAX)));
    summary_line("Tria Int. Faces   ", static_cast<INT_>(std::clamp<std::int64_t>(tria_int, 0, INT32_MAX)));
    summary_line("Nodes             ", NB > 0 ? NB : N);
    summary_line("Total Elements    ", HX + P5 + P6 + TT);
    summary_line("Hex Elements      ", HX);
    summary_line("Pent_5 Elements   ", P5);
    summary_line("Pent_6 Elements   ", P6);
    summary_line("Tet Elements      ", TT);
    const INT_ nvol = HX + P5 + P6 + TT;
    if (Vol_ID_Flag && nvol > 0)
      ug_message(ug_sprintf("DU_DE    : Volume ID Min/Max =%10i%10i", ug_min_int(1, nvol, Vol_ID_Flag),
                            ug_max_int(1, nvol, Vol_ID_Flag)));
    ug_message(" ");
    ug_cpu_message("DU_DE    :");
  }
  return 0;
}

INT_ du_de_grid_file_holds(const std::string &Type_Suffix, INT_ File_Format)
{
  if (!has_writer(Type_Suffix) || (Type_Suffix == ".cgns" && !(du_de_cgns_grid_lib_check() & 2)))
    return 0;
  // The formats du_de_write_grid_file refuses for these two.
  const INT_ fmt = std::abs(File_Format);
  if ((Type_Suffix == ".stl" || Type_Suffix == ".fvuns") && fmt != 1 && fmt != 5)
    return 0;
  const INT_ all = DU_DE_HOLDS_BOUNDARY | DU_DE_HOLDS_TETS | DU_DE_HOLDS_MIXED | DU_DE_HOLDS_SPLIT_FACES;
  // Surface forms; tetrahedra alone; faces paired cell to cell.
  if (Type_Suffix == ".poly" || Type_Suffix == ".stl" || Type_Suffix == ".surf" || Type_Suffix == ".tri")
    return DU_DE_HOLDS_BOUNDARY;
  if (Type_Suffix == ".face" || Type_Suffix == ".fgrid")
    return DU_DE_HOLDS_BOUNDARY | DU_DE_HOLDS_TETS;
  if (Type_Suffix == ".cobalt.grd" || Type_Suffix == ".fluent.cas" || Type_Suffix == ".foam")
    return all & ~DU_DE_HOLDS_SPLIT_FACES;
  return all;
}

void du_de_free_node(double *Array_1, double *Array_2, double *Array_3)
{
  ug_free(Array_1);
  ug_free(Array_2);
  ug_free(Array_3);
}

void du_de_cgns_register_read_grid(DU_DE_CGNS_Read_Grid function)
{
  g_cgns.read = function;
}

void du_de_cgns_register_write_grid(DU_DE_CGNS_Write_Grid function)
{
  g_cgns.write = function;
}

INT_ du_de_cgns_grid_lib_check()
{
  return (g_cgns.read ? 1 : 0) + (g_cgns.write ? 2 : 0);
}

int du_de_read_cgns_grid(const std::string &File_Name, INT_ Task_Flag, INT_ *Number_of_Bnd_Nodes,
                         INT_ *Number_of_BL_Vol_Tets, INT_ *Number_of_Nodes, INT_ *Number_of_Surf_Quads,
                         INT_ *Number_of_Surf_Trias, INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Vol_Pents_5,
                         INT_ *Number_of_Vol_Pents_6, INT_ *Number_of_Vol_Tets, INT_ **Surf_Grid_BC_Flag,
                         INT_ **Surf_ID_Flag, INT_ **Surf_Reconnection_Flag, INT_ **Surf_Quad_Connectivity,
                         INT_ **Surf_Tria_Connectivity, INT_ **Vol_Hex_Connectivity, INT_ **Vol_ID_Flag,
                         INT_ **Vol_Pent_5_Connectivity, INT_ **Vol_Pent_6_Connectivity,
                         INT_ **Vol_Tet_Connectivity, double **Coordinates, double **Initial_Normal_Spacing,
                         double **BL_Thickness)
{
  if (!(du_de_cgns_grid_lib_check() & 1)) {
    ug_error_line("unknown input grid file type");
    return 1;
  }
  return g_cgns.read(File_Name.c_str(), Task_Flag, Number_of_Bnd_Nodes, Number_of_BL_Vol_Tets,
                     Number_of_Nodes, Number_of_Surf_Quads, Number_of_Surf_Trias, Number_of_Vol_Hexs,
                     Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Tets, Surf_Grid_BC_Flag,
                     Surf_ID_Flag, Surf_Reconnection_Flag, Surf_Quad_Connectivity, Surf_Tria_Connectivity,
                     Vol_Hex_Connectivity, Vol_ID_Flag, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
                     Vol_Tet_Connectivity, Coordinates, Initial_Normal_Spacing, BL_Thickness);
}

int du_de_write_cgns_grid(const std::string &Case_Name, const std::string &Output_Name,
                          INT_ Number_of_BL_Vol_Tets, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                          INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                          INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_Grid_BC_Flag,
                          const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                          const INT_ *Surf_Reconnection_Flag, const INT_ *Surf_Tria_Connectivity,
                          const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_ID_Flag,
                          const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                          const INT_ *Vol_Tet_Connectivity, const double *Coordinates,
                          const double *Initial_Normal_Spacing, const double *BL_Thickness)
{
  if (!(du_de_cgns_grid_lib_check() & 2)) {
    ug_error_line("unknown output grid file type");
    return 1;
  }
  return g_cgns.write(Case_Name.c_str(), Output_Name.c_str(), Number_of_BL_Vol_Tets, Number_of_Nodes,
                      Number_of_Surf_Quads, Number_of_Surf_Trias, Number_of_Vol_Hexs, Number_of_Vol_Pents_5,
                      Number_of_Vol_Pents_6, Number_of_Vol_Tets, Surf_Grid_BC_Flag, Surf_ID_Flag,
                      Surf_Quad_Connectivity, Surf_Reconnection_Flag, Surf_Tria_Connectivity,
                      Vol_Hex_Connectivity, Vol_ID_Flag, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
                      Vol_Tet_Connectivity, Coordinates, Initial_Normal_Spacing, BL_Thickness);
}
