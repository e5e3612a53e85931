// The blade file (parsing, orientation, domain box, limits, writing back)
// and the grid parameters (file, fix-ups, refused counts, writer, editor).
#include "gridgen_test_util.h"

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace kadi_test;

namespace
{

// A diamond section, counter-clockwise from its trailing edge at (1, 0).
const std::string kDiamond = "1 0\n0.5 0.1\n0 0\n0.5 -0.1\n";

struct Parsed {
  int status = AF_OK;
  std::string out;
};

Parsed parse(const ScratchDir &dir, const std::string &text)
{
  kadi_reset();
  write_file(dir.file("blade.t"), text);
  Parsed p;
  p.out = capture_output([&] { p.status = readbl(dir.file("blade.t")); }).out;
  return p;
}

std::vector<double> box()
{
  return {stats.RSTATE(40), stats.RSTATE(41), stats.RSTATE(42), stats.RSTATE(43)};
}

// The text with CR LF line ends.
std::string with_crlf(const std::string &text)
{
  std::string t;
  for (const char c : text)
    t += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return t;
}

} // namespace

TEST(BladeFile, LayoutsAndDomainLines)
{
  const double yb = -0.1 - 6.0 / 2.3, yt = 0.1 + 7.800000000000001 / 2.3;
  struct Case {
    const char *what;
    std::string text;
    std::string name;
    std::vector<double> box;
    double x1, y1;
    const char *banner;
    const char *note = nullptr; // a line after "READBL: <file> line <note_at>: " (0: "READBL: <file>: ")
    int note_at = 0;
  } cases[] = {
      {"plain", kDiamond, "", {-2, 3, yb, yt}, 1, 0, "Reading plain coordinate file"},
      {"four numbers", "Diamond\n-2 3 -2.5 2.5\n" + kDiamond, "Diamond", {-2, 3, -2.5, 2.5}, 1, 0, nullptr},
      {"five numbers",
       "Diamond\n9 9 1 2 2.3\n" + kDiamond,
       "Diamond",
       {-1, 3, -1.1, 0.1 + 1.3},
       1,
       0,
       nullptr},
      {"two numbers on line 2: a point",
       "Diamond\n1 0\n0.5 0.1\n0 0\n0.5 -0.1\n",
       "Diamond",
       {-2, 3, yb, yt},
       1,
       0,
       nullptr},
      // A name may be a number; a note says it is taken so, since it may as
      // well be a point that lost its y.
      {"one number on line 1: the name",
       "0012\n" + kDiamond,
       "0012",
       {-2, 3, yb, yt},
       1,
       0,
       nullptr,
       "one number, taken as the case name (a point needs two, x y): 0012",
       1},
      {"comments",
       "# header\nDiamond   ! name\n1 0 | edge\n! skip\n0.5,0.1\n\n0 0\n0.5 -0.1 ! last\n",
       "Diamond",
       {-2, 3, yb, yt},
       1,
       0,
       nullptr},
      {"separator then end",
       kDiamond + " 999.0    999.0\n",
       "",
       {-2, 3, yb, yt},
       1,
       0,
       "Reading plain coordinate file"},
      {"separator of its x alone then end",
       kDiamond + "999\n",
       "",
       {-2, 3, yb, yt},
       1,
       0,
       "Reading plain coordinate file"},
      // A slash ends a line's data as in free format; a comma after y is
      // a separator.
      {"slash and comma after y",
       "1 0 / trailing edge\n0.5 0.1,\n0 0 /\n0.5 -0.1\n",
       "",
       {-2, 3, yb, yt},
       1,
       0,
       "Reading plain coordinate file"},
      {"CR LF line ends",
       with_crlf("Diamond\n-2 3 -2.5 2.5\n" + kDiamond),
       "Diamond",
       {-2, 3, -2.5, 2.5},
       1,
       0,
       nullptr},
      {"lines of blanks and tabs",
       "\t\n1 0\n \t \n0.5 0.1\n0 0\n0.5 -0.1\n\t\n",
       "",
       {-2, 3, yb, yt},
       1,
       0,
       "Reading plain coordinate file"},
      // A UTF-8 byte-order mark, as some editors begin a text file.
      {"byte-order mark",
       "\xEF\xBB\xBF" + kDiamond,
       "",
       {-2, 3, yb, yt},
       1,
       0,
       "Reading plain coordinate file"},
      {"byte-order mark before a name",
       "\xEF\xBB\xBF"
       "Diamond\n-2 3 -2.5 2.5\n" +
           kDiamond,
       "Diamond",
       {-2, 3, -2.5, 2.5},
       1,
       0,
       nullptr},
      // A section in its plane as drawing programs export it: x y z with
      // one z, the same on every point line (a separator may leave it out).
      {"three columns",
       "1 0 0\n0.5 0.1 0\n0 0 0.0\n0.5 -0.1 0e0\n999\n",
       "",
       {-2, 3, yb, yt},
       1,
       0,
       "Reading plain coordinate file",
       "the point lines give x y z, all with z = 0: read as x y",
       0},
      {"three columns, comma-separated, after a name",
       "Diamond\n1,0,-0.25\n0.5,0.1,-0.25\n0,0,-0.25\n0.5,-0.1,-0.25\n",
       "Diamond",
       {-2, 3, yb, yt},
       1,
       0,
       nullptr,
       "the point lines give x y z, all with z = -0.25: read as x y",
       0},
  };
  ScratchDir dir;
  for (const Case &c : cases) {
    const Parsed p = parse(dir, c.text);
    ASSERT_EQ(p.status, AF_OK) << c.what;
    EXPECT_EQ(NBL(), 1) << c.what;
    EXPECT_EQ(stati.NPT(1), 4) << c.what;
    EXPECT_EQ(kadi_case_name(), c.name) << c.what;
    const std::vector<double> b = box();
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(b[k], c.box[k], 1e-15) << c.what << " word " << 40 + k;
    EXPECT_EQ(statr.XPT(1, 1), c.x1) << c.what;
    EXPECT_EQ(statr.YPT(1, 1), c.y1) << c.what;
    const std::string banner =
        c.banner ? c.banner : "Reading in coordinate file for: " + std::string(stati.CASENM, 32);
    EXPECT_TRUE(has_line(p.out, banner)) << c.what << p.out;
    EXPECT_EQ(p.out.find("READBL"), c.note ? p.out.find("READBL: " + dir.file("blade.t")) : std::string::npos)
        << c.what << p.out;
    if (c.note) {
      const std::string at = c.note_at > 0 ? " line " + std::to_string(c.note_at) : std::string();
      const std::string note = "READBL: " + dir.file("blade.t") + at + ": " + c.note;
      EXPECT_TRUE(has_line(p.out, note)) << c.what << p.out;
    }
  }
}

