// Removal of the exterior once the boundary is recovered: whole surfaces
// triangulated in their hull lose exactly their outside, and the flags of the
// outside and inside floods on small hand-made neighbourhoods.
#include "molv3_initial_fixtures.h"
#include "molv3_internal.h"
#include "tet_grid_fixtures.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

volume_fixtures::Surface dxel_ball(int level)
{
  volume_fixtures::Surface s = volume_fixtures::icosphere(level);
  s.flip();
  return s;
}

// A unit sphere inside a sphere of radius 4: the shell between them.
volume_fixtures::Surface dxel_shell()
{
  volume_fixtures::Surface s = volume_fixtures::icosphere(2, 4.0, {0, 0, 0}, 2);
  s.flip();
  s.append(volume_fixtures::icosphere(2, 1.0, {0.3, 0, 0}, 1));
  return s;
}

bool dxel_has(const fixtures::CapturedLines &lines, const std::string &text)
{
  for (const auto &l : lines.messages())
    if (l == text)
      return true;
  return false;
}

} // namespace

TEST(ExteriorRemoval, RecoveredSurfacesKeepExactlyTheirInside)
{
  struct Case {
    const char *what;
    volume_fixtures::Surface s;
    const char *words;
    INT_ nsrc;
  };
  const Case cases[] = {
      {"ball, level 2", dxel_ball(2), "", 0},
      {"sphere in a sphere", dxel_shell(), "", 0},
      {"ball with a source", dxel_ball(2), "", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    initial_fixtures::HullRun r(c.s, c.words, c.nsrc);
    ASSERT_EQ(r.status, 0);
    if (c.nsrc == 1)
      r.src_x = {0, 0, 0, 0.1, 0.2, 0.05};
    ASSERT_EQ(r.triangulate(), 0);
    ASSERT_EQ(r.find_faces(), 0);
    MOLV3_GG_Struct &g = *r.gg;
    std::vector<INT_> extra(r.src_list), emb(1, 0);
    fixtures::CapturedLines lines;
    ASSERT_EQ(molv3_dxel(1e-6, 1e-6, 0, 2, c.nsrc, g.nbface, 0, &g.nelem, &g.nnode, g.nnodeb, 0,
                         r.ibfel.data(), g.ieliel, g.ierribf, g.inibf, extra.data(), g.iniel, emb.data(),
                         g.x),
              0);
    // No hull node left; the source kept under its new number.
    EXPECT_EQ(g.nnode, c.s.nnode + c.nsrc);
    if (c.nsrc == 1) {
      EXPECT_EQ(extra[1], c.s.nnode + 1);
      EXPECT_DOUBLE_EQ(g.x[3 * extra[1]], 0.1);
    }
    EXPECT_EQ(volume_oracle::nonpositive_elements(r.view()), 0);
    const volume_oracle::Surface os = r.surface();
    EXPECT_TRUE(volume_oracle::match_faces(r.view(), &os).ok());
    EXPECT_EQ(volume_oracle::unused_nodes(r.view()), 0);
    const double v = volume_fixtures::enclosed_volume(c.s);
    EXPECT_NEAR(volume_oracle::grid_volume(r.view()), v, 1e-9 * v);
    // Every face still knows its element, whose entry across it is -f.
    for (INT_ f = 1; f <= g.nbface; ++f) {
      ASSERT_GT(r.ibfel[f], 0);
      const INT_ *n = g.ieliel + 4 * r.ibfel[f];
      EXPECT_TRUE(n[0] == -f || n[1] == -f || n[2] == -f || n[3] == -f) << f;
      EXPECT_EQ(g.ierribf[f], 0);
    }
    for (INT_ e = 1; e <= g.nelem; ++e)
      for (int k = 0; k < 4; ++k)
        EXPECT_NE(g.ieliel[4 * e + k], 0);
    EXPECT_TRUE(dxel_has(lines, ug_sprintf("Element Removal    : Nodes, Elements   =%10i%10i",
                                           static_cast<int>(g.nnode), static_cast<int>(g.nelem))));
  }
}

TEST(ExteriorRemoval, UnrecoveredFacesAreMarkedAndAnUnpiercedOneKeepsItsElements)
{
  initial_fixtures::HullRun r(dxel_ball(1), "");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.triangulate(), 0);
  ASSERT_EQ(r.find_faces(), 0);
  MOLV3_GG_Struct &g = *r.gg;
  // Face 3 is counted unrecovered although it is an element face: no
  // element edge pierces it, so the hole cutting deletes nothing inside.
  r.ibfel[3] = 0;
  std::vector<INT_> extra(1, 0), emb(1, 0);
  fixtures::CapturedLines lines;
  EXPECT_EQ(molv3_dxel(1e-6, 1e-6, 0, 0, 0, g.nbface, 1, &g.nelem, &g.nnode, g.nnodeb, 0, r.ibfel.data(),
                       g.ieliel, g.ierribf, g.inibf, extra.data(), g.iniel, emb.data(), g.x),
            0);
  EXPECT_TRUE(lines.errors().empty());
  EXPECT_EQ(g.nnode, g.nnodeb);
  // (insertion may have moved boundary nodes by about 1e-8)
  EXPECT_NEAR(volume_oracle::grid_volume(r.view()), volume_fixtures::enclosed_volume(r.s),
              1e-7 * std::fabs(volume_fixtures::enclosed_volume(r.s)));
  for (INT_ f = 1; f <= g.nbface; ++f)
    EXPECT_EQ(g.ierribf[f], f == 3 ? -1 : 0);
}

