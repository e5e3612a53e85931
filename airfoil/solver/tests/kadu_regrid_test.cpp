// Grid refinement and coarsening: the doubling rules, the regrid of the
// grid generator's NACA 0012 grids and its index fields, the refusals and the
// state checks that guard them; and the diagnostic dumps and unwired routines
// (boundary-layer files, right-hand sides, cell width, wall suction).

#include "af_test_util.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_newton.h"
#include "kadu_regrid.h"
#include "kadu_run.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The doubling rules.
// ---------------------------------------------------------------------------

using Rule = std::function<int(const double *, double *, int &)>;

struct RuleCase {
  const char *name;
  Rule rule;
  bool cells;    // 2n values out, else 2n-1
  bool position; // takes the new positions S
};

// New positions of the t forms: not evenly spaced, so that a rule that
// ignored them would be caught.
double regrid_test_position(int q)
{
  return 0.1 * q + 0.01 * q * q;
}

std::vector<RuleCase> regrid_test_rules(const std::vector<double> &s)
{
  return {
      {"fdbl", [](const double *f, double *g, int &n) { return fdbl(f, g, n); }, false, false},
      {"fdbld", [](const double *f, double *g, int &n) { return fdbld(f, g, n); }, false, false},
      {"fdblt", [&s](const double *f, double *g, int &n) { return fdblt(f, g, s.data(), n); }, false, true},
      {"fdbl4", [](const double *f, double *g, int &n) { return fdbl4(f, g, n); }, true, false},
      {"fdblt4", [&s](const double *f, double *g, int &n) { return fdblt4(f, g, s.data(), n); }, true, true},
  };
}

// The positions of input value m (1-based) and of output value q.
double regrid_test_in_pos(const RuleCase &c, int m)
{
  if (!c.position)
    return c.cells ? m - 0.5 : m - 1.0;
  return regrid_test_position(c.cells ? 2 * m : 2 * m - 1);
}
double regrid_test_out_pos(const RuleCase &c, int q)
{
  if (!c.position) {
    if (!c.cells)
      return 0.5 * (q - 1);
    const int m = (q + 1) / 2;
    return (m - 0.5) + (q % 2 == 1 ? -0.25 : 0.25);
  }
  if (!c.cells)
    return regrid_test_position(q);
  return 0.5 * (regrid_test_position(q) + regrid_test_position(q + 1));
}

TEST(RegridRules, LinearDataCountsAndSharedArrays)
{
  std::vector<double> s(2 * 1002 + 2);
  for (std::size_t q = 0; q < s.size(); ++q)
    s[q] = regrid_test_position(static_cast<int>(q) + 1);
  for (const RuleCase &c : regrid_test_rules(s)) {
    for (int n : {1, 2, 5}) {
      for (int sign : {1, -1}) {
        for (bool shared : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + " n " + std::to_string(sign * n) + (shared ? " shared" : ""));
          const int nout = c.cells ? 2 * n : 2 * n - 1;
          std::vector<double> f(2 * n + 2, -99.0), g(2 * n + 2, -99.0);
          for (int m = 1; m <= n; ++m)
            f[m - 1] = 3.0 - 2.0 * regrid_test_in_pos(c, m);
          int count = sign * n;
          ASSERT_EQ(c.rule(f.data(), shared ? f.data() : g.data(), count), AF_OK);
          EXPECT_EQ(count, sign > 0 ? nout : -n);
          const std::vector<double> &out = shared ? f : g;
          for (int q = 1; q <= nout; ++q) {
            // One value is a constant; more reproduce the line.
            const double want =
                n == 1 ? 3.0 - 2.0 * regrid_test_in_pos(c, 1) : 3.0 - 2.0 * regrid_test_out_pos(c, q);
            EXPECT_NEAR(out[q - 1], want, 1e-13) << q;
          }
          EXPECT_EQ(out[nout], shared ? f[nout] : -99.0);
        }
      }
    }
  }
}

TEST(RegridRules, OldValuesKeptAndEndsExtrapolated)
{
  const double f[4] = {1.0, 4.0, 2.0, 7.0};
  double g[8];
  int n = 4;
  ASSERT_EQ(fdbl(f, g, n), AF_OK);
  const double mid[3] = {2.5, 3.0, 4.5};
  for (int m = 0; m < 4; ++m)
    EXPECT_EQ(g[2 * m], f[m]);
  for (int m = 0; m < 3; ++m)
    EXPECT_DOUBLE_EQ(g[2 * m + 1], mid[m]);
  // Cell values: a quarter cell from each centre, the ends on the line
  // through the last two cells.
  n = 4;
  ASSERT_EQ(fdbl4(f, g, n), AF_OK);
  EXPECT_DOUBLE_EQ(g[0], 1.0 - 0.25 * 3.0);
  EXPECT_DOUBLE_EQ(g[1], 1.0 + 0.25 * 3.0);
  EXPECT_DOUBLE_EQ(g[6], 7.0 - 0.25 * 5.0);
  EXPECT_DOUBLE_EQ(g[7], 7.0 + 0.25 * 5.0);
}

