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
// files) commit a set of their own. One of these asked for compressed is
// written in a folder of its own beside the name, packed there and put in
// place with its companions as one set.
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

void summary_line(const char *label, INT_ value)
{
  ug_message(ug_sprintf("DU_DE    : %s=%10i", label, value));
}

// The grid a write takes: the counts, then the arrays in the order of
// du_de_write_grid_file.
struct DispatchGrid {
  INT_ B, N, Q, T, HX, P5, P6, TT;
  const INT_ *bc, *id, *rec, *quad, *tria, *hex, *vol_id, *pyr, *pri, *tet;
  const double *xyz, *spacing, *thickness;
};

// The names of a write: the requested file and the output (the same without
// its compression suffix) where they are made, the case as the name gives
// it (what a file records of its case) and the case where its files are
// made (what the files of a set are named after).
struct DispatchNames {
  std::string name, output, case_name, case_path;
};

// Runs the writer of the type on the stream (the stream forms) or on the
// names (the forms that make their own files); a stream writer's companions
// join the set, made in the folder. 0, or the writer's status (reported).
int dispatch_writer(const std::string &type, INT_ fmt, FILE *stream, const DispatchNames &n,
                    const DispatchGrid &g, INT_ *NB, UG_Atomic_File_Set *set, const std::string &folder)
{
  const INT_ B = g.B, N = g.N, Q = g.Q, T = g.T, HX = g.HX, P5 = g.P5, P6 = g.P6, TT = g.TT;
  int status = 0;
  if (type == ".cfd++") {
    // The set's fixed names go into the directory of the requested name.
    status = du_de_write_cfdpp(std::filesystem::path(n.output).parent_path().string(), N, Q, T, HX, P5, P6,
                               TT, g.id, g.quad, g.tria, g.hex, g.pyr, g.pri, g.tet, g.xyz);
  } else if (type == ".cgns") {
    status =
        du_de_write_cgns_grid(n.case_name, n.output, B, N, Q, T, HX, P5, P6, TT, g.bc, g.id, g.quad, g.rec,
                              g.tria, g.hex, g.vol_id, g.pyr, g.pri, g.tet, g.xyz, g.spacing, g.thickness);
  } else if (type == ".cobalt.grd") {
    status = du_de_write_cobalt(stream, N, Q, T, HX, P5, P6, TT, g.id, g.quad, g.tria, g.hex, g.pyr, g.pri,
                                g.tet, g.xyz);
  } else if (type == ".egrid") {
    status = du_de_write_egrid(stream, n.case_name, N, Q, T, HX, P5, P6, TT, g.id, g.quad, g.tria, g.hex,
                               g.pyr, g.pri, g.tet, g.xyz, set, folder);
  } else if (type == ".face") {
    status = du_de_write_tetgen(n.case_path, N, T, TT, g.id, g.tria, g.tet, g.xyz);
  } else if (type == ".fgrid") {
    status = du_de_write_fgrid(stream, fmt, N, T, TT, g.id, g.tria, g.tet, g.xyz);
    if (status == 0 && TT == 0)
      status = ru3_write_gdata(stream, fmt, N, 0, T, g.bc, g.rec, g.spacing, g.thickness);
    if (status)
      ug_error_line("error writing grid file");
  } else if (type == ".foam") {
    // The polyMesh files go into the directory of the requested name.
    status = du_de_write_OpenFOAM(std::filesystem::path(n.output).parent_path().string(), N, Q, T, HX, P5, P6,
                                  TT, g.id, g.quad, g.tria, g.hex, g.pyr, g.pri, g.tet, g.xyz);
  } else if (type == ".fluent.cas") {
    status = du_de_write_fluent(stream, n.case_path, N, Q, T, HX, P5, P6, TT, g.bc, g.id, g.quad, g.tria,
                                g.hex, g.pyr, g.pri, g.tet, g.xyz);
  } else if (type == ".fvuns") {
    status = du_de_write_fvuns(stream, fmt, N, Q, T, HX, P5, P6, TT, g.id, g.quad, g.tria, g.hex, g.pyr,
                               g.pri, g.tet, g.xyz);
  } else if (type == ".gambit") {
    status = du_de_write_gambit(stream, N, Q, T, HX, P5, P6, TT, g.id, g.quad, g.tria, g.hex, g.pyr, g.pri,
                                g.tet, g.xyz);
  } else if (type == ".mesh" || type == ".meshb") {
    status = ru3_write_mesh(n.output, 1, N, Q, T, HX, P5, P6, TT, g.id, g.quad, g.tria, g.hex, g.vol_id,
                            g.pyr, g.pri, g.tet, g.xyz);
  } else if (type == ".mcell") {
    // NSU3D numbers its boundary tags 1..nid.
    INT_ err = 0, k = 0, top = 0, bottom = 0, *map = nullptr;
    ug_unique_ptr<INT_> tags(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{T} + Q + 1)));
    if (err) {
      ug_error_line("error writing NSU3D grid file");
      status = 1;
    } else {
      status = ug_renumber_int_values(T + Q, &k, &top, &bottom, g.id, tags.get(), &map);
      ug_free(map);
      if (status == 0)
        status = du_de_write_nsu3d(stream, fmt, N, Q, T, HX, P5, P6, TT, tags.get(), g.quad, g.tria, g.hex,
                                   g.pyr, g.pri, g.tet, g.xyz);
    }
  } else if (type == ".bdf" || type == ".nas") {
    status = du_de_write_nas(stream, B, N, Q, T, HX, P5, P6, TT, g.bc, g.id, g.quad, g.rec, g.tria, g.hex,
                             g.vol_id, g.pyr, g.pri, g.tet, g.xyz, g.spacing, g.thickness);
  } else if (type == ".poly") {
    status = du_de_write_poly(stream, NB, N, Q, T, g.id, g.quad, g.tria, g.xyz);
  } else if (type == ".stl") {
    status = du_de_write_stl(stream, fmt, NB, N, Q, T, g.id, g.quad, g.tria, g.xyz);
  } else if (type == ".surf") {
    status =
        ru3_write_surf(stream, NB, N, Q, T, g.bc, g.id, g.quad, g.rec, g.tria, g.xyz, g.spacing, g.thickness);
  } else if (type == ".tri") {
    status = du_de_write_cart3d(stream, fmt, NB, N, T, g.id, g.tria, g.xyz);
  } else if (type == ".ugrid") {
    status = ru3_write_ugrid(stream, fmt, 1, B, N, Q, T, HX, P5, P6, TT, g.id, g.quad, g.tria, g.hex,
                             g.vol_id, g.pyr, g.pri, g.tet, g.xyz);
    if (status == 0 && HX + P5 + P6 + TT == 0)
      status = ru3_write_gdata(stream, fmt, N, Q, T, g.bc, g.rec, g.spacing, g.thickness);
    if (status)
      ug_error_line("error writing UGRID grid file");
  }
  return status;
}

