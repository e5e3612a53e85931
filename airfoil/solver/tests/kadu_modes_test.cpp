// Geometry modes (the modes file, the shape functions, the station
// coordinates and the wall displacements along the normal), position modes
// (the moves file and the grid-node motion) and the linearisation of the
// line fractions, on synthetic tables and on the NACA 0012 fixture.

#include "af_spline.h"
#include "af_test_util.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_naca_fixture.h"
#include "kadu_run.h"
#include "kadu_sens.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Points the program's first argument at a case name for the life of the
// object.
class CaseArgs
{
public:
  explicit CaseArgs(const std::string &cas)
  {
    const char *argv[] = {"kadu", cas.c_str()};
    af_set_args(2, argv);
  }
  ~CaseArgs()
  {
    const char *argv[] = {"kadu"};
    af_set_args(1, argv);
  }
  CaseArgs(const CaseArgs &) = delete;
  CaseArgs &operator=(const CaseArgs &) = delete;
};

// The synthetic station table of the modes-file cases: one element of 11
// stations per side, at coordinates 0, 0.1, .., 1 on the upper side and
// 0, -0.1, .., -1 on the lower one.
constexpr int MODES_NW = 11;
double modes_dn[NMODX * IX * 2];
double modes_st[IX * 2];

double &dn_at(int k, int m, int s)
{
  return modes_dn[(k - 1) + NMODX * ((m - 1) + IX * (s - 1))];
}

struct ModesCase {
  const char *name;
  std::string file;               // the modes file ("" none)
  int nmod;                       // geometry-mode variables of the case
  double e;                       // bump scale
  int status;                     // gmodes' status
  std::vector<std::string> lines; // lines it must print
  std::function<void()> check;    // checks of the table
};

// 125 entries, ramps of modes 1 .. 40 over the quarters of the upper side
// in turn, and a 126th over the whole side.
std::string entry_limit_file()
{
  std::string s;
  for (int k = 0; k < 125; ++k) {
    const int q = k / 40;
    s += std::to_string(1 + k % 40) + " 60 1.0 " + std::to_string(0.25 * q) + " " +
         std::to_string(0.25 * (q + 1)) + " 1\n";
  }
  return s + "3 60 1.0 0 1 1\n";
}

