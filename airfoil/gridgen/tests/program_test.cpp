// kadi run as a program: its standard input from a file, its output lines
// checked exactly.
#include "gridgen_test_util.h"

#include "af_param.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace kadi_test;

namespace
{

const std::string kRule = " =============================================";

std::string naca_blade()
{
  return read_file(std::string(AT_TEST_DATA_DIR) + "/blade.naca");
}

// The text after `from` (or the whole text).
std::string after(const std::string &text, const std::string &from)
{
  const std::size_t p = text.find(from);
  return p == std::string::npos ? std::string() : text.substr(p + from.size());
}

// True when the fragments occur in this order.
bool in_order(const std::string &text, const std::vector<std::string> &fragments)
{
  std::size_t p = 0;
  for (const std::string &f : fragments) {
    p = text.find(f, p);
    if (p == std::string::npos)
      return false;
    p += f.size();
  }
  return true;
}

int count(const std::string &text, const std::string &what)
{
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
    ++n;
  return n;
}

Points ellipse(int n)
{
  Points p;
  for (int i = 0; i < n; ++i)
    p.emplace_back(0.5 + 0.5 * std::cos(2 * kPi * i / n), 0.06 * std::sin(2 * kPi * i / n));
  return p;
}

} // namespace

TEST(Program, ScriptedNacaRun)
{
  ScratchDir dir;
  write_file(dir.file("blade.naca"), naca_blade());
  const RunResult r = run_kadi(dir, {"naca", "noplot"}, "NACA 0012\n1\n4\n1\n-4\n0\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = lines_of(r.out);
  const std::vector<std::string> start = {
      "", "Reading plain coordinate file", "", "Enter case name:",
      // The test section has a blunt trailing edge.
      "READAI: Element 1 of blade.naca: the trailing edge is open, a gap of 0.00252 between the first and "
      "last points, 0.252 % of the chord 1",
      "", "Grid parameter file open error:  gridpar.naca                            ",
      " Default parameters will be used.", "", "", "Calculating unit vorticity distributions ..."};
  ASSERT_GE(lines.size(), start.size() + 1);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(start.size())), start);
  const std::string dxdy = lines[start.size()];
  ASSERT_EQ(dxdy.rfind(" Initial Dx,Dy =", 0), 0u) << dxdy;
  double d[2];
  EXPECT_EQ(af_list_read(dxdy.substr(16), d, 2), AF_OK) << dxdy;

  const std::vector<std::string> menu = {"",
                                         kRule,
                                         "",
                                         "    1  Specify alpha and generate streamlines",
                                         "    2  Generate spacing and initialize grid",
                                         "    3  Elliptic grid smoother",
                                         "    4  Write  kdat.naca",
                                         "",
                                         "    5  Plot grid",
                                         "    6  Plot Cp vs x/c",
                                         "",
                                         "    7  Modify grid parameters",
                                         "    8  Write  grid parameters to gridpar.naca",
                                         "",
                                         "    9  Change plot size",
                                         "   11  Zoom",
                                         "   12  Unzoom",
                                         "",
                                         "   13  Write  blade.naca",
                                         "   14  Write  kadu.naca  with defaults",
                                         "   15  Change  \"naca\"  suffix for output",
                                         "   16  Hardcopy plot",
                                         "",
                                         " Select grid generation option (0=Exit):  "};
  const std::vector<std::string> shown(lines.begin() + static_cast<long>(start.size()) + 1,
                                       lines.begin() + static_cast<long>(start.size() + 1 + menu.size()));
  EXPECT_EQ(shown, menu);
  EXPECT_EQ(count(r.out, kRule), 3);
  EXPECT_TRUE(in_order(r.out, {" Enter new alpha (deg):  999.000\n", "\n alpha =  4.000    CL =  0.48",
                               " Enter new alpha (deg):    4.000\n", "\n alpha = -4.000    CL = -0.48"}))
      << r.out;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"blade.naca"});
}