TEST(BladeFile, ClockwisePointsAreReversed)
{
  ScratchDir dir;
  parse(dir, "0.5 -0.1\n0 0\n0.5 0.1\n1 0\n");
  ASSERT_EQ(NBL(), 1);
  const double expect[4][2] = {{1, 0}, {0.5, 0.1}, {0, 0}, {0.5, -0.1}};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(statr.XPT(i, 1), expect[i - 1][0]);
    EXPECT_EQ(statr.YPT(i, 1), expect[i - 1][1]);
  }
}

TEST(BladeFile, FailuresAndLimits)
{
  ScratchDir dir;
  std::string many;
  for (int i = 0; i <= IBX; ++i)
    many += std::to_string(std::cos(2 * kPi * i / (IBX + 1))) + " " +
            std::to_string(std::sin(2 * kPi * i / (IBX + 1))) + "\n";
  struct Case {
    const char *what;
    std::string text;
    int status;
    const char *line;            // nullptr: the read error naming the file and its line
    int at;                      // the file line of the read error or of `point`
    const char *point = nullptr; // a refused point line, after "READBL: <file> line <at>: "
  } cases[] = {
      {"unreadable point", "Name\n1 0\nfoo bar\n", AF_OK, nullptr, 3},
      {"non-numeric domain line", "Name\nfoo bar\n1 0\n", AF_OK, nullptr, 2},
      {"empty file", "", AF_OK, nullptr, 1},
      {"NaN coordinate", "Name\n1 0\n! a comment\n0.5 nan\n0 0\n", AF_OK, nullptr, 4},
      {"Inf coordinate", "0 0\ninf 1\n", AF_OK, nullptr, 2},
      {"second element", kDiamond + "999 999\n2 0\n", AF_STOP,
       "READBL: Too many airfoil elements. Increase NBX.", 0},
      {"second element after a separator of its x alone", kDiamond + "999\n2 0\n", AF_STOP,
       "READBL: Too many airfoil elements. Increase NBX.", 0},
      // A line cut short would end the element and lose the points after it.
      {"one number", "Name\n1 0\n0.5\n0 0\n0.5 -0.1\n", AF_STOP, nullptr, 3,
       "one number where a point needs two (x y)"},
      {"one number on the last line", kDiamond + "0.75\n", AF_STOP, nullptr, 5,
       "one number where a point needs two (x y)"},
      {"y ended by a slash", "1 0\n0.5 / 0.1\n0 0\n0.5 -0.1\n", AF_STOP, nullptr, 2,
       "one number where a point needs two (x y)"},
      {"x left empty", "1 0\n0.5 0.1\n, 0\n0.5 -0.1\n", AF_STOP, nullptr, 3,
       "one number where a point needs two (x y)"},
      {"no number", "1 0\n0.5 0.1\n/\n0.5 -0.1\n", AF_STOP, nullptr, 3,
       "no number where a point needs two (x y)"},
      // An item after x y would be dropped: a decimal comma would read as
      // the point (0.5, 0) and then 1, also on every line.
      {"decimal comma", "1 0\n0.5 0,1\n0 0\n0.5 -0.1\n", AF_STOP, nullptr, 2,
       "a decimal comma (a number takes a decimal point; a comma separates two numbers): 0.5 0,1"},
      {"decimal commas", "1 0\n0,5 0,1\n0 0\n0.5 -0.1\n", AF_STOP, nullptr, 2,
       "a decimal comma (a number takes a decimal point; a comma separates two numbers): 0,5 0,1"},
      {"a decimal comma on every line", "1 0,0\n0.5 0,1\n0 0,0\n0.5 -0,1\n", AF_STOP, nullptr, 1,
       "a decimal comma (a number takes a decimal point; a comma separates two numbers): 1 0,0"},
      {"a word after y", "# points\n1 0\n0.5 0.1 upper\n0 0\n0.5 -0.1\n", AF_STOP, nullptr, 3,
       "an item after x y (a point line holds x y, or x y and the same z on every line): 0.5 0.1 upper"},
      {"a third number on the last line", kDiamond + "1 0 0\n", AF_STOP, nullptr, 5,
       "an item after x y (a point line holds x y, or x y and the same z on every line): 1 0 0"},
      {"a fourth number", "1 0 0 0\n0.5 0.1 0 0\n0 0 0 0\n0.5 -0.1 0 0\n", AF_STOP, nullptr, 1,
       "an item after x y (a point line holds x y, or x y and the same z on every line): 1 0 0 0"},
      // A third number is the section's z only when every point line gives
      // the same one.
      {"a z that varies", "1 0 0\n0.5 0.1 0\n! the nose\n0 0 0.25\n0.5 -0.1 0\n", AF_STOP, nullptr, 4,
       "a z of 0.25 where line 1 gives 0 (a point line holds x y, or x y and the same z on every line): 0 0 "
       "0.25"},
      {"three numbers on line 2 of a named file, two on line 3", "Diamond\n1 0 7\n0.5 0.1\n0 0\n0.5 -0.1\n",
       AF_STOP, nullptr, 3,
       "x y without the z that line 2 gives (a point line holds x y, or x y and the same z on every line): "
       "0.5 "
       "0.1"},
      // The ends of an element are the trailing edge's corners: a point
      // given twice there leaves the splines no segment on one side.  No
      // note of a run of copies read before is printed.
      {"the first point twice", "1 0\n1 0\n0.5 0.1\n0 0\n0.5 -0.1\n", AF_STOP, nullptr, 1,
       "the first point given twice in a row: an end of the section cannot be a corner (a corner needs "
       "points on both sides)"},
      {"the last point three times, after a corner",
       "1 0\n0.5 0.1\n0.5 0.1\n0.5 0.1\n0 0\n0.5 -0.1\n0.5 -0.1\n0.5 -0.1\n", AF_STOP, nullptr, 6,
       "the last point given 3 times in a row: an end of the section cannot be a corner (a corner needs "
       "points "
       "on both sides)"},
      {"the last point twice before a separator", kDiamond + "0.5 -0.1\n999 999\n", AF_STOP, nullptr, 4,
       "the last point given twice in a row: an end of the section cannot be a corner (a corner needs points "
       "on both sides)"},
      // Each surface from the leading edge, after a line of point counts.
      {"two surfaces after their point counts", "Diamond\n3. 3.\n0 0\n0.5 0.1\n1 0\n0 0\n0.5 -0.1\n1 0\n",
       AF_STOP, nullptr, 2,
       "3. 3. looks like the point counts of a file that gives each surface from the leading edge; kadi "
       "reads "
       "the points once around the section, x y a line, from the trailing edge over one surface to the "
       "leading edge and back over the other"},
      {"six numbers on line 2 of a named file", "# a named file\nDiamond\n-2 3 -2.5 2.5 1 2\n" + kDiamond,
       AF_STOP, nullptr, 3, "an item after the five numbers of a domain line: -2 3 -2.5 2.5 1 2"},
      {"1003 points", many, AF_STOP, "READBL: Too many airfoil points.  Increase IBX.", 0},
  };
  for (const Case &c : cases) {
    const Parsed p = parse(dir, c.text);
    EXPECT_EQ(p.status, c.status) << c.what;
    EXPECT_EQ(NBL(), 0) << c.what;
    const std::string at = dir.file("blade.t") + " line " + std::to_string(c.at);
    const std::string line = c.point  ? "READBL: " + at + ": " + c.point
                             : c.line ? c.line
                                      : "File READ error:  " + at;
    EXPECT_TRUE(has_line(p.out, line)) << c.what << p.out;
    EXPECT_EQ(p.out.find("read as"), std::string::npos) << c.what << p.out;
  }
  kadi_reset();
  const std::string out = capture_output([&] { EXPECT_EQ(readbl(dir.file("none")), AF_OK); }).out;
  EXPECT_EQ(out, "\nFile OPEN error:  " + dir.file("none") + "\n");
}

