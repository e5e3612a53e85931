// Whole runs of the mesher through the field-point phase (quality
// improvement off): closed surfaces come out as valid tetrahedral grids with
// their boundary unchanged, their volume kept and their edges at the spacing
// the boundary asks for.
#include "molv3_internal.h"
#include "molv3_run_fixture.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Mean length of the edges with an interior node, as a ratio to the mean
// spacing of their ends; and the mean absolute length.
struct FgrunEdges {
  double ratio = 0.0, length = 0.0;
};

FgrunEdges fgrun_edges(const Molv3FxGrid &g, INT_ nnodeb, double h)
{
  std::set<std::pair<INT_, INT_>> edges;
  for (INT_ e = 1; e <= g.nelem; ++e)
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        INT_ a = g.iniel[4 * e + i], b = g.iniel[4 * e + j];
        if (a > b)
          std::swap(a, b);
        if (b > nnodeb)
          edges.insert({a, b});
      }
  FgrunEdges r;
  for (const auto &[a, b] : edges) {
    const double *x = g.x;
    const double d =
        std::hypot(x[3 * a] - x[3 * b], x[3 * a + 1] - x[3 * b + 1], x[3 * a + 2] - x[3 * b + 2]);
    r.length += d / edges.size();
    r.ratio += d / h / edges.size();
  }
  return r;
}

// Runs the mesher on s with every face frozen and checks the oracle's
// verdict: every tetrahedron positive, every face of the input a face of the
// grid and the boundary the input face for face, the boundary nodes where
// they were (boundary insertion may leave a node a few round-offs away when
// an element keeps it from going back all the way), the volume kept. *h (may
// be null) gets the mean spacing of the boundary nodes. False when the run
// failed.
bool fgrun_valid(Molv3FxGrid &g, const volume_fixtures::Surface &s, std::vector<std::string> words, double *h)
{
  for (INT_ f = 1; f <= g.nbface; ++f)
    g.irfibf[f] = 7;
  words.push_back("msave_df=1");
  const int rc = g.run(words);
  INT_ *ieliel = nullptr;
  double *df = nullptr, *met = nullptr;
  molv3_save_ieliel_get(&ieliel, &df, &met);
  if (h) {
    *h = 0.0;
    for (INT_ n = 1; df && n <= s.nnode; ++n)
      *h += df[n] / s.nnode;
  }
  molv3_save_ieliel_free();
  EXPECT_EQ(rc, 0);
  if (rc != 0)
    return false;
  const volume_oracle::Grid v = g.oracle_view();
  EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
  volume_oracle::Surface os;
  os.nbface = s.nbface, os.inibf = s.inibf.data();
  EXPECT_TRUE(volume_oracle::match_faces(v, &os).ok());
  EXPECT_EQ(g.nbface, s.nbface);
  EXPECT_TRUE(volume_oracle::boundary_equal(s.nbface, s.inibf.data(), s.idibf.data(), g.inibf, g.idibf,
                                            s.nnode, g.x, g.x));
  double extent = 0.0, moved = 0.0;
  for (INT_ i = 3; i < 3 * (s.nnode + 1); ++i) {
    extent = std::max(extent, std::fabs(s.x[i]));
    moved = std::max(moved, std::fabs(g.x[i] - s.x[i]));
  }
  EXPECT_LE(moved, 1e-12 * extent);
  EXPECT_EQ(volume_oracle::unused_nodes(v), 0);
  const double vol = volume_fixtures::enclosed_volume(s);
  EXPECT_NEAR(volume_oracle::grid_volume(v), vol, 1e-9 * vol);
  return true;
}

} // namespace

// The cube [0, 1]^3 at boundary spacing 0.1 (the boundary nodes' spacing, the
// mean of their edges, is h): interior edges near h and about as many
// tetrahedra as regular ones of edge h would need (6 sqrt 2 V / h^3). A pass
// rule that stops early leaves long edges and few elements; one that floods
// the domain, short edges and many.
TEST(FieldPointRuns, CubeReachesItsSpacingWithEveryPlacement)
{
  const volume_fixtures::Surface s = volume_fixtures::cube(10, 0.1);
  for (const char *mpp : {"mpp=1", "mpp=2", "mpp=3"}) {
    SCOPED_TRACE(mpp);
    Molv3FxGrid g(s);
    double h = 0.0;
    if (!fgrun_valid(g, s, {mpp, "nqual=0"}, &h))
      continue;
    ASSERT_GT(h, 0.1);
    ASSERT_LT(h, 0.15);
    EXPECT_NEAR(fgrun_edges(g, s.nnode, h).length, h, 0.25 * h);
    const double ideal = 6.0 * std::sqrt(2.0) / (h * h * h);
    EXPECT_GT(g.nelem, ideal / 2.0);
    EXPECT_LT(g.nelem, ideal * 2.0);
  }
}

TEST(FieldPointRuns, ClosedSurfacesBecomeValidGrids)
{
  struct Case {
    const char *what;
    volume_fixtures::Surface s;
  };
  const Case cases[] = {
      {"sphere in a box", volume_fixtures::sphere_in_box(2, 4)},
      {"two spheres in a box", volume_fixtures::two_spheres_in_a_box(2)},
      {"L-shaped body", volume_fixtures::l_shaped_body()},
  };
  for (const Case &c : cases)
    for (const char *mpp : {"mpp=1", "mpp=2", "mpp=3"}) {
      SCOPED_TRACE(std::string(c.what) + " " + mpp);
      Molv3FxGrid g(c.s);
      (void)fgrun_valid(g, c.s, {mpp, "nqual=0"}, nullptr);
    }
}

// No generation: the grid of the initial phase as it was.
TEST(FieldPointRuns, NoGenerationKeepsTheInitialGrid)
{
  const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 2);
  Molv3FxGrid a(s), b(s);
  ASSERT_EQ(a.run({"ngen=0", "nqual=0"}), 0);
  ASSERT_EQ(b.run({"ngen=1", "nqual=0"}), 0);
  EXPECT_EQ(a.nnode, s.nnode);
  EXPECT_GT(b.nnode, a.nnode);
  EXPECT_GT(b.nelem, a.nelem);
}

// The initial grid of the cube [0, 1]^3 at boundary spacing 1/16 holds
// near-flat elements that no field-point pass made. The first pass checks
// the whole grid, finds them and sends the 4-4 reconnection over the active
// elements of poor angle, which mends them: after one pass none is left
// (a check of the pass's own elements alone never sees them, and one stays
// flat), and the smallest dihedral angle is a few degrees.
TEST(FieldPointRuns, FirstPassMendsTheNearFlatElementsOfTheInitialGrid)
{
  const volume_fixtures::Surface s = volume_fixtures::cube(16, 1.0 / 16);
  Molv3FxGrid initial(s), g(s);
  ASSERT_EQ(initial.run({"ngen=0", "nqual=0"}), 0);
  volume_oracle::Grid v0;
  v0.nnode = initial.nnode, v0.x = initial.x, v0.ntet = initial.nelem, v0.tet = initial.iniel;
  ASSERT_GT(volume_oracle::nonpositive_elements(v0, 1e-9), 0);
  ASSERT_TRUE(fgrun_valid(g, s, {"ngen=1", "minlpp=0", "nqual=0"}, nullptr));
  const volume_oracle::Grid v = g.oracle_view();
  EXPECT_GT(g.nnode, s.nnode);
  EXPECT_EQ(volume_oracle::nonpositive_elements(v, 1e-9), 0);
  EXPECT_GT(volume_oracle::tet_quality(g.nelem, g.iniel, g.x).dihedral_min, 1.0);
}
