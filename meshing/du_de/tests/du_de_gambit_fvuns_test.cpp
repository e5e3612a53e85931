// GAMBIT neutral files and FieldView unstructured grids: layouts, the
// refusals, and VTK's reading of the GAMBIT file.
#include "du_de_face_grid.h"
#include "du_de_test_util.h"
#include "du_de_vtk_util.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

namespace
{

using du_de_test::Bytes;

// One positive tet with the given surface IDs on its four boundary trias.
fixtures::MixedGrid gf_tet(std::vector<INT_> ids)
{
  fixtures::MixedGrid g = du_de_face_test::xf_grid({{1, 2, 3, 4}}, {}, {}, du_de_face_test::xf_id_one);
  g.xyz = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  ids.insert(ids.begin(), 0);
  g.surf_id = ids;
  return g;
}

// One unit hex 1..8 with its six boundary quads (ID 1).
fixtures::MixedGrid gf_hex()
{
  fixtures::MixedGrid g =
      du_de_face_test::xf_grid({}, {}, {{1, 2, 3, 4, 5, 6, 7, 8}}, du_de_face_test::xf_id_one);
  g.xyz = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  return g;
}

std::vector<std::string> gf_lines_from(const std::vector<std::string> &lines, const std::string &first,
                                       std::size_t count)
{
  const auto it = std::find(lines.begin(), lines.end(), first);
  if (it == lines.end() || static_cast<std::size_t>(lines.end() - it) < count)
    return {};
  return std::vector<std::string>(it, it + static_cast<std::ptrdiff_t>(count));
}

TEST(DuDeGambit, ControlElementsGroupsAndBoundarySets)
{
  ScratchDir dir;
  ASSERT_EQ(du_de_test::write(dir.file("t.gambit"), gf_tet({3, 7, 3, 7})), 0);
  const std::vector<std::string> t = du_de_test::lines_of(dir.file("t.gambit"));
  ASSERT_GT(t.size(), 8u);
  EXPECT_EQ(t[0], "        CONTROL INFO 1.2.1");
  EXPECT_EQ(t[1], "** GAMBIT NEUTRAL FILE");
  EXPECT_EQ(t[3], "PROGRAM:                           DU_DE     VERSION:   1.00");
  EXPECT_EQ(t[5], "     NUMNP     NELEM     NGRPS    NBSETS     NDCFD     NDFVL");
  EXPECT_EQ(t[6], "         4         1         1         2         3         3");
  EXPECT_EQ(gf_lines_from(t, "      ELEMENTS/CELLS 1.2.1", 9),
            (std::vector<std::string>{
                "      ELEMENTS/CELLS 1.2.1", "       1  6  4        1       2       3       4",
                "ENDOFSECTION", "       ELEMENT GROUP 1.2.1",
                "GROUP:          1 ELEMENTS:          1 MATERIAL:          2 NFLAGS:          1",
                "                           fluid", "       0", "       1", "ENDOFSECTION"}));
  // Sets for IDs 3 and 7 only, each face on element 1 (a tet, type 6).
  const auto first = gf_lines_from(t, " BOUNDARY CONDITIONS 1.2.1", 5);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[1], "BOUNDARY SURFACE         3 TRIAS         1         2         0         0");
  EXPECT_EQ(first[2].substr(0, 15), "         1    6");
  EXPECT_EQ(first[4], "ENDOFSECTION");
  EXPECT_EQ(std::count(t.begin(), t.end(), " BOUNDARY CONDITIONS 1.2.1"), 2);
  EXPECT_NE(std::find(t.begin(), t.end(),
                      "BOUNDARY SURFACE         7 TRIAS         1         2         0         0"),
            t.end());

  ASSERT_EQ(du_de_test::write(dir.file("h.gambit"), gf_hex()), 0);
  const std::vector<std::string> h = du_de_test::lines_of(dir.file("h.gambit"));
  EXPECT_EQ(
      gf_lines_from(h, "      ELEMENTS/CELLS 1.2.1", 3),
      (std::vector<std::string>{"      ELEMENTS/CELLS 1.2.1",
                                "       1  4  8        1       2       4       3       5       6       8",
                                "                      7"}));
}

TEST(DuDeGambit, SurfaceGridFailsAfterTheElementSectionWithoutAFile)
{
  ScratchDir dir;
  fixtures::CapturedLines lines;
  EXPECT_EQ(du_de_test::write(dir.file("s.gambit"), du_de_test::surface_of(gf_tet({1, 1, 1, 1}))), 615);
  EXPECT_EQ(lines.errors(), std::vector<std::string>{"*** ERROR : unable to find GAMBIT boundary faces ***"});
  EXPECT_TRUE(dir.entries().empty());
}

TEST(DuDeGambit, VtkReadsTheCubeWithoutComplaint)
{
  ScratchDir dir;
  const fixtures::MixedGrid g = fixtures::mixed_cube(4);
  ASSERT_EQ(du_de_test::write(dir.file("cube.gambit"), g), 0);
  const du_de_test::VtkReading r = du_de_test::vtk_read("gambit", dir.file("cube.gambit"));
  DU_DE_REQUIRE_VTK(r);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.cells, g.nvol());
  EXPECT_EQ(r.points, g.nnode);
  EXPECT_NEAR(r.volume, 1.0, 1e-9) << r.output;
  EXPECT_EQ(r.messages, 0) << r.output;
}

