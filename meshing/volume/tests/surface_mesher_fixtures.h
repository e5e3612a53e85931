// Closed surfaces made by the surface mesher from the geometry kernel's
// primitives, stored as text in tests/data (no GoogleTest here).
#ifndef SURFACE_MESHER_FIXTURES_H
#define SURFACE_MESHER_FIXTURES_H

#include "volume_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace volume_fixtures
{

// A surface stored as text: lines starting with '#' are comments, then
// "nnode nbface", nnode lines of three coordinates (hexadecimal floats, read
// exactly) and nbface lines of three nodes and a surface ID. A file that
// cannot be read, is cut short or holds a node number out of range gives an
// empty surface (nnode 0).
inline Surface read_surface(const std::string &file)
{
  Surface s;
  std::ifstream in(file);
  std::string line;
  while (in && in.peek() == '#')
    std::getline(in, line);
  long nnode = 0, nbface = 0;
  if (!(in >> nnode >> nbface) || nnode <= 0 || nbface <= 0)
    return Surface();
  for (long n = 0; n < nnode; ++n) {
    std::string c[3];
    if (!(in >> c[0] >> c[1] >> c[2]))
      return Surface();
    s.add_node(std::strtod(c[0].c_str(), nullptr), std::strtod(c[1].c_str(), nullptr),
               std::strtod(c[2].c_str(), nullptr));
  }
  for (long f = 0; f < nbface; ++f) {
    long a = 0, b = 0, c = 0, id = 0;
    if (!(in >> a >> b >> c >> id) || std::min({a, b, c}) < 1 || std::max({a, b, c}) > nnode)
      return Surface();
    s.add_tria(a, b, c, id);
  }
  return s;
}

#ifdef AT_TEST_DATA_DIR
// The surface mesher's sphere (radius 1, 314 trias) and torus (radii 1 and
// 0.4, 1030 trias), normals into the body.
inline Surface surface_mesher_sphere()
{
  return read_surface(std::string(AT_TEST_DATA_DIR) + "/surface_mesher_sphere.txt");
}
inline Surface surface_mesher_torus()
{
  return read_surface(std::string(AT_TEST_DATA_DIR) + "/surface_mesher_torus.txt");
}
#endif

} // namespace volume_fixtures

#endif
