/*
 * Checks spacing, surface extraction, face measures and the choice of a face across an edge on
 * small grids whose answers can be worked out by hand. Arrays count from 1 and entry 0 is filler,
 * so node n starts at xyz[3 * n] and tria i at tria[3 * i]. The spacing results are preset to -1,
 * so a 0 found there was written by the call. For extraction, MixedSurface feeds one mixed grid to
 * the call and an Extracted then owns the returned arrays, also when an allocation is made to
 * fail.
 */
#include "ug23_fixtures.h"

#include <cmath>

using namespace fixtures;

namespace
{

// The expected value of a node is the mean length of the edges that meet there. An empty quad or
// bc vector reaches the call as a null pointer.
struct SpacingCase {
  const char *name;
  std::vector<double> xyz;
  std::vector<INT_> tria, quad, bc;
  // The bl factor acts on faces with a BL code, here -1 and -105. A nonzero ratio caps each edge
  // at ratio times the shortest edge of its face.
  double other, bl, ratio;
  std::vector<double> expected; // nodes 1..n
};

TEST(Spacing, FromFaceEdges)
{
  // r10 is the hypotenuse for legs 1 and 3. Without a cap node 1 gets (1 + 3) / 2 = 2; with ratio
  // 2 both longer edges count as 2, which gives 1.5, 1.5 and 2.
  const double s3 = std::sqrt(3.0) / 2, r10 = std::sqrt(10.0);
  // In the case with code 990 only node 4 can show that the second tria was left out. Nodes 2 and
  // 3 average to (1 + sqrt(2)) / 2 with or without it, but node 4 has no other face and must
  // become 0.
  const std::vector<SpacingCase> cases = {
      {"equilateral tria",
       {0, 0, 0, 0, 0, 0, 1, 0, 0, 0.5, s3, 0},
       {0, 0, 0, 1, 2, 3},
       {},
       {},
       1,
       1,
       0,
       {1, 1, 1}},
      {"equilateral tria with BL",
       {0, 0, 0, 0, 0, 0, 1, 0, 0, 0.5, s3, 0},
       {0, 0, 0, 1, 2, 3},
       {},
       {0, -1},
       1,
       0.5,
       0,
       {0.5, 0.5, 0.5}},
      {"transparent BL code takes the BL scale",
       {0, 0, 0, 0, 0, 0, 1, 0, 0, 0.5, s3, 0},
       {0, 0, 0, 1, 2, 3},
       {},
       {0, -105},
       1,
       0.5,
       0,
       {0.5, 0.5, 0.5}},
      {"right tria, no limit",
       {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0},
       {0, 0, 0, 1, 2, 3},
       {},
       {},
       1,
       1,
       0,
       {2, (1 + r10) / 2, (3 + r10) / 2}},
      // ratio 2: hypotenuse and long leg limited to 2
      {"right tria, ratio 2",
       {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0},
       {0, 0, 0, 1, 2, 3},
       {},
       {},
       1,
       1,
       2,
       {1.5, 1.5, 2}},
      {"face with code 990 takes no part",
       {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0},
       {0, 0, 0, 1, 2, 3, 2, 4, 3},
       {},
       {0, 1, 990},
       1,
       1,
       0,
       {1, (1 + std::sqrt(2.0)) / 2, (1 + std::sqrt(2.0)) / 2, 0}},
      {"unit square quad",
       {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
       {0, 0, 0},
       {0, 0, 0, 0, 1, 2, 3, 4},
       {0, 1},
       1,
       1,
       0,
       {1, 1, 1, 1}},
      // 2 x 1 rectangle: the long sides are limited against the short ones
      {"rectangle quad, ratio 1.5",
       {0, 0, 0, 0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0},
       {0, 0, 0},
       {0, 0, 0, 0, 1, 2, 3, 4},
       {},
       1,
       1,
       1.5,
       {1.25, 1.25, 1.25, 1.25}},
  };
  for (const SpacingCase &c : cases) {
    const INT_ nnode = static_cast<INT_>(c.expected.size());
    // Taking one off removes the filler face, so six entries make one tria and three make none.
    const INT_ ntria = static_cast<INT_>(c.tria.size() / 3) - 1;
    // An empty vector would come out as -1 quads, hence the separate zero.
    const INT_ nquad = c.quad.empty() ? 0 : static_cast<INT_>(c.quad.size() / 4) - 1;
    std::vector<INT_> count(nnode + 1);
    std::vector<double> df(nnode + 1, -1);
    ru3_df(ntria, nnode, nquad, c.bc.empty() ? nullptr : c.bc.data(), c.tria.data(),
           c.quad.empty() ? nullptr : c.quad.data(), count.data(), c.xyz.data(), df.data(), c.other, c.bl,
           c.ratio);
    for (INT_ n = 1; n <= nnode; ++n)
      EXPECT_NEAR(df[n], c.expected[n - 1], 1e-14) << c.name << ", node " << n;
  }
}

TEST(Spacing, FromEdgeList)
{
  // Edge 1-2 has length 1, edge 2-3 has length 3, and node 4 lies on no edge.
  const std::vector<double> xyz = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 3, 0, 5, 5, 5};
  const std::vector<INT_> edge = {0, 0, 1, 2, 2, 3};
  std::vector<INT_> count(5);
  std::vector<double> df(5, -1);
  // The last argument multiplies the mean edge length, so nodes 1 and 3, with one edge each, get 1
  // * 2 and 3 * 2, while node 4 goes from -1 to 0.
  ru3_dfbe(2, 4, edge.data(), count.data(), xyz.data(), df.data(), 2.0);
  EXPECT_DOUBLE_EQ(df[1], 2);
  EXPECT_DOUBLE_EQ(df[2], 4); // (1 + 3) * 2 / 2
  EXPECT_DOUBLE_EQ(df[3], 6);
  EXPECT_DOUBLE_EQ(df[4], 0);
}

// ---------------------------------------------------------------------------
// Extraction
// ---------------------------------------------------------------------------

struct Extracted {
  // Preset to -1 so that a count the call leaves alone differs from a written 0.
  INT_ ntria = -1, nnode = -1, nquad = -1;
  INT_ *a1 = nullptr, *a2 = nullptr, *tria = nullptr, *quad = nullptr, *a3 = nullptr, *a4 = nullptr;
  double *a5 = nullptr, *a6 = nullptr, *a7 = nullptr, *xyz = nullptr;
  ~Extracted()
  {
    // The casts let pointers of different types share one list, and outputs that stayed null are
    // passed on too. Being in the destructor, this also runs when an ASSERT ends a test early.
    for (void *p : {static_cast<void *>(a1), static_cast<void *>(a2), static_cast<void *>(tria),
                    static_cast<void *>(quad), static_cast<void *>(a3), static_cast<void *>(a4),
                    static_cast<void *>(a5), static_cast<void *>(a6), static_cast<void *>(a7),
                    static_cast<void *>(xyz)})
      ug_free(p);
  }
  // This has to hold after a failed call, because a pointer left to freed memory would be freed
  // again by the destructor.
  bool all_null() const { return !a1 && !a2 && !tria && !quad && !a3 && !a4 && !a5 && !a6 && !a7 && !xyz; }
};

// Two trias (surface 1, 2) and one quad (surface 1) on 6 nodes.
struct MixedSurface {
  // Nodes 1 to 4 form a unit square that the two trias split along 1-3; nodes 5 and 6 extend it to
  // x = 2, and the quad covers that part.
  std::vector<double> xyz = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0};
  std::vector<INT_> tria = {0, 0, 0, 1, 2, 3, 1, 3, 4};
  std::vector<INT_> quad = {0, 0, 0, 0, 2, 5, 6, 3};
  // The IDs run through the trias first and then the quads, so entry 3 is the quad's.
  std::vector<INT_> id = {0, 2, 1, 1};
  // a1 and a2 hold a value for each face, a3 and a4 for the trias only. All values differ, so one
  // taken from the wrong face shows up.
  std::vector<INT_> a1 = {0, 11, 12, 13}, a2 = {0, 21, 22, 23}, a3 = {0, 31, 32}, a4 = {0, 41, 42};
  std::vector<double> a5 = {0, 5.1, 5.2, 5.3, 5.4, 5.5, 5.6}, a6 = {0, 6.1, 6.2, 6.3, 6.4, 6.5, 6.6};
  // There are two values per node, so node n starts at a7[2 * n].
  std::vector<double> a7 = {0, 0, 7.1, -7.1, 7.2, -7.2, 7.3, -7.3, 7.4, -7.4, 7.5, -7.5, 7.6, -7.6};

