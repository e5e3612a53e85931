// Surfaces the mesher must refuse, turn or give up on, through the
// stand-alone entry: faces oriented against each other, nodes at one place,
// coordinates the arithmetic cannot carry, bodies through the far field.
// Each runs in a child process: a run changes the process-wide state of the
// mesher's progress lines (whether the banner is due).
#include "molv3_internal.h"
#include "molv3_quality_fixtures.h"
#include "molv3_run_fixture.h"
#include "ug_test_util.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{

using volume_fixtures::Surface;

// A cube of n x n cells a side with its low corner at lo and side `size`
// (ID id; normals away from it for a body, into it for a far field).
Surface refusal_box(std::array<double, 3> lo, double size, int n, INT_ id, bool body)
{
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        cells.insert({i, j, k});
  Surface s = volume_fixtures::voxel_surface(cells, size / n, lo, id);
  if (body)
    s.flip();
  return s;
}

// The unit cube body (ID 1, 4 x 4 pairs a side) in the far field [-2, 3]^3
// (ID 2, 3 x 3 pairs a side): no node of one lies on the other.
Surface refusal_cube_in_box()
{
  Surface s = refusal_box({0, 0, 0}, 1, 4, 1, true);
  s.append(refusal_box({-2, -2, -2}, 5, 3, 2, false));
  return s;
}

// A run's status and its output lines.
struct RefusalRun {
  int status = -1;
  CapturedOutput out;
};

RefusalRun refusal_run(Molv3FxGrid &g, const std::vector<std::string> &words = {})
{
  RefusalRun r;
  r.out = capture_output([&] { r.status = g.run(words); });
  return r;
}

} // namespace

TEST(Molv3Refusal, FacesAgainstTheirShellAreTurnedWithANote)
{
  run_in_child([] {
    // A surface turned as a whole, or single faces against their shell, is
    // meshed as if given right, with a line saying what was turned; the grid
    // fills the region the turned surface encloses.
    struct Case {
      const char *what;
      bool turn_all;
      INT_ turn_face; // 0: none
      std::string note;
    };
    const Case cases[] = {
        {"the whole cube", true, 0,
         "WARNING  : the closed surface of IDs 1 faced away from the domain: 192 of its 192 "
         "faces turned\n"},
        {"one face", false, 30, "WARNING  : 1 face against its neighbours turned, on surface IDs 1\n"},
        {"one face of a turned cube", true, 30,
         "WARNING  : the closed surface of IDs 1 faced away from the domain: 191 of its 192 faces turned\n"},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      const Surface right = refusal_box({0, 0, 0}, 1, 4, 1, false);
      Surface s = right;
      if (c.turn_all)
        s.flip();
      if (c.turn_face)
        std::swap(s.inibf[3 * c.turn_face + 1], s.inibf[3 * c.turn_face + 2]);
      Molv3FxGrid g(s);
      const RefusalRun r = refusal_run(g);
      ASSERT_EQ(r.status, 0) << r.out.err;
      EXPECT_EQ(r.out.err, "");
      EXPECT_NE(r.out.out.find(c.note), std::string::npos) << r.out.out;
      // The boundary comes back facing into the cube (its flat sides may be
      // reconnected), and the grid fills it.
      ASSERT_EQ(g.nbface, right.nbface);
      const volume_oracle::Surface out{g.nbface, g.inibf, 0, nullptr, nullptr};
      EXPECT_NEAR(volume_oracle::surface_volume(out, g.x), 1.0, 1e-12);
      EXPECT_TRUE(volume_oracle::match_faces(g.oracle_view(), &out).ok());
      EXPECT_EQ(volume_oracle::nonpositive_elements(g.oracle_view()), 0);
      EXPECT_NEAR(volume_oracle::grid_volume(g.oracle_view()), 1.0, 1e-12);
    }
  });
}

TEST(Molv3Refusal, ShellsOrientedAgainstEachOtherAreRefused)
{
  run_in_child([] {
    // A body stored like the far field around it (normals into itself) asks
    // for its inside while the far field asks for the region around it.
    struct Case {
      const char *what;
      bool turn_body, turn_box;
      std::string err;
    };
    const Case cases[] = {
        {"body into itself", true, false,
         "*** ERROR 200323 : closed boundary surfaces are oriented against each other ***\n"
         "*** surface IDs 2 (the enclosing surface): normals point into it ***\n"
         "*** surface IDs 1 (a body): normals point into it ***\n"
         "*** normals must point into the domain: into the enclosing surface, out of each body ***\n"},
        {"far field out of itself", false, true,
         "*** ERROR 200323 : closed boundary surfaces are oriented against each other ***\n"
         "*** surface IDs 2 (the enclosing surface): normals point out of it ***\n"
         "*** surface IDs 1 (a body): normals point out of it ***\n"
         "*** normals must point into the domain: into the enclosing surface, out of each body ***\n"},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Surface body = refusal_box({0, 0, 0}, 1, 4, 1, !c.turn_body);
      Surface box = refusal_box({-2, -2, -2}, 5, 3, 2, c.turn_box);
      Surface s = body;
      s.append(box);
      Molv3FxGrid g(s);
      const RefusalRun r = refusal_run(g);
      EXPECT_EQ(r.status, 200323);
      EXPECT_EQ(r.out.err, c.err);
      EXPECT_EQ(g.nelem, 0);
      // The faces of the surface against the rule are marked.
      ASSERT_NE(g.ierribf, nullptr);
      for (INT_ f = 1; f <= s.nbface; ++f)
        EXPECT_EQ(g.ierribf[f], (f <= body.nbface) == c.turn_body ? -1 : 0) << f;
      // Without the check the surface is turned to the far field around the
      // body, silently, as for the surfaces the mesher makes itself.
      Molv3FxGrid quiet(s);
      const RefusalRun q = refusal_run(quiet, {"mchkbfo=0"});
      EXPECT_EQ(q.status, 0) << q.out.err;
      EXPECT_EQ(q.out.out.find("WARNING"), std::string::npos);
      EXPECT_NEAR(volume_oracle::grid_volume(quiet.oracle_view()), 124.0, 1e-9);
    }
  });
}

