/*
 * Runs the grid checks on small meshes, sound ones and ones spoilt in a known way, and pins down
 * the returned number, the printed lines and the arrays filled in. The single checks come first:
 * tetrahedron links, face links, codes, node references, angles and planarity. The later tests go
 * through check_surface, which runs the full surface check, copies its results and frees them.
 * Arrays count from 1 with entry 0 unused. Several checks can also mark the faces at fault; they
 * then return a number in the 200000s in place of the plain one.
 */
#include "ru3_surf_fixtures.h"
#include "ug_param.h"

#include <cmath>

using namespace fixtures;

namespace
{

// ---------------------------------------------------------------------------
// Tetrahedron connectivity
// ---------------------------------------------------------------------------

TEST(Chk, ValidGridAndItsBoundary)
{
  // Two cells along each side give 3 * 3 * 3 = 27 nodes and, with six tetrahedra to a cell, 8 * 6
  // = 48 elements, the counts in the message below.
  const TetGrid g = kuhn_cube(2);
  const std::vector<INT_> nbr = tet_neighbors(g);
  CapturedLines lines;
  EXPECT_EQ(ru3_chk(0, 0, 2, g.ntet, g.nnode, nbr.data(), 0.0, g.tet.data(), g.xyz.data()), 0);
  EXPECT_EQ(lines.messages(),
            (std::vector<std::string>{"Checking           : Nodes, Elements   =        27        48",
                                      "Checking           : Connectivity OK"}));
  // With the first argument set, a face whose neighbour entry is 0 is an error; the call above
  // accepted the same table with that argument at 0.
  EXPECT_EQ(ru3_chk(1, 0, 0, g.ntet, g.nnode, nbr.data(), 0.0, g.tet.data(), g.xyz.data()), 315);
  // Negative entries are boundary faces that were numbered: skipped.
  std::vector<INT_> numbered = nbr;
  for (INT_ &e : numbered)
    if (e == 0)
      e = -1;
  EXPECT_EQ(ru3_chk(1, 1, 0, g.ntet, g.nnode, numbered.data(), 0.0, g.tet.data(), g.xyz.data()), 0);
}

struct TetCase {
  const char *name;
  std::array<INT_, 4> second; // the tetrahedron across face 1 of (1, 2, 3, 4)
  // Entry k is the element across the face opposite node k, so a leading 1 links the face opposite
  // node 5 back to tetrahedron 1.
  std::array<INT_, 4> second_neighbours;
  int status;
};

class ChkPair : public ::testing::TestWithParam<TetCase>
{
};

TEST_P(ChkPair, SharedFace)
{
  const TetCase &c = GetParam();
  TetGrid g = tet_pair();
  // This node is there for the first_node_missing case, which refers to node 6.
  g.add_node(2, 2, 2);
  // Four entries per element with element 0 unused put tetrahedron 2 at entries 8 to 11.
  std::copy(c.second.begin(), c.second.end(), g.tet.begin() + 8);
  // Filler for element 0, then tetrahedron 1, whose first face leads to tetrahedron 2; the entries
  // of tetrahedron 2 are appended from the case.
  std::vector<INT_> nbr = {0, 0, 0, 0, 2, 0, 0, 0};
  nbr.insert(nbr.end(), c.second_neighbours.begin(), c.second_neighbours.end());
  CapturedLines lines;
  EXPECT_EQ(ru3_chk(0, 0, 0, g.ntet, g.nnode, nbr.data(), 0.0, g.tet.data(), g.xyz.data()), c.status);
  if (c.status != 0) {
    EXPECT_EQ(lines.errors(), (std::vector<std::string>{"*** ERROR " + std::to_string(c.status) +
                                                        " : element connectivity not valid ***"}));
  }
}

// Seen from tetrahedron 1 the shared face is (2, 3, 4), and a proper neighbour lists it the other
// way round, as (3, 2, 4). The other cases each break one rule: the link back is absent (303),
// node 6 stands in place of node 2 (301), or both elements list the face in the same cyclic order
// (302).
INSTANTIATE_TEST_SUITE_P(Chk, ChkPair,
                         ::testing::Values(TetCase{"reciprocal", {5, 3, 2, 4}, {1, 0, 0, 0}, 0},
                                           TetCase{"not_listed_back", {5, 3, 2, 4}, {0, 0, 0, 0}, 303},
                                           TetCase{"first_node_missing", {5, 3, 6, 4}, {1, 0, 0, 0}, 301},
                                           TetCase{"same_cyclic_order", {5, 2, 3, 4}, {1, 0, 0, 0}, 302}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Face neighbours and open edges
// ---------------------------------------------------------------------------

TEST(Chkb, ClosedSurfacePassesAndAFlippedFaceDoesNot)
{
  TriaSurface s = octahedron();
  const std::vector<INT_> nbr = reference_tria_neighbors(s.ntria, s.tria);
  // The preset 9 shows what the check writes: faces 1 to 8 become 0, and entry 0 must keep its 9.
  std::vector<INT_> mark(s.ntria + 1, 9);
  {
    CapturedLines lines;
    EXPECT_EQ(ru3_chkb(1, 1, 2, s.ntria, nullptr, nbr.data(), s.tria.data(), mark.data()), 0);
    EXPECT_EQ(lines.messages(),
              (std::vector<std::string>{"Checking           : B-Faces           =         8",
                                        "Checking           : Connectivity OK"}));
    EXPECT_EQ(mark, (std::vector<INT_>{9, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
  surf::flip(s, 5);
  CapturedLines lines;
  // The neighbour table still dates from before the flip, so the links are unchanged and only the
  // node order of face 5 disagrees with them. Without marking, the mark array may be null.
  EXPECT_EQ(ru3_chkb(0, 0, 0, s.ntria, nullptr, nbr.data(), s.tria.data(), nullptr), 304);
  EXPECT_EQ(ru3_chkb(0, 1, 0, s.ntria, nullptr, nbr.data(), s.tria.data(), mark.data()), 200301);
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 304 : boundary face connectivity is wrong ***",
                                      "*** ERROR 200301 : boundary face connectivity is wrong ***"}));
  // the first violation: face 5 seen from its lowest neighbour
  EXPECT_EQ(std::count(mark.begin() + 1, mark.end(), -1), 2);
  EXPECT_EQ(mark[5], -1);
}

TEST(Chkb, OpenEdgesAllowedOnlyOnEmbeddedSurfaces)
{
  const TriaSurface s = open_patch(2);
  const std::vector<INT_> nbr = reference_tria_neighbors(s.ntria, s.tria);
  // With the first argument set, a face may have an open edge only if its code allows it. The sign
  // matters: 3 and 4 are accepted here, while -3 and -4 are refused below.
  for (INT_ code : {3, 4, 5, -5, 6, -6, 105, -105, 106, -106}) {
    const std::vector<INT_> bc(s.ntria + 1, code);
    EXPECT_EQ(ru3_chkb(1, 0, 0, s.ntria, bc.data(), nbr.data(), s.tria.data(), nullptr), 0) << code;
  }
  CapturedLines lines;
  for (INT_ code : {-3, -4, 0, 1, 2})
    EXPECT_EQ(ru3_chkb(1, 0, 0, s.ntria, std::vector<INT_>(s.ntria + 1, code).data(), nbr.data(),
                       s.tria.data(), nullptr),
              305)
        << code;
  // With the first argument at 0 open edges are accepted, and no codes are needed.
  EXPECT_EQ(ru3_chkb(0, 0, 0, s.ntria, nullptr, nbr.data(), s.tria.data(), nullptr), 0);
  std::vector<INT_> mark(s.ntria + 1, 9);
  std::vector<INT_> bc(s.ntria + 1, 1);
  bc[1] = 5;
  // The loop above has already logged one error for each of its codes, so only the lines added
  // from here on are compared.
  const std::size_t before = lines.errors().size();
  EXPECT_EQ(ru3_chkb(1, 1, 0, s.ntria, bc.data(), nbr.data(), s.tria.data(), mark.data()), 200308);
  EXPECT_EQ(std::vector<std::string>(lines.errors().begin() + before, lines.errors().end()),
            (std::vector<std::string>{"*** ERROR 200308 : boundary faces found without neighbor(s) ***",
                                      "*** there may be extra boundary faces unconnected ***",
                                      "*** or partially connected to surface ***",
                                      "*** there may be a hole in the boundary surface ***"}));
  // Every face with an open edge but the transparent one.
  for (INT_ i = 1; i <= s.ntria; ++i) {
    const bool open = nbr[3 * i] == 0 || nbr[3 * i + 1] == 0 || nbr[3 * i + 2] == 0;
    EXPECT_EQ(mark[i], open && i != 1 ? -1 : 0) << "tria " << i;
  }
  // The 8 outer edges of the patch belong to 6 faces, because two corner faces hold two of them
  // each; without face 1, which is exempt, 5 remain.
  EXPECT_EQ(std::count(mark.begin() + 1, mark.end(), -1), 5);
}

// ---------------------------------------------------------------------------
// BC codes, node references, face angles, planarity
// ---------------------------------------------------------------------------

TEST(Chkbc0, ValidCodes)
{
  // The two lists meet at the limits: 7 is valid and 8 is not, 100 is valid but 99 and 101 are
  // not, 990 is valid and 989 is not. A valid code does not make its negative valid: 3, 4, 7 and
  // 990 pass, while -3, -4, -7 and -990 fail.
  const std::vector<INT_> valid = {-306, -305, -206, -205, -106, -105, -100, -6,   -5, -2,
                                   -1,   0,    1,    2,    3,    4,    5,    6,    7,  100,
                                   105,  106,  205,  206,  305,  306,  990,  12345};
  const std::vector<INT_> invalid = {8, -3, -4, -7, 99, 101, 500, 989, -9999, -990};
  for (INT_ c : valid)
    EXPECT_EQ(ru3_chkbc0(0, 1, std::vector<INT_>{0, c}.data(), nullptr), 0) << c;
  CapturedLines lines;
  for (INT_ c : invalid)
    EXPECT_EQ(ru3_chkbc0(0, 1, std::vector<INT_>{0, c}.data(), nullptr), 343) << c;
  EXPECT_EQ(lines.errors().back(),
            "*** ERROR 343 : surface grid BC flags are not all set to valid values ***");
  std::vector<INT_> mark(6, 9);
  // Faces 2 and 4 hold the invalid codes 8 and -3, so they alone are marked; the 9 in entry 0
  // stays.
  EXPECT_EQ(ru3_chkbc0(1, 5, std::vector<INT_>{0, 1, 8, 0, -3, 7}.data(), mark.data()), 200307);
  EXPECT_EQ(mark, (std::vector<INT_>{9, 0, -1, 0, -1, 0}));
  EXPECT_EQ(lines.errors().back(),
            "*** ERROR 200307 : surface grid BC flags are not all set to valid values ***");
  // Neither a missing code array nor an empty surface is an error.
  EXPECT_EQ(ru3_chkbc0(0, 5, nullptr, nullptr), 0);
  EXPECT_EQ(ru3_chkbc0(0, 0, std::vector<INT_>{0}.data(), nullptr), 0);
}

TEST(Chkbn, NodeReferences)
{
  TriaSurface s = open_patch(2); // 9 nodes, 8 trias
  // Sized for the calls that claim two nodes more than the patch has: entries 0 to nnode + 2.
  std::vector<INT_> work(s.nnode + 3), mark(s.ntria + 1);
  {
    CapturedLines lines;
    EXPECT_EQ(ru3_chkbn(0, 2, s.ntria, s.nnode, s.tria.data(), work.data(), nullptr), 0);
    EXPECT_EQ(lines.messages(),
              (std::vector<std::string>{"Checking B-Nodes   : Nodes             =         9",
                                        "Checking B-Nodes   : All faces reference included nodes",
                                        "Checking B-Nodes   : All nodes on boundary"}));
  }
  CapturedLines lines;
  // A node no face uses.
  EXPECT_EQ(ru3_chkbn(0, 0, s.ntria, s.nnode + 2, s.tria.data(), work.data(), nullptr), 318);
  EXPECT_EQ(ru3_chkbn(1, 0, s.ntria, s.nnode + 2, s.tria.data(), work.data(), mark.data()), 200312);
  // For unused nodes the mark array carries node numbers, not face flags: nodes 10 and 11, which
  // no face uses, are listed from entry 1 on.
  EXPECT_EQ(mark[1], 10);
  EXPECT_EQ(mark[2], 11);
  // First argument 2 tolerates unused nodes, so the same input passes and adds no error line.
  EXPECT_EQ(ru3_chkbn(2, 0, s.ntria, s.nnode + 2, s.tria.data(), work.data(), mark.data()), 0);
  // A node out of range.
  TriaSurface bad = s;
  bad.tria[3 * 3 + 1] = 12;
  EXPECT_EQ(ru3_chkbn(0, 0, bad.ntria, bad.nnode, bad.tria.data(), work.data(), nullptr), 331);
  EXPECT_EQ(ru3_chkbn(1, 0, bad.ntria, bad.nnode, bad.tria.data(), work.data(), mark.data()), 200314);
  // Entries 1 and 2 still held 10 and 11 from the unused-node call, so the zeros there show that
  // the marks are reset before face 3 is flagged.
  EXPECT_EQ(mark, (std::vector<INT_>{0, 0, 0, -1, 0, 0, 0, 0, 0}));
  // A face (1, 1, 2): every face at node 1 is marked.
  TriaSurface twice = s;
  twice.tria[3 * 1 + 2] = 1;
  EXPECT_EQ(ru3_chkbn(0, 0, twice.ntria, twice.nnode, twice.tria.data(), work.data(), nullptr), 326);
  // Given the coordinates as well, the check adds the position of the repeated node to its error
  // line.
  EXPECT_EQ(
      ru3_chkbn(0, 0, twice.ntria, twice.nnode, twice.tria.data(), work.data(), nullptr, twice.xyz.data()),
      326);
  EXPECT_EQ(ru3_chkbn(1, 0, twice.ntria, twice.nnode, twice.tria.data(), work.data(), mark.data()), 200319);
  for (INT_ i = 1; i <= s.ntria; ++i) {
    const INT_ *t = &twice.tria[3 * i];
    EXPECT_EQ(mark[i], t[0] == 1 || t[1] == 1 || t[2] == 1 ? -1 : 0) << "tria " << i;
  }
  EXPECT_EQ(
      lines.errors(),
      (std::vector<std::string>{
          "*** ERROR 318 : found nodes that are not included in boundary surface connectivity ***",
          "*** ERROR 200312 : found nodes that are not included in boundary surface connectivity ***",
          "*** ERROR 331 : boundary face found with a node that is not specified ***",
          "*** ERROR 200314 : boundary face found with a node that is not specified ***",
          "*** ERROR 326 : boundary surface face found that contains duplicate nodes: face 1, node 1 ***",
          "*** ERROR 326 : boundary surface face found that contains duplicate nodes: face 1, node 1 at "
          "(0, 0, 0) ***",
          "*** ERROR 200319 : boundary surface face found that contains duplicate nodes ***"}));
}

TEST(Chkbq, FaceAngles)
{
  TriaSurface s;
  s.add_node(0, 0, 0);
  s.add_node(1, 0, 0);
  s.add_node(0.5, 0.05, 0); // a flat tria: corners of about 6, 6 and 169 degrees
  s.add_node(0, 1, 0);
  s.add_node(0, 0, 0); // on top of node 1
  s.add_tria(1, 2, 4); // 45, 45, 90
  s.add_tria(1, 2, 3);
  s.add_tria(1, 5, 2); // no area
  std::vector<INT_> mark(4, 9);
  CapturedLines lines;
  // Limits of 180 and 0 switch both angle checks off: even the face without area passes, and
  // nothing is printed although the message level is 2.
  EXPECT_EQ(ru3_chkbq(1, 2, 3, s.tria.data(), mark.data(), s.xyz.data(), 180, 0), 0);
  EXPECT_TRUE(lines.messages().empty());
  // Only the smallest angle checked: the face without area passes.
  EXPECT_EQ(ru3_chkbq(0, 0, 3, s.tria.data(), nullptr, s.xyz.data(), 180, 5), 0);
  // The flat tria has corners of atan(0.05 / 0.5), about 5.7 degrees, which is above the limit of
  // 5 used before and below the 10 used here.
  EXPECT_EQ(ru3_chkbq(0, 0, 3, s.tria.data(), nullptr, s.xyz.data(), 180, 10), -1);
  // Only face 1 is looked at, and its angles of 45, 45 and 90 lie between 40 and 100. A largest
  // angle of 89 then rejects it.
  EXPECT_EQ(ru3_chkbq(0, 0, 1, s.tria.data(), nullptr, s.xyz.data(), 100, 40), 0);
  EXPECT_EQ(ru3_chkbq(0, 0, 1, s.tria.data(), nullptr, s.xyz.data(), 89, 0), -1);
  // Without marking, a bad angle is reported by the return value of -1 alone, and no line is
  // printed.
  EXPECT_TRUE(lines.errors().empty());
  // Face 2 breaks both limits, with about 169 degrees against 120 and 5.7 against 10, yet only the
  // text for the large angle appears. The face without area, which passed a check of the smallest
  // angle alone, is marked as well.
  EXPECT_EQ(ru3_chkbq(1, 2, 3, s.tria.data(), mark.data(), s.xyz.data(), 120, 10), 200302);
  EXPECT_EQ(mark, (std::vector<INT_>{9, 0, -1, -1}));
  EXPECT_EQ(lines.messages(),
            (std::vector<std::string>{"Checking B-Quality : B-Faces           =         3"}));
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{
                "*** ERROR 200302 : face angle is too large for at least one boundary face ***",
                "*** to disable this check use option angqbf=180 ***"}));
  // With 180 as the largest angle only the lower limit is active; the number stays 200302 and only
  // the text tells the two failures apart.
  EXPECT_EQ(ru3_chkbq(1, 0, 2, s.tria.data(), mark.data(), s.xyz.data(), 180, 10), 200302);
  // The first two lines belong to the call before.
  EXPECT_EQ(std::vector<std::string>(lines.errors().begin() + 2, lines.errors().end()),
            (std::vector<std::string>{
                "*** ERROR 200302 : face angle is too small for at least one boundary face ***",
                "*** this could be intentional with high-aspect-ratio boundary faces ***",
                "*** to disable this check use option angqbfmin=0 ***"}));
}

TEST(Chkplane, Planarity)
{
  TriaSurface s = open_patch(2);
  EXPECT_EQ(ru3_chkplane(0, s.ntria, nullptr, s.tria.data(), s.xyz.data(), 0.5), 0);
  s.xyz[3 * 9 + 2] = 0.1; // the far corner rises: its two trias turn by 11 degrees
  // The 11 degree turn lies between the two limits tried, so 5 rejects the surface and 20 accepts
  // it.
  EXPECT_EQ(ru3_chkplane(0, s.ntria, nullptr, s.tria.data(), s.xyz.data(), 5), -1);
  EXPECT_EQ(ru3_chkplane(0, s.ntria, nullptr, s.tria.data(), s.xyz.data(), 20), 0);
  // Only the faces of the given surface count, the first of them the
  // reference.
  const std::vector<INT_> id = {0, 2, 1, 1, 1, 1, 1, 2, 2};
  EXPECT_EQ(ru3_chkplane(1, s.ntria, id.data(), s.tria.data(), s.xyz.data(), 5), 0);
  EXPECT_EQ(ru3_chkplane(2, s.ntria, id.data(), s.tria.data(), s.xyz.data(), 5), -1);
}

// ---------------------------------------------------------------------------
// Quality parameters
// ---------------------------------------------------------------------------

TEST(QchkbParam, DefinesTheNineLimits)
{
  UG_Param_Struct *p = nullptr;
  ASSERT_EQ(ug_malloc_param(&p), 0);
  ASSERT_EQ(ru3_qchkb_initialize_param(p), 0);
  // The counts are asserted because the loops below index the parameter tables by position, which
  // also fixes the order in which the parameters are defined.
  ASSERT_EQ(p->Number_of_Int_Params, 2);
  ASSERT_EQ(p->Number_of_Double_Params, 7);
  struct Expected {
    const char *name;
    double def, min, max;
  };
  const Expected ints[] = {{"mqchkb", 1, 0, 1}, {"m_arearchk", 0, 0, 1}};
  const Expected reals[] = {{"ang_qbmax", 120, 60, 180},  {"ang_qbmax2", 170, 60, 180},
                            {"ang_qbmin", 10, 0, 60},     {"qarear_qmin", 0.1, 0, 1},
                            {"qarear_qmin2", 0.01, 0, 1}, {"arear_qbmin", 0.1, 0, 1},
                            {"arear_qbmin2", 0.01, 0, 1}};
  for (INT_ i = 0; i < 2; ++i) {
    EXPECT_EQ(p->Int_Param_Name[i], ints[i].name);
    EXPECT_EQ(p->Int_Param_Alt_Names[i], "");
    EXPECT_EQ(p->Int_Param_Level[i], 4);
    EXPECT_EQ(p->Int_Param_Length[i], -1);
    EXPECT_EQ(p->Int_Param_Min[i], ints[i].min);
    EXPECT_EQ(p->Int_Param_Max[i], ints[i].max);
    // Both integer parameters range from 0 to 1, so -1 cannot be mistaken for a default that was
    // read.
    INT_ v = -1;
    EXPECT_EQ(ug_get_int_param(ints[i].name, &v, p), 1);
    EXPECT_EQ(v, ints[i].def) << ints[i].name;
  }
  for (INT_ i = 0; i < 7; ++i) {
    EXPECT_EQ(p->Double_Param_Name[i], reals[i].name);
    EXPECT_EQ(p->Double_Param_Level[i], 4);
    EXPECT_EQ(p->Double_Param_Min[i], reals[i].min);
    EXPECT_EQ(p->Double_Param_Max[i], reals[i].max);
    double v = -1;
    EXPECT_EQ(ug_get_double_param(reals[i].name, &v, p), 1);
    EXPECT_EQ(v, reals[i].def) << reals[i].name;
  }
  EXPECT_EQ(p->Int_Param_Short_Desc[0], "Boundary surface quality measure information output flag.");
  // The long texts are compared character by character, double and trailing blanks included.
  EXPECT_STREQ(
      p->Int_Param_Long_Desc[0],
      "If mqchkb = 0, then do not generate boundary surface quality measure information. ; If mqchkb = 1, "
      "then generate boundary surface  quality measure information.    ");
  EXPECT_EQ(p->Double_Param_Short_Desc[6], "Output area ratio check quality limit.");
  EXPECT_STREQ(p->Double_Param_Long_Desc[5], "Typical minimum volume ratio for good quaility elements.    ");
  ug_free_param(p);
}

// ---------------------------------------------------------------------------
// The full surface check
// ---------------------------------------------------------------------------

struct Checked {
  int status = 0;
  // Starts at -1, which no object count can equal, so a value the check did not set shows up.
  INT_ nobj = -1;
  std::vector<INT_> nbr, obj;
};

// Calls the full surface check and takes over its results. The check works on the trias and codes
// in place, so s and bc may differ afterwards; a null bc runs it without codes. An nnode of 0
// stands for the surface's own node count, and another value lets a test claim nodes that no face
// uses.
Checked check_surface(TriaSurface &s, std::vector<INT_> *bc, INT_ check, INT_ open_edges, INT_ multiple,
                      INT_ reorder, INT_ message = 0, INT_ nnode = 0)
{
  Checked c;
  INT_ *nbr = nullptr, *obj = nullptr;
  c.status =
      ru3_chkbsurf2(message, check, open_edges, multiple, reorder, s.ntria, &c.nobj, nnode ? nnode : s.nnode,
                    bc ? bc->data() : nullptr, &nbr, &obj, s.tria.data(), s.xyz.data());
  // The check hands back arrays that the caller must free. They are copied first, and a pointer
  // left null gives an empty vector, which is how the failure tests see what was handed over.
  if (nbr != nullptr)
    c.nbr.assign(nbr, nbr + 3 * (s.ntria + 1));
  if (obj != nullptr)
    c.obj.assign(obj, obj + s.ntria + 1);
  ug_free(nbr);
  ug_free(obj);
  return c;
}

// A far-field box around a sphere, faces flipped at random, the sphere's
// first face among them: the check orients everything, numbers the box
// object 1 with its normals inward and the sphere object 2 with its
// normals outward, and reports each step.
TEST(Chkbsurf2, BoxAroundBodyWithFlippedFaces)
{
  for (unsigned seed : {11u, 12u, 13u}) {
    TriaSurface s;
    surf::add_icosphere(s, 2);
    const INT_ body = s.ntria;
    surf::add_box(s, -4, 4, 3);
    // The random flips start at face 2, so that the single flip of face 1 below cannot be undone
    // by chance.
    surf::flip_random(s, 2, s.ntria, 0.1, seed);
    surf::flip(s, 1); // the body's piece starts inward ...
    std::vector<INT_> bc(s.ntria + 1, 1);
    for (INT_ i = body + 1; i <= s.ntria; ++i)
      bc[i] = FARFIELD_RU3_GBC;
    // ... and the box's outward, as generated, unless its first face was
    // flipped.
    const bool box_starts_outward = surf::outward_dot(s, body + 1, 0, 0, 0) > 0;
    const std::vector<INT_> codes = bc;
    CapturedLines lines;
    const Checked c = check_surface(s, &bc, 1, 1, 0, 1, 2);
    ASSERT_EQ(c.status, 0) << "seed " << seed;
    EXPECT_EQ(c.nobj, 2);
    // The messages number the objects in the order of their faces, the body as 1 and the box as 2.
    // Only the returned array has the external object first, which is why the checks below expect
    // 1 for the box and 2 for the body.
    std::vector<std::string> expected = {ug_sprintf("Checking B-Nodes   : Nodes             =%10i", s.nnode),
                                         "Checking B-Nodes   : All faces reference included nodes",
                                         "Checking B-Nodes   : All nodes on boundary",
                                         ug_sprintf("Re-ordering B-Faces: B-Faces           =%10i", s.ntria),
                                         ug_sprintf("Checking           : B-Faces           =%10i", s.ntria),
                                         "Checking           : Connectivity OK",
                                         "Boundary Objects   : Objects           =         2",
                                         "Boundary Objects   : Re-Ordered Object =         1",
                                         "Boundary Objects   : External Object   =         2"};
    // The body always needs turning because its first face was flipped, whereas the box must face
    // inward and is turned only if it started outward.
    if (box_starts_outward)
      expected.push_back("Boundary Objects   : Re-Ordered Object =         2");
    EXPECT_EQ(lines.messages(), expected) << "seed " << seed;
    EXPECT_TRUE(lines.errors().empty());
    // The links must fit the trias as the check left them, after their node order was changed.
    EXPECT_EQ(surf::check_links(s.ntria, s.tria, c.nbr.data()), "");
    for (INT_ i = 1; i <= s.ntria; ++i) {
      const bool in_body = i <= body;
      ASSERT_EQ(c.obj[i], in_body ? 2 : 1) << "tria " << i;
      ASSERT_EQ(surf::outward_dot(s, i, 0, 0, 0) > 0, in_body) << "seed " << seed << " tria " << i;
    }
    EXPECT_EQ(bc, codes); // codes of a closed surface stay
  }
}

// A far-field box around a hollow sphere (its outer wall of radius 2, the
// wall of its void of radius 1), with a sphere of radius 0.5 in the void in
// some cases, faces flipped at random and each piece given either way. The
// check turns every piece to face out of the solid it bounds: the box
// inward, the hollow's outer wall outward, the wall of its void into the
// void (towards the centre: the object step alone turned it out of itself,
// into the hollow's solid), the sphere in the void outward.
TEST(Chkbsurf2, WallOfAVoidFacesIntoTheVoid)
{
  // One start situation: which way the wall of the void is given, whether a sphere sits in the
  // void, and which way that sphere is given.
  struct Case {
    const char *what;
    bool wall_given_into, sphere, sphere_given_into;
  };
  const Case cases[] = {
      {"void's wall given out of itself", false, false, false},
      {"void's wall given into itself", true, false, false},
      {"sphere in the void given out of itself", false, true, false},
      {"sphere in the void given into itself", true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TriaSurface s;
    surf::add_icosphere(s, 2, 2.0);
    const INT_ wall = s.ntria + 1;
    surf::add_icosphere(s, 2, 1.0);
    if (c.wall_given_into)
      for (INT_ i = wall; i <= s.ntria; ++i)
        surf::flip(s, i);
    // If there is no sphere, this equals the first face of the box, so the range from sphere to
    // box is empty and the test for outward faces below needs no special case.
    const INT_ sphere = s.ntria + 1;
    if (c.sphere) {
      surf::add_icosphere(s, 2, 0.5);
      if (c.sphere_given_into)
        for (INT_ i = sphere; i <= s.ntria; ++i)
          surf::flip(s, i);
    }
    const INT_ box = s.ntria + 1;
    surf::add_box(s, -4, 4, 3);
    // Single faces are flipped on top of the whole pieces turned above, so the check has to make
    // each piece consistent before it can turn it as a whole.
    surf::flip_random(s, 2, s.ntria, 0.1, 21);
    std::vector<INT_> bc(s.ntria + 1, 1);
    for (INT_ i = box; i <= s.ntria; ++i)
      bc[i] = FARFIELD_RU3_GBC;
    CapturedLines lines;
    const Checked k = check_surface(s, &bc, 1, 1, 0, 1);
    ASSERT_EQ(k.status, 0);
    // The box, the outer wall and the wall of the void are three objects; the sphere makes a
    // fourth.
    EXPECT_EQ(k.nobj, c.sphere ? 4 : 3);
    EXPECT_TRUE(lines.errors().empty());
    EXPECT_EQ(surf::check_links(s.ntria, s.tria, k.nbr.data()), "");
    INT_ wrong = 0, first = 0;
    for (INT_ i = 1; i <= s.ntria; ++i) {
      // Measured from the common centre, the outer wall and the inner sphere must face outward,
      // the wall of the void and the box inward.
      const bool outward = i < wall || (i >= sphere && i < box);
      // The count rises only when the direction is wrong, and the first such face is kept for the
      // failure message.
      if ((surf::outward_dot(s, i, 0, 0, 0) > 0) != outward && wrong++ == 0)
        first = i;
    }
    EXPECT_EQ(wrong, 0) << "first at tria " << first << " (wall from " << wall << ", sphere from " << sphere
                        << ", box from " << box << ")";
  }
}

struct BadCase {
  const char *name;
  int status;
  std::vector<std::string> errors;

  // GoogleTest finds this overload by argument-dependent lookup and prints the case name when it
  // reports the parameter.
  friend void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }
};

class BadSurface : public ::testing::TestWithParam<BadCase>
{
};

// A box around a sphere, spoilt in one way per case.
TEST_P(BadSurface, GetsItsNumberAndLine)
{
  const BadCase &c = GetParam();
  const std::string name = c.name;
  TriaSurface s;
  surf::add_icosphere(s, 1);
  surf::add_box(s, -4, 4, 2, true);
  std::vector<INT_> bc(s.ntria + 1, 1);
  // Settings that a case may change without touching the mesh: an extra node claimed but used by
  // no face, and leave for more than two faces to meet at an edge.
  INT_ unused = 0, multiple = 0;
  bool with_bc = true;
  if (name == "open" || name == "open_with_codes") {
    // The last face belongs to the box, so removing it opens the external surface. Face count,
    // trias and codes shrink together to stay in step.
    s.ntria -= 1;
    s.tria.resize(3 * (s.ntria + 1));
    bc.resize(s.ntria + 1);
    with_bc = name == "open_with_codes";
  } else if (name == "duplicate") {
    // The sphere has 80 faces and the box 48, so the copy becomes face 129, as the expected line
    // says. The reversed node order shows that a duplicate is recognised whichever way it faces.
    s.add_tria(s.tria[3], s.tria[5], s.tria[4]); // tria 1 once more, reversed
    bc.push_back(1);
  } else if (name == "three_faces_at_an_edge" || name == "three_faces_multiple") {
    // Without codes: with them the open fin would become an embedded
    // surface, which may hang on an edge.
    const INT_ tip = s.add_node(0, 0, 0);
    // The new face shares an edge with face 5 and ends in a free tip at the origin, so three faces
    // meet at that edge. This is error 308 when such edges are not allowed, and 309 when they are,
    // because the number of faces is odd.
    s.add_tria(s.tria[3 * 5], s.tria[3 * 5 + 1], tip);
    with_bc = false;
    multiple = name == "three_faces_multiple";
  } else if (name == "node_out_of_range") {
    // One past the last node is the smallest number that is out of range.
    s.tria[3 * 7] = s.nnode + 1;
  } else if (name == "unused_node") {
    unused = 1;
  } else if (name == "invalid_code") {
    bc[3] = 8;
  }
  CapturedLines lines;
  const Checked r = check_surface(s, with_bc ? &bc : nullptr, 1, 1, multiple, 1, 0, s.nnode + unused);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(lines.errors(), c.errors);
  EXPECT_FALSE(r.nbr.empty()); // handed to the caller also after an error
  if (name == "open_with_codes") {
    // the open box became an embedded surface, which cannot be the external one
    for (INT_ i = 81; i <= s.ntria; ++i)
      EXPECT_EQ(bc[i], TRANSP_RU3_GBC) << "tria " << i;
  }
}

// The names select the damage in the test body, so a case renamed here without changing it there
// would run on a sound surface. The two open cases share one mesh: without codes the open edges
// are the error, with codes the box turns into an embedded surface and no external boundary is
// left.
INSTANTIATE_TEST_SUITE_P(
    Chkbsurf2, BadSurface,
    ::testing::Values(
        BadCase{"open", 305, {"*** ERROR 305 : boundary faces found without neighbor(s) ***"}},
        BadCase{"open_with_codes", 333, {"*** ERROR 333 : unable to find an external boundary ***"}},
        BadCase{"duplicate",
                330,
                {"*** ERROR 330 : duplicate boundary face found: faces 1 and 129 at (-0.547922, 0.719889, "
                 "0.269672) ***"}},
        BadCase{
            "three_faces_at_an_edge", 308, {"*** ERROR 308 : multiply connected boundary faces found ***"}},
        BadCase{"three_faces_multiple",
                309,
                {"*** ERROR 309 : odd number of multiply connected boundary faces found ***"}},
        BadCase{"node_out_of_range",
                331,
                {"*** ERROR 331 : boundary face found with a node that is not specified ***"}},
        BadCase{"unused_node",
                318,
                {"*** ERROR 318 : found nodes that are not included in boundary surface connectivity ***"}},
        BadCase{"invalid_code",
                343,
                {"*** ERROR 343 : surface grid BC flags are not all set to valid values ***"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Without the full node check a node number out of range is still caught
// before the node lists are built.
TEST(Chkbsurf2, NodeOutOfRangeWithoutChecks)
{
  TriaSurface s = octahedron();
  // Entry 0 is never read, whatever it holds.
  s.tria[0] = -7;
  // Neither 99 nor 0 would be a valid node number in a real face of this surface.
  s.tria[1] = 99;
  s.tria[2] = 0;
  EXPECT_EQ(check_surface(s, nullptr, 0, 1, 0, 1).status, 0);
  // This is the second node of face 2. Even with the check and open-edge arguments both at 0 it
  // has to be refused.
  s.tria[3 * 2 + 1] = 40;
  CapturedLines lines;
  EXPECT_EQ(check_surface(s, nullptr, 0, 0, 0, 1).status, 331);
}

// Faces that a boundary layer cuts through (code 2) become an object of
// their own; the neighbours handed back still connect them.
TEST(Chkbsurf2, IntersectedSurfaceIsAnObjectOfItsOwn)
{
  TriaSurface s;
  surf::add_box(s, 0, 1, 2, true);
  // The box has 6 sides of 8 faces each, so faces 9 to 16 are exactly one side.
  std::vector<INT_> bc(s.ntria + 1, 1);
  for (INT_ i = 9; i <= 16; ++i) // the side at x = 1
    bc[i] = BL_INT_RU3_GBC;
  CapturedLines lines;
  const Checked c = check_surface(s, &bc, 1, 1, 0, 1);
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.nobj, 2);
  for (INT_ i = 1; i <= s.ntria; ++i)
    EXPECT_EQ(c.obj[i], i >= 9 && i <= 16 ? 2 : 1) << "tria " << i;
  EXPECT_EQ(surf::check_links(s.ntria, s.tria, c.nbr.data()), "");
  // Next to a far field the link stays.
  for (INT_ i = 1; i <= s.ntria; ++i)
    if (bc[i] == 1)
      bc[i] = FARFIELD_RU3_GBC;
  // The side keeps its code 2 while the rest is now far field, and the count falls from two
  // objects to one. Both the trias and the codes are used as the first check left them.
  const Checked f = check_surface(s, &bc, 1, 1, 0, 1);
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.nobj, 1);
}

TEST(Chkbsurf2, AllocationFailure)
{
  TriaSurface s = octahedron();
  CapturedLines lines;
  // The failure comes late enough for the neighbour array to be handed back, but no object array
  // is.
  ug_fail_allocation_after(2);
  const Checked c = check_surface(s, nullptr, 1, 1, 0, 1);
  ug_fail_allocation_after(0);
  EXPECT_EQ(c.status, 102017);
  EXPECT_FALSE(c.nbr.empty());
  EXPECT_TRUE(c.obj.empty());
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 102017 : unable to allocate required memory ***"}));
}

// Running out of memory at any allocation of the full check, the node
// normals of the orientation step included, ends it with that one error: a
// check that reported a failure never passes the surface.
TEST(Chkbsurf2, NoAllocationFailurePassesTheSurface)
{
  // Each round makes a later allocation fail, until a round ends without the failure having
  // struck. That round must pass the surface, and it ends the loop.
  for (long n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    // The surface is built anew each round because the check may have changed the one before.
    TriaSurface s;
    surf::add_icosphere(s, 1);
    surf::add_box(s, -3, 3, 1);
    // The counter runs on over the rounds, so only its change during this call tells whether the
    // failure took place.
    const long injected = ug_injected_failure_count();
    CapturedLines lines;
    ug_fail_allocation_after(n);
    const Checked c = check_surface(s, nullptr, 1, 1, 0, 1);
    ug_fail_allocation_after(0);
    if (ug_injected_failure_count() == injected) {
      EXPECT_EQ(c.status, 0);
      EXPECT_TRUE(lines.errors().empty());
      break;
    }
    EXPECT_NE(c.status, 0);
    // Asserted, not just expected, because the line is read by index next.
    ASSERT_EQ(lines.errors().size(), 1u);
    // One of the texts reads "allocase"; both end the same.
    const std::string &line = lines.errors()[0];
    // A search from position 0 backwards can match only at the start, so this tests the beginning
    // of the line; it also ties the number printed to the status returned.
    EXPECT_EQ(line.rfind(ug_sprintf("*** ERROR %d : unable to alloca", c.status), 0), 0u) << line;
    EXPECT_TRUE(line.ends_with(" required memory ***")) << line;
  }
}

} // namespace
