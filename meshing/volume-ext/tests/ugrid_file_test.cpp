// UGRID volume-grid files in every encoding: round trips through the front
// ends, sectioned writing, the Fortran record layout, surface grids, the
// boundary-only read, appended data, temporary grids, independent reading
// with python3-meshio, and the file types the front ends refuse.
#include "ru3_ugrid.h"
#include "ug_test_util.h"
#include "volext_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>

using fixtures::CapturedLines;
using fixtures::MixedGrid;
using volext_test::Appended;
using volext_test::ReadGrid;

namespace
{

// The cube is built on the first call and then shared by const reference, so the tests pay for it
// once. A test that changes the grid must copy it first, as the surface-grid test does before it
// sets the element counts to zero.
const MixedGrid &ugrid_cube4()
{
  static const MixedGrid g = fixtures::mixed_cube(4);
  return g;
}

// The suffix stands between the base name and ".ugrid"; the empty one gives the text form. The
// flag four_byte marks the forms whose reals are stored in single precision, so that the expected
// value is rounded the same way before it is compared.
struct Encoding {
  const char *suffix;
  bool four_byte;
};
const Encoding Encodings[] = {{"", false},   {".b8", false}, {".lb8", false}, {".r8", false}, {".lr8", false},
                              {".b4", true}, {".lb4", true}, {".r4", true},   {".lr4", true}};

// Entries from row 1 on (rows of `width`; row 0 is not used).
template <class T>
void expect_same_ints(const std::vector<T> &want, const INT_ *got, std::size_t width, const char *what)
{
  // A fatal assertion in a helper returns from the helper only, and the calling test goes on with
  // its next comparison. The null check has to come first because the loop below dereferences the
  // array.
  ASSERT_NE(got, nullptr) << what;
  // The length comes from the wanted vector, so the array read must be at least as long. Callers
  // therefore assert the counts before they compare. With width 3 the first entry looked at is 3,
  // the first node of face 1.
  for (std::size_t i = width; i < want.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << what << " entry " << i;
}

void expect_same_reals(const std::vector<double> &want, const double *got, std::size_t width, bool four_byte,
                       const char *what)
{
  ASSERT_NE(got, nullptr) << what;
  for (std::size_t i = width; i < want.size(); ++i) {
    // Text holds 15 significant digits, the 4-byte forms single precision.
    const double expected = four_byte ? static_cast<double>(static_cast<float>(want[i])) : want[i];
    // The tolerance is relative: a value of 2 may be off by 2e-14, while an expected 0 allows no
    // difference at all and has to come back exactly.
    ASSERT_NEAR(got[i], expected, 1e-14 * std::fabs(expected)) << what << " entry " << i;
  }
}

// Takes the bytes as 4-byte integers in the byte order of the machine, without swapping. It
// therefore suits the little-endian files on a little-endian host, and reals in the file come out
// as meaningless integers that only hold their place.
std::vector<INT_> ints_of(const std::string &bytes)
{
  std::vector<INT_> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

} // namespace

TEST(UgridFormatCodes, EveryBinarySuffixHasItsSignedCodeAndTmpNeedsABinaryFormat)
{
  // The sign of a code gives the byte order, negative for the suffixes with an "l", and its size
  // the layout: 1 text, 2 and 3 the "r" forms, 4 and 5 the "b" forms. A name with ".tmp" but no
  // binary suffix keeps the flag at 0.
  const struct {
    const char *name;
    INT_ code;
    INT_ tmp;
  } cases[] = {{"a/case.ugrid", 1, 0},      {"case.r8.ugrid", 2, 0},   {"case.lr8.ugrid", -2, 0},
               {"case.r4.ugrid", 3, 0},     {"case.lr4.ugrid", -3, 0}, {"case.b8.ugrid", 4, 0},
               {"case.lb8.ugrid", -4, 0},   {"case.b4.ugrid", 5, 0},   {"case.lb4.ugrid", -5, 0},
               {"case.tmp.b8.ugrid", 4, 1}, {"case.tmp.ugrid", 1, 0},  {"x.tmp.lb4.ugrid", -5, 1}};
  for (const auto &c : cases) {
    std::string type;
    // Starting from -1 makes a flag of 0 proof that the function has set it.
    INT_ tmp = -1;
    EXPECT_EQ(ru3_grid_file_format(c.name, &type, &tmp), c.code) << c.name;
    EXPECT_EQ(tmp, c.tmp) << c.name;
    EXPECT_EQ(type, ".ugrid") << c.name;
  }
}

TEST(UgridFile, MixedCubeWithVolumeIdsAndAppendedDataComesBackInEveryEncoding)
{
  ScratchDir dir;
  const MixedGrid &g = ugrid_cube4();
  const std::vector<INT_> vol_id = g.vol_id();
  const Appended data(g);
  for (const Encoding &e : Encodings) {
    SCOPED_TRACE(e.suffix);
    const std::string name = dir.file(std::string("cube") + e.suffix + ".ugrid");
    ASSERT_EQ(volext_test::write_grid(name, g, &vol_id, &data), 0);
    ReadGrid r;
    // The second argument asks for the appended data. Without it the grid BC array stays null, as
    // a later test checks.
    ASSERT_EQ(r.read(name, 1), 0);
    EXPECT_EQ(r.nbnode, 0);
    // These are fatal on purpose: the array comparisons below take their bounds from the source
    // grid and would run past the end of a shorter array.
    ASSERT_EQ(r.nnode, g.nnode);
    ASSERT_EQ(r.ntria, g.ntria);
    ASSERT_EQ(r.nquad, g.nquad);
    ASSERT_EQ(r.ntet, g.ntet);
    ASSERT_EQ(r.npyr, g.npyr);
    ASSERT_EQ(r.npri, g.npri);
    ASSERT_EQ(r.nhex, g.nhex);
    expect_same_ints(g.tria, r.tria, 3, "trias");
    expect_same_ints(g.quad, r.quad, 4, "quads");
    expect_same_ints(g.surf_id, r.id, 1, "surface IDs");
    expect_same_ints(g.tet, r.tet, 4, "tets");
    expect_same_ints(g.pyr, r.pyr, 5, "pyramids");
    expect_same_ints(g.pri, r.pri, 6, "prisms");
    expect_same_ints(g.hex, r.hex, 8, "hexes");
    expect_same_ints(vol_id, r.vol_id, 1, "volume IDs");
    expect_same_ints(data.bc, r.bc, 1, "grid BC");
    expect_same_ints(data.rf, r.rf, 1, "reconnection flags");
    expect_same_reals(g.xyz, r.xyz, 3, e.four_byte, "coordinates");
    expect_same_reals(data.spacing, r.spacing, 1, e.four_byte, "spacing");
    expect_same_reals(data.thickness, r.thickness, 1, e.four_byte, "thickness");
  }
}

TEST(UgridFile, SectionsWithTheTetsInTwoChunksGiveTheBytesOfTheWholeWrite)
{
  ScratchDir dir;
  const MixedGrid &g = ugrid_cube4();
  const std::vector<INT_> vol_id = g.vol_id();
  for (const char *suffix : {"", ".b8", ".lr8", ".r4", ".lb4"}) {
    SCOPED_TRACE(suffix);
    const std::string whole = dir.file(std::string("whole") + suffix + ".ugrid");
    const std::string parts = dir.file(std::string("parts") + suffix + ".ugrid");
    ASSERT_EQ(volext_test::write_grid(whole, g, &vol_id), 0);
    // The division rounds down and the second chunk takes the rest, so no tet is lost: 10 tets
    // would be split into 3 and 7.
    const INT_ first = g.ntet / 3, second = g.ntet - first;
    // The task number selects the section. The tet count and the tet pointer are parameters
    // because the tets section may be written in several calls; the other counts are those of the
    // whole grid in each call.
    auto call = [&](INT_ task, INT_ ntet, const INT_ *tets) {
      return ru3_write_grid_file(parts, 0, task, 0, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, ntet,
                                 g.surf_id.data(), g.quad.data(), g.tria.data(), g.hex.data(), vol_id.data(),
                                 g.pyr.data(), g.pri.data(), tets, g.xyz.data());
    };
    // The header section comes first and takes the full tet count, although the tets themselves
    // follow later in two parts.
    ASSERT_EQ(call(-1, g.ntet, g.tet.data()), 0);
    ASSERT_EQ(call(-2, g.ntet, g.tet.data()), 0);
    ASSERT_EQ(call(-3, g.ntet, g.tet.data()), 0);
    ASSERT_EQ(call(-4, first, g.tet.data()), 0);
    // The pointer moves by whole rows of 4, so the last tet of the first chunk takes the place of
    // the unused row 0. With first = 3 it points at entry 12, and row 1 starts at entry 16, which
    // is tet 4.
    ASSERT_EQ(call(-4, second, g.tet.data() + 4 * static_cast<std::size_t>(first)), 0);
    for (INT_ task = -5; task >= -10; --task)
      ASSERT_EQ(call(task, g.ntet, g.tet.data()), 0) << task;
    // Comparing bytes also covers the record markers of the Fortran forms, whose length must be
    // that of the whole record even though the tets came in chunks.
    EXPECT_EQ(read_file(parts), read_file(whole));
  }
}

TEST(UgridFile, FortranRecordMarkersHoldTheirByteCounts)
{
  ScratchDir dir;
  const MixedGrid &g = ugrid_cube4();
  const std::vector<INT_> vol_id = g.vol_id();
  // Just the little-endian Fortran forms are used, since ints_of does not swap bytes.
  for (const char *suffix : {".lr8", ".lr4"}) {
    const std::string name = dir.file(std::string("cube") + suffix + ".ugrid");
    ASSERT_EQ(volext_test::write_grid(name, g, &vol_id), 0);
    const std::vector<INT_> v = ints_of(read_file(name));
    const bool r4 = std::string(suffix) == ".lr4";
    // Record 2 holds three reals per node (12 or 24 bytes), then 4 bytes for each node number of
    // the faces and elements, and one surface ID per face. That makes a tria 12 + 4 = 16 bytes and
    // a quad 16 + 4 = 20.
    const std::int64_t record_2 = g.nnode * (r4 ? 12 : 24) + g.ntria * 16 + g.nquad * 20 + g.ntet * 16 +
                                  g.npyr * 20 + g.npri * 24 + g.nhex * 32;
    // The first record is seven counts of 4 bytes, 28 in all, with its length before and after it.
    // It fills integers 0 to 8, so the leading marker of record 2 is at 9 and its data start at
    // 10.
    ASSERT_EQ(v[0], 28);
    EXPECT_EQ(v[1], g.nnode);
    EXPECT_EQ(v[7], g.nhex);
    EXPECT_EQ(v[8], 28);
    EXPECT_EQ(v[9], record_2);
    const std::size_t after = 10 + static_cast<std::size_t>(record_2 / 4);
    // Guards the indexing below, which reaches up to after + 4, against a file that ends too
    // early.
    ASSERT_LT(after + 6, v.size());
    EXPECT_EQ(v[after], record_2);
    EXPECT_EQ(v[after + 1], 4);
    EXPECT_EQ(v[after + 2], 0); // Number_of_BL_Vol_Tets
    EXPECT_EQ(v[after + 3], 4);
    EXPECT_EQ(v[after + 4], 4 * g.nvol());
    EXPECT_EQ(v.back(), 4 * g.nvol());
    // Up to and including the closing marker of record 2 there are after + 1 integers. The BL
    // record adds 3 and the volume ID record adds its two markers and one integer per element,
    // which gives after + 6 + nvol.
    EXPECT_EQ(v.size(), after + 6 + static_cast<std::size_t>(g.nvol()));
  }
}

TEST(UgridFile, ASurfaceGridHasNoElementSectionsAndAnEmptyVolumeIdRecord)
{
  ScratchDir dir;
  MixedGrid s = ugrid_cube4();
  // Only the counts of the copy are cleared; its element arrays keep their contents. The writer
  // has to go by the counts and write none of those rows.
  s.ntet = s.npyr = s.npri = s.nhex = 0;
  // One unused row 0 and nothing else: the IDs are passed as present, yet there is no element to
  // take one. This leads to the empty record in the Fortran file.
  const std::vector<INT_> ids{0};
  const std::string text = dir.file("surf.ugrid"), raw = dir.file("surf.lb8.ugrid"),
                    fortran = dir.file("surf.lr8.ugrid");
  for (const std::string &name : {text, raw, fortran})
    ASSERT_EQ(volext_test::write_grid(name, s, &ids), 0) << name;
  const std::string t = read_file(text);
  // One line for the header, one per node, one per face, and one more per face for its surface ID.
  // Any line for a BL count or volume IDs would break this sum.
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 1 + s.nnode + s.ntria + s.nquad + s.nface());
  EXPECT_EQ(read_file(raw).size(), 28u + 24u * s.nnode + 16u * s.ntria + 20u * s.nquad);
  const std::vector<INT_> v = ints_of(read_file(fortran));
  // Nine integers for the header record, two markers around record 2, its data in units of 4
  // bytes, and the two markers of the empty ID record, both holding 0.
  ASSERT_EQ(v.size(), 9u + 2u + (24u * s.nnode + 16u * s.ntria + 20u * s.nquad) / 4 + 2u);
  EXPECT_EQ(v[v.size() - 2], 0);
  EXPECT_EQ(v[v.size() - 1], 0);
  for (const std::string &name : {text, raw, fortran}) {
    ReadGrid r;
    ASSERT_EQ(r.read(name), 0) << name;
    EXPECT_EQ(r.nvol_total(), 0);
    EXPECT_EQ(r.vol_id, nullptr);
  }
}

TEST(UgridFile, BoundaryReadReturnsTheNodesOfTheFacesAndNoElements)
{
  ScratchDir dir;
  MixedGrid g;
  // The remainders by 7 and 11 give neighbouring nodes different y and z values, so that
  // coordinates read from the wrong place do not pass by chance.
  for (int i = 0; i < 2000; ++i)
    g.add_node(i * 0.001, (i % 7) * 0.1, (i % 11) * 0.01);
  // Face i uses nodes i to i + 2, so the last one, 498, ends at node 500. The quad added below
  // stays within these nodes too.
  for (INT_ i = 1; i <= 498; ++i) {
    g.tria.insert(g.tria.end(), {i, i + 1, i + 2});
    ++g.ntria;
  }
  g.quad.insert(g.quad.end(), {1, 2, 499, 500});
  g.nquad = 1;
  // The tets use all 2000 nodes, four each and none shared. Nodes 501 to 2000 thus belong to
  // elements alone and must be missing from the boundary read.
  for (INT_ i = 1; i + 3 <= 2000; i += 4) {
    g.tet.insert(g.tet.end(), {i, i + 1, i + 2, i + 3});
    ++g.ntet;
  }
  g.surf_id.assign(static_cast<std::size_t>(g.nface()) + 1, 3);
  for (const char *suffix : {"", ".lb8", ".r8", ".b4"}) {
    SCOPED_TRACE(suffix);
    const std::string name = dir.file(std::string("bnd") + suffix + ".ugrid");
    ASSERT_EQ(volext_test::write_grid(name, g, nullptr), 0);
    ReadGrid r;
    r.nbnode = -1;
    ASSERT_EQ(ru3_read_grid_file(name, 0, 1, &r.nbnode, &r.nnode, &r.nquad, &r.ntria, &r.nhex, &r.npyr,
                                 &r.npri, &r.ntet, &r.id, &r.quad, &r.tria, &r.hex, &r.vol_id, &r.pyr, &r.pri,
                                 &r.tet, &r.xyz),
              0);
    // The -1 that asked for the boundary is replaced by the number of boundary nodes, and the node
    // count is cut to the same 500 from the 2000 in the file.
    EXPECT_EQ(r.nbnode, 500);
    EXPECT_EQ(r.nnode, 500);
    EXPECT_EQ(r.ntria, 498);
    EXPECT_EQ(r.nquad, 1);
    EXPECT_EQ(r.ntet + r.npyr + r.npri + r.nhex, 0);
    EXPECT_EQ(r.tet, nullptr);
    EXPECT_EQ(r.vol_id, nullptr);
    expect_same_ints(g.tria, r.tria, 3, "trias");
    expect_same_ints(g.quad, r.quad, 4, "quads");
    const bool four = std::string(suffix) == ".b4";
    // Row 0 and nodes 1 to 500 make 501 rows of three values. The full vector would make the
    // comparison run past the shortened array.
    std::vector<double> first(g.xyz.begin(), g.xyz.begin() + 3 * 501);
    expect_same_reals(first, r.xyz, 3, four, "coordinates");
  }
}

TEST(UgridFile, ReconnectionFlagsOutsideTheirRangeAreClamped)
{
  ScratchDir dir;
  const MixedGrid &g = ugrid_cube4();
  Appended data(g);
  // One value above and one below the range 0 to 7. They come back as 7 and 0, while face 3 shows
  // that a neighbouring flag is left alone. The check is made after the round trip, so it does not
  // tell which side clamps.
  data.rf[1] = 12;
  data.rf[2] = -3;
  const std::vector<INT_> vol_id = g.vol_id();
  for (const char *suffix : {"", ".lb8", ".r4"}) {
    const std::string name = dir.file(std::string("flags") + suffix + ".ugrid");
    ASSERT_EQ(volext_test::write_grid(name, g, &vol_id, &data), 0);
    ReadGrid r;
    ASSERT_EQ(r.read(name, 1), 0) << suffix;
    EXPECT_EQ(r.rf[1], 7) << suffix;
    EXPECT_EQ(r.rf[2], 0) << suffix;
    EXPECT_EQ(r.rf[3], data.rf[3]) << suffix;
  }
}

TEST(UgridFile, WithoutAppendedDataTheFlagsReadAsDefaultsAndMissingVolumeIdsAsZero)
{
  ScratchDir dir;
  const MixedGrid &g = ugrid_cube4();
  const std::string name = dir.file("plain.ugrid");
  ASSERT_EQ(volext_test::write_grid(name, g, nullptr), 0);
  ReadGrid r;
  ASSERT_EQ(r.read(name, 0), 0);
  // The array is made for a grid with elements even when the file holds no IDs, so callers can
  // index it without a test of their own.
  ASSERT_NE(r.vol_id, nullptr);
  for (INT_ e = 1; e <= g.nvol(); ++e)
    ASSERT_EQ(r.vol_id[e], 0);
  EXPECT_EQ(r.bc, nullptr);
}

TEST(UgridFile, ATemporaryGridLeavesNoFileAndReadsBackByName)
{
  ScratchDir dir;
  const MixedGrid &g = ugrid_cube4();
  const std::vector<INT_> vol_id = g.vol_id();
  const std::string name = dir.file("case.tmp.b8.ugrid");
  ASSERT_EQ(volext_test::write_grid(name, g, &vol_id), 0);
  EXPECT_TRUE(dir.empty());
  {
    ReadGrid r;
    ASSERT_EQ(r.read(name), 0);
    ASSERT_EQ(r.nnode, g.nnode);
    expect_same_ints(g.hex, r.hex, 8, "hexes");
    expect_same_reals(g.xyz, r.xyz, 3, false, "coordinates");
  }
  // The data of the temporary grid are closed under the grid name with a plus sign added. The
  // reader in the inner block is gone by then.
  EXPECT_EQ(ug_close_data(name + "+"), 0);
  // A text name is never temporary.
  ASSERT_EQ(volext_test::write_grid(dir.file("case.tmp.ugrid"), g, &vol_id), 0);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"case.tmp.ugrid"});
}