TEST(Program, MenuScripts)
{
  struct Case {
    const char *what;
    std::string input;
    std::vector<std::string> fragments; // in this order
    int menus;                          // menus shown
  } cases[] = {
      {"guards",
       "2\n3\n4\n5\n8\n0\n",
       {"***  Specify alpha first\n", "***  Grid not initialized\n", "***  Grid not initialized\n",
        "***  Grid not initialized\n",
        "(0=Exit):  \n** Must generate grid spacing with option 2 first\n** Grid parameters not saved\n"},
       6},
      {"10 and 17 redisplay, a word is named",
       "10\n17\nx\n0\n",
       {"(0=Exit):  \n =====", "(0=Exit):  \n =====", "(0=Exit):   ** Not a whole number: x\n\n ====="},
       4},
      {"15 empty keeps the suffix",
       "15\n\n0\n",
       {"Enter new case suffix: naca                            \n", "    4  Write  kdat.naca\n"},
       2},
      {"15 sets the suffix",
       "15\nrun2\n0\n",
       {"    4  Write  kdat.run2\n", "   15  Change  \"run2\"  suffix"},
       2},
      {"1 empty keeps alpha",
       "1\n4\n1\n\n0\n",
       {" alpha =  4.000", " Enter new alpha (deg):    4.000\n", " alpha =  4.000"},
       3},
      {"1 with 999 takes zero", "1\n\n0\n", {" alpha =  0.000    CL =  0.00"}, 2},
      // The freestream must enter through the inlet: the angle is asked
      // again, and the one before stays at the end of the input.
      {"1 refuses 90 degrees and more",
       "1\n1e300\n-90\n3\n1\n95\n",
       {" Enter new alpha (deg):  999.000\n", " alpha must lie between -90 and 90 degrees: 1e+300\n",
        " Enter new alpha (deg):  999.000\n", " alpha must lie between -90 and 90 degrees: -90\n",
        " Enter new alpha (deg):  999.000\n", " alpha =  3.000",
        " alpha must lie between -90 and 90 degrees: 95\n", " Enter new alpha (deg):    3.000\n",
        " alpha =  3.000"},
       3},
      {"14", "14\n0\n", {"(0=Exit):   Writing file kadu.naca ...\n"}, 2},
      {"9 refuses a size of zero or less",
       "9\n-1\n2.5\n9\n\n0\n",
       {" Current plot size =  10.000\n Enter new plot size: ", " ** Plot size must be above 0\n",
        " Current plot size =   2.500\n"},
       3},
      {"end of input quits", "", {"(0=Exit):  \n"}, 1},
  };
  ScratchDir dir;
  for (const Case &c : cases) {
    write_file(dir.file("blade.naca"), "NACA 0012\n" + naca_blade());
    const RunResult r = run_kadi(dir, {"naca", "noplot"}, c.input);
    EXPECT_EQ(r.status, 0) << c.what << r.out << r.err;
    const std::string out = after(r.out, "Initial Dx,Dy =");
    EXPECT_TRUE(in_order(out, c.fragments)) << c.what << "\n" << out;
    EXPECT_EQ(count(out, kRule), c.menus) << c.what;
  }
}

TEST(Program, StartupVariants)
{
  ScratchDir dir;
  write_file(dir.file("blade.naca"), "NACA 0012\n-2 3 -2.5 2.5\n" + naca_blade());
  // /dev/null as standard input: straight through the menu to the exit.
  RunResult r = run_kadi(dir, {"naca", "noplot"}, "", true);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, kRule), 1);

  // An angle in the grid parameters runs the lift at start-up.
  write_file(dir.file("gridpar.naca"),
             "181\n0.4\n41\n41\n23\n17\n13\n1.3\n2.5\n0.85\n4.0\n0.4 0.8 1.0\n1 1 1 1 0 0\n");
  r = run_kadi(dir, {"naca", "noplot"}, "", true);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(in_order(r.out, {"\nGrid parameters read from file  gridpar.naca", "Initial Dx,Dy =",
                               "\n\nUsing default alpha ...\n\n alpha =  4.000    CL =  0.48", kRule}))
      << r.out;

  // A suffix of 80 or more characters leaves no room in its field: the case
  // is used instead.
  r = run_kadi(dir, {"naca", std::string(80, 'x')}, "", true);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(in_order(r.out, {"Reading in coordinate file for: NACA 0012", "    4  Write  kdat.naca\n"}))
      << r.out;

  // An output suffix: the blade comes from blade.<suffix>, or from the bare
  // name when that is missing; the parameters from gridpar.<case>.
  std::filesystem::rename(dir.file("blade.naca"), dir.file("run3"));
  r = run_kadi(dir, {"naca", "run3"}, "", true);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(
      in_order(r.out, {"\nFile OPEN error:  blade.run3\n", "Reading in coordinate file for: NACA 0012",
                       "Grid parameters read from file  gridpar.naca", "    4  Write  kdat.run3\n"}))
      << r.out;
}

