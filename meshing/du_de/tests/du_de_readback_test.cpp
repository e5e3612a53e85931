// The written files as outside programs read them: python3-meshio (UGRID,
// NASTRAN, STL, TetGen node/ele), gmsh (NASTRAN, STL), admesh (binary STL)
// and tetgen (which meshes the POLY surface). Each compares counts and the
// enclosed volume of the unit cube with the grid that was written.
#include "du_de.h"
#include "du_de_test_util.h"
#include "ru3_file.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

using fixtures::MixedGrid;

namespace
{

// meshio's view of a file: its points, its cells by type (a wedge whose
// last two nodes are one is the pyramid a NASTRAN CPENTA stands for), the
// volume its boundary faces enclose and the volume of its tets.
const char *const Rb_Script = R"(import sys
try:
    import meshio
    import numpy as np
except ImportError:
    sys.exit(3)
m = meshio.read(sys.argv[1])
p = np.asarray(m.points, dtype=float)
print("points", len(p))
counts = {}
surface = 0.0
tets = 0.0
for b in m.cells:
    d = np.asarray(b.data)
    kind = b.type
    if kind == "wedge":
        pyr = d[:, 4] == d[:, 5]
        counts["pyramid"] = counts.get("pyramid", 0) + int(pyr.sum())
        counts["wedge"] = counts.get("wedge", 0) + int((~pyr).sum())
        continue
    counts[kind] = counts.get(kind, 0) + len(d)
    if kind in ("triangle", "quad"):
        tris = d[:, [0, 1, 2]] if kind == "triangle" else np.concatenate([d[:, [0, 1, 2]], d[:, [0, 2, 3]]])
        a, c, e = p[tris[:, 0]], p[tris[:, 1]], p[tris[:, 2]]
        surface += np.einsum("ij,ij->i", a, np.cross(c, e)).sum() / 6.0
    elif kind == "tetra":
        a, c, e, f = (p[d[:, k]] for k in range(4))
        tets += np.abs(np.einsum("ij,ij->i", c - a, np.cross(e - a, f - a))).sum() / 6.0
for k in sorted(counts):
    print("cells", k, counts[k])
print("surface", repr(abs(float(surface))))
print("tets", repr(float(tets)))
)";

// The -1 values mean that nothing was reported, which keeps an empty reading apart from a file
// with 0 points.
struct RbReading {
  int status = -1;
  long points = -1;
  std::map<std::string, long> cells;
  double surface = 0.0, tets = 0.0;
};

// Runs the script on one file and picks its output apart line by line. The first word selects the
// field, as in "cells wedge 32", which sets cells["wedge"] to 32. Lines with other words are
// ignored, and a failed run leaves the defaults in place with its status.
RbReading rb_meshio(const std::string &path)
{
  RbReading r;
  std::string out;
  r.status = run_python({"/usr/bin/python3", "-c", Rb_Script, path}, &out);
  std::istringstream s(out);
  for (std::string line; std::getline(s, line);) {
    std::istringstream w(line);
    std::string key, kind;
    w >> key;
    if (key == "points")
      w >> r.points;
    else if (key == "cells" && w >> kind)
      w >> r.cells[kind];
    else if (key == "surface")
      w >> r.surface;
    else if (key == "tets")
      w >> r.tets;
  }
  return r;
}

// Goes straight after a reading and before the check that its status is 0: a missing module skips
// the test, while any other failure of the script still fails it. It ends in a bare if, so it must
// stand as a statement of its own.
#define RB_REQUIRE_MESHIO(reading)                                                                           \
  if ((reading).status == Meshio_Missing || (reading).status == -1)                                          \
  UG_SKIP_WITHOUT_TOOL("python3-meshio is not installed")

#define RB_REQUIRE_PROGRAM(name)                                                                             \
  if (!du_de_test::on_path(name))                                                                            \
  UG_SKIP_WITHOUT_TOOL(std::string(name) + " is not installed")