  // The counts 2, 6 and 1 in the call are trias, nodes and quads, and must follow the arrays
  // above. With all_faces the IDs are null and the surface number no longer selects anything.
  int extract(INT_ surface, Extracted &e, bool all_faces = false)
  {
    return ru3_extract_surf(surface, 2, 6, 1, &e.ntria, &e.nnode, &e.nquad, a1.data(), a2.data(),
                            all_faces ? nullptr : id.data(), tria.data(), quad.data(), a3.data(), a4.data(),
                            &e.a1, &e.a2, &e.tria, &e.quad, &e.a3, &e.a4, a5.data(), a6.data(), a7.data(),
                            xyz.data(), &e.a5, &e.a6, &e.a7, &e.xyz);
  }
};

TEST(Extract, OneSurfaceWithTriasAndQuads)
{
  MixedSurface s;
  Extracted e;
  ASSERT_EQ(s.extract(1, e), 0);
  // surface 1: tria 2 (1, 3, 4) and the quad (2, 5, 6, 3): nodes 1..6 all used
  EXPECT_EQ(e.ntria, 1);
  EXPECT_EQ(e.nquad, 1);
  EXPECT_EQ(e.nnode, 6);
  // The outputs keep the filler entry too: the first tria starts at index 3 and the first quad at
  // index 4.
  EXPECT_EQ(std::vector<INT_>(e.tria + 3, e.tria + 6), (std::vector<INT_>{1, 3, 4}));
  EXPECT_EQ(std::vector<INT_>(e.quad + 4, e.quad + 8), (std::vector<INT_>{2, 5, 6, 3}));
  EXPECT_EQ(std::vector<INT_>(e.a1 + 1, e.a1 + 3), (std::vector<INT_>{12, 13}));
  EXPECT_EQ(std::vector<INT_>(e.a2 + 1, e.a2 + 3), (std::vector<INT_>{22, 23}));
  // The output has a second entry for the quad, for which the input holds no value, and it is set
  // to 0.
  EXPECT_EQ(std::vector<INT_>(e.a3 + 1, e.a3 + 3), (std::vector<INT_>{32, 0}));
  EXPECT_EQ(std::vector<INT_>(e.a4 + 1, e.a4 + 3), (std::vector<INT_>{42, 0}));

  Extracted t;
  ASSERT_EQ(s.extract(2, t), 0);
  // surface 2: tria 1 (1, 2, 3) only, nodes renumbered 1..3
  EXPECT_EQ(t.ntria, 1);
  EXPECT_EQ(t.nquad, 0);
  EXPECT_EQ(t.nnode, 3);
  EXPECT_EQ(t.quad, nullptr);
  EXPECT_EQ(std::vector<double>(t.xyz + 3, t.xyz + 12), (std::vector<double>{0, 0, 0, 1, 0, 0, 1, 1, 0}));
  EXPECT_EQ(std::vector<double>(t.a5 + 1, t.a5 + 4), (std::vector<double>{5.1, 5.2, 5.3}));
  EXPECT_EQ(std::vector<double>(t.a6 + 1, t.a6 + 4), (std::vector<double>{6.1, 6.2, 6.3}));
  EXPECT_EQ(std::vector<double>(t.a7 + 2, t.a7 + 8), (std::vector<double>{7.1, -7.1, 7.2, -7.2, 7.3, -7.3}));
}

