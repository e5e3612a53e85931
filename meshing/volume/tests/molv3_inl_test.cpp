// The initial grid of a surface through the whole driver ("ngen=0
// nqual=0"): a valid tetrahedral grid whose boundary is the input's.
#include "molv3_driver_fixture.h"
#include "molv3_initial_fixtures.h"
#include "molv3_run_fixture.h"
#include "surface_mesher_fixtures.h"
#include "tet_grid_fixtures.h"
#include "ug_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

// One row of the table in SurfacesBecomeValidGrids. make is called anew for each run, so freezing
// the faces of one surface does not carry over to the next, and words are appended to the options
// common to the rows.
struct InlCase {
  const char *name;
  volume_fixtures::Surface (*make)();
  std::vector<std::string> words;
};

// What the oracle says about an initial grid of surface s.
void inl_expect_valid(const volume_fixtures::Surface &s, const Molv3FxGrid &g, bool frozen,
                      const std::string &label)
{
  // A fatal assertion below leaves this helper alone; the calling test goes on with its next
  // check. The label is what ties such a failure to its case.
  SCOPED_TRACE(label);
  ASSERT_GT(g.nelem, 0);
  volume_oracle::Grid v;
  v.nnode = g.nnode;
  v.x = g.x;
  v.ntet = g.nelem;
  v.tet = g.iniel;
  EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
  volume_oracle::Surface out;
  // The faces compared with the elements are the output grid's own, not those of s, because free
  // faces may have been swapped on the way.
  out.nbface = g.nbface;
  out.inibf = g.inibf;
  const volume_oracle::FaceReport r = volume_oracle::match_faces(v, &out);
  EXPECT_TRUE(r.ok()) << "overused " << r.overused << " same " << r.same_orientation << " open " << r.open
                      << " unmatched " << r.input_unmatched << " misoriented " << r.input_misoriented;
  EXPECT_EQ(volume_oracle::unused_nodes(v), 0);
  // Enclosed volume: the grid's equals its own boundary's and the input's.
  const double enclosed = volume_fixtures::enclosed_volume(s);
  const double own = volume_oracle::surface_volume(out, g.x);
  // The tolerance scales with the enclosed volume, so one relative bound of 1e-9 serves large and
  // small bodies. The absolute value keeps it positive whichever way the faces of s turn.
  EXPECT_NEAR(volume_oracle::grid_volume(v), own, 1e-9 * std::fabs(enclosed));
  if (frozen) {
    // This holds for frozen faces alone: swapping the diagonal of two faces that do not lie in one
    // plane changes the enclosed volume by that of the tetrahedron on their four nodes.
    EXPECT_NEAR(own, enclosed, 1e-9 * std::fabs(enclosed));
  }
  // Required in the free case as well, since a swap replaces two faces by two others and so leaves
  // their number as it was.
  ASSERT_EQ(g.nbface, s.nbface);
  // Boundary nodes keep their places bit for bit.
  for (INT_ i = 3; i < 3 * (s.nnode + 1); ++i)
    ASSERT_EQ(std::memcmp(&g.x[i], &s.x[i], sizeof(double)), 0)
        << "node " << i / 3 << ": " << g.x[i] << " for " << s.x[i];
  if (frozen) {
    // With frozen faces the boundary is compared as a whole, face ids included, rather than face
    // by face as in the other branch.
    EXPECT_TRUE(volume_oracle::boundary_equal(s.nbface, s.inibf.data(), s.idibf.data(), g.inibf, g.idibf,
                                              s.nnode, s.x.data(), g.x));
  } else {
    // A face not in the input was swapped and carries flag 5.
    std::set<std::array<INT_, 3>> input;
    // Sorting the three nodes gives a key that does not depend on the starting node or the
    // orientation: (7,2,5) and (2,7,5) both become (2,5,7). The output faces below are looked up
    // by the same key.
    for (INT_ f = 1; f <= s.nbface; ++f) {
      std::array<INT_, 3> k{s.inibf[3 * f], s.inibf[3 * f + 1], s.inibf[3 * f + 2]};
      std::sort(k.begin(), k.end());
      input.insert(k);
    }
    for (INT_ f = 1; f <= g.nbface; ++f) {
      std::array<INT_, 3> k{g.inibf[3 * f], g.inibf[3 * f + 1], g.inibf[3 * f + 2]};
      std::sort(k.begin(), k.end());
      // The flag is tested on faces missing from the input; one whose three nodes still form an
      // input face passes whatever flag it carries.
      if (!input.count(k)) {
        EXPECT_EQ(g.irfibf[f], 5) << "face " << f;
      }
    }
  }
}

