// Fluent case files: headers, cell and face sections, zones and their side
// files (also damaged ones), and the whole file read section by section.
#include "du_de_face_grid.h"
#include "du_de_test_util.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>

namespace
{

// Two positive tets sharing the face (1, 2, 3), boundary ID 1 (the first
// three faces) and 2.
fixtures::MixedGrid fl_two_tets()
{
  // The second tet lists the shared nodes as 1, 3, 2, because its fourth node lies on the other
  // side of the face and the volume would otherwise be negative. Both cells own face (1, 2, 3), so
  // xf_grid leaves it out and six boundary trias remain.
  fixtures::MixedGrid g =
      du_de_face_test::xf_grid({{1, 2, 3, 4}, {1, 3, 2, 5}}, {}, {}, du_de_face_test::xf_id_one);
  // The arrays count from 1, so the first three zeros are padding and node 1 is the second triple.
  // These positions replace the placeholder ones that xf_grid put on a line.
  g.xyz = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1};
  // The trias come in the order of their sorted nodes: 124, 125, 134, 135, 234, 235. ID 1 thus
  // covers faces of both cells. The leading 0 is padding.
  g.surf_id = {0, 1, 1, 1, 2, 2, 2};
  return g;
}

// Host-order ints of the binary block that follows a section header.
std::vector<std::int32_t> fl_block(const std::string &raw, const std::string &header, std::size_t count)
{
  // The header may be given as a prefix, which lets a caller leave out fields it does not know. An
  // absent header or a block that is too short gives an empty vector, so a comparison with the
  // expected values fails.
  const std::size_t at = raw.find(header);
  if (at == std::string::npos)
    return {};
  // The data starts right after the newline and the opening parenthesis, hence the 2.
  const std::size_t data = raw.find("\n(", at) + 2;
  std::vector<std::int32_t> v(count);
  if (data + 4 * count > raw.size())
    return {};
  // The block can start at any byte of the text, so the ints are copied out and not read through a
  // cast pointer.
  std::memcpy(v.data(), raw.data() + data, 4 * count);
  return v;
}

// What a write left behind, gathered while its scratch directory is still there. The raw text
// stays empty when the write failed.
struct FlWrite {
  int status;
  std::string raw;
  std::vector<std::string> errors;
  std::vector<std::string> entries;
};

// Writes the grid as case "f" in a new directory. The writer finds the side files by that case
// name, so they must be in place before the call; an empty text means that the file does not exist
// at all.
FlWrite fl_write(const fixtures::MixedGrid &g, const std::string &bc_text = "",
                 const std::string &tags_text = "", const du_de_test::Extras *extras = nullptr)
{
  ScratchDir dir;
  if (!bc_text.empty())
    write_file(dir.file("f.fluent.bc"), bc_text);
  if (!tags_text.empty())
    write_file(dir.file("f.tags"), tags_text);
  fixtures::CapturedLines lines;
  FlWrite w;
  w.status = du_de_test::write(dir.file("f.fluent.cas"), g, 0, extras);
  if (w.status == 0)
    w.raw = read_file(dir.file("f.fluent.cas"));
  w.errors = lines.errors();
  // The listing includes the side files, so a refused write is recognised by the missing .cas
  // file, not by an empty directory.
  w.entries = dir.entries();
  return w;
}

