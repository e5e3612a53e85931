// The input surface check and its passes on small closed surfaces: the cube
// boundary, the same with one tria missing, bad node numbers, duplicate
// faces, bad codes, folds, inverted inner objects, closed transparent
// objects, the reconnection callback rules and the BC surface file.
#include "bsurf_test_util.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

using bsurf_test::mesher_param;
using bsurf_test::Surface;
using fixtures::cube_surface;

namespace
{

// Reconnection stub: counts its calls and modes, and swaps the diagonal
// between tria 1 and its neighbour across the edge opposite node 1 (the cube
// sides are flat, so the swapped pair is as valid as before).
struct BsurfStubLog {
  int calls = 0;
  INT_ last_mode = -1;
};
BsurfStubLog bsurf_stub_log;

int bsurf_slot(const INT_ *nbr, INT_ f, INT_ g)
{
  for (int k = 0; k < 3; ++k)
    if (nbr[3 * f + k] == g)
      return k;
  return -1;
}

int bsurf_stub(INT_, INT_, INT_, INT_ Mode, INT_, INT_, INT_, INT_, INT_, INT_ *nbr, INT_ *, INT_ *conn,
               INT_ *rf, INT_ *, INT_ *, INT_ *, void *, void *, void *, const double *, double, double,
               double, double)
{
  ++bsurf_stub_log.calls;
  bsurf_stub_log.last_mode = Mode;
  const INT_ j = 1, g = nbr[3];
  const int kg = bsurf_slot(nbr, g, j);
  if (g <= 0 || kg < 0)
    return 0;
  const INT_ S = conn[3], j1 = conn[4], j2 = conn[5], P = conn[3 * g + kg];
  auto across = [&](INT_ f, INT_ v) { // neighbour of f across the edge opposite node v
    for (int k = 0; k < 3; ++k)
      if (conn[3 * f + k] == v)
        return nbr[3 * f + k];
    return INT_{0};
  };
  const INT_ a = across(g, j2), b = across(j, j2), c = across(g, j1), d = across(j, j1);
  const INT_ jn[3] = {S, j1, P}, gn[3] = {S, P, j2};
  const INT_ jb[3] = {a, g, b}, gb[3] = {c, d, j};
  for (int k = 0; k < 3; ++k) {
    conn[3 * j + k] = jn[k];
    conn[3 * g + k] = gn[k];
    nbr[3 * j + k] = jb[k];
    nbr[3 * g + k] = gb[k];
  }
  if (a > 0)
    nbr[3 * a + bsurf_slot(nbr, a, g)] = j;
  if (d > 0)
    nbr[3 * d + bsurf_slot(nbr, d, j)] = g;
  rf[j] = rf[g] = 0;
  return 0;
}

} // namespace

TEST(ChkbsurfTest, CubeBoundaryPassesUnchanged)
{
  for (INT_ mode : {1, 0}) {
    Surface s(cube_surface(3));
    const auto tria = s.tria;
    const auto bc = s.bc;
    auto p = mesher_param();
    p.Check_Mode = mode;
    CapturedOutput out;
    int status = -1;
    out = capture_output([&] { status = s.check(p); });
    EXPECT_EQ(status, 0) << out.err;
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(s.tria, tria);
    EXPECT_EQ(s.bc, bc);
    EXPECT_EQ(s.low_quality, 0);
    for (INT_ f = 1; f <= s.ntria; ++f)
      for (int k = 0; k < 3; ++k)
        EXPECT_GT(s.nbr[3 * f + k], 0);
  }
}

