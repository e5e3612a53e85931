// The ends of a volume run: boundary faces renumbered from model faces into
// groups in the order the run meets them, a surface ID that is no face of
// the model refused, and the failure files of a failed run (the surface as
// Tecplot text, the faces at fault in SURF form) with whose surface they hold.
#include "molv3aim_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace
{

TEST(VolRunEnd, SurfaceIdsBecomeGroupsInTheOrderMet)
{
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  mapAttrToIndexStruct groups;
  ASSERT_EQ(initiate_mapAttrToIndexStruct(&groups), 0);
  for (const char *name : {"box", "wing", "farfield"})
    ASSERT_EQ(increment_mapAttrToIndexStruct(&groups, name), 0);
  // Model faces 1..4 in groups farfield, box, farfield, wing.
  const std::vector<int> faceGroup = {3, 1, 3, 2};
  MOLV_Grid g;
  ASSERT_EQ(initialize_MOLV_Grid(&g), 0);
  INT_ err = 0;
  g.Number_of_Surf_Trias = 5;
  g.Number_of_Surf_Quads = 1;
  g.Surf_ID_Flag = ug_alloc_array<INT_>(&err, 7);
  const INT_ ids[6] = {2, 2, 1, 4, 3, 1};
  for (int j = 0; j < 6; ++j)
    g.Surf_ID_Flag[j + 1] = ids[j];
  ASSERT_EQ(molv3_renumber_groups(h.c, faceGroup, &groups, &g), 0) << h.errors();
  EXPECT_EQ(std::vector<INT_>(g.Surf_ID_Flag + 1, g.Surf_ID_Flag + 7), (std::vector<INT_>{1, 1, 2, 3, 2, 2}));
  ASSERT_EQ(g.groupMap.numAttribute, 3);
  EXPECT_STREQ(g.groupMap.attributeName[0], "box");
  EXPECT_STREQ(g.groupMap.attributeName[1], "farfield");
  EXPECT_STREQ(g.groupMap.attributeName[2], "wing");

  for (INT_ bad : {0, 5}) {
    g.Surf_ID_Flag[4] = bad;
    EXPECT_EQ(molv3_renumber_groups(h.c, faceGroup, &groups, &g), AIM_SYSTEMERR);
    EXPECT_NE(h.errors().find("Surface ID " + std::to_string(bad) +
                              " of the volume grid is not a face of the model"),
              std::string::npos);
  }
  EXPECT_EQ(destroy_MOLV_Grid(&g), 0);
  EXPECT_EQ(destroy_mapAttrToIndexStruct(&groups), 0);
}

TEST(VolRunEnd, FailedRunSurfaceAsTecplotText)
{
  VolHost h;
  const std::string path = h.dir.file("molv3_surf_debug.tec");
  // Six nodes (two lines of values per coordinate), two triangles, the
  // second marked failed.
  std::vector<double> xyz(3 * 7, 0.0);
  for (int i = 1; i <= 6; ++i)
    xyz[3 * i] = i, xyz[3 * i + 1] = 10 * i, xyz[3 * i + 2] = -i;
  const std::vector<INT_> mark = {0, 0, -1}, bc = {0, 1, 2}, id = {0, 4, 5},
                          tri = {0, 0, 0, 1, 2, 3, 4, 5, 6};
  ASSERT_EQ(molv3_write_surf_debug(path, 6, 2, mark.data(), bc.data(), id.data(), tri.data(), xyz.data()), 0);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string expect = "VARIABLES = X, Y, Z, BC, ID\nZONE N=6, E=2, F=FEBLOCK, ET=Triangle\n"
                       ", VARLOCATION=([1,2,3]=NODAL,[4,5]=CELLCENTERED)\n";
  char value[40];
  for (int d = 0; d < 3; ++d) {
    for (int i = 1; i <= 6; ++i) {
      if ((i - 1) % 5 == 0)
        expect += "\n";
      std::snprintf(value, sizeof value, "%22.15e ", xyz[3 * i + d]);
      expect += value;
    }
    expect += "\n";
  }
  expect += "\n1 2 \n4 -1 1 2 3\n4 5 6\n";
  EXPECT_EQ(text, expect);
  // Written again over a file of mode 0600 beside a folder named like a
  // fixed temporary name: the mode stays and the folder is not touched.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  std::filesystem::create_directory(path + ".tmp");
  ASSERT_EQ(molv3_write_surf_debug(path, 6, 2, mark.data(), bc.data(), id.data(), tri.data(), xyz.data()), 0);
  struct stat st {
  };
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(std::filesystem::is_directory(path + ".tmp"));
  EXPECT_EQ(molv3_write_surf_debug(h.dir.file("missing/x.tec"), 6, 2, mark.data(), bc.data(), id.data(),
                                   tri.data(), xyz.data()),
            AIM_IOERR);
}

// A failed run's surface (the four faces of a tetrahedron) and what the
// files and the error say of it: faces with IDs above the largest the run
// was given (4) are the interior core's, so the surface is that of the
// core's gaps and the input surface is not blamed.
struct FailedRunCase {
  const char *name;
  int status;
  std::vector<INT_> ids, marks;
  bool failSurf;                     // debug.FAIL.surf written
  std::vector<std::string> messages; // in the error list, in this order
  const char *absent;                // not in the error list
};

class VolFailedRun : public testing::TestWithParam<FailedRunCase>
{
};

TEST_P(VolFailedRun, FilesAndErrorSayWhoseSurfaceFailed)
{
  const FailedRunCase &c = GetParam();
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  const std::string dir = h.dir.file("vol");
  std::filesystem::create_directories(dir);
  MOLV_Grid g;
  ASSERT_EQ(initialize_MOLV_Grid(&g), 0);
  INT_ err = 0;
  g.Number_of_Nodes = 4;
  g.Number_of_Surf_Trias = 4;
  const std::vector<double> x = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::vector<INT_> tri = {0, 0, 0, 1, 3, 2, 1, 2, 4, 2, 3, 4, 3, 1, 4};
  g.Coordinates = ug_alloc_array<double>(&err, x.size());
  g.Surf_Tria_Connectivity = ug_alloc_array<INT_>(&err, tri.size());
  g.Surf_ID_Flag = ug_alloc_array<INT_>(&err, 5);
  g.Surf_Grid_BC_Flag = ug_alloc_array<INT_>(&err, 5);
  ASSERT_EQ(err, 0);
  std::copy(x.begin(), x.end(), g.Coordinates);
  std::copy(tri.begin(), tri.end(), g.Surf_Tria_Connectivity);
  for (INT_ j = 1; j <= 4; ++j) {
    g.Surf_ID_Flag[j] = c.ids[static_cast<size_t>(j - 1)];
    g.Surf_Grid_BC_Flag[j] = 1;
  }
  std::vector<INT_> marks = c.marks;
  testing::internal::CaptureStderr();
  molv3_failed_run_files(h.c, dir, c.status, 4, &g, marks.empty() ? nullptr : marks.data());
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines.find("*** see SURF surface grid file debug.FAIL.surf ***") != std::string::npos, c.failSurf)
      << lines;
  const std::string errors = h.errors();
  size_t at = 0;
  for (const std::string &m : c.messages) {
    at = errors.find(m, at);
    EXPECT_NE(at, std::string::npos) << m << "\n" << errors;
  }
  EXPECT_EQ(errors.find(c.absent), std::string::npos) << errors;
  EXPECT_TRUE(std::filesystem::exists(dir + "/molv3_surf_debug.tec"));
  EXPECT_EQ(std::filesystem::exists(dir + "/debug.FAIL.surf"), c.failSurf);
  if (c.failSurf) {
    // The faces at fault carry the ID -1, the others their own.
    std::ifstream in(dir + "/debug.FAIL.surf");
    long nt = 0, nq = 0, nn = 0;
    in >> nt >> nq >> nn;
    ASSERT_EQ(nt, 4);
    std::string line;
    std::getline(in, line);
    for (long i = 0; i < nn; ++i)
      std::getline(in, line);
    for (INT_ j = 1; j <= 4; ++j) {
      ASSERT_TRUE(std::getline(in, line));
      long n1 = 0, n2 = 0, n3 = 0, id = 0;
      std::istringstream(line) >> n1 >> n2 >> n3 >> id;
      EXPECT_EQ(id, c.marks[static_cast<size_t>(j)] < 0 ? -1 : c.ids[static_cast<size_t>(j - 1)]) << j;
    }
  }
  EXPECT_EQ(destroy_MOLV_Grid(&g), 0);
}

