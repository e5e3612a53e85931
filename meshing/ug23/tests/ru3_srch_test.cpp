/*
 * Checks the orientation of tetrahedral grids and two point searches, ru3_srch in a volume and
 * ru3_srchbf on a surface. A search walks from a start element through neighbour links, stamps
 * elements in marks with its search number, and returns weights that give the point when applied
 * to the nodes of the element found. Each search needs a fresh number, which the find methods
 * supply by raising search first. The result is 0 when found and 1 when not; mode 1 adds a pass
 * over the other elements, and mode 2 on a surface can answer -1 with a near boundary face.
 */
#include "ug23_fixtures.h"

#include <random>

using namespace fixtures;

namespace
{

// A tetrahedral grid ready for searching.
struct SearchGrid {
  // Has to stay the first member: members are initialised in the order of declaration, and nbr and
  // marks are built from g after the grid was moved into it.
  TetGrid g;
  std::vector<INT_> nbr;
  std::vector<INT_> marks;
  INT_ search = 0;
  explicit SearchGrid(TetGrid grid) : g(std::move(grid)), nbr(tet_neighbors(g)), marks(g.ntet + 1, 0) {}

  int find(INT_ *element, INT_ mode, double tol1, double tol2, double x, double y, double z, double w[4])
  {
    return ru3_srch(element, ++search, mode, g.ntet, nbr.data(), g.tet.data(), tol1, tol2, x, y, z,
                    marks.data(), w, g.xyz.data());
  }
  // The weights must reproduce the point from the element's nodes.
  void expect_reproduces(INT_ e, const double w[4], double x, double y, double z)
  {
    // The sum is checked on its own because four weights can match three coordinates without
    // adding up to 1.
    double p[3] = {0, 0, 0}, sum = 0;
    for (int k = 0; k < 4; ++k) {
      sum += w[k];
      for (int c = 0; c < 3; ++c)
        p[c] += w[k] * g.xyz[3 * g.tet[4 * e + k] + c];
    }
    EXPECT_NEAR(sum, 1, 1e-12);
    EXPECT_NEAR(p[0], x, 1e-12);
    EXPECT_NEAR(p[1], y, 1e-12);
    EXPECT_NEAR(p[2], z, 1e-12);
  }
};

TEST(Sign, AllNegativeGridIsTurnedAround)
{
  TetGrid g = kuhn_cube(2);
  // Exchanging two nodes of a tetrahedron reverses the sign of its volume.
  for (INT_ i = 1; i <= g.ntet; ++i)
    std::swap(g.tet[4 * i], g.tet[4 * i + 1]);
  ASSERT_LT(ru3_tet_vol(g.tet[4], g.tet[5], g.tet[6], g.tet[7], g.xyz.data()), 0);
  ASSERT_EQ(ru3_sign(g.ntet, g.tet.data(), g.xyz.data()), 0);
  // The neighbours are built after the call, since ru3_sign is given no links that it could keep
  // in step with the nodes.
  EXPECT_EQ(check_tet_grid(g, tet_neighbors(g)), "");
}

TEST(Sign, MixedOrZeroVolumesAreRejectedAndLeftUnchanged)
{
  struct Case {
    const char *name;
    int element;
    bool flatten;
  };
  // Element 5 keeps its size but gets the opposite sign, and element 7 gets volume zero by
  // repeating a node. Both lead to the same error.
  for (const Case &c : {Case{"one inverted", 5, false}, Case{"one flat", 7, true}}) {
    TetGrid g = kuhn_cube(2);
    if (c.flatten)
      g.tet[4 * c.element + 3] = g.tet[4 * c.element + 2]; // two equal nodes: zero measure
    else
      std::swap(g.tet[4 * c.element], g.tet[4 * c.element + 1]);
    const std::vector<INT_> before = g.tet;
    CapturedLines lines;
    EXPECT_EQ(ru3_sign(g.ntet, g.tet.data(), g.xyz.data()), 316) << c.name;
    EXPECT_EQ(g.tet, before) << c.name;
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR 316 : found element with negative volume ***"}));
  }
  TetGrid empty;
  CapturedLines lines;
  // A grid without elements has an error code of its own and is not taken for one with good signs.
  EXPECT_EQ(ru3_sign(0, empty.tet.data(), empty.xyz.data()), 373);
  EXPECT_EQ(lines.errors(), (std::vector<std::string>{"*** ERROR 373 : volume grid has no elements ***"}));
}

TEST(TetSearch, RandomInteriorPointsAreFoundWithReproducingWeights)
{
  SearchGrid s(kuhn_cube(4));
  // The fixed seed repeats the same points in each run, and the range keeps them off the sides of
  // the cube, so zero tolerances are enough.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(0.001, 0.999);
  INT_ element = 1;
  for (int n = 0; n < 300; ++n) {
    const double x = u(rng), y = u(rng), z = u(rng);
    double w[4];
    // Alternately from the last element found and from element 1.
    if (n % 2)
      element = 1;
    ASSERT_EQ(s.find(&element, 0, 0.0, 0.0, x, y, z, w), 0) << x << " " << y << " " << z;
    // Even with zero tolerances a point on a face can get a slightly negative weight from
    // rounding.
    for (double wk : w)
      EXPECT_GE(wk, -1e-12);
    s.expect_reproduces(element, w, x, y, z);
  }
}

TEST(TetSearch, NodeOfStartAndOneStepToTheNeighbour)
{
  SearchGrid s(tet_pair());
  INT_ element = 1;
  double w[4];
  ASSERT_EQ(s.find(&element, 0, 0, 0, 1, 0, 0, w), 0); // node 2 of element 1
  EXPECT_EQ(element, 1);
  EXPECT_EQ(std::vector<double>(w, w + 4), (std::vector<double>{0, 1, 0, 0}));
  // element still holds 1 from the search before, so this walk has to cross one face.
  ASSERT_EQ(s.find(&element, 0, 0, 0, 0.5, 0.5, 0.5, w), 0); // beyond face 2-3-4
  EXPECT_EQ(element, 2);
  s.expect_reproduces(2, w, 0.5, 0.5, 0.5);
}

TEST(TetSearch, PointJustOutsideIsAcceptedOnlyWithinToleranceTwo)
{
  SearchGrid s(kuhn_cube(4));
  const double y = 0.3, z = 0.55;
  // Both points lie 1e-9 beyond a side, which a second tolerance of 1e-6 accepts and one of 0
  // refuses.
  for (double x : {-1e-9, 1 + 1e-9}) {
    INT_ element = 17;
    double w[4] = {7, 7, 7, 7};
    ASSERT_EQ(s.find(&element, 0, 0.0, 1e-6, x, y, z, w), 0) << x;
    EXPECT_LT(*std::min_element(w, w + 4), 0.0);
    s.expect_reproduces(element, w, x, y, z);
    // A face of the element lies on the cube's side: it has no neighbour.
    bool boundary = false;
    for (int k = 0; k < 4; ++k)
      boundary |= s.nbr[4 * element + k] == 0;
    EXPECT_TRUE(boundary);

    // The first search replaced element by the one it found, so the start is set again to check
    // that a failed search restores it.
    element = 17;
    EXPECT_EQ(s.find(&element, 0, 0.0, 0.0, x, y, z, w), 1);
    EXPECT_EQ(element, 17);
  }
}

TEST(TetSearch, FarPointIsNotFoundAndTheStartIsRestored)
{
  SearchGrid s(kuhn_cube(3));
  // No mode finds this point. Mode 2 has no nearest element to offer here, unlike in the face
  // search.
  for (INT_ mode : {0, 1, 2}) {
    INT_ element = 40;
    double w[4] = {7, 7, 7, 7};
    EXPECT_EQ(s.find(&element, mode, 1e-9, 1e-6, 5, 0.5, 0.5, w), 1) << "mode " << mode;
    EXPECT_EQ(element, 40);
    EXPECT_EQ(std::vector<double>(w, w + 4), (std::vector<double>{7, 7, 7, 7}));
  }
}

// A walk that cannot leave its start (all neighbours already stamped with
// this search's number) is stuck; mode 1 then searches every other element.
TEST(TetSearch, ExhaustiveFallbackAfterAStuckWalk)
{
  SearchGrid s(kuhn_cube(3));
  const INT_ start = 1;
  // The second point is 1e-9 above the cube, so the pass over all elements has to apply the
  // tolerance as well.
  const double inside[3] = {0.9, 0.8, 0.7}, outside[3] = {0.9, 0.8, 1 + 1e-9};
  for (INT_ mode : {0, 1}) {
    for (const double *p : {inside, outside}) {
      // ru3_srch is called directly with this number, because find would raise it once more and
      // the stamps would no longer count.
      const INT_ number = ++s.search;
      // A link of 0 is a side of the cube and has no element to stamp.
      for (int k = 0; k < 4; ++k)
        if (s.nbr[4 * start + k] > 0)
          s.marks[s.nbr[4 * start + k]] = number;
      INT_ element = start;
      double w[4];
      const int found = ru3_srch(&element, number, mode, s.g.ntet, s.nbr.data(), s.g.tet.data(), 0.0, 1e-6,
                                 p[0], p[1], p[2], s.marks.data(), w, s.g.xyz.data());
      if (mode == 0) {
        EXPECT_EQ(found, 1);
        EXPECT_EQ(element, start);
      } else {
        ASSERT_EQ(found, 0);
        s.expect_reproduces(element, w, p[0], p[1], p[2]);
      }
    }
  }
}

TEST(TetSearch, ElementOfZeroVolumeIsAnError)
{
  TetGrid g = single_tet();
  g.xyz[3 * 4 + 2] = 0; // node 4 into the plane of the others
  // The first four links belong to the filler element, the other four say that element 1 has no
  // neighbours.
  std::vector<INT_> nbr(8, 0), marks(2, 0);
  INT_ element = 1;
  double w[4] = {7, 7, 7, 7};
  CapturedLines lines;
  // Mode 1 could go on to other elements, but a zero volume ends the call with 371 and leaves
  // element and weights as they were.
  EXPECT_EQ(ru3_srch(&element, 1, 1, 1, nbr.data(), g.tet.data(), 0, 1e-6, 0.1, 0.1, 0, marks.data(), w,
                     g.xyz.data()),
            371);
  EXPECT_EQ(element, 1);
  EXPECT_EQ(w[0], 7);
  EXPECT_EQ(lines.errors(), (std::vector<std::string>{"*** ERROR 371 : found element with zero volume ***"}));
}

// A valid sliver seen from far away: the weights are huge and cancel, so
// their sum holds nothing of the element's tiny measure. The measure must
// come from the element itself: the point is simply not in it.
TEST(TetSearch, FarPointFromAThinElementIsNotFoundWithoutAnError)
{
  TetGrid g = single_tet();
  g.xyz[3 * 4 + 2] = 1e-9; // node 4 just above the plane of the others
  std::vector<INT_> nbr(8, 0), marks(2, 0);
  CapturedLines lines;
  // At 1e6 the point has z = 3e5, so with a height of 1e-9 the weight of node 4 is about 3e14.
  // Neighbouring doubles are 0.0625 apart there, far too coarse for weights that should add up to
  // 1.
  for (const double far : {1e3, 1e5, 1e6}) {
    for (INT_ mode : {0, 1}) {
      INT_ element = 1;
      double w[4] = {7, 7, 7, 7};
      // One more than the last stamp is a number this element has not seen, so it counts as
      // unvisited in each pass.
      EXPECT_EQ(ru3_srch(&element, marks[1] + 1, mode, 1, nbr.data(), g.tet.data(), 1e-9, 1e-6, far,
                         0.7 * far, 0.3 * far, marks.data(), w, g.xyz.data()),
                1)
          << far << " mode " << mode;
      EXPECT_EQ(element, 1);
      EXPECT_EQ(w[0], 7);
    }
  }
  // Inside, the same element is found with weights that reproduce the point.
  INT_ element = 1;
  double w[4];
  // z = 2e-10 is a fifth of the element's height, so node 4 has weight 0.2 and the point lies well
  // inside.
  ASSERT_EQ(ru3_srch(&element, marks[1] + 1, 0, 1, nbr.data(), g.tet.data(), 1e-9, 1e-6, 0.2, 0.2, 2e-10,
                     marks.data(), w, g.xyz.data()),
            0);
  EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1, 1e-6);
  EXPECT_TRUE(lines.errors().empty());
}

