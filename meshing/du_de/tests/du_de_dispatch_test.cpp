// Writing a grid by file name: the summary, the names refused before any
// file is touched, backups, compression, temporary grids, and what a failed
// write leaves behind (nothing new, an earlier file as it was).
#include "du_de.h"
#include "du_de_test_util.h"
#include "ru3_file.h"
#include "ru3_ugrid.h"
#include "tet_grid_fixtures.h"
#include "ug_atomic_file.h"
#include "volext_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using du_de_test::Extras;
using fixtures::CapturedLines;
using fixtures::MixedGrid;

namespace
{

const MixedGrid &dd_cube()
{
  static const MixedGrid g = fixtures::mixed_cube(2);
  return g;
}

// Summary lines (the CPU-time lines left out).
std::vector<std::string> dd_summary(const CapturedLines &lines)
{
  std::vector<std::string> out;
  for (const std::string &l : lines.messages())
    if (l.find("CPU Time") == std::string::npos)
      out.push_back(l);
  return out;
}

std::vector<std::string> dd_expected(const std::string &name, INT_ q, INT_ t, INT_ qi, INT_ ti, INT_ nodes,
                                     INT_ hex, INT_ p5, INT_ p6, INT_ tet)
{
  return {" ",
          "DU_DE    : OUTPUT GRID",
          " ",
          "DU_DE    : Writing Data",
          " ",
          "DU_DE    : Grid File Name    = " + name,
          ug_sprintf("DU_DE    : Quad Surface Faces=%10i", q),
          ug_sprintf("DU_DE    : Tria Surface Faces=%10i", t),
          ug_sprintf("DU_DE    : Quad Int. Faces   =%10i", qi),
          ug_sprintf("DU_DE    : Tria Int. Faces   =%10i", ti),
          ug_sprintf("DU_DE    : Nodes             =%10i", nodes),
          ug_sprintf("DU_DE    : Total Elements    =%10i", hex + p5 + p6 + tet),
          ug_sprintf("DU_DE    : Hex Elements      =%10i", hex),
          ug_sprintf("DU_DE    : Pent_5 Elements   =%10i", p5),
          ug_sprintf("DU_DE    : Pent_6 Elements   =%10i", p6),
          ug_sprintf("DU_DE    : Tet Elements      =%10i", tet)};
}

TEST(DuDeDispatch, SummaryLinesCountFacesNodesAndElements)
{
  ScratchDir dir;
  // Ten tets without boundary faces: 20 interior trias by the count rule.
  MixedGrid tets = du_de_test::surface_of(fixtures::kuhn_grid(2));
  tets.ntria = 0;
  tets.tria.resize(3);
  tets.tria_ids.clear();
  tets.surf_id = {0};
  const MixedGrid full = fixtures::kuhn_grid(2);
  tets.ntet = 10;
  tets.tet.assign(full.tet.begin(), full.tet.begin() + 44);
  tets.tet_id.assign(10, 7);
  {
    CapturedLines lines;
    ASSERT_EQ(du_de_test::write(dir.file("ten.ugrid"), tets, 1), 0);
    std::vector<std::string> want = dd_expected(dir.file("ten.ugrid"), 0, 0, 0, 20, tets.nnode, 0, 0, 0, 10);
    want.push_back("DU_DE    : Volume ID Min/Max =         7         7");
    want.push_back(" ");
    EXPECT_EQ(dd_summary(lines), want);
  }
  // Five trias alone: no interior faces (a negative count shows as 0).
  MixedGrid five = du_de_test::surface_of(full);
  five.ntria = 5;
  five.tria.resize(18);
  five.surf_id.resize(6);
  {
    CapturedLines lines;
    ASSERT_EQ(du_de_test::write(dir.file("five.ugrid"), five, 1), 0);
    std::vector<std::string> want = dd_expected(dir.file("five.ugrid"), 0, 5, 0, 0, five.nnode, 0, 0, 0, 0);
    want.push_back(" ");
    EXPECT_EQ(dd_summary(lines), want);
  }
}

TEST(DuDeDispatch, SurfaceFormsCountSurfaceNodesAndZeroTheElements)
{
  ScratchDir dir;
  const MixedGrid &g = dd_cube();
  INT_ nb = 0;
  INT_ *map = nullptr;
  ASSERT_EQ(ru3_bnd_nodes(0, &nb, g.nnode, g.ntria, g.nquad, const_cast<INT_ *>(g.tria.data()),
                          const_cast<INT_ *>(g.quad.data()), &map, nullptr, nullptr, nullptr),
            0);
  ug_free(map);
  ASSERT_LT(nb, g.nnode);
  for (const char *suffix : {".surf", ".stl", ".lb4.stl", ".poly", ".tri"}) {
    SCOPED_TRACE(suffix);
    const std::string name = dir.file(std::string("cube") + suffix);
    CapturedLines lines;
    ASSERT_EQ(du_de_test::write(name, g, 1), 0);
    const bool tri = std::string(suffix) == ".tri";
    INT_ tri_nodes = nb;
    if (tri) {
      INT_ *m = nullptr;
      ASSERT_EQ(ru3_bnd_nodes(0, &tri_nodes, g.nnode, g.ntria, 0, const_cast<INT_ *>(g.tria.data()), nullptr,
                              &m, nullptr, nullptr, nullptr),
                0);
      ug_free(m);
    }
    std::vector<std::string> want =
        dd_expected(name, tri ? 0 : g.nquad, g.ntria, 0, 0, tri_nodes, 0, 0, 0, 0);
    want.push_back(" ");
    EXPECT_EQ(dd_summary(lines), want);
  }
}

struct RefusedName {
  const char *suffix;
  int status;
  std::vector<std::string> errors;
};

TEST(DuDeDispatch, NamesThatCannotBeWrittenAreRefusedBeforeAnyFileOrBackup)
{
  const RefusedName cases[] = {
      {".b8.stl",
       615,
       {"*** ERROR 615 : STL surface grid files must use ASCII formatted or binary float file format ***"}},
      {".ufast", 615, {"*** ERROR 615 : unknown output grid file type ***"}},
      {".b8.fvuns", 615, {"*** ERROR : File format not currently supported for Fieldview unstructured ***"}},
      {".sfunc", -1, {}},
      {".cgns", 611, {"*** ERROR 611 : file has an unknown file type \".cgns\" ***", ""}},
      {".mesh", 611, {"*** ERROR 611 : file has an unknown file type \".mesh\" ***", ""}},
      {".meshb", 611, {"*** ERROR 611 : file has an unknown file type \".meshb\" ***", ""}},
  };
  for (const RefusedName &c : cases) {
    SCOPED_TRACE(c.suffix);
    ScratchDir dir;
    const std::string name = dir.file(std::string("case") + c.suffix);
    write_file(name, "earlier");
    CapturedLines lines;
    EXPECT_EQ(du_de_test::write(name, dd_cube(), 1), c.status);
    std::vector<std::string> want = c.errors;
    if (want.size() == 2)
      want[1] = "*** " + name + " ***";
    EXPECT_EQ(lines.errors(), want);
    EXPECT_TRUE(lines.messages().empty());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{std::string("case") + c.suffix});
    EXPECT_EQ(read_file(name), "earlier");
  }
}