TEST(UgridFile, ANewHeaderDropsASequenceLeftOpenAndSectionsNeedAnOpenFile)
{
  ScratchDir dir;
  const MixedGrid &g = ugrid_cube4();
  auto call = [&](const std::string &name, INT_ task) {
    return ru3_write_grid_file(name, 0, task, 0, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet,
                               g.surf_id.data(), g.quad.data(), g.tria.data(), g.hex.data(), nullptr,
                               g.pyr.data(), g.pri.data(), g.tet.data(), g.xyz.data());
  };
  // Two sections are written and the sequence is left unfinished. The whole write of another name,
  // task 1, then removes the partial file, as the folder listing shows.
  ASSERT_EQ(call(dir.file("left.lb8.ugrid"), -1), 0);
  ASSERT_EQ(call(dir.file("left.lb8.ugrid"), -2), 0);
  ASSERT_EQ(call(dir.file("next.lb8.ugrid"), 1), 0);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"next.lb8.ugrid"});
  CapturedLines lines;
  // A whole write leaves no sequence open behind it, so a later section is refused even though its
  // file exists.
  EXPECT_EQ(call(dir.file("next.lb8.ugrid"), -3), 340);
  EXPECT_EQ(lines.errors(),
            std::vector<std::string>{"*** ERROR 340 : error opening grid file " + dir.file("next.lb8.ugrid") +
                                     ": no sectioned write was begun ***"});
}

