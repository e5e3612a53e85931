// Grid-quality statistics: the measures on elements of known shape, the
// binning, the bounds, the selection of measures, the data files, and which
// status a run returns when one part cannot write.
#include "do_ru.h"
#include "du_de_test_util.h"
#include "tet_grid_fixtures.h"
#include "ug_param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using fixtures::CapturedLines;
using fixtures::MixedGrid;

namespace
{

// One part run in memory (no report, no files): the distribution and
// statistics records and the values.
struct QrPart {
  // Count of measures the run produced, set through a pointer by the do_ru call. It stays 0 when
  // allocation fails or when the flag selects nothing.
  INT_ m = 0;
  // Stays -1 when allocation fails, which tells that case from a status returned by the run
  // itself.
  int status = -1;
  INT_ nincr = 100;
  // Holds m records of nincr + 9 entries: the bins, four numbers, four factors for those numbers,
  // and the count of bins in use. With nincr 100 the stride is 109, so record(1) starts at entry
  // 109.
  std::vector<std::int64_t> dist;
  std::vector<double> stats, values;
  const std::int64_t *record(INT_ k) const { return dist.data() + static_cast<std::size_t>(nincr + 9) * k; }
  const double *stat(INT_ k) const { return stats.data() + DO_RU_STATS * k; }
  // The bins in use may be fewer than nincr, since the angle measure uses 36 of 100. The stride
  // stays nincr + 9 either way.
  std::int64_t bins(INT_ k) const { return record(k)[nincr + 8]; }
};

// Allocates the work arrays, runs the surface or volume part with both zero flags that keep it in
// memory, copies the results into vectors and frees the arrays. nincr must be the same in the
// allocation, the run and the record stride, or record() reads at the wrong offsets.
QrPart qr_run(const MixedGrid &g, bool surface, INT_ flag, INT_ nincr = 100)
{
  QrPart r;
  r.nincr = nincr;
  char *names = nullptr, *suffixes = nullptr;
  std::int64_t *dist = nullptr;
  double *values = nullptr, *stats = nullptr;
  const int s =
      surface ? do_ru_malloc_surface(nincr, flag, g.nquad, g.ntria, &names, &suffixes, &dist, &values, &stats)
              : do_ru_malloc_volume(nincr, flag, g.nhex, g.npyr, g.npri, g.ntet, &names, &suffixes, &dist,
                                    &values, &stats);
  if (s)
    return r;
  r.status = surface ? do_ru_surface("unused", names, suffixes, nincr, flag, 0, 0, g.nquad, g.ntria, &r.m,
                                     g.quad.data(), g.tria.data(), g.xyz.data(), dist, values, stats)
                     : do_ru_volume("unused", names, suffixes, nincr, flag, 0, 0, g.nhex, g.npyr, g.npri,
                                    g.ntet, &r.m, g.hex.data(), g.pyr.data(), g.pri.data(), g.tet.data(),
                                    g.xyz.data(), dist, values, stats);
  // At least one record is copied even when m is 0, so record(0) and stat(0) still point at
  // storage after a run with no measures.
  r.dist.assign(dist, dist + static_cast<std::size_t>(nincr + 9) * std::max<INT_>(r.m, 1));
  r.stats.assign(stats, stats + DO_RU_STATS * std::max<INT_>(r.m, 1));
  // The length of values is not returned, so it is rebuilt from the records: four products per
  // measure, one for each j. A regular tet with flag 15 gives 6 + 1 + 1 + 1 = 9.
  std::int64_t n = 0;
  for (INT_ k = 0; k < r.m; ++k)
    for (int j = 0; j < 4; ++j)
      n += r.record(k)[nincr + j] * r.record(k)[nincr + 4 + j];
  r.values.assign(values, values + n);
  // Both branches fill the same five arrays, so this one call releases them for surface and volume
  // alike. It has to follow the copies above.
  do_ru_free_surface(names, suffixes, dist, values, stats);
  return r;
}

// Each tria and quad gets nodes of its own, so no element shares an edge with another and every
// value depends on one element only. The quads are unit squares stacked along z, with four right
// angles each.
MixedGrid qr_trias(const std::vector<std::array<double, 9>> &trias, int quads = 0)
{
  MixedGrid g;
  for (const auto &t : trias) {
    const INT_ a = g.add_node(t[0], t[1], t[2]), b = g.add_node(t[3], t[4], t[5]),
               c = g.add_node(t[6], t[7], t[8]);
    g.tria.insert(g.tria.end(), {a, b, c});
    ++g.ntria;
  }
  for (int q = 0; q < quads; ++q) {
    const INT_ a = g.add_node(0, 0, q), b = g.add_node(1, 0, q), c = g.add_node(1, 1, q),
               d = g.add_node(0, 1, q);
    g.quad.insert(g.quad.end(), {a, b, c, d});
    ++g.nquad;
  }
  return g;
}

// Nine numbers are the x, y, z of three corners. Here all sides are 1 and the height is sqrt(3)/2.
const std::array<double, 9> Equilateral = {0, 0, 0, 1, 0, 0, 0.5, std::sqrt(3.0) / 2, 0};
// Three corners on one line: the angles are 0, 180 and 0, and the area is 0.
const std::array<double, 9> Flat = {0, 0, 0, 1, 0, 0, 2, 0, 0};

// Four alternate corners of a cube of edge 2, so all six edges are 2*sqrt(2) long.
MixedGrid qr_regular_tet()
{
  MixedGrid g;
  g.add_node(1, 1, 1);
  g.add_node(1, -1, -1);
  g.add_node(-1, 1, -1);
  g.add_node(-1, -1, 1);
  // Elements count from 1, so the first four entries are an unused slot and the tet's nodes start
  // at index 4.
  g.tet = {0, 0, 0, 0, 1, 2, 3, 4};
  // Exchanging two nodes reverses the orientation, so the tet ends up with a positive volume
  // whichever sign the node order above gives.
  if (ru3_tet_vol(1, 2, 3, 4, g.xyz.data()) < 0)
    std::swap(g.tet[5], g.tet[6]);
  g.ntet = 1;
  return g;
}

TEST(DoRuMeasures, ShapesOfKnownAnglesAndRatios)
{
  // The equilateral tria: 60 degrees and three ratios of 1.
  const QrPart t = qr_run(qr_trias({Equilateral}), true, 15);
  ASSERT_EQ(t.m, 4);
  // Values stand measure after measure: three angles, then one value for each of the three ratios.
  ASSERT_EQ(t.values.size(), 6u);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(t.values[static_cast<std::size_t>(k)], 60.0, 1e-12);
  for (int k = 3; k < 6; ++k)
    EXPECT_NEAR(t.values[static_cast<std::size_t>(k)], 1.0, 1e-12);

  // The regular tet: dihedral angles acos(1/3) and three ratios of 1; with
  // a single value the deviation is 0, not a division by zero.
  const QrPart v = qr_run(qr_regular_tet(), false, 15);
  ASSERT_EQ(v.m, 4);
  ASSERT_EQ(v.values.size(), 9u);
  // acos(1/3) is in radians; the factor 180/pi turns it into about 70.53 degrees.
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(v.values[static_cast<std::size_t>(k)], std::acos(1.0 / 3) * 57.29577951308232, 1e-10);
  for (int k = 6; k < 9; ++k)
    EXPECT_NEAR(v.values[static_cast<std::size_t>(k)], 1.0, 1e-12);
  for (INT_ k = 1; k < 4; ++k)
    EXPECT_EQ(v.stat(k)[5], 0.0);

  // A unit-cube hex, and the cube's other elements: right angles, 45 degrees
  // where a prism or pyramid is cut diagonally, 120 between two pyramid
  // sides meeting at the cube's centre.
  const MixedGrid cube = fixtures::mixed_cube(4);
  const QrPart c = qr_run(cube, false, 1);
  ASSERT_EQ(c.m, 1);
  // Values follow the order tets, pyramids, prisms, hexes, with 6, 8 and 9 dihedral angles per
  // element of the first three. These products are the offsets of each kind, and whatever remains
  // belongs to the hexes.
  const std::size_t tets = 6u * static_cast<std::size_t>(cube.ntet),
                    pyrs = 8u * static_cast<std::size_t>(cube.npyr),
                    pris = 9u * static_cast<std::size_t>(cube.npri);
  for (std::size_t i = tets + pyrs + pris; i < c.values.size(); ++i)
    ASSERT_NEAR(c.values[i], 90.0, 1e-9) << i;
  for (std::size_t i = tets; i < tets + pyrs; ++i)
    ASSERT_TRUE(std::fabs(c.values[i] - 45) < 1e-9 || std::fabs(c.values[i] - 120) < 1e-9) << c.values[i];
  for (std::size_t i = tets + pyrs; i < tets + pyrs + pris; ++i)
    ASSERT_TRUE(std::fabs(c.values[i] - 45) < 1e-9 || std::fabs(c.values[i] - 90) < 1e-9) << c.values[i];
}

TEST(DoRuMeasures, DegenerateElementsGetTheWorstValuesAndNoNan)
{
  // The second tria has its first two nodes in the same place. With two trias, values 0 to 2 and 3
  // to 5 are their angles and 6 to 11 the three ratios of each.
  const QrPart t = qr_run(qr_trias({Flat, {0, 0, 0, 0, 0, 0, 1, 0, 0}}), true, 15);
  for (double v : t.values)
    ASSERT_TRUE(std::isfinite(v));
  EXPECT_EQ(t.values[1], 180.0); // the flat tria's angle at its middle node
  EXPECT_EQ(t.values[3], 180.0); // a zero edge
  for (std::size_t k = 6; k < t.values.size(); ++k)
    EXPECT_EQ(t.values[k], 0.0);
  MixedGrid flat;
  // The nodes (0,0), (1,1), (2,4), (3,9) lie on a parabola in the plane z = 0. No three are in
  // line, so every face has an area while the volume is 0.
  for (int i = 0; i < 4; ++i)
    flat.add_node(i, i * i, 0);
  flat.tet = {0, 0, 0, 0, 1, 2, 3, 4};
  flat.ntet = 1;
  const QrPart v = qr_run(flat, false, 15);
  for (std::size_t k = 0; k < 6; ++k)
    EXPECT_EQ(v.values[k], 180.0);
  for (std::size_t k = 6; k < 9; ++k)
    EXPECT_EQ(v.values[k], 0.0);
}

TEST(DoRuStatistics, ARatioOfOneAndAnAngleOf180FallInTheLastBin)
{
  const QrPart t = qr_run(qr_trias({Equilateral, Flat}), true, 15);
  ASSERT_EQ(t.m, 4);
  // A request for 100 increments gives angles 36 bins of 5 degrees. 180 / 5 is 36, one past the
  // last index, so that value must be put in bin 35.
  EXPECT_EQ(t.bins(0), 36);
  EXPECT_EQ(t.record(0)[35], 1);                   // the flat tria's 180
  EXPECT_EQ(t.record(0)[0], 2);                    // its two angles of 0
  // 60 / 5 is exactly 12, so rounding decides between bins 11 and 12; only their sum is fixed.
  EXPECT_EQ(t.record(0)[11] + t.record(0)[12], 3); // the three of 60, on the edge between two bins
  for (INT_ k = 1; k < 4; ++k) {
    EXPECT_EQ(t.bins(k), 100);
    // A ratio of 1 would likewise land at index 100 and is counted in bin 99, while the flat
    // tria's 0 goes to bin 0.
    EXPECT_EQ(t.record(k)[99], 1) << k;
    EXPECT_EQ(t.record(k)[0], 1) << k;
    EXPECT_DOUBLE_EQ(t.stat(k)[7], 50.0) << k; // one of two elements below the lower bound
  }
}

TEST(DoRuStatistics, TenIncrementsGiveTenBinsOf18DegreesAndATenth)
{
  const QrPart t = qr_run(qr_trias({Equilateral}), true, 15, 10);
  const QrPart v = qr_run(qr_regular_tet(), false, 15, 10);
  for (const QrPart *p : {&t, &v})
    for (INT_ k = 0; k < 4; ++k) {
      EXPECT_EQ(p->bins(k), 10);
      // 180 / 10 is 18 degrees and 1 / 10 is a tenth.
      EXPECT_DOUBLE_EQ(p->stat(k)[8], k == 0 ? 18.0 : 0.1);
    }
}

TEST(DoRuStatistics, TheAngleBoundRisesFrom90To120WithAQuadAndRatiosNeedTrias)
{
  EXPECT_EQ(qr_run(qr_trias({Equilateral}), true, 1).stat(0)[0], 90.0);
  EXPECT_EQ(qr_run(qr_trias({Equilateral}, 1), true, 1).stat(0)[0], 120.0);
  // Without trias only the angle measure remains, although flag 15 asks for four: two quads give 2
  // * 4 = 8 angles.
  const QrPart quads = qr_run(qr_trias({}, 2), true, 15);
  EXPECT_EQ(quads.m, 1);
  EXPECT_EQ(quads.values, std::vector<double>(8, 90.0));
  MixedGrid hexes = fixtures::mixed_cube(1);
  EXPECT_EQ(qr_run(hexes, false, 15).m, 1);
  EXPECT_EQ(qr_run(hexes, false, 99).m, 1); // flags above 15 act as 15
  EXPECT_EQ(qr_run(hexes, false, 0).m, 0);
}

// Runs fn in a child (the case name is process-wide) and returns its exit
// status.
template <class Fn> int qr_in_child(Fn fn)
{
  // Buffered output is written before the fork; otherwise the child would inherit a copy and could
  // print it a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    die_with_parent();
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only the low 8 bits of an exit status reach the parent, so 501 would arrive as 245. Cases with
  // such a status compare it inside the child and return 0 or 1. A child ended by a signal gives
  // -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A registry with the message flag and the quality parameters set by words.
UG_Param_Struct *qr_param(const char *words)
{
  UG_Param_Struct *p = nullptr;
  INT_ argc = 0;
  char **argv = nullptr;
  // The steps run left to right and stop at the first nonzero status: the registry must exist and
  // hold its parameters before words can set them. On failure the result is null; otherwise the
  // caller frees the registry.
  if (ug_malloc_param(&p) || ug_initialize_param(3, p) || do_ru_initialize_param(3, p) ||
      ug_add_list_arg(words, &argc, &argv) || ug_set_params_from_arg(argv, argc, 0, 0, p)) {
    ug_free_argv(argv);
    ug_free_param(p);
    return nullptr;
  }
  ug_free_argv(argv);
  return p;
}

// Returns the status of do_ru_write, or -1 when the words could not be applied.
int qr_write(const MixedGrid &g, const char *words)
{
  UG_Param_Struct *p = qr_param(words);
  if (!p)
    return -1;
  const int s = do_ru_write(g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet, g.quad.data(), g.tria.data(),
                            g.hex.data(), g.pyr.data(), g.pri.data(), g.tet.data(), g.xyz.data(), p);
  ug_free_param(p);
  return s;
}

TEST(DoRuWrite, TheDataFileOfOneRegularTetIsExact)
{
  ScratchDir dir;
  const std::string case_name = dir.file("one");
  ASSERT_EQ(qr_in_child([&] {
              ug_set_case_name(case_name.c_str());
              CapturedLines lines;
              return qr_write(qr_regular_tet(), "mmsg 0 -qall");
            }),
            0);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"one.gq.vol.angle.data", "one.gq.vol.lratio.data",
                                                     "one.gq.vol.rratio.data", "one.gq.vol.vratio.data"}));
  std::string want = "#\n# Case_Name : " + case_name +
                     "\n# Elements_0: 1\n# Elements_1: 0\n# Elements_2: 0\n# Elements_3: 0\n#\n"
                     "# Radius Ratio (3*Ri/Rc)\n#\n"
                     "# Maximum                               = 1.000\n"
                     "# Minimum                               = 1.000e+00\n"
                     "# Average                               = 1.000\n"
                     "# Deviation                             = 0.000\n#\n"
                     "# Upper Bound                           = 1.000\n"
                     "# Lower Bound                           = 0.500\n"
                     "# Percent of Elements Above Upper Bound = 0.000\n"
                     "# Percent of Elements Below Lower Bound = 0.000\n#\n"
                     "#      Minimum     Maximum        Count    Percent\n"
                     "#  ----------- ----------- ------------   ----------\n"
                     "#   9.5000e-01  1.0000e+00            1   100\n"
                     "#  -----------------------------------------------\n#\n";
  // Twenty bins of width 0.05, each written at its centre: 0.025 for the first, 0.975 for the
  // last, which holds the single ratio of 1 and so 100 percent.
  for (int j = 0; j < 20; ++j)
    want += ug_sprintf("%f %f\n", 0.025 + 0.05 * j, j == 19 ? 100.0 : 0.0);
  const std::string got = read_file(dir.file("one.gq.vol.rratio.data"));
  // Above the upper bound by rounding or not, the file reads the same.
  EXPECT_EQ(got, want);
}

