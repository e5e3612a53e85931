// Quality re-generation on a ball grid full of slivers: the early returns,
// the regions refused for their boundary size, and inner runs that fail
// leaving the grid as it was, with the message channels back on.
#include "molv3_internal.h"
#include "molv3_quality_fixtures.h"
#include "ru3_surf.h"
#include "ug_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using initial_fixtures::HullRun;
using quality_fixtures::QualitySnapshot;

// The re-generation phase on r's grid with the given option words.
struct QrgRun {
  UG_Param_Struct *param = nullptr;
  MOLV3_Work_Struct *work = nullptr;
  int status = -1;
  QrgRun(HullRun &r, const std::string &words, INT_ mmsg)
  {
    INT_ argc = 0;
    char **argv = nullptr;
    if (ug_add_list_arg(words.c_str(), &argc, &argv) == 0 && molv3_setup_param(0, argc, argv, &param) == 0)
      status = molv3_qrgen(mmsg, r.gg, &work, param);
    ug_free_argv(argv);
  }
  ~QrgRun()
  {
    molv3_free_work(1, work);
    ug_free_param(param);
  }
  QrgRun(const QrgRun &) = delete;
  QrgRun &operator=(const QrgRun &) = delete;
};

bool qrg_same(const QualitySnapshot &a, const MOLV3_GG_Struct &g)
{
  return a.nelem == g.nelem && a.nnode == g.nnode && std::equal(a.iniel.begin(), a.iniel.end(), g.iniel) &&
         std::equal(a.ieliel.begin(), a.ieliel.end(), g.ieliel) && std::equal(a.x.begin(), a.x.end(), g.x);
}

INT_ qrg_count(const fixtures::CapturedLines &lines, const std::string &prefix)
{
  const auto &m = lines.messages();
  return std::count_if(m.begin(), m.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
}

} // namespace

TEST(QualityRegen, ReturnsAtOnceWithAMetricOrAGoodGrid)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 150), 0);
  const QualitySnapshot before(*r.gg);
  const double worst = volume_oracle::tet_quality(r.gg->nelem, r.gg->iniel, r.gg->x).dihedral_max;
  ASSERT_LT(worst, 179.9);
  struct Case {
    const char *what;
    std::string words;
  };
  const Case cases[] = {
      {"metric space", "mmet=1"},
      {"switched off", "mqrgen=0"},
      {"no element above the angle", ug_sprintf("angqrgen=%.6f", std::min(179.9, worst + 1e-3))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::CapturedLines lines;
    QrgRun run(r, c.words, 2);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.work, nullptr);
    EXPECT_TRUE(lines.messages().empty());
    EXPECT_TRUE(qrg_same(before, *r.gg));
  }
}

TEST(QualityRegen, RegionsWithTooManyBoundaryFacesAreRejected)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 150), 0);
  const QualitySnapshot before(*r.gg);
  fixtures::CapturedLines lines;
  QrgRun run(r, "nbfmqrgen=2 nqrgen=1", 2);
  EXPECT_EQ(run.status, 0);
  EXPECT_GT(qrg_count(lines, "Quality Re-Gen     : REJECTED B-Faces  ="), 0);
  EXPECT_EQ(qrg_count(lines, "Quality Re-Gen     : Iteration         ="), 1);
  EXPECT_GE(qrg_count(lines, "Low-Qual Elem. Flag: Level, Elements   ="), 2);
  EXPECT_EQ(qrg_count(lines, "Quality Re-Gen     : ACCEPTED"), 0);
  EXPECT_TRUE(qrg_same(before, *r.gg));
}