TEST(ChkbsurfTest, OpenSurfaceIsRefusedWithTheFacesMarked)
{
  struct Case {
    INT_ mode;
    int status;
  };
  for (const Case c : {Case{1, 200308}, Case{0, 305}}) {
    Surface s(cube_surface(2));
    s.remove(5);
    auto p = mesher_param();
    p.Check_Mode = c.mode;
    int status = -1;
    const auto out = capture_output([&] { status = s.check(p); });
    EXPECT_EQ(status, c.status);
    EXPECT_NE(out.err.find(ug_sprintf("*** ERROR %d : ", c.status)), std::string::npos) << out.err;
    if (c.mode == 1) {
      // Exactly the trias that had tria 5 as a neighbour: three faces.
      EXPECT_EQ(s.marked().size(), 3u) << out.err;
      for (INT_ f : s.marked()) {
        int open = 0;
        for (int k = 0; k < 3; ++k)
          open += s.nbr[3 * f + k] == 0;
        EXPECT_EQ(open, 1) << "face " << f;
      }
    }
  }
}

TEST(ChkbsurfTest, BadNodeNumbersAreCaughtBeforeUse)
{
  for (const INT_ bad : {0, 1}) {
    Surface s(cube_surface(2));
    s.tria[3 * 4 + 1] = bad == 0 ? 0 : s.nnode + 1;
    std::vector<INT_> work(static_cast<std::size_t>(s.nnode) + 2),
        mark(static_cast<std::size_t>(s.nnode) + 30);
    int want = 0;
    (void)capture_output(
        [&] { want = ru3_chkbn(1, 0, s.ntria, s.nnode, s.tria.data(), work.data(), mark.data()); });
    ASSERT_GT(want, 0);
    int status = -1;
    const auto out = capture_output([&] { status = s.check(mesher_param()); });
    EXPECT_EQ(status, want) << out.err;
  }
}

TEST(ChkbsurfTest, DefectTable)
{
  struct Case {
    const char *name;
    int status;
  };
  // Duplicate face: tria 1 again.
  {
    Surface s(cube_surface(2));
    s.tria.insert(s.tria.end(), {s.tria[3], s.tria[4], s.tria[5]});
    s.bc.push_back(1);
    s.id.push_back(1);
    s.rf.push_back(0);
    ++s.ntria;
    int status = 0;
    const auto out = capture_output([&] { status = s.check(mesher_param()); });
    EXPECT_GT(status, 200000) << out.err;
    EXPECT_FALSE(s.marked().empty());
  }
  // An invalid code.
  {
    Surface s(cube_surface(2));
    s.bc[7] = 8;
    int status = 0;
    const auto out = capture_output([&] { status = s.check(mesher_param()); });
    EXPECT_EQ(status, 200307) << out.err;
    EXPECT_EQ(s.marked(), std::vector<INT_>{7});
  }
}

// Two boundary nodes a hair apart are one place to the mesher: refused as
// nodes at one place are, naming the pair closest for its edges, its
// distance and the shortest edge at either (the edge joining them aside). A
// distance a real surface has passes.
TEST(ChkbsurfTest, NodesAHairApartAreRefusedLikeNodesAtOnePlace)
{
  struct Case {
    double apart;
    INT_ mode;
    int status; // 0: not refused by this check
  };
  // The shortest edges at the two nodes are 0.5: the limit is 5e-8.
  const Case cases[] = {{1e-15, 1, 200322}, {1e-12, 1, 200322}, {4.9e-8, 1, 200322},
                        {1e-12, 0, 337},    {5.1e-8, 1, 0},     {1e-6, 0, 0}};
  for (const Case &c : cases) {
    Surface s(cube_surface(2));
    // Node 1 next to node 2, along the diagonal; the edge between them
    // shrinks with it, the others at node 2 keep 0.5.
    const INT_ a = 1, b = 2;
    for (int k = 0; k < 3; ++k)
      s.xyz[3 * a + k] = s.xyz[3 * b + k] + c.apart / std::sqrt(3.0);
    auto p = mesher_param();
    p.Check_Mode = c.mode;
    int status = -1;
    const auto out = capture_output([&] { status = s.check(p); });
    const std::string what = ug_sprintf("%g apart, mode %i", c.apart, c.mode);
    if (c.status == 0) {
      EXPECT_NE(status, 200322) << what;
      EXPECT_NE(status, 337) << what;
      EXPECT_EQ(out.err.find(" apart, closer than "), std::string::npos) << what << out.err;
      continue;
    }
    EXPECT_EQ(status, c.status) << what;
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k)
      d2 += (s.xyz[3 * a + k] - s.xyz[3 * b + k]) * (s.xyz[3 * a + k] - s.xyz[3 * b + k]);
    EXPECT_NEAR(std::sqrt(d2), c.apart, 1e-16) << what;
    const std::string head =
        ug_sprintf("*** ERROR %i : boundary nodes 1 and 2 are %.3g apart, closer than 5e-08 "
                   "(1e-07 of the shortest edge at either, 0.5) ***\n",
                   c.status, std::sqrt(d2));
    EXPECT_EQ(out.err.rfind(head, 0), 0u) << what << "\n" << out.err;
    EXPECT_NE(out.err.find("*** the surface touches itself there"), std::string::npos) << out.err;
    if (c.mode == 1) {
      EXPECT_FALSE(s.marked().empty()) << what;
    }
  }
}