TEST(Program, BadInputStopsCleanly)
{
  auto points = [](const Points &p) { return points_text(p); };
  Points doubled = naca0012();
  doubled.insert(doubled.begin(), doubled.front());
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string blade; // empty: no blade file
    const char *message;
  } cases[] = {
      {"1003 points",
       {"bad", "noplot"},
       points(ellipse(1003)),
       "READBL: Too many airfoil points.  Increase IBX."},
      {"second element",
       {"bad", "noplot"},
       points(naca0012()) + "999.0 999.0\n0 0\n",
       "READBL: Too many airfoil elements. Increase NBX."},
      {"424 points",
       {"bad", "noplot"},
       points(ellipse(424)),
       "PANGEN: Too many airfoil points. Increase IQX in PANEL"},
      {"first two points equal",
       {"bad", "noplot"},
       points(doubled),
       "READBL: blade.bad line 1: the first point given twice in a row: an end of the section cannot be a "
       "corner (a corner needs points on both sides)"},
      {"no file", {"bad", "noplot"}, "", "READAI: No usable airfoil element"},
      {"zero thickness",
       {"bad", "noplot"},
       "1 0\n0.5 0\n0 0\n0.5 0\n1 0\n",
       "READAI: No usable airfoil element"},
      {"no argument", {}, "", "Usage: kadi <case> [<output suffix> | noplot]"},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    if (!c.blade.empty())
      write_file(dir.file("blade.bad"), c.blade);
    const std::vector<std::string> before = dir.entries();
    const RunResult r = run_kadi(dir, c.args, "NACA\n0\n");
    EXPECT_EQ(r.status, 1) << c.what << r.out;
    EXPECT_TRUE(has_line(r.out, c.message)) << c.what << "\n" << r.out;
    EXPECT_EQ(r.err, "") << c.what; // no sanitizer report
    EXPECT_EQ(dir.entries(), before) << c.what;
  }
}

TEST(Program, DefaultParameterFile)
{
  ScratchDir dir;
  write_file(dir.file("blade.naca"), "NACA 0012\n" + naca_blade());
  RunResult r = run_kadi(dir, {"naca", "noplot"}, "1\n2\n14\n15\nnodir/x\n14\n0\n");
  // A suffix naming a missing folder: the writer's message, the menu again,
  // and the run ends with status 1.
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(in_order(r.out, {" Writing file kadu.nodir/x ...\n", "MSWRIT", kRule})) << r.out;
  MsParams p;
  bool error = false;
  std::string out;
  out = capture_output([&] { EXPECT_EQ(msread(7, dir.file("kadu.naca"), error, NGLX, 1, p), AF_OK); }).out;
  EXPECT_FALSE(error) << out;
  EXPECT_EQ(p.NVAR, 4);
  EXPECT_EQ(std::vector<int>(p.IGVAR, p.IGVAR + 4), (std::vector<int>{3, 4, 5, 7}));
  EXPECT_EQ(std::vector<int>(p.IGCON, p.IGCON + 4), (std::vector<int>{3, 4, 5, 7}));
  EXPECT_NEAR(p.MACHin, 0.05, 1e-12);
  EXPECT_NEAR(p.ALFAin, 2.0 * AF_DEGREE, 1e-6);
  EXPECT_EQ(p.ISMOM, 3);
  EXPECT_EQ(p.IFFBC, 2);
  EXPECT_NE(p.DOUXin, 0.0);
  EXPECT_EQ(p.ACRIT, 9.0);
  EXPECT_EQ(p.KTRTYP, 1);
  EXPECT_EQ(p.XTR[0], 1.0);
  EXPECT_EQ(p.XTR[1], 1.0);
  EXPECT_EQ(p.MCRIT, 0.97);
  EXPECT_EQ(p.MUCON, -1.2);
  EXPECT_EQ(p.NMODN, 0);
  EXPECT_EQ(p.NPOSN, 0);
  EXPECT_EQ(p.ISMOVE, 0);
  EXPECT_EQ(p.ISDELH, 0);
}

