// Whole runs with boundary layers on a wing-like body in a far-field box:
// the layers' top round the sharp trailing edge and the tetrahedra that
// meet it there.
#include "bl_fixtures.h"
#include "bl_run.h"
#include "ug_param_test_util.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{

// The wing in its box meshed with layers of first spacing 0.001 and
// thickness 0.03 and tetrahedra beyond; fails unless the run succeeds and
// leaves a valid grid whose boundary is the input surface (the volume
// mesher may swap the diagonal of two input faces that lie in one plane).
void mesh_wing(const volume_fixtures::Surface &s, BlRunGrid &g, BlRunLines &lines)
{
  ASSERT_EQ(volume_fixtures::open_or_misoriented_edges(s), 0);
  BlRunDir dir;
  ASSERT_EQ(bl_run_volume(
                g, {"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "-blds", "1e-3", "deldef=0.03", "mmsg=2"}, dir),
            0)
      << lines.dump();
  volume_oracle::Grid grid{g.nnode,   g.x,       g.nelem,   g.iniel,   g.nelemc5,
                           g.inielc5, g.nelemc6, g.inielc6, g.nelemc8, g.inielc8};
  volume_oracle::Surface in{g.nbface, g.inibf, 0, nullptr, g.idibf};
  EXPECT_EQ(volume_oracle::nonpositive_elements(grid, 0.0), 0);
  const volume_oracle::FaceReport faces = volume_oracle::match_faces(grid, &in);
  EXPECT_TRUE(faces.ok()) << faces.overused << " " << faces.same_orientation << " " << faces.open << " "
                          << faces.input_unmatched << " " << faces.input_misoriented;
  const double enclosed = volume_oracle::surface_volume(in, g.x);
  EXPECT_NEAR(volume_oracle::grid_volume_split(grid), enclosed, 1e-9 * std::abs(enclosed));
  EXPECT_EQ(volume_oracle::unused_nodes(grid), 0);
}

using wing_top_vec = std::array<double, 3>;

wing_top_vec wing_top_at(const double *x, INT_ n)
{
  return {x[3 * n], x[3 * n + 1], x[3 * n + 2]};
}

// The smallest corner angle of a triangle, in degrees.
double wing_top_smallest_angle(const wing_top_vec &a, const wing_top_vec &b, const wing_top_vec &c)
{
  const auto corner = [](const wing_top_vec &p, const wing_top_vec &q, const wing_top_vec &r) {
    double u[3], v[3];
    for (int k = 0; k < 3; ++k) {
      u[k] = q[k] - p[k];
      v[k] = r[k] - p[k];
    }
    const double d = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const double l =
        std::sqrt((u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    return std::acos(std::clamp(d / l, -1.0, 1.0)) * 180.0 / M_PI;
  };
  return std::min({corner(a, b, c), corner(b, c, a), corner(c, a, b)});
}

// Distance from p to the segment from a to b.
double wing_top_distance(const wing_top_vec &p, const wing_top_vec &a, const wing_top_vec &b)
{
  double ab[3], ap[3];
  for (int k = 0; k < 3; ++k) {
    ab[k] = b[k] - a[k];
    ap[k] = p[k] - a[k];
  }
  const double t = std::clamp((ab[0] * ap[0] + ab[1] * ap[1] + ab[2] * ap[2]) /
                                  (ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2]),
                              0.0, 1.0);
  double d = 0.0;
  for (int k = 0; k < 3; ++k)
    d += (ap[k] - t * ab[k]) * (ap[k] - t * ab[k]);
  return std::sqrt(d);
}

TEST(Kibo3WingLayers, TetrahedraNextToTheLayersKeepTheirAngles)
{
  // Layers of first spacing 0.001 and thickness 0.03 on a tapered, swept
  // wing with a sharp trailing edge. Where the layers end at the trailing
  // edge the tetrahedra on their top were left with angles down to 7.5
  // degrees, and an interior node caught between two thin faces of the
  // layers' top that meet at a sharp angle kept two of them near 9.5, and
  // where the top rounds the edge evenly a node held by several of its thin
  // faces kept seven near 13.6; with the defaults every tetrahedron with a
  // node off the layers' top and the box stays above 15 degrees and below
  // 165 (the nodes of the thin elements there move even where a largest
  // angle has to grow, thin faces next to such a node get apex nodes of
  // their own, and a node that thin faces pull different ways is split
  // along one of its edges). Those whose
  // four nodes all lie there cannot change without changing that surface:
  // the quality phase reports how many are flat.
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::wing_in_box();
    BlRunGrid g(s);
    BlRunLines lines;
    ASSERT_NO_FATAL_FAILURE(mesh_wing(s, g, lines));
    // The layer elements come first; the volume mesher's boundary is the
    // layers' top and the box: the nodes of layer elements and input nodes.
    ASSERT_GT(g.nbl, 0);
    ASSERT_GT(g.nelem, g.nbl);
    std::vector<char> fixed(static_cast<std::size_t>(g.nnode) + 1, 0);
    for (INT_ e = 1; e <= g.nbl; ++e)
      for (int k = 0; k < 4; ++k)
        fixed[static_cast<std::size_t>(g.iniel[4 * e + k])] = 1;
    std::fill(fixed.begin(), fixed.begin() + s.nnode + 1, 1);
    double low = 180, high = 0;
    INT_ on_top = 0;
    for (INT_ e = g.nbl + 1; e <= g.nelem; ++e) {
      const INT_ *n = g.iniel + 4 * e;
      const auto q = volume_oracle::tet_quality(1, n - 4, g.x);
      if (fixed[n[0]] && fixed[n[1]] && fixed[n[2]] && fixed[n[3]]) {
        on_top += q.dihedral_min < 15.0 || q.dihedral_max > 165.0;
        continue;
      }
      low = std::min(low, q.dihedral_min);
      high = std::max(high, q.dihedral_max);
    }
    EXPECT_GE(low, 15.0);
    EXPECT_LE(high, 165.0);
    // The apex nodes' elements are more than those they replace and less
    // round than the grid's mean; the nodes the closing step made or moved
    // go where their elements are roundest, which leaves the tetrahedra
    // rounder on the whole than before any of it (mean radius ratio 0.7501).
    const auto all = volume_oracle::tet_quality(g.nelem - g.nbl, g.iniel + 4 * g.nbl, g.x);
    EXPECT_GE(all.ratio_mean, 0.751);
    const std::string line = ug_sprintf("Surface-Slivers    : Elements          =%10i", int(on_top));
    EXPECT_EQ(on_top > 0, lines.has_out(line)) << lines.dump();
  });
}

TEST(Kibo3WingTop, FacesRoundTheTrailingEdgeAreNoSlivers)
{
  // The wing's section has a 16-degree trailing-edge wedge, and the faces
  // of its surface there are long strips along the span (chordwise spacing
  // down to 0.005 beside spanwise 0.25). The layers' directions fan round the
  // edge; smoothed without limit, the directions of the nodes beside the
  // edge leaned over towards it, their top nodes crowded round it, and where
  // the edge meets the root and the tip the layer checks stopped nodes and
  // the layers ended ragged: faces of the top down to 2.4 degrees, thinner
  // than the body's beneath them. The top nodes now share the way round the
  // edge and every node grows all its layers there.
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::wing_in_box();
    BlRunGrid g(s);
    BlRunLines lines;
    ASSERT_NO_FATAL_FAILURE(mesh_wing(s, g, lines));
    // The layers' top: the faces of the tetrahedra beyond the layers that
    // no second tetrahedron shares and that are not the box's.
    ASSERT_GT(g.nbl, 0);
    std::map<std::array<INT_, 3>, int> uses;
    for (INT_ e = g.nbl + 1; e <= g.nelem; ++e) {
      const INT_ *n = g.iniel + 4 * e;
      static const int side[4][3] = {{0, 1, 2}, {1, 0, 3}, {2, 3, 0}, {3, 2, 1}};
      for (const auto &t : side) {
        std::array<INT_, 3> key{n[t[0]], n[t[1]], n[t[2]]};
        std::sort(key.begin(), key.end());
        ++uses[key];
      }
    }
    const auto on_box = [&](INT_ v) {
      const wing_top_vec p = wing_top_at(g.x, v);
      return std::abs(p[0] + 2) < 1e-9 || std::abs(p[0] - 4) < 1e-9 || std::abs(p[1] + 2) < 1e-9 ||
             std::abs(p[1] - 4) < 1e-9 || std::abs(std::abs(p[2]) - 3) < 1e-9;
    };
    // The trailing edge from the root's (1, 0, 0) to the tip's.
    const wing_top_vec root{1.0, 0.0, 0.0}, tip{0.3 * 1.5 + 0.5, 1.5, 0.0};
    double smallest = 180.0;
    INT_ near_edge = 0;
    for (const auto &[key, count] : uses) {
      if (count != 1 || (on_box(key[0]) && on_box(key[1]) && on_box(key[2])))
        continue;
      const wing_top_vec a = wing_top_at(g.x, key[0]), b = wing_top_at(g.x, key[1]),
                         c = wing_top_at(g.x, key[2]);
      const wing_top_vec centre{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
      if (wing_top_distance(centre, root, tip) > 0.15)
        continue;
      ++near_edge;
      smallest = std::min(smallest, wing_top_smallest_angle(a, b, c));
    }
    EXPECT_GT(near_edge, 100);
    EXPECT_GE(smallest, 6.0);
  });
}

} // namespace