// The folders marked by du_de_detail::Made_In in this thread, innermost
// last.
thread_local std::vector<std::string> g_made_in;

// The line that names a file and the reason a step on it failed.
void dispatch_file_reason(const std::string &file, int reason)
{
  du_de_detail::file_reason(file, reason);
}

// The two lines of a compressor that failed on the file.
void dispatch_compress_failed(const std::string &name, const std::string &compression, int rc)
{
  (void)ug_error(615, "unable to compress output grid file");
  ug_error_message(ug_sprintf(rc == 127 ? "*** %s: the compressor for \"%s\" could not be run ***"
                                        : "*** %s: the compressor for \"%s\" failed (status %d) ***",
                              du_de_detail::shown(name).c_str(), compression.c_str(), rc));
}

// A form that makes its own files, asked for compressed (".face.gz"): the
// writer makes them in a folder of its own beside the name, under their own
// names; the compressor packs there the one the name asks for, and all go in
// place as one set, with the files of the former set that the new one has
// not (the plain file the packed one replaces, a surface grid's ".ele").
// A failure anywhere leaves every former file as it was and nothing new.
int dispatch_own_compressed(const std::string &type, INT_ fmt, const DispatchNames &n,
                            const std::string &compression, const DispatchGrid &g, INT_ *NB)
{
  namespace fs = std::filesystem;
  const UG_Atomic_Folder work(n.name);
  if (!work) {
    const int reason = errno;
    (void)ug_error(615, "unable to compress output grid file");
    dispatch_file_reason(n.name, reason);
    return 615;
  }
  const du_de_detail::Made_In made_in(work.path());
  const auto inside = [&](const std::string &path) {
    return (fs::path(work.path()) / fs::path(path).filename()).string();
  };
  const DispatchNames in{inside(n.name), inside(n.output), n.case_name, inside(n.case_path)};
  if (dispatch_writer(type, fmt, nullptr, in, g, NB, nullptr, std::string()) != 0)
    return 615;
  const int rc = ug_compress_file(0, compression, in.output);
  if (rc != 0 || ug_check_file(in.output + compression, 0) != 0) {
    dispatch_compress_failed(n.name, compression, rc);
    return 615;
  }
  std::error_code ec;
  std::vector<std::string> made;
  for (const auto &entry : fs::directory_iterator(work.path(), ec))
    made.push_back(entry.path().filename().string());
  if (ec) {
    (void)ug_error(615, "unable to rename output grid file");
    dispatch_file_reason(work.path(), ec.value());
    return 615;
  }
  std::sort(made.begin(), made.end());
  const fs::path dir = fs::path(n.output).parent_path();
  UG_Atomic_File_Set set;
  for (const std::string &file : made)
    (void)set.add_made((dir / file).string(),
                       (fs::path(work.path()) / file).string()); // a refusal shows at the commit
  std::vector<std::string> former{n.output};
  if (type == ".face")
    former = {n.case_path + ".node", n.case_path + ".ele", n.case_path + ".face"};
  for (const std::string &file : former)
    if (std::find(made.begin(), made.end(), fs::path(file).filename().string()) == made.end())
      set.remove(file);
  if (!set.commit()) {
    const int reason = errno;
    (void)ug_error(615, "unable to rename output grid file");
    dispatch_file_reason(set.failed(), reason);
    return 615;
  }
  return 0;
}

