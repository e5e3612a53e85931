// Source nodes: the spacing blend they add to the field and the check that
// removes sources too close to the grid. The source evaluator's state is
// process-wide, so those cases run in a child process.
#include "dftr2.h"
#include "molv2_internal.h"
#include "qtb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

int report(bool ok, const char *what, double got)
{
  if (!ok)
    std::fprintf(stderr, "%s: %.17g\n", what, got);
  return ok ? 0 : 1;
}

// One source of spacing 0.1 at the origin, cdfrsrc 1.2, cdfssrc 2, csrcw 0.8.
int blend_cases()
{
  std::vector<double> df{0, 0.1}, xy{0, 0, 0, 0};
  int bad = 0;
  if (molv2_src_eval_inl(0, 0, 10, 1, df.data(), nullptr, 1.0, 1.2, 2.0, 0.8, 0.0, 0.0, xy.data()) != 0)
    return 1;
  const double *sdf = nullptr, *smet = nullptr, *sxy = nullptr;
  QTB_Struct *bins = nullptr;
  molv2_src_eval_get_data(&sdf, &smet, &sxy, &bins);
  bad += report(sdf == df.data() && sxy == xy.data() && !smet && bins, "state", 0);

  struct Source {
    double x, expected; // source spacing at (x, 0)
  } const source[] = {{0.1, 0.1}, {1.2, 0.3}};
  for (const Source &c : source) {
    double s = -1.0, met[3];
    const int status =
        molv2_qtb_eval(0, 0, &s, met, nullptr, df.data(), 1.2, 2.0, c.x, 0.0, nullptr, xy.data(), bins);
    bad += report(status == 0 && std::fabs(s - c.expected) < 1e-12, "source spacing", s);
  }
  struct Blend {
    double local, x, expected;
  } const blend[] = {
      {1.0, 0.1, 0.28},  // inside the constant zone: 0.2 x 1 + 0.8 x 0.1
      {1.0, 1.2, 0.44},  // 0.2 x 1 + 0.8 x 0.3
      {0.1, 1.2, 0.12},  // growth capped at cdfrsrc x the local spacing
      {0.5, 100.0, 0.5}, // no source in reach: the local spacing stays
  };
  for (const Blend &c : blend) {
    double s = c.local;
    const int status = molv2_src_eval(&s, nullptr, nullptr, c.x, 0.0);
    bad += report(status == 0 && std::fabs(s - c.expected) < 1e-12, "blend", s);
  }
  molv2_src_eval_free();
  molv2_src_eval_get_data(&sdf, &smet, &sxy, &bins);
  bad += report(!sdf && !sxy && !bins, "released", 0);

  // The planar evaluator in source mode answers the blend.
  dftr2_register_src_eval(molv2_src_eval);
  dftr2_register_src_eval_inl(molv2_src_eval_inl);
  dftr2_register_src_eval_free(molv2_src_eval_free);
  INT_ mmet = 0, hint = 1;
  INT_ *neighbors = nullptr;
  if (dftr2_eval_inl(0, -2, &mmet, 0, 0, 10, 1, &neighbors, nullptr, nullptr, nullptr, nullptr, df.data(),
                     nullptr, xy.data(), 1.0, 1.2, 2.0, 0.8, 1e-8, 1e-12) != 0)
    return 1;
  double s = 1.0;
  const int status = dftr2_eval(&hint, &s, nullptr, nullptr, 1.2, 0.0);
  bad += report(status == 0 && std::fabs(s - 0.44) < 1e-12, "evaluator in source mode", s);
  dftr2_eval_free();
  return bad;
}

TEST(PlanarSources, SpacingBlend)
{
  EXPECT_EXIT(std::exit(blend_cases()), testing::ExitedWithCode(0), "");
}

// Grid nodes at the corners of the unit square with spacing 1; sources of
// spacing 0.2. cdfn 0.7: a source within 0.14 of a node goes, and so does
// one that no bin of the grid nodes reaches.
TEST(PlanarSources, CheckDeletesSourcesTooCloseOrOutOfReach)
{
  std::vector<double> node_df{0, 1, 1, 1, 1}, node_xy{0, 0, 0, 0, 1, 0, 1, 1, 0, 1};
  struct Case {
    std::vector<double> xy; // sources
    INT_ kept, msource;
    double first_x; // x of the first kept source
  } const cases[] = {
      {{0.5 * 0.7 * 0.2, 0.0, 0.5, 0.5, 10.0, 10.0}, 1, 1, 0.5},
      {{0.5 * 0.7 * 0.2, 0.0, 10.0, 10.0}, 0, 0, 0.0},
      {{0.5, 0.5, 0.2, 0.8}, 2, 1, 0.5},
  };
  for (const Case &c : cases) {
    INT_ n = static_cast<INT_>(c.xy.size() / 2), msource = 1;
    std::vector<double> df(static_cast<std::size_t>(n) + 1, 0.2), xy{0, 0};
    xy.insert(xy.end(), c.xy.begin(), c.xy.end());
    ASSERT_EQ(molv2_srcchk(0, 0, &msource, 4, 100, &n, 1.0, 0.7, node_df.data(), nullptr, node_xy.data(),
                           df.data(), nullptr, xy.data()),
              0);
    EXPECT_EQ(n, c.kept);
    EXPECT_EQ(msource, c.msource);
    if (c.kept > 0) {
      EXPECT_EQ(xy[2], c.first_x);
    }
  }
}

} // namespace
