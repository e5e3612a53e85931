// Writers of the FAST family: the Cart3D surface triangulation (".tri") and
// the FGRID grid (".fgrid"), in text or in one of the four binary forms.
#include "du_de.h"
#include "du_de_internal.h"

#include "ru3_file.h"

using du_de_detail::at;
using du_de_detail::Out;

namespace
{

// Owner of a node map from ru3_bnd_nodes.
struct NodeMap {
  // Filled by ru3_bnd_nodes and released with ug_free on each return of the writer. An entry above
  // 0 is the node's number in the file; other nodes are not written.
  INT_ *map = nullptr;
  ~NodeMap() { ug_free(map); }
};

} // namespace

int du_de_write_cart3d(FILE *Grid_File, INT_ File_Format, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Nodes,
                       INT_ Number_of_Surf_Trias, const INT_ *Surf_ID_Flag,
                       const INT_ *Surf_Tria_Connectivity, const double *Coordinates)
{
  // The file numbers the trias' nodes 1..NB in increasing order of their
  // grid numbers, so trias are written through the map: a grid whose
  // boundary nodes come first gets the identity.
  NodeMap nodes;
  INT_ nb = 0;
  // The quad count is 0, so the null quad array goes with it. The casts are there because the
  // parameters are not const.
  const int status = ru3_bnd_nodes(0, &nb, Number_of_Nodes, Number_of_Surf_Trias, 0,
                                   const_cast<INT_ *>(Surf_Tria_Connectivity), nullptr, &nodes.map, nullptr,
                                   nullptr, const_cast<double *>(Coordinates));
  // The status goes back unchanged, before the caller's node count is set or a byte is written.
  if (status)
    return status;
  *Number_of_Bnd_Nodes = nb;
  const INT_ *map = nodes.map;
  const INT_ nt = Number_of_Surf_Trias;
  Out out(Grid_File, File_Format);
  if (File_Format == 1) {
    out.text("%i %i\n", nb, nt);
    // Walking the grid nodes upwards puts the coordinates in the order of the map's numbers: if
    // the trias use nodes 2, 5 and 9, these become 1, 2 and 3. Writing in another order would
    // detach the trias from their points.
    for (INT_ i = 1; i <= Number_of_Nodes; ++i)
      if (map[i] > 0)
        out.text("%.15g %.15g %.15g\n", Coordinates[at(i, 3)], Coordinates[at(i, 3) + 1],
                 Coordinates[at(i, 3) + 2]);
    for (INT_ f = 1; f <= nt; ++f)
      out.text("%i %i %i\n", map[Surf_Tria_Connectivity[at(f, 3)]], map[Surf_Tria_Connectivity[at(f, 3) + 1]],
               map[Surf_Tria_Connectivity[at(f, 3) + 2]]);
    // The IDs follow as a block of their own, in the same face order as the trias above.
    for (INT_ f = 1; f <= nt; ++f)
      out.text("%i\n", Surf_ID_Flag[f]);
  } else {
    // A marker gives the byte length of a record and stands on both sides of it, with the same
    // value; here two 4-byte integers.
    out.marker(8);
    out.i4(nb);
    out.i4(nt);
    out.marker(8);
    // The product is made in 64 bits: 100,000,000 nodes with 8-byte reals need 2,400,000,000
    // bytes, more than a 32-bit integer holds.
    const std::int64_t coordinate_bytes = 3 * static_cast<std::int64_t>(out.real_size()) * nb;
    out.marker(coordinate_bytes);
    for (INT_ i = 1; i <= Number_of_Nodes; ++i)
      if (map[i] > 0)
        for (int k = 0; k < 3; ++k)
          out.real(Coordinates[at(i, 3) + k]);
    out.marker(coordinate_bytes);
    // Without trias the connectivity and ID records are left out altogether, not written with
    // length zero.
    if (nt > 0) {
      // Three 4-byte node numbers per tria make 12 bytes; the ID record after it needs 4 per tria.
      out.marker(12 * static_cast<std::int64_t>(nt));
      for (INT_ f = 1; f <= nt; ++f)
        for (int k = 0; k < 3; ++k)
          out.i4(map[Surf_Tria_Connectivity[at(f, 3) + k]]);
      out.marker(12 * static_cast<std::int64_t>(nt));
      out.marker(4 * static_cast<std::int64_t>(nt));
      for (INT_ f = 1; f <= nt; ++f)
        out.i4(Surf_ID_Flag[f]);
      out.marker(4 * static_cast<std::int64_t>(nt));
    }
  }
  if (!out.finish()) {
    ug_error_line("error writing CART3D grid file");
    return 1;
  }
  return 0;
}

