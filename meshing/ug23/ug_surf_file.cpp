// SURF surface grid files, and the surface-grid entry point that also
// serves MESH names.
//
// SURF is the family's own text format for a boundary surface: a header
// "ntria nquad nnode", then the nodes (x y z spacing thickness), the trias
// (3 nodes, surface ID, reconnection flag, grid BC flag) and the quads
// (4 nodes and the same three flags). It holds only the nodes that faces use,
// renumbered in increasing order of their grid index, so a surface taken out
// of a volume grid comes out compact.
#include "ru3_file.h"
#include "ug23_file.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace
{

using ug23_file::TextWriter;

// True when `suffix` first occurs in `name` at its very end. A name such as
// "a.surf.b" therefore does not end in ".surf", and neither does
// "a.surf.surf" (its first ".surf" is inside it).
bool ends_at_first_occurrence(std::string_view name, std::string_view suffix)
{
  const std::size_t at = name.find(suffix);
  return at != std::string_view::npos && at + suffix.size() == name.size();
}

int illegal_type(INT_ write_mesh_flag)
{
  (void)ug_error(339, "illegal grid file type");
  ug_error_message(write_mesh_flag ? "*** only SURF, MESH and MESHB file types are supported ***"
                                   : "*** only SURF and MESH file types are supported ***");
  return 339;
}

} // namespace

int ru3_write_surf(FILE *Grid_File, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Nodes,
                   INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, const INT_ *Surf_Grid_BC_Flag,
                   const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                   const INT_ *Surf_Reconnection_Flag, const INT_ *Surf_Tria_Connectivity,
                   const double *Coordinates, const double *Initial_Normal_Spacing,
                   const double *BL_Thickness)
{
  // Mode 0 only reads the connectivity; the map is ours to free.
  INT_ *raw_map = nullptr;
  const int status =
      ru3_bnd_nodes(0, Number_of_Bnd_Nodes, Number_of_Nodes, Number_of_Surf_Trias, Number_of_Surf_Quads,
                    const_cast<INT_ *>(Surf_Tria_Connectivity), const_cast<INT_ *>(Surf_Quad_Connectivity),
                    &raw_map, nullptr, nullptr, nullptr);
  ug_unique_ptr<INT_> map(raw_map);
  if (status != 0)
    return status;

  const INT_ nnode = Number_of_Nodes > 0 ? Number_of_Nodes : 0;
  const INT_ ntria = Number_of_Surf_Trias > 0 ? Number_of_Surf_Trias : 0;
  const INT_ nquad = Number_of_Surf_Quads > 0 ? Number_of_Surf_Quads : 0;
  const INT_ *m = map.get();
  // Face node numbers outside the grid were left unmarked: write them as 0.
  auto node = [m, nnode](INT_ n) { return n >= 1 && n <= nnode ? m[n] : 0; };

  TextWriter w(Grid_File);
  w.integer(ntria);
  w.ch(' ');
  w.integer(nquad);
  w.ch(' ');
  w.integer(*Number_of_Bnd_Nodes);
  w.ch('\n');

  for (INT_ j = 1; j <= nnode && w.ok(); ++j) {
    if (m[j] <= 0)
      continue;
    const double *x = Coordinates + 3 * static_cast<std::size_t>(j);
    w.real(x[0]);
    w.ch(' ');
    w.real(x[1]);
    w.ch(' ');
    w.real(x[2]);
    w.ch(' ');
    w.real(Initial_Normal_Spacing ? Initial_Normal_Spacing[j] : 0.0);
    w.ch(' ');
    w.real(BL_Thickness ? BL_Thickness[j] : 0.0);
    w.ch('\n');
  }

  auto flags = [&](INT_ face) {
    w.integer(Surf_ID_Flag ? Surf_ID_Flag[face] : 1);
    w.ch(' ');
    w.integer(Surf_Reconnection_Flag ? Surf_Reconnection_Flag[face] : 0);
    w.ch(' ');
    w.integer(Surf_Grid_BC_Flag ? Surf_Grid_BC_Flag[face] : -1);
    w.ch('\n');
  };
  for (INT_ i = 1; i <= ntria && w.ok(); ++i) {
    const INT_ *f = Surf_Tria_Connectivity + 3 * static_cast<std::size_t>(i);
    for (int k = 0; k < 3; ++k) {
      w.integer(node(f[k]));
      w.ch(' ');
    }
    flags(i);
  }
  for (INT_ i = 1; i <= nquad && w.ok(); ++i) {
    const INT_ *f = Surf_Quad_Connectivity + 4 * static_cast<std::size_t>(i);
    for (int k = 0; k < 4; ++k) {
      w.integer(node(f[k]));
      w.ch(' ');
    }
    flags(ntria + i);
  }

  if (!w.finish()) {
    ug_error_line("error writing SURF surface grid file");
    return 1;
  }
  return 0;
}

