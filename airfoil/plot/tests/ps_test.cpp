// The PostScript writer: exact file text for the drawing forms, page
// structure, file names, and a ghostscript parse of whole files.
#include "plot_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

// Draws small pages through the plot library with PostScript output, then reads the written file
// back as lines and compares them with the exact text expected. The usual path is PsFile::open,
// some drawing, then finish, which closes the file before reading because the trailer is written
// last. page_body cuts one page's drawing lines out of the result and count tallies whole-line
// matches. Parameterised fixtures send tables of cases down the same path. The tests that hand the
// file to ghostscript skip that check when it is not installed.
extern char **environ;

using namespace plot_test;

namespace
{

// Lines of the file between the first page's set-up and its end.
std::vector<std::string> page_body(const std::vector<std::string> &lines, int page = 1)
{
  std::vector<std::string> body;
  int seen = 0;
  bool in = false;
  for (const std::string &l : lines) {
    // The colon matters: it keeps "%%Pages:" in the trailer and "%%PageOrientation:" from counting
    // as the start of a page.
    if (l.rfind("%%Page:", 0) == 0) {
      ++seen;
      in = false;
      continue;
    }
    // The match is on the whole line, so a change in the writer's set-up text leaves the body
    // empty and the tests that read it fail.
    if (seen == page && l == " 1 setlinejoin 0.25 SL [ ] 0 setdash 0 SG") {
      in = true;
      continue;
    }
    if (in && l == "stroke showpage grestore")
      break;
    if (in)
      body.push_back(l);
  }
  // Empty when the page number does not occur or its set-up line is not found. Callers that use
  // back() or index the result need at least one line.
  return body;
}

// Compares entire lines, leading blanks included, so the expected strings must carry the writer's
// field widths.
int count(const std::vector<std::string> &lines, const std::string &what)
{
  int n = 0;
  for (const std::string &l : lines)
    n += l == what;
  return n;
}

// Runs ghostscript on a file; -1 when it is not installed.
int ghostscript(const std::string &file)
{
  std::string out = "-sOutputFile=" + file + ".png";
  std::vector<std::string> args = {"gs",   "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                                   "-r20", out,  file};
  // These pointers refer to the characters held in args, so args must stay alive and unchanged
  // until the spawn call has returned.
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  // posix_spawnp finds the end of the argument list by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  // A non-zero result means no child was started, so there is nothing to wait for.
  if (posix_spawnp(&pid, "gs", nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status; 99 keeps that case apart from success and from
  // the -1 for a missing program.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

class PsFile : public PlotTest
{
protected:
  // Opens a page with the writer alone, page orientation from relsize.
  void open(int idev = 2, double relsize = 0.0, int unit = 0)
  {
    plinitialize();
    // Swallows the "Writing PostScript" message. The capture has to end before open returns,
    // because googletest allows only one stdout capture at a time and many tests start their own.
    testing::internal::CaptureStdout();
    EXPECT_EQ(plopen(relsize, unit, idev), 0);
    testing::internal::GetCapturedStdout();
  }
  std::vector<std::string> finish(const std::string &name = "plot.ps")
  {
    // Closing first makes the writer add the trailer; the lines read afterwards are the finished
    // file.
    plclose();
    return read_lines(name);
  }
};

TEST_F(PsFile, ChainedSegmentsRestartThePathEvery500)
{
  open();
  // Each segment starts where the last one ended, so apart from the restart no new move is needed.
  for (int i = 0; i < 600; ++i)
    ps_line(1.0 + 0.01 * i, 1.0, 1.0 + 0.01 * (i + 1), 1.0);
  const std::vector<std::string> body = page_body(finish());
  // The page's own set-up lines come first.
  auto first = std::find_if(body.begin(), body.end(),
                            [](const std::string &l) { return l.find(" M ") != std::string::npos; });
  std::vector<std::string> draw(first, body.end());
  // 600 segments give 601 lines: one with move and draw, 499 with a draw only, the stroke line, a
  // second move and draw, and 99 more draws.
  ASSERT_EQ(draw.size(), 1u + 499 + 1 + 1 + 99);
  // Coordinates are tenths of a point with 100 added: 1.0 inch is 720 + 100 = 820, and 1.01 inch
  // is 727.2 + 100, written as 827.
  EXPECT_EQ(draw[0], "  820   820 M   827   820 L");
  // A draw-only line is two numbers in 11 columns followed by " L", 13 characters in all.
  for (int i = 1; i < 500; ++i)
    EXPECT_TRUE(draw[i].size() == 13 && draw[i].substr(11) == " L") << draw[i];
  EXPECT_EQ(draw[500], " CPSM");
  EXPECT_NE(draw[501].find(" M "), std::string::npos);
  for (int i = 502; i < 601; ++i)
    EXPECT_EQ(draw[i].find(" M "), std::string::npos);
}

struct JoinCase {
  double dx;      // gap between the first segment's end and the second's start, in points
  bool continues; // written as "L" only
};

class PsJoin : public PsFile, public ::testing::WithParamInterface<JoinCase>
{
};

TEST_P(PsJoin, SegmentsMeetingWithinATenthOfAPointJoin)
{
  open();
  ps_line(1.0, 1.0, 2.0, 1.0);
  // Drawing calls take inches and the case is in points: a gap of 0.1 becomes 0.1 / 72 inch, one
  // unit in the file's tenths of a point.
  const double gap = GetParam().dx / 72.0;
  ps_line(2.0 + gap, 1.0, 3.0, 2.0);
  const std::vector<std::string> body = page_body(finish());
  const std::string last = body.back();
  // The second segment is the last thing written, so an " M " in the final line means that it
  // began a new path.
  EXPECT_EQ(last.find(" M ") == std::string::npos, GetParam().continues) << last;
}

INSTANTIATE_TEST_SUITE_P(Gaps, PsJoin,
                         ::testing::Values(JoinCase{0.0, true}, JoinCase{0.1, true}, JoinCase{0.25, false},
                                           JoinCase{-0.1, true}, JoinCase{1.0, false}));

struct PsPenCase {
  int pen;
  const char *line;
};
class PsPen : public PsFile, public ::testing::WithParamInterface<PsPenCase>
{
};

// The expected width is pen times 0.25 point, so pen 3 gives 0.75 and pen 0 gives 0.00. A line is
// drawn before the pen changes so that there is a path waiting to be stroked with the old width.
TEST_P(PsPen, WidthIsAQuarterPointPerPen)
{
  open();
  ps_line(1, 1, 2, 2);
  ps_pen(GetParam().pen);
  const std::vector<std::string> body = page_body(finish());
  ASSERT_GE(body.size(), 2u);
  EXPECT_EQ(body[body.size() - 2], " CPSM"); // the pending path is stroked first
  EXPECT_EQ(body.back(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Pens, PsPen,
                         ::testing::Values(PsPenCase{0, "  0.00 SL"}, PsPenCase{1, "  0.25 SL"},
                                           PsPenCase{3, "  0.75 SL"}, PsPenCase{4, "  1.00 SL"},
                                           PsPenCase{5, "  1.25 SL"}));

struct PsDashCase {
  int mask;
  // Lengths of the alternating on and off runs in the 16-bit mask, beginning with an on run.
  std::vector<int> runs;
  const char *line;
};
class PsDash : public PsFile, public ::testing::WithParamInterface<PsDashCase>
{
};

TEST_P(PsDash, RunsOfTheMask)
{
  const PsDashCase &c = GetParam();
  // Sixteen bits hold at most sixteen runs, so 17 entries are enough for any mask.
  int nseg = -1, iseg[17] = {};
  bitpat(c.mask, nseg, iseg);
  // The runs are read from the high bit, but a mask that starts with zeros is turned to begin with
  // its on run: 0x0003 has 14 zeros and then 2 ones, yet gives {2, 14}. 0x8001 already starts with
  // a one and stays {1, 14, 1}.
  EXPECT_EQ(std::vector<int>(iseg, iseg + nseg), c.runs);

  open();
  ps_linepattern(c.mask);
  const std::vector<std::string> body = page_body(finish());
  ASSERT_GE(body.size(), 2u);
  // The array is opened on one line and closed on the next. For 0x5555 only eight of the sixteen
  // runs are written; PostScript repeats a dash array from its start, so equal runs still give the
  // same dashes.
  EXPECT_EQ(body[body.size() - 2], c.line);
  EXPECT_EQ(body.back(), " ] 0 setdash");
}

INSTANTIATE_TEST_SUITE_P(
    Masks, PsDash,
    ::testing::Values(
        PsDashCase{0xFF00, {8, 8}, " [  8  8"}, PsDashCase{0xF0F0, {4, 4, 4, 4}, " [  4  4  4  4"},
        PsDashCase{0x8888, {1, 3, 1, 3, 1, 3, 1, 3}, " [  1  3  1  3  1  3  1  3"},
        PsDashCase{0x0003, {2, 14}, " [  2 14"}, PsDashCase{0x8001, {1, 14, 1}, " [  1 14  1"},
        PsDashCase{0x5555, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, " [  1  1  1  1  1  1  1  1"}));

TEST_F(PsFile, SolidPatternLine)
{
  open();
  // Both -1 and 0 stand for a solid line and must write the empty dash array.
  ps_linepattern(-1);
  ps_linepattern(0);
  const std::vector<std::string> body = page_body(finish());
  EXPECT_EQ(count(body, " [ ] 0 setdash"), 3); // page start's own + two
}

struct FillCase {
  const char *colour;
  // The last lines of the page body: the grey set for the fill, the fill itself and, where the
  // grey was not black, the return to black.
  std::vector<std::string> tail;
};
class PsMonoFill : public PsFile, public ::testing::WithParamInterface<FillCase>
{
};

TEST_P(PsMonoFill, GreyLevels)
{
  open(2);
  std::string hues = "bgr";
  // Negative colour numbers pick from this spectrum, so it must exist before newcolor(-1) or
  // newcolor(-5) asks for the first or the last of its five colours.
  ASSERT_EQ(colorspectrumhues(5, hues), 0);
  if (std::string(GetParam().colour) == "last-spectrum")
    newcolor(-5);
  else if (std::string(GetParam().colour) == "first-spectrum")
    newcolor(-1);
  else
    newcolorname(GetParam().colour);
  const double x[3] = {1, 2, 1.5}, y[3] = {1, 1, 2};
  polylineabs(x, y, 3, 1);
  const std::vector<std::string> body = page_body(finish());
  const std::vector<std::string> &tail = GetParam().tail;
  ASSERT_GE(body.size(), tail.size());
  // Only the tail is compared, which leaves the lines that build the polygon's path out of the
  // check. The size test above keeps the subtraction from running before the start of body.
  EXPECT_EQ(std::vector<std::string>(body.end() - tail.size(), body.end()), tail);
}

INSTANTIATE_TEST_SUITE_P(Colours, PsMonoFill,
                         ::testing::Values(FillCase{"white", {"  1.00 SG", " CFS", "  0.00 SG"}},
                                           FillCase{"black", {"  0.00 SG", " CFS"}},
                                           FillCase{"red", {"  0.00 SG", " CFS"}},
                                           FillCase{"first-spectrum", {"  0.10 SG", " CFS", "  0.00 SG"}},
                                           FillCase{"last-spectrum", {"  0.95 SG", " CFS", "  0.00 SG"}}));

TEST_F(PsFile, ColourOutputWritesRgb)
{
  // Device 4 writes colour, where device 2 in the grey tests writes grey levels.
  open(4);
  newcolorname("orange");
  const double x[3] = {1, 2, 1.5}, y[3] = {1, 1, 2};
  polylineabs(x, y, 3, 1);
  const std::vector<std::string> body = page_body(finish());
  EXPECT_EQ(count(body, "   255  165    0 CO"), 1);
  // Unlike the grey fills, nothing follows the fill to restore another colour.
  EXPECT_EQ(body.back(), " CFS");
}

TEST_F(PsFile, LandscapeAndPortraitPages)
{
  open(2, 0.0);
  std::vector<std::string> land = finish();
  EXPECT_EQ(count(land, "%%Orientation: Landscape"), 1);
  EXPECT_EQ(count(land, "% Rotate and translate for Landscape format"), 1);
  // The sheet is 612 points wide; moving the origin there and turning by 90 degrees sends a
  // drawing point (X, Y) to (612 - Y, X).
  EXPECT_EQ(count(land, " 612    0 translate   90 rotate"), 1);

  // Clears what the landscape run left in the library, so that the second page is set up from the
  // start with its own unit and file.
  pl_reset_state();
  open(2, -0.7, 7);
  std::vector<std::string> port = finish("plotunit007.ps");
  // Without this, a missing file would pass the checks below, since they only look for lines that
  // must be absent.
  ASSERT_FALSE(port.empty());
  EXPECT_EQ(count(port, "%%Orientation: Landscape"), 0);
  for (const std::string &l : port)
    EXPECT_EQ(l.find("translate   90 rotate"), std::string::npos) << l;
}

TEST_F(PsFile, EmptyPageAndTrailer)
{
  open();
  // plend finishes the page but leaves the file open, which is why the next plopen on the same
  // unit reports "Appending".
  plend();
  testing::internal::CaptureStdout();
  EXPECT_EQ(plopen(0.0, 0, 2), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Appending PostScript to file  plot.ps ...\n");
  plend();
  const std::vector<std::string> lines = finish();
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "%!PS-Adobe-2.0");
  // The title is padded with blanks to 80 columns: 7 for the name and 73 more.
  EXPECT_EQ(lines[1], "%%Title: plot.ps" + std::string(73, ' '));
  EXPECT_EQ(count(lines, "%%Page:    1     1"), 1);
  EXPECT_EQ(count(lines, "%%Page:    2     2"), 1);
  // A page without strokes keeps the box's starting values, with the minimum above the maximum.
  // The trailer turns that into four zeros instead of copying it.
  EXPECT_EQ(count(lines, "%%BoundingBox:    99999   99999  -99999  -99999"), 2);
  // The trailer resolves the header's "(atend)": nothing drawn, an empty box.
  EXPECT_EQ(count(lines, "%%BoundingBox: (atend)"), 1);
  EXPECT_EQ(lines[lines.size() - 3], "%%Trailer");
  EXPECT_EQ(lines[lines.size() - 2], "%%BoundingBox:        0       0       0       0");
  EXPECT_EQ(lines.back(), "%%Pages:    2");
}

// The file's box in the trailer is the union of its pages' boxes.
TEST_F(PsFile, TrailerBoxEnclosesEveryPage)
{
  open();
  ps_line(1.0, 2.0, 3.0, 0.5);
  plend();
  testing::internal::CaptureStdout();
  EXPECT_EQ(plopen(0.0, 0, 2), 0);
  testing::internal::GetCapturedStdout();
  ps_line(6.0, 5.0, 8.0, 7.0);
  plend();
  testing::internal::CaptureStdout();
  // The empty page's inverted box must not disturb the union: its minima are too large and its
  // maxima too small to win a comparison.
  EXPECT_EQ(plopen(0.0, 0, 2), 0); // a third page with nothing on it
  testing::internal::GetCapturedStdout();
  const std::vector<std::string> lines = finish();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "%%Trailer");
  EXPECT_EQ(lines.back(), "%%Pages:    3");
  const std::vector<std::vector<double>> pages = declared_page_boxes("plot.ps");
  ASSERT_EQ(pages.size(), 3u);
  // The line spans 82 to 226 points in X and 46 to 154 in Y, counting the 10-point offset. Turned,
  // the left edge is 612 - 154 - 0.125 = 457.875, rounded down to 457, and the right is 612 - 46 +
  // 0.125 = 566.125, rounded up to 567.
  EXPECT_EQ(pages[0], (std::vector<double>{457, 81, 567, 227}));
  EXPECT_EQ(pages[2], (std::vector<double>{99999, 99999, -99999, -99999}));
  const std::vector<double> &b = pages[1];
  char expected[80];
  // The doubled percent signs print as "%%", and each number takes 8 columns as in the writer's
  // own line.
  std::snprintf(expected, sizeof expected, "%%%%BoundingBox: %8d%8d%8d%8d", int(std::min(457.0, b[0])),
                int(std::min(81.0, b[1])), int(std::max(567.0, b[2])), int(std::max(227.0, b[3])));
  EXPECT_EQ(lines[lines.size() - 2], expected);
  // These checks keep the union from being trivial: the second page sets the left and top edges
  // while the first still sets the right one.
  EXPECT_LT(b[0], 457.0); // each page reaches beyond the other
  EXPECT_GT(b[3], 227.0);
  EXPECT_LT(b[2], 567.0);
}

// The page's box is in default user space: a landscape drawing lies turned
// onto the portrait sheet, (X, Y) at (612 - Y, X).  It encloses the strokes
// with their width (0.25 points) in whole points.
struct BoxCase {
  double relsize; // 0: landscape page, -0.7: portrait page
  int unit;
  const char *file, *box;
};
class PsBox : public PsFile, public ::testing::WithParamInterface<BoxCase>
{
};

// On the portrait page the first x is 72 + 10 - 0.125 = 81.875, rounded down to 81, and the last
// is 216 + 10 + 0.125 = 226.125, rounded up to 227.
TEST_P(PsBox, BoundingBoxOfDrawing)
{
  open(2, GetParam().relsize, GetParam().unit);
  ps_line(1.0, 2.0, 3.0, 0.5);
  const std::vector<std::string> lines = finish(GetParam().file);
  // One page: the file's box in the trailer is the page's.
  const std::string box = std::string("%%BoundingBox: ") + GetParam().box;
  // One match is the page's box and the other the trailer's; the header's "(atend)" line does not
  // match.
  EXPECT_EQ(count(lines, box), 2);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "%%Trailer");
  EXPECT_EQ(lines[lines.size() - 2], box);
  EXPECT_EQ(count(lines, "%%PageOrientation: Landscape"), GetParam().relsize == 0.0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Orientations, PsBox,
                         ::testing::Values(BoxCase{0.0, 0, "plot.ps", "     457      81     567     227"},
                                           BoxCase{-0.7, 7, "plotunit007.ps",
                                                   "      81      45     227     155"}));

// Draws a page with wide and thin strokes, text and a filled corner mark
// near the top-left corner of the page.
void draw_test_page()
{
  const double x[4] = {0.3, 1.3, 1.3, 0.3}, y[4] = {-1.3, -1.3, -0.3, -0.3};
  double xp[4], yp[4];
  // The page size is known only once a page is open, so this function has to be called after
  // open().
  const PlotPageState &pg = pl_page_state();
  for (int k = 0; k < 4; ++k) {
    xp[k] = x[k];
    // The y values are distances down from the top edge, which puts the mark in the same corner on
    // both page shapes.
    yp[k] = pg.ypage + y[k];
  }
  polylineabs(xp, yp, 4, 1);
  newpen(4);
  // Pen code 3 moves and 2 draws, so this is one wide path of two strokes.
  plotabs(2.0, 1.0, 3);
  plotabs(pg.xpage - 1.0, 1.5, 2);
  plotabs(pg.xpage - 1.0, pg.ypage - 2.0, 2);
  newpen(1);
  plcharabs(2.0, 3.0, 0.3, "Extent 0123", 0, -1);
  plsymbabs(4.0, 4.0, 0.4, 3, 0, 0);
}

// What ghostscript finds drawn lies inside the declared box, and the box is
// no more than the rounding to whole points larger.  Then the page shown
// upright: wider than tall for landscape, the corner mark at the top left.
TEST_P(PsBox, GhostscriptSeesTheDeclaredExtentUpright)
{
  open(2, GetParam().relsize, GetParam().unit);
  draw_test_page();
  plclose();
  const std::string file = GetParam().file;
  std::vector<std::vector<double>> drawn;
  const int rc = ghostscript_drawn_extents(file, drawn);
  if (rc < 0)
    GTEST_SKIP() << "ghostscript (gs) is not installed: the page extent is not checked";
  ASSERT_EQ(rc, 0);
  const std::vector<std::vector<double>> declared = declared_page_boxes(file);
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(declared.size(), 1u);
  // Index k is the left or bottom edge and k + 2 the opposite one. The declared box may not cut
  // into the ink on any side, nor exceed it by 1.5 points or more.
  for (int k = 0; k < 2; ++k) {
    EXPECT_LE(declared[0][k], drawn[0][k]) << k;
    EXPECT_GT(declared[0][k], drawn[0][k] - 1.5) << k;
    EXPECT_GE(declared[0][k + 2], drawn[0][k + 2]) << k;
    EXPECT_LT(declared[0][k + 2], drawn[0][k + 2] + 1.5) << k;
  }

  Raster r;
  // At 10 dots per inch, pixel (8, 8) is 0.8 inch from the left and the top, well inside the mark.
  ASSERT_EQ(ghostscript_render(file, 1, 10, r), 0);
  const bool landscape = GetParam().relsize == 0.0;
  EXPECT_EQ(r.width > r.height, landscape) << r.width << " x " << r.height;
  // The mark covers 0.3 to 1.3 inch from the left and from the top.
  EXPECT_TRUE(r.ink(8, 8));
  // With the mark present at the top left, blank pixels in these two corners rule out a page that
  // is mirrored or turned.
  EXPECT_FALSE(r.ink(r.width - 4, 4));
  EXPECT_FALSE(r.ink(4, r.height - 4));
}

// Coordinates far off the page are clamped to their fields, and so is the
// bounding box: it never wraps to the integer limits.
TEST_F(PsFile, BoundingBoxOfFarAwayDrawingIsClamped)
{
  open();
  // Covers a huge positive, a huge negative and a not-a-number coordinate in a single segment.
  ps_line(1e300, -1e300, std::nan(""), 1.0);
  const std::vector<std::string> lines = finish();
  int found = 0;
  for (const std::string &l : lines) {
    if (l.rfind("%%BoundingBox:", 0) != 0 || l.find("atend") != std::string::npos)
      continue;
    ++found; // the page's and the file's
    int a = 0, b = 0, c = 0, d = 0;
    // All four numbers must be read before the range check, otherwise the zeros set above would
    // pass it.
    ASSERT_EQ(std::sscanf(l.c_str(), "%%%%BoundingBox: %d %d %d %d", &a, &b, &c, &d), 4) << l;
    for (int v : {a, b, c, d}) {
      // The starting values of an empty box, 99999 and -99999, also lie outside these limits, so
      // the segment must have counted towards the box.
      EXPECT_GE(v, -999) << l;
      EXPECT_LE(v, 9999) << l;
    }
  }
  EXPECT_EQ(found, 2);
}

struct UnitCase {
  int unit;
  const char *file;
  // Text expected ahead of the "Writing" line; empty when the unit is accepted.
  const char *messages;
};
class PsUnit : public PsFile, public ::testing::WithParamInterface<UnitCase>
{
};

TEST_P(PsUnit, FileNames)
{
  plinitialize();
  testing::internal::CaptureStdout();
  EXPECT_EQ(plopen(0.0, GetParam().unit, 2), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  // A unit above 80 falls back to plot.ps with a warning, a unit such as 12 goes into the name as
  // three digits, and -1 starts a numbered series at plot000.ps.
  EXPECT_EQ(out, std::string(GetParam().messages) + " Writing   PostScript to file  " + GetParam().file +
                     " ...\n");
  plclose();
  EXPECT_TRUE(std::filesystem::exists(GetParam().file));
}

INSTANTIATE_TEST_SUITE_P(Units, PsUnit,
                         ::testing::Values(UnitCase{0, "plot.ps", ""}, UnitCase{12, "plotunit012.ps", ""},
                                           UnitCase{81, "plot.ps",
                                                    " PS_SETUP: PS file unit out of bounds: 81\n"
                                                    "           Using default unit 80\n"
                                                    "           Using default file \"plot.ps\"\n"},
                                           UnitCase{1000, "plot.ps",
                                                    " PS_SETUP: PS file unit out of bounds: 1000\n"
                                                    "           Using default unit 80\n"
                                                    "           Using default file \"plot.ps\"\n"},
                                           UnitCase{-1, "plot000.ps", ""}));

TEST_F(PsFile, NumberedSeriesTakesThePagesBegunSoFar)
{
  // Unit -1 gives each page a file of its own, numbered by the pages begun before it: none, one
  // and two here.
  open(2, 0.0, -1);
  plend();
  testing::internal::CaptureStdout();
  EXPECT_EQ(plopen(0.0, -1, 2), 0);
  plend();
  EXPECT_EQ(plopen(0.0, -1, 2), 0);
  testing::internal::GetCapturedStdout();
  plclose();
  for (const char *f : {"plot000.ps", "plot001.ps", "plot002.ps"}) {
    const std::vector<std::string> lines = read_lines(f);
    ASSERT_FALSE(lines.empty()) << f;
    EXPECT_EQ(lines.back(), "%%Pages:    1") << f;
  }
}

TEST_F(PsFile, UnopenableFileAsksForAnotherName)
{
  // A directory of the same name makes opening the file for writing fail, whatever the user's
  // permissions.
  std::filesystem::create_directory("plot.ps");
  // The blank first answer is refused and the question is put again; the second is accepted with
  // its surrounding blanks removed.
  std::istringstream answers("   \n  other.ps  \n");
  pl_set_input(&answers);
  plinitialize();
  testing::internal::CaptureStdout();
  EXPECT_EQ(plopen(0.0, 0, 2), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      out,
      " PS_INIT: Cannot write plot.ps: Is a directory\n"
      " Specify new output file:  Specify new output file:  Writing   PostScript to file  other.ps ...\n");
  plclose();
  const std::vector<std::string> lines = read_lines("other.ps");
  ASSERT_GE(lines.size(), 2u);
  // The header carries the name given at the prompt, again padded to 80 columns (8 + 72).
  EXPECT_EQ(lines[1], "%%Title: other.ps" + std::string(72, ' '));
}

TEST_F(PsFile, EndOfInputAtTheFileQuestionGivesUpPostScript)
{
  std::filesystem::create_directory("plot.ps");
  plinitialize();
  testing::internal::CaptureStdout();
  EXPECT_EQ(plopen(0.0, 0, 2), 1);
  // Drawing and ending the page after the failed open must add nothing to the output, which the
  // exact comparison below confirms.
  plotabs(1, 1, 3);
  plotabs(2, 2, 2);
  plend();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            " PS_INIT: Cannot write plot.ps: Is a directory\n"
            " Specify new output file: \n PS_INIT: no output file given, PostScript output abandoned.\n");
  plclose();
  // The failure is still reported after plclose, so a caller can ask for it at the end of a run.
  EXPECT_EQ(ps_write_status(), 1);
  EXPECT_TRUE(std::filesystem::is_directory("plot.ps"));
}

TEST_F(PsFile, ExternalUnitStaysOpen)
{
  std::FILE *f = std::fopen("mine.ps", "w");
  ASSERT_NE(f, nullptr);
  // Ties unit 12 to a stream owned by the caller: the library writes to it, and the caller closes
  // it.
  ps_set_external_unit(12, f);
  plinitialize();
  testing::internal::CaptureStdout();
  EXPECT_EQ(plopen(0.0, 12, 2), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Writing   PostScript to external file ...\n");
  plclose();
  EXPECT_EQ(std::fputs("%% still open\n", f) >= 0, true);
  std::fclose(f);
  // Unit 12 must not keep pointing at a stream that has just been closed.
  ps_set_external_unit(12, nullptr);
  const std::vector<std::string> lines = read_lines("mine.ps");
  ASSERT_GE(lines.size(), 3u);
  // The title still comes from the unit number, although the text went to mine.ps.
  EXPECT_EQ(lines[1], "%%Title: plotunit012.ps" + std::string(66, ' '));
  // The trailer's last line is next to last here, because the test added its own line after it.
  EXPECT_EQ(lines[lines.size() - 2], "%%Pages:    1");
  EXPECT_FALSE(std::filesystem::exists("plotunit012.ps"));
}

// A replay on PostScript appends a page identical to the first.
TEST_F(PsFile, ReplotAppendsAnIdenticalPage)
{
  open(4);
  newpen(2);
  newcolorname("blue");
  plcharabs(1, 7, 0.3, "Page A-1", 0, -1);
  newpat(0xF0F0);
  plotabs(1, 1, 3);
  plotabs(9, 6, 2);
  newpat(-1);
  // The square from 1 to 6 extends past this window on every side, so the replay has to repeat the
  // clipping as well as the fill.
  newclipabs(2, 5, 2, 5);
  const double x[4] = {1, 6, 6, 1}, y[4] = {1, 1, 6, 6};
  newcolorname("orange");
  polylineabs(x, y, 4, 1);
  clrclip();
  plend();
  testing::internal::CaptureStdout();
  replot(4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Appending PostScript to file  plot.ps ...\n");
  const std::vector<std::string> lines = finish();
  const std::vector<std::string> p1 = page_body(lines, 1), p2 = page_body(lines, 2);
  // Two empty bodies would compare equal; this makes sure there is real content to compare.
  EXPECT_GT(p1.size(), 20u);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(lines.back(), "%%Pages:    2");
}

TEST_F(PsFile, GhostscriptReadsAWholeFile)
{
  open(4);
  newpen(3);
  plcharabs(0.5, 7.5, 0.3, "ABC xyz 0123 ,.;:`\"!?@#$%&|()[]{}<>_+-*=/^~", 0, -1);
  plmathabs(0.5, 7.0, 0.3, "abdeglmprs DFGLPQSR ~", 0, -1);
  // Covers symbols 0 to 13, the whole set before the numbers wrap round.
  for (int k = 0; k < 14; ++k)
    plsymbabs(0.8 + 0.6 * k, 6.0, 0.3, k, 0, 0);
  newpat(0x8001);
  xaxis(1, 1, 8, 1, 0, 0.25, 0.15, -2);
  yaxis(1, 1, 5, 1, -1, 0.5, 0.15, -2);
  newpat(-1);
  newcolorname("green");
  // The polygon runs beyond an 11 by 8.5 inch page, so the file includes a fill that crosses the
  // page edge.
  const double x[5] = {0.5, 12, 12, 0.5, 3}, y[5] = {0.5, 0.5, 9, 9, 4};
  polylineabs(x, y, 5, 1);
  // 1199 connected draws are enough to pass the 500-segment restart more than once.
  for (int i = 0; i < 1200; ++i)
    plotabs(1 + 0.005 * i, 3 + 0.001 * (i % 50), i == 0 ? 3 : 2);
  plend();
  // Adds a grey copy of the colour page, so that one file holds both kinds of output.
  replot(2);
  plclose();
  const int rc = ghostscript("plot.ps");
  if (rc < 0)
    GTEST_SKIP() << "ghostscript (gs) is not installed: the parse check is skipped";
  EXPECT_EQ(rc, 0);
}

} // namespace

namespace
{

TEST_F(PsFile, NewPageAfterCloseStartsTheFileAfresh)
{
  open();
  plotabs(1, 1, 3);
  plotabs(2, 2, 2);
  plclose();
  testing::internal::CaptureStdout();
  // "Writing" rather than "Appending" in the expected text shows that plclose ended the earlier
  // file, even though the unit is the same.
  EXPECT_EQ(plopen(0.0, 0, 2), 0); // same unit: a new file, not pages appended to a finished one
  replot(2);                       // the log of the new page is empty
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Writing   PostScript to file  plot.ps ...\n Appending PostScript to file  plot.ps ...\n");
  const std::vector<std::string> lines = finish();
  EXPECT_EQ(count(lines, "%%Trailer"), 1);
  EXPECT_EQ(lines.back(), "%%Pages:    2");
}

TEST_F(PsFile, ReplotAfterCloseWritesNothing)
{
  open();
  plotabs(1, 1, 3);
  plotabs(2, 2, 2);
  plend();
  plclose();
  const std::string before = read_file("plot.ps");
  testing::internal::CaptureStdout();
  // The log still holds the page, but its file is finished: the replay must only print a message,
  // and the file must stay the same byte for byte.
  replot(2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("PS_INIT: the PostScript file has been closed"), std::string::npos) << out;
  EXPECT_EQ(read_file("plot.ps"), before);
}

} // namespace