// ---------------------------------------------------------------------------
// Boundary-face search
// ---------------------------------------------------------------------------

struct PatchSearch {
  // Declared first for the same reason as g in SearchGrid: the other arrays are sized and filled
  // from it.
  TriaSurface s;
  std::vector<INT_> nbr, marks, id;
  // Passed by address, because ru3_srchbf raises it itself when it repeats a walk. A plain copy
  // would let the next search reuse that number.
  INT_ search = 0;
  explicit PatchSearch(TriaSurface surface)
      : s(std::move(surface)), nbr(reference_tria_neighbors(s.ntria, s.tria)), marks(s.ntria + 1, 0),
        id(s.ntria + 1, 1)
  {
  }
  int find(INT_ *face, INT_ surface, INT_ mode, double tol1, double tol2, double x, double y, double z,
           double w[3], bool with_ids = false)
  {
    ++search;
    return ru3_srchbf(face, surface, &search, mode, s.ntria, nbr.data(), tol1, tol2, x, y, z,
                      with_ids ? id.data() : nullptr, s.tria.data(), marks.data(), w, s.xyz.data());
  }
  void expect_reproduces(INT_ f, const double w[3], double x, double y, double z)
  {
    double p[3] = {0, 0, 0}, sum = 0;
    for (int k = 0; k < 3; ++k) {
      sum += w[k];
      for (int c = 0; c < 3; ++c)
        p[c] += w[k] * s.xyz[3 * s.tria[3 * f + k] + c];
    }
    EXPECT_NEAR(sum, 1, 1e-12);
    EXPECT_NEAR(p[0], x, 1e-12);
    EXPECT_NEAR(p[1], y, 1e-12);
    EXPECT_NEAR(p[2], z, 1e-12);
  }
};