// A point given several times in a row stands for the corner that two
// copies make: the section is read as with the point given twice (a note
// names the run's first line, also of two copies), with no crossing of the segments of no
// length between the copies, at the leading edge, on a side or next to
// the trailing edge, either way round.
TEST(BladeFile, RunsOfEqualPointsAreACorner)
{
  const struct {
    const char *what;
    int per_side;
    std::size_t point; // from 1, as in the file
    long copies;       // given this many times
    bool clockwise = false;
  } cases[] = {
      {"point 41 twice", 61, 41, 2},
      {"point 41 three times", 61, 41, 3},
      {"point 41 four times", 61, 41, 4},
      {"point 41 five times", 61, 41, 5},
      {"point 41 six times", 61, 41, 6},
      {"point 41 four times, clockwise", 61, 41, 4, true},
      {"the leading edge three times", 81, 81, 3},
      {"the point before the last three times", 61, 120, 3},
  };
  ScratchDir dir;
  for (const auto &c : cases) {
    Points p = naca0012(c.per_side);
    if (c.clockwise)
      std::reverse(p.begin(), p.end());
    Points twice = p;
    twice.insert(twice.begin() + static_cast<long>(c.point - 1), 1, p[c.point - 1]);
    ASSERT_EQ(solve_section(dir, points_text(twice)), AF_OK) << c.what;
    const std::vector<double> x(statr.XPT.col(1), statr.XPT.col(1) + stati.NPT(1));
    const std::vector<double> y(statr.YPT.col(1), statr.YPT.col(1) + stati.NPT(1));
    p.insert(p.begin() + static_cast<long>(c.point - 1), c.copies - 1, p[c.point - 1]);
    const Parsed r = parse(dir, points_text(p));
    ASSERT_EQ(r.status, AF_OK) << c.what << r.out;
    // The file's line of the run's first copy (a plain file: point k on line k).
    const std::string note = "READBL: " + dir.file("blade.t") + " line " + std::to_string(c.point) +
                             ": a point given " +
                             (c.copies == 2 ? "twice" : std::to_string(c.copies) + " times") +
                             " in a row, read as a corner" + (c.copies > 2 ? " (given twice)" : "");
    EXPECT_TRUE(has_line(r.out, note)) << c.what << r.out;
    EXPECT_EQ(std::vector<double>(statr.XPT.col(1), statr.XPT.col(1) + stati.NPT(1)), x) << c.what;
    EXPECT_EQ(std::vector<double>(statr.YPT.col(1), statr.YPT.col(1) + stati.NPT(1)), y) << c.what;
    EXPECT_EQ(solve_section(dir, points_text(p)), AF_OK) << c.what;
  }
}