// Writes the whole grid under its own node numbers, so unlike the Cart3D writer it needs no map.
// Counts, coordinates, trias, surface IDs and tetrahedra follow in that order in both the text and
// the binary branch.
int du_de_write_fgrid(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Nodes, INT_ Number_of_Surf_Trias,
                      INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity,
                      const INT_ *Vol_Tet_Connectivity, const double *Coordinates)
{
  const INT_ nn = Number_of_Nodes, nt = Number_of_Surf_Trias, ne = Number_of_Vol_Tets;
  Out out(Grid_File, File_Format);
  if (File_Format == 1) {
    out.text("%i %i %i\n", nn, nt, ne);
    // Each coordinate five values to a line, the last line possibly shorter.
    for (int k = 0; k < 3; ++k)
      for (INT_ i = 1; i <= nn; ++i)
        out.text(i % 5 == 0 || i == nn ? "%.15g\n" : "%.15g ", Coordinates[at(i, 3) + k]);
    for (INT_ f = 1; f <= nt; ++f)
      out.text("%i %i %i\n", Surf_Tria_Connectivity[at(f, 3)], Surf_Tria_Connectivity[at(f, 3) + 1],
               Surf_Tria_Connectivity[at(f, 3) + 2]);
    for (INT_ f = 1; f <= nt; ++f)
      out.text("%i\n", Surf_ID_Flag[f]);
    for (INT_ e = 1; e <= ne; ++e)
      out.text("%i %i %i %i\n", Vol_Tet_Connectivity[at(e, 4)], Vol_Tet_Connectivity[at(e, 4) + 1],
               Vol_Tet_Connectivity[at(e, 4) + 2], Vol_Tet_Connectivity[at(e, 4) + 3]);
  } else {
    out.marker(12);
    out.i4(nn);
    out.i4(nt);
    out.i4(ne);
    out.marker(12);
    // One record holds everything after the counts. A tria takes 16 bytes, three nodes and its ID,
    // and a tetrahedron also 16, its four nodes. One tetrahedron with 4 nodes, 4 trias and 8-byte
    // reals gives 96 + 80 = 176. A change to the loops below must change this sum too.
    const std::int64_t bytes = 3 * static_cast<std::int64_t>(out.real_size()) * nn +
                               16 * (static_cast<std::int64_t>(nt) + static_cast<std::int64_t>(ne));
    out.marker(bytes);
    // Coordinates go by component, all x first, whereas the Cart3D writer puts out the three
    // values of a node together.
    for (int k = 0; k < 3; ++k)
      for (INT_ i = 1; i <= nn; ++i)
        out.real(Coordinates[at(i, 3) + k]);
    for (INT_ f = 1; f <= nt; ++f)
      for (int k = 0; k < 3; ++k)
        out.i4(Surf_Tria_Connectivity[at(f, 3) + k]);
    for (INT_ f = 1; f <= nt; ++f)
      out.i4(Surf_ID_Flag[f]);
    for (INT_ e = 1; e <= ne; ++e)
      for (int k = 0; k < 4; ++k)
        out.i4(Vol_Tet_Connectivity[at(e, 4) + k]);
    out.marker(bytes);
  }
  // The writes above are not checked one by one; their outcome is taken from finish().
  if (!out.finish()) {
    ug_error_line("error writing FGRID grid file");
    return 1;
  }
  return 0;
}
