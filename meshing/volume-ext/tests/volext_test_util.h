// Helpers of the volume-side tests: a grid read back by name with every
// array owned (freed when it goes), the writing of a MixedGrid, and the
// independent reading of a file with python3-meshio.
#ifndef VOLEXT_TEST_UTIL_H
#define VOLEXT_TEST_UTIL_H

#include "mixed_grid.h"
#include "ru3_ugrid.h"
#include "run_python.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace volext_test
{

// Arrays of a grid as the front ends hand them out.
struct ReadGrid {
  INT_ nbnode = 0, nnode = 0, nquad = 0, ntria = 0, nhex = 0, npyr = 0, npri = 0, ntet = 0;
  INT_ *bc = nullptr, *id = nullptr, *rf = nullptr, *quad = nullptr, *tria = nullptr, *hex = nullptr,
       *vol_id = nullptr, *pyr = nullptr, *pri = nullptr, *tet = nullptr;
  double *xyz = nullptr, *spacing = nullptr, *thickness = nullptr;
  ReadGrid() = default;
  ReadGrid(const ReadGrid &) = delete;
  ReadGrid &operator=(const ReadGrid &) = delete;
  ~ReadGrid()
  {
    for (INT_ *a : {bc, id, rf, quad, tria, hex, vol_id, pyr, pri, tet})
      ug_free(a);
    for (double *a : {xyz, spacing, thickness})
      ug_free(a);
  }
  INT_ nvol_total() const { return ntet + npyr + npri + nhex; }
  bool all_null() const
  {
    for (const INT_ *a : {bc, id, rf, quad, tria, hex, vol_id, pyr, pri, tet})
      if (a)
        return false;
    return !xyz && !spacing && !thickness;
  }
  // Reads the whole grid (task 0) with volume IDs; appended data on request.
  int read(const std::string &name, INT_ appended = 0, INT_ message_flag = 0)
  {
    return ru3_read_grid_file2(name, message_flag, appended, 1, 0, &nbnode, &nnode, &nquad, &ntria, &nhex,
                               &npyr, &npri, &ntet, &bc, &id, &rf, &quad, &tria, &hex, &vol_id, &pyr, &pri,
                               &tet, &xyz, &spacing, &thickness);
  }
};

// Appended data of a test grid: BC, reconnection flags, two per-node reals.
struct Appended {
  std::vector<INT_> bc, rf;
  std::vector<double> spacing, thickness;
  explicit Appended(const fixtures::MixedGrid &g)
  {
    bc.assign(static_cast<std::size_t>(g.nface()) + 1, 0);
    rf = bc;
    spacing.assign(static_cast<std::size_t>(g.nnode) + 1, 0.0);
    thickness = spacing;
    for (INT_ f = 1; f <= g.nface(); ++f) {
      bc[f] = f % 3 == 0 ? -1 : 1;
      rf[f] = f % 8;
    }
    for (INT_ i = 1; i <= g.nnode; ++i) {
      spacing[i] = 1e-3 * i;
      thickness[i] = 0.5 + 1.0 / i;
    }
  }
};

inline int write_grid(const std::string &name, const fixtures::MixedGrid &g, const std::vector<INT_> *vol_id,
                      const Appended *data = nullptr, INT_ message_flag = 0)
{
  return ru3_write_grid_file2(name, message_flag, data ? 1 : 0, 1, 0, g.nnode, g.nquad, g.ntria, g.nhex,
                              g.npyr, g.npri, g.ntet, data ? data->bc.data() : nullptr, g.surf_id.data(),
                              data ? data->rf.data() : nullptr, g.quad.data(), g.tria.data(), g.hex.data(),
                              vol_id ? vol_id->data() : nullptr, g.pyr.data(), g.pri.data(), g.tet.data(),
                              g.xyz.data(), data ? data->spacing.data() : nullptr,
                              data ? data->thickness.data() : nullptr);
}

// What python3-meshio reads from a file: exit status, point count, cell
// counts by type and the volume enclosed by the boundary faces (their
// normals point into the domain).
struct MeshioReading {
  int status = -1;
  long points = -1;
  std::string cells;
  double volume = 0.0;
};

inline const char *const Meshio_Volume_Script = R"(import sys
try:
    import meshio
    import numpy as np
except ImportError:
    sys.exit(3)
m = meshio.read(sys.argv[1])
p = m.points
print("points", len(p))
vol = 0.0
for b in m.cells:
    print("cells", b.type, len(b.data))
    if b.type == "triangle":
        tris = b.data
    elif b.type == "quad":
        tris = np.concatenate([b.data[:, [0, 1, 2]], b.data[:, [0, 2, 3]]])
    else:
        continue
    a, c, d = p[tris[:, 0]], p[tris[:, 1]], p[tris[:, 2]]
    vol -= np.einsum("ij,ij->i", a, np.cross(c, d)).sum() / 6.0
print("volume", repr(float(vol)))
)";

inline MeshioReading read_with_meshio(const std::string &path)
{
  MeshioReading r;
  std::string out;
  r.status = run_python({"/usr/bin/python3", "-c", Meshio_Volume_Script, path}, &out);
  std::istringstream s(out);
  for (std::string line; std::getline(s, line);) {
    std::istringstream w(line);
    std::string key;
    w >> key;
    if (key == "points")
      w >> r.points;
    else if (key == "volume")
      w >> r.volume;
    else if (key == "cells")
      r.cells += line.substr(6) + ";";
  }
  return r;
}

// A check that needs python3-meshio: it fails in CI when meshio is missing
// and is skipped elsewhere.
#define VOLEXT_REQUIRE_MESHIO(reading)                                                                       \
  if ((reading).status == Meshio_Missing || (reading).status == -1) {                                        \
    if (std::getenv("CI"))                                                                                   \
      FAIL() << "python3-meshio is required in CI (scripts/setup.sh installs it)";                           \
    GTEST_SKIP() << "python3-meshio is not installed";                                                       \
  }

} // namespace volext_test

#endif