TEST(BladeFile, CommittedNacaFixtureMatchesItsFormula)
{
  EXPECT_EQ(read_file(std::string(AT_TEST_DATA_DIR) + "/blade.naca"), points_text(naca0012()));
}

TEST(BladeFile, WrittenBackAndReadAgain)
{
  ScratchDir dir;
  ASSERT_EQ(solve_section(dir, points_text(naca0012())), AF_OK);
  stats.RSTATE(40) = -2.123456;
  stats.RSTATE(43) = 2.654321;
  const std::vector<double> written = box();
  const std::vector<double> x(statr.XPT.col(1), statr.XPT.col(1) + 121);
  comc.SUFFIX = "BladeFile.roundtrip";
  std::string out = capture_output([] { EXPECT_EQ(blout(), AF_OK); }).out;
  EXPECT_EQ(out, " Writing file blade.BladeFile.roundtrip ...\n");
  // A second write asks first; "n" keeps the file, an empty answer overwrites.
  const std::filesystem::file_time_type t0 = std::filesystem::last_write_time("blade.BladeFile.roundtrip");
  {
    TerminalInput term("n\n");
    out = capture_output([] { EXPECT_EQ(blout(), AF_OK); }).out;
  }
  EXPECT_EQ(out, "\n **  File  blade.BladeFile.roundtrip  exists.  Overwrite?  Y\n");
  EXPECT_EQ(std::filesystem::last_write_time("blade.BladeFile.roundtrip"), t0);
  // An overwrite keeps the file's mode, writes through a link at the name
  // and leaves no file beside it.
  std::filesystem::rename("blade.BladeFile.roundtrip", "blade.BladeFile.target");
  std::filesystem::create_symlink("blade.BladeFile.target", "blade.BladeFile.roundtrip");
  std::filesystem::permissions("blade.BladeFile.target",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
    TerminalInput term("\n");
    capture_output([] { EXPECT_EQ(blout(), AF_OK); });
  }
  EXPECT_TRUE(std::filesystem::is_symlink("blade.BladeFile.roundtrip"));
  EXPECT_EQ(std::filesystem::status("blade.BladeFile.target").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists("blade.BladeFile.roundtrip.new"));
  std::filesystem::remove("blade.BladeFile.roundtrip");
  std::filesystem::rename("blade.BladeFile.target", "blade.BladeFile.roundtrip");

  const Parsed p = parse(dir, read_file("blade.BladeFile.roundtrip"));
  std::filesystem::remove("blade.BladeFile.roundtrip");
  ASSERT_EQ(p.status, AF_OK);
  EXPECT_EQ(kadi_case_name(), "section under test");
  ASSERT_EQ(stati.NPT(1), 121);
  for (int i = 1; i <= 121; ++i)
    EXPECT_NEAR(statr.XPT(i, 1), x[static_cast<std::size_t>(i - 1)], 1e-6);
  const std::vector<double> b = box();
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(b[k], written[k], 5e-4 * std::fabs(written[k]));
}

