// The UGRID reader takes a file only when its size (bytes, or items of a
// text file) is one its header counts allow, so that data is never read out
// of step with its counts; and never takes a coordinate that is not a finite
// number. Every refusal names the file and the cause.
#include "ru3_ugrid.h"
#include "ug_test_util.h"
#include "volext_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using fixtures::CapturedLines;
using fixtures::MixedGrid;
using volext_test::ReadGrid;

namespace
{

std::string ul_data(const char *name)
{
  return std::string(AT_TEST_DATA_DIR) + "/" + name;
}

// The lines of a refused read.
std::vector<std::string> ul_refusal(const std::string &name, const std::string &cause)
{
  return {"*** ERROR : error reading UGRID grid file: " + cause + " ***",
          "*** ERROR 338 : error reading grid file " + name + " ***"};
}

// Reads the boundary grid only (Number_of_Bnd_Nodes -1).
int ul_read_boundary(const std::string &name, ReadGrid &r)
{
  r.nbnode = -1;
  return ru3_read_grid_file(name, 0, 0, &r.nbnode, &r.nnode, &r.nquad, &r.ntria, &r.nhex, &r.npyr, &r.npri,
                            &r.ntet, &r.id, &r.quad, &r.tria, &r.hex, &r.vol_id, &r.pyr, &r.pri, &r.tet,
                            &r.xyz);
}

const char *const Two_Tets_Counts = "nodes 5, trias %i, quads 0, tets %i, pyramids 0, prisms 0, hexes 0";
const char *const Cube_Counts = "nodes 141, trias %i, quads 64, tets 96, pyramids 96, prisms 32, hexes 16";

} // namespace

