// Surfaces for the boundary-layer tests and benchmarks that the volume
// fixtures lack (no GoogleTest here).
#ifndef BL_FIXTURES_H
#define BL_FIXTURES_H

#include "volume_fixtures.h"

#include <array>
#include <set>

namespace bl_fixtures
{

// The box [-5, 5]^3 of n x n cells a side (ID 2, normals into the box).
// Layers stop where a surface node is closer than 0.7 of its own spacing:
// a body nearer than 7 / n to the box wants a finer box.
inline volume_fixtures::Surface bl_box(int n = 2)
{
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        cells.insert({i, j, k});
  return volume_fixtures::voxel_surface(cells, 10.0 / n, {-5, -5, -5}, 2);
}

// The cube [-1, 1]^3 (ID 1, 8 x 8 tria pairs a side, normals out of the
// cube) in the box.
inline volume_fixtures::Surface bl_cube_in_box()
{
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 8; ++k)
        cells.insert({i, j, k});
  volume_fixtures::Surface s = volume_fixtures::voxel_surface(cells, 0.25, {-1, -1, -1}, 1);
  s.flip();
  s.append(bl_box());
  return s;
}

// Two unit icospheres `gap` apart along x (ID 1 at x < 0, ID 3 at x > 0,
// normals out of the spheres) in the box. The caller's BC_IDs give each its
// grid BC flag.
inline volume_fixtures::Surface bl_two_spheres(int level = 3, double gap = 0.1)
{
  const double c = 1.0 + gap / 2.0;
  volume_fixtures::Surface s = volume_fixtures::icosphere(level, 1.0, {-c, 0, 0}, 1);
  s.append(volume_fixtures::icosphere(level, 1.0, {c, 0, 0}, 3));
  s.append(bl_box(4));
  return s;
}

// A body of voxels (normals out of it) in the box: the L-shaped body of
// three voxels of side 1 at the origin.
inline volume_fixtures::Surface bl_l_body_in_box()
{
  volume_fixtures::Surface s = volume_fixtures::l_shaped_body();
  s.flip();
  s.append(bl_box());
  return s;
}

} // namespace bl_fixtures

#endif
