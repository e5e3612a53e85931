// Cobalt face-based grid files: the record layout, the side order and the
// face count per cell.
#include "du_de_face_grid.h"
#include "du_de_test_util.h"

#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{

using du_de_test::Bytes;

// Surface ID 7 everywhere but the second face: one tet as in the family's
// examples, with coordinates that make it positive.
fixtures::MixedGrid cobalt_tet()
{
  fixtures::MixedGrid g = du_de_face_test::xf_grid({{1, 2, 3, 4}}, {}, {}, du_de_face_test::xf_id_seven);
  g.xyz = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  return g;
}

TEST(DuDeCobalt, OneTetRecordsAndSidesInFlagOrder)
{
  ScratchDir dir;
  const fixtures::MixedGrid g = cobalt_tet();
  const std::string name = dir.file("tet.cobalt.grd");
  ASSERT_EQ(du_de_test::write(name, g), 0);
  const Bytes b(name, true);
  ASSERT_EQ(b.size(), 20u + 28u + 4 * 32u + 4 * 32u);
  const std::vector<std::int32_t> head = {12, 3, 1, 1, 12, 20, 4, 4, 1, 4, 6, 20};
  for (std::size_t k = 0; k < head.size(); ++k)
    EXPECT_EQ(b.i4(4 * k), head[k]) << k;
  EXPECT_EQ(b.r8(48 + 4 + 8), 0.0);
  EXPECT_EQ(b.r8(48 + 32 + 4), 1.0); // x of node 2
  std::set<std::vector<INT_>> seen;
  for (int f = 0; f < 4; ++f) {
    const std::size_t at = 176 + 32 * static_cast<std::size_t>(f);
    EXPECT_EQ(b.i4(at), 24);
    EXPECT_EQ(b.i4(at + 4), 3);
    const std::vector<INT_> nodes = {b.i4(at + 8), b.i4(at + 12), b.i4(at + 16)};
    EXPECT_TRUE(std::is_sorted(nodes.begin(), nodes.end()));
    seen.insert(nodes);
    // The boundary tria's own order: an odd permutation of the ascending
    // nodes runs against them, and then the cell's side comes first.
    const INT_ *t = nullptr;
    for (INT_ k = 1; k <= g.ntria; ++k) {
      std::vector<INT_> v(g.tria.begin() + 3 * k, g.tria.begin() + 3 * k + 3);
      std::sort(v.begin(), v.end());
      if (v == nodes)
        t = g.tria.data() + 3 * k;
    }
    ASSERT_NE(t, nullptr);
    const bool odd =
        !(t[0] < t[1] && t[1] < t[2]) && !(t[1] < t[2] && t[2] < t[0]) && !(t[2] < t[0] && t[0] < t[1]);
    EXPECT_EQ(b.i4(at + 20), odd ? 1 : -7) << f;
    EXPECT_EQ(b.i4(at + 24), odd ? -7 : 1) << f;
    EXPECT_EQ(b.i4(at + 28), 24);
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST(DuDeCobalt, PatchesCountDistinctIdsAndSplitFacesRaiseTheFacesPerCell)
{
  ScratchDir dir;
  fixtures::MixedGrid g = cobalt_tet();
  g.surf_id = {0, 1, 2, 5, 5};
  ASSERT_EQ(du_de_test::write(dir.file("ids.cobalt.grd"), g), 0);
  EXPECT_EQ(Bytes(dir.file("ids.cobalt.grd"), true).i4(12), 3);

  // The mixed cube: a hex under two prisms' trias has seven faces.
  const fixtures::MixedGrid cube = fixtures::mixed_cube(4);
  const std::string name = dir.file("cube.cobalt.grd");
  ASSERT_EQ(du_de_test::write(name, cube), 0);
  const Bytes b(name, true);
  EXPECT_EQ(b.i4(12), 6);
  EXPECT_EQ(b.i4(24), cube.nnode);
  EXPECT_EQ(b.i4(32), cube.nvol());
  EXPECT_EQ(b.i4(40), 7);
  // Tria faces first, then quads, each face's sides a pair of one cell
  // and another cell or a surface, every cell met by its faces.
  const std::int32_t nface = b.i4(28);
  std::size_t at = 48 + 32 * static_cast<std::size_t>(cube.nnode);
  bool quads = false;
  std::vector<int> met(static_cast<std::size_t>(cube.nvol()) + 1, 0);
  for (std::int32_t f = 0; f < nface; ++f) {
    const std::int32_t n = b.i4(at + 4);
    ASSERT_TRUE(n == 3 || (n == 4)) << f;
    if (n == 4)
      quads = true;
    EXPECT_FALSE(quads && n == 3) << f;
    const std::int32_t s1 = b.i4(at + 8 + 4 * n), s2 = b.i4(at + 12 + 4 * n);
    EXPECT_TRUE(s1 > 0 || s2 > 0) << f;
    for (std::int32_t s : {s1, s2})
      if (s > 0)
        ++met[s];
    at += 4 * (n + 5);
  }
  EXPECT_EQ(at, b.size());
  EXPECT_TRUE(std::none_of(met.begin() + 1, met.end(), [](int m) { return m < 4; }));
}

TEST(DuDeCobalt, SurfaceIdZeroIsRefusedWithoutAFile)
{
  ScratchDir dir;
  fixtures::MixedGrid g = cobalt_tet();
  g.surf_id[3] = 0;
  fixtures::CapturedLines lines;
  EXPECT_EQ(du_de_test::write(dir.file("bad.cobalt.grd"), g), 615);
  EXPECT_EQ(lines.errors(), (std::vector<std::string>{
                                "*** ERROR 348 : error extracting cell faces ***",
                                "*** boundary face 3 has surface ID 0; surface IDs must be 1 or more ***",
                                "*** ERROR : unable to extract faces for COBALT grid file ***"}));
  EXPECT_TRUE(dir.entries().empty());
}

} // namespace
