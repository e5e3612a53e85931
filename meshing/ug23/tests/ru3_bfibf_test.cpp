#include "ru3_surf_fixtures.h"

#include <cctype>
#include <cmath>

using namespace fixtures;
using surf::check_links;
using surf::run_ibfibf2;

namespace
{

// ---------------------------------------------------------------------------
// Face neighbours: small fixtures
// ---------------------------------------------------------------------------

struct LinkCase {
  const char *name;
  std::vector<std::array<double, 3>> nodes;
  std::vector<std::array<INT_, 3>> trias;
  std::vector<INT_> bc; // empty: no BC array
  INT_ marking, multiple, reorder;
  int status;
  std::vector<INT_> nbr;                  // expected entries from tria 1 (empty: not checked)
  std::vector<std::array<INT_, 3>> after; // expected connectivity (empty: unchanged)
  std::vector<INT_> marks;                // expected Face_Mark from tria 1 (marking only)
  std::vector<std::string> errors;
  std::vector<std::string> messages;

  friend void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }
};

// Four nodes of a unit square in z = 0 and a fifth above.
const std::vector<std::array<double, 3>> kSquare = {
    {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}};

// An edge from node 1 (origin) to node 2 (0, 0, 1) and third nodes around it
// at the given angles (degrees), radius 1, half way up.
std::vector<std::array<double, 3>> fan_nodes(std::vector<double> degrees)
{
  std::vector<std::array<double, 3>> p = {{0, 0, 0}, {0, 0, 1}};
  for (double d : degrees)
    p.push_back({std::cos(d * M_PI / 180), std::sin(d * M_PI / 180), 0.5});
  return p;
}

