// Quality reports and the quality check: exact sections for one regular
// tet, chunks equal to one pass, the neighbour volume ratio (and its silent
// skip for split-face hexes), the fast dihedral test, and the failure files.
#include "mixed_grid.h"
#include "ru3_quality.h"
#include "ug_param.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// A regular tet of edge sqrt(8), positive.
const std::vector<double> kQualityTet{0, 0, 0, 1, 1, 1, -1, 1, -1, 1, -1, -1, -1, -1, 1};
// Entry 0 is four padding zeros, so tet e starts at 4 * e and this one tet sits at entries 4 to 7.
// Node numbers are 1-based too, which is why kQualityTet begins with three zeros of its own.
const std::vector<INT_> kQualityTetConn{0, 0, 0, 0, 1, 2, 3, 4};

// Runs ru3_qchk_i on the grid with fixed limits and returns only what it wrote to standard output.
// The value of mode_calls_first is handed on as the mode: 1 takes elements in without printing, 2
// prints what was taken in, and 3 does both in one call. Marks are collected for tets alone, and
// only if the caller passes an array.
std::string quality_report(INT_ mode_calls_first, const fixtures::MixedGrid &g, INT_ *tet_mark = nullptr)
{
  return capture_output([&] {
           ru3_qchk_i(1, 1, 1, g.ntet, g.npyr, g.npri, g.nhex, mode_calls_first, 160, 179.9, 1e-12, 0.1, 0.01,
                      0.1, 0.01, 1e-12, g.tet.data(), g.pyr.data(), g.pri.data(), g.hex.data(), tet_mark,
                      nullptr, nullptr, nullptr, g.xyz.data());
         })
      .out;
}

} // namespace

TEST(QualityReportTest, RegularTetInModeThree)
{
  fixtures::MixedGrid g;
  g.nnode = 4;
  // Assigned whole rather than appended, because MixedGrid starts with its own entry 0 and
  // kQualityTet brings one as well. Appending would shift every node by one.
  g.xyz = kQualityTet;
  g.ntet = 1;
  g.tet = kQualityTetConn;
  std::vector<INT_> mark{0, 0};
  // The numbers can be checked by hand. All six dihedral angles of a regular tet are arccos(1/3) =
  // 70.53 degrees, and the edge vectors from node 1 have determinant 16, so the volume is 16 / 6 =
  // 2.67. Both quality ratios are scaled to give 1 for this shape. The whole text is compared, so
  // a changed blank, column width or section order fails here too.
  EXPECT_EQ(quality_report(3, g, mark.data()), " \n"
                                               "RU3      : DIHEDRAL ANGLE CHECK\n"
                                               " \n"
                                               "RU3      : No. Tet Elems     =         1\n"
                                               "RU3      : Min, Max Ang      =     70.53     70.53\n"
                                               "RU3      : Average Angle     =      70.5\n"
                                               "RU3      : No. Angle>160.0   =         0\n"
                                               "RU3      : No. Angle>179.9   =         0\n"
                                               " \n"
                                               "RU3      : VOL CHECK\n"
                                               " \n"
                                               "RU3      : Total-Volume      =      2.67\n"
                                               " \n"
                                               "RU3      : No. Tet Elems     =         1\n"
                                               "RU3      : Min Vol           =      2.67\n"
                                               "RU3      : Average Vol       =      2.67\n"
                                               "RU3      : Total-Tet-Vol     =      2.67\n"
                                               "RU3      : No. Vol<TOL       =         0\n"
                                               " \n"
                                               "RU3      : Q VOL-LENGTH-RATIO CHECK\n"
                                               "                      2/3        2\n"
                                               "RU3      : Q = c * Vol   / sum( L  )\n"
                                               "RU3      : 0 <= Q <= 1\n"
                                               "RU3      : Note that L includes scaling for BL-aspect=ratio\n"
                                               " \n"
                                               "RU3      : No. Tet Elems     =         1\n"
                                               "RU3      : Min, Max Q        =         1         1\n"
                                               "RU3      : Average Q         =         1\n"
                                               "RU3      : No. Q<       0.1  =         0\n"
                                               "RU3      : No. Q<      0.01  =         0\n"
                                               " \n"
                                               "RU3      : Q VOL-CIRCUM_RADIUS-RATIO CHECK\n"
                                               "                            3\n"
                                               "RU3      : Q = c * Vol / ( R  )\n"
                                               "RU3      : 0 <= Q <= 1\n"
                                               " \n"
                                               "RU3      : No. Tet Elems     =         1\n"
                                               "RU3      : Min, Max Q        =         1         1\n"
                                               "RU3      : Average Q         =         1\n"
                                               "RU3      : No. Q<       0.1  =         0\n"
                                               "RU3      : No. Q<      0.01  =         0\n");
  // The regular tet passes each check made, so its mark must stay 0.
  EXPECT_EQ(mark[1], 0);
}

