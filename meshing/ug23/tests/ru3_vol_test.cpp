/*
 * Tests the signed measures, tolerance checks and totals of tetrahedra, pyramids, prisms and
 * hexahedra, where a measure is six times the volume and turns negative when the element is inside
 * out. Hand-made cases on a shared set of nodes go through measure_of and check_of, which pick the
 * library call from the length of the node list. The grid tests pass whole connectivity arrays
 * instead and compare return codes, and in the checking tests also the printed lines. Nodes and
 * elements are numbered from 1, so the arrays carry a filler entry 0.
 */
#include "ug23_fixtures.h"

using namespace fixtures;

namespace
{

// Nodes of the reference elements: unit cube corners 1-8 (1-4 at z = 0
// counter-clockwise, 5-8 one unit above), and a pyramid apex at (0.5, 0.5, -1).
std::vector<double> reference_nodes()
{
  // Node n starts at index 3 * n. Node 10 is a second apex at z = 1, on the other side of the base
  // from node 9, so that swapping the apex inverts a pyramid.
  return {0,   0,   0,                                 // entry 0
          0,   0,   0,  1,   0,   0, 1, 1, 0, 0, 1, 0, // 1-4
          0,   0,   1,  1,   0,   1, 1, 1, 1, 0, 1, 1, // 5-8
          0.5, 0.5, -1, 0.5, 0.5, 1};                  // 9, 10
}

struct VolumeCase {
  const char *name;
  std::vector<INT_> nodes;
  double measure;
};

// The node count selects the element type; a list that is not 4, 5 or 6 long is read as a
// hexahedron, so it must hold 8 nodes.
double measure_of(const std::vector<INT_> &n, const double *p)
{
  switch (n.size()) {
  case 4:
    return ru3_tet_vol(n[0], n[1], n[2], n[3], p);
  case 5:
    return ru3_pyramid_vol(n[0], n[1], n[2], n[3], n[4], p);
  case 6:
    return ru3_prism_vol(n[0], n[1], n[2], n[3], n[4], n[5], p);
  default:
    return ru3_hex_vol(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], p);
  }
}

// Selects like measure_of. The order of v, p and tol differs from call to call, so a new case
// cannot be copied from its neighbour.
int check_of(const std::vector<INT_> &n, const double *p, double tol, double *v)
{
  switch (n.size()) {
  case 4:
    return ru3_chk_tet_vol(n[0], n[1], n[2], n[3], v, p, tol);
  case 5:
    return ru3_chk_pyramid_vol(n[0], n[1], n[2], n[3], n[4], v, tol, p);
  case 6:
    return ru3_chk_prism_vol(n[0], n[1], n[2], n[3], n[4], n[5], tol, v, p);
  default:
    return ru3_chk_hex_vol(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], tol, v, p);
  }
}

// Expected values are 6 * volume: the prism is half the cube, 6 * 1/2 = 3, and the pyramid has
// base 1 and height 1, 6 * 1/3 = 2.
const std::vector<VolumeCase> kVolumes = {
    {"unit tetrahedron", {1, 2, 4, 5}, 1},
    {"tetrahedron, two nodes swapped", {2, 1, 4, 5}, -1},
    {"flat tetrahedron", {1, 2, 3, 4}, 0},
    {"unit cube", {1, 2, 3, 4, 5, 6, 7, 8}, 6},
    {"cube upside down", {5, 6, 7, 8, 1, 2, 3, 4}, -6},
    {"prism", {1, 2, 4, 5, 6, 8}, 3},
    {"prism, triangles swapped", {5, 6, 8, 1, 2, 4}, -3},
    // pyramid: local nodes 1, 2, 5, 4 form the base square, local 3 is the apex
    {"pyramid, apex below", {1, 2, 9, 4, 3}, 2},
    {"pyramid, apex above", {1, 2, 10, 4, 3}, -2},
};