// The whole write, with every file made in folder (empty: as named).
int dispatch_grid_file(const std::string &folder, const std::string &File_Name, INT_ Message_Flag,
                       DispatchGrid g)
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

  const std::pair<const char *, INT_> counts[8] = {
      {"Number_of_BL_Vol_Tets", g.B},  {"Number_of_Nodes", g.N},     {"Number_of_Surf_Quads", g.Q},
      {"Number_of_Surf_Trias", g.T},   {"Number_of_Vol_Hexs", g.HX}, {"Number_of_Vol_Pents_5", g.P5},
      {"Number_of_Vol_Pents_6", g.P6}, {"Number_of_Vol_Tets", g.TT}};
  // FGRID and the TetGen set hold trias and tetrahedra only. A grid with
  // other elements is refused, never written without them: a solver grid
  // that lost its prism layers (and the quads that close them) is wrong
  // while it looks whole.
  if (type == ".fgrid" || type == ".face") {
    const std::pair<const char *, INT_> not_held[4] = {
        {"quad surface faces", g.Q}, {"pyramids", g.P5}, {"prisms", g.P6}, {"hexahedra", g.HX}};
    for (const auto &[what, count] : not_held)
      if (count > 0)
        return ug_error(615, ug_sprintf("%s grid file %s holds trias and tetrahedra only: the grid has %i %s",
                                        type == ".fgrid" ? "FGRID" : "TetGen", File_Name.c_str(), count, what)
                                 .c_str());
  }
  // The counts a writer does not take are 0 for it (and in the summary);
  // only the arrays it reads are checked.
  if (type == ".poly" || type == ".stl" || type == ".surf")
    g.B = g.HX = g.P5 = g.P6 = g.TT = 0;
  else if (type == ".tri")
    g.B = g.Q = g.HX = g.P5 = g.P6 = g.TT = 0;
  const std::tuple<const char *, INT_, INT_, const INT_ *> conn[6] = {
      {"Surf_Tria_Connectivity", g.T, 3, g.tria},  {"Surf_Quad_Connectivity", g.Q, 4, g.quad},
      {"Vol_Tet_Connectivity", g.TT, 4, g.tet},    {"Vol_Pent_5_Connectivity", g.P5, 5, g.pyr},
      {"Vol_Pent_6_Connectivity", g.P6, 6, g.pri}, {"Vol_Hex_Connectivity", g.HX, 8, g.hex}};
  status = check_grid_data(g.N, counts, conn, g.id, std::max(g.T, 0) + std::max(g.Q, 0), g.xyz);
  if (status)
    return status;

  if (Message_Flag >= 1) {
    for (const char *line : {" ", "DU_DE    : OUTPUT GRID", " ", "DU_DE    : Writing Data", " "})
      ug_message(line);
    ug_cpu_message("");
  }
  const auto at = [&](const std::string &path) {
    return folder.empty() ? path : (std::filesystem::path(folder) / path).string();
  };
  const du_de_detail::Made_In made_in(folder);
  const std::string output = name.substr(0, name.size() - compression.size());
  const DispatchNames n{at(name), at(output), case_name, at(case_name)};
  if (mode == 0)
    ug_backup_file_before_write(n.name);
  const bool tmp_mode = mode == 1;
  INT_ NB = 0;

  if (makes_own_files(type)) {
    // The own-file writers leave their files under their names; one asked
    // for compressed is made and packed in a folder of its own first (the
    // CFD++ and OpenFOAM sets are never packed).
    if (!compression.empty() && !tmp_mode && type != ".cfd++" && type != ".foam")
      status = dispatch_own_compressed(type, fmt, n, compression, g, &NB);
    else if (dispatch_writer(type, fmt, nullptr, n, g, &NB, nullptr, folder) != 0)
      status = 615;
  } else {
    // The stream writers' file: a member of a set (the companions of a
    // multi-file form join it, so that all go in place together), or in
    // TMP mode the named temporary grid (kept rewound in the registry, as
    // the grid front ends keep theirs, under the name followed by "+").
    FILE *stream = nullptr;
    UG_Atomic_File_Set set;
    UG_Atomic_File *partial = nullptr;
    if (tmp_mode) {
      stream = ug_fopen(output + "+", "tmp");
      (void)ug_rewind(stream);
    } else {
      partial = &set.add(n.name); // the compressed form, when asked for, takes the name
      stream = partial->stream();
    }
    if (!stream)
      return ug_error(615, ug_sprintf("unable to open output grid file %s: %s",
                                      du_de_detail::shown(n.name).c_str(), std::strerror(errno))
                               .c_str());
    status = dispatch_writer(type, fmt, stream, n, g, &NB, &set, folder);
    // A writer that failed on the stream (a full disk, a file-size limit):
    // the file and the reason after the writer's own line.
    if (status != 0 && !tmp_mode && std::ferror(stream))
      dispatch_file_reason(n.name, errno);
    // Close (TMP mode: keep the grid, rewound), then put the result in place.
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
      dispatch_file_reason(n.name, reason);
      status = 1;
    }
    if (status != 0)
      return 615;
    if (!tmp_mode) {
      // The compression runs in the foreground, so that a returned 0 means
      // the requested file is complete. It works on the closed file under
      // the output's own name in a folder of its own beside the target: the
      // compressor records that name (not a temporary one), and the name's
      // length is the target's. The folder goes with all it holds.
      if (!compression.empty()) {
        const std::string inner = std::filesystem::path(output).filename().string();
        if (!partial->move_to_folder(inner)) {
          const int reason = errno;
          set.discard();
          (void)ug_error(615, "unable to compress output grid file");
          dispatch_file_reason(n.name, reason);
          return 615;
        }
        const std::string packed = partial->temporary() + compression;
        const int rc = ug_compress_file(0, compression, partial->temporary());
        if (rc != 0 || ug_check_file(packed, 0) != 0) {
          set.discard();
          dispatch_compress_failed(n.name, compression, rc);
          return 615;
        }
        partial->use_made(packed);
      }
      if (!set.commit()) {
        const int reason = errno;
        (void)ug_error(615, "unable to rename output grid file");
        dispatch_file_reason(set.failed(), reason);
        return 615;
      }
    }
  }
  if (status != 0)
    return status;

  if (Message_Flag >= 1) {
    const INT_ Q = g.Q, T = g.T, HX = g.HX, P5 = g.P5, P6 = g.P6, TT = g.TT;
    // Each interior face is counted from both of its elements.
    const std::int64_t quad_int = (std::int64_t{P5} + 3 * std::int64_t{P6} + 6 * std::int64_t{HX} - Q) / 2;
    const std::int64_t tria_int =
        (4 * std::int64_t{P5} + 4 * std::int64_t{TT} + 2 * std::int64_t{P6} - T) / 2;
    ug_message(ug_sprintf("DU_DE    : Grid File Name    = %s", File_Name.c_str()));
    summary_line("Quad Surface Faces", Q);
    summary_line("Tria Surface Faces", T);
    summary_line("Quad Int. Faces   ", static_cast<INT_>(std::clamp<std::int64_t>(quad_int, 0, INT32_MAX)));
    summary_line("Tria Int. Faces   ", static_cast<INT_>(std::clamp<std::int64_t>(tria_int, 0, INT32_MAX)));
    summary_line("Nodes             ", NB > 0 ? NB : g.N);
    summary_line("Total Elements    ", HX + P5 + P6 + TT);
    summary_line("Hex Elements      ", HX);
    summary_line("Pent_5 Elements   ", P5);
    summary_line("Pent_6 Elements   ", P6);
    summary_line("Tet Elements      ", TT);
    const INT_ nvol = HX + P5 + P6 + TT;
    if (g.vol_id && nvol > 0)
      ug_message(ug_sprintf("DU_DE    : Volume ID Min/Max =%10i%10i", ug_min_int(1, nvol, g.vol_id),
                            ug_max_int(1, nvol, g.vol_id)));
    ug_message(" ");
    ug_cpu_message("DU_DE    :");
  }
  return 0;
}

} // namespace