TEST(RegridRules, MoreThanAThousandValuesStop)
{
  std::vector<double> f(1001, 1.0), g(2003, 0.0), s(2004, 0.0);
  const std::pair<const char *, Rule> rules[] = {
      {"FDBL: Local-array overflow.", [](const double *a, double *b, int &n) { return fdbl(a, b, n); }},
      {"FDBL: Local-array overflow.", [](const double *a, double *b, int &n) { return fdbld(a, b, n); }},
      {"FDBLT: Local-array overflow.",
       [&s](const double *a, double *b, int &n) { return fdblt(a, b, s.data(), n); }},
      {"FDBL4: Local-array overflow.", [](const double *a, double *b, int &n) { return fdbl4(a, b, n); }},
      {"FDBLT4: Local-array overflow.",
       [&s](const double *a, double *b, int &n) { return fdblt4(a, b, s.data(), n); }},
  };
  for (const auto &[line, rule] : rules) {
    Terminal t;
    int n = -1001;
    EXPECT_EQ(rule(f.data(), g.data(), n), AF_STOP) << line;
    EXPECT_EQ(n, -1001);
    EXPECT_TRUE(has_line(t.output(), line)) << t.output();
    EXPECT_EQ(g[0], 0.0);
  }
}

#ifdef KADI_EXE
// ---------------------------------------------------------------------------
// The grid generator's NACA 0012 grid (261 x 40, one element).
// ---------------------------------------------------------------------------

// kadi's answers for its default grid, or for ii normal lines (a seventh
// of them on each of the inlet and outlet lines) and jj streamlines.
std::string regrid_answers(int ii = 0, int jj = 0)
{
  const std::string tail = "1\n0\n2\n\n3\n14\n4\n5\n1\n5\n\n0\n";
  if (ii == 0)
    return "NACA 0012\n" + tail;
  const int ends = (ii - 1) / 7 + 1;
  return "NACA 0012\n7\nN," + std::to_string(ii - 2 * ends + 2) + "\nI," + std::to_string(ends) + "\nO," +
         std::to_string(ends) + "\nT," + std::to_string((jj + 1) / 2) + "\nB," + std::to_string(jj / 2) +
         "\n\n" + tail;
}

// A folder holding kadi's state "kdat.naca" and its "kadu.naca": its
// default grid (261 x 40), or ii x jj.
fs::path regrid_case_dir(int ii = 0, int jj = 0)
{
  const fs::path d = fs::absolute(scratch("regrid-naca-" + std::to_string(ii) + "x" + std::to_string(jj)));
  if (fs::exists(d / "kdat.naca"))
    return d;
  fs::remove_all(d);
  fs::create_directories(d);
  fs::copy_file(fs::path(KADI_DATA) / "blade.naca", d / "blade.naca");
  write_file((d / "answers").string(), regrid_answers(ii, jj));
  const fs::path back = fs::current_path();
  fs::current_path(d);
  const RunResult r = spawn_program(KADI_EXE, {"naca", "noplot"}, "answers", "kadi.out");
  fs::current_path(back);
  EXPECT_EQ(r.status, 0) << r.out;
  return d;
}

// Reads the case's state and runs the solver's set-up on it, in the case
// folder; false (with a failure) when either does not work.
bool regrid_load(int ii = 0, int jj = 0)
{
  const fs::path dir = regrid_case_dir(ii, jj);
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  Terminal t;
  static const char *argv[] = {"kadu", "naca", nullptr};
  af_set_args(2, argv);
  int unit = 1;
  const bool ok = input(unit, "kdat.naca") == AF_OK && init() == AF_OK;
  fs::current_path(back);
  EXPECT_TRUE(ok) << t.output();
  return ok;
}

// A copy of the state arrays the regrid tests compare.
struct RegridSnap {
  int ii, jj, jwall, ile, nwake, nwall, level;
  std::unique_ptr<Statr> r = std::make_unique<Statr>();
  std::vector<double> yorg;
};

RegridSnap regrid_snap()
{
  RegridSnap s{II(), JJ(), JWALL(1), ILEK(1), stati.NWAKE(1), NWALL(1), LEVEL(), std::make_unique<Statr>(),
               {}};
  std::memcpy(s.r.get(), &statr, sizeof(Statr));
  for (int j = 1; j <= JX; ++j)
    s.yorg.push_back(YORG(j));
  return s;
}

// The regrid step as the driver runs it: the level, then the tables.
bool regrid_step(int sign, std::string *out = nullptr)
{
  Terminal t;
  bool done = false;
  const int st = sign < 0 ? halve(done) : double_(done);
  EXPECT_EQ(st, AF_OK) << t.output();
  if (done) {
    LEVEL() += sign;
    EXPECT_EQ(indini(), AF_OK);
    EXPECT_EQ(xysini(), AF_OK);
  }
  if (out != nullptr)
    *out = t.output();
  return done;
}