TEST(Molv3Refusal, BoundaryNodesAtOnePlaceAreRefused)
{
  run_in_child([] {
    // A corner of the body moved onto a node of the far field, or onto another
    // node of the body: the surfaces touch there.
    struct Case {
      const char *what;
      INT_ moved, onto;
    };
    Surface base = refusal_cube_in_box();
    const INT_ body_nodes = refusal_box({0, 0, 0}, 1, 4, 1, true).nnode;
    const Case cases[] = {
        {"onto the far field", 1, body_nodes + 1},
        {"onto the same body", 1, 2},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Surface s = base;
      for (int k = 0; k < 3; ++k)
        s.x[3 * c.moved + k] = s.x[3 * c.onto + k];
      Molv3FxGrid g(s);
      const RefusalRun r = refusal_run(g, {"angqbf=180"});
      EXPECT_EQ(r.status, 200322);
      const double *p = &s.x[3 * c.onto];
      const std::string first = ug_sprintf(
          "*** ERROR 200322 : boundary nodes %i and %i are at the same place (%.17g, %.17g, %.17g) ***\n",
          std::min(c.moved, c.onto), std::max(c.moved, c.onto), p[0], p[1], p[2]);
      EXPECT_EQ(r.out.err.rfind(first, 0), 0u) << r.out.err;
      EXPECT_EQ(g.nelem, 0);
    }
  });
}

TEST(Molv3Refusal, CoordinatesTheArithmeticCannotCarry)
{
  run_in_child([] {
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    struct Case {
      const char *what;
      INT_ node; // node set to `value` on x (0: none)
      double value;
      double scale, offset; // of every node
      int status;
      std::string err;
    };
    const Case cases[] = {
        {"a NaN", 7, nan, 1, 0, 200320,
         "*** ERROR 200320 : node 7 has a coordinate that is not a finite number (nan, 0.25, 0) ***\n"},
        {"an infinity", 3, -inf, 1, 0, 200320,
         "*** ERROR 200320 : node 3 has a coordinate that is not a finite number (-inf, 0.25, 0.25) ***\n"},
        {"one node far away", 5, 1e308, 1, 0, 200321,
         "*** ERROR 200321 : node coordinates outside the range the mesher can carry ***\n"
         "*** node 5 at (1e+308, 0, 0.25): coordinates must lie within +-1e+50 ***\n"
         "*** scale the surface or move it nearer the origin ***\n"},
        {"scaled up", 0, 0, 1e150, 0, 200321,
         "*** ERROR 200321 : node coordinates outside the range the mesher can carry ***\n"
         "*** node 14 at (0, 2.5e+149, 1e+150): coordinates must lie within +-1e+50 ***\n"
         "*** scale the surface or move it nearer the origin ***\n"},
        {"moved away", 0, 0, 1, 1e300, 200321,
         "*** ERROR 200321 : node coordinates outside the range the mesher can carry ***\n"
         "*** node 1 at (1e+300, 1e+300, 1e+300): coordinates must lie within +-1e+50 ***\n"
         "*** scale the surface or move it nearer the origin ***\n"},
        {"scaled down", 0, 0, 1e-40, 0, 200321,
         "*** ERROR 200321 : node coordinates outside the range the mesher can carry ***\n"
         "*** the nodes span 1e-40: the surface must be at least 1e-30 across ***\n"
         "*** scale the surface or move it nearer the origin ***\n"},
        {"scaled up within the range", 0, 0, 1e45, 0, 0, ""},
        {"scaled down within the range", 0, 0, 1e-30, 0, 0, ""},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Surface s = refusal_box({0, 0, 0}, 1, 4, 1, false);
      for (std::size_t i = 3; i < s.x.size(); ++i)
        s.x[i] = s.x[i] * c.scale + c.offset;
      if (c.node)
        s.x[3 * c.node] = c.value;
      Molv3FxGrid g(s);
      const RefusalRun r = refusal_run(g);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out.err, c.err);
      if (c.status == 0) {
        EXPECT_EQ(volume_oracle::nonpositive_elements(g.oracle_view()), 0);
        EXPECT_NEAR(volume_oracle::grid_volume(g.oracle_view()) / (c.scale * c.scale * c.scale), 1.0, 1e-12);
      } else
        EXPECT_EQ(g.nelem, 0);
    }
  });
}

// Far from the origin for its size a surface keeps too few digits of its
// extent: refused before anything is meshed, as other coordinates the
// arithmetic cannot carry are. Moved less far it is meshed whole.
TEST(Molv3Refusal, ASurfaceFarFromTheOriginForItsSizeIsRefused)
{
  run_in_child([] {
    for (const double offset : {1e14, 1e16, -3e15, 1e6}) {
      SCOPED_TRACE(offset);
      Surface s = refusal_box({0, 0, 0}, 1, 4, 1, false);
      for (std::size_t i = 3; i < s.x.size(); ++i)
        s.x[i] += offset;
      Molv3FxGrid g(s);
      const RefusalRun r = refusal_run(g);
      if (offset == 1e6) {
        EXPECT_EQ(r.status, 0) << r.out.err;
        EXPECT_NEAR(volume_oracle::grid_volume(g.oracle_view()), 1.0, 1e-6);
        continue;
      }
      EXPECT_EQ(r.status, 200321);
      EXPECT_EQ(g.nelem, 0);
      if (offset == 1e16)
        continue; // the nodes keep no digit of the cube there: it spans 0 or 2
      const std::string head =
          ug_sprintf("*** ERROR 200321 : node coordinates outside the range the mesher can "
                     "carry ***\n*** the nodes span 1, at up to %g from the origin (node ",
                     std::fabs(offset));
      EXPECT_EQ(r.out.err.rfind(head, 0), 0u) << r.out.err;
      EXPECT_NE(r.out.err.find("): the span must be at least 1e-12 of that distance ***\n"
                               "*** scale the surface or move it nearer the origin ***\n"),
                std::string::npos)
          << r.out.err;
    }
  });
}