TEST(Volumes, MeasuresOfReferenceElements)
{
  const std::vector<double> p = reference_nodes();
  for (const VolumeCase &c : kVolumes)
    EXPECT_NEAR(measure_of(c.nodes, p.data()), c.measure, 1e-14) << c.name;
  // ru3_vol takes the coordinates of four points directly; these are the corners of the unit
  // tetrahedron above.
  EXPECT_DOUBLE_EQ(ru3_vol(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1), 1);
}

TEST(Volumes, CheckCodes)
{
  std::vector<double> p = reference_nodes();
  struct Case {
    const char *name;
    std::vector<INT_> nodes;
    double tol;
    int code;
  };
  // Code 1 means the measure is below the scaled tolerance, tested first; code 2 means it passed
  // that test but is negative. The inverted tet has -1: below 0 gives 1, but not below -2, so 2. A
  // flat tet at tolerance 0 passes because 0 is not less than 0.
  const std::vector<Case> cases = {
      {"positive tet, zero tolerance", {1, 2, 4, 5}, 0, 0},
      {"positive tet below a tolerance", {1, 2, 4, 5}, 2, 1}, // 1 < 2 * 1^3
      {"flat tet, zero tolerance", {1, 2, 3, 4}, 0, 0},
      {"flat tet, positive tolerance", {1, 2, 3, 4}, 1e-12, 1},
      {"inverted tet", {2, 1, 4, 5}, 0, 1},
      {"inverted tet, negative tolerance", {2, 1, 4, 5}, -2, 2},
      {"cube", {1, 2, 3, 4, 5, 6, 7, 8}, 1e-6, 0},
      {"inverted cube", {5, 6, 7, 8, 1, 2, 3, 4}, 1e-6, 1},
      {"prism", {1, 2, 4, 5, 6, 8}, 1e-6, 0},
      {"inverted prism, negative tolerance", {5, 6, 8, 1, 2, 4}, -4, 2},
      {"pyramid", {1, 2, 9, 4, 3}, 1e-6, 0},
      {"inverted pyramid", {1, 2, 10, 4, 3}, 1e-6, 1},
  };
  for (const Case &c : cases) {
    // No case has measure 99, so the comparison below shows that v is set even when the code is
    // not 0.
    double v = 99;
    EXPECT_EQ(check_of(c.nodes, p.data(), c.tol, &v), c.code) << c.name;
    EXPECT_DOUBLE_EQ(v, measure_of(c.nodes, p.data())) << c.name;
  }
  // Scaling by 10 keeps the code: measure and tolerance * L^3 grow alike.
  for (double &x : p)
    x *= 10;
  double v = 0;
  // The measure is now 1000 and L is 10: 0.9 * 1000 = 900 lies below it, 1.1 * 1000 = 1100 above.
  EXPECT_EQ(ru3_chk_tet_vol(1, 2, 4, 5, &v, p.data(), 0.9), 0);
  EXPECT_EQ(ru3_chk_tet_vol(1, 2, 4, 5, &v, p.data(), 1.1), 1);
  EXPECT_DOUBLE_EQ(v, 1000);
}

TEST(Volumes, GridCheckLinesAndResult)
{
  TetGrid g = kuhn_cube(1);
  {
    CapturedLines lines;
    // A first argument of 2 prints the lines; with 1, as in the last block, the same failure
    // returns 325 silently.
    EXPECT_EQ(ru3_chkvol(2, g.ntet, g.tet.data(), g.xyz.data(), 1e-6), 0);
    EXPECT_EQ(lines.messages(),
              (std::vector<std::string>{"Checking Tets      : Elements          =         6",
                                        "Checking           : Volume OK"}));
    EXPECT_TRUE(lines.errors().empty());
  }
  // Exchanging two nodes reverses the sign of the measure; element 4 starts at index 4 * 4.
  std::swap(g.tet[4 * 4], g.tet[4 * 4 + 1]); // turn element 4 inside out
  {
    CapturedLines lines;
    EXPECT_EQ(ru3_chkvol(2, g.ntet, g.tet.data(), g.xyz.data(), 0), 325);
    EXPECT_EQ(lines.messages(),
              (std::vector<std::string>{"Checking Tets      : Elements          =         6",
                                        "VOL CHECK          : Tet Vol<0         @4         "}));
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR 325 : found element with negative volume ***"}));
  }
  {
    CapturedLines lines;
    EXPECT_EQ(ru3_chkvol(1, g.ntet, g.tet.data(), g.xyz.data(), 0), 325);
    EXPECT_TRUE(lines.messages().empty());
    EXPECT_TRUE(lines.errors().empty());
  }
}