// InlCase::make is a plain function pointer without parameters, so wrappers such as this one bind
// the sizes of the fixtures.
volume_fixtures::Surface inl_cube()
{
  return volume_fixtures::cube(3);
}
// A lone sphere bounds its inside: its faces turn to face into it.
volume_fixtures::Surface inl_inward(volume_fixtures::Surface s)
{
  // Exchanging the last two nodes reverses a face, (1,2,3) to (1,3,2), and with it the sign of the
  // enclosed volume. A surface whose volume is not negative passes through unchanged. s is taken
  // by value, so the caller's surface keeps its faces.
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
volume_fixtures::Surface inl_mesher_sphere()
{
  return volume_fixtures::surface_mesher_sphere();
}
volume_fixtures::Surface inl_mesher_torus()
{
  return volume_fixtures::surface_mesher_torus();
}

} // namespace

// Every fixture with its faces free and frozen, and options on some.
TEST(InitialGrid, SurfacesBecomeValidGrids)
{
  // Both runs of a case start from these two words, and a case adds its own after them.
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
      {"the surface mesher's sphere", inl_mesher_sphere, {}},
      {"the surface mesher's torus", inl_mesher_torus, {}},
      {"sphere in the box, no face swaps", inl_sphere_box, {"mrecrbf=0"}},
      {"two spheres, length-scale-ratio nodes", inl_two_spheres, {"mlsr=1"}},
  };
  for (const InlCase &c : cases)
    for (const bool frozen : {false, true}) {
      volume_fixtures::Surface s = c.make();
      ASSERT_GT(s.nbface, 0) << c.name;
      // Checks the fixture before the mesher sees it, so that an open input surface is not
      // mistaken for a meshing failure.
      ASSERT_EQ(volume_fixtures::open_or_misoriented_edges(s), 0) << c.name;
      // Flag 7 marks a face as frozen. The fill starts at entry 1 because faces count from 1, and
      // it comes before g is built from s.
      if (frozen)
        std::fill(s.irfibf.begin() + 1, s.irfibf.end(), 7);
      Molv3FxGrid g(s);
      std::vector<std::string> words = base;
      words.insert(words.end(), c.words.begin(), c.words.end());
      Argv a(words);
      UG_Param_Struct *raw = nullptr;
      // The parameters are set up here instead of through g.run(), because cbmv_max is read back
      // from them after the run.
      ASSERT_EQ(molv3_setup_param(0, a.argc, a.get(), &raw), 0);
      const ParamPtr param(raw);
      ASSERT_EQ(molv3_fx_run2(g, param.get()), 0) << c.name;
      inl_expect_valid(s, g, frozen, std::string(c.name) + (frozen ? ", frozen" : ""));
      // No boundary node was left off its place.
      double cbmv_max = -1.0;
      // The start value of -1 makes the comparison with 0 fail if the parameter is not delivered.
      ug_get_double_param("cbmv_max", &cbmv_max, param.get());
      EXPECT_EQ(cbmv_max, 0.0) << c.name << (frozen ? ", frozen" : "");
    }
}

