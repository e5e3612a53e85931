// Stroke text, numbers and symbols, checked through the pen motions they log.
#include "plot_test_util.h"

#include <cmath>

using namespace plot_test;

namespace
{

// Checks text, numbers and symbols by reading back the primitives that the library logs for the
// current page, with no output file to compare. text_log_now copies the log, and draws and strokes
// filter it down to pen motions. Most tests draw something, keep its strokes, call new_page to
// start an empty log, draw an equivalent form and compare the two lists. The first result must
// therefore be copied before new_page is called.
struct TextPrim {
  int code, arg;
  double x, y;
};

std::vector<TextPrim> text_log_now()
{
  std::vector<TextPrim> out;
  // A negative istat asks getprim for the first entry. The value it returns is passed back to get
  // the next one, and it turns negative again at the end of the log.
  int istat = -1, code = 0, arg = 0;
  double x = 0, y = 0;
  for (;;) {
    getprim(istat, code, arg, x, y);
    if (istat < 0)
      break;
    out.push_back({code, arg, x, y});
  }
  return out;
}

// The strokes drawn (pen code 2) since the page began, as their end points.
std::vector<std::array<double, 2>> draws()
{
  std::vector<std::array<double, 2>> d;
  // Moves are left out, so two drawings compare equal even if the pen travelled differently
  // between strokes.
  for (const TextPrim &p : text_log_now())
    if (p.code == 2 && p.arg == 2)
      d.push_back({p.x, p.y});
  return d;
}

// Moves and draws, pen code and point.
std::vector<std::array<double, 3>> strokes()
{
  std::vector<std::array<double, 3>> d;
  // Keeps the pen code with the point, 3 for a move and 2 for a draw, so that breaks in a glyph
  // can be checked too.
  for (const TextPrim &p : text_log_now())
    if (p.code == 2)
      d.push_back({static_cast<double>(p.arg), p.x, p.y});
  return d;
}

void expect_same(const std::vector<std::array<double, 2>> &a, const std::vector<std::array<double, 2>> &b)
{
  // Two empty lists would be "the same" if text stopped drawing altogether.
  ASSERT_FALSE(a.empty()) << "nothing was drawn";
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i][0], b[i][0], 1e-12) << i;
    EXPECT_NEAR(a[i][1], b[i][1], 1e-12) << i;
  }
}

class Text : public PlotTest
{
protected:
  void SetUp() override
  {
    // The base fixture has to be set up before the library is initialised and a page opened.
    PlotTest::SetUp();
    plinitialize();
    EXPECT_EQ(plopen(0.0, 0, 0), 0);
  }
  // Opening another page empties the log that draws() and strokes() read.
  void new_page() { EXPECT_EQ(plopen(0.0, 0, 0), 0); }
};

// Rows written in the cell units: drawing at size 64 from the origin puts
// each stroke point at (ix - 16, iy - 16).
struct RowCase {
  // Selects the routine: 0 for plcharabs, 1 for plslanabs, anything else for plmathabs.
  int font;
  const char *ch;
  std::vector<std::array<int, 3>> row; // pen (2 move, 1 draw), ix, iy
};

class GlyphRow : public Text, public ::testing::WithParamInterface<RowCase>
{
};