TEST(DuDeDispatch, AnEarlierFileIsKeptAsItsBackup)
{
  ScratchDir dir;
  const std::string name = dir.file("case.surf");
  write_file(name, "earlier");
  ASSERT_EQ(du_de_test::write(name, dd_cube()), 0);
  EXPECT_EQ(read_file(name + ".bak"), "earlier");
  EXPECT_NE(read_file(name), "earlier");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"case.surf", "case.surf.bak"}));
}

TEST(DuDeDispatch, ASurfaceGridInUgridCarriesItsAppendedData)
{
  ScratchDir dir;
  const MixedGrid s = du_de_test::surface_of(dd_cube());
  const Extras extras(s);
  const std::string name = dir.file("surface.lb8.ugrid");
  ASSERT_EQ(du_de_test::write(name, s, 0, &extras), 0);
  volext_test::ReadGrid r;
  ASSERT_EQ(r.read(name, 1), 0);
  ASSERT_EQ(r.nnode, s.nnode);
  ASSERT_EQ(r.ntria, s.ntria);
  ASSERT_EQ(r.nquad, s.nquad);
  for (INT_ f = 1; f <= s.nface(); ++f) {
    ASSERT_EQ(r.bc[f], extras.bc[f]) << f;
    ASSERT_EQ(r.rf[f], extras.rf[f]) << f;
    ASSERT_EQ(r.id[f], s.surf_id[f]) << f;
  }
  for (INT_ i = 1; i <= s.nnode; ++i) {
    ASSERT_EQ(r.spacing[i], extras.spacing[i]) << i;
    ASSERT_EQ(r.thickness[i], extras.thickness[i]) << i;
  }
}

