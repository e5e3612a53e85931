// Field points in a far field: a small body at a fine spacing inside a box
// whose faces ask for a spacing 20 times coarser. The fill must follow the
// spacing field (fine at the body, coarse at the box) and not the body's
// spacing everywhere: as many tetrahedra as the nodes' spacing asks for, the
// elements near the box as large as its faces, the node spacings within the
// range the boundary gives.
#include "molv3_internal.h"
#include "molv3_run_fixture.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

// Measures of a grid against its node spacing df.
struct FfarMeasure {
  double estimate = 0.0; // sum over elements of V 6 sqrt 2 / s^3, s the mean spacing of its nodes
  double outer = 0.0;    // mean edge length of elements whose centroid lies within `shell` of the box
};

FfarMeasure ffar_measure(const Molv3FxGrid &g, const double *df, double L, double shell)
{
  FfarMeasure m;
  double sum = 0.0, count = 0.0;
  for (INT_ e = 1; e <= g.nelem; ++e) {
    const INT_ *t = &g.iniel[4 * e];
    const double *p[4] = {&g.x[3 * t[0]], &g.x[3 * t[1]], &g.x[3 * t[2]], &g.x[3 * t[3]]};
    double u[3], v[3], w[3], c[3];
    for (int k = 0; k < 3; ++k) {
      u[k] = p[1][k] - p[0][k], v[k] = p[2][k] - p[0][k], w[k] = p[3][k] - p[0][k];
      c[k] = (p[0][k] + p[1][k] + p[2][k] + p[3][k]) / 4.0;
    }
    const double vol = std::fabs(u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                                 u[2] * (v[0] * w[1] - v[1] * w[0])) /
                       6.0;
    const double s = (df[t[0]] + df[t[1]] + df[t[2]] + df[t[3]]) / 4.0;
    m.estimate += vol * 6.0 * std::sqrt(2.0) / (s * s * s);
    if (std::max({std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2])}) < L - shell)
      continue;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        sum += std::hypot(p[i][0] - p[j][0], p[i][1] - p[j][1], p[i][2] - p[j][2]);
        count += 1.0;
      }
  }
  m.outer = count > 0.0 ? sum / count : 0.0;
  return m;
}

} // namespace

TEST(FieldPointFarField, CoarseFacesGiveACoarseFill)
{
  struct Case {
    int n;
    double h, L;
    int nb;
  };
  // Body spacing h, box faces 2 L / nb, 20 times coarser, 10 and 12.5 away.
  const Case cases[] = {{4, 0.25, 10.0, 4}, {4, 0.25, 12.5, 5}};
  for (const Case &c : cases)
    for (const char *mpp : {"mpp=2", "mpp=3"})
      for (const bool node_check : {false, true}) {
        const double face = 2.0 * c.L / c.nb;
        SCOPED_TRACE(std::string(mpp) + (node_check ? " mfchkn=1" : "") + " box face spacing " +
                     std::to_string(face));
        const volume_fixtures::Surface s = volume_fixtures::cube_in_far_field(c.n, c.h, c.L, c.nb);
        Molv3FxGrid g(s);
        for (INT_ f = 1; f <= g.nbface; ++f)
          g.irfibf[f] = 7;
        ASSERT_EQ(g.run({mpp, "nqual=0", "msave_df=1", node_check ? "mfchkn=1" : "mfchkn=0"}), 0);
        INT_ *ieliel = nullptr;
        double *df = nullptr, *met = nullptr;
        molv3_save_ieliel_get(&ieliel, &df, &met);
        ASSERT_NE(df, nullptr);

        const volume_oracle::Grid v = g.oracle_view();
        EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
        const double vol = volume_fixtures::enclosed_volume(s);
        EXPECT_NEAR(volume_oracle::grid_volume(v), vol, 1e-9 * vol);

        // No node coarser than the box's. No node finer than the body's own
        // edges (the boundary's node spacing is an average over longer
        // diagonals too) once candidates are kept clear of every existing
        // node. Without that check a candidate is only kept clear of the
        // nodes of the element it lands in, so it may land next to a node of
        // a neighbouring element; a front face through both is then short,
        // and a node advanced from it takes a spacing of cdfr^2 / 3 of that
        // face's perimeter (the quality pass deletes such pairs later). There
        // only a positive spacing is promised.
        const double floor = node_check ? 0.9 * c.h : 0.0;
        const double bmin = *std::min_element(df + 1, df + s.nnode + 1);
        const double bmax = *std::max_element(df + 1, df + s.nnode + 1);
        EXPECT_GT(bmax, 10.0 * bmin);
        INT_ outside = 0;
        for (INT_ i = s.nnode + 1; i <= g.nnode; ++i)
          if (!(df[i] > floor) || df[i] > 1.01 * bmax) {
            ++outside;
            ADD_FAILURE() << "node " << i << " spacing " << df[i] << " outside " << floor << " to " << bmax;
          }
        EXPECT_EQ(outside, 0);

        // As many elements as the spacing asks for, and far fewer than a fill
        // at the body's spacing.
        const FfarMeasure m = ffar_measure(g, df, c.L, face);
        EXPECT_GT(g.nelem, m.estimate / 2.0);
        EXPECT_LT(g.nelem, m.estimate * 2.0);
        EXPECT_LT(g.nelem, vol * 6.0 * std::sqrt(2.0) / (c.h * c.h * c.h) / 100.0);
        // Near the box the elements are as large as its faces.
        EXPECT_GT(m.outer, face / 1.5);
        EXPECT_LT(m.outer, face * 1.5);
        molv3_save_ieliel_free();
      }
}