TEST(FaceSearch, RandomPointsAboveThePatchProjectOntoIt)
{
  PatchSearch p(open_patch(4));
  std::mt19937 rng(99);
  // h moves the points up to 0.3 off the patch. The weights then give the foot point at z = 0, not
  // the point itself.
  std::uniform_real_distribution<double> u(0.001, 0.999), h(-0.3, 0.3);
  INT_ face = 1;
  for (int n = 0; n < 200; ++n) {
    const double x = u(rng), y = u(rng), z = h(rng);
    double w[3];
    ASSERT_EQ(p.find(&face, 1, 0, 0.0, 0.0, x, y, z, w), 0);
    p.expect_reproduces(face, w, x, y, 0);
  }
}

TEST(FaceSearch, OctahedronPointsAreFoundFromANeighbouringFace)
{
  PatchSearch p(octahedron());
  for (INT_ f = 1; f <= p.s.ntria; ++f) {
    // Three different weights, so a mixed-up node order would show, and none near 0, so the point
    // belongs clearly to face f.
    const double b[3] = {0.2, 0.3, 0.5};
    double c[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
      for (int d = 0; d < 3; ++d)
        c[d] += b[k] * p.s.xyz[3 * p.s.tria[3 * f + k] + d];
    for (int k = 0; k < 3; ++k) {
      INT_ face = p.nbr[3 * f + k];
      ASSERT_GT(face, 0) << "the octahedron is closed";
      double w[3];
      ASSERT_EQ(p.find(&face, 1, 0, 0.0, 0.0, c[0], c[1], c[2], w), 0);
      EXPECT_EQ(face, f);
      for (int q = 0; q < 3; ++q)
        EXPECT_NEAR(w[q], b[q], 1e-12);
    }
  }
}

// Patch n = 4 (h = 0.25): the trias along x = 0 hold that side as their
// edge 2; a point at x = -d has relative weight -d / h at their node 2.
TEST(FaceSearch, FailedFirstWalkIsRepeatedOnceWithTheRaisedTolerance)
{
  PatchSearch p(open_patch(4));
  struct Case {
    double d;
    int result;
  };
  // The first walk with 0.001 refuses both weights. The raised tolerance accepts -0.005 and still
  // refuses -0.02.
  for (const Case &c : {Case{0.00125, 0}, Case{0.005, 1}}) { // weights -0.005 and -0.02
    INT_ face = 1;
    // The 1 is the step that find makes itself; the repeated walk adds another on top.
    const INT_ before = p.search + 1;
    double w[3] = {7, 7, 7};
    EXPECT_EQ(p.find(&face, 1, 0, 0.001, 0.001, -c.d, 0.4, 0, w), c.result) << c.d;
    EXPECT_EQ(p.search, before + 1) << "one raised walk, one more search number";
    if (c.result == 0) {
      EXPECT_NEAR(*std::min_element(w, w + 3), -0.005, 1e-12);
      p.expect_reproduces(face, w, -c.d, 0.4, 0);
    } else {
      EXPECT_EQ(face, 1);
    }
  }
  // A tolerance of 0.01 or more is never raised.
  INT_ face = 1;
  const INT_ before = p.search + 1;
  double w[3];
  // The weight is -0.005 / 0.25 = -0.02, beyond the tolerance of 0.01, and the unchanged number
  // shows that no second walk was made.
  EXPECT_EQ(p.find(&face, 1, 0, 0.01, 0.01, -0.005, 0.4, 0, w), 1);
  EXPECT_EQ(p.search, before);
}

TEST(FaceSearch, ModeTwoTakesTheNearestBoundaryFace)
{
  PatchSearch p(open_patch(4));
  INT_ face = 1;
  double w[3] = {7, 7, 7};
  // Mode 1 fails and hands back face 1, so the mode 2 search below begins at the same face.
  EXPECT_EQ(p.find(&face, 1, 1, 0.0, 1e-6, -1, 0.5, 0, w), 1);
  EXPECT_EQ(face, 1);
  // Every tria along x = 0 has its most negative weight (-1 / h = -4) at the
  // open side; of equal values the later face wins, and face 10, where the
  // walk ended, was already examined.
  EXPECT_EQ(p.find(&face, 1, 2, 0.0, 1e-6, -1, 0.5, 0, w), -1);
  EXPECT_EQ(face, 26);
  EXPECT_NEAR(w[1], -4, 1e-12);
  // The weights extrapolate: one is negative, but together they still give the point at x = -1.
  p.expect_reproduces(face, w, -1, 0.5, 0);
}

TEST(FaceSearch, OpenEdgesCountAsBoundaryWhetherZeroOrNegative)
{
  PatchSearch p(open_patch(4));
  // Each open edge becomes -1, and the filler entries then go back to 0. The search has to end at
  // face 26 as it does with zeros.
  for (INT_ &n : p.nbr)
    if (n == 0)
      n = -1;
  p.nbr[0] = p.nbr[1] = p.nbr[2] = 0;
  INT_ face = 1;
  double w[3];
  EXPECT_EQ(p.find(&face, 1, 2, 0.0, 1e-6, -1, 0.5, 0, w), -1);
  EXPECT_EQ(face, 26);
}

TEST(FaceSearch, FacesOfAnotherSurfaceAreNotEntered)
{
  PatchSearch p(open_patch(4));
  // The second node decides the surface of a tria. The point at x = 0.8 lies on surface 2.
  for (INT_ f = 1; f <= p.s.ntria; ++f) // surface 2 for x > 0.5
    p.id[f] = p.s.xyz[3 * p.s.tria[3 * f + 1]] > 0.5 ? 2 : 1;
  INT_ face = 1;
  double w[3];
  EXPECT_EQ(p.find(&face, 1, 0, 0.0, 1e-6, 0.8, 0.3, 0, w, true), 1);
  // The border between the surfaces acts like an open edge, so mode 2 returns a face of surface 1
  // beside it, with weights that extrapolate to the point.
  EXPECT_EQ(p.find(&face, 1, 2, 0.0, 1e-6, 0.8, 0.3, 0, w, true), -1);
  EXPECT_EQ(p.id[face], 1);
  p.expect_reproduces(face, w, 0.8, 0.3, 0);
  face = 1;
  ASSERT_EQ(p.find(&face, 2, 1, 0.0, 1e-6, 0.8, 0.3, 0, w, true), 0); // exhaustive on surface 2
  EXPECT_EQ(p.id[face], 2);
}

TEST(FaceSearch, FaceOfZeroAreaIsAnError)
{
  TriaSurface s = open_patch(1);
  PatchSearch p(s);
  // Collapsed after the constructor has run, so the neighbour links are still those of the intact
  // patch and only the area is wrong.
  p.s.tria[3 * 1 + 2] = p.s.tria[3 * 1 + 1]; // tria 1 collapsed
  INT_ face = 1;
  double w[3] = {7, 7, 7};
  CapturedLines lines;
  EXPECT_EQ(p.find(&face, 1, 1, 0.0, 1e-6, 0.2, 0.1, 0, w), 372);
  EXPECT_EQ(face, 1);
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 372 : found boundary face with zero area ***"}));
}

} // namespace