TEST(KaduModes, TableOfShapesAndFiles)
{
  const double b10 = 10.0 * 1.0; // |ST2 - ST1| * E of a full-side stretch with E = 10
  auto upper = [](int k) { return 0.1 * (k - 1); };
  const std::vector<ModesCase> cases = {
      {"BumpExponentCappedAt15",
       "1 20 1.0 0 1 1\n",
       1,
       10.0,
       AF_OK,
       {},
       [&] {
         for (int k = 1; k <= MODES_NW; ++k) {
           const double p = upper(k);
           const double expo = std::min(2.0 * b10 * p, 15.0);
           EXPECT_NEAR(dn_at(1, k, 1), 16.0 * b10 * p * p * (1.0 - p) * std::exp(-expo), 1e-15) << k;
           EXPECT_EQ(gfuncv(p, b10), dn_at(1, k, 1));
         }
         // Beyond 2 B P = 15 the bump keeps exp(-15) times its polynomial.
         EXPECT_NEAR(dn_at(1, 9, 1), 16.0 * b10 * 0.64 * 0.2 * std::exp(-15.0), 1e-18);
         EXPECT_EQ(dn_at(1, 3, 2), 0.0); // the lower side lies outside 0..1
       }},
      {"RampRisesTowardsTheSecondEnd",
       "2 60 2.0 0.8 0.2 1\n",
       1,
       1.0,
       AF_OK,
       {},
       [&] {
         EXPECT_NEAR(dn_at(2, 3, 1), 2.0, 1e-14); // ST 0.2: P = 1
         EXPECT_NEAR(dn_at(2, 9, 1), 0.0, 1e-14); // ST 0.8: P = 0
         EXPECT_NEAR(dn_at(2, 6, 1), 1.0, 1e-14);
         EXPECT_EQ(dn_at(2, 2, 1), 0.0); // outside the stretch
         EXPECT_EQ(dn_at(2, 10, 1), 0.0);
       }},
      {"NegativeTwentyIsTheTrigonometricMember",
       "3 -20 1.0 0 1 1\n",
       1,
       10.0,
       AF_OK,
       {},
       [&] {
         for (int k = 1; k <= MODES_NW; ++k)
           EXPECT_EQ(dn_at(3, k, 1), gfuntp(20, upper(k))) << k;
         EXPECT_NE(dn_at(3, 4, 1), gfuncv(0.3, b10));
       }},
      {"FirstAndSecondTrigonometricMembers",
       "5 1 1.0 0 1 1\n6 22 3.0 0 1 1\n",
       1,
       1.0,
       AF_OK,
       {},
       [&] {
         // n = 1 is sin^2 of the angle, 1 where x' = 1/2 (x = 1/3); n = 2
         // is 4 X (1 - X^2) / 3 with X = 1 - 2 x'.
         EXPECT_NEAR(gfuntp(1, 1.0 / 3.0), 1.0, 1e-15);
         EXPECT_NEAR(gfuntp(2, 0.2), 32.0 / 81.0, 1e-15);
         for (int k = 1; k <= MODES_NW; ++k) {
           EXPECT_EQ(dn_at(5, k, 1), gfuntp(1, upper(k))) << k;
           EXPECT_EQ(dn_at(6, k, 1), 3.0 * gfuntp(2, upper(k))) << k;
         }
         EXPECT_NEAR(dn_at(5, 1, 1), 0.0, 1e-15);
         EXPECT_NEAR(dn_at(5, MODES_NW, 1), 0.0, 1e-15);
       }},
      {"LowerSideStretch",
       "1 60 1.0 -1 0 1\n",
       1,
       1.0,
       AF_OK,
       {},
       [&] {
         EXPECT_NEAR(dn_at(1, 4, 2), 0.7, 1e-14); // ST -0.3
         EXPECT_NEAR(dn_at(1, 1, 1), 1.0, 1e-14); // the upper side's ST 0 is in the stretch
         EXPECT_EQ(dn_at(1, 2, 1), 0.0);
       }},
      {"LaterEntryWinsWhereStretchesOverlap",
       "1 60 1.0 0 0.6 1\n1 1 1.0 0.4 1.0 1\n",
       1,
       1.0,
       AF_OK,
       {},
       [&] {
         EXPECT_NEAR(dn_at(1, 4, 1), 0.5, 1e-14); // ST 0.3: first entry only
         for (int k = 5; k <= 7; ++k)             // ST 0.4 .. 0.6: the second
           EXPECT_EQ(dn_at(1, k, 1), gfuntp(1, (upper(k) - 0.4) / 0.6)) << k;
       }},
      {"EntryLimit",
       entry_limit_file(),
       1,
       1.0,
       AF_OK,
       {" GMODES: Array limit reached. Increase LMAX."},
       [&] {
         // Station 5 (ST 0.4) lies in the second quarter.
         EXPECT_NEAR(dn_at(2, 5, 1), 0.6, 1e-14);
         EXPECT_NEAR(dn_at(3, 5, 1), 0.6, 1e-14); // entry 126 is not used
       }},
      {"EntryOverSeveralLines",
       "1 60\n\n 1.0 0 1\n 1\n2 60 1.0 0 0.5 1\n",
       1,
       1.0,
       AF_OK,
       {},
       [&] {
         EXPECT_NEAR(dn_at(1, 5, 1), 0.4, 1e-14);
         EXPECT_NEAR(dn_at(2, 5, 1), 0.8, 1e-14);
       }},
      {"TwoStretchesOfOneModeSideBySide",
       "1 60 1.0 0 0.5 1\n1 60 2.0 0.5 1 1\n",
       1,
       1.0,
       AF_OK,
       {},
       [&] {
         EXPECT_NEAR(dn_at(1, 3, 1), 0.4, 1e-14);
         EXPECT_NEAR(dn_at(1, 9, 1), 1.2, 1e-14);
       }},
      {"MissingFileWithoutModes", "", 0, 1.0, AF_OK, {}, [] {}},
      {"MissingFileWithModes", "", 1, 1.0, AF_STOP, {}, [] {}},
  };
  for (int k = 1; k <= MODES_NW; ++k) {
    modes_st[k - 1] = upper(k);
    modes_st[(k - 1) + IX] = -upper(k);
  }
  const int32_t nwall[NBX] = {MODES_NW};
  for (const ModesCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cas = scratch(c.name);
    std::remove(("modes." + cas).c_str());
    if (!c.file.empty())
      write_file("modes." + cas, c.file);
    std::fill(std::begin(modes_dn), std::end(modes_dn), 0.0);
    NMOD() = c.nmod;
    CaseArgs args(cas);
    Terminal term;
    EXPECT_EQ(gmodes(modes_dn, modes_st, NMODX, IX, nwall, 2, c.e), c.status);
    const std::string out = term.output();
    for (const std::string &l : c.lines)
      EXPECT_TRUE(has_line(out, l)) << l << "\n" << out;
    if (c.file.empty()) {
      EXPECT_TRUE(has_line(out, " Open error on file " + ("modes." + cas).substr(0, 60))) << out;
    }
    // The limit line comes once, only when the limit was reached.
    int limit = 0;
    for (const std::string &l : lines_of(out))
      limit += l == " GMODES: Array limit reached. Increase LMAX.";
    EXPECT_EQ(limit, std::string(c.name) == "EntryLimit" ? 1 : 0);
    c.check();
    std::remove(("modes." + cas).c_str());
  }
  NMOD() = 0;
}

