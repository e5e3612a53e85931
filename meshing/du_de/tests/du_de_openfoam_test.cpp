// OpenFOAM polyMesh files: the exact files of a small grid, the ordering
// rules on the mixed cube, patches, and OpenFOAM's own checkMesh and VTK's
// reader on the result.
#include "du_de_face_grid.h"
#include "du_de_test_util.h"
#include "du_de_vtk_util.h"

#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

// Two positive tets sharing the face (1, 2, 3), boundary ID 1.
fixtures::MixedGrid of_two_tets()
{
  // Nodes are numbered from 1. The second tet lists the shared face the other way round, (1, 3,
  // 2), because its apex lies on the opposite side; with (1, 2, 3) its volume would be negative.
  fixtures::MixedGrid g =
      du_de_face_test::xf_grid({{1, 2, 3, 4}, {1, 3, 2, 5}}, {}, {}, du_de_face_test::xf_id_one);
  // The first three zeros are padding for the unused index 0, so node i starts at 3 * i. Node 1 is
  // the origin, nodes 2, 3 and 4 lie one unit along x, y and z, and node 5 is (0, 0, -1).
  g.xyz = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1};
  return g;
}

// The entries between "(" and ")" of a polyMesh file.
std::vector<std::string> of_entries(const std::string &path)
{
  const std::vector<std::string> lines = du_de_test::lines_of(path);
  std::vector<std::string> entries;
  bool in = false;
  for (const std::string &line : lines) {
    // Only a line that is exactly "(" opens the list. The item count before it is skipped, and
    // entries such as "(0 0 0)" or "3(0 2 1)" are kept whole.
    if (line == "(" && !in) {
      in = true;
      continue;
    }
    // Stopping at the first lone ")" keeps the closing comment line of the file out of the
    // entries.
    if (line == ")" && in)
      break;
    // Blank lines are dropped because the points file has one just before its ")", which would
    // otherwise count as an entry.
    if (in && !line.empty())
      entries.push_back(line);
  }
  return entries;
}

// Meant for lists of one integer per line, as in owner and neighbour. stol stops at the first
// character that is no digit, so a face entry "3(0 2 1)" would come back as 3 without an error.
std::vector<long> of_numbers(const std::string &path)
{
  std::vector<long> v;
  for (const std::string &e : of_entries(path))
    v.push_back(std::stol(e));
  return v;
}