TEST(DuDeDispatch, ATemporaryGridStaysInTheRegistryWithNoFileAndNoBackup)
{
  ScratchDir dir;
  const MixedGrid &g = dd_cube();
  const std::string name = dir.file("case.tmp.b8.ugrid");
  ASSERT_EQ(du_de_test::write(name, g), 0);
  EXPECT_TRUE(dir.empty());
  volext_test::ReadGrid r;
  ASSERT_EQ(r.read(name), 0);
  EXPECT_EQ(r.nnode, g.nnode);
  EXPECT_EQ(r.nhex, g.nhex);
  EXPECT_EQ(r.ntet, g.ntet);
  for (std::size_t k = 4; k < g.tet.size(); ++k)
    ASSERT_EQ(r.tet[k], g.tet[k]);
  EXPECT_EQ(ug_close_data(name + "+"), 0);
}

TEST(DuDeDispatch, ACompressedNameGivesACompleteGzipFile)
{
  ScratchDir dir;
  const std::string name = dir.file("case.ugrid.gz");
  ASSERT_EQ(du_de_test::write(name, dd_cube()), 0);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"case.ugrid.gz"});
  if (!du_de_test::on_path("gunzip"))
    UG_SKIP_WITHOUT_TOOL("gunzip is not installed");
  std::string out;
  EXPECT_EQ(run_python({"gunzip", "-t", name}, &out), 0);
}

// Runs fn in a child process and returns its exit status (-1 abnormal).
template <class Fn> int dd_in_child(Fn fn)
{
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    die_with_parent();
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs write in a child under a file-size limit of 2000 bytes, with SIGXFSZ
// ignored so that a write past it fails with EFBIG as on a full disk; the
// child's status is 0 when check(write's status, the error lines) holds.
template <class Write, class Check> int dd_past_size_limit(Write write, Check check)
{
  return dd_in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {2000, 2000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    CapturedLines lines;
    const int s = write();
    return check(s, lines.errors()) ? 0 : 1;
  });
}

// The grid a form is tried on: the own-file face form holds tets alone.
MixedGrid dd_grid_for(const char *name)
{
  return std::string(name).rfind("case.face", 0) == 0 ? fixtures::kuhn_grid(6) : fixtures::mixed_cube(4);
}