// Given source nodes between the sphere and the box become grid nodes.
TEST(InitialGrid, SourceNodesAreInserted)
{
  // A fine box: a source is kept only away from the boundary nodes for
  // their spacing.
  const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 8);
  Molv3FxGrid g(s);
  // Coordinates and spacings count from 1, so the leading (0,0,0) and the leading 0 are fillers.
  // The two sources are (0,0,3) and (0,0,-3), each with a spacing entry of 1.
  g.nnodesrc = 2;
  g.xsrc = molv3_fx_copy(std::vector<double>{0, 0, 0, 0, 0, 3, 0, 0, -3});
  g.dfsrc = molv3_fx_copy(std::vector<double>{0, 1, 1});
  ASSERT_EQ(g.run({"ngen=0", "nqual=0", "msource=1"}), 0);
  inl_expect_valid(s, g, false, "sources");
  // An exact count: both sources were taken and no other node was added. The source count must be
  // back at zero, as the sources are now ordinary grid nodes.
  EXPECT_EQ(g.nnode, s.nnode + 2);
  EXPECT_EQ(g.nnodesrc, 0);
  // Looks for the first source by exact coordinates anywhere after the boundary nodes, so the test
  // does not depend on the order in which the two were inserted.
  bool found = false;
  for (INT_ n = s.nnode + 1; n <= g.nnode; ++n)
    found = found || (g.x[3 * n] == 0 && g.x[3 * n + 1] == 0 && g.x[3 * n + 2] == 3);
  EXPECT_TRUE(found);
}

namespace
{

// The lines of a transcript that start with prefix, in order.
std::vector<std::string> inl_lines(const std::string &text, const std::string &prefix)
{
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < text.size()) {
    // find() returns npos, the largest size_t, when no newline follows, and min() then ends the
    // line at the end of the text. For "ab\ncd" the first line ends at 2 and the next starts at 3;
    // the second ends at 5, at becomes 6 and the loop stops.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    // Searching backwards from position 0 can match only at position 0, which makes this a test
    // for the start of the line.
    if (line.rfind(prefix, 0) == 0)
      found.push_back(line);
    at = end + 1;
  }
  return found;
}

// The twisted prism with every face frozen: no flip recovers it (it has no
// grid without an inner node), so the schedule runs its one-shot steps.
struct InlSchedule {
  // The -1 values stand for "not set". The arrays are copied in here because the grid they come
  // from ends with inl_schedule().
  int status = -1;
  CapturedOutput out;
  INT_ nnode = 0, nbface = 0, nsurface = 0;
  std::vector<INT_> ierribf;
  INT_ pierced = -1; // element edges through a face left unrecovered
  INT_ nonpositive = -1;
};

// Does segment p-q cross the inside of triangle a, b, c (no shared node)?
bool inl_crosses(const double *p, const double *q, const double *a, const double *b, const double *c)
{
  using volume_oracle::ora_vol6;
  const volume_oracle::Vec3 P{p[0], p[1], p[2]}, Q{q[0], q[1], q[2]}, A{a[0], a[1], a[2]},
      B{b[0], b[1], b[2]}, C{c[0], c[1], c[2]};
  // The signs tell on which side of the triangle's plane P and Q lie. Equal signs mean that the
  // segment does not pass through the plane, and a zero, an end lying in the plane, counts as no
  // crossing.
  const double vp = ora_vol6(A, B, C, P), vq = ora_vol6(A, B, C, Q);
  if ((vp > 0) == (vq > 0) || vp == 0 || vq == 0)
    return false;
  // The line P-Q runs inside the triangle when it sees the three edges turn the same way. For the
  // triangle (0,0), (1,0), (0,1) a perpendicular line through (0.2,0.2) gives three equal signs,
  // while one through (0.8,0.8) gives the opposite sign for edge B-C. A zero, a line touching an
  // edge, is no crossing.
  const double s1 = ora_vol6(P, Q, A, B), s2 = ora_vol6(P, Q, B, C), s3 = ora_vol6(P, Q, C, A);
  return (s1 > 0 && s2 > 0 && s3 > 0) || (s1 < 0 && s2 < 0 && s3 < 0);
}

