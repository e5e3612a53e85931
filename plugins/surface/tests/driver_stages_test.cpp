// The driver's stages one at a time: the mesher's option vector word for
// word, the ".eto" files (and what a failed save leaves), post-analysis over
// them (vertex maps, counts with and without quads, mesh files written in
// the requested formats) and the debug model of a failed run.
#include "dgeom.h"
#include "gexon_molv4.h"
#include "molv4aim_fixture.h"
#include "run_python.h"
#include "ug_param.h"

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The stage functions are called directly on a host's context, without a meshing run. The option
// tests build an argument vector, compare it as strings and then read it back through the
// parameter structure. The tests of the later stages share a host with two tessellated boxes and
// follow a fixed order: write the tessellations, run the update and the post-analysis, then ask
// for outputs. Where counts are checked, the expected values come from the kernel's tessellations
// or from an outside reader. The last test fills the adaptor's global record by hand and releases
// it as a failed run would.
std::vector<std::string> words(INT_ argc, char **argv)
{
  return std::vector<std::string>(argv, argv + argc);
}

TEST(Options, VectorWordForWord)
{
  SurfHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  INT_ argc = 0;
  char **argv = nullptr;
  // The scales come out the same at the length 2.5 here as at 1 below, so they are handed over as
  // relative values beside ref_len and not multiplied by it.
  ASSERT_EQ(molv4_build_options(h.c, h.inputs(), 0, nullptr, 2.5, &argc, &argv), 0);
  EXPECT_EQ(words(argc, argv),
            (std::vector<std::string>{"",      "min_ncell",     "3",      "mer_all",   "0",   "ff_cdfr",
                                      "1.3",   "BL_thickness",  "0",      "Re_l",      "0",   "curv_factor",
                                      "0.1",   "abs_min_scale", "0.0025", "max_scale", "0.1", "min_scale",
                                      "0.005", "ref_len",       "2.5",    "erw_all",   "0.8", "sf_global",
                                      "1"}));
  // The case name is Proj_Name in the analysis directory: the mesher's
  // debug files go there, not into the working folder.
  std::string name;
  ug_case_name(name);
  EXPECT_EQ(name, h.surf_dir() + "/molv4_VORN");
  // The vector belongs to the caller and must be freed before the next build overwrites the
  // pointer.
  ug_free_argv(argv);

  // Quads leave proximity out even without no_prox; the free text comes
  // after the inputs and wins; quiet adds "mmsg 0"; a null name is "MOLV4".
  h.set_int("MOLV4_Quad", HOST_BOOLEAN, 1);
  h.set_int("skin", HOST_BOOLEAN, 1);
  // Appears in the vector as sf_global, which was 1 in the first build.
  h.set_real("Mesh_Length_Factor", 0.3);
  // Marks the input as null without touching its value, so restoring the flag further down brings
  // the name back.
  h.in(inProj_Name).nullState = HOST_ISNULL;
  // The free text is split at the blank into two words of the vector.
  ASSERT_EQ(molv4_build_options(h.c, h.inputs(), 1, "ff_cdfr 2", 1.0, &argc, &argv), 0);
  // The name ff_cdfr stands here twice, first with 1.3 from the inputs and later with 2 from the
  // free text. The order decides which one counts, as the values read back below show.
  EXPECT_EQ(words(argc, argv), (std::vector<std::string>{"",
                                                         "min_ncell",
                                                         "3",
                                                         "mer_all",
                                                         "0",
                                                         "-quad",
                                                         "-no_prox",
                                                         "-skin",
                                                         "ff_cdfr",
                                                         "1.3",
                                                         "BL_thickness",
                                                         "0",
                                                         "Re_l",
                                                         "0",
                                                         "curv_factor",
                                                         "0.1",
                                                         "abs_min_scale",
                                                         "0.0025",
                                                         "max_scale",
                                                         "0.1",
                                                         "min_scale",
                                                         "0.005",
                                                         "ref_len",
                                                         "1",
                                                         "erw_all",
                                                         "0.8",
                                                         "sf_global",
                                                         "0.3",
                                                         "ff_cdfr",
                                                         "2",
                                                         "mmsg",
                                                         "0"}));
  ug_case_name(name);
  EXPECT_EQ(name, h.surf_dir() + "/MOLV4");
  h.in(inProj_Name).nullState = HOST_NOTNULL;

  UG_Param_Struct *param = nullptr;
  // Parses the same vector, which ties the wording checked above to the values the parameters end
  // up with.
  ASSERT_EQ(molv4_make_param(h.c, argc, argv, &param), 0);
  double ff = 0, sf = 0;
  // The starting values are the opposite of the expected ones, so a getter that leaves its
  // variable alone cannot pass.
  INT_ quad = 0, mmsg = 1;
  EXPECT_EQ(ug_get_double_param("ff_cdfr", &ff, param), 1);
  // The later of the two entries, 2 and not 1.3.
  EXPECT_EQ(ff, 2.0);
  EXPECT_EQ(ug_get_double_param("sf_global", &sf, param), 1);
  EXPECT_EQ(sf, 0.3);
  // The switch "-quad" is read back under the name mquad.
  EXPECT_EQ(ug_get_int_param("mquad", &quad, param), 1);
  EXPECT_EQ(quad, 1);
  EXPECT_EQ(ug_get_int_param("mmsg", &mmsg, param), 1);
  EXPECT_EQ(mmsg, 0);
  ug_free_param(param);
  ug_free_argv(argv);
}