TEST(DuDeFvuns, AsciiTableNodesFacesByIdAndElements)
{
  ScratchDir dir;
  ASSERT_EQ(du_de_test::write(dir.file("t.fvuns"), gf_tet({2, 5, 2, 5})), 0);
  const std::vector<std::string> t = du_de_test::lines_of(dir.file("t.fvuns"));
  const std::vector<std::string> head = {"FIELDVIEW_Grids 3 0",
                                         "Grids 1",
                                         "Boundary Table 5",
                                         "0 0 1 patch  1",
                                         "0 0 1 patch  2",
                                         "0 0 1 patch  3",
                                         "0 0 1 patch  4",
                                         "0 0 1 patch  5",
                                         "Nodes 4",
                                         "0.000000 0.000000 0.000000"};
  ASSERT_GT(t.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 10), head);
  const auto faces = gf_lines_from(t, "Boundary Faces 4", 7);
  ASSERT_EQ(faces.size(), 7u);
  const fixtures::MixedGrid g = gf_tet({2, 5, 2, 5});
  const auto face = [&](int f) {
    return ug_sprintf("%i 3 %i %i %i", g.surf_id[f], g.tria[3 * f], g.tria[3 * f + 1], g.tria[3 * f + 2]);
  };
  EXPECT_EQ(faces[1], face(1));
  EXPECT_EQ(faces[2], face(3));
  EXPECT_EQ(faces[3], face(2));
  EXPECT_EQ(faces[4], face(4));
  EXPECT_EQ(faces[5], "Elements");
  EXPECT_EQ(faces[6], "1 1 1 2 3 4");
}

TEST(DuDeFvuns, BinaryMagicNamesEmptyHeadersAndTheDegenerateTet)
{
  ScratchDir dir;
  const fixtures::MixedGrid s = du_de_test::surface_of(gf_tet({2, 5, 2, 7}));
  const std::string name = dir.file("s.lb4.fvuns");
  ASSERT_EQ(du_de_test::write(name, s), 0);
  const Bytes b(name, false);
  EXPECT_EQ(b.i4(0), 66051);
  EXPECT_EQ(b.raw().substr(4, 10), std::string("FIELDVIEW\0", 10));
  const std::vector<std::int32_t> version = {3, 0, 1, 0, 1, 7};
  for (std::size_t k = 0; k < version.size(); ++k)
    EXPECT_EQ(b.i4(84 + 4 * k), version[k]) << k;
  std::size_t at = 108;
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(b.i4(at), 0);
    EXPECT_EQ(b.i4(at + 4), 1);
    EXPECT_EQ(b.raw().substr(at + 8, 80), "patch  " + std::to_string(i) + std::string(72, '\0'));
    at += 88;
  }
  EXPECT_EQ(b.i4(at), 1001);
  EXPECT_EQ(b.i4(at + 4), 4);
  EXPECT_EQ(b.r4(at + 8 + 4), 1.0f); // x of node 2
  at += 8 + 12 * 4;
  // Trias only: one header per ID, those without trias counting 0.
  const int counts[8] = {0, 0, 2, 0, 0, 1, 0, 1};
  for (int j = 1; j <= 7; ++j) {
    EXPECT_EQ(b.i4(at), 1002) << j;
    EXPECT_EQ(b.i4(at + 4), j);
    EXPECT_EQ(b.i4(at + 8), counts[j]);
    at += 12 + 16 * static_cast<std::size_t>(counts[j]);
  }
  const std::vector<std::int32_t> tail = {1003, 1, 0, 0, 0, 1 << 18, 1, 1, 1, 1};
  for (std::size_t k = 0; k < tail.size(); ++k)
    EXPECT_EQ(b.i4(at + 4 * k), tail[k]) << k;
  EXPECT_EQ(at + 4 * tail.size(), b.size());
  EXPECT_EQ(fv_encode_elem_header(2, nullptr), 4 << 18);
  const INT_ walls[6] = {1, 0, 0, 0, 0, 7};
  EXPECT_EQ(fv_encode_elem_header(2, walls), (4 << 18) | 1 | (7 << 15));
  const INT_ bad[6] = {8, 0, 0, 0, 0, 0};
  EXPECT_EQ(fv_encode_elem_header(2, bad), 0);
  EXPECT_EQ(fv_encode_elem_header(5, nullptr), 0);
}

TEST(DuDeFvuns, SurfaceIdBelowOneIsRefusedBeforeWriting)
{
  ScratchDir dir;
  fixtures::CapturedLines lines;
  EXPECT_EQ(du_de_test::write(dir.file("z.fvuns"), gf_tet({1, 0, 1, 1})), 615);
  EXPECT_EQ(lines.errors(), std::vector<std::string>{
                                "*** ERROR : surface IDs must be 1 or more for Fieldview unstructured ***"});
  EXPECT_TRUE(dir.entries().empty());
}

} // namespace
