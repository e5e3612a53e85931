// Planar UGRID files with their boundary-edge data: text and binary bytes,
// the blocks that only boundary-only grids carry, temporary files, the
// outside planar MESH writer and errors.
#include "file_test_util.h"
#include "ru3_file.h"

#include <vector>

namespace
{

// A square of four boundary nodes and four edges; with_faces adds a centre
// node 5 with two trias and a quad.
struct UgridPlanarGrid {
  // Writes a small planar grid through ug2_write_grid_file and compares files, return codes and
  // printed lines with exact expected values. The grid struct owns the arrays, and its write
  // method turns flags into null pointers for omitted ones; expected_binary rebuilds the binary
  // layout from the same arrays. The fixture clears the registered MESH writer around each test,
  // because that registration outlives a single test. For MESH names a global spy stands in as the
  // writer and records what it was handed.
  INT_ nnode = 4, ntria = 0, nquad = 0, nbedge = 4;
  // Entities are numbered from 1, so slot 0 is padding: node i sits at xyz[2 * i] and xyz[2 * i +
  // 1]. Node 4 is therefore at xyz[8], xyz[9], which is (0, 1.5).
  std::vector<double> xyz = {0, 0, 0, 0, 1, 0, 1, 1, 0, 1.5};
  std::vector<INT_> edges = {0, 0, 1, 2, 2, 3, 3, 4, 4, 1};
  std::vector<INT_> edge_ids = {0, 5, 6, 7, 8};
  std::vector<INT_> edge_bc = {0, 1, 2, 3, 4};
  // Nodal arrays already hold five values after the padding, so they stay long enough when the
  // centre node raises nnode to 5.
  std::vector<double> spacing = {0, 0.01, 0.02, 0.03, 0.04, 0.05};
  std::vector<double> thickness = {0, 0.1, 0.2, 0.3, 0.4, 0.5};
  // The face arrays are filled even for the boundary-only grid; ntria and nquad alone decide
  // whether they are used.
  std::vector<INT_> trias = {0, 0, 0, 1, 2, 5, 2, 3, 5};
  std::vector<INT_> quads = {0, 0, 0, 0, 3, 4, 1, 5};