TEST(ExteriorRemoval, OutsideFlagsSpreadOnlyThroughBoundaryNodeElements)
{
  // Abstract neighbourhoods: nodes 1-4 boundary, 5 a source, 6 a hull node.
  // 1 has the hull node; 2 and 3 (boundary nodes only) are reached from it
  // one after the other; 4 is held by 5, which lies behind face 1; 6 touches
  // the source and never goes; 7 is open (an entry 0).
  const std::vector<INT_> iniel = {0, 0, 0, 0, 1, 2, 3, 6, 1, 2, 3, 4, 1, 2, 3, 4,
                                   1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 5, 1, 2, 3, 4};
  const std::vector<INT_> ieliel = {0, 0, 0, 0, 2, 6,  7, 7, 1, 3, 1, 3, 2, 4, 2, 4,
                                    3, 5, 3, 5, 4, -1, 4, 4, 1, 7, 1, 7, 1, 6, 0, 0};
  const std::vector<INT_> ibfel = {0, 5};
  std::vector<INT_> flag(8, 9);
  molv3_dxel_flag_outside(1, 7, 5, 4, ibfel.data(), ieliel.data(), iniel.data(), flag.data());
  EXPECT_EQ(flag, (std::vector<INT_>{0, 0, 0, 0, 1, 1, 1, 0}));

  // Inside flood: from face 1 (element 5) through 4, 3 and 2; 1, 6 and 7
  // are linked only among themselves, a pocket no recovered face reaches.
  std::vector<INT_> inside(8, 0);
  const std::vector<INT_> pocket = {0, 0, 0, 0, 6, 7,  6, 7, 3, 3, 3, 3, 2, 4, 2, 4,
                                    3, 5, 3, 5, 4, -1, 4, 4, 1, 7, 1, 7, 1, 6, 1, 6};
  molv3_dxel_flag_inside(1, 7, ibfel.data(), pocket.data(), inside.data());
  EXPECT_EQ(inside, (std::vector<INT_>{0, 0, 1, 1, 1, 1, 0, 0}));
}