// Runs the twisted prism with a few fixed options and collects what the schedule tests look at:
// status, printed text, counts and face marks. A successful grid is also put through
// inl_expect_valid(), so callers need not repeat that.
InlSchedule inl_schedule(const std::vector<std::string> &extra, bool frozen = true)
{
  volume_fixtures::Surface s = volume_fixtures::twisted_prism();
  if (frozen)
    std::fill(s.irfibf.begin() + 1, s.irfibf.end(), 7);
  Molv3FxGrid g(s);
  std::vector<std::string> words = {"ngen=0", "nqual=0", "mmsg=2", "mrecrbf=0"};
  // Extra words go after the fixed ones, so the mrecrbf=1 of the face-swap case follows the
  // mrecrbf=0 given here.
  words.insert(words.end(), extra.begin(), extra.end());
  InlSchedule r;
  // The status is stored from inside the lambda, since capture_output() returns the printed text.
  r.out = capture_output([&] { r.status = g.run(words); });
  r.nnode = g.nnode;
  r.nbface = g.nbface;
  r.nsurface = s.nnode;
  // The marks may be absent, and r.ierribf then stays empty. Entry 0 is copied too, so that
  // r.ierribf[f] keeps the face's own number.
  if (g.ierribf)
    r.ierribf.assign(g.ierribf, g.ierribf + g.nbface + 1);
  if (r.status != 0 && g.iniel && !r.ierribf.empty()) {
    // The grid handed to sub-grid recovery: the hole leaves no element
    // across an unrecovered face.
    volume_oracle::Grid v;
    v.nnode = g.nnode;
    v.x = g.x;
    v.ntet = g.nelem;
    v.tet = g.iniel;
    r.nonpositive = volume_oracle::nonpositive_elements(v);
    r.pierced = 0;
    static constexpr int kEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (INT_ f = 1; f <= g.nbface; ++f) {
      if (r.ierribf[f] != -1)
        continue;
      const INT_ *t = g.inibf + 3 * f;
      for (INT_ e = 1; e <= g.nelem; ++e)
        for (const auto &k : kEdges) {
          const INT_ a = g.iniel[4 * e + k[0]], b = g.iniel[4 * e + k[1]];
          // An edge that shares a node with the face meets it there without crossing its inside,
          // so it is left out.
          if (a == t[0] || a == t[1] || a == t[2] || b == t[0] || b == t[1] || b == t[2])
            continue;
          r.pierced += inl_crosses(g.x + 3 * a, g.x + 3 * b, g.x + 3 * t[0], g.x + 3 * t[1], g.x + 3 * t[2]);
        }
    }
  }
  if (r.status == 0)
    inl_expect_valid(s, g, frozen, "schedule");
  return r;
}

double inl_angle(const std::string &line)
{
  // The line must contain '=', as the prefixes passed to inl_lines() do. stod() skips the blanks
  // before the number and ignores what follows it.
  return std::stod(line.substr(line.find('=') + 1));
}

} // namespace