TEST_P(GlyphRow, MatchesTheTable)
{
  const RowCase &c = GetParam();
  if (c.font == 0)
    plcharabs(0, 0, 64, c.ch, 0, 1);
  else if (c.font == 1)
    plslanabs(0, 0, 64, c.ch, 0, 1);
  else
    plmathabs(0, 0, 64, c.ch, 0, 1);
  const auto s = strokes();
  ASSERT_EQ(s.size(), c.row.size() + 1); // the row, then the move to the next cell
  for (std::size_t i = 0; i < c.row.size(); ++i) {
    // The table and the log use different pen codes: 2 in the table is a move, logged as 3, and 1
    // is a draw, logged as 2.
    EXPECT_EQ(s[i][0], c.row[i][0] == 2 ? 3 : 2) << i;
    // At size 64 one cell unit is one plot unit, so the table point (56, 50) is expected at (40,
    // 34).
    EXPECT_NEAR(s[i][1], c.row[i][1] - 16, 1e-9) << i;
    EXPECT_NEAR(s[i][2], c.row[i][2] - 16, 1e-9) << i;
  }
  EXPECT_EQ(s.back()[0], 3);
  // The closing move is one full size to the right, 64 here. A character with an empty row, such
  // as "A" in the third font, still makes this move and nothing else.
  EXPECT_NEAR(s.back()[1], 64, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GlyphRow,
    ::testing::Values(
        RowCase{0,
                "A",
                {{2, 16, 16},
                 {1, 16, 72},
                 {1, 21, 83},
                 {1, 28, 88},
                 {1, 44, 88},
                 {1, 51, 83},
                 {1, 56, 72},
                 {1, 56, 16},
                 {2, 16, 50},
                 {1, 56, 50}}},
        RowCase{0, "1", {{2, 26, 78}, {1, 36, 88}, {1, 36, 16}, {2, 26, 16}, {1, 46, 16}}},
        RowCase{0, "-", {{2, 16, 48}, {1, 56, 48}}},
        RowCase{0, ".", {{2, 26, 24}, {1, 34, 24}, {1, 34, 16}, {1, 26, 16}, {1, 26, 24}}},
        RowCase{1,
                "A",
                {{2, 16, 16},
                 {1, 24, 72},
                 {1, 31, 83},
                 {1, 38, 88},
                 {1, 54, 88},
                 {1, 61, 83},
                 {1, 64, 72},
                 {1, 56, 16},
                 {2, 21, 50},
                 {1, 61, 50}}},
        RowCase{2, "~", {{2, 24, 80}, {1, 29, 85}, {1, 36, 85}, {1, 44, 79}, {1, 51, 79}, {1, 56, 84}}},
        RowCase{2, "A", {}}, RowCase{2, "@", {}}));

TEST_F(Text, EveryCharacterOfTheSetIsDrawnInsideItsCell)
{
  const std::string set = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                          ",.;:`\"!?@#$%&|()[]{}<>_+-*=/^~";
  ASSERT_EQ(set.size(), 92u);
  for (char ch : set) {
    new_page();
    plcharabs(0, 0, 64, std::string(1, ch), 0, 1);
    const auto d = draws();
    EXPECT_FALSE(d.empty()) << ch;
    for (const auto &p : d) {
      // In cell units these limits are 0 to 80 across and 0 to 99 up, after taking off the 16-unit
      // offset.
      EXPECT_GE(p[0], -16) << ch;
      EXPECT_LE(p[0], 64) << ch;
      EXPECT_GE(p[1], -16) << ch;
      EXPECT_LE(p[1], 83) << ch;
    }
  }
}

struct NumberCase {
  double value;
  int ndig;
  const char *text;
};

class Number : public Text, public ::testing::WithParamInterface<NumberCase>
{
};

TEST_P(Number, DrawsTheSameStrokesAsItsText)
{
  const NumberCase &c = GetParam();
  // A positive ndig is the number of decimals, 0 keeps only the point and -1 drops it: 2.5 gives
  // "3." and "3". Below -1, digits are removed from the right of the integer, so 1234.4 with -2
  // gives "123".
  plnumbabs(1.0, 1.0, 0.2, c.value, 0.0, c.ndig);
  const auto number = draws();
  new_page();
  plcharabs(1.0, 1.0, 0.2, c.text, 0.0, -1);
  expect_same(number, draws());
}

INSTANTIATE_TEST_SUITE_P(Cases, Number,
                         ::testing::Values(NumberCase{-2.5, 1, "-2.5"}, NumberCase{2.5, 0, "3."},
                                           NumberCase{2.5, -1, "3"}, NumberCase{0.04, 1, "0.0"},
                                           NumberCase{1234.4, -2, "123"}, NumberCase{0.25, 2, "0.25"},
                                           NumberCase{1e6, -1, "1000000"}, NumberCase{-0.5, 3, "-0.500"}));

// Digit counts at the ends of the integer range draw a bounded number of
// characters (the decimals are capped as the integer digits are) and the
// count is never negated past its range.
TEST_F(Text, ExtremeDigitCountsStayBounded)
{
  plnumbabs(1.0, 1.0, 0.2, 2.5, 0.0, 2147483647);
  const std::size_t most = draws().size();
  EXPECT_GT(most, 0u);
  EXPECT_LT(most, 20000u);
  new_page();
  // Written as a subtraction because 2147483648 does not fit an int, so the lowest value cannot be
  // spelled as a plain literal.
  plnumbabs(1.0, 1.0, 0.2, 2.5, 0.0, -2147483647 - 1);
  EXPECT_GT(draws().size(), 0u);
  EXPECT_LT(draws().size(), 20000u);
}

TEST_F(Text, ZeroCountDrawsNothingAndKeepsThePattern)
{
  plcharabs(2, 2, 0.3, "ABC", 0, 0);
  // The whole log is empty, so a zero count adds neither a move nor a pattern change.
  EXPECT_TRUE(text_log_now().empty());
  newpat(0xF0F0);
  plcharabs(2, 2, 0.3, "ABC", 0, 0);
  int pat = 0;
  getpat(pat);
  EXPECT_EQ(pat, 0xF0F0);
  EXPECT_TRUE(draws().empty());
  double x, y;
  getlastxyabs(x, y);
  // The pen has not moved from its starting place either, although the call named (2, 2).
  EXPECT_EQ(x, 0.0);
}

TEST_F(Text, BlankAdvancesOneCell)
{
  plcharabs(1, 1, 0.25, "A B", 0, -1);
  const auto with_blank = draws();
  new_page();
  plcharabs(1, 1, 0.25, "A", 0, -1);
  // The third cell starts two sizes along: 1 + 2 * 0.25 = 1.5.
  plcharabs(1.5, 1, 0.25, "B", 0, -1);
  expect_same(with_blank, draws());
}

TEST_F(Text, ContinuesBehindThePreviousString)
{
  plcharabs(1, 1, 0.25, "AB", 30, -1);
  const auto whole = draws();
  new_page();
  plcharabs(1, 1, 0.25, "A", 30, -1);
  // 999 as a coordinate means to carry on from the end of the previous string; at 30 degrees both
  // x and y have to be continued.
  plcharabs(999, 999, 0.25, "B", 30, -1);
  expect_same(whole, draws());
}

TEST_F(Text, UserUnitsScaleSizeByTheXFactor)
{
  // With offsets 1 and 2 and factors 0.5 and 0.25, the user point (2, 4) becomes (2 * 0.5 + 1, 4 *
  // 0.25 + 2) = (2, 3), and the size 0.4 * 0.5 = 0.2.
  ASSERT_EQ(newusertrans(1.0, 2.0, 0.5, 0.25), 0);
  plchar(2.0, 4.0, 0.4, "Z", 0, -1);
  const auto user = draws();
  new_page();
  plcharabs(2.0, 3.0, 0.2, "Z", 0, -1);
  expect_same(user, draws());
}

TEST_F(Text, TextUnderADashedPatternIsSolid)
{
  newpat(0xFF00);
  plcharabs(1, 1, 0.25, "HI", 0, -1);
  int pat = 0;
  getpat(pat);
  EXPECT_EQ(pat, 0xFF00);
  std::vector<int> patterns;
  for (const TextPrim &p : text_log_now())
    if (p.code == 5)
      patterns.push_back(p.arg);
  // Code 5 entries are pattern changes: the one set by the test, solid for the text, then the
  // caller's pattern put back.
  EXPECT_EQ(patterns, (std::vector<int>{0xFF00, -1, 0xFF00}));
}

TEST_F(Text, SymbolNumbersWrapAndNegativeDrawNothing)
{
  // Numbers repeat after 14 symbols, so 16 is drawn as 16 - 14 = 2.
  plsymbabs(3, 3, 0.5, 16, 0, 0);
  const auto sixteen = draws();
  new_page();
  plsymbabs(3, 3, 0.5, 2, 0, 0);
  expect_same(sixteen, draws());

  new_page();
  plsymbabs(3, 3, 0.5, -3, 0, 0);
  EXPECT_TRUE(draws().empty());
  double x, y;
  getlastxyabs(x, y);
  // A negative number draws nothing but still moves the pen to the symbol's position.
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(y, 3.0);
}

TEST_F(Text, SymbolWithConnectingLineAndItsOutline)
{
  plotabs(1, 1, 3);
  // The last argument 1 asks for a line from the current point, here (1, 1), to the centre of the
  // symbol.
  plsymbabs(2, 2, 0.64, 0, 0, 1); // square, 1/64 of the size per unit = 0.01
  const auto d = draws();
  ASSERT_GE(d.size(), 2u);
  EXPECT_EQ(d[0], (std::array<double, 2>{2, 2})); // the connecting line
  EXPECT_NEAR(d[1][0], 2.0, 1e-12);               // centre to outline
  // The outline starts 32 cell units above the centre: 2 + 32 * 0.01 = 2.32.
  EXPECT_NEAR(d[1][1], 2.32, 1e-12);
}

} // namespace