// Entries that cannot be taken as they stand: each is refused with the file
// and the line (and the item at fault), and the table is left as it was.
TEST(KaduModes, EntryThatCannotBeTakenIsRefusedWithItsLine)
{
  const struct {
    const char *name;
    std::string file;
    const char *line; // printed after " GMODES: ", "%" standing for the file name
  } cases[] = {
      {"entry cut short by the end of the file", "1 60\n 1.0 0 1 1\n2 60 1.0 0\n",
       "Entry of fewer than six items in % line 3"},
      {"empty file", "", "No entry in %"},
      {"blank lines only", "\n  \n", "No entry in %"},
      {"unreadable item", "1 60 1.0 0 1 1\n1 20 x 0 1 1\n", "Unreadable entry in % line 2: x: no number"},
      {"stretch end not a number", "1 60 1.0 0 nan 1\n", "Unreadable entry in % line 1: nan: no number"},
      {"a fraction for the element", "1 60 1.0 0 1 1.0\n",
       "Unreadable entry in % line 1: 1.0: no whole number"},
      // A decimal comma would make two items of a number: the entry's
      // first part, and the rest the next entry.
      {"a decimal comma", "1 60 1.0 0 1 1\n1 20 0,5 0 1 1\n",
       "Unreadable entry in % line 2: a decimal comma in 0,5 (a number takes a decimal point; a comma "
       "separates two numbers)"},
      {"a decimal comma on an entry's second line", "1 20\n0,5 0 1 1\n",
       "Unreadable entry in % line 2: a decimal comma in 0,5 (a number takes a decimal point; a comma "
       "separates two numbers)"},
      {"element that does not exist", "1 60 1.0 0 1 2\n", "Element out of range (1 .. 1) in % line 1: 2"},
      {"mode beyond the limit", "41 60 1.0 0 1 1\n", "Mode number out of range (1 .. 40) in % line 1: 41"},
      {"mode 0", "0 60 1.0 0 1 1\n", "Mode number out of range (1 .. 40) in % line 1: 0"},
      {"shape 0, which moves nothing", "1 0 0.01 0.05 0.95 1\n2 2 0.01 0.05 0.95 1\n",
       "Shape that moves nothing in % line 1: 0"},
      {"weight 0", "1 60 0.0 0 1 1\n", "Weight that moves nothing in % line 1: 0.0"},
      {"stretch end beyond the upper trailing edge", "1 60 1.0 0.5 1.0000001 1\n",
       "Stretch end out of range (-1 .. 1) in % line 1: 1.0000001"},
      {"stretch end beyond the lower trailing edge", "1 60 1.0 -2 0 1\n",
       "Stretch end out of range (-1 .. 1) in % line 1: -2"},
      {"stretch of zero length", "1 60 5.0 0 1 1\n1 60 1.0 0.4 0.4 1\n",
       "Stretch of zero length in % line 2: 0.4 .. 0.4"},
      {"seventh item", "1 1 0.01 0.05 0.95 1 7\n2 2 0.01 0.05 0.95 1\n",
       "Item after the six of an entry in % line 1: 7"},
      {"seventh item on the entry's second line", "1 1\n0.01 0.05 0.95 1 7\n",
       "Item after the six of an entry in % line 2: 7"},
      {"a mode given twice over one stretch", "1 1 0.01 0.05 0.95 1\n1 2 0.01 0.05 0.95 1\n",
       "Mode 1 given again over the whole stretch of line 1 in % line 2"},
      {"a mode whose later stretch covers an earlier one", "1 1 0.01 0.2 0.4 1\n\n1 2 0.01 0.5 0.1 1\n",
       "Mode 1 given again over the whole stretch of line 1 in % line 3"},
      {"most negative shape", "1 -2147483648 0.01 0.05 0.95 1\n",
       "Mode type out of range in % line 1: -2147483648"},
  };
  for (int k = 1; k <= MODES_NW; ++k) {
    modes_st[k - 1] = 0.1 * (k - 1);
    modes_st[(k - 1) + IX] = -0.1 * (k - 1);
  }
  const int32_t nwall[NBX] = {MODES_NW};
  NMOD() = 1;
  const int nbl = NBL();
  NBL() = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cas = scratch("refused");
    write_file("modes." + cas, c.file);
    std::fill(std::begin(modes_dn), std::end(modes_dn), 7.0);
    CaseArgs args(cas);
    Terminal term;
    EXPECT_EQ(gmodes(modes_dn, modes_st, NMODX, IX, nwall, 2, 1.0), AF_STOP);
    EXPECT_EQ(modes_file_check(), AF_STOP);
    std::string line = std::string(" GMODES: ") + c.line;
    line.replace(line.find('%'), 1, "modes." + cas);
    const std::vector<std::string> out = lines_of(term.output());
    EXPECT_EQ(out, std::vector<std::string>(2, line));
    EXPECT_TRUE(std::all_of(std::begin(modes_dn), std::end(modes_dn), [](double v) { return v == 7.0; }));
    std::remove(("modes." + cas).c_str());
  }
  NMOD() = 0;
  NBL() = nbl;
}