TEST(Molv3Refusal, BodyThroughTheFarFieldEndsWithTheSubGridMessage)
{
  run_in_child([] {
    // The failures' surface files go to a folder of the test's own.
    ScratchDir dir;
    ug_set_case_name(dir.file("case").c_str());
    // Bodies that poke through the far field or lie on one of its faces leave
    // the sub-grid fill cavities it cannot close: it ends (in a second or two,
    // where it once ran for minutes) with its message and the faces at fault.
    // The faces left outside the far field cross nothing: the message says
    // what to look for; on the far-field face it names two faces that lie
    // over each other.
    struct Case {
      const char *what;
      std::array<double, 3> lo;
      const char *cause;
    };
    const Case cases[] = {
        {"body pokes out of the far field",
         {0.53, 0.53, 0.53},
         "faces that cross each other or bodies through the far field ***\n"},
        {"body on a far-field face",
         {0.0, -1.1, -1.1},
         "*** there may be boundary faces that intersect each other ***\n*** boundary faces "},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Surface s = refusal_box({0, 0, 0}, 1, 4, 1, true);
      s.append(refusal_box(c.lo, 3, 6, 2, false));
      Molv3FxGrid g(s);
      const RefusalRun r = refusal_run(g);
      EXPECT_EQ(r.status, 200102);
      // How many faces are left and where the first lies, and the cause.
      EXPECT_EQ(r.out.err.rfind("*** ERROR 200102 : boundary recovery failed during sub-grid recovery ***\n"
                                "*** ",
                                0),
                0u)
          << r.out.err;
      EXPECT_NE(r.out.err.find(" boundary faces were left unrecovered; the first, face "), std::string::npos)
          << r.out.err;
      EXPECT_NE(r.out.err.find(c.cause), std::string::npos) << r.out.err;
      ASSERT_NE(g.ierribf, nullptr);
      EXPECT_GT(std::count(g.ierribf + 1, g.ierribf + g.nbface + 1, -1), 0);
    }
  });
}

namespace
{

// The unit cube graded towards its corner at the origin, inside the far
// field [-L/2, L/2]^3 of nb x nb cells a side (ID 2, normals into it; its
// nodes first). The three sides at the corner carry rings around it at
// L-infinity distances r0, r0 q, r0 q^2, ... up to 1, of m + 1 nodes each (m
// even), joined by pairs of trias and fanned to the corner; the three far
// sides m/2 x m/2 cells. Body ID 1, normals out of it; every face frozen.
Surface graded_corner_in_far_field(double r0, int m, double q, double L, int nb)
{
  struct Part {
    std::vector<std::array<double, 3>> x;
    std::vector<std::array<INT_, 3>> tria;
    std::map<std::array<double, 3>, INT_> at;
    INT_ node(const std::array<double, 3> &p)
    {
      const auto found = at.find(p);
      if (found != at.end())
        return found->second;
      x.push_back(p);
      return at[p] = static_cast<INT_>(x.size());
    }
  } body, box;
  const int h = m / 2;
  std::vector<double> ring;
  for (double r = r0; r < 1.0 / q * 0.999; r *= q)
    ring.push_back(r);
  ring.push_back(1.0);
  for (int axis = 0; axis < 3; ++axis) {
    const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    const auto on_side = [&](double u, double v) {
      std::array<double, 3> p{0, 0, 0};
      p[a1] = u, p[a2] = v;
      return body.node(p);
    };
    const INT_ corner = on_side(0, 0);
    std::vector<std::vector<INT_>> rings;
    for (const double s : ring) {
      std::vector<INT_> r;
      for (int j = 0; j <= m; ++j)
        r.push_back(j <= h ? on_side(s, s * j / h) : on_side(s * (m - j) / h, s));
      rings.push_back(r);
    }
    // (a1, a2) is right-handed about +axis, into the cube: turned.
    for (int j = 0; j < m; ++j)
      body.tria.push_back({corner, rings[0][j + 1], rings[0][j]});
    for (std::size_t k = 0; k + 1 < rings.size(); ++k)
      for (int j = 0; j < m; ++j) {
        const std::vector<INT_> &A = rings[k], &B = rings[k + 1];
        body.tria.push_back({A[j], B[j + 1], B[j]});
        body.tria.push_back({A[j], A[j + 1], B[j + 1]});
      }
  }
  for (int axis = 0; axis < 3; ++axis) {
    const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    std::vector<std::vector<INT_>> g(h + 1, std::vector<INT_>(h + 1));
    for (int i = 0; i <= h; ++i)
      for (int j = 0; j <= h; ++j) {
        std::array<double, 3> p{0, 0, 0};
        p[axis] = 1.0, p[a1] = static_cast<double>(i) / h, p[a2] = static_cast<double>(j) / h;
        g[i][j] = body.node(p);
      }
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < h; ++j) {
        body.tria.push_back({g[i][j], g[i + 1][j], g[i + 1][j + 1]});
        body.tria.push_back({g[i][j], g[i + 1][j + 1], g[i][j + 1]});
      }
  }
  const double lo = -L / 2, step = L / nb;
  for (int axis = 0; axis < 3; ++axis) {
    const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    for (int end = 0; end < 2; ++end) {
      std::vector<std::vector<INT_>> g(nb + 1, std::vector<INT_>(nb + 1));
      for (int i = 0; i <= nb; ++i)
        for (int j = 0; j <= nb; ++j) {
          std::array<double, 3> p{0, 0, 0};
          p[axis] = lo + end * L, p[a1] = lo + i * step, p[a2] = lo + j * step;
          g[i][j] = box.node(p);
        }
      for (int i = 0; i < nb; ++i)
        for (int j = 0; j < nb; ++j) {
          const INT_ a = g[i][j], b = g[i + 1][j], c = g[i + 1][j + 1], d = g[i][j + 1];
          if (end == 0) {
            box.tria.push_back({a, b, c});
            box.tria.push_back({a, c, d});
          } else {
            box.tria.push_back({a, c, b});
            box.tria.push_back({a, d, c});
          }
        }
    }
  }
  Surface s;
  for (const Part *p : {&box, &body})
    for (const auto &v : p->x)
      s.add_node(v[0], v[1], v[2]);
  const INT_ shift = static_cast<INT_>(box.x.size());
  for (const auto &t : body.tria)
    s.add_tria(t[0] + shift, t[1] + shift, t[2] + shift, 1);
  for (const auto &t : box.tria)
    s.add_tria(t[0], t[1], t[2], 2);
  std::fill(s.ibcibf.begin() + 1, s.ibcibf.end(), 0);
  std::fill(s.irfibf.begin() + 1, s.irfibf.end(), 7);
  return s;
}

