// The writer plug-ins, loaded by full path as the framework loads them, write
// meshes that an independent reader (python3-meshio) reads back with the
// same points, cells and group ids; volume cells are compared with meshio's
// reading of the same cells written as a little-endian binary UGRID file, so
// a node-order fault shows. Failed writes leave no file.
#include "aim_records.h"
#include "run_python.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace
{

// Owns one dlopen handle and the two entry points looked up in it. The pointers are valid only
// while the object lives, as the destructor unloads the library. A failed load or lookup leaves
// them null, so a test asserts on them before it calls through them.
struct Writer {
  void *library = nullptr;
  meshExtensionFn extension = nullptr;
  meshWriteFn write = nullptr;
  explicit Writer(const std::string &name)
  {
    // RTLD_NOW resolves the functions a plug-in needs at load, so a missing one fails here and not
    // in the middle of a write. RTLD_LOCAL keeps its names private: both writers export
    // meshExtension and meshWrite and can be loaded together.
    library = dlopen((std::string(WRITERS_LIB_DIR) + "/" + name + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library) {
      extension = reinterpret_cast<meshExtensionFn>(dlsym(library, "meshExtension"));
      write = reinterpret_cast<meshWriteFn>(dlsym(library, "meshWrite"));
    }
  }
  ~Writer()
  {
    if (library)
      dlclose(library);
  }
};

// Mesh data over vectors owned by the fixture.
struct Mesh {
  std::vector<std::array<double, 3>> xyz;
  struct Group {
    int id, topology, points;
    std::vector<int32_t> elements;
  };
  std::vector<Group> groups;
  std::vector<aimMeshElemGroup> records;
  aimMeshData data{};
  aimMeshRef ref{};
  aimMeshPair pair{};
  std::string fileName;

  // Returns the new point's index counted from 1, as mesh data numbers its vertices: the size
  // after the push is that index.
  int add_point(double x, double y, double z)
  {
    xyz.push_back({x, y, z});
    return static_cast<int>(xyz.size());
  }
  // Rebuilds the records from the current vectors and returns the pair to hand to a writer. The
  // name goes in without an extension, which the writer appends. The pair points into this object,
  // so the object must outlive the write.
  aimMeshPair *make(const std::string &name)
  {
    fileName = name;
    // Makes repeated calls possible: the kernel box test calls make() once for each of two
    // writers.
    records.clear();
    // By reference, because the record keeps the address of the group's own element vector. The
    // element count is derived: 8 indices at 4 points each give 2 quads.
    for (Group &g : groups)
      records.push_back(aimMeshElemGroup{nullptr, g.id, g.topology, 1, g.points,
                                         static_cast<int32_t>(g.elements.size() / g.points),
                                         g.elements.data()});
    data.dimension = 3;
    data.vertexCount = static_cast<int32_t>(xyz.size());
    // A std::array of three doubles lies in memory like double[3], so the vector can be read as a
    // plain coordinate array.
    data.verts = reinterpret_cast<aimMeshCoords *>(xyz.data());
    data.nElemGroup = static_cast<int32_t>(records.size());
    // Taken after the last push_back, since growth of the vector would move the records.
    data.elemGroups = records.data();
    // Points at the member copy, not at the argument, which may be a temporary.
    ref.fileName = fileName.data();
    pair.meshData = &data;
    pair.meshRef = &ref;
    return &pair;
  }
};

// The surface of the unit box: two faces as quads (group 7), four as
// triangles (group 5).
Mesh box_surface()
{
  Mesh m;
  // i runs fastest, then j, then k; the index formula in v below depends on this order.
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i)
        m.add_point(i, j, k);
  // Index, from 1, of the corner (i, j, k): v(1, 0, 1) = 1 + 1 + 0 + 4 = 6.
  auto v = [](int i, int j, int k) { return 1 + i + 2 * j + 4 * k; };
  // The quads must stay the first group: the STL test reads its first facet from here, and the
  // failed-write test expects the triangles in group 2. Corners run so that the normal points out
  // of the box.
  m.groups.push_back({7,
                      AIM_QUAD,
                      4,
                      {v(0, 0, 0), v(0, 1, 0), v(1, 1, 0), v(1, 0, 0), // z = 0
                       v(0, 0, 1), v(1, 0, 1), v(1, 1, 1), v(0, 1, 1)}});
  // Two triangles for each of the faces y = 0, x = 1, y = 1 and x = 0, in that order, also turned
  // outward.
  m.groups.push_back(
      {5, AIM_TRI, 3, {v(0, 0, 0), v(1, 0, 0), v(1, 0, 1), v(0, 0, 0), v(1, 0, 1), v(0, 0, 1),
                       v(1, 0, 0), v(1, 1, 0), v(1, 1, 1), v(1, 0, 0), v(1, 1, 1), v(1, 0, 1),
                       v(1, 1, 0), v(0, 1, 0), v(0, 1, 1), v(1, 1, 0), v(0, 1, 1), v(1, 1, 1),
                       v(0, 1, 0), v(0, 0, 0), v(0, 0, 1), v(0, 1, 0), v(0, 0, 1), v(0, 1, 1)}});
  return m;
}

// One element of every kind, each in its own group, in UGRID node order.
Mesh one_of_each()
{
  Mesh m;
  // Adds the eight corners of a unit cube starting at x0 and returns their indices from 1. Calls
  // use x0 = 0, 2, 4 and 6, so the cubes share no points and a cell that picks up a wrong point is
  // noticed.
  auto cube = [&m](double x0) {
    std::vector<int> v;
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
          v.push_back(m.add_point(x0 + i, j, k));
    return v; // (i, j, k) at 1 + i + 2j + 4k - 1
  };
  const std::vector<int> h = cube(0);
  // The cube lists its corners row by row, while a hexahedron goes round each face, hence 3 before
  // 2 and 7 before 6.
  m.groups.push_back({14, AIM_HEX, 8, {h[0], h[1], h[3], h[2], h[4], h[5], h[7], h[6]}});
  const std::vector<int> p = cube(2);
  m.groups.push_back({13, AIM_PRISM, 6, {p[0], p[1], p[2], p[4], p[5], p[6]}});
  const std::vector<int> b = cube(4);
  const int apex = m.add_point(4.5, 0.5, 1);
  // In UGRID order the apex is the third point, between the base points. With indices 17, 18, 25,
  // 19, 20 the VTK writer's reordering gives 18, 17, 19, 20, 25, which is 17 16 18 19 24 counted
  // from 0.
  m.groups.push_back({12, AIM_PYRAMID, 5, {b[0], b[1], apex, b[2], b[3]}});
  const std::vector<int> t = cube(6);
  m.groups.push_back({11, AIM_TET, 4, {t[0], t[1], t[2], t[4]}});
  m.groups.push_back({2, AIM_LINE, 2, {t[0], t[7]}});
  m.groups.push_back({1, AIM_NODE, 1, {b[7]}});
  return m;
}

// The same volume cells as a little-endian binary UGRID file.
void write_lb8_ugrid(const std::string &path, const Mesh &m)
{
  // Keeps one group per element code, a later one replacing an earlier one, so the mesh must have
  // at most one group of each volume kind.
  std::map<int, const Mesh::Group *> by;
  for (const Mesh::Group &g : m.groups)
    by[g.topology] = &g;
  std::string out;
  // Appends the bytes as the host holds them, so the file is little-endian only on a little-endian
  // machine.
  auto i4 = [&out](int32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); };
  // The check before by[topo] matters: operator[] would insert a null group for an absent kind.
  auto count = [&](int topo) {
    return by.count(topo) ? static_cast<int>(by[topo]->elements.size()) / by[topo]->points : 0;
  };
  // The header is seven integers: points, triangles, quads, then tetrahedra, pyramids, prisms and
  // hexahedra. With no surface elements, the volume cells follow the coordinates directly.
  i4(static_cast<int>(m.xyz.size()));
  i4(0);
  i4(0);
  for (int topo : {AIM_TET, AIM_PYRAMID, AIM_PRISM, AIM_HEX})
    i4(count(topo));
  for (const auto &x : m.xyz)
    out.append(reinterpret_cast<const char *>(x.data()), 24);
  // Cells go out in the header's order, not in group order. Indices stay counted from 1, as UGRID
  // stores them.
  for (int topo : {AIM_TET, AIM_PYRAMID, AIM_PRISM, AIM_HEX})
    if (by.count(topo))
      for (int32_t v : by[topo]->elements)
        i4(v);
  write_file(path, out);
}