TEST(RecoverySchedule, OneShotStepsInTheirOrder)
{
  const InlSchedule r = inl_schedule({});
  ASSERT_EQ(r.status, 0);
  const std::string &t = r.out.out;
  const std::size_t pair = t.find("Boundary Recovery Face Pair Transformation Added");
  const std::size_t normal = t.find("Boundary Recovery Normal Transformation Added");
  const std::size_t nodes = t.find("Boundary Recovery  : Candidate Points  =");
  // These must be fatal: npos is larger than any real position, so a missing later line would
  // otherwise pass the order checks below.
  ASSERT_NE(pair, std::string::npos);
  ASSERT_NE(normal, std::string::npos);
  ASSERT_NE(nodes, std::string::npos);
  EXPECT_LT(pair, normal);
  EXPECT_LT(normal, nodes);
  EXPECT_EQ(inl_lines(t, "Boundary Recovery  : Accepted Points   =").size(), 1u);
  // Every face frozen: one sub-pass at angrbfdd, then the low angle.
  const auto angles = inl_lines(t, "Initial Volume Grid: angrbfdd          =");
  // Without a second line the loop over the low angle would check nothing.
  ASSERT_GE(angles.size(), 2u);
  EXPECT_EQ(inl_angle(angles[0]), 150.0);
  for (std::size_t i = 1; i < angles.size(); ++i)
    EXPECT_EQ(inl_angle(angles[i]), 120.0) << angles[i];
  // The recovery nodes inside stay; those outside went with the outside.
  EXPECT_GT(r.nnode, r.nsurface);
  EXPECT_LE(r.nnode, r.nsurface + 4);
}

TEST(RecoverySchedule, EdgeCases)
{
  {
    SCOPED_TRACE("angrbfdd2 above angrbfdd");
    // A second angle above the first must not widen the passes: with 130 and 160 each reported
    // angle stays at 130.
    const InlSchedule r = inl_schedule({"angrbfdd=130", "angrbfdd2=160"});
    ASSERT_EQ(r.status, 0);
    const auto angles = inl_lines(r.out.out, "Initial Volume Grid: angrbfdd          =");
    ASSERT_GE(angles.size(), 2u);
    for (const std::string &a : angles)
      EXPECT_EQ(inl_angle(a), 130.0) << a;
  }
  {
    SCOPED_TRACE("no boundary metric or transformation");
    const InlSchedule r = inl_schedule({"mmetb=0", "mtrb=0"});
    ASSERT_EQ(r.status, 0);
    // Both the face pair line and the normal line end in these words, so one search rules out the
    // two of them. The recovery nodes do not depend on either and must still be tried.
    EXPECT_EQ(r.out.out.find("Transformation Added"), std::string::npos);
    EXPECT_NE(r.out.out.find("Candidate Points"), std::string::npos);
  }
  {
    // Faces left unrecovered go to sub-grid recovery, which fills their
    // cavity (the grid is checked above); nothing stays marked.
    SCOPED_TRACE("no recovery nodes");
    const InlSchedule r = inl_schedule({"crbf=0"});
    EXPECT_EQ(r.status, 0) << r.out.err;
    EXPECT_EQ(r.out.out.find("Candidate Points"), std::string::npos);
    EXPECT_NE(r.out.out.find("Sub-Grid Creation  : Nodes, Faces      ="), std::string::npos) << r.out.out;
    // The size check also shows that the marks exist, which the count from begin() + 1 needs.
    // Entry 0 belongs to no face and is skipped.
    ASSERT_EQ(r.ierribf.size(), static_cast<std::size_t>(r.nbface) + 1);
    EXPECT_EQ(std::count(r.ierribf.begin() + 1, r.ierribf.end(), -1), 0);
  }
  {
    SCOPED_TRACE("face swaps with free faces: three sub-passes in the first pass");
    const InlSchedule r = inl_schedule({"mrecrbf=1"}, false);
    ASSERT_EQ(r.status, 0);
    const auto angles = inl_lines(r.out.out, "Initial Volume Grid: angrbfdd          =");
    ASSERT_FALSE(angles.empty());
    // The first pass starts at the full angle here too; later angles are left open.
    EXPECT_EQ(inl_angle(angles[0]), 150.0);
  }
}

