// Bad UGRID input through the front end: files cut short anywhere, counts the
// file cannot hold, negative counts, node numbers out of range, broken
// Fortran markers, foreign number forms, and a write that fails on a full
// disk. Each gives its error lines and status and leaves nothing allocated
// (the sanitizer build checks for leaks) and no partial file.
#include "ru3_ugrid.h"
#include "ug_test_util.h"
#include "volext_test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using fixtures::CapturedLines;
using fixtures::MixedGrid;
using volext_test::ReadGrid;

namespace
{

// The two lines of a refused read: the reader's with its cause, then the
// front end's naming the file.
std::vector<std::string> read_error_lines(const std::string &name, const std::string &cause)
{
  return {"*** ERROR : error reading UGRID grid file: " + cause + " ***",
          "*** ERROR 338 : error reading grid file " + name + " ***"};
}

// Reads a file that must fail: 338 after the reader's line, nothing
// allocated. With a cause, the reader's line must give exactly that one;
// without, any cause.
void expect_read_refused(const std::string &name, const std::string &what, const std::string &cause = "")
{
  CapturedLines lines;
  ReadGrid r;
  EXPECT_EQ(r.read(name), 338) << what;
  const std::vector<std::string> errors = lines.errors();
  if (!cause.empty()) {
    EXPECT_EQ(errors, read_error_lines(name, cause)) << what;
  } else {
    const std::string head = "*** ERROR : error reading UGRID grid file: ";
    ASSERT_EQ(errors.size(), 2u) << what;
    EXPECT_EQ(errors[0].rfind(head, 0), 0u) << what << ": " << errors[0];
    EXPECT_GT(errors[0].size(), head.size() + 4) << what;
    EXPECT_EQ(errors[0].substr(errors[0].size() - 4), " ***") << what;
    EXPECT_EQ(errors[1], "*** ERROR 338 : error reading grid file " + name + " ***") << what;
  }
  EXPECT_TRUE(r.all_null()) << what;
}

const MixedGrid &small_grid()
{
  static const MixedGrid g = fixtures::mixed_cube(2);
  return g;
}

void put_int(std::string &bytes, std::size_t index, INT_ value)
{
  std::memcpy(&bytes[4 * index], &value, 4);
}

} // namespace

// A file cut anywhere but at the end of a layout (the grid alone, with
// Number_of_BL_Vol_Tets, with the volume IDs) is refused.
TEST(UgridBadInput, BinaryFilesCutAtEveryFourBytesAreRefusedUnlessTheyEndWhereALayoutEnds)
{
  ScratchDir dir;
  const MixedGrid &g = small_grid();
  const std::vector<INT_> vol_id = g.vol_id();
  const std::int64_t connectivity =
      4LL * g.ntria + 5LL * g.nquad + 4LL * g.ntet + 5LL * g.npyr + 6LL * g.npri + 8LL * g.nhex;
  const struct {
    const char *suffix;
    std::int64_t grid_bytes; // sections 1 to 9 with their markers
    std::int64_t bl_bytes;   // Number_of_BL_Vol_Tets with its markers
  } cases[] = {{".lb8", 28 + 24LL * g.nnode + 4 * connectivity, 4},
               {".lr8", 36 + 8 + 24LL * g.nnode + 4 * connectivity, 12},
               {".b4", 28 + 12LL * g.nnode + 4 * connectivity, 4}};
  for (const auto &c : cases) {
    const std::string whole = dir.file(std::string("whole") + c.suffix + ".ugrid");
    const std::string cut = dir.file(std::string("cut") + c.suffix + ".ugrid");
    ASSERT_EQ(volext_test::write_grid(whole, g, &vol_id), 0);
    const std::string bytes = read_file(whole);
    for (std::size_t length = 0; length < bytes.size(); length += 4) {
      write_file(cut, bytes.substr(0, length));
      const std::string what = ug_sprintf("%s cut at %zu of %zu", c.suffix, length, bytes.size());
      const std::int64_t n = static_cast<std::int64_t>(length);
      if (n != c.grid_bytes && n != c.grid_bytes + c.bl_bytes) {
        expect_read_refused(cut, what);
      } else {
        ReadGrid r;
        ASSERT_EQ(r.read(cut), 0) << what;
        EXPECT_EQ(r.nnode, g.nnode) << what;
      }
    }
  }
}

