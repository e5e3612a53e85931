// Writing a grid by file name: the summary, the names refused before any
// file is touched, backups, compression, temporary grids, and what a failed
// write leaves behind (nothing new, an earlier file as it was).
#include "du_de.h"
#include "du_de_test_util.h"
#include "ru3_file.h"
#include "ru3_ugrid.h"
#include "tet_grid_fixtures.h"
#include "volext_test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sys/resource.h>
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

TEST(DuDeDispatch, ACompressionThatCannotRunFailsAndLeavesNoFile)
{
  ScratchDir dir;
  const std::string name = dir.file("case.ugrid.gz");
  const int status = dd_in_child([&] {
    ::setenv("PATH", "/nonexistent", 1);
    CapturedLines lines;
    const int s = du_de_test::write(name, dd_cube());
    // The head line, then the file and why.
    const std::vector<std::string> errors = lines.errors();
    const bool said =
        errors.size() >= 2 &&
        errors[errors.size() - 2] == "*** ERROR 615 : unable to compress output grid file ***" &&
        errors.back() == "*** " + name + ": the compressor for \".gz\" could not be run ***";
    return s == 615 && said ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(dir.empty());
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
    const int status = dd_in_child([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {2000, 2000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      CapturedLines lines;
      // FGRID holds tets only: it gets a grid of tets of about the same size.
      const MixedGrid g = std::string(suffix) == ".fgrid" ? fixtures::kuhn_grid(6) : fixtures::mixed_cube(4);
      return du_de_test::write(name, g) == 615 && !lines.errors().empty() ? 0 : 1;
    });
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
// the file and the reason.
TEST(DuDeDispatch, AFailedWriteNamesTheFileAndTheReason)
{
  ScratchDir dir;
  const std::string name = dir.file("case.ugrid");
  const int status = dd_in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {2000, 2000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    CapturedLines lines;
    const int s = du_de_test::write(name, fixtures::mixed_cube(4));
    return s == 615 && lines.errors().size() == 2 &&
                   lines.errors().back() == "*** " + name + ": File too large ***"
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(dir.empty());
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
