// vtkWriter: mesh data as a legacy VTK unstructured grid in binary form
// (big-endian, as the legacy format defines), one cell per element of every
// group, the group's id as the integer cell data "GroupID". Element codes
// 0-7 map to VTK's vertex, line, triangle, quad, tetra, pyramid, wedge and
// hexahedron. Mesh data uses the UGRID node order; it differs from VTK's for
// pyramids (base and apex are numbered differently) and prisms (the two
// triangles run the other way round) and is converted.
#include "writer_file.h"

#include <cstring>

namespace
{

constexpr int Vtk_Type[8] = {1, 3, 5, 9, 10, 14, 13, 12};
constexpr int Point_Count[8] = {1, 2, 3, 4, 4, 5, 6, 8};
// VTK point k of a pyramid (prism) is UGRID point Pyramid_Order[k] (Prism_Order[k]).
constexpr int Pyramid_Order[5] = {1, 0, 3, 4, 2};
constexpr int Prism_Order[6] = {0, 2, 1, 3, 5, 4};
constexpr int Same_Order[8] = {0, 1, 2, 3, 4, 5, 6, 7};

void put_int(char *&p, int32_t v)
{
  const uint32_t b = __builtin_bswap32(static_cast<uint32_t>(v));
  std::memcpy(p, &b, 4);
  p += 4;
}

void put_double(char *&p, double v)
{
  uint64_t b;
  std::memcpy(&b, &v, 8);
  b = __builtin_bswap64(b);
  std::memcpy(p, &b, 8);
  p += 8;
}

} // namespace

WRITER_EXPORT const char *meshExtension(void)
{
  return ".vtk";
}

WRITER_EXPORT int meshWrite(void *, aimMeshPair *pair)
{
  const int status = writer::check_mesh(pair);
  if (status != 0)
    return status;
  const aimMeshData *m = pair->meshData;
  long cells = 0, sizes = 0;
  for (int g = 0; g < m->nElemGroup; ++g) {
    const aimMeshElemGroup &group = m->elemGroups[g];
    if (group.topology < 0 || group.topology > 7 || group.pointCount != Point_Count[group.topology]) {
      std::printf("vtkWriter: group %d has element code %d with %d points\n", g + 1, group.topology,
                  group.pointCount);
      return -306;
    }
    cells += group.elementCount;
    sizes += static_cast<long>(group.elementCount) * (group.pointCount + 1);
  }
  writer::TempFile f(pair, ".vtk");
  if (!f.ok())
    return writer::Bad_Input;
  f.text("# vtk DataFile Version 3.0\nvtkWriter mesh\nBINARY\nDATASET UNSTRUCTURED_GRID\nPOINTS " +
         std::to_string(m->vertexCount) + " double\n");
  for (int i = 0; i < m->vertexCount; ++i) {
    char *p = f.space(24);
    for (int k = 0; k < 3; ++k)
      put_double(p, m->verts[i][k]);
    f.advance(p);
  }
  f.text("\nCELLS " + std::to_string(cells) + " " + std::to_string(sizes) + "\n");
  for (int g = 0; g < m->nElemGroup; ++g) {
    const aimMeshElemGroup &group = m->elemGroups[g];
    const int n = group.pointCount;
    const int *order = group.topology == AIM_PYRAMID ? Pyramid_Order
                       : group.topology == AIM_PRISM ? Prism_Order
                                                     : Same_Order;
    for (int e = 0; e < group.elementCount; ++e) {
      const int32_t *v = group.elements + static_cast<long>(e) * n;
      char *p = f.space(36);
      put_int(p, n);
      for (int k = 0; k < n; ++k)
        put_int(p, v[order[k]] - 1);
      f.advance(p);
    }
  }
  f.text("\nCELL_TYPES " + std::to_string(cells) + "\n");
  for (int g = 0; g < m->nElemGroup; ++g)
    for (int e = 0; e < m->elemGroups[g].elementCount; ++e) {
      char *p = f.space(4);
      put_int(p, Vtk_Type[m->elemGroups[g].topology]);
      f.advance(p);
    }
  f.text("\nCELL_DATA " + std::to_string(cells) + "\nSCALARS GroupID int 1\nLOOKUP_TABLE default\n");
  for (int g = 0; g < m->nElemGroup; ++g)
    for (int e = 0; e < m->elemGroups[g].elementCount; ++e) {
      char *p = f.space(4);
      put_int(p, m->elemGroups[g].id);
      f.advance(p);
    }
  f.text("\n");
  return f.finish();
}