// The cell counts a reader should find, under meshio's type names. Kinds with no elements are left
// out, since the maps are compared whole and an entry of 0 would not equal a missing one.
std::map<std::string, long> rb_counts(const MixedGrid &g, bool surface, bool volume)
{
  std::map<std::string, long> c;
  if (surface) {
    if (g.ntria)
      c["triangle"] = g.ntria;
    if (g.nquad)
      c["quad"] = g.nquad;
  }
  if (volume) {
    if (g.ntet)
      c["tetra"] = g.ntet;
    if (g.npyr)
      c["pyramid"] = g.npyr;
    if (g.npri)
      c["wedge"] = g.npri;
    if (g.nhex)
      c["hexahedron"] = g.nhex;
  }
  return c;
}

// Built on the first call and then shared by the tests, which is why it is handed out as const.
const MixedGrid &rb_cube()
{
  static const MixedGrid g = fixtures::mixed_cube(4);
  return g;
}

// Boundary nodes of the cube (the points of an STL reading).
INT_ rb_surface_nodes(const MixedGrid &g)
{
  // The call allocates map, which is not needed here and is freed at once; only the count is kept.
  // A failure gives -1, which no real point count can equal.
  INT_ nb = 0, *map = nullptr;
  if (ru3_bnd_nodes(0, &nb, g.nnode, g.ntria, g.nquad, const_cast<INT_ *>(g.tria.data()),
                    const_cast<INT_ *>(g.quad.data()), &map, nullptr, nullptr, nullptr) != 0)
    return -1;
  ug_free(map);
  return nb;
}

// The mixed cube goes through the UGRID, NASTRAN and STL names, and an all-tet grid through the
// TetGen pair, whose .ele file is read as tets only.
TEST(DuDeReadBack, MeshioReadsUgridNastranStlAndTetgenFilesWithTheGridsCounts)
{
  ScratchDir dir;
  const MixedGrid &g = rb_cube();
  struct Case {
    const char *name;
    double tolerance;
    bool volume_cells, stl;
  };
  // The tolerance follows the digits a format keeps: 1e-12 where the coordinates survive in full,
  // 1e-6 for cube.b4.ugrid and both STL files.
  const Case cases[] = {{"cube.ugrid", 1e-12, true, false},   {"cube.lb8.ugrid", 1e-12, true, false},
                        {"cube.b4.ugrid", 1e-6, true, false}, {"cube.bdf", 1e-12, true, false},
                        {"cube.stl", 1e-6, false, true},      {"cube.lb4.stl", 1e-6, false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(du_de_test::write(dir.file(c.name), g), 0);
    const RbReading r = rb_meshio(dir.file(c.name));
    RB_REQUIRE_MESHIO(r);
    ASSERT_EQ(r.status, 0);
    if (c.stl) {
      // An STL file has no node numbers, only corners per triangle. The reading must come back
      // with each boundary node once, however many triangles meet there.
      EXPECT_EQ(r.points, rb_surface_nodes(g));
      // Each quad is written as two triangles. The factor 2L makes the sum a long, the value type
      // of the map.
      EXPECT_EQ(r.cells, (std::map<std::string, long>{{"triangle", g.ntria + 2L * g.nquad}}));
    } else {
      EXPECT_EQ(r.points, g.nnode);
      EXPECT_EQ(r.cells, rb_counts(g, true, true));
    }
    // The sum of a . (c x e) / 6 over the boundary triangles. For a unit cube with a corner at the
    // origin, the three faces through it give 0 and the other three 1/3 each. The script drops the
    // overall sign, but faces turned against each other would cancel and miss 1.
    EXPECT_NEAR(r.surface, 1.0, c.tolerance);
  }

  const MixedGrid k = fixtures::kuhn_grid(4);
  // One write under the .face name also produces the .node and .ele files that are read below.
  ASSERT_EQ(du_de_test::write(dir.file("tets.face"), k), 0);
  // Either name has to give both the points and the tets, so the two files must fit together.
  for (const char *file : {"tets.node", "tets.ele"}) {
    SCOPED_TRACE(file);
    const RbReading r = rb_meshio(dir.file(file));
    RB_REQUIRE_MESHIO(r);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.points, k.nnode);
    EXPECT_EQ(r.cells, (std::map<std::string, long>{{"tetra", k.ntet}}));
    EXPECT_NEAR(r.tets, 1.0, 1e-12);
  }
}

