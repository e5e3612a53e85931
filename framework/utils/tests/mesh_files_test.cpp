// Mesh files for flow and structural solvers: every form an independent
// reader (python3-meshio) knows is read back from a real box surface and a
// mixed volume mesh; exact texts of the small cases; the binary UGRID reader
// on round trips and damaged files; extrusion of a planar mesh.
#include "aim_test_host.h"
#include "mesh_utils.h"
#include "run_python.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// One element as the tests spell it out: node numbers count from 1, in the order the element type
// expects, and a marker that can be left off, so {Line, {1, 2}} means marker 0.
struct El {
  meshElementTypeEnum type;
  std::vector<int> conn;
  int marker = 0;
};

// A mesh of the given nodes (3 reals each, numbered 1..) and elements.
void build(meshStruct &m, const std::vector<double> &xyz, const std::vector<El> &elements, meshTypeEnum type,
           meshAnalysisTypeEnum analysis = UnknownMeshAnalysis)
{
  // The mesh must hold no arrays yet: node and element are assigned afresh below, so anything they
  // pointed to before would be lost. Initialising again after the Mesh constructor is harmless
  // because nothing has been allocated by then.
  EXPECT_EQ(initiate_meshStruct(&m), 0);
  m.meshType = type;
  m.analysisType = analysis;
  m.numNode = static_cast<int>(xyz.size() / 3);
  m.node = static_cast<meshNodeStruct *>(GX_alloc((m.numNode + 1) * sizeof(meshNodeStruct)));
  for (int i = 0; i < m.numNode; ++i) {
    // The node gets the same analysis type as the mesh, because tests later cast analysisData to
    // the structure belonging to that type.
    EXPECT_EQ(initiate_meshNodeStruct(&m.node[i], analysis), 0);
    m.node[i].nodeID = i + 1;
    for (int k = 0; k < 3; ++k)
      m.node[i].xyz[k] = xyz[3 * i + k];
  }
  m.numElement = static_cast<int>(elements.size());
  // The spare entry keeps the request above zero bytes for a mesh without elements, such as
  // nodesOnly in the STL and Abaqus test.
  m.element = static_cast<meshElementStruct *>(GX_alloc((elements.size() + 1) * sizeof(meshElementStruct)));
  for (size_t e = 0; e < elements.size(); ++e) {
    EXPECT_EQ(initiate_meshElementStruct(&m.element[e], analysis), 0);
    m.element[e].elementType = elements[e].type;
    m.element[e].elementID = static_cast<int>(e) + 1;
    m.element[e].markerID = elements[e].marker;
    // The allocation sees nothing but the element, so its type must be set first. The copy below
    // has no bounds check: conn must have exactly as many entries as the type has nodes, for
    // example 3 for a Triangle and 4 for a Quadrilateral.
    EXPECT_EQ(mesh_allocMeshElementConnectivity(&m.element[e]), 0);
    std::copy(elements[e].conn.begin(), elements[e].conn.end(), m.element[e].connectivity);
  }
}

// Owns a meshStruct for the length of a scope. Copying is forbidden because two owners would
// destroy the same arrays twice.
struct Mesh {
  meshStruct m;
  Mesh() { EXPECT_EQ(initiate_meshStruct(&m), 0); }
  ~Mesh() { EXPECT_EQ(destroy_meshStruct(&m), 0); }
  Mesh(const Mesh &) = delete;
  Mesh &operator=(const Mesh &) = delete;
};

// A host analysis directory to write into, and the captured standard output.
struct Files : TestHost {
  // The writers need a phase in which they may open files. With AIM_PHASE_FROZEN, set near the end
  // of the STL and Abaqus test, mesh_writeVTK returns AIM_IOERR instead.
  Files() { a->entryPoint = AIM_PHASE_PRE; }
  std::string path(const std::string &name) const { return root() + "/a/" + name; }
  std::string read(const std::string &name) const
  {
    // Binary mode keeps the bytes as they are on disk, which the size and offset checks rely on. A
    // file that does not exist reads as an empty string, so absence is tested with exists() or
    // listing().
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string &name) const { return fs::exists(path(name)); }
  // Nothing but the named file (no temporary left behind).
  std::vector<std::string> listing() const
  {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(root() + "/a"))
      out.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted to be comparable with a
    // literal list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Runs a writer with standard output captured; returns its status.
template <class F> int quiet(F f, std::string *out = nullptr)
{
  // googletest allows one capture of standard output at a time, so f must not call quiet() itself.
  // The text replaces what out held before, which lets a test reuse one string for several calls.
  testing::internal::CaptureStdout();
  const int status = f();
  const std::string text = testing::internal::GetCapturedStdout();
  if (out)
    *out = text;
  return status;
}

// ---- the two meshes of the outside-reader table ----

// A box tessellation: four faces "wing" and two "farfield"; face 1 carries
// two quadrilaterals.
struct BoxSurface {
  ego context = nullptr, box = nullptr, tess = nullptr;
  Mesh mesh;
  BoxSurface()
  {
    EXPECT_EQ(GX_open(&context), GX_SUCCESS);
    const double data[6] = {0, 0, 0, 1, 2, 3};
    EXPECT_EQ(GX_makeSolidBody(context, GX_BOX, data, &box), GX_SUCCESS);
    int n = 0;
    ego *faces = nullptr;
    EXPECT_EQ(GX_getBodyTopos(box, nullptr, GX_FACE, &n, &faces), GX_SUCCESS);
    // The first four faces share one group name and the other two the second. The outside-reader
    // test expects these groups as markers 1 and 2.
    for (int f = 0; f < n; ++f)
      EXPECT_EQ(GX_attributeAdd(faces[f], "vornGroup", GX_ATTRSTRING, 1, nullptr, nullptr,
                                f < 4 ? "wing" : "farfield"),
                GX_SUCCESS);
    GX_free(faces);
    const double params[3] = {0.5, 0.02, 15};
    EXPECT_EQ(GX_makeTessBody(box, params, &tess), GX_SUCCESS);
    // One entry for each of the six faces; the 2 in the first is what gives face 1 its
    // quadrilaterals, and the test asserts that the whole mesh has exactly 2.
    std::vector<int> mixed(6, 0);
    mixed[0] = 2;
    EXPECT_EQ(GX_attributeAdd(tess, ".mixed", GX_ATTRINT, 6, mixed.data(), nullptr, nullptr), GX_SUCCESS);
    // The meshing call below is handed just the mesh, so the tessellation and the map from group
    // names to markers both have to be stored in it beforehand.
    mesh.m.bodyTess = tess;
    quiet([&] { return create_VORNGroupAttrToIndexMap(1, &box, 2, &mesh.m.groupMap); });
    EXPECT_EQ(mesh_surfaceMeshGEXONTess(nullptr, &mesh.m, 0), 0);
  }
  ~BoxSurface() { (void)GX_close(context); }
};

// The 2-D strip: two triangles and a quadrilateral with six boundary Lines
// (markers 11..16), faces marked 3.
void strip(meshStruct &m, bool withTriangles)
{
  // Without the triangles the edge between nodes 2 and 3 is no longer interior, so it gets a Line
  // of its own with marker 15 and the quadrilateral stays closed. Nodes 1 and 4 are then unused
  // but still in the mesh, so the extrusion has 12 nodes in both cases.
  std::vector<El> el;
  if (withTriangles)
    el = {{Triangle, {1, 2, 3}, 3}, {Triangle, {1, 3, 4}, 3}};
  el.push_back({Quadrilateral, {2, 5, 6, 3}, 3});
  if (withTriangles)
    el.insert(el.end(), {{Line, {1, 2}, 11},
                         {Line, {2, 5}, 12},
                         {Line, {5, 6}, 13},
                         {Line, {6, 3}, 14},
                         {Line, {3, 4}, 15},
                         {Line, {4, 1}, 16}});
  else
    el.insert(el.end(), {{Line, {2, 5}, 12}, {Line, {5, 6}, 13}, {Line, {6, 3}, 14}, {Line, {3, 2}, 15}});
  // Two unit squares side by side: nodes 1 to 4 go round the left one, and nodes 5 and 6 are the
  // far corners of the right one at x = 2.
  build(m, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0}, el, Surface2DMesh);
}