// ---------------------------------------------------------------------------
// Grid parameters
// ---------------------------------------------------------------------------

namespace
{

std::string read_params(const std::string &text)
{
  kadi_reset();
  NBL() = 1;
  defpar();
  comc.ARGCASE = "gridgen-test";
  write_file("gridpar.gridgen-test", text);
  std::string out = capture_output([] { getpar(); }).out;
  std::filesystem::remove("gridpar.gridgen-test");
  return out;
}

// Each test reads and writes its parameter file in a folder of its own, so
// tests running side by side never see each other's file.
class GridParameters : public testing::Test
{
protected:
  void SetUp() override
  {
    here_ = std::filesystem::current_path();
    ASSERT_FALSE(dir_.path().empty());
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(here_); }

private:
  std::filesystem::path here_;
  ScratchDir dir_;
};

const std::string kFull =
    "181\n0.4\n41\n41\n23\n17\n13\n1.3\n2.5\n0.85\n999.0\n0.4 0.8 1.0\n1.0 1.0 1.0 1.0 0.0 0.0\n";

} // namespace

TEST_F(GridParameters, FileReadingAndFixUps)
{
  std::string full = kFull;
  full.replace(0, 3, "201");
  std::string out = read_params(full);
  EXPECT_EQ(grdi.NSIDE, 201);
  EXPECT_EQ(grdi.NINL, 41);
  EXPECT_EQ(grdr.ALFINI, 999.0);
  EXPECT_TRUE(coml.LSPACE);
  EXPECT_EQ(out, "\nGrid parameters read from file  gridpar.gridgen-test                    \n");
  // With a byte-order mark in front and CR LF line ends, the same.
  std::string marked = "\xEF\xBB\xBF";
  for (const char c : full)
    marked += c == '\n' ? std::string("\r\n") : std::string(1, c);
  out = read_params(marked);
  EXPECT_EQ(grdi.NSIDE, 201);
  EXPECT_TRUE(coml.LSPACE);
  EXPECT_EQ(out, "\nGrid parameters read from file  gridpar.gridgen-test                    \n");

  std::string fix = kFull;
  fix.replace(fix.find("0.4 0.8 1.0"), 11, "0.0, 0.0, 1.0");
  read_params(fix);
  EXPECT_EQ(grdr.DSRLE(1), 0.4);
  EXPECT_EQ(grdr.DSRTE(1), 0.8);
  EXPECT_EQ(grdr.CURVEX(1), 1.0);

  fix = kFull;
  fix.replace(fix.find("0.4 0.8 1.0"), 11, "0.3 0.7 0.0");
  read_params(fix);
  EXPECT_EQ(grdr.DSRLE(1), 0.3);
  EXPECT_EQ(grdr.CURVEX(1), 0.0001);

  // A record may run over two lines and end in a slash or a label; blank
  // lines may follow the last record.
  fix = kFull;
  fix.replace(fix.find("0.4 0.8 1.0"), 11, "0.3\n0.7 0.5 / spacing");
  fix.replace(fix.find("0.85"), 4, "0.75 ! X");
  out = read_params(fix + "\n \t\n");
  EXPECT_EQ(out, "\nGrid parameters read from file  gridpar.gridgen-test                    \n");
  EXPECT_EQ(grdr.DSRTE(1), 0.7);
  EXPECT_EQ(grdr.CURVEX(1), 0.5);
  EXPECT_EQ(stats.RSTATE(74), 0.75);
  EXPECT_EQ(grdr.RUPL(1), 0.0);

  fix = kFull;
  fix.replace(fix.find("\n2.5\n"), 5, "\n3.5\n");
  fix.replace(fix.find("999.0"), 5, "2.0");
  read_params(fix);
  EXPECT_EQ(grdr.ASPLE, 3.5);
  EXPECT_EQ(grdr.ALFINI, 2.0);
}