du_de_detail::Made_In::Made_In(const std::string &folder)
{
  g_made_in.push_back(folder);
}

du_de_detail::Made_In::~Made_In()
{
  g_made_in.pop_back();
}

std::string du_de_detail::shown(const std::string &path)
{
  std::string name = path;
  for (auto folder = g_made_in.rbegin(); folder != g_made_in.rend(); ++folder) {
    const std::size_t n = folder->size();
    if (n == 0 || name.compare(0, n, *folder) != 0 || (name.size() > n && name[n] != '/'))
      continue;
    const std::string holder = std::filesystem::path(*folder).parent_path().string();
    const std::string rest = name.substr(std::min(name.size(), n + 1));
    name = holder.empty() ? (rest.empty() ? "." : rest) : rest.empty() ? holder : holder + "/" + rest;
  }
  return name;
}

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
  return du_de_write_grid_file_in(
      std::string(), File_Name, Message_Flag, Number_of_BL_Vol_Tets, Number_of_Nodes, Number_of_Surf_Quads,
      Number_of_Surf_Trias, Number_of_Vol_Hexs, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6,
      Number_of_Vol_Tets, Surf_Grid_BC_Flag, Surf_ID_Flag, Surf_Reconnection_Flag, Surf_Quad_Connectivity,
      Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_ID_Flag, Vol_Pent_5_Connectivity,
      Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates, Initial_Normal_Spacing, BL_Thickness);
}

