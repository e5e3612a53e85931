// NSU3D mixed-element grid writer: a fixed sequence of columns (one value
// per element of a kind), as text or as binary records.
#include "du_de.h"
#include "du_de_internal.h"

#include <algorithm>

using du_de_detail::at;
using du_de_detail::Out;

namespace
{

// Columns in the file's form: text lines of 20 values, or one record each.
class Nsu3dColumns
{
public:
  // Keeps a reference, so the Out must outlive this object, and both must be given the same
  // format.
  Nsu3dColumns(Out &o, INT_ format) : o_(o), text_(format == 1) {}

  // Calls value with 1 to n. In text 45 values make lines of 20, 20 and 5, and n = 0 prints
  // nothing; with Fortran markers n = 0 still writes an empty record.
  template <class F> void ints(INT_ n, F value)
  {
    if (text_) {
      for (INT_ i = 1; i <= n; ++i)
        o_.text(i % 20 == 0 || i == n ? "%i \n" : "%i ", value(i));
      return;
    }
    // The length is computed in 64 bits so that marker can see one too large for its 4 bytes:
    // 536870912 values need 2147483648 bytes, one more than fits, and fail the write.
    o_.marker(4 * std::int64_t{n});
    for (INT_ i = 1; i <= n; ++i)
      o_.i4(value(i));
    o_.marker(4 * std::int64_t{n});
  }
  // Reals in text are integers when they are the zero columns.
  template <class F> void reals(INT_ n, F value, bool zeros)
  {
    if (text_) {
      for (INT_ i = 1; i <= n; ++i) {
        const bool end = i % 20 == 0 || i == n;
        if (zeros)
          o_.text(end ? "%i \n" : "%i ", 0);
        else
          o_.text(end ? "%.15g \n" : "%.15g ", value(i));
      }
      return;
    }
    const std::int64_t bytes = static_cast<std::int64_t>(o_.real_size()) * n;
    o_.marker(bytes);
    for (INT_ i = 1; i <= n; ++i)
      o_.real(zeros ? 0.0 : value(i));
    o_.marker(bytes);
  }
  void zeros(INT_ n)
  {
    ints(n, [](INT_) { return 0; });
  }

private:
  Out &o_;
  bool text_;
};

} // namespace

int du_de_write_nsu3d(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                      INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                      INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
                      const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                      const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                      const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                      const double *Coordinates)
{
  const INT_ N = Number_of_Nodes, Q = Number_of_Surf_Quads, T = Number_of_Surf_Trias, HX = Number_of_Vol_Hexs,
             P5 = Number_of_Vol_Pents_5, P6 = Number_of_Vol_Pents_6, TT = Number_of_Vol_Tets;
  // The largest surface ID, or 0 without surface faces. It also sets how many ones are written
  // near the end of the file.
  const INT_ nid = T + Q > 0 ? ug_max_int(1, T + Q, Surf_ID_Flag) : 0;
  const bool text = File_Format == 1;
  Out o(Grid_File, File_Format);
  Nsu3dColumns c(o, File_Format);

  if (text) {
    o.text("%i %i %i %i\n", TT, P5, P6, HX);
    o.text("%i %i %i %i %i %i %i\n", N, T, Q, nid, 1, 1, 0);
  } else {
    // Four and seven 4-byte integers make records of 16 and 28 bytes. In the raw formats the
    // markers write nothing and the values follow one another directly.
    o.marker(16);
    for (const INT_ v : {TT, P5, P6, HX})
      o.i4(v);
    o.marker(16);
    o.marker(28);
    for (const INT_ v : {N, T, Q, nid, 1, 1, 0})
      o.i4(v);
    o.marker(28);
  }
  // Writes one column per listed 1-based node position, each running over the elements of the
  // kind. For the five-node elements the list starts with 2, so their second nodes come first. A
  // kind with no elements leaves out even its empty records.
  const auto element_columns = [&](INT_ count, const INT_ *conn, int width,
                                   std::initializer_list<int> positions) {
    if (count <= 0)
      return;
    for (const int p : positions)
      c.ints(count, [&](INT_ e) { return conn[at(e, width) + p - 1]; });
  };
  element_columns(TT, Vol_Tet_Connectivity, 4, {1, 2, 3, 4});
  element_columns(P5, Vol_Pent_5_Connectivity, 5, {2, 1, 4, 5, 3});
  element_columns(P6, Vol_Pent_6_Connectivity, 6, {5, 4, 6, 2, 1, 3});
  element_columns(HX, Vol_Hex_Connectivity, 8, {1, 2, 3, 4, 5, 6, 7, 8});
  // Three separate columns: every x, then every y, then every z.
  for (int k = 0; k < 3; ++k)
    c.reals(
        N, [&](INT_ i) { return Coordinates[at(i, 3) + k]; }, false);
  // The faces' nodes come first for both kinds, each followed by an integer zero column; their IDs
  // follow in a second pass.
  if (T > 0) {
    element_columns(T, Surf_Tria_Connectivity, 3, {1, 2, 3});
    c.zeros(T);
  }
  if (Q > 0) {
    element_columns(Q, Surf_Quad_Connectivity, 4, {1, 2, 3, 4});
    c.zeros(Q);
  }
  // Fills the value argument of reals, which does not call it for zero columns.
  const auto no_value = [](INT_) { return 0.0; };
  if (T > 0) {
    c.ints(T, [&](INT_ f) { return Surf_ID_Flag[f]; });
    for (int k = 0; k < 6; ++k)
      c.reals(T, no_value, true);
  }
  if (Q > 0) {
    // Quad IDs follow the T tria IDs in the shared array, so quad 1 reads entry T + 1.
    c.ints(Q, [&](INT_ f) { return Surf_ID_Flag[T + f]; });
    for (int k = 0; k < 8; ++k)
      c.reals(Q, no_value, true);
  }
  // One value of 1 for each number up to nid, on lines of their own in text and in a single record
  // in binary, then a closing pair of ones.
  if (text) {
    for (INT_ i = 1; i <= nid; ++i)
      o.text("%i \n", 1);
    o.text("%i %i\n\n", 1, 1);
  } else {
    o.marker(4 * std::int64_t{nid});
    for (INT_ i = 1; i <= nid; ++i)
      o.i4(1);
    o.marker(4 * std::int64_t{nid});
    o.marker(8);
    o.i4(1);
    o.i4(1);
    o.marker(8);
  }
  // Binary values may still sit in the buffer, and an earlier failure has only been remembered, so
  // the result is known here.
  if (!o.finish()) {
    ug_error_line("error writing NSU3D grid file");
    return 1;
  }
  return 0;
}
