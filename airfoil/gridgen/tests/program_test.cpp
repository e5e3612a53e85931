// kadi run as a program: its standard input from a file, its output lines
// checked exactly.
#include "gridgen_test_util.h"

#include "af_param.h"

#include <algorithm>
#include <filesystem>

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
      "",
      "Reading plain coordinate file",
      "",
      "Enter case name:",
      "",
      "Grid parameter file open error:  gridpar.naca                            ",
      " Default parameters will be used.",
      "",
      "",
      "Calculating unit vorticity distributions ..."};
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
      {"10 and 17 redisplay",
       "10\n17\nx\n0\n",
       {"(0=Exit):  \n =====", "(0=Exit):  \n =====", "(0=Exit):  \n ====="},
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
  write_file(dir.file("gridpar.naca"), "181\n0.4\n41\n41\n23\n17\n13\n1.3\n2.5\n0.85\n4.0\n");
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
      {"first two points equal", {"bad", "noplot"}, points(doubled), "SEGSPL:  First input point duplicated"},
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
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // A suffix naming a missing folder: the writer's message, the menu again.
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