TEST(KaduRegrid, CoarsenKeepsEverySecondNodeAndRefiningRestoresTheLevelZeroSpacing)
{
  ASSERT_TRUE(regrid_load());
  ASSERT_EQ(II(), 261);
  ASSERT_EQ(JJ(), 40);
  ASSERT_EQ(JWALL(1), 18);
  LEVEL() = 0;
  ITRANS(1) = 8;
  ITRANS(2) = 9;
  NSTAG(1) = 9;
  NSTAG(2) = 8;
  KCORN(1) = 0;
  KCORN(2) = 0;
  const RegridSnap fine = regrid_snap();
  std::string out;
  ASSERT_TRUE(regrid_step(-1, &out));
  EXPECT_TRUE(has_line(out, "Coarsening grid...")) << out;
  EXPECT_EQ(II(), 131);
  EXPECT_EQ(JJ(), 21);
  EXPECT_EQ(LEVEL(), -1);
  EXPECT_EQ(JWALL(1), 10);
  EXPECT_EQ(ILEK(1), (fine.ile - 1) / 2 + 1);
  EXPECT_EQ(stati.NWAKE(1), (fine.nwake - 1) / 2 + 1);
  EXPECT_EQ(ITRANS(1), 5);
  EXPECT_EQ(ITRANS(2), 5);
  EXPECT_EQ(NSTAG(1), 5);
  EXPECT_EQ(NSTAG(2), 4);
  EXPECT_EQ(KCORN(1), 0);
  // The kept streamlines: from the top down every second one of each region.
  std::vector<int> jold(JJ() + 1, 0);
  for (int n = JJ(), j = fine.jj; n >= JWALL(1); --n, j -= 2)
    jold[n] = j;
  for (int n = JWALL(1) - 1, j = fine.jwall - 1; n >= 1; --n, j -= 2)
    jold[n] = j;
  ASSERT_EQ(jold[1], 1);
  for (int n = 1; n <= JJ(); ++n)
    for (int m = 1; m <= II(); ++m) {
      ASSERT_EQ(statr.X(m, n), fine.r->X(2 * m - 1, jold[n])) << m << " " << n;
      ASSERT_EQ(statr.Y(m, n), fine.r->Y(2 * m - 1, jold[n])) << m << " " << n;
    }
  const RegridSnap coarse = regrid_snap();

  // Back to the level-0 grid: its mass fractions, the kept nodes where they
  // were.
  ASSERT_TRUE(regrid_step(+1, &out));
  EXPECT_TRUE(has_line(out, "Refining grid...")) << out;
  EXPECT_EQ(II(), 261);
  EXPECT_EQ(JJ(), 40);
  EXPECT_EQ(LEVEL(), 0);
  EXPECT_EQ(JWALL(1), 18);
  EXPECT_EQ(ILEK(1), fine.ile);
  EXPECT_EQ(stati.NWAKE(1), fine.nwake);
  EXPECT_EQ(NWALL(1), fine.nwall);
  for (int j = 1; j < JJ(); ++j) {
    EXPECT_NEAR(MF(j), YORG(j + 1) - YORG(j), 1e-12 * std::fabs(fine.r->SLV(j)) + 1e-15) << j;
    EXPECT_NEAR(MF(j), fine.r->SLV(j), 1e-12 * std::fabs(fine.r->SLV(j)) + 1e-15) << j;
  }
  for (int n = 1; n <= coarse.jj; ++n)
    for (int m = 1; m <= coarse.ii; ++m) {
      ASSERT_EQ(statr.X(2 * m - 1, jold[n]), coarse.r->X(m, n)) << m << " " << n;
      ASSERT_EQ(statr.Y(2 * m - 1, jold[n]), coarse.r->Y(m, n)) << m << " " << n;
    }
}