// A compression that cannot run (no compressor on PATH) or that fails
// leaves every former file of the form as it was, and nothing new but the
// former file's backup: the stream forms and the forms that make their own
// files (the TetGen set, whose plain face file the packed one would
// replace) alike.
TEST(DuDeDispatch, ACompressionThatCannotRunOrFailsLeavesTheFormerFiles)
{
  const struct {
    const char *name;
    std::vector<std::string> former;
    bool runs; // a compressor that runs and fails
  } cases[] = {{"case.ugrid.gz", {"case.ugrid.gz"}, false},
               {"case.ugrid.gz", {"case.ugrid.gz"}, true},
               {"t.face.gz", {"t.ele", "t.face", "t.face.gz", "t.node"}, false},
               {"t.face.gz", {"t.ele", "t.face.gz", "t.node"}, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.runs ? ", a compressor that fails" : ", no compressor"));
    ScratchDir dir;
    for (const std::string &f : c.former)
      write_file(dir.file(f), "former " + f);
    std::vector<std::string> expect = c.former;
    expect.push_back(std::string(c.name) + ".bak");
    if (c.runs) {
      ASSERT_TRUE(std::filesystem::create_directory(dir.file("bin")));
      write_file(dir.file("bin/gzip"), "#!/bin/sh\nexit 3\n");
      ASSERT_EQ(::chmod(dir.file("bin/gzip").c_str(), 0755), 0);
      expect.push_back("bin");
    }
    std::sort(expect.begin(), expect.end());
    const std::string name = dir.file(c.name);
    const std::string said = c.runs ? "*** " + name + ": the compressor for \".gz\" failed (status 3) ***"
                                    : "*** " + name + ": the compressor for \".gz\" could not be run ***";
    const int status = dd_in_child([&] {
      ::setenv("PATH", c.runs ? dir.file("bin").c_str() : "/nonexistent", 1);
      CapturedLines lines;
      const int s = du_de_test::write(name, fixtures::kuhn_grid(2));
      // The head line, then the file and why.
      const std::vector<std::string> errors = lines.errors();
      return s == 615 && errors.size() == 2 &&
                     errors[0] == "*** ERROR 615 : unable to compress output grid file ***" &&
                     errors[1] == said
                 ? 0
                 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dir.entries(), expect);
    for (const std::string &f : c.former)
      EXPECT_EQ(read_file(dir.file(f)), "former " + f) << f;
  }
}

// A form that makes its own files, asked for compressed, goes in place as
// one set: the packed face file with the node and element files, made and
// packed in a folder of their own. The plain face file of a former write,
// which the packed one replaces, goes with the former set, and so does the
// element file when the new grid is a surface.
TEST(DuDeDispatch, AnOwnFileFormAskedCompressedGoesInPlaceAsOneSet)
{
  if (!du_de_test::on_path("gzip"))
    UG_SKIP_WITHOUT_TOOL("gzip is not installed");
  const fixtures::MixedGrid tets = fixtures::kuhn_grid(2);
  ScratchDir plain;
  ASSERT_EQ(du_de_test::write(plain.file("t.face"), tets), 0);
  ScratchDir dir;
  for (const char *f : {"t.ele", "t.face", "t.node"})
    write_file(dir.file(f), "former");
  ASSERT_EQ(du_de_test::write(dir.file("t.face.gz"), tets), 0);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"t.ele", "t.face.gz", "t.node"}));
  for (const char *f : {"t.ele", "t.node"})
    EXPECT_EQ(read_file(dir.file(f)), read_file(plain.file(f))) << f;
  std::string face;
  EXPECT_EQ(run_python({"gzip", "-dc", dir.file("t.face.gz")}, &face), 0);
  EXPECT_EQ(face, read_file(plain.file("t.face")));

  ASSERT_EQ(du_de_test::write(dir.file("t.face.gz"), du_de_test::surface_of(tets)), 0);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"t.face.gz", "t.face.gz.bak", "t.node"}));
}

TEST(DuDeDispatch, AWriterThatFailsLeavesTheEarlierFileAndNoTemporaryOne)
{
  for (const char *suffix : {".ugrid", ".bdf", ".lb4.stl", ".r8.tri", ".fgrid", ".surf", ".poly"}) {
    SCOPED_TRACE(suffix);
    ScratchDir dir;
    const std::string name = dir.file(std::string("case") + suffix);
    const std::string earlier(400, 'e');
    write_file(name, earlier);
    // The file-size limit makes every write past 2000 bytes fail.
    const int status = dd_past_size_limit(
        [&] {
          // FGRID holds tets only: it gets a grid of tets of about the same size.
          return du_de_test::write(name, std::string(suffix) == ".fgrid" ? fixtures::kuhn_grid(6)
                                                                         : fixtures::mixed_cube(4));
        },
        [](int s, const std::vector<std::string> &errors) { return s == 615 && !errors.empty(); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(name), earlier);
    const std::string base = std::string("case") + suffix;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{base, base + ".bak"}));
  }
}

