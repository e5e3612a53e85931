// A body with a void in its solid, in a far field, alone or with a body
// inside the void: the domain is every region inside the far field and
// outside the bodies' solid, so the void (less what sits in it) is meshed
// as a region of its own, whichever way its wall was given. Each run is in
// a child process: a run changes the process-wide state of the mesher's
// progress lines.
#include "molv3_run_fixture.h"
#include "ug_test_util.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

namespace
{

using volume_fixtures::Surface;

// The hollow cube [0, 1]^3 of 4^3 voxels less the middle 2^3 (ID 1, its
// outer wall facing out of it; the void's wall [0.25, 0.75]^3 facing into
// the void, or out of it as the object step turns every inner piece),
// with the cube [0.375, 0.625]^3 (ID 3) in the void when asked, in the far
// field [-2, 3]^3 (ID 2).
Surface void_layout(bool wall_out_of_void, bool body_in_void)
{
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        if (std::min({i, j, k}) == 0 || std::max({i, j, k}) == 3)
          cells.insert({i, j, k});
  Surface s = volume_fixtures::voxel_surface(cells, 0.25, {0, 0, 0}, 1);
  s.flip();
  if (wall_out_of_void)
    for (INT_ f = 1; f <= s.nbface; ++f) {
      bool inner = true;
      for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) {
          const double c = s.x[3 * s.inibf[3 * f + k] + a];
          inner = inner && c > 0.2 && c < 0.8;
        }
      if (inner)
        std::swap(s.inibf[3 * f + 1], s.inibf[3 * f + 2]);
    }
  if (body_in_void) {
    Surface body = volume_fixtures::voxel_surface({{0, 0, 0}}, 0.25, {0.375, 0.375, 0.375}, 3);
    body.flip();
    s.append(body);
  }
  Surface box = volume_fixtures::cube(3, 5.0 / 3.0, 2);
  for (std::size_t i = 1; i < box.x.size() / 3; ++i)
    for (int a = 0; a < 3; ++a)
      box.x[3 * i + a] -= 2.0;
  s.append(box);
  return s;
}

} // namespace

TEST(Molv3Voids, AVoidInABodyIsMeshedAsARegionOfItsOwn)
{
  run_in_child([] {
    struct Case {
      const char *what;
      bool wall_out_of_void, body_in_void;
      double volume; // of the domain
    };
    const Case cases[] = {
        {"the void's wall into the void", false, false, 125.0 - 1.0 + 0.125},
        {"the void's wall out of the void", true, false, 125.0 - 1.0 + 0.125},
        {"a cube in the void", true, true, 125.0 - 1.0 + 0.125 - 0.015625},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      const Surface s = void_layout(c.wall_out_of_void, c.body_in_void);
      Molv3FxGrid g(s);
      int status = -1;
      const CapturedOutput out = capture_output([&] { status = g.run({"mmsg=0"}); });
      ASSERT_EQ(status, 0) << out.err;
      EXPECT_EQ(out.err, "");
      EXPECT_EQ(out.out.find("WARNING"), std::string::npos) << out.out;
      // The boundary comes back facing into the domain, the void's wall
      // into the void, and the elements fill exactly the region it bounds.
      ASSERT_EQ(g.nbface, s.nbface);
      const volume_oracle::Surface boundary{g.nbface, g.inibf, 0, nullptr, nullptr};
      EXPECT_NEAR(volume_oracle::surface_volume(boundary, g.x), c.volume, 1e-9);
      const volume_oracle::FaceReport faces = volume_oracle::match_faces(g.oracle_view(), &boundary);
      EXPECT_TRUE(faces.ok()) << faces.open << " " << faces.input_unmatched << " " << faces.overused << " "
                              << faces.same_orientation << " " << faces.input_misoriented;
      EXPECT_EQ(volume_oracle::nonpositive_elements(g.oracle_view()), 0);
      EXPECT_EQ(volume_oracle::unused_nodes(g.oracle_view()), 0);
      EXPECT_NEAR(volume_oracle::grid_volume(g.oracle_view()), c.volume, 1e-9);
      // Elements inside the void, between its wall and the cube in it.
      INT_ in_void = 0;
      for (INT_ e = 1; e <= g.nelem; ++e) {
        double m[3] = {0, 0, 0};
        for (int k = 0; k < 4; ++k)
          for (int a = 0; a < 3; ++a)
            m[a] += g.x[3 * g.iniel[4 * e + k] + a] / 4.0;
        in_void += std::max({m[0], m[1], m[2]}) < 0.75 && std::min({m[0], m[1], m[2]}) > 0.25;
      }
      EXPECT_GT(in_void, 0);
    }
  });
}