// A file of which a record does not read, or which ends before its last
// record, is taken not at all: the message names its line, and every value
// keeps its default (N and S given before the fault too).
TEST_F(GridParameters, ReadErrorRestoresTheDefaults)
{
  // The whole file with N 250 and S 2.0, then edited.
  const auto edited = [](const std::function<void(std::vector<std::string> &)> &edit) {
    std::vector<std::string> lines = lines_of(kFull);
    lines[0] = "250";
    lines[10] = "2.0";
    edit(lines);
    std::string text;
    for (const std::string &l : lines)
      text += l + "\n";
    return text;
  };
  struct Case {
    const char *what;
    std::string text;
    const char *why; // after "Grid parameter file read error:  gridpar.gridgen-test "
  } cases[] = {
      {"a word for T", edited([](auto &l) { l[4] = "xx"; }), "line 5: T unreadable: xx: no number"},
      {"a fraction for T", edited([](auto &l) { l[4] = "23.5"; }),
       "line 5: T unreadable: 23.5: no whole number"},
      {"the first three bytes", edited([](auto &) {}).substr(0, 3), "line 2: the file ends before E"},
      {"empty", "", "line 1: the file ends before N"},
      // Every later value would move up one place.
      {"the eighth value left out", edited([](auto &l) { l.erase(l.begin() + 7); }),
       "line 11: an item after S: 0.8"},
      {"the spacing values left out", edited([](auto &l) { l.resize(11); }),
       "line 12: the file ends before DSRLE DSRTE CURVEX of element 1"},
      {"the six values cut short", edited([](auto &l) { l[12] = "1.0 1.0 1.0"; }),
       "line 13: the file ends within the six refinement values of element 1"},
      {"a word in the six values", edited([](auto &l) { l[12] = "1.0 1.0 x 1.0 0.0 0.0"; }),
       "line 13: the six refinement values of element 1 unreadable: x: no number"},
      // A decimal comma would read as a separator: "0,2 0,8 0,0001" as 0, 2
      // and 0, the rest dropped.
      {"decimal commas in the spacing values", edited([](auto &l) { l[11] = "0,2 0,8 0,0001"; }),
       "line 12: DSRLE DSRTE CURVEX of element 1 unreadable: a decimal comma in 0,2 (a number takes a "
       "decimal point; a comma separates two numbers)"},
      {"a decimal comma in the six values", edited([](auto &l) { l[12] = "1 1 1 1 0,5 0"; }),
       "line 13: the six refinement values of element 1 unreadable: a decimal comma in 0,5 (a number takes "
       "a decimal point; a comma separates two numbers)"},
      {"a decimal comma in a lone value", edited([](auto &l) { l[9] = "0,85"; }),
       "line 10: an item after X: 85"},
      // A line given twice would move every later value down one place;
      // an item after a record's values or a line after the last record
      // would be dropped.
      {"line 3 given twice", edited([](auto &l) { l.insert(l.begin() + 2, l[2]); }),
       "line 13: an item after DSRLE DSRTE CURVEX of element 1: 1.0"},
      {"the spacing line given twice", edited([](auto &l) { l.insert(l.begin() + 11, l[11]); }),
       "line 14: an item after the six refinement values of element 1: 1.0"},
      {"the last line given twice", edited([](auto &l) { l.push_back(l[12]); }),
       "line 14: a line after the last record: 1.0 1.0 1.0 1.0 0.0 0.0"},
      {"a second value for A", edited([](auto &l) { l[8] = "2.5 3.0"; }), "line 9: an item after A: 3.0"},
      {"a word after the six values", edited([](auto &l) { l[12] += " x"; }),
       "line 13: an item after the six refinement values of element 1: x"},
  };
  for (const Case &c : cases) {
    const std::string out = read_params(c.text);
    EXPECT_EQ(grdi.NSIDE, 181) << c.what;
    EXPECT_EQ(grdi.NTOP, 23) << c.what;
    EXPECT_EQ(grdr.ALFINI, 999.0) << c.what;
    EXPECT_FALSE(coml.LSPACE) << c.what;
    EXPECT_EQ(out, "\nGrid parameter file read error:  gridpar.gridgen-test " + std::string(c.why) +
                       "\n Default parameters will be used.\n\n")
        << c.what;
  }
}