// A valid grid of surface s: every element positive, the boundary the input
// face for face with its nodes bit for bit, the volume the enclosed one.
void expect_valid_grid_of(const Surface &s, const Molv3FxGrid &g)
{
  const volume_oracle::Grid v = g.oracle_view();
  EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
  volume_oracle::Surface in;
  in.nbface = s.nbface, in.inibf = s.inibf.data();
  EXPECT_TRUE(volume_oracle::match_faces(v, &in).ok());
  EXPECT_TRUE(volume_oracle::boundary_equal(s.nbface, s.inibf.data(), s.idibf.data(), g.inibf, g.idibf,
                                            s.nnode, s.x.data(), g.x));
  const double enclosed = volume_fixtures::enclosed_volume(s);
  EXPECT_NEAR(volume_oracle::grid_volume(v), enclosed, 1e-9 * enclosed);
}

} // namespace

// Boundary nodes are near when they are closer than a small fraction of the
// shortest edge at either, not of the whole surface's extent: two nodes
// 1e-15 apart on a cube of edges 0.25 are refused, and a cube graded to
// 5e-6 at a corner inside a far field of 1e4 (edges 4e9 times shorter
// than the extent) is meshed into a valid grid on its boundary.
TEST(Molv3Refusal, NearnessIsJudgedByTheEdgesAtTheNodes)
{
  run_in_child([] {
    {
      Surface s = refusal_cube_in_box();
      for (int k = 0; k < 3; ++k)
        s.x[3 + k] = s.x[6 + k] + (k == 0 ? 1e-15 : 0.0);
      Molv3FxGrid g(s);
      // The faces of the edge between them are slivers: their angles are
      // let pass, to reach the nearness.
      const RefusalRun r = refusal_run(g, {"angqbf=180", "angqbfmin=0"});
      EXPECT_EQ(r.status, 200322);
      EXPECT_EQ(r.out.err.rfind("*** ERROR 200322 : boundary nodes 1 and 2 are 1e-15 apart, closer than "
                                "2.5e-08 (1e-07 of the shortest edge at either, 0.25) ***\n",
                                0),
                0u)
          << r.out.err;
      EXPECT_EQ(g.nelem, 0);
    }
    const Surface s = graded_corner_in_far_field(5e-6, 4, 1.5, 1e4, 2);
    ASSERT_EQ(volume_fixtures::open_or_misoriented_edges(s), 0);
    Molv3FxGrid g(s);
    // A coarser growth than the default keeps the grid small.
    const RefusalRun r = refusal_run(g, {"cdfr=1.5"});
    ASSERT_EQ(r.status, 0) << r.out.err;
    expect_valid_grid_of(s, g);
  });
}

// Cubes graded towards a corner far below the far field's size (down to
// 2.5e-10 of its extent in a far field 1e4 times the cube's size, and just
// above the limit, 6.5e-10, in one 1e5 times it) are meshed into valid grids whose
// frozen boundary comes back bit for bit, without the quality phase and
// with it: the corner's nodes lie on the far field's large spheres to
// within the rounding, and insertion moved them aside, or the recovery
// failed with "faces that intersect each other". (The corners graded to
// 1e-9, and with 8 nodes a ring to 1e-6, in a far field of 1e4 are refused
// now: CornersGradedBeyondTheMeshedRangeAreRefusedByTheirGrading.)
TEST(Molv3Refusal, GradedCornersAreMeshedWithTheirBoundaryAsGiven)
{
  run_in_child([] {
    struct Case {
      double r0; // the corner's finest ring
      int m;     // ring nodes
      double q;  // ring ratio
      double L;  // far field's side
      const char *nqual;
    };
    const Case cases[] = {
        {5e-6, 4, 1.5, 1e4, "nqual=0"}, {1e-5, 4, 1.5, 1e4, "nqual=0"},    {4e-5, 4, 1.5, 1e4, "nqual=0"},
        {4e-3, 4, 1.5, 1e3, "nqual=0"}, {5e-6, 4, 2.0, 1e4, "nqual=0"},    {7.5e-6, 6, 1.5, 1e4, "nqual=0"},
        {1e-5, 8, 1.5, 1e4, "nqual=2"}, {1.32e-4, 4, 1.5, 1e5, "nqual=0"},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(ug_sprintf("%g at the corner, %d nodes a ring, ratio %g, far field %g, %s", c.r0, c.m, c.q,
                              c.L, c.nqual));
      const Surface s = graded_corner_in_far_field(c.r0, c.m, c.q, c.L, 2);
      Molv3FxGrid g(s);
      // A coarser growth than the default keeps the grids small.
      const RefusalRun r = refusal_run(g, {"cdfr=1.5", c.nqual});
      ASSERT_EQ(r.status, 0) << r.out.err;
      expect_valid_grid_of(s, g);
    }
  });
}