std::vector<LinkCase> link_cases()
{
  const std::string reorder_line = "Re-ordering B-Faces: B-Faces           =         2";
  return {
      {"consistent pair",
       kSquare,
       {{1, 2, 3}, {1, 3, 4}},
       {},
       0,
       0,
       0,
       0,
       {0, 2, 0, 0, 0, 1},
       {},
       {},
       {},
       {}},
      {"reversed pair reordered",
       kSquare,
       {{1, 2, 3}, {1, 4, 3}},
       {},
       0,
       0,
       1,
       0,
       {0, 2, 0, 0, 1, 0},
       {{1, 2, 3}, {3, 4, 1}},
       {},
       {},
       {reorder_line}},
      {"reversed pair without reordering",
       kSquare,
       {{1, 2, 3}, {1, 4, 3}},
       {},
       0,
       0,
       0,
       306,
       {},
       {},
       {},
       {"*** ERROR 306 : unable to reorder boundary faces ***"},
       {}},
      // Marking accepts the pair, marks it and still orients it.
      {"reversed pair marked",
       kSquare,
       {{1, 2, 3}, {1, 4, 3}},
       {},
       1,
       0,
       0,
       0,
       {0, 2, 0, 0, 1, 0},
       {{1, 2, 3}, {3, 4, 1}},
       {0, -1},
       {},
       {reorder_line}},
      {"duplicate",
       kSquare,
       {{1, 2, 3}, {2, 1, 3}},
       {},
       0,
       0,
       1,
       330,
       {},
       {},
       {},
       {"*** ERROR 330 : duplicate boundary face found: faces 1 and 2 at (0.666667, 0.333333, 0) ***"},
       {}},
      {"duplicate marked",
       kSquare,
       {{1, 2, 3}, {2, 1, 3}},
       {},
       1,
       0,
       1,
       200313,
       {},
       {},
       {-1, -1},
       {"*** ERROR 200313 : duplicate boundary faces found ***"},
       {}},
      {"same face twice",
       kSquare,
       {{1, 2, 3}, {1, 2, 3}},
       {},
       0,
       0,
       1,
       330,
       {},
       {},
       {},
       {"*** ERROR 330 : duplicate boundary face found: faces 1 and 2 at (0.666667, 0.333333, 0) ***"},
       {}},
      {"three faces at an edge",
       kSquare,
       {{1, 2, 5}, {2, 1, 3}, {2, 1, 4}},
       {},
       0,
       0,
       1,
       308,
       {},
       {},
       {},
       {"*** ERROR 308 : multiply connected boundary faces found ***"},
       {}},
      {"three faces at an edge, multiple connections",
       kSquare,
       {{1, 2, 5}, {2, 1, 3}, {2, 1, 4}},
       {},
       0,
       1,
       1,
       309,
       {},
       {},
       {},
       {"*** ERROR 309 : odd number of multiply connected boundary faces found ***"},
       {}},
      {"three faces at an edge marked",
       kSquare,
       {{1, 2, 5}, {2, 1, 3}, {2, 1, 4}},
       {},
       1,
       0,
       1,
       200309,
       {},
       {},
       {-1, -1, -1},
       {"*** ERROR 200309 : more than two boundary faces share an edge of simply connected surface ***"},
       {}},
      {"three faces at an edge marked, multiple connections",
       kSquare,
       {{1, 2, 5}, {2, 1, 3}, {2, 1, 4}},
       {},
       1,
       1,
       1,
       200310,
       {},
       {},
       {-1, -1, -1},
       {"*** ERROR 200310 : multiply-connected boundary faces must be ordered consistently ***",
        "*** there may be extra boundary faces connected to surface ***"},
       {}},
      // Two wedges touching along the edge 1-2: faces at 0 and 90 degrees
      // bound one, at 180 and 270 the other. Across the edge each face
      // pairs with the face of the other wedge that bounds the same gap.
      {"four faces resolved by angle",
       fan_nodes({0, 90, 180, 270}),
       {{2, 1, 3}, {1, 2, 4}, {2, 1, 5}, {1, 2, 6}},
       {},
       0,
       1,
       1,
       0,
       {0, 0, 4, 0, 0, 3, 0, 0, 2, 0, 0, 1},
       {},
       {},
       {},
       {reorder_line.substr(0, 40) + "         4"}},
      // Both faces running 2 -> 1 would pick the face at 300 degrees; the
      // second takes the one still free, so that every link is mutual.
      {"a face linked across the edge is not taken twice",
       fan_nodes({0, 30, 300, 200}),
       {{2, 1, 3}, {2, 1, 4}, {1, 2, 5}, {1, 2, 6}},
       {},
       0,
       1,
       1,
       0,
       {0, 0, 3, 0, 0, 4, 0, 0, 1, 0, 0, 2},
       {},
       {},
       {},
       {reorder_line.substr(0, 40) + "         4"}},
      // Transparent faces meeting three at an edge stay open there; the
      // ordinary face at the same edge finds no ordinary partner.
      {"three transparent faces",
       kSquare,
       {{1, 2, 5}, {2, 1, 3}, {2, 1, 4}, {1, 2, 3}},
       {5, 5, -6, 1},
       0,
       0,
       0,
       0,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {},
       {},
       {},
       {reorder_line.substr(0, 40) + "         4"}},
      {"transparent pair beside an ordinary face",
       kSquare,
       {{1, 2, 5}, {2, 1, 3}, {2, 1, 4}},
       {5, 105, 1},
       0,
       0,
       0,
       0,
       {0, 0, 2, 0, 0, 1, 0, 0, 0},
       {},
       {},
       {},
       {}},
  };
}

class LinkTable : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(LinkTable, NeighboursStatusAndLines)
{
  const LinkCase &c = GetParam();
  TriaSurface s;
  for (const auto &p : c.nodes)
    s.add_node(p[0], p[1], p[2]);
  for (const auto &t : c.trias)
    s.add_tria(t[0], t[1], t[2]);
  std::vector<INT_> bc(c.bc);
  if (!bc.empty())
    bc.insert(bc.begin(), 0);
  std::vector<INT_> recon(s.ntria + 1, 0);
  std::vector<INT_> mark(s.ntria + 1, 9);
  CapturedLines lines;
  surf::Neighbours r = run_ibfibf2(s, c.marking, 2, c.multiple, c.reorder, bc.empty() ? nullptr : bc.data(),
                                   recon.data(), mark.data());
  EXPECT_EQ(r.status, c.status) << c.name;
  EXPECT_EQ(lines.errors(), c.errors) << c.name;
  EXPECT_EQ(lines.messages(), c.messages) << c.name;
  if (!c.nbr.empty()) {
    EXPECT_EQ(std::vector<INT_>(r.nbr.begin() + 3, r.nbr.end()), c.nbr) << c.name;
  }
  if (c.status == 0) {
    EXPECT_EQ(check_links(s.ntria, s.tria, r.nbr.data(), false), "") << c.name;
  }
  std::vector<std::array<INT_, 3>> now;
  for (INT_ i = 1; i <= s.ntria; ++i)
    now.push_back({s.tria[3 * i], s.tria[3 * i + 1], s.tria[3 * i + 2]});
  EXPECT_EQ(now, c.after.empty() ? c.trias : c.after) << c.name;
  if (c.marking != 0) {
    EXPECT_EQ(std::vector<INT_>(mark.begin() + 1, mark.end()), c.marks) << c.name;
  }
  for (INT_ i = 1; i <= s.ntria && !bc.empty(); ++i)
    EXPECT_EQ(recon[i], ru3_gbc_is_transparent(bc[i]) ? 7 : 0) << c.name << " tria " << i;
}

