// The initial grid of a surface through the whole driver ("ngen=0
// nqual=0"): a valid tetrahedral grid whose boundary is the input's.
#include "molv3_run_fixture.h"
#include "ug_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

struct InlCase {
  const char *name;
  volume_fixtures::Surface (*make)();
  std::vector<std::string> words;
  bool frozen = false;
};

// What the oracle says about an initial grid of surface s.
void inl_expect_valid(const volume_fixtures::Surface &s, const Molv3FxGrid &g, bool frozen,
                      const std::string &label)
{
  SCOPED_TRACE(label);
  ASSERT_GT(g.nelem, 0);
  volume_oracle::Grid v;
  v.nnode = g.nnode;
  v.x = g.x;
  v.ntet = g.nelem;
  v.tet = g.iniel;
  EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
  volume_oracle::Surface out;
  out.nbface = g.nbface;
  out.inibf = g.inibf;
  const volume_oracle::FaceReport r = volume_oracle::match_faces(v, &out);
  EXPECT_TRUE(r.ok()) << "overused " << r.overused << " same " << r.same_orientation << " open " << r.open
                      << " unmatched " << r.input_unmatched << " misoriented " << r.input_misoriented;
  EXPECT_EQ(volume_oracle::unused_nodes(v), 0);
  // Enclosed volume: the grid's equals its own boundary's and the input's.
  const double enclosed = volume_fixtures::enclosed_volume(s);
  const double own = volume_oracle::surface_volume(out, g.x);
  EXPECT_NEAR(volume_oracle::grid_volume(v), own, 1e-9 * std::fabs(enclosed));
  if (frozen) {
    EXPECT_NEAR(own, enclosed, 1e-9 * std::fabs(enclosed));
  }
  ASSERT_EQ(g.nbface, s.nbface);
  // Boundary nodes keep their places.
  for (INT_ i = 3; i < 3 * (s.nnode + 1); ++i)
    ASSERT_NEAR(g.x[i], s.x[i], 1e-7) << "node " << i / 3;
  if (frozen) {
    EXPECT_TRUE(volume_oracle::boundary_equal(s.nbface, s.inibf.data(), s.idibf.data(), g.inibf, g.idibf,
                                              s.nnode, s.x.data(), g.x));
  } else {
    // A face not in the input was swapped and carries flag 5.
    std::set<std::array<INT_, 3>> input;
    for (INT_ f = 1; f <= s.nbface; ++f) {
      std::array<INT_, 3> k{s.inibf[3 * f], s.inibf[3 * f + 1], s.inibf[3 * f + 2]};
      std::sort(k.begin(), k.end());
      input.insert(k);
    }
    for (INT_ f = 1; f <= g.nbface; ++f) {
      std::array<INT_, 3> k{g.inibf[3 * f], g.inibf[3 * f + 1], g.inibf[3 * f + 2]};
      std::sort(k.begin(), k.end());
      if (!input.count(k)) {
        EXPECT_EQ(g.irfibf[f], 5) << "face " << f;
      }
    }
  }
}

volume_fixtures::Surface inl_cube()
{
  return volume_fixtures::cube(3);
}
// A lone sphere bounds its inside: its faces turn to face into it.
volume_fixtures::Surface inl_inward(volume_fixtures::Surface s)
{
  if (volume_fixtures::enclosed_volume(s) < 0)
    for (INT_ f = 1; f <= s.nbface; ++f)
      std::swap(s.inibf[3 * f + 1], s.inibf[3 * f + 2]);
  return s;
}
volume_fixtures::Surface inl_ico2()
{
  return inl_inward(volume_fixtures::icosphere(2));
}
volume_fixtures::Surface inl_ico3()
{
  return inl_inward(volume_fixtures::icosphere(3));
}
volume_fixtures::Surface inl_ico4()
{
  return inl_inward(volume_fixtures::icosphere(4));
}
volume_fixtures::Surface inl_sphere_box()
{
  return volume_fixtures::sphere_in_box(2, 2);
}
volume_fixtures::Surface inl_two_spheres()
{
  return volume_fixtures::two_spheres_in_a_box(2);
}
volume_fixtures::Surface inl_l_shape()
{
  return volume_fixtures::l_shaped_body();
}
volume_fixtures::Surface inl_slab()
{
  return volume_fixtures::thin_slab();
}

} // namespace

TEST(InitialGrid, SurfacesBecomeValidGrids)
{
  const std::vector<std::string> base = {"ngen=0", "nqual=0"};
  const InlCase cases[] = {
      {"cube", inl_cube, {}},
      {"icosphere 2", inl_ico2, {}},
      {"icosphere 3", inl_ico3, {}},
      {"icosphere 4", inl_ico4, {}},
      {"sphere in the box", inl_sphere_box, {}},
      {"two spheres", inl_two_spheres, {}},
      {"L-shaped body", inl_l_shape, {}},
      {"thin slab", inl_slab, {}},
  };
  for (const InlCase &c : cases) {
    const volume_fixtures::Surface s = c.make();
    Molv3FxGrid g(s);
    std::vector<std::string> words = base;
    words.insert(words.end(), c.words.begin(), c.words.end());
    ASSERT_EQ(g.run(words), 0) << c.name;
    inl_expect_valid(s, g, c.frozen, c.name);
  }
}
