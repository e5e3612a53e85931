// Planar grids as UGRID files: the volume UGRID layout with z = 0 and no
// volume elements, followed in the same file by the boundary-edge data.
//
//   header     nnode ntria nquad 0 0 0 0
//   nodes      x y 0                        per node
//   faces      tria nodes, quad nodes, then face IDs (1 per tria, 2 per quad)
//   edges      nbedge, then node1 node2 ID   per edge
//   only for a grid without faces, each only while the arrays before it
//   were given: BC flag per edge, spacing per node, thickness per node
//
// In records form (".r8") the header, the node-and-face block, the edge
// count, the edges, and each per-edge or per-node block are one record each.
#include "ru3_file.h"
#include "ug23_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{

using ug23_file::TextWriter;
using ug23_file::write_ints;
using ug23_file::write_marker;
using ug23_file::write_reals;

int ugrid_error()
{
  ug_error_line("error writing 2D UGRID grid file");
  return 1;
}

int gdata_error()
{
  ug_error_line("error writing 2D grid file boundary data");
  return 1;
}

INT_ non_negative(INT_ n)
{
  return n > 0 ? n : 0;
}

// Writes `count` items of `width` values made by fill(item, values) through a
// fixed block, for the binary blocks whose file layout differs from the
// arrays' (x y 0 from x y; edges with their IDs; constant face IDs).
template <class T, int width, class Fill> bool write_built(FILE *stream, INT_ count, Fill fill)
{
  constexpr INT_ Block_Items = 1024;
  T block[Block_Items * width];
  for (INT_ first = 1; first <= count; first += Block_Items) {
    const INT_ n = std::min(Block_Items, count - first + 1);
    for (INT_ k = 0; k < n; ++k)
      fill(first + k, block + static_cast<std::size_t>(k) * width);
    const std::size_t items = static_cast<std::size_t>(n) * width;
    if (ug_fwrite(block, sizeof(T), items, stream) != items)
      return false;
  }
  return true;
}

} // namespace

int ug2_write_ugrid(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Nodes, INT_ Number_of_Quads,
                    INT_ Number_of_Trias, const INT_ *Quad_Connectivity, const INT_ *Tria_Connectivity,
                    const double *Coordinates)
{
  const INT_ nnode = non_negative(Number_of_Nodes);
  const INT_ ntria = non_negative(Number_of_Trias);
  const INT_ nquad = non_negative(Number_of_Quads);

  if (File_Format == 1) {
    TextWriter w(Grid_File);
    w.integer(nnode);
    w.ch(' ');
    w.integer(ntria);
    w.ch(' ');
    w.integer(nquad);
    w.text(" 0 0 0 0\n");
    for (INT_ i = 1; i <= nnode && w.ok(); ++i) {
      w.real(Coordinates[2 * static_cast<std::size_t>(i)]);
      w.ch(' ');
      w.real(Coordinates[2 * static_cast<std::size_t>(i) + 1]);
      w.text(" 0.0\n");
    }
    for (INT_ i = 1; i <= ntria && w.ok(); ++i) {
      const INT_ *f = Tria_Connectivity + 3 * static_cast<std::size_t>(i);
      w.integer(f[0]);
      w.ch(' ');
      w.integer(f[1]);
      w.ch(' ');
      w.integer(f[2]);
      w.ch('\n');
    }
    for (INT_ i = 1; i <= nquad && w.ok(); ++i) {
      const INT_ *f = Quad_Connectivity + 4 * static_cast<std::size_t>(i);
      w.integer(f[0]);
      w.ch(' ');
      w.integer(f[1]);
      w.ch(' ');
      w.integer(f[2]);
      w.ch(' ');
      w.integer(f[3]);
      w.ch('\n');
    }
    for (INT_ i = 1; i <= ntria && w.ok(); ++i)
      w.text("1\n");
    for (INT_ i = 1; i <= nquad && w.ok(); ++i)
      w.text("2\n");
    return w.finish() ? 0 : ugrid_error();
  }

  const bool framed = File_Format == 2;
  const INT_ header[7] = {nnode, ntria, nquad, 0, 0, 0, 0};
  if ((framed && !write_marker(Grid_File, 28)) || !write_ints(Grid_File, header, 7) ||
      (framed && !write_marker(Grid_File, 28)))
    return ugrid_error();

  const std::int64_t bytes = 24 * static_cast<std::int64_t>(nnode) + 12 * static_cast<std::int64_t>(ntria) +
                             16 * static_cast<std::int64_t>(nquad) +
                             4 * static_cast<std::int64_t>(ntria + nquad);
  bool ok = !framed || write_marker(Grid_File, bytes);
  ok = ok && write_built<double, 3>(Grid_File, nnode, [Coordinates](INT_ i, double *xyz) {
         xyz[0] = Coordinates[2 * static_cast<std::size_t>(i)];
         xyz[1] = Coordinates[2 * static_cast<std::size_t>(i) + 1];
         xyz[2] = 0.0;
       });
  ok =
      ok && (ntria == 0 || write_ints(Grid_File, Tria_Connectivity + 3, 3 * static_cast<std::size_t>(ntria)));
  ok =
      ok && (nquad == 0 || write_ints(Grid_File, Quad_Connectivity + 4, 4 * static_cast<std::size_t>(nquad)));
  ok = ok && write_built<INT_, 1>(Grid_File, ntria, [](INT_, INT_ *id) { id[0] = 1; });
  ok = ok && write_built<INT_, 1>(Grid_File, nquad, [](INT_, INT_ *id) { id[0] = 2; });
  ok = ok && (!framed || write_marker(Grid_File, bytes));
  ok = ok && std::fflush(Grid_File) == 0;
  return ok ? 0 : ugrid_error();
}