INSTANTIATE_TEST_SUITE_P(Ibfibf, LinkTable, ::testing::ValuesIn(link_cases()), [](const auto &info) {
  std::string n = info.param.name;
  for (char &ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  return n;
});

TEST(Ibfibf, AngleChoiceMarksTheReconnectionBits)
{
  TriaSurface s;
  for (const auto &p : fan_nodes({0, 90, 180, 270}))
    s.add_node(p[0], p[1], p[2]);
  s.add_tria(2, 1, 3);
  s.add_tria(1, 2, 4);
  s.add_tria(2, 1, 5);
  s.add_tria(1, 2, 6);
  std::vector<INT_> recon(5, 0);
  CapturedLines lines;
  surf::Neighbours r = run_ibfibf2(s, 0, 0, 1, 1, nullptr, recon.data());
  ASSERT_EQ(r.status, 0);
  // The shared edge is edge 3 of every face: bit value 4, whether the
  // partner was chosen by angle or was the one left.
  EXPECT_EQ(recon, (std::vector<INT_>{0, 4, 4, 4, 4}));
}

// The premise of the "not taken twice" fixture: by angle alone both faces
// running 2 -> 1 choose the face at 300 degrees.
TEST(Ibfibf, AngleChoiceAloneWouldPickOnePartnerTwice)
{
  TriaSurface s;
  for (const auto &p : fan_nodes({0, 30, 300, 200}))
    s.add_node(p[0], p[1], p[2]);
  s.add_tria(2, 1, 3);
  s.add_tria(2, 1, 4);
  s.add_tria(1, 2, 5);
  s.add_tria(1, 2, 6);
  const std::vector<INT_> slots = {0, 3, 3}, faces = {0, 3, 4};
  for (INT_ third : {3, 4}) {
    INT_ slot = 0, face = 0;
    ru3_ibfe(2, 1, third, 2, &slot, &face, slots.data(), faces.data(), s.tria.data(), s.xyz.data());
    EXPECT_EQ(face, 3) << "third node " << third;
  }
}

// ---------------------------------------------------------------------------
// Closed surfaces
// ---------------------------------------------------------------------------

TEST(Ibfibf, SphereWithRandomFlipsComesOutConsistent)
{
  for (unsigned seed : {1u, 2u, 3u}) {
    TriaSurface s;
    surf::add_icosphere(s, 3);
    const std::vector<bool> flipped = surf::flip_random(s, 1, s.ntria, 0.3, seed);
    CapturedLines lines;
    surf::Neighbours r = run_ibfibf2(s, 0, 0, 0, 1);
    ASSERT_EQ(r.status, 0) << "seed " << seed;
    EXPECT_EQ(check_links(s.ntria, s.tria, r.nbr.data()), "") << "seed " << seed;
    // The piece keeps the orientation of its first face.
    const bool outward = !flipped[1];
    for (INT_ i = 1; i <= s.ntria; ++i)
      ASSERT_EQ(surf::outward_dot(s, i, 0, 0, 0) > 0, outward) << "seed " << seed << " tria " << i;
    EXPECT_TRUE(lines.errors().empty());
  }
}

TEST(Ibfibf, SphereWithoutFlipsIsLeftAloneAndSaysNothing)
{
  TriaSurface s;
  surf::add_icosphere(s, 2);
  const std::vector<INT_> before = s.tria;
  CapturedLines lines;
  surf::Neighbours r = run_ibfibf2(s, 0, 2, 0, 1);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(s.tria, before);
  EXPECT_EQ(check_links(s.ntria, s.tria, r.nbr.data()), "");
  EXPECT_TRUE(lines.messages().empty());
}

// A Moebius band has no consistent orientation: reordering fails instead of
// leaving one pair running its edge the same way.
TriaSurface moebius_band(int n)
{
  TriaSurface s;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n, w = 0.3;
    for (int side : {-1, 1}) {
      const double r = 1 + side * w * std::cos(a / 2);
      s.add_node(r * std::cos(a), r * std::sin(a), side * w * std::sin(a / 2));
    }
  }
  auto lo = [n](int i) { return static_cast<INT_>(2 * (i % n) + 1); };
  auto hi = [n](int i) { return static_cast<INT_>(2 * (i % n) + 2); };
  for (int i = 0; i < n; ++i) {
    INT_ a = lo(i), b = hi(i), c = lo(i + 1), d = hi(i + 1);
    if (i == n - 1)
      std::swap(c, d); // the half twist
    s.add_tria(a, c, d);
    s.add_tria(a, d, b);
  }
  return s;
}

