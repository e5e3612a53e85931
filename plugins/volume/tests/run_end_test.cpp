// The ends of a volume run: boundary faces renumbered from model faces into
// groups in the order the run meets them, a surface ID that is no face of
// the model refused, and the input surface of a failed run as Tecplot text.
#include "molv3aim_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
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

} // namespace