TEST(UgridFile, WritingOverAGridKeepsTheOldOneAsBackup)
{
  ScratchDir dir;
  const MixedGrid &g = ugrid_cube4();
  const std::string name = dir.file("case.ugrid");
  write_file(name, "old grid\n");
  ASSERT_EQ(volext_test::write_grid(name, g, nullptr), 0);
  EXPECT_EQ(read_file(name + ".bak"), "old grid\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"case.ugrid", "case.ugrid.bak"}));
}

// The backup replaces a link at its name (the file the link named keeps its
// content) and leaves a folder there as it is, the grid written either way.
TEST(UgridFile, TheBackupNeverWritesThroughALinkOrIntoAFolder)
{
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "folder");
    ScratchDir dir;
    const MixedGrid &g = ugrid_cube4();
    const std::string name = dir.file("case.ugrid"), bak = name + ".bak";
    write_file(name, "old grid\n");
    write_file(dir.file("precious.txt"), "precious\n");
    // The link target is relative and is resolved in the folder of the link, so it names the file
    // written just above. A backup that followed the link would overwrite that file.
    if (link)
      std::filesystem::create_symlink("precious.txt", bak);
    else
      ASSERT_TRUE(std::filesystem::create_directories(bak + "/inside"));
    ASSERT_EQ(volext_test::write_grid(name, g, nullptr), 0);
    EXPECT_NE(read_file(name), "old grid\n");
    EXPECT_EQ(read_file(dir.file("precious.txt")), "precious\n");
    // For the link, the old grid must be found under the backup name. For the folder, the single
    // entry made before the write must still be the only one, so nothing was put inside.
    if (link)
      EXPECT_EQ(read_file(bak), "old grid\n");
    else
      EXPECT_EQ(
          std::distance(std::filesystem::directory_iterator(bak), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"case.ugrid", "case.ugrid.bak", "precious.txt"}));
  }
}