TEST(DuDeReadBack, GmshReadsTheNastranAndBinaryStlFiles)
{
  RB_REQUIRE_PROGRAM("gmsh");
  ScratchDir dir;
  const MixedGrid &g = rb_cube();
  for (const char *name : {"cube.bdf", "cube.lb4.stl"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(du_de_test::write(dir.file(name), g), 0);
    // gmsh converts its input to its own format and meshio reads the result, so this test needs
    // both programs.
    const std::string msh = dir.file(std::string(name) + ".msh");
    std::string log;
    ASSERT_EQ(run_python({"gmsh", dir.file(name), "-save", "-o", msh}, &log), 0) << log;
    const RbReading r = rb_meshio(msh);
    RB_REQUIRE_MESHIO(r);
    ASSERT_EQ(r.status, 0);
    const bool stl = std::string(name).find(".stl") != std::string::npos;
    if (stl) {
      // Point counts are not compared for STL, only triangles and volume.
      EXPECT_EQ(r.cells, (std::map<std::string, long>{{"triangle", g.ntria + 2L * g.nquad}}));
      EXPECT_NEAR(r.surface, 1.0, 1e-6);
    } else {
      EXPECT_EQ(r.points, g.nnode);
      EXPECT_EQ(r.cells, rb_counts(g, true, true));
      EXPECT_NEAR(r.surface, 1.0, 1e-12);
    }
  }
}

TEST(DuDeReadBack, AdmeshFindsTheBinaryStlClosedWithUnitVolume)
{
  RB_REQUIRE_PROGRAM("admesh");
  ScratchDir dir;
  const MixedGrid &g = rb_cube();
  ASSERT_EQ(du_de_test::write(dir.file("cube.lb4.stl"), g), 0);
  std::string out;
  ASSERT_EQ(run_python({"admesh", dir.file("cube.lb4.stl")}, &out), 0) << out;
  // Finds the first occurrence of a label and returns the first word after the next colon: "Number
  // of parts : 1" gives "1". A missing label gives an empty string. The volume check appends "0"
  // to the answer, so an empty one becomes 0 and fails the comparison instead of making stod
  // throw; behind a decimal point the extra digit changes nothing.
  auto value = [&](const std::string &label) {
    const std::size_t at = out.find(label);
    if (at == std::string::npos)
      return std::string();
    std::istringstream s(out.substr(out.find(':', at) + 1));
    std::string v;
    s >> v;
    return v;
  };
  EXPECT_EQ(value("Number of facets"), std::to_string(g.ntria + 2 * g.nquad)) << out;
  // No disconnected facets means that every triangle has a neighbour on all its edges, so the
  // surface is closed.
  EXPECT_EQ(value("Total disconnected facets"), "0") << out;
  EXPECT_EQ(value("Number of parts"), "1") << out;
  // admesh sums the volume in single precision.
  EXPECT_NEAR(std::fabs(std::stod(value("Volume") + "0")), 1.0, 1e-5) << out;
}

TEST(DuDeReadBack, TetgenMeshesThePolySurfaceIntoTheUnitCube)
{
  RB_REQUIRE_PROGRAM("tetgen");
  ScratchDir dir;
  ASSERT_EQ(du_de_test::write(dir.file("cube.poly"), rb_cube()), 0);
  std::string out;
  // -p meshes the given surface and -Q keeps tetgen quiet. The result goes beside the input with
  // an iteration number, hence cube.1.ele below.
  ASSERT_EQ(run_python({"tetgen", "-pQ", dir.file("cube.poly")}, &out), 0) << out;
  const RbReading r = rb_meshio(dir.file("cube.1.ele"));
  RB_REQUIRE_MESHIO(r);
  ASSERT_EQ(r.status, 0);
  // How many tets there are is tetgen's own choice, so only their presence and total volume are
  // checked. at() throws if there are none, where [] would add an entry of 0.
  EXPECT_GT(r.cells.at("tetra"), 0);
  EXPECT_NEAR(r.tets, 1.0, 1e-9);
}

} // namespace