TEST_F(GridParameters, CountsOutsideTheArraysAreRefused)
{
  struct Case {
    int line; // 1-based line of the count
    const char *value;
    const char *message;
    int *word;
    int kept;
  } cases[] = {
      {1, "1001", " ** N must lie in 3..501: 1001 refused", &grdi.NSIDE, 181},
      {5, "81", " ** T must lie in 2..80: 81 refused", &grdi.NTOP, 23},
      {3, "1", " ** I must lie in 2..501: 1 refused", &grdi.NINL, 41},
  };
  for (const Case &c : cases) {
    std::vector<std::string> lines = lines_of(kFull);
    lines[static_cast<std::size_t>(c.line - 1)] = c.value;
    std::string text;
    for (const std::string &l : lines)
      text += l + "\n";
    const std::string out = read_params(text);
    EXPECT_TRUE(has_line(out, c.message)) << out;
    EXPECT_EQ(*c.word, c.kept);
    EXPECT_TRUE(coml.LSPACE);
  }
}

TEST_F(GridParameters, MissingFileKeepsTheDefaults)
{
  kadi_reset();
  defpar();
  comc.ARGCASE = "gridgen-test-none";
  const std::string out = capture_output([] { getpar(); }).out;
  EXPECT_EQ(out, "\nGrid parameter file open error:  gridpar.gridgen-test-none               \n"
                 " Default parameters will be used.\n\n");
  EXPECT_FALSE(coml.LSPACE);
}