// Prints one line per point and per cell, such as "cell quad 0 2 3 1 id 7", with indices from 0.
// repr gives text that reads back to the same double, so equal lines mean equal coordinates.
// Without GroupID data the id part is left off. Exit code 3 tells a missing meshio from a failed
// read.
const char *const Meshio_Script = R"(import sys
try:
    import meshio
except ImportError:
    sys.exit(3)
m = meshio.read(sys.argv[1])
print("points", len(m.points))
for p in m.points:
    print("xyz", repr(float(p[0])), repr(float(p[1])), repr(float(p[2])))
ids = m.cell_data.get("GroupID", [None] * len(m.cells))
for b, d in zip(m.cells, ids):
    for i, c in enumerate(b.data):
        line = "cell " + b.type + " " + " ".join(str(int(v)) for v in c)
        print(line if d is None else line + " id " + str(int(d[i])))
)";

struct Reading {
  int status = -1;
  std::vector<std::string> lines;
  // rfind with position 0 can match only at the start of the line. Matching lines keep their
  // order, so results can be compared by index; the trailing space in prefixes such as "cell line
  // " ends the type name.
  std::vector<std::string> starting(const std::string &prefix) const
  {
    std::vector<std::string> out;
    for (const std::string &l : lines)
      if (l.rfind(prefix, 0) == 0)
        out.push_back(l);
    return out;
  }
};