TEST(DuDeFluent, TetsOnlyHeadersCellsFacesZonesAndNodes)
{
  const FlWrite w = fl_write(fl_two_tets());
  ASSERT_EQ(w.status, 0);
  const std::string head = "(0 \"DU_DE to FLUENT File\")\n(1 \"File generated using ZQM Parvex DU_DE\")\n"
                           "(0 \"Machine Config:\")\n";
  EXPECT_EQ(w.raw.substr(0, head.size()), head);
  // The binary blocks are in host order and the machine line has to say so, so the expected line
  // depends on the first byte of a known int.
  const int one = 1;
  const bool little = *reinterpret_cast<const char *>(&one) == 1;
  EXPECT_NE(w.raw.find(little ? "(4 (60 0 0 1 2 4 4 4 8 4 4))" : "(4 (23 1 0 1 2 4 4 4 8 4 4))"),
            std::string::npos);
  // The ranges give the totals: 2 cells, 7 faces (6 on the boundary and the shared one) and 5
  // nodes. With two boundary IDs the interior faces become zone 3 and the cells zone 4. As the
  // cells are all tets, the header carries their type and the cell block is empty.
  for (const char *text :
       {"(2 3)\n(0 \"Grid:\")\n\n", "(12 (0 1 2 0))\n", "(13 (0 1 7 0))\n", "(10 (0 1 5 0 3))\n\n",
        "(3012 (4 1 2 1 2)\n()\nEnd of Binary Section 3012)\n\n",
        "(0 \"Zones:\")\n(45 (4 fluid fluid)())\n(45 (3 interior interior-faces)())\n\n(3013"})
    EXPECT_NE(w.raw.find(text), std::string::npos) << text;
  // The shared face: nodes, then c0 (the cell its right-hand normal points
  // into: tet 1, above z = 0), c1.
  EXPECT_EQ(fl_block(w.raw, "(3013 (3 1 1 2 3)", 5), (std::vector<std::int32_t>{1, 2, 3, 1, 2}));
  // Zones 1 and 2, three trias each, in their grid order and orientation.
  const std::vector<std::int32_t> z1 = fl_block(w.raw, "(3013 (1 2 4 3 3)", 15);
  // Three faces of three nodes and two cells each make 15 ints. A failed lookup gives an empty
  // vector, which must not reach the loop.
  ASSERT_EQ(z1.size(), 15u);
  const fixtures::MixedGrid g = fl_two_tets();
  for (int f = 0; f < 3; ++f) {
    std::vector<std::int32_t> nodes(z1.begin() + 5 * f, z1.begin() + 5 * f + 3);
    std::vector<std::int32_t> want(g.tria.begin() + 3 * (f + 1), g.tria.begin() + 3 * (f + 2));
    // Both faces are turned until the smallest node leads, so the starting node is free but the
    // direction is not. (4, 1, 2) becomes (1, 2, 4), while the flipped (2, 1, 4) becomes (1, 4, 2)
    // and fails; sorting would hide the flip.
    std::rotate(want.begin(), std::min_element(want.begin(), want.end()), want.end());
    std::rotate(nodes.begin(), std::min_element(nodes.begin(), nodes.end()), nodes.end());
    EXPECT_EQ(nodes, want) << f;
    // A boundary face has no cell on its second side, which is written as 0.
    EXPECT_EQ(z1[5 * f + 4], 0);
  }
  EXPECT_NE(w.raw.find("(3013 (2 5 7 3 3)\n("), std::string::npos);
  EXPECT_NE(w.raw.find("(3010 (1 1 5 1 3)\n("), std::string::npos);
  const std::string end = ")\nEnd of Binary Section 3010)\n\n";
  EXPECT_EQ(w.raw.substr(w.raw.size() - end.size()), end);
  // The last header with its opening parenthesis is 19 characters long and each of the 5 nodes
  // takes three doubles, 24 bytes. The sum must give the exact file size, so no byte is lost or
  // added in the node block.
  EXPECT_EQ(w.raw.size(), w.raw.find("(3010 (1 1 5 1 3)\n(") + 19 + 5 * 24 + end.size());
}

