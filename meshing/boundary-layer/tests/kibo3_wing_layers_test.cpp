// A whole run with boundary layers on a wing-like body in a far-field box:
// the tetrahedra that meet the layers' top along the sharp trailing edge.
#include "bl_fixtures.h"
#include "bl_run.h"
#include "ug_param_test_util.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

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
    ASSERT_EQ(volume_fixtures::open_or_misoriented_edges(s), 0);
    BlRunDir dir;
    BlRunGrid g(s);
    BlRunLines lines;
    ASSERT_EQ(
        bl_run_volume(g, {"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "-blds", "1e-3", "deldef=0.03", "mmsg=2"},
                      dir),
        0)
        << lines.dump();
    volume_oracle::Grid grid{g.nnode,   g.x,       g.nelem,   g.iniel,   g.nelemc5,
                             g.inielc5, g.nelemc6, g.inielc6, g.nelemc8, g.inielc8};
    // The faces the run returns: the volume mesher may swap the diagonal
    // of two input faces that lie in one plane.
    volume_oracle::Surface in{g.nbface, g.inibf, 0, nullptr, g.idibf};
    EXPECT_EQ(volume_oracle::nonpositive_elements(grid, 0.0), 0);
    const volume_oracle::FaceReport faces = volume_oracle::match_faces(grid, &in);
    EXPECT_TRUE(faces.ok()) << faces.overused << " " << faces.same_orientation << " " << faces.open << " "
                            << faces.input_unmatched << " " << faces.input_misoriented;
    const double enclosed = volume_oracle::surface_volume(in, g.x);
    EXPECT_NEAR(volume_oracle::grid_volume_split(grid), enclosed, 1e-9 * std::abs(enclosed));
    EXPECT_EQ(volume_oracle::unused_nodes(grid), 0);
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

} // namespace