TEST(Ibfibf, MoebiusBandCannotBeOriented)
{
  {
    TriaSurface s = moebius_band(12);
    CapturedLines lines;
    EXPECT_EQ(run_ibfibf2(s, 0, 0, 0, 1).status, 336);
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR 336 : unable to reorder boundary faces ***"}));
  }
  {
    TriaSurface s = moebius_band(12);
    std::vector<INT_> mark(s.ntria + 1, 0);
    CapturedLines lines;
    EXPECT_EQ(run_ibfibf2(s, 1, 0, 0, 1, nullptr, nullptr, mark.data()).status, 200315);
    EXPECT_EQ(lines.errors(), (std::vector<std::string>{
                                  "*** ERROR 200315 : unable to reorder boundary faces ***",
                                  "*** multiply-connected boundary faces must be ordered consistently ***"}));
    EXPECT_EQ(std::count(mark.begin() + 1, mark.end(), -1), 2);
  }
}

TEST(Ibfibf, FlipCarriesEdgeTripleAndReconnectionBits)
{
  TriaSurface s;
  for (const auto &p : kSquare)
    s.add_node(p[0], p[1], p[2]);
  s.add_tria(1, 2, 3);
  s.add_tria(1, 4, 3);                 // flipped to (3, 4, 1): nodes 1 and 3 exchange
  std::vector<INT_> recon = {0, 0, 1}; // bit of edge 1 (4 -> 3)
  std::vector<INT_> triple = {0, 0, 0, 0, 0, 0, 10, 20, 30};
  INT_ *nbr = nullptr;
  CapturedLines lines;
  ASSERT_EQ(ru3_ibfibf2(0, 0, 0, 1, s.ntria, nullptr, s.tria.data(), recon.data(), triple.data(), &nbr,
                        nullptr, nullptr),
            0);
  ug_free(nbr);
  EXPECT_EQ(recon[2], 4); // that edge is now edge 3 (3 -> 4)
  EXPECT_EQ(std::vector<INT_>(triple.begin() + 6, triple.end()), (std::vector<INT_>{30, 20, 10}));
}

TEST(Ibfibf, AllocationFailures)
{
  TriaSurface s = octahedron();
  {
    CapturedLines lines;
    ug_fail_allocation_after(1);
    surf::Neighbours r = run_ibfibf2(s, 0, 0, 0, 1);
    ug_fail_allocation_after(0);
    EXPECT_EQ(r.status, 100307);
    EXPECT_TRUE(r.nbr.empty());
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR 100307 : unable to allocate required memory ***"}));
  }
  {
    // neighbours, two work arrays, index, node list; then the candidates
    CapturedLines lines;
    ug_fail_allocation_after(6);
    surf::Neighbours r = run_ibfibf2(s, 0, 0, 0, 1);
    ug_fail_allocation_after(0);
    EXPECT_EQ(r.status, 100308);
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR 100308 : unable to allocate required memory ***"}));
  }
}