int ug2_write_gdata(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes,
                    INT_ Number_of_Quads, INT_ Number_of_Trias, const INT_ *Bnd_Edge_Connectivity,
                    const INT_ *Bnd_Edge_Grid_BC_Flag, const INT_ *Bnd_Edge_ID_Flag,
                    const double *Initial_Normal_Spacing, const double *BL_Thickness)
{
  const INT_ nbedge = non_negative(Number_of_Bnd_Edges);
  const INT_ nnode = non_negative(Number_of_Nodes);
  // The per-edge and per-node blocks follow only boundary-only grids, and
  // each only while every block before it is there.
  const bool no_faces = non_negative(Number_of_Trias) + non_negative(Number_of_Quads) == 0;
  const INT_ *bc = no_faces ? Bnd_Edge_Grid_BC_Flag : nullptr;
  const double *spacing = bc ? Initial_Normal_Spacing : nullptr;
  const double *thickness = spacing ? BL_Thickness : nullptr;

  if (File_Format == 1) {
    TextWriter w(Grid_File);
    w.integer(nbedge);
    w.ch('\n');
    for (INT_ i = 1; i <= nbedge && w.ok(); ++i) {
      const INT_ *e = Bnd_Edge_Connectivity + 2 * static_cast<std::size_t>(i);
      w.integer(e[0]);
      w.ch(' ');
      w.integer(e[1]);
      w.ch(' ');
      w.integer(Bnd_Edge_ID_Flag ? Bnd_Edge_ID_Flag[i] : 1);
      w.ch('\n');
    }
    for (INT_ i = 1; bc && i <= nbedge && w.ok(); ++i) {
      w.integer(bc[i]);
      w.ch('\n');
    }
    for (const double *values : {spacing, thickness}) {
      for (INT_ i = 1; values && i <= nnode && w.ok(); ++i) {
        w.real(values[i]);
        w.ch('\n');
      }
    }
    return w.finish() ? 0 : gdata_error();
  }

  const bool framed = File_Format == 2;
  auto record = [&](std::int64_t bytes, auto write_body) {
    return (!framed || write_marker(Grid_File, bytes)) && write_body() &&
           (!framed || write_marker(Grid_File, bytes));
  };
  bool ok = record(4, [&] { return write_ints(Grid_File, &nbedge, 1); });
  ok = ok && record(12 * static_cast<std::int64_t>(nbedge), [&] {
         return write_built<INT_, 3>(Grid_File, nbedge, [&](INT_ i, INT_ *edge) {
           edge[0] = Bnd_Edge_Connectivity[2 * static_cast<std::size_t>(i)];
           edge[1] = Bnd_Edge_Connectivity[2 * static_cast<std::size_t>(i) + 1];
           edge[2] = Bnd_Edge_ID_Flag ? Bnd_Edge_ID_Flag[i] : 1;
         });
       });
  if (bc)
    ok = ok && record(4 * static_cast<std::int64_t>(nbedge),
                      [&] { return write_ints(Grid_File, bc + 1, static_cast<std::size_t>(nbedge)); });
  for (const double *values : {spacing, thickness})
    if (values)
      ok = ok && record(8 * static_cast<std::int64_t>(nnode),
                        [&] { return write_reals(Grid_File, values + 1, static_cast<std::size_t>(nnode)); });
  ok = ok && std::fflush(Grid_File) == 0;
  return ok ? 0 : gdata_error();
}