TEST(RecoverySchedule, TheThinSlabKeepsItsBoundary)
{
  volume_fixtures::Surface s = inl_slab();
  std::fill(s.irfibf.begin() + 1, s.irfibf.end(), 7);
  Molv3FxGrid g(s);
  // The frozen slab must succeed, but which recovery steps it needs is not prescribed.
  const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.run({"ngen=0", "nqual=0", "mmsg=2"}), 0); });
  inl_expect_valid(s, g, true, "thin slab");
  // Recovery nodes, when it takes them, are reported with their count.
  const bool candidates = out.out.find("Boundary Recovery  : Candidate Points  =") != std::string::npos;
  // Compares two truth values: both lines appear or neither does.
  EXPECT_EQ(candidates, out.out.find("Boundary Recovery  : Accepted Points   =") != std::string::npos);
}

TEST(InitialGrid, ProgressLines)
{
  const volume_fixtures::Surface s = inl_slab();
  Molv3FxGrid g(s);
  const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.run({"ngen=0", "nqual=0", "mmsg=1"}), 0); });
  const std::size_t head = out.out.find("MOLV3 IG : INITIAL VOLUME GRID GENERATION");
  const std::size_t count = out.out.find("MOLV3 IG : Nodes, Elements   =");
  const std::size_t done = out.out.find("MOLV3    : DONE");
  // As positions are compared below, each line has to be found first; npos for the last one would
  // satisfy the order check.
  ASSERT_NE(head, std::string::npos) << out.out;
  ASSERT_NE(count, std::string::npos) << out.out;
  ASSERT_NE(done, std::string::npos) << out.out;
  EXPECT_LT(head, count);
  EXPECT_LT(count, done);
}

TEST(RecoverySchedule, FlipsLeaveARecoveredGridAlone)
{
  volume_fixtures::Surface ball = volume_fixtures::icosphere(1);
  // Has to come before r is built, because HullRun works on its own copy of the surface.
  ball.flip();
  initial_fixtures::HullRun r(ball, "");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.triangulate(), 0);
  // Needs the grid that triangulate() has just built. Zero means that each face was found, where
  // -1 would be an error, and the call fills r.ibfel, which molv3_recb() takes below.
  ASSERT_EQ(r.find_faces(), 0);
  MOLV3_GG_Struct &g = *r.gg;
  // The boundary-node adjacency: the nodes joined by a face edge.
  std::vector<std::set<INT_>> near(g.nnodeb + 1);
  for (INT_ f = 1; f <= g.nbface; ++f)
    for (int k = 0; k < 3; ++k) {
      const INT_ a = g.inibf[3 * f + k], b = g.inibf[3 * f + (k + 1) % 3];
      // Sets, because an edge of the closed surface is met from both of its faces and would
      // otherwise list each neighbour twice.
      near[a].insert(b);
      near[b].insert(a);
    }
  // The neighbours of node n are list[index[n]] up to list[index[n + 1] - 1]. The list begins with
  // a filler so that positions count from 1: if node 1 has five neighbours, index[1] is 1 and
  // index[2] is 6.
  std::vector<INT_> index(g.nnodeb + 2, 0), list(1, 0);
  for (INT_ n = 1; n <= g.nnodeb; ++n) {
    index[n] = static_cast<INT_>(list.size());
    list.insert(list.end(), near[n].begin(), near[n].end());
  }
  // Closes the range of the last node, which has no successor to end it.
  index[g.nnodeb + 1] = static_cast<INT_>(list.size());
  // A copy, since the call works on g.iniel in place. It includes entry 0, so 10 elements take 44
  // numbers, and 44 / 4 - 1 gives back the 10 compared below.
  const std::vector<INT_> before(g.iniel, g.iniel + 4 * (g.nelem + 1));
  INT_ nelem = g.nelem;
  // Must exist before the call to collect the lines it prints.
  fixtures::CapturedLines lines;
  ASSERT_EQ(molv3_recb(0, 2, g.nbface, &nelem, g.nnode, g.nnodeb, list.data(), r.ibfel.data(), 1e-12,
                       index.data(), r.gg, r.w),
            0);
  EXPECT_EQ(nelem, static_cast<INT_>(before.size() / 4 - 1));
  // Stricter than an equal count: the same elements, in the same order, with their nodes in the
  // same order.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), g.iniel));
  std::vector<std::string> reports;
  for (const std::string &m : lines.messages())
    if (m.rfind("B-Reconnection     : Nodes, Elements   =", 0) == 0)
      reports.push_back(m);
  // Two reports with identical text show that the counts did not move between them.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], reports[1]);
}