TEST(DuDeFluent, MixedCellsGetCodesAndTransparentFacesInteriorZones)
{
  const fixtures::MixedGrid g = fixtures::mixed_cube(4);
  du_de_test::Extras extras(g);
  // Faces of surface 2 alternate between 5 and -5 to show that either sign makes the surface
  // transparent; the other faces get 1.
  for (INT_ f = 1; f <= g.nface(); ++f)
    extras.bc[f] = g.surf_id[f] == 2 ? (f % 2 ? 5 : -5) : 1;
  const FlWrite w = fl_write(g, "", "", &extras);
  ASSERT_EQ(w.status, 0);
  const INT_ ncell = g.nvol();
  // The numbers in a header are hexadecimal. The closing 0 says that the cells are of mixed kinds,
  // so one code per cell follows.
  EXPECT_NE(w.raw.find(ug_sprintf("(3012 (8 1 %x 1 0)\n(", ncell)), std::string::npos);
  const std::vector<std::int32_t> codes = fl_block(w.raw, "(3012 (8", static_cast<std::size_t>(ncell));
  std::vector<std::int32_t> want;
  // The codes must follow the order in which the grid numbers its cells: tets, pyramids, prisms,
  // hexes.
  for (const auto &[n, code] :
       {std::pair{g.ntet, 2}, std::pair{g.npyr, 5}, std::pair{g.npri, 6}, std::pair{g.nhex, 4}})
    want.insert(want.end(), static_cast<std::size_t>(n), code);
  EXPECT_EQ(codes, want);
  EXPECT_NE(w.raw.find("(3013 (7 1 "), std::string::npos);
  EXPECT_NE(w.raw.find(" 2 0)\n("), std::string::npos); // interior faces of both kinds
  // Side 2 (x = 1) has trias and quads: zone type 2, face type 0; side 1
  // stays a wall.
  const std::size_t zone2 = w.raw.find("(3013 (2 ");
  ASSERT_NE(zone2, std::string::npos);
  // The face range in the header is not worked out here, so the line is cut at its end and just
  // the last two fields are compared.
  const std::string header = w.raw.substr(zone2, w.raw.find('\n', zone2) - zone2);
  EXPECT_EQ(header.substr(header.size() - 5), " 2 0)");
  const std::size_t zone1 = w.raw.find("(3013 (1 ");
  const std::string header1 = w.raw.substr(zone1, w.raw.find('\n', zone1) - zone1);
  EXPECT_EQ(header1.substr(header1.size() - 5), " 3 0)");
}

TEST(DuDeFluent, SideFilesNameTheZones)
{
  // The zone name contains a space and must be kept whole. The number of the zone type, 9 or 7
  // here, has to appear both after the name and in the header of the face block.
  const FlWrite bc =
      fl_write(fl_two_tets(), "(45 (1 pressure-far-field far field)())\n\n(45 (2 symmetry sym)())\n");
  ASSERT_EQ(bc.status, 0);
  EXPECT_NE(bc.raw.find("(45 (3 interior interior-faces)())\n(45 (1 pressure-far-field far field 9)())\n"
                        "(45 (2 symmetry sym 7)())\n\n"),
            std::string::npos);
  EXPECT_NE(bc.raw.find("(3013 (1 2 4 9 3)"), std::string::npos);
  EXPECT_NE(bc.raw.find("(3013 (2 5 7 7 3)"), std::string::npos);

  // An ID may be written as "#1:" or as a bare 2, while other lines starting with # are comments.
  // The first word after the ID becomes the zone name and the type remains wall.
  const FlWrite tags = fl_write(fl_two_tets(), "", "# comment\n#1: wing body\n2 flap x\n");
  ASSERT_EQ(tags.status, 0);
  EXPECT_NE(tags.raw.find("(45 (1 wall wing 3)())\n(45 (2 wall flap 3)())\n\n"), std::string::npos);
}

