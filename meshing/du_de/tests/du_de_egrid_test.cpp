// EnSight Gold geometry files: parts and their local numbering, the node
// map, the case file, and VTK's reading of the set.
#include "du_de_test_util.h"
#include "du_de_vtk_util.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{

using du_de_test::Bytes;

// Reads the items of a "C Binary" geometry file in turn.
struct EgReader {
  const Bytes &b;
  std::size_t at = 0;
  std::string text()
  {
    const std::string s = b.raw().substr(at, 80);
    at += 80;
    return s.substr(0, s.find('\0'));
  }
  std::int32_t i4()
  {
    at += 4;
    return b.i4(at - 4);
  }
  std::vector<std::int32_t> ints(std::size_t n)
  {
    std::vector<std::int32_t> v;
    for (std::size_t k = 0; k < n; ++k)
      v.push_back(i4());
    return v;
  }
};

// Trias of IDs 1 and 3 ((9, 2, 7) of 3), a quad of 3, one pyramid 11..15.
fixtures::MixedGrid eg_grid()
{
  fixtures::MixedGrid g;
  for (int i = 1; i <= 15; ++i)
    g.add_node(i, 2 * i, 3 * i);
  g.ntria = 2;
  g.tria = {0, 0, 0, 1, 2, 3, 9, 2, 7};
  g.nquad = 1;
  g.quad = {0, 0, 0, 0, 4, 5, 6, 8};
  g.surf_id = {0, 1, 3, 3};
  g.npyr = 1;
  g.pyr = {0, 0, 0, 0, 0, 11, 12, 13, 14, 15};
  return g;
}

TEST(DuDeEgrid, PartsByIdLocalNumbersNodeMapAndCaseFile)
{
  ScratchDir dir;
  const fixtures::MixedGrid g = eg_grid();
  ASSERT_EQ(du_de_test::write(dir.file("eg.egrid"), g), 0);
  const Bytes b(dir.file("eg.egrid"), true);
  EgReader r{b};
  EXPECT_EQ(r.text(), "C Binary");
  EXPECT_EQ(r.text(), "Ensight Unstructured Data");
  // The description record keeps 79 characters of the case's path (the
  // scratch folder's path is as long as the clone's).
  EXPECT_EQ(r.text(), ("Geometry File = " + dir.file("eg")).substr(0, 79));
  EXPECT_EQ(r.text(), "node id given");
  EXPECT_EQ(r.text(), "element id assign");
  struct Part {
    const char *name, *kind;
    std::vector<std::int32_t> nodes, faces;
  };
  const Part parts[] = {{"Surface ID 1 Tria Faces", "tria3", {1, 2, 3}, {1, 2, 3}},
                        {"Surface ID 3 Tria Faces", "tria3", {2, 7, 9}, {3, 1, 2}},
                        {"Surface ID 3 Quad Faces", "quad4", {4, 5, 6, 8}, {1, 2, 3, 4}}};
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const Part &e = parts[p];
    EXPECT_EQ(r.text(), "part");
    EXPECT_EQ(r.i4(), p + 1);
    EXPECT_EQ(r.text(), e.name);
    EXPECT_EQ(r.text(), "coordinates");
    const std::size_t n = e.nodes.size();
    ASSERT_EQ(r.i4(), static_cast<std::int32_t>(n));
    std::vector<std::int32_t> ids(n);
    std::iota(ids.begin(), ids.end(), 1);
    EXPECT_EQ(r.ints(n), ids);
    for (int c = 0; c < 3; ++c)
      for (std::size_t k = 0; k < n; ++k) {
        EXPECT_EQ(b.r4(r.at), static_cast<float>((c + 1) * e.nodes[k]));
        r.at += 4;
      }
    EXPECT_EQ(r.text(), e.kind);
    EXPECT_EQ(r.i4(), 1);
    EXPECT_EQ(r.ints(e.faces.size()), e.faces);
  }
  EXPECT_EQ(r.text(), "part");
  EXPECT_EQ(r.i4(), 4);
  EXPECT_EQ(r.text(), "Entire Mesh");
  EXPECT_EQ(r.text(), "coordinates");
  EXPECT_EQ(r.i4(), 15);
  r.at += 4 * 15 * 4;
  EXPECT_EQ(r.text(), "pyramid5");
  EXPECT_EQ(r.i4(), 1);
  EXPECT_EQ(r.ints(5), (std::vector<std::int32_t>{12, 11, 14, 15, 13}));
  EXPECT_EQ(r.at, b.size());

  const Bytes m(dir.file("eg.ensight.nmap"), true);
  const std::vector<std::int32_t> map = {3, 1, 3, 1, 3, 1, 2, 3, 3, 3, 3, 2, 7, 9, 4, 3, 4, 4, 5, 6, 8};
  ASSERT_EQ(m.size(), 4 * map.size());
  for (std::size_t k = 0; k < map.size(); ++k)
    EXPECT_EQ(m.i4(4 * k), map[k]) << k;
  // The model line names the geometry beside the case file.
  EXPECT_EQ(du_de_test::lines_of(dir.file("eg.case")),
            (std::vector<std::string>{"FORMAT", "type: ensight gold", "GEOMETRY", "model: eg.egrid"}));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"eg.case", "eg.egrid", "eg.ensight.nmap"}));
}