int du_de_write_grid_file_in(const std::string &Folder, const std::string &File_Name, INT_ Message_Flag,
                             INT_ Number_of_BL_Vol_Tets, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                             INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                             INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                             const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                             const INT_ *Surf_Reconnection_Flag, const INT_ *Surf_Quad_Connectivity,
                             const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                             const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity,
                             const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                             const double *Coordinates, const double *Initial_Normal_Spacing,
                             const double *BL_Thickness)
{
  const DispatchGrid grid{Number_of_BL_Vol_Tets,
                          Number_of_Nodes,
                          Number_of_Surf_Quads,
                          Number_of_Surf_Trias,
                          Number_of_Vol_Hexs,
                          Number_of_Vol_Pents_5,
                          Number_of_Vol_Pents_6,
                          Number_of_Vol_Tets,
                          Surf_Grid_BC_Flag,
                          Surf_ID_Flag,
                          Surf_Reconnection_Flag,
                          Surf_Quad_Connectivity,
                          Surf_Tria_Connectivity,
                          Vol_Hex_Connectivity,
                          Vol_ID_Flag,
                          Vol_Pent_5_Connectivity,
                          Vol_Pent_6_Connectivity,
                          Vol_Tet_Connectivity,
                          Coordinates,
                          Initial_Normal_Spacing,
                          BL_Thickness};
  return dispatch_grid_file(Folder, File_Name, Message_Flag, grid);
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