// The grid is small enough to work out by hand: eight tet sides, one pair of them shared, give
// seven faces, of which one is interior.
TEST(DuDeOpenFoam, TwoTetsGiveTheFiveFilesExactly)
{
  ScratchDir dir;
  ASSERT_EQ(du_de_test::write(dir.file("two.foam"), of_two_tets()), 0);
  // The list is exact, so it also shows that no file called two.foam is made; the requested name
  // only settles the directory.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"boundary", "faces", "neighbour", "owner", "points"}));
  const std::vector<std::string> owner = du_de_test::lines_of(dir.file("owner"));
  const std::vector<std::string> want_head = {
      "/*--------------------------------*- C++ -*----------------------------------*\\",
      "| =========                 |                                                 |",
      "| \\\\      /  F ield         | OpenFOAM: The Open Source CFD Toolbox           |",
      "|  \\\\    /   O peration     | Version:  1.7.1                                 |",
      "|   \\\\  /    A nd           | Web:      www.openfoam.com                      |",
      "|    \\\\/     M anipulation  |                                                 |",
      "\\*---------------------------------------------------------------------------*/",
      "FoamFile",
      "{",
      "    version     2.0;",
      "    format      ascii;",
      "    class       labelList;",
      "    note        \"nPoints:5  nCells:2  nFaces:7  nInternalFaces:1\";",
      "    location    \"constant/polyMesh\";",
      "    object      owner;",
      "}",
      "// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //",
      "",
      "",
      "7",
      "(",
      "0",
      "0",
      "1",
      "0",
      "1",
      "0",
      "1",
      ")",
      "",
      "",
      "// ************************************************************************* //"};
  // Compares the whole file, banner to closing line. The seven owners follow the face order
  // checked below: 0 for the tet above z = 0, 1 for the tet below it.
  EXPECT_EQ(owner, want_head);
  // The banner's framed lines are one width.
  for (std::size_t k = 1; k < 6; ++k)
    EXPECT_EQ(owner[k].size(), owner[1].size()) << k;
  const std::vector<long> own = of_numbers(dir.file("owner"));
  EXPECT_EQ(own[0], 0);
  // The neighbour list covers all faces, not just the interior ones: tet 1 lies across face 0, and
  // each boundary face is filled with -1.
  EXPECT_EQ(of_numbers(dir.file("neighbour")), (std::vector<long>{1, -1, -1, -1, -1, -1, -1}));
  // The shared face first, turned out of tet 0 (above z = 0); the boundary
  // faces each out of its tet, ordered by their nodes.
  const std::vector<std::string> faces = of_entries(dir.file("faces"));
  ASSERT_EQ(faces.size(), 7u);
  // The order follows the nodes as written, after turning, with the lowest node first. So (0 2 4)
  // and (0 3 2) come before (0 4 1); ordering by sorted node sets would put {0, 1, 4} ahead of
  // both.
  EXPECT_EQ(faces, (std::vector<std::string>{"3(0 2 1)", "3(0 1 3)", "3(0 2 4)", "3(0 3 2)", "3(0 4 1)",
                                             "3(1 2 3)", "3(1 4 2)"}));
  // With a single surface ID the patch name has no number. Faces count from 0, so after one
  // interior face the patch starts at 1 and holds the other six.
  EXPECT_EQ(of_entries(dir.file("boundary")),
            (std::vector<std::string>{"    fixedWalls", "    {", "        type            wall;",
                                      "        nFaces          6;", "        startFace       1;", "    }"}));
  EXPECT_EQ(of_entries(dir.file("points")).front(), "(0 0 0)");
  // Taken from the raw lines, since of_entries drops the blank line and the closing lines that are
  // checked here.
  const std::vector<std::string> points = du_de_test::lines_of(dir.file("points"));
  EXPECT_EQ(std::vector<std::string>(points.end() - 5, points.end()),
            (std::vector<std::string>{
                "", ")", "", "",
                "// ************************************************************************* //"}));
}