// A backup is never written through a link at its name nor into a folder
// there; one that cannot be made is reported and the grid is written all the
// same.
TEST(DuDeDispatch, ABackupThatCannotBeMadeIsReportedAndTheWriteGoesOn)
{
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link at the backup's name" : "a folder at the backup's name");
    ScratchDir dir;
    const std::string name = dir.file("g.ugrid"), bak = name + ".bak";
    ASSERT_EQ(du_de_test::write(name, fixtures::kuhn_grid(2)), 0);
    const std::string former = read_file(name);
    write_file(dir.file("precious.txt"), "precious\n");
    std::filesystem::remove(bak);
    if (link)
      std::filesystem::create_symlink("precious.txt", bak);
    else
      ASSERT_TRUE(std::filesystem::create_directories(bak + "/inside"));
    CapturedLines lines;
    ASSERT_EQ(du_de_test::write(name, fixtures::kuhn_grid(3)), 0);
    EXPECT_NE(read_file(name), former);
    EXPECT_EQ(read_file(dir.file("precious.txt")), "precious\n");
    if (link) {
      EXPECT_FALSE(std::filesystem::is_symlink(bak));
      EXPECT_EQ(read_file(bak), former);
      EXPECT_TRUE(lines.messages().empty());
    } else {
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"g.ugrid", "g.ugrid.bak", "precious.txt"}));
      EXPECT_EQ(
          std::distance(std::filesystem::directory_iterator(bak), std::filesystem::directory_iterator()), 1);
      EXPECT_EQ(lines.messages(),
                std::vector<std::string>{"WARNING  : unable to make the backup file " + bak +
                                         ": Is a directory; " + name + " is written without it"});
    }
  }
}

// A write that fails on a full disk (a file-size limit in a child) names
// the file and the reason after the writer's own line, in every form.
TEST(DuDeDispatch, AFailedWriteNamesTheFileAndTheReason)
{
  for (const char *suffix : {".ugrid", ".lb8.ugrid", ".stl", ".lb4.stl", ".bdf", ".nas", ".surf", ".poly",
                             ".tri", ".cobalt.grd", ".egrid", ".fluent.cas", ".fvuns", ".gambit", ".mcell"}) {
    SCOPED_TRACE(suffix);
    ScratchDir dir;
    const std::string name = dir.file(std::string("case") + suffix);
    const int status = dd_past_size_limit(
        [&] {
          // Cart3D holds the trias alone: it gets a grid of more of them.
          return du_de_test::write(name, std::string(suffix) == ".tri" ? fixtures::kuhn_grid(8)
                                                                       : fixtures::mixed_cube(4));
        },
        [&](int s, const std::vector<std::string> &errors) {
          return s == 615 && errors.size() == 2 && errors.back() == "*** " + name + ": File too large ***";
        });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(dir.empty());
  }
  // The forms that make their own files name the first one that failed.
  const struct {
    const char *name, *failed;
  } own[] = {{"case.face", "case.node"},
             {"case.face.gz", "case.node"},
             {"case.cfd++", "cellsin.bin"},
             {"case.foam", "points"}};
  for (const auto &c : own) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const int status =
        dd_past_size_limit([&] { return du_de_test::write(dir.file(c.name), dd_grid_for(c.name)); },
                           [&](int s, const std::vector<std::string> &errors) {
                             return s == 615 && errors.size() == 2 &&
                                    errors.back() == "*** " + dir.file(c.failed) + ": File too large ***";
                           });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(dir.empty());
  }
}