// Relies on ru3_qchk_i keeping its totals between calls: mode 1 calls add to them and a mode 2
// call ends the series by printing. The one-pass report is made first, so the test also needs that
// report to leave nothing behind that would be counted again in the series.
TEST(QualityReportTest, ChunksEqualOnePass)
{
  const auto g = fixtures::mixed_cube(2);
  const std::string once = quality_report(3, g);
  // The same grid in three calls: the first tets and all other kinds, the
  // remaining tets, then the printing call with no elements.
  const INT_ half = g.ntet / 2;
  std::vector<INT_> rest(g.tet.begin() + 4 * half, g.tet.end());
  rest.insert(rest.begin(), {0, 0, 0, 0});
  // Every chunk gets the full coordinate array, since the connectivity holds node numbers of the
  // whole grid whichever elements are passed.
  auto chunk = [&](INT_ mode, INT_ nt, const INT_ *tet, INT_ np, INT_ npr, INT_ nh) {
    return capture_output([&] {
             ru3_qchk_i(1, 1, 1, nt, np, npr, nh, mode, 160, 179.9, 1e-12, 0.1, 0.01, 0.1, 0.01, 1e-12, tet,
                        g.pyr.data(), g.pri.data(), g.hex.data(), nullptr, nullptr, nullptr, nullptr,
                        g.xyz.data());
           })
        .out;
  };
  EXPECT_EQ(chunk(1, half, g.tet.data(), g.npyr, g.npri, g.nhex), "");
  // The other kinds are passed with zero counts because the first call has already taken them in.
  // Passing their counts again would double their volume and their numbers in the report.
  EXPECT_EQ(chunk(1, g.ntet - half, rest.data(), 0, 0, 0), "");
  EXPECT_EQ(chunk(2, 0, nullptr, 0, 0, 0), once);
  // Checks the one-pass report itself, as two equally wrong reports would still compare equal: the
  // elements fill the unit cube, so their volumes must add up to 1.
  EXPECT_NE(once.find("RU3      : Total-Volume      =         1\n"), std::string::npos) << once;
}