TEST(KaduModes, CaseNameWithUnderscoreFallsBackToItsStem)
{
  // The case declares the file's one mode (whatever an earlier test left).
  const int nmod = NMOD(), igmod = c03.IGMOD(1);
  NMOD() = 1;
  c03.IGMOD(1) = 1;
  const std::string stem = scratch("wing");
  write_file("modes." + stem, "1 60 1.0 0 1 1\n");
  std::fill(std::begin(modes_dn), std::end(modes_dn), 0.0);
  for (int k = 1; k <= MODES_NW; ++k)
    modes_st[k - 1] = 0.1 * (k - 1);
  const int32_t nwall[NBX] = {MODES_NW};
  {
    CaseArgs args(stem + "_3");
    Terminal term;
    EXPECT_EQ(gmodes(modes_dn, modes_st, NMODX, IX, nwall, 2, 1.0), AF_OK);
    EXPECT_EQ(term.output(), "");
  }
  EXPECT_NEAR(dn_at(1, 6, 1), 0.5, 1e-14);
  std::remove(("modes." + stem).c_str());
  NMOD() = nmod;
  c03.IGMOD(1) = igmod;
}

// The sign of a count of params.<case> says how the values of its kind
// are meant: negative, changes of the amplitudes; positive, new
// amplitudes.  Either way the remaining changes RMOD and RPOS follow.
TEST(KaduModes, SignOfAParamsCountTakesChangesOrNewAmplitudes)
{
  const std::string cas = scratch("signs");
  const int32_t nmod = NMOD(), npos = NPOS(), igmod[2] = {c03.IGMOD(1), c03.IGMOD(2)}, igpos = c03.IGPOS(1);
  const double amod[2] = {AMOD(1), AMOD(2)}, apos = APOS(1), rmod[2] = {RMOD(1), RMOD(2)}, rpos = RPOS(1);
  NMOD() = 2;
  NPOS() = 1;
  c03.IGMOD(1) = 1;
  c03.IGMOD(2) = 2;
  c03.IGPOS(1) = 1;
  const struct {
    const char *counts;
    double rmod1, rmod2, rpos;
  } cases[] = {
      {"2 1", 0.2, 0.0, 0.25},
      {"-2 -1", 0.3, 0.2, 0.5},
      {"2 -1", 0.2, 0.0, 0.5},
      {"-2 1", 0.3, 0.2, 0.25},
  };
  for (const auto &c : cases) {
    AMOD(1) = 0.1;
    AMOD(2) = 0.2;
    APOS(1) = 0.25;
    write_file("params." + cas, std::string(c.counts) + "\n0.3\n0.2\n0.5\n");
    CaseArgs args(cas);
    Terminal term;
    EXPECT_EQ(readop(), AF_OK) << c.counts << term.output();
    EXPECT_TRUE(has_line(term.output(), " *** New flow conditions not set.")) << c.counts << term.output();
    EXPECT_NEAR(RMOD(1), c.rmod1, 1e-15) << c.counts;
    EXPECT_NEAR(RMOD(2), c.rmod2, 1e-15) << c.counts;
    EXPECT_NEAR(RPOS(1), c.rpos, 1e-15) << c.counts;
  }
  std::remove(("params." + cas).c_str());
  NMOD() = nmod;
  NPOS() = npos;
  c03.IGMOD(1) = igmod[0];
  c03.IGMOD(2) = igmod[1];
  c03.IGPOS(1) = igpos;
  AMOD(1) = amod[0];
  AMOD(2) = amod[1];
  APOS(1) = apos;
  RMOD(1) = rmod[0];
  RMOD(2) = rmod[1];
  RPOS(1) = rpos;
}

