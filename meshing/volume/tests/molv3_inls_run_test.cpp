// Sub-grid recovery end to end: surfaces whose boundary faces flips cannot
// recover, meshed through the stand-alone driver.
#include "molv3_internal.h"
#include "molv3_run_fixture.h"
#include "ug_test_util.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace vfr = volume_fixtures;
namespace vor = volume_oracle;

// The line end is dropped and the header lands at index 0, so a row counted from 1 below the
// header is found at that same index.
std::vector<std::string> inls_run_lines(const std::string &file)
{
  std::vector<std::string> lines;
  std::istringstream in(read_file(file));
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

// Runs the driver on s with the words; checks the result against the oracle
// with the boundary kept bit for bit.
void inls_run_valid(const vfr::Surface &s, const std::vector<std::string> &words, CapturedOutput *out,
                    INT_ *nnode, bool exact_nodes = true)
{
  // The grid lives only for this call, so whatever a test needs afterwards is handed back through
  // out and nnode.
  Molv3FxGrid g(s);
  int st = 0;
  *out = capture_output([&] { st = g.run(words); });
  // A failed ASSERT leaves only this helper: the calling test carries on, with nnode still holding
  // its earlier value.
  ASSERT_EQ(st, 0) << out->err;
  *nnode = g.nnode;
  vor::Grid grid;
  grid.nnode = g.nnode;
  grid.x = g.x;
  grid.ntet = g.nelem;
  grid.tet = g.iniel;
  EXPECT_EQ(vor::nonpositive_elements(grid, 0.0), 0);
  vor::Surface in;
  in.nbface = s.nbface;
  in.inibf = s.inibf.data();
  in.idibf = s.idibf.data();
  EXPECT_TRUE(vor::match_faces(grid, &in).ok());
  // The same faces; the boundary nodes where they were (bit for bit, or
  // within 1e-7 where the boundary-node reset of planar faces moves them).
  EXPECT_TRUE(vor::boundary_equal(s.nbface, s.inibf.data(), s.idibf.data(), g.inibf, g.idibf, s.nnode,
                                  s.x.data(), exact_nodes ? g.x : s.x.data()));
  // Nodes count from 1 with three coordinates each, so entries 0 to 2 are skipped. For the prism's
  // 6 nodes i runs from 3 to 20, and i / 3 gives the node back.
  for (INT_ i = 3; i < 3 * (s.nnode + 1); ++i)
    EXPECT_NEAR(g.x[i], s.x[i], 1e-7) << "node " << i / 3;
  const double v = vfr::enclosed_volume(s);
  EXPECT_NEAR(vor::grid_volume(grid), v, 1e-12 * v);
}

} // namespace

TEST(SubGridRun, TwistedPrismGetsAnInnerNode)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("prism").c_str());
    const vfr::Surface s = vfr::twisted_prism();
    const std::vector<std::string> words{"ngen=0", "nqual=0", "crbf=0", "arrbfp=1", "arrbfn=1"};
    CapturedOutput out;
    INT_ nnode = 0;
    // The message level must stay the last word, because the second run replaces it through
    // w.back().
    std::vector<std::string> w = words;
    w.push_back("mmsg=1");
    inls_run_valid(s, w, &out, &nnode);
    EXPECT_GT(nnode, s.nnode);
    EXPECT_NE(out.out.find("MOLV3 IGb: Nodes, Elements   ="), std::string::npos) << out.out;
    w.back() = "mmsg=2";
    inls_run_valid(s, w, &out, &nnode);
    EXPECT_NE(out.out.find("MOLV3    : Remove FAIL File  = " + dir.file("prism.SUBGRID.FAIL.surf")),
              std::string::npos)
        << out.out;
    // Checked after both runs, so the FAIL file reported as removed, like any other file written
    // on the way, must be gone.
    EXPECT_TRUE(dir.empty()) << testing::PrintToString(dir.entries());
  });
}

TEST(SubGridRun, ThinSlabKeepsItsBoundary)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("slab").c_str());
    CapturedOutput out;
    INT_ nnode = 0;
    // The faces frozen: no swap anywhere may change the boundary.
    vfr::Surface s = vfr::thin_slab();
    // Entry 0 is skipped because faces are numbered from 1.
    std::fill(s.irfibf.begin() + 1, s.irfibf.end(), 7);
    // The final false makes boundary_equal compare the input coordinates with themselves, so only
    // the 1e-7 loop judges where the nodes ended up.
    inls_run_valid(s, {"ngen=0", "nqual=0", "crbf=0", "arrbfp=1", "arrbfn=1", "mmsg=1"}, &out, &nnode, false);
    EXPECT_TRUE(dir.empty()) << testing::PrintToString(dir.entries());
  });
}

