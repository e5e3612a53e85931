// Whole runs with boundary layers through the volume mesher: the layers,
// the tetrahedra beyond them and the merge give one valid mixed grid.
#include "bl_run.h"
#include "kibo3_internal.h"
#include "ug_param_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

std::string mrg_dump(const BlRunLines &l)
{
  std::string s;
  for (const std::string &t : l.out)
    s += t + "\n";
  for (const std::string &t : l.err)
    s += "E: " + t + "\n";
  return s;
}

// The oracle's verdict on a run's grid against its input surface; the
// element count of each kind.
struct MrgVerdict {
  INT_ nonpositive = -1;
  volume_oracle::FaceReport faces;
  double volume = 0, enclosed = 0;
  INT_ unused = -1;
};

MrgVerdict mrg_judge(const BlRunGrid &g, const volume_fixtures::Surface &s)
{
  volume_oracle::Grid grid{g.nnode,   g.x,       g.nelem,   g.iniel,   g.nelemc5,
                           g.inielc5, g.nelemc6, g.inielc6, g.nelemc8, g.inielc8};
  volume_oracle::Surface in{s.nbface, s.inibf.data(), 0, nullptr, s.idibf.data()};
  MrgVerdict v;
  v.nonpositive = volume_oracle::nonpositive_elements(grid, 0.0);
  v.faces = volume_oracle::match_faces(grid, &in);
  v.volume = volume_oracle::grid_volume(grid);
  v.enclosed = volume_oracle::surface_volume(in, g.x);
  v.unused = volume_oracle::unused_nodes(grid);
  return v;
}

// The layer counts a face of levels (a, b, c) gives: prisms, pyramids and
// tetrahedra (element combination) or tetrahedra alone.
struct MrgCase {
  const char *name;
  std::vector<std::string> words;
  INT_ mblelc;
};

TEST(Kibo3MergeRun, SphereInABoxGivesOneValidMixedGrid)
{
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 2);
    for (const MrgCase &c : {MrgCase{"-bl", {"-bl"}, 0}, MrgCase{"-blc", {"-blc"}, 1}}) {
      SCOPED_TRACE(c.name);
      BlRunDir dir;
      BlRunGrid g(s);
      std::vector<std::string> words = {
          "BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-blds", "1e-3", "-blr", "1.2", "-blrm", "1.2", "nbl=6"};
      words.insert(words.end(), c.words.begin(), c.words.end());
      BlRunLines lines;
      const int status = bl_run_volume(g, words, dir);
      ASSERT_EQ(status, 0) << mrg_dump(lines);
      EXPECT_TRUE(lines.err.empty()) << mrg_dump(lines);
      const MrgVerdict v = mrg_judge(g, s);
      EXPECT_EQ(v.nonpositive, 0);
      EXPECT_TRUE(v.faces.ok()) << v.faces.overused << " " << v.faces.same_orientation << " " << v.faces.open
                                << " " << v.faces.input_unmatched << " " << v.faces.input_misoriented;
      EXPECT_NEAR(v.volume, v.enclosed, 1e-9 * std::abs(v.enclosed));
      EXPECT_EQ(v.unused, 0);
      // Six full layers over the 320 trias of the sphere.
      const INT_ nsphere = 320;
      EXPECT_EQ(g.nbl, c.mblelc == 0 ? 3 * 6 * nsphere : 6 * nsphere) << "the layer elements";
      if (c.mblelc == 0) {
        EXPECT_EQ(g.nelemc6, 0);
        EXPECT_GE(g.nelem, 3 * nsphere);
      } else {
        EXPECT_GT(g.nelemc6, 0);
        EXPECT_EQ(g.nelemc6 % nsphere, 0) << "a full layer of prisms over every tria";
      }
      // Nothing left in the scratch folder but what the run was asked for.
      EXPECT_FALSE(std::filesystem::exists(dir.path + "/tmp"));
    }
  });
}

} // namespace