namespace
{

// The answers scripts/main.sh gives kadi: alpha 4, two hardcopies and a Cp
// plot, the grid, smoothing, kadu. and kdat., the grid plot, alpha 5, exit.
const std::string kMainAnswers = "NACA 0012\n1\n4\n16\n6\n16\n2\n\n3\n14\n4\n5\n1\n5\n\n0\n";

// The committed NACA 0012 fixture as its 121 (x, y) points.
Points naca_points()
{
  Points p;
  for (const std::string &l : lines_of(naca_blade())) {
    double x, y;
    if (std::sscanf(l.c_str(), "%lf %lf", &x, &y) == 2)
      p.emplace_back(x, y);
  }
  return p;
}

// Points in full precision (points_text keeps 8 decimals).
std::string points_text_exact(const Points &p)
{
  std::string s;
  char buf[80];
  for (const auto &[x, y] : p) {
    std::snprintf(buf, sizeof buf, "%.17g %.17g\n", x, y);
    s += buf;
  }
  return s;
}

// Runs kadi as run_kadi does, in a forked child whose files may grow to
// fsize bytes at most (writes beyond fail with EFBIG: SIGXFSZ ignored).
RunResult run_kadi_file_limit(const ScratchDir &dir, const std::vector<std::string> &args,
                              const std::string &input, rlim_t fsize)
{
  write_file(dir.file(".answers"), input);
  RunResult r;
  const pid_t pid = fork();
  if (pid == 0) {
    die_with_parent();
    if (chdir(dir.path().c_str()) != 0)
      _exit(126);
    const int in = open(".answers", O_RDONLY), out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644),
              err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(126);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit lim = {fsize, fsize};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
      _exit(126);
    std::vector<std::string> argv_s = kadi_command(args);
    std::vector<char *> argv = argument_vector(argv_s);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid)
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = read_file(dir.file(".stdout"));
  r.err = read_file(dir.file(".stderr"));
  std::error_code ec;
  for (const char *f : {".stdout", ".stderr", ".answers"})
    std::filesystem::remove(dir.file(f), ec);
  return r;
}

} // namespace