TEST(Extract, RenumbersNodesInIncreasingOldOrder)
{
  MixedSurface s;
  s.id = {0, 1, 2, 2};
  Extracted e;
  ASSERT_EQ(s.extract(2, e), 0); // tria (1, 3, 4), quad (2, 5, 6, 3)
  EXPECT_EQ(e.nnode, 6);
  s.id = {0, 2, 1, 2};
  // Numbering nodes in the order the faces meet them would turn this quad into (3, 4, 5, 6).
  // Keeping the old order leaves it as (3, 5, 6, 4).
  s.quad = {0, 0, 0, 0, 3, 5, 6, 4};
  Extracted q;
  ASSERT_EQ(s.extract(2, q), 0); // tria (1, 2, 3) and quad (3, 5, 6, 4): old 1,2,3,4,5,6
  EXPECT_EQ(std::vector<INT_>(q.quad + 4, q.quad + 8), (std::vector<INT_>{3, 5, 6, 4}));
  // Starting the quad at old node 4, which becomes 2, again separates the two orders: first use
  // would give (1, 2, 3, 4).
  s.quad = {0, 0, 0, 0, 4, 5, 6, 3};
  s.id = {0, 1, 1, 2};
  Extracted r;
  ASSERT_EQ(s.extract(2, r), 0); // only the quad: old 3, 4, 5, 6 become 1..4
  EXPECT_EQ(r.nnode, 4);
  EXPECT_EQ(r.tria, nullptr);
  EXPECT_EQ(std::vector<INT_>(r.quad + 4, r.quad + 8), (std::vector<INT_>{2, 3, 4, 1}));
  EXPECT_EQ(r.xyz[3 * 1], 1.0); // old node 3 at (1, 1, 0)
}

