// The kadu program end to end on the flat-plate case: the set-up report,
// the iteration count from the command line and from the terminal, and the
// state file it leaves (or leaves alone).

#include "kadu.h"
#include "kadu_fixture.h"
#include "kadu_naca_fixture.h"
#include "kadu_run.h"

#include <gtest/gtest.h>

namespace
{

std::string case_name()
{
  // One case per test: tests run in parallel in one working directory.
  return scratch("c");
}

TEST(KaduProgram, ZeroIterationsPrintsTheSetUpAndRewritesTheStateFileTheSameWayTwice)
{
  const std::string c = case_name();
  ASSERT_TRUE(write_flat_case(c));
  const RunResult r = run_kadu({c, "0"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> expected = {
      " KADU v 3.12",
      " Element 1:   Jtop =  3  Jbot =  2    iLE =   4  iTE =   6",
      " Vortex + doublet far field",
      " Analysis mode",
      " S-momentum will be conserved, except near near leading edge",
      " 1st-order upwinding will be used",
      " Active global variables ...",
      "  3  DCIRC  far-field vortex strength",
      "  4  DALFA  angle of attack",
      "  5  DSBLE  LE stagnation point for element  1",
      "  7  DDOUB  x,y-doublet, source strengths",
      " Number of global variables :  6",
      " Active global constraints ...",
      "  3  Set LE Kutta condition for 1   Elements",
      "  4  Set TE Kutta condition for 1   Elements",
      "  5  Drive alpha from  0  to  0",
      "  7  Drive x,y-doublets,source to farfield match",
      " Number of global constraints :  6",
      "   0 Newton iterations will be performed",
  };
  for (const auto &line : expected)
    EXPECT_TRUE(has_line(r.out, line)) << "missing: [" << line << "]\n" << r.out;
  EXPECT_EQ(r.out.rfind("\n Machine epsilon = 2.22044604925031E-16\n", 0), 0u) << r.out;
  std::string casenm = c.substr(0, 32);
  casenm.resize(32, ' ');
  EXPECT_TRUE(has_line(r.out, " " + casenm)) << r.out;

  const std::string first = read_file("kdat." + c);
  ASSERT_FALSE(first.empty());
  const RunResult again = run_kadu({c, "0"});
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(read_file("kdat." + c), first);
}

TEST(KaduProgram, TerminalCountsRunIterationsAndARefinementBetweenThem)
{
  // Iterations need a round nose: the plate's cusp has no wall normal at
  // its leading edge, so its stagnation-point rows are empty.
  const std::string c = case_name();
  ASSERT_TRUE(write_naca_case(".", c, 41, 8, 0.0, 0.15, 0.0));
  const RunResult r = run_kadu({c}, "2\n+1\n0\n");
  // Three iterations from the freestream do not converge: the state is
  // written all the same, and the status says so.
  ASSERT_EQ(r.status, KADU_EXIT_NOT_CONVERGED) << r.out;
  EXPECT_NE(r.out.find(" Not converged after 3 iterations:  rms(dA) "), std::string::npos) << r.out;
  // The prompt line has no line end of its own, so the message follows it.
  EXPECT_NE(r.out.find(": Refining grid...\n"), std::string::npos) << r.out;
  EXPECT_TRUE(has_line(r.out, " Solution is currently refined  1  levels")) << r.out;
  int stream = 1;
  ASSERT_EQ(input(stream, "kdat." + c), AF_OK);
  EXPECT_EQ(stati.ISTATE(9), 3);  // ITOT
  EXPECT_EQ(stati.ISTATE(15), 1); // LEVEL
  EXPECT_EQ(II(), 81);
}

TEST(KaduProgram, EndOfTerminalInputFinishesAndWritesTheState)
{
  const std::string c = case_name();
  ASSERT_TRUE(write_flat_case(c));
  std::remove(("kdat." + c).c_str());
  ASSERT_TRUE(write_flat_case(c));
  const RunResult r = run_kadu({c});
  ASSERT_EQ(r.status, 0) << r.out;
  int stream = 1;
  ASSERT_EQ(input(stream, "kdat." + c), AF_OK);
  EXPECT_EQ(stati.ISTATE(9), 0);
  EXPECT_EQ(stati.ISTATE(8), 1); // the flow field was started
}

// The plate's cusp nose has no wall normal: the stagnation-point wall rows
// are empty and the block solve stops there, leaving the state file.
TEST(KaduProgram, PlateWithoutNoseNormalStopsAtTheZeroPivot)
{
  const std::string c = case_name();
  ASSERT_TRUE(write_flat_case(c));
  const std::string before = read_file("kdat." + c);
  const RunResult r = run_kadu({c, "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.out, " SOLVE:  Zero pivot at station 4")) << r.out;
  EXPECT_EQ(read_file("kdat." + c), before);
}

TEST(KaduProgram, MissingStateFileIsOneMessageAndNoFile)
{
  const RunResult r = run_kadu({"nosuch", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "KADU: cannot read state file kdat.nosuch\n");
  EXPECT_FALSE(file_exists("kdat.nosuch"));
}

TEST(KaduProgram, CountArgumentThatIsNoIntegerStopsWithoutWriting)
{
  const std::string c = case_name();
  ASSERT_TRUE(write_flat_case(c));
  const std::string before = read_file("kdat." + c);
  const RunResult r = run_kadu({c, "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.out, "KADU: iteration count is not an integer: x")) << r.out;
  EXPECT_EQ(read_file("kdat." + c), before);
}

} // namespace