// kuhn_cube(3) tetrahedra (marker 5), one pyramid (marker 6) and the
// extruded strip (prisms and a hexahedron, marker 1; faces 3, 7 and 11..16).
struct MixedVolume {
  Mesh mesh;
  explicit MixedVolume(bool withPyramidAndPrisms = true)
  {
    const fixtures::TetGrid g = fixtures::kuhn_cube(3);
    std::vector<El> tets;
    // The fixture counts tetrahedra and nodes from 1, so entry 0 of its arrays is unused. That is
    // why t starts at 1 here and why the first three reals of xyz are skipped below: node 1 then
    // lands in the first slot that build() fills.
    for (INT_ t = 1; t <= g.ntet; ++t)
      tets.push_back({Tetrahedral, {g.tet[4 * t], g.tet[4 * t + 1], g.tet[4 * t + 2], g.tet[4 * t + 3]}, 5});
    Mesh parts[3];
    build(parts[0].m, std::vector<double>(g.xyz.begin() + 3, g.xyz.end()), tets, VolumeMesh);
    build(parts[1].m, {0, 0, 5, 1, 0, 5, 1, 1, 5, 0, 1, 5, 0.5, 0.5, 6}, {{Pyramid, {1, 2, 3, 4, 5}, 6}},
          VolumeMesh);
    Mesh planar;
    strip(planar.m, withPyramidAndPrisms);
    // The strip becomes a layer 0.5 thick. Its original faces keep marker 3, the shifted copies
    // get marker 7, and each boundary Line turns into a side quadrilateral with the marker of that
    // Line.
    quiet([&] { return extrude_SurfaceMesh(nullptr, 7, &planar.m, &parts[2].m, 0.5); });
    // The list holds plain structure copies that share their arrays with parts. Ownership stays
    // with parts, which must therefore outlive the combine call, and the entries of the list must
    // not be destroyed themselves.
    std::vector<meshStruct> list;
    list.push_back(parts[0].m);
    if (withPyramidAndPrisms)
      list.push_back(parts[1].m);
    // The order of the list fixes the numbering the tests expect: cube nodes 1 to 64, pyramid
    // nodes 65 to 69, strip nodes 70 to 81.
    list.push_back(parts[2].m);
    EXPECT_EQ(quiet([&] {
                return mesh_combineMeshStruct(nullptr, static_cast<int>(list.size()), list.data(), &mesh.m);
              }),
              0);
  }
};

// ---- the outside reader ----

const char *const Meshio_Script = R"(import sys, os, tempfile
try:
    import meshio
except ImportError:
    sys.exit(3)
path, fmt = sys.argv[1], sys.argv[2]
if fmt == "nastran":
    # The writer gives the bulk data; the reader wants it inside a deck.
    fd, deck = tempfile.mkstemp(suffix=".bdf")
    with os.fdopen(fd, "w") as out, open(path) as src:
        out.write("BEGIN BULK\n" + src.read() + "ENDDATA\n")
    path = deck
m = meshio.read(path, file_format=fmt)
if fmt == "nastran":
    os.remove(path)
print("points", len(m.points))
key = next((k for k in ("ugrid:ref", "cell_scalars", "su2:tag", "nastran:ref") if k in m.cell_data), None)
count, marks = {}, {}
for i, b in enumerate(m.cells):
    count[b.type] = count.get(b.type, 0) + len(b.data)
    s = marks.setdefault(b.type, set())
    if key is not None:
        s.update(int(v) for v in m.cell_data[key][i])
    if b.type == "pyramid":
        for c in b.data:
            print("pyramid", " ".join(str(int(v)) for v in sorted(c)))
for t in sorted(count):
    print("cells", t, count[t], ",".join(str(v) for v in sorted(marks[t])))
)";

// What the script reported: its exit status, -1 until the process has run, and its output split
// into lines.
struct Reading {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs the script on one file. Its lines come in a fixed order that expected lists must follow:
// the point count, one line for each pyramid with its sorted 0-based nodes, then one line per cell
// type in alphabetical order with the count and the sorted markers. It exits with 3 when meshio
// cannot be imported.
Reading read_with_meshio(const std::string &path, const std::string &format)
{
  Reading r;
  std::string out;
  r.status = run_python({"/usr/bin/python3", "-c", Meshio_Script, path, format}, &out);
  std::istringstream s(out);
  for (std::string line; std::getline(s, line);)
    r.lines.push_back(line);
  return r;
}

// One way to write a mesh and read it back. The label is the key into the tables of expected
// lines, so a form whose label is missing there is left out by that test.
struct Form {
  const char *label;
  const char *file; // beside the stem "m"
  const char *format;
  // A std::function rather than a plain pointer, because the SU2 entry has to carry its list of
  // marker IDs.
  std::function<int(void *, meshStruct *)> write;
};

// Writes the mesh in one form, has meshio read it and compares the report line by line. The ASSERT
// macros return from this helper alone, so the calling test goes on with its next form after a
// failure.
void expect_reading(Files &f, const Form &form, meshStruct *mesh, const std::vector<std::string> &expected)
{
  SCOPED_TRACE(form.label);
  ASSERT_EQ(quiet([&] { return form.write(f.a, mesh); }), 0);
  ASSERT_TRUE(f.exists(form.file));
  const Reading r = read_with_meshio(f.path(form.file), form.format);
  // Checked before the status is required to be 0, so that a machine without the reader is not
  // reported as a writer failure.
  if (r.status == Meshio_Missing)
    UG_SKIP_WITHOUT_TOOL("python3-meshio is not installed");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.lines, expected);
  // Several forms share a name, such as m.vtk for text and binary. Removing the file makes sure
  // the next form is judged by its own output, and lets the tests end with an empty listing.
  fs::remove(f.path(form.file));
}