TEST(Extract, AllFacesWithoutIdsAndNoneForAnUnusedId)
{
  MixedSurface s;
  Extracted all;
  ASSERT_EQ(s.extract(99, all, true), 0);
  EXPECT_EQ(all.ntria, 2);
  EXPECT_EQ(all.nquad, 1);
  EXPECT_EQ(all.nnode, 6);

  Extracted none;
  ASSERT_EQ(s.extract(99, none), 0);
  EXPECT_EQ(none.ntria, 0);
  EXPECT_EQ(none.nquad, 0);
  EXPECT_EQ(none.nnode, 0);
  EXPECT_EQ(none.tria, nullptr);
  EXPECT_EQ(none.quad, nullptr);
  EXPECT_NE(none.xyz, nullptr); // entry 0 only
}

// A failed allocation leaves the caller nothing to free and no half grid.
TEST(Extract, AllocationFailureTakesBackEveryOutput)
{
  // The first allocation has its own error code, 100330. The larger n strike after others have
  // succeeded, so there are arrays to take back.
  for (long n : {1L, 2L, 6L, 11L}) {
    MixedSurface s;
    Extracted e;
    CapturedLines lines;
    ug_fail_allocation_after(n);
    const int status = s.extract(1, e);
    // Passing 0 disarms the injection at once, so the checks below and the next pass allocate
    // normally.
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, n == 1 ? 100330 : 100331) << "allocation " << n;
    EXPECT_TRUE(e.all_null()) << "allocation " << n;
    // Counts left at their presets would add up to -3.
    EXPECT_EQ(e.ntria + e.nnode + e.nquad, 0);
    ASSERT_EQ(lines.errors().size(), 1u);
    EXPECT_EQ(lines.errors()[0],
              ug_sprintf("*** ERROR %d : unable to allocate required memory ***", n == 1 ? 100330 : 100331));
  }
}

// ---------------------------------------------------------------------------
// Face measures
// ---------------------------------------------------------------------------

TEST(FaceMeasures, AngleWeights)
{
  // 1 (1,0,0), 2 (0,1,0), 3 (0,0,0), 4 (0.5, 0.5*sqrt(3), 0), 5 = 3 again
  const double s3 = std::sqrt(3.0) / 2;
  const std::vector<double> p = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0.5, s3, 0, 0, 0, 0, 1, 1, 0};
  double w1, w2, w3, w4, wmin;
  // Each value is the squared cosine of a corner with the cosine's sign kept: 45 degrees gives
  // 0.5, 90 gives 0, and wider angles go down to -1 at 180.
  ru3_face_ang_w(1, 2, 3, &w1, &w2, &w3, &wmin, p.data());
  EXPECT_NEAR(w1, 0.5, 1e-15);
  EXPECT_NEAR(w2, 0.5, 1e-15);
  EXPECT_NEAR(w3, 0.0, 1e-15);
  EXPECT_NEAR(wmin, 0.0, 1e-15);
  ru3_tria_face_ang_w(3, 1, 4, &w1, &w2, &w3, p.data()); // equilateral: cos 60 = 0.5
  EXPECT_NEAR(w1, 0.25, 1e-15);
  EXPECT_NEAR(w2, 0.25, 1e-15);
  EXPECT_NEAR(w3, 0.25, 1e-15);
  // An angle at an edge without length is undefined, so every corner gets -1, the lowest value
  // possible.
  ru3_tria_face_ang_w(3, 1, 5, &w1, &w2, &w3, p.data()); // zero-length edge 3-5
  EXPECT_EQ(std::vector<double>({w1, w2, w3}), std::vector<double>(3, -1));
  ru3_quad_face_ang_w(3, 1, 6, 2, &w1, &w2, &w3, &w4, p.data()); // unit square
  for (double w : {w1, w2, w3, w4})
    EXPECT_NEAR(w, 0, 1e-15);
  ru3_quad_face_ang_w(3, 1, 6, 5, &w1, &w2, &w3, &w4, p.data());
  EXPECT_EQ(std::vector<double>({w1, w2, w3, w4}), std::vector<double>(4, -1));
  // obtuse: 150 degrees gives -cos^2 = -0.75
  const std::vector<double> q = {0, 0, 0, 0, 0, 0, 1, 0, 0, -s3, 0.5, 0};
  ru3_face_ang_w(1, 2, 3, &w1, &w2, &w3, &wmin, q.data());
  EXPECT_NEAR(w1, -0.75, 1e-15);
  EXPECT_NEAR(wmin, -0.75, 1e-15);
}