TEST(Volumes, MixedGridLinesPerType)
{
  const std::vector<double> p = reference_nodes();
  const INT_ tet[] = {0, 0, 0, 0, 1, 2, 4, 5};
  const INT_ pyr[] = {0, 0, 0, 0, 0, 1, 2, 10, 4, 3}; // inverted
  const INT_ pri[] = {0, 0, 0, 0, 0, 0, 1, 2, 4, 5, 6, 8};
  const INT_ hex[] = {0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 8, 1, 2, 3, 4}; // inverted
  CapturedLines lines;
  // The bad pyramid does not end the check: prisms and hexahedra are still visited and the bad
  // hexahedron is reported too.
  EXPECT_EQ(ru3_chkvolm(2, 1, 1, 1, 1, tet, 0, pyr, pri, hex, p.data()), 325);
  EXPECT_EQ(lines.messages(), (std::vector<std::string>{
                                  "Checking Tets      : Elements          =         1",
                                  "Checking Pyramids  : Elements          =         1",
                                  "VOL CHECK          : Pyramid Vol<0     @1         ",
                                  "Checking Prisms    : Elements          =         1",
                                  "Checking Hexs      : Elements          =         1",
                                  "VOL CHECK          : Hex Vol<0         @1         ",
                              }));
  // Inverted elements subtract from the total, which here is -4.
  EXPECT_DOUBLE_EQ(ru3_tvolm(1, 1, 1, 1, tet, pyr, pri, hex, p.data()), 1 - 2 + 3 - 6);
}

TEST(Volumes, PerElementArrayAllocatedOrFilled)
{
  const std::vector<double> p = reference_nodes();
  const INT_ tet[] = {0, 0, 0, 0, 1, 2, 4, 5, 2, 1, 4, 5};
  const INT_ pri[] = {0, 0, 0, 0, 0, 0, 1, 2, 4, 5, 6, 8};
  // Entry 0 stays untouched; then come the two tets and the prism, in that order, as one running
  // element number.
  double given[4] = {-1, -1, -1, -1};
  double *v = given;
  ASSERT_EQ(ru3_volm(2, 0, 1, 0, tet, nullptr, pri, nullptr, &v, p.data()), 0);
  EXPECT_EQ(v, given);
  EXPECT_EQ(std::vector<double>(given + 1, given + 4), (std::vector<double>{1, -1, 3}));

  // A null pointer makes the function allocate the array, which the caller releases with ug_free.
  double *allocated = nullptr;
  ASSERT_EQ(ru3_volm(2, 0, 1, 0, tet, nullptr, pri, nullptr, &allocated, p.data()), 0);
  ASSERT_NE(allocated, nullptr);
  EXPECT_DOUBLE_EQ(allocated[3], 3);
  ug_free(allocated);

  allocated = nullptr;
  CapturedLines lines;
  // Makes the first counted allocation fail; the call with 0 afterwards switches this off again
  // for later tests.
  ug_fail_allocation_after(1);
  EXPECT_EQ(ru3_volm(2, 0, 1, 0, tet, nullptr, pri, nullptr, &allocated, p.data()), 100345);
  ug_fail_allocation_after(0);
  EXPECT_EQ(allocated, nullptr);
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 100345 : unable to allocate required memory ***"}));
}

TEST(Volumes, TotalOfKuhnCubeIsSixTimesItsVolume)
{
  const TetGrid g = kuhn_cube(3);
  EXPECT_NEAR(ru3_tvol(g.ntet, g.tet.data(), g.xyz.data()), 6.0, 1e-12);
}

} // namespace
