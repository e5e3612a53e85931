// Run set-up on the flat-plate case: the report lines, the numbering of the
// global variables and constraints, the stops on inconsistent input (which
// leave the state file alone), suction, actuator disk and freestream.

#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_fixture.h"
#include "kadu_run.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

struct InitRun {
  int status = -1;
  std::string out;
};

// Writes the case files, reads the state back as the program does and runs
// init in this process.
InitRun run_init(const std::string &c, const MsParams &p, const std::function<void()> &edit_state = {})
{
  fill_flat_state(c);
  if (edit_state)
    edit_state();
  EXPECT_EQ(output(1, "kdat." + c), AF_OK);
  EXPECT_EQ(mswrit(2, "kadu." + c, 1, p), AF_OK);
  kadu_clear_blocks();
  clear_state();
  int unit = 1;
  EXPECT_EQ(input(unit, "kdat." + c), AF_OK);
  const char *argv[] = {"kadu", c.c_str()};
  af_set_args(2, argv);
  Terminal t;
  InitRun r;
  r.status = init();
  r.out = t.output();
  return r;
}

struct SetupCase {
  const char *name;
  std::function<void(MsParams &)> edit;
  int status;
  std::vector<std::string> lines;      // each must be printed
  std::function<void()> check = [] {}; // further checks after init
  std::function<void()> state = {};    // changes to the state file
};

