// What the forms with limits and the multi-file forms promise: a form that
// cannot hold every element refuses the grid by name and element type, and a
// set of files goes in place whole or not at all.
#include "du_de.h"
#include "du_de_test_util.h"
#include "ug_atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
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

// Every file of a folder by name with its content; backups (".bak") apart.
std::map<std::string, std::string> gs_contents(const ScratchDir &dir, bool backups = false)
{
  std::map<std::string, std::string> out;
  for (const std::string &name : dir.entries()) {
    const bool backup = name.size() > 4 && name.compare(name.size() - 4, 4, ".bak") == 0;
    if (backup == backups && std::filesystem::is_regular_file(dir.file(name)))
      out[name] = read_file(dir.file(name));
  }
  return out;
}

// The VGRID form as a caller writes it: the grid file in a set that the
// side files join, committed together.
int gs_write_vgrid(const std::string &name, const MixedGrid &g)
{
  UG_Atomic_File_Set set;
  UG_Atomic_File &grid = set.add(name);
  if (!grid)
    return 615;
  const std::string case_name = name.substr(0, name.size() - std::string(".cogsg").size());
  if (du_de_write_vgrid(grid.stream(), case_name, g.nnode, g.ntria, g.ntet, 0, g.surf_id.data(),
                        g.tria.data(), g.tet.data(), g.xyz.data(), &set) != 0)
    return 1;
  if (set.commit())
    return 0;
  // As a caller reports it: the file the set could not put in place.
  ug_error_message("*** " + set.failed() + ": " + std::strerror(errno) + " ***");
  return 615;
}

// The multi-file forms with the last file's rename made to fail (a folder
// stands at its name): the files before it keep the former grid, nothing
// new and no temporary file is left (only the backups made before the
// write, which hold the former files), and the error names the folder.
TEST(DuDeGridSets, AFailedRenameLeavesTheFormerSetWhole)
{
  const auto by_name = [](const std::string &name, const MixedGrid &g) { return du_de_test::write(name, g); };
  const struct {
    const char *name, *last;
    std::function<int(const std::string &, const MixedGrid &)> write;
  } cases[] = {{"grid.foam", "boundary", by_name},           {"tets.face", "tets.face", by_name},
               {"grid.cfd++", "exbcsin.bin", by_name},       {"grid.egrid", "grid.case", by_name},
               {"grid.egrid", "grid.ensight.nmap", by_name}, {"grid.cogsg", "grid.mapbc", gs_write_vgrid},
               {"grid.cogsg", "grid.bc", gs_write_vgrid}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.last);
    ScratchDir dir;
    const std::string name = dir.file(c.name);
    ASSERT_EQ(c.write(name, fixtures::kuhn_grid(2)), 0);
    // The last file becomes a folder: its rename cannot succeed.
    ASSERT_TRUE(std::filesystem::remove(dir.file(c.last)));
    ASSERT_TRUE(std::filesystem::create_directory(dir.file(c.last)));
    write_file(dir.file(std::string(c.last) + "/inside"), "x");
    const std::map<std::string, std::string> former = gs_contents(dir);
    ASSERT_GE(former.size(), 2u);
    CapturedLines lines;
    EXPECT_NE(c.write(name, fixtures::kuhn_grid(3)), 0);
    EXPECT_FALSE(lines.errors().empty());
    EXPECT_EQ(gs_contents(dir), former);
    for (const auto &[backup, text] : gs_contents(dir, true))
      EXPECT_EQ(text, former.at(backup.substr(0, backup.size() - 4))) << backup;
    std::vector<std::string> entries;
    for (const std::string &entry : dir.entries())
      if (!gs_contents(dir, true).count(entry))
        entries.push_back(entry);
    std::vector<std::string> expect;
    for (const auto &[file, text] : former)
      expect.push_back(file);
    expect.push_back(c.last);
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(entries, expect);
    EXPECT_EQ(read_file(dir.file(std::string(c.last) + "/inside")), "x");
  }
}

// The EnSight set through the dispatch: a folder at the case file's name
// fails the write with the rename's message naming that file, and the
// geometry and node map stay as they were.
TEST(DuDeGridSets, AnEnsightCaseFileInTheWayNamesItself)
{
  ScratchDir dir;
  ASSERT_EQ(du_de_test::write(dir.file("cube.egrid"), fixtures::kuhn_grid(2)), 0);
  const std::string egrid = read_file(dir.file("cube.egrid")),
                    nmap = read_file(dir.file("cube.ensight.nmap"));
  ASSERT_TRUE(std::filesystem::remove(dir.file("cube.case")));
  ASSERT_TRUE(std::filesystem::create_directories(dir.file("cube.case/inside")));
  CapturedLines lines;
  EXPECT_EQ(du_de_test::write(dir.file("cube.egrid"), fixtures::kuhn_grid(3)), 615);
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 615 : unable to rename output grid file ***",
                                      "*** " + dir.file("cube.case") + ": Is a directory ***"}));
  EXPECT_EQ(read_file(dir.file("cube.egrid")), egrid);
  EXPECT_EQ(read_file(dir.file("cube.ensight.nmap")), nmap);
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