// Two boxes tessellated by the kernel, standing in for the mesher's
// tessellations of the same bodies (the ".eto" files are the kernel's own).
struct TessHost : SurfHost {
  // Parallel lists: tess[i] is the tessellation of bodies[i], and the file numbers follow the same
  // index.
  std::vector<ego> bodies, tess;
  // The layout becomes the Multiple_Mesh input. A constructor cannot use the ASSERT macros, which
  // return from the function, so a failed tessellation is recorded and the construction goes on.
  explicit TessHost(const char *layout = "SingleDomain")
  {
    bodies = {box(0, 0, 0, 2, 1, 1), box(3, 0, 0, 1, 1, 1)};
    // Mesh writers group the faces by their vornGroup.
    for (int b = 0; b < 2; ++b)
      for (int f = 1; f <= 6; ++f)
        add_text(face(bodies[b], f), "vornGroup", b == 0 ? "long" : "cube");
    // The group names are already on the faces when the bodies are handed to the host.
    set_bodies(bodies);
    make_direct();
    set_text("Proj_Name", "samples");
    set_text("Multiple_Mesh", layout);
    for (ego b : bodies) {
      const double params[3] = {0.3, 0.01, 20};
      ego t = nullptr;
      EXPECT_EQ(GX_makeTessBody(b, params, &t), 0);
      tess.push_back(t);
    }
  }
  // The body of this destructor runs before that of the base class, so the tessellations are
  // deleted while the host still stands.
  ~TessHost()
  {
    for (ego t : tess)
      (void)GX_deleteObject(t);
  }
  // Writes the files of both bodies and keeps the printed text in printed. The quiet setting is an
  // argument here, separate from the Mesh_Quiet_Flag input that post() works with.
  int write(int quiet, int quads)
  {
    testing::internal::CaptureStdout();
    const int status = molv4_write_tessellations(c, quiet, quads, static_cast<int>(bodies.size()),
                                                 static_cast<int>(tess.size()), tess.data());
    printed = testing::internal::GetCapturedStdout();
    return status;
  }
  // Runs the update and then the post-analysis, which needs the files of an earlier write(). What
  // the update prints is dropped, so printed holds the post-analysis text alone. When the update
  // fails, its status is returned and printed still has the text from before.
  int post()
  {
    testing::internal::CaptureStdout();
    int status = aimUpdateState(direct, c, inputs());
    testing::internal::GetCapturedStdout();
    if (status != 0)
      return status;
    // The context has to name the phase before the entry point of that phase is called.
    c->entryPoint = AIM_PHASE_POST;
    testing::internal::CaptureStdout();
    status = aimPostAnalysis(direct, c, 0, inputs());
    printed = testing::internal::GetCapturedStdout();
    return status;
  }
  // Reads the value as an integer, so it suits the counts and the Done flag but not the mesh
  // output, which is a pointer.
  int output(int index)
  {
    c->entryPoint = AIM_PHASE_OUTPUT;
    hostValue v;
    vorn_initValue(&v);
    EXPECT_EQ(aimCalcOutput(direct, c, index, &v), 0);
    return v.vals.integer;
  }
  // Replaced by the next write() or post(), so it must be checked between the two calls.
  std::string printed;
};

