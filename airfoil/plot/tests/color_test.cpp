// The colour table: selection by index, name and RGB, the defaults under each
// background, table overflow, and the spectrum builders.
#include "plot_test_util.h"

using namespace plot_test;

namespace
{

int current_index()
{
  int i = 0;
  getcolorindex(i);
  return i;
}

// Counts the colour changes in the page log. getprim uses istat as its place in the log: -1 asks
// for the first entry, the returned value is passed back for the next one, and a negative result
// marks the end.
int log_colour_prims()
{
  int istat = -1, code, arg, n = 0;
  double x, y;
  for (;;) {
    getprim(istat, code, arg, x, y);
    if (istat < 0)
      return n;
    n += code == 6;
  }
}

class Colour : public PlotTest
{
protected:
  // The variable is set before the library starts, so that the page opens with the wanted
  // background. A null argument leaves the environment as it is.
  void start(const char *background = nullptr)
  {
    if (background != nullptr)
      ::setenv("VISMARK_BACKGROUND", background, 1);
    plinitialize();
    EXPECT_EQ(plopen(0.0, 0, 0), 0);
  }
  std::array<int, 3> rgb(int icol)
  {
    int r, g, b;
    std::string name;
    getcolorrgb(icol, r, g, b, name);
    return {r, g, b};
  }
};

struct NameCase {
  const char *name;
  // Zero stands for a name that must not be found.
  int index;
};
class ColourName : public Colour, public ::testing::WithParamInterface<NameCase>
{
};

// A name that is found becomes the current colour without any output. An unknown one is reported
// with the caller's spelling, and the current colour stays at 1.
TEST_P(ColourName, SelectsWithoutAScreen)
{
  start();
  testing::internal::CaptureStdout();
  newcolorname(GetParam().name);
  const std::string out = testing::internal::GetCapturedStdout();
  if (GetParam().index > 0) {
    EXPECT_EQ(current_index(), GetParam().index);
    EXPECT_TRUE(out.empty()) << out;
  } else {
    EXPECT_EQ(current_index(), 1);
    EXPECT_EQ(out, std::string(" NEWCOLORNAME: Color not found ") + GetParam().name + "\n");
  }
}

// Case and trailing blanks do not matter, but the whole name must match: "redd" is not taken for
// red.
INSTANTIATE_TEST_SUITE_P(Names, ColourName,
                         ::testing::Values(NameCase{"red", 3}, NameCase{"Red", 3}, NameCase{"RED", 3},
                                           NameCase{"red   ", 3}, NameCase{"magenta", 10},
                                           NameCase{"Violet", 9}, NameCase{"navy", 0}, NameCase{"redd", 0}));

// All three requests select index 3, and only the first changes the colour, so the log holds one
// entry.
TEST_F(Colour, SameColourLogsNothing)
{
  start();
  newcolorname("red");
  newcolorname("RED");
  newcolor(3);
  EXPECT_EQ(log_colour_prims(), 1);
}

struct BackgroundCase {
  const char *env; // null: unset
  bool reverse;
  int yellow_index;
};
class Background : public Colour, public ::testing::WithParamInterface<BackgroundCase>
{
};

// Red is entry 3 under both backgrounds. Pure yellow matches entry 5 on black, but on white no
// default has that exact value, so it is appended as entry 11 and the table grows from 10 to 11.
TEST_P(Background, YellowByRgb)
{
  start(GetParam().env);
  bool rev = false;
  getrevvideo(rev);
  EXPECT_EQ(rev, GetParam().reverse);
  newcolorrgb(255, 0, 0);
  EXPECT_EQ(current_index(), 3);
  newcolorrgb(255, 255, 0);
  EXPECT_EQ(current_index(), GetParam().yellow_index);
  int n = 0;
  getnumcolor(n);
  EXPECT_EQ(n, GetParam().yellow_index == 5 ? 10 : 11);
  // Entry 6 also depends on the background: its green is 255 in reverse video and 225 on white.
  EXPECT_EQ(rgb(6), (GetParam().reverse ? std::array<int, 3>{0, 255, 0} : std::array<int, 3>{0, 225, 0}));
}

INSTANTIATE_TEST_SUITE_P(Envs, Background,
                         ::testing::Values(BackgroundCase{nullptr, true, 5}, BackgroundCase{"black", true, 5},
                                           BackgroundCase{"White", false, 11},
                                           BackgroundCase{"WHITE", false, 11}));

TEST_F(Colour, AppendedNamesAndRgbColours)
{
  start("white");
  newcolorrgb(1, 2, 3);
  EXPECT_EQ(current_index(), 11);
  int r, g, b;
  std::string name;
  // The last argument is the width of the returned name, so the eight letters come back with two
  // blanks.
  getcolorrgb(11, r, g, b, name, 10);
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{1, 2, 3}));
  EXPECT_EQ(name, "RGBCOLOR  ");
  // Moving to another colour first makes the check below prove that the name lookup selected entry
  // 11.
  newcolor(1);
  newcolorname("rgbcolor");
  EXPECT_EQ(current_index(), 11);
}