// The table of forms, with ids as the markers SU2 is to list. The argument after the name is 1 for
// text and 0 for binary; the last argument of the NASTRAN writer, 1, 2 or 3, selects small, large
// or free field. The order matters, since the mixed volume test picks Abaqus by its index 9.
std::vector<Form> forms(std::vector<int> ids = {1, 2})
{
  return {
      {"UGRID text", "m.ugrid", "ugrid",
       [](void *c, meshStruct *m) { return mesh_writeMOLV3(c, "m", 1, m, 1); }},
      {"UGRID binary", "m.lb8.ugrid", "ugrid",
       [](void *c, meshStruct *m) { return mesh_writeMOLV3(c, "m", 0, m, 1); }},
      {"VTK ASCII", "m.vtk", "vtk", [](void *c, meshStruct *m) { return mesh_writeVTK(c, "m", 1, m, 1); }},
      {"VTK binary", "m.vtk", "vtk", [](void *c, meshStruct *m) { return mesh_writeVTK(c, "m", 0, m, 1); }},
      {"SU2", "m.su2", "su2",
       [ids](void *c, meshStruct *m) {
         // The list is captured by value because the parameter is gone by the time the form is
         // called.
         return mesh_writeSU2(c, "m", 1, m, static_cast<int>(ids.size()), ids.data(), 1);
       }},
      {"Tecplot", "m.dat", "tecplot", [](void *c, meshStruct *m) { return mesh_writeTecplot(c, "m", 1, m); }},
      {"NASTRAN small", "m.bdf", "nastran",
       [](void *c, meshStruct *m) { return mesh_writeNASTRAN(c, "m", 1, m, 0, nullptr, 1, 1); }},
      {"NASTRAN large", "m.bdf", "nastran",
       [](void *c, meshStruct *m) { return mesh_writeNASTRAN(c, "m", 1, m, 0, nullptr, 1, 2); }},
      {"NASTRAN free", "m.bdf", "nastran",
       [](void *c, meshStruct *m) { return mesh_writeNASTRAN(c, "m", 1, m, 0, nullptr, 1, 3); }},
      {"Abaqus", "m_Mesh.inp", "abaqus",
       [](void *c, meshStruct *m) { return mesh_writeAbaqus(c, "m", 1, m, 1); }},
      {"STL text", "m.stl", "stl", [](void *c, meshStruct *m) { return mesh_writeSTL(c, "m", 1, m, 1); }},
      {"STL binary", "m.stl", "stl", [](void *c, meshStruct *m) { return mesh_writeSTL(c, "m", 0, m, 1); }},
  };
}

// Builds a line as the script prints it. With no markers the trailing blank remains, as in "cells
// quad 2 ", because print() still puts a separator before an empty string.
std::string cells(const char *type, int n, const std::string &marks)
{
  return std::string("cells ") + type + " " + std::to_string(n) + " " + marks;
}

TEST(MeshFilesOutsideReader, BoxSurfaceInEveryForm)
{
  Files f;
  BoxSurface box;
  meshStruct *m = &box.mesh.m;
  const meshQuickRefStruct &q = m->meshQuickRef;
  // The triangle and node counts depend on the tessellator and are taken from the mesh; the
  // quadrilateral count is the one fixed by the fixture.
  const int T = q.numTriangle, Q = q.numQuadrilateral, N = m->numNode;
  ASSERT_EQ(Q, 2);
  ASSERT_EQ(q.numLine, 0);
  const std::string points = "points " + std::to_string(N);
  // Tecplot stores a single cell type here, so triangles are counted as quadrilaterals, T + Q in
  // total. STL knows only triangles, so each quadrilateral counts twice. STL also repeats the
  // corners of each facet, but meshio merges equal ones, which brings the point count back to N.
  // Empty markers stand for forms in which the script finds no marker data.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"UGRID text", {points, cells("quad", Q, "1"), cells("triangle", T, "1,2")}},
      {"UGRID binary", {points, cells("quad", Q, "1"), cells("triangle", T, "1,2")}},
      {"VTK ASCII", {points, cells("quad", Q, "1"), cells("triangle", T, "1,2")}},
      {"VTK binary", {points, cells("quad", Q, "1"), cells("triangle", T, "1,2")}},
      {"Tecplot", {points, cells("quad", T + Q, "")}},
      {"NASTRAN small", {points, cells("quad", Q, "1"), cells("triangle", T, "1,2")}},
      {"NASTRAN large", {points, cells("quad", Q, "1"), cells("triangle", T, "1,2")}},
      {"NASTRAN free", {points, cells("quad", Q, "1"), cells("triangle", T, "1,2")}},
      {"Abaqus", {points, cells("quad", Q, ""), cells("triangle", T, "")}},
      {"STL text", {points, cells("triangle", T + 2 * Q, "")}},
      {"STL binary", {points, cells("triangle", T + 2 * Q, "")}},
  };
  // (A surface mesh's SU2 file holds "NELEM= 0", which meshio cannot read;
  // its text is checked below.)
  for (const Form &form : forms())
    if (expected.count(form.label))
      expect_reading(f, form, m, expected.at(form.label));
  EXPECT_EQ(f.listing(), std::vector<std::string>{});
}

TEST(MeshFilesOutsideReader, MixedVolumeInEveryForm)
{
  Files f;
  MixedVolume v;
  meshStruct *m = &v.mesh.m;
  ASSERT_EQ(m->meshType, VolumeMesh);
  const int N = m->numNode;
  // 4 x 4 x 4 cube nodes, 5 for the pyramid and twice the 6 nodes of the strip, 81 in all. The sum
  // shows that combining does not merge nodes.
  ASSERT_EQ(N, 64 + 5 + 12);
  const std::string points = "points " + std::to_string(N);
  // The pyramid's nodes (0-based) after the 64 cube nodes.
  const std::string pyramid = "pyramid 64 65 66 67 68";
  // The 162 tetrahedra are 6 for each of the 27 small cubes. VTK and NASTRAN are expected to
  // report these volume cells alone, without the boundary faces of the mesh.
  const std::vector<std::string> volume = {cells("hexahedron", 1, "1"), cells("pyramid", 1, "6"),
                                           cells("tetra", 162, "5"), cells("wedge", 2, "1")};
  auto with = [&](std::vector<std::string> head, const std::vector<std::string> &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Eight quadrilaterals: the bottom and top of the hexahedron, marked 3 and 7, and six sides
  // marked 11 to 16. Four triangles: bottom and top of the two prisms. The reader reports 0 for
  // the volume cells, so their markers are checked in the text test instead.
  const std::vector<std::string> ugrid = {points,
                                          pyramid,
                                          cells("hexahedron", 1, "0"),
                                          cells("pyramid", 1, "0"),
                                          cells("quad", 8, "3,7,11,12,13,14,15,16"),
                                          cells("tetra", 162, "0"),
                                          cells("triangle", 4, "3,7"),
                                          cells("wedge", 2, "0")};
  // The Tecplot count is the sum of the volume elements, 162 + 1 + 2 + 1 = 166, since its zone
  // again has one cell type.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"UGRID text", ugrid},
      {"UGRID binary", ugrid},
      {"VTK ASCII", with({points, pyramid}, volume)},
      {"VTK binary", with({points, pyramid}, volume)},
      // Marker blocks of IDs 3 and 7 (meshio numbers the tags 1, 2); the
      // side quadrilaterals' IDs are not listed.
      {"SU2",
       {points, pyramid, cells("hexahedron", 1, "0"), cells("pyramid", 1, "0"), cells("quad", 2, "1,2"),
        cells("tetra", 162, "0"), cells("triangle", 4, "1,2"), cells("wedge", 2, "0")}},
      {"Tecplot", {points, cells("hexahedron", 166, "")}},
      {"NASTRAN small", with({points, pyramid}, volume)},
      {"NASTRAN large", with({points, pyramid}, volume)},
      {"NASTRAN free", with({points, pyramid}, volume)},
  };
  for (const Form &form : forms({3, 7}))
    if (expected.count(form.label))
      expect_reading(f, form, m, expected.at(form.label));

  // Abaqus knows tetrahedra and hexahedra (and the faces as shells).
  MixedVolume tetsAndHexes(false);
  // Leaving out the triangles leaves no prisms, so the strip gives one hexahedron with 6
  // quadrilaterals: bottom, top and four sides. The node count still includes the full 12 of the
  // strip.
  expect_reading(f, forms()[9], &tetsAndHexes.mesh.m,
                 {"points " + std::to_string(64 + 12), cells("hexahedron", 1, ""), cells("quad", 6, ""),
                  cells("tetra", 162, "")});
  EXPECT_EQ(f.listing(), std::vector<std::string>{});
}