// The description record is 80 bytes: "Geometry File = <case>" cut at 79
// characters, then zeros. The case names are given relative to the working
// folder, so that their lengths do not depend on where the build lives; the
// longest is a path of 100 characters.
TEST(DuDeEgrid, GeometryFileRecordCutsTheCaseNameAt79Characters)
{
  ScratchDir dir;
  const std::string folder = std::filesystem::path(dir.path()).filename().string() + "/";
  const fixtures::MixedGrid g = eg_grid();
  const std::string prefix = "Geometry File = ";
  for (const std::size_t length :
       {folder.size() + 2, std::size_t{62}, std::size_t{63}, std::size_t{64}, std::size_t{100}}) {
    SCOPED_TRACE(length);
    // "<scratch folder>/ee...eg", length characters in all.
    const std::string case_name = folder + std::string(length - folder.size() - 1, 'e') + "g";
    ASSERT_EQ(case_name.size(), length);
    ASSERT_EQ(du_de_test::write(case_name + ".egrid", g), 0);
    const std::string raw = read_file(case_name + ".egrid");
    ASSERT_GE(raw.size(), 4u * 80);
    const std::string record = raw.substr(2 * 80, 80);
    const std::size_t kept = std::min<std::size_t>(prefix.size() + length, 79);
    EXPECT_EQ(record.substr(0, kept), (prefix + case_name).substr(0, kept));
    EXPECT_EQ(record.substr(kept), std::string(80 - kept, '\0'));
    EXPECT_EQ(raw.substr(3 * 80, 14), std::string("node id given\0", 14));
  }
}

TEST(DuDeEgrid, SurfaceGridHasNoVolumePartAndAbsentKindsNoBlocks)
{
  ScratchDir dir;
  const fixtures::MixedGrid g = du_de_test::surface_of(fixtures::mixed_cube(2));
  ASSERT_EQ(du_de_test::write(dir.file("s.egrid"), g), 0);
  const std::string raw = read_file(dir.file("s.egrid"));
  EXPECT_EQ(raw.find("Entire Mesh"), std::string::npos);
  const Bytes m(dir.file("s.ensight.nmap"), true);
  EXPECT_EQ(m.i4(4), 0);
  // Six sides: trias of every side, quads only where the hex layer is.
  const fixtures::MixedGrid v = fixtures::kuhn_grid(2);
  ASSERT_EQ(du_de_test::write(dir.file("k.egrid"), v), 0);
  const std::string k = read_file(dir.file("k.egrid"));
  EXPECT_NE(k.find("tetra4"), std::string::npos);
  for (const char *absent : {"pyramid5", "penta6", "hexa8", "quad4"})
    EXPECT_EQ(k.find(absent), std::string::npos) << absent;
}

TEST(DuDeEgrid, VtkReadsTheCubeThroughItsCaseFile)
{
  ScratchDir dir;
  const fixtures::MixedGrid g = fixtures::mixed_cube(4);
  ASSERT_EQ(du_de_test::write(dir.file("cube.egrid"), g), 0);
  const du_de_test::VtkReading r = du_de_test::vtk_read("ensight", dir.file("cube.case"));
  DU_DE_REQUIRE_VTK(r);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.cells, g.nvol());
  EXPECT_EQ(r.points, g.nnode);
  EXPECT_NEAR(r.volume, 1.0, 1e-6);
}

} // namespace
