// The mesh-writer loader and the query, write and delete utilities, with the
// real writers and doubles in a scratch $ZIR_ROOT/lib.
#include "aim_test_host.h"
#include "misc_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// A scratch $ZIR_ROOT whose lib holds the given plug-ins (name in the build's
// lib -> name in the scratch lib); the old value is put back afterwards.
struct ZirRoot {
  std::string old;
  bool had = false;
  std::string dir;
  explicit ZirRoot(const std::string &root, const std::vector<std::pair<std::string, std::string>> &libs)
      : dir(root)
  {
    fs::create_directories(root + "/lib");
    for (const auto &[from, to] : libs)
      fs::copy_file(std::string(AIMUTIL_LIB_DIR) + "/" + from, root + "/lib/" + to,
                    fs::copy_options::overwrite_existing);
    if (const char *v = std::getenv("ZIR_ROOT")) {
      had = true;
      old = v;
    }
    setenv("ZIR_ROOT", root.c_str(), 1);
  }
  ~ZirRoot()
  {
    if (had)
      setenv("ZIR_ROOT", old.c_str(), 1);
    else
      unsetenv("ZIR_ROOT");
  }
};

hostValue texts(const std::vector<std::string> &list)
{
  hostValue v;
  vorn_initValue(&v);
  v.type = HOST_STRING;
  size_t size = 0;
  for (const std::string &s : list)
    size += s.size() + 1;
  char *all = static_cast<char *>(GX_alloc(size + 1));
  char *at = all;
  for (const std::string &s : list) {
    std::memcpy(at, s.c_str(), s.size() + 1);
    at += s.size() + 1;
  }
  v.length = static_cast<int>(list.size());
  v.vals.string = all;
  return v;
}

// A host with one body ("vornLength" m), analysis "a" with the text input
// "Mesh_Format" and the mesh output "Mesh", and the mesh data of a small
// triangle pair with its reference.
struct WriterHost {
  TestHost h;
  ZirRoot zir;
  aimMeshRef ref;
  aimMeshData data;
  aimMeshPair pair{&data, &ref};
  static constexpr double Xyz[4][3] = {{0, 0, 0}, {1.1, 0, 0}, {1.1, 0.7, 0.3}, {1e-3, 2.5, 7}};

  explicit WriterHost(
      std::vector<std::pair<std::string, std::string>> libs = {{"stlWriter.so", "stlWriter.so"},
                                                               {"vtkWriter.so", "vtkWriter.so"},
                                                               {"failWriter.so", "failWriter.so"},
                                                               {"noWriteWriter.so", "noWriteWriter.so"},
                                                               {"noExtWriter.so", "noExtWriter.so"}})
      : zir(h.root() + "/zir", libs)
  {
    // The writers come from the scratch root, handed to the context as the
    // host hands a problem's root to each of its analyses.
    h.a->writers.root = zir.dir.c_str();
    ego body = nullptr;
    const double box[6] = {0, 0, 0, 1, 1, 1};
    EXPECT_EQ(GX_makeSolidBody(h.p->kernelContext, GX_BOX, box, &body), 0);
    EXPECT_EQ(GX_attributeAdd(body, "vornLength", GX_ATTRSTRING, 1, nullptr, nullptr, "m"), GX_SUCCESS);
    EXPECT_EQ(vorn_setBodies(h.p, 1, &body), 0);
    hostValue v = texts({"stl"});
    v.nullState = HOST_ISNULL;
    EXPECT_EQ(vorn_addInput(h.a, "Mesh_Format", &v), 0);
    hostValue m;
    vorn_initValue(&m);
    m.type = HOST_POINTER;
    m.nullState = HOST_ISNULL;
    EXPECT_EQ(vorn_addOutput(h.a, "Mesh", &m), 0);
    EXPECT_EQ(aim_initMeshRef(&ref, 1), 0);
    ref.fileName = GX_strdup((h.root() + "/a/mesh").c_str());
    EXPECT_EQ(aim_initMeshData(&data), 0);
    data.dimension = 3;
    data.vertexCount = 4;
    data.verts = static_cast<aimMeshCoords *>(GX_alloc(sizeof(Xyz)));
    std::memcpy(data.verts, Xyz, sizeof Xyz);
    EXPECT_EQ(aim_addMeshElemGroup(h.a, "wing", 1, AIM_TRI, 1, 3, &data), 0);
    EXPECT_EQ(aim_addMeshElem(h.a, 2, &data.elemGroups[0]), 0);
    const int tris[6] = {1, 2, 3, 1, 3, 4};
    std::memcpy(data.elemGroups[0].elements, tris, sizeof tris);
    h.a->entryPoint = AIM_PHASE_POST;
  }
  ~WriterHost()
  {
    EXPECT_EQ(aim_freeMeshData(&data), 0);
    EXPECT_EQ(aim_freeMeshRef(&ref), 0);
  }
  void formats(const std::vector<std::string> &list)
  {
    hostValue v = texts(list);
    EXPECT_EQ(vorn_setInput(h.a, 1, &v), 0);
  }
  std::string file(const char *ext) const { return h.root() + "/a/mesh" + ext; }
  void expect_coordinates_kept() const
  {
    for (int v = 0; v < 4; ++v)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(data.verts[v][k], Xyz[v][k], 1e-15 * std::abs(Xyz[v][k])) << v << " " << k;
  }
};