// A graded corner whose faces the recovery cannot take says so by their
// grading, not as faces that may intersect each other. (Graded to 1.3e-10
// of the extent, above the limit; without recovery nodes the faces at the
// corner stay unrecovered.)
TEST(Molv3Refusal, AGradedCornerLeftUnrecoveredIsNamedByItsGrading)
{
  run_in_child([] {
    // The failure's surface file goes to a folder of the test's own.
    ScratchDir dir;
    ug_set_case_name(dir.file("graded").c_str());
    const Surface s = graded_corner_in_far_field(4e-7, 6, 2.0, 1e3, 2);
    Molv3FxGrid g(s);
    const RefusalRun r = refusal_run(g, {"nqual=0", "crbf=0"});
    // Should a later recovery take this corner, the test wants a finer one.
    ASSERT_NE(r.status, 0) << "the corner meshed";
    EXPECT_EQ(r.status, 200102);
    EXPECT_EQ(r.out.err.rfind("*** ERROR 200102 : boundary recovery failed during sub-grid recovery ***\n"
                              "*** the faces left have edges down to ",
                              0),
              0u)
        << r.out.err;
    EXPECT_NE(
        r.out.err.find(" of the boundary's extent 1000: a surface graded this far below its far field's "
                       "size is not recovered ***\n*** "),
        std::string::npos)
        << r.out.err;
    EXPECT_NE(r.out.err.find(" boundary faces were left unrecovered; the first, face "), std::string::npos)
        << r.out.err;
    ASSERT_NE(g.ierribf, nullptr);
    EXPECT_GT(std::count(g.ierribf + 1, g.ierribf + g.nbface + 1, -1), 0);
  });
}

// A corner graded further below its far field's size than the mesher
// resolves (its shortest edge under 1e-10 of the boundary's extent in a far
// field up to 1e3 times the size of the body holding the edge, under 2.2e-10
// at 1e4, 6.5e-10 at 1e5, 1.2e-9 at 1e6) is refused before the initial
// grid, by its grading: the fill of such a corner ran for minutes, or ended
// in a grid whose needles from the corner to the far field were positive
// only when their volume was taken from the corner, or in a failed
// recovery.
TEST(Molv3Refusal, CornersGradedBeyondTheMeshedRangeAreRefusedByTheirGrading)
{
  run_in_child([] {
    struct Case {
      const char *what;
      double r0; // the corner's finest ring
      int m;     // ring nodes (the shortest edges r0 / (m / 2))
      double L;  // far field's side (the cube's is 1)
      const char *nqual;
      std::string err;
    };
    const std::string graded = "*** ERROR 200324 : the boundary is graded to an edge of ";
    const Case cases[] = {
        {"filled for minutes", 8.64e-8, 4, 1e6, "nqual=0",
         graded + "4.32e-08, 4.3e-14 of its extent 1e+06: a surface graded more than 1.2e-09 below its far "
                  "field's size is not meshed, in a far field 1e+06 times the size of the body holding the "
                  "edge ***\n"},
        {"returned with needles", 8.28e-6, 4, 1e5, "nqual=0",
         graded + "4.14e-06, 4.1e-11 of its extent 100000: a surface graded more than 6.5e-10 below its far "
                  "field's size is not meshed, in a far field 1e+05 times the size of the body holding the "
                  "edge ***\n"},
        // Such gradings met needles (200325) or unrecovered faces (200102)
        // by turns.
        {"just below the limit of its far field", 1.28e-4, 4, 1e5, "nqual=0",
         graded + "6.4e-05, 6.4e-10 of its extent 100000: a surface graded more than 6.5e-10 below its far "
                  "field's size is not meshed, in a far field 1e+05 times the size of the body holding the "
                  "edge ***\n"},
        {"left unrecovered", 8.64e-8, 4, 1e4, "nqual=0",
         graded + "4.32e-08, 4.3e-12 of its extent 10000: a surface graded more than 2.2e-10 below its far "
                  "field's size is not meshed, in a far field 1e+04 times the size of the body holding the "
                  "edge ***\n"},
        {"meshed once with the quality phase", 1e-9, 4, 1e4, "nqual=2",
         graded + "5e-10, 5e-14 of its extent 10000: a surface graded more than 2.2e-10 below its far "
                  "field's size is not meshed, in a far field 1e+04 times the size of the body holding the "
                  "edge ***\n"},
        // Its shortest edge is 4e-6 - 3e-6, a rounding below 1e-6.
        {"meshed once, at the former limit", 4e-6, 8, 1e4, "nqual=2",
         graded + "1e-06, 1e-10 of its extent 10000: a surface graded more than 2.2e-10 below its far "
                  "field's size is not meshed, in a far field 1e+04 times the size of the body holding the "
                  "edge ***\n"},
        // Up to a far field 1e3 times the body's size the limit is 1e-10.
        {"in a far field 1e3 times the body's", 1.6e-7, 4, 1e3, "nqual=0",
         graded + "8e-08, 8e-11 of its extent 1000: a surface graded more than 1e-10 below its far field's "
                  "size is not meshed ***\n"},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      const Surface s = graded_corner_in_far_field(c.r0, c.m, 1.5, c.L, 2);
      Molv3FxGrid g(s);
      const RefusalRun r = refusal_run(g, {"cdfr=1.5", c.nqual});
      EXPECT_EQ(r.status, 200324);
      EXPECT_EQ(r.out.err.rfind(c.err + "*** the edge joins boundary nodes ", 0), 0u) << r.out.err;
      EXPECT_EQ(g.nelem, 0);
      // The faces graded that far are marked for the failure files.
      ASSERT_NE(g.ierribf, nullptr);
      EXPECT_GT(std::count(g.ierribf + 1, g.ierribf + g.nbface + 1, -1), 0);
    }
  });
}