// Checks the ordering by rule instead of by a fixed list, then tests the direction of the faces
// through geometry, which needs points, faces, owner and neighbour to agree with each other.
TEST(DuDeOpenFoam, MixedCubeOrdersFacesAndTurnsThemOutOfTheirOwners)
{
  ScratchDir dir;
  const fixtures::MixedGrid g = fixtures::mixed_cube(3);
  ASSERT_EQ(du_de_test::write(dir.file("c.foam"), g), 0);
  const std::vector<long> own = of_numbers(dir.file("owner")), nei = of_numbers(dir.file("neighbour"));
  ASSERT_EQ(own.size(), nei.size());
  // The interior faces are the leading entries with a neighbour. The loop over the rest then
  // demands -1 throughout, so an interior face placed among the boundary faces is caught.
  std::size_t nint = 0;
  while (nint < nei.size() && nei[nint] >= 0)
    ++nint;
  for (std::size_t k = 0; k < nint; ++k) {
    EXPECT_LT(own[k], nei[k]) << k;
    // Faces go by owner, then by neighbour: (0, 1), (0, 5), (1, 2). The comparison is strict, so
    // no pair of cells may appear twice.
    if (k > 0) {
      EXPECT_TRUE(own[k - 1] < own[k] || (own[k - 1] == own[k] && nei[k - 1] < nei[k])) << k;
    }
  }
  for (std::size_t k = nint; k < nei.size(); ++k)
    EXPECT_EQ(nei[k], -1) << k;
  // Six patches, largest ID first, laid end to end after the interior.
  const std::vector<std::string> b = of_entries(dir.file("boundary"));
  // Six patches of six lines each: name, opening brace, type, nFaces, startFace, closing brace.
  // The offsets 6 * p + 3 and 6 * p + 4 below rely on this layout.
  ASSERT_EQ(b.size(), 36u);
  long start = static_cast<long>(nint);
  for (int p = 0; p < 6; ++p) {
    // The first patch is fixedWalls_6 and the last fixedWalls_1.
    EXPECT_EQ(b[6 * p], "    fixedWalls_" + std::to_string(6 - p));
    // Both stay 0 if a line does not match its format. A start of 0 then differs from the expected
    // one, and a missing count shifts every later start and the final total.
    long n = 0, s = 0;
    std::sscanf(b[6 * p + 3].c_str(), " nFaces %ld;", &n);
    std::sscanf(b[6 * p + 4].c_str(), " startFace %ld;", &s);
    EXPECT_EQ(s, start);
    start += n;
  }
  // After the last patch the running start must equal the face count, so no boundary face lies
  // outside the patches.
  EXPECT_EQ(start, static_cast<long>(own.size()));
  // Every cell closed: the face normals of each cell, out of it, sum to 0.
  std::vector<std::array<double, 3>> pts;
  for (const std::string &e : of_entries(dir.file("points"))) {
    std::array<double, 3> x{};
    std::sscanf(e.c_str(), "(%lf %lf %lf)", &x[0], &x[1], &x[2]);
    pts.push_back(x);
  }
  std::vector<std::array<double, 3>> sum(static_cast<std::size_t>(g.nvol()), {0, 0, 0});
  const std::vector<std::string> faces = of_entries(dir.file("faces"));
  for (std::size_t k = 0; k < faces.size(); ++k) {
    int n = 0, v[4] = {};
    // A triangle fills only three of the four nodes; v[3] stays 0 and is not used, as the loop
    // below is bounded by n.
    std::sscanf(faces[k].c_str(), "%d(%d %d %d %d)", &n, &v[0], &v[1], &v[2], &v[3]);
    std::array<double, 3> area{0, 0, 0};
    // Splits the face into a fan from its first node: one triangle for n = 3, and (0, 1, 2) and
    // (0, 2, 3) for a quad. Half of each cross product is that triangle's area vector.
    for (int i = 1; i + 1 < n; ++i) {
      const auto &a = pts[v[0]], &b1 = pts[v[i]], &c = pts[v[i + 1]];
      const double u[3] = {b1[0] - a[0], b1[1] - a[1], b1[2] - a[2]},
                   w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      area[0] += 0.5 * (u[1] * w[2] - u[2] * w[1]);
      area[1] += 0.5 * (u[2] * w[0] - u[0] * w[2]);
      area[2] += 0.5 * (u[0] * w[1] - u[1] * w[0]);
    }
    // The normal points out of the owner and so into the neighbour, hence the opposite signs. A
    // face with area vector A written the wrong way round would leave a remainder of size 2A in
    // both cells.
    for (int c = 0; c < 3; ++c) {
      sum[own[k]][c] += area[c];
      if (nei[k] >= 0)
        sum[nei[k]][c] -= area[c];
    }
  }
  for (std::size_t c = 0; c < sum.size(); ++c)
    EXPECT_NEAR(std::abs(sum[c][0]) + std::abs(sum[c][1]) + std::abs(sum[c][2]), 0.0, 1e-12) << c;
}

TEST(DuDeOpenFoam, TheFilesGoBesideTheRequestedNameAndBadIdsLeaveNone)
{
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("case/constant/polyMesh"));
  ASSERT_EQ(du_de_test::write(dir.file("case/constant/polyMesh/x.foam"), of_two_tets()), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.file("case/constant/polyMesh/boundary")));
  fixtures::MixedGrid bad = of_two_tets();
  // Surface IDs count from 1 like the faces, so this spoils boundary face 4 and nothing else.
  bad.surf_id[4] = -2;
  // A second, empty directory, so that the files of the good write above cannot hide any left by
  // the refused one.
  ScratchDir other;
  fixtures::CapturedLines lines;
  EXPECT_EQ(du_de_test::write(other.file("bad.foam"), bad), 615);
  // Only the last message is compared, because the face extraction reports its own errors ahead of
  // it.
  EXPECT_EQ(lines.errors().back(), "*** ERROR : unable to extract faces for OpenFOAM grid file ***");
  EXPECT_TRUE(other.entries().empty());
}