// Nearness is judged against the edges at the two nodes, not against the
// surface's extent: a body of edges 2e-6 inside a far field of 1e4 passes
// (its nodes are edges apart), and two nodes closer than 1e-7 of the
// shortest edge at either are refused, also when no edge joins them; the
// pair named is the one closest for its edges.
TEST(ChkbsurfTest, NearnessIsJudgedAgainstTheEdgesAtTheNodes)
{
  struct Case {
    const char *what;
    std::array<double, 3> moved, onto; // a node moved next to another (moved == onto: none)
    double apart;                      // along x
    std::string head;                  // the error's first line; empty: not refused
  };
  const double h = 4e-6, far = -5e3;
  const Case cases[] = {
      {"the body as it is", {0, 0, 0}, {0, 0, 0}, 0.0, ""},
      {"two body nodes without an edge between, 5e-8 of its edges apart",
       {h, 0, 0},
       {0, 0, 0},
       1e-13,
       "*** ERROR 200322 : boundary nodes 27 and 36 are 1e-13 apart, closer than 2e-13 (1e-07 of the "
       "shortest "
       "edge at either, 2e-06) ***\n"},
      {"the same 1.05e-7 of its edges apart", {h, 0, 0}, {0, 0, 0}, 2.1e-13, ""},
      {"a body node 1e-9 from a far-field corner",
       {0, 0, 0},
       {far, far, far},
       1e-9,
       "*** ERROR 200322 : boundary nodes 1 and 27 are 1e-09 apart, closer than 0.0005 (1e-07 of the "
       "shortest "
       "edge at either, 5e+03) ***\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Surface s;
    s.append(cube_surface(2), 1e4, far, false, 1, 0); // far field, normals into it
    s.append(cube_surface(2), h, 0.0, true, 1, 6);    // body, normals out of it
    const auto node_at = [&s](const std::array<double, 3> &p) {
      for (INT_ i = 1; i <= s.nnode; ++i)
        if (s.xyz[3 * i] == p[0] && s.xyz[3 * i + 1] == p[1] && s.xyz[3 * i + 2] == p[2])
          return i;
      return INT_{0};
    };
    const INT_ moved = node_at(c.moved), onto = node_at(c.onto);
    ASSERT_GT(moved, 0);
    ASSERT_GT(onto, 0);
    if (moved != onto)
      for (int k = 0; k < 3; ++k)
        s.xyz[3 * moved + k] = s.xyz[3 * onto + k] + (k == 0 ? c.apart : 0.0);
    int status = -1;
    const auto out = capture_output([&] { status = s.check(mesher_param()); });
    if (c.head.empty()) {
      EXPECT_EQ(out.err.find(" apart, closer than "), std::string::npos) << out.err;
      EXPECT_NE(status, 200322);
      continue;
    }
    EXPECT_EQ(status, 200322);
    EXPECT_EQ(out.err.rfind(c.head, 0), 0u) << out.err;
  }
}

// Does every tria from `first` on point away from (out of) the point c?
void bsurf_expect_pointing_out_of(const Surface &s, INT_ first, double c0)
{
  for (INT_ f = first; f <= s.ntria; ++f) {
    const INT_ *t = &s.tria[3 * static_cast<std::size_t>(f)];
    double p[3][3];
    for (int v = 0; v < 3; ++v)
      for (int a = 0; a < 3; ++a)
        p[v][a] = s.xyz[3 * static_cast<std::size_t>(t[v]) + a];
    double e1[3], e2[3], c[3];
    for (int a = 0; a < 3; ++a) {
      e1[a] = p[1][a] - p[0][a];
      e2[a] = p[2][a] - p[0][a];
      c[a] = p[0][a] - c0;
    }
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    EXPECT_GT(n[0] * c[0] + n[1] * c[1] + n[2] * c[2], 0.0) << "face " << f;
  }
}

TEST(ChkbsurfTest, OrientationTurnedWithANoteOrRefused)
{
  // The box [0, 1]^3 (IDs 1-6, 48 trias, normals into it) around the small
  // cube [0.4, 0.6]^3 (IDs 7-12, 12 trias). A body stored with its normals
  // into itself, like the box, asks for its inside while the box asks for
  // the region around it: no region has that boundary.
  const auto inner = cube_surface(1);
  struct Case {
    const char *what;
    bool flip_box, flip_body;
    INT_ flip_face; // 0: none
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"as it should be", false, false, 0, 0, "", ""},
      {"body into itself", false, true, 0, 200323, "",
       "*** ERROR 200323 : closed boundary surfaces are oriented against each other ***\n"
       "*** surface IDs 1, 2, 3, 4, 5, 6 (the enclosing surface): normals point into it ***\n"
       "*** surface IDs 7, 8, 9, 10, 11, 12 (a body): normals point into it ***\n"
       "*** normals must point into the domain: into the enclosing surface, out of each body ***\n"},
      {"box out of itself", true, false, 0, 200323, "",
       "*** ERROR 200323 : closed boundary surfaces are oriented against each other ***\n"
       "*** surface IDs 1, 2, 3, 4, 5, 6 (the enclosing surface): normals point out of it ***\n"
       "*** surface IDs 7, 8, 9, 10, 11, 12 (a body): normals point out of it ***\n"
       "*** normals must point into the domain: into the enclosing surface, out of each body ***\n"},
      {"the whole surface turned", true, true, 0, 0,
       "WARNING  : the closed surface of IDs 1, 2, 3, 4, 5, 6 faced away from the domain: 48 of its 48 faces "
       "turned\n"
       "WARNING  : the closed surface of IDs 7, 8, 9, 10, 11, 12 faced away from the domain: 12 of its 12 "
       "faces turned\n",
       ""},
      {"one box face turned", false, false, 17, 0,
       "WARNING  : 1 face against its neighbours turned, on surface IDs 3\n", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Surface s(cube_surface(2));
    s.append(inner, 0.2, 0.4, !c.flip_body, 1, 6);
    const INT_ first_inner = s.ntria - inner.ntria + 1;
    if (c.flip_box)
      for (INT_ f = 1; f < first_inner; ++f)
        std::swap(s.tria[3 * f + 1], s.tria[3 * f + 2]);
    if (c.flip_face)
      std::swap(s.tria[3 * c.flip_face + 1], s.tria[3 * c.flip_face + 2]);
    int status = -1;
    const auto out = capture_output([&] { status = s.check(mesher_param()); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out.out, c.out);
    EXPECT_EQ(out.err, c.err);
    if (c.status != 0) {
      // The body's faces, which disagree with the enclosing surface.
      std::vector<INT_> body;
      for (INT_ f = first_inner; f <= s.ntria; ++f)
        body.push_back(f);
      std::vector<INT_> box;
      for (INT_ f = 1; f < first_inner; ++f)
        box.push_back(f);
      EXPECT_EQ(s.marked(), c.flip_box ? box : body);
      continue;
    }
    // Every inner tria points out of the small cube, every box tria into
    // the box, and the surface is watertight again.
    bsurf_expect_pointing_out_of(s, first_inner, 0.5);
    for (INT_ f = 1; f < first_inner; ++f)
      for (int k = 0; k < 3; ++k)
        EXPECT_GT(s.nbr[3 * f + k], 0);
  }
}

// Does every tria f of first..last point towards the point (c, c, c)
// (into a void centred there) or away from it?
void bsurf_expect_facing(const Surface &s, INT_ first, INT_ last, double c0, bool towards)
{
  for (INT_ f = first; f <= last; ++f) {
    const INT_ *t = &s.tria[3 * static_cast<std::size_t>(f)];
    const double *p0 = &s.xyz[3 * static_cast<std::size_t>(t[0])],
                 *p1 = &s.xyz[3 * static_cast<std::size_t>(t[1])],
                 *p2 = &s.xyz[3 * static_cast<std::size_t>(t[2])];
    const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]},
                 e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const double out = n[0] * (p0[0] - c0) + n[1] * (p0[1] - c0) + n[2] * (p0[2] - c0);
    EXPECT_EQ(out < 0.0, towards) << "face " << f;
  }
}