// ---- exact texts of the small cases ----

// Two triangles and a quadrilateral on 5 nodes, markers 4, 4, 9.
void small_surface(meshStruct &m, meshAnalysisTypeEnum analysis = UnknownMeshAnalysis)
{
  build(m, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0.5, 0.125},
        {{Triangle, {1, 2, 3}, 4}, {Triangle, {1, 3, 4}, 4}, {Quadrilateral, {2, 5, 3, 4}, 9}}, SurfaceMesh,
        analysis);
}

TEST(MeshFilesText, UgridBlocks)
{
  Files f;
  Mesh s;
  small_surface(s.m);
  std::string out;
  ASSERT_EQ(quiet([&] { return mesh_writeMOLV3(f.a, "s", 1, &s.m, 1); }, &out), 0);
  EXPECT_EQ(out, "\nWriting MOLV3 file ....\nFinished writing MOLV3 file\n");
  // The first line counts nodes, triangles, quadrilaterals, tetrahedra, pyramids, prisms and
  // hexahedra. After the coordinates come the connectivities by type, and then one surface ID per
  // face in the same order.
  EXPECT_EQ(f.read("s.ugrid"), "5 2 1 0 0 0 0\n"
                               "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n"
                               "1.000000 1.000000 0.000000\n0.000000 1.000000 0.000000\n"
                               "2.000000 0.500000 0.125000\n"
                               "1 2 3\n1 3 4\n2 5 3 4\n4\n4\n9\n");

  // A planar CFD mesh: bcID in the surface IDs and in the boundary-line block.
  Mesh p;
  strip(p.m, true);
  // Has to come before the loop: build() made this mesh without an analysis type, and the cast
  // below needs analysisData to be the CFD structure.
  EXPECT_EQ(change_meshAnalysis(&p.m, MeshCFD), 0);
  // Adding 100 keeps bcID apart from the marker, so the text shows which of the two was written:
  // 103 for the faces and 111 to 116 for the Lines.
  for (int i = 0; i < p.m.numElement; ++i)
    static_cast<cfdMeshDataStruct *>(p.m.element[i].analysisData)->bcID = 100 + p.m.element[i].markerID;
  ASSERT_EQ(quiet([&] { return mesh_writeMOLV3(f.a, "p", 1, &p.m, 2); }), 0);
  const std::string text = f.read("p.ugrid");
  EXPECT_NE(text.find("1 2 3\n1 3 4\n2 5 6 3\n103\n103\n103\n6\n"
                      "1 2 111\n2 5 112\n5 6 113\n6 3 114\n3 4 115\n4 1 116\n"),
            std::string::npos)
      << text;
  // Node 6 lies at (2, 1, 0) and the scale factor is 2.
  EXPECT_NE(text.find("4.000000 2.000000 0.000000\n"), std::string::npos); // scaled
  ASSERT_EQ(quiet([&] { return mesh_writeMOLV3(f.a, "p", 0, &p.m, 1); }), 0);
  const std::string bin = f.read("p.lb8.ugrid");
  // Seven 4-byte counts, 6 nodes of three doubles, 2 triangles, 1 quadrilateral, 3 surface IDs,
  // the number of Lines, and 6 Lines of two nodes and an ID: 28 + 144 + 24 + 16 + 12 + 4 + 72 =
  // 300 bytes.
  ASSERT_EQ(bin.size(), 28u + 6 * 24 + 6 * 4 + 4 * 4 + 3 * 4 + 4 + 6 * 12);
  // The boundary-line block closes the file: one count and 6 x 3 integers make 19.
  std::vector<int32_t> tail(19);
  std::memcpy(tail.data(), bin.data() + bin.size() - 19 * 4, 19 * 4);
  EXPECT_EQ(tail,
            (std::vector<int32_t>{6, 1, 2, 111, 2, 5, 112, 5, 6, 113, 6, 3, 114, 3, 4, 115, 4, 1, 116}));

  // Volume elements all marked 0: no volume-ID block; one marked: "0" then the IDs.
  Mesh v;
  build(v.m, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {{Triangle, {1, 2, 3}, 1}, {Tetrahedral, {1, 2, 3, 4}, 0}},
        VolumeMesh);
  ASSERT_EQ(quiet([&] { return mesh_writeMOLV3(f.a, "v", 1, &v.m, 1); }), 0);
  const std::string vol = f.read("v.ugrid");
  EXPECT_EQ(vol.substr(vol.find("1 2 3\n")), "1 2 3\n1\n1 2 3 4\n");
  // A single nonzero marker is enough to bring the volume-ID block into the file.
  v.m.element[1].markerID = 8;
  ASSERT_EQ(quiet([&] { return mesh_writeMOLV3(f.a, "v", 1, &v.m, 1); }), 0);
  const std::string marked = f.read("v.ugrid");
  EXPECT_EQ(marked.substr(marked.find("1 2 3\n")), "1 2 3\n1\n1 2 3 4\n0\n8\n");
}

