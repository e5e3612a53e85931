// The CFD++ binary grid file set: "cellsin.bin" (cells), "nodesin.bin"
// (coordinates) and "exbcsin.bin" (boundary faces), 4-byte ints and 8-byte
// doubles in the file byte order, node numbers from 0.
#include "du_de.h"
#include "du_de_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

using du_de_detail::at;
using du_de_detail::Out;

namespace
{

// An empty directory yields the bare file name, so the files land in the current directory rather
// than at "/cellsin.bin".
std::string in_directory(const std::string &directory, const char *name)
{
  return directory.empty() ? std::string(name) : directory + "/" + name;
}

// Cell type codes and the order in which each kind's stored nodes are
// written (positions from 0).
constexpr INT_ Tet_Code = 2, Pyramid_Code = 6, Prism_Code = 1, Hex_Code = 0;
constexpr int Tet_Order[4] = {0, 1, 2, 3};
// Each entry is the stored position to write next: a pyramid stored as nodes 1 2 3 4 5 goes out as
// 2 1 5 4 3, which is 1 0 4 3 2 once numbered from 0.
constexpr int Pyramid_Order[5] = {1, 0, 4, 3, 2};
constexpr int Prism_Order[6] = {0, 1, 2, 3, 4, 5};
// Positions 2 and 3 swap, as do 6 and 7, so stored nodes 11 to 18 are written as 10 11 13 12 14 15
// 17 16.
constexpr int Hex_Order[8] = {0, 1, 3, 2, 4, 5, 7, 6};

// W is deduced from the order table and doubles as the connectivity stride, so a table must have
// one entry per node of its cell kind. Cells and nodes count from 1 in memory, hence the loop
// start and the - 1. With n of 0, conn is never read.
template <std::size_t W> void put_cells(Out &out, INT_ code, INT_ n, const INT_ *conn, const int (&order)[W])
{
  for (INT_ e = 1; e <= n; ++e) {
    out.i4(code);
    for (const int k : order)
      out.i4(conn[at(e, W) + k] - 1);
  }
}

} // namespace

