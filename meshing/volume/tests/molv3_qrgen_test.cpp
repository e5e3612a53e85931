// Quality re-generation on a ball grid full of slivers: the early returns,
// the regions refused for their boundary size, and inner runs that fail
// leaving the grid as it was, with the message channels back on.
#include "molv3.h"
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