TEST(DuDeOpenFoam, TwoFacesBetweenOnePairOfCellsAreRefused)
{
  // A tet and its mirror on the same four nodes: every face joins cells 1
  // and 2, which no polyMesh can hold.
  fixtures::MixedGrid g;
  // The comparisons serve as coordinates: i = 0 gives the origin, and 1, 2 and 3 give the unit
  // points on x, y and z.
  for (int i = 0; i < 4; ++i)
    g.add_node(i == 1, i == 2, i == 3);
  // Appended behind the padding at the front of the array. Swapping nodes 2 and 3 in the second
  // tet turns it over, so each of its faces pairs with one of the first and no boundary faces are
  // needed.
  g.tet.insert(g.tet.end(), {1, 2, 3, 4, 1, 3, 2, 4});
  g.ntet = 2;
  ScratchDir dir;
  fixtures::CapturedLines lines;
  EXPECT_EQ(du_de_test::write(dir.file("d.foam"), g), 615);
  // The list holds this one message alone, so the extraction itself must report nothing; the
  // refusal comes after the faces have been paired.
  EXPECT_EQ(lines.errors(),
            std::vector<std::string>{"*** ERROR : unable to extract faces for OpenFOAM grid file ***"});
  EXPECT_TRUE(dir.entries().empty());
}

// The cube as an OpenFOAM case: the polyMesh files and a minimal system/.
std::string of_case(const ScratchDir &dir, const fixtures::MixedGrid &g)
{
  // An empty string stands for a failed write. Callers assert on it before they use the root.
  const std::string root = dir.file("foam");
  std::filesystem::create_directories(root + "/constant/polyMesh");
  std::filesystem::create_directories(root + "/system");
  if (du_de_test::write(root + "/constant/polyMesh/cube.foam", g) != 0)
    return "";
  // The header is left open on purpose: each file adds its own object line and the closing brace.
  const char *head =
      "FoamFile\n{\n    version     2.0;\n    format      ascii;\n    class       dictionary;\n";
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before another program reads it.
  std::ofstream(root + "/system/controlDict")
      << head << "    object      controlDict;\n}\napplication icoFoam;\nstartFrom startTime;\nstartTime 0;\n"
      << "stopAt endTime;\nendTime 1;\ndeltaT 1;\nwriteControl timeStep;\nwriteInterval 1;\n";
  std::ofstream(root + "/system/fvSchemes") << head << "    object      fvSchemes;\n}\nddtSchemes {}\n"
                                            << "gradSchemes {}\ndivSchemes {}\nlaplacianSchemes {}\n"
                                            << "interpolationSchemes {}\nsnGradSchemes {}\n";
  std::ofstream(root + "/system/fvSolution") << head << "    object      fvSolution;\n}\n";
  // An empty marker file. VTK's reader is given this name and finds the case through the directory
  // it lies in.
  std::ofstream(root + "/cube.foam") << "";
  return root;
}

TEST(DuDeOpenFoam, CheckMeshAcceptsTheMixedCube)
{
  // Looked up by its full path, not on the PATH; the test is skipped when it cannot be executed.
  const std::string program = "/usr/share/openfoam/etc/openfoam";
  if (::access(program.c_str(), X_OK) != 0)
    UG_SKIP_WITHOUT_TOOL("openfoam is not installed");
  ScratchDir dir;
  const fixtures::MixedGrid g = fixtures::mixed_cube(4);
  const std::string root = of_case(dir, g);
  ASSERT_FALSE(root.empty());
  std::string out;
  EXPECT_EQ(run_python({program, "checkMesh", "-case", root}, &out), 0) << out;
  // The spaces belong to checkMesh's column layout and have to match exactly.
  EXPECT_NE(out.find("    cells:            240"), std::string::npos) << out;
  EXPECT_NE(out.find("Mesh OK."), std::string::npos) << out;
  // checkMesh marks a failed check with "***", so this catches one even where the other texts are
  // present.
  EXPECT_EQ(out.find("***"), std::string::npos) << out;
  EXPECT_NE(out.find("fixedWalls_1"), std::string::npos) << out;
}

TEST(DuDeOpenFoam, VtkReadsTheCaseWithItsCellsAndVolume)
{
  ScratchDir dir;
  const fixtures::MixedGrid g = fixtures::mixed_cube(4);
  const std::string root = of_case(dir, g);
  ASSERT_FALSE(root.empty());
  // "foam" matches none of the kinds the script names, so it takes the last branch, the OpenFOAM
  // reader.
  const du_de_test::VtkReading r = du_de_test::vtk_read("foam", root + "/cube.foam");
  DU_DE_REQUIRE_VTK(r);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.cells, g.nvol());
  EXPECT_EQ(r.points, g.nnode);
  // The script adds signed sizes for this kind, so a cell read inside out would lower the sum
  // instead of passing.
  EXPECT_NEAR(r.volume, 1.0, 1e-9);
}

} // namespace
