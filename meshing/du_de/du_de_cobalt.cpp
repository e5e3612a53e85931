// Cobalt face-based grid writer.
#include "du_de.h"
#include "du_de_internal.h"

#include <algorithm>

namespace
{

int cobalt_error(const char *text)
{
  // The return value 1 is the writer's failure status, so a caller can report and leave in one
  // statement.
  ug_error_line(text);
  return 1;
}

// The face records of the extraction, freed on every path.
struct CobaltFaces {
  // nt and nq count faces, not records: a face has two records, one per side, so trias holds 10
  // entries per face and quads 12. A record is the face's nodes, then its owner, then a flag.
  INT_ nt = 0, nq = 0, nid = 0;
  INT_ *count = nullptr, *trias = nullptr, *quads = nullptr;
  ~CobaltFaces()
  {
    ug_free(count);
    ug_free(trias);
    ug_free(quads);
  }
};

// One face record of `n` nodes and its two sides, or false when records 2k
// and 2k + 1 are not the two sides of one face.
bool cobalt_face(du_de_detail::Out &o, const INT_ *r, int n)
{
  // The second side starts n + 2 entries after the first, past the n nodes, the owner and the
  // flag.
  const INT_ *s = r + n + 2;
  // Both sides must list the same nodes in the same order, and at most one owner may be negative,
  // since a face needs a cell on at least one side.
  if (!std::equal(r, r + n, s) || (r[n] < 0 && s[n] < 0))
    return false;
  // The length counts n itself, the n nodes and the two sides, 4 bytes apiece: 24 for a tria, 28
  // for a quad. The same value has to close the record below.
  o.i4(4 * (n + 3));
  o.i4(n);
  for (int k = 0; k < n; ++k)
    o.i4(r[k]);
  // A flag of 1 on the first record swaps the two sides, while the node order stays as stored.
  // With owners 5 and 9, the face ends in 9 5 instead of 5 9.
  const bool reversed = r[n + 1] == 1;
  o.i4(reversed ? s[n] : r[n]);
  o.i4(reversed ? r[n] : s[n]);
  o.i4(4 * (n + 3));
  return true;
}

} // namespace

int du_de_write_cobalt(FILE *Grid_File, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                       INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                       INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
                       const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                       const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                       const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                       const double *Coordinates)
{
  CobaltFaces f;
  // A failed extraction returns before the first write to Grid_File, and the destructor of f
  // releases whatever arrays were set.
  if (ru3_extract_faces_from_volume_elements(
          Number_of_Surf_Quads, Number_of_Surf_Trias, Number_of_Vol_Hexs, Number_of_Vol_Pents_5,
          Number_of_Vol_Pents_6, Number_of_Vol_Tets, Surf_ID_Flag, Surf_Quad_Connectivity,
          Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
          Vol_Tet_Connectivity, &f.nt, &f.nq, &f.nid, &f.count, &f.trias, &f.quads) != 0)
    return cobalt_error("unable to extract faces for COBALT grid file");

  // Most faces of one cell: 6, unless split faces raise it (a hexahedron
  // between prisms and tetrahedra has up to 8).
  const INT_ ncell = Number_of_Vol_Hexs + Number_of_Vol_Pents_5 + Number_of_Vol_Pents_6 + Number_of_Vol_Tets;
  INT_ err = 0;
  // Cells are numbered from 1, so entry 0 stays unused. The sum is made in 64 bits, before
  // ug_entries sees it, so that adding 1 cannot overflow.
  ug_unique_ptr<INT_> faces_of(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{ncell} + 1)));
  if (err)
    return cobalt_error("unable to extract faces for COBALT grid file");
  std::fill(faces_of.get(), faces_of.get() + ncell + 1, 0);
  // The loop runs over records, two per face, so an interior face counts once for each of its two
  // cells. A negative owner marks a boundary side and is skipped.
  for (INT_ r = 0; r < 2 * f.nt; ++r)
    if (const INT_ owner = f.trias[5 * r + 3]; owner > 0 && owner <= ncell)
      ++faces_of.get()[owner];
  for (INT_ r = 0; r < 2 * f.nq; ++r)
    if (const INT_ owner = f.quads[6 * r + 4]; owner > 0 && owner <= ncell)
      ++faces_of.get()[owner];
  // Entry 0 takes part in the maximum with its zero, so the range is not empty even without cells,
  // and the result is then 6.
  const INT_ most = std::max<INT_>(6, *std::max_element(faces_of.get(), faces_of.get() + ncell + 1));

  du_de_detail::Out o(Grid_File, 1);
  // The 12 on both ends is the byte length of the three integers between them.
  for (const INT_ v : {12, 3, 1, f.nid, 12})
    o.i4(v);
  // Five integers make the 20 bytes: nodes, faces, cells, and the largest node and face counts.
  // They must be known before the faces are written, hence the counting pass above.
  for (const INT_ v : {20, Number_of_Nodes, f.nt + f.nq, ncell, 4, most, 20})
    o.i4(v);
  // Node i has its coordinates from entry 3 * i on, so the first three entries of the array are
  // not read. Three 8-byte reals give the 24.
  for (INT_ i = 1; i <= Number_of_Nodes; ++i) {
    o.i4(24);
    for (int k = 0; k < 3; ++k)
      o.r8(Coordinates[3 * static_cast<std::size_t>(i) + k]);
    o.i4(24);
  }
  for (INT_ k = 0; k < f.nt; ++k)
    if (!cobalt_face(o, f.trias + 10 * static_cast<std::size_t>(k), 3)) {
      (void)o.finish(); // the records so far stay
      return cobalt_error("unable to match tria faces in COBALT grid data");
    }
  for (INT_ k = 0; k < f.nq; ++k)
    if (!cobalt_face(o, f.quads + 12 * static_cast<std::size_t>(k), 4)) {
      (void)o.finish();
      return cobalt_error("unable to match quad faces in COBALT grid data");
    }
  if (!o.finish())
    return cobalt_error("error writing COBALT grid file");
  return 0;
}