// Header counts made smaller than the data: refused by the full read and by
// the boundary read alike, while the files they were made from read whole.
TEST(UgridLayout, HeaderCountsOutOfStepWithTheDataAreRefused)
{
  const struct {
    const char *file;
    std::string cause;
  } cases[] = {
      // Its 288 bytes happen to fit the grid with the BL count and appended
      // data; read so, its first tet names node 3 twice.
      {"two_tets_header_ntria_1.lb8.ugrid", "tet 1 repeats node 3"},
      {"two_tets_header_ntet_1.lb8.ugrid",
       "the file holds 288 bytes, which fits none of the layouts of its header counts (" +
           ug_sprintf(Two_Tets_Counts, 6, 1) + ": 260, 264, 268, 388, 392, 396)"},
      {"cube_header_ntria_3.ugrid",
       "the file holds 2431 items, which fits none of the layouts of its header counts (" +
           ug_sprintf(Cube_Counts, 3) + ": 1946, 1947, 2187, 2362, 2363, 2603)"},
      // A coordinate line of one item instead of three.
      {"cube_line2_nan_boundary_only.ugrid",
       "the file holds 2429 items, which fits none of the layouts of its header counts (" +
           ug_sprintf(Cube_Counts, 64) + ": 2190, 2191, 2431, 2728, 2729, 2969)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = ul_data(c.file);
    for (const bool boundary : {false, true}) {
      CapturedLines lines;
      ReadGrid r;
      EXPECT_EQ(boundary ? ul_read_boundary(name, r) : r.read(name), 338) << boundary;
      EXPECT_EQ(lines.errors(), ul_refusal(name, c.cause)) << boundary;
      EXPECT_TRUE(r.all_null());
    }
  }
  for (const char *file : {"two_tets.lb8.ugrid", "cube_seed.ugrid"}) {
    ReadGrid whole, boundary;
    EXPECT_EQ(whole.read(ul_data(file)), 0) << file;
    EXPECT_EQ(ul_read_boundary(ul_data(file), boundary), 0) << file;
  }
}

// Every header count one more or one less than the data, in every encoding
// and with or without the volume IDs and appended data: refused, while the
// unchanged file reads.
TEST(UgridLayout, EveryHeaderCountChangedByOneIsRefusedInEveryEncoding)
{
  ScratchDir dir;
  const MixedGrid g = fixtures::mixed_cube(2);
  const std::vector<INT_> vol_id = g.vol_id();
  const volext_test::Appended data(g);
  for (const char *suffix : {"", ".lb8", ".b8", ".lb4", ".lr8", ".r4"})
    for (const int extras : {0, 1, 2}) {
      SCOPED_TRACE(ug_sprintf("%s extras %d", suffix, extras));
      const std::string good = dir.file(ug_sprintf("good%s.ugrid", suffix));
      ASSERT_EQ(
          volext_test::write_grid(good, g, extras >= 1 ? &vol_id : nullptr, extras == 2 ? &data : nullptr),
          0);
      ReadGrid whole;
      ASSERT_EQ(whole.read(good, extras == 2 ? 1 : 0), 0);
      const std::string bytes = read_file(good);
      const std::string bad = dir.file(ug_sprintf("bad%s.ugrid", suffix));
      for (int k = 0; k < 7; ++k)
        for (const int change : {-1, 1}) {
          std::string b = bytes;
          if (*suffix == '\0') {
            // The text header is the first line: rewrite count k.
            std::vector<long> counts(7);
            std::size_t end = 0;
            const char *p = b.c_str();
            for (long &n : counts) {
              char *next = nullptr;
              n = std::strtol(p, &next, 10);
              p = next;
            }
            end = static_cast<std::size_t>(p - b.c_str());
            counts[static_cast<std::size_t>(k)] += change;
            std::string head;
            for (const long n : counts)
              head += (head.empty() ? "" : " ") + std::to_string(n);
            b = head + b.substr(end);
          } else {
            // The binary header: seven ints after a Fortran marker or none.
            const std::size_t at = (std::strstr(suffix, "r") ? 4 : 0) + 4 * static_cast<std::size_t>(k);
            INT_ v = 0;
            std::memcpy(&v, &b[at], 4);
            const bool swapped = std::strstr(suffix, ".b") || std::strstr(suffix, ".r");
            if (swapped)
              v = static_cast<INT_>(__builtin_bswap32(static_cast<std::uint32_t>(v)));
            v += change;
            if (swapped)
              v = static_cast<INT_>(__builtin_bswap32(static_cast<std::uint32_t>(v)));
            std::memcpy(&b[at], &v, 4);
          }
          write_file(bad, b);
          CapturedLines lines;
          ReadGrid r;
          EXPECT_EQ(r.read(bad, extras == 2 ? 1 : 0), 338) << "count " << k << " by " << change;
          ASSERT_EQ(lines.errors().size(), 2u);
          EXPECT_EQ(lines.errors()[1], "*** ERROR 338 : error reading grid file " + bad + " ***");
          EXPECT_TRUE(r.all_null());
        }
    }
}

// NaN and infinities, in text and binary, are refused with the node and the
// coordinate; a large finite value is not the reader's to refuse.
TEST(UgridLayout, CoordinatesThatAreNotFiniteAreRefusedWithTheirNode)
{
  ScratchDir dir;
  const std::string nan_text = read_file(ul_data("coord_one_node_nan.ugrid"));
  const std::size_t at = nan_text.find("\nnan ");
  ASSERT_NE(at, std::string::npos);
  const struct {
    const char *word, *shown;
  } words[] = {{"nan", "nan"}, {"-nan", "-nan"}, {"inf", "inf"}, {"-inf", "-inf"}, {"infinity", "inf"}};
  for (const auto &w : words) {
    SCOPED_TRACE(w.word);
    const std::string name = dir.file("coord.ugrid");
    write_file(name, nan_text.substr(0, at + 1) + w.word + nan_text.substr(at + 4));
    CapturedLines lines;
    ReadGrid r;
    EXPECT_EQ(r.read(name), 338);
    EXPECT_EQ(lines.errors(),
              ul_refusal(name, ug_sprintf("coordinate 1 of node 6 is not finite (%s)", w.shown)));
  }
  const std::string large = dir.file("large.ugrid");
  write_file(large, nan_text.substr(0, at + 1) + "1e+308" + nan_text.substr(at + 4));
  ReadGrid r;
  EXPECT_EQ(r.read(large), 0);

  const MixedGrid g = fixtures::kuhn_grid(2);
  const struct {
    const char *suffix;
    int node, coordinate;
    double value;
    const char *shown;
  } binary[] = {{".lb8", 4, 2, std::numeric_limits<double>::quiet_NaN(), "nan"},
                {".b4", g.nnode, 3, std::numeric_limits<double>::infinity(), "inf"},
                {".lr8", 1, 1, -std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto &b : binary) {
    SCOPED_TRACE(b.suffix);
    MixedGrid h = g;
    h.xyz[3 * static_cast<std::size_t>(b.node) + static_cast<std::size_t>(b.coordinate) - 1] = b.value;
    const std::string name = dir.file(std::string("coord") + b.suffix + ".ugrid");
    ASSERT_EQ(volext_test::write_grid(name, h, nullptr), 0);
    for (const bool boundary : {false, true}) {
      CapturedLines lines;
      ReadGrid r2;
      EXPECT_EQ(boundary ? ul_read_boundary(name, r2) : r2.read(name), 338);
      EXPECT_EQ(lines.errors(), ul_refusal(name, ug_sprintf("coordinate %d of node %d is not finite (%s)",
                                                            b.coordinate, b.node, b.shown)));
      EXPECT_TRUE(r2.all_null());
    }
  }
}

// A file that cannot be opened is named with the reason.
TEST(UgridLayout, AFileThatCannotBeOpenedIsNamedWithTheReason)
{
  ScratchDir dir;
  const std::string name = dir.file("missing.lb8.ugrid");
  CapturedLines lines;
  ReadGrid r;
  EXPECT_EQ(r.read(name), 338);
  EXPECT_EQ(lines.errors(), std::vector<std::string>{"*** ERROR 338 : error opening grid file " + name +
                                                     ": No such file or directory ***"});
}

// The appended data come back whole whichever optional sections come before
// them: volume IDs written or not, asked for or not, and on a surface grid
// (whose Fortran file may hold an empty record of IDs).
TEST(UgridLayout, AppendedDataFollowWhateverSectionsTheFileHolds)
{
  ScratchDir dir;
  const MixedGrid cube = fixtures::mixed_cube(2);
  const MixedGrid surface = fixtures::cube_surface(2);
  for (const MixedGrid *g : {&cube, &surface}) {
    const std::vector<INT_> vol_id = g->vol_id();
    const volext_test::Appended data(*g);
    for (const char *suffix : {"", ".lb8", ".r4", ".lr8"})
      for (const bool written : {false, true})
        for (const bool asked : {false, true}) {
          SCOPED_TRACE(ug_sprintf("%s nvol %d%s%s", suffix, g->nvol(), written ? " IDs written" : "",
                                  asked ? " IDs asked" : ""));
          const std::string name = dir.file(ug_sprintf("g%s.ugrid", suffix));
          ASSERT_EQ(volext_test::write_grid(name, *g, written ? &vol_id : nullptr, &data), 0);
          ReadGrid r;
          ASSERT_EQ(ru3_read_grid_file2(name, 0, 1, asked ? 1 : 0, 0, &r.nbnode, &r.nnode, &r.nquad, &r.ntria,
                                        &r.nhex, &r.npyr, &r.npri, &r.ntet, &r.bc, &r.id, &r.rf, &r.quad,
                                        &r.tria, &r.hex, &r.vol_id, &r.pyr, &r.pri, &r.tet, &r.xyz,
                                        &r.spacing, &r.thickness),
                    0);
          for (INT_ f = 1; f <= g->nface(); ++f) {
            ASSERT_EQ(r.bc[f], data.bc[static_cast<std::size_t>(f)]) << "face " << f;
            ASSERT_EQ(r.rf[f], data.rf[static_cast<std::size_t>(f)]) << "face " << f;
          }
          for (INT_ i = 1; i <= g->nnode; ++i)
            ASSERT_NEAR(r.thickness[i], data.thickness[static_cast<std::size_t>(i)], 1e-6) << "node " << i;
          if (asked && g->nvol() > 0) {
            for (INT_ e = 1; e <= g->nvol(); ++e)
              ASSERT_EQ(r.vol_id[e], written ? vol_id[static_cast<std::size_t>(e)] : 0) << "element " << e;
          }
        }
  }
}