TEST(QualityRegen, FailedInnerRunsLeaveTheGridAndTheChannelsOn)
{
  // Without field points (not in this build) every inner run stops with an
  // error: each region keeps its elements, and the error lines of the inner
  // runs stay silent outside the full report.
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 150), 0);
  const QualitySnapshot before(*r.gg);
  const double worst = volume_oracle::tet_quality(r.gg->nelem, r.gg->iniel, r.gg->x).dihedral_max;
  {
    fixtures::CapturedLines lines;
    QrgRun run(r, "nbfmqrgen=100000", 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(lines.errors().empty());
    EXPECT_TRUE(lines.messages().empty());
    ug_message("after");
    ug_error_message("after");
    EXPECT_EQ(lines.messages().size(), 1u);
    EXPECT_EQ(lines.errors().size(), 1u);
  }
  EXPECT_TRUE(qrg_same(before, *r.gg));
  EXPECT_EQ(volume_oracle::tet_quality(r.gg->nelem, r.gg->iniel, r.gg->x).dihedral_max, worst);
  {
    fixtures::CapturedLines lines;
    QrgRun run(r, "nbfmqrgen=100000 nqrgen=1", 2);
    EXPECT_EQ(run.status, 0);
    const INT_ tried = qrg_count(lines, "Quality Re-Gen     : Sub-Grid          =");
    const INT_ skipped = qrg_count(lines, "Quality Re-Gen     : SKIPPED");
    EXPECT_GT(tried, 0);
    EXPECT_EQ(qrg_count(lines, "Quality Re-Gen     : FAILED"), tried - skipped);
    EXPECT_FALSE(lines.errors().empty()); // the inner runs' errors, shown in the full report
  }
  EXPECT_TRUE(qrg_same(before, *r.gg));
}

TEST(QualityRegen, AllocationFailuresThroughBothPhases)
{
  // Every counted allocation of quality improvement and re-generation made
  // to fail in turn: a numbered error line and a positive status, or (for
  // an inner run of re-generation) a failed region and status 0; nothing
  // leaks (the leak checker runs at exit) and the next run succeeds.
  long phase_errors = 0;
  for (int phase = 0; phase < 2; ++phase)
    for (long n = 1;; ++n) {
      HullRun r(quality_fixtures::quality_ball_surface(1), "");
      ASSERT_EQ(quality_fixtures::sliver_ball(r, 40), 0);
      INT_ argc = 0;
      char **argv = nullptr;
      UG_Param_Struct *param = nullptr;
      ASSERT_EQ(ug_add_list_arg("nbfmqrgen=100000 nqrgen=1", &argc, &argv), 0);
      ASSERT_EQ(molv3_setup_param(0, argc, argv, &param), 0);
      ug_free_argv(argv);
      MOLV3_Work_Struct *work = nullptr;
      fixtures::CapturedLines lines;
      ug_fail_allocation_after(n);
      const long failed = ug_injected_failure_count();
      const int status = phase == 0 ? molv3_qual(0, r.gg, &work, param) : molv3_qrgen(0, r.gg, &work, param);
      const bool hit = ug_injected_failure_count() > failed;
      ug_fail_allocation_after(0);
      molv3_free_work(1, work);
      ug_free_param(param);
      if (!hit) {
        EXPECT_EQ(status, 0);
        EXPECT_GT(n, 20) << phase; // the phase allocated and was cut at every step
        break;
      }
      SCOPED_TRACE(n);
      if (phase == 0 || status != 0) {
        ++phase_errors;
        EXPECT_GT(status, 0);
        ASSERT_FALSE(lines.errors().empty());
        EXPECT_EQ(lines.errors()[0].rfind(ug_sprintf("*** ERROR %i : ", status), 0), 0u) << lines.errors()[0];
      }
      ASSERT_LT(n, 5000);
    }
  EXPECT_GT(phase_errors, 0);
}

TEST(QualityRegen, InnerGridsPerRegionAreBounded)
{
  // A spacing factor stepped down by 0.01 toward 1e-6 with every inner grid
  // still above the angle would mesh the region a hundred times over (with
  // the table's smallest step, a million): ten tries at most, and one more
  // with the best factor.
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 150), 0);
  fixtures::CapturedLines lines;
  QrgRun run(r, "nbfmqrgen=100000 nqrgen=1 dcdfqrg=0.01 cdfqrgmin=1e-6 angqrgen=70 nqrgadd=1000000", 2);
  EXPECT_EQ(run.status, 0);
  // Each inner grid reports its largest angle after the region's "True
  // B-Faces" line, until the region's verdict.
  INT_ regions = 0, inner = 0;
  bool in_region = false;
  for (const std::string &l : lines.messages()) {
    if (l.rfind("Quality Re-Gen     : True B-Faces", 0) == 0) {
      in_region = true;
      ++regions;
    } else if (l.rfind("Quality Re-Gen     : ACCEPTED", 0) == 0 ||
               l.rfind("Quality Re-Gen     : FAILED", 0) == 0 ||
               l.rfind("Quality Re-Gen     : REJECTED", 0) == 0)
      in_region = false;
    else if (in_region && l.rfind("Quality Re-Gen     : Max. Angle", 0) == 0)
      ++inner;
  }
  EXPECT_EQ(regions, 1);
  EXPECT_EQ(inner, 11);
}
