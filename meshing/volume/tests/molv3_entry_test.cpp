// The volume mesher's entry: the temporary-grid format from the output name,
// the surface edges handed to the boundary-layer hooks (recording fakes) and
// taken back on every road, the faces along them frozen, the arrays the
// entry always frees, and the post-processing modes. Each run is made in a
// child process (slots, message state and case name are process-wide).
#include "molv3_run_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The cube with two surface edges along the sides of its first tria (in the
// tria's own direction).
struct Molv3EntGrid : Molv3FxGrid {
  Molv3EntGrid() : Molv3FxGrid(volume_fixtures::cube(1))
  {
    nbedge = 2;
    idbe = molv3_fx_copy(std::vector<INT_>{0, 1, 2});
    inibe = molv3_fx_copy(std::vector<INT_>{0, 0, inibf[3], inibf[4], inibf[4], inibf[5]});
    idvol = molv3_fx_copy(std::vector<INT_>{0, 1});
  }
};

TEST(VolumeEntry, TheRunSeesTheFormatOfTheOutputName)
{
  struct Case {
    std::vector<std::string> words;
    INT_ mpfrmt;
  } cases[] = {
      {{"mpfrmt=1", "Output_Grid_File_Name=wing.lb8.ugrid"}, -4},
      {{"mpfrmt=1", "Output_Grid_File_Name=wing.b8.ugrid"}, 4},
      // A MESH grid can be neither written by sections nor read back.
      {{"mpfrmt=1", "Output_Grid_File_Name=wing.mesh"}, 0},
      {{"mpfrmt=1", "Output_Grid_File_Name=wing.meshb"}, 0},
      {{"mpfrmt=1", "Output_Grid_File_Name=wing.cgns"}, 0},
      {{"mpfrmt=0", "Output_Grid_File_Name=wing.b8.ugrid"}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words[1]);
    run_in_child([&] {
      Molv3FxSlots slots;
      Molv3FxGrid g(volume_fixtures::cube(1));
      std::vector<std::string> words = {"mbl=1", "mblchki=1"};
      words.insert(words.end(), c.words.begin(), c.words.end());
      const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.vol_gen(words), 0); });
      EXPECT_EQ(molv3_fx_log().mpfrmt, c.mpfrmt);
    });
  }
}

TEST(VolumeEntry, SurfaceEdgesGoToTheHooksAndComeBack)
{
  struct Case {
    const char *what;
    std::vector<std::string> words;
    int set_status;
    int status;
    std::vector<std::string> calls;
  } cases[] = {
      {"a check-only run", {"-bcheck"}, 0, 0, {"set 2", "set_def 2 8", "get", "set 0", "free"}},
      {"a full run", {}, 0, 0, {"set 2", "set_def 2 8", "get", "set 0", "free"}},
      {"a failed hand-over", {"-bcheck"}, 5, 5, {"set 2", "get", "set 0", "free"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    run_in_child([&] {
      Molv3FxSlots slots;
      molv3_fx_log().set_status = c.set_status;
      Molv3EntGrid g;
      INT_ *ids = g.idbe, *nodes = g.inibe;
      const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.vol_gen(c.words), c.status); });
      EXPECT_EQ(molv3_fx_calls(), c.calls);
      // The caller owns its edges again; the arrays the entry frees are gone.
      EXPECT_EQ(g.nbedge, 2);
      EXPECT_EQ(g.idbe, ids);
      EXPECT_EQ(g.inibe, nodes);
      EXPECT_EQ(g.idvol, nullptr);
      EXPECT_EQ(g.ds, nullptr);
      EXPECT_EQ(g.del, nullptr);
    });
  }
}

TEST(VolumeEntry, FacesAlongSurfaceEdgesAreFrozen)
{
  run_in_child([] {
    Molv3FxSlots slots;
    Molv3EntGrid g;
    const std::vector<INT_> inibf(g.inibf, g.inibf + 3 * (g.nbface + 1));
    // A pyramid in the input stops the run right after the freeze, before
    // the input check sets flags of its own.
    g.nelemc5 = 1;
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.vol_gen({}), 100); });
    // Tria 1 carries both edges; a tria that shares no node pair with them
    // keeps its flag.
    ASSERT_NE(g.irfibf, nullptr);
    EXPECT_NE(g.irfibf[1], 0);
    const std::pair<INT_, INT_> e1{inibf[3], inibf[4]}, e2{inibf[4], inibf[5]};
    for (INT_ f = 2; f <= g.nbface; ++f) {
      bool touches = false;
      for (int k = 0; k < 3; ++k) {
        const std::pair<INT_, INT_> side{inibf[3 * f + k], inibf[3 * f + (k + 1) % 3]};
        const std::pair<INT_, INT_> back{side.second, side.first};
        touches = touches || side == e1 || side == e2 || back == e1 || back == e2;
      }
      if (!touches) {
        EXPECT_EQ(g.irfibf[f], 0) << f;
      }
    }
  });
}

