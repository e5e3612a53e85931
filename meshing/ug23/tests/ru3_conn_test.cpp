/*
 * Exercises the ru3_ connectivity routines and the plane-frame helpers on small grids whose
 * answers can be worked out by hand. Arrays are 1-based, with an unused leading entry, so face or
 * element 0 is padding. ru3_ibfin and ru3_ielin invert face or element corners into a node-to-item
 * list, addressed through an index array; ru3_ieliel then needs that same list and index to find
 * neighbors across tetrahedron faces. The allocation failure armed through
 * ug_fail_allocation_after is shared state and has to be disarmed before other work allocates.
 */
#include "ug23_fixtures.h"

#include <cmath>

using namespace fixtures;

namespace
{

// Owns a node list the way callers do: pointer plus capacity.
struct NodeList {
  // Capacity counts usable entries and leaves out the unused entry 0, so the block behind list
  // holds capacity + 1 values.
  INT_ capacity = 0, length = 0;
  INT_ *list = nullptr;
  std::vector<INT_> index;
  // Entries 1 to nnode hold start positions and entry nnode + 1 closes the last range, hence nnode
  // + 2 with the unused entry 0. The -7 fill is not a possible position, so an entry that was
  // never written stands out.
  explicit NodeList(INT_ nnode) : index(static_cast<std::size_t>(nnode) + 2, -7) {}
  // The struct owns list, so it must not be copied: both copies would free the same block.
  ~NodeList() { ug_free(list); }
  // A node's items run from index[node] up to, but not including, index[node + 1]; equal values
  // mean an empty range.
  std::vector<INT_> items(INT_ node) const { return {list + index[node], list + index[node + 1]}; }
};

class Lists : public testing::Test
{
protected:
  // Runs even when an ASSERT leaves the test early, so an armed failure cannot leak into the next
  // test.
  void TearDown() override { ug_fail_allocation_after(0); }
};

TEST_F(Lists, SingleTriaListsItOnceAtEachNode)
{
  const INT_ tria[] = {0, 0, 0, 1, 2, 3};
  NodeList l(3);
  ASSERT_EQ(ru3_ibfin(1, &l.capacity, 3, &l.length, tria, &l.list, l.index.data()), 0);
  EXPECT_EQ(l.length, 3);
  EXPECT_EQ(l.capacity, 3);
  // Each node has one face, so node n starts at position n, and the closing 4 is length + 1.
  EXPECT_EQ(std::vector<INT_>(l.index.begin() + 1, l.index.end()), (std::vector<INT_>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<INT_>(l.list + 1, l.list + 4), (std::vector<INT_>{1, 1, 1}));
}

TEST_F(Lists, NodeRangesHoldEveryFaceInIncreasingOrder)
{
  const TriaSurface s = octahedron();
  NodeList l(s.nnode + 1); // one node that no face uses
  ASSERT_EQ(ru3_ibfin(s.ntria, &l.capacity, s.nnode + 1, &l.length, s.tria.data(), &l.list, l.index.data()),
            0);
  EXPECT_EQ(l.length, 3 * s.ntria);
  EXPECT_EQ(l.index[1], 1);
  // The octahedron's 8 faces give 24 entries, so the range of the unused last node starts and ends
  // at 25.
  EXPECT_EQ(l.index[s.nnode + 2], l.length + 1);
  EXPECT_TRUE(l.items(s.nnode + 1).empty());
  for (INT_ n = 1; n <= s.nnode; ++n) {
    // Scanning faces in ascending order makes this comparison check the order as well as the
    // membership.
    std::vector<INT_> expected;
    for (INT_ i = 1; i <= s.ntria; ++i)
      for (int k = 0; k < 3; ++k)
        if (s.tria[3 * i + k] == n)
          expected.push_back(i);
    EXPECT_EQ(l.items(n), expected) << "node " << n;
    EXPECT_EQ(l.items(n).size(), 4u); // every octahedron vertex has four faces
  }
}

TEST_F(Lists, ListIsReusedWhenLargeEnoughAndGrownOtherwise)
{
  const TetGrid big = kuhn_cube(2), small = single_tet();
  NodeList l(big.nnode);
  ASSERT_EQ(ru3_ielin(1, big.ntet, &l.capacity, big.nnode, &l.length, big.tet.data(), nullptr, &l.list,
                      l.index.data()),
            0);
  // Four corners per element: 6 * 2^3 = 48 elements need 192 entries.
  EXPECT_EQ(l.capacity, 4 * big.ntet);
  INT_ *const kept = l.list;
  // A smaller grid keeps both the block and its capacity.
  ASSERT_EQ(ru3_ielin(1, small.ntet, &l.capacity, small.nnode, &l.length, small.tet.data(), nullptr, &l.list,
                      l.index.data()),
            0);
  EXPECT_EQ(l.list, kept);
  EXPECT_EQ(l.capacity, 4 * big.ntet);
  EXPECT_EQ(l.length, 4);
  // A larger one raises the capacity to the new total.
  const TetGrid bigger = kuhn_cube(3);
  NodeList m(bigger.nnode);
  m.capacity = 10;
  // Eleven values back a capacity of 10 because entry 0 is unused. The 648 entries needed for 162
  // elements force growth.
  m.list = static_cast<INT_ *>(ug_malloc(&m.length, 11 * sizeof(INT_)));
  ASSERT_EQ(ru3_ielin(1, bigger.ntet, &m.capacity, bigger.nnode, &m.length, bigger.tet.data(), nullptr,
                      &m.list, m.index.data()),
            0);
  EXPECT_EQ(m.capacity, 4 * bigger.ntet);
  EXPECT_EQ(m.length, 4 * bigger.ntet);
}

// A failed growth must leave the capacity describing the block the caller
// still holds; a raised capacity would let the next, larger rebuild write
// past the end of the old block.
TEST_F(Lists, FailedGrowthKeepsCapacityAndList)
{
  const TetGrid g = kuhn_cube(2);
  const TriaSurface s = octahedron();
  struct Case {
    const char *name;
    int expected;
    std::string line;
  };
  for (const Case &c :
       {Case{"faces", 100317, "*** ERROR 100317 : unable to allocase required memory ***"},
        Case{"elements", 100301, "*** ERROR 100301 : unable to allocate required memory ***"}}) {
    NodeList l(g.nnode);
    l.capacity = 4;
    l.list = static_cast<INT_ *>(ug_malloc(&l.length, 5 * sizeof(INT_)));
    INT_ *const before = l.list;
    CapturedLines lines;
    // Armed only after the 5-value block exists, so the failure hits the growth inside the routine
    // and not this setup. Both cases need more than 4 entries: 24 for the faces, 192 for the
    // elements.
    ug_fail_allocation_after(1);
    const int status =
        std::string(c.name) == "faces"
            ? ru3_ibfin(s.ntria, &l.capacity, s.nnode, &l.length, s.tria.data(), &l.list, l.index.data())
            : ru3_ielin(1, g.ntet, &l.capacity, g.nnode, &l.length, g.tet.data(), nullptr, &l.list,
                        l.index.data());
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, c.expected) << c.name;
    EXPECT_EQ(l.capacity, 4) << c.name;
    EXPECT_EQ(l.list, before) << c.name;
    ASSERT_EQ(lines.errors().size(), 1u);
    EXPECT_EQ(lines.errors()[0], c.line);
  }
}

TEST_F(Lists, FlaggedElementsOnlyWhenFirstIsTwoOrMore)
{
  const TetGrid g = kuhn_cube(1); // 6 elements
  // Entry 0 is padding; elements 1, 2, 4 and 6 have a positive flag.
  const INT_ flag[] = {0, 1, 1, 0, 1, -1, 1};
  // With first at 0 or 1 the flags are ignored, so all 6 elements contribute 4 entries each, 24 in
  // total.
  for (INT_ first : {0, 1}) {
    NodeList l(g.nnode);
    ASSERT_EQ(
        ru3_ielin(first, 6, &l.capacity, g.nnode, &l.length, g.tet.data(), flag, &l.list, l.index.data()), 0);
    EXPECT_EQ(l.length, 24) << "first " << first;
  }
  NodeList l(g.nnode);
  ASSERT_EQ(ru3_ielin(3, 5, &l.capacity, g.nnode, &l.length, g.tet.data(), flag, &l.list, l.index.data()), 0);
  EXPECT_EQ(l.length, 4); // only element 4 of 3, 4, 5 has a positive flag
  for (INT_ n = 1; n <= g.nnode; ++n)
    for (INT_ e : l.items(n))
      EXPECT_EQ(e, 4);
  // A first element beyond the last is an empty range: it succeeds with length 0.
  NodeList none(g.nnode);
  ASSERT_EQ(ru3_ielin(5, 3, &none.capacity, g.nnode, &none.length, g.tet.data(), flag, &none.list,
                      none.index.data()),
            0);
  EXPECT_EQ(none.length, 0);
}

TEST(TetNeighbors, PairSharesOnlyTheFaceOppositeTheirOwnNode)
{
  const TetGrid g = tet_pair();
  const std::vector<INT_> nbr = tet_neighbors(g);
  // The first four values pad element 0. Slot k names the neighbor across the face opposite the
  // element's k-th node, and 0 marks a boundary face. Elements 1 and 2 therefore name each other
  // in their first slot.
  EXPECT_EQ(std::vector<INT_>(nbr.begin() + 4, nbr.end()), (std::vector<INT_>{2, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(check_tet_grid(g, nbr), "");
}

TEST(TetNeighbors, KuhnCubeIsConsistentWithTwelveNSquaredBoundaryFaces)
{
  for (int n : {1, 2, 4}) {
    const TetGrid g = kuhn_cube(n);
    ASSERT_EQ(g.ntet, 6 * n * n * n);
    const std::vector<INT_> nbr = tet_neighbors(g);
    EXPECT_EQ(check_tet_grid(g, nbr), "") << "n = " << n;
    // Each of the cube's 6 sides has n * n squares cut into 2 triangles, so n = 2 gives 48
    // boundary faces.
    EXPECT_EQ(count_boundary_faces(g.ntet, nbr), 12 * n * n) << "n = " << n;
  }
}

TEST(TetNeighbors, FaceOfThreeElementsIsAnError)
{
  TetGrid g = tet_pair();
  g.add_node(2, 2, 2);
  g.add_tet(6, 3, 2, 4); // a third element on face 2-3-4
  INT_ capacity = 0, length = 0;
  INT_ *list = nullptr;
  std::vector<INT_> index(g.nnode + 2), nbr(4 * (g.ntet + 1));
  ASSERT_EQ(ru3_ielin(1, g.ntet, &capacity, g.nnode, &length, g.tet.data(), nullptr, &list, index.data()), 0);
  CapturedLines lines;
  EXPECT_EQ(ru3_ieliel(g.ntet, list, g.tet.data(), index.data(), nbr.data()), 314);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0], "*** ERROR 314 : element connectivity is not valid ***");
  ug_free(list);
}

TEST(LargestNode, TriasQuadsAndSecondOrderNodes)
{
  const INT_ tria[] = {0, 0, 0, 1, 2, 3, 3, 2, 5};
  const INT_ quad[] = {0, 0, 0, 0, 2, 7, 8, 3};
  const INT_ p2tria[] = {0, 0, 0, 9, 10, 11, 12, 13, 14};
  const INT_ p2quad[] = {0, 0, 0, 0, 0, 15, 16, 17, 18, 19};
  INT_ n = -1;
  ru3_nnodeb(0, 0, &n, tria, quad);
  // With no faces the result is 0, replacing the -1 set above.
  EXPECT_EQ(n, 0);
  ru3_nnodeb(2, 0, &n, tria, quad);
  EXPECT_EQ(n, 5);
  ru3_nnodeb(2, 1, &n, tria, quad);
  EXPECT_EQ(n, 8);
  // An order of 1 leaves the second-order arrays out, so the answer stays at 8, from the quad.
  ru3_p2_nnodeb(2, 1, &n, 1, tria, quad, p2tria, p2quad);
  EXPECT_EQ(n, 8);
  ru3_p2_nnodeb(2, 1, &n, 2, tria, quad, p2tria, p2quad);
  EXPECT_EQ(n, 19);
  // With no quads the result drops from 19 to 14, which shows that the old value of n is not
  // carried over.
  ru3_p2_nnodeb(2, 0, &n, 2, tria, quad, p2tria, p2quad);
  EXPECT_EQ(n, 14);
}

TEST(PlaneFrame, AxisChoiceAndRightHandedness)
{
  double ux, uy, uz, vx, vy, vz;
  // The normal need not have unit length. Here u is the x axis and v = n x u is the y axis.
  ru3_proj_vector(&ux, &uy, &uz, &vx, &vy, &vz, 0, 0, 5);
  EXPECT_DOUBLE_EQ(ux, 1);
  EXPECT_DOUBLE_EQ(uy, 0);
  EXPECT_DOUBLE_EQ(uz, 0);
  EXPECT_DOUBLE_EQ(vx, 0);
  EXPECT_DOUBLE_EQ(vy, 1);
  EXPECT_DOUBLE_EQ(vz, 0);
  // (1, 1, 1): all components tie, x is taken, so v = n x e_x.
  ru3_proj_vector(&ux, &uy, &uz, &vx, &vy, &vz, 1, 1, 1);
  // n x e_x is (0, 1, -1) / sqrt(3); scaled to unit length its components are 0 and +-sqrt(1/2).
  const double r2 = std::sqrt(0.5);
  EXPECT_NEAR(vx, 0, 1e-15);
  EXPECT_NEAR(vy, r2, 1e-15);
  EXPECT_NEAR(vz, -r2, 1e-15);
  // The normal (-1, 0, 0) is parallel to the x axis, where n x e_x vanishes, so the frame has to
  // start from another axis.
  for (auto [x, y, z] : {std::array<double, 3>{1, 1, 1}, {0.3, -2, 0.1}, {-1, 0, 0}, {2, 3, -7}}) {
    ru3_proj_vector(&ux, &uy, &uz, &vx, &vy, &vz, x, y, z);
    const double l = std::sqrt(x * x + y * y + z * z);
    // u x v = n, both unit and orthogonal
    EXPECT_NEAR(uy * vz - uz * vy, x / l, 1e-14);
    EXPECT_NEAR(uz * vx - ux * vz, y / l, 1e-14);
    EXPECT_NEAR(ux * vy - uy * vx, z / l, 1e-14);
    EXPECT_NEAR(ux * vx + uy * vy + uz * vz, 0, 1e-14);
    // projecting and rebuilding an in-plane vector gives it back
    double u, v, px, py, pz;
    ru3_proj_uv_from_xyz(&u, &v, 2 * ux - 3 * vx, 2 * uy - 3 * vy, 2 * uz - 3 * vz, ux, uy, uz, vx, vy, vz);
    EXPECT_NEAR(u, 2, 1e-14);
    EXPECT_NEAR(v, -3, 1e-14);
    ru3_proj_xyz_from_uv(&px, &py, &pz, u, v, ux, uy, uz, vx, vy, vz);
    EXPECT_NEAR(px, 2 * ux - 3 * vx, 1e-14);
    EXPECT_NEAR(py, 2 * uy - 3 * vy, 1e-14);
    EXPECT_NEAR(pz, 2 * uz - 3 * vz, 1e-14);
  }
}

} // namespace