TEST(SubGridRun, CrossingCubesAreReportedWithTheFacesAtFault)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("cubes").c_str());
    const vfr::Surface s = vfr::two_overlapping_cubes_in_a_box();
    Molv3FxGrid g(s);
    int st = 0;
    const CapturedOutput out = capture_output([&] { st = g.run({"ngen=0", "nqual=0", "mmsg=2"}); });
    // Several failures are acceptable, but 200104 and 200105 are not; 200105 is the status for
    // embedded faces left unrecovered.
    EXPECT_TRUE((st >= 200100 && st <= 200103) || (st >= 200106 && st <= 200108)) << st << out.err;
    EXPECT_NE(out.err.find("*** there may be boundary faces that intersect each other ***"),
              std::string::npos)
        << out.err;
    // ierribf is indexed right below, so a null pointer has to end the test body here.
    ASSERT_NE(g.ierribf, nullptr);
    bool cube1 = false, cube3 = false, box = false;
    for (INT_ f = 1; f <= s.nbface; ++f)
      if (g.ierribf[f] == -1) {
        cube1 = cube1 || s.idibf[f] == 1;
        cube3 = cube3 || s.idibf[f] == 3;
        box = box || s.idibf[f] == 2;
      }
    EXPECT_TRUE(cube1);
    EXPECT_TRUE(cube3);
    // Only the cubes cross, so blame must not spread to the enclosing box.
    EXPECT_FALSE(box);
    const auto files = dir.entries();
    EXPECT_NE(std::find(files.begin(), files.end(), "cubes.SUBGRID.FAIL.surf"), files.end())
        << testing::PrintToString(files);
    EXPECT_NE(std::find(files.begin(), files.end(), "cubes.SUBGRID.FAIL.1.surf"), files.end())
        << testing::PrintToString(files);
    // The sub-grid file: its header, -1 exactly on the faces the FAIL file
    // marks, 999 on the walls.
    const auto sub = inls_run_lines(dir.file("cubes.SUBGRID.ugrid"));
    ASSERT_FALSE(sub.empty());
    std::istringstream head(sub[0]);
    INT_ nn = 0, ntri = 0, z1 = -1, ntet = 0;
    head >> nn >> ntri >> z1 >> ntet;
    // Rebuilding the header from the three counts read also proves that its remaining fields are
    // zeros.
    EXPECT_EQ(sub[0], ug_sprintf("%i %i 0 %i 0 0 0", static_cast<int>(nn), static_cast<int>(ntri),
                                 static_cast<int>(ntet)));
    // One header line, the nodes, the trias, one ID per tria, then the elements. With 4 nodes, 5
    // trias and 1 element that is 1 + 4 + 10 + 1 = 16 lines, and the ID of tria f sits at index nn
    // + ntri + f, so the first is at 10. The check also keeps the indexing below in range.
    ASSERT_EQ(static_cast<INT_>(sub.size()), 1 + nn + 2 * ntri + ntet);
    const auto fail = inls_run_lines(dir.file("cubes.SUBGRID.FAIL.surf"));
    std::istringstream fhead(fail.at(0));
    INT_ fn = 0, fq = 0, fnn = 0;
    fhead >> fn >> fq >> fnn;
    ASSERT_EQ(fn, s.nbface);
    INT_ marked = 0;
    for (INT_ f = 1; f <= s.nbface; ++f) {
      // Face rows follow the header and fnn node rows; at() throws if the file is too short.
      std::istringstream row(fail.at(fnn + f));
      INT_ a = 0, b = 0, c = 0, id = 0;
      row >> a >> b >> c >> id;
      const std::string &sid = sub[nn + ntri + f];
      // Comparing the two conditions catches a face marked in either file but not in the other.
      EXPECT_EQ(sid == "-1", id == -1) << f;
      marked += id == -1;
    }
    // Both bounds matter: two files marking no face, or every face, would also agree with each
    // other.
    EXPECT_GT(marked, 0);
    EXPECT_LT(marked, s.nbface);
    // Trias numbered above nbface have no input face behind them; they are the walls.
    for (INT_ w = s.nbface + 1; w <= ntri; ++w)
      EXPECT_EQ(sub[nn + ntri + w], "999");
  });
}