TEST(ExteriorRemoval, RenumberingMapsNodesListsAndNeighbours)
{
  // Two tetrahedra sharing a face; the second uses a hull node (6) and goes.
  fixtures::TetGrid g;
  g.add_node(0, 0, 0);
  g.add_node(1, 0, 0);
  g.add_node(0, 1, 0);
  g.add_node(0, 0, 1);
  g.add_node(0.2, 0.2, 0.2); // extra node, used by no element: dropped
  g.add_node(1, 1, 1);       // hull node
  g.add_tet(1, 2, 3, 4);
  g.add_tet(2, 4, 3, 6);
  std::vector<INT_> ieliel = {0, 0, 0, 0, 2, -1, -2, -3, 0, 0, 0, 1};
  std::vector<INT_> ibfel = {0, 1, 1, 1, 2}, flag = {0, 1, 0}, map(7, 0), extra = {0, 5}, emb = {0};
  INT_ nelem = 2, nnode = 6;
  molv3_dxel_renumber(0, 0, 1, 4, &nelem, &nnode, 4, 5, 0, ibfel.data(), ieliel.data(), extra.data(),
                      g.tet.data(), emb.data(), flag.data(), map.data(), g.xyz.data());
  EXPECT_EQ(nelem, 1);
  EXPECT_EQ(nnode, 4);
  EXPECT_EQ(extra[1], -1);
  EXPECT_EQ(ibfel, (std::vector<INT_>{0, 1, 1, 1, 0}));
  EXPECT_EQ(std::vector<INT_>(ieliel.begin() + 4, ieliel.begin() + 8), (std::vector<INT_>{0, -1, -2, -3}));
  EXPECT_EQ(std::vector<INT_>(g.tet.begin() + 4, g.tet.begin() + 8), (std::vector<INT_>{1, 2, 3, 4}));
}

// The hole around unrecovered faces: the elements whose faces a face's
// edges pierce go, also where the element is a needle from the face to a
// far node (the initial grid between a finely graded corner and its far
// field). A kite in z = 0, corners 1 to 4, split by the grid along its short
// diagonal 2-4, with node 5 below it (the domain) and 6 above; faces 1 and 2
// unrecovered, 3 to 6 the domain's sides, held by elements 1 and 2.
TEST(ExteriorRemoval, ElementsAcrossAnUnrecoveredFaceGoAtAnyScale)
{
  const std::vector<INT_> ieliel0 = {0, 0, 0, 0, 2, -3, -4, 3, -5, -6, 1, 4, 4, 0, 0, 1, 0, 3, 0, 2};
  const std::vector<INT_> ielin = {0, 1, 3, 1, 2, 3, 4, 2, 4, 1, 2, 3, 4, 1, 2, 3, 4};
  const std::vector<INT_> ielin_index = {0, 1, 3, 7, 9, 13, 15, 17};
  const std::vector<INT_> ibfel = {0, 0, 0, 1, 1, 2, 2};
  struct Case {
    const char *what;
    double depth;           // of node 5 below the kite
    std::vector<INT_> kite; // faces 1 and 2, normals down into the domain
    std::vector<INT_> kept; // flags of elements 1 to 4
  };
  const Case cases[] = {
      // The long diagonal pierces the grid's faces on the short one: the
      // elements below go (those above, cut loose, go with them).
      {"split along the long diagonal", 1.0, {1, 3, 2, 1, 4, 3}, {0, 0, 0, 0}},
      {"split along the long diagonal, over needles", 1e6, {1, 3, 2, 1, 4, 3}, {0, 0, 0, 0}},
      // The grid's own faces, counted unrecovered: nothing crosses them.
      {"split as the grid, over needles", 1e6, {1, 4, 2, 2, 4, 3}, {1, 1, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::TetGrid g;
    g.add_node(0, 0, 0);
    g.add_node(1, -0.3, 0);
    g.add_node(2, 0, 0);
    g.add_node(1, 0.3, 0);
    g.add_node(1, 0, -c.depth);
    g.add_node(1, 0, 1);
    g.add_tet(1, 4, 2, 5);
    g.add_tet(2, 4, 3, 5);
    g.add_tet(1, 2, 4, 6);
    g.add_tet(2, 3, 4, 6);
    std::vector<INT_> inibf = {0, 0, 0};
    inibf.insert(inibf.end(), c.kite.begin(), c.kite.end());
    inibf.insert(inibf.end(), {2, 1, 5, 1, 4, 5, 4, 3, 5, 3, 2, 5});
    std::vector<INT_> ieliel = ieliel0, flag(5, 9);
    molv3_dxel_flag_unrecovered(6, 4, ibfel.data(), ieliel.data(), inibf.data(), g.tet.data(), ielin.data(),
                                ielin_index.data(), 1e-15, 1e-8, flag.data(), g.xyz.data());
    EXPECT_EQ(std::vector<INT_>(flag.begin() + 1, flag.end()), c.kept);
  }
}