// Every counted allocation of an initial grid fails in turn: the run ends
// with a numbered error line, leaks nothing (checked at the child's exit),
// and the next run in the process succeeds.
TEST(InitialGrid, AllocationFailuresLeakNothing)
{
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box();
    const std::vector<std::string> words = {"ngen=0", "nqual=0"};
    // Gives each run fresh parameters, so nothing a failed run left in them reaches the next. It
    // uses EXPECT because a fatal assertion cannot be used in a lambda that returns a value.
    const auto params = [&] {
      Argv a(words);
      UG_Param_Struct *raw = nullptr;
      EXPECT_EQ(molv3_setup_param(0, a.argc, a.get(), &raw), 0);
      return ParamPtr(raw);
    };
    // n is the number of the allocation that fails. It is declared outside the loop because the
    // checks at the end need the value at which it stopped.
    long n = 1;
    for (; n < 20000; ++n) {
      const long before = ug_injected_failure_count();
      int status = 0;
      {
        ParamPtr p = params();
        Molv3FxGrid g(s);
        const CapturedOutput out = capture_output([&] {
          // Armed after the parameters and the grid exist, so the count starts with the driver's
          // own allocations, and disarmed directly after the run so that later ones succeed.
          ug_fail_allocation_after(n);
          status = molv3_fx_run2(g, p.get());
          ug_fail_allocation_after(0);
        });
        // Placed before the break so that the last, successful pass goes through it as well.
        molv3_save_ieliel_free();
        // No failure was injected, so the run made fewer than n allocations and each of them has
        // had its turn. This run must succeed, and it ends the loop.
        if (ug_injected_failure_count() == before) {
          EXPECT_EQ(status, 0);
          break;
        }
        EXPECT_NE(status, 0) << n;
        EXPECT_NE(out.err.find("*** ERROR "), std::string::npos) << n;
      }
      // The same input without injection, in the same process: a failed run must not leave behind
      // state that disturbs this one.
      ParamPtr p = params();
      Molv3FxGrid again(s);
      ASSERT_EQ(molv3_fx_run2(again, p.get()), 0) << "after failure " << n;
    }
    // The lower bound catches an injection that never takes effect, which would end the loop at n
    // = 1; the upper one shows that the loop ended by its break and not by running out.
    EXPECT_GT(n, 50);
    EXPECT_LT(n, 20000);
  });
}

namespace
{

// The Kuhn cube as a given volume grid with its boundary faces (turned
// into the domain).
struct InlVolumeInput {
  // s holds the nodes of the whole grid, inner ones included, so that the node numbers in tet are
  // valid for it. tet has four entries for each element, counted from 1.
  volume_fixtures::Surface s;
  std::vector<INT_> tet;
  INT_ ntet = 0;
};

// Finds the boundary by counting: a face between two elements is met twice, a boundary face once.
InlVolumeInput inl_volume_input(int n)
{
  const fixtures::TetGrid t = fixtures::kuhn_cube(n);
  InlVolumeInput in;
  for (INT_ i = 1; i <= t.nnode; ++i)
    in.s.add_node(t.node(i)[0], t.node(i)[1], t.node(i)[2]);
  // Row i is the face opposite local node i, turned out of a positively oriented element. With
  // nodes at the origin and at 1 on the x, y and z axes, row 3, {2,1,0}, has its normal along -z,
  // away from node 3.
  static constexpr int kOut[4][3] = {{1, 2, 3}, {2, 0, 3}, {0, 1, 3}, {2, 1, 0}};
  std::map<std::array<INT_, 3>, std::pair<int, std::array<INT_, 3>>> faces;
  for (INT_ e = 1; e <= t.ntet; ++e)
    for (const auto &f : kOut) {
      // k is sorted so that both elements find the same slot, while o keeps the orientation. A
      // second element overwrites the stored o, which does no harm because only faces met once are
      // used.
      std::array<INT_, 3> o{t.tet[4 * e + f[0]], t.tet[4 * e + f[1]], t.tet[4 * e + f[2]]}, k = o;
      std::sort(k.begin(), k.end());
      auto &slot = faces[k];
      ++slot.first;
      slot.second = o;
    }
  // The last two nodes are exchanged to turn the face into the domain: an outward (4,7,9) is added
  // as (4,9,7).
  for (const auto &[k, use] : faces)
    if (use.first == 1)
      in.s.add_tria(use.second[0], use.second[2], use.second[1], 1);
  in.tet = t.tet;
  in.ntet = t.ntet;
  return in;
}

} // namespace

