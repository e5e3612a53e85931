// FieldView unstructured grid writer, version 3.0: ASCII (format 1) or
// binary with 4-byte ints and floats (format 5); one boundary type per
// surface ID.
#include "du_de.h"
#include "du_de_internal.h"

#include <algorithm>
#include <numeric>

using du_de_detail::at;
using du_de_detail::Out;

namespace
{

int fvuns_error(const char *text)
{
  ug_error_line(text);
  return 1;
}

// A text in an 80-byte field padded with zero bytes.
void fwrite_str80_to(Out &o, const std::string &text)
{
  // A text of 80 characters or more fills the field and leaves no NUL, so a reader must go by the
  // field length.
  char field[80] = {};
  std::memcpy(field, text.data(), std::min<std::size_t>(text.size(), 80));
  o.bytes(field, 80);
}

} // namespace

void fwrite_str80(const std::string &String, FILE *File)
{
  // Format 5 selects the binary form whatever the caller's own file format is.
  Out o(File, 5);
  fwrite_str80_to(o, String);
  (void)o.finish(); // the caller checks its stream
}

INT_ fv_encode_elem_header(INT_ Element_Type, const INT_ *Wall_Info)
{
  // Faces to encode per element type: 1 tetrahedron, 2 hexahedron, 3 six-node prism, 4 five-node
  // pyramid. Entry 0 is a filler, as the types start at 1.
  static const INT_ faces[5] = {0, 4, 6, 5, 5};
  // The type code sits from bit 18 upwards and is not the type number itself: a hexahedron is type
  // 2 but has code 4.
  static const INT_ base[5] = {0, 1 << 18, 4 << 18, 3 << 18, 2 << 18};
  // 0 is the error value. It cannot be a valid header, since each type sets at least one bit from
  // 18 up.
  if (Element_Type < 1 || Element_Type > 4)
    return 0;
  INT_ header = base[Element_Type];
  // A null Wall_Info ends the loop at once and leaves the wall bits zero.
  for (INT_ k = 0; Wall_Info && k < faces[Element_Type]; ++k) {
    if (Wall_Info[k] < 0 || Wall_Info[k] > 7)
      return 0;
    // Each face takes three bits, so six faces fill bits 0 to 17, just below the type. A
    // tetrahedron with wall values 7, 0, 0, 1 gives 262144 + 7 + 512 = 262663.
    header |= Wall_Info[k] << (3 * k);
  }
  return header;
}