TEST(KaduRegrid, RefineThenCoarsenReturnsTheGrid)
{
  ASSERT_TRUE(regrid_load());
  ASSERT_TRUE(regrid_step(-1));
  // A coarse grid taken as the level-0 grid: its streamline spacing is
  // interpolated.
  LEVEL() = 0;
  ITRANS(1) = 0;
  ITRANS(2) = 7;
  const RegridSnap coarse = regrid_snap();
  ASSERT_TRUE(regrid_step(+1));
  EXPECT_EQ(II(), 2 * coarse.ii - 1);
  EXPECT_EQ(JJ(), 2 * coarse.jj - 2);
  EXPECT_EQ(JWALL(1), 2 * coarse.jwall - 2);
  EXPECT_EQ(ILEK(1), 2 * coarse.ile - 1);
  EXPECT_EQ(NWALL(1), 2 * coarse.nwall - 1);
  EXPECT_EQ(ITRANS(1), 0);
  EXPECT_EQ(ITRANS(2), 13);
  // Old streamlines at their new indices, old nodes at odd indices, bit for
  // bit; an inserted node of an old streamline away from the element halfway
  // between its neighbours; the wall streamlines adjacent and one line
  // upstream of the leading edge.
  auto jnew = [&](int j) { return j >= coarse.jwall ? 2 * j - 2 : 2 * j - 1; };
  for (int j = 1; j <= coarse.jj; ++j)
    for (int m = 1; m <= coarse.ii; ++m) {
      if ((j == coarse.jwall || j == coarse.jwall - 1) && m <= coarse.ile)
        continue; // the mean of two equal values, checked below
      ASSERT_EQ(statr.X(2 * m - 1, jnew(j)), coarse.r->X(m, j)) << m << " " << j;
      ASSERT_EQ(statr.Y(2 * m - 1, jnew(j)), coarse.r->Y(m, j)) << m << " " << j;
    }
  const int jo = jnew(coarse.jj - 2);
  for (int i = 2; i < II(); i += 2) {
    EXPECT_NEAR(statr.X(i, jo), 0.5 * (statr.X(i - 1, jo) + statr.X(i + 1, jo)), 1e-12) << i;
    EXPECT_NEAR(statr.Y(i, jo), 0.5 * (statr.Y(i - 1, jo) + statr.Y(i + 1, jo)), 1e-12) << i;
  }
  EXPECT_EQ(JWALL(1), jnew(coarse.jwall));
  for (int i = 1; i <= ILEK(1); ++i) {
    EXPECT_EQ(statr.X(i, JWALL(1)), statr.X(i, JWALL(1) - 1)) << i;
    EXPECT_EQ(statr.Y(i, JWALL(1)), statr.Y(i, JWALL(1) - 1)) << i;
  }
  EXPECT_EQ(MF(JWALL(1) - 1), 0.0);
  // The inserted streamlines lie between their neighbours.
  for (int q = 2; q < JJ(); q += 2)
    if (q != JWALL(1) - 1 && q != JWALL(1))
      for (int i = 1; i <= II(); i += 10) {
        const double a = statr.Y(i, q - 1), b = statr.Y(i, q + 1);
        if (std::fabs(b - a) > 1e-6) {
          EXPECT_GT((statr.Y(i, q) - a) * (b - statr.Y(i, q)), 0.0) << i << " " << q;
        }
      }

  ASSERT_TRUE(regrid_step(-1));
  EXPECT_EQ(II(), coarse.ii);
  EXPECT_EQ(JJ(), coarse.jj);
  EXPECT_EQ(LEVEL(), 0);
  EXPECT_EQ(ITRANS(2), 7);
  for (int j = 1; j <= coarse.jj; ++j)
    for (int i = 1; i <= coarse.ii; ++i) {
      ASSERT_EQ(statr.X(i, j), coarse.r->X(i, j)) << i << " " << j;
      ASSERT_EQ(statr.Y(i, j), coarse.r->Y(i, j)) << i << " " << j;
    }
  for (int j = 1; j < coarse.jj; ++j)
    EXPECT_NEAR(MF(j), coarse.r->SLV(j), 1e-12 * std::fabs(coarse.r->SLV(j)) + 1e-16) << j;
  for (int s = 1; s <= 2; ++s)
    for (int m = 1; m <= coarse.nwall; ++m)
      ASSERT_EQ(FRAC(m, s), coarse.r->SVA(m, s)) << m;
  for (int m = 1; m <= coarse.nwake; ++m)
    ASSERT_EQ(WFRAC(m, 1), coarse.r->EW2(m, 1)) << m;
  for (int m = 1; m <= coarse.ile; ++m)
    ASSERT_EQ(UFRAC(m, 1), coarse.r->EW1(m, 1)) << m;
}

// kadi's 141 x 31 grid refined at level 0: the streamline spacing is
// interpolated, the element's wall streamlines stay adjacent.
TEST(KaduRegrid, RefiningTheSmallGridInterpolatesTheSpacing)
{
  ASSERT_TRUE(regrid_load(141, 31));
  ASSERT_EQ(II(), 141);
  ASSERT_EQ(JJ(), 31);
  const RegridSnap coarse = regrid_snap();
  // Sixteen streamlines above the element: no coarsening.
  std::string out;
  EXPECT_FALSE(regrid_step(-1, &out));
  EXPECT_EQ(lines_of(out), (std::vector<std::string>{" HALVE:  Even number of streamlines above element 1",
                                                     "        Cannot coarsen grid."}));
  ASSERT_TRUE(regrid_step(+1, &out));
  EXPECT_EQ(II(), 281);
  EXPECT_EQ(JJ(), 60);
  EXPECT_EQ(LEVEL(), 1);
  EXPECT_EQ(JWALL(1), 30);
  EXPECT_EQ(ILEK(1), 2 * coarse.ile - 1);
  EXPECT_EQ(NWALL(1), 2 * coarse.nwall - 1);
  EXPECT_EQ(stati.NWAKE(1), 2 * coarse.nwake - 1);
  EXPECT_EQ(MF(29), 0.0);
  // An inserted streamline's mass fraction is half its old streamtube's.
  for (int j = 1; j < coarse.jj; ++j)
    if (j != coarse.jwall - 1) {
      const int n = j >= coarse.jwall ? 2 * j - 2 : 2 * j - 1;
      EXPECT_NEAR(MF(n), 0.5 * coarse.r->SLV(j), 1e-14) << j;
      EXPECT_NEAR(MF(n) + MF(n + 1), coarse.r->SLV(j), 1e-14) << j;
    }
  for (int i = 1; i <= ILEK(1); ++i) {
    EXPECT_EQ(statr.X(i, 29), statr.X(i, 30)) << i;
    EXPECT_EQ(statr.Y(i, 29), statr.Y(i, 30)) << i;
  }
  // The inserted streamlines lie between their neighbours, away from the
  // element's wall streamlines.
  for (int q = 2; q < JJ(); ++q)
    if ((q < 29 && q % 2 == 0) || (q > 30 && q % 2 == 1))
      for (int i = 1; i <= II(); i += 7) {
        const double a = statr.Y(i, q - 1), b = statr.Y(i, q + 1);
        if (std::fabs(b - a) > 1e-6) {
          EXPECT_GT((statr.Y(i, q) - a) * (b - statr.Y(i, q)), 0.0) << i << " " << q;
        }
      }
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i)
      ASSERT_TRUE(std::isfinite(statr.X(i, j)) && std::isfinite(statr.Y(i, j))) << i << " " << j;
}

