// Byte and line layouts of the writers whose formats no outside reader on
// the machine takes (Cart3D TRI, FGRID, CFD++), and the details of the
// others that a reader would not show (NASTRAN marks and comment blocks,
// POLY numbering, TetGen precision, STL solids and sizes).
#include "du_de.h"
#include "du_de_test_util.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using du_de_test::Bytes;
using du_de_test::lines_of;
using fixtures::CapturedLines;
using fixtures::MixedGrid;

namespace
{

// A small closed surface whose boundary nodes are NOT numbered first: an
// interior node 1, then the corners of a tetrahedron's four faces.
MixedGrid ly_interior_first()
{
  MixedGrid g;
  g.add_node(0.25, 0.25, 0.25); // interior
  g.add_node(0, 0, 0);
  g.add_node(1, 0, 0);
  g.add_node(0, 1, 0);
  g.add_node(0, 0, 1);
  const INT_ faces[4][3] = {{2, 4, 3}, {2, 3, 5}, {2, 5, 4}, {3, 4, 5}};
  for (const auto &f : faces) {
    g.tria.insert(g.tria.end(), f, f + 3);
    g.tria_ids.push_back(g.ntria % 2 + 1);
    ++g.ntria;
  }
  g.surf_id = g.face_ids();
  return g;
}

TEST(DuDeLayout, Cart3dTextNumbersTheTriasNodesFromOneEvenWhenInteriorNodesComeFirst)
{
  ScratchDir dir;
  const MixedGrid g = ly_interior_first();
  ASSERT_EQ(du_de_test::write(dir.file("s.tri"), g), 0);
  const std::vector<std::string> l = lines_of(dir.file("s.tri"));
  ASSERT_EQ(l.size(), 1u + 4 + 4 + 4);
  EXPECT_EQ(l[0], "4 4");
  EXPECT_EQ(l[1], "0 0 0");
  EXPECT_EQ(l[4], "0 0 1");
  // Stored tria (2, 4, 3) refers to file nodes (1, 3, 2).
  EXPECT_EQ(l[5], "1 3 2");
  EXPECT_EQ(l[8], "2 3 4");
  EXPECT_EQ(l[9], "1");
  EXPECT_EQ(l[10], "2");
}

TEST(DuDeLayout, Cart3dFortranRecordsHoldCountsCoordinatesTriasAndIds)
{
  ScratchDir dir;
  const MixedGrid g = fixtures::kuhn_grid(2);
  INT_ nb = 0;
  for (const auto &[suffix, real] : {std::pair{".r8", 8}, std::pair{".r4", 4}}) {
    SCOPED_TRACE(suffix);
    const std::string name = dir.file(std::string("k") + suffix + ".tri");
    ASSERT_EQ(du_de_test::write(name, g), 0);
    const Bytes b(name, true);
    nb = b.i4(4);
    EXPECT_EQ(b.i4(0), 8);
    EXPECT_EQ(b.i4(8), g.ntria);
    EXPECT_EQ(b.i4(12), 8);
    std::size_t at = 16;
    for (const std::int64_t bytes :
         {std::int64_t{3} * real * nb, std::int64_t{12} * g.ntria, std::int64_t{4} * g.ntria}) {
      EXPECT_EQ(b.i4(at), bytes);
      EXPECT_EQ(b.i4(at + 4 + static_cast<std::size_t>(bytes)), bytes);
      at += 8 + static_cast<std::size_t>(bytes);
    }
    EXPECT_EQ(b.size(), at);
  }
  EXPECT_EQ(nb, 26); // the 3x3x3 lattice less its centre node
}

TEST(DuDeLayout, FgridTextPutsFiveValuesToALineAndHasNoTetSectionWithoutTets)
{
  ScratchDir dir;
  MixedGrid g;
  for (int i = 0; i < 7; ++i)
    g.add_node(i, 10 + i, 20 + i);
  g.tria = {0, 0, 0, 1, 2, 3, 4, 5, 6};
  g.ntria = 2;
  g.surf_id = {0, 4, 9};
  const std::string name = dir.file("g.fgrid");
  FILE *f = std::fopen(name.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(du_de_write_fgrid(f, 1, g.nnode, g.ntria, 0, g.surf_id.data(), g.tria.data(), g.tet.data(),
                              g.xyz.data()),
            0);
  std::fclose(f);
  EXPECT_EQ(lines_of(name),
            (std::vector<std::string>{"7 2 0", "0 1 2 3 4", "5 6", "10 11 12 13 14", "15 16",
                                      "20 21 22 23 24", "25 26", "1 2 3", "4 5 6", "4", "9"}));
}

TEST(DuDeLayout, FgridBinaryIsOneCountRecordAndOneDataRecord)
{
  ScratchDir dir;
  const MixedGrid g = fixtures::kuhn_grid(2);
  const std::string name = dir.file("k.lr4.fgrid");
  ASSERT_EQ(du_de_test::write(name, g), 0);
  const Bytes b(name, false);
  EXPECT_EQ(b.i4(0), 12);
  EXPECT_EQ(b.i4(4), g.nnode);
  EXPECT_EQ(b.i4(8), g.ntria);
  EXPECT_EQ(b.i4(12), g.ntet);
  const std::int64_t bytes = 12LL * g.nnode + 16LL * (g.ntria + g.ntet);
  EXPECT_EQ(b.i4(20), bytes);
  EXPECT_EQ(b.i4(24 + static_cast<std::size_t>(bytes)), bytes);
  EXPECT_EQ(b.size(), 28 + static_cast<std::size_t>(bytes));
  EXPECT_EQ(b.i4(16), 12);
  EXPECT_EQ(b.r4(28), 0.5f); // x of node 2, as a float
}

TEST(DuDeLayout, BinaryStlHoldsEightyFourBytesAndFiftyPerFacet)
{
  ScratchDir dir;
  MixedGrid g;
  for (int i = 0; i < 10; ++i)
    g.add_node(i, i * i, 1);
  for (INT_ t = 0; t < 10; ++t) {
    g.tria.insert(g.tria.end(), {1 + t % 8, 2 + t % 8, 3 + t % 8});
    g.tria_ids.push_back(1);
    ++g.ntria;
  }
  for (INT_ q = 0; q < 5; ++q) {
    g.quad.insert(g.quad.end(), {1 + q, 2 + q, 3 + q, 4 + q});
    g.quad_ids.push_back(3);
    ++g.nquad;
  }
  g.surf_id = g.face_ids();
  const std::string name = dir.file("s.lb4.stl");
  ASSERT_EQ(du_de_test::write(name, g), 0);
  const Bytes b(name, false);
  EXPECT_EQ(b.size(), 84u + 20u * 50u);
  EXPECT_EQ(b.raw().substr(0, 80), "DU_DE" + std::string(75, ' '));
  EXPECT_EQ(b.i4(80), 20);

  ASSERT_EQ(du_de_test::write(dir.file("s.stl"), g), 0);
  std::vector<std::string> solids;
  for (const std::string &l : lines_of(dir.file("s.stl")))
    if (l.rfind("solid", 0) == 0 || l.rfind("endsolid", 0) == 0)
      solids.push_back(l);
  EXPECT_EQ(solids, (std::vector<std::string>{"solid ID1", "endsolid", "solid ID3", "endsolid"}));
}

TEST(DuDeLayout, StlNormalsAreUnitAndAFlatFacetGetsZeroNotNan)
{
  ScratchDir dir;
  MixedGrid g;
  g.add_node(0, 0, 0);
  g.add_node(1, 0, 0);
  g.add_node(0, 1, 0);
  g.add_node(2, 0, 0);
  g.tria = {0, 0, 0, 1, 2, 3, 1, 2, 4};
  g.ntria = 2;
  g.surf_id = {0, 1, 1};
  ASSERT_EQ(du_de_test::write(dir.file("n.stl"), g), 0);
  const std::vector<std::string> l = lines_of(dir.file("n.stl"));
  EXPECT_EQ(l[1], " facet normal 0 0 1");
  EXPECT_EQ(l[8], " facet normal 0 0 0");
  EXPECT_EQ(read_file(dir.file("n.stl")).find("nan"), std::string::npos);
  // 0.1 as the float nearest to it, to 15 digits.
  g.xyz[3 * 2] = 0.1;
  ASSERT_EQ(du_de_test::write(dir.file("p.stl"), g), 0);
  EXPECT_EQ(lines_of(dir.file("p.stl"))[4], "   vertex 0.100000001490116 0 0");
}

TEST(DuDeLayout, NastranMarksCountersAndCommentBlocks)
{
  ScratchDir dir;
  const MixedGrid k = fixtures::kuhn_grid(10);
  ASSERT_GE(k.nnode, 1296);
  ASSERT_EQ(du_de_test::write(dir.file("k.bdf"), k), 0);
  const std::string text = read_file(dir.file("k.bdf"));
  for (const auto &[node, digits] : {std::pair{1, "000001"}, std::pair{35, "00000Z"}, std::pair{36, "000010"},
                                     std::pair{1296, "000100"}}) {
    const std::string card = ug_sprintf("GRID*   %-16i%-16i", node, 0);
    const std::size_t at = text.find("\n" + card);
    ASSERT_NE(at, std::string::npos) << node;
    const std::size_t end = text.find('\n', at + 1);
    EXPECT_EQ(text.substr(end - 8, 8), std::string("*C") + digits) << node;
    EXPECT_EQ(text.substr(end + 1, 8), std::string("*C") + digits) << node;
  }
  EXPECT_EQ(text.find("$CPENTA Data"), std::string::npos);
  EXPECT_EQ(text.find("$Initial_Normal_Spacing Data"), std::string::npos);
  EXPECT_NE(text.find("$Surf_Grid_BC_Flag Data"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 8), "ENDDATA\n");

  const MixedGrid m = fixtures::mixed_cube(4);
  ASSERT_EQ(du_de_test::write(dir.file("m.bdf"), m), 0);
  const std::string mixed = read_file(dir.file("m.bdf"));
  std::size_t headers = 0;
  for (std::size_t at = mixed.find("$CPENTA Data"); at != std::string::npos;
       at = mixed.find("$CPENTA Data", at + 1))
    ++headers;
  EXPECT_EQ(headers, 2u);
  EXPECT_NE(mixed.find("\nCHEXA   "), std::string::npos);

  const MixedGrid s = du_de_test::surface_of(m);
  const du_de_test::Extras extras(s);
  ASSERT_EQ(du_de_test::write(dir.file("s.bdf"), s, 0, &extras), 0);
  const std::string surface = read_file(dir.file("s.bdf"));
  EXPECT_NE(surface.find("$DU_DE_ Data\n$Initial_Normal_Spacing Data\n$ 0.001\n$ 0.002\n"),
            std::string::npos);
  EXPECT_NE(surface.find("$DU_DE_ Data\n$BL_Thickness Data\n$ 0.25\n"), std::string::npos);
}

TEST(DuDeLayout, CfdppOneTetAPyramidAndBoundaryNumbers)
{
  ScratchDir dir;
  MixedGrid g;
  g.add_node(0, 0, 0);
  g.add_node(1, 0, 0);
  g.add_node(0, 1, 0);
  g.add_node(0, 0, 1);
  g.add_node(1, 1, 1);
  g.tet = {0, 0, 0, 0, 1, 2, 3, 4};
  g.ntet = 1;
  g.tria = {0, 0, 0, 1, 3, 2, 1, 2, 4, 1, 4, 3};
  g.ntria = 3;
  g.surf_id = {0, 3, 7, 7};
  ASSERT_EQ(du_de_test::write(dir.file("one.cfd++"), g), 0);
  const Bytes cells(dir.file("cellsin.bin"), true);
  ASSERT_EQ(cells.size(), 8u * 4u);
  const std::int32_t want[8] = {0, 1, 4, 2, 0, 1, 2, 3};
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(cells.i4(4 * static_cast<std::size_t>(k)), want[k]) << k;
  const Bytes nodes(dir.file("nodesin.bin"), true);
  EXPECT_EQ(nodes.size(), 12u + 5u * 28u);
  EXPECT_EQ(nodes.r8(12 + 28 * 4 + 4 + 16), 1.0);
  const Bytes faces(dir.file("exbcsin.bin"), true);
  EXPECT_EQ(faces.i4(4), 3);
  for (const auto &[face, number] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 2}}) {
    const std::size_t at = 8 + 24 * static_cast<std::size_t>(face);
    EXPECT_EQ(faces.i4(at), number);
    EXPECT_EQ(faces.i4(at + 4), number);
    EXPECT_EQ(faces.i4(at + 8), 3);
  }