TEST(MeshFilesText, Su2TecplotAirfoilAndFast)
{
  Files f;
  Mesh s;
  small_surface(s.m);
  // Gives the quadrilateral a marker from the list below. ID 2 is listed but no element carries
  // it.
  s.m.element[2].markerID = 3;
  const int ids[3] = {4, 2, 3};
  std::string out;
  // Asks for binary, which the writer turns into text with a message and still returns 0.
  ASSERT_EQ(quiet([&] { return mesh_writeSU2(f.a, "s", 0, &s.m, 3, ids, 1); }, &out), 0);
  EXPECT_EQ(out,
            "\nWriting SU2 file ....\n\tBinary output is not supported by SU2\n\t..... switching to ASCII!\n"
            "Finished writing SU2 file\n");
  const std::string su2 = f.read("s.su2");
  // The unused ID 2 gets no block and is not counted in NMARK, and the blocks follow the order of
  // ids, so 4 comes before 3. Each element starts with its VTK type code, 5 for a triangle and 9
  // for a quadrilateral, followed by 0-based nodes: {2, 5, 3, 4} becomes "9 1 4 2 3".
  EXPECT_EQ(su2.substr(su2.find("NMARK")), "NMARK= 2\nMARKER_TAG= BC_4\nMARKER_ELEMS= 2\n5 0 1 2\n5 0 2 3\n"
                                           "MARKER_TAG= BC_3\nMARKER_ELEMS= 1\n9 1 4 2 3\n");
  EXPECT_EQ(su2.substr(0, 30), "NDIME= 3\nNELEM= 0\nNPOIN= 5\n0.0");
  // Each node line ends with the 0-based index, so node 5 carries 4.
  EXPECT_NE(su2.find("2.000000000000000000e+00 5.000000000000000000e-01 1.250000000000000000e-01 4\n"),
            std::string::npos);

  ASSERT_EQ(quiet([&] { return mesh_writeTecplot(f.a, "s", 1, &s.m); }, &out), 0);
  // A triangle fills the four places of its zone by repeating its last node: {1, 2, 3} is written
  // as "1 2 3 3".
  EXPECT_EQ(f.read("s.dat"), "TITLE = \"s\"\nVARIABLES = \"x\", \"y\", \"z\"\n"
                             "ZONE N = 5, E = 3, DATAPACKING = POINT, ZONETYPE = FEQUADRILATERAL\n"
                             "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n"
                             "1.000000 1.000000 0.000000\n0.000000 1.000000 0.000000\n"
                             "2.000000 0.500000 0.125000\n1 2 3 3\n1 3 4 4\n2 5 3 4\n");
  // A name longer than 512 characters is kept whole (three directory
  // levels of 180 characters); without its directories nothing is written.
  const std::string level(180, 'n'), longName = level + "/" + level + "/" + level + "/s";
  EXPECT_EQ(quiet([&] { return mesh_writeTecplot(f.a, longName.c_str(), 1, &s.m); }), AIM_IOERR);
  fs::create_directories(f.path(level + "/" + level + "/" + level));
  ASSERT_EQ(quiet([&] { return mesh_writeTecplot(f.a, longName.c_str(), 1, &s.m); }), 0);
  // The 11 extra characters are the 9 of TITLE = with its opening quote, plus the closing quote
  // and the line end.
  EXPECT_EQ(f.read(longName + ".dat").substr(0, longName.size() + 11), "TITLE = \"" + longName + "\"\n");
  fs::remove_all(f.path(level));

  ASSERT_EQ(quiet([&] { return mesh_writeFAST(f.a, "s", 1, &s.m, 1); }), 0);
  // Coordinates are stored by component: the five x values, then y, then z. The header counts
  // nodes, triangles and tetrahedra, and the quadrilateral does not appear in the file.
  EXPECT_EQ(f.read("s.msh"), "5 2 0\n0.000000\n1.000000\n1.000000\n0.000000\n2.000000\n"
                             "0.000000\n0.000000\n1.000000\n1.000000\n0.500000\n"
                             "0.000000\n0.000000\n0.000000\n0.000000\n0.125000\n"
                             "1 2 3 \n1 3 4 \n4\n4\n");

  // Airfoil loops: the pairs follow the plane the loop lies in, whichever
  // node comes first (here the one with the largest first coordinate).
  struct Plane {
    // One loop of three nodes. A null expected text means that the writer must refuse the loop and
    // leave no file.
    const char *label;
    std::vector<double> xyz;
    const char *expected;
    int status;
  };
  // For constant y the pairs are x and z; for constant x they are z and y, so (3, 0, 0.5) gives
  // "0.500000 0.000000". The first pair is repeated at the end to close the loop. Three points
  // always share some plane, so "not planar" here means that none of the three coordinates is
  // constant.
  const std::vector<Plane> planes = {
      {"x-y",
       {0, 0, 0, 1, 0, 0, 0.5, 0.5, 0},
       "af\n0.000000 0.000000\n1.000000 0.000000\n0.500000 0.500000\n"
       "0.000000 0.000000\n",
       0},
      {"constant y",
       {1, 2, 0, 0, 2, 0.5, 0, 2, -0.5},
       "af\n1.000000 0.000000\n0.000000 0.500000\n0.000000 -0.500000\n1.000000 0.000000\n",
       0},
      {"constant x",
       {3, 1, 0, 3, 0, 0.5, 3, 0, -0.5},
       "af\n0.000000 1.000000\n0.500000 0.000000\n-0.500000 0.000000\n0.000000 1.000000\n",
       0},
      {"not planar", {0, 0, 0, 1, 1, 0, 0, 1, 1}, nullptr, AIM_STRINGERR},
  };
  for (const Plane &p : planes) {
    SCOPED_TRACE(p.label);
    Mesh loop;
    build(loop.m, p.xyz, {{Line, {1, 2}}, {Line, {2, 3}}, {Line, {3, 1}}}, Surface2DMesh);
    ASSERT_EQ(quiet([&] { return mesh_writeAirfoil(f.a, "af", 1, &loop.m, 1); }), p.status);
    if (p.expected)
      EXPECT_EQ(f.read("af.af"), p.expected);
    else
      EXPECT_FALSE(f.exists("af.af"));
    // Without this the file of the previous loop would still be there when the last case checks
    // that none exists. Removing a file that is absent is not an error.
    fs::remove(f.path("af.af"));
  }
}