int du_de_write_fvuns(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                      INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                      INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
                      const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                      const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                      const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                      const double *Coordinates)
{
  if (File_Format != 1 && File_Format != 5)
    return fvuns_error("File format not currently supported for Fieldview unstructured");
  const INT_ N = Number_of_Nodes, Q = Number_of_Surf_Quads, T = Number_of_Surf_Trias, HX = Number_of_Vol_Hexs,
             P5 = Number_of_Vol_Pents_5, P6 = Number_of_Vol_Pents_6, TT = Number_of_Vol_Tets;
  // Boundary types are numbered by surface ID from 1: a face of a lower ID
  // would have no type (none without faces).
  const std::size_t nface = static_cast<std::size_t>(T + Q);
  INT_ nid = 0;
  // Runs before the output starts, so a rejected ID leaves Grid_File untouched. It also finds the
  // largest ID, which is the length of the boundary table.
  for (std::size_t f = 1; f <= nface; ++f) {
    if (Surf_ID_Flag[f] < 1)
      return fvuns_error("surface IDs must be 1 or more for Fieldview unstructured");
    nid = std::max(nid, Surf_ID_Flag[f]);
  }
  // The faces by surface ID, trias before quads, each kind in face order.
  INT_ err = 0;
  ug_unique_ptr<INT_> order(ug_alloc_array<INT_>(&err, std::max<std::size_t>(nface, 1)));
  if (err)
    return fvuns_error("error writing Fieldview unstructured grid file");
  INT_ *f = order.get();
  std::iota(f, f + nface, 1);
  // Faces are numbered 1..T for trias and T+1..T+Q for quads. The binary branch depends on this
  // order, as it takes its sections from the list in a single pass.
  std::stable_sort(f, f + nface, [&](INT_ a, INT_ b) {
    return Surf_ID_Flag[a] != Surf_ID_Flag[b] ? Surf_ID_Flag[a] < Surf_ID_Flag[b] : (a > T) < (b > T);
  });
  // Takes T off a quad's common face number, because the quad array counts from 1 on its own.
  const auto nodes_of = [&](INT_ face) {
    return face > T ? Surf_Quad_Connectivity + at(face - T, 4) : Surf_Tria_Connectivity + at(face, 3);
  };
  const bool volume = TT + P5 + P6 + HX > 0;

  Out o(Grid_File, File_Format);
  if (File_Format == 1) {
    o.text("FIELDVIEW_Grids 3 0\nGrids %i\nBoundary Table %i\n", 1, nid);
    // The boundary table has a line for each ID from 1 to nid, including unused ones, so that the
    // ID on a face is also its place in the table.
    for (INT_ i = 1; i <= nid; ++i)
      o.text("%i %i %i patch  %i\n", 0, 0, 1, i);
    o.text("Nodes %i\n", N);
    // The detour through float gives the text form the same single precision values as the binary
    // form, before %f rounds them to six decimals.
    for (INT_ i = 1; i <= N; ++i)
      o.text("%f %f %f\n", static_cast<double>(static_cast<float>(Coordinates[at(i, 3)])),
             static_cast<double>(static_cast<float>(Coordinates[at(i, 3) + 1])),
             static_cast<double>(static_cast<float>(Coordinates[at(i, 3) + 2])));
    o.text("Boundary Faces %i\n", T + Q);
    for (std::size_t i = 0; i < nface; ++i) {
      const INT_ *v = nodes_of(f[i]);
      if (f[i] > T)
        o.text("%i %i %i %i %i %i\n", Surf_ID_Flag[f[i]], 4, v[0], v[1], v[2], v[3]);
      else
        o.text("%i %i %i %i %i\n", Surf_ID_Flag[f[i]], 3, v[0], v[1], v[2]);
    }
    o.text("Elements\n");
    for (INT_ k = 1; k <= TT; ++k) {
      const INT_ *v = Vol_Tet_Connectivity + at(k, 4);
      o.text("%i %i %i %i %i %i\n", 1, 1, v[0], v[1], v[2], v[3]);
    }
    for (INT_ k = 1; k <= HX; ++k) {
      const INT_ *v = Vol_Hex_Connectivity + at(k, 8);
      o.text("%i %i %i %i %i %i %i %i %i %i\n", 2, 1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    }
    for (INT_ k = 1; k <= P6; ++k) {
      const INT_ *v = Vol_Pent_6_Connectivity + at(k, 6);
      // The nodes go out in the same order as the positions 5, 2, 1, 4, 3, 6 of the binary branch,
      // here counted from 0. The two lists must be changed together.
      o.text("%i %i %i %i %i %i %i %i\n", 3, 1, v[4], v[1], v[0], v[3], v[2], v[5]);
    }
    for (INT_ k = 1; k <= P5; ++k) {
      const INT_ *v = Vol_Pent_5_Connectivity + at(k, 5);
      // Zero-based form of the binary positions 2, 1, 4, 5, 3, which moves the stored third node,
      // the apex, to the end.
      o.text("%i %i %i %i %i %i %i\n", 4, 1, v[1], v[0], v[3], v[4], v[2]);
    }
    if (!volume)
      o.text("%i %i %i %i %i %i\n", 1, 1, 1, 1, 1, 1);
  } else {
    o.i4(66051);
    fwrite_str80_to(o, "FIELDVIEW");
    for (const INT_ v : {3, 0, 1, 0, 1, nid})
      o.i4(v);
    for (INT_ i = 1; i <= nid; ++i) {
      o.i4(0);
      o.i4(1);
      fwrite_str80_to(o, ug_sprintf("patch  %i", i));
    }
    o.i4(1001);
    o.i4(N);
    // By component, all x, then y, then z, unlike the text form with its three values per line.
    for (int c = 0; c < 3; ++c)
      for (INT_ i = 1; i <= N; ++i)
        o.r4(static_cast<float>(Coordinates[at(i, 3) + c]));
    // i walks the sorted face list once across both loops below. They go through IDs and kinds in
    // the sort order, so a section starts where the one before it ended.
    std::size_t i = 0;
    for (INT_ j = 1; j <= nid; ++j)
      for (const bool quad : {false, true}) {
        // A kind absent from the whole grid gets no sections. If the grid has both kinds, an ID
        // with quads alone still gets a tria section with count 0.
        if ((quad ? Q : T) == 0)
          continue;
        std::size_t end = i;
        while (end < nface && Surf_ID_Flag[f[end]] == j && (f[end] > T) == quad)
          ++end;
        o.i4(1002);
        o.i4(j);
        o.i4(static_cast<INT_>(end - i));
        for (; i < end; ++i) {
          const INT_ *v = nodes_of(f[i]);
          for (int k = 0; k < (quad ? 4 : 3); ++k)
            o.i4(v[k]);
          // Each face takes four node entries here, so a tria is filled up with a 0.
          if (!quad)
            o.i4(0);
        }
      }
    o.i4(1003);
    for (const INT_ v : {volume ? TT : 1, HX, P6, P5})
      o.i4(v);
    const auto elements = [&](INT_ type, INT_ count, const INT_ *conn, int width,
                              std::initializer_list<int> positions) {
      // No wall data is passed, so one header serves the whole block: 262144 for tetrahedra.
      const INT_ header = fv_encode_elem_header(type, nullptr);
      for (INT_ k = 1; k <= count; ++k) {
        o.i4(header);
        for (const int p : positions)
          o.i4(conn[at(k, width) + p - 1]);
      }
    };
    elements(1, TT, Vol_Tet_Connectivity, 4, {1, 2, 3, 4});
    elements(2, HX, Vol_Hex_Connectivity, 8, {1, 2, 3, 4, 5, 6, 7, 8});
    elements(4, P5, Vol_Pent_5_Connectivity, 5, {2, 1, 4, 5, 3});
    elements(3, P6, Vol_Pent_6_Connectivity, 6, {5, 2, 1, 4, 3, 6});
    // Five integers, the header and four times node 1, matching the count of 1 given above.
    if (!volume)
      for (const INT_ v : {fv_encode_elem_header(1, nullptr), 1, 1, 1, 1})
        o.i4(v);
  }
  if (!o.finish())
    return fvuns_error("error writing Fieldview unstructured grid file");
  return 0;
}
