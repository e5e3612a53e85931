// stlWriter: the triangles and quads of mesh data as a binary STL file: an
// 80-byte header, the facet count, then 50 bytes per facet (normal, three
// corners as 32-bit floats, a zero attribute word). A quad is written as the
// two facets (1, 2, 3) and (1, 3, 4). Other elements have no STL form and are
// left out.
#include "writer_file.h"

#include <cmath>
#include <cstring>

namespace
{

void put_float(char *&p, double v)
{
  const float f = static_cast<float>(v);
  std::memcpy(p, &f, 4);
  p += 4;
}

void put_facet(char *&p, const aimMeshCoords *xyz, int a, int b, int c)
{
  const double *x0 = xyz[a - 1], *x1 = xyz[b - 1], *x2 = xyz[c - 1];
  const double u[3] = {x1[0] - x0[0], x1[1] - x0[1], x1[2] - x0[2]};
  const double v[3] = {x2[0] - x0[0], x2[1] - x0[1], x2[2] - x0[2]};
  double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (double &x : n)
    x = len > 0 ? x / len : 0.0;
  for (double x : n)
    put_float(p, x);
  for (const double *x : {x0, x1, x2})
    for (int k = 0; k < 3; ++k)
      put_float(p, x[k]);
  *p++ = 0;
  *p++ = 0;
}

} // namespace

WRITER_EXPORT const char *meshExtension(void)
{
  return ".stl";
}

WRITER_EXPORT int meshWrite(void *, aimMeshPair *pair)
{
  const int status = writer::check_mesh(pair);
  if (status != 0)
    return status;
  const aimMeshData *m = pair->meshData;
  uint64_t facets = 0;
  for (int g = 0; g < m->nElemGroup; ++g) {
    const aimMeshElemGroup &group = m->elemGroups[g];
    if (group.topology == AIM_TRI && group.pointCount == 3)
      facets += static_cast<uint64_t>(group.elementCount);
    else if (group.topology == AIM_QUAD && group.pointCount == 4)
      facets += 2 * static_cast<uint64_t>(group.elementCount);
  }
  if (facets > UINT32_MAX) {
    std::printf("stlWriter: %llu facets do not fit an STL file\n", static_cast<unsigned long long>(facets));
    return -332;
  }
  writer::TempFile f(pair, ".stl");
  if (!f.ok())
    return writer::Bad_Input;
  char *p = f.space(84);
  std::memset(p, 0, 84);
  std::memcpy(p, "stlWriter mesh", 14);
  const uint32_t count = static_cast<uint32_t>(facets);
  std::memcpy(p + 80, &count, 4);
  f.advance(p + 84);
  for (int g = 0; g < m->nElemGroup; ++g) {
    const aimMeshElemGroup &group = m->elemGroups[g];
    for (int e = 0; e < group.elementCount; ++e) {
      const int32_t *v = group.elements + static_cast<long>(e) * group.pointCount;
      if (group.topology == AIM_TRI && group.pointCount == 3) {
        p = f.space(50);
        put_facet(p, m->verts, v[0], v[1], v[2]);
        f.advance(p);
      } else if (group.topology == AIM_QUAD && group.pointCount == 4) {
        p = f.space(100);
        put_facet(p, m->verts, v[0], v[1], v[2]);
        put_facet(p, m->verts, v[0], v[2], v[3]);
        f.advance(p);
      }
    }
  }
  return f.finish();
}
