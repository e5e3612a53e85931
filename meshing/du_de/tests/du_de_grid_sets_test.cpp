// What the forms with limits and the multi-file forms promise: a form that
// cannot hold every element refuses the grid by name and element type, and a
// set of files goes in place whole or not at all.
#include "du_de.h"
#include "du_de_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using fixtures::CapturedLines;
using fixtures::MixedGrid;

namespace
{

// The grid of one element kind: the counts of mixed_cube(4) with every other
// kind left out (the refusal looks at the counts alone).
MixedGrid gs_only(const char *kind)
{
  MixedGrid g = fixtures::mixed_cube(4);
  const std::string k = kind;
  if (k != "quads")
    g.nquad = 0;
  if (k != "pyramids")
    g.npyr = 0;
  if (k != "prisms")
    g.npri = 0;
  if (k != "hexahedra")
    g.nhex = 0;
  return g;
}

TEST(DuDeGridSets, FormsOfTriasAndTetsRefuseOtherElements)
{
  const MixedGrid cube = fixtures::mixed_cube(4);
  const struct {
    const char *suffix, *form, *kind;
    INT_ count;
    const char *what;
  } cases[] = {
      {".fgrid", "FGRID", "quads", cube.nquad, "quad surface faces"},
      {".lb8.fgrid", "FGRID", "prisms", cube.npri, "prisms"},
      {".fgrid", "FGRID", "pyramids", cube.npyr, "pyramids"},
      {".r8.fgrid", "FGRID", "hexahedra", cube.nhex, "hexahedra"},
      {".face", "TetGen", "quads", cube.nquad, "quad surface faces"},
      {".face", "TetGen", "prisms", cube.npri, "prisms"},
      {".face", "TetGen", "pyramids", cube.npyr, "pyramids"},
      {".face", "TetGen", "hexahedra", cube.nhex, "hexahedra"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.suffix) + " " + c.kind);
    ASSERT_GT(c.count, 0);
    ScratchDir dir;
    const std::string name = dir.file(std::string("layers") + c.suffix);
    CapturedLines lines;
    EXPECT_EQ(du_de_test::write(name, gs_only(c.kind)), 615);
    EXPECT_EQ(lines.errors(), std::vector<std::string>{
                                  ug_sprintf("*** ERROR 615 : %s grid file %s holds trias and tetrahedra "
                                             "only: the grid has %i %s ***",
                                             c.form, name.c_str(), c.count, c.what)});
    EXPECT_TRUE(dir.empty());
  }
  // Trias and tets alone still go through both forms.
  ScratchDir dir;
  for (const char *name : {"tets.fgrid", "tets.face"})
    EXPECT_EQ(du_de_test::write(dir.file(name), fixtures::kuhn_grid(2)), 0) << name;
}

// Every file of a folder by name with its content.
std::map<std::string, std::string> gs_contents(const ScratchDir &dir)
{
  std::map<std::string, std::string> out;
  for (const std::string &name : dir.entries())
    if (std::filesystem::is_regular_file(dir.file(name)))
      out[name] = read_file(dir.file(name));
  return out;
}

// The multi-file forms with the last file's rename made to fail (a folder
// stands at its name): the files before it keep the former grid, nothing
// new and no temporary file is left, and the error names the folder.
TEST(DuDeGridSets, AFailedRenameLeavesTheFormerSetWhole)
{
  const struct {
    const char *name, *last;
  } cases[] = {{"grid.foam", "boundary"}, {"tets.face", "tets.face"}, {"grid.cfd++", "exbcsin.bin"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string name = dir.file(c.name);
    ASSERT_EQ(du_de_test::write(name, fixtures::kuhn_grid(2)), 0);
    // The last file becomes a folder: its rename cannot succeed.
    ASSERT_TRUE(std::filesystem::remove(dir.file(c.last)));
    ASSERT_TRUE(std::filesystem::create_directory(dir.file(c.last)));
    write_file(dir.file(std::string(c.last) + "/inside"), "x");
    const std::map<std::string, std::string> former = gs_contents(dir);
    ASSERT_GE(former.size(), 2u);
    const std::vector<std::string> entries = dir.entries();
    CapturedLines lines;
    EXPECT_EQ(du_de_test::write(name, fixtures::kuhn_grid(3)), 615);
    EXPECT_FALSE(lines.errors().empty());
    EXPECT_EQ(gs_contents(dir), former);
    EXPECT_EQ(dir.entries(), entries);
    EXPECT_EQ(read_file(dir.file(std::string(c.last) + "/inside")), "x");
  }
}

// A surface grid written over the TetGen set of a volume grid takes the
// earlier elements away with it: no ".ele" is left to pair with the new
// nodes.
TEST(DuDeGridSets, ASurfaceSetDropsTheElementsOfAnEarlierGrid)
{
  ScratchDir dir;
  ASSERT_EQ(du_de_test::write(dir.file("g.face"), fixtures::kuhn_grid(2)), 0);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"g.ele", "g.face", "g.node"}));
  ASSERT_EQ(du_de_test::write(dir.file("g.face"), fixtures::cube_surface(2)), 0);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"g.face", "g.face.bak", "g.node"}));
}

// An output that cannot be made is named with the reason; so is a name whose
// type suffix is unknown.
TEST(DuDeGridSets, RefusedOutputsNameTheFileAndTheReason)
{
  ScratchDir dir;
  const struct {
    std::string name;
    int status;
    std::string first_line;
  } cases[] = {
      {dir.file("no/such/g.ugrid"), 615,
       "*** ERROR 615 : unable to open output grid file " + dir.file("no/such/g.ugrid") +
           ": No such file or directory ***"},
      {dir.file("no/such/g.lb8.fgrid"), 615,
       "*** ERROR 615 : unable to open output grid file " + dir.file("no/such/g.lb8.fgrid") +
           ": No such file or directory ***"},
      {dir.file("g.samples"), 611, "*** ERROR 611 : file has an unknown file type \".samples\" ***"},
      {dir.file("g.mapbc"), 611, "*** ERROR 611 : file has an unknown file type \".mapbc\" ***"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLines lines;
    EXPECT_EQ(du_de_test::write(c.name, fixtures::kuhn_grid(2)), c.status);
    ASSERT_FALSE(lines.errors().empty());
    EXPECT_EQ(lines.errors()[0], c.first_line);
  }
  EXPECT_TRUE(dir.empty());
}

} // namespace