int du_de_write_cfdpp(const std::string &Directory, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                      INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                      INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
                      const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                      const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                      const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                      const double *Coordinates)
{
  const INT_ nhex = Number_of_Vol_Hexs, npyr = Number_of_Vol_Pents_5, npri = Number_of_Vol_Pents_6,
             ntet = Number_of_Vol_Tets, ntria = Number_of_Surf_Trias, nquad = Number_of_Surf_Quads;
  // Widened to 64 bits before adding, so the sum cannot wrap before the range test below.
  const std::int64_t ncell = static_cast<std::int64_t>(nhex) + npyr + npri + ntet;
  if (ncell == 0) {
    ug_error_line("CFD++ grid data must include volume elements");
    return 1;
  }
  // Total node references over the cells: 2 hexes and 1 tet give 8 * 2 + 4 = 20.
  const std::int64_t nref = 8 * static_cast<std::int64_t>(nhex) + 5 * static_cast<std::int64_t>(npyr) +
                            6 * static_cast<std::int64_t>(npri) + 4 * static_cast<std::int64_t>(ntet);
  // Both totals are stored as 4-byte ints, and the narrowing casts in the cell header rely on this
  // test.
  if (ncell > INT32_MAX || nref > INT32_MAX) {
    ug_error_line("error writing CFD++ cellsin.bin file");
    return 1;
  }

  // The three files go in place together (UG_Atomic_File_Set).
  UG_Atomic_File_Set set;
  // Reports its own failure, so callers only test for null and return.
  const auto open = [&](const char *name) -> FILE * {
    UG_Atomic_File &file = set.add(in_directory(Directory, name));
    if (!file.stream())
      ug_error_line(ug_sprintf("unable to open CFD++ %s file %s: %s", name,
                               du_de_detail::shown(file.target()).c_str(), std::strerror(errno))
                        .c_str());
    return file.stream();
  };
  bool ok = true;
  {
    FILE *stream = open("cellsin.bin");
    if (!stream)
      return 1;
    Out out(stream, 4);
    out.i4(0);
    out.i4(static_cast<std::int32_t>(ncell));
    out.i4(static_cast<std::int32_t>(nref));
    put_cells(out, Tet_Code, ntet, Vol_Tet_Connectivity, Tet_Order);
    put_cells(out, Pyramid_Code, npyr, Vol_Pent_5_Connectivity, Pyramid_Order);
    put_cells(out, Prism_Code, npri, Vol_Pent_6_Connectivity, Prism_Order);
    put_cells(out, Hex_Code, nhex, Vol_Hex_Connectivity, Hex_Order);
    // The individual writes are not checked; this one result decides whether the file counts as
    // written.
    if (!out.finish()) {
      ug_error_line("error writing CFD++ cellsin.bin file");
      du_de_detail::file_reason(in_directory(Directory, "cellsin.bin"), errno);
      ok = false;
    }
  }
  if (ok) {
    FILE *stream = open("nodesin.bin");
    if (!stream)
      return 1;
    Out out(stream, 4);
    out.i4(0);
    out.i4(Number_of_Nodes);
    out.i4(3 * Number_of_Nodes);
    for (INT_ i = 1; i <= Number_of_Nodes; ++i) {
      out.i4(0);
      for (int k = 0; k < 3; ++k)
        out.r8(Coordinates[at(i, 3) + k]);
    }
    if (!out.finish()) {
      ug_error_line("error writing CFD++ nodesin.bin file");
      du_de_detail::file_reason(in_directory(Directory, "nodesin.bin"), errno);
      ok = false;
    }
  }
  if (!ok)
    return 1;

  // Boundary numbers: the rank of each surface ID among the IDs present.
  std::vector<INT_> ids;
  try {
    // Surface IDs start at index 1, triangles first and then quads. IDs 7 3 7 12 reduce to 3 7 12,
    // so ID 7 becomes boundary 2.
    ids.assign(Surf_ID_Flag + 1, Surf_ID_Flag + 1 + static_cast<std::size_t>(ntria) + nquad);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  } catch (const std::bad_alloc &) {
    ug_error_line("unable to malloc CFD++ work array");
    return 1;
  }
  // The argument is a face index over triangles and quads together. The search finds an exact
  // match because ids was built from the same entries, and it needs ids sorted.
  auto number = [&](INT_ face) {
    return static_cast<INT_>(std::lower_bound(ids.begin(), ids.end(), Surf_ID_Flag[face]) - ids.begin()) + 1;
  };
  FILE *stream = open("exbcsin.bin");
  if (!stream)
    return 1;
  Out out(stream, 4);
  out.i4(0);
  out.i4(ntria + nquad);
  // A face record is the boundary number twice, the corner count, then the nodes from 0.
  for (INT_ f = 1; f <= ntria; ++f) {
    const INT_ b = number(f);
    out.i4(b);
    out.i4(b);
    out.i4(3);
    for (int k = 0; k < 3; ++k)
      out.i4(Surf_Tria_Connectivity[at(f, 3) + k] - 1);
  }
  for (INT_ f = 1; f <= nquad; ++f) {
    // Quad IDs follow the triangle IDs: with 10 triangles, quad 1 reads entry 11.
    const INT_ b = number(ntria + f);
    out.i4(b);
    out.i4(b);
    out.i4(4);
    for (int k = 0; k < 4; ++k)
      out.i4(Surf_Quad_Connectivity[at(f, 4) + k] - 1);
  }
  if (!out.finish()) {
    ug_error_line("error writing CFD++ exbcsin.bin file");
    du_de_detail::file_reason(in_directory(Directory, "exbcsin.bin"), errno);
    return 1;
  }
  // Must come last, once all three files have finished without error; every earlier failure
  // returns before reaching it.
  if (!set.commit()) {
    // The head names the folder and the reason; the next line the member.
    const int reason = errno;
    ug_error_line(ug_sprintf("error writing CFD++ grid files in %s: %s",
                             du_de_detail::shown(Directory.empty() ? "." : Directory).c_str(),
                             std::strerror(reason))
                      .c_str());
    ug_error_message(
        ug_sprintf("*** %s: %s ***", du_de_detail::shown(set.failed()).c_str(), std::strerror(reason)));
    return 1;
  }
  return 0;
}