std::vector<SetupCase> setup_cases()
{
  auto codes = [](MsParams &p, std::vector<int> vars, std::vector<int> cons) {
    p.NVAR = static_cast<int>(vars.size());
    p.NCON = static_cast<int>(cons.size());
    for (std::size_t k = 0; k < vars.size(); ++k)
      p.IGVAR[k] = vars[k];
    for (std::size_t k = 0; k < cons.size(); ++k)
      p.IGCON[k] = cons[k];
  };
  return {
      {"FixtureColumns",
       [](MsParams &) {},
       AF_OK,
       {},
       [] {
         EXPECT_EQ(c05.KCIRC, 2);
         EXPECT_EQ(c05.KALFA, 3);
         EXPECT_EQ(c05.KSBLE(1), 4);
         EXPECT_EQ(c05.KDOUX, 5);
         EXPECT_EQ(c05.KDOUY, 6);
         EXPECT_EQ(c05.KSRCE, 7);
         EXPECT_EQ(c03.NRHS, 7);
         EXPECT_EQ(c03.KGCON(4), 4);
       }},
      {"Code16BeforeCode5IsExchanged",
       [&](MsParams &p) {
         codes(p, {4, 16, 5}, {3, 4, 5});
         p.IFFBC = 1;
       },
       AF_OK,
       {"  4  DALFA  angle of attack", "  5  DSBLE  LE stagnation point for element  1",
        " 16  DMAS1  mass fraction DOF for element  1", " Solid wall far field"},
       [] {
         EXPECT_EQ(c05.KSBLE(1), 3);
         EXPECT_EQ(c05.KMAS1(1), 4);
       }},
      {"DoubletsAndTheirConstraintBalance",
       [&](MsParams &p) { codes(p, {7}, {7}); },
       AF_OK,
       {" Number of global variables :  3", " Number of global constraints :  3"}},
      {"NoVariablesIsAnalysisWithOneColumn",
       [&](MsParams &p) { codes(p, {}, {}); },
       AF_OK,
       {" Analysis mode", " Number of global variables :  0", " Number of global constraints :  0"},
       [] { EXPECT_EQ(c03.NRHS, 1); }},
      {"VariableCode6",
       [&](MsParams &p) {
         codes(p, {3, 6}, {3});
       },
       AF_STOP,
       {" Illegal variable code: 6"}},
      {"VariableCode8", [&](MsParams &p) { codes(p, {8}, {3}); }, AF_STOP, {" Illegal variable code: 8"}},
      {"ConstraintCode9", [&](MsParams &p) { codes(p, {3}, {9}); }, AF_STOP, {" Illegal constraint code: 9"}},
      {"CountsUnequal",
       [&](MsParams &p) {
         codes(p, {3, 4}, {3});
       },
       AF_STOP,
       {" Number of global constraints :  1",
        " *** Different number of global variables and constraints. ***"}},
      {"MoreThan64Variables",
       [&](MsParams &p) { codes(p, std::vector<int>(22, 7), {7}); },
       AF_STOP,
       {" Number of global variables : 66", " INIT: Too many righthand sides. Increase NGLX."}},
      // A freestream needs a Mach number: zero is refused, not replaced.
      {"ZeroMachNumber",
       [](MsParams &p) { p.MACHin = 0.0; },
       AF_STOP,
       {" INIT: MACHin out of range in kadu.KaduSetUp.TableOfParameterFiles.ZeroMachNumber line 3: 0 (must "
        "be "
        "above 0)"}},
      {"TransitionAtZeroAndBeyondTheEnd",
       [](MsParams &p) {
         p.XTR[0] = 0.0;
         p.XTR[1] = 1.7;
       },
       AF_OK,
       {" Cannot have transition exactly at x/c=0.  Setting XTR1 = 0.005"},
       [] {
         EXPECT_EQ(c08.XTR(1), 0.005);
         EXPECT_EQ(c08.XTR(2), 1.0);
       }},
      {"CriticalMachNumberBelowOne",
       [](MsParams &p) { p.MCRIT = 1.0; },
       AF_OK,
       {},
       [] { EXPECT_EQ(MCRIT(), 0.99999); }},
      {"ShapeAndPositionPerturbation",
       [&](MsParams &p) {
         codes(p, {20, 30}, {20, 30});
         p.NMODN = 2;
         p.NPOSN = 1;
         // The mode files are read before the first iteration.
         write_file("modes." + scratch("ShapeAndPositionPerturbation"), "1 60 1.0 0 1 1\n2 60 1.0 0 -1 1\n");
         write_file("moves." + scratch("ShapeAndPositionPerturbation"), "1 0 1 0 1\n");
       },
       AF_OK,
       {" Explicit element shape perturbation", " Explicit element position perturbation"},
       [] {
         EXPECT_EQ(c03.NGVAR, 3);
         EXPECT_EQ(c05.KMOD(2), 3);
         EXPECT_EQ(c05.KPOS(1), 4);
       }},
      {"ShapePerturbationWithoutModes",
       [&](MsParams &p) { codes(p, {20}, {20}); },
       AF_STOP,
       {" ? Number of modal DOFs = 0 in kadu.KaduSetUp.TableOfParameterFiles.ShapePerturbationWithoutModes "
        "line 9 "
        "(NMODN: constraints 20 and 40 need at least one)"}},
      {"IllegalFarField",
       [](MsParams &p) { p.IFFBC = 8; },
       AF_STOP,
       {" INIT: IFFBC out of range in kadu.KaduSetUp.TableOfParameterFiles.IllegalFarField line 4: 8 (a "
        "far-field "
        "option 1 .. 7)"}},
      {"InverseWithoutMovementOptions",
       [&](MsParams &p) {
         codes(p, {11}, {11});
         p.ISMOVE = p.ISPRES = 999;
       },
       AF_STOP,
       {" ** Must specify ISMOVE and ISPRES in "
        "kadu.KaduSetUp.TableOfParameterFiles.InverseWithoutMovementOptions"}},
      {"InverseSegmentOutsideItsElement",
       [&](MsParams &p) { codes(p, {11}, {11}); },
       AF_STOP,
       {" *** Mixed-Inverse case has not been properly set up in KADI"},
       [] {},
       [] {
         IELINV = 1;
         IINV1 = 2;
         IINV2 = 6;
       }},
      {"InverseDifferenceWithLowerSideMovementIsIllConditioned",
       [&](MsParams &p) {
         codes(p, {11}, {11});
         p.ISPRES = 0;
         p.ISMOVE = 2;
       },
       AF_OK,
       {" Mixed-Inverse mode on element 1   ...", " ...Lower side (2) geometry movement",
        " ...Delta(p) specified", " Freewall segment endpoints:  4 6",
        " Inverse problem is likely to be ill-conditioned !!!"},
       [] {
         for (int i = 4; i <= 6; ++i)
           EXPECT_EQ(c16.WINV1(i) + c16.WINV2(i), 1.0);
         EXPECT_EQ(c16.WINV3(4), 1.0);
         EXPECT_DOUBLE_EQ(c16.WINV4(4), std::exp(-3.0));
         EXPECT_DOUBLE_EQ(c16.WINV3(6), std::exp(-3.0));
         EXPECT_EQ(c16.WINV4(6), 1.0);
         EXPECT_EQ(c16.WINV1(5), 0.5);
       },
       [] {
         IELINV = 1;
         IINV1 = 4;
         IINV2 = 6;
       }},
      {"OneNodeInverseSegment",
       [&](MsParams &p) {
         codes(p, {11}, {11});
         p.ISPRES = 1;
         p.ISMOVE = 1;
       },
       AF_OK,
       {" ...Upper side (1) pressure specified"},
       [] {
         EXPECT_EQ(c16.WINV1(5), 0.0);
         EXPECT_EQ(c16.WINV2(5), 1.0);
         EXPECT_EQ(c16.WINV3(5), 1.0);
       },
       [] {
         IELINV = 1;
         IINV1 = 5;
         IINV2 = 5;
       }},
      {"NoActuatorDisk",
       [](MsParams &p) { p.ISDELH = 0; },
       AF_OK,
       {},
       [] {
         EXPECT_EQ(IDELH, 1);
         EXPECT_EQ(JDELH1, 0);
         EXPECT_EQ(JDELH2, -1);
       }},
      {"ActuatorDiskFoundByChordFraction",
       [](MsParams &p) {
         p.ISDELH = 1;
         p.XCDELH = 0.5;
         p.PTRHin = 1.02;
       },
       AF_OK,
       {" Actuator disk plane at x/c = 0.500   i =   4   j =   3 ..   4"},
       [] {
         EXPECT_EQ(IDELH, 4);
         const double htr = std::pow(1.02, 0.4 / 1.4);
         EXPECT_NEAR(c07.DELHIN, (htr - 1.0) * HTINF, 1e-15);
         EXPECT_EQ(DELH, c07.DELHIN);
       }},
      {"ActuatorDiskBeyondTheChord",
       [](MsParams &p) {
         p.ISDELH = 2;
         p.XCDELH = 1.5;
       },
       AF_STOP,
       {" ** XCDELH must be 0..1"}},
      {"CirculationWithSolidWalls",
       [](MsParams &p) { p.IFFBC = 1; },
       AF_OK,
       {" Solid wall far field", " *** Circulation DOF(3) incompatible with solid-wall BCs !"}},
  };
}