Reading read_with_meshio(const std::string &path)
{
  Reading r;
  std::string out;
  r.status = run_python({"/usr/bin/python3", "-c", Meshio_Script, path}, &out);
  std::istringstream s(out);
  for (std::string line; std::getline(s, line);)
    r.lines.push_back(line);
  return r;
}

// Cuts the group id off so that cells from a file with GroupID compare equal to cells from one
// without; a line with no id comes back whole.
std::string strip_id(const std::string &line)
{
  const size_t at = line.find(" id ");
  return line.substr(0, at == std::string::npos ? line.size() : at);
}

// Expects the caller's semicolon. Checks placed before it run even where meshio is absent, as the
// STL test does with its byte checks.
#define SKIP_WITHOUT_MESHIO(r)                                                                               \
  if ((r).status == Meshio_Missing || (r).status == -1)                                                      \
  UG_SKIP_WITHOUT_TOOL("python3-meshio is not installed")

TEST(VtkWriter, BoxSurfaceReadsBackWithItsPointsCellsAndGroups)
{
  Writer w("vtkWriter");
  ASSERT_TRUE(w.write && w.extension);
  EXPECT_STREQ(w.extension(), ".vtk");
  ScratchDir dir;
  Mesh m = box_surface();
  ASSERT_EQ(w.write(nullptr, m.make(dir.file("box"))), 0);
  const Reading r = read_with_meshio(dir.file("box.vtk"));
  SKIP_WITHOUT_MESHIO(r);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.starting("points"), std::vector<std::string>{"points 8"});
  const std::vector<std::string> xyz = r.starting("xyz ");
  ASSERT_EQ(xyz.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    std::ostringstream s;
    // Appending ".0" imitates Python's text for whole numbers only, which is enough for the unit
    // box, whose coordinates are 0 or 1.
    s << "xyz " << m.xyz[i][0] << ".0 " << m.xyz[i][1] << ".0 " << m.xyz[i][2] << ".0";
    EXPECT_EQ(xyz[i], s.str());
  }
  const std::vector<std::string> quads = r.starting("cell quad ");
  const std::vector<std::string> tris = r.starting("cell triangle ");
  ASSERT_EQ(quads.size(), 2u);
  ASSERT_EQ(tris.size(), 8u);
  // Mesh indices 1, 3, 4, 2 of the first quad, less one.
  EXPECT_EQ(quads[0], "cell quad 0 2 3 1 id 7");
  EXPECT_EQ(tris[7], "cell triangle 2 4 6 id 5");
  EXPECT_EQ(std::filesystem::status(dir.file("box.vtk")).permissions() & std::filesystem::perms::owner_read,
            std::filesystem::perms::owner_read);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"box.vtk"}); // no temporary file left
}

