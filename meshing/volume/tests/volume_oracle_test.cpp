// The grid oracle on known grids: the Kuhn-split cube passes every check,
// and each deliberately broken grid fails exactly the check that names its
// fault.
#include "tet_grid_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

volume_oracle::Grid oracle_view(const fixtures::TetGrid &g)
{
  volume_oracle::Grid v;
  v.nnode = g.nnode;
  v.x = g.xyz.data();
  v.ntet = g.ntet;
  v.tet = g.tet.data();
  return v;
}

// The boundary of the cube [0, n]^3 of the Kuhn grid, oriented inward, read
// off the grid's own open faces.
std::vector<INT_> oracle_cube_boundary(const fixtures::TetGrid &g)
{
  std::map<std::array<INT_, 3>, std::array<INT_, 4>> faces;
  static const int f[4][3] = {{0, 1, 2}, {1, 0, 3}, {2, 3, 0}, {3, 2, 1}};
  for (INT_ e = 1; e <= g.ntet; ++e)
    for (const auto &k : f) {
      std::array<INT_, 3> key{g.tet[4 * e + k[0]], g.tet[4 * e + k[1]], g.tet[4 * e + k[2]]};
      std::array<INT_, 3> s = key;
      std::sort(s.begin(), s.end());
      auto it = faces.find(s);
      if (it == faces.end())
        faces[s] = {key[0], key[1], key[2], 1};
      else
        faces.erase(it);
    }
  std::vector<INT_> tri{0, 0, 0};
  for (const auto &[k, v] : faces)
    tri.insert(tri.end(), {v[0], v[1], v[2]});
  return tri;
}

TEST(VolumeOracle, TheKuhnCubeIsValid)
{
  const fixtures::TetGrid g = fixtures::kuhn_cube(2, 2.0);
  const volume_oracle::Grid v = oracle_view(g);
  const std::vector<INT_> tri = oracle_cube_boundary(g);
  volume_oracle::Surface s;
  s.nbface = static_cast<INT_>(tri.size() / 3 - 1);
  s.inibf = tri.data();
  EXPECT_EQ(s.nbface, 6 * 8);
  EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
  EXPECT_TRUE(volume_oracle::match_faces(v, &s).ok());
  EXPECT_NEAR(volume_oracle::grid_volume(v), 8.0, 1e-12);
  EXPECT_NEAR(volume_oracle::surface_volume(s, g.xyz.data()), 8.0, 1e-12);
  EXPECT_EQ(volume_oracle::euler_characteristic(v), 1);
  EXPECT_EQ(volume_oracle::unused_nodes(v), 0);
  EXPECT_EQ(volume_oracle::duplicate_nodes(v), 0);
  // Kuhn tetrahedra: dihedral angles of 45, 60 and 90 degrees.
  const volume_oracle::Quality q = volume_oracle::tet_quality(g.ntet, g.tet.data(), g.xyz.data());
  EXPECT_NEAR(q.dihedral_min, 45.0, 1e-9);
  EXPECT_NEAR(q.dihedral_max, 90.0, 1e-9);
  EXPECT_GT(q.ratio_min, 0.7);
  INT_ total = 0;
  for (INT_ h : q.dihedral_histogram)
    total += h;
  EXPECT_EQ(total, 6 * g.ntet);
  std::vector<INT_> nb(4 * (g.ntet + 1));
  std::map<std::array<INT_, 3>, std::pair<INT_, int>> open;
  for (INT_ e = 1; e <= g.ntet; ++e)
    for (int k = 0; k < 4; ++k) {
      std::array<INT_, 3> key;
      int m = 0;
      for (int i = 0; i < 4; ++i)
        if (i != k)
          key[m++] = g.tet[4 * e + i];
      std::sort(key.begin(), key.end());
      auto it = open.find(key);
      if (it == open.end()) {
        open[key] = {e, k};
      } else {
        nb[4 * e + k] = it->second.first;
        nb[4 * it->second.first + it->second.second] = e;
      }
    }
  EXPECT_EQ(volume_oracle::neighbour_faults(g.ntet, g.tet.data(), nb.data()), 0);
  nb[4 * 3 + 1] = nb[4 * 3 + 1] == 0 ? 5 : 0; // one side of a pair broken
  EXPECT_GT(volume_oracle::neighbour_faults(g.ntet, g.tet.data(), nb.data()), 0);
}