// More than a hundred faces at one edge grow the candidate lists.
TEST(Ibfibf, ManyFacesAtOneEdge)
{
  std::vector<double> degrees;
  for (int i = 0; i < 120; ++i)
    degrees.push_back(3.0 * i);
  TriaSurface s;
  for (const auto &p : fan_nodes(degrees))
    s.add_node(p[0], p[1], p[2]);
  // Alternate directions so that neighbouring faces bound the same gap.
  for (INT_ i = 0; i < 120; ++i)
    if (i % 2 == 0)
      s.add_tria(2, 1, 3 + i);
    else
      s.add_tria(1, 2, 3 + i);
  {
    CapturedLines lines;
    surf::Neighbours r = run_ibfibf2(s, 0, 0, 1, 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(check_links(s.ntria, s.tria, r.nbr.data(), false), "");
    INT_ linked = 0;
    for (INT_ i = 1; i <= s.ntria; ++i)
      linked += r.nbr[3 * i + 2] > 0;
    EXPECT_EQ(linked, 120);
  }
  {
    CapturedLines lines;
    ug_fail_allocation_after(8); // the first growth of the lists
    surf::Neighbours r = run_ibfibf2(s, 0, 0, 1, 1);
    ug_fail_allocation_after(0);
    EXPECT_EQ(r.status, 100322);
  }
}

// ---------------------------------------------------------------------------
// Simple pairing
// ---------------------------------------------------------------------------

struct Lists {
  INT_ capacity = 0, length = 0;
  INT_ *list = nullptr;
  std::vector<INT_> index;
  explicit Lists(const TriaSurface &s) : index(s.nnode + 2)
  {
    EXPECT_EQ(ru3_ibfin(s.ntria, &capacity, s.nnode, &length, s.tria.data(), &list, index.data()), 0);
  }
  ~Lists() { ug_free(list); }
};

TEST(Ibfibf0, OpenPiecesBecomeTransparent)
{
  // A closed octahedron, a separate open patch, and an open fin hanging on
  // an edge of the octahedron (three faces at that edge).
  TriaSurface s = octahedron();
  const INT_ closed = s.ntria;
  const INT_ base = s.nnode;
  const TriaSurface patch = open_patch(2);
  for (INT_ v = 1; v <= patch.nnode; ++v)
    s.add_node(patch.xyz[3 * v] + 5, patch.xyz[3 * v + 1], patch.xyz[3 * v + 2]);
  for (INT_ i = 1; i <= patch.ntria; ++i)
    s.add_tria(base + patch.tria[3 * i], base + patch.tria[3 * i + 1], base + patch.tria[3 * i + 2]);
  const INT_ fin_tip = s.add_node(2, 2, 0), fin_far = s.add_node(3, 3, 0.5);
  const INT_ fin1 = s.ntria + 1;
  s.add_tria(1, 3, fin_tip); // on the octahedron edge 1-3
  s.add_tria(3, fin_far, fin_tip);
  std::vector<INT_> bc(s.ntria + 1, 1);
  bc[closed + 1] = -1;
  std::vector<INT_> work(s.ntria + 1), flag(s.ntria + 1), nbr(3 * (s.ntria + 1), 7);
  Lists l(s);
  ru3_ibfibf0(1, s.ntria, bc.data(), l.list, s.tria.data(), l.index.data(), work.data(), flag.data(),
              nbr.data());
  for (INT_ i = 1; i <= s.ntria; ++i) {
    const INT_ expected = i <= closed ? 1 : i == closed + 1 ? -5 : 5;
    EXPECT_EQ(bc[i], expected) << "tria " << i;
  }
  // No negative entries remain; the octahedron faces at the fin's edge and
  // the fin face there are left open.
  for (INT_ i = 1; i <= s.ntria; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_GE(nbr[3 * i + k], 0);
  EXPECT_EQ(nbr[3 * fin1 + 2], 0);
  EXPECT_EQ(check_links(s.ntria, s.tria, nbr.data(), false), "");

  // Types 2 and others give codes 3 and 6.
  for (INT_ type : {2, 7}) {
    std::vector<INT_> bc2(s.ntria + 1, 1);
    ru3_ibfibf0(type, s.ntria, bc2.data(), l.list, s.tria.data(), l.index.data(), work.data(), flag.data(),
                nbr.data());
    EXPECT_EQ(bc2[s.ntria], type == 2 ? 3 : 6);
    EXPECT_EQ(bc2[1], 1);
  }
}

// Three faces at one edge: two of them on open edges elsewhere, the third
// open too but flagged for the shared edge last. It joins the open piece
// once both others are open.
TEST(Ibfibf0, FacesAtAnOpenMultipleEdgeJoinTheOpenPiece)
{
  TriaSurface s;
  for (const auto &p : fan_nodes({0, 120, 240}))
    s.add_node(p[0], p[1], p[2]);
  s.add_tria(3, 1, 2);
  s.add_tria(4, 2, 1);
  s.add_tria(1, 2, 5);
  std::vector<INT_> bc(4, 1), work(4), flag(4), nbr(12);
  Lists l(s);
  ru3_ibfibf0(1, s.ntria, bc.data(), l.list, s.tria.data(), l.index.data(), work.data(), flag.data(),
              nbr.data());
  EXPECT_EQ(bc, (std::vector<INT_>{1, 5, 5, 5}));
  EXPECT_EQ(nbr, std::vector<INT_>(12, 0));
}

// ---------------------------------------------------------------------------
// Boundary edges
// ---------------------------------------------------------------------------

struct Edges {
  INT_ count = -1;
  INT_ *face = nullptr, *nbr = nullptr, *list = nullptr, *edge = nullptr, *index = nullptr;
  int status = 0;
  Edges(const TriaSurface &s)
  {
    status =
        ru3_inibe(0, &count, s.ntria, s.nnode, nullptr, &face, &nbr, &list, &edge, s.tria.data(), &index);
  }
  ~Edges()
  {
    for (INT_ *p : {face, nbr, list, edge, index})
      ug_free(p);
  }
};

TEST(Inibe, SingleTria)
{
  TriaSurface s;
  for (int i = 0; i < 3; ++i)
    s.add_node(i == 1, i == 2, 0);
  s.add_tria(1, 2, 3);
  Edges e(s);
  ASSERT_EQ(e.status, 0);
  ASSERT_EQ(e.count, 3);
  EXPECT_EQ(std::vector<INT_>(e.edge + 2, e.edge + 8), (std::vector<INT_>{2, 3, 3, 1, 1, 2}));
  EXPECT_EQ(std::vector<INT_>(e.nbr + 3, e.nbr + 6), (std::vector<INT_>{-1, -2, -3}));
  EXPECT_EQ(std::vector<INT_>(e.face + 1, e.face + 4), (std::vector<INT_>{1, 1, 1}));
  EXPECT_EQ(std::vector<INT_>(e.index + 1, e.index + 5), (std::vector<INT_>{1, 2, 3, 4}));
}

TEST(Inibe, PatchEdgesRunWithTheirFaces)
{
  const TriaSurface s = open_patch(3);
  Edges e(s);
  ASSERT_EQ(e.status, 0);
  ASSERT_EQ(e.count, 12);
  for (INT_ b = 1; b <= e.count; ++b) {
    const INT_ f = e.face[b];
    int k = -1;
    for (int q = 0; q < 3; ++q)
      if (e.nbr[3 * f + q] == -b)
        k = q;
    ASSERT_GE(k, 0) << "edge " << b;
    EXPECT_EQ(e.edge[2 * b], s.tria[3 * f + (k + 1) % 3]);
    EXPECT_EQ(e.edge[2 * b + 1], s.tria[3 * f + (k + 2) % 3]);
  }
  // The open edges form one loop: every node starts exactly one edge.
  std::map<INT_, int> starts;
  for (INT_ b = 1; b <= e.count; ++b)
    ++starts[e.edge[2 * b]];
  EXPECT_EQ(starts.size(), 12u);
}

TEST(Inibe, ClosedSurfaceHasNoEdgesAndReversedFacesFail)
{
  {
    const TriaSurface s = octahedron();
    Edges e(s);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.count, 0);
    EXPECT_NE(e.edge, nullptr);
  }
  {
    TriaSurface s = octahedron();
    surf::flip(s, 3);
    const std::vector<INT_> before = s.tria;
    CapturedLines lines;
    Edges e(s);
    EXPECT_EQ(e.status, 306);
    EXPECT_EQ(s.tria, before);
  }
}

// ---------------------------------------------------------------------------
// Tria pairs into quads
// ---------------------------------------------------------------------------

TEST(Triaq, PairBecomesQuad)
{
  TriaSurface s;
  for (const auto &p : kSquare)
    s.add_node(p[0], p[1], p[2]);
  s.add_tria(1, 2, 3);
  s.add_tria(1, 3, 4);
  std::vector<INT_> pair = {0, 7, 7}, bc = {0, 1, 2}, id = {0, 11, 12}, recon = {0, 1, 2};
  INT_ ntria = 2, nquad = -1;
  INT_ err = 0;
  INT_ *quad = ug_alloc_array<INT_>(&err, 8); // freed and replaced
  ASSERT_EQ(ru3_triaq(0, &ntria, s.nnode, &nquad, bc.data(), id.data(), nullptr, s.tria.data(), &quad,
                      pair.data(), recon.data(), nullptr),
            0);
  ASSERT_EQ(nquad, 1);
  EXPECT_EQ(ntria, 0);
  EXPECT_EQ(std::vector<INT_>(quad + 4, quad + 8), (std::vector<INT_>{2, 3, 4, 1}));
  EXPECT_EQ(pair, (std::vector<INT_>{0, -1, -1}));
  EXPECT_EQ(bc[1], 1);
  EXPECT_EQ(id[1], 11);
  EXPECT_EQ(recon[1], 1);
  ug_free(quad);
}

// A marked tria without a partner stays a tria, the quads counted are the
// quads formed, and every per-face array follows the faces.
TEST(Triaq, UnpairedTriaStays)
{
  const TriaSurface patch = open_patch(2); // 8 trias: (2k-1, 2k) share a diagonal
  TriaSurface s = patch;
  // Six marked trias, two pairs among them: two quads, not three.
  std::vector<INT_> pair = {0, 1, 1, 0, 0, 3, 3, 5, 6};
  std::vector<INT_> bc = {0, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008};
  std::vector<INT_> id = {0, 11, 12, 13, 14, 15, 16, 17, 18};
  std::vector<INT_> recon = {0, 1, 2, 3, 4, 5, 6, 7, 0};
  INT_ ntria = s.ntria, nquad = 0;
  INT_ *quad = nullptr;
  ASSERT_EQ(ru3_triaq(0, &ntria, s.nnode, &nquad, bc.data(), id.data(), nullptr, s.tria.data(), &quad,
                      pair.data(), recon.data(), s.xyz.data()),
            0);
  EXPECT_EQ(nquad, 2);
  EXPECT_EQ(ntria, 4);
  EXPECT_EQ(pair, (std::vector<INT_>{0, -1, -1, 0, 0, -2, -2, 5, 6}));
  // trias 3, 4, 7, 8 in order, then the quads of trias 1 and 5
  for (INT_ i = 1; i <= ntria; ++i) {
    const INT_ old = std::vector<INT_>{0, 3, 4, 7, 8}[i];
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(s.tria[3 * i + k], patch.tria[3 * old + k]);
  }
  EXPECT_EQ(std::vector<INT_>(bc.begin() + 1, bc.begin() + 7),
            (std::vector<INT_>{1003, 1004, 1007, 1008, 1001, 1005}));
  EXPECT_EQ(std::vector<INT_>(id.begin() + 1, id.begin() + 7), (std::vector<INT_>{13, 14, 17, 18, 11, 15}));
  EXPECT_EQ(std::vector<INT_>(recon.begin() + 1, recon.begin() + 7), (std::vector<INT_>{3, 4, 7, 0, 1, 5}));
  // Each quad covers its two trias' area.
  for (INT_ q = 1; q <= nquad; ++q) {
    const INT_ *v = quad + 4 * q;
    double a = 0;
    for (int k = 0; k < 4; ++k) {
      const double *p = &s.xyz[3 * v[k]], *r = &s.xyz[3 * v[(k + 1) % 4]];
      a += p[0] * r[1] - r[0] * p[1];
    }
    EXPECT_NEAR(a / 2, 0.25, 1e-12);
  }
  ug_free(quad);
}

TEST(Triaq, NothingToPair)
{
  TriaSurface s = open_patch(1);
  std::vector<INT_> pair = {0, 0, 4};
  INT_ ntria = s.ntria, nquad = 3;
  INT_ *quad = nullptr;
  EXPECT_EQ(ru3_triaq(0, &ntria, s.nnode, &nquad, nullptr, nullptr, nullptr, s.tria.data(), &quad,
                      pair.data(), nullptr, nullptr),
            0);
  EXPECT_EQ(nquad, 0);
  EXPECT_EQ(ntria, 2);
  EXPECT_EQ(quad, nullptr);
  EXPECT_EQ(ru3_triaq(0, &ntria, s.nnode, &nquad, nullptr, nullptr, nullptr, s.tria.data(), &quad, nullptr,
                      nullptr, nullptr),
            0);
}

} // namespace
