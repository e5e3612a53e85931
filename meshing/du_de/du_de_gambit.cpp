// GAMBIT neutral file writer (text, revision 1.2.1): control section,
// nodes, elements, one element group per element kind and one boundary
// set per surface ID and face kind.
#include "du_de.h"
#include "du_de_internal.h"

#include "ru3_vgrid.h"
#include "ug_extra.h"

#include <algorithm>
#include <numeric>

using du_de_detail::at;
using du_de_detail::Out;

namespace
{

// Returns 1 so that a caller can report and leave in one statement.
int gambit_error(const char *text)
{
  ug_error_line(text);
  return 1;
}

// Owns the two arrays that the face search allocates. Both are indexed by surface face number,
// trias 1 to T and quads from T + 1, and are released on whichever return follows the search.
struct GambitFaceSearch {
  INT_ *local = nullptr, *elem = nullptr;
  ~GambitFaceSearch()
  {
    ug_free(local);
    ug_free(elem);
  }
};

} // namespace

// The connectivity, coordinate and ID arrays are 1-based: item i of width w starts at i * w.
// Returns 0 when the whole file is written, 1 after a reported error, or the face search's own
// code.
int du_de_write_gambit(FILE *Grid_File, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                       INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                       INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
                       const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                       const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                       const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                       const double *Coordinates)
{
  const INT_ N = Number_of_Nodes, Q = Number_of_Surf_Quads, T = Number_of_Surf_Trias, HX = Number_of_Vol_Hexs,
             P5 = Number_of_Vol_Pents_5, P6 = Number_of_Vol_Pents_6, TT = Number_of_Vol_Tets;
  const INT_ nelem = TT + P5 + P6 + HX;
  const INT_ ngrps = (TT > 0) + (P5 > 0) + (P6 > 0) + (HX > 0);

  // The boundary faces by surface ID, trias before quads of one ID, each
  // kind in face order: a boundary set is a run of this list.
  INT_ err = 0;
  const std::size_t nface = static_cast<std::size_t>(T + Q);
  // At least one entry is requested, so a grid without surface faces still gets an array.
  ug_unique_ptr<INT_> order(ug_alloc_array<INT_>(&err, std::max<std::size_t>(nface, 1)));
  if (err)
    return gambit_error("error writing GAMBIT grid file");
  INT_ *f = order.get();
  std::iota(f, f + nface, 1);
  // The stable sort keeps face order within one ID and kind. With T = 2, Q = 1 and IDs 5, 3, 5 the
  // list becomes 2, 1, 3.
  std::stable_sort(f, f + nface, [&](INT_ a, INT_ b) {
    return Surf_ID_Flag[a] != Surf_ID_Flag[b] ? Surf_ID_Flag[a] < Surf_ID_Flag[b] : (a > T) < (b > T);
  });
  const auto same_set = [&](std::size_t i, std::size_t j) {
    return Surf_ID_Flag[f[i]] == Surf_ID_Flag[f[j]] && (f[i] > T) == (f[j] > T);
  };
  // The sets are counted ahead of the output because the control section states their number. The
  // list 2, 1, 3 above gives three: trias of ID 3, trias of ID 5 and quads of ID 5.
  INT_ nbsets = 0;
  for (std::size_t i = 0; i < nface; ++i)
    if (i == 0 || !same_set(i, i - 1))
      ++nbsets;

  char compile_date[41], compile_os[41], version_date[41], version[41];
  (void)du_de_version(compile_date, compile_os, version_date, version); // always 0
  char date[12], time[9];
  ug_date_time(date, time);

  Out o(Grid_File, 1);
  o.text("        CONTROL INFO 1.2.1\n** GAMBIT NEUTRAL FILE\nDU_DE : %s %s\n", version, version_date);
  o.text("PROGRAM:                           DU_DE     VERSION:   1.00\n%s %s\n", date, time);
  o.text("     NUMNP     NELEM     NGRPS    NBSETS     NDCFD     NDFVL\n");
  o.text(" %9i %9i %9i %9i         3         3\nENDOFSECTION\n", N, nelem, ngrps, nbsets);
  o.text("   NODAL COORDINATES 1.2.1\n");
  for (INT_ i = 1; i <= N; ++i)
    o.text("%10i%20.12e%20.12e%20.12e\n", i, Coordinates[at(i, 3)], Coordinates[at(i, 3) + 1],
           Coordinates[at(i, 3) + 2]);
  o.text("ENDOFSECTION\n      ELEMENTS/CELLS 1.2.1\n");
  // One element number runs on through the four kinds. The group lists and type_of below rely on
  // this order of tets, five-node, six-node and eight-node elements.
  INT_ e = 0;
  for (INT_ k = 1; k <= TT; ++k) {
    const INT_ *v = Vol_Tet_Connectivity + at(k, 4);
    o.text("%8i  6  4 %8i%8i%8i%8i\n", ++e, v[0], v[1], v[2], v[3]);
  }
  for (INT_ k = 1; k <= P5; ++k) {
    const INT_ *v = Vol_Pent_5_Connectivity + at(k, 5);
    // The nodes are rearranged from the grid's order to the file's, here and for the hexes, where
    // the third and fourth and the seventh and eighth change places.
    o.text("%8i  7  5 %8i%8i%8i%8i%8i\n", ++e, v[1], v[0], v[4], v[3], v[2]);
  }
  for (INT_ k = 1; k <= P6; ++k) {
    const INT_ *v = Vol_Pent_6_Connectivity + at(k, 6);
    o.text("%8i  5  6 %8i%8i%8i%8i%8i%8i\n", ++e, v[0], v[1], v[2], v[3], v[4], v[5]);
  }
  for (INT_ k = 1; k <= HX; ++k) {
    const INT_ *v = Vol_Hex_Connectivity + at(k, 8);
    o.text("%8i  4  8 %8i%8i%8i%8i%8i%8i%8i\n               %8i\n", ++e, v[0], v[1], v[3], v[2], v[4], v[5],
           v[7], v[6]);
  }
  o.text("ENDOFSECTION\n");

  // One element group per kind present, all of material 2 ("fluid").
  INT_ group = 0, first = 1;
  for (const INT_ count : {TT, P5, P6, HX}) {
    if (count > 0) {
      o.text("       ELEMENT GROUP 1.2.1\n");
      o.text("GROUP:%11i ELEMENTS:%11i MATERIAL:%11i NFLAGS:%11i\n", ++group, count, 2, 1);
      o.text("%32s\n%8i\n", "fluid", 0);
      // Ten element numbers go on a line and the last one also ends its line, so 12 elements give
      // lines of 10 and 2.
      for (INT_ k = 0; k < count; ++k)
        o.text(k % 10 == 9 || k == count - 1 ? "%8i\n" : "%8i", first + k);
      o.text("ENDOFSECTION\n");
    }
    first += count;
  }
  // A failed write is reported here, before the face search is started.
  if (!o.finish())
    return gambit_error("error writing GAMBIT grid file");

  GambitFaceSearch s;
  const int found =
      ru3_ielibfm(T, TT, P5, P6, HX, Q, Surf_Tria_Connectivity, Surf_Quad_Connectivity, Vol_Tet_Connectivity,
                  Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Hex_Connectivity, &s.local, &s.elem);
  if (found == -1)
    return gambit_error("unable to find GAMBIT boundary faces");
  // Other nonzero codes go to the caller unchanged and without a message from here.
  if (found != 0)
    return found;
  // Recovers the type code from the running element number. With TT = 10 and P5 = 5, element 12 is
  // above 10 but not above 15, so it gets 7, as in the element section.
  const auto type_of = [&](INT_ element) {
    return element <= TT ? 6 : element <= TT + P5 ? 7 : element <= TT + P5 + P6 ? 5 : 4;
  };
  // The loop has no step of its own: the inner loop moves i to end. Since a face is in the same
  // set as itself, end passes i and the loop advances.
  for (std::size_t i = 0; i < nface;) {
    std::size_t end = i;
    while (end < nface && same_set(end, i))
      ++end;
    o.text(" BOUNDARY CONDITIONS 1.2.1\nBOUNDARY SURFACE %9i %s         1%10i         0         0\n",
           Surf_ID_Flag[f[i]], f[i] > T ? "QUADS" : "TRIAS", static_cast<INT_>(end - i));
    for (; i < end; ++i)
      o.text("%10i%5i%5i\n", s.elem[f[i]], type_of(s.elem[f[i]]), s.local[f[i]]);
    o.text("ENDOFSECTION\n");
  }
  if (!o.finish())
    return gambit_error("error writing GAMBIT grid file");
  return 0;
}