TEST(DuDeFluent, DamagedSideFilesAreRefusedWithoutAFile)
{
  const std::string big(10000, 'w');
  const char *bc_error = "*** ERROR : error reading FLUENT boundary condition file ***";
  const char *tags_error = "*** ERROR : error reading Kolvitrak tags file for FLUENT grid file ***";
  // Each row fills one of the two side files. A null error marks a row that must be accepted.
  struct Case {
    std::string bc, tags;
    const char *error;
  };
  // The refused zone numbers lie on both sides of the valid range 1 to 2: 0, -5, 3, which is
  // already the interior zone, and one too large for 32 bits. Other rows leave a line unclosed,
  // omit a word or use an unknown type; "Wall" shows that case matters. In the tags file, "#1"
  // without its colon is refused.
  const Case cases[] = {
      {"(45 (1 " + big + " " + big + ")())\n", "", "*** ERROR : invalid FLUENT boundary conditions ***"},
      {"(45 (1 wall " + big + big + ")())\n", "", nullptr},
      {"(45 (0 wall zone)())\n", "", bc_error},
      {"(45 (-5 wall zone)())\n", "", bc_error},
      {"(45 (3 wall zone)())\n", "", bc_error}, // nid + 1
      {"(45 (1 wall zone", "", bc_error},
      {"(45 (1 wall)())\n", "", bc_error},
      {"(45 (99999999999 wall zone)())\n", "", bc_error},
      {"(45 (1 Wall zone)())\n", "", "*** ERROR : invalid FLUENT boundary conditions ***"},
      {"", "#1: " + big + " " + big + "\n", nullptr},
      {"", "0 wing body\n", tags_error},
      {"", "-5 wing body\n", tags_error},
      {"", "1 wing\n", tags_error},
      {"", "#1 wing body\n", tags_error},
  };
  for (const Case &c : cases) {
    // The texts are cut to 40 characters so that a failure does not print names of 10000 letters.
    SCOPED_TRACE(c.bc.substr(0, 40) + "|" + c.tags.substr(0, 40));
    const FlWrite w = fl_write(fl_two_tets(), c.bc, c.tags);
    if (!c.error) {
      EXPECT_EQ(w.status, 0); // long names are taken whole
      EXPECT_NE(w.raw.find(big), std::string::npos);
      continue;
    }
    EXPECT_EQ(w.status, 615);
    EXPECT_EQ(w.errors, std::vector<std::string>{c.error});
    // A damaged side file must stop the write before a grid file appears under its final name.
    EXPECT_EQ(std::count(w.entries.begin(), w.entries.end(), "f.fluent.cas"), 0);
  }
}

// The file read section by section as a reader does: every binary block
// must have the length its header announces, and the faces must close each
// cell (the right-hand normal of a face points into c0).
struct FlSections {
  bool ok = true;
  // These totals are summed from the ranges in the headers, so they can be compared with what the
  // blocks really held.
  INT_ ncell = 0, nface = 0, nnode = 0;
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::vector<std::int32_t>> faces; // nodes, then c0, c1
};

// One position moves through the text. Text sections are skipped, binary ones are consumed by the
// length that their header implies, and the end marker must then stand exactly there. A wrong
// length in any block is caught at that block.
FlSections fl_sections(const std::string &raw)
{
  FlSections r;
  std::size_t p = 0;
  const auto fail = [&] {
    r.ok = false;
    return r;
  };
  const auto ints = [&](std::size_t n) {
    std::vector<std::int32_t> v(n);
    if (p + 4 * n <= raw.size())
      std::memcpy(v.data(), raw.data() + p, 4 * n);
    p += 4 * n;
    return v;
  };
  while (true) {
    while (p < raw.size() && std::isspace(static_cast<unsigned char>(raw[p])))
      ++p;
    if (p >= raw.size())
      break;
    if (raw[p] != '(')
      return fail();
    const int id = std::atoi(raw.c_str() + p + 1);
    if (id < 3000) { // a text section: balanced parentheses
      // For "(12 (0 1 2 0))" the depth goes 1, 2, 1, 0, and the section ends at the last
      // parenthesis.
      int depth = 0;
      do {
        depth += raw[p] == '(' ? 1 : raw[p] == ')' ? -1 : 0;
        ++p;
      } while (p < raw.size() && depth > 0);
      continue;
    }
    unsigned a[5] = {};
    // The section number is skipped and not counted, so a complete header yields 5 values. They
    // are read as hexadecimal: zone, first index, last index, and two type fields.
    if (std::sscanf(raw.c_str() + p, "(%*d (%x %x %x %x %x)", &a[0], &a[1], &a[2], &a[3], &a[4]) != 5)
      return fail();
    p = raw.find("\n(", p) + 2;
    // Both ends of the range count: faces 2 to 4 are three faces.
    const std::size_t n = a[2] - a[1] + 1;
    if (id == 3012) {
      r.ncell += static_cast<INT_>(n);
      // Cells of a single kind have an empty block, since the header already names the kind.
      if (a[4] == 0)
        ints(n);
    } else if (id == 3013) {
      r.nface += static_cast<INT_>(n);
      for (std::size_t f = 0; f < n; ++f) {
        // A face type of 0 means that each face starts with its own number of nodes. Otherwise the
        // header gives one width for the whole block.
        const std::int32_t w = a[4] == 0 ? ints(1)[0] : static_cast<std::int32_t>(a[4]);
        if (w != 3 && w != 4)
          return fail();
        // The two extra ints are the cells on either side of the face.
        r.faces.push_back(ints(static_cast<std::size_t>(w) + 2));
      }
    } else if (id == 3010) {
      r.nnode += static_cast<INT_>(n);
      for (std::size_t i = 0; i < n; ++i) {
        std::array<double, 3> x{};
        std::memcpy(x.data(), raw.data() + p, 24);
        p += 24;
        r.xyz.push_back(x);
      }
    } else {
      return fail();
    }
    const std::string end = ug_sprintf(")\nEnd of Binary Section %d)", id);
    if (raw.compare(p, end.size(), end) != 0)
      return fail();
    p += end.size();
  }
  return r;
}