// A write made in a folder of its own beside where its files go (as the
// volume plug-in writes its grids): a failure names the file where it was
// to go, as the user knows it, never the hidden folder.
TEST(DuDeDispatch, AFailedWriteInAFolderOfItsOwnNamesTheFileWhereItGoes)
{
  const struct {
    const char *name, *failed;
  } forms[] = {{"case.lb8.ugrid", "case.lb8.ugrid"}, {"case.egrid", "case.egrid"},
               {"case.face", "case.node"},           {"case.face.gz", "case.node"},
               {"case.cfd++", "cellsin.bin"},        {"case.foam", "points"}};
  for (const auto &c : forms) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const int status = dd_past_size_limit(
        [&] {
          const MixedGrid g = dd_grid_for(c.name);
          const std::vector<INT_> vol_id = g.vol_id();
          const UG_Atomic_Folder work(dir.file(c.name));
          return du_de_write_grid_file_in(
              work.path(), c.name, 0, 0, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet, nullptr,
              g.surf_id.data(), nullptr, g.quad.data(), g.tria.data(), g.hex.data(), vol_id.data(),
              g.pyr.data(), g.pri.data(), g.tet.data(), g.xyz.data(), nullptr, nullptr);
        },
        [&](int s, const std::vector<std::string> &errors) {
          const bool hidden = std::any_of(errors.begin(), errors.end(), [](const std::string &e) {
            return e.find(".~part-") != std::string::npos;
          });
          return s == 615 && !hidden && !errors.empty() &&
                 errors.back() == "*** " + dir.file(c.failed) + ": File too large ***";
        });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(dir.empty());
  }
}

// Locks as a network file system takes them (flock fails with EBADF on a
// folder's descriptor): a compressed write goes on without the folder's
// lock, the stream forms and the own-file forms alike.
TEST(DuDeDispatch, ACompressedWriteNeedsNoLockOnItsFolder)
{
  if (!du_de_test::on_path("gzip"))
    UG_SKIP_WITHOUT_TOOL("gzip is not installed");
  struct Restore {
    ~Restore() { ug_atomic_file_fail_read_only_locks(0); }
  } restore;
  ug_atomic_file_fail_read_only_locks(EBADF);
  ScratchDir dir;
  ASSERT_EQ(du_de_test::write(dir.file("case.ugrid.gz"), fixtures::kuhn_grid(2)), 0);
  ASSERT_EQ(du_de_test::write(dir.file("t.face.gz"), fixtures::kuhn_grid(2)), 0);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"case.ugrid.gz", "t.ele", "t.face.gz", "t.node"}));
}

// Names up to the file system's limit are written, compressed ones too: the
// compressor works on the output's own name in a folder of its own, so it
// neither shortens nor records a temporary name (gzip stores the name of
// the file it compressed: the output's). A longer name is refused with the
// limit before anything is made.
TEST(DuDeDispatch, NamesUpToTheLimitAreWrittenAndLongerOnesRefused)
{
  const struct {
    std::size_t length;
    const char *suffix, *tool;
  } cases[] = {{241, ".ugrid.gz", "gzip"},   {243, ".ugrid.gz", "gzip"},    {255, ".ugrid.gz", "gzip"},
               {250, ".ugrid.bz2", "bzip2"}, {250, ".ugrid.Z", "compress"}, {244, ".ugrid", nullptr},
               {255, ".lb8.ugrid", nullptr}};
  std::string missing;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + c.suffix);
    if (c.tool && !du_de_test::on_path(c.tool)) {
      missing += std::string(" ") + c.tool;
      continue;
    }
    ScratchDir dir;
    const std::string base = std::string(c.length - std::strlen(c.suffix), 'x') + c.suffix;
    ASSERT_EQ(base.size(), c.length);
    ASSERT_EQ(du_de_test::write(dir.file(base), fixtures::kuhn_grid(2)), 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{base});
    if (std::string(c.suffix) == ".ugrid.gz") {
      // The header's name field (flag 8) holds the name without ".gz".
      const std::string raw = read_file(dir.file(base));
      ASSERT_GT(raw.size(), 10u);
      ASSERT_TRUE(raw[3] & 8);
      EXPECT_EQ(std::string(raw.c_str() + 10), base.substr(0, base.size() - 3));
    }
  }
  ScratchDir dir;
  const std::string name = dir.file(std::string(256 - 6, 'x') + ".ugrid");
  CapturedLines lines;
  EXPECT_EQ(du_de_test::write(name, fixtures::kuhn_grid(2)), 615);
  EXPECT_EQ(lines.errors(),
            std::vector<std::string>{"*** ERROR 615 : unable to open output grid file " + name +
                                     ": File name too long (256 characters, at most 255) ***"});
  EXPECT_TRUE(dir.empty());
  if (!missing.empty())
    UG_SKIP_WITHOUT_TOOL("not installed:" + missing);
}