TEST(QualityReportTest, FailingElementsAreCountedAndMarked)
{
  // Tet 1 regular, tet 2 flat (node 5 in the plane of 1-2-3... of its own).
  std::vector<double> x = kQualityTet;
  x.insert(x.end(), {0, 0, 0});
  std::vector<INT_> conn = kQualityTetConn;
  conn.insert(conn.end(), {2, 3, 4, 2}); // a repeated node: no volume, zero edge
  std::vector<INT_> mark{0, 0, 0};
  const std::string out =
      capture_output([&] {
        ru3_qchk_i(1, 0, 1, 2, 0, 0, 0, 3, 160, 179.9, 1e-12, 0.1, 0.01, 0.1, 0.01, 1e-12, conn.data(),
                   nullptr, nullptr, nullptr, mark.data(), nullptr, nullptr, nullptr, x.data());
      }).out;
  // The expected mark is a sum of amounts, 19 in all. Because 4 enters twice, the sum cannot be
  // taken apart with bit masks: 19 has the bits 16, 2 and 1. Tet 1 must keep its 0 beside the
  // failing tet.
  EXPECT_EQ(mark, (std::vector<INT_>{0, 0, 1 + 2 + 4 + 4 + 8}));
  EXPECT_NE(out.find("RU3      : MINIMUM-EDGE-LENGTH CHECK\n \nRU3      : No. Tet Elems     =         2\n"
                     "RU3      : No. Tet DX<Tol    =         1\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("RU3      : No. Vol<TOL       =         1\n"), std::string::npos);
  // With no volume and a zero edge, a quality ratio can become 0 / 0 or a division by zero. One
  // such value would spoil the minimum, maximum or average of the good tet as well.
  EXPECT_EQ(out.find("nan"), std::string::npos);
  EXPECT_EQ(out.find("inf"), std::string::npos);
}

TEST(QualityCheckTest, NeighbourRatioAndItsSilentSkip)
{
  // Two layers give hexes below and prisms above. At z = 0.5 the top quad of each hex therefore
  // meets two prism trias, which is the split face this test is about.
  const auto g = fixtures::mixed_cube(2);
  UG_Param_Struct *param = nullptr;
  ASSERT_EQ(ug_malloc_param(&param), 0);
  // An ASSERT that fails returns from the test at once, so the owner is set up before the next one
  // to free the parameters on that path too.
  std::unique_ptr<UG_Param_Struct, void (*)(UG_Param_Struct *)> owner(param, ug_free_param);
  ASSERT_EQ(ru3_qchk_initialize_param(param), 0);
  (void)ug_set_int_param("mqchk", 2, param);
  INT_ mqchk = 0;
  // The getter returns 1 when it has found the parameter, whereas the allocation and set-up calls
  // above return 0 on success.
  ASSERT_EQ(ug_get_int_param("mqchk", &mqchk, param), 1);
  ASSERT_EQ(mqchk, 2);
  // Both runs use the same grid and parameters and differ only in nsplit, so any difference in the
  // output comes from that argument. The status must be 0 each time, also when a check is skipped
  // or switched off.
  auto run = [&](INT_ nsplit) {
    return capture_output([&] {
      EXPECT_EQ(ru3_qchk2(g.ntria, g.nquad, g.ntet, g.npyr, g.npri, g.nhex, g.nnode, nsplit, g.tria.data(),
                          g.quad.data(), nullptr, g.tet.data(), g.pyr.data(), g.pri.data(), g.hex.data(),
                          nullptr, nullptr, g.xyz.data(), param),
                0);
    });
  };
  const auto with = run(0), skipped = run(1);
  EXPECT_NE(with.out.find("RU3      : VOL NEIGHBOR RATIO CHECK"), std::string::npos) << with.out;
  EXPECT_EQ(skipped.out.find("VOL NEIGHBOR RATIO"), std::string::npos);
  // The skip must be silent, with no warning on the error stream, and the next check shows that
  // the other sections are still printed.
  EXPECT_EQ(skipped.err, "");
  EXPECT_NE(skipped.out.find("RU3      : DIHEDRAL ANGLE CHECK"), std::string::npos);
  // mqchk 0: nothing at all.
  (void)ug_set_int_param("mqchk", 0, param);
  EXPECT_EQ(run(0).out, "");
}

TEST(QualityCheckTest, FastDihedralTest)
{
  // Tet 2 is a sliver: its largest dihedral angle is near 180 degrees.
  std::vector<double> x = kQualityTet;
  x.insert(x.end(), {-0.001, 0.999, 0.001}); // beside the middle of edge 1-2
  std::vector<INT_> conn = kQualityTetConn;
  // Node 5 lies about 0.0017 from the middle of edge 1-2. Seen along edge 3-5, nodes 1 and 2 are
  // almost opposite each other, which makes the dihedral angle there about 179.9 degrees, while
  // the volume stays positive at 0.002.
  conn.insert(conn.end(), {1, 2, 3, 5});
  std::vector<INT_> mark{0, 0, 0};
  int status = 0;
  const auto out =
      capture_output([&] { status = ru3_chkq(1, 1, 0, 2, conn.data(), mark.data(), x.data(), 170); });
  EXPECT_EQ(status, 317);
  EXPECT_EQ(out.err, "*** ERROR 317 : element found with dihedral angle above maximum allowable ***\n");
  // The mark here is a plain -1, unlike the sum that ru3_qchk_i builds.
  EXPECT_EQ(mark, (std::vector<INT_>{0, 0, -1}));
  // With 0 as second argument and no mark array, the same sliver gives -1 instead of error 317.
  EXPECT_EQ(ru3_chkq(1, 0, 0, 2, conn.data(), nullptr, x.data(), 170), -1);
  // Only tet 1 is counted, and its 70.53 degrees lie just below the limit of 71.
  EXPECT_EQ(ru3_chkq(1, 0, 0, 1, conn.data(), nullptr, x.data(), 71), 0);
  // A limit of 0 switches the test off. Taken literally it would fail both tets, yet the result is
  // 0 with the sliver included.
  EXPECT_EQ(ru3_chkq(1, 0, 0, 2, conn.data(), nullptr, x.data(), 0), 0);
}

TEST(FailureFileTest, SurfaceAndNodeFiles)
{
  ScratchDir dir;
  auto g = fixtures::cube_surface(1);
  const std::string base = dir.file("case");
  std::vector<INT_> list(static_cast<std::size_t>(g.ntria) + 1, 0);
  // The list is captured by reference, so the entry set for face 5 further down is seen by the
  // later calls.
  auto write = [&](INT_ error) {
    return capture_output([&] {
      ru3_write_surf_grid_error_file(base, error, g.nnode, g.ntria, list.data(), nullptr, g.surf_id.data(),
                                     g.tria.data(), g.xyz.data());
    });
  };
  // No faulty face, or an error outside the input-grid block: nothing.
  EXPECT_EQ(write(200304).err, "");
  list[5] = -1;
  // The list now names a faulty face, so it is the error number alone that prevents a file.
  EXPECT_EQ(write(338).err, "");
  EXPECT_TRUE(dir.empty());
  const auto out = write(200304);
  EXPECT_EQ(out.err, "*** see SURF surface grid file case.FAIL.surf ***\n"
                     "*** faces that may be causing an error have an ID of -1 ***\n"
                     "*** or are nearby those with an ID of -1 ***\n");
  const std::string surf = read_file(base + ".FAIL.surf");
  // Face lines follow the header and the node lines: ID -1 only on face 5.
  std::istringstream in(surf);
  INT_ nt = 0, nq = 0, nn = 0;
  in >> nt >> nq >> nn;
  // Must stop the test on a mismatch, because nt bounds the loop that indexes surf_id below.
  ASSERT_EQ(nt, g.ntria);
  std::string line;
  // Reading the counts leaves the rest of the header line unread. It has to be consumed here, or
  // the loop would skip one node line too few.
  std::getline(in, line);
  for (INT_ i = 0; i < nn; ++i)
    std::getline(in, line);
  for (INT_ f = 1; f <= nt; ++f) {
    INT_ a, b, c, id;
    in >> a >> b >> c >> id;
    // Drops whatever follows the ID, so that the next face starts on its own line.
    std::getline(in, line);
    // With one cell per side there are two trias to a side, so face 5 is the first on side 3 and
    // would carry ID 3 if it were not marked.
    EXPECT_EQ(id, f == 5 ? -1 : g.surf_id[f]) << f;
  }
  // Unused nodes: the node file.
  std::vector<INT_> nodes(static_cast<std::size_t>(g.ntria) + 1, 0);
  // For this error the list holds node numbers from entry 1 on instead of a flag per face. The
  // zeros after 3 and 7 must produce no lines.
  nodes[1] = 3;
  nodes[2] = 7;
  const auto node_out = capture_output([&] {
    ru3_write_surf_grid_error_file(base, 200319, g.nnode, g.ntria, nodes.data(), nullptr, nullptr,
                                   g.tria.data(), g.xyz.data());
  });
  EXPECT_NE(node_out.err.find("*** see file case.FAIL.node ***\n"), std::string::npos);
  // Node n has its coordinates from 3 * n on, so node 3 starts at entry 9 and node 7 at entry 21.
  EXPECT_EQ(read_file(base + ".FAIL.node"), ug_sprintf("3 %g %g %g\n7 %g %g %g\n", g.xyz[9], g.xyz[10],
                                                       g.xyz[11], g.xyz[21], g.xyz[22], g.xyz[23]));
  EXPECT_FALSE(std::filesystem::exists(base + ".FAIL.node.part"));
}

TEST(QualityCheckTest, ParameterTableDefaultsAndLimits)
{
  UG_Param_Struct *param = nullptr;
  ASSERT_EQ(ug_malloc_param(&param), 0);
  std::unique_ptr<UG_Param_Struct, void (*)(UG_Param_Struct *)> owner(param, ug_free_param);
  ASSERT_EQ(ru3_qchk_initialize_param(param), 0);
  const std::pair<const char *, INT_> ints[] = {{"mqchk", 1}, {"m_volrchk", 1}, {"m_qvrrchk", 0}};
  for (const auto &[name, want] : ints) {
    // Starts from a value that is no default in the table, so a getter that leaves it untouched is
    // noticed.
    INT_ v = -7;
    EXPECT_EQ(ug_get_int_param(name, &v, param), 1) << name;
    EXPECT_EQ(v, want) << name;
  }
  const std::pair<const char *, double> reals[] = {
      {"ang_qmax", 160},  {"ang_qmax2", 179.9}, {"qvlr_qmin", 0.1}, {"qvlr_qmin2", 0.01},
      {"qvrr_qmin", 0.1}, {"qvrr_qmin2", 0.01}, {"volr_qmin", 0.1}, {"volr_qmin2", 0.01},
      {"dx_tol", 1e-12},  {"vol_tol", 1e-12}};
  for (const auto &[name, want] : reals) {
    double v = -7;
    EXPECT_EQ(ug_get_double_param(name, &v, param), 1) << name;
    EXPECT_EQ(v, want) << name;
  }
  // The registry keeps values within the table's limits.
  (void)ug_set_double_param("ang_qmax", 200.0, param);
  double v = 0;
  (void)ug_get_double_param("ang_qmax", &v, param);
  // The 200 is cut to the upper limit of 180 and not refused, since a refused value would have
  // left the default of 160.
  EXPECT_EQ(v, 180.0);
}