TEST(ChkbsurfTest, WallsOfVoidsFaceIntoTheirVoidsWhicheverWayGiven)
{
  // The box [0, 1]^3 (IDs 1-6) around a hollow cube: its outer wall
  // [0.2, 0.8]^3 (IDs 7-12), the wall of its void [0.3, 0.7]^3 (IDs 13-18)
  // and, in some cases, a cube [0.4, 0.6]^3 (IDs 19-24) inside the void. The
  // void is a region of the domain: its wall faces into it and the cube in
  // it out of itself, however the two were given (the object step turns
  // every inner piece out of itself), without a note; the box and
  // the outer wall still vote on the rule as before.
  const auto unit = cube_surface(1);
  struct Case {
    const char *what;
    bool wall_into, cube, cube_into, body_into;
    int status;
  };
  const Case cases[] = {
      {"void wall given out of the void", false, false, false, false, 0},
      {"void wall given into the void", true, false, false, false, 0},
      {"cube in the void given out of itself", false, true, false, false, 0},
      {"cube in the void given into itself", true, true, true, false, 0},
      {"the outer wall into itself", false, false, false, true, 200323},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Surface s(cube_surface(2));
    const INT_ outer = s.ntria + 1;
    s.append(unit, 0.6, 0.2, !c.body_into, 1, 6);
    const INT_ wall = s.ntria + 1;
    s.append(unit, 0.4, 0.3, !c.wall_into, 1, 12);
    const INT_ cube = s.ntria + 1;
    if (c.cube)
      s.append(unit, 0.2, 0.4, !c.cube_into, 1, 18);
    int status = -1;
    const auto out = capture_output([&] { status = s.check(mesher_param()); });
    EXPECT_EQ(status, c.status) << out.err;
    if (c.status != 0) {
      // The outer wall disagrees with the box; the void's wall has no say.
      EXPECT_EQ(out.err,
                "*** ERROR 200323 : closed boundary surfaces are oriented against each other ***\n"
                "*** surface IDs 1, 2, 3, 4, 5, 6 (the enclosing surface): normals point into it ***\n"
                "*** surface IDs 7, 8, 9, 10, 11, 12 (a body): normals point into it ***\n"
                "*** normals must point into the domain: into the enclosing surface, out of each body "
                "***\n");
      continue;
    }
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "");
    bsurf_expect_facing(s, outer, wall - 1, 0.5, false);
    bsurf_expect_facing(s, wall, cube - 1, 0.5, true);
    bsurf_expect_facing(s, cube, s.ntria, 0.5, false);
    // The depth of each piece: the box and the outer wall 0, the void's
    // wall 1, the cube in the void 2.
    INT_ nobj = 0, *obj = nullptr, *depth = nullptr;
    ASSERT_EQ(ru3_ibo_nest(s.ntria, s.nnode, s.bc.data(), s.tria.data(), &nobj, &obj, &depth, s.xyz.data()),
              0);
    ASSERT_EQ(nobj, c.cube ? 4 : 3);
    EXPECT_EQ(depth[obj[1]], 0);
    EXPECT_EQ(depth[obj[outer]], 0);
    EXPECT_EQ(depth[obj[wall]], 1);
    if (c.cube) {
      EXPECT_EQ(depth[obj[cube]], 2);
    }
    ug_free(obj);
    ug_free(depth);
  }
}