const char *const vol_input_blamed = "The input surfaces mesh has been written to: ";
const char *const vol_gaps_written =
    "MOLV3 Grid generation error. The surface of the interior core's gaps (the core's surface and the "
    "boundary around it) has been written to: ";

INSTANTIATE_TEST_SUITE_P(
    Runs, VolFailedRun,
    testing::Values(
        FailedRunCase{"InputSurface",
                      200308,
                      {1, 2, 3, 4},
                      {0, 0, -1, 0, 0},
                      true,
                      {vol_input_blamed},
                      "interior core"},
        FailedRunCase{"CoreGap",
                      200308,
                      {1, 2, 5, 6},
                      {0, 0, 0, -1, 0},
                      true,
                      {"MOLV3 Grid generation error 200308 in a gap of the interior core (its gap group is "
                       "named above); the input surface passed its own check",
                       vol_gaps_written},
                      vol_input_blamed},
        FailedRunCase{"CoreGapOutsideTheInputGridErrors",
                      315,
                      {1, 5, 3, 6},
                      {0, 0, 0, -1, 0},
                      false,
                      {"MOLV3 Grid generation error 315 in a gap of the interior core", vol_gaps_written},
                      vol_input_blamed},
        FailedRunCase{"CoreJoin",
                      1902,
                      {1, 2, 3, 5},
                      {},
                      false,
                      {"MOLV3 Grid generation error 1902: the mesher could not join the grids it made",
                       vol_gaps_written},
                      vol_input_blamed}),
    [](const testing::TestParamInfo<FailedRunCase> &info) { return std::string(info.param.name); });

} // namespace