TEST(DoRuWrite, ADirectoryInTheWayOfTheFirstSurfaceFileFailsTheRunThoughTheVolumeSucceeds)
{
  ScratchDir dir;
  const std::string case_name = dir.file("c");
  // A directory under the name of the first surface file makes opening that file fail.
  ASSERT_EQ(::mkdir((case_name + ".gq.surf.angle.data").c_str(), 0700), 0);
  const int status = qr_in_child([&] {
    ug_set_case_name(case_name.c_str());
    CapturedLines lines;
    const int s = qr_write(fixtures::mixed_cube(4), "-qall -qsall");
    const bool said = lines.errors() == std::vector<std::string>{
                                            "*** ERROR 503 : unable to open quality measure data file 0 ***"};
    return s == 501 && said ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  for (const char *s : {"angle", "rratio", "vratio", "lratio"})
    EXPECT_TRUE(std::filesystem::exists(case_name + ".gq.vol." + s + ".data")) << s;
  // The surface part stops at its first failure, so the files of its later measures are not
  // written.
  EXPECT_FALSE(std::filesystem::exists(case_name + ".gq.surf.rratio.data"));
}

TEST(DoRuWrite, OutputFlagZeroReportsWithoutFilesAndDefaultsWriteOnlyVolumeAngles)
{
  ScratchDir dir;
  const std::string case_name = dir.file("c");
  const int status = qr_in_child([&] {
    ug_set_case_name(case_name.c_str());
    CapturedLines lines;
    const int s =
        qr_write(fixtures::mixed_cube(4), "-qall -qsall GQ_Vol_Output_Flag=0 GQ_Surf_Output_Flag=0");
    int reports = 0;
    // rfind with position 0 tests for a prefix. Four volume and four surface measures make the
    // eight reports expected below.
    for (const std::string &l : lines.messages())
      reports += l.rfind("DO_RU    : Quality Measure   = ", 0) == 0;
    return s == 0 && reports == 8 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(dir.empty());
  ASSERT_EQ(qr_in_child([&] {
              ug_set_case_name(case_name.c_str());
              CapturedLines lines;
              return qr_write(fixtures::mixed_cube(4), "");
            }),
            0);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"c.gq.vol.angle.data"});
  // A second run keeps the first file as its backup.
  ASSERT_EQ(qr_in_child([&] {
              ug_set_case_name(case_name.c_str());
              CapturedLines lines;
              return qr_write(fixtures::mixed_cube(4), "");
            }),
            0);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"c.gq.vol.angle.data", "c.gq.vol.angle.data.bak"}));
}

TEST(DoRuParam, OptionWordsSetTheMeasureFlags)
{
  UG_Param_Struct *p = qr_param("-qall -qsnone");
  ASSERT_NE(p, nullptr);
  // Starts at a value no check expects, so a lookup that leaves it untouched is noticed.
  INT_ v = -1;
  EXPECT_EQ(ug_get_int_param("GQ_Vol_Measure_Flag", &v, p), 1);
  EXPECT_EQ(v, 15);
  EXPECT_EQ(ug_get_int_param("GQ_Surf_Measure_Flag", &v, p), 1);
  EXPECT_EQ(v, 0);
  // Neither option word touches the increments, so this reads the initial value.
  EXPECT_EQ(ug_get_int_param("GQ_Max_Dist_Increments", &v, p), 1);
  EXPECT_EQ(v, 100);
  // A failed lookup returns -1, where the ones above return 1.
  EXPECT_EQ(ug_get_int_param("GQ_2D_Measure_Flag", &v, p), -1);
  ug_free_param(p);
}

} // namespace
