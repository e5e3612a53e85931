// The result lines of kadu_demo on states written with known forces: one
// drag total per state (the wave drag of an inviscid state; the wake plus
// the wave drag of a viscous one, split into friction and pressure) and
// the mark of a state whose last run did not converge.

#include "kadu_naca_fixture.h"
#include "kadu_run.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

#ifdef KADU_DEMO_EXE
struct DemoState {
  const char *name;
  double reyn;               // 0: inviscid
  double cdp, cdw, cdv, cdf; // coefficients written as forces
  int lconv;                 // -1 converged, 0 not
  const char *drag;          // the drag part of the line
  bool marked;               // the line ends in "not converged"
};

const DemoState demo_states[] = {
    // The surface pressures and the wave drag measure the same drag of a
    // transonic inviscid state: the total is the wave drag alone.
    {"transonic inviscid", 0.0, 0.0731, 0.0735, 0.0, 0.0, -1,
     "CD 0.07350 (friction 0.00000, pressure 0.07350)", false},
    {"subsonic inviscid", 0.0, -0.0010, 0.0, 0.0, 0.0, -1, "CD 0.00000 (friction 0.00000, pressure 0.00000)",
     false},
    {"viscous", 6e6, 0.0050, 0.0010, 0.0060, 0.0040, -1, "CD 0.00700 (friction 0.00400, pressure 0.00300)",
     false},
    {"unconverged viscous", 6e6, 0.0050, 0.0010, 0.0060, 0.0040, 0,
     "CD 0.00700 (friction 0.00400, pressure 0.00300)", true},
    {"unconverged inviscid", 0.0, 0.0731, 0.0735, 0.0, 0.0, 0,
     "CD 0.07350 (friction 0.00000, pressure 0.07350)", true},
};
#endif

TEST(KaduDemoLines, OneDragTotalAndTheUnconvergedMark)
{
#ifndef KADU_DEMO_EXE
  GTEST_SKIP() << "kadu_demo is not built";
#else
  for (const DemoState &d : demo_states) {
    SCOPED_TRACE(d.name);
    ASSERT_TRUE(fill_naca_state(41, 8, 2.0, 0.73, d.reyn));
    const double q = 0.5 * RHOINF * QINF * QINF;
    ASSERT_GT(q, 0.0);
    stats.RSTATE(44) = 0.5 * q; // lift
    stats.RSTATE(45) = d.cdp * q;
    stats.RSTATE(47) = d.cdw * q;
    stats.RSTATE(48) = d.cdv * q;
    stats.RSTATE(49) = d.cdf * q;
    stati.ISTATE(7) = d.reyn > 0.0 ? 1 : 0; // the boundary layer has been computed
    LCONV() = d.lconv;
    const std::string file = scratch("kdat");
    ASSERT_EQ(output(1, file), AF_OK);
    const RunResult r = spawn_program(KADU_DEMO_EXE, {file}, "/dev/null", scratch("out"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("  CL 0.5000  " + std::string(d.drag) + "  CM "), std::string::npos) << r.out;
    const std::string mark = "  not converged\n";
    const bool marked =
        r.out.size() >= mark.size() && r.out.compare(r.out.size() - mark.size(), mark.size(), mark) == 0;
    EXPECT_EQ(marked, d.marked) << r.out;
  }
#endif
}

} // namespace