  explicit UgridPlanarGrid(bool with_faces)
  {
    if (with_faces) {
      nnode = 5;
      ntria = 2;
      nquad = 1;
      xyz.push_back(0.5);
      xyz.push_back(0.5);
    }
  }
  // Edges, faces and coordinates are passed in every call; only the four optional arrays can be
  // withheld, each by its own flag.
  int write(const std::string &name, INT_ message_flag, bool ids = true, bool bc = true, bool sp = true,
            bool th = true) const
  {
    return ug2_write_grid_file(name, message_flag, nbedge, nnode, nquad, ntria, edges.data(),
                               bc ? edge_bc.data() : nullptr, ids ? edge_ids.data() : nullptr, quads.data(),
                               trias.data(), xyz.data(), sp ? spacing.data() : nullptr,
                               th ? thickness.data() : nullptr);
  }
};

class Ug2GridFile : public testing::Test
{
protected:
  // Without a registered writer, MESH names must be refused, which RefusedNamesTouchNoFile relies
  // on.
  void SetUp() override { ug2_mesh_register_write_grid(nullptr); }
  // Keeps the spy registered by one test from being called in a later one.
  void TearDown() override { ug2_mesh_register_write_grid(nullptr); }
};

// Seven counts come first (nodes, trias, quads and four zeros), then the nodes with a zero third
// coordinate, and last the edge count.
const char *const Square_Head = "4 0 0 0 0 0 0\n0 0 0.0\n1 0 0.0\n1 1 0.0\n0 1.5 0.0\n4\n";

TEST_F(Ug2GridFile, BoundaryOnlyGridInTextForm)
{
  struct Case {
    const char *name;
    bool ids, bc, sp, th;
    std::string tail;
  };
  // The optional blocks form a chain: BC flags, then spacing, then thickness, and the first
  // missing array ends the file. Spacing given without BC flags is thus left out, as is thickness
  // given without spacing. Missing edge IDs are different: the column stays and holds 1 for each
  // edge.
  const std::vector<Case> cases = {
      {"all arrays", true, true, true, true,
       "1 2 5\n2 3 6\n3 4 7\n4 1 8\n1\n2\n3\n4\n0.01\n0.02\n0.03\n0.04\n0.1\n0.2\n0.3\n0.4\n"},
      {"no edge IDs", false, true, false, false, "1 2 1\n2 3 1\n3 4 1\n4 1 1\n1\n2\n3\n4\n"},
      {"spacing without BC flags", true, false, true, true, "1 2 5\n2 3 6\n3 4 7\n4 1 8\n"},
      {"thickness without spacing", true, true, false, true, "1 2 5\n2 3 6\n3 4 7\n4 1 8\n1\n2\n3\n4\n"},
  };
  const UgridPlanarGrid g(false);
  for (const Case &c : cases) {
    ScratchDir dir;
    const std::string name = dir.file("square.ugrid");
    // Starts at a value no case expects, so a call that never sets it cannot pass.
    int status = -1;
    capture_output([&] { status = g.write(name, 0, c.ids, c.bc, c.sp, c.th); });
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(read_file(name), Square_Head + c.tail) << c.name;
  }
}

TEST_F(Ug2GridFile, GridWithFacesEndsWithTheEdges)
{
  const UgridPlanarGrid g(true);
  ScratchDir dir;
  const std::string name = dir.file("faces.ugrid");
  int status = -1;
  capture_output([&] { status = g.write(name, 0); });
  EXPECT_EQ(status, 0);
  // Face IDs follow the connectivity, 1 for each tria and 2 for the quad. All optional arrays are
  // given here, yet the file stops after the edges, since BC flags, spacing and thickness go only
  // into grids without faces.
  EXPECT_EQ(read_file(name), "5 2 1 0 0 0 0\n0 0 0.0\n1 0 0.0\n1 1 0.0\n0 1.5 0.0\n0.5 0.5 0.0\n"
                             "1 2 5\n2 3 5\n3 4 1 5\n1\n1\n2\n"
                             "4\n1 2 5\n2 3 6\n3 4 7\n4 1 8\n");
}

// Expected binary bytes of a grid written with every array given.
std::string expected_binary(const UgridPlanarGrid &g, bool little, bool framed)
{
  // The byte order applies to the record markers as well as to the data, because both go through
  // the same Bytes object.
  Bytes b(little);
  // A framed file carries each record's byte length before and after it; an unframed one has the
  // same data with no markers.
  auto marker = [&](std::int32_t n) {
    if (framed)
      b.i4(n);
  };
  // Seven 4-byte counts make 28 bytes.
  marker(28);
  for (INT_ h : {g.nnode, g.ntria, g.nquad, 0, 0, 0, 0})
    b.i4(h);
  marker(28);
  // Nodes, connectivity and face IDs share one record: three 8-byte coordinates a node, 4 bytes an
  // index or ID. With faces that is 24 * 5 + 12 * 2 + 16 * 1 + 4 * 3 = 172; without them, 24 * 4 =
  // 96.
  const std::int32_t data = 24 * g.nnode + 12 * g.ntria + 16 * g.nquad + 4 * (g.ntria + g.nquad);
  marker(data);
  for (INT_ i = 1; i <= g.nnode; ++i)
    b.r8(g.xyz[2 * i]).r8(g.xyz[2 * i + 1]).r8(0.0);
  // Starting at 3 skips the padding triple, and with ntria 0 the loop does not run.
  for (INT_ k = 3; k < 3 * (g.ntria + 1); ++k)
    b.i4(g.trias[k]);
  for (INT_ k = 4; k < 4 * (g.nquad + 1); ++k)
    b.i4(g.quads[k]);
  for (INT_ i = 0; i < g.ntria; ++i)
    b.i4(1);
  for (INT_ i = 0; i < g.nquad; ++i)
    b.i4(2);
  marker(data);
  marker(4);
  b.i4(g.nbedge);
  marker(4);
  // Each edge takes three 4-byte integers, two nodes and an ID, so four edges give 48.
  marker(12 * g.nbedge);
  for (INT_ i = 1; i <= g.nbedge; ++i)
    b.i4(g.edges[2 * i]).i4(g.edges[2 * i + 1]).i4(g.edge_ids[i]);
  marker(12 * g.nbedge);
  // The same rule as in the text form: these three records exist only when there are no faces.
  // Each has its own pair of markers, 16 bytes for the flags and 32 for each nodal array.
  if (g.ntria + g.nquad == 0) {
    marker(4 * g.nbedge);
    for (INT_ i = 1; i <= g.nbedge; ++i)
      b.i4(g.edge_bc[i]);
    marker(4 * g.nbedge);
    for (const std::vector<double> *v : {&g.spacing, &g.thickness}) {
      marker(8 * g.nnode);
      for (INT_ i = 1; i <= g.nnode; ++i)
        b.r8((*v)[i]);
      marker(8 * g.nnode);
    }
  }
  return b.str();
}

TEST_F(Ug2GridFile, BinaryFormsMatchTheLayout)
{
  struct Case {
    const char *suffix;
    bool little, framed;
  };
  const std::vector<Case> cases = {{".b8.ugrid", false, false},
                                   {".lb8.ugrid", true, false},
                                   {".r8.ugrid", false, true},
                                   {".lr8.ugrid", true, true}};
  for (bool faces : {false, true}) {
    const UgridPlanarGrid g(faces);
    for (const Case &c : cases) {
      ScratchDir dir;
      const std::string name = dir.file(std::string("g") + c.suffix);
      int status = -1;
      capture_output([&] { status = g.write(name, 0); });
      EXPECT_EQ(status, 0) << c.suffix << " faces " << faces;
      EXPECT_EQ(read_file(name), expected_binary(g, c.little, c.framed)) << c.suffix << " faces " << faces;
    }
  }
}

TEST_F(Ug2GridFile, ReportAndBackup)
{
  const UgridPlanarGrid g(true);
  ScratchDir dir;
  const std::string name = dir.file("faces.ugrid");
  write_file(name, "earlier\n");
  int status = -1;
  const CapturedOutput out = capture_output([&] { status = g.write(name, 1); });
  EXPECT_EQ(status, 0);
  // The report shows the name without its directory, although write gets the full scratch path.
  EXPECT_EQ(out.out, " \nUG2      : OUTPUT GRID\n \nUG2      : Grid File Name    = faces.ugrid\n"
                     "UG2      : Boundary Edges    =         4\n"
                     "UG2      : Nodes             =         5\n"
                     "UG2      : Quad Faces        =         1\n"
                     "UG2      : Tria Faces        =         2\n \n");
  EXPECT_EQ(read_file(name + ".bak"), "earlier\n");
}

TEST_F(Ug2GridFile, TemporaryFileHasNoReportNoBackupAndStaysReadable)
{
  const UgridPlanarGrid g(false);
  ScratchDir dir;
  // Must come before the write, since the name below has no directory of its own.
  ASSERT_EQ(ug_set_tmp_file_dir(dir.path()), 0);
  const std::string name = "back.tmp.r8.ugrid";
  int status = -1;
  // The message flag is 1, so the empty output shows that a temporary name suppresses the report.
  const CapturedOutput out = capture_output([&] { status = g.write(name, 1); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.out, "");
  FILE *f = ug_fopen(name, "r_tmp");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  char buffer[512];
  std::size_t n = 0;
  // Appends by the count read, because the binary data contains zero bytes.
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.append(buffer, n);
  EXPECT_EQ(bytes, expected_binary(g, false, true));
  EXPECT_EQ(ug_close_data(name), 0);
  // The temporary file has to stay readable until this call, so the read and the close come first.
  ug_free_tmp_files();
  EXPECT_EQ(ug_set_tmp_file_dir("_null_"), 0);
  EXPECT_FALSE(exists(name));
  EXPECT_FALSE(exists(name + ".bak"));
}

TEST_F(Ug2GridFile, RefusedNamesTouchNoFile)
{
  struct Case {
    const char *base;
    int status;
    std::string err;
  };
  // Both MESH names return 236 like the unknown suffix, but their error line carries no number.
  const std::vector<Case> cases = {
      {"g.txt", 236, "*** ERROR 236 : unknown output grid file type ***\n"},
      {"g.lb8l.ugrid", 433, "*** ERROR 433 : .lb8l file format not valid in 32-bit int mode ***\n"},
      {"g.mesh", 236, "*** ERROR : MESH grid file type is not available ***\n"},
      {"g.meshb", 236, "*** ERROR : MESH grid file type is not available ***\n"},
  };
  const UgridPlanarGrid g(true);
  for (const Case &c : cases) {
    ScratchDir dir;
    const std::string name = dir.file(c.base);
    int status = -1;
    const CapturedOutput out = capture_output([&] { status = g.write(name, 0); });
    EXPECT_EQ(status, c.status) << c.base;
    EXPECT_EQ(out.err, c.err) << c.base;
    // A refusal has to come before anything is created, be it the grid or a backup.
    EXPECT_TRUE(dir.empty()) << c.base;
  }
}

TEST_F(Ug2GridFile, EdgeDataFailureHasItsOwnLine)
{
  // Writes to this device fail for lack of space once they leave the stdio buffer. The data here
  // is small, so the call itself has to flush to return 1 before fclose runs.
  FILE *full = std::fopen("/dev/full", "w");
  if (!full)
    GTEST_SKIP() << "/dev/full is not available";
  const UgridPlanarGrid g(false);
  int status = -1;
  const CapturedOutput out = capture_output([&] {
    status = ug2_write_gdata(full, 1, g.nbedge, g.nnode, 0, 0, g.edges.data(), g.edge_bc.data(),
                             g.edge_ids.data(), g.spacing.data(), g.thickness.data());
  });
  std::fclose(full);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.err, "*** ERROR : error writing 2D grid file boundary data ***\n");
}

TEST_F(Ug2GridFile, UnopenableFile)
{
  const UgridPlanarGrid g(false);
  ScratchDir dir;
  int status = -1;
  // The parent directory does not exist, so the open fails and the system's reason ends the error
  // line.
  const CapturedOutput out = capture_output([&] { status = g.write(dir.file("no_dir/g.ugrid"), 0); });
  EXPECT_EQ(status, 236);
  EXPECT_EQ(out.err, "*** ERROR 236 : unable to open output grid file " + dir.file("no_dir/g.ugrid") +
                         ": No such file or directory ***\n");
}

// The outside planar MESH writer, as a spy.
struct PlanarSpy {
  int status = 0;
  std::string name;
  std::vector<INT_> counts;
  const INT_ *ids = nullptr;
  const INT_ *edges = nullptr;
  // Starts as a non-null dummy that is never dereferenced, so finding nullptr later proves that
  // the writer was called with null.
  const INT_ *face_ids = reinterpret_cast<const INT_ *>(1);
} g_planar_spy;

int spy_write_planar(const char *name, INT_ nnode, INT_ nbedge, INT_ nquad, INT_ ntria, const INT_ *ids,
                     const INT_ *edges, const INT_ *face_ids, const INT_ *, const INT_ *, const double *)
{
  g_planar_spy.name = name;
  g_planar_spy.counts = {nnode, nbedge, nquad, ntria};
  g_planar_spy.ids = ids;
  g_planar_spy.edges = edges;
  g_planar_spy.face_ids = face_ids;
  // On a failing status the spy leaves a partial file behind, which gives the caller something to
  // remove.
  write_file(name, g_planar_spy.status == 0 ? "mesh\n" : "pa");
  return g_planar_spy.status;
}

TEST_F(Ug2GridFile, MeshNamesGoToTheRegisteredWriter)
{
  ug2_mesh_register_write_grid(spy_write_planar);
  const UgridPlanarGrid g(true);
  ScratchDir dir;
  const std::string name = dir.file("g.meshb");
  write_file(name, "earlier\n");
  g_planar_spy = PlanarSpy{};
  int status = -1;
  capture_output([&] { status = g.write(name, 0); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_planar_spy.name, name);
  // The order is nodes, edges, quads, trias, with quads before trias unlike in the UGRID header.
  EXPECT_EQ(g_planar_spy.counts, (std::vector<INT_>{5, 4, 1, 2}));
  // Comparing addresses shows that the caller's arrays are handed over as they are, padding
  // included.
  EXPECT_EQ(g_planar_spy.ids, g.edge_ids.data());
  EXPECT_EQ(g_planar_spy.edges, g.edges.data());
  EXPECT_EQ(g_planar_spy.face_ids, nullptr);
  EXPECT_EQ(read_file(name), "mesh\n");
  EXPECT_EQ(read_file(name + ".bak"), "earlier\n");

  // Clears the first run's records, then makes the writer fail with 3. The caller must return its
  // own 236, print no error line and leave no file under the name.
  g_planar_spy = PlanarSpy{};
  g_planar_spy.status = 3;
  const CapturedOutput out = capture_output([&] { status = g.write(name, 0); });
  EXPECT_EQ(status, 236);
  EXPECT_EQ(out.err, "");
  EXPECT_FALSE(exists(name));
}

} // namespace

namespace
{

TEST_F(Ug2GridFile, FileStatusMonitorTracesTheWrite)
{
  // The monitor is a global switch, so it is turned on just before the write and off right after.
  // The trace appears although the message flag is 0.
  const UgridPlanarGrid g(false);
  ScratchDir dir;
  (void)ug_file_status_monitor("on");
  const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.write(dir.file("traced.b8.ugrid"), 0), 0); });
  (void)ug_file_status_monitor("off");
  // Searches for the two adjoining lines instead of comparing the whole output, so other trace
  // lines may surround them.
  EXPECT_NE(out.out.find("ug2_write_grid_file: writing file with File_Name=traced.b8.ugrid File_Type=.ugrid "
                         "File_Format=4\nug2_write_grid_file: opening regular file\n"),
            std::string::npos)
      << out.out;
}

} // namespace