// The 10 defaults and 246 new colours fill the table to 256. The next new colour is refused, and
// both the count and the current colour stay as they were.
TEST_F(Colour, TableOverflow)
{
  start("white");
  // Each pass uses a different red value; a repeated colour would reuse its entry and leave the
  // table short of full.
  for (int i = 0; i < 246; ++i)
    newcolorrgb(i, 7, 7);
  int n = 0;
  getnumcolor(n);
  EXPECT_EQ(n, 256);
  EXPECT_EQ(current_index(), 256);
  testing::internal::CaptureStdout();
  newcolorrgb(250, 7, 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " NEWCOLORRGB: Colortable overflow. New color ignored.\n");
  getnumcolor(n);
  EXPECT_EQ(n, 256);
  EXPECT_EQ(current_index(), 256);
}

TEST_F(Colour, IndexOutOfBounds)
{
  start();
  testing::internal::CaptureStdout();
  // The defaults end at 10 and there is no spectrum yet, so 11 and -1 are each one step too far.
  // The message for a negative index prints its magnitude and the spectrum size.
  newcolor(11);
  newcolor(-1);
  int r = 0, g = 0, b = 0;
  std::string name = "x";
  getcolorrgb(40, r, g, b, name);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " NEWCOLOR: color index out of bounds: 11 10\n"
                 " NEWCOLOR: spectrum index out of bounds: 1 0\n"
                 " GETCOLORRGB: color index out of bounds: 40 10\n");
  EXPECT_EQ(current_index(), 1);
  // A failed lookup still writes its results: components of -1 and a name of 22 blanks in place of
  // the starting values.
  EXPECT_EQ(r, -1);
  EXPECT_EQ(name, std::string(22, ' '));
}

// The lowest index is compared, never negated (its negation does not exist).
TEST_F(Colour, LowestIndexIsOutOfBounds)
{
  start();
  testing::internal::CaptureStdout();
  // The lowest int is written as a difference because 2147483648 does not fit in an int, so
  // negating that literal would not give an int value.
  newcolor(-2147483647 - 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " NEWCOLOR: spectrum index out of bounds: 2147483648 0\n");
  EXPECT_EQ(current_index(), 1);
}

// Three colours from two bases are the bases and their midpoint. The midpoint of 0 and 255 is
// 127.5, stored as 128, and that of 100 and 51 is 75.5, stored as 76. Spectrum colours are
// addressed by negative indices counted from -1.
TEST_F(Colour, InterpolatedSpectrumOfThree)
{
  start();
  const int base[6] = {0, 100, 200, 255, 51, 0};
  const double width[2] = {1.0, 1.0};
  ASSERT_EQ(colorspectrumtrp(3, 2, base, width), 0);
  int ns = 0;
  getnumspectrum(ns);
  EXPECT_EQ(ns, 3);
  EXPECT_EQ(rgb(-1), (std::array<int, 3>{0, 100, 200}));
  EXPECT_EQ(rgb(-2), (std::array<int, 3>{128, 76, 100}));
  EXPECT_EQ(rgb(-3), (std::array<int, 3>{255, 51, 0}));
  newcolor(-3);
  int c = 0;
  getcolor(c);
  EXPECT_EQ(c, -3);
  // The spectrum follows the 10 defaults, so -1 is table entry 11 and -3 is entry 13.
  EXPECT_EQ(current_index(), 11 + 2);
  newcolorname("spectrum");
  EXPECT_EQ(current_index(), 11);
}