// Sections the generator cannot grid stop the run at start-up with a line
// naming the file and the fault: no case file, no plot, status 1.
TEST(Program, SectionsThatCannotBeGriddedAreRefused)
{
  const Points good = naca_points();
  ASSERT_EQ(good.size(), 121u);
  Points crossed = good; // points 22-50 mirrored onto the lower side
  for (std::size_t i = 21; i < 50; ++i)
    crossed[i].second = -crossed[i].second;
  Points crossed_cw(crossed.rbegin(), crossed.rend());
  Points crossed_after_run = crossed; // point 21 given three times
  crossed_after_run.insert(crossed_after_run.begin() + 20, 2, crossed[20]);
  Points huge = good;
  for (auto &p : huge)
    p = {p.first * 1e200, p.second * 1e200};
  Points tiny = good;
  for (auto &p : tiny)
    p = {1.0 + p.first * 1e-12, p.second * 1e-12};
  // Line 118 holding its x alone.
  std::vector<std::string> cut_line = lines_of(points_text(good));
  cut_line[117] = cut_line[117].substr(0, cut_line[117].find_last_of(' '));
  std::string one_number;
  for (const std::string &l : cut_line)
    one_number += l + "\n";
  const Points half(good.begin(), good.begin() + 60);
  Points half_closed = half;
  half_closed.emplace_back(0.49, 0.0);
  // Line 5 with a decimal comma, line 50 with a word after y, x y z with
  // a z of 0.1 on line 60.
  std::vector<std::string> lines = lines_of(naca_blade());
  std::string decimal_comma, word_after_y, z_varies;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string l = lines[k];
    if (k == 4)
      l[l.find_last_of('.')] = ',';
    decimal_comma += l + "\n";
    word_after_y += lines[k] + (k == 49 ? " junk\n" : "\n");
    z_varies += lines[k] + (k == 59 ? " 0.1\n" : " 0.0\n");
  }
  // The point counts of the two surfaces, then each from the leading edge.
  Points upper(good.begin(), good.begin() + 61), lower(good.begin() + 60, good.end());
  std::reverse(upper.begin(), upper.end());
  const std::string two_surfaces =
      "NACA 0012 in two surfaces\n61. 61.\n" + points_text(upper) + "\n" + points_text(lower);
  Points first_three = good, last_twice = good;
  first_three.insert(first_three.begin(), 2, good.front());
  last_twice.push_back(good.back());
  struct Case {
    const char *what;
    std::string blade;
    std::string message;
    const char *absent = nullptr; // a text the output must not hold
  } cases[] = {
      {"crosses itself", points_text(crossed),
       "READAI: Element 1 of blade.naca crosses itself: segment 21-22 meets segment 99-100"},
      // Named as the file gives the points, although stored reversed.
      {"clockwise, crosses itself", points_text(crossed_cw),
       "READAI: Element 1 of blade.naca crosses itself: segment 22-23 meets segment 100-101"},
      // A run of equal points is one point; the segment that leaves it is
      // named from its last copy.
      {"crosses itself after a point given three times", points_text(crossed_after_run),
       "READAI: Element 1 of blade.naca crosses itself: segment 23-24 meets segment 101-102"},
      {"domain box inverted", "NACA\n 5 -5 5 -5\n" + points_text(good),
       "READBL: blade.naca line 2: domain box 5 -5 5 -5 does not enclose the element in the order Xinl < "
       "Xout, "
       "Ybot < Ytop"},
      {"domain box short of the element", "NACA\n 0.5 3 -2 2\n" + points_text(good),
       "READBL: blade.naca line 2: domain box 0.5 3 -2 2 does not enclose the element in the order Xinl < "
       "Xout, Ybot < Ytop"},
      {"cut in half", points_text(half),
       "READAI: Element 1 of blade.naca is not closed: a gap of 0.99932 between its first and last point, "
       "more "
       "than a quarter of 0.49966, the farthest distance of a point from the gap's midpoint"},
      {"cut, one point added", points_text(half_closed),
       "READAI: Element 1 of blade.naca is not closed: a gap of 0.510002 between its first and last point, "
       "more than a quarter of 0.744325, the farthest distance of a point from the gap's midpoint"},
      {"a line of one number", one_number,
       "READBL: blade.naca line 118: one number where a point needs two (x y)"},
      {"a decimal comma", decimal_comma,
       "READBL: blade.naca line 5: a decimal comma (a number takes a decimal point; a comma separates two "
       "numbers): 0.98907380  0,00278276"},
      {"a word after y", word_after_y,
       "READBL: blade.naca line 50: an item after x y (a point line holds x y, or x y and the same z on "
       "every "
       "line): 0.08066472  0.04321052 junk"},
      {"a z that varies", z_varies,
       "READBL: blade.naca line 60: a z of 0.1 where line 1 gives 0 (a point line holds x y, or x y and the "
       "same z on every line): " +
           lines[59].substr(lines[59].find_first_not_of(' ')) + " 0.1"},
      // Neither end of the section can be a corner; the note of the copies
      // is not printed for a section that is not read.
      {"the first point three times", points_text(first_three),
       "READBL: blade.naca line 1: the first point given 3 times in a row: an end of the section cannot be a "
       "corner (a corner needs points on both sides)",
       "read as a corner"},
      {"the last point twice", points_text(last_twice),
       "READBL: blade.naca line 121: the last point given twice in a row: an end of the section cannot be a "
       "corner (a corner needs points on both sides)"},
      {"two surfaces after their point counts", two_surfaces,
       "READBL: blade.naca line 2: 61. 61. looks like the point counts of a file that gives each surface "
       "from the leading edge; kadi reads the points once around the section, x y a line, from the trailing "
       "edge over one surface to the leading edge and back over the other"},
      {"coordinates beyond the arithmetic", points_text_exact(huge),
       "READBL: blade.naca line 1: coordinate 1e+200 beyond the limit of 1e30"},
      {"too small to resolve", points_text_exact(tiny),
       "READAI: Element 1 of blade.naca spans 1.00009e-12 at a distance of 1 from the origin: too small to "
       "resolve"},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    write_file(dir.file("blade.naca"), c.blade);
    const RunResult r = run_kadi(dir, {"naca", "noplot"}, kMainAnswers);
    EXPECT_EQ(r.status, 1) << c.what << r.out;
    EXPECT_TRUE(has_line(r.out, c.message)) << c.what << "\n" << r.out;
    if (c.absent) {
      EXPECT_EQ(r.out.find(c.absent), std::string::npos) << c.what << "\n" << r.out;
    }
    EXPECT_EQ(r.err, "") << c.what; // no sanitizer report
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"blade.naca"}) << c.what;
  }
}