TEST(DuDeFluent, SectionsHaveTheirLengthsAndFacesCloseEveryCell)
{
  // VTK 9.1's vtkFLUENTReader does not return on these files (nor on a
  // two-tet one), so the file is read here as a reader would.
  for (const fixtures::MixedGrid &g : {fixtures::kuhn_grid(3), fixtures::mixed_cube(4)}) {
    const FlWrite w = fl_write(g);
    ASSERT_EQ(w.status, 0);
    const FlSections s = fl_sections(w.raw);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.ncell, g.nvol());
    EXPECT_EQ(s.nnode, g.nnode);
    EXPECT_EQ(s.nface, static_cast<INT_>(s.faces.size()));
    // One sum per cell, with entry 0 unused because cells count from 1.
    std::vector<std::array<double, 3>> sum(static_cast<std::size_t>(g.nvol()) + 1, {0, 0, 0});
    for (const auto &f : s.faces) {
      const std::size_t nv = f.size() - 2;
      std::array<double, 3> area{0, 0, 0};
      const auto &o = s.xyz[f[0] - 1];
      // The face is split into a fan from its first node: one triangle for a tria, (0, 1, 2) and
      // (0, 2, 3) for a quad. The total area vector depends just on the edges of the face, so the
      // choice of the first node does not matter even for a quad that is not flat.
      for (std::size_t i = 1; i + 1 < nv; ++i) {
        const auto &b = s.xyz[f[i] - 1], &c = s.xyz[f[i + 1] - 1];
        const double u[3] = {b[0] - o[0], b[1] - o[1], b[2] - o[2]},
                     v[3] = {c[0] - o[0], c[1] - o[1], c[2] - o[2]};
        area[0] += 0.5 * (u[1] * v[2] - u[2] * v[1]);
        area[1] += 0.5 * (u[2] * v[0] - u[0] * v[2]);
        area[2] += 0.5 * (u[0] * v[1] - u[1] * v[0]);
      }
      const std::int32_t c0 = f[nv], c1 = f[nv + 1];
      // The cell numbers are used as indices next, so a bad one must end the test here. Zero is
      // allowed for c1 alone, on the boundary.
      ASSERT_TRUE(c0 >= 1 && c0 <= g.nvol() && c1 >= 0 && c1 <= g.nvol());
      for (int k = 0; k < 3; ++k) {
        sum[c0][k] -= area[k]; // pointing into c0: out of it is minus
        if (c1)
          sum[c1][k] += area[k];
      }
    }
    // The outward area vectors of a closed cell add up to zero. A missing face leaves its own area
    // as the remainder and a flipped one leaves twice that, far above the rounding allowed here.
    for (std::size_t c = 1; c < sum.size(); ++c)
      EXPECT_NEAR(std::abs(sum[c][0]) + std::abs(sum[c][1]) + std::abs(sum[c][2]), 0.0, 1e-12) << c;
  }
}

} // namespace