TEST(KaduSetUp, TableOfParameterFiles)
{
  for (const auto &tc : setup_cases()) {
    SCOPED_TRACE(tc.name);
    MsParams p = flat_params();
    tc.edit(p);
    const std::string c = scratch(tc.name);
    const InitRun r = run_init(c, p, tc.state);
    EXPECT_EQ(r.status, tc.status) << r.out;
    for (const auto &line : tc.lines)
      EXPECT_TRUE(has_line(r.out, line)) << "missing: [" << line << "]\n" << r.out;
    tc.check();
    if (tc.status == AF_STOP) {
      // The program stops after the same message and leaves the file.
      const std::string before = read_file("kdat." + c);
      const RunResult prog = run_in_child([&] {
        const char *argv[] = {"kadu", c.c_str(), "1"};
        return kadu_main(3, argv);
      });
      EXPECT_EQ(prog.status, 1);
      EXPECT_EQ(read_file("kdat." + c), before);
      EXPECT_TRUE(has_line(prog.out, tc.lines.back())) << prog.out;
    }
  }
}

// Records beyond the table's four, a side that does not exist; a record
// that does not read whole (a word, a decimal comma, which would give a
// number's first part, a side that is no whole number, a value left out)
// stops the run with the file, its line and the item: suction read in part
// or none would solve another case.
TEST(KaduSetUp, SuctionFileRecords)
{
  const std::string comma = " (a number takes a decimal point; a comma separates two numbers)";
  struct Case {
    const char *name;
    const char *file;
    int status;
    int nsuc;
    std::vector<std::string> lines; // "%" stands for the file's name
  } cases[] = {
      {"FiveRecords",
       "0.1 0.2 0.3 1\n0.1 0.2 0.3 2\n0.1 0.2 0.3 1\n0.1 0.2 0.3 2\n0.1 0.2 0.3 1\n",
       AF_OK,
       4,
       {" *** Suction array limit reached.  Increase NSCTX", " Wall suction imposed at 4   locations"}},
      {"SideZero",
       "0.1 0.2 0.3 0\n",
       AF_OK,
       1,
       {" *** Suction specified on non-existent side: 0", " Wall suction imposed at 1   locations"}},
      {"BlankLinesAndCrLf", "\n0.1 0.2 0.3 1\r\n \t\n", AF_OK, 1, {" Wall suction imposed at 1   locations"}},
      {"BadRecord",
       "0.1 0.2 0.3 1\n0.1 abc 0.3 1\n",
       AF_STOP,
       0,
       {" *** Suction file % line 2 unreadable: abc: no number"}},
      {"DecimalComma",
       "0.1 0.2 0.3 1\n\n0,1 0.2 0.3 1\n",
       AF_STOP,
       0,
       {" *** Suction file % line 3 unreadable: a decimal comma in 0,1" + comma}},
      {"SideThatIsAFraction",
       "0.1 0.2 0.3 1.5\n",
       AF_STOP,
       0,
       {" *** Suction file % line 1 unreadable: side number 1.5: no whole number"}},
      {"ValueLeftOut",
       "0.1 0.2 1\n",
       AF_STOP,
       0,
       {" *** Suction file % line 1 unreadable: fewer than four numbers (Q XA XB IS)"}},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::string c = scratch(tc.name);
    write_file("suct." + c, tc.file);
    const InitRun r = run_init(c, flat_params());
    EXPECT_EQ(r.status, tc.status) << r.out;
    EXPECT_EQ(NSUC(), tc.nsuc);
    EXPECT_EQ(c10.LSUCT, tc.nsuc > 0);
    for (std::string line : tc.lines) {
      if (const std::size_t at = line.find('%'); at != std::string::npos)
        line.replace(at, 1, "suct." + c);
      EXPECT_TRUE(has_line(r.out, line)) << "missing: [" << line << "]\n" << r.out;
    }
    if (tc.nsuc == 0) {
      EXPECT_EQ(r.out.find("Wall suction"), std::string::npos);
    }
  }
}