TEST(VtkWriter, VolumeCellsMatchTheReadingOfTheSameCellsAsUgrid)
{
  Writer w("vtkWriter");
  ASSERT_TRUE(w.write);
  ScratchDir dir;
  Mesh m = one_of_each();
  ASSERT_EQ(w.write(nullptr, m.make(dir.file("cells"))), 0);
  write_lb8_ugrid(dir.file("cells.lb8.ugrid"), m);
  const Reading vtk = read_with_meshio(dir.file("cells.vtk"));
  SKIP_WITHOUT_MESHIO(vtk);
  const Reading ugrid = read_with_meshio(dir.file("cells.lb8.ugrid"));
  ASSERT_EQ(vtk.status, 0);
  ASSERT_EQ(ugrid.status, 0);
  // Both files store coordinates as 64-bit floats, so the text must agree exactly, with no
  // tolerance.
  EXPECT_EQ(vtk.starting("xyz "), ugrid.starting("xyz "));
  for (const char *type : {"tetra", "pyramid", "wedge", "hexahedron"}) {
    const std::string prefix = std::string("cell ") + type + " ";
    const std::vector<std::string> a = vtk.starting(prefix), b = ugrid.starting(prefix);
    ASSERT_EQ(a.size(), 1u) << type;
    ASSERT_EQ(b.size(), 1u) << type;
    // meshio converts each format to its own node order, so the lines agree only if the VTK writer
    // converted from UGRID order correctly.
    EXPECT_EQ(strip_id(a[0]), strip_id(b[0])) << type;
  }
  // Group ids of every kind, points and lines included.
  const std::map<std::string, int> ids = {{"vertex", 1},   {"line", 2},   {"tetra", 11},
                                          {"pyramid", 12}, {"wedge", 13}, {"hexahedron", 14}};
  for (const auto &[type, id] : ids) {
    const std::vector<std::string> cells = vtk.starting("cell " + type + " ");
    ASSERT_EQ(cells.size(), 1u) << type;
    // The 4 skips the characters of " id " and leaves the number.
    EXPECT_EQ(cells[0].substr(cells[0].rfind(" id ") + 4), std::to_string(id)) << type;
  }
}

TEST(StlWriter, FacetsOfTrianglesAndSplitQuads)
{
  Writer w("stlWriter");
  ASSERT_TRUE(w.write && w.extension);
  EXPECT_STREQ(w.extension(), ".stl");
  ScratchDir dir;
  Mesh m = box_surface();
  ASSERT_EQ(w.write(nullptr, m.make(dir.file("box"))), 0);
  // 8 triangles and 2 quads of two facets each: 12 facets, a file of 84 + 600 = 684 bytes.
  const size_t facets = 8 + 2 * 2;
  EXPECT_EQ(std::filesystem::file_size(dir.file("box.stl")), 84 + 50 * facets);
  // The first quad's facets with their outward normal (the face z = 0 faces -z).
  const std::string bytes = read_file(dir.file("box.stl"));
  uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, 4);
  EXPECT_EQ(count, facets);
  // The normal and three corners, 48 of the facet's 50 bytes; the attribute word is not compared.
  float first[12];
  std::memcpy(first, bytes.data() + 84, sizeof first);
  // Corners (0,0,0), (0,1,0), (1,1,0): the edges (0,1,0) and (1,1,0) have the cross product
  // (0,0,-1).
  EXPECT_EQ(std::vector<float>(first, first + 12), (std::vector<float>{0, 0, -1, 0, 0, 0, 0, 1, 0, 1, 1, 0}));
  const Reading r = read_with_meshio(dir.file("box.stl"));
  SKIP_WITHOUT_MESHIO(r);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.starting("cell triangle ").size(), facets);
}