// The initial grid of a graded corner holds needles from the corner to the
// far field that are positive only when their volume is taken from the
// corner; one pass of field points leaves some, and so does the quality
// phase without field points. Such a grid handed back as finished is
// refused with the count, where the first lies and the grading.
TEST(Molv3Refusal, AFinishedGridOfNeedlesIsRefusedWithItsGrading)
{
  run_in_child([] {
    const std::vector<std::string> runs[] = {{"ngen=1", "nqual=0"}, {"ngen=0", "nqual=2"}};
    for (const std::vector<std::string> &words : runs) {
      SCOPED_TRACE(words[0] + " " + words[1]);
      // Graded to 2e-10 of the extent, in a far field 1e3 times the cube.
      const Surface s = graded_corner_in_far_field(4e-7, 4, 1.5, 1e3, 2);
      Molv3FxGrid g(s);
      const RefusalRun r = refusal_run(g, words);
      EXPECT_EQ(r.status, 200325);
      EXPECT_EQ(r.out.err.rfind("*** ERROR 200325 : ", 0), 0u) << r.out.err;
      EXPECT_NE(r.out.err.find(" elements of the finished grid are not positive beyond rounding: six times "
                               "their volume is not above 1e-12 of their extent cubed ***\n*** element "),
                std::string::npos)
          << r.out.err;
      const std::string grading =
          "*** the boundary is graded to an edge of 2e-07, 2e-10 of its extent 1000: a "
          "surface graded this far below its far field's size is not meshed ***\n";
      ASSERT_GE(r.out.err.size(), grading.size());
      EXPECT_EQ(r.out.err.substr(r.out.err.size() - grading.size()), grading);
    }
  });
}

// A finished element is positive when six times its volume, taken from its
// first node, is above 1e-12 of its extent cubed: the mesher's check and
// the oracle of the tests and the demonstrations judge alike, whichever node
// comes first. A needle positive at its own scale fails it; so does one
// whose volume is positive only when taken from its short edges.
TEST(Molv3Refusal, FinishedElementsAreJudgedAsTheOracleJudgesThem)
{
  struct Case {
    const char *what;
    std::array<std::array<double, 3>, 4> p;
    bool positive;
  };
  const Case cases[] = {
      {"a unit element", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.2, 1}}}, true},
      {"a unit element turned", {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0.3, 0.2, 1}}}, false},
      {"a unit element far from the origin",
       {{{1e6, 1e6, 1e6}, {1e6 + 1, 1e6, 1e6}, {1e6, 1e6 + 1, 1e6}, {1e6 + 0.25, 1e6 + 0.25, 1e6 + 1}}},
       true},
      {"just above the limit", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 2e-12}}}, true},
      {"just below the limit", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 5e-13}}}, false},
      {"a flat element", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 0}}}, false},
      {"a needle of aspect 100", {{{0, 0, 0}, {1e-2, 0, 0}, {0, 1e-2, 0}, {0.3, 0.2, 1}}}, true},
      {"a needle positive at its own scale",
       {{{0, 0, 0}, {1e-5, 0, 0}, {0, 1e-5, 0}, {3e3, 2e3, 1e4}}},
       false},
      {"a needle positive only from its short edges",
       {{{0, 0, 0}, {1e-6, 0, 0}, {0, 1e-6, 0}, {3e3, 2e3, 1e-12}}},
       false},
  };
  // Every even order of the four nodes, so that each comes first.
  const int orders[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto &o : orders) {
      std::vector<double> x(15, 0.0);
      for (int i = 0; i < 4; ++i)
        std::copy(c.p[o[i]].begin(), c.p[o[i]].end(), x.begin() + 3 * (i + 1));
      const INT_ tet[8] = {0, 0, 0, 0, 1, 2, 3, 4};
      volume_oracle::Grid v;
      v.nnode = 4, v.x = x.data(), v.ntet = 1, v.tet = tet;
      EXPECT_EQ(molv3_tet_positive(&x[3], &x[6], &x[9], &x[12]), c.positive);
      EXPECT_EQ(molv3_element_failed_split(0, &tet[4], x.data()) < 0, c.positive);
      EXPECT_EQ(volume_oracle::nonpositive_elements(v) == 0, c.positive);
    }
  }

  // The other kinds by the tetrahedra of their split, L the extent of the
  // whole element: a pyramid's corners, the twelve of a prism, a
  // hexahedron's corners, each taken as the oracle takes it.
  for (int k = 0; k < 4; ++k) {
    const int(*splits)[4] = nullptr;
    const int n = molv3_element_splits(k, &splits);
    const auto &oracle = volume_oracle::ora_subtets(k);
    ASSERT_EQ(static_cast<std::size_t>(n), oracle.size()) << k;
    for (int t = 0; t < n; ++t)
      EXPECT_TRUE(std::equal(splits[t], splits[t] + 4, oracle[static_cast<std::size_t>(t)].begin()))
          << k << " " << t;
  }
  // The top of a prism turned about its axis.
  auto turned = [](double a) {
    std::vector<std::array<double, 3>> p{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const auto &b : std::vector<std::array<double, 2>>{{0, 0}, {1, 0}, {0, 1}})
      p.push_back({1.0 / 3 + std::cos(a) * (b[0] - 1.0 / 3) - std::sin(a) * (b[1] - 1.0 / 3),
                   1.0 / 3 + std::sin(a) * (b[0] - 1.0 / 3) + std::cos(a) * (b[1] - 1.0 / 3), 1.0});
    return p;
  };
  struct Kind {
    const char *what;
    int kind;
    std::vector<std::array<double, 3>> p;
    bool positive;
  };
  const Kind kinds[] = {
      {"a pyramid", 1, {{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, -1}, {0, 1, 0}, {1, 1, 0}}, true},
      {"a pyramid's apex through its base",
       1,
       {{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, 1}, {0, 1, 0}, {1, 1, 0}},
       false},
      {"a pyramid's base bent in at a corner",
       1,
       {{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, -1}, {0, 1, 0}, {0.3, 0.3, 0}},
       false},
      {"a pyramid's base warped under a high apex",
       1,
       {{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, -1}, {0, 1, 0}, {1, 1, -0.6}},
       true},
      {"a pyramid's base warped over a low apex",
       1,
       {{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, -0.1}, {0, 1, 0}, {1, 1, -0.6}},
       false},
      {"a pyramid just above the limit",
       1,
       {{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, -2e-12}, {0, 1, 0}, {1, 1, 0}},
       true},
      {"a pyramid just below the limit",
       1,
       {{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, -5e-13}, {0, 1, 0}, {1, 1, 0}},
       false},
      {"a prism", 2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, true},
      {"a prism sheared",
       2,
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0.5, 1}, {1.5, 0.5, 1}, {0.5, 1.5, 1}},
       true},
      {"a prism turned a little", 2, turned(0.2), true},
      {"a prism turned a radian", 2, turned(1.0), false},
      {"a prism squashed flat",
       2,
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1e-13}, {1, 0, 1e-13}, {0, 1, 1e-13}},
       false},
      {"a hexahedron",
       3,
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
       true},
      {"a hexahedron warped",
       3,
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 0.7}, {0, 1, 1}},
       true},
      {"a hexahedron with a node pushed through",
       3,
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, -0.5}, {0, 1, 1}},
       false},
      {"a hexahedron's top bent in at a corner",
       3,
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0.2, 0.2, 1}, {0, 1, 1}},
       false},
  };
  for (const Kind &c : kinds) {
    SCOPED_TRACE(c.what);
    std::vector<double> x(3, 0.0);
    std::vector<INT_> row(2 * c.p.size(), 0);
    for (std::size_t i = 0; i < c.p.size(); ++i) {
      x.insert(x.end(), c.p[i].begin(), c.p[i].end());
      row[c.p.size() + i] = static_cast<INT_>(i + 1);
    }
    volume_oracle::Grid v;
    v.nnode = static_cast<INT_>(c.p.size()), v.x = x.data();
    (c.kind == 1 ? v.npyr : c.kind == 2 ? v.npri : v.nhex) = 1;
    (c.kind == 1 ? v.pyr : c.kind == 2 ? v.pri : v.hex) = row.data();
    EXPECT_EQ(molv3_element_failed_split(c.kind, &row[c.p.size()], x.data()) < 0, c.positive);
    EXPECT_EQ(volume_oracle::nonpositive_elements(v) == 0, c.positive);
  }
}