// The largest grid: kadi's 251 x 41 refines to 501 x 80.
TEST(KaduRegrid, LargestRefinementFillsTheBlocks)
{
  ASSERT_TRUE(regrid_load(251, 41));
  ASSERT_EQ(II(), 251);
  ASSERT_EQ(JJ(), 41);
  ASSERT_TRUE(regrid_step(+1));
  EXPECT_EQ(II(), IX);
  EXPECT_EQ(JJ(), JX);
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i)
      ASSERT_TRUE(std::isfinite(statr.X(i, j)) && std::isfinite(statr.Y(i, j))) << i << " " << j;
  for (int j = 1; j < JJ(); ++j)
    for (int i = 1; i < II(); ++i)
      ASSERT_TRUE(std::isfinite(RHOC(i, j))) << i << " " << j;
}

// A refused regrid prints its reasons and changes nothing.
struct RegridRefusal {
  const char *what;
  int sign;
  std::function<void()> edit;
  std::vector<std::string> lines;
};

TEST(KaduRegrid, RefusalsPrintEveryReasonAndChangeNothing)
{
  const std::vector<RegridRefusal> cases = {
      {"II 252",
       +1,
       [] { II() = 252; },
       {" DOUBLE:  The refined grid would have 503 nodes a streamline, more than 501.",
        "         Cannot refine grid: refine a kadi grid of at most 251 nodes a streamline."}},
      {"JJ 42",
       +1,
       [] {
         II() = 251;
         JJ() = 42;
       },
       {" DOUBLE:  The refined grid would have 82 streamlines, more than 80.",
        "         Cannot refine grid: refine a kadi grid of at most 41 streamlines."}},
      {"both",
       +1,
       [] {
         II() = 261;
         JJ() = 42;
       },
       {" DOUBLE:  The refined grid would have 521 nodes a streamline, more than 501.",
        " DOUBLE:  The refined grid would have 82 streamlines, more than 80.",
        "         Cannot refine grid: refine a kadi grid of at most 251 nodes a streamline and 41 "
        "streamlines."}},
      {"II 500",
       -1,
       [] {
         II() = 500;
         stati.NWAKE(1) = 40; // trailing edge at 461
       },
       {" HALVE:  I dimension is even: 500", "        Cannot coarsen grid."}},
      {"every check",
       -1,
       [] {
         II() = 260;
         ILEK(1) = 40;
         stati.NWAKE(1) = 41;
         JJ() = 40;
         JWALL(1) = 19;
         KCORN(1) = 3;
         KCORN(2) = 0;
       },
       {" HALVE:  I dimension is even: 260", " HALVE:  LE i index is even,  element,i: 1 40",
        " HALVE:  TE i index is even.  element,i: 1 220",
        " HALVE:  Even number of streamlines above element 1",
        " HALVE:  Even number of streamlines below element 1",
        " HALVE:  Corner i index is even,  side,i: 1 42", "        Cannot coarsen grid."}},
  };
  for (const RegridRefusal &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(regrid_load());
    c.edit();
    const auto stati_before = std::make_unique<Stati>(stati);
    const auto stats_before = std::make_unique<Stats>(stats);
    const RegridSnap before = regrid_snap();
    std::string out;
    EXPECT_FALSE(regrid_step(c.sign, &out));
    EXPECT_EQ(lines_of(out), c.lines);
    EXPECT_EQ(std::memcmp(&stati, stati_before.get(), sizeof(Stati)), 0);
    EXPECT_EQ(std::memcmp(&stats, stats_before.get(), sizeof(Stats)), 0);
    EXPECT_EQ(std::memcmp(&statr, before.r.get(), sizeof(Statr)), 0);
  }
}

// Runs kadu in a fresh copy of the case folder, after an optional change
// of its state; the run and the state file it leaves.
struct RegridRun {
  RunResult r;
  std::string state;
};