TEST(ChkbsurfTest, ClosedTransparentBlObjectIsRefused)
{
  Surface s(cube_surface(2));
  const auto inner = cube_surface(1);
  s.append(inner, 0.2, 0.4, true, -5, 6);
  int status = -1;
  const auto out = capture_output([&] { status = s.check(mesher_param()); });
  EXPECT_EQ(status, 200316) << out.err;
  EXPECT_NE(out.err.find("*** ERROR 200316 : closed embedded transparent BL generating surface found ***"),
            std::string::npos);
  EXPECT_EQ(s.marked().size(), static_cast<std::size_t>(inner.ntria));
}

TEST(ChkbsurfTest, CallbackRules)
{
  struct Case {
    INT_ allowed, mrecbm;
    bool callback;
    double angqbfm;
    int calls;
    INT_ mode;
  };
  const Case cases[] = {
      {0, -1, true, 180.0, 0, -1},  // reconnection not allowed
      {1, 0, true, 180.0, 0, -1},   // mrecbm 0
      {1, -1, false, 180.0, 0, -1}, // no callback
      {1, -1, true, 180.0, 1, 1},   // -1: mode 1 without a quality test
      {1, 2, true, 95.0, 0, -1},    // every face angle (45, 90) below 95
      {1, 2, true, 60.0, 1, 2},     // right angles above 60: low quality
  };
  for (const Case &c : cases) {
    Surface s(cube_surface(2));
    auto p = mesher_param();
    p.Reconnection_Allowed = c.allowed;
    p.mrecbm = c.mrecbm;
    p.angqbfm = c.angqbfm;
    bsurf_stub_log = {};
    int status = -1;
    const auto out = capture_output([&] { status = s.check(p, c.callback ? bsurf_stub : nullptr); });
    EXPECT_EQ(status, 0) << out.err;
    EXPECT_EQ(bsurf_stub_log.calls, c.calls) << c.allowed << " " << c.mrecbm;
    EXPECT_EQ(bsurf_stub_log.last_mode, c.mode);
    // The right-angled trias stay above 60 degrees after the swap too.
    EXPECT_EQ(s.low_quality, c.angqbfm < 90.0 ? 1 : 0);
  }
}

