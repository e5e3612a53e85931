// SURF surface grid files and the surface-grid entry point: exact bytes,
// name completion, file-type dispatch, reports, and the promise that a
// failed write leaves no partial file behind.
#include "file_test_util.h"
#include "ru3_file.h"

#include <vector>

namespace
{

// Five nodes of which node 3 is used by no face; two trias and a quad.
struct SurfGrid {
  // Node 3 lies far off at (9, 9, 9), so it is easy to spot in the output if it is written by
  // mistake.
  std::vector<double> xyz = {0, 0, 0, 0, 0, 0, 1, 0, 0, 9, 9, 9, 0, 1, 0, 1, 1, 0.5};
  std::vector<INT_> trias = {0, 0, 0, 1, 2, 4, 2, 5, 4};
  std::vector<INT_> quads = {0, 0, 0, 0, 1, 2, 5, 4};
  // The face arrays ids, recon and bc share one numbering after the filler entry: trias 1 and 2
  // first, then the quad as face 3.
  std::vector<INT_> ids = {0, 3, 4, 7};
  std::vector<INT_> recon = {0, 0, 1, 2};
  std::vector<INT_> bc = {0, 1, -1, 5};
  std::vector<double> spacing = {0, 0.01, 0.02, 0.03, 0.04, 0.05};
  std::vector<double> thickness = {0, 1, 2, 3, 4, 5};

  // Goes through the entry point with 5 nodes, 1 quad and 2 trias. The completed file name comes
  // back in `name`, which is why it is not const. Without with_ids the ID pointer is null and the
  // entry point supplies zeros. Spacing and thickness have no parameter here, so SURF files
  // written this way show 0 for both.
  int write_file(std::string &name, INT_ message_flag, bool with_ids = true, bool with_flags = true) const
  {
    return ru3_write_surf_grid_file(name, message_flag, 5, 1, 2, with_flags ? bc.data() : nullptr,
                                    with_ids ? ids.data() : nullptr, quads.data(),
                                    with_flags ? recon.data() : nullptr, trias.data(), xyz.data());
  }
};

// Clears the registered MESH writer before and after each test. The registration outlives a single
// test, so a spy left in place would otherwise take over the .mesh output of the next one.
class MeshSlotsEmpty : public testing::Test
{
protected:
  void SetUp() override { ru3_mesh_register_write_grid(nullptr); }
  void TearDown() override { ru3_mesh_register_write_grid(nullptr); }
};

using SurfFile = MeshSlotsEmpty;

TEST_F(SurfFile, WriterRenumbersUsedNodesAndWritesDefaults)
{
  const SurfGrid g;
  ScratchDir dir;
  const std::string name = dir.file("direct.surf");
  struct Case {
    const char *name;
    bool arrays;
    std::string expected;
  };
  // The header gives trias, quads and nodes. Leaving out node 3 maps nodes 4 and 5 to 3 and 4, so
  // tria 2 5 4 is written as 2 4 3. Node lines end with spacing and thickness, and face lines with
  // ID, reconnection flag and BC flag; the quad line ends in 7 2 5.
  const std::vector<Case> cases = {
      {"all arrays", true,
       "2 1 4\n"
       "0 0 0 0.01 1\n1 0 0 0.02 2\n0 1 0 0.04 4\n1 1 0.5 0.05 5\n"
       "1 2 3 3 0 1\n2 4 3 4 1 -1\n"
       "1 2 4 3 7 2 5\n"},
      // Straight to the writer, absent surface IDs are 1 (the entry point
      // gives 0), reconnection flags 0 and BC flags -1.
      {"defaults", false,
       "2 1 4\n"
       "0 0 0 0 0\n1 0 0 0 0\n0 1 0 0 0\n1 1 0.5 0 0\n"
       "1 2 3 1 0 -1\n2 4 3 1 0 -1\n"
       "1 2 4 3 1 0 -1\n"},
  };
  for (const Case &c : cases) {
    // Both cases reuse one name; mode "w" empties the file left by the case before.
    FILE *f = std::fopen(name.c_str(), "w");
    INT_ nbnode = 0;
    const int status = ru3_write_surf(
        f, &nbnode, 5, 1, 2, c.arrays ? g.bc.data() : nullptr, c.arrays ? g.ids.data() : nullptr,
        g.quads.data(), c.arrays ? g.recon.data() : nullptr, g.trias.data(), g.xyz.data(),
        c.arrays ? g.spacing.data() : nullptr, c.arrays ? g.thickness.data() : nullptr);
    // Closing flushes the stream, so it must come before read_file.
    std::fclose(f);
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(nbnode, 4) << c.name;
    EXPECT_EQ(read_file(name), c.expected) << c.name;
  }
}

TEST_F(SurfFile, EntryPointWritesZeroIdsAndTheReport)
{
  const SurfGrid g;
  ScratchDir dir;
  std::string name = dir.file("wing");
  int status = -1;
  // Flag 1 turns on the report, and the false leaves out the surface IDs.
  const CapturedOutput out = capture_output([&] { status = g.write_file(name, 1, false); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(name, dir.file("wing.surf"));
  // The ID column is 0 on all three faces, while the flags behind it still come from the fixture.
  EXPECT_EQ(read_file(name), "2 1 4\n"
                             "0 0 0 0 0\n1 0 0 0 0\n0 1 0 0 0\n1 1 0.5 0 0\n"
                             "1 2 3 0 0 1\n2 4 3 0 1 -1\n"
                             "1 2 4 3 0 2 5\n");
  // The report counts the nodes passed in (5), not the 4 written.
  EXPECT_EQ(out.out, " \nRU3      : OUTPUT GRID\n \nRU3      : Surf Grid FileName= wing.surf\n"
                     "RU3      : Quad Surface Faces=         1\n"
                     "RU3      : Tria Surface Faces=         2\n"
                     "RU3      : Nodes             =         5\n \n");
  EXPECT_EQ(out.err, "");
}

TEST_F(SurfFile, ReportShowsTheNameWithoutDirectoryCutToFiftyCharacters)
{
  const SurfGrid g;
  ScratchDir dir;
  // With ".surf" the name has 65 characters, so the cut at 50 drops the last ten x's and the
  // suffix from the report.
  const std::string long_base(60, 'x');
  std::string name = dir.file(long_base + ".surf");
  const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.write_file(name, 1), 0); });
  EXPECT_NE(out.out.find("RU3      : Surf Grid FileName= " + long_base.substr(0, 50) + "\n"),
            std::string::npos);
}