// A finished grid of other kinds is judged element by element: the count,
// then each kind with an element that fails, its count, the first such one,
// where it lies and the tetrahedron of its split that is not positive.
TEST(Molv3Refusal, EveryKindOfFinishedElementIsJudged)
{
  // A unit tetrahedron, two pyramids (the second bent in at a corner of
  // its base), a prism turned a radian and a unit hexahedron.
  const std::vector<std::array<double, 3>> nodes{{0, 0, 0},
                                                 {1, 0, 0},
                                                 {0, 1, 0},
                                                 {0.3, 0.2, 1}, // tetrahedron
                                                 {0, 0, 0},
                                                 {1, 0, 0},
                                                 {0.5, 0.5, -1},
                                                 {0, 1, 0},
                                                 {0.3, 0.3, 0},
                                                 {1, 1, 0}, // pyramids
                                                 {0, 0, 0},
                                                 {1, 0, 0},
                                                 {0, 1, 0}, // prism bottom
                                                 {0.43372289297991893, -0.12725776355867874, 1},
                                                 {0.97402519884805858, 0.71421322124921776, 1},
                                                 {-0.40774809182797767, 0.41304454230946100, 1}, // prism top
                                                 {0, 0, 0},
                                                 {1, 0, 0},
                                                 {1, 1, 0},
                                                 {0, 1, 0},
                                                 {0, 0, 1},
                                                 {1, 0, 1},
                                                 {1, 1, 1},
                                                 {0, 1, 1}};
  std::vector<double> x(3, 0.0);
  for (const auto &p : nodes)
    x.insert(x.end(), p.begin(), p.end());
  const INT_ tet[8] = {0, 0, 0, 0, 1, 2, 3, 4};
  const INT_ pyr[15] = {0, 0, 0, 0, 0, 5, 6, 7, 8, 10, 5, 6, 7, 8, 9};
  const INT_ pri[12] = {0, 0, 0, 0, 0, 0, 11, 12, 13, 14, 15, 16};
  const INT_ hex[16] = {0, 0, 0, 0, 0, 0, 0, 0, 17, 18, 19, 20, 21, 22, 23, 24};
  const INT_ count[4] = {1, 2, 1, 1};
  const INT_ *const rows[4] = {tet, pyr, pri, hex};
  volume_oracle::Grid v;
  v.nnode = static_cast<INT_>(nodes.size()), v.x = x.data();
  v.ntet = 1, v.tet = tet, v.npyr = 2, v.pyr = pyr, v.npri = 1, v.pri = pri, v.nhex = 1, v.hex = hex;
  ASSERT_EQ(volume_oracle::nonpositive_elements(v), 2);
  int status = 0;
  const CapturedOutput out =
      capture_output([&] { status = molv3_chk_positive_elements(0, nullptr, count, rows, x.data()); });
  EXPECT_EQ(status, 200325);
  EXPECT_EQ(
      out.err,
      "*** ERROR 200325 : 2 elements of the finished grid are not positive beyond rounding: six times the "
      "volume of a tetrahedron of their split is not above 1e-12 of their extent cubed ***\n"
      "*** pyramid 2 at (0.36, 0.36, -0.2) with edges from 0.762 to 1.22: its corner tetrahedron of nodes 6 "
      "7 "
      "8 9 is not positive ***\n"
      "*** prism 1 at (0.333333, 0.333333, 0.5) with edges from 1 to 1.41: its tetrahedron of nodes 11 12 16 "
      "15 is not positive ***\n")
      << out.err;
  // Without them the grid passes.
  const INT_ good[4] = {1, 1, 0, 1};
  EXPECT_EQ(molv3_chk_positive_elements(0, nullptr, good, rows, x.data()), 0);
}