TEST(KaduModes, OtherShapeFamilies)
{
  const double pi = std::acos(-1.0);
  EXPECT_NEAR(gfun(2, 0.25), 0.5, 1e-15);
  EXPECT_NEAR(gfun(3, 0.5), -1.0 / 3.0, 1e-15);
  struct Row {
    int n;
    double x, want;
  };
  const double y = 0.7;
  for (const Row &r :
       {Row{1, 0.3, std::sin(pi * 0.3)}, Row{0, 0.3, std::sin(pi * 0.3)}, Row{10, 0.3, std::sin(pi * 0.3)},
        Row{2, 0.3, std::sin(pi * 0.09)}, Row{3, 0.3, std::pow(std::sin(pi * std::pow(0.3, 4)), 2)},
        Row{4, 0.3, std::sin(pi * y * y)}, Row{5, 0.3, std::sin(pi * std::pow(y, 4))},
        Row{6, 0.3, std::pow(std::sin(pi * std::pow(y, 7)), 2)},
        Row{9, 0.3, std::pow(std::sin(pi * std::pow(y, 13)), 2)}})
    EXPECT_NEAR(gfunsb(r.n, r.x), r.want, 1e-15) << r.n;
}

// ---------------------------------------------------------------------------
// On the NACA 0012 fixture.
// ---------------------------------------------------------------------------
class KaduModesNaca : public ::testing::Test
{
protected:
  void SetUp() override
  {
    kadu_clear_blocks();
    ASSERT_TRUE(fill_naca_state(101, 20, 0.0, 0.3, 0.0));
    ASSERT_EQ(indini(), AF_OK);
    ASSERT_EQ(spwake(1), AF_OK);
    cas_ = scratch("c");
  }
  void TearDown() override
  {
    std::remove(("modes." + cas_).c_str());
    std::remove(("moves." + cas_).c_str());
  }
  int ile() const { return c14.ILE(1); }
  int ite() const { return c14.ITE(1); }
  std::string cas_;
};

TEST_F(KaduModesNaca, ModesFollowTheSurfaceCoordinateAndMoveAlongTheNormal)
{
  write_file("modes." + cas_, "1 60 1.0 0 1 1\n2 60 0.5 0 -1 1\n");
  NMOD() = 2;
  c03.IGMOD(1) = 1;
  c03.IGMOD(2) = 2;
  CaseArgs args(cas_);
  {
    Terminal term;
    ASSERT_EQ(gnset(), AF_OK);
    ASSERT_EQ(geosen(), AF_OK);
    EXPECT_EQ(term.output(), "");
  }
  // The stagnation point is the leading edge here: the coordinate is the
  // side fraction, positive on the upper side, negative on the lower one.
  const int nw = NWALL(1);
  for (int m = 1; m <= nw; ++m) {
    EXPECT_NEAR(c16.DNMODE(1, m, 1), FRAC(m, 1), 1e-12) << m;
    EXPECT_NEAR(c16.DNMODE(2, m, 2), 0.5 * FRAC(m, 2), 1e-12) << m;
    EXPECT_EQ(c16.DNMODE(2, m, 1), m == 1 ? 0.0 : 0.0);
  }
  EXPECT_EQ(c16.SLEM(1), SLE(1));
  for (int m = 2; m < nw; ++m) {
    const int i = ile() + m - 1;
    // Slot 0 is the wall node; the mode moves it outward by DNMODE.
    EXPECT_NEAR(gsens.XSEN(i, 1, 0), statr.X(i, c14.JW1(1)), 1e-12) << m;
    EXPECT_NEAR(gsens.YSEN(i, 1, 0), statr.Y(i, c14.JW1(1)), 1e-12) << m;
    EXPECT_NEAR(std::hypot(gsens.XSEN(i, 1, 1), gsens.YSEN(i, 1, 1)), c16.DNMODE(1, m, 1), 1e-12);
    EXPECT_GT(gsens.YSEN(i, 1, 1), 0.0) << m;
    EXPECT_LT(gsens.YSEN(i, 2, 2), 0.0) << m;
  }
  // Wake points carry the wake line and no shape motion.
  EXPECT_EQ(gsens.XSEN(ite() + 2, 1, 0), statr.XW(3, 1));
  EXPECT_EQ(gsens.XSEN(ite() + 2, 1, 1), 0.0);
}