// The closure rule takes a gap up to a quarter of the section's size as an
// open trailing edge; a section cut short by a few lines is one too.  Each
// open edge is said with its gap and its part of the chord, so that a user
// who meant a closed section sees it; a closed one, or a gap the paneling
// closes as sharp, is not.
TEST(Program, OpenTrailingEdgeIsSaid)
{
  const Points good = naca_points();
  // The blunt base closed by a last point on the first, or short of it by
  // less than the sharp-edge limit.
  Points closed = good, near_sharp = good;
  closed.push_back(good.front());
  near_sharp.emplace_back(good.front().first, good.front().second - 0.5e-4);
  const struct {
    const char *what;
    Points points;
    const char *note; // nullptr: none
  } cases[] = {
      {"the test section", good,
       "the trailing edge is open, a gap of 0.00252 between the first and last points, 0.252 % of the chord "
       "1"},
      {"its last 4 lines cut", Points(good.begin(), good.end() - 4),
       "the trailing edge is open, a gap of 0.0116501 between the first and last points, 1.17 % of the chord "
       "0.994537"},
      {"its first 3 lines lost", Points(good.begin() + 3, good.end()),
       "the trailing edge is open, a gap of 0.00702294 between the first and last points, 0.704 % of the "
       "chord 0.996922"},
      {"its last line cut", Points(good.begin(), good.end() - 1),
       "the trailing edge is open, a gap of 0.00270435 between the first and last points, 0.271 % of the "
       "chord 0.999657"},
      {"closed", closed, nullptr},
      {"a gap the paneling closes", near_sharp, nullptr},
  };
  for (const auto &c : cases) {
    ScratchDir dir;
    write_file(dir.file("blade.naca"), points_text(c.points));
    const RunResult r = run_kadi(dir, {"naca", "noplot"}, "NACA 0012\n0\n");
    EXPECT_EQ(r.status, 0) << c.what << r.out;
    if (c.note) {
      EXPECT_TRUE(has_line(r.out, std::string("READAI: Element 1 of blade.naca: ") + c.note))
          << c.what << r.out;
    } else {
      EXPECT_EQ(r.out.find("trailing edge"), std::string::npos) << c.what << r.out;
    }
  }
}

// A section written otherwise grids as its plain form, byte for byte (the
// case files and the plot): CR LF line ends, lines of blanks and tabs, a
// byte-order mark in front, a third column of one z (with a note), and a
// point given more than twice in a row, which stands for the corner that
// two copies make (a note names its line, as it does for two copies).
TEST(Program, SectionsWrittenOtherwiseGridAsTheirPlainForm)
{
  std::string crlf, blank_lines, three_columns;
  for (const std::string &l : lines_of(naca_blade())) {
    crlf += l + "\r\n";
    blank_lines += l + (l.find("0.50000000") != std::string::npos ? "\n \t\n" : "\n");
    three_columns += l + " 0.0\n";
  }
  const auto given = [](long copies) {
    Points p = naca_points();
    p.insert(p.begin() + 40, copies - 1, p[40]);
    return points_text(p);
  };
  struct Case {
    const char *what;
    std::string blade, plain;
    const char *note = nullptr; // printed besides the plain form's lines
    std::string gridpar = {}, plain_gridpar = {};
    const char *plain_note = nullptr; // printed for the plain form too
  } cases[] = {
      {"CR LF line ends", crlf, naca_blade()},
      {"grid parameters with CR LF line ends", naca_blade(), naca_blade(), nullptr,
       "181\r\n0.4\r\n41\r\n41\r\n23\r\n17\r\n13\r\n1.3\r\n2.5\r\n0.85\r\n4.0\r\n0.4 0.8 1.0\r\n1 1 1 1 0 "
       "0\r\n",
       "181\n0.4\n41\n41\n23\n17\n13\n1.3\n2.5\n0.85\n4.0\n0.4 0.8 1.0\n1 1 1 1 0 0\n"},
      {"a last line of a tab", naca_blade() + "\t\n", naca_blade()},
      {"lines of blanks and tabs", "\t \n" + blank_lines, naca_blade()},
      {"a byte-order mark", "\xEF\xBB\xBF" + naca_blade(), naca_blade()},
      {"x y z with z 0", three_columns, naca_blade(),
       "READBL: blade.naca: the point lines give x y z, all with z = 0: read as x y"},
      {"point 41 three times",
       given(3),
       given(2),
       "READBL: blade.naca line 41: a point given 3 times in a row, read as a corner (given twice)",
       {},
       {},
       "READBL: blade.naca line 41: a point given twice in a row, read as a corner"},
      {"point 41 four times",
       given(4),
       given(2),
       "READBL: blade.naca line 41: a point given 4 times in a row, read as a corner (given twice)",
       {},
       {},
       "READBL: blade.naca line 41: a point given twice in a row, read as a corner"},
      {"point 41 five times",
       given(5),
       given(2),
       "READBL: blade.naca line 41: a point given 5 times in a row, read as a corner (given twice)",
       {},
       {},
       "READBL: blade.naca line 41: a point given twice in a row, read as a corner"},
      {"point 41 six times",
       given(6),
       given(2),
       "READBL: blade.naca line 41: a point given 6 times in a row, read as a corner (given twice)",
       {},
       {},
       "READBL: blade.naca line 41: a point given twice in a row, read as a corner"},
  };
  // Each plain form is run once (its folder kept), whatever the rows that
  // compare with it.
  struct PlainRun {
    ScratchDir dir;
    RunResult r;
  };
  std::map<std::pair<std::string, std::string>, std::unique_ptr<PlainRun>> plain_runs;
  for (const Case &c : cases) {
    std::vector<std::string> files = {"blade.naca", "kadu.naca", "kdat.naca", "plot.ps"};
    std::unique_ptr<PlainRun> &run = plain_runs[{c.plain, c.plain_gridpar}];
    if (!run) {
      run = std::make_unique<PlainRun>();
      write_file(run->dir.file("blade.naca"), c.plain);
      if (!c.plain_gridpar.empty())
        write_file(run->dir.file("gridpar.naca"), c.plain_gridpar);
      run->r = run_kadi(run->dir, {"naca", "noplot"}, kMainAnswers);
    }
    const ScratchDir &plain_dir = run->dir;
    const RunResult &plain = run->r;
    ScratchDir dir;
    write_file(dir.file("blade.naca"), c.blade);
    if (!c.gridpar.empty()) {
      write_file(dir.file("gridpar.naca"), c.gridpar);
      files.insert(files.begin() + 1, "gridpar.naca");
    }
    const RunResult r = run_kadi(dir, {"naca", "noplot"}, kMainAnswers);
    ASSERT_EQ(plain.status, 0) << c.what << plain.out;
    EXPECT_EQ(r.status, 0) << c.what << r.out;
    EXPECT_EQ(r.err, "") << c.what;
    // Each run's output without its own note.
    const auto without = [&](std::string out, const char *note) {
      if (note) {
        const std::size_t at = out.find(std::string(note) + "\n");
        EXPECT_NE(at, std::string::npos) << c.what << out;
        if (at != std::string::npos)
          out.erase(at, std::string(note).size() + 1);
      }
      return out;
    };
    EXPECT_EQ(without(r.out, c.note), without(plain.out, c.plain_note)) << c.what;
    ASSERT_EQ(dir.entries(), files) << c.what;
    for (const char *made : {"kadu.naca", "kdat.naca", "plot.ps"})
      EXPECT_TRUE(read_file(dir.file(made)) == read_file(plain_dir.file(made))) << c.what << " " << made;
  }
}