RegridRun regrid_run(const std::string &name, const std::vector<std::string> &args,
                     const std::function<void()> &edit = nullptr)
{
  const fs::path dir = fs::absolute(scratch(name));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char *f : {"kdat.naca", "kadu.naca"})
    fs::copy_file(regrid_case_dir() / f, dir / f);
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  if (edit) {
    int unit = 1;
    EXPECT_EQ(input(unit, "kdat.naca"), AF_OK);
    edit();
    EXPECT_EQ(output(1, "kdat.naca"), AF_OK);
  }
  RegridRun run;
  run.r = run_kadu(args);
  run.state = read_file("kdat.naca");
  fs::current_path(back);
  return run;
}

// The program: a refused refinement still runs the count and writes the
// state a run without the sign writes.
TEST(KaduRegrid, RefusedRefinementRunsOnAsWithoutTheSign)
{
  const RegridRun plain = regrid_run("regrid-plain", {"naca", "0"});
  const RegridRun signed_run = regrid_run("regrid-signed", {"naca", "+0"});
  ASSERT_EQ(plain.r.status, 0) << plain.r.out;
  EXPECT_EQ(signed_run.r.status, 0) << signed_run.r.out;
  EXPECT_TRUE(has_line(signed_run.r.out,
                       " DOUBLE:  The refined grid would have 521 nodes a streamline, more than 501."))
      << signed_run.r.out;
  EXPECT_TRUE(has_line(signed_run.r.out,
                       "         Cannot refine grid: refine a kadi grid of at most 251 nodes a streamline."))
      << signed_run.r.out;
  EXPECT_TRUE(signed_run.state == plain.state);
}

// States whose counts a regrid or the iteration would index past their
// arrays with are refused by the set-up, before anything is written.
TEST(KaduRegrid, StateCountsOutOfRangeStopTheRun)
{
  const std::pair<const char *, std::function<void()>> cases[] = {
      {"NWALL 400", [] { NWALL(1) = 400; }},
      {"ITRANS 600", [] { ITRANS(1) = 600; }},
      {"NSTAG above NWALL", [] { NSTAG(2) = NWALL(1) + 1; }},
      {"negative NSTAG", [] { NSTAG(1) = -1; }},
      {"IINV2 below IINV1",
       [] {
         IINV1 = 40;
         IINV2 = 30;
       }},
      {"IINV2 past II",
       [] {
         IINV1 = 40;
         IINV2 = II() + 1;
       }},
  };
  for (const auto &[what, edit] : cases) {
    SCOPED_TRACE(what);
    std::string written;
    const RegridRun run = regrid_run("regrid-bad-counts", {"naca", "+0"}, [&] {
      edit();
      EXPECT_EQ(output(1, "kdat.naca"), AF_OK);
      written = read_file("kdat.naca");
    });
    EXPECT_EQ(run.r.status, 1) << run.r.out;
    bool said = false;
    for (const std::string &l : lines_of(run.r.out))
      said = said || l.rfind(" INIT: Grid counts of the state file out of range:", 0) == 0;
    EXPECT_TRUE(said) << run.r.out;
    EXPECT_EQ(run.r.out.find("Refining grid"), std::string::npos);
    EXPECT_TRUE(run.state == written);
  }
}

// ---------------------------------------------------------------------------
// Diagnostic dumps and the routines no step of a run calls.
// ---------------------------------------------------------------------------

// Boundary-layer values of every written station, made up: thicknesses
// and shape factors of several magnitudes.
void dump_test_fill()
{
  for (int s = 1; s <= 2; ++s)
    for (int i = 1; i <= II(); ++i) {
      UEDGE(i, s) = 0.5 + 0.003 * i + 0.1 * s;
      THETA(i, s) = 1e-4 * (1.0 + 0.37 * i) / s;
      DSTAR(i, s) = THETA(i, s) * (1.4 + 0.01 * i);
      CTAU(i, s) = i < 50 ? 0.5 * i : 0.01 + 1e-4 * i;
    }
}