TEST(MeshFilesText, NastranAndAstrosCards)
{
  Files f;
  // A shell (suppressed) and a solid (suppressed too) of an FEA mesh; node 2
  // in coordinate system 5 with a coordinate of 1.5e-7.
  Mesh m;
  build(m.m, {0, 0, 0, 1.5e-7, 0, 0, 0, 1, 0, 0, 0, 1},
        {{Triangle, {1, 2, 3}, 1}, {Tetrahedral, {1, 2, 3, 4}, 2}, {Quadrilateral, {1, 2, 3, 4}, 1}},
        SurfaceMesh, MeshStructure);
  // The cast is valid because the mesh was built with MeshStructure. The index is the 0-based
  // position in the array, one less than the element ID on the cards.
  auto fea = [&](int e) { return static_cast<feaMeshDataStruct *>(m.m.element[e].analysisData); };
  fea(0)->writeSuppress = 1;
  fea(1)->writeSuppress = 1;
  // The shells belong to property 1 and the tetrahedron to property 2, which the two property
  // records rely on further down.
  for (int e = 0; e < 3; ++e)
    fea(e)->propertyID = e == 1 ? 2 : 1;
  static_cast<feaMeshDataStruct *>(m.m.node[1].analysisData)->coordID = 5;
  ASSERT_EQ(quiet([&] { return mesh_writeNASTRAN(f.a, "n", 1, &m.m, 0, nullptr, 1, 1); }), 0);
  const std::string ruler =
      "$---1---|---2---|---3---|---4---|---5---|---6---|---7---|---8---|---9---|---10--|\n";
  // The suppress flag takes away the CTRIA3 card, while the CTETRA card is still expected although
  // its flag is set too. The remaining cards keep their IDs 2 and 3. The tiny coordinate switches
  // to exponent form, since five decimals in an 8-column field would show it as zero.
  EXPECT_EQ(f.read("n.bdf"), ruler +
                                 "GRID           1         0.00000 0.00000 0.00000\n"
                                 "GRID           2       5 1.50E-7 0.00000 0.00000\n"
                                 "GRID           3         0.00000 1.00000 0.00000\n"
                                 "GRID           4         0.00000 0.00000 1.00000\n" +
                                 ruler +
                                 "CTETRA         2       2       1       2       3       4\n"
                                 "CQUAD4         3       1       1       2       3       4\n" +
                                 ruler);
  // Free field, two property records: each followed by its own cards only.
  fea(0)->writeSuppress = 0;
  char one[] = "skin", two[] = "core";
  // With property records the elements are grouped by propertyID instead of following the array: 1
  // and 3 come under "skin", then 2 under "core". The text flag is 0 in the call below, but free
  // field is written as text anyway.
  const meshPropertyStruct props[2] = {{one, 1}, {two, 2}};
  ASSERT_EQ(quiet([&] { return mesh_writeNASTRAN(f.a, "n", 0, &m.m, 2, props, 1, 3); }), 0);
  const std::string free = f.read("n.bdf");
  EXPECT_NE(free.find("GRID    ,      2,      5,1.50E-7,0.00000,0.00000\n"), std::string::npos) << free;
  EXPECT_NE(free.find("$ Femap Property : skin\nCTRIA3  ,      1,      1,      1,      2,      3\n"
                      "CQUAD4  ,      3,      1,      1,      2,      3,      4\n"
                      "$ Femap Property : core\nCTETRA  ,      2,      2,      1,      2,      3,      4\n"),
            std::string::npos)
      << free;
  // Large field rulers and continuation.
  ASSERT_EQ(quiet([&] { return mesh_writeNASTRAN(f.a, "n", 1, &m.m, -1, nullptr, 1, 2); }), 0);
  const std::string large = f.read("n.bdf");
  // Two ruler lines of 80 characters and a line end each, 162 in total.
  EXPECT_EQ(large.substr(0, 162),
            "$---1A--|-------2-------|-------3-------|-------4-------|-------5-------|-10A--|\n"
            "$---1B--|-------6-------|-------7-------|-------8-------|-------9-------|-10B--|\n");
  // Fields are 16 columns wide here, so z no longer fits on the first line and moves to a second
  // one; the asterisk at the end of the first and at the start of the second joins them.
  EXPECT_NE(large.find("GRID*                  2               5 1.5000000000E-7 0.0000000000000*       \n"
                       "*        0.0000000000000\n"),
            std::string::npos)
      << large;
  EXPECT_EQ(large.find("CTRIA3"), std::string::npos); // negative count: no element cards

  // A volume mesh gets no shell cards; node 10,000,000 does not fit small field.
  m.m.meshType = VolumeMesh;
  ASSERT_EQ(quiet([&] { return mesh_writeNASTRAN(f.a, "n", 1, &m.m, 0, nullptr, 1, 1); }), 0);
  const std::string vol = f.read("n.bdf");
  EXPECT_EQ(vol.find("CTRIA3"), std::string::npos);
  EXPECT_EQ(vol.find("CQUAD4"), std::string::npos);
  EXPECT_NE(vol.find("CTETRA"), std::string::npos);
  // Clears the file of the successful call, so that the later check proves the failing call
  // created none.
  fs::remove(f.path("n.bdf"));
  // The card takes the stored nodeID and not the array position, so changing this one field makes
  // the write fail.
  m.m.node[3].nodeID = 10000000;
  std::string out;
  EXPECT_EQ(quiet([&] { return mesh_writeNASTRAN(f.a, "n", 1, &m.m, 0, nullptr, 1, 1); }, &out),
            AIM_STRINGERR);
  EXPECT_NE(out.find("\tPremature exit in mesh_writeNastran, status = -311\n"), std::string::npos);
  EXPECT_FALSE(f.exists("n.bdf"));
  m.m.node[3].nodeID = 4;

  // ASTROS skips what it cannot hold, with a warning per element.
  Mesh s;
  build(s.m, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0},
        {{Tetrahedral, {1, 2, 3, 4}, 1}, {Pyramid, {1, 2, 3, 4, 5}, 1}, {Prism, {1, 2, 3, 4, 5, 6}, 1}},
        VolumeMesh);
  ASSERT_EQ(quiet([&] { return mesh_writeAstros(f.a, "a", 1, &s.m, 1, 1); }, &out), 0);
  // The whole output is compared, which also fixes that there is one warning per element, each
  // naming the element ID, and that skipping still ends with status 0.
  EXPECT_EQ(out, "\nWriting Astros grid and connectivity file ....\n"
                 "\tWarning: Astros doesn't support tetrahedral elements - skipping element 1\n"
                 "\tWarning: Astros doesn't support pyramid elements - skipping element 2\n"
                 "\tWarning: Astros doesn't support prism elements - skipping element 3\n"
                 "Finished writing Astros grid file\n");
}

