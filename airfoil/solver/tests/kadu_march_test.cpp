// The boundary-layer march on flat plates with a prescribed edge velocity:
// laminar similarity, envelope transition, turbulent skin friction, forced
// transition, the trailing-edge hand-over, MODE 2 restarts, the inverse
// switch and the failure restart.

#include "af_test_util.h"
#include "kadu_march.h"
#include "kadu_march_internal.h"
#include "kadu_os.h"
#include "kadu_osmap.h"
#include "kadu_plate_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// Rex at the transition point of side s.
double transition_rex(const Plate &p, int s)
{
  double ue = p.ue(XIT(s));
  return plate_rho(ue) * ue * XIT(s) / plate_mu(p, ue);
}

TEST(March, EnvelopeTransitionAndTurbulentFriction)
{
  no_table();
  Plate p;
  std::string out = march(p);
  for (int s = 1; s <= 2; ++s) {
    EXPECT_EQ(c03.ITRTYP(s), 2);
    EXPECT_NEAR(transition_rex(p, s), 4.02e6, 0.05 * 4.02e6) << out;
    EXPECT_TRUE(c11.XI(ITRANS(s) - 1, s) < XIT(s) && XIT(s) <= c11.XI(ITRANS(s), s));
  }
  // Developed turbulent flow against the Coles-Fernholz relation.
  int checked = 0;
  for (int i = ITRANS(1) + 60; i <= p.n; ++i) {
    double ue = UEDGE(i, 1);
    double rt = plate_rho(ue) * ue * THETA(i, 1) / plate_mu(p, ue);
    double coles = 2.0 / std::pow(std::log(rt) / 0.384 + 4.127, 2);
    EXPECT_NEAR(skin_friction(i), coles, 0.03 * coles) << "i " << i << " Re_theta " << rt;
    double h = DSTAR(i, 1) / THETA(i, 1);
    EXPECT_TRUE(h > 1.3 && h < 1.45) << "i " << i << " H " << h;
    ++checked;
  }
  EXPECT_GT(checked, 50);
  // The envelope exponent was integrated explicitly up to transition.
  EXPECT_NEAR(c13.NEXPL(ITRANS(1) - 1, 1), 9.0, 0.5);
}

TEST(March, ForcedTransitionCapsTheLaminarRun)
{
  no_table();
  Plate p;
  p.xforce = 0.2;
  march(p);
  for (int s = 1; s <= 2; ++s) {
    EXPECT_EQ(c03.ITRTYP(s), 1);
    EXPECT_DOUBLE_EQ(XIT(s), 0.2);
    EXPECT_TRUE(c11.XI(ITRANS(s) - 1, s) < 0.2 && 0.2 <= c11.XI(ITRANS(s), s));
    EXPECT_NEAR(DSTAR(ITRANS(s) + 20, s) / THETA(ITRANS(s) + 20, s), 1.45, 0.1);
  }
}

TEST(March, TrailingEdgeHandsDisplacementAndGapToTheWake)
{
  no_table();
  // Only the trailing edge behind the last marched station: the wake node
  // keeps the start the march hands over.
  Plate p;
  p.nwake = 2;
  p.wake = 0.004;
  march(p);
  const int ite = p.n;
  ASSERT_GT(GAP(ite + 1, 1), 0.0);
  for (int s = 1; s <= 2; ++s)
    EXPECT_DOUBLE_EQ(DSTAR(ite + 1, s), DSTAR(ite, s) + 0.5 * GAP(ite + 1, 1));

  // A long base region: the wake displacement thickness carries half the
  // gap on each side, and the halves end with one edge velocity although
  // the two surfaces ran at different speeds.
  Plate q;
  q.gap = 0.02;
  q.wake = 0.05;
  q.ue = [&](double x) { return x <= 1.0 ? 0.0101 : 0.01; };
  fill_plate(q);
  for (int i = 1; i <= q.n; ++i)
    UEDGE(i, 2) = c11.UEINV(i, 2) = 0.0099;
  {
    Terminal term;
    ASSERT_EQ(mrchbl(1), AF_OK);
  }
  for (int i = q.n + 1; i <= II() - 1; ++i) {
    EXPECT_NEAR(UEDGE(i, 1), UEDGE(i, 2), 1e-12) << "i " << i;
    for (int s = 1; s <= 2; ++s)
      EXPECT_GT(DSTAR(i, s), 0.5 * GAP(i, 1) + THETA(i, s)) << "i " << i;
  }
  EXPECT_GT(GAP(q.n + 3, 1), 0.0);
}