TEST_F(SurfFile, NameCompletion)
{
  struct Case {
    const char *given;
    const char *written;
  };
  // The last suffix alone decides: .surf and .mesh are kept, and anything else gets .surf
  // appended, even when a known suffix stands earlier in the name, as in a.surf.b.
  const std::vector<Case> cases = {
      {"a", "a.surf"},
      {"a.surf", "a.surf"},
      {"a.mesh", "a.mesh"},
      {"a.surf.b", "a.surf.b.surf"},
      {"a.b8.surf", "a.b8.surf"},
      {"a.mesh.gz", "a.mesh.gz.surf"},
      {"a.stl", "a.stl.surf"},
  };
  const SurfGrid g;
  for (const Case &c : cases) {
    // A fresh directory per case keeps the existence check from finding a file of an earlier case.
    ScratchDir dir;
    std::string name = dir.file(c.given);
    int status = -1;
    capture_output([&] { status = g.write_file(name, 0); });
    EXPECT_EQ(status, 0) << c.given;
    EXPECT_EQ(name, dir.file(c.written)) << c.given;
    EXPECT_TRUE(exists(dir.file(c.written))) << c.given;
  }
}

TEST_F(SurfFile, MeshNameWritesTheAsciiMeshSurface)
{
  const SurfGrid g;
  ScratchDir dir;
  std::string name = dir.file("body.mesh");
  int status = -1;
  capture_output([&] { status = g.write_file(name, 0); });
  EXPECT_EQ(status, 0);
  // Unlike SURF, this format keeps all five nodes, including the unused node 3, so the faces keep
  // their original node numbers. The last number on a face line is its surface ID; reconnection
  // and BC flags do not appear.
  EXPECT_EQ(read_file(name), "MeshVersionFormatted 2\n\nDimension\n3\n\n#MESH FILE GENERATED BY RU3\n\n"
                             "Vertices\n5\n0 0 0 0\n1 0 0 0\n9 9 9 0\n0 1 0 0\n1 1 0.5 0\n"
                             "\nTriangles\n2\n1 2 4 3\n2 5 4 4\n"
                             "\nQuadrilaterals\n1\n1 2 5 4 7\n\nEnd\n");
}