// The kernel's tessellation of a box, one group per face (id = face index).
Mesh kernel_box(ego context)
{
  Mesh m;
  ego body = nullptr, tess = nullptr;
  const double box[6] = {0, 0, 0, 2, 1, 0.5};
  const double params[3] = {0.2, 0.01, 15};
  // On failure the mesh comes back empty, which the caller catches by its count of six groups.
  if (GX_makeSolidBody(context, GX_BOX, box, &body) != GX_SUCCESS ||
      GX_makeTessBody(body, params, &tess) != GX_SUCCESS)
    return m;
  ego owner = nullptr;
  int state = 0, npts = 0, nface = 0;
  EXPECT_EQ(GX_statusTessBody(tess, &owner, &state, &npts), GX_SUCCESS);
  // Points are added in the order of their global index, so global index g is also the mesh's
  // index g.
  for (int g = 1; g <= npts; ++g) {
    int ptype = 0, pindex = 0;
    double xyz[3];
    EXPECT_EQ(GX_getGlobal(tess, g, &ptype, &pindex, xyz), GX_SUCCESS);
    m.add_point(xyz[0], xyz[1], xyz[2]);
  }
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr), GX_SUCCESS);
  for (int f = 1; f <= nface; ++f) {
    int n = 0, ntri = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    EXPECT_EQ(GX_getTessFace(tess, f, &n, &xyz, &uv, &ptype, &pindex, &ntri, &tris, &tric), GX_SUCCESS);
    Mesh::Group group{f, AIM_TRI, 3, {}};
    for (int t = 0; t < 3 * ntri; ++t) {
      int global = 0;
      // Each face numbers its points by itself; the global index makes neighbouring faces share
      // the points on their common edge instead of repeating them.
      EXPECT_EQ(GX_localToGlobal(tess, f, tris[t], &global), GX_SUCCESS);
      group.elements.push_back(global);
    }
    m.groups.push_back(group);
  }
  (void)GX_deleteObject(tess);
  (void)GX_deleteObject(body);
  return m;
}

TEST(Writers, KernelBoxTessellationReadsBackWhole)
{
  ego context = nullptr;
  ASSERT_EQ(GX_open(&context), GX_SUCCESS);
  Mesh m = kernel_box(context);
  (void)GX_close(context);
  // The mesh holds copies of the coordinates and indices, so it stays usable after the context is
  // closed.
  ASSERT_EQ(m.groups.size(), 6u);
  size_t triangles = 0;
  for (const Mesh::Group &g : m.groups)
    triangles += g.elements.size() / 3;
  ScratchDir dir;
  Writer vtk("vtkWriter"), stl("stlWriter");
  ASSERT_TRUE(vtk.write && stl.write);
  // Both writes use the same base name; the extensions keep the files apart.
  ASSERT_EQ(vtk.write(nullptr, m.make(dir.file("box"))), 0);
  ASSERT_EQ(stl.write(nullptr, m.make(dir.file("box"))), 0);
  EXPECT_EQ(std::filesystem::file_size(dir.file("box.stl")), 84 + 50 * triangles);
  const Reading r = read_with_meshio(dir.file("box.vtk"));
  SKIP_WITHOUT_MESHIO(r);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.starting("points"), std::vector<std::string>{"points " + std::to_string(m.xyz.size())});
  const std::vector<std::string> cells = r.starting("cell triangle ");
  ASSERT_EQ(cells.size(), triangles);
  // Cells come in group order, each with its face's id.
  size_t at = 0;
  for (const Mesh::Group &g : m.groups)
    for (size_t t = 0; t < g.elements.size() / 3; ++t, ++at) {
      // The mesh counts points from 1, meshio from 0.
      const std::string expected = "cell triangle " + std::to_string(g.elements[3 * t] - 1) + " " +
                                   std::to_string(g.elements[3 * t + 1] - 1) + " " +
                                   std::to_string(g.elements[3 * t + 2] - 1) + " id " + std::to_string(g.id);
      EXPECT_EQ(cells[at], expected);
    }
  const Reading s = read_with_meshio(dir.file("box.stl"));
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(s.starting("cell triangle ").size(), triangles);
}