int vertices(ego tess)
{
  ego body = nullptr;
  int state = 0, npts = 0;
  EXPECT_EQ(GX_statusTessBody(tess, &body, &state, &npts), GX_SUCCESS);
  return npts;
}

// Adds up the faces. A triangle lies on one face, so the sum counts none twice; points on shared
// edges would be repeated, which is why vertices() asks for the body's total instead.
int triangles(ego tess, ego body)
{
  // A null list asks for the number of faces without an array to free.
  int nface = 0, total = 0;
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr), 0);
  for (int f = 1; f <= nface; ++f) {
    int n = 0, nt = 0;
    const double *xyz, *uv;
    const int *pt, *pi, *tris, *tric;
    EXPECT_EQ(GX_getTessFace(tess, f, &n, &xyz, &uv, &pt, &pi, &nt, &tris, &tric), 0);
    total += nt;
  }
  return total;
}

TEST(PostAnalysis, VertexMapsRunOnOverTheBodiesAndCountsAddUp)
{
  // The numbering and the totals must be the same in both layouts; what differs is where the maps
  // are stored.
  for (const char *layout : {"SingleDomain", "MultiFile"}) {
    TessHost h(layout);
    ASSERT_EQ(h.write(0, 0), 0) << h.errors();
    ASSERT_EQ(h.post(), 0) << h.errors();
    const int n0 = vertices(h.tess[0]), n1 = vertices(h.tess[1]);
    const bool multi = std::string(layout) == "MultiFile";
    // With MultiFile each body has its own mesh reference holding one map. Otherwise a single
    // reference holds the maps of both bodies.
    const aimMeshTessMap &m0 = multi ? h.direct->meshRef[0].maps[0] : h.direct->meshRef[0].maps[0];
    const aimMeshTessMap &m1 = multi ? h.direct->meshRef[1].maps[0] : h.direct->meshRef[0].maps[1];
    // Stops the test before the entries are read through a null pointer.
    ASSERT_NE(m0.map, nullptr);
    ASSERT_NE(m1.map, nullptr);
    EXPECT_EQ(m0.map[0], 1);
    EXPECT_EQ(m0.map[n0 - 1], n0);
    // The maps are indexed from 0 and hold numbers from 1. With 100 and 50 vertices, the first
    // body would have 1 to 100 and the second 101 to 150, also when the bodies go to separate
    // files.
    EXPECT_EQ(m1.map[0], n0 + 1);
    EXPECT_EQ(m1.map[n1 - 1], n0 + n1);
    const int tris = triangles(h.tess[0], h.bodies[0]) + triangles(h.tess[1], h.bodies[1]);
    EXPECT_EQ(h.output(outNumberOfNode), n0 + n1);
    EXPECT_EQ(h.output(outNumberOfTri), tris);
    EXPECT_EQ(h.output(outNumberOfQuad), 0);
    EXPECT_EQ(h.output(outNumberOfElement), tris);
    EXPECT_EQ(h.output(outDone), 1);
    EXPECT_TRUE(
        has_block(lines_of(h.printed), {"Body 2 (of 2)", "Number of nodes    = " + std::to_string(n1)}))
        << h.printed;
    EXPECT_TRUE(has_block(lines_of(h.printed), {"----------------------------",
                                                "Total number of nodes    = " + std::to_string(n0 + n1)}));
    // Mesh_Format null: nothing written.
    EXPECT_FALSE(std::filesystem::exists(h.surf_dir() + "/samples.vtk"));
  }
}