TEST(MeshWriters, LoaderTable)
{
  WriterHost w;
  aimWriterTable &t = w.h.a->writers;
  testing::internal::CaptureStdout();
  const int slot = writerDYNload(&t, "STLWriter");
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(writerDYNload(&t, "noWriteWriter"), -13);
  EXPECT_EQ(writerDYNload(&t, "ghostWriter"), -2); // nowhere in the library directory
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" Error: Missing symbol 'meshWrite' in noWriteWriter\n"), std::string::npos);
  EXPECT_NE(out.find(" Information: Dynamic Loader Error for ghostWriter.so\n"), std::string::npos);
  // Other case of an existing writer: the same slot, nothing loaded again.
  EXPECT_STREQ(aim_writerExtension(w.h.a, "stlwriter"), ".stl");
  EXPECT_EQ(t.count, 1);

  // A same-named library in the working directory or on the loader's search
  // path is never loaded: only $ZIR_ROOT/lib counts.
  fs::copy_file(std::string(AIMUTIL_LIB_DIR) + "/stlWriter.so", "ghostWriter.so",
                fs::copy_options::overwrite_existing);
  testing::internal::CaptureStdout();
  EXPECT_EQ(writerDYNload(&t, "ghostWriter"), -2);
  testing::internal::GetCapturedStdout();
  fs::remove("ghostWriter.so");

  // Full table.
  aimWriterTable full;
  std::memset(&full, 0, sizeof full);
  full.count = AIM_MAXWRITERS;
  testing::internal::CaptureStdout();
  EXPECT_EQ(writerDYNload(&full, "stlWriter"), -5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Information: Number of Writers > 64!\n");
}