TEST_F(Colour, HueSpectrumFromLetters)
{
  start();
  // The string is converted to upper case in place, so it has to be a variable. Blanks and commas
  // between the letters are accepted and kept.
  std::string hues = "b c,g y r";
  ASSERT_EQ(colorspectrumhues(64, hues), 0);
  EXPECT_EQ(hues, "B C,G Y R");
  int ns = 0, n = 0;
  getnumspectrum(ns);
  getnumcolor(n);
  EXPECT_EQ(ns, 64);
  EXPECT_EQ(n, 74);
  EXPECT_EQ(rgb(-1), (std::array<int, 3>{32, 32, 255}));
  EXPECT_EQ(rgb(-64), (std::array<int, 3>{255, 32, 32}));
  // A second spectrum replaces the first.
  std::string two = "MR";
  ASSERT_EQ(colorspectrumhues(5, two), 0);
  getnumcolor(n);
  // The 64 earlier entries are gone: 10 defaults + 5 new ones = 15.
  EXPECT_EQ(n, 15);
}

struct HueCase {
  const char *hues;
  int status;
  int nspectrum;
  const char *message;
};
class Hues : public Colour, public ::testing::WithParamInterface<HueCase>
{
};

TEST_P(Hues, LimitsOfTheBaseList)
{
  start();
  std::string h = GetParam().hues;
  testing::internal::CaptureStdout();
  EXPECT_EQ(colorspectrumhues(20, h), GetParam().status);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().message);
  int ns = 0;
  getnumspectrum(ns);
  EXPECT_EQ(ns, GetParam().nspectrum);
}

// Eight letters are the most that are used, and the ninth onwards only brings a message. In "xyz"
// only y is a hue letter, so it counts as one base colour, like "r" alone, and is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Hues,
    ::testing::Values(HueCase{"MBCGYORMBCGYOR", 0, 20,
                              " COLORSPECTRUMHUES: more than 8 hue letters, using the first 8.\n"},
                      HueCase{"MBCGYORM", 0, 20, ""},
                      HueCase{"r", 1, 0, " COLORSPECTRUM: At least two base colors are needed, 1 given.\n"},
                      HueCase{"xyz", 1, 0, " COLORSPECTRUM: At least two base colors are needed, 1 given.\n"},
                      HueCase{"", 1, 0, " COLORSPECTRUM: At least two base colors are needed, 0 given.\n"}));