TEST(KaduSetUp, FreestreamAtMachOneHalf)
{
  MsParams p = flat_params();
  p.MACHin = 0.5;
  const InitRun r = run_init(scratch("c"), p);
  ASSERT_EQ(r.status, AF_OK) << r.out;
  EXPECT_NEAR(RHOINF, std::pow(1.05, -2.5), 1e-15);
  EXPECT_NEAR(QINF, 0.5 / std::sqrt(1.05), 1e-15);
  EXPECT_NEAR(PINF, std::pow(1.05, -3.5) / 1.4, 1e-15);
  EXPECT_NEAR(GAMMA, 1.4, 1e-14);
  EXPECT_EQ(PSISPN, 3.0);
  EXPECT_NEAR(c07.MASSREF, 3.0 * RHOINF * QINF, 1e-15);
  EXPECT_EQ(MFREF, c07.MASSREF);
  EXPECT_EQ(INITFL, 1);
  EXPECT_EQ(RHOC(1, 1), RHOINF);
  EXPECT_EQ(c01.Q(8, 4), QINF);
  EXPECT_EQ(RHOC(1, 2), 0.0); // the plate's tube holds no flow
}

TEST(KaduSetUp, FreestreamDerivativesAgainstDifferencesInMachSquared)
{
  // The quantities FFLIN(1..6) differentiate, as functions of M^2.  The
  // parameter file carries the Mach number with five decimals.
  auto state_at = [](double mach) {
    MsParams p = flat_params();
    p.MACHin = mach;
    EXPECT_EQ(run_init(scratch("c"), p).status, AF_OK);
    return std::vector<double>{RHOINF, QINF, PINF, c07.MASSREF, MUINF, c07.FFLIN(7)};
  };
  const double m = 0.6, dm = 1e-5;
  const auto up = state_at(m + dm);
  const auto down = state_at(m - dm);
  state_at(m);
  const double dm2 = (m + dm) * (m + dm) - (m - dm) * (m - dm);
  for (int k = 1; k <= 6; ++k) {
    const double fd = (up[k - 1] - down[k - 1]) / dm2;
    EXPECT_NEAR(c07.FFLIN(k), fd, 1e-8 * (1 + std::fabs(fd))) << "FFLIN(" << k << ")";
  }
  EXPECT_NEAR(c07.FFLIN(7), 0.5 * RHOINF * QINF * QINF, 1e-16);
}