TEST(UgridFile, PythonMeshioReadsEveryEncodingWithTheCountsAndTheVolume)
{
  ScratchDir dir;
  const MixedGrid &g = ugrid_cube4();
  const std::vector<INT_> vol_id = g.vol_id();
  for (const Encoding &e : Encodings) {
    SCOPED_TRACE(e.suffix);
    const std::string name = dir.file(std::string("cube") + e.suffix + ".ugrid");
    ASSERT_EQ(volext_test::write_grid(name, g, &vol_id), 0);
    const volext_test::MeshioReading m = volext_test::read_with_meshio(name);
    VOLEXT_REQUIRE_MESHIO(m);
    ASSERT_EQ(m.status, 0);
    EXPECT_EQ(m.points, g.nnode);
    EXPECT_EQ(m.cells, ug_sprintf("triangle %i;quad %i;tetra %i;pyramid %i;wedge %i;hexahedron %i;", g.ntria,
                                  g.nquad, g.ntet, g.npyr, g.npri, g.nhex));
    // The grid fills a unit cube. The tolerance is wide because the 4-byte forms round the
    // coordinates before meshio adds up the volume.
    EXPECT_NEAR(m.volume, 1.0, 1e-6);
  }
}

TEST(UgridFile, FileTypesOtherThanUgridAndMeshAreRefusedWithTheirLines)
{
  ScratchDir dir;
  const MixedGrid &g = ugrid_cube4();
  {
    // Each case has its own block, so that its captured lines hold the messages of one call and
    // nothing from the case before.
    CapturedLines lines;
    EXPECT_EQ(volext_test::write_grid(dir.file("case.stl"), g, nullptr), 340);
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR 340 : illegal grid file type \".stl\" of " +
                                            dir.file("case.stl") + " ***",
                                        "*** only UGRID and MESH file types are supported ***"}));
  }
  {
    CapturedLines lines;
    ReadGrid r;
    r.nnode = 99;
    EXPECT_EQ(r.read(dir.file("case.stl")), 338);
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR 338 : illegal grid file type \".stl\" of " +
                                            dir.file("case.stl") + " ***",
                                        "*** only UGRID and MESH file types are supported ***"}));
    EXPECT_TRUE(r.all_null());
  }
  {
    // The type is known here but cannot be read, so the cause comes first, without a number, and
    // the numbered line of the front end follows. The .meshb write below fails in the same two
    // steps.
    CapturedLines lines;
    ReadGrid r;
    EXPECT_EQ(r.read(dir.file("case.mesh")), 338);
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR : MESH grid file type is not available ***",
                                        "*** ERROR 338 : error reading grid file " + dir.file("case.mesh") +
                                            " ***"}));
    EXPECT_TRUE(r.all_null());
  }
  {
    CapturedLines lines;
    EXPECT_EQ(volext_test::write_grid(dir.file("case.meshb"), g, nullptr), 340);
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR : MESH grid file type is not available ***",
                                        "*** ERROR 340 : error writing MESH/MESHB grid file ***"}));
  }
  // Text MESH is written without the hook.
  EXPECT_EQ(volext_test::write_grid(dir.file("case.mesh"), g, nullptr), 0);
  EXPECT_GT(read_file(dir.file("case.mesh")).size(), 0u);
}