TEST_F(KaduModesNaca, TranslationMovesTheContourAndKeepsItsFractions)
{
  write_file("moves." + cas_, "1 0.0 1.0 0.0 1\n");
  NPOS() = 1;
  c03.IGPOS(1) = 1;
  CaseArgs args(cas_);
  {
    Terminal term;
    ASSERT_EQ(pnset(), AF_OK);
    ASSERT_EQ(sglin(), AF_OK);
    EXPECT_EQ(term.output(), "");
  }
  EXPECT_EQ(c03.NELPOS(1), 1);
  EXPECT_EQ(c03.IELPOS(1, 1), 1);
  EXPECT_EQ(c06.XTPOS(1, 1), 1.0);
  for (int j : {c14.JW1(1), c14.JW2(1)})
    for (int i = ile(); i <= ite(); ++i) {
      EXPECT_NEAR(c01.DXPOS(i, j, 1), 1.0, 1e-12) << i << " " << j;
      EXPECT_NEAR(c01.DYPOS(i, j, 1), 0.0, 1e-12) << i << " " << j;
    }
  for (int s = 1; s <= 2; ++s)
    for (int m = 1; m <= NWALL(1); ++m)
      EXPECT_NEAR(c18.FRAC_POS(m, s, 1), 0.0, 1e-12) << m;
  // The tangential part tapers off upstream and in the wake (linearly in
  // the line coordinate); the boundary streamlines slide along themselves.
  EXPECT_NEAR(c01.DXPOS(1, c14.JW1(1), 1), 0.0, 1e-12);
  EXPECT_NEAR(c01.DXPOS(II(), c14.JW1(1), 1), 0.0, 1e-12);
  EXPECT_NEAR(c01.DYPOS(ile(), JJ(), 1), 0.0, 1e-12);
}

TEST_F(KaduModesNaca, RotationAboutTheQuarterChordLiftsTheLeadingEdge)
{
  write_file("moves." + cas_, "1 1.0 0.25 0.0 1\n");
  NPOS() = 1;
  c03.IGPOS(1) = 1;
  CaseArgs args(cas_);
  {
    Terminal term;
    ASSERT_EQ(pnset(), AF_OK);
  }
  EXPECT_NEAR(c01.DYPOS(ile(), c14.JW1(1), 1), 0.25, 1e-12);
  EXPECT_NEAR(c01.DYPOS(ile(), c14.JW2(1), 1), 0.25, 1e-12);
  EXPECT_NEAR(c01.DYPOS(ite(), c14.JW1(1), 1), -0.75, 1e-12);
  // A wall node at (x, y) moves by (y - 0.25 .. ) x (1) = (y, 0.25 - x).
  const int i = ile() + NWALL(1) / 3;
  EXPECT_NEAR(c01.DXPOS(i, c14.JW1(1), 1), statr.Y(i, c14.JW1(1)), 1e-12);
  EXPECT_NEAR(c01.DYPOS(i, c14.JW1(1), 1), 0.25 - statr.X(i, c14.JW1(1)), 1e-12);
}