TEST(KaduSetUp, RatioOfSpecificHeatsFromTheStoredStagnationState)
{
  const InitRun r = run_init(scratch("c"), flat_params(), [] {
    P0 = 1.0 / 1.3;
    RHO0 = 1.0;
    HTINF = 1.0 / 0.3;
  });
  ASSERT_EQ(r.status, AF_OK) << r.out;
  EXPECT_NEAR(GAMMA, 1.3, 1e-14);
  EXPECT_NEAR(c09.GM1G, 0.3 / 1.3, 1e-14);
  EXPECT_NEAR(HTINF, 1.0 / 0.3, 1e-13);
}

TEST(KaduSetUp, StateWithoutStagnationStateOrWithBadIndicesStops)
{
  struct Case {
    const char *name;
    std::function<void()> edit;
    const char *start;
  } cases[] = {
      {"NoStagnationState", [] { P0 = 0.0; }, " INIT: Stagnation state of the state file gives no ratio"},
      {"LeadingEdgeBeyondTrailingEdge", [] { ILEK(1) = 7; },
       " INIT: Grid counts of the state file out of range"},
      {"WallStreamlineOutsideTheGrid", [] { JWALL(1) = 6; },
       " INIT: Grid counts of the state file out of range"},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    const InitRun r = run_init(scratch(tc.name), flat_params(), tc.edit);
    EXPECT_EQ(r.status, AF_STOP);
    EXPECT_NE(r.out.find(tc.start), std::string::npos) << r.out;
  }
}

TEST(KaduSetUp, MissingParameterFileStopsWithoutWriting)
{
  const std::string c = scratch("c");
  fill_flat_state(c);
  ASSERT_EQ(output(1, "kdat." + c), AF_OK);
  const std::string before = read_file("kdat." + c);
  const RunResult prog = run_in_child([&] {
    const char *argv[] = {"kadu", c.c_str(), "0"};
    return kadu_main(3, argv);
  });
  EXPECT_EQ(prog.status, 1);
  EXPECT_NE(prog.out.find("MSREAD: "), std::string::npos) << prog.out;
  EXPECT_EQ(read_file("kdat." + c), before);
  EXPECT_FALSE(file_exists("kadu." + c));
}

TEST(KaduSetUp, GFormat)
{
  struct Case {
    double v;
    int w, d;
    const char *text;
  } cases[] = {
      {1.02, 14, 6, "   1.02000    "},     {0.1, 14, 6, "  0.100000    "},
      {123456.4, 14, 6, "   123456.    "}, {1234567.0, 14, 6, "  0.123457E+07"},
      {0.05, 14, 6, "  0.500000E-01"},     {0.0, 14, 6, "   0.00000    "},
      {-2.5, 14, 6, "  -2.50000    "},     {0.09999999, 14, 6, "  0.100000    "},
  };
  for (const auto &tc : cases)
    EXPECT_EQ(af_fmt_g(tc.v, tc.w, tc.d), tc.text) << tc.v;
}

} // namespace