TEST(PostAnalysis, QuadsAreCountedFromTheMixedAttribute)
{
  TessHost h;
  // Silences the post-analysis; the write below is silenced by its first argument.
  h.set_int("Mesh_Quiet_Flag", HOST_BOOLEAN, 1);
  ASSERT_EQ(h.write(1, 1), 0) << h.errors();
  EXPECT_EQ(h.printed, "");
  ASSERT_EQ(h.post(), 0) << h.errors();
  EXPECT_EQ(h.printed, ""); // quiet: nothing printed, totals still summed
  int quads = 0, tris = 0;
  for (int b = 0; b < 2; ++b) {
    char path[AIM_PATHMAX];
    std::snprintf(path, sizeof path, "%s/molv4_%d.eto", h.surf_dir().c_str(), b);
    ego loaded = nullptr;
    // The expected counts are taken from the saved file, the same data the post-analysis has to
    // work from.
    ASSERT_EQ(GX_loadTess(h.bodies[b], path, &loaded), 0);
    int atype = 0, len = 0;
    const int *ints = nullptr;
    ASSERT_EQ(GX_attributeRet(loaded, ".mixed", &atype, &len, &ints, nullptr, nullptr), 0);
    // The attribute is a list of quad counts, and their sum is the number for the body.
    for (int k = 0; k < len; ++k)
      quads += ints[k];
    tris += triangles(loaded, h.bodies[b]);
    (void)GX_deleteObject(loaded);
  }
  // With no quads the equalities below would hold without showing anything.
  ASSERT_GT(quads, 0);
  EXPECT_EQ(h.output(outNumberOfQuad), quads);
  // A quad is stored as two triangles. With 100 stored triangles and 30 quads, 40 triangles remain
  // and the elements number 70, which is 100 less one for each quad.
  EXPECT_EQ(h.output(outNumberOfTri), tris - 2 * quads);
  EXPECT_EQ(h.output(outNumberOfElement), tris - quads);
}

TEST(PostAnalysis, MeshFormatWritesAFileAnOutsideReaderReads)
{
  ZirRoot zir;
  TessHost h;
  // With Proj_Name set to samples, this format gives the file samples.vtk.
  h.set_texts("Mesh_Format", {"vtk"});
  ASSERT_EQ(h.write(1, 0), 0);
  ASSERT_EQ(h.post(), 0) << h.errors();
  const std::string vtk = h.surf_dir() + "/samples.vtk";
  ASSERT_TRUE(std::filesystem::exists(vtk)) << h.errors();
  // Exit code 3 is kept for a missing meshio, so that an absent reader skips the test while a file
  // it cannot read fails it.
  const std::string script = R"(
import sys
try:
    import meshio
except ImportError:
    sys.exit(3)
m = meshio.read(sys.argv[1])
print(len(m.points), sum(len(c.data) for c in m.cells if c.type == "triangle"))
)";
  std::string result;
  const int rc = run_python({"/usr/bin/python3", "-c", script, vtk}, &result);
  if (rc == Meshio_Missing)
    UG_SKIP_WITHOUT_TOOL("python3-meshio is not installed");
  ASSERT_EQ(rc, 0) << result;
  int points = 0, tris = 0;
  // Both numbers must be read, or the comparisons would run on the zeros set above.
  ASSERT_EQ(std::sscanf(result.c_str(), "%d %d", &points, &tris), 2) << result;
  EXPECT_EQ(points, h.output(outNumberOfNode));
  EXPECT_EQ(tris, h.output(outNumberOfTri));
}