TEST(UgridBadInput, TextFilesCutAtEveryLineAreRefusedUnlessTheyEndWhereALayoutEnds)
{
  ScratchDir dir;
  const MixedGrid &g = small_grid();
  const std::vector<INT_> vol_id = g.vol_id();
  const std::string whole = dir.file("whole.ugrid"), cut = dir.file("cut.ugrid");
  ASSERT_EQ(volext_test::write_grid(whole, g, &vol_id), 0);
  const std::string text = read_file(whole);
  const std::size_t grid_lines = 1 + g.nnode + g.ntria + g.nquad + g.nface() + g.nvol();
  std::size_t lines = 0;
  for (std::size_t end = 0; end < text.size(); end = text.find('\n', end) + 1, ++lines) {
    write_file(cut, text.substr(0, end));
    if (lines != grid_lines && lines != grid_lines + 1)
      expect_read_refused(cut, ug_sprintf("text cut after %zu lines", lines));
    else
      EXPECT_EQ(ReadGrid().read(cut), 0) << lines;
  }
}

TEST(UgridBadInput, CountsTheFileCannotHoldNegativeCountsAndNodesOutOfRangeAreRefused)
{
  ScratchDir dir;
  const MixedGrid &g = small_grid();
  const std::string good = dir.file("good.lb8.ugrid");
  ASSERT_EQ(volext_test::write_grid(good, g, nullptr), 0);
  const std::string bytes = read_file(good);
  const std::string bad = dir.file("bad.lb8.ugrid");
  const struct {
    std::size_t index;
    INT_ value;
    const char *what;
  } header_cases[] = {{0, 100000000, "nodes beyond the file"},
                      {3, 2000000000, "tets beyond the file"},
                      {1, -1, "tria count -1"},
                      {6, -1, "hex count -1"}};
  for (const auto &c : header_cases) {
    std::string b = bytes;
    put_int(b, c.index, c.value);
    write_file(bad, b);
    expect_read_refused(bad, c.what);
  }
  // Text: a count far beyond what the file can hold, and a negative one.
  write_file(dir.file("big.ugrid"), "900000000 0 0 0 0 0 0\n0 0 0\n");
  expect_read_refused(dir.file("big.ugrid"), "text nodes beyond the file");
  write_file(dir.file("neg.ugrid"), "-1 0 0 0 0 0 0\n");
  expect_read_refused(dir.file("neg.ugrid"), "text count -1");

  // Node 0 and Number_of_Nodes + 1 in a tria and in a hex.
  for (INT_ node : {0, g.nnode + 1})
    for (int kind = 0; kind < 2; ++kind) {
      MixedGrid h = g;
      (kind == 0 ? h.tria[4] : h.hex[8 + 5]) = node;
      for (const char *suffix : {"", ".lb8", ".lr8"}) {
        const std::string name = dir.file(std::string("node") + suffix + ".ugrid");
        ASSERT_EQ(volext_test::write_grid(name, h, nullptr), 0);
        expect_read_refused(name,
                            ug_sprintf("node %i in a %s, %s", node, kind == 0 ? "tria" : "hex", suffix));
      }
    }
}

TEST(UgridBadInput, FortranMarkersOtherThanTheLayoutAreRefused)
{
  ScratchDir dir;
  const MixedGrid &g = small_grid();
  const std::string good = dir.file("good.lr8.ugrid"), bad = dir.file("bad.lr8.ugrid");
  ASSERT_EQ(volext_test::write_grid(good, g, nullptr), 0);
  const std::string bytes = read_file(good);
  for (std::size_t index : {0u, 8u, 9u}) {
    std::string b = bytes;
    INT_ value = 0;
    std::memcpy(&value, &b[4 * index], 4);
    put_int(b, index, index == 9 ? value - 1 : 27);
    write_file(bad, b);
    expect_read_refused(bad, ug_sprintf("marker %zu", index));
  }
  // Record 3 (Number_of_BL_Vol_Tets) ends the file: its head and its tail.
  const std::size_t last = bytes.size() / 4 - 1;
  for (const auto &[index, value] : {std::pair{last - 2, INT_{-1}}, std::pair{last, INT_{2147483647}},
                                     std::pair{last - 2, INT_{8}}, std::pair{last, INT_{0}}}) {
    std::string b = bytes;
    put_int(b, index, value);
    write_file(bad, b);
    const std::string what = ug_sprintf("record 3 marker %zu = %i", index, value);
    expect_read_refused(bad, what, "a Fortran record marker does not match the header counts");
    ReadGrid boundary;
    boundary.nbnode = -1;
    CapturedLines lines;
    EXPECT_EQ(boundary.read(bad), 338) << what << ": the boundary read checks what it reads past";
  }
}