TEST(FaceMeasures, UnnormalisedNormalAndSquaredLength)
{
  const std::vector<double> p = {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0};
  double x, y, z, l2;
  // The cross product of (2, 0, 0) and (0, 3, 0) is (0, 0, 6). Its length is twice the area of 3,
  // and l2 is that length squared.
  ru3_face_area(1, 2, 3, &x, &y, &z, &l2, p.data());
  EXPECT_EQ(std::vector<double>({x, y, z, l2}), (std::vector<double>{0, 0, 6, 36}));
}

// Edge A-B on the x axis, reference tria (A, B, R) with normal +z.
TEST(FaceAtEdge, ChoosesTheFaceThatContinuesTheReferenceSide)
{
  // Turning about the edge from R through the +z side, T4 lies at 45 degrees, T2 at 90, T1 at 180
  // and T3 at 270. The candidate with the smallest turn is expected.
  const std::vector<double> p = {0,   0,  0,  // entry 0
                                 0,   0,  0,  // 1 A
                                 1,   0,  0,  // 2 B
                                 0.5, 1,  0,  // 3 R
                                 0.5, -1, 0,  // 4 T1: flat continuation
                                 0.5, 0,  1,  // 5 T2: folded up 90 degrees
                                 0.5, 0,  -1, // 6 T3: folded down
                                 0.5, .5, .5, // 7 T4: folded up 135 degrees from T1
                                 0.5, 1,  0}; // 8 at R
  // Face 5 uses node 8, which has R's coordinates but another number, so comparing node numbers
  // alone would not exclude it.
  const std::vector<INT_> tria = {0, 0, 0, 1, 2, 4, 1, 2, 5, 1, 2, 6, 1, 2, 7, 2, 1, 8};
  struct Case {
    const char *name;
    std::vector<INT_> faces;
    INT_ expected;
  };
  const std::vector<Case> cases = {
      {"up beats flat and down", {1, 2, 3}, 2},
      {"flat beats down", {1, 3}, 1},
      {"closest fold toward the reference wins", {2, 4, 1}, 4},
      {"a face through R is skipped", {5, 3}, 3},
      {"only faces through R", {5, 5}, 0},
      {"no candidate", {}, 0},
  };
  for (const Case &c : cases) {
    // The -7 sits in entry 0, so a loop that starts there instead of at 1 could bring out a wrong
    // face or slot.
    std::vector<INT_> faces = {-7}, slots = {-7};
    for (INT_ f : c.faces) {
      faces.push_back(f);
      slots.push_back(3);
    }
    // Preset to -1, because without a usable candidate the call must write 0 to both.
    INT_ slot = -1, face = -1;
    ru3_ibfe(1, 2, 3, static_cast<INT_>(c.faces.size()), &slot, &face, slots.data(), faces.data(),
             tria.data(), p.data());
    EXPECT_EQ(face, c.expected) << c.name;
    EXPECT_EQ(slot, c.expected == 0 ? 0 : 3) << c.name;
  }
  // One candidate is taken without looking at coordinates.
  const INT_ one_face[] = {0, 9}, one_slot[] = {0, 2};
  INT_ slot = 0, face = 0;
  // With null trias and coordinates, any read of them would crash, which is how the shortcut for a
  // single candidate is checked.
  ru3_ibfe(1, 2, 3, 1, &slot, &face, one_slot, one_face, nullptr, nullptr);
  EXPECT_EQ(face, 9);
  EXPECT_EQ(slot, 2);
}

} // namespace
