// The layers' top round the sharp trailing edge of a wing-like body: its
// faces, which the tetrahedra beyond the layers take as their boundary.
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
    ASSERT_EQ(volume_fixtures::open_or_misoriented_edges(s), 0);
    BlRunDir dir;
    BlRunGrid g(s);
    BlRunLines lines;
    ASSERT_EQ(
        bl_run_volume(g, {"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "-blds", "1e-3", "deldef=0.03", "mmsg=2"},
                      dir),
        0)
        << lines.dump();
    // A valid grid whose boundary is the input surface.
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