TEST(MeshFilesText, StlAbaqusAndFailuresLeaveNoFile)
{
  Files f;
  // 3 triangles and 2 quadrilaterals: 7 facets.
  Mesh s;
  // Each quadrilateral is split into two facets and the Line adds none: 3 + 2 x 2 = 7.
  build(s.m, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1},
        {{Triangle, {1, 2, 3}},
         {Triangle, {1, 3, 4}},
         {Triangle, {1, 2, 5}},
         {Quadrilateral, {1, 2, 3, 4}},
         {Quadrilateral, {4, 3, 2, 1}},
         {Line, {1, 2}}},
        SurfaceMesh);
  ASSERT_EQ(quiet([&] { return mesh_writeSTL(f.a, "s", 0, &s.m, 1); }), 0);
  const std::string bin = f.read("s.stl");
  // Binary STL has an 80-byte header, a 4-byte facet count and 50 bytes per facet: twelve floats
  // and a 2-byte attribute. That makes 84 + 350 = 434 bytes.
  ASSERT_EQ(bin.size(), 84u + 7 * 50);
  // The explicit length takes in the zero byte after the 8-character name, where a plain literal
  // would end before it.
  EXPECT_EQ(bin.substr(0, 9), std::string("VORN_STL\0", 9));
  uint32_t count = 0;
  std::memcpy(&count, bin.data() + 80, 4);
  EXPECT_EQ(count, 7u);
  float first[12];
  std::memcpy(first, bin.data() + 84, 48);
  // The normal comes first, then the three corners of triangle {1, 2, 3}. Counter-clockwise in the
  // x-y plane gives a normal along +z.
  EXPECT_EQ(std::vector<float>(first, first + 12), (std::vector<float>{0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0}));
  ASSERT_EQ(quiet([&] { return mesh_writeSTL(f.a, "s", 1, &s.m, 2); }), 0);
  const std::string text = f.read("s.stl");
  // Scale 2 moves the second vertex to x = 2, while the normal keeps its unit length.
  const std::string head = "solid VORN_STL\n"
                           " facet normal 0.0000000000000000e+00 0.0000000000000000e+00 "
                           "1.0000000000000000e+00\n  outer loop\n"
                           "   vertex 0.0000000000000000e+00 0.0000000000000000e+00 0.0000000000000000e+00\n"
                           "   vertex 2.0000000000000000e+00 0.0000000000000000e+00 0.0000000000000000e+00\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::string tail = "  endloop\n endfacet\nendsolid";
  // Comparing the very end of the file also shows that nothing, not even a line end, follows
  // "endsolid".
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  std::string out;
  Mesh empty;
  EXPECT_EQ(quiet([&] { return mesh_writeSTL(f.a, "e", 1, &empty.m, 1); }, &out), AIM_STRINGERR);
  EXPECT_EQ(out, "Error: Premature exit in mesh_writeSTL, status -311\n");

  ASSERT_EQ(quiet([&] { return mesh_writeAbaqus(f.a, "s", 1, &s.m, 1); }), 0);
  const std::string inp = f.read("s_Mesh.inp");
  const std::string nodes = "*NODE\n1, 0.000000e+00, 0.000000e+00, 0.000000e+00\n"
                            "2, 1.000000e+00, 0.000000e+00, 0.000000e+00\n";
  EXPECT_EQ(inp.substr(0, nodes.size()), nodes);
  // The first number is the element ID and the rest are its nodes. The S4 header stands directly
  // before element 5 although element 4 is a quadrilateral as well, so a header is repeated for
  // elements of the same type.
  EXPECT_NE(inp.find("*ELEMENT, TYPE=S4\n5, 4, 3, 2, 1\n*ELEMENT, TYPE=B21\n6, 1, 2\n"), std::string::npos);

  // A pyramid stops the Abaqus writer: no file at all, no temporary left.
  Mesh p;
  // The tetrahedron, which Abaqus accepts, stands before the pyramid, so it is the second element
  // that makes the writer give up.
  build(p.m, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 0.5, 1},
        {{Tetrahedral, {1, 2, 3, 5}}, {Pyramid, {1, 2, 3, 4, 5}}}, VolumeMesh);
  EXPECT_EQ(quiet([&] { return mesh_writeAbaqus(f.a, "p", 1, &p.m, 1); }, &out), AIM_BADSUBTYPE);
  EXPECT_EQ(out, "\nWriting Abaqus grid and connectivity file ....\nUnsupported element type!\n"
                 "Error: Premature exit in mesh_writeAbaqus, status -306\n");
  EXPECT_FALSE(f.exists("p_Mesh.inp"));
  // A Tecplot mesh without elements to write, and a frozen analysis.
  Mesh nodesOnly;
  build(nodesOnly.m, {0, 0, 0}, {}, SurfaceMesh);
  EXPECT_EQ(quiet([&] { return mesh_writeTecplot(f.a, "t", 1, &nodesOnly.m); }, &out), AIM_STRINGERR);
  EXPECT_NE(out.find("No elements to write out!\n"), std::string::npos);
  f.a->entryPoint = AIM_PHASE_FROZEN;
  EXPECT_EQ(quiet([&] { return mesh_writeVTK(f.a, "v", 0, &s.m, 1); }, &out), AIM_IOERR);
  EXPECT_NE(out.find("\tUnable to open file: v.vtk\n"), std::string::npos);
  // Just the two successful writes remain; the refused STL, Abaqus, Tecplot and VTK calls left
  // neither a file nor a temporary.
  EXPECT_EQ(f.listing(), (std::vector<std::string>{"s.stl", "s_Mesh.inp"}));
  // The phase is still frozen, so getting AIM_NULLVALUE and not AIM_IOERR shows that the null mesh
  // is noticed before a file is opened.
  EXPECT_EQ(mesh_writeVTK(f.a, "v", 0, nullptr, 1), AIM_NULLVALUE);
}

// ---- binary UGRID reader ----

