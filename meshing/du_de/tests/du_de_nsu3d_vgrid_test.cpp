// NSU3D column files and VGRID grids with their side files.
#include "du_de_test_util.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{

using du_de_test::Bytes;

// A grid of n tets on nodes 1..n+1 (node numbers only: the writers do not
// look at shapes) and no boundary faces.
fixtures::MixedGrid nv_tets(int n)
{
  fixtures::MixedGrid g;
  for (int i = 1; i <= n + 1; ++i)
    g.add_node(i, 0.5 * i, -i);
  for (int e = 1; e <= n; ++e) {
    g.tet.insert(g.tet.end(), {e, e + 1, e % n + 1, (e + 1) % n + 1});
    ++g.ntet;
  }
  return g;
}

TEST(DuDeNsu3d, TextColumnsEndTheirLinesAtTwentyValues)
{
  ScratchDir dir;
  const fixtures::MixedGrid g = nv_tets(20);
  ASSERT_EQ(du_de_test::write(dir.file("t.mcell"), g), 0);
  const std::vector<std::string> t = du_de_test::lines_of(dir.file("t.mcell"));
  // Counts, four tet columns of 20 (one line each), three coordinate
  // columns of 21 (two lines each), no faces, no tags, "1 1" and a blank.
  ASSERT_EQ(t.size(), 2u + 4u + 6u + 2u);
  EXPECT_EQ(t[0], "20 0 0 0");
  EXPECT_EQ(t[1], "21 0 0 0 1 1 0");
  std::string first;
  for (int e = 1; e <= 20; ++e)
    first += std::to_string(e) + " ";
  EXPECT_EQ(t[2], first);
  EXPECT_EQ(t[6].substr(0, 6), "1 2 3 ");
  EXPECT_EQ(t[7], "21 ");
  EXPECT_EQ(t[8].substr(0, 10), "0.5 1 1.5 ");
  EXPECT_EQ(t[12], "1 1");
  EXPECT_EQ(t[13], "");
}

TEST(DuDeNsu3d, TagsAreRenumberedAndFortranRecordsCountTheirBytes)
{
  ScratchDir dir;
  fixtures::MixedGrid g = fixtures::kuhn_grid(1); // 6 tets, 12 trias
  for (INT_ f = 1; f <= g.ntria; ++f)
    g.surf_id[f] = f <= 6 ? 10 : 20;
  ASSERT_EQ(du_de_test::write(dir.file("k.mcell"), g), 0);
  const std::vector<std::string> t = du_de_test::lines_of(dir.file("k.mcell"));
  EXPECT_EQ(t[1], ug_sprintf("%i 12 0 2 1 1 0", g.nnode));
  // Item 12: two ones, then "1 1".
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(t.end() - 4, t.end()),
            (std::vector<std::string>{"1 ", "1 ", "1 1", ""}));
  EXPECT_NE(std::find(t.begin(), t.end(), "1 1 1 1 1 1 2 2 2 2 2 2 "), t.end());

  const std::string name = dir.file("k.r4.mcell");
  ASSERT_EQ(du_de_test::write(name, g), 0);
  const Bytes b(name, true);
  std::size_t at = 0;
  std::vector<std::int32_t> lengths;
  while (at + 4 <= b.size()) {
    const std::int32_t n = b.i4(at);
    ASSERT_EQ(b.i4(at + 4 + static_cast<std::size_t>(n)), n) << at;
    lengths.push_back(n);
    at += 8 + static_cast<std::size_t>(n);
  }
  EXPECT_EQ(at, b.size());
  const std::int32_t nn = g.nnode;
  std::vector<std::int32_t> want = {16, 28, 24, 24, 24, 24, 4 * nn, 4 * nn, 4 * nn, 48, 48, 48, 48, 48};
  for (int k = 0; k < 6; ++k)
    want.push_back(48); // real zero columns of 4 bytes
  want.push_back(8);    // two ones
  want.push_back(8);    // 1, 1
  EXPECT_EQ(lengths, want);
  EXPECT_EQ(b.i4(4), 6);
}

TEST(DuDeVgrid, GridRecordsSideFilesAndBackups)
{
  ScratchDir dir;
  const fixtures::MixedGrid g = fixtures::kuhn_grid(2); // 48 tets
  const std::string case_name = dir.file("v");
  write_file(case_name + ".bc", "earlier");
  for (const INT_ nbl : {0, 10}) {
    SCOPED_TRACE(nbl);
    FILE *f = std::fopen(dir.file("v.cogsg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ug_set_byte_order(1);
    std::vector<INT_> ids = g.surf_id;
    ids[1] = 9;
    EXPECT_EQ(du_de_write_vgrid(f, case_name, g.nnode, g.ntria, 5, nbl, ids.data(), g.tria.data(),
                                g.tet.data(), g.xyz.data()),
              0);
    std::fclose(f);
    const Bytes b(dir.file("v.cogsg"), true);
    EXPECT_EQ(b.i4(0), 112);
    INT_ top = 0;
    for (int k = 0; k < 4 * std::min<INT_>(nbl, 5); ++k)
      top = std::max(top, g.tet[4 + k]);
    EXPECT_EQ(b.i4(20), top);
    EXPECT_EQ(b.i4(24), std::min<INT_>(nbl, 5));
    EXPECT_EQ(b.r8(28), -1.0);
    EXPECT_EQ(b.i4(4 + 112), 112);
    EXPECT_EQ(b.i4(120), 24 * g.nnode);
    EXPECT_EQ(b.size(), 120u + 8u + 24u * static_cast<std::size_t>(g.nnode));
    const std::vector<std::string> bc = du_de_test::lines_of(case_name + ".bc");
    EXPECT_EQ(bc[0], ug_sprintf("%i %i 7 %i", g.ntria, 26, nbl > 0 ? 2 : 1));
    EXPECT_EQ(bc[1], "Triangle    Surface Patch        Nodes");
    EXPECT_EQ(bc[2], ug_sprintf("1 9 %i %i %i", g.tria[3], g.tria[4], g.tria[5]));
    const std::vector<std::string> mapbc = du_de_test::lines_of(case_name + ".mapbc");
    ASSERT_EQ(mapbc.size(), 11u);
    EXPECT_EQ(mapbc[1], "# " + case_name);
    EXPECT_EQ(std::vector<std::string>(mapbc.begin() + 4, mapbc.end()),
              (std::vector<std::string>{"1 0", "2 0", "3 0", "4 0", "5 0", "6 0", "9 0"}));
  }
  EXPECT_EQ(du_de_test::lines_of(case_name + ".bc.bak")[0], ug_sprintf("%i 26 7 1", g.ntria));
}

} // namespace