TEST(PostAnalysis, SurfaceMeshOutputWritesWhatALinkedAnalysisAsksFor)
{
  ZirRoot zir;
  TessHost h;
  ASSERT_EQ(h.write(1, 0), 0);
  ASSERT_EQ(h.post(), 0) << h.errors();
  // Nothing linked yet: the references are handed out and no file is written.
  {
    h.c->entryPoint = AIM_PHASE_OUTPUT;
    hostValue unlinked;
    vorn_initValue(&unlinked);
    ASSERT_EQ(aimCalcOutput(h.direct, h.c, outSurface_Mesh, &unlinked), 0) << h.errors();
    EXPECT_EQ(unlinked.rows, 1);
    EXPECT_FALSE(std::filesystem::exists(h.surf_dir() + "/samples.stl"));
  }
  aimContext *reader = nullptr;
  testing::internal::CaptureStdout();
  const int loaded = vorn_loadAnalysis(h.p, "meshTestAIM", "reader", &reader);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(loaded, 0) << printed;
  // Links the reader's input to this output and asks for the stl format; that request is what
  // makes the next evaluation write a file.
  ASSERT_EQ(
      vorn_linkInput(reader, vorn_inputIndex(reader, "Surface_Mesh"), h.c, outSurface_Mesh, "stl", nullptr),
      0);
  h.c->entryPoint = AIM_PHASE_OUTPUT;
  hostValue v;
  vorn_initValue(&v);
  ASSERT_EQ(aimCalcOutput(h.direct, h.c, outSurface_Mesh, &v), 0) << h.errors();
  EXPECT_EQ(v.rows, 1);
  // The value points at the analysis's own references and is no copy, so it must not be released
  // here.
  EXPECT_EQ(v.vals.pointer, h.direct->meshRef);
  const std::string stl = h.surf_dir() + "/samples.stl";
  ASSERT_TRUE(std::filesystem::exists(stl));
  const std::string script = R"(
import sys
try:
    import meshio
except ImportError:
    sys.exit(3)
m = meshio.read(sys.argv[1])
print(sum(len(c.data) for c in m.cells if c.type == "triangle"))
)";
  std::string result;
  const int rc = run_python({"/usr/bin/python3", "-c", script, stl}, &result);
  if (rc == Meshio_Missing)
    UG_SKIP_WITHOUT_TOOL("python3-meshio is not installed");
  ASSERT_EQ(rc, 0) << result;
  // Triangles alone are compared, because an STL file repeats the corners of each triangle and
  // keeps no shared vertices.
  EXPECT_EQ(std::atoi(result.c_str()), h.output(outNumberOfTri));
}

TEST(TessellationFiles, FilesAreNumberedFromZeroAndAnEarlierFileIsReplaced)
{
  TessHost h;
  // The directory must exist before the stale file can be placed in it.
  std::filesystem::create_directories(h.surf_dir());
  {
    // This text is no tessellation, so a successful load further down shows that the file was
    // replaced.
    std::FILE *f = std::fopen((h.surf_dir() + "/molv4_0.eto").c_str(), "w");
    std::fputs("old", f);
    std::fclose(f);
  }
  ASSERT_EQ(h.write(0, 0), 0) << h.errors();
  for (int b = 0; b < 2; ++b) {
    ego loaded = nullptr;
    ASSERT_EQ(
        GX_loadTess(h.bodies[b], (h.surf_dir() + "/molv4_" + std::to_string(b) + ".eto").c_str(), &loaded),
        0);
    EXPECT_EQ(vertices(loaded), vertices(h.tess[b]));
    (void)GX_deleteObject(loaded);
  }
}

TEST(TessellationFiles, AFailedSaveLeavesNoFileOfTheRun)
{
  TessHost h;
  // A directory under the second file's name makes that save fail after the first body has had its
  // turn.
  std::filesystem::create_directories(h.surf_dir() + "/molv4_1.eto");
  const int status = h.write(0, 0);
  EXPECT_LT(status, 0);
  // The first file must not remain, or a later stage could find half a run.
  EXPECT_FALSE(std::filesystem::exists(h.surf_dir() + "/molv4_0.eto"));
  // The obstacle was there before the run and must be left alone.
  EXPECT_TRUE(std::filesystem::is_directory(h.surf_dir() + "/molv4_1.eto"));
  EXPECT_NE(h.errors().find("molv4_1.eto"), std::string::npos);
}