TEST_F(GridParameters, SavedFileReadsBack)
{
  std::string full = kFull;
  full.replace(0, 3, "201");
  read_params(full);
  grdi.NBOT = 19;
  grdr.SIDEXP = 0.35;
  grdr.RUPL(1) = 0.25;
  stats.RSTATE(74) = 0.7;
  comc.SUFFIX = "gridgen-test";
  std::string out = capture_output([] { savpar(); }).out;
  EXPECT_EQ(out,
            "\nCurrent grid  parameters saved to file  gridpar.gridgen-test                            \n");
  kadi_reset();
  NBL() = 1;
  defpar();
  comc.ARGCASE = "gridgen-test";
  capture_output([] { getpar(); });
  // Saved again over a read-only-for-others file behind a link: the link
  // stays, the file keeps its mode, no fixed temporary name is used.
  std::filesystem::rename("gridpar.gridgen-test", "gridpar.gridgen-target");
  std::filesystem::create_symlink("gridpar.gridgen-target", "gridpar.gridgen-test");
  std::filesystem::permissions("gridpar.gridgen-target",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_directory("gridpar.gridgen-test.new");
  comc.SUFFIX = "gridgen-test";
  EXPECT_NE(capture_output([] { savpar(); }).out.find("saved to file  gridpar.gridgen-test"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink("gridpar.gridgen-test"));
  EXPECT_EQ(std::filesystem::status("gridpar.gridgen-target").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::remove("gridpar.gridgen-test.new");
  std::filesystem::remove("gridpar.gridgen-target");
  std::filesystem::remove("gridpar.gridgen-test");
  EXPECT_EQ(grdi.NSIDE, 201);
  EXPECT_EQ(grdi.NBOT, 19);
  EXPECT_EQ(grdr.SIDEXP, 0.35);
  EXPECT_EQ(grdr.RUPL(1), 0.25);
  EXPECT_EQ(stats.RSTATE(74), 0.7);

  // No folder of that name: the message with the reason, no "saved" line,
  // nothing written.
  comc.SUFFIX = "nodir/x";
  out = capture_output([] { savpar(); }).out;
  EXPECT_EQ(out, "\nFile WRITE error:  gridpar.nodir/x: No such file or directory\n");
}

TEST_F(GridParameters, EditorCommands)
{
  struct Case {
    const char *input;
    int nside;
    std::vector<double> box;
    const char *line;
  } cases[] = {
      {"n 201\n\n", 201, {}, nullptr},
      {"N201\n\n", 201, {}, nullptr},
      {"N,201\n\n", 201, {}, nullptr},
      {"N\n250\n\n", 250, {}, nullptr},
      {"N 1001\n\n", 181, {}, " ** N must lie in 3..501: 1001 refused"},
      {"G 1 2\n-3 4\n\n", 181, {1, 2, -3, 4}, nullptr},
      {"G 1 2 3 4 5\n\n", 181, {1, 2, 3, 4}, nullptr},
      {"G\n5 6 7 8\n\n", 181, {5, 6, 7, 8}, nullptr},
      {"Z\n\n", 181, {}, "* Command not recognized"},
      {"G 5 -5 5 -5\n\n",
       181,
       {0, 0, 0, 0},
       " ** G must come as Xinl < Xout, Ybot < Ytop: 5 -5 5 -5 refused"},
      {"G 1 2\n4 -3\n\n", 181, {0, 0, 0, 0}, " ** G must come as Xinl < Xout, Ybot < Ytop: 1 2 4 -3 refused"},
      {"S 95\n\n", 181, {}, " alpha must lie between -90 and 90 degrees: 95"},
      {"A -1\n", 181, {}, " ** A must be above 0: -1 refused"},
      {"N\n", 181, {}, nullptr}, // end of input at the question and at the prompt
  };
  for (const Case &c : cases) {
    kadi_reset();
    defpar();
    std::string out;
    {
      TerminalInput term(c.input);
      out = capture_output([] { modpar(); }).out;
    }
    EXPECT_EQ(grdi.NSIDE, c.nside) << c.input;
    if (!c.box.empty()) {
      EXPECT_EQ(box(), c.box) << c.input;
    }
    if (c.line) {
      EXPECT_NE(out.find(std::string(c.line) + "\n"), std::string::npos) << out;
    }
  }
  kadi_reset();
  defpar();
  std::string out;
  {
    TerminalInput term("G 1 2\n-3 4\nS 2.5\n\n");
    out = capture_output([] { modpar(); }).out;
  }
  EXPECT_NE(out.find("\n Specify  key,value     c>   Enter  Ybot Ytop:  "), std::string::npos) << out;
  EXPECT_TRUE(has_line(out, " S    2.50   Initial alpha for streamline generation")) << out;
  EXPECT_TRUE(has_line(out, " G    1.00   2.00  -3.00   4.00  Grid boundaries (override blade.xxx values)"))
      << out;
  EXPECT_TRUE(has_line(out, " N     181   Airfoil side points (for chord = 1)          E")) << out;
}