TEST(VolumeEntry, NoEdgesNoEdgeHooks)
{
  run_in_child([] {
    Molv3FxSlots slots;
    Molv3FxGrid g(volume_fixtures::cube(1));
    g.idvol = molv3_fx_copy(std::vector<INT_>{0, 1});
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.vol_gen({"-bcheck"}), 0); });
    // Only the release of the hooks' record, which every return makes.
    EXPECT_EQ(molv3_fx_calls(), std::vector<std::string>{"free"});
    EXPECT_EQ(g.idvol, nullptr);
    EXPECT_EQ(g.ds, nullptr);
    EXPECT_EQ(g.del, nullptr);
  });
}

TEST(VolumeEntry, EmptySlotsLeaveTheEdgesWithTheCaller)
{
  run_in_child([] {
    Molv3EntGrid g;
    INT_ *ids = g.idbe, *nodes = g.inibe;
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.vol_gen({"-bcheck"}), 0); });
    EXPECT_EQ(g.nbedge, 2);
    EXPECT_EQ(g.idbe, ids);
    EXPECT_EQ(g.inibe, nodes);
  });
}

TEST(VolumeEntry, PostProcessingWritesTheQualityReport)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("grid").c_str());
    Molv3FxSlots slots;
    Molv3EntGrid g;
    // A grid with one tetrahedron: the cube's corners (0,0,0), (1,0,0),
    // (0,1,0), (0,0,1).
    INT_ corner[4] = {};
    for (INT_ i = 1; i <= g.nnode; ++i) {
      const double *p = g.x + 3 * i;
      const double sum = p[0] + p[1] + p[2];
      if (sum == 0.0)
        corner[0] = i;
      else if (sum == 1.0)
        corner[p[0] == 1.0 ? 1 : p[1] == 1.0 ? 2 : 3] = i;
    }
    g.nelem = 1;
    g.iniel = molv3_fx_copy(std::vector<INT_>{0, 0, 0, 0, corner[0], corner[1], corner[2], corner[3]});
    const INT_ nbface = g.nbface;
    const std::vector<INT_> irfibf(g.irfibf, g.irfibf + nbface + 1);
    const CapturedOutput out = capture_output([&] {
      EXPECT_EQ(g.vol_gen({"Program_Flag=0", "Output_Grid_File_Name=_null_", "mqchk=0"}, 0, 3), 0);
    });
    // Nothing generated, nothing handed to the hooks but their release.
    EXPECT_EQ(molv3_fx_calls(), std::vector<std::string>{"free"});
    EXPECT_EQ(g.nbface, nbface);
    EXPECT_EQ(g.nelem, 1);
    EXPECT_EQ(std::vector<INT_>(g.irfibf, g.irfibf + nbface + 1), irfibf);
    EXPECT_EQ(g.ds, nullptr);
    const std::vector<std::string> files = dir.entries();
    EXPECT_NE(std::find(files.begin(), files.end(), "grid.gq.vol.angle.data"), files.end())
        << testing::PrintToString(files);
  });
}

TEST(VolumeEntry, PostProcessingWithAnOutputNameTouchesNothing)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("grid").c_str());
    Molv3FxSlots slots;
    Molv3EntGrid g;
    double *ds = g.ds, *del = g.del;
    const CapturedOutput out = capture_output([&] {
      EXPECT_EQ(g.vol_gen({"Program_Flag=0", "Output_Grid_File_Name=wing.ugrid"}, 0, 3), 0);
    });
    EXPECT_EQ(molv3_fx_calls(), std::vector<std::string>{});
    EXPECT_EQ(g.ds, ds);
    EXPECT_EQ(g.del, del);
    EXPECT_NE(g.idvol, nullptr);
    EXPECT_TRUE(dir.empty());
  });
}

} // namespace