TEST_F(SurfFile, UnservedTypesFailBeforeTouchingAnyFile)
{
  // A name that is nothing but ".surf" has no type at all (a leading dot
  // starts no suffix); ".meshb" needs the outside writer.
  const SurfGrid g;
  for (const char *base : {".surf", "g.meshb"}) {
    ScratchDir dir;
    std::string name = dir.file(base);
    int status = -1;
    const CapturedOutput out = capture_output([&] { status = g.write_file(name, 1); });
    EXPECT_EQ(status, 339) << base;
    EXPECT_EQ(out.err, "*** ERROR 339 : illegal grid file type ***\n"
                       "*** only SURF and MESH file types are supported ***\n")
        << base;
    // The report was requested with flag 1, so its absence shows that the type is checked before
    // any report is printed.
    EXPECT_EQ(out.out, "") << base;
    EXPECT_TRUE(dir.empty()) << base;

    // An earlier file of the name is neither backed up nor emptied.
    write_file(name, "earlier\n");
    capture_output([&] { EXPECT_EQ(g.write_file(name, 0), 339) << base; });
    EXPECT_EQ(read_file(name), "earlier\n") << base;
    EXPECT_FALSE(exists(name + ".bak")) << base;
  }
}

TEST_F(SurfFile, ExistingFileIsBackedUp)
{
  const SurfGrid g;
  ScratchDir dir;
  std::string name = dir.file("g.surf");
  write_file(name, "earlier grid\n");
  capture_output([&] { EXPECT_EQ(g.write_file(name, 0), 0); });
  EXPECT_EQ(read_file(name + ".bak"), "earlier grid\n");
  // Six characters cover the header line with its newline, enough to tell the new grid from the
  // old text.
  EXPECT_EQ(read_file(name).substr(0, 6), "2 1 4\n");
}

TEST_F(SurfFile, UnopenableFileGivesTheWriteError)
{
  const SurfGrid g;
  ScratchDir dir;
  // The parent directory is never created, so opening fails. The name already ends in .surf and
  // therefore appears unchanged in the message.
  std::string name = dir.file("missing_dir/g.surf");
  int status = -1;
  const CapturedOutput out = capture_output([&] { status = g.write_file(name, 0); });
  EXPECT_EQ(status, 339);
  EXPECT_EQ(out.err, "*** ERROR 339 : error writing SURF surface grid file " + name +
                         ": No such file or directory ***\n");
}

TEST_F(SurfFile, AllocationFailureOfTheZeroIds)
{
  const SurfGrid g;
  ScratchDir dir;
  std::string name = dir.file("g.surf");
  int status = -1;
  // Without IDs the first counted allocation is the entry point's array of zeros. It fails before
  // any file is created, and its own code 100358 is returned.
  ug_fail_allocation_after(1);
  const CapturedOutput out = capture_output([&] { status = g.write_file(name, 0, false); });
  ug_fail_allocation_after(0);
  EXPECT_EQ(status, 100358);
  EXPECT_EQ(out.err, "*** ERROR 100358 : unable to allocate required memory ***\n");
  EXPECT_TRUE(dir.empty());
}

TEST_F(SurfFile, NodeMapFailureEndsTheSurfWriteWithoutAFile)
{
  // With IDs given, the first counted allocation is the writer's node map.
  const SurfGrid g;
  ScratchDir dir;
  std::string name = dir.file("g.surf");
  int status = -1;
  ug_fail_allocation_after(1);
  const CapturedOutput out = capture_output([&] { status = g.write_file(name, 0); });
  ug_fail_allocation_after(0);
  // The writer's code 100314 reaches the error output only; the entry point returns its general
  // write error 339 instead.
  EXPECT_EQ(status, 339);
  EXPECT_EQ(out.err, "*** ERROR 100314 : unable to allocate required memory ***\n");
  EXPECT_FALSE(exists(name));
}

// The outside MESH writer, as a spy.
struct MeshSpy {
  // The test sets status to choose what the spy returns; the other fields record the call. The
  // writer's arguments have no room for a context pointer, so the record is global, and tests
  // reset it by assigning MeshSpy{}.
  int status = 0;
  int calls = 0;
  std::string name;
  std::vector<INT_> counts;
  std::vector<INT_> ids;
  bool volume_arrays_absent = false;
} g_mesh_spy;