TEST(March, ConvergedStateMarchesOnceInMode2)
{
  no_table();
  Plate p;
  march(p);
  int it = 0, st = 0;
  mrchbl_counts(it, st);
  EXPECT_GT(it, st);
  const int ii = II();
  std::vector<double> th(ii + 1), ds(ii + 1);
  for (int i = 1; i <= ii; ++i) {
    th[i] = THETA(i, 1);
    ds[i] = DSTAR(i, 1);
  }
  Terminal term;
  ASSERT_EQ(mrchbl(2), AF_OK);
  mrchbl_counts(it, st);
  EXPECT_EQ(it, st);
  EXPECT_EQ(st, ii - 2);
  EXPECT_EQ(term.output().find("Inverse"), std::string::npos);
  for (int i = 2; i <= ii - 1; ++i) {
    EXPECT_DOUBLE_EQ(THETA(i, 1), th[i]) << i;
    EXPECT_DOUBLE_EQ(DSTAR(i, 1), ds[i]) << i;
  }
}

TEST(March, LaminarSeparationSwitchesToInverseModeInMode1Only)
{
  no_table();
  Plate p;
  p.re = 1.0e7;
  p.ue = [](double x) { return 0.01 * (1.0 - 0.5 * x); };
  std::string out = march(p);
  size_t at = out.find(" MRCHBL: Inverse mode at i =");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NE(out.find("   Hk =", at), std::string::npos);
  // The separated stations follow the prescribed shape factor, not the
  // prescribed edge velocity.
  bool moved = false;
  for (int i = 2; i <= p.n; ++i)
    moved = moved || std::fabs(UEDGE(i, 1) - p.ue(c11.XI(i, 1))) > 1e-6;
  EXPECT_TRUE(moved);
  Terminal term;
  ASSERT_EQ(mrchbl(2), AF_OK);
  EXPECT_EQ(term.output().find("Inverse"), std::string::npos);
}

TEST(March, FailedStationRestartsFromUpstreamValues)
{
  no_table();
  Plate p;
  p.re = 1.0e8;
  march(p);
  const int bad = 50;
  UEDGE(bad, 1) = std::nan("");
  Terminal term;
  ASSERT_EQ(mrchbl(2), AF_OK);
  std::string out = term.output();
  EXPECT_NE(out.find(" Conv. failed at  50  Res: 0.100E+31 0.100E+31\n"), std::string::npos) << out;
  for (int i = 2; i <= II() - 1; ++i)
    ASSERT_TRUE(std::isfinite(THETA(i, 1)) && std::isfinite(DSTAR(i, 1)) && std::isfinite(UEDGE(i, 1)))
        << "i " << i;
  EXPECT_DOUBLE_EQ(UEDGE(bad, 1), UEDGE(bad - 1, 1));
}

// Runs body in a forked child (the loaded table is process-wide).
int march_in_child(const std::function<int()> &body)
{
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int rc = body();
    std::fflush(nullptr);
    _exit(rc);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 255;
}