  MixedGrid p;
  for (int i = 0; i < 5; ++i)
    p.add_node(i, 0, 0);
  p.pyr = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5};
  p.npyr = 1;
  ScratchDir other;
  ASSERT_EQ(du_de_test::write(other.file("p.cfd++"), p), 0);
  const Bytes pyr(other.file("cellsin.bin"), true);
  std::vector<std::int32_t> got;
  for (std::size_t at = 12; at < pyr.size(); at += 4)
    got.push_back(pyr.i4(at));
  EXPECT_EQ(got, (std::vector<std::int32_t>{6, 1, 0, 4, 3, 2}));
}

TEST(DuDeLayout, PolyNumbersTheBoundaryNodesInOrder)
{
  ScratchDir dir;
  MixedGrid g;
  for (int i = 1; i <= 7; ++i)
    g.add_node(i, 0.123456789, 0);
  g.tria = {0, 0, 0, 2, 4, 6};
  g.ntria = 1;
  g.surf_id = {0, 5};
  ASSERT_EQ(du_de_test::write(dir.file("b.poly"), g), 0);
  EXPECT_EQ(lines_of(dir.file("b.poly")),
            (std::vector<std::string>{"#POLY FILE GENERATED BY DU_DE", "", "#Node List", "3 3 0 0",
                                      "1 2 0.123456789 0 0", "2 4 0.123456789 0 0", "3 6 0.123456789 0 0", "",
                                      "#Face List", "1 1", "1 0 5", "3 1 2 3", "", "#Hole List", "0", "",
                                      "#Region List", "0"}));
}

TEST(DuDeLayout, TetgenSetKeepsFullPrecisionAndOnlyTrias)
{
  ScratchDir dir;
  // A surface of trias (the set has no quads; a grid with quads is refused).
  MixedGrid g = fixtures::cube_surface(2);
  g.xyz[3] = 0.123456789;
  ASSERT_EQ(du_de_test::write(dir.file("s.face"), g), 0);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"s.face", "s.node"}));
  const std::vector<std::string> node = lines_of(dir.file("s.node"));
  EXPECT_EQ(node[0], ug_sprintf("%i 3 0 0", g.nnode));
  EXPECT_EQ(node[1], "1 0.123456789 0 0");
  const std::vector<std::string> face = lines_of(dir.file("s.face"));
  EXPECT_EQ(face.size(), static_cast<std::size_t>(g.ntria) + 1);
  EXPECT_EQ(face[0], ug_sprintf("%i 0", g.ntria));
}

} // namespace
