// STL surface files: ASCII with one solid per surface ID, or the binary
// form of 50-byte facet records in 32-bit floats.
#include "du_de.h"
#include "du_de_internal.h"

#include "ru3_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

using du_de_detail::at;
using du_de_detail::Out;

namespace
{

// Turns a grid's boundary faces into STL facets on an open stream. The boundary node count is
// obtained first, then face numbers are grouped by surface ID, and each face's corners are
// fetched, given one normal and handed to a shared facet writer. That writer alone knows the two
// layouts, so the loop over faces is the same for both. Stream errors are collected and tested
// once at the end.
struct Vec3f {
  float x, y, z;
};

Vec3f point(const double *xyz, INT_ node)
{
  // Rounding happens here, before any subtraction, so normals come from the same single precision
  // corners that are written. The node number isn't checked; the grid file dispatcher has already
  // held it to 1..N.
  return {static_cast<float>(xyz[at(node, 3)]), static_cast<float>(xyz[at(node, 3) + 1]),
          static_cast<float>(xyz[at(node, 3) + 2])};
}

Vec3f minus(Vec3f a, Vec3f b)
{
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Unit normal of a x b in single precision; 0 0 0 when it has no length
// (a facet of zero area has no direction, and "nan" is no STL number).
Vec3f unit_cross(Vec3f a, Vec3f b)
{
  Vec3f n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // The negated test also catches a NaN length, and isfinite catches squares that overflow to
  // infinity.
  if (!(length > 0.0f) || !std::isfinite(length))
    return {0.0f, 0.0f, 0.0f};
  return {n.x / length, n.y / length, n.z / length};
}

} // namespace

int du_de_write_stl(FILE *Grid_File, INT_ File_Format, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Nodes,
                    INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, const INT_ *Surf_ID_Flag,
                    const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                    const double *Coordinates)
{
  INT_ *map = nullptr;
  const int status =
      ru3_bnd_nodes(0, Number_of_Bnd_Nodes, Number_of_Nodes, Number_of_Surf_Trias, Number_of_Surf_Quads,
                    const_cast<INT_ *>(Surf_Tria_Connectivity), const_cast<INT_ *>(Surf_Quad_Connectivity),
                    &map, nullptr, nullptr, const_cast<double *>(Coordinates));
  // Only the count is wanted; the map is released before the status test so the error return frees
  // it too.
  ug_free(map);
  if (status)
    return status;

  const INT_ nt = Number_of_Surf_Trias, nq = Number_of_Surf_Quads;
  const INT_ *tc = Surf_Tria_Connectivity, *qc = Surf_Quad_Connectivity;
  // Faces by surface ID, each ID's trias before its quads (a stable sort of
  // the face numbers, trias first).
  std::vector<INT_> faces;
  try {
    faces.resize(static_cast<std::size_t>(nt) + nq);
  } catch (const std::bad_alloc &) {
    ug_error_line("error writing STL surface grid file");
    return 1;
  }
  std::iota(faces.begin(), faces.end(), 1);
  const auto by_id = [&](INT_ a, INT_ b) { return Surf_ID_Flag[a] < Surf_ID_Flag[b]; };
  // With two trias of IDs 2 and 1 and a quad of ID 1, faces 1 2 3 become 2 3 1.
  if (!std::is_sorted(faces.begin(), faces.end(), by_id))
    std::stable_sort(faces.begin(), faces.end(), by_id);

  Out out(Grid_File, File_Format);
  const bool ascii = File_Format == 1;
  auto facet = [&](Vec3f n, Vec3f a, Vec3f b, Vec3f c) {
    if (ascii) {
      out.text(" facet normal %.15g %.15g %.15g\n  outer loop\n", n.x, n.y, n.z);
      for (const Vec3f &p : {a, b, c})
        out.text("   vertex %.15g %.15g %.15g\n", p.x, p.y, p.z);
      out.text("  endloop\n endfacet\n");
    } else {
      for (const Vec3f &p : {n, a, b, c}) {
        out.r4(p.x);
        out.r4(p.y);
        out.r4(p.z);
      }
      // Twelve floats make 48 bytes; this 2-byte attribute count, zero, completes the 50.
      out.u2(0);
    }
  };

  if (!ascii) {
    char header[80];
    std::memset(header, ' ', sizeof header);
    std::memcpy(header, "DU_DE", 5);
    out.bytes(header, sizeof header);
    // Each quad becomes two facets: 10 trias and 4 quads give 18.
    out.i4(nt + 2 * nq);
  }
  // No increment here: the inner loop always takes at least the face that supplied the ID.
  for (std::size_t k = 0; k < faces.size();) {
    const INT_ id = Surf_ID_Flag[faces[k]];
    if (ascii)
      out.text("solid ID%i\n", id);
    for (; k < faces.size() && Surf_ID_Flag[faces[k]] == id; ++k) {
      const INT_ f = faces[k];
      if (f <= nt) {
        const Vec3f a = point(Coordinates, tc[at(f, 3)]), b = point(Coordinates, tc[at(f, 3) + 1]),
                    c = point(Coordinates, tc[at(f, 3) + 2]);
        facet(unit_cross(minus(b, a), minus(c, a)), a, b, c);
      } else {
        // Quads are numbered after the trias: with nt = 10, face 12 is quad 2.
        const INT_ q = f - nt;
        const Vec3f a = point(Coordinates, qc[at(q, 4)]), b = point(Coordinates, qc[at(q, 4) + 1]),
                    c = point(Coordinates, qc[at(q, 4) + 2]), d = point(Coordinates, qc[at(q, 4) + 3]);
        // The cross product of the diagonals gives both halves one normal, even for a warped quad.
        const Vec3f n = unit_cross(minus(c, a), minus(d, b));
        facet(n, a, b, c);
        facet(n, a, c, d);
      }
    }
    if (ascii)
      out.text("endsolid\n");
  }
  if (!out.finish()) {
    ug_error_line("error writing STL surface grid file");
    return 1;
  }
  return 0;
}