TEST(DuDeDispatch, BadCountsAndNodeNumbersAreRefusedBeforeAnyFile)
{
  const MixedGrid g = fixtures::mixed_cube(4);
  struct Bad {
    const char *array;
    std::vector<INT_> MixedGrid::*conn;
  };
  const Bad arrays[] = {
      {"Surf_Tria_Connectivity", &MixedGrid::tria}, {"Surf_Quad_Connectivity", &MixedGrid::quad},
      {"Vol_Tet_Connectivity", &MixedGrid::tet},    {"Vol_Pent_5_Connectivity", &MixedGrid::pyr},
      {"Vol_Pent_6_Connectivity", &MixedGrid::pri}, {"Vol_Hex_Connectivity", &MixedGrid::hex}};
  ScratchDir dir;
  const std::string name = dir.file("case.ugrid");
  for (const Bad &b : arrays)
    for (const INT_ node : {0, g.nnode + 1}) {
      SCOPED_TRACE(ug_sprintf("%s %i", b.array, node));
      MixedGrid bad = g;
      const INT_ count = b.conn == &MixedGrid::tria   ? g.ntria
                         : b.conn == &MixedGrid::quad ? g.nquad
                         : b.conn == &MixedGrid::tet  ? g.ntet
                         : b.conn == &MixedGrid::pyr  ? g.npyr
                         : b.conn == &MixedGrid::pri  ? g.npri
                                                      : g.nhex;
      (bad.*b.conn).back() = node;
      CapturedLines lines;
      EXPECT_EQ(du_de_test::write(name, bad), 615);
      EXPECT_EQ(lines.errors(),
                (std::vector<std::string>{"*** ERROR 615 : invalid grid data for output grid file ***",
                                          ug_sprintf("*** %s item %i has node %i outside 1 to %i ***",
                                                     b.array, count, node, g.nnode)}));
      EXPECT_TRUE(dir.empty());
    }
  CapturedLines lines;
  MixedGrid bad = g;
  bad.ntria = -1;
  EXPECT_EQ(du_de_test::write(name, bad), 615);
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 615 : invalid grid data for output grid file ***",
                                      "*** Number_of_Surf_Trias is -1 ***"}));
  EXPECT_TRUE(dir.empty());
}

TEST(DuDeDispatch, MultiFileFormsWriteTheirSetsBesideTheName)
{
  ScratchDir dir;
  const MixedGrid &g = dd_cube();
  ASSERT_EQ(du_de_test::write(dir.file("grid.cfd++"), g), 0);
  ASSERT_EQ(du_de_test::write(dir.file("tets.face"), fixtures::kuhn_grid(2)), 0);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cellsin.bin", "exbcsin.bin", "nodesin.bin", "tets.ele",
                                                     "tets.face", "tets.node"}));
  // A surface grid makes no CFD++ file.
  ScratchDir other;
  CapturedLines lines;
  EXPECT_EQ(du_de_test::write(other.file("s.cfd++"), du_de_test::surface_of(g)), 615);
  EXPECT_EQ(lines.errors(),
            std::vector<std::string>{"*** ERROR : CFD++ grid data must include volume elements ***"});
  EXPECT_TRUE(other.empty());
}

} // namespace