// Grid parameters the streamlines or the spacing cannot take: the initial
// angle is refused as at the prompt; a cell aspect ratio whose streamline
// spacing overflows stops the run before a case is written.
TEST(Program, GridParametersThatCannotBeUsed)
{
  const std::string head = "181\n0.4\n41\n41\n23\n17\n13\n1.3\n", tail = "0.4 0.8 1.0\n1 1 1 1 0 0\n";
  struct Case {
    const char *what;
    std::string gridpar, answers;
    int status;
    std::vector<std::string> fragments;
    std::vector<std::string> files;
  } cases[] = {
      {"aspect 1e308",
       head + "1e308\n0.85\n999.0\n" + tail,
       "NACA 0012\n1\n4\n2\n\n4\nn\n0\n",
       1,
       {" SETEXP: Convergence failed.  dRatio = -NAN\n", " SETEXP: Cannot space 23 points with first step",
        " ***  Aspect ratio of each cell at stagnation point A = 1E+308 from gridpar.naca cannot be met: no "
        "streamline spacing starts from the wall spacing it gives\n"},
       {"blade.naca", "gridpar.naca"}},
      {"aspect 1e-300",
       head + "1e-300\n0.85\n999.0\n" + tail,
       "NACA 0012\n1\n4\n2\n\n4\nn\n0\n",
       1,
       {" SETEXP: Cannot space 23 points with first step",
        " ***  Aspect ratio of each cell at stagnation point A = 1E-300 from gridpar.naca cannot be met"},
       {"blade.naca", "gridpar.naca"}},
      // The same value from the editor is named as such.
      {"aspect 1e308 in the editor",
       head + "2.5\n0.85\n999.0\n" + tail,
       "NACA 0012\n7\nA 1e308\n\n1\n4\n2\n\n4\nn\n0\n",
       1,
       {" ***  Aspect ratio of each cell at stagnation point A = 1E+308 from the editor cannot be met"},
       {"blade.naca", "gridpar.naca"}},
      {"initial alpha 1e300",
       head + "2.5\n0.85\n1e300\n" + tail,
       "NACA 0012\n0\n",
       0,
       {" alpha must lie between -90 and 90 degrees: 1e+300\n",
        " ** Initial alpha of gridpar.naca refused: none given\n", "Initial Dx,Dy =", kRule},
       {"blade.naca", "gridpar.naca"}},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    write_file(dir.file("blade.naca"), naca_blade());
    write_file(dir.file("gridpar.naca"), c.gridpar);
    const RunResult r = run_kadi(dir, {"naca", "noplot"}, c.answers);
    EXPECT_EQ(r.status, c.status) << c.what << r.out;
    EXPECT_TRUE(in_order(r.out, c.fragments)) << c.what << "\n" << r.out;
    EXPECT_EQ(r.out.find("Using default alpha"), std::string::npos) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(dir.entries(), c.files) << c.what;
  }
}