TEST(KaduDumps, BoundaryLayerWrittenAndReadBack)
{
  ASSERT_TRUE(regrid_load(141, 31));
  const fs::path dir = fs::absolute(scratch("bl-dump"));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  dump_test_fill();
  const auto want = std::make_unique<Statr>(statr);
  {
    Terminal t;
    EXPECT_EQ(bldmp(), AF_STOP);
    EXPECT_EQ(t.output(), ""); // a quiet stop
  }
  EXPECT_TRUE(fs::exists("bldmp1.naca") && fs::exists("bldmp2.naca"));
  const int ile = ILEK(1), ii = II();
  EXPECT_EQ(lines_of(read_file("bldmp1.naca")).size(), static_cast<std::size_t>(ii - 1 - ile));
  // Every written station comes back to six digits.
  for (int s = 1; s <= 2; ++s)
    for (int i = ile + 1; i <= ii - 1; ++i) {
      UEDGE(i, s) = THETA(i, s) = CTAU(i, s) = 0.0;
      DSTAR(i, s) = 7.0;
    }
  EXPECT_EQ(blget(), AF_OK);
  auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-5 * std::fabs(b); };
  for (int s = 1; s <= 2; ++s)
    for (int i = ile + 1; i <= ii - 1; ++i) {
      ASSERT_TRUE(near(UEDGE(i, s), want->BLV3(i, s))) << s << " " << i;
      ASSERT_TRUE(near(THETA(i, s), want->BLV1(i, s))) << s << " " << i;
      ASSERT_TRUE(near(DSTAR(i, s), want->BLV2(i, s))) << s << " " << i;
      ASSERT_TRUE(near(CTAU(i, s), want->BLV4(i, s))) << s << " " << i;
    }
  // A null shape factor keeps the present ratio of the two thicknesses.
  std::vector<std::string> lines = lines_of(read_file("bldmp2.naca"));
  const int i0 = ile + 1;
  lines[0] = " " + std::to_string(i0) + ", 1.0, 0.75, , 0.002, 0.3";
  std::string text;
  for (const std::string &l : lines)
    text += l + "\n";
  write_file("bldmp2.naca", text);
  DSTAR(i0, 2) = 3.0 * THETA(i0, 2);
  EXPECT_EQ(blget(), AF_OK);
  EXPECT_EQ(UEDGE(i0, 2), 0.75);
  EXPECT_EQ(THETA(i0, 2), 0.002);
  EXPECT_DOUBLE_EQ(DSTAR(i0, 2), 0.006);
  // A missing or short file, or a station with a decimal comma (which
  // would give a number's first part): a line naming it, nothing stored.
  std::string comma = text;
  comma.replace(comma.find("0.75"), 4, "0,75");
  for (const std::string &damaged : {std::string(), lines[0] + "\n", comma}) {
    if (damaged.empty())
      fs::remove("bldmp2.naca");
    else
      write_file("bldmp2.naca", damaged);
    const auto before = std::make_unique<Statr>(statr);
    Terminal t;
    EXPECT_EQ(blget(), AF_STOP);
    EXPECT_NE(t.output().find("bldmp2.naca"), std::string::npos) << t.output();
    if (damaged == comma) {
      EXPECT_NE(t.output().find("from file bldmp2.naca: a decimal comma in 0,75"), std::string::npos)
          << t.output();
    }
    EXPECT_EQ(std::memcmp(&statr, before.get(), sizeof(Statr)), 0);
  }
  fs::current_path(back);
}

// The dump files replace earlier ones keeping their mode, and use no fixed
// temporary name beside them (a folder of that name stays untouched).
TEST(KaduDumps, RewritingKeepsTheModeAndUsesNoFixedTemporaryName)
{
  ASSERT_TRUE(regrid_load(141, 31));
  const fs::path dir = fs::absolute(scratch("bl-dump-mode"));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  dump_test_fill();
  write_file("bldmp1.naca", "former");
  ASSERT_EQ(::chmod("bldmp1.naca", 0600), 0);
  fs::create_directory("bldmp1.naca.tmp");
  {
    Terminal t;
    EXPECT_EQ(bldmp(), AF_STOP);
    EXPECT_EQ(t.output(), "");
  }
  EXPECT_NE(read_file("bldmp1.naca"), "former");
  struct stat st {
  };
  EXPECT_EQ(::stat("bldmp1.naca", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(fs::is_directory("bldmp1.naca.tmp"));
  // A folder in the place of a dump: the file and the reason.
  fs::remove("bldmp2.naca");
  fs::create_directory("bldmp2.naca");
  {
    Terminal t;
    EXPECT_EQ(bldmp(), AF_STOP);
    EXPECT_EQ(t.output(),
              "BLDMP: Cannot write file bldmp2.naca: " + std::string(std::strerror(EISDIR)) + "\n");
  }
  fs::current_path(back);
  fs::remove_all(dir);
}

TEST(KaduDumps, RightHandSidesOfATinySystem)
{
  ASSERT_TRUE(regrid_load(141, 31));
  II() = 3;
  JJ() = 3;
  c14.ILE(1) = 2;
  c14.ITE(1) = 3;
  for (int i = 1; i <= 3; ++i)
    for (int c = 0; c <= 1; ++c)
      for (int r = 1; r <= 11; ++r)
        rhs.RHS(r, c, i) = (c == 0 ? -1.0 : 1.0) * (r + 0.25 * i) * std::pow(10.0, c);
  const fs::path file = fs::absolute(scratch("shorhs.out"));
  for (const bool viscous : {false, true})
    for (int c = 0; c <= 1; ++c) {
      SCOPED_TRACE(std::to_string(c) + (viscous ? " viscous" : " inviscid"));
      c10.LVISC = viscous;
      ASSERT_EQ(af_open_unit(7, file.string(), "w"), AF_OK);
      ASSERT_EQ(shorhs(7, c), AF_OK);
      af_close_unit(7);
      const std::vector<std::string> lines = lines_of(read_file(file.string()));
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 + 3 * (1 + 3 + (viscous ? 6 : 0))));
      EXPECT_EQ(lines[0], "  ");
      EXPECT_EQ(lines[1], " 2 3");
      EXPECT_EQ(lines[2], "");
      EXPECT_EQ(lines[3], c == 0 ? "    1   1 -0.1250E+01 -0.4250E+01" : "    1   1  0.1250E+02  0.4250E+02");
      EXPECT_EQ(lines[5], c == 0 ? "    1   3 -0.3250E+01 -0.6250E+01" : "    1   3  0.3250E+02  0.6250E+02");
      if (viscous) {
        EXPECT_EQ(lines[6], c == 0 ? "    1  -0.6250E+01" : "    1   0.6250E+02");
        EXPECT_EQ(lines[11], c == 0 ? "    1  -0.1125E+02" : "    1   0.1125E+03");
      } else {
        EXPECT_EQ(lines[6], "");
        EXPECT_EQ(lines[7],
                  c == 0 ? "    2   1 -0.1500E+01 -0.4500E+01" : "    2   1  0.1500E+02  0.4500E+02");
      }
    }
  c10.LVISC = false;
}