namespace
{

// A plate [0, 1] x [0, 1] x [z0, z0 + t] (ID id, normals out of it): top and
// bottom n x n cells of two trias, each side wall one strip of trias between
// the top and the bottom edge's nodes, taken k at a time along one edge and
// then k along the other. For t above the spacing 1 / n the walls are fans
// of slim faces whose circles hold their neighbours' nodes, as walls graded
// from a finely spaced edge are.
Surface staircase_plate(int n, int k, double z0, double t, INT_ id)
{
  Surface s;
  std::map<std::array<int, 3>, INT_> nodes;
  const double h = 1.0 / n;
  const auto node = [&](int i, int j, int top) {
    auto [it, fresh] = nodes.try_emplace({i, j, top}, 0);
    if (fresh)
      it->second = s.add_node(h * i, h * j, z0 + t * top);
    return it->second;
  };
  const std::array<double, 3> centre{0.5, 0.5, z0 + 0.5 * t};
  const auto add = [&](INT_ a, INT_ b, INT_ c) {
    const double *p = &s.x[3 * a], *q = &s.x[3 * b], *r = &s.x[3 * c];
    const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]},
                 v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
    const double nrm[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    double out = 0.0;
    for (int d = 0; d < 3; ++d)
      out += nrm[d] * ((p[d] + q[d] + r[d]) / 3.0 - centre[d]);
    if (out > 0.0)
      s.add_tria(a, b, c, id);
    else
      s.add_tria(a, c, b, id);
  };
  for (int top = 0; top < 2; ++top)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        add(node(i, j, top), node(i + 1, j, top), node(i + 1, j + 1, top));
        add(node(i, j, top), node(i + 1, j + 1, top), node(i, j + 1, top));
      }
  // The walls y = 0, x = 1, y = 1, x = 0, each from its first corner on.
  const std::array<std::array<int, 4>, 4> walls{{{0, 0, 1, 0}, {n, 0, 0, 1}, {n, n, -1, 0}, {0, n, 0, -1}}};
  for (const auto &w : walls) {
    const auto at = [&](int m, int top) { return node(w[0] + w[2] * m, w[1] + w[3] * m, top); };
    int a = 0, b = 0;
    while (a < n || b < n) {
      for (int m = 0; m < k && b < n; ++m, ++b)
        add(at(a, 0), at(b, 1), at(b + 1, 1));
      for (int m = 0; m < k && a < n; ++m, ++a)
        add(at(a, 0), at(a + 1, 0), at(b, 1));
    }
  }
  return s;
}

} // namespace

// Plate walls of slim faces, alone or facing another plate two spacings
// away, are meshed into valid grids of their surface: their flat stretches
// take the Delaunay diagonals (the boundary keeps every plane it had, the
// nodes bit for bit), so the initial grid holds their faces. The single
// plate's walls once left faces that neither the recovery nor the sub-grid
// fill could take (200102); walls of this kind left thousands of faces to
// the recovery, which ground through its passes for many minutes.
TEST(Molv3Refusal, WallsOfSlimFacesAreMeshedWithTheirPlanes)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("walls").c_str());
    struct Case {
      const char *what;
      double gap; // between two plates; 0: one plate
    };
    const Case cases[] = {{"one plate", 0.0}, {"two plates two spacings apart", 0.05}};
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Surface s = staircase_plate(40, 4, 0.0, 0.1, 1);
      if (c.gap > 0.0)
        s.append(staircase_plate(40, 4, 0.1 + c.gap, 0.1, 2));
      s.append(refusal_box({-2, -2, -2}, 5, 3, 3, false));
      ASSERT_EQ(volume_fixtures::open_or_misoriented_edges(s), 0);
      Molv3FxGrid g(s);
      const RefusalRun r = refusal_run(g, {"nqual=0", "mmsg=2"});
      ASSERT_EQ(r.status, 0) << r.out.err;
      // Nothing was left to the recovery nodes or the sub-grid fill.
      EXPECT_EQ(r.out.out.find("Boundary Recovery  : Candidate Points"), std::string::npos);
      EXPECT_EQ(r.out.out.find("Sub-Grid Creation"), std::string::npos);
      const volume_oracle::Grid v = g.oracle_view();
      EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
      // The grid's boundary: the output faces, each an element face, with
      // the input's nodes and IDs, enclosing the input's volume.
      ASSERT_EQ(g.nbface, s.nbface);
      volume_oracle::Surface out;
      out.nbface = g.nbface, out.inibf = g.inibf;
      EXPECT_TRUE(volume_oracle::match_faces(v, &out).ok());
      EXPECT_TRUE(std::equal(s.x.begin() + 3, s.x.end(), g.x + 3));
      std::map<INT_, INT_> ids_in, ids_out;
      for (INT_ f = 1; f <= s.nbface; ++f)
        ++ids_in[s.idibf[f]], ++ids_out[g.idibf[f]];
      EXPECT_EQ(ids_in, ids_out);
      Surface swapped = s;
      std::copy(g.inibf + 3, g.inibf + 3 * (g.nbface + 1), swapped.inibf.begin() + 3);
      EXPECT_EQ(volume_fixtures::open_or_misoriented_edges(swapped), 0);
      const double enclosed = volume_fixtures::enclosed_volume(s);
      ASSERT_GT(enclosed, 0.0);
      EXPECT_NEAR(volume_fixtures::enclosed_volume(swapped), enclosed, 1e-12 * enclosed);
      EXPECT_NEAR(volume_oracle::grid_volume(v), enclosed, 1e-9 * enclosed);
    }
  });
}