// An RGB spectrum may fill the 246 places left by the 10 defaults. The interpolating builder
// already refuses 246, so the two limits are not the same.
TEST_F(Colour, SpectrumSizeLimits)
{
  start();
  std::vector<int> rgbs(3 * 246, 9);
  ASSERT_EQ(colorspectrumrgb(246, rgbs.data()), 0);
  int n = 0;
  getnumcolor(n);
  EXPECT_EQ(n, 256);

  const int base[6] = {0, 0, 0, 255, 255, 255};
  const double width[2] = {1, 1};
  colormapdefault();
  testing::internal::CaptureStdout();
  EXPECT_EQ(colorspectrumtrp(246, 2, base, width), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " COLORSPECTRUMTRP: Too many colors specified.\n");

  testing::internal::CaptureStdout();
  // The array holds 246 triples, so a count of 247 has to be refused before the last triple is
  // read.
  EXPECT_EQ(colorspectrumrgb(247, rgbs.data()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " COLORSPECTRUMRGB: Too many colors specified.\n");

  // The negative second width keeps the colour axis from rising steadily, which interpolation
  // needs.
  const double bad[2] = {1, -3};
  testing::internal::CaptureStdout();
  EXPECT_EQ(colorspectrumtrp(5, 2, base, bad), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " COLORSPECTRUM: Non-monotonic color axis. Check COLWIDTH.\n");
}

// Selecting index 0 is accepted without a spectrum, and the error appears when the device looks up
// the colour to draw with. The -1 components of the failed lookup then reach the PostScript file.
TEST_F(Colour, IndexZeroBeforeAnySpectrumIsReportedByTheDevice)
{
  plinitialize();
  testing::internal::CaptureStdout();
  EXPECT_EQ(plopen(0.0, 0, 4), 0);
  newcolor(0);
  plotabs(1, 1, 3);
  plotabs(2, 2, 2);
  // The page is closed before the file is read, so that the buffered output is complete.
  plclose();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("GETCOLORRGB: spectrum index out of bounds: 1 0"), std::string::npos) << out;
  bool found = false;
  for (const std::string &l : read_lines("plot.ps"))
    found = found || l == "    -1   -1   -1 CO";
  EXPECT_TRUE(found);
}

TEST_F(Colour, CaseConversion)
{
  std::string s = "abc-XYZ 09_q";
  convrt2uc(s);
  EXPECT_EQ(s, "ABC-XYZ 09_Q");
  std::string t = "mixed Case";
  lwr2upr(t);
  EXPECT_EQ(t, "MIXED CASE");
}

} // namespace

namespace
{

TEST_F(Colour, ComponentsBeyondAByteSpillOver)
{
  start("white");
  // The result fits components packed as 65536 * red + 256 * green + blue: a green of 256 adds
  // 65536, which reads back as a red of 1.
  newcolorrgb(0, 256, 0); // spills into red: 1, 0, 0
  EXPECT_EQ(rgb(current_index()), (std::array<int, 3>{1, 0, 0}));
  newcolorrgb(1 << 30, 1 << 30, 7); // wraps, no overflow
  int n = 0;
  getnumcolor(n);
  // Both requests add an entry, so the 10 defaults become 12. The second checks that very large
  // components wrap round instead of overflowing a signed int.
  EXPECT_EQ(n, 12);
}

} // namespace

namespace
{

TEST_F(Colour, NamesTheScreenResolvesAreAppended)
{
  // The recorder has to be in place before the page opens, since it acts as the screen that is
  // asked for the name.
  use_recorder();
  start("white");
  const std::string longname = "x11 a very long colour name of 31 c";
  newcolorname(longname);
  EXPECT_EQ(current_index(), 11);
  ASSERT_FALSE(recorded().empty());
  // The device is asked with the caller's name as given, in full.
  bool asked = false;
  for (const DeviceCall &c : recorded())
    asked = asked || c.op == "cname:" + longname;
  EXPECT_TRUE(asked);
  int r, g, b;
  std::string name;
  getcolorrgb(11, r, g, b, name);
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{1, 2, 3}));
  // The table keeps the name in upper case and cut to 22 characters, so a later lookup has to use
  // the shortened form.
  EXPECT_EQ(name, "X11 A VERY LONG COLOUR");
  newcolor(1);
  newcolorname("X11 A VERY LONG COLOUR"); // now found in the table
  EXPECT_EQ(current_index(), 11);
}

TEST_F(Colour, DefaultTableResetFreesScreenColoursOnlyWhenNeeded)
{
  use_recorder();
  start();
  // Calls made while opening the page are dropped, so only those caused by colormapdefault are
  // counted.
  recorded().clear();
  colormapdefault(); // untouched defaults: nothing to do
  EXPECT_TRUE(recorded_ops("newcmap").empty());
  // One appended colour makes the table differ from the defaults, and the reset then has something
  // to free.
  newcolorrgb(9, 9, 9);
  colormapdefault();
  EXPECT_EQ(recorded_ops("newcmap").size(), 1u);
  int n = 0;
  getnumcolor(n);
  EXPECT_EQ(n, 10);
}

} // namespace