TEST(MeshReadMOLV3, RoundTripAndDamagedFiles)
{
  Files f;
  MixedVolume v;
  meshStruct *m = &v.mesh.m;
  ASSERT_EQ(quiet([&] { return mesh_writeMOLV3(f.a, "v", 0, m, 1); }), 0);
  Mesh back;
  // The writer adds the suffix to the bare name, whereas the reader is given the complete file
  // name.
  ASSERT_EQ(quiet([&] { return mesh_readMOLV3(f.a, "v.lb8.ugrid", &back.m, 2.0); }), 0);
  const meshQuickRefStruct &q = back.m.meshQuickRef;
  EXPECT_EQ(back.m.meshType, VolumeMesh);
  ASSERT_EQ(back.m.numNode, m->numNode);
  EXPECT_EQ(std::vector<int>({q.numTriangle, q.numQuadrilateral, q.numTetrahedral, q.numPyramid, q.numPrism,
                              q.numHexahedral}),
            std::vector<int>({4, 8, 162, 1, 2, 1}));
  // The reader stores elements type by type without gaps, so each start index is the sum of the
  // counts before it: 4, 4 + 8 = 12, 12 + 162 = 174, then 175 and 177.
  EXPECT_EQ(std::vector<int>({q.startIndexTriangle, q.startIndexQuadrilateral, q.startIndexTetrahedral,
                              q.startIndexPyramid, q.startIndexPrism, q.startIndexHexahedral}),
            std::vector<int>({0, 4, 12, 174, 175, 177}));
  // Exact equality is right for these doubles, because multiplying by 2 changes only the exponent.
  // The same holds for the factor 0.5 used to write the mesh back.
  for (int i = 0; i < m->numNode; ++i) {
    EXPECT_EQ(back.m.node[i].nodeID, i + 1);
    for (int k = 0; k < 3; ++k)
      ASSERT_EQ(back.m.node[i].xyz[k], 2.0 * m->node[i].xyz[k]);
  }
  // Written again at scale 1/2, the file is the same bit for bit up to the
  // volume IDs, which the reader does not take.
  const std::string written = f.read("v.lb8.ugrid");
  ASSERT_EQ(quiet([&] { return mesh_writeMOLV3(f.a, "w", 0, &back.m, 0.5); }), 0);
  const std::string original = f.read("w.lb8.ugrid");
  // The first file is longer by its volume-ID block: the leading 0 and one ID for each of the 166
  // volume elements. The elements read back carry marker 0, so the second file has no such block
  // and must be a prefix of the first.
  ASSERT_EQ(original.size() + 4 * (1 + 166), written.size());
  EXPECT_TRUE(written.compare(0, original.size(), original) == 0);

  std::string out;
  // No file of this name was written in this test, so the refusal rests on the name alone, before
  // anything is opened.
  EXPECT_EQ(quiet([&] { return mesh_readMOLV3(f.a, "v.ugrid", &back.m, 1); }, &out), AIM_STRINGERR);
  EXPECT_EQ(out, "Function mesh_readMOLV3 doesn't currently support reading ASCII meshes!\n"
                 "\tPremature exit in mesh_readMOLV3, status = -311\n");
  EXPECT_EQ(quiet([&] { return mesh_readMOLV3(f.a, "v.lb8", &back.m, 1); }, &out), AIM_STRINGERR);
  EXPECT_EQ(out, "Unrecognized file name, no \".ugrid\" extension found!\n"
                 "\tPremature exit in mesh_readMOLV3, status = -311\n");
  // back still held the mesh of the round trip, so a failed read also has to empty what was there
  // before.
  EXPECT_EQ(back.m.numNode, 0);

  // Cut at every 4-byte boundary: -332, an empty mesh, nothing leaked.
  for (size_t cut = 0; cut < original.size(); cut += 4) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the reader opens the file.
    std::ofstream(f.path("cut.lb8.ugrid"), std::ios::binary).write(original.data(), static_cast<long>(cut));
    ASSERT_EQ(quiet([&] { return mesh_readMOLV3(f.a, "cut.lb8.ugrid", &back.m, 1); }), AIM_IOERR) << cut;
    ASSERT_EQ(back.m.numNode, 0);
    ASSERT_EQ(back.m.numElement, 0);
  }
  // Counts beyond the file, and node numbers 0 and numNode + 1.
  auto patched = [&](size_t at, int32_t value) {
    // Each call starts from a fresh copy, so that a single changed integer is the sole difference
    // from a file that reads correctly.
    std::string bytes = original;
    std::memcpy(bytes.data() + at, &value, 4);
    std::ofstream(f.path("bad.lb8.ugrid"), std::ios::binary)
        .write(bytes.data(), static_cast<long>(bytes.size()));
    return quiet([&] { return mesh_readMOLV3(f.a, "bad.lb8.ugrid", &back.m, 1); });
  };
  // The triangles follow the seven counts and 24 bytes per node: 28 + 24 x 81 = 1972.
  const size_t firstTri = 28 + 24 * static_cast<size_t>(m->numNode);
  // Between them and the tetrahedra lie 4 triangles, 8 quadrilaterals and 12 surface IDs, 56
  // integers or 224 bytes, so the first tetrahedron starts at 2196.
  const size_t firstTet = firstTri + 4 * (3 * 4 + 4 * 8 + 12);
  // Offset 12 is the fourth count, the tetrahedra, set to the largest positive 32-bit value.
  EXPECT_EQ(patched(12, 0x7fffffff), AIM_IOERR);
  // This node count times 8 bytes is exactly 2^32, so a size worked out in 32 bits would wrap to 0
  // and seem to fit the file.
  EXPECT_EQ(patched(0, 0x20000000), AIM_IOERR);
  EXPECT_EQ(patched(firstTri, 0), AIM_IOERR);
  EXPECT_EQ(patched(firstTet + 4, m->numNode + 1), AIM_IOERR);
  // The highest valid node number is accepted at the same place where one more is refused. This
  // also shows that patching as such does not spoil the file.
  EXPECT_EQ(patched(firstTet + 4, m->numNode), 0);
}

// ---- extrusion ----

TEST(MeshExtrusion, SquareOfTwoTriangles)
{
  Mesh square, volume;
  build(square.m, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
        {{Triangle, {1, 2, 3}, 2},
         {Triangle, {1, 3, 4}, 2},
         {Line, {1, 2}, 4},
         {Line, {2, 3}, 5},
         {Line, {3, 4}, 6},
         {Line, {4, 1}, 7}},
        Surface2DMesh);
  std::string out;
  // Marker 9 is for the shifted copy of the square and 2.0 is the thickness. The 4 nodes are
  // doubled to 8, and with no quadrilaterals in the square there are no hexahedra.
  ASSERT_EQ(quiet([&] { return extrude_SurfaceMesh(nullptr, 9, &square.m, &volume.m, 2.0); }, &out), 0);
  EXPECT_EQ(out, "\nCreating a 3D volume mesh from a 2D surface\n\tNumber of Nodes =  8\n"
                 "\tNumber of Prisms =  2\n\tNumber of Hexahedral =  0\n");
  const meshQuickRefStruct &q = volume.m.meshQuickRef;
  EXPECT_EQ(volume.m.numNode, 8);
  // Each triangle appears at the bottom and at the top, each of the four Lines gives one side, and
  // each triangle gives one prism.
  EXPECT_EQ(std::vector<int>({q.numTriangle, q.numQuadrilateral, q.numPrism, q.numHexahedral}),
            std::vector<int>({4, 4, 2, 0}));
  // The copy of a node has its number plus the 4 nodes of the square: index 6 is node 7, which is
  // node 3 raised to z = 2.
  EXPECT_EQ(volume.m.node[6].xyz[2], 2.0);
  EXPECT_EQ(volume.m.node[6].nodeID, 7);
  const meshElementStruct &top = volume.m.element[1];
  EXPECT_EQ(std::vector<int>(top.connectivity, top.connectivity + 3), std::vector<int>({5, 6, 7}));
  EXPECT_EQ(top.markerID, 9);
  // The second side comes from Line {2, 3}: along the bottom edge, then back along the top one
  // through 3 + 4 = 7 and 2 + 4 = 6. It takes over marker 5 from the Line.
  const meshElementStruct &side = volume.m.element[q.startIndexQuadrilateral + 1];
  EXPECT_EQ(std::vector<int>(side.connectivity, side.connectivity + 4), std::vector<int>({2, 3, 7, 6}));
  EXPECT_EQ(side.markerID, 5);
  // The second prism stands on triangle {1, 3, 4} and lists its bottom nodes first, then the same
  // three shifted by 4.
  const meshElementStruct &prism = volume.m.element[q.startIndexPrism + 1];
  EXPECT_EQ(std::vector<int>(prism.connectivity, prism.connectivity + 6),
            std::vector<int>({1, 3, 4, 5, 7, 8}));
  EXPECT_EQ(prism.elementID, q.startIndexPrism + 2);

  // Without Lines there is nothing to close the sides with.
  Mesh bare;
  build(bare.m, {0, 0, 0, 1, 0, 0, 1, 1, 0}, {{Triangle, {1, 2, 3}}}, Surface2DMesh);
  // volume still holds the extruded square from above, so the refusal must also leave it empty.
  EXPECT_EQ(quiet([&] { return extrude_SurfaceMesh(nullptr, 9, &bare.m, &volume.m, 1.0); }, &out),
            AIM_STRINGERR);
  EXPECT_EQ(volume.m.numNode, 0);
  EXPECT_NE(out.find("No edge boundaries saved - cannot use extrude_SurfaceMesh function!\n"),
            std::string::npos);
}

} // namespace