// Answers that are no numbers are named; work left unsaved when the input
// runs out ends the run with status 1 (a deliberate quit stays 0).
TEST(Program, AnswersAndUnsavedWork)
{
  struct Case {
    const char *what;
    std::string input;
    int status;
    std::vector<std::string> fragments;
  } cases[] = {
      {"garbage at the menu",
       "zz\n1.5\n0\n",
       0,
       {"(0=Exit):   ** Not a whole number: zz\n", "(0=Exit):   ** Not a whole number: 1.5\n"}},
      {"nan and words at the alpha prompt",
       "1\nnan\n1e400\nfour\n3\n0\n",
       0,
       {" ** Not a finite number: nan\n", " ** Not a finite number: 1e400\n", " ** Not a number: four\n",
        " alpha =  3.000"}},
      {"garbage at the plot size", "9\nzz\n2\n0\n", 0, {" ** Not a number: zz\n", kRule}},
      {"input ends with the grid unsaved",
       "1\n4\n2\n\n",
       1,
       {"kdat.xxx not saved.  Really quit ?  Y\n",
        "***  Input ended with the grid not saved to kdat.naca\n"}},
      {"input ends at the quit question",
       "1\n4\n2\n\n0\n",
       1,
       {"kdat.xxx not saved.  Really quit ?  Y\n",
        "***  Input ended with the grid not saved to kdat.naca\n"}},
      {"quit confirmed with the grid unsaved",
       "1\n4\n2\n\n0\ny\n",
       0,
       {"kdat.xxx not saved.  Really quit ?  Y\n"}},
      // A box edited short of the element: no streamlines into it.
      {"grid boundaries short of the element",
       "7\nG 0.5 3 -2 2\n\n1\n4\n",
       1,
       {" ***  Grid boundaries 0.5 3 -2 2 do not enclose the element in the order Xinl < Xout, Ybot < "
        "Ytop\n"}},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    write_file(dir.file("blade.naca"), "NACA 0012\n" + naca_blade());
    const RunResult r = run_kadi(dir, {"naca", "noplot"}, c.input);
    EXPECT_EQ(r.status, c.status) << c.what << r.out;
    EXPECT_TRUE(in_order(after(r.out, "Initial Dx,Dy ="), c.fragments)) << c.what << "\n" << r.out;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

// A full disk: the case file and the PostScript file are written whole or
// not at all, each failure names the file and the reason, and the run ends
// with status 1.  The former case file stays; plot.ps holds the pages
// finished before the disk was full (the hardcopies of the streamlines and
// the Cp plot; the grid page does not fit), as a whole document.
TEST(Program, FailedWritesKeepTheFormerFilesAndEndWithStatus1)
{
  ScratchDir dir;
  write_file(dir.file("blade.naca"), naca_blade());
  write_file(dir.file("kdat.naca"), "old kdat\n");
  write_file(dir.file("plot.ps"), "old plot\n");
  const RunResult r = run_kadi_file_limit(dir, {"naca", "noplot"}, kMainAnswers, 100 * 1024);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("(0=Exit):  OUTPUT: Write error on kdat.naca"), std::string::npos) << r.out;
  EXPECT_TRUE(in_order(r.out, {" PS_CLOSE: Write error on plot.ps: File too large\n",
                               " PS_CLOSE: plot.ps holds pages 1 to 2\n"}))
      << r.out;
  EXPECT_EQ(read_file(dir.file("kdat.naca")), "old kdat\n");
  // kadu. is small enough to be written; no temporary file is left.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"blade.naca", "kadu.naca", "kdat.naca", "plot.ps"}));
  EXPECT_EQ(r.err, "");
  expect_whole_plot_file(dir.file("plot.ps"), 2);
}