TEST(MeshWriters, CaseTwinsInTheLibraryDirectory)
{
  WriterHost w({{"stlWriter.so", "twinWriter.so"}, {"stlWriter.so", "TwinWriter.so"}});
  testing::internal::CaptureStdout();
  EXPECT_EQ(writerDYNload(&w.h.a->writers, "twinWriter"), -2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Information: Dynamic Loader more than 1 file: twinWriter.so!\n");
}

TEST(MeshWriters, QueryWriteAndDeleteThroughAnInput)
{
  WriterHost w;
  // Bad format texts are refused before any library is looked at.
  for (const std::string &bad : std::vector<std::string>{"../x", "a/b", std::string(58, 'q')}) {
    w.formats({bad});
    testing::internal::CaptureStdout();
    EXPECT_EQ(aim_queryMeshes(w.h.a, 1, HOST_ANALYSISIN, &w.ref), AIM_BADSUBTYPE) << bad;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << bad;
    EXPECT_NE(TestHost::printed(w.h.a).find("Error: Unknown mesh writer: " + bad), std::string::npos);
  }
  // One writer for "stl", "STL" and the prefix "st".
  w.formats({"stl", "STL", "st", "vtk"});
  EXPECT_EQ(aim_queryMeshes(w.h.a, 1, HOST_ANALYSISIN, &w.ref), 2);
  EXPECT_EQ(aim_writeMeshes(w.h.a, 1, HOST_ANALYSISIN, &w.pair), 0);
  EXPECT_TRUE(fs::exists(w.file(".stl")));
  EXPECT_TRUE(fs::exists(w.file(".vtk")));
  // All present: nothing to write, and a write writes nothing.
  EXPECT_EQ(aim_queryMeshes(w.h.a, 1, HOST_ANALYSISIN, &w.ref), 0);
  const auto stamp = fs::last_write_time(w.file(".stl"));
  std::ofstream(w.file(".stl"), std::ios::app).flush();
  fs::last_write_time(w.file(".stl"), stamp - std::chrono::hours(1));
  EXPECT_EQ(aim_writeMeshes(w.h.a, 1, HOST_ANALYSISIN, &w.pair), 0);
  EXPECT_EQ(fs::last_write_time(w.file(".stl")), stamp - std::chrono::hours(1));

  // A failing writer leaves no file, and the next query still sees it missing.
  w.formats({"fail"});
  EXPECT_EQ(aim_writeMeshes(w.h.a, 1, HOST_ANALYSISIN, &w.pair), -332);
  EXPECT_FALSE(fs::exists(w.file(".fail")));
  EXPECT_EQ(aim_queryMeshes(w.h.a, 1, HOST_ANALYSISIN, &w.ref), 1);
  w.expect_coordinates_kept();

  // A point index of 0 or vertexCount + 1 stops before any writer runs.
  fs::remove(w.file(".stl"));
  w.formats({"stl"});
  vorn_clearErrors(w.h.a);
  for (int bad : {0, 5}) {
    w.data.elemGroups[0].elements[4] = bad;
    EXPECT_EQ(aim_writeMeshes(w.h.a, 1, HOST_ANALYSISIN, &w.pair), AIM_IOERR);
    EXPECT_FALSE(fs::exists(w.file(".stl")));
    EXPECT_NE(TestHost::printed(w.h.a).find(
                  "Error: Element 2 point 2 in group 1 out of range: " + std::to_string(bad) + " [1, 4]!"),
              std::string::npos);
  }
  w.data.elemGroups[0].elements[4] = 3;

  // Null state 2: both answer 0.
  hostValue none = texts({"stl"});
  none.nullState = HOST_ISNULL;
  ASSERT_EQ(vorn_setInput(w.h.a, 1, &none), 0);
  EXPECT_EQ(aim_queryMeshes(w.h.a, 1, HOST_ANALYSISIN, &w.ref), 0);
  EXPECT_EQ(aim_writeMeshes(w.h.a, 1, HOST_ANALYSISIN, &w.pair), 0);

  // Wrong entry points.
  w.h.a->entryPoint = AIM_PHASE_OUTPUT;
  EXPECT_EQ(aim_queryMeshes(w.h.a, 1, HOST_ANALYSISIN, &w.ref), AIM_BADENTRY);
  EXPECT_EQ(aim_deleteMeshes(w.h.a, &w.ref), AIM_BADENTRY);
  w.h.a->entryPoint = AIM_PHASE_POST;
  EXPECT_EQ(aim_writeMeshes(w.h.a, 1, HOST_ANALYSISOUT, &w.pair), AIM_BADENTRY);
  const std::string messages = TestHost::printed(w.h.a);
  for (const char *m : {"Developer Error: aim_writeMeshes with subtype = ANALYSISIN may only be called from "
                        "aim[Pre/Post]Analysis!",
                        "Developer Error: aim_deleteMeshes may only be called from aimPreAnalysis!",
                        "Developer Error: aim_writeMeshes with subtype = ANALYSISOUT may only be called from "
                        "aimCalcOutput!"})
    EXPECT_NE(messages.find(m), std::string::npos) << m;

  // Pre-analysis: the files of every loaded writer go.
  std::ofstream(w.file(".stl")) << "x";
  std::ofstream(w.file(".vtk")) << "x";
  w.h.a->entryPoint = AIM_PHASE_PRE;
  EXPECT_EQ(aim_deleteMeshes(w.h.a, &w.ref), 0);
  EXPECT_FALSE(fs::exists(w.file(".stl")));
  EXPECT_FALSE(fs::exists(w.file(".vtk")));
}

TEST(MeshWriters, LinkedOutputWritesInTheReadersUnits)
{
  WriterHost w;
  hostValue in;
  vorn_initValue(&in);
  in.type = HOST_POINTER;
  in.nullState = HOST_ISNULL;
  ASSERT_EQ(vorn_addInput(w.h.b, "Surface_Mesh", &in), 0);
  // Nothing linked yet.
  w.h.a->entryPoint = AIM_PHASE_OUTPUT;
  EXPECT_EQ(aim_queryMeshes(w.h.a, 1, HOST_ANALYSISOUT, &w.ref), AIM_NOTFOUND);
  ASSERT_EQ(vorn_linkInput(w.h.b, 1, w.h.a, 1, "vtk", "cm"), 0);
  EXPECT_EQ(aim_queryMeshes(w.h.a, 1, HOST_ANALYSISOUT, &w.ref), 1);
  ASSERT_EQ(aim_writeMeshes(w.h.a, 1, HOST_ANALYSISOUT, &w.pair), 0);
  EXPECT_TRUE(fs::exists(w.file(".vtk")));
  w.expect_coordinates_kept();
  // A failing writer in centimetres: scaled and put back all the same.
  fs::remove(w.file(".vtk"));
  hostValue *linked = static_cast<hostValue *>(w.h.b->analysis->inputs[0]->blind);
  GX_free(linked->writerName);
  linked->writerName = GX_strdup("failWriter");
  EXPECT_EQ(aim_writeMeshes(w.h.a, 1, HOST_ANALYSISOUT, &w.pair), -332);
  EXPECT_FALSE(fs::exists(w.file(".fail")));
  w.expect_coordinates_kept();

  // A link cycle that misses the start ends: b -> a.out -> c.in -> a.out ...
  hostValue cin;
  vorn_initValue(&cin);
  cin.type = HOST_POINTER;
  cin.nullState = HOST_ISNULL;
  ASSERT_EQ(vorn_addInput(w.h.c, "Loop", &cin), 0);
  hostObject *out = w.h.a->analysis->outputs[0];
  hostObject *cIn = w.h.c->analysis->inputs[0];
  hostValue *ov = static_cast<hostValue *>(out->blind);
  hostValue *cv = static_cast<hostValue *>(cIn->blind);
  hostObject *saved = ov->linkSource;
  ov->linkSource = cIn;
  cv->linkSource = out;
  const int status = aim_queryMeshes(w.h.a, 1, HOST_ANALYSISOUT, &w.ref);
  EXPECT_GE(status, 0);
  cv->linkSource = nullptr;
  ov->linkSource = saved;
}

} // namespace