// Lines of the moves file that cannot be taken: each is refused with the
// file and the line, and the modes' node motion is left as it was.
TEST_F(KaduModesNaca, MovesFileLineThatCannotBeTakenIsRefusedWithItsLine)
{
  const struct {
    const char *name;
    const char *file;
    const char *line; // printed after " PNSET: ", "%" standing for the file name, "#" for the case
  } cases[] = {
      {"a mode given twice", "1 0 1 0 1\n1 0 0 1 1\n",
       "Only one element motion per DOF currently permitted: mode 1 is given on line 1 too in % line 2"},
      {"mode beyond the limit", "1 0 1 0 1\n\n9 0 1 0 1\n",
       "Mode number out of range (1 .. 6) in % line 3: 9"},
      {"element that does not exist", "3 0 1 0 2\n", "Element out of range (1 .. 1) in % line 1: 2"},
      {"unreadable item", "1 0 1 0 1\n4 0 one 0 1\n", "Unreadable line in % line 2: one: no number"},
      {"rotation not a number", "1 nan 0.25 0.0 1\n", "Unreadable line in % line 1: nan: no number"},
      {"centre beyond the doubles", "1 1.0 1e999 0.0 1\n", "Unreadable line in % line 1: 1e999: no number"},
      {"a decimal comma", "1 0 0,25 0 1\n",
       "Unreadable line in % line 1: a decimal comma in 0,25 (a number takes a decimal point; a comma "
       "separates two numbers)"},
      {"line of four items", "1 1.0 0.25 0.0\n", "Unreadable line in % line 1"},
      {"sixth item", "1 1.0 0.25 0.0 1 2\n", "Item after the five of a line in % line 1: 2"},
      {"a mode the case does not solve for", "1 0 1 0 1\n2 0 1 0 1\n",
       "Mode not among the case's position modes (NPOSN of kadu.# is 1) in % line 2: 2"},
      {"empty file", "", "No element motion in %"},
  };
  NPOS() = 1;
  c03.IGPOS(1) = 1;
  CaseArgs args(cas_);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file("moves." + cas_, c.file);
    c01.DXPOS(ile() + 3, c14.JW1(1), 1) = 7.0;
    Terminal term;
    EXPECT_EQ(pnset(), AF_STOP);
    EXPECT_EQ(moves_file_check(), AF_STOP);
    std::string line = std::string(" PNSET: ") + c.line;
    line.replace(line.find('%'), 1, "moves." + cas_);
    if (const std::size_t at = line.find('#'); at != std::string::npos)
      line.replace(at, 1, cas_);
    EXPECT_EQ(lines_of(term.output()), std::vector<std::string>(2, line));
    EXPECT_EQ(c01.DXPOS(ile() + 3, c14.JW1(1), 1), 7.0);
  }
}

// A declared mode that no line defines moves nothing, with a warning that
// names the file; blank lines hold no motion.
TEST_F(KaduModesNaca, DeclaredPositionModeWithoutALineIsWarnedOf)
{
  write_file("moves." + cas_, "\n1 0 1 0 1\n\n");
  NPOS() = 2;
  c03.IGPOS(1) = 1;
  c03.IGPOS(2) = 2;
  CaseArgs args(cas_);
  Terminal term;
  ASSERT_EQ(pnset(), AF_OK);
  EXPECT_EQ(term.output(), " *** Warning: Position DOF   2  not defined in file  moves." + cas_ + "  ***\n");
  EXPECT_NEAR(c01.DXPOS(ile() + 3, c14.JW1(1), 1), 1.0, 1e-12);
  EXPECT_EQ(c03.NELPOS(2), 0);
}

TEST_F(KaduModesNaca, MissingMovesFile)
{
  CaseArgs args(cas_);
  for (int npos : {0, 1}) {
    NPOS() = npos;
    c03.IGPOS(1) = 1;
    Terminal term;
    EXPECT_EQ(pnset(), npos == 0 ? AF_OK : AF_STOP);
    EXPECT_TRUE(has_line(term.output(), " Open error on file " + ("moves." + cas_).substr(0, 60)));
  }
}