// A mesh that cannot be written leaves nothing behind.
// The extension a writer plug-in gives its file.
std::string extension_of(const std::string &writer)
{
  return writer == "vtkWriter" ? ".vtk" : ".stl";
}

TEST(Writers, FailedWritesLeaveNoFile)
{
  struct Case {
    const char *what;
    // -1 stands for a written index of 0, because 0 already means no change.
    int32_t index; // put into the first element; 0 = leave it
    bool missingDirectory;
  };
  const Case cases[] = {
      {"index 0", -1, false}, {"index vertexCount + 1", 9, false}, {"unwritable directory", 0, true}};
  for (const char *name : {"vtkWriter", "stlWriter"}) {
    Writer w(name);
    ASSERT_TRUE(w.write) << name;
    for (const Case &c : cases) {
      ScratchDir dir;
      Mesh m = box_surface();
      // Second index of the first triangle in the second group, which the message must report as
      // element 1, point 2, group 2.
      if (c.index)
        m.groups[1].elements[1] = c.index < 0 ? 0 : c.index;
      // The folder "none" is never created, so opening the output fails.
      const std::string base = c.missingDirectory ? dir.file("none/box") : dir.file("box");
      testing::internal::CaptureStdout();
      const int status = w.write(nullptr, m.make(base));
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(status, -332) << name << ": " << c.what;
      // Empty also means that no temporary file was left.
      EXPECT_TRUE(dir.empty()) << name << ": " << c.what;
      if (c.index) {
        EXPECT_EQ(out, "Element 1 point 2 in group 2 out of range: " +
                           std::to_string(c.index < 0 ? 0 : c.index) + " [1, 8]!\n")
            << name;
      } else {
        EXPECT_EQ(out, "Cannot open file: " + base + extension_of(name) + ": No such file or directory\n");
      }
    }
    // A folder at the file's name: the rename fails, and the message names
    // the file and the reason.
    ScratchDir dir;
    const std::string file = dir.file("box") + extension_of(name);
    // The subfolder makes the target a directory that is not empty, which a rename cannot replace
    // with a file.
    ASSERT_TRUE(std::filesystem::create_directories(file + "/inside"));
    Mesh m = box_surface();
    testing::internal::CaptureStdout();
    EXPECT_EQ(w.write(nullptr, m.make(dir.file("box"))), -332) << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot write file: " + file + ": Is a directory\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"box" + extension_of(name)});
  }
}

// A written file has the permissions a plain create gives under the
// process's umask, and the umask is the same afterwards.
TEST(Writers, FilesTakeTheUmaskWithoutChangingIt)
{
  namespace fs = std::filesystem;
  // A plain create asks for 0666; with the mask 027 that leaves 0640, read and write for the owner
  // and read for the group.
  const mode_t saved = ::umask(027);
  for (const char *name : {"vtkWriter", "stlWriter"}) {
    Writer w(name);
    ASSERT_TRUE(w.write && w.extension) << name;
    ScratchDir dir;
    Mesh m = box_surface();
    ASSERT_EQ(w.write(nullptr, m.make(dir.file("box"))), 0) << name;
    const fs::perms got = fs::status(dir.file(std::string("box") + w.extension())).permissions();
    EXPECT_EQ(got & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << name;
    // The mask can be read only by setting it, so the same value is set again and the returned old
    // one is checked.
    const mode_t now = ::umask(027);
    EXPECT_EQ(now, 027) << name;
  }
  ::umask(saved);
}

} // namespace
