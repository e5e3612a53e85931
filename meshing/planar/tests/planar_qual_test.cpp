// The whole planar mesher through its entry point: field points, smoothing
// and reconnection, quads and isolated edges. Each case runs in a child
// process (process-wide evaluator and message state).
#include "molv2_internal.h"
#include "planar_caller.h"
#include "planar_fixtures.h"
#include "planar_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using planar_caller::Caller;
using planar_fixtures::Domain;

namespace
{

// Meshes four planar domains, each once as triangles and once with -quad, and judges the finished
// grids by their geometry. whole_mesher uses a new Caller for each run, quad_oracle checks the
// quads and then the tiling, and qual_report turns each verdict into 0 or 1, so failures add up
// while later cases still run. The sum decides the exit status of the child process, which the
// test expects to be 0.
int qual_report(bool ok, const std::string &what)
{
  if (!ok)
    std::fprintf(stderr, "%s\n", what.c_str());
  return ok ? 0 : 1;
}

// Quads counter-clockwise and convex; the triangles plus each quad split
// along a diagonal tile the domain on its boundary.
std::string quad_oracle(const Caller &c, const Domain &d, double *qmin, double *qmax)
{
  // Rows are numbered from 1, so the unused row 0 is copied too and the halves of the quads start
  // at row ntria + 1.
  std::vector<INT_> t(c.tria, c.tria + 3 * (c.ntria + 1));
  *qmin = 180.0, *qmax = 0.0;
  for (INT_ q = 1; q <= c.nquad; ++q) {
    const INT_ *n = c.quad + 4 * q;
    for (int k = 0; k < 4; ++k) {
      const INT_ p = n[k], a = n[(k + 1) % 4], b = n[(k + 3) % 4];
      // Written as a negation so that a NaN area fails as well.
      if (!(planar_oracle::area2(c.xy, p, a, b) > 0.0))
        return "quad " + std::to_string(q) + " not convex and counter-clockwise";
      const double ux = c.xy[2 * a] - c.xy[2 * p], uy = c.xy[2 * a + 1] - c.xy[2 * p + 1];
      const double vx = c.xy[2 * b] - c.xy[2 * p], vy = c.xy[2 * b + 1] - c.xy[2 * p + 1];
      // Corner angle from cross and dot product: edges (1, 0) and (0, 1) give atan2(1, 0), which
      // is 90 degrees.
      const double ang = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy) * 180.0 / M_PI;
      *qmin = std::min(*qmin, ang), *qmax = std::max(*qmax, ang);
    }
    t.insert(t.end(), {n[0], n[1], n[2], n[0], n[2], n[3]});
  }
  Caller &m = const_cast<Caller &>(c);
  // t ends with this call, so pointer and count must be put back before returning, or c would
  // point at freed storage.
  INT_ *saved = m.tria;
  const INT_ ntria = m.ntria;
  m.tria = t.data(), m.ntria = ntria + 2 * c.nquad;
  const std::string bad = m.oracle(d);
  m.tria = saved, m.ntria = ntria;
  return bad;
}

int whole_mesher()
{
  const std::vector<Domain> domains = {planar_fixtures::square(20), planar_fixtures::l_shape(),
                                       planar_fixtures::square_with_hole(), planar_fixtures::annulus()};
  int failures = 0;
  for (const Domain &d : domains)
    for (int quad = 0; quad < 2; ++quad) {
      Caller c(d);
      std::vector<std::string> words{"mmsg=0"};
      if (quad)
        words.push_back("-quad");
      const std::string what = d.name + (quad ? " -quad" : "");
      const int st = c.run(words);
      if (st != 0) {
        failures += qual_report(false, what + ": status " + std::to_string(st));
        continue;
      }
      double lo = 0, hi = 0, qmin = 0, qmax = 0;
      const std::string bad = quad_oracle(c, d, &qmin, &qmax);
      failures += qual_report(bad.empty(), what + ": " + bad);
      planar_oracle::angles({c.ntria, c.nnode, c.tria, c.xy}, &lo, &hi);
      // The 25 degree floor applies to the pure triangle run; with -quad the demand is at least
      // one quad.
      if (!quad)
        failures += qual_report(lo >= 25.0, what + ": smallest angle " + std::to_string(lo));
      else
        failures += qual_report(c.nquad > 0, what + ": no quads");
    }
  return failures == 0 ? 0 : 1;
}

} // namespace

TEST(PlanarQuality, WholeMesherOnEveryDomain)
{
  EXPECT_EXIT(std::exit(whole_mesher()), testing::ExitedWithCode(0), "");
}