TEST(InitialGrid, AGivenVolumeGridIsTheInitialGrid)
{
  struct Case {
    const char *what;
    int flip; // 0 none, 1 every element, 2 one element
    int status;
  } const cases[] = {{"as given", 0, 0}, {"every element negative", 1, 0}, {"mixed orientations", 2, 316}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const InlVolumeInput in = inl_volume_input(3);
    Molv3FxGrid g(in.s);
    std::vector<INT_> tet = in.tet;
    // Exchanging two nodes of an element reverses the sign of its volume. Turning each element
    // leaves a consistent grid, which must be accepted and come out positive; turning just element
    // 5 leaves mixed signs, which must end in error 316.
    for (INT_ e = 1; e <= in.ntet; ++e)
      if (c.flip == 1 || (c.flip == 2 && e == 5))
        std::swap(tet[4 * e + 1], tet[4 * e + 2]);
    // The elements are handed over before the run, which then starts from them instead of from the
    // surface alone.
    g.nelem = in.ntet;
    g.iniel = molv3_fx_copy(tet);
    int status = -1;
    const CapturedOutput out = capture_output([&] { status = g.run({"ngen=0", "nqual=0"}); });
    ASSERT_EQ(status, c.status) << out.err;
    if (c.status != 0) {
      EXPECT_NE(out.err.find(ug_sprintf("*** ERROR %i", c.status)), std::string::npos) << out.err;
      // After an expected error there is no result to check.
      continue;
    }
    // Equal counts show that no element or node was added or lost on the way.
    EXPECT_EQ(g.nelem, in.ntet);
    EXPECT_EQ(g.nnode, in.s.nnode);
    // Boundary nodes first.
    INT_ nnodeb = 0;
    for (INT_ f = 1; f <= g.nbface; ++f)
      for (int k = 0; k < 3; ++k)
        nnodeb = std::max(nnodeb, g.inibf[3 * f + k]);
    // A cube of n = 3 cells a side has 4^3 = 64 nodes, of which 2^3 = 8 are inside, leaving 56 = 6
    // * 9 + 2 on the boundary. A highest face node of 56 therefore means that the inner nodes are
    // numbered after them.
    EXPECT_EQ(nnodeb, static_cast<INT_>(6 * 3 * 3 + 2));
    volume_oracle::Grid v;
    v.nnode = g.nnode;
    v.x = g.x;
    v.ntet = g.nelem;
    v.tet = g.iniel;
    EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
    volume_oracle::Surface o;
    o.nbface = g.nbface;
    o.inibf = g.inibf;
    EXPECT_TRUE(volume_oracle::match_faces(v, &o).ok());
    // The unit cube has to be filled completely, whichever orientation the elements were given in.
    EXPECT_NEAR(volume_oracle::grid_volume(v), 1.0, 1e-12);
  }
}