int ru3_write_surf_grid_file(std::string &File_Name, INT_ Message_Flag, INT_ Number_of_Nodes,
                             INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                             const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                             const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Reconnection_Flag,
                             const INT_ *Surf_Tria_Connectivity, const double *Coordinates)
{
  if (!ends_at_first_occurrence(File_Name, ".surf") && !ends_at_first_occurrence(File_Name, ".meshb") &&
      !ends_at_first_occurrence(File_Name, ".mesh"))
    File_Name += ".surf";

  // Only the type counts: SURF and MESH files are text whatever the name's
  // format suffix says (ug_file_info still sets the byte order, as always).
  std::string file_type;
  ug_file_info(File_Name, &file_type, nullptr, nullptr);

  INT_ read_mesh_flag = 0, read_sol_flag = 0, write_mesh_flag = 0, write_sol_flag = 0;
  ru3_check_read_write_mesh_sol(&read_mesh_flag, &read_sol_flag, &write_mesh_flag, &write_sol_flag);

  // A request no writer can serve is refused before any file is touched;
  // ".meshb" needs the outside writer.
  const bool surf = file_type == ".surf";
  const bool mesh = file_type == ".mesh";
  const bool outside = (mesh || file_type == ".meshb") && write_mesh_flag;
  if (!surf && !mesh && !outside)
    return illegal_type(write_mesh_flag);

  // Faces without surface IDs are written with ID 0.
  const INT_ nface = (Number_of_Surf_Trias > 0 ? Number_of_Surf_Trias : 0) +
                     (Number_of_Surf_Quads > 0 ? Number_of_Surf_Quads : 0);
  ug_unique_ptr<INT_> zero_ids;
  if (!Surf_ID_Flag) {
    INT_ err = 0;
    zero_ids.reset(static_cast<INT_ *>(ug_calloc(&err, static_cast<std::size_t>(nface) + 1, sizeof(INT_))));
    if (err > 0 || !zero_ids)
      return ug_error(100358, "unable to allocate required memory");
    Surf_ID_Flag = zero_ids.get();
  }

  ug_backup_file_before_write(File_Name);
  if (ug_file_status_monitor_flag())
    ug_message(
        ug_sprintf("ru3_write_surf_grid_file : writing SURF file with File_Name=%s", File_Name.c_str()));

  // The outside writer opens the file itself; our own writers write beside
  // the name and the file is renamed onto it once whole, so that any
  // failure leaves the former file as it was.
  std::optional<UG_Atomic_File> partial;
  if (!outside) {
    partial.emplace(File_Name);
    if (!*partial)
      return ug_error(339, ug_sprintf("error writing SURF surface grid file %s: %s", File_Name.c_str(),
                                      std::strerror(errno))
                               .c_str());
  }

  if (Message_Flag != 0) {
    ug_message(" ");
    ug_message("RU3      : OUTPUT GRID");
    ug_message(" ");
    ug_message(ug_sprintf("RU3      : Surf Grid FileName= %s", ug23_file::display_name(File_Name).c_str()));
  }

  if (outside) {
    if (ru3_write_mesh(File_Name, 1, Number_of_Nodes, Number_of_Surf_Quads, Number_of_Surf_Trias, 0, 0, 0, 0,
                       Surf_ID_Flag, Surf_Quad_Connectivity, Surf_Tria_Connectivity, nullptr, nullptr,
                       nullptr, nullptr, nullptr, Coordinates) != 0) {
      ug23_file::remove_partial_file(File_Name);
      return ug_error(339, "error writing MESH/MESHB grid file");
    }
  } else {
    FILE *stream = partial->stream();
    INT_ number_of_bnd_nodes = 0;
    const int status =
        surf ? ru3_write_surf(stream, &number_of_bnd_nodes, Number_of_Nodes, Number_of_Surf_Quads,
                              Number_of_Surf_Trias, Surf_Grid_BC_Flag, Surf_ID_Flag, Surf_Quad_Connectivity,
                              Surf_Reconnection_Flag, Surf_Tria_Connectivity, Coordinates, nullptr, nullptr)
             : ru3_write_mesh0(stream, Number_of_Nodes, Number_of_Surf_Quads, Number_of_Surf_Trias, 0, 0, 0,
                               0, Surf_ID_Flag, Surf_Quad_Connectivity, Surf_Tria_Connectivity, nullptr,
                               nullptr, nullptr, nullptr, nullptr, Coordinates);
    int reason = 0;
    if (!ug23_file::place_file(*partial, status, &reason)) {
      const char *what = surf ? "SURF surface" : "MESH/MESHB";
      if (reason != 0)
        (void)ug_error(339, ug_sprintf("error writing %s grid file %s: %s", what, File_Name.c_str(),
                                       std::strerror(reason))
                                .c_str());
      else if (!surf)
        (void)ug_error(339, "error writing MESH/MESHB grid file");
      return 339;
    }
  }

  if (Message_Flag != 0) {
    ug_message(ug_sprintf("RU3      : Quad Surface Faces=%10i", Number_of_Surf_Quads));
    ug_message(ug_sprintf("RU3      : Tria Surface Faces=%10i", Number_of_Surf_Trias));
    ug_message(ug_sprintf("RU3      : Nodes             =%10i", Number_of_Nodes));
    ug_message(" ");
  }
  return 0;
}
