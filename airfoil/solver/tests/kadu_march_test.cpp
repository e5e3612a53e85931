// The boundary-layer march on flat plates with a prescribed edge velocity:
// laminar similarity, envelope transition, turbulent skin friction, forced
// transition, the trailing-edge hand-over, MODE 2 restarts, the inverse
// switch and the failure restart.

#include "af_test_util.h"
#include "kadu_march.h"
#include "kadu_march_internal.h"
#include "kadu_osmap.h"
#include "kadu_plate_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

// No amplification table: every full e^n rate is zero.
void no_table()
{
  unsetenv("KADU_OSMAP");
  osmap_reset("no-such-directory/osmap.bin");
}

double skin_friction(int i, int s = 1)
{
  double ue = UEDGE(i, s);
  return TAUW(i, s) / (0.5 * plate_rho(ue) * ue * ue);
}

// Runs a MODE 1 march on the plate and returns what it printed.
std::string march(const Plate &p, int mode = 1)
{
  fill_plate(p);
  Terminal term;
  EXPECT_EQ(mrchbl(mode), AF_OK);
  return term.output();
}

TEST(March, LaminarSimilarityOnPlates)
{
  no_table();
  struct Case {
    double m, th, h, cf; // similarity values of the closures
    double re;
  };
  const Case cases[] = {{0.0, 0.666, 2.568, 0.666, 1.0e9}, {1.0 / 3.0, 0.428, 2.304, 1.514, 1.0e8}};
  for (const Case &c : cases) {
    Plate p;
    p.m = c.m;
    p.re = c.re;
    if (c.m > 0.0)
      p.ue = [](double x) { return 0.01 * std::cbrt(x); };
    march(p);
    int checked = 0;
    for (int i = 2; i <= p.n; ++i) {
      double rex = plate_rex(p, i);
      if (c.m == 0.0 && (rex < 2.0e5 || rex > 2.0e6))
        continue;
      if (c.m > 0.0 && c11.XI(i, 1) < 0.02)
        continue;
      ++checked;
      double x = c11.XI(i, 1), sr = std::sqrt(rex);
      EXPECT_NEAR(THETA(i, 1) * sr / x, c.th, 0.01 * c.th) << "m " << c.m << " i " << i;
      EXPECT_NEAR(DSTAR(i, 1) / THETA(i, 1), c.h, 0.01 * c.h) << "m " << c.m << " i " << i;
      EXPECT_NEAR(skin_friction(i) * sr, c.cf, 0.01 * c.cf) << "m " << c.m << " i " << i;
    }
    EXPECT_GT(checked, 20);
  }
}

} // namespace