// Stands in for a registered writer: it records its arguments and leaves a short file behind, so
// that tests can see what the entry point passes and what it does with the file afterwards.
int spy_write_mesh(const char *name, INT_ task, INT_ nnode, INT_ nquad, INT_ ntria, INT_ nhex, INT_ npyr,
                   INT_ nprism, INT_ ntet, const INT_ *id, const INT_ *, const INT_ *, const INT_ *hex,
                   const INT_ *vol_id, const INT_ *pyr, const INT_ *prism, const INT_ *tet, const double *)
{
  ++g_mesh_spy.calls;
  g_mesh_spy.name = name;
  g_mesh_spy.counts = {task, nnode, nquad, ntria, nhex, npyr, nprism, ntet};
  // Copies the IDs of trias and quads without entry 0, because the test compares them after the
  // write has returned and the array may be gone by then.
  g_mesh_spy.ids.assign(id + 1, id + 1 + ntria + nquad);
  g_mesh_spy.volume_arrays_absent = !hex && !vol_id && !pyr && !prism && !tet;
  // On failure a partial file is left on purpose, giving the entry point something to remove.
  if (g_mesh_spy.status == 0)
    write_file(name, "spy\n");
  else
    write_file(name, "half");
  return g_mesh_spy.status;
}

TEST_F(SurfFile, RegisteredMeshWriterServesMeshAndMeshb)
{
  // Once registered, the spy is also used for .mesh, ahead of the built-in ASCII writer.
  ru3_mesh_register_write_grid(spy_write_mesh);
  const SurfGrid g;
  for (const char *base : {"g.mesh", "g.meshb"}) {
    ScratchDir dir;
    std::string name = dir.file(base);
    g_mesh_spy = MeshSpy{};
    int status = -1;
    capture_output([&] { status = g.write_file(name, 0, false); });
    EXPECT_EQ(status, 0) << base;
    EXPECT_EQ(g_mesh_spy.calls, 1) << base;
    EXPECT_EQ(g_mesh_spy.name, name) << base;
    // Task 1, then 5 nodes, 1 quad, 2 trias and no volume elements; the unused node 3 is counted
    // here as well.
    EXPECT_EQ(g_mesh_spy.counts, (std::vector<INT_>{1, 5, 1, 2, 0, 0, 0, 0})) << base;
    // One zero per face, 2 trias + 1 quad, supplied by the entry point because no IDs were given.
    EXPECT_EQ(g_mesh_spy.ids, (std::vector<INT_>{0, 0, 0})) << base;
    EXPECT_TRUE(g_mesh_spy.volume_arrays_absent) << base;
    EXPECT_EQ(read_file(name), "spy\n") << base;
  }

  // With the writer registered, the unsupported-type line names MESHB too.
  ScratchDir dir;
  // The leading dot starts no suffix, so this name has no type and is refused despite the
  // registered writer.
  std::string name = dir.file(".mesh");
  const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.write_file(name, 0), 339); });
  EXPECT_EQ(out.err, "*** ERROR 339 : illegal grid file type ***\n"
                     "*** only SURF, MESH and MESHB file types are supported ***\n");
}

TEST_F(SurfFile, FailingMeshWriterLeavesNoPartialFile)
{
  ru3_mesh_register_write_grid(spy_write_mesh);
  const SurfGrid g;
  ScratchDir dir;
  std::string name = dir.file("g.meshb");
  g_mesh_spy = MeshSpy{};
  // Any nonzero status counts as failure; 42 differs from 339, so the check below shows that the
  // writer's own code is not passed on.
  g_mesh_spy.status = 42;
  int status = -1;
  const CapturedOutput out = capture_output([&] { status = g.write_file(name, 0); });
  EXPECT_EQ(status, 339);
  EXPECT_EQ(out.err, "*** ERROR 339 : error writing MESH/MESHB grid file ***\n");
  EXPECT_FALSE(exists(name));
}

} // namespace

namespace
{

TEST_F(SurfFile, FileStatusMonitorTracesTheWrite)
{
  const SurfGrid g;
  ScratchDir dir;
  std::string name = dir.file("traced");
  (void)ug_file_status_monitor("on");
  // Message flag 0 keeps the report quiet, so the line searched for below comes from the monitor.
  // By then `name` has been completed to end in traced.surf, and the trace must hold that full
  // path.
  const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.write_file(name, 0), 0); });
  (void)ug_file_status_monitor("off");
  EXPECT_NE(out.out.find("ru3_write_surf_grid_file : writing SURF file with File_Name=" + name + "\n"),
            std::string::npos)
      << out.out;
}

} // namespace