TEST(VolumeOracle, BrokenGridsFailTheirCheck)
{
  const fixtures::TetGrid base = fixtures::kuhn_cube(2, 2.0);
  const std::vector<INT_> tri = oracle_cube_boundary(base);
  volume_oracle::Surface s;
  s.nbface = static_cast<INT_>(tri.size() / 3 - 1);
  s.inibf = tri.data();
  {
    fixtures::TetGrid g = base; // one element turned inside out
    std::swap(g.tet[4 * 7 + 1], g.tet[4 * 7 + 2]);
    EXPECT_EQ(volume_oracle::nonpositive_elements(oracle_view(g)), 1);
    const volume_oracle::FaceReport r = volume_oracle::match_faces(oracle_view(g), &s);
    EXPECT_GT(r.same_orientation + r.input_misoriented, 0);
  }
  {
    fixtures::TetGrid g = base; // one element missing: a pocket
    g.tet.resize(g.tet.size() - 4);
    --g.ntet;
    const volume_oracle::FaceReport r = volume_oracle::match_faces(oracle_view(g), &s);
    EXPECT_GT(r.open + r.input_unmatched, 0);
    EXPECT_NEAR(volume_oracle::grid_volume(oracle_view(g)), 8.0 - 8.0 / 48.0, 1e-12);
  }
  {
    fixtures::TetGrid g = base; // one element twice
    g.add_tet(g.tet[4], g.tet[5], g.tet[6], g.tet[7]);
    EXPECT_GT(volume_oracle::match_faces(oracle_view(g), &s).overused, 0);
  }
  {
    fixtures::TetGrid g = base; // an unused node on top of another
    g.add_node(0, 0, 0);
    EXPECT_EQ(volume_oracle::unused_nodes(oracle_view(g)), 1);
    EXPECT_EQ(volume_oracle::duplicate_nodes(oracle_view(g)), 1);
  }
  {
    fixtures::TetGrid g = base; // a node moved off the boundary
    std::vector<double> moved = g.xyz;
    moved[3 * 2] = std::nextafter(moved[3 * 2], 2.0);
    EXPECT_TRUE(volume_oracle::boundary_equal(s.nbface, tri.data(), nullptr, tri.data(), nullptr, g.nnode,
                                              g.xyz.data(), g.xyz.data()));
    EXPECT_FALSE(volume_oracle::boundary_equal(s.nbface, tri.data(), nullptr, tri.data(), nullptr, g.nnode,
                                               g.xyz.data(), moved.data()));
    std::vector<INT_> turned = tri;
    std::swap(turned[4], turned[5]);
    EXPECT_FALSE(volume_oracle::boundary_equal(s.nbface, tri.data(), nullptr, turned.data(), nullptr, g.nnode,
                                               g.xyz.data(), g.xyz.data()));
  }
}

TEST(VolumeOracle, CircumspheresAndMixedElements)
{
  // Two tetrahedra over one face whose far node lies inside the other's
  // circumsphere: not Delaunay; moved far away, it is.
  fixtures::TetGrid g;
  g.add_node(0, 0, 0);
  g.add_node(1, 0, 0);
  g.add_node(0, 1, 0);
  g.add_node(0.3, 0.3, 1);
  g.add_node(0.3, 0.3, -0.2);
  g.add_tet(1, 2, 3, 4);
  g.add_tet(1, 3, 2, 5);
  EXPECT_GT(volume_oracle::nonempty_circumspheres(g.ntet, g.tet.data(), g.nnode, g.xyz.data()), 0);
  g.xyz[3 * 5 + 2] = -5.0;
  EXPECT_EQ(volume_oracle::nonempty_circumspheres(g.ntet, g.tet.data(), g.nnode, g.xyz.data()), 0);
  EXPECT_EQ(volume_oracle::euler_characteristic(oracle_view(g)), 1);

  // A unit cube as one hex, as a prism pair and as pyramids around its centre.
  std::vector<double> x{0, 0, 0};
  const double c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                          {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (const auto &p : c)
    x.insert(x.end(), {p[0], p[1], p[2]});
  x.insert(x.end(), {0.5, 0.5, 0.5});
  const std::vector<INT_> hex{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  volume_oracle::Grid h;
  h.nnode = 8;
  h.x = x.data();
  h.nhex = 1;
  h.hex = hex.data();
  EXPECT_EQ(volume_oracle::nonpositive_elements(h), 0);
  EXPECT_NEAR(volume_oracle::grid_volume(h), 1.0, 1e-14);
  EXPECT_EQ(volume_oracle::euler_characteristic(h), 1);
  // Prisms: triangles 1-2-3 / 5-6-7 and 1-3-4 / 5-7-8.
  const std::vector<INT_> pri{0, 0, 0, 0, 0, 0, 1, 2, 3, 5, 6, 7, 1, 3, 4, 5, 7, 8};
  volume_oracle::Grid p;
  p.nnode = 8;
  p.x = x.data();
  p.npri = 2;
  p.pri = pri.data();
  EXPECT_EQ(volume_oracle::nonpositive_elements(p), 0);
  EXPECT_TRUE(volume_oracle::match_faces(p, nullptr).same_orientation == 0);
  EXPECT_NEAR(volume_oracle::grid_volume(p), 1.0, 1e-14);
  // Six pyramids from the centre (node 9) over the cube's sides, each side
  // given with its normal toward the centre: a pyramid's inward base is
  // (1, 4, 5, 2) in its own order, its apex node 3.
  const INT_ sides[6][4] = {{1, 2, 3, 4}, {5, 8, 7, 6}, {2, 1, 5, 6},
                            {3, 2, 6, 7}, {4, 3, 7, 8}, {1, 4, 8, 5}};
  std::vector<INT_> pyr(5, 0);
  for (const auto &q : sides)
    pyr.insert(pyr.end(), {q[0], q[3], 9, q[1], q[2]});
  volume_oracle::Grid y;
  y.nnode = 9;
  y.x = x.data();
  y.npyr = 6;
  y.pyr = pyr.data();
  EXPECT_EQ(volume_oracle::nonpositive_elements(y), 0);
  EXPECT_NEAR(volume_oracle::grid_volume(y), 1.0, 1e-14);
  EXPECT_EQ(volume_oracle::euler_characteristic(y), 1);
  EXPECT_EQ(volume_oracle::match_faces(y, nullptr).same_orientation, 0);
  std::swap(pyr[5 * 2 + 1], pyr[5 * 2 + 3]); // one pyramid turned inside out
  EXPECT_EQ(volume_oracle::nonpositive_elements(y), 1);
  EXPECT_EQ(volume_oracle::match_faces(y, nullptr).same_orientation, 4);
}

} // namespace