// The fractions' derivatives of sglin against central differences of the
// arc lengths of the moved lines (slin), for a rotation.
TEST_F(KaduModesNaca, LineFractionDerivativesMatchDifferencesOfTheArcLength)
{
  write_file("moves." + cas_, "2 0.7 0.3 0.05 1\n");
  NPOS() = 1;
  c03.IGPOS(1) = 2;
  for (int s = 1; s <= 2; ++s)
    for (int i = ite(); i <= II(); ++i)
      DSTAR(i, s) = s == 1 ? 0.01 : 0.03; // unequal wake weights
  CaseArgs args(cas_);
  {
    Terminal term;
    ASSERT_EQ(pnset(), AF_OK);
  }
  // On this grid the tapered parts follow the line fractions exactly and
  // leave the upstream and wake fractions unchanged: a wiggle on top makes
  // every line stretch unevenly.
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i) {
      c01.DXPOS(i, j, 2) += 0.05 * std::sin(0.7 * i + j);
      c01.DYPOS(i, j, 2) += 0.05 * std::cos(0.3 * i + 2 * j);
    }
  // The wall stations' contour points sit on the wall nodes here.
  for (int s = 1; s <= 2; ++s)
    for (int i = ile(); i <= ite(); ++i) {
      c18.XWPOS(i, s, 2) = c01.DXPOS(i, s == 1 ? c14.JW1(1) : c14.JW2(1), 2);
      c18.YWPOS(i, s, 2) = c01.DYPOS(i, s == 1 ? c14.JW1(1) : c14.JW2(1), 2);
    }
  ASSERT_EQ(sglin(), AF_OK);
  const double h = 1e-6;
  std::vector<double> x, y, xp, yp, s0, sp, sa, sb;
  auto fractions = [&](double d, std::vector<double> &s) {
    const int n = static_cast<int>(x.size());
    std::vector<double> xx(n), yy(n), zero(n, 0.0), dummy(n);
    for (int m = 0; m < n; ++m) {
      xx[m] = x[m] + d * xp[m];
      yy[m] = y[m] + d * yp[m];
    }
    s.assign(n, 0.0);
    slin(xx.data(), yy.data(), s.data(), zero.data(), zero.data(), dummy.data(), n);
    for (int m = 0; m < n; ++m)
      s[m] /= s[n - 1];
  };
  auto check = [&](const char *what, const std::function<double(int)> &fp) {
    SCOPED_TRACE(what);
    const int n = static_cast<int>(x.size());
    fractions(h, sa);
    fractions(-h, sb);
    double big = 0.0;
    for (int m = 0; m < n; ++m)
      big = std::max(big, std::fabs(fp(m + 1)));
    EXPECT_GT(big, 1e-3);
    for (int m = 0; m < n; ++m)
      EXPECT_NEAR(fp(m + 1), (sa[m] - sb[m]) / (2.0 * h), 1e-6 * big + 1e-9) << m + 1;
    EXPECT_EQ(fp(1), 0.0);
    EXPECT_NEAR(fp(n), 0.0, 1e-14);
  };
  const int j1 = c14.JW1(1), j2 = c14.JW2(1);
  auto take = [&](int i0, int i1, const std::function<void(int)> &add) {
    x.clear();
    y.clear();
    xp.clear();
    yp.clear();
    for (int i = i0; i <= i1; ++i)
      add(i);
  };
  auto node = [&](int i, int j, double w) {
    return std::array<double, 4>{w * statr.X(i, j), w * statr.Y(i, j), w * c01.DXPOS(i, j, 2),
                                 w * c01.DYPOS(i, j, 2)};
  };
  take(1, ILEK(1), [&](int i) {
    auto a = node(i, j1, 1.0);
    x.push_back(a[0]);
    y.push_back(a[1]);
    xp.push_back(a[2]);
    yp.push_back(a[3]);
  });
  check("upstream", [&](int m) { return c18.UFRAC_POS(m, 1, 2); });
  for (int s = 1; s <= 2; ++s) {
    take(ile(), ite(), [&](int i) {
      auto a = node(i, s == 1 ? j1 : j2, 1.0);
      x.push_back(a[0]);
      y.push_back(a[1]);
      xp.push_back(a[2]);
      yp.push_back(a[3]);
    });
    check(s == 1 ? "upper side" : "lower side", [&](int m) { return c18.FRAC_POS(m, s, 2); });
  }
  take(ite(), II(), [&](int i) {
    auto a = node(i, j1, 0.25), b = node(i, j2, 0.75);
    x.push_back(a[0] + b[0]);
    y.push_back(a[1] + b[1]);
    xp.push_back(a[2] + b[2]);
    yp.push_back(a[3] + b[3]);
  });
  check("wake", [&](int m) { return c18.WFRAC_POS(m, 1, 2); });
  // The wake line's length, which the wake nodes' boundary-layer
  // coordinate follows too.
  {
    const int n = static_cast<int>(x.size());
    std::vector<double> zero(n, 0.0), dummy(n);
    double len[2];
    for (int k = 0; k < 2; ++k) {
      const double d = k == 0 ? h : -h;
      std::vector<double> xx(n), yy(n), s(n);
      for (int m = 0; m < n; ++m) {
        xx[m] = x[m] + d * xp[m];
        yy[m] = y[m] + d * yp[m];
      }
      slin(xx.data(), yy.data(), s.data(), zero.data(), zero.data(), dummy.data(), n);
      len[k] = s[n - 1];
    }
    const double dlen = (len[0] - len[1]) / (2.0 * h);
    EXPECT_GT(std::fabs(dlen), 1e-3);
    EXPECT_NEAR(c18.SWTOT_POS(1, 2), dlen, 1e-6 * std::fabs(dlen));
  }

  // A line of coinciding points has no fraction to change.
  const double px[3] = {1.0, 1.0, 1.0}, py[3] = {2.0, 2.0, 2.0}, dx[3] = {0.0, 1.0, 2.0};
  double s[3], spp[3], f[3];
  slin(px, py, s, dx, dx, spp, 3);
  fraction_lin(s, spp, f, 3);
  for (double v : f)
    EXPECT_EQ(v, 0.0);
}

} // namespace