// A tessellation that cannot be written (past the file-size limit) is
// named where the user finds it, by the kernel's own line and the
// plug-in's, with the reason; no line names the hidden folder it was made
// in, and nothing of the run is left.
TEST(TessellationFiles, AFailedSaveIsNamedWhereTheUserFindsIt)
{
  TessHost h;
  std::filesystem::create_directories(h.surf_dir());
  const std::string first = h.surf_dir() + "/molv4_0.eto";
  // Text still buffered at the fork would be printed by both processes.
  std::fflush(nullptr);
  // The file-size limit is confined to a child process, so the tests that follow keep theirs.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    die_with_parent();
    // Standard error alone: the write catches its standard output itself.
    testing::internal::CaptureStderr();
    // A tessellation file is several times the limit.
    const int status = with_file_size_limit(1024, [&] { return h.write(0, 0); });
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string host = h.errors();
    // The path must be the final one, with the system's reason after it.
    const bool kernel =
        err.find("GX_saveTess: cannot write \"" + first + "\": File too large\n") != std::string::npos;
    const bool plugin = host.find("Cannot write '" + first + "': File too large") != std::string::npos;
    const bool hidden = err.find(".~part-") != std::string::npos || host.find(".~part-") != std::string::npos;
    // An exit code is all the parent gets back, so the child prints the texts itself when a check
    // fails. It then leaves through _exit, which runs no destructors or exit handlers of the test
    // program it was copied from.
    if (!kernel || !plugin || hidden)
      std::fprintf(stderr, "%s\n%s\n", err.c_str(), host.c_str());
    ::_exit(status < 0 && kernel && plugin && !hidden ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child ended by a signal, as SIGXFSZ does by default at the size limit, has no exit code to
  // read and fails here.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::is_empty(h.surf_dir()));
}

TEST(TessellationFiles, MissingOrMiscountedTessellationsAreRefused)
{
  TessHost h;
  EXPECT_EQ(molv4_write_tessellations(h.c, 0, 0, 2, 0, nullptr), AIM_NULLCONTEXT);
  EXPECT_TRUE(has_block(lines_of(h.errors()), {"  Error: molv4 did not produce GEXON tessellations"}));
  // One tessellation for two bodies. The status is the same as for none, so the printed line is
  // what tells the two cases apart.
  EXPECT_EQ(molv4_write_tessellations(h.c, 0, 0, 2, 1, h.tess.data()), AIM_NULLCONTEXT);
  EXPECT_TRUE(has_block(lines_of(h.errors()), {"  Error: molv4 body count missmatch!"}));
  EXPECT_TRUE(std::filesystem::is_empty(h.surf_dir()));
}

TEST(Release, AFailedRunWithACadRecordLeavesTheDebugModelInTheAnalysisDirectory)
{
  SurfHost h;
  ego body = h.box(0, 0, 0, 2, 1, 1);
  h.set_bodies({body});
  h.make_direct();
  ego copies = nullptr, model = nullptr;
  ego *list = nullptr;
  ASSERT_EQ(molv4_copy_bodies(h.c, 1, &body, &list, &model), 0);
  copies = list[0];
  ASSERT_NE(copies, nullptr);
  // Frees the array alone; the copied body goes on being used through the model.
  GX_free(list);
  molv4_install_hooks(); // the release reaches the adaptor through the clean-up hook
  // Hands the model to the adaptor's global record, where the release will look for it; the test
  // does not delete it afterwards.
  ASSERT_EQ(gexon_set_ext_cad_data(&model), 0);
  ASSERT_NE(gexon_get_data(), nullptr);
  // The error status stands in for a failed run, which here never took place.
  molv4_release_run(h.c, AIM_SYSTEMERR);
  // The release must also clear the record, or the second call below would find it again.
  EXPECT_EQ(gexon_get_data(), nullptr);
  const std::string path = h.surf_dir() + "/molv4_debug.gexon";
  EXPECT_TRUE(has_block(lines_of(h.errors()), {"  Error: MOLV4 mesh generation failed...",
                                               "  An GEXON file with all MOLV4 parameters",
                                               "  has been written to '" + path + "'"}));
  // Loading the file shows that it is a complete model and not merely a name in the directory.
  ego loaded = nullptr;
  ASSERT_EQ(GX_loadModel(h.p->kernelContext, 0, path.c_str(), &loaded), 0);
  (void)GX_deleteObject(loaded);
  // Without a record nothing is written.
  std::filesystem::remove(path);
  // The file was removed just before, so if it is there afterwards this call has written it.
  molv4_release_run(h.c, AIM_SYSTEMERR);
  EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