int ug2_write_grid_file(const std::string &File_Name, INT_ Message_Flag, INT_ Number_of_Bnd_Edges,
                        INT_ Number_of_Nodes, INT_ Number_of_Quads, INT_ Number_of_Trias,
                        const INT_ *Bnd_Edge_Connectivity, const INT_ *Bnd_Edge_Grid_BC_Flag,
                        const INT_ *Bnd_Edge_ID_Flag, const INT_ *Quad_Connectivity,
                        const INT_ *Tria_Connectivity, const double *Coordinates,
                        const double *Initial_Normal_Spacing, const double *BL_Thickness)
{
  if (const int status = ug_file_format_check(File_Name); status != 0)
    return status;

  std::string file_type;
  INT_ file_format = 1, file_mode = 0;
  ug_file_info(File_Name, &file_type, &file_format, &file_mode);
  const std::string name = ug23_file::display_name(File_Name);
  const bool monitor = ug_file_status_monitor_flag() != 0;

  if (monitor)
    ug_message(ug_sprintf("ug2_write_grid_file: writing file with File_Name=%s File_Type=%s File_Format=%i",
                          name.c_str(), file_type.c_str(), file_format));

  if (Message_Flag > 0 && file_mode == 0) {
    ug_message(" ");
    ug_message("UG2      : OUTPUT GRID");
    ug_message(" ");
    ug_message(ug_sprintf("UG2      : Grid File Name    = %s", name.c_str()));
    ug_message(ug_sprintf("UG2      : Boundary Edges    =%10i", Number_of_Bnd_Edges));
    ug_message(ug_sprintf("UG2      : Nodes             =%10i", Number_of_Nodes));
    ug_message(ug_sprintf("UG2      : Quad Faces        =%10i", Number_of_Quads));
    ug_message(ug_sprintf("UG2      : Tria Faces        =%10i", Number_of_Trias));
    ug_message(" ");
  }

  if (file_type == ".ugrid") {
    const auto write = [&](FILE *stream) {
      const int status = ug2_write_ugrid(stream, file_format, Number_of_Nodes, Number_of_Quads,
                                         Number_of_Trias, Quad_Connectivity, Tria_Connectivity, Coordinates);
      return status != 0
                 ? status
                 : ug2_write_gdata(stream, file_format, Number_of_Bnd_Edges, Number_of_Nodes, Number_of_Quads,
                                   Number_of_Trias, Bnd_Edge_Connectivity, Bnd_Edge_Grid_BC_Flag,
                                   Bnd_Edge_ID_Flag, Initial_Normal_Spacing, BL_Thickness);
    };
    if (file_mode == 1) {
      if (monitor)
        ug_message("ug2_write_grid_file: opening TMP file");
      FILE *stream = ug_fopen(File_Name, "tmp");
      if (!stream)
        return ug_error(
            236, ug_sprintf("unable to open output grid file %s: %s", File_Name.c_str(), std::strerror(errno))
                     .c_str());
      const int status = write(stream);
      if (status == 0) {
        // A temporary file lives only while its stream is open: keep it
        // open and rewound, ready to be read back through its name.
        (void)ug_rewind(stream);
        return 0;
      }
      (void)ug_fclose(stream);
      return 236;
    }

    // Written beside its name and renamed onto it once whole: any failure
    // leaves the former grid as it was.
    ug_backup_file_before_write(File_Name);
    if (monitor)
      ug_message("ug2_write_grid_file: opening regular file");
    UG_Atomic_File partial(File_Name);
    if (!partial)
      return ug_error(
          236, ug_sprintf("unable to open output grid file %s: %s", File_Name.c_str(), std::strerror(errno))
                   .c_str());
    int reason = 0;
    if (ug23_file::place_file(partial, write(partial.stream()), &reason))
      return 0;
    if (reason != 0)
      (void)ug_error(
          236, ug_sprintf("error writing 2D UGRID grid file %s: %s", File_Name.c_str(), std::strerror(reason))
                   .c_str());
    return 236;
  }

  if (file_type == ".mesh" || file_type == ".meshb") {
    // Without an outside writer the forwarder reports the missing format and
    // no file is touched.
    INT_ read_mesh_flag = 0, write_mesh_flag = 0;
    ug2_check_read_write_mesh(&read_mesh_flag, &write_mesh_flag);
    if (write_mesh_flag)
      ug_backup_file_before_write(File_Name);
    if (ug2_write_mesh(File_Name, Number_of_Nodes, Number_of_Bnd_Edges, Number_of_Quads, Number_of_Trias,
                       Bnd_Edge_ID_Flag, Bnd_Edge_Connectivity, nullptr, Quad_Connectivity, Tria_Connectivity,
                       Coordinates) != 0) {
      if (write_mesh_flag)
        ug23_file::remove_partial_file(File_Name);
      return 236;
    }
    return 0;
  }

  return ug_error(236, "unknown output grid file type");
}