TEST(March, FullEnTransitionWithTheReducedTable)
{
  OsTable t;
  OsGenReport rep;
  ASSERT_EQ(os_generate(os_gen_small(), t, rep), AF_OK);
  const std::string path = std::filesystem::absolute(scratch("osmap.bin")).string();
  ASSERT_EQ(osmap_write(path, t), AF_OK);
  Plate p;
  double envelope = 0.0, xit = 0.0;
  {
    no_table();
    march(p);
    envelope = transition_rex(p, 1);
    xit = XIT(1);
  }
  Terminal term;
  int rc = march_in_child([&] {
    osmap_reset(path);
    // The envelope method does not depend on the table.
    fill_plate(p);
    if (mrchbl(1) != AF_OK || XIT(1) != xit)
      return 2;
    p.ktrtyp = 2;
    fill_plate(p);
    if (mrchbl(1) != AF_OK || c03.ITRTYP(1) != 2 || !(stats.FREQ(0, 1) > 0.0))
      return 1;
    af_message("REX " + std::to_string(transition_rex(p, 1)));
    return 0;
  });
  std::string out = term.output();
  std::remove(path.c_str());
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find(" IO IS  Fcr Fcr_new k"), std::string::npos) << out;
  // The station where the critical frequency is chosen converges with the
  // rates of that frequency.
  EXPECT_EQ(out.find(" Conv. failed at"), std::string::npos) << out;
  size_t at = out.find("REX ");
  ASSERT_NE(at, std::string::npos);
  double rex = std::stod(out.substr(at + 4));
  EXPECT_NEAR(rex, envelope, 0.2 * envelope);
}

// A missing amplification table is reported once to the full e^n method,
// whose rates are then zero, and is no news to the envelope method, which
// never uses them; either way the march runs as before.
TEST(March, MissingTableIsReportedOnceToTheFullMethodAndChangesNothing)
{
  for (int ktrtyp : {1, 2}) {
    SCOPED_TRACE(ktrtyp);
    Plate p;
    p.ktrtyp = ktrtyp;
    Terminal term;
    int rc = march_in_child([&] {
      no_table();
      for (int run = 0; run < 2; ++run) {
        fill_plate(p);
        if (mrchbl(1) != AF_OK || (ktrtyp == 1 && c03.ITRTYP(1) != 2))
          return 1;
      }
      return 0;
    });
    ASSERT_EQ(rc, 0);
    std::string out = term.output();
    const std::string notice = "\nOSMAP:  OS database file not found: ";
    size_t at = out.find(notice);
    if (ktrtyp == 1) {
      EXPECT_EQ(at, std::string::npos) << out;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(notice, at + 1), std::string::npos) << out;
    EXPECT_NE(out.find("\n        Will return zero amplification rates\n", at), std::string::npos);
  }
}

TEST(March, TransitionMovingBetweenMarchesInMode2)
{
  no_table();
  Plate p;
  march(p);
  double last = transition_rex(p, 1);
  // A lower critical exponent moves transition upstream: the newly
  // turbulent stations start from the upstream shear; a higher one moves
  // it downstream: the newly laminar stations take the upstream exponent.
  // (A MODE 2 march alone lets the edge velocity give way to the shape
  // factor, so only the direction of the move is checked.)
  for (double ncrit : {7.0, 11.0}) {
    ACRIT() = ncrit;
    Terminal term;
    ASSERT_EQ(mrchbl(2), AF_OK);
    std::string out = term.output();
    EXPECT_EQ(out.find("Conv. failed"), std::string::npos) << out;
    double rex = transition_rex(p, 1);
    EXPECT_EQ(c03.ITRTYP(1), 2);
    if (ncrit < 9.0)
      EXPECT_NEAR(rex, 2.8e6, 0.05 * 2.8e6);
    else
      EXPECT_GT(rex, 1.15 * last);
    EXPECT_NEAR(c13.NEXPL(ITRANS(1) - 1, 1), ncrit, 0.5);
    for (int i = 2; i <= II() - 1; ++i)
      ASSERT_TRUE(std::isfinite(THETA(i, 1)) && std::isfinite(CTAU(i, 1)) && THETA(i, 1) > 0.0) << i;
    int i = ITRANS(1) + 40;
    double h = DSTAR(i, 1) / THETA(i, 1);
    EXPECT_TRUE(h > 1.3 && h < 1.6) << "ncrit " << ncrit << " H " << h;
    last = rex;
  }
}

} // namespace