TEST(ChkbsurfTest, BcSurfaceFileUnderTheCaseName)
{
  ScratchDir dir;
  const std::string case_name = dir.file("wing");
  EXPECT_EXIT(
      {
        Surface s(cube_surface(2));
        auto p = mesher_param();
        p.mw_bc_surf = 1;
        ug_set_case_name(case_name.c_str());
        testing::internal::CaptureStdout();
        const int status = s.check(p);
        (void)testing::internal::GetCapturedStdout();
        std::_Exit(status == 0 && std::filesystem::exists(case_name + ".BC.surf") ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// The checks on their own
// ---------------------------------------------------------------------------

namespace
{

// Two trias sharing the edge (0,0,0)-(1,0,0): the first in the plane z = 0
// with its normal +z (the domain above), the second turned about the edge
// to (0.5, y, z).
void bsurf_fold(Surface &s, double y, double z)
{
  s.nnode = 4;
  s.xyz.insert(s.xyz.end(), {0.5, 1, 0, 0, 0, 0, 1, 0, 0, 0.5, y, z});
  s.tria.insert(s.tria.end(), {1, 2, 3, 4, 3, 2});
  s.bc.insert(s.bc.end(), {1, 1});
  s.id.insert(s.id.end(), {1, 1});
  s.rf.insert(s.rf.end(), {0, 0});
  s.ntria = 2;
  s.neighbours();
}

} // namespace

TEST(ChkbdaTest, FoldInsideTheDomainFailsOutsidePasses)
{
  struct Case {
    double y, z, angle;
    INT_ mode;
    int status;
  };
  const Case cases[] = {
      {0.99, 0.1, 2.0, 1, 0},                                   // 5.7 degrees inside: above 2
      {0.999, 0.02, 2.0, 1, 200300},                            // 1.1 degrees inside
      {0.999, 0.02, 2.0, 0, 332},    {0.999, -0.02, 2.0, 1, 0}, // the same fold outside the domain
      {-1.0, 0.0, 2.0, 1, 0},                                   // flat
      {0.999, 0.02, 0.0, 1, 0},                                 // angle 0: no test
  };
  for (const Case &c : cases) {
    Surface s;
    bsurf_fold(s, c.y, c.z);
    int status = -1;
    const auto out = capture_output([&] {
      status = ru3_chkbda(c.mode, 0, s.ntria, s.nbr.data(), s.tria.data(), s.fw3.data(), s.mark.data(),
                          s.xyz.data(), c.angle);
    });
    EXPECT_EQ(status, c.status) << c.y << " " << c.z;
    if (c.status == 200300) {
      EXPECT_EQ(s.marked(), (std::vector<INT_>{1, 2}));
      EXPECT_EQ(out.err, "*** ERROR 200300 : dihedral angle between adjacent boundary faces too small ***\n");
    }
  }
}

TEST(ChkbcTest, FixedFaceNeighbours)
{
  // Tria 1 of code 7 with neighbours 2, 3, 4 of the codes given.
  struct Case {
    INT_ code;
    int status1, status0;
  };
  for (const Case c : {Case{0, 0, 0}, Case{-100, 0, 0}, Case{3, 200305, 342}, Case{-5, 200305, 342}}) {
    const std::vector<INT_> bc{0, 7, 1, c.code, -1};
    const std::vector<INT_> nbr{0, 0, 0, 2, 3, 4, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<INT_> mark(5, 0);
    int s1 = -1, s0 = -1;
    const auto out = capture_output([&] {
      s1 = ru3_chkbc(1, 4, 0, bc.data(), nbr.data(), nullptr, mark.data());
      s0 = ru3_chkbc(0, 4, 0, bc.data(), nbr.data(), nullptr, nullptr);
    });
    EXPECT_EQ(s1, c.status1);
    EXPECT_EQ(s0, c.status0);
    if (c.status1 != 0) {
      EXPECT_EQ(mark, (std::vector<INT_>{0, -1, 0, -1, 0}));
      EXPECT_EQ(
          out.err,
          "*** ERROR 200305 : fixed surface that intersects BL found adjacent to an invalid grid BC ***\n"
          "*** neighbors of fixed surfaces may only be another fixed surface that ***\n"
          "*** intersects the BL region, a standard solid BL generating surface, or a ***\n"
          "*** standard solid surface ***\n"
          "*** ERROR 342 : fixed surface that intersects BL found adjacent to an invalid grid BC ***\n");
    }
  }
}

TEST(ChkblisTest, RightAngleBetweenBlIntersectingAndGeneratingFaces)
{
  // Floor z = 0 (code 2, normal +z) and wall y = 0 (code -1, normal +y)
  // meeting along the x axis: the domain is the quarter y > 0, z > 0.
  Surface s;
  s.nnode = 4;
  s.xyz.insert(s.xyz.end(), {0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, 0, 1});
  s.tria.insert(s.tria.end(), {3, 1, 2, 4, 2, 1});
  s.bc.insert(s.bc.end(), {2, -1});
  s.id.insert(s.id.end(), {1, 2});
  s.rf.insert(s.rf.end(), {0, 0});
  s.ntria = 2;
  s.neighbours();
  for (const auto &[angle, want] : {std::pair{100.0, 0}, std::pair{80.0, 200304}, std::pair{0.0, 0}}) {
    int status = -1;
    (void)capture_output([&] {
      status = ru3_chkblis(1, 0, 2, s.bc.data(), s.nbr.data(), s.list, s.mark.data(), s.tria.data(), angle,
                           s.node_work.data(), s.xyz.data());
    });
    EXPECT_EQ(status, want) << angle;
  }
}