TEST(KaduDumps, CrossStreamWidthOfACell)
{
  struct Cell {
    const char *what;
    double x[4], y[4]; // (i,j), (i+1,j), (i,j+1), (i+1,j+1)
    double width;
  };
  const Cell cells[] = {
      {"axis-aligned rectangle", {0, 2, 0, 2}, {0, 0, 3, 3}, 3.0},
      {"sheared along x", {0, 2, 1, 3}, {0, 0, 3, 3}, 3.0},
      {"streamwise edge at 45 degrees", {0, 1, 0, 1}, {0, 1, 1, 2}, std::sqrt(0.5)},
  };
  for (const Cell &c : cells) {
    statr.X(4, 5) = c.x[0];
    statr.X(5, 5) = c.x[1];
    statr.X(4, 6) = c.x[2];
    statr.X(5, 6) = c.x[3];
    statr.Y(4, 5) = c.y[0];
    statr.Y(5, 5) = c.y[1];
    statr.Y(4, 6) = c.y[2];
    statr.Y(5, 6) = c.y[3];
    double a = 0.0;
    area(4, 5, a);
    EXPECT_NEAR(a, c.width, 1e-14) << c.what;
  }
}

TEST(KaduDumps, SuctionDistribution)
{
  ASSERT_TRUE(regrid_load(141, 31));
  const int ile = c14.ILE(1), ite = c14.ITE(1), ii = II();
  for (int s = 1; s <= 2; ++s) {
    for (int m = 1; m <= ite - ile + 1; ++m)
      FRAC(m, s) = static_cast<double>(m - 1) / (ite - ile);
    for (int i = 1; i <= ii; ++i) {
      c11.XI(i, s) = 0.01 * i;
      c11.UEINV(i, s) = 0.5;
      c11.RHO0F(i, s) = 1.0;
      c11.CSUC(i, s) = c11.VSUC(i, s) = c11.SUCSRC(i, s) = 9.0;
    }
  }
  // FFLIN gives 1/PSISPN.
  c07.FFLIN(1) = 1.0;
  c07.FFLIN(2) = 0.0;
  c07.FFLIN(4) = QINF * PSISPN;
  NSUC() = 2;
  ISSUC(1) = 1;
  stats.QSUC(1) = 0.02;
  stats.XSUC(1, 1) = 0.0;
  stats.XSUC(2, 1) = 1.0;
  ISSUC(2) = 0; // no side: nothing
  stats.QSUC(2) = 5.0;
  c10.LSUCT = false;
  setsuction();
  for (int s = 1; s <= 2; ++s)
    for (int i = 1; i <= ii; ++i)
      ASSERT_TRUE(c11.CSUC(i, s) == 0.0 && c11.VSUC(i, s) == 0.0 && c11.SUCSRC(i, s) == 0.0) << i;
  c10.LSUCT = true;
  setsuction();
  const double full = 0.02 / PSISPN;
  EXPECT_EQ(c11.CSUC(ile, 1), 0.0);
  EXPECT_NEAR(c11.CSUC(ite, 1), full, 1e-14 * full);
  for (int i = ile + 1; i <= ite; ++i) {
    EXPECT_GT(c11.CSUC(i, 1), c11.CSUC(i - 1, 1)) << i;
    // Smooth: no step larger than the cubic's steepest slope allows.
    EXPECT_LE(c11.CSUC(i, 1) - c11.CSUC(i - 1, 1), 1.5 * full / (ite - ile) * 1.0001) << i;
  }
  for (int i = ite + 1; i <= ii; ++i)
    EXPECT_NEAR(c11.CSUC(i, 1), full, 1e-14 * full) << i;
  for (int i = ite + 1; i <= ii; ++i)
    EXPECT_EQ(c11.SUCSRC(i, 1), 0.0) << i;
  EXPECT_LT(c11.SUCSRC(ile + 10, 1), 0.0); // mass leaves through the wall
  const double rhoe = RHO0 * std::pow((HTINF - 0.125) / HTINF, 1.0 / (GAMMA - 1.0));
  EXPECT_NEAR(c11.VSUC(ite, 1), full / (0.5 * rhoe), 1e-12 * full);
  for (int i = 1; i <= ii; ++i)
    ASSERT_TRUE(c11.CSUC(i, 2) == 0.0 && c11.SUCSRC(i, 2) == 0.0) << i;
  c10.LSUCT = false;
  NSUC() = 0;
}
#endif

} // namespace