// A face or element that names one node twice is refused in every kind, by
// the whole read and by the boundary read alike (which checks the elements
// it reads past).
TEST(UgridBadInput, EveryKindThatNamesANodeTwiceIsRefused)
{
  ScratchDir dir;
  const MixedGrid g = fixtures::mixed_cube(4); // layers of every kind
  ASSERT_GT(g.nquad, 0);
  ASSERT_GT(g.npyr, 0);
  ASSERT_GT(g.npri, 0);
  ASSERT_GT(g.nhex, 0);
  const struct {
    const char *kind;
    std::vector<INT_> MixedGrid::*rows;
    int width;
    int slot; // the node of row 1 that repeats its first node
  } cases[] = {{"tria", &MixedGrid::tria, 3, 1}, {"quad", &MixedGrid::quad, 4, 3},
               {"tet", &MixedGrid::tet, 4, 2},   {"pyramid", &MixedGrid::pyr, 5, 4},
               {"prism", &MixedGrid::pri, 6, 5}, {"hex", &MixedGrid::hex, 8, 6}};
  for (const auto &c : cases) {
    MixedGrid h = g;
    std::vector<INT_> &rows = h.*c.rows;
    if (rows.size() < static_cast<std::size_t>(2 * c.width))
      continue; // no row of this kind
    rows[static_cast<std::size_t>(c.width + c.slot)] = rows[static_cast<std::size_t>(c.width)];
    const std::string cause =
        ug_sprintf("%s 1 repeats node %i", c.kind, rows[static_cast<std::size_t>(c.width)]);
    const std::vector<INT_> vol_id = h.vol_id();
    for (const char *suffix : {"", ".lb8", ".lr8", ".b4"}) {
      const std::string name = dir.file(std::string("twice") + suffix + ".ugrid");
      ASSERT_EQ(volext_test::write_grid(name, h, &vol_id), 0);
      const std::string what = std::string(c.kind) + ", " + suffix;
      expect_read_refused(name, what, cause);
      ReadGrid boundary;
      boundary.nbnode = -1;
      CapturedLines lines;
      EXPECT_EQ(boundary.read(name, 1), 338) << what;
      EXPECT_TRUE(boundary.all_null()) << what;
    }
  }
}

TEST(UgridBadInput, TextNumbersAreDecimal)
{
  ScratchDir dir;
  const std::string head = "4 1 0 1 0 0 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n";
  write_file(dir.file("dec.ugrid"), head + "1 3 02\n010\n1 2 3 4\n0\n");
  ReadGrid r;
  ASSERT_EQ(r.read(dir.file("dec.ugrid")), 0);
  EXPECT_EQ(r.tria[5], 2);
  EXPECT_EQ(r.id[1], 10);
  write_file(dir.file("hex.ugrid"), head + "1 3 0x2\n1\n1 2 3 4\n0\n");
  expect_read_refused(dir.file("hex.ugrid"), "hexadecimal node");
}

TEST(UgridBadInput, DataIntoArraysForOtherCountsIsRefused)
{
  ScratchDir dir;
  const MixedGrid &g = small_grid();
  const std::string name = dir.file("g.lb8.ugrid");
  ASSERT_EQ(volext_test::write_grid(name, g, nullptr), 0);
  // The caller allocated for one node less than the file holds.
  INT_ nb = 0, nnode = g.nnode - 1, nquad = g.nquad, ntria = g.ntria, nhex = g.nhex, npyr = g.npyr,
       npri = g.npri, ntet = g.ntet;
  std::vector<INT_> id(g.surf_id.size()), quad(g.quad.size()), tria(g.tria.size() + 3), hex(g.hex.size()),
      pri(g.pri.size());
  std::vector<double> xyz(3 * static_cast<std::size_t>(nnode + 1));
  INT_ *pid = id.data(), *pquad = quad.data(), *ptria = tria.data(), *phex = hex.data(), *ppri = pri.data(),
       *none = nullptr;
  double *pxyz = xyz.data();
  CapturedLines lines;
  EXPECT_EQ(ru3_read_grid_file2(name, 0, 0, 0, 2, &nb, &nnode, &nquad, &ntria, &nhex, &npyr, &npri, &ntet,
                                nullptr, &pid, nullptr, &pquad, &ptria, &phex, &none, &none, &ppri, &none,
                                &pxyz, nullptr, nullptr),
            338);
  EXPECT_EQ(lines.errors(),
            read_error_lines(name, "the header counts differ from those the arrays were made for"));
}

TEST(UgridBadInput, AWriteThatFailsOnAFullDiskLeavesTheOldFileAndNoPartialOne)
{
  ScratchDir dir;
  const std::string name = dir.file("case.lb8.ugrid");
  write_file(name, "old grid\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The grid needs far more than the 4 kB this process may write.
    struct rlimit limit {
      4096, 4096
    };
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    const MixedGrid g = fixtures::mixed_cube(4);
    CapturedLines lines;
    const int rc = volext_test::write_grid(name, g, nullptr);
    const bool line_ok = !lines.errors().empty() &&
                         lines.errors().back() ==
                             "*** ERROR 340 : error writing UGRID grid file " + name + ": File too large ***";
    _exit(rc == 340 && line_ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(name), "old grid\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"case.lb8.ugrid", "case.lb8.ugrid.bak"}));
}