TEST(UgridFile, TheReportsNameTheFileAndTheCounts)
{
  ScratchDir dir;
  const MixedGrid &g = ugrid_cube4();
  const std::string name = dir.file("cube.lb8.ugrid");
  CapturedLines lines;
  ASSERT_EQ(volext_test::write_grid(name, g, nullptr, nullptr, 1), 0);
  ReadGrid r;
  ASSERT_EQ(r.read(name, 0, 1), 0);
  // Both reports are compared as one list, so order and blank lines count. The name is shown
  // without its folder, and the total number of elements appears in the output report but not in
  // the input report.
  const std::vector<std::string> want{" ",
                                      "RU3      : OUTPUT GRID",
                                      " ",
                                      "RU3      : Grid File Name    = cube.lb8.ugrid",
                                      ug_sprintf("RU3      : Quad Surface Faces=%10i", g.nquad),
                                      ug_sprintf("RU3      : Tria Surface Faces=%10i", g.ntria),
                                      ug_sprintf("RU3      : Nodes             =%10i", g.nnode),
                                      ug_sprintf("RU3      : Total Elements    =%10i", g.nvol()),
                                      ug_sprintf("RU3      : Hex Elements      =%10i", g.nhex),
                                      ug_sprintf("RU3      : Pent_5 Elements   =%10i", g.npyr),
                                      ug_sprintf("RU3      : Pent_6 Elements   =%10i", g.npri),
                                      ug_sprintf("RU3      : Tet Elements      =%10i", g.ntet),
                                      " ",
                                      " ",
                                      "RU3      : INPUT GRID",
                                      " ",
                                      "RU3      : Grid File Name    = cube.lb8.ugrid",
                                      ug_sprintf("RU3      : Quad Surface Faces=%10i", g.nquad),
                                      ug_sprintf("RU3      : Tria Surface Faces=%10i", g.ntria),
                                      ug_sprintf("RU3      : Nodes             =%10i", g.nnode),
                                      ug_sprintf("RU3      : Hex Elements      =%10i", g.nhex),
                                      ug_sprintf("RU3      : Pent_5 Elements   =%10i", g.npyr),
                                      ug_sprintf("RU3      : Pent_6 Elements   =%10i", g.npri),
                                      ug_sprintf("RU3      : Tet Elements      =%10i", g.ntet),
                                      " "};
  EXPECT_EQ(lines.messages(), want);
}
